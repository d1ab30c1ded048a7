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
#include <QStringEncoder>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace wexlo {

namespace {

// Larger files are refused, and never written: a value whose stored form is larger (a protected
// password is about 2.7 times its text) could not be read back.
constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;
const QString kCurrentUser = QStringLiteral("HKEY_CURRENT_USER");
const QString kLocalMachine = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");

// A value of a key. A String value read from or written as text keeps that text (without its
// final NUL), shared and never converted; every other value keeps its data bytes.
struct Value {
    QString name;
    quint32 type = 0;
    std::optional<QString> text;
    QByteArray data;
};

QString fold(QStringView s) {
    return s.toString().toCaseFolded();
}

// The values of one key in file order, found by their case-folded names.
struct Key {
    QString path; // root name, then "\" and the path below it (when not the root itself)
    std::vector<Value> values;
    QHash<QString, size_t> index; // folded name -> position in values

    Value* find(const QString& name) {
        const auto it = index.constFind(fold(name));
        return it == index.cend() ? nullptr : &values[*it];
    }
    // Sets the value of that name, keeping its place (and first spelling) when it exists.
    void set(Value value) {
        const QString folded = fold(value.name);
        const auto it = index.constFind(folded);
        if (it == index.cend()) {
            index.insert(folded, values.size());
            values.push_back(std::move(value));
            return;
        }
        Value& existing = values[*it];
        existing.type = value.type;
        existing.text = std::move(value.text);
        existing.data = std::move(value.data);
    }
    void remove(const QString& name) {
        const auto it = index.constFind(fold(name));
        if (it == index.cend())
            return;
        values.erase(values.begin() + qsizetype(*it));
        index.clear();
        for (size_t i = 0; i < values.size(); ++i)
            index.insert(fold(values[i].name), i);
    }
};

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
        keys.push_back(Key{path, {}, {}});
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

// A change: the key made, or the value of value.name set to value or deleted.
struct Op {
    OpKind kind;
    QString path;
    Value value;
};

void apply(Image& image, const Op& op) {
    Key& key = image.ensure(op.path);
    switch (op.kind) {
    case OpKind::CreateKey:
        break;
    case OpKind::SetValue:
        key.set(op.value);
        break;
    case OpKind::DeleteValue:
        key.remove(op.value.name);
        break;
    }
}

// --- Text <-> value data -----------------------------------------------------------------------
// String data is UTF-16 LE with a final NUL, as the registry keeps it.

QByteArray stringData(QStringView text) {
    QByteArray data(text.size() * 2 + 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), data.data());
    data[data.size() - 2] = '\0';
    data[data.size() - 1] = '\0';
    return data;
}

// The text of String data up to its first NUL (an odd last byte is ignored).
QString dataString(const QByteArray& data) {
    const qsizetype units = data.size() / 2;
    QString text(units, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(data.constData(), units, text.data());
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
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
// Each step below looks at each character a fixed number of times and copies runs of text whole,
// so that a file of one huge value is read in time linear in its size.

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
    if (view.isValidUtf8())
        return QString::fromUtf8(view);
    return AnsiBytesToText(view);
}

// The positions in text of the next c at or after each position asked for, found by Qt's fast
// search and searched for again only once passed: every character is looked at once.
class NextOf {
public:
    NextOf(QStringView text, char16_t c) : text_(text), c_(c) {}
    // The first c at or after from; the text's size when there is none.
    qsizetype from(qsizetype from) {
        if (next_ < from) {
            next_ = from < text_.size() ? text_.indexOf(QChar(c_), from) : -1;
            if (next_ < 0)
                next_ = text_.size();
        }
        return next_;
    }

private:
    QStringView text_;
    char16_t c_;
    qsizetype next_ = -1;
};

// Reads a quoted text at s[pos] == '"' with \\ and \" escapes; pos ends after the closing quote.
// A first walk finds the closing quote and counts the escapes, so that the text is made at its
// size; a second fills it by runs.
std::optional<QString> parseQuoted(QStringView s, qsizetype& pos) {
    if (pos >= s.size() || s[pos] != u'"')
        return std::nullopt;
    const QStringView body = s.sliced(pos + 1);
    // Calls onEscape(position of its backslash) for each escape before the closing quote and
    // returns the quote's position, or -1 when the text is not closed.
    auto walk = [body](auto onEscape) -> qsizetype {
        NextOf quote(body, u'"');
        NextOf backslash(body, u'\\');
        qsizetype at = 0;
        for (;;) {
            const qsizetype q = quote.from(at);
            const qsizetype b = backslash.from(at);
            if (q < b)
                return q;
            if (b == body.size())
                return -1;
            if (b + 1 < body.size() && (body[b + 1] == u'\\' || body[b + 1] == u'"')) {
                onEscape(b);
                at = b + 2;
            } else {
                at = b + 1;
            }
        }
    };
    qsizetype escapes = 0;
    const qsizetype close = walk([&escapes](qsizetype) { ++escapes; });
    if (close < 0)
        return std::nullopt;
    QString out(close - escapes, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    const char16_t* const from = body.utf16();
    qsizetype run = 0;
    walk([&](qsizetype escape) {
        to = std::copy(from + run, from + escape, to);
        // The escaped character starts the next run.
        run = escape + 1;
    });
    std::copy(from + run, from + close, to);
    pos += 1 + close + 1;
    return out;
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isHexDigits(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return hexValue(c) >= 0; });
}

// The bytes of a hex: list in the export's exact form: two hex digits per byte, separated by
// commas (a continued line's indentation is already gone). A list cut short (a last byte of one
// digit, a final comma) or holding anything else is refused.
std::optional<QByteArray> parseHexBytes(QStringView s) {
    QByteArray out;
    if (s.isEmpty())
        return out;
    if ((s.size() + 1) % 3 != 0)
        return std::nullopt;
    out.resize((s.size() + 1) / 3);
    char* byte = out.data();
    for (qsizetype i = 0; i < s.size(); i += 3) {
        const int high = hexValue(s[i]);
        const int low = hexValue(s[i + 1]);
        if (high < 0 || low < 0 || (i + 2 < s.size() && s[i + 2] != u','))
            return std::nullopt;
        *byte++ = char(high * 16 + low);
    }
    return out;
}

// The data of a value line after "=": "text", dword:, hex: or hex(N):.
std::optional<Value> parseData(QStringView s) {
    Value v;
    if (s.startsWith(u'"')) {
        qsizetype pos = 0;
        std::optional<QString> text = parseQuoted(s, pos);
        if (!text || !s.sliced(pos).trimmed().isEmpty())
            return std::nullopt;
        v.type = quint32(RegDataType::String);
        v.text = std::move(text);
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

// Calls take(line) for each logical line of text: physical lines joined where a line ends with
// "\" (continued hex data). A line that is not continued is handed over in place, not copied.
template <typename Take> void forEachLogicalLine(const QString& text, Take take) {
    QString pending;
    bool continuing = false;
    const QStringView all(text);
    qsizetype from = 0;
    while (from <= all.size()) {
        qsizetype stop = all.indexOf(u'\n', from);
        if (stop < 0)
            stop = all.size();
        QStringView line = all.sliced(from, stop - from);
        from = stop + 1;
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
        if (continuing) {
            pending += segment;
            take(QStringView(pending));
            pending.clear();
            continuing = false;
        } else {
            take(segment);
        }
    }
    if (!pending.isEmpty())
        take(QStringView(pending));
}

// The keys of the file with their values; with onlyRoot, only the keys below that root name (the
// values of the others are not read at all).
Image parseImage(const QByteArray& bytes, const QString& onlyRoot = {}) {
    Image image;
    Key* current = nullptr;
    forEachLogicalLine(decodeFile(bytes), [&](QStringView raw) {
        const QStringView line = raw.trimmed();
        if (line.startsWith(u'[')) {
            current = nullptr;
            const qsizetype close = line.lastIndexOf(u']');
            if (close < 1)
                return;
            const QStringView inner = line.sliced(1, close - 1);
            if (inner.startsWith(u'-'))
                return; // a key deletion of an import file: nothing to keep
            const std::optional<QString> path = headerPath(inner);
            const bool wanted =
                path && (onlyRoot.isEmpty() || path->compare(onlyRoot, Qt::CaseInsensitive) == 0 ||
                         path->startsWith(onlyRoot + u'\\', Qt::CaseInsensitive));
            if (wanted)
                current = &image.ensure(*path);
            return;
        }
        if (!current || !(line.startsWith(u'"') || line.startsWith(u'@')))
            return;
        QString name;
        qsizetype pos = 0;
        if (line.startsWith(u'@')) {
            pos = 1;
        } else {
            std::optional<QString> quoted = parseQuoted(line, pos);
            if (!quoted)
                return;
            name = std::move(*quoted);
        }
        QStringView rest = line.sliced(pos).trimmed();
        if (!rest.startsWith(u'='))
            return;
        rest = rest.sliced(1).trimmed();
        std::optional<Value> value = parseData(rest);
        if (!value)
            return;
        value->name = std::move(name);
        current->set(std::move(*value));
    });
    return image;
}

// --- Writing ------------------------------------------------------------------------------------
// The file is written straight into its UTF-8 bytes, each value's text escaped and encoded in one
// pass.

// The quoted form: each \\ and " escaped, the text in UTF-8 (a lone surrogate as "?", as Qt
// writes it), written by runs into room made once.
void appendQuoted(QByteArray& out, QStringView text) {
    QStringEncoder toUtf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const qsizetype at = out.size();
    out.resize(at + toUtf8.requiredSpace(text.size()) + 2 * text.size() + 2);
    char* p = out.data() + at;
    *p++ = '"';
    NextOf quote(text, u'"');
    NextOf backslash(text, u'\\');
    qsizetype run = 0;
    for (;;) {
        const qsizetype escape = std::min(quote.from(run), backslash.from(run));
        p = toUtf8.appendToBuffer(p, text.sliced(run, escape - run));
        if (escape == text.size())
            break;
        *p++ = '\\';
        *p++ = char(text[escape].unicode());
        run = escape + 1;
    }
    *p++ = '"';
    out.truncate(p - out.constData());
}

void appendHexBytes(QByteArray& out, const QByteArray& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (data.isEmpty())
        return;
    const qsizetype at = out.size();
    out.resize(at + data.size() * 3 - 1);
    char* p = out.data() + at;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i)
            *p++ = ',';
        const auto byte = quint8(data[i]);
        *p++ = kDigits[byte >> 4];
        *p++ = kDigits[byte & 0x0F];
    }
}

// The text of a String value that the quoted form carries unchanged: no NUL, line break or lone
// surrogate in it (and for String data: one final NUL, nothing after it).
std::optional<QString> quotableText(const Value& v) {
    if (v.type != quint32(RegDataType::String))
        return std::nullopt;
    QString text;
    if (v.text) {
        text = *v.text;
    } else {
        if (v.data.size() % 2 != 0 || v.data.size() < 2 || !v.data.endsWith(QByteArray(2, '\0')))
            return std::nullopt;
        text = dataString(v.data);
        if ((text.size() + 1) * 2 != v.data.size())
            return std::nullopt;
    }
    if (text.contains(u'\0') || text.contains(u'\r') || text.contains(u'\n') ||
        !QStringView(text).isValidUtf16())
        return std::nullopt;
    return text;
}

void appendValueLine(QByteArray& out, const Value& v) {
    if (v.name.isEmpty())
        out += '@';
    else
        appendQuoted(out, v.name);
    out += '=';
    if (const std::optional<QString> text = quotableText(v)) {
        appendQuoted(out, *text);
    } else if (v.type == quint32(RegDataType::Integer) && v.data.size() == 4) {
        out += "dword:";
        out += QByteArray::number(quint32(dataDword(v.data)), 16).rightJustified(8, '0');
    } else {
        out += v.type == quint32(RegDataType::Binary)
                   ? QByteArray("hex:")
                   : "hex(" + QByteArray::number(v.type, 16) + "):";
        appendHexBytes(out, v.text ? stringData(*v.text) : v.data);
    }
    out += '\n';
}

QByteArray serialize(const Image& image) {
    // Room for every value's longest form, so that the bytes are never moved while they grow.
    qsizetype room = kHeader.size() + 2;
    for (const Key& key : image.keys) {
        room += key.path.size() * 3 + 4;
        for (const Value& v : key.values)
            room += (v.name.size() + 1) * 6 + 16 + v.data.size() * 3 +
                    (v.text ? (v.text->size() + 1) * 6 : 0);
    }
    QByteArray out;
    out.reserve(room);
    AppendUtf8(out, kHeader);
    out += '\n';
    for (const Key& key : image.keys) {
        out += "\n[";
        AppendUtf8(out, key.path);
        out += "]\n";
        for (const Value& v : key.values)
            appendValueLine(out, v);
    }
    return out;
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
    const QString tooLarge = QStringLiteral("Cannot read \"%1\": the file is larger than %2 MB")
                                 .arg(path)
                                 .arg(kMaxFileSize >> 20);
    if (file.status.st_size > kMaxFileSize) {
        *error = tooLarge;
        return false;
    }
    // Read to the end, within the limit, however much the file grew since its size was taken.
    // The bytes are read straight into the buffer, made at the file's size with room for the read
    // that finds the end (and grown when the file grew).
    constexpr qsizetype kStep = 65536;
    bytes->reserve(qsizetype(file.status.st_size) + kStep);
    for (;;) {
        const qsizetype at = bytes->size();
        const qsizetype room = std::max(kStep, bytes->capacity() - at);
        bytes->resize(at + room);
        const ssize_t got = readSome(file.fd.get(), bytes->data() + at, size_t(room));
        const int readError = errno;
        bytes->resize(at + std::max<qsizetype>(got, 0));
        if (got == 0)
            return true;
        if (got < 0 || bytes->size() > kMaxFileSize) {
            *error =
                got < 0
                    ? QStringLiteral("Cannot read \"%1\": %2").arg(path, systemErrorText(readError))
                    : tooLarge;
            bytes->clear();
            return false;
        }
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
        d_->image = parseImage(bytes, d_->rootName());
}

TRegistry::~TRegistry() = default;

QString TRegistry::defaultFilePath() {
    return configHome() + QStringLiteral("/wexlo/registry.reg");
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
        d_->record(Op{OpKind::CreateKey, *path, {}});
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
    if (!v->text)
        return dataString(v->data);
    const qsizetype nul = v->text->indexOf(QChar(u'\0'));
    return nul < 0 ? *v->text : v->text->left(nul);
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
    d_->record(Op{OpKind::SetValue, *d_->currentKey,
                  Value{name, quint32(RegDataType::Integer), {}, dwordData(value)}});
    return true;
}

bool TRegistry::WriteString(const QString& name, const QString& value) {
    if (!d_->canWrite(name))
        return false;
    d_->record(Op{OpKind::SetValue, *d_->currentKey,
                  Value{name, quint32(RegDataType::String), value, {}}});
    return true;
}

bool TRegistry::WriteBinary(const QString& name, const QByteArray& value) {
    if (!d_->canWrite(name))
        return false;
    d_->record(Op{OpKind::SetValue, *d_->currentKey,
                  Value{name, quint32(RegDataType::Binary), {}, value}});
    return true;
}

bool TRegistry::DeleteValue(const QString& name) {
    if (!d_->canWrite(name))
        return false;
    if (!d_->value(name))
        return d_->fail(QStringLiteral("The registry value \"%1\" does not exist").arg(name));
    d_->record(Op{OpKind::DeleteValue, *d_->currentKey, Value{name, 0, {}, {}}});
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

    const QByteArray out = serialize(merged);
    if (out.size() > kMaxFileSize)
        return fail(QStringLiteral("the file would be larger than %1 MB").arg(kMaxFileSize >> 20));
    if (!writeFileAtomically(d_->filePath, out, &reason))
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
