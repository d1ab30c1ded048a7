// The user command of the alerts window: one program started for every alert entry, with the
// followed file's name, the alert text and the alerting line appended as three arguments.
#pragma once

#include <QString>
#include <QStringList>

namespace wexlo {

// What an alert command start did, and the text that stands for the command in the alerts
// window.
struct TAlertCommandResult {
    // False when nothing was started (no field, unknown program, exec failure).
    bool Started = false;
    // The trimmed field, then the three values, each double-quoted with inner quotes doubled.
    QString CommandText;
};

// The command text that the alerts window shows for a command field and one alert.
QString AlertCommandText(const QString& field, const QString& fileName, const QString& alertText,
                         const QString& line);

// The program and arguments that the alert command starts: the field, trimmed of blanks and
// control characters, split by SplitCommandLine, then the three values as they are, each one
// argument of its own. Nothing in the three values can add, split or merge arguments, and no
// shell ever reads them. Empty when the trimmed field is empty.
QStringList AlertCommandArguments(const QString& field, const QString& fileName,
                                  const QString& alertText, const QString& line);

// Starts the alert command without waiting for it, standard input from /dev/null, no shell.
// The first argument is the program: a name holding "/" is taken against the current folder,
// any other name is searched in PATH. A field that is empty once trimmed starts nothing.
TAlertCommandResult StartAlertCommand(const QString& field, const QString& fileName,
                                      const QString& alertText, const QString& line);

} // namespace wexlo
