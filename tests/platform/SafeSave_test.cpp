// The temporary files of saves: one left by a process killed while saving is removed by the next
// save of the same file, and one of a save still running in another process never is. The other
// processes are this test program again, run as a child that saves and reports; a test point
// holds its save with the new file written and not yet in place.
#include "platform/SafeSave.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

namespace wexlo {
namespace {

using test::readFile;
using test::TempDir;
using test::waitFor;
using test::writeFile;

constexpr char kChildFile[] = "WEXLO_SAVE_CHILD_FILE";
constexpr char kChildBytes[] = "WEXLO_SAVE_CHILD_BYTES";
constexpr char kChildSaves[] = "WEXLO_SAVE_CHILD_SAVES";
// A hang guard for a child's run: each takes a fraction of a second.
constexpr int kChildGuardMs = 60000;

// Not a test of its own: the saving child of the tests below. It saves the bytes to the file the
// given number of times (once by default) and prints how many saves succeeded.
TEST(SafeSaveChild, Saves) {
    const QByteArray path = qgetenv(kChildFile);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of the tests below";
    const QByteArray bytes = qgetenv(kChildBytes);
    const int saves =
        qEnvironmentVariableIsSet(kChildSaves) ? qEnvironmentVariableIntValue(kChildSaves) : 1;
    int saved = 0;
    for (int i = 0; i < saves; ++i) {
        QString reason;
        if (writeFileAtomically(QString::fromUtf8(path), bytes, &reason))
            ++saved;
        else
            std::cout << "failed: " << reason.toStdString() << std::endl;
    }
    std::cout << "saved " << saved << std::endl;
}

// The file's temporary files (".<name>.save-<suffix>") in its folder.
QStringList temporariesOf(const QString& path) {
    const QFileInfo info(path);
    QStringList found;
    for (const QString& name :
         QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith("." + info.fileName() + ".save-"))
            found << name;
    }
    return found;
}

// A child saving bytes to path, with the test points in points: with hold, its save stops with
// the new file written until the hold file is removed.
class SavingChild {
public:
    SavingChild(const QString& path, const QByteArray& bytes, const QString& points, int saves = 1)
        : points_(points), marker_(points + "/save-" + QFileInfo(path).fileName()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildFile, path);
        env.insert(kChildBytes, QString::fromUtf8(bytes));
        env.insert(kChildSaves, QString::number(saves));
        if (!points.isEmpty())
            env.insert("WEXLO_TEST_POINTS", points);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~SavingChild() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kChildGuardMs);
        }
    }
    void start() {
        process_.start(QCoreApplication::applicationFilePath(),
                       {"--gtest_filter=SafeSaveChild.Saves"});
        ASSERT_TRUE(process_.waitForStarted(kChildGuardMs));
    }
    // Starts the child with its save held and waits until the save has reached the hold.
    void startHeld() {
        QDir().mkpath(points_);
        QFile::remove(marker_);
        writeFile(marker_ + ".hold", "");
        start();
        ASSERT_TRUE(waitFor(
            [&] { return QFileInfo::exists(marker_) || process_.state() == QProcess::NotRunning; },
            kChildGuardMs));
        ASSERT_TRUE(QFileInfo::exists(marker_)) << "the child ended before its save";
    }
    void release() { ASSERT_TRUE(QFile::remove(marker_ + ".hold")); }
    void kill() {
        process_.kill();
        ASSERT_TRUE(process_.waitForFinished(kChildGuardMs));
    }
    // Waits for the end; the child's report: its "failed: " and "saved " lines.
    QString finish() {
        EXPECT_TRUE(process_.waitForFinished(kChildGuardMs));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0);
        QStringList report;
        for (const QString& line :
             QString::fromUtf8(process_.readAllStandardOutput()).split('\n')) {
            if (line.startsWith("saved ") || line.startsWith("failed: "))
                report << line;
        }
        return report.join('\n');
    }

private:
    QString points_;
    QString marker_;
    QProcess process_;
};

TEST(SafeSave, TheFilesOfSavesKilledMidwayAreRemovedByTheNextSave) {
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    writeFile(path, "old");
    // Each save, killed in its turn, first removed the file that the one before it left.
    for (int i = 0; i < 3; ++i) {
        SavingChild child(path, "killed " + QByteArray::number(i), dir.file("points"));
        child.startHeld();
        child.kill();
        ASSERT_EQ(temporariesOf(path).size(), 1) << temporariesOf(path).join(' ').toStdString();
        EXPECT_EQ(readFile(temporariesOf(path).isEmpty() ? QString()
                                                         : dir.file(temporariesOf(path).first())),
                  "killed " + QByteArray::number(i));
    }
    EXPECT_EQ(readFile(path), "old");
    // What is not a left-over temporary file of this file stays.
    writeFile(dir.file(".other.ini.save-1x"), "another file's");
    writeFile(dir.file(".wexlo.ini.save-notes.txt"), "not a save's");
    QDir().mkpath(dir.file(".wexlo.ini.save-d1r"));
    ASSERT_TRUE(QFile::link(dir.file(".other.ini.save-1x"), dir.file(".wexlo.ini.save-l1nk")));

    QString reason;
    ASSERT_TRUE(writeFileAtomically(path, "new", &reason)) << reason.toStdString();
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name),
              (QStringList{".other.ini.save-1x", ".wexlo.ini.save-d1r", ".wexlo.ini.save-l1nk",
                           ".wexlo.ini.save-notes.txt", "points", "wexlo.ini"}));
}

TEST(SafeSave, TheFileOfASaveStillRunningInAnotherProcessIsLeftToIt) {
    TempDir dir;
    const QString path = dir.file("registry.reg");
    writeFile(path, "old");
    SavingChild child(path, "the child's", dir.file("points"));
    child.startHeld();
    ASSERT_EQ(temporariesOf(path).size(), 1);
    const QString childs = temporariesOf(path).first();

    QString reason;
    ASSERT_TRUE(writeFileAtomically(path, "the parent's", &reason)) << reason.toStdString();
    removeLeftoverTemporaries(path);
    EXPECT_EQ(temporariesOf(path), QStringList{childs});
    EXPECT_EQ(readFile(path), "the parent's");

    child.release();
    EXPECT_EQ(child.finish(), "saved 1");
    EXPECT_EQ(readFile(path), "the child's");
    EXPECT_TRUE(temporariesOf(path).isEmpty());
}

// Processes that save the same file at once without any other lock (each save also clears the
// file's left-overs) never take each other's file: every save succeeds and none is left over.
TEST(SafeSave, ProcessesSavingTheSameFileAtOnceAllSucceed) {
    TempDir dir;
    const QString path = dir.file("wexlo.ini");
    constexpr int kSaves = 150;
    std::vector<std::unique_ptr<SavingChild>> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(std::make_unique<SavingChild>(path, "child " + QByteArray::number(i),
                                                         QString(), kSaves));
        children.back()->start();
    }
    for (int i = 0; i < kSaves; ++i) {
        QString reason;
        ASSERT_TRUE(writeFileAtomically(path, "parent", &reason)) << reason.toStdString();
    }
    for (auto& child : children)
        EXPECT_EQ(child->finish(), QStringLiteral("saved %1").arg(kSaves));
    EXPECT_TRUE(temporariesOf(path).isEmpty()) << temporariesOf(path).join(' ').toStdString();
    const QByteArray last = readFile(path);
    EXPECT_TRUE(last == "parent" || last.startsWith("child ")) << last.toStdString();
}

} // namespace
} // namespace wexlo
