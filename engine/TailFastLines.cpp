// The lines around a hit: where they begin, how they are decoded (cleaned with Kill space, their
// addresses rewritten with reverse DNS) and handed to the line processor, and what the lines
// without a hit count for at the end of a scan.
#include "engine/TailFastScanner.h"

#include "platform/CodePage.h"
#include "util/VantuRegex.h"

namespace wexlo::quick {

namespace {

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

} // namespace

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
    // The slots of the line's addresses are fetched together, then looked at.
    const auto found = [&](int64_t p, int64_t end, uint64_t key) {
        if (key != 0) {
            names.Prefetch(key);
            TAddressNames::Entry entry;
            entry.key = key;
            replaced_.push_back({p, end, entry});
        }
    };
    // A digit that begins a token (at s, or after a delimiter), p + 7 <= e: no position inside
    // a run of digits and dots begins one, so the runs can be judged in any order of finding.
    const auto token = [&](int64_t p) {
        int64_t end = p + 1;
        while (end < e && isDigitOrDot(b_[end])) {
            ++end;
        }
        const int64_t length = end - p;
        if (length >= 7 && length <= TAddressNames::kMaxAddressChars) {
            found(p, end, TAddressNames::KeyOf(b_ + p, static_cast<int>(length)));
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
                // The run of a start ends at its first byte that is neither a digit nor a dot
                // (the line's break is neither): one beyond the bits read makes it too long.
                for (; starts != 0; starts &= starts - 1) {
                    const int k = __builtin_ctz(starts);
                    const int length = __builtin_ctzll(~(uint64_t{runs} >> k));
                    if (length <= TAddressNames::kMaxAddressChars) {
                        found(p + k, p + k + length,
                              TAddressNames::KeyOfPadded(b_ + p + k, length));
                    }
                }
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
    for (Replaced& r : replaced_) {
        const int length = static_cast<int>(r.end - r.start);
        r.entry = names.FindKey(r.entry.key, b_ + r.start, length);
        if (r.entry.kind == TAddressNames::Entry::kNamed) {
            names.PrefetchName(r.entry);
        }
        extra += TAddressNames::ReplacementSize(r.entry, length);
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

} // namespace wexlo::quick
