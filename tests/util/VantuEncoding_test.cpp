/*
 * Tests the UTF-8 and ANSI decoders into UTF-16, the byte order mark length, file type names and
 * file type detection. Decoded output is checked against fixed tables and against reference
 * decoders that apply the rules one character at a time. Each decoder has two modes. A null
 * destination counts units and reports the bytes consumed through the `used` reference. A real
 * destination writes units and must leave `used` unchanged. Random texts from randomText drive
 * both the vector and the portable decoder through DecoderPaths, which switches the global path in
 * SetUp and restores it in TearDown. The detection tests write files into a temporary folder owned
 * by their fixture.
 */
#include "platform/CodePage.h"
#include "util/VantuEncoding.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wexlo {
namespace {

using test::TempDir;
using test::writeFile;
using Units = std::u16string;

// Each int is truncated to a char, so bytes above 0x7F can be written as plain numbers; for
// example, bytes({0xC3, 0xA9}) gives a two-byte array.
QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(static_cast<char>(b));
    return out;
}

// The destination gets one unit per source byte. The random-bytes test asserts that a decode never
// yields more units than bytes. The result is trimmed to the returned unit count.
Units decodeAll(const QByteArray& src) {
    Units out(static_cast<size_t>(src.size()), u'\0');
    // -7 is a value that no byte count can take, so any write to it in decoding mode shows up in
    // the check below.
    int used = -7;
    const int n =
        Utf8ToUtf16Buffer(out.data(), int(src.size()), src.constData(), used, int(src.size()));
    EXPECT_EQ(used, -7) << "decoding mode must leave SourceUsed alone";
    out.resize(static_cast<size_t>(n));
    return out;
}

// Renders each unit as four upper-case hex digits and a space, so a failing comparison prints
// "00BF 0041 " rather than raw char16_t values. The 8-byte buffer fits the five characters and the
// NUL.
std::string hex(const Units& u) {
    std::string s;
    char buf[8];
    for (char16_t c : u) {
        snprintf(buf, sizeof buf, "%04X ", unsigned(c));
        s += buf;
    }
    return s;
}

// Decoding with every limit agrees with counting with that limit, and the bytes counted are
// exactly where decoding stands: decoding the rest from there gives the rest of the units.
void expectCountingAgrees(const QByteArray& src, const Units& full) {
    // The limit runs from 0 to one past the full unit count, so the case where the limit exceeds
    // everything the source yields is also covered.
    const int n = int(src.size());
    for (int max = 0; max <= int(full.size()) + 1; ++max) {
        int used = -1;
        // Counting mode has a null destination. `used` starts at -1, so the ASSERT_GE below fails
        // if counting does not report a byte count.
        const int counted = Utf8ToUtf16Buffer(nullptr, max, src.constData(), used, n);
        ASSERT_LE(counted, max);
        ASSERT_GE(used, 0);
        ASSERT_LE(used, n);
        // The one extra unit, at index max, holds the marker 0x1234. It changes if decoding writes
        // at position max.
        Units part(static_cast<size_t>(max) + 1, u'\x1234');
        // Only the return value of the decoding call is compared. The byte count comes from the
        // counting call above.
        int unused = 0;
        const int decoded = Utf8ToUtf16Buffer(part.data(), max, src.constData(), unused, n);
        ASSERT_EQ(decoded, counted) << "max " << max;
        ASSERT_EQ(part[static_cast<size_t>(max)], u'\x1234') << "wrote past max " << max;
        // A limited decode must produce exactly the first units of the unlimited decode, not some
        // other split of the bytes.
        ASSERT_EQ(part.substr(0, size_t(decoded)), full.substr(0, size_t(decoded)));
        // A pair is never split: a limit is missed by at most the one unit of a pair.
        if (max <= int(full.size()))
            ASSERT_TRUE(counted == max ||
                        (counted == max - 1 && (full[size_t(counted)] & 0xFC00) == 0xD800));
        else
            ASSERT_EQ(counted, int(full.size()));
        // Resuming from `used` bytes must yield exactly the units not yet produced. For example,
        // 41 C3 A9 42 with limit 2 reports 3 bytes, and the rest "42" decodes to 0042. This is
        // what lets a caller decode in chunks.
        const QByteArray rest = src.mid(used);
        ASSERT_EQ(decodeAll(rest), full.substr(size_t(counted))) << "max " << max;
    }
}

// One expected decoding. Rows with atEnd set are cut-off sequences whose result changes once more
// bytes follow, so tests that append text after a row skip those rows.
struct DecodeRow {
    QByteArray in;
    Units out;
    bool atEnd = false; // the row holds only at the end of the source
};

// Built once as a function-local static and shared by three tests. An ill-formed sequence decodes
// to U+00BF, and a complete 0xFF sequence of eight bytes decodes to U+FFFF. A sequence cut by a
// non-continuation byte gives one U+00BF for the bytes up to that byte: E2 82 41 gives 00BF 0041.
// A sequence cut by the end gives one U+00BF per byte: E2 82 gives 00BF 00BF. The mark EF BB BF is
// decoded to FEFF and kept.
const std::vector<DecodeRow>& decodeTable() {
    static const std::vector<DecodeRow> rows = {
        {bytes({0xE2, 0x82, 0xAC}), u"\u20AC"},
        {bytes({0xC3, 0xA9}), u"\u00E9"},
        {bytes({0xDF, 0xBF}), u"\u07FF"},
        {bytes({0xC0, 0x80}), u"\u00BF"}, // overlong
        {bytes({0xC1, 0xBF}), u"\u00BF"},
        {bytes({0xE0, 0x9F, 0xBF}), u"\u00BF"}, // overlong
        {bytes({0xED, 0xA0, 0x80}), u"\u00BF"}, // a surrogate in UTF-8
        {bytes({0xED, 0xBF, 0xBF}), u"\u00BF"},
        {bytes({0xED, 0x9F, 0xBF}), u"\uD7FF"},
        {bytes({0xEE, 0x80, 0x80}), u"\uE000"},
        {bytes({0xEF, 0xBF, 0xBD}), u"\uFFFD"},
        {bytes({0xEF, 0xBF, 0xBE}), u"\u00BF"},
        {bytes({0xEF, 0xBF, 0xBF}), u"\u00BF"},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), Units{0xD83D, 0xDE00}},
        {bytes({0xF0, 0x90, 0x80, 0x80}), Units{0xD800, 0xDC00}},
        {bytes({0xF4, 0x8F, 0xBF, 0xBF}), Units{0xDBFF, 0xDFFF}},
        {bytes({0xF0, 0x8F, 0xBF, 0xBF}), u"\u00BF"}, // overlong
        {bytes({0xF4, 0x90, 0x80, 0x80}), u"\u00BF"}, // above U+10FFFF
        {bytes({0xF7, 0xBF, 0xBF, 0xBF}), u"\u00BF"},
        {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), u"\u00BF"},
        {bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), u"\u00BF"},
        {bytes({0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}), u"\u00BF"},
        {bytes({0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}), u"\uFFFF"},
        {bytes({0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x41}), u"\u00BFA"},
        {bytes({0xFF, 0x80, 0x80}), u"\u00BF\u00BF\u00BF", true}, // cut by the end
        {bytes({0xE2, 0x82, 0x41}), u"\u00BFA"},                  // cut by a non-continuation
        {bytes({0xE2, 0x82}), u"\u00BF\u00BF", true},             // cut by the end
        {bytes({0xF0, 0x9F, 0x41}), u"\u00BF\u00BFA", true},      // cut by the end first
        {bytes({0xF0, 0x9F, 0x41, 0x42}), u"\u00BFAB"},           // cut by a byte
        {bytes({0xF0, 0x9F, 0x98}), u"\u00BF\u00BF\u00BF", true}, // cut by the end
        {bytes({0xC3, 0x41}), u"\u00BFA"},
        {bytes({0xC3}), u"\u00BF", true},
        {bytes({0x80}), u"\u00BF"}, // lone continuation
        {bytes({0xBF, 0x80, 0x41}), u"\u00BF\u00BFA"},
        {bytes({0xC3, 0xC3, 0xA9}), u"\u00BF\u00E9"},
        {bytes({0x0D, 0x0A}), u"\r\n"},
        {bytes({0x0A}), u"\n"},
        {bytes({0x00, 0x7F}), Units{0x0000, 0x007F}},
        {bytes({0xEF, 0xBB, 0xBF, 0x41}), u"\uFEFFA"},
    };
    return rows;
}

// SCOPED_TRACE tags each failure with the row's input bytes in hex.
TEST(Utf8ToUtf16Buffer, DecodesTheTable) {
    for (const DecodeRow& row : decodeTable()) {
        SCOPED_TRACE(row.in.toHex(' ').toStdString());
        EXPECT_EQ(hex(decodeAll(row.in)), hex(row.out));
    }
}

TEST(Utf8ToUtf16Buffer, DecodesTheTableInsideAsciiRuns) {
    // Runs long enough for the block-wise ASCII path on both sides of every sequence.
    const QByteArray before(37, 'a');
    // Rows with atEnd get no suffix. For example, FF 80 80 at the end gives three U+00BF, but
    // followed by the 'b' run it gives one: the whole eight-byte length then lies within the
    // source, and the sequence stops at the first non-continuation byte.
    const QByteArray after(21, 'b');
    const Units ub(37, u'a');
    const Units ua(21, u'b');
    for (const DecodeRow& row : decodeTable()) {
        SCOPED_TRACE(row.in.toHex(' ').toStdString());
        const QByteArray in = row.atEnd ? before + row.in : before + row.in + after + row.in;
        Units expected = ub + row.out;
        if (!row.atEnd)
            expected += ua + row.out;
        EXPECT_EQ(hex(decodeAll(in)), hex(expected));
    }
}

// Each row is checked alone and then placed after 19 'x' and before 17 'y', so the limits fall in
// the prefix, inside the row and in the suffix. The suffix is left out for atEnd rows.
TEST(Utf8ToUtf16Buffer, CountingAgreesWithDecodingOnEveryRow) {
    for (const DecodeRow& row : decodeTable()) {
        SCOPED_TRACE(row.in.toHex(' ').toStdString());
        expectCountingAgrees(row.in, row.out);
        const QByteArray tail = row.atEnd ? QByteArray() : QByteArray(17, 'y');
        expectCountingAgrees(QByteArray(19, 'x') + row.in + tail,
                             Units(19, u'x') + row.out + Units(size_t(tail.size()), u'y'));
    }
}

// With limit 2, "A é B" yields 0041 00E9 from 3 bytes. Limit 0 takes 0 bytes. A limit above the
// total yields 3 units and consumes all 4 bytes.
TEST(Utf8ToUtf16Buffer, CountsBytesOfTheFirstCharacters) {
    const QByteArray src = bytes({0x41, 0xC3, 0xA9, 0x42});
    int used = -1;
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 2, src.constData(), used, int(src.size())), 2);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 0, src.constData(), used, int(src.size())), 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 100, src.constData(), used, int(src.size())), 3);
    EXPECT_EQ(used, 4);

    // A pair counts as two units and is never split by the limit.
    const QByteArray pair = bytes({0xF0, 0x9F, 0x98, 0x80, 0x41});
    // The pair needs two units, so a limit of 1 stops before it and consumes nothing.
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 1, pair.constData(), used, int(pair.size())), 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 2, pair.constData(), used, int(pair.size())), 2);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 3, pair.constData(), used, int(pair.size())), 3);
    EXPECT_EQ(used, 5);

    const QByteArray cut = bytes({0xE2, 0x82, 0x41});
    // E2 82 before 'A' is one ill-formed character, so a single U+00BF consumes both bytes.
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 1, cut.constData(), used, int(cut.size())), 1);
    EXPECT_EQ(used, 2);
}

// Checks the following. Decoding writes only `max` units. A null source gives 0 in both modes and
// leaves `used` untouched. A negative limit, a negative length or a zero length gives 0. Counting
// over zero bytes sets `used` to 0.
TEST(Utf8ToUtf16Buffer, KeepsItsContract) {
    const QByteArray src = bytes({0xE2, 0x82, 0xAC, 0x41});
    int used = 12345;
    char16_t dest[3] = {0x1111, 0x2222, 0x3333};
    // Only dest[0] may be written, and dest[1] must keep 0x2222.
    EXPECT_EQ(Utf8ToUtf16Buffer(dest, 1, src.constData(), used, int(src.size())), 1);
    EXPECT_EQ(used, 12345);
    EXPECT_EQ(dest[0], 0x20AC);
    EXPECT_EQ(dest[1], 0x2222);

    EXPECT_EQ(Utf8ToUtf16Buffer(dest, 3, nullptr, used, 4), 0);
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 3, nullptr, used, 4), 0);
    EXPECT_EQ(used, 12345);

    EXPECT_EQ(Utf8ToUtf16Buffer(dest, -5, src.constData(), used, int(src.size())), 0);
    EXPECT_EQ(Utf8ToUtf16Buffer(dest, 3, src.constData(), used, -1), 0);
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 3, src.constData(), used, 0), 0);
    EXPECT_EQ(used, 0);

    // The limit also holds in the middle of a long ASCII run.
    const QByteArray ascii(64, 'q');
    // The output is pre-filled with '#' so that any unit written past 21 shows up in the
    // comparison.
    Units out(64, u'#');
    EXPECT_EQ(Utf8ToUtf16Buffer(out.data(), 21, ascii.constData(), used, 64), 21);
    EXPECT_EQ(out, Units(21, u'q') + Units(43, u'#'));
}

// Each tail is an incomplete sequence at the very end. The 0 to 119 leading 'z' bytes, in steps of
// 7, move it through many offsets. Every tail byte decodes to one unit, so the count is lead plus
// tail size, and counting must consume all n bytes. Example: F8 88 80 yields three U+00BF.
TEST(Utf8ToUtf16Buffer, NeverReadsPastTheSource) {
    // Exact-size heap blocks, so that the address sanitizer sees any read beyond them.
    const std::vector<QByteArray> tails = {bytes({0xF0}),       bytes({0xFF}),
                                           bytes({0xFF, 0x80}), bytes({0xE2, 0x82}),
                                           bytes({0xC3}),       bytes({0xF8, 0x88, 0x80})};
    for (const QByteArray& tail : tails) {
        for (int lead = 0; lead < 120; lead += 7) {
            const QByteArray src = QByteArray(lead, 'z') + tail;
            const size_t n = size_t(src.size());
            auto block = std::make_unique<char[]>(n);
            memcpy(block.get(), src.constData(), n);
            // n units are enough here, since every byte of these sources yields exactly one unit.
            auto dest = std::make_unique<char16_t[]>(n);
            int used = 0;
            const int got = Utf8ToUtf16Buffer(dest.get(), int(n), block.get(), used, int(n));
            EXPECT_EQ(got, lead + int(tail.size()));
            EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, int(n), block.get(), used, int(n)), got);
            EXPECT_EQ(used, int(n));
        }
    }
}

TEST(Utf8ToUtf16Buffer, CountingAgreesWithDecodingOnRandomBytes) {
    // The fixed seed makes every run draw the same texts. SCOPED_TRACE prints the failing source
    // in hex.
    std::mt19937 rng(20240611);
    // Bytes drawn so that every kind of sequence, good and bad, is frequent.
    const int pool[] = {'a',  'b',  '\n', '\r', 0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA9,
                        0xBF, 0xBF, 0x80, 0x82, 0xC0, 0xC3, 0xDF, 0xE0, 0xE2, 0xED,
                        0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF};
    // 0x80 and 0xBF each appear twice in the pool, so continuation bytes are drawn more often than
    // the other values.
    std::uniform_int_distribution<int> pick(0, int(std::size(pool)) - 1);
    std::uniform_int_distribution<int> length(0, 80);
    for (int round = 0; round < 300; ++round) {
        QByteArray src;
        const int len = length(rng);
        for (int k = 0; k < len; ++k)
            src.append(static_cast<char>(pool[pick(rng)]));
        SCOPED_TRACE(src.toHex(' ').toStdString());
        const Units full = decodeAll(src);
        // Confirms the one-unit-per-byte size that decodeAll gives its destination.
        ASSERT_LE(full.size(), size_t(src.size()));
        expectCountingAgrees(src, full);
    }
}

// The decoding rules one character at a time, as plainly as they read, to check the block-wise
// decoder against: the units of the characters that fit in max, and the bytes they took.
struct Decoded {
    // The position after one character: the units produced so far and the bytes consumed so far.
    struct End {
        int units;
        int used;
    };
    Units units;
    int used = 0;
    // The starting entry {0, 0} ensures that a limit below the first character's size still finds
    // an entry in Expected::at.
    std::vector<End> ends{{0, 0}}; // the units and bytes after each character
};

// len is the number of leading one bits of the lead byte, from 0 to 8. ASCII gives one unit. A
// sequence longer than the remaining bytes gives one U+00BF for the lead byte alone. A
// non-continuation byte met early gives one U+00BF for the bytes seen so far. A complete sequence
// is range-checked. A lone continuation byte has len 1, matches no range and gives U+00BF.
Decoded referenceDecode(const unsigned char* s, int n, int max) {
    Decoded out;
    for (int i = 0; i < n;) {
        const unsigned b = s[i];
        int len = 0;
        // Examples: 0xE2 (1110 0010) gives len 3, 0x80 gives len 1 and 0xFF gives len 8.
        while (len < 8 && (b & (0x80u >> len)))
            ++len;
        Units units = u"\u00BF";
        int step = len;
        if (len == 0) {
            units = Units(1, char16_t(b));
            step = 1;
        } else if (i + len > n) {
            step = 1;
        } else {
            // k counts the lead byte plus the continuation bytes that follow it.
            int k = 1;
            while (k < len && (s[i + k] & 0xC0) == 0x80)
                ++k;
            if (k < len) {
                step = k;
            } else {
                // The mask keeps the payload bits below the lead's first zero bit. For E2 82 AC: v
                // = 0x2, then 0x82, then 0x20AC.
                char32_t v = b & (0xFFu >> (len + 1));
                for (int j = 1; j < len; ++j)
                    v = (v << 6) | (s[i + j] & 0x3F);
                // The lower bounds reject overlong forms. The three-byte range also excludes
                // surrogates, U+FFFE and U+FFFF. Example: 0x1F600 becomes D83D DE00, since 0xF600
                // >> 10 is 0x3D and 0xF600 & 0x3FF is 0x200.
                if ((len == 2 && v >= 0x80) ||
                    (len == 3 && v >= 0x800 && (v < 0xD800 || v > 0xDFFF) && v < 0xFFFE))
                    units = Units(1, char16_t(v));
                else if (len == 4 && v >= 0x10000 && v <= 0x10FFFF)
                    units = Units{char16_t(0xD800 + ((v - 0x10000) >> 10)),
                                  char16_t(0xDC00 + ((v - 0x10000) & 0x3FF))};
                else if (len == 8)
                    units = u"\uFFFF";
            }
        }
        // A character whose units would exceed the limit ends the loop without being consumed.
        // This is why a pair is never split.
        if (out.units.size() + units.size() > size_t(max))
            break;
        out.units += units;
        i += step;
        out.used = i;
        // One entry per character, in increasing order of units, as Expected::at needs for its
        // binary search.
        out.ends.push_back({int(out.units.size()), i});
    }
    return out;
}

// The limit is the byte count, which is never reached because no byte yields more than one unit.
Units referenceDecode(const QByteArray& in) {
    return referenceDecode(reinterpret_cast<const unsigned char*>(in.constData()), int(in.size()),
                           int(in.size()))
        .units;
}

// The ANSI rule as plainly as it reads: a character of two to four bytes in well-formed UTF-8
// that the UTF-8 rule accepts, else the byte's Windows-1252 character.
Decoded referenceAnsiDecode(const unsigned char* s, int n, int max) {
    Decoded out;
    for (int i = 0; i < n;) {
        const unsigned b = s[i];
        // The default is the single byte mapped through kAnsiCodePage. It is replaced only when a
        // whole, well-formed sequence of two to four bytes starts here. An ill-formed sequence
        // therefore costs one byte at a time: F4 90 80 80 gives four units.
        Units units(1, kAnsiCodePage[b]);
        int step = 1;
        int len = 0;
        while (len < 8 && (b & (0x80u >> len)))
            ++len;
        if (len >= 2 && len <= 4 && i + len <= n) {
            bool whole = true;
            char32_t v = b & (0xFFu >> (len + 1));
            for (int j = 1; j < len; ++j) {
                // v is built even when a byte is not a continuation, but v is used only when
                // `whole` stays true.
                whole = whole && (s[i + j] & 0xC0) == 0x80;
                v = (v << 6) | (s[i + j] & 0x3F);
            }
            // The minimum for each length rejects overlong forms. For example, C0 80 gives v = 0 <
            // 0x80, so C0 and 80 are mapped separately, to 00C0 and 20AC.
            const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            if (whole && v >= least && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF) && v != 0xFFFE &&
                v != 0xFFFF) {
                step = len;
                units = v < 0x10000 ? Units(1, char16_t(v))
                                    : Units{char16_t(0xD800 + ((v - 0x10000) >> 10)),
                                            char16_t(0xDC00 + ((v - 0x10000) & 0x3FF))};
            }
        }
        if (out.units.size() + units.size() > size_t(max))
            break;
        out.units += units;
        i += step;
        out.used = i;
        out.ends.push_back({int(out.units.size()), i});
    }
    return out;
}

// The same harness as decodeAll, applied to AnsiToUtf16Buffer.
Units ansiDecodeAll(const QByteArray& src) {
    Units out(static_cast<size_t>(src.size()), u'\0');
    int used = -7;
    const int n =
        AnsiToUtf16Buffer(out.data(), int(src.size()), src.constData(), used, int(src.size()));
    EXPECT_EQ(used, -7) << "decoding mode must leave sourceUsed alone";
    out.resize(static_cast<size_t>(n));
    return out;
}

// Text of the ANSI type: UTF-8 where the bytes hold it, Windows-1252 for every other byte.
TEST(AnsiToUtf16Buffer, DecodesUtf8WhereValidAndWindows1252Elsewhere) {
    const struct {
        QByteArray in;
        Units out;
    } rows[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},             // UTF-8
        {"caf\xE9 \x80", u"caf\u00E9 \u20AC"},                         // Windows-1252
        {"\xC3\xA9\xE9\xE2\x82\xAC\x80", u"\u00E9\u00E9\u20AC\u20AC"}, // both in one line
        {"\xC3"
         "A",
         u"\u00C3A"},                                      // cut short by ASCII
        {"\xE2\x82", u"\u00E2\u201A"},                     // cut short by the end
        {"\xC0\x80", u"\u00C0\u20AC"},                     // overlong
        {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},           // a surrogate
        {"\xEF\xBF\xBE", u"\u00EF\u00BF\u00BE"},           // U+FFFE
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},             // a pair
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"}, // above U+10FFFF
        {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
        {"\xEF\xBB\xBF", u"\uFEFF"},
        {"\xFF\xFE", u"\u00FF\u00FE"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in.toHex(' ').toStdString());
        EXPECT_EQ(hex(ansiDecodeAll(r.in)), hex(r.out));
        // After 8 KB of ASCII, where the detection has long decided on ANSI, alike.
        const QByteArray after = QByteArray(8192, 'a') + r.in;
        EXPECT_EQ(hex(ansiDecodeAll(after)), hex(Units(8192, u'a') + r.out));
    }
}

TEST(Utf8ToUtf16Buffer, AgreesWithThePlainRulesOnLongMixedText) {
    std::mt19937 rng(77);
    // Mostly ASCII, so that the block-wise paths run, with every kind of sequence in between.
    const std::vector<QByteArray> pieces = {"a",
                                            "b",
                                            "c",
                                            "\n",
                                            "0123456789",
                                            QByteArray(40, 'x'),
                                            bytes({0xC3, 0xA9}),
                                            bytes({0xE2, 0x82, 0xAC}),
                                            bytes({0xF0, 0x9F, 0x98, 0x80}),
                                            bytes({0xED, 0xA0, 0x80}),
                                            bytes({0xC0, 0x80}),
                                            bytes({0xE0, 0x9F, 0xBF}),
                                            bytes({0xF4, 0x90, 0x80, 0x80}),
                                            bytes({0xEF, 0xBF, 0xBE}),
                                            bytes({0x80}),
                                            bytes({0xBF}),
                                            bytes({0xC3}),
                                            bytes({0xE2}),
                                            bytes({0xF0, 0x9F}),
                                            bytes({0xFF}),
                                            bytes({0xFE}),
                                            bytes({0xF8, 0x88, 0x80, 0x80, 0x80})};
    std::uniform_int_distribution<int> pick(0, int(pieces.size()) - 1);
    std::uniform_int_distribution<int> length(0, 600);
    for (int round = 0; round < 400; ++round) {
        QByteArray src;
        const int target = length(rng);
        while (src.size() < target) {
            const int p = pick(rng);
            // On rounds divisible by 3, a non-ASCII piece is drawn a second time. This keeps it
            // with a probability of about (16/22)², so those rounds are more ASCII-heavy. The
            // first six pieces are plain ASCII.
            src += pieces[size_t(p < 6 || round % 3 ? p : pick(rng))];
        }
        SCOPED_TRACE(src.toHex(' ').toStdString());
        const Units full = decodeAll(src);
        ASSERT_EQ(hex(full), hex(referenceDecode(src)));
        // Counting is checked only on every eighth round, because expectCountingAgrees decodes
        // once for each limit up to the full length.
        if (round % 8 == 0)
            expectCountingAgrees(src, full);
    }
}

// A length is expected only when the data holds the whole mark of the given type. Expected
// results: FF FE 00 00 gives 4 for UTF-32, an incomplete mark gives 0, and another encoding's mark
// gives 0. Null data with a positive size gives 0.
TEST(ByteOrderMarkLength, GivesTheMarkOfTheEncodingOnly) {
    struct Row {
        TxFileType type;
        QByteArray data;
        int length;
    };
    const Row rows[] = {
        {txUTF8, bytes({0xEF, 0xBB, 0xBF, 0x41}), 3},
        {txUTF8, bytes({0xEF, 0xBB}), 0},
        {txUTF8, bytes({0xFF, 0xFE, 0x41, 0x00}), 0},
        {txUTF16, bytes({0xFF, 0xFE, 0x41, 0x00}), 2},
        {txUTF16, bytes({0xFE, 0xFF, 0x00, 0x41}), 0},
        {txUTF16BIG, bytes({0xFE, 0xFF, 0x00, 0x41}), 2},
        {txUTF32, bytes({0xFF, 0xFE, 0x00, 0x00}), 4},
        {txUTF32, bytes({0xFF, 0xFE, 0x00}), 0},
        {txUTF32BIG, bytes({0x00, 0x00, 0xFE, 0xFF, 0x00}), 4},
        {txAnsiOrByte, bytes({0xEF, 0xBB, 0xBF}), 0},
        {txOEMOrByte, bytes({0xFF, 0xFE}), 0},
        {txRTF, bytes({0x7B, 0x5C, 0x72}), 0},
        {txUTF8, QByteArray(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data.toHex(' ').toStdString());
        EXPECT_EQ(ByteOrderMarkLength(row.type, row.data.constData(), row.data.size()), row.length);
    }
    EXPECT_EQ(ByteOrderMarkLength(txUTF8, nullptr, 3), 0);
}

// Only the low seven bits select the name: 128 & 0x7F is 0, giving "Ansi/B", and 129 gives "UTF8".
// Values 9 to 127 give "?".
TEST(FileTypeName, NamesTheLowSevenBits) {
    const char* names[] = {"Ansi/B", "UTF8", "UTF16", "UTF16B", "UTF32",
                           "UTF32B", "RTF",  "DOC",   "OEM/B"};
    for (int v = 0; v < 9; ++v)
        EXPECT_EQ(FileTypeName(v), QString::fromLatin1(names[v]));
    EXPECT_EQ(FileTypeName(9), "?");
    EXPECT_EQ(FileTypeName(127), "?");
    EXPECT_EQ(FileTypeName(128), "Ansi/B");
    EXPECT_EQ(FileTypeName(129), "UTF8");
    EXPECT_EQ(FileTypeName(txUTF16BIG), "UTF16B");
}

// Each detect call writes its content into a fresh file (f1.log, f2.log, …) inside the fixture's
// temporary folder, so no call reads a file written by an earlier one.
class DetectFileTypeTest : public ::testing::Test {
protected:
    TxFileType detect(const QByteArray& content, bool guess) {
        const QString path = dir_.file(QStringLiteral("f%1.log").arg(++count_));
        writeFile(path, content);
        return DetectFileType(path, guess);
    }
    TempDir dir_;
    int count_ = 0;
};

// FF FE 00 00 must give UTF-32, while FF FE 00 (only three bytes) gives UTF-16. Incomplete marks
// such as 00 00 FE or EF BB give Ansi. Three bytes, D0 CF 11, are enough for txWDOC. The result
// must be the same with guessing on or off.
TEST_F(DetectFileTypeTest, RecognisesTheMarks) {
    struct Row {
        QByteArray head;
        TxFileType type;
    };
    const Row rows[] = {
        {bytes({0xFF, 0xFE, 0x00, 0x00}), txUTF32},
        {bytes({0xFF, 0xFE}), txUTF16},
        {bytes({0xFF, 0xFE, 0x41, 0x00}), txUTF16},
        {bytes({0xFF, 0xFE, 0x00}), txUTF16},
        {bytes({0xFE, 0xFF}), txUTF16BIG},
        {bytes({0xEF, 0xBB, 0xBF}), txUTF8},
        {bytes({0x7B, 0x5C, 0x72}), txRTF},
        {QByteArray("{\\rtf1\\ansi"), txRTF},
        {bytes({0xD0, 0xCF, 0x11}), txWDOC},
        {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), txWDOC},
        {bytes({0x00, 0x00, 0xFE, 0xFF}), txUTF32BIG},
        {bytes({0x00, 0x00, 0xFE}), txAnsiOrByte},
        {bytes({0xEF, 0xBB}), txAnsiOrByte},
        {bytes({0xFF}), txAnsiOrByte},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.head.toHex(' ').toStdString());
        EXPECT_EQ(detect(row.head, false), row.type);
        EXPECT_EQ(detect(row.head, true), row.type);
        // Whatever follows the mark does not matter, even bytes that are not UTF-8.
        EXPECT_EQ(detect(row.head + bytes({0xE9, 0x41, 0xFE}) + QByteArray(20, 'a'), true),
                  row.type == txAnsiOrByte ? txAnsiOrByte : row.type);
    }
}

// With guessing on, a lead byte followed by the continuation bytes its form calls for gives UTF-8,
// even when overlong or five or six bytes long. One ill-formed high byte within the bytes read
// gives Ansi. A lead among the last six bytes read is not used, so a 7-byte file with a lead at
// index 0 gives UTF-8 and a 6-byte file gives Ansi. With guessing off, the result is always Ansi.
TEST_F(DetectFileTypeTest, GuessesUtf8FromTheFormOfTheFirstBytes) {
    struct Row {
        QByteArray content;
        TxFileType guessed;
    };
    const QByteArray a4096(4096, 'A');
    const Row rows[] = {
        {bytes({0xC3, 0xA9, 'A', 'A', 'A', 'A', 'A'}), txUTF8},
        {bytes({0xC3, 0xA9, 'A', 'A', 'A', 'A'}), txAnsiOrByte},     // too short to be guessed
        {QByteArray("AAA") + bytes({0xC3, 0xA9}) + "AAAAA", txUTF8}, // lead at n - 7
        {QByteArray("AAAA") + bytes({0xC3, 0xA9}) + "AAAA", txAnsiOrByte}, // lead at n - 6
        {QByteArray("AAAA") + bytes({0xE9}) + "AAAAAAAA", txAnsiOrByte},
        {QByteArray("AA") + bytes({0xC3, 0xA9}) + "AAAA" + bytes({0xE9, 0x41}) + "AAAAAAA",
         txAnsiOrByte},
        {QByteArray("AA") + bytes({0xC0, 0x80}) + "AAAAAAA", txUTF8}, // overlong: form only
        {QByteArray("AA") + bytes({0xF8, 0x88, 0x80, 0x80, 0x80}) + "AAAAAAA", txUTF8},
        {QByteArray("AA") + bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}) + "AAAAAAA", txUTF8},
        {QByteArray("AA") + bytes({0xF0, 0x9F, 0x98, 0x80}) + "AAAAAAA", txUTF8},
        {QByteArray("AA") + bytes({0xFE}) + "AAAAAAAAA", txAnsiOrByte},
        {QByteArray("AA") + bytes({0x80}) + "AAAAAAAAA", txAnsiOrByte},
        {QByteArray("AA") + bytes({0xE2, 0x82}) + "AAAAAAAA", txAnsiOrByte},
        {QByteArray("plain ascii text, nothing high\r\n"), txAnsiOrByte},
        // Only the first 4097 bytes are read, and only their last six are never a lead.
        {QByteArray(4100, 'A') + bytes({0xC3, 0xA9}) + "AAAAAAAAAA", txAnsiOrByte},
        {QByteArray(4090, 'A') + bytes({0xC3, 0xA9}) + QByteArray(20, 'A'), txUTF8},
        {QByteArray(4091, 'A') + bytes({0xC3, 0xA9}) + QByteArray(20, 'A'), txAnsiOrByte},
        {QByteArray(4090, 'A') + bytes({0xE2, 0x82, 0xAC}) + QByteArray(20, 'A'), txUTF8},
        {QByteArray(20, 'A') + bytes({0xC3, 0xA9}) + a4096 + bytes({0xFF}), txUTF8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content.left(16).toHex(' ').toStdString() + " ... " +
                     std::to_string(row.content.size()) + " bytes");
        EXPECT_EQ(detect(row.content, true), row.guessed);
        EXPECT_EQ(detect(row.content, false), txAnsiOrByte);
    }
}

// Expected to give Ansi in every case: an empty file, a missing file, a folder, an empty path,
// /dev/null, /dev/zero, a path below a regular file and a name containing a NUL. Each case is
// tried with guessing both off and on.
TEST_F(DetectFileTypeTest, EveryFailureGivesAnsi) {
    for (bool guess : {false, true}) {
        SCOPED_TRACE(guess);
        EXPECT_EQ(detect(QByteArray(), guess), txAnsiOrByte);
        EXPECT_EQ(DetectFileType(dir_.file("missing.log"), guess), txAnsiOrByte);
        EXPECT_EQ(DetectFileType(dir_.path(), guess), txAnsiOrByte);
        EXPECT_EQ(DetectFileType(QString(), guess), txAnsiOrByte);
        EXPECT_EQ(DetectFileType("/dev/null", guess), txAnsiOrByte);
        EXPECT_EQ(DetectFileType("/dev/zero", guess), txAnsiOrByte);
        writeFile(dir_.file("plain"), bytes({0xFF, 0xFE}));
        EXPECT_EQ(DetectFileType(dir_.file("plain") + "/below", guess), txAnsiOrByte);
        // A name with a NUL in it must not be cut short to the name before it.
        EXPECT_EQ(DetectFileType(dir_.file("plain") + QChar(0) + "x", guess), txAnsiOrByte);
    }
}

// A symbolic link is followed to its target's mark. ":STDIN" is expected to read the test's own
// standard input, giving Ansi, while "./:STDIN" reads the file of that name and finds FF FE.
TEST_F(DetectFileTypeTest, FollowsLinksAndTakesStdinForNoFile) {
    writeFile(dir_.file("target.log"), bytes({0xFE, 0xFF, 0x00, 0x41}));
    ASSERT_TRUE(QFile::link(dir_.file("target.log"), dir_.file("link.log")));
    EXPECT_EQ(DetectFileType(dir_.file("link.log"), true), txUTF16BIG);

    // ":STDIN" names standard input even when a file of that name lies in the current folder.
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    writeFile(dir_.file(":STDIN"), bytes({0xFF, 0xFE}));
    EXPECT_EQ(DetectFileType(":STDIN", true), txAnsiOrByte);
    EXPECT_EQ(DetectFileType("./:STDIN", true), txUTF16);
    // Restores the working folder so that later tests resolve relative paths as before.
    QDir::setCurrent(old);
}

// Detection runs on another thread with a 60-second bound. Opening a FIFO for reading with no
// writer would block, and the test must report that case rather than hang.
TEST_F(DetectFileTypeTest, NeverOpensAFifo) {
    const QString fifo = dir_.file("pipe");
    const QByteArray path = QFile::encodeName(fifo);
    ASSERT_EQ(mkfifo(path.constData(), 0600), 0);
    auto result = std::async(std::launch::async, [&] { return DetectFileType(fifo, true); });
    const bool done = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!done) {
        // Release a reader stuck in open() or read(), so that the test ends and reports.
        const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_TRUE(done) << "detection blocked on a FIFO";
    // get() waits for the detection thread either way.
    EXPECT_EQ(result.get(), txAnsiOrByte);
}

} // namespace
} // namespace wexlo

namespace wexlo {
namespace {

// Encodes one code point as standard UTF-8 with no range checks. Example: 0x20AC gives E2 82 AC. A
// surrogate would be encoded as a three-byte form, which is why case 5 below replaces surrogates
// with 0x20AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Random text made of ASCII runs, well-formed characters of every length (the edges of each
// range often), and every kind of malformed sequence; `kinds` limits the pieces to the first
// ones, so that some texts are plain Latin text and others hostile.
std::string randomText(std::mt19937& rng, int kinds, int length) {
    // The boundaries of each encoded length, plus a few single code points inside the ranges.
    static const char32_t edges[] = {0x80,   0x7FF,  0x800,   0xD7FF,  0xE000,
                                     0xFFFD, 0xFEFF, 0x10000, 0x10FFFF};
    // Draws uniformly from lo to hi inclusive.
    const auto any = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    const auto cont = [&] { return char(any(0x80, 0xBF)); };
    std::string out;
    while (int(out.size()) < length) {
        // kinds caps the cases drawn. With 5, only ASCII and two-byte characters appear. With 8,
        // every well-formed kind appears. With 11, malformed forms and stray continuation bytes
        // are added. With 12, raw random bytes are added too. Cases 0 to 2 give ASCII runs triple
        // weight.
        switch (any(0, kinds - 1)) {
        case 0:
        case 1:
        case 2: // an ASCII run, line breaks and control bytes included
            for (int k = any(0, 40); k > 0; --k)
                out += char(any(0, 9) == 0 ? any(0, 0x7F) : any(0x20, 0x7E));
            break;
        case 3:
            appendUtf8(out, char32_t(any(0x80, 0x7FF)));
            break;
        case 4:
            appendUtf8(out, char32_t(any(0x80, 0xFF))); // accented Latin letters
            break;
        case 5: {
            const int c = any(0x800, 0xFFFF);
            appendUtf8(out, char32_t(c >= 0xD800 && c <= 0xDFFF ? 0x20AC : c));
            break;
        }
        case 6:
            appendUtf8(out, char32_t(any(0x10000, 0x10FFFF)));
            break;
        case 7:
            appendUtf8(out, edges[any(0, int(std::size(edges)) - 1)]);
            break;
        case 8: // overlong, surrogate, non-character and out-of-range forms
            switch (any(0, 7)) {
            case 0:
                out += char(any(0xC0, 0xC1));
                out += cont();
                break;
            case 1:
                out += '\xE0';
                out += char(any(0x80, 0x9F));
                out += cont();
                break;
            case 2:
                out += '\xED';
                out += char(any(0xA0, 0xBF));
                out += cont();
                break;
            case 3:
                out += "\xEF\xBF";
                out += char(any(0xBE, 0xBF));
                break;
            case 4:
                out += '\xF0';
                out += char(any(0x80, 0x8F));
                out += cont();
                out += cont();
                break;
            case 5:
                out += '\xF4';
                out += char(any(0x90, 0xBF));
                out += cont();
                out += cont();
                break;
            case 6:
                out += char(any(0xF5, 0xF7));
                for (int k = 0; k < 3; ++k)
                    out += cont();
                break;
            default: // five to eight bytes, complete or not
                out += char(any(0xF8, 0xFF));
                for (int k = any(0, 7); k > 0; --k)
                    out += cont();
                break;
            }
            break;
        case 9: { // a well-formed character with its last bytes lost
            std::string c;
            appendUtf8(c, char32_t(any(0, 2) == 0 ? any(0x80, 0x7FF) : any(0x10000, 0x10FFFF)));
            // Keeps between one byte and all but one byte, so the lead survives and at least one
            // byte is lost.
            out += c.substr(0, size_t(any(1, int(c.size()) - 1)));
            break;
        }
        case 10: // stray continuation bytes
            for (int k = any(1, 3); k > 0; --k)
                out += cont();
            break;
        default:
            out += char(any(0, 255));
            break;
        }
    }
    // Cutting to the exact length can itself split the last character.
    out.resize(size_t(length));
    // One text in four gets one extra lead-range byte, so the result may be length + 1 bytes long.
    if (any(0, 3) == 0) // a sequence cut by the end of the source
        out += char(any(0xC0, 0xFF));
    return out;
}

// What the plain rules give for a whole text, and for any limit: the last character end within it.
struct Expected : Decoded {
    // Runs the chosen reference decoder with a limit equal to the byte count, so the whole text is
    // decoded.
    explicit Expected(const std::string& text, bool ansi = false)
        : Decoded(ansi ? referenceAnsiDecode(reinterpret_cast<const unsigned char*>(text.data()),
                                             int(text.size()), int(text.size()))
                       : referenceDecode(reinterpret_cast<const unsigned char*>(text.data()),
                                         int(text.size()), int(text.size()))) {}
    // upper_bound finds the first character end whose units exceed max, and the entry before it is
    // the last end within max. The starting entry {0, 0} keeps it - 1 valid for any max ≥ 0.
    // Example: with ends {0,0}, {1,1}, {3,5} (an 'A' then a pair) and max 2, the result is {1,1}.
    End at(int max) const {
        const auto it = std::upper_bound(ends.begin(), ends.end(), max,
                                         [](int m, const End& e) { return m < e.units; });
        return *(it - 1);
    }
};

// Decodes and counts `text` with maxDestChars `max` and compares with the plain rules. Source and
// destination are blocks of exactly their size, so that the address sanitizer sees any access
// beyond them.
using DecodeFn = int (*)(char16_t*, int, const char*, int&, int) noexcept;

void expectPlainResults(const std::string& text, const Expected& expected, int max,
                        DecodeFn decode = Utf8ToUtf16Buffer) {
    const int n = int(text.size());
    auto src = std::make_unique<unsigned char[]>(size_t(n));
    memcpy(src.get(), text.data(), size_t(n));
    const auto* bytes = reinterpret_cast<const char*>(src.get());
    const Decoded::End want = expected.at(max);
    // Exactly max units, so any write past the limit falls outside the block. A zero-length array
    // is valid for max 0.
    auto dest = std::make_unique<char16_t[]>(size_t(max));
    // A sentinel that decoding mode must leave unchanged.
    int used = -3;
    const int got = decode(dest.get(), max, bytes, used, n);
    ASSERT_EQ(used, -3);
    ASSERT_EQ(got, want.units) << "max " << max;
    // The written units must equal the leading units of the full reference decode.
    ASSERT_TRUE(std::equal(dest.get(), dest.get() + got, expected.units.begin()))
        << "max " << max << ": " << hex(Units(dest.get(), size_t(got)));
    // Counting mode must give the same number of units and report the byte count of the last
    // character end within the limit.
    ASSERT_EQ(decode(nullptr, max, bytes, used, n), got) << "max " << max;
    ASSERT_EQ(used, want.used) << "max " << max;
}

// The parameter selects the vector path when true and the portable path when false.
// SetUtf8VectorDecoding returns the earlier setting, which TearDown puts back so that later tests
// run with the setting they found.
class DecoderPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !Utf8VectorDecodingAvailable())
            GTEST_SKIP() << "the processor has no AVX2";
        previous = SetUtf8VectorDecoding(GetParam());
    }
    void TearDown() override { SetUtf8VectorDecoding(previous); }
    bool previous = true;
};

TEST_P(DecoderPaths, AgreeWithThePlainRulesOnRandomText) {
    std::mt19937 rng(20240612);
    const int profiles[] = {5, 8, 11, 12}; // Latin, every well-formed character, hostile, all
    // WEXLO_DECODER_ROUNDS runs more texts, for a longer soak than the suite's.
    const char* more = std::getenv("WEXLO_DECODER_ROUNDS");
    // Falls back to 12000 when the variable is unset or empty. A value that atoi reads as 0 runs
    // no rounds.
    const int rounds = more && *more ? std::atoi(more) : 12000;
    for (int round = 0; round < rounds; ++round) {
        // Every sixteenth round allows up to 400 bytes. The others allow up to 100.
        const int length = std::uniform_int_distribution<int>(0, round % 16 == 0 ? 400 : 100)(rng);
        const std::string text = randomText(rng, profiles[round % 4], length);
        const Expected expected(text);
        const int n = int(text.size());
        const int units = int(expected.units.size());
        // A limit equal to the byte count is never below the unit count, so the whole text is
        // decoded.
        expectPlainResults(text, expected, n);
        // Every fourth round sweeps each of the last 40 limits and one beyond. The other rounds
        // try a single random limit up to one past the unit count.
        if (round % 4 == 0) {
            // Every limit near the end of the units, where the block-wise path hands over.
            for (int max = std::max(0, units - 40); max <= units + 1; ++max)
                expectPlainResults(text, expected, max);
        } else {
            expectPlainResults(text, expected,
                               std::uniform_int_distribution<int>(0, units + 1)(rng));
        }
        // Stops at the first failing text and prints it whole in hex, since no SCOPED_TRACE is set
        // in this loop.
        if (HasFailure()) {
            ADD_FAILURE() << "text: " << QByteArray::fromStdString(text).toHex(' ').toStdString();
            return;
        }
    }
}

// The ANSI decoder shares the block-wise path: both ways give the plain rule, and counting any
// number of units takes the bytes that decoding them takes, also where a window is cut inside a
// character (the random texts often end in the middle of one, and limits fall anywhere).
TEST_P(DecoderPaths, AnsiAgreesWithThePlainRuleOnRandomText) {
    std::mt19937 rng(20240613);
    const int profiles[] = {5, 8, 11, 12};
    for (int round = 0; round < 6000; ++round) {
        const int length = std::uniform_int_distribution<int>(0, round % 16 == 0 ? 400 : 100)(rng);
        std::string text = randomText(rng, profiles[round % 4], length);
        // Drops up to three leading bytes, fewer on short texts because of the modulo, so the text
        // can start with continuation bytes.
        if (round % 3 == 0 && !text.empty()) // the window begins inside a character
            text.erase(0, size_t(std::uniform_int_distribution<int>(0, 3)(rng)) % text.size());
        const Expected expected(text, true);
        const int units = int(expected.units.size());
        expectPlainResults(text, expected, int(text.size()), AnsiToUtf16Buffer);
        // Every fourth round steps through each limit. The others step by 7 over the same last 40
        // limits.
        for (int max = std::max(0, units - 40); max <= units + 1; max += round % 4 == 0 ? 1 : 7)
            expectPlainResults(text, expected, max, AnsiToUtf16Buffer);
        if (HasFailure()) {
            ADD_FAILURE() << "text: " << QByteArray::fromStdString(text).toHex(' ').toStdString();
            return;
        }
    }
}

// Runs each DecoderPaths test once with the vector path and once with the portable path, naming
// the instances "Vector" and "Portable".
INSTANTIATE_TEST_SUITE_P(Utf8ToUtf16Buffer, DecoderPaths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Vector" : "Portable");
                         });

} // namespace
} // namespace wexlo
