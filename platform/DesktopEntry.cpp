/*
 * Builds a desktop entry's text from its parts, and writes, tests or removes the file. The Exec
 * line takes two layers of escaping, in order: DesktopExecArgument quotes each argument by the
 * Exec rules, then escapeValue applies the file's string escape to the whole line. So a\b becomes
 * "a\\b" and then "a\\\\b". Control characters are refused before either layer runs, since
 * escapeValue handles only the backslash.
 */
#include "platform/DesktopEntry.h"

#include "platform/SafeSave.h"

#include <QFile>
#include <QFileInfo>

namespace wexlo {

namespace {

bool needsNoQuoting(QChar c) {
    const char16_t u = c.unicode();
    // Only these characters leave an argument unquoted; any other, a blank or a non-ASCII letter
    // among them, puts the whole argument in quotes.
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'/' || u == u'.' || u == u'_' || u == u'-' || u == u'+' || u == u',' ||
           u == u':' || u == u'@' || u == u'=' || u == u'%';
}

bool holdsControl(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

// The string escape of a value: a backslash becomes "\\" (the only one a value without control
// characters needs).
QString escapeValue(const QString& value) {
    QString out = value;
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

} // namespace

QString DesktopExecArgument(const QString& argument) {
    // An empty argument is never plain, so it becomes "" and still counts as an argument.
    bool plain = !argument.isEmpty();
    for (QChar c : argument)
        plain = plain && needsNoQuoting(c);
    QString out;
    if (!plain)
        out += u'"';
    for (QChar c : argument) {
        // For example, 100% is not plain, so it comes out as "100%%": quoted and doubled.
        if (c == u'%') {
            out += QStringLiteral("%%");
            continue;
        }
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    if (!plain)
        out += u'"';
    return out;
}

std::optional<QByteArray> DesktopEntryText(const QString& name, const QString& program,
                                           const QStringList& arguments, const QString& workDir,
                                           const QString& icon, QString* error) {
    const auto fail = [error](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (name.isEmpty() || program.isEmpty())
        return fail(QStringLiteral("The entry needs a name and a program"));
    // Every text that goes into the file is tested, the arguments included.
    bool control =
        holdsControl(name) || holdsControl(program) || holdsControl(workDir) || holdsControl(icon);
    for (const QString& a : arguments)
        control = control || holdsControl(a);
    if (control)
        return fail(QStringLiteral("A desktop entry cannot hold a line break or a control "
                                   "character"));

    QString exec = DesktopExecArgument(program);
    for (const QString& a : arguments)
        exec += u' ' + DesktopExecArgument(a);
    exec += QStringLiteral(" %f");

    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n");
    text += QStringLiteral("Name=") + escapeValue(name) + u'\n';
    text += QStringLiteral("Exec=") + escapeValue(exec) + u'\n';
    if (!workDir.isEmpty())
        text += QStringLiteral("Path=") + escapeValue(workDir) + u'\n';
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=") + escapeValue(icon) + u'\n';
    text += QStringLiteral("Terminal=false\n"
                           "MimeType=text/plain;\n");
    return text.toUtf8();
}

bool WriteDesktopEntry(const QString& path, const QString& name, const QString& program,
                       const QStringList& arguments, const QString& workDir, const QString& icon,
                       QString* error) {
    const std::optional<QByteArray> text =
        DesktopEntryText(name, program, arguments, workDir, icon, error);
    // The text is built before the file is touched, so a refused entry leaves any old file alone.
    return text && writeFileAtomically(path, *text, error);
}

bool DesktopEntryExists(const QString& path) {
    const QFileInfo info(path);
    // A link counts unless it leads to a folder; a dangling link counts too, since it is neither
    // file nor folder.
    return !path.isEmpty() && (info.isFile() || (info.isSymLink() && !info.isDir()));
}

bool RemoveDesktopEntry(const QString& path) {
    const QFileInfo info(path);
    // Only a real folder is refused: a link to a folder is not one here.
    if (path.isEmpty() || (info.isDir() && !info.isSymLink()))
        return false;
    return QFile::remove(path);
}

} // namespace wexlo
