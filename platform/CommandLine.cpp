/*
 * Keeps the arguments in one function-local static list and rebuilds the command line from it with
 * quoting.
 */
#include "platform/CommandLine.h"

namespace wexlo {

namespace {

QStringList& StoredArguments() {
    static QStringList arguments;
    return arguments;
}

bool NeedsQuotes(const QString& item) {
    if (item.isEmpty())
        return true;
    // A tab, a line break or a double quote forces quotes as a blank does; any other character,
    // backslashes included, stays as it is.
    for (const QChar c : item) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'"')
            return true;
    }
    return false;
}

} // namespace

QString BuildCommandLine(const QStringList& items) {
    QString line;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            line += u' ';
        const QString& item = items.at(i);
        if (NeedsQuotes(item)) {
            QString inner = item;
            // Inner quotes are doubled: a"b becomes "a""b".
            inner.replace(u'"', QStringLiteral("\"\""));
            line += u'"' + inner + u'"';
        } else {
            line += item;
        }
    }
    return line;
}

void SetProcessArguments(const QStringList& arguments) {
    StoredArguments() = arguments;
}

QStringList ProcessArguments() {
    return StoredArguments();
}

QString ProcessCommandLine() {
    return BuildCommandLine(StoredArguments());
}

int ProcessArgumentCount() {
    const qsizetype n = StoredArguments().size();
    // The first item is the executable path, and an empty list gives 0 rather than -1.
    return n > 1 ? int(n - 1) : 0;
}

} // namespace wexlo
