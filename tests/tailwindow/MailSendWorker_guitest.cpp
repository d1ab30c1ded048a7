// The mail worker's progress hand-over: the texts of a send reach the thread that made the
// worker, in order, all before the send's end, and none after it.
#include "tailwindow/MailSendWorker.h"

#include "support/TestSupport.h"
#include "support/smtp/SmtpTestServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

namespace wexlo {
namespace {

struct Seen {
    QStringList progress;
    int done = 0;
    bool sent = false;
    QStringList progressAtDone;
    bool offThread = false;
};

std::unique_ptr<TMailSendWorker> makeWorker(Seen& seen) {
    auto worker = std::make_unique<TMailSendWorker>([&seen](bool sent, const QString&) {
        ++seen.done;
        seen.sent = sent;
        seen.progressAtDone = seen.progress;
    });
    worker->SetProgress([&seen](const QString& text) {
        seen.offThread = seen.offThread || QThread::currentThread() != qApp->thread();
        seen.progress << text;
    });
    return worker;
}

TOutgoingMail mailTo(int port) {
    TOutgoingMail mail;
    mail.Host = QStringLiteral("127.0.0.1");
    mail.Port = port;
    mail.From = QStringLiteral("w@example.test");
    mail.Recipients = QStringLiteral("ops@example.test");
    mail.Subject = QStringLiteral("s");
    mail.Body = QStringLiteral("b");
    mail.AuthMode = SmtpAuthNone;
    return mail;
}

TEST(MailSendWorker, ProgressReachesTheUiThreadInOrderBeforeTheEnd) {
    test::SmtpTestServer server;
    ASSERT_TRUE(server.StartSmtp()) << server.StdErr().toStdString();
    Seen seen;
    auto worker = makeWorker(seen);
    QString error;
    ASSERT_TRUE(worker->Start(mailTo(server.Port()), &error)) << error.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return seen.done == 1; }));
    EXPECT_TRUE(seen.sent);
    EXPECT_FALSE(seen.offThread);
    const QStringList expected{"Connecting", "Sending to ops@example.test", "Disconnecting", ""};
    EXPECT_EQ(seen.progressAtDone, expected);
    // Nothing of that send is left to come.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.progress, expected);
}

TEST(MailSendWorker, NoProgressArrivesAfterASendGivenUp) {
    test::StallingListener stall;
    Seen seen;
    auto worker = makeWorker(seen);
    QString error;
    ASSERT_TRUE(worker->Start(mailTo(stall.Port()), &error)) << error.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return stall.Connections() == 1; }));
    worker->GiveUp();
    EXPECT_EQ(seen.done, 1);
    EXPECT_FALSE(seen.sent);
    // "Connecting" and the closing "" were queued before the end; they are dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.progress, seen.progressAtDone);
}

} // namespace
} // namespace wexlo
