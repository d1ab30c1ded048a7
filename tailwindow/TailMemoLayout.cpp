// The text view's layout of the rows in view.
#include "tailwindow/TailMemoLayout.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace wexlo {

namespace {

// Where a piece without a blank would end, it ends after the last blank in its last eighth, so
// that a word is rarely cut in two.
constexpr qsizetype kPieceSlack = TMemo::kLayoutPiece / 8;
// Lines kept laid out beyond those in view.
constexpr size_t kKeptLines = 512;
// A line without word wrap is laid out as one row, however wide; a piece is never wider than
// what this allows.
constexpr qreal kUnwrappedWidth = 16e6;

// The character at p[i] of the n kept bytes, its units and its bytes (as DecodeStoreText
// reads them).
char32_t charAt(const unsigned char* p, qsizetype i, qsizetype n, int& units, int& bytes) {
    // Decodes one UTF-8 character without reading past n. A stray continuation byte, a lead byte
    // from 0xF8 up, a truncated sequence or a bad continuation gives U+FFFD for one byte. For
    // example, E2 82 AC gives 0x20AC: three bytes, one unit.
    const unsigned char b = p[i];
    units = 1;
    bytes = 1;
    if (b < 0x80) {
        return b;
    }
    const int len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    if (len == 1 || i + len > n) {
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) {
            return 0xFFFD;
        }
    }
    // Set before the range check, so an out-of-range four-byte sequence is consumed whole as a
    // single U+FFFD.
    bytes = len;
    if (len == 2) {
        return ((b & 0x1F) << 6) | (p[i + 1] & 0x3F);
    }
    if (len == 3) {
        return ((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
    }
    const char32_t c = ((b & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
                       (p[i + 3] & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) {
        return 0xFFFD;
    }
    // A character above 0xFFFF takes a surrogate pair in UTF-16.
    units = 2;
    return c;
}

} // namespace

// Drops every shown line and all cached metrics. top keeps its line but returns to its first piece
// and row, since the pieces are cut again.
void TMemoLayout::Reset() {
    lines_.clear();
    rowHeight_ = 0;
    asciiReady_ = false;
    advances_.clear();
    top.piece = 0;
    top.row = 0;
}

// Keeps the pieces as cut but drops their layouts and row counts, so Piece lays each out again on
// its next use. top.row is reset because the row counts may change.
void TMemoLayout::DropRows() {
    for (auto& [i, shown] : lines_) {
        for (TMemoPiece& piece : shown->pieces) {
            piece.layout.reset();
            piece.rows = 0;
        }
    }
    top.row = 0;
}

// Keeps a shown line only while its index still exists and its length and bytes still match; any
// other line is erased, and Line rebuilds it when it is next used.
void TMemoLayout::LinesReplaced() {
    const TLineList& lines = view_.lines_;
    for (auto it = lines_.begin(); it != lines_.end();) {
        const LineIndex i(it->first);
        if (i < lines.endIndex() && QtSize(lines.length(i)) == it->second->length &&
            lines.bytes(i) == QByteArrayView(it->second->bytes)) {
            ++it;
        } else {
            it = lines_.erase(it);
        }
    }
    // widest only ever grows; it goes back to zero only when the text is empty.
    if (lines.isEmpty()) {
        widest = 0;
    }
}

// clock_ moves on once per call. Only lines cut into several pieces lose layouts, for pieces
// unused for over two ticks; a one-piece line keeps its layout as long as the line is kept.
void TMemoLayout::Trim() {
    ++clock_;
    // Pieces of long lines out of view for a while give their layouts back.
    for (auto& [i, shown] : lines_) {
        if (shown->pieces.size() > 1) {
            for (TMemoPiece& piece : shown->pieces) {
                if (piece.layout && piece.used + 2 < clock_) {
                    piece.layout.reset();
                }
            }
        }
    }
    TrimLines();
}

void TMemoLayout::TrimLines() {
    // Nothing is trimmed until there are more than 1024 lines, and then back down to 512, so the
    // selection below runs rarely.
    if (lines_.size() <= 2 * kKeptLines) {
        return;
    }
    std::vector<std::pair<uint64_t, qsizetype>> ages;
    ages.reserve(lines_.size());
    for (const auto& [i, shown] : lines_) {
        ages.emplace_back(shown->used, i);
    }
    // Moves the 512 largest used stamps to the end; every line before them is erased, and ties
    // fall either way.
    std::nth_element(ages.begin(), ages.end() - kKeptLines, ages.end());
    for (auto it = ages.begin(); it != ages.end() - kKeptLines; ++it) {
        lines_.erase(it->second);
    }
}

int TMemoLayout::rowHeight() {
    if (rowHeight_ == 0) {
        // The height of one laid-out row of "Mg", rounded up and at least 1, is cached until
        // Reset.
        QTextLayout probe(QStringLiteral("Mg"), view_.font(), view_.viewport());
        probe.beginLayout();
        const QTextLine line = probe.createLine();
        probe.endLayout();
        rowHeight_ = std::max(1, static_cast<int>(std::ceil(line.height())));
    }
    return rowHeight_;
}

qreal TMemoLayout::wrapWidth() const {
    return std::max(1, view_.viewport()->width() - 2 * kMemoMargin);
}

qreal TMemoLayout::Advance(char32_t c, qreal x) {
    // A tab advances to the next stop. With a stop of 80 at x 100, it gives (1+1)*80-100 = 60; at
    // x 160 it gives a full 80, never zero.
    if (c == u'\t') {
        const qreal tab = view_.tabStop_ > 0 ? view_.tabStop_ : 80;
        return (std::floor(x / tab) + 1) * tab - x;
    }
    if (c < 128) {
        // The ASCII widths are measured once, on first need after Reset.
        if (!asciiReady_) {
            const QFontMetricsF metrics(view_.font(), view_.viewport());
            for (char16_t a = 0; a < 128; ++a) {
                asciiAdvance_[a] = metrics.horizontalAdvance(QChar(a));
            }
            asciiReady_ = true;
        }
        return asciiAdvance_[c];
    }
    // Other characters are measured once each and kept by code point.
    const auto found = advances_.find(c);
    if (found != advances_.end()) {
        return found->second;
    }
    const QFontMetricsF metrics(view_.font(), view_.viewport());
    const qreal advance = metrics.horizontalAdvance(QString::fromUcs4(&c, 1));
    advances_.emplace(c, advance);
    return advance;
}

TMemoShownLine& TMemoLayout::Line(LineIndex i) {
    // operator[] makes an empty slot on first use; the line is then copied, cut and stamped. Each
    // call renews the stamp that Trim and TrimLines age by.
    std::unique_ptr<TMemoShownLine>& slot = lines_[QtIndex(i)];
    if (!slot) {
        auto shown = std::make_unique<TMemoShownLine>();
        shown->bytes = view_.lines_.bytes(i).toByteArray();
        shown->length = QtSize(view_.lines_.length(i));
        CutPieces(*shown, i);
        slot = std::move(shown);
    }
    slot->used = clock_;
    return *slot;
}

void TMemoLayout::CutPieces(TMemoShownLine& shown, LineIndex) {
    const qsizetype n = shown.length;
    // A short line is a single piece laid out at once, and its width comes from that layout.
    if (n <= TMemo::kLayoutPiece) {
        TMemoPiece piece;
        piece.to = n;
        piece.byteTo = shown.bytes.size();
        shown.pieces.push_back(std::move(piece));
        LayOut(shown, shown.pieces.front());
        shown.width = shown.pieces.front().width;
        widest = std::max(widest, shown.width);
        return;
    }
    // A long line: cut where a piece reaches its length (after a blank near there), each
    // piece measured character by character; none is laid out yet.
    const auto* p = reinterpret_cast<const unsigned char*>(shown.bytes.constData());
    const qsizetype size = shown.bytes.size();
    TMemoPiece piece;
    qsizetype unit = 0;
    qsizetype byte = 0;
    qreal x = 0;
    qsizetype breakUnit = -1;
    qsizetype breakByte = 0;
    qreal breakX = 0;
    const auto cut = [&](qsizetype toUnit, qsizetype toByte, qreal toX) {
        piece.to = toUnit;
        piece.byteTo = toByte;
        piece.width = toX - piece.x;
        shown.pieces.push_back(std::move(piece));
        piece = TMemoPiece();
        piece.from = toUnit;
        piece.byteFrom = toByte;
        piece.x = toX;
        breakUnit = -1;
    };
    // Called only to fill asciiAdvance_, which the fast path below reads directly.
    Advance(u'a', 0);
    while (byte < size) {
        int units = 1;
        int bytes = 1;
        const unsigned char b = p[byte];
        // Blanks and tabs take the slow path: they are break points, and a tab's advance depends
        // on x. The fast path also stops when the piece is full.
        if (b < 0x80 && b != u'\t' && b != u' ' && unit - piece.from < TMemo::kLayoutPiece) {
            // Most of a log line: a plain ASCII character.
            x += asciiAdvance_[b];
            ++unit;
            ++byte;
            continue;
        }
        const char32_t c = charAt(p, byte, size, units, bytes);
        // The next character would overflow the piece. It is cut after the last blank if that
        // blank is inside the piece and at most kPieceSlack units back; otherwise right here, so a
        // surrogate pair is never split.
        if (unit - piece.from + units > TMemo::kLayoutPiece) {
            if (breakUnit > piece.from && unit - breakUnit <= kPieceSlack) {
                cut(breakUnit, breakByte, breakX);
            } else {
                cut(unit, byte, x);
            }
        }
        x += Advance(c, x);
        unit += units;
        byte += bytes;
        // The break falls after the blank, so the blank ends the earlier piece.
        if (c == u' ' || c == u'\t') {
            breakUnit = unit;
            breakByte = byte;
            breakX = x;
        }
    }
    cut(unit, byte, x);
    shown.width = x;
    widest = std::max(widest, x);
}

QString TMemoLayout::PieceText(LineIndex i, int p) {
    TMemoShownLine& shown = Line(i);
    const TMemoPiece& piece = shown.pieces[static_cast<size_t>(p)];
    // Sized by the piece's units, then truncated to what DecodeStoreText wrote.
    QString text(piece.to - piece.from, Qt::Uninitialized);
    const qsizetype n =
        DecodeStoreText(shown.bytes.constData() + piece.byteFrom, piece.byteTo - piece.byteFrom,
                        reinterpret_cast<char16_t*>(text.data()));
    text.truncate(n);
    return text;
}

void TMemoLayout::LayOut(TMemoShownLine& shown, TMemoPiece& piece) {
    QString text(piece.to - piece.from, Qt::Uninitialized);
    text.truncate(DecodeStoreText(shown.bytes.constData() + piece.byteFrom,
                                  piece.byteTo - piece.byteFrom,
                                  reinterpret_cast<char16_t*>(text.data())));
    auto layout = std::make_unique<QTextLayout>(text, view_.font(), view_.viewport());
    QTextOption option;
    option.setWrapMode(wrapping() ? view_.wordWrap_ : QTextOption::NoWrap);
    const qreal tab = view_.tabStop_ > 0 ? view_.tabStop_ : 80;
    option.setTabStopDistance(tab);
    // Unwrapped, a later piece must keep the whole line's tab stops, shifted by piece.x. With
    // stops of 80 and piece.x 100, they fall at 60, 140 and so on.
    if (!wrapping() && piece.x > 0 && text.contains(u'\t')) {
        // The tab stops of the whole line, seen from where this piece begins.
        QList<QTextOption::Tab> tabs;
        for (qreal stop = (std::floor(piece.x / tab) + 1) * tab;
             stop <= piece.x + piece.width + tab; stop += tab) {
            tabs.append(QTextOption::Tab(stop - piece.x, QTextOption::LeftTab));
        }
        option.setTabs(tabs);
    }
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const int height = rowHeight();
    // Unwrapped, the layout is given a huge width so that it stays one row.
    const qreal width = wrapping() ? wrapWidth() : kUnwrappedWidth;
    layout->beginLayout();
    int rows = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, rows * height));
        ++rows;
    }
    layout->endLayout();
    // At least one row, even for empty text.
    piece.rows = std::max(1, rows);
    // A one-piece line takes its shaped width from the layout; a cut line keeps the summed widths
    // from CutPieces.
    if (shown.pieces.size() == 1 && layout->lineCount() > 0) {
        piece.width = layout->lineAt(0).naturalTextWidth();
    }
    piece.layout = std::move(layout);
}

TMemoPiece& TMemoLayout::Piece(LineIndex i, int p) {
    TMemoShownLine& shown = Line(i);
    TMemoPiece& piece = shown.pieces[static_cast<size_t>(p)];
    if (!piece.layout) {
        LayOut(shown, piece);
    }
    piece.used = clock_;
    return piece;
}

QTextLine TMemoLayout::LineOf(const TRowPos& row) {
    const TMemoPiece& piece = Piece(row.line, row.piece);
    // A row past the layout's last is clamped to the last.
    return piece.layout->lineAt(std::min(row.row, piece.layout->lineCount() - 1));
}

// With wrapping it goes through rows, then pieces, then lines; without, only through lines. It
// returns false on the last row, leaving row unchanged.
bool TMemoLayout::NextRow(TRowPos& row) {
    const LineIndex end = view_.lines_.endIndex();
    if (wrapping() && row.line < end) {
        if (row.row + 1 < Rows(row.line, row.piece)) {
            ++row.row;
            return true;
        }
        if (row.piece + 1 < Pieces(row.line)) {
            ++row.piece;
            row.row = 0;
            return true;
        }
    }
    if (row.line + LineCount(1) < end) {
        row = {row.line + LineCount(1), 0, 0};
        return true;
    }
    return false;
}

bool TMemoLayout::PrevRow(TRowPos& row) {
    if (wrapping() && row.line < view_.lines_.endIndex()) {
        if (row.row > 0) {
            --row.row;
            return true;
        }
        if (row.piece > 0) {
            --row.piece;
            row.row = Rows(row.line, row.piece) - 1;
            return true;
        }
    }
    if (row.line > kFirstLine) {
        // A line at or past the end goes back to the last line.
        row.line = std::min(row.line, view_.lines_.endIndex()) - LineCount(1);
        row.piece = wrapping() ? Pieces(row.line) - 1 : 0;
        row.row = wrapping() ? Rows(row.line, row.piece) - 1 : 0;
        return true;
    }
    return false;
}

TRowPos TMemoLayout::LastRow() {
    if (view_.lines_.isEmpty()) {
        return {};
    }
    TRowPos row{view_.lines_.endIndex() - LineCount(1), 0, 0};
    if (wrapping()) {
        row.piece = Pieces(row.line) - 1;
        row.row = Rows(row.line, row.piece) - 1;
    }
    return row;
}

void TMemoLayout::UpdateEnd() {
    const int rows = view_.visibleRows();
    if (!wrapping()) {
        // Unwrapped, the top row is line count minus visible rows, at least the first line.
        endTop = {std::max(kFirstLine, view_.lines_.endIndex() - LineCount(rows)), 0, 0};
        return;
    }
    TRowPos row = LastRow();
    // Walks up visible rows less one from the last row, or fewer at the text's start.
    for (int k = 1; k < rows && PrevRow(row); ++k) {
    }
    endTop = row;
}

int TMemoLayout::RowsBetween(TRowPos a, const TRowPos& b, int limit) {
    if (!wrapping()) {
        // Unwrapped, the count is the line difference clamped to 0 to limit; wrapped, it walks at
        // most limit rows.
        return static_cast<int>(std::clamp<int64_t>((b.line - a.line).get(), 0, limit));
    }
    int rows = 0;
    while (a < b && rows < limit && NextRow(a)) {
        ++rows;
    }
    return rows;
}

// Each line owns steps bar values; the place within a line assumes every piece has as many rows as
// this one. With steps 100, 2 pieces of 3 rows, at piece 1 row 1: done 4, whole 6, into
// ceil(400/6) = 67.
qint64 TMemoLayout::BarValue(const TRowPos& row, int steps) {
    if (view_.lines_.isEmpty())
        return 0;
    const LineIndex line = std::min(row.line, view_.lines_.endIndex() - LineCount(1));
    const qint64 pieces = Pieces(line);
    const int piece = std::clamp(row.piece, 0, int(pieces) - 1);
    const qint64 rows = Rows(line, piece);
    const qint64 done = piece * rows + std::clamp<qint64>(row.row, 0, rows - 1);
    const qint64 whole = pieces * rows;
    // The ceiling and the cap at steps-1 keep the value inside its line's band.
    const qint64 into = std::min<qint64>((done * steps + whole - 1) / whole, steps - 1);
    return qint64(QtIndex(line)) * steps + into;
}

TRowPos TMemoLayout::RowAtBarValue(qint64 value, int steps) {
    const qsizetype count = QtSize(view_.lines_.size());
    if (count == 0 || value <= 0)
        return {};
    const qsizetype lineAt = std::min<qsizetype>(value / steps, count - 1);
    const LineIndex line(lineAt);
    const qint64 into = std::min<qint64>(value - qint64(lineAt) * steps, steps - 1);
    const qint64 pieces = Pieces(line);
    const qint64 at = into * pieces;
    const int piece = int(std::min<qint64>(at / steps, pieces - 1));
    const qint64 rows = Rows(line, piece);
    const int row = int(std::min<qint64>((at - qint64(piece) * steps) * rows / steps, rows - 1));
    return {line, piece, row};
}

// An estimate of a line's rows, as if every piece had as many as piece p.
qint64 TMemoLayout::RowsReckoned(LineIndex i, int p) {
    return qint64(Pieces(i)) * Rows(i, p);
}

TRowPos TMemoLayout::RowOf(TTextPos pos, qreal& x) {
    x = 0;
    if (view_.lines_.isEmpty()) {
        return {};
    }
    const TMemoShownLine& shown = Line(pos.line);
    // Finds the first piece starting after the column; the one before holds it. A column on a
    // boundary belongs to the later piece.
    const auto it =
        std::upper_bound(shown.pieces.begin(), shown.pieces.end(), QtIndex(pos.col),
                         [](qsizetype col, const TMemoPiece& p) { return col < p.from; });
    const int p = std::max(0, static_cast<int>(it - shown.pieces.begin()) - 1);
    const TMemoPiece& piece = Piece(pos.line, p);
    const int col = static_cast<int>(
        std::clamp(QtIndex(pos.col) - piece.from, qsizetype(0), piece.to - piece.from));
    // A position past the layout's text gives an invalid line, so the last line is used.
    QTextLine line = piece.layout->lineForTextPosition(col);
    if (!line.isValid()) {
        line = piece.layout->lineAt(piece.layout->lineCount() - 1);
    }
    // Unwrapped, x is measured from the line's start, adding the piece's offset; wrapped, from the
    // row's start.
    x = line.cursorToX(col) + (wrapping() ? 0 : piece.x);
    return {pos.line, p, line.lineNumber()};
}

TTextPos TMemoLayout::PosAt(const TRowPos& row, qreal x) {
    if (view_.lines_.isEmpty()) {
        return {};
    }
    if (wrapping()) {
        const TMemoPiece& piece = Piece(row.line, row.piece);
        const QTextLine line = LineOf(row);
        return {row.line, Column(piece.from + line.xToCursor(x))};
    }
    const TMemoShownLine& shown = Line(row.line);
    // Picks the last piece starting at or before x, then the column within it at x less that
    // piece's start.
    const auto it = std::upper_bound(shown.pieces.begin(), shown.pieces.end(), x,
                                     [](qreal at, const TMemoPiece& p) { return at < p.x; });
    const int p = std::max(0, static_cast<int>(it - shown.pieces.begin()) - 1);
    const TMemoPiece& piece = Piece(row.line, p);
    return {row.line, Column(piece.from + piece.layout->lineAt(0).xToCursor(x - piece.x))};
}

} // namespace wexlo
