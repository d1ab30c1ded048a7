// The text view's painting: plain, or in the colours of a colour-coding scheme.
#include "tailwindow/MemoLineColors.h"
#include "tailwindow/TailColors.h"
#include "tailwindow/TailMemoLayout.h"
#include "tailwindow/TailWidgets.h"

#include "settings/uListColor.h"

#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace wexlo {

namespace {

// Line rules kept per line: a screen's worth of wrapped rows.
constexpr size_t kMaxRuleEntries = 256;

// The selected columns of [from, to) of a line, relative to from; empty when none.
std::pair<qsizetype, qsizetype> selectedColumns(TTextPos start, TTextPos end, LineIndex line,
                                                qsizetype from, qsizetype to) {
    if (line < start.line || line > end.line)
        return {0, 0};
    const qsizetype a = line == start.line ? QtIndex(start.col) : 0;
    const qsizetype b = line == end.line ? QtIndex(end.col) : to;
    const qsizetype s = std::clamp(a, from, to);
    const qsizetype e = std::clamp(b, from, to);
    // Taking the larger of s and e means the pair never runs backwards, even when b clamps below
    // a.
    return {s - from, std::max(s, e) - from};
}

} // namespace

// The coloured path paints into an off-screen image and copies it to the viewport; the plain path
// paints on the viewport directly.
void TMemo::paintEvent(QPaintEvent* event) {
    // Nothing may leave a paint event: a failed paint shows what was drawn before the failure.
    try {
        if (enableColor_) {
            PaintColoured(event->rect());
        } else {
            QPainter painter(viewport());
            PaintPlain(painter, event->rect());
        }
    } catch (...) {
    }
    // This stands outside the try, so the lines laid out while painting are pruned after every
    // paint, a failed one included.
    layout_->Trim();
}

// Walks the rows down from layout.top, one row height apart, to the viewport's bottom. Only the
// rows that meet the dirty area have their lines laid out and drawn, and lastPainted_ ends as the
// last of their lines, or empty.
void TMemo::PaintPlain(QPainter& painter, const QRect& area) {
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    TMemoLayout& layout = *layout_;
    lastPainted_.reset();
    if (lines_.isEmpty())
        return;
    const int height = rowHeight();
    const int bottom = viewport()->height();
    const int width = viewport()->width();
    // With word wrap nothing scrolls sideways, so pieces are placed from the margin.
    const qreal scrolled = layout.wrapping() ? 0 : horizontalScrollBar()->value();
    const TTextPos selFrom = selectionStart();
    const TTextPos selTo = selectionEnd();
    const bool caret = caretOn_ && CaretWanted();
    const qsizetype caretCol = QtIndex(caret_.col);
    TRowPos row = layout.top;
    // y < bottom lets a row cut off by the bottom edge be drawn too.
    for (int y = kMemoMargin; y < bottom; y += height) {
        const QRectF rowRect(0, y, width, height);
        if (rowRect.intersects(area)) {
            TMemoShownLine& shown = layout.Line(row.line);
            for (int p = 0; p < int(shown.pieces.size()); ++p) {
                // With wrap a row belongs to one piece; without it the line is one row, and all
                // its pieces stand side by side on it.
                if (layout.wrapping() && p != row.piece)
                    continue;
                const TMemoPiece& cut = shown.pieces[size_t(p)];
                const qreal left = kMemoMargin - scrolled + cut.x;
                // A piece wholly left or right of the viewport is skipped from its cut x and width
                // alone, so Piece() lays out only the pieces of a long line that are in view.
                if (!layout.wrapping() && (left > width || left + cut.width < 0))
                    continue;
                const TMemoPiece& piece = layout.Piece(row.line, p);
                // A piece's layout places its rows at line.y(), so shifting up by row times height
                // brings this row to y. For example row 2, height 16 and y 36 give an origin of 4,
                // and row 2's y of 32 lands at 36.
                const QPointF origin(layout.wrapping() ? kMemoMargin : left, y - row.row * height);
                const auto [s, e] = selectedColumns(selFrom, selTo, row.line, piece.from, piece.to);
                DrawPlainRow(painter, piece.layout->lineAt(layout.wrapping() ? row.row : 0), origin,
                             s, e);
                // A caret at piece.to is drawn by the next piece, or by this one when it is the
                // line's last, so the caret is drawn once.
                if (caret && caret_.line == row.line && caretCol >= piece.from &&
                    (caretCol < piece.to ||
                     (caretCol == piece.to && p + 1 == int(shown.pieces.size())))) {
                    const QTextLine line =
                        piece.layout->lineForTextPosition(int(caretCol - piece.from));
                    // Within a wrapped piece the caret is drawn only on the row that holds it, not
                    // on every row of that piece.
                    if (!layout.wrapping() || line.lineNumber() == row.row)
                        piece.layout->drawCursor(&painter, origin, int(caretCol - piece.from),
                                                 cursorWidth());
                }
            }
            lastPainted_ = std::max(lastPainted_.value_or(row.line), row.line);
        }
        // NextRow fails at the last row of the text, which ends the painting.
        if (!layout.NextRow(row))
            break;
    }
}

// selFrom and selTo are columns relative to the piece; they are clamped to this row's span [start,
// end). The min and abs keep the highlight right when cursorToX gives x1 left of x0, as in
// right-to-left text.
void TMemo::DrawPlainRow(QPainter& painter, const QTextLine& line, const QPointF& origin,
                         qsizetype selFrom, qsizetype selTo) {
    const qsizetype start = line.textStart();
    const qsizetype end = start + line.textLength();
    const qsizetype s = std::clamp(selFrom, start, end);
    const qsizetype e = std::clamp(std::max(selFrom, selTo), start, end);
    if (e > s) {
        const qreal x0 = line.cursorToX(int(s));
        const qreal x1 = line.cursorToX(int(e));
        painter.fillRect(QRectF(origin.x() + std::min(x0, x1), origin.y() + line.y(),
                                std::abs(x1 - x0), line.height()),
                         palette().brush(QPalette::Highlight));
    }
    // Before, in and after the selection: the glyphs of this row only, each drawn once.
    const std::pair<qsizetype, qsizetype> parts[] = {{start, s}, {s, e}, {e, end}};
    for (size_t k = 0; k < 3; ++k) {
        const auto [from, to] = parts[k];
        if (to <= from)
            continue;
        painter.setPen(palette().color(k == 1 ? QPalette::HighlightedText : QPalette::Text));
        // glyphRuns is asked for these columns alone, so no glyph is drawn twice or in the wrong
        // colour.
        for (const QGlyphRun& glyph : line.glyphRuns(int(from), int(to - from)))
            painter.drawGlyphRun(origin, glyph);
    }
}

// A cached entry counts as a match only when all six key fields agree. The scheme generation is
// one of them, so a changed scheme misses every old entry and MatchLineRule runs again.
TLineRuleResult TMemo::LineRuleOf(TMemoShownLine& shown, const TLineToColor& in, qsizetype start) {
    const TLineRuleEntry key{schemeGeneration_, start, in.text.size(), in.lineNo, in.fontColor,
                             in.backColor,      {}};
    for (const TLineRuleEntry& entry : shown.rules)
        if (entry.scheme == key.scheme && entry.start == key.start && entry.length == key.length &&
            entry.lineNo == key.lineNo && entry.fontColor == key.fontColor &&
            entry.backColor == key.backColor)
            return entry.rule;
    TLineRuleEntry entry = key;
    entry.rule = MatchLineRule(colorCoding_.get(), in, colors_.matchText);
    // Entries for the same start are stale (their text or colours differ), and so are entries of
    // an older scheme; both are dropped before the new one goes in.
    std::erase_if(shown.rules, [&](const TLineRuleEntry& old) {
        return old.start == start || old.scheme != key.scheme;
    });
    // Past kMaxRuleEntries the entry inserted first goes, so the cache keeps the most recent
    // stretches.
    if (shown.rules.size() >= kMaxRuleEntries)
        shown.rules.erase(shown.rules.begin());
    shown.rules.push_back(entry);
    return entry.rule;
}

// The image is sized in device pixels. With a ratio of 1.5, an 801×600 viewport needs ceil(1201.5)
// × 900, that is 1202 × 900. It is made again only when that size changes, so the parts outside
// the dirty area keep what was painted before.
void TMemo::PaintColoured(const QRect& area) {
    QWidget* port = viewport();
    const qreal ratio = port->devicePixelRatioF();
    const QSize pixels(int(std::ceil(port->width() * ratio)),
                       int(std::ceil(port->height() * ratio)));
    if (buffer_.size() != pixels) {
        buffer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        buffer_.setDevicePixelRatio(ratio);
    }
    // The image is copied to the viewport whatever happens while it is painted.
    struct CopyOnExit {
        QWidget* port;
        const QImage& image;
        const QRect& area;
        // Copies only the dirty area, its source rectangle scaled into the image's device pixels.
        // Running in a destructor, it also runs on the early return and when an exception passes.
        ~CopyOnExit() {
            const qreal ratio = image.devicePixelRatio();
            const QRect source(QPointF(area.topLeft() * ratio).toPoint(),
                               QSizeF(area.size() * ratio).toSize());
            QPainter screen(port);
            screen.drawImage(area, image, source);
        }
    };
    // Declared before the painter, so it is destroyed after it: painting on the image has ended
    // before the image is drawn to the screen.
    const CopyOnExit copy{port, buffer_, area};

    QPainter painter(&buffer_);
    // The clip keeps the drawing inside the area that the destructor copies.
    painter.setClipRect(area);
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setFont(font());
    TMemoLayout& layout = *layout_;
    lastPainted_.reset();
    if (lines_.isEmpty())
        return;
    const int height = rowHeight();
    const int bottom = port->height();
    const int width = port->width();
    const qreal scrolled = layout.wrapping() ? 0 : horizontalScrollBar()->value();
    const int32_t viewBack = QColorToColorRef(palette().color(QPalette::Base));
    const int32_t viewFont = QColorToColorRef(palette().color(QPalette::Text));
    const bool caret = caretOn_ && CaretWanted();
    const qsizetype caretCol = QtIndex(caret_.col);
    TRowPos row = layout.top;
    // Only whole rows are painted here; a partial row at the bottom stays in the base colour.
    for (int y = kMemoMargin; y + height <= bottom; y += height) {
        const QRectF rowRect(0, y, width, height);
        if (rowRect.intersects(area)) {
            TMemoShownLine& shown = layout.Line(row.line);
            // Line numbers given to the rules start at 1 and are capped at INT_MAX.
            const int lineNo = int(std::min<qsizetype>(QtIndex(row.line) + 1, INT_MAX));
            // Without word wrap the line rule sees the whole line; with it, each row.
            TLineRuleResult lineRule;
            if (!layout.wrapping()) {
                TLineToColor whole;
                const QString text = shown.pieces.size() == 1
                                         ? layout.Piece(row.line, 0).layout->text()
                                         : lines_.at(row.line);
                whole.text = text;
                whole.lineNo = lineNo;
                whole.fontColor = viewFont;
                whole.backColor = viewBack;
                // The whole-line rule is cached under start 0.
                lineRule = LineRuleOf(shown, whole, 0);
            }
            qreal lineEnd = kMemoMargin;
            // Without wrap the line rule decides the fill past the text's end; with wrap it starts
            // as the view's colour and takes the rule of the piece painted.
            int32_t lineBack = layout.wrapping() ? viewBack : lineRule.line.BckColor;
            for (int p = 0; p < int(shown.pieces.size()); ++p) {
                if (layout.wrapping() && p != row.piece)
                    continue;
                const TMemoPiece& cut = shown.pieces[size_t(p)];
                const qreal left = kMemoMargin - scrolled + cut.x;
                // A piece off screen still moves lineEnd to its right edge, so a piece right of
                // the viewport pushes lineEnd past width and nothing is filled.
                if (!layout.wrapping() && (left > width || left + cut.width < 0)) {
                    lineEnd = std::max(lineEnd, left + cut.width);
                    continue;
                }
                const TMemoPiece& piece = layout.Piece(row.line, p);
                const QPointF origin(layout.wrapping() ? kMemoMargin : left, y - row.row * height);
                const QTextLine line = piece.layout->lineAt(layout.wrapping() ? row.row : 0);
                const QString text = piece.layout->text();
                TLineToColor in;
                in.text = QStringView(text).mid(line.textStart(), line.textLength());
                in.lineNo = lineNo;
                in.fontColor = viewFont;
                in.backColor = viewBack;
                // rowStart is the row's first column in the whole line; the selection, and with
                // wrap the rule cache, are keyed by it.
                const qsizetype rowStart = piece.from + line.textStart();
                const auto [s, e] = selectedColumns(selectionStart(), selectionEnd(), row.line,
                                                    rowStart, rowStart + line.textLength());
                in.selFrom = s;
                in.selTo = e;
                const TLineRuleResult rule =
                    layout.wrapping() ? LineRuleOf(shown, in, rowStart) : lineRule;
                // lineEnd becomes the right edge of the last piece painted.
                lineEnd = PaintRow(painter, line, origin, in, rule);
                lineBack = rule.line.BckColor;
                if (caret && caret_.line == row.line && caretCol >= rowStart &&
                    caretCol <= rowStart + line.textLength() &&
                    (caretCol < piece.to || p + 1 == int(shown.pieces.size())))
                    piece.layout->drawCursor(&painter, origin, int(caretCol - piece.from),
                                             cursorWidth());
            }
            // The line's own background reaches to the right edge, never the selection's.
            if (lineBack != viewBack && lineEnd < width)
                painter.fillRect(QRectF(lineEnd, y, width - lineEnd, height),
                                 ColorRefToQColor(lineBack));
            // max keeps the highest line painted, since rows are met in order.
            lastPainted_ = std::max(lastPainted_.value_or(row.line), row.line);
        }
        if (!layout.NextRow(row))
            break;
    }
}

// Colours one row through ColorLine, which fills colors_.entries, and paints it. Returns the row's
// right edge in viewport x, for the caller's background fill.
qreal TMemo::PaintRow(QPainter& painter, const QTextLine& line, const QPointF& origin,
                      TLineToColor& in, const TLineRuleResult& rule) {
    const int32_t viewBack = in.backColor;
    const int start = line.textStart();
    const int length = line.textLength();
    const int right = viewport()->width();
    // The columns in view, one more on each side for a glyph that overhangs its cell.
    const qreal left = -origin.x();
    // The visible columns come from x positions. For example, origin.x of -96 with start 0, and
    // xToCursor giving 12 at x 96, makes visibleFrom 11; visibleTo is the column at 96 plus the
    // width, plus 2, capped at length.
    in.visibleFrom = std::max(0, line.xToCursor(left, QTextLine::CursorOnCharacter) - start - 1);
    in.visibleTo =
        std::min(length, line.xToCursor(left + right, QTextLine::CursorOnCharacter) - start + 2);
    // An empty row still gets one column, so entry 0 carries its colours.
    if (length == 0) {
        in.visibleFrom = 0;
        in.visibleTo = 1;
    }
    ColorLine(colorCoding_.get(), in, rule, colors_, &wordRules_);
    const std::vector<TxtAttr>& entries = colors_.entries;

    const qreal top = origin.y() + line.y();
    const qreal height = rowHeight();
    qreal lineEnd = 0;
    if (length == 0) {
        // An empty line is painted as one space.
        const qreal x = origin.x() + line.x();
        lineEnd = x + QFontMetricsF(font()).horizontalAdvance(u' ');
        if (entries[0].BckColor != viewBack)
            painter.fillRect(QRectF(x, top, lineEnd - x, height),
                             ColorRefToQColor(entries[0].BckColor));
        return lineEnd;
    }
    // Runs of equal colours over the columns in view: backgrounds first, so that a glyph
    // reaching into its neighbour's cell is not covered by it.
    struct Run {
        qsizetype from;
        qsizetype to;
        TxtAttr colors;
    };
    std::vector<Run> runs;
    // Neighbouring equal entries merge. Colours A A B B B A over columns 0 to 5 give runs [0,2) A,
    // [2,5) B and [5,6) A.
    for (qsizetype j = in.visibleFrom; j < in.visibleTo; ++j) {
        if (runs.empty() || !(runs.back().colors == entries[static_cast<size_t>(j)]))
            runs.push_back({j, j + 1, entries[static_cast<size_t>(j)]});
        else
            runs.back().to = j + 1;
    }
    // The runs' edges, in layout coordinates.
    std::vector<qreal> edges;
    edges.reserve(runs.size() + 1);
    for (const Run& run : runs)
        edges.push_back(line.cursorToX(int(start + run.from)));
    // This adds a closing edge, so there is one more edge than runs, and run r spans edges r to r
    // + 1.
    edges.push_back(line.cursorToX(int(start + in.visibleTo)));
    for (size_t r = 0; r < runs.size(); ++r) {
        if (runs[r].colors.BckColor == viewBack)
            continue;
        const qreal x0 = origin.x() + edges[r];
        const qreal x1 = origin.x() + edges[r + 1];
        painter.fillRect(QRectF(std::min(x0, x1), top, std::abs(x1 - x0), height),
                         ColorRefToQColor(runs[r].colors.BckColor));
    }
    // Sorted edges mean the columns in view advance left to right on the screen.
    if (std::is_sorted(edges.begin(), edges.end())) {
        // Left to right: the glyphs in view are fetched once and drawn in one text output per
        // glyph run and text colour, each glyph in the colour of the run it starts in.
        const QList<QGlyphRun> glyphs =
            line.glyphRuns(int(start + in.visibleFrom), int(in.visibleTo - in.visibleFrom));
        for (const QGlyphRun& glyph : glyphs) {
            const QList<quint32> indexes = glyph.glyphIndexes();
            const QList<QPointF> positions = glyph.positions();
            struct Bucket {
                int32_t color;
                QList<quint32> indexes;
                QList<QPointF> positions;
            };
            std::vector<Bucket> buckets;
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
                // The last edge is left out of the search. The 0.01 sends a glyph that starts on
                // an edge, give or take rounding, to the run on its right. With edges 0, 20, 50
                // and 70, a glyph at 19.999 or 20.0 finds 50 and falls in run 1.
                const auto at =
                    std::upper_bound(edges.begin(), edges.end() - 1, positions[i].x() + 0.01);
                // A glyph left of the first edge goes to run 0, and the min below keeps r within
                // the runs.
                const size_t r = at == edges.begin() ? 0 : size_t(at - edges.begin()) - 1;
                const int32_t color = runs[std::min(r, runs.size() - 1)].colors.FontColor;
                // Grouping by colour gives one drawGlyphRun per colour in each glyph run, however
                // often the colours alternate.
                auto bucket = std::find_if(buckets.begin(), buckets.end(),
                                           [&](const Bucket& b) { return b.color == color; });
                if (bucket == buckets.end())
                    bucket = buckets.insert(buckets.end(), Bucket{color, {}, {}});
                bucket->indexes.append(indexes[i]);
                bucket->positions.append(positions[i]);
            }
            for (const Bucket& bucket : buckets) {
                // Copying the run keeps its font and flags; only the glyphs and their positions
                // are replaced.
                QGlyphRun part = glyph;
                part.setGlyphIndexes(bucket.indexes);
                part.setPositions(bucket.positions);
                painter.setPen(ColorRefToQColor(bucket.color));
                painter.drawGlyphRun(origin, part);
            }
        }
    } else {
        // Right-to-left text: each run fetches and draws its own glyphs.
        for (const Run& run : runs) {
            painter.setPen(ColorRefToQColor(run.colors.FontColor));
            const QList<QGlyphRun> glyphs =
                line.glyphRuns(int(start + run.from), int(run.to - run.from));
            for (const QGlyphRun& glyph : glyphs)
                painter.drawGlyphRun(origin, glyph);
        }
    }
    // The right edge is that of the whole row, not only of the columns in view, so the background
    // fill starts after the text.
    return origin.x() + line.cursorToX(start + length);
}

} // namespace wexlo
