// What the files of the quick way share: the scanner that walks a window's bytes, counting line
// breaks and looking for the words, and hands the lines around a hit to the line processor; and
// the kinds of the bytes of a 64-byte block, which the scan and the word index both read.
// Private to engine/: elsewhere include engine/TailFast.h.
#pragma once

#include "engine/TailFast.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace wexlo::quick {

// Set by tests: the scan and the index leave the instruction-set specific loops out.
extern std::atomic<bool> portableOnly;

inline bool isBreak(unsigned char c) {
    return c == 10 || c == 13;
}

inline bool isAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

inline bool isDigitOrDot(unsigned char c) {
    return isAsciiDigit(c) || c == '.';
}

// The first byte of each word, and the dot of an address with addressDots.
std::vector<unsigned char> firstBytes(const std::vector<QByteArray>& words, bool addressDots);

// Bytes of the ANSI code page read as ASCII exactly for ASCII and as non-ASCII otherwise, so a
// word of ASCII bytes is found in the bytes exactly where the decoded line holds it (a character
// in UTF-8, which ANSI text may hold, has no ASCII byte either).
bool ansiKeepsAscii();

class Scanner {
public:
    Scanner(const unsigned char* b, int64_t n, int bom, TxFileType type,
            const std::vector<QByteArray>& words, int before, TLineProcessor& proc,
            const TQuickScanIndex* index)
        : b_(b), n_(n), bom_(bom), utf8_(type == txUTF8), ansi_(type == txAnsiOrByte),
          before_(before), words_(words), proc_(proc), index_(index),
          killSpace_(proc.settings().killSpace),
          addressDots_(proc.settings().reverseDNS && proc.settings().addressesMayMatch),
          origin_(bom) {
        // The rewrite of the decoded line looks only at ASCII characters, and each of them
        // stands in the line as the same byte; cleaning comes before the rewrite.
        rewriteBytes_ =
            proc.addressNames() != nullptr && !killSpace_ && (utf8_ || (ansi_ && ansiKeepsAscii()));
        judged_ = !words.empty() && (utf8_ || ansi_) && proc.TakesJudgedLines() &&
                  (proc.addressNames() == nullptr || rewriteBytes_);
        skipRunBits_ = addressDots_ && std::none_of(words.begin(), words.end(), [](const auto& w) {
                           return w.isEmpty() || isDigitOrDot(static_cast<unsigned char>(w[0]));
                       });
    }

    // Makes the scan one part of a window read a part at a time: b[0] stands at origin in the
    // window, the part ends where a line begins (unless it is the window's last), and the
    // processor holds what the parts before it gave. A part that is not the last leaves its
    // last lines without a hit (up to `before` of them) unaccounted: keepFrom() says where they
    // begin, and the next part begins with them.
    // windowEnd: the window offset of the window's end.
    void SetPart(int64_t origin, bool last, int64_t windowEnd) {
        origin_ = origin;
        lastPart_ = last;
        held_ = std::max(n_, windowEnd - origin);
    }
    int64_t keepFrom() const { return keepFrom_; }

    // False as soon as a NUL byte is met (the processor then holds a partial result).
    bool run(const TProgressFn& progress);
    // The scan with a regular expression searched over the bytes; false at a NUL byte or when
    // the search gave up.
    bool runRegex(TByteRegex& regex, const TProgressFn& progress);
    // The scan of the blocks with the mask kind given; false at a NUL byte.
    template <class Masks>
    bool scan(const Masks& masksOf, const std::vector<unsigned char>& firsts,
              const TProgressFn& progress);

private:
    struct Span {
        int64_t start;
        int64_t end; // where the line break stands
    };

    void countBreak(int64_t p) {
        lastBreakChar_ = p;
        if (openBreak_ == p - 1 && b_[p] != b_[p - 1]) {
            openBreak_ = -2; // the second half of a CR LF or LF CR pair
            return;
        }
        ++breaks_;
        openBreak_ = p;
    }

    bool wordAt(int64_t p) {
        if (addressDots_ && b_[p] == '.' && p > 0 && p + 1 < n_ && isAsciiDigit(b_[p - 1]) &&
            isAsciiDigit(b_[p + 1]) && p >= addressesSeenTo_ && addressMayMatch(p)) {
            return true;
        }
        for (const QByteArray& w : words_) {
            if (static_cast<unsigned char>(w[0]) == b_[p] && p + w.size() <= n_ &&
                std::memcmp(b_ + p, w.constData(), static_cast<size_t>(w.size())) == 0) {
                return true;
            }
        }
        return false;
    }

    // With reverse DNS, for a dot between two digits at p: true when the run of digits and dots
    // around it is an address that the processor replaces with a text over which a word may
    // match (its line must then be rewritten and filtered). Any other line with addresses
    // matches after the rewrite only where it matched before: the words are searched in it as
    // they stand. Every address met is looked up, as the rewrite of every line would.
    bool addressMayMatch(int64_t p);

    // Counts the line breaks in b_[from, to).
    void countBreaks(int64_t from, int64_t to);
    // Accounts for the lines after the last one handled: they hold no hit.
    void finish();

    // Hands the line b_[s, e) to the processor, its break at lineEnd in b_; holds tells whether
    // it holds a word when the scan knows.
    void hand(int64_t s, int64_t e, int64_t lineEnd, std::optional<bool> holds = std::nullopt);
    // The line bytes b_[s, e) decoded, and cleaned with Kill space.
    QString decode(int64_t s, int64_t e) const;
    QString decodeRaw(int64_t s, int64_t e) const;
    // With reverse DNS and rewriteBytes_: the line bytes b_[s, e) decoded with their addresses
    // replaced as RewriteIPv4 replaces them in the decoded line, read once.
    QString decodeRewritten(int64_t s, int64_t e);
    // The addresses of b_[s, e) that the rewrite replaces, into replaced_; returns the units
    // their replacements take.
    qsizetype findAddresses(int64_t s, int64_t e);
    // The kept form of the plain line b_[s, e) (units long) with replaced_ put in; units
    // becomes the new line's. Valid until the next line.
    QByteArrayView keptRewritten(int64_t s, int64_t e, int64_t& units);
    // Decodes b_[s, e) into out as the whole line would decode them: a sequence cut short at e
    // reads as one cut short by the byte there (the line break, or an ASCII character).
    int64_t decodeRun(int64_t s, int64_t e, char16_t* out) const;
    Span previousLine(int64_t lineStart) const;
    // Where the line that ends at to begins: after the last break character before to, and not
    // before the first line not yet accounted for.
    int64_t startOfLine(int64_t to) const;
    // Handles the line of a hit (after every break before it was counted) and the lines around
    // it; returns where scanning goes on, or n_ when the window is done.
    // Kept out of line: the scan loop stays small.
    __attribute__((noinline)) int64_t lines();
    // Hands the lines from s on (line number no) to the processor while it shows lines after a
    // kept one (at least the first, which holds a word when firstHolds); returns where scanning
    // goes on.
    int64_t linesFrom(int64_t s, int64_t no, bool firstHolds);
    // Where the scan starts: 0, or past the lines after a kept line of the part before that
    // still show (false when one of them held a NUL byte).
    bool start(int64_t& p);
    // The end of the scan: the lines after the last one handled hold no hit.
    void end();
    // The first break character at or after s, or n_.
    int64_t findBreak(int64_t s) const;

    const unsigned char* b_;
    int64_t n_;
    // The bytes the window holds from b_[0] on: n_, or more in a part that is not the last.
    int64_t held_ = n_;
    int bom_;
    bool utf8_;
    bool ansi_;
    int before_;
    const std::vector<QByteArray>& words_;
    TLineProcessor& proc_;
    const TQuickScanIndex* index_; // null, or an index of these bytes and words

    int64_t breaks_ = 0;     // line breaks before the scan position
    int64_t openBreak_ = -2; // a break character that may still pair with the next one
    int64_t lastBreakChar_ = -1;
    int64_t nextLine_ = 0;      // line number of the first line not yet accounted for
    int64_t nextLineStart_ = 0; // and where it starts
    bool finished_ = false;
    bool killSpace_;              // lines are cleaned before the processor sees them
    bool addressDots_;            // a line with an address may be a hit (reverse DNS)
    int64_t addressesSeenTo_ = 0; // the runs of digits and dots before this one are decided
    bool skipRunBits_ = false;    // no word begins with a digit or a dot
    int64_t origin_;              // where b_[0] stands in the window
    bool lastPart_ = true;
    int64_t keepFrom_ = 0;
    mutable bool sawNul_ = false; // a line handed to the processor held a NUL byte
    bool rewriteBytes_ = false;   // addresses are rewritten while the bytes are decoded
    bool judged_ = false;         // a line in its kept form goes with the words' verdict
    struct Replaced {
        int64_t start;
        int64_t end;
        TAddressNames::Entry entry; // its replacement
    };
    std::vector<Replaced> replaced_; // the addresses of the line being decoded
    std::string rewritten_;          // a line's kept form with its addresses replaced
    std::vector<Span> beforeSpans_;  // the lines before a hit, kept for its room
};

// The kinds of the 64 bytes from p on, as bits (bit k for p + k): line feeds, and carriage
// returns, NUL bytes or first bytes of a word. firsts holds each first byte broadcast to a vector.
struct BlockMasks {
    uint64_t lf;
    uint64_t other;
};

#if defined(__x86_64__)
struct Avx2Masks {
    static constexpr int kMaxFirsts = 16;
    __m256i firsts[kMaxFirsts];
    int nFirsts = 0;

    __attribute__((target("avx2"))) explicit Avx2Masks(const std::vector<unsigned char>& f) {
        nFirsts = static_cast<int>(f.size());
        for (int i = 0; i < nFirsts; ++i) {
            firsts[i] = _mm256_set1_epi8(static_cast<char>(f[i]));
        }
    }
    static bool fits(const std::vector<unsigned char>& f) { return f.size() <= kMaxFirsts; }

    __attribute__((target("avx2"))) static uint64_t bits(__m256i x, __m256i y) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(x)) |
               (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(y))) << 32);
    }

    __attribute__((target("avx2"))) BlockMasks operator()(const unsigned char* p) const {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i lf = _mm256_set1_epi8(10);
        const __m256i cr = _mm256_set1_epi8(13);
        const __m256i zero = _mm256_setzero_si256();
        __m256i oa = _mm256_or_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(a, cr));
        __m256i ob = _mm256_or_si256(_mm256_cmpeq_epi8(b, zero), _mm256_cmpeq_epi8(b, cr));
        for (int i = 0; i < nFirsts; ++i) {
            oa = _mm256_or_si256(oa, _mm256_cmpeq_epi8(a, firsts[i]));
            ob = _mm256_or_si256(ob, _mm256_cmpeq_epi8(b, firsts[i]));
        }
        return {bits(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf)), bits(oa, ob)};
    }
};
#endif

struct PortableMasks {
    std::vector<unsigned char> firsts;

    explicit PortableMasks(const std::vector<unsigned char>& f) : firsts(f) {}

    BlockMasks operator()(const unsigned char* p) const {
        BlockMasks m{0, 0};
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8(10);
        const __m128i cr = _mm_set1_epi8(13);
        const __m128i zero = _mm_setzero_si128();
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
            __m128i o = _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, cr));
            for (const unsigned char f : firsts) {
                o = _mm_or_si128(o, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(f))));
            }
            auto bits = [part](__m128i x) {
                return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(x)))
                       << (16 * part);
            };
            m.lf |= bits(_mm_cmpeq_epi8(v, lf));
            m.other |= bits(o);
        }
#else
        for (int k = 0; k < 64; ++k) {
            const unsigned char c = p[k];
            const bool other =
                c == 0 || c == 13 || std::find(firsts.begin(), firsts.end(), c) != firsts.end();
            m.lf |= static_cast<uint64_t>(c == 10) << k;
            m.other |= static_cast<uint64_t>(other) << k;
        }
#endif
        return m;
    }
};

inline void setBlockBit(uint64_t* bits, int64_t i, bool on) {
    uint64_t& word = bits[i >> 6];
    word = (word & ~(uint64_t{1} << (i & 63))) | (static_cast<uint64_t>(on) << (i & 63));
}

#if defined(__x86_64__)
// True when the processor runs the scan compiled for AVX2 (with POPCNT, LZCNT and BMI).
bool haveAvx2();
#endif

} // namespace wexlo::quick
