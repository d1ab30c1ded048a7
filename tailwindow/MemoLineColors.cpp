#include "tailwindow/MemoLineColors.h"

#include "settings/uListColor.h"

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

void ColorLine(const TColorCoding* scheme, const TLineToColor& in, TLineColors& out) {
    const QStringView text = in.text.isEmpty() ? QStringView(u" ") : in.text;
    const qsizetype length = text.size();
    out.matchText.resize(length + 1);
    std::copy(text.begin(), text.end(), out.matchText.begin());
    out.matchText[length] = u' ';
    const QStringView matched(out.matchText);

    TxtAttr line{in.fontColor, in.backColor};
    bool stop = false;
    if (scheme) {
        if (const TColorRule* rule = scheme->FindRule(ColorScopeLine, matched, in.lineNo)) {
            line = ruleColors(*rule, line);
            stop = rule->GetStopOnOk();
        }
    }
    out.line = line;
    out.entries.assign(static_cast<size_t>(length + 1), line);

    const TxtAttr space{0, line.BckColor};
    QStringView rest = matched;
    qsizetype at = 0;
    while (at < in.visibleTo) {
        const QStringView token = NextColorToken(scheme, rest);
        if (token.isEmpty())
            break;
        const qsizetype end = at + token.size();
        const bool visible = end > in.visibleFrom && at < in.visibleTo;
        if (visible && token == u" ") {
            out.entries[static_cast<size_t>(at)] = space;
        } else if (visible && !stop && scheme) {
            if (const TColorRule* rule = scheme->FindRule(ColorScopeWord, token, in.lineNo))
                std::fill(out.entries.begin() + at, out.entries.begin() + end,
                          ruleColors(*rule, line));
        }
        at = end;
    }

    const qsizetype selFrom = std::clamp<qsizetype>(in.selFrom, 0, length);
    const qsizetype selTo = std::clamp<qsizetype>(in.selTo, 0, length);
    if (selFrom < selTo)
        std::fill(out.entries.begin() + selFrom, out.entries.begin() + selTo, kSelectionColors);
}

} // namespace wexlo
