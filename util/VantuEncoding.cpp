#include "util/VantuEncoding.h"

#include <QFile>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wexlo {

QString FileTypeName(int value) {
    static const char* const names[] = {"Ansi/B", "UTF8", "UTF16", "UTF16B", "UTF32",
                                        "UTF32B", "RTF",  "DOC",   "OEM/B"};
    const int index = value & 0x7F;
    if (index < static_cast<int>(std::size(names)))
        return QString::fromLatin1(names[index]);
    return QStringLiteral("?");
}

namespace {

// Reads up to `want` bytes from the start of a regular file into buf; -1 when the name is not a
// regular file or cannot be opened or read. The type is checked before opening, so a FIFO (whose
// open would wait for a writer) or a device is never opened, and checked again on the opened
// descriptor in case the name was replaced in between; O_NONBLOCK covers that window too.
qsizetype readHead(const QString& fileName, unsigned char* buf, qsizetype want) {
    if (fileName.isEmpty() || fileName.contains(QChar(0)))
        return -1;
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    qsizetype got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (got < want) {
            const ssize_t r = ::read(fd, buf + got, static_cast<size_t>(want - got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                got = -1;
                break;
            }
            if (r == 0)
                break;
            got += r;
        }
    } else {
        got = -1;
    }
    ::close(fd);
    return got;
}

bool startsWith(const unsigned char* buf, qsizetype n, std::initializer_list<unsigned char> mark) {
    if (n < static_cast<qsizetype>(mark.size()))
        return false;
    return std::memcmp(buf, mark.begin(), mark.size()) == 0;
}

// Continuation bytes that a lead byte announces in the guess; -1 for a byte that cannot lead.
int guessContinuations(unsigned char b) {
    if (b >= 0xC0 && b <= 0xDF)
        return 1;
    if (b >= 0xE0 && b <= 0xEF)
        return 2;
    if (b >= 0xF0 && b <= 0xF7)
        return 3;
    if (b >= 0xF8 && b <= 0xFB)
        return 4;
    if (b >= 0xFC && b <= 0xFD)
        return 5;
    return -1;
}

// The guess looks at the form of the sequences only. A sequence may start only before the last
// six bytes read, so the at most five continuation bytes it needs always lie within the bytes.
bool looksLikeUtf8(const unsigned char* buf, qsizetype n) {
    bool high = false;
    qsizetype i = 0;
    while (i < n - 6) {
        const unsigned char b = buf[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        high = true;
        const int need = guessContinuations(b);
        if (need < 0)
            return false;
        for (int j = 1; j <= need; ++j) {
            if ((buf[i + j] & 0xC0) != 0x80)
                return false;
        }
        i += need + 1;
    }
    return high;
}

} // namespace

TxFileType DetectFileType(const QString& fileName, bool guessUtf8) noexcept {
    try {
        if (fileName == QLatin1String(":STDIN"))
            return txAnsiOrByte;
        // The marks need the first 6 bytes, the guess the first 4097: one read serves both.
        unsigned char buf[4097];
        const qsizetype n = readHead(fileName, buf, guessUtf8 ? qsizetype(sizeof buf) : 6);
        if (n < 0)
            return txAnsiOrByte;
        if (startsWith(buf, n, {0xFF, 0xFE, 0x00, 0x00}))
            return txUTF32;
        if (startsWith(buf, n, {0xFF, 0xFE}))
            return txUTF16;
        if (startsWith(buf, n, {0xFE, 0xFF}))
            return txUTF16BIG;
        if (startsWith(buf, n, {0xEF, 0xBB, 0xBF}))
            return txUTF8;
        if (startsWith(buf, n, {0x7B, 0x5C, 0x72}))
            return txRTF;
        if (startsWith(buf, n, {0xD0, 0xCF, 0x11}))
            return txWDOC;
        if (startsWith(buf, n, {0x00, 0x00, 0xFE, 0xFF}))
            return txUTF32BIG;
        if (guessUtf8 && looksLikeUtf8(buf, n))
            return txUTF8;
        return txAnsiOrByte;
    } catch (...) {
        return txAnsiOrByte;
    }
}

int ByteOrderMarkLength(TxFileType type, const char* data, qint64 size) noexcept {
    if (!data || size <= 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const qsizetype n = size > 4 ? 4 : static_cast<qsizetype>(size);
    switch (type) {
    case txUTF8:
        return startsWith(p, n, {0xEF, 0xBB, 0xBF}) ? 3 : 0;
    case txUTF16:
        return startsWith(p, n, {0xFF, 0xFE}) ? 2 : 0;
    case txUTF16BIG:
        return startsWith(p, n, {0xFE, 0xFF}) ? 2 : 0;
    case txUTF32:
        return startsWith(p, n, {0xFF, 0xFE, 0x00, 0x00}) ? 4 : 0;
    case txUTF32BIG:
        return startsWith(p, n, {0x00, 0x00, 0xFE, 0xFF}) ? 4 : 0;
    default:
        return 0;
    }
}

namespace {

constexpr char16_t kBad = 0x00BF;

inline void widen16(char16_t* dest, const unsigned char* src) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 8), _mm_unpackhi_epi8(v, zero));
#else
    for (int k = 0; k < 16; ++k)
        dest[k] = src[k];
#endif
}

inline bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// What a byte announces when it starts a well-formed character of one to four bytes: the
// length, the mask of its own value bits and the least value that is not an overlong form.
// Bytes that cannot start one (continuation bytes, F8 to FF) have length 0.
struct LeadInfo {
    uint8_t length;
    uint8_t valueMask;
    uint8_t tailShift; // bits to shift four bytes read from the lead to keep only the character
    uint8_t tailBits;  // value bits that the continuation bytes carry
    uint32_t least;
};

constexpr LeadInfo leadInfo(int length, int valueMask, uint32_t least) {
    return {uint8_t(length), uint8_t(valueMask), uint8_t((4 - length) * 8),
            uint8_t((length - 1) * 6), least};
}

constexpr std::array<LeadInfo, 256> makeLeadTable() {
    std::array<LeadInfo, 256> t{};
    for (int b = 0; b < 256; ++b) {
        if (b < 0x80)
            t[b] = leadInfo(1, 0x7F, 0);
        else if (b >= 0xC0 && b < 0xE0)
            t[b] = leadInfo(2, 0x1F, 0x80);
        else if (b >= 0xE0 && b < 0xF0)
            t[b] = leadInfo(3, 0x0F, 0x800);
        else if (b >= 0xF0 && b < 0xF8)
            t[b] = leadInfo(4, 0x07, 0x10000);
        else
            t[b] = {0, 0, 0, 0, 0};
    }
    return t;
}

constexpr std::array<LeadInfo, 256> kLeads = makeLeadTable();

// One loop for both modes, so that counting consumes exactly the bytes decoding does.
template <bool Write>
int decode(char16_t* dest, int max, const unsigned char* src, int n, int& consumed) {
    int i = 0;
    int count = 0;
    const auto put = [&](char16_t unit) {
        if constexpr (Write)
            dest[count] = unit;
        ++count;
    };

    // One character at src[i] (a byte of 0x80 or more) by the general rule. False, with nothing
    // consumed, when it is a pair and only one unit of room is left.
    const auto step = [&]() -> bool {
        const unsigned char b = src[i];
        const int len = std::countl_one(b); // 1 to 8
        if (n - i < len) {
            // Cut short by the end of the source: the lead byte alone is bad.
            put(kBad);
            ++i;
            return true;
        }
        int k = 1;
        while (k < len && isContinuation(src[i + k]))
            ++k;
        if (k < len) {
            put(kBad);
            i += k;
            return true;
        }
        switch (len) {
        case 2: {
            const char32_t v = (char32_t(b & 0x1F) << 6) | (src[i + 1] & 0x3F);
            put(v <= 0x7F ? kBad : char16_t(v));
            break;
        }
        case 3: {
            const char32_t v = (char32_t(b & 0x0F) << 12) | (char32_t(src[i + 1] & 0x3F) << 6) |
                               (src[i + 2] & 0x3F);
            const bool bad = v <= 0x7FF || (v >= 0xD800 && v <= 0xDFFF) || v >= 0xFFFE;
            put(bad ? kBad : char16_t(v));
            break;
        }
        case 4: {
            const char32_t v = (char32_t(b & 0x07) << 18) | (char32_t(src[i + 1] & 0x3F) << 12) |
                               (char32_t(src[i + 2] & 0x3F) << 6) | (src[i + 3] & 0x3F);
            if (v < 0x10000 || v > 0x10FFFF) {
                put(kBad);
                break;
            }
            if (max - count < 2)
                return false;
            const char32_t u = v - 0x10000;
            put(char16_t(0xD800 + (u >> 10)));
            put(char16_t(0xDC00 + (u & 0x3FF)));
            break;
        }
        case 8:
            put(0xFFFF);
            break;
        default: // a continuation byte where a character should start, or five to seven bytes
            put(kBad);
            break;
        }
        i += len;
        return true;
    };

    // The hot loop, while a block of 32 bytes and the 16 after it can be read and 52 units
    // written (a block never writes more than 48). A block without high bytes is widened whole. In
    // a block with high bytes, the positions of the characters come from two byte masks (high
    // bytes, continuation bytes), so that finding the next character never waits for a load; each
    // well-formed character of two to four bytes is decoded in place and the ASCII run after it
    // widened from the source again. Anything else (a malformed sequence, one that runs past the
    // block) ends the block there and goes through the general rule.
#if defined(__SSE2__)
    while (n - i >= 48 && max - count >= 52) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const uint64_t high = uint64_t(unsigned(_mm_movemask_epi8(v0))) |
                              uint64_t(unsigned(_mm_movemask_epi8(v1))) << 16;
        if constexpr (Write) {
            widen16(dest + count, src + i);
            widen16(dest + count + 16, src + i + 16);
        }
        if (high == 0) {
            i += 32;
            count += 32;
            continue;
        }
        const __m128i lowestLead = _mm_set1_epi8(static_cast<char>(0xC0));
        const uint64_t cont =
            (uint64_t(unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v0, lowestLead)))) |
             uint64_t(unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v1, lowestLead)))) << 16) &
            high;
        const uint64_t notCont = ~cont; // bits 32 and up are set: the block's end stops a search
        int cur = 0;
        uint64_t rest = high;
        bool general = false;
        while (rest != 0) {
            const int at = std::countr_zero(rest);
            count += at - cur;
            const int end = std::countr_zero(notCont & (~uint64_t(0) << (at + 1)));
            const unsigned char* c = src + i + at;
            const LeadInfo lead = kLeads[c[0]];
            if (lead.length < 2 || end - at != lead.length) {
                cur = at;
                general = true;
                break;
            }
            // The character's bytes, lead first, from four bytes that the block always has.
            uint32_t word;
            std::memcpy(&word, c, 4);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap32(word);
            const uint32_t x = word >> lead.tailShift;
            const uint32_t tail = ((x & 0x3F) | ((x >> 2) & 0xFC0) | ((x >> 4) & 0x3F000)) &
                                  ((1u << lead.tailBits) - 1);
            const uint32_t value = tail | (uint32_t(c[0] & lead.valueMask) << lead.tailBits);
            if (value < lead.least || value > 0x10FFFF || (value & 0xFFFFF800u) == 0xD800 ||
                (value | 1) == 0xFFFF) {
                cur = at;
                general = true;
                break;
            }
            const bool pair = value >= 0x10000;
            if constexpr (Write) {
                const uint32_t u = value - 0x10000;
                dest[count] = pair ? char16_t(0xD800 + (u >> 10)) : char16_t(value);
                dest[count + 1] = char16_t(0xDC00 + (u & 0x3FF)); // scratch unless a pair
            }
            count += 1 + int(pair);
            cur = end;
            rest = high & (~uint64_t(0) << cur);
            if constexpr (Write) {
                // Up to the block's end only, so that reads stay below i + 48 and writes below
                // the units of room checked.
                if (cur < 32)
                    widen16(dest + count, src + i + cur);
                if (cur < 16)
                    widen16(dest + count + 16, src + i + cur + 16);
            }
        }
        if (general) {
            i += cur;
            step(); // there is room for a pair, so it always goes through
            continue;
        }
        count += 32 - cur;
        i += 32;
    }
#endif

    while (count < max && i < n) {
        if (src[i] < 0x80) {
            put(src[i]);
            ++i;
        } else if (!step()) {
            break;
        }
    }
    consumed = i;
    return count;
}

} // namespace

int Utf8ToUtf16Buffer(char16_t* dest, int maxDestChars, const char* source, int& sourceUsed,
                      int sourceBytes) noexcept {
    if (!source)
        return 0;
    const auto* src = reinterpret_cast<const unsigned char*>(source);
    const int max = maxDestChars > 0 ? maxDestChars : 0;
    const int n = sourceBytes > 0 ? sourceBytes : 0;
    int consumed = 0;
    if (dest)
        return decode<true>(dest, max, src, n, consumed);
    const int count = decode<false>(nullptr, max, src, n, consumed);
    sourceUsed = consumed;
    return count;
}

} // namespace wexlo
