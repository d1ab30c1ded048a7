// Golden texts of whole read passes: every case of tests/fixtures/engine/golden is a small file
// (<case>.log, bytes exactly as a log holds them), the pass settings that differ from the
// defaults (<case>.settings) and the text the pass hands the view (<case>.expected, UTF-8, each
// view line followed by "\n"; an empty file when the view is empty). Each case is one test,
// named after it, run through TTailEngine::RunPass as the window runs it (encoding chosen by
// ChooseFileType on the file), once cutting line by line and, where the quick way applies, once
// each way through the quick scan; every run must give the expected text.
//
// Adding a case: put <case>.log and <case>.settings beside the others and run this program with
// WEXLO_GOLDEN_WRITE=1 (it reads the case list each time it starts; ctest lists a new case once
// the program is linked again, as its tests are listed after each link): the
// line-by-line result is written to <case>.expected in the source tree instead of being compared
// (the other ways are still compared with it). Read the written file and check it against what
// the settings must give before checking it in. See tests/fixtures/engine/golden/README.
#include "engine/TailFast.h"
#include "engine/TailPass.h"

#include "support/LineListPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace wexlo;

namespace {

const char* const kGoldenFolder = "engine/golden";

struct GoldenCase {
    std::string name;
};

// How gtest and ctest show a case: by its name.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<GoldenCase> listCases() {
    const QDir dir(QStringLiteral(WEXLO_FIXTURES) + u'/' + QLatin1String(kGoldenFolder));
    std::vector<GoldenCase> cases;
    for (const QString& settings :
         dir.entryList({QStringLiteral("*.settings")}, QDir::Files, QDir::Name)) {
        cases.push_back({settings.chopped(9).toStdString()});
    }
    return cases;
}

// gtest names allow letters, digits and '_' only.
std::string testName(const testing::TestParamInfo<GoldenCase>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

// What a .settings file asks for: the pass settings, and what else the passes must show.
struct CaseSettings {
    TPassSettings pass;
    int charEncoding = 0; // the definition's CharEncoding, as ChooseFileType takes it
    bool expectQuick = false;
    std::optional<int64_t> expectAutoOffset;
};

// The definition's CharEncoding values by name.
const std::map<QString, int> kEncodings = {
    {QStringLiteral("detect"), 0},  {QStringLiteral("ansi"), 2},    {QStringLiteral("utf8"), 3},
    {QStringLiteral("utf16le"), 4}, {QStringLiteral("utf16be"), 5}, {QStringLiteral("utf32le"), 6},
    {QStringLiteral("utf32be"), 7}, {QStringLiteral("oem"), 8},
};

// Parses key=value lines ('#' starts a comment line, blank lines are skipped). A value is taken
// as it stands after the '=' (a filter pattern is then trimmed, as the window trims it). Returns
// an error text for an unknown key or a bad number; empty when all is well.
QString parseSettings(const QByteArray& bytes, CaseSettings& out) {
    TPassSettings& s = out.pass;
    s.fileType = txAnsiOrByte;
    s.windowBytes = ByteCount{51200};
    int lineNo = 0;
    for (const QString& raw : QString::fromUtf8(bytes).split(u'\n')) {
        ++lineNo;
        const QString line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#')) {
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            return QStringLiteral("line %1: no '=' in \"%2\"").arg(lineNo).arg(line);
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        bool ok = true;
        const int64_t number = value.trimmed().toLongLong(&ok);
        const auto numeric = [&](auto& field) {
            if (!ok) {
                return false;
            }
            field = static_cast<std::decay_t<decltype(field)>>(number);
            return true;
        };
        const auto flag = [&](bool& field) {
            if (!ok || (number != 0 && number != 1)) {
                return false;
            }
            field = number == 1;
            return true;
        };
        bool good = true;
        if (key == u"encoding") {
            const auto it = kEncodings.find(value.trimmed());
            good = it != kEncodings.end();
            if (good) {
                out.charEncoding = it->second;
            }
        } else if (key == u"window") {
            good = numeric(s.windowBytes);
        } else if (key == u"position") {
            good = numeric(s.positionPercent);
        } else if (key == u"newLineOffset") {
            good = numeric(s.newLineOffset);
        } else if (key == u"offset") {
            good = numeric(s.offset);
        } else if (key == u"autoOffset") {
            good = flag(s.autoOffset);
        } else if (key == u"autoOffsetMax") {
            good = numeric(s.autoOffsetMax);
        } else if (key == u"filter") {
            s.filterOn = true;
            s.filterPattern = value.trimmed();
        } else if (key == u"invert") {
            good = flag(s.invertFilter);
        } else if (key == u"before") {
            good = numeric(s.linesBefore);
        } else if (key == u"after") {
            good = numeric(s.linesAfter);
        } else if (key == u"markers") {
            good = flag(s.showRemLineInfo);
        } else if (key == u"killSpace") {
            good = flag(s.killSpace);
        } else if (key == u"killBlank") {
            good = flag(s.killBlankLine);
        } else if (key == u"expect.quick") {
            good = flag(out.expectQuick);
        } else if (key == u"expect.autoOffset") {
            int64_t v = 0;
            good = numeric(v);
            out.expectAutoOffset = v;
        } else {
            return QStringLiteral("line %1: unknown key \"%2\"").arg(lineNo).arg(key);
        }
        if (!good) {
            return QStringLiteral("line %1: bad value for %2: \"%3\"").arg(lineNo).arg(key, value);
        }
    }
    return {};
}

// A line as the diff shows it: backslash, tab, CR, other control characters, U+FFFD, the
// byte-order mark, surrogates and other characters that print as nothing are written as escapes,
// and so are spaces at the end.
QString visible(const QString& line) {
    qsizetype end = line.size();
    while (end > 0 && line[end - 1] == u' ') {
        --end;
    }
    QString out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u' ' && i >= end) {
            out += QStringLiteral("\\x20");
        } else if (u < 0x20 || u == 0x7f) {
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QChar(u'0'));
        } else if (u >= 0x80 && (u == 0xfffd || u == 0xfeff || c.isSurrogate() || !c.isPrint() ||
                                 c.category() == QChar::Separator_Space)) {
            out += QStringLiteral("\\u{") +
                   QString::number(u, 16).toUpper().rightJustified(4, u'0') + u'}';
        } else {
            out += c;
        }
    }
    return out;
}

// The view text cut into lines: each line ends with "\n"; a last piece without one is a line
// too (an expected file that lost its last break still shows the difference).
QStringList textLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// A unified-style line diff of expected and got: "@@ -a,n +b,m @@" hunks with three lines of
// context, " " for common lines, "-" for expected only and "+" for got only. Line numbers are
// 1-based.
QString lineDiff(const QString& expectedText, const QString& gotText) {
    const QStringList a = textLines(expectedText);
    const QStringList b = textLines(gotText);
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    // Longest common subsequence table from the ends; golden files are small.
    std::vector<std::vector<int>> lcs(static_cast<size_t>(n + 1),
                                      std::vector<int>(static_cast<size_t>(m + 1), 0));
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j) {
            lcs[i][j] =
                a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        }
    }
    struct Op {
        char kind; // ' ', '-', '+'
        qsizetype ai;
        qsizetype bi;
    };
    std::vector<Op> ops;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            ops.push_back({' ', i++, j++});
        } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
            ops.push_back({'-', i++, j});
        } else {
            ops.push_back({'+', i, j++});
        }
    }
    constexpr qsizetype kContext = 3;
    QString out = QStringLiteral("--- expected\n+++ got\n");
    const auto count = static_cast<qsizetype>(ops.size());
    qsizetype k = 0;
    while (k < count) {
        if (ops[k].kind == ' ') {
            ++k;
            continue;
        }
        // A hunk: from kContext lines before this change to kContext lines after the last change
        // that is no more than 2 x kContext common lines away.
        const qsizetype first = std::max<qsizetype>(0, k - kContext);
        qsizetype last = k;
        for (qsizetype p = k; p < count; ++p) {
            if (ops[p].kind != ' ') {
                last = p;
            } else if (p - last > 2 * kContext) {
                break;
            }
        }
        const qsizetype stop = std::min(count, last + kContext + 1);
        qsizetype aCount = 0;
        qsizetype bCount = 0;
        for (qsizetype p = first; p < stop; ++p) {
            aCount += ops[p].kind != '+';
            bCount += ops[p].kind != '-';
        }
        out += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n")
                   .arg(ops[first].ai + 1)
                   .arg(aCount)
                   .arg(ops[first].bi + 1)
                   .arg(bCount);
        for (qsizetype p = first; p < stop; ++p) {
            const Op& op = ops[p];
            out += QChar(op.kind) + visible(op.kind == '+' ? b[op.bi] : a[op.ai]) + u'\n';
        }
        k = stop;
    }
    if (expectedText.size() > 0 && !expectedText.endsWith(u'\n')) {
        out += QStringLiteral("(the expected file does not end with a line break)\n");
    }
    return out;
}

// The text a pass hands the view, each line followed by a break.
QString goldenText(const TPassResult& result) {
    return result.lines.isEmpty() ? QString() : result.lines.join(u'\n') + u'\n';
}

// One way through the engine.
struct Way {
    const char* name;
    bool lineByLine;
    bool portableScan;
};
const Way kWays[] = {
    {"line by line", true, false},
    {"quick way", false, false},
    {"quick way, portable scan", false, true},
};

class TailGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(TailGolden, PassGivesExpectedText) {
    const QString name = QString::fromStdString(GetParam().name);
    const QString base = test::fixturePath(QLatin1String(kGoldenFolder) + u'/' + name);
    const QByteArray settingsBytes = test::readFile(base + QStringLiteral(".settings"));
    CaseSettings c;
    const QString error = parseSettings(settingsBytes, c);
    ASSERT_TRUE(error.isEmpty()) << name.toStdString() << ".settings: " << error.toStdString();

    QFile logFile(base + QStringLiteral(".log"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly)) << "no " << logFile.fileName().toStdString();
    const QByteArray input = logFile.readAll();
    test::TempDir dir;
    const QString path = dir.file(name + QStringLiteral(".log"));
    test::writeFile(path, input);

    TPassSettings s = c.pass;
    s.fileName = path;
    s.fileType = ChooseFileType(c.charEncoding, path);

    const QString expectedPath = base + QStringLiteral(".expected");
    const bool write = qEnvironmentVariableIntValue("WEXLO_GOLDEN_WRITE") == 1;
    QString expected;
    bool quickTaken = false;
    for (const Way& way : kWays) {
        SCOPED_TRACE(std::string("case ") + name.toStdString() + ", " + way.name);
        // A fresh engine each way: nothing from the previous way (its read buffer, its index)
        // may help this one.
        TTailEngine engine;
        s.forceLineByLine = way.lineByLine;
        SetQuickCutPortableForTesting(way.portableScan);
        const TPassResult r = engine.RunPass(s);
        SetQuickCutPortableForTesting(false);
        ASSERT_EQ(r.outcome, TPassOutcome::Read) << r.errorMessage.toStdString();
        if (!way.lineByLine) {
            if (!r.quick) {
                // The quick way declined: the pass was cut line by line again, already checked.
                continue;
            }
            quickTaken = true;
        }
        if (c.expectAutoOffset) {
            EXPECT_EQ(r.autooffset.get(), *c.expectAutoOffset);
        }
        const QString got = goldenText(r);
        if (way.lineByLine) {
            if (write) {
                QFile out(expectedPath);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    << "cannot write " << expectedPath.toStdString();
                const QByteArray bytes = got.toUtf8();
                ASSERT_EQ(out.write(bytes), bytes.size());
                std::printf("wrote %s\n", qPrintable(expectedPath));
                expected = got;
                continue;
            }
            QFile in(expectedPath);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly))
                << "no " << expectedPath.toStdString()
                << " (WEXLO_GOLDEN_WRITE=1 writes it from the engine; check it by hand)";
            expected = QString::fromUtf8(in.readAll());
        }
        if (got != expected) {
            ADD_FAILURE() << "case " << name.toStdString() << " (" << way.name << ") differs from "
                          << name.toStdString() << ".expected:\n"
                          << lineDiff(expected, got).toStdString();
        }
    }
    if (c.expectQuick) {
        EXPECT_TRUE(quickTaken) << "case " << name.toStdString()
                                << ": the quick way declined a window it should take";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TailGolden, testing::ValuesIn(listCases()), testName);

// The diff itself: a changed, a missing and an added line, each with its line number, and the
// invisible characters written out.
TEST(TailGoldenDiff, ShowsChangedLinesWithInvisibleCharacters) {
    const QString expected = QStringLiteral("one\ntwo\tx\nthree\nfour\n");
    const QString got = QStringLiteral("one\ntwo x\nthree \nfour\n\u00bf\uFFFD\n");
    const QString diff = lineDiff(expected, got);
    EXPECT_EQ(diff.toStdString(), "--- expected\n"
                                  "+++ got\n"
                                  "@@ -1,4 +1,5 @@\n"
                                  " one\n"
                                  "-two\\tx\n"
                                  "-three\n"
                                  "+two x\n"
                                  "+three\\x20\n"
                                  " four\n"
                                  "+\u00bf\\u{FFFD}\n");
}

} // namespace
