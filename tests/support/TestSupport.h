// Small helpers shared by the tests: a private temporary folder and whole-file reads and writes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace wexlo::test {

// A fresh folder removed when the object goes; path() has no trailing "/".
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.path() + "/" + name; }

private:
    QTemporaryDir dir_;
};

// Writes bytes to a file, creating its folder; fails the current test on error.
void writeFile(const QString& path, const QByteArray& bytes);
// The whole content of a file; an empty array when it cannot be read.
QByteArray readFile(const QString& path);

// Appends bytes to a file; fails the current test on error.
void appendFile(const QString& path, const QByteArray& bytes);

// Processes events until condition holds; false when ms milliseconds went by first. The default
// is a hang guard, far beyond what any wait needs on a loaded machine under the sanitizers: a
// test waits for a state that must come, never for a state that must not.
bool waitFor(const std::function<bool()>& condition, int ms = 60000);

// A hang guard for a call that must return by itself (a time-out, a refused open, a destructor
// that must not wait): when the scope is still not left after ms milliseconds, the test program
// ends at once with a message naming what hung, instead of holding the run until its time-out.
// Choose ms as ten times what the call needs on a loaded machine; how long the call took is not
// checked otherwise.
class HangGuard {
public:
    HangGuard(std::string what, int ms);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable left_;
    // Read by the watchdog thread; atomic, so that it never depends on the lock being seen.
    std::atomic<bool> done_ = false;
    std::thread watchdog_;
};

// The folder of the test fixtures checked in under tests/fixtures.
QString fixturePath(const QString& name);

// Sets (or, with nullptr, unsets) an environment variable for the scope and puts the old value
// back; the time zone is re-read both times, so TZ can be set this way.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace wexlo::test
