/*
 * Implements the e-mail side of a tail window's alerts. AddAlert appends one text block per alert
 * to the pending body and counts it. CheckSendAlertEmail then chooses one outcome: disabled,
 * nothing pending, due (send), or not yet due. It sends through the replaceable FSend and reads
 * time from the replaceable FClock. The status text goes to the view only when it differs from the
 * text last put there.
 */
#include "tailwindow/engine/MailAlert.h"

#include "util/VantuDates.h"
#include "util/VantuStrings.h"

#include <cmath>
#include <cstdlib>

namespace wexlo {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

int64_t toMilliseconds(TDateTime dt) {
    // TDateTime counts days, so it is rounded to whole milliseconds first. A 10 s span stored as
    // 10/86400 days then gives 10000 ms rather than 9999.999.
    return std::llround(dt * 86400000.0);
}

} // namespace

TMailAlert::TMailAlert() {
    SetSender({});
    SetClock({});
}

void TMailAlert::SetSender(TMailSendFn Send) {
    if (Send) {
        FSend = std::move(Send);
        return;
    }
    // The default sender captures this and reads FOptions at send time, so SetSmtpOptions works
    // after construction; the deleted copy keeps the capture valid.
    FSend = [this](const TOutgoingMail& m, QString* error) {
        return XSendTextMail({}, m.Host, m.From, m.Recipients, m.Subject, m.Body, m.Username,
                             m.Password, m.AuthMode, m.Port, error, FOptions);
    };
}

void TMailAlert::SetClock(std::function<TDateTime()> Clock) {
    FClock = Clock ? std::move(Clock) : std::function<TDateTime()>(&Now);
}

int64_t TMailAlert::SecondsBetween(TDateTime A, TDateTime B) {
    // The order of A and B does not matter. A span of 90.5 s gives 90500 ms, and 90500 / 1000 is
    // 90.
    return std::llabs(toMilliseconds(A) - toMilliseconds(B)) / 1000;
}

void TMailAlert::AddAlert(const QString& TailFName, TDateTime When, bool InvertAlert,
                          const QString& Pattern, const QString& Line) {
    QString block;
    if (!FAlarmEMailBody.isEmpty())
        block += QString(40, u'-') + kCrLf;
    block += QStringLiteral("FILE=[") + TailFName + u']' + kCrLf;
    block +=
        QStringLiteral("TIME=[") + FormatDateTime(QStringLiteral("dddddd tt"), When) + u']' + kCrLf;
    // INVERT has no line end, so it prefixes the TEXT line.
    if (InvertAlert)
        block += QStringLiteral("INVERT");
    block += QStringLiteral("TEXT=[") + Pattern + u']' + kCrLf;
    block += QStringLiteral("LINE=[") + Line + u']' + kCrLf;
    FAlarmEMailBody += block;
    ++Fnbpendingalert;
}

void TMailAlert::DropPending() {
    FAlarmEMailBody.clear();
    Fnbpendingalert = 0;
}

QString TMailAlert::CheckSendAlertEmail(const TMailAlertSettings& Settings,
                                        const TSmtpAccount& Account, const QString& TailFName,
                                        IMailAlertView& View) {
    const QString& to = Settings.AlertEMAIL;
    QString s;
    if (!Settings.AlertSendEMAIL) {
        FLastCheck = ECheck::Disabled;
        s = QStringLiteral("Mail alerts are disabled");
    } else if (Pending() == EPending::Empty) {
        FLastCheck = ECheck::NothingPending;
        s = QStringLiteral("No pending mail alert to ") + to;
    } else if (FLastAlarmEmailDT == 0 ||
               SecondsBetween(FLastAlarmEmailDT, FClock()) > Settings.AlertSendEMAILEvery) {
        const QString sending = QStringLiteral("Sending mail alert to ") + to;
        View.ShowSending(QStringLiteral("Sending mail"), sending);
        // The label is recorded as "Sending…", so the final status always differs and is written.
        FLabelText = sending;
        FLabelKnown = true;

        TOutgoingMail mail;
        mail.Host = Account.SMTPServer;
        mail.From = Account.SMTPFrom;
        mail.Recipients = to;
        mail.Subject = SubjectPrefix + TailFName;
        mail.Body = FAlarmEMailBody;
        mail.Username = Account.SMTPLogin;
        mail.Password = Account.SMTPpassword;
        mail.AuthMode = Account.SMTPAuth;
        mail.Port = TextToInt(Account.SMTPServerPort);
        FLastError.clear();
        if (FSend(mail, &FLastError)) {
            FLastCheck = ECheck::Sent;
            // The clock is read again after the send, which may block for a while.
            FLastAlarmEmailDT = FClock();
            DropPending();
            s = QStringLiteral("Mail alert was sent to ") + to + QStringLiteral(" at ") +
                TimeToHMS(FLastAlarmEmailDT);
        } else {
            FLastCheck = ECheck::SendFailed;
            s = FailureText;
        }
    } else {
        FLastCheck = ECheck::NotDue;
        s = QStringLiteral("! ") +
            CountWithNoun(Fnbpendingalert, QStringLiteral(" pending alert")) +
            QStringLiteral(" to ") + to;
        if (FLastAlarmEmailDT != 0)
            s += QStringLiteral(". Last mail sent at ") + TimeToHMS(FLastAlarmEmailDT);
    }
    if (Settings.AlertSendEMAILEvery > 0)
        s += QStringLiteral(" (max every=") + QString::number(Settings.AlertSendEMAILEvery) +
             QStringLiteral("s)");
    // This skips view calls that would repeat the label, and each such call can be a blocking
    // cross-thread call.
    if (!FLabelKnown || FLabelText != s) {
        View.SetMailStatus(s);
        FLabelText = s;
        FLabelKnown = true;
    }
    return s;
}

} // namespace wexlo
