// The read pass of a tick without a window: a fake window records every call the pass makes, in
// order, while the pass follows a real file growing on disk, goes missing, is skipped quickly,
// and fails in one of its steps; and the same pass run in a worker thread.
#include "engine/TailTick.h"

#include "settings/uListDef.h"
#include "support/StrongIntChecks.h"
#include "support/TestSupport.h"
#include "util/VantuDates.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <time.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace wexlo {
namespace {

using test::appendFile;

std::string joined(const QStringList& list) {
    return list.join(QStringLiteral(" | ")).toStdString();
}
using test::writeFile;

// Records the calls of a pass as texts; a step can be made to fail.
class RecordingWindow : public ITickWindow {
public:
    void ShowReadPassBegins() override { record(QStringLiteral("begins")); }
    void ShowState(const QString& text) override {
        if (!text.startsWith(QStringLiteral("Analyzing ")))
            record(QStringLiteral("state ") + text);
    }
    bool StopAsked() const override { return stopAsked; }
    void ShowFollowedFile(const QString& physical, bool removePath) override {
        record(QStringLiteral("followed ") + physical + (removePath ? " (no path)" : ""));
        if (failOnFollowed)
            failOnFollowed();
    }
    void ShowFileFacts(TxFileType type, int64_t ageNs) override {
        record(QStringLiteral("facts type=%1 age=%2").arg(type).arg(ageNs != 0 ? "known" : "0"));
    }
    void ShowResult(const TPassResult& result, const TPassSettings& settings, bool differs, int64_t,
                    TResultShown& out) override {
        if (result.outcome == TPassOutcome::Failed) {
            record(QStringLiteral("failed ") + result.errorMessage);
        } else {
            record(QStringLiteral("result [") + result.lines.join(u',') + "]" +
                   (differs ? " differs" : "") + (result.reused ? " reused" : ""));
        }
        lastResult = result;
        lastSettings = settings;
        out = shown;
    }
    void ShowMissingFile(bool blankName, const QString& fileName) override {
        record(QStringLiteral("missing ") + (blankName ? QStringLiteral("(blank)") : fileName));
    }
    void EndTick(bool nothingNew) override {
        record(QStringLiteral("end"));
        endedWithNothingNew = nothingNew;
    }
    void TickFailed(const QString& error, bool outOfMemory) override {
        record(QStringLiteral("tick failed ") + error + (outOfMemory ? " (memory)" : ""));
    }

    QStringList take() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

    bool stopAsked = false;
    std::function<void()> failOnFollowed;
    TResultShown shown;
    bool endedWithNothingNew = false;
    TPassResult lastResult;
    TPassSettings lastSettings;

private:
    void record(const QString& call) {
        std::lock_guard lock(mutex_);
        calls_.append(call);
    }
    std::mutex mutex_;
    QStringList calls_;
};

// A tick of a window following name with a 50 KB window: the snapshot the window would take
// after the pass before, whose file, date, encoding and view lines it gives.
class TickPassTest : public ::testing::Test {
protected:
    TickPassTest() {
        def->Preload();
        log = dir.file("app.log");
        // The files' times never settle, so every pass reads, unless a test says otherwise.
        engine.SetWallClockForTesting([] { return int64_t{0}; });
    }

    std::shared_ptr<TPassSnapshot> snapshot(const QString& name) const {
        auto snap = std::make_shared<TPassSnapshot>();
        snap->def = def;
        snap->logicFn = name;
        snap->settings.windowBytes = ByteCount{51200};
        snap->lastName = lastName;
        snap->lastAge = lastAge;
        snap->lastType = lastType;
        snap->viewLines = viewLines;
        snap->lastPassShown = lastPassShown;
        return snap;
    }
    // Runs one pass on snap and keeps what the window would keep of it for the next one.
    QStringList run(const std::shared_ptr<TPassSnapshot>& snap) {
        TTickPass pass(snap, engine, nullptr, window);
        pass.Run();
        const QStringList calls = window.take();
        for (const QString& call : calls) {
            if (call.startsWith(QStringLiteral("followed ")))
                lastName = call.mid(9);
        }
        if (calls.contains(QStringLiteral("begins")) && lastName == log) {
            lastAge = FileAgeNs(log);
            if (window.lastResult.outcome == TPassOutcome::Read)
                viewLines = window.lastResult.lines;
            lastType = window.lastSettings.fileType;
        }
        return calls;
    }
    QStringList run() { return run(snapshot(log)); }

    test::TempDir dir;
    QString log;
    std::shared_ptr<TDefTailFile> def = std::make_shared<TDefTailFile>();
    TTailEngine engine;
    RecordingWindow window;
    QString lastName;
    int64_t lastAge = 0;
    TxFileType lastType = txAnsiOrByte;
    TLineList viewLines;
    bool lastPassShown = true;
};

// Whether a pass's lines differ from the view's, for lists made apart and copies: the same
// count and the same first and last lines still compare the others.
TEST(TickLines, LinesDifferTellsOtherLinesFromEqualOnes) {
    const TLineList shown{u"a", u"b", u"c"};
    TLineList grown = shown;
    grown.append(u"d");
    const struct {
        const char* name;
        TLineList lines;
        bool differs;
    } cases[] = {
        {"the very list", shown, false},
        {"equal lines made apart", TLineList{u"a", u"b", u"c"}, false},
        {"a line more", grown, true},
        {"a line fewer", TLineList{u"a", u"b"}, true},
        {"another first line (the start moved on)", TLineList{u"x", u"b", u"c"}, true},
        {"another last line", TLineList{u"a", u"b", u"x"}, true},
        {"another line between", TLineList{u"a", u"x", u"c"}, true},
        {"both empty", TLineList(), false},
    };
    for (const auto& c : cases) {
        const TLineList& view = c.lines.isEmpty() ? c.lines : shown;
        EXPECT_EQ(LinesDiffer(c.lines, view), c.differs) << c.name;
        EXPECT_EQ(LinesDiffer(view, c.lines), c.differs) << c.name;
    }
}

TEST_F(TickPassTest, AGrowingFileIsReadAndShownInTheStepsOrder) {
    writeFile(log, "one\ntwo\n");
    const QString facts = QStringLiteral("facts type=%1 age=known").arg(txAnsiOrByte);
    EXPECT_EQ(run(), QStringList({"begins", "followed " + log, facts, "state Reading at 0",
                                  "state Analyzing", "result [one,two] differs", "end"}));
    // The same lines again: shown, but they do not differ from the view's.
    EXPECT_EQ(run(), QStringList({"begins", "followed " + log, facts, "state Reading at 0",
                                  "state Analyzing", "result [one,two]", "end"}));
    appendFile(log, "three\n");
    EXPECT_EQ(run(), QStringList({"begins", "followed " + log, facts, "state Reading at 0",
                                  "state Analyzing", "result [one,two,three] differs", "end"}));
    EXPECT_EQ(engine.FileWindowsRead(), 3);
}

TEST_F(TickPassTest, AFileThatHasNotChangedSinceItSettledIsNotReadAgain) {
    writeFile(log, "one\n");
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t later = (static_cast<int64_t>(now.tv_sec) + 3600) * 1'000'000'000;
    engine.SetWallClockForTesting([later] { return later; });
    run();
    const QStringList again = run();
    ASSERT_EQ(again.size(), 5) << joined(again);
    EXPECT_EQ(again[3], QStringLiteral("result [one] reused"));
    EXPECT_EQ(engine.FileWindowsRead(), 1);
    // A forced tick reads.
    auto forced = snapshot(log);
    forced->forced = true;
    EXPECT_TRUE(run(forced).contains(QStringLiteral("result [one]")));
    EXPECT_EQ(engine.FileWindowsRead(), 2);
}

// A file written just before the window started, whose times stay recent: a tick on it while
// it does not change reads no more than the check of its end, gives the same list the view holds
// (so nothing is compared) and shows no change; a tick after a write shows only what grew.
TEST_F(TickPassTest, AnUnchangedRecentFileCostsNoReadNorCompareOfItsLines) {
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "line " + QByteArray::number(i) + "  of the log\n";
    writeFile(log, bytes);
    const auto tick = [this] {
        auto snap = snapshot(log);
        snap->settings.windowBytes = WindowBytesFromKB(0);
        snap->settings.autoOffset = true;
        snap->settings.killSpace = true;
        return run(snap);
    };
    tick();
    ASSERT_EQ(window.lastResult.lines.size(), 20000);
    for (int k = 0; k < 4; ++k) {
        const int64_t read = engine.FileBytesRead();
        const TLineList shown = viewLines;
        const QStringList calls = tick();
        ASSERT_EQ(calls.size(), 7);
        EXPECT_TRUE(calls[5].startsWith(QStringLiteral("result [line 0 of the log,")));
        EXPECT_FALSE(calls[5].endsWith(QStringLiteral(" differs"))) << k;
        EXPECT_LT(engine.FileBytesRead() - read, 3 * 4096) << k;
        EXPECT_TRUE(window.lastResult.lines.sharesWith(shown)) << k;
    }
    appendFile(log, "one more\n");
    const QStringList calls = tick();
    ASSERT_EQ(calls.size(), 7);
    EXPECT_TRUE(calls[5].endsWith(QStringLiteral(",one more] differs")));
    EXPECT_EQ(window.lastResult.lines.last(), QStringLiteral("one more"));
    EXPECT_EQ(window.lastResult.lines.size(), 20001);
}

TEST_F(TickPassTest, AMissingFileIsReportedAndNothingIsRead) {
    EXPECT_EQ(run(), QStringList({"begins", "followed " + log, "missing " + log, "end"}));
    const QStringList blank = run(snapshot(QStringLiteral("  ")));
    ASSERT_EQ(blank.size(), 4) << joined(blank);
    EXPECT_EQ(blank[2], QStringLiteral("missing (blank)"));
    // A folder is not a file to read.
    EXPECT_EQ(run(snapshot(dir.path())),
              QStringList({"begins", "followed " + dir.path(), "missing " + dir.path(), "end"}));
    EXPECT_EQ(engine.FileWindowsRead(), 0);
}

TEST_F(TickPassTest, FastReadSkipsTheSameFileWithTheSameDateUnlessForced) {
    writeFile(log, "one\n");
    def->SetFastRead(true);
    run();
    const QString facts = QStringLiteral("facts type=%1 age=known").arg(txAnsiOrByte);
    EXPECT_EQ(run(), QStringList({"begins", "followed " + log, facts, "end"}));
    auto forced = snapshot(log);
    forced->forced = true;
    EXPECT_EQ(run(forced).value(5), QStringLiteral("result [one]"));
    EXPECT_EQ(engine.FileWindowsRead(), 2);
}

// The encoding is chosen again only for another file or a forced tick.
TEST_F(TickPassTest, TheEncodingIsChosenAgainForAnotherFileOrAForcedTick) {
    writeFile(log, "one\n");
    def->SetCharEncoding(3); // "UTF8"
    run();
    EXPECT_EQ(window.lastSettings.fileType, txUTF8);
    lastType = txUTF16;
    run();
    EXPECT_EQ(window.lastSettings.fileType, txUTF16);
    auto forced = snapshot(log);
    forced->forced = true;
    run(forced);
    EXPECT_EQ(window.lastSettings.fileType, txUTF8);
}

// The pass takes the snapshot's settings, whatever becomes of them later, and the snapshot's
// global parameters.
TEST_F(TickPassTest, ThePassReadsWithTheSnapshotsSettings) {
    writeFile(log, "alpha\nbeta\n");
    auto snap = snapshot(log);
    snap->settings.filterOn = true;
    snap->settings.filterPattern = QStringLiteral("beta");
    snap->removePath = true;
    const QStringList calls = run(snap);
    EXPECT_TRUE(calls.contains("followed " + log + " (no path)")) << joined(calls);
    EXPECT_TRUE(calls.contains(QStringLiteral("result [beta] differs"))) << joined(calls);
    EXPECT_EQ(window.lastSettings.fileName, log);
}

TEST_F(TickPassTest, AStopEndsTheOffsetSearch) {
    QByteArray text;
    while (text.size() < 200000)
        text += "nothing to see here\n";
    writeFile(log, text);
    auto snap = snapshot(log);
    snap->settings.windowBytes = ByteCount{1024};
    snap->settings.autoOffset = true;
    snap->settings.filterOn = true;
    snap->settings.filterPattern = QStringLiteral("NEVER");
    run(snap);
    const int cyclesRunning = window.lastResult.cycles;
    EXPECT_GT(cyclesRunning, 100);
    window.stopAsked = true;
    run(snap);
    EXPECT_EQ(window.lastResult.cycles, 1);
}

// An error that escapes a step ends the pass there and goes to the window; the pass itself never
// throws.
TEST_F(TickPassTest, AFailingStepEndsThePass) {
    writeFile(log, "one\n");
    window.failOnFollowed = [] { throw std::runtime_error("broken"); };
    EXPECT_EQ(run(), QStringList({"begins", "followed " + log, "tick failed broken"}));
    window.failOnFollowed = [] { throw std::bad_alloc(); };
    EXPECT_EQ(run(),
              QStringList({"begins", "followed " + log, "tick failed Out of memory (memory)"}));
    window.failOnFollowed = [] { throw 42; };
    EXPECT_EQ(run(), QStringList({"begins", "followed " + log, "tick failed "}));
    EXPECT_EQ(engine.FileWindowsRead(), 0);
}

// A pass says that it found nothing new only when the window shows exactly what it would show:
// the file settled and unchanged (or skipped by fast read), the same name, encoding and date, a
// pass shown before it, and no forced tick.
TEST_F(TickPassTest, OnlyAPassOnAnUnchangedShownFileFindsNothingNew) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t later = (static_cast<int64_t>(now.tv_sec) + 3600) * 1'000'000'000;
    engine.SetWallClockForTesting([later] { return later; });
    const struct {
        const char* name;
        bool fastRead;
        std::function<void(TPassSnapshot&)> change;
        bool nothingNew;
    } cases[] = {
        {"unchanged", false, [](TPassSnapshot&) {}, true},
        {"unchanged, fast read", true, [](TPassSnapshot&) {}, true},
        {"grown", false, [this](TPassSnapshot&) { appendFile(log, "two\n"); }, false},
        {"grown, fast read", true,
         [this](TPassSnapshot&) {
             appendFile(log, "two\n");
             // A date that moved on, also where the file system keeps whole seconds.
             lastAge -= 2'000'000'000;
         },
         false},
        {"forced", false, [](TPassSnapshot& s) { s.forced = true; }, false},
        {"the first pass of a start", false, [](TPassSnapshot& s) { s.lastPassShown = false; },
         false},
        {"the first pass of a start, fast read", true,
         [](TPassSnapshot& s) { s.lastPassShown = false; }, false},
        {"another encoding shown", false, [](TPassSnapshot& s) { s.lastType = txUTF16; }, false},
        {"another view", false, [](TPassSnapshot& s) { s.viewLines = TLineList({u"one"}); }, false},
        {"gone", false, [this](TPassSnapshot&) { QFile::remove(log); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(log, "one\n");
        def->SetFastRead(c.fastRead);
        viewLines = {};
        lastName.clear();
        run();
        ASSERT_FALSE(window.endedWithNothingNew) << "a pass on a file not shown before";
        auto snap = snapshot(log);
        c.change(*snap);
        snap->lastAge = lastAge;
        run(snap);
        EXPECT_EQ(window.endedWithNothingNew, c.nothingNew);
    }
}

// A view that could not get the memory for the lines: the same pass then waits.
TEST_F(TickPassTest, AResultTheWindowCouldNotShowIsNotReadAgainAtOnce) {
    writeFile(log, "one\n");
    window.shown.outOfMemory = QStringLiteral("Out of memory: the view cannot show 4 characters");
    run();
    EXPECT_FALSE(engine.readBuffer().allocated());
    window.shown = {};
    const QStringList again = run();
    EXPECT_TRUE(again.value(3).startsWith(QStringLiteral("failed Out of memory"))) << joined(again);
    EXPECT_EQ(engine.FileWindowsRead(), 1);
}

// A worker thread runs the pass; the calls come in the same order, and a file that grows
// between passes shows its new lines.
TEST_F(TickPassTest, APassRunsInAWorkerThread) {
    writeFile(log, "one\n");
    for (const char* more : {"two\n", "three\n"}) {
        auto snap = snapshot(log);
        std::thread worker([&] {
            TTickPass pass(snap, engine, nullptr, window);
            pass.Run();
        });
        worker.join();
        const QStringList calls = window.take();
        EXPECT_EQ(calls.first(), QStringLiteral("begins"));
        EXPECT_EQ(calls.last(), QStringLiteral("end"));
        viewLines = window.lastResult.lines;
        appendFile(log, more);
    }
    EXPECT_EQ(window.lastResult.lines, QStringList({"one", "two"}));
}

} // namespace
} // namespace wexlo
