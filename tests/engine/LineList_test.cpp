// The list of lines that a pass keeps: its lines read back as given, across its blocks, and a
// copy never changes with its original.
#include "engine/LineList.h"
#include "engine/ViewText.h"

#include "support/LineListPrinting.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace wexlo;

namespace {

// A line of n units: letters, with now and then a character outside the BMP.
QString randomLine(std::mt19937& rng, qsizetype n) {
    QString line(n, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(line.data());
    for (qsizetype i = 0; i < n; ++i) {
        d[i] = char16_t(u'a' + rng() % 26);
    }
    if (n >= 2 && rng() % 4 == 0) {
        d[n - 2] = 0xD83D;
        d[n - 1] = 0xDE00;
    }
    return line;
}

void expectSameLines(const TLineList& list, const QStringList& model) {
    ASSERT_EQ(list.size(), model.size());
    qsizetype chars = 0;
    qsizetype longest = 0;
    for (qsizetype i = 0; i < model.size(); ++i) {
        ASSERT_EQ(list.at(i), QStringView(model.at(i))) << "line " << i;
        chars += model.at(i).size();
        longest = std::max(longest, model.at(i).size());
    }
    EXPECT_EQ(list.chars(), chars);
    EXPECT_EQ(list.longest(), longest);
    EXPECT_TRUE(list == model);
    EXPECT_EQ(list.toStringList(), model);
    EXPECT_EQ(list.join(u'\n'), model.join(u'\n'));
}

} // namespace

TEST(LineList, LinesReadBackAsGivenAcrossBlocks) {
    // Lengths from empty to longer than the largest block, so that lines fill blocks to their
    // end, start new ones, and have one of their own.
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TLineList list;
        QStringList model;
        for (int i = 0; i < 4000; ++i) {
            const unsigned kind = rng() % 100;
            const qsizetype n = i % 1500 == 999 ? qsizetype(5000000 + rng() % 1000)
                                : kind < 10     ? 0
                                : kind < 99     ? qsizetype(rng() % 300)
                                                : qsizetype(1000 + rng() % 100000);
            const QString line = randomLine(rng, n);
            list.append(line);
            model.append(line);
        }
        expectSameLines(list, model);
        EXPECT_EQ(TLineList(model), list);
        EXPECT_EQ(list.last(), QStringView(model.last()));
    }
}

TEST(LineList, EmptyListsAndEmptyLinesAreNotAlike) {
    const TLineList none;
    const TLineList oneEmpty{u""};
    const TLineList twoEmpty{u"", u""};
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none, TLineList(QStringList()));
    EXPECT_NE(none, oneEmpty);
    EXPECT_NE(oneEmpty, twoEmpty);
    EXPECT_EQ(oneEmpty.size(), 1);
    EXPECT_EQ(oneEmpty.join(u'\n'), QString());
    EXPECT_EQ(twoEmpty.join(u'\n'), QStringLiteral("\n"));
    EXPECT_EQ(none, QStringList());
    EXPECT_FALSE(oneEmpty == QStringList());
}

TEST(LineList, EqualityComparesTheLinesNotTheirCount) {
    const QStringList lines{"alpha", "beta", "gamma"};
    const TLineList a(lines);
    EXPECT_EQ(a, TLineList(lines));
    // The same characters cut otherwise, and one character changed.
    EXPECT_NE(a, (TLineList{u"alph", u"abeta", u"gamma"}));
    EXPECT_NE(a, (TLineList{u"alpha", u"beta", u"gammb"}));
    EXPECT_NE(a, (TLineList{u"alpha", u"beta"}));
    EXPECT_FALSE(a == (QStringList{"alpha", "beta", "gammb"}));
}

TEST(LineList, ACopyKeepsItsLinesWhateverHappensToTheOriginal) {
    std::mt19937 rng(7);
    TLineList original;
    QStringList model;
    for (int i = 0; i < 3000; ++i) {
        const QString line = randomLine(rng, qsizetype(rng() % 200));
        original.append(line);
        model.append(line);
    }
    const TLineList copy = original;
    const QStringView firstSeen = copy.at(0);
    const QStringView lastSeen = copy.last();
    // Appends fill the original's last block where the copy's lines also stand.
    for (int i = 0; i < 3000; ++i) {
        original.append(randomLine(rng, 50));
    }
    expectSameLines(copy, model);
    EXPECT_EQ(firstSeen, QStringView(model.first()));
    EXPECT_EQ(lastSeen, QStringView(model.last()));
    EXPECT_EQ(original.size(), 6000);

    // And the other way: the copy changes, the original stays.
    TLineList second = original;
    second.append(u"more");
    second.clear();
    EXPECT_EQ(original.size(), 6000);
    EXPECT_TRUE(second.isEmpty());
}

TEST(LineList, ACopyIsReadOnAnotherThreadWhileTheOriginalGrows) {
    // A pass reads the view's lines on its worker while the window adds lines to its own list.
    TLineList original;
    QStringList model;
    for (int i = 0; i < 2000; ++i) {
        const QString line = QStringLiteral("line %1").arg(i);
        original.append(line);
        model.append(line);
    }
    const TLineList copy = original;
    bool same = false;
    std::thread reader([&] {
        same = true;
        for (int round = 0; round < 20; ++round) {
            same = same && copy == model;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        original.append(QStringLiteral("added %1").arg(i));
    }
    reader.join();
    EXPECT_TRUE(same);
    EXPECT_EQ(original.size(), 22000);
}

TEST(LineList, TheViewTextOfShortAndLongLines) {
    // Short lines are joined as they stand; a longer line is cut into pieces.
    const TLineList lines{u"one", u"", u"three"};
    EXPECT_EQ(ViewText(lines, 5), QStringLiteral("one\n\nthree"));
    EXPECT_EQ(ViewText(lines, 4), QStringLiteral("one\n\nthre\ne"));
}
