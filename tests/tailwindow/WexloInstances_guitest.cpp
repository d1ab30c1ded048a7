// Several windows of the program at once: real processes of the program on the offscreen
// platform and one window in this process, all registered in one private runtime folder. They
// find each other by caption, show and hide each other, and a run with "/recycle" gives way to
// the window started with the same command line. Each program reports the state a request left
// as a test point ("shown" or "hidden") in a folder of its own.
#include "platform/CommandLine.h"
#include "platform/instances/InstanceRegistry.h"
#include "settings/uParam.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/ProgramIcon.h"
#include "tailwindow/fTail.h"
#include "util/VantuLog.h"
#include "util/gui/VantuSysInfoGui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {
namespace {

using test::readFile;
using test::TempDir;
using test::waitFor;
using test::writeFile;

// A hang guard for a program's start-up, shutdown or answer (each well under 3 s, also sanitized
// on a loaded machine).
constexpr int kProcessGuardMs = 30000;

class SilentPrompter : public UiPrompter {
public:
    void ShowMessage(QWidget*, const QString& text) override { texts.append(text); }
    void ShowError(QWidget*, const QString& text) override { texts.append(text); }
    bool AskYesNo(QWidget*, const QString& text) override {
        texts.append(text);
        return false;
    }
    QStringList texts;
};

// One run of the program. It is killed and waited for when the object goes, so that none
// outlives its test.
class Program {
public:
    Program(const QString& exe, QProcessEnvironment env, const QString& points,
            const QStringList& arguments)
        : points_(points) {
        QDir().mkpath(points_);
        env.insert("WEXLO_TEST_POINTS", points_);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(exe, arguments);
        EXPECT_TRUE(process.waitForStarted(kProcessGuardMs));
    }
    ~Program() { kill(); }
    void kill() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kProcessGuardMs);
        }
    }
    int64_t pid() const { return pid_ ? pid_ : (pid_ = process.processId()); }
    bool reached(const QString& point) const { return QFileInfo::exists(points_ + "/" + point); }
    void forget(const QString& point) const { QFile::remove(points_ + "/" + point); }
    // Waits until the program has passed point; fails when it ends first.
    void waitForPoint(const QString& point) {
        ASSERT_TRUE(
            waitFor([&] { return reached(point) || process.state() == QProcess::NotRunning; },
                    kProcessGuardMs))
            << "the program never reached " << point.toStdString();
        ASSERT_TRUE(reached(point)) << "the program ended before " << point.toStdString();
    }
    void expectCleanEnd() {
        ASSERT_TRUE(
            waitFor([&] { return process.state() == QProcess::NotRunning; }, kProcessGuardMs))
            << "the program did not end";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    QProcess process;

private:
    QString points_;
    mutable int64_t pid_ = 0;
};

class InstancesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString built = QStringLiteral(WEXLO_BINARY_DIR "/app/wexlo");
        ASSERT_TRUE(QFileInfo(built).isExecutable())
            << "build the wexlo target first: " << built.toStdString();
        QDir().mkpath(home.path() + "/exe");
        ASSERT_TRUE(QFile::copy(built, exe()));
        QFile::setPermissions(exe(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(logFile(), "line 1\n");
        writeFile(otherLogFile(), "line 2\n");

        // This process's window uses the same home and runtime folder as the programs.
        envHome.emplace("HOME", home.path().toLocal8Bit().constData());
        envConfig.emplace("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData());
        envRuntime.emplace("XDG_RUNTIME_DIR", runtime().toLocal8Bit().constData());
        InitProgramInfo();
        SetExecutableDirForTesting(home.path() + "/exe");
        DebugMode = false;
        IniFileOverride.clear();
        ColorCodingIniOverride.clear();
        SetShiftDownOverride(false);
        SetProcessArguments({exe()});
    }
    void TearDown() override {
        programs.clear();
        window.reset();
        SetShiftDownOverride(std::nullopt);
        SetExecutableDirForTesting(QString());
        DebugMode = false;
    }

    QString exe() const { return home.path() + "/exe/wexlo"; }
    QString runtime() const { return home.path() + "/run"; }
    QString folder() const { return runtime() + "/wexlo"; }
    QString logFile() const { return home.path() + "/followed.log"; }
    QString otherLogFile() const { return home.path() + "/other.log"; }

    QProcessEnvironment programEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        return env;
    }
    // Starts the program with arguments; its test points go to a folder of its own.
    Program& start(const QStringList& arguments) {
        const QString points = QStringLiteral("%1/points-%2").arg(home.path()).arg(programs.size());
        programs.push_back(
            std::make_unique<Program>(exe(), programEnvironment(), points, arguments));
        return *programs.back();
    }
    Program& startAndWait(const QStringList& arguments) {
        Program& program = start(arguments);
        program.waitForPoint("running");
        return program;
    }
    // This process's window, with the given arguments after the program's path.
    TFormTail& makeWindow(const QStringList& arguments) {
        SetProcessArguments(QStringList{exe()} + arguments);
        window = std::make_unique<TFormTail>(prompter);
        return *window;
    }

    // The registered record of a process, as any window reads it.
    std::optional<InstanceRecord> recordOf(int64_t pid) const {
        for (const InstanceRecord& r : InstanceRegistry(folder()).Enumerate())
            if (r.pid == pid)
                return r;
        return std::nullopt;
    }
    void post(Program& program, int request) {
        const std::optional<InstanceRecord> record = recordOf(program.pid());
        ASSERT_TRUE(record) << "the program is not registered";
        ASSERT_EQ(PostInstanceRequest(record->serverPath, request), PostResult::Posted);
    }
    // Hides the program and waits until it is.
    void hide(Program& program) {
        program.forget("hidden");
        post(program, TailTrayMinimize);
        program.waitForPoint("hidden");
    }

    TempDir home;
    std::optional<test::ScopedEnv> envHome;
    std::optional<test::ScopedEnv> envConfig;
    std::optional<test::ScopedEnv> envRuntime;
    std::shared_ptr<SilentPrompter> prompter = std::make_shared<SilentPrompter>();
    std::vector<std::unique_ptr<Program>> programs;
    std::unique_ptr<TFormTail> window;
};

TEST_F(InstancesTest, ARecycledRunWithTheSameCommandLineRestoresTheFirstAndEnds) {
    // With "/start" as well, the new run starts tailing before its twin test and still ends.
    const QStringList commandLines[] = {{logFile(), "/recycle"},
                                        {"/start", otherLogFile(), "/recycle"}};
    for (const QStringList& arguments : commandLines) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        Program& first = startAndWait(arguments);
        hide(first);
        first.forget("shown");

        Program& twin = start(arguments);
        twin.expectCleanEnd();
        EXPECT_FALSE(twin.reached("running"));
        first.waitForPoint("shown");
        // The run that ended is gone from the registry; the first one is still there.
        EXPECT_FALSE(recordOf(twin.pid()));
        EXPECT_TRUE(recordOf(first.pid()));
    }

    // Another file, or the same one without "/recycle": another command line, no twin.
    Program& first = *programs.front();
    Program& otherFile = startAndWait({otherLogFile(), "/recycle"});
    Program& noRecycle = startAndWait({logFile()});
    ASSERT_TRUE(recordOf(otherFile.pid()));
    ASSERT_TRUE(recordOf(noRecycle.pid()));
    EXPECT_NE(recordOf(otherFile.pid())->userData, recordOf(first.pid())->userData);
    EXPECT_NE(recordOf(noRecycle.pid())->userData, recordOf(first.pid())->userData);
}

TEST_F(InstancesTest, HideAllAndShowAllReachEveryWindowButADebugOne) {
    Program& a = startAndWait({logFile()});
    Program& b = startAndWait({otherLogFile(), "/start"});
    Program& debug = startAndWait({logFile(), "/debug"});
    TFormTail& w = makeWindow({});
    w.show();

    // The debug window is registered, but its caption does not make it one of the program's.
    ASSERT_TRUE(recordOf(debug.pid()));
    EXPECT_TRUE(recordOf(debug.pid())->caption.startsWith("DEBUG - WEXLO - "));
    QList<int64_t> found;
    for (const InstanceRecord& r : w.CollectTailWindows())
        found << r.pid;
    EXPECT_EQ(found.size(), 4 - 1);
    EXPECT_TRUE(found.contains(::getpid()));
    EXPECT_TRUE(found.contains(a.pid()));
    EXPECT_TRUE(found.contains(b.pid()));

    test::control<QAction>(w, "Hideall1")->trigger();
    a.waitForPoint("hidden");
    b.waitForPoint("hidden");
    // The sender's own request comes through its socket like any other.
    ASSERT_TRUE(waitFor([&] { return w.isMinimized(); }, kProcessGuardMs));
    // The debug window answers a request sent to it, and had none before.
    post(debug, TailTrayRestore);
    debug.waitForPoint("shown");
    EXPECT_FALSE(debug.reached("hidden"));

    debug.forget("shown");
    test::control<QAction>(w, "Showall1")->trigger();
    a.waitForPoint("shown");
    b.waitForPoint("shown");
    ASSERT_TRUE(waitFor([&] { return w.isVisible() && !w.isMinimized(); }, kProcessGuardMs));
    post(debug, TailTrayMinimize);
    debug.waitForPoint("hidden");
    EXPECT_FALSE(debug.reached("shown"));
}

TEST_F(InstancesTest, AKilledWindowsRecordIsRemovedByTheNextEnumeration) {
    Program& alive = startAndWait({logFile()});
    Program& killed = startAndWait({otherLogFile()});
    TFormTail& w = makeWindow({});
    const std::optional<InstanceRecord> record = recordOf(killed.pid());
    ASSERT_TRUE(record);
    const QString recordFile = QFileInfo(record->serverPath).path() + "/" +
                               QFileInfo(record->serverPath).completeBaseName() + ".rec";
    ASSERT_TRUE(QFileInfo::exists(recordFile));

    killed.kill();
    // SIGKILL leaves the files behind.
    EXPECT_TRUE(QFileInfo::exists(record->serverPath));
    EXPECT_TRUE(QFileInfo::exists(recordFile));
    hide(alive);
    alive.forget("shown");
    test::control<QAction>(w, "Showall1")->trigger();
    EXPECT_FALSE(QFileInfo::exists(record->serverPath));
    EXPECT_FALSE(QFileInfo::exists(recordFile));
    alive.waitForPoint("shown");
    EXPECT_EQ(w.CollectTailWindows().size(), 2u);
}

TEST_F(InstancesTest, ABurstOfRequestsAndGarbageLeavesTheProgramResponsive) {
    Program& program = startAndWait({logFile()});
    const std::optional<InstanceRecord> record = recordOf(program.pid());
    ASSERT_TRUE(record);
    {
        test::HangGuard guard("a burst of requests to another program", 60000);
        for (int i = 0; i < 1000; ++i)
            ASSERT_NE(PostInstanceRequest(record->serverPath, i % 3 ? TailTrayRestore : 5),
                      PostResult::Gone);
    }
    program.forget("hidden");
    // The program takes a request again once it has read the burst.
    ASSERT_TRUE(waitFor(
        [&] {
            return PostInstanceRequest(record->serverPath, TailTrayMinimize) == PostResult::Posted;
        },
        kProcessGuardMs));
    program.waitForPoint("hidden");
    // And it still ends as it should.
    ASSERT_EQ(::kill(static_cast<pid_t>(program.pid()), SIGTERM), 0);
    program.expectCleanEnd();
    EXPECT_FALSE(recordOf(program.pid()));
}

// Of two runs with the same command line, only the one registered later gives way: the twin test
// looks only at windows registered before its own, with its own user data and caption prefix.
TEST_F(InstancesTest, TheTwinTestYieldsOnlyToAnEarlierWindowWithTheSameUserData) {
    TFormTail& w = makeWindow({logFile(), "/Recycle"});
    ASSERT_FALSE(w.TerminateRequested());
    EXPECT_TRUE(test::inside(w).mustrecycle());
    ASSERT_TRUE(test::inside(w).WindowUserData());
    const uint32_t crc = *test::inside(w).WindowUserData();
    ASSERT_TRUE(w.Instances() && w.Instances()->IsRegistered());
    EXPECT_EQ(recordOf(::getpid())->userData, crc);
    EXPECT_EQ(recordOf(::getpid())->caption, w.Caption());

    // Stand-ins for other windows, served by this process under other processes' names: one
    // started after this process, and two started before it (the first process and the parent).
    QProcess later;
    later.start("/bin/sleep", {"600"});
    ASSERT_TRUE(later.waitForStarted(kProcessGuardMs));
    struct Ender {
        QProcess& p;
        ~Ender() {
            p.kill();
            p.waitForFinished(kProcessGuardMs);
        }
    } ender{later};
    const auto standIn = [&](int64_t pid) {
        return std::make_unique<InstanceRegistry>(folder(), pid,
                                                  ProcessStartTicks(pid).value_or(0));
    };
    ASSERT_NE(::getppid(), 1) << "the stand-ins need a parent process other than the first one";
    auto laterTwin = standIn(later.processId());
    auto earlierDebug = standIn(::getppid());
    auto earlierOther = standIn(1);
    ASSERT_TRUE(laterTwin->Own().startTicks > w.Instances()->Own().startTicks);
    ASSERT_TRUE(earlierOther->Own().RegisteredBefore(w.Instances()->Own()));
    ASSERT_TRUE(laterTwin->Register("WEXLO - later", crc));
    ASSERT_TRUE(earlierDebug->Register("DEBUG - WEXLO - earlier", crc));
    ASSERT_TRUE(earlierOther->Register("WEXLO - earlier", crc ^ 1u));
    std::vector<int> received;
    for (InstanceRegistry* r : {laterTwin.get(), earlierDebug.get(), earlierOther.get()})
        QObject::connect(r, &InstanceRegistry::requestReceived, r,
                         [&received](int request) { received.push_back(request); });
    EXPECT_FALSE(w.RestoreTwinWindow(crc));

    // The earlier one with the same user data is the twin.
    earlierOther->SetUserData(crc);
    EXPECT_TRUE(w.RestoreTwinWindow(crc));
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }, kProcessGuardMs));
    // Had any other stand-in been posted to, its request would have come first or with it.
    ASSERT_TRUE(waitFor([&] { return earlierOther->OpenConnections() == 0; }, kProcessGuardMs));
    EXPECT_EQ(received, std::vector<int>{TailTrayRestore});
}

// A run with "/recycle" that finds its twin ends before it is shown; the twin here is this
// process's window, which it restores.
TEST_F(InstancesTest, ARecycledProgramRestoresAWindowOfThisProcess) {
    TFormTail& w = makeWindow({logFile(), "/recycle"});
    w.show();
    w.MinimizeApp();
    ASSERT_TRUE(w.isMinimized());
    Program& twin = start({logFile(), "/recycle"});
    twin.expectCleanEnd();
    EXPECT_FALSE(twin.reached("running"));
    ASSERT_TRUE(waitFor([&] { return !w.isMinimized(); }, kProcessGuardMs));
}

// Offscreen there is no notification area: the icon may be switched on, minimizing still goes to
// the taskbar, never out of the user's reach, and nothing complains.
TEST_F(InstancesTest, WithoutANotificationAreaTheWindowMinimizesToTheTaskbar) {
    QStringList warnings;
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // The offscreen platform cannot raise a window; that is its own limit.
            if (type != QtDebugMsg && sink && !text.contains("does not support raise()"))
                sink->append(text);
        });
    TFormTail& w = makeWindow({});
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(test::inside(w).GlobalParameters().MinimizeToTray());
    test::inside(w).SetGlobalParameter("minimizetotray", false);
    test::inside(w).SetGlobalParameter("minimizetotray", true);
    w.show();

    test::control<QAction>(w, "Hide1")->trigger();
    EXPECT_TRUE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
    // A minimize by the user (the title bar's button) leaves it there too.
    test::control<QAction>(w, "ShowWexlo1")->trigger();
    EXPECT_FALSE(w.isMinimized());
    w.showMinimized();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());

    w.WMTailTray(TailTrayRestore);
    EXPECT_FALSE(w.isMinimized());
    // Values other than the two requests do nothing.
    for (const int unknown : {2, -1, WM_TAILTRAY}) {
        w.WMTailTray(unknown);
        EXPECT_FALSE(w.isMinimized());
        EXPECT_TRUE(w.isVisible());
    }
    w.WMTailTray(TailTrayMinimize);
    EXPECT_TRUE(w.isMinimized());

    qInstallMessageHandler(previous);
    sink = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_TRUE(prompter->texts.isEmpty()) << prompter->texts.join('\n').toStdString();
}

// Each read pass shows the next of four images and the followed file (shortened) as the hint.
TEST_F(InstancesTest, EachReadPassStepsTheTrayIconAndSetsItsHint) {
    const QString deep = home.path() + "/" + QString(90, 'd');
    QDir().mkpath(deep);
    const QString log = deep + "/followed.log";
    writeFile(log, "one\n");
    TFormTail& w = makeWindow({});
    // The window and its icon show the program's icon until the first pass.
    const auto drawn = [](const QIcon& icon) { return icon.pixmap(22, 22).toImage(); };
    auto* tray = test::control<QSystemTrayIcon>(w, "RzTrayIcon1");
    EXPECT_EQ(drawn(w.windowIcon()), drawn(ProgramIcon()));
    EXPECT_EQ(drawn(tray->icon()), drawn(ProgramIcon()));
    w.findChild<QLineEdit*>("EditComboBox")->setText(log);
    w.SetTailStatus(tsStart);
    test::tickTimer(w)->stop();
    QList<qint64> images;
    QList<QImage> pictures;
    for (int pass = 0; pass < 8; ++pass) {
        ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }, kProcessGuardMs));
        w.RequestReload();
        w.Timer1Timer();
        ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }, kProcessGuardMs));
        images << tray->icon().cacheKey();
        pictures << drawn(tray->icon());
    }
    EXPECT_EQ(QSet<qint64>(images.begin(), images.end()).size(), 4);
    EXPECT_EQ(images.mid(0, 4), images.mid(4, 4));
    // The pictures are those of the program's tray images, in their order.
    const std::array<QIcon, 4> frames = TrayImages();
    const int first = int(std::find_if(frames.begin(), frames.end(),
                                       [&](const QIcon& f) { return drawn(f) == pictures[0]; }) -
                          frames.begin());
    ASSERT_LT(first, 4);
    for (int pass = 0; pass < 8; ++pass)
        EXPECT_EQ(pictures[pass], drawn(frames[std::size_t((first + pass) % 4)])) << pass;
    ASSERT_GT(log.size(), 80);
    EXPECT_EQ(test::control<QSystemTrayIcon>(w, "RzTrayIcon1")->toolTip(), "..." + log.right(77));
    w.SetTailStatus(tsStop);
}

// A registry folder that is not the user's own leaves the window alone, with a warning, and
// nothing breaks.
TEST_F(InstancesTest, ARefusedFolderLeavesTheWindowAloneWithAWarning) {
    QDir().mkpath(folder());
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0777), 0);
    QStringList warnings;
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && sink)
                sink->append(text);
        });
    TFormTail& w = makeWindow({logFile(), "/recycle"});
    qInstallMessageHandler(previous);
    sink = nullptr;
    EXPECT_FALSE(w.TerminateRequested());
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(folder())) << warnings[0].toStdString();
    EXPECT_TRUE(w.CollectTailWindows().empty());
    test::control<QAction>(w, "Showall1")->trigger();
    test::control<QAction>(w, "Hideall1")->trigger();
    EXPECT_FALSE(w.RestoreTwinWindow(*test::inside(w).WindowUserData()));
    EXPECT_TRUE(QDir(folder()).isEmpty());
}

} // namespace
} // namespace wexlo
