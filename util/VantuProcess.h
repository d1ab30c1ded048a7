// Starting other programs. Programs are always started with an argument list, never through a
// shell, with standard input read from /dev/null (the program may itself be following its
// standard input), the caller's environment and, unless told otherwise, its current folder.
//
// Exit codes are 0 to 255; a program ended by a signal gives 128 plus the signal number.
// STILL_ACTIVE (259) is what a wait reads while the program still runs, so it can never be
// confused with a real exit code.
//
// Show codes (1 normal, 6 minimized, 0 default) are accepted and have no effect: a started
// program decides on its own windows.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace wexlo {

constexpr uint32_t STILL_ACTIVE = 259;

// What is known of a started process. On Linux the first thread's identifier is the process
// identifier, and there are no handles to close.
struct TProcessInformation {
    int64_t ProcessId = 0;
    int64_t ThreadId = 0;
};

// Splits a command line stored as one text into its arguments, the exact inverse of joining
// QuoteWith(argument, '"') with blanks: blanks and control characters (codes 0 to 32) separate
// arguments, '"' starts and ends a quoted stretch, "" inside a quoted stretch is one literal
// '"', an empty quoted stretch is an empty argument, a backslash is an ordinary character.
// An unterminated quoted stretch runs to the end of the text.
QStringList SplitCommandLine(const QString& CommandLine);

// The executable that Name designates: a path when it holds "/" (against the current folder),
// otherwise a program found in PATH; empty when there is none.
QString ResolveProgram(const QString& Name);

// Starts the command line Command (trimmed of blanks and control characters, then split by
// SplitCommandLine; the first argument is the program, searched in PATH unless it holds a
// "/"). False when nothing could be started, ExitCode then left as it was.
// Without Wait it returns at once and ExitCode is untouched. With Wait and WaitInfinite it
// blocks until the program ends, without processing events. With Wait alone it loops: read the
// exit code (STILL_ACTIVE while running), process pending events, pause up to SleepMs (cut
// short when the program ends), until the program ended or the application is terminating.
// ProcessInfo, when given, receives the identifiers of the started process.
bool RunProcess(const QString& Command, int& ExitCode, bool Wait = false, bool WaitInfinite = false,
                int ShowCmd = 0, TProcessInformation* ProcessInfo = nullptr, int SleepMs = 0);

// Opens FileName the way the desktop does. An executable program (a path holding "/", or a
// name found in PATH) is started with SplitCommandLine(Parameters) as its arguments and
// Directory, when not empty, as its current folder. Anything else (a document, a folder, a
// URL) is handed to the desktop opener and never waited for. False when the program could
// not be started, the file does not exist or the opener refused it.
// With Wait (and a started program) the wait is as in RunProcess, except that the polling loop
// processes events and pauses before it reads the exit code. ParentWnd (nullptr for the
// application's window) is accepted and unused.
bool ShellExecuteWait(const QString& FileName, const QString& Parameters, const QString& Directory,
                      bool Wait, uint32_t& ExitCode, int ShowCmd, int SleepMs,
                      QObject* ParentWnd = nullptr, bool WaitInfinite = false);
// The same for callers that do not want the exit code.
bool ShellExecuteWait(const QString& FileName, const QString& Parameters, const QString& Directory,
                      bool Wait, int ShowCmd, int SleepMs, QObject* ParentWnd = nullptr,
                      bool WaitInfinite = false);

// Opens a document, folder (absolute path) or URL with the desktop's program for it; true when
// the request was accepted. The default starts "xdg-open" with the target as its one argument.
using TDesktopOpener = std::function<bool(const QString& target)>;
// Opens a document, folder or URL as ShellExecuteWait does, except that nothing is ever started
// as a program: target is never looked up in PATH, and an executable file goes to the desktop
// opener like any other. A URL goes as it is; a local name only when it exists, made absolute
// against the current folder (so it can never read as an option). False when there is nothing
// to open or the opener refused it.
bool OpenWithDesktop(const QString& target);
// Replaces the desktop opener (a GUI layer may install one); an empty function restores the
// default.
void SetDesktopOpener(TDesktopOpener opener);

} // namespace wexlo
