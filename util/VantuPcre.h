// The owner of one compiled PCRE2 pattern and of what matching it takes (match data, match
// context, JIT stack), for the library of either code unit width: 16 for QString text (TXRegex),
// 8 for UTF-8 bytes (TByteRegex). Only those two wrappers' sources include it.
#pragma once

#include "util/VantuRegex.h"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 0
#endif
#include <pcre2.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace wexlo::pcre {

// The library's types and functions of one code unit width, each under one name.
template <int Width> struct TLibrary;

#define WEXLO_PCRE2_LIBRARY(W)                                                                     \
    template <> struct TLibrary<W> {                                                               \
        using Unit = PCRE2_UCHAR##W;                                                               \
        using Code = pcre2_code_##W;                                                               \
        using MatchData = pcre2_match_data_##W;                                                    \
        using MatchContext = pcre2_match_context_##W;                                              \
        using CompileContext = pcre2_compile_context_##W;                                          \
        using JitStack = pcre2_jit_stack_##W;                                                      \
        static constexpr auto compile = &pcre2_compile_##W;                                        \
        static constexpr auto codeFree = &pcre2_code_free_##W;                                     \
        static constexpr auto compileContextCreate = &pcre2_compile_context_create_##W;            \
        static constexpr auto compileContextFree = &pcre2_compile_context_free_##W;                \
        static constexpr auto setNewline = &pcre2_set_newline_##W;                                 \
        static constexpr auto matchDataCreate = &pcre2_match_data_create_from_pattern_##W;         \
        static constexpr auto matchDataFree = &pcre2_match_data_free_##W;                          \
        static constexpr auto matchContextCreate = &pcre2_match_context_create_##W;                \
        static constexpr auto matchContextFree = &pcre2_match_context_free_##W;                    \
        static constexpr auto setMatchLimit = &pcre2_set_match_limit_##W;                          \
        static constexpr auto setDepthLimit = &pcre2_set_depth_limit_##W;                          \
        static constexpr auto setHeapLimit = &pcre2_set_heap_limit_##W;                            \
        static constexpr auto jitCompile = &pcre2_jit_compile_##W;                                 \
        static constexpr auto jitStackCreate = &pcre2_jit_stack_create_##W;                        \
        static constexpr auto jitStackFree = &pcre2_jit_stack_free_##W;                            \
        static constexpr auto jitStackAssign = &pcre2_jit_stack_assign_##W;                        \
        static constexpr auto match = &pcre2_match_##W;                                            \
        static constexpr auto ovector = &pcre2_get_ovector_pointer_##W;                            \
        static constexpr auto errorMessage = &pcre2_get_error_message_##W;                         \
    }

WEXLO_PCRE2_LIBRARY(8);
WEXLO_PCRE2_LIBRARY(16);

#undef WEXLO_PCRE2_LIBRARY

// Limits on the memory one match may take (KiB) and on the JIT stack (bytes).
inline constexpr uint32_t kHeapLimitKiB = 16 * 1024;
inline constexpr size_t kJitStackStart = 32 * 1024;
inline constexpr size_t kJitStackMax = 1024 * 1024;

// One compiled pattern with its own match data. Every match is bounded by the match and depth
// limits given at compile time and by kHeapLimitKiB. Not for sharing between threads.
template <int Width> class TCompiledPattern {
public:
    using L = TLibrary<Width>;
    using Unit = typename L::Unit;

    // Compiles units[0, count), the pattern (its text, for the messages) in code units of the
    // width, with options, newline convention ANY and matchLimit. Throws ERegexError when the
    // pattern is empty ("No regular expression given"), invalid (the library's message with the
    // offset in UTF-16 units) or when memory runs out.
    TCompiledPattern(const QString& pattern, const Unit* units, size_t count, uint32_t options,
                     uint32_t matchLimit) {
        if (pattern.isEmpty())
            throw ERegexError(QStringLiteral("No regular expression given"));
        CompileContextOwner context{L::compileContextCreate(nullptr)};
        if (!context.context)
            throw outOfMemory();
        L::setNewline(context.context, PCRE2_NEWLINE_ANY);
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        code_ = L::compile(units, count, options, &errorCode, &errorOffset, context.context);
        if (!code_) {
            throw ERegexError(QStringLiteral("Invalid regular expression \"%1\" at offset %2: %3")
                                  .arg(pattern)
                                  .arg(utf16Offset(units, errorOffset))
                                  .arg(message(errorCode)));
        }
        matchData_ = L::matchDataCreate(code_, nullptr);
        matchContext_ = L::matchContextCreate(nullptr);
        if (!matchData_ || !matchContext_) {
            release();
            throw outOfMemory();
        }
        L::setMatchLimit(matchContext_, matchLimit);
        L::setDepthLimit(matchContext_, matchLimit);
        L::setHeapLimit(matchContext_, kHeapLimitKiB);
    }
    ~TCompiledPattern() { release(); }
    TCompiledPattern(const TCompiledPattern&) = delete;
    TCompiledPattern& operator=(const TCompiledPattern&) = delete;

    // Compiles the pattern for the machine, with a JIT stack of its own for matching. False when
    // the library cannot (JIT not built in, no executable memory): the interpreter then matches
    // alike. A second call does nothing and tells the first one's result.
    bool CompileJit() {
        if (!jitTried_) {
            jitTried_ = true;
            jitCompiled_ = L::jitCompile(code_, PCRE2_JIT_COMPLETE) == 0;
            if (jitCompiled_) {
                jitStack_ = L::jitStackCreate(kJitStackStart, kJitStackMax, nullptr);
                if (jitStack_)
                    L::jitStackAssign(matchContext_, nullptr, jitStack_);
            }
        }
        return jitCompiled_;
    }

    // One match in subject[0, length) (valid in the pattern's encoding: it is not checked again)
    // that starts at or after start, with PCRE2_NOTEMPTY. The library's result: above 0 a match
    // (Match() tells where), PCRE2_ERROR_NOMATCH, or below 0 a limit reached or no memory.
    int Run(const Unit* subject, size_t length, size_t start) {
        static const Unit empty[1] = {0};
        return L::match(code_, length > 0 ? subject : empty, length, start,
                        PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK, matchData_, matchContext_);
    }
    // Where the last match that Run found starts and ends, in code units of the subject.
    PCRE2_SIZE MatchStart() const { return L::ovector(matchData_)[0]; }
    PCRE2_SIZE MatchEnd() const { return L::ovector(matchData_)[1]; }

private:
    struct CompileContextOwner {
        typename L::CompileContext* context;
        ~CompileContextOwner() { L::compileContextFree(context); }
    };

    static ERegexError outOfMemory() {
        return ERegexError(QStringLiteral("Out of memory compiling the regular expression"));
    }
    static QString message(int code) {
        Unit buffer[256];
        const int length = L::errorMessage(code, buffer, std::size(buffer));
        if (length < 0)
            return QStringLiteral("error %1").arg(code);
        if constexpr (Width == 8)
            return QString::fromUtf8(reinterpret_cast<const char*>(buffer), length);
        else
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
    }
    static qsizetype utf16Offset(const Unit* units, PCRE2_SIZE offset) {
        if constexpr (Width == 8)
            return QString::fromUtf8(reinterpret_cast<const char*>(units), qsizetype(offset))
                .size();
        else
            return qsizetype(offset);
    }
    void release() {
        L::jitStackFree(jitStack_);
        L::matchContextFree(matchContext_);
        L::matchDataFree(matchData_);
        L::codeFree(code_);
        jitStack_ = nullptr;
        matchContext_ = nullptr;
        matchData_ = nullptr;
        code_ = nullptr;
    }

    typename L::Code* code_ = nullptr;
    typename L::MatchData* matchData_ = nullptr;
    typename L::MatchContext* matchContext_ = nullptr;
    typename L::JitStack* jitStack_ = nullptr;
    bool jitTried_ = false;
    bool jitCompiled_ = false;
};

} // namespace wexlo::pcre
