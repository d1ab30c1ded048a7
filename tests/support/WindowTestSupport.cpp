/*
 * Builds main windows inside a private home and drives their tick. PrivateHome points HOME and
 * XDG_CONFIG_HOME at a temporary folder and resets the process-wide switches. The window factories
 * give every window the harness's prompter. The tick helpers start, stop or force a tick and then
 * use waitFor until TickRunning is false. Controls are found by object name, so renaming one in
 * the window breaks these helpers.
 */
#include "support/WindowTestSupport.h"

#include "platform/CommandLine.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/TailWidgets.h"
#include "util/VantuLog.h"
#include "util/gui/VantuSysInfoGui.h"

#include <QDir>
#include <QLineEdit>
#include <QTimer>

namespace wexlo::test {

namespace {

// Every process-wide switch a window reads, cleared.
void clearSwitches() {
    DebugMode = false;
    IniFileOverride.clear();
    ColorCodingIniOverride.clear();
}

} // namespace

// Members are built in declaration order, so dir_ exists before home_ and config_ use its path.
// They are destroyed in reverse, so the environment goes back before the folder is removed.
PrivateHome::PrivateHome()
    : home_("HOME", dir_.path().toLocal8Bit().constData()),
      config_("XDG_CONFIG_HOME",
              (dir_.path() + QStringLiteral("/.config")).toLocal8Bit().constData()) {
    InitProgramInfo();
    const QString exe = dir_.path() + QStringLiteral("/exe");
    QDir().mkpath(exe);
    SetExecutableDirForTesting(exe);
    clearSwitches();
    // The value false makes Shift count as up whatever the keyboard does; the destructor's nullopt
    // gives that decision back.
    SetShiftDownOverride(false);
    SetProcessArguments({QStringLiteral("/usr/bin/wexlo")});
}

PrivateHome::~PrivateHome() {
    SetShiftDownOverride(std::nullopt);
    SetExecutableDirForTesting(QString());
    clearSwitches();
}

std::unique_ptr<TFormTail> newWindow(std::shared_ptr<UiPrompter> prompter,
                                     std::optional<bool> worker) {
    auto window = std::make_unique<TFormTail>(std::move(prompter));
    // The parameter is set only when worker is given, and before the window is returned, so the
    // first start already uses it.
    if (worker)
        inside(*window).SetGlobalParameter("usethread", *worker);
    return window;
}

TFormTail& WindowHarness::makeWindow(std::optional<bool> worker) {
    window = newWindow(prompter, worker);
    return *window;
}

void startTailing(TFormTail& w, const QString& name) {
    w.findChild<QLineEdit*>(QStringLiteral("EditComboBox"))->setText(name);
    w.SetTailStatus(tsStart);
    // ASSERT here only leaves startTailing; callers stop through HasFatalFailure, as follow does.
    ASSERT_EQ(w.TailStatus(), tsStart);
}

void follow(TFormTail& w, const QString& name, int guardMs) {
    startTailing(w, name);
    if (::testing::Test::HasFatalFailure())
        return;
    // The timer is stopped first, then the start's tick, which may still be running, is waited
    // for; after that, no tick comes unless the test asks for it.
    tickTimer(w)->stop();
    ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }, guardMs));
}

void forcedTick(TFormTail& w, int guardMs) {
    // Any running tick is waited for first, so the reload request and the Timer1Timer call below
    // start a tick of their own.
    ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }, guardMs));
    w.RequestReload();
    w.Timer1Timer();
    ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }, guardMs));
}

bool duringTick(TFormTail& w, const std::function<void()>& act) {
    bool ranInTick = false;
    // The call is dropped with scope if the tick never processed events.
    QObject scope;
    // A queued call runs only at the next event processing. If the tick processes events while it
    // runs, act runs in mid-tick, and ranInTick records TickRunning at that moment.
    QMetaObject::invokeMethod(
        &scope,
        [&] {
            ranInTick = w.TickRunning();
            act();
        },
        Qt::QueuedConnection);
    // If this returns without processing events, scope is destroyed at return and the queued call
    // is dropped, leaving ranInTick false.
    w.Timer1Timer();
    return ranInTick;
}

void useSmtpServer(TFormTail& w, int port, const QString& from) {
    TFormTailTestAccess window = inside(w);
    window.SetGlobalParameter("smtpserver", QStringLiteral("127.0.0.1"));
    window.SetGlobalParameter("smtpserverport", QString::number(port));
    window.SetGlobalParameter("smtpfrom", from);
    window.SetGlobalParameter("smtpauth", 2);
}

TMemo* memo(const TFormTail& w) {
    // A missing control records a test failure and gives nullptr.
    return control<TMemo>(w, "MemoTailColor");
}

TStatusPane* pane(const TFormTail& w, const char* name) {
    return control<TStatusPane>(w, name);
}

QTimer* tickTimer(const TFormTail& w) {
    return control<QTimer>(w, "Timer1");
}

QString lastLine(const TFormTail& w) {
    const QString text = memo(w)->toPlainText();
    // With no newline, lastIndexOf gives -1 and the whole text is returned; text ending in a
    // newline gives an empty string.
    return text.mid(text.lastIndexOf(u'\n') + 1);
}

} // namespace wexlo::test
