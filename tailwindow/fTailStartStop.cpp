// Starting and stopping the tail of the main window. FTailing (engine/TailingState.h)
// names the states and the moves: the window asks it what to do and reports each path's begin
// and end to it.
#include "tailwindow/fTail.h"

#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/TailColors.h"
#include "tailwindow/TailThread.h"
#include "tailwindow/TailWidgets.h"
#include "ui_fTail.h"
#include "util/VantuDates.h"
#include "util/VantuFiles.h"
#include "util/VantuStrings.h"
#include "util/gui/VantuMenus.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace wexlo {

namespace {

// Reports the end of a start or stop path to the tailing state when the path is left, also by
// an error.
class PathEndScope {
public:
    PathEndScope(TTailingState& state, bool (TTailingState::*ends)())
        : state_(state), ends_(ends) {}
    ~PathEndScope() { (state_.*ends_)(); }
    PathEndScope(const PathEndScope&) = delete;
    PathEndScope& operator=(const PathEndScope&) = delete;

private:
    TTailingState& state_;
    bool (TTailingState::*ends_)();
};

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Checks a box that is not checked; never unchecks it.
void checkWhenOn(QCheckBox* box, bool on) {
    if (on)
        box->setChecked(true);
}

} // namespace

int TFormTail::TailStatus() const {
    switch (FTailing.Status()) {
    case TTailingState::EStatus::Created:
        return tsCreated;
    case TTailingState::EStatus::Stopped:
    case TTailingState::EStatus::Stopping:
        return tsStop;
    case TTailingState::EStatus::Starting:
    case TTailingState::EStatus::Tailing:
        return tsStart;
    }
    return tsCreated;
}

void TFormTail::SetTailStatus(int value) {
    using ERequest = TTailingState::ERequest;
    const ERequest request = value == tsStop    ? ERequest::Stop
                             : value == tsStart ? ERequest::Start
                                                : ERequest::None;
    CarryOut(FTailing.Ask(request));
}

void TFormTail::CarryOut(TTailingState::EAction action) {
    using EAction = TTailingState::EAction;
    while (action == EAction::RunStopPath || action == EAction::RunStartPath) {
        if (action == EAction::RunStopPath)
            RunStopPath();
        else
            RunStartPath();
        action = FTailing.TakePending();
    }
}

void TFormTail::WaitForRunningTick() {
    // The worker serves itself through blocking hand-overs, so the UI thread keeps handling
    // events while it waits. Each round is bounded: the end of the worker's pass wakes the loop,
    // and so does a short timer, so a missed wake-up costs a few milliseconds, never a hang. A
    // loop that returns at once (the application is quitting) still handles the events each
    // round.
    while (FWorker && FTailing.Tick() == TTailingState::ETick::OnWorker) {
        if (Timer1->isActive())
            Timer1->stop();
        QEventLoop loop;
        connect(FWorker.get(), &TTailThread::PassEnded, &loop, &QEventLoop::quit);
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        if (FTailing.Tick() == TTailingState::ETick::OnWorker)
            loop.exec();
        processPendingEvents();
    }
    EndWorker();
}

// The stop path.
void TFormTail::RunStopPath() {
    FTailing.StopBegins();
    PathEndScope pathEnd(FTailing, &TTailingState::StopEnds);
    ShowStopping();
    // Whatever the thread switch says now, a running worker is waited for, and the end of its
    // last pass carried out.
    WaitForRunningTick();
    CarryOutKeptEnd();
    // An alert mail on its way is not waited for: it goes on on its own thread, bounded by its
    // time-outs, and its outcome shows when it comes, as it would while tailing.
    StoreWindowSizeOnStop();
    ShowStoppedControls();
    CurColorCodingName = ColorCodingOnStop(CurColorCodingName);
    ApplyColorCoding(CurColorCodingName, true);
    ui->PanelCB->hide();
    // No pass runs now. A pass that waits after a failure for want of memory is tried again at
    // the next start.
    if (!FTailing.TickRunning()) {
        TailEngine->ReleaseReadBuffer();
        TailEngine->EndMemoryWait();
    }
    processPendingEvents();
    ApplyColors();
}

void TFormTail::ShowStopping() {
    Timer1->stop();
    processPendingEvents();
    RzStatusPanesSTATE->setText(QStringLiteral("STOPPING"));
    processPendingEvents();
}

void TFormTail::ShowStoppedControls() {
    ui->RzBitBtnStart->show();
    ui->RzBitBtnStop->hide();
    ui->EditComboBox->setText(TailFileManager->GetCurLogicFN());
    ui->RzPanelEditFN->hide();
    ui->EditComboBox->show();
    RzStatusPanesSTATE->setText(QStringLiteral("STOPPED"));
    try {
        Start1->setText(
            MenuText(QStringLiteral("Start ") + TailFileManager->GetCurTailAliasLogicFN()));
    } catch (const std::exception&) {
        Start1->setText(QStringLiteral("Start"));
    }
}

void TFormTail::StoreWindowSizeOnStop() {
    const std::shared_ptr<TTailFile> entry = TailFileManager->GetCurTailFile();
    if (!entry)
        return;
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    const QSize formSize = normal ? size() : normalGeometry().size();
    try {
        OldOffset = ui->RzSpinEditOffset->value();
        OldFn = TailFileManager->GetCurPhysicalFn();
        if (!entry->SetWindowsSize(formSize))
            return;
        try {
            // Other windows may have saved the file meanwhile: their changes survive.
            TailFileManager->LoadFromINI();
            TailFileManager->SetCurLogicFN(TailFileManager->GetCurLogicFN());
            const std::shared_ptr<TTailFile> again = TailFileManager->GetCurTailFile();
            if (again) {
                try {
                    again->SetWindowsSize(formSize);
                } catch (const std::exception& e) {
                    FPrompter->ShowError(this,
                                         QStringLiteral("TFormTail.SetTailStatus.tsStop-3 : ") +
                                             QString::fromLocal8Bit(e.what()));
                }
                TailFileManager->SaveToINI();
            }
        } catch (const std::exception& e) {
            FPrompter->ShowError(this, QStringLiteral("TFormTail.SetTailStatus.tsStop-2 : ") +
                                           QString::fromLocal8Bit(e.what()));
        }
    } catch (const std::exception& e) {
        FPrompter->ShowError(this, QStringLiteral("TFormTail.SetTailStatus.tsStop : ") +
                                       QString::fromLocal8Bit(e.what()));
    }
}

// The start path.
void TFormTail::RunStartPath() {
    const QString pathText = ui->EditComboBox->text();
    if (IsBlank(pathText)) {
        AppendViewLine(FormatDateTime(QStringLiteral("ddddd tt"), Now()) +
                       QStringLiteral(" - No filename entered !"));
        return;
    }
    FTailing.StartBegins();
    PathEndScope pathEnd(FTailing, &TTailingState::StartEnds);
    ui->RzSpinEditOffset->setValue(0);
    lastPlaySoundDT = Now();
    LastMemoChangeDT = Now();
    FClearViewRequested = false;
    FLastPassShown = false;
    TailFileManager->SetCurLogicFN(pathText);
    TailFileManager->SetLastLogicFN(pathText);
    const std::shared_ptr<TBaseTailFile> def = TailFileManager->GetCurTailFileOrDEF();
    ApplyDefinitionOptions(*def);
    ForgetPreviousFile();
    // The physical file (a pattern may scan a folder) and the offset kept for it.
    RzStatusPanesSTATE->setText(QStringLiteral("Loading filelist..."));
    processPendingEvents();
    QString physical;
    {
        WaitCursor cursor;
        physical = TailFileManager->GetCurPhysicalFn();
        ui->RzSpinEditOffset->setValue(physical != OldFn ? 0 : OldOffset);
    }
    ui->RzSpinEditBufKo->setValue(def->Getbufvalue());
    ApplyTailFont(*def);
    RestoreEntryWindowSize();
    RefreshCounter = 0;
    CurRefreshRate = def->GetRefreshRate();
    ShowTailingControls();
    // With "new lines only", nothing before the file's present end is shown.
    NewLineOffset = def->GetNewLineOnly() ? FileSizeOf(physical) : 0;
    CurColorCodingName = def->GetTAILColorCodingName();
    if (CurColorCodingName != ColorCodingLeaveName)
        ApplyColorCoding(CurColorCodingName, true);
    // The first tick runs now, inside the start path.
    Timer1Timer();
    Timer1->start();
    ApplyColors();
}

void TFormTail::ApplyDefinitionOptions(const TBaseTailFile& def) {
    // A box whose state changes runs its handler as a click would.
    ui->CheckBoxCompactSpace->setChecked(def.Getkillspace());
    ItemCompactLine->setChecked(def.Getkillline());
    ui->CheckBoxTabs->setChecked(def.Getusetabs());
    ui->CheckBoxWrap->setChecked(def.GetWrap());
    ui->RzSpinEditTab->setValue(def.Gettabsvalue());
    if (!def.GetAlarmStr().isEmpty())
        ui->RzComboBoxAlarm->setEditText(def.GetAlarmStr());
    checkWhenOn(ui->CheckBoxAlert, def.GetAlarm());
    if (!def.GetFilterStr().isEmpty())
        ui->RzComboBoxFilter->setEditText(def.GetFilterStr());
    checkWhenOn(ui->CheckBoxFilter, def.GetFilter());
    ui->CheckBoxAutoOffset->setChecked(def.Getautooffset());
}

void TFormTail::ForgetPreviousFile() {
    LastTailFName.clear();
    MailAlert->DropPending();
    MailAlert->ForgetLastSent();
}

void TFormTail::RestoreEntryWindowSize() {
    // A stored size of 0 is no size.
    const std::shared_ptr<TTailFile> entry = TailFileManager->GetCurTailFile();
    if (entry && entry->GetkeepWindowSize() && entry->GetWindowWidht() > 0 &&
        entry->GetWindowHeight() > 0)
        resize(entry->GetWindowWidht(), entry->GetWindowHeight());
}

void TFormTail::ShowTailingControls() {
    ui->PanelCB->show();
    ui->RzBitBtnStart->hide();
    ui->RzBitBtnStop->show();
    ui->EditComboBox->hide();
    ui->RzPanelEditFN->setNames(TailFileManager->GetCurTailAlias(),
                                TailFileManager->GetCurLogicFN());
    ui->RzPanelEditFN->show();
}

} // namespace wexlo
