// Owning lists of the utility library and the boxed values they attach to strings.
//
// Ownership: an object handed to a list (by Add, AddObject, Insert, InsertObject, SetItems,
// SetObjects, WItems) belongs to the list from that call on, whatever the outcome: when the list
// refuses it (a duplicate ignored or refused, a bad index, an insert into a sorted list) the
// object is freed before the call returns or raises, unless it is the very object the item
// already holds. The list frees what it holds by Clear, AtFree and its destruction. Delete, Objects
// replaced by SetObjects/WItems and StringListClear hand the objects back to the caller, who must
// then free them or add them again. One object must never be attached to two items.
#pragma once

#include "util/VantuTypes.h"

#include <QString>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wexlo {

// A list operation refused: an index out of range, a duplicate, an insert into a sorted list.
class EListError : public Exception {
    using Exception::Exception;
};

// An owning list of objects, in the order they were added.
class TXList : public TObject {
public:
    TXList() = default;
    // Frees every object, from the last to the first.
    ~TXList() override;

    int Count() const { return static_cast<int>(items_.size()); }
    // The object at Index (not a copy); raises EListError for an index out of range.
    TObject* Items(int Index) const;
    // Puts Obj at Index; the object it replaces is not freed (the caller gets it back).
    void SetItems(int Index, TObject* Obj);

    // Appends Obj and returns its index.
    int Add(TObject* Obj);
    template <std::derived_from<TObject> T> int Add(std::unique_ptr<T> Obj) {
        return Add(static_cast<TObject*>(Obj.release()));
    }
    // Inserts Obj before Index (0..Count); raises EListError for another index.
    void Insert(int Index, TObject* Obj);
    // Removes the item without freeing its object.
    void Delete(int Index);
    // The first index holding Obj, or -1.
    int IndexOf(const TObject* Obj) const;
    // Stable sort by Compare (negative, zero or positive, as a < b, a == b, a > b).
    void Sort(const std::function<int(const TObject*, const TObject*)>& Compare);

    // Frees every object from the last to the first, then empties the list.
    virtual void Clear();
    // Removes the item at Index, then frees its object; an index out of range does nothing.
    void AtFree(int Index);

private:
    std::vector<TObject*> items_;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// A string list whose attached objects belong to it.
//
// Strings compare by XCompareText (locale-aware, ignoring letter case) unless CaseSensitive is
// set, then by XCompareStr. A sorted list keeps its strings in that order; a duplicate string
// is, by the Duplicates policy, dropped (dupIgnore, the default: the add returns the index of
// the string already there), inserted before the equal strings already there (dupAccept), or
// refused with EListError (dupError).
class TXStringlist : public TObject {
public:
    TXStringlist() = default;
    // Frees every attached object, from the last item to the first.
    ~TXStringlist() override;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raise EListError for an index out of range.
    QString Strings(int Index) const;
    TObject* Objects(int Index) const;
    // Replaces the string at Index; refused with EListError on a sorted list.
    void SetStrings(int Index, const QString& S);
    // Puts Obj as the object of item Index; the object it replaces is not freed.
    void SetObjects(int Index, TObject* Obj);

    bool Sorted() const { return sorted_; }
    // Switching sorting on sorts the list at once (duplicates already there stay).
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates Value) { duplicates_ = Value; }
    bool CaseSensitive() const { return caseSensitive_; }
    // A sorted list is sorted again by the new comparison.
    void SetCaseSensitive(bool Value);

    // The list's comparison of two strings: negative, zero or positive.
    int CompareStrings(const QString& A, const QString& B) const;

    // Appends S (at its sorted place on a sorted list) and returns its index; on a sorted list a
    // duplicate follows the Duplicates policy. Obj, possibly null, is owned by the list at once.
    int Add(const QString& S);
    int AddObject(const QString& S, TObject* Obj);
    template <std::derived_from<TObject> T>
    int AddObject(const QString& S, std::unique_ptr<T> Obj) {
        return AddObject(S, static_cast<TObject*>(Obj.release()));
    }
    // Inserts before Index (0..Count); refused with EListError on a sorted list or a bad index.
    void Insert(int Index, const QString& S);
    void InsertObject(int Index, const QString& S, TObject* Obj);
    // Removes the item without freeing its object.
    void Delete(int Index);

    // Binary search, meaningful on a sorted list only: true when S is found. Index receives the
    // position found (with dupAccept the first equal string), else the insertion position.
    bool Find(const QString& S, int& Index) const;
    // Index of S: by Find on a sorted list, else the first equal string; -1 when absent.
    int IndexOf(const QString& S) const;
    // True when Find finds S; on an unsorted list it may miss a string that is present.
    bool Exists(const QString& S) const;
    // Sorts an unsorted list by the list's comparison (stable); a sorted list is left as it is.
    void Sort();

    // Frees every attached object from the last item to the first, then removes the strings.
    virtual void Clear();
    // Removes the strings only: the attached objects are not freed and go back to the caller.
    void StringListClear();
    // Removes item Index, then frees its object; an index out of range does nothing.
    void AtFree(int Index);

private:
    struct Item {
        QString str;
        TObject* obj;
    };
    void checkIndex(int Index) const;
    void freeObjects();
    void insertItem(int Index, const QString& S, TObject* Obj);

    std::vector<Item> items_;
    bool sorted_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
    bool caseSensitive_ = false;
};

// A boxed signed 32-bit integer.
class TXInteger : public TObject {
public:
    explicit TXInteger(int value = 0) : Fvalue(value) {}

    int AsInteger() const { return Fvalue; }
    // Decimal text, with a minus sign when negative.
    QString AsString() const;
    // The text trimmed of blanks and control characters, converted by TextToInt: a blank text
    // gives 0, a text that does not convert the part that converted.
    void SetAsString(const QString& value);
    // The empty text for 0, else as AsString.
    QString AsString0() const;
    void SetAsString0(const QString& value) { SetAsString(value); }
    double AsExtended() const { return Fvalue; }
    // The number truncated toward zero, of which the low 32 bits are kept; a number that is not
    // finite or whose truncation does not fit in 64 bits gives 0.
    void SetAsExtended(double value);

    void Clear() { Fvalue = 0; }
    void Assign(const TXInteger& src) { Fvalue = src.Fvalue; }
    // Adds inc, wrapping around on overflow.
    void Incr(int inc);

    int Fvalue;
};

// A boxed text.
class TXString : public TObject {
public:
    explicit TXString(QString value = {}) : FValue(std::move(value)) {}

    const QString& AsString() const { return FValue; }
    void SetAsString(const QString& value) { FValue = value; }
    void clear() { FValue.clear(); }
    void Assign(const TXString& src) { FValue = src.FValue; }
    // True for the empty text and a text of spaces (code 32) only.
    bool IsSpace() const;
    bool IsNotSpace() const { return !IsSpace(); }

    QString FValue;
};

// A string list whose every item carries a second text, boxed in a TXString.
class TXDoubleStringList : public TXStringlist {
public:
    // Adds S with a new TXString holding SObject, by the list's adding rules; returns the index
    // the add gave (the index of the string already there when a duplicate is ignored).
    int AddDblString(const QString& S, const QString& SObject);
    // The boxed second text of item Index (not a copy); null when the item has none.
    TXString* RItems(int Index) const;
    // Puts Item as the object of item Index; the object it replaces is not freed.
    void WItems(int Index, TXString* Item) { SetObjects(Index, Item); }
    // Finds S1 by binary search, then walks forward over the items equal to S1 for one whose
    // second text equals S2 (both by the list's comparison). Index receives the position the
    // search gave for S1, not that of the matching pair.
    bool FindDbl(const QString& S1, const QString& S2, int& Index) const;
    // Replaces the items by copies of those of Src, which must be a TXDoubleStringList (or
    // derived): otherwise raises "Assign de TXDoubleStringList impossible" and changes nothing.
    // Sorting, duplicates policy and case sensitivity stay this list's own. Assigning a list to
    // itself changes nothing.
    void Assign(const TXStringlist& Src);
};

// A string list whose every item carries an integer, boxed in a TXInteger.
class TXStringIntList : public TXStringlist {
public:
    // The boxed integer of item Index (not a copy); null when the item has none.
    TXInteger* RItems(int Index) const;
    // Puts Item as the object of item Index; the object it replaces is not freed.
    void WItems(int Index, TXInteger* Item) { SetObjects(Index, Item); }
    // As TXDoubleStringList::Assign, with "Assign de TXStringIntList impossible".
    void Assign(const TXStringlist& Src);
    // The items as "name=value" joined by ", ", ordered by the text of their values compared as
    // the default string list compares (so 10 comes before 9); items with equal value texts come
    // in reverse list order. Desc writes the same order backwards.
    QString SortedString(bool Desc) const;
    // Replaces the items by those of a text such as SortedString writes ("a=12, b=5"); a name
    // without "=" gets 0.
    void LoadFromSortedString(const QString& Str);
};

} // namespace wexlo
