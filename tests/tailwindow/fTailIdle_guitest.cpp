// A window on a file that does not change: its passes give the last result again without
// reading, every change of the file or of the pass's settings is read and shown, its ticks lay
// out and repaint nothing that did not change, and the status panes paint a text only when it
// stands. Real files on disk, real widgets offscreen.
#include "engine/TailPass.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "util/VantuSysInfo.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTest>

#include <atomic>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace wexlo {
namespace {

using test::inside;
using test::memo;
using test::waitFor;
using test::writeFile;

int64_t wallNowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct stat statOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st;
}

// Follows log in w with the engine's clock an hour ahead, so that every file the test writes
// counts as settled and only its stamp can tell that it changed.
void followSettled(TFormTail& w, const QString& log) {
    const int64_t later = wallNowNs() + 3600LL * 1'000'000'000;
    inside(w).Engine().SetWallClockForTesting([later] { return later; });
    test::follow(w, log);
}

// A tick whose counter runs out: a read pass that is not forced.
void countedTick(TFormTail& w) {
    ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
    w.SetTicksUntilRead(1);
    w.Timer1Timer();
    ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
}

// Gives path the modification time it had in before (its status-change time becomes now).
void putBackModificationTime(const QString& path, const struct stat& before) {
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// --- The engine -------------------------------------------------------------------------------

TPassSettings settingsFor(const QString& log) {
    TPassSettings s;
    s.fileName = log;
    s.windowBytes = ByteCount{51200};
    return s;
}

// The engine's clock relative to the file's own times decides whether they are settled: a write
// within that span could still hide behind them.
TEST(PassReuse, OnlyAFileWhoseTimesAreSettledIsNotReadAgain) {
    test::TempDir dir;
    const QString log = dir.file("settled.log");
    writeFile(log, "one\ntwo\n");
    const struct stat st = statOf(log);
    const int64_t changedNs =
        std::max(static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                 static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec);
    const struct {
        const char* name;
        int64_t clockAfterChangeNs;
        bool reused;
    } cases[] = {
        {"written a moment ago", 1, false},
        {"written just under the settled time ago", TTailEngine::kSettledNs - 1, false},
        {"written the settled time ago", TTailEngine::kSettledNs, true},
        {"written an hour ago", 3600LL * 1'000'000'000, true},
        {"written in the future", -3600LL * 1'000'000'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTailEngine engine;
        engine.SetWallClockForTesting([&] { return changedNs + c.clockAfterChangeNs; });
        const TPassResult first =
            engine.RunPass(settingsFor(log), nullptr, nullptr, TPassReuse::IfUnchanged);
        ASSERT_EQ(first.lines, QStringList({"one", "two"}));
        EXPECT_FALSE(first.reused);
        const TPassResult second =
            engine.RunPass(settingsFor(log), nullptr, nullptr, TPassReuse::IfUnchanged);
        EXPECT_EQ(second.lines, first.lines);
        EXPECT_EQ(second.nbline, first.nbline);
        EXPECT_EQ(second.sizeBytes, first.sizeBytes);
        EXPECT_EQ(second.reused, c.reused);
        EXPECT_EQ(engine.FileWindowsRead(), c.reused ? 1 : 2);
    }
}

// Only a pass that asked for it keeps its result, and only equal settings take it again; the
// names of reverse DNS come between passes, so a pass with them always reads.
TEST(PassReuse, TheKeptResultServesOnlyTheSamePass) {
    test::TempDir dir;
    const QString log = dir.file("kept.log");
    writeFile(log, "alpha 1\nbeta 2\n");
    const int64_t later = wallNowNs() + 3600LL * 1'000'000'000;
    TPassSettings filtered = settingsFor(log);
    filtered.filterOn = true;
    filtered.filterPattern = QStringLiteral("beta");
    TPassSettings moved = settingsFor(log);
    moved.newLineOffset = FileOffset{8};
    TPassSettings dns = settingsFor(log);
    dns.reverseDNS = true;
    const TPassSettings plain = settingsFor(log);
    const struct {
        const char* name;
        TPassSettings first;
        TPassReuse firstReuse;
        TPassSettings second;
        QStringList secondLines;
        bool reused;
    } cases[] = {
        {"kept and asked again",
         plain,
         TPassReuse::ReadAndKeep,
         plain,
         {"alpha 1", "beta 2"},
         true},
        {"never kept", plain, TPassReuse::ReadAlways, plain, {"alpha 1", "beta 2"}, false},
        {"another filter", plain, TPassReuse::IfUnchanged, filtered, {"beta 2"}, false},
        {"another start", plain, TPassReuse::IfUnchanged, moved, {"beta 2"}, false},
        {"reverse DNS", dns, TPassReuse::IfUnchanged, dns, {"alpha 1", "beta 2"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTailEngine engine;
        engine.SetWallClockForTesting([&] { return later; });
        engine.RunPass(c.first, nullptr, nullptr, c.firstReuse);
        const TPassResult second =
            engine.RunPass(c.second, nullptr, nullptr, TPassReuse::IfUnchanged);
        EXPECT_EQ(second.lines, c.secondLines);
        EXPECT_EQ(second.reused, c.reused);
        EXPECT_EQ(engine.FileWindowsRead(), c.reused ? 1 : 2);
    }
}

// --- The window -------------------------------------------------------------------------------

// A change made between two passes; the view's text that the next pass must show.
struct IdleCase {
    const char* name;
    std::function<void(TFormTail& w, const QString& log)> change;
    bool forced;
    QString shown;
};

std::ostream& operator<<(std::ostream& out, const IdleCase& c) {
    return out << c.name;
}

const QByteArray kFirst = "alpha 1\nbeta 2\ngamma 3\n";

// Writes the definitions file that the next window of home reads, with the quick skip of an
// unchanged file date on or off.
void writeQuickSkip(const test::PrivateHome& home, bool on) {
    QDir().mkpath(home.userDir());
    writeFile(home.iniPath(), QByteArray("[\\Software\\Korvane\\KRVTail\\files]\n") +
                                  (on ? "FastReaddef=O\n" : "FastReaddef=N\n"));
}

const IdleCase kIdleCases[] = {
    {"NothingChanges", [](TFormTail&, const QString&) {}, false,
     QStringLiteral("alpha 1\nbeta 2\ngamma 3")},
    {"ForcedReload", [](TFormTail&, const QString&) {}, true,
     QStringLiteral("alpha 1\nbeta 2\ngamma 3")},
    {"RewrittenInPlaceWithTheSameSizeAndDate",
     [](TFormTail&, const QString& log) {
         const struct stat before = statOf(log);
         writeFile(log, "alpha 1\nbeta 2\ngamma 4\n");
         putBackModificationTime(log, before);
     },
     false, QStringLiteral("alpha 1\nbeta 2\ngamma 4")},
    {"Truncated", [](TFormTail&, const QString& log) { writeFile(log, "alpha 1\n"); }, false,
     QStringLiteral("alpha 1")},
    {"RotatedToAFileOfTheSameSizeAndDate",
     [](TFormTail&, const QString& log) {
         const struct stat before = statOf(log);
         ASSERT_EQ(::rename(QFile::encodeName(log).constData(),
                            QFile::encodeName(log + ".1").constData()),
                   0);
         writeFile(log, "omega 1\nbeta 2\ngamma 3\n");
         putBackModificationTime(log, before);
     },
     false, QStringLiteral("omega 1\nbeta 2\ngamma 3")},
    {"FilterChanged",
     [](TFormTail& w, const QString&) {
         w.findChild<QCheckBox*>("CheckBoxFilter")->setChecked(true);
         w.findChild<QComboBox*>("RzComboBoxFilter")->setEditText("beta");
     },
     false, QStringLiteral("beta 2")},
};

// Both thread modes, every case; the engine's clock stands an hour ahead, so that every file
// the test writes counts as settled and only its stamp can tell that it changed.
class IdlePassTest : public test::MainWindowTest,
                     public ::testing::WithParamInterface<std::tuple<bool, IdleCase>> {};

TEST_P(IdlePassTest, AnUnchangedFileIsNotReadAgainAndEveryChangeShows) {
    const auto& [worker, c] = GetParam();
    const QString log = file("idle.log");
    writeFile(log, kFirst);
    TFormTail& w = makeWindow(worker);
    TTailEngine& engine = inside(w).Engine();
    followSettled(w, log);
    ASSERT_EQ(memo(w)->toPlainText(), QStringLiteral("alpha 1\nbeta 2\ngamma 3"));
    // The unchanged file is not read again; the view and the panes stay as reading shows them.
    const int64_t readsAtStart = engine.FileWindowsRead();
    const QString info = test::pane(w, "RzStatusPaneINFO")->text();
    countedTick(w);
    EXPECT_EQ(engine.FileWindowsRead(), readsAtStart);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("alpha 1\nbeta 2\ngamma 3"));
    EXPECT_EQ(test::pane(w, "RzStatusPaneINFO")->text(), info);

    c.change(w, log);
    if (HasFatalFailure())
        return;
    if (c.forced)
        test::forcedTick(w);
    else
        countedTick(w);
    const bool changed = std::string(c.name) != "NothingChanges";
    EXPECT_EQ(engine.FileWindowsRead(), readsAtStart + (changed ? 1 : 0));
    EXPECT_EQ(memo(w)->toPlainText(), c.shown);
    // The file pane shows the file's size as it is now.
    QString size;
    FormatByteSize(true, QString(), size, QFileInfo(log).size());
    EXPECT_TRUE(test::pane(w, "RzStatusPaneFile")->text().startsWith("Size=" + size + ", "))
        << test::pane(w, "RzStatusPaneFile")->text().toStdString();
    // What the new read showed is given again by the pass after it.
    const int64_t reads = engine.FileWindowsRead();
    countedTick(w);
    EXPECT_EQ(engine.FileWindowsRead(), reads);
    EXPECT_EQ(memo(w)->toPlainText(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdlePassTest,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kIdleCases)),
                         [](const ::testing::TestParamInfo<IdlePassTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param) ? "Worker_" : "UiThread_") +
                                    std::get<1>(info.param).name;
                         });

// Counts, per object, the paints, the layout requests and the title changes that reach the
// objects it watches.
class EventTally : public QObject {
public:
    void watch(QObject* object) { object->installEventFilter(this); }
    // Watches window and every widget in it.
    void watchWindow(QWidget& window) {
        watch(&window);
        for (QWidget* child : window.findChildren<QWidget*>())
            watch(child);
    }
    int count(const QObject* object, QEvent::Type type) const {
        const auto found = counts_.find({object, type});
        return found == counts_.end() ? 0 : found->second;
    }
    // The objects that got an event of type, by name.
    QStringList reached(QEvent::Type type) const {
        QStringList out;
        for (const auto& [key, n] : counts_)
            if (key.second == type)
                out << key.first->objectName() + u'=' + QString::number(n);
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint || type == QEvent::LayoutRequest ||
            type == QEvent::WindowTitleChange)
            ++counts_[{watched, type}];
        return false;
    }

private:
    std::map<std::pair<const QObject*, QEvent::Type>, int> counts_;
};

// Ticks of the window's own timer path on a file that does not change, with and without the
// quick skip of an unchanged file date, in both thread modes: no widget of the window asks for
// a layout, the title is not set again, and no pane whose text stays is repainted, nor the view
// or the followed file's label. Only the time pane (each pass's time) and the state pane (a
// slow pass shows its steps) may be painted.
class IdleWindowTest : public test::MainWindowTest,
                       public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    // Shows a window (window), ticking on a worker or on the UI thread, with the quick skip or
    // without, that follows a file of three lines that does not change, and ticks it until what
    // the first passes changed has been shown. prepare, when given, sets the window up before
    // it shows.
    void showUnchanged(bool worker, bool fastRead,
                       const std::function<void(TFormTail&)>& prepare = {}) {
        writeQuickSkip(home, fastRead);
        const QString log = file("unchanged.log");
        writeFile(log, kFirst);
        TFormTail& w = makeWindow(worker);
        if (prepare)
            prepare(w);
        w.resize(630, 410);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        test::follow(w, log);
        ASSERT_EQ(memo(w)->toPlainText(), QStringLiteral("alpha 1\nbeta 2\ngamma 3"));
        for (int i = 0; i < 4 && !HasFatalFailure(); ++i)
            tickOnItsOwn(w);
    }

    // A tick of the window's own timer path, run to its end with what it posted delivered.
    static void tickOnItsOwn(TFormTail& w) {
        w.Timer1Timer();
        ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // count such ticks, up to the first that fails, and what the last posted delivered again.
    static void tickTimes(TFormTail& w, int count) {
        for (int i = 0; i < count && !HasFatalFailure(); ++i)
            tickOnItsOwn(w);
        if (HasFatalFailure())
            return;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

TEST_P(IdleWindowTest, ATickOnAnUnchangedFileLaysOutAndRepaintsNothingElse) {
    const auto& [worker, fastRead] = GetParam();
    showUnchanged(worker, fastRead);
    if (HasFatalFailure())
        return;
    TFormTail& w = *window;

    EventTally tally;
    tally.watchWindow(w);
    const QString title = w.windowTitle();
    const QStringList panes = {"RzStatusPaneFile", "RzStatusPaneCOLOR", "RzStatusPaneINFO",
                               "RzStatusPaneRDNS"};
    QStringList texts;
    for (const QString& name : panes)
        texts << test::pane(w, name.toLatin1().constData())->text();
    tickTimes(w, 8);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(w.windowTitle(), title);
    EXPECT_EQ(tally.reached(QEvent::WindowTitleChange).join(u' '), QString());
    EXPECT_EQ(tally.reached(QEvent::LayoutRequest).join(u' '), QString());
    for (qsizetype i = 0; i < panes.size(); ++i) {
        const TStatusPane* p = test::pane(w, panes[i].toLatin1().constData());
        EXPECT_EQ(p->text(), texts[i]) << panes[i].toStdString();
        EXPECT_EQ(tally.count(p, QEvent::Paint), 0) << panes[i].toStdString();
    }
    const QWidget* unchanged[] = {memo(w)->viewport(), w.findChild<QWidget*>("LabelFn"),
                                  w.findChild<QWidget*>("RzPanelEditFN")};
    for (const QWidget* widget : unchanged)
        EXPECT_EQ(tally.count(widget, QEvent::Paint), 0) << widget->objectName().toStdString();
}

// Ticks on a file that does not change, timed by a pass clock that stands still (so each pass
// takes no time to the time pane's millisecond): no widget of the window is painted or asks
// for a layout, no action's text, the title or the tray hint changes, in both thread modes,
// with and without the quick skip. Each tick still sets every text it shows; only the ones
// that differ may reach the screen.
TEST_P(IdleWindowTest, ATickThatFindsNothingNewPaintsNoWidgetAndChangesNoText) {
    const auto& [worker, fastRead] = GetParam();
    showUnchanged(worker, fastRead, [](TFormTail& w) {
        w.SetPassClockForTesting([] { return int64_t{5'000'000'000}; });
        // A pass's state texts stand for less than an hour: none is painted, however slow the
        // pass.
        w.SetPassingStateMs(3600 * 1000);
    });
    if (HasFatalFailure())
        return;
    TFormTail& w = *window;

    EventTally tally;
    tally.watchWindow(w);
    QStringList actionsChanged;
    // The connections end with the test's body, before the window's own end.
    const QObject listening;
    for (QAction* action : w.findChildren<QAction*>())
        QObject::connect(action, &QAction::changed, &listening, [&actionsChanged, action] {
            actionsChanged << action->objectName() + u'=' + action->text();
        });
    const auto* tray = test::control<QSystemTrayIcon>(w, "RzTrayIcon1");
    const QString hint = tray->toolTip();
    const QString time = test::pane(w, "RzStatusPaneTime")->text();
    const QString state = test::pane(w, "RzStatusPanesSTATE")->text();
    tickTimes(w, 6);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(time.toStdString(), "T=0.000s");
    EXPECT_EQ(test::pane(w, "RzStatusPaneTime")->text().toStdString(), time.toStdString());
    EXPECT_EQ(test::pane(w, "RzStatusPanesSTATE")->text().toStdString(), state.toStdString());
    EXPECT_EQ(tally.reached(QEvent::Paint).join(u' ').toStdString(), "");
    EXPECT_EQ(tally.reached(QEvent::LayoutRequest).join(u' ').toStdString(), "");
    EXPECT_EQ(tally.reached(QEvent::WindowTitleChange).join(u' ').toStdString(), "");
    EXPECT_EQ(actionsChanged.join(u' ').toStdString(), "");
    EXPECT_EQ(tray->toolTip().toStdString(), hint.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Modes, IdleWindowTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<IdleWindowTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param) ? "Worker" : "UiThread") +
                                    (std::get<1>(info.param) ? "_QuickSkip" : "_ReadEveryPass");
                         });

// Counts the queued calls that reach an object: a worker's hand-overs to the window.
class QueuedCallTally : public QObject {
public:
    explicit QueuedCallTally(QObject& target) { target.installEventFilter(this); }
    int calls = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

// A worker's tick on a file that does not change, with and without the quick skip: the worker
// hands nothing over to the UI thread (no queued call reaches the window while the tick runs,
// and none is left posted when it has ended: the UI thread stays asleep until its timer), and
// every tick ends with the panes as they were. The ticks are the window's own, counted down.
class IdleHandOverTest : public test::MainWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IdleHandOverTest, AWorkersTickOnAnUnchangedFileDoesNotCrossToTheUiThread) {
    const bool fastRead = GetParam();
    writeQuickSkip(home, fastRead);
    const QString log = file("unchanged.log");
    writeFile(log, kFirst);
    TFormTail& w = makeWindow(true);
    TTailEngine& engine = inside(w).Engine();
    followSettled(w, log);
    ASSERT_EQ(memo(w)->toPlainText(), QStringLiteral("alpha 1\nbeta 2\ngamma 3"));
    countedTick(w);
    const QString filePane = test::pane(w, "RzStatusPaneFile")->text();
    const QString info = test::pane(w, "RzStatusPaneINFO")->text();
    const int64_t reads = engine.FileWindowsRead();

    QueuedCallTally tally(w);
    for (int i = 0; i < 5; ++i) {
        countedTick(w);
        if (HasFatalFailure())
            return;
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(tally.calls, 0) << "tick " << i;
    }
    EXPECT_EQ(engine.FileWindowsRead(), reads);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("alpha 1\nbeta 2\ngamma 3"));
    EXPECT_EQ(test::pane(w, "RzStatusPaneFile")->text(), filePane);
    EXPECT_EQ(test::pane(w, "RzStatusPaneINFO")->text(), info);
    EXPECT_EQ(w.findChild<QLabel*>("LabelFn")->text(), log);
}

// What a worker's tick that finds nothing new leaves undone is done by the next tick, or by a
// stop, with the pass's own figures: the time pane shows how long each such pass took, not the
// time until the tick that shows it. The pass clock moves on by a step the test sets.
TEST_F(IdleHandOverTest, TheEndOfAnIdleTickShowsAtTheNextTickOrAtTheStop) {
    const QString log = file("unchanged.log");
    writeFile(log, kFirst);
    TFormTail& w = makeWindow(true);
    std::atomic<int64_t> clockNs{5'000'000'000};
    std::atomic<int64_t> stepNs{0};
    w.SetPassClockForTesting([&] { return clockNs.fetch_add(stepNs) + stepNs; });
    followSettled(w, log);
    countedTick(w);
    countedTick(w);
    const TStatusPane* time = test::pane(w, "RzStatusPaneTime");
    ASSERT_EQ(time->text().toStdString(), "T=0.000s");

    stepNs = 4'000'000;
    countedTick(w);
    stepNs = 7'000'000;
    countedTick(w);
    EXPECT_EQ(time->text().toStdString(), "T=0.004s");
    stepNs = 0;
    w.SetTailStatus(tsStop);
    ASSERT_TRUE(waitFor([&] { return w.TailStatus() == tsStop; }));
    EXPECT_EQ(time->text().toStdString(), "T=0.007s");
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("alpha 1\nbeta 2\ngamma 3"));
}

// A definition that reads every third tick: the count down that a pass's end starts shows as
// soon as the tick has ended, also when the file did not change.
TEST_F(IdleHandOverTest, ACountDownLongerThanATickShowsAsThePassEnds) {
    QDir().mkpath(home.userDir());
    writeFile(home.iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\nRefreshRatedef=3\n");
    const QString log = file("unchanged.log");
    writeFile(log, kFirst);
    TFormTail& w = makeWindow(true);
    followSettled(w, log);
    const TStatusPane* state = test::pane(w, "RzStatusPanesSTATE");
    for (int i = 0; i < 3; ++i) {
        // A tick that only counts down, then one whose pass finds nothing new.
        w.Timer1Timer();
        ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
        EXPECT_EQ(state->text().toStdString(), "Waiting (2s)*") << i;
        countedTick(w);
        EXPECT_EQ(state->text().toStdString(), "Waiting (3s)*") << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, IdleHandOverTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "QuickSkip" : "ReadEveryPass");
                         });

// --- The status pane --------------------------------------------------------------------------

// Records the text a pane shows at each of its paints.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(TStatusPane& pane) : pane_(pane) { pane.installEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted.append(pane_.shownText());
        return false;
    }

private:
    TStatusPane& pane_;
};

TEST(StatusPane, APassingTextIsPaintedOnlyWhenItStands) {
    constexpr int kNever = 3600 * 1000;
    TStatusPane pane;
    pane.resize(200, 24);
    pane.setText(QStringLiteral("Waiting (1s)"));
    pane.show();
    PaintRecorder recorder(pane);
    ASSERT_TRUE(waitFor([&] { return !recorder.painted.isEmpty(); }));
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };

    // Replaced before its time: never painted; the pane's text is the newest all along.
    recorder.painted.clear();
    pane.setPassingText(QStringLiteral("Loading filelist..."), kNever);
    settle();
    EXPECT_EQ(pane.text(), QStringLiteral("Loading filelist..."));
    EXPECT_EQ(pane.shownText(), QStringLiteral("Waiting (1s)"));
    pane.setPassingText(QStringLiteral("Reading at 0"), kNever);
    settle();
    pane.setText(QStringLiteral("Waiting (1s)"));
    settle();
    EXPECT_EQ(pane.text(), QStringLiteral("Waiting (1s)"));
    EXPECT_TRUE(recorder.painted.isEmpty()) << recorder.painted.join(", ").toStdString();

    // Standing: painted once its wait is over, the newest of the texts that came meanwhile.
    pane.setPassingText(QStringLiteral("Reading at 0"), 1);
    pane.setPassingText(QStringLiteral("Analyzing"), 1);
    ASSERT_TRUE(waitFor([&] { return !recorder.painted.isEmpty(); }));
    EXPECT_EQ(recorder.painted, QStringList({"Analyzing"}));

    // A text set at once is painted at once, also in the middle of a wait.
    recorder.painted.clear();
    pane.setPassingText(QStringLiteral("Analyzing 50%"), kNever);
    pane.setText(QStringLiteral("Waiting (2s)"));
    ASSERT_TRUE(waitFor([&] { return !recorder.painted.isEmpty(); }));
    settle();
    EXPECT_EQ(recorder.painted, QStringList({"Waiting (2s)"}));
    EXPECT_EQ(pane.shownText(), QStringLiteral("Waiting (2s)"));
}

} // namespace
} // namespace wexlo
