#include "engine/LineList.h"
#include "engine/LineListChain.h"

#include "engine/TailBigBlock.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

namespace wexlo {

// --- The list -----------------------------------------------------------------------------------

namespace {

// Text blocks double from the first size up to the largest, in bytes, but for the step from the
// last small one to the first on huge pages: a list that outgrows a few small blocks holds a
// big window, and each 4 KB page of a fresh block costs a fault of its own. A longer line has a
// block of its own. A list's first index page doubles from the first capacity up to
// kPageLines; every page after it is whole from the start, its storage one of the slots of a
// huge page (IndexSlab) rather than fresh small pages of its own.
constexpr int64_t kFirstTextBlock = 4096;
constexpr int64_t kLastSmallTextBlock = int64_t{128} << 10;
constexpr int64_t kFirstHugeTextBlock = int64_t{2} << 20;
constexpr int64_t kLargestTextBlock = int64_t{8} << 20;

int64_t nextTextBlock(int64_t previous) {
    if (previous >= kLastSmallTextBlock && previous < kFirstHugeTextBlock) {
        return kFirstHugeTextBlock;
    }
    return std::clamp(previous * 2, kFirstTextBlock, kLargestTextBlock);
}
constexpr qsizetype kFirstPage = 64;

} // namespace

// --- The sharing ------------------------------------------------------------------------------
//
// Copies of a list share its Chain (one pointer) until one of them changes; own() then gives
// the changing one a Chain of its own, whose deques hold the same Text blocks and index Pages.
// Several chains, possibly on several threads, may so hold one block or page. What keeps them
// apart is a claim, and three invariants:
//
// - A claim. Text::used and Page::used count the bytes and entries that some chain has claimed,
//   and only ever grow. A chain appends to a shared block or page only at its own end (its end
//   offset, its entry skip + count), and only after moving used from exactly that end past what
//   it writes (the compare-and-swap in appendBytes). So each byte and entry is claimed by one
//   chain once, and written by it alone, before that chain counts the line; a chain whose end
//   is no longer used (another took the place) starts a block or page of its own.
// - Reads below the own count. A chain reads only the entries skip .. skip + count - 1 of its
//   pages (and, of its first page, the lengths before skip) and only the bytes before its end;
//   every one of them was written, by it or by the chain it was copied from, before it counted
//   the line. A copy is handed to another thread by a synchronising step (a queued call, a
//   mutex, a thread's start), so those writes happen before the copy's reads, and the writes of
//   later appends (of any chain) go to places past the copy's count and end, which it never
//   reads. Nothing already claimed is ever written again; nothing but used is atomic.
// - Lines put in front. replaceFront gives a chain a text block for the lines it puts in front
//   and index pages for their entries and those of the first page's lines that stay, all made
//   and written by it before the chain is held by any other list, so before any copy reads them;
//   what copies later claim in them is claimed as above. The new block's bytes end at the offset
//   where the chain's first remaining line starts, so its offsets may be those of bytes that an
//   older chain still reads in another block (the lines that left): each chain looks a byte up
//   in its own list of blocks, which holds, per block, the offset it reads it from (TextRef).
//   The pages after the first are shared as they are, their entries read, never written.
// - Only the owner changes a Chain. A Chain is changed only through own(), by the one list that
//   holds it, and the list object itself is used by one thread at a time.
//
// The "only owner" checks (use_count() == 1 in own() and in the quick path of appendBytes) are
// relaxed loads. They are safe because a count of 1 cannot rise again behind the owner's back:
// another holder comes only from copying a holder, and the owner is the only one left. A stale
// count above 1 only costs a copy. What a relaxed load does not give is order: the last other
// holder's reads (and, for a page, its claims) happened before its release of the pointer, and
// the owner's writes after seeing 1 must come after them. The acquire fence after each such
// check (soleOwnerAcquire) makes the release of the last other holder synchronise with it.

namespace {

// To follow a use_count() == 1 that decides that this thread alone holds a chain, a block or a
// page: orders everything the last other holder did before letting go of it before what this
// thread does next (the release in shared_ptr's decrement pairs with this fence). ThreadSanitizer
// does not model fences, and GCC warns about them in a build for it, so that build leaves it out.
void soleOwnerAcquire() {
#if !defined(__SANITIZE_THREAD__)
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

} // namespace

TLineList::TLineList(const QStringList& lines) {
    for (const QString& line : lines) {
        append(line);
    }
}

TLineList::TLineList(std::initializer_list<QStringView> lines) {
    for (QStringView line : lines) {
        append(line);
    }
}

// Other holders of the Chain only read it (copying it is reading it): a Chain held by more
// than one list is never changed, so the copy here races with no write.
TLineList::Chain& TLineList::own() {
    if (!d_) {
        d_ = std::make_shared<Chain>();
    } else if (d_.use_count() > 1) {
        d_ = std::make_shared<Chain>(*d_);
    } else {
        soleOwnerAcquire();
    }
    return *d_;
}

// The reading members take and give the store's kinds; inside, the chain counts in plain
// indexes (entries of its pages), and these are the places where the two meet.
LineCount TLineList::size() const {
    return LineCount(d_ ? d_->count : 0);
}

QString TLineList::at(LineIndex i) const {
    Q_ASSERT(i >= kFirstLine && i < endIndex());
    const qsizetype k = ChainLine(i);
    return decoded(d_->bytes(k), d_->lengthOf(k));
}

QByteArrayView TLineList::bytes(LineIndex i) const {
    Q_ASSERT(i >= kFirstLine && i < endIndex());
    return d_->bytes(ChainLine(i));
}

UnitCount TLineList::length(LineIndex i) const {
    Q_ASSERT(i >= kFirstLine && i < endIndex());
    return UnitCount(d_->lengthOf(ChainLine(i)));
}

UnitCount TLineList::unitsBefore(LineIndex i) const {
    Q_ASSERT(i >= kFirstLine && i <= endIndex());
    return UnitCount(d_ ? d_->unitsBefore(ChainLine(i)) : 0);
}

qsizetype TLineList::Chain::unitsBefore(qsizetype i) const {
    if (i == count) {
        return static_cast<qsizetype>(unitsEnd - unitsStart);
    }
    qsizetype k = 0;
    const Page& page = pageOf(i, k);
    int64_t units = page.unitsBefore;
    const uint32_t* lengths = page.lengths();
    for (qsizetype j = 0; j < k; ++j) {
        units += lengths[j];
    }
    return static_cast<qsizetype>(units - unitsStart);
}

LineIndex TLineList::lineOfUnit(UnitCount unit, UnitCount separatorUnits) const {
    if (!d_ || d_->count == 0) {
        return kFirstLine;
    }
    const int64_t u = ChainUnits(unit);
    const int64_t separator = ChainUnits(separatorUnits);
    const Chain& c = *d_;
    // Where line g of the pages starts, counting the units of the lines before it and one
    // separator after each.
    const auto pageStart = [&](size_t p) {
        return c.pages[p]->unitsBefore - c.unitsStart + (int64_t(p) * P - c.skip) * separator;
    };
    size_t lo = 0;
    size_t hi = c.pages.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (pageStart(mid) <= u) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    const Page& page = *c.pages[lo];
    qsizetype k = lo == 0 ? c.skip : 0;
    const qsizetype lastK = std::min<qsizetype>(P - 1, c.skip + c.count - 1 - qsizetype(lo) * P);
    int64_t at = page.unitsBefore - c.unitsStart + (int64_t(lo) * P - c.skip) * separator;
    for (qsizetype j = 0; j < k; ++j) {
        at += page.lengths()[j] + separator;
    }
    // Past line k while the next line still starts at or before u.
    while (k < lastK && at + page.lengths()[k] + separator <= u) {
        at += page.lengths()[k] + separator;
        ++k;
    }
    return kFirstLine + LineCount(qsizetype(lo) * P + k - c.skip);
}

UnitCount TLineList::chars() const {
    return UnitCount(d_ ? d_->unitsEnd - d_->unitsStart : 0);
}

UnitCount TLineList::longest() const {
    return UnitCount(d_ ? d_->longest : 0);
}

ByteCount TLineList::textBytes() const {
    return ByteCount(d_ ? d_->end - d_->firstStart() : 0);
}

void TLineList::append(QStringView line) {
    appendLine({nullptr, StoreEncodedSize(line), line.size(), true, line});
}

void TLineList::appendEncoded(QByteArrayView bytes, UnitCount units) {
    appendLine({bytes.data(), bytes.size(), ChainUnits(units), false, {}});
}

// Writes line's text at dest (nothing when it has no bytes) and its entry at slot of page, and
// counts it in. The places are this chain's: claimed by it, or held by it alone.
void TLineList::Chain::put(Page& page, qsizetype slot, char* dest, const NewLine& line) {
    if (line.n > 0) {
        if (line.encode) {
            EncodeStoreText(line.line, dest);
        } else {
            std::memcpy(dest, line.bytes, static_cast<size_t>(line.n));
        }
    }
    page.starts()[slot] = end;
    page.lengths()[slot] = static_cast<uint32_t>(line.units);
    end += line.n;
    unitsEnd += line.units;
    ++count;
    longest = std::max(longest, line.units);
}

// Holding the last page and text block alone (use_count() == 1, followed by the fence: see The
// sharing), nobody else can claim their next places, so no compare-and-swap is needed; used ==
// this list's end says that no chain that held them before claimed past it (then those places
// are someone's, and the slow way gives this list a page or block of its own).
bool TLineList::appendInPlace(Chain& c, const NewLine& line) {
    if (c.pages.empty() || (line.n > 0 && c.texts.empty())) {
        return false;
    }
    const qsizetype n = line.n;
    const qsizetype pos = c.skip + c.count - qsizetype(c.pages.size() - 1) * P;
    Page& page = *c.pages.back();
    Text* text = n > 0 ? c.texts.back().text.get() : nullptr;
    const int64_t at = text ? c.end - text->base : 0;
    const bool alone =
        pos < page.capacity && c.pages.back().use_count() == 1 &&
        (!text || (at + n <= text->capacity() && c.texts.back().text.use_count() == 1));
    if (!alone) {
        return false;
    }
    soleOwnerAcquire();
    if (page.used.load(std::memory_order_relaxed) != pos ||
        (text && text->used.load(std::memory_order_relaxed) != at)) {
        return false;
    }
    if (text) {
        text->used.store(at + n, std::memory_order_relaxed);
    }
    page.used.store(pos + 1, std::memory_order_relaxed);
    c.put(page, pos, text ? text->data() + at : nullptr, line);
    return true;
}

// The slow way of an append: the places of the line's index entry and bytes, each at this
// chain's end when it is the first to claim it there (see The sharing), else in a page or block
// of its own.
void TLineList::appendLine(const NewLine& line) {
    Chain& c = own();
    const bool privateEnd = std::exchange(c.privateEnd, false);
    if (!privateEnd && appendInPlace(c, line)) {
        return;
    }
    Chain::Places places;
    c.placeEntry(places, privateEnd);
    if (line.n > 0) {
        c.placeText(places, line.n, privateEnd);
    }
    c.takePlaces(places);
    c.put(*places.page, places.slot, places.dest, line);
}

// The index entry: the last page's next slot, when this chain is the first to take it.
void TLineList::Chain::placeEntry(Places& places, bool privateEnd) {
    const qsizetype pos = pages.empty() ? P : skip + count - qsizetype(pages.size() - 1) * P;
    places.slot = pos == P ? 0 : pos;
    if (pos == P) {
        // Only a list's first page grows from small: a list that has filled a page goes on.
        places.newPage = Page::make(pages.empty() ? kFirstPage : P, unitsEnd, &slab);
        places.page = places.newPage.get();
        return;
    }
    Page& last = *pages.back();
    // The claim of entry pos: it succeeds only while no chain has claimed past this list's last
    // line, and then entry pos is this list's alone to write (see The sharing). The
    // compare-and-swap is sequentially consistent; relaxed would do, since what it claims is
    // only ever written by the claimer.
    qsizetype expected = pos;
    if (!privateEnd && pos < last.capacity &&
        last.used.compare_exchange_strong(expected, pos + 1)) {
        places.page = &last;
        return;
    }
    // Full below kPageLines, or another list took the slot: a page of our own, with a copy of
    // the entries before pos, which are this list's lines (written before it counted them) and
    // never written again.
    const qsizetype capacity = pos < last.capacity ? last.capacity : std::min(P, 2 * last.capacity);
    places.newPage = Page::make(capacity, last.unitsBefore, &slab);
    std::memcpy(places.newPage->starts(), last.starts(), static_cast<size_t>(pos) * 8);
    std::memcpy(places.newPage->lengths(), last.lengths(), static_cast<size_t>(pos) * 4);
    places.page = places.newPage.get();
    places.replacesLast = true;
}

// The n bytes of the text: after the last block's bytes when this chain is the first to take
// them, else in a block of its own.
void TLineList::Chain::placeText(Places& places, qsizetype n, bool privateEnd) {
    if (!texts.empty() && !privateEnd) {
        // The claim of the bytes [end, end + n), as for the index entry.
        Text& last = *texts.back().text;
        int64_t expected = end - last.base;
        if (expected + n <= last.capacity() &&
            last.used.compare_exchange_strong(expected, expected + n)) {
            places.dest = last.data() + expected;
            return;
        }
    }
    // A private end stands apart from the shared blocks: it starts small again.
    const int64_t previous = texts.empty() || privateEnd ? 0 : texts.back().text->capacity();
    const int64_t size = std::max<int64_t>(n, nextTextBlock(previous));
    places.newText = std::make_shared<Text>();
    if (places.newText->block.Reserve(static_cast<size_t>(size)) == nullptr) {
        throw std::bad_alloc();
    }
    places.newText->base = end;
    places.newText->used = n;
    places.dest = places.newText->data();
}

// Takes on the new page and block of places. Nothing here throws but the deques' growth, which
// is undone.
void TLineList::Chain::takePlaces(const Places& places) {
    if (places.newText) {
        texts.push_back({places.newText, places.newText->base});
    }
    if (!places.newPage) {
        return;
    }
    places.newPage->used = places.slot + 1;
    if (places.replacesLast) {
        pages.back() = places.newPage;
        return;
    }
    try {
        pages.push_back(places.newPage);
    } catch (...) {
        if (places.newText) {
            texts.pop_back();
        }
        throw;
    }
}

void TLineList::LeaveEndToCopies() {
    if (d_) {
        own().privateEnd = true;
    }
}

void TLineList::dropFront(LineCount lines) {
    const qsizetype n = ChainCount(lines);
    if (n <= 0 || !d_) {
        return;
    }
    if (n >= d_->count) {
        clear();
        return;
    }
    own().dropFront(n);
}

// Drops the first n lines, 0 < n < count.
void TLineList::Chain::dropFront(qsizetype n) {
    qsizetype g = skip + n;
    while (g >= P) {
        pages.pop_front();
        g -= P;
    }
    skip = g;
    count -= n;
    const Page& page = *pages.front();
    int64_t units = page.unitsBefore;
    for (qsizetype j = 0; j < g; ++j) {
        units += page.lengths()[j];
    }
    unitsStart = units;
    const int64_t start = page.starts()[g];
    while (texts.size() > 1 && texts[1].from <= start) {
        texts.pop_front();
    }
}

namespace {

std::atomic<uint64_t> nextFront{1};

} // namespace

void TLineList::replaceFront(LineCount lines, const TLineList& head) {
    if (head.isEmpty()) {
        dropFront(lines);
        return;
    }
    const qsizetype n = ChainCount(lines);
    // The change is made on a chain of its own and taken on whole (head may be this list).
    if (!d_ || n >= d_->count) {
        TLineList fresh;
        for (LineIndex i : head.indexes()) {
            fresh.appendEncoded(head.bytes(i), head.length(i));
        }
        fresh.d_->longest = std::max(fresh.d_->longest, d_ ? d_->longest : 0);
        fresh.d_->front = nextFront.fetch_add(1, std::memory_order_relaxed);
        d_ = std::move(fresh.d_);
        return;
    }
    Chain c = *d_;
    if (n > 0) {
        c.dropFront(n);
    }
    c.putFront(head);
    d_ = std::make_shared<Chain>(std::move(c));
}

// Puts head's lines in front of this chain's (not empty): their text in a block of its own
// whose bytes end where the first line starts, their index entries and those of the first
// page's lines in pages of their own, laid out so that the pages after the first go on as they
// are (see The sharing).
void TLineList::Chain::putFront(const TLineList& head) {
    const Chain& h = *head.d_;
    const qsizetype m = h.count;
    const int64_t first = firstStart();
    const int64_t bytes = h.end - h.firstStart();
    const bool following = pages.size() > 1;
    // The first page's lines, put after head's.
    const qsizetype rest = following ? P - skip : count;
    const qsizetype total = m + rest;
    const qsizetype newSkip = following ? (P - total % P) % P : 0;
    const qsizetype pageCount = (newSkip + total + P - 1) / P;
    std::shared_ptr<Text> text;
    if (bytes > 0) {
        text = std::make_shared<Text>();
        if (text->block.Reserve(static_cast<size_t>(bytes)) == nullptr) {
            throw std::bad_alloc();
        }
        text->base = first - bytes;
        text->used = bytes;
        char* dest = text->data();
        for (qsizetype i = 0; i < m; ++i) {
            const QByteArrayView b = h.bytes(i);
            if (!b.isEmpty()) {
                std::memcpy(dest, b.data(), static_cast<size_t>(b.size()));
                dest += b.size();
            }
        }
    }
    const Page& old = *pages.front();
    std::vector<std::shared_ptr<Page>> fresh;
    fresh.reserve(static_cast<size_t>(pageCount));
    int64_t units = unitsStart - (h.unitsEnd - h.unitsStart);
    const int64_t newUnitsStart = units;
    int64_t at = first - bytes;
    qsizetype headLongest = 0;
    for (qsizetype j = 0; j < total; ++j) {
        const qsizetype g = newSkip + j;
        const qsizetype slot = g % P;
        if (fresh.empty() || slot == 0) {
            // A lone page grows from small as a list's first page does; the others are whole.
            const qsizetype capacity =
                pageCount == 1 && !following
                    ? std::clamp<qsizetype>(qsizetype(std::bit_ceil(size_t(total))), kFirstPage, P)
                    : P;
            fresh.push_back(Page::make(capacity, units, nullptr));
            Page& page = *fresh.back();
            std::fill(page.lengths(), page.lengths() + slot, 0);
            std::fill(page.starts(), page.starts() + slot, at);
            page.used = std::min(page.capacity, slot + (total - j));
        }
        Page& page = *fresh.back();
        if (j < m) {
            const qsizetype len = h.lengthOf(j);
            page.starts()[slot] = at;
            page.lengths()[slot] = static_cast<uint32_t>(len);
            at += h.bytes(j).size();
            units += len;
            headLongest = std::max(headLongest, len);
        } else {
            const qsizetype k = skip + (j - m);
            page.starts()[slot] = old.starts()[k];
            page.lengths()[slot] = old.lengths()[k];
            units += old.lengths()[k];
        }
    }
    if (text) {
        if (!texts.empty()) {
            texts.front().from = std::max(texts.front().from, first);
        }
        texts.push_front({text, text->base});
    }
    pages.pop_front();
    pages.insert(pages.begin(), fresh.begin(), fresh.end());
    skip = newSkip;
    count += m;
    unitsStart = newUnitsStart;
    longest = std::max(longest, headLongest);
    front = nextFront.fetch_add(1, std::memory_order_relaxed);
}

bool TLineList::extends(const TLineList& before) const {
    if (before.isEmpty() || d_ == before.d_) {
        return true;
    }
    if (size() < before.size()) {
        return false;
    }
    const Chain& a = *before.d_;
    const Chain& b = *d_;
    if (a.skip != b.skip || a.unitsStart != b.unitsStart || a.front != b.front) {
        return false;
    }
    // The index: pages are only ever appended to, so a page both hold gives the same entries;
    // the last page of before's lines may be a copy of its entries made by an append.
    const size_t lastPage = static_cast<size_t>((a.skip + a.count - 1) / P);
    for (size_t p = 0; p < lastPage; ++p) {
        if (a.pages[p] != b.pages[p]) {
            return false;
        }
    }
    if (a.pages[lastPage] != b.pages[lastPage]) {
        const qsizetype from = lastPage == 0 ? a.skip : 0;
        const qsizetype to = a.skip + a.count - qsizetype(lastPage) * P;
        const Page& pa = *a.pages[lastPage];
        const Page& pb = *b.pages[lastPage];
        const auto n = static_cast<size_t>(to - from);
        if (std::memcmp(pa.starts() + from, pb.starts() + from, n * sizeof(int64_t)) != 0 ||
            std::memcmp(pa.lengths() + from, pb.lengths() + from, n * sizeof(uint32_t)) != 0) {
            return false;
        }
    }
    // The text: the blocks that hold before's bytes, which nobody writes again.
    const int64_t first = a.firstStart();
    for (size_t j = 0; j < a.texts.size(); ++j) {
        const Text* t = a.texts[j].text.get();
        if (a.textEnd(j) <= first || a.texts[j].from >= a.end) {
            continue;
        }
        if (b.textAt(std::max(a.texts[j].from, first)) != t) {
            return false;
        }
    }
    return true;
}

namespace {

// The bytes of a chain's text as runs, first to last.
struct Run {
    const char* data;
    int64_t size;
};

} // namespace

bool operator==(const TLineList& a, const TLineList& b) {
    if (a.d_ == b.d_) {
        return true;
    }
    if (a.size() != b.size() || a.chars() != b.chars() || a.textBytes() != b.textBytes()) {
        return false;
    }
    if (a.isEmpty()) {
        return true;
    }
    const TLineList::Chain& ca = *a.d_;
    const TLineList::Chain& cb = *b.d_;
    const qsizetype n = ca.count;
    // The same lengths and the same places from the first line's start.
    const int64_t a0 = ca.startOf(0);
    const int64_t b0 = cb.startOf(0);
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype ka = 0;
        qsizetype kb = 0;
        const auto& pa = ca.pageOf(i, ka);
        const auto& pb = cb.pageOf(i, kb);
        if (pa.lengths()[ka] != pb.lengths()[kb] || pa.starts()[ka] - a0 != pb.starts()[kb] - b0) {
            return false;
        }
    }
    // And the same bytes.
    const auto runs = [](const TLineList::Chain& c, int64_t first) {
        std::vector<Run> out;
        for (size_t j = 0; j < c.texts.size(); ++j) {
            const TLineList::Text& t = *c.texts[j].text;
            const int64_t from = std::max(c.texts[j].from, first);
            const int64_t to = c.textEnd(j);
            if (to > from) {
                out.push_back({t.data() + (from - t.base), to - from});
            }
        }
        return out;
    };
    const std::vector<Run> ra = runs(ca, a0);
    const std::vector<Run> rb = runs(cb, b0);
    size_t ia = 0;
    size_t ib = 0;
    int64_t oa = 0;
    int64_t ob = 0;
    while (ia < ra.size() && ib < rb.size()) {
        const int64_t step = std::min(ra[ia].size - oa, rb[ib].size - ob);
        if (std::memcmp(ra[ia].data + oa, rb[ib].data + ob, static_cast<size_t>(step)) != 0) {
            return false;
        }
        oa += step;
        ob += step;
        if (oa == ra[ia].size) {
            ++ia;
            oa = 0;
        }
        if (ob == rb[ib].size) {
            ++ib;
            ob = 0;
        }
    }
    return true;
}

bool operator==(const TLineList& a, const QStringList& b) {
    if (QtSize(a.size()) != b.size()) {
        return false;
    }
    for (LineIndex i : a.indexes()) {
        const QString& line = b.at(QtIndex(i));
        if (QtSize(a.length(i)) != line.size() || a.at(i) != line) {
            return false;
        }
    }
    return true;
}

} // namespace wexlo
