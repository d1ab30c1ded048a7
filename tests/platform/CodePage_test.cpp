/*
 * Checks that the two single-byte code page tables turn each of the 256 byte values into exactly
 * one character and back, map a few fixed bytes to fixed characters, and write '?' for a character
 * a table cannot hold.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

using namespace wexlo;

TEST(CodePage, EveryByteRoundTripsThroughBothTables) {
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = static_cast<char>(b);
    const QString ansi = AnsiBytesToText(all);
    const QString oem = OemBytesToText(all);
    // A length other than 256 would mean a byte was dropped or became several characters, and the
    // round trip below would then prove nothing.
    ASSERT_EQ(ansi.size(), 256);
    ASSERT_EQ(oem.size(), 256);
    EXPECT_EQ(TextToAnsiBytes(ansi), all);
    EXPECT_EQ(TextToOemBytes(oem), all);
}

TEST(CodePage, KnownCharacters) {
    struct Row {
        unsigned char byte;
        char16_t ansi;
        char16_t oem;
    };
    const Row rows[] = {
        {0x41, u'A', u'A'},           {0x80, u'\u20AC', u'\u00C7'}, {0x81, u'\u0081', u'\u00FC'},
        {0x82, u'\u201A', u'\u00E9'}, {0x8A, u'\u0160', u'\u00E8'}, {0xE9, u'\u00E9', u'\u00DA'},
    };
    for (const Row& r : rows) {
        const QByteArray b(1, static_cast<char>(r.byte));
        EXPECT_EQ(AnsiBytesToText(b), QString(QChar(r.ansi))) << int(r.byte);
        EXPECT_EQ(OemBytesToText(b), QString(QChar(r.oem))) << int(r.byte);
    }
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(TextToAnsiBytes(u"a\u4E2Db"), QByteArray("a?b"));
    EXPECT_EQ(TextToOemBytes(u"\u20AC"), QByteArray("?"));
}
