// File locations: the search rule of the two ini files, the per-user folder, the trace log,
// and the option tables.
#include "settings/uParamFiles.h"

#include "support/TestSupport.h"
#include "util/VantuLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace wexlo {
namespace {

// Fixture that points the per-user folder (through XDG_CONFIG_HOME) and the executable folder into
// one temporary folder, so every lookup chooses only between paths the test owns. Both overrides
// are cleared in SetUp and again in TearDown, so an override set by one test never reaches the
// next.
class ParamFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The value and whether the variable was set are saved apart, because an empty variable
        // and an unset one differ. TearDown puts the value back only when it was set, and unsets
        // the variable otherwise.
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
        // The folder is created before it is installed as the executable folder, because the trace
        // log test expects it to exist and take a file.
        QDir().mkpath(tmp.file("bin"));
        SetExecutableDirForTesting(tmp.file("bin"));
        IniFileOverride.clear();
        ColorCodingIniOverride.clear();
    }
    void TearDown() override {
        // An empty folder returns ExecutableDir to the real one, which RealExecutableFolder relies
        // on.
        SetExecutableDirForTesting({});
        IniFileOverride.clear();
        ColorCodingIniOverride.clear();
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", oldConfig_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // The per-user folder the lookups are expected to fall back to: the config folder plus
    // "wexlo/", with the trailing slash that UserDataDir returns.
    QString userDir() const { return tmp.file("config") + "/wexlo/"; }

    test::TempDir tmp;
    QByteArray oldConfig_;
    bool hadConfig_ = false;
};

TEST_F(ParamFiles, UserDataDirFollowsTheConfigFolder) {
    EXPECT_EQ(UserDataDir(), userDir());
    // With the variable unset, the folder falls back to the home folder's .config. TearDown
    // restores the variable afterwards.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDataDir(), QDir::homePath() + "/.config/wexlo/");
}

// With no file in either place, the per-user name is still returned. Asking for it creates nothing
// on disk.
TEST_F(ParamFiles, NeitherFileExists) {
    EXPECT_EQ(IniFileName(), userDir() + "wexlo.ini");
    EXPECT_EQ(ColorCodingIniFileName(), userDir() + "wexlo_CC.ini");
    EXPECT_FALSE(QDir(userDir()).exists()) << "the folder is not created";
}

TEST_F(ParamFiles, FileBesideTheExecutableWinsOverThePerUserOne) {
    test::writeFile(userDir() + "wexlo.ini", "");
    EXPECT_EQ(IniFileName(), userDir() + "wexlo.ini");
    // Nothing is cached: a file created beside the executable is used from the next call on.
    test::writeFile(tmp.file("bin/wexlo.ini"), "");
    EXPECT_EQ(IniFileName(), tmp.file("bin/wexlo.ini"));
    test::writeFile(tmp.file("bin/wexlo_CC.ini"), "");
    EXPECT_EQ(ColorCodingIniFileName(), tmp.file("bin/wexlo_CC.ini"));
}

// An override counts only when it names an existing regular file or a link to one. Otherwise the
// normal search goes on, first beside the executable and then in the per-user folder.
TEST_F(ParamFiles, OverrideOnlyWhenItNamesAnExistingFile) {
    IniFileOverride = tmp.file("missing.ini");
    EXPECT_EQ(IniFileName(), userDir() + "wexlo.ini");
    test::writeFile(tmp.file("bin/wexlo.ini"), "");
    EXPECT_EQ(IniFileName(), tmp.file("bin/wexlo.ini"));

    // A folder does not count; a link to an existing file does.
    QDir().mkpath(tmp.file("folder.ini"));
    IniFileOverride = tmp.file("folder.ini");
    EXPECT_EQ(IniFileName(), tmp.file("bin/wexlo.ini"));
    test::writeFile(tmp.file("real.ini"), "");
    ASSERT_TRUE(QFile::link(tmp.file("real.ini"), tmp.file("link.ini")));
    IniFileOverride = tmp.file("link.ini");
    EXPECT_EQ(IniFileName(), tmp.file("link.ini"));
}

// The definitions override is trimmed before its existence is checked. The colour coding override
// is not, so with blanks around it, it names no file and the per-user default is returned.
TEST_F(ParamFiles, OnlyTheDefinitionsOverrideIsTrimmed) {
    test::writeFile(tmp.file("my.ini"), "");
    IniFileOverride = "  " + tmp.file("my.ini") + " ";
    EXPECT_EQ(IniFileName(), tmp.file("my.ini"));
    ColorCodingIniOverride = "  " + tmp.file("my.ini") + " ";
    EXPECT_EQ(ColorCodingIniFileName(), userDir() + "wexlo_CC.ini");
    ColorCodingIniOverride = tmp.file("my.ini");
    EXPECT_EQ(ColorCodingIniFileName(), tmp.file("my.ini"));
}

TEST_F(ParamFiles, TraceLogBesideTheExecutableWhenThatFolderIsWritable) {
    EXPECT_EQ(LogFileName(), tmp.file("bin/wexlo_log.txt"));
    // A folder that cannot take a file: its path runs through a regular file.
    test::writeFile(tmp.file("plain"), "x");
    // "plain" is a regular file, so no folder can exist under it. The log then falls back to the
    // per-user folder.
    SetExecutableDirForTesting(tmp.file("plain/bin"));
    EXPECT_EQ(LogFileName(), userDir() + "wexlo_log.txt");
}

// Threads trace while the owner publishes a writer, waits for its lines, withdraws it and frees
// it, again and again: no line goes through a freed writer, and every line lands whole.
TEST_F(ParamFiles, ThreadsTraceWhileTheWriterIsReplacedAndFreed) {
    // The executable folder is writable here, so the trace lines land beside it.
    const QString file = tmp.file("bin/wexlo_log.txt");
    // DebugTrace writes only while DebugMode is on, so the threads below produce lines.
    DebugMode = true;
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // stop is atomic and read on each pass, so the store near the end of the test ends
            // every loop.
            for (int i = 0; !stop; ++i)
                DebugTrace(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(300, u'x'));
        });
    // Each round publishes a new writer, waits until the file grows (proof that some thread wrote
    // through it), withdraws it, and only then frees it. Twenty rounds give the threads many
    // chances to hit the swap.
    for (int round = 0; round < 20; ++round) {
        auto log = std::make_unique<TXLog>();
        log->SetLversion(QString::number(round));
        const qint64 before = QFileInfo(file).size();
        SetTailLog(log.get());
        // EXPECT rather than ASSERT: an ASSERT would return while the four threads still run and
        // are not joined.
        EXPECT_TRUE(test::waitFor([&] { return QFileInfo(file).size() > before; }));
        ReleaseTailLog(log.get());
        log.reset();
    }
    stop = true;
    for (std::thread& th : threads)
        th.join();
    DebugMode = false;

    // All threads are joined and the last writer withdrawn, so the file is read complete.
    const QByteArray bytes = test::readFile(file);
    QList<QByteArray> lines = bytes.split('\n');
    // Every whole line ends in '\n', so the last piece of the split must be empty. A non-empty one
    // would be a torn final line.
    ASSERT_TRUE(lines.takeLast().isEmpty());
    // Each line must be one trace record: a prefix, a bracketed number, " : ", the thread's
    // message with all its 300 x's, a bracketed trailer, and a CR before the LF. Two records
    // interleaved on one line fail to match.
    const QRegularExpression whole(
        QStringLiteral(R"(^.+ \[\d+\] : thread \d line \d+ x{300} \[.*\]\r$)"));
    for (const QByteArray& line : lines)
        ASSERT_TRUE(whole.match(QString::fromLatin1(line)).hasMatch()) << line.toStdString();
    // After the last ReleaseTailLog, no writer stays published.
    EXPECT_EQ(TailLog.load(), nullptr);
}

TEST_F(ParamFiles, RealExecutableFolder) {
    SetExecutableDirForTesting({});
    // Without a test folder, the real folder of the running test binary is returned, which the
    // build places under its "tests" folder.
    EXPECT_EQ(QDir(ExecutableDir()).absolutePath(), QDir(WEXLO_BINARY_DIR "/tests").absolutePath());
}

// ThreadPriorityNames and ThreadPriorityValues run in parallel over seven entries: index 0 is the
// idle priority, index 6 the time critical one, and index 5 the one named "Highest".
TEST(OptionTables, TextsAndOrder) {
    ASSERT_EQ(ThreadPriorityNames.size(), 7u);
    EXPECT_EQ(ThreadPriorityNames[6 - 1], u"Highest");
    EXPECT_EQ(ThreadPriorityNames[0], u"priority Idle");
    EXPECT_EQ(ThreadPriorityValues[0], QThread::IdlePriority);
    EXPECT_EQ(ThreadPriorityValues[6], QThread::TimeCriticalPriority);
    EXPECT_EQ(EncodingNames[5], u"UTF16-BigIndian");
    EXPECT_EQ(EncodingNames[8], u"OEM/Byte");
    EXPECT_EQ(LastFileModeNames[4], u"last [regexp]");
    EXPECT_EQ(FilterBAModeNames[2], u"show lines before and after");
    EXPECT_EQ(DefaultNoneNames[1], u"None");
}

} // namespace
} // namespace wexlo
