// The main window's start-up (in a fixed order that later steps rely on), its shutdown, and the
// stopped state that start-up puts it in.
#include "tailwindow/fTail.h"

#include "platform/TestPoint.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTailAlerts.h"
#include "ui_fTail.h"
#include "util/VantuCrc.h"
#include "util/VantuDates.h"
#include "util/VantuLog.h"
#include "util/VantuRegex.h"
#include "util/VantuReverseDns.h"
#include "util/VantuStrings.h"
#include "util/gui/VantuSysInfoGui.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>

namespace wexlo {

namespace {

// The tail zone's top in the window's design, in pixels.
constexpr int kTailZoneDesignTop = 88;

// "&" in a menu caption marks a shortcut letter; a file name must show as it is.
QString menuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void processPendingEvents() {
    QCoreApplication::processEvents();
}

} // namespace

void TFormTail::FormCreate() {
    // 1: the read buffer is made by the first pass that needs it.
    TailEngine = std::make_unique<TTailEngine>();
    SetupAlertMail();
    // 2
    TailLogObject = std::make_unique<TXLog>();
    TailLogObject->lversion = XApp.Appversion_log;
    TailLogObject->log_timeformat = QStringLiteral("c");
    TailLog = TailLogObject.get();
    // 3
    MemoTail = ui->MemoTailColor;
    MemoTail->EnableColor = false;
    // 4
    delete FormAlerts;
    FormAlerts = new TFormAlerts();
    // 5
    mustminimize = false;
    TailTabs = -1;
    // 6
    QString cmdLine;
    ReadEarlyParams(cmdLine);
    // 7
    TailFileManager = std::make_unique<TTailFileManager>();
    TailFileManager->SetErrorReporter(
        [this](const QString& message) { FPrompter->ShowError(this, message); });
    TailFileManager->LoadFromINI();
    // 8
    TailRegParam = std::make_unique<TTailRegParam>();
    TailRegParam->SetMainWindow(this);
    TailRegParam->SetErrorReporter(
        [this](const QString& message) { FPrompter->ShowError(this, message); });
    // 9
    TailPanelMaximized = false;
    TailPanelOriginalTop = kTailZoneDesignTop;
    // 10
    InvertFilter = false;
    InvertAlert = false;
    MouseButtonDown = false;
    oldAlarmLine = QStringLiteral("KRVWASHERE");
    LastTailFName.clear();
    LastTailFileAge = 0;
    LastAlarmEmailDT = 0;
    AlarmEMailBody.clear();
    nbpendingalert = 0;
    ForceReload = false;
    CurColorCodingName.clear();
    CurTailPosition = 100;
    // 11
    BuildEncodingMenu();
    // 12: the colour-coding menu is built with the colour-coding schemes (not available yet).
    // 13: the engine compiles the filter and alert expressions when a pass needs them.
    // 14
    ReverseDNS = std::make_unique<TReverseDNS>();
    FRdnsSink = std::make_unique<TRdnsPaneSink>(RzStatusPaneRDNS);
    ReverseDNS->SetRStatus(FRdnsSink.get(), this);
    // 15
    CurColorCodingName = TailFileManager->GetCurTailFileOrDEF()->GetTAILColorCodingName();
    // 16
    LoadGenParam();
    // 17
    SetTailStatus(tsStop);
    // 18
    ui->CheckBox_Top->setChecked(TailRegParam->AlwaysOnTop());
    // 19
    RzStatusPaneRDNS->hide();
    // 20
    QFont pathFont = ui->EditComboBox->font();
    pathFont.setFamily(TailRegParam->PathComboFontName());
    ui->EditComboBox->setFont(pathFont);
    ui->RzPanelEditFN->setFont(pathFont);
    const auto defTail = TailFileManager->TailFileList.DefTail();
    ui->EditComboBox->setText(defTail->GetLastlogicFn());
    // 21: a stored size of 0 is no size.
    if (defTail->GetkeepWindowSize() && defTail->GetWindowWidht() > 0 &&
        defTail->GetWindowHeight() > 0)
        resize(defTail->GetWindowWidht(), defTail->GetWindowHeight());
    // 22: holding Shift keeps the window centred; a position never stored (0, 0) is not used.
    if (defTail->GetkeepWindowPos() && !IsShiftDown() &&
        (defTail->GetWindowLeft() != 0 || defTail->GetWindowTop() != 0)) {
        FExplicitPosition = true;
        move(defTail->GetWindowLeft(), defTail->GetWindowTop());
    }
    // 23
    setAcceptDrops(true);
    // 24
    CheckCentralInstall();
    // 25
    ReadCommandLine(cmdLine);
    // 26
    TailRegParam->rec.cmdLine = cmdLine;
    // 27
    UpdateCaption();
    // 28
    try {
        uint32_t crc = 0;
        if (TextCRC32(cmdLine, crc)) {
            TailRegParam->rec.cmdLineCRC32 = crc;
            WindowUserData = crc;
        }
    } catch (const Exception&) {
        WindowUserData.reset();
    }
    // 29
    if (mustrecycle && WindowUserData && RestoreTwinWindow(*WindowUserData))
        RequestTerminate();
    // 30
    TailFileManager->SetCurLogicFN(ui->EditComboBox->text());
    Start1->setText(menuText(QStringLiteral("Start ") + ui->EditComboBox->text()));
    // 31
    CurrentIsDay = UseDayColors();
    ApplyColors();
    TimerColor->start();
    // The process tests stop start-up here to send a signal while the window is being made.
    PassTestPoint(QStringLiteral("start-up"));
}

void TFormTail::FormClose() {
    // 1
    TimerColor->stop();
    // 2
    SetTailStatus(tsStop);
    // 3: a failure to close the alerts window does not stop the shutdown.
    try {
        processPendingEvents();
        if (FormAlerts)
            FormAlerts->close();
        processPendingEvents();
    } catch (...) {
    }
    // 4, 5: a minimized or maximized window stores its normal geometry.
    const auto defTail = TailFileManager->TailFileList.DefTail();
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    const QSize formSize = normal ? size() : normalGeometry().size();
    bool changed = false;
    if (defTail->GetkeepWindowSize())
        changed = defTail->SetWindowsSize(formSize);
    if (defTail->GetkeepWindowPos())
        changed = defTail->SetWindowsPos(pos()) || changed;
    // 6
    if (changed)
        TailFileManager->SaveToINI();
}

void TFormTail::FormDestroy() {
    // 1
    DebugTrace(QStringLiteral("WEXLO has stopped normally"));
    // 2: the application ends without the window having been closed.
    if (TailStatus() == tsStart)
        SetTailStatus(tsStop);
    WaitForRunningTick();
    // 3
    TailEngine.reset();
    // 4
    SaveGenParam();
    // 5
    TailRegParam->SetMainWindow(nullptr);
    TailRegParam.reset();
    TailFileManager.reset();
    ReverseDNS->SetRStatus(nullptr, nullptr);
    ReverseDNS.reset();
    FRdnsSink.reset();
    TailLog = nullptr;
    TailLogObject.reset();
}

void TFormTail::CheckBox_TopClick(bool checked) {
    const int previous = TailStatus();
    SetTailStatus(tsStop);
    const bool wasVisible = isVisible();
    // Changing the flag hides a shown window; one not shown yet must stay hidden.
    setWindowFlag(Qt::WindowStaysOnTopHint, checked);
    if (wasVisible)
        show();
    SetTailStatus(previous);
}

// --- Caption, colours, instances -------------------------------------------------------------

void TFormTail::UpdateCaption() {
    QString caption = QStringLiteral("WEXLO - ") + XApp.Appversion;
    if (DebugMode)
        caption = QStringLiteral("DEBUG - ") + caption;
    FCaption = caption;
    if (!FApplicationTitleShown)
        setWindowTitle(caption);
}

bool TFormTail::IsDaytime() const {
    const int hour = QTime::currentTime().hour();
    return TailRegParam->rec.DayStartAt <= hour && hour < TailRegParam->rec.NightStartAt;
}

bool TFormTail::UseDayColors() const {
    return TailRegParam->rec.SwitchDayColor ? IsDaytime() : true;
}

// The window colours come with the colour work; until then the window keeps its palette.
void TFormTail::ApplyColors() {}

// The central install check is built inert: with no account list it never acts.
void TFormTail::CheckCentralInstall() {}

// Other windows are reached through the instance registry, which is not built yet: no twin is
// found.
bool TFormTail::RestoreTwinWindow(uint32_t crc) {
    Q_UNUSED(crc);
    return false;
}

} // namespace wexlo
