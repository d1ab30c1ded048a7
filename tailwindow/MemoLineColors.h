// The colours of one line of the colour-painting view, character by character: the line rule,
// the word rules per token, the spaces and the selection. Widget-free, so that it can be
// checked alone.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace wexlo {

class TColorCoding;
class TColorRule;

// Colours are platform colour values 0x00BBGGRR (negative values name system colours).
struct TxtAttr {
    int32_t FontColor = 0;
    int32_t BckColor = 0;
    bool operator==(const TxtAttr&) const = default;
};

// The selection's fixed colours: navy on silver.
inline constexpr TxtAttr kSelectionColors{0x800000, 0xC0C0C0};

// One line as the view hands it over.
struct TLineToColor {
    // The line's characters without its break; an empty line is coloured as one space.
    QStringView text;
    // The line's 1-based number in the view.
    int lineNo = 1;
    // The view's font colour and background colour.
    int32_t fontColor = 0;
    int32_t backColor = 0xFFFFFF;
    // The selected columns [selFrom, selTo) of this line (0-based, clamped to the line).
    qsizetype selFrom = 0;
    qsizetype selTo = 0;
    // The columns [visibleFrom, visibleTo) that are drawn. A token wholly outside them is cut
    // (its length counts) but not matched against the word rules, and no token after
    // visibleTo is cut: their colours are never drawn. The line rule always sees the whole line.
    qsizetype visibleFrom = 0;
    qsizetype visibleTo = std::numeric_limits<qsizetype>::max();
};

struct TLineColors {
    // One entry per character of the line (of " " for an empty line) plus one for the space
    // added for matching, up to visibleTo: a line wider than that has visibleTo + 1 entries.
    std::vector<TxtAttr> entries;
    // The colours the line rule gave (the view's colours when none applied).
    TxtAttr line;
    // The line followed by one space, as the rules saw it; kept to reuse its memory.
    QString matchText;
};

// The word rule that passed for each word already tested with one scheme, so that a word met
// again (on another line, at the next paint) is not tested again. Used only when no word rule
// of the scheme depends on the line number, since then the result depends on the word alone.
class TWordRuleMemo {
public:
    // Forgets every word and takes scheme (null for none).
    void Reset(const TColorCoding* scheme);
    // The rule for word: true with rule set (null for none) when the word was tested before.
    bool Find(QStringView word, const TColorRule*& rule) const;
    void Add(QStringView word, const TColorRule* rule);
    bool Usable() const { return usable_; }

private:
    struct Slot {
        QString word;
        const TColorRule* rule;
    };
    // Bounded: the memo starts over past this many words.
    static constexpr size_t kMaxWords = 16384;
    std::unordered_map<size_t, std::vector<Slot>> slots_;
    size_t words_ = 0;
    bool usable_ = false;
};

// What the line rule gave a line: its colours (the view's when no rule applied) and whether
// it stops the word rules.
struct TLineRuleResult {
    TxtAttr line;
    bool stop = false;
    bool operator==(const TLineRuleResult&) const = default;
};

// The first rule of scheme that passes with scope "line" on text followed by one space (an
// empty text counts as one space), over the view's colours of in; matchText receives the text
// the rule saw.
TLineRuleResult MatchLineRule(const TColorCoding* scheme, const TLineToColor& in,
                              QString& matchText);

// Colours one line with scheme (null: no rule ever applies and the built-in separators cut the
// words):
// - the line colours start as the view's; the first rule that passes with scope "line" on the
//   text followed by one space sets those it gives, and its stop switch;
// - every entry takes the line colours; then the text followed by one space is cut into tokens:
//   a token that is exactly one space gets black on the line background; any other gets the
//   first passing word rule's colours (each one it does not give falling back to the line's),
//   unless the line rule stopped the word rules;
// - the selected columns get kSelectionColors (never the entry after the last character).
void ColorLine(const TColorCoding* scheme, const TLineToColor& in, TLineColors& out);
// The same with the line rule's result already known (MatchLineRule of the same line), and the
// word rules looked up in memo first when it is given and usable (reset for scheme).
void ColorLine(const TColorCoding* scheme, const TLineToColor& in, const TLineRuleResult& rule,
               TLineColors& out, TWordRuleMemo* memo = nullptr);

} // namespace wexlo
