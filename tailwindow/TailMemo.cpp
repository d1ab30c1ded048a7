// The colour painting of the main window's text view.
#include "tailwindow/MemoLineColors.h"
#include "tailwindow/TailColors.h"
#include "tailwindow/TailWidgets.h"

#include "engine/ViewText.h"
#include "settings/uListColor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGlyphRun>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace wexlo {

namespace {

// What the line rule gave each displayed line of a block, kept with the block: a repaint (a
// caret blink, a scroll, a selection) tests no line rule again on an unchanged line.
class LineRuleCache : public QTextBlockUserData {
public:
    struct Entry {
        uint64_t scheme = 0;
        int revision = 0;
        int start = 0;
        int length = 0;
        int lineNo = 0;
        int32_t fontColor = 0;
        int32_t backColor = 0;
        TLineRuleResult rule;
    };
    // At most a screen's worth: a block wrapped into more lines keeps the last ones tested.
    static constexpr size_t kMaxEntries = 256;
    std::vector<Entry> entries;
};

// The state of a block whose break only cuts a long line into pieces.
constexpr int kPieceGoesOn = 1;

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

QString TMemo::SetLines(const TLineList& lines) {
    QString text = ViewText(lines);
    setPlainText(text);
    // The breaks inside a long line's part of the text are the ones between its pieces: a line
    // holds none. Text offsets are document positions (no line holds a CR LF pair).
    QTextDocument* doc = document();
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        qsizetype left = lines.length(i);
        if (left > kLongestViewLine) {
            for (;;) {
                const qsizetype brk = text.indexOf(u'\n', at);
                if (brk < 0 || brk - at >= left)
                    break;
                left -= brk - at;
                at = brk + 1;
                doc->findBlock(int(brk)).setUserState(kPieceGoesOn);
            }
        }
        at += left + 1;
    }
    return text;
}

QString TMemo::SelectedLinesText() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return {};
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const int start = std::max(from, block.position());
        const int brk = block.position() + block.length() - 1;
        text += QStringView(block.text()).mid(start - block.position(), std::min(to, brk) - start);
        if (brk < to && block.userState() != kPieceGoesOn)
            text += u'\n';
    }
    return text;
}

QMimeData* TMemo::createMimeDataFromSelection() const {
    QMimeData* data = QPlainTextEdit::createMimeDataFromSelection();
    if (!data)
        return data;
    // The plain copy's text, less the breaks between pieces: each stands where the selection
    // holds it, one character for one.
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    QString text = data->text();
    bool cut = false;
    QTextBlock block = document()->findBlock(from);
    std::vector<int> breaks;
    for (; block.isValid() && block.position() < to; block = block.next()) {
        const int brk = block.position() + block.length() - 1;
        if (brk < to && block.userState() == kPieceGoesOn)
            breaks.push_back(brk - from);
    }
    for (auto at = breaks.rbegin(); at != breaks.rend(); ++at)
        if (*at < text.size() && text[*at] == u'\n') {
            text.remove(*at, 1);
            cut = true;
        }
    if (cut)
        data->setText(text);
    return data;
}

TMemo::~TMemo() = default;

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

TLineRuleResult TMemo::LineRuleOf(const QTextBlock& block, const TLineToColor& in, int start) {
    QTextBlock owner = block;
    auto* cache = dynamic_cast<LineRuleCache*>(block.userData());
    if (!cache) {
        cache = new LineRuleCache;
        owner.setUserData(cache);
    }
    const LineRuleCache::Entry key{
        schemeGeneration_, block.revision(), start,        int(in.text.size()),
        in.lineNo,         in.fontColor,     in.backColor, {}};
    for (const LineRuleCache::Entry& entry : cache->entries)
        if (entry.scheme == key.scheme && entry.revision == key.revision &&
            entry.start == key.start && entry.length == key.length && entry.lineNo == key.lineNo &&
            entry.fontColor == key.fontColor && entry.backColor == key.backColor)
            return entry.rule;
    LineRuleCache::Entry entry = key;
    entry.rule = MatchLineRule(colorCoding_.get(), in, colors_.matchText);
    std::erase_if(cache->entries, [&](const LineRuleCache::Entry& old) {
        return old.start == start || old.scheme != key.scheme || old.revision != key.revision;
    });
    if (cache->entries.size() >= LineRuleCache::kMaxEntries)
        cache->entries.erase(cache->entries.begin());
    cache->entries.push_back(entry);
    return entry.rule;
}

void TMemo::paintEvent(QPaintEvent* event) {
    if (!enableColor_) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    // Nothing may leave a paint event: a failed paint shows what was drawn before the failure.
    try {
        PaintColoured(event->rect());
    } catch (...) {
    }
}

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
        ~CopyOnExit() {
            const qreal ratio = image.devicePixelRatio();
            const QRect source(QPointF(area.topLeft() * ratio).toPoint(),
                               QSizeF(area.size() * ratio).toSize());
            QPainter screen(port);
            screen.drawImage(area, image, source);
        }
    };
    const CopyOnExit copy{port, buffer_, area};

    QPainter painter(&buffer_);
    painter.setClipRect(area);
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setFont(font());

    const int bottom = port->height();
    QPointF offset = contentOffset();
    QTextBlock block = firstVisibleBlock();
    const QTextBlock caretBlock = textCursor().block();
    QPointF caretOrigin;
    bool caretSeen = false;
    while (block.isValid()) {
        const QRectF bounds = blockBoundingRect(block).translated(offset);
        if (bounds.top() > area.bottom() || bounds.top() >= bottom)
            break;
        if (block.isVisible() && bounds.bottom() >= area.top()) {
            const QTextLayout* layout = block.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const QRectF rect = line.rect().translated(offset);
                if (rect.bottom() > bottom)
                    break;
                if (rect.bottom() < area.top() || rect.top() > area.bottom())
                    continue;
                PaintLine(painter, block, line, offset, block.firstLineNumber() + i + 1);
            }
            if (block == caretBlock) {
                caretOrigin = offset;
                caretSeen = true;
            }
        }
        offset.ry() += bounds.height();
        block = block.next();
    }
    if (caretSeen && caretOn_ && CaretWanted())
        caretBlock.layout()->drawCursor(
            &painter, caretOrigin, textCursor().position() - caretBlock.position(), cursorWidth());
}

void TMemo::PaintLine(QPainter& painter, const QTextBlock& block, const QTextLine& line,
                      const QPointF& origin, int lineNo) {
    const int32_t viewBack = QColorToColorRef(palette().color(QPalette::Base));
    const QString blockText = block.text();
    const int start = line.textStart();
    const int length = line.textLength();
    const int right = viewport()->width();

    TLineToColor in;
    in.text = QStringView(blockText).mid(start, length);
    in.lineNo = lineNo;
    in.fontColor = QColorToColorRef(palette().color(QPalette::Text));
    in.backColor = viewBack;
    const QTextCursor cursor = textCursor();
    const int lineStart = block.position() + start;
    in.selFrom = cursor.selectionStart() - lineStart;
    in.selTo = cursor.selectionEnd() - lineStart;
    // The columns in view, one more on each side for a glyph that overhangs its cell.
    const qreal left = -origin.x();
    in.visibleFrom = std::max(0, line.xToCursor(left, QTextLine::CursorOnCharacter) - start - 1);
    in.visibleTo =
        std::min(length, line.xToCursor(left + right, QTextLine::CursorOnCharacter) - start + 2);
    if (length == 0) {
        in.visibleFrom = 0;
        in.visibleTo = 1;
    }
    ColorLine(colorCoding_.get(), in, LineRuleOf(block, in, start), colors_, &wordRules_);
    const std::vector<TxtAttr>& entries = colors_.entries;

    const qreal top = origin.y() + line.y();
    const qreal height = line.height();
    qreal lineEnd = 0;
    if (length == 0) {
        // An empty line is painted as one space.
        const qreal x = origin.x() + line.x();
        lineEnd = x + QFontMetricsF(font()).horizontalAdvance(u' ');
        if (entries[0].BckColor != viewBack)
            painter.fillRect(QRectF(x, top, lineEnd - x, height),
                             ColorRefToQColor(entries[0].BckColor));
    } else {
        // Runs of equal colours over the columns in view: backgrounds first, so that a glyph
        // reaching into its neighbour's cell is not covered by it.
        struct Run {
            qsizetype from;
            qsizetype to;
            TxtAttr colors;
        };
        std::vector<Run> runs;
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
        edges.push_back(line.cursorToX(int(start + in.visibleTo)));
        for (size_t r = 0; r < runs.size(); ++r) {
            if (runs[r].colors.BckColor == viewBack)
                continue;
            const qreal x0 = origin.x() + edges[r];
            const qreal x1 = origin.x() + edges[r + 1];
            painter.fillRect(QRectF(std::min(x0, x1), top, std::abs(x1 - x0), height),
                             ColorRefToQColor(runs[r].colors.BckColor));
        }
        if (std::is_sorted(edges.begin(), edges.end())) {
            // Left to right: the glyphs in view are fetched once and drawn in one text output
            // per glyph run and text colour, each glyph in the colour of the run it starts in.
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
                    const auto at =
                        std::upper_bound(edges.begin(), edges.end() - 1, positions[i].x() + 0.01);
                    const size_t r = at == edges.begin() ? 0 : size_t(at - edges.begin()) - 1;
                    const int32_t color = runs[std::min(r, runs.size() - 1)].colors.FontColor;
                    auto bucket = std::find_if(buckets.begin(), buckets.end(),
                                               [&](const Bucket& b) { return b.color == color; });
                    if (bucket == buckets.end())
                        bucket = buckets.insert(buckets.end(), Bucket{color, {}, {}});
                    bucket->indexes.append(indexes[i]);
                    bucket->positions.append(positions[i]);
                }
                for (const Bucket& bucket : buckets) {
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
        lineEnd = origin.x() + line.cursorToX(start + length);
    }
    // The line's own background reaches to the right edge, never the selection's.
    if (colors_.line.BckColor != viewBack && lineEnd < right)
        painter.fillRect(QRectF(lineEnd, top, right - lineEnd, height),
                         ColorRefToQColor(colors_.line.BckColor));
}

bool TMemo::CaretWanted() const {
    return hasFocus() &&
           (textInteractionFlags() & (Qt::TextEditable | Qt::TextSelectableByKeyboard));
}

void TMemo::RestartCaretBlink() {
    caretOn_ = true;
    const int period = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (enableColor_ && CaretWanted() && period > 0)
        caretTimer_.start(period, this);
    else
        caretTimer_.stop();
}

void TMemo::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    RestartCaretBlink();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    RestartCaretBlink();
}

void TMemo::timerEvent(QTimerEvent* event) {
    if (event->timerId() != caretTimer_.timerId()) {
        QPlainTextEdit::timerEvent(event);
        return;
    }
    caretOn_ = !caretOn_;
    viewport()->update(cursorRect());
}

} // namespace wexlo
