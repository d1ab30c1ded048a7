// The caption, the other windows of the program (found through the instance registry by their
// captions, reached by one posted request) and the notification-area icon with its menu.
#include "tailwindow/fTail.h"

#include "platform/TestPoint.h"
#include "platform/instances/InstanceRegistry.h"
#include "settings/uParam.h"
#include "tailwindow/fTailAlerts.h"
#include "util/VantuLog.h"
#include "util/VantuProcess.h"
#include "util/VantuStrings.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>

namespace wexlo {

namespace {

// The caption prefix by which the windows of the program know each other (letter case counts).
const QString kTailCaptionPrefix = QStringLiteral("WEXLO -");

} // namespace

void TFormTail::UpdateCaption() {
    QString caption = QStringLiteral("WEXLO - ") + XApp.Appversion;
    if (DebugMode)
        caption = QStringLiteral("DEBUG - ") + caption;
    FCaption = caption;
    if (!FApplicationTitleShown)
        setWindowTitle(caption);
    if (FInstances)
        FInstances->SetCaption(FCaption);
}

void TFormTail::RegisterInstance() {
    FInstances = std::make_unique<InstanceRegistry>();
    connect(FInstances.get(), &InstanceRegistry::requestReceived, this, &TFormTail::WMTailTray);
    if (FInstances->Register(FCaption, WindowUserData))
        return;
    // The window goes on alone: other windows of the program can neither find nor reach it.
    const QString problem = FInstances->ErrorText();
    qWarning("%s", qUtf8Printable(problem));
    DebugTrace(problem);
}

std::vector<InstanceRecord> TFormTail::CollectTailWindows() const {
    std::vector<InstanceRecord> windows;
    if (!FInstances)
        return windows;
    for (InstanceRecord& record : FInstances->Enumerate())
        if (record.caption.left(kTailCaptionPrefix.size()) == kTailCaptionPrefix)
            windows.push_back(std::move(record));
    return windows;
}

void TFormTail::PostToTailWindows(int request) {
    // A window that closed meanwhile is not told and not missed.
    for (const InstanceRecord& window : CollectTailWindows())
        PostInstanceRequest(window.serverPath, request);
}

void TFormTail::Showall1Click() {
    PostToTailWindows(TailTrayRestore);
}

void TFormTail::Hideall1Click() {
    PostToTailWindows(TailTrayMinimize);
}

bool TFormTail::RestoreTwinWindow(uint32_t crc) {
    if (!FInstances)
        return false;
    const InstanceRecord& self = FInstances->Own();
    bool posted = false;
    // Only a window registered before this one is a twin: of two runs started at the same
    // moment, the later one yields, and never both.
    for (const InstanceRecord& window : CollectTailWindows()) {
        if (window.pid == self.pid || window.userData != crc || !window.RegisteredBefore(self))
            continue;
        if (PostInstanceRequest(window.serverPath, TailTrayRestore) == PostResult::Posted)
            posted = true;
    }
    return posted;
}

void TFormTail::WMTailTray(int wParam) {
    // A closing window is no longer shown or hidden from outside.
    if (FClosed)
        return;
    if (wParam == TailTrayRestore)
        RestoreApp();
    else if (wParam == TailTrayMinimize)
        MinimizeApp();
    else
        return;
    // The process tests see the state a request left.
    PassTestPoint(isVisible() && !isMinimized() ? QStringLiteral("shown")
                                                : QStringLiteral("hidden"));
}

bool TFormTail::TrayIconUsable() const {
    return RzTrayIcon1->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TFormTail::MinimizeApp() {
    // Into the notification area only when the user can get the window back from there.
    if (TrayIconUsable())
        hide();
    else
        showMinimized();
}

void TFormTail::RestoreApp() {
    BringWindowToFront(this);
}

void TFormTail::ShowWexlo1Click() {
    RestoreApp();
}

void TFormTail::Hide1Click() {
    MinimizeApp();
}

void TFormTail::Startnewinstance1Click() {
    int exitCode = 0;
    // A failure is not reported.
    RunProcess(QuoteWith(QCoreApplication::applicationFilePath(), QLatin1Char('"')), exitCode);
}

void TFormTail::ConnectInstanceHandlers() {
    connect(ShowWexlo1, &QAction::triggered, this, &TFormTail::ShowWexlo1Click);
    connect(Hide1, &QAction::triggered, this, &TFormTail::Hide1Click);
    connect(Showall1, &QAction::triggered, this, &TFormTail::Showall1Click);
    connect(Hideall1, &QAction::triggered, this, &TFormTail::Hideall1Click);
    connect(Startnewinstance1, &QAction::triggered, this, &TFormTail::Startnewinstance1Click);
    // The right button opens the icon's menu by itself.
    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    RestoreApp();
            });
}

void TFormTail::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized())
        return;
    // While the icon stands for the window, a minimized window leaves the taskbar for it.
    if (TailRegParam && TailRegParam->MinimizeToTray() && TrayIconUsable())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && TrayIconUsable())
                hide();
        });
}

} // namespace wexlo
