/*
 * Owning lists of the utility library. TXList holds TObject pointers, and TXStringlist holds pairs
 * of string and object that can be kept sorted with a duplicates rule; both free the objects they
 * hold. Ownership passes on entry: Add, Insert and the object setters hold the new object in a
 * unique_ptr guard, so it is freed when the call throws, and release it once stored.
 * TXDoubleStringList and TXStringIntList attach a TXString or TXInteger to each string and add
 * deep copying, lookup by pair and a text form of the pairs.
 */
#include "util/VantuLists.h"

#include "util/VantuDates.h"
#include "util/VantuStrings.h"

#include <algorithm>
#include <cmath>

namespace wexlo {

namespace {

[[noreturn]] void raiseIndexError(int Index) {
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TXList

TXList::~TXList() {
    // Objects are freed from the last to the first, and each slot is nulled before the vector
    // itself goes.
    for (auto i = items_.size(); i-- > 0;) {
        delete items_[i];
        items_[i] = nullptr;
    }
}

TObject* TXList::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        raiseIndexError(Index);
    return items_[static_cast<size_t>(Index)];
}

void TXList::SetItems(int Index, TObject* Obj) {
    if (Index < 0 || Index >= Count()) {
        // The list takes charge of Obj even when the index is wrong, so the caller never has to
        // free it after a failed call.
        delete Obj;
        raiseIndexError(Index);
    }
    items_[static_cast<size_t>(Index)] = Obj;
}

int TXList::Add(TObject* Obj) {
    // If push_back throws, the guard frees Obj.
    std::unique_ptr<TObject> guard(Obj);
    items_.push_back(Obj);
    (void)guard.release(); // the list owns it now
    return Count() - 1;
}

void TXList::Insert(int Index, TObject* Obj) {
    // The guard also frees Obj when the index check throws; Index may equal Count() to append.
    std::unique_ptr<TObject> guard(Obj);
    if (Index < 0 || Index > Count())
        raiseIndexError(Index);
    items_.insert(items_.begin() + Index, Obj);
    (void)guard.release(); // the list owns it now
}

void TXList::Delete(int Index) {
    if (Index < 0 || Index >= Count())
        raiseIndexError(Index);
    // The object is only removed from the list, not freed; AtFree is the freeing removal.
    items_.erase(items_.begin() + Index);
}

int TXList::IndexOf(const TObject* Obj) const {
    auto it = std::find(items_.begin(), items_.end(), Obj);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TXList::Sort(const std::function<int(const TObject*, const TObject*)>& Compare) {
    // stable_sort keeps items that Compare finds equal in their present order.
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const TObject* a, const TObject* b) { return Compare(a, b) < 0; });
}

void TXList::Clear() {
    for (auto i = items_.size(); i-- > 0;) {
        delete items_[i];
        items_[i] = nullptr;
    }
    items_.clear();
}

void TXList::AtFree(int Index) {
    // An index out of range is ignored here, unlike Delete, which raises.
    if (Index < 0 || Index >= Count())
        return;
    TObject* obj = items_[static_cast<size_t>(Index)];
    // The slot is erased before the object is freed.
    items_.erase(items_.begin() + Index);
    delete obj;
}

// ---------------------------------------------------------------------------------------------
// TXStringlist

TXStringlist::~TXStringlist() {
    freeObjects();
}

void TXStringlist::checkIndex(int Index) const {
    if (Index < 0 || Index >= Count())
        raiseIndexError(Index);
}

void TXStringlist::freeObjects() {
    for (auto i = items_.size(); i-- > 0;) {
        delete items_[i].obj;
        items_[i].obj = nullptr;
    }
}

QString TXStringlist::Strings(int Index) const {
    checkIndex(Index);
    return items_[static_cast<size_t>(Index)].str;
}

TObject* TXStringlist::Objects(int Index) const {
    checkIndex(Index);
    return items_[static_cast<size_t>(Index)].obj;
}

void TXStringlist::SetStrings(int Index, const QString& S) {
    // Changing a string could break the order that Find relies on, so a sorted list refuses it.
    if (sorted_)
        throw EListError(QStringLiteral("Operation not allowed on sorted list"));
    checkIndex(Index);
    items_[static_cast<size_t>(Index)].str = S;
}

void TXStringlist::SetObjects(int Index, TObject* Obj) {
    std::unique_ptr<TObject> guard(Obj);
    checkIndex(Index);
    items_[static_cast<size_t>(Index)].obj = guard.release();
}

void TXStringlist::SetSorted(bool Value) {
    if (Value == sorted_)
        return;
    // Sort returns at once while sorted_ is set, so it must run before the flag changes.
    if (Value)
        Sort();
    sorted_ = Value;
}

void TXStringlist::SetCaseSensitive(bool Value) {
    if (Value == caseSensitive_)
        return;
    caseSensitive_ = Value;
    // The flag is cleared for the moment only so that Sort does not return early, and the list is
    // re-sorted under the new comparison.
    if (sorted_) {
        sorted_ = false;
        Sort();
        sorted_ = true;
    }
}

int TXStringlist::CompareStrings(const QString& A, const QString& B) const {
    return caseSensitive_ ? XCompareStr(A, B) : XCompareText(A, B);
}

void TXStringlist::insertItem(int Index, const QString& S, TObject* Obj) {
    items_.insert(items_.begin() + Index, Item{S, Obj});
}

int TXStringlist::Add(const QString& S) {
    return AddObject(S, nullptr);
}

int TXStringlist::AddObject(const QString& S, TObject* Obj) {
    std::unique_ptr<TObject> guard(Obj);
    int index = Count();
    // In a sorted list Find also gives the insertion point that keeps the order; in an unsorted
    // one index stays Count(), an append.
    if (sorted_ && Find(S, index)) {
        switch (duplicates_) {
        // With dupIgnore the existing index is returned and the guard frees the new Obj.
        case TDuplicates::dupIgnore:
            // Re-adding the very object already held must not free it.
            if (items_[static_cast<size_t>(index)].obj == Obj)
                (void)guard.release(); // held already
            return index;
        case TDuplicates::dupError:
            if (items_[static_cast<size_t>(index)].obj == Obj)
                (void)guard.release(); // held already
            throw EListError(QStringLiteral("String list does not allow duplicates"));
        case TDuplicates::dupAccept:
            break;
        }
    }
    // With dupAccept Find gave the first equal string, so the new item goes before the equal ones
    // already present.
    insertItem(index, S, Obj);
    (void)guard.release(); // the list owns it now
    return index;
}

void TXStringlist::Insert(int Index, const QString& S) {
    InsertObject(Index, S, nullptr);
}

void TXStringlist::InsertObject(int Index, const QString& S, TObject* Obj) {
    std::unique_ptr<TObject> guard(Obj);
    if (sorted_)
        throw EListError(QStringLiteral("Operation not allowed on sorted list"));
    if (Index < 0 || Index > Count())
        raiseIndexError(Index);
    insertItem(Index, S, Obj);
    (void)guard.release(); // the list owns it now
}

void TXStringlist::Delete(int Index) {
    checkIndex(Index);
    items_.erase(items_.begin() + Index);
}

// Binary search. When found, Index is the match; when not, it is the insertion point. Example with
// ["a","b","b","c"] and "b": mid 1 is equal, hi becomes 0; mid 0 "a" is lower, lo becomes 1; the
// loop ends with Index 1. Searching "bb" ends with lo 3, where it would be inserted.
bool TXStringlist::Find(const QString& S, int& Index) const {
    bool found = false;
    int lo = 0;
    int hi = Count() - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareStrings(items_[static_cast<size_t>(mid)].str, S);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // With duplicates accepted the search goes on to the first equal string.
                if (duplicates_ != TDuplicates::dupAccept)
                    lo = mid;
            }
        }
    }
    Index = lo;
    return found;
}

int TXStringlist::IndexOf(const QString& S) const {
    // A sorted list is searched through Find, an unsorted one from the front, both with the list's
    // case rule.
    if (sorted_) {
        int index = 0;
        return Find(S, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(items_[static_cast<size_t>(i)].str, S) == 0)
            return i;
    return -1;
}

bool TXStringlist::Exists(const QString& S) const {
    int index = 0;
    return Find(S, index);
}

void TXStringlist::Sort() {
    if (sorted_ || items_.size() < 2)
        return;
    std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
        return CompareStrings(a.str, b.str) < 0;
    });
}

void TXStringlist::Clear() {
    // The objects are freed first, then the entries are removed.
    freeObjects();
    StringListClear();
}

void TXStringlist::StringListClear() {
    items_.clear();
}

void TXStringlist::AtFree(int Index) {
    if (Index < 0 || Index >= Count())
        return;
    TObject* obj = items_[static_cast<size_t>(Index)].obj;
    items_.erase(items_.begin() + Index);
    delete obj;
}

// ---------------------------------------------------------------------------------------------
// TXInteger and TXString

QString TXInteger::AsString() const {
    return IntToText(Fvalue);
}

void TXInteger::SetAsString(const QString& value) {
    Fvalue = TextToInt(TrimCtl(value));
}

QString TXInteger::AsString0() const {
    return Fvalue == 0 ? QString() : IntToText(Fvalue);
}

void TXInteger::SetAsExtended(double value) {
    // 2^63 is exact in a double; every double in [-2^63, 2^63) truncates to a valid int64.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit) {
        Fvalue = 0;
        return;
    }
    const auto truncated = static_cast<int64_t>(value);
    Fvalue = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(truncated)));
}

void TXInteger::Incr(int inc) {
    // Unsigned arithmetic wraps rather than overflowing: 2147483647 plus 1 gives -2147483648.
    Fvalue = static_cast<int32_t>(static_cast<uint32_t>(Fvalue) + static_cast<uint32_t>(inc));
}

bool TXString::IsSpace() const {
    return IsBlank(FValue);
}

// ---------------------------------------------------------------------------------------------
// TXDoubleStringList

int TXDoubleStringList::AddDblString(const QString& S, const QString& SObject) {
    return AddObject(S, std::make_unique<TXString>(SObject));
}

TXString* TXDoubleStringList::RItems(int Index) const {
    // Null for a missing object or one of another type.
    return dynamic_cast<TXString*>(Objects(Index));
}

bool TXDoubleStringList::FindDbl(const QString& S1, const QString& S2, int& Index) const {
    // Find places Index on the first string equal to S1 when duplicates are accepted; the loop
    // then scans the following equal strings for a value equal to S2, a missing value counting as
    // an empty string.
    if (!Find(S1, Index))
        return false;
    for (int i = Index; i < Count() && CompareStrings(Strings(i), S1) == 0; ++i) {
        const TXString* value = RItems(i);
        if (CompareStrings(value ? value->FValue : QString(), S2) == 0)
            return true;
    }
    return false;
}

void TXDoubleStringList::Assign(const TXStringlist& Src) {
    // Clear would free the source's own objects, so self-assignment returns early.
    if (&Src == this)
        return;
    const auto* src = dynamic_cast<const TXDoubleStringList*>(&Src);
    if (!src)
        throw Exception(QStringLiteral("Assign de TXDoubleStringList impossible"));
    // Each value becomes a new TXString, so the copy owns its objects and shares none with the
    // source.
    Clear();
    for (int i = 0; i < src->Count(); ++i) {
        const TXString* value = src->RItems(i);
        if (value)
            AddObject(src->Strings(i), std::make_unique<TXString>(value->FValue));
        else
            Add(src->Strings(i));
    }
}

// ---------------------------------------------------------------------------------------------
// TXStringIntList

TXInteger* TXStringIntList::RItems(int Index) const {
    // Null for a missing object or one of another type.
    return dynamic_cast<TXInteger*>(Objects(Index));
}

void TXStringIntList::Assign(const TXStringlist& Src) {
    if (&Src == this)
        return;
    const auto* src = dynamic_cast<const TXStringIntList*>(&Src);
    if (!src)
        throw Exception(QStringLiteral("Assign de TXStringIntList impossible"));
    Clear();
    // Each value becomes a new TXInteger, so the two lists share no objects.
    for (int i = 0; i < src->Count(); ++i) {
        const TXInteger* value = src->RItems(i);
        if (value)
            AddObject(src->Strings(i), std::make_unique<TXInteger>(value->Fvalue));
        else
            Add(src->Strings(i));
    }
}

QString TXStringIntList::SortedString(bool Desc) const {
    // The order comes from a sorted list keyed by the value texts; each key carries the
    // position of its item.
    TXStringlist order;
    // Accepted duplicates put each new equal key before the earlier ones: values 5 at items 0 and
    // 1 end as item 1 then item 0, so equal values list the later item first in ascending order.
    order.SetDuplicates(TDuplicates::dupAccept);
    order.SetSorted(true);
    for (int i = 0; i < Count(); ++i) {
        const TXInteger* value = RItems(i);
        order.AddObject(value ? value->AsString() : QStringLiteral("0"),
                        std::make_unique<TXInteger>(i));
    }
    QString result;
    for (int k = 0; k < order.Count(); ++k) {
        const int at = Desc ? order.Count() - 1 - k : k;
        // Each key's object was made as a TXInteger in the loop above, so the static_cast matches.
        const int item = static_cast<const TXInteger*>(order.Objects(at))->Fvalue;
        if (k > 0)
            result += QStringLiteral(", ");
        // Each pair is written as name=value, separated by ", ".
        result += Strings(item) + QLatin1Char('=') + order.Strings(at);
    }
    return result;
}

void TXStringIntList::LoadFromSortedString(const QString& Str) {
    // The entries go in through AddObject, so the list's sorting and duplicates settings apply to
    // them.
    Clear();
    QString rest = TrimCtl(Str);
    while (!rest.isEmpty()) {
        QString entry = CutToken(rest, QLatin1Char(','));
        const QString name = CutToken(entry, QLatin1Char('='));
        AddObject(name, std::make_unique<TXInteger>(TextToInt(entry)));
    }
}

} // namespace wexlo
