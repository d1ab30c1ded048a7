// The text view's scrolling: the scroll bars (with word wrap, a line and the rows into it), the
// rows scrolled by keys, bar and wheel, and where a place of the text stands in the viewport.
#include "tailwindow/TailMemoLayout.h"
#include "tailwindow/TailWidgets.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace wexlo {

namespace {

// Rows counted before a place far away is reckoned at a row a line.
constexpr int kRowsCounted = 4000;
// With word wrap, the vertical scroll bar's values a line at most: far more than the rows of
// any line a screen can show in pieces.
constexpr int kMaxBarStepsPerLine = 1 << 16;

// Without word wrap, the vertical scroll bar's value of a line: its index, within an int.
int barValueOf(LineIndex line) {
    return static_cast<int>(std::min<qsizetype>(QtIndex(line), INT_MAX));
}

} // namespace

// --- Scrolling ----------------------------------------------------------------------------------

int TMemo::rowHeight() const {
    return layout_->rowHeight();
}

int TMemo::visibleRows() const {
    return std::max(1, (viewport()->height() - kMemoMargin) / rowHeight());
}

LineCount TMemo::laidOutLines() const {
    return layout_->LaidOutLines();
}

LineIndex TMemo::firstVisibleLine() const {
    return layout_->top.line;
}

bool TMemo::AtEnd() const {
    return layout_->top >= layout_->endTop;
}

int TMemo::barStepsPerLine() const {
    if (!layout_->wrapping())
        return 1;
    const qint64 lines = std::max<qsizetype>(1, QtSize(lines_.size()));
    int steps = kMaxBarStepsPerLine;
    while (steps > 1 && qint64(steps) * lines > INT_MAX)
        steps /= 2;
    return steps;
}

TMemo::TViewPlace TMemo::viewPlace() const {
    const TRowPos& top = layout_->top;
    return {top.line, top.piece, top.row};
}

void TMemo::setViewPlace(const TViewPlace& place) {
    TMemoLayout& layout = *layout_;
    TRowPos top;
    if (!lines_.isEmpty()) {
        top.line = std::clamp(place.line, kFirstLine, lines_.endIndex() - LineCount(1));
        if (layout.wrapping()) {
            top.piece = std::clamp(place.piece, 0, layout.Pieces(top.line) - 1);
            top.row = std::clamp(place.row, 0, layout.Rows(top.line, top.piece) - 1);
        }
    }
    layout.top = top;
    UpdateScrollBars();
    viewport()->update();
}

void TMemo::UpdateScrollBars() {
    TMemoLayout& layout = *layout_;
    layout.UpdateEnd();
    if (layout.top > layout.endTop)
        layout.top = layout.endTop;
    if (layout.top.line >= lines_.endIndex())
        layout.top = {};
    QScrollBar* vbar = verticalScrollBar();
    settingBar_ = true;
    if (layout.wrapping() && !lines_.isEmpty()) {
        // A step of the bar is a row of the line on top, as far as its rows are known.
        const int steps = barStepsPerLine();
        const qint64 row =
            std::max<qint64>(1, steps / layout.RowsReckoned(layout.top.line, layout.top.piece));
        vbar->setRange(0, static_cast<int>(layout.BarValue(layout.endTop, steps)));
        vbar->setSingleStep(static_cast<int>(row));
        vbar->setPageStep(static_cast<int>(std::min<qint64>(row * visibleRows(), INT_MAX / 2)));
        // A value the user gave that stands inside the row on top stays as it is.
        if (layout.RowAtBarValue(vbar->value(), steps) != layout.top)
            vbar->setValue(static_cast<int>(layout.BarValue(layout.top, steps)));
    } else {
        vbar->setRange(0, barValueOf(layout.endTop.line));
        vbar->setSingleStep(1);
        vbar->setPageStep(visibleRows());
        vbar->setValue(barValueOf(layout.top.line));
    }
    settingBar_ = false;
    // The rows in view are laid out: the widest of them widens the horizontal range.
    TRowPos row = layout.top;
    for (int k = 0; k <= visibleRows() && row.line < lines_.endIndex(); ++k) {
        layout.Line(row.line);
        if (!layout.NextRow(row))
            break;
    }
    layout.TrimLines();
    QScrollBar* hbar = horizontalScrollBar();
    if (layout.wrapping()) {
        hbar->setRange(0, 0);
    } else {
        const qreal width = layout.widest + 2 * kMemoMargin + cursorWidth();
        hbar->setRange(0, static_cast<int>(std::clamp<qreal>(std::ceil(width) - viewport()->width(),
                                                             0, INT_MAX / 2)));
        hbar->setPageStep(viewport()->width());
    }
}

void TMemo::scrollContentsBy(int, int) {
    if (!settingBar_) {
        TMemoLayout& layout = *layout_;
        const int value = verticalScrollBar()->value();
        if (value >= verticalScrollBar()->maximum())
            layout.top = layout.endTop;
        else if (!layout.wrapping())
            layout.top = {LineIndex(value), 0, 0};
        else if (value == pendingValue_)
            layout.top = {pendingTop_.line, pendingTop_.piece, pendingTop_.row};
        else
            layout.top = layout.RowAtBarValue(value, barStepsPerLine());
        pendingValue_ = -1;
        UpdateScrollBars();
    }
    viewport()->update();
}

void TMemo::BarActionTriggered(int action) {
    TMemoLayout& layout = *layout_;
    if (!layout.wrapping() || lines_.isEmpty())
        return;
    int rows = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        rows = 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        rows = -1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        rows = visibleRows();
        break;
    case QAbstractSlider::SliderPageStepSub:
        rows = -visibleRows();
        break;
    default:
        return;
    }
    // The rows themselves, not the values between them: a row of a line taller than the bar's
    // steps a line is reached too.
    TRowPos top = layout.top;
    for (; rows > 0 && top < layout.endTop && layout.NextRow(top); --rows) {
    }
    for (; rows < 0 && layout.PrevRow(top); ++rows) {
    }
    QScrollBar* vbar = verticalScrollBar();
    const int value = top >= layout.endTop
                          ? vbar->maximum()
                          : static_cast<int>(layout.BarValue(top, barStepsPerLine()));
    layout.top = top;
    pendingValue_ = value;
    pendingTop_ = {top.line, top.piece, top.row};
    vbar->setSliderPosition(value);
    viewport()->update();
}

void TMemo::ScrollRows(int rows) {
    TMemoLayout& layout = *layout_;
    for (; rows > 0 && layout.top < layout.endTop && layout.NextRow(layout.top); --rows) {
    }
    for (; rows < 0 && layout.PrevRow(layout.top); ++rows) {
    }
    UpdateScrollBars();
    viewport()->update();
}

void TMemo::EnsureVisible(TTextPos pos) {
    if (lines_.isEmpty())
        return;
    TMemoLayout& layout = *layout_;
    qreal x = 0;
    const TRowPos row = layout.RowOf(ClampedPos(pos), x);
    if (row < layout.top) {
        layout.top = row;
    } else if (layout.RowsBetween(layout.top, row, visibleRows()) >= visibleRows()) {
        TRowPos top = row;
        for (int k = 1; k < visibleRows() && layout.PrevRow(top); ++k) {
        }
        layout.top = top;
    }
    UpdateScrollBars();
    if (!layout.wrapping()) {
        QScrollBar* hbar = horizontalScrollBar();
        const int room = viewport()->width() - 2 * kMemoMargin - cursorWidth();
        const int at = static_cast<int>(std::floor(x));
        if (at < hbar->value())
            hbar->setValue(at);
        else if (at > hbar->value() + room)
            hbar->setValue(at - room);
    }
    viewport()->update();
}

// --- Where things stand -----------------------------------------------------------------------

QRect TMemo::cursorRect(TTextPos pos) const {
    if (lines_.isEmpty())
        return {kMemoMargin, kMemoMargin, cursorWidth(), rowHeight()};
    TMemoLayout& layout = *layout_;
    pos = ClampedPos(pos);
    qreal x = 0;
    const TRowPos row = layout.RowOf(pos, x);
    int rows = 0;
    if (row >= layout.top) {
        rows = layout.RowsBetween(layout.top, row, kRowsCounted);
        if (rows == kRowsCounted)
            rows = static_cast<int>(
                std::min<int64_t>((row.line - layout.top.line).get(), INT_MAX / 64));
    } else {
        rows = -layout.RowsBetween(row, layout.top, kRowsCounted);
        if (rows == -kRowsCounted)
            rows = -static_cast<int>(
                std::min<int64_t>((layout.top.line - row.line).get(), INT_MAX / 64));
    }
    const qreal left = kMemoMargin + x - (layout.wrapping() ? 0 : horizontalScrollBar()->value());
    return {static_cast<int>(std::lround(left)), kMemoMargin + rows * rowHeight(), cursorWidth(),
            rowHeight()};
}

TTextPos TMemo::positionAt(const QPoint& point) const {
    if (lines_.isEmpty())
        return {};
    TMemoLayout& layout = *layout_;
    TRowPos row = layout.top;
    const int rows = static_cast<int>(std::floor(double(point.y() - kMemoMargin) / rowHeight()));
    for (int k = 0; k < rows && layout.NextRow(row); ++k) {
    }
    for (int k = 0; k > rows && layout.PrevRow(row); --k) {
    }
    const qreal x =
        point.x() - kMemoMargin + (layout.wrapping() ? 0 : qreal(horizontalScrollBar()->value()));
    return layout.PosAt(row, x);
}

void TMemo::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    if (std::abs(angle.x()) > std::abs(angle.y()) || (angle.y() == 0 && pixels.y() == 0)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // The wheel scrolls rows (so that it reaches through a long wrapped line): by its pixels
    // where the device gives them, else by its angle, a notch of 120 scrolling the lines a notch
    // scrolls (a page with Control or Shift). What small steps give is summed until it makes a
    // row, as the scroll bars do; a turn the other way starts the sum again.
    const bool inPixels = pixels.y() != 0;
    const int down = inPixels ? -pixels.y() : -angle.y();
    if (event->phase() == Qt::ScrollBegin || inPixels != wheelInPixels_ ||
        (wheelSum_ > 0 && down < 0) || (wheelSum_ < 0 && down > 0))
        wheelSum_ = 0;
    wheelInPixels_ = inPixels;
    int rows = 0;
    if (inPixels) {
        wheelSum_ += down;
        rows = wheelSum_ / rowHeight();
        wheelSum_ -= rows * rowHeight();
    } else {
        const bool page = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        wheelSum_ += down * (page ? visibleRows() : QApplication::wheelScrollLines());
        rows = wheelSum_ / 120;
        wheelSum_ -= rows * 120;
    }
    const int page = visibleRows();
    if (rows != 0)
        ScrollRows(std::clamp(rows, -page, page));
    event->accept();
}

} // namespace wexlo
