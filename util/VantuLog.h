// The append-only text log, the program-information record filled once at start-up and a few
// process-level functions (tick count, link time of a program file, environment variables).
#pragma once

#include "platform/FileDescriptor.h"
#include "util/VantuTypes.h"

#include <QString>

#include <cstdint>
#include <mutex>

namespace wexlo {

// An append-only log file written one line at a time. Lines are written in the ANSI code page
// and end with CR LF. A log file is never truncated or rewritten, and never reached through a
// symbolic link. Safe from any thread: each operation is one step under the log's own lock, so
// the lines of several threads never mix, and OpenAddClose (the trace's way) is one step too: no
// other thread's open or close comes between its open, its line and its close.
class TXLog : public TObject {
public:
    // Closed, no version stamp, time format "ddddd t".
    TXLog();
    ~TXLog() override;

    // Opens (creating when needed) the log for appending. With a logprefix the file is
    // "<logpath>/<logprefix>_YYYYMM.txt" (this month), its folders made when missing; without
    // one the file is logpath and its folder is made when missing. A failure to open leaves
    // logopen() false with the reason in llastErr(), and raises nothing. Raises EInOutError
    // when the folder part is empty or the file name is longer than 259 characters.
    // With archiveOld, old log files are archived first (ArchiveOldLogs).
    void OpenLog(const QString& logpath, const QString& logprefix, bool archiveOld);
    // When the log is open, appends "<stamp>[ [<lversion>]] : <s>" and CR LF, the stamp being
    // the local time now in log_timeformat. Never raises: a line that cannot be written is lost.
    void AddLog(const QString& s);
    // Closes the log when it is open; logopen() is false afterwards in every case.
    void CloseLog();
    // OpenLog, AddLog (s) and CloseLog, the close also when OpenLog raises; returns whether
    // the log could be opened. The file is never held open between two calls.
    bool OpenAddClose(const QString& logpath, const QString& logprefix, const QString& s,
                      bool archiveOld);

    bool logopen() const;
    // The full name of the current log file.
    QString logfn() const;
    // Why the last OpenLog could not open the file; empty after a successful open.
    QString llastErr() const;

    // The version stamp written into every line; empty means none.
    void SetLversion(const QString& version);
    // The date-time format of the line stamp (see FormatDateTime).
    QString log_timeformat() const;
    void SetLogTimeformat(const QString& format);

private:
    void OpenLogLocked(const QString& logpath, const QString& logprefix, bool archiveOld);
    void AddLogLocked(const QString& s);

    mutable std::mutex mutex_; // guards every member below
    FileDescriptor logfile_;
    QString logfn_;
    QString llastErr_;
    QString lversion_;
    QString log_timeformat_;
};

// What the program knows about itself, filled once at start-up (InitProgramInfo) before any
// other thread exists, and only read afterwards.
struct RxApp {
    // "a.b.c (build d)", "?.?.?.?" without version information.
    QString Appversion;
    // "a.b.c.d", "?.?.?.?" without version information.
    QString Appversion_log;
    // When the program was built, local time; 0 when unknown.
    TDateTime AppCompil = 0;
    // AppCompil as "dd/mm/yyyy hh:nn:ss", "?" when unknown.
    QString AppCompil_str;
    // TickCount64 at start-up.
    int64_t LaunchId = 0;
    QString LaunchId_str;
    uint32_t ProcId = 0;
    QString ProcId_str;
    QString ComputerName;
    // Local date and time at start-up.
    TDateTime LaunchTime = 0;

    // The suffix of every trace line: " [<computer>, <user>, <command line or #>,
    // <ProcId>+<LaunchId>]". The user is asked anew on every call; the command line is the
    // whole one (program path first) when the program has at least one argument, else "#".
    // Never raises: on any failure " [?, ?, ?, ?]".
    QString GetLogSFX() const;
};

extern RxApp XApp;

// Fills app in this order: Appversion, Appversion_log, LaunchId, AppCompil (from
// buildTimeUtc, "yyyy-mm-dd hh:nn:ss" in UTC; 0 and "?" when it cannot be read), ProcId,
// LaunchTime, ComputerName. Never raises.
void InitProgramInfo(RxApp& app, const QString& buildTimeUtc);
// Fills XApp with the program's build time, ProgramBuildTimeUtc().
void InitProgramInfo();

// When the program was last built, "yyyy-mm-dd hh:nn:ss" in UTC. The build of the program
// defines it in a source it generates whenever the program changed (CMake wexlo_build_time);
// a program built without one (a test program) gets "" from this library.
const char* ProgramBuildTimeUtc();

// Milliseconds since the system started (time asleep included), from a 32-bit counter: it
// restarts from 0 every 2^32 ms and is never larger than 2^32 - 1.
int64_t TickCount64();

// The link time stamp of a PE (Windows program) file, UTC. Raises Exception "Invalid PE file -
// DOS header not found." or "Invalid PE file - NT header not found." for a file that is not
// one, EInOutError "Stream read error" for a file too short for its headers and EFOpenError
// when the file cannot be opened (a folder, a device or a pipe is not opened).
TDateTime PELinkTimeUTC(const QString& fileName);
// A UTC date-time as local time, by the time-zone rule that applies on that date.
TDateTime UtcToLocalTime(TDateTime utc);
// UtcToLocalTime (PELinkTimeUTC (fileName)).
TDateTime FileLinkTimeLocal(const QString& fileName);

// The value of an environment variable; empty when it is not set or empty.
QString GetEnvVar(const QString& name);

} // namespace wexlo
