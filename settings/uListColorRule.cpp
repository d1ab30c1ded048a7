// One colour rule: reading its keys, preparing its masks and expressions, and its test.
#include "settings/uListColor.h"

#include "platform/IniFile.h"
#include "util/VantuRegex.h"
#include "util/VantuStrings.h"

#include <QChar>

namespace wexlo {

namespace {

// Lists of masks and expressions hold at most this many entries (numbers 0 to 99).
constexpr int kListSize = 100;

// The only mode under which a rule applies; it is compared exactly, so a mode written "Match" or
// "MATCH" makes the rule never apply.
const QString kMatch = QStringLiteral("match");

// Case-folds one UTF-16 code unit; masks store their literal characters folded so that a literal
// and a text character compare ignoring letter case.
char16_t folded(char16_t c) {
    return static_cast<char16_t>(QChar::toCaseFolded(char32_t(c)));
}
char16_t upper(char16_t c) {
    return static_cast<char16_t>(QChar::toUpper(char32_t(c)));
}
char16_t lower(char16_t c) {
    return static_cast<char16_t>(QChar::toLower(char32_t(c)));
}

} // namespace

// --- Character sets -----------------------------------------------------------------------------

TColorCharSet::TColorCharSet(const QString& Chars) : empty_(Chars.isEmpty()) {
    // ASCII codes set one bit in two 64-bit words: for example 'A' (65) sets bit 1 of word 1.
    // Every other code unit is kept once in others_, which contains() then searches linearly.
    for (const QChar ch : Chars) {
        const char16_t c = ch.unicode();
        if (c < 128)
            ascii_[c >> 6] |= quint64(1) << (c & 63);
        else if (!others_.contains(ch))
            others_.append(ch);
    }
}

// --- Masks --------------------------------------------------------------------------------------

// A wildcard mask read once: "*" any run of characters, "?" any one character, "[...]" one
// character of a set ("a-z" a range, a leading "!" for the characters outside it), every other
// character itself; letters compare ignoring case. There are no escapes. A mask with an unclosed
// "[" or an empty set cannot be read and is kept as such.
struct TColorRule::Mask {
    // A parsed mask is a flat list of items, each standing for one text character except Star; the
    // parsing is done once by the constructor, and matches() walks the items.
    enum class Kind { Literal, Any, Star, Set };
    struct Range {
        char16_t lo;
        char16_t hi;
    };
    struct Item {
        Kind kind = Kind::Literal;
        char16_t ch = 0; // Literal: the folded character
        bool negate = false;
        std::vector<Range> ranges; // Set
    };

    bool valid = false;
    std::vector<Item> items;

    // When parse fails, valid is false and the items parsed so far stay, but CheckString returns
    // false before ever calling matches() on such a mask.
    explicit Mask(QStringView mask) { valid = parse(mask); }

    bool parse(QStringView mask) {
        const qsizetype n = mask.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = mask[i].unicode();
            Item item;
            if (c == u'*') {
                // A run of stars collapses into one, so "a**b" parses as "a*b"; matches() can then
                // take a Star item as always followed by a non-Star item or by the end.
                if (!items.empty() && items.back().kind == Kind::Star)
                    continue;
                item.kind = Kind::Star;
            } else if (c == u'?') {
                item.kind = Kind::Any;
            } else if (c == u'[') {
                qsizetype j = i + 1;
                item.kind = Kind::Set;
                // A "!" right after "[" negates the set; "[!]" and "[]" leave close equal to j,
                // and a "[" with no later "]" gives close -1, and both make the whole mask
                // unreadable.
                if (j < n && mask[j] == u'!') {
                    item.negate = true;
                    ++j;
                }
                const qsizetype close = mask.indexOf(u']', j);
                if (close < 0 || close == j)
                    return false;
                for (qsizetype k = j; k < close; ++k) {
                    const char16_t lo = mask[k].unicode();
                    // A range needs two characters after the current one inside the brackets: in
                    // "[a-z]" this gives the range a to z, while in "[a-]" k + 2 reaches close, so
                    // "a" and "-" are stored as two single characters.
                    if (k + 2 < close && mask[k + 1] == u'-') {
                        item.ranges.push_back({lo, mask[k + 2].unicode()});
                        k += 2;
                    } else {
                        item.ranges.push_back({lo, lo});
                    }
                }
                // Jumps to the closing bracket; the loop's ++i then resumes just past it.
                i = close;
            } else {
                item.ch = folded(c);
            }
            items.push_back(std::move(item));
        }
        return true;
    }

    static bool inSet(const Item& item, char16_t c) {
        // Set bounds are stored as written, so the character is tried in four forms: "[A-Z]"
        // matches 'q' through upper('q') == 'Q'.
        const char16_t forms[] = {c, folded(c), upper(c), lower(c)};
        bool in = false;
        for (const Range& r : item.ranges) {
            for (const char16_t f : forms) {
                if (f >= r.lo && f <= r.hi) {
                    in = true;
                    break;
                }
            }
            if (in)
                break;
        }
        return in != item.negate;
    }

    static bool matchesOne(const Item& item, char16_t c) {
        switch (item.kind) {
        case Kind::Literal:
            return item.ch == folded(c);
        case Kind::Any:
            return true;
        case Kind::Set:
            return inSet(item, c);
        case Kind::Star:
            // A Star item is handled by matches() before it would reach here, so this case only
            // ends the switch.
            break;
        }
        return false;
    }

    // The whole of s against the mask: every item stands for one character except "*", so the
    // last "*" seen is the only point to go back to (no recursion, at most length of s times
    // length of the mask steps).
    bool matches(QStringView s) const {
        const size_t m = items.size();
        const qsizetype n = s.size();
        size_t p = 0;
        qsizetype i = 0;
        // starItem == m means no star has been seen yet, so a mismatch fails at once instead of
        // backtracking.
        size_t starItem = m; // none yet
        qsizetype starText = 0;
        while (i < n) {
            // On a star, first try letting it match nothing: remember the item and the text
            // position to come back to.
            if (p < m && items[p].kind == Kind::Star) {
                starItem = p++;
                starText = i;
            } else if (p < m && matchesOne(items[p], s[i].unicode())) {
                ++p;
                ++i;
            } else if (starItem < m) {
                p = starItem + 1;
                i = ++starText;
            } else {
                return false;
            }
        }
        // Stars left at the end of the mask match the empty rest, so "a*" matches "a".
        while (p < m && items[p].kind == Kind::Star)
            ++p;
        return p == m;
    }
};

// --- The rule -----------------------------------------------------------------------------------

TColorRule::TColorRule() = default;
TColorRule::~TColorRule() = default;

bool TColorRule::ReadFromIni(const IniFile& _ini, const QString& _section, const QString& _suffix) {
    auto read = [&](const char* key) {
        return TrimCtl(_ini.value(_section, QLatin1String(key) + _suffix));
    };
    auto readList = [&](const char* key) {
        QStringList list;
        const QString prefix = QLatin1String(key) + _suffix + u'x';
        for (int j = 0; j < kListSize; ++j) {
            const QString value = TrimCtl(_ini.value(_section, prefix + QString::number(j)));
            if (value.isEmpty())
                break;
            list.append(value);
        }
        return list;
    };

    // The name is read first: an empty name ends the rule list, and nothing else of that rule is
    // read.
    FRuleName = read("RuleName");
    if (FRuleName.isEmpty())
        return false;
    FRuleScope = read("RuleScope");
    FRuleMode = read("RuleMode");
    FRuleStopOnOk = read("RuleStopOnOk");
    FAllowedChar = read("AllowedChar");
    FForbiddenChar = read("ForbiddenChar");
    FSimpleMatchList = readList("SimpleMatch");
    FRegExpMatchList = readList("RegExpMatch");
    FLineModulo = read("LineModulo");
    FLineModuloVal = read("LineModuloVal");
    FTextColor = read("TextColor");
    FBackColor = read("BackColor");
    // Defaults are put in after reading, so the getters return "word" and "match" for empty
    // values.
    if (FRuleScope.isEmpty())
        FRuleScope = ColorScopeWord.toString();
    if (FRuleMode.isEmpty())
        FRuleMode = kMatch;
    prepare();
    return true;
}

void TColorRule::prepare() {
    applies_ = FRuleMode == kMatch;
    // Only the first character counts, so "Yes", "y" and "Y" all set it.
    stopOnOk_ = !FRuleStopOnOk.isEmpty() && (FRuleStopOnOk[0] == u'Y' || FRuleStopOnOk[0] == u'y');
    modulo_ = TextToInt(FLineModulo);
    moduloVal_ = TextToInt(FLineModuloVal);
    textColor_ = TextToInt(FTextColor);
    backColor_ = TextToInt(FBackColor);
    allowed_ = TColorCharSet(FAllowedChar);
    forbidden_ = TColorCharSet(FForbiddenChar);
    masks_.clear();
    masks_.reserve(static_cast<size_t>(FSimpleMatchList.size()));
    for (const QString& mask : FSimpleMatchList)
        masks_.emplace_back(mask);
    regexes_.clear();
    regexes_.reserve(static_cast<size_t>(FRegExpMatchList.size()));
    for (const QString& pattern : FRegExpMatchList) {
        std::unique_ptr<TXRegex> regex;
        // A pattern whose construction raises Exception leaves a null entry, so regexes_ stays
        // aligned index for index with FRegExpMatchList.
        try {
            regex = std::make_unique<TXRegex>(pattern, kMatchLimit);
        } catch (const Exception&) {
            // Kept as a gap: the test fails when it reaches this expression.
        }
        regexes_.push_back(std::move(regex));
    }
}

bool TColorRule::CheckString(QStringView _scope, QStringView _s, int _curline) const {
    if ((!_scope.isEmpty() && _scope != FRuleScope) || !applies_)
        return false;
    if (modulo_ > 0 && _curline % modulo_ != moduloVal_)
        return false;
    if (!allowed_.isEmpty()) {
        for (const QChar ch : _s) {
            if (!allowed_.contains(ch.unicode()))
                return false;
        }
    }
    if (!forbidden_.isEmpty()) {
        for (const QChar ch : _s) {
            if (forbidden_.contains(ch.unicode()))
                return false;
        }
    }
    // The masks are tried before any expression; an unreadable mask ends the test with false, but
    // only if no mask before it matched.
    for (const Mask& mask : masks_) {
        if (!mask.valid)
            return false;
        if (mask.matches(_s))
            return true;
    }
    // When there are expressions, they alone decide once the masks have not matched, whether the
    // rule has masks or not.
    if (!regexes_.empty())
        return matchesExpressions(_s);
    return masks_.empty();
}

bool TColorRule::matchesExpressions(QStringView _s) const {
    // The lock is held for the whole list, so threads that test the same rule wait for each other.
    std::lock_guard lock(regexLock_);
    for (const auto& regex : regexes_) {
        if (!regex)
            return false;
        if (regex->Matches(_s))
            return true;
        // A search that hits the limit ends the whole rule with false rather than trying the next
        // expression.
        if (regex->lastHitLimit())
            return false;
    }
    return false;
}

bool TColorRule::SetIfTextColor(int& _textcolor) const {
    // The empty text decides, not the value, so "0" still sets black.
    if (FTextColor.isEmpty())
        return false;
    _textcolor = textColor_;
    return true;
}

bool TColorRule::SetIfBackColor(int& _backcolor) const {
    if (FBackColor.isEmpty())
        return false;
    _backcolor = backColor_;
    return true;
}

bool TColorRule::GetStopOnOk() const {
    return stopOnOk_;
}

int TColorRule::GetTextColor() const {
    return textColor_;
}

// --- The rule list ------------------------------------------------------------------------------

TColorRuleList::TColorRuleList() = default;
TColorRuleList::~TColorRuleList() = default;

void TColorRuleList::ReadFromIni(const IniFile& _ini, const QString& _section) {
    // The old rules are dropped first; a rule whose read returns false is discarded and ends the
    // loop.
    FItems.clear();
    for (int i = 0; i < kListSize; ++i) {
        auto rule = std::make_unique<TColorRule>();
        if (!rule->ReadFromIni(_ini, _section, QString::number(i)))
            break;
        FItems.push_back(std::move(rule));
    }
}

} // namespace wexlo
