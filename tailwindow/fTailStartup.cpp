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
#include "util/gui/VantuMenus.h"
#include "util/gui/VantuSysInfoGui.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>

namespace wexlo {

void TFormTail::processPendingEvents() {
    QCoreApplication::processEvents();
}

void TFormTail::FormCreate() {
    CreateEngineAndAlertMail();
    CreateTraceLog();
    PrepareView();
    CreateAlertsWindow();
    mustminimize = false;
    TailTabs = -1;
    QString cmdLine;
    ReadEarlyParams(cmdLine);
    LoadDefinitions();
    CreateGlobalParameters();
    TailPanelMaximized = false;
    ResetTailFields();
    BuildEncodingMenu();
    BuildColorCodingMenu();
    // The engine compiles the filter and alert expressions when a pass needs them.
    StartReverseDns();
    CurColorCodingName = TailFileManager->GetCurTailFileOrDEF()->GetTAILColorCodingName();
    LoadGenParam();
    // The stop puts the manager's logic name into the path box: it comes before the box is
    // filled.
    SetTailStatus(tsStop);
    ui->CheckBox_Top->setChecked(TailRegParam->AlwaysOnTop());
    RzStatusPaneRDNS->hide();
    FillPathBox();
    RestoreWindowGeometry();
    setAcceptDrops(true);
    CheckCentralInstall();
    ReadCommandLine(cmdLine);
    TailRegParam->rec.cmdLine = cmdLine;
    UpdateCaption();
    KeepCommandLineCrc(cmdLine);
    RegisterInstance();
    if (mustrecycle && WindowUserData && RestoreTwinWindow(*WindowUserData))
        RequestTerminate();
    TailFileManager->SetCurLogicFN(ui->EditComboBox->text());
    Start1->setText(MenuText(QStringLiteral("Start ") + ui->EditComboBox->text()));
    CurrentIsDay = UseDayColors();
    ApplyColors();
    TimerColor->start();
    // The process tests stop start-up here to send a signal while the window is being made.
    PassTestPoint(QStringLiteral("start-up"));
}

void TFormTail::CreateEngineAndAlertMail() {
    // The read buffer is made by the first pass that needs it.
    TailEngine = std::make_unique<TTailEngine>();
    SetupAlertMail();
}

void TFormTail::CreateTraceLog() {
    TailLogObject = std::make_unique<TXLog>();
    TailLogObject->SetLversion(XApp.Appversion_log);
    TailLogObject->SetLogTimeformat(QStringLiteral("c"));
    SetTailLog(TailLogObject.get());
}

void TFormTail::PrepareView() {
    MemoTail = ui->MemoTailColor;
    MemoTail->SetEnableColor(false);
}

void TFormTail::CreateAlertsWindow() {
    FAlertsWindow = std::make_unique<TFormAlerts>();
    FormAlerts = FAlertsWindow.get();
}

void TFormTail::LoadDefinitions() {
    TailFileManager = std::make_unique<TTailFileManager>();
    TailFileManager->SetErrorReporter(
        [this](const QString& message) { FPrompter->ShowError(this, message); });
    TailFileManager->LoadFromINI();
}

void TFormTail::CreateGlobalParameters() {
    TailRegParam = std::make_unique<TTailRegParam>();
    TailRegParam->SetMainWindow(this);
    TailRegParam->SetErrorReporter(
        [this](const QString& message) { FPrompter->ShowError(this, message); });
}

void TFormTail::ResetTailFields() {
    InvertFilter = false;
    InvertAlert = false;
    MouseButtonDown = false;
    oldAlarmLine = QStringLiteral("KRVWASHERE");
    LastTailFName.clear();
    FReloadRequested = false;
    CurColorCodingName.clear();
    CurTailPosition = 100;
}

void TFormTail::StartReverseDns() {
    ReverseDNS = std::make_unique<TReverseDNS>();
    FRdnsSink = std::make_unique<TRdnsPaneSink>(RzStatusPaneRDNS);
    ReverseDNS->SetRStatus(FRdnsSink.get(), this);
}

void TFormTail::FillPathBox() {
    QFont pathFont = ui->EditComboBox->font();
    pathFont.setFamily(TailRegParam->PathComboFontName());
    ui->EditComboBox->setFont(pathFont);
    ui->RzPanelEditFN->setFont(pathFont);
    ui->EditComboBox->setText(TailFileManager->TailFileList.DefTail()->GetLastlogicFn());
}

void TFormTail::RestoreWindowGeometry() {
    const auto defTail = TailFileManager->TailFileList.DefTail();
    // A stored size of 0 is no size.
    if (defTail->GetkeepWindowSize() && defTail->GetWindowWidht() > 0 &&
        defTail->GetWindowHeight() > 0)
        resize(defTail->GetWindowWidht(), defTail->GetWindowHeight());
    // Holding Shift keeps the window centred; a position never stored (0, 0) is not used.
    if (defTail->GetkeepWindowPos() && !IsShiftDown() &&
        (defTail->GetWindowLeft() != 0 || defTail->GetWindowTop() != 0)) {
        FExplicitPosition = true;
        move(defTail->GetWindowLeft(), defTail->GetWindowTop());
    }
}

void TFormTail::KeepCommandLineCrc(const QString& cmdLine) {
    try {
        uint32_t crc = 0;
        if (TextCRC32(cmdLine, crc)) {
            TailRegParam->rec.cmdLineCRC32 = crc;
            WindowUserData = crc;
        }
    } catch (const Exception&) {
        WindowUserData.reset();
    }
}

void TFormTail::FormClose() {
    TimerColor->stop();
    SetTailStatus(tsStop);
    // An alert mail still on its way is given up without a wait; it shows as a failed send.
    if (MailSender)
        MailSender->GiveUp();
    CloseAlertsWindow();
    StoreWindowGeometryOnClose();
}

void TFormTail::CloseAlertsWindow() {
    // A failure to close the alerts window does not stop the shutdown.
    try {
        processPendingEvents();
        if (FormAlerts)
            FormAlerts->close();
        processPendingEvents();
    } catch (...) {
    }
}

void TFormTail::StoreWindowGeometryOnClose() {
    // A minimized or maximized window stores its normal geometry.
    const auto defTail = TailFileManager->TailFileList.DefTail();
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    const QSize formSize = normal ? size() : normalGeometry().size();
    bool changed = false;
    if (defTail->GetkeepWindowSize())
        changed = defTail->SetWindowsSize(formSize);
    if (defTail->GetkeepWindowPos())
        changed = defTail->SetWindowsPos(pos()) || changed;
    if (changed)
        TailFileManager->SaveToINI();
}

void TFormTail::FormDestroy() {
    DebugTrace(QStringLiteral("WEXLO has stopped normally"));
    // The application ends without the window having been closed: the stop waits for the
    // running pass.
    if (TailStatus() == tsStart)
        SetTailStatus(tsStop);
    WaitForRunningTick();
    TailEngine.reset();
    SaveGenParam();
    FreeOwnedObjects();
}

void TFormTail::FreeOwnedObjects() {
    TailRegParam->SetMainWindow(nullptr);
    TailRegParam.reset();
    TailFileManager.reset();
    ReverseDNS->SetRStatus(nullptr, nullptr);
    ReverseDNS.reset();
    FRdnsSink.reset();
    ReleaseTailLog(TailLogObject.get());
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

} // namespace wexlo
