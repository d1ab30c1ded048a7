// File and folder lists: the files of a folder, or of its whole tree, with per-folder totals,
// and what can be done with the files found (sort, find by name, save the list, copy with
// retries, shell copies and moves, archive copies with the outside archiver, a text search
// inside a file), and the archiving of old log files.
//
// Folders are paths ending with "/". Names are matched by the program's wildcard matcher
// (MatchesMask). A folder reached through a symbolic link is counted as a sub-folder but never
// entered, so a scan stays inside its tree and always ends. Other symbolic links are listed as
// the files they point to.
//
// Used on the UI thread. Progress texts go to a callback, where a window can show them.
#pragma once

#include "util/VantuEncoding.h"
#include "util/VantuFiles.h"
#include "util/VantuLists.h"
#include "util/VantuTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wexlo {

class TDirEntry;
class TFileEntry;
class TFileList;

using TDirLoadEvent = std::function<void(TDirEntry* DirEntry)>;
using TFLErrorEvent =
    std::function<void(TFileEntry* FileEntry, const QString& Err, bool& Continue)>;
// Receives a progress text; an empty text clears what was shown.
using TProgressEvent = std::function<void(const QString& Text)>;

// A file time packed as a folder search gives it: the date in the high 16 bits, the time in the
// low 16 bits in 2-second steps, local time; dates are held to 1980..2107.
uint32_t PackFileTime(const timespec& utc);
// A packed file time as a date-time; 0 for a value that is no date.
TDateTime PackedFileTimeToDateTime(uint32_t packed);

// The pause between the attempts of the lists' copies (1000 ms); tests lower it.
constexpr int kFileListCopyPauseMs = 1000;
int FileListCopyPauseMs();
void SetFileListCopyPauseMs(int ms);
// The time unit of the waits between the attempts of an archive move (5120 ms: attempt i waits
// i units); tests lower it.
constexpr int kArchiveMoveWaitUnitMs = 5120;
int ArchiveMoveWaitUnitMs();
void SetArchiveMoveWaitUnitMs(int ms);

// The outside archiver: "rar" found in PATH; empty when it is not installed.
QString ArchiverProgram();

// One file found by a scan.
class TFileEntry : public TObject {
public:
    // Fills the entry from the search record of Name in _Path (a folder ending with "/"); the
    // list and the folder entry are not owned and may be null.
    TFileEntry(const QString& _Path, const TSearchRec& DirInfo, TFileList* _FileList,
               TDirEntry* _ParentDir);

    TFileList* FFileList = nullptr;
    TDirEntry* FParentDir = nullptr;
    QString Path;
    QString Name;
    // The packed time; compared as an unsigned number, so dates from 2044 on sort as newest.
    uint32_t Time = 0;
    TDateTime SR_DTTime = 0;
    // The file's own modification time (a link followed); SR_DTTime when it cannot be read.
    TDateTime DTTime = 0;
    int64_t Size = 0;
    // The bytes the file takes on disk, at most Size (a sparse file takes fewer).
    int64_t SizeOnDisk = 0;
    int attr = 0;

    QString FullName() const { return Path + Name; }
    // FullName without the list's Path in front; FullName without a list or when the file is
    // not below Path.
    QString RelativeName() const;
    // From the last "." of Name on, the dot included; empty without ".".
    QString FileExt() const;
    QString FileExt_lower() const;
    QString FName() const { return NameWithoutExt(Name); }
    QString RName() const { return NameBeforeFirstDot(Name); }
    // Size as a short byte-size text with "o" as unit letter.
    QString SizeStr() const;
    int Month() const;
    int Year() const;
    // Whole days and hours between DTTime and now (either way).
    int DaysOld() const;
    int HoursOld() const;
    TxFileType FileEncoding() const { return DetectFileType(FullName(), true); }
    bool IsImageFE() const;
    bool IsVideoFE() const { return _IsVideoFE(FileExt()); }
    static bool _IsVideoFE(const QString& _fe);

    // Renames the file within its folder; refuses an existing target. On success Name is
    // _NewName.
    bool Rename(const QString& _NewName);
    bool DeleteFile();
    // CopyFileRetry to _Dest with _ccount attempts FileListCopyPauseMs() apart, the modification
    // time kept and a refused target deleted and made again; false on any failure.
    bool Copy(const QString& _Dest, bool _forceDestDir, int _ccount);
    // The same, raising the last attempt's error.
    void CopyE(const QString& _Dest, bool _forceDestDir, int _ccount);
    // ShellCopyFile (ShellMoveFile) of the file into the folder _Dest; returns _Dest + Name.
    // Raises "La copie du fichier [<FullName>] a été annulée" ("Le déplacement du fichier [...")
    // when it fails.
    QString ShellCopy(const QString& _Dest, bool _forceDestDir);
    QString ShellMove(const QString& _Dest, bool _forceDestDir);

    // Packs the file into the archive _Dest + FName + ".rar" with the outside archiver (started
    // with an argument list in the folder _Dest, waited for): the switches a -ep1 -rr -tl -ts4,
    // then the words of _extraparam, then the archive and the file. Returns the first volume or
    // the archive; raises "La compression du fichier [...] a échoué. ..." when the archiver
    // failed or left neither. Without the archiver: ShellCopy of the file, and _Dest + Name.
    QString RARCopy(const QString& _Dest, bool _forceDestDir, const QString& _extraparam);
    // RARCopy into the local folder _tmp, then the archive's files (exactly FName + ".rar" and
    // FName + ".part<digits>.rar"; or the plain copy when there is no archiver) are copied to
    // _Dest, replacing the ones there. Returns the copy of the first of them in _Dest. With
    // _deletetmpRAR the files made in _tmp are removed afterwards, also after an error; the
    // original file is never among them.
    QString RARTmpCopy(const QString& _Dest, const QString& _tmp, bool _forceDestDir,
                       bool _deletetmpRAR, const QString& _ExtraParam);
    // As RARTmpCopy, moving the files, up to 10 times with waits of i * ArchiveMoveWaitUnitMs()
    // between; _log tells the attempts (empty when the first move took everything). Raises with
    // the whole log as message after ten attempts that left files behind.
    QString RARTmpMove(const QString& _Dest, const QString& _tmp, QString& _log, bool _forceDestDir,
                       bool _deletetmpRAR, const QString& _ExtraParam);

    // Searches strFind in the file, read in blocks, bytes as characters 0 to 255 (16-bit little-
    // endian units for a UTF-16 file); without _caseSensitive both sides are upper-cased. True
    // with _foundpos the byte offset of the first match; false with -1. The empty text is found
    // at 0. The whole text is searched for, however long. Raises EFOpenError when the file cannot
    // be opened.
    bool StringInFile(const QString& strFind, int64_t& _foundpos, bool _caseSensitive);
};

// One folder found by a scan, with the totals of the files found directly in it. Its
// sub-folder entries are held, not owned (the scan's TDirList owns every folder entry).
class TDirEntry : public TObject {
public:
    TDirEntry(const QString& _Path, TDirEntry* _parent);

    TDirEntry* ParentDir = nullptr;
    QString Path;
    uint32_t Time = 0;
    // Time as a date-time, the time of the scan when Time is 0; 0 until the totals are stored.
    TDateTime DTTime = 0;
    int64_t Size = 0;
    int64_t SizeOnDisk = 0;
    int nbfile = 0;
    int nbDir = 0;

    void SetStats(uint32_t _Time, int _nbfile, int64_t _Size, int64_t _SizeOnDisk, int _nbDir);
    // The last element of Path; empty for "/".
    QString DirName() const;
    // Size plus the FullSize of every sub-folder entry.
    int64_t FullSize() const;

    int Count() const { return static_cast<int>(subDirs_.size()); }
    // Raise EListError for an index out of range.
    TDirEntry* RItems(int _index) const;
    void Add(TDirEntry* _item) { subDirs_.push_back(_item); }

    // The folder itself copied (moved) into _Dest; returns _Dest + DirName. Raises as
    // TFileEntry::ShellCopy when it fails.
    QString ShellCopy(const QString& _Dest, bool _forceDestDir);
    QString ShellMove(const QString& _Dest, bool _forceDestDir);

private:
    std::vector<TDirEntry*> subDirs_;
};

// The owning list of the folder entries of a scan.
class TDirList : public TXList {
public:
    TDirEntry* RItems(int Index) const { return static_cast<TDirEntry*>(Items(Index)); }
    void WItems(int Index, TDirEntry* Item) { SetItems(Index, Item); }
    // By Path (locale-aware, ignoring letter case), by Size; ascending.
    void SortBy_Name();
    void SortBy_Size();
};

// The owning list of the files a scan found.
class TFileList : public TXList {
public:
    // Path gets a final "/"; nothing is scanned yet.
    TFileList(const QString& _Path, const QString& _Filter, int _Attr);
    // Frees the folder entries, then the file entries.
    ~TFileList() override;

    QString Path;
    QString Filter;
    // Entries with the hidden, system or folder bit are searched only when attr holds that bit.
    int attr = 0;
    bool recurseDir = false;
    std::unique_ptr<TDirList> DirList;
    // Progress texts (the folder being scanned, the file being copied); none when empty.
    TProgressEvent OnProgress;
    // Let the application process its events after each progress text.
    bool DoProcMess = false;
    bool QuickRead = false;
    TDirLoadEvent OnDirLoad;
    TFLErrorEvent OnFLError;
    // Set by the caller (from an event, a button) to end a scan or a CopyE at the next check.
    bool stop = false;

    void Load(bool _recurseDir);
    // Scans one folder (ending with "/") as a sub-folder of _parentdir (null: the top) and
    // returns its entry. A folder that cannot be read gives an entry with zero totals.
    TDirEntry* LoadDir(const QString& _Path, TDirEntry* _parentdir);
    // Frees every folder and file entry.
    void ClearAll();
    int64_t TotalSize() const;

    TFileEntry* RItems(int Index) const { return static_cast<TFileEntry*>(Items(Index)); }
    void WItems(int Index, TFileEntry* Item) { SetItems(Index, Item); }
    // Ascending; FullName and Name compared locale-aware ignoring letter case (as FindBy_Name).
    void SortBy_FullName();
    void SortBy_Name();
    void SortBy_Time();
    void SortBy_Size();
    // Binary search by Name over a list sorted by SortBy_Name: Index receives the first entry
    // whose Name is not less than S; true when that entry's Name equals S.
    bool FindBy_Name(const QString& S, int& Index) const;

    // Writes the FullName of every entry, one a line ended by CR LF, the names' bytes as the
    // file system holds them; the file is replaced whole or, on failure, left as it was (raises
    // EFCreateError).
    void SaveToFile(const QString& FileName) const;
    // Copies every entry to _dst + its RelativeName (the tree below Path made again under _dst),
    // stopping at the first that fails; the result of the last copy, true for an empty list.
    bool Copy(const QString& _dst, int _ccount);
    // Copies every entry, to the folder _dst itself when _flat, else to _dst + RelativeName.
    // A failed copy raises, unless OnFLError is set: it is then told, and the copies go on while
    // it leaves its continue flag (which starts as _contflag) true. stop ends the copies.
    void CopyE(const QString& _dst, bool _contflag, int _ccount, bool _flat);

private:
    void progress(const QString& text) const;
};

// Archives the old log files of a log (see TXLog::OpenLog), leaving every original in place
// unless its copy completed:
// - with logprefix: the files logprefix + "_*.txt" of the folder logpath older than 30 days go
//   to its sub-folder "oldlog/";
// - without: the log file logpath, when older than 30 days, goes to the sub-folder "log/" of
//   its folder as YYYYMM + NN + "_" + its name (its date's year and month, NN the first free
//   number from 00 to 99; nothing is done when all are taken).
// A copy that fails leaves the original. Never raises.
void ArchiveOldLogs(const QString& logpath, const QString& logprefix);

} // namespace wexlo
