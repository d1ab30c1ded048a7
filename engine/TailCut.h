// Line cutting of decoded text and the processing of each line: cleaning, reverse-DNS rewriting,
// the filter with lines of context, and the alert test.
#pragma once

#include "engine/LineList.h"
#include "util/VantuEncoding.h"
#include "util/VantuStrongTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexlo {

class TByteRegex;
class TReverseDNS;
class TXRegex;

// Host names of IPv4 addresses; must never block.
class IHostNames {
public:
    virtual ~IHostNames() = default;
    // The name, the address itself while its look-up is pending, or empty when it has none.
    virtual QString NameByIP(const QString& address, bool returnLocalhost) = 0;
    // True when test may hold for a name that NameByIP gives now ("localhost" included); a
    // source that cannot tell says true.
    virtual bool AnyName(const std::function<bool(const QString& name)>& test) {
        (void)test;
        return true;
    }
    // A value that changes whenever an answer of NameByIP or AnyName may change, and that no
    // other source gives; none from a source that cannot tell, whose answers are never kept.
    virtual std::optional<uint64_t> ChangeStamp() { return std::nullopt; }
    // Calls changed with each address whose answer of NameByIP may differ from its answer when
    // ChangeStamp gave stamp, and the name it has now (empty when none, or while its look-up is
    // pending). False when the source cannot tell, having called nothing.
    virtual bool
    ChangesSince(uint64_t stamp,
                 const std::function<void(const QString& address, const QString& name)>& changed) {
        (void)stamp;
        (void)changed;
        return false;
    }
};

// The window's reverse-DNS cache as a name source.
class TReverseDNSNames : public IHostNames {
public:
    explicit TReverseDNSNames(TReverseDNS& cache) : cache_(cache) {}
    QString NameByIP(const QString& address, bool returnLocalhost) override;
    bool AnyName(const std::function<bool(const QString& name)>& test) override;
    std::optional<uint64_t> ChangeStamp() override;
    bool ChangesSince(
        uint64_t stamp,
        const std::function<void(const QString& address, const QString& name)>& changed) override;

private:
    TReverseDNS& cache_;
};

// The replacements of the addresses met in one read cycle: "[name]", or "?address?" when the
// address has no name. Each address is asked of the name source once, at its first sight, so
// that a line costs no look-up of its own and every line of the cycle shows an address alike (a
// name that arrives meanwhile shows from the next pass on). The table may serve the next cycles
// too (Renew) while its source's answers stay the same.
// An address costs one slot of an open-addressing table (its 4-byte number and how its zero
// parts are written): no allocation of its own. Only a name that the source knows is kept, in
// one buffer shared by all; "[address]" and "?address?" are made from the address's text
// where a line is rewritten.
class TAddressNames {
public:
    // The longest address text: four parts of three digits and their dots.
    static constexpr int kMaxAddressChars = 15;

    // What a run of digits and dots is replaced by. Only valid until the next Find or Renew.
    struct Entry {
        // The address and the form of its text; 0 for a run that is no address (by IsNotIPv4,
        // or beginning with "255"): it stays.
        uint64_t key = 0;
        uint32_t nameAt = 0; // kNamed: where the name stands in the table's names
        uint16_t nameLength = 0;
        enum Kind : uint8_t { kNoName, kPending, kNamed };
        Kind kind = kNoName; // "?address?", "[address]" (the source gave the address), "[name]"
        // Whether a word can match a line over this replacement: -1 until asked (see TailFast).
        int8_t holdsWord = -1;
        bool address() const { return key != 0; }
    };

    explicit TAddressNames(IHostNames* names) : names_(names) {}

    // Readies the table for a cycle that asks names, with words the quick way's words (holdsWord
    // is judged by them) or none: the entries stay when names gives the ChangeStamp it gave when
    // they were asked for and the words are the same; with another stamp of the same source the
    // entries it tells changed are asked for again (ChangesSince) and the others stay; else the
    // table starts empty.
    void Renew(IHostNames* names, const std::optional<std::vector<QByteArray>>& words);

    // The entry of a run of at most kMaxAddressChars digits and dots, given as UTF-16 or as ASCII
    // bytes; asks the name source at an address's first sight.
    Entry& Find(const char16_t* text, int length);
    Entry& Find(const unsigned char* text, int length);
    // Find in steps, so that the memory of several addresses is fetched at once: the key of a
    // run (0 when it is no address), a fetch of the key's slot, then the entry of a key that is
    // not 0. PrefetchName fetches the name of a kNamed entry.
    static uint64_t KeyOf(const unsigned char* text, int length);
    // KeyOf where 16 bytes can be read from text (those past the run are not part of it).
    static uint64_t KeyOfPadded(const unsigned char* text, int length);
    void Prefetch(uint64_t key) const {
        if (!slots_.empty()) {
            __builtin_prefetch(&slots_[slotOf(key, slots_.size() - 1)]);
        }
    }
    Entry& FindKey(uint64_t key, const unsigned char* text, int length) {
        // Most keys stand in their first slot.
        if (!slots_.empty()) {
            Entry& slot = slots_[slotOf(key, slots_.size() - 1)];
            if (slot.key == key) {
                return slot;
            }
        }
        return findKeyBytes(key, text, length);
    }
    void PrefetchName(const Entry& entry) const {
        __builtin_prefetch(nameText_.data() + entry.nameAt + entry.nameLength);
    }
    // Find where 16 bytes can be read from text (those past the run are not part of it).
    Entry& FindPadded(const unsigned char* text, int length) { return Find(text, length); }

    // The replacement of an address entry whose text (the run it was found by) is given: its
    // length in UTF-16 units, its units written to out, its kept form (TLineList) appended.
    static qsizetype ReplacementSize(const Entry& entry, qsizetype textLength) {
        return entry.kind == Entry::kNamed ? entry.nameLength + 2 : textLength + 2;
    }
    template <class Char>
    char16_t* WriteReplacement(const Entry& entry, const Char* text, qsizetype length,
                               char16_t* out) const;
    template <class Char>
    void AppendKept(const Entry& entry, const Char* text, qsizetype length, std::string& out) const;
    template <class Char>
    QString Replacement(const Entry& entry, const Char* text, qsizetype length) const;

    // Asks the name source for the address of a run of at most kMaxAddressChars digits and dots
    // as Find would at its first sight, so that its look-up is queued, without an entry for it:
    // the entries hold only what shown lines need. Each address once until ForgetAsked.
    void Ask(const unsigned char* text, int length);
    void ForgetAsked();

    // The name of a kNamed entry.
    QStringView Name(const Entry& entry) const { return nameOf(entry); }
    // Asks the name source for each address of line (as RewriteIPv4 does, without a new text)
    // and calls seen with the entry of each.
    void AskLine(const QString& line, const std::function<void(const Entry&)>& seen);

    // How many addresses the table holds, and the slots it has room for.
    qsizetype size() const { return used_; }
    qsizetype capacity() const { return static_cast<qsizetype>(slots_.size()); }

private:
    template <class Char> Entry& findText(const Char* text, int length);
    template <class Char> Entry& findKey(uint64_t key, const Char* text, int length);
    // The slot of key, or the free one where it would go; null while there are no slots.
    Entry* findSlot(uint64_t key);
    // The entry of the address key whose text is given, as the name source answers it now.
    Entry ask(uint64_t key, QStringView text);
    Entry& add(Entry& slot, uint64_t key, QStringView text);
    // Asks again for the addresses of the entries whose answers changed since the source's
    // stamp since; false when the source cannot tell (the entries are then let go).
    bool renewChanged(uint64_t since);
    Entry& findKeyBytes(uint64_t key, const unsigned char* text, int length);
    static uint64_t slotOf(uint64_t key, uint64_t mask) {
        // Every bit of the key reaches the low bits: addresses of one range differ in a few only.
        uint64_t h = key ^ (key >> 33);
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        h ^= h >> 33;
        return h & mask;
    }
    void grow();
    QStringView nameOf(const Entry& entry) const {
        return QStringView(nameText_.data() + entry.nameAt, entry.nameLength);
    }
    // The kept form (TLineList) of a kNamed entry's name, which follows its units: its length in
    // two units, then its bytes.
    std::string_view keptOf(const Entry& entry) const {
        const char16_t* at = nameText_.data() + entry.nameAt + entry.nameLength;
        const size_t length = static_cast<size_t>(at[0]) | (static_cast<size_t>(at[1]) << 16);
        return std::string_view(reinterpret_cast<const char*>(at + 2), length);
    }
    // Appends the name of a new kNamed entry and its kept form to the names.
    void appendName(Entry& entry, const QString& name);

    IHostNames* names_;
    std::optional<uint64_t> stamp_; // of names_ when the entries were first asked for
    std::optional<std::vector<QByteArray>> words_;
    std::vector<Entry> slots_; // key 0 when free; a power of two long
    qsizetype used_ = 0;
    // The names of the kNamed entries, one after another, each followed by its kept form.
    std::u16string nameText_;
    std::vector<uint64_t> asked_; // the keys Ask asked for, 0 when free; a power of two long
    qsizetype askedUsed_ = 0;
    QString token_; // the text of the address being asked for
    Entry none_;    // the entry of every run that is no address
};

template <class Char>
char16_t* TAddressNames::WriteReplacement(const Entry& entry, const Char* text, qsizetype length,
                                          char16_t* out) const {
    if (entry.kind == Entry::kNamed) {
        *out++ = u'[';
        const QStringView name = nameOf(entry);
        out = std::copy(name.utf16(), name.utf16() + name.size(), out);
        *out++ = u']';
        return out;
    }
    const char16_t mark = entry.kind == Entry::kNoName ? u'?' : u'[';
    *out++ = mark;
    out = std::copy(text, text + length, out);
    *out++ = entry.kind == Entry::kNoName ? u'?' : u']';
    return out;
}

template <class Char>
void TAddressNames::AppendKept(const Entry& entry, const Char* text, qsizetype length,
                               std::string& out) const {
    if (entry.kind == Entry::kNamed) {
        out.push_back('[');
        out.append(keptOf(entry));
        out.push_back(']');
        return;
    }
    // An address's text is ASCII, which the kept form holds as it stands.
    out.push_back(entry.kind == Entry::kNoName ? '?' : '[');
    if constexpr (sizeof(Char) == 1) {
        out.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    } else {
        for (qsizetype k = 0; k < length; ++k) {
            out.push_back(static_cast<char>(text[k]));
        }
    }
    out.push_back(entry.kind == Entry::kNoName ? '?' : ']');
}

template <class Char>
QString TAddressNames::Replacement(const Entry& entry, const Char* text, qsizetype length) const {
    QString out(ReplacementSize(entry, length), Qt::Uninitialized);
    WriteReplacement(entry, text, length, reinterpret_cast<char16_t*>(out.data()));
    return out;
}

// True when text[p] starts an address token of the reverse-DNS rewrite: at the start of the
// line or after one of ' ', '/', ':', '=', '@', '['.
inline bool StartsAddressToken(char16_t before) {
    return before == u' ' || before == u'/' || before == u':' || before == u'=' || before == u'@' ||
           before == u'[';
}

// The line with each IPv4 address that stands at the start or after one of ' ', '/', ':', '=',
// '@', '[' replaced: "[name]", or "?address?" when it has no name. Tokens (runs of digits and
// dots) longer than 15 characters, starting with "255" or not a dotted address are left alone.
// The line is read once, and a new text is made only when an address is replaced. The same as
// replacing from right to left in the line as it stands: a replacement never changes what lies
// to its left.
QString RewriteIPv4(const QString& line, TAddressNames& names);
// The same with names asked of a name source directly.
QString RewriteIPv4(const QString& line, IHostNames& names);

// A pattern compiled once per change of its text. An empty text gives no expression; an invalid
// one gives none either and keeps the error message.
class TPatternCache {
public:
    TPatternCache();
    ~TPatternCache();
    TPatternCache(const TPatternCache&) = delete;
    TPatternCache& operator=(const TPatternCache&) = delete;

    // The expression for pattern (compiled only when the text differs from the last one), or
    // null when the pattern is empty or invalid.
    TXRegex* Get(const QString& pattern);
    const QString& error() const { return error_; }
    // The last pattern given to Get compiled for UTF-8 bytes (on the first call after Get), or
    // null when the pattern is empty, invalid, or cannot be compiled that way.
    TByteRegex* Bytes();
    // How many times a pattern was compiled; lets tests prove that nothing compiles per line.
    int compileCount() const { return compiles_; }

private:
    QString pattern_;
    bool valid_ = false;
    std::unique_ptr<TXRegex> regex_;
    std::unique_ptr<TByteRegex> bytes_;
    bool bytesTried_ = false;
    QString error_;
    int compiles_ = 0;
};

// The switches of one read cycle for the cutting and ProcessLine.
struct TCutSettings {
    TxFileType fileType = txAnsiOrByte;
    bool killSpace = false;
    bool killBlankLine = false;
    bool reverseDNS = false;
    // With reverse DNS: false when no replacement of an address can take part in a match of the
    // quick way's words (AddressesMayMatch), so that its scan need not look at addresses.
    bool addressesMayMatch = true;
    bool filterOn = false;      // the filter switch; the pattern may still be empty
    bool filterPattern = false; // a non-empty filter pattern was given (valid or not)
    bool invertFilter = false;
    bool alertOn = false; // the alert switch with a non-empty pattern
    bool invertAlert = false;
    bool showRemLineInfo = false;
    int before = 0;
    int after = 0;
};

// The words of a pattern made only of ASCII literals separated by "|" (a backslash before a
// punctuation character makes it literal). None for any other pattern.
std::optional<std::vector<QByteArray>> LiteralAlternatives(const QString& pattern);

// True when bytes hold one of words. For a line kept as its bytes (see PlainLineUnits), the same
// as the words' pattern matching the line: an ASCII word stands in the line as its bytes.
bool HoldsAnyWord(QByteArrayView bytes, const std::vector<QByteArray>& words);

// The UTF-16 units of one line's bytes when they are the line's kept form as they stand: valid
// UTF-8 as the decoding reads it (two to four bytes in the shortest form, no surrogate, neither
// U+FFFE nor U+FFFF, at most U+10FFFF), no NUL, and with Kill space no tab and no two blanks in
// a row. -1 otherwise: the line must be decoded and cleaned.
int64_t PlainLineUnits(QByteArrayView bytes, bool killSpace);

// The marker line standing for hidden lines: "... (" + count + ")".
QString RemovedLinesMarker(LineCount hidden);

// ProcessLine and the state it keeps for one read cycle. The history of rejected lines keeps
// only the last `before` lines and a count, which is all that is ever shown of it.
class TLineProcessor {
public:
    // filter and alert may be null: an invalid pattern (the filter then keeps every line, the
    // alert never fires). names is needed only with reverseDNS. addresses, when given, is the
    // table of the addresses' replacements to use (see TAddressNames::Renew), else the processor
    // keeps its own; it must outlive the processor.
    TLineProcessor(const TCutSettings& settings, TXRegex* filter, TXRegex* alert, IHostNames* names,
                   TAddressNames* addresses = nullptr);

    // One completed line; lineEnd is where its line break stands (a char index of the decoded
    // text, or a byte offset for callers that work on bytes): it becomes lastKeptEnd when the
    // line is shown.
    void ProcessLine(QString line, int64_t lineEnd);
    // ProcessLine of a line whose addresses are replaced already, as RewriteIPv4 with
    // addressNames() replaces them.
    void ProcessRewrittenLine(QString line, int64_t lineEnd);
    // ProcessLine of a line given in the form the kept lines hold it (TLineList::appendEncoded),
    // without a NUL and as Kill space leaves it (PlainLineUnits gives its units). filterMatched
    // is the filter's verdict on the line, as its Matches gives it; it is read only when a filter
    // applies. Only while TakesJudgedLines, and while TakesEncodedLines unless the caller knows
    // the verdict.
    void ProcessEncodedLine(QByteArrayView bytes, qsizetype units, int64_t lineEnd,
                            bool filterMatched = true);
    // True when ProcessLine shows a line unchanged or not at all, whatever it holds: its file's
    // text is read as UTF-8, no address is rewritten and no filter can reject it.
    bool TakesEncodedLines() const;
    // True when ProcessLine shows a line as ProcessEncodedLine does, given what the filter says
    // of it and with its addresses replaced by the caller (as RewriteIPv4 with addressNames()
    // replaces them) when reverse DNS is on: its file's text is read as UTF-8.
    bool TakesJudgedLines() const;
    // count lines known to be rejected by the filter without being shown, and not blank when
    // killBlankLine is on; only for callers that feed the last `before` of them afterwards
    // through ProcessLine, and only while no lines after a kept line remain to be shown.
    void SkipRejected(LineCount count);
    // True while rejected lines still show as context after a kept line.
    bool showingAfter() const { return afterLeft_ > 0; }
    // The replacements of the addresses of this cycle; null without reverse DNS.
    TAddressNames* addressNames() {
        return s_.reverseDNS && names_ ? (shared_ ? shared_ : &addresses_) : nullptr;
    }
    const TCutSettings& settings() const { return s_; }
    // Points a processor kept from an earlier cycle (its lines, counts and history as they were)
    // at this cycle's patterns and name source, as the constructor takes them: nothing it held
    // of the earlier cycle's is used again. The patterns must be compiled from the same texts.
    void Rebind(TXRegex* filter, TXRegex* alert, IHostNames* names, TAddressNames* addresses);

    TLineList display;
    LineCount nbline;
    LineCount nbfiltre;
    int64_t lastKeptEnd = -1;
    QString alarmline;
    // How many times a line met the alert (alarmline was set).
    int64_t alarms = 0;

    // A kept line (one the filter keeps) as it was shown. Once it is shown, what the processor
    // holds does not depend on the lines before it, but for the counts, the lines shown and the
    // alert line: a window whose start moves on past those lines can be processed again up to
    // such a line alone and go on from the state after it.
    struct TKeptMark {
        int64_t lineEnd = 0;    // as ProcessLine was given it
        LineIndex displayIndex; // the line's index in display
        LineCount nbline;       // the counts after it
        LineCount nbfiltre;
        int64_t alarms = 0;
    };
    // The first kept line whose lineEnd reaches markFrom is marked in marks, and markFrom moves
    // markEvery past its end (to the end of all when markEvery is not above 0).
    std::vector<TKeptMark> marks;
    int64_t markFrom = kNoMark;
    int64_t markEvery = 0;
    static constexpr int64_t kNoMark = INT64_MAX;

private:
    // A rejected line kept as context for the next kept one: its text, or its kept form when
    // it came as bytes (units >= 0). The slots are reused, so holding a line of bytes seldom
    // allocates.
    struct THeldLine {
        QString text;
        std::string bytes;
        qsizetype units = -1;
        bool unrewritten = false; // text's addresses are still to be replaced
    };

    void show(const QString& line, int64_t lineEnd);
    void markKept(int64_t lineEnd) {
        if (lineEnd >= markFrom) {
            marks.push_back({lineEnd, display.endIndex() - LineCount(1), nbline, nbfiltre, alarms});
            markFrom = markEvery > 0 ? lineEnd + markEvery : kNoMark;
        }
    }
    void process(QString line, int64_t lineEnd, bool rewrite);
    // Holds a rejected line that no line after a kept one shows: counted, and the slot it is
    // kept in as context returned (null when no line before a kept one shows).
    THeldLine* hold();
    void clearHeld();
    // Shows the marker of the hidden lines and the lines held before a kept one.
    void showHeld();
    // Whether the alert fires on the line just appended to display, its bytes given.
    bool alertMatchesLast(QByteArrayView bytes);
    // With filterWords_: asks the names of line's addresses, and tells whether the filter says
    // of the rewritten line what it says of line (no name of them holds a word); the rewrite
    // then waits until the line is shown.
    bool verdictOutlivesRewrite(const QString& line);

    TCutSettings s_;
    TXRegex* filter_;
    TXRegex* alert_;
    IHostNames* names_;
    TAddressNames addresses_;
    TAddressNames* shared_;
    std::optional<std::vector<QByteArray>> alertWords_; // when the alert is a list of words
    // With reverse DNS, when the filter is a list of words none of which holds a digit, ".",
    // "[", "]" or "?": no replacement can take part in a match but through a name holding a word.
    std::optional<std::vector<QByteArray>> filterWords_;
    // The last `before` rejected lines, oldest first from historyFirst_, in a ring of `before`
    // slots.
    std::vector<THeldLine> history_;
    size_t historyFirst_ = 0;
    size_t historySize_ = 0;
    int64_t historyCount_ = 0;
    int afterLeft_ = 0;
};

// Called with the percentage reached, about ten times per text.
using TProgressFn = std::function<void(int64_t percent)>;

// Cuts text into lines (CR LF, LF CR, a lone CR or LF each end one line, CR CR ends two, NUL is
// dropped, "Kill space" turns tabs into spaces and collapses runs of blanks) and hands each to
// processor with the char index of its line break. A last line without a break is handled only
// when it holds more than blanks and control characters.
void CutText(const char16_t* text, int64_t length, bool killSpace, TLineProcessor& processor,
             const TProgressFn& progress);
// Appends n units of one line's text (no break among them) to line as CutText cleans them: NUL
// dropped; with Kill space a tab becomes a blank and a blank after a blank goes.
void AppendCleanText(QString& line, const char16_t* text, int64_t n, bool killSpace);

} // namespace wexlo
