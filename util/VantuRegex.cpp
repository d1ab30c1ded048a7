#include "util/VantuRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wexlo {

namespace {

// Limits on the memory one match may take (KiB) and on the JIT stack (bytes).
constexpr uint32_t kHeapLimitKiB = 16 * 1024;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 1024 * 1024;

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

QString pcreMessage(int code) {
    PCRE2_UCHAR buffer[256];
    const int len = pcre2_get_error_message(code, buffer, std::size(buffer));
    if (len < 0)
        return QStringLiteral("error %1").arg(code);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), len);
}

} // namespace

struct TXRegex::Pcre {
    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;
    pcre2_match_context* matchContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    // Compiled for the machine at the first match: a pass that never matches an expression (the
    // words of the quick way decide) spends nothing on it.
    bool jitTried = false;
    void compileJit();

    Pcre() = default;
    Pcre(const Pcre&) = delete;
    Pcre& operator=(const Pcre&) = delete;
    ~Pcre() {
        pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(matchContext);
        pcre2_match_data_free(matchData);
        pcre2_code_free(code);
    }
};

TXRegex::TXRegex(const QString& pattern, uint32_t matchLimit)
    : pattern_(pattern), pcre_(std::make_unique<Pcre>()) {
    if (pattern.isEmpty())
        throw ERegexError(QStringLiteral("No regular expression given"));

    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> compileContext(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!compileContext)
        throw ERegexError(QStringLiteral("Out of memory compiling the regular expression"));
    pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_ANY);

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()),
                                static_cast<PCRE2_SIZE>(pattern.size()), PCRE2_UTF, &errorCode,
                                &errorOffset, compileContext.get());
    if (!pcre_->code) {
        throw ERegexError(QStringLiteral("Invalid regular expression \"%1\" at offset %2: %3")
                              .arg(pattern)
                              .arg(errorOffset)
                              .arg(pcreMessage(errorCode)));
    }

    pcre_->matchData = pcre2_match_data_create_from_pattern(pcre_->code, nullptr);
    pcre_->matchContext = pcre2_match_context_create(nullptr);
    if (!pcre_->matchData || !pcre_->matchContext)
        throw ERegexError(QStringLiteral("Out of memory compiling the regular expression"));
    pcre2_set_match_limit(pcre_->matchContext, matchLimit);
    pcre2_set_depth_limit(pcre_->matchContext, matchLimit);
    pcre2_set_heap_limit(pcre_->matchContext, kHeapLimitKiB);
}

void TXRegex::Pcre::compileJit() {
    jitTried = true;
    // Without JIT (not built in, or no executable memory) the interpreter matches alike.
    if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
        jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
        if (jitStack)
            pcre2_jit_stack_assign(matchContext, nullptr, jitStack);
    }
}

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
    if (start > n || !pcre_ || !pcre_->code)
        return {};

    static const char16_t empty[1] = {0};
    const char16_t* text = n > 0 ? subject.utf16() : empty;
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

    if (!pcre_->jitTried)
        pcre_->compileJit();
    const int rc =
        pcre2_match(pcre_->code, reinterpret_cast<PCRE2_SPTR>(text), static_cast<PCRE2_SIZE>(n),
                    static_cast<PCRE2_SIZE>(start), PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK,
                    pcre_->matchData, pcre_->matchContext);
    if (rc == PCRE2_ERROR_NOMATCH)
        return {};
    if (rc < 0) {
        // A limit reached, or no memory for the match: the line is taken as not matching.
        lastHitLimit_ = true;
        ++limitHits_;
        return {};
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(pcre_->matchData);
    const PCRE2_SIZE end = std::max(ovector[0], ovector[1]);
    return {static_cast<qsizetype>(ovector[0]), static_cast<qsizetype>(end - ovector[0])};
}

} // namespace wexlo
