// What the main window's tests share: message boxes nobody answers, a private home, a fixture
// with one window in it, the steps that make the window follow a file tick by tick, and the
// window's controls by their object names.
#pragma once

#include "support/FormTailTestAccess.h"
#include "support/TestSupport.h"
#include "tailwindow/fTail.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace wexlo {

class TMemo;
class TStatusPane;

namespace test {

// Message boxes nobody answers: every text is kept, every question is answered No.
class RecordingPrompter : public UiPrompter {
public:
    void ShowMessage(QWidget*, const QString& text) override { messages.append(text); }
    void ShowError(QWidget*, const QString& text) override { errors.append(text); }
    bool AskYesNo(QWidget*, const QString& text) override {
        questions.append(text);
        return false;
    }
    QStringList messages;
    QStringList errors;
    QStringList questions;
};

// A private home for the windows of one test: HOME, the application-data folder, the registry
// file and the folder "beside the executable" lie in a fresh temporary folder; the process
// arguments are the program's path alone, and every process-wide switch (debug mode, the ini
// overrides, Shift held) starts cleared. The per-user folder is not made: the window makes it
// when it needs it. Leaving puts the environment back and clears the switches again.
class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.file(name); }
    // The per-user folder and the definitions file in it.
    QString userDir() const { return dir_.path() + QStringLiteral("/.config/wexlo"); }
    QString iniPath() const { return userDir() + QStringLiteral("/wexlo.ini"); }

private:
    TempDir dir_;
    ScopedEnv home_;
    ScopedEnv config_;
};

// How long the window's steps below may take before they count as hung: far beyond what they
// need on a loaded machine under the sanitizers.
inline constexpr int kHangGuardMs = 60000;

// A new main window that shows its messages to prompter. With worker, its ticks run in a
// worker thread (true) or on the UI thread (false); without, the global parameters decide.
std::unique_ptr<TFormTail> newWindow(std::shared_ptr<UiPrompter> prompter,
                                     std::optional<bool> worker = std::nullopt);

// A private home and at most one main window in it; the window goes before the home.
struct WindowHarness {
    // A new window in place of the last one, which goes once the new one is made.
    TFormTail& makeWindow(std::optional<bool> worker = std::nullopt);
    QString file(const QString& name) const { return home.file(name); }

    PrivateHome home;
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    std::unique_ptr<TFormTail> window;
};

// The harness as a test fixture: the window goes at the end of the test, inside it.
class MainWindowTest : public ::testing::Test, public WindowHarness {
protected:
    void TearDown() override { window.reset(); }
};

// The window's state that no control shows.
inline TFormTailTestAccess inside(TFormTail& window) {
    return TFormTailTestAccess(window);
}

// Puts name into the path box and starts; the window is then tailing.
void startTailing(TFormTail& w, const QString& name);
// startTailing, then the tick timer stopped once the start's tick has ended: from then on only
// the ticks the test runs come.
void follow(TFormTail& w, const QString& name, int guardMs = kHangGuardMs);
// One forced tick, run to its end once the tick before has ended.
void forcedTick(TFormTail& w, int guardMs = kHangGuardMs);
// Runs one tick of a window that ticks on its own thread, and act from that tick's event
// processing, as a click or a key comes while a tick runs. True when act ran while the tick ran.
bool duringTick(TFormTail& w, const std::function<void()>& act);
// Sends the window's alert mails to the SMTP server on 127.0.0.1 at port, from from and without
// authentication, set as a load of the global parameters sets them.
void useSmtpServer(TFormTail& w, int port,
                   const QString& from = QStringLiteral("wexlo@example.org"));

// The child of parent with the object name name; a test failure when there is none.
template <typename T> T* control(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        ADD_FAILURE() << "no control " << name;
    return found;
}

// The window's view, a status pane by its name, and the tick timer.
TMemo* memo(const TFormTail& w);
TStatusPane* pane(const TFormTail& w, const char* name);
QTimer* tickTimer(const TFormTail& w);
// The view's last line.
QString lastLine(const TFormTail& w);

} // namespace test
} // namespace wexlo
