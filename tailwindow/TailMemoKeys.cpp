// The text view's keys: the caret's moves, a table of key to move, and the keys that scroll a
// view read without a caret.
#include "tailwindow/TailMemoLayout.h"
#include "tailwindow/TailWidgets.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

namespace wexlo {

// The caret's moves, one for each key of the table below: where the caret goes from pos. The
// moves by rows set want to the column in pixels that up and down keep.
struct TMemoCaretMoves {
    using Move = TTextPos (*)(TMemo& view, TTextPos pos, qreal& want);

    // Steps one UTF-16 unit, or two when the caret is at a high surrogate followed by a low one,
    // so a pair is never split. At a line's end it goes to the start of the next line; at the end
    // of the last line it stays put.
    static TTextPos NextChar(TMemo& view, TTextPos pos, qreal&) {
        const QString line = view.lines_.at(pos.line);
        const qsizetype c = QtIndex(pos.col);
        if (c < line.size())
            pos.col += UnitCount(line[c].isHighSurrogate() && c + 1 < line.size() &&
                                         line[c + 1].isLowSurrogate()
                                     ? 2
                                     : 1);
        else if (pos.line < LastLine(view))
            pos = StartOf(pos.line + LineCount(1));
        return pos;
    }

    // Mirrors NextChar: it steps back over a whole surrogate pair when the two units before the
    // caret form one. At column 0 it goes to the end of the previous line; on the first line it
    // stays.
    static TTextPos PrevChar(TMemo& view, TTextPos pos, qreal&) {
        const QString line = view.lines_.at(pos.line);
        const qsizetype c = QtIndex(pos.col);
        if (c > 0)
            pos.col -= UnitCount(
                c > 1 && line[c - 1].isLowSurrogate() && line[c - 2].isHighSurrogate() ? 2 : 1);
        else if (pos.line > kFirstLine)
            pos = EndOf(view, pos.line - LineCount(1));
        return pos;
    }

    // At a line's end it goes to the next line's start. Otherwise it skips the rest of the current
    // word, then the run of non-word characters. For example, in "ab  cd" from column 0 it passes
    // "ab" to 2, then both blanks, and lands on 4.
    static TTextPos NextWord(TMemo& view, TTextPos pos, qreal&) {
        const QString line = view.lines_.at(pos.line);
        qsizetype c = QtIndex(pos.col);
        if (c >= line.size()) {
            if (pos.line < LastLine(view))
                pos = StartOf(pos.line + LineCount(1));
            return pos;
        }
        while (c < line.size() && IsMemoWordChar(line[c]))
            ++c;
        while (c < line.size() && !IsMemoWordChar(line[c]))
            ++c;
        pos.col = Column(c);
        return pos;
    }

    // Skips the non-word characters before the caret, then the word before them, and lands on that
    // word's start. For example, in "ab cd" from column 5 it skips no blanks, passes "cd", and
    // lands on 3. At column 0 it goes to the previous line's end.
    static TTextPos PrevWord(TMemo& view, TTextPos pos, qreal&) {
        if (pos.col == kLineStart) {
            if (pos.line > kFirstLine)
                pos = EndOf(view, pos.line - LineCount(1));
            return pos;
        }
        const QString line = view.lines_.at(pos.line);
        qsizetype c = QtIndex(pos.col);
        while (c > 0 && !IsMemoWordChar(line[c - 1]))
            --c;
        while (c > 0 && IsMemoWordChar(line[c - 1]))
            --c;
        pos.col = Column(c);
        return pos;
    }

    // These four wrappers only choose ByRows' page and direction flags.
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

    // With wrapping, the start of the caret's visual row is the piece's offset in the line plus
    // where that row begins within the piece's text.
    static TTextPos RowStart(TMemo& view, TTextPos pos, qreal&) {
        TMemoLayout& layout = *view.layout_;
        if (!layout.wrapping()) {
            pos.col = kLineStart;
            return pos;
        }
        qreal x = 0;
        const TRowPos row = layout.RowOf(pos, x);
        const QTextLine line = layout.LineOf(row);
        pos.col = Column(layout.Piece(row.line, row.piece).from + line.textStart());
        return pos;
    }

    static TTextPos RowEnd(TMemo& view, TTextPos pos, qreal&) {
        TMemoLayout& layout = *view.layout_;
        if (!layout.wrapping()) {
            pos.col = view.lines_.endColumn(pos.line);
            return pos;
        }
        qreal x = 0;
        const TRowPos row = layout.RowOf(pos, x);
        const QTextLine line = layout.LineOf(row);
        const qsizetype from = layout.Piece(row.line, row.piece).from;
        // One past the row's last unit, counted from the line's start.
        qsizetype end = from + line.textStart() + line.textLength();
        // The blank a wrapped row ends with stays on it.
        const TRowPos next = [&] {
            TRowPos r = row;
            return layout.NextRow(r) && r.line == row.line ? r : row;
        }();
        // A non-empty row followed by another row of its line ends before its trailing blank. The
        // caret then shows at this row's end rather than at the next row's start.
        if (next != row && end > from + line.textStart()) {
            const QString text = layout.PieceText(row.line, row.piece);
            if (end - from - 1 < text.size() && text[end - from - 1].isSpace())
                --end;
        }
        pos.col = Column(end);
        return pos;
    }

    // The default position is what ByRows also returns for the text's start.
    static TTextPos TextStart(TMemo&, TTextPos, qreal&) { return {}; }

    static TTextPos TextEnd(TMemo& view, TTextPos, qreal&) { return EndOf(view, LastLine(view)); }

private:
    // Needs a non-empty list; MoveCaretForKey returns before any move when the text is empty.
    static LineIndex LastLine(const TMemo& view) { return view.lines_.endIndex() - LineCount(1); }
    static TTextPos StartOf(LineIndex line) { return {line, kLineStart}; }
    static TTextPos EndOf(const TMemo& view, LineIndex line) {
        return {line, view.lines_.endColumn(line)};
    }

    // A row or a page (the rows in view but one) down or up, at the column in pixels kept
    // from the last move by rows, else at the caret's.
    static TTextPos ByRows(TMemo& view, TTextPos pos, qreal& want, bool page, bool down) {
        TMemoLayout& layout = *view.layout_;
        qreal x = 0;
        TRowPos row = layout.RowOf(pos, x);
        // Only rows and pages write want; MoveCaretForKey stores it, so repeated up and down keys
        // keep the first column even across short lines.
        want = view.preferredX_ >= 0 ? view.preferredX_ : x;
        // A page is the visible rows less one, at least one: with 20 rows in view it moves 19
        // rows.
        const int steps = page ? std::max(1, view.visibleRows() - 1) : 1;
        int moved = 0;
        // Stops at the first or last row; moved counts the rows actually passed.
        for (; moved < steps && (down ? layout.NextRow(row) : layout.PrevRow(row)); ++moved) {
        }
        if (moved == 0) {
            // Past the first or the last row: to the text's start or end, as the plain control.
            return down ? EndOf(view, LastLine(view)) : TTextPos{};
        }
        pos = layout.PosAt(row, want);
        // The view scrolls by the same rows, so the caret keeps its place on screen.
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
    // Called with the view, the caret and the column to keep; it returns the new caret.
    TMemoCaretMoves::Move go;
};

using K = QKeySequence;
using M = TMemoCaretMoves;
// Searched in order: the first entry whose move or select sequence matches the event wins.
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
    // With no text, nothing moves and keyPressEvent falls back to scrolling.
    if (!key || lines_.isEmpty())
        return false;
    // -1 means no column: a move other than by rows leaves preferredX_ unchanged here.
    qreal want = -1;
    const TTextPos pos = key->go(*this, caret_, want);
    // With select true the anchor stays, so the selection grows or shrinks.
    setCaret(pos, select);
    // Up and down keep the column in pixels the caret came from.
    if (want >= 0)
        preferredX_ = want;
    return true;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    // Copy is checked first, so it works whether or not a caret is shown.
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
    // An empty selection (caret on the anchor) is not offered.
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
        // Space pages down and Shift+Space pages up.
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
        // Home and End act only alone or with Ctrl; other combinations are ignored so that a
        // parent may handle them.
        if (!plain && !(event->modifiers() & Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        // End shows the last row at the bottom by taking endTop as the top row.
        layout_->top = event->key() == Qt::Key_Home ? TRowPos{} : layout_->endTop;
        UpdateScrollBars();
        viewport()->update();
        break;
    default:
        // Keys not handled here go to the base class, which accepts or ignores them itself.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace wexlo
