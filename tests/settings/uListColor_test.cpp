// Colour-coding schemes: the rule test, the word cutter with literal delimiters, a colour file
// written by hand, loading and reloading through the definition list, and bad files.
#include "settings/uListColor.h"

#include "platform/IniFile.h"
#include "settings/uListManager.h"
#include "settings/uParamFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace wexlo {
namespace {

// A scheme made from the text of its section, as it would stand in the colour file.
std::shared_ptr<TColorCoding> schemeFrom(const QByteArray& body) {
    // The quote mode lets the quoted values in the cases below reach the rule without their
    // quotes: `" 0123 "` is read as the characters between the quotes, which the rule then trims.
    IniFile ini(IniQuotes::StripOnePair);
    // The "[s]" header puts every key of the body into section s, the one ReadFromIni reads next.
    // For example, "RuleName0=r" becomes the single key of s.
    ini.parse("[s]\n" + body);
    // Each call builds a new scheme, so no case sees a rule or compiled expression left by
    // another.
    auto scheme = std::make_shared<TColorCoding>();
    scheme->ReadFromIni(ini, QStringLiteral("s"));
    return scheme;
}

// --- The rule test ------------------------------------------------------------------------------

struct CheckCase {
    // The test puts "RuleName0=r" before these keys, so an empty string still gives one rule, with
    // a name and no conditions.
    const char* keys; // the keys of rule 0, one per line
    // The scope passed to CheckString. The table shows "" as a scope that skips the scope
    // condition.
    const char* scope;
    // Written in UTF-16 so that characters such as é and € reach the rule as one code unit each.
    const char16_t* text;
    // The 1-based line number that LineModulo is tested against.
    int line;
    bool expected;
};

// Each condition of the test, in the order the test takes them.
const CheckCase kCheckCases[] = {
    // Scope and mode: exact comparisons, an empty scope to test skips the scope.
    {"RuleScope0=line", "line", u"x", 1, true},
    {"RuleScope0=line", "word", u"x", 1, false},
    {"RuleScope0=line", "", u"x", 1, true},
    {"RuleScope0=Line", "line", u"x", 1, false},
    {"", "word", u"x", 1, true},
    {"", "line", u"x", 1, false},
    {"RuleScope0=paragraph", "word", u"x", 1, false},
    {"RuleMode0=off", "word", u"x", 1, false},
    {"RuleMode0=Match", "word", u"x", 1, false},
    {"RuleMode0=match", "word", u"x", 1, true},
    // Line modulo on the 1-based line number; 0, negative or empty means no condition.
    {"LineModulo0=2\nLineModuloVal0=1", "", u"x", 1, true},
    {"LineModulo0=2\nLineModuloVal0=1", "", u"x", 2, false},
    {"LineModulo0=2\nLineModuloVal0=1", "", u"x", 3, true},
    {"LineModulo0=2", "", u"x", 4, true},
    {"LineModulo0=2", "", u"x", 5, false},
    {"LineModulo0=3\nLineModuloVal0=2", "", u"x", 5, true},
    {"LineModulo0=0\nLineModuloVal0=1", "", u"x", 2, true},
    {"LineModulo0=-2\nLineModuloVal0=1", "", u"x", 2, true},
    {"LineModulo0=2\nLineModuloVal0=5", "", u"x", 5, false},
    // Allowed characters, letter case counting; an empty text passes.
    {"AllowedChar0=0123456789", "", u"123", 1, true},
    {"AllowedChar0=0123456789", "", u"12a", 1, false},
    {"AllowedChar0=0123456789", "", u"", 1, true},
    {"AllowedChar0=abc", "", u"ABC", 1, false},
    {"AllowedChar0=\" 0123 \"", "", u"1 2", 1, false}, // the blanks at the ends are trimmed
    {"AllowedChar0=\"0 1\"", "", u"1 0", 1, true},
    {"AllowedChar0=é€", "", u"€é", 1, true},
    // Forbidden characters: a blank between others forbids the blank, one at an end does not.
    {"ForbiddenChar0=a b", "", u"x y", 1, false},
    {"ForbiddenChar0=a b", "", u"xy", 1, true},
    {"ForbiddenChar0=\" x \"", "", u"a b", 1, true},
    {"ForbiddenChar0=\" x \"", "", u"axb", 1, false},
    {"ForbiddenChar0=x", "", u"X", 1, true},
    {"AllowedChar0=abc\nForbiddenChar0=b", "", u"ab", 1, false},
    // Masks: the whole text, ignoring letter case.
    {"SimpleMatch0x0=*error*", "", u"An ERROR here", 1, true},
    {"SimpleMatch0x0=*error*", "", u"all fine", 1, false},
    {"SimpleMatch0x0=*error", "", u"an error ", 1, false}, // a line rule sees a trailing blank
    {"SimpleMatch0x0=*error*", "", u"GET /x error ", 1, true},
    {"SimpleMatch0x0=ERR?R", "", u"error", 1, true},
    {"SimpleMatch0x0=ERR?R", "", u"errr", 1, false},
    {"SimpleMatch0x0=a*b*c", "", u"aXbYbZc", 1, true},
    {"SimpleMatch0x0=a*b*c", "", u"aXbYbZ", 1, false},
    {"SimpleMatch0x0=[a-c]x", "", u"Bx", 1, true},
    {"SimpleMatch0x0=[A-C]x", "", u"bX", 1, true},
    {"SimpleMatch0x0=[a-c]x", "", u"dx", 1, false},
    {"SimpleMatch0x0=[!a-c]x", "", u"dx", 1, true},
    {"SimpleMatch0x0=[!a-c]x", "", u"Ax", 1, false},
    {"SimpleMatch0x0=[xyz-]", "", u"-", 1, true},
    {"SimpleMatch0x0=ÉTÉ", "", u"été", 1, true},
    {"SimpleMatch0x0=*", "", u"", 1, true},
    {"SimpleMatch0x0=?", "", u"", 1, false},
    // A mask that cannot be read ends the test with false, whatever comes after it.
    {"SimpleMatch0x0=[abc", "", u"[abc", 1, false},
    {"SimpleMatch0x0=[]", "", u"[]", 1, false},
    {"SimpleMatch0x0=foo\nSimpleMatch0x1=[bad", "", u"foo", 1, true},
    {"SimpleMatch0x0=foo\nSimpleMatch0x1=[bad", "", u"bar", 1, false},
    {"SimpleMatch0x0=[bad\nSimpleMatch0x1=foo", "", u"foo", 1, false},
    // The mask list ends at its first gap.
    {"SimpleMatch0x0=a\nSimpleMatch0x2=b", "", u"b", 1, false},
    {"SimpleMatch0x0=a\nSimpleMatch0x1=b", "", u"b", 1, true},
    // Regular expressions: anywhere in the text, letter case counting.
    {"RegExpMatch0x0=error", "", u"ERROR", 1, false},
    {"RegExpMatch0x0=error", "", u"an error here", 1, true},
    {"RegExpMatch0x0='^\\d+$'", "", u"123", 1, true},
    {"RegExpMatch0x0=x*", "", u"abc", 1, false}, // an empty match never counts
    {"RegExpMatch0x0=(", "", u"(", 1, false},
    {"RegExpMatch0x0=x\nRegExpMatch0x1=(", "", u"x", 1, true},
    {"RegExpMatch0x0=x\nRegExpMatch0x1=(", "", u"y", 1, false},
    {"RegExpMatch0x0=(\nRegExpMatch0x1=y", "", u"y", 1, false},
    // A search that reaches the match limit fails the test, also for the expressions after it.
    {"RegExpMatch0x0=^(a|aa)+$\nRegExpMatch0x1=b", "", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
     1, false},
    {"RegExpMatch0x0=^(a|aa)+$\nRegExpMatch0x1=b", "", u"aab", 1, true},
    // Masks and expressions: any one of them.
    {"SimpleMatch0x0=foo*\nRegExpMatch0x0=bar", "", u"foox", 1, true},
    {"SimpleMatch0x0=foo*\nRegExpMatch0x0=bar", "", u"a bar", 1, true},
    {"SimpleMatch0x0=foo*\nRegExpMatch0x0=bar", "", u"baz", 1, false},
    // The conditions before the masks hold over them.
    {"SimpleMatch0x0=*\nForbiddenChar0=z", "", u"zzz", 1, false},
};

// The same two-step run for every row: a fresh scheme from the row's keys, then the test of its
// only rule.
TEST(ColorRule, CheckStringTable) {
    for (const CheckCase& c : kCheckCases) {
        // A rule without RuleName ends the rule list (see the Web section below), so without this
        // prefix the list would be empty and the count check would fail.
        const auto scheme = schemeFrom(QByteArray("RuleName0=r\n") + c.keys);
        // This ASSERT stops the test before RItems(0) is read from a list that does not hold
        // exactly one rule.
        ASSERT_EQ(scheme->ColorRuleList().Count(), 1) << c.keys;
        const TColorRule& rule = scheme->ColorRuleList().RItems(0);
        // Scopes are plain ASCII words, so Latin-1 is enough for them.
        const QString scope = QString::fromLatin1(c.scope);
        const QString text = QString::fromUtf16(c.text);
        // The message repeats every field of the row, so a failure can be traced back to its line
        // in the table.
        EXPECT_EQ(rule.CheckString(scope, text, c.line), c.expected)
            << "keys [" << c.keys << "] scope [" << c.scope << "] text [" << text.toStdString()
            << "] line " << c.line;
        // The same answer again: nothing the test does changes the rule.
        EXPECT_EQ(rule.CheckString(scope, text, c.line), c.expected) << c.keys;
    }
}

// The mask matcher against a plain recursive one, on random masks and texts.
TEST(ColorRule, MasksAgreeWithAPlainMatcher) {
    // A mask piece and what it stands for: one character of chars (all of them for "*" runs).
    struct Piece {
        // The mask text this piece adds to the generated mask.
        const char* text;
        const char* chars; // the characters it matches, either letter case
        // True only for "*", which runs over any number of characters. Its chars are then unused.
        bool star;
    };
    // Each character set is limited to the six characters of the alphabet, because texts are made
    // only from those. "[!a]" drops both a and A since letter case is ignored, and the '-' in
    // "[c-]" is a plain character because nothing follows it.
    const Piece pieces[] = {
        {"a", "aA", false},    {"B", "bB", false},       {"?", "aAbBc-", false},
        {"*", "", true},       {"[a-b]", "aAbB", false}, {"[!a]", "bBc-", false},
        {"[c-]", "c-", false}, {"-", "-", false},
    };
    // Letters in both cases plus '-', so case folding and the literal '-' in brackets are both
    // exercised.
    const char16_t alphabet[] = {u'a', u'A', u'b', u'B', u'c', u'-'};
    // Recursive over piece indices, not over the mask text: p is the next piece and i the next
    // text position. The pieces are self-contained, so their texts can simply be joined.
    std::function<bool(const std::vector<int>&, size_t, const QString&, qsizetype)> reference =
        [&](const std::vector<int>& mask, size_t p, const QString& text, qsizetype i) -> bool {
        // The mask is used up, and it matches only if the text is used up as well.
        if (p == mask.size())
            return i == text.size();
        const Piece& piece = pieces[mask[p]];
        // A star tries every split point j from i up to and including the end, so it can take no
        // characters or all of them. Mask "*" on "ab" tries j = 0, 1, 2, and only j = 2 leaves p
        // at the end with i == 2.
        if (piece.star) {
            for (qsizetype j = i; j <= text.size(); ++j) {
                if (reference(mask, p + 1, text, j))
                    return true;
            }
            return false;
        }
        // A non-star piece consumes exactly one character. Narrowing to char is exact here, since
        // every alphabet character is ASCII.
        return i < text.size() && QByteArray(piece.chars).contains(char(text[i].unicode())) &&
               reference(mask, p + 1, text, i + 1);
    };
    // A fixed seed keeps the masks and texts the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(2124);
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        // bounded(1, 6) excludes its upper bound, so masks have 1 to 5 pieces.
        std::vector<int> mask(random.bounded(1, 6));
        QByteArray maskText;
        for (int& piece : mask) {
            piece = random.bounded(int(std::size(pieces)));
            maskText += pieces[piece].text;
        }
        QString text;
        // Lengths run from 0 to 6, so empty texts are included and test "*" against "".
        for (int n = random.bounded(0, 7); n > 0; --n)
            text += QChar(alphabet[random.bounded(int(std::size(alphabet)))]);
        // The joined piece texts become one SimpleMatch key of a fresh rule, which is compared
        // with the reference.
        const auto scheme = schemeFrom("RuleName0=r\nSimpleMatch0x0=" + maskText);
        const bool expected = reference(mask, 0, text, 0);
        matched += expected ? 1 : 0;
        // Stops at the first disagreement and prints that case's mask and text.
        ASSERT_EQ(scheme->ColorRuleList().RItems(0).CheckString({}, text, 1), expected)
            << "mask [" << maskText.constData() << "] text [" << text.toStdString() << "]";
    }
    // Without enough matches, a matcher that always answered false would pass almost every round.
    EXPECT_GT(matched, 100) << "the random cases should match often enough to mean something";
}

struct ColourCase {
    // An empty string is different from a null value: it writes the keys with no value.
    const char* value;           // nullptr: the key is absent
    std::optional<int> expected; // nullopt: the caller's colour is left
};

TEST(ColorRule, ColoursGivenAndLeft) {
    // The test's expectations: a "$" or "0x" prefix is hex; "255" is read as a number, giving
    // 0x0000FF; "clRed" is given but set to 0; "12abc" keeps its leading 12; a negative number
    // stays negative. Absent, empty and `""` leave the caller's colour.
    const ColourCase cases[] = {
        {nullptr, std::nullopt}, {"", std::nullopt},
        {"\"\"", std::nullopt},  {"0", 0x000000},
        {"$0000FF", 0x0000FF},   {"255", 0x0000FF},
        {"$00FF00", 0x00FF00},   {"$FF0000", 0xFF0000},
        {"0xC0C0C0", 0xC0C0C0},  {"clRed", 0},
        {"12abc", 12},           {"-16777201", -16777201},
    };
    for (const ColourCase& c : cases) {
        QByteArray keys = "RuleName0=r\n";
        // Text and back colour always get the same value, so both setters are checked on every
        // case.
        if (c.value)
            keys += QByteArray("TextColor0=") + c.value + "\nBackColor0=" + c.value + "\n";
        const auto scheme = schemeFrom(keys);
        const TColorRule& rule = scheme->ColorRuleList().RItems(0);
        // Start values that no case produces, so a colour that was left alone can be told apart
        // from one that was set to 0.
        int text = 0x123456;
        int back = 0x654321;
        // The return value says whether a colour was given. The caller's variable changes only
        // when it is true.
        EXPECT_EQ(rule.SetIfTextColor(text), c.expected.has_value()) << (c.value ? c.value : "-");
        EXPECT_EQ(rule.SetIfBackColor(back), c.expected.has_value()) << (c.value ? c.value : "-");
        EXPECT_EQ(text, c.expected.value_or(0x123456)) << (c.value ? c.value : "-");
        EXPECT_EQ(back, c.expected.value_or(0x654321)) << (c.value ? c.value : "-");
        // GetTextColor has no "not given" result of its own; with no colour given it reports 0.
        EXPECT_EQ(rule.GetTextColor(), c.expected.value_or(0));
    }
}

TEST(ColorRule, StopOnSuccessAndTheFirstPassingRule) {
    // The accepted values here are y, Y and yes, the last also when quoted with a leading blank.
    // N, empty, no and oui read as false.
    const std::pair<const char*, bool> stops[] = {
        {"yes", true}, {"Y", true}, {"y", true},   {"\" yes\"", true},
        {"N", false},  {"", false}, {"no", false}, {"oui", false},
    };
    for (const auto& [value, expected] : stops) {
        const auto scheme = schemeFrom(QByteArray("RuleName0=r\nRuleStopOnOk0=") + value);
        EXPECT_EQ(scheme->ColorRuleList().RItems(0).GetStopOnOk(), expected) << value;
    }

    // Rules are tried in list order and the first that passes is the one; a rule that would
    // pass later is not reached.
    const auto scheme = schemeFrom("RuleName0=errors\nRuleScope0=line\nSimpleMatch0x0=*error*\n"
                                   "RuleStopOnOk0=Y\nTextColor0=$0000FF\n"
                                   "RuleName1=any line\nRuleScope1=line\nTextColor1=$00FF00\n"
                                   "RuleName2=numbers\nAllowedChar2=0123456789\n");
    // A line text carries a trailing blank, as in the table. "*error*" passes on rule 0, so rule
    // 1, which would pass too, is never tried.
    const TColorRule* line = scheme->FindRule(ColorScopeLine, u"an error ", 1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->RuleName(), "errors");
    EXPECT_TRUE(line->GetStopOnOk());
    // The mask of rule 0 fails here, so the next rule in order, with no condition beyond its
    // scope, is the one returned.
    line = scheme->FindRule(ColorScopeLine, u"all fine ", 1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->RuleName(), "any line");
    // Rules 0 and 1 are line rules and fail the word scope. Only rule 2 is left, and every
    // character of "42" is allowed by it.
    const TColorRule* word = scheme->FindRule(ColorScopeWord, u"42", 1);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->RuleName(), "numbers");
    // The 'x' is not an allowed character of rule 2, and no other rule has word scope, so no rule
    // is found.
    EXPECT_EQ(scheme->FindRule(ColorScopeWord, u"x42", 1), nullptr);
}

// Expressions are compiled once per load and shared by every test of the rule, from any thread;
// texts with lone surrogates (a UTF-16 file read as it is) and of different lengths make each
// search use the expression's scratch space.
TEST(ColorRule, OneSchemeTestedFromSeveralThreads) {
    // One compiled expression, shared by the four threads through the same rule reference.
    const auto scheme = schemeFrom("RuleName0=host\nRegExpMatch0x0=^host-\\w+\n");
    const TColorRule& rule = scheme->ColorRuleList().RItems(0);
    // Atomic because all threads add to it without any other lock.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, so each thread builds its tail with its own length.
        threads.emplace_back([&rule, &wrong, t] {
            // A lone high surrogate followed by 1, 301, 601 or 901 x's, depending on the thread,
            // so the threads search texts of different lengths at the same time.
            const QString tail = QChar(0xD800) + QString(1 + 300 * t, u'x');
            const QString yes = QStringLiteral("host-a") + tail;
            // A blank instead of the hyphen, so "^host-" fails on this text.
            const QString no = QStringLiteral("host ") + tail;
            for (int i = 0; i < 2000; ++i) {
                // One case counts as wrong if the matching text is rejected or the other one is
                // accepted. The line number changes each round, but the rule has no line
                // condition.
                if (!rule.CheckString(ColorScopeWord, yes, i) ||
                    rule.CheckString(ColorScopeWord, no, i))
                    ++wrong;
            }
        });
    }
    // All threads have finished before the counter is read.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ColorRule, ReadsItsKeysTrimmedWithDefaults) {
    // RuleName0 has blanks both outside and inside its quotes. The scope and mode keys are present
    // but empty, to show that empty values take the defaults.
    const auto scheme = schemeFrom("RuleName0= \" Name \" \nRuleScope0=\nRuleMode0=\n"
                                   "SimpleMatch0x0='*a*'\nSimpleMatch0x1=\" b \"\n"
                                   "RegExpMatch0x0=\"\\s+\"\nLineModulo0= 3 \nTextColor0='$FF'\n");
    const TColorRule& rule = scheme->ColorRuleList().RItems(0);
    // Both layers of blanks are gone: the outer ones before the quotes are removed, and the inner
    // ones after.
    EXPECT_EQ(rule.RuleName(), "Name");
    // An empty RuleScope reads as "word" and an empty RuleMode as "match", which is why rules
    // without these keys are word-scoped matchers.
    EXPECT_EQ(rule.RuleScope(), "word");
    EXPECT_EQ(rule.RuleMode(), "match");
    EXPECT_EQ(rule.SimpleMatchList(), QStringList({"*a*", "b"}));
    EXPECT_EQ(rule.RegExpMatchList(), QStringList({"\\s+"}));
    // Kept as the trimmed text. It is turned into a number only when a line is tested.
    EXPECT_EQ(rule.LineModulo(), "3");
    // Single quotes are removed just as double quotes are.
    EXPECT_EQ(rule.TextColor(), "$FF");
}

// --- The word cutter ----------------------------------------------------------------------------

struct TokenCase {
    const char16_t* text;
    // The tokens in the order NextColorToken returns them, separators included. An empty list
    // means the first call already returns an empty token.
    std::vector<const char16_t*> tokens;
};

TEST(ColorTokens, LiteralDelimiters) {
    // Separators are the blank and the quote; literals /* */, [ ], "//" to the end, and a quote
    // pair, which is never recognised since its start is a separator.
    const auto scheme = schemeFrom("WordSeparator=' \"'\n"
                                   "LittDelStart0=/*\nLittDelEnd0=*/\n"
                                   "LittDelStart1=[\nLittDelEnd1=]\n"
                                   "LittDelStart2=//\nLittDelEnd2=\n"
                                   "LittDelStart3=\"\nLittDelEnd3=\"\n");
    // A literal joins the non-separator characters around it into one word ("x[a b]y"). A start
    // whose end is missing is treated as an ordinary character ("[a b" cuts at the blank). "//"
    // with an empty end runs to the end of the text. The quote pair never applies, so the quoted
    // words are cut as usual. Each separator is a token of its own, and the tab is not a separator
    // in this scheme.
    const TokenCase cases[] = {
        {u"/* a */ b", {u"/* a */", u" ", u"b"}},
        {u"[a b]c", {u"[a b]c"}},
        {u"[a b", {u"[a", u" ", u"b"}},
        {u"x[a b]y z", {u"x[a b]y", u" ", u"z"}},
        {u"[a] [b", {u"[a]", u" ", u"[b"}},
        {u"go // all of it \"x\"", {u"go", u" ", u"// all of it \"x\""}},
        {u"say \"a b\"", {u"say", u" ", u"\"", u"a", u" ", u"b", u"\""}},
        {u"  ", {u" ", u" "}},
        {u"a\tb", {u"a\tb"}},
        {u"", {}},
    };
    for (const TokenCase& c : cases) {
        // NextColorToken moves rest past each token it returns, and the loop ends at the first
        // empty token.
        QStringView rest(c.text);
        std::vector<QString> got;
        for (QStringView token = NextColorToken(scheme.get(), rest); !token.isEmpty();
             token = NextColorToken(scheme.get(), rest))
            got.push_back(token.toString());
        std::vector<QString> expected;
        for (const char16_t* t : c.tokens)
            expected.push_back(QString::fromUtf16(t));
        EXPECT_EQ(got, expected) << QString::fromUtf16(c.text).toStdString();
        // Every character has been returned in some token, since rest is empty only when all the
        // text was consumed.
        EXPECT_TRUE(rest.isEmpty());
    }
}

TEST(ColorTokens, WithoutAScheme) {
    // With no scheme, the built-in separators apply: the comma, brackets, € and · are cut out,
    // while tab and underscore stay inside words.
    const TokenCase cases[] = {
        {u"a,b c", {u"a", u",", u"b", u" ", u"c"}},
        {u"[x]", {u"[", u"x", u"]"}},
        {u"a\tb_c", {u"a\tb_c"}},
        {u"10€·5", {u"10", u"€", u"·", u"5"}},
    };
    for (const TokenCase& c : cases) {
        QStringView rest(c.text);
        std::vector<QString> got;
        for (QStringView token = NextColorToken(nullptr, rest); !token.isEmpty();
             token = NextColorToken(nullptr, rest))
            got.push_back(token.toString());
        std::vector<QString> expected;
        for (const char16_t* t : c.tokens)
            expected.push_back(QString::fromUtf16(t));
        EXPECT_EQ(got, expected) << QString::fromUtf16(c.text).toStdString();
    }

    // The full built-in separator set: 29 characters. #, $, &, @, _ and ~ are not in it.
    const QString builtIn = QStringLiteral(u" !\"%'()*+,-./:;<=>?[\\]^`{|}·€");
    int separators = 0;
    // Every UTF-16 code unit is checked, surrogate halves included. A char32_t counter is used
    // because a 16-bit one would wrap at 0xFFFF, and the loop would never end.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const QChar ch(static_cast<char16_t>(c));
        const bool separator = IsColorSeparator(nullptr, ch);
        EXPECT_EQ(separator, builtIn.contains(ch)) << int(c);
        separators += separator ? 1 : 0;
    }
    // Checks the total count as well, so a change to the set shows up as a number and not only as
    // one failing character.
    EXPECT_EQ(separators, 29);
}

TEST(ColorTokens, HandleLitteralDelimiter) {
    // found is the return value, literal the delimited text it gives back, and rest what remains
    // of s afterwards.
    struct Case {
        const char16_t* text;
        bool found;
        const char16_t* literal;
        const char16_t* rest;
    };
    // The pair "[" "]]" comes before "[" "]": where its end is missing the next pair is tried.
    const auto scheme = schemeFrom("LittDelStart0=/*\nLittDelEnd0=*/\n"
                                   "LittDelStart1=[\nLittDelEnd1=]]\n"
                                   "LittDelStart2=[\nLittDelEnd2=]\n"
                                   "LittDelStart3=<B\nLittDelEnd3=>\n"
                                   "LittDelStart4=#\nLittDelEnd4=\n"
                                   "LittDelStart6=never\nLittDelEnd6=read\n");
    const Case cases[] = {
        {u"/* a */ b", true, u"/* a */", u" b"},
        {u"/*/ x */", true, u"/*/ x */", u""},
        {u"[a b]c", true, u"[a b]", u"c"},
        {u"[a]]b]", true, u"[a]]", u"b]"},
        {u"[a b", false, u"", u"[a b"},
        {u"<b>", false, u"", u"<b>"},
        {u"# rest", true, u"# rest", u""},
        {u"x/* a */", false, u"", u"x/* a */"},
        {u"never read", false, u"", u"never read"},
    };
    // Only pairs 0 to 4 are read: the list stops at the gap at 5, so the "never" pair at 6 is left
    // out.
    EXPECT_EQ(scheme->LittDelList().size(), 5u);
    for (const Case& c : cases) {
        QStringView s(c.text);
        // Starts with a non-empty value, to show that a miss resets literal to empty instead of
        // leaving it as it was.
        QStringView literal(u"stale");
        EXPECT_EQ(scheme->HandleLitteralDelimiter(s, literal), c.found)
            << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(literal.toString(), QString::fromUtf16(c.literal));
        // On success s begins right after the literal. On a miss it is unchanged.
        EXPECT_EQ(s.toString(), QString::fromUtf16(c.rest));
    }
}

// --- A colour file written by hand --------------------------------------------------------------

class ColorFile : public ::testing::Test {
protected:
    // Each test gets its own config folder under the temp folder, so the colour file it writes is
    // the one at ccPath().
    void SetUp() override {
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
        QDir().mkpath(tmp.file("bin"));
        // The executable folder is pointed at an empty temp folder for the length of the test and
        // reset in TearDown.
        SetExecutableDirForTesting(tmp.file("bin"));
        // Both overrides are cleared, so each test starts without one.
        IniFileOverride.clear();
        ColorCodingIniOverride.clear();
    }
    void TearDown() override {
        SetExecutableDirForTesting({});
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    // The path that LoadCCParam and LoadFromINI read in the tests below. Writing here changes what
    // they load.
    QString ccPath() const { return tmp.file("config") + "/wexlo/wexlo_CC.ini"; }
    void writeColourFile(const QByteArray& bytes) { test::writeFile(ccPath(), bytes); }
    // A hand-written colour file, shared by several tests. The first test checks its line ends and
    // sections.
    QByteArray fixture() const {
        return test::readFile(test::fixturePath(QStringLiteral("colour/user-written.ini")));
    }

    test::TempDir tmp;
    QByteArray oldConfig_;
};

TEST_F(ColorFile, ASchemeFileWrittenInATextEditor) {
    // Confirms the fixture still has CRLF line ends, so reading it covers Windows text files.
    ASSERT_TRUE(fixture().contains("\r\n"));
    TColorCodingList list;
    ASSERT_TRUE(
        ReadColorCodingFile(test::fixturePath(QStringLiteral("colour/user-written.ini")), list));

    // Sorted ignoring letter case; the second "web" section is dropped.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Strings(0), "default");
    EXPECT_EQ(list.Strings(1), "Plain");
    EXPECT_EQ(list.Strings(2), "Web");

    // The section is written "default", so this also checks that Find ignores letter case.
    const auto def = list.Find(QStringLiteral("DEFAULT"));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Hint(), "Logs in general");
    EXPECT_EQ(def->WordSeparator(), " []()=,;");
    ASSERT_EQ(def->LittDelList().size(), 3u);
    EXPECT_EQ(def->LittDelList()[0].Start, "\"");
    EXPECT_EQ(def->LittDelList()[0].End, "\"");
    EXPECT_EQ(def->LittDelList()[2].Start, "//");
    // An empty end makes "//" run to the end of the text, as in the cutter tests above.
    EXPECT_EQ(def->LittDelList()[2].End, "");
    ASSERT_EQ(def->ColorRuleList().Count(), 4);
    EXPECT_EQ(def->ColorRuleList().Strings(3), "3");

    const TColorRule& errors = def->ColorRuleList().RItems(0);
    EXPECT_EQ(errors.RuleName(), "Errors");
    // The line number 7 and the trailing blank are those of a line rule. The same rule fails the
    // word scope on the next line.
    EXPECT_TRUE(errors.CheckString(ColorScopeLine, u"2026-12-15 FATAL disk gone ", 7));
    EXPECT_FALSE(errors.CheckString(ColorScopeWord, u"error", 7));
    int text = 0;
    int back = 0;
    EXPECT_TRUE(errors.SetIfTextColor(text));
    EXPECT_TRUE(errors.SetIfBackColor(back));
    EXPECT_EQ(text, 0xFFFFFF);
    EXPECT_EQ(back, 0x0000FF);

    const TColorRule& ip = def->ColorRuleList().RItems(1);
    EXPECT_EQ(ip.RuleName(), "IP address");
    EXPECT_TRUE(ip.CheckString(ColorScopeWord, u"192.168.0.1", 3));
    EXPECT_FALSE(ip.CheckString(ColorScopeWord, u"192.168.0", 3));
    // The same text as a line fails, since this rule tests words only.
    EXPECT_FALSE(ip.CheckString(ColorScopeLine, u"192.168.0.1 ", 3));

    // Cut by the scheme's separators, with the quoted literal kept whole.
    QStringView rest(u"GET \"/a b\" from 10.0.0.7");
    std::vector<QString> words;
    for (QStringView t = NextColorToken(def.get(), rest); !t.isEmpty();
         t = NextColorToken(def.get(), rest))
        words.push_back(t.toString());
    EXPECT_EQ(words, (std::vector<QString>{"GET", " ", "\"/a b\"", " ", "from", " ", "10.0.0.7"}));

    const TColorRule& stripes = def->ColorRuleList().RItems(3);
    EXPECT_TRUE(stripes.CheckString(ColorScopeLine, u"x ", 2));
    EXPECT_FALSE(stripes.CheckString(ColorScopeLine, u"x ", 3));

    // Windows-1252 text, quotes dropped; rule 1 has no name, so rule 2 is not read.
    const auto web = list.Find(QStringLiteral("wEB"));
    ASSERT_NE(web, nullptr);
    // The section's bytes are read as Windows-1252, so its é comes out as one character.
    EXPECT_EQ(web->Hint(), QStringLiteral(u"Web server, café edition"));
    EXPECT_EQ(web->WordSeparator(), " ");
    ASSERT_EQ(web->ColorRuleList().Count(), 1);
    EXPECT_TRUE(web->ColorRuleList().RItems(0).CheckString(ColorScopeWord, u"503", 1));

    // A section without rules still cuts words.
    const auto plain = list.Find(QStringLiteral("plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->ColorRuleList().Count(), 0);
    QStringView plainRest(u"[a b],c");
    // The brackets and their content come back as one token, even in a section with no rules.
    EXPECT_EQ(NextColorToken(plain.get(), plainRest).toString(), "[a b]");
    EXPECT_EQ(plain->FindRule({}, u"x", 1), nullptr);
}

TEST_F(ColorFile, LookUpIgnoresCaseAndFallsBackToDefault) {
    TColorCodingList list;
    ASSERT_TRUE(
        ReadColorCodingFile(test::fixturePath(QStringLiteral("colour/user-written.ini")), list));
    bool found = false;
    // A scheme that exists is returned with found set to true.
    EXPECT_EQ(list.FindOrDefault(QStringLiteral("WEB"), &found), list.Find(QStringLiteral("Web")));
    EXPECT_TRUE(found);
    // An unknown name falls back to the "default" scheme, with found set to false.
    EXPECT_EQ(list.FindOrDefault(QStringLiteral("- NONE -"), &found),
              list.Find(QStringLiteral("default")));
    EXPECT_FALSE(found);
    // Index in the sorted order default, Plain, Web, found ignoring letter case.
    EXPECT_EQ(list.IndexOf(QStringLiteral("PLAIN")), 1);
    EXPECT_EQ(list.IndexOf(QStringLiteral("nothing")), -1);

    list.Clear();
    writeColourFile("[Web]\r\nHint=x\r\n");
    ASSERT_TRUE(ReadColorCodingFile(ccPath(), list));
    // This file has no "default" section, so an unknown name finds nothing at all.
    EXPECT_EQ(list.FindOrDefault(QStringLiteral("- LEAVE -"), &found), nullptr);
    EXPECT_FALSE(found);
    // Add refuses a name that exists in another letter case, and a null scheme, with -1. A new
    // name returns its sorted index: "Apache" comes before "Web", so 0.
    EXPECT_EQ(list.Add(QStringLiteral("WEB"), std::make_shared<TColorCoding>()), -1);
    EXPECT_EQ(list.Add(QStringLiteral("Apache"), nullptr), -1);
    EXPECT_EQ(list.Add(QStringLiteral("Apache"), std::make_shared<TColorCoding>()), 0);
}

// The definitions load reads the colour file; a reload replaces the schemes while a holder
// keeps painting with the one it has.
TEST_F(ColorFile, LoadedWithTheDefinitionsAndReloadedUnderAHolder) {
    writeColourFile(fixture());
    TTailFileManager manager;
    // The definitions load still succeeds without a definitions file, and reads the colour file as
    // well.
    EXPECT_TRUE(manager.LoadFromINI()); // no definitions file: not an error
    ASSERT_EQ(manager.TailFileList.CCList().Count(), 3);

    // The shared_ptr keeps this scheme alive after the list replaces its entries.
    std::shared_ptr<const TColorCoding> held =
        manager.TailFileList.CCList().FindOrDefault(QStringLiteral("web"));
    ASSERT_NE(held, nullptr);

    writeColourFile("[Web]\nRuleName0=edited\nSimpleMatch0x0=4??\n");
    // Reloads only the colour file, replacing every scheme with a new object.
    EXPECT_TRUE(manager.TailFileList.LoadCCParam());
    ASSERT_EQ(manager.TailFileList.CCList().Count(), 1);
    const auto fresh = manager.TailFileList.CCList().Find(QStringLiteral("Web"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, held);
    EXPECT_EQ(fresh->ColorRuleList().RItems(0).RuleName(), "edited");
    // The old scheme is whole.
    ASSERT_EQ(held->ColorRuleList().Count(), 1);
    EXPECT_TRUE(held->ColorRuleList().RItems(0).CheckString(ColorScopeWord, u"500", 1));
    EXPECT_EQ(held->Hint(), QStringLiteral(u"Web server, café edition"));

    // The definitions load reloads the colour file too.
    writeColourFile("[Other]\n");
    // A second definitions load reads the colour file again, so its new single section replaces
    // the old ones.
    EXPECT_TRUE(manager.LoadFromINI());
    EXPECT_EQ(manager.TailFileList.CCList().Count(), 1);
    EXPECT_EQ(manager.TailFileList.CCList().Strings(0), "Other");
}

TEST_F(ColorFile, AMissingOrUnreadableFileKeepsTheSchemes) {
    TTailFileList list;
    // There is no colour file yet: the reload reports failure and the list stays empty.
    EXPECT_FALSE(list.LoadCCParam());
    EXPECT_EQ(list.CCList().Count(), 0);

    writeColourFile(fixture());
    ASSERT_TRUE(list.LoadCCParam());
    ASSERT_EQ(list.CCList().Count(), 3);
    const auto before = list.CCList().Find(QStringLiteral("default"));

    ASSERT_TRUE(QFile::remove(ccPath()));
    // A failed reload keeps the old schemes, down to the same objects.
    EXPECT_FALSE(list.LoadCCParam());
    EXPECT_EQ(list.CCList().Count(), 3);
    EXPECT_EQ(list.CCList().Find(QStringLiteral("default")), before);

    // A folder in the file's place cannot be read: the schemes stay as well.
    ASSERT_TRUE(QDir().mkpath(ccPath()));
    TColorCodingList other;
    QString error;
    EXPECT_FALSE(ReadColorCodingFile(ccPath(), other, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(list.LoadCCParam());
    EXPECT_EQ(list.CCList().Find(QStringLiteral("default")), before);
    // The folder is removed so the empty file below can be written at the same path.
    ASSERT_TRUE(QDir().rmdir(ccPath()));

    // An empty file exists: it empties the list.
    writeColourFile("");
    // An empty file is still a file, so the reload succeeds and clears every scheme.
    EXPECT_TRUE(list.LoadCCParam());
    EXPECT_EQ(list.CCList().Count(), 0);
}

// --- Bad files ----------------------------------------------------------------------------------

// The bytes of a literal, NUL bytes included.
template <size_t N> QByteArray bytesOf(const char (&literal)[N]) {
    // N - 1 drops the literal's closing NUL. Passing the length explicitly keeps the NULs inside
    // it.
    return QByteArray(literal, qsizetype(N - 1));
}

TEST_F(ColorFile, BadContentLoadsWhatItCan) {
    QByteArray garbage;
    QRandomGenerator random(13);
    // 20000 random bytes from a fixed seed, so the same garbage is written on every run.
    for (int i = 0; i < 20000; ++i)
        garbage.append(char(random.bounded(256)));
    garbage.replace('\0', 'x');

    struct Case {
        const char* name;
        QByteArray bytes;
        // -1 means the count is not checked and only the reading and the use below have to
        // complete.
        int schemes;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"garbage", garbage, -1},
        {"only comments", ";[x]\r\n; RuleName0=a\r\n", 0},
        {"a header without end", "[broken\nRuleName0=a\nRuleScope0=word\n", 1},
        {"keys before any section", "RuleName0=a\n[s]\n", 1},
        {"UTF-16 with a byte-order mark", bytesOf("\xff\xfe[\0s\0]\0\n\0"), 1},
        {"NUL bytes", bytesOf("[s]\nRuleName0=a\0b\nSimpleMatch0x0=\0\n"), 1},
    };
    for (const Case& c : cases) {
        writeColourFile(c.bytes);
        TColorCodingList list;
        EXPECT_TRUE(ReadColorCodingFile(ccPath(), list)) << c.name;
        // Only cases with a known count compare it.
        if (c.schemes >= 0) {
            EXPECT_EQ(list.Count(), c.schemes) << c.name;
        }
        for (int i = 0; i < list.Count(); ++i) {
            const auto scheme = list.RItems(i);
            // Holds blanks, brackets, quotes and a comment pair, so any literal pairs read from
            // bad bytes get something to act on.
            QStringView rest(u"some text [with] \"a literal\" /* and */ more");
            int tokens = 0;
            while (!NextColorToken(scheme.get(), rest).isEmpty())
                ++tokens;
            // Any scheme, however it was read, cuts this text into at least one token.
            EXPECT_GT(tokens, 0) << c.name;
            // The result is ignored: the call only has to return, with rules made from bad bytes.
            scheme->FindRule(ColorScopeLine, u"some text ", 1);
        }
    }
}

TEST_F(ColorFile, BadRulesNeverMatchAndTheOthersStillDo) {
    // Rule 1 sets RuleMode0 as well, so rule 0 is out twice, by scope and by mode. Rules 0 to 4
    // never pass a word, and rule 5 has no condition, only colours that cannot be read.
    writeColourFile("[s]\r\n"
                    "RuleName0=unknown scope\r\nRuleScope0=paragraph\r\n"
                    "RuleName1=unknown mode\r\nRuleMode0=sometimes\r\nRuleMode1=sometimes\r\n"
                    "RuleName2=unclosed mask\r\nSimpleMatch2x0=[abc\r\n"
                    "RuleName3=bad expression\r\nRegExpMatch3x0=(?<\r\n"
                    "RuleName4=runaway expression\r\nRegExpMatch4x0=^(\\w+\\s?)*$\r\n"
                    "RuleName5=bad colour\r\nTextColor5=red\r\nBackColor5=#FF0000\r\n");
    TColorCodingList list;
    ASSERT_TRUE(ReadColorCodingFile(ccPath(), list));
    const auto scheme = list.Find(QStringLiteral("s"));
    ASSERT_NE(scheme, nullptr);
    ASSERT_EQ(scheme->ColorRuleList().Count(), 6);
    // Forty letters and then '!' make the expression of rule 4 backtrack until it reaches the
    // match limit, which counts as a failure.
    const QString runaway = QString(40, u'a') + u'!';
    // Each text is aimed at one bad rule: the unclosed mask, a word with punctuation, and the
    // runaway search.
    for (const QString& text : {QStringLiteral("[abc"), QStringLiteral("a-b!"), runaway}) {
        const TColorRule* rule = scheme->FindRule(ColorScopeWord, text, 1);
        ASSERT_NE(rule, nullptr) << text.toStdString();
        // Every text falls through the bad rules to the last one.
        EXPECT_EQ(rule->RuleName(), "bad colour") << text.toStdString();
        int colour = 0x123456;
        // Colours that cannot be read still count as given and set the colour to 0, as "clRed"
        // does above.
        EXPECT_TRUE(rule->SetIfTextColor(colour));
        EXPECT_EQ(colour, 0);
        EXPECT_TRUE(rule->SetIfBackColor(colour));
        EXPECT_EQ(colour, 0);
    }
}

TEST_F(ColorFile, AHundredRulesOfAHundredExpressions) {
    QByteArray body = "[big]\n";
    // 100 rules named r0 to r99, each with expressions 0 to 99.
    for (int i = 0; i < 100; ++i) {
        body += "RuleName" + QByteArray::number(i) + "=r" + QByteArray::number(i) + "\n";
        for (int j = 0; j < 100; ++j) {
            // Every tenth expression does not compile; the last of the last rule is the one
            // that matches.
            const QByteArray pattern = j % 10 == 9 && i < 99 ? QByteArray("(unclosed")
                                                             : "^w" + QByteArray::number(i) + "_" +
                                                                   QByteArray::number(j) + "$";
            body += "RegExpMatch" + QByteArray::number(i) + "x" + QByteArray::number(j) + "=" +
                    pattern + "\n";
        }
    }
    writeColourFile(body);
    // A run that takes longer than 120 seconds fails as a hang.
    test::HangGuard guard("loading and testing 10000 expressions", 120000);
    TColorCodingList list;
    ASSERT_TRUE(ReadColorCodingFile(ccPath(), list));
    const auto scheme = list.Find(QStringLiteral("big"));
    ASSERT_NE(scheme, nullptr);
    ASSERT_EQ(scheme->ColorRuleList().Count(), 100);
    // Expressions that do not compile are still in the rule's list: all 100 are counted.
    EXPECT_EQ(scheme->ColorRuleList().RItems(42).RegExpMatchList().size(), 100);
    // Rule 99 is the only rule with no bad expression, so the search reaches its last expression.
    const TColorRule* rule = scheme->FindRule(ColorScopeWord, u"w99_99", 1);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->RuleName(), "r99");
    // Expression 9 of rule 42 does not compile, which ends the test of that rule as a failure
    // before expression 19 is reached.
    EXPECT_EQ(scheme->FindRule(ColorScopeWord, u"w42_19", 1), nullptr)
        << "a rule whose tenth expression does not compile never gets to its twentieth";
    // Expression 8 comes before the first bad one, so it still matches.
    EXPECT_NE(scheme->FindRule(ColorScopeWord, u"w42_8", 1), nullptr);
}

} // namespace
} // namespace wexlo
