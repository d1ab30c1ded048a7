#include "util/VantuEncoding.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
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

QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(static_cast<char>(b));
    return out;
}

Units decodeAll(const QByteArray& src) {
    Units out(static_cast<size_t>(src.size()), u'\0');
    int used = -7;
    const int n =
        Utf8ToUtf16Buffer(out.data(), int(src.size()), src.constData(), used, int(src.size()));
    EXPECT_EQ(used, -7) << "decoding mode must leave SourceUsed alone";
    out.resize(static_cast<size_t>(n));
    return out;
}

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
    const int n = int(src.size());
    for (int max = 0; max <= int(full.size()) + 1; ++max) {
        int used = -1;
        const int counted = Utf8ToUtf16Buffer(nullptr, max, src.constData(), used, n);
        ASSERT_LE(counted, max);
        ASSERT_GE(used, 0);
        ASSERT_LE(used, n);
        Units part(static_cast<size_t>(max) + 1, u'\x1234');
        int unused = 0;
        const int decoded = Utf8ToUtf16Buffer(part.data(), max, src.constData(), unused, n);
        ASSERT_EQ(decoded, counted) << "max " << max;
        ASSERT_EQ(part[static_cast<size_t>(max)], u'\x1234') << "wrote past max " << max;
        ASSERT_EQ(part.substr(0, size_t(decoded)), full.substr(0, size_t(decoded)));
        // A pair is never split: a limit is missed by at most the one unit of a pair.
        if (max <= int(full.size()))
            ASSERT_TRUE(counted == max ||
                        (counted == max - 1 && (full[size_t(counted)] & 0xFC00) == 0xD800));
        else
            ASSERT_EQ(counted, int(full.size()));
        const QByteArray rest = src.mid(used);
        ASSERT_EQ(decodeAll(rest), full.substr(size_t(counted))) << "max " << max;
    }
}

struct DecodeRow {
    QByteArray in;
    Units out;
    bool atEnd = false; // the row holds only at the end of the source
};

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

TEST(Utf8ToUtf16Buffer, DecodesTheTable) {
    for (const DecodeRow& row : decodeTable()) {
        SCOPED_TRACE(row.in.toHex(' ').toStdString());
        EXPECT_EQ(hex(decodeAll(row.in)), hex(row.out));
    }
}

TEST(Utf8ToUtf16Buffer, DecodesTheTableInsideAsciiRuns) {
    // Runs long enough for the block-wise ASCII path on both sides of every sequence.
    const QByteArray before(37, 'a');
    const QByteArray after(21, 'b');
    const Units ub(37, u'a');
    const Units ua(21, u'b');
    for (const DecodeRow& row : decodeTable()) {
        SCOPED_TRACE(row.in.toHex(' ').toStdString());
        const QByteArray in = row.atEnd ? before + row.in : before + row.in + after + row.in;
        const Units expected = row.atEnd ? ub + row.out : ub + row.out + ua + row.out;
        EXPECT_EQ(hex(decodeAll(in)), hex(expected));
    }
}

TEST(Utf8ToUtf16Buffer, CountingAgreesWithDecodingOnEveryRow) {
    for (const DecodeRow& row : decodeTable()) {
        SCOPED_TRACE(row.in.toHex(' ').toStdString());
        expectCountingAgrees(row.in, row.out);
        const QByteArray tail = row.atEnd ? QByteArray() : QByteArray(17, 'y');
        expectCountingAgrees(QByteArray(19, 'x') + row.in + tail,
                             Units(19, u'x') + row.out + Units(size_t(tail.size()), u'y'));
    }
}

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
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 1, pair.constData(), used, int(pair.size())), 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 2, pair.constData(), used, int(pair.size())), 2);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 3, pair.constData(), used, int(pair.size())), 3);
    EXPECT_EQ(used, 5);

    const QByteArray cut = bytes({0xE2, 0x82, 0x41});
    EXPECT_EQ(Utf8ToUtf16Buffer(nullptr, 1, cut.constData(), used, int(cut.size())), 1);
    EXPECT_EQ(used, 2);
}

TEST(Utf8ToUtf16Buffer, KeepsItsContract) {
    const QByteArray src = bytes({0xE2, 0x82, 0xAC, 0x41});
    int used = 12345;
    char16_t dest[3] = {0x1111, 0x2222, 0x3333};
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
    Units out(64, u'#');
    EXPECT_EQ(Utf8ToUtf16Buffer(out.data(), 21, ascii.constData(), used, 64), 21);
    EXPECT_EQ(out, Units(21, u'q') + Units(43, u'#'));
}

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
    std::mt19937 rng(20240611);
    // Bytes drawn so that every kind of sequence, good and bad, is frequent.
    const int pool[] = {'a',  'b',  '\n', '\r', 0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA9,
                        0xBF, 0xBF, 0x80, 0x82, 0xC0, 0xC3, 0xDF, 0xE0, 0xE2, 0xED,
                        0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF};
    std::uniform_int_distribution<int> pick(0, int(std::size(pool)) - 1);
    std::uniform_int_distribution<int> length(0, 80);
    for (int round = 0; round < 300; ++round) {
        QByteArray src;
        const int len = length(rng);
        for (int k = 0; k < len; ++k)
            src.append(static_cast<char>(pool[pick(rng)]));
        SCOPED_TRACE(src.toHex(' ').toStdString());
        const Units full = decodeAll(src);
        ASSERT_LE(full.size(), size_t(src.size()));
        expectCountingAgrees(src, full);
    }
}

// The decoding rules one byte at a time, as plainly as they read, to check the block-wise
// decoder against.
Units referenceDecode(const QByteArray& in) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.constData());
    const qsizetype n = in.size();
    Units out;
    for (qsizetype i = 0; i < n;) {
        const unsigned b = s[i];
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        }
        int len = 0;
        while (len < 8 && (b & (0x80u >> len)))
            ++len;
        if (i + len > n) {
            out += u'\u00BF';
            ++i;
            continue;
        }
        int k = 1;
        while (k < len && (s[i + k] & 0xC0) == 0x80)
            ++k;
        if (k < len) {
            out += u'\u00BF';
            i += k;
            continue;
        }
        char32_t v = b & (0xFFu >> (len + 1));
        for (int j = 1; j < len; ++j)
            v = (v << 6) | (s[i + j] & 0x3F);
        if (len == 2 && v >= 0x80)
            out += char16_t(v);
        else if (len == 3 && v >= 0x800 && (v < 0xD800 || v > 0xDFFF) && v < 0xFFFE)
            out += char16_t(v);
        else if (len == 4 && v >= 0x10000 && v <= 0x10FFFF) {
            out += char16_t(0xD800 + ((v - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else if (len == 8)
            out += u'\uFFFF';
        else
            out += u'\u00BF';
        i += len;
    }
    return out;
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
            src += pieces[size_t(p < 6 || round % 3 ? p : pick(rng))];
        }
        SCOPED_TRACE(src.toHex(' ').toStdString());
        const Units full = decodeAll(src);
        ASSERT_EQ(hex(full), hex(referenceDecode(src)));
        if (round % 8 == 0)
            expectCountingAgrees(src, full);
    }
}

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
    QDir::setCurrent(old);
}

TEST_F(DetectFileTypeTest, NeverOpensAFifo) {
    const QString fifo = dir_.file("pipe");
    const QByteArray path = QFile::encodeName(fifo);
    ASSERT_EQ(mkfifo(path.constData(), 0600), 0);
    auto result = std::async(std::launch::async, [&] { return DetectFileType(fifo, true); });
    const bool done = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!done) {
        // Release a reader stuck in open() or read(), so that the test ends and reports.
        const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_TRUE(done) << "detection blocked on a FIFO";
    EXPECT_EQ(result.get(), txAnsiOrByte);
}

} // namespace
} // namespace wexlo
