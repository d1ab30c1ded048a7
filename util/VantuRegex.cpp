#include "util/VantuRegex.h"

#include "util/VantuPcre.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wexlo {

namespace {

inline bool isHigh(char16_t c) {
    return (c & 0xFC00) == 0xD800;
}
inline bool isLow(char16_t c) {
    return (c & 0xFC00) == 0xDC00;
}

// Index of the first surrogate unit (high or low) in p[0..n), or n when there is none.
qsizetype firstSurrogate(const char16_t* p, qsizetype n) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    for (; n - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hit = _mm_cmpeq_epi16(_mm_and_si128(v, mask), surrogate);
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (bits != 0)
            return i + std::countr_zero(bits) / 2;
    }
#endif
    for (; i < n; ++i) {
        if ((p[i] & 0xF800) == 0xD800)
            return i;
    }
    return n;
}

// True when p[0..n) holds a surrogate that is not half of a high-low pair.
bool hasLoneSurrogate(const char16_t* p, qsizetype n) {
    for (qsizetype i = firstSurrogate(p, n); i < n; ++i) {
        const char16_t c = p[i];
        if ((c & 0xF800) != 0xD800)
            continue;
        if (isHigh(c) && i + 1 < n && isLow(p[i + 1]))
            ++i;
        else
            return true;
    }
    return false;
}

} // namespace

struct TXRegex::Pcre : pcre::TCompiledPattern<16> {
    using TCompiledPattern::TCompiledPattern;
};

TXRegex::TXRegex(const QString& pattern, uint32_t matchLimit)
    : pattern_(pattern),
      pcre_(std::make_unique<Pcre>(pattern, reinterpret_cast<const PCRE2_UCHAR16*>(pattern.utf16()),
                                   size_t(pattern.size()), PCRE2_UTF, matchLimit)) {}

TXRegex::~TXRegex() = default;
TXRegex::TXRegex(TXRegex&&) noexcept = default;
TXRegex& TXRegex::operator=(TXRegex&&) noexcept = default;

bool TXRegex::Matches(QStringView subject) {
    return static_cast<bool>(run(subject, 0));
}

TXRegexMatch TXRegex::Match(QStringView subject, qsizetype start) {
    return run(subject, start);
}

TXRegexMatch TXRegex::run(QStringView subject, qsizetype start) {
    lastHitLimit_ = false;
    const qsizetype n = subject.size();
    if (start < 0)
        start = 0;
    if (start > n || !pcre_)
        return {};

    const char16_t* text = subject.utf16();
    // The library is told the text is valid UTF-16 (no second check), so lone surrogates are
    // replaced here first; a pair keeps its length, so positions stay those of the subject.
    if (hasLoneSurrogate(text, n)) {
        scratch_.assign(text, text + n);
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = scratch_[i];
            if ((c & 0xF800) != 0xD800)
                continue;
            if (isHigh(c) && i + 1 < n && isLow(scratch_[i + 1]))
                ++i;
            else
                scratch_[i] = 0xFFFD;
        }
        text = scratch_.data();
    }
    if (start > 0 && start < n && isLow(text[start]) && isHigh(text[start - 1]))
        ++start;

    // Compiled for the machine at the first match: a pass that never matches an expression (the
    // words of the quick way decide) spends nothing on it.
    pcre_->CompileJit();
    const int rc =
        pcre_->Run(reinterpret_cast<const PCRE2_UCHAR16*>(text), size_t(n), size_t(start));
    if (rc == PCRE2_ERROR_NOMATCH)
        return {};
    if (rc < 0) {
        // A limit reached, or no memory for the match: the line is taken as not matching.
        lastHitLimit_ = true;
        ++limitHits_;
        return {};
    }
    const PCRE2_SIZE begin = pcre_->MatchStart();
    const PCRE2_SIZE end = std::max(begin, pcre_->MatchEnd());
    return {static_cast<qsizetype>(begin), static_cast<qsizetype>(end - begin)};
}

} // namespace wexlo
