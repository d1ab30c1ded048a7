/*
 * Turns selected text and user command fields into argument lists or targets, and carries out the
 * Clear and start-program operations on the followed file. Each selection helper trims with
 * TrimCtl, checks the result, and returns an empty value to refuse. FormatUserCommand runs one
 * small printf-like formatter, formatPart, over the whole command to get the menu text, then over
 * each SplitCommandLine word to get the arguments. StartProgram resolves the first entry with
 * ResolveProgram and starts it detached. The only shared state is the constant name ":STDIN",
 * which both file operations refuse.
 */
#include "tailwindow/FileCommands.h"

#include "platform/FileDescriptor.h"
#include "util/VantuDates.h"
#include "util/VantuProcess.h"
#include "util/VantuStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace wexlo {

namespace {

bool isHostChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'-' || u == u'.' || u == u':';
}

const QString kStdinFile = QStringLiteral(":STDIN");

// One conversion of a format text: "%" [index ":"] ["-"] [width] ["." precision] type.
struct Conversion {
    int index = -1;
    bool left = false;
    int width = -1;
    int precision = -1;
    QChar type;
};

// Reads a run of digits at pos; -1 when there is none.
int readNumber(const QString& text, qsizetype& pos) {
    int value = -1;
    // Only ASCII digits are taken, because isDigit also accepts other Unicode digits, and for
    // those unicode() minus '0' gives no digit value.
    while (pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128) {
        value = (value < 0 ? 0 : value) * 10 + (text[pos].unicode() - u'0');
        // Returns -2 instead of overflowing int. For example, "1000001" gives -2 at its seventh
        // digit, and callers then reject the whole conversion.
        if (value > 1'000'000)
            return -2;
        ++pos;
    }
    return value;
}

// Parses the conversion after the "%" at pos; false when it is not one the formatting knows.
bool readConversion(const QString& text, qsizetype& pos, Conversion& conv) {
    qsizetype at = pos;
    int number = readNumber(text, at);
    if (number == -2)
        return false;
    // A leading number counts as an index only when ':' follows it. In "%0:-20s" the 0 is the
    // index, the '-' sets left alignment and 20 is the width. In "%20s" the 20 is already the
    // width, so the '-' check below is skipped.
    if (number >= 0 && at < text.size() && text[at] == u':') {
        conv.index = number;
        ++at;
        number = -1;
    }
    if (number < 0) {
        if (at < text.size() && text[at] == u'-') {
            conv.left = true;
            ++at;
        }
        if (at < text.size() && text[at] == u'*')
            return false; // a width taken from the arguments: there is only one text
        number = readNumber(text, at);
        if (number == -2)
            return false;
    }
    conv.width = number;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        if (at < text.size() && text[at] == u'*')
            return false;
        // "%.s" reads no digits and gives precision 0, which truncates the file name to nothing.
        conv.precision = std::max(0, readNumber(text, at));
    }
    if (at >= text.size())
        return false;
    // The type is lowered, so "%S" acts as "%s".
    conv.type = text[at].toLower();
    pos = at + 1;
    return true;
}

// Formats one argument the way the formatting does with fileName as its one text; false (and
// *error) for anything else.
bool formatPart(const QString& part, const QString& fileName, int& nextArgument, QString& out,
                const QString& command, QString* error) {
    const auto fail = [&] {
        if (error)
            *error = QStringLiteral("Format '") + command +
                     QStringLiteral("' invalid or incompatible with argument");
        return false;
    };
    out.clear();
    for (qsizetype pos = 0; pos < part.size();) {
        const QChar c = part[pos++];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (pos < part.size() && part[pos] == u'%') {
            out += u'%';
            ++pos;
            continue;
        }
        Conversion conv;
        if (!readConversion(part, pos, conv))
            return fail();
        // Without an index, the next argument is used. After one "%s" the counter is 1, so a
        // second plain "%s" fails because only argument 0 exists. "%0:s" can be repeated.
        const int argument = conv.index >= 0 ? conv.index : nextArgument;
        if (conv.type != u's' || argument != 0)
            return fail();
        nextArgument = argument + 1;
        QString value = fileName;
        // "%.3s" with "abcdef" gives "abc". A width below the name's length pads nothing and cuts
        // nothing, so "%2s" with "abc" stays "abc".
        if (conv.precision >= 0 && value.size() > conv.precision)
            value.truncate(conv.precision);
        // Padding is done with spaces, on the left unless '-' was given: "%6s" with "ab" gives "
        // ab".
        if (conv.width > value.size())
            value = conv.left ? value.leftJustified(conv.width) : value.rightJustified(conv.width);
        out += value;
    }
    return true;
}

} // namespace

bool IsHostText(const QString& host) {
    if (host.isEmpty() || host.front() == u'-')
        return false;
    for (QChar c : host) {
        if (!isHostChar(c))
            return false;
    }
    return true;
}

QStringList HostToolCommand(THostTool tool, const QString& selection) {
    const QString host = TrimCtl(selection);
    if (!IsHostText(host))
        return {};
    const QStringList terminal{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")};
    if (tool == THostTool::Ping)
        return terminal + QStringList{QStringLiteral("ping"), host};
    // The "sh" after the script fills $0, which puts the host in $1.
    return terminal + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("traceroute -- \"$1\"; exec \"${SHELL:-sh}\""),
                                  QStringLiteral("sh"), host};
}

QString OpenUrlTarget(const QString& selection) {
    QString text = TrimCtl(selection);
    if (text.isEmpty())
        return {};
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0)
        return QStringLiteral("http://") + text;
    const QString scheme = text.left(schemeEnd).toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return {};
    return text;
}

QString MailToTarget(const QString& selection) {
    QString address = TrimCtl(selection);
    const qsizetype fields = address.indexOf(u'?');
    // This trims again, so blanks just before the '?' go too: "a@b ?attach=x" gives "mailto:a@b".
    if (fields >= 0)
        address = TrimCtl(address.left(fields));
    if (address.isEmpty())
        return {};
    return QStringLiteral("mailto:") + address;
}

QString FolderPartOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/var/log/x" gives "/var/log/", and "x" gives an empty text.
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString SelectedPathTarget(const QString& name, const QString& followedFile) {
    const QString trimmed = TrimCtl(name);
    if (trimmed.isEmpty())
        return {};
    QString path = trimmed;
    if (!QDir::isAbsolutePath(trimmed)) {
        const QFileInfo followed(followedFile);
        if (followedFile.isEmpty() || !followed.exists())
            return {};
        // A relative name is joined to the absolute folder of the followed file, and only the
        // joined path is tested for existence.
        path = followed.absolutePath() + u'/' + trimmed;
    }
    return QFileInfo::exists(path) ? path : QString();
}

std::optional<TUserCommand> FormatUserCommand(const QString& command, const QString& fileName,
                                              QString* error) {
    TUserCommand result;
    int nextArgument = 0;
    // The text the menu shows is formatted as a whole; the arguments one by one, so that the
    // file name never leaves the argument it stands in.
    if (!formatPart(command, fileName, nextArgument, result.Text, command, error))
        return std::nullopt;
    // The counter is reset once, not for each word. It therefore runs across the words just as it
    // ran across the whole text, so both passes accept and refuse the same commands.
    nextArgument = 0;
    for (const QString& word : SplitCommandLine(TrimCtl(command))) {
        QString formatted;
        if (!formatPart(word, fileName, nextArgument, formatted, command, error))
            return std::nullopt;
        result.Arguments << formatted;
    }
    return result;
}

QString PrintHeaderLine(const QString& fileName, TDateTime at, bool selectionOffered) {
    return QStringLiteral("WEXLO printout (filename=") + fileName + QStringLiteral(", date=") +
           FormatDateTime(QStringLiteral("dddddd tt"), at) + QStringLiteral(", selection=") +
           (selectionOffered ? QStringLiteral("Oui") : QStringLiteral("Non")) + u')';
}

bool TruncateFollowedFile(const QString& path) {
    if (path.isEmpty() || path == kStdinFile)
        return false;
    // Whatever openRegularFile refuses (see its ok()) makes the result false before anything is
    // truncated.
    OpenedFile file = openRegularFile(QFile::encodeName(path), O_WRONLY);
    if (!file.ok())
        return false;
    int rc;
    // An interrupted ftruncate is retried until it either succeeds or fails with another error.
    do {
        rc = ::ftruncate(file.fd.get(), 0);
    } while (rc != 0 && errno == EINTR);
    // A failing close also reports failure, even when the truncation itself succeeded.
    return rc == 0 && file.fd.close();
}

bool DeleteFollowedFile(const QString& path) {
    if (path.isEmpty() || path == kStdinFile)
        return false;
    // unlink removes a symbolic link itself, not its target, and fails on a folder.
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool StartProgram(const QStringList& command) {
    if (command.isEmpty())
        return false;
    const QString program = ResolveProgram(command.front());
    // When the program cannot be resolved, no process is created and the result is false.
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(command.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    // Returns whether the process started. It is never waited for.
    return process.startDetached();
}

QStringList TextEditorCommand(const QString& path) {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList command = SplitCommandLine(TrimCtl(env.value(QStringLiteral("VISUAL"))));
    if (command.isEmpty()) {
        command = SplitCommandLine(TrimCtl(env.value(QStringLiteral("EDITOR"))));
        // $VISUAL is started as it stands, while $EDITOR is wrapped in a terminal. For example,
        // EDITOR="vi -n" gives x-terminal-emulator -e vi -n path.
        if (!command.isEmpty())
            command =
                QStringList{QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")} + command;
    }
    if (command.isEmpty())
        command = QStringList{QStringLiteral("xdg-open")};
    command << path;
    return command;
}

} // namespace wexlo
