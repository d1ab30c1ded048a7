/*
 * Collects one text block per alert into a pending mail body, decides at each check whether a mail
 * is due, and sends it through a blocking or a starting sender. Before the send it notes how much
 * of the body and how many alerts the mail holds, so that SendFinished can remove just those
 * blocks on success and keep any added meanwhile. DropPending zeroes that note, so a send ending
 * later removes nothing. The status label is only written when its text changes.
 */
#include "engine/MailAlert.h"

#include "util/VantuDates.h"
#include "util/VantuStrings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wexlo {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The line between two blocks of the body.
QString separatorLine() {
    // SendFinished strips this same text from the front of the remaining body, so both uses change
    // together.
    return QString(40, u'-') + kCrLf;
}

int64_t toMilliseconds(TDateTime dt) {
    // A TDateTime counts days: 0.5 is 43,200,000 ms, rounded so that float error cannot shave a
    // millisecond.
    return std::llround(dt * 86400000.0);
}

} // namespace

TMailAlert::TMailAlert() {
    SetSender({});
    SetClock({});
}

void TMailAlert::SetSender(TMailSendFn Send) {
    // Setting a blocking sender always drops any starting sender, since FStart takes precedence in
    // the check.
    FStart = nullptr;
    if (Send) {
        FSend = std::move(Send);
        return;
    }
    // FOptions is read when the mail is sent, so SetSmtpOptions takes effect for later sends.
    FSend = [this](const TOutgoingMail& m, QString* error) {
        return XSendTextMail({}, m, error, FOptions);
    };
}

void TMailAlert::SetAsyncSender(TMailStartFn Start) {
    // An empty Start restores the default blocking sender and clears FStart.
    if (!Start) {
        SetSender({});
        return;
    }
    FStart = std::move(Start);
}

void TMailAlert::SetClock(std::function<TDateTime()> Clock) {
    FClock = Clock ? std::move(Clock) : std::function<TDateTime()>(&Now);
}

int64_t TMailAlert::SecondsBetween(TDateTime A, TDateTime B) {
    // Both sides are rounded to milliseconds first, then truncated: 2,999 ms apart gives 2.
    return std::llabs(toMilliseconds(A) - toMilliseconds(B)) / 1000;
}

void TMailAlert::AddAlert(const QString& TailFName, TDateTime When, bool InvertAlert,
                          const QString& Pattern, const QString& Line) {
    QString block;
    // The separator only goes between blocks, never before the first.
    if (!FAlarmEMailBody.isEmpty())
        block += separatorLine();
    block += QStringLiteral("FILE=[") + TailFName + u']' + kCrLf;
    block +=
        QStringLiteral("TIME=[") + FormatDateTime(QStringLiteral("dddddd tt"), When) + u']' + kCrLf;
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
    // With the length and count at zero, a send still under way removes nothing from the body when
    // it ends.
    FSendingLength = 0;
    FSendingCount = 0;
}

namespace {

QString everySuffix(int every) {
    // A zero or negative interval means no limit and shows no suffix.
    if (every <= 0)
        return QString();
    return QStringLiteral(" (max every=") + QString::number(every) + QStringLiteral("s)");
}

} // namespace

QString TMailAlert::CheckSendAlertEmail(const TMailAlertSettings& Settings,
                                        const TSmtpAccount& Account, const QString& TailFName,
                                        IMailAlertView& View) {
    // FSending stays true until SendFinished, so a check while sending starts nothing and leaves
    // the label alone.
    if (FSending) {
        FLastCheck = ECheck::Sending;
        return FLabelText;
    }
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
        // ShowSending has already put this text on the label, so it is recorded without
        // SetMailStatus.
        FLabelText = sending;
        FLabelKnown = true;

        const TOutgoingMail mail =
            MakeOutgoingMail(Account, to, SubjectPrefix + TailFName, FAlarmEMailBody);
        FSending = true;
        // The body's length and count are kept now, because later alerts may append to the body
        // before the send ends.
        FSendingLength = FAlarmEMailBody.size();
        FSendingCount = Fnbpendingalert;
        FSendingTo = to;
        FSendingEvery = Settings.AlertSendEMAILEvery;
        FLastCheck = ECheck::Sending;
        FLastError.clear();
        QString error;
        if (FStart) {
            if (FStart(mail, &error))
                return sending;
            // FSending is already set, so a send that could not begin ends as a failed one through
            // SendFinished.
            return SendFinished(false, error, View);
        }
        const bool sent = FSend(mail, &error);
        return SendFinished(sent, error, View);
    } else {
        FLastCheck = ECheck::NotDue;
        s = QStringLiteral("! ") +
            CountWithNoun(Fnbpendingalert, QStringLiteral(" pending alert")) +
            QStringLiteral(" to ") + to;
        if (FLastAlarmEmailDT != 0)
            s += QStringLiteral(". Last mail sent at ") + TimeToHMS(FLastAlarmEmailDT);
    }
    s += everySuffix(Settings.AlertSendEMAILEvery);
    SetLabel(s, View);
    return s;
}

QString TMailAlert::SendFinished(bool Sent, const QString& Error, IMailAlertView& View) {
    if (!FSending)
        return QString();
    FSending = false;
    QString s;
    if (Sent) {
        FLastCheck = ECheck::Sent;
        FLastAlarmEmailDT = FClock();
        // The blocks added while the mail was on its way stay pending, as a body of their own.
        FAlarmEMailBody.remove(0, FSendingLength);
        // The length check keeps a body refilled after DropPending from losing its own leading
        // text.
        if (FSendingLength > 0 && FAlarmEMailBody.startsWith(separatorLine()))
            FAlarmEMailBody.remove(0, separatorLine().size());
        // Clamped at zero so the count cannot go negative.
        Fnbpendingalert = std::max<int32_t>(0, Fnbpendingalert - FSendingCount);
        s = QStringLiteral("Mail alert was sent to ") + FSendingTo + QStringLiteral(" at ") +
            TimeToHMS(FLastAlarmEmailDT);
    } else {
        FLastCheck = ECheck::SendFailed;
        FLastError = Error;
        // On failure the body and count stay whole and go out at the next check that finds a mail
        // due.
        s = FailureText;
    }
    FSendingLength = 0;
    FSendingCount = 0;
    // The suffix uses the interval of the check that began the send, not the settings in force
    // now.
    s += everySuffix(FSendingEvery);
    SetLabel(s, View);
    return s;
}

void TMailAlert::SetLabel(const QString& Text, IMailAlertView& View) {
    // FLabelKnown is false until the first write, so the first status always reaches the view.
    if (!FLabelKnown || FLabelText != Text) {
        View.SetMailStatus(Text);
        FLabelText = Text;
        FLabelKnown = true;
    }
}

} // namespace wexlo
