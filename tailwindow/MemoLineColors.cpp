/*
 * Works out the colour of each column of one view line from a colour scheme, in three layers. The
 * line-scope rule comes first (MatchLineRule), then word rules applied to the tokens from
 * NextColorToken, then the selection colours over everything. Rules are tested against a match
 * text: the line, or a single space when the line is empty, followed by one more space.
 * TWordRuleMemo remembers the word-to-rule lookups for one scheme, and Reset must be called
 * whenever the scheme changes. An ColorLine overload chains MatchLineRule into the word pass for
 * callers that need no memo.
 */
#include "tailwindow/MemoLineColors.h"

#include "settings/uListColor.h"
#include "util/VantuStrings.h"

#include <QHash>

#include <algorithm>

namespace wexlo {

namespace {

// The rule's colours over base, each one it does not give kept.
TxtAttr ruleColors(const TColorRule& rule, TxtAttr base) {
    int text = base.FontColor;
    int back = base.BckColor;
    rule.SetIfTextColor(text);
    rule.SetIfBackColor(back);
    return {text, back};
}

} // namespace

namespace {

QStringView lineText(const TLineToColor& in) {
    return in.text.isEmpty() ? QStringView(u" ") : in.text;
}

void setMatchText(QStringView text, QString& matchText) {
    // The buffer is reused from call to call. "ab" becomes "ab ", and an empty line becomes two
    // spaces.
    matchText.resize(text.size() + 1);
    std::copy(text.begin(), text.end(), matchText.begin());
    matchText[text.size()] = u' ';
}

} // namespace

void TWordRuleMemo::Reset(const TColorCoding* scheme) {
    slots_.clear();
    words_ = 0;
    usable_ = scheme != nullptr;
    if (!scheme)
        return;
    const TColorRuleList& rules = scheme->ColorRuleList();
    for (int i = 0; i < rules.Count(); ++i) {
        const TColorRule& rule = rules.RItems(i);
        // The memo is keyed on the word alone, while FindRule also receives the line number. One
        // word rule with a positive LineModulo therefore makes every memo answer doubtful, so
        // memoising is turned off for this scheme.
        if (rule.RuleScope() == ColorScopeWord && TextToInt(rule.LineModulo()) > 0)
            usable_ = false;
    }
}

bool TWordRuleMemo::Find(QStringView word, const TColorRule*& rule) const {
    const auto it = slots_.find(qHash(word));
    if (it == slots_.end())
        return false;
    for (const Slot& slot : it->second) {
        if (slot.word == word) {
            rule = slot.rule;
            return true;
        }
    }
    return false;
}

void TWordRuleMemo::Add(QStringView word, const TColorRule* rule) {
    // When the memo is full it is cleared all at once rather than losing one entry.
    if (words_ >= kMaxWords) {
        slots_.clear();
        words_ = 0;
    }
    // A null rule is stored as well. Find then returns true with a null rule, so a word without a
    // rule skips FindRule the next time it appears. Collisions are harmless because Find compares
    // the whole word.
    slots_[qHash(word)].push_back({word.toString(), rule});
    ++words_;
}

TLineRuleResult MatchLineRule(const TColorCoding* scheme, const TLineToColor& in,
                              QString& matchText) {
    setMatchText(lineText(in), matchText);
    // The incoming colours are kept, with stop false, when there is no scheme or no line rule
    // matches.
    TLineRuleResult result{{in.fontColor, in.backColor}, false};
    if (!scheme)
        return result;
    if (const TColorRule* rule = scheme->FindRule(ColorScopeLine, matchText, in.lineNo)) {
        result.line = ruleColors(*rule, result.line);
        // A stopping line rule makes the word pass skip every word rule.
        result.stop = rule->GetStopOnOk();
    }
    return result;
}

void ColorLine(const TColorCoding* scheme, const TLineToColor& in, TLineColors& out) {
    const TLineRuleResult rule = MatchLineRule(scheme, in, out.matchText);
    ColorLine(scheme, in, rule, out);
}

void ColorLine(const TColorCoding* scheme, const TLineToColor& in, const TLineRuleResult& rule,
               TLineColors& out, TWordRuleMemo* memo) {
    if (memo && !memo->Usable())
        memo = nullptr;
    const QStringView text = lineText(in);
    const qsizetype length = text.size();
    setMatchText(text, out.matchText);
    const QStringView matched(out.matchText);
    const TxtAttr line = rule.line;
    const bool stop = rule.stop;
    out.line = line;
    // Entries past the columns drawn are never read: a line far wider than the view costs
    // what is in view, apart from the rule tests that need the whole line.
    const qsizetype kept = std::min(length, std::max<qsizetype>(in.visibleTo, 0)) + 1;
    out.entries.assign(static_cast<size_t>(kept), line);
    const auto fill = [&](qsizetype from, qsizetype to, TxtAttr colors) {
        from = std::clamp<qsizetype>(from, 0, kept);
        to = std::clamp<qsizetype>(to, 0, kept);
        if (from < to)
            std::fill(out.entries.begin() + from, out.entries.begin() + to, colors);
    };

    // Separating spaces get font colour 0 on the line's background.
    const TxtAttr space{0, line.BckColor};
    QStringView rest = matched;
    qsizetype at = 0;
    // Tokens before visibleFrom are still read to keep column positions right, but they are never
    // coloured. The scan stops once it reaches visibleTo.
    while (at < in.visibleTo) {
        const QStringView token = NextColorToken(scheme, rest);
        if (token.isEmpty())
            break;
        const qsizetype end = at + token.size();
        const bool visible = end > in.visibleFrom && at < in.visibleTo;
        if (visible && token == u" ") {
            fill(at, end, space);
        } else if (visible && !stop && scheme) {
            const TColorRule* rule = nullptr;
            if (!memo || !memo->Find(token, rule)) {
                rule = scheme->FindRule(ColorScopeWord, token, in.lineNo);
                if (memo)
                    memo->Add(token, rule);
            }
            if (rule)
                fill(at, end, ruleColors(*rule, line));
        }
        at = end;
    }

    // The selection is clamped to the text length and overrides every earlier colour.
    fill(std::max<qsizetype>(in.selFrom, 0), std::min(in.selTo, length), kSelectionColors);
}

} // namespace wexlo
