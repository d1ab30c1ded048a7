// The definition list (the saved entries in the user's order, with the default definition) and
// the definition manager (which definition the main window works with).
//
// Entries and the default definition are held by shared ownership: an entry that a tail pass
// or a dialog still holds stays whole, with its default definition, after the list was
// reloaded or the entry removed. The default definition is made once with the list and is
// never replaced.
#pragma once

#include "settings/uListColor.h"
#include "settings/uListDef.h"
#include "util/VantuTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace wexlo {

class IniFile;

// Ordered, unsorted; two entries may carry the same logic file name. An entry's key is its
// logic file name at the time it is asked for, so a rename is found at once.
class TTailFileList : public TObject {
public:
    // Only the entries numbered 0 to 999 are read back, so the list holds at most this many.
    static constexpr int MaxEntries = 1000;

    TTailFileList();
    ~TTailFileList() override;

    const std::shared_ptr<TDefTailFile>& DefTail() const { return FdefTail; }

    int Count() const { return static_cast<int>(FItems.size()); }
    // The entry at Index; raises EListError for an index out of range.
    std::shared_ptr<TTailFile> RItems(int Index) const;
    // Puts Entry at Index in place of the entry there; raises EListError for a bad index or
    // a null entry.
    void WItems(int Index, std::shared_ptr<TTailFile> Entry);
    // The key of the entry at Index: its logic file name.
    QString Strings(int Index) const;

    // Appends Entry and returns its index; -1 (nothing added) when the list is full. Raises
    // EListError for a null entry or one made on another list's default definition.
    int Add(std::shared_ptr<TTailFile> Entry);
    // Inserts Entry before Index (0..Count); false when the list is full. Raises EListError
    // as Add does, and for a bad index.
    bool Insert(int Index, std::shared_ptr<TTailFile> Entry);
    // Removes the entry from the list; whoever still holds it keeps it.
    void Delete(int Index);
    // Moves the entry at CurIndex to NewIndex; raises EListError for a bad index.
    void Move(int CurIndex, int NewIndex);
    // The index of Entry, or -1.
    int IndexOf(const TTailFile* Entry) const;
    // Removes every entry; the default definition stays.
    void Clear();

    // A new entry with these names unchanged (not trimmed), an empty user command, enabled and
    // level 0, appended; null when the list is full.
    std::shared_ptr<TTailFile> AddSimple(const QString& logicFn, const QString& alias);

    // --- The definitions ini file (uListIni.cpp).
    // Reads one definition: "def" reads the default definition unless its last logic file name
    // is already set; any other suffix appends the entry it finds. False when that entry
    // number holds neither "Path" nor "Alias".
    bool LoadItem(const IniFile& _ini, const QString& _section, const QString& _suffix);
    // Replaces the entries from IniFileName(): the default definition (only while its last
    // logic file name is empty), then entries 0, 1, ... up to the first number without one;
    // then Preload, then the colour-coding schemes (LoadCCParam). A missing file or section loads
    // nothing and is not an error. A file that exists but cannot be read raises EFOpenError and
    // leaves the entries as they were (the default definition still gets its built-in values).
    bool LoadFromINI();
    // The colour-coding schemes, loaded by LoadCCParam. UI thread only: the view and the
    // window hold the schemes they use by their own reference, so a reload frees nothing they
    // paint with.
    TColorCodingList& CCList() { return FCCList; }
    const TColorCodingList& CCList() const { return FCCList; }
    // When the colour-coding file ColorCodingIniFileName() exists and can be read, replaces the
    // schemes with those of the file and returns true. A missing file, or one that cannot be
    // read, returns false and keeps the schemes loaded before (the reason of the second goes to
    // the trace log in debug mode). Never raises and shows nothing. LoadFromINI calls it.
    bool LoadCCParam();
    // Rewrites the definitions section of IniFileName() from the list, keeping every other
    // section of the file, under the file's cross-process lock. Entries whose logic file name
    // and alias are both blank are not written. Raises an Exception with the reason when the
    // file cannot be saved; the old file is then left whole.
    void SaveToINI();

private:
    void checkIndex(int Index) const;
    void checkEntry(const std::shared_ptr<TTailFile>& Entry) const;

    std::vector<std::shared_ptr<TTailFile>> FItems;
    const std::shared_ptr<TDefTailFile> FdefTail;
    TColorCodingList FCCList;
};

// Knows the current logic file name and the entry that matches it.
//
// The current name and entry may be read from the tail worker while the UI thread sets them:
// they are swapped under a lock, and readers get their own reference to the entry.
class TTailFileManager : public TObject {
public:
    // Receives the text of a failure to load or save, for the user (the main window shows a
    // message box). Without one, the text goes to the Qt warning log.
    using ErrorReporter = std::function<void(const QString& message)>;

    TTailFileManager();
    ~TTailFileManager() override;

    void SetErrorReporter(ErrorReporter reporter) { FReporter = std::move(reporter); }

    QString GetCurLogicFN() const;
    // Trims the name and makes the first entry whose logic file name equals it, comparing the
    // letters a to z without regard to case (every other character exactly), the current one;
    // no current entry when none matches or the trimmed name is empty.
    void SetCurLogicFN(const QString& Value);
    // The current entry, or null.
    std::shared_ptr<TTailFile> GetCurTailFile() const;
    // The current entry, or the default definition when there is none; never null.
    std::shared_ptr<TBaseTailFile> GetCurTailFileOrDEF() const;
    // The current logic file name and a copy of the definition in force (CopyDefinition of
    // GetCurTailFileOrDEF()), taken together: what a tail pass resolves its file from and reads
    // its options in, untouched by later edits or reloads of the list. UI thread.
    struct TCurDefinitionCopy {
        QString logicFn;
        std::shared_ptr<const TBaseTailFile> def;
    };
    TCurDefinitionCopy GetCurDefinitionCopy() const;
    // The current entry's alias; empty without a current entry.
    QString GetCurTailAlias() const;
    // "alias - logic file name" when the current alias is not empty, else the logic file name.
    QString GetCurTailAliasLogicFN() const;
    // The physical file for the current logic file name, by the read method of
    // GetCurTailFileOrDEF().
    QString GetCurPhysicalFn() const;
    // The trimmed text becomes the default definition's last logic file name.
    void SetLastLogicFN(const QString& Value);

    // Loads the list from the definitions ini file and looks the current entry up again.
    // False when it failed; the list then holds what it held before. The failure goes to the
    // reporter as "TTailFileManager.LoadFromINI:" + the reason, or, in debug mode, only to the
    // trace log as "ERROR : TTailFileManager.LoadFromINI = " + the reason.
    bool LoadFromINI();
    // Saves the list, then looks the current entry up again. False when the file could not be
    // saved; the failure is traced in debug mode and goes to the reporter as
    // "TTailFileManager.SaveToINI:" + the reason in every mode, so no edit is lost unseen.
    bool SaveToINI();

    TTailFileList TailFileList;

private:
    void report(const QString& operation, const QString& message, bool showInDebugMode) const;

    mutable std::mutex FLock; // guards FCurLogicFN and FCurTailFile
    QString FCurLogicFN;
    std::shared_ptr<TTailFile> FCurTailFile;
    ErrorReporter FReporter;
};

// True when a and b are equal with the letters a to z compared without regard to case.
bool SameTextAZ(const QString& a, const QString& b);

} // namespace wexlo
