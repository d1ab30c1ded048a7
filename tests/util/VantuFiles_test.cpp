/*
 * Tests the file helpers: wildcard matching, splitting names, adding a trailing separator, sizing,
 * counting and deleting by mask, attribute checks, buffered copies and the descriptor loop under
 * them, retrying copies, and shell-style copies and moves. Each fixture test works inside its own
 * temporary folder. The fixture sets the open-retry pause to 10 ms, so timing tests can compute
 * lower bounds from it, and restores the library default afterwards. Tests that change the current
 * folder or process limits put them back before checking results.
 */
#include "util/VantuFiles.h"

#include "support/TestSupport.h"
#include "util/VantuTypes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wexlo;
using wexlo::test::readFile;
using wexlo::test::TempDir;
using wexlo::test::writeFile;

namespace {

// The same seed always gives the same bytes, so a failing case can be repeated. Each byte is the
// low eight bits of one mt19937 draw.
QByteArray randomBytes(qsizetype n, unsigned seed) {
    std::mt19937 gen(seed);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = static_cast<char>(gen() & 0xFF);
    return b;
}

// 0444 clears every write bit.
void makeReadOnly(const QString& path) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
}

// Uses lstat, so a dangling link still counts as existing.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The stat result is not checked. Because st is zero-initialised, a missing path gives 0.
time_t mtimeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim.tv_sec;
}

// Takes nanoseconds as well, so the rounding of kept dates can be tested.
void setMtime(const QString& path, time_t sec, long nsec) {
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Lowers the open-retry pause for the duration of a test.
class FilesTest : public ::testing::Test {
protected:
    // With 10 ms per pause, three pauses give the 30 ms bound checked in the open-error test.
    void SetUp() override { SetCopyOpenRetryPauseMs(10); }
    void TearDown() override { SetCopyOpenRetryPauseMs(kCopyOpenRetryPauseMs); }
    TempDir tmp;
};

} // namespace

// Notes on the table: "*." needs a name ending in a dot. "?" matches exactly one character, so
// ".." fails it. For "abcbd" against "a*b?", the star takes "bc" and "?" takes "d". An empty mask
// matches nothing.
TEST(MatchesMask, Table) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } const cases[] = {
        {"a.log", "*.log", true},
        {"a.log", "*.*", true},
        {"readme", "*.*", true}, // "*.*" is every name, also one without a dot
        {"readme", "*.", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abbc", "a?c", false},
        {"[a].log", "[a].log", true}, // "[" is an ordinary character
        {"a.log", "[a].log", false},
        {"A.LOG", "*.log", false}, // letter case counts
        {"app-12:00.log", "app-12:00.*", true},
        {"aXbXc", "a*b*c", true},
        {"abcbd", "a*b?", true},
        {"ab", "a*b*c", false},
        {"x", "", false},
        {".", "*", true},
        {"..", "?", false},
        {"a", "**a**", true},
        {"trace_2017.txt", "trace_*.txt", true},
        {"trace_2017.txt.bak", "trace_*.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " ~ " << c.mask;
    // "?" is one character, also outside the basic plane or accented.
    EXPECT_TRUE(MatchesMask(QString::fromUtf8("\xF0\x9F\x98\x80.txt"), "?.txt"));
    EXPECT_TRUE(MatchesMask(QString::fromUtf8("\xC3\xA9.txt"), "?.txt"));
}

// NameWithoutExt drops the folder part and the last extension. NameBeforeFirstDot drops everything
// from the first dot. A name starting with a dot gives an empty string for both. A dot in a folder
// name is ignored, and a path ending in "/" gives empty.
TEST(FileNameParts, Table) {
    struct Case {
        const char* in;
        const char* withoutExt;
        const char* beforeFirstDot;
    } const cases[] = {
        {"/x/a.tar.gz", "a.tar", "a"},
        {"a.tar.gz", "a.tar", "a"},
        {".profile", "", ""},
        {"/x/readme", "readme", "readme"},
        {"/x.d/readme", "readme", "readme"},
        {"/logs/app-12:00.log", "app-12:00", "app-12:00"}, // ":" is part of the name
        {"C:a.txt", "C:a", "C:a"},
        {"/x/", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameWithoutExt(c.in), QString(c.withoutExt)) << c.in;
        EXPECT_EQ(NameBeforeFirstDot(c.in), QString(c.beforeFirstDot)) << c.in;
    }
}

// A "/" is appended unless the string is empty or already ends with one.
TEST(WithTrailingBackslash, Table) {
    EXPECT_EQ(WithTrailingBackslash(""), "");
    EXPECT_EQ(WithTrailingBackslash("/logs"), "/logs/");
    EXPECT_EQ(WithTrailingBackslash("/logs/"), "/logs/");
    EXPECT_EQ(WithTrailingBackslash("/"), "/");
    EXPECT_EQ(WithTrailingBackslash("C:"), "C:/"); // no drives: ":" is an ordinary character
}

// 0 stands for every case without a regular file: missing, a folder, or a missing parent.
TEST_F(FilesTest, FileSizeOfPathsFoldersAndMasks) {
    writeFile(tmp.file("b.log"), "123");
    writeFile(tmp.file("a.log"), "12345");
    writeFile(tmp.file("B.log"), "1234567");
    QDir().mkpath(tmp.file("sub"));
    EXPECT_EQ(FileSizeOf(tmp.file("a.log")), 5);
    EXPECT_EQ(FileSizeOf(tmp.file("missing.log")), 0);
    EXPECT_EQ(FileSizeOf(tmp.file("sub")), 0);
    EXPECT_EQ(FileSizeOf(tmp.path() + "/nowhere/a.log"), 0);
    // The first name in byte order: "B.log" before "a.log" before "b.log".
    EXPECT_EQ(FileSizeOf(tmp.file("*.log")), 7);
    EXPECT_EQ(FileSizeOf(tmp.file("?.log")), 7);
    EXPECT_EQ(FileSizeOf(tmp.file("b*")), 3);
    // A link counts with its target's size.
    ASSERT_EQ(::symlink("a.log", QFile::encodeName(tmp.file("link.log")).constData()), 0);
    EXPECT_EQ(FileSizeOf(tmp.file("link.log")), 5);
}

// Without skipping, "." and ".." are counted. The folder "dir.txt" matches "*.txt" and counts as
// an entry. A missing folder gives 0.
TEST_F(FilesTest, CountFilesCountsDotsUnlessSkipped) {
    writeFile(tmp.file("one.txt"), "1");
    writeFile(tmp.file(".hidden.txt"), "2");
    QDir().mkpath(tmp.file("dir.txt"));
    EXPECT_EQ(CountFiles(tmp.file("*"), false), 5); // ".", "..", three entries
    EXPECT_EQ(CountFiles(tmp.file("*"), true), 3);
    EXPECT_EQ(CountFiles(tmp.file("*.txt"), false), 3);
    EXPECT_EQ(CountFiles(tmp.file("one.txt"), true), 1);
    EXPECT_EQ(CountFiles(tmp.file("none*"), true), 0);
    EXPECT_EQ(CountFiles(tmp.path() + "/nowhere/*", false), 0);
}

// The result is the number of files removed. Matching folders stay, a second delete of the same
// name gives 0, and an empty mask gives 0.
TEST_F(FilesTest, DeleteFilesByMaskAndByName) {
    for (const char* n : {"a.tmp", "b.tmp", "c.tmp"})
        writeFile(tmp.file(n), "x");
    writeFile(tmp.file("keep.txt"), "x");
    QDir().mkpath(tmp.file("folder.tmp"));
    EXPECT_EQ(DeleteFiles(tmp.file("*.tmp"), false), 3);
    EXPECT_FALSE(exists(tmp.file("a.tmp")));
    EXPECT_TRUE(exists(tmp.file("keep.txt")));
    EXPECT_TRUE(exists(tmp.file("folder.tmp"))); // folders are never deleted

    EXPECT_EQ(DeleteFiles(tmp.file("keep.txt"), false), 1);
    EXPECT_FALSE(exists(tmp.file("keep.txt")));
    EXPECT_EQ(DeleteFiles(tmp.file("keep.txt"), false), 0);
    EXPECT_EQ(DeleteFiles(tmp.file("folder.tmp"), false), 0);
    EXPECT_EQ(DeleteFiles("", false), 0);
}

// On POSIX the directory's permissions alone allow a file to be unlinked, so leaving a read-only
// file depends on the helper checking the file's own mode.
TEST_F(FilesTest, DeleteFilesLeavesReadOnlyFiles) {
    writeFile(tmp.file("ro.log"), "x");
    makeReadOnly(tmp.file("ro.log"));
    EXPECT_EQ(DeleteFiles(tmp.file("ro.log"), false), 0);
    EXPECT_EQ(DeleteFiles(tmp.file("*.log"), false), 0);
    EXPECT_TRUE(exists(tmp.file("ro.log")));
}

// When an entry with the exact literal name exists, only that entry is deleted. Here app1.log and
// app2.log survive "app*.log", and ab.log survives "a?.log".
TEST_F(FilesTest, DeleteFilesOfALiteralWildcardNameDeletesOnlyThatFile) {
    for (const char* n : {"app*.log", "app1.log", "app2.log", "a?.log", "ab.log"})
        writeFile(tmp.file(n), "x");
    EXPECT_EQ(DeleteFiles(tmp.file("app*.log"), false), 1);
    EXPECT_FALSE(exists(tmp.file("app*.log")));
    EXPECT_TRUE(exists(tmp.file("app1.log")));
    EXPECT_TRUE(exists(tmp.file("app2.log")));
    EXPECT_EQ(DeleteFiles(tmp.file("a?.log"), false), 1);
    EXPECT_TRUE(exists(tmp.file("ab.log")));
    // Once no entry has the literal name, the mask applies again.
    EXPECT_EQ(DeleteFiles(tmp.file("app*.log"), false), 2);
}

// The three deleted files are x.tmp, sub/x.tmp and sub/deep.d/y.tmp. The dot-led folder and the
// link to outside are not entered, and the outside file keeps its content.
TEST_F(FilesTest, DeleteFilesRecursesIntoVisibleFoldersOnlyAndNeverThroughLinks) {
    TempDir outside;
    writeFile(outside.file("x.tmp"), "outside");
    writeFile(tmp.file("x.tmp"), "1");
    writeFile(tmp.file("sub/x.tmp"), "2"); // a folder name without a dot is entered
    writeFile(tmp.file("sub/deep.d/y.tmp"), "3");
    writeFile(tmp.file(".hidden/x.tmp"), "4"); // hidden folders are not entered
    writeFile(tmp.file("sub/keep.txt"), "5");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(tmp.file("link")).constData()),
              0);
    EXPECT_EQ(DeleteFiles(tmp.file("*.tmp"), true), 3);
    EXPECT_FALSE(exists(tmp.file("sub/x.tmp")));
    EXPECT_FALSE(exists(tmp.file("sub/deep.d/y.tmp")));
    EXPECT_TRUE(exists(tmp.file(".hidden/x.tmp")));
    EXPECT_TRUE(exists(tmp.file("sub/keep.txt")));
    EXPECT_EQ(readFile(outside.file("x.tmp")), "outside");
}

// The current folder is restored before the checks, so a failing check cannot leave later tests in
// tmp.
TEST_F(FilesTest, DeleteFilesOfABareNameActsInTheCurrentFolder) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    writeFile(tmp.file("here.tmp"), "x");
    const int n = DeleteFiles("*.tmp", false);
    QDir::setCurrent(before);
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(exists(tmp.file("here.tmp")));
}

// Every requested bit must hold, so a read-only file asked for ReadOnly|Hidden fails. Hidden means
// the name starts with a dot, but "/." is not hidden. Attribute 0 still needs an existing target,
// so a missing path, a dangling link and an empty name all give false.
TEST_F(FilesTest, FileHasAttrTable) {
    writeFile(tmp.file("plain.txt"), "x");
    writeFile(tmp.file("ro.txt"), "x");
    makeReadOnly(tmp.file("ro.txt"));
    writeFile(tmp.file(".cfg"), "x");
    QDir().mkpath(tmp.file("dir"));
    QDir().mkpath(tmp.file(".hiddendir"));
    ASSERT_EQ(::symlink("dir", QFile::encodeName(tmp.file("dirlink")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(tmp.file("dangling")).constData()), 0);
    struct Case {
        QString name;
        int attr;
        bool expected;
    } const cases[] = {
        {tmp.file("plain.txt"), 0, true},
        {tmp.file("plain.txt"), faReadOnly, false},
        {tmp.file("ro.txt"), faReadOnly, true},
        {tmp.file("ro.txt"), faReadOnly | faHidden, false},
        {tmp.file(".cfg"), faHidden, true},
        {tmp.file("plain.txt"), faHidden, false},
        {tmp.file("dir"), faDirectory, true},
        {tmp.file("dir/"), faDirectory, true},
        {tmp.file(".hiddendir/"), faDirectory | faHidden, true},
        {tmp.file("dirlink"), faDirectory, true}, // a link is followed
        {tmp.file("plain.txt"), faDirectory, false},
        {tmp.file("plain.txt"), faSysFile, false},
        {tmp.file("plain.txt"), faArchive, false},
        {tmp.file("missing"), 0, false},
        {tmp.file("dangling"), 0, false},
        {tmp.path() + "/.", faHidden, false},
        {"", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileHasAttr(c.name, c.attr), c.expected)
            << c.name.toStdString() << " attr " << c.attr;
}

// 3*20480+17 bytes: three full 20480-byte buffers and a 17-byte tail.
TEST_F(FilesTest, CopyFileBufferedCopiesEveryByte) {
    const QByteArray data = randomBytes(3 * 20480 + 17, 1);
    writeFile(tmp.file("src.bin"), data);
    CopyFileBuffered(tmp.file("src.bin"), tmp.file("dst.bin"), false, false, false);
    EXPECT_EQ(readFile(tmp.file("dst.bin")), data);

    writeFile(tmp.file("empty"), "");
    writeFile(tmp.file("old"), "previous content, longer");
    // An empty source truncates a longer target to zero bytes rather than leaving its old content.
    CopyFileBuffered(tmp.file("empty"), tmp.file("old"), false, false, false);
    EXPECT_TRUE(exists(tmp.file("old")));
    EXPECT_EQ(QFileInfo(tmp.file("old")).size(), 0);
}

// The loop that CopyFileBuffered copies with, fed by a pipe whose writer puts the next piece in
// only once the reader has taken the one before: every read is shorter than the buffer, long
// before the end of the data.
TEST_F(FilesTest, CopyFileBufferedDoesNotStopAtAShortRead) {
    int fds[2];
    // O_CLOEXEC keeps the pipe ends from leaking into any child process the library might start.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    // 21479 bytes sent as 21 pieces of 1000 and a last piece of 479.
    const QByteArray data = randomBytes(20480 + 999, 7);
    constexpr qsizetype kPiece = 1000;
    std::atomic<bool> copyEnded{false};
    std::thread writer([&] {
        for (qsizetype at = 0; at < data.size(); at += kPiece) {
            const qsizetype n = std::min(kPiece, data.size() - at);
            if (::write(writeEnd, data.constData() + at, size_t(n)) != ssize_t(n))
                break;
            // The reader must have taken this piece (a short read) before the next one exists.
            int unread = 1;
            // Spins until FIONREAD reports the pipe drained, or the copy has ended. The second
            // condition stops the writer from spinning forever if the loop quit early.
            while (!copyEnded && ::ioctl(readEnd, FIONREAD, &unread) == 0 && unread > 0)
                std::this_thread::yield();
            if (copyEnded)
                break;
        }
        ::close(writeEnd);
    });
    const QString target = tmp.file("piped.bin");
    const int out = ::open(QFile::encodeName(target).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    // The buffer is far larger than a 1000-byte piece, so every read returns short.
    std::vector<char> buffer(20480);
    const CopyDataResult result =
        CopyDescriptorData(readEnd, out, buffer.data(), qsizetype(buffer.size()));
    // Set before join, so a writer still waiting in its spin loop can leave.
    copyEnded = true;
    writer.join();
    ::close(out);
    ::close(readEnd);
    EXPECT_EQ(result, CopyDataResult::Done);
    EXPECT_EQ(readFile(target), data);
}

// Only the processor lines are compared, not the whole bytes, since other values in this file may
// change between two reads. The final newline shows the copy was not cut short.
TEST_F(FilesTest, CopyFileBufferedCopiesAProcFileWhole) {
    // Reads of this file return less than a buffer long before its end on a machine with many
    // processors.
    const QByteArray fresh = readFile("/proc/cpuinfo");
    if (fresh.isEmpty())
        GTEST_SKIP() << "no /proc/cpuinfo here";
    CopyFileBuffered("/proc/cpuinfo", tmp.file("cpuinfo"), false, false, false);
    const QByteArray copy = readFile(tmp.file("cpuinfo"));
    EXPECT_EQ(copy.count("processor\t"), fresh.count("processor\t"));
    EXPECT_TRUE(copy.endsWith('\n'));
}

// Read and write failures of the loop are told apart.
TEST_F(FilesTest, CopyDescriptorDataReportsTheFailingSide) {
    std::vector<char> buffer(64);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    // A folder cannot be read.
    const int folder = ::open(QFile::encodeName(tmp.path()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(CopyDescriptorData(folder, out, buffer.data(), 64), CopyDataResult::ReadFailed);
    EXPECT_EQ(errno, EISDIR);
    writeFile(tmp.file("some"), "some bytes");
    const int in = ::open(QFile::encodeName(tmp.file("some")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    // A descriptor open for reading only cannot be written.
    EXPECT_EQ(CopyDescriptorData(in, folder, buffer.data(), 64), CopyDataResult::WriteFailed);
    EXPECT_EQ(errno, EBADF);
    ::close(in);
    ::close(folder);
    ::close(out);
}

TEST_F(FilesTest, CopyFileBufferedIntoFoldersAndWithForceDir) {
    writeFile(tmp.file("src.txt"), "hello");
    QDir().mkpath(tmp.file("existing"));
    // A destination that is an existing folder receives the file under its source name.
    CopyFileBuffered(tmp.file("src.txt"), tmp.file("existing"), false, false, false);
    EXPECT_EQ(readFile(tmp.file("existing/src.txt")), "hello");

    // A folder path ending with "/" that ForceDir creates is copied into at the first attempt.
    CopyFileBuffered(tmp.file("src.txt"), tmp.file("new/deeper/"), true, false, false);
    EXPECT_EQ(readFile(tmp.file("new/deeper/src.txt")), "hello");

    // With ForceDir, the missing parent of a file destination is created too.
    CopyFileBuffered(tmp.file("src.txt"), tmp.file("made/x.txt"), true, false, false);
    EXPECT_EQ(readFile(tmp.file("made/x.txt")), "hello");

    // Without ForceDir, a missing parent raises EFCreateError.
    EXPECT_THROW(
        CopyFileBuffered(tmp.file("src.txt"), tmp.file("absent/x.txt"), false, false, false),
        EFCreateError);

    // A relative Dest is taken against the current folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    EXPECT_NO_THROW(CopyFileBuffered("src.txt", "rel.txt", false, false, false));
    QDir::setCurrent(before);
    EXPECT_EQ(readFile(tmp.file("rel.txt")), "hello");
}

// 1500000001.7 s is kept as 1500000000: the fraction is dropped and the odd second rounds down to
// even. Without keeping the date, the copy is newer than the source.
TEST_F(FilesTest, CopyFileBufferedKeepDateRoundsToEvenSeconds) {
    writeFile(tmp.file("src.txt"), "x");
    setMtime(tmp.file("src.txt"), 1500000001, 700000000);
    CopyFileBuffered(tmp.file("src.txt"), tmp.file("kept.txt"), false, true, false);
    EXPECT_EQ(mtimeOf(tmp.file("kept.txt")), 1500000000);
    CopyFileBuffered(tmp.file("src.txt"), tmp.file("fresh.txt"), false, false, false);
    EXPECT_GT(mtimeOf(tmp.file("fresh.txt")), 1500000001);
}

TEST_F(FilesTest, CopyFileBufferedOpenErrors) {
    const auto t0 = std::chrono::steady_clock::now();
    try {
        CopyFileBuffered(tmp.file("missing.txt"), tmp.file("dst.txt"), false, false, false);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        // The message carries the system error text after "Err=".
        EXPECT_EQ(e.message(), "Vantu - Impossible d'ouvrir le fichier " + tmp.file("missing.txt") +
                                   ". Err=No such file or directory");
    }
    // Three pauses between the four attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    EXPECT_FALSE(exists(tmp.file("dst.txt")));

    // A folder as source is refused with EFOpenError.
    QDir().mkpath(tmp.file("folder"));
    EXPECT_THROW(CopyFileBuffered(tmp.file("folder"), tmp.file("dst.txt"), false, false, false),
                 EFOpenError);
    // A FIFO without a writer would block an open: it is refused at once.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.file("fifo")).constData(), 0600), 0);
    EXPECT_THROW(CopyFileBuffered(tmp.file("fifo"), tmp.file("dst.txt"), false, false, false),
                 EFOpenError);
    EXPECT_FALSE(exists(tmp.file("dst.txt")));
}

// The parent is a regular file, so creation fails with "Not a directory" even though the fifth
// argument asks for the target to be deleted first.
TEST_F(FilesTest, CopyFileBufferedCreateErrorsAndDeleteFirst) {
    writeFile(tmp.file("src.txt"), "data");
    writeFile(tmp.file("plain"), "a regular file");
    const QString under = tmp.file("plain/x.txt");
    try {
        CopyFileBuffered(tmp.file("src.txt"), under, false, false, true);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.message(), "Vantu - Impossible de créer le fichier " + under +
                                   ". Del=False, Err=Not a directory");
    }

    // A link into a missing folder cannot be written through; deleting it first helps.
    ASSERT_EQ(::symlink("gone/target", QFile::encodeName(tmp.file("link.txt")).constData()), 0);
    try {
        CopyFileBuffered(tmp.file("src.txt"), tmp.file("link.txt"), false, false, false);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_TRUE(e.message().contains(". Del=False, Err=No such file or directory"))
            << e.message().toStdString();
    }
    // With the fifth argument true, the link is removed and replaced by a regular file holding the
    // data.
    CopyFileBuffered(tmp.file("src.txt"), tmp.file("link.txt"), false, false, true);
    EXPECT_EQ(readFile(tmp.file("link.txt")), "data");
    EXPECT_FALSE(QFileInfo(tmp.file("link.txt")).isSymLink());

    // A read-only target is replaced.
    writeFile(tmp.file("ro.txt"), "old");
    makeReadOnly(tmp.file("ro.txt"));
    // Even without deleting first, a read-only target gets the new content.
    CopyFileBuffered(tmp.file("src.txt"), tmp.file("ro.txt"), false, false, false);
    EXPECT_EQ(readFile(tmp.file("ro.txt")), "data");
}

TEST_F(FilesTest, CopyFileBufferedRefusesToCopyAFileOntoItself) {
    writeFile(tmp.file("src.txt"), "precious");
    ASSERT_EQ(::link(QFile::encodeName(tmp.file("src.txt")).constData(),
                     QFile::encodeName(tmp.file("hard.txt")).constData()),
              0);
    // The same file reached five ways: its own path, its folder with and without a slash, a hard
    // link to the same inode, and a path through "./". Each must raise EFCreateError and keep the
    // source's bytes, even with the delete-first flag set.
    const QString targets[] = {tmp.file("src.txt"), tmp.path(), tmp.path() + "/",
                               tmp.file("hard.txt"), tmp.path() + "/./src.txt"};
    for (const QString& dest : targets) {
        try {
            CopyFileBuffered(tmp.file("src.txt"), dest, false, false, true);
            ADD_FAILURE() << "no error for " << dest.toStdString();
        } catch (const EFCreateError& e) {
            EXPECT_TRUE(e.message().contains("Del=False")) << e.message().toStdString();
        }
        EXPECT_EQ(readFile(tmp.file("src.txt")), "precious") << dest.toStdString();
    }
}

TEST_F(FilesTest, CopyFileBufferedReportsAFailedWriteAndRemovesThePartialTarget) {
    writeFile(tmp.file("big.bin"), randomBytes(100000, 2));
    // A file-size limit makes writes past 30000 bytes fail, as a full disk would.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 30000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    QString message;
    try {
        CopyFileBuffered(tmp.file("big.bin"), tmp.file("copy.bin"), false, false, false);
    } catch (const EFCreateError& e) {
        raised = true;
        message = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(raised);
    EXPECT_EQ(message, "Vantu - Impossible d'écrire le fichier " + tmp.file("copy.bin") +
                           ". Err=File too large");
    // The partial target is removed after the failed write.
    EXPECT_FALSE(exists(tmp.file("copy.bin")));
}

TEST_F(FilesTest, CopyFileRetryAttemptsAndPauses) {
    writeFile(tmp.file("src.txt"), "abc");
    // Zero attempts copy nothing and raise nothing.
    EXPECT_NO_THROW(
        CopyFileRetry(tmp.file("src.txt"), tmp.file("none.txt"), 0, false, false, 10, false));
    EXPECT_FALSE(exists(tmp.file("none.txt")));

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(
        CopyFileRetry(tmp.file("missing.txt"), tmp.file("dst.txt"), 3, false, false, 50, false),
        EFOpenError);
    // Three attempts of three open pauses each, and three pauses of SleepMs.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3 * 50 + 9 * 10));

    CopyFileRetry(tmp.file("src.txt"), tmp.file("ok.txt"), 3, false, false, 1000, false);
    EXPECT_EQ(readFile(tmp.file("ok.txt")), "abc");
}

TEST_F(FilesTest, CopyFileRetrySucceedsOnceTheSourceAppears) {
    // The writer fills a ".part" file and renames it, so the source appears whole in one step.
    const QString src = tmp.file("late.txt");
    std::thread writer([src] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        QFile f(src + ".part");
        if (f.open(QIODevice::WriteOnly) && f.write("late") == 4) {
            f.close();
            QFile::rename(src + ".part", src);
        }
    });
    // About 25 s of attempts: a hang guard far above the writer's delay.
    EXPECT_NO_THROW(CopyFileRetry(src, tmp.file("dst.txt"), 500, false, false, 20, false));
    writer.join();
    EXPECT_EQ(readFile(tmp.file("dst.txt")), "late");
}

// Only names matching "*.log" are copied into the new folder, and the modification time comes
// along.
TEST_F(FilesTest, ShellCopyFileMaskIntoNewFolder) {
    writeFile(tmp.file("in/a.log"), "A");
    writeFile(tmp.file("in/b.log"), "B");
    writeFile(tmp.file("in/c.txt"), "C");
    setMtime(tmp.file("in/a.log"), 1400000001, 0);
    const uint16_t flags = FOF_NOCONFIRMATION | FOF_NOERRORUI;
    EXPECT_TRUE(ShellCopyFile(nullptr, tmp.file("in/*.log"), tmp.file("out"), false, flags));
    EXPECT_EQ(readFile(tmp.file("out/a.log")), "A");
    EXPECT_EQ(readFile(tmp.file("out/b.log")), "B");
    EXPECT_FALSE(exists(tmp.file("out/c.txt")));
    EXPECT_EQ(mtimeOf(tmp.file("out/a.log")), 1400000001);
    // Existing targets are replaced.
    writeFile(tmp.file("in/a.log"), "A2");
    EXPECT_TRUE(ShellCopyFile(nullptr, tmp.file("in/a.log"), tmp.file("out/"), false, flags));
    EXPECT_EQ(readFile(tmp.file("out/a.log")), "A2");
    // A mask matching nothing, or a missing source, gives false.
    EXPECT_FALSE(ShellCopyFile(nullptr, tmp.file("in/*.none"), tmp.file("out/"), false, flags));
    EXPECT_FALSE(ShellCopyFile(nullptr, tmp.file("in/missing"), tmp.file("out/"), false, flags));
}

// With ForceDir the missing x/y is created. Without it, the copy into p/q fails with false.
TEST_F(FilesTest, ShellCopyFileToANameWithForceDir) {
    writeFile(tmp.file("a.txt"), "A");
    EXPECT_TRUE(ShellCopyFile(nullptr, tmp.file("a.txt"), tmp.file("x/y/b.txt"), true, 1040));
    EXPECT_EQ(readFile(tmp.file("x/y/b.txt")), "A");
    EXPECT_FALSE(ShellCopyFile(nullptr, tmp.file("a.txt"), tmp.file("p/q/b.txt"), false, 1040));
}

// The copy is recursive. The link inside is recreated as a link, so the outside file is not
// copied.
TEST_F(FilesTest, ShellCopyFileCopiesFoldersAndKeepsLinksAsLinks) {
    TempDir outside;
    writeFile(outside.file("big.txt"), "outside");
    writeFile(tmp.file("tree/a.txt"), "A");
    writeFile(tmp.file("tree/sub/b.txt"), "B");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(tmp.file("tree/out")).constData()),
              0);
    EXPECT_TRUE(ShellCopyFile(nullptr, tmp.file("tree"), tmp.file("copy/"), false, 1040));
    EXPECT_EQ(readFile(tmp.file("copy/tree/a.txt")), "A");
    EXPECT_EQ(readFile(tmp.file("copy/tree/sub/b.txt")), "B");
    EXPECT_TRUE(QFileInfo(tmp.file("copy/tree/out")).isSymLink());
    // Copying a folder into itself is refused rather than recursing without end.
    EXPECT_FALSE(ShellCopyFile(nullptr, tmp.file("tree"), tmp.file("tree/sub/"), false, 1040));
    EXPECT_FALSE(exists(tmp.file("tree/sub/tree")));
}

// Both copy and move refuse a destination that is the file itself or its own folder, and the file
// keeps its content.
TEST_F(FilesTest, ShellCopyAndMoveRefuseTheSameFile) {
    writeFile(tmp.file("a.txt"), "precious");
    EXPECT_FALSE(ShellCopyFile(nullptr, tmp.file("a.txt"), tmp.file("a.txt"), false, 1040));
    EXPECT_FALSE(ShellCopyFile(nullptr, tmp.file("a.txt"), tmp.path(), false, 1040));
    EXPECT_FALSE(ShellMoveFile(nullptr, tmp.file("a.txt"), tmp.path() + "/", false, 1040));
    EXPECT_EQ(readFile(tmp.file("a.txt")), "precious");
}

// Moving onto an existing file replaces it. Moving a folder onto a same-named non-empty folder
// merges the two, keeping two.txt.
TEST_F(FilesTest, ShellMoveFileFilesFoldersAndLiteralNames) {
    writeFile(tmp.file("a.txt"), "A");
    writeFile(tmp.file("b.txt"), "old");
    EXPECT_TRUE(ShellMoveFile(nullptr, tmp.file("a.txt"), tmp.file("b.txt"), false, 1040));
    EXPECT_FALSE(exists(tmp.file("a.txt")));
    EXPECT_EQ(readFile(tmp.file("b.txt")), "A");

    writeFile(tmp.file("dir/one.txt"), "1");
    writeFile(tmp.file("target/dir/two.txt"), "2"); // a non-empty folder of the same name
    EXPECT_TRUE(ShellMoveFile(nullptr, tmp.file("dir"), tmp.file("target"), false, 1040));
    EXPECT_FALSE(exists(tmp.file("dir")));
    EXPECT_EQ(readFile(tmp.file("target/dir/one.txt")), "1");
    EXPECT_EQ(readFile(tmp.file("target/dir/two.txt")), "2");

    writeFile(tmp.file("m/x*.rar"), "literal");
    writeFile(tmp.file("m/x1.rar"), "other");
    // The literal "x*.rar" exists, so only it moves and x1.rar stays. Once the literal is gone,
    // the same call moves x1.rar by the mask, leaving m empty.
    EXPECT_TRUE(ShellMoveFile(nullptr, tmp.file("m/x*.rar"), tmp.file("dest/"), true, 1040));
    EXPECT_EQ(readFile(tmp.file("dest/x*.rar")), "literal");
    EXPECT_TRUE(exists(tmp.file("m/x1.rar")));
    EXPECT_FALSE(exists(tmp.file("dest/x1.rar")));
    EXPECT_TRUE(ShellMoveFile(nullptr, tmp.file("m/x*.rar"), tmp.file("dest/"), false, 1040));
    EXPECT_EQ(readFile(tmp.file("dest/x1.rar")), "other");
    EXPECT_EQ(CountFiles(tmp.file("m/*"), true), 0);
}
