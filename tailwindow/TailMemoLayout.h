// How the text view lays out what it shows: the lines in view cut into pieces, each piece laid
// out only while it is in view, and the rows they make. Used by TMemo alone.
#pragma once

#include "tailwindow/MemoLineColors.h"
#include "tailwindow/TailWidgets.h"

#include <QByteArray>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <unordered_map>
#include <vector>

namespace wexlo {

// The blank left of the text and above it, in pixels.
inline constexpr int kMemoMargin = 4;

// A character of a word, as the caret's word moves and a double click read it.
inline bool IsMemoWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

// A text as the clipboard or a drag holds it: UTF-8 under text/plain, which the X11 clipboard
// hands to other programs as it stands and QMimeData::text() reads back.
std::unique_ptr<QMimeData> ClipboardTextData(const QByteArray& utf8);

// A stretch of one line laid out alone: the whole line unless it is longer than
// TMemo::kLayoutPiece units.
struct TMemoPiece {
    qsizetype from = 0; // its columns [from, to) of the line
    qsizetype to = 0;
    qsizetype byteFrom = 0; // and where they begin in the line's kept bytes
    qsizetype byteTo = 0;
    // Without word wrap: where it begins from the line's start, and how wide it is (measured
    // character by character for a line of several pieces, from its layout otherwise).
    qreal x = 0;
    qreal width = 0;
    // Made while the piece is in view; with word wrap its rows are known once it is.
    std::unique_ptr<QTextLayout> layout;
    int rows = 0;
    uint64_t used = 0;
};

// What the line rule gave one displayed stretch of a line, kept with the line: a repaint (a
// caret blink, a scroll, a selection) tests no line rule again on an unchanged line.
struct TLineRuleEntry {
    uint64_t scheme = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    int lineNo = 0;
    int32_t fontColor = 0;
    int32_t backColor = 0;
    TLineRuleResult rule;
};

struct TMemoShownLine {
    QByteArray bytes; // the line's kept bytes when it was laid out
    qsizetype length = 0;
    std::vector<TMemoPiece> pieces;
    qreal width = 0; // without word wrap: the pieces' widths summed
    uint64_t used = 0;
    std::vector<TLineRuleEntry> rules;
};

// A row of the view: a line, one of its pieces and a row of that piece (always 0 without
// word wrap, where a line is one row).
struct TRowPos {
    LineIndex line;
    int piece = 0;
    int row = 0;
    auto operator<=>(const TRowPos&) const = default;
};

class TMemoLayout {
public:
    explicit TMemoLayout(TMemo& view) : view_(view) {}

    // Every layout goes: the font, the tab stops, the wrap or its width changed.
    void Reset();
    // The rows go (the wrap's width or mode changed): the lines stay cut in pieces, each piece
    // laid out again when it is next in view.
    void DropRows();
    // The lines were replaced: the laid-out lines whose bytes did not change stay.
    void LinesReplaced();
    // Ends a paint: lines not used for long go when too many are kept.
    void Trim();
    // Lines not used for long go when too many are kept; only while no line is held.
    void TrimLines();
    LineCount LaidOutLines() const { return LineCount(static_cast<int64_t>(lines_.size())); }

    // Line i as laid out (its pieces cut; a one-piece line laid out).
    TMemoShownLine& Line(LineIndex i);
    // Piece p of line i, laid out.
    TMemoPiece& Piece(LineIndex i, int p);
    int Pieces(LineIndex i) { return static_cast<int>(Line(i).pieces.size()); }
    int Rows(LineIndex i, int p) { return Piece(i, p).rows; }
    // The text of piece p of line i.
    QString PieceText(LineIndex i, int p);

    // The next and the previous row; false (row unchanged) at the end and at the start.
    bool NextRow(TRowPos& row);
    bool PrevRow(TRowPos& row);
    TRowPos LastRow();
    // The row pos stands in, and its x from the row's start (without wrap, from the line's).
    TRowPos RowOf(TTextPos pos, qreal& x);
    // The place nearest to x on a row.
    TTextPos PosAt(const TRowPos& row, qreal x);
    // The QTextLine of a row (laid out).
    QTextLine LineOf(const TRowPos& row);

    // The rows from a to b (b after a), counted at most up to limit.
    int RowsBetween(TRowPos a, const TRowPos& b, int limit);

    // With word wrap the vertical scroll bar gives each line steps values: a row's value is its
    // line times steps, plus how far into its line's rows it stands (its piece among the line's
    // pieces, and its row among the piece's rows) times steps, so that the bar reaches every
    // part of a line of any length while only the piece of that row is laid out. Rounded up,
    // and always below the next line's value.
    qint64 BarValue(const TRowPos& row, int steps);
    // The row that stands at value: the one whose value is the last not past it.
    TRowPos RowAtBarValue(qint64 value, int steps);
    // How many rows line i holds, reckoned as its pieces times the rows of its piece p (exact
    // for a line of one piece); lays out piece p alone.
    qint64 RowsReckoned(LineIndex i, int p);

    int rowHeight();
    qreal wrapWidth() const;
    bool wrapping() const { return view_.wrapMode_ == TMemo::WidgetWidth; }

    // The first row in view; the first row in view at the end (made by UpdateEnd).
    TRowPos top;
    TRowPos endTop;
    // Works out endTop for the present lines and viewport.
    void UpdateEnd();
    // The widest line laid out since the last Reset or emptying, in pixels.
    qreal widest = 0;

private:
    void CutPieces(TMemoShownLine& shown, LineIndex i);
    void LayOut(TMemoShownLine& shown, TMemoPiece& piece);
    qreal Advance(char32_t c, qreal x);

    TMemo& view_;
    // The laid-out lines by their index.
    std::unordered_map<int64_t, std::unique_ptr<TMemoShownLine>> lines_;
    uint64_t clock_ = 0;
    int rowHeight_ = 0;
    qreal asciiAdvance_[128] = {};
    bool asciiReady_ = false;
    std::unordered_map<char32_t, qreal> advances_;
};

} // namespace wexlo
