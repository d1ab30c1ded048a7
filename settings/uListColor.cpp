// Colour-coding schemes: the scheme list, one scheme, the colour file and the word cutter.
#include "settings/uListColor.h"

#include "platform/IniFile.h"
#include "util/VantuStrings.h"

namespace wexlo {

namespace {

// Delimiter pairs are numbered 0 to 99.
constexpr int kDelimiterPairs = 100;

// The built-in word separators, used when no scheme is attached: space ! " % ' ( ) * + , - . /
// : ; < = > ? [ \ ] ^ ` { | }, the middle dot and the euro sign.
bool isBuiltInSeparator(char16_t c) {
    return (c >= 0x20 && c <= 0x22) || c == 0x25 || (c >= 0x27 && c <= 0x2F) ||
           (c >= 0x3A && c <= 0x3F) || (c >= 0x5B && c <= 0x5E) || c == 0x60 ||
           (c >= 0x7B && c <= 0x7D) || c == 0xB7 || c == 0x20AC;
}

} // namespace

// --- One scheme ---------------------------------------------------------------------------------

TColorCoding::TColorCoding() = default;
TColorCoding::~TColorCoding() = default;

// The pair list is cleared before the section is read, so reading a scheme again replaces its
// pairs.
void TColorCoding::ReadFromIni(const IniFile& _ini, const QString& _section) {
    FHint = TrimCtl(_ini.value(_section, QStringLiteral("Hint")));
    FWordSeparator = _ini.value(_section, QStringLiteral("WordSeparator"));
    separators_ = TColorCharSet(FWordSeparator);
    FLittDelList.clear();
    // Pairs are read from number 0 up and stop at the first missing or blank start: with
    // LittDelStart0, 1 and 3 set, pair 3 is never read. An end may be empty.
    for (int n = 0; n < kDelimiterPairs; ++n) {
        const QString number = QString::number(n);
        QString start = TrimCtl(_ini.value(_section, QStringLiteral("LittDelStart") + number));
        if (start.isEmpty())
            break;
        QString end = TrimCtl(_ini.value(_section, QStringLiteral("LittDelEnd") + number));
        FLittDelList.push_back({std::move(start), std::move(end)});
    }
    FColorRuleList.ReadFromIni(_ini, _section);
}

// Takes the first pair in list order whose start begins _s and whose end follows it; an empty end
// makes the rest of _s the literal. Example with start and end both "'": _s = "'ab'c" finds the
// end at 3, so the literal is "'ab'" and _s becomes "c". A start without an end falls through to
// the next pair, and false leaves _s unchanged.
bool TColorCoding::HandleLitteralDelimiter(QStringView& _s, QStringView& _LittString) const {
    _LittString = {};
    for (const TLitteralDelimiter& pair : FLittDelList) {
        if (!_s.startsWith(pair.Start))
            continue;
        if (pair.End.isEmpty()) {
            _LittString = _s;
            _s = _s.mid(_s.size());
            return true;
        }
        const qsizetype end = _s.indexOf(pair.End, pair.Start.size());
        if (end < 0)
            continue;
        const qsizetype length = end + pair.End.size();
        _LittString = _s.left(length);
        _s = _s.mid(length);
        return true;
    }
    return false;
}

// The first rule in list order whose CheckString accepts wins; nullptr when none does.
const TColorRule* TColorCoding::FindRule(QStringView _scope, QStringView _s, int _curline) const {
    for (int i = 0; i < FColorRuleList.Count(); ++i) {
        const TColorRule& rule = FColorRuleList.RItems(i);
        if (rule.CheckString(_scope, _s, _curline))
            return &rule;
    }
    return nullptr;
}

// --- The scheme list ----------------------------------------------------------------------------

TColorCodingList::TColorCodingList() = default;
TColorCodingList::~TColorCodingList() = default;

// Binary search by XCompareText, so FItems must stay sorted by that comparison; on a miss Index is
// the insertion point that keeps the order.
bool TColorCodingList::find(const QString& Name, size_t& Index) const {
    size_t lo = 0;
    size_t hi = FItems.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = XCompareText(FItems[mid].name, Name);
        if (c == 0) {
            Index = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    Index = lo;
    return false;
}

int TColorCodingList::Add(const QString& Name, std::shared_ptr<const TColorCoding> Scheme) {
    size_t index = 0;
    // A null scheme or a name already present, as XCompareText compares it, is rejected with -1.
    if (!Scheme || find(Name, index))
        return -1;
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index),
                  Item{Name, std::move(Scheme)});
    return static_cast<int>(index);
}

int TColorCodingList::IndexOf(const QString& Name) const {
    size_t index = 0;
    return find(Name, index) ? static_cast<int>(index) : -1;
}

std::shared_ptr<const TColorCoding> TColorCodingList::Find(const QString& Name) const {
    size_t index = 0;
    return find(Name, index) ? FItems[index].scheme : nullptr;
}

std::shared_ptr<const TColorCoding> TColorCodingList::FindOrDefault(const QString& Name,
                                                                    bool* Found) const {
    auto scheme = Find(Name);
    // Found tells only whether Name itself exists; when the default scheme is missing too, nullptr
    // is returned.
    if (Found)
        *Found = scheme != nullptr;
    if (!scheme)
        scheme = Find(DefaultColorCodingName);
    return scheme;
}

void TColorCodingList::Clear() {
    FItems.clear();
}

void TColorCodingList::ReadFromIni(const IniFile& _ini) {
    for (const QString& section : _ini.sections()) {
        // A section whose name is already in the list keeps the earlier scheme.
        if (IndexOf(section) >= 0)
            continue;
        auto scheme = std::make_shared<TColorCoding>();
        scheme->ReadFromIni(_ini, section);
        Add(section, std::move(scheme));
    }
}

bool ReadColorCodingFile(const QString& Path, TColorCodingList& Result, QString* Error) {
    IniFile ini(IniQuotes::StripOnePair);
    QString error;
    if (Error)
        Error->clear();
    if (!ini.load(Path, &error)) {
        if (Error)
            *Error = error;
        return false;
    }
    // A missing file is no load error but still returns false, with Error left empty.
    if (!ini.fileExisted())
        return false;
    TColorCodingList loaded;
    loaded.ReadFromIni(ini);
    // Result changes only on success, swapped with the completely read list.
    Result.Swap(loaded);
    return true;
}

// --- The word cutter ----------------------------------------------------------------------------

bool IsColorSeparator(const TColorCoding* Scheme, QChar ch) {
    return Scheme ? Scheme->IsSeparator(ch) : isBuiltInSeparator(ch.unicode());
}

// An empty Rest gives an empty token. A leading separator is a one-character token; otherwise
// characters are taken up to the next separator, and a literal met on the way is taken whole,
// separators inside it included. Example, with a pair from '"' to '"' and separators that include
// the blank but not the quote: `ab"c d"e f` gives `ab"c d"e` and leaves ` f`. Without a scheme no
// literals are recognised.
QStringView NextColorToken(const TColorCoding* Scheme, QStringView& Rest) {
    const QStringView whole = Rest;
    if (Rest.isEmpty())
        return whole;
    if (IsColorSeparator(Scheme, Rest[0])) {
        Rest = Rest.mid(1);
        return whole.left(1);
    }
    qsizetype length = 0;
    while (!Rest.isEmpty() && !IsColorSeparator(Scheme, Rest[0])) {
        QStringView literal;
        if (Scheme && Scheme->HandleLitteralDelimiter(Rest, literal)) {
            length += literal.size();
            continue;
        }
        Rest = Rest.mid(1);
        ++length;
    }
    return whole.left(length);
}

} // namespace wexlo
