/*
 * Holds the process-wide settings globals and finds the ini, colour-coding and log files.
 * DebugTrace writes through TailLog only while holding the mutex that SetTailLog and
 * ReleaseTailLog also take. Once ReleaseTailLog returns, no trace line is still writing to the
 * released log. Ini files are looked for at an override, then beside the executable, then in the
 * user data folder.
 */
#include "settings/uParamFiles.h"

#include "util/VantuFiles.h"
#include "util/VantuLog.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <mutex>

namespace wexlo {

QString IniFileOverride;
QString ColorCodingIniOverride;
bool DebugMode = false;
std::atomic<TXLog*> TailLog = nullptr;

namespace {

// Held while a line is written through TailLog, so that ReleaseTailLog can wait for it.
std::mutex& tailLogUseMutex() {
    static std::mutex m;
    return m;
}

} // namespace

void SetTailLog(TXLog* log) {
    const std::lock_guard<std::mutex> lock(tailLogUseMutex());
    TailLog = log;
}

// TailLog is cleared only when it still holds this log, so releasing a log that was already
// replaced keeps the newer one.
void ReleaseTailLog(const TXLog* log) {
    const std::lock_guard<std::mutex> lock(tailLogUseMutex());
    if (TailLog == log)
        TailLog = nullptr;
}

// The text and the file name are built before locking, which keeps the lock to the write itself.
// TailLog is read again under the lock because it may have been released after the first test.
void DebugTrace(const QString& line) {
    if (!DebugMode || !TailLog)
        return;
    try {
        const QString text = line + XApp.GetLogSFX();
        const QString fileName = LogFileName();
        const std::lock_guard<std::mutex> lock(tailLogUseMutex());
        if (TXLog* log = TailLog)
            log->OpenAddClose(fileName, QString(), text, false);
    } catch (const Exception&) {
        // A trace line that cannot be written is lost; tracing never stops the program.
    }
}

namespace {

QMutex& testDirMutex() {
    static QMutex m;
    return m;
}
QString& testExecutableDir() {
    static QString dir;
    return dir;
}

// A folder does not count; a link to an existing file does.
bool isExistingFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The user-data path is returned even when no file exists there. IniFileName trims its override,
// while ColorCodingIniFileName passes its override as it is.
QString searchIniFile(const QString& override, const QString& fileName) {
    if (isExistingFile(override))
        return override;
    const QString besideExe = WithTrailingBackslash(ExecutableDir()) + fileName;
    if (isExistingFile(besideExe))
        return besideExe;
    return UserDataDir() + fileName;
}

} // namespace

// A path set for testing takes precedence over the real location.
QString ExecutableDir() {
    {
        QMutexLocker lock(&testDirMutex());
        if (!testExecutableDir().isEmpty())
            return testExecutableDir();
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists Qt cannot tell; the kernel can.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

void SetExecutableDirForTesting(const QString& dir) {
    QMutexLocker lock(&testDirMutex());
    testExecutableDir() = dir;
}

QString UserDataDir() {
    return WithTrailingBackslash(AppDataDir()) + QStringLiteral("wexlo/");
}

QString IniFileName() {
    return searchIniFile(TrimCtl(IniFileOverride), QStringLiteral("wexlo.ini"));
}

QString ColorCodingIniFileName() {
    return searchIniFile(ColorCodingIniOverride, QStringLiteral("wexlo_CC.ini"));
}

// When the executable's folder is missing or cannot be written, the log goes to the user data
// folder.
QString LogFileName() {
    const QString exeDir = ExecutableDir();
    const QFileInfo info(exeDir);
    if (!exeDir.isEmpty() && info.isDir() && info.isWritable())
        return WithTrailingBackslash(exeDir) + QStringLiteral("wexlo_log.txt");
    return UserDataDir() + QStringLiteral("wexlo_log.txt");
}

} // namespace wexlo
