// libFuzzer target for the colour-coding file reader: any bytes load into a sorted list of
// schemes, one per section name, and every scheme cuts and tests text without crashing: the
// tokens of a text put together give the text back, and a rule gives the same answer twice.
#include "platform/IniFile.h"
#include "settings/uListColor.h"
#include "util/VantuStrings.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace wexlo;

void fail(const char* what) {
    std::fprintf(stderr, "ColorCoding fuzz: %s\n", what);
    std::abort();
}

// Cuts text with the scheme and tests every token and the line, as the painting view does.
void paintLike(const TColorCoding* scheme, const QString& text, int lineNo) {
    const QString line = text + u' ';
    if (scheme) {
        const TColorRule* rule = scheme->FindRule(ColorScopeLine, line, lineNo);
        if (rule != scheme->FindRule(ColorScopeLine, line, lineNo))
            fail("a line rule test gave another answer the second time");
        int colour = 0;
        if (rule) {
            rule->SetIfTextColor(colour);
            rule->SetIfBackColor(colour);
        }
    }
    QStringView rest(line);
    QString joined;
    for (int guard = 0; guard <= line.size(); ++guard) {
        const QStringView token = NextColorToken(scheme, rest);
        if (token.isEmpty())
            break;
        if (token.data() != line.constData() + joined.size())
            fail("a token is not the front of the rest");
        joined += token;
        if (scheme)
            scheme->FindRule(ColorScopeWord, token, lineNo);
    }
    if (!rest.isEmpty() || joined != line)
        fail("the tokens do not give the text back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    IniFile ini(IniQuotes::StripOnePair);
    ini.parse(bytes);
    TColorCodingList list;
    list.ReadFromIni(ini);

    for (int i = 0; i + 1 < list.Count(); ++i) {
        if (XCompareText(list.Strings(i), list.Strings(i + 1)) >= 0)
            fail("the schemes are not sorted, or a name is there twice");
    }
    for (const QString& section : ini.sections()) {
        if (list.IndexOf(section) < 0)
            fail("a section is missing from the schemes");
    }

    // The file's own lines serve as the text to paint: they hold whatever the delimiters and
    // masks were made of.
    const QStringList lines = QString::fromLatin1(bytes.left(4096)).split(u'\n');
    const int schemes = std::min(list.Count(), 4);
    for (int s = -1; s < schemes; ++s) {
        const auto scheme = s < 0 ? nullptr : list.RItems(s);
        for (int n = 0; n < std::min<int>(int(lines.size()), 16); ++n)
            paintLike(scheme.get(), lines[n].left(300), n + 1);
    }
    return 0;
}
