/*
 * Tests IniFile and IniTransaction. IniFile parses ini bytes into sections and entries, answers
 * lookups in any letter case and writes the bytes back. IniTransaction locks a file, re-reads it
 * into an IniFile and saves it on commit. Parser tests feed bytes through parse() or fixture files
 * and compare toBytes() with the input, showing that untouched lines, the encoding, the line ends
 * and the byte order mark survive an edit. Save tests cause real write failures with the helpers
 * from FullDiskTesting.h. Transaction tests run writers in threads or in child runs of this same
 * test binary, chosen by gtest filter and an environment variable.
 */
#include "platform/IniFile.h"

#include "platform/FullDiskTesting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringDecoder>
#include <QSysInfo>

#include <csignal>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace wexlo {
namespace {

using test::fixturePath;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Section names begin with a backslash; the same text appears in bracketed headers inside the byte
// strings below, with each backslash doubled in the C++ literal.
const QString kFiles = QStringLiteral("\\Software\\Korvane\\KRVTail\\files");
const QString kFilter = QStringLiteral("\\Software\\Korvane\\KRVTail\\filter");

// Reads a file from the ini fixture folder. The check flags a missing or empty fixture by name,
// since parsing empty bytes would make later expectations fail for an unrelated reason.
QByteArray fixture(const char* name) {
    QByteArray bytes = readFile(fixturePath(QStringLiteral("ini/") + QString::fromLatin1(name)));
    EXPECT_FALSE(bytes.isEmpty()) << name;
    return bytes;
}

// Quotes are kept unless a test asks for StripOnePair, the reader option exercised in
// QuoteStrippingIsAReaderOption.
IniFile parsed(const QByteArray& bytes, IniQuotes quotes = IniQuotes::Keep) {
    IniFile ini(quotes);
    ini.parse(bytes);
    return ini;
}

// Everything a reader can see: each distinct section (first copy) with its entries.
QStringList visible(const IniFile& ini) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& s : ini.sections()) {
        // Names are compared in lower case, so "[a]" followed by "[A]" lists only the first; the
        // entries come from values(s), which is what a lookup of that name reads.
        if (seen.contains(s.toLower()))
            continue;
        seen.insert(s.toLower());
        out << QStringLiteral("[%1]").arg(s);
        for (const IniEntry& e : ini.values(s))
            out << e.key + u'=' + e.value;
    }
    return out;
}

// Lists one section as "key=value" strings, so two images can be compared section by section
// whatever the rest of the file holds.
QStringList entries(const IniFile& ini, const QString& section) {
    QStringList out;
    for (const IniEntry& e : ini.values(section))
        out << e.key + u'=' + e.value;
    return out;
}

// The block of bytes from the line starting with header up to the next header (or the end).
QByteArray block(const QByteArray& bytes, const QByteArray& header) {
    const qsizetype start = bytes.indexOf(header);
    if (start < 0)
        return {};
    // Searching for "\n[" means only a bracket at the start of a line ends the block, and the
    // length next + 1 - start keeps that newline. For "[a]\nk=v\n[b]" and header "[a]", start is 0
    // and next is 7, so the block is "[a]\nk=v\n".
    const qsizetype next = bytes.indexOf("\n[", start);
    return bytes.mid(start, next < 0 ? -1 : next + 1 - start);
}

TEST(IniFile, ReadsAFileWrittenByTheWindowsProgram) {
    const IniFile ini = parsed(fixture("windows-written.ini"));
    // The fixture reads as a single-byte legacy encoding with CR LF and no byte order mark. The
    // cases check that section and key lookups ignore letter case, and that quotes, semicolons,
    // hashes, equals signs and backslashes in a value are kept as data.
    EXPECT_EQ(ini.encoding(), IniEncoding::Ansi);
    EXPECT_EQ(ini.lineEnd(), QByteArray("\r\n"));
    EXPECT_FALSE(ini.hasByteOrderMark());

    struct Case {
        QString section;
        QString key;
        QString expected;
    };
    const Case cases[] = {
        {kFiles, "Pathdef", QStringLiteral(u"C:\\logs\\café.log")},
        {"\\SOFTWARE\\korvane\\krvtail\\Files", "PATHDEF", QStringLiteral(u"C:\\logs\\café.log")},
        {kFiles, "UserCmddef", R"("C:\Program Files\Tool\x.exe" "%s")"},
        {kFiles, "FilterStrdef", R"(error; not a comment # nor this = data \\server\share\)"},
        {kFiles, "Path0", "D:\\app\\trace.log"},
        {kFiles, "Alias0", QStringLiteral(u"Café € log")},
        {kFiles, "AlarmStr0", "'single quoted'"},
        {"Other Program", "key with blanks", "value"},
        {"Other Program", "Price", QStringLiteral(u"5 € naïve")},
        {kFilter, "Filter0", "ERROR|WARN"},
        {kFilter, "Filter1", "\"quoted\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.find(c.section, c.key), c.expected)
            << c.section.toStdString() << " / " << c.key.toStdString();

    // A line with no "=" is not an entry, and a line starting with ";" is a comment, so neither
    // can be found as a key.
    EXPECT_FALSE(ini.find(kFiles, "a line without an equals sign"));
    EXPECT_FALSE(ini.find("Other Program", "; this section must survive"));
    EXPECT_EQ(ini.value(kFiles, "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.value("No Such Section", "Path0", "dflt"), "dflt");

    // sections() lists every header as written, including a second copy of kFiles in other letter
    // case. keys() gives keys in their file spelling, "userCMDdef", although the lookup above used
    // "UserCmddef".
    EXPECT_EQ(ini.sections(), QStringList({kFiles, "Other Program",
                                           "\\software\\korvane\\krvtail\\FILES", kFilter}));
    EXPECT_EQ(ini.keys(kFiles), QStringList({"Pathdef", "userCMDdef", "FilterStrdef", "Path0",
                                             "Enabled0", "Alias0", "AlarmStr0"}));
}

TEST(IniFile, QuoteStrippingIsAReaderOption) {
    struct Case {
        QByteArray line;
        QString kept;
        QString stripped;
    };
    // StripOnePair removes one pair of matching quotes only when they open and close the trimmed
    // value. A lone quote, mismatched quotes or a quote starting mid-value are left as they are.
    // The fourth case loses only its outer pair, and blanks inside the quotes survive, as in "
    // spaced  ".
    const Case cases[] = {
        {R"(v="a")", R"("a")", "a"},
        {R"(v='a')", "'a'", "a"},
        {R"(v=  "  spaced  "  )", R"("  spaced  ")", "  spaced  "},
        {R"(v="C:\a b\x.exe" "%s")", R"("C:\a b\x.exe" "%s")", R"(C:\a b\x.exe" "%s)"},
        {R"(v=")", R"(")", R"(")"},
        {R"(v="")", R"("")", ""},
        {R"(v="a')", R"("a')", R"("a')"},
        {R"(v=a"b")", R"(a"b")", R"(a"b")"},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = "[s]\n" + c.line + "\n";
        EXPECT_EQ(parsed(bytes).value("s", "v"), c.kept) << c.line.toStdString();
        EXPECT_EQ(parsed(bytes, IniQuotes::StripOnePair).value("s", "v"), c.stripped)
            << c.line.toStdString();
        // values() must give the same stripped text as value(), so both read paths apply the
        // option.
        EXPECT_EQ(parsed(bytes, IniQuotes::StripOnePair).values("s").value(0).value, c.stripped);
    }
}

TEST(IniFile, UntouchedFileIsWrittenBackByteForByte) {
    // Covers a legacy file, a UTF-8 file with a byte order mark, a cut-off file and garbage.
    // Parsing and then calling toBytes without an edit must reproduce each input exactly.
    for (const char* name :
         {"windows-written.ini", "utf8-bom-lf.ini", "truncated.ini", "garbage.ini"}) {
        const QByteArray bytes = fixture(name);
        EXPECT_EQ(parsed(bytes).toBytes(), bytes) << name;
    }
}

TEST(IniFile, RewritingASectionKeepsEveryOtherLineAndTheEncoding) {
    const QByteArray original = fixture("windows-written.ini");
    IniFile ini = parsed(original);
    // The new values include é, which the legacy encoding can hold, so the file keeps its
    // encoding; Path0 is given with a leading blank.
    ASSERT_TRUE(ini.writeSection(kFiles, {{"Pathdef", QStringLiteral(u"/var/log/été.log")},
                                          {"Path0", " /tmp/x.log"},
                                          {"Alias0", "x"}}));
    const QByteArray out = ini.toBytes();

    // Every copy of the section is gone; the one written reads back.
    EXPECT_EQ(ini.sections(), QStringList({kFiles, "Other Program", kFilter}));
    EXPECT_FALSE(out.contains("never read"));
    const IniFile again = parsed(out);
    // Only the three written keys remain: UserCmddef from the old section is not carried over, and
    // Path0 reads back without its leading blank.
    EXPECT_EQ(again.values(kFiles).size(), 3);
    EXPECT_EQ(again.value(kFiles, "Pathdef"), QStringLiteral(u"/var/log/été.log"));
    EXPECT_EQ(again.value(kFiles, "Path0"), "/tmp/x.log");
    EXPECT_FALSE(again.hasKey(kFiles, "UserCmddef"));

    // Still Windows-1252 with CR LF, and the other sections are untouched.
    EXPECT_TRUE(out.contains("Pathdef=/var/log/\xE9t\xE9.log\r\n"));
    // The leading blank is written into the file as given; only the reader trims it, as the Path0
    // lookup above shows.
    EXPECT_TRUE(out.contains("Path0= /tmp/x.log\r\n")) << "values are written unchanged";
    // Every "\n" must be part of a "\r\n", so the new lines take the file's CR LF.
    EXPECT_EQ(out.count("\n"), out.count("\r\n"));
    EXPECT_FALSE(out.startsWith("\xEF\xBB\xBF"));
    // Each block, cut with block() from the original, must appear verbatim in the output. The
    // first header is the file's leading comment line, so that line and whatever follows up to the
    // first section are checked too.
    for (const QByteArray& header :
         {QByteArray("; Wexlo settings\r\n"), QByteArray("[Other Program]"),
          QByteArray("[\\Software\\Korvane\\KRVTail\\filter]")}) {
        const QByteArray kept = block(original, header);
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_TRUE(out.contains(kept)) << header.toStdString();
    }
    // The untouched sections must also read back with identical entries, not just identical bytes.
    for (const QString& section : {QStringLiteral("Other Program"), kFilter})
        EXPECT_EQ(entries(again, section), entries(parsed(original), section));
}

TEST(IniFile, LegacyFileSwitchesToUtf8ForACharacterItCannotHold) {
    IniFile ini = parsed(fixture("windows-written.ini"));
    // Ł and ✓ have no byte in the legacy encoding, so setValue switches the whole file to UTF-8
    // rather than writing a replacement character, which the '?' check guards. Existing text is
    // re-encoded, so é becomes C3 A9, while CR LF stays.
    ASSERT_TRUE(ini.setValue(kFilter, "Filter2", QStringLiteral(u"Łódź ✓")));
    EXPECT_EQ(ini.encoding(), IniEncoding::Utf8);
    const QByteArray out = ini.toBytes();
    EXPECT_FALSE(out.contains('?'));
    EXPECT_TRUE(out.contains("Pathdef=C:\\logs\\caf\xC3\xA9.log\r\n"));
    const IniFile again = parsed(out);
    EXPECT_EQ(again.encoding(), IniEncoding::Utf8);
    EXPECT_EQ(again.value(kFilter, "Filter2"), QStringLiteral(u"Łódź ✓"));
    // Everything a reader saw before must still be there; the only difference is Filter2, placed
    // right after Filter1.
    QStringList before = visible(parsed(fixture("windows-written.ini")));
    before.insert(before.indexOf("Filter1=\"quoted\"") + 1, QStringLiteral(u"Filter2=Łódź ✓"));
    EXPECT_EQ(visible(again), before);
}

TEST(IniFile, NewFileIsUtf8WithLfAndBomIsKeptButNeverAdded) {
    // A default IniFile writes UTF-8 with LF and no byte order mark, so é becomes C3 A9.
    IniFile fresh;
    ASSERT_TRUE(fresh.setValue(kFiles, "Pathdef", QStringLiteral(u"/tmp/é")));
    EXPECT_EQ(fresh.toBytes(),
              QByteArray("[\\Software\\Korvane\\KRVTail\\files]\nPathdef=/tmp/\xC3\xA9\n"));

    // Section lookup also ignores case beyond ASCII, so "SCHéMA" finds "Schéma". With
    // StripOnePair, quoted values keep their inner blanks, down to a single blank.
    IniFile bom = parsed(fixture("utf8-bom-lf.ini"), IniQuotes::StripOnePair);
    EXPECT_TRUE(bom.hasByteOrderMark());
    EXPECT_EQ(bom.sections(), QStringList({QStringLiteral(u"Schéma")}));
    EXPECT_EQ(bom.value(QStringLiteral(u"SCHéMA"), "hint"), "  spaced  ");
    EXPECT_EQ(bom.value(QStringLiteral(u"Schéma"), "WordSeparator"), " ");
    ASSERT_TRUE(bom.setValue(QStringLiteral(u"Schéma"), "RuleName1", "b"));
    const QByteArray out = bom.toBytes();
    // The mark that was read is written back exactly once, and the new key follows the last
    // existing one, ended with LF.
    EXPECT_TRUE(out.startsWith("\xEF\xBB\xBF[Sch"));
    EXPECT_EQ(out.count("\xEF\xBB\xBF"), 1);
    EXPECT_TRUE(out.endsWith("RuleName0=caf\xC3\xA9\nRuleName1=b\n"));
}

TEST(IniFile, AByteOrderMarkInsideTheFileIsData) {
    // Only the mark at the very start of the file is skipped: the same bytes at the start of a
    // name or a value are the character U+FEFF, and they survive a rewrite of their section.
    const QByteArray bytes("[a]\nx=1\n[\xEF\xBB\xBF"
                           "b]\nKey=\xEF\xBB\xBF  [\n");
    // The mark after "[" becomes part of a section named U+FEFF b, and the one after "=" starts
    // the value. U+FEFF is not a blank to the trimming, so the two blanks after it stay in the
    // value.
    IniFile ini = parsed(bytes);
    EXPECT_FALSE(ini.hasByteOrderMark());
    const QString section = QStringLiteral(u"\uFEFFb");
    const QString value = QStringLiteral(u"\uFEFF  [");
    EXPECT_EQ(ini.sections(), (QStringList{"a", section}));
    EXPECT_EQ(ini.value(section, "key"), value);
    // Rewriting the section with its own entries and editing another section must keep U+FEFF in
    // both the header and the value.
    ASSERT_TRUE(ini.writeSection(section, ini.values(section)));
    ASSERT_TRUE(ini.setValue("a", "x", "2"));
    const IniFile again = parsed(ini.toBytes());
    EXPECT_EQ(again.value(section, "Key"), value);
    EXPECT_EQ(again.value("a", "x"), "2");
}

TEST(IniFile, RefusesWhatWouldChangeTheFileStructure) {
    struct Case {
        QString section;
        QString key;
        QString value;
    };
    // The refused keys contain a line break or "=", start with "[" or ";", start with a blank, or
    // are empty. The refused sections contain "]" or a line break, start with a blank, or are
    // empty.
    const Case cases[] = {
        {kFiles, "Pa\nth0", "x"}, {kFiles, "Path=0", "x"}, {kFiles, "[Path0", "x"},
        {kFiles, ";Path0", "x"},  {kFiles, " Path0", "x"}, {kFiles, "", "x"},
        {"a]b", "k", "x"},        {"a\nb", "k", "x"},      {" a", "k", "x"},
        {"", "k", "x"},
    };
    for (const Case& c : cases) {
        // A fresh parse for each case, so a refused edit in one case cannot leave state that
        // affects the next.
        IniFile ini = parsed(fixture("windows-written.ini"));
        const QByteArray before = ini.toBytes();
        QString error;
        EXPECT_FALSE(ini.setValue(c.section, c.key, c.value, &error))
            << c.section.toStdString() << " " << c.key.toStdString();
        EXPECT_FALSE(error.isEmpty());
        // The first entry is fine and the second is bad. writeSection must refuse the whole list,
        // so the byte comparison below also proves that nothing was written in part.
        EXPECT_FALSE(ini.writeSection(c.section, {{"Ok", "ok"}, {c.key, c.value}}, &error));
        EXPECT_EQ(ini.toBytes(), before) << "a refused edit changes nothing";
    }
    IniFile ini;
    // Characters that matter only at the start of a name or as separators are allowed inside a
    // value and read back unchanged.
    EXPECT_TRUE(ini.setValue("s", "k", "a;b#c=d\\e\t\"'"));
    EXPECT_EQ(parsed(ini.toBytes()).value("s", "k"), "a;b#c=d\\e\t\"'");
}

TEST(IniFile, AValueWithALineBreakOrNulIsWrittenOnItsOwnLineAndNeverRefused) {
    struct Case {
        QString value;
        QString stored;
    };
    // storedValue turns each CR and each LF into a blank, drops NUL characters, replaces a lone
    // surrogate with U+FFFD and keeps a valid pair. So "a\r\nb\n" gives "a", two blanks, "b" and a
    // blank. Written raw, the first case would add a kFiles header and a Path1 key.
    const Case cases[] = {
        {"/tmp/a\n[\\Software\\Korvane\\KRVTail\\files]\nPath1=/etc/shadow",
         "/tmp/a [\\Software\\Korvane\\KRVTail\\files] Path1=/etc/shadow"},
        {"a\rb", "a b"},
        {"a\r\nb\n", "a  b "},
        {QString("a") + QChar(0) + "b" + QChar(0), "ab"},
        {QString("a") + QChar(0xD800) + "b", QString("a") + QChar(0xFFFD) + "b"},
        {QString::fromUtf16(u"x\U0001F600y"), QString::fromUtf16(u"x\U0001F600y")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(IniFile::storedValue(c.value), c.stored);
        // Both edit paths, setValue and writeSection, must store the same sanitized text.
        for (const bool wholeSection : {false, true}) {
            IniFile ini = parsed(fixture("windows-written.ini"));
            const QStringList before = visible(ini);
            QString error;
            if (wholeSection) {
                ASSERT_TRUE(
                    ini.writeSection(kFilter, {{"A", "1"}, {"Odd", c.value}, {"B", "2"}}, &error))
                    << error.toStdString();
            } else {
                ASSERT_TRUE(ini.setValue(kFilter, "Odd", c.value, &error)) << error.toStdString();
            }
            const IniFile again = parsed(ini.toBytes());
            // The value is read back trimmed, so the trailing blank from "a\r\nb\n" is not
            // expected.
            EXPECT_EQ(again.value(kFilter, "Odd"), IniFile::storedValue(c.value).trimmed());
            EXPECT_EQ(entries(again, kFiles),
                      entries(parsed(fixture("windows-written.ini")), kFiles))
                << "no key is added to another section";
            EXPECT_EQ(again.sections(), ini.sections());
            if (wholeSection) {
                EXPECT_EQ(again.keys(kFilter), QStringList({"A", "Odd", "B"}));
            }
            // The view must differ from the original, which shows that the odd value was stored
            // and not refused.
            EXPECT_NE(visible(again), before);
        }
    }
}

TEST(IniFile, EditsReplaceInPlaceAndNeverUncoverAnOldDuplicate) {
    // The input has a line before any header, one key in two letter cases, a blank line and a
    // comment before [b], and no final newline.
    IniFile ini = parsed("top\n[a]\nk=1\nK=2\nx=3\n\n; about b\n[b]\nk=b");
    ASSERT_TRUE(ini.setValue("A", "K", "one"));
    ASSERT_TRUE(ini.setValue("a", "new", "n"));
    ASSERT_TRUE(ini.setValue("b", "added", "y"));
    ASSERT_TRUE(ini.setValue("c", "k", "z"));
    // "K=one" replaces the first line "k=1" in place, spelled as the caller gave it. "new" is
    // appended after the last entry of [a], ahead of the blank line and the comment. The last line
    // "k=b" gets its newline before "added" follows. The missing section [c] is appended at the
    // end.
    EXPECT_EQ(
        ini.toBytes(),
        QByteArray("top\n[a]\nK=one\nK=2\nx=3\nnew=n\n\n; about b\n[b]\nk=b\nadded=y\n[c]\nk=z\n"));
    // removeKey removes every copy of the key in any letter case, so K=2 cannot become the value
    // once the first line goes.
    ini.removeKey("a", "k");
    EXPECT_FALSE(ini.hasKey("a", "k")) << "the duplicate must not show through";
    EXPECT_EQ(ini.keys("a"), QStringList({"x", "new"}));
    // The 300 added keys must still be found in any letter case; 302 counts x, new and n0 to n299.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(ini.setValue("a", QStringLiteral("n%1").arg(i), QString::number(i)));
    EXPECT_EQ(ini.value("A", "N0"), "0");
    EXPECT_EQ(ini.value("a", "n299"), "299");
    EXPECT_EQ(ini.value("a", "x"), "3");
    EXPECT_EQ(parsed(ini.toBytes()).keys("a").size(), 302);
    // eraseSection matches the section name in any letter case.
    ini.eraseSection("B");
    EXPECT_EQ(ini.sections(), QStringList({"a", "c"}));
}

TEST(IniFile, EmptySectionExistsAsAHeaderOnly) {
    const IniFile ini = parsed("[empty]\n; nothing\n[full]\nk=v\n[EMPTY]\nk=v\n");
    // hasSection is true for any header copy, even one with no entries. sectionExists looks at the
    // first copy only, which here holds just a comment, although the later "[EMPTY]" has k=v.
    EXPECT_TRUE(ini.hasSection("Empty"));
    EXPECT_FALSE(ini.sectionExists("Empty")) << "only the first copy is read";
    EXPECT_TRUE(ini.sectionExists("FULL"));
    EXPECT_FALSE(ini.hasSection("none"));
}

// Bad input: whatever loads must survive a save of an edit elsewhere in the file.
TEST(IniFile, BadInputLoadsWhatItCanAndASaveLosesNothing) {
    const QByteArray longValue(100000, 'x');
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList expected; // a few entries that must read, as "section/key=value"
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"truncated",
         fixture("truncated.ini"),
         {kFiles + "/Alias0=first", kFiles + "/Path1=/var/log/b.l"}},
        {"garbage", fixture("garbage.ini"), {"ok/key=value"}},
        {"duplicate keys", "[s]\nk=first\nk=second\nK=third\n", {"s/k=first"}},
        {"long value", "[s]\r\nk=" + longValue + "\r\n", {"s/k=" + QString::fromLatin1(longValue)}},
        {"cut header", "[s]\nk=v\n[\\Software\\Kor", {"s/k=v"}},
        {"nul bytes", QByteArray("[s]\nk=a\0b\n[t]\nj=1\n", 18), {"t/j=1"}},
        {"keys before any section", "k=v\n[s]\nj=1\n", {"s/j=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the save in one case cannot be seen by another.
        TempDir dir;
        const QString path = dir.file("wexlo.ini");
        writeFile(path, c.bytes);
        IniFile ini;
        ASSERT_TRUE(ini.load(path));
        EXPECT_TRUE(ini.fileExisted());
        for (const QString& e : c.expected) {
            // The slash taken is the last one before "=", so a value such as "/var/log/b.l" keeps
            // its slashes. For kFiles + "/Path1=/var/log/b.l" the section is kFiles and the key is
            // Path1; the section names here hold only backslashes.
            const qsizetype slash = e.lastIndexOf('/', e.indexOf('='));
            const qsizetype eq = e.indexOf('=');
            EXPECT_EQ(ini.find(e.left(slash), e.mid(slash + 1, eq - slash - 1)), e.mid(eq + 1));
        }
        const QStringList before = visible(ini);
        // An edit in a new section forces a real rewrite. The comparison then shows that every
        // visible line of the bad file survived, with only the added section extra.
        ASSERT_TRUE(ini.setValue("Added", "addedKey", "added"));
        QString error;
        ASSERT_TRUE(ini.save(path, &error)) << error.toStdString();
        IniFile reread;
        ASSERT_TRUE(reread.load(path));
        QStringList after = visible(reread);
        after.removeAll("[Added]");
        after.removeAll("addedKey=added");
        EXPECT_EQ(after, before);
        EXPECT_EQ(reread.value("Added", "addedKey"), "added");
    }
}

TEST(IniFile, MissingAndUnreadableFilesAreTold) {
    TempDir dir;
    IniFile ini;
    // Parsing something first shows that load replaces the image: a missing file loads as success,
    // reports fileExisted false and leaves no sections.
    ini.parse("[s]\nk=v\n");
    ASSERT_TRUE(ini.load(dir.file("missing.ini")));
    EXPECT_FALSE(ini.fileExisted());
    EXPECT_TRUE(ini.sections().isEmpty());

    QString error;
    // A folder and a FIFO are both refused, and each error must name the file.
    EXPECT_FALSE(ini.load(dir.path(), &error)) << "a folder cannot be read as a file";
    EXPECT_TRUE(error.contains(dir.path())) << error.toStdString();

    const QString fifo = dir.file("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(ini.load(fifo, &error)) << "a FIFO would block the reader";
    EXPECT_TRUE(error.contains("fifo.ini")) << error.toStdString();

    // A transaction on a folder fails to begin within the 100 ms wait and holds no lock. A commit
    // after that failed begin refuses to save.
    IniTransaction tx(dir.path());
    EXPECT_FALSE(tx.begin(&error, std::chrono::milliseconds(100)));
    EXPECT_FALSE(tx.isLocked());
    EXPECT_FALSE(tx.commit(&error)) << "never save over a file that could not be read";
}

TEST(IniFile, FailedSaveIsReportedAndLeavesTheOldFileWhole) {
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    const QByteArray old = fixture("windows-written.ini");
    writeFile(path, old);
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    // A 200 000 character value makes the image far larger than the 4096 byte limit set below.
    ASSERT_TRUE(ini.setValue(kFiles, "Big", QString(200000, 'b')));

    QString error;
    writeFile(dir.file("plain"), "x");
    // The path goes through "plain", which is a regular file, so no folder can exist there.
    EXPECT_FALSE(ini.save(dir.file("plain/wexlo.ini"), &error)) << "a path under a regular file";
    EXPECT_TRUE(error.contains("plain/wexlo.ini")) << error.toStdString();
    EXPECT_FALSE(ini.save(dir.path(), &error)) << "a folder where the file should be";

    // A disk that fills up while writing: the file-size limit makes the write fail.
    struct rlimit saved {};
    // The limit and the ignored SIGXFSZ are undone right after save, before any check, so gtest's
    // output and later tests can write freely. Without ignoring SIGXFSZ, the write past the limit
    // would kill the process instead of failing.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    error.clear();
    const bool saved_ok = ini.save(path, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved_ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path), old);
    // Only "plain" and the old file may remain, so any temporary file the save made must have been
    // removed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"plain", "wexlo.ini"}))
        << "no temporary file is left behind";
}

TEST(IniFile, NotepadUnicodeFileReadsAndStaysUtf16WithBomAndCrLf) {
    const QByteArray bytes = fixture("notepad-unicode.ini");
    // FF FE is the UTF-16 little-endian byte order mark.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    IniFile ini = parsed(bytes);
    EXPECT_EQ(ini.encoding(), IniEncoding::Utf16Le);
    EXPECT_TRUE(ini.hasByteOrderMark());
    EXPECT_EQ(ini.lineEnd(), "\r\n");
    EXPECT_EQ(ini.toBytes(), bytes) << "an untouched file is written back byte for byte";
    // Text after ";" inside a value is data, not a comment, in this encoding too.
    EXPECT_EQ(visible(ini), QStringList({
                                "[\\Software\\Korvane\\KRVTail\\files]",
                                "Pathdef=/var/log/syslog",
                                QString::fromUtf16(u"Path0=/var/log/journal \u00FC.log"),
                                QString::fromUtf16(u"Alias0=Serveur \u65E5\u672C \U0001F600"),
                                "Enabled0=1",
                                "[Other Program]",
                                QString::fromUtf16(u"Name=\u00C4rger \u20AC ; not a comment"),
                                "[\\Software\\Korvane\\KRVTail\\filter]",
                                "Filter0=ERROR",
                            }));

    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    writeFile(path, bytes);
    // The edit goes through a transaction, so begin re-reads the file from disk and commit writes
    // it back.
    IniTransaction tx(path);
    QString error;
    ASSERT_TRUE(tx.begin(&error)) << error.toStdString();
    ASSERT_TRUE(tx.ini().writeSection(
        kFiles, {{"Pathdef", QString::fromUtf16(u"/l\u00F6g")}, {"Path0", "/a.log"}}));
    ASSERT_TRUE(tx.ini().setValue("New", QString::fromUtf16(u"K\u00E9"), "v"));
    ASSERT_TRUE(tx.commit(&error)) << error.toStdString();

    const QByteArray saved = readFile(path);
    ASSERT_TRUE(saved.startsWith("\xFF\xFE"));
    // An even size and a clean decode of everything after the mark show that every character was
    // written as whole UTF-16 units.
    ASSERT_EQ(saved.size() % 2, 0);
    QStringDecoder utf16(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    const QString text = utf16.decode(QByteArrayView(saved).sliced(2));
    EXPECT_FALSE(utf16.hasError());
    // The leading comment line and the other sections are kept. writeSection replaced kFiles with
    // the two given keys, dropping Alias0 and Enabled0. The new section comes last, and every line
    // ends in CR LF.
    const QString expected = QString::fromUtf16(u"; Saved as \"Unicode\" by Notepad\r\n"
                                                u"[\\Software\\Korvane\\KRVTail\\files]\r\n"
                                                u"Pathdef=/l\u00F6g\r\n"
                                                u"Path0=/a.log\r\n"
                                                u"[Other Program]\r\n"
                                                u"Name=\u00C4rger \u20AC ; not a comment\r\n"
                                                u"[\\Software\\Korvane\\KRVTail\\filter]\r\n"
                                                u"Filter0=ERROR\r\n"
                                                u"[New]\r\n"
                                                u"K\u00E9=v\r\n");
    EXPECT_EQ(text, expected);
    IniFile again;
    ASSERT_TRUE(again.load(path));
    EXPECT_EQ(again.encoding(), IniEncoding::Utf16Le);
    EXPECT_EQ(again.value("new", QString::fromUtf16(u"K\u00E9")), "v");
}

TEST(IniFile, DamagedUtf16FileIsWrittenBackExactly) {
    // A lone surrogate, and a last character cut in half.
    const QByteArray bytes = QByteArray("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\x00\xD8\r\0\n\0x\0", 23);
    IniFile ini = parsed(bytes);
    EXPECT_EQ(ini.encoding(), IniEncoding::Utf16Le);
    // Neither kind of damage is repaired on output, so an untouched file writes back exactly.
    EXPECT_EQ(ini.toBytes(), bytes);
    // The lone surrogate is kept as a QChar when read, not replaced.
    EXPECT_EQ(ini.value("s", "k"), QString(QChar(0xD800)));
}

// A save whose final write fails (a full disk) must neither report success nor touch the old
// file. The new content is smaller than a stream buffer, so that the failing write is the last
// flush of the file.
void expectFailedSaveLeavesTheFile(const QString& path, const QByteArray& old, bool saved,
                                   const QString& error) {
    EXPECT_FALSE(saved) << "a save that did not reach the disk reported success";
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(readFile(path), old) << "the old file is left byte for byte";
    // Hidden files are listed too, so a temporary file whose name starts with "." would also be
    // caught.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QFileInfo(path).fileName()}))
        << "no temporary file is left behind";
}

// Returns the loaded file's image grown by a value of the given length. The tests pass 8000, which
// is more than the 4096 byte limit, so the save needs more room than it can get.
IniFile grownImage(const QString& path, int bytes) {
    IniFile ini;
    EXPECT_TRUE(ini.load(path));
    EXPECT_TRUE(ini.setValue(kFiles, "Big", QString(bytes, 'b')));
    return ini;
}

TEST(IniFile, SaveOnAFullDiskIsReportedAndKeepsTheOldFile_FileSizeLimit) {
    TempDir dir;
    const QString path = dir.file("d/wexlo.ini");
    const QByteArray old = fixture("windows-written.ini");
    writeFile(path, old);
    const IniFile ini = grownImage(path, 8000);
    // The limit is set in a forked child, so this process keeps its own limit and signal handler.
    // The child reports the save's result and message back through a pipe.
    const test::ChildSave child = test::saveInChildWithFileSizeLimit(
        4096, [&](QString* error) { return ini.save(path, error); });
    // ran is false if the child could not set the limit, could not write its report or did not
    // exit cleanly, so this checks that the reported result is real.
    ASSERT_TRUE(child.ran);
    expectFailedSaveLeavesTheFile(path, old, child.ok, child.error);
    // The same save in this process, with no limit, succeeds, so the failure came from the limit
    // and not from the path or the image.
    QString error;
    EXPECT_TRUE(ini.save(path, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), ini.toBytes());
}

TEST(IniFile, SaveOnAFullDiskIsReportedAndKeepsTheOldFile_SmallTmpfs) {
    TempDir dir;
    QDir().mkpath(dir.file("mnt"));
    // A 64 KB tmpfs. Mounting needs the right to mount, and without it the test is skipped.
    test::SmallTmpfs fs(dir.file("mnt"), 64);
    if (!fs.mounted())
        GTEST_SKIP() << "no full file system to test on: " << fs.reason().toStdString()
                     << " (the file-size-limit variant still runs)";
    const QString path = dir.file("mnt/d/wexlo.ini");
    const QByteArray old = fixture("windows-written.ini");
    writeFile(path, old);
    const IniFile ini = grownImage(path, 8000);
    // The old file is written and the image built before the filler takes the remaining room, so
    // only the save itself meets the full disk.
    ASSERT_TRUE(test::fillFileSystem(dir.file("mnt/filler")));
    QString error;
    const bool saved = ini.save(path, &error);
    expectFailedSaveLeavesTheFile(path, old, saved, error);
    // Removing the filler frees its space, and the same save then goes through, writing exactly
    // toBytes().
    QFile::remove(dir.file("mnt/filler"));
    EXPECT_TRUE(ini.save(path, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), ini.toBytes());
}

// The speed of this load is measured in bench/ (wexlo_ini_bench); here only what it answers.
TEST(IniFile, ThousandEntriesLoadAndAnswerInAnyLetterCase) {
    // 1000 × 50 gives 50 000 keys in one section, named Key<k>x<n>. For example, Key3x7 holds
    // "value 353", since 7 × 50 + 3 = 353.
    constexpr int kEntries = 1000;
    constexpr int kKeys = 50;
    QByteArray bytes = "[Other]\r\nx=1\r\n[\\Software\\Korvane\\KRVTail\\files]\r\n";
    for (int n = 0; n < kEntries; ++n) {
        for (int k = 0; k < kKeys; ++k)
            bytes += "Key" + QByteArray::number(k) + "x" + QByteArray::number(n) + "=value " +
                     QByteArray::number(n * kKeys + k) + "\r\n";
    }
    IniFile ini;
    ini.parse(bytes);
    // The keys are asked in another letter case, as a caller would build them.
    qsizetype right = 0;
    for (int n = 0; n < kEntries; ++n) {
        for (int k = 0; k < kKeys; ++k) {
            // Each comparison adds 1 when true and 0 when false, so right counts the correct
            // answers.
            right += ini.value(kFiles, QStringLiteral("KEY%1X%2").arg(k).arg(n)) ==
                     QStringLiteral("value %1").arg(n * kKeys + k);
        }
    }
    EXPECT_EQ(right, kEntries * kKeys);
    EXPECT_EQ(ini.keys(kFiles).size(), kEntries * kKeys);
    EXPECT_EQ(ini.value("other", "X"), "1");
    // k runs only to 49, so Key50x0 was never written.
    EXPECT_FALSE(ini.find(kFiles, "Key50x0").has_value());
    // Even at this size, the untouched image writes back exactly.
    EXPECT_EQ(ini.toBytes(), bytes);
}

// --- Several writers ------------------------------------------------------------------------

// Adds keys prefix0..prefix<count-1> to section "w", each in its own reload-modify-save edit.
void writeKeys(const QString& path, const QString& lockFolder, const QString& prefix, int count) {
    // Each key gets its own transaction. begin takes the lock and re-reads the file, so a key that
    // another writer saved in between is kept when this one commits. A failed ASSERT returns from
    // this helper only, but gtest still marks the test as failed.
    for (int i = 0; i < count; ++i) {
        IniTransaction tx(path, lockFolder);
        QString error;
        ASSERT_TRUE(tx.begin(&error)) << error.toStdString();
        ASSERT_TRUE(tx.ini().setValue("w", prefix + QString::number(i), "v"));
        ASSERT_TRUE(tx.commit(&error)) << error.toStdString();
    }
}

void expectAllKeys(const QString& path, const QStringList& prefixes, int count) {
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    // The exact count shows that no key was lost or written twice, and the keep/me check shows
    // that the seed section survived every rewrite.
    EXPECT_EQ(ini.keys("w").size(), prefixes.size() * count);
    for (const QString& p : prefixes) {
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(ini.hasKey("w", p + QString::number(i)))
                << (p + QString::number(i)).toStdString();
    }
    EXPECT_EQ(ini.value("keep", "me"), "kept");
}

// A file of one 20 MB value (a filter history entry, with blanks, "=", ";" and characters beyond
// ASCII) is read, its section rewritten and saved under the lock, and read again whole, every
// other section kept. Each step reads each byte a fixed number of times; the guard is far beyond
// what that takes.
TEST(IniTransaction, AHugeValueIsReadAndWrittenWhole) {
    test::HangGuard guard("reading and saving an ini file of one huge value", 120000);
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    // The piece ends with a blank, so the value in the file ends with one. It is read trimmed, and
    // the saved file then holds the trimmed value.
    const QByteArray piece = "error|warn = caf\xC3\xA9; [a-z]+ \xE2\x82\xAC ";
    QByteArray huge;
    huge.reserve(20 * 1024 * 1024 + piece.size());
    // The loop stops at the first size at or above 20 MB, so the value may end a little past that
    // size; the reserve covers it.
    while (huge.size() < 20 * 1024 * 1024)
        huge += piece;
    const QByteArray before = "[\\Software\\Korvane\\KRVTail\\files]\r\nPathdef=/var/log/x\r\n"
                              "[\\Software\\Korvane\\KRVTail\\filter]\r\nFilter0=";
    const QByteArray after = "\r\nFilter1=small\r\n[other]\r\nkept=1\r\n";
    writeFile(path, before + huge + after);
    const QString section = QStringLiteral("\\Software\\Korvane\\KRVTail\\filter");
    // The UTF-8 text, trimmed, is what value() is expected to return.
    const QString text = QString::fromUtf8(huge).trimmed();

    IniTransaction tx(path);
    ASSERT_TRUE(tx.begin());
    const QString read = tx.ini().value(section, "Filter0");
    ASSERT_EQ(read.size(), text.size());
    // == is used rather than EXPECT_EQ, so a failure does not print 20 MB.
    EXPECT_TRUE(read == text);
    ASSERT_TRUE(tx.ini().writeSection(section, {{"Filter0", read}, {"Filter1", "small"}}));
    ASSERT_TRUE(tx.commit());
    // The section is rewritten with the same value and Filter1, so the file must equal the
    // original with only the value's trailing blank gone.
    EXPECT_TRUE(readFile(path) == before + huge.trimmed() + after);

    IniFile again;
    ASSERT_TRUE(again.load(path));
    EXPECT_TRUE(again.value(section, "Filter0") == text);
    EXPECT_EQ(again.value("other", "kept"), "1");
}

TEST(IniTransaction, TwoThreadsSavingAtOnceLoseNoEntry) {
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    writeFile(path, "[keep]\r\nme=kept\r\n");
    constexpr int kCount = 40;
    // Both threads name the same lock folder, so they compete for one lock file; all 40 edits of
    // each thread must be present afterwards.
    std::thread c([&] { writeKeys(path, dir.path() + "/locks", "C", kCount); });
    std::thread d([&] { writeKeys(path, dir.path() + "/locks", "D", kCount); });
    c.join();
    d.join();
    expectAllKeys(path, {"C", "D"}, kCount);
}

// Set only for the child run; its presence turns the otherwise skipped child test into the second
// writer.
constexpr char kChildFileVar[] = "WEXLO_INI_CHILD_FILE";

// Not a test of its own: the second writer of the test below, run in a child process.
TEST(IniTransactionChild, WritesKeys) {
    const QByteArray path = qgetenv(kChildFileVar);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of TwoProcessesSavingAtOnceLoseNoEntry";
    // endl flushes the line, so the parent sees "ready" before the child starts writing, and the
    // two writers overlap.
    std::cout << "ready" << std::endl;
    // An empty lock folder puts the lock next to the file, as path + ".lock", which is the same
    // lock the parent uses.
    writeKeys(QString::fromUtf8(path), {}, "Child", 60);
}

TEST(IniTransaction, TwoProcessesSavingAtOnceLoseNoEntry) {
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    writeFile(path, "[keep]\nme=kept\n");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFileVar, path);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child is this same test binary, filtered to the child test, with the file path in its
    // environment.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=IniTransactionChild.WritesKeys"});
    ASSERT_TRUE(child.waitForStarted(5000));
    // Waits until "ready" arrives or the child stops, then writes while the child writes.
    while (!child.readAllStandardOutput().contains("ready") && child.state() == QProcess::Running)
        child.waitForReadyRead(100);
    writeKeys(path, {}, "Parent", 60);
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // A failed ASSERT in the child makes its exit code nonzero, and its output is shown on
    // failure.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    expectAllKeys(path, {"Parent", "Child"}, 60);
}

TEST(IniTransaction, WaitsForTheLockAndReportsWhenItCannotHaveIt) {
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    const QString locks = dir.path() + "/locks";
    IniTransaction holder(path, locks);
    ASSERT_TRUE(holder.begin());
    EXPECT_TRUE(QFileInfo::exists(holder.lockFilePath()));
    // The lock file lives in the lock folder, and its name starts with the ini file's name and a
    // dash. The name differs for same-named files in different folders, while an empty folder
    // gives path + ".lock".
    EXPECT_TRUE(holder.lockFilePath().startsWith(locks + "/wexlo.ini-"));
    EXPECT_NE(IniTransaction::lockFilePathFor(path, locks),
              IniTransaction::lockFilePathFor(dir.file("sub/wexlo.ini"), locks));
    EXPECT_EQ(IniTransaction::lockFilePathFor(path, {}), path + ".lock");

    IniTransaction other(path, locks);
    QString error;
    // A 50 ms wait is not enough while holder has the lock, and the error mentions the lock.
    EXPECT_FALSE(other.begin(&error, std::chrono::milliseconds(50)));
    EXPECT_TRUE(error.contains("lock")) << error.toStdString();

    ASSERT_TRUE(holder.ini().setValue("s", "k", "v"));
    ASSERT_TRUE(holder.commit());
    // commit removes the lock file, so the waiting transaction can begin, and its begin reads the
    // value that holder saved.
    EXPECT_FALSE(QFileInfo::exists(holder.lockFilePath()));
    ASSERT_TRUE(other.begin(&error)) << error.toStdString();
    EXPECT_EQ(other.ini().value("s", "k"), "v") << "the edit re-reads the file";
}

TEST(IniTransaction, TakesOverTheLockOfAProcessThatDied) {
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    writeFile(path, "[s]\nk=v\n");
    const QString lockPath = IniTransaction::lockFilePathFor(path, {});
    // The lock names another host and is backdated an hour; begin must take it within the 2 s
    // wait.
    writeFile(lockPath, "2147483646\nwexlo\nsome-other-host\n");
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    lock.close();

    IniTransaction tx(path);
    QString error;
    ASSERT_TRUE(tx.begin(&error, std::chrono::milliseconds(2000))) << error.toStdString();
    ASSERT_TRUE(tx.ini().setValue("s", "j", "w"));
    ASSERT_TRUE(tx.commit(&error)) << error.toStdString();
    // The commit rewrote the file with only the new key added.
    EXPECT_EQ(readFile(path), QByteArray("[s]\nk=v\nj=w\n"));
}

// A process that started and has exited: its PID names no running process.
qint64 pidOfAnExitedProcess() {
    QProcess p;
    // /bin/true exits at once, and waitForFinished makes sure it has ended before its PID is used
    // as a lock owner.
    p.start(QStringLiteral("/bin/true"), {});
    EXPECT_TRUE(p.waitForStarted(10000));
    const qint64 pid = p.processId();
    EXPECT_TRUE(p.waitForFinished(10000));
    return pid;
}

TEST(IniTransaction, ALockLeftByADeadOwnerOrWithNoOwnerIsTakenAtOnce) {
    struct Case {
        const char* what;
        QByteArray content;
    };
    // backdate() below ages each lock by 10 s. The second case names this host, so its owner can
    // be checked and found not running.
    const Case cases[] = {
        {"empty: the owner was killed before it wrote its line", {}},
        {"an owner that has exited", QByteArray::number(pidOfAnExitedProcess()) + "\nwexlo\n" +
                                         QSysInfo::machineHostName().toUtf8() + "\n"},
        {"no readable owner", "not a lock file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.file("wexlo.ini");
        writeFile(path, "[s]\nk=v\n");
        writeFile(IniTransaction::lockFilePathFor(path, {}), c.content);
        ASSERT_TRUE(test::backdate(IniTransaction::lockFilePathFor(path, {})));
        IniTransaction tx(path);
        QString error;
        // No time to wait for the lock: it must be seen as stale on the spot.
        ASSERT_TRUE(tx.begin(&error, std::chrono::milliseconds(0))) << error.toStdString();
        ASSERT_TRUE(tx.ini().setValue("s", "j", "w"));
        ASSERT_TRUE(tx.commit(&error)) << error.toStdString();
        EXPECT_EQ(readFile(path), QByteArray("[s]\nk=v\nj=w\n"));
        // commit removes the lock it took over.
        EXPECT_FALSE(QFileInfo::exists(IniTransaction::lockFilePathFor(path, {})));
    }
}

// A lock file that was just made and records no owner yet may be a live process's, between
// creating it and locking it: it is not taken at once, but a save that may wait gets it.
TEST(IniTransaction, AFreshLockWithNoOwnerIsWaitedForThenTaken) {
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    writeFile(path, "[s]\nk=v\n");
    // An empty lock file written just now and not backdated.
    writeFile(IniTransaction::lockFilePathFor(path, {}), {});
    QString error;
    {
        IniTransaction tx(path);
        // With no wait, the fresh empty lock is not taken.
        EXPECT_FALSE(tx.begin(&error, std::chrono::milliseconds(0)));
    }
    IniTransaction tx(path);
    // With a long wait, begin succeeds by taking the lock once it no longer counts as fresh.
    ASSERT_TRUE(tx.begin(&error, std::chrono::milliseconds(30000))) << error.toStdString();
    ASSERT_TRUE(tx.ini().setValue("s", "j", "w"));
    ASSERT_TRUE(tx.commit(&error)) << error.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("[s]\nk=v\nj=w\n"));
}

constexpr char kHoldLockVar[] = "WEXLO_INI_HOLD_LOCK";

// Not a test of its own: a live lock owner in another process for the test below. It holds the
// lock until its standard input closes.
TEST(IniTransactionChild, HoldsTheLock) {
    const QByteArray path = qgetenv(kHoldLockVar);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of ALiveOwnerIsWaitedForThenTheSaveFails";
    // Takes the lock, reports "locked", then blocks on standard input. getline returns at end of
    // input, when the parent closes the channel, and the transaction ends with the test.
    IniTransaction tx(QString::fromUtf8(path));
    QString error;
    ASSERT_TRUE(tx.begin(&error)) << error.toStdString();
    std::cout << "locked" << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

TEST(IniTransaction, ALiveOwnerIsWaitedForThenTheSaveFails) {
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    writeFile(path, "[s]\nk=v\n");
    QProcess owner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kHoldLockVar, path);
    owner.setProcessEnvironment(env);
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=IniTransactionChild.HoldsTheLock"});
    ASSERT_TRUE(owner.waitForStarted(10000));
    QByteArray out;
    // Reads the output until "locked" arrives, so the lock is surely held before the check below.
    while (!out.contains("locked") && owner.state() == QProcess::Running) {
        owner.waitForReadyRead(1000);
        out += owner.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("locked")) << out.toStdString();

    IniTransaction tx(path);
    QString error;
    // The 300 ms wait runs out: the owner is alive, so its lock is not treated as stale, and the
    // message says so.
    EXPECT_FALSE(tx.begin(&error, std::chrono::milliseconds(300)))
        << "a lock of a running process is not stale";
    EXPECT_TRUE(error.contains("another process holds the lock file")) << error.toStdString();
    // A commit after a failed begin must refuse and leave the file unchanged.
    EXPECT_FALSE(tx.commit(&error));
    EXPECT_EQ(readFile(path), QByteArray("[s]\nk=v\n"));

    // Closing the child's input ends its getline and so the child. After it exits, begin takes the
    // lock with no wait.
    owner.closeWriteChannel();
    ASSERT_TRUE(owner.waitForFinished(10000));
    EXPECT_EQ(owner.exitCode(), 0);
    ASSERT_TRUE(tx.begin(&error, std::chrono::milliseconds(0))) << error.toStdString();
}

} // namespace
} // namespace wexlo
