/*
 * Implements the append-only log, the start-up program record and the date and tick helpers it
 * needs. Each public TXLog method takes the mutex once, then calls an OpenLogLocked or
 * AddLogLocked step, so OpenAddClose can open, write and close under one lock. The local helpers
 * convert between TDateTime day counts and Unix milliseconds. InitProgramInfo and PELinkTimeUTC
 * use them to turn a build time or a PE stamp into a TDateTime, and UtcToLocalTime uses them to
 * shift it to local time.
 */
#include "util/VantuLog.h"

#include "platform/CodePage.h"
#include "platform/CommandLine.h"
#include "util/VantuDates.h"
#include "util/VantuFileList.h"
#include "util/VantuFiles.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace wexlo {

RxApp XApp;

namespace {

// The longest file name the log accepts, in characters.
constexpr int kMaxLogFileName = 259;

constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a TDateTime
constexpr qint64 kMsPerDay = 86400000;

// The whole days go to milliseconds and the fraction is added. For example, 25569.5 gives 0 days
// and 43200000 ms, noon on 1970-01-01. For -1.25, the day is trunc (-1) and the fraction 0.25,
// which gives (-1 - 25569) * 86400000 + 21600000.
qint64 DateTimeToUnixMs(TDateTime dt) {
    const double days = std::floor(dt);
    // Before 1899-12-30 the fraction counts forwards from the day's start although the
    // number is negative.
    const double fraction = dt >= 0 ? dt - days : std::fabs(dt - std::trunc(dt));
    const double day = dt >= 0 ? days : std::trunc(dt);
    return qint64(day - kUnixEpochDays) * kMsPerDay + qint64(std::llround(fraction * kMsPerDay));
}

// Floors the division by hand, because % keeps the sign of ms. For ms = -1 this gives days -1 and
// rest 86399999, so the result is 25568.99999..., just before the epoch. A negative day subtracts
// its fraction, which mirrors DateTimeToUnixMs.
TDateTime UnixMsToDateTime(qint64 ms) {
    qint64 days = ms / kMsPerDay;
    qint64 rest = ms % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    const double day = kUnixEpochDays + double(days);
    const double fraction = double(rest) / double(kMsPerDay);
    return day >= 0 ? day + fraction : day - fraction;
}

// The open refuses links (RefuseLinks), so ELOOP is reported as a link under the log's name rather
// than as the system's generic text.
QString OpenErrorText(const QString& fileName, int error) {
    const QString reason =
        error == ELOOP ? QStringLiteral("the name is a symbolic link") : systemErrorText(error);
    return QStringLiteral("Cannot open file \"%1\" for appending: %2").arg(fileName, reason);
}

// Reads byte by byte, so the host's byte order does not matter. The caller must ensure that at + 3
// is inside b: 60 in the 64-byte DOS header, 8 in the 248-byte NT header.
uint32_t ReadUInt32LE(const QByteArray& b, qsizetype at) {
    const auto u = [&](qsizetype i) { return uint32_t(uint8_t(b.at(at + i))); };
    return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

} // namespace

TXLog::TXLog() : log_timeformat_(QStringLiteral("ddddd t")) {}

TXLog::~TXLog() = default;

void TXLog::OpenLog(const QString& logpath, const QString& logprefix, bool archiveOld) {
    const std::lock_guard<std::mutex> lock(mutex_);
    OpenLogLocked(logpath, logprefix, archiveOld);
}

// The error is cleared and any previous file closed first, so a refusal below leaves the log
// closed. logfn_ is already replaced when the empty-folder check raises.
void TXLog::OpenLogLocked(const QString& logpath, const QString& logprefix, bool archiveOld) {
    llastErr_.clear();
    logfile_.reset();

    QString folder;
    // The prefix form names a monthly file. The six leading characters of the date text make the
    // YYYYMM part, so every open within one month appends to the same file.
    if (!logprefix.isEmpty()) {
        folder = WithTrailingBackslash(logpath);
        const QDate today = QDate::currentDate();
        logfn_ = folder + logprefix + QStringLiteral("_") +
                 DayMonthYearToYMD(today.day(), today.month(), today.year()).left(6) +
                 QStringLiteral(".txt");
    } else {
        logfn_ = logpath;
        const qsizetype slash = logpath.lastIndexOf(u'/');
        // The folder is everything up to the last '/'. A bare name such as "trace.txt" yields an
        // empty folder and so raises below.
        folder = slash < 0 ? QString() : logpath.left(slash + 1);
    }
    if (folder.isEmpty())
        throw EInOutError(QStringLiteral("Unable to create directory"));
    // Archiving runs before the folder is made and before the length check, so it also happens
    // when the name is then refused.
    if (archiveOld)
        ArchiveOldLogs(logpath, logprefix);
    QDir().mkpath(folder);

    if (logfn_.size() > kMaxLogFileName)
        throw EInOutError(
            QStringLiteral("File name too long (over %1 characters)").arg(kMaxLogFileName));

    // RefuseLinks: a symbolic link planted under the log's name must not redirect the appends.
    // Opening a FIFO does not wait for a reader; only a regular file is kept. Never O_TRUNC: an
    // existing log keeps its content.
    OpenedFile file = openRegularFile(QFile::encodeName(logfn_), O_WRONLY | O_APPEND | O_CREAT,
                                      0644, RefuseLinks | MakeBlocking);
    // The open itself failed, and the system error explains why.
    if (file.step == FileOpenStep::OpenFailed) {
        llastErr_ = OpenErrorText(logfn_, file.error);
        return;
    }
    // The file opened but is not a regular file, so it is not kept as the log.
    if (!file.ok()) {
        llastErr_ =
            QStringLiteral("Cannot open file \"%1\" for appending: not a regular file").arg(logfn_);
        return;
    }
    logfile_ = std::move(file.fd);
}

void TXLog::AddLog(const QString& s) {
    const std::lock_guard<std::mutex> lock(mutex_);
    AddLogLocked(s);
}

// A closed log drops the line silently. The catch covers formatting, the code-page conversion and
// the write, whose result is ignored.
void TXLog::AddLogLocked(const QString& s) {
    if (!logfile_.valid())
        return;
    try {
        QString line = FormatDateTime(log_timeformat_, Now());
        if (!lversion_.isEmpty())
            line += QStringLiteral(" [") + lversion_ + QStringLiteral("]");
        line += QStringLiteral(" : ") + s + QStringLiteral("\r\n");
        const QByteArray bytes = TextToAnsiBytes(line);
        (void)writeAll(logfile_.get(), bytes.constData(), size_t(bytes.size()));
    } catch (...) {
        // A line that cannot be formatted or written is lost, by contract.
    }
}

void TXLog::CloseLog() {
    const std::lock_guard<std::mutex> lock(mutex_);
    logfile_.reset();
}

bool TXLog::OpenAddClose(const QString& logpath, const QString& logprefix, const QString& s,
                         bool archiveOld) {
    const std::lock_guard<std::mutex> lock(mutex_);
    bool opened = false;
    try {
        OpenLogLocked(logpath, logprefix, archiveOld);
        // Captured before the write, so the result tells whether the open worked, not whether the
        // line reached the file.
        opened = logfile_.valid();
        AddLogLocked(s);
    } catch (...) {
        // Closes even when the open raised, before passing the exception on.
        logfile_.reset();
        throw;
    }
    logfile_.reset();
    return opened;
}

bool TXLog::logopen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return logfile_.valid();
}

QString TXLog::logfn() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return logfn_;
}

QString TXLog::llastErr() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return llastErr_;
}

void TXLog::SetLversion(const QString& version) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lversion_ = version;
}

QString TXLog::log_timeformat() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return log_timeformat_;
}

void TXLog::SetLogTimeformat(const QString& format) {
    const std::lock_guard<std::mutex> lock(mutex_);
    log_timeformat_ = format;
}

QString RxApp::GetLogSFX() const {
    try {
        // Without arguments the command line shows as "#".
        const QString commandLine =
            ProcessArgumentCount() > 0 ? ProcessCommandLine() : QStringLiteral("#");
        return QStringLiteral(" [") + ComputerName + QStringLiteral(", ") + CurrentUserName() +
               QStringLiteral(", ") + commandLine + QStringLiteral(", ") + ProcId_str +
               QStringLiteral("+") + LaunchId_str + QStringLiteral("]");
    } catch (...) {
        return QStringLiteral(" [?, ?, ?, ?]");
    }
}

void InitProgramInfo(RxApp& app, const QString& buildTimeUtc) {
    app.Appversion = FileVersionText(QString(), true, false);
    app.Appversion_log = FileVersionText(QString(), true, true);
    // The launch id is the 32-bit tick count, so two launches far apart can share it.
    app.LaunchId = TickCount64();
    app.LaunchId_str = QString::number(app.LaunchId);
    // A program built here is an ELF file without a link time stamp: the build time that
    // the build compiled in stands for it.
    app.AppCompil = 0;
    app.AppCompil_str = QStringLiteral("?");
    try {
        QDateTime built =
            QDateTime::fromString(buildTimeUtc, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // An unparsable or empty text (the weak default) leaves AppCompil at 0 and "?".
        if (built.isValid()) {
            // Marks the parsed fields as UTC without shifting them, because the text is UTC.
            built.setTimeSpec(Qt::UTC);
            app.AppCompil = UtcToLocalTime(UnixMsToDateTime(built.toMSecsSinceEpoch()));
            app.AppCompil_str = DateTimeToDMYHMS(app.AppCompil);
        }
    } catch (...) {
        app.AppCompil = 0;
        app.AppCompil_str = QStringLiteral("?");
    }
    app.ProcId = uint32_t(QCoreApplication::applicationPid());
    app.ProcId_str = QString::number(app.ProcId);
    app.LaunchTime = Now();
    app.ComputerName = LocalComputerName();
}

// The stand-in for a program whose build did not compile its time in: the program's own
// definition replaces this one at link time.
[[gnu::weak]] const char* ProgramBuildTimeUtc() {
    return "";
}

void InitProgramInfo() {
    InitProgramInfo(XApp, QString::fromLatin1(ProgramBuildTimeUtc()));
}

int64_t TickCount64() {
    timespec ts{};
    // CLOCK_BOOTTIME counts time asleep; CLOCK_MONOTONIC is the fallback when it is unavailable.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec / 1000000);
    // Keeps the low 32 bits only. For example, 2^32 + 5 ms gives 5.
    return int64_t(ms & 0xFFFFFFFFu);
}

TDateTime PELinkTimeUTC(const QString& fileName) {
    QFile f(fileName);
    // A pipe or a device could block the read; a folder cannot be read.
    const QFileInfo fi(fileName);
    if (!fi.isFile() || !f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(fileName, fi.exists() && !fi.isFile()
                                                 ? QStringLiteral("Not a regular file")
                                                 : f.errorString()));
    const QByteArray dos = f.read(64);
    if (dos.size() < 64)
        throw EInOutError(QStringLiteral("Stream read error"));
    if (dos.at(0) != 'M' || dos.at(1) != 'Z')
        throw Exception(QStringLiteral("Invalid PE file - DOS header not found."));
    // The DOS header's field at offset 60 gives where the NT header starts. A value past the end
    // of the file makes the read below short, which raises "Stream read error".
    const uint32_t ntOffset = ReadUInt32LE(dos, 60);
    if (!f.seek(qint64(ntOffset)))
        throw EInOutError(QStringLiteral("Stream read error"));
    const QByteArray nt = f.read(248);
    if (nt.size() < 248)
        throw EInOutError(QStringLiteral("Stream read error"));
    if (nt.at(0) != 'P' || nt.at(1) != 'E' || nt.at(2) != '\0' || nt.at(3) != '\0')
        throw Exception(QStringLiteral("Invalid PE file - NT header not found."));
    // The stamp is seconds since 1970 in UTC. For example, 86400 becomes 86400000 ms, which is
    // TDateTime 25570.0.
    const uint32_t stamp = ReadUInt32LE(nt, 8);
    return UnixMsToDateTime(qint64(stamp) * 1000);
}

TDateTime UtcToLocalTime(TDateTime utc) {
    const QDateTime u = QDateTime::fromMSecsSinceEpoch(DateTimeToUnixMs(utc), Qt::UTC);
    const QDateTime local = u.toLocalTime();
    // Adds the zone offset in force at that instant. An offset of 3600 s adds 3600000 ms, that is
    // 1/24 of a day.
    return UnixMsToDateTime(u.toMSecsSinceEpoch() + qint64(local.offsetFromUtc()) * 1000);
}

TDateTime FileLinkTimeLocal(const QString& fileName) {
    return UtcToLocalTime(PELinkTimeUTC(fileName));
}

QString GetEnvVar(const QString& name) {
    // An empty name returns empty without consulting the environment.
    if (name.isEmpty())
        return QString();
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

} // namespace wexlo
