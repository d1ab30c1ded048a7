// The inside of TLineList, for the store's own sources (LineList*.cpp) only: its text blocks,
// index pages and chains (their sharing is argued in LineList.cpp under "The sharing"), and the
// helpers that several of those sources use.
#pragma once

#include "engine/LineList.h"
#include "engine/TailBigBlock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>

namespace wexlo {

namespace line_list_detail {

// The store's kinds as a chain counts them, in plain numbers: a line's index from the chain's
// first line at 0, a number of lines, a number of UTF-16 units.
inline qsizetype ChainLine(LineIndex i) {
    return static_cast<qsizetype>((i - kFirstLine).get());
}
inline qsizetype ChainCount(LineCount n) {
    return static_cast<qsizetype>(n.get());
}
inline qsizetype ChainUnits(UnitCount n) {
    return static_cast<qsizetype>(n.get());
}

// How often a text's build looks whether it is to stop, in lines.
inline constexpr qsizetype kStopCheckLines = 4096;
inline constexpr qsizetype P = TLineList::kPageLines;

inline std::atomic<qsizetype> textLimitForTesting{-1};

// A text of n units or bytes is about to be built.
inline void claimText(qsizetype n) {
    const qsizetype limit = textLimitForTesting.load(std::memory_order_relaxed);
    if (limit >= 0 && n > limit) {
        throw std::bad_alloc();
    }
}

inline QString decoded(QByteArrayView bytes, qsizetype units) {
    claimText(units);
    QString out(units, Qt::Uninitialized);
    const qsizetype n =
        DecodeStoreText(bytes.data(), bytes.size(), reinterpret_cast<char16_t*>(out.data()));
    out.truncate(n);
    return out;
}

constexpr size_t pageBytes(qsizetype capacity) {
    return static_cast<size_t>(capacity) * (sizeof(int64_t) + sizeof(uint32_t));
}

// The storage of whole index pages, several to a huge page. Its slots are handed out once each,
// to whichever list sharing it asks first; it is freed with the last page that stands in it.
struct IndexSlab {
    static constexpr size_t kBytes = size_t{2} << 20;
    static constexpr int kSlots = static_cast<int>(kBytes / pageBytes(P));
    TBigBlock block;
    std::atomic<int> taken{0};

    // A slot of slab, or null when it has none left. Chains that share the slab may take slots
    // on several threads at once: the fetch_add hands each slot to one of them; relaxed, since
    // a slot's memory is written only by the one that took it.
    static void* take(IndexSlab& slab) {
        const int k = slab.taken.fetch_add(1, std::memory_order_relaxed);
        return k < kSlots ? static_cast<char*>(slab.block.data()) + pageBytes(P) * k : nullptr;
    }
};
static_assert(IndexSlab::kSlots > 1);

} // namespace line_list_detail

using namespace line_list_detail;

// A block of text. Offsets are of one run of bytes laid end to end over a list's blocks: a
// block's first byte stands at base. Bytes up to used have been claimed by some chain (see The
// sharing); each chain reads only the bytes of its own lines, all below used.
struct TLineList::Text {
    TBigBlock block;
    int64_t base = 0;
    std::atomic<int64_t> used{0};
    int64_t capacity() const { return static_cast<int64_t>(block.capacity()); }
    char* data() const { return static_cast<char*>(block.data()); }
};

// A page of the index: for each of its lines the offset where it starts and its length in
// UTF-16 units; unitsBefore counts the units of the lines before the page's first. The storage
// is a block of its own or a slot of a slab. Entries below used have been claimed by some chain
// (see The sharing); capacity and unitsBefore never change after make().
struct TLineList::Page {
    TBigBlock storage;
    std::shared_ptr<IndexSlab> slab;
    void* slot = nullptr;
    qsizetype capacity = 0;
    int64_t unitsBefore = 0;
    std::atomic<qsizetype> used{0};
    int64_t* starts() const { return static_cast<int64_t*>(slot); }
    uint32_t* lengths() const { return reinterpret_cast<uint32_t*>(starts() + capacity); }

    // A page for capacity lines; a whole one takes a slot of slab when one is given (which
    // becomes a new slab when there is none or it is full), other pages storage of their own.
    static std::shared_ptr<Page> make(qsizetype capacity, int64_t unitsBefore,
                                      std::shared_ptr<IndexSlab>* slab) {
        auto page = std::make_shared<Page>();
        if (capacity == P && slab != nullptr) {
            void* slot = *slab ? IndexSlab::take(**slab) : nullptr;
            if (slot == nullptr) {
                auto fresh = std::make_shared<IndexSlab>();
                if (fresh->block.Reserve(IndexSlab::kBytes) == nullptr) {
                    throw std::bad_alloc();
                }
                slot = IndexSlab::take(*fresh);
                *slab = std::move(fresh);
            }
            page->slab = *slab;
            page->slot = slot;
        } else {
            page->slot = page->storage.Reserve(pageBytes(capacity));
            if (page->slot == nullptr) {
                throw std::bad_alloc();
            }
        }
        page->capacity = capacity;
        page->unitsBefore = unitsBefore;
        return page;
    }
};

// One list's view of the blocks: its lines are entries skip .. skip + count - 1 of its pages
// laid end to end (every page but the last full), their text the bytes from its first line's
// start up to end. Every read below stays within these (see The sharing): entries past
// skip + count and bytes from end on may be another chain's, written while this one is read.
struct TLineList::Chain {
    // A text block as this chain reads it: from its offset from on (its base, or for the block
    // of the first line after lines were put in front, that line's start). Each block's bytes
    // for this chain run from its from to the next one's.
    struct TextRef {
        std::shared_ptr<Text> text;
        int64_t from = 0;
    };
    std::deque<TextRef> texts;
    std::deque<std::shared_ptr<Page>> pages;
    // Where the next whole index page takes its storage.
    std::shared_ptr<IndexSlab> slab;
    qsizetype skip = 0;
    qsizetype count = 0;
    int64_t end = 0;
    int64_t unitsStart = 0;
    int64_t unitsEnd = 0;
    qsizetype longest = 0;
    // The next append takes a text block and an index page of its own (LeaveEndToCopies).
    bool privateEnd = false;
    // Which lines were put in front last (replaceFront), 0 for none: chains whose first lines
    // were made apart differ here.
    uint64_t front = 0;

    const Page& pageOf(qsizetype i, qsizetype& k) const {
        const qsizetype g = skip + i;
        k = g % P;
        return *pages[static_cast<size_t>(g / P)];
    }
    int64_t startOf(qsizetype i) const {
        qsizetype k = 0;
        const Page& page = pageOf(i, k);
        return page.starts()[k];
    }
    int64_t endOf(qsizetype i) const { return i + 1 < count ? startOf(i + 1) : end; }
    // The length of line i in UTF-16 units, and the units of the lines before it
    // (0 <= i <= count).
    qsizetype lengthOf(qsizetype i) const {
        qsizetype k = 0;
        const Page& page = pageOf(i, k);
        return page.lengths()[k];
    }
    qsizetype unitsBefore(qsizetype i) const;
    int64_t firstStart() const { return count > 0 ? startOf(0) : end; }
    // The block that holds offset at (the last whose from is not past it).
    const Text* textAt(int64_t at) const {
        auto it = std::upper_bound(texts.begin(), texts.end(), at,
                                   [](int64_t value, const TextRef& t) { return value < t.from; });
        return it == texts.begin() ? nullptr : (it - 1)->text.get();
    }
    QByteArrayView bytes(qsizetype i) const {
        const int64_t from = startOf(i);
        const int64_t to = endOf(i);
        if (to == from) {
            return {};
        }
        const Text* t = textAt(from);
        return {t->data() + (from - t->base), static_cast<qsizetype>(to - from)};
    }
    // The end of the bytes that block j holds for this chain.
    int64_t textEnd(size_t j) const { return j + 1 < texts.size() ? texts[j + 1].from : end; }
    void put(Page& page, qsizetype slot, char* dest, const NewLine& line);
    // Where the slow way of an append writes a line: its index entry at slot of page, its bytes
    // at dest, and the page and block it makes to hold them (if any).
    struct Places {
        Page* page = nullptr;
        qsizetype slot = 0;
        std::shared_ptr<Page> newPage;
        bool replacesLast = false;
        char* dest = nullptr;
        std::shared_ptr<Text> newText;
    };
    void placeEntry(Places& places, bool privateEnd);
    void placeText(Places& places, qsizetype n, bool privateEnd);
    void takePlaces(const Places& places);
    void dropFront(qsizetype n);
    void putFront(const TLineList& head);
};

} // namespace wexlo
