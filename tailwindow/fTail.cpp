// The main window's construction: controls made in code, fonts, menus, the links the global
// parameters act through, and the form-level events.
#include "tailwindow/fTail.h"

#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/AlertSound.h"
#include "tailwindow/ProgramIcon.h"
#include "tailwindow/ShownValues.h"
#include "tailwindow/TailThread.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/WindowDialogs.h"
#include "tailwindow/fTailAlerts.h"
#include "ui_fTail.h"
#include "util/VantuLog.h"
#include "util/VantuRegex.h"
#include "util/VantuReverseDns.h"
#include "util/gui/VantuMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

namespace wexlo {

TFormTail* FormTail = nullptr;

void QtUiPrompter::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QGuiApplication::applicationDisplayName(), text);
}

void QtUiPrompter::ShowError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QGuiApplication::applicationDisplayName(), text);
}

bool QtUiPrompter::AskYesNo(QWidget* parent, const QString& text) {
    return QMessageBox::warning(parent, QGuiApplication::applicationDisplayName(), text,
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

namespace {

// The filter and alert boxes are at least this many characters wide.
constexpr int kHistoryBoxMinimumChars = 7;

QFont makeFont(const QString& family, int points, QFont::StyleHint hint) {
    QFont font(family, points);
    font.setStyleHint(hint);
    return font;
}

TStatusPane* addPane(QStatusBar* bar, const char* name, const QString& hint, int stretch) {
    auto* pane = new TStatusPane(bar);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setToolTip(hint);
    pane->setFrameShape(QFrame::StyledPanel);
    pane->setFrameShadow(QFrame::Sunken);
    bar->addWidget(pane, stretch);
    return pane;
}

void setNavy(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    widget->setPalette(palette);
}

} // namespace

TFormTail::TFormTail(std::shared_ptr<UiPrompter> prompter)
    : QMainWindow(nullptr), ui(std::make_unique<Ui::TFormTail>()),
      FPrompter(prompter ? std::move(prompter) : std::make_shared<QtUiPrompter>()) {
    // The global parameters reach the window while they load, before start-up has ended.
    FormTail = this;
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(630, 410);
    setMinimumSize(600, 200);
    MemoTail = ui->MemoTailColor;

    SetupFonts();
    BuildStatusBar();
    BuildMenus();
    SetupHistoryBoxes();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    TimerColor = new QTimer(this);
    TimerColor->setObjectName(QStringLiteral("TimerColor"));
    TimerColor->setInterval(60000);

    setWindowIcon(ProgramIcon());
    RzTrayIcon1 = new QSystemTrayIcon(this);
    RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
    RzTrayIcon1->setIcon(ProgramIcon());
    RzTrayIcon1->setContextMenu(PopupMenuTraybar);
    FTrayImages = TrayImages();

    ConnectHandlers();
    // Key preview: the window sees key presses before the focused control does.
    qApp->installEventFilter(this);

    FormCreate();
}

TFormTail::~TFormTail() {
    qApp->removeEventFilter(this);
    FormDestroy();
    // The alerts window outlives everything else the main window owns; freeing it clears
    // FormAlerts.
    FAlertsWindow.reset();
    if (FormTail == this)
        FormTail = nullptr;
}

void TFormTail::SetupFonts() {
    setFont(makeFont(QStringLiteral("MS Sans Serif"), 8, QFont::SansSerif));
    const QFont controls = makeFont(QStringLiteral("Tahoma"), 8, QFont::SansSerif);
    ui->centralwidget->setFont(controls);
    ui->RzStatusBar1->setFont(controls);
    QFont bold = controls;
    bold.setBold(true);
    ui->LabelFn->setFont(bold);
    ui->RzBitBtnStart->setFont(bold);
    MemoTail->setFont(makeFont(QStringLiteral("Courier New"), 8, QFont::TypeWriter));

    ui->RzPanelTailZone->setFrameShape(QFrame::NoFrame);
    for (QLabel* label : {ui->Label1, ui->RzLabelFilter, ui->RzLabelAlert, ui->Label2})
        label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // The history boxes take the room the layout gives them. Their size never follows their
    // items: measuring the items would lay out every history text (a text of megabytes takes
    // minutes) and a long one would widen the window.
    for (QComboBox* box : {ui->RzComboBoxFilter, ui->RzComboBoxAlarm}) {
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(kHistoryBoxMinimumChars);
    }
    // The end marker sits in the corner between the view's two scroll bars.
    ui->LayoutMarkerRow->removeWidget(ui->RzPanel3);
    ui->LayoutTailZone->removeItem(ui->LayoutMarkerRow);
    // Out of the tail zone the row is ours to free, with its spacer.
    const std::unique_ptr<QLayout> markerRow(std::exchange(ui->LayoutMarkerRow, nullptr));
    ui->SpacerMarker = nullptr;
    MemoTail->setCornerWidget(ui->RzPanel3);
    ui->LabelFn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The reading options keep their room while hidden: the tail zone's top does not move
    // between stopped and tailing, so neither does the view's height.
    QSizePolicy keepRoom = ui->PanelCB->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    ui->PanelCB->setSizePolicy(keepRoom);
    // Arrows step the tab width; typing is not allowed there.
    ui->RzSpinEditTab->findChild<QLineEdit*>()->setReadOnly(true);

    QStyle* st = style();
    ui->SpeedButtonBrowse->setIcon(st->standardIcon(QStyle::SP_DirOpenIcon));
    ui->SpeedButtonAddManager->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));
    ui->SpeedButtonNotePad->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    ui->SpeedButtonPrint->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    ui->SpeedButtonManager->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->SpeedButtonControlPanel->setIcon(st->standardIcon(QStyle::SP_ComputerIcon));
    ui->SpeedButtonClear->setIcon(st->standardIcon(QStyle::SP_DialogResetButton));
    ui->SpeedButtonHidePanel->setIcon(st->standardIcon(QStyle::SP_ArrowUp));
    ui->SpeedButtonShowPanel->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
    for (QToolButton* button :
         {ui->SpeedButtonClear, ui->SpeedButtonHidePanel, ui->SpeedButtonShowPanel})
        button->setIconSize(QSize(12, 12));
    ui->SpeedButtonShowPanel->hide();
    const int marker = 12;
    ui->ImageBottom->setPixmap(st->standardIcon(QStyle::SP_ArrowDown).pixmap(marker, marker));
    ui->ImageMiddle->setPixmap(st->standardIcon(QStyle::SP_ArrowRight).pixmap(marker, marker));
}

void TFormTail::BuildStatusBar() {
    QStatusBar* bar = ui->RzStatusBar1;
    bar->setSizeGripEnabled(true);
    RzStatusPanesSTATE =
        addPane(bar, "RzStatusPanesSTATE", QStringLiteral("Click to reset Refresh rate"), 0);
    RzStatusPaneTime =
        addPane(bar, "RzStatusPaneTime",
                QStringLiteral(
                    "Display the time (sec and milisec) needed to read/analyze/display the file"),
                0);
    RzStatusPaneFile = addPane(bar, "RzStatusPaneFile", QString(), 1);
    setNavy(RzStatusPaneFile);
    RzStatusPaneCOLOR = addPane(bar, "RzStatusPaneCOLOR",
                                QStringLiteral("Left click to reload ccini, \nRight click to "
                                               "select color coding, \nDouble-click to open "
                                               "inicc in notepad"),
                                1);
    RzStatusPaneINFO = addPane(bar, "RzStatusPaneINFO", QString(), 0);
    RzStatusPaneRDNS = addPane(
        bar, "RzStatusPaneRDNS",
        QStringLiteral("Status of the Reverse DNS thread. Click to refresh unknown address."), 1);
    setNavy(RzStatusPaneRDNS);
    SizeStatusPanes();
}

void TFormTail::SizeStatusPanes() {
    // The state and time panes, set at every tick, have a fixed size: as wide as the widest of
    // their usual texts in their font and one line high, so that a new text repaints them alone
    // and never asks the status bar for room. The others are as wide as their texts when the bar
    // has the room, the file pane taking what is left. When it has not, the information pane
    // keeps its counts whole first: a layout gives a pane with a stretch factor (file, colour,
    // reverse DNS) only its shortest form before the others have their whole width, and no more
    // than its whole text to the colour pane. Every pane shortens its text in the middle, but the
    // information pane at its start: its end holds the counts.
    const auto textWidth = [](const TStatusPane* pane, std::initializer_list<QString> texts) {
        const QFontMetrics metrics(pane->font());
        int widest = 0;
        for (const QString& text : texts)
            widest = std::max(widest, metrics.horizontalAdvance(text));
        return widest + 2 * (pane->frameWidth() + pane->margin());
    };
    RzStatusPanesSTATE->setFixedSize(
        textWidth(RzStatusPanesSTATE,
                  {QStringLiteral("Loading filelist..."), QStringLiteral("Analyze > Memo"),
                   QStringLiteral("Analyzing 100%"), WaitingText(true, false, 60, true)}),
        RzStatusPanesSTATE->sizeHint().height());
    RzStatusPaneTime->setFixedSize(textWidth(RzStatusPaneTime, {QStringLiteral("T=99.999s")}),
                                   RzStatusPaneTime->sizeHint().height());
    for (TStatusPane* pane : {RzStatusPanesSTATE, RzStatusPaneTime, RzStatusPaneFile,
                              RzStatusPaneCOLOR, RzStatusPaneINFO, RzStatusPaneRDNS})
        pane->setElideMode(Qt::ElideMiddle);
    RzStatusPaneINFO->setElideMode(Qt::ElideLeft);
    RzStatusPaneFile->setKeptStart(QStringLiteral(", "));
    RzStatusPaneFile->setKeptEnd(QStringLiteral(", Type="));
    RzStatusPaneCOLOR->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void TFormTail::BuildMenus() {
    PopupMenuTraybar = new QMenu(this);
    PopupMenuTraybar->setObjectName(QStringLiteral("PopupMenuTraybar"));
    AboutWexlo1 = AddNamedAction(PopupMenuTraybar, "AboutWexlo1", QStringLiteral("About Wexlo"));
    PopupMenuTraybar->addSeparator();
    Start1 = AddNamedAction(PopupMenuTraybar, "Start1", QStringLiteral("Start"));
    ShowWexlo1 = AddNamedAction(PopupMenuTraybar, "ShowWexlo1", QStringLiteral("Show Wexlo"));
    Hide1 = AddNamedAction(PopupMenuTraybar, "Hide1", QStringLiteral("Hide Wexlo"));
    PopupMenuTraybar->addSeparator();
    Showall1 = AddNamedAction(PopupMenuTraybar, "Showall1", QStringLiteral("Show all"));
    Hideall1 = AddNamedAction(PopupMenuTraybar, "Hideall1", QStringLiteral("Hide all"));
    PopupMenuTraybar->addSeparator();
    Startnewinstance1 =
        AddNamedAction(PopupMenuTraybar, "Startnewinstance1", QStringLiteral("Start a new Wexlo"));
    QuitWexlo1 = AddNamedAction(PopupMenuTraybar, "QuitWexlo1", QStringLiteral("Quit Wexlo"));

    PopupMenuOpenAction = new QMenu(this);
    PopupMenuOpenAction->setObjectName(QStringLiteral("PopupMenuOpenAction"));
    ActionOpenwithNotePad = AddNamedAction(PopupMenuOpenAction, "ActionOpenwithNotePad",
                                           QStringLiteral("Open with NotePad"));
    ActionOpenwithShell = AddNamedAction(PopupMenuOpenAction, "ActionOpenwithShell",
                                         QStringLiteral("Open with the Shell"));
    ActionOpenwithUser = AddNamedAction(PopupMenuOpenAction, "ActionOpenwithUser", QString());

    PopupMenuTAILMemo = new QMenu(this);
    PopupMenuTAILMemo->setObjectName(QStringLiteral("PopupMenuTAILMemo"));
    ItemCompactLine =
        AddNamedAction(PopupMenuTAILMemo, "ItemCompactLine", QStringLiteral("Kill blank line"));
    ItemCompactLine->setCheckable(true);
    MemoTail->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MemoTail, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenuTAILMemo->popup(MemoTail->viewport()->mapToGlobal(at));
    });

    PopupMenuFilter = new QMenu(this);
    PopupMenuFilter->setObjectName(QStringLiteral("PopupMenuFilter"));
    Addtofiltercombo1 =
        AddNamedAction(PopupMenuFilter, "Addtofiltercombo1", QStringLiteral("Add to filter combo"));
    Removefromfiltercombo1 = AddNamedAction(PopupMenuFilter, "Removefromfiltercombo1",
                                            QStringLiteral("Remove from filter combo"));
    QLineEdit* filterEdit = ui->RzComboBoxFilter->lineEdit();
    filterEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(filterEdit, &QWidget::customContextMenuRequested, this,
            [this, filterEdit](const QPoint& at) {
                PopupMenuFilter->popup(filterEdit->mapToGlobal(at));
            });

    PopupMenuRDNS = new QMenu(this);
    PopupMenuRDNS->setObjectName(QStringLiteral("PopupMenuRDNS"));
    ShowRDNSbuffer1 = AddNamedAction(PopupMenuRDNS, "ShowRDNSbuffer1",
                                     QStringLiteral("Copy RDNS buffer to clipboard"));

    PopupMenuPosition = new QMenu(this);
    PopupMenuPosition->setObjectName(QStringLiteral("PopupMenuPosition"));
    const struct {
        const char* name;
        const char* caption;
        int tag;
    } positions[] = {{"ItemPos0", "Tail from beginning", 0},
                     {"ItemPos25", "Tail at 25%", 25},
                     {"ItemPos50", "Tail at 50%", 50},
                     {"ItemPos75", "Tail at 75%", 75},
                     {"ItemPos100", "Tail from the end", 100}};
    // Radio items, but for "Tail at 75%": checked like the others, drawn as a check box.
    auto* radio = new QActionGroup(PopupMenuPosition);
    radio->setExclusive(true);
    for (const auto& p : positions) {
        QAction* item = AddNamedAction(PopupMenuPosition, p.name, QString::fromLatin1(p.caption));
        item->setCheckable(true);
        item->setData(p.tag);
        if (p.tag != 75)
            radio->addAction(item);
    }

    PopupMenuEncoding = new QMenu(this);
    PopupMenuEncoding->setObjectName(QStringLiteral("PopupMenuEncoding"));
    PopupMenuColor = new QMenu(this);
    PopupMenuColor->setObjectName(QStringLiteral("PopupMenuColor"));

    RzStatusPaneFile->setPopupMenu(PopupMenuEncoding);
    RzStatusPaneCOLOR->setPopupMenu(PopupMenuColor);
    RzStatusPaneINFO->setPopupMenu(PopupMenuPosition);
    RzStatusPaneRDNS->setPopupMenu(PopupMenuRDNS);
}

void TFormTail::BuildEncodingMenu() {
    auto* group = new QActionGroup(PopupMenuEncoding);
    group->setExclusive(true);
    for (std::size_t i = 0; i < EncodingNames.size(); ++i) {
        QAction* item = PopupMenuEncoding->addAction(EncodingNames[i].toString());
        item->setObjectName(QStringLiteral("EncodingItem%1").arg(i));
        item->setCheckable(true);
        item->setData(static_cast<int>(i));
        group->addAction(item);
    }
}

void TFormTail::ConnectHandlers() {
    // A check box changed from code runs its handler as a click would: toggled, not clicked.
    connect(ui->CheckBox_Top, &QCheckBox::toggled, this, &TFormTail::CheckBox_TopClick);
    connect(ui->CheckBoxFilter, &QCheckBox::toggled, this, [this] { CheckBoxFilterClick(); });
    connect(ui->CheckBoxAlert, &QCheckBox::toggled, this, &TFormTail::CheckBoxAlertClick);
    connect(ui->RzComboBoxFilter, &QComboBox::editTextChanged, this,
            [this] { RzComboBoxFilterChange(); });
    connect(ui->RzComboBoxAlarm, &QComboBox::editTextChanged, this,
            [this] { RzComboBoxAlarmChange(); });
    connect(QuitWexlo1, &QAction::triggered, this, &QWidget::close);
    ConnectInstanceHandlers();
    ConnectColorHandlers();

    connect(Timer1, &QTimer::timeout, this, &TFormTail::Timer1Timer);
    connect(ui->RzBitBtnStart, &QPushButton::clicked, this, [this] { SetTailStatus(tsStart); });
    connect(ui->RzBitBtnStop, &QPushButton::clicked, this, [this] { SetTailStatus(tsStop); });
    connect(ui->RzBitBtnOpenTree, &QPushButton::clicked, this, &TFormTail::RzRapidFireButton1Click);
    connect(Start1, &QAction::triggered, this,
            [this] { SetTailStatus(TailStatus() == tsStart ? tsStop : tsStart); });
    ConnectFileCommands();
    ConnectOptionHandlers();
    ConnectDialogOpeners();
}

// --- Links the global parameters act through -----------------------------------------------

bool TFormTail::TrayIconEnabled() const {
    return FTrayIconEnabled;
}

void TFormTail::SetTrayIconEnabled(bool enabled) {
    FTrayIconEnabled = enabled;
    RzTrayIcon1->setVisible(enabled && QSystemTrayIcon::isSystemTrayAvailable());
}

bool TFormTail::AlphaBlend() const {
    return FAlphaBlend;
}

void TFormTail::SetAlphaBlend(bool on) {
    FAlphaBlend = on;
    setWindowOpacity(on ? FAlphaBlendValue / 255.0 : 1.0);
}

int32_t TFormTail::AlphaBlendValue() const {
    return FAlphaBlendValue;
}

void TFormTail::SetAlphaBlendValue(int32_t value) {
    FAlphaBlendValue = value;
    if (FAlphaBlend)
        setWindowOpacity(qBound(0, value, 255) / 255.0);
}

void TFormTail::ShowApplicationTitle(const QString& title) {
    if (QGuiApplication::applicationDisplayName() != title)
        QGuiApplication::setApplicationDisplayName(title);
    FApplicationTitleShown = true;
    // A title that ends with the display name is shown as it is, without the name added again.
    ShowTitle(*this, title);
}

// --- Form-level events ---------------------------------------------------------------------

bool TFormTail::eventFilter(QObject* watched, QEvent* event) {
    // Only keys sent to this window's own controls: a dialog's Escape is the dialog's.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TFormTail::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (!TailRegParam || !TailRegParam->rec.AllowAppESCExit)
        return false;
    // An open popup (a combo box's list, a menu) takes its own Escape.
    if (QApplication::activeWindow() != this || QApplication::activePopupWidget())
        return false;
    if (key != Qt::Key_Escape ||
        (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return false;
    close();
    return true;
}

bool TFormTail::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(event);
}

void TFormTail::FormActivate() {
    if (!mustminimize)
        return;
    mustminimize = false;
    MinimizeApp();
}

void TFormTail::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FShownOnce)
        return;
    FShownOnce = true;
    // A window manager that prevents focus stealing may never activate a new window: the first
    // show stands in for the first activation then.
    if (mustminimize)
        QTimer::singleShot(0, this, &TFormTail::FormActivate);
}

void TFormTail::setVisible(bool visible) {
    // The window is centred with its final size, just before it first appears.
    if (visible && !FPlaced) {
        FPlaced = true;
        if (!FExplicitPosition)
            CenterOnScreen();
    }
    QMainWindow::setVisible(visible);
}

void TFormTail::CenterOnScreen() {
    QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect area = target->availableGeometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

void TFormTail::closeEvent(QCloseEvent* event) {
    if (!FClosed) {
        FClosed = true;
        // A close that comes before the event loop runs (from a nested loop of a message box
        // during start-up) must keep the loop from starting.
        FTerminateRequested = true;
        FormClose();
    }
    event->accept();
    // The application does not end by itself when its last window closes (a message box closed
    // while the window hides in the tray would end it): the main window ends it here.
    QCoreApplication::exit(0);
}

void TFormTail::RequestTerminate() {
    FTerminateRequested = true;
}

namespace {

// The prompter of a shutdown for a signal: messages go to standard error and the trace log,
// questions take No, nothing is chosen, nothing waits.
class SignalShutdownPrompter : public UiPrompter {
public:
    explicit SignalShutdownPrompter(std::shared_ptr<UiPrompter> previous)
        : previous_(std::move(previous)) {}
    void ShowMessage(QWidget*, const QString& text) override { report(text); }
    void ShowError(QWidget*, const QString& text) override { report(text); }
    bool AskYesNo(QWidget*, const QString& text) override {
        report(text + QStringLiteral(" (answered No: the program is ending)"));
        return false;
    }

private:
    static void report(const QString& text) {
        const QByteArray line = "wexlo: " + text.toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        DebugTrace(text);
    }
    // Kept for a dialog that still refers to it.
    std::shared_ptr<UiPrompter> previous_;
};

} // namespace

void TFormTail::CloseForSignal(int signalNumber) {
    if (!FEndingForSignal) {
        FEndingForSignal = signalNumber;
        DebugTrace(QStringLiteral("WEXLO ends for signal %1").arg(signalNumber));
        FPrompter = std::make_shared<SignalShutdownPrompter>(std::move(FPrompter));
    }
    close();
}

} // namespace wexlo
