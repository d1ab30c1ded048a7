// The test mail of the configuration panel and of the file manager: one mail that tells the user
// whether the SMTP account works, sent while its dialog waits.
#pragma once

#include "engine/MailSender.h"
#include "settings/uParamSmtp.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QLabel;
class QWidget;

namespace wexlo {

class TMailSendWorker;

// A message box the dialogs show: parent, text.
using TMessageBox = std::function<void(QWidget* parent, const QString& text)>;

// The test mail of Account to Recipients: subject "[WEXLO] Test mail", body "This is a test
// eMAIL.  server=" + server + ":" + port text + " - login=" + login. The password goes to the
// server only, never into the body.
TOutgoingMail MakeTestMail(const TSmtpAccount& Account, const QString& Recipients);

// Sends a dialog's test mail on a thread of its own. While it is on its way the dialog's inputs
// take no input (they still paint) and the progress label shows the sender's progress texts;
// then the inputs are given back, the focus goes to the test button, and the user is told how
// it went: a failure's text through error first, then through info whether the mail was sent.
class TTestMail {
public:
    // Every widget belongs to dialog and outlives this object.
    TTestMail(QWidget* dialog, QLabel* progress, std::initializer_list<QWidget*> inputs,
              QWidget* button, TMessageBox error, TMessageBox info);
    // Abandons a mail on its way (its outcome is not shown).
    ~TTestMail();
    TTestMail(const TTestMail&) = delete;
    TTestMail& operator=(const TTestMail&) = delete;

    // A test mail is on its way.
    bool Busy() const;
    // Sends the test mail of Account to Recipients; nothing while one is on its way.
    void Send(const TSmtpAccount& Account, const QString& Recipients);

private:
    void SetInputEnabled(bool enabled);
    void Done(bool sent, const QString& failure);

    QWidget* dialog_;
    std::vector<QWidget*> inputs_;
    QWidget* button_;
    TMessageBox error_;
    TMessageBox info_;
    std::unique_ptr<TMailSendWorker> worker_;
};

} // namespace wexlo
