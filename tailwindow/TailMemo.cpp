// The main window's text view: its lines, scrolling, the caret and the selection, the mouse and
// the keyboard. Its layout is in TailMemoLayout.cpp, its painting in TailMemoPaint.cpp.
#include "tailwindow/TailMemoLayout.h"
#include "tailwindow/TailWidgets.h"

#include "settings/uListColor.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace wexlo {

void InstallMemoAccessibility();

namespace {

// The horizontal scroll bar's step, in pixels.
constexpr int kHorizontalStep = 20;
// How often the view scrolls while a selection is dragged past its edges.
constexpr int kAutoScrollMs = 50;
// Rows counted before a place far away is reckoned at a row a line.
constexpr int kRowsCounted = 4000;
// With word wrap, the vertical scroll bar's values a line at most: far more than the rows of
// any line a screen can show in pieces.
constexpr int kMaxBarStepsPerLine = 1 << 16;

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

// Where a line selected whole ends: after its break (at the next line's start), or at its end
// for the last line, as the plain text control selects a line.
TTextPos lineWithBreakEnd(const TLineList& lines, qsizetype line) {
    if (lines.isEmpty())
        return {};
    if (line + 1 < lines.size())
        return {line + 1, 0};
    return {line, lines.length(line)};
}

} // namespace

TMemo::TMemo(QWidget* parent)
    : QAbstractScrollArea(parent), layout_(std::make_unique<TMemoLayout>(*this)) {
    InstallMemoAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(kHorizontalStep);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &TMemo::BarActionTriggered);
    UpdateScrollBars();
}

TMemo::~TMemo() {
    AbandonCopy();
}

// --- The lines ----------------------------------------------------------------------------------

void TMemo::SetLines(const TLineList& lines) {
    const bool hadSelection = hasSelection();
    const TLineList before = lines_;
    lines_ = lines;
    caret_ = anchor_ = {};
    preferredX_ = -1;
    layout_->LinesReplaced();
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
    SetLines(TLineList(text.split(u'\n')));
}

void TMemo::appendLine(const QString& line) {
    const bool follow = AtEnd() && isVisible();
    const TLineList before = lines_;
    lines_.append(line);
    UpdateScrollBars();
    if (follow) {
        layout_->top = layout_->endTop;
        UpdateScrollBars();
    }
    viewport()->update();
    emit linesChanged();
    NotifyTextChanged(before);
}

void TMemo::clear() {
    SetLines(TLineList());
}

QString TMemo::toPlainText() const {
    return lines_.join(u'\n');
}

// --- The caret and the selection --------------------------------------------------------------

TTextPos TMemo::ClampedPos(TTextPos pos) const {
    if (lines_.isEmpty())
        return {};
    pos.line = std::clamp<qsizetype>(pos.line, 0, lines_.size() - 1);
    pos.col = std::clamp<qsizetype>(pos.col, 0, lines_.length(pos.line));
    return pos;
}

void TMemo::setCaret(TTextPos pos, bool keepAnchor) {
    const TTextPos from = selectionStart();
    const TTextPos to = selectionEnd();
    caret_ = ClampedPos(pos);
    if (!keepAnchor)
        anchor_ = caret_;
    preferredX_ = -1;
    CaretMoved(from != selectionStart() || to != selectionEnd());
}

void TMemo::setSelection(TTextPos anchor, TTextPos caret) {
    setCaret(anchor);
    setCaret(caret, true);
}

void TMemo::selectAll() {
    if (lines_.isEmpty())
        return;
    setSelection({}, {lines_.size() - 1, lines_.length(lines_.size() - 1)});
}

void TMemo::moveCaretToEnd() {
    if (!lines_.isEmpty())
        setCaret({lines_.size() - 1, lines_.length(lines_.size() - 1)});
}

QString TMemo::selectedText() const {
    if (!hasSelection())
        return {};
    const TTextPos from = selectionStart();
    const TTextPos to = selectionEnd();
    return lines_.text(from.place(), to.place());
}

QByteArray TMemo::selectedUtf8() const {
    if (!hasSelection())
        return {};
    const TTextPos from = selectionStart();
    const TTextPos to = selectionEnd();
    return lines_.utf8Text(from.place(), to.place());
}

std::unique_ptr<QMimeData> ClipboardTextData(const QByteArray& utf8) {
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/plain"), utf8);
    return data;
}

namespace {

// The view's selection as the platform's selection clipboard holds it: its text is built from
// the view's lines when a program asks for it (a paste with the middle button), never before,
// so that selecting a huge view costs nothing until then. It is the view's selection as it then
// stands (none once the view is gone).
class TMemoSelectionData : public QMimeData {
public:
    explicit TMemoSelectionData(TMemo* view) : view_(view) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }

protected:
    // Out of memory, the program asking gets an empty text.
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (mimeType != QLatin1String("text/plain") || !view_)
            return {};
        try {
            return view_->selectedUtf8();
        } catch (const std::bad_alloc&) {
            return QByteArray();
        }
    }

private:
    QPointer<TMemo> view_;
};

// The application's clipboard.
class TAppSelectionClipboard : public IMemoSelectionClipboard {
public:
    bool supportsSelection() const override {
        return QGuiApplication::clipboard()->supportsSelection();
    }
    void setSelection(QMimeData* data) override {
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Selection);
    }
};

} // namespace

void TMemo::OfferSelection() {
    static TAppSelectionClipboard application;
    IMemoSelectionClipboard& target = selectionClipboard_ ? *selectionClipboard_ : application;
    if (hasSelection() && target.supportsSelection())
        target.setSelection(new TMemoSelectionData(this));
}

void TMemo::CaretMoved(bool selectionMoved) {
    RestartCaretBlink();
    viewport()->update();
    emit cursorPositionChanged();
    if (selectionMoved)
        emit selectionChanged();
    NotifyAccessible(true, selectionMoved);
}

void TMemo::SelectWordAt(TTextPos pos) {
    pos = ClampedPos(pos);
    if (lines_.isEmpty())
        return;
    const QString line = lines_.at(pos.line);
    qsizetype from = pos.col;
    qsizetype to = pos.col;
    if (pos.col < line.size() && isWordChar(line[pos.col])) {
        while (from > 0 && isWordChar(line[from - 1]))
            --from;
        while (to < line.size() && isWordChar(line[to]))
            ++to;
    } else if (pos.col < line.size()) {
        to = pos.col + (line[pos.col].isHighSurrogate() && pos.col + 1 < line.size() ? 2 : 1);
    }
    unitAnchorFrom_ = {pos.line, from};
    unitAnchorTo_ = {pos.line, to};
    setSelection(unitAnchorFrom_, unitAnchorTo_);
}

// --- Scrolling ----------------------------------------------------------------------------------

int TMemo::rowHeight() const {
    return layout_->rowHeight();
}

int TMemo::visibleRows() const {
    return std::max(1, (viewport()->height() - kMemoMargin) / rowHeight());
}

qsizetype TMemo::laidOutLines() const {
    return layout_->LaidOutLines();
}

qsizetype TMemo::firstVisibleLine() const {
    return layout_->top.line;
}

bool TMemo::AtEnd() const {
    return layout_->top >= layout_->endTop;
}

int TMemo::barStepsPerLine() const {
    if (!layout_->wrapping())
        return 1;
    const qint64 lines = std::max<qsizetype>(1, lines_.size());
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
        top.line = std::clamp<qsizetype>(place.line, 0, lines_.size() - 1);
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
    if (layout.top.line >= lines_.size())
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
        vbar->setRange(0, static_cast<int>(std::min<qsizetype>(layout.endTop.line, INT_MAX)));
        vbar->setSingleStep(1);
        vbar->setPageStep(visibleRows());
        vbar->setValue(static_cast<int>(std::min<qsizetype>(layout.top.line, INT_MAX)));
    }
    settingBar_ = false;
    // The rows in view are laid out: the widest of them widens the horizontal range.
    TRowPos row = layout.top;
    for (int k = 0; k <= visibleRows() && row.line < lines_.size(); ++k) {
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
            layout.top = {value, 0, 0};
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
            rows = static_cast<int>(std::min<qsizetype>(row.line - layout.top.line, INT_MAX / 64));
    } else {
        rows = -layout.RowsBetween(row, layout.top, kRowsCounted);
        if (rows == -kRowsCounted)
            rows = -static_cast<int>(std::min<qsizetype>(layout.top.line - row.line, INT_MAX / 64));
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

// --- Options ------------------------------------------------------------------------------------

void TMemo::Relayout(bool whole) {
    TMemoLayout& layout = *layout_;
    const bool atEnd = AtEnd();
    // With word wrap the first row in view is found again where the bar stands in its line.
    const int steps = barStepsPerLine();
    const qint64 at = layout.wrapping() ? layout.BarValue(layout.top, steps) : -1;
    if (whole) {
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
    setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse
                                     : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TMemo::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
    interaction_ = flags;
    viewport()->setCursor(MouseSelects() ? Qt::IBeamCursor : Qt::ArrowCursor);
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
    if (scheme == colorCoding_)
        return;
    colorCoding_ = std::move(scheme);
    ++schemeGeneration_;
    wordRules_.Reset(colorCoding_.get());
}

// --- Events -------------------------------------------------------------------------------------

bool TMemo::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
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
    if (event->type() == QEvent::FontChange) {
        Relayout(true);
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

void TMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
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
    const int period = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (CaretWanted() && period > 0)
        caretTimer_.start(period, this);
    else
        caretTimer_.stop();
}

void TMemo::timerEvent(QTimerEvent* event) {
    if (event->timerId() == caretTimer_.timerId()) {
        caretOn_ = !caretOn_;
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    } else if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
    } else if (event->timerId() == autoScroll_.timerId()) {
        const QRect area = viewport()->rect();
        if (!selecting_ || area.contains(lastMouse_)) {
            autoScroll_.stop();
            return;
        }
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

// The caret's moves, one for each key of the table below: where the caret goes from pos. The
// moves by rows set want to the column in pixels that up and down keep.
struct TMemoCaretMoves {
    using Move = TTextPos (*)(TMemo& view, TTextPos pos, qreal& want);

    static TTextPos NextChar(TMemo& view, TTextPos pos, qreal&) {
        const QString line = view.lines_.at(pos.line);
        if (pos.col < line.size())
            pos.col += line[pos.col].isHighSurrogate() && pos.col + 1 < line.size() &&
                               line[pos.col + 1].isLowSurrogate()
                           ? 2
                           : 1;
        else if (pos.line < LastLine(view))
            pos = {pos.line + 1, 0};
        return pos;
    }

    static TTextPos PrevChar(TMemo& view, TTextPos pos, qreal&) {
        const QString line = view.lines_.at(pos.line);
        if (pos.col > 0)
            pos.col -= pos.col > 1 && line[pos.col - 1].isLowSurrogate() &&
                               line[pos.col - 2].isHighSurrogate()
                           ? 2
                           : 1;
        else if (pos.line > 0)
            pos = {pos.line - 1, view.lines_.length(pos.line - 1)};
        return pos;
    }

    static TTextPos NextWord(TMemo& view, TTextPos pos, qreal&) {
        const QString line = view.lines_.at(pos.line);
        if (pos.col >= line.size()) {
            if (pos.line < LastLine(view))
                pos = {pos.line + 1, 0};
            return pos;
        }
        while (pos.col < line.size() && isWordChar(line[pos.col]))
            ++pos.col;
        while (pos.col < line.size() && !isWordChar(line[pos.col]))
            ++pos.col;
        return pos;
    }

    static TTextPos PrevWord(TMemo& view, TTextPos pos, qreal&) {
        if (pos.col == 0) {
            if (pos.line > 0)
                pos = {pos.line - 1, view.lines_.length(pos.line - 1)};
            return pos;
        }
        const QString line = view.lines_.at(pos.line);
        while (pos.col > 0 && !isWordChar(line[pos.col - 1]))
            --pos.col;
        while (pos.col > 0 && isWordChar(line[pos.col - 1]))
            --pos.col;
        return pos;
    }

    static TTextPos NextRow(TMemo& view, TTextPos pos, qreal& want) {
        return ByRows(view, pos, want, false, true);
    }
    static TTextPos PrevRow(TMemo& view, TTextPos pos, qreal& want) {
        return ByRows(view, pos, want, false, false);
    }
    static TTextPos NextPage(TMemo& view, TTextPos pos, qreal& want) {
        return ByRows(view, pos, want, true, true);
    }
    static TTextPos PrevPage(TMemo& view, TTextPos pos, qreal& want) {
        return ByRows(view, pos, want, true, false);
    }

    static TTextPos RowStart(TMemo& view, TTextPos pos, qreal&) {
        TMemoLayout& layout = *view.layout_;
        if (!layout.wrapping()) {
            pos.col = 0;
            return pos;
        }
        qreal x = 0;
        const TRowPos row = layout.RowOf(pos, x);
        const QTextLine line = layout.LineOf(row);
        pos.col = layout.Piece(row.line, row.piece).from + line.textStart();
        return pos;
    }

    static TTextPos RowEnd(TMemo& view, TTextPos pos, qreal&) {
        TMemoLayout& layout = *view.layout_;
        if (!layout.wrapping()) {
            pos.col = view.lines_.length(pos.line);
            return pos;
        }
        qreal x = 0;
        const TRowPos row = layout.RowOf(pos, x);
        const QTextLine line = layout.LineOf(row);
        const qsizetype from = layout.Piece(row.line, row.piece).from;
        qsizetype end = from + line.textStart() + line.textLength();
        // The blank a wrapped row ends with stays on it.
        const TRowPos next = [&] {
            TRowPos r = row;
            return layout.NextRow(r) && r.line == row.line ? r : row;
        }();
        if (next != row && end > from + line.textStart()) {
            const QString text = layout.PieceText(row.line, row.piece);
            if (end - from - 1 < text.size() && text[end - from - 1].isSpace())
                --end;
        }
        pos.col = end;
        return pos;
    }

    static TTextPos TextStart(TMemo&, TTextPos, qreal&) { return {}; }

    static TTextPos TextEnd(TMemo& view, TTextPos, qreal&) {
        return {LastLine(view), view.lines_.length(LastLine(view))};
    }

private:
    static qsizetype LastLine(const TMemo& view) { return view.lines_.size() - 1; }

    // A row or a page (the rows in view but one) down or up, at the column in pixels kept
    // from the last move by rows, else at the caret's.
    static TTextPos ByRows(TMemo& view, TTextPos pos, qreal& want, bool page, bool down) {
        TMemoLayout& layout = *view.layout_;
        qreal x = 0;
        TRowPos row = layout.RowOf(pos, x);
        want = view.preferredX_ >= 0 ? view.preferredX_ : x;
        const int steps = page ? std::max(1, view.visibleRows() - 1) : 1;
        int moved = 0;
        for (; moved < steps && (down ? layout.NextRow(row) : layout.PrevRow(row)); ++moved) {
        }
        if (moved == 0) {
            // Past the first or the last row: to the text's start or end, as the plain control.
            return down ? TTextPos{LastLine(view), view.lines_.length(LastLine(view))} : TTextPos{};
        }
        pos = layout.PosAt(row, want);
        if (page)
            view.ScrollRows(down ? moved : -moved);
        return pos;
    }
};

namespace {

// The keys that move the caret: the key alone moves it, the selecting key moves it and keeps
// the anchor.
struct TCaretKey {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    TMemoCaretMoves::Move go;
};

using K = QKeySequence;
using M = TMemoCaretMoves;
const TCaretKey kCaretKeys[] = {
    {K::MoveToNextChar, K::SelectNextChar, &M::NextChar},
    {K::MoveToPreviousChar, K::SelectPreviousChar, &M::PrevChar},
    {K::MoveToNextWord, K::SelectNextWord, &M::NextWord},
    {K::MoveToPreviousWord, K::SelectPreviousWord, &M::PrevWord},
    {K::MoveToNextLine, K::SelectNextLine, &M::NextRow},
    {K::MoveToPreviousLine, K::SelectPreviousLine, &M::PrevRow},
    {K::MoveToStartOfLine, K::SelectStartOfLine, &M::RowStart},
    {K::MoveToEndOfLine, K::SelectEndOfLine, &M::RowEnd},
    {K::MoveToStartOfDocument, K::SelectStartOfDocument, &M::TextStart},
    {K::MoveToEndOfDocument, K::SelectEndOfDocument, &M::TextEnd},
    {K::MoveToNextPage, K::SelectNextPage, &M::NextPage},
    {K::MoveToPreviousPage, K::SelectPreviousPage, &M::PrevPage},
};

} // namespace

bool TMemo::MoveCaretForKey(QKeyEvent* event) {
    const TCaretKey* key = nullptr;
    bool select = false;
    for (const TCaretKey& k : kCaretKeys) {
        if (event->matches(k.move)) {
            key = &k;
        } else if (event->matches(k.select)) {
            key = &k;
            select = true;
        }
        if (key)
            break;
    }
    if (!key || lines_.isEmpty())
        return false;
    qreal want = -1;
    const TTextPos pos = key->go(*this, caret_, want);
    setCaret(pos, select);
    // Up and down keep the column in pixels the caret came from.
    if (want >= 0)
        preferredX_ = want;
    return true;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll && (MouseSelects() || KeyboardSelects())) {
        selectAll();
        OfferSelection();
        event->accept();
        return;
    }
    if (KeyboardSelects() && MoveCaretForKey(event)) {
        if (caret_ != anchor_)
            OfferSelection();
        EnsureCaretVisible();
        event->accept();
        return;
    }
    // Read without a caret: the keys scroll, as they do in the plain text control.
    QScrollBar* hbar = horizontalScrollBar();
    const bool plain = event->modifiers() == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        ScrollRows(-1);
        break;
    case Qt::Key_Down:
        ScrollRows(1);
        break;
    case Qt::Key_PageUp:
        ScrollRows(-visibleRows());
        break;
    case Qt::Key_PageDown:
        ScrollRows(visibleRows());
        break;
    case Qt::Key_Space:
        ScrollRows(event->modifiers() & Qt::ShiftModifier ? -visibleRows() : visibleRows());
        break;
    case Qt::Key_Left:
        hbar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        hbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!plain && !(event->modifiers() & Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        layout_->top = event->key() == Qt::Key_Home ? TRowPos{} : layout_->endTop;
        UpdateScrollBars();
        viewport()->update();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TMemo::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !MouseSelects()) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    const TTextPos pos = positionAt(at);
    selecting_ = true;
    mayDrag_ = false;
    pressPoint_ = at;
    lastMouse_ = at;
    if (tripleClick_.isActive() &&
        (at - tripleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
        // A third click selects the line with its break.
        tripleClick_.stop();
        clickUnit_ = 2;
        unitAnchorFrom_ = {pos.line, 0};
        unitAnchorTo_ = lineWithBreakEnd(lines_, pos.line);
        setSelection(unitAnchorFrom_, unitAnchorTo_);
        return;
    }
    clickUnit_ = 0;
    if (event->modifiers() & Qt::ShiftModifier) {
        setCaret(pos, true);
    } else if (hasSelection() && pos >= selectionStart() && pos < selectionEnd()) {
        // A press on the selection may drag it; a release without a drag puts the caret.
        mayDrag_ = true;
    } else {
        setCaret(pos);
    }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !MouseSelects()) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    selecting_ = true;
    mayDrag_ = false;
    clickUnit_ = 1;
    SelectWordAt(positionAt(at));
    tripleClickPoint_ = at;
    tripleClick_.start(QApplication::doubleClickInterval(), this);
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !selecting_) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    lastMouse_ = at;
    if (mayDrag_) {
        if ((at - pressPoint_).manhattanLength() < QApplication::startDragDistance())
            return;
        mayDrag_ = false;
        selecting_ = false;
        std::unique_ptr<QMimeData> data;
        try {
            data = ClipboardTextData(selectedUtf8());
        } catch (const std::bad_alloc&) {
            emit textOutOfMemory();
            return;
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(data.release());
        drag->exec(Qt::CopyAction);
        return;
    }
    const QRect area = viewport()->rect();
    const QPoint inside(std::clamp(at.x(), area.left(), area.right()),
                        std::clamp(at.y(), area.top(), area.bottom()));
    const TTextPos pos = positionAt(inside);
    if (clickUnit_ == 0) {
        setCaret(pos, true);
    } else if (clickUnit_ == 1) {
        const TTextPos from = unitAnchorFrom_;
        const TTextPos to = unitAnchorTo_;
        SelectWordAt(pos);
        const TTextPos wordFrom = unitAnchorFrom_;
        const TTextPos wordTo = unitAnchorTo_;
        unitAnchorFrom_ = from;
        unitAnchorTo_ = to;
        if (wordFrom < from)
            setSelection(to, wordFrom);
        else
            setSelection(from, std::max(to, wordTo));
    } else {
        if (pos.line < unitAnchorFrom_.line)
            setSelection(unitAnchorTo_, {pos.line, 0});
        else
            setSelection(unitAnchorFrom_,
                         std::max(unitAnchorTo_, lineWithBreakEnd(lines_, pos.line)));
    }
    if (!area.contains(at) && !autoScroll_.isActive())
        autoScroll_.start(kAutoScrollMs, this);
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) {
        event->ignore();
        return;
    }
    if (mayDrag_)
        setCaret(positionAt(event->position().toPoint()));
    selecting_ = false;
    mayDrag_ = false;
    autoScroll_.stop();
    OfferSelection();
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

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &TMemo::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction* all = menu.addAction(tr("Select All"), this, [this] {
        selectAll();
        OfferSelection();
    });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!lines_.isEmpty());
    menu.exec(event->globalPos());
}

} // namespace wexlo
