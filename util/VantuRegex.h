// The program's regular expressions: a compiled PCRE2 pattern (16-bit library) with the fixed
// options of the program, matched against QString data in place.
#pragma once

#include "util/VantuTypes.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

namespace wexlo {

// A pattern that cannot be compiled: empty, or not valid. The message names the pattern and, for
// an invalid one, the offset (0-based, in UTF-16 units) where the compiler stopped.
class ERegexError : public Exception {
    using Exception::Exception;
};

// Where a match lies in the subject: 0-based start and length in UTF-16 units. `start` is -1
// when there was no match.
struct TXRegexMatch {
    qsizetype start = -1;
    qsizetype length = 0;
    explicit operator bool() const { return start >= 0; }
};

// One compiled pattern with its own match data.
//
// Patterns are compiled case-sensitive with PCRE2_UTF and newline convention ANY, and JIT
// compiled where the library supports it. Every match runs with PCRE2_NOTEMPTY, so a match of
// no characters never counts: "x*" only matches a subject that holds an x.
//
// A subject may hold lone surrogates (UTF-16 text read as it is): they read as U+FFFD for
// matching, and positions in the result still refer to the subject. Only a subject that holds
// one is copied, into scratch space kept by the object.
//
// Each match is bounded (match, depth and heap limits), so a pathological pattern cannot hang a
// pass: a match that reaches a limit counts as no match, and lastHitLimit() tells the caller.
//
// Not for sharing between threads: matching writes the object's match data and scratch space.
// Use one object per thread or per pass.
class TXRegex {
public:
    // The match limit used when none is given: far above what a sound pattern needs for one
    // line, low enough that a runaway one gives up within milliseconds.
    static constexpr uint32_t kDefaultMatchLimit = 1'000'000;

    // Compiles pattern. Throws ERegexError when the pattern is empty ("No regular expression
    // given") or invalid (the library's message with the offset).
    explicit TXRegex(const QString& pattern, uint32_t matchLimit = kDefaultMatchLimit);
    ~TXRegex();
    TXRegex(TXRegex&&) noexcept;
    TXRegex& operator=(TXRegex&&) noexcept;
    TXRegex(const TXRegex&) = delete;
    TXRegex& operator=(const TXRegex&) = delete;

    const QString& pattern() const { return pattern_; }

    // True when the pattern matches anywhere in subject.
    bool Matches(QStringView subject);

    // The first match that starts at or after start (0-based). A start inside a surrogate pair
    // moves to the next character; a start past the end gives no match.
    TXRegexMatch Match(QStringView subject, qsizetype start = 0);

    // True when the last Matches or Match gave up at a limit (and so reported no match).
    bool lastHitLimit() const { return lastHitLimit_; }
    // How many matches gave up at a limit since the object was made.
    quint64 limitHits() const { return limitHits_; }

private:
    struct Pcre;
    TXRegexMatch run(QStringView subject, qsizetype start);

    QString pattern_;
    std::unique_ptr<Pcre> pcre_;
    std::vector<char16_t> scratch_;
    bool lastHitLimit_ = false;
    quint64 limitHits_ = 0;
};

// The same pattern compiled for UTF-8 bytes (PCRE2's 8-bit library), to find the lines of a
// window worth a closer look without decoding them. Compiled with PCRE2_UTF, PCRE2_MULTILINE
// and newline convention ANY, so that over many lines "^" and "$" also hold at each line's
// edges; every search runs with PCRE2_NOTEMPTY. (PCRE2_MATCH_INVALID_UTF is not used: its JIT
// code misses matches after characters of several bytes.) Not for sharing between threads.
class TByteRegex {
public:
    // Compiles pattern (converted to UTF-8). Throws ERegexError when it cannot be compiled or
    // JIT compiled: without JIT a search over a whole window is not worth its cost.
    explicit TByteRegex(const QString& pattern, uint32_t matchLimit = 10'000'000);
    ~TByteRegex();
    TByteRegex(const TByteRegex&) = delete;
    TByteRegex& operator=(const TByteRegex&) = delete;

    // Where the first match in subject[0, length) that starts at or after start begins (bytes
    // before start are still seen by look-behinds). subject[0, length) must be well-formed UTF-8
    // (it is not checked again). -1 when there is none; -2 when the search
    // gave up at a limit or failed.
    int64_t Find(const char* subject, int64_t length, int64_t start);

private:
    struct Pcre;
    std::unique_ptr<Pcre> pcre_;
};

} // namespace wexlo
