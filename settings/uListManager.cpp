/*
 * Implements a bounded, index-checked list of definitions and the manager that tracks which
 * definition is current. Before it changes FItems, the list checks every index and refuses entries
 * built on another default definition, so every entry added or put through it shares FdefTail. The
 * manager finds the current entry by name with SameTextAZ. It sets the name and the entry together
 * under FLock. LoadFromINI and SaveToINI run the list's own load or save, send a caught failure to
 * report, and then repeat that lookup.
 */
#include "settings/uListManager.h"

#include "settings/uListIni.h"
#include "settings/uListResolve.h"
#include "settings/uParamFiles.h"
#include "util/VantuLists.h"
#include "util/VantuStrings.h"

#include <QtGlobal>

namespace wexlo {

// Unequal lengths fail at once. Each UTF-16 code unit is then compared, and only A-Z is folded, so
// "App.LOG" equals "app.log" while "Ä" and "ä" stay different.
bool SameTextAZ(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    auto fold = [](char16_t c) -> char16_t {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (fold(a[i].unicode()) != fold(b[i].unicode()))
            return false;
    }
    return true;
}

// --- TTailFileList ----------------------------------------------------------------------------

TTailFileList::TTailFileList() : FdefTail(std::make_shared<TDefTailFile>()) {}

TTailFileList::~TTailFileList() = default;

// The valid range is 0 to Count()-1, so on an empty list every index throws.
void TTailFileList::checkIndex(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

// The shared pointers are compared by identity, so an entry made on a separate default definition
// with equal contents is still refused.
void TTailFileList::checkEntry(const std::shared_ptr<TTailFile>& Entry) const {
    if (!Entry)
        throw EListError(QStringLiteral("No definition given"));
    if (Entry->GetDefTail() != FdefTail)
        throw EListError(QStringLiteral("The definition belongs to another list"));
}

// The caller gets its own reference, so the entry outlives a later Delete, WItems or Clear.
std::shared_ptr<TTailFile> TTailFileList::RItems(int Index) const {
    checkIndex(Index);
    return FItems[static_cast<size_t>(Index)];
}

void TTailFileList::WItems(int Index, std::shared_ptr<TTailFile> Entry) {
    checkIndex(Index);
    checkEntry(Entry);
    FItems[static_cast<size_t>(Index)] = std::move(Entry);
}

QString TTailFileList::Strings(int Index) const {
    return RItems(Index)->keystring();
}

// checkEntry runs before the capacity test, so a null entry throws even when the list is full.
// With 1000 entries the call returns -1 and adds nothing.
int TTailFileList::Add(std::shared_ptr<TTailFile> Entry) {
    checkEntry(Entry);
    if (Count() >= MaxEntries)
        return -1;
    FItems.push_back(std::move(Entry));
    return Count() - 1;
}

// Unlike checkIndex, Index may equal Count(), which appends. A bad index throws before a full list
// can return false.
bool TTailFileList::Insert(int Index, std::shared_ptr<TTailFile> Entry) {
    checkEntry(Entry);
    if (Index < 0 || Index > Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    if (Count() >= MaxEntries)
        return false;
    FItems.insert(FItems.begin() + Index, std::move(Entry));
    return true;
}

void TTailFileList::Delete(int Index) {
    checkIndex(Index);
    FItems.erase(FItems.begin() + Index);
}

// Both indices must name existing entries. NewIndex counts in the list after the erase: for A,B,C,
// Move(0,2) gives B,C,A and Move(2,0) gives C,A,B.
void TTailFileList::Move(int CurIndex, int NewIndex) {
    checkIndex(CurIndex);
    checkIndex(NewIndex);
    auto entry = std::move(FItems[static_cast<size_t>(CurIndex)]);
    FItems.erase(FItems.begin() + CurIndex);
    FItems.insert(FItems.begin() + NewIndex, std::move(entry));
}

// The match is by object identity, not by name, so two entries with the same logic file name keep
// separate indices. The first match is returned.
int TTailFileList::IndexOf(const TTailFile* Entry) const {
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == Entry)
            return static_cast<int>(i);
    }
    return -1;
}

void TTailFileList::Clear() {
    FItems.clear();
}

// The entry is built on FdefTail, so Add's checkEntry passes. When the list is full, the new entry
// is dropped and null is returned.
std::shared_ptr<TTailFile> TTailFileList::AddSimple(const QString& logicFn, const QString& alias) {
    auto entry = std::make_shared<TTailFile>(FdefTail);
    entry->SetlogicFn(logicFn);
    entry->Setalias(alias);
    entry->SetuserCmd(QString());
    entry->Setenabled(true);
    entry->Setlevel(0);
    return Add(entry) >= 0 ? entry : nullptr;
}

// --- TTailFileManager ------------------------------------------------------------------------

TTailFileManager::TTailFileManager() = default;

TTailFileManager::~TTailFileManager() = default;

QString TTailFileManager::GetCurLogicFN() const {
    std::lock_guard lock(FLock);
    return FCurLogicFN;
}

void TTailFileManager::SetCurLogicFN(const QString& Value) {
    const QString name = TrimCtl(Value);
    std::shared_ptr<TTailFile> found;
    // An empty name names no file: it must not pick a group that has only an alias.
    for (int i = 0; !name.isEmpty() && i < TailFileList.Count(); ++i) {
        auto entry = TailFileList.RItems(i);
        // The first match by index wins: with "a.log" at 0 and "A.LOG" at 3, entry 0 becomes
        // current.
        if (SameTextAZ(entry->GetlogicFn(), name)) {
            found = std::move(entry);
            break;
        }
    }
    // Name and entry change together, after the search, so a reader never sees one without
    // the other.
    std::lock_guard lock(FLock);
    FCurLogicFN = name;
    FCurTailFile = std::move(found);
}

std::shared_ptr<TTailFile> TTailFileManager::GetCurTailFile() const {
    std::lock_guard lock(FLock);
    return FCurTailFile;
}

// The fallback is never null, because FdefTail is made in the list's constructor and never
// replaced.
std::shared_ptr<TBaseTailFile> TTailFileManager::GetCurTailFileOrDEF() const {
    std::lock_guard lock(FLock);
    if (FCurTailFile)
        return FCurTailFile;
    return TailFileList.DefTail();
}

// The name and the definition are taken under one lock so they match. The copy is made after the
// lock is released, while def keeps the source alive.
TTailFileManager::TCurDefinitionCopy TTailFileManager::GetCurDefinitionCopy() const {
    QString name;
    std::shared_ptr<TBaseTailFile> def;
    {
        std::lock_guard lock(FLock);
        name = FCurLogicFN;
        if (FCurTailFile)
            def = FCurTailFile;
        else
            def = TailFileList.DefTail();
    }
    return {name, CopyDefinition(*def)};
}

QString TTailFileManager::GetCurTailAlias() const {
    const auto cur = GetCurTailFile();
    return cur ? cur->Getalias() : QString();
}

// With alias "Web" and name "/var/log/a.log", the result is "Web - /var/log/a.log".
QString TTailFileManager::GetCurTailAliasLogicFN() const {
    const QString alias = GetCurTailAlias();
    const QString name = GetCurLogicFN();
    return alias.isEmpty() ? name : alias + QStringLiteral(" - ") + name;
}

// ReadMethod minus one gives the sort method. ReadMethod 1 sorts by name, and ReadMethod 0 gives
// -1, which the resolver treats as 0.
QString TTailFileManager::GetCurPhysicalFn() const {
    QString result;
    LogicFnToPhysicalFn(GetCurLogicFN(), GetCurTailFileOrDEF()->GetReadMethod() - 1, result);
    return result;
}

void TTailFileManager::SetLastLogicFN(const QString& Value) {
    TailFileList.DefTail()->SetLastlogicFn(TrimCtl(Value));
}

// The trace line is always attempted. In debug mode the user sees the text only when
// showInDebugMode is set; outside debug mode it is always shown.
void TTailFileManager::report(const QString& operation, const QString& message,
                              bool showInDebugMode) const {
    DebugTrace(QStringLiteral("ERROR : TTailFileManager.") + operation + QStringLiteral(" = ") +
               message);
    if (DebugMode && !showInDebugMode)
        return;
    const QString text =
        QStringLiteral("TTailFileManager.") + operation + QStringLiteral(":") + message;
    if (FReporter)
        FReporter(text);
    else
        qWarning("%s", qUtf8Printable(text));
}

// Only Exception is caught here; any other exception leaves this method before the current entry
// is looked up again.
bool TTailFileManager::LoadFromINI() {
    DebugTrace(QStringLiteral("Entering : TTailFileManager.LoadFromINI"));
    bool result = true;
    try {
        TailFileList.LoadFromINI();
    } catch (const Exception& e) {
        report(QStringLiteral("LoadFromINI"), e.message(), false);
        result = false;
    }
    // The entries were replaced (or, after a failure, kept): find the current one again.
    SetCurLogicFN(GetCurLogicFN());
    DebugTrace(QStringLiteral("Exiting : TTailFileManager.LoadFromINI"));
    return result;
}

bool TTailFileManager::SaveToINI() {
    DebugTrace(QStringLiteral("Entering : TTailFileManager.SaveToINI"));
    bool result = true;
    try {
        TailFileList.SaveToINI();
    } catch (const Exception& e) {
        report(QStringLiteral("SaveToINI"), e.message(), true);
        result = false;
    }
    // The entries may have changed through edits before the save, so the current entry is looked
    // up again here too.
    SetCurLogicFN(GetCurLogicFN());
    DebugTrace(QStringLiteral("Exiting : TTailFileManager.SaveToINI"));
    return result;
}

} // namespace wexlo
