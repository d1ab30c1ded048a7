// The ini image keeps the file's bytes and, per line, where the line lies in them, so that lines
// no edit touches are written back exactly. The names of header and key lines are decoded once,
// at parse time, and indexed ignoring ASCII letter case; a value is decoded when it is read.
#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/SafeSave.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace wexlo {

namespace {

constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;
const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom("\xFF\xFE");

enum class LineKind : quint8 { Other, Comment, Header, Key };
enum class LineEnd : quint8 { None, Lf, CrLf, Cr };

QByteArrayView lineEndBytes(LineEnd end) {
    switch (end) {
    case LineEnd::Lf:
        return "\n";
    case LineEnd::CrLf:
        return "\r\n";
    case LineEnd::Cr:
        return "\r";
    case LineEnd::None:
        break;
    }
    return {};
}

struct Line {
    // Where the line's bytes (without the line end) lie in the source; offset -1 for a line made
    // by an edit, whose content is text, or for a key line made by an edit name, "=" and text.
    qsizetype offset = -1;
    qsizetype length = 0;
    QString text;
    bool keyEqualsText = false;
    LineEnd end = LineEnd::None;
    LineKind kind = LineKind::Other;
    // Header: the section name; key line: the key; both trimmed.
    QString name;
    // Key line made by an edit: the value, trimmed.
    QString value;
    // Key line of the source: where its value's bytes (trimmed) lie there. They are decoded only
    // when the value is read, so that a huge value nobody reads costs no text.
    qsizetype valueOffset = 0;
    qsizetype valueLength = 0;
};

// A section or key name as a hash key that compares ignoring ASCII letter case. The hash of the
// folded name is computed once, so that probing the table rarely has to read the name itself.
struct NameKey {
    explicit NameKey(const QString& n) : name(n) {
        // FNV-1a over the folded code units, then a 64-bit finaliser for well-mixed low bits.
        quint64 h = 14695981039346656037ULL;
        const auto* p = reinterpret_cast<const char16_t*>(name.constData());
        for (const auto* e = p + name.size(); p != e; ++p) {
            const char16_t c = *p;
            h = (h ^ ((c >= u'A' && c <= u'Z') ? c + 32u : c)) * 1099511628211ULL;
        }
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        hash = size_t(h);
    }
    QString name;
    size_t hash = 0;
};

bool operator==(const NameKey& a, const NameKey& b) {
    const qsizetype n = a.name.size();
    if (a.hash != b.hash || n != b.name.size())
        return false;
    const auto* p = reinterpret_cast<const char16_t*>(a.name.constData());
    const auto* q = reinterpret_cast<const char16_t*>(b.name.constData());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = p[i];
        const char16_t y = q[i];
        if (x != y &&
            ((x >= u'A' && x <= u'Z') ? x + 32u : x) != ((y >= u'A' && y <= u'Z') ? y + 32u : y))
            return false;
    }
    return true;
}

size_t qHash(const NameKey& key, size_t seed) {
    return key.hash ^ seed;
}

// A position in a list, -1 until set: lets one look-up both find and claim a name's slot.
struct Slot {
    qsizetype index = -1;
};

using NameIndex = QHash<NameKey, Slot>;

struct Section {
    Line header;
    std::vector<Line> lines;
    // Key -> index in lines of the first line of that key.
    NameIndex keyIndex;
};

bool isBlank(char16_t c) {
    return c <= 0x20;
}

QStringView trimmed(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b].unicode()))
        ++b;
    while (e > b && isBlank(s[e - 1].unicode()))
        --e;
    return s.sliced(b, e - b);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence. With
// these rules decoding and encoding again gives back the same bytes.
bool isValidUtf8(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* e = s + bytes.size();
    while (s < e) {
        // ASCII, eight bytes at a time.
        quint64 word = 0;
        if (e - s >= 8 && (std::memcpy(&word, s, 8), (word & 0x8080808080808080ULL) == 0)) {
            s += 8;
            continue;
        }
        const unsigned c = *s;
        if (c < 0x80) {
            ++s;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        if (e - s < len)
            return false;
        for (int i = 1; i < len; ++i) {
            const unsigned b = s[i];
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        s += len;
    }
    return true;
}

// UTF-16 LE code units as text; an odd last byte is left out (see Data::oddByte).
QString utf16LeToText(QByteArrayView bytes) {
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(char16_t(quint8(bytes[2 * i]) | (quint8(bytes[2 * i + 1]) << 8)));
    return text;
}

QByteArray textToUtf16Le(QStringView text) {
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        out[2 * i] = char(u & 0xFF);
        out[2 * i + 1] = char(u >> 8);
    }
    return out;
}

// The lines of a UTF-16 file are cut on a UTF-8 form of its code units in which a lone surrogate
// takes the three bytes of its code point (as in UTF-8 before surrogates were barred), so that
// every file is written back exactly.
QByteArray codeUnitsToUtf8(QStringView text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            cp = QChar::surrogateToUcs4(char16_t(cp), text[++i].unicode());
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The inverse of codeUnitsToUtf8 (its input is always well formed).
QString utf8ToCodeUnits(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* e = s + bytes.size();
    while (s < e) {
        const unsigned c = *s;
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (e - s < len)
            break;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int i = 1; i < len; ++i)
            cp = (cp << 6) | (s[i] & 0x3F);
        s += len;
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
    }
    return out;
}

QString decode(QByteArrayView bytes, IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf8: {
        // QString::fromUtf8 drops a U+FEFF that starts the bytes: one that starts a name or a
        // value is data (only the file's own mark is skipped, by parse).
        if (bytes.startsWith(kUtf8Bom)) {
            QString text = QString::fromUtf8(bytes.sliced(kUtf8Bom.size()));
            text.prepend(QChar(0xFEFF));
            return text;
        }
        return QString::fromUtf8(bytes);
    }
    case IniEncoding::Ansi:
        return AnsiBytesToText(bytes);
    case IniEncoding::Utf16Le:
        break;
    }
    return utf8ToCodeUnits(bytes);
}

// Text to the bytes of encoding; for UTF-16 LE the file's bytes, not the form lines are cut on.
QByteArray encode(QStringView text, IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf8:
        return text.toUtf8();
    case IniEncoding::Ansi:
        return TextToAnsiBytes(text);
    case IniEncoding::Utf16Le:
        break;
    }
    return textToUtf16Le(text);
}

bool fitsAnsi(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return AnsiBytesToText(TextToAnsiBytes(text)) == text;
    }
    return true;
}

// Classifies the line of source that runs from begin to end, and fills its name and where its
// value lies in source. The marks "[", "]", ";" and "=" and the blanks trimmed (U+0000 to U+0020)
// are single bytes of the same value in UTF-8 and in Windows-1252, so the line is cut on its
// bytes and only the name is decoded.
void classify(Line& line, const char* source, const char* begin, const char* end,
              IniEncoding encoding) {
    auto isBlankByte = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    auto trim = [](const char*& b, const char*& e) {
        while (b != e && static_cast<unsigned char>(*b) <= 0x20)
            ++b;
        while (e != b && static_cast<unsigned char>(e[-1]) <= 0x20)
            --e;
    };
    auto text = [encoding, &trim](const char* b, const char* e) {
        trim(b, e);
        return decode(QByteArrayView(b, e - b), encoding);
    };
    while (begin != end && isBlankByte(*begin))
        ++begin;
    if (begin == end)
        return;
    if (*begin == '[') {
        line.kind = LineKind::Header;
        const char* close = std::find(begin + 1, end, ']');
        line.name = text(begin + 1, close);
        return;
    }
    if (*begin == ';') {
        line.kind = LineKind::Comment;
        return;
    }
    const char* eq = std::find(begin, end, '=');
    if (eq == end)
        return;
    line.name = text(begin, eq);
    if (line.name.isEmpty())
        return;
    line.kind = LineKind::Key;
    const char* valueBegin = eq + 1;
    trim(valueBegin, end);
    line.valueOffset = valueBegin - source;
    line.valueLength = end - valueBegin;
}

// A header line made by an edit.
Line makeHeaderLine(const QString& text, LineEnd end) {
    Line line;
    line.text = text;
    line.end = end;
    const QByteArray bytes = text.toUtf8();
    classify(line, bytes.constData(), bytes.constData(), bytes.constData() + bytes.size(),
             IniEncoding::Utf8);
    return line;
}

// The line "key=value" for names that checkKeyName() accepts and a value as storedValue() gives
// it, made without copying the value: it reads as classify() would read that text.
Line makeKeyLine(const QString& key, const QString& value, LineEnd end) {
    Line line;
    line.kind = LineKind::Key;
    line.keyEqualsText = true;
    line.name = key;
    line.text = value;
    const QStringView kept = trimmed(value);
    line.value = kept.size() == value.size() ? value : kept.toString();
    line.end = end;
    return line;
}

QString stripQuotes(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.sliced(1, value.size() - 2);
    }
    return value;
}

QString checkText(QStringView text, const QString& what) {
    // Qt's searches look at many characters at once; the loop below runs only for a text that
    // holds one of these.
    if (!text.contains(u'\r') && !text.contains(u'\n') && !text.contains(u'\0') &&
        text.isValidUtf16())
        return {};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n')
            return QStringLiteral("%1 holds a line break").arg(what);
        if (c == 0)
            return QStringLiteral("%1 holds a NUL character").arg(what);
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            return QStringLiteral("%1 holds an unpaired surrogate").arg(what);
    }
    return {};
}

} // namespace

struct IniFile::Data {
    IniQuotes quotes = IniQuotes::Keep;
    // The file's bytes after any byte-order mark; lines read from the file point into them.
    QByteArray source;
    // The encoding of source.
    IniEncoding readEncoding = IniEncoding::Utf8;
    // The encoding the image is written in.
    IniEncoding encoding = IniEncoding::Utf8;
    bool bom = false;
    // The last byte of a UTF-16 file of odd length (cut short): written back at the end.
    std::optional<char> oddByte;
    bool existed = false;
    LineEnd lineEnd = LineEnd::Lf;
    // Lines before the first header.
    std::vector<Line> preamble;
    std::vector<Section> sections;
    // Section name -> index in sections of its first copy.
    NameIndex sectionIndex;

    void rebuildSectionIndex() {
        // Walking backwards leaves the first copy of each name in the index.
        sectionIndex.clear();
        for (qsizetype i = qsizetype(sections.size()) - 1; i >= 0; --i)
            sectionIndex.insert(NameKey{sections[i].header.name}, Slot{i});
    }

    static void rebuildKeyIndex(Section& s) {
        s.keyIndex.clear();
        for (qsizetype i = qsizetype(s.lines.size()) - 1; i >= 0; --i) {
            if (s.lines[i].kind == LineKind::Key)
                s.keyIndex.insert(NameKey{s.lines[i].name}, Slot{i});
        }
    }

    const Section* findSection(const QString& name) const {
        auto it = sectionIndex.constFind(NameKey{name});
        return it == sectionIndex.constEnd() ? nullptr : &sections[it->index];
    }
    Section* findSection(const QString& name) {
        auto it = sectionIndex.constFind(NameKey{name});
        return it == sectionIndex.constEnd() ? nullptr : &sections[it->index];
    }

    static const Line* findKey(const Section& s, const QString& key) {
        auto it = s.keyIndex.constFind(NameKey{key});
        return it == s.keyIndex.constEnd() ? nullptr : &s.lines[it->index];
    }

    QString readValue(const Line& line) const {
        const QString value =
            line.offset < 0
                ? line.value
                : decode(QByteArrayView(source).sliced(line.valueOffset, line.valueLength),
                         readEncoding);
        return quotes == IniQuotes::StripOnePair ? stripQuotes(value) : value;
    }

    // A new line's text must survive the encoding: a legacy file that cannot hold it is written
    // in UTF-8 from now on.
    void admit(QStringView text) {
        if (encoding == IniEncoding::Ansi && !fitsAnsi(text))
            encoding = IniEncoding::Utf8;
    }

    // Line ends are ASCII: in UTF-16 LE each byte of them takes two.
    void appendEnd(QByteArray& out, LineEnd end) const {
        const QByteArrayView bytes = lineEndBytes(end);
        if (encoding != IniEncoding::Utf16Le) {
            out += bytes;
            return;
        }
        for (const char c : bytes) {
            out += c;
            out += '\0';
        }
    }

    void appendText(QByteArray& out, QStringView text) const {
        if (encoding == IniEncoding::Utf8)
            AppendUtf8(out, text);
        else
            out += encode(text, encoding);
    }

    void appendLine(QByteArray& out, const Line& line, bool& needEnd) const {
        if (needEnd)
            appendEnd(out, lineEnd);
        if (line.offset < 0) {
            if (line.keyEqualsText) {
                appendText(out, line.name);
                appendText(out, u"=");
            }
            appendText(out, line.text);
        } else {
            const QByteArrayView raw = QByteArrayView(source).sliced(line.offset, line.length);
            if (encoding == readEncoding && encoding != IniEncoding::Utf16Le)
                out += raw;
            else
                out += encode(decode(raw, readEncoding), encoding);
        }
        appendEnd(out, line.end);
        needEnd = line.end == LineEnd::None;
    }
};

IniFile::IniFile(IniQuotes quotes) : d_(std::make_unique<Data>()) {
    d_->quotes = quotes;
}

IniFile::~IniFile() = default;
IniFile::IniFile(const IniFile& other) : d_(std::make_unique<Data>(*other.d_)) {}
IniFile& IniFile::operator=(const IniFile& other) {
    if (this != &other)
        *d_ = *other.d_;
    return *this;
}
IniFile::IniFile(IniFile&& other) noexcept : d_(std::make_unique<Data>()) {
    d_.swap(other.d_);
}
IniFile& IniFile::operator=(IniFile&& other) noexcept {
    d_.swap(other.d_);
    return *this;
}

void IniFile::parse(const QByteArray& bytes) {
    Data& d = *d_;
    const IniQuotes quotes = d.quotes;
    d = Data();
    d.quotes = quotes;

    d.source = bytes;
    if (d.source.startsWith(kUtf16LeBom)) {
        const QByteArrayView units = QByteArrayView(bytes).sliced(kUtf16LeBom.size());
        d.bom = true;
        d.source = codeUnitsToUtf8(utf16LeToText(units));
        if (units.size() % 2)
            d.oddByte = units.back();
        d.readEncoding = IniEncoding::Utf16Le;
        d.encoding = IniEncoding::Utf16Le;
    } else {
        if (d.source.startsWith(kUtf8Bom)) {
            d.bom = true;
            d.source.remove(0, kUtf8Bom.size());
        }
        d.readEncoding = isValidUtf8(d.source) ? IniEncoding::Utf8 : IniEncoding::Ansi;
        d.encoding = d.readEncoding;
    }
    const QByteArrayView body(d.source);
    const IniEncoding encoding = d.readEncoding;

    bool sawEnd = false;
    std::vector<Line>* target = &d.preamble;
    Section* current = nullptr;
    const char* data = body.data();
    const qsizetype n = body.size();
    qsizetype pos = 0;
    // The next LF and CR at or after pos (n when there is none), each searched for again only
    // once passed, so that the search reads each byte once however long the lines are.
    auto findFrom = [data, n](char c, qsizetype from) {
        const void* at = from < n ? std::memchr(data + from, c, size_t(n - from)) : nullptr;
        return at ? static_cast<const char*>(at) - data : n;
    };
    qsizetype nextLf = findFrom('\n', 0);
    qsizetype nextCr = findFrom('\r', 0);
    while (pos < n) {
        if (nextLf < pos)
            nextLf = findFrom('\n', pos);
        if (nextCr < pos)
            nextCr = findFrom('\r', pos);
        const qsizetype stop = std::min(nextLf, nextCr);
        Line line;
        line.offset = pos;
        line.length = stop - pos;
        pos = stop;
        if (stop < n) {
            if (data[stop] == '\n') {
                line.end = LineEnd::Lf;
                pos = stop + 1;
            } else if (stop + 1 < n && data[stop + 1] == '\n') {
                line.end = LineEnd::CrLf;
                pos = stop + 2;
            } else {
                line.end = LineEnd::Cr;
                pos = stop + 1;
            }
            if (!sawEnd) {
                d.lineEnd = line.end;
                sawEnd = true;
            }
        }

        classify(line, data, data + line.offset, data + stop, encoding);
        if (line.kind == LineKind::Header) {
            d.sections.emplace_back();
            current = &d.sections.back();
            current->header = std::move(line);
            target = &current->lines;
            continue;
        }
        if (line.kind == LineKind::Key && current) {
            // Only the first line of a key is read.
            Slot& slot = current->keyIndex[NameKey{line.name}];
            if (slot.index < 0)
                slot.index = qsizetype(current->lines.size());
        }
        target->push_back(std::move(line));
    }
    d.rebuildSectionIndex();
}

bool IniFile::load(const QString& path, QString* error) {
    const IniQuotes quotes = d_->quotes;
    *d_ = Data();
    d_->quotes = quotes;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, reason);
        return false;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    if (info.isDir())
        return fail(QStringLiteral("it is a folder"));
    // A FIFO or a device could block the reader or never end.
    if (!info.isFile())
        return fail(QStringLiteral("it is not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QString tooLarge =
        QStringLiteral("the file is larger than %1 MB").arg(kMaxFileSize >> 20);
    if (file.size() > kMaxFileSize)
        return fail(tooLarge);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (bytes.size() > kMaxFileSize)
        return fail(tooLarge);
    parse(bytes);
    d_->existed = true;
    return true;
}

bool IniFile::fileExisted() const {
    return d_->existed;
}

QByteArray IniFile::toBytes() const {
    const Data& d = *d_;
    // Room for every line in its longest form, so that the bytes are never moved as they grow:
    // a line of the source written in another encoding at most triples (Windows-1252 written as
    // UTF-8), a made line takes at most three bytes per code unit, its line end at most four.
    const bool sameBytes = d.encoding == d.readEncoding && d.encoding != IniEncoding::Utf16Le;
    qsizetype room = d.source.size() * (sameBytes ? 1 : 3) + 8;
    auto count = [&room](const Line& line) {
        room += (line.offset < 0 ? (line.text.size() + line.name.size() + 1) * 3 : 0) + 4;
    };
    for (const Line& line : d.preamble)
        count(line);
    for (const Section& s : d.sections) {
        count(s.header);
        for (const Line& line : s.lines)
            count(line);
    }
    QByteArray out;
    out.reserve(room);
    if (d.bom)
        out += d.encoding == IniEncoding::Utf16Le ? kUtf16LeBom : kUtf8Bom;
    bool needEnd = false;
    for (const Line& line : d.preamble)
        d.appendLine(out, line, needEnd);
    for (const Section& s : d.sections) {
        d.appendLine(out, s.header, needEnd);
        for (const Line& line : s.lines)
            d.appendLine(out, line, needEnd);
    }
    if (d.oddByte && d.encoding == IniEncoding::Utf16Le)
        out += *d.oddByte;
    return out;
}

bool IniFile::save(const QString& path, QString* error) const {
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, reason);
        return false;
    };
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("it is a folder"));
    const QByteArray bytes = toBytes();
    // A file that load() would refuse is not written: every section in it would be lost.
    if (bytes.size() > kMaxFileSize)
        return fail(QStringLiteral("the file would be larger than %1 MB").arg(kMaxFileSize >> 20));
    QString reason;
    if (!writeFileAtomically(path, bytes, &reason))
        return fail(reason);
    return true;
}

IniEncoding IniFile::encoding() const {
    return d_->encoding;
}
bool IniFile::hasByteOrderMark() const {
    return d_->bom;
}
QByteArray IniFile::lineEnd() const {
    return lineEndBytes(d_->lineEnd).toByteArray();
}

QStringList IniFile::sections() const {
    QStringList out;
    out.reserve(qsizetype(d_->sections.size()));
    for (const Section& s : d_->sections)
        out.append(s.header.name);
    return out;
}

bool IniFile::hasSection(const QString& section) const {
    return d_->findSection(section);
}

bool IniFile::sectionExists(const QString& section) const {
    const Section* s = d_->findSection(section);
    return s && !s->keyIndex.isEmpty();
}

bool IniFile::hasKey(const QString& section, const QString& key) const {
    const Section* s = d_->findSection(section);
    return s && Data::findKey(*s, key);
}

std::optional<QString> IniFile::find(const QString& section, const QString& key) const {
    const Section* s = d_->findSection(section);
    if (!s)
        return std::nullopt;
    const Line* line = Data::findKey(*s, key);
    if (!line)
        return std::nullopt;
    return d_->readValue(*line);
}

QString IniFile::value(const QString& section, const QString& key,
                       const QString& defaultValue) const {
    return find(section, key).value_or(defaultValue);
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    for (const IniEntry& e : values(section))
        out.append(e.key);
    return out;
}

QList<IniEntry> IniFile::values(const QString& section) const {
    QList<IniEntry> out;
    const Section* s = d_->findSection(section);
    if (!s)
        return out;
    out.reserve(s->keyIndex.size());
    for (qsizetype i = 0; i < qsizetype(s->lines.size()); ++i) {
        const Line& line = s->lines[i];
        if (line.kind != LineKind::Key)
            continue;
        // Only the first line of each key counts.
        if (s->keyIndex.value(NameKey{line.name}).index == i)
            out.append({line.name, d_->readValue(line)});
    }
    return out;
}

QString IniFile::checkSectionName(const QString& section) {
    if (section.isEmpty())
        return QStringLiteral("The section name is empty");
    if (QString reason = checkText(section, QStringLiteral("The section name")); !reason.isEmpty())
        return reason;
    if (section.contains(u']'))
        return QStringLiteral("The section name holds \"]\"");
    if (trimmed(section).size() != section.size())
        return QStringLiteral("The section name starts or ends with a blank");
    return {};
}

QString IniFile::checkKeyName(const QString& key) {
    if (key.isEmpty())
        return QStringLiteral("The key name is empty");
    if (QString reason = checkText(key, QStringLiteral("The key name")); !reason.isEmpty())
        return reason;
    if (key.contains(u'='))
        return QStringLiteral("The key name holds \"=\"");
    if (key.startsWith(u'[') || key.startsWith(u';'))
        return QStringLiteral("The key name starts with \"%1\"").arg(key.front());
    if (trimmed(key).size() != key.size())
        return QStringLiteral("The key name starts or ends with a blank");
    return {};
}

QString IniFile::checkValue(const QString& value) {
    return checkText(value, QStringLiteral("The value"));
}

QString IniFile::storedValue(const QString& value) {
    if (checkValue(value).isEmpty())
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\r' || c == u'\n') {
            out += u' ';
        } else if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            out += c;
            out += value[++i];
        } else if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else if (c != u'\0') {
            out += c;
        }
    }
    return out;
}

namespace {

// The first failed check of a section and a key name, with the names for the message. Values
// are never refused: they are stored in the form storedValue() gives.
QString checkEntry(const QString& section, const QString& key) {
    QString reason = IniFile::checkSectionName(section);
    if (reason.isEmpty())
        reason = IniFile::checkKeyName(key);
    if (reason.isEmpty())
        return {};
    // The names are shown on one line: a control character in them shows as "?".
    auto shown = [](QString name) {
        for (QChar& c : name) {
            if (c.unicode() < 0x20 || c.isSurrogate())
                c = u'?';
        }
        return name;
    };
    return QStringLiteral("%1 (section \"%2\", key \"%3\")")
        .arg(reason, shown(section), shown(key));
}

QString headerText(const QString& section) {
    QString text;
    text.reserve(section.size() + 2);
    text += u'[';
    text += section;
    text += u']';
    return text;
}

} // namespace

bool IniFile::setValue(const QString& section, const QString& key, const QString& value,
                       QString* error) {
    if (QString reason = checkEntry(section, key); !reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    Data& d = *d_;
    const QString stored = storedValue(value);
    Section* s = d.findSection(section);
    if (!s) {
        d.admit(section);
        Section added;
        added.header = makeHeaderLine(headerText(section), d.lineEnd);
        d.sections.push_back(std::move(added));
        d.sectionIndex.insert(NameKey{section}, Slot{qsizetype(d.sections.size()) - 1});
        s = &d.sections.back();
    }
    d.admit(key);
    d.admit(stored);
    auto it = s->keyIndex.constFind(NameKey{key});
    if (it != s->keyIndex.constEnd()) {
        Line& line = s->lines[it->index];
        // The replaced line keeps its own line end.
        line = makeKeyLine(key, stored, line.end);
        return true;
    }
    qsizetype at = 0;
    for (qsizetype i = qsizetype(s->lines.size()) - 1; i >= 0; --i) {
        if (s->lines[i].kind == LineKind::Key) {
            at = i + 1;
            break;
        }
    }
    // Every key line lies before the new one, so the index only gains it.
    s->lines.insert(s->lines.begin() + at, makeKeyLine(key, stored, d.lineEnd));
    s->keyIndex.insert(NameKey{key}, Slot{at});
    return true;
}

void IniFile::removeKey(const QString& section, const QString& key) {
    Section* s = d_->findSection(section);
    if (!s)
        return;
    const NameKey name{key};
    std::erase_if(s->lines, [&](const Line& line) {
        return line.kind == LineKind::Key && NameKey{line.name} == name;
    });
    Data::rebuildKeyIndex(*s);
}

void IniFile::eraseSection(const QString& section) {
    const NameKey name{section};
    if (!d_->sectionIndex.contains(name))
        return;
    std::erase_if(d_->sections, [&](const Section& s) { return NameKey{s.header.name} == name; });
    d_->rebuildSectionIndex();
}

bool IniFile::writeSection(const QString& section, const QList<IniEntry>& entries, QString* error) {
    auto refuse = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (QString reason = checkSectionName(section); !reason.isEmpty())
        return refuse(reason);
    for (const IniEntry& e : entries) {
        if (QString reason = checkEntry(section, e.key); !reason.isEmpty())
            return refuse(reason);
    }
    Data& d = *d_;
    Section fresh;
    d.admit(section);
    fresh.header = makeHeaderLine(headerText(section), d.lineEnd);
    fresh.lines.reserve(entries.size());
    for (const IniEntry& e : entries) {
        Slot& slot = fresh.keyIndex[NameKey{e.key}];
        if (slot.index >= 0)
            continue;
        slot.index = qsizetype(fresh.lines.size());
        const QString stored = storedValue(e.value);
        d.admit(e.key);
        d.admit(stored);
        fresh.lines.push_back(makeKeyLine(e.key, stored, d.lineEnd));
    }
    const NameKey name{section};
    auto it = d.sectionIndex.constFind(name);
    if (it == d.sectionIndex.constEnd()) {
        d.sections.push_back(std::move(fresh));
        d.sectionIndex.insert(name, Slot{qsizetype(d.sections.size()) - 1});
        return true;
    }
    const qsizetype first = it->index;
    d.sections[first] = std::move(fresh);
    for (qsizetype i = qsizetype(d.sections.size()) - 1; i > first; --i) {
        if (NameKey{d.sections[i].header.name} == name)
            d.sections.erase(d.sections.begin() + i);
    }
    d.rebuildSectionIndex();
    return true;
}

// --- IniTransaction -----------------------------------------------------------------------------

IniTransaction::IniTransaction(const QString& iniPath, const QString& lockFolder, IniQuotes quotes)
    : path_(iniPath), lockPath_(lockFilePathFor(iniPath, lockFolder)), ini_(quotes) {}

IniTransaction::~IniTransaction() = default;

QString IniTransaction::lockFilePathFor(const QString& iniPath, const QString& lockFolder) {
    if (lockFolder.isEmpty())
        return iniPath + QStringLiteral(".lock");
    const QFileInfo info(iniPath);
    const QByteArray hash =
        QCryptographicHash::hash(info.absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    return QDir(lockFolder)
        .filePath(info.fileName() + u'-' + QString::fromLatin1(hash) + QStringLiteral(".lock"));
}

bool IniTransaction::begin(QString* error, std::chrono::milliseconds wait) {
    lock_.reset();
    auto fail = [&](const QString& reason) {
        lock_.reset();
        if (error)
            *error = reason;
        return false;
    };
    QDir().mkpath(QFileInfo(lockPath_).absolutePath());
    lock_ = std::make_unique<FileLock>(lockPath_);
    if (!lock_->lock(wait)) {
        switch (lock_->error()) {
        case QLockFile::LockFailedError:
            return fail(QStringLiteral("Cannot lock \"%1\": another process holds the lock file "
                                       "\"%2\"")
                            .arg(path_, lockPath_));
        case QLockFile::PermissionError:
            return fail(QStringLiteral("Cannot lock \"%1\": the lock file \"%2\" cannot be "
                                       "created")
                            .arg(path_, lockPath_));
        default:
            return fail(QStringLiteral("Cannot lock \"%1\" with the lock file \"%2\"")
                            .arg(path_, lockPath_));
        }
    }
    QString reason;
    if (!ini_.load(path_, &reason))
        return fail(reason);
    return true;
}

IniFile& IniTransaction::ini() {
    return ini_;
}
bool IniTransaction::commit(QString* error) {
    if (!isLocked()) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": the file was not locked and read first")
                         .arg(path_);
        return false;
    }
    const bool ok = ini_.save(path_, error);
    lock_.reset();
    return ok;
}

bool IniTransaction::isLocked() const {
    return lock_ && lock_->isLocked();
}

QString IniTransaction::lockFilePath() const {
    return lockPath_;
}

} // namespace wexlo
