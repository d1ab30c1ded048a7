// The lines that a pass keeps and that the view shows.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "util/VantuStrongTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace wexlo {

// A place in a list of lines: a line and a column (UTF-16 units) in it.
struct TLinePlace {
    LineIndex line;
    Column column;
    auto operator<=>(const TLinePlace&) const = default;
};

// The store's kinds where Qt wants a plain number (a QStringList's or a QString's index, a
// QString's size, a text layout's position): the one way they turn into one. Back the other
// way, the kind's constructor names what the number becomes (LineIndex(i), Column(c)).
inline qsizetype QtIndex(LineIndex i) {
    return static_cast<qsizetype>((i - kFirstLine).get());
}
inline qsizetype QtIndex(Column c) {
    return static_cast<qsizetype>((c - kLineStart).get());
}
inline qsizetype QtSize(LineCount n) {
    return static_cast<qsizetype>(n.get());
}
inline qsizetype QtSize(UnitCount n) {
    return static_cast<qsizetype>(n.get());
}

// A list of lines kept as one growing text and an index of where each line starts: no object
// per line. A pass over a whole log keeps millions of lines; the view shows a screen of them.
//
// The text is kept in UTF-8, the form a Linux log is read in: for the logs users meet the bytes
// of a line are the file's own bytes (its break left out), half the room of UTF-16, and only
// the lines on screen are ever decoded. A UTF-16 unit that UTF-8 cannot hold (a lone surrogate,
// as a UTF-16 file read as it is may give) is kept in the three-byte form UTF-8 would give its
// value, so every line reads back exactly as it was given. The text stands in blocks that grow
// by doubling (the larger ones backed by huge pages, TBigBlock); the index, one page of line
// starts and lengths (in UTF-16 units) for every kPageLines lines, gives a line's place and
// length at once and the units before it by one page's sum.
//
// Copies share the blocks and cost a pointer. Appending, dropping lines from the front and
// putting lines in front cost what they add or drop, also on a list whose blocks are shared:
// text and index are only ever appended to, each copy reads only the lines it holds, the first
// copy to append after a shared end writes there while any other starts a block of its own
// (copying at most one index page), and lines put in front stand in a block and index pages of
// their own (with a copy of at most one index page). So a copy may be read on one thread while its
// original is appended to on another, once it was handed over by a synchronising step; the argument
// stands in LineList.cpp under "The sharing". A list object itself is used by one thread at a time.
//
// Positions within a line are UTF-16 units (columns), as QString counts them.
class TLineList {
public:
    // Lines a page of the index holds.
    static constexpr qsizetype kPageLines = 8192;

    TLineList() = default;
    explicit TLineList(const QStringList& lines);
    TLineList(std::initializer_list<QStringView> lines);

    LineCount size() const;
    bool isEmpty() const { return size() == LineCount(0); }
    // The index just past the last line (kFirstLine + size()), and the lines' indexes in order:
    // `for (LineIndex i : list.indexes())`.
    LineIndex endIndex() const { return kFirstLine + size(); }
    PositionRange<LineIndex> indexes() const { return {kFirstLine, endIndex()}; }
    // Line i, decoded; kFirstLine <= i < endIndex().
    QString at(LineIndex i) const;
    QString operator[](LineIndex i) const { return at(i); }
    // The last line; the list must not be empty.
    QString last() const { return at(endIndex() - LineCount(1)); }
    // The bytes line i is kept as (UTF-8, see above); valid while the list is neither changed
    // nor destroyed.
    QByteArrayView bytes(LineIndex i) const;
    // The length of line i in UTF-16 units.
    UnitCount length(LineIndex i) const;
    // The column just past the end of line i (kLineStart + length(i)).
    Column endColumn(LineIndex i) const { return kLineStart + length(i); }
    // The UTF-16 units of the lines before line i (kFirstLine <= i <= endIndex()), breaks not
    // counted.
    UnitCount unitsBefore(LineIndex i) const;
    // The line that unit u of the lines laid end to end, separator units after each, belongs
    // to: the last line i with unitsBefore(i) + (i - kFirstLine) * separator <= u; kFirstLine
    // for an empty list.
    LineIndex lineOfUnit(UnitCount u, UnitCount separator = UnitCount(0)) const;
    // The lines' lengths summed, in UTF-16 units.
    UnitCount chars() const;
    // The longest line appended or put in front since the list was made or cleared, in UTF-16
    // units (lines dropped from the front still count).
    UnitCount longest() const;
    // The bytes of the text held.
    ByteCount textBytes() const;

    // Throws std::bad_alloc when the memory cannot be had; the list is then as it was.
    void append(QStringView line);
    // Appends a line given in the form the list keeps: bytes must be valid UTF-8 (as the
    // engine's decoding reads it) and units its length in UTF-16 units.
    void appendEncoded(QByteArrayView bytes, UnitCount units);
    // Drops the first n lines (all of them when n >= size()).
    void dropFront(LineCount n);
    // Drops the first n lines (all of them when n >= size()) and puts head's lines in front of
    // the rest, in head's order. Costs what head holds and what is dropped (plus at most an index
    // page), never a copy of the lines that stay; the list may share its blocks with copies
    // (another thread may read a copy while this one is changed, as for append). With lines put
    // in front the list shares with no other list and extends none made before. Throws
    // std::bad_alloc when the memory cannot be had; the list is then as it was.
    void replaceFront(LineCount n, const TLineList& head);
    // The next append of this list goes to a text block and an index page of its own (both
    // small), leaving the shared end to the copies taken before: a copy taken now, kept to go on
    // later, then appends in place (costs what it adds) while this one's lines after it stand
    // apart and go with it.
    void LeaveEndToCopies();
    void clear() { d_.reset(); }

    // The text from place from to place to (columns clamped to their lines), the lines joined
    // by separator. Empty when from is not before to.
    QString text(TLinePlace from, TLinePlace to, QStringView separator = u"\n") const;
    // The same text as text() with "\n" between lines, in UTF-8 (a lone surrogate as U+FFFD),
    // built straight from the kept bytes into one array of its size: the form a clipboard
    // serves. Throws std::bad_alloc when the memory cannot be had. When stop is given and is
    // set (by another thread) while the text is built, the build gives up and returns an empty
    // array.
    QByteArray utf8Text(TLinePlace from, TLinePlace to,
                        const std::atomic<bool>* stop = nullptr) const;
    // For tests: building a text (at, text, join, utf8Text) of more than units UTF-16 units or
    // bytes fails with std::bad_alloc, as when the memory cannot be had; negative (the default)
    // for no limit.
    static void SetTextLimitForTesting(qsizetype units);
    // Where the last occurrence of needle in the lines joined by "\n" starts; none when there
    // is none (an empty needle has none). Searched on the kept bytes.
    std::optional<TLinePlace> findLast(QStringView needle) const;
    // findLast of source.text(from, to), without building that text; none also when from and
    // to are not lines of source in order.
    std::optional<TLinePlace> findLast(const TLineList& source, TLinePlace from,
                                       TLinePlace to) const;

    QStringList toStringList() const;
    QString join(QStringView separator) const;
    QString join(QChar separator) const { return join(QStringView(&separator, 1)); }

    class const_iterator {
    public:
        using value_type = QString;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        QString operator*() const { return list_->at(i_); }
        const_iterator& operator++() {
            i_ += LineCount(1);
            return *this;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

    private:
        friend class TLineList;
        const_iterator(const TLineList* list, LineIndex i) : list_(list), i_(i) {}
        const TLineList* list_ = nullptr;
        LineIndex i_;
    };
    const_iterator begin() const { return {this, kFirstLine}; }
    const_iterator end() const { return {this, endIndex()}; }

    // True when both share their text (a copy that neither has changed since).
    bool sharesWith(const TLineList& other) const { return d_ == other.d_; }
    // True when this list's first lines are before's lines, known from how it was made (a copy
    // of before, or of a copy of it, that lines were appended to) without comparing text: its
    // index and text blocks for those lines are before's. False also when the lines are equal
    // but were made apart, or put in front of one of them apart. Costs one look per index page
    // and text block.
    bool extends(const TLineList& before) const;

    friend bool operator==(const TLineList& a, const TLineList& b);
    friend bool operator==(const TLineList& a, const QStringList& b);

private:
    struct Text;
    struct Page;
    struct Chain;
    // A range of text: its lines and columns clamped to the list, and the offsets of its kept
    // bytes [from, to). False when it holds nothing.
    struct Range {
        qsizetype fromLine = 0;
        qsizetype fromCol = 0;
        qsizetype toLine = 0;
        qsizetype toCol = 0;
        int64_t from = 0;
        int64_t to = 0;
    };
    bool range(TLinePlace from, TLinePlace to, Range& r) const;
    // The chain to change: a copy of its own when it is shared.
    Chain& own();
    // A line to append: n bytes of the kept form, either line to encode or bytes to copy, and
    // its length in UTF-16 units.
    struct NewLine {
        const char* bytes = nullptr;
        qsizetype n = 0;
        qsizetype units = 0;
        bool encode = false;
        QStringView line;
    };
    void appendLine(const NewLine& line);
    // The quick append: in place when this list alone holds its last page and text block and
    // both have room; false (nothing done) otherwise.
    bool appendInPlace(Chain& c, const NewLine& line);
    // findLast of the lines' bytes: parts of one line, or a line's end, whole lines and the
    // next line's start; firstUnits is the first part's length in UTF-16 units.
    std::optional<TLinePlace> findLastParts(const std::vector<QByteArrayView>& parts,
                                            qsizetype firstUnits) const;

    std::shared_ptr<Chain> d_;
};

// The UTF-8 form TLineList keeps text in (lone surrogates in their three-byte form), and back.
// StoreEncodedSize: the bytes text takes. EncodeStoreText writes them to out (room for
// StoreEncodedSize(text) bytes) and returns the end. DecodeStoreText decodes n bytes of that
// form into out (room for n units) and returns the units written; bytes not of that form give
// U+FFFD and are never read past n. StoreTextUnits counts the units n bytes decode to.
qsizetype StoreEncodedSize(QStringView text);
char* EncodeStoreText(QStringView text, char* out);
qsizetype DecodeStoreText(const char* in, qsizetype n, char16_t* out);
qsizetype StoreTextUnits(const char* in, qsizetype n);
// The bytes of the first units UTF-16 units of the n bytes at in (all of them when fewer).
qsizetype StoreBytesOfUnits(const char* in, qsizetype n, qsizetype units);

} // namespace wexlo
