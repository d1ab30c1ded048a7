// The alert mail of a real window on a real file, sent on its own thread: read passes go on
// while an SMTP server stalls, stop and close end the send at once, and the alerts window
// shows each outcome. The servers run on 127.0.0.1: one in this process that never answers,
// and the aiosmtpd server for the mail that goes out.
#include "settings/uList.h"
#include "settings/uParam.h"
#include "support/WindowTestSupport.h"
#include "support/smtp/SmtpTestServer.h"
#include "tailwindow/MailSendWorker.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "tailwindow/fTailAlerts.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>

using namespace std::chrono_literals;

namespace wexlo {
namespace {

using test::appendFile;
using test::inside;

// A pass or a hand-over takes milliseconds; the guards only catch a hang.
constexpr int kGuardMs = 10000;

const QString kTo = QStringLiteral("ops@example.org");
const QString kSending = QStringLiteral("Sending mail alert to ops@example.org");

class AlertMailTest : public test::MainWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        makeWindow(GetParam());
        // Only an abort can end a stalled send before the test is over.
        TSmtpOptions slow;
        slow.ConnectTimeout = 300s;
        slow.TotalTimeout = 300s;
        in().SetMailSmtpOptions(slow);

        const std::shared_ptr<TDefTailFile> def = in().FileManager().TailFileList.DefTail();
        def->SetAlarm(true);
        def->SetAlarmStr(QStringLiteral("FATAL"));
        def->SetAlertSendEMAIL(true);
        def->SetAlertEMAIL(kTo);
        def->SetAlertSendEMAILEvery(0);
        test::useSmtpServer(*window, stall.Port());

        log = home.file("app.log");
        test::writeFile(log, "boot\n");
        test::follow(*window, log, kGuardMs);
    }

    TFormTailTestAccess in() const { return inside(*window); }
    void useServer(int port) { in().SetGlobalParameter("smtpserverport", QString::number(port)); }
    // Appends text to the followed file and runs one read pass to its end.
    void pass(const QByteArray& text) {
        appendFile(log, text);
        test::forcedTick(*window, kGuardMs);
    }
    // Raises the first alert; its mail stalls on the silent server.
    void stallFirstMail() {
        const int before = stall.Connections();
        pass("FATAL one\n");
        ASSERT_TRUE(test::waitFor([&] { return stall.Connections() == before + 1; }, kGuardMs));
        ASSERT_TRUE(in().MailSender().Busy());
        ASSERT_EQ(mailStatus(), kSending);
    }
    QString view() const { return test::memo(*window)->toPlainText(); }
    static QString mailStatus() { return FormAlerts->findChild<QLabel*>("LabelAlert")->text(); }

    test::StallingListener stall;
    QString log;
};

// A later pass runs to its end while the first mail still waits for the server, and starts no
// second send; its alert waits for the next mail.
TEST_P(AlertMailTest, PassesGoOnWhileASendStalls) {
    stallFirstMail();
    pass("FATAL two\nafter the alert\n");
    EXPECT_TRUE(view().contains(QStringLiteral("after the alert"))) << view().toStdString();
    EXPECT_TRUE(in().MailSender().Busy());
    EXPECT_EQ(stall.Connections(), 1);
    EXPECT_EQ(mailStatus(), kSending);
    EXPECT_EQ(in().MailAlert().nbpendingalert(), 2);
}

// Stop takes effect at once while a mail waits for the server, wherever the server stalls (at
// the greeting, with no reply to the message, with no reply to the QUIT after it took the
// mail): the window shows it stopped while the server still holds the connection and the client
// is still on it. The send goes on on its own thread; once the server answers, its outcome shows
// in the stopped window.
TEST_P(AlertMailTest, StopTakesEffectAtOnceAndTheStalledSendEndsOnItsOwn) {
    using EStall = test::StallingSmtpServer::EStall;
    // Hang guards only: the server answers once the test releases it.
    TSmtpOptions guard;
    guard.ConnectTimeout = 60s;
    guard.TotalTimeout = 60s;
    const struct {
        const char* what;
        EStall at;
    } cases[] = {
        {"no greeting", EStall::Greeting},
        {"no reply to the message", EStall::MessageEnd},
        {"no reply to QUIT", EStall::Quit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!window)
            SetUp();
        in().SetMailSmtpOptions(guard);
        test::StallingSmtpServer server(c.at);
        useServer(server.Port());
        pass("FATAL " + QByteArray(c.what) + "\n");
        ASSERT_TRUE(test::waitFor([&] { return server.Stalled() == 1; }, kGuardMs));
        ASSERT_EQ(mailStatus(), kSending);

        window->SetTailStatus(tsStop);
        EXPECT_EQ(window->TailStatus(), tsStop);
        EXPECT_EQ(window->StatePane().text(), QStringLiteral("STOPPED"));
        EXPECT_EQ(server.ClientsLeft(), 0);
        EXPECT_TRUE(in().MailSender().Busy());
        EXPECT_EQ(mailStatus(), kSending);

        server.Release();
        ASSERT_TRUE(test::waitFor([&] { return !in().MailSender().Busy(); }, kGuardMs));
        EXPECT_TRUE(mailStatus().startsWith(QStringLiteral("Mail alert was sent to ") + kTo))
            << mailStatus().toStdString();
        EXPECT_EQ(server.MessagesReceived(), 1);
        EXPECT_EQ(in().MailAlert().nbpendingalert(), 0);
        EXPECT_EQ(window->TailStatus(), tsStop);
        EXPECT_EQ(window->StatePane().text(), QStringLiteral("STOPPED"));
        window.reset();
    }
}

// Closing the window while a mail waits for a server that took the message, or that never
// answers it, gives the send up at once: the failure shows, and the client leaves the
// connection without a word from the server.
TEST_P(AlertMailTest, CloseGivesUpASendStalledAfterTheMessageAtOnce) {
    using EStall = test::StallingSmtpServer::EStall;
    TSmtpOptions guard;
    guard.ConnectTimeout = 60s;
    guard.TotalTimeout = 60s;
    for (const EStall at : {EStall::MessageEnd, EStall::Quit}) {
        SCOPED_TRACE(int(at));
        if (!window)
            SetUp();
        in().SetMailSmtpOptions(guard);
        test::StallingSmtpServer server(at);
        useServer(server.Port());
        pass("FATAL one\n");
        ASSERT_TRUE(test::waitFor([&] { return server.Stalled() == 1; }, kGuardMs));

        EXPECT_TRUE(window->close());
        EXPECT_EQ(window->TailStatus(), tsStop);
        EXPECT_FALSE(in().MailSender().Busy());
        EXPECT_EQ(in().MailAlert().LastError(), TMailSendWorker::CancelledText);
        EXPECT_EQ(mailStatus(), TMailAlert::FailureText);
        window.reset();
        EXPECT_TRUE(test::waitFor([&] { return server.ClientsLeft() == 1; }, kGuardMs));
    }
}

// Closing the window, or destroying it without a close, while a mail stalls ends the send and
// the window cleanly; nothing reaches the destroyed window afterwards.
TEST_P(AlertMailTest, ClosingOrDestroyingTheWindowWhileASendStallsEndsCleanly) {
    for (const bool closeFirst : {true, false}) {
        if (!window)
            SetUp();
        stallFirstMail();
        if (closeFirst) {
            EXPECT_TRUE(window->close());
            EXPECT_EQ(window->TailStatus(), tsStop);
            EXPECT_FALSE(in().MailSender().Busy());
            EXPECT_EQ(in().MailAlert().LastError(), TMailSendWorker::CancelledText);
            EXPECT_EQ(mailStatus(), TMailAlert::FailureText);
        }
        window.reset();
        // Events still queued for the window's objects are dropped, not delivered.
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        ASSERT_TRUE(test::waitFor([&] { return ran; }, kGuardMs));
    }
}

// Alerts raised while the first mail stalls batch; once the stall ends with a broken
// connection and a server answers, they go out together in one mail, and the alerts window
// shows both outcomes.
TEST_P(AlertMailTest, BatchedAlertsGoOutInOneMailOnceAServerAnswers) {
    stallFirstMail();
    pass("FATAL two\n");
    pass("FATAL three\n");
    EXPECT_EQ(in().MailAlert().nbpendingalert(), 3);

    stall.DropConnections();
    ASSERT_TRUE(test::waitFor([&] { return !in().MailSender().Busy(); }, kGuardMs));
    EXPECT_EQ(mailStatus(), TMailAlert::FailureText);
    EXPECT_EQ(in().MailAlert().nbpendingalert(), 3);

    test::SmtpTestServer server;
    ASSERT_TRUE(server.StartSmtp()) << server.StdErr().toStdString();
    useServer(server.Port());
    pass("");
    ASSERT_TRUE(test::waitFor([&] { return in().MailAlert().nbpendingalert() == 0; }, kGuardMs));
    EXPECT_TRUE(mailStatus().startsWith(QStringLiteral("Mail alert was sent to ") + kTo +
                                        QStringLiteral(" at ")))
        << mailStatus().toStdString();
    EXPECT_TRUE(in().MailAlert().AlarmEMailBody().isEmpty());
    ASSERT_EQ(server.MessageCount(), 1);
    const QString body = server.Message(1)["body"].toString();
    for (const char* line : {"LINE=[FATAL one]", "LINE=[FATAL two]", "LINE=[FATAL three]"})
        EXPECT_EQ(body.count(QString::fromLatin1(line)), 1) << body.toStdString();
    EXPECT_EQ(body.count(QString(40, u'-')), 2);

    // Nothing pending: the next pass sends nothing.
    pass("quiet\n");
    EXPECT_FALSE(in().MailSender().Busy());
    EXPECT_EQ(server.MessageCount(), 1);
    EXPECT_EQ(mailStatus(), QStringLiteral("No pending mail alert to ") + kTo);
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, AlertMailTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Worker" : "UiThread"; });

} // namespace
} // namespace wexlo
