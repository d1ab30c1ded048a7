/*
 * Runs the alerts window. AddAlerte builds one entry with AlertEntryText, stamped by the Clock,
 * and insertFirstLine puts it at the top of the memo, so the log reads newest first. When the
 * launch-command box is checked and its field is not blank, StartAlertCommand runs and its outcome
 * goes on top of that entry. AlertLines reads the memo back block by block. BringWindowToFront
 * restores, raises and activates any window, and asks for attention only when activation has not
 * happened after ActivationGraceMs.
 */
#include "tailwindow/fTailAlerts.h"

#include "tailwindow/AlertCommand.h"
#include "util/VantuDates.h"
#include "util/VantuStrings.h"

#include "ui_fTailAlerts.h"

#include <QApplication>
#include <QFont>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace wexlo {

TFormAlerts* FormAlerts = nullptr;

TFormAlerts::TFormAlerts()
    : QWidget(nullptr), Clock([] { return Now(); }), ui(std::make_unique<Ui::TFormAlerts>()) {
    ui->setupUi(this);
    // Each font gets a style hint, so when the named family is missing, the font matcher falls
    // back to a sans-serif face (fixed-pitch for the log).
    QFont formFont(QStringLiteral("MS Sans Serif"), 8);
    formFont.setStyleHint(QFont::SansSerif);
    setFont(formFont);
    QFont viewFont(QStringLiteral("Courier New"), 8);
    viewFont.setStyleHint(QFont::TypeWriter);
    ui->MemoAlert->setFont(viewFont);
    QFont labelFont(QStringLiteral("Tahoma"), 8);
    labelFont.setStyleHint(QFont::SansSerif);
    ui->LabelAlert->setFont(labelFont);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui->RzBitBtn1, &QPushButton::clicked, this, [this] { RzBitBtn1Click(); });
}

TFormAlerts::~TFormAlerts() {
    // The global is cleared only while it still points at this window, so destroying another
    // instance leaves a live pointer alone.
    if (FormAlerts == this)
        FormAlerts = nullptr;
}

QString TFormAlerts::AlertEntryText(const QString& TimeText, bool InvertAlert, const QString& Text,
                                    const QString& Line, const QString& Name) {
    // Example: TimeText "10:00", Text "ERR", Line "x ERR", Name "a.log", not inverted gives "10:00
    // - Alert text=[ERR], line=[x ERR], file=[a.log]". With Text and Line both empty it gives
    // "10:00 - File has changed, file=[a.log]".
    if (!Text.isEmpty() || !Line.isEmpty())
        return TimeText + QStringLiteral(" - ") +
               (InvertAlert ? QStringLiteral("Invert ") : QString()) +
               QStringLiteral("Alert text=[") + Text + QStringLiteral("], line=[") + Line +
               QStringLiteral("], file=[") + Name + QStringLiteral("]");
    return TimeText + QStringLiteral(" - File has changed, file=[") + Name + QStringLiteral("]");
}

void TFormAlerts::insertFirstLine(const QString& line) {
    QPlainTextEdit* memo = ui->MemoAlert;
    // On an empty document, inserting "line\n" would leave a trailing empty block, which
    // AlertLines would return as an extra empty line; setPlainText avoids it.
    if (memo->document()->isEmpty()) {
        memo->setPlainText(line);
        return;
    }
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::Start);
    // The newline splits the old first block, so the new text becomes its own block above the
    // previous newest entry.
    cursor.insertText(line + QLatin1Char('\n'));
}

void TFormAlerts::AddAlerte(bool _InvertAlert, const QString& _text, const QString& _line,
                            const QString& _name) {
    const QString timeText = FormatDateTime(QStringLiteral("tt"), Clock());
    insertFirstLine(AlertEntryText(timeText, _InvertAlert, _text, _line, _name));

    // A field of blanks and control characters only would leave the file name as the program.
    const QString field = ui->Edit_AlarmLaunchPrg->text();
    if (!ui->CheckBox_Alarm_LaunchCmd->isChecked() || TrimCtl(field).isEmpty())
        return;
    // Each insertFirstLine goes on top, so the SUCCESS or FAILED line lands directly above the
    // entry it belongs to.
    const TAlertCommandResult result = StartAlertCommand(field, _name, _text, _line);
    if (result.Started)
        insertFirstLine(QStringLiteral("     > SUCCESS [") + result.CommandText +
                        QStringLiteral("]"));
    else
        insertFirstLine(QStringLiteral("     > FAILED  [") + result.CommandText +
                        QStringLiteral("], ExitCode=0"));
}

void TFormAlerts::BitBtn1Click() {
    hide();
}

void TFormAlerts::RzBitBtn1Click() {
    ui->MemoAlert->clear();
}

QStringList TFormAlerts::AlertLines() const {
    const QTextDocument* doc = ui->MemoAlert->document();
    // An empty document still has one empty block, so without this early return a cleared log
    // would read as one empty line.
    if (doc->isEmpty())
        return {};
    QStringList lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void BringWindowToFront(QWidget* Window, TAttentionRequest Attention) {
    if (!Window)
        return;
    // With no Attention given, QApplication::alert is called with a zero duration, which Qt keeps
    // showing until the window becomes active.
    if (!Attention)
        Attention = [](QWidget* w) { QApplication::alert(w, 0); };
    // Only the minimized bit is cleared, so a window minimized from maximized comes back
    // maximized.
    if (Window->isMinimized())
        Window->setWindowState(Window->windowState() & ~Qt::WindowMinimized);
    Window->show();
    Window->raise();
    Window->activateWindow();
    if (Window->isActiveWindow())
        return;
    // Activation may be refused or granted late, so the check is deferred. Using Window as the
    // timer context drops the call if the window is destroyed. A window that is by then hidden or
    // active gets no alert.
    QTimer::singleShot(ActivationGraceMs, Window,
                       [w = QPointer<QWidget>(Window), Attention = std::move(Attention)] {
                           if (w && w->isVisible() && !w->isActiveWindow())
                               Attention(w);
                       });
}

} // namespace wexlo
