/*
 * Tests the text helpers from util/VantuStrings.h: parsing text into numbers and yes/no values,
 * folding accents, searching, cutting and padding, trimming, replacing, quoting, writing numbers,
 * and locale-aware comparison. Most tests build a table of rows and check each row in a loop,
 * streaming the input into the failure message so a failing row can be found. Tests that depend on
 * the locale swap the default QLocale through the DefaultLocale guard, which puts the previous one
 * back when its scope ends, so later tests see the locale the test main set. The last test calls
 * XCompareText from four threads and checks the results against ones computed first on a single
 * thread.
 */
#include "util/VantuStrings.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <ostream>
#include <thread>
#include <vector>

// Readable failure messages for texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace wexlo;

namespace {

// Builds a QString from a null-terminated UTF-16 literal, so the row tables can hold u"" literals
// with non-ASCII code points.
QString U(const char16_t* s) {
    return QString::fromUtf16(s);
}

// Switches the default locale for one test and puts the previous one back.
class DefaultLocale {
public:
    // saved_ is default-constructed before this body runs, and a default QLocale copies the
    // current default, so it holds the previous locale before setDefault replaces it.
    explicit DefaultLocale(const QLocale& l) { QLocale::setDefault(l); }
    // Puts the saved locale back when the guard leaves scope, as at the closing brace after the
    // Swedish checks, so later checks and tests see the earlier default again.
    ~DefaultLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// Reduces a comparison result to -1, 0 or 1, because only the sign of the XCompare results is
// tested, not their size. This lets each row state one expected sign and check the swapped call by
// negating it.
int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

TEST(VantuStrings, TextToIntFollowsTheLenientRule) {
    struct Row {
        const char16_t* text;
        int expected;
    };
    // Worked cases: "-2147483649" reads the digits as 2147483649, and negating that in 32 bits
    // wraps it to 2147483647. "4294967295" stops after its first nine digits, and "-99999999999"
    // likewise stops early, so the minus sign is dropped, just as with "-7x".
    const Row rows[] = {
        {u"", 0},
        {u"   42", 42},
        {u"42 ", 42},
        {u"+5", 5},
        {u"-", 0},
        {u"+", 0},
        {u"--1", 0},
        {u"+-1", 0},
        {u" - 1", 0},
        {u"   ", 0},
        {u"\t5", 0}, // only code 32 is skipped
        {u"-7", -7},
        {u"-7x", 7}, // a wrong character ends it and the sign is not applied
        {u"0", 0},
        {u"007", 7},
        {u"12abc", 12},
        {u"abc", 0},
        {u"3.7", 3},
        {u"1e3", 1},
        {u"$FF", 255},
        {u"$fFfF", 65535},
        {u"0x1A", 26},
        {u"0X1a", 26},
        {u"x1a", 26},
        {u"X1A", 26},
        {u"-$10", -16},
        {u"$", 0},
        {u"0x", 0},
        {u"$g", 0},
        {u"$7FFFFFFF", INT_MAX},
        {u"$FFFFFFFF", -1},
        {u"$80000000", INT_MIN},
        {u"$123456789", 0x12345678}, // a ninth hexadecimal digit ends it
        {u"2147483647", INT_MAX},
        {u"2147483648", INT_MIN},
        {u"-2147483648", INT_MIN},
        {u"-2147483647", -INT_MAX},
        {u"-2147483649", INT_MAX}, // 32-bit wrap-around
        {u"4294967295", 429496729},
        {u"99999999999", 999999999},
        {u"-99999999999", 999999999},
        {u"\uFF12", 0},  // a full-width digit is not a digit
        {u"4\u0663", 4}, // nor is an Arabic-Indic one
    };
    for (const Row& r : rows)
        EXPECT_EQ(TextToInt(U(r.text)), r.expected) << QString(U(r.text)).toStdString();
}

// Only "o" and "oui" are accepted, in any ASCII case, with a lowercase i-diaeresis also accepted;
// surrounding blanks are not trimmed, so " O" is false.
TEST(VantuStrings, TextToBoolAcceptsOnlyTheStoredYesForms) {
    struct Row {
        const char16_t* text;
        bool expected;
    };
    const Row rows[] = {
        {u"O", true},        {u"o", true},         {u"oui", true},
        {u"Oui", true},      {u"OUI", true},       {u"oUi", true},
        {u"ou\u00EF", true}, {u"OU\u00CF", false}, // capital I with diaeresis is not in the table
        {u"N", false},       {u"", false},         {u"O ", false},
        {u" O", false},      {u" oui", false},     {u"yes", false},
        {u"Y", false},       {u"1", false},        {u"0", false},
        {u"ON", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TextToBool(U(r.text)), r.expected) << QString(U(r.text)).toStdString();
    // Round trip: whatever BoolToON writes, TextToBool reads back as the same value.
    for (bool b : {false, true})
        EXPECT_EQ(TextToBool(BoolToON(b)), b);
    EXPECT_EQ(BoolToON(true), "O");
    EXPECT_EQ(BoolToON(false), "N");
    EXPECT_EQ(BoolToOuiNon(true), "Oui");
    EXPECT_EQ(BoolToOuiNon(false), "Non");
}

// Each lowercase accented letter in the first text maps to its unaccented capital, and ASCII
// letters are uppercased.
TEST(VantuStrings, UpperNoAccentUsesOnlyItsTable) {
    EXPECT_EQ(UpperNoAccent(U(u"\u00E0\u00E2\u00E4\u00E7\u00E8\u00E9\u00EA\u00EB\u00EE\u00EF"
                              u"\u00F4\u00F6\u00F9\u00FB\u00FC")),
              "AAACEEEEIIOOUUU");
    EXPECT_EQ(UpperNoAccent("abcxyz ABC 09-_"), "ABCXYZ ABC 09-_");
    // Letters outside the table stay as they are, accented capitals included.
    const QString unchanged = U(u"\u00E1\u00E3\u00E5\u00E6\u00EC\u00ED\u00F1\u00F2\u00F3\u00F5"
                                u"\u00F8\u00FA\u00FF\u00C0\u00C9\u00DF\u0131\u00B5");
    EXPECT_EQ(UpperNoAccent(unchanged), unchanged);
    // '{' comes just after 'z' and '`' just before 'a' in ASCII, so these two checks guard both
    // ends of the lowercase range.
    EXPECT_EQ(UpperNoAccentChar(QChar(u'{')), QChar(u'{'));
    EXPECT_EQ(UpperNoAccentChar(QChar(u'`')), QChar(u'`'));
}

// PosText gives a 1-based position and 0 for no match. With afterMatch it gives the position just
// past the match: "bc" in "abc" starts at 2, is 2 long, and so gives 4. With ignoreCase only A to
// Z are folded.
TEST(VantuStrings, SearchingFoldsOnlyAsciiCapitals) {
    struct Row {
        const char16_t* sub;
        const char16_t* text;
        bool ignoreCase;
        bool afterMatch;
        int pos;
    };
    const Row pos[] = {
        {u"", u"abc", false, false, 0},
        {u"", u"abc", true, true, 0},
        {u"b", u"abcb", false, false, 2},
        {u"b", u"abcb", false, true, 3},
        {u"bc", u"abc", false, true, 4},
        {u"B", u"abc", false, false, 0},
        {u"err", u"AN ERROR", true, false, 4},
        {u"ERR", u"an error", true, true, 7},
        {u"x", u"abc", true, false, 0},
        {u"abcd", u"abc", false, false, 0},
        {u"\u00E9", u"\u00C9T\u00C9", true, false, 0}, // e acute is not folded
        {u"k", u"\u212A", true, false, 0},             // nor the Kelvin sign
        {u"\u00E9", u"\u00E9t\u00E9", false, false, 1},
    };
    for (const Row& r : pos)
        EXPECT_EQ(PosText(U(r.sub), U(r.text), r.ignoreCase, r.afterMatch), r.pos)
            << QString(U(r.sub)).toStdString() << " in " << QString(U(r.text)).toStdString();

    // LastPos gives the 1-based start of the last occurrence. An empty sub yields the text length
    // plus one, so "abc" gives 4 and "" gives 1.
    const Row last[] = {
        {u"", u"abc", false, false, 4},         {u"", u"", false, false, 1},
        {u"b", u"abcb", false, false, 4},       {u"ab", u"abab", false, false, 3},
        {u"AB", u"xabab", true, false, 4},      {u"AB", u"xabab", false, false, 0},
        {u"abcd", u"abc", false, false, 0},     {u"abc", u"abc", false, false, 1},
        {u"\u00C9", u"\u00E9", true, false, 0},
    };
    for (const Row& r : last)
        EXPECT_EQ(LastPos(U(r.sub), U(r.text), r.ignoreCase), r.pos)
            << QString(U(r.sub)).toStdString() << " in " << QString(U(r.text)).toStdString();
}

// The end mark is searched only after the start mark, so in "ENDxSTARTyEND" the leading END is
// skipped and "y" comes out. In "a%b" there is no second %, so the result is empty. An empty or
// missing mark also gives an empty result.
TEST(VantuStrings, TextBetweenTakesTheFirstMarks) {
    struct Row {
        const char* text;
        const char* start;
        const char* end;
        const char* expected;
    };
    const Row rows[] = {
        {"%temp%\\x", "%", "%", "temp"},
        {"a[b]c[d]", "[", "]", "b"},
        {"<<>>", "<<", ">>", ""},
        {"abc", "", "c", ""},
        {"abc", "a", "", ""},
        {"abc", "x", "c", ""},
        {"abc", "a", "x", ""},
        {"a%b", "%", "%", ""},
        {"ENDxSTARTyEND", "START", "END", "y"},
        {"aXb", "x", "b", ""}, // case-sensitive
    };
    for (const Row& r : rows)
        EXPECT_EQ(TextBetween(r.text, r.start, r.end), r.expected) << r.text;
}

// Counts are clamped to the range from 0 to the text length. A negative or zero count gives an
// empty text, and one past the length gives the whole text.
TEST(VantuStrings, CutsAndPadsClampToTheText) {
    EXPECT_EQ(Spaces(3), "   ");
    EXPECT_EQ(Spaces(0), "");
    EXPECT_EQ(Spaces(-4), "");

    struct Row {
        int n;
        const char* left;
        const char* right;
    };
    const Row rows[] = {
        {-1, "", ""}, {0, "", ""}, {2, "ab", "de"}, {5, "abcde", "abcde"}, {9, "abcde", "abcde"}};
    for (const Row& r : rows) {
        EXPECT_EQ(StrLeft("abcde", r.n), r.left) << r.n;
        EXPECT_EQ(StrRight("abcde", r.n), r.right) << r.n;
    }

    struct MidRow {
        int start;
        int count;
        const char* expected;
    };
    // StrMid takes a 1-based start, and a start below 1 acts as 1. In these rows a count of 0
    // returns the text from the start to the end, a negative count returns an empty text, and a
    // start past the end returns an empty text.
    const MidRow mids[] = {{1, 0, "abcde"}, {2, 2, "bc"}, {4, 9, "de"},     {5, 1, "e"},
                           {6, 1, ""},      {0, 2, "ab"}, {-3, 0, "abcde"}, {2, -1, ""}};
    for (const MidRow& m : mids)
        EXPECT_EQ(StrMid("abcde", m.start, m.count), m.expected) << m.start << "," << m.count;

    // The Pad functions force the exact width: they pad with the given character, or cut down to
    // the width while keeping the left part. The Fill functions only pad and never cut, so "12345"
    // stays whole, and a negative width leaves the text unchanged.
    const QChar zero(u'0');
    EXPECT_EQ(PadLeftChar("7", 2, zero), "07");
    EXPECT_EQ(PadLeftChar("12345", 3, zero), "123");
    EXPECT_EQ(PadRightChar("12345", 3, zero), "123");
    EXPECT_EQ(PadRightChar("7", 3, zero), "700");
    EXPECT_EQ(PadLeftChar("abc", 3, zero), "abc");
    EXPECT_EQ(PadLeftChar("abc", -1, zero), "");
    EXPECT_EQ(PadLeft("ab", 4), "  ab");
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    EXPECT_EQ(FillRightChar("12345", 3, zero), "12345");
    EXPECT_EQ(FillRightChar("1", 3, zero), "100");
    EXPECT_EQ(FillRight("ab", 3), "ab ");
    EXPECT_EQ(FillRight("ab", -3), "ab");
}

// Codes 0 to 32 are removed from the ends, and only those codes.
TEST(VantuStrings, TrimRemovesCodesUpToBlankOnly) {
    struct Row {
        const char16_t* text;
        const char16_t* both;
        const char16_t* left;
        const char16_t* right;
    };
    const Row rows[] = {
        {u"", u"", u"", u""},
        {u" \t\r\n", u"", u"", u""},
        {u"\x01 a b\x1f ", u"a b", u"a b\x1f ", u"\x01 a b"},
        // A no-break space, an em space and DEL are not control characters here.
        {u"\u00A0x\u2003", u"\u00A0x\u2003", u"\u00A0x\u2003", u"\u00A0x\u2003"},
        {u"\x7Fx\x7F", u"\x7Fx\x7F", u"\x7Fx\x7F", u"\x7Fx\x7F"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TrimCtl(U(r.text)), U(r.both));
        EXPECT_EQ(TrimLeftCtl(U(r.text)), U(r.left));
        EXPECT_EQ(TrimRightCtl(U(r.text)), U(r.right));
    }
    // QString keeps embedded NUL characters, so this text is three characters long, and code 0 is
    // trimmed like any other control code.
    const QString withNul = QString(QChar(0)) + "a" + QChar(0);
    EXPECT_EQ(TrimCtl(withNul), "a");
    EXPECT_EQ(TrimLeftCtl(withNul), QString("a") + QChar(0));
    EXPECT_EQ(TrimRightCtl(withNul), QString(QChar(0)) + "a");
}

TEST(VantuStrings, CharacterEdits) {
    // True only for an empty text or one made entirely of code-32 spaces; a tab or a no-break
    // space makes it false.
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank("   "));
    EXPECT_FALSE(IsBlank("\t"));
    EXPECT_FALSE(IsBlank(" x "));
    EXPECT_FALSE(IsBlank(U(u"\u00A0")));

    EXPECT_EQ(RemoveChar("a,b,,c", QChar(u',')), "abc");
    EXPECT_EQ(RemoveSpaces(" a b  c "), "abc");
    EXPECT_EQ(ReplaceChar("a\\b\\c", QChar(u'\\'), QChar(u'/')), "a/b/c");

    struct Row {
        const char* text;
        const char* oldText;
        const char* newText;
        const char* expected;
    };
    // Matches are replaced from left to right without overlapping. In "aaa" with "aa", the first
    // two characters become "b" and the lone remaining "a" cannot match, giving "ba". An empty old
    // text leaves the input unchanged, and matching is case-sensitive.
    const Row rows[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // the inserted text is not searched again
        {"aaaa", "aa", "b", "bb"},    {"aaa", "aa", "b", "ba"},         {"abab", "ab", "", ""},
        {"abc", "", "x", "abc"},      {"Abc abc", "abc", "x", "Abc x"}, {"", "a", "b", ""},
        {"%d%", "%", "%%", "%%d%%"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ReplaceAllText(r.text, r.oldText, r.newText), r.expected) << r.text;
}

// EncloseWith adds the marks as they are, DoubleChar doubles every mark inside the text, and
// QuoteWith does both, so an embedded quote survives as a doubled pair.
TEST(VantuStrings, QuotingAndStripping) {
    const QChar dq(u'"');
    EXPECT_EQ(EncloseWith("a\"b", dq), "\"a\"b\"");
    EXPECT_EQ(DoubleChar("a\"b\"", dq), "a\"\"b\"\"");
    EXPECT_EQ(QuoteWith("a\"b", dq), "\"a\"\"b\"");
    EXPECT_EQ(QuoteWith("", dq), "\"\"");
    EXPECT_EQ(QuoteWith("it's", QChar(u'\'')), "'it''s'");

    struct Row {
        const char* text;
        const char* expected;
    };
    // A start mark at the front and an end mark at the back are each removed on their own, so a
    // one-sided "\"arg" still loses its quote. A text one character long, such as "\"", is
    // returned unchanged.
    const Row rows[] = {
        {"\"arg\"", "arg"}, {"\"arg", "arg"}, {"arg\"", "arg"}, {"\"\"", ""}, {"\"", "\""},
        {"", ""},           {"a", "a"},       {"\"\"\"", "\""}, {"x\"", "x"}, {"'a'", "'a'"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StripEnclosing(r.text, dq, dq), r.expected) << r.text;
    EXPECT_EQ(StripEnclosing("[a]", QChar(u'['), QChar(u']')), "a");
    // The marks are reversed here, so neither one matches and nothing is removed.
    EXPECT_EQ(StripEnclosing("]a[", QChar(u'['), QChar(u']')), "]a[");
}

TEST(VantuStrings, NumbersAsText) {
    // With the flag set, zero and positive values get a '+'. INT_MIN is written in full.
    EXPECT_EQ(IntToText(0, true), "+0");
    EXPECT_EQ(IntToText(-5, true), "-5");
    EXPECT_EQ(IntToText(12, true), "+12");
    EXPECT_EQ(IntToText(1234567), "1234567");
    EXPECT_EQ(IntToText(INT_MIN), "-2147483648");
    EXPECT_EQ(IntToText(INT_MIN, true), "-2147483648");
    EXPECT_EQ(IntToText(INT_MAX, true), "+2147483647");
    EXPECT_EQ(IntToTextOrEmpty(0), "");
    EXPECT_EQ(IntToTextOrEmpty(-3), "-3");
    // ByteToText and WordToText keep only the low 8 or 16 bits: -1 becomes 255 or 65535, and
    // INT_MIN has zero low bits, so it becomes "0".
    EXPECT_EQ(ByteToText(7), "7");
    EXPECT_EQ(ByteToText(256 + 7), "7");
    EXPECT_EQ(ByteToText(-1), "255");
    EXPECT_EQ(WordToText(65536 + 5), "5");
    EXPECT_EQ(WordToText(-1), "65535");
    EXPECT_EQ(WordToText(INT_MIN), "0");

    // An 's' is added only for counts above 1, so 0 and negative counts keep the singular.
    const QString noun = " pending alert";
    EXPECT_EQ(CountWithNoun(0, noun), "0 pending alert");
    EXPECT_EQ(CountWithNoun(1, noun), "1 pending alert");
    EXPECT_EQ(CountWithNoun(2, noun), "2 pending alerts");
    EXPECT_EQ(CountWithNoun(-3, noun), "-3 pending alert");

    EXPECT_EQ(IntMin(INT_MIN, 0), INT_MIN);
    EXPECT_EQ(IntMax(INT_MIN, 0), 0);
    EXPECT_EQ(Int64Min(INT64_MAX, -1), -1);
    EXPECT_EQ(Int64Max(INT64_MIN, 1), 1);
}

// The flag set to true forces '.' as the separator. The width pads on the left with spaces and
// never cuts, so 12345.6 keeps all its digits at width 3. NaN and infinity are written as NAN and
// INF, padded like numbers.
TEST(VantuStrings, FloatToFixedTextRoundsHalfAwayFromZero) {
    struct Row {
        double value;
        uint16_t width;
        uint16_t decimals;
        const char* expected;
    };
    const Row rows[] = {
        {1.5, 0, 2, "1.50"},
        {0.125, 0, 2, "0.13"},
        {-0.125, 0, 2, "-0.13"},
        {2.675, 0, 2, "2.68"}, // held as 2.67499999..., written as its decimal text reads
        {9.995, 0, 2, "10.00"},
        {0.5, 0, 0, "1"},
        {-2.5, 0, 0, "-3"},
        {1.4999, 0, 0, "1"},
        {0, 0, 0, "0"},
        {0, 0, 3, "0.000"},
        {-0.001, 0, 2, "0.00"}, // no minus sign on a value written as zero
        {0.004, 0, 2, "0.00"},
        {0.005, 0, 2, "0.01"},
        {0.00049, 0, 3, "0.000"},
        {123.456, 10, 1, "     123.5"},
        {-123.456, 8, 2, " -123.46"},
        {12345.6, 3, 1, "12345.6"},
        {1234567.891, 0, 2, "1234567.89"},
        {0.88, 0, 2, "0.88"},
        {1e20, 0, 0, "100000000000000000000"},
        {1e-20, 0, 2, "0.00"},
        {std::nan(""), 5, 2, "  NAN"},
        {-HUGE_VAL, 0, 2, "-INF"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FloatToFixedText(r.value, r.width, r.decimals, true), r.expected) << r.value;
    EXPECT_EQ(FloatToFixedText(1.5, 0, 2, false), "1.50"); // en_GB from the test main
    // 1e308 has 309 integer digits; adding the point and one decimal gives 311 characters, which
    // shows the value is written in full rather than with an exponent.
    EXPECT_EQ(FloatToFixedText(1e308, 0, 1, true).size(), 311);
}

TEST(VantuStrings, FloatToFixedTextUsesTheUsersDecimalSeparator) {
    const DefaultLocale french(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(FloatToFixedText(1.5, 0, 2, false), "1,50");
    // The width counts the minus sign: "-1234,5" is 7 characters, so width 9 adds two spaces.
    EXPECT_EQ(FloatToFixedText(-1234.5, 9, 1, false), "  -1234,5");
    EXPECT_EQ(FloatToFixedText(1.5, 0, 2, true), "1.50");
}

// The order is alphabetical, not numeric: "a10" sorts before "a9" because '1' comes before '9',
// and digits sort before letters. Each row is also checked with its two sides swapped, expecting
// the opposite sign.
TEST(VantuStrings, XCompareTextIgnoresCaseAndOrdersAlphabetically) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    };
    const Row rows[] = {
        {"abc", "ABC", 0}, {"Log1", "log1", 0},    {"", "", 0},      {"a", "b", -1},
        {"B", "a", 1},     {"abc", "abd", -1},     {"", "a", -1},    {"Zeta", "alpha", 1},
        {"a10", "a9", -1}, {"file2", "File10", 1}, {"abc", "ab", 1}, {"9", "a", -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(sign(XCompareText(r.a, r.b)), r.expected) << r.a << " / " << r.b;
        EXPECT_EQ(sign(XCompareText(r.b, r.a)), -r.expected) << r.b << " / " << r.a;
    }
    // After sorting, "10" comes before "2" character by character, and "Alpha" comes before
    // "alpha2" because it is a prefix of it.
    QStringList words = {"delta", "Alpha", "charlie", "Bravo", "alpha2", "10", "2"};
    std::sort(words.begin(), words.end(),
              [](const QString& a, const QString& b) { return XCompareText(a, b) < 0; });
    EXPECT_EQ(words, QStringList({"10", "2", "Alpha", "alpha2", "Bravo", "charlie", "delta"}));
}

TEST(VantuStrings, XCompareStrCountsCase) {
    EXPECT_EQ(XCompareStr("abc", "abc"), 0);
    EXPECT_NE(XCompareStr("abc", "ABC"), 0);
    EXPECT_EQ(sign(XCompareStr("abc", "ABC")), -sign(XCompareStr("ABC", "abc")));
    EXPECT_LT(XCompareStr("abc", "abd"), 0);
    // Letters are compared first and case only breaks ties, so "ABC" still sorts before "abd".
    EXPECT_LT(XCompareStr("ABC", "abd"), 0); // letters first, case only breaks ties
    EXPECT_GT(XCompareStr("b", "A"), 0);
    // Texts the collation cannot tell apart still differ.
    const QString withCtl = QString("a") + QChar(1) + "b";
    EXPECT_NE(XCompareStr(withCtl, "ab"), 0);
    // Even when the collation sees the texts as equal, the tie is broken with opposite signs in
    // the two directions, which gives a consistent order for sorting.
    EXPECT_EQ(sign(XCompareStr(withCtl, "ab")), -sign(XCompareStr("ab", withCtl)));
}

// In the default locale a-umlaut sorts before z; the same check after the Swedish block confirms
// that the guard restored the default.
TEST(VantuStrings, XCompareFollowsTheDefaultLocale) {
    const QString aUmlaut = U(u"\u00E4");
    EXPECT_LT(XCompareText(aUmlaut, "z"), 0);
    {
        const DefaultLocale swedish(QLocale(QLocale::Swedish, QLocale::Sweden));
        EXPECT_GT(XCompareText(aUmlaut, "z"), 0); // Swedish sorts it after z
    }
    EXPECT_LT(XCompareText(aUmlaut, "z"), 0);
}

// Four threads run 200 rounds each over every pair of words. Each thread adds to its own slot in
// failures, so no two threads write the same counter, and the expected values are computed on one
// thread before any thread starts.
TEST(VantuStrings, XCompareIsSafeFromSeveralThreads) {
    const QStringList words = {"delta", "Alpha", "charlie", "Bravo", "echo", "ALPHA"};
    std::vector<int> expected;
    for (const QString& a : words)
        for (const QString& b : words)
            expected.push_back(XCompareText(a, b));
    std::vector<std::thread> threads;
    threads.reserve(4);
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                size_t k = 0;
                for (const QString& a : words)
                    for (const QString& b : words)
                        failures[size_t(t)] += XCompareText(a, b) != expected[k++];
            }
        });
    }
    // All threads are joined before failures is read, so every count is complete.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
