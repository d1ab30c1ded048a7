/*
 * Turns an alert's command field, together with the file name, alert text and matched line, into a
 * command. AlertCommandText builds a one-line text with the three values quoted.
 * AlertCommandArguments splits the field into words and appends the three values as separate
 * arguments. StartAlertCommand builds both, resolves the program and launches it detached.
 */
#include "tailwindow/AlertCommand.h"

#include "util/VantuProcess.h"
#include "util/VantuStrings.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace wexlo {

QString AlertCommandText(const QString& field, const QString& fileName, const QString& alertText,
                         const QString& line) {
    const QChar q(QLatin1Char('"'));
    return TrimCtl(field) + QLatin1Char(' ') + QuoteWith(fileName, q) + QLatin1Char(' ') +
           QuoteWith(alertText, q) + QLatin1Char(' ') + QuoteWith(line, q);
}

QStringList AlertCommandArguments(const QString& field, const QString& fileName,
                                  const QString& alertText, const QString& line) {
    QStringList words = SplitCommandLine(TrimCtl(field));
    // A field with no words left after TrimCtl gives no command at all, not a command with three
    // arguments only.
    if (words.isEmpty())
        return {};
    words << fileName << alertText << line;
    return words;
}

TAlertCommandResult StartAlertCommand(const QString& field, const QString& fileName,
                                      const QString& alertText, const QString& line) {
    TAlertCommandResult result;
    // The text is filled even when nothing starts, so the result always shows what would have run.
    result.CommandText = AlertCommandText(field, fileName, alertText, line);
    QStringList words = AlertCommandArguments(field, fileName, alertText, line);
    if (words.isEmpty())
        return result;
    const QString program = ResolveProgram(words.takeFirst());
    // A program that ResolveProgram cannot find leaves Started as the result's default.
    if (program.isEmpty())
        return result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(words);
    // The detached process gets the null device as standard input, so any read from it ends at
    // once.
    process.setStandardInputFile(QProcess::nullDevice());
    result.Started = process.startDetached();
    return result;
}

} // namespace wexlo
