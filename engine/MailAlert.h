// The e-mail alerts of a tail window: the pending mail body that text alerts fill, and the check
// at the end of every read pass that sends it when a mail is due and writes the state of the
// e-mail alerts into the alerts window's status label.
//
// States of the pending mail (nothing of it is stored):
//   Empty   --a text alert of a definition with e-mail alerts-->  Pending (body and count grow)
//   Pending --a check finds a mail due-->                         Sending (the body as it is then
//                                                                 is the mail; later alerts
//                                                                 still append and count)
//   Sending --sent-->    the blocks that went out are removed: Empty, or Pending with the later
//                        ones; the send time is kept
//   Sending --failed-->  Pending with every block; tried again at the next check that finds a
//                        mail due (a cancelled send is a failed one)
// A check while Sending starts nothing and leaves the label alone. Dropping the pending mail
// while Sending drops every block, also those of the mail on its way.
//
// One thread only (the window's UI thread) calls every function of an object. A sender set by
// SetAsyncSender runs the send elsewhere; its end comes back through SendFinished on that same
// thread.
#pragma once

#include "engine/MailSender.h"
#include "settings/uParamSmtp.h"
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

// Sends a mail; true when sent. On failure may put the reason in *Error (only the status text
// reaches the window; the reason is for the caller's tests and never holds the password).
using TMailSendFn = std::function<bool(const TOutgoingMail& Mail, QString* Error)>;

// Begins sending a mail and returns at once: true when the send is under way, and its end is
// then handed to SendFinished; false when it could not begin, with the reason in *Error.
using TMailStartFn = std::function<bool(const TOutgoingMail& Mail, QString* Error)>;

// Where the check shows its texts.
class IMailAlertView {
public:
    virtual ~IMailAlertView() = default;
    // Before a mail goes out: the state pane takes StateText and the alerts window's label
    // LabelText.
    virtual void ShowSending(const QString& StateText, const QString& LabelText) = 0;
    // The alerts window's label takes Text.
    virtual void SetMailStatus(const QString& Text) = 0;
};

class TMailAlert {
public:
    enum class EPending { Empty, Pending };
    // What the last check did, or how the send it began ended.
    enum class ECheck { NotRun, Disabled, NothingPending, NotDue, Sending, Sent, SendFailed };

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
    // A send is under way.
    bool Sending() const { return FSending; }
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
    // Drops the pending body and its count (the followed file is missing, or a start), also
    // the blocks of a mail on its way: when that send ends, nothing of the body is removed.
    void DropPending();
    // Forgets when the last alert mail went out, so the next one is due at once (the followed
    // file went missing).
    void ForgetLastSent() { FLastAlarmEmailDT = 0; }

    // The end-of-pass check. Reads the clock for the due decision and, with a sender that
    // blocks, again for the send time. Returns the status text (the label is only set when the
    // text differs from what this object last put there). With a sender set by SetAsyncSender
    // a mail due begins its send and the text is the sending one; the outcome comes later.
    // While a send is under way the check starts nothing and returns the label's text.
    QString CheckSendAlertEmail(const TMailAlertSettings& Settings, const TSmtpAccount& Account,
                                const QString& TailFName, IMailAlertView& View);

    // The end of the send the last check began: Sent, or not with the reason in Error. Applies
    // the outcome (see the states above), sets the label when its text differs and returns the
    // status text; recipients and interval are those of the check that began the send. Does
    // nothing and returns an empty text when no send is under way.
    QString SendFinished(bool Sent, const QString& Error, IMailAlertView& View);

    // Replaces the sender with one that blocks until the mail is sent or has failed (tests, or
    // another transport); an empty function restores the default.
    void SetSender(TMailSendFn Send);
    // Replaces the sender with one that begins the send and returns; an empty function
    // restores the default blocking sender.
    void SetAsyncSender(TMailStartFn Start);
    // Time-outs and abort flag of the default sender.
    void SetSmtpOptions(const TSmtpOptions& Options) { FOptions = Options; }
    // Replaces the clock (tests); an empty function restores the local time now.
    void SetClock(std::function<TDateTime()> Clock);

    // Whole seconds between two date-times, truncated, counted on milliseconds so that a span
    // of exactly n seconds is n.
    static int64_t SecondsBetween(TDateTime A, TDateTime B);

private:
    // Gives the label Text when it differs from what this object last put there.
    void SetLabel(const QString& Text, IMailAlertView& View);

    QString FAlarmEMailBody;
    int32_t Fnbpendingalert = 0;
    TDateTime FLastAlarmEmailDT = 0;
    ECheck FLastCheck = ECheck::NotRun;
    QString FLastError;
    QString FLabelText;
    bool FLabelKnown = false;
    // The send under way: how much of the body and how many alerts its mail holds, and the
    // recipients and interval of the check that began it.
    bool FSending = false;
    qsizetype FSendingLength = 0;
    int32_t FSendingCount = 0;
    QString FSendingTo;
    int FSendingEvery = 0;
    TSmtpOptions FOptions;
    TMailSendFn FSend;
    TMailStartFn FStart;
    std::function<TDateTime()> FClock;
};

} // namespace wexlo
