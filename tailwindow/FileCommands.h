// The commands of the main window that act on the followed file or on text selected in the view:
// the texts and argument lists they build, and the file operations, kept apart from the widgets
// so that they can be checked alone. Nothing here goes through a shell: every program gets its
// arguments as a list, and a selected text or a file name is always one argument of its own.
#pragma once

#include "util/VantuTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace wexlo {

// --- Text selected in the view ---------------------------------------------------------------

// True when host can only be a host name or an IPv4 or IPv6 address: not empty, not beginning
// with a hyphen (it would read as an option), and made only of ASCII letters, digits, hyphens,
// dots and colons. host is taken as it is (trim it first).
bool IsHostText(const QString& host);

// The tools that look a selected host up in a terminal.
enum class THostTool { Ping, TraceRoute };

// The program and arguments that show tool's run for host in a terminal window:
// "x-terminal-emulator", "-e", then "ping" and host; or, for a trace route, which ends by
// itself, a fixed "sh -c" script that runs "traceroute -- host" and then the user's shell, so
// that the window stays open on the result until the user closes it. The host is the script's
// one positional argument ($1): no shell ever reads it as script text. Empty when the trimmed
// selection is not a host (IsHostText).
QStringList HostToolCommand(THostTool tool, const QString& selection);

// The web address that "Open URL" opens for selection: the selection trimmed, with "http://" in
// front when it names no scheme ("://" nowhere in it). Empty when there is nothing to open:
// the selection is blank, or its scheme is another than http or https (a text from a log must
// not open a local file or start a program through some other scheme).
QString OpenUrlTarget(const QString& selection);

// The mail address that "Send a mail" opens: "mailto:" and the trimmed selection up to its
// first "?" (the rest could only add fields, such as attachments, to the new mail). Empty when
// no address remains.
QString MailToTarget(const QString& selection);

// The folder part of a path: everything up to and including its last "/"; empty without one.
QString FolderPartOf(const QString& path);

// The existing file or folder that a name selected in the view designates, for the desktop
// opener: the trimmed name when it is an absolute path, otherwise the name in the folder of
// followedFile (the file the view shows, which must exist). Empty when the name is blank or
// nothing of that name exists. A name is only ever a path: a bare word is never looked up in
// PATH, so a program's name opens nothing unless a file of that name lies beside the followed
// file.
QString SelectedPathTarget(const QString& name, const QString& followedFile);

// --- The followed file --------------------------------------------------------------------------

// A definition's user command with its "%s" replaced by fileName, as formatting with fileName
// as the one text argument does: "%%" is one "%", "%s" (also "%0:s", with a width "%-20s" and a
// precision "%.5s") is the file name. The command is split into arguments (SplitCommandLine)
// before the file name goes in, so that the name is always inside one argument, whatever it
// holds.
struct TUserCommand {
    // The command with the file name in it, as the menu shows it.
    QString Text;
    // The program, then its arguments. Empty when the command is blank.
    QStringList Arguments;
};
// std::nullopt when the command asks the formatting for another argument or another type than
// one text; *error then says why, in the words of the formatting's error.
std::optional<TUserCommand> FormatUserCommand(const QString& command, const QString& fileName,
                                              QString* error = nullptr);

// The first line of a printout of the view: "WEXLO printout (filename=" + fileName + ", date="
// + at in long date and long time + ", selection=" + "Oui" or "Non" + ")".
QString PrintHeaderLine(const QString& fileName, TDateTime at, bool selectionOffered);

// The file operations of the Clear button. Both act on exactly the named path: a name holding
// "*" or "?" is one name, never a pattern, and ":STDIN" is refused.
// Empties the regular file that path names to 0 bytes (through a symbolic link, as opening the
// name does), without blocking on a FIFO; false when that cannot be done, and for anything but a
// regular file.
bool TruncateFollowedFile(const QString& path);
// Deletes the file (a symbolic link itself, not its target); false when nothing was deleted,
// also for a folder.
bool DeleteFollowedFile(const QString& path);

// --- Starting programs ----------------------------------------------------------------------

// Starts a program with an argument list (the first entry, searched in PATH unless it holds a
// "/"), without waiting, standard input from /dev/null; false when it could not be started.
// Tests may give their own.
using TProgramStarter = std::function<bool(const QStringList& command)>;
bool StartProgram(const QStringList& command);

// The command that opens path in the user's text editor: $VISUAL, else $EDITOR in a terminal
// ("x-terminal-emulator", "-e"), else "xdg-open"; an editor setting that holds arguments
// ("emacs -nw") is split first. path is always the last argument, on its own.
QStringList TextEditorCommand(const QString& path);

} // namespace wexlo
