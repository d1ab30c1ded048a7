#include "dialogs/TestMail.h"

#include "engine/MailSender.h"

#include <QWidget>

namespace wexlo {

void SetTestMailInput(std::initializer_list<QWidget*> controls, bool enabled) {
    for (QWidget* control : controls)
        control->setEnabled(enabled);
}

void ReportTestMail(QWidget* parent, bool sent, const QString& failure, const TMessageBox& error,
                    const TMessageBox& info) {
    if (!sent)
        error(parent, XSendTextMailErrorText(failure));
    info(parent, sent ? QStringLiteral("eMail was sent. Look for it !")
                      : QStringLiteral("eMail was NOT sent."));
}

} // namespace wexlo
