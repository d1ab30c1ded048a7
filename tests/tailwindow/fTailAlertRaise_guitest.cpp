// Alerts raised by the read passes of a real window on a real file: the alerts-window entries
// of a file change and of a text alert, and the pending alert mail going out over SMTP to a
// real server on 127.0.0.1.
#include "settings/uList.h"
#include "settings/uParam.h"
#include "support/WindowTestSupport.h"
#include "support/smtp/SmtpTestServer.h"
#include "tailwindow/MailSendWorker.h"
#include "tailwindow/fTail.h"
#include "tailwindow/fTailAlerts.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace wexlo {
namespace {

using test::appendFile;
using test::inside;

// A pass or a hand-over takes milliseconds; the guards only catch a hang.
constexpr int kGuardMs = 8000;

bool waitForMs(const std::function<bool()>& condition, int ms = kGuardMs) {
    return test::waitFor(condition, ms);
}

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    return probe.serverPort();
}

class AlertRaiseTest : public test::MainWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        makeWindow(GetParam());
        def = inside(*window).FileManager().TailFileList.DefTail();
    }
    void follow(const QString& name) { test::follow(*window, name, kGuardMs); }
    void tick() { test::forcedTick(*window, kGuardMs); }
    static QStringList entries() { return FormAlerts->AlertLines(); }

    std::shared_ptr<TDefTailFile> def;
};

TEST_P(AlertRaiseTest, FileChangeAndTextAlertsGiveTheirEntries) {
    const QString log = home.file("app.log");
    test::writeFile(log, "start\n");
    def->SetAlarm(true);
    follow(log);
    // Alerts on with an empty pattern: the first pass changed the view.
    ASSERT_FALSE(entries().isEmpty());
    const QString fileChange = entries().join(u'\n');
    EXPECT_TRUE(fileChange.contains(log)) << fileChange.toStdString();
    const int afterStart = int(entries().size());
    tick(); // nothing new: no alert
    EXPECT_EQ(entries().size(), afterStart);
    appendFile(log, "one more line\n");
    tick();
    EXPECT_GT(entries().size(), afterStart);

    // A pattern: one text alert for the last matching line, none again for the same line.
    FormAlerts->RzBitBtn1Click();
    window->findChild<QComboBox*>("RzComboBoxAlarm")->setEditText(QStringLiteral("FATAL"));
    appendFile(log, "FATAL first\nok\nFATAL second\n");
    tick();
    const QStringList text = entries();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.join(u'\n').contains(QStringLiteral("FATAL second")));
    EXPECT_FALSE(text.join(u'\n').contains(QStringLiteral("FATAL first")));
    EXPECT_EQ(inside(*window).oldAlarmLine(), QStringLiteral("FATAL second"));
    tick();
    EXPECT_EQ(entries(), text);
    EXPECT_EQ(entries().join(u'\n'), text.join(u'\n'));
    EXPECT_FALSE(FormAlerts->isHidden());
}

TEST_P(AlertRaiseTest, ThreeAlertsWaitForTheServerAndGoOutAsOneMail) {
    const QString log = home.file("server.log");
    test::writeFile(log, "boot\n");
    def->SetAlarm(true);
    def->SetAlarmStr(QStringLiteral("FATAL"));
    def->SetAlertSendEMAIL(true);
    def->SetAlertEMAIL(QStringLiteral("ops@example.org, oncall@example.org"));
    def->SetAlertSendEMAILEvery(0);
    test::useSmtpServer(*window, closedPort());
    follow(log);
    for (const char* line : {"FATAL one\n", "FATAL two\n", "FATAL three\n"}) {
        appendFile(log, line);
        tick();
    }
    // The server was down: the three blocks wait, once the last try has ended.
    ASSERT_TRUE(waitForMs([&] { return !inside(*window).MailSender().Busy(); }));
    EXPECT_EQ(inside(*window).MailAlert().nbpendingalert(), 3);

    test::SmtpTestServer server;
    ASSERT_TRUE(server.StartSmtp()) << server.StdErr().toStdString();
    inside(*window).SetGlobalParameter("smtpserverport", QString::number(server.Port()));
    tick();
    // The mail goes out on its own thread; its outcome reaches the window after the server
    // has taken it.
    ASSERT_TRUE(waitForMs([&] { return inside(*window).MailAlert().nbpendingalert() == 0; }));
    ASSERT_EQ(server.MessageCount(), 1);
    const QJsonObject mail = server.Message(1);
    EXPECT_EQ(mail["subject"].toString(), QStringLiteral("[WEXLO] ALERT - File:") + log);
    EXPECT_EQ(mail["rcpt_tos"].toArray().size(), 2);
    EXPECT_EQ(mail["mail_from"].toString(), QStringLiteral("wexlo@example.org"));
    const QString body = mail["body"].toString();
    EXPECT_EQ(body.count(QStringLiteral("FILE=[") + log + QStringLiteral("]")), 3);
    EXPECT_EQ(body.count(QString(40, u'-')), 2);
    for (const char* line : {"LINE=[FATAL one]", "LINE=[FATAL two]", "LINE=[FATAL three]"})
        EXPECT_TRUE(body.contains(QString::fromLatin1(line))) << body.toStdString();
    EXPECT_EQ(body.count(QStringLiteral("TEXT=[FATAL]")), 3);
    EXPECT_EQ(inside(*window).MailAlert().nbpendingalert(), 0);
    EXPECT_TRUE(inside(*window).MailAlert().AlarmEMailBody().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, AlertRaiseTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Worker" : "UiThread"; });

} // namespace
} // namespace wexlo
