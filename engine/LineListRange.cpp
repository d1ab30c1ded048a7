// The store's ranges of text: a range's places and the text it holds, decoded or as UTF-8.
#include "engine/LineListChain.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace wexlo {

QString TLineList::text(TLinePlace from, TLinePlace to, QStringView separator) const {
    Range r;
    if (!range(from, to, r)) {
        return {};
    }
    const Chain& c = *d_;
    const qsizetype units = (c.unitsBefore(r.toLine) + r.toCol) -
                            (c.unitsBefore(r.fromLine) + r.fromCol) +
                            (r.toLine - r.fromLine) * separator.size();
    claimText(units);
    // Decoded straight from the kept bytes of the range into the text (a last column within a
    // surrogate pair takes the whole pair: one unit more).
    QString out(units + 1, Qt::Uninitialized);
    char16_t* const start = reinterpret_cast<char16_t*>(out.data());
    char16_t* dest = start;
    for (qsizetype i = r.fromLine; i <= r.toLine; ++i) {
        const QByteArrayView bytes = c.bytes(i);
        const qsizetype begin = i == r.fromLine ? static_cast<qsizetype>(r.from - c.startOf(i)) : 0;
        const qsizetype end =
            i == r.toLine ? static_cast<qsizetype>(r.to - c.startOf(i)) : bytes.size();
        if (end > begin) {
            dest += DecodeStoreText(bytes.data() + begin, end - begin, dest);
        }
        if (i < r.toLine) {
            std::copy(separator.utf16(), separator.utf16() + separator.size(), dest);
            dest += separator.size();
        }
    }
    out.truncate(dest - start);
    return out;
}

// The one place the store's places turn into its plain indexes.
bool TLineList::range(TLinePlace from, TLinePlace to, Range& r) const {
    const qsizetype fromLine = ChainLine(from.line);
    const qsizetype fromCol = ChainUnits(from.column - kLineStart);
    const qsizetype toLine = ChainLine(to.line);
    const qsizetype toCol = ChainUnits(to.column - kLineStart);
    if (isEmpty()) {
        return false;
    }
    const Chain& c = *d_;
    const qsizetype n = c.count;
    r.fromLine = std::clamp<qsizetype>(fromLine, 0, n - 1);
    r.toLine = std::clamp<qsizetype>(toLine, 0, n - 1);
    r.fromCol = std::clamp<qsizetype>(fromCol, 0, c.lengthOf(r.fromLine));
    r.toCol = std::clamp<qsizetype>(toCol, 0, c.lengthOf(r.toLine));
    if (r.fromLine > r.toLine || (r.fromLine == r.toLine && r.fromCol >= r.toCol)) {
        return false;
    }
    const QByteArrayView first = c.bytes(r.fromLine);
    const QByteArrayView last = c.bytes(r.toLine);
    r.from = c.startOf(r.fromLine) + StoreBytesOfUnits(first.data(), first.size(), r.fromCol);
    r.to = c.startOf(r.toLine) + StoreBytesOfUnits(last.data(), last.size(), r.toCol);
    return true;
}

QByteArray TLineList::utf8Text(TLinePlace from, TLinePlace to,
                               const std::atomic<bool>* stop) const {
    Range r;
    if (!range(from, to, r)) {
        return {};
    }
    const Chain& c = *d_;
    // The kept bytes of the range (lines stand end to end in the offsets) and a break between
    // two lines.
    const int64_t total = r.to - r.from + (r.toLine - r.fromLine);
    claimText(static_cast<qsizetype>(total));
    QByteArray out(static_cast<qsizetype>(total), Qt::Uninitialized);
    char* dest = out.data();
    // The lines' bytes block by block, each line's start and end read from its index page.
    size_t j = 0;
    while (j + 1 < c.texts.size() && c.texts[j + 1].from <= r.from) {
        ++j;
    }
    qsizetype k = 0;
    const Page* page = &c.pageOf(r.fromLine, k);
    int64_t start = page->starts()[k];
    for (qsizetype i = r.fromLine; i <= r.toLine; ++i) {
        if (stop != nullptr && i % kStopCheckLines == 0 && stop->load(std::memory_order_relaxed)) {
            return {};
        }
        int64_t next = c.end;
        if (i + 1 < c.count) {
            if (++k == P) {
                page = &c.pageOf(i + 1, k);
            }
            next = page->starts()[k];
        }
        const int64_t from = i == r.fromLine ? r.from : start;
        const int64_t to = i == r.toLine ? r.to : next;
        if (to > from) {
            while (from >= c.textEnd(j)) {
                ++j;
            }
            const Text& t = *c.texts[j].text;
            std::memcpy(dest, t.data() + (from - t.base), static_cast<size_t>(to - from));
            dest += to - from;
        }
        if (i < r.toLine) {
            *dest++ = '\n';
        }
        start = next;
    }
    // A lone surrogate is kept in the three-byte form of its value (ED A0..BF xx), which is no
    // UTF-8: U+FFFD (EF BF BD) takes its place, as many bytes.
    char* p = out.data();
    char* const outEnd = p + out.size();
    while ((p = static_cast<char*>(std::memchr(p, '\xED', static_cast<size_t>(outEnd - p))))) {
        if (outEnd - p >= 3 && static_cast<unsigned char>(p[1]) >= 0xA0) {
            p[0] = '\xEF';
            p[1] = '\xBF';
            p[2] = '\xBD';
            p += 3;
        } else {
            ++p;
        }
    }
    return out;
}

void TLineList::SetTextLimitForTesting(qsizetype units) {
    textLimitForTesting.store(units, std::memory_order_relaxed);
}

QStringList TLineList::toStringList() const {
    QStringList out;
    out.reserve(QtSize(size()));
    for (LineIndex i : indexes()) {
        out.append(at(i));
    }
    return out;
}

QString TLineList::join(QStringView separator) const {
    if (isEmpty()) {
        return {};
    }
    const LineIndex last = endIndex() - LineCount(1);
    return text({kFirstLine, kLineStart}, {last, endColumn(last)}, separator);
}

} // namespace wexlo
