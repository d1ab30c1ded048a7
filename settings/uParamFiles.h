// Where the program's files live, the process-wide switches set by the command line, and the
// fixed option texts of the numbered settings.
//
// Paths use "/" as the only folder separator. The file-name functions are computed afresh at
// every call (nothing is cached), never fail and never create a folder.
#pragma once

#include <QString>
#include <QStringView>
#include <QThread>

#include <array>
#include <atomic>

namespace wexlo {

class TXLog;

// Set once by the early command-line pass ("/ini=", "/ccini=" or "/inicc=", "/debug") before
// the definitions load, and only read afterwards (also by the tail worker).
extern QString IniFileOverride;
extern QString ColorCodingIniOverride;
extern bool DebugMode;

// The trace-log writer, created and freed by the main window; null while there is none. Any
// thread may trace; the owner publishes and withdraws the writer through SetTailLog and
// ReleaseTailLog.
extern std::atomic<TXLog*> TailLog;

// Makes log the trace-log writer (null: none).
void SetTailLog(TXLog* log);
// When log is the trace-log writer, there is none afterwards. Returns once no thread writes a
// line through log any more, so that the caller may free it.
void ReleaseTailLog(const TXLog* log);

// In debug mode, appends line followed by the program-information suffix to LogFileName()
// through TailLog; does nothing otherwise. Safe from any thread; never raises.
void DebugTrace(const QString& line);

// The per-user folder of the program: the application-data folder followed by "wexlo/".
// Always ends with "/".
QString UserDataDir();

// The definitions ini file: IniFileOverride (trimmed) when it names an existing file, else a
// "wexlo.ini" beside the executable when there is one, else UserDataDir() + "wexlo.ini".
QString IniFileName();

// The colour-coding ini file, by the same search with ColorCodingIniOverride used as it is
// (not trimmed) and the name "wexlo_CC.ini".
QString ColorCodingIniFileName();

// The debug trace log "wexlo_log.txt": beside the executable when that folder is writable,
// else in UserDataDir().
QString LogFileName();

// The folder of the running executable, with no trailing "/".
QString ExecutableDir();
// Makes ExecutableDir() answer dir instead of the real folder; the empty text undoes it.
// Lets tests place files "beside the executable" in a private folder.
void SetExecutableDirForTesting(const QString& dir);

// Option texts, in the order in which controls list them. The comment of each table says how
// the chosen entry is stored.

// Stored as FTHREADPrio: entry index + 1 (1 to 7). The sixth text lacks the word "priority".
inline constexpr std::array<QStringView, 7> ThreadPriorityNames = {
    u"priority Idle",   u"priority Lowest", u"priority Lower",        u"priority Normal",
    u"priority Higher", u"Highest",         u"priority Time Critical"};
// The worker thread's priority for each entry of ThreadPriorityNames.
inline constexpr std::array<QThread::Priority, 7> ThreadPriorityValues = {
    QThread::IdlePriority,        QThread::LowestPriority, QThread::LowPriority,
    QThread::NormalPriority,      QThread::HighPriority,   QThread::HighestPriority,
    QThread::TimeCriticalPriority};

// Stored as a definition's ReadMethod: entry index + 1 (1 to 5); the resolver's sort method is
// ReadMethod - 1.
inline constexpr std::array<QStringView, 5> LastFileModeNames = {
    u"last alpha", u"last fileage", u"last creation", u"last numeric", u"last [regexp]"};

// Stored as a definition's CharEncoding: the entry index (0 to 8).
inline constexpr std::array<QStringView, 9> EncodingNames = {
    u"Auto",  u"Auto (guess UTF8)", u"Ansi/Byte", u"UTF8", u"UTF16", u"UTF16-BigIndian",
    u"UTF32", u"UTF32-BigIndian",   u"OEM/Byte"};

// Stored as FFilterBAMode: entry index + 1 (1 to 3).
inline constexpr std::array<QStringView, 3> FilterBAModeNames = {
    u"show lines before", u"show lines after", u"show lines before and after"};

// Stored as SMTPAuth: entry index + 1 (1 to 2).
inline constexpr std::array<QStringView, 2> DefaultNoneNames = {u"Default", u"None"};

} // namespace wexlo
