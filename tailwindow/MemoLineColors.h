// The colours of one line of the colour-painting view, character by character: the line rule,
// the word rules per token, the spaces and the selection. Widget-free, so that it can be
// checked alone.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <vector>

namespace wexlo {

class TColorCoding;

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
    // added for matching; entries past visibleTo hold the line colours.
    std::vector<TxtAttr> entries;
    // The colours the line rule gave (the view's colours when none applied).
    TxtAttr line;
    // The line followed by one space, as the rules saw it; kept to reuse its memory.
    QString matchText;
};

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

} // namespace wexlo
