/*
 * Checks TXRegex, which compiles a pattern once and finds matches in QString subjects, giving
 * start and length in UTF-16 units. The helpers compare Match with Matches and confirm that
 * neither hit the match limit. The tests pin down these rules: an empty match never counts, every
 * Unicode newline ends a line, and . and classes take whole characters. Lone surrogates read as
 * replacement characters, runaway backtracking gives up and is counted, and invalid patterns throw
 * ERegexError naming the pattern and an offset.
 */
#include "support/TestSupport.h"
#include "util/VantuRegex.h"

#include <gtest/gtest.h>

#include <QString>

namespace wexlo {
namespace {

// Builds a QString from raw UTF-16 units, which is how lone surrogates get into a subject here.
QString units(std::initializer_list<char16_t> list) {
    QString s;
    for (char16_t c : list)
        s.append(QChar(c));
    return s;
}

void expectMatch(const QString& pattern, const QString& subject, qsizetype start,
                 qsizetype length) {
    // Both entry points must agree, and the limit must not have ended the search, so a pass can
    // never come from giving up.
    SCOPED_TRACE(pattern.toStdString());
    TXRegex re(pattern);
    const TXRegexMatch m = re.Match(subject);
    ASSERT_TRUE(m);
    EXPECT_EQ(m.start, start);
    EXPECT_EQ(m.length, length);
    EXPECT_TRUE(re.Matches(subject));
    EXPECT_FALSE(re.lastHitLimit());
}

void expectNoMatch(const QString& pattern, const QString& subject) {
    SCOPED_TRACE(pattern.toStdString());
    TXRegex re(pattern);
    EXPECT_FALSE(re.Matches(subject));
    EXPECT_FALSE(re.Match(subject));
    EXPECT_FALSE(re.lastHitLimit());
}

TEST(TXRegex, NeverCountsAnEmptyMatch) {
    expectNoMatch("x*", "a line without it");
    expectNoMatch("x*", "");
    // Anchors and items that can only match empty count as no match. For x* in abxxc, the empty
    // match at 0 is skipped and the run at 2 of length 2 is found.
    expectNoMatch("^", "abc");
    expectNoMatch("$", "abc");
    expectNoMatch("a?", "bbb");
    expectNoMatch("\\b", "word");
    expectMatch("x*", "abxxc", 2, 2);
    expectMatch("a?", "bba", 2, 1);
}

TEST(TXRegex, IsCaseSensitive) {
    expectNoMatch("error", "ERROR: disk full");
    expectMatch("ERROR", "x ERROR: disk full", 2, 5);
    expectMatch("(?i)error", "x ERROR", 2, 5);
}

TEST(TXRegex, TakesEveryNewlineAsANewline) {
    const QString nel = units({'a', 0x85, 'b'});
    const QString ls = units({'a', 0x2028, 'b'});
    for (const QString& s :
         {QString("a\rb"), QString("a\nb"), QString("a\vb"), QString("a\fb"), nel, ls}) {
        SCOPED_TRACE(s.toStdString());
        // For each line end, . does not cross it and multiline ^ matches right after it. $ matches
        // before it when it ends the subject: s.left(2) is a followed by that newline.
        expectNoMatch("a.b", s);
        expectMatch("(?m)^b", s, 2, 1);
        expectMatch("a$", s.left(2), 0, 1);
    }
    expectMatch("a.b", "axb", 0, 3);
    // \R takes CR LF as one line end of two units.
    expectMatch("\\R", "ab\r\ncd", 2, 2);
}

TEST(TXRegex, MatchesCharactersNotUnits) {
    expectMatch("é+", "caféé!", 3, 2);
    expectMatch("^.$", "é", 0, 1);
    const QString grin = units({0xD83D, 0xDE00}); // U+1F600
    // The character is two UTF-16 units, yet one . matches it and the reported length is 2.
    expectMatch("^.$", grin, 0, 2);
    expectNoMatch("^..$", grin);
    expectMatch("\\x{1F600}", "ab" + grin + "c", 2, 2);
    // The class run over grin, x, grin starts at 2 and spans 2 + 1 + 2 = 5 units.
    expectMatch("[" + grin + "x]+", "--" + grin + "x" + grin, 2, 5);
    // Without UCP, \\w stays ASCII, as with the 8-bit library in UTF-8 mode.
    expectMatch("\\w+", "  Ünïcödé ", 3, 1);
}

TEST(TXRegex, ReadsLoneSurrogatesAsReplacementCharacters) {
    const QString lone = units({'a', 'b', 0xD800, 'c', 'd'});
    // The lone high surrogate at 2 counts as one U+FFFD character, so b.c spans units 1 to 3 and
    // offsets stay in the subject's own units.
    expectMatch("b.c", lone, 1, 3);
    expectMatch("\\x{FFFD}", lone, 2, 1);
    expectMatch("d$", lone, 4, 1);
    expectMatch("^.b", units({0xDC00, 'b'}), 0, 2);
    expectMatch("x.$", units({'x', 0xD83D}), 0, 2);
    // A lone high surrogate right before a pair leaves the pair whole.
    expectMatch("\\x{1F600}", units({0xD800, 0xD83D, 0xDE00}), 1, 2);
    // A lone low surrogate followed by a high surrogate that has no partner gives two replacement
    // characters of one unit each.
    expectMatch("\\x{FFFD}\\x{FFFD}", units({'q', 0xDE00, 0xD83D, 'q'}), 1, 2);

    TXRegex re("c");
    EXPECT_TRUE(re.Matches(lone));
    EXPECT_FALSE(re.Matches(units({'a', 0xDFFF})));
    EXPECT_TRUE(re.Matches(u"abc")); // a clean line after one that needed the copy
    EXPECT_EQ(lone, units({'a', 'b', 0xD800, 'c', 'd'})) << "the subject is never changed";
}

TEST(TXRegex, StepsThroughMatchesFromAStart) {
    TXRegex re("\\w+");
    const QString line = "ab cd  efg";
    std::vector<std::pair<qsizetype, qsizetype>> found;
    // Each search starts where the last match ended: from 0 it finds (0,2), from 2 it finds (3,2),
    // from 5 it finds (7,3), and from 10 it finds nothing.
    for (qsizetype at = 0;;) {
        const TXRegexMatch m = re.Match(line, at);
        if (!m)
            break;
        found.emplace_back(m.start, m.length);
        at = m.start + m.length;
    }
    const std::vector<std::pair<qsizetype, qsizetype>> expected = {{0, 2}, {3, 2}, {7, 3}};
    EXPECT_EQ(found, expected);

    // A start at or past the end finds nothing, and a negative start acts as 0.
    EXPECT_FALSE(re.Match(line, line.size()));
    EXPECT_FALSE(re.Match(line, line.size() + 5));
    EXPECT_EQ(re.Match(line, -3).start, 0);

    // A start on the second half of a pair moves on to the next character.
    TXRegex any(".");
    const QString s = units({0xD83D, 0xDE00, 'x'});
    EXPECT_EQ(any.Match(s, 1).start, 2);
    EXPECT_EQ(any.Match(s, 1).length, 1);
    EXPECT_EQ(any.Match(s, 0).length, 2);
}

TEST(TXRegex, RefusesEmptyAndInvalidPatterns) {
    try {
        TXRegex re("");
        FAIL() << "an empty pattern compiled";
    } catch (const ERegexError& e) {
        EXPECT_EQ(e.message(), "No regular expression given");
    }
    struct Row {
        QString pattern;
        qsizetype offset;
    };
    // Each message must quote the pattern and give the offset where compiling failed. For a(b that
    // is 3, the end, where the group is still open.
    const Row rows[] = {{"a(b", 3}, {"ab)", 2}, {"x{2,1}", 5}, {"[z-a]", 3}, {"\\", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern.toStdString());
        try {
            TXRegex re(row.pattern);
            FAIL() << "an invalid pattern compiled";
        } catch (const ERegexError& e) {
            EXPECT_TRUE(e.message().contains("\"" + row.pattern + "\"")) << e.what();
            EXPECT_TRUE(e.message().contains(QString("at offset %1:").arg(row.offset))) << e.what();
        }
    }
    // A pattern that is not valid UTF-16 is refused, not matched.
    EXPECT_THROW(TXRegex(units({'a', 0xD800})), ERegexError);
    // The same error is also caught as Exception, so callers can catch the general type.
    EXPECT_THROW(TXRegex(units({'a', 0xD800})), Exception);
}

TEST(TXRegex, GivesUpPromptlyOnARunawayPattern) {
    // Forty a's followed by ! make these nested or alternated repeats backtrack on every split,
    // because $ can never match.
    const QString subject = QString(40, 'a') + "!";
    for (const QString& pattern : {QString("(a+)+$"), QString("(a|a)*$")}) {
        SCOPED_TRACE(pattern.toStdString());
        TXRegex re(pattern);
        {
            // Without the limit these matches would run for hours.
            wexlo::test::HangGuard guard("a runaway match", 20000);
            EXPECT_FALSE(re.Matches(subject));
            EXPECT_TRUE(re.lastHitLimit());
            EXPECT_FALSE(re.Match(subject));
        }
        // limitHits counts over the object's life, one for each call that gave up, so two here.
        // lastHitLimit tells only about the latest call.
        EXPECT_EQ(re.limitHits(), 2u);
        // The limit is per match: a line that matches at once still matches.
        EXPECT_TRUE(re.Matches(u"aaa"));
        EXPECT_FALSE(re.lastHitLimit());
    }
    // A lower limit of the caller's own gives up sooner on the same kind of work.
    TXRegex low("(a+)+$", 1000);
    EXPECT_FALSE(low.Matches(QString(18, 'a') + "!"));
    EXPECT_TRUE(low.lastHitLimit());
}

// After a move, the pattern text and the compiled form go with the object, for construction and
// assignment alike. The moved-from objects are not used again.
TEST(TXRegex, MovesWithItsCompiledPattern) {
    TXRegex a("b+");
    TXRegex b(std::move(a));
    EXPECT_EQ(b.pattern(), "b+");
    EXPECT_EQ(b.Match(u"abbc").length, 2);
    TXRegex c("z");
    c = std::move(b);
    EXPECT_TRUE(c.Matches(u"abc"));
}

} // namespace
} // namespace wexlo
