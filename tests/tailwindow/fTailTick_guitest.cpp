// The main window following real files under the offscreen platform: the tick in both thread
// modes, start and stop, the view update and the status panes.
#include "platform/IniFile.h"
#include "platform/ThreadPriority.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "settings/uParamFiles.h"
#include "support/MemoTextPos.h"
#include "support/StrongIntChecks.h"
#include "support/WindowTestSupport.h"
#include "support/smtp/SmtpTestServer.h"
#include "tailwindow/TailThread.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "util/VantuDates.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {
namespace {

using test::appendFile;
using test::control;
using test::follow;
using test::forcedTick;
using test::inside;
using test::lastLine;
using test::memo;
using test::pane;
using test::tickTimer;
using test::waitFor;
using test::writeFile;

const QString kFiles = QStringLiteral("\\Software\\Korvane\\KRVTail\\files");

// A private home, and a window whose ticks are driven by the test (the timer is slowed down so
// that only the ticks the test asks for run, unless a test speeds it up).
class TickTest : public test::MainWindowTest {
protected:
    QString iniPath() const { return home.iniPath(); }

    TFormTail& make(bool worker) {
        TFormTail& w = makeWindow(worker);
        inside(w).SetGlobalParameter("threadprio", 4);
        return w;
    }
    QString state(TFormTail& w) { return w.StatePane().text(); }
    QString info(TFormTail& w) { return pane(w, "RzStatusPaneINFO")->text(); }
    // The file of the last read pass, as the window shows it.
    QString followedName(TFormTail& w) { return control<QLabel>(w, "LabelFn")->text(); }
    // Follows log with a filter that keeps nothing, a 1 KB window and the automatic offset: a
    // forced pass then searches back a window at a time, for up to a thousand cycles.
    void followWithLongSearch(TFormTail& w, const QString& log) {
        w.findChild<QCheckBox*>("CheckBoxFilter")->setChecked(true);
        w.findChild<QComboBox*>("RzComboBoxFilter")->setEditText("NEVERMATCHES");
        w.findChild<QCheckBox*>("CheckBoxAutoOffset")->setChecked(true);
        follow(w, log);
        w.findChild<QSpinBox*>("RzSpinEditBufKo")->setValue(1);
    }
};

// The threads of this process named as the window's worker, by thread id, with their nice
// values.
std::map<int, int> workerThreads() {
    std::map<int, int> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (test::readFile(tasks.filePath(tid) + "/comm").trimmed() != "TTailThread")
            continue;
        const QByteArray stat = test::readFile(tasks.filePath(tid) + "/stat");
        // After the name in brackets: state, then the 15th field on is the nice value.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        found[tid.toInt()] = fields.value(16).toInt();
    }
    return found;
}

// A numbered line of a log: every seventh an error, the others holding a run of blanks and a tab.
QByteArray numberedLine(int i) {
    return "line " + QByteArray::number(i) + (i % 7 ? "  info\tx\n" : " ERROR 7\n");
}

// The lines the view shows of text, as Kill space and a filter of one word leave them.
QStringList shownLines(const QByteArray& text, bool killSpace, const char* filter) {
    QStringList shown;
    for (const QByteArray& line : text.split('\n')) {
        QString line16 = QString::fromLatin1(line);
        if (killSpace)
            line16.replace(QStringLiteral("  "), QStringLiteral(" ")).replace(u'\t', u' ');
        if (!line.isEmpty() && (filter[0] == '\0' || line.contains(filter)))
            shown.append(line16);
    }
    return shown;
}

// Both thread modes.
class TickModeTest : public TickTest, public ::testing::WithParamInterface<bool> {
protected:
    // A window of the test's mode following log with a window of windowKB (0: the whole file),
    // Kill space and a filter of one word (none if empty), after its first tick.
    TFormTail& followWith(const QString& log, int windowKB, bool killSpace, const char* filter) {
        TFormTail& w = make(GetParam());
        follow(w, log);
        EXPECT_TRUE(control<QCheckBox>(w, "CheckBoxAutoOffset")->isChecked());
        control<QSpinBox>(w, "RzSpinEditBufKo")->setValue(windowKB);
        control<QCheckBox>(w, "CheckBoxCompactSpace")->setChecked(killSpace);
        control<QCheckBox>(w, "CheckBoxFilter")->setChecked(filter[0] != '\0');
        control<QComboBox>(w, "RzComboBoxFilter")->setEditText(filter);
        forcedTick(w);
        return w;
    }

    // Appends a line to log and ticks, ticks times, checking that each tick goes on from the
    // last one and shows the new line last; adds what it wrote to bytes and gives the bytes the
    // ticks read of the file beyond what was written.
    int64_t growTicking(TFormTail& w, const QString& log, QByteArray& bytes, int ticks,
                        const char* name) {
        TTailEngine& engine = inside(w).Engine();
        const int64_t resumedBefore = engine.ResumedPasses();
        const int64_t readBefore = engine.FileBytesRead();
        int64_t written = 0;
        for (int k = 0; k < ticks; ++k) {
            const QByteArray more = "more " + QByteArray::number(k) + " ERROR\n";
            appendFile(log, more);
            bytes += more;
            written += more.size();
            forcedTick(w);
            EXPECT_EQ(lastLine(w), QString::fromLatin1(more.chopped(1))) << name;
        }
        EXPECT_EQ(engine.ResumedPasses() - resumedBefore, ticks) << name;
        return engine.FileBytesRead() - readBefore - written;
    }
};

// --- Texts and numbers ------------------------------------------------------------------------

TEST(TickTexts, TrayHintTaskbarAndWaitingTexts) {
    const QString shortName = QString(80, u'a');
    EXPECT_EQ(TrayHintText(shortName), shortName);
    const QString longName = QString(70, u'b') + QString(11, u'c');
    EXPECT_EQ(TrayHintText(longName), QStringLiteral("...") + longName.right(77));
    EXPECT_EQ(TaskbarText("/var/log/a.log", true), QStringLiteral("Wx a.log"));
    EXPECT_EQ(TaskbarText("/var/log/a.log", false), QStringLiteral("Wexlo /var/log/a.log"));
    EXPECT_EQ(TaskbarText(":STDIN", true), QStringLiteral("Wx :STDIN"));

    struct Case {
        bool autotimer, fastRead;
        int counter;
        bool worker;
        const char* text;
    } cases[] = {{false, true, 3, true, "F+Waiting (3s)*"},
                 {true, false, 0, false, "Autowait. (0s)"},
                 {true, true, 12, false, "F+Autowait. (12s)"},
                 {false, false, -1, true, "Waiting (-1s)*"}};
    for (const Case& c : cases)
        EXPECT_EQ(WaitingText(c.autotimer, c.fastRead, c.counter, c.worker),
                  QString::fromLatin1(c.text));
}

TEST(TickTexts, FilePaneNamesEveryEncodingAndMarksAutomaticOnes) {
    const TDateTime age = DateTimeFromQt(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    const QString ageText = FormatDateTime(QStringLiteral("ddddd tt"), age);
    EXPECT_EQ(FilePaneText(899, age, txUTF8, 0),
              QStringLiteral("Size=899 b, Age=") + ageText + QStringLiteral(", Type=UTF8 (A)"));
    EXPECT_EQ(FilePaneText(899, age, txAnsiOrByte, 2),
              QStringLiteral("Size=899 b, Age=") + ageText + QStringLiteral(", Type=Ansi/B"));
    const struct {
        TxFileType type;
        const char* name;
    } names[] = {{txAnsiOrByte, "Ansi/B"}, {txUTF8, "UTF8"},
                 {txUTF16, "UTF16"},       {txUTF16BIG, "UTF16B"},
                 {txUTF32, "UTF32"},       {txUTF32BIG, "UTF32B"},
                 {txRTF, "RTF"},           {txWDOC, "DOC"},
                 {txOEMOrByte, "OEM/B"},   {static_cast<TxFileType>(42), "?"}};
    for (const auto& n : names)
        EXPECT_EQ(FileTypeName(n.type), QString::fromLatin1(n.name));
}

TEST(TickTexts, RefreshAdaptation) {
    // Off: the interval stays.
    EXPECT_EQ(AdaptRefreshRate(false, true, 10, 5, 7, 1000), 7);
    // A change brings back the definition's rate, or a slow pass + 1.
    EXPECT_EQ(AdaptRefreshRate(true, true, 0, 120, 60, 0), 120);
    EXPECT_EQ(AdaptRefreshRate(true, true, 4, 1, 1, 0), 5);
    // Quiet: one more second once the quiet time exceeds the interval, at most 60.
    EXPECT_EQ(AdaptRefreshRate(true, false, 0, 120, 120, 121), 60);
    EXPECT_EQ(AdaptRefreshRate(true, false, 0, 1, 3, 3), 3);
    EXPECT_EQ(AdaptRefreshRate(true, false, 0, 1, 3, 4), 4);
    EXPECT_EQ(AdaptRefreshRate(true, false, 0, 1, 60, 4000), 60);
    int rate = 1;
    for (int pass = 0; pass < 100; ++pass)
        rate = AdaptRefreshRate(true, false, 0, 1, rate, 100000);
    EXPECT_EQ(rate, 60);
}

TEST(TickTexts, ThreadPrioritiesOfTheSetting) {
    EXPECT_EQ(ThreadPriorityOf(1), QThread::IdlePriority);
    EXPECT_EQ(ThreadPriorityOf(4), QThread::NormalPriority);
    EXPECT_EQ(ThreadPriorityOf(7), QThread::TimeCriticalPriority);
    EXPECT_EQ(ThreadPriorityOf(0), QThread::NormalPriority);
    EXPECT_EQ(ThreadPriorityOf(8), QThread::NormalPriority);
}

// --- Following a file -------------------------------------------------------------------------

TEST_P(TickModeTest, AGrowingFileShowsItsNewestLineAfterTheNextPass) {
    const QString log = file("grow.log");
    writeFile(log, "first\n");
    TFormTail& w = make(GetParam());
    follow(w, log);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("first"));
    EXPECT_EQ(w.findChild<QLabel*>("LabelFn")->text(), log);
    EXPECT_EQ(control<QAction>(w, "Start1")->text(), QStringLiteral("Stop ") + log);

    // The writer appends a line once a tick has shown the one before, so ticks and appends
    // take turns in whatever order the scheduler picks.
    std::atomic<bool> writing{true};
    std::atomic<int> written{0};
    std::atomic<int> seen{0};
    std::thread writer([&] {
        for (int i = 1; i <= 8 && writing; ++i) {
            while (seen < i - 1 && writing)
                std::this_thread::yield();
            QFile f(log);
            if (f.open(QIODevice::Append))
                f.write(QByteArray("line ") + QByteArray::number(i) + '\n');
            f.close();
            written = i;
        }
    });
    ASSERT_TRUE(waitFor(
        [&] {
            const int before = written;
            forcedTick(w);
            // Every line written before the pass began is shown by it.
            const int shown = before > 0 || lastLine(w) != QStringLiteral("first")
                                  ? lastLine(w).mid(5).toInt()
                                  : 0;
            EXPECT_GE(shown, before);
            seen = std::max(seen.load(), shown);
            return seen >= 8;
        },
        60000));
    writing = false;
    writer.join();
    forcedTick(w);
    EXPECT_EQ(lastLine(w), QStringLiteral("line 8"));
    EXPECT_EQ(memo(w)->lineCount(), 9);
    EXPECT_TRUE(info(w).startsWith(QStringLiteral("Lines read= 9 - ")));
    EXPECT_TRUE(pane(w, "RzStatusPaneTime")->text().startsWith(QStringLiteral("T=")));
    EXPECT_TRUE(pane(w, "RzStatusPaneFile")->text().startsWith(QStringLiteral("Size=")));
    EXPECT_EQ(state(w),
              WaitingText(false, inside(w).FileManager().GetCurTailFileOrDEF()->GetFastRead(),
                          inside(w).RefreshCounter(), GetParam()));
    w.SetTailStatus(tsStop);
    EXPECT_EQ(state(w), QStringLiteral("STOPPED"));
    EXPECT_EQ(w.CurTailThread(), nullptr);
}

// The window's ticks follow a growing file by reading what grew, with the window's defaults
// (the automatic offset on, Kill space on, no filter), with a filter and with Kill space off, in
// a whole-file window and in windows larger than the file: each tick goes on from the last one
// and reads a few bytes more than were written, and shows what a fresh read shows.
TEST_P(TickModeTest, AGrowingFileIsReadOnFromTheLastTick) {
    const struct {
        const char* name;
        int windowKB; // 0: the whole file
        const char* filter;
        bool killSpace;
        int lines;
    } cases[] = {
        {"defaults, whole file", 0, "", true, 60000},
        {"filter, whole file", 0, "ERROR", true, 60000},
        {"Kill space off, whole file", 0, "", false, 60000},
        {"filter, a window larger than the file", 4096, "ERROR", true, 4000},
        {"defaults, a window larger than the file", 4096, "", true, 4000},
    };
    for (const auto& c : cases) {
        const QString log = file(QString("growing%1.log").arg(c.name));
        QByteArray bytes;
        for (int i = 0; i < c.lines; ++i)
            bytes += numberedLine(i);
        writeFile(log, bytes);
        TFormTail& w = followWith(log, c.windowKB, c.killSpace, c.filter);
        constexpr int kTicks = 6;
        // What was written, the last line again and the bytes before it checked: no more.
        EXPECT_LT(growTicking(w, log, bytes, kTicks, c.name), kTicks * 3 * 4096) << c.name;
        // The view shows every line the filter keeps, as Kill space leaves it.
        EXPECT_TRUE(memo(w)->Lines() == shownLines(bytes, c.killSpace, c.filter)) << c.name;
        w.SetTailStatus(tsStop);
    }
}

// The window's ticks follow a file that grows under a window of a fixed size, whose start moves
// on at each tick, by reading what grew and a stretch at the window's new start: with the
// window's defaults and with Kill space off, each tick goes on from the last one and shows what
// the new window holds, its first line cut where the window begins.
TEST_P(TickModeTest, AFixedWindowWhoseStartMovesOnIsReadOnFromTheLastTick) {
    const struct {
        const char* name;
        bool killSpace;
    } cases[] = {{"defaults", true}, {"Kill space off", false}};
    constexpr int kWindowKB = 256;
    constexpr int64_t window = int64_t{kWindowKB} * 1024;
    for (const auto& c : cases) {
        const QString log = file(QString("fixed %1.log").arg(c.name));
        QByteArray bytes;
        for (int i = 0; bytes.size() < 2 * window; ++i)
            bytes += numberedLine(i);
        writeFile(log, bytes);
        TFormTail& w = followWith(log, kWindowKB, c.killSpace, "");
        constexpr int kTicks = 6;
        // What was written, the last line again, the bytes before it checked and a stretch at
        // the window's start: far from the window at each tick.
        EXPECT_LT(growTicking(w, log, bytes, kTicks, c.name), kTicks * 4 * 4096) << c.name;
        // The view shows the window's lines, the first cut where the window begins.
        EXPECT_TRUE(memo(w)->Lines() == shownLines(bytes.right(window), c.killSpace, "")) << c.name;
        w.SetTailStatus(tsStop);
    }
}

TEST_P(TickModeTest, TheTimerFollowsAFileByItself) {
    const QString log = file("timer.log");
    writeFile(log, "a\n");
    TFormTail& w = make(GetParam());
    follow(w, log);
    tickTimer(w)->setInterval(20);
    tickTimer(w)->start();
    appendFile(log, "b\nlast one\n");
    EXPECT_TRUE(waitFor([&] { return lastLine(w) == QStringLiteral("last one"); }));
    w.SetTailStatus(tsStop);
    EXPECT_FALSE(tickTimer(w)->isActive());
    EXPECT_FALSE(w.TickRunning());
}

TEST_P(TickModeTest, TruncationAndRotationShowTheNewContent) {
    const QString log = file("rot.log");
    writeFile(log, "old 1\nold 2\nold 3\n");
    TFormTail& w = make(GetParam());
    follow(w, log);
    EXPECT_EQ(lastLine(w), QStringLiteral("old 3"));
    // Truncated in place.
    writeFile(log, "new A\n");
    forcedTick(w);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("new A"));
    // Rotated by rename: the name now holds a fresh file.
    ASSERT_EQ(
        ::rename(QFile::encodeName(log).constData(), QFile::encodeName(log + ".1").constData()), 0);
    writeFile(log, "fresh\n");
    forcedTick(w);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("fresh"));
}

// The followed file goes: the pass says so in the view, drops the alert mail that waits and
// forgets when the last one went out, and the passes after it read again at once. The mails go
// to an SMTP server on 127.0.0.1.
TEST_P(TickModeTest, ADeletedFileIsReportedAndReadAgainAtOnce) {
    test::SmtpTestServer server;
    ASSERT_TRUE(server.StartSmtp()) << server.StdErr().toStdString();
    const QString log = file("gone.log");
    writeFile(log, "here\nFATAL one\n");
    TFormTail& w = make(GetParam());
    const std::shared_ptr<TDefTailFile> def = inside(w).FileManager().TailFileList.DefTail();
    def->SetAlarm(true);
    def->SetAlarmStr(QStringLiteral("FATAL"));
    def->SetAlertSendEMAIL(true);
    def->SetAlertEMAIL(QStringLiteral("ops@example.org"));
    def->SetAlertSendEMAILEvery(0);
    def->SetRefreshRate(5);
    test::useSmtpServer(w, server.Port());
    const TMailAlert& mail = inside(w).MailAlert();
    const auto sendEnded = [&] { return waitFor([&] { return !inside(w).MailSender().Busy(); }); };
    // The first alert goes out at once; the second waits for the interval.
    follow(w, log);
    ASSERT_TRUE(waitFor([&] { return server.MessageCount() == 1; }));
    ASSERT_TRUE(sendEnded());
    ASSERT_NE(mail.LastAlarmEmailDT(), 0);
    def->SetAlertSendEMAILEvery(3600);
    appendFile(log, "FATAL two\n");
    forcedTick(w);
    ASSERT_EQ(mail.nbpendingalert(), 1);

    ASSERT_TRUE(QFile::remove(log));
    forcedTick(w);
    EXPECT_TRUE(
        lastLine(w).endsWith(QStringLiteral(" - File ") + log + QStringLiteral(" not found now !")))
        << lastLine(w).toStdString();
    EXPECT_EQ(info(w), QString());
    EXPECT_TRUE(inside(w).LastTailFName().isEmpty());
    EXPECT_EQ(mail.nbpendingalert(), 0);
    EXPECT_TRUE(mail.AlarmEMailBody().isEmpty());
    EXPECT_EQ(mail.LastAlarmEmailDT(), 0);
    EXPECT_FALSE(inside(w).MailSender().Busy());
    // The forced tick that found it missing does not force the next one.
    EXPECT_FALSE(w.ReloadRequested());
    // A pass that is not forced finds it missing again and asks for a read at once: the next
    // tick reads although its counter has not run out.
    w.SetTicksUntilRead(1);
    w.Timer1Timer();
    ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
    EXPECT_TRUE(w.ReloadRequested());
    EXPECT_EQ(inside(w).RefreshCounter(), 5);
    writeFile(log, "back\nFATAL three\n");
    w.Timer1Timer();
    ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
    EXPECT_EQ(lastLine(w), QStringLiteral("FATAL three"));
    // No mail went out since the first, and the next one holds only the new alert: it goes out
    // at once, the last mail's time forgotten.
    ASSERT_TRUE(waitFor([&] { return server.MessageCount() == 2; }));
    ASSERT_TRUE(sendEnded());
    const QString body = server.Message(2)["body"].toString();
    EXPECT_TRUE(body.contains(QStringLiteral("LINE=[FATAL three]"))) << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("FATAL two"))) << body.toStdString();
    EXPECT_EQ(server.MessageCount(), 2);
}

TEST_P(TickModeTest, AFifoIsNeverOpened) {
    QDir().mkpath(file("logs"));
    writeFile(file("logs/a.log"), "regular\n");
    const QByteArray fifo = QFile::encodeName(file("logs/z.log"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    TFormTail& w = make(GetParam());
    // A pattern passes over it; named directly, it counts as not found. Opening it for reading
    // would block the pass and the stop for ever.
    follow(w, file("logs/*.log"));
    EXPECT_EQ(followedName(w), file("logs/a.log"));
    EXPECT_EQ(lastLine(w), QStringLiteral("regular"));
    w.SetTailStatus(tsStop);
    follow(w, file("logs/z.log"));
    EXPECT_EQ(followedName(w), file("logs/z.log"));
    EXPECT_TRUE(lastLine(w).endsWith(QStringLiteral(" not found now !")));
    forcedTick(w);
    // No reader ever had it open: a writer that does not wait is refused.
    const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, ENXIO);
    if (fd >= 0)
        ::close(fd);
    w.SetTailStatus(tsStop);
    EXPECT_EQ(state(w), QStringLiteral("STOPPED"));
}

TEST_P(TickModeTest, AHugeWindowThatCannotBeHadIsReportedNotFatal) {
    const QString log = file("big.log");
    writeFile(log, QByteArray(20000, 'x') + "\nend\n");
    TFormTail& w = make(GetParam());
    inside(w).Engine().readBuffer().SetAllocationLimitForTesting(ByteCount{4096});
    w.findChild<QLineEdit*>("EditComboBox")->setText(log);
    w.SetTailStatus(tsStart);
    tickTimer(w)->stop();
    ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
    // 0 KB: as much as fits, which the buffer refuses here.
    w.findChild<QSpinBox*>("RzSpinEditBufKo")->setValue(0);
    forcedTick(w);
    EXPECT_TRUE(info(w).startsWith(QStringLiteral("Exception : "))) << info(w).toStdString();
    EXPECT_TRUE(pane(w, "RzStatusPaneTime")->text().startsWith(QStringLiteral("T=")));
    inside(w).Engine().readBuffer().SetAllocationLimitForTesting(ByteCount{0});
    // While the file and the settings stay as they are, the same window is not asked for
    // again; a reload asks for it.
    const int64_t tried = inside(w).Engine().PassesTried();
    for (int i = 0; i < 3; ++i) {
        w.SetTicksUntilRead(1);
        w.Timer1Timer();
        ASSERT_TRUE(waitFor([&] { return !w.TickRunning(); }));
    }
    EXPECT_EQ(inside(w).Engine().PassesTried(), tried);
    EXPECT_TRUE(info(w).startsWith(QStringLiteral("Exception : Out of memory: ")));
    EXPECT_TRUE(
        info(w).endsWith(QStringLiteral("(read again when the file changes or on a reload)")))
        << info(w).toStdString();
    forcedTick(w);
    EXPECT_EQ(inside(w).Engine().PassesTried(), tried + 1);
    EXPECT_EQ(lastLine(w), QStringLiteral("end"));
    w.SetTailStatus(tsStop);
    EXPECT_FALSE(inside(w).Engine().readBuffer().allocated());
}

// The error of a pass, also one run by the worker, reaches the trace log: the window writes it
// from what the pass handed over.
TEST_P(TickModeTest, APassThatRunsOutOfMemoryIsTraced) {
    const QString log = file("traced.log");
    writeFile(log, QByteArray(20000, 'x') + "\nend\n");
    DebugMode = true;
    TFormTail& w = make(GetParam());
    inside(w).Engine().readBuffer().SetAllocationLimitForTesting(ByteCount{4096});
    follow(w, log);
    ASSERT_TRUE(info(w).startsWith(QStringLiteral("Exception : Out of memory")))
        << info(w).toStdString();
    const QByteArray trace = test::readFile(LogFileName());
    DebugMode = false;
    EXPECT_TRUE(trace.contains("ERROR : TFormTail.DoWexlo = Out of memory: a read buffer"))
        << trace.toStdString();
}

TEST_P(TickModeTest, ClearShowsOnlyWhatComesAfterTheShownWindow) {
    const QString log = file("clear.log");
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += QByteArray(48, static_cast<char>('a' + i % 26)) + "\r\n"; // 10,000 bytes
    writeFile(log, text);
    TFormTail& w = make(GetParam());
    follow(w, log);
    EXPECT_EQ(memo(w)->lineCount(), 200);
    w.RequestClearView();
    forcedTick(w);
    EXPECT_EQ(inside(w).NewLineOffset(), 10000);
    EXPECT_TRUE(memo(w)->toPlainText().isEmpty());
    appendFile(log, "after clear\n");
    forcedTick(w);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("after clear"));
}

TEST_P(TickModeTest, StopDuringALongPassReturnsPromptly) {
    const QString log = file("long.log");
    QByteArray text;
    while (text.size() < 1200000)
        text += "nothing to see in this line at all\n";
    writeFile(log, text);
    TFormTail& w = make(GetParam());
    followWithLongSearch(w, log);
    if (GetParam()) {
        w.RequestReload();
        w.Timer1Timer();
        ASSERT_TRUE(waitFor(
            [&] { return state(w).startsWith("Reading at ") && state(w).mid(11).toInt() > 2000; }));
        w.SetTailStatus(tsStop);
    } else {
        // On the UI thread the stop is asked for from the pass's own event processing (once the
        // search has begun) and carried out when the tick has ended.
        bool asked = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &w, [&] {
            if (asked || !state(w).startsWith("Reading at ") || state(w).mid(11).toInt() <= 2000)
                return;
            asked = true;
            w.SetTailStatus(tsStop);
            EXPECT_EQ(w.TailStatus(), tsStart);
        });
        poll.start(0);
        w.RequestReload();
        w.Timer1Timer();
        EXPECT_TRUE(asked);
    }
    // The search ended at the stop, long before its thousand cycles (the speed is measured in
    // bench/).
    EXPECT_EQ(w.TailStatus(), tsStop);
    EXPECT_EQ(state(w), QStringLiteral("STOPPED"));
    EXPECT_FALSE(w.TickRunning());
    // The search ended early: the offset is far from the spin's maximum.
    EXPECT_LT(w.findChild<QSpinBox*>("RzSpinEditOffset")->value(), 900000);
}

TEST_P(TickModeTest, ClosingWhileAWorkerRunsDoesNotHang) {
    const QString log = file("close.log");
    QByteArray text;
    while (text.size() < 600000)
        text += "quiet line of the file\n";
    writeFile(log, text);
    TFormTail& w = make(GetParam());
    followWithLongSearch(w, log);
    w.RequestReload();
    w.Timer1Timer();
    // A hang here is what the test looks for: the guard ends the program with a message.
    test::HangGuard guard("closing the window while a worker runs", 60000);
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, TickModeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Worker" : "UiThread"; });

// --- Start, stop and the view -----------------------------------------------------------------

// One worker thread serves the ticks of a start, at the priority of the setting, and the stop
// ends it; the next start has a new one.
TEST_F(TickTest, OneWorkerThreadServesEveryTickOfAStart) {
    const QString log = file("worker.log");
    writeFile(log, "line 0\n");
    TFormTail& w = make(true);
    inside(w).SetGlobalParameter("threadprio", 2);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        follow(w, log);
        const std::map<int, int> worker = workerThreads();
        ASSERT_EQ(worker.size(), 1u);
        EXPECT_EQ(worker.begin()->second, NiceValueForPriority(QThread::LowestPriority));
        for (int i = 1; i <= 5; ++i) {
            appendFile(log, "line " + QByteArray::number(i) + "\n");
            forcedTick(w);
            EXPECT_EQ(lastLine(w), QStringLiteral("line ") + QString::number(i));
            EXPECT_EQ(workerThreads(), worker);
        }
        w.SetTailStatus(tsStop);
        EXPECT_EQ(w.CurTailThread(), nullptr);
        // Joined, the thread leaves the system's list a moment later.
        EXPECT_TRUE(waitFor([] { return workerThreads().empty(); }));
        writeFile(log, "line 0\n");
    }
}

TEST_F(TickTest, StartTakesTheDefinitionAndStopKeepsTheOffsetOfTheSameFile) {
    const QString log = file("s.log");
    writeFile(log, "x\n");
    writeFile(iniPath(),
              "[\\Software\\Korvane\\KRVTail\\files]\n"
              "Path0=" +
                  log.toUtf8() +
                  "\nAlias0=Mine\n"
                  "Killspace0=O\nTabsVal0=12\nAlarmStr0=ERR\nFilterStr0=WARN\nAutooffset0=N\n");
    TFormTail& w = make(false);
    auto* alert = w.findChild<QCheckBox*>("CheckBoxAlert");
    follow(w, log);
    EXPECT_EQ(w.findChild<QComboBox*>("RzComboBoxAlarm")->currentText(), QStringLiteral("ERR"));
    EXPECT_EQ(w.findChild<QComboBox*>("RzComboBoxFilter")->currentText(), QStringLiteral("WARN"));
    EXPECT_FALSE(alert->isChecked());
    EXPECT_FALSE(w.findChild<QLineEdit*>("EditComboBox")->isVisible() && w.isVisible());
    EXPECT_FALSE(w.findChild<QWidget*>("RzBitBtnStart")->isVisibleTo(&w));
    EXPECT_TRUE(w.findChild<QWidget*>("RzBitBtnStop")->isVisibleTo(&w));
    EXPECT_TRUE(w.findChild<QWidget*>("PanelCB")->isVisibleTo(&w));
    w.findChild<QSpinBox*>("RzSpinEditOffset")->setValue(77);
    w.SetTailStatus(tsStop);
    EXPECT_TRUE(w.findChild<QWidget*>("RzBitBtnStart")->isVisibleTo(&w));
    EXPECT_FALSE(w.findChild<QWidget*>("PanelCB")->isVisibleTo(&w));
    EXPECT_EQ(inside(w).OldOffset(), 77);
    EXPECT_EQ(control<QAction>(w, "Start1")->text(), QStringLiteral("Start Mine - ") + log);
    // The same physical file keeps the offset; another one starts at 0.
    w.SetTailStatus(tsStart);
    EXPECT_EQ(w.findChild<QSpinBox*>("RzSpinEditOffset")->value(), 77);
    w.SetTailStatus(tsStop);
    writeFile(file("other.log"), "y\n");
    w.findChild<QLineEdit*>("EditComboBox")->setText(file("other.log"));
    w.SetTailStatus(tsStart);
    EXPECT_EQ(w.findChild<QSpinBox*>("RzSpinEditOffset")->value(), 0);
    w.SetTailStatus(tsStop);
}

TEST_F(TickTest, StopStoresTheNewSizeAfterReloadingTheIniFile) {
    const QString log = file("size.log");
    writeFile(log, "x\n");
    writeFile(iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\n"
                         "Path0=" +
                             log.toUtf8() + "\nWindowWidth0=640\nWindowHeight0=420\n");
    TFormTail& w = make(true);
    follow(w, log);
    // Another window saves an entry meanwhile.
    writeFile(iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\n"
                         "Path0=" +
                             log.toUtf8() +
                             "\nWindowWidth0=640\nWindowHeight0=420\n"
                             "Path1=/var/log/other.log\n");
    w.resize(700, 500);
    w.SetTailStatus(tsStop);
    IniFile ini;
    ASSERT_TRUE(ini.load(iniPath()));
    EXPECT_EQ(ini.value(kFiles, "WindowWidth0"), QStringLiteral("700"));
    EXPECT_EQ(ini.value(kFiles, "WindowHeight0"), QStringLiteral("500"));
    EXPECT_EQ(ini.value(kFiles, "Path1"), QStringLiteral("/var/log/other.log"));
    EXPECT_TRUE(prompter->errors.isEmpty()) << prompter->errors.join('\n').toStdString();
}

TEST_F(TickTest, NewLineOnlyShowsOnlyWhatIsWrittenAfterTheStart) {
    const QString log = file("nlo.log");
    writeFile(log, "before 1\nbefore 2\n");
    writeFile(iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\nNewlineOnlydef=O\n");
    TFormTail& w = make(false);
    follow(w, log);
    EXPECT_EQ(inside(w).NewLineOffset(), 18);
    EXPECT_TRUE(memo(w)->toPlainText().isEmpty());
    EXPECT_TRUE(info(w).endsWith(QStringLiteral(" - [NEWLINES]")));
    appendFile(log, "after\n");
    forcedTick(w);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("after"));
}

TEST_F(TickTest, TheViewKeepsItsPlaceFollowsTheEndAndSelectsAgain) {
    const QString log = file("view.log");
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text += "row " + QByteArray::number(i) + "\n";
    writeFile(log, text);
    TFormTail& w = make(false);
    w.resize(600, 400);
    w.show();
    follow(w, log);
    QScrollBar* bar = memo(w)->verticalScrollBar();
    // At the end it follows the end.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(w.IsScrolledToEnd());
    EXPECT_TRUE(w.findChild<QLabel*>("ImageBottom")->isVisibleTo(&w));
    appendFile(log, "row 300\n");
    forcedTick(w);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled up, the same first line number stays on top; the marker says so.
    bar->setValue(40);
    // "row 45" selected on its line.
    memo(w)->setSelection(TextPos(45, 0), TextPos(45, 6));
    bar->setValue(40);
    appendFile(log, "row 301\nrow 45\n");
    forcedTick(w);
    EXPECT_EQ(bar->value(), 40);
    EXPECT_FALSE(w.IsScrolledToEnd());
    EXPECT_TRUE(w.findChild<QLabel*>("ImageMiddle")->isVisibleTo(&w));
    // The last occurrence of the selected text is selected.
    EXPECT_EQ(memo(w)->selectedText(), QStringLiteral("row 45"));
    EXPECT_EQ(memo(w)->selectionStart(), (TextPos(QtSize(memo(w)->lineCount()) - 1, 0)));
    EXPECT_EQ(memo(w)->Lines().last(), QStringLiteral("row 45"));
    // With AlwaysScrollV, every update goes to the end.
    inside(w).SetGlobalParameter("alwaysscroll", true);
    bar->setValue(10);
    appendFile(log, "row 302\n");
    forcedTick(w);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(TickTest, SameTextOrAHeldMouseButtonLeavesTheViewAlone) {
    const QString log = file("same.log");
    writeFile(log, "one\ntwo\n");
    TFormTail& w = make(false);
    follow(w, log);
    const TDateTime changed = inside(w).LastMemoChangeDT();
    // The clock moves on before the next tick, so that a change would show in the time.
    ASSERT_TRUE(waitFor([&] { return Now() > changed; }));
    forcedTick(w);
    EXPECT_EQ(inside(w).LastMemoChangeDT(), changed);
    QTest::mousePress(memo(w)->viewport(), Qt::LeftButton);
    ASSERT_TRUE(inside(w).MouseButtonDown());
    appendFile(log, "three\n");
    forcedTick(w);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("one\ntwo"));
    QTest::mouseRelease(memo(w)->viewport(), Qt::LeftButton);
    ASSERT_FALSE(inside(w).MouseButtonDown());
    forcedTick(w);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_GT(inside(w).LastMemoChangeDT(), changed);
}

TEST_F(TickTest, PositionPrefixOnlyInWorkerMode) {
    const QString log = file("pos.log");
    writeFile(log, "a\nb\n");
    for (bool worker : {false, true}) {
        TFormTail& w = make(worker);
        follow(w, log);
        control<QAction>(*control<QMenu>(w, "PopupMenuPosition"), "ItemPos75")->trigger();
        ASSERT_EQ(inside(w).CurTailPosition(), 75);
        forcedTick(w);
        EXPECT_EQ(info(w).startsWith(QStringLiteral("[75%] - ")), worker);
        window.reset();
    }
}

TEST_F(TickTest, TheFilterExpressionIsCompiledOncePerChangeOfItsText) {
    const QString log = file("filter.log");
    QByteArray text;
    for (int i = 0; i < 500; ++i)
        text += (i % 7 ? "plain " : "ERROR ") + QByteArray::number(i) + "\n";
    writeFile(log, text);
    TFormTail& w = make(true);
    w.findChild<QCheckBox*>("CheckBoxFilter")->setChecked(true);
    w.findChild<QComboBox*>("RzComboBoxFilter")->setEditText("ERR(OR)");
    w.findChild<QCheckBox*>("CheckBoxAlert")->setChecked(true);
    w.findChild<QComboBox*>("RzComboBoxAlarm")->setEditText("ERROR 4");
    follow(w, log);
    forcedTick(w);
    forcedTick(w);
    EXPECT_EQ(inside(w).Engine().filterCache().compileCount(), 1);
    EXPECT_EQ(inside(w).Engine().alertCache().compileCount(), 1);
    EXPECT_TRUE(info(w).startsWith(QStringLiteral("Lines read= 500 - Lines "
                                                  "filtered= 428")))
        << info(w).toStdString();
    w.findChild<QComboBox*>("RzComboBoxFilter")->setEditText("plain 1");
    forcedTick(w);
    EXPECT_EQ(inside(w).Engine().filterCache().compileCount(), 2);
}

TEST_F(TickTest, FastReadSkipsAnUnchangedFile) {
    const QString log = file("fast.log");
    writeFile(log, "a\n");
    writeFile(iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\nFastReaddef=O\n");
    TFormTail& w = make(false);
    follow(w, log);
    ASSERT_TRUE(inside(w).FileManager().GetCurTailFileOrDEF()->GetFastRead());
    memo(w)->setPlainText("edited by hand");
    // Not forced, same file, same date: nothing read, the view is not touched.
    w.SetTicksUntilRead(1);
    w.Timer1Timer();
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("edited by hand"));
    EXPECT_TRUE(state(w).startsWith(QStringLiteral("F+Waiting (")));
    // A forced tick reads.
    forcedTick(w);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("a"));
}

TEST_F(TickTest, ATickWhileOneRunsIsDropped) {
    const QString log = file("drop.log");
    writeFile(log, "a\n");
    TFormTail& w = make(false);
    follow(w, log);
    w.SetTicksUntilRead(5);
    int counterInside = -1;
    // The tick counts 5 down to 4; one asked for from its event processing does not run.
    ASSERT_TRUE(test::duringTick(w, [&] {
        counterInside = inside(w).RefreshCounter();
        w.Timer1Timer();
        EXPECT_EQ(inside(w).RefreshCounter(), counterInside);
        EXPECT_EQ(w.TailingStateForTesting().Tick(), TTailingState::ETick::OnUiThread);
    }));
    EXPECT_EQ(counterInside, 4);
    EXPECT_EQ(inside(w).RefreshCounter(), 4);
    EXPECT_FALSE(w.TickRunning());
    w.Timer1Timer();
    EXPECT_EQ(inside(w).RefreshCounter(), 3);
}

TEST_F(TickTest, StandardInputIsFollowedAsStdin) {
    TFormTail& w = make(false);
    follow(w, ":STDIN");
    EXPECT_EQ(followedName(w), QStringLiteral(":STDIN"));
    EXPECT_FALSE(lastLine(w).endsWith(QStringLiteral(" not found now !")));
    EXPECT_TRUE(info(w).startsWith(QStringLiteral("Lines read= ")));
    w.SetTailStatus(tsStop);
}

TEST_F(TickTest, ABlankPhysicalNameAddsTheNoFileNameLine) {
    TFormTail& w = make(false);
    w.findChild<QLineEdit*>("EditComboBox")->setText("   ");
    w.SetTailStatus(tsStart);
    EXPECT_EQ(w.TailStatus(), tsStop);
    EXPECT_TRUE(lastLine(w).endsWith(QStringLiteral(" - No filename entered !")));
}

} // namespace
} // namespace wexlo
