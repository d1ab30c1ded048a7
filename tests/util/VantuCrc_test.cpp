/*
 * Checks the CRC-32 helpers against fixed values and against referenceCrc, a bit-by-bit
 * computation kept in this file. TextCRC32 is tested as a complete checksum of a text's UTF-16LE
 * bytes that replaces whatever its output held. UpdateCRC32 is tested as the raw step that leaves
 * the starting and final inversion to its caller. TextCRC32WithTable must throw, and leave its
 * output untouched, when the table's own checksum differs from kCrc32TableCheck.
 */
#include "util/VantuCrc.h"

#include "util/VantuTypes.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace wexlo;

namespace {

// An independent bit-by-bit CRC-32 over the UTF-16LE bytes of a text, as the reference.
uint32_t referenceCrc(const QString& text) {
    uint32_t crc = 0xFFFFFFFFu;
    auto feed = [&crc](uint8_t byte) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    };
    for (QChar ch : text) {
        // The low byte goes in before the high byte, which gives UTF-16LE order. A character
        // outside the BMP, such as the emoji case, is two surrogate units and so feeds four bytes.
        feed(static_cast<uint8_t>(ch.unicode() & 0xFF));
        feed(static_cast<uint8_t>(ch.unicode() >> 8));
    }
    return ~crc;
}

} // namespace

TEST(Crc32Test, KnownTexts) {
    const std::pair<QString, uint32_t> cases[] = {
        {QString(), 0x00000000u},
        {QStringLiteral("abc"), 0xAD957AB0u},
        {QStringLiteral("123456789"), 0xA290E877u},
        {QString(QChar(0x00E9)), 0xCE655A5Au},
        {QString::fromUcs4(U"\U0001F600"), 0xC1F4643Bu},
    };
    for (const auto& [text, expected] : cases) {
        // The output starts at an unrelated value, so a pass shows that TextCRC32 sets crc
        // outright. The empty text must then give 0.
        uint32_t crc = 0x12345678u;
        ASSERT_TRUE(TextCRC32(text, crc)) << qPrintable(text);
        EXPECT_EQ(crc, expected) << qPrintable(text);
        EXPECT_EQ(referenceCrc(text), expected) << qPrintable(text);
    }
    uint32_t crc = 0;
    TextCRC32(QStringLiteral("abc"), crc);
    EXPECT_NE(crc, 0x352441C2u) << "the CRC must cover the 16-bit form, not the ASCII bytes";
}

TEST(Crc32Test, TextsDifferingInTheirSecondHalf) {
    uint32_t a = 0;
    uint32_t b = 0;
    TextCRC32(QStringLiteral("wexlo.exe /f=one.log"), a);
    TextCRC32(QStringLiteral("wexlo.exe /f=two.log"), b);
    EXPECT_NE(a, b);
}

TEST(Crc32Test, RandomTextsAgreeWithTheReference) {
    QRandomGenerator rng(1234);
    for (int n = 0; n < 200; ++n) {
        QString text;
        const int length = rng.bounded(0, 80);
        for (int i = 0; i < length; ++i)
            text += QChar(static_cast<char16_t>(rng.bounded(1, 0x10000)));
        uint32_t crc = 0;
        TextCRC32(text, crc);
        EXPECT_EQ(crc, referenceCrc(text));
    }
}

TEST(Crc32Test, UpdateInPiecesEqualsOneUpdate) {
    const QByteArray data = QByteArrayLiteral("The quick brown fox jumps over the lazy dog");
    uint32_t whole = 0xFFFFFFFFu;
    // The caller presets whole to 0xFFFFFFFF and inverts it only in the check, because UpdateCRC32
    // does neither, so a running value can be carried across calls.
    UpdateCRC32(data.constData(), static_cast<size_t>(data.size()), whole);
    EXPECT_EQ(~whole, 0x414FA339u);

    uint32_t pieces = 0xFFFFFFFFu;
    UpdateCRC32(data.constData(), 10, pieces);
    const uint32_t before = pieces;
    UpdateCRC32(data.constData() + 10, 0, pieces);
    EXPECT_EQ(pieces, before);
    UpdateCRC32(data.constData() + 10, static_cast<size_t>(data.size()) - 10, pieces);
    EXPECT_EQ(pieces, whole);
}

TEST(Crc32Test, TableIsTheStandardOneAndPassesItsCheck) {
    const TCrc32Table& table = Crc32Table();
    EXPECT_EQ(table[0], 0x00000000u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
    uint32_t crc = 0;
    EXPECT_TRUE(TextCRC32WithTable(table, QStringLiteral("abc"), crc));
    EXPECT_EQ(crc, 0xAD957AB0u);
}

TEST(Crc32Test, CorruptedTableIsRefusedWithItsChecksum) {
    for (size_t entry : {size_t{0}, size_t{1}, size_t{128}, size_t{255}}) {
        TCrc32Table table = Crc32Table();
        // Bit 16 is flipped in the first, second, middle and last entries in turn, one entry per
        // copy of the table.
        table[entry] ^= 0x00010000u;

        // The message carries the checksum of the corrupted table's bytes.
        uint32_t found = 0xFFFFFFFFu;
        for (uint32_t value : table) {
            const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                      static_cast<uint8_t>(value >> 16),
                                      static_cast<uint8_t>(value >> 24)};
            for (uint8_t byte : bytes)
                found = table[(found ^ byte) & 0xFFu] ^ (found >> 8);
        }
        found = ~found;
        // If the flip left the checksum equal to kCrc32TableCheck, the table would pass its check
        // and no message would be expected.
        ASSERT_NE(found, kCrc32TableCheck);
        const QString expected =
            QStringLiteral("CRC32 Table CRC32 is %1, expecting $6FCF9E13")
                .arg(QString::number(found, 16).toUpper(), 8, QLatin1Char('0'));

        uint32_t crc = 0xCAFEF00Du;
        try {
            TextCRC32WithTable(table, QStringLiteral("abc"), crc);
            ADD_FAILURE() << "no exception for entry " << entry;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), expected);
            // "CRC32 Table CRC32 is " is 21 characters long, so the eight hex digits start at
            // index 21. They must be zero-padded, upper case and equal to found.
            const QString hex = e.message().mid(21, 8);
            EXPECT_EQ(hex.toUInt(nullptr, 16), found);
            EXPECT_EQ(hex, hex.toUpper());
        }
        EXPECT_EQ(crc, 0xCAFEF00Du) << "crc must stay unset";
    }
}
