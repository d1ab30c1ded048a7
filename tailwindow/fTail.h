// The main window: one per process, following one file. Its controls keep the names that every
// part of the window uses; the constructor is the window's start-up, closeEvent and the
// destructor its shutdown.
#pragma once

#include "settings/uParamGlobal.h"
#include "util/VantuTypes.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace Ui {
class TFormTail;
}

namespace wexlo {

class IniFile;
class TMemo;
class TRdnsPaneSink;
class TReverseDNS;
class TStatusPane;
class TTailFileManager;
class TXLog;
class TXRegex;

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
};

// Application-modal Qt message boxes.
class QtUiPrompter : public UiPrompter {
public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
    bool AskYesNo(QWidget* parent, const QString& text) override;
};

// Tail status values.
enum : int { tsCreated = 0, tsStop = 1, tsStart = 2 };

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

    // --- Objects the window owns, freed by the destructor in this order.
    std::unique_ptr<TTailRegParam> TailRegParam;
    std::unique_ptr<TTailFileManager> TailFileManager;
    // Compiled from the filter and alert texts for a pass; null while none is compiled.
    std::unique_ptr<TXRegex> FilterRegEx;
    std::unique_ptr<TXRegex> AlarmRegEx;
    std::unique_ptr<TReverseDNS> ReverseDNS;
    std::unique_ptr<TXLog> TailLogObject; // published as the global TailLog

    // Everything read from standard input while following ":STDIN"; null once released.
    std::unique_ptr<QByteArray> StdinAccumulator;
    TDateTime LastStdinDataDT = 0;
    // The one read buffer: empty until a pass needs it; TailReadBufferSize only grows.
    QByteArray TailReadBuffer;
    int64_t TailReadBufferSize = 500000;

    // --- Window state.
    int FTailStatus = tsCreated;
    std::atomic<bool> inTimer{false};
    std::atomic<bool> ForceReload{false};
    bool InvertFilter = false;
    bool InvertAlert = false;
    bool MouseButtonDown = false;
    QString oldAlarmLine;
    QString LastTailFName;
    int64_t LastTailFileAge = 0;
    TDateTime LastAlarmEmailDT = 0;
    QString AlarmEMailBody;
    int nbpendingalert = 0;
    QString CurColorCodingName;
    int CurTailPosition = 100;
    int TailTabs = -1;
    bool mustminimize = false;
    bool mustrecycle = false;
    bool TailPanelMaximized = false;
    int TailPanelOriginalTop = 0;
    bool CurrentIsDay = true;
    // The window's user data for other windows of the program: the command line's CRC-32, none
    // when it could not be computed.
    std::optional<uint32_t> WindowUserData;

    // --- Start-up and shutdown.
    void FormActivate();
    // True when the key was Escape and closed the window.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void LoadGenParam();
    void SaveGenParam();

    // --- Command line. Each returns the process command line as one text.
    void ReadEarlyParams(QString& cmdLine);
    void ReadCommandLine(QString& cmdLine);

    // --- Tail status: 1 stops, 2 starts; the current status does nothing.
    int TailStatus() const { return FTailStatus; }
    void SetTailStatus(int value);

    // --- Histories and the filter and alert controls.
    // Adds the box's text to its list when not empty and not already there exactly.
    void AddCB(QComboBox* box);
    // Removes every item exactly equal to the box's text.
    void RemoveCB(QComboBox* box);
    void UpdateAlarmIcon();

    void UpdateCaption();
    // Window colours: day or night by the hour, when the global parameters ask for switching.
    bool IsDaytime() const;
    bool UseDayColors() const;
    void ApplyColors();
    void CheckCentralInstall();
    // Restores every other window of the program started with the same command line; true
    // when there was one.
    bool RestoreTwinWindow(uint32_t crc);
    void MinimizeApp();
    void RestoreApp();

    UiPrompter& Prompter() { return *FPrompter; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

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

    void FormCreate();
    void FormClose();
    void FormDestroy();
    void SetupFonts();
    void BuildStatusBar();
    void BuildMenus();
    void BuildEncodingMenu();
    void ConnectHandlers();
    void RunStopPath();
    void RunStartPath();
    void CenterOnScreen();
    void RequestTerminate();

    void CheckBox_TopClick(bool checked);
    void CheckBoxFilterClick();
    void CheckBoxAlertClick(bool checked);
    void RzComboBoxFilterChange();
    void RzComboBoxAlarmChange();

    void LoadHistory(QComboBox* box, const IniFile& ini, const QString& section,
                     const QString& keyPrefix);
    static void InsertSorted(QComboBox* box, const QString& text);

    std::shared_ptr<UiPrompter> FPrompter;
    bool FTerminateRequested = false;
    bool FClosed = false;
    bool FExplicitPosition = false;
    bool FShownOnce = false;
    bool FPlaced = false;
    bool FTrayIconEnabled = false;
    bool FAlphaBlend = false;
    int32_t FAlphaBlendValue = 255;
    std::unique_ptr<TRdnsPaneSink> FRdnsSink;
};

// The main window of the process; set as soon as the window object exists.
extern TFormTail* FormTail;

} // namespace wexlo
