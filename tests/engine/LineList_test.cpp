// The list of lines that a pass keeps: its lines read back as given, across its blocks, and a
// copy never changes with its original.
#include "engine/LineList.h"

#include "support/LineListPrinting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace wexlo;

namespace {

TLinePlace place(qsizetype line, qsizetype column) {
    return {LineIndex(line), Column(column)};
}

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
        ASSERT_EQ(list.at(LineIndex(i)), model.at(i)) << "line " << i;
        ASSERT_EQ(list.length(LineIndex(i)), model.at(i).size()) << "line " << i;
        ASSERT_EQ(list.unitsBefore(LineIndex(i)), chars) << "line " << i;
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
        EXPECT_EQ(list.last(), model.last());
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
    const QByteArrayView firstSeen = copy.bytes(LineIndex(0));
    const QByteArrayView lastSeen = copy.bytes(copy.endIndex() - LineCount(1));
    // Appends fill the original's last block where the copy's lines also stand.
    for (int i = 0; i < 3000; ++i) {
        original.append(randomLine(rng, 50));
    }
    expectSameLines(copy, model);
    // What the copy handed out before still reads as its lines.
    EXPECT_EQ(QString::fromUtf8(firstSeen), model.first());
    EXPECT_EQ(QString::fromUtf8(lastSeen), model.last());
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

TEST(LineList, EveryUnitReadsBackAsGivenLoneSurrogatesIncluded) {
    // What a UTF-16 file read as it is may hold, beside every length of UTF-8 sequence.
    const QString text = QString::fromUtf16(u"a\u00e9\u20ac\U0001F600 \xD800x\xDC00\xDBFF") +
                         QString(1, QChar(0xDFFF)) + QStringLiteral("\t\u00ff");
    const TLineList list{text, u"", QString(1, QChar(0xD83D))};
    EXPECT_EQ(list.at(LineIndex(0)), text);
    EXPECT_EQ(list.length(LineIndex(0)), text.size());
    EXPECT_EQ(list.at(LineIndex(1)), QString());
    EXPECT_EQ(list.at(LineIndex(2)), QString(1, QChar(0xD83D)));
    // The kept form is UTF-8 where the text is valid.
    EXPECT_EQ(TLineList{u"caf\u00e9 \U0001F600"}.bytes(LineIndex(0)),
              QByteArrayView("caf\xc3\xa9 \xf0\x9f\x98\x80"));
    EXPECT_EQ(StoreTextUnits(list.bytes(LineIndex(0)).data(), list.bytes(LineIndex(0)).size()),
              text.size());
}

TEST(LineList, LinesGivenInTheKeptFormReadAsTheirUtf8) {
    TLineList list;
    const QByteArray utf8 = QStringLiteral("r\u00e9sum\u00e9 \U0001F600").toUtf8();
    list.appendEncoded(utf8, UnitCount(9));
    list.appendEncoded(QByteArrayView(), UnitCount(0));
    list.append(u"plain");
    EXPECT_EQ(list, (QStringList{QString::fromUtf8(utf8), QString(), "plain"}));
    EXPECT_EQ(list.chars(), 14);
}

TEST(LineList, AnEmptyListHasNothingToGive) {
    const TLineList none;
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.chars(), 0);
    EXPECT_EQ(none.textBytes(), 0);
    EXPECT_EQ(none.unitsBefore(LineIndex(0)), 0);
    EXPECT_EQ(none.lineOfUnit(UnitCount(5)), 0);
    EXPECT_EQ(none.text(place(0, 0), place(3, 3)), QString());
    EXPECT_FALSE(none.findLast(u"x"));
    EXPECT_EQ(none.join(u'\n'), QString());
    TLineList dropped = none;
    dropped.dropFront(LineCount(3));
    EXPECT_TRUE(dropped.isEmpty());
}

TEST(LineList, OneLineReadsWhateverItsLength) {
    // A line far longer than a text block and than any screen.
    std::mt19937 rng(11);
    const QString line = randomLine(rng, 12 * 1024 * 1024 + 5);
    const TLineList list{line};
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(LineIndex(0)), line);
    EXPECT_EQ(list.text(place(0, 1000), place(0, 1010)), line.mid(1000, 10));
    EXPECT_EQ(list.text(place(0, line.size() - 3), place(0, line.size() + 50)), line.right(3));
    EXPECT_EQ(list.lineOfUnit(UnitCount(line.size() - 1)), 0);
}

TEST(LineList, DroppingFromTheFrontKeepsTheRestAndItsCopies) {
    std::mt19937 rng(5);
    TLineList list;
    QStringList model;
    for (int i = 0; i < 3 * TLineList::kPageLines + 77; ++i) {
        const QString line = randomLine(rng, qsizetype(rng() % 120));
        list.append(line);
        model.append(line);
    }
    const TLineList before = list;
    for (const qsizetype n : {qsizetype(1), qsizetype(100), TLineList::kPageLines,
                              qsizetype(TLineList::kPageLines + 3), qsizetype(0)}) {
        SCOPED_TRACE(n);
        const QByteArrayView kept = list.bytes(LineIndex(n));
        list.dropFront(LineCount(n));
        model.erase(model.begin(), model.begin() + n);
        expectSameLines(list, model);
        EXPECT_EQ(list, TLineList(model));
        // Nothing was copied: the first line is where it stood.
        EXPECT_EQ(list.bytes(LineIndex(0)).data(), kept.data());
    }
    // Appending after a drop, and the copy made before it still whole.
    for (int i = 0; i < 500; ++i) {
        const QString line = QStringLiteral("after %1").arg(i);
        list.append(line);
        model.append(line);
    }
    EXPECT_TRUE(list == model);
    EXPECT_EQ(before.size(), 3 * TLineList::kPageLines + 77);
    EXPECT_EQ(before.at(LineIndex(0)).size(), before.length(LineIndex(0)));
    list.dropFront(list.size() + LineCount(10));
    EXPECT_TRUE(list.isEmpty());
    list.append(u"fresh");
    EXPECT_EQ(list, (TLineList{u"fresh"}));
}

TEST(LineList, CopiesAppendWithoutCopyingTheTextTheyShare) {
    TLineList base;
    for (int i = 0; i < TLineList::kPageLines + 10; ++i) {
        base.append(QStringLiteral("shared line %1").arg(i));
    }
    TLineList a = base;
    TLineList b = base;
    a.append(u"only in a");
    b.append(u"only in b");
    b.append(u"and b again");
    EXPECT_EQ(a.bytes(LineIndex(0)).data(), base.bytes(LineIndex(0)).data());
    EXPECT_EQ(b.bytes(LineIndex(0)).data(), base.bytes(LineIndex(0)).data());
    EXPECT_EQ(a.size(), base.size() + LineCount(1));
    EXPECT_EQ(a.last(), QStringLiteral("only in a"));
    EXPECT_EQ(b.at(base.endIndex()), QStringLiteral("only in b"));
    EXPECT_EQ(b.last(), QStringLiteral("and b again"));
    EXPECT_EQ(base.last(), QStringLiteral("shared line %1").arg(TLineList::kPageLines + 9));
    // Each goes on on its own.
    for (int i = 0; i < 3 * TLineList::kPageLines; ++i) {
        a.append(QStringLiteral("a %1").arg(i));
        base.append(QStringLiteral("base %1").arg(i));
    }
    EXPECT_EQ(b.size(), TLineList::kPageLines + 12);
    EXPECT_EQ(a.at(a.endIndex() - LineCount(1)),
              QStringLiteral("a %1").arg(3 * TLineList::kPageLines - 1));
    EXPECT_EQ(base.at(LineIndex(TLineList::kPageLines + 10)), QStringLiteral("base 0"));
    EXPECT_EQ(a.at(LineIndex(TLineList::kPageLines + 10)), QStringLiteral("only in a"));
}

// A list that leaves its end to the copies taken before appends apart: such a copy goes on in
// place, right after the bytes it shares, and each keeps its own lines.
TEST(LineList, AListThatLeavesItsEndToCopiesLetsThemAppendInPlace) {
    TLineList live;
    for (int i = 0; i < 100; ++i) {
        live.append(QStringLiteral("kept line %1").arg(i));
    }
    const TLineList kept = live;
    live.LeaveEndToCopies();
    live.append(u"the last line, shown once");
    TLineList next = kept;
    next.append(u"the last line, grown");
    next.append(u"and more");
    const QByteArrayView before = kept.bytes(kept.endIndex() - LineCount(1));
    EXPECT_EQ(next.bytes(kept.endIndex()).data(), before.data() + before.size());
    EXPECT_EQ(live.last(), QStringLiteral("the last line, shown once"));
    EXPECT_EQ(live.size(), 101);
    EXPECT_EQ(next.at(LineIndex(100)), QStringLiteral("the last line, grown"));
    EXPECT_EQ(next.last(), QStringLiteral("and more"));
    EXPECT_EQ(kept.size(), 100);
    EXPECT_EQ(live.at(LineIndex(99)), next.at(LineIndex(99)));
}

TEST(LineList, TwoCopiesAppendOnTwoThreadsAtOnce) {
    // Both start at the same shared end; each must find its own lines whoever came first.
    for (int round = 0; round < 20; ++round) {
        TLineList base{u"one", u"two"};
        TLineList a = base;
        TLineList b = base;
        const auto fill = [](TLineList& list, char16_t tag) {
            for (int i = 0; i < 3000; ++i) {
                list.append(QString(1 + i % 40, QChar(tag)));
            }
        };
        std::thread other([&] { fill(b, u'b'); });
        fill(a, u'a');
        other.join();
        bool same = a.size() == 3002 && b.size() == 3002;
        for (int i = 0; i < 3000 && same; ++i) {
            same = a.at(LineIndex(i + 2)) == QString(1 + i % 40, u'a') &&
                   b.at(LineIndex(i + 2)) == QString(1 + i % 40, u'b');
        }
        ASSERT_TRUE(same) << round;
        EXPECT_EQ(base, (TLineList{u"one", u"two"}));
    }
}

TEST(LineList, CopiesGrowingBeyondManyIndexPagesOnTwoThreadsKeepTheirOwnLines) {
    // Whole index pages share huge pages between the copies that go on from one list: enough of
    // them here that the copies fill that storage between them and go on into more.
    constexpr qsizetype P = TLineList::kPageLines;
    const auto lineOf = [](char16_t tag, qsizetype i) {
        return QString(1 + i % 40, QChar(tag)) + QString::number(i);
    };
    for (int round = 0; round < 3; ++round) {
        TLineList base;
        for (qsizetype i = 0; i < P + 2; ++i) {
            base.append(lineOf(u's', i));
        }
        TLineList a = base;
        TLineList b = base;
        const auto fill = [&](TLineList& list, char16_t tag) {
            for (qsizetype i = 0; i < 12 * P; ++i) {
                list.append(lineOf(tag, i));
            }
        };
        std::thread other([&] { fill(b, u'b'); });
        fill(a, u'a');
        other.join();
        ASSERT_EQ(a.size(), 13 * P + 2);
        ASSERT_EQ(b.size(), 13 * P + 2);
        bool same = base.size() == P + 2;
        for (qsizetype i = 0; i < P + 2 && same; ++i) {
            same = base.at(LineIndex(i)) == lineOf(u's', i) &&
                   a.at(LineIndex(i)) == base.at(LineIndex(i)) &&
                   b.at(LineIndex(i)) == base.at(LineIndex(i));
        }
        for (qsizetype i = 0; i < 12 * P && same; ++i) {
            same = a.at(LineIndex(P + 2 + i)) == lineOf(u'a', i) &&
                   b.at(LineIndex(P + 2 + i)) == lineOf(u'b', i);
        }
        ASSERT_TRUE(same) << round;
        // Dropping pages of one copy leaves the other whole.
        a.dropFront(LineCount(10 * P));
        EXPECT_EQ(a.at(LineIndex(0)), lineOf(u'a', 10 * P - P - 2));
        EXPECT_EQ(b.at(LineIndex(13 * P + 1)), lineOf(u'b', 12 * P - 1));
        EXPECT_EQ(b.at(LineIndex(0)), lineOf(u's', 0));
    }
}

TEST(LineList, UnitsBeforeALineAndTheLineOfAUnit) {
    const TLineList list{u"abc", u"", u"", u"de", u"\U0001F600"};
    // With "\n" between the lines: a|b|c|\n|\n|\n|d|e|\n|pair
    const qsizetype offsets[][2] = {{0, 0}, {2, 0}, {3, 0},  {4, 1},  {5, 2}, {6, 3},
                                    {8, 3}, {9, 4}, {10, 4}, {11, 4}, {99, 4}};
    for (const auto& [unit, line] : offsets) {
        EXPECT_EQ(list.lineOfUnit(UnitCount(unit), UnitCount(1)), line) << unit;
    }
    EXPECT_EQ(list.unitsBefore(LineIndex(3)), 3);
    EXPECT_EQ(list.unitsBefore(LineIndex(5)), 7);
    EXPECT_EQ(list.lineOfUnit(UnitCount(3)),
              3); // without separators the empty lines stand at 3 as well
    // Across pages, after a drop.
    TLineList many;
    for (int i = 0; i < 2 * TLineList::kPageLines + 5; ++i) {
        many.append(QString(i % 7, u'x'));
    }
    many.dropFront(LineCount(TLineList::kPageLines - 2));
    for (const qsizetype line :
         {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(5000), QtSize(many.size()) - 1}) {
        const qsizetype at = QtSize(many.unitsBefore(LineIndex(line))) + line;
        EXPECT_EQ(many.lineOfUnit(UnitCount(at), UnitCount(1)), line) << line;
        EXPECT_EQ(many.lineOfUnit(UnitCount(at) + many.length(LineIndex(line)), UnitCount(1)), line)
            << line;
    }
}

TEST(LineList, TextOfARangeJoinsItsLines) {
    const TLineList list{u"first line", u"", u"third", u"last"};
    EXPECT_EQ(list.text(place(0, 6), place(2, 3)), QStringLiteral("line\n\nthi"));
    EXPECT_EQ(list.text(place(0, 0), place(3, 4)), QStringLiteral("first line\n\nthird\nlast"));
    EXPECT_EQ(list.text(place(2, 1), place(2, 4)), QStringLiteral("hir"));
    EXPECT_EQ(list.text(place(3, 2), place(1, 0)), QString());
    EXPECT_EQ(list.text(place(0, 6), place(2, 3), u"\r\n"), QStringLiteral("line\r\n\r\nthi"));
}

TEST(LineList, TheLastOccurrenceOfAText) {
    const TLineList list{u"an error here", u"no error", u"errors", u"tail \u00e9rror error", u"x"};
    const struct {
        const char16_t* needle;
        qsizetype line;
        qsizetype col;
    } cases[] = {{u"error", 3, 11},   {u"rror", 3, 12},   {u"\u00e9rror", 3, 5},
                 {u"an error", 0, 0}, {u"errors", 2, 0},  {u"error\nerrors", 1, 3},
                 {u"s\ntail", 2, 5},  {u"x", 4, 0},       {u"no error\nerrors\ntail", 1, 0},
                 {u"rorerr", -1, -1}, {u"here\nno", 0, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.needle).toStdString());
        const std::optional<TLinePlace> found = list.findLast(QString::fromUtf16(c.needle));
        EXPECT_EQ(found.has_value(), c.line >= 0);
        if (found && c.line >= 0) {
            EXPECT_EQ(found->line.get(), c.line);
            EXPECT_EQ(found->column.get(), c.col);
        }
    }
    // As the joined text's own search finds it.
    std::mt19937 rng(3);
    TLineList random;
    for (int i = 0; i < 3000; ++i) {
        QString line;
        for (int k = int(rng() % 12); k > 0; --k) {
            line += QChar(u"ab\u00e9 "[rng() % 4]);
        }
        random.append(line);
    }
    const QString joined = random.join(u'\n');
    for (const char16_t* needle : {u"ab", u"b\na", u"\u00e9\u00e9a", u"aaaaaaaaaa"}) {
        const qsizetype at = joined.lastIndexOf(QString::fromUtf16(needle));
        const std::optional<TLinePlace> found = random.findLast(QString::fromUtf16(needle));
        ASSERT_EQ(found.has_value(), at >= 0);
        if (found) {
            const qsizetype line = found->line.get();
            EXPECT_EQ(QtSize(random.unitsBefore(LineIndex(line))) + line + QtIndex(found->column),
                      at);
        }
    }
    // A range of other lines is searched as its text would be, without building it.
    for (int k = 0; k < 200; ++k) {
        const qsizetype fromLine = qsizetype(rng() % 3000);
        const qsizetype toLine = std::min<qsizetype>(2999, fromLine + qsizetype(rng() % 3));
        const qsizetype fromCol =
            qsizetype(rng() % size_t(QtSize(random.length(LineIndex(fromLine))) + 1));
        qsizetype toCol = qsizetype(rng() % size_t(QtSize(random.length(LineIndex(toLine))) + 1));
        if (toLine == fromLine) {
            toCol = std::max(toCol, fromCol);
        }
        const QString range = random.text(place(fromLine, fromCol), place(toLine, toCol));
        const std::optional<TLinePlace> byText = random.findLast(range);
        const std::optional<TLinePlace> byRange =
            random.findLast(random, place(fromLine, fromCol), place(toLine, toCol));
        ASSERT_EQ(byRange, byText) << fromLine << ":" << fromCol << "-" << toLine << ":" << toCol;
    }
}

// A list made from a copy of another by appending extends it; equal lines made apart, a list
// whose front was dropped and a shorter list do not.
TEST(LineList, AListMadeByAppendingToACopyExtendsIt) {
    for (const qsizetype count : {qsizetype{0}, qsizetype{3}, TLineList::kPageLines + 5}) {
        SCOPED_TRACE(count);
        TLineList before;
        for (qsizetype i = 0; i < count; ++i) {
            before.append(QStringLiteral("line %1").arg(i));
        }
        TLineList grown = before;
        EXPECT_TRUE(grown.extends(before));
        grown.append(u"one more");
        EXPECT_TRUE(grown.extends(before));
        EXPECT_FALSE(before.extends(grown));
        // A second copy appends after a first took the shared end: it has its own last page
        // and text block, and still extends before.
        TLineList other = before;
        other.append(u"another one");
        other.append(u"and another");
        EXPECT_TRUE(other.extends(before));
        EXPECT_FALSE(other.extends(grown));
        TLineList apart;
        for (qsizetype i = 0; i < count; ++i) {
            apart.append(QStringLiteral("line %1").arg(i));
        }
        apart.append(u"one more");
        EXPECT_EQ(apart, grown);
        EXPECT_EQ(apart.extends(before), count == 0);
        if (count > 0) {
            TLineList dropped = grown;
            dropped.dropFront(LineCount(1));
            EXPECT_FALSE(dropped.extends(before));
        }
    }
}

// The UTF-8 text of a range is the text of that range, checked against text() over random
// ranges of lines across blocks; a lone surrogate reads as U+FFFD.
TEST(LineList, TheUtf8TextOfARangeIsItsText) {
    std::mt19937 rng(7);
    TLineList list;
    QStringList model;
    for (int i = 0; i < 3000; ++i) {
        QString line = randomLine(rng, static_cast<qsizetype>(rng() % 60));
        if (i % 97 == 5) {
            line += QStringLiteral("\u00e9\u20ac");
        }
        model.append(line);
        list.append(line);
    }
    for (int k = 0; k < 300; ++k) {
        const auto a = static_cast<qsizetype>(rng() % static_cast<uint64_t>(QtSize(list.size())));
        const qsizetype b =
            a + static_cast<qsizetype>(rng() % static_cast<uint64_t>(std::min<qsizetype>(
                                                   50, QtSize(list.size()) - a)));
        // Columns between two characters, never within a surrogate pair.
        const auto column = [&](qsizetype line) {
            const QString text = list.at(LineIndex(line));
            auto col = static_cast<qsizetype>(rng() % static_cast<uint64_t>(text.size() + 1));
            if (col > 0 && col < text.size() && text[col].isLowSurrogate()) {
                --col;
            }
            return col;
        };
        const qsizetype ac = column(a);
        const qsizetype bc = column(b);
        ASSERT_EQ(list.utf8Text(place(a, ac), place(b, bc)),
                  list.text(place(a, ac), place(b, bc)).toUtf8())
            << a << ":" << ac << " " << b << ":" << bc;
    }
    EXPECT_EQ(
        list.utf8Text(place(0, 0), place(QtSize(list.size()) - 1,
                                         QtSize(list.length(list.endIndex() - LineCount(1))))),
        model.join(u'\n').toUtf8());
    const TLineList lone{u"a\xD800"
                         u"b",
                         u"\xDC00"};
    EXPECT_EQ(lone.utf8Text(place(0, 0), place(1, 1)), QByteArray("a\xEF\xBF\xBD"
                                                                  "b\n\xEF\xBF\xBD"));
    EXPECT_EQ(lone.utf8Text(place(1, 1), place(0, 0)), QByteArray());
}

// A UTF-8 text built with a stop flag: built whole while the flag is down, given up (empty) once
// another thread sets it, the list whole after it.
TEST(LineList, AUtf8TextGivesUpWhenItsStopIsSet) {
    TLineList list;
    for (int i = 0; i < 20000; ++i) {
        list.append(QStringLiteral("line %1 caf\u00e9").arg(i));
    }
    const qsizetype last = QtSize(list.size()) - 1;
    std::atomic<bool> stop{false};
    EXPECT_EQ(list.utf8Text(place(3, 2), place(last, 4), &stop),
              list.utf8Text(place(3, 2), place(last, 4)));
    std::thread setter([&] { stop.store(true); });
    setter.join();
    EXPECT_EQ(list.utf8Text(place(3, 2), place(last, 4), &stop), QByteArray());
    EXPECT_EQ(list.utf8Text(place(3, 2), place(last, 4)),
              list.text(place(3, 2), place(last, 4)).toUtf8());
}

// Under a test limit, building a longer text fails as it does without memory, and the list is
// whole after it.
TEST(LineList, ATextOverTheTestLimitFailsAsWithoutMemory) {
    const TLineList list{u"0123456789", u"abc"};
    TLineList::SetTextLimitForTesting(8);
    EXPECT_THROW(list.text(place(0, 0), place(1, 3)), std::bad_alloc);
    EXPECT_THROW(list.utf8Text(place(0, 0), place(1, 3)), std::bad_alloc);
    EXPECT_THROW(list.at(LineIndex(0)), std::bad_alloc);
    EXPECT_THROW(list.join(u'\n'), std::bad_alloc);
    EXPECT_EQ(list.text(place(0, 2), place(0, 9)), QStringLiteral("2345678"));
    EXPECT_EQ(list.at(LineIndex(1)), QStringLiteral("abc"));
    TLineList::SetTextLimitForTesting(-1);
    EXPECT_EQ(list.join(u'\n'), QStringLiteral("0123456789\nabc"));
}

// --- Lines put in front
// ---------------------------------------------------------------------------

namespace {

// A line of up to n units of every kind the list keeps: ASCII, two-, three- and four-byte UTF-8,
// lone surrogates of both halves, and empty lines.
QString mixedLine(std::mt19937& rng, qsizetype n) {
    if (rng() % 8 == 0) {
        return {};
    }
    QString line;
    for (auto k = qsizetype(rng() % size_t(n + 1)); k > 0; --k) {
        switch (rng() % 12) {
        case 0:
            line += QChar(0x00e9);
            break;
        case 1:
            line += QChar(0x20ac);
            break;
        case 2:
            line += QString::fromUtf16(u"\U0001F600");
            break;
        case 3:
            line += QChar(char16_t(0xD800 + rng() % 0x400));
            break; // a lone high half
        case 4:
            line += QChar(char16_t(0xDC00 + rng() % 0x400));
            break; // a lone low half
        default:
            line += QChar(char16_t(u'a' + rng() % 4));
            break;
        }
    }
    return line;
}

bool hasLoneSurrogate(const QString& line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            ++i;
        } else if (line[i].isSurrogate()) {
            return true;
        }
    }
    return false;
}

// Appends line the way the engine or the window would: in the kept form when it is valid UTF-8.
void appendEither(TLineList& list, const QString& line, bool encoded) {
    if (encoded && !hasLoneSurrogate(line)) {
        const QByteArray utf8 = line.toUtf8();
        list.appendEncoded(utf8, UnitCount(line.size()));
    } else {
        list.append(line);
    }
}

// The UTF-8 of text with U+FFFD for each lone surrogate.
QByteArray utf8Of(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
        }
    }
    return text.toUtf8();
}

QByteArray keptForm(const QString& line) {
    QByteArray out(StoreEncodedSize(line), Qt::Uninitialized);
    EncodeStoreText(line, out.data());
    return out;
}

// A list's expected lines and the longest line given to it since it was made or cleared.
struct Model {
    QStringList lines;
    qsizetype longest = 0;
};

// A column of line between two characters, never within a surrogate pair.
qsizetype columnIn(std::mt19937& rng, const QString& line) {
    auto col = qsizetype(rng() % size_t(line.size() + 1));
    if (col > 0 && col < line.size() && line[col].isLowSurrogate() &&
        line[col - 1].isHighSurrogate()) {
        --col;
    }
    return col;
}

QString modelText(const QStringList& lines, TLinePlace from, TLinePlace to) {
    const qsizetype a = from.line.get();
    const qsizetype b = to.line.get();
    if (a > b || (a == b && from.column.get() >= to.column.get())) {
        return {};
    }
    if (a == b) {
        return lines[a].mid(from.column.get(), to.column.get() - from.column.get());
    }
    QString out = lines[a].mid(from.column.get());
    for (qsizetype i = a + 1; i < b; ++i) {
        out += u'\n' + lines[i];
    }
    return out + u'\n' + lines[b].left(to.column.get());
}

// Whether the needle's ends fall between characters of text at.
bool cutsNoPair(const QString& text, qsizetype at, qsizetype n) {
    const auto inside = [&](qsizetype i) {
        return i > 0 && i < text.size() && text[i].isLowSurrogate() &&
               text[i - 1].isHighSurrogate();
    };
    return !inside(at) && !inside(at + n);
}

// How much of a list expectReaders reads.
enum class Reading {
    // The counts and a sample of the lines one by one.
    Glance,
    // Every reader; lines one by one: the first and last ones and a sample.
    Sampled,
    // Every reader, every line one by one.
    Full,
};

// Every reader of list against model, as much as reading says.
void expectReaders(const TLineList& list, const Model& model, std::mt19937& rng, Reading reading) {
    const bool full = reading == Reading::Full;
    const QStringList& lines = model.lines;
    const qsizetype n = lines.size();
    ASSERT_EQ(list.size(), n);
    ASSERT_EQ(list.isEmpty(), n == 0);
    std::vector<qsizetype> before(size_t(n) + 1, 0);
    int64_t bytes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        before[size_t(i) + 1] = before[size_t(i)] + lines[i].size();
        bytes += reading == Reading::Glance ? 0 : StoreEncodedSize(lines[i]);
    }
    ASSERT_EQ(list.chars(), before.back());
    if (reading != Reading::Glance) {
        ASSERT_EQ(list.textBytes(), bytes);
    }
    ASSERT_EQ(list.longest(), model.longest);
    ASSERT_EQ(list.unitsBefore(LineIndex(n)), before.back());
    if (reading != Reading::Glance) {
        ASSERT_TRUE(list == lines);
    }
    std::vector<qsizetype> picks;
    if (reading == Reading::Glance) {
        for (int k = 0; k < 40 && n > 0; ++k) {
            picks.push_back(k % 2 == 0 ? qsizetype(rng() % size_t(n)) : n - 1 - k / 2 % n);
        }
    } else if (full || n <= 600) {
        for (qsizetype i = 0; i < n; ++i) {
            picks.push_back(i);
        }
    } else {
        for (qsizetype i = 0; i < 100; ++i) {
            picks.push_back(i);
            picks.push_back(n - 1 - i);
        }
        for (int k = 0; k < 300; ++k) {
            picks.push_back(qsizetype(rng() % size_t(n)));
        }
    }
    for (size_t k = 0; k < picks.size(); ++k) {
        const qsizetype i = picks[k];
        ASSERT_EQ(list.at(LineIndex(i)), lines[i]) << "line " << i;
        ASSERT_EQ(list.length(LineIndex(i)), lines[i].size()) << "line " << i;
        // Its cost is up to an index page's sum: of every line only now and then.
        if (k % 61 == 0 || !full) {
            ASSERT_EQ(list.unitsBefore(LineIndex(i)), before[size_t(i)]) << "line " << i;
        }
        ASSERT_EQ(list.bytes(LineIndex(i)), keptForm(lines[i])) << "line " << i;
    }
    if (reading == Reading::Glance) {
        return;
    }
    ASSERT_EQ(list.join(u"\r\n"), lines.join(u"\r\n"));
    if (full) {
        ASSERT_EQ(list.toStringList(), lines);
        qsizetype i = 0;
        for (const QString& line : list) {
            ASSERT_LT(i, n);
            ASSERT_EQ(line, lines[i]) << "line " << i;
            ++i;
        }
        ASSERT_EQ(i, n);
    }
    if (n == 0) {
        EXPECT_EQ(list.lineOfUnit(UnitCount(3), UnitCount(1)), 0);
        EXPECT_FALSE(list.findLast(u"a"));
        return;
    }
    for (int k = 0; k < 20; ++k) {
        const qsizetype separator = k % 2;
        const qsizetype span = before.back() + n * separator;
        const auto u = qsizetype(rng() % size_t(span + 2));
        // The last line that starts at or before u.
        qsizetype lo = 0;
        qsizetype hi = n - 1;
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (before[size_t(mid)] + mid * separator <= u) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        const qsizetype want = lo;
        ASSERT_EQ(list.lineOfUnit(UnitCount(u), UnitCount(separator)), want)
            << u << " with " << separator;
    }
    const QString joined = lines.join(u'\n');
    for (int k = 0; k < 4; ++k) {
        const qsizetype a = qsizetype(rng() % size_t(n));
        const qsizetype b = std::min<qsizetype>(n - 1, a + qsizetype(rng() % 4));
        const TLinePlace from = place(a, columnIn(rng, lines[a]));
        const TLinePlace to = place(b, columnIn(rng, lines[b]));
        const QString text = modelText(lines, from, to);
        ASSERT_EQ(list.text(from, to), text) << a << " " << b;
        ASSERT_EQ(list.utf8Text(from, to), utf8Of(text)) << a << " " << b;
        ASSERT_EQ(list.findLast(list, from, to), list.findLast(text)) << a << " " << b;
        // A needle taken from the text, as a user would type what they see.
        const auto at = qsizetype(rng() % size_t(joined.size() + 1));
        const qsizetype len = std::min<qsizetype>(joined.size() - at, 1 + qsizetype(rng() % 6));
        if (len > 0 && cutsNoPair(joined, at, len)) {
            const QString needle = joined.mid(at, len);
            const qsizetype hit = joined.lastIndexOf(needle);
            const std::optional<TLinePlace> found = list.findLast(needle);
            ASSERT_TRUE(found.has_value()) << needle.toStdString();
            const qsizetype line = found->line.get();
            ASSERT_EQ(before[size_t(line)] + line + found->column.get(), hit)
                << needle.toStdString();
        }
    }
}

bool startsWith(const QStringList& lines, const QStringList& prefix) {
    return lines.size() >= prefix.size() && lines.first(prefix.size()) == prefix;
}

} // namespace

// Random sequences of every change a list has, each followed by every reader, against a plain
// list of strings; a copy taken before each change, and copies kept longer, stay as they were.
TEST(LineList, EveryChangeKeepsEveryReaderExactAndEveryCopyAsItWas) {
#if defined(__SANITIZE_THREAD__)
    // One thread only: nothing here for the race checker, which would take minutes over it.
    GTEST_SKIP() << "single-threaded; the plain and the sanitized runs cover it";
#endif
    for (const unsigned seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TLineList list;
        Model model;
        std::vector<std::pair<TLineList, Model>> kept;
        const auto give = [&](Model& m, const QString& line) {
            m.lines.append(line);
            m.longest = std::max(m.longest, line.size());
        };
        for (int step = 0; step < 1000; ++step) {
            SCOPED_TRACE(step);
            const TLineList before = list;
            const Model beforeModel = model;
            const unsigned op = rng() % 100;
            // What the change must give: lines put in front share with nothing and extend
            // nothing made before them; lines appended extend what was.
            bool putInFront = false;
            bool appended = false;
            std::vector<TLineList> heads;
            if (op < 20) {
                for (int k = int(rng() % 20); k >= 0; --k) {
                    const QString line = mixedLine(rng, 12);
                    appendEither(list, line, rng() % 2 == 0);
                    give(model, line);
                }
                appended = true;
            } else if (op < 22) {
                // A burst that fills index pages; sometimes a line longer than a small block.
                const int lines = model.lines.size() > 9000 ? 10 : int(2000 + rng() % 7000);
                for (int k = 0; k < lines; ++k) {
                    const QString line =
                        k % 3000 == 7 ? QString(20000, u'w') : QStringLiteral("burst %1").arg(k);
                    appendEither(list, line, k % 2 == 0);
                    give(model, line);
                }
                appended = true;
            } else if (op < 36) {
                const qsizetype size = model.lines.size();
                const auto n =
                    rng() % 4 == 0 ? qsizetype(rng() % size_t(size + 3)) : qsizetype(rng() % 20);
                list.dropFront(LineCount(n));
                if (n >= size) {
                    model = {};
                } else {
                    model.lines.erase(model.lines.begin(), model.lines.begin() + n);
                }
            } else if (op < 80) {
                // A tick's lines in front, or another list's, or this list's own.
                const qsizetype size = model.lines.size();
                auto n = rng() % 5 == 0 ? qsizetype(rng() % size_t(size + 3))
                                        : std::min<qsizetype>(size, qsizetype(rng() % 30));
                if (size > 9000) {
                    // Down to a few hundred lines, which often still stand over two pages.
                    n = size - 100 - qsizetype(rng() % 900);
                }
                TLineList head;
                const unsigned kind = rng() % 10;
                if (kind < 6) {
                    for (int k = int(rng() % 5); k > 0; --k) {
                        appendEither(head, mixedLine(rng, 30), rng() % 2 == 0);
                    }
                } else if (kind < 7) {
                    head = list;
                    head.dropFront(LineCount(qsizetype(rng() % size_t(size + 1))));
                    appendEither(head, mixedLine(rng, 5), true);
                } else if (kind < 8 && size < 6000) {
                    head = list;
                } else if (kind < 9 && !kept.empty()) {
                    head = kept[rng() % kept.size()].first;
                } else {
                    head.append(u"... (3)");
                    head.dropFront(LineCount(qsizetype(rng() % 2)));
                }
                const QStringList headLines = head.toStringList();
                if (kind == 7 && size < 6000) {
                    list.replaceFront(LineCount(n), list);
                } else {
                    list.replaceFront(LineCount(n), head);
                }
                heads.push_back(head);
                if (n >= size && !headLines.isEmpty()) {
                    model.lines.clear();
                } else if (n >= size) {
                    model = {};
                } else {
                    model.lines.erase(model.lines.begin(), model.lines.begin() + n);
                }
                for (qsizetype i = headLines.size(); i-- > 0;) {
                    model.lines.prepend(headLines[i]);
                    model.longest = std::max(model.longest, headLines[i].size());
                }
                putInFront = !headLines.isEmpty();
            } else if (op < 85) {
                list.LeaveEndToCopies();
            } else if (op < 93) {
                kept.emplace_back(list, model);
                if (kept.size() > 4) {
                    kept.erase(kept.begin() + qsizetype(rng() % kept.size()));
                }
            } else if (op < 99 && !kept.empty()) {
                // Going on from a copy kept for later, as the engine goes on from its last pass.
                const auto& [copy, copyModel] = kept[rng() % kept.size()];
                list = copy;
                model = copyModel;
            } else {
                list.clear();
                model = {};
            }
            const Reading reading =
                step % 25 == 0 || model.lines.size() <= 600 ? Reading::Full : Reading::Sampled;
            ASSERT_NO_FATAL_FAILURE(expectReaders(list, model, rng, reading));
            // The copies: now and then every reader.
            const Reading copies = step % 50 == 0 ? Reading::Sampled : Reading::Glance;
            ASSERT_NO_FATAL_FAILURE(expectReaders(before, beforeModel, rng, copies));
            if (list.sharesWith(before)) {
                ASSERT_EQ(model.lines, beforeModel.lines);
            }
            if (list.extends(before)) {
                ASSERT_TRUE(startsWith(model.lines, beforeModel.lines));
            }
            if (appended) {
                ASSERT_TRUE(list.extends(before));
                ASSERT_FALSE(list.sharesWith(before));
            }
            if (putInFront) {
                ASSERT_FALSE(list.sharesWith(before));
                ASSERT_EQ(list.extends(before), before.isEmpty());
                for (const TLineList& head : heads) {
                    ASSERT_FALSE(list.sharesWith(head));
                }
            }
            for (const auto& [copy, copyModel] : kept) {
                ASSERT_NO_FATAL_FAILURE(expectReaders(copy, copyModel, rng, copies));
                if (putInFront) {
                    ASSERT_FALSE(list.sharesWith(copy));
                    ASSERT_EQ(list.extends(copy), copy.isEmpty());
                }
                if (list.extends(copy)) {
                    ASSERT_TRUE(startsWith(model.lines, copyModel.lines));
                }
            }
            ASSERT_EQ(list == before, model.lines == beforeModel.lines);
        }
    }
}

// Lines put in front leave the rest where it stands, the list then shares with nothing and
// extends no list made before, and appends go on right after its last line.
TEST(LineList, LinesPutInFrontLeaveTheRestWhereItStands) {
    TLineList list;
    for (int i = 0; i < 2 * TLineList::kPageLines + 100; ++i) {
        list.append(QStringLiteral("line %1").arg(i));
    }
    const TLineList copy = list;
    const QByteArrayView kept = list.bytes(LineIndex(1000));
    list.replaceFront(LineCount(1000), TLineList{u"ne 1000, cut", u"... (1000)"});
    EXPECT_EQ(list.size(), copy.size() - LineCount(998));
    EXPECT_EQ(list.at(LineIndex(0)), QStringLiteral("ne 1000, cut"));
    EXPECT_EQ(list.at(LineIndex(1)), QStringLiteral("... (1000)"));
    EXPECT_EQ(list.bytes(LineIndex(2)).data(), kept.data());
    EXPECT_EQ(list.last(), copy.last());
    EXPECT_FALSE(list.sharesWith(copy));
    EXPECT_FALSE(list.extends(copy));
    EXPECT_FALSE(copy.extends(list));
    TLineList grown = list;
    for (int i = 0; i < 50; ++i) {
        grown.append(QStringLiteral("grown %1").arg(i));
        const LineIndex last = grown.endIndex() - LineCount(1);
        const QByteArrayView before = grown.bytes(last - LineCount(1));
        ASSERT_EQ(grown.bytes(last).data(), before.data() + before.size());
    }
    EXPECT_TRUE(grown.extends(list));
    EXPECT_EQ(copy.at(LineIndex(1000)), QStringLiteral("line 1000"));
    EXPECT_EQ(copy.size(), 2 * TLineList::kPageLines + 100);
}

// A pass reads the view's lines on its worker while the window's list goes on tick by tick: lines
// dropped, a cut first line, a marker and context put in front, lines appended.
TEST(LineList, ACopyIsReadOnAnotherThreadWhileLinesArePutInFrontOfTheOriginal) {
    TLineList original;
    QStringList model;
    for (int i = 0; i < 3 * TLineList::kPageLines; ++i) {
        const QString line = QStringLiteral("line %1 caf\u00e9").arg(i);
        original.append(line);
        model.append(line);
    }
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const TLineList copy = original;
        const QStringList copyModel = model;
        const QString copyText = copyModel.join(u'\n');
        std::atomic<bool> done{false};
        bool same = true;
        std::thread reader([&] {
            do {
                same =
                    same && copy == copyModel && copy.join(u'\n') == copyText &&
                    copy.at(LineIndex(copyModel.size() / 2)) == copyModel.at(copyModel.size() / 2);
            } while (!done.load());
        });
        for (int tick = 0; tick < 40; ++tick) {
            const qsizetype dropped = 500 + tick;
            const TLineList head{QStringLiteral("cut %1").arg(tick),
                                 QStringLiteral("... (%1)").arg(dropped), u"context"};
            original.replaceFront(LineCount(dropped), head);
            model.erase(model.begin(), model.begin() + dropped);
            model = head.toStringList() + model;
            for (qsizetype j = 0; j < dropped; ++j) {
                const QString line = QStringLiteral("round %1 tick %2 line %3 \U0001F600")
                                         .arg(round)
                                         .arg(tick)
                                         .arg(j);
                original.append(line);
                model.append(line);
            }
        }
        done.store(true);
        reader.join();
        EXPECT_TRUE(same);
        EXPECT_TRUE(original == model);
    }
}
