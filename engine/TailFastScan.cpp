// The byte scan of the quick way: a window's bytes read a 64-byte block at a time (compiled for
// AVX2 where the processor has it), line breaks counted and the first bytes of the words looked
// at; or, with a regular expression, the matches searched over slices of the window.
#include "engine/TailFastScanner.h"

#include "util/VantuRegex.h"

#if defined(__SSE2__)
#include <cpuid.h>
#endif

namespace wexlo::quick {

int64_t Scanner::findBreak(int64_t s) const {
    int64_t p = s;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i lf = _mm_set1_epi8(10);
    for (; p + 16 <= n_; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p));
        const unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        if (m != 0) {
            return p + __builtin_ctz(m);
        }
    }
#endif
    for (; p < n_; ++p) {
        if (isBreak(b_[p])) {
            return p;
        }
    }
    return n_;
}

int64_t Scanner::startOfLine(int64_t to) const {
    int64_t p = to;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i lf = _mm_set1_epi8(10);
    for (; p - 16 >= nextLineStart_; p -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p - 16));
        const unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        if (m != 0) {
            return p - 16 + (32 - __builtin_clz(m));
        }
    }
#endif
    while (p > nextLineStart_ && !isBreak(b_[p - 1])) {
        --p;
    }
    return p;
}

namespace {

// The masks of a block read from an index of the window where the index knows the block holds
// nothing but line feeds, from the bytes (by Inner) otherwise. base is where the index's window
// starts.
template <class Inner> struct IndexMasks {
    const Inner& inner;
    const TQuickScanIndex& index;
    const unsigned char* base;

    BlockMasks operator()(const unsigned char* p) const {
        const int64_t pos = p - base;
        const int64_t i = pos >> 6;
        const int off = static_cast<int>(pos & 63);
        if (off == 0) {
            if (i < index.blocks() && !index.holdsOther(i)) {
                return {index.lineFeeds(i), 0};
            }
        } else if (i + 1 < index.blocks() && !index.holdsOther(i) && !index.holdsOther(i + 1)) {
            return {(index.lineFeeds(i) >> off) | (index.lineFeeds(i + 1) << (64 - off)), 0};
        }
        return inner(p);
    }
};

} // namespace

template <class Masks>
bool Scanner::scan(const Masks& masksOf, const std::vector<unsigned char>& firsts,
                   const TProgressFn& progress) {
    const int64_t step = std::max<int64_t>(1, n_ / 10);
    int64_t mark = step;
    int64_t p = 0;
    if (!start(p)) {
        return false;
    }
    while (p < n_ && !finished_) {
        const int64_t base = p;
        uint64_t m;
        if (p + 64 <= n_) {
            const BlockMasks k = masksOf(b_ + p);
            p = base + 64;
            // Most blocks hold nothing but line feeds: they are counted at once, unless the
            // first one may pair with a carriage return that ended the block before.
            if (k.other == 0 && ((k.lf & 1) == 0 || openBreak_ != base - 1)) {
                if (k.lf != 0) {
                    breaks_ += __builtin_popcountll(k.lf);
                    lastBreakChar_ = base + 63 - __builtin_clzll(k.lf);
                    openBreak_ = lastBreakChar_;
                }
                m = 0;
            } else {
                m = k.lf | k.other;
            }
        } else {
            const int64_t span = n_ - p;
            p = n_;
            m = 0;
            for (int64_t k = 0; k < span; ++k) {
                const unsigned char c = b_[base + k];
                const bool hit = c == 10 || c == 13 || c == 0 ||
                                 std::find(firsts.begin(), firsts.end(), c) != firsts.end();
                m |= static_cast<uint64_t>(hit) << k;
            }
        }
        while (m != 0) {
            const int64_t q = base + __builtin_ctzll(m);
            m &= m - 1;
            const unsigned char c = b_[q];
            if (c == 0) {
                return false;
            }
            if (isBreak(c)) {
                countBreak(q);
            } else if (wordAt(q)) {
                p = lines();
                if (sawNul_) {
                    return false;
                }
                break;
            } else if (skipRunBits_ && addressesSeenTo_ > q + 1) {
                // The rest of a run of digits and dots that is decided: its bits are dots.
                const int64_t last = std::min(addressesSeenTo_, base + 64) - 1 - base;
                m &= ~((uint64_t{2} << last) - 1);
            }
        }
        if (p >= mark && progress) {
            progress(std::min<int64_t>(p, n_) * 100 / std::max<int64_t>(1, n_));
            mark = p + step;
        }
    }
    return true;
}
#if defined(__x86_64__)
namespace {

// The whole scan compiled for AVX2, so that the block masks are computed inline.
__attribute__((target("avx2,popcnt,lzcnt,bmi"), flatten)) bool
scanAvx2(Scanner& scanner, const std::vector<unsigned char>& firsts, const TProgressFn& progress) {
    const Avx2Masks masks(firsts);
    return scanner.scan(masks, firsts, progress);
}

__attribute__((target("avx2,popcnt,lzcnt,bmi"), flatten)) bool
scanAvx2Indexed(Scanner& scanner, const std::vector<unsigned char>& firsts,
                const TProgressFn& progress, const TQuickScanIndex& index) {
    const Avx2Masks masks(firsts);
    const IndexMasks<Avx2Masks> indexed{masks, index,
                                        reinterpret_cast<const unsigned char*>(index.bytes())};
    return scanner.scan(indexed, firsts, progress);
}

// LZCNT has no name that every compiler's __builtin_cpu_supports knows (clang 14 has none): the
// processor reports it in CPUID leaf 0x80000001 (ECX bit 5).
bool haveLzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

} // namespace

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                             __builtin_cpu_supports("bmi") && haveLzcnt();
    return have;
}
#endif

void Scanner::countBreaks(int64_t from, int64_t to) {
    int64_t p = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i lf = _mm_set1_epi8(10);
    for (; p + 16 <= to; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p));
        const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if (crs == 0 && ((lfs & 1) == 0 || openBreak_ != p - 1)) {
            if (lfs != 0) {
                breaks_ += __builtin_popcount(lfs);
                lastBreakChar_ = p + 31 - __builtin_clz(lfs);
                openBreak_ = lastBreakChar_;
            }
            continue;
        }
        for (unsigned m = lfs | crs; m != 0; m &= m - 1) {
            countBreak(p + __builtin_ctz(m));
        }
    }
#endif
    for (; p < to; ++p) {
        if (isBreak(b_[p])) {
            countBreak(p);
        }
    }
}

namespace {

// The first byte at or after from that does not belong to a well-formed UTF-8 sequence of
// bytes[from, to), or to.
int64_t firstNotUtf8(const unsigned char* b, int64_t from, int64_t to) {
    int64_t p = from;
    while (p < to) {
#if defined(__SSE2__)
        if (p + 16 <= to &&
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p))) == 0) {
            p += 16;
            continue;
        }
#endif
        const unsigned char c = b[p];
        if (c < 0x80) {
            ++p;
            continue;
        }
        int len;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return p;
        }
        if (p + len > to || b[p + 1] < lo || b[p + 1] > hi) {
            return p;
        }
        for (int k = 2; k < len; ++k) {
            if (b[p + k] < 0x80 || b[p + k] > 0xBF) {
                return p;
            }
        }
        p += len;
    }
    return to;
}

// The search runs over slices of about this many bytes that end after a line break, so that a
// pattern that runs over many lines costs no more than one slice.
constexpr int64_t kRegexSliceBytes = 1 << 20;

} // namespace

bool Scanner::runRegex(TByteRegex& regex, const TProgressFn& progress) {
    if (std::memchr(b_, 0, static_cast<size_t>(n_)) != nullptr) {
        return false;
    }
    const int64_t step = std::max<int64_t>(1, n_ / 10);
    int64_t mark = step;
    const char* subject = reinterpret_cast<const char*>(b_);
    int64_t sliceEnd = 0;
    // The first byte at or after p that is not UTF-8 (-1: not known yet), where its line
    // begins, and where the run of well-formed lines before it begins: the library searches
    // only well-formed text, so a search never goes past badLine.
    int64_t notUtf8 = -1;
    int64_t badLine = 0;
    int64_t validFrom = 0;
    // The last search: the text it ran over, where it started and the match it found (-1 none).
    int64_t searchBase = -1;
    int64_t searchEnd = -1;
    int64_t searchFrom = -1;
    int64_t match = -1;
    int64_t p = 0;
    if (!start(p)) {
        return false;
    }
    while (p < n_ && !finished_) {
        if (p >= sliceEnd) {
            sliceEnd =
                p + kRegexSliceBytes >= n_ ? n_ : std::min(n_, findBreak(p + kRegexSliceBytes) + 1);
        }
        if (notUtf8 < p) {
            notUtf8 = firstNotUtf8(b_, p, n_);
            badLine = notUtf8;
            while (badLine < n_ && badLine > p && !isBreak(b_[badLine - 1])) {
                --badLine;
            }
            validFrom = p;
        }
        const int64_t end = std::min(sliceEnd, badLine);
        int64_t hit = end;
        if (p < end) {
            // A match does not depend on where the search started: the last one found still
            // stands while it lies ahead in the same text.
            if (searchBase != validFrom || searchEnd != end || searchFrom > p ||
                (match >= 0 && match < p)) {
                const int64_t at = regex.Find(subject + validFrom, end - validFrom, p - validFrom);
                if (at == -2) {
                    return false;
                }
                match = at >= 0 ? validFrom + at : -1;
                searchBase = validFrom;
                searchEnd = end;
                searchFrom = p;
            }
            hit = match >= 0 ? match : end;
        }
        const bool badHit = hit >= end && end == badLine && badLine < sliceEnd;
        if (badHit) {
            // The line that is not UTF-8 goes the exact way.
            hit = notUtf8;
        }
        if (hit >= end && !badHit) {
            countBreaks(p, end);
            p = end;
        } else if (isBreak(b_[hit])) {
            // A match that begins at a line break: no line before it matches alone.
            countBreaks(p, hit + 1);
            p = hit + 1;
        } else {
            countBreaks(p, hit);
            p = lines();
        }
        if (p >= mark && progress) {
            progress(std::min<int64_t>(p, n_) * 100 / std::max<int64_t>(1, n_));
            mark = p + step;
        }
    }
    end();
    return true;
}

bool Scanner::run(const TProgressFn& progress) {
    const std::vector<unsigned char> firsts = firstBytes(words_, addressDots_);
    const bool indexed = index_ != nullptr && index_->firsts() == firsts &&
                         reinterpret_cast<const unsigned char*>(index_->bytes()) + bom_ == b_ &&
                         index_->blocks() <= (n_ + bom_) / 64;
    bool whole;
#if defined(__x86_64__)
    if (haveAvx2() && Avx2Masks::fits(firsts) && !portableOnly.load(std::memory_order_relaxed)) {
        whole = indexed ? scanAvx2Indexed(*this, firsts, progress, *index_)
                        : scanAvx2(*this, firsts, progress);
    } else
#endif
    {
        const PortableMasks masks(firsts);
        if (indexed) {
            const IndexMasks<PortableMasks> fromIndex{
                masks, *index_, reinterpret_cast<const unsigned char*>(index_->bytes())};
            whole = scan(fromIndex, firsts, progress);
        } else {
            whole = scan(masks, firsts, progress);
        }
    }
    if (!whole) {
        return false;
    }
    end();
    return true;
}

} // namespace wexlo::quick
