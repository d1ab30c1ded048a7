// The e-mail check at the end of a read pass: due times, status texts, retries, the pending
// body; first with a recording sender and a set clock, then against real SMTP servers.
#include "engine/MailAlert.h"

#include "support/smtp/SmtpTestServer.h"
#include "util/VantuDates.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace std::chrono_literals;

namespace wexlo {
namespace {

// One second as a fraction of a day, since a TDateTime counts days; the tests move the clock by
// adding n * kSecond to kT0, so kT0 + 61 * kSecond shows as 10:21:31.
constexpr TDateTime kSecond = 1.0 / 86400.0;
// 2024-03-05 10:20:30 as a date-time number.
const TDateTime kT0 = 45356.0 + (10 * 3600 + 20 * 60 + 30) * kSecond;

// Records every view call as one string, in call order, so a test can compare the whole sequence:
// ShowSending gives "sending:" then state and label joined by '|', and SetMailStatus gives
// "label:" then the text.
class RecordingView : public IMailAlertView {
public:
    void ShowSending(const QString& state, const QString& label) override {
        calls << QStringLiteral("sending:") + state + u'|' + label;
    }
    void SetMailStatus(const QString& text) override { calls << QStringLiteral("label:") + text; }
    QStringList calls;
};

// Fixture with a settable clock and a recording sender. By default alerts are enabled for one
// recipient, and the account has a server, port text, login, sender and password, with
// authentication mode 1.
class MailAlertTest : public testing::Test {
protected:
    MailAlertTest() {
        // The clock lambda reads `now` at each call, so a test moves time by assigning `now`
        // before the next check().
        alert.SetClock([this] { return now; });
        // Every attempt is appended to `sent`, even a failing one, so sent.size() counts attempts,
        // not deliveries. While serverUp is false the attempt fails and writes "refused" into the
        // error, which LastError() then returns.
        alert.SetSender([this](const TOutgoingMail& m, QString* error) {
            sent << m;
            if (!serverUp)
                *error = QStringLiteral("refused");
            return serverUp;
        });
        settings.AlertSendEMAIL = true;
        settings.AlertEMAIL = QStringLiteral("ops@example.test");
        account.SMTPServer = QStringLiteral("mail.example.test");
        account.SMTPServerPort = QStringLiteral("2525");
        account.SMTPLogin = QStringLiteral("user");
        account.SMTPFrom = QStringLiteral("wexlo@example.test");
        account.SMTPpassword = QStringLiteral("pw");
        account.SMTPAuth = 1;
    }
    // Stamps the alert with the current `now`, marks it as not inverted, and gives it the text
    // "ERR" for the same file path that check() passes.
    void addAlert(const QString& line) {
        alert.AddAlert(QStringLiteral("/var/log/app.log"), now, false, QStringLiteral("ERR"), line);
    }
    // Runs the check that ends a read pass, for the file the alerts came from, and returns the
    // status text it produced.
    QString check() {
        return alert.CheckSendAlertEmail(settings, account, QStringLiteral("/var/log/app.log"),
                                         view);
    }

    TMailAlert alert;
    TMailAlertSettings settings;
    TSmtpAccount account;
    RecordingView view;
    QList<TOutgoingMail> sent;
    TDateTime now = kT0;
    bool serverUp = true;
};

// The "(max every=Ns)" suffix appears only while AlertSendEMAILEvery is non-zero, whether or not
// alerts are enabled. With nothing pending, no sender call is made.
TEST_F(MailAlertTest, StatusWithoutAMailDue) {
    settings.AlertSendEMAIL = false;
    EXPECT_EQ(check(), "Mail alerts are disabled");
    settings.AlertSendEMAILEvery = 30;
    EXPECT_EQ(check(), "Mail alerts are disabled (max every=30s)");
    settings.AlertSendEMAIL = true;
    EXPECT_EQ(check(), "No pending mail alert to ops@example.test (max every=30s)");
    settings.AlertSendEMAILEvery = 0;
    EXPECT_EQ(check(), "No pending mail alert to ops@example.test");
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(alert.LastCheck(), TMailAlert::ECheck::NothingPending);
}

// Because no mail has gone out yet, the first alert is due at once. The status shows 10:20:30
// although the clock is 0.2 s later, because the time is printed in whole seconds.
TEST_F(MailAlertTest, FirstAlertIsMailedAtOnceWithTheMailFields) {
    addAlert(QStringLiteral("ERR disk full"));
    EXPECT_EQ(alert.Pending(), TMailAlert::EPending::Pending);
    now = kT0 + 0.2 * kSecond;
    EXPECT_EQ(check(), "Mail alert was sent to ops@example.test at 10:20:30");
    ASSERT_EQ(sent.size(), 1);
    const TOutgoingMail& m = sent[0];
    EXPECT_EQ(m.Host, "mail.example.test");
    // The port is converted from the account's text "2525".
    EXPECT_EQ(m.Port, 2525);
    EXPECT_EQ(m.From, "wexlo@example.test");
    EXPECT_EQ(m.Recipients, "ops@example.test");
    EXPECT_EQ(m.Subject, "[WEXLO] ALERT - File:/var/log/app.log");
    EXPECT_EQ(m.Username, "user");
    EXPECT_EQ(m.Password, "pw");
    EXPECT_EQ(m.AuthMode, 1);
    // A block is made of FILE, TIME (the alert's own time, formatted with FormatDateTime), TEXT
    // and LINE. Each one is bracketed and ends with CRLF.
    EXPECT_EQ(m.Body, "FILE=[/var/log/app.log]\r\n"
                      "TIME=[" +
                          FormatDateTime("dddddd tt", kT0) +
                          "]\r\n"
                          "TEXT=[ERR]\r\n"
                          "LINE=[ERR disk full]\r\n");
    // After a successful send the pending body is cleared, and the time of the last mail becomes
    // the check time, not the alert time.
    EXPECT_EQ(alert.Pending(), TMailAlert::EPending::Empty);
    EXPECT_EQ(alert.nbpendingalert(), 0);
    EXPECT_DOUBLE_EQ(alert.LastAlarmEmailDT(), now);
    // The sending text is shown before the send, and the status label after it.
    EXPECT_EQ(view.calls,
              QStringList({"sending:Sending mail|Sending mail alert to ops@example.test",
                           "label:Mail alert was sent to ops@example.test at 10:20:30"}));
}

// Empty text and "abc" both give port 0, and "25" gives 25. Each round adds an alert and moves the
// clock 2 s, so the previous round's mail is more than one whole second old and a new mail is due.
TEST_F(MailAlertTest, PortTextConvertsLeniently) {
    for (const auto& [text, port] : {std::pair{QString(), 0}, std::pair{QStringLiteral("25"), 25},
                                     std::pair{QStringLiteral("abc"), 0}}) {
        account.SMTPServerPort = text;
        addAlert(QStringLiteral("x"));
        now += 2 * kSecond;
        check();
        // ASSERT rather than EXPECT, so that back() is never called on an empty list.
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.back().Port, port) << text.toStdString();
    }
}

// Every 0: a later alert goes out at the first check one whole second after the last mail.
TEST_F(MailAlertTest, EveryZeroWaitsOneWholeSecond) {
    // The first check mails "a" at once. "b" is then held back until a whole second has passed.
    addAlert(QStringLiteral("a"));
    check();
    addAlert(QStringLiteral("b"));
    // 0.999 s rounds down to 0 whole seconds, so no mail is due. With one block pending, the
    // status uses the singular "alert".
    now = kT0 + 0.999 * kSecond;
    EXPECT_EQ(check(), "! 1 pending alert to ops@example.test. Last mail sent at 10:20:30");
    now = kT0 + 1.0 * kSecond;
    EXPECT_EQ(check(), "Mail alert was sent to ops@example.test at 10:20:31");
    EXPECT_EQ(sent.size(), 2);
}

// Every 60 and alerts every few seconds: one mail each 61 seconds holding all alerts since.
TEST_F(MailAlertTest, EverySixtyCollectsAlertsIntoOneMail) {
    // The mail is due only when the whole seconds since the last mail exceed this value. At +60 s,
    // 60 is not greater than 60, so nothing is sent; at +61 s, 61 > 60 and the mail goes out.
    settings.AlertSendEMAILEvery = 60;
    addAlert(QStringLiteral("first"));
    // Even with Every 60, the first alert is mailed at once, because no earlier mail exists to
    // wait after.
    EXPECT_EQ(check(), "Mail alert was sent to ops@example.test at 10:20:30 (max every=60s)");
    const struct {
        int at;
        const char* status;
    } steps[] = {
        {5, "! 1 pending alert to ops@example.test. Last mail sent at 10:20:30 (max every=60s)"},
        {10, "! 2 pending alerts to ops@example.test. Last mail sent at 10:20:30 (max every=60s)"},
        {60, "! 3 pending alerts to ops@example.test. Last mail sent at 10:20:30 (max every=60s)"},
        {61, "Mail alert was sent to ops@example.test at 10:21:31 (max every=60s)"},
    };
    for (const auto& s : steps) {
        now = kT0 + s.at * kSecond;
        addAlert(QStringLiteral("line at %1").arg(s.at));
        // The pending count grows 1, 2, 3 while no mail is due. The mail at +61 s holds all four
        // blocks.
        EXPECT_EQ(check(), s.status) << s.at;
    }
    ASSERT_EQ(sent.size(), 2);
    // Blocks are joined by 40 dashes and CRLF. Four blocks give three separators, with none before
    // the first block and none after the last.
    const QString separator = QString(40, u'-') + QStringLiteral("\r\n");
    EXPECT_EQ(sent[1].Body.count(separator), 3);
    EXPECT_EQ(sent[1].Body.count(QStringLiteral("FILE=[")), 4);
    EXPECT_TRUE(sent[1].Body.startsWith(QStringLiteral("FILE=[")));
    EXPECT_TRUE(sent[1].Body.endsWith(QStringLiteral("LINE=[line at 61]\r\n")));
}

// A failed send keeps the pending block and leaves the last-mail time at 0. As a result the next
// check is due again at once, whatever the interval.
TEST_F(MailAlertTest, FailedSendKeepsEverythingAndRetriesAtTheNextCheck) {
    serverUp = false;
    addAlert(QStringLiteral("a"));
    EXPECT_EQ(check(), TMailAlert::FailureText);
    EXPECT_EQ(alert.LastCheck(), TMailAlert::ECheck::SendFailed);
    EXPECT_EQ(alert.LastError(), "refused");
    EXPECT_EQ(alert.nbpendingalert(), 1);
    EXPECT_EQ(alert.LastAlarmEmailDT(), 0);
    // Even with Every 10 set, the retry is not delayed, because no mail has ever been sent. The
    // second attempt carries both blocks, exactly as the pending body reads now.
    settings.AlertSendEMAILEvery = 10;
    addAlert(QStringLiteral("b"));
    EXPECT_EQ(check(), TMailAlert::FailureText + " (max every=10s)");
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].Body, alert.AlarmEMailBody());

    serverUp = true;
    // Half a second later the server answers. The third attempt holds both lines and clears the
    // pending count.
    now = kT0 + 0.5 * kSecond;
    EXPECT_EQ(check(), "Mail alert was sent to ops@example.test at 10:20:30 (max every=10s)");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2].Body.count(QStringLiteral("LINE=[")), 2);
    EXPECT_EQ(alert.nbpendingalert(), 0);
}

// The first two checks give the same "No pending" text, so only one label call is recorded. After
// the mail, "No pending" differs from the "sent" text, so it is set again. Four checks therefore
// give three label calls and one sending call.
TEST_F(MailAlertTest, LabelIsSetOnlyWhenItsTextChanges) {
    check();
    check();
    addAlert(QStringLiteral("a"));
    check();
    check();
    EXPECT_EQ(view.calls,
              QStringList({"label:No pending mail alert to ops@example.test",
                           "sending:Sending mail|Sending mail alert to ops@example.test",
                           "label:Mail alert was sent to ops@example.test at 10:20:30",
                           "label:No pending mail alert to ops@example.test"}));
}

// An inverted alert writes INVERTTEXT instead of TEXT. For three blocks for /f, the separator
// followed by the FILE line appears twice, once before each later block.
TEST_F(MailAlertTest, BlocksAndDropping) {
    alert.AddAlert(QStringLiteral("/f"), kT0, true, QStringLiteral("ok"), QStringLiteral("l1"));
    alert.AddAlert(QStringLiteral("/f"), kT0, false, QStringLiteral("p"), QStringLiteral("l2"));
    alert.AddAlert(QStringLiteral("/f"), kT0, false, QStringLiteral("p"), QStringLiteral("l3"));
    EXPECT_EQ(alert.nbpendingalert(), 3);
    const QString body = alert.AlarmEMailBody();
    EXPECT_TRUE(body.contains(QStringLiteral("]\r\nINVERTTEXT=[ok]\r\nLINE=[l1]\r\n")));
    EXPECT_EQ(body.count(QString(40, u'-') + QStringLiteral("\r\nFILE=[/f]\r\n")), 2);
    // DropPending empties the body and the count, so the next check reports nothing pending and
    // sends nothing.
    alert.DropPending();
    EXPECT_EQ(alert.Pending(), TMailAlert::EPending::Empty);
    EXPECT_EQ(alert.nbpendingalert(), 0);
    EXPECT_EQ(check(), "No pending mail alert to ops@example.test");
}

// A sender that only begins the send: the test ends it through SendFinished, as the window's
// mail thread does.
class AsyncMailAlertTest : public MailAlertTest {
protected:
    // This constructor runs after the base one. The checks in these tests therefore only start a
    // send, and return the sending text. While canStart is false the start fails with the error
    // "no thread".
    AsyncMailAlertTest() {
        alert.SetAsyncSender([this](const TOutgoingMail& m, QString* error) {
            sent << m;
            if (!canStart)
                *error = QStringLiteral("no thread");
            return canStart;
        });
    }
    bool canStart = true;
};

// While a send is under way, later checks start nothing, even when the interval is long past (+30
// s with Every 5). The pending count of 3 includes the block already handed to the sender.
TEST_F(AsyncMailAlertTest, AlertsRaisedWhileAMailIsOnItsWayStayForTheNextMail) {
    settings.AlertSendEMAILEvery = 5;
    addAlert(QStringLiteral("one"));
    EXPECT_EQ(check(), "Sending mail alert to ops@example.test");
    EXPECT_TRUE(alert.Sending());
    EXPECT_EQ(alert.LastCheck(), TMailAlert::ECheck::Sending);
    // Later passes batch their alerts and start nothing; the label keeps the sending text.
    addAlert(QStringLiteral("two"));
    addAlert(QStringLiteral("three"));
    now = kT0 + 30 * kSecond;
    EXPECT_EQ(check(), "Sending mail alert to ops@example.test");
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(alert.nbpendingalert(), 3);

    now = kT0 + 31 * kSecond;
    // The time of the finished send is the time SendFinished is called (+31 s, which shows as
    // 10:21:01), not the time the send started.
    EXPECT_EQ(alert.SendFinished(true, QString(), view),
              "Mail alert was sent to ops@example.test at 10:21:01 (max every=5s)");
    EXPECT_FALSE(alert.Sending());
    EXPECT_EQ(alert.LastCheck(), TMailAlert::ECheck::Sent);
    EXPECT_DOUBLE_EQ(alert.LastAlarmEmailDT(), now);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Body.count(QStringLiteral("LINE=[")), 1);
    // The two later blocks are a body of their own, as if they had come after the mail.
    EXPECT_EQ(alert.nbpendingalert(), 2);
    EXPECT_TRUE(alert.AlarmEMailBody().startsWith(QStringLiteral("FILE=[")));
    EXPECT_EQ(alert.AlarmEMailBody().count(QString(40, u'-')), 1);
    EXPECT_TRUE(alert.AlarmEMailBody().contains(QStringLiteral("LINE=[two]")));
    // With no send under way, SendFinished changes nothing and returns an empty string.
    EXPECT_EQ(alert.SendFinished(true, QString(), view), QString()); // nothing under way

    // Not due yet after the mail, then due: the two go out together.
    now = kT0 + 35 * kSecond;
    // At +35 s, only 4 whole seconds have passed since the mail at +31 s, which is not more than
    // 5. At +37 s, 6 > 5, so the send starts. The body stays pending until the send finishes,
    // which is why sent[1] equals AlarmEMailBody().
    EXPECT_EQ(check(), "! 2 pending alerts to ops@example.test. Last mail sent at 10:21:01 "
                       "(max every=5s)");
    now = kT0 + 37 * kSecond;
    EXPECT_EQ(check(), "Sending mail alert to ops@example.test");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].Body, alert.AlarmEMailBody());
    alert.SendFinished(true, QString(), view);
    EXPECT_EQ(alert.Pending(), TMailAlert::EPending::Empty);
    EXPECT_EQ(alert.nbpendingalert(), 0);
    // 10:21:07 is kT0 + 37 s, the time of the second SendFinished.
    EXPECT_EQ(view.calls.last(),
              "label:Mail alert was sent to ops@example.test at 10:21:07 (max every=5s)");
}

// "two" is added while "one" is being sent. When the send ends in failure, both blocks stay
// pending and the last-mail time stays 0, so the retry is due at the next check.
TEST_F(AsyncMailAlertTest, FailedOrCancelledSendKeepsEveryBlockForTheRetry) {
    addAlert(QStringLiteral("one"));
    check();
    addAlert(QStringLiteral("two"));
    EXPECT_EQ(alert.SendFinished(false, QStringLiteral("Sending was cancelled"), view),
              TMailAlert::FailureText);
    EXPECT_EQ(alert.LastCheck(), TMailAlert::ECheck::SendFailed);
    EXPECT_EQ(alert.LastError(), "Sending was cancelled");
    EXPECT_EQ(alert.nbpendingalert(), 2);
    EXPECT_EQ(alert.LastAlarmEmailDT(), 0);
    EXPECT_EQ(view.calls.last(), "label:" + TMailAlert::FailureText);
    // The retry at the next check holds both blocks.
    check();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].Body.count(QStringLiteral("LINE=[")), 2);

    // A send that cannot begin is a failed send at once.
    alert.SendFinished(false, QStringLiteral("x"), view);
    canStart = false;
    // When the start itself fails, the check reports the failure text at once. No send stays under
    // way, and the sender's error is kept.
    EXPECT_EQ(check(), TMailAlert::FailureText);
    EXPECT_FALSE(alert.Sending());
    EXPECT_EQ(alert.LastError(), "no thread");
    EXPECT_EQ(alert.nbpendingalert(), 2);
}

// Blocks dropped during a send are gone when the send succeeds. Only the block added after the
// drop stays pending, and it starts a body of its own.
TEST_F(AsyncMailAlertTest, DroppingWhileSendingKeepsOnlyTheLaterAlerts) {
    addAlert(QStringLiteral("one"));
    addAlert(QStringLiteral("two"));
    check();
    alert.DropPending(); // the followed file went missing
    addAlert(QStringLiteral("three"));
    alert.SendFinished(true, QString(), view);
    EXPECT_EQ(alert.nbpendingalert(), 1);
    EXPECT_TRUE(alert.AlarmEMailBody().startsWith(QStringLiteral("FILE=[")));
    EXPECT_TRUE(alert.AlarmEMailBody().contains(QStringLiteral("LINE=[three]")));
    EXPECT_FALSE(alert.AlarmEMailBody().contains(QStringLiteral("LINE=[one]")));
}

// The result is the whole seconds between the two times in either order: 61 both ways. Fractions
// are cut off, so 0.999 s gives 0, and three days give 259200.
TEST(MailAlertSeconds, WholeSecondsOnMilliseconds) {
    EXPECT_EQ(TMailAlert::SecondsBetween(kT0, kT0 + 1 * kSecond), 1);
    EXPECT_EQ(TMailAlert::SecondsBetween(kT0 + 61 * kSecond, kT0), 61);
    EXPECT_EQ(TMailAlert::SecondsBetween(kT0, kT0 + 0.999 * kSecond), 0);
    EXPECT_EQ(TMailAlert::SecondsBetween(kT0, kT0 + 3 * 86400 * kSecond), 3 * 86400);
}

// A dead or stalling server gives the failure status within the time-out; the alerts raised
// meanwhile go out in one mail once a server answers on the same port.
TEST(MailAlertSmtp, StallingServerFailsInTimeThenARetrySucceeds) {
    // A raw server in stall mode accepts the connection but never answers. The short time-outs
    // below make the check return its failure within about two seconds.
    test::SmtpTestServer server;
    ASSERT_TRUE(server.StartRaw("stall"));
    const int port = server.Port();

    TMailAlert alert;
    TSmtpOptions o;
    o.ConnectTimeout = 1000ms;
    o.TotalTimeout = 2000ms;
    alert.SetSmtpOptions(o);
    // Alerts are enabled for two recipients, one of them with a display name, and the interval is
    // 0.
    TMailAlertSettings settings{true, QStringLiteral("ops@example.test, Team <team@example.test>"),
                                0};
    // The account points at the stalling server on 127.0.0.1. It has no login and no password, a
    // sender with a display name, and authentication mode 2.
    TSmtpAccount account{QStringLiteral("127.0.0.1"),
                         QString::number(port),
                         QString(),
                         QStringLiteral("Wexlo <wexlo@example.test>"),
                         QString(),
                         2};
    // A non-ASCII file name, which has to reach the subject unchanged.
    const QString file = QStringLiteral("/var/log/caf\u00e9.log");
    RecordingView view;

    alert.AddAlert(file, kT0, false, QStringLiteral("ERR"), QStringLiteral("ERR one"));
    EXPECT_EQ(alert.CheckSendAlertEmail(settings, account, file, view), TMailAlert::FailureText);
    EXPECT_FALSE(alert.LastError().isEmpty());

    // With the server stopped, the connection fails. The block stays pending for the next check.
    server.Stop();
    EXPECT_EQ(alert.CheckSendAlertEmail(settings, account, file, view), TMailAlert::FailureText);

    // The body is captured before the successful send, because a successful send clears it.
    alert.AddAlert(file, kT0, true, QStringLiteral("ERR"), QStringLiteral("ERR two"));
    const QString body = alert.AlarmEMailBody();
    // A real SMTP server is started on the port the account already names, so the settings stay
    // the same.
    ASSERT_TRUE(server.StartSmtp({}, port)) << server.StdErr().toStdString();
    const QString status = alert.CheckSendAlertEmail(settings, account, file, view);
    // The status repeats the recipient text as configured, display name included.
    EXPECT_TRUE(status.startsWith(QStringLiteral("Mail alert was sent to ops@example.test, "
                                                 "Team <team@example.test> at ")))
        << status.toStdString() << " " << alert.LastError().toStdString();
    EXPECT_EQ(alert.nbpendingalert(), 0);

    ASSERT_EQ(server.MessageCount(), 1);
    const QJsonObject m = server.Message(1);
    EXPECT_EQ(m["subject"].toString(), QStringLiteral("[WEXLO] ALERT - File:") + file);
    QStringList rcpts;
    for (const QJsonValue v : m["rcpt_tos"].toArray())
        rcpts << v.toString();
    // The envelope holds only the bare addresses. Display names are stripped from the recipients
    // and from the sender.
    EXPECT_EQ(rcpts, QStringList({"ops@example.test", "team@example.test"}));
    EXPECT_EQ(m["mail_from"].toString(), "wexlo@example.test");
    // The server's decoded body equals the body that was composed, with both alert lines.
    EXPECT_EQ(m["body"].toString(), body);
    EXPECT_EQ(body.count(QStringLiteral("LINE=[ERR ")), 2);
}

} // namespace
} // namespace wexlo
