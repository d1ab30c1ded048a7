// The line processor's quick paths: when a window may take them, and the ways through a window
// held whole or read a part at a time.
#include "engine/TailFastScanner.h"

#include "platform/CodePage.h"
#include "util/VantuRegex.h"

namespace wexlo::quick {

// When set (only through SetQuickCutPortableForTesting in this code), the index build and the
// address search take their portable loops instead of the SSE2 or AVX2 ones.
std::atomic<bool> portableOnly{false};
// Bytes of the ANSI code page read as ASCII exactly for ASCII and as non-ASCII otherwise, so a
// word of ASCII bytes is found in the bytes exactly where the decoded line holds it (a character
// in UTF-8, which ANSI text may hold, has no ASCII byte either).
bool ansiKeepsAscii() {
    // Computed once, on the first call. Every one of the 256 bytes is checked: a byte below 0x80
    // must map to itself, and a byte from 0x80 up must map to a unit from 0x80 up. A single byte
    // that crosses that line turns the quick way off for ANSI windows.
    static const bool keeps = [] {
        for (int c = 0; c < 256; ++c) {
            if ((c < 0x80) != (kAnsiCodePage[c] < 0x80) || (c < 0x80 && kAnsiCodePage[c] != c)) {
                return false;
            }
        }
        return true;
    }();
    return keeps;
}

} // namespace wexlo::quick

namespace wexlo {

using quick::ansiKeepsAscii;
using quick::isAsciiDigit;
using quick::isBreak;
using quick::isDigitOrDot;
using quick::portableOnly;
using quick::Scanner;

namespace {

// An empty word matches anywhere, including inside a replacement, so it counts as a possible
// match. So does any word with a digit, dot, bracket or question mark: for example, {"error",
// "10.0"} gives true because of "10.0".
bool wordsMayMatchAnAddress(const std::vector<QByteArray>& words) {
    return std::any_of(words.begin(), words.end(), [](const QByteArray& w) {
        return w.isEmpty() || std::any_of(w.begin(), w.end(), [](char c) {
                   return isDigitOrDot(static_cast<unsigned char>(c)) || c == '[' || c == ']' ||
                          c == '?';
               });
    });
}

// A word is ASCII, which a name's UTF-8 bytes hold only as its ASCII characters: the name is
// searched as it stands, with no text made for each of the cache's names.
bool nameHoldsAWord(const QString& name, const std::vector<QByteArray>& words) {
    return std::any_of(words.begin(), words.end(), [&name](const QByteArray& w) {
        return name.contains(QLatin1StringView(w));
    });
}

} // namespace

// The cheap test of the words runs first, so the host names are walked only when no word can match
// the characters of an address itself.
bool AddressesMayMatch(const std::vector<QByteArray>& words, IHostNames& names) {
    if (wordsMayMatchAnAddress(words)) {
        return true;
    }
    return names.AnyName([&words](const QString& name) { return nameHoldsAWord(name, words); });
}

// Same first test as AddressesMayMatch, but only the names changed since stamp are searched. The
// first argument of each change is not looked at.
std::optional<bool> AddressesMayMatchSince(const std::vector<QByteArray>& words, IHostNames& names,
                                           uint64_t stamp) {
    if (wordsMayMatchAnAddress(words)) {
        return true;
    }
    bool holds = false;
    const bool known = names.ChangesSince(stamp, [&](const QString&, const QString& name) {
        // After the first hit, || skips the search for the rest of the names, although
        // ChangesSince still delivers them.
        holds = holds || nameHoldsAWord(name, words);
    });
    // When the changes since stamp cannot be told, this gives no answer rather than one resting on
    // part of the names.
    if (!known) {
        return std::nullopt;
    }
    return holds;
}

void AskAddresses(const unsigned char* b, int64_t available, int64_t from, int64_t to,
                  bool killSpace, TAddressNames& names) {
    // p moves over whole runs of digits and dots, so a digit inside a run is never taken as the
    // start of an address.
    for (int64_t p = std::max<int64_t>(0, from); p < to;) {
        if (!isAsciiDigit(b[p])) {
            ++p;
            continue;
        }
        // A token starts at the window's first byte, after a line break, after an address
        // delimiter, or after a tab when Kill space will turn that tab into a blank.
        const bool starts = p == 0 || isBreak(b[p - 1]) || StartsAddressToken(b[p - 1]) ||
                            (killSpace && b[p - 1] == 9);
        // The run may go past `to`, up to `available`, so an address that begins just before `to`
        // is measured whole.
        int64_t e = p + 1;
        while (e < available && isDigitOrDot(b[e])) {
            ++e;
        }
        // No position inside the run starts an address: each has a digit or a dot before it.
        if (starts && e - p >= 7 && e - p <= TAddressNames::kMaxAddressChars) {
            names.Ask(b + p, static_cast<int>(e - p));
        }
        p = e;
    }
}

// Declines for UTF-16 in either byte order and for OEM, when there is no compiled plain filter,
// when the filter is inverted, and when Kill blank line is on. ANSI windows also need a code page
// that keeps ASCII.
bool QuickCutApplies(const TCutSettings& s, const QString& filterPattern, bool filterCompiled) {
    const bool byteEncoding =
        s.fileType != txUTF16 && s.fileType != txUTF16BIG && s.fileType != txOEMOrByte;
    if (!byteEncoding || !s.filterOn || !s.filterPattern || !filterCompiled || s.invertFilter ||
        s.killBlankLine || !(s.fileType == txUTF8 || ansiKeepsAscii())) {
        return false;
    }
    // No value when the pattern is not a plain list of words; that declines here and leaves the
    // pattern to QuickRegexApplies.
    const auto words = LiteralAlternatives(filterPattern);
    // Kill space collapses blanks before the filter sees the line, so a word holding a blank could
    // match differently; such a word refuses the quick way.
    return words &&
           (!s.killSpace || std::none_of(words->begin(), words->end(),
                                         [](const QByteArray& w) { return w.contains(' '); }));
}

bool PatternReadsAlikeOnBytes(const QString& pattern) {
    // These are plain substring tests, so a pattern that merely contains one of these texts,
    // escaped or inside a class, is refused too.
    static const char16_t* const kRefused[] = {u"\\A", u"\\z",  u"\\Z", u"\\G", u"\\K", u"\\C",
                                               u"(?!", u"(?<!", u"(?(", u"(?C", u"(*",  u"(?^"};
    for (const char16_t* r : kRefused) {
        if (pattern.contains(QStringView(r))) {
            return false;
        }
    }
    // An option setting such as "(?i)" or "(?s-x:" may not touch the multiline option.
    for (qsizetype i = pattern.indexOf(QStringLiteral("(?")); i >= 0;
         i = pattern.indexOf(QStringLiteral("(?"), i + 2)) {
        // k runs over the letters and '-' after "(?". Example: "(?im)" gives "im", which holds m,
        // so the pattern is refused; "(?i)" passes; "(?<n>" stops at once (k == i + 2) and is not
        // an option setting.
        qsizetype k = i + 2;
        while (k < pattern.size() && (pattern[k].isLetter() || pattern[k] == u'-')) {
            ++k;
        }
        if (k > i + 2 && k < pattern.size() && (pattern[k] == u')' || pattern[k] == u':') &&
            pattern.mid(i + 2, k - i - 2).contains(u'm')) {
            return false;
        }
    }
    return true;
}

// Unlike QuickCutApplies, Kill space and reverse DNS both refuse here, and a list of words is
// refused because QuickCut takes it.
bool QuickRegexApplies(const TCutSettings& s, const QString& filterPattern, bool filterCompiled) {
    const bool byteEncoding =
        s.fileType != txUTF16 && s.fileType != txUTF16BIG && s.fileType != txOEMOrByte;
    return byteEncoding && s.filterOn && s.filterPattern && filterCompiled && !s.invertFilter &&
           !s.killSpace && !s.killBlankLine && !s.reverseDNS &&
           (s.fileType == txUTF8 || ansiKeepsAscii()) && !LiteralAlternatives(filterPattern) &&
           PatternReadsAlikeOnBytes(filterPattern);
}

// The byte-order mark is skipped, and a count below the mark's length clamps to zero bytes. The
// scanner gets no words and no index.
bool QuickCutRegex(const char* bytes, ByteCount count, ByteCount bomCount, TxFileType type,
                   TByteRegex& regex, int before, TLineProcessor& processor,
                   const TProgressFn& progress) {
    // A static empty list, so the reference the Scanner holds stays valid.
    static const std::vector<QByteArray> noWords;
    const int bomBytes = static_cast<int>(bomCount.get());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes) + bomBytes;
    const int64_t n = std::max<int64_t>(0, (count - bomCount).get());
    return Scanner(b, n, bomBytes, type, noWords, before, processor, nullptr)
        .runRegex(regex, progress);
}

namespace {

// The part size, 1 << 20 = 1,048,576 bytes by default. It is read with relaxed ordering because it
// is a lone setting.
std::atomic<int64_t> streamPartBytes{1 << 20};

} // namespace

ByteCount QuickStreamPartBytes() {
    return ByteCount{streamPartBytes.load(std::memory_order_relaxed)};
}

void SetQuickStreamPartBytesForTesting(ByteCount bytes) {
    // Zero or a negative size gives the default back.
    streamPartBytes = bytes > ByteCount{0} ? bytes.get() : int64_t{1} << 20;
}

bool QuickCutStreamed(TFileWindowReader& reader, TTailReadBuffer& buffer, TxFileType type,
                      const std::vector<QByteArray>* words, TByteRegex* regex, int before,
                      TLineProcessor& processor, const TProgressFn& progress, ByteCount& bomBytes,
                      const TPartFn& onPart, const TPartsResume* resume,
                      const std::function<void(const TPartsResume&)>& onResumePoint) {
    static const std::vector<QByteArray> noWords;
    // An empty word list declines at once.
    if (words != nullptr && words->empty()) {
        return false;
    }
    // At least a huge page (TBigBlock): a new process faults it in at once, not a small page at
    // a time.
    constexpr int64_t kPartBlockBytes = int64_t{2} << 20;
    // The window's full length, given to every part's scanner so it knows where the window ends.
    const int64_t windowEnd = reader.countBytes().get();
    // ReadWindowInParts calls the lambda once for each part. The lambda returns the offset in the
    // part from which bytes are carried into the next part, or -1 to decline. progress goes to the
    // reader, not to the scanners.
    return ReadWindowInParts(
        reader, buffer, QuickStreamPartBytes(), ByteCount{kPartBlockBytes}, type, progress,
        bomBytes,
        [&](const char* part, int64_t windowOffset, int64_t bytes, bool last) {
            if (onPart) {
                onPart(part, windowOffset, bytes);
            }
            // A new Scanner for each part. The processor is shared across parts, so its results
            // build up from part to part.
            Scanner scanner(reinterpret_cast<const unsigned char*>(part), bytes,
                            static_cast<int>(bomBytes.get()), type,
                            words != nullptr ? *words : noWords, before, processor, nullptr);
            scanner.SetPart(windowOffset, last, windowEnd);
            const bool whole = words != nullptr ? scanner.run(TProgressFn())
                                                : scanner.runRegex(*regex, TProgressFn());
            // keepFrom is where the context lines, up to `before` of them, start that the next
            // part may show before a hit.
            return whole ? scanner.keepFrom() : int64_t{-1};
        },
        resume, onResumePoint);
}

bool QuickCutWindowStart(const char* bytes, int64_t n, int64_t windowEnd, TxFileType type,
                         const std::vector<QByteArray>* words, TByteRegex* regex, int before,
                         TLineProcessor& processor) {
    static const std::vector<QByteArray> noWords;
    // Exactly one of words and regex must be given, and the words must not be empty.
    if ((words == nullptr) == (regex == nullptr) || (words != nullptr && words->empty())) {
        return false;
    }
    Scanner scanner(reinterpret_cast<const unsigned char*>(bytes), n, 0, type,
                    words != nullptr ? *words : noWords, before, processor, nullptr);
    // The part starts at offset 0 of the window and is never its last, so trailing lines go to
    // keepFrom instead of being counted as finished.
    scanner.SetPart(0, false, windowEnd);
    const bool whole =
        words != nullptr ? scanner.run(TProgressFn()) : scanner.runRegex(*regex, TProgressFn());
    // keepFrom equal to n means no line was left over for a following part.
    return whole && scanner.keepFrom() == n;
}

void SetQuickCutPortableForTesting(bool portable) {
    portableOnly = portable;
}

bool QuickCut(const char* bytes, ByteCount count, ByteCount bomCount, TxFileType type,
              const std::vector<QByteArray>& words, int before, TLineProcessor& processor,
              const TProgressFn& progress) {
    const int bomBytes = static_cast<int>(bomCount.get());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes) + bomBytes;
    const int64_t n = std::max<int64_t>(0, (count - bomCount).get());
    // An empty word list declines; b and n above are only pointer arithmetic.
    if (words.empty()) {
        return false;
    }
    return Scanner(b, n, bomBytes, type, words, before, processor, nullptr).run(progress);
}

bool QuickCut(const char* bytes, ByteCount count, ByteCount bomCount, TxFileType type,
              const std::vector<QByteArray>& words, int before, TLineProcessor& processor,
              const TProgressFn& progress, const TQuickScanIndex& index) {
    const int bomBytes = static_cast<int>(bomCount.get());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes) + bomBytes;
    const int64_t n = std::max<int64_t>(0, (count - bomCount).get());
    if (words.empty()) {
        return false;
    }
    // An index begun over other bytes is passed as null, and the scanner then reads the window
    // itself.
    const TQuickScanIndex* usable = index.bytes() == bytes ? &index : nullptr;
    return Scanner(b, n, bomBytes, type, words, before, processor, usable).run(progress);
}

} // namespace wexlo
