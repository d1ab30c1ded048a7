#include "tailwindow/engine/TailFast.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace wexlo {

namespace {

bool isBreak(unsigned char c) {
    return c == 10 || c == 13;
}

bool isLiteralChar(char16_t c) {
    if (c < 0x20 || c > 0x7E) {
        return false;
    }
    return QStringView(u"\\^$.[]|()?*+{}").indexOf(QChar(c)) < 0;
}

bool isEscapablePunct(char16_t c) {
    return c > 0x20 && c < 0x7F &&
           !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
}

// Bytes of the ANSI code page read as ASCII exactly for ASCII and as non-ASCII otherwise, so a
// word of ASCII bytes is found in the bytes exactly where the decoded line holds it.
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
            const std::vector<QByteArray>& words, int before, TLineProcessor& proc)
        : b_(b), n_(n), bom_(bom), utf8_(type == txUTF8), before_(before), words_(words),
          proc_(proc) {}

    // False as soon as a NUL byte is met (the processor then holds a partial result).
    bool run(const TProgressFn& progress);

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

    bool wordAt(int64_t p) const {
        for (const QByteArray& w : words_) {
            if (static_cast<unsigned char>(w[0]) == b_[p] && p + w.size() <= n_ &&
                std::memcmp(b_ + p, w.constData(), static_cast<size_t>(w.size())) == 0) {
                return true;
            }
        }
        return false;
    }

    QString decode(int64_t s, int64_t e) const;
    Span previousLine(int64_t lineStart) const;
    // Handles the line of a hit (after every break before it was counted) and the lines around
    // it; returns where scanning goes on, or n_ when the window is done.
    int64_t lines();
    // The first break character at or after s, or n_.
    int64_t findBreak(int64_t s) const;

    const unsigned char* b_;
    int64_t n_;
    int bom_;
    bool utf8_;
    int before_;
    const std::vector<QByteArray>& words_;
    TLineProcessor& proc_;

    int64_t breaks_ = 0;     // line breaks before the scan position
    int64_t openBreak_ = -2; // a break character that may still pair with the next one
    int64_t lastBreakChar_ = -1;
    int64_t nextLine_ = 0;      // line number of the first line not yet accounted for
    int64_t nextLineStart_ = 0; // and where it starts
    bool finished_ = false;
};

QString Scanner::decode(int64_t s, int64_t e) const {
    const int64_t len = e - s;
    if (len <= 0) {
        return QString();
    }
    if (!utf8_) {
        QString out(static_cast<qsizetype>(len), Qt::Uninitialized);
        char16_t* d = reinterpret_cast<char16_t*>(out.data());
        for (int64_t i = 0; i < len; ++i) {
            d[i] = kAnsiCodePage[b_[s + i]];
        }
        return out;
    }
    // The line break is decoded with the line: a sequence cut short by it decodes as it does in
    // the whole window, not as one cut short by the end of the bytes.
    const int64_t withBreak = e < n_ ? len + 1 : len;
    QString out(static_cast<qsizetype>(withBreak), Qt::Uninitialized);
    int used = 0;
    int units =
        Utf8ToUtf16Buffer(reinterpret_cast<char16_t*>(out.data()), static_cast<int>(withBreak),
                          reinterpret_cast<const char*>(b_ + s), used, static_cast<int>(withBreak));
    if (e < n_) {
        --units;
    }
    out.truncate(units);
    return out;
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
    int64_t start = r;
    while (start > nextLineStart_ && !isBreak(b_[start - 1])) {
        --start;
    }
    return {start, r};
}

int64_t Scanner::lines() {
    const int64_t lineNo = breaks_;
    const int64_t lineStart = lastBreakChar_ + 1;
    const int64_t gap = lineNo - nextLine_;
    std::vector<Span> before;
    const int64_t want = std::min<int64_t>(gap, before_);
    before.reserve(static_cast<size_t>(want));
    for (int64_t s = lineStart; static_cast<int64_t>(before.size()) < want;) {
        const Span span = previousLine(s);
        before.push_back(span);
        s = span.start;
    }
    proc_.SkipRejected(gap - want);
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        proc_.ProcessLine(decode(it->start, it->end), bom_ + it->end);
    }
    int64_t s = lineStart;
    int64_t no = lineNo;
    for (;;) {
        const int64_t e = findBreak(s);
        if (e >= n_) {
            const bool content =
                std::any_of(b_ + s, b_ + n_, [](unsigned char c) { return c > 32; });
            if (content) {
                proc_.ProcessLine(decode(s, n_), bom_ + n_);
            }
            finished_ = true;
            return n_;
        }
        proc_.ProcessLine(decode(s, e), bom_ + e);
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

// Up to 64 positions from p on whose byte is a line break, a NUL or the first byte of a word,
// as bits (bit k for p + k); limit bounds the positions looked at.
using MaskFn = uint64_t (*)(const unsigned char* p, const unsigned char* firsts, int nFirsts);

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t maskAvx2(const unsigned char* p,
                                                  const unsigned char* firsts, int nFirsts) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i cr = _mm256_set1_epi8(13);
    const __m256i lf = _mm256_set1_epi8(10);
    const __m256i zero = _mm256_setzero_si256();
    __m256i ha =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(a, lf)),
                        _mm256_cmpeq_epi8(a, zero));
    __m256i hb =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(b, lf)),
                        _mm256_cmpeq_epi8(b, zero));
    for (int i = 0; i < nFirsts; ++i) {
        const __m256i f = _mm256_set1_epi8(static_cast<char>(firsts[i]));
        ha = _mm256_or_si256(ha, _mm256_cmpeq_epi8(a, f));
        hb = _mm256_or_si256(hb, _mm256_cmpeq_epi8(b, f));
    }
    return static_cast<uint32_t>(_mm256_movemask_epi8(ha)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hb))) << 32);
}
#endif

uint64_t maskPortable(const unsigned char* p, const unsigned char* firsts, int nFirsts) {
    uint64_t m = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i zero = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        __m128i h = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                 _mm_cmpeq_epi8(v, zero));
        for (int i = 0; i < nFirsts; ++i) {
            h = _mm_or_si128(h, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(firsts[i]))));
        }
        m |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(h))) << (16 * part);
    }
#else
    for (int k = 0; k < 64; ++k) {
        const unsigned char c = p[k];
        bool hit = c == 10 || c == 13 || c == 0;
        for (int i = 0; i < nFirsts; ++i) {
            hit = hit || c == firsts[i];
        }
        m |= static_cast<uint64_t>(hit) << k;
    }
#endif
    return m;
}

MaskFn chooseMask() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        return maskAvx2;
    }
#endif
    return maskPortable;
}

bool Scanner::run(const TProgressFn& progress) {
    std::vector<unsigned char> firsts;
    for (const QByteArray& w : words_) {
        const auto c = static_cast<unsigned char>(w[0]);
        if (std::find(firsts.begin(), firsts.end(), c) == firsts.end()) {
            firsts.push_back(c);
        }
    }
    static const MaskFn maskOf = chooseMask();
    const int64_t step = std::max<int64_t>(1, n_ / 10);
    int64_t mark = step;
    int64_t p = 0;
    while (p < n_ && !finished_) {
        uint64_t m;
        int64_t span = 64;
        if (p + 64 <= n_) {
            m = maskOf(b_ + p, firsts.data(), static_cast<int>(firsts.size()));
        } else {
            span = n_ - p;
            m = 0;
            for (int64_t k = 0; k < span; ++k) {
                const unsigned char c = b_[p + k];
                const bool hit = c == 10 || c == 13 || c == 0 ||
                                 std::find(firsts.begin(), firsts.end(), c) != firsts.end();
                m |= static_cast<uint64_t>(hit) << k;
            }
        }
        const int64_t base = p;
        p = base + span;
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
                break;
            }
        }
        if (p >= mark && progress) {
            progress(std::min<int64_t>(p, n_) * 100 / std::max<int64_t>(1, n_));
            mark = p + step;
        }
    }
    if (finished_) {
        return true;
    }
    // The lines after the last one handled hold no word: all rejected, never shown.
    const int64_t lastStart = lastBreakChar_ + 1;
    const bool trailing = std::any_of(b_ + std::max(lastStart, nextLineStart_), b_ + n_,
                                      [](unsigned char c) { return c > 32; });
    proc_.SkipRejected(breaks_ - nextLine_ + (trailing ? 1 : 0));
    return true;
}

} // namespace

std::optional<std::vector<QByteArray>> LiteralAlternatives(const QString& pattern) {
    std::vector<QByteArray> words;
    QByteArray word;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i].unicode();
        if (c == u'|') {
            if (word.isEmpty()) {
                return std::nullopt;
            }
            words.push_back(word);
            word.clear();
        } else if (c == u'\\') {
            if (i + 1 >= pattern.size() || !isEscapablePunct(pattern[i + 1].unicode())) {
                return std::nullopt;
            }
            word.append(static_cast<char>(pattern[++i].unicode()));
        } else if (isLiteralChar(c)) {
            word.append(static_cast<char>(c));
        } else {
            return std::nullopt;
        }
    }
    if (word.isEmpty()) {
        return std::nullopt;
    }
    words.push_back(word);
    return words;
}

bool QuickCutApplies(const TCutSettings& s, const QString& filterPattern, bool filterCompiled) {
    const bool byteEncoding =
        s.fileType != txUTF16 && s.fileType != txUTF16BIG && s.fileType != txOEMOrByte;
    return byteEncoding && s.filterOn && s.filterPattern && filterCompiled && !s.invertFilter &&
           !s.killSpace && !s.killBlankLine && !s.reverseDNS &&
           (s.fileType == txUTF8 || ansiKeepsAscii()) && LiteralAlternatives(filterPattern);
}

bool QuickCut(const char* bytes, int64_t count, int bomBytes, TxFileType type,
              const std::vector<QByteArray>& words, int before, TLineProcessor& processor,
              const TProgressFn& progress) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes) + bomBytes;
    const int64_t n = std::max<int64_t>(0, count - bomBytes);
    if (words.empty()) {
        return false;
    }
    return Scanner(b, n, bomBytes, type, words, before, processor).run(progress);
}

} // namespace wexlo
