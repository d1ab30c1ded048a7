// TByteRegex: the 8-bit library has its own code unit width, so it lives in a file of its own.
#include "util/VantuRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace wexlo {

namespace {

constexpr uint32_t kHeapLimitKiB = 16 * 1024;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 1024 * 1024;

} // namespace

struct TByteRegex::Pcre {
    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;
    pcre2_match_context* matchContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;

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

TByteRegex::TByteRegex(const QString& pattern, uint32_t matchLimit)
    : pcre_(std::make_unique<Pcre>()) {
    if (pattern.isEmpty()) {
        throw ERegexError(QStringLiteral("No regular expression given"));
    }
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> compileContext(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!compileContext) {
        throw ERegexError(QStringLiteral("Out of memory compiling the regular expression"));
    }
    pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_ANY);
    const QByteArray utf8 = pattern.toUtf8();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()),
                                static_cast<PCRE2_SIZE>(utf8.size()), PCRE2_UTF | PCRE2_MULTILINE,
                                &errorCode, &errorOffset, compileContext.get());
    if (!pcre_->code) {
        throw ERegexError(QStringLiteral("Invalid regular expression \"%1\"").arg(pattern));
    }
    if (pcre2_jit_compile(pcre_->code, PCRE2_JIT_COMPLETE) != 0) {
        throw ERegexError(QStringLiteral("No JIT for the regular expression \"%1\"").arg(pattern));
    }
    pcre_->matchData = pcre2_match_data_create_from_pattern(pcre_->code, nullptr);
    pcre_->matchContext = pcre2_match_context_create(nullptr);
    pcre_->jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (!pcre_->matchData || !pcre_->matchContext || !pcre_->jitStack) {
        throw ERegexError(QStringLiteral("Out of memory compiling the regular expression"));
    }
    pcre2_set_match_limit(pcre_->matchContext, matchLimit);
    pcre2_set_depth_limit(pcre_->matchContext, matchLimit);
    pcre2_set_heap_limit(pcre_->matchContext, kHeapLimitKiB);
    pcre2_jit_stack_assign(pcre_->matchContext, nullptr, pcre_->jitStack);
}

TByteRegex::~TByteRegex() = default;

int64_t TByteRegex::Find(const char* subject, int64_t length, int64_t start) {
    if (start < 0 || start > length) {
        return -1;
    }
    static const char empty[1] = {0};
    const int rc =
        pcre2_match(pcre_->code, reinterpret_cast<PCRE2_SPTR>(length > 0 ? subject : empty),
                    static_cast<PCRE2_SIZE>(length), static_cast<PCRE2_SIZE>(start),
                    PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK, pcre_->matchData, pcre_->matchContext);
    if (rc == PCRE2_ERROR_NOMATCH) {
        return -1;
    }
    if (rc < 0) {
        return -2;
    }
    return static_cast<int64_t>(pcre2_get_ovector_pointer(pcre_->matchData)[0]);
}

} // namespace wexlo
