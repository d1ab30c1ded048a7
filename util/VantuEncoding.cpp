#include "util/VantuEncoding.h"

#include "platform/CodePage.h"
#include "platform/FileDescriptor.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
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
    const OpenedFile file = openRegularFileForReading(path);
    if (!file.ok())
        return -1;
    const ssize_t got = readFully(file.fd.get(), buf, static_cast<size_t>(want));
    return got < 0 ? -1 : qsizetype(got);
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

inline bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The general rule for the character at src[i], a byte of 0x80 or more: writes its unit(s) at
// dest[count] (when Write), advances i and count. False, with nothing consumed, when it is a pair
// and only one unit of room is left before max.
template <bool Write>
bool decodeOne(char16_t* dest, int max, const unsigned char* src, int n, int& i, int& count) {
    const auto put = [&](char16_t unit) {
        if constexpr (Write)
            dest[count] = unit;
        ++count;
    };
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
        const char32_t v =
            (char32_t(b & 0x0F) << 12) | (char32_t(src[i + 1] & 0x3F) << 6) | (src[i + 2] & 0x3F);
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
}

std::atomic<bool> vectorAllowed{true};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define WEXLO_UTF8_AVX2 1

bool cpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}

#define WEXLO_TARGET_AVX2 __attribute__((target("avx2,popcnt")))

// For each set of eight 16-bit lanes (bit k for lane k), the byte shuffle that moves the lanes of
// the set, in order, to the front.
struct CompactTable {
    alignas(16) uint8_t shuffle[256][16];
};

constexpr CompactTable makeCompactTable() {
    CompactTable t{};
    for (int set = 0; set < 256; ++set) {
        int j = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (set & (1 << lane)) {
                t.shuffle[set][2 * j] = uint8_t(2 * lane);
                t.shuffle[set][2 * j + 1] = uint8_t(2 * lane + 1);
                ++j;
            }
        }
        for (; j < 8; ++j)
            t.shuffle[set][2 * j] = t.shuffle[set][2 * j + 1] = 0x80; // zero
    }
    return t;
}

constexpr CompactTable kCompact = makeCompactTable();

WEXLO_TARGET_AVX2 inline __m256i widened(const unsigned char* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// For each of the 16 positions from p, the unit that the byte there gives when it starts a
// well-formed character of one to four bytes with an allowed value, or when it is the first
// continuation byte of such a character of four bytes: the character's unit, or the high and the
// low surrogate of its pair. Reads p[0 .. 18).
WEXLO_TARGET_AVX2 inline __m256i unitsAt(const unsigned char* p) {
    const __m256i low6 = _mm256_set1_epi16(0x3F);
    const __m256i lead = widened(p);
    const __m256i c1 = _mm256_and_si256(widened(p + 1), low6);
    const __m256i c2 = _mm256_and_si256(widened(p + 2), low6);
    const auto above = [&](int byte) WEXLO_TARGET_AVX2 {
        return _mm256_cmpgt_epi16(lead, _mm256_set1_epi16(short(byte)));
    };
    const __m256i two =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(lead, _mm256_set1_epi16(0x1F)), 6), c1);
    // The 16-bit shift keeps only the low four bits of a three-byte lead.
    const __m256i three =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(lead, 12), _mm256_slli_epi16(c1, 6)), c2);
    // A pair from U+10000 + u: high 0xD800 + (u >> 10), that is 0xD7C0 plus the character's bits
    // above the low ten; low 0xDC00 + (u & 0x3FF), the bits of the last two bytes.
    const __m256i upper = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(lead, _mm256_set1_epi16(0x07)), 8),
                        _mm256_slli_epi16(c1, 2)),
        _mm256_srli_epi16(c2, 4));
    const __m256i high = _mm256_add_epi16(upper, _mm256_set1_epi16(short(0xD7C0)));
    const __m256i low = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(c1, _mm256_set1_epi16(0x0F)), 6), c2),
        _mm256_set1_epi16(short(0xDC00)));
    __m256i unit = _mm256_blendv_epi8(three, high, above(0xEF));
    unit = _mm256_blendv_epi8(two, unit, above(0xDF));
    unit = _mm256_blendv_epi8(low, unit, above(0xBF));
    return _mm256_blendv_epi8(lead, unit, above(0x7F));
}

// Writes the units of the positions in `take` (bit k for position k of 16) in order at dest,
// and returns how many they are. Writes dest[0 .. 16) whatever their number.
WEXLO_TARGET_AVX2 inline int putUnits(char16_t* dest, __m256i units, unsigned take) {
    const unsigned low = take & 0xFF;
    const unsigned high = take >> 8;
    const __m256i shuffle = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[low]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[high])), 1);
    const __m256i packed = _mm256_shuffle_epi8(units, shuffle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + __builtin_popcount(low)),
                     _mm256_extracti128_si256(packed, 1));
    return __builtin_popcount(take);
}

WEXLO_TARGET_AVX2 inline __m256i is(__m256i v, int byte) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(byte)));
}

WEXLO_TARGET_AVX2 inline uint64_t bitsOf(__m256i v) {
    return uint32_t(_mm256_movemask_epi8(v));
}

// Decodes blocks of 32 bytes made of well-formed characters with allowed values, while 34 bytes
// can be read and 32 units written. A block is taken up to its first byte that is anything else
// (a byte that cannot start a character, a sequence cut short, a value that the general rule
// rejects, a pair that would end past the block's units); true then, with position at that byte
// (0x80 or more) for the general rule. False when too near an end.
//
// Masks over the block's positions (bit k for byte k) describe it: `cont` the continuation bytes
// (with the two bytes after the block), `lead2`, `lead3` and `lead4` the leads of two, three and
// four bytes. Every lead's continuation bytes must be there (`missing`), and every continuation
// byte must belong to a lead (`stray`). Up to the first fault, the bytes are then exactly a series
// of whole characters, starting at the non-continuation bytes, as the general rule reads them;
// the last one may end one or two bytes after the block. A character of four bytes gives its
// pair at its lead's position and at the next one, so every position of `take` gives one unit.
//
// With Checked false (counting UTF-8) the values of two and three bytes are not checked: such a
// sequence is one unit whether the general rule accepts it or not.
template <bool Write, bool Checked>
WEXLO_TARGET_AVX2 bool decodeBlocksAvx2(char16_t* dest, int max, const unsigned char* src, int n,
                                        int& position, int& units) {
    // Blocks follow each other every 32 bytes, whatever they hold, so that reading a block never
    // waits for the masks of the one before. The character that ends a block may take the first
    // one or two bytes of the next: `carried` marks them there. Locals, so that they stay in
    // registers: the bytes read could alias the references.
    int block = position;
    uint64_t carried = 0;
    int count = units;
    bool stopped = false;
    while (n - block >= 34 && max - count >= 32) {
        const unsigned char* p = src + block;
        __builtin_prefetch(src + std::min(block + 1024, n - 1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const uint64_t high = bitsOf(b);
        if (high == 0) { // nothing carried either: carried bytes are continuation bytes
            if constexpr (Write) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + count), widened(p));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + count + 16), widened(p + 16));
            }
            block += 32;
            count += 32;
            continue;
        }
        // Signed byte compares: the bytes from 0x80 are the negative ones, and among them
        // 0x80..0xBF are below 0xC0, 0xE0..0xFF above 0xDF, and so on.
        const auto from = [&](int byte) WEXLO_TARGET_AVX2 {
            return high & bitsOf(_mm256_cmpgt_epi8(b, _mm256_set1_epi8(char(byte - 1))));
        };
        const uint64_t cont = bitsOf(_mm256_cmpgt_epi8(_mm256_set1_epi8(char(0xC0)), b)) |
                              uint64_t(isContinuation(p[32])) << 32 |
                              uint64_t(isContinuation(p[33])) << 33;
        const uint64_t fromE0 = from(0xE0);
        const uint64_t fromF0 = from(0xF0);
        const uint64_t fromF8 = from(0xF8);
        const uint64_t lead2 = high & ~cont & ~fromE0;
        const uint64_t lead3 = fromE0 & ~fromF0;
        const uint64_t lead4 = fromF0 & ~fromF8;
        const uint64_t lead234 = lead2 | lead3 | lead4;
        const uint64_t lead34 = lead3 | lead4;
        const uint64_t claimed = lead234 << 1 | lead34 << 2 | lead4 << 3;
        // Byte 34 is never read, so a lead of four bytes at byte 31 is always missing one: its
        // low unit would be the 33rd.
        const uint64_t missing =
            (lead234 & ~(cont >> 1)) | (lead34 & ~(cont >> 2)) | (lead4 & ~(cont >> 3));
        const uint64_t stray = cont & ~(claimed | carried);
        // Four-byte values that the general rule turns into U+00BF (one unit, not two): F0 with a
        // second byte below 90 (overlong), F4 with one from 90 and F5 to F7 (above U+10FFFF).
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i below90 = is(_mm256_and_si256(b1, _mm256_set1_epi8(0x30)), 0);
        const uint64_t bad4 = bitsOf(_mm256_or_si256(_mm256_and_si256(is(b, 0xF0), below90),
                                                     _mm256_andnot_si256(below90, is(b, 0xF4)))) |
                              from(0xF5);
        uint64_t fault = (missing | stray | fromF8 | bad4) & 0xFFFFFFFFu;
        if constexpr (Checked) {
            // Values of two and three bytes that the general rule turns into U+00BF: C0 and C1
            // leads (overlong), E0 with a second byte below A0 (overlong), ED with one from A0
            // (surrogates), EF BF BE and EF BF BF.
            const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
            const __m256i fromA0 = is(_mm256_and_si256(b1, _mm256_set1_epi8(0x20)), 0x20);
            const __m256i overlong2 = is(_mm256_and_si256(b, _mm256_set1_epi8(char(0xFE))), 0xC0);
            const __m256i overlong3 = _mm256_andnot_si256(fromA0, is(b, 0xE0));
            const __m256i surrogate = _mm256_and_si256(fromA0, is(b, 0xED));
            const __m256i last2 = _mm256_and_si256(
                is(b, 0xEF),
                _mm256_and_si256(is(b1, 0xBF), is(_mm256_or_si256(b2, _mm256_set1_epi8(1)), 0xBF)));
            fault |= bitsOf(_mm256_or_si256(_mm256_or_si256(overlong2, overlong3),
                                            _mm256_or_si256(surrogate, last2)));
        }
        uint64_t take = (~cont | lead4 << 1) & 0xFFFFFFFFu;
        const int first = fault != 0 ? __builtin_ctzll(fault) : 32;
        take &= (uint64_t(1) << first) - 1;
        if constexpr (Write) {
            count += putUnits(dest + count, unitsAt(p), unsigned(take & 0xFFFF));
            count += putUnits(dest + count, unitsAt(p + 16), unsigned(take >> 16));
        } else {
            count += __builtin_popcountll(take);
        }
        if (fault != 0) {
            block += first; // never a carried byte: those are claimed
            carried = 0;
            stopped = true;
            break;
        }
        carried = claimed >> 32; // continuation bytes (no fault is missing), 0, 1 or 3
        block += 32;
    }
    position = block + __builtin_popcountll(carried);
    units = count;
    return stopped;
}

#endif

// The ANSI rule for the character at src[i], a byte of 0x80 or more: a sequence of two to four
// bytes that the UTF-8 rule reads as a character (well-formed, shortest form, no surrogate,
// neither U+FFFE nor U+FFFF, at most U+10FFFF) gives that character; any other byte gives its
// Windows-1252 character alone. Writes at dest[count] (when Write), advances i and count. False,
// with nothing consumed, when it is a pair and only one unit of room is left before max.
template <bool Write>
bool decodeOneAnsi(char16_t* dest, int max, const unsigned char* src, int n, int& i, int& count) {
    const unsigned char b = src[i];
    const int len = std::countl_one(b);
    if (len >= 2 && len <= 4 && n - i >= len) {
        int k = 1;
        while (k < len && isContinuation(src[i + k]))
            ++k;
        if (k == len) {
            char32_t v = char32_t(b) & (0x7F >> len);
            for (k = 1; k < len; ++k)
                v = (v << 6) | (src[i + k] & 0x3F);
            static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            const bool valid = v >= kLeast[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF) &&
                               v != 0xFFFE && v != 0xFFFF;
            if (valid) {
                if (v >= 0x10000) {
                    if (max - count < 2)
                        return false;
                    const char32_t u = v - 0x10000;
                    if constexpr (Write) {
                        dest[count] = char16_t(0xD800 + (u >> 10));
                        dest[count + 1] = char16_t(0xDC00 + (u & 0x3FF));
                    }
                    count += 2;
                } else {
                    if constexpr (Write)
                        dest[count] = char16_t(v);
                    ++count;
                }
                i += len;
                return true;
            }
        }
    }
    if constexpr (Write)
        dest[count] = kAnsiCodePage[b];
    ++count;
    ++i;
    return true;
}

// The general rule of each kind of text, for the loop below.
template <bool Write, bool Ansi>
bool decodeGeneral(char16_t* dest, int max, const unsigned char* src, int n, int& i, int& count) {
    if constexpr (Ansi)
        return decodeOneAnsi<Write>(dest, max, src, n, i, count);
    else
        return decodeOne<Write>(dest, max, src, n, i, count);
}

// One loop for both modes, so that counting consumes exactly the bytes decoding does. The blocks
// take only characters that both rules read alike; everything else goes to the general rule.
template <bool Write, bool Ansi>
int decode(char16_t* dest, int max, const unsigned char* src, int n, int& consumed) {
    int i = 0;
    int count = 0;
#if defined(WEXLO_UTF8_AVX2)
    if (cpuHasAvx2() && vectorAllowed.load(std::memory_order_relaxed)) {
        // The blocks stop at each character that needs the general rule; the tail goes below.
        while (decodeBlocksAvx2 < Write, Write || Ansi > (dest, max, src, n, i, count)) {
            if (!decodeGeneral<Write, Ansi>(dest, max, src, n, i, count))
                break;
        }
    }
#endif
    while (count < max && i < n) {
        if (src[i] < 0x80) {
            if constexpr (Write)
                dest[count] = src[i];
            ++count;
            ++i;
        } else if (!decodeGeneral<Write, Ansi>(dest, max, src, n, i, count)) {
            break;
        }
    }
    consumed = i;
    return count;
}

template <bool Ansi>
int decodeOrCount(char16_t* dest, int maxDestChars, const char* source, int& sourceUsed,
                  int sourceBytes) {
    if (!source)
        return 0;
    const auto* src = reinterpret_cast<const unsigned char*>(source);
    const int max = maxDestChars > 0 ? maxDestChars : 0;
    const int n = sourceBytes > 0 ? sourceBytes : 0;
    int consumed = 0;
    if (dest)
        return decode<true, Ansi>(dest, max, src, n, consumed);
    const int count = decode<false, Ansi>(nullptr, max, src, n, consumed);
    sourceUsed = consumed;
    return count;
}

} // namespace

bool SetUtf8VectorDecoding(bool allowed) noexcept {
    return vectorAllowed.exchange(allowed);
}

bool Utf8VectorDecodingAvailable() noexcept {
#if defined(WEXLO_UTF8_AVX2)
    return cpuHasAvx2();
#else
    return false;
#endif
}

int Utf8ToUtf16Buffer(char16_t* dest, int maxDestChars, const char* source, int& sourceUsed,
                      int sourceBytes) noexcept {
    return decodeOrCount<false>(dest, maxDestChars, source, sourceUsed, sourceBytes);
}

int AnsiToUtf16Buffer(char16_t* dest, int maxDestChars, const char* source, int& sourceUsed,
                      int sourceBytes) noexcept {
    return decodeOrCount<true>(dest, maxDestChars, source, sourceUsed, sourceBytes);
}

} // namespace wexlo
