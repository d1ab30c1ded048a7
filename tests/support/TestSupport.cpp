/*
 * Gives the tests files, waits and process-wide state that undo themselves. The file helpers fail
 * the running test through gtest assertions, and the waits pump the Qt event loop. The hang
 * guard's watchdog thread and the environment setter both clean up in their destructors.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace wexlo::test {

TempDir::TempDir() : dir_(QDir::tempPath() + "/wexlo-test-XXXXXX") {
    // EXPECT and not ASSERT: a constructor cannot return early from the test, so a failure is
    // recorded and the object is still built.
    EXPECT_TRUE(dir_.isValid()) << "cannot create a temporary folder";
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // The parent folder is made first, so a path into a new subfolder works; a failure here shows
    // up as the open below failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // In a void helper, ASSERT only leaves this function, so callers check HasFatalFailure to stop
    // too.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void appendFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

HangGuard::HangGuard(std::string what, int ms) {
    watchdog_ = std::thread([this, what = std::move(what), ms] {
        std::unique_lock lock(mutex_);
        // The predicate form returns true whether done_ was set before the wait began or during
        // it, and it ignores spurious wakeups.
        if (left_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_.load(); }))
            return;
        std::fprintf(stderr, "hang guard: %s did not end within %d ms\n", what.c_str(), ms);
        std::fflush(stderr);
        // The process is aborted rather than the test failed, because the hung call still holds
        // the main thread.
        std::abort();
    });
}

HangGuard::~HangGuard() {
    {
        std::lock_guard lock(mutex_);
        // done_ is set under the mutex, so the watchdog cannot test it, see false and then miss
        // the notify below.
        done_ = true;
    }
    left_.notify_all();
    // The thread is joined because it uses this object's members.
    watchdog_.join();
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // This is checked only after condition, so a condition that already holds returns true
        // even with ms 0.
        if (timer.elapsed() > ms)
            return false;
        // Up to 10 ms of events, then a 2 ms sleep, so signals queued from other threads arrive
        // while polling.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString fixturePath(const QString& name) {
#ifdef WEXLO_FIXTURES
    return QStringLiteral(WEXLO_FIXTURES) + "/" + name;
#else
    return name;
#endif
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied now, since setenv may invalidate getenv's pointer.
    if (const char* old = getenv(name))
        old_ = std::string(old);
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
    // tzset makes a change of TZ reach the C time functions at once.
    tzset();
}

ScopedEnv::~ScopedEnv() {
    // A variable that was absent before is removed again, not left set to an empty value.
    if (old_)
        setenv(name_, old_->c_str(), 1);
    else
        unsetenv(name_);
    tzset();
}

} // namespace wexlo::test
