// The registry: typed values under keys, kept in one text file in the format of a registry
// export, so that a file exported by the Windows registry editor can be dropped in as it is.
//
// File format:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Korvane\KRVTail\global]
//   "smtpserver"="mail.example.com"
//   "threadprio"=dword:00000004
//   "blob"=hex:01,02,ff
//   "path"=hex(2):25,00,00,00
//
// - "text" holds a string value with \\ for a backslash and \" for a quote; @ names the key's
//   default value. dword: is a 32-bit integer in eight hex digits, hex: binary data, hex(N):
//   the raw bytes of a value of type N (hex lines may be continued with a final "\").
// - A value line that does not have its type's exact form (a dword: of other than eight hex
//   digits, a hex byte of other than two hex digits, a final comma, anything after the data, as
//   a file cut inside a line gives) is ignored: the value reads as missing, never as another
//   value.
// - Files are read as UTF-16 when they start with a UTF-16 byte-order mark (a Windows export:
//   UTF-16 LE with CR LF), else as UTF-8 (a UTF-8 mark is skipped; bytes that are not UTF-8 read
//   as Windows-1252). CR LF and LF both end a line. Lines that cannot be read are ignored, so a
//   damaged or foreign file gives missing values, never an error.
// - Written as UTF-8 without a byte-order mark, with LF line ends. A string that the quoted form
//   cannot carry (a line break, a NUL, a lone surrogate) is written as hex(1): so that it reads
//   back equal.
// - Key paths and value names compare ignoring case; they are written as first spelled.
//
// Reading and writing take time linear in the file's size: values are found through indexes, and
// texts are copied by runs, never a character at a time into a growing buffer.
//
// Several processes share the file (one runs per followed file). Each TRegistry reads the whole
// file when it is made and records the changes it makes; Save() takes a lock file, reads the file
// again, applies only those changes, writes the result atomically and releases the lock, so that
// values written by another process in between are kept.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <chrono>
#include <memory>
#include <optional>

namespace wexlo {

// The two root keys the program reads; both live in the same file.
enum class RegRootKey { CurrentUser, LocalMachine };

// Registry value types, numbered as in the registry (the N of a hex(N): value).
enum class RegDataType : quint32 {
    None = 0,
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ, read as text without expansion
    Binary = 3,       // REG_BINARY
    Integer = 4,      // REG_DWORD (little-endian)
};

class TRegistry {
public:
    // Reads the whole file at filePath (empty: defaultFilePath()). A file that is missing, empty
    // or unreadable gives an empty image: every key is missing.
    explicit TRegistry(RegRootKey root = RegRootKey::CurrentUser, const QString& filePath = {});
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // $XDG_CONFIG_HOME/wexlo/registry.reg, or ~/.config/wexlo/registry.reg when XDG_CONFIG_HOME
    // is unset, empty or not absolute. Computed at each call.
    static QString defaultFilePath();

    // Opens key as the current key. A key starting with "\" is taken from the root; any other
    // from the current key when one is open, else from the root. Surrounding backslashes are
    // ignored. With canCreate a missing key is created (saved with the next Save()); without it
    // a missing key is not opened. Refused (false): a key with an empty part ("a\\b") or a line
    // break, NUL or "]" in it. The empty key is the root (or the current key, when relative).
    bool OpenKey(const QString& key, bool canCreate);
    // Opens an existing key for reading only: the Write and Delete calls then fail.
    bool OpenKeyReadOnly(const QString& key);
    // Closes the current key. Changes stay pending until Save().
    void CloseKey();
    bool hasCurrentKey() const;
    // The current key's path below the root, without surrounding backslashes ("" when none).
    QString CurrentPath() const;

    // True when the key (same path rules as OpenKey) or a key below it exists.
    bool KeyExists(const QString& key) const;

    // --- Values of the current key. With no key open every read is missing. ---------------

    bool ValueExists(const QString& name) const;
    std::optional<RegDataType> GetDataType(const QString& name) const;
    // The value when it exists with the matching type, else nothing: an integer stored as text,
    // or text stored as an integer, reads as missing. ReadString takes String and ExpandString
    // (up to the first NUL); ReadInteger takes a four-byte Integer.
    std::optional<qint32> ReadInteger(const QString& name) const;
    std::optional<QString> ReadString(const QString& name) const;
    std::optional<QByteArray> ReadBinary(const QString& name) const;

    // Each fails (false, message in lastError()) when no key is open, the key was opened for
    // reading only, or the name holds a line break or NUL. The change is seen at once by this
    // object's reads and reaches the file with Save().
    bool WriteInteger(const QString& name, qint32 value);
    bool WriteString(const QString& name, const QString& value);
    bool WriteBinary(const QString& name, const QByteArray& value);
    // False when the value did not exist (or the key cannot be written).
    bool DeleteValue(const QString& name);

    // Writes this object's pending changes into the file (see the top of this file). On success
    // the image also shows what other processes saved meanwhile. On failure returns false with
    // the path and the reason in *error and in lastError(): the file is left whole and the
    // changes stay pending, so a later Save() can try again. A file that would be larger than
    // 256 MB (which could not be read back) is not written. With nothing pending it writes
    // nothing and succeeds.
    bool Save(QString* error = nullptr);
    bool hasPendingChanges() const;
    // How long Save() waits for another process's lock (10 s unless set).
    void setLockWait(std::chrono::milliseconds wait);

    // The message of the last failed call; also set when the file existed but could not be read
    // when this object was made (a folder, no permission, larger than 256 MB).
    QString lastError() const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

} // namespace wexlo
