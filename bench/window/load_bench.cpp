// A whole-file window as a user starts one, beside the program's own headless pass, each a new
// process (so that its peak resident memory is its own):
//   BM_WindowWhole64m  wexlo-window-load on a generated 64 MB log: the main window with a read
//                      buffer of 0, from the start of the process until the view has painted
//                      the log's last line;
//   BM_PassWhole64m    wexlo-pass on the same log with a window of 0 (the whole file), its lines
//                      written to /dev/null;
//   BM_WindowWhole1g, BM_PassWhole1g  the same on a 1 GB log, with WEXLO_BENCH_BIG=1 only.
// And the two parts of the window's time beside the pass:
//   BM_WindowOneLine   the same window on a log of one line: what starting the window costs
//                      before and after any reading;
//   BM_PassWhole64mKillSpace  wexlo-pass on the 64 MB log with spaces compacted, as a saved
//                      definition does by default (so as the window reads it).
// The summary gives each one's peak resident memory (the median of its runs) against the file's
// size, beside the goals.
#include "bench/engine/BenchLog.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QTemporaryDir* tempDir = nullptr;
constexpr int64_t k64m = 64LL * 1024 * 1024;
constexpr int64_t k1g = 1024LL * 1024 * 1024;
// The size that names the log of one line: no bytes are counted for it.
constexpr int64_t kOneLine = 0;

QString logPath(int64_t bytes) {
    if (bytes == k1g)
        return tempDir->path() + "/whole1g.log";
    return tempDir->path() + (bytes == k64m ? "/whole64m.log" : "/oneline.log");
}

// How a row runs its child.
enum class ERun { Window, Pass, PassKillSpace };

// The lines of the log: its line feeds, and one more for a last line without one.
qint64 lineCount(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    qint64 lines = 0;
    char last = '\n';
    for (QByteArray part = f.read(1 << 20); !part.isEmpty(); part = f.read(1 << 20)) {
        lines += part.count('\n');
        last = part.back();
    }
    return lines + (last != '\n' ? 1 : 0);
}

// Peak resident memory of each run, in kilobytes, by benchmark.
std::map<std::string, std::vector<long>> peaks;

// Runs program with args (standard output to /dev/null) and waits: its wall time in seconds and
// its own peak resident memory; a negative time when it failed.
double runChild(const QString& program, const QStringList& args, long& peakKB) {
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    argv.reserve(bytes.size() + 1);
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return -1;
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    peakKB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void runRows(benchmark::State& state, const char* name, ERun run, int64_t bytes) {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString path = logPath(bytes);
    const bool window = run == ERun::Window;
    const QString program = dir + (window ? "/wexlo-window-load" : "/wexlo-pass");
    QStringList args;
    if (run == ERun::PassKillSpace)
        args << QStringLiteral("--kill-space");
    args << path << (window ? QString::number(lineCount(path)) : QStringLiteral("0"));
    for (auto _ : state) {
        long peak = 0;
        const double seconds = runChild(program, args, peak);
        if (seconds < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(seconds);
        peaks[name].push_back(peak);
        state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

long median(std::vector<long> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void summary(FILE* out, bool big) {
    struct Row {
        const char* name;
        int64_t bytes;
        double goal;
    };
    const Row rows[] = {{"BM_WindowWhole64m", k64m, 2},
                        {"BM_PassWhole64m", k64m, 0},
                        {"BM_WindowOneLine", kOneLine, 0},
                        {"BM_WindowWhole1g", k1g, 1.5},
                        {"BM_PassWhole1g", k1g, 0}};
    for (const Row& r : rows) {
        if ((r.bytes == k1g && !big) || peaks[r.name].empty())
            continue;
        const double mb = static_cast<double>(median(peaks[r.name])) / 1024.0;
        if (r.bytes == kOneLine) {
            std::fprintf(out, "%s: peak resident memory %.1f MB\n", r.name, mb);
            continue;
        }
        const double ratio = mb * 1024 * 1024 / double(r.bytes);
        if (r.goal > 0)
            std::fprintf(out,
                         "%s: peak resident memory %.1f MB = %.2f x the file (goal <= %.1f: %s)\n",
                         r.name, mb, ratio, r.goal, ratio <= r.goal ? "met" : "MISSED");
        else
            std::fprintf(out, "%s: peak resident memory %.1f MB = %.2f x the file\n", r.name, mb,
                         ratio);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    tempDir = &dir;
    const bool big = qEnvironmentVariable("WEXLO_BENCH_BIG") == QStringLiteral("1");
    wexlo::bench::WriteGeneratedLog(logPath(k64m), k64m, wexlo::bench::BenchSeed());
    if (big)
        wexlo::bench::WriteGeneratedLog(logPath(k1g), k1g, wexlo::bench::BenchSeed());
    {
        QFile one(logPath(kOneLine));
        if (!one.open(QIODevice::WriteOnly) || one.write("the one line of the log\n") < 0)
            return 2;
    }
    const auto add = [](const char* name, ERun run, int64_t bytes) -> void {
        benchmark::RegisterBenchmark(
            name, [name, run, bytes](benchmark::State& st) { runRows(st, name, run, bytes); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    add("BM_WindowWhole64m", ERun::Window, k64m);
    add("BM_PassWhole64m", ERun::Pass, k64m);
    add("BM_WindowOneLine", ERun::Window, kOneLine);
    add("BM_PassWhole64mKillSpace", ERun::PassKillSpace, k64m);
    if (big) {
        add("BM_WindowWhole1g", ERun::Window, k1g);
        add("BM_PassWhole1g", ERun::Pass, k1g);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const QByteArray summaryPath = qgetenv("WEXLO_BENCH_SUMMARY");
    FILE* out = summaryPath.isEmpty() ? stdout : std::fopen(summaryPath.constData(), "w");
    if (out) {
        summary(out, big);
        if (out != stdout)
            std::fclose(out);
    }
    return 0;
}
