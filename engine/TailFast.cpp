#include "engine/TailFast.h"

#include "platform/CodePage.h"
#include "util/VantuRegex.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace wexlo {

namespace {

std::atomic<bool> portableOnly{false};

bool isBreak(unsigned char c) {
    return c == 10 || c == 13;
}

bool isAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool isDigitOrDot(unsigned char c) {
    return isAsciiDigit(c) || c == '.';
}

// True when a word can match a line over replacement: within it, around it, or beginning or
// ending inside it (a word met only outside every replacement of a line is met in the line as
// it was before the rewrite).
bool replacementMayMatch(const QString& replacement, const std::vector<QByteArray>& words) {
    const QByteArray text = replacement.toUtf8();
    for (const QByteArray& w : words) {
        if (w.isEmpty() || text.contains(w) || w.contains(text)) {
            return true;
        }
        const qsizetype most = std::min(w.size(), text.size()) - 1;
        for (qsizetype k = 1; k <= most; ++k) {
            if (w.endsWith(text.left(k)) || w.startsWith(text.right(k))) {
                return true;
            }
        }
    }
    return false;
}

// The first byte of each word, and the dot of an address with addressDots.
std::vector<unsigned char> firstBytes(const std::vector<QByteArray>& words, bool addressDots) {
    std::vector<unsigned char> firsts;
    for (const QByteArray& w : words) {
        if (w.isEmpty()) {
            continue;
        }
        const auto c = static_cast<unsigned char>(w[0]);
        if (std::find(firsts.begin(), firsts.end(), c) == firsts.end()) {
            firsts.push_back(c);
        }
    }
    if (addressDots && std::find(firsts.begin(), firsts.end(), '.') == firsts.end()) {
        firsts.push_back('.');
    }
    return firsts;
}

// Bytes of the ANSI code page read as ASCII exactly for ASCII and as non-ASCII otherwise, so a
// word of ASCII bytes is found in the bytes exactly where the decoded line holds it (a character
// in UTF-8, which ANSI text may hold, has no ASCII byte either).
bool ansiKeepsAscii() {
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

// As the cutter cleans with Kill space: a tab becomes a blank, and a blank after a blank is
// dropped. Most lines need nothing: they are read in blocks up to the first change, and
// rewritten in place from there.
void cleanBlanks(QString& line) {
    const char16_t* r = reinterpret_cast<const char16_t*>(line.constData());
    const qsizetype size = line.size();
    if (size == 0) {
        return;
    }
    // The first change, past a first character that is no tab.
    qsizetype i = 0;
    if (r[0] != 9) {
        constexpr qsizetype kBlock = 32;
        for (i = 1; i + kBlock <= size; i += kBlock) {
            bool change = false;
            for (qsizetype k = i; k < i + kBlock; ++k) {
                change |= (r[k] == 9) | ((r[k] == 32) & (r[k - 1] == 32));
            }
            if (change) {
                break;
            }
        }
        while (i < size && r[i] != 9 && !(r[i] == 32 && r[i - 1] == 32)) {
            ++i;
        }
        if (i == size) {
            return;
        }
    }
    char16_t* d = reinterpret_cast<char16_t*>(line.data());
    qsizetype n = i;
    char16_t previous = n > 0 ? d[n - 1] : char16_t(0);
    for (; i < size; ++i) {
        const char16_t c = d[i] == 9 ? char16_t(32) : d[i];
        d[n] = c;
        n += !(c == 32 && previous == 32);
        previous = c;
    }
    line.truncate(n);
}

QString Scanner::decode(int64_t s, int64_t e) const {
    QString line = decodeRaw(s, e);
    if (killSpace_) {
        cleanBlanks(line);
    }
    return line;
}

QString Scanner::decodeRaw(int64_t s, int64_t e) const {
    const int64_t len = e - s;
    if (len <= 0) {
        return QString();
    }
    // The scan did not look at the bytes of the lines it hands over: a NUL byte is seen here.
    if (std::memchr(b_ + s, 0, static_cast<size_t>(len)) != nullptr) {
        sawNul_ = true;
    }
    if (ansi_) {
        // No character in UTF-8 holds a line break byte, so the line decodes alone as it does
        // in the whole window.
        QString out(static_cast<qsizetype>(len), Qt::Uninitialized);
        int used = 0;
        const int units =
            AnsiToUtf16Buffer(reinterpret_cast<char16_t*>(out.data()), static_cast<int>(len),
                              reinterpret_cast<const char*>(b_ + s), used, static_cast<int>(len));
        out.truncate(units);
        return out;
    }
    if (!utf8_) {
        QString out(static_cast<qsizetype>(len), Qt::Uninitialized);
        char16_t* d = reinterpret_cast<char16_t*>(out.data());
        for (int64_t i = 0; i < len; ++i) {
            d[i] = kAnsiCodePage[b_[s + i]];
        }
        return out;
    }
    // The line break and the bytes after it end the line's last sequence as they do in the
    // whole window, not as the end of the bytes would.
    QString out(static_cast<qsizetype>(len), Qt::Uninitialized);
    const int64_t units =
        DecodeUtf8RunAsInWindow(reinterpret_cast<const char*>(b_ + s), len, held_ - e,
                                reinterpret_cast<char16_t*>(out.data()));
    out.truncate(static_cast<qsizetype>(units));
    return out;
}

int64_t Scanner::decodeRun(int64_t s, int64_t e, char16_t* out) const {
    if (e <= s) {
        return 0;
    }
    const auto* in = reinterpret_cast<const char*>(b_ + s);
    if (utf8_) {
        // The ASCII byte at e and the bytes after it end the run's last sequence as they do in
        // the whole window.
        return DecodeUtf8RunAsInWindow(in, e - s, held_ - e, out);
    }
    // A byte of the ANSI rule that begins no whole character stands alone, whatever follows.
    const int64_t withNext = e < n_ ? e - s + 1 : e - s;
    int used = 0;
    const int n = static_cast<int>(withNext);
    int units = AnsiToUtf16Buffer(out, n, in, used, n);
    // The byte at e is ASCII: one unit of its own.
    if (e < n_) {
        --units;
    }
    return units;
}

qsizetype Scanner::findAddresses(int64_t s, int64_t e) {
    TAddressNames& names = *proc_.addressNames();
    replaced_.clear();
    qsizetype extra = 0;
    // A digit that begins a token (at s, or after a delimiter), p + 7 <= e: no position inside
    // a run of digits and dots begins one, so the runs can be judged in any order of finding.
    const auto token = [&](int64_t p) {
        int64_t end = p + 1;
        while (end < e && isDigitOrDot(b_[end])) {
            ++end;
        }
        const int64_t length = end - p;
        if (length >= 7 && length <= TAddressNames::kMaxAddressChars) {
            const int k = static_cast<int>(length);
            const TAddressNames::Entry& entry =
                p + 16 <= n_ ? names.FindPadded(b_ + p, k) : names.Find(b_ + p, k);
            if (entry.address()) {
                replaced_.push_back({p, end, entry});
                extra += TAddressNames::ReplacementSize(entry, length);
            }
        }
    };
    // The shortest address, 1.1.1.1, has 7 characters.
    const int64_t lastStart = e - 7;
    int64_t p = s;
#if defined(__SSE2__)
    if (!portableOnly.load(std::memory_order_relaxed)) {
        const __m128i zero = _mm_set1_epi8('0');
        const __m128i nine = _mm_set1_epi8(9);
        for (; p <= lastStart && p + 16 <= n_; p += 16) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p));
            const __m128i before =
                p > 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p - 1))
                      : _mm_slli_si128(c, 1);
            const __m128i d = _mm_sub_epi8(c, zero);
            const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
            const __m128i delimiter =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8(' ')),
                                                       _mm_cmpeq_epi8(before, _mm_set1_epi8('/'))),
                                          _mm_or_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8(':')),
                                                       _mm_cmpeq_epi8(before, _mm_set1_epi8('=')))),
                             _mm_or_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8('@')),
                                          _mm_cmpeq_epi8(before, _mm_set1_epi8('['))));
            uint32_t starts =
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(digit, delimiter)));
            if (p == s && isAsciiDigit(b_[p])) {
                starts |= 1;
            }
            if (lastStart - p < 15) {
                starts &= (uint32_t{1} << (lastStart - p + 1)) - 1;
            }
            if (starts != 0 && p + 32 <= n_) {
                // A token of fewer than 7 characters is no address: only a start that 6 more
                // digits or dots follow is looked at (the line's break is neither).
                const __m128i dot = _mm_set1_epi8('.');
                const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p + 16));
                const __m128i d2 = _mm_sub_epi8(c2, zero);
                const uint32_t runs =
                    static_cast<uint32_t>(
                        _mm_movemask_epi8(_mm_or_si128(digit, _mm_cmpeq_epi8(c, dot)))) |
                    static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
                        _mm_cmpeq_epi8(_mm_min_epu8(d2, nine), d2), _mm_cmpeq_epi8(c2, dot))))
                        << 16;
                uint32_t seven = runs;
                for (int k = 1; k < 7; ++k) {
                    seven &= runs >> k;
                }
                starts &= seven;
            }
            for (; starts != 0; starts &= starts - 1) {
                token(p + __builtin_ctz(starts));
            }
        }
    }
#endif
    for (; p <= lastStart; ++p) {
        if (isAsciiDigit(b_[p]) && (p == s || StartsAddressToken(b_[p - 1]))) {
            token(p);
        }
    }
    return extra;
}

QString Scanner::decodeRewritten(int64_t s, int64_t e) {
    const int64_t len = e - s;
    if (len <= 0) {
        return QString();
    }
    if (std::memchr(b_ + s, 0, static_cast<size_t>(len)) != nullptr) {
        sawNul_ = true;
    }
    const qsizetype extra = findAddresses(s, e);
    if (replaced_.empty()) {
        return decodeRaw(s, e);
    }
    // Every unit takes a byte at least: the line's bytes and its break, and the replacements.
    QString out(static_cast<qsizetype>(len + 1) + extra, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    int64_t copied = s;
    const TAddressNames& names = *proc_.addressNames();
    for (const Replaced& r : replaced_) {
        d += decodeRun(copied, r.start, d);
        d = names.WriteReplacement(r.entry, b_ + r.start, r.end - r.start, d);
        copied = r.end;
    }
    d += decodeRun(copied, e, d);
    out.truncate(d - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

QByteArrayView Scanner::keptRewritten(int64_t s, int64_t e, int64_t& units) {
    rewritten_.clear();
    const TAddressNames& names = *proc_.addressNames();
    int64_t copied = s;
    for (const Replaced& r : replaced_) {
        rewritten_.append(reinterpret_cast<const char*>(b_ + copied),
                          static_cast<size_t>(r.start - copied));
        names.AppendKept(r.entry, b_ + r.start, r.end - r.start, rewritten_);
        // An address is ASCII: a unit a byte.
        units += TAddressNames::ReplacementSize(r.entry, r.end - r.start) - (r.end - r.start);
        copied = r.end;
    }
    rewritten_.append(reinterpret_cast<const char*>(b_ + copied), static_cast<size_t>(e - copied));
    return QByteArrayView(rewritten_.data(), static_cast<qsizetype>(rewritten_.size()));
}

void Scanner::hand(int64_t s, int64_t e, int64_t lineEnd, std::optional<bool> holds) {
    if (judged_) {
        // Most lines are kept as their bytes stand (their addresses replaced), the words telling
        // the filter's verdict.
        QByteArrayView bytes(reinterpret_cast<const char*>(b_ + s), e - s);
        int64_t units = PlainLineUnits(bytes, killSpace_);
        if (units >= 0) {
            if (rewriteBytes_) {
                findAddresses(s, e);
                if (!replaced_.empty()) {
                    bytes = keptRewritten(s, e, units);
                }
            }
            proc_.ProcessEncodedLine(bytes, units, origin_ + lineEnd,
                                     holds ? *holds : HoldsAnyWord(bytes, words_));
            return;
        }
    }
    if (rewriteBytes_) {
        proc_.ProcessRewrittenLine(decodeRewritten(s, e), origin_ + lineEnd);
    } else {
        proc_.ProcessLine(decode(s, e), origin_ + lineEnd);
    }
}

Scanner::Span Scanner::previousLine(int64_t lineStart) const {
    // The run of break characters before lineStart, read forward from its first character: its
    // last line break ends the previous line, and every other one stands for an empty line.
    int64_t r = lineStart - 1;
    while (r > nextLineStart_ && isBreak(b_[r - 1])) {
        --r;
    }
    int64_t last = r;
    int count = 0;
    for (int64_t x = r; x < lineStart;) {
        last = x;
        ++count;
        x += (x + 1 < lineStart && b_[x + 1] != b_[x]) ? 2 : 1;
    }
    if (count >= 2) {
        return {last, last};
    }
    return {startOfLine(r), r};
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

int64_t Scanner::lines() {
    const int64_t lineNo = breaks_;
    const int64_t lineStart = lastBreakChar_ + 1;
    const int64_t gap = lineNo - nextLine_;
    std::vector<Span>& before = beforeSpans_;
    before.clear();
    const int64_t want = std::min<int64_t>(gap, before_);
    for (int64_t s = lineStart; static_cast<int64_t>(before.size()) < want;) {
        const Span span = previousLine(s);
        before.push_back(span);
        s = span.start;
    }
    proc_.SkipRejected(LineCount{gap - want});
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        // The scan met no word in them.
        hand(it->start, it->end, it->end, false);
    }
    // The hit holds a word, unless it may be an address whose replacement a word may match.
    return linesFrom(lineStart, lineNo, !addressDots_);
}

int64_t Scanner::linesFrom(int64_t s, int64_t no, bool firstHolds) {
    for (std::optional<bool> holds = firstHolds ? std::optional(true) : std::nullopt;;
         holds.reset()) {
        const int64_t e = findBreak(s);
        if (e >= n_) {
            const bool content =
                std::any_of(b_ + s, b_ + n_, [](unsigned char c) { return c > 32; });
            if (content) {
                hand(s, n_, n_, holds);
            }
            finished_ = true;
            return n_;
        }
        hand(s, e, e, holds);
        ++no;
        s = (e + 1 < n_ && isBreak(b_[e + 1]) && b_[e + 1] != b_[e]) ? e + 2 : e + 1;
        if (!proc_.showingAfter() || s >= n_) {
            break;
        }
    }
    nextLine_ = no;
    nextLineStart_ = s;
    breaks_ = no;
    openBreak_ = -2;
    lastBreakChar_ = s - 1;
    return s;
}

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

// Indexes the whole blocks of bytes[from, to) (multiples of 64).
__attribute__((target("avx2,popcnt,lzcnt,bmi"), flatten)) void
indexAvx2(const unsigned char* bytes, int64_t from, int64_t to,
          const std::vector<unsigned char>& firsts, uint64_t* lineFeeds, uint64_t* other) {
    const Avx2Masks masks(firsts);
    for (int64_t pos = from; pos < to; pos += 64) {
        const BlockMasks m = masks(bytes + pos);
        const int64_t i = pos >> 6;
        lineFeeds[i] = m.lf;
        setBlockBit(other, i, m.other != 0);
    }
}

// LZCNT has no name that every compiler's __builtin_cpu_supports knows (clang 14 has none): the
// processor reports it in CPUID leaf 0x80000001 (ECX bit 5).
bool haveLzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                             __builtin_cpu_supports("bmi") && haveLzcnt();
    return have;
}
#endif

#if defined(__SSE2__)
// Bit k set when bytes[k] is a digit or a dot, for the 16 bytes from bytes on.
unsigned digitOrDotBits(const unsigned char* bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i dot = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, dot)));
}
#endif

bool Scanner::addressMayMatch(int64_t p) {
    // The run of digits and dots around p: [s, e).
    int64_t s = -1;
    int64_t e = -1;
#if defined(__SSE2__)
    if (p >= 16 && p + 16 <= n_) {
        const unsigned notBefore = ~digitOrDotBits(b_ + p - 16) & 0xFFFF;
        const unsigned notAfter = ~digitOrDotBits(b_ + p) & 0xFFFF;
        if (notBefore != 0 && notAfter != 0) {
            s = p - 16 + (32 - __builtin_clz(notBefore));
            e = p + __builtin_ctz(notAfter);
        }
    }
#endif
    if (s < 0) {
        s = p;
        while (s > 0 && p - s <= TAddressNames::kMaxAddressChars && isDigitOrDot(b_[s - 1])) {
            --s;
        }
        e = p + 1;
        while (e < n_ && isDigitOrDot(b_[e])) {
            ++e;
        }
        if (s > 0 && isDigitOrDot(b_[s - 1])) {
            addressesSeenTo_ = e;
            return false; // longer than an address
        }
    }
    addressesSeenTo_ = e;
    const int64_t length = e - s;
    if (length < 7 || length > TAddressNames::kMaxAddressChars || !isAsciiDigit(b_[s])) {
        return false;
    }
    // Kill space turns a tab before the address into a blank before the rewrite sees the line.
    if (s > 0) {
        const unsigned char c = b_[s - 1];
        if (!isBreak(c) && !StartsAddressToken(c) && !(killSpace_ && c == 9)) {
            return false;
        }
    }
    TAddressNames* names = proc_.addressNames();
    if (names == nullptr) {
        return false;
    }
    TAddressNames::Entry& entry = s + 16 <= n_ ? names->FindPadded(b_ + s, static_cast<int>(length))
                                               : names->Find(b_ + s, static_cast<int>(length));
    if (!entry.address()) {
        return false;
    }
    if (entry.holdsWord < 0) {
        entry.holdsWord =
            replacementMayMatch(names->Replacement(entry, b_ + s, length), words_) ? 1 : 0;
    }
    return entry.holdsWord == 1;
}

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

bool Scanner::start(int64_t& p) {
    p = 0;
    if (proc_.showingAfter() && n_ > 0) {
        p = linesFrom(0, 0, false);
        if (sawNul_) {
            return false;
        }
    }
    return true;
}

void Scanner::end() {
    if (finished_) {
        return;
    }
    if (lastPart_) {
        finish();
        return;
    }
    // Every line of the part ends in it: up to `before` of the last lines not handled stay for
    // the next part, which may show them before a hit.
    const int64_t gap = breaks_ - nextLine_;
    const int64_t want = std::min<int64_t>(gap, before_);
    int64_t s = n_;
    for (int64_t k = 0; k < want; ++k) {
        s = previousLine(s).start;
    }
    proc_.SkipRejected(LineCount{gap - want});
    keepFrom_ = s;
}

void Scanner::finish() {
    const int64_t lastStart = lastBreakChar_ + 1;
    const bool trailing = std::any_of(b_ + std::max(lastStart, nextLineStart_), b_ + n_,
                                      [](unsigned char c) { return c > 32; });
    proc_.SkipRejected(LineCount{breaks_ - nextLine_ + (trailing ? 1 : 0)});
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

} // namespace

bool AddressesMayMatch(const std::vector<QByteArray>& words, IHostNames& names) {
    for (const QByteArray& w : words) {
        if (w.isEmpty() || std::any_of(w.begin(), w.end(), [](char c) {
                return isDigitOrDot(static_cast<unsigned char>(c)) || c == '[' || c == ']' ||
                       c == '?';
            })) {
            return true;
        }
    }
    // A word is ASCII, which a name's UTF-8 bytes hold only as its ASCII characters: the name
    // is searched as it stands, with no text made for each of the cache's names.
    return names.AnyName([&words](const QString& name) {
        return std::any_of(words.begin(), words.end(), [&name](const QByteArray& w) {
            return name.contains(QLatin1StringView(w));
        });
    });
}

void AskAddresses(const unsigned char* b, int64_t available, int64_t from, int64_t to,
                  bool killSpace, TAddressNames& names) {
    for (int64_t p = std::max<int64_t>(0, from); p < to;) {
        if (!isAsciiDigit(b[p])) {
            ++p;
            continue;
        }
        const bool starts = p == 0 || isBreak(b[p - 1]) || StartsAddressToken(b[p - 1]) ||
                            (killSpace && b[p - 1] == 9);
        int64_t e = p + 1;
        while (e < available && isDigitOrDot(b[e])) {
            ++e;
        }
        // No position inside the run starts an address: each has a digit or a dot before it.
        if (starts && e - p >= 7 && e - p <= TAddressNames::kMaxAddressChars) {
            names.Find(b + p, static_cast<int>(e - p));
        }
        p = e;
    }
}

bool QuickCutApplies(const TCutSettings& s, const QString& filterPattern, bool filterCompiled) {
    const bool byteEncoding =
        s.fileType != txUTF16 && s.fileType != txUTF16BIG && s.fileType != txOEMOrByte;
    if (!byteEncoding || !s.filterOn || !s.filterPattern || !filterCompiled || s.invertFilter ||
        s.killBlankLine || !(s.fileType == txUTF8 || ansiKeepsAscii())) {
        return false;
    }
    const auto words = LiteralAlternatives(filterPattern);
    return words &&
           (!s.killSpace || std::none_of(words->begin(), words->end(),
                                         [](const QByteArray& w) { return w.contains(' '); }));
}

bool PatternReadsAlikeOnBytes(const QString& pattern) {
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

bool QuickRegexApplies(const TCutSettings& s, const QString& filterPattern, bool filterCompiled) {
    const bool byteEncoding =
        s.fileType != txUTF16 && s.fileType != txUTF16BIG && s.fileType != txOEMOrByte;
    return byteEncoding && s.filterOn && s.filterPattern && filterCompiled && !s.invertFilter &&
           !s.killSpace && !s.killBlankLine && !s.reverseDNS &&
           (s.fileType == txUTF8 || ansiKeepsAscii()) && !LiteralAlternatives(filterPattern) &&
           PatternReadsAlikeOnBytes(filterPattern);
}

bool QuickCutRegex(const char* bytes, ByteCount count, ByteCount bomCount, TxFileType type,
                   TByteRegex& regex, int before, TLineProcessor& processor,
                   const TProgressFn& progress) {
    static const std::vector<QByteArray> noWords;
    const int bomBytes = static_cast<int>(bomCount.get());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes) + bomBytes;
    const int64_t n = std::max<int64_t>(0, (count - bomCount).get());
    return Scanner(b, n, bomBytes, type, noWords, before, processor, nullptr)
        .runRegex(regex, progress);
}

namespace {

std::atomic<int64_t> streamPartBytes{1 << 20};

} // namespace

ByteCount QuickStreamPartBytes() {
    return ByteCount{streamPartBytes.load(std::memory_order_relaxed)};
}

void SetQuickStreamPartBytesForTesting(ByteCount bytes) {
    streamPartBytes = bytes > ByteCount{0} ? bytes.get() : int64_t{1} << 20;
}

bool QuickCutStreamed(TFileWindowReader& reader, TTailReadBuffer& buffer, TxFileType type,
                      const std::vector<QByteArray>* words, TByteRegex* regex, int before,
                      TLineProcessor& processor, const TProgressFn& progress, ByteCount& bomBytes,
                      const TPartFn& onPart, const TPartsResume* resume,
                      const std::function<void(const TPartsResume&)>& onResumePoint) {
    static const std::vector<QByteArray> noWords;
    if (words != nullptr && words->empty()) {
        return false;
    }
    // At least a huge page (TBigBlock): a new process faults it in at once, not a small page at
    // a time.
    constexpr int64_t kPartBlockBytes = int64_t{2} << 20;
    const int64_t windowEnd = reader.countBytes().get();
    return ReadWindowInParts(
        reader, buffer, QuickStreamPartBytes(), ByteCount{kPartBlockBytes}, type, progress,
        bomBytes,
        [&](const char* part, int64_t windowOffset, int64_t bytes, bool last) {
            if (onPart) {
                onPart(part, windowOffset, bytes);
            }
            Scanner scanner(reinterpret_cast<const unsigned char*>(part), bytes,
                            static_cast<int>(bomBytes.get()), type,
                            words != nullptr ? *words : noWords, before, processor, nullptr);
            scanner.SetPart(windowOffset, last, windowEnd);
            const bool whole = words != nullptr ? scanner.run(TProgressFn())
                                                : scanner.runRegex(*regex, TProgressFn());
            return whole ? scanner.keepFrom() : int64_t{-1};
        },
        resume, onResumePoint);
}

bool QuickCutWindowStart(const char* bytes, int64_t n, int64_t windowEnd, TxFileType type,
                         const std::vector<QByteArray>* words, TByteRegex* regex, int before,
                         TLineProcessor& processor) {
    static const std::vector<QByteArray> noWords;
    if ((words == nullptr) == (regex == nullptr) || (words != nullptr && words->empty())) {
        return false;
    }
    Scanner scanner(reinterpret_cast<const unsigned char*>(bytes), n, 0, type,
                    words != nullptr ? *words : noWords, before, processor, nullptr);
    scanner.SetPart(0, false, windowEnd);
    const bool whole =
        words != nullptr ? scanner.run(TProgressFn()) : scanner.runRegex(*regex, TProgressFn());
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
    const TQuickScanIndex* usable = index.bytes() == bytes ? &index : nullptr;
    return Scanner(b, n, bomBytes, type, words, before, processor, usable).run(progress);
}

void TQuickScanIndex::Begin(const char* bytes, const std::vector<QByteArray>& words,
                            bool addressDots) {
    bytes_ = bytes;
    blocks_ = 0;
    firsts_ = firstBytes(words, addressDots);
}

void TQuickScanIndex::Add(ByteCount available) {
    const int64_t blocks = available.get() / 64;
    if (blocks <= blocks_ || bytes_ == nullptr) {
        return;
    }
    if (static_cast<int64_t>(lineFeeds_.size()) < blocks) {
        const size_t size = std::max<size_t>(static_cast<size_t>(blocks), 2 * lineFeeds_.size());
        lineFeeds_.resize(size);
        other_.resize(size / 64 + 1);
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes_);
#if defined(__x86_64__)
    if (haveAvx2() && Avx2Masks::fits(firsts_) && !portableOnly.load(std::memory_order_relaxed)) {
        indexAvx2(b, blocks_ * 64, blocks * 64, firsts_, lineFeeds_.data(), other_.data());
        blocks_ = blocks;
        return;
    }
#endif
    const PortableMasks masks(firsts_);
    for (int64_t i = blocks_; i < blocks; ++i) {
        const BlockMasks m = masks(b + i * 64);
        lineFeeds_[static_cast<size_t>(i)] = m.lf;
        setBlockBit(other_.data(), i, m.other != 0);
    }
    blocks_ = blocks;
}

void TQuickScanIndex::Release() {
    *this = TQuickScanIndex();
}

} // namespace wexlo
