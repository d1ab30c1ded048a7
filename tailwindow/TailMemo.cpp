// The main window's text view: its lines, its options and its events. The caret, the selection
// and the mouse are in TailMemoSelect.cpp, the keys and the caret's moves in TailMemoKeys.cpp,
// the scrolling in TailMemoScroll.cpp, its layout in TailMemoLayout.cpp, its painting in
// TailMemoPaint.cpp.
#include "tailwindow/TailMemoLayout.h"
#include "tailwindow/TailWidgets.h"

#include "settings/uListColor.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <memory>

namespace wexlo {

// Defined with a function-local static, so every constructor may call it but only the first call
// installs the factory that gives assistive tools this view's text.
void InstallMemoAccessibility();

namespace {

// The horizontal scroll bar's step, in pixels.
constexpr int kHorizontalStep = 20;

} // namespace

TMemo::TMemo(QWidget* parent)
    : QAbstractScrollArea(parent), layout_(std::make_unique<TMemoLayout>(*this)) {
    // Installed before anything else here, so that any accessibility query for this view finds the
    // factory.
    InstallMemoAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    // Marked opaque and not auto-filled, so Qt neither clears nor fills the viewport before a
    // paint event; the painting has to cover the whole area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(kHorizontalStep);
    // Arrow clicks, page steps and drags of the vertical bar go through BarActionTriggered.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &TMemo::BarActionTriggered);
    // Sizes the bars for the still empty lines.
    UpdateScrollBars();
}

TMemo::~TMemo() {
    AbandonCopy();
}

// --- The lines ----------------------------------------------------------------------------------

void TMemo::SetLines(const TLineList& lines) {
    // Taken first because clearing the caret and anchor below drops any selection, and
    // selectionChanged is sent only when there was one.
    const bool hadSelection = hasSelection();
    // The old lines, kept so that NotifyTextChanged can tell the tools an insertion, a removal or
    // an update.
    const TLineList before = lines_;
    lines_ = lines;
    // Caret and anchor both go to the start, so no selection remains.
    caret_ = anchor_ = {};
    preferredX_ = -1;
    layout_->LinesReplaced();
    // The view starts again at the first row.
    layout_->top = {};
    LinesReplaced();
    NotifyTextChanged(before);
    emit cursorPositionChanged();
    if (hadSelection)
        emit selectionChanged();
}

void TMemo::LinesReplaced() {
    UpdateScrollBars();
    viewport()->update();
    emit linesChanged();
}

void TMemo::setPlainText(const QString& text) {
    // An empty text gives one empty line, unlike clear(), which leaves no lines; "a\nb\n" gives
    // three lines, the last one empty, and toPlainText joins them back the same way.
    SetLines(TLineList(text.split(u'\n')));
}

void TMemo::appendLine(const QString& line) {
    // Decided before appending: the view follows the new line only if it was at the end and is
    // shown.
    const bool follow = AtEnd() && isVisible();
    const TLineList before = lines_;
    lines_.append(line);
    // The bars are updated first so that endTop accounts for the new line; only then does top move
    // to it, and the bars are updated again for that position.
    UpdateScrollBars();
    if (follow) {
        layout_->top = layout_->endTop;
        UpdateScrollBars();
    }
    viewport()->update();
    emit linesChanged();
    // Because the new lines extend the old ones, the tools receive an insertion at the old end.
    NotifyTextChanged(before);
}

void TMemo::clear() {
    SetLines(TLineList());
}

QString TMemo::toPlainText() const {
    return lines_.join(u'\n');
}

// --- Options ------------------------------------------------------------------------------------

void TMemo::Relayout(bool whole) {
    TMemoLayout& layout = *layout_;
    // Taken before the rows change, since AtEnd depends on them.
    const bool atEnd = AtEnd();
    // With word wrap the first row in view is found again where the bar stands in its line.
    const int steps = barStepsPerLine();
    // The bar value of the first row in view, or -1 without wrapping; the top row is recovered
    // from it once the rows are rebuilt.
    const qint64 at = layout.wrapping() ? layout.BarValue(layout.top, steps) : -1;
    if (whole) {
        // A whole relayout also forgets the widest line, because the font or tab widths change
        // every measure.
        layout.Reset();
        layout.widest = 0;
    } else {
        layout.DropRows();
    }
    if (at >= 0)
        layout.top = layout.RowAtBarValue(at, steps);
    UpdateScrollBars();
    if (atEnd) {
        layout.top = layout.endTop;
        UpdateScrollBars();
    }
    viewport()->update();
}

void TMemo::setLineWrapMode(LineWrapMode mode) {
    if (mode == wrapMode_)
        return;
    const bool atEnd = AtEnd();
    wrapMode_ = mode;
    layout_->Reset();
    // Wrapping at the widget width resets the horizontal offset to 0.
    if (mode == WidgetWidth)
        horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    if (atEnd) {
        layout_->top = layout_->endTop;
        UpdateScrollBars();
    }
    viewport()->update();
}

void TMemo::setWordWrapMode(QTextOption::WrapMode mode) {
    if (mode == wordWrap_)
        return;
    wordWrap_ = mode;
    // The word wrap mode only matters when wrapping at the widget width; otherwise it is just
    // stored.
    if (wrapMode_ == WidgetWidth)
        Relayout(false);
}

void TMemo::setTabStopDistance(qreal distance) {
    if (distance == tabStop_)
        return;
    tabStop_ = distance;
    Relayout(true);
}

void TMemo::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    // Read-only keeps mouse selection but drops keyboard selection, so CaretWanted becomes false
    // and no caret blinks.
    setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse
                                     : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TMemo::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
    interaction_ = flags;
    viewport()->setCursor(MouseSelects() ? Qt::IBeamCursor : Qt::ArrowCursor);
    // CaretWanted depends on these flags, so the blink is restarted or stopped here.
    RestartCaretBlink();
    viewport()->update();
}

bool TMemo::KeyboardSelects() const {
    return interaction_ & (Qt::TextSelectableByKeyboard | Qt::TextEditable);
}

bool TMemo::MouseSelects() const {
    return interaction_ & (Qt::TextSelectableByMouse | Qt::TextEditable);
}

void TMemo::SetEnableColor(bool on) {
    if (on == enableColor_)
        return;
    enableColor_ = on;
    RestartCaretBlink();
    viewport()->update();
}

void TMemo::SetColorCoding(std::shared_ptr<const TColorCoding> scheme) {
    // Schemes are compared by pointer, so setting the same object again does nothing.
    if (scheme == colorCoding_)
        return;
    colorCoding_ = std::move(scheme);
    ++schemeGeneration_;
    // Words remembered with the old scheme must not be reused with the new one.
    wordRules_.Reset(colorCoding_.get());
}

// --- Events -------------------------------------------------------------------------------------

bool TMemo::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // Only a width change under wrapping moves the wrap points; any other resize just resizes
        // the bars and keeps a view at the end there.
        if (layout_->wrapping() && resize->size().width() != resize->oldSize().width()) {
            Relayout(false);
        } else {
            const bool atEnd = AtEnd();
            UpdateScrollBars();
            if (atEnd) {
                layout_->top = layout_->endTop;
                UpdateScrollBars();
            }
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
}

void TMemo::showEvent(QShowEvent* event) {
    const bool atEnd = AtEnd();
    QAbstractScrollArea::showEvent(event);
    UpdateScrollBars();
    if (atEnd) {
        layout_->top = layout_->endTop;
        UpdateScrollBars();
    }
}

void TMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font changes every width, so the layout is rebuilt whole; a palette change only needs
    // a repaint.
    if (event->type() == QEvent::FontChange) {
        Relayout(true);
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void TMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // CaretWanted depends on focus, so the blink starts or stops here.
    RestartCaretBlink();
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    RestartCaretBlink();
    viewport()->update();
}

bool TMemo::CaretWanted() const {
    return hasFocus() && KeyboardSelects();
}

void TMemo::RestartCaretBlink() {
    caretOn_ = true;
    // Each toggle takes half the flash time, so on and off together make one flash; with 1000 ms
    // the caret flips every 500 ms. A period of 0 stops the timer and leaves the caret shown.
    const int period = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (CaretWanted() && period > 0)
        caretTimer_.start(period, this);
    else
        caretTimer_.stop();
}

void TMemo::timerEvent(QTimerEvent* event) {
    if (event->timerId() == caretTimer_.timerId()) {
        caretOn_ = !caretOn_;
        // Only the caret's rectangle, widened by 2 pixels on each side, is repainted.
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    } else if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
    } else if (event->timerId() == autoScroll_.timerId()) {
        const QRect area = viewport()->rect();
        // Auto-scrolling ends when selecting stops or the mouse comes back inside.
        if (!selecting_ || area.contains(lastMouse_)) {
            autoScroll_.stop();
            return;
        }
        // Each tick scrolls one row and 20 pixels toward the mouse. The caret then moves to the
        // mouse point clamped into the viewport (for example y = -30 is taken as area.top()),
        // extending the selection.
        if (lastMouse_.y() < area.top())
            ScrollRows(-1);
        else if (lastMouse_.y() > area.bottom())
            ScrollRows(1);
        QScrollBar* hbar = horizontalScrollBar();
        if (lastMouse_.x() < area.left())
            hbar->setValue(hbar->value() - kHorizontalStep);
        else if (lastMouse_.x() > area.right())
            hbar->setValue(hbar->value() + kHorizontalStep);
        const QPoint inside(std::clamp(lastMouse_.x(), area.left(), area.right()),
                            std::clamp(lastMouse_.y(), area.top(), area.bottom()));
        setCaret(positionAt(inside), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &TMemo::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    // Copy is enabled only when something is selected, and Select All only when there are lines.
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction* all = menu.addAction(tr("Select All"), this, [this] {
        selectAll();
        OfferSelection();
    });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!lines_.isEmpty());
    // Blocks until the menu closes; the menu and its actions live only for this call.
    menu.exec(event->globalPos());
}

} // namespace wexlo
