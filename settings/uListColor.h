// Colour-coding schemes: the sections of the colour-coding ini file ("wexlo_CC.ini"), their
// rules, the rule test and the word cutter that the painting view uses.
//
// The file is the user's own, written with a text editor, and only ever read. Each section is a
// scheme: word separators, literal delimiter pairs (stretches that count as one word, separators
// included) and an ordered list of rules. A rule applies to whole lines or to single words and
// gives a text colour, a background colour or both.
//
// Ownership: a loaded scheme never changes. The list hands schemes out as
// std::shared_ptr<const TColorCoding>, so a view that holds one keeps painting with it after the
// file or the definitions were loaded again; it picks up the new scheme by selecting it again.
//
// Threads: the list is loaded and looked up on the UI thread. A loaded scheme may be read from
// any thread, by several at once (the rule test guards the match data of its expressions).
//
// Colours are platform colour values 0x00BBGGRR (so "$0000FF" is red); negative values name
// system colours.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace wexlo {

class IniFile;
class TXRegex;

// The scheme name that stands in for one that does not exist.
inline const QString DefaultColorCodingName = QStringLiteral("default");

// A rule scope as the view passes it to CheckString.
inline constexpr QStringView ColorScopeLine = u"line";
inline constexpr QStringView ColorScopeWord = u"word";

// A set of characters (UTF-16 code units) with a quick membership test.
class TColorCharSet {
public:
    TColorCharSet() = default;
    explicit TColorCharSet(const QString& Chars);
    bool isEmpty() const { return empty_; }
    bool contains(char16_t c) const {
        return c < 128 ? ((ascii_[c >> 6] >> (c & 63)) & 1u) != 0 : others_.contains(QChar(c));
    }

private:
    quint64 ascii_[2] = {0, 0};
    QString others_;
    bool empty_ = true;
};

// One rule of a scheme: the keys "RuleName" i, "RuleScope" i, ... of its section.
//
// Every value is read with the quote stripping of the colour file and then trimmed of blanks and
// control characters. Masks and regular expressions are prepared by ReadFromIni, once: the test
// itself never compiles anything.
class TColorRule {
public:
    // A rule with no name, which never applies (its mode is empty).
    TColorRule();
    ~TColorRule();
    TColorRule(const TColorRule&) = delete;
    TColorRule& operator=(const TColorRule&) = delete;

    // Reads "RuleName" + _suffix. When it is empty returns false and reads nothing else.
    // Otherwise reads every other key with _suffix (the masks "SimpleMatch" + _suffix + "x" + j
    // and the expressions "RegExpMatch" + _suffix + "x" + j for j from 0 to 99, each list up to
    // its first empty value), makes an empty scope "word" and an empty mode "match", prepares
    // the masks and expressions, and returns true. Never raises: a mask or an expression that
    // cannot be used is kept as such, and the test then fails on it.
    bool ReadFromIni(const IniFile& _ini, const QString& _section, const QString& _suffix);

    // Whether the rule applies to _s (a word, or a whole line) found on line _curline (1-based,
    // as the view numbers its lines). In this order:
    // 1. a non-empty _scope that differs from the rule's scope, or a mode other than "match":
    //    false (both exact, letter case counting);
    // 2. a line modulo M above 0: _curline mod M must equal the modulo value;
    // 3. allowed characters: every character of _s must be one of them (an empty _s passes);
    // 4. forbidden characters: none of them may occur in _s;
    // 5. masks, in order, against the whole of _s ignoring letter case ("*", "?", "[set]",
    //    "[a-z]", "[!set]"): the first that matches gives true; one that cannot be read (an
    //    unclosed "[", an empty set) gives false;
    // 6. regular expressions, in order, searched anywhere in _s (letter case counting): the
    //    first that matches gives true; one that did not compile, or a search that reaches the
    //    match limit, gives false; none matching gives false;
    // 7. otherwise true when the rule has no masks, false when it has some.
    // Never raises; safe to call from several threads.
    bool CheckString(QStringView _scope, QStringView _s, int _curline) const;

    // When the rule gives a text colour, stores it (text-to-integer of "TextColor") in
    // _textcolor and returns true; otherwise leaves _textcolor and returns false. "0" is black;
    // only an empty value leaves the colour.
    bool SetIfTextColor(int& _textcolor) const;
    // The same for "BackColor".
    bool SetIfBackColor(int& _backcolor) const;
    // True when "RuleStopOnOk" begins with "Y" or "y": after this line rule applied, no word
    // rule is tried on that line.
    bool GetStopOnOk() const;
    // The text-to-integer value of the colour text, 0 when it is empty.
    int GetTextColor() const;

    // The values as read (trimmed, defaults applied).
    const QString& RuleName() const { return FRuleName; }
    const QString& RuleScope() const { return FRuleScope; }
    const QString& RuleMode() const { return FRuleMode; }
    const QString& RuleStopOnOk() const { return FRuleStopOnOk; }
    const QString& LineModulo() const { return FLineModulo; }
    const QString& TextColor() const { return FTextColor; }
    const QString& BackColor() const { return FBackColor; }
    const QStringList& SimpleMatchList() const { return FSimpleMatchList; }
    const QStringList& RegExpMatchList() const { return FRegExpMatchList; }

    // The match limit of the rules' expressions: far above what a sound expression needs for a
    // line of a log, and low enough that a runaway one gives up in a fraction of a millisecond,
    // since the view may test every word on the screen with it.
    static constexpr uint32_t kMatchLimit = 100'000;

private:
    struct Mask;
    void prepare();
    bool matchesExpressions(QStringView _s) const;

    QString FRuleName;
    QString FRuleScope;
    QString FRuleMode;
    QString FRuleStopOnOk;
    QString FAllowedChar;
    QString FForbiddenChar;
    QString FLineModulo;
    QString FLineModuloVal;
    QString FTextColor;
    QString FBackColor;
    QStringList FSimpleMatchList;
    QStringList FRegExpMatchList;

    // Prepared by ReadFromIni from the values above.
    bool applies_ = false; // mode "match"
    bool stopOnOk_ = false;
    int modulo_ = 0;
    int moduloVal_ = 0;
    int textColor_ = 0;
    int backColor_ = 0;
    TColorCharSet allowed_;   // empty: no condition
    TColorCharSet forbidden_; // empty: no condition
    std::vector<Mask> masks_;
    // One per expression, in order; null for one that did not compile. Searching writes the
    // compiled expression's match data, hence the lock.
    std::vector<std::unique_ptr<TXRegex>> regexes_;
    mutable std::mutex regexLock_;
};

// The rules of one scheme in file order; rule i has the key i ("0", "1", ...).
class TColorRuleList {
public:
    TColorRuleList();
    ~TColorRuleList();
    TColorRuleList(const TColorRuleList&) = delete;
    TColorRuleList& operator=(const TColorRuleList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // The rule at Index (0 <= Index < Count()).
    const TColorRule& RItems(int Index) const { return *FItems[static_cast<size_t>(Index)]; }
    // The key of rule Index: its number as decimal text.
    QString Strings(int Index) const { return QString::number(Index); }

    // Reads rules 0 to 99 of the section, stopping at the first one without a name (so with
    // the names of rules 0 and 2 present and that of rule 1 missing, only rule 0 is read).
    // Replaces what the list held.
    void ReadFromIni(const IniFile& _ini, const QString& _section);

private:
    std::vector<std::unique_ptr<TColorRule>> FItems;
};

// A literal delimiter pair: a stretch from Start up to and including End counts as one word;
// an empty End runs the literal to the end of the text.
struct TLitteralDelimiter {
    QString Start;
    QString End;
};

// One scheme: one section of the colour-coding file.
class TColorCoding {
public:
    TColorCoding();
    ~TColorCoding();
    TColorCoding(const TColorCoding&) = delete;
    TColorCoding& operator=(const TColorCoding&) = delete;

    // Reads "Hint", "WordSeparator" (not trimmed: blanks may separate words), the delimiter
    // pairs "LittDelStart" n / "LittDelEnd" n for n from 0 to 99 up to the first empty start,
    // then the rules. Never raises.
    void ReadFromIni(const IniFile& _ini, const QString& _section);

    const QString& Hint() const { return FHint; }
    const QString& WordSeparator() const { return FWordSeparator; }
    const std::vector<TLitteralDelimiter>& LittDelList() const { return FLittDelList; }
    const TColorRuleList& ColorRuleList() const { return FColorRuleList; }

    // True when ch occurs in the word-separator text.
    bool IsSeparator(QChar ch) const { return separators_.contains(ch.unicode()); }

    // Cuts a literal off the front of _s. For each pair in file order whose start _s begins with
    // (letter case counting): with an empty end, the literal is the whole of _s; otherwise the
    // end is searched from just after the start, and when found the literal runs up to and
    // including it (when not found, the next pair is tried). On success _LittString is the
    // literal, _s what follows it, and the result true; otherwise _LittString is empty, _s is
    // unchanged and the result false. Both are views into the text _s viewed on entry.
    bool HandleLitteralDelimiter(QStringView& _s, QStringView& _LittString) const;

    // The first rule, in list order, whose CheckString(_scope, _s, _curline) passes; null when
    // none does.
    const TColorRule* FindRule(QStringView _scope, QStringView _s, int _curline) const;

private:
    QString FHint;
    QString FWordSeparator;
    TColorCharSet separators_;
    std::vector<TLitteralDelimiter> FLittDelList;
    TColorRuleList FColorRuleList;
};

// The schemes of the colour-coding file, sorted by name ignoring letter case (the locale-aware
// comparison of the string lists), each name once.
class TColorCodingList {
public:
    TColorCodingList();
    ~TColorCodingList();

    int Count() const { return static_cast<int>(FItems.size()); }
    // The name and the scheme at Index (0 <= Index < Count()), in sorted order.
    const QString& Strings(int Index) const { return FItems[static_cast<size_t>(Index)].name; }
    std::shared_ptr<const TColorCoding> RItems(int Index) const {
        return FItems[static_cast<size_t>(Index)].scheme;
    }

    // Adds a scheme under Name at its sorted place and returns its index; a name already
    // present (ignoring letter case) or a null scheme adds nothing and gives -1.
    int Add(const QString& Name, std::shared_ptr<const TColorCoding> Scheme);
    // The index of Name (ignoring letter case), or -1.
    int IndexOf(const QString& Name) const;
    // The scheme named Name (ignoring letter case), or null.
    std::shared_ptr<const TColorCoding> Find(const QString& Name) const;
    // The scheme named Name; when there is none, the scheme "default"; when there is none
    // either, null. *Found (when given) tells whether Name itself was found.
    std::shared_ptr<const TColorCoding> FindOrDefault(const QString& Name,
                                                      bool* Found = nullptr) const;
    // Drops every scheme from the list; holders of a scheme keep it.
    void Clear();

    // Adds every section of the file, in file order, as a scheme under the section's name; a
    // section whose name repeats one already added (ignoring letter case) is dropped, so the
    // first one in the file stays. The caller empties the list first. Never raises.
    void ReadFromIni(const IniFile& _ini);

    // Swaps the content of two lists.
    void Swap(TColorCodingList& Other) noexcept { FItems.swap(Other.FItems); }

private:
    struct Item {
        QString name;
        std::shared_ptr<const TColorCoding> scheme;
    };
    // Binary search: true when found; Index gets the position found or the insertion place.
    bool find(const QString& Name, size_t& Index) const;

    std::vector<Item> FItems;
};

// Reads the colour-coding file at path into a new list: the file is read with the quote
// stripping of the private-profile reader and in any of the encodings the ini layer reads.
// False (and Result left as it was) when the file is missing, or when it exists but cannot be
// read (no permission, a folder, a FIFO): then *Error, when given, says why; it is empty for a
// missing file. Never raises and shows nothing.
bool ReadColorCodingFile(const QString& Path, TColorCodingList& Result, QString* Error = nullptr);

// --- The word cutter of the painting view ------------------------------------------------------

// True when ch separates words: with a scheme, when ch occurs in its word-separator text;
// without one (null), for the built-in separators: space ! " % ' ( ) * + , - . / : ; < = > ?
// [ \ ] ^ ` { | } U+00B7 and U+20AC (tab and the control characters are not separators).
bool IsColorSeparator(const TColorCoding* Scheme, QChar ch);

// Removes the next token from the front of Rest and returns it (a view into the text Rest viewed
// on entry; the token is always a prefix of it):
// - an empty Rest gives the empty token;
// - a separator first: that one character;
// - otherwise characters up to the next separator, where at each character the scheme's
//   literals are offered the rest first (HandleLitteralDelimiter): a literal found is taken
//   whole, separators included, and the word goes on after it.
// Without a scheme (null) there are no literals. A literal whose start is a separator is never
// recognised.
QStringView NextColorToken(const TColorCoding* Scheme, QStringView& Rest);

} // namespace wexlo
