// The image holds every key of the file in file order with its values in file order; names are
// found through their case-folded form. Changes are applied to the image at once and also kept
// as a list of operations, which Save() replays on a fresh read of the file under the lock.
#include "platform/Registry.h"

#include "platform/CodePage.h"
#include "platform/FileDescriptor.h"
#include "platform/SafeSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace wexlo {

namespace {

constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;
const QString kCurrentUser = QStringLiteral("HKEY_CURRENT_USER");
const QString kLocalMachine = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");

struct Value {
    QString name;
    quint32 type = 0;
    QByteArray data;
};

struct Key {
    QString path; // root name, then "\" and the path below it (when not the root itself)
    std::vector<Value> values;

    Value* find(const QString& name) {
        for (Value& v : values)
            if (QString::compare(v.name, name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
};

QString fold(const QString& s) {
    return s.toCaseFolded();
}

struct Image {
    std::vector<Key> keys;
    QHash<QString, size_t> index; // folded path -> position in keys

    Key* find(const QString& path) {
        const auto it = index.constFind(fold(path));
        return it == index.cend() ? nullptr : &keys[*it];
    }
    const Key* find(const QString& path) const { return const_cast<Image*>(this)->find(path); }
    Key& ensure(const QString& path) {
        if (Key* k = find(path))
            return *k;
        index.insert(fold(path), keys.size());
        keys.push_back(Key{path, {}});
        return keys.back();
    }
    bool existsOrHasChild(const QString& path) const {
        const QString folded = fold(path);
        if (index.contains(folded))
            return true;
        const QString prefix = folded + u'\\';
        for (auto it = index.cbegin(); it != index.cend(); ++it)
            if (it.key().startsWith(prefix))
                return true;
        return false;
    }
};

enum class OpKind { CreateKey, SetValue, DeleteValue };

struct Op {
    OpKind kind;
    QString path;
    QString name;
    quint32 type = 0;
    QByteArray data;
};

void apply(Image& image, const Op& op) {
    Key& key = image.ensure(op.path);
    switch (op.kind) {
    case OpKind::CreateKey:
        break;
    case OpKind::SetValue:
        if (Value* v = key.find(op.name)) {
            v->type = op.type;
            v->data = op.data;
        } else {
            key.values.push_back(Value{op.name, op.type, op.data});
        }
        break;
    case OpKind::DeleteValue:
        std::erase_if(key.values, [&](const Value& v) {
            return QString::compare(v.name, op.name, Qt::CaseInsensitive) == 0;
        });
        break;
    }
}

// --- Text <-> value data -----------------------------------------------------------------------

QByteArray stringData(const QString& text) {
    QByteArray data(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    data.append(2, '\0');
    return data;
}

// The text of String data up to its first NUL (an odd last byte is ignored).
QString dataString(const QByteArray& data) {
    const qsizetype units = data.size() / 2;
    QString text(units, Qt::Uninitialized);
    qsizetype n = 0;
    for (; n < units; ++n) {
        const char16_t u = char16_t(quint8(data[2 * n]) | (quint8(data[2 * n + 1]) << 8));
        if (u == 0)
            break;
        text[n] = QChar(u);
    }
    text.truncate(n);
    return text;
}

QByteArray dwordData(qint32 value) {
    const quint32 u = quint32(value);
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = char((u >> (8 * i)) & 0xFF);
    return data;
}

qint32 dataDword(const QByteArray& data) {
    quint32 u = 0;
    for (int i = 0; i < 4; ++i)
        u |= quint32(quint8(data[i])) << (8 * i);
    return qint32(u);
}

// --- Parsing ------------------------------------------------------------------------------------

QString decodeFile(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(QByteArrayView(bytes).sliced(2));
    // A UTF-16 export that lost its byte-order mark still starts with "W\0" or "[\0".
    if (bytes.size() >= 2 && bytes[1] == '\0' && bytes[0] != '\0')
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes);
    QByteArrayView view(bytes);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    return AnsiBytesToText(view);
}

// Reads a quoted text at s[pos] == '"' with \\ and \" escapes; pos ends after the closing quote.
std::optional<QString> parseQuoted(QStringView s, qsizetype& pos) {
    if (pos >= s.size() || s[pos] != u'"')
        return std::nullopt;
    QString out;
    for (qsizetype i = pos + 1; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"') {
            pos = i + 1;
            return out;
        }
        if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
            out += s[++i];
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

bool isHexDigits(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// The bytes of a hex: list in the export's exact form: two hex digits per byte, separated by
// commas (a continued line's indentation is already gone). A list cut short (a last byte of one
// digit, a final comma) or holding anything else is refused.
std::optional<QByteArray> parseHexBytes(QStringView s) {
    QByteArray out;
    if (s.isEmpty())
        return out;
    for (const QStringView item : s.split(u',')) {
        if (item.size() != 2 || !isHexDigits(item))
            return std::nullopt;
        out.append(char(item.toUInt(nullptr, 16)));
    }
    return out;
}

// The data of a value line after "=": "text", dword:, hex: or hex(N):.
std::optional<Value> parseData(QStringView s) {
    Value v;
    if (s.startsWith(u'"')) {
        qsizetype pos = 0;
        const std::optional<QString> text = parseQuoted(s, pos);
        if (!text || !s.sliced(pos).trimmed().isEmpty())
            return std::nullopt;
        v.type = quint32(RegDataType::String);
        v.data = stringData(*text);
        return v;
    }
    if (s.startsWith(u"dword:", Qt::CaseInsensitive)) {
        // Exactly eight hex digits: a line cut short or run on reads as missing, never as
        // another number.
        const QStringView digits = s.sliced(6);
        if (digits.size() != 8 || !isHexDigits(digits))
            return std::nullopt;
        const uint u = digits.toUInt(nullptr, 16);
        v.type = quint32(RegDataType::Integer);
        v.data = dwordData(qint32(u));
        return v;
    }
    if (s.startsWith(u"hex", Qt::CaseInsensitive)) {
        QStringView rest = s.sliced(3);
        quint32 type = quint32(RegDataType::Binary);
        if (rest.startsWith(u'(')) {
            const qsizetype close = rest.indexOf(u')');
            if (close < 2)
                return std::nullopt;
            const QStringView number = rest.sliced(1, close - 1);
            if (number.size() > 8 || !isHexDigits(number))
                return std::nullopt;
            type = number.toUInt(nullptr, 16);
            rest = rest.sliced(close + 1);
        }
        if (!rest.startsWith(u':'))
            return std::nullopt;
        const std::optional<QByteArray> bytes = parseHexBytes(rest.sliced(1));
        if (!bytes)
            return std::nullopt;
        v.type = type;
        v.data = *bytes;
        return v;
    }
    return std::nullopt;
}

QString canonicalRoot(QStringView root) {
    if (root.compare(u"HKCU", Qt::CaseInsensitive) == 0 ||
        root.compare(kCurrentUser, Qt::CaseInsensitive) == 0)
        return kCurrentUser;
    if (root.compare(u"HKLM", Qt::CaseInsensitive) == 0 ||
        root.compare(kLocalMachine, Qt::CaseInsensitive) == 0)
        return kLocalMachine;
    return root.toString();
}

// "HKEY_CURRENT_USER\Software\x" from a header's text; nothing for an unusable header.
std::optional<QString> headerPath(QStringView inner) {
    while (inner.endsWith(u'\\'))
        inner.chop(1);
    if (inner.isEmpty())
        return std::nullopt;
    const qsizetype slash = inner.indexOf(u'\\');
    const QStringView root = slash < 0 ? inner : inner.first(slash);
    if (root.isEmpty())
        return std::nullopt;
    QString path = canonicalRoot(root);
    if (slash >= 0)
        path += inner.sliced(slash);
    return path;
}

// Physical lines joined where a line ends with "\" (continued hex data).
QStringList logicalLines(const QString& text) {
    QStringList out;
    QString pending;
    bool continuing = false;
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (QStringView line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        QStringView segment = continuing ? line.trimmed() : line;
        const QStringView right = segment.trimmed();
        const bool continues = right.endsWith(u'\\') && !right.startsWith(u'[');
        if (continues) {
            pending += right.first(right.size() - 1);
            continuing = true;
            continue;
        }
        pending += segment;
        out.append(pending);
        pending.clear();
        continuing = false;
    }
    if (!pending.isEmpty())
        out.append(pending);
    return out;
}

Image parseImage(const QByteArray& bytes) {
    Image image;
    bool inKey = false;
    QString currentPath;
    const QStringList lines = logicalLines(decodeFile(bytes));
    for (const QString& raw : lines) {
        const QStringView line = QStringView(raw).trimmed();
        if (line.startsWith(u'[')) {
            inKey = false;
            const qsizetype close = line.lastIndexOf(u']');
            if (close < 1)
                continue;
            const QStringView inner = line.sliced(1, close - 1);
            if (inner.startsWith(u'-'))
                continue; // a key deletion of an import file: nothing to keep
            if (const std::optional<QString> path = headerPath(inner)) {
                currentPath = image.ensure(*path).path;
                inKey = true;
            }
            continue;
        }
        if (!inKey || !(line.startsWith(u'"') || line.startsWith(u'@')))
            continue;
        QString name;
        qsizetype pos = 0;
        if (line.startsWith(u'@')) {
            pos = 1;
        } else {
            const std::optional<QString> quoted = parseQuoted(line, pos);
            if (!quoted)
                continue;
            name = *quoted;
        }
        QStringView rest = line.sliced(pos).trimmed();
        if (!rest.startsWith(u'='))
            continue;
        rest = rest.sliced(1).trimmed();
        std::optional<Value> value = parseData(rest);
        if (!value)
            continue;
        value->name = name;
        Key* current = image.find(currentPath);
        if (Value* existing = current->find(name))
            *existing = *value;
        else
            current->values.push_back(*value);
    }
    return image;
}

// --- Writing ------------------------------------------------------------------------------------

QString quoted(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (const QChar c : s) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

QString hexBytes(const QByteArray& data) {
    QString out;
    out.reserve(data.size() * 3);
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i)
            out += u',';
        out += QString::number(quint8(data[i]), 16).rightJustified(2, u'0');
    }
    return out;
}

// String data that the quoted form carries unchanged: text, one final NUL, nothing after it.
bool quotable(const Value& v, QString* text) {
    if (v.data.size() % 2 != 0 || v.data.size() < 2 || !v.data.endsWith(QByteArray(2, '\0')))
        return false;
    *text = dataString(v.data);
    if ((text->size() + 1) * 2 != v.data.size() || !QStringView(*text).isValidUtf16())
        return false;
    for (const QChar c : *text)
        if (c == u'\r' || c == u'\n')
            return false;
    return true;
}

QString valueLine(const Value& v) {
    QString line = v.name.isEmpty() ? QStringLiteral("@") : quoted(v.name);
    line += u'=';
    QString text;
    if (v.type == quint32(RegDataType::String) && quotable(v, &text))
        line += quoted(text);
    else if (v.type == quint32(RegDataType::Integer) && v.data.size() == 4)
        line += QStringLiteral("dword:") +
                QString::number(quint32(dataDword(v.data)), 16).rightJustified(8, u'0');
    else if (v.type == quint32(RegDataType::Binary))
        line += QStringLiteral("hex:") + hexBytes(v.data);
    else
        line += QStringLiteral("hex(%1):").arg(v.type, 0, 16) + hexBytes(v.data);
    return line;
}

QByteArray serialize(const Image& image) {
    QString out = kHeader + u'\n';
    for (const Key& key : image.keys) {
        out += u'\n';
        out += u'[' + key.path + QStringLiteral("]\n");
        for (const Value& v : key.values)
            out += valueLine(v) + u'\n';
    }
    return out.toUtf8();
}

// Reads the file into *bytes; a missing file is empty and fine.
bool readFileBytes(const QString& path, QByteArray* bytes, QString* error) {
    bytes->clear();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir()) {
        *error = QStringLiteral("Cannot read \"%1\": it is a folder").arg(path);
        return false;
    }
    // Opened without blocking: a FIFO or a device under the name is refused, never waited on.
    const OpenedFile file = openRegularFileForReading(QFile::encodeName(path));
    if (file.step == FileOpenStep::OpenFailed && file.error == ENOENT)
        return true; // a dangling link reads as a missing file
    if (file.step == FileOpenStep::NotRegular) {
        *error = QStringLiteral("Cannot read \"%1\": it is not a regular file").arg(path);
        return false;
    }
    if (!file.ok()) {
        *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, systemErrorText(file.error));
        return false;
    }
    const QString tooLarge =
        QStringLiteral("Cannot read \"%1\": the file is larger than 64 MB").arg(path);
    if (file.status.st_size > kMaxFileSize) {
        *error = tooLarge;
        return false;
    }
    // Read to the end, within the limit, however much the file grew since its size was taken.
    bytes->reserve(qsizetype(file.status.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = readSome(file.fd.get(), chunk, sizeof chunk);
        const int readError = errno;
        if (got == 0)
            return true;
        if (got < 0 || bytes->size() + got > kMaxFileSize) {
            *error =
                got < 0
                    ? QStringLiteral("Cannot read \"%1\": %2").arg(path, systemErrorText(readError))
                    : tooLarge;
            bytes->clear();
            return false;
        }
        bytes->append(chunk, qsizetype(got));
    }
}

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

bool validName(const QString& name) {
    for (const QChar c : name)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    return true;
}

} // namespace

struct TRegistry::Data {
    QString filePath;
    RegRootKey root = RegRootKey::CurrentUser;
    Image image;
    std::vector<Op> ops;
    std::optional<QString> currentKey; // full path, as first opened or read
    bool readOnly = false;
    QString lastError;
    std::chrono::milliseconds lockWait = std::chrono::seconds(10);

    QString rootName() const {
        return root == RegRootKey::CurrentUser ? kCurrentUser : kLocalMachine;
    }

    // The full path of key under the OpenKey rules; nothing for a refused key.
    std::optional<QString> resolve(const QString& key) const {
        QStringView k(key);
        const bool absolute = k.startsWith(u'\\') || !currentKey;
        while (k.startsWith(u'\\'))
            k = k.sliced(1);
        while (k.endsWith(u'\\'))
            k.chop(1);
        if (k.contains(u"\\\\") || k.contains(u']') || !validName(key))
            return std::nullopt;
        QString path = absolute ? rootName() : *currentKey;
        if (!k.isEmpty())
            path += u'\\' + k.toString();
        return path;
    }

    const Value* value(const QString& name) const {
        if (!currentKey)
            return nullptr;
        Key* key = const_cast<Image&>(image).find(*currentKey);
        return key ? key->find(name) : nullptr;
    }

    bool fail(const QString& message) {
        lastError = message;
        return false;
    }

    bool canWrite(const QString& name) {
        if (!currentKey)
            return fail(QStringLiteral("No registry key is open"));
        if (readOnly)
            return fail(QStringLiteral("The registry key \"%1\" is open for reading only")
                            .arg(*currentKey));
        if (!validName(name))
            return fail(QStringLiteral("A registry value name cannot hold a line break or NUL"));
        return true;
    }

    void record(Op op) {
        apply(image, op);
        ops.push_back(std::move(op));
    }
};

TRegistry::TRegistry(RegRootKey root, const QString& filePath) : d_(std::make_unique<Data>()) {
    d_->root = root;
    d_->filePath = filePath.isEmpty() ? defaultFilePath() : filePath;
    QByteArray bytes;
    if (readFileBytes(d_->filePath, &bytes, &d_->lastError))
        d_->image = parseImage(bytes);
}

TRegistry::~TRegistry() = default;

QString TRegistry::defaultFilePath() {
    return configHome() + QStringLiteral("/wexlo/registry.reg");
}

QString TRegistry::filePath() const {
    return d_->filePath;
}

RegRootKey TRegistry::rootKey() const {
    return d_->root;
}

void TRegistry::setRootKey(RegRootKey root) {
    CloseKey();
    d_->root = root;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    const std::optional<QString> path = d_->resolve(key);
    if (!path)
        return d_->fail(QStringLiteral("Invalid registry key name \"%1\"").arg(key));
    if (const Key* existing = d_->image.find(*path)) {
        d_->currentKey = existing->path;
    } else if (d_->image.existsOrHasChild(*path)) {
        d_->currentKey = *path;
    } else if (canCreate) {
        d_->record(Op{OpKind::CreateKey, *path, {}, 0, {}});
        d_->currentKey = *path;
    } else {
        return d_->fail(QStringLiteral("The registry key \"%1\" does not exist").arg(*path));
    }
    d_->readOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
    if (!OpenKey(key, false))
        return false;
    d_->readOnly = true;
    return true;
}

void TRegistry::CloseKey() {
    d_->currentKey.reset();
    d_->readOnly = false;
}

bool TRegistry::hasCurrentKey() const {
    return d_->currentKey.has_value();
}

QString TRegistry::CurrentPath() const {
    if (!d_->currentKey)
        return {};
    const qsizetype slash = d_->currentKey->indexOf(u'\\');
    return slash < 0 ? QString() : d_->currentKey->sliced(slash + 1);
}

bool TRegistry::KeyExists(const QString& key) const {
    const std::optional<QString> path = d_->resolve(key);
    return path && d_->image.existsOrHasChild(*path);
}

bool TRegistry::ValueExists(const QString& name) const {
    return d_->value(name) != nullptr;
}

std::optional<RegDataType> TRegistry::GetDataType(const QString& name) const {
    const Value* v = d_->value(name);
    if (!v)
        return std::nullopt;
    return RegDataType(v->type);
}

std::optional<qint32> TRegistry::ReadInteger(const QString& name) const {
    const Value* v = d_->value(name);
    if (!v || v->type != quint32(RegDataType::Integer) || v->data.size() != 4)
        return std::nullopt;
    return dataDword(v->data);
}

std::optional<QString> TRegistry::ReadString(const QString& name) const {
    const Value* v = d_->value(name);
    if (!v ||
        (v->type != quint32(RegDataType::String) && v->type != quint32(RegDataType::ExpandString)))
        return std::nullopt;
    return dataString(v->data);
}

std::optional<QByteArray> TRegistry::ReadBinary(const QString& name) const {
    const Value* v = d_->value(name);
    if (!v || v->type != quint32(RegDataType::Binary))
        return std::nullopt;
    return v->data;
}

bool TRegistry::WriteInteger(const QString& name, qint32 value) {
    if (!d_->canWrite(name))
        return false;
    d_->record(Op{OpKind::SetValue, *d_->currentKey, name, quint32(RegDataType::Integer),
                  dwordData(value)});
    return true;
}

bool TRegistry::WriteString(const QString& name, const QString& value) {
    if (!d_->canWrite(name))
        return false;
    d_->record(Op{OpKind::SetValue, *d_->currentKey, name, quint32(RegDataType::String),
                  stringData(value)});
    return true;
}

bool TRegistry::WriteBinary(const QString& name, const QByteArray& value) {
    if (!d_->canWrite(name))
        return false;
    d_->record(Op{OpKind::SetValue, *d_->currentKey, name, quint32(RegDataType::Binary), value});
    return true;
}

bool TRegistry::DeleteValue(const QString& name) {
    if (!d_->canWrite(name))
        return false;
    if (!d_->value(name))
        return d_->fail(QStringLiteral("The registry value \"%1\" does not exist").arg(name));
    d_->record(Op{OpKind::DeleteValue, *d_->currentKey, name, 0, {}});
    return true;
}

bool TRegistry::Save(QString* error) {
    auto fail = [&](const QString& reason) {
        d_->lastError =
            QStringLiteral("Cannot save the registry file \"%1\": %2").arg(d_->filePath, reason);
        if (error)
            *error = d_->lastError;
        return false;
    };
    if (d_->ops.empty())
        return true;
    const QFileInfo info(d_->filePath);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return fail(QStringLiteral("the folder \"%1\" cannot be created").arg(folder));
    if (info.isDir())
        return fail(QStringLiteral("it is a folder"));

    FileLock lock(d_->filePath + QStringLiteral(".lock"));
    if (!lock.lock(d_->lockWait)) {
        switch (lock.error()) {
        case QLockFile::LockFailedError:
            return fail(QStringLiteral("another process holds the lock file \"%1.lock\"")
                            .arg(d_->filePath));
        default:
            return fail(
                QStringLiteral("the lock file \"%1.lock\" cannot be created").arg(d_->filePath));
        }
    }

    QByteArray bytes;
    QString reason;
    if (!readFileBytes(d_->filePath, &bytes, &reason))
        return fail(reason);
    Image merged = parseImage(bytes);
    for (const Op& op : d_->ops)
        apply(merged, op);

    if (!writeFileAtomically(d_->filePath, serialize(merged), &reason))
        return fail(reason);

    d_->image = std::move(merged);
    d_->ops.clear();
    if (d_->currentKey)
        if (const Key* k = d_->image.find(*d_->currentKey))
            d_->currentKey = k->path;
    return true;
}

bool TRegistry::hasPendingChanges() const {
    return !d_->ops.empty();
}

void TRegistry::setLockWait(std::chrono::milliseconds wait) {
    d_->lockWait = wait;
}

QString TRegistry::lastError() const {
    return d_->lastError;
}

} // namespace wexlo
