// The main window: one per process, following one file. Its controls keep the names that every
// part of the window uses; the constructor is the window's start-up, closeEvent and the
// destructor its shutdown.
#pragma once

#include "engine/MailAlert.h"
#include "engine/TailPass.h"
#include "engine/TailTick.h"
#include "engine/TailingState.h"
#include "platform/instances/InstanceRegistry.h"
#include "settings/uParamGlobal.h"
#include "tailwindow/MailSendWorker.h"
#include "util/VantuEncoding.h"
#include "util/VantuTypes.h"

#include <QByteArray>
#include <QIcon>
#include <QMainWindow>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
class QPoint;
class QPrinter;
class QSystemTrayIcon;
class QTimer;

namespace Ui {
class TFormTail;
}

namespace wexlo {

class IniFile;
class TMemo;
class TRdnsPaneSink;
class TMediaSoundPlayer;
class TReverseDNS;
class TBaseTailFile;
class TFormAlerts;
class TFormTail;
class TStatusPane;
class TTailFileManager;
class TTailThread;
class TWindowDialogs;
class TXLog;

// The message boxes the window shows. Tests give their own so that nothing waits for a user.
class UiPrompter {
public:
    virtual ~UiPrompter() = default;
    // A plain message with an OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // An error message with an OK button.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // A warning with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
    // The file the user picks to open (filter in Qt's form), empty when none was picked. The
    // default picks none.
    virtual QString ChooseFileToOpen(QWidget* parent, const QString& filter);
    // The print dialog for printer: true when the user asked to print. selectionOffered lets
    // the user print only the selection; printSelection then says whether that was chosen. The
    // default prints nothing.
    virtual bool ChoosePrinter(QWidget* parent, QPrinter& printer, bool selectionOffered,
                               bool& printSelection);
};

// Application-modal Qt message boxes.
class QtUiPrompter : public UiPrompter {
public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
    bool AskYesNo(QWidget* parent, const QString& text) override;
    QString ChooseFileToOpen(QWidget* parent, const QString& filter) override;
    bool ChoosePrinter(QWidget* parent, QPrinter& printer, bool selectionOffered,
                       bool& printSelection) override;
};

// Tail status values.
enum : int { tsCreated = 0, tsStop = 1, tsStart = 2 };

// --- Texts and numbers of a tick, kept apart from the widgets so that they can be checked alone.

// The tray hint for a file name: the name when it has at most 80 characters, else "..." and its
// last 77 characters.
QString TrayHintText(const QString& fileName);
// The application's display text while tailing: "Wx " + the name without its folder when
// removePath, else "Wexlo " + the name.
QString TaskbarText(const QString& fileName, bool removePath);
// The short name of an encoding in the file pane ("Ansi/B", "UTF8", ... "?").
QString FileTypeName(TxFileType type);
// "Size=<size> b, Age=<ddddd tt>, Type=<name>", with " (A)" for an automatic encoding
// (charEncoding below 2). age 0 still formats (as the date-time number 0).
QString FilePaneText(int64_t sizeBytes, TDateTime age, TxFileType type, int charEncoding);
// The STATE text between passes: ("F+")("Autowait. " | "Waiting ") + "(" + counter + "s)" ("*").
QString WaitingText(bool autotimer, bool fastRead, int refreshCounter, bool workerMode);
// The interval after a read pass. With the automatic timer: after a change (or a forced tick)
// the definition's rate or the pass's whole seconds + 1, whichever is larger; otherwise one
// second more (at most 60) once the quiet time exceeds the interval. Without it, unchanged.
int AdaptRefreshRate(bool autotimer, bool changedOrForced, int64_t passSeconds, int refreshRate,
                     int curRefreshRate, int64_t idleSeconds);

// The window's record of the running tick, on the UI thread: what its steps there share. The
// read pass itself (TTickPass, engine/TailTick.h) keeps its own values and runs on the snapshot.
struct TailPassState {
    // The tick runs in a worker thread.
    bool inThread = false;
    // When the read pass began and, for a pass whose end was kept for the next tick, when it
    // ended, on the window's pass clock (nanoseconds).
    int64_t startNs = 0;
    std::optional<int64_t> endNs;
    QString alarmline;
    QString tmpS;

    bool forced = false;
    bool changed = false;
    // The last read cycle: 0 in a tick that does not read.
    int64_t sizeBytes = 0;
    int64_t startByte = 0;
    int64_t bytesRead = 0;
    // What the tick runs on; null until the tick took it.
    std::shared_ptr<const TPassSnapshot> snap;
};

class TFormTail : public QMainWindow, private TailMainWindowLink {
    Q_OBJECT

public:
    // The start-up. Reads the process arguments kept by SetProcessArguments. Make it after the
    // QApplication and destroy it before. A null prompter gives QtUiPrompter.
    explicit TFormTail(std::shared_ptr<UiPrompter> prompter = nullptr);
    // The second half of the shutdown: trace, stop, save the general parameters, free what the
    // window owns, then the alerts window.
    ~TFormTail() override;

    // True when start-up asked the application to end: the caller then neither shows the
    // window nor runs the event loop, and the window's close handling does not run.
    bool TerminateRequested() const { return FTerminateRequested; }

    // The window ends for a termination signal (SIGTERM, SIGINT): it closes as its close button
    // closes it, and from then on no message waits for an answer, since nobody may be there
    // to give it (the session is ending): a message the shutdown would show in a box, such as
    // a failed save, goes to standard error and the trace log instead, a question takes its
    // safe answer (No), and the shutdown goes on to its end. A message box already open closes.
    void CloseForSignal(int signalNumber);
    // The signal the window ends for, 0 while none.
    int EndingForSignal() const { return FEndingForSignal; }

    // The next tick reads, whatever its counter says; that tick takes the request at its start,
    // so a request made while a pass runs counts for the next one. UI thread.
    void RequestReload() { FReloadRequested = true; }
    bool ReloadRequested() const { return FReloadRequested; }
    // The countdown to the next read pass: the ticks-th tick from now reads, unforced, as after a
    // read pass with an interval of ticks seconds (ticks kept within 1 and 60, the longest
    // interval the automatic timer reaches). UI thread.
    void SetTicksUntilRead(int ticks);
    // A state text of a read pass that stands for less than ms milliseconds is replaced before
    // anyone could read it, and is not painted (50 at first). UI thread.
    void SetPassingStateMs(int ms) { FPassingStateMs = ms; }
    // The steady clock (nanoseconds) that times a read pass for the time pane; tests give one
    // that stands still. UI thread, between ticks.
    void SetPassClockForTesting(std::function<int64_t()> clock) { FPassClock = std::move(clock); }
    // The end of the next tick (or a missing file) clears the view. UI thread.
    void RequestClearView() { FClearViewRequested = true; }

private:
    // The window's own state: tests reach what they check of it through this class
    // (tests/support/FormTailTestAccess.h).
    friend class TFormTailTestAccess;

    std::unique_ptr<Ui::TFormTail> ui;

    // --- Controls made in code (a status bar's panes, free popup menus, timers, the tray).
    TMemo* MemoTail = nullptr; // the same object as ui->MemoTailColor
    TStatusPane* RzStatusPanesSTATE = nullptr;
    TStatusPane* RzStatusPaneTime = nullptr;
    TStatusPane* RzStatusPaneFile = nullptr;
    TStatusPane* RzStatusPaneCOLOR = nullptr;
    TStatusPane* RzStatusPaneINFO = nullptr;
    TStatusPane* RzStatusPaneRDNS = nullptr;

    QMenu* PopupMenuTraybar = nullptr;
    QAction* AboutWexlo1 = nullptr;
    QAction* Start1 = nullptr;
    QAction* ShowWexlo1 = nullptr;
    QAction* Hide1 = nullptr;
    QAction* Showall1 = nullptr;
    QAction* Hideall1 = nullptr;
    QAction* Startnewinstance1 = nullptr;
    QAction* QuitWexlo1 = nullptr;

    QMenu* PopupMenuOpenAction = nullptr;
    QAction* ActionOpenwithNotePad = nullptr;
    QAction* ActionOpenwithShell = nullptr;
    QAction* ActionOpenwithUser = nullptr;

    QMenu* PopupMenuTAILMemo = nullptr;
    QAction* ItemCompactLine = nullptr;

    QMenu* PopupMenuFilter = nullptr;
    QAction* Addtofiltercombo1 = nullptr;
    QAction* Removefromfiltercombo1 = nullptr;

    QMenu* PopupMenuRDNS = nullptr;
    QAction* ShowRDNSbuffer1 = nullptr;

    QMenu* PopupMenuPosition = nullptr;
    QMenu* PopupMenuEncoding = nullptr;
    QMenu* PopupMenuColor = nullptr;

    QTimer* Timer1 = nullptr;
    QTimer* TimerColor = nullptr;
    QSystemTrayIcon* RzTrayIcon1 = nullptr;

    // --- Objects the window owns. The destructor frees the engine first, once no pass runs,
    // then the others in this order.
    std::unique_ptr<TTailRegParam> TailRegParam;
    std::unique_ptr<TTailFileManager> TailFileManager;
    // The widget-free side of the tail routine: the read buffer (grown only, released by the
    // stop path), everything read from standard input, and the filter and alert expressions,
    // each compiled once per change of its text.
    std::unique_ptr<TTailEngine> TailEngine;
    std::unique_ptr<TReverseDNS> ReverseDNS;
    std::unique_ptr<TXLog> TailLogObject; // published as the global TailLog
    // The alerts window, published as FormAlerts; freed last, after everything above.
    std::unique_ptr<TFormAlerts> FAlertsWindow;

    // --- Window state, on the UI thread.
    int RefreshCounter = 0;
    int CurRefreshRate = 1;
    // No read window starts below this file offset.
    int64_t NewLineOffset = 0;
    bool InvertFilter = false;
    bool InvertAlert = false;
    bool MouseButtonDown = false;
    QString oldAlarmLine;
    // The file of the current and of the previous read pass, or ":STDIN". The age is the
    // current file's last-write time in nanoseconds since the epoch, 0 when it cannot be had;
    // for standard input the time data last came.
    QString TailFName;
    int64_t TailFileAge = 0;
    TxFileType TailFType = txAnsiOrByte;
    QString LastTailFName;
    TDateTime LastMemoChangeDT = 0;
    TDateTime lastPlaySoundDT = 0;
    int IconIndex = 0;
    // The offset and the physical file when tailing of a saved entry last stopped.
    int OldOffset = 0;
    QString OldFn;
    // The pending alert mail (its body, its count of alerts and when the last mail went out)
    // and its sending.
    std::unique_ptr<TMailAlert> MailAlert;
    // Sends the pending alert mail on a thread of its own, which nothing waits for: a stop lets a
    // send under way go on, a close gives it up. Its outcome reaches MailAlert on the UI thread,
    // so MailAlert is only ever used there.
    std::unique_ptr<TMailSendWorker> MailSender;
    // The alert sounds (created on first use).
    std::unique_ptr<TMediaSoundPlayer> MediaPlayer1;
    QString CurColorCodingName;
    int CurTailPosition = 100;
    int TailTabs = -1;
    bool mustminimize = false;
    bool mustrecycle = false;
    bool TailPanelMaximized = false;
    bool CurrentIsDay = true;
    // The window's user data for other windows of the program: the command line's CRC-32, none
    // when it could not be computed.
    std::optional<uint32_t> WindowUserData;

public:
    // --- Start-up and shutdown.
    void FormActivate();
    // True when the key was Escape and closed the window.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void LoadGenParam();
    void SaveGenParam();

    // --- Command line. Each returns the process command line as one text.
    void ReadEarlyParams(QString& cmdLine);
    void ReadCommandLine(QString& cmdLine);

    // --- Tail status: 1 stops, 2 starts; the current status and any other value do nothing.
    // A change asked for while a start or a stop path or a tick on the UI thread runs (from
    // their event processing) is carried out when that has ended; the last one asked for
    // counts. FTailing holds the moves (engine/TailingState.h).
    // tsStart while starting or tailing, tsStop while stopping or stopped, tsCreated before
    // start-up's stop.
    int TailStatus() const;
    void SetTailStatus(int value);
    // A tick runs (on the UI thread or in a worker).
    bool TickRunning() const { return FTailing.TickRunning(); }
    // The tailing state, for tests that look at where a tick runs or which request waits.
    const TTailingState& TailingStateForTesting() const { return FTailing; }

    // --- The tick. Timer1Timer drops the tick while one runs; otherwise it runs DoWexlo, in
    // worker mode (UseTHREAD) or on the UI thread, then carries out a start or stop asked for
    // during a tick on the UI thread.
    void Timer1Timer();
    // One tick, begun on the UI thread: the count down and, when it reads, the snapshot; a tick
    // that does not read ends there. One that reads runs its read pass (TTickPass) on the UI
    // thread, or in the worker thread (_inTHREAD), which it wakes, and where every step that
    // touches the window is a blocking hand-over to the UI thread. On the UI
    // thread pending events are processed after each status text. Never throws; the tick ends
    // in FTailing on every path (in worker mode when the worker has ended the pass).
    void DoWexlo(bool _inTHREAD);
    // The worker thread of the window's tailing in worker mode: made by the first worker tick of
    // a start, ended by the stop; null when none runs.
    TTailThread* CurTailThread() const { return FWorker.get(); }

    // --- The view.
    // The view shows its last line.
    bool IsScrolledToEnd() const;
    void ShowEndMarker(bool atEnd);
    // Replaces the view's lines with lines when differs (they differ from what the view showed
    // before the pass) and no mouse button is held; keeps the first visible line (or follows
    // the end) and the selection. True when replaced. Then shows the end marker. UI thread only.
    // Throws EOutOfMemory, with the view untouched, when the memory for the lines cannot be had.
    bool UpdateView(TailPassState& p, const TLineList& lines, bool differs);

    // --- Histories and the filter and alert controls.
    // Adds the box's text to its list when not empty and not already there exactly.
    void AddCB(QComboBox* box);
    // Removes every item exactly equal to the box's text.
    void RemoveCB(QComboBox* box);
    void UpdateAlarmIcon();

    // Sets the caption: "WEXLO - " + the version ("DEBUG - " in front in debug mode). It is the
    // window title until the first read pass shows the application title.
    void UpdateCaption();
    // The caption, whatever the title shows: the instance registry records it, and windows of
    // the program find each other by it.
    const QString& Caption() const { return FCaption; }
    // The status bar's state pane: "STOPPED", the waiting text, the mail check's sending text.
    TStatusPane& StatePane() const { return *RzStatusPanesSTATE; }
    // Makes title the application's display name and, from now on, the window title, which is
    // what task bars and window switchers show.
    void ShowApplicationTitle(const QString& title);
    // Window colours: day or night by the hour, when the global parameters ask for switching.
    bool IsDaytime() const;
    bool UseDayColors() const;
    void ApplyColors();
    // --- The colour timer and the colour-coding scheme (fTailColors.cpp).
    // When the day state changed since the timer last looked, the colours follow it.
    void TimerColorTimer();
    // Selects the scheme name (ignoring letter case), else "default", else none, for the view;
    // colouring is on exactly when there is one. The COLOR pane shows name, with " (?)" when
    // no scheme was found and name is not "- NONE -". UI thread only.
    void ApplyColorCoding(const QString& name, bool repaint);
    // The scheme name for a stop: the default definition's stop scheme unless it is
    // "- LEAVE -"; then current, "- LEAVE -" giving "- NONE -".
    QString ColorCodingOnStop(const QString& current) const;
    // The COLOR pane's menu: "- NONE -", then every scheme in list order (name and hint).
    void BuildColorCodingMenu();
    // Reloads the colour-coding file (a missing file keeps the schemes) and applies the
    // current name again.
    void RzStatusPaneCOLORClick();
    // Opens the colour-coding file, when it exists, in the user's text editor.
    void RzStatusPaneCOLORDblClick();
    // Tests give the time of day and the screen's colour count; an empty function gives the
    // real one back.
    void SetTimeOfDayForTesting(std::function<QTime()> timeOfDay);
    void SetDisplayColorCountForTesting(std::function<uint64_t()> count);

private:
    void ConnectColorHandlers();
    void ColorCodingItemClick(QAction* item);
    void PopupMenuColorPopup();
    std::function<QTime()> FTimeOfDay;
    std::function<uint64_t()> FDisplayColorCount;

public:
    void CheckCentralInstall();
    // Restores every other window of the program started with the same command line; true
    // when there was one.
    bool RestoreTwinWindow(uint32_t crc);
    void MinimizeApp();
    void RestoreApp();

    UiPrompter& Prompter() { return *FPrompter; }

    // --- The definitions tree (fTailTreeOpener.cpp), opened through the window's dialogs.
    // The tree button: the tree drops down over the path box. After OK or Yes the definitions
    // are saved; then a chosen name other than the current one (letter case counting) goes into
    // the path box, and when tailing runs or the result is Yes tailing restarts on it. No
    // choice, and any other result, changes nothing more. While a start, a stop or a tick on
    // this thread is under way, the tree opens once it has ended.
    void RzRapidFireButton1Click();
    // --- The modal dialogs (fTailDialogs.cpp). The window opens the dialogs it is given; until
    // then their buttons do nothing.
    void SetDialogs(std::unique_ptr<TWindowDialogs> dialogs);
    // The configuration panel on page (TWindowDialogs::TConfigPage). Tailing stops while it is
    // open and takes its previous status again afterwards. After OK the global parameters are
    // saved and the path box takes their font name; after any close the alarm icon, the caption
    // and the window colours are updated.
    void ShowConfigPanel(int page);
    void SpeedButtonControlPanelClick();
    void AboutWexlo1Click();
    // The file manager. Tailing stops and the view loses its colour coding while it is open;
    // both come back afterwards. After OK the definitions file is rewritten, the path box takes
    // the dialog's current name and the next tick reloads; after Cancel the saved definitions
    // are loaded again (the default definition keeps the dialog's changes) and the path box
    // names the current definition. Each opener, asked while a start, a stop or a tick on this
    // thread is under way, opens its dialog once that has ended.
    void SpeedButtonManagerClick();
    // Makes the path box's name the current one, adds a simple entry for it when none has it,
    // then opens the file manager (whose Cancel removes that entry again). An empty name adds
    // nothing and opens nothing.
    void SpeedButtonAddManagerClick();

    // --- Other windows of the program and the notification area (fTailInstances.cpp).
    // The registered windows whose caption begins with "WEXLO -", this one included.
    std::vector<InstanceRecord> CollectTailWindows() const;
    // Restores (minimizes) every window of the program, this one included.
    void Showall1Click();
    void Hideall1Click();
    void ShowWexlo1Click();
    void Hide1Click();
    // Starts the program's own executable again, without arguments and without waiting.
    void Startnewinstance1Click();
    // The private message: 0 restores the application, 1 minimizes it, any other value does
    // nothing.
    void WMTailTray(int wParam);
    // The window's registration; null before start-up registered it.
    InstanceRegistry* Instances() const { return FInstances.get(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Registers the window with its caption and user data; without a usable registry it goes
    // on alone, with a warning.
    void RegisterInstance();
    void PostToTailWindows(int request);
    // The icon is shown and a notification area is there to show it.
    bool TrayIconUsable() const;
    void ConnectInstanceHandlers();
    std::unique_ptr<InstanceRegistry> FInstances;

public:
protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Files dropped on the window: the first goes into the path box.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    void setVisible(bool visible) override;

private:
    // TailMainWindowLink
    bool TrayIconEnabled() const override;
    void SetTrayIconEnabled(bool enabled) override;
    bool AlphaBlend() const override;
    void SetAlphaBlend(bool on) override;
    int32_t AlphaBlendValue() const override;
    void SetAlphaBlendValue(int32_t value) override;

    // The start-up, in an order later steps rely on, and the steps it is made of.
    void FormCreate();
    void CreateEngineAndAlertMail();
    void CreateTraceLog();
    void PrepareView();
    void CreateAlertsWindow();
    void LoadDefinitions();
    void CreateGlobalParameters();
    void ResetTailFields();
    void StartReverseDns();
    // The path box's font and the default definition's last logic name.
    void FillPathBox();
    // The default definition's kept size and position.
    void RestoreWindowGeometry();
    // The command line's CRC-32 in the global parameters and as the window's user data.
    void KeepCommandLineCrc(const QString& cmdLine);
    // The shutdown's first half (the window's close) and its steps.
    void FormClose();
    void CloseAlertsWindow();
    // The default definition's kept size and position, saved when they changed.
    void StoreWindowGeometryOnClose();
    // The shutdown's second half (the destructor).
    void FormDestroy();
    // Frees what the window owns, in the order of the members' comments.
    void FreeOwnedObjects();
    void SetupFonts();
    void BuildStatusBar();
    void SizeStatusPanes();
    void BuildMenus();
    void BuildEncodingMenu();
    void ConnectHandlers();
    // Handles the events that are pending, so that the window answers in the middle of a path
    // (start-up, the start and stop paths); a start or stop asked for meanwhile waits.
    static void processPendingEvents();
    // Carries out action, then every start or stop its path left pending.
    void CarryOut(TTailingState::EAction action);
    // The stop path and its steps.
    void RunStopPath();
    // Stops the tick timer and shows "STOPPING", processing events around it.
    void ShowStopping();
    // Waits, handling events, until no tick runs in the worker, then ends the worker thread.
    void WaitForRunningTick();
    void StoreWindowSizeOnStop();
    // The path box, the start button, "STOPPED" and the tray menu's "Start ..." item.
    void ShowStoppedControls();
    // The start path and its steps.
    void RunStartPath();
    // The definition's view and reading options into their controls.
    void ApplyDefinitionOptions(const TBaseTailFile& def);
    // The previous pass's file and the pending alert mail are forgotten.
    void ForgetPreviousFile();
    // The entry's kept window size.
    void RestoreEntryWindowSize();
    // The reading options, the stop button and the name panel in place of the path box.
    void ShowTailingControls();

    // The tick's steps on the UI thread (fTailTick.cpp) and the view and panes (fTailView.cpp).
    // TTickWindow is the window as the read pass sees it (ITickWindow): its calls go straight
    // through on the UI thread, or are blocking hand-overs from a worker. The steps share the
    // record of the running tick, FTick.
    class TTickWindow;
    ITickWindow& TickWindow(bool onWorker);
    // The tick's first step: the count down and, when the tick reads, the snapshot, into p.
    // True when it reads.
    bool TakeTickSnapshot(TailPassState& p);
    TPassSettings GatherPassSettings();
    // An error of the tick, traced: "ERROR : TFormTail.DoWexlo = " + error ("... DoWexlo" alone
    // when it has no text).
    void TraceTickError(const QString& error);
    // An error ended the tick early: traced, and for want of memory "Exception : Out of memory"
    // in the information pane.
    void TickFailed(const QString& error, bool outOfMemory);
    // A state text of the pass.
    void ShowStateOnUi(const TailPassState& p, const QString& text);
    // A read pass begins: its start time, the tray icon's next image, "Loading filelist...".
    void ShowReadPassBegins(TailPassState& p);
    // The same without the state text, which a worker's pass hands over with its first call.
    void BeginReadPass(TailPassState& p);
    // Keeps the end of a worker's pass that found nothing new (its held steps, then the end)
    // for the UI thread's next tick, with the time the pass ended (pass thread).
    void KeepTickEnd(std::vector<std::function<void()>> steps, int64_t endNs);
    // Carries out the kept end of the last pass, if any (UI thread): at the next tick, and
    // before a stop goes on.
    void CarryOutKeptEnd();
    // The tray icon shows its next image, one per read pass.
    void StepTrayIcon();
    // The pass's file becomes the followed one: the previous one is kept, and the file label,
    // the title, the tray hint and the tray menu's "Stop ..." item show the new one.
    void ShowFollowedFile(const QString& physical, bool removePath);
    // The pass's encoding and file date; the scheme asked for is looked up again, so that a
    // reload of the schemes takes effect.
    void ShowFileFacts(TxFileType type, int64_t ageNs);
    // The read cycles' outcome (Read or Failed) into the window: the offset, the tab stops, the
    // view, the file and information panes and the alerts, or "Exception : ". A view that
    // cannot get its memory shows "Exception : " and its message, given back.
    TResultShown ShowResult(TailPassState& p, const TPassResult& result,
                            const TPassSettings& settings, bool differs, int64_t ageNs);
    void ShowPassResult(TailPassState& p, const TPassResult& result, const TPassSettings& settings,
                        bool differs);
    // The missing file's line and panes.
    void ShowMissingFile(TailPassState& p, bool blankName, const QString& fileName);
    // The file-change and text alerts of a read pass, after the view and the status panes.
    void RaisePassAlerts(TailPassState& p, const TPassSettings& settings);
    // Plays the file-change sound when the conditions of def allow it now.
    void PlayFileChangeSound(const TBaseTailFile& def);
    // Makes the mail sender and gives it to MailAlert (start-up).
    void SetupAlertMail();
    // The alert mail check of the end of a read pass.
    void CheckAlertMail(TailPassState& p);
    // The end of a read pass: the mail check, the time pane, the refresh rate.
    void EndReadPass(TailPassState& p);
    // The end of every tick, with the definition in force: end marker, pending clear, waiting
    // text.
    void EndTickOnUi(TailPassState& p, const TBaseTailFile& def);
    // The worker thread, made when there is none or its priority is no longer THREADPrio's;
    // null when the system refuses a thread.
    TTailThread* Worker();
    // Ends the worker thread, once its pass has run; only while no tick runs in it.
    void EndWorker();
    // The worker runs pass, the running tick's; without a worker the tick ends here.
    void HandToWorker(std::unique_ptr<TTickPass> pass);
    void AppendViewLine(const QString& line);
    void ClearView();
    void ApplyTabStops(bool useTabs, int tabsValue);
    void ApplyTailFont(const TBaseTailFile& def);
    void CenterOnScreen();
    void RequestTerminate();

    // The commands on the followed file and on the view's selection (fTailFileCommands.cpp):
    // the view menu's items after "Kill blank line", and the buttons, labels and actions.
    void ConnectFileCommands();
    void ConnectDialogOpeners();
    // While a start or a stop path or a tick on this thread runs, opener is run again once it
    // may have ended, and the result is true: the caller then opens nothing now.
    bool DeferWhileBusy(std::function<void()> opener);
    // The file LabelFn names; empty while it names none or standard input.
    QString LabelFile() const;
    void SpeedButtonBrowseClick();
    void OpenFolderOfLabelFile(bool withSeparator);
    void SpeedButtonShellClick();
    void SpeedButtonNotePadClick();
    void ActionOpenwithUserExecute();
    void PopupMenuOpenActionPopup();
    void SpeedButtonPrintClick();
    void SpeedButtonClearClick(Qt::KeyboardModifiers modifiers);
    // The view's selection, line breaks as "\n" and a long line's pieces joined again; empty
    // when it cannot be built for want of memory, which the information pane then shows.
    QString SelectedViewText();
    // A text built from the view's lines could not get its memory: the information pane shows
    // it as a pass's want of memory, and the window goes on.
    void ShowViewOutOfMemory();
    void StartHostTool(bool traceRoute);

    void CheckBox_TopClick(bool checked);
    void CheckBoxFilterClick();
    void CheckBoxAlertClick(bool checked);
    void RzComboBoxFilterChange();
    void RzComboBoxAlarmChange();

    // --- View options, menus and status panes (fTailOptions.cpp). The reading options (kill
    // space, tabs and their width, the read buffer, the lines before a filtered line, kill blank
    // line) each request a reload.
    void ConnectOptionHandlers();
    // Every position item enabled, the one of CurTailPosition checked.
    void PopupMenuPositionPopup();
    // The read window ends at tag percent of the file size from the next tick on.
    void ItemPosClick(int tag);
    // The items enabled only while tailing; the current definition's (else the default
    // definition's) encoding checked.
    void PopupMenuEncodingPopup();
    // The encoding of the current definition, else of the default one, in memory; 0 on an entry
    // falls back to the default definition's.
    void EncodingItemClick(int index);
    void CheckBoxWrapClick(bool checked);
    void CheckBoxReverseDNSClick(bool checked);
    void RzStatusPaneRDNSClick();
    // The reverse-DNS cache to the clipboard: "index; address; name" lines ending in CR LF.
    void ShowRDNSbuffer1Click();
    // While tailing: the definition's refresh rate again, the wait at most that long, a reload.
    void RzStatusPanesSTATEClick();
    void MemoTailColorMouseDown();
    void MemoTailColorMouseUp();
    // The tail zone takes the top panel's room (gives it back); twice in a row acts once.
    void SpeedButtonHidePanelClick();
    void SpeedButtonShowPanelClick();
    // Toggle the inversion, re-apply the colours, then act as a click on the state pane.
    void RzLabelFilterMouseUp();
    void RzLabelAlertMouseUp();
    void Removefromfiltercombo1Click();

    void LoadHistory(QComboBox* box, const IniFile& ini, const QString& section,
                     const QString& keyPrefix);
    static void InsertSorted(QComboBox* box, const QString& text);
    // The filter and alert boxes keep exactly the text typed into them.
    void SetupHistoryBoxes();

    std::shared_ptr<UiPrompter> FPrompter;
    std::unique_ptr<TWindowDialogs> FDialogs;
    QString FCaption;
    bool FApplicationTitleShown = false;
    bool FTerminateRequested = false;
    bool FClosed = false;
    int FEndingForSignal = 0;
    bool FExplicitPosition = false;
    bool FShownOnce = false;
    bool FPlaced = false;
    bool FTrayIconEnabled = false;
    bool FAlphaBlend = false;
    int32_t FAlphaBlendValue = 255;
    std::unique_ptr<TRdnsPaneSink> FRdnsSink;

    // The four images the tray icon steps through, one per read pass.
    std::array<QIcon, 4> FTrayImages;
    // The running tick's record (UI thread), and the window as the read pass sees it, on the UI
    // thread and from a worker.
    TailPassState FTick;
    std::unique_ptr<ITickWindow> FTickOnUi;
    std::unique_ptr<ITickWindow> FTickOnWorker;
    // The worker thread, which holds the running tick's read pass (freed before the objects
    // above).
    std::unique_ptr<TTailThread> FWorker;
    // The tail status, the running tick and the pending start or stop. Once a stop is asked
    // for (StopAsked), the running pass ends its offset search.
    TTailingState FTailing;
    bool FReloadRequested = false;
    bool FClearViewRequested = false;
    // The window shows what the last pass of this start found (TPassSnapshot::lastPassShown).
    bool FLastPassShown = false;
    // The end of a worker's pass that found nothing new, kept for the next tick (KeepTickEnd),
    // and when that pass ended.
    std::mutex FKeptEndMutex;
    std::vector<std::function<void()>> FKeptEnd;
    int64_t FKeptEndNs = 0;
    // A state text of a read pass that stands for less than this many milliseconds is replaced
    // before anyone could read it, and is not painted (ShowStateOnUi).
    int FPassingStateMs = 50;
    // The clock that times a read pass for the time pane (SetPassClockForTesting).
    std::function<int64_t()> FPassClock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // The last read pass took at least that long.
    bool FLastPassSlow = false;
    // What the file pane's text was made of, and the text: a pass that finds the same facts
    // does not format them again.
    struct TFilePaneFacts {
        int64_t sizeBytes = 0;
        TDateTime age = 0;
        TxFileType type = txAnsiOrByte;
        int charEncoding = 0;
        bool operator==(const TFilePaneFacts&) const = default;
    };
    std::optional<TFilePaneFacts> FFilePaneFacts;
    QString FFilePaneText;
    // Once the view had a selection at a print, the print dialog offers printing the selection.
    bool FPrintSelectionOffered = false;
};

// The main window of the process; set as soon as the window object exists.
extern TFormTail* FormTail;

} // namespace wexlo
