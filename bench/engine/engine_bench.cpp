// One read pass of the engine over generated UTF-8 logs, and grep over the same file.
//   pass_500k: a 512,000-byte window, filter "ERROR|WARN" with 3 lines of context, alert "FATAL"
//   pass_64m:  the same over a 64 MB window of a 64 MB file, beside grep -E -B3 -A3
// Before the benchmark table, a summary compares the 64 MB pass with grep (medians, ratio), its
// peak resident memory with the window, and its output with grep's.
#include "BenchLog.h"
#include "tailwindow/engine/TailFast.h"
#include "tailwindow/engine/TailPass.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace wexlo;

namespace {

QString benchDir() {
    const QString dir = QDir::tempPath() + "/wexlo-engine-bench";
    QDir().mkpath(dir);
    return dir;
}

QString log500k() {
    return benchDir() + "/log500k.txt";
}
QString log64m() {
    return benchDir() + "/log64m.txt";
}
constexpr int64_t k64m = 64LL * 1024 * 1024;

TPassSettings passSettings(const QString& path, int64_t windowBytes) {
    TPassSettings s;
    s.fileName = path;
    s.fileType = txUTF8;
    s.windowBytes = ByteCount{windowBytes};
    s.filterOn = true;
    s.filterPattern = "ERROR|WARN";
    s.linesBefore = 3;
    s.linesAfter = 3;
    s.alertOn = true;
    s.alertPattern = "FATAL";
    return s;
}

// One cycle of a pass over a file as the engine runs it when the quick way applies, with the
// window read piece by piece and indexed while each piece is still in the cache (no offset
// search, no standard input).
class PiecewisePass {
public:
    TPassResult Run(const TPassSettings& s) {
        TPassResult result;
        TCutSettings cut;
        cut.fileType = s.fileType;
        cut.filterOn = s.filterOn;
        cut.filterPattern = !s.filterPattern.isEmpty();
        cut.alertOn = s.alertOn && !s.alertPattern.isEmpty();
        cut.before = std::max(0, s.linesBefore);
        cut.after = std::max(0, s.linesAfter);
        TXRegex* filter = filter_.Get(s.filterPattern);
        TXRegex* alert = cut.alertOn ? alert_.Get(s.alertPattern) : nullptr;
        const auto words = LiteralAlternatives(s.filterPattern);
        if (!QuickCutApplies(cut, s.filterPattern, filter != nullptr)) {
            return result;
        }
        const TFileRead read = ReadFileWindow(s.fileName, s.positionPercent, ByteCount{0},
                                              s.windowBytes, s.newLineOffset, s.fileType, buffer_,
                                              [&](const char* window, ByteCount readSoFar) {
                                                  if (readSoFar == ByteCount{0}) {
                                                      index_.Begin(window, *words);
                                                  } else {
                                                      index_.Add(readSoFar);
                                                  }
                                              });
        result.sizeBytes = read.sizeBytes;
        result.startByte = read.startByte;
        result.bytesRead = read.bytesRead;
        const char* bytes = buffer_.data();
        const ByteCount bom{read.startByte == kFileStart
                                ? ByteOrderMarkLength(s.fileType, bytes, read.bytesRead.get())
                                : 0};
        TLineProcessor processor(cut, filter, alert, nullptr);
        result.quick = QuickCut(bytes, read.bytesRead, bom, s.fileType, *words, cut.before,
                                processor, TProgressFn(), index_);
        result.lines = std::move(processor.display);
        result.nbline = processor.nbline;
        result.nbfiltre = processor.nbfiltre;
        result.alarmline = processor.alarmline;
        return result;
    }

private:
    TTailReadBuffer buffer_;
    TQuickScanIndex index_;
    TPatternCache filter_;
    TPatternCache alert_;
};

// grep writes to a file: with /dev/null as output it stops at the first match.
bool runGrep(const QString& path, const QString& out) {
    QProcess grep;
    grep.setStandardOutputFile(out);
    grep.start("grep", {"-E", "-B3", "-A3", "ERROR|WARN", path});
    return grep.waitForFinished(60000) && grep.exitStatus() == QProcess::NormalExit;
}

void BM_Pass500k(benchmark::State& state) {
    TTailEngine engine;
    const TPassSettings s = passSettings(log500k(), 512000);
    for (auto _ : state) {
        TPassResult r = engine.RunPass(s);
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * 512000);
}
BENCHMARK(BM_Pass500k)->Unit(benchmark::kMicrosecond);

void BM_Pass500kLineByLine(benchmark::State& state) {
    TTailEngine engine;
    TPassSettings s = passSettings(log500k(), 512000);
    s.forceLineByLine = true;
    for (auto _ : state) {
        TPassResult r = engine.RunPass(s);
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * 512000);
}
BENCHMARK(BM_Pass500kLineByLine)->Unit(benchmark::kMicrosecond);

void BM_Pass64m(benchmark::State& state) {
    TTailEngine engine;
    const TPassSettings s = passSettings(log64m(), k64m);
    for (auto _ : state) {
        TPassResult r = engine.RunPass(s);
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * k64m);
}
BENCHMARK(BM_Pass64m)->Unit(benchmark::kMillisecond);

void BM_Pass64mPiecewise(benchmark::State& state) {
    PiecewisePass pass;
    const TPassSettings s = passSettings(log64m(), k64m);
    for (auto _ : state) {
        TPassResult r = pass.Run(s);
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * k64m);
}
BENCHMARK(BM_Pass64mPiecewise)->Unit(benchmark::kMillisecond);

void BM_Grep64m(benchmark::State& state) {
    const QString out = benchDir() + "/grep.txt";
    for (auto _ : state) {
        if (!runGrep(log64m(), out)) {
            state.SkipWithError("grep failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * k64m);
}
BENCHMARK(BM_Grep64m)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long peakRssKB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The 64 MB pass beside grep: times, ratio, memory, and the same lines.
void summary() {
    const long rssBefore = peakRssKB();
    TTailEngine engine;
    const TPassSettings s = passSettings(log64m(), k64m);
    std::vector<double> pass;
    std::vector<double> piecewise;
    std::vector<double> grep;
    TPassResult r;
    TPassResult rp;
    PiecewisePass pieces;
    const QString out = benchDir() + "/grep.txt";
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        r = engine.RunPass(s);
        pass.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        rp = pieces.Run(s);
        piecewise.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        runGrep(log64m(), out);
        grep.push_back(t.nsecsElapsed() / 1e6);
    }
    const long rssAfter = peakRssKB();
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    QStringList grepLines = QString::fromUtf8(f.readAll()).split('\n');
    grepLines.removeAll("--");
    grepLines.removeAll(QString());
    const double p = median(pass);
    const double g = median(grep);
    std::printf("pass_64m: %.1f ms (quick way: %s), grep -E -B3 -A3: %.1f ms, ratio %.2f "
                "(goal <= 1.50)\n",
                p, r.quick ? "yes" : "no", g, p / g);
    const double pp = median(piecewise);
    std::printf("pass_64m read piecewise and indexed: %.1f ms, ratio %.2f, %s\n", pp, pp / g,
                rp.lines == r.lines && rp.nbline == r.nbline && rp.nbfiltre == r.nbfiltre &&
                        rp.alarmline == r.alarmline
                    ? "same result as the pass"
                    : "RESULT DIFFERS");
    std::printf("pass_64m: peak resident memory %.1f MB = %.2f x the window (goal < 6; %.1f MB "
                "before the pass)\n",
                rssAfter / 1024.0, rssAfter * 1024.0 / k64m, rssBefore / 1024.0);
    std::printf("pass_64m: %lld lines read, %lld filtered, %lld shown; grep shows %lld: %s\n",
                static_cast<long long>(r.nbline.get()), static_cast<long long>(r.nbfiltre.get()),
                static_cast<long long>(r.lines.size()), static_cast<long long>(grepLines.size()),
                r.lines == grepLines ? "same lines" : "LINES DIFFER");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const uint64_t seed = bench::BenchSeed();
    bench::WriteGeneratedLog(log500k(), 512000, seed);
    bench::WriteGeneratedLog(log64m(), k64m, seed);
    if (qEnvironmentVariableIsEmpty("WEXLO_BENCH_NO_SUMMARY")) {
        summary();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
