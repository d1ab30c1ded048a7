// SIGTERM and SIGINT reach the event loop once, as a request that is never lost: one that comes
// before anything listens waits for the first connection.
#include "platform/SignalWatcher.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <iostream>

namespace wexlo {
namespace {

using test::waitFor;

extern "C" void customHandler(int) {}

// Counts the requests a watcher reports and keeps the last signal number.
struct Requests {
    int count = 0;
    int number = 0;
    void listenTo(SignalWatcher& watcher) {
        QObject::connect(&watcher, &SignalWatcher::terminationRequested, [this](int signo) {
            ++count;
            number = signo;
        });
    }
};

TEST(SignalWatcher, TheFirstSignalIsReportedFromTheLoopAndLaterSigintsAreSwallowed) {
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.isActive());
    Requests requests;
    requests.listenTo(watcher);
    // raise() returns after the handler ran: the byte is in the pipe.
    ASSERT_EQ(::raise(SIGTERM), 0);
    // Nothing runs inside the handler: the report waits for the event loop.
    EXPECT_EQ(requests.count, 0);
    EXPECT_TRUE(waitFor([&] { return requests.count == 1; }));
    EXPECT_EQ(requests.number, SIGTERM);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    // A further connection drains the pipe at once: the later signals are read and swallowed.
    Requests late;
    late.listenTo(watcher);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count, 1);
    EXPECT_EQ(late.count, 0);
    EXPECT_EQ(watcher.receivedSignal(), SIGTERM);
    EXPECT_FALSE(watcher.hasPendingRequest());
}

// The window connects only once its start-up, which processes events, is over.
TEST(SignalWatcher, ASignalReadBeforeAnyConnectionIsHeldForTheFirstOne) {
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.isActive());
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(waitFor([&] { return watcher.hasPendingRequest(); }));
    EXPECT_EQ(watcher.receivedSignal(), SIGINT);

    Requests requests;
    requests.listenTo(watcher);
    // Delivered inside connect(), before any event is processed.
    EXPECT_EQ(requests.count, 1);
    EXPECT_EQ(requests.number, SIGINT);
    EXPECT_FALSE(watcher.hasPendingRequest());

    // Taken once: neither a later signal nor a second connection gets it again.
    ASSERT_EQ(::raise(SIGTERM), 0);
    Requests second;
    second.listenTo(watcher);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count, 1);
    EXPECT_EQ(second.count, 0);
}

TEST(SignalWatcher, ASignalStillInThePipeIsTakenByTheConnection) {
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.isActive());
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_FALSE(watcher.hasPendingRequest());
    Requests requests;
    requests.listenTo(watcher);
    EXPECT_EQ(requests.count, 1);
    EXPECT_EQ(requests.number, SIGTERM);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count, 1);
}

TEST(SignalWatcher, OnlyOneWatcherHoldsTheHandlersAndTheOldOnesComeBack) {
    struct sigaction custom {};
    custom.sa_handler = customHandler;
    sigemptyset(&custom.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGINT, &custom, &saved), 0);
    {
        SignalWatcher first;
        SignalWatcher second;
        EXPECT_TRUE(first.isActive());
        EXPECT_FALSE(second.isActive());
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        EXPECT_NE(now.sa_handler, customHandler);
        // The refused watcher reads nothing and holds nothing.
        Requests requests;
        requests.listenTo(second);
        EXPECT_EQ(requests.count, 0);
    }
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, customHandler);
    ::sigaction(SIGINT, &saved, nullptr);

    // The handlers can be taken again once released.
    SignalWatcher again;
    EXPECT_TRUE(again.isActive());
}

constexpr char kChildVar[] = "WEXLO_SIGNAL_CHILD";

// Not a test of its own: the child of the test below. It takes a first SIGTERM as a request, then
// a second SIGTERM, which ends it; it reports each step on standard output.
TEST(SignalWatcherChild, TakesTwoSigterms) {
    if (!qEnvironmentVariableIsSet(kChildVar))
        GTEST_SKIP() << "runs only as the child of ASecondSigtermEndsTheProcessAtOnce";
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.isActive());
    Requests requests;
    requests.listenTo(watcher);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return requests.count == 1; }));
    // A first SIGINT after it is swallowed, as before; the second SIGTERM is not.
    ASSERT_EQ(::raise(SIGINT), 0);
    QCoreApplication::processEvents();
    std::cout << "first taken" << std::endl;
    ::raise(SIGTERM);
    std::cout << "still running" << std::endl;
}

TEST(SignalWatcher, ASecondSigtermEndsTheProcessAtOnce) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVar, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SignalWatcherChild.TakesTwoSigterms"});
    ASSERT_TRUE(child.waitForStarted(60000));
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_TRUE(out.contains("first taken\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("still running")) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.exitCode(), SIGTERM);
    EXPECT_TRUE(child.readAllStandardError().contains("a second SIGTERM, ending at once"));
}

constexpr char kKeepChildVar[] = "WEXLO_SIGNAL_KEEP_CHILD";

// Not a test of its own: the child of the test below. Its watcher keeps the handlers at its
// end; the signals that come after it (Ctrl+C again, a first SIGTERM) are swallowed, and a
// second SIGTERM still ends it. It reports each step on standard output.
TEST(SignalWatcherChild, KeepsTheHandlersAfterItsEnd) {
    if (!qEnvironmentVariableIsSet(kKeepChildVar))
        GTEST_SKIP() << "runs only as the child of AWatcherThatKeepsItsHandlers...";
    {
        SignalWatcher watcher;
        ASSERT_TRUE(watcher.isActive());
        watcher.keepHandlersAtEnd();
        Requests requests;
        requests.listenTo(watcher);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(waitFor([&] { return requests.count == 1; }));
    }
    for (const int signo : {SIGINT, SIGINT, SIGTERM})
        ASSERT_EQ(::raise(signo), 0);
    std::cout << "survived" << std::endl;
    ::raise(SIGTERM);
    std::cout << "still running" << std::endl;
}

TEST(SignalWatcher, AWatcherThatKeepsItsHandlersLeavesLaterSignalsHandledAfterItsEnd) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kKeepChildVar, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SignalWatcherChild.KeepsTheHandlersAfterItsEnd"});
    ASSERT_TRUE(child.waitForStarted(60000));
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_TRUE(out.contains("survived\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("still running")) << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.exitCode(), SIGTERM);
}

} // namespace
} // namespace wexlo
