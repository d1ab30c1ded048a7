/*
 * Tests the TXLog file logger, the RxApp start-up record, reading a PE link stamp, UTC-to-local
 * conversion, and a few process helpers. Log lines are checked against a stamp formatted for a
 * Now() taken just before and just after the write, so the check passes whichever side of a second
 * the line was stamped on. OpenDescriptorsOn reads /proc/self/fd to show whether a file was left
 * open. PeFile builds small PE images with chosen header offset, stamp, size and signature, so
 * that each reader error can be reached. ScopedArguments and ScopedEnv restore the process state
 * that a test changed.
 */
#include "util/VantuLog.h"

#include "platform/CommandLine.h"
#include "support/TestSupport.h"
#include "util/VantuDates.h"
#include "util/VantuSysInfo.h"
#include "util/VantuVersion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace wexlo;
using Scratch = wexlo::test::TempDir;
using wexlo::test::readFile;
using wexlo::test::ScopedEnv;
using wexlo::test::writeFile;

namespace {

// Puts the process's stored arguments back after a test replaced them.
class ScopedArguments {
public:
    // Saves the current arguments before replacing them, so the destructor can restore them even
    // if an expectation fails.
    explicit ScopedArguments(const QStringList& args) : old_(ProcessArguments()) {
        SetProcessArguments(args);
    }
    ~ScopedArguments() { SetProcessArguments(old_); }

private:
    QStringList old_;
};

// Builds a day-count date: whole days since 1899-12-30 plus the fraction of the day. For example,
// 1899-12-31 at 12:00 gives 1.5.
TDateTime Dt(int y, int mo, int d, int h, int mi, int s) {
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 3600 + mi * 60 + s) / 86400.0;
}

// How many of this process's file descriptors are open on path.
int OpenDescriptorsOn(const QString& path) {
    // Compares resolved paths, because descriptor links point to the real file. A path that cannot
    // be resolved, such as a removed one, falls back to its absolute form.
    QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        target = QFileInfo(path).absoluteFilePath();
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // System is needed so the listing includes the descriptor entries, which are neither plain
    // files nor folders.
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            ++n;
    return n;
}

// A line written by AddLog for text, with the stamp of one of the two instants.
bool IsLineAt(const QByteArray& line, TDateTime before, TDateTime after, const QString& format,
              const QString& rest) {
    // Expects exactly stamp plus rest, so any extra or missing byte, line end included, fails the
    // check.
    for (TDateTime t : {before, after}) {
        if (line == (FormatDateTime(format, t) + rest).toLatin1())
            return true;
    }
    return false;
}

// Places "MZ" at the start and the little-endian NT header offset at byte 60, as the DOS header
// does. The signature and the stamp, 8 bytes past it, are written only when that offset leaves 12
// bytes in the buffer.
QByteArray PeFile(uint32_t ntOffset, uint32_t stamp, qsizetype size, const char* signature) {
    QByteArray b(size, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    for (int i = 0; i < 4; ++i)
        b[60 + i] = char((ntOffset >> (8 * i)) & 0xFF);
    // An offset near 0xFFFFFFFF leaves the buffer with only "MZ" and the offset, which the
    // past-the-end test relies on.
    if (qsizetype(ntOffset) + 12 <= size) {
        for (int i = 0; i < 4; ++i)
            b[qsizetype(ntOffset) + i] = signature[i];
        for (int i = 0; i < 4; ++i)
            b[qsizetype(ntOffset) + 8 + i] = char((stamp >> (8 * i)) & 0xFF);
    }
    return b;
}

} // namespace

// A line is stamp, then " [version]" if a version is set, then " : ", the text and CR LF. Clearing
// the version drops the bracket. OpenAddClose leaves the log closed.
TEST(TXLog, LineLayoutWithAndWithoutVersion) {
    Scratch dir;
    const QString file = dir.file(QStringLiteral("wexlo_log.txt"));
    TXLog log;
    EXPECT_EQ(log.log_timeformat(), QStringLiteral("ddddd t"));
    EXPECT_FALSE(log.logopen());
    log.SetLogTimeformat(QStringLiteral("c"));
    log.SetLversion(QStringLiteral("1.2.3.4"));
    const TDateTime t0 = Now();
    // An empty second argument makes the first the full file name.
    ASSERT_TRUE(log.OpenAddClose(file, QString(), QStringLiteral("hello"), false));
    log.SetLversion(QString());
    ASSERT_TRUE(log.OpenAddClose(file, QString(), QStringLiteral("Entering : X"), false));
    const TDateTime t1 = Now();

    // Splitting on LF alone leaves each CR on its line and an empty last part after the final line
    // end, hence three parts.
    const QList<QByteArray> lines = readFile(file).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(IsLineAt(lines[0] + '\n', t0, t1, QStringLiteral("c"),
                         QStringLiteral(" [1.2.3.4] : hello\r\n")))
        << lines[0].toStdString();
    EXPECT_TRUE(IsLineAt(lines[1] + '\n', t0, t1, QStringLiteral("c"),
                         QStringLiteral(" : Entering : X\r\n")))
        << lines[1].toStdString();
    // en_GB with "c": the short date and the long time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : )"))
                    .match(QString::fromLatin1(lines[1]))
                    .hasMatch())
        << lines[1].toStdString();
    EXPECT_FALSE(log.logopen());
}

// With no format set, the stamp uses "ddddd t".
TEST(TXLog, DefaultStampIsShortDateAndShortTime) {
    Scratch dir;
    const QString file = dir.file(QStringLiteral("l.txt"));
    TXLog log;
    const TDateTime t0 = Now();
    ASSERT_TRUE(log.OpenAddClose(file, QString(), QStringLiteral("x"), false));
    const TDateTime t1 = Now();
    EXPECT_TRUE(
        IsLineAt(readFile(file), t0, t1, QStringLiteral("ddddd t"), QStringLiteral(" : x\r\n")))
        << readFile(file).toStdString();
}

// OpenLog with a folder and a name writes to folder/name_yyyyMM.txt and creates the missing
// folders. A successful open leaves llastErr empty.
TEST(TXLog, MonthlyFileWithItsFoldersMade) {
    Scratch dir;
    TXLog log;
    const QDate today = QDate::currentDate();
    // today is read before the open; a month change between the two would make the expected name
    // differ.
    log.OpenLog(dir.file(QStringLiteral("a/b")), QStringLiteral("trace"), false);
    ASSERT_TRUE(log.logopen()) << log.llastErr().toStdString();
    const QString expected =
        dir.file(QStringLiteral("a/b/trace_%1.txt").arg(today.toString(QStringLiteral("yyyyMM"))));
    EXPECT_EQ(log.logfn(), expected);
    EXPECT_TRUE(log.llastErr().isEmpty());
    EXPECT_TRUE(QFileInfo(expected).isFile());
    log.AddLog(QStringLiteral("one"));
    log.CloseLog();
    EXPECT_TRUE(readFile(expected).endsWith(" : one\r\n"));
    // A trailing "/" on the folder gives the same file.
    log.OpenLog(dir.file(QStringLiteral("a/b/")), QStringLiteral("trace"), false);
    EXPECT_EQ(log.logfn(), expected);
}

// OpenAddClose releases the file after each line, and a second call appends rather than
// overwriting. OpenLog holds one descriptor until CloseLog, and opening again does not leak the
// earlier one.
TEST(TXLog, TwoLinesAndNothingHeldOpen) {
    Scratch dir;
    const QString file = dir.file(QStringLiteral("sub/wexlo_log.txt"));
    TXLog log;
    EXPECT_TRUE(log.OpenAddClose(file, QString(), QStringLiteral("first"), false));
    EXPECT_EQ(OpenDescriptorsOn(file), 0);
    EXPECT_TRUE(log.OpenAddClose(file, QString(), QStringLiteral("second"), false));
    EXPECT_EQ(OpenDescriptorsOn(file), 0);
    const QByteArray bytes = readFile(file);
    EXPECT_EQ(bytes.count("\r\n"), 2);
    EXPECT_TRUE(bytes.contains(" : first\r\n"));
    EXPECT_TRUE(bytes.endsWith(" : second\r\n"));
    // An open log is held until it is closed, and OpenLog closes the previous one.
    log.OpenLog(file, QString(), false);
    EXPECT_EQ(OpenDescriptorsOn(file), 1);
    // Reopening the same file still shows one descriptor, so the first was closed.
    log.OpenLog(file, QString(), false);
    EXPECT_EQ(OpenDescriptorsOn(file), 1);
    log.CloseLog();
    EXPECT_EQ(OpenDescriptorsOn(file), 0);
}

// Existing bytes are kept and new text is appended in a single-byte ANSI code page, not in UTF-8.
TEST(TXLog, ExistingFileKeptAndLinesInTheAnsiCodePage) {
    Scratch dir;
    const QString file = dir.file(QStringLiteral("log.txt"));
    // Single-byte "été" written straight to the file; it must come back unchanged at the start.
    const QByteArray old("\xE9t\xE9\r\n");
    writeFile(file, old);
    TXLog log;
    ASSERT_TRUE(
        log.OpenAddClose(file, QString(), QStringLiteral("\u00E9t\u00E9 \u20AC \u4E2D"), false));
    const QByteArray bytes = readFile(file);
    EXPECT_TRUE(bytes.startsWith(old));
    // Each accented letter is one byte, the euro sign is 0x80, and the CJK character, which has no
    // byte in that code page, becomes "?".
    EXPECT_TRUE(bytes.endsWith(" : \xE9t\xE9 \x80 ?\r\n")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("\xC3\xA9"));
}

// Opening a folder, a path under a regular file, or a FIFO fails by returning false and setting
// llastErr with the name. No exception is raised and no descriptor is leaked.
TEST(TXLog, OpenFailuresAreReportedNotRaised) {
    Scratch dir;
    writeFile(dir.file(QStringLiteral("plain")), "x");
    const QString folderAsFile = dir.file(QStringLiteral("afolder"));
    QDir().mkpath(folderAsFile);
    const QString fifo = dir.file(QStringLiteral("fifo"));
    // A FIFO with no reader makes a plain open for writing block, so this case shows the logger
    // does not wait on one.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString names[] = {
        folderAsFile,                        // a folder where the file should be
        dir.file(QStringLiteral("plain/x")), // a path under a regular file
        fifo,                                // not a regular file: no wait for a reader
    };
    for (const QString& name : names) {
        TXLog log;
        {
            // A FIFO opened for writing would wait for a reader for ever.
            wexlo::test::HangGuard guard("opening " + name.toStdString(), 20000);
            EXPECT_FALSE(log.OpenAddClose(name, QString(), QStringLiteral("x"), false))
                << name.toStdString();
        }
        EXPECT_FALSE(log.logopen());
        EXPECT_FALSE(log.llastErr().isEmpty()) << name.toStdString();
        EXPECT_TRUE(log.llastErr().contains(name)) << log.llastErr().toStdString();
        // Even a failed open must leave no descriptor on the path.
        EXPECT_EQ(OpenDescriptorsOn(name), 0);
    }
    // The message of a failure is cleared by the next open.
    TXLog log;
    // The next open clears the earlier error, so llastErr always reflects the last open only.
    log.OpenLog(folderAsFile, QString(), false);
    EXPECT_FALSE(log.llastErr().isEmpty());
    log.OpenLog(dir.file(QStringLiteral("ok.txt")), QString(), false);
    EXPECT_TRUE(log.logopen());
    EXPECT_TRUE(log.llastErr().isEmpty());
}

// A symbolic link as the log name is refused, with a message saying so. Its target's contents are
// untouched, and a dangling link's target is not created.
TEST(TXLog, NeverWritesThroughASymbolicLink) {
    Scratch dir;
    const QString target = dir.file(QStringLiteral("precious.txt"));
    writeFile(target, "keep me");
    const QString link = dir.file(QStringLiteral("wexlo_log.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    TXLog log;
    EXPECT_FALSE(log.OpenAddClose(link, QString(), QStringLiteral("planted"), false));
    EXPECT_TRUE(log.llastErr().contains(QStringLiteral("symbolic link")))
        << log.llastErr().toStdString();
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
    // A dangling link does not create its target either.
    const QString dangling = dir.file(QStringLiteral("dangling.txt"));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("made.txt")), dangling));
    EXPECT_FALSE(log.OpenAddClose(dangling, QString(), QStringLiteral("x"), false));
    // Following the link would have created made.txt, so its absence shows the link was not
    // followed.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("made.txt"))));
}

// Some failures raise EInOutError rather than returning false: a name with no folder, an empty
// folder, and a name over 259 characters.
TEST(TXLog, NoFolderOrTooLongNameRaises) {
    Scratch dir;
    TXLog log;
    EXPECT_THROW(
        log.OpenAddClose(QStringLiteral("wexlo_log.txt"), QString(), QStringLiteral("x"), false),
        EInOutError);
    EXPECT_FALSE(log.logopen());
    EXPECT_THROW(log.OpenLog(QString(), QStringLiteral("trace"), false), EInOutError);

    // A name of exactly 259 characters is accepted, one more is refused.
    const QString base = dir.path() + QStringLiteral("/");
    // Pads the temporary folder's path with "n"s to exactly 259 characters.
    const QString ok = base + QString(259 - base.size(), u'n');
    ASSERT_EQ(ok.size(), 259);
    EXPECT_TRUE(log.OpenAddClose(ok, QString(), QStringLiteral("x"), false));
    const QString tooLong = ok + QStringLiteral("n");
    EXPECT_THROW(log.OpenAddClose(tooLong, QString(), QStringLiteral("x"), false), EInOutError);
    // The refused name must not be created at all, which shows the length check runs before any
    // file is touched.
    EXPECT_FALSE(QFileInfo::exists(tooLong));
    // An open log is closed by the raising open.
    log.OpenLog(ok, QString(), false);
    ASSERT_TRUE(log.logopen());
    // The raising open first closes the log that was open, so logopen turns false and ok has no
    // descriptor left.
    EXPECT_THROW(log.OpenLog(tooLong, QString(), false), EInOutError);
    EXPECT_FALSE(log.logopen());
    EXPECT_EQ(OpenDescriptorsOn(ok), 0);
}

// After CloseLog, AddLog writes nothing. OpenLog had already created the file, so it exists but is
// empty.
TEST(TXLog, AddLogOnAClosedLogWritesNothing) {
    Scratch dir;
    const QString file = dir.file(QStringLiteral("l.txt"));
    TXLog log;
    log.OpenLog(file, QString(), false);
    log.CloseLog();
    log.AddLog(QStringLiteral("lost"));
    log.CloseLog();
    EXPECT_EQ(readFile(file), QByteArray());
}

// Threads that trace into one log at once: every line lands whole, once, on a line of its own.
TEST(TXLog, LinesTracedFromSeveralThreadsAtOnceAreEachWhole) {
    // Eight threads each add 150 lines through one shared TXLog. Every one of the 1200 lines must
    // match the full pattern once, and the log must end closed with no descriptor left.
    Scratch dir;
    const QString file = dir.file(QStringLiteral("wexlo_log.txt"));
    TXLog log;
    log.SetLogTimeformat(QStringLiteral("c"));
    log.SetLversion(QStringLiteral("1.2.3.4"));
    constexpr int kThreads = 8;
    constexpr int kLines = 150;
    // A long line, so that a write cut by another thread's close or open would show.
    const QString padding(400, u'x');
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                EXPECT_TRUE(log.OpenAddClose(
                    file, QString(), QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + padding,
                    false));
        });
    for (std::thread& th : threads)
        th.join();

    const QByteArray bytes = readFile(file);
    QList<QByteArray> lines = bytes.split('\n');
    // The last part after the final LF must be empty, which shows no line was cut short at the end
    // of the file.
    ASSERT_TRUE(lines.takeLast().isEmpty());
    // Anchored at both ends with exactly 400 "x"s and the CR, so a line that is interleaved or cut
    // fails the match.
    const QRegularExpression whole(QStringLiteral(
        R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d \[1\.2\.3\.4\] : thread (\d+) line (\d+) x{400}\r$)"));
    std::set<std::pair<int, int>> seen;
    for (const QByteArray& line : lines) {
        const QRegularExpressionMatch m = whole.match(QString::fromLatin1(line));
        ASSERT_TRUE(m.hasMatch()) << line.left(120).toStdString();
        // The set rejects a second (thread, line) pair, so a line written twice fails here.
        EXPECT_TRUE(seen.emplace(m.captured(1).toInt(), m.captured(2).toInt()).second)
            << line.left(60).toStdString();
    }
    EXPECT_EQ(seen.size(), std::size_t(kThreads * kLines));
    EXPECT_FALSE(log.logopen());
    EXPECT_EQ(OpenDescriptorsOn(file), 0);
}

// GetLogSFX gives " [computer, user, command line, pid+launch id]". With only the program path,
// the command line part is "#". Otherwise all arguments, program path included, are joined with
// spaces, and an argument holding a space is quoted.
TEST(RxApp, LogSuffixWithAndWithoutArguments) {
    RxApp app;
    InitProgramInfo(app, QStringLiteral("2020-01-02 03:04:05"));
    // Built after InitProgramInfo, which assigns LaunchId.
    const QString tail = QStringLiteral("%1+%2]").arg(getpid()).arg(app.LaunchId);
    {
        ScopedArguments args({QStringLiteral("/usr/bin/wexlo")});
        EXPECT_EQ(app.GetLogSFX(), QStringLiteral(" [") + LocalComputerName() +
                                       QStringLiteral(", ") + CurrentUserName() +
                                       QStringLiteral(", #, ") + tail);
    }
    {
        ScopedArguments args({QStringLiteral("/usr/bin/wexlo"), QStringLiteral("/debug"),
                              QStringLiteral("/var/log/my app.log")});
        EXPECT_EQ(app.GetLogSFX(),
                  QStringLiteral(" [") + LocalComputerName() + QStringLiteral(", ") +
                      CurrentUserName() +
                      QStringLiteral(", /usr/bin/wexlo /debug \"/var/log/my app.log\", ") + tail);
    }
}

// InitProgramInfo fills the version texts, the compile time from a "yyyy-MM-dd hh:mm:ss" UTC text,
// the launch id, the process id, the computer name and the launch time. Compile text it cannot
// read gives 0 and "?", and start-up goes on.
TEST(RxApp, ProgramInformation) {
    RxApp app;
    const TDateTime before = Now();
    InitProgramInfo(app, QStringLiteral("2017-05-04 09:05:03"));
    const TDateTime after = Now();
    EXPECT_EQ(app.Appversion, QStringLiteral("%1.%2.%3 (build %4)")
                                  .arg(WEXLO_VERSION_MAJOR)
                                  .arg(WEXLO_VERSION_MINOR)
                                  .arg(WEXLO_VERSION_RELEASE)
                                  .arg(WEXLO_VERSION_BUILD));
    EXPECT_EQ(app.Appversion_log, QStringLiteral("%1.%2.%3.%4")
                                      .arg(WEXLO_VERSION_MAJOR)
                                      .arg(WEXLO_VERSION_MINOR)
                                      .arg(WEXLO_VERSION_RELEASE)
                                      .arg(WEXLO_VERSION_BUILD));
    // The test main runs in UTC.
    EXPECT_NEAR(app.AppCompil, Dt(2017, 5, 4, 9, 5, 3), 1e-9);
    // The text form is day/month/year followed by the time.
    EXPECT_EQ(app.AppCompil_str, QStringLiteral("04/05/2017 09:05:03"));
    EXPECT_GE(app.LaunchId, 0);
    EXPECT_EQ(app.LaunchId_str, QString::number(app.LaunchId));
    EXPECT_EQ(app.ProcId, uint32_t(getpid()));
    EXPECT_EQ(app.ProcId_str, QString::number(getpid()));
    EXPECT_EQ(app.ComputerName, LocalComputerName());
    // Now() is read before and after, so the launch time must fall between them.
    EXPECT_GE(app.LaunchTime, before);
    EXPECT_LE(app.LaunchTime, after);

    // An empty text, out-of-range fields and a non-date all count as unreadable.
    for (const char* bad : {"", "2017-13-40 99:00:00", "yesterday"}) {
        RxApp b;
        InitProgramInfo(b, QString::fromLatin1(bad));
        EXPECT_EQ(b.AppCompil, 0.0) << bad;
        EXPECT_EQ(b.AppCompil_str, QStringLiteral("?")) << bad;
        EXPECT_EQ(b.ComputerName, LocalComputerName()); // start-up went on
    }
}

TEST(RxApp, TheGlobalRecordFromTheCompiledBuildTime) {
    // This program defines the build time as the program's build does (see the end of this
    // file); the library's stand-in must give way to it at link time.
    ASSERT_STREQ(ProgramBuildTimeUtc(), "2019-08-07 06:05:04");
    // The call without arguments fills the global XApp from ProgramBuildTimeUtc.
    InitProgramInfo();
    // The test main runs in UTC.
    EXPECT_NEAR(XApp.AppCompil, Dt(2019, 8, 7, 6, 5, 4), 1e-9);
    EXPECT_EQ(XApp.AppCompil_str, QStringLiteral("07/08/2019 06:05:04"));
    // The log version comes from the program file's own version information.
    EXPECT_EQ(XApp.Appversion_log, FileVersionText(QString(), true, true));
}

// PELinkTimeUTC reads the 32-bit stamp after the PE signature as seconds since 1970 UTC.
// 1494000000 is 2017-05-05 16:00:00, and 0xFFFFFFFF, the largest, is 2106-02-07 06:28:15. Headers
// that are malformed or cut short raise an Exception with a fixed message.
TEST(PELinkTimeUTC, ReadsTheStampOfSmallFixtures) {
    Scratch dir;
    const QString good = dir.file(QStringLiteral("good.exe"));
    writeFile(good, PeFile(64, 1494000000, 320, "PE\0\0"));
    EXPECT_NEAR(PELinkTimeUTC(good), Dt(2017, 5, 5, 16, 0, 0), 1e-9);
    const QString far = dir.file(QStringLiteral("far.exe"));
    // The offset 1000 and the size 1248 leave the NT header and 248 bytes after it inside the
    // file.
    writeFile(far, PeFile(1000, 0xFFFFFFFFu, 1248, "PE\0\0"));
    EXPECT_NEAR(PELinkTimeUTC(far), Dt(2106, 2, 7, 6, 28, 15), 1e-9);

    struct Bad {
        QByteArray bytes;
        const char* message;
    };
    QByteArray zm = PeFile(64, 1, 320, "PE\0\0");
    zm[0] = 'Z';
    zm[1] = 'M';
    // The signature must be exactly "PE" and two zero bytes. The 63-byte file ends one byte before
    // the 4-byte offset at 60 is complete. With offset 64, 311 bytes ends one byte before 64 + 248
    // = 312.
    const Bad bad[] = {
        {zm, "Invalid PE file - DOS header not found."},
        {PeFile(64, 1, 320, "PF\0\0"), "Invalid PE file - NT header not found."},
        {PeFile(64, 1, 320, "PE\0x"), "Invalid PE file - NT header not found."},
        {PeFile(64, 1, 320, "NE\0\0"), "Invalid PE file - NT header not found."},
        {QByteArray("MZ") + QByteArray(61, '\0'), "Stream read error"}, // 63 bytes
        {PeFile(64, 1, 311, "PE\0\0"), "Stream read error"},            // 248 cut
        {PeFile(0xFFFFFFF0u, 1, 320, "PE\0\0"), "Stream read error"},   // past the end
        {QByteArray(), "Stream read error"},
    };
    // Numbers the fixture files so each failure message can name the case.
    int i = 0;
    for (const Bad& b : bad) {
        const QString f = dir.file(QStringLiteral("bad%1.exe").arg(i++));
        writeFile(f, b.bytes);
        try {
            PELinkTimeUTC(f);
            // Reached only if PELinkTimeUTC returned normally.
            ADD_FAILURE() << "no error for fixture " << i;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(b.message)) << i;
        }
    }
}

// An ELF program has no "MZ" start, so it fails as a bad DOS header. A missing file, a folder and
// a FIFO fail earlier, at the open, with EFOpenError.
TEST(PELinkTimeUTC, FilesThatAreNotProgramFiles) {
    Scratch dir;
    // Our own program is an ELF file.
    try {
        PELinkTimeUTC(QCoreApplication::applicationFilePath());
        ADD_FAILURE() << "an ELF file read as PE";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid PE file - DOS header not found."));
    }
    EXPECT_THROW(PELinkTimeUTC(dir.file(QStringLiteral("missing.exe"))), EFOpenError);
    EXPECT_THROW(PELinkTimeUTC(dir.path()), EFOpenError);
    const QString fifo = dir.file(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The FIFO is refused rather than opened, since an open for reading with no writer would
    // block.
    EXPECT_THROW(PELinkTimeUTC(fifo), EFOpenError);
}

// The conversion applies the offset in force at the given instant: +2 in Paris summer, +1 in
// winter. At 01:00 UTC on the night clocks move forward, local time jumps from 01:59:59 to 03:00.
// FileLinkTimeLocal applies this to a PE stamp, so 16:00 UTC reads 18:00.
TEST(UtcToLocalTime, UsesTheRuleOfThatDate) {
    {
        // ScopedEnv sets TZ for this block only; once it ends, the UTC set by the test main
        // applies again.
        ScopedEnv tz("TZ", "Europe/Paris");
        EXPECT_NEAR(UtcToLocalTime(Dt(2017, 5, 5, 16, 0, 0)), Dt(2017, 5, 5, 18, 0, 0), 1e-9);
        EXPECT_NEAR(UtcToLocalTime(Dt(2017, 1, 5, 16, 0, 0)), Dt(2017, 1, 5, 17, 0, 0), 1e-9);
        // The night of the change to summer time.
        EXPECT_NEAR(UtcToLocalTime(Dt(2017, 3, 26, 0, 59, 59)), Dt(2017, 3, 26, 1, 59, 59), 1e-9);
        EXPECT_NEAR(UtcToLocalTime(Dt(2017, 3, 26, 1, 0, 0)), Dt(2017, 3, 26, 3, 0, 0), 1e-9);

        Scratch dir;
        const QString f = dir.file(QStringLiteral("a.exe"));
        writeFile(f, PeFile(64, 1494000000, 320, "PE\0\0"));
        EXPECT_NEAR(FileLinkTimeLocal(f), Dt(2017, 5, 5, 18, 0, 0), 1e-9);
    }
    // Back in UTC, the conversion leaves the value unchanged.
    EXPECT_NEAR(UtcToLocalTime(Dt(2017, 5, 5, 16, 0, 0)), Dt(2017, 5, 5, 16, 0, 0), 1e-9);
}

// The test expects TickCount64 to stay within 0 to 4294967295. GetEnvVar gives empty text for an
// unset variable, an empty name or an empty value, and returns a 40000-character value and text
// with backslashes, semicolons and "=" intact.
TEST(ProcessFunctions, TickCountAndEnvironment) {
    const int64_t t = TickCount64();
    EXPECT_GE(t, 0);
    EXPECT_LE(t, int64_t(4294967295LL));

    EXPECT_EQ(GetEnvVar(QStringLiteral("WEXLO_TEST_SURELY_UNSET_VARIABLE")), QString());
    EXPECT_EQ(GetEnvVar(QString()), QString());
    const std::string big(40000, 'v');
    {
        // A 40000-character value checks that long values are read whole rather than cut to a
        // fixed buffer.
        ScopedEnv e("WEXLO_TEST_BIG", big.c_str());
        EXPECT_EQ(GetEnvVar(QStringLiteral("WEXLO_TEST_BIG")), QString::fromStdString(big));
    }
    {
        ScopedEnv e("WEXLO_TEST_EMPTY", "");
        EXPECT_EQ(GetEnvVar(QStringLiteral("WEXLO_TEST_EMPTY")), QString());
    }
    {
        ScopedEnv e("WEXLO_TEST_TEXT", "C:\\logs;x=y");
        EXPECT_EQ(GetEnvVar(QStringLiteral("WEXLO_TEST_TEXT")), QStringLiteral("C:\\logs;x=y"));
    }
}

// This program's build time, defined the way the program's build defines it (wexlo_build_time).
const char* wexlo::ProgramBuildTimeUtc() {
    // Must match the text RxApp.TheGlobalRecordFromTheCompiledBuildTime checks, which it reads
    // back as 2019-08-07 06:05:04 UTC.
    return "2019-08-07 06:05:04";
}
