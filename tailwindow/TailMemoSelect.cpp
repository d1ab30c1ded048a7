// The text view's caret and selection, and the mouse that selects, drags the selection and
// offers it to the platform's selection clipboard.
#include "tailwindow/TailMemoLayout.h"
#include "tailwindow/TailWidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <new>

namespace wexlo {

namespace {

// How often the view scrolls while a selection is dragged past its edges.
constexpr int kAutoScrollMs = 50;

// Where a line selected whole ends: after its break (at the next line's start), or at its end
// for the last line, as the plain text control selects a line.
TTextPos lineWithBreakEnd(const TLineList& lines, LineIndex line) {
    if (lines.isEmpty())
        return {};
    if (line + LineCount(1) < lines.endIndex())
        return {line + LineCount(1), kLineStart};
    return {line, lines.endColumn(line)};
}

// Where the text of lines ends.
TTextPos textEnd(const TLineList& lines) {
    const LineIndex last = lines.endIndex() - LineCount(1);
    return {last, lines.endColumn(last)};
}

} // namespace

// --- The caret and the selection --------------------------------------------------------------

TTextPos TMemo::ClampedPos(TTextPos pos) const {
    if (lines_.isEmpty())
        return {};
    pos.line = std::clamp(pos.line, kFirstLine, lines_.endIndex() - LineCount(1));
    pos.col = std::clamp(pos.col, kLineStart, lines_.endColumn(pos.line));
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
    setSelection({}, textEnd(lines_));
}

void TMemo::moveCaretToEnd() {
    if (!lines_.isEmpty())
        setCaret(textEnd(lines_));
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
    const qsizetype at = QtIndex(pos.col);
    qsizetype from = at;
    qsizetype to = at;
    if (at < line.size() && IsMemoWordChar(line[at])) {
        while (from > 0 && IsMemoWordChar(line[from - 1]))
            --from;
        while (to < line.size() && IsMemoWordChar(line[to]))
            ++to;
    } else if (at < line.size()) {
        to = at + (line[at].isHighSurrogate() && at + 1 < line.size() ? 2 : 1);
    }
    unitAnchorFrom_ = {pos.line, Column(from)};
    unitAnchorTo_ = {pos.line, Column(to)};
    setSelection(unitAnchorFrom_, unitAnchorTo_);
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
        unitAnchorFrom_ = {pos.line, kLineStart};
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
            setSelection(unitAnchorTo_, {pos.line, kLineStart});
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

} // namespace wexlo
