// Logic file names to physical files over a real temporary folder.
#include "settings/uListResolve.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace wexlo {
namespace {

QString resolve(const QString& logicFn, int sortMethod) {
    QString result = QStringLiteral("untouched");
    LogicFnToPhysicalFn(logicFn, sortMethod, result);
    return result;
}

class Resolve : public ::testing::Test {
protected:
    QString dir() const { return tmp.path() + "/"; }
    void make(const QString& name, const QDateTime& modified = {}) {
        test::writeFile(dir() + name, "x");
        if (modified.isValid()) {
            QFile f(dir() + name);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }
    test::TempDir tmp;
};

TEST_F(Resolve, NamesWithoutWildcardsComeBackAsTheyAre) {
    EXPECT_EQ(resolve("   /var/log/syslog", 0), "/var/log/syslog");
    EXPECT_EQ(resolve(":STDIN", 0), ":STDIN");
    EXPECT_EQ(resolve("/logs/a.log|x", 4), "/logs/a.log");
    EXPECT_EQ(resolve("/logs/a.log ", 0), "/logs/a.log ") << "trailing blanks stay";
    EXPECT_EQ(resolve("", 0), "");
}

TEST_F(Resolve, SortByNameAndByFirstNumber) {
    make("app1.log");
    make("app2.log");
    make("app10.log");
    make("other.txt");
    EXPECT_EQ(resolve(dir() + "app*.log", 0), dir() + "app2.log");
    EXPECT_EQ(resolve(dir() + "app*.log", 3), dir() + "app10.log");
    EXPECT_EQ(resolve(dir() + "app?.log", 3), dir() + "app2.log");
    EXPECT_EQ(resolve(dir() + "*.*", 0), dir() + "other.txt");
    // Out-of-range methods behave as 0.
    EXPECT_EQ(resolve(dir() + "app*.log", 7), dir() + "app2.log");
    EXPECT_EQ(resolve(dir() + "app*.log", -1), dir() + "app2.log");
    // Wildcards match letter case exactly, and "[" is an ordinary character.
    EXPECT_EQ(resolve(dir() + "APP*.log", 0), dir() + "APP*.log");
    make("[x]1.log");
    EXPECT_EQ(resolve(dir() + "[x]*.log", 0), dir() + "[x]1.log");
}

TEST_F(Resolve, NamesWithoutDigitsLoseToAnyNumberAndTieByName) {
    make("b.log");
    make("a.log");
    EXPECT_EQ(resolve(dir() + "*.log", 3), dir() + "a.log") << "equal keys: first name wins";
    make("z0001.log");
    EXPECT_EQ(resolve(dir() + "*.log", 3), dir() + "z0001.log");
}

TEST_F(Resolve, SortByLastWriteTime) {
    const QDateTime base(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);
    make("c.log", base);
    make("a.log", base.addSecs(3600));
    make("b.log", base.addSecs(-3600));
    EXPECT_EQ(resolve(dir() + "*.log", 1), dir() + "a.log");
    // Within the same two seconds the keys are equal: the first name in byte order stays.
    make("0.log", base.addSecs(3601));
    EXPECT_EQ(resolve(dir() + "*.log", 1), dir() + "0.log");
    // A date far in the future still sorts as the newest.
    make("future.log", QDateTime(QDate(2050, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(resolve(dir() + "*.log", 1), dir() + "future.log");
}

TEST_F(Resolve, SortByCreationTimeGivesOneOfTheFiles) {
    make("a.log");
    EXPECT_EQ(resolve(dir() + "*.log", 2), dir() + "a.log");
}

TEST_F(Resolve, SortByExpression) {
    make("srv-b-1.log");
    make("srv-a-9.log");
    make("srv-nomatch.log");
    EXPECT_EQ(resolve(dir() + "srv-*.log|[a-z]-\\d", 4), dir() + "srv-b-1.log");
    EXPECT_EQ(resolve(dir() + "srv-*.log|\\d", 4), dir() + "srv-a-9.log");
    // Nothing matches: every key is empty, the first file in name order stays.
    EXPECT_EQ(resolve(dir() + "srv-*.log|zzz", 4), dir() + "srv-a-9.log");
    // The expression keeps its blanks and is case-sensitive.
    EXPECT_EQ(resolve(dir() + "srv-*.log| A", 4), dir() + "srv-a-9.log");
    // A bad or missing expression leaves every file out.
    EXPECT_EQ(resolve(dir() + "srv-*.log|(", 4), dir() + "srv-*.log");
    EXPECT_EQ(resolve(dir() + "srv-*.log", 4), dir() + "srv-*.log");
    // With another method the expression is ignored.
    EXPECT_EQ(resolve(dir() + "srv-*.log|(", 0), dir() + "srv-nomatch.log");
}

TEST_F(Resolve, OnlyRegularFilesAreCandidates) {
    make("app1.log", QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir() + "app9.log").constData(), 0600), 0);
    QDir().mkpath(dir() + "app8.log");
    ASSERT_TRUE(QFile::link(dir() + "app1.log", dir() + "app5.log"));
    ASSERT_TRUE(QFile::link(dir() + "nowhere", dir() + "app7.log"));
    // The FIFO, the folder and the dangling link would win by name, number and time.
    EXPECT_EQ(resolve(dir() + "app*.log", 0), dir() + "app5.log");
    EXPECT_EQ(resolve(dir() + "app*.log", 3), dir() + "app5.log");
    // The link has its target's times: equal keys, the first name stays.
    EXPECT_EQ(resolve(dir() + "app*.log", 1), dir() + "app1.log");
    EXPECT_EQ(resolve(dir() + "app*.log", 2), dir() + "app1.log");
    EXPECT_EQ(resolve(dir() + "app9*", 0), dir() + "app9*") << "a FIFO alone resolves to nothing";
    EXPECT_EQ(resolve(dir() + "app8*", 0), dir() + "app8*") << "folders alone";
    EXPECT_EQ(resolve(dir() + "nothing*", 0), dir() + "nothing*");
    EXPECT_EQ(resolve(dir() + "sub*/app*.log", 0), dir() + "sub*/app*.log");
}

TEST_F(Resolve, HiddenFilesCount) {
    make(".app9.log");
    make("app1.log");
    EXPECT_EQ(resolve(dir() + "*app*.log", 3), dir() + ".app9.log");
}

TEST_F(Resolve, Placeholders) {
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("TMPDIR", tmp.path().toUtf8() + "/");
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8() + "/cfg");
    qputenv("WEXLO_TEST_LOGDIR", tmp.path().toUtf8() + "/logs/");
    make("x.log");
    make("cfg/c1.log");
    make("logs/l1.log");
    EXPECT_EQ(resolve("%TEMP%/x.log", 0), dir() + "x.log");
    EXPECT_EQ(resolve("%Temp%/x.log", 0), dir() + "x.log");
    EXPECT_EQ(resolve("%AppData%/c*.log", 0), dir() + "cfg/c1.log");
    EXPECT_EQ(resolve("%WEXLO_TEST_LOGDIR%/l*.log", 0), dir() + "logs/l1.log");
    // Only the first variable is expanded; an unknown one stays as written.
    EXPECT_EQ(resolve("%WEXLO_TEST_LOGDIR%/%WEXLO_TEST_LOGDIR%", 0),
              dir() + "logs/%WEXLO_TEST_LOGDIR%");
    EXPECT_EQ(resolve("%WEXLO_TEST_UNSET_VAR%/a.log", 0), "%WEXLO_TEST_UNSET_VAR%/a.log");
    qunsetenv("WEXLO_TEST_LOGDIR");
    qputenv("TMPDIR", oldTmp);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    if (oldTmp.isEmpty())
        qunsetenv("TMPDIR");
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(Resolve, PatternWithoutFolderIsRelativeToTheCurrentFolder) {
    make("rel1.log");
    make("rel2.log");
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    EXPECT_EQ(resolve("rel*.log", 0), "rel2.log");
    QDir::setCurrent(old);
}

} // namespace
} // namespace wexlo

namespace wexlo {
namespace {

// Sets the modification time of a folder an hour back, as a folder that has not changed lately.
void ageFolder(const QString& folder) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
}

} // namespace

// The names of a folder are kept between calls: a folder that changed is listed again at once
// for every method, and whether the chosen name is still a regular file is asked each time.
TEST_F(Resolve, ChangedFolderIsSeenByEverySort) {
    QDir().mkpath(dir() + "logs");
    QDir().mkpath(dir() + "targets");
    const QString logs = dir() + "logs/";
    const QDateTime base(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);
    make("logs/app1.log", base);
    make("logs/app2.log", base.addSecs(60));
    make("targets/t", base.addSecs(120));
    ASSERT_TRUE(QFile::link(dir() + "targets/t", logs + "app3.log"));
    ageFolder(logs);
    const struct {
        int method;
        QString before;   // app3.log a link to a regular file
        QString linkGone; // its target deleted: the link dangles, the folder is unchanged
        QString added;    // app10.log added, the newest
    } cases[] = {
        {0, "app3.log", "app2.log", "app2.log"},
        {1, "app3.log", "app2.log", "app10.log"},
        {3, "app3.log", "app2.log", "app10.log"},
        {4, "app1.log", "app1.log", "app10.log"}, // by "1\\d": no key before app10.log
    };
    for (const auto& c : cases) {
        const QString pattern = logs + "app*.log" + (c.method == 4 ? "|1\\d" : "");
        EXPECT_EQ(resolve(pattern, c.method), logs + c.before) << c.method;
        EXPECT_EQ(resolve(pattern, c.method), logs + c.before) << c.method << " again";
    }
    ASSERT_TRUE(QFile::remove(dir() + "targets/t"));
    for (const auto& c : cases) {
        const QString pattern = logs + "app*.log" + (c.method == 4 ? "|1\\d" : "");
        EXPECT_EQ(resolve(pattern, c.method), logs + c.linkGone) << c.method;
    }
    make("logs/app10.log", base.addSecs(600));
    for (const auto& c : cases) {
        const QString pattern = logs + "app*.log" + (c.method == 4 ? "|1\\d" : "");
        EXPECT_EQ(resolve(pattern, c.method), logs + c.added) << c.method;
    }
    ASSERT_TRUE(QFile::remove(logs + "app10.log"));
    ageFolder(logs);
    EXPECT_EQ(resolve(logs + "app*.log", 3), logs + "app2.log") << "a removed name is gone";
}

} // namespace wexlo
