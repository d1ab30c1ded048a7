// The definition list and manager: the look-up of the current entry, what survives a reload,
// and how failures are reported.
#include "settings/uListManager.h"

#include "platform/FullDiskTesting.h"
#include "platform/IniFile.h"
#include "settings/uListDef.h"
#include "settings/uListIni.h"
#include "settings/uParamFiles.h"
#include "support/TestSupport.h"
#include "util/VantuLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace wexlo {
namespace {

// Each test gets a fresh temporary folder. XDG_CONFIG_HOME points into it, so the manager's ini
// lands at iniPath(). The executable folder is set to tmp/bin, which is where the debug trace
// wexlo_log.txt is later read from.
class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous value is kept so TearDown can put it back.
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
        QDir().mkpath(tmp.file("bin"));
        SetExecutableDirForTesting(tmp.file("bin"));
        // Emptied before each test so that no override set earlier carries over.
        IniFileOverride.clear();
        // Reports are collected instead of shown, so tests can count them and check their
        // "Class.Method:" prefix.
        m.SetErrorReporter([this](const QString& text) { reports << text; });
    }
    void TearDown() override {
        // Both are undone so that later tests see the real executable folder and environment.
        SetExecutableDirForTesting({});
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    QString iniPath() const { return tmp.file("config") + "/wexlo/wexlo.ini"; }
    // The section header is prefixed to every body, so tests write only the key=value rows. Each
    // call replaces the whole file.
    void writeIni(const QByteArray& body) {
        test::writeFile(iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\n" + body);
    }

    test::TempDir tmp;
    QByteArray oldConfig_;
    TTailFileManager m;
    QStringList reports;
};

// Look-up trims spaces and tabs from the name and ignores case only for the letters A to Z.
// GetCurLogicFN returns the trimmed text with the caller's casing kept, not the entry's casing.
TEST_F(Manager, LookUpFoldsOnlyTheLettersAToZ) {
    auto app = m.TailFileList.AddSimple("C:\\logs\\app.log", "");
    m.SetCurLogicFN("  c:\\Logs\\App.log \t");
    EXPECT_EQ(m.GetCurLogicFN(), "c:\\Logs\\App.log");
    EXPECT_EQ(m.GetCurTailFile(), app);

    // When two entries differ only in case, the first one in list order is found.
    auto first = m.TailFileList.AddSimple("/x/Dup.log", "");
    m.TailFileList.AddSimple("/x/dup.LOG", "");
    m.SetCurLogicFN("/X/DUP.log");
    EXPECT_EQ(m.GetCurTailFile(), first);

    // É and é differ outside A to Z, so nothing matches. GetCurTailFileOrDEF then falls back to
    // the list's default definition.
    m.TailFileList.AddSimple("/x/é.log", "");
    m.SetCurLogicFN("/x/É.log");
    EXPECT_EQ(m.GetCurTailFile(), nullptr) << "accented letters compare exactly";
    EXPECT_EQ(m.GetCurTailFileOrDEF(), m.TailFileList.DefTail());
    m.SetCurLogicFN("/x/é.log");
    EXPECT_NE(m.GetCurTailFile(), nullptr);

    // A rename in a dialog is found at once.
    app->SetlogicFn("/renamed.log");
    // The look-up compares against the entry's current name, so after SetlogicFn the renamed entry
    // matches at once.
    m.SetCurLogicFN("/RENAMED.log");
    EXPECT_EQ(m.GetCurTailFile(), app);
    EXPECT_EQ(m.TailFileList.Strings(0), "/renamed.log");
}

// An alias-only group has an empty name. An empty or blank current name must still not match it.
TEST_F(Manager, AnEmptyNameMakesNoEntryCurrentNotEvenAGroupWithOnlyAnAlias) {
    m.TailFileList.AddSimple("", "Servers");
    m.TailFileList.AddSimple("/a.log", "");
    for (const char* name : {"", "  \t"}) {
        m.SetCurLogicFN(name);
        EXPECT_EQ(m.GetCurLogicFN(), "");
        EXPECT_EQ(m.GetCurTailFile(), nullptr) << '"' << name << '"';
        EXPECT_EQ(m.GetCurTailFileOrDEF(), m.TailFileList.DefTail());
    }
}

// The alias and the name are joined as "alias - name". With an empty alias, or with no current
// entry, only the name shows, and "none" matches nothing, so the alias is empty.
TEST_F(Manager, AliasTexts) {
    auto web = m.TailFileList.AddSimple("C:\\w.log", "Web");
    m.SetCurLogicFN("C:\\w.log");
    EXPECT_EQ(m.GetCurTailAlias(), "Web");
    EXPECT_EQ(m.GetCurTailAliasLogicFN(), "Web - C:\\w.log");
    web->Setalias("");
    EXPECT_EQ(m.GetCurTailAliasLogicFN(), "C:\\w.log");
    m.SetCurLogicFN("none");
    EXPECT_EQ(m.GetCurTailAlias(), "");
    EXPECT_EQ(m.GetCurTailAliasLogicFN(), "none");
}

// The read method chooses among the files a wildcard matches. Ordered by number, 10 beats 2,
// giving app10. Ordered as text, '2' sorts after '1', giving app2. The default's method applies
// until an entry for the pattern exists.
TEST_F(Manager, PhysicalFileUsesTheReadMethodOfTheDefinitionInForce) {
    test::writeFile(tmp.file("logs/app2.log"), "x");
    test::writeFile(tmp.file("logs/app10.log"), "x");
    const QString pattern = tmp.file("logs/app*.log");
    m.TailFileList.DefTail()->SetReadMethod(4); // last numeric
    m.SetCurLogicFN(pattern);
    EXPECT_EQ(m.GetCurPhysicalFn(), tmp.file("logs/app10.log"));
    auto e = m.TailFileList.AddSimple(pattern, "");
    e->SetReadMethod(1); // last alpha
    m.SetCurLogicFN(pattern);
    EXPECT_EQ(m.GetCurPhysicalFn(), tmp.file("logs/app2.log"));
}

// AddSimple stores the name and alias untrimmed and uses the name as both the list string and the
// key string. It fills enabled "O", level "0" and an empty user command.
TEST_F(Manager, AddSimple) {
    auto e = m.TailFileList.AddSimple("filename", "file alias");
    ASSERT_EQ(m.TailFileList.Count(), 1);
    EXPECT_EQ(e->lbstring(), "filename");
    EXPECT_EQ(e->keystring(), "filename");
    EXPECT_EQ(e->FEnabled, "O");
    EXPECT_EQ(e->FLevel, "0");
    EXPECT_EQ(e->FUserCmd, "");
    auto untrimmed = m.TailFileList.AddSimple(" a ", " b ");
    EXPECT_EQ(untrimmed->GetlogicFn(), " a ");
    EXPECT_EQ(untrimmed->Getalias(), " b ");

    // Add rejects an entry whose default definition belongs to another list. RItems throws for
    // index 5 when the list holds two entries.
    TTailFileList other;
    EXPECT_THROW(m.TailFileList.Add(std::make_shared<TTailFile>(other.DefTail())), Exception);
    EXPECT_THROW(m.TailFileList.RItems(5), Exception);
}

// A reload builds new entry objects and finds the current entry again by its name. Holders of the
// old shared_ptrs keep those objects alive, with their values and their default.
TEST_F(Manager, ReloadFindsTheCurrentEntryAgainAndHeldEntriesStayWhole) {
    writeIni("Path0=/a.log\nKillline0=O\nPath1=/b.log\n");
    ASSERT_TRUE(m.LoadFromINI());
    m.SetCurLogicFN("/b.log");
    const auto held = m.GetCurTailFile();
    const auto heldAsPass = m.GetCurTailFileOrDEF();
    ASSERT_NE(held, nullptr);
    const auto first = m.TailFileList.RItems(0);

    // /b.log moves to index 0 and gets a rate of its own, so the current entry is found by name,
    // not by position.
    writeIni("Path0=/b.log\nRefreshRate0=9\n");
    ASSERT_TRUE(m.LoadFromINI());
    ASSERT_NE(m.GetCurTailFile(), nullptr);
    EXPECT_NE(m.GetCurTailFile(), held) << "the reloaded entry";
    EXPECT_EQ(m.GetCurTailFile()->GetRefreshRate(), 9);
    // What a pass or a dialog held is still whole, with its default definition.
    EXPECT_EQ(held->GetlogicFn(), "/b.log");
    // The old /b.log entry had no rate of its own, so its 1 comes through its default definition.
    EXPECT_EQ(heldAsPass->GetRefreshRate(), 1);
    // The earlier first entry /a.log was loaded with Killline0=O, which reads as true.
    EXPECT_TRUE(first->Getkillline());
    EXPECT_EQ(first->GetDefTail(), m.TailFileList.DefTail());

    // /b.log is gone, so no entry is current, and this raises no report.
    writeIni("Path0=/c.log\n");
    ASSERT_TRUE(m.LoadFromINI());
    EXPECT_EQ(m.GetCurTailFile(), nullptr);
    EXPECT_EQ(m.GetCurTailFileOrDEF(), m.TailFileList.DefTail());
    EXPECT_TRUE(reports.isEmpty());
}

// The texts of a definition as the ini file would hold them, one "key=value" a row.
QStringList savedTexts(const TBaseTailFile& def) {
    // Entries save with the index "0" in their keys and the default with its own keys. The cast to
    // a reference throws std::bad_cast if def is neither type.
    QList<IniEntry> entries;
    if (const auto* entry = dynamic_cast<const TTailFile*>(&def))
        entry->SaveToIni(entries, FilesSection, "0");
    else
        dynamic_cast<const TDefTailFile&>(def).SaveToIni(entries, FilesSection);
    QStringList rows;
    for (const IniEntry& e : entries)
        rows << e.key + u'=' + e.value;
    return rows;
}

TEST_F(Manager, TheDefinitionCopyHoldsEveryTextAndNoLaterEditOrReload) {
    // Every key of an entry and of the default definition with a value of its own, except the
    // entry's refresh rate, which comes from the default.
    TTailFileList keys;
    QByteArray body;
    int n = 0;
    // Every key the savers write gets a distinct value v1, v2 and so on, so any text the copy
    // loses or mixes up shows in the comparison. The entry is then found as v1, the value of its
    // first saved row.
    for (const QString& row : savedTexts(*keys.AddSimple("x", "")) + savedTexts(*keys.DefTail())) {
        const QString key = row.section(u'=', 0, 0);
        // RefreshRate0 is left out and RefreshRatedef is 7, so the copy's rate of 7 can only come
        // through its copied default.
        if (key == "RefreshRate0")
            continue;
        const QByteArray value = key == "RefreshRatedef" ? "7" : "v" + QByteArray::number(++n);
        body += key.toUtf8() + '=' + value + '\n';
    }
    writeIni(body);
    ASSERT_TRUE(m.LoadFromINI());
    m.SetCurLogicFN("v1");
    const std::shared_ptr<TTailFile> entry = m.GetCurTailFile();
    ASSERT_NE(entry, nullptr);
    const QStringList entryTexts = savedTexts(*entry);
    const QStringList defaultTexts = savedTexts(*m.TailFileList.DefTail());

    // The copy is a new entry object, and its default is a copy too, not the list's own default.
    const TTailFileManager::TCurDefinitionCopy copy = m.GetCurDefinitionCopy();
    EXPECT_EQ(copy.logicFn, "v1");
    const auto entryCopy = std::dynamic_pointer_cast<const TTailFile>(copy.def);
    ASSERT_NE(entryCopy, nullptr);
    EXPECT_NE(entryCopy.get(), entry.get());
    EXPECT_NE(entryCopy->GetDefTail(), m.TailFileList.DefTail());
    EXPECT_EQ(savedTexts(*entryCopy), entryTexts);
    EXPECT_EQ(savedTexts(*entryCopy->GetDefTail()), defaultTexts);
    EXPECT_EQ(entryCopy->GetRefreshRate(), 7);

    // The entry and the default edited in place, the list emptied and reloaded from another
    // file: the copy answers as before.
    entry->AssignBaseFrom(TBaseTailFile());
    entry->SetlogicFn("edited");
    m.TailFileList.DefTail()->AssignBaseFrom(TBaseTailFile());
    m.TailFileList.DefTail()->SetRefreshRate(30);
    m.SetLastLogicFN("edited");
    m.TailFileList.Clear();
    writeIni("Path0=v1\nRefreshRate0=9\n");
    ASSERT_TRUE(m.LoadFromINI());
    // The 9 shows that the reload did happen, so the copy's unchanged texts are not the result of
    // a failed load.
    EXPECT_EQ(m.GetCurTailFileOrDEF()->GetRefreshRate(), 9);
    EXPECT_EQ(savedTexts(*entryCopy), entryTexts);
    EXPECT_EQ(savedTexts(*entryCopy->GetDefTail()), defaultTexts);
    EXPECT_EQ(entryCopy->GetRefreshRate(), 7);

    // Without a current entry the copy is one of the default definition.
    m.SetCurLogicFN("none");
    const TTailFileManager::TCurDefinitionCopy byDefault = m.GetCurDefinitionCopy();
    EXPECT_EQ(byDefault.logicFn, "none");
    ASSERT_NE(dynamic_cast<const TDefTailFile*>(byDefault.def.get()), nullptr);
    EXPECT_EQ(savedTexts(*byDefault.def), savedTexts(*m.TailFileList.DefTail()));
    EXPECT_NE(byDefault.def, m.TailFileList.DefTail());
}

// After the current entry is deleted and the list saved, no entry is current. The remaining entry
// is written at index 0.
TEST_F(Manager, SaveAfterTheCurrentEntryWasDeleted) {
    m.TailFileList.AddSimple("/a.log", "");
    m.TailFileList.AddSimple("/b.log", "");
    m.SetCurLogicFN("/b.log");
    m.TailFileList.Delete(1);
    ASSERT_TRUE(m.SaveToINI());
    EXPECT_EQ(m.GetCurTailFile(), nullptr);
    EXPECT_EQ(m.GetCurTailFileOrDEF(), m.TailFileList.DefTail());
    EXPECT_TRUE(test::readFile(iniPath()).contains("Path0=/a.log\n"));
}

TEST_F(Manager, LastLogicNameIsTrimmedIntoTheDefault) {
    m.SetLastLogicFN("  /x.log ");
    EXPECT_EQ(m.TailFileList.DefTail()->GetLastlogicFn(), "/x.log");
}

// A folder now stands where the ini file should be, so both load and save fail, each reporting
// once with its prefix. A failed load keeps the earlier list and current entry, and a failed save
// leaves the folder in place.
TEST_F(Manager, FailuresAreReportedWithTheOperationName) {
    writeIni("Path0=/a.log\n");
    ASSERT_TRUE(m.LoadFromINI());
    m.SetCurLogicFN("/a.log");
    QFile::remove(iniPath());
    QDir().mkpath(iniPath());
    EXPECT_FALSE(m.LoadFromINI());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("TTailFileManager.LoadFromINI:")) << reports[0].toStdString();
    EXPECT_EQ(m.TailFileList.Count(), 1) << "what was loaded before stays";
    EXPECT_NE(m.GetCurTailFile(), nullptr);

    EXPECT_FALSE(m.SaveToINI());
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[1].startsWith("TTailFileManager.SaveToINI:")) << reports[1].toStdString();
    EXPECT_TRUE(QFileInfo(iniPath()).isDir());
}

// In debug mode a failed load is written only to the trace. A failed save goes to both the trace
// and the reporter.
TEST_F(Manager, InDebugModeAFailedLoadIsOnlyTracedWhileAFailedSaveIsStillShown) {
    writeIni("Path0=/a.log\n");
    ASSERT_TRUE(m.LoadFromINI());
    QFile::remove(iniPath());
    QDir().mkpath(iniPath()); // a folder where the file is expected
    TXLog log;
    DebugMode = true;
    TailLog = &log;
    const bool loaded = m.LoadFromINI();
    const bool saved = m.SaveToINI();
    DebugMode = false;
    TailLog = nullptr;
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(saved);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("TTailFileManager.SaveToINI:")) << reports[0].toStdString();
    // The trace is written beside the executable, in tmp/bin.
    const QString trace = QString::fromUtf8(test::readFile(tmp.file("bin/wexlo_log.txt")));
    EXPECT_TRUE(trace.contains("ERROR : TTailFileManager.LoadFromINI = "));
    EXPECT_TRUE(trace.contains("ERROR : TTailFileManager.SaveToINI = "));
    // Opening the file failed before the section was built: the list traces no error of its
    // own and writes no definition.
    EXPECT_FALSE(trace.contains("ERROR : TTailFileList.SaveToINI"));
    EXPECT_FALSE(trace.contains("Entering : TDefTailFile.SaveToIni"));
}

// Move(0, 2) takes "a" from the front to the end, giving b, c, a, so RItems(1) is c. Insert gives
// d, b, c, a. WItems(0, c) puts c in place of d.
TEST_F(Manager, ListMoves) {
    for (const char* n : {"a", "b", "c"})
        m.TailFileList.AddSimple(n, "");
    m.TailFileList.Move(0, 2);
    EXPECT_EQ(m.TailFileList.Strings(0), "b");
    EXPECT_EQ(m.TailFileList.Strings(2), "a");
    auto c = m.TailFileList.RItems(1);
    EXPECT_EQ(m.TailFileList.IndexOf(c.get()), 1);
    auto d = std::make_shared<TTailFile>(m.TailFileList.DefTail());
    d->SetlogicFn("d");
    EXPECT_TRUE(m.TailFileList.Insert(0, d));
    EXPECT_EQ(m.TailFileList.Strings(0), "d");
    m.TailFileList.WItems(0, c);
    EXPECT_EQ(m.TailFileList.Strings(0), "c");
}

TEST_F(Manager, DebugModeTracesLoadAndSave) {
    writeIni("Path0=/a.log\n");
    TXLog log;
    DebugMode = true;
    TailLog = &log;
    m.LoadFromINI();
    m.SaveToINI();
    // The disk fills up during this save, so it fails.
    m.TailFileList.RItems(0)->SetFilterStr(QString(200000, u'f'));
    {
        test::ScopedFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok());
        m.SaveToINI();
    }
    DebugMode = false;
    TailLog = nullptr;

    const QString trace = QString::fromLatin1(test::readFile(tmp.file("bin/wexlo_log.txt")));
    const QString file = iniPath();
    for (const QString& line : QStringList{
             "Entering : TTailFileManager.LoadFromINI",
             "Entering : TTailFileList.LoadFromINI (" + file + ")",
             "Entering : TTailFileList.LoadItem(" + FilesSection + ",def)",
             "Entering : TTailFileList.LoadItem(" + FilesSection + ",1)",
             "Exiting : TTailFileList.LoadItem",
             "Exiting : TTailFileList.LoadFromINI (" + file + ")",
             "Exiting : TTailFileManager.LoadFromINI",
             "Entering : TTailFileManager.SaveToINI",
             "Entering : TTailFileList.SaveToINI (" + file + ")",
             "Entering : TDefTailFile.SaveToIni(" + FilesSection + ", def)",
             "Exiting : TDefTailFile.SaveToIni",
             "Entering : TTailFile.SaveToIni(" + FilesSection + ", 0)",
             "Exiting : TTailFile.SaveToIni",
             "Exiting : TTailFileList.SaveToINI",
             "ERROR : TTailFileList.SaveToINI = ",
             "ERROR : TTailFileManager.SaveToINI = ",
             "Exiting : TTailFileManager.SaveToINI",
         })
        EXPECT_TRUE(trace.contains(line)) << line.toStdString();
    // Only the failed save is reported. The first save succeeded and raised no report.
    EXPECT_EQ(reports.size(), 1) << "the failed save is still shown";
}

} // namespace
} // namespace wexlo
