// The central install check: for the login accounts it names, the program refuses to run from a
// refused location and, when a central copy of the program carries another version than the
// running one, hands over to an updater and ends. With no account configured it never acts.
//
// The settings live in the registry file as text values of the key kCentralInstallKey below
// HKEY_LOCAL_MACHINE:
//   "accounts"      login names separated by ";" or "," (compared in upper case)
//   "exemptwindow"  a program name: while a program of that name runs for this user, the first
//                   account of the list is exempt (a development environment)
//   "refusedpath"   a folder (a mount point such as a network share): the program refuses to run
//                   from inside it; Linux paths have no drive letter
//   "centralcopy"   the full path of the program in the central place
//   "updater"       the full path of the updater program
// The check itself takes everything it looks at as values, so that it can be walked case by
// case without touching the machine.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace wexlo {

class TRegistry;

struct TCentralInstallSettings {
    // Login names in upper case, in the order configured; empty: the check never acts.
    QStringList Accounts;
    QString ExemptWindowClass;
    QString RefusedPathPrefix;
    QString CentralCopyPath;
    QString UpdaterPath;
};

// The registry key of the settings, below HKEY_LOCAL_MACHINE.
inline constexpr char16_t kCentralInstallKey[] = u"\\Software\\Korvane\\KRVTail\\centralinstall";

// Reads the settings from the key kCentralInstallKey of reg (whatever its root); a missing key or
// value gives empty settings. Account names are trimmed and upper-cased; empty ones are dropped.
TCentralInstallSettings ReadCentralInstallSettings(TRegistry& reg);
// ReadCentralInstallSettings of the registry file's HKEY_LOCAL_MACHINE part.
TCentralInstallSettings ReadCentralInstallSettings();

// What the check looks at and what it may do, given by the caller.
struct TCentralInstallContext {
    // The login name (any case).
    QString Account;
    // The running program's full path.
    QString ProgramPath;
    // The running program's version text, "a.b.c (build d)".
    QString RunningVersion;
    // The version text of another program file, "?.?.?.?" when it has none.
    std::function<QString(const QString& file)> VersionOf;
    // True while a program of the exempt class runs for this user.
    std::function<bool(const QString& exemptClass)> ExemptWindowExists;
    // Shows a plain message and returns when the user closed it.
    std::function<void(const QString& text)> ShowMessage;
    // Starts program with its arguments without waiting; true when it started.
    std::function<bool(const QString& program, const QStringList& arguments)> StartProgram;
};

// The context of this process: its login name, its path and version, the version marker of
// other files, a look at this user's running programs, and a start through an argument list.
// ShowMessage is left empty for the caller to give.
TCentralInstallContext DefaultCentralInstallContext();

// The message shown when the program runs from the refused location.
QString CentralInstallRefusedText();
// The notice shown before the update.
QString CentralInstallUpdateText(const QString& runningVersion, const QString& centralVersion,
                                 const QString& centralCopyPath);

// True when path lies in the folder prefix or is that folder (whole path elements compared,
// letter case counting); an empty prefix never matches.
bool PathIsInside(const QString& path, const QString& prefix);

// Runs the check and returns true when the application must end:
// - an account not in the list: nothing;
// - the list's first account while the exempt program runs: nothing;
// - a program path inside the refused folder: the refusal message, then true;
// - a central copy and an updater that both exist, and versions that differ as texts (an older
//   central copy counts too): the notice, then the updater is started with the arguments "?",
//   the central copy path and the program path; true when it started, false (silently) when not;
// - anything else: nothing.
// An updater that other users could change (not owned by this user or by root, or writable by
// its group or by others) is treated as missing: it is never run.
bool RunCentralInstallCheck(const TCentralInstallSettings& settings,
                            const TCentralInstallContext& context);

} // namespace wexlo
