/*
 * Tests the owning list classes TXStringlist and TXList, the typed lists TXDoubleStringList and
 * TXStringIntList, and the TXInteger and TXString value boxes. Counted adds one to a counter the
 * caller owns when it is destroyed, so each test can count how many objects a call freed and tell
 * whether the list or the caller owns them. stringsOf and pairsOf flatten a list into a
 * QStringList, so a whole list can be checked in one expectation. Each test builds its own lists
 * and shares no state with the others.
 */
#include "util/VantuLists.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include <cmath>
#include <limits>

using namespace wexlo;

namespace {

// An object that counts its destructions, so ownership can be observed.
class Counted : public TObject {
public:
    // Holds only a reference, so the counter must outlive the object; every test declares it
    // before the list that frees the objects.
    explicit Counted(int& deaths) : deaths_(deaths) {}
    ~Counted() override { ++deaths_; }

private:
    int& deaths_;
};

// Reads the strings in index order, so the result also checks the order the list keeps.
QStringList stringsOf(const TXStringlist& list) {
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Strings(i);
    return out;
}

// Joins each string with its boxed second string as "first/second", so a pair that moves as a unit
// shows up as a unit.
QStringList pairsOf(const TXDoubleStringList& list) {
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Strings(i) + "/" + list.RItems(i)->FValue;
    return out;
}

} // namespace

// Clear frees every owned object, and the list's destructor frees objects added after a Clear:
// three deaths from Clear and three more at scope end gives 6.
TEST(TXStringlistTest, ClearAndDestructionFreeEveryObject) {
    int deaths = 0;
    {
        TXStringlist list;
        for (const char* s : {"a", "b", "c"})
            list.AddObject(s, std::make_unique<Counted>(deaths));
        // Three objects were added, so three destructions are expected here.
        list.Clear();
        EXPECT_EQ(deaths, 3);
        EXPECT_EQ(list.Count(), 0);
        for (const char* s : {"d", "e", "f"})
            list.AddObject(s, std::make_unique<Counted>(deaths));
    }
    EXPECT_EQ(deaths, 6);
}

// StringListClear drops the entries without freeing the objects. The caller can then add the same
// pointers again, and the list owns them once more.
TEST(TXStringlistTest, StringListClearKeepsObjectsForReAdding) {
    int deaths = 0;
    {
        TXStringlist list;
        for (const char* s : {"a", "b", "c"})
            list.AddObject(s, std::make_unique<Counted>(deaths));
        // Copies the raw pointers first, because after StringListClear the list no longer lists
        // them.
        std::vector<TObject*> kept;
        kept.reserve(std::size_t(list.Count()));
        for (int i = 0; i < list.Count(); ++i)
            kept.push_back(list.Objects(i));
        list.StringListClear();
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(list.Count(), 0);
        // Adding the raw pointer makes the list the owner again. This is why the three deaths
        // appear only when the scope ends.
        for (TObject* obj : kept)
            list.AddObject("again", obj);
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 3);
}

// Delete removes an entry and gives its object back to the caller, while AtFree removes and frees
// it. Out-of-range indexes are silently ignored by AtFree.
TEST(TXStringlistTest, DeleteHandsTheObjectBackAndAtFreeFreesIt) {
    int deaths = 0;
    TXStringlist list;
    for (const char* s : {"a", "b", "c"})
        list.AddObject(s, std::make_unique<Counted>(deaths));
    // Takes ownership before Delete, so the object is destroyed exactly once, by this unique_ptr.
    std::unique_ptr<TObject> released(list.Objects(1));
    list.Delete(1);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(stringsOf(list), QStringList({"a", "c"}));
    released.reset();
    EXPECT_EQ(deaths, 1);

    list.AtFree(0);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(stringsOf(list), QStringList({"c"}));
    // Indexes -1 and Count() are just outside the range; AtFree does nothing for them rather than
    // throwing as Delete does.
    list.AtFree(-1);
    list.AtFree(list.Count());
    EXPECT_EQ(stringsOf(list), QStringList({"c"}));
    EXPECT_EQ(deaths, 2);
}

// Exists does a binary search that ignores case, so it is only reliable on a sorted list.
TEST(TXStringlistTest, ExistsIsABinarySearch) {
    TXStringlist sorted;
    sorted.SetSorted(true);
    for (const char* s : {"b", "a", "c"})
        sorted.Add(s);
    EXPECT_EQ(stringsOf(sorted), QStringList({"a", "b", "c"}));
    EXPECT_TRUE(sorted.Exists("A"));
    EXPECT_FALSE(sorted.Exists("d"));

    // On an unsorted list the search can miss a string that is there.
    TXStringlist unsorted;
    // With {"c","a","b"} the search compares "c" with the middle "a", moves right, compares with
    // "b", moves right again and stops without ever reaching index 0.
    for (const char* s : {"c", "a", "b"})
        unsorted.Add(s);
    EXPECT_FALSE(unsorted.Exists("c"));
    // IndexOf scans the whole list, so it finds "c" at 0 in spite of the disorder, and again
    // ignores case.
    EXPECT_EQ(unsorted.IndexOf("C"), 0);
}

// On a sorted list the duplicate policy decides what a repeated string does. The default ignores
// it, dupError throws, and both free the object that was refused.
TEST(TXStringlistTest, DuplicatesPolicyOnASortedList) {
    int deaths = 0;
    TXStringlist list;
    list.SetSorted(true);
    EXPECT_EQ(list.AddObject("m", std::make_unique<Counted>(deaths)), 0);
    // "a" sorts before "m", so it takes index 0 and pushes "m" to 1.
    EXPECT_EQ(list.AddObject("a", std::make_unique<Counted>(deaths)), 0);

    // Ignored: the refused object is freed and the index of the string already there returned.
    EXPECT_EQ(list.AddObject("M", std::make_unique<Counted>(deaths)), 1);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(stringsOf(list), QStringList({"a", "m"}));

    // The refused object is freed before the throw, so deaths goes from 1 to 2 and the count stays
    // 2.
    list.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(list.AddObject("a", std::make_unique<Counted>(deaths)), EListError);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(list.Count(), 2);

    // Re-adding the object an item already holds must not free it.
    list.SetDuplicates(TDuplicates::dupIgnore);
    // Returns the existing index 0. Freeing the refused pointer here would destroy the object item
    // 0 still holds.
    EXPECT_EQ(list.AddObject("a", list.Objects(0)), 0);
    EXPECT_EQ(deaths, 2);

    // Inserting into a sorted list is refused, and the object with it.
    EXPECT_THROW(list.InsertObject(0, "z", new Counted(deaths)), EListError);
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(list.Count(), 2);
}

// When case sensitive, "abc" and "ABC" are different strings, so neither is a duplicate, and a
// search for "Abc" matches neither.
TEST(TXStringlistTest, CaseSensitiveListKeepsCaseVariants) {
    TXStringlist list;
    list.SetSorted(true);
    list.SetCaseSensitive(true);
    list.Add("abc");
    list.Add("ABC");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Exists("abc"));
    EXPECT_TRUE(list.Exists("ABC"));
    EXPECT_FALSE(list.Exists("Abc"));
}

// An unsorted list keeps insertion order. Setting Sorted reorders it without regard to case, and a
// sorted list refuses any write by index.
TEST(TXStringlistTest, SortingAndIndexErrors) {
    TXStringlist list;
    for (const char* s : {"pear", "Apple", "fig"})
        list.Add(s);
    // Inserting at 1 pushes "Apple" and "fig" one place down.
    list.Insert(1, "kiwi");
    EXPECT_EQ(stringsOf(list), QStringList({"pear", "kiwi", "Apple", "fig"}));
    // Sorting ignores case, so "Apple" comes before "fig" even though upper case sorts earlier in
    // byte order.
    list.SetSorted(true);
    EXPECT_EQ(stringsOf(list), QStringList({"Apple", "fig", "kiwi", "pear"}));
    EXPECT_EQ(list.IndexOf("KIWI"), 2);
    EXPECT_EQ(list.IndexOf("plum"), -1);
    // Rewriting a string could break the order, so SetStrings on a sorted list throws.
    EXPECT_THROW(list.SetStrings(0, "x"), EListError);

    // Reads, writes and Delete all check their index, while AtFree does not.
    EXPECT_THROW(list.Strings(4), EListError);
    EXPECT_THROW(list.Objects(-1), EListError);
    EXPECT_THROW(list.Delete(4), EListError);
}

// Counts the deaths through each step: one after releasing item 1, two after AtFree(0), four after
// Clear, five after a refused Insert and six at scope end.
TEST(TXListTest, OwnsAndFreesItsObjects) {
    int deaths = 0;
    {
        TXList list;
        for (int i = 0; i < 4; ++i)
            list.Add(std::make_unique<Counted>(deaths));
        // The unique_ptr takes ownership before Delete, so the list must not also free the object.
        std::unique_ptr<TObject> released(list.Items(1));
        list.Delete(1);
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(list.IndexOf(released.get()), -1);
        released.reset();
        EXPECT_EQ(deaths, 1);

        list.AtFree(0);
        EXPECT_EQ(deaths, 2);
        list.AtFree(-1);
        list.AtFree(list.Count());
        EXPECT_EQ(list.Count(), 2);

        list.Clear();
        EXPECT_EQ(deaths, 4);
        EXPECT_EQ(list.Count(), 0);
        list.Add(std::make_unique<Counted>(deaths));
        // Index 5 is past Count() 1, so Insert throws and frees the new object rather than leaking
        // it.
        EXPECT_THROW(list.Insert(5, new Counted(deaths)), EListError);
        EXPECT_EQ(deaths, 5);
    }
    EXPECT_EQ(deaths, 6);
}

// Sort takes a three-way comparator (negative, zero or positive), and equal items keep their
// relative order.
TEST(TXListTest, SortIsStable) {
    TXList list;
    for (int v : {3, 1, 3, 2})
        list.Add(std::make_unique<TXInteger>(v));
    // The first of the two 3s is remembered; the sort is stable only if it ends at index 2, ahead
    // of the later 3.
    TObject* firstThree = list.Items(0);
    list.Sort([](const TObject* a, const TObject* b) {
        return static_cast<const TXInteger*>(a)->Fvalue - static_cast<const TXInteger*>(b)->Fvalue;
    });
    QList<int> values;
    for (int i = 0; i < list.Count(); ++i)
        values << static_cast<TXInteger*>(list.Items(i))->Fvalue;
    EXPECT_EQ(values, QList<int>({1, 2, 3, 3}));
    EXPECT_EQ(list.Items(2), firstThree);
}

// With dupAccept on a sorted list, a new equal string is placed before those already there.
// FindDbl then looks for a pair of first and second string.
TEST(TXDoubleStringListTest, AcceptedDuplicatesGoBeforeEqualStrings) {
    TXDoubleStringList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupAccept);
    list.AddDblString("k", "1");
    // Goes in before "k/1", so the list reads k/2, k/1, m/3.
    list.AddDblString("k", "2");
    list.AddDblString("m", "3");
    EXPECT_EQ(pairsOf(list), QStringList({"k/2", "k/1", "m/3"}));

    struct Case {
        const char* s1;
        const char* s2;
        bool found;
        int index;
    };
    // Expected results: the index is the first position whose first string matches without regard
    // to case, or where it would go, and the result says whether a matching item also holds the
    // second string. For example, ("k","1") gives true at 0 though the pair sits at 1, and
    // ("l","x") gives false at 2.
    for (const Case& c :
         {Case{"k", "1", true, 0}, Case{"K", "2", true, 0}, Case{"k", "9", false, 0},
          Case{"l", "x", false, 2}, Case{"m", "3", true, 2}}) {
        // Starts at -7 so the check proves that FindDbl writes the index even when nothing is
        // found.
        int index = -7;
        EXPECT_EQ(list.FindDbl(c.s1, c.s2, index), c.found) << c.s1 << " " << c.s2;
        EXPECT_EQ(index, c.index) << c.s1 << " " << c.s2;
    }
}

// On a sorted list with the default policy, a second "A" is refused, its box is freed, and the
// first value "1" stays.
TEST(TXDoubleStringListTest, IgnoredDuplicateFreesItsBox) {
    TXDoubleStringList list;
    list.SetSorted(true);
    EXPECT_EQ(list.AddDblString("a", "1"), 0);
    EXPECT_EQ(list.AddDblString("A", "2"), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.RItems(0)->FValue, "1");

    list.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(list.AddDblString("a", "3"), EListError);
    EXPECT_EQ(list.Count(), 1);
}

// Assign replaces the target with deep copies, keeps the target's own sort order, and throws for a
// source of another list class, leaving the target unchanged.
TEST(TXDoubleStringListTest, AssignCopiesDeeplyAndRefusesOtherClasses) {
    TXDoubleStringList src;
    src.AddDblString("b", "2");
    src.AddDblString("a", "1");

    TXDoubleStringList target;
    target.SetSorted(true);
    target.AddDblString("old", "x");
    target.Assign(src);
    EXPECT_EQ(pairsOf(target), QStringList({"a/1", "b/2"}));
    // src is unsorted, so index 0 is "b". The target's "b" sits at index 1 and must still read
    // "2".
    src.RItems(0)->FValue = "changed";
    EXPECT_EQ(target.RItems(1)->FValue, "2");

    // Assigning a list to itself must leave its contents as they are rather than clearing them
    // first.
    target.Assign(target);
    EXPECT_EQ(pairsOf(target), QStringList({"a/1", "b/2"}));

    TXStringIntList ints;
    ints.AddObject("n", std::make_unique<TXInteger>(5));
    try {
        // The message names the target's class, and the next expectation checks the target is
        // unchanged.
        target.Assign(ints);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Assign de TXDoubleStringList impossible");
    }
    EXPECT_EQ(pairsOf(target), QStringList({"a/1", "b/2"}));

    try {
        ints.Assign(target);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Assign de TXStringIntList impossible");
    }
    ASSERT_EQ(ints.Count(), 1);
    EXPECT_EQ(ints.RItems(0)->Fvalue, 5);
}

// Copies the integer values rather than sharing the boxes, and survives being assigned to itself.
TEST(TXStringIntListTest, AssignCopiesValues) {
    TXStringIntList src;
    src.AddObject("x", std::make_unique<TXInteger>(1));
    src.AddObject("y", std::make_unique<TXInteger>(-2));
    TXStringIntList target;
    target.Assign(src);
    src.RItems(1)->Fvalue = 9;
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.RItems(1)->Fvalue, -2);
    target.Assign(target);
    EXPECT_EQ(target.Count(), 2);
}

// SortedString lists "name=value" pairs ordered by the value's text, not its number. "12" sorts
// before "5" and "10" before "9". With equal values, ascending gives the reverse of insertion
// order and descending gives insertion order.
TEST(TXStringIntListTest, SortedStringOrdersByValueText) {
    struct Case {
        std::vector<std::pair<const char*, int>> items;
        const char* ascending;
        const char* descending;
    };
    const Case cases[] = {
        {{{"b", 5}, {"a", 12}}, "a=12, b=5", "b=5, a=12"},
        {{{"x", 9}, {"y", 10}}, "y=10, x=9", "x=9, y=10"},
        {{{"p", 5}, {"q", 5}}, "q=5, p=5", "p=5, q=5"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        TXStringIntList list;
        for (const auto& [name, value] : c.items)
            list.AddObject(name, std::make_unique<TXInteger>(value));
        EXPECT_EQ(list.SortedString(false), c.ascending);
        EXPECT_EQ(list.SortedString(true), c.descending);
    }
}

// Parses comma-separated "name=value" items. A missing or non-numeric value gives 0, a space
// before "=" stays in the name, and a space after a comma or "=" is dropped. Blank text gives an
// empty list.
TEST(TXStringIntListTest, LoadFromSortedString) {
    struct Case {
        const char* text;
        QStringList names;
        QList<int> values;
    };
    const Case cases[] = {
        {"x=1,y", {"x", "y"}, {1, 0}},
        {"   ", {}, {}},
        {"", {}, {}},
        {"a =1", {"a "}, {1}},
        {"k= 7, k2=abc", {"k", "k2"}, {7, 0}},
        {"a=12, b=5", {"a", "b"}, {12, 5}},
    };
    for (const Case& c : cases) {
        TXStringIntList list;
        list.LoadFromSortedString(c.text);
        QStringList names;
        QList<int> values;
        for (int i = 0; i < list.Count(); ++i) {
            names << list.Strings(i);
            values << list.RItems(i)->Fvalue;
        }
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

// The list is loaded from its own SortedString and must give the same text back. Each pass works
// through one list.
TEST(TXStringIntListTest, LoadFreesFormerItemsAndReadsBackSortedString) {
    TXStringIntList list;
    list.AddObject("zeta", std::make_unique<TXInteger>(3));
    list.AddObject("alpha", std::make_unique<TXInteger>(40));
    list.AddObject("mid", std::make_unique<TXInteger>(0));
    // Compared as text, "0" < "3" < "40", so the text is "mid=0, zeta=3, alpha=40".
    const QString text = list.SortedString(false);
    list.LoadFromSortedString(text);
    EXPECT_EQ(list.SortedString(false), text);
    EXPECT_EQ(stringsOf(list), QStringList({"mid", "zeta", "alpha"}));
}

// SetAsString and SetAsString0 trim whitespace, read a leading number and ignore any text after
// it, read "$" as hexadecimal ("$FF" gives 255), and give 0 for blank text. Each case starts from
// 99 so a write of 0 can be seen.
TEST(TXIntegerTest, TextConversions) {
    const std::pair<const char*, int> writes[] = {{"  42  ", 42}, {"\t-7\r\n", -7}, {"12abc", 12},
                                                  {"", 0},        {"   ", 0},       {"$FF", 255}};
    for (const auto& [text, value] : writes) {
        TXInteger v(99);
        v.SetAsString(text);
        EXPECT_EQ(v.Fvalue, value) << text;
        v.Fvalue = 99;
        v.SetAsString0(text);
        EXPECT_EQ(v.Fvalue, value) << text;
    }
    EXPECT_EQ(TXInteger(-3).AsString(), "-3");
    EXPECT_EQ(TXInteger(0).AsString(), "0");
    // AsString0 writes 0 as empty text, while AsString writes it as "0".
    EXPECT_EQ(TXInteger(0).AsString0(), "");
    EXPECT_EQ(TXInteger(-3).AsString0(), "-3");
}

// SetAsExtended drops the fraction and keeps the low 32 bits of the integer part. A value beyond
// the 64-bit range, and NaN or infinity, give 0.
TEST(TXIntegerTest, AsExtendedWriteTruncatesToLow32Bits) {
    const double inf = std::numeric_limits<double>::infinity();
    // Worked cases: 3000000000 - 4294967296 = -1294967296, and three multiples of 2^32 plus 7
    // leave 7. -2^63 fits in 64 bits, but its low 32 bits are all zero. 2^63 and 1e19 fall outside
    // the 64-bit range.
    const std::pair<double, int> cases[] = {
        {-2.9, -2},
        {2.9, 2},
        {3000000000.0, -1294967296},
        {-3000000000.0, 1294967296},
        {4294967296.0 * 3 + 7, 7},
        {-9223372036854775808.0, 0},
        {1e19, 0},
        {9223372036854775808.0, 0},
        {std::nan(""), 0},
        {inf, 0},
        {-inf, 0},
    };
    for (const auto& [number, value] : cases) {
        TXInteger v(99);
        v.SetAsExtended(number);
        EXPECT_EQ(v.Fvalue, value) << number;
    }
    EXPECT_EQ(TXInteger(-5).AsExtended(), -5.0);
}

// Incr wraps at the int limits in both directions, Assign copies the value, and Clear resets it to
// 0.
TEST(TXIntegerTest, IncrWrapsAndAssignCopies) {
    TXInteger v(std::numeric_limits<int>::max());
    v.Incr(1);
    EXPECT_EQ(v.Fvalue, std::numeric_limits<int>::min());
    v.Incr(-1);
    EXPECT_EQ(v.Fvalue, std::numeric_limits<int>::max());
    TXInteger w;
    w.Assign(v);
    EXPECT_EQ(w.AsInteger(), std::numeric_limits<int>::max());
    w.Clear();
    EXPECT_EQ(w.AsInteger(), 0);
}

// IsSpace holds only for empty text or text made of spaces; a tab counts as content. Assign copies
// the text rather than sharing it.
TEST(TXStringTest, IsSpaceAndCopies) {
    const std::pair<const char*, bool> cases[] = {
        {"", true}, {"   ", true}, {"\t", false}, {" a", false}};
    for (const auto& [text, space] : cases) {
        TXString s(text);
        EXPECT_EQ(s.IsSpace(), space) << text;
        EXPECT_EQ(s.IsNotSpace(), !space) << text;
    }
    TXString a("x");
    TXString b;
    b.Assign(a);
    // Changing the source after Assign must leave the copy's "x" as it was.
    a.FValue = "y";
    EXPECT_EQ(b.AsString(), "x");
    b.clear();
    EXPECT_TRUE(b.FValue.isEmpty());
}
