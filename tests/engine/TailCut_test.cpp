// Line cutting, ProcessLine, and the quick way checked against cutting every line.
#include "engine/TailCut.h"
#include "engine/TailFast.h"
#include "engine/TailPass.h"
#include "util/VantuRegex.h"
#include "util/VantuReverseDns.h"

#include "support/LineListPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMap>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>

using namespace wexlo;

namespace {

struct Cut {
    TLineList lines;
    LineCount nbline;
    LineCount nbfiltre;
    int64_t lastKeptEnd = -1;
    QString alarmline;
};

Cut cutText(const QString& text, TCutSettings s, const QString& filter = {},
            const QString& alert = {}, IHostNames* names = nullptr) {
    std::unique_ptr<TXRegex> f;
    std::unique_ptr<TXRegex> a;
    s.filterPattern = !filter.isEmpty();
    if (!filter.isEmpty()) {
        try {
            f = std::make_unique<TXRegex>(filter);
        } catch (const Exception&) {
        }
    }
    if (!alert.isEmpty()) {
        s.alertOn = true;
        try {
            a = std::make_unique<TXRegex>(alert);
        } catch (const Exception&) {
        }
    }
    TLineProcessor p(s, f.get(), a.get(), names);
    CutText(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), s.killSpace, p, {});
    return {p.display, p.nbline, p.nbfiltre, p.lastKeptEnd, p.alarmline};
}

class FakeNames : public IHostNames {
public:
    QMap<QString, QString> names;
    QStringList asked;
    QString NameByIP(const QString& address, bool returnLocalhost) override {
        asked.append(address);
        EXPECT_TRUE(returnLocalhost);
        return names.value(address, address);
    }
};

} // namespace

TEST(TailCut, LineBreakTable) {
    struct Case {
        const char16_t* text;
        bool killSpace;
        bool killBlank;
        QStringList lines;
        int64_t nbline;
    };
    const Case cases[] = {
        {u"a\r\nb\n\rc\rd", false, false, {"a", "b", "c", "d"}, 4},
        {u"a\r\rb", false, false, {"a", "", "b"}, 3},
        {u"a\r\rb", false, true, {"a", "b"}, 3},
        {u"a\n\nb\n", false, false, {"a", "", "b"}, 3},
        {u"a\r\n\r\nb", false, false, {"a", "", "b"}, 3},
        {u"a\n\r\nb", false, false, {"a", "", "b"}, 3},
        {u"x\t \t  y", true, false, {"x y"}, 1},
        {u"x\t \t  y", false, false, {"x\t \t  y"}, 1},
        {u" \tlead", true, false, {" lead"}, 1},
        {u"a\n \t\u0001", false, false, {"a"}, 1},
        {u"a\ntrailing", false, false, {"a", "trailing"}, 2},
        {u"a\n   \n", false, true, {"a"}, 2},
        {u"a\n\t\n", false, true, {"a", "\t"}, 2},
    };
    for (const Case& c : cases) {
        TCutSettings s;
        s.killSpace = c.killSpace;
        s.killBlankLine = c.killBlank;
        const Cut r = cutText(QString::fromUtf16(c.text), s);
        EXPECT_EQ(r.lines, c.lines) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(r.nbline, LineCount{c.nbline}) << QString::fromUtf16(c.text).toStdString();
    }
    // NUL inside a literal text: the line is not cut there.
    const QString withNul = QString("ab") + QChar(0) + QString("cd\n");
    EXPECT_EQ(cutText(withNul, {}).lines, QStringList{"abcd"});
}

TEST(TailCut, FilterContextAndMarkers) {
    TCutSettings s;
    s.filterOn = true;
    s.before = 2;
    s.after = 1;
    s.showRemLineInfo = true;
    const Cut r = cutText("a\nb\nc\nERR1\nd\ne\n", s, "ERR");
    EXPECT_EQ(r.lines, (QStringList{"... (1)", "b", "c", "ERR1", "d"}));
    EXPECT_EQ(r.nbfiltre, LineCount{5});
    EXPECT_EQ(r.nbline, LineCount{6});
    // The break after "d" stands at index 12.
    EXPECT_EQ(r.lastKeptEnd, 12);

    s.showRemLineInfo = false;
    EXPECT_EQ(cutText("a\nb\nc\nERR1\nd\ne\n", s, "ERR").lines,
              (QStringList{"b", "c", "ERR1", "d"}));
    // A kept line inside the lines after starts a new count of lines after.
    s.before = 0;
    s.after = 2;
    EXPECT_EQ(cutText("ERR1\nx\nERR2\ny\nz\nw\n", s, "ERR").lines,
              (QStringList{"ERR1", "x", "ERR2", "y", "z"}));
}

TEST(TailCut, InvertInvalidAndAlert) {
    TCutSettings s;
    s.filterOn = true;
    s.invertFilter = true;
    EXPECT_EQ(cutText("ERR1\nok\nERR2\nfine\n", s, "ERR").lines, (QStringList{"ok", "fine"}));
    s.invertFilter = false;
    // An invalid filter keeps every line; an invalid alert raises nothing.
    const Cut bad = cutText("a\nb\n", s, "(", "[");
    EXPECT_EQ(bad.lines, (QStringList{"a", "b"}));
    EXPECT_TRUE(bad.alarmline.isEmpty());
    // Two alert lines: the later wins; a rejected line is never tested.
    s.filterOn = false;
    EXPECT_EQ(cutText("FATAL 1\nx\nFATAL 2\ny\n", s, {}, "FATAL").alarmline, "FATAL 2");
    s.filterOn = true;
    s.before = 1;
    EXPECT_EQ(cutText("FATAL 1\nERR\nFATAL 2\n", s, "ERR", "FATAL").alarmline, "");
    s.invertAlert = true;
    EXPECT_EQ(cutText("FATAL 1\nERR\n", s, "ERR", "FATAL").alarmline, "ERR");
}

TEST(TailCut, ReverseDnsRewrite) {
    FakeNames names;
    names.names["10.0.0.1"] = "host.example";
    names.names["10.0.0.2"] = "";
    struct Case {
        QString line;
        QString shown;
    };
    const Case cases[] = {
        {"from 10.0.0.1 ok", "from [host.example] ok"},
        {"from 10.0.0.9 ok", "from [10.0.0.9] ok"},
        {"to=10.0.0.2", "to=?10.0.0.2?"},
        {"v 1.2.3.4.5", "v 1.2.3.4.5"},
        {"mask=255.255.255.0", "mask=255.255.255.0"},
        {"x10.0.0.1", "x10.0.0.1"},
        {"[10.0.0.1]/10.0.0.9", "[[host.example]]/[10.0.0.9]"},
        {"10.0.0.1", "[host.example]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RewriteIPv4(c.line, names), c.shown) << c.line.toStdString();
    }
    // The rewrite comes before the filter sees the line.
    TCutSettings s;
    s.reverseDNS = true;
    s.filterOn = true;
    EXPECT_EQ(cutText("a 10.0.0.1\nb 10.0.0.3\n", s, "host", {}, &names).lines,
              QStringList{"a [host.example]"});
}

TEST(TailCut, PatternCompiledOncePerText) {
    TPatternCache cache;
    TXRegex* first = cache.Get("ERR");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.Get("ERR"), first);
    EXPECT_EQ(cache.compileCount(), 1);
    EXPECT_EQ(cache.Get("("), nullptr);
    EXPECT_FALSE(cache.error().isEmpty());
    EXPECT_EQ(cache.Get("("), nullptr);
    EXPECT_EQ(cache.compileCount(), 2);
}

TEST(TailCut, LiteralAlternatives) {
    EXPECT_EQ(*LiteralAlternatives("ERROR|WARN"), (std::vector<QByteArray>{"ERROR", "WARN"}));
    EXPECT_EQ(*LiteralAlternatives("a\\.b"), std::vector<QByteArray>{"a.b"});
    for (const char* p : {"^ERR", "E.R", "a|", "(a)", "\\d", "[x]", "x*", "é"}) {
        EXPECT_FALSE(LiteralAlternatives(QString::fromUtf8(p))) << p;
    }
}

namespace {

// A window of random lines built from words, line breaks of every kind, blank runs, bad UTF-8
// and multi-byte characters.
QByteArray randomWindow(std::mt19937& rng, int lines) {
    static const char* pieces[] = {"ERROR",
                                   "WARN",
                                   "FATAL",
                                   "ok",
                                   "x",
                                   " ",
                                   "  ",
                                   "\t",
                                   "é",
                                   "日本",
                                   "\xF0\x9F\x98\x80",
                                   "\xE2\x82",
                                   "\xC3",
                                   "\xFF",
                                   "10.0.0.1",
                                   "ERR",
                                   "WAR",
                                   "N",
                                   "E"};
    static const char* breaks[] = {"\n",   "\r\n", "\r",       "\n\r",
                                   "\r\r", "\n\n", "\r\n\r\n", "\n\r\n"};
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
        const int words = static_cast<int>(rng() % 6);
        for (int w = 0; w < words; ++w) {
            out += pieces[rng() % std::size(pieces)];
        }
        out += breaks[rng() % std::size(breaks)];
    }
    if (rng() % 2) {
        out += "tail ERROR";
    }
    return out;
}

} // namespace

TEST(TailCut, QuickWayEqualsLineByLine) {
    test::TempDir dir;
    std::mt19937 rng(12345);
    TTailEngine engine;
    int quickRuns = 0;
    for (int round = 0; round < 300; ++round) {
        const QByteArray bytes = (round % 7 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                                 randomWindow(rng, 1 + static_cast<int>(rng() % 60));
        const QString path = dir.file(QString("w%1.txt").arg(round));
        test::writeFile(path, bytes);
        TPassSettings s;
        s.fileName = path;
        s.fileType = round % 3 == 0 ? txAnsiOrByte : txUTF8;
        s.windowBytes = ByteCount{round % 5 == 0 ? 64 : 1 << 20};
        s.filterOn = true;
        s.filterPattern = round % 4 == 0 ? "ERROR" : round % 4 == 1 ? "ERROR|WARN" : "FATAL|E";
        s.alertOn = round % 2 == 0;
        // A list of words is looked for in a line's bytes, any other pattern in its text.
        s.alertPattern = round % 4 == 0 ? "FATAL|WAR" : "FAT?AL|WAR";
        s.invertAlert = round % 23 == 8;
        s.linesBefore = LineCount{static_cast<int64_t>(rng() % 4)};
        s.linesAfter = LineCount{static_cast<int64_t>(rng() % 4)};
        s.showRemLineInfo = rng() % 2;
        s.autoOffset = round % 5 == 0;
        // Cases where the quick way must step aside.
        s.killSpace = round % 11 == 3;
        s.killBlankLine = round % 13 == 4;
        s.invertFilter = round % 17 == 5;
        s.reverseDNS = round % 19 == 6;
        FakeNames names;
        const TPassResult quick = engine.RunPass(s, nullptr, &names);
        s.forceLineByLine = true;
        const TPassResult slow = engine.RunPass(s, nullptr, &names);
        ASSERT_EQ(quick.outcome, TPassOutcome::Read);
        ASSERT_FALSE(slow.quick);
        quickRuns += quick.quick;
        const std::string what = "round " + std::to_string(round);
        EXPECT_EQ(quick.lines, slow.lines) << what;
        EXPECT_EQ(quick.nbline, slow.nbline) << what;
        EXPECT_EQ(quick.nbfiltre, slow.nbfiltre) << what;
        EXPECT_EQ(quick.alarmline, slow.alarmline) << what;
        EXPECT_EQ(quick.lastKeptEndByte, slow.lastKeptEndByte) << what;
        EXPECT_EQ(quick.autooffset, slow.autooffset) << what;
        EXPECT_EQ(quick.cycles, slow.cycles) << what;
    }
    EXPECT_GT(quickRuns, 150);
}

TEST(TailCut, QuickWayStepsAsideForNul) {
    test::TempDir dir;
    const QString path = dir.file("nul.txt");
    test::writeFile(path, QByteArray("a\nER") + QByteArray(1, '\0') + "ROR b\nc\n");
    TTailEngine engine;
    TPassSettings s;
    s.fileName = path;
    s.fileType = txUTF8;
    s.windowBytes = ByteCount{1024};
    s.filterOn = true;
    s.filterPattern = "ERROR";
    const TPassResult r = engine.RunPass(s);
    EXPECT_FALSE(r.quick);
    EXPECT_EQ(r.lines, QStringList{"ERROR b"});
}

namespace {

// The plain rules, one character at a time: lines end at CR LF, LF CR, CR or LF; NUL is
// dropped; with Kill space a tab is a blank and a blank after a blank is dropped.
QStringList plainCut(const QString& text, bool killSpace) {
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c == 10 || c == 13) {
            lines.append(current);
            current.clear();
            if (i + 1 < text.size() && text[i + 1].unicode() == (c == 10 ? 13 : 10)) {
                ++i;
            }
            continue;
        }
        if (c == 0) {
            continue;
        }
        if (killSpace && c == 9) {
            c = 32;
        }
        if (killSpace && c == 32 && current.endsWith(u' ')) {
            continue;
        }
        current.append(QChar(c));
    }
    if (std::any_of(current.cbegin(), current.cend(), [](QChar c) { return c.unicode() > 32; })) {
        lines.append(current);
    }
    return lines;
}

// The address rewrite the plain way: from right to left, each address replaced in the line as
// it stands.
QString plainRewrite(QString out, IHostNames& names) {
    auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    for (qsizetype p = out.size() - 7; p >= 0; --p) {
        if (p > 0 && !QStringView(u" /:=@[").contains(out[p - 1])) {
            continue;
        }
        if (!digit(out[p]) || p + 1 >= out.size() || !(digit(out[p + 1]) || out[p + 1] == u'.')) {
            continue;
        }
        qsizetype end = p;
        while (end < out.size() && (digit(out[end]) || out[end] == u'.')) {
            ++end;
        }
        const QString token = out.mid(p, end - p);
        if (end - p > 15 || token.startsWith(QLatin1String("255")) || IsNotIPv4(token)) {
            continue;
        }
        const QString name = names.NameByIP(token, true);
        out = out.left(p) + (name.isEmpty() ? u'?' + token + u'?' : u'[' + name + u']') +
              out.mid(end);
    }
    return out;
}

} // namespace

// Kill space, NUL bytes and the address rewrite in one pass per line give what the plain rules
// give, on random text with every break kind, runs of blanks and tabs, and addresses.
TEST(TailCut, AKeptLinesUnitsAreItsLengthUnlessKillSpaceHasSomethingToChange) {
    // Blanks fall anywhere against the 16 bytes looked at together, and a character of several
    // bytes may end the quick look early.
    const char* pieces[] = {
        " ", " ", " ", "a", "word", "\t", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    // One pair of blanks (or one tab) at every place of lines of every length up to 70, single
    // blanks around it.
    for (int n = 2; n <= 70; ++n) {
        for (int k = 0; k + 1 < n; ++k) {
            QByteArray line(n, 'x');
            for (int q = k % 3; q < n; q += 3) {
                line[q] = ' ';
            }
            line[k] = ' ';
            line[k + 1] = ' ';
            if (k + 2 < n) {
                line[k + 2] = 'x';
            }
            if (k > 0) {
                line[k - 1] = 'x';
            }
            QByteArray tabbed = QByteArray(n, 'y');
            tabbed[k] = '\t';
            for (const QByteArray& changed : {line, tabbed}) {
                EXPECT_EQ(PlainLineUnits(changed, true), -1) << changed.toStdString();
                EXPECT_EQ(PlainLineUnits(changed, false), n) << changed.toStdString();
            }
            line[k + 1] = 'x';
            EXPECT_EQ(PlainLineUnits(line, true), line.contains("  ") ? -1 : n)
                << line.toStdString();
        }
    }
    std::mt19937 rng(2718);
    for (int round = 0; round < 3000; ++round) {
        QByteArray line;
        const int count = static_cast<int>(rng() % 40);
        for (int k = 0; k < count; ++k) {
            line += pieces[rng() % (round % 2 == 0 ? 5 : std::size(pieces))];
        }
        for (const bool killSpace : {false, true}) {
            const bool changes = killSpace && (line.contains("  ") || line.contains('\t'));
            EXPECT_EQ(PlainLineUnits(line, killSpace),
                      changes ? -1 : QString::fromUtf8(line).size())
                << line.toStdString() << " kill space " << killSpace;
        }
    }
}

TEST(TailCut, KillSpaceAndRewriteEqualThePlainRules) {
    static const char16_t* pieces[] = {
        u" ",        u"  ",        u"\t",        u" \t ",      u"\0",        u"a",  u"word",
        u"10.0.0.1", u"1.2.3.4.5", u"255.1.1.1", u"=10.0.0.2", u"/9.9.9.9:", u"\n", u"\r\n",
        u"\r",       u"\n\r",      u"é",         u"1.2",       u"[10.0.0.1]"};
    std::mt19937 rng(99);
    FakeNames names;
    names.names["10.0.0.1"] = "host.example";
    names.names["10.0.0.2"] = "";
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int count = static_cast<int>(rng() % 60);
        for (int k = 0; k < count; ++k) {
            const char16_t* piece = pieces[rng() % std::size(pieces)];
            text += piece[0] == 0 ? QString(QChar(0)) : QString::fromUtf16(piece);
        }
        for (bool killSpace : {false, true}) {
            TCutSettings s;
            s.killSpace = killSpace;
            const QStringList expected = plainCut(text, killSpace);
            EXPECT_EQ(cutText(text, s).lines, expected) << round;
            s.reverseDNS = true;
            QStringList rewritten;
            for (const QString& line : expected) {
                rewritten.append(plainRewrite(line, names));
            }
            EXPECT_EQ(cutText(text, s, {}, {}, &names).lines, rewritten) << round;
        }
    }
}

namespace {

// Random lines thick with addresses and near-addresses: at the start and end of the line, after
// every kind of delimiter and after characters that are none, next to digits and dots, with
// invalid octets, leading zeros, "255" in front, and runs too long for an address.
QString randomAddressLine(std::mt19937& rng) {
    static const char16_t* pieces[] = {u"10.0.0.1",
                                       u"10.0.0.2",
                                       u"10.0.0.3",
                                       u"127.0.0.1",
                                       u"192.0.2.77",
                                       u"1.2.3.4",
                                       u"1.2.3.4.5",
                                       u"255.1.1.1",
                                       u"256.1.1.1",
                                       u"01.2.3.4",
                                       u"1.02.3.4",
                                       u"1.0.00.000",
                                       u"1.1.1.0255",
                                       u"1.1.1.",
                                       u"1..1.1",
                                       u"0.1.2.3",
                                       u"9.9.9.09",
                                       u"1234.1.1.1",
                                       u"100.200.250.255",
                                       u"1.1.1.1111111111",
                                       u"7",
                                       u"42",
                                       u".",
                                       u"..",
                                       u" ",
                                       u"/",
                                       u":",
                                       u"=",
                                       u"@",
                                       u"[",
                                       u"]",
                                       u"?",
                                       u"#",
                                       u"\t",
                                       u"x",
                                       u"é",
                                       u"host",
                                       u"ERROR"};
    QString line;
    const int count = static_cast<int>(rng() % 14);
    for (int k = 0; k < count; ++k) {
        line += QString::fromUtf16(pieces[rng() % std::size(pieces)]);
    }
    return line;
}

// Names for the addresses of randomAddressLine: a name, no name, the address itself (pending),
// and names holding brackets, digits and dots.
class TableNames : public IHostNames {
public:
    QString NameByIP(const QString& address, bool) override {
        if (address == "10.0.0.1")
            return "host.example";
        if (address == "10.0.0.2")
            return "";
        if (address == "127.0.0.1")
            return "localhost";
        if (address == "192.0.2.77")
            return "[7]1.2.3.4";
        return address;
    }
};

// A resolver stand-in that answers from a table once its gate opens.
class GatedResolver : public IReverseResolver {
public:
    explicit GatedResolver(std::shared_ptr<std::pair<std::mutex, std::condition_variable>> gate,
                           std::shared_ptr<bool> open)
        : gate_(std::move(gate)), open_(std::move(open)) {}
    QString ResolveName(const QString& address) override {
        std::unique_lock lock(gate_->first);
        gate_->second.wait(lock, [this] { return *open_; });
        return TableNames().NameByIP(address, true);
    }

private:
    std::shared_ptr<std::pair<std::mutex, std::condition_variable>> gate_;
    std::shared_ptr<bool> open_;
};

bool anyPending(const TReverseDNS& cache) {
    const auto entries = cache.Entries();
    return std::any_of(entries.begin(), entries.end(),
                       [](const TReverseDNS::TEntry& e) { return e.Value == "#"; });
}

} // namespace

// The rewrite in one pass over the line gives what replacing from right to left in the line as
// it stands gives, on random lines: with a name source that answers at once, and with the
// window's cache while every address is pending ("#"), then once each has a name or none.
TEST(TailCut, OnePassRewriteEqualsThePlainRuleOnRandomLines) {
    std::mt19937 rng(4711);
    QStringList lines;
    for (int i = 0; i < 4000; ++i) {
        lines << randomAddressLine(rng);
    }
    TableNames names;
    int changed = 0;
    for (const QString& line : lines) {
        const QString plain = plainRewrite(line, names);
        EXPECT_EQ(RewriteIPv4(line, names), plain) << line.toStdString();
        changed += plain != line;
    }
    EXPECT_GT(changed, 500);

    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto open = std::make_shared<bool>(false);
    TReverseDNS cache(std::make_unique<GatedResolver>(gate, open));
    TReverseDNSNames cached(cache);
    TAddressNames onePass(&cached);
    for (const QString& line : lines) {
        EXPECT_EQ(RewriteIPv4(line, onePass), plainRewrite(line, cached)) << line.toStdString();
    }
    {
        const std::lock_guard lock(gate->first);
        *open = true;
    }
    gate->second.notify_all();
    ASSERT_TRUE(test::waitFor([&] { return !anyPending(cache); }));
    TAddressNames later(&cached);
    for (const QString& line : lines) {
        EXPECT_EQ(RewriteIPv4(line, later), plainRewrite(line, cached)) << line.toStdString();
    }
    // The pending texts were the addresses themselves, the later ones the names.
    EXPECT_EQ(RewriteIPv4("at 10.0.0.1", onePass), "at [10.0.0.1]");
    EXPECT_EQ(RewriteIPv4("at 10.0.0.1", later), "at [host.example]");
    EXPECT_EQ(RewriteIPv4("at 10.0.0.2", later), "at ?10.0.0.2?");
}

// An address is asked of the name source once per cycle, however many lines hold it.
TEST(TailCut, EachAddressIsAskedOncePerCycle) {
    FakeNames names;
    names.names["10.0.0.1"] = "host.example";
    TCutSettings s;
    s.reverseDNS = true;
    const Cut cut = cutText("a 10.0.0.1\nb 10.0.0.1 10.0.0.3\nc 10.0.0.3\n", s, {}, {}, &names);
    EXPECT_EQ(cut.lines,
              (QStringList{"a [host.example]", "b [host.example] [10.0.0.3]", "c [10.0.0.3]"}));
    EXPECT_EQ(names.asked, (QStringList{"10.0.0.1", "10.0.0.3"}));
}

namespace {

// Names by a rule on the address's text: some named (a few names holding a word of the filter
// when withWords), some without a name, the others pending (the address itself); it tells
// AnyName from every name it can give.
class RuleNames : public IHostNames {
public:
    explicit RuleNames(bool withWords) : withWords_(withWords) {}
    QString NameByIP(const QString& address, bool) override {
        ++asked;
        const size_t h = qHash(address);
        if (h % 3 == 0)
            return QString();
        if (h % 3 == 1)
            return address;
        return withWords_ && h % 7 == 0 ? QStringLiteral("ERROR.host") : "h" + address + ".example";
    }
    bool AnyName(const std::function<bool(const QString&)>& test) override {
        return test("localhost") || test("h1.2.3.4.example") || (withWords_ && test("ERROR.host"));
    }
    int asked = 0;

private:
    bool withWords_;
};

// A line of a log with many distinct addresses: addresses of every form (zero parts written
// long, parts with a leading zero, first parts of 255 and 0), runs of more or fewer parts,
// words of the filter and delimiters around them.
QByteArray manyAddressesLine(std::mt19937& rng) {
    const auto part = [&rng]() -> QByteArray {
        switch (rng() % 8) {
        case 0:
            return "0";
        case 1:
            return "00";
        case 2:
            return "000";
        case 3:
            return "0" + QByteArray::number(1 + rng() % 9);
        case 4:
            return "255";
        default:
            return QByteArray::number(rng() % 300);
        }
    };
    static const char* const pieces[] = {" ", "/",     ":",    "=", "@", "[",
                                         "x", "ERROR", "WARN", "-", "."};
    QByteArray line;
    const int count = static_cast<int>(rng() % 8);
    for (int k = 0; k < count; ++k) {
        line += pieces[rng() % std::size(pieces)];
        if (rng() % 2 == 0) {
            const int parts = rng() % 6 == 0 ? 3 + static_cast<int>(rng() % 3) : 4;
            QByteArray run = rng() % 5 == 0 ? part() : QByteArray::number(1 + rng() % 254);
            for (int p = 1; p < parts; ++p)
                run += "." + part();
            line += run;
        }
    }
    return line;
}

} // namespace

// On a log where nearly every line holds other addresses, the quick way and the cutting of
// every line both give what the plain rules give: each line rewritten from right to left with
// its names, then filtered (lines before and after a kept one, the markers), with names known,
// unknown and pending, and names holding a word of the filter or none.
TEST(TailCut, ReverseDnsOnManyAddressesEqualsThePlainRule) {
    test::TempDir dir;
    std::mt19937 rng(2718);
    TTailEngine engine;
    int quickRuns = 0;
    for (int round = 0; round < 40; ++round) {
        QByteArray bytes;
        QStringList raw;
        for (int i = 0; i < 300; ++i) {
            const QByteArray line = manyAddressesLine(rng);
            bytes += line + "\n";
            raw << QString::fromLatin1(line);
        }
        const QString path = dir.file(QString("m%1.txt").arg(round));
        test::writeFile(path, bytes);
        TPassSettings s;
        s.fileName = path;
        s.fileType = txUTF8;
        s.windowBytes = ByteCount{1 << 20};
        s.reverseDNS = true;
        s.filterOn = true;
        s.filterPattern = round % 3 == 0 ? "ERROR" : "ERROR|WARN";
        s.linesBefore = LineCount{static_cast<int64_t>(rng() % 3)};
        s.linesAfter = LineCount{static_cast<int64_t>(rng() % 3)};
        s.showRemLineInfo = true;
        RuleNames names(round % 2 == 1);

        // The plain rule: every line rewritten as it stands, then the filter on its text.
        QString rewritten;
        for (const QString& line : raw)
            rewritten += plainRewrite(line, names) + "\n";
        TCutSettings plain;
        plain.filterOn = true;
        plain.before = static_cast<int>(s.linesBefore.get());
        plain.after = static_cast<int>(s.linesAfter.get());
        plain.showRemLineInfo = true;
        const Cut expected = cutText(rewritten, plain, s.filterPattern);

        const TPassResult quick = engine.RunPass(s, nullptr, &names);
        s.forceLineByLine = true;
        const TPassResult slow = engine.RunPass(s, nullptr, &names);
        ASSERT_EQ(quick.outcome, TPassOutcome::Read);
        quickRuns += quick.quick;
        const std::string what = "round " + std::to_string(round);
        EXPECT_EQ(quick.lines, expected.lines) << what;
        EXPECT_EQ(slow.lines, expected.lines) << what;
        EXPECT_EQ(quick.nbline, expected.nbline) << what;
        EXPECT_EQ(quick.nbfiltre, expected.nbfiltre) << what;
        EXPECT_EQ(slow.nbfiltre, expected.nbfiltre) << what;
    }
    EXPECT_EQ(quickRuns, 40);
}

// The table tells an address from any other run of digits and dots as the plain rule does (an
// address by IsNotIPv4, not beginning with "255"), from its UTF-16 text and from its bytes alike,
// and gives two runs one key only when they are the same text: every form of run up to 15
// characters, zero parts written long, leading zeros, parts too long or above 255, more or fewer
// than four parts.
TEST(TailCut, AnAddressKeyFollowsThePlainRuleAndTellsEveryTextApart) {
    std::vector<QByteArray> runs = {
        "0.0.0.0",        "255.255.255.255", "1.0.00.000",      "1.0.0.0",   "1.2.3.0000",
        "1.2.3.00000000", "1.2.3.000000000", "1.2.3.000000001", "1.2.3.04",  "01.2.3.4",
        "1.02.3.4",       "1.2.003.4",       "1.2.3.4.5",       "1.2.3",     "256.1.1.1",
        "1.256.1.1",      "1.1.1.256",       "9.9.9.9999",      "1..2.3.4",  ".1.2.3.4",
        "1.2.3.4.",       "100.200.250.255", "254.0.0.1",       "1.2.3.255", "1234.1.1.1",
        "1.1234.1.1",     "12.34.56.78",     "199.199.199.199"};
    std::mt19937 rng(1618);
    const char* const parts[] = {"0",   "00",  "000", "0000", "01",  "007", "9",
                                 "10",  "99",  "100", "199",  "249", "250", "255",
                                 "256", "299", "999", "1000", ""};
    for (int i = 0; i < 60000; ++i) {
        const int count = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 6) : 4;
        QByteArray run;
        for (int k = 0; k < count; ++k) {
            run += (k > 0 ? "." : "") + QByteArray(parts[rng() % std::size(parts)]);
        }
        if (run.size() <= TAddressNames::kMaxAddressChars && !run.isEmpty()) {
            runs.push_back(run);
        }
    }
    RuleNames names(false);
    TAddressNames table(&names);
    QMap<uint64_t, QByteArray> texts;
    int addresses = 0;
    for (const QByteArray& run : runs) {
        const QString text = QString::fromLatin1(run);
        const bool address = !IsNotIPv4(text) && !run.startsWith("255");
        const auto* units = reinterpret_cast<const char16_t*>(text.constData());
        EXPECT_EQ(table.Find(units, static_cast<int>(text.size())).address(), address)
            << run.toStdString();
        QByteArray padded = run;
        padded.append(16, '7');
        const auto* bytes = reinterpret_cast<const unsigned char*>(padded.constData());
        const int length = static_cast<int>(run.size());
        const uint64_t key = TAddressNames::KeyOf(bytes, length);
        EXPECT_EQ(TAddressNames::KeyOfPadded(bytes, length), key) << run.toStdString();
        EXPECT_EQ(key != 0, address) << run.toStdString();
        if (key != 0) {
            ++addresses;
            const auto known = texts.constFind(key);
            EXPECT_TRUE(known == texts.cend() || *known == run)
                << run.toStdString() << " and " << known->toStdString();
            texts.insert(key, run);
        }
    }
    EXPECT_GT(addresses, 2000) << "too few addresses to judge";
}

// Many distinct addresses cost the table one slot each and no more: its slots stay a power of
// two at most four times the addresses, and asking every address again adds none.
TEST(TailCut, ManyDistinctAddressesTakeOneSlotEach) {
    RuleNames names(false);
    TAddressNames table(&names);
    QString line;
    for (int i = 0; i < 20000; ++i) {
        line = QStringLiteral("at 10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
        RewriteIPv4(line, table);
    }
    EXPECT_EQ(table.size(), 20000);
    EXPECT_LE(table.capacity(), 4 * 20000);
    EXPECT_EQ(names.asked, 20000);
    for (int i = 0; i < 20000; i += 7) {
        line = QStringLiteral("at 10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
        RewriteIPv4(line, table);
    }
    EXPECT_EQ(table.size(), 20000);
    EXPECT_EQ(names.asked, 20000);
    // "1.0.00.000" and "1.0.0.0" are one number, but two texts the name source tells apart.
    RewriteIPv4("a 1.0.00.000 b 1.0.0.0", table);
    EXPECT_EQ(table.size(), 20002);
}
