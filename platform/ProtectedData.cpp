// The key file is written whole under a private temporary name (O_CREAT|O_EXCL|O_NOFOLLOW, mode
// 0600) and then hard-linked to its final name: link() never replaces an existing file, and a
// reader never sees a key file that is only partly written. When another process wins that race,
// its key is the one used.
#include "platform/ProtectedData.h"

#include "platform/FileDescriptor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {

namespace {

// Both the key file and the derived key are this many bytes; the static_assert ties it to
// libsodium's secretbox key length, so a library with another key length fails to build instead of
// writing key files of a different size.
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
static_assert(kKeySize == 32);
// Stored text is protected exactly when it starts with this marker: protect() puts it before the
// Base64 box and unprotect() strips it.
const QString kMarker = QStringLiteral("WXP1:");
// Hashed first in deriveKey(), so a key derived from the same key file for another purpose would
// differ.
const QByteArray kContext("wexlo protected data 1");

// sodium_init() returns 0 or 1 on success and -1 on failure. The static runs it once, on the first
// call, and keeps the result, so a failed start is never retried.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Key material that is wiped when it goes.
struct SecretKey {
    // Copying is deleted so the key bytes are never duplicated into an object that does not wipe
    // itself.
    unsigned char bytes[kKeySize] = {};
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { sodium_memzero(bytes, sizeof bytes); }
};

// Wipes a byte buffer that held a secret, when it goes.
struct Wipe {
    // Holds a reference, so it must be declared after the buffer it wipes; being destroyed first,
    // it clears the bytes before the buffer frees them.
    QByteArray& bytes;
    ~Wipe() {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
};

QString configHome() {
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require, and the
    // folder falls back to ~/.config.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

// The first readable, non-empty id of the two files wins, trimmed and cut at 256 bytes. When
// neither gives one the id is empty, and the derived key then depends only on the key file and the
// user.
QByteArray machineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray id = f.read(256).trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

// Missing means only ENOENT on open; it is the one case in which protect() creates a key file.
// Every other problem is Refused.
enum class LoadResult { Loaded, Missing, Refused };

// Why the opened key file cannot be used, or nothing when its key is now in key.
QString keyFileProblem(const OpenedFile& file, SecretKey& key) {
    if (file.step == FileOpenStep::StatFailed)
        return systemErrorText(file.error);
    if (file.step == FileOpenStep::NotRegular)
        return QStringLiteral("it is not a regular file");
    const struct stat& st = file.status;
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it is not owned by this user");
    // Any group or other bit refuses the file. The mode is printed as four octal digits, so mode
    // 0644 reads "mode 0644".
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("the group or others may read or write it (mode %1, 0600 is "
                              "needed)")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    // The size is checked before reading, so a 31- or 33-byte file is refused instead of being
    // read short or truncated.
    if (st.st_size != off_t(kKeySize))
        return QStringLiteral("it does not hold exactly %1 bytes").arg(kKeySize);
    if (readFully(file.fd.get(), key.bytes, kKeySize) != ssize_t(kKeySize))
        return QStringLiteral("it cannot be read");
    return {};
}

// Reads the key file into key after checking that only this user can reach it.
LoadResult loadKeyFile(const QString& path, SecretKey& key, QString* why) {
    const OpenedFile file = openRegularFileForReading(QFile::encodeName(path), RefuseLinks);
    if (file.step == FileOpenStep::OpenFailed) {
        if (file.error == ENOENT)
            return LoadResult::Missing;
        *why = file.error == ELOOP
                   ? QStringLiteral("the key file \"%1\" is a symbolic link").arg(path)
                   : QStringLiteral("the key file \"%1\" cannot be opened: %2")
                         .arg(path, systemErrorText(file.error));
        return LoadResult::Refused;
    }
    const QString problem = keyFileProblem(file, key);
    if (!problem.isEmpty()) {
        *why = QStringLiteral("the key file \"%1\" is refused: %2").arg(path, problem);
        return LoadResult::Refused;
    }
    return LoadResult::Loaded;
}

// Creates the key file's folder, private when we make it.
bool makeFolder(const QString& folder, QString* why) {
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    // Only the last folder gets mode 0700; missing parents are made by mkpath with default
    // permissions.
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent)) {
        *why = QStringLiteral("the folder \"%1\" cannot be created").arg(parent);
        return false;
    }
    // EEXIST is accepted because another process may make the folder at the same moment; the check
    // that follows still refuses a non-folder at that name.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("the folder \"%1\" cannot be created: %2")
                   .arg(folder, systemErrorText(errno));
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        *why = QStringLiteral("\"%1\" is not a folder").arg(folder);
        return false;
    }
    return true;
}

// Makes a new random key file at path; when one appeared meanwhile, loads that one instead.
LoadResult createKeyFile(const QString& path, SecretKey& key, QString* why) {
    if (!makeFolder(QFileInfo(path).absolutePath(), why))
        return LoadResult::Refused;
    // Eight random bytes give a 16-hex-digit suffix, such as "secret.key.new-0123456789abcdef".
    // O_EXCL makes the open fail instead of reusing a file already there.
    unsigned char suffix[8];
    randombytes_buf(suffix, sizeof suffix);
    const QString temp =
        path + QStringLiteral(".new-") +
        QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(suffix), sizeof suffix).toHex());
    const QByteArray nativeTemp = QFile::encodeName(temp);
    FileDescriptor file =
        openDescriptor(nativeTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (!file.valid()) {
        *why = QStringLiteral("the key file \"%1\" cannot be created: %2")
                   .arg(path, systemErrorText(errno));
        return LoadResult::Refused;
    }
    randombytes_buf(key.bytes, kKeySize);
    // The open mode is reduced by the umask, so a umask of 0277 would leave 0400; fchmod sets 0600
    // exactly. fsync runs before link so the final name never points at unwritten bytes.
    const bool written = ::fchmod(file.get(), S_IRUSR | S_IWUSR) == 0 &&
                         writeAll(file.get(), key.bytes, kKeySize) && ::fsync(file.get()) == 0;
    // errno is saved before reset() closes the descriptor, since closing may change it.
    const int writeErr = errno;
    file.reset();
    if (!written) {
        ::unlink(nativeTemp.constData());
        *why = QStringLiteral("the key file \"%1\" cannot be written: %2")
                   .arg(path, systemErrorText(writeErr));
        return LoadResult::Refused;
    }
    // The temporary name is unlinked whatever link() returned: on success the key file keeps its
    // final name, on failure the temporary file goes.
    const int linked = ::link(nativeTemp.constData(), QFile::encodeName(path).constData());
    const int linkErr = errno;
    ::unlink(nativeTemp.constData());
    if (linked == 0)
        return LoadResult::Loaded;
    if (linkErr == EEXIST) {
        const LoadResult other = loadKeyFile(path, key, why);
        // Missing here means the other process's file vanished between link and read, which is
        // reported as Refused.
        return other == LoadResult::Missing ? LoadResult::Refused : other;
    }
    // Cleared so that, on refusal, the caller's buffer holds no key that was never stored.
    sodium_memzero(key.bytes, kKeySize);
    *why = QStringLiteral("the key file \"%1\" cannot be created: %2")
               .arg(path, systemErrorText(linkErr));
    return LoadResult::Refused;
}

// The encryption key: the key file's bytes bound to this machine and this user.
void deriveKey(const SecretKey& fileKey, SecretKey& out) {
    // The message is the context, a NUL, the machine id, a NUL and the effective user id in
    // decimal (user 1000 adds "1000"). Hashed with the key file as the BLAKE2b key, it gives 32
    // bytes, so a key file copied to another machine or user yields another key.
    QByteArray message = kContext;
    message.append('\0').append(machineId()).append('\0');
    message.append(QByteArray::number(qulonglong(::geteuid())));
    crypto_generichash(out.bytes, kKeySize,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()), fileKey.bytes, kKeySize);
}

// Returns false so a caller can return it directly; error may be null.
bool setError(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

} // namespace

ProtectedData::ProtectedData(const QString& keyFilePath) : keyFilePath_(keyFilePath) {}

QString ProtectedData::defaultKeyFilePath() {
    return configHome() + QStringLiteral("/wexlo/secret.key");
}

QString ProtectedData::keyFilePath() const {
    return keyFilePath_.isEmpty() ? defaultKeyFilePath() : keyFilePath_;
}

bool ProtectedData::isProtectedForm(QStringView text) {
    return text.startsWith(kMarker);
}

std::optional<QString> ProtectedData::protect(const QString& secret, QString* error) const {
    if (!sodiumReady()) {
        setError(error, QStringLiteral("The encryption library cannot be started"));
        return std::nullopt;
    }
    const QString path = keyFilePath();
    SecretKey fileKey;
    QString why;
    // A key file is created only when none exists; a refused one is never replaced.
    LoadResult loaded = loadKeyFile(path, fileKey, &why);
    if (loaded == LoadResult::Missing)
        loaded = createKeyFile(path, fileKey, &why);
    if (loaded != LoadResult::Loaded) {
        setError(error, QStringLiteral("Cannot protect the value: %1").arg(why));
        return std::nullopt;
    }
    SecretKey key;
    deriveKey(fileKey, key);

    QByteArray plain = secret.toUtf8();
    const Wipe wipePlain{plain};
    // The box is a random 24-byte nonce followed by the 16-byte MAC and the ciphertext. A 5-byte
    // UTF-8 secret gives 45 bytes, 60 Base64 characters and 65 stored characters. Because the
    // nonce is new each call, the same secret is stored as different text each time.
    QByteArray box(
        qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          size_t(plain.size()), nonce, key.bytes);
    return kMarker + QString::fromLatin1(box.toBase64());
}

std::optional<QString> ProtectedData::unprotect(const QString& stored, QString* error) const {
    // Each failure path gives an empty optional, with the reason under one heading.
    auto fail = [&](const QString& reason) {
        setError(error, QStringLiteral("Cannot turn the protected value back: %1").arg(reason));
        return std::nullopt;
    };
    if (!isProtectedForm(stored))
        return fail(QStringLiteral("it is not in the protected form"));
    if (!sodiumReady())
        return fail(QStringLiteral("the encryption library cannot be started"));
    const QString body = stored.sliced(kMarker.size());
    // Non-ASCII characters are refused before toLatin1(), so the Base64 decoder sees exactly the
    // stored characters.
    for (const QChar c : body)
        if (c.unicode() > 0x7F)
            return fail(QStringLiteral("it is damaged"));
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // At least nonce plus MAC (40 bytes) is needed; an empty secret is exactly 40. This also keeps
    // the subtraction for the plain size from going below zero.
    if (!decoded ||
        decoded.decoded.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return fail(QStringLiteral("it is damaged"));

    SecretKey fileKey;
    QString why;
    // Unlike protect(), this never creates a key file: a new key could not open anything stored
    // before.
    switch (loadKeyFile(keyFilePath(), fileKey, &why)) {
    case LoadResult::Loaded:
        break;
    case LoadResult::Missing:
        return fail(QStringLiteral("the key file \"%1\" is missing").arg(keyFilePath()));
    case LoadResult::Refused:
        return fail(why);
    }
    SecretKey key;
    deriveKey(fileKey, key);

    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    const unsigned char* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const size_t cipherSize = size_t(decoded.decoded.size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(qsizetype(cipherSize - crypto_secretbox_MACBYTES), '\0');
    const Wipe wipePlain{plain};
    // A wrong key, user, machine or any altered byte makes the MAC check fail.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher,
                                   cipherSize, nonce, key.bytes) != 0)
        return fail(QStringLiteral("it was made with another key, user or machine, or altered"));
    // A stateless decoder with hasError() refuses invalid UTF-8 instead of returning replacement
    // characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString secret = utf8.decode(plain);
    if (utf8.hasError())
        return fail(QStringLiteral("it is damaged"));
    return secret;
}

} // namespace wexlo
