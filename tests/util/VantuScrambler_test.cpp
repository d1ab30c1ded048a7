#include "util/VantuScrambler.h"

#include <gtest/gtest.h>

#include <random>

namespace wexlo {
namespace {

// The scrambled form as earlier versions wrote it (see util/VantuScrambler.h). The program never
// writes it; the tests make stored values with it.
QString scrambleForTest(const QString& plain) {
    QString out(plain.size(), Qt::Uninitialized);
    int key = kScramblerSeed;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        int v = key + (plain[i].unicode() & 0xFF);
        if (v >= 256)
            v = v - 256 + kScramblerWrap;
        out[i] = QChar(char16_t(v));
        key = v & 0xFF;
    }
    return out;
}

QString fromCodes(std::initializer_list<char16_t> codes) {
    QString s;
    for (char16_t c : codes)
        s += QChar(c);
    return s;
}

TEST(VantuScrambler, PinnedStoredValues) {
    // Worked by hand: 's' (0x73) + seed 0xA5 = 0x118, wrapped to 0x118 - 0x100 + 0x20 = 0x38;
    // 'e' (0x65) + 0x38 = 0x9D; 'c' (0x63) + 0x9D = 0x100, wrapped to 0x20; ...
    EXPECT_EQ(UnscramblePassword(fromCodes({0x38, 0x9d, 0x20, 0x92, 0xf7, 0x8b})),
              QStringLiteral("secret"));
    EXPECT_EQ(UnscramblePassword(
                  fromCodes({0xf5, 0x76, 0xab, 0xe0, 0x20, 0x97, 0xc7, 0x59, 0xbd, 0xde, 0x7c})),
              QStringLiteral("Pa55 w0rd!~"));
    EXPECT_EQ(UnscramblePassword(QString()), QString());
}

TEST(VantuScrambler, EveryPrintablePasswordComesBack) {
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> length(0, 64);
    std::uniform_int_distribution<int> printable(32, 126);
    for (int n = 0; n < 10000; ++n) {
        QString plain;
        for (int i = length(gen); i > 0; --i)
            plain += QChar(char16_t(printable(gen)));
        ASSERT_EQ(UnscramblePassword(scrambleForTest(plain)), plain) << plain.toStdString();
    }
    // Every pair of characters from the wrap offset to 255, after any first character.
    for (int a = kScramblerWrap; a < 256; ++a)
        for (int b = kScramblerWrap; b < 256; ++b) {
            const QString plain = fromCodes({u'x', char16_t(a), char16_t(b)});
            const QString scrambled = scrambleForTest(plain);
            bool below256 = true;
            for (QChar c : scrambled)
                below256 = below256 && c.unicode() < 256;
            if (below256) {
                ASSERT_EQ(UnscramblePassword(scrambled), plain) << a << " " << b;
            }
        }
}

TEST(VantuScrambler, EachKeyIsThePreviousScrambledCharacter) {
    const QString scrambled = scrambleForTest(QStringLiteral("password"));
    QString changed = scrambled;
    changed[7] = QChar(char16_t(changed[7].unicode() ^ 0x11));
    const QString plain = UnscramblePassword(changed);
    EXPECT_EQ(plain.left(7), QStringLiteral("passwor"));
    EXPECT_NE(plain[7], QChar(u'd'));
    // A changed middle character alters itself and the one after it, nothing else.
    changed = scrambled;
    changed[3] = QChar(char16_t(changed[3].unicode() ^ 0x11));
    const QString middle = UnscramblePassword(changed);
    EXPECT_EQ(middle.left(3), QStringLiteral("pas"));
    EXPECT_NE(middle.mid(3, 2), QStringLiteral("sw"));
    EXPECT_EQ(middle.mid(5), QStringLiteral("ord"));
}

TEST(VantuScrambler, AnyTextIsReadWithoutFailing) {
    std::mt19937 gen(99);
    for (int n = 0; n < 2000; ++n) {
        QString text;
        for (int i = int(gen() % 40); i > 0; --i)
            text += QChar(char16_t(gen() & 0xFFFF));
        EXPECT_EQ(UnscramblePassword(text).size(), text.size());
    }
    // Only the low 8 bits of a stored character count.
    EXPECT_EQ(UnscramblePassword(fromCodes({0x0141, 0x2042})),
              UnscramblePassword(fromCodes({0x0041, 0x0042})));
    // Below the wrap offset the difference wraps once, and a negative result keeps its low 16
    // bits: 0x00 after 0xFF gives 0x00 - 0xFF + 0x100 - 0x20 = -0x1F, that is 0xFFE1.
    EXPECT_EQ(UnscramblePassword(fromCodes({0xFF, 0x00})), fromCodes({u'Z', 0xFFE1}));
}

} // namespace
} // namespace wexlo
