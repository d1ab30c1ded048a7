/*
 * Tests the file-list scanner and its entries. The scanner loads a folder, or a whole tree, into a
 * flat list of files plus a folder list that holds per-folder counts and sizes. The tests also
 * cover sorting and binary search, copies and moves of single entries and of the whole list,
 * searching text inside a file, archive copies through an archiver found on PATH, and the moving
 * of aged logs. Each test builds its files under the fixture's own temporary folder. Most follow
 * the same order: construct a list, call Load, then inspect Count/RItems and DirList.
 */
#include "util/VantuFileList.h"

#include "platform/FullDiskTesting.h"
#include "support/TestSupport.h"
#include "util/VantuDates.h"
#include "util/VantuLog.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wexlo;
using wexlo::test::readFile;
using wexlo::test::ScopedEnv;
using wexlo::test::TempDir;
using wexlo::test::writeFile;

namespace {

// Attribute mask that admits both folders and hidden entries. Tests that pass 0 instead show what
// a scan drops without these bits.
constexpr int kAll = faDirectory | faHidden;

// Sets both access and modification time to whole seconds. Flag 0 makes utimensat follow links. A
// failed ASSERT here only returns from this helper; the calling test carries on with the failure
// recorded.
void setMtime(const QString& path, time_t sec) {
    const timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Subtracts whole 86400-second days from the current clock. For example, daysAgo(45) is 3,888,000
// seconds before now.
time_t daysAgo(int days) {
    return ::time(nullptr) - time_t(days) * 86400;
}

// The target need not exist. The dangling-link test relies on this to make a link to a file that
// was never written.
void symlinkTo(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

// Collects RelativeName of each entry in list order, i.e. the path below the list's folder, such
// as "sub/c.txt".
QStringList names(const TFileList& list) {
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out.append(list.RItems(i)->RelativeName());
    return out;
}

// Fast copies and waits, and an archiver-free PATH (set per test where one is wanted).
class FileListTest : public ::testing::Test {
protected:
    // Zero pauses keep the copy retries and archive waits from slowing each test.
    void SetUp() override {
        SetCopyOpenRetryPauseMs(0);
        SetFileListCopyPauseMs(0);
        SetArchiveMoveWaitUnitMs(0);
    }
    // Restores the library constants so that later tests in the same process see the normal pauses
    // again.
    void TearDown() override {
        SetCopyOpenRetryPauseMs(kCopyOpenRetryPauseMs);
        SetFileListCopyPauseMs(kFileListCopyPauseMs);
        SetArchiveMoveWaitUnitMs(kArchiveMoveWaitUnitMs);
    }
    // top: a.txt, b.txt and sub/ with c.txt, d.txt, e.txt.
    QString makeTree() {
        // Sizes are chosen so totals can be checked: the top files hold 2+3 = 5 bytes, the sub
        // files 1+2+5 = 8 bytes, and the whole tree 13.
        const QString top = tmp.file("top");
        writeFile(top + "/a.txt", "aa");
        writeFile(top + "/b.txt", "bbb");
        writeFile(top + "/sub/c.txt", "c");
        writeFile(top + "/sub/d.txt", "dd");
        writeFile(top + "/sub/e.txt", "eeeee");
        return top;
    }
    TempDir tmp;
};

// Even a non-recursive scan fills in sub's own counts (3 files, 8 bytes) unless QuickRead is set,
// which leaves them at 0. The folder list always has two entries, root then sub. TotalSize counts
// listed files only (13 or 5), while FullSize adds the subfolder's Size to the root's 5.
TEST_F(FileListTest, ScanSwitchesGiveTheFilesAndTotalsOfTheirTable) {
    struct Case {
        const char* what;
        bool recurse;
        bool quick;
        QStringList files;
        int subFiles; // nbfile of sub/
        int64_t subSize;
    } const cases[] = {
        {"one folder", false, false, {"a.txt", "b.txt"}, 3, 8},
        {"one folder, quick", false, true, {"a.txt", "b.txt"}, 0, 0},
        {"whole tree, top files first",
         true,
         false,
         {"a.txt", "b.txt", "sub/c.txt", "sub/d.txt", "sub/e.txt"},
         3,
         8},
    };
    const QString top = makeTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh list per case is needed because Load appends to what a list already holds.
        TFileList list(top, "*.*", kAll);
        list.QuickRead = c.quick;
        list.Load(c.recurse);
        EXPECT_EQ(names(list), c.files);
        // The root is entry 0 with no parent, and its one child is the same object as DirList
        // entry 1.
        ASSERT_EQ(list.DirList->Count(), 2);
        const TDirEntry* root = list.DirList->RItems(0);
        const TDirEntry* sub = list.DirList->RItems(1);
        EXPECT_EQ(root->Path, top + "/");
        EXPECT_EQ(root->ParentDir, nullptr);
        EXPECT_EQ(root->nbfile, 2);
        EXPECT_EQ(root->nbDir, 1);
        EXPECT_EQ(root->Size, 5);
        ASSERT_EQ(root->Count(), 1);
        EXPECT_EQ(root->RItems(0), sub);
        EXPECT_EQ(sub->ParentDir, root);
        EXPECT_EQ(sub->DirName(), QStringLiteral("sub"));
        EXPECT_EQ(sub->nbfile, c.subFiles);
        EXPECT_EQ(sub->nbDir, 0);
        EXPECT_EQ(sub->Size, c.subSize);
        EXPECT_EQ(root->FullSize(), 5 + c.subSize);
        EXPECT_EQ(list.TotalSize(), c.recurse ? 13 : 5);
    }
}

// Load appends rather than replaces: 5 files twice gives 10, and 2 folders twice gives 4. ClearAll
// empties the file list and the folder list together.
TEST_F(FileListTest, LoadingTwiceAppendsAndClearAllEmpties) {
    TFileList list(makeTree(), "*.txt", kAll);
    list.Load(true);
    list.Load(true);
    EXPECT_EQ(list.Count(), 10);
    EXPECT_EQ(list.DirList->Count(), 4);
    list.ClearAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.DirList->Count(), 0);
}

// A folder with no files keeps Time at 0 but gets DTTime from the moment of the scan.
TEST_F(FileListTest, FolderWithoutFilesIsDatedAtItsScan) {
    ASSERT_TRUE(QDir().mkpath(tmp.file("empty")));
    const TDateTime before = Now();
    TFileList list(tmp.file("empty"), "*.*", kAll);
    list.Load(false);
    const TDateTime after = Now();
    const TDirEntry* d = list.DirList->RItems(0);
    EXPECT_EQ(d->Time, 0u);
    // TDateTime counts in days, so 1.0/86400 is one second of slack on each side of the measured
    // window.
    EXPECT_GE(d->DTTime, before - 1.0 / 86400);
    EXPECT_LE(d->DTTime, after + 1.0 / 86400);
}

// A folder that does not exist raises nothing. It still gets a root entry, with nbfile 0.
TEST_F(FileListTest, MissingFolderGivesAnEmptyScan) {
    TFileList list(tmp.file("none"), "*.*", kAll);
    list.Load(true);
    EXPECT_EQ(list.Count(), 0);
    ASSERT_EQ(list.DirList->Count(), 1);
    EXPECT_EQ(list.DirList->RItems(0)->nbfile, 0);
}

// With mask 0 the hidden file is skipped, and sub is neither entered nor counted (nbDir 0). With
// kAll and no recursion, ".hidden" is listed along with the others.
TEST_F(FileListTest, AttributeMaskDecidesOnHiddenEntriesAndFolders) {
    const QString top = makeTree();
    writeFile(top + "/.hidden", "h");
    TFileList plain(top, "*.*", 0);
    plain.Load(true);
    EXPECT_EQ(names(plain), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(plain.DirList->RItems(0)->nbDir, 0);
    TFileList all(top, "*.*", kAll);
    all.Load(false);
    EXPECT_EQ(names(all), (QStringList{".hidden", "a.txt", "b.txt"}));
}

// Links to files are listed, dangling ones included, while links to folders are counted in nbDir
// but not entered. The root counts sub and out (2), and sub counts loop (1). The link "loop"
// points back at top, so entering it would never end.
TEST_F(FileListTest, SymbolicLinksNeverLeadTheScanOutOfTheTree) {
    const QString top = makeTree();
    writeFile(tmp.file("outside/secret.txt"), "secret");
    writeFile(tmp.file("outside.txt"), "0123456789");
    symlinkTo(tmp.file("outside"), top + "/out");
    symlinkTo(top, top + "/sub/loop");
    symlinkTo(tmp.file("outside.txt"), top + "/linked.txt");
    symlinkTo(tmp.file("gone.txt"), top + "/dangling.txt");

    TFileList list(top, "*.*", kAll);
    list.Load(true);
    EXPECT_EQ(names(list), (QStringList{"a.txt", "b.txt", "dangling.txt", "linked.txt", "sub/c.txt",
                                        "sub/d.txt", "sub/e.txt"}));
    // The linked folders are counted, not entered.
    EXPECT_EQ(list.DirList->Count(), 2);
    EXPECT_EQ(list.DirList->RItems(0)->nbDir, 2);
    EXPECT_EQ(list.DirList->RItems(1)->nbDir, 1);
    int linked = -1;
    // Guards the search loop below, which needs the linked entry to be present.
    ASSERT_TRUE(list.Count() > 3);
    for (int i = 0; i < list.Count(); ++i)
        if (list.RItems(i)->Name == "linked.txt")
            linked = i;
    ASSERT_GE(linked, 0);
    // The outside file holds 10 bytes, so the size comes through the link rather than from the
    // link itself.
    EXPECT_EQ(list.RItems(linked)->Size, 10); // the file it points to
}

// OnDirLoad fires once for each folder met. Setting stop inside sub's call leaves sub's own files
// out, so the call comes before that folder's files are read. sub and sub2 still get entries, but
// with nbfile 0 and DTTime 0. Only top's two files are listed.
TEST_F(FileListTest, StopSetWhileLoadingEndsTheScan) {
    const QString top = makeTree();
    writeFile(top + "/sub2/f.txt", "f");
    TFileList list(top, "*.*", kAll);
    QStringList loaded;
    list.OnDirLoad = [&](TDirEntry* d) {
        loaded.append(d->DirName());
        if (d->DirName() == "sub")
            list.stop = true;
    };
    list.Load(true);
    // Folders met after the stop get their entry, never a scan.
    EXPECT_EQ(loaded, (QStringList{"top", "sub", "sub2"}));
    EXPECT_EQ(names(list), (QStringList{"a.txt", "b.txt"}));
    ASSERT_EQ(list.DirList->Count(), 3);
    for (int i : {1, 2}) {
        EXPECT_EQ(list.DirList->RItems(i)->nbfile, 0);
        EXPECT_EQ(list.DirList->RItems(i)->DTTime, 0);
    }
}

// ShellCopy and ShellMove return the path of the new copy. Copying a file into its own folder
// throws an Exception whose message says the copy was cancelled, and the file keeps its content.
TEST_F(FileListTest, ShellCopiesAndMovesOfEntries) {
    const QString top = makeTree();
    TFileList list(top, "*.*", kAll);
    list.Load(false);
    TFileEntry* a = list.RItems(0);
    EXPECT_EQ(a->ShellCopy(tmp.file("to"), true), tmp.file("to/a.txt"));
    EXPECT_EQ(readFile(tmp.file("to/a.txt")), QByteArray("aa"));
    try {
        a->ShellCopy(top, false); // onto itself
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "La copie du fichier [" + top + "/a.txt] a été annulée");
    }
    EXPECT_EQ(readFile(top + "/a.txt"), QByteArray("aa"));

    // The folder entry is copied whole (dirs/sub/e.txt exists) and then moved, after which top/sub
    // is gone.
    TDirEntry* sub = list.DirList->RItems(1);
    EXPECT_EQ(sub->ShellCopy(tmp.file("dirs"), true), tmp.file("dirs/sub"));
    EXPECT_EQ(readFile(tmp.file("dirs/sub/e.txt")), QByteArray("eeeee"));
    EXPECT_EQ(sub->ShellMove(tmp.file("moved"), true), tmp.file("moved/sub"));
    EXPECT_EQ(readFile(tmp.file("moved/sub/c.txt")), QByteArray("c"));
    EXPECT_FALSE(QFileInfo::exists(top + "/sub"));
    // The entry for a.txt is still usable after its sibling folder was moved away.
    EXPECT_EQ(a->ShellMove(tmp.file("moved"), true), tmp.file("moved/a.txt"));
    EXPECT_FALSE(QFileInfo::exists(top + "/a.txt"));
}

// Wildcard characters and blanks inside names are plain characters. The mask "a*b.txt" matches
// both the literal "a*b.txt" and "aXb.txt", and the copy recreates every name exactly, nested
// folders included.
TEST_F(FileListTest, NamesWithBlanksAndWildcardsAreListedAndCopiedAsTheyAre) {
    const QString top = tmp.file("odd");
    writeFile(top + "/my file.txt", "blank");
    writeFile(top + "/a*b.txt", "star");
    writeFile(top + "/aXb.txt", "x");
    writeFile(top + "/*", "just a star");
    writeFile(top + "/deep dir/x y/z*.txt", "deep");

    TFileList stars(top, "a*b.txt", kAll);
    stars.Load(false);
    EXPECT_EQ(names(stars), (QStringList{"a*b.txt", "aXb.txt"}));

    TFileList list(top, "*", kAll);
    list.Load(true);
    EXPECT_EQ(names(list),
              (QStringList{"*", "a*b.txt", "aXb.txt", "my file.txt", "deep dir/x y/z*.txt"}));
    // Copy keeps each file's path below the list folder, so "deep dir/x y" is rebuilt under copy.
    ASSERT_TRUE(list.Copy(tmp.file("copy"), 1));
    EXPECT_EQ(readFile(tmp.file("copy/*")), QByteArray("just a star"));
    EXPECT_EQ(readFile(tmp.file("copy/a*b.txt")), QByteArray("star"));
    EXPECT_EQ(readFile(tmp.file("copy/my file.txt")), QByteArray("blank"));
    EXPECT_EQ(readFile(tmp.file("copy/deep dir/x y/z*.txt")), QByteArray("deep"));
    EXPECT_EQ(readFile(top + "/a*b.txt"), QByteArray("star"));
}

// top ends with "/", and the file sits under "x" followed by top's full path. The relative name
// must strip the list folder only as a prefix, keeping the repeated copy inside.
TEST_F(FileListTest, RelativeNameRemovesTheListFolderOnlyInFront) {
    // The list's folder, spelled once more inside the name, stays there.
    const QString top = tmp.file("data") + "/";
    // For example, with top "/t/data/" the file is "/t/data/x/t/data/y.txt" and its relative name
    // is "x/t/data/y.txt".
    writeFile(top + "x" + top + "y.txt", "y");
    TFileList list(top, "*.*", kAll);
    list.Load(true);
    EXPECT_EQ(names(list), QStringList{"x" + top + "y.txt"});
    ASSERT_TRUE(list.Copy(tmp.file("copy"), 1));
    EXPECT_EQ(readFile(tmp.file("copy/x") + top + "y.txt"), QByteArray("y"));
}

// The four files differ in name case, size and age, so each sort key gives a different order.
TEST_F(FileListTest, SortKeysAndTheBinarySearchAgree) {
    const QString top = tmp.file("sort");
    struct File {
        const char* name;
        int size;
        time_t mtime;
    } const files[] = {
        {"beta.log", 30, daysAgo(3)},
        {"Alpha.log", 10, daysAgo(1)},
        {"gamma.log", 20, 2524608000}, // 2050: the packed year's top bit is set
        {"alpha2.log", 40, daysAgo(2)},
    };
    for (const File& f : files) {
        writeFile(top + "/" + f.name, QByteArray(f.size, 'x'));
        setMtime(top + "/" + f.name, f.mtime);
    }
    TFileList list(top, "*.log", kAll);
    list.Load(false);
    const auto order = [&list] {
        QStringList out;
        for (int i = 0; i < list.Count(); ++i)
            out.append(list.RItems(i)->Name);
        return out;
    };
    // The name sort ignores case: "Alpha.log" comes before "alpha2.log" because '.' sorts below
    // '2'.
    list.SortBy_Name();
    EXPECT_EQ(order(), (QStringList{"Alpha.log", "alpha2.log", "beta.log", "gamma.log"}));
    int index = -1;
    // The lookup ignores case too and writes the matching index.
    EXPECT_TRUE(list.FindBy_Name("ALPHA.LOG", index));
    EXPECT_EQ(index, 0);
    // On a miss the index is where the name would be inserted. "b.log" goes before "beta.log" ('.'
    // < 'e'), giving 2, and "zeta.log" goes past the end, giving 4 == Count.
    EXPECT_FALSE(list.FindBy_Name("b.log", index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.FindBy_Name("zeta.log", index));
    EXPECT_EQ(index, 4);
    // Oldest first. The 2050 date of gamma.log sorts after all the recent ones.
    list.SortBy_Time();
    EXPECT_EQ(order(), (QStringList{"beta.log", "alpha2.log", "Alpha.log", "gamma.log"}));
    // Ascending size: 10, 20, 30, 40 bytes.
    list.SortBy_Size();
    EXPECT_EQ(order(), (QStringList{"Alpha.log", "gamma.log", "beta.log", "alpha2.log"}));
    list.SortBy_FullName();
    EXPECT_EQ(order(), (QStringList{"Alpha.log", "alpha2.log", "beta.log", "gamma.log"}));
}

// Loading twice gives a.txt, a.txt, b.txt, b.txt once sorted. The search must land on index 2, the
// first b.txt, not the one at index 3.
TEST_F(FileListTest, FindByNameGivesTheFirstOfEqualNames) {
    TFileList list(makeTree(), "*.*", kAll);
    list.Load(false);
    list.Load(false);
    list.SortBy_Name();
    int index = -1;
    EXPECT_TRUE(list.FindBy_Name("b.txt", index));
    EXPECT_EQ(index, 2);
}

// Folder sizes are 5 (top), 8 (sub) and 100 (A big), so the smallest is top and the largest A big.
// By path, top's own path is a prefix of the others and comes first, and "A big" precedes "sub".
TEST_F(FileListTest, DirListSortsByPathTimeAndSize) {
    const QString top = makeTree();
    writeFile(top + "/A big/f", QByteArray(100, 'f'));
    TFileList list(top, "*.*", kAll);
    list.Load(true);
    list.DirList->SortBy_Size();
    ASSERT_EQ(list.DirList->Count(), 3);
    EXPECT_EQ(list.DirList->RItems(0)->DirName(), "top");
    EXPECT_EQ(list.DirList->RItems(2)->DirName(), "A big");
    list.DirList->SortBy_Name();
    EXPECT_EQ(list.DirList->RItems(0)->Path, top + "/");
    EXPECT_EQ(list.DirList->RItems(1)->DirName(), "A big");
}

// FName drops the last extension, RName drops everything from the first dot, and FileExt keeps the
// dot and the case. Upper-case ".JPG" and ".MKV" are still recognised. ".gif" is not counted as an
// image.
TEST_F(FileListTest, EntryNameHelpers) {
    struct Case {
        const char* name;
        const char* fname;
        const char* rname;
        const char* ext;
        bool image;
        bool video;
    } const cases[] = {
        {"archive.tar.gz", "archive.tar", "archive", ".gz", false, false},
        {"PHOTO.JPG", "PHOTO", "PHOTO", ".JPG", true, false},
        {"anim.gif", "anim", "anim", ".gif", false, false},
        {"film.MKV", "film", "film", ".MKV", false, true},
        {"README", "README", "README", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(tmp.file(c.name), "x");
        // The mask is the exact name, so files left by earlier cases in the same folder are not
        // listed.
        TFileList list(tmp.path(), c.name, 0);
        list.Load(false);
        ASSERT_EQ(list.Count(), 1);
        const TFileEntry* e = list.RItems(0);
        EXPECT_EQ(e->FName(), c.fname);
        EXPECT_EQ(e->RName(), c.rname);
        EXPECT_EQ(e->FileExt(), c.ext);
        EXPECT_EQ(e->IsImageFE(), c.image);
        EXPECT_EQ(e->IsVideoFE(), c.video);
    }
}

// The file is 40 days and one hour old, so DaysOld gives 40 whole days and HoursOld gives 40*24+1
// = 961 hours.
TEST_F(FileListTest, AgesComeFromTheFileItself) {
    writeFile(tmp.file("old.txt"), "old");
    setMtime(tmp.file("old.txt"), daysAgo(40) - 3600);
    TFileList list(tmp.path(), "old.txt", 0);
    list.Load(false);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.RItems(0)->DaysOld(), 40);
    EXPECT_EQ(list.RItems(0)->HoursOld(), 40 * 24 + 1);
    // Two seconds expressed in days, for comparing the two date fields.
    EXPECT_NEAR(list.RItems(0)->DTTime, list.RItems(0)->SR_DTTime, 2.0 / 86400);
}

// One full path per line, in list order, each ending in CR LF and written in the file-name
// encoding. A missing folder is not created: the call throws EFCreateError.
TEST_F(FileListTest, SaveToFileWritesOneFullNameALine) {
    TFileList list(makeTree(), "*.txt", kAll);
    list.Load(true);
    list.SaveToFile(tmp.file("list.txt"));
    const QString top = tmp.file("top");
    EXPECT_EQ(readFile(tmp.file("list.txt")),
              QFile::encodeName(top + "/a.txt\r\n" + top + "/b.txt\r\n" + top + "/sub/c.txt\r\n" +
                                top + "/sub/d.txt\r\n" + top + "/sub/e.txt\r\n"));
    EXPECT_THROW(list.SaveToFile(tmp.file("no/such/folder/list.txt")), EFCreateError);
}

TEST_F(FileListTest, CopiesOfTheList) {
    const QString top = makeTree();
    // Copying an empty list succeeds and returns true.
    TFileList empty(tmp.file("none"), "*.*", kAll);
    empty.Load(true);
    EXPECT_TRUE(empty.Copy(tmp.file("dst0"), 1));

    TFileList list(top, "*.txt", kAll);
    list.Load(true);
    QStringList shown;
    list.OnProgress = [&shown](const QString& t) { shown.append(t); };
    // A flat copy into a folder that does not exist yet puts every file in it.
    list.CopyE(tmp.file("flat"), false, 1, true);
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        EXPECT_TRUE(QFileInfo(tmp.file("flat/") + n).isFile()) << n;
    // Five progress lines, one per file, then an empty string at the end. The first line reads 0
    // of 5 done, and its 2 matches a.txt's two bytes.
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown.front(), "0/5 [2 o] " + top + "/a.txt -> " + tmp.file("flat"));
    EXPECT_EQ(shown.back(), QString());

    // A file in the way of a folder makes the copies below it fail.
    writeFile(tmp.file("tree/sub"), "in the way");
    // With no OnFLError handler set, the first failing file throws out of CopyE.
    EXPECT_THROW(list.CopyE(tmp.file("tree"), true, 1, false), Exception);
    QStringList failed;
    // With a handler set, each failure is reported with a non-empty message and cont already true,
    // and copying goes on. So b.txt still lands in tree.
    list.OnFLError = [&failed](TFileEntry* e, const QString& err, bool& cont) {
        EXPECT_FALSE(err.isEmpty());
        failed.append(e->Name);
        EXPECT_TRUE(cont);
    };
    list.CopyE(tmp.file("tree"), true, 1, false);
    EXPECT_EQ(failed, (QStringList{"c.txt", "d.txt", "e.txt"}));
    EXPECT_EQ(readFile(tmp.file("tree/b.txt")), QByteArray("bbb"));
    // The handler stays set, so Copy reports the three failures as a false result instead of
    // throwing.
    EXPECT_FALSE(list.Copy(tmp.file("tree"), 1));
}

// Rename fails on an existing name and leaves that file untouched. On success it updates the
// entry's Name. DeleteFile removes the file under its new name.
TEST_F(FileListTest, RenameRefusesAnExistingTarget) {
    writeFile(tmp.file("one.txt"), "1");
    writeFile(tmp.file("two.txt"), "2");
    TFileList list(tmp.path(), "one.txt", 0);
    list.Load(false);
    ASSERT_EQ(list.Count(), 1);
    TFileEntry* e = list.RItems(0);
    EXPECT_FALSE(e->Rename("two.txt"));
    EXPECT_EQ(readFile(tmp.file("two.txt")), QByteArray("2"));
    EXPECT_TRUE(e->Rename("three.txt"));
    EXPECT_EQ(e->Name, "three.txt");
    EXPECT_EQ(readFile(tmp.file("three.txt")), QByteArray("1"));
    EXPECT_TRUE(e->DeleteFile());
    EXPECT_FALSE(QFileInfo::exists(tmp.file("three.txt")));
}

// Layout: 8189 dots, NEEDLE at bytes 8189-8194 (so it spans offset 8192), 100 dots at 8195-8294,
// then 300 'L' from 8295.
TEST_F(FileListTest, StringInFile) {
    QByteArray bytes(8192 - 3, '.');
    bytes += "NEEDLE";
    bytes += QByteArray(100, '.');
    bytes += QByteArray(300, 'L');
    writeFile(tmp.file("big.txt"), bytes);
    TFileList list(tmp.path(), "big.txt", 0);
    list.Load(false);
    ASSERT_EQ(list.Count(), 1);
    TFileEntry* e = list.RItems(0);
    struct Case {
        QString find;
        bool caseSensitive;
        bool found;
        int64_t pos;
    } const cases[] = {
        {"NEEDLE", true, true, 8189}, // across the first two blocks
        {"needle", false, true, 8189},
        {"needle", true, false, -1},
        {"", true, true, 0},
        {QString(300, 'L'), true, true, 8195 + 100},
        {QString(300, 'L') + "X", true, false, -1}, // longer than any run: never cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.find.left(20).toStdString());
        // pos starts at 99 so each case shows it is overwritten, with -1 on a miss.
        int64_t pos = 99;
        EXPECT_EQ(e->StringInFile(c.find, pos, c.caseSensitive), c.found);
        EXPECT_EQ(pos, c.pos);
    }

    // A two-byte mark followed by each byte paired with a zero byte. The found position is a byte
    // offset in the file: 2 for the mark plus 2*5000 for the dashes gives 10002.
    QByteArray wide("\xff\xfe", 2);
    for (char ch : QByteArray(5000, '-') + "Zoé")
        wide += QByteArray(1, ch) + QByteArray(1, '\0');
    writeFile(tmp.file("wide.txt"), wide);
    TFileList wl(tmp.path(), "wide.txt", 0);
    wl.Load(false);
    int64_t pos = 0;
    EXPECT_TRUE(wl.RItems(0)->StringInFile("zo", pos, false));
    EXPECT_EQ(pos, 2 + 2 * 5000);

    // Once the file is gone, the search raises EFOpenError instead of returning false.
    ASSERT_TRUE(QFile::remove(tmp.file("wide.txt")));
    EXPECT_THROW(wl.RItems(0)->StringInFile("x", pos, true), EFOpenError);
}

// PATH holds only an empty folder, so no archiver is found. Each archive call then falls back to
// plain copies of the file under its own name.
TEST_F(FileListTest, ArchiveCopiesWithoutTheArchiverAreCopiesOfTheFile) {
    ASSERT_TRUE(QDir().mkpath(tmp.file("bin")));
    ScopedEnv path("PATH", QFile::encodeName(tmp.file("bin")).constData());
    ASSERT_TRUE(ArchiverProgram().isEmpty());
    writeFile(tmp.file("logs/trace.txt"), "trace lines");
    writeFile(tmp.file("dest/trace_2017.rar"), "another archive");
    TFileList list(tmp.file("logs"), "trace.txt", 0);
    list.Load(false);
    ASSERT_EQ(list.Count(), 1);
    TFileEntry* e = list.RItems(0);

    EXPECT_EQ(e->RARCopy(tmp.file("plain"), true, ""), tmp.file("plain/trace.txt"));
    EXPECT_EQ(readFile(tmp.file("plain/trace.txt")), QByteArray("trace lines"));

    // The temporary folder ends up without the file, and an unrelated archive already in dest is
    // left alone.
    EXPECT_EQ(e->RARTmpCopy(tmp.file("dest"), tmp.file("local"), true, true, ""),
              tmp.file("dest/trace.txt"));
    EXPECT_EQ(readFile(tmp.file("dest/trace.txt")), QByteArray("trace lines"));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("local/trace.txt")));
    EXPECT_EQ(readFile(tmp.file("dest/trace_2017.rar")), QByteArray("another archive"));

    // log starts as "x" to show the move clears it.
    QString log = "x";
    EXPECT_EQ(e->RARTmpMove(tmp.file("moved"), tmp.file("local"), log, true, true, ""),
              tmp.file("moved/trace.txt"));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(readFile(tmp.file("moved/trace.txt")), QByteArray("trace lines"));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("local/trace.txt")));

    // The temporary folder being the file's own never costs the original.
    EXPECT_THROW(e->RARTmpCopy(tmp.file("dest2"), tmp.file("logs"), true, true, ""), Exception);
    EXPECT_EQ(readFile(tmp.file("logs/trace.txt")), QByteArray("trace lines"));
}

// The fake rar truncates the arguments file, writes each argument in brackets on its own line,
// then its working folder. It then copies the last argument (the file) over the second-last (the
// archive), which the two eval lines pick out by position.
TEST_F(FileListTest, TheArchiverGetsItsArgumentsOneByOne) {
    const QString bin = tmp.file("bin");
    const QString argsOut = tmp.file("rar-args.txt");
    writeFile(bin + "/rar",
              "#!/bin/sh\n"
              ": > \"$WEXLO_TEST_RAR_ARGS\"\n"
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$WEXLO_TEST_RAR_ARGS\"; done\n"
              "pwd >> \"$WEXLO_TEST_RAR_ARGS\"\n"
              "eval \"arch=\\${$(($# - 1))}\"\n"
              "eval \"file=\\${$#}\"\n"
              "/bin/cp \"$file\" \"$arch\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(bin + "/rar").constData(), 0755), 0);
    ScopedEnv path("PATH", QFile::encodeName(bin).constData());
    ScopedEnv out("WEXLO_TEST_RAR_ARGS", QFile::encodeName(argsOut).constData());
    ASSERT_EQ(ArchiverProgram(), bin + "/rar");

    // Quotes, blanks and a leading-dash word in the name check that nothing is re-split or taken
    // as an option.
    writeFile(tmp.file("logs/my \"log\" -x.txt"), "content");
    writeFile(tmp.file("dest/my \"log\" -x.part1.rar"), "old volume");
    writeFile(tmp.file("dest/my \"log\" -x-other.rar"), "another archive");
    TFileList list(tmp.file("logs"), "*.txt", 0);
    list.Load(false);
    ASSERT_EQ(list.Count(), 1);
    TFileEntry* e = list.RItems(0);

    const QString dest = tmp.file("dest/");
    // The fixed switches come first. The extra options are split as a shell would split them, so
    // "-v 1k" stays one argument. The archive and file paths follow, and the archiver runs inside
    // the destination folder. The returned name is the .part1.rar volume that the test
    // pre-created.
    EXPECT_EQ(e->RARCopy(dest, true, "-m5 \"-v 1k\""), dest + "my \"log\" -x.part1.rar");
    EXPECT_EQ(QString::fromUtf8(readFile(argsOut)),
              "[a]\n[-ep1]\n[-rr]\n[-tl]\n[-ts4]\n[-m5]\n[-v 1k]\n[" + dest +
                  "my \"log\" -x.rar]\n[" + tmp.file("logs/my \"log\" -x.txt") + "]\n" +
                  tmp.file("dest") + "\n");

    // The local archive replaces the old volumes of this file only.
    EXPECT_EQ(e->RARTmpCopy(tmp.file("dest"), tmp.file("local"), true, true, ""),
              dest + "my \"log\" -x.rar");
    // The fake archiver wrote the file's bytes into the archive, so the content shows the local
    // archive reached dest.
    EXPECT_EQ(readFile(dest + "my \"log\" -x.rar"), QByteArray("content"));
    EXPECT_FALSE(QFileInfo::exists(dest + "my \"log\" -x.part1.rar"));
    EXPECT_EQ(readFile(dest + "my \"log\" -x-other.rar"), QByteArray("another archive"));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("local/my \"log\" -x.rar")));
}

// The fake archiver writes "half" into the archive path and exits with status 2. The call must
// throw a message naming the source, and leave no local archive, the old dest archive unchanged
// and the source intact.
TEST_F(FileListTest, AFailedArchiverRaisesAndLeavesNoTemporaryArchive) {
    const QString bin = tmp.file("bin");
    // Leaves half an archive behind and reports a fatal error.
    writeFile(bin + "/rar", "#!/bin/sh\n"
                            "eval \"arch=\\${$(($# - 1))}\"\n"
                            "printf half > \"$arch\"\n"
                            "exit 2\n");
    ASSERT_EQ(::chmod(QFile::encodeName(bin + "/rar").constData(), 0755), 0);
    ScopedEnv path("PATH", QFile::encodeName(bin).constData());
    writeFile(tmp.file("logs/trace.txt"), "trace lines");
    writeFile(tmp.file("dest/trace.rar"), "the archive of yesterday");
    TFileList list(tmp.file("logs"), "trace.txt", 0);
    list.Load(false);
    ASSERT_EQ(list.Count(), 1);
    try {
        list.RItems(0)->RARTmpCopy(tmp.file("dest"), tmp.file("local"), true, true, "");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith("La compression du fichier [" +
                                           tmp.file("logs/trace.txt") + "] vers ["))
            << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(tmp.file("local/trace.rar")));
    EXPECT_EQ(readFile(tmp.file("dest/trace.rar")), QByteArray("the archive of yesterday"));
    EXPECT_EQ(readFile(tmp.file("logs/trace.txt")), QByteArray("trace lines"));
}

// --- Archiving of old logs ---

TEST_F(FileListTest, OldPrefixedLogsMoveToTheOldLogFolder) {
    // Three files: an old one with the "trace" prefix, a 10-day-old one with the same prefix, and
    // an old one with another prefix.
    const QString logs = tmp.file("logs");
    writeFile(logs + "/trace_202301.txt", "old");
    setMtime(logs + "/trace_202301.txt", daysAgo(45));
    writeFile(logs + "/trace_202302.txt", "recent");
    setMtime(logs + "/trace_202302.txt", daysAgo(10));
    writeFile(logs + "/other_202301.txt", "not ours");
    setMtime(logs + "/other_202301.txt", daysAgo(45));

    TXLog log;
    // Opening the log with the last argument true moves only the old file with the matching prefix
    // into oldlog. The young file and the other prefix stay where they are.
    log.OpenLog(logs, "trace", true);
    EXPECT_TRUE(log.logopen());
    log.CloseLog();
    EXPECT_EQ(readFile(logs + "/oldlog/trace_202301.txt"), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(logs + "/trace_202301.txt"));
    EXPECT_TRUE(QFileInfo::exists(logs + "/trace_202302.txt"));
    EXPECT_TRUE(QFileInfo::exists(logs + "/other_202301.txt"));
    EXPECT_FALSE(QFileInfo::exists(logs + "/oldlog/trace_202302.txt"));
}

TEST_F(FileListTest, AnOldSingleLogGoesToTheFirstFreeMonthlyName) {
    // The archived name is built from the year and month of the file's own date, followed by a
    // two-digit counter and the base name.
    const QString file = tmp.file("app.log");
    const time_t when = daysAgo(60);
    const QDate d = QDateTime::fromSecsSinceEpoch(when).date();
    const QString month = QString::asprintf("%04d%02d", d.year(), d.month());
    writeFile(tmp.file("log/") + month + "00_app.log", "taken");
    writeFile(file, "first");
    setMtime(file, when);
    // Counter 00 is taken, so the file goes to counter 01 and the taken archive keeps its content.
    ArchiveOldLogs(file, "");
    EXPECT_EQ(readFile(tmp.file("log/") + month + "01_app.log"), QByteArray("first"));
    EXPECT_EQ(readFile(tmp.file("log/") + month + "00_app.log"), QByteArray("taken"));
    EXPECT_FALSE(QFileInfo::exists(file));

    writeFile(file, "young");
    // A fresh file is not old enough to be archived and stays in place.
    ArchiveOldLogs(file, "");
    EXPECT_EQ(readFile(file), QByteArray("young"));
}

TEST_F(FileListTest, ACopyThatFailsPartWayKeepsTheOriginal) {
    const QString logs = tmp.file("logs");
    // 64 KiB of content against a 16 KiB file-size limit, so the copy into oldlog breaks off part
    // way.
    const QByteArray content(64 * 1024, 'L');
    writeFile(logs + "/trace_202301.txt", content);
    setMtime(logs + "/trace_202301.txt", daysAgo(45));
    ASSERT_TRUE(QDir().mkpath(logs + "/oldlog"));
    const wexlo::test::ChildSave run =
        wexlo::test::saveInChildWithFileSizeLimit(16 * 1024, [&logs](QString*) {
            ArchiveOldLogs(logs, "trace");
            return true;
        });
    // The archiving must have run. Afterwards the source keeps all its bytes and no partial copy
    // is left in oldlog.
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(readFile(logs + "/trace_202301.txt"), content);
    EXPECT_FALSE(QFileInfo::exists(logs + "/oldlog/trace_202301.txt"));
}

} // namespace
