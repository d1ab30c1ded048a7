// The e-mail alerts of a tail window: the pending mail body that text alerts fill, and the check
// at the end of every read pass that sends it when a mail is due and writes the state of the
// e-mail alerts into the alerts window's status label.
//
// Pending state: Empty -> (a text alert of a definition with e-mail alerts) -> Pending (body and
// count grow) -> (due, and the mail was sent) -> Empty with the send time kept. A failed send
// stays Pending and is tried again at the next check. Nothing is stored.
//
// Not thread-safe: the read passes that drive it never overlap.
#pragma once

#include "tailwindow/engine/MailSender.h"
#include "util/VantuTypes.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace wexlo {

// The e-mail settings of the definition in force.
struct TMailAlertSettings {
    bool AlertSendEMAIL = false;
    QString AlertEMAIL;          // recipient address text, one address or a list
    int AlertSendEMAILEvery = 0; // least seconds between two alert mails; 0 or less: none
};

// The SMTP account of the global parameters.
struct TSmtpAccount {
    QString SMTPServer;
    QString SMTPServerPort; // as text; converted by TextToInt, an empty text gives 0 (port 25)
    QString SMTPLogin;
    QString SMTPFrom;
    QString SMTPpassword;
    int32_t SMTPAuth = 1; // 2: no authentication, any other value: AUTH LOGIN
};

// One mail the check hands to the sender.
struct TOutgoingMail {
    QString Host;
    QString From;
    QString Recipients;
    QString Subject;
    QString Body;
    QString Username;
    QString Password;
    int AuthMode = 1;
    int Port = 0;
};

// Sends a mail; true when sent. On failure may put the reason in *Error (only the status text
// reaches the window; the reason is for the caller's tests and never holds the password).
using TMailSendFn = std::function<bool(const TOutgoingMail& Mail, QString* Error)>;

// Where the check shows its texts. From a worker thread the implementation hands each call to
// the UI thread as one blocking call.
class IMailAlertView {
public:
    virtual ~IMailAlertView() = default;
    // Before a mail goes out: the state pane takes StateText and the alerts window's label
    // LabelText; on the UI thread pending events are processed once afterwards, so both show
    // before the send blocks.
    virtual void ShowSending(const QString& StateText, const QString& LabelText) = 0;
    // The alerts window's label takes Text.
    virtual void SetMailStatus(const QString& Text) = 0;
};

class TMailAlert {
public:
    enum class EPending { Empty, Pending };
    // What the last check did.
    enum class ECheck { NotRun, Disabled, NothingPending, NotDue, Sent, SendFailed };

    static inline const QString SubjectPrefix = QStringLiteral("[WEXLO] ALERT - File:");
    static inline const QString FailureText =
        QStringLiteral("ENABLE TO SEND EMAIL. Check your SMTP settings !");

    // Sends through XSendTextMail with the default time-outs.
    TMailAlert();
    TMailAlert(const TMailAlert&) = delete;
    TMailAlert& operator=(const TMailAlert&) = delete;

    EPending Pending() const {
        return FAlarmEMailBody.isEmpty() ? EPending::Empty : EPending::Pending;
    }
    const QString& AlarmEMailBody() const { return FAlarmEMailBody; }
    int32_t nbpendingalert() const { return Fnbpendingalert; }
    TDateTime LastAlarmEmailDT() const { return FLastAlarmEmailDT; }
    ECheck LastCheck() const { return FLastCheck; }
    // The reason of the last failed send, for diagnosis; never holds the password.
    const QString& LastError() const { return FLastError; }

    // Appends the block of one text alert to the pending body (preceded by a line of 40 "-" when
    // the body already holds one) and counts it. When is the alert time, written as long date
    // and long time; Pattern is the alert pattern's text, Line the alerting line.
    void AddAlert(const QString& TailFName, TDateTime When, bool InvertAlert,
                  const QString& Pattern, const QString& Line);
    // Drops the pending body and its count (the followed file is missing, or a start).
    void DropPending();
    // Forgets when the last alert mail went out, so the next one is due at once (the followed
    // file went missing).
    void ForgetLastSent() { FLastAlarmEmailDT = 0; }

    // The end-of-pass check. Reads the clock for the due decision and again for the send time.
    // Returns the status text it gave the label (the label is only set when the text differs
    // from what this object last put there).
    QString CheckSendAlertEmail(const TMailAlertSettings& Settings, const TSmtpAccount& Account,
                                const QString& TailFName, IMailAlertView& View);

    // Replaces the sender (tests, or another transport); an empty function restores the default.
    void SetSender(TMailSendFn Send);
    // Time-outs and abort flag of the default sender.
    void SetSmtpOptions(const TSmtpOptions& Options) { FOptions = Options; }
    // Replaces the clock (tests); an empty function restores the local time now.
    void SetClock(std::function<TDateTime()> Clock);

    // Whole seconds between two date-times, truncated, counted on milliseconds so that a span
    // of exactly n seconds is n.
    static int64_t SecondsBetween(TDateTime A, TDateTime B);

private:
    QString FAlarmEMailBody;
    int32_t Fnbpendingalert = 0;
    TDateTime FLastAlarmEmailDT = 0;
    ECheck FLastCheck = ECheck::NotRun;
    QString FLastError;
    QString FLabelText;
    bool FLabelKnown = false;
    TSmtpOptions FOptions;
    TMailSendFn FSend;
    std::function<TDateTime()> FClock;
};

} // namespace wexlo
