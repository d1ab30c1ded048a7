// The main window's costs per tick, offscreen and in a private home:
//   BM_IdleTick        a tick with "FastRead" on and the file unchanged, on the UI thread, the
//                      window not shown: the tick's own work;
//   BM_IdleTickShown   the same with the window shown: the repaints of the panes it changes
//                      (processed by the tick's own event processing) included;
//   BM_IdleTickWorker  the same tick run by a worker thread with its hand-overs (for comparison);
//   BM_IdleTickRead    a tick with the default settings ("FastRead" off), on the UI thread, the
//                      window shown, the file unchanged for longer than its times take to settle:
//                      the pass gives the last result again;
//   BM_IdleTickReadWorker  the same with the worker thread (the default settings);
//   BM_View500k        the view's text replaced by 512,000 bytes of lines, scrolled to the end;
//   BM_View500kScheme  the same with the view painting by a colour-coding scheme.
#include "bench/window/BenchScheme.h"
#include "platform/CommandLine.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "tests/support/FormTailTestAccess.h"
#include "util/VantuLog.h"
#include "util/gui/VantuSysInfoGui.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace wexlo {
namespace {

QTemporaryDir* home = nullptr;

QString writeLog(const QString& name, const QByteArray& bytes) {
    const QString path = home->path() + u'/' + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
    return path;
}

QTimer* tickTimer(const TFormTail& w) {
    return w.findChild<QTimer*>(QStringLiteral("Timer1"));
}

std::unique_ptr<TFormTail> makeWindow(bool worker, const QString& log, bool shown = true,
                                      bool fastRead = true) {
    auto w = std::make_unique<TFormTail>();
    const TFormTailTestAccess inside(*w);
    inside.SetGlobalParameter("usethread", worker);
    inside.FileManager().TailFileList.DefTail()->SetFastRead(fastRead);
    w->resize(800, 600);
    if (shown)
        w->show();
    w->findChild<QLineEdit*>(QStringLiteral("EditComboBox"))->setText(log);
    w->SetTailStatus(tsStart);
    tickTimer(*w)->stop();
    while (w->TickRunning())
        QCoreApplication::processEvents();
    return w;
}

QByteArray logText(int64_t bytes, char tag) {
    QByteArray text;
    int i = 0;
    while (text.size() < bytes) {
        QByteArray line = "2024-06-11 10:00:00 [worker-" + QByteArray::number(i % 17) + "] " + tag +
                          " request " + QByteArray::number(i) + " handled in 12 ms by host x\n";
        text += line;
        ++i;
    }
    text.truncate(bytes - 1);
    text += '\n';
    return text;
}

// A log written once, whose times have settled (the engine reads a file again while they are
// recent).
QString settledLog() {
    static const QString log = [] {
        const QString path = writeLog(QStringLiteral("settled.log"), logText(64 * 1024, 'S'));
        QThread::msleep(static_cast<unsigned long>(TTailEngine::kSettledNs / 1000000 + 100));
        return path;
    }();
    return log;
}

void runTicks(benchmark::State& state, bool worker, bool shown, bool fastRead = true) {
    const QString log =
        fastRead ? writeLog(QStringLiteral("idle.log"), logText(64 * 1024, 'A')) : settledLog();
    auto w = makeWindow(worker, log, shown, fastRead);
    const TTailEngine& engine = TFormTailTestAccess(*w).Engine();
    const int64_t reads = engine.FileWindowsRead();
    for (auto _ : state) {
        // The counter reaches 0: a read pass that finds the file unchanged.
        w->SetTicksUntilRead(1);
        w->Timer1Timer();
        while (w->TickRunning())
            QCoreApplication::processEvents();
    }
    if (!w->StatePane().text().contains(QStringLiteral("Waiting (")) ||
        w->StatePane().text().startsWith(QStringLiteral("F+")) != fastRead)
        state.SkipWithError("the tick did not end with the waiting text");
    if (engine.FileWindowsRead() != reads)
        state.SkipWithError("the passes read the unchanged file again");
    w->SetTailStatus(tsStop);
}

void BM_IdleTick(benchmark::State& state) {
    runTicks(state, false, false);
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

void BM_IdleTickShown(benchmark::State& state) {
    runTicks(state, false, true);
}
BENCHMARK(BM_IdleTickShown)->Unit(benchmark::kMicrosecond);

void BM_IdleTickWorker(benchmark::State& state) {
    runTicks(state, true, true);
}
BENCHMARK(BM_IdleTickWorker)->Unit(benchmark::kMicrosecond);

void BM_IdleTickRead(benchmark::State& state) {
    runTicks(state, false, true, false);
}
BENCHMARK(BM_IdleTickRead)->Unit(benchmark::kMicrosecond);

void BM_IdleTickReadWorker(benchmark::State& state) {
    runTicks(state, true, true, false);
}
BENCHMARK(BM_IdleTickReadWorker)->Unit(benchmark::kMicrosecond);

void BM_View500k(benchmark::State& state) {
    const QString log = writeLog(QStringLiteral("view.log"), "x\n");
    auto w = makeWindow(false, log);
    const TLineList a(QString::fromLatin1(logText(512000, 'A')).split(u'\n', Qt::SkipEmptyParts));
    const TLineList b(QString::fromLatin1(logText(512000, 'B')).split(u'\n', Qt::SkipEmptyParts));
    TailPassState p;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        w->UpdateView(p, flip ? a : b, true);
        // The repaint the update asked for.
        QCoreApplication::processEvents();
    }
    const QScrollBar* bar =
        w->findChild<TMemo*>(QStringLiteral("MemoTailColor"))->verticalScrollBar();
    if (bar->value() != bar->maximum() || bar->maximum() == 0)
        state.SkipWithError("the view did not follow the end");
    state.SetBytesProcessed(state.iterations() * 512000);
    w->SetTailStatus(tsStop);
}
BENCHMARK(BM_View500k)->Unit(benchmark::kMillisecond);

// BM_View500k with the view painting by the bench scheme: the update must not grow with it.
void BM_View500kScheme(benchmark::State& state) {
    const QString log = writeLog(QStringLiteral("view.log"), "x\n");
    auto w = makeWindow(false, log);
    TMemo* memo = w->findChild<TMemo*>(QStringLiteral("MemoTailColor"));
    memo->SetColorCoding(bench::LoadBenchScheme(home->path()));
    memo->SetEnableColor(true);
    const TLineList a(QString::fromLatin1(logText(512000, 'A')).split(u'\n', Qt::SkipEmptyParts));
    const TLineList b(QString::fromLatin1(logText(512000, 'B')).split(u'\n', Qt::SkipEmptyParts));
    TailPassState p;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        w->UpdateView(p, flip ? a : b, true);
        QCoreApplication::processEvents();
    }
    if (!memo->EnableColor())
        state.SkipWithError("the view did not paint in colour");
    state.SetBytesProcessed(state.iterations() * 512000);
    w->SetTailStatus(tsStop);
}
BENCHMARK(BM_View500kScheme)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wexlo

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir dir;
    wexlo::home = &dir;
    // A private home: the benchmark never reads or writes the user's own settings.
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toLocal8Bit());
    QDir().mkpath(dir.path() + "/.config/wexlo");
    wexlo::SetProcessArguments({QStringLiteral("/usr/bin/wexlo")});
    wexlo::InitProgramInfo();
    char* qtArgv[] = {argv[0], nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
