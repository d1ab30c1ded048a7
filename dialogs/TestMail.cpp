/*
 * MakeTestMail builds the message. TTestMail owns a TMailSendWorker whose completion callback runs
 * Done. Send starts the worker and disables the dialog's inputs; Done enables them again, moves
 * focus to the test button and reports the outcome through the error and info boxes. Busy just
 * passes on the worker's state, which is what the dialog checks before closing.
 */
#include "dialogs/TestMail.h"

#include "tailwindow/MailSendWorker.h"

#include <QLabel>
#include <QWidget>

namespace wexlo {

TOutgoingMail MakeTestMail(const TSmtpAccount& Account, const QString& Recipients) {
    return MakeOutgoingMail(Account, Recipients, QStringLiteral("[WEXLO] Test mail"),
                            QStringLiteral("This is a test eMAIL.  server=") + Account.SMTPServer +
                                u':' + Account.SMTPServerPort + QStringLiteral(" - login=") +
                                Account.SMTPLogin);
}

TTestMail::TTestMail(QWidget* dialog, QLabel* progress, std::initializer_list<QWidget*> inputs,
                     QWidget* button, TMessageBox error, TMessageBox info)
    : dialog_(dialog), inputs_(inputs), button_(button), error_(std::move(error)),
      info_(std::move(info)),
      worker_(std::make_unique<TMailSendWorker>(
          [this](bool sent, const QString& failure) { Done(sent, failure); })) {
    // The progress label is captured as a pointer; the constructor's contract says it belongs to
    // the dialog and outlives this object.
    worker_->SetProgress([progress](const QString& text) { progress->setText(text); });
}

TTestMail::~TTestMail() = default;

bool TTestMail::Busy() const {
    return worker_->Busy();
}

void TTestMail::Send(const TSmtpAccount& Account, const QString& Recipients) {
    if (Busy())
        return;
    QString failure;
    // If the worker cannot start, the failure goes through Done at once with sent false, and the
    // inputs are never disabled.
    if (!worker_->Start(MakeTestMail(Account, Recipients), &failure)) {
        Done(false, failure);
        return;
    }
    SetInputEnabled(false);
}

void TTestMail::SetInputEnabled(bool enabled) {
    for (QWidget* input : inputs_)
        input->setEnabled(enabled);
}

void TTestMail::Done(bool sent, const QString& failure) {
    SetInputEnabled(true);
    button_->setFocus();
    // On failure the error box with the failure's text comes first, then the info box with "NOT
    // sent".
    if (!sent)
        error_(dialog_, XSendTextMailErrorText(failure));
    info_(dialog_, sent ? QStringLiteral("eMail was sent. Look for it !")
                        : QStringLiteral("eMail was NOT sent."));
}

} // namespace wexlo
