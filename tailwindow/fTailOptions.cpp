// The view options, menus and status panes of the main window: the reading options that ask the
// next tick to read again, the position and encoding menus, word wrap, reverse DNS, the state
// pane, the view's mouse state, the top panel's hide and show buttons, and the invert labels
// and the filter history's removal.
#include "tailwindow/fTail.h"

#include "settings/uList.h"
#include "tailwindow/TailWidgets.h"
#include "ui_fTail.h"
#include "util/VantuReverseDns.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

namespace wexlo {

namespace {

// Runs the given handlers when a mouse button goes down or up on the watched widget.
class MouseButtonWatcher : public QObject {
public:
    MouseButtonWatcher(QObject* parent, std::function<void()> down, std::function<void()> up)
        : QObject(parent), down_(std::move(down)), up_(std::move(up)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            down_();
            break;
        case QEvent::MouseButtonRelease:
            up_();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> down_;
    std::function<void()> up_;
};

// Runs handler on a mouse-button release over the watched widget (any button).
class MouseUpWatcher : public QObject {
public:
    MouseUpWatcher(QObject* parent, std::function<void()> handler)
        : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease)
            handler_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

// The end marker's width in the view's corner.
constexpr int kEndMarkerWidth = 16;

} // namespace

void TFormTail::ConnectOptionHandlers() {
    // Options that only change what the next pass reads or shows.
    const auto reload = [this] { RequestReload(); };
    for (QCheckBox* box : {ui->CheckBoxCompactSpace, ui->CheckBoxTabs})
        connect(box, &QCheckBox::toggled, this, reload);
    for (QSpinBox* spin : {ui->RzSpinEditBufKo, ui->RzSpinEditFilterHistory, ui->RzSpinEditTab})
        connect(spin, &QSpinBox::valueChanged, this, reload);
    connect(ItemCompactLine, &QAction::toggled, this, reload);

    connect(PopupMenuPosition, &QMenu::aboutToShow, this, [this] { PopupMenuPositionPopup(); });
    connect(PopupMenuPosition, &QMenu::triggered, this,
            [this](QAction* item) { ItemPosClick(item->data().toInt()); });
    // The encoding items are made later in the start-up: the menu reports whichever is chosen.
    connect(PopupMenuEncoding, &QMenu::aboutToShow, this, [this] { PopupMenuEncodingPopup(); });
    connect(PopupMenuEncoding, &QMenu::triggered, this,
            [this](QAction* item) { EncodingItemClick(item->data().toInt()); });

    connect(ui->CheckBoxWrap, &QCheckBox::toggled, this, &TFormTail::CheckBoxWrapClick);
    connect(ui->CheckBoxReverseDNS, &QCheckBox::toggled, this, &TFormTail::CheckBoxReverseDNSClick);
    connect(RzStatusPaneRDNS, &TStatusPane::clicked, this, [this] { RzStatusPaneRDNSClick(); });
    connect(ShowRDNSbuffer1, &QAction::triggered, this, [this] { ShowRDNSbuffer1Click(); });
    connect(RzStatusPanesSTATE, &TStatusPane::clicked, this, [this] { RzStatusPanesSTATEClick(); });

    // A held button keeps the passes from rewriting the view. The view's menu takes the
    // release of the button that opened it (on X11 it never reaches the view), so its opening
    // and closing count as a release too.
    MemoTail->viewport()->installEventFilter(new MouseButtonWatcher(
        this, [this] { MemoTailColorMouseDown(); }, [this] { MemoTailColorMouseUp(); }));
    connect(PopupMenuTAILMemo, &QMenu::aboutToShow, this, [this] { MemoTailColorMouseUp(); });
    connect(PopupMenuTAILMemo, &QMenu::aboutToHide, this, [this] { MemoTailColorMouseUp(); });

    connect(ui->SpeedButtonHidePanel, &QToolButton::clicked, this,
            [this] { SpeedButtonHidePanelClick(); });
    connect(ui->SpeedButtonShowPanel, &QToolButton::clicked, this,
            [this] { SpeedButtonShowPanelClick(); });

    ui->RzLabelFilter->installEventFilter(
        new MouseUpWatcher(this, [this] { RzLabelFilterMouseUp(); }));
    ui->RzLabelAlert->installEventFilter(
        new MouseUpWatcher(this, [this] { RzLabelAlertMouseUp(); }));
    connect(Removefromfiltercombo1, &QAction::triggered, this,
            [this] { Removefromfiltercombo1Click(); });
}

// --- Position and encoding menus -------------------------------------------------------------

void TFormTail::PopupMenuPositionPopup() {
    for (QAction* item : PopupMenuPosition->actions()) {
        item->setEnabled(true);
        item->setChecked(item->data().toInt() == CurTailPosition);
    }
}

void TFormTail::ItemPosClick(int tag) {
    CurTailPosition = tag;
    RequestReload();
}

void TFormTail::PopupMenuEncodingPopup() {
    const bool tailing = TailStatus() == tsStart;
    const int current = TailFileManager->GetCurTailFileOrDEF()->GetCharEncoding();
    for (QAction* item : PopupMenuEncoding->actions()) {
        item->setEnabled(tailing);
        item->setChecked(item->data().toInt() == current);
    }
}

void TFormTail::EncodingItemClick(int index) {
    // In memory: the next save of the definitions writes it.
    TailFileManager->GetCurTailFileOrDEF()->SetCharEncoding(index);
    RequestReload();
}

// --- Word wrap and reverse DNS ---------------------------------------------------------------

void TFormTail::CheckBoxWrapClick(bool checked) {
    const bool updates = MemoTail->updatesEnabled();
    MemoTail->setUpdatesEnabled(false);
    MemoTail->setHorizontalScrollBarPolicy(checked ? Qt::ScrollBarAlwaysOff
                                                   : Qt::ScrollBarAlwaysOn);
    MemoTail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoTail->setLineWrapMode(checked ? TMemo::WidgetWidth : TMemo::NoWrap);
    // The view's lines are laid out again: it shows its end, as after a scroll by all its lines.
    QScrollBar* bar = MemoTail->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The end marker stays in the view's corner, beside the vertical scroll bar.
    ui->RzPanel3->setFixedWidth(kEndMarkerWidth);
    MemoTail->setUpdatesEnabled(updates);
}

void TFormTail::CheckBoxReverseDNSClick(bool checked) {
    RzStatusPanesSTATEClick();
    RzStatusPaneRDNS->setVisible(checked);
    RequestReload();
}

void TFormTail::RzStatusPaneRDNSClick() {
    if (ReverseDNS)
        ReverseDNS->RefreshUnknownDNS();
    RequestReload();
}

void TFormTail::ShowRDNSbuffer1Click() {
    if (!ReverseDNS)
        return;
    QString text;
    // A copy taken under the cache's lock: the resolver adds to the cache meanwhile.
    const std::vector<TReverseDNS::TEntry> entries = ReverseDNS->Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += QString::number(i) + QStringLiteral("; ") + entries[i].Address +
                QStringLiteral("; ") + entries[i].Value + QStringLiteral("\r\n");
    }
    QApplication::clipboard()->setText(text);
}

// --- Status panes, the view's mouse state, the top panel -------------------------------------

void TFormTail::RzStatusPanesSTATEClick() {
    if (TailStatus() != tsStart)
        return;
    const int rate = TailFileManager->GetCurTailFileOrDEF()->GetRefreshRate();
    CurRefreshRate = rate;
    RefreshCounter = std::min(RefreshCounter, rate);
    RequestReload();
}

void TFormTail::MemoTailColorMouseDown() {
    MouseButtonDown = true;
}

void TFormTail::MemoTailColorMouseUp() {
    MouseButtonDown = false;
}

void TFormTail::SpeedButtonHidePanelClick() {
    if (TailPanelMaximized)
        return;
    // The tail zone takes the top panel's room.
    ui->RzPanel1->hide();
    TailPanelMaximized = true;
    ui->SpeedButtonHidePanel->hide();
    ui->SpeedButtonShowPanel->show();
}

void TFormTail::SpeedButtonShowPanelClick() {
    if (!TailPanelMaximized)
        return;
    ui->RzPanel1->show();
    TailPanelMaximized = false;
    ui->SpeedButtonShowPanel->hide();
    ui->SpeedButtonHidePanel->show();
}

// --- Invert labels and the filter history ----------------------------------------------------

void TFormTail::RzLabelFilterMouseUp() {
    InvertFilter = !InvertFilter;
    ApplyColors();
    RzStatusPanesSTATEClick();
}

void TFormTail::RzLabelAlertMouseUp() {
    InvertAlert = !InvertAlert;
    ApplyColors();
    RzStatusPanesSTATEClick();
}

void TFormTail::Removefromfiltercombo1Click() {
    RemoveCB(ui->RzComboBoxFilter);
}

} // namespace wexlo
