// Private-profile ini files, read and written the way the Windows private-profile reader and the
// framework's in-memory ini image did, so that files written by either stay readable and intact.
//
// Reading rules:
// - A line whose first non-blank character is "[" is a section header; the name runs to the first
//   "]" (or to the end of the line when there is none) and is trimmed. Backslashes in it are
//   ordinary characters: "[\Software\Korvane\KRVTail\files]" is the section
//   "\Software\Korvane\KRVTail\files".
// - A line whose first non-blank character is ";" is a comment. Any other line holding "=" is a
//   key line: the key is the text before the first "=", the value everything after it, both
//   trimmed. A line without "=" (or with an empty key) is kept but is not a key.
// - Trimming removes blanks and control characters (U+0000 to U+0020) at both ends.
// - ";" and "#" inside a value are data, backslashes are literal, nothing is escaped.
// - Section and key names compare ignoring ASCII letter case. The first section of a name is the
//   one read (later copies are kept in the file but never read), and within it the first key of
//   a name wins.
// - With IniQuotes::StripOnePair, a trimmed value of at least two characters that starts and ends
//   with the same quotation mark (" or ') loses that one pair, as the Windows private-profile
//   reader does. With IniQuotes::Keep (the default) the value reads as written.
// - Bytes that begin with the UTF-16 LE byte-order mark are read as UTF-16 LE (a file saved as
//   "Unicode" by Notepad); other bytes as UTF-8 when they are valid UTF-8, else as Windows-1252.
//   A UTF-8 byte-order mark is skipped. CR LF, LF and CR all end a line.
//
// Writing rules:
// - Every line that an edit does not touch is written back byte for byte, in the file's encoding
//   and with its own line end; a byte-order mark is kept and never added.
// - New lines get the line end of the file's first line (LF for a file without one) and are
//   written "Key=Value", with the value unchanged (not trimmed).
// - A section or key name that holds CR, LF or NUL is refused with an error and the image is
//   left unchanged: it would add lines (and so keys or sections) to the file.
// - A value is never refused, so that one odd value cannot block a save: each CR and LF in it is
//   written as a blank, a NUL is dropped and a lone surrogate is written as U+FFFD
//   (storedValue()).
// - When a Windows-1252 file gets a character that code page cannot hold, the whole file is
//   written as UTF-8 from then on, rather than writing "?".
// - A new file is UTF-8 without a byte-order mark, with LF line ends.
// - Saving is atomic (a temporary file renamed over the old one): a failed save reports an error
//   and leaves the old file whole.
//
// Reading and writing take time linear in the file's size, however long its lines: lines are cut
// by a search that reads each byte once, and values are decoded and encoded by runs.
//
// Several processes edit the same file: an edit that must not lose what another process saved
// goes through IniTransaction (lock, re-read, modify, save, unlock).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace wexlo {

class FileLock;

enum class IniQuotes {
    Keep,        // values read exactly as written (definitions and histories)
    StripOnePair // one pair of enclosing " or ' is dropped (the colour-coding file)
};

// The text encoding of an image: what it was read as, and what it will be written as.
enum class IniEncoding {
    Utf8,
    Ansi,   // Windows-1252
    Utf16Le // always with its byte-order mark: a file saved as "Unicode" by Notepad
};

struct IniEntry {
    QString key;
    QString value;
};

// An in-memory image of one ini file: parsed once, answering look-ups from a hash index.
class IniFile {
public:
    // An empty image that saves as a new file (UTF-8, no byte-order mark, LF).
    explicit IniFile(IniQuotes quotes = IniQuotes::Keep);
    ~IniFile();
    IniFile(const IniFile& other);
    IniFile& operator=(const IniFile& other);
    IniFile(IniFile&& other) noexcept;
    IniFile& operator=(IniFile&& other) noexcept;

    // --- Loading and saving -----------------------------------------------------------------

    // Replaces the image with the parse of bytes. Never fails: whatever cannot be read as a
    // header or a key is kept as an ordinary line.
    void parse(const QByteArray& bytes);

    // Replaces the image with the content of the file at path.
    // - A missing file gives an empty image and true; fileExisted() is then false.
    // - A file that exists but cannot be read (no permission, a folder, a FIFO or device, an I/O
    //   error, larger than 256 MB) gives false, an empty image and a message in *error. A caller
    //   must then not save over that file.
    [[nodiscard]] bool load(const QString& path, QString* error = nullptr);

    // True when the last load() found a file (an empty file counts).
    bool fileExisted() const;

    // The whole file as it would be saved.
    QByteArray toBytes() const;

    // Writes the image to path atomically. The folder must exist. On failure returns false with
    // a message in *error (the path and the reason) and the old file is left whole; a file larger
    // than load() reads (256 MB) is not written. No lock is taken; use IniTransaction when other
    // processes may write the file too.
    [[nodiscard]] bool save(const QString& path, QString* error = nullptr) const;

    // --- Reading ------------------------------------------------------------------------------

    // The encoding the image will be written in (see the writing rules above).
    IniEncoding encoding() const;
    bool hasByteOrderMark() const;
    // The line end given to new lines: "\r\n", "\n" or "\r".
    QByteArray lineEnd() const;

    // Every section header's name in file order, repeated names included.
    QStringList sections() const;
    // True when a header of that name exists (even one with no keys).
    bool hasSection(const QString& section) const;
    // True when the section's first copy holds at least one key: the framework's section test.
    bool sectionExists(const QString& section) const;

    bool hasKey(const QString& section, const QString& key) const;
    // The key's value (trimmed, quotes handled by quotes()), or nothing when the section or key
    // is missing.
    std::optional<QString> find(const QString& section, const QString& key) const;
    // The key's value, or defaultValue when the section or key is missing.
    QString value(const QString& section, const QString& key,
                  const QString& defaultValue = {}) const;

    // The keys of the section's first copy in file order, each name once (its first spelling).
    QStringList keys(const QString& section) const;
    // The entries of the section's first copy in file order; a repeated key appears once, with
    // the value that value() gives.
    QList<IniEntry> values(const QString& section) const;

    // --- Writing ------------------------------------------------------------------------------
    // Each of these checks its names first; on refusal it returns false with a message in
    // *error and leaves the image unchanged. Values are written as storedValue() gives them.

    // Sets a key in the section's first copy: the first line of that key is replaced in place;
    // a new key is added after the section's last key line; a missing section is added at the
    // end of the file. Refused: a section name that is empty, holds "]" or starts or ends with a
    // blank; a key that is empty, holds "=", starts with "[" or ";" or starts or ends with a
    // blank; CR, LF, NUL or a lone surrogate in either name.
    [[nodiscard]] bool setValue(const QString& section, const QString& key, const QString& value,
                                QString* error = nullptr);

    // Removes every line of that key from the section's first copy, so that no older duplicate
    // shows through. A missing key or section is not an error.
    void removeKey(const QString& section, const QString& key);

    // Removes every copy of the section (headers and their lines).
    void eraseSection(const QString& section);

    // Writes the section once with exactly these entries in this order: every copy of it is
    // erased and the new one takes the place of the first copy (or goes at the end of the file).
    // All entries are checked before anything changes. A repeated key is written once, with its
    // first value.
    [[nodiscard]] bool writeSection(const QString& section, const QList<IniEntry>& entries,
                                    QString* error = nullptr);

    // The checks that setValue() applies to the names; each returns an empty text when the name
    // can be stored, else the reason.
    static QString checkSectionName(const QString& section);
    static QString checkKeyName(const QString& key);
    // Empty when the value is stored exactly as given, else what keeps it from that (a line
    // break, a NUL, a lone surrogate).
    static QString checkValue(const QString& value);
    // The value as the writers store it: each CR and LF becomes a blank, a NUL is dropped, a
    // lone surrogate becomes U+FFFD; a value checkValue() accepts is returned unchanged.
    static QString storedValue(const QString& value);

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// A "reload -> modify -> save" edit of one ini file under a cross-process lock file, so that two
// processes saving at the same time lose no entry of each other.
//
//   IniTransaction tx(iniPath);
//   if (!tx.begin(&error)) ...report, do not save...
//   tx.ini().writeSection(...);
//   if (!tx.commit(&error)) ...report...
//
// The lock is released by commit() and by the destructor (an edit not committed is dropped).
class IniTransaction {
public:
    // lockFolder: where the lock file goes. Empty: beside the ini file, as "<file>.lock". Give a
    // writable folder (for example the per-user folder) when the ini folder may be read-only;
    // the lock file is then "<file name>-<hash of the absolute path>.lock" in it.
    explicit IniTransaction(const QString& iniPath, const QString& lockFolder = {},
                            IniQuotes quotes = IniQuotes::Keep);
    ~IniTransaction();
    IniTransaction(const IniTransaction&) = delete;
    IniTransaction& operator=(const IniTransaction&) = delete;

    // Takes the lock (waiting at most wait; a lock left by a dead process is taken over) and
    // loads the file. False with a message when the lock cannot be had or the file cannot be
    // read; the lock is then not held.
    [[nodiscard]] bool begin(QString* error = nullptr,
                             std::chrono::milliseconds wait = std::chrono::seconds(10));

    // The image loaded by begin(); edit it, then commit().
    IniFile& ini();

    // Saves the image atomically and releases the lock. False with a message when begin() did not
    // succeed or the save failed (the old file is then whole); the lock is released either way.
    [[nodiscard]] bool commit(QString* error = nullptr);

    bool isLocked() const;
    QString lockFilePath() const;

    // The lock file path used for iniPath with the given lock folder.
    static QString lockFilePathFor(const QString& iniPath, const QString& lockFolder);

private:
    QString path_;
    QString lockPath_;
    IniFile ini_;
    std::unique_ptr<FileLock> lock_;
};

} // namespace wexlo
