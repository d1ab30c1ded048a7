// SIGTERM and SIGINT reach the event loop once, as a queued request.
#include "platform/SignalWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>

namespace wexlo {
namespace {

int pumpUntil(const int& count, int wanted, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (count < wanted && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return count;
}

extern "C" void customHandler(int) {}

TEST(SignalWatcher, TheFirstSignalIsReportedFromTheLoopAndLaterOnesAreSwallowed) {
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.isActive());
    int count = 0;
    int number = 0;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, [&](int signo) {
        ++count;
        number = signo;
    });
    ASSERT_EQ(::raise(SIGTERM), 0);
    // Nothing runs inside the handler: the report waits for the event loop.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pumpUntil(count, 1, 2000), 1);
    EXPECT_EQ(number, SIGTERM);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    pumpUntil(count, 2, 200);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(watcher.receivedSignal(), SIGTERM);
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
    }
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, customHandler);
    ::sigaction(SIGINT, &saved, nullptr);

    // The handlers can be taken again once released.
    SignalWatcher again;
    EXPECT_TRUE(again.isActive());
}

} // namespace
} // namespace wexlo
