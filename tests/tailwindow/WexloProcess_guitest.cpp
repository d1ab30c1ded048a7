// The program itself, run as a child process on the offscreen platform in a private home:
// SIGTERM and SIGINT end it through the window's shutdown, which saves the settings.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace wexlo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// SigCgt in /proc: the signals the process catches. The program catches SIGTERM once its
// signal watcher exists, which is before the window is made.
bool catchesSigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ull << (SIGTERM - 1)));
        }
    }
    return false;
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString built = QStringLiteral(WEXLO_BINARY_DIR "/tailwindow/wexlo");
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
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writeFile(logFile(), "line 1\nline 2\n");
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QString exe() const { return home.path() + "/exe/wexlo"; }
    QString logFile() const { return home.path() + "/followed.log"; }
    QString trace() const { return home.path() + "/exe/wexlo_log.txt"; }
    QString userDir() const { return home.path() + "/.config/wexlo"; }

    void startAndWait(const QStringList& arguments) {
        process.start(exe(), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        QElapsedTimer timer;
        timer.start();
        while (!catchesSigterm(process.processId())) {
            ASSERT_LT(timer.elapsed(), 20000) << "the program never took over SIGTERM";
            ASSERT_EQ(process.state(), QProcess::Running);
            QThread::msleep(20);
        }
        // Let start-up finish and the event loop run.
        QThread::msleep(300);
    }
    void send(int signo) { ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signo), 0); }
    void expectCleanEnd() {
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    TempDir home;
    QProcess process;
};

TEST_F(ProcessTest, SigtermRunsTheShutdownAndKeepsQtAwayFromTheArguments) {
    // With -platform taken by Qt the program would try a display that does not exist.
    startAndWait({logFile(), "/debug", "-platform", "xcb"});
    send(SIGTERM);
    expectCleanEnd();

    const QByteArray log = readFile(trace());
    ASSERT_FALSE(log.isEmpty());
    const QList<QByteArray> lines = log.trimmed().split('\n');
    EXPECT_TRUE(lines.first().contains("] : Wexlo is started in DEBUG ["));
    EXPECT_TRUE(lines.last().contains("] : Exiting: TFormTail.SaveGenParam ["));
    EXPECT_TRUE(log.contains("] : WEXLO has stopped normally ["));
    EXPECT_TRUE(lines.first().contains(QString(" /debug -platform xcb, ").toUtf8()));
    EXPECT_TRUE(readFile(userDir() + "/registry.reg").contains("KRVTail\\global]"));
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

} // namespace
} // namespace wexlo
