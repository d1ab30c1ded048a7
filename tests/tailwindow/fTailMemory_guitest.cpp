// The window when memory runs short: a whole-file window on a log larger than the process may
// take fails with "Exception : Out of memory", the program goes on and does not read the file
// again until it changes or a reload is asked for; a log whose lines fit is shown whole, the view
// taking no memory of its own beyond them; and a line far longer than the view can lay out at
// once is still shown.
//
// The limit is real: the test program starts itself again as a child under an address-space
// limit (setrlimit in the child before it runs), and the child follows the file in a window.
#include "support/StrongIntChecks.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>
#include <ostream>
#include <sys/resource.h>

namespace wexlo {
namespace {

using test::TempDir;
using test::waitFor;

const char* const kChildFile = "WEXLO_MEMORY_CHILD_FILE";
const char* const kChildWorker = "WEXLO_MEMORY_CHILD_WORKER";
const char* const kChildFits = "WEXLO_MEMORY_CHILD_FITS";

// A pass reads hundreds of megabytes under a memory limit; the guard only catches a hang.
constexpr int kGuardMs = 600000;

// A window of its own in a private home, following a file with a whole-file (0 KB) window;
// the ticks are the test's.
class MemoryWindow : public test::WindowHarness {
public:
    explicit MemoryWindow(bool worker) { makeWindow(worker); }
    void follow(const QString& name) {
        TFormTail& w = *window;
        test::follow(w, name, kGuardMs);
        // The start took the definition's window; the whole file from the next tick on.
        w.findChild<QSpinBox*>("RzSpinEditBufKo")->setValue(0);
        tick();
    }
    void tick() { test::forcedTick(*window, kGuardMs); }
    // A tick whose counter runs out: a read pass that is not forced.
    void countedTick() {
        window->SetTicksUntilRead(1);
        window->Timer1Timer();
        ASSERT_TRUE(waitFor([&] { return !window->TickRunning(); }, kGuardMs));
    }
    int64_t passesTried() const { return test::inside(*window).Engine().PassesTried(); }
    QString info() const { return test::pane(*window, "RzStatusPaneINFO")->text(); }
};

// A log of 100-character lines, written a megabyte at a time.
void writeLog(const QString& path, int64_t bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray block;
    for (int i = 0; block.size() + 100 <= (1 << 20); ++i)
        block += "line " + QByteArray::number(i).rightJustified(94, '.') + '\n';
    for (int64_t done = 0; done < bytes; done += block.size())
        ASSERT_EQ(f.write(block), block.size());
}

// The address space this test program takes before it reads anything.
int64_t ownAddressSpace() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// The memory the process holds now (VmRSS), in bytes.
int64_t residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// The child's side: runs only when started by the test below. It follows the file under the
// limit and shows the failure; the ticks that follow read nothing until the file grows or a
// reload is asked for, and the child ends normally.
TEST(MemoryChild, FollowsUnderTheLimit) {
    const QString file = qEnvironmentVariable(kChildFile);
    if (file.isEmpty())
        GTEST_SKIP() << "runs only as the child of WholeFileWindowUnderAnAddressSpaceLimit";
    MemoryWindow mw(qEnvironmentVariableIntValue(kChildWorker) != 0);
    mw.follow(file);
    if (qEnvironmentVariableIntValue(kChildFits) != 0) {
        // The lines fit: they are shown whole.
        ASSERT_TRUE(waitFor(
            [&] {
                if (mw.info().startsWith(QStringLiteral("Lines read=")))
                    return true;
                mw.tick();
                return false;
            },
            120000))
            << mw.info().toStdString();
        std::printf("INFO=%s\n", mw.info().toUtf8().constData());
        std::printf("SHOWN=%lld\n",
                    static_cast<long long>(QtSize(test::memo(*mw.window)->lineCount())));
        std::fflush(stdout);
        return;
    }
    ASSERT_TRUE(waitFor(
        [&] {
            if (mw.info().startsWith(QStringLiteral("Exception : Out of memory")))
                return true;
            mw.tick();
            return false;
        },
        120000))
        << mw.info().toStdString();
    std::printf("INFO=%s\n", mw.info().toUtf8().constData());
    // The next ticks wait for a change instead of asking for the same memory again: they read
    // nothing, and the memory of the failed pass is let go.
    const int64_t tried = mw.passesTried();
    for (int i = 0; i < 3; ++i)
        mw.countedTick();
    std::printf("AGAIN=%s\n", mw.info().toUtf8().constData());
    std::printf("WAITED=%lld\n", static_cast<long long>(mw.passesTried() - tried));
    std::printf("RESIDENT=%lld\n", static_cast<long long>(residentBytes()));
    EXPECT_TRUE(mw.info().startsWith(QStringLiteral("Exception : Out of memory")));
    EXPECT_FALSE(test::inside(*mw.window).Engine().readBuffer().allocated());
    // The file grows: the next tick reads again; so does a reload.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(QByteArray(1 << 20, 'g').append('\n')), (1 << 20) + 1);
    }
    mw.countedTick();
    std::printf("GROWN=%lld\n", static_cast<long long>(mw.passesTried() - tried));
    mw.tick();
    std::printf("RELOADED=%lld\n", static_cast<long long>(mw.passesTried() - tried));
    mw.window->findChild<QLineEdit*>("EditComboBox")->setText(QStringLiteral("answered"));
    QCoreApplication::processEvents();
    std::printf("ALIVE=%s\n",
                mw.window->findChild<QLineEdit*>("EditComboBox")->text().toUtf8().constData());
    std::fflush(stdout);
}

struct LimitCase {
    const char* name;
    int64_t fileBytes;
    int64_t headroom; // address space allowed above the program's own
    bool worker;
    bool fits; // the pass's lines fit the limit
};

// The lines of a file written by writeLog.
int64_t lineCount(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    int64_t lines = 0;
    for (QByteArray part = f.read(1 << 20); !part.isEmpty(); part = f.read(1 << 20))
        lines += part.count('\n');
    return lines;
}

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class MemoryLimitTest : public ::testing::TestWithParam<LimitCase> {};

// A whole-file window on a log larger than the limit allows: the pass cannot get its memory, and
// the child shows "Exception : Out of memory", keeps running and ends normally, never by a
// signal. Under a limit that the pass's lines fit (where the view once kept a document of its
// own that did not), the whole log is shown.
TEST_P(MemoryLimitTest, WholeFileWindowUnderAnAddressSpaceLimit) {
#if defined(WEXLO_SANITIZED)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space: no program "
                    "built with it runs under a small RLIMIT_AS";
#endif
    const LimitCase c = GetParam();
    TempDir dir;
    const QString log = dir.file("big.log");
    writeLog(log, c.fileBytes);
    const rlim_t limit = static_cast<rlim_t>(ownAddressSpace() + c.headroom);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFile, log);
    env.insert(kChildWorker, c.worker ? "1" : "0");
    env.insert(kChildFits, c.fits ? "1" : "0");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([limit] {
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_AS, &r);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=MemoryChild.FollowsUnderTheLimit"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(600000)) << "the child hung";
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << err.toStdString();
    if (c.fits) {
        EXPECT_TRUE(
            out.contains(QStringLiteral("INFO=Lines read= ") + QString::number(lineCount(log))))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("SHOWN=") + QString::number(lineCount(log))))
            << out.toStdString();
        return;
    }
    EXPECT_TRUE(out.contains(QStringLiteral("INFO=Exception : Out of memory")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("AGAIN=Exception : Out of memory: ")) &&
                out.contains(QStringLiteral("(read again when the file changes or on a reload)")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nWAITED=0\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nGROWN=1\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nRELOADED=2\n"))) << out.toStdString();
    // While it waits, the process holds less than the file: the failed pass's memory went.
    const qsizetype at = out.indexOf(QStringLiteral("RESIDENT="));
    ASSERT_GE(at, 0) << out.toStdString();
    const int64_t resident = out.mid(at + 9).section(u'\n', 0, 0).toLongLong();
    EXPECT_GT(resident, 0);
    EXPECT_LT(resident, c.fileBytes);
    EXPECT_TRUE(out.contains(QStringLiteral("ALIVE=answered"))) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, MemoryLimitTest,
    ::testing::Values(LimitCase{"PassUiThread", 200 << 20, 400 << 20, false, false},
                      LimitCase{"PassWorker", 200 << 20, 400 << 20, true, false},
                      LimitCase{"LinesFitUiThread", 120 << 20, 1100 << 20, false, true},
                      LimitCase{"LinesFitWorker", 120 << 20, 1100 << 20, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A line far longer than the view can lay out at once, with no break, in a whole-file window:
// the view shows it, as one line.
TEST(LongLine, AHundredMegabyteLineIsShown) {
    TempDir dir;
    const QString log = dir.file("one.log");
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block = QByteArray(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(f.write(block), block.size());
    }
    MemoryWindow mw(false);
    mw.follow(log);
    TFormTail& w = *mw.window;
    EXPECT_TRUE(mw.info().startsWith(QStringLiteral("Lines read= 1 "))) << mw.info().toStdString();
    const TLineList& lines = test::memo(w)->Lines();
    const int64_t length = 100 << 20;
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.length(kFirstLine), length);
    EXPECT_EQ(lines.text(TLinePlace{LineIndex(0), Column(length - 5)},
                         TLinePlace{LineIndex(0), Column(length)}),
              QStringLiteral("xxxxx"));
    // Drawn: the view's pixels are not all background.
    w.resize(600, 400);
    w.show();
    const QImage shown = test::memo(w)->viewport()->grab().toImage();
    int ink = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ink += qGray(shown.pixel(x, y)) < 128;
    EXPECT_GT(ink, 100);
    w.SetTailStatus(tsStop);
}

} // namespace
} // namespace wexlo
