// The definitions section of the definitions ini file: round trips, the Windows program's
// files, legacy values, bad input and saving from several processes at once.
#include "settings/uListIni.h"

#include "platform/FullDiskTesting.h"
#include "platform/IniFile.h"
#include "settings/uListManager.h"
#include "settings/uParamFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <vector>

namespace wexlo {
namespace {

using B = TBaseTailFile;
// Every text field of a definition.
const std::vector<QString B::*> kFields = {&B::FFilter,
                                           &B::FFilterStr,
                                           &B::FAlarm,
                                           &B::FAlarmStr,
                                           &B::FUserCmd,
                                           &B::Fkillspace,
                                           &B::Fkillline,
                                           &B::FUsetabs,
                                           &B::FWrap,
                                           &B::FTabsVal,
                                           &B::FNewLineOnly,
                                           &B::Fautooffset,
                                           &B::Foffsetvalue,
                                           &B::FBufValue,
                                           &B::Fautotimer,
                                           &B::FFastRead,
                                           &B::FRefreshRate,
                                           &B::FReadMethod,
                                           &B::FCharEncoding,
                                           &B::FkeepWindowSize,
                                           &B::FkeepWindowPos,
                                           &B::FWindowWidth,
                                           &B::FWindowHeight,
                                           &B::FWindowTop,
                                           &B::FWindowLeft,
                                           &B::FTAILColorCodingName,
                                           &B::FSTOPColorCodingName,
                                           &B::FAlertFileChangeBTF,
                                           &B::FAlertFileChangeSoundOnlyIfSince,
                                           &B::FAlertFileChangeSoundOnlyIfSinceDelay,
                                           &B::FAlertFileChangeSoundOnlyIfMinimized,
                                           &B::FAlertFileChangeSoundFile,
                                           &B::FAlertFileChangePlaySound,
                                           &B::FAlertBTF,
                                           &B::FAlertEMAIL,
                                           &B::FAlertSendEMAIL,
                                           &B::FAlertSendEMAILEvery,
                                           &B::FAlertPlaySound,
                                           &B::FAlertSoundFile};
// Every text field of a tail font, used together with kFields to fill and compare a whole
// definition.
const std::vector<QString TTailFont::*> kFontFields = {
    &TTailFont::tfFontStyleB, &TTailFont::tfFontStyleI, &TTailFont::tfFontStyleU,
    &TTailFont::tfFontStyleS, &TTailFont::tfFontName,   &TTailFont::tfFontSize,
    &TTailFont::tfFontcolor};
// Fields only an entry has. Flogicfn is last, so the fill loop, which stops one short, keeps the
// path AddSimple gave.
const std::vector<QString TTailFile::*> kEntryFields = {&TTailFile::FEnabled, &TTailFile::FLevel,
                                                        &TTailFile::FState, &TTailFile::FAlias,
                                                        &TTailFile::Flogicfn};

// Values an ini writer could mangle: blanks at the ends, quotes, semicolons, a leading '#', extra
// '=', a trailing backslash, non-ASCII text, bracketed text, an empty string and whitespace-only
// strings.
const QStringList kOddValues = {
    QStringLiteral("  blanks at both ends  "),
    QStringLiteral("\"C:\\Program Files\\x.exe\" \"%s\""),
    QStringLiteral("'single'"),
    QStringLiteral("a;b ; c"),
    QStringLiteral("#not a comment"),
    QStringLiteral("k=v=w"),
    QStringLiteral("C:\\dir\\"),
    QStringLiteral("\\\\server\\share\\*.log|\\d+$"),
    QStringLiteral("Éüñ 日本語 \U0001F600"),
    QStringLiteral("[not a section]"),
    QString(),
    QStringLiteral("   "),
    QStringLiteral("\ttab\t"),
};

// Picks a value by index plus salt, wrapping round the 13 values, so fields and entries get
// different rotations. For example, index 12 with salt 3 gives (12 + 3) % 13 = 2, the "'single'"
// value.
QString oddValue(size_t i, int salt) {
    return kOddValues[static_cast<int>((i + static_cast<size_t>(salt)) % kOddValues.size())];
}

// Each test gets its own config folder through XDG_CONFIG_HOME and its own executable folder.
// wexlo.ini is therefore read and written only inside the temp directory. TearDown restores the
// variable for later tests.
class DefinitionsIni : public ::testing::Test {
protected:
    void SetUp() override {
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
        QDir().mkpath(tmp.file("bin"));
        SetExecutableDirForTesting(tmp.file("bin"));
        // Cleared so an override left by another test cannot redirect the ini path.
        IniFileOverride.clear();
    }
    void TearDown() override {
        SetExecutableDirForTesting({});
        IniFileOverride.clear();
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    QString iniPath() const { return tmp.file("config") + "/wexlo/wexlo.ini"; }
    void writeIni(const QByteArray& bytes) { test::writeFile(iniPath(), bytes); }
    // Prefixes the files section header, so tests can write only the keys they need.
    static QByteArray section(const QByteArray& body) {
        return "[\\Software\\Korvane\\KRVTail\\files]\n" + body;
    }

    test::TempDir tmp;
    QByteArray oldConfig_;
};

// Loaded values are expected without blanks at both ends: a written "  x  " reads back as "x".
void expectSameTrimmed(const QString& got, const QString& written, const std::string& what) {
    EXPECT_EQ(got, written.trimmed()) << what;
}

TEST_F(DefinitionsIni, EveryFieldRoundTripsWithOddValues) {
    TTailFileList list;
    TDefTailFile& def = *list.DefTail();
    for (size_t i = 0; i < kFields.size(); ++i)
        def.*kFields[i] = oddValue(i, 0);
    for (size_t i = 0; i < kFontFields.size(); ++i)
        def.FTailFont.*kFontFields[i] = oddValue(i, 3);
    // Semicolons and outer blanks in the last logic name must survive apart from trimming.
    def.FLastlogicFn = QStringLiteral("  /var/log/x;y.log  ");
    for (int e = 0; e < 3; ++e) {
        auto entry = list.AddSimple(QStringLiteral("/logs/%1 é.log").arg(e), QString());
        for (size_t i = 0; i < kFields.size(); ++i)
            (*entry).*kFields[i] = oddValue(i, e + 1);
        for (size_t i = 0; i < kFontFields.size(); ++i)
            entry->FTailFont.*kFontFields[i] = oddValue(i, e + 5);
        for (size_t i = 0; i < kEntryFields.size() - 1; ++i)
            (*entry).*kEntryFields[i] = oddValue(i, e + 7);
    }
    // A 100000-character value plus ";end" checks that a long line is neither cut nor split; its
    // 100004 length is checked after reload.
    list.RItems(2)->FFilterStr = QString(100000, u'x') + QStringLiteral(";end");
    list.SaveToINI();

    TTailFileList back;
    back.LoadFromINI();
    ASSERT_EQ(back.Count(), 3);
    const TDefTailFile& d2 = *back.DefTail();
    EXPECT_EQ(d2.FLastlogicFn, "/var/log/x;y.log");
    // Preload and "- NONE -" fill some of the default's empty values: compare the others.
    TDefTailFile expectedDef;
    for (size_t i = 0; i < kFields.size(); ++i)
        expectedDef.*kFields[i] = (def.*kFields[i]).trimmed();
    for (size_t i = 0; i < kFontFields.size(); ++i)
        expectedDef.FTailFont.*kFontFields[i] = (def.FTailFont.*kFontFields[i]).trimmed();
    if (expectedDef.FTAILColorCodingName.isEmpty())
        expectedDef.FTAILColorCodingName = "- NONE -";
    if (expectedDef.FSTOPColorCodingName.isEmpty())
        expectedDef.FSTOPColorCodingName = "- NONE -";
    expectedDef.Preload();
    for (size_t i = 0; i < kFields.size(); ++i)
        EXPECT_EQ(d2.*kFields[i], expectedDef.*kFields[i]) << "default field " << i;
    for (size_t i = 0; i < kFontFields.size(); ++i)
        EXPECT_EQ(d2.FTailFont.*kFontFields[i], expectedDef.FTailFont.*kFontFields[i])
            << "default font field " << i;

    for (int e = 0; e < 3; ++e) {
        const auto written = list.RItems(e);
        const auto read = back.RItems(e);
        for (size_t i = 0; i < kFields.size(); ++i)
            expectSameTrimmed((*read).*kFields[i], (*written).*kFields[i],
                              "entry " + std::to_string(e) + " field " + std::to_string(i));
        for (size_t i = 0; i < kFontFields.size(); ++i)
            expectSameTrimmed(read->FTailFont.*kFontFields[i], written->FTailFont.*kFontFields[i],
                              "entry font field " + std::to_string(i));
        for (size_t i = 0; i < kEntryFields.size(); ++i)
            expectSameTrimmed((*read).*kEntryFields[i], (*written).*kEntryFields[i],
                              "entry key " + std::to_string(i));
    }
    EXPECT_EQ(back.RItems(2)->FFilterStr.size(), 100004);

    // Once loaded, a save and a reload change nothing more.
    back.SaveToINI();
    const QByteArray first = test::readFile(iniPath());
    TTailFileList third;
    third.LoadFromINI();
    third.SaveToINI();
    EXPECT_EQ(test::readFile(iniPath()), first);
}

TEST_F(DefinitionsIni, FileOfTheWindowsProgramLoadsToKnownValues) {
    // A file in the Windows program's format: Windows-1252 text, CR LF line ends, a leading
    // comment and other sections.
    const QByteArray original = test::readFile(test::fixturePath("settings/windows_wexlo.ini"));
    ASSERT_FALSE(original.isEmpty());
    writeIni(original);
    TTailFileList list;
    list.LoadFromINI();
    const TDefTailFile& def = *list.DefTail();
    EXPECT_EQ(def.GetLastlogicFn(), "C:\\Logs\\App.log");
    EXPECT_TRUE(def.Getkillspace());
    EXPECT_FALSE(def.Getkillline());
    EXPECT_EQ(def.Gettabsvalue(), 4);
    EXPECT_EQ(def.Getbufvalue(), 64);
    EXPECT_EQ(def.GetRefreshRate(), 2);
    EXPECT_EQ(def.GetCharEncoding(), 2);
    EXPECT_EQ(def.GetTAILColorCodingName(), "Journal système");
    EXPECT_EQ(def.GetSTOPColorCodingName(), "- NONE -");
    EXPECT_EQ(def.GetTailFontNODEF().GetFontColor(), 255);
    EXPECT_EQ(def.GetTailFontNODEF().GetFontStyle(), TFontStyles(TFontStyle::fsBold));
    EXPECT_EQ(def.GetTailFontNODEF().tfFontSize, "10");

    ASSERT_EQ(list.Count(), 3);
    const auto e0 = list.RItems(0);
    EXPECT_EQ(e0->GetlogicFn(), "C:\\Logs\\App.log");
    EXPECT_EQ(e0->Getalias(), "Application café");
    EXPECT_EQ(e0->GetuserCmd(), "\"C:\\Program Files\\Outil\\x.exe\" \"%s\"");
    EXPECT_TRUE(e0->GetFilter());
    EXPECT_EQ(e0->GetFilterStr(), "erreur;échec # pas un commentaire");
    EXPECT_EQ(e0->Getbufvalue(), 50) << "legacy bytes converted";
    EXPECT_EQ(e0->GetWindowWidht(), 800);
    EXPECT_EQ(e0->GetReadMethod(), 2) << "from the default";
    EXPECT_EQ(e0->GetTAILColorCodingName(), "Journal système");
    const auto e1 = list.RItems(1);
    EXPECT_EQ(e1->GetlogicFn(), "\\\\serveur\\partage\\*.log|\\d+");
    EXPECT_FALSE(e1->Getenabled());
    EXPECT_EQ(e1->Getlevel(), 1);
    EXPECT_EQ(e1->FState, "x");
    EXPECT_EQ(e1->GetReadMethod(), 5);
    const auto e2 = list.RItems(2);
    EXPECT_EQ(e2->GetlogicFn(), "D:\\trace.txt");
    EXPECT_TRUE(e2->Getenabled()) << "no Enabled key";
    EXPECT_EQ(e2->lbstring(), QString(10, u' ') + "D:\\trace.txt");

    // Saving keeps the other sections, the comment, the code page and the line ends.
    list.SaveToINI();
    const QByteArray saved = test::readFile(iniPath());
    EXPECT_TRUE(saved.startsWith("; written by the Windows program\r\n"));
    EXPECT_TRUE(saved.contains("[\\Software\\Korvane\\KRVTail\\filter]\r\nFilter0=erreur\r\n"
                               "Filter1=\xE9"
                               "chec\r\n"));
    EXPECT_TRUE(saved.contains("[\\Software\\Korvane\\KRVTail\\alarm]\r\nAlarm0=fatal\r\n"));
    EXPECT_TRUE(saved.contains("Alias0=Application caf\xE9\r\n"));
    // No UTF-8 bytes for é appear, so the file is still Windows-1252.
    EXPECT_FALSE(saved.contains("\xC3\xA9")) << "still Windows-1252";
    EXPECT_FALSE(saved.contains("BufferVal0")) << "the legacy key is never written";
    EXPECT_TRUE(saved.contains("BufferkoVal0=50\r\n"));
    // The files section is replaced in place, not appended a second time.
    EXPECT_EQ(saved.count("KRVTail\\files]"), 1);
    // Every LF is part of a CR LF pair.
    EXPECT_EQ(saved.count("\n"), saved.count("\r\n"));

    TTailFileList again;
    again.LoadFromINI();
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.RItems(0)->GetFilterStr(), e0->GetFilterStr());
    EXPECT_EQ(again.DefTail()->GetTAILColorCodingName(), "Journal système");
}

// Blank optional keys are written for the default and entry 0 but left out for later entries.
// Flags, font keys and State are always written, and a whitespace-only value counts as blank.
TEST_F(DefinitionsIni, BlankOptionalKeysAreLeftOutExceptForDefAndEntryZero) {
    TTailFileList list;
    list.AddSimple("a", "");
    list.AddSimple("b", "");
    list.RItems(1)->FUserCmd = "   ";
    list.SaveToINI();
    IniFile ini;
    ASSERT_TRUE(ini.load(iniPath()));
    EXPECT_EQ(ini.find(FilesSection, QStringLiteral("UserCmddef")), QString());
    EXPECT_EQ(ini.find(FilesSection, QStringLiteral("UserCmd0")), QString());
    EXPECT_FALSE(ini.hasKey(FilesSection, QStringLiteral("UserCmd1")));
    EXPECT_FALSE(ini.hasKey(FilesSection, QStringLiteral("FilterStr1")));
    EXPECT_TRUE(ini.hasKey(FilesSection, QStringLiteral("Killline1")));
    EXPECT_TRUE(ini.hasKey(FilesSection, QStringLiteral("FontStyleStrikeOut1")));
    EXPECT_TRUE(ini.hasKey(FilesSection, QStringLiteral("State1")));
    // Write order: Pathdef first, then the default's keys, then each entry's five keys.
    const QStringList keys = ini.keys(FilesSection);
    ASSERT_GE(keys.size(), 10);
    EXPECT_EQ(keys[0], "Pathdef");
    EXPECT_EQ(keys[1], "UserCmddef");
    const qsizetype path0 = keys.indexOf("Path0");
    ASSERT_GT(path0, 0);
    // After Path0 come Enabled, Alias, Level and State, then the optional keys starting with
    // UserCmd0.
    EXPECT_EQ(keys.mid(path0, 6),
              QStringList({"Path0", "Enabled0", "Alias0", "Level0", "State0", "UserCmd0"}));
    // The first entry starts right after the default's last font key.
    EXPECT_EQ(keys[path0 - 1], "FontStyleStrikeOutdef");
}

// BufferVal holds bytes and is converted to KB: 51200 becomes 50. 1000 is under 1 KB and -99999 is
// negative, so both are left empty and the default applies. Where BufferkoVal is also present, it
// wins (7). BufferValdef 1000 is likewise dropped, and Preload then gives the default 50.
TEST_F(DefinitionsIni, LegacyReadWindow) {
    writeIni(section("Path0=a\nBufferVal0=51200\n"
                     "Path1=b\nBufferVal1=1000\n"
                     "Path2=c\nBufferVal2=51200\nBufferkoVal2=7\n"
                     "Path3=d\nBufferVal3=-99999\n"
                     "BufferValdef=1000\n"));
    TTailFileList list;
    list.LoadFromINI();
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.RItems(0)->FBufValue, "50");
    EXPECT_EQ(list.RItems(1)->FBufValue, "") << "below 1 KB: the default applies";
    EXPECT_EQ(list.RItems(1)->Getbufvalue(), 50);
    EXPECT_EQ(list.RItems(2)->FBufValue, "7");
    EXPECT_EQ(list.RItems(3)->FBufValue, "");
    EXPECT_EQ(list.DefTail()->FBufValue, "50");
}

// With no file, the scheme names stay empty. Once a files section is loaded, empty scheme names
// become "- NONE -".
TEST_F(DefinitionsIni, SchemeNamesAndMissingFile) {
    TTailFileList none;
    none.LoadFromINI();
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(none.DefTail()->GetTAILColorCodingName(), "");
    EXPECT_EQ(none.DefTail()->GetSTOPColorCodingName(), "");
    EXPECT_EQ(none.DefTail()->GetRefreshRate(), 1) << "Preload ran";

    writeIni(section("Killlinedef=O\n"));
    TTailFileList list;
    list.LoadFromINI();
    EXPECT_EQ(list.DefTail()->GetTAILColorCodingName(), "- NONE -");
    EXPECT_EQ(list.DefTail()->GetSTOPColorCodingName(), "- NONE -");
}

TEST_F(DefinitionsIni, LoadStopsAtTheFirstMissingNumberAndAtOneThousand) {
    // Entries are read from 0 upward until a PathN is missing. Path2 is absent, so Path3 and
    // Alias4 are never read.
    writeIni(section("Path0=a\nPath1=b\nPath3=d\nAlias4=e\n"));
    TTailFileList list;
    list.LoadFromINI();
    EXPECT_EQ(list.Count(), 2);

    QByteArray many;
    for (int i = 0; i < 1200; ++i)
        many += "Path" + QByteArray::number(i) + "=/l/" + QByteArray::number(i) + "\n";
    writeIni(section(many));
    list.LoadFromINI();
    // 1200 paths are written, but loading stops at MaxEntries; entry 999 is the last one read.
    ASSERT_EQ(list.Count(), TTailFileList::MaxEntries);
    EXPECT_EQ(list.RItems(999)->GetlogicFn(), "/l/999");
    // A full list refuses new entries with nullptr.
    EXPECT_EQ(list.AddSimple("one more", ""), nullptr) << "the list never outgrows a reload";

    // An entry with an empty path but an alias still loads, and its label falls back to the alias.
    writeIni(section("Path0=\nAlias0=Only alias\n"));
    list.LoadFromINI();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.RItems(0)->keystring(), "");
    EXPECT_EQ(list.RItems(0)->lbstring(), "Only alias");
}

// An entry with blank path and alias is skipped on save, and the later entry is written under the
// next number. The first missing number would otherwise end the load before "third".
TEST_F(DefinitionsIni, BlankEntryIsNotWrittenSoLaterEntriesSurvive) {
    TTailFileList list;
    list.AddSimple("first", "");
    list.AddSimple("  ", " ");
    list.AddSimple("third", "");
    list.SaveToINI();
    TTailFileList back;
    back.LoadFromINI();
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.RItems(1)->GetlogicFn(), "third");
}

// The default's fields are read from the file only while its FLastlogicFn is empty. After the
// first load, Pathdef and the default's flags are not re-read, so the in-memory false and "/a.log"
// stay, while entries are reloaded.
TEST_F(DefinitionsIni, DefaultIsReadOnlyWhileItsLastLogicNameIsEmpty) {
    writeIni(section("Pathdef=/a.log\nKilllinedef=O\nPath0=x\n"));
    TTailFileList list;
    list.LoadFromINI();
    EXPECT_TRUE(list.DefTail()->Getkillline());
    list.DefTail()->Setkillline(false); // changed in memory, never saved
    writeIni(section("Pathdef=/b.log\nKilllinedef=O\nPath0=x\nPath1=y\n"));
    list.LoadFromINI();
    EXPECT_FALSE(list.DefTail()->Getkillline());
    EXPECT_EQ(list.DefTail()->GetLastlogicFn(), "/a.log");
    EXPECT_EQ(list.Count(), 2) << "the entries are re-read";
}

TEST_F(DefinitionsIni, BadInputLoadsWhatItCanAndASaveLosesNothing) {
    QByteArray garbage(4096, '\0');
    // A fixed seed gives the same 4096 random bytes on every run.
    QRandomGenerator rng(42);
    for (char& c : garbage)
        c = static_cast<char>(rng.generate() & 0xFF);
    struct Case {
        const char* name;
        QByteArray bytes;
        int entries;
    };
    // "duplicate keys" expects the first occurrence to win and a second copy of the section to be
    // ignored, so Path1 is never seen. "truncated" keeps Path1 despite the cut last line. "entry
    // 5000" stops at the gap after Path0.
    const Case cases[] = {
        {"empty", "", 0},
        {"garbage", garbage, 0},
        {"garbage then a section", garbage + "\n" + section("Path0=a\n"), 1},
        {"truncated", section("Path0=a\nKillline0=O\nPath1=b\nKillli"), 2},
        {"duplicate keys",
         section("Path0=a\nPath0=z\nKillline0=O\nKillline0=N\n") + section("Path1=other copy\n"),
         1},
        {"entry 5000", section("Path0=a\nPath5000=far\n"), 1},
        {"binary value", section(QByteArray("Path0=a\x01\x02\xFF\xFE b\n")), 1},
        {"long value", section("Path0=" + QByteArray(100000, 'v') + "\n"), 1},
    };
    for (const Case& c : cases) {
        writeIni(c.bytes);
        TTailFileList list;
        ASSERT_NO_THROW(list.LoadFromINI()) << c.name;
        ASSERT_EQ(list.Count(), c.entries) << c.name;
        if (c.entries > 0 && QByteArray(c.name) == "duplicate keys") {
            EXPECT_EQ(list.RItems(0)->GetlogicFn(), "a");
            EXPECT_TRUE(list.RItems(0)->Getkillline());
        }
        // Whatever loaded, a save and reload must give the same entries, so bad input never loses
        // what was read.
        ASSERT_NO_THROW(list.SaveToINI()) << c.name;
        TTailFileList back;
        back.LoadFromINI();
        ASSERT_EQ(back.Count(), c.entries) << c.name;
        for (int i = 0; i < c.entries; ++i) {
            EXPECT_EQ(back.RItems(i)->GetlogicFn(), list.RItems(i)->GetlogicFn()) << c.name;
            EXPECT_EQ(back.RItems(i)->Getkillline(), list.RItems(i)->Getkillline()) << c.name;
        }
    }
}

// With a folder where the file should be, both load and save throw. The list keeps its two
// entries, and the folder is left in place.
TEST_F(DefinitionsIni, UnreadableFileKeepsTheListAndIsReported) {
    writeIni(section("Path0=a\nPath1=b\n"));
    TTailFileList list;
    list.LoadFromINI();
    ASSERT_EQ(list.Count(), 2);
    QFile::remove(iniPath());
    QDir().mkpath(iniPath()); // a folder where the file is expected
    EXPECT_THROW(list.LoadFromINI(), Exception);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_THROW(list.SaveToINI(), Exception);
    EXPECT_TRUE(QFileInfo(iniPath()).isDir());
}

// Even when the first load throws EFOpenError, the default already holds Preload's built-in
// values.
TEST_F(DefinitionsIni, UnreadableFileAtTheFirstLoadStillGivesTheBuiltInDefaults) {
    QDir().mkpath(iniPath()); // a folder where the file is expected
    TTailFileList list;
    EXPECT_THROW(list.LoadFromINI(), EFOpenError);
    const TDefTailFile& def = *list.DefTail();
    EXPECT_EQ(def.GetRefreshRate(), 1);
    EXPECT_EQ(def.Getbufvalue(), 50);
    EXPECT_EQ(def.Gettabsvalue(), 75);
    EXPECT_EQ(def.GetReadMethod(), 1);
    EXPECT_EQ(def.FCharEncoding, "0");
    EXPECT_EQ(def.GetTailFontNODEF().tfFontName, "Courier New");
    EXPECT_EQ(def.GetTailFontNODEF().tfFontSize, "8");
}

TEST_F(DefinitionsIni, FailedSaveIsReportedAndKeepsTheOldFile) {
    // The configuration folder runs through a regular file: the per-user folder cannot exist.
    test::writeFile(tmp.file("plain"), "x");
    // The config path runs through a regular file, so the per-user folder cannot be created and
    // the save must throw.
    qputenv("XDG_CONFIG_HOME", tmp.file("plain/config").toUtf8());
    TTailFileList list;
    list.AddSimple("a", "");
    EXPECT_THROW(list.SaveToINI(), Exception);

    // A disk that fills up during the save: reported, and the old file stays whole. The new
    // content is smaller than a stream buffer, so the failing write is the last flush.
    qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
    list.SaveToINI();
    const QByteArray before = test::readFile(iniPath());
    list.RItems(0)->SetFilterStr(QString(8000, u'f'));
    // The save runs in a child process limited to 4096-byte files. The 8000-character filter
    // pushes the file past the limit. The save must fail with the path in its message, and the
    // file must still hold the earlier save.
    const test::ChildSave child = test::saveInChildWithFileSizeLimit(4096, [&](QString* error) {
        try {
            list.SaveToINI();
            return true;
        } catch (const Exception& e) {
            *error = e.message();
            return false;
        }
    });
    ASSERT_TRUE(child.ran);
    EXPECT_FALSE(child.ok) << "a save that did not reach the disk reported success";
    EXPECT_TRUE(child.error.contains(iniPath())) << child.error.toStdString();
    EXPECT_EQ(test::readFile(iniPath()), before);
}

// CR and LF each become a blank and NUL is dropped, so "Al\r\nias" reads back as "Al  ias". The
// forged header and key stay inside the one FilterStr value.
TEST_F(DefinitionsIni, ALineBreakOrNulInAValueIsWrittenAsABlankAndTheRestIsSaved) {
    TTailFileList list;
    auto a = list.AddSimple("/a.log", "");
    a->FAlias = QStringLiteral("Al\r\nias");
    a->FUserCmd = QStringLiteral("cmd") + QChar(0) + QStringLiteral("x");
    a->FFilterStr = QStringLiteral("x\n[\\Software\\Korvane\\KRVTail\\files]\nPath0=forged");
    list.AddSimple("/b.log", "b");
    ASSERT_NO_THROW(list.SaveToINI()) << "one odd value never blocks the save";

    TTailFileList back;
    back.LoadFromINI();
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.RItems(0)->FAlias, "Al  ias");
    EXPECT_EQ(back.RItems(0)->FUserCmd, "cmdx");
    EXPECT_EQ(back.RItems(0)->FFilterStr, "x [\\Software\\Korvane\\KRVTail\\files] Path0=forged");
    EXPECT_EQ(back.RItems(1)->Flogicfn, "/b.log");
    // Only one line starts a Path0 key, so the value's text never became a key.
    EXPECT_EQ(test::readFile(iniPath()).count("\nPath0="), 1) << "no key was forged";

    // Later changes are saved as well.
    back.RItems(1)->FAlias = QStringLiteral("later");
    back.SaveToINI();
    TTailFileList third;
    third.LoadFromINI();
    ASSERT_EQ(third.Count(), 2);
    EXPECT_EQ(third.RItems(1)->FAlias, "later");
}

// A file that starts with the UTF-16 LE byte order mark is saved back in UTF-16 LE with CR LF
// lines. Another program's section, including its ';', is kept as it was.
TEST_F(DefinitionsIni, NotepadUnicodeFileLoadsAndIsSavedInUtf16) {
    writeIni(test::readFile(test::fixturePath("ini/notepad-unicode.ini")));
    TTailFileList list;
    list.LoadFromINI();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.RItems(0)->Flogicfn, QString::fromUtf16(u"/var/log/journal \u00FC.log"));
    EXPECT_EQ(list.RItems(0)->FAlias, QString::fromUtf16(u"Serveur \u65E5\u672C \U0001F600"));
    EXPECT_EQ(list.DefTail()->FLastlogicFn, "/var/log/syslog");
    list.AddSimple("/b.log", QString::fromUtf16(u"b\u00E9"));
    list.SaveToINI();

    const QByteArray saved = test::readFile(iniPath());
    ASSERT_TRUE(saved.startsWith("\xFF\xFE"));
    QStringDecoder utf16(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    // The two bytes of the byte order mark are skipped before decoding.
    const QString text = utf16.decode(QByteArrayView(saved).sliced(2));
    EXPECT_FALSE(utf16.hasError()) << "the file still decodes";
    EXPECT_TRUE(text.contains(QString::fromUtf16(u"\r\nAlias1=b\u00E9\r\n")));
    EXPECT_TRUE(text.contains(
        QString::fromUtf16(u"\r\n[Other Program]\r\nName=\u00C4rger \u20AC ; not a comment\r\n")));
    EXPECT_EQ(text.count(u'\n'), text.count(QStringLiteral("\r\n"))) << "every line ends in CR LF";
    TTailFileList back;
    back.LoadFromINI();
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.RItems(1)->FAlias, QString::fromUtf16(u"b\u00E9"));
}

// When wexlo.ini exists beside the executable, the save goes there. The per-user folder is still
// created, but no file is written in it.
TEST_F(DefinitionsIni, SavingBesideTheExecutableStillCreatesThePerUserFolder) {
    test::writeFile(tmp.file("bin/wexlo.ini"), "");
    TTailFileList list;
    list.AddSimple("a", "");
    list.SaveToINI();
    EXPECT_TRUE(QFileInfo(tmp.file("config/wexlo")).isDir());
    EXPECT_TRUE(test::readFile(tmp.file("bin/wexlo.ini")).contains("Path0=a\n"));
    EXPECT_FALSE(QFile::exists(iniPath()));
}

// --- Several processes saving the same file --------------------------------------------------

// Runs only as a child of SeveralProcessesSavingLoseNothing: either saves a definition list of
// WEXLO_CHILD_ENTRIES entries again and again, or adds history keys one save at a time.
TEST(ChildSave, Run) {
    // An empty mode means the test was run directly, not as a child, so it is skipped.
    const QByteArray mode = qgetenv("WEXLO_CHILD_SAVE");
    if (mode.isEmpty())
        GTEST_SKIP() << "child process only";
    const int rounds = 25;
    if (mode == "definitions") {
        TTailFileList list;
        const int count = qEnvironmentVariableIntValue("WEXLO_CHILD_ENTRIES");
        const QString tag = qEnvironmentVariable("WEXLO_CHILD_TAG");
        for (int i = 0; i < count; ++i)
            list.AddSimple(QStringLiteral("/logs/%1-%2.log").arg(tag).arg(i), tag);
        for (int r = 0; r < rounds; ++r)
            ASSERT_NO_THROW(list.SaveToINI());
    } else {
        for (int r = 0; r < rounds; ++r) {
            // In history mode, each round is one transaction adding one FilterN key. All 25 must
            // survive the definition saves running at the same time.
            IniTransaction tx(IniFileName(), UserDataDir());
            QString error;
            ASSERT_TRUE(tx.begin(&error)) << error.toStdString();
            ASSERT_TRUE(tx.ini().setValue(QStringLiteral("\\Software\\Korvane\\KRVTail\\filter"),
                                          QStringLiteral("Filter%1").arg(r), QStringLiteral("h")));
            ASSERT_TRUE(tx.commit(&error)) << error.toStdString();
        }
    }
}

// Three copies of this test binary run at once: two save lists of 40 and 7 entries, and one adds
// 25 history keys. Afterwards the file must hold every history key, exactly one files section, and
// one of the two lists whole.
TEST_F(DefinitionsIni, SeveralProcessesSavingLoseNothing) {
    QDir().mkpath(tmp.file("config/wexlo"));
    struct Child {
        const char* mode;
        const char* tag;
        int entries;
    };
    const Child children[] = {
        {"definitions", "A", 40}, {"definitions", "B", 7}, {"history", "", 0}};
    std::vector<std::unique_ptr<QProcess>> procs;
    for (const Child& c : children) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", tmp.file("config"));
        env.insert("WEXLO_CHILD_SAVE", c.mode);
        env.insert("WEXLO_CHILD_TAG", c.tag);
        env.insert("WEXLO_CHILD_ENTRIES", QString::number(c.entries));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        // Only ChildSave.Run runs in the child, and it reads its job from the environment.
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ChildSave.Run"});
        procs.push_back(std::move(p));
    }
    for (auto& p : procs) {
        // Each child gets 30 seconds; its merged output is shown if it exits with an error.
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    }

    // The last definitions save is there whole, and every history key survived.
    IniFile ini;
    ASSERT_TRUE(ini.load(iniPath()));
    for (int r = 0; r < 25; ++r)
        EXPECT_TRUE(ini.hasKey(QStringLiteral("\\Software\\Korvane\\KRVTail\\filter"),
                               QStringLiteral("Filter%1").arg(r)))
            << r;
    EXPECT_EQ(ini.sections().count("\\Software\\Korvane\\KRVTail\\files"), 1);
    TTailFileList list;
    list.LoadFromINI();
    // Whichever definitions save finished last wins. A mix of the two lists would fail the
    // tag-based path checks below.
    ASSERT_TRUE(list.Count() == 40 || list.Count() == 7) << list.Count();
    const QString tag = list.RItems(0)->Getalias();
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.RItems(i)->GetlogicFn(), QStringLiteral("/logs/%1-%2.log").arg(tag).arg(i));
}

} // namespace
} // namespace wexlo
