// Line cutting of decoded text and the processing of each line: cleaning, reverse-DNS rewriting,
// the filter with lines of context, and the alert test.
#pragma once

#include "engine/LineList.h"
#include "util/VantuEncoding.h"
#include "util/VantuStrongTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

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
};

// The window's reverse-DNS cache as a name source.
class TReverseDNSNames : public IHostNames {
public:
    explicit TReverseDNSNames(TReverseDNS& cache) : cache_(cache) {}
    QString NameByIP(const QString& address, bool returnLocalhost) override;

private:
    TReverseDNS& cache_;
};

// The line with each IPv4 address that stands at the start or after one of ' ', '/', ':', '=',
// '@', '[' replaced, from right to left: "[name]", or "?address?" when it has no name. Tokens
// longer than 15 characters, starting with "255" or not a dotted address are left alone.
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
    bool filterOn = false;      // the filter switch; the pattern may still be empty
    bool filterPattern = false; // a non-empty filter pattern was given (valid or not)
    bool invertFilter = false;
    bool alertOn = false; // the alert switch with a non-empty pattern
    bool invertAlert = false;
    bool showRemLineInfo = false;
    int before = 0;
    int after = 0;
};

// The marker line standing for hidden lines: "... (" + count + ")".
QString RemovedLinesMarker(LineCount hidden);

// ProcessLine and the state it keeps for one read cycle. The history of rejected lines keeps
// only the last `before` lines and a count, which is all that is ever shown of it.
class TLineProcessor {
public:
    // filter and alert may be null: an invalid pattern (the filter then keeps every line, the
    // alert never fires). names is needed only with reverseDNS.
    TLineProcessor(const TCutSettings& settings, TXRegex* filter, TXRegex* alert,
                   IHostNames* names);

    // One completed line; lineEnd is where its line break stands (a char index of the decoded
    // text, or a byte offset for callers that work on bytes): it becomes lastKeptEnd when the
    // line is shown.
    void ProcessLine(QString line, int64_t lineEnd);
    // ProcessLine of a line given in the form the kept lines hold it (TLineList::appendEncoded),
    // without a NUL and as Kill space leaves it; only while TakesEncodedLines.
    void ProcessEncodedLine(QByteArrayView bytes, qsizetype units, int64_t lineEnd);
    // True when ProcessLine shows a line unchanged or not at all, whatever it holds: its file's
    // text is read as UTF-8, no address is rewritten and no filter can reject it.
    bool TakesEncodedLines() const;
    // count lines known to be rejected by the filter without being shown, and not blank when
    // killBlankLine is on; only for callers that feed the last `before` of them afterwards
    // through ProcessLine, and only while no lines after a kept line remain to be shown.
    void SkipRejected(LineCount count);
    // True while rejected lines still show as context after a kept line.
    bool showingAfter() const { return afterLeft_ > 0; }
    const TCutSettings& settings() const { return s_; }

    TLineList display;
    LineCount nbline;
    LineCount nbfiltre;
    int64_t lastKeptEnd = -1;
    QString alarmline;

private:
    void show(const QString& line, int64_t lineEnd);

    TCutSettings s_;
    TXRegex* filter_;
    TXRegex* alert_;
    IHostNames* names_;
    std::deque<QString> history_;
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
