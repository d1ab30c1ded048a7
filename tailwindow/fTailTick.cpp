// The tick of the main window: the tick timer's handler and the window's side of the tail
// routine. A tick keeps one fixed order:
//
//   count, snapshot -> (idle: end of tick)
//   read pass (TTickPass, engine/TailTick.h): begin -> file choice -> presence -> encoding,
//              date -> quick skip? -> read cycles (engine) -> view and panes | missing file |
//              "Exception : " -> end of read pass -> end of tick
//
// The count and the snapshot (TPassSnapshot) are taken here, on the UI thread; the read pass
// reads nothing of the window, its definitions or the global parameters but the snapshot, and
// asks the window to show what it finds through ITickWindow. In worker mode the pass runs in
// the worker thread and those calls go over to the UI thread in blocking hand-overs, except
// for a pass that finds nothing new: its end is kept for the next tick, which carries it out
// before it counts, so an idle window wakes its UI thread once a tick, for the timer.
#include "tailwindow/fTail.h"

#include "engine/TailMemory.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/AlertSound.h"
#include "tailwindow/SanitizerHandOver.h"
#include "tailwindow/ShownValues.h"
#include "tailwindow/TailThread.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTailAlerts.h"
#include "ui_fTail.h"
#include "ui_fTailAlerts.h"
#include "util/VantuDates.h"
#include "util/VantuLog.h"
#include "util/VantuReverseDns.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"
#include "util/gui/VantuMenus.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

namespace wexlo {

namespace {

// A date-time number in local time from nanoseconds since the epoch; 0 stays 0.
TDateTime ageToDateTime(int64_t ns) {
    if (ns == 0)
        return 0;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ns / 1000000);
    return DateTimeFromQt(utc.toLocalTime());
}

int64_t wholeSeconds(TDateTime span) {
    return static_cast<int64_t>(std::trunc(span * 86400.0));
}

} // namespace

// --- Texts and numbers ------------------------------------------------------------------------

QString TrayHintText(const QString& fileName) {
    if (fileName.size() <= 80)
        return fileName;
    return QStringLiteral("...") + fileName.right(77);
}

QString TaskbarText(const QString& fileName, bool removePath) {
    if (removePath) {
        const qsizetype slash = fileName.lastIndexOf(u'/');
        return QStringLiteral("Wx ") + fileName.mid(slash + 1);
    }
    return QStringLiteral("Wexlo ") + fileName;
}

QString FileTypeName(TxFileType type) {
    switch (type) {
    case txAnsiOrByte:
        return QStringLiteral("Ansi/B");
    case txUTF8:
        return QStringLiteral("UTF8");
    case txUTF16:
        return QStringLiteral("UTF16");
    case txUTF16BIG:
        return QStringLiteral("UTF16B");
    case txUTF32:
        return QStringLiteral("UTF32");
    case txUTF32BIG:
        return QStringLiteral("UTF32B");
    case txRTF:
        return QStringLiteral("RTF");
    case txWDOC:
        return QStringLiteral("DOC");
    case txOEMOrByte:
        return QStringLiteral("OEM/B");
    }
    return QStringLiteral("?");
}

QString FilePaneText(int64_t sizeBytes, TDateTime age, TxFileType type, int charEncoding) {
    QString size;
    FormatByteSize(true, QString(), size, sizeBytes);
    QString agePart;
    try {
        agePart = QStringLiteral("Age=") + FormatDateTime(QStringLiteral("ddddd tt"), age);
    } catch (const std::exception&) {
        agePart = QStringLiteral("Age=?");
    }
    QString text = QStringLiteral("Size=") + size + QStringLiteral(", ") + agePart +
                   QStringLiteral(", Type=") + FileTypeName(type);
    if (charEncoding < 2)
        text += QStringLiteral(" (A)");
    return text;
}

QString WaitingText(bool autotimer, bool fastRead, int refreshCounter, bool workerMode) {
    QString text = autotimer ? QStringLiteral("Autowait. ") : QStringLiteral("Waiting ");
    text += u'(' + QString::number(refreshCounter) + QStringLiteral("s)");
    if (fastRead)
        text = QStringLiteral("F+") + text;
    if (workerMode)
        text += u'*';
    return text;
}

int AdaptRefreshRate(bool autotimer, bool changedOrForced, int64_t passSeconds, int refreshRate,
                     int curRefreshRate, int64_t idleSeconds) {
    if (!autotimer)
        return curRefreshRate;
    if (changedOrForced)
        return static_cast<int>(std::max<int64_t>(refreshRate, passSeconds + 1));
    if (curRefreshRate < idleSeconds)
        return std::min(60, curRefreshRate + 1);
    return curRefreshRate;
}

// --- The tick timer ---------------------------------------------------------------------------

void TFormTail::Timer1Timer() {
    CarryOutKeptEnd();
    const bool onWorker = TailRegParam->UseTHREAD();
    using ETick = TTailingState::ETick;
    if (FTailing.BeginTick(onWorker ? ETick::OnWorker : ETick::OnUiThread) !=
        TTailingState::EAction::RunTick)
        return;
    DoWexlo(onWorker);
    if (!onWorker)
        CarryOut(FTailing.TakePending());
}

// --- The tail routine -------------------------------------------------------------------------

// The window as a tick's read pass sees it. On the UI thread each call goes straight through,
// and pending events are processed where the tick lets the window answer. From a worker the
// calls cross to the UI thread in blocking hand-overs, the worker waiting for each: the calls
// that answer nothing and need not show at once are held and go with the next hand-over, so
// that a tick crosses as few times as it can; a tick that finds nothing new does not cross at
// all: what it holds and its end wait for the UI thread's next tick (KeepTickEnd). The
// beginning of a worker's pass (its start time, the tray icon) is shown before the worker gets
// the pass (DoWexlo); its state text goes with the first hand-over, so that no passing text
// waits on the UI thread for a pass that may never cross.
class TFormTail::TTickWindow final : public ITickWindow {
public:
    TTickWindow(TFormTail& window, bool onWorker) : w_(window), onWorker_(onWorker) {}

    void ShowReadPassBegins() override {
        if (onWorker_) {
            held_.clear();
            crossed_ = false;
            shownOut_ = {};
            Hold([this] { w_.ShowStateOnUi(w_.FTick, QStringLiteral("Loading filelist...")); });
            return;
        }
        w_.ShowReadPassBegins(w_.FTick);
        ProcessEvents();
    }
    void ShowState(const QString& text) override {
        // Once a stop is asked for, STATE keeps "STOPPING" until the tick has ended.
        if (StopAsked())
            return;
        Call([this, &text] { w_.ShowStateOnUi(w_.FTick, text); });
        ProcessEvents();
    }
    bool StopAsked() const override { return w_.FTailing.StopAsked(); }
    void ShowFollowedFile(const QString& physical, bool removePath) override {
        Hold([this, physical, removePath] { w_.ShowFollowedFile(physical, removePath); });
    }
    void ShowFileFacts(TxFileType type, int64_t ageNs) override {
        Hold([this, type, ageNs] { w_.ShowFileFacts(type, ageNs); });
    }
    void ShowResult(const TPassResult& result, const TPassSettings& settings, bool differs,
                    int64_t ageNs, TResultShown& shown) override {
        if (!onWorker_) {
            shown = w_.ShowResult(w_.FTick, result, settings, differs, ageNs);
            ProcessEvents();
            return;
        }
        // A held step may run after the pass has ended (KeepTickEnd): it fills its own record,
        // which the hand-over that runs it copies into shown.
        auto out = std::make_shared<TResultShown>();
        shownOut_ = {out, &shown};
        Hold([this, result, settings, differs, ageNs, out] {
            *out = w_.ShowResult(w_.FTick, result, settings, differs, ageNs);
        });
    }
    void ShowMissingFile(bool blankName, const QString& fileName) override {
        Hold([this, blankName, fileName] { w_.ShowMissingFile(w_.FTick, blankName, fileName); });
        ProcessEvents();
    }
    void EndTick(bool nothingNew) override {
        const auto end = [this] {
            w_.EndReadPass(w_.FTick);
            w_.EndTickOnUi(w_.FTick, *w_.FTick.snap->def);
        };
        // Nothing new and nothing shown yet: the UI thread is left asleep. A stop asked for
        // meanwhile waits for this tick, so its end crosses now; so does the end of a pass
        // whose count down is longer than a tick, which its waiting text shows at once.
        if (onWorker_ && nothingNew && !crossed_ && !StopAsked() && CountsDownOneTick()) {
            std::vector<std::function<void()>> steps = std::exchange(held_, {});
            steps.emplace_back(end);
            shownOut_ = {};
            w_.KeepTickEnd(std::move(steps), w_.FPassClock());
            return;
        }
        Call(end);
        ProcessEvents();
    }
    void TickFailed(const QString& error, bool outOfMemory) override {
        Call([&] { w_.TickFailed(error, outOfMemory); });
    }

private:
    // The running pass's definition reads again at every tick, its waiting text standing
    // still. The snapshot is not changed while its pass runs.
    bool CountsDownOneTick() const {
        const TBaseTailFile& def = *w_.FTick.snap->def;
        return !def.GetAutotimer() && def.GetRefreshRate() <= 1;
    }
    void ProcessEvents() const {
        if (!onWorker_)
            QCoreApplication::processEvents();
    }
    // On the UI thread step runs now; from a worker it waits for the next hand-over.
    void Hold(std::function<void()> step) {
        if (!onWorker_) {
            step();
            return;
        }
        held_.push_back(std::move(step));
    }
    // Runs the held steps, then step, on the UI thread; from a worker in one blocking hand-over.
    void Call(const std::function<void()>& step) {
        if (!onWorker_) {
            step();
            return;
        }
        crossed_ = true;
        std::vector<std::function<void()>> held = std::exchange(held_, {});
        // An error of a step (memory that could not be had) goes back to the pass's thread: out
        // of the UI thread's event loop it would end the program. The steps after it do not run.
        std::exception_ptr error;
        SanitizerRelease(&error);
        QMetaObject::invokeMethod(
            &w_,
            [&] {
                SanitizerAcquire(&error);
                try {
                    for (const std::function<void()>& h : held)
                        h();
                    step();
                } catch (...) {
                    error = std::current_exception();
                }
                SanitizerRelease(&error);
            },
            Qt::BlockingQueuedConnection);
        SanitizerAcquire(&error);
        if (shownOut_.first) {
            // The held ShowResult has run with the steps above.
            *shownOut_.second = *shownOut_.first;
            shownOut_ = {};
        }
        if (error)
            std::rethrow_exception(error);
    }

    TFormTail& w_;
    const bool onWorker_;
    // The calls held for the next hand-over, in their order; only the pass's thread uses it.
    std::vector<std::function<void()>> held_;
    // A hand-over has run in this pass.
    bool crossed_ = false;
    // What a held ShowResult fills, and where the pass wants it.
    std::pair<std::shared_ptr<TResultShown>, TResultShown*> shownOut_;
};

ITickWindow& TFormTail::TickWindow(bool onWorker) {
    std::unique_ptr<ITickWindow>& window = onWorker ? FTickOnWorker : FTickOnUi;
    if (!window)
        window = std::make_unique<TTickWindow>(*this, onWorker);
    return *window;
}

void TFormTail::DoWexlo(bool _inTHREAD) {
    FTick = TailPassState();
    FTick.inThread = _inTHREAD;
    std::unique_ptr<TTickPass> pass;
    try {
        if (!TakeTickSnapshot(FTick)) {
            // A tick that does not read only ends, here: it never wakes the worker.
            EndTickOnUi(FTick, *TailFileManager->GetCurTailFileOrDEF());
            if (!_inTHREAD)
                QCoreApplication::processEvents();
            FTailing.EndTick();
            return;
        }
        pass = std::make_unique<TTickPass>(
            FTick.snap, *TailEngine, FTick.snap->settings.reverseDNS ? ReverseDNS.get() : nullptr,
            TickWindow(_inTHREAD));
        // The worker's pass begins on this thread, before the worker wakes: that spares a
        // hand-over.
        if (_inTHREAD && Worker())
            BeginReadPass(FTick);
    } catch (const std::bad_alloc&) {
        TickFailed(QStringLiteral("Out of memory"), true);
        FTailing.EndTick();
        return;
    } catch (const std::exception& e) {
        TickFailed(QString::fromLocal8Bit(e.what()), false);
        FTailing.EndTick();
        return;
    } catch (...) {
        TickFailed(QString(), false);
        FTailing.EndTick();
        return;
    }
    if (_inTHREAD) {
        HandToWorker(std::move(pass));
        return;
    }
    pass->Run();
    FTailing.EndTick();
}

void TFormTail::HandToWorker(std::unique_ptr<TTickPass> pass) {
    TTailThread* worker = Worker();
    if (!worker) {
        // The system refused a thread: this tick does not run.
        FTailing.EndTick();
        return;
    }
    worker->RunPass(std::move(pass));
}

TTailThread* TFormTail::Worker() {
    const QThread::Priority priority = ThreadPriorityOf(TailRegParam->THREADPrio());
    // A thread can lower its own priority but not raise it again: another priority takes
    // another thread.
    if (FWorker && FWorker->Priority() != priority)
        EndWorker();
    if (!FWorker) {
        FWorker = std::make_unique<TTailThread>(FTailing, priority);
        FWorker->start();
        if (!FWorker->isRunning())
            FWorker.reset();
    }
    return FWorker.get();
}

void TFormTail::EndWorker() {
    if (!FWorker)
        return;
    FWorker->Finish();
    FWorker->wait();
    FWorker.reset();
}

void TFormTail::SetTicksUntilRead(int ticks) {
    RefreshCounter = std::clamp(ticks, 1, 60);
}

void TFormTail::TraceTickError(const QString& error) {
    DebugTrace(error.isEmpty() ? QStringLiteral("ERROR : TFormTail.DoWexlo")
                               : QStringLiteral("ERROR : TFormTail.DoWexlo = ") + error);
}

void TFormTail::TickFailed(const QString& error, bool outOfMemory) {
    // There is no framework report to hand the error to: it goes to the trace log.
    TraceTickError(error);
    FLastPassShown = false;
    if (outOfMemory)
        RzStatusPaneINFO->setText(ExceptionInfoText(QStringLiteral("Out of memory")));
}

void TFormTail::ShowStateOnUi(const TailPassState& p, const QString& text) {
    if (FTailing.StopAsked())
        return;
    // The pass's state texts wait a moment before they are painted, so that a quick pass paints
    // only the waiting text that ends it. On the UI thread nothing can be painted while a step
    // of the pass runs: there a pass like a slow last one paints each text at once, before its
    // step.
    if (!p.inThread && FLastPassSlow)
        RzStatusPanesSTATE->setText(text);
    else
        RzStatusPanesSTATE->setPassingText(text, FPassingStateMs);
}

TPassSettings TFormTail::GatherPassSettings() {
    TPassSettings s;
    s.windowBytes = WindowBytesFromKB(ui->RzSpinEditBufKo->value());
    s.filterOn = ui->CheckBoxFilter->isChecked();
    s.filterPattern = TrimCtl(ui->RzComboBoxFilter->currentText());
    s.alertOn = ui->CheckBoxAlert->isChecked();
    s.alertPattern = ui->RzComboBoxAlarm->currentText();
    s.reverseDNS = ui->CheckBoxReverseDNS->isChecked();
    s.killBlankLine = ItemCompactLine->isChecked();
    const TContextLines context =
        ContextFromBAMode(TailRegParam->FilterBAMode(), ui->RzSpinEditFilterHistory->value());
    s.linesBefore = context.before;
    s.linesAfter = context.after;
    s.offset = ByteCount{ui->RzSpinEditOffset->value()};
    s.autoOffset = ui->CheckBoxAutoOffset->isChecked();
    s.autoOffsetMax = ByteCount{ui->RzSpinEditOffset->maximum()};
    s.killSpace = ui->CheckBoxCompactSpace->isChecked();
    s.invertFilter = InvertFilter;
    s.invertAlert = InvertAlert;
    s.showRemLineInfo = TailRegParam->rec.ShowRemLineInfo;
    s.positionPercent = CurTailPosition;
    s.newLineOffset = FileOffset{NewLineOffset};
    return s;
}

bool TFormTail::TakeTickSnapshot(TailPassState& p) {
    // The count down: a tick whose counter has not run out (and is not forced) only ends.
    const int counter = --RefreshCounter;
    p.forced = std::exchange(FReloadRequested, false);
    if (counter > 0 && !p.forced)
        return false;
    auto snap = std::make_shared<TPassSnapshot>();
    TTailFileManager::TCurDefinitionCopy current = TailFileManager->GetCurDefinitionCopy();
    snap->def = std::move(current.def);
    snap->forced = p.forced;
    snap->settings = GatherPassSettings();
    snap->logicFn = std::move(current.logicFn);
    snap->lastName = TailFName;
    snap->lastAge = TailFileAge;
    snap->lastType = TailFType;
    snap->viewLines = MemoTail->Lines();
    snap->lastPassShown = FLastPassShown;
    snap->removePath = TailRegParam->RemovePathonTaskbar();
    snap->mailAccount = TailRegParam->rec.Smtp;
    p.snap = std::move(snap);
    return true;
}

void TFormTail::ShowReadPassBegins(TailPassState& p) {
    BeginReadPass(p);
    ShowStateOnUi(p, QStringLiteral("Loading filelist..."));
}

void TFormTail::BeginReadPass(TailPassState& p) {
    p.startNs = FPassClock();
    StepTrayIcon();
}

void TFormTail::KeepTickEnd(std::vector<std::function<void()>> steps, int64_t endNs) {
    const std::lock_guard lock(FKeptEndMutex);
    FKeptEnd = std::move(steps);
    FKeptEndNs = endNs;
}

void TFormTail::CarryOutKeptEnd() {
    std::vector<std::function<void()>> steps;
    {
        const std::lock_guard lock(FKeptEndMutex);
        steps = std::exchange(FKeptEnd, {});
        FTick.endNs = FKeptEndNs;
    }
    if (steps.empty()) {
        FTick.endNs.reset();
        return;
    }
    try {
        for (const std::function<void()>& step : steps)
            step();
    } catch (const std::bad_alloc&) {
        TickFailed(QStringLiteral("Out of memory"), true);
    } catch (const std::exception& e) {
        TickFailed(QString::fromLocal8Bit(e.what()), false);
    } catch (...) {
        TickFailed(QString(), false);
    }
    FTick.endNs.reset();
}

void TFormTail::StepTrayIcon() {
    IconIndex = (IconIndex + 1) % 4;
    ShowIcon(*RzTrayIcon1, FTrayImages[static_cast<std::size_t>(IconIndex)]);
}

void TFormTail::ShowFollowedFile(const QString& physical, bool removePath) {
    LastTailFName = TailFName;
    TailFName = physical;
    ShowText(*ui->LabelFn, physical);
    ShowApplicationTitle(TaskbarText(physical, removePath));
    ShowToolTip(*RzTrayIcon1, TrayHintText(physical));
    ShowText(*Start1, MenuText(QStringLiteral("Stop ") + physical));
}

void TFormTail::ShowFileFacts(TxFileType type, int64_t ageNs) {
    ApplyColorCoding(CurColorCodingName, false);
    TailFType = type;
    TailFileAge = ageNs;
}

TResultShown TFormTail::ShowResult(TailPassState& p, const TPassResult& result,
                                   const TPassSettings& settings, bool differs, int64_t ageNs) {
    p.sizeBytes = result.sizeBytes.get();
    p.startByte = result.startByte.get();
    p.bytesRead = result.bytesRead.get();
    p.alarmline = result.alarmline;
    if (result.outcome != TPassOutcome::Read) {
        // A pass that waits after a failure for want of memory was traced when it failed.
        if (result.errorMessage.startsWith(QStringLiteral("Out of memory")) && !result.memoryWait)
            TraceTickError(result.errorMessage);
        RzStatusPaneINFO->setText(ExceptionInfoText(result.errorMessage));
        return {};
    }
    TailFileAge = ageNs;
    TResultShown shown;
    try {
        ShowPassResult(p, result, settings, differs);
    } catch (const EOutOfMemory& e) {
        shown.outOfMemory = e.message();
    } catch (const std::bad_alloc&) {
        shown.outOfMemory = QStringLiteral("Out of memory");
    }
    if (!shown.outOfMemory.isEmpty()) {
        TraceTickError(shown.outOfMemory);
        RzStatusPaneINFO->setText(ExceptionInfoText(shown.outOfMemory));
    }
    return shown;
}

void TFormTail::ShowPassResult(TailPassState& p, const TPassResult& result,
                               const TPassSettings& settings, bool differs) {
    // The automatic offset the pass found.
    if (ui->CheckBoxAutoOffset->isChecked())
        ShowValue(*ui->RzSpinEditOffset,
                  static_cast<int>(std::clamp<int64_t>(result.autooffset.get(),
                                                       ui->RzSpinEditOffset->minimum(),
                                                       ui->RzSpinEditOffset->maximum())));
    ApplyTabStops(ui->CheckBoxTabs->isChecked(), ui->RzSpinEditTab->value());
    // The view, then the file and information panes.
    p.changed = UpdateView(p, result.lines, differs);
    try {
        const TFilePaneFacts facts{result.sizeBytes.get(), ageToDateTime(TailFileAge),
                                   settings.fileType, p.snap->def->GetCharEncoding()};
        if (FFilePaneFacts != facts) {
            FFilePaneText =
                FilePaneText(facts.sizeBytes, facts.age, facts.type, facts.charEncoding);
            FFilePaneFacts = facts;
        }
        p.tmpS = FFilePaneText;
        RzStatusPaneFile->setText(p.tmpS);
        RzStatusPaneINFO->setText(CountersInfoText(result, p.snap->def->GetNewLineOnly(),
                                                   p.inThread, settings.positionPercent));
    } catch (const std::exception&) {
    }
    RaisePassAlerts(p, settings);
}

void TFormTail::RaisePassAlerts(TailPassState& p, const TPassSettings& settings) {
    if (!settings.alertOn)
        return;
    const QString& alertPattern = settings.alertPattern;
    const TBaseTailFile& def = *p.snap->def;
    // A file change: alerts on with an empty pattern and a view whose text changed.
    if (alertPattern.isEmpty() && p.changed) {
        if (def.GetAlertFileChangeBTF())
            RestoreApp();
        if (FormAlerts)
            FormAlerts->AddAlerte(false, QString(), QString(), TailFName);
        if (def.GetAlertFileChangePlaySound())
            PlayFileChangeSound(def);
    }
    // A text alert: a new last matching line.
    if (!p.alarmline.isEmpty() && p.alarmline != oldAlarmLine) {
        if (FormAlerts) {
            FormAlerts->AddAlerte(settings.invertAlert, alertPattern, p.alarmline, TailFName);
            if (FormAlerts->isHidden())
                FormAlerts->show();
        }
        if (def.GetAlertBTF())
            RestoreApp();
        oldAlarmLine = p.alarmline;
        if (def.GetAlertPlaySound()) {
            if (!MediaPlayer1)
                MediaPlayer1 = std::make_unique<TMediaSoundPlayer>();
            PlaySoundFileIfExists(*MediaPlayer1, def.GetAlertSoundFile());
        }
        if (def.GetAlertSendEMAIL())
            MailAlert->AddAlert(TailFName, Now(), settings.invertAlert, alertPattern, p.alarmline);
    }
}

void TFormTail::PlayFileChangeSound(const TBaseTailFile& def) {
    if (!MediaPlayer1)
        MediaPlayer1 = std::make_unique<TMediaSoundPlayer>();
    wexlo::PlayFileChangeSound(*MediaPlayer1, def, WindowCountsAsMinimized(this), lastPlaySoundDT,
                               Now());
}

namespace {

// The mail check's view of the window, on the UI thread.
class TMailCheckView : public IMailAlertView {
public:
    explicit TMailCheckView(TFormTail& window) : window_(window) {}

    void ShowSending(const QString& StateText, const QString& LabelText) override {
        window_.StatePane().setText(StateText);
        SetMailStatus(LabelText);
    }
    void SetMailStatus(const QString& Text) override {
        if (FormAlerts)
            ShowText(*FormAlerts->ui->LabelAlert, Text);
    }

private:
    TFormTail& window_;
};

} // namespace

void TFormTail::SetupAlertMail() {
    MailAlert = std::make_unique<TMailAlert>();
    MailSender = std::make_unique<TMailSendWorker>([this](bool sent, const QString& error) {
        TMailCheckView view(*this);
        MailAlert->SendFinished(sent, error, view);
    });
    MailAlert->SetAsyncSender([this](const TOutgoingMail& mail, QString* error) {
        return MailSender->Start(mail, error);
    });
}

void TFormTail::CheckAlertMail(TailPassState& p) {
    TMailAlertSettings settings;
    settings.AlertSendEMAIL = p.snap->def->GetAlertSendEMAIL();
    settings.AlertEMAIL = p.snap->def->GetAlertEMAIL();
    settings.AlertSendEMAILEvery = p.snap->def->GetAlertSendEMAILEvery();
    TMailCheckView view(*this);
    MailAlert->CheckSendAlertEmail(settings, p.snap->mailAccount, TailFName, view);
}

void TFormTail::ShowMissingFile(TailPassState& p, bool blankName, const QString& fileName) {
    const TDateTime now = Now();
    if (blankName) {
        AppendViewLine(NoFileNameLine(now));
    } else {
        LastTailFName.clear();
        MailAlert->DropPending();
        MailAlert->ForgetLastSent();
        AppendViewLine(NotFoundLine(now, fileName));
        if (TailStatus() == tsStart) {
            const int rate = p.snap->def->GetRefreshRate();
            CurRefreshRate = rate;
            RefreshCounter = std::min(RefreshCounter, rate);
            // The next tick reads again, unless this one was forced already.
            if (!p.forced)
                RequestReload();
        }
    }
    RzStatusPaneINFO->setText(QString());
    if (std::exchange(FClearViewRequested, false))
        ClearView();
}

void TFormTail::EndReadPass(TailPassState& p) {
    // The check only begins a send: the mail goes out on the sender's own thread, so no pass
    // waits for an SMTP server.
    CheckAlertMail(p);
    // The pass's time on a steady clock, shown to the millisecond: a pass shorter than one
    // shows 0.000 every time, never a millisecond that the wall clock's ticks put between two
    // stamps.
    const int64_t endNs = p.endNs ? *p.endNs : FPassClock();
    const int64_t passMs = std::max<int64_t>(0, endNs - p.startNs) / 1000000;
    RzStatusPaneTime->setText(QStringLiteral("T=") + TimeToSecondsMs(MsToDateTime(passMs)) +
                              QStringLiteral("s"));
    FLastPassSlow = passMs >= FPassingStateMs;
    CurRefreshRate = AdaptRefreshRate(p.snap->def->GetAutotimer(), p.changed || p.forced,
                                      passMs / 1000, p.snap->def->GetRefreshRate(), CurRefreshRate,
                                      wholeSeconds(Now() - LastMemoChangeDT));
    RefreshCounter = CurRefreshRate;
    FLastPassShown = true;
}

void TFormTail::EndTickOnUi(TailPassState& p, const TBaseTailFile& def) {
    ShowEndMarker(IsScrolledToEnd());
    if (std::exchange(FClearViewRequested, false)) {
        // The end of the window that was shown (counting shown characters as file bytes would
        // bring old lines back).
        NewLineOffset = std::min(p.sizeBytes, p.startByte + p.bytesRead);
        ClearView();
    }
    p.tmpS = WaitingText(def.GetAutotimer(), def.GetFastRead(), RefreshCounter, p.inThread);
    if (!FTailing.StopAsked())
        RzStatusPanesSTATE->setText(p.tmpS);
}

} // namespace wexlo
