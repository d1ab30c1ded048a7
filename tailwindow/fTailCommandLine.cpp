// The two passes over the command line: the early one (ini files, debug mode) before anything
// is loaded, the second one (what to follow and how) once the window is set up.
#include "tailwindow/fTail.h"

#include "platform/CommandLine.h"
#include "settings/uParam.h"
#include "ui_fTail.h"

#include <QLineEdit>

namespace wexlo {

namespace {

// A text of at least two characters loses a leading double quote, then a trailing one.
QString cleanArgument(QString text) {
    if (text.size() >= 2) {
        if (text.startsWith(QLatin1Char('"')))
            text.remove(0, 1);
        if (text.endsWith(QLatin1Char('"')))
            text.chop(1);
    }
    return text;
}

bool startsLower(const QString& argument, QLatin1StringView prefix) {
    return argument.left(prefix.size()).toLower() == prefix;
}

bool isIniSwitch(const QString& argument) {
    return startsLower(argument, QLatin1StringView("/ini="));
}

bool isColorIniSwitch(const QString& argument) {
    return startsLower(argument, QLatin1StringView("/ccini=")) ||
           startsLower(argument, QLatin1StringView("/inicc="));
}

// The arguments after the program's own name.
QStringList userArguments() {
    QStringList arguments = ProcessArguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

} // namespace

void TFormTail::ReadEarlyParams(QString& cmdLine) {
    cmdLine = ProcessCommandLine();
    for (const QString& argument : userArguments()) {
        if (isIniSwitch(argument)) {
            IniFileOverride = cleanArgument(argument.mid(5));
            continue;
        }
        if (isColorIniSwitch(argument)) {
            ColorCodingIniOverride = cleanArgument(argument.mid(7));
            continue;
        }
        if (argument.toLower() == QLatin1StringView("/debug"))
            DebugMode = true;
    }
    DebugTrace(QStringLiteral("Wexlo is started in DEBUG"));
}

void TFormTail::ReadCommandLine(QString& cmdLine) {
    cmdLine = ProcessCommandLine();
    bool startRequested = false;
    bool fileNameTaken = false;
    for (const QString& argument : userArguments()) {
        if (isIniSwitch(argument) || isColorIniSwitch(argument))
            continue;
        const QString lower = argument.toLower();
        if (lower == QLatin1StringView("/start")) {
            startRequested = true;
        } else if (lower == QLatin1StringView("/minimized")) {
            mustminimize = true;
        } else if (lower == QLatin1StringView("/recycle")) {
            mustrecycle = true;
        } else if (lower == QLatin1StringView("/finv")) {
            InvertFilter = true;
        } else if (lower == QLatin1StringView("/ontop")) {
            ui->CheckBox_Top->setChecked(true);
        } else if (startsLower(argument, QLatin1StringView("/f="))) {
            // In place of the selection, at the caret: two "/f=" give both texts in order.
            ui->RzComboBoxFilter->lineEdit()->insert(cleanArgument(argument.mid(3)));
            ui->CheckBoxFilter->setChecked(true);
        } else if (startsLower(argument, QLatin1StringView("/a="))) {
            ui->RzComboBoxAlarm->lineEdit()->insert(cleanArgument(argument.mid(3)));
            ui->CheckBoxAlert->setChecked(true);
        } else if (lower != QLatin1StringView("/debug") && argument != QLatin1StringView("#") &&
                   !fileNameTaken) {
            ui->EditComboBox->setText(cleanArgument(argument));
            fileNameTaken = true;
        }
    }
    if (startRequested)
        SetTailStatus(tsStart);
}

} // namespace wexlo
