// The store's search: the last occurrence of a text, on the kept bytes.
#include "engine/LineListChain.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace wexlo {

// Single part: a Boyer-Moore-Horspool search runs on the reversed needle over each block's
// reversed bytes, from the last block back, so the first hit found is the last occurrence. Lines
// lie end to end in the offsets with no break between them, so a hit can run from one line into
// the next and must be checked. Several parts: whole lines are compared instead.
std::optional<TLinePlace> TLineList::findLastParts(const std::vector<QByteArrayView>& parts,
                                                   qsizetype firstUnits) const {
    // A list of no parts, or of one empty part, has nothing to find.
    if (isEmpty() || parts.empty() || (parts.size() == 1 && parts.front().isEmpty())) {
        return std::nullopt;
    }
    const Chain& c = *d_;
    if (parts.size() == 1) {
        const QByteArrayView want = parts.front();
        const std::boyer_moore_horspool_searcher searcher(std::make_reverse_iterator(want.end()),
                                                          std::make_reverse_iterator(want.begin()));
        const int64_t first = c.firstStart();
        // From the last block back, the last match that lies within one line.
        for (size_t j = c.texts.size(); j-- > 0;) {
            const Text& t = *c.texts[j].text;
            // Bytes of a block before the first line's start belong to no line and are skipped.
            const int64_t from = std::max(c.texts[j].from, first);
            const int64_t to = c.textEnd(j);
            // A block shorter than the needle cannot hold it; a match spread over two blocks is
            // never found.
            if (to - from < want.size()) {
                continue;
            }
            using Reverse = std::reverse_iterator<const char*>;
            const Reverse rbegin(t.data() + (to - t.base));
            const Reverse rend(t.data() + (from - t.base));
            for (Reverse at = rbegin;;) {
                const auto [hit, hitEnd] = searcher(at, rend);
                if (hit == rend) {
                    break;
                }
                // hitEnd.base() is the forward pointer to the match's first byte, so start is that
                // byte's offset in the chain.
                const int64_t start = (hitEnd.base() - t.data()) + t.base;
                // The line holding start: the last one that starts at or before it.
                qsizetype lo = 0;
                qsizetype hi = c.count - 1;
                // The upper middle (lo + hi + 1) / 2 makes lo = mid always move, so a span of two
                // lines ends the loop.
                while (lo < hi) {
                    const qsizetype mid = (lo + hi + 1) / 2;
                    if (c.startOf(mid) <= start) {
                        lo = mid;
                    } else {
                        hi = mid - 1;
                    }
                }
                // A match ending past its line's end runs into the next line's bytes and is not a
                // hit on one line.
                if (start + want.size() <= c.endOf(lo)) {
                    const QByteArrayView b = c.bytes(lo);
                    // The column is the UTF-16 units decoded from the line's bytes before start,
                    // not the byte count.
                    return TLinePlace{LineIndex(lo),
                                      Column(StoreTextUnits(b.data(), start - c.startOf(lo)))};
                }
                // The next search ends one byte short of this hit's end, so an overlapping match
                // that starts earlier is still found: for "aa" in "aaa", a rejected hit at byte 1
                // is followed by a search over bytes 0 and 1.
                at = Reverse(hitEnd.base() + want.size() - 1);
            }
        }
        return std::nullopt;
    }
    // Over several lines: the first part ends a line, the middle ones are lines, the last
    // begins the line after them.
    const qsizetype span = qsizetype(parts.size()) - 1;
    // l starts where l + span is the last line; with more parts than lines, l starts below 0 and
    // the loop never runs.
    for (qsizetype l = c.count - 1 - span; l >= 0; --l) {
        // The first and last parts are checked first, before comparing the middle lines whole.
        if (!c.bytes(l + span).startsWith(parts.back()) || !c.bytes(l).endsWith(parts.front())) {
            continue;
        }
        bool middle = true;
        for (qsizetype k = 1; k < span && middle; ++k) {
            middle = c.bytes(l + k) == parts[size_t(k)];
        }
        if (middle) {
            // The first part ends line l, so it starts firstUnits units before that line's end.
            return TLinePlace{kFirstLine + LineCount(l),
                              kLineStart + UnitCount(c.lengthOf(l) - firstUnits)};
        }
    }
    return std::nullopt;
}

std::optional<TLinePlace> TLineList::findLast(QStringView needle) const {
    if (needle.isEmpty()) {
        return std::nullopt;
    }
    // Each '\n' splits a line: "ab\ncd" gives two parts, one to end a line and one to begin the
    // next.
    const QList<QStringView> split = needle.split(u'\n');
    std::vector<QByteArray> encoded;
    // The views in parts refer to the bytes held in encoded, which must outlive the search.
    std::vector<QByteArrayView> parts;
    encoded.reserve(size_t(split.size()));
    for (QStringView part : split) {
        QByteArray bytes(StoreEncodedSize(part), Qt::Uninitialized);
        EncodeStoreText(part, bytes.data());
        encoded.push_back(std::move(bytes));
        parts.push_back(encoded.back());
    }
    // The first part's UTF-16 length gives the column of a hit over several lines.
    return findLastParts(parts, split.front().size());
}

std::optional<TLinePlace> TLineList::findLast(const TLineList& source, TLinePlace from,
                                              TLinePlace to) const {
    // The columns are not checked here: StoreBytesOfUnits stops at a line's end and gives 0 for
    // zero or fewer units.
    if (source.isEmpty() || from.line < kFirstLine || to.line >= source.endIndex() ||
        from.line > to.line) {
        return std::nullopt;
    }
    const Chain& s = *source.d_;
    const qsizetype fromLine = ChainLine(from.line);
    const qsizetype fromCol = ChainUnits(from.column - kLineStart);
    const qsizetype toLine = ChainLine(to.line);
    const qsizetype toCol = ChainUnits(to.column - kLineStart);
    const auto byteOf = [&](qsizetype l, qsizetype col) {
        const QByteArrayView b = s.bytes(l);
        return StoreBytesOfUnits(b.data(), b.size(), col);
    };
    std::vector<QByteArrayView> parts;
    if (fromLine == toLine) {
        const qsizetype from = byteOf(fromLine, fromCol);
        // A to column before the from column gives an empty part, which findLastParts rejects.
        parts.push_back(s.bytes(fromLine).sliced(from).first(
            std::max<qsizetype>(0, byteOf(toLine, toCol) - from)));
    } else {
        parts.push_back(s.bytes(fromLine).sliced(byteOf(fromLine, fromCol)));
        for (qsizetype l = fromLine + 1; l < toLine; ++l) {
            parts.push_back(s.bytes(l));
        }
        parts.push_back(s.bytes(toLine).first(byteOf(toLine, toCol)));
    }
    // The units from the from column to the end of its line, with the column clamped so that one
    // past the end counts as 0.
    const qsizetype firstUnits =
        s.lengthOf(fromLine) - std::clamp<qsizetype>(fromCol, 0, s.lengthOf(fromLine));
    return findLastParts(parts, firstUnits);
}

} // namespace wexlo
