// The tick of the main window: the tick timer's handler and the tail routine DoWexlo, which
// drives the widget-free engine. The steps keep one fixed order:
//
//   count, snapshot -> (idle: end of tick)
//   read pass: begin -> file choice -> presence -> encoding, date -> quick skip?
//              -> read cycles (engine) -> view and panes | missing file | "Exception : "
//              -> end of read pass -> end of tick
//
// The count and the snapshot (TPassSnapshot) are one hand-over to the UI thread; the pass reads
// nothing of the window, its definitions or the global parameters but the snapshot. In a worker
// every step that touches the window is a blocking hand-over to the UI thread.
#include "tailwindow/fTail.h"

#include "engine/TailMemory.h"
#include "platform/TestPoint.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/AlertSound.h"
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

#include <sys/stat.h>

namespace wexlo {

namespace {

// The last-write time of a file in nanoseconds since the epoch, links followed; 0 when it
// cannot be had.
int64_t fileAgeNs(const QString& fileName) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A date-time number in local time from nanoseconds since the epoch; 0 stays 0.
TDateTime ageToDateTime(int64_t ns) {
    if (ns == 0)
        return 0;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ns / 1000000);
    return DateTimeFromQt(utc.toLocalTime());
}

int64_t dateTimeToAgeNs(TDateTime dt) {
    if (dt == 0)
        return 0;
    return DateTimeToQt(dt).toMSecsSinceEpoch() * 1000000;
}

int64_t wholeSeconds(TDateTime span) {
    return static_cast<int64_t>(std::trunc(span * 86400.0));
}

QString menuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The blocking hand-over waits on Qt's semaphore, which ThreadSanitizer cannot see through when
// Qt is not built with it: the hand-over tells it that the step and the pass's thread take
// turns. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void handOverAcquire(void* at) {
    __tsan_acquire(at);
}
void handOverRelease(void* at) {
    __tsan_release(at);
}
#else
void handOverAcquire(void*) {}
void handOverRelease(void*) {}
#endif

// The engine's state texts, handed to the window as they come.
class PassObserver : public ITailPassObserver {
public:
    PassObserver(std::function<void(const QString&)> show, const TTailingState& tailing)
        : show_(std::move(show)), tailing_(tailing) {}
    void ShowState(const QString& text) override { show_(text); }
    bool StopPending() override { return tailing_.StopAsked(); }

private:
    std::function<void(const QString&)> show_;
    const TTailingState& tailing_;
};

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
    const bool onWorker = TailRegParam->UseTHREAD();
    using ETick = TTailingState::ETick;
    if (FTailing.BeginTick(onWorker ? ETick::OnWorker : ETick::OnUiThread) !=
        TTailingState::EAction::RunTick)
        return;
    if (!onWorker) {
        DoWexlo(false, nullptr);
        CarryOut(FTailing.TakePending());
        return;
    }
    // The worker of the previous tick has ended its tick: it is returning, if not gone.
    if (FWorker) {
        FWorker->wait();
        FWorker.reset();
    }
    FWorker = std::make_unique<TTailThread>(this, ThreadPriorityOf(TailRegParam->THREADPrio()));
    FWorker->start();
    if (!FWorker->isRunning() && !FWorker->isFinished()) {
        // The system refused a thread: this tick does not run.
        FWorker.reset();
        FTailing.EndTick();
    }
}

// --- The tail routine -------------------------------------------------------------------------

void TFormTail::HandOver(TailPassState& p, const std::function<void()>& step) {
    if (!p.inThread) {
        step();
        return;
    }
    // An error of the step (memory that could not be had) goes back to the pass's thread: out of
    // the UI thread's event loop it would end the program.
    std::exception_ptr error;
    handOverRelease(&error);
    QMetaObject::invokeMethod(
        this,
        [&] {
            handOverAcquire(&error);
            try {
                step();
            } catch (...) {
                error = std::current_exception();
            }
            handOverRelease(&error);
        },
        Qt::BlockingQueuedConnection);
    handOverAcquire(&error);
    if (error)
        std::rethrow_exception(error);
}

void TFormTail::ShowState(TailPassState& p, const QString& text) {
    // Once a stop is asked for, STATE keeps "STOPPING" until the tick has ended.
    if (FTailing.StopAsked())
        return;
    HandOver(p, [this, &p, &text] { ShowStateOnUi(p, text); });
    if (!p.inThread)
        QCoreApplication::processEvents();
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

void TFormTail::DoWexlo(bool _inTHREAD, TTailThread* _aTHREAD) {
    TailPassState p;
    p.Self = this;
    p.inThread = _inTHREAD && _aTHREAD != nullptr;
    try {
        DoWexloSteps(p);
    } catch (const std::bad_alloc&) {
        DebugTrace(QStringLiteral("ERROR : TFormTail.DoWexlo = Out of memory"));
        try {
            HandOver(p, [this] {
                RzStatusPaneINFO->setText(ExceptionInfoText(QStringLiteral("Out of memory")));
            });
        } catch (...) {
        }
    } catch (const std::exception& e) {
        // An error of the first steps ends the tick; there is no framework report to hand it
        // to, so it goes to the trace log.
        DebugTrace(QStringLiteral("ERROR : TFormTail.DoWexlo = ") +
                   QString::fromLocal8Bit(e.what()));
    } catch (...) {
        DebugTrace(QStringLiteral("ERROR : TFormTail.DoWexlo"));
    }
    FTailing.EndTick();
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
    TPassSnapshot& snap = p.snap;
    TTailFileManager::TCurDefinitionCopy current = TailFileManager->GetCurDefinitionCopy();
    snap.def = std::move(current.def);
    // The count down: a tick whose counter has not run out (and is not forced) only ends.
    const int counter = RefreshCounter.fetch_sub(1) - 1;
    p.forced = std::exchange(FReloadRequested, false);
    if (counter > 0 && !p.forced)
        return false;
    snap.settings = GatherPassSettings();
    snap.logicFn = std::move(current.logicFn);
    snap.lastName = TailFName;
    snap.lastAge = TailFileAge;
    snap.lastType = TailFType;
    snap.viewLines = MemoTail->Lines();
    snap.removePath = TailRegParam->RemovePathonTaskbar();
    const TailRegParamRec& rec = TailRegParam->rec;
    snap.mailAccount.SMTPServer = rec.SMTPServer;
    snap.mailAccount.SMTPServerPort = rec.SMTPServerPort;
    snap.mailAccount.SMTPLogin = rec.SMTPLogin;
    snap.mailAccount.SMTPFrom = rec.SMTPFrom;
    snap.mailAccount.SMTPpassword = rec.SMTPpassword;
    snap.mailAccount.SMTPAuth = rec.SMTPAuth;
    snap.engine = TailEngine.get();
    snap.reverseDns = snap.settings.reverseDNS ? ReverseDNS.get() : nullptr;
    return true;
}

void TFormTail::DoWexloSteps(TailPassState& p) {
    bool reads = false;
    HandOver(p, [&] { reads = TakeTickSnapshot(p); });
    if (!reads) {
        EndTick(p);
        return;
    }
    // Tests hold a pass here to change the window's settings under it.
    PassTestPoint(QStringLiteral("read-pass"));
    // The read pass begins. Steps of the UI thread that follow each other with nothing done by
    // the pass between them go over in one hand-over.
    const TPassSnapshot& snap = p.snap;
    p.changed = false;
    p.st = Now();
    p.alarmline.clear();
    HandOver(p, [&] {
        StepTrayIcon();
        ShowStateOnUi(p, QStringLiteral("Loading filelist..."));
    });
    if (!p.inThread)
        QCoreApplication::processEvents();
    // The file choice: resolving a pattern may scan a folder, so it is done here, on the
    // snapshot's name and read method, not on the UI thread.
    QString physical;
    LogicFnToPhysicalFn(snap.logicFn, snap.def->GetReadMethod() - 1, physical);
    HandOver(p, [&] { ShowFollowedFile(physical, snap.removePath); });
    // The presence: only a regular file (or standard input) is ever opened.
    const bool isStdin = physical == kStdinName;
    if (!isStdin && ProbeFile(physical) != TFileKind::Regular) {
        EndReadPassAndTick(p, [&] { ShowMissingFile(p, IsBlank(physical), physical); });
        return;
    }
    // The encoding, chosen again for another file or a forced tick.
    TxFileType type = snap.lastType;
    if (physical != snap.lastName || p.forced)
        type = ChooseFileType(snap.def->GetCharEncoding(), physical);
    // The file's date.
    const int64_t age = isStdin ? 0 : fileAgeNs(physical);
    // The scheme asked for, looked up again: a reload of the schemes takes effect.
    HandOver(p, [&] {
        ApplyColorCoding(CurColorCodingName, false);
        TailFType = type;
        TailFileAge = age;
    });
    // The quick skip: with fast read, the same file with the same date is not read again.
    if (snap.def->GetFastRead() && !p.forced && physical == snap.lastName && age == snap.lastAge &&
        age != 0) {
        EndReadPassAndTick(p);
        return;
    }
    // The read cycles (the engine), then the view and panes, the missing file or the error. A
    // pass that is not forced may be given the last one's result when the file cannot have
    // changed since (TTailEngine::RunPass): it shows what reading would show.
    TPassSettings s = snap.settings;
    s.fileName = physical;
    s.fileType = type;
    p.autooffset = s.autoOffset ? 0 : s.offset.get();
    PassObserver observer([this, &p](const QString& text) { ShowState(p, text); }, FTailing);
    std::unique_ptr<TReverseDNSNames> names;
    if (snap.reverseDns)
        names = std::make_unique<TReverseDNSNames>(*snap.reverseDns);
    TTailEngine& engine = *snap.engine;
    TPassResult result = engine.RunPass(
        s, &observer, names.get(), p.forced ? TPassReuse::ReadAndKeep : TPassReuse::IfUnchanged);
    p.sizeBytes = result.sizeBytes.get();
    p.startByte = result.startByte.get();
    p.bytesRead = result.bytesRead.get();
    p.nbline = result.nbline.get();
    p.nbfiltre = result.nbfiltre.get();
    p.alarmline = result.alarmline;
    p.autooffset = result.autooffset.get();
    std::function<void()> shown;
    QString outOfMemory;
    switch (result.outcome) {
    case TPassOutcome::Read: {
        const bool differs = result.lines != snap.viewLines;
        const int64_t stdinAge = isStdin ? dateTimeToAgeNs(engine.stdinLastDataDT()) : age;
        shown = [&, differs, stdinAge] {
            TailFileAge = stdinAge;
            try {
                ShowPassResult(p, result, s, differs);
            } catch (const EOutOfMemory& e) {
                outOfMemory = e.message();
            } catch (const std::bad_alloc&) {
                outOfMemory = QStringLiteral("Out of memory");
            }
            if (!outOfMemory.isEmpty())
                RzStatusPaneINFO->setText(ExceptionInfoText(outOfMemory));
        };
        break;
    }
    case TPassOutcome::Failed:
        if (result.errorMessage.startsWith(QStringLiteral("Out of memory")))
            DebugTrace(QStringLiteral("ERROR : TFormTail.DoWexlo = ") + result.errorMessage);
        shown = [&] { RzStatusPaneINFO->setText(ExceptionInfoText(result.errorMessage)); };
        break;
    case TPassOutcome::NoFileName:
    case TPassOutcome::NotFound:
        // The file went away between the look and the read.
        shown = [&] { ShowMissingFile(p, result.outcome == TPassOutcome::NoFileName, physical); };
        break;
    }
    EndReadPassAndTick(p, shown);
    if (!outOfMemory.isEmpty()) {
        // The lines go now, and the same pass waits before it is tried again.
        DebugTrace(QStringLiteral("ERROR : TFormTail.DoWexlo = ") + outOfMemory);
        result.lines.clear();
        engine.NoteOutOfMemory(s);
    }
}

void TFormTail::StepTrayIcon() {
    IconIndex = (IconIndex + 1) % 4;
    RzTrayIcon1->setIcon(FTrayImages[static_cast<std::size_t>(IconIndex)]);
}

void TFormTail::ShowFollowedFile(const QString& physical, bool removePath) {
    LastTailFName = TailFName;
    LastTailFileAge = TailFileAge;
    TailFName = physical;
    ui->LabelFn->setText(physical);
    ShowApplicationTitle(TaskbarText(physical, removePath));
    const QString hint = TrayHintText(physical);
    if (RzTrayIcon1->toolTip() != hint)
        RzTrayIcon1->setToolTip(hint);
    Start1->setText(menuText(QStringLiteral("Stop ") + physical));
}

void TFormTail::ShowPassResult(TailPassState& p, const TPassResult& result,
                               const TPassSettings& settings, bool differs) {
    // The automatic offset the pass found.
    if (ui->CheckBoxAutoOffset->isChecked() &&
        ui->RzSpinEditOffset->value() != result.autooffset.get())
        ui->RzSpinEditOffset->setValue(static_cast<int>(
            std::clamp<int64_t>(result.autooffset.get(), ui->RzSpinEditOffset->minimum(),
                                ui->RzSpinEditOffset->maximum())));
    ApplyTabStops(ui->CheckBoxTabs->isChecked(), ui->RzSpinEditTab->value());
    // The view, then the file and information panes.
    p.changed = UpdateView(p, result.lines, differs);
    try {
        p.tmpS = FilePaneText(result.sizeBytes.get(), ageToDateTime(TailFileAge), settings.fileType,
                              p.snap.def->GetCharEncoding());
        RzStatusPaneFile->setText(p.tmpS);
        RzStatusPaneINFO->setText(CountersInfoText(result, p.snap.def->GetNewLineOnly(), p.inThread,
                                                   settings.positionPercent));
    } catch (const std::exception&) {
    }
    RaisePassAlerts(p, settings);
}

void TFormTail::RaisePassAlerts(TailPassState& p, const TPassSettings& settings) {
    if (!settings.alertOn)
        return;
    const QString& alertPattern = settings.alertPattern;
    const TBaseTailFile& def = *p.snap.def;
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
        if (def.GetAlertSendEMAIL()) {
            MailAlert->AddAlert(TailFName, Now(), settings.invertAlert, alertPattern, p.alarmline);
            MirrorMailAlert();
        }
    }
}

void TFormTail::PlayFileChangeSound(const TBaseTailFile& def) {
    if (!MediaPlayer1)
        MediaPlayer1 = std::make_unique<TMediaSoundPlayer>();
    wexlo::PlayFileChangeSound(*MediaPlayer1, def, WindowCountsAsMinimized(this), lastPlaySoundDT,
                               Now());
}

void TFormTail::MirrorMailAlert() {
    AlarmEMailBody = MailAlert->AlarmEMailBody();
    nbpendingalert = MailAlert->nbpendingalert();
    LastAlarmEmailDT = MailAlert->LastAlarmEmailDT();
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
            FormAlerts->ui->LabelAlert->setText(Text);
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
        MirrorMailAlert();
    });
    MailAlert->SetAsyncSender([this](const TOutgoingMail& mail, QString* error) {
        return MailSender->Start(mail, error);
    });
}

void TFormTail::CheckAlertMail(TailPassState& p) {
    TMailAlertSettings settings;
    settings.AlertSendEMAIL = p.snap.def->GetAlertSendEMAIL();
    settings.AlertEMAIL = p.snap.def->GetAlertEMAIL();
    settings.AlertSendEMAILEvery = p.snap.def->GetAlertSendEMAILEvery();
    TMailCheckView view(*this);
    MailAlert->CheckSendAlertEmail(settings, p.snap.mailAccount, TailFName, view);
    MirrorMailAlert();
}

void TFormTail::ShowMissingFile(TailPassState& p, bool blankName, const QString& fileName) {
    const TDateTime now = Now();
    if (blankName) {
        AppendViewLine(NoFileNameLine(now));
    } else {
        LastTailFName.clear();
        LastTailFileAge = 0;
        MailAlert->DropPending();
        MailAlert->ForgetLastSent();
        MirrorMailAlert();
        AppendViewLine(NotFoundLine(now, fileName));
        if (TailStatus() == tsStart) {
            const int rate = p.snap.def->GetRefreshRate();
            CurRefreshRate = rate;
            RefreshCounter = std::min(RefreshCounter.load(), rate);
            // The next tick reads again, unless this one was forced already.
            if (!p.forced)
                RequestReload();
        }
    }
    RzStatusPaneINFO->setText(QString());
    if (std::exchange(FClearViewRequested, false))
        ClearView();
}

void TFormTail::EndReadPassAndTick(TailPassState& p, const std::function<void()>& shown) {
    HandOver(p, [&] {
        if (shown) {
            shown();
            if (!p.inThread)
                QCoreApplication::processEvents();
        }
        // The check only begins a send: the mail goes out on the sender's own thread, so no
        // pass waits for an SMTP server.
        CheckAlertMail(p);
        const TDateTime now = Now();
        RzStatusPaneTime->setText(QStringLiteral("T=") + TimeToSecondsMs(now - p.st) +
                                  QStringLiteral("s"));
        FLastPassSlow = (now - p.st) * 86400000.0 >= FPassingStateMs;
        CurRefreshRate = AdaptRefreshRate(p.snap.def->GetAutotimer(), p.changed || p.forced,
                                          wholeSeconds(now - p.st), p.snap.def->GetRefreshRate(),
                                          CurRefreshRate, wholeSeconds(now - LastMemoChangeDT));
        RefreshCounter = CurRefreshRate.load();
        EndTickOnUi(p);
    });
    if (!p.inThread)
        QCoreApplication::processEvents();
}

void TFormTail::EndTick(TailPassState& p) {
    HandOver(p, [&] { EndTickOnUi(p); });
    if (!p.inThread)
        QCoreApplication::processEvents();
}

void TFormTail::EndTickOnUi(TailPassState& p) {
    ShowEndMarker(IsScrolledToEnd());
    if (std::exchange(FClearViewRequested, false)) {
        // The end of the window that was shown (counting shown characters as file bytes would
        // bring old lines back).
        NewLineOffset = std::min(p.sizeBytes, p.startByte + p.bytesRead);
        ClearView();
    }
    p.tmpS = WaitingText(p.snap.def->GetAutotimer(), p.snap.def->GetFastRead(), RefreshCounter,
                         p.inThread);
    if (!FTailing.StopAsked())
        RzStatusPanesSTATE->setText(p.tmpS);
}

} // namespace wexlo
