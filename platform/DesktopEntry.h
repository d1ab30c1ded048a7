// The program's entry among the user's desktop applications: a desktop entry file that puts the
// program into the file manager's "Open With" list, so that a chosen file is handed to it as its
// argument.
//
// The file is written whole and atomically; it is removed by its exact path only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace wexlo {

// The program's icon in the desktop's icon theme, as the program installs it
// (share/icons/hicolor/scalable/apps/wexlo.svg).
inline const QString ProgramIconName = QStringLiteral("wexlo");

// One argument of an Exec line, quoted by the desktop-entry rules: an argument made only of
// characters that need no quoting stays as it is; any other is put in double quotes with '"',
// '`', '$' and '\' escaped by a backslash. A '%' is doubled, so it never reads as a field code.
// The result still needs the string escapes of the file (DesktopEntryText applies them).
QString DesktopExecArgument(const QString& argument);

// The text of the entry: a [Desktop Entry] group of type Application named name, whose Exec line
// starts program with arguments followed by the field code "%f" (the one chosen file), in the
// working folder workDir, shown with icon (a name in the icon theme or an absolute path; none
// when empty), for plain-text files, not in a terminal. Nothing, with the reason in *error, when
// a text holds a line break or another control character (a desktop entry cannot hold it), or
// when program or name is empty.
std::optional<QByteArray> DesktopEntryText(const QString& name, const QString& program,
                                           const QStringList& arguments, const QString& workDir,
                                           const QString& icon, QString* error = nullptr);

// Writes the entry text to path (its folder must exist), replacing any file there. False with
// the reason in *error when the text cannot be made or the file cannot be written (the old file
// is then left as it was).
bool WriteDesktopEntry(const QString& path, const QString& name, const QString& program,
                       const QStringList& arguments, const QString& workDir, const QString& icon,
                       QString* error = nullptr);

// True when something other than a folder exists at path (a link to a file counts).
bool DesktopEntryExists(const QString& path);

// Removes the file at exactly path (a link itself, not its target); a folder is never removed.
// False when nothing was removed.
bool RemoveDesktopEntry(const QString& path);

} // namespace wexlo
