// The program itself, run as a child process on the offscreen platform in a private home:
// SIGTERM and SIGINT end it through the window's shutdown, which saves the settings, also when
// they come while the window is still being made. The program reports its test points (start-up
// done, event loop running) as files in a private folder and holds start-up while asked to.
#include "platform/FullDiskTesting.h"
#include "support/TestSupport.h"
#include "support/smtp/SmtpTestServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <ctime>
#include <sys/resource.h>
#include <sys/types.h>

#include <vector>

namespace wexlo {
namespace {

using test::readFile;
using test::TempDir;
using test::waitFor;
using test::writeFile;

// A hang guard for the program's start-up and shutdown (each takes well under 3 s, also
// sanitized on a loaded machine).
constexpr int kProcessGuardMs = 30000;

// True when a signal mask line of /proc/<pid>/status ("SigCgt:", "SigPnd:", ...) holds signo.
bool statusMaskHas(qint64 pid, const QByteArray& field, int signo) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            bool ok = false;
            const qulonglong mask = line.mid(field.size()).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ull << (signo - 1)));
        }
    }
    return false;
}

// The process's handler took signo: it is caught and no longer waits to be delivered.
bool signalHandled(qint64 pid, int signo) {
    return statusMaskHas(pid, "SigCgt:", signo) && !statusMaskHas(pid, "SigPnd:", signo) &&
           !statusMaskHas(pid, "ShdPnd:", signo);
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString built = QStringLiteral(WEXLO_BINARY_DIR "/app/wexlo");
        ASSERT_TRUE(QFileInfo(built).isExecutable())
            << "build the wexlo target first: " << built.toStdString();
        // A copy of its own, so that "beside the executable" (the trace log) is private.
        QDir().mkpath(home.path() + "/exe");
        ASSERT_TRUE(QFile::copy(built, exe()));
        QFile::setPermissions(exe(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        QDir().mkpath(home.path() + "/run");
        QFile::setPermissions(home.path() + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(points());
        env.insert("WEXLO_TEST_POINTS", points());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writeFile(logFile(), "line 1\nline 2\n");
    }
    void TearDown() override { stop(); }
    // Ends a program that is still running (after a failure), so that none outlives the test.
    void stop() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kProcessGuardMs);
        }
    }

    QString exe() const { return home.path() + "/exe/wexlo"; }
    QString logFile() const { return home.path() + "/followed.log"; }
    QString trace() const { return home.path() + "/exe/wexlo_log.txt"; }
    QString userDir() const { return home.path() + "/.config/wexlo"; }
    QString points() const { return home.path() + "/points"; }
    QString iniFile() const { return userDir() + "/wexlo.ini"; }
    QString registryFile() const { return userDir() + "/registry.reg"; }
    bool reached(const QString& point) const { return QFileInfo::exists(points() + "/" + point); }
    // Makes the program stop at point (a test point) until release(point).
    void hold(const QString& point) { writeFile(points() + "/" + point + ".hold", ""); }
    void release(const QString& point) {
        ASSERT_TRUE(QFile::remove(points() + "/" + point + ".hold"));
    }
    // Forgets the test points passed, for the next run.
    void clearPoints() {
        for (const QString& name : QDir(points()).entryList(QDir::Files))
            QFile::remove(points() + "/" + name);
    }
    // The temporary files of saves of path in its folder.
    static QStringList temporariesOf(const QString& path) {
        const QFileInfo info(path);
        return QDir(info.absolutePath())
            .entryList({"." + info.fileName() + ".save-*"}, QDir::Files | QDir::Hidden);
    }
    // Captures the program's standard error (read with process.readAllStandardError()).
    void captureErrors() { process.setProcessChannelMode(QProcess::SeparateChannels); }

    void start(const QStringList& arguments) {
        process.start(exe(), arguments);
        ASSERT_TRUE(process.waitForStarted(kProcessGuardMs));
    }
    // Waits until the running program has passed the test point.
    void waitForPoint(const QString& point) {
        ASSERT_TRUE(
            waitFor([&] { return reached(point) || process.state() == QProcess::NotRunning; },
                    kProcessGuardMs))
            << "the program never reached " << point.toStdString();
        ASSERT_TRUE(reached(point)) << "the program ended before " << point.toStdString();
    }
    // Starts the program and waits until its event loop runs.
    void startAndWait(const QStringList& arguments) {
        start(arguments);
        waitForPoint("running");
    }
    void send(int signo) { ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signo), 0); }
    // Sends signo and waits until the program's handler has taken it.
    void sendAndWaitHandled(int signo) {
        send(signo);
        ASSERT_TRUE(
            waitFor([&] { return signalHandled(process.processId(), signo); }, kProcessGuardMs));
    }
    void expectCleanEnd() {
        ASSERT_TRUE(process.waitForFinished(kProcessGuardMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
    // The shutdown ran once and to its end: the trace log's last line is the last save's.
    void expectOneShutdownTraced() {
        const QByteArray log = readFile(trace());
        ASSERT_FALSE(log.isEmpty());
        const QList<QByteArray> lines = log.trimmed().split('\n');
        EXPECT_TRUE(lines.first().contains("] : Wexlo is started in DEBUG ["));
        EXPECT_TRUE(lines.last().contains("] : Exiting: TFormTail.SaveGenParam ["));
        EXPECT_EQ(log.count("] : WEXLO has stopped normally ["), 1);
        EXPECT_TRUE(readFile(userDir() + "/registry.reg").contains("KRVTail\\global]"));
    }

    TempDir home;
    QProcess process;
};

int64_t monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The bench's paint report: with WEXLO_PAINT_REPORT set, each new last line the view paints is
// written to standard error with the monotonic time, the line count and the line, once.
TEST_F(ProcessTest, ThePaintReportTellsEachNewLastLineOnceWithItsTime) {
    QProcessEnvironment env = process.processEnvironment();
    env.insert("WEXLO_PAINT_REPORT", "1");
    process.setProcessEnvironment(env);
    captureErrors();
    const int64_t before = monotonicNs();
    startAndWait({logFile(), "/start"});
    QByteArray errors;
    const auto reportOf = [&](const QByteArray& tail) {
        for (const QByteArray& line : errors.split('\n'))
            if (line.startsWith("wexlo-painted ") && line.endsWith(tail))
                return line;
        return QByteArray();
    };
    const auto waitForReport = [&](const QByteArray& tail) {
        return waitFor(
            [&] {
                errors += process.readAllStandardError();
                return !reportOf(tail).isEmpty();
            },
            kProcessGuardMs);
    };
    ASSERT_TRUE(waitForReport(" 2 line 2")) << errors.toStdString();
    const QList<QByteArray> first = reportOf(" 2 line 2").split(' ');
    ASSERT_EQ(first.size(), 5);
    EXPECT_GE(first[1].toLongLong(), before);
    EXPECT_LE(first[1].toLongLong(), monotonicNs());

    QFile log(logFile());
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("line 3\n");
    log.close();
    ASSERT_TRUE(waitForReport(" 3 line 3")) << errors.toStdString();
    send(SIGTERM);
    expectCleanEnd();
    errors += process.readAllStandardError();
    EXPECT_EQ(errors.count("wexlo-painted "), 2) << errors.toStdString();
}

TEST_F(ProcessTest, SigtermRunsTheShutdownAndKeepsQtAwayFromTheArguments) {
    // With -platform taken by Qt the program would try a display that does not exist.
    startAndWait({logFile(), "/debug", "-platform", "xcb"});
    send(SIGTERM);
    expectCleanEnd();

    expectOneShutdownTraced();
    EXPECT_TRUE(readFile(trace()).split('\n').first().contains(
        QString(" /debug -platform xcb, ").toUtf8()));
    EXPECT_TRUE(QFileInfo(userDir() + "/wexlo.ini").isFile());
}

TEST_F(ProcessTest, SigintEndsTheSameWayAndFurtherSignalsAreIgnored) {
    writeFile(userDir() + "/wexlo.ini",
              "[\\Software\\Korvane\\KRVTail\\files]\nPathdef=" + logFile().toUtf8() +
                  "\nKeepWindowSizedef=O\nWindowWidthdef=650\nWindowHeightdef=400\n"
                  "[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=kept\n");
    startAndWait({});
    send(SIGINT);
    send(SIGTERM);
    send(SIGINT);
    expectCleanEnd();
    EXPECT_FALSE(QFileInfo::exists(trace()));
    EXPECT_FALSE(QFileInfo::exists(userDir() + "/wexlo_log.txt"));
    const QByteArray ini = readFile(userDir() + "/wexlo.ini");
    EXPECT_TRUE(ini.contains("Pathdef=" + logFile().toUtf8())) << ini.toStdString();
    EXPECT_TRUE(ini.contains("Filter0=kept"));
    // The window (centred, 650 x 400) stored no other size.
    EXPECT_TRUE(ini.contains("WindowWidthdef=650"));
    EXPECT_TRUE(readFile(userDir() + "/registry.reg").contains("\"usethread\"=dword:00000001"));
}

// A signal that comes while the window is being made (its start-up runs a nested event loop here,
// as a message box would) waits for the window and closes it as soon as the window exists: before
// it is shown and before the event loop runs.
TEST_F(ProcessTest, ASignalDuringStartUpClosesTheWindowOnceItExists) {
    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        writeFile(points() + "/start-up.hold", "");
        start({logFile(), "/debug"});
        waitForPoint("start-up");
        sendAndWaitHandled(signo);
        ASSERT_TRUE(QFile::remove(points() + "/start-up.hold"));
        expectCleanEnd();
        expectOneShutdownTraced();
        EXPECT_FALSE(reached("running"));
        stop();
        QFile::remove(trace());
        QFile::remove(points() + "/start-up");
    }
}

// The first signal is taken at the end of start-up; one that follows it at once, while the window
// closes, changes nothing: the process still ends, through one shutdown.
TEST_F(ProcessTest, ASignalAfterOneFromStartUpStillEndsTheProcessOnce) {
    writeFile(points() + "/start-up.hold", "");
    start({logFile(), "/debug"});
    waitForPoint("start-up");
    sendAndWaitHandled(SIGINT);
    ASSERT_TRUE(QFile::remove(points() + "/start-up.hold"));
    send(SIGTERM);
    expectCleanEnd();
    expectOneShutdownTraced();
}

// A filter history entry of 50 MB in wexlo.ini: the window still comes up and runs, and SIGTERM
// still ends it, each far within the guard (the entry once took minutes to show, being measured
// by its box), and the entry is kept.
TEST_F(ProcessTest, AFiftyMegabyteHistoryEntryNeitherStallsTheStartNorTheShutdown) {
    constexpr int kGuardMs = 60000;
    const QByteArray ini =
        "[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=" + QByteArray(50 * 1024 * 1024, 'h') +
        "\nFilter1=small\n";
    writeFile(userDir() + "/wexlo.ini", ini);
    start({logFile(), "/start"});
    ASSERT_TRUE(waitFor(
        [&] { return reached("running") || process.state() == QProcess::NotRunning; }, kGuardMs));
    ASSERT_TRUE(reached("running"));
    send(SIGTERM);
    ASSERT_TRUE(process.waitForFinished(kGuardMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(readFile(userDir() + "/wexlo.ini") == ini);
    EXPECT_TRUE(readFile(userDir() + "/registry.reg").contains("\"usethread\"=dword:00000001"));
}

// --- Saves cut short and failed saves at a signal's shutdown --------------------------------

// A program killed in the middle of its shutdown save leaves the new file it was writing; the
// next save of that file removes it, so that such files never pile up beside the settings.
TEST_F(ProcessTest, AFileLeftByASaveKilledMidwayIsRemovedByTheNextSave) {
    const QByteArray ini = "[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=kept\n";
    writeFile(iniFile(), ini);
    for (const QString& file : {registryFile(), iniFile()}) {
        SCOPED_TRACE(file.toStdString());
        const QString point = "save-" + QFileInfo(file).fileName();
        hold(point);
        startAndWait({logFile()});
        send(SIGTERM);
        waitForPoint(point);
        process.kill();
        ASSERT_TRUE(process.waitForFinished(kProcessGuardMs));
        EXPECT_EQ(temporariesOf(file).size(), 1);
        release(point);
        clearPoints();
    }
    EXPECT_EQ(readFile(iniFile()), ini);

    // Two files of a program that no longer runs, and the lock files it left.
    startAndWait({logFile()});
    send(SIGTERM);
    expectCleanEnd();
    EXPECT_EQ(temporariesOf(registryFile()), QStringList());
    EXPECT_EQ(temporariesOf(iniFile()), QStringList());
    EXPECT_TRUE(readFile(iniFile()).contains("Filter0=kept\n"));
    EXPECT_TRUE(readFile(registryFile()).contains("\"usethread\"=dword:00000001"));
}

// Two programs that save at once: the second saves while the first is in the middle of its save
// (its new file written, not yet in place). Both saves succeed and nothing is left over.
TEST_F(ProcessTest, TwoProgramsSavingAtOnceBothSaveAndLeaveNothingOver) {
    writeFile(iniFile(), "[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=kept\n");
    // A file of a save killed long ago.
    writeFile(userDir() + "/.wexlo.ini.save-1x2y3z", "left over");
    QProcess second;
    QProcessEnvironment env = process.processEnvironment();
    const QString secondPoints = home.path() + "/points-2";
    QDir().mkpath(secondPoints);
    env.insert("WEXLO_TEST_POINTS", secondPoints);
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::SeparateChannels);
    captureErrors();

    hold("save-wexlo.ini");
    startAndWait({logFile()});
    second.start(exe(), {logFile()});
    ASSERT_TRUE(second.waitForStarted(kProcessGuardMs));
    ASSERT_TRUE(
        waitFor([&] { return QFileInfo::exists(secondPoints + "/running"); }, kProcessGuardMs));
    send(SIGTERM);
    waitForPoint("save-wexlo.ini");
    ASSERT_EQ(::kill(static_cast<pid_t>(second.processId()), SIGTERM), 0);
    // The second program has saved its registry values and goes on to the ini file, whose lock
    // the first one holds.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(secondPoints + "/save-registry.reg"); },
                        kProcessGuardMs));
    release("save-wexlo.ini");
    expectCleanEnd();
    ASSERT_TRUE(second.waitForFinished(kProcessGuardMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardError(), QByteArray());
    EXPECT_EQ(second.readAllStandardError(), QByteArray());
    EXPECT_TRUE(QFileInfo::exists(secondPoints + "/save-wexlo.ini"));
    EXPECT_EQ(temporariesOf(iniFile()), QStringList());
    EXPECT_EQ(temporariesOf(registryFile()), QStringList());
    EXPECT_TRUE(readFile(iniFile()).contains("Filter0=kept\n"));
}

// How a test makes the shutdown's saves fail.
enum class Failure { FileSizeLimit, FullDisk };

// A save that fails at a signal's shutdown is reported on standard error and in the trace log,
// shows no box that would wait for an answer, and the program ends; the files stay whole.
class SignalShutdownTest : public ProcessTest {
protected:
    void runFailedSaves(Failure failure) {
        const QByteArray fill(failure == Failure::FileSizeLimit ? 200 * 1024 : 1024, 'f');
        const QByteArray ini =
            "[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=kept\n[big]\nfill=" + fill + "\n";
        const QByteArray reg = "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Korvane\\KRVTail\\global]\n"
                               "\"threadprio\"=dword:00000003\n";
        std::unique_ptr<test::SmallTmpfs> disk;
        if (failure == Failure::FullDisk) {
            QDir().mkpath(userDir());
            disk = std::make_unique<test::SmallTmpfs>(userDir(), 64);
            if (!disk->mounted())
                GTEST_SKIP() << disk->reason().toStdString();
        }
        writeFile(iniFile(), ini);
        writeFile(registryFile(), reg);
        if (failure == Failure::FullDisk) {
            ASSERT_TRUE(test::fillFileSystem(userDir() + "/filler"));
        } else {
            // The ini file (200 KB) cannot be written again; the trace log and the registry file
            // can.
            process.setChildProcessModifier([] {
                std::signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 100 * 1024;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
        captureErrors();
        startAndWait({logFile(), "/debug"});
        send(SIGTERM);
        ASSERT_TRUE(process.waitForFinished(kProcessGuardMs))
            << "the program did not end after its failed save";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);

        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        const QString trace = QString::fromLocal8Bit(readFile(this->trace()));
        QStringList expected = {"Unable to save Wexlo parameters in " + iniFile() + ". Err="};
        if (failure == Failure::FullDisk)
            expected << "Unable to save Wexlo global parameters in registry. Err=";
        for (const QString& text : expected) {
            EXPECT_TRUE(errors.contains("wexlo: " + text)) << errors.toStdString();
            EXPECT_TRUE(trace.contains("] : " + text)) << trace.toStdString();
        }
        EXPECT_TRUE(trace.contains("WEXLO ends for signal 15"));
        EXPECT_EQ(readFile(iniFile()), ini);
        if (failure == Failure::FullDisk) {
            EXPECT_EQ(readFile(registryFile()), reg);
        }
        EXPECT_EQ(temporariesOf(iniFile()), QStringList());
    }
};

TEST_F(SignalShutdownTest, AFailedSaveIsReportedAndTheProgramEnds_FileSizeLimit) {
    runFailedSaves(Failure::FileSizeLimit);
}

TEST_F(SignalShutdownTest, AFailedSaveIsReportedAndTheProgramEnds_FullDisk) {
    runFailedSaves(Failure::FullDisk);
}

// A second SIGTERM ends the program at once, also while its shutdown save is held midway (as a
// save on a stalled disk would be); the file it was saving stays whole.
TEST_F(ProcessTest, ASecondSigtermEndsTheProgramAtOnceDuringASaveThatBlocks) {
    const QByteArray ini = "[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=kept\n";
    writeFile(iniFile(), ini);
    hold("save-wexlo.ini");
    captureErrors();
    startAndWait({logFile()});
    send(SIGTERM);
    waitForPoint("save-wexlo.ini");
    send(SIGTERM);
    ASSERT_TRUE(process.waitForFinished(kProcessGuardMs))
        << "the second SIGTERM did not end the program";
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGTERM);
    EXPECT_TRUE(process.readAllStandardError().contains("wexlo: a second SIGTERM, ending at once"));
    EXPECT_EQ(readFile(iniFile()), ini);
}

// Signals that follow the first one (a terminal's repeated Ctrl+C) and land after the shutdown,
// in the program's last moments (held there after the window and the signal watcher have gone),
// are still taken: the program ends with status 0 and its settings saved. A second SIGTERM there
// still ends it at once.
TEST_F(ProcessTest, SignalsThatLandAfterTheShutdownLeaveTheExitStatusAlone) {
    const struct {
        const char* what;
        int first;
        std::vector<int> later;
    } cases[] = {
        {"Ctrl+C three times", SIGINT, {SIGINT, SIGINT}},
        {"Ctrl+C, Ctrl+C, SIGTERM", SIGINT, {SIGINT, SIGTERM}},
        {"SIGTERM, then Ctrl+C twice", SIGTERM, {SIGINT, SIGINT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearPoints();
        QFile::remove(registryFile());
        hold("ended");
        startAndWait({logFile()});
        send(c.first);
        waitForPoint("ended");
        ASSERT_TRUE(readFile(registryFile()).contains("KRVTail\\global]"));
        for (const int signo : c.later) {
            send(signo);
            ASSERT_TRUE(waitFor(
                [&] {
                    return process.state() == QProcess::NotRunning ||
                           signalHandled(process.processId(), signo);
                },
                kProcessGuardMs));
            ASSERT_EQ(process.state(), QProcess::Running) << "killed by signal " << signo;
        }
        release("ended");
        expectCleanEnd();
        stop();
    }

    clearPoints();
    hold("ended");
    captureErrors();
    startAndWait({logFile()});
    send(SIGTERM);
    waitForPoint("ended");
    send(SIGTERM);
    ASSERT_TRUE(process.waitForFinished(kProcessGuardMs))
        << "the second SIGTERM did not end the program";
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGTERM);
    EXPECT_TRUE(process.readAllStandardError().contains("wexlo: a second SIGTERM, ending at once"));
}

// The program ends at once, with its settings saved, while an alert mail waits for a server that
// took the message and never answers the QUIT, or that never answers the message: the send is
// given up and the client leaves the connection, without a word from the server.
TEST_F(ProcessTest, AnAlertMailStuckOnItsServerNeitherHoldsNorBreaksTheExit) {
    using EStall = test::StallingSmtpServer::EStall;
    for (const EStall at : {EStall::MessageEnd, EStall::Quit}) {
        SCOPED_TRACE(int(at));
        test::StallingSmtpServer server(at);
        clearPoints();
        writeFile(iniFile(), "[\\Software\\Korvane\\KRVTail\\files]\nAlarmdef=O\n"
                             "AlarmStrdef=ERROR\nAlertSendEMAILdef=O\n"
                             "AlertEMAILdef=ops@example.org\nAlertSendEMAILEverydef=0\n");
        writeFile(registryFile(), "Windows Registry Editor Version 5.00\n\n"
                                  "[HKEY_CURRENT_USER\\Software\\Korvane\\KRVTail\\global]\n"
                                  "\"smtpserver\"=\"127.0.0.1\"\n\"smtpserverport\"=\"" +
                                      QByteArray::number(server.Port()) +
                                      "\"\n\"smtpfrom\"=\"wexlo@example.org\"\n"
                                      "\"smtpauth\"=dword:00000002\n");
        startAndWait({logFile(), "/start"});
        ASSERT_TRUE(waitFor(
            [&] {
                test::appendFile(logFile(), "ERROR again\n");
                return server.Stalled() == 1 || process.state() == QProcess::NotRunning;
            },
            kProcessGuardMs));
        ASSERT_EQ(server.Stalled(), 1);
        send(SIGTERM);
        expectCleanEnd();
        EXPECT_TRUE(readFile(registryFile()).contains("\"smtpserver\"=\"127.0.0.1\""));
        EXPECT_TRUE(waitFor([&] { return server.ClientsLeft() == 1; }, kProcessGuardMs));
        stop();
    }
}

} // namespace
} // namespace wexlo
