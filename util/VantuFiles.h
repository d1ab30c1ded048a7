// File and folder helpers of the utility library: sizes, counting and deleting by a name mask,
// parts of a file name, attribute tests, and copying and moving files.
//
// Paths are Linux paths: "/" is the only folder separator and ":" is an ordinary character.
// The folder part of a path is everything up to and including its last "/"; the file-name part
// is what follows it. A name mask holds the wildcards "*" and "?" in its file-name part only.
//
// The attribute bits keep the values callers store and compare, with a Linux meaning:
// read-only when the owner's write bit is clear, hidden when the name starts with "." (other
// than "." and ".."), folder when the entry is a folder after following symbolic links; system
// and archive are never set.
//
// Folder searches list entries in the byte order of their names, so "the first entry found"
// never depends on the file system.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

#include <time.h>

namespace wexlo {

constexpr int faReadOnly = 1;
constexpr int faHidden = 2;
constexpr int faSysFile = 4;
constexpr int faDirectory = 16;
constexpr int faArchive = 32;

// Shell operation flags that callers pass: ask no question, show no error dialog.
constexpr uint16_t FOF_NOCONFIRMATION = 16;
constexpr uint16_t FOF_NOERRORUI = 1024;

// The file-name wildcard matcher of the whole program: "*" matches any run of characters, "?"
// exactly one character, every other character (including "[") only itself, letter case
// counting. The mask "*.*" matches every name, a name without a dot included.
bool MatchesMask(const QString& name, const QString& mask);

// One entry of a folder search. Size, Attr and MTime describe what a symbolic link points to
// (a dangling link describes itself).
struct TSearchRec {
    QString Name;
    int64_t Size = 0; // 0 for a folder
    int Attr = 0;
    bool IsLink = false; // the entry itself is a symbolic link
    timespec MTime{};    // last modification, UTC
    int64_t BytesOnDisk = 0;
};

// The entries of Folder (empty: the current folder; "/" at its end or not) whose names match
// NameMask, hidden ones, folders and "." and ".." included, in the byte order of their names. A
// mask without wildcards is looked up directly. Nothing when the folder cannot be read.
std::vector<TSearchRec> FindEntries(const QString& Folder, const QString& NameMask);

// Size in bytes of the first entry found for Name (a path or a mask); 0 when nothing matches
// or the first entry is a folder.
int64_t FileSizeOf(const QString& Name);

// Number of entries (files and folders, hidden ones included) matching Mask; with SkipDots
// the entries "." and ".." are not counted.
int CountFiles(const QString& Mask, bool SkipDots);

// Deletes the files (not folders, not read-only files) matching Mask and returns how many
// were deleted. When the whole Mask names an existing entry, only that entry is considered,
// so a file literally named with "*" or "?" is deleted alone. With Recurse the same file-name
// mask is applied in every visible sub-folder, never entering a folder reached through a
// symbolic link.
int DeleteFiles(const QString& Mask, bool Recurse);

// The file-name part without everything from its last "." on; the file-name part whole
// when it holds no ".".
QString NameWithoutExt(const QString& FileName);
// The file-name part up to, not including, its first "."; the file-name part whole when it
// holds no ".".
QString NameBeforeFirstDot(const QString& FileName);
// Path with "/" appended, unless Path is empty or already ends with "/".
QString WithTrailingBackslash(const QString& Path);
// True when Name exists (a symbolic link is followed) and its attributes hold every bit of
// Attr.
bool FileHasAttr(const QString& Name, int Attr);

// Default pause between the attempts of CopyFileBuffered to open its source.
constexpr int kCopyOpenRetryPauseMs = 1000;
// The pause in use; tests lower it to stay fast, the program keeps kCopyOpenRetryPauseMs.
int CopyOpenRetryPauseMs();
void SetCopyOpenRetryPauseMs(int ms);

// How CopyDescriptorData ended.
enum class CopyDataResult { Done, ReadFailed, WriteFailed };
// The copy loop of CopyFileBuffered: copies from the descriptor in to the descriptor out
// through buffer (size bytes) until a read gives nothing. A read that gives less than it was
// asked for is no end: a file in /proc or a pipe gives such reads long before its end. A read
// or write interrupted by a signal is repeated; on a failure errno holds its cause.
CopyDataResult CopyDescriptorData(int in, int out, char* buffer, qsizetype size);

// Copies one regular file through one buffer of 20480 bytes (CopyDescriptorData).
// Dest may name an existing folder (after ForceDir created the folder part of Dest): the copy
// then goes into it under the source's file-name part. The source is opened up to four times,
// CopyOpenRetryPauseMs() apart; a source that cannot be opened (or is no regular file) raises
// EFOpenError. A target that cannot be created (after making it writable and, with
// DeleteFirst, deleting it) raises EFCreateError, and so does a target that is the source
// itself. A failed read raises EInOutError and a failed write EFCreateError; the partial target
// is then removed, never left as a truncated copy. With KeepDate the target's modification
// time is the source's, rounded down to an even second.
void CopyFileBuffered(const QString& Source, const QString& Dest, bool ForceDir, bool KeepDate,
                      bool DeleteFirst);

// Up to Tries attempts of CopyFileBuffered, pausing SleepMs after every failed attempt (also
// after the last one); raises the last error when every attempt failed. A Tries of 0 or less
// copies nothing and raises nothing.
void CopyFileRetry(const QString& Source, const QString& Dest, int Tries, bool ForceDir,
                   bool KeepDate, int SleepMs, bool DeleteFirst);

// Copies Source (a file, a folder copied whole, or a mask in its file-name part) to Dest.
// Dest is a folder to copy into (created when missing) when it ends with "/", names an
// existing folder, or Source is a mask; otherwise it is the target's name. Existing targets
// are replaced; a copy keeps the modification time and permission bits; symbolic links inside
// a copied folder are copied as links. With ForceDir the folder part of Dest is created first.
// True only when every entry was copied; a source that matches nothing, a copy onto itself
// or into its own sub-folder gives false. Owner and Flags are accepted for the callers' sake:
// no question and no error window is ever shown.
bool ShellCopyFile(QObject* Owner, const QString& Source, const QString& Dest, bool ForceDir,
                   uint16_t Flags);
// As ShellCopyFile, moving: a rename where possible, else a copy and the removal of the source.
bool ShellMoveFile(QObject* Owner, const QString& Source, const QString& Dest, bool ForceDir,
                   uint16_t Flags);

} // namespace wexlo
