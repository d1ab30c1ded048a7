// One read pass of the engine over generated UTF-8 logs, and grep over the same file.
//   pass_500k: a 512,000-byte window, filter "ERROR|WARN" with 3 lines of context, alert "FATAL"
//   pass_64m:  the same over a 64 MB window of a 64 MB file, cold (a new engine each pass) and
//              warm (a later pass of the same engine), beside grep -E -B3 -A3; the same with
//              Kill space and with reverse DNS (a resolver that knows no names)
//   utf16_16m_grown: a whole-file UTF-16 window of 16 MB, no filter, grown by 64 KB before each
//              pass, with the bytes a pass reads of the file
//   regex_64m: the filters "ERR(OR)?\s+\d{3}" beside grep -P and "user=[a-z]+ .*timeout" beside
//              grep -E, warm
//   process_64m: the 64 MB pass as a user starts it, a new wexlo-pass process, beside grep -E
//   access_64m: an access log of 64 MB whose lines hold IPv4 addresses, words, warm, without and
//              with reverse DNS (the window's cache with a stand-in for the system's look-up, so
//              that no address is ever asked of the network; the names are all in the cache when
//              the timed passes run)
//   every_address_64m: an access log of 64 MB whose every line holds an address no other line
//              holds, words, warm, without and with reverse DNS: the names known to the cache,
//              one arriving before each pass (as while the resolver is at work: the cache
//              changes between any two passes), and settled
//   pass_1g:   with WEXLO_BENCH_BIG=1 only: words and "ERR(OR)?\s+\d{3}" over a 1 GB window of a
//              1 GB file, cold, beside grep -E and grep -P; the summary then also runs wexlo-pass
//              on it under /usr/bin/time, compares its output with grep's and gives its peak memory
// The generated logs live in a private temporary folder, removed at the end. Before the
// benchmark table, a summary checks that every row keeps grep's lines ("same lines" or
// "LINES DIFFER") and gives the peak resident memory.
#include "BenchLog.h"
#include "engine/TailFast.h"
#include "engine/TailPass.h"
#include "util/VantuReverseDns.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace wexlo;

namespace {

QTemporaryDir* tempDir = nullptr;

QString benchDir() {
    return tempDir->path();
}

QString log500k() {
    return benchDir() + "/log500k.txt";
}
QString log64m() {
    return benchDir() + "/log64m.txt";
}
constexpr int64_t k64m = 64LL * 1024 * 1024;
QString accessLog64m() {
    return benchDir() + "/access64m.txt";
}
QString everyAddressLog64m() {
    return benchDir() + "/every-address64m.txt";
}
QString log1g() {
    return benchDir() + "/log1g.txt";
}
constexpr int64_t k1g = 1024LL * 1024 * 1024;

// The 1 GB rows take a minute or more and 1 GB of disk: only when asked for.
bool bigRows() {
    return qEnvironmentVariable("WEXLO_BENCH_BIG") == QStringLiteral("1");
}

// A name source that knows no names.
class NoNames : public IHostNames {
public:
    QString NameByIP(const QString&, bool) override { return QString(); }
    bool AnyName(const std::function<bool(const QString&)>&) override { return false; }
};
NoNames noNames;

// A stand-in for the system's reverse look-up: answers at once, without the network, three
// addresses in four with a name and the others with none.
class StandInResolver : public IReverseResolver {
public:
    QString ResolveName(const QString& address) override {
        if (qHash(address) % 4 == 0) {
            return QString();
        }
        return QStringLiteral("client-") + QString(address).replace(u'.', u'-') +
               QStringLiteral(".example.net");
    }
};

// The window's reverse-DNS cache with the stand-in, its names all known: a first pass queues
// every address of the file, and the resolver has answered them all.
class KnownNames {
public:
    explicit KnownNames(const TPassSettings& s) : cache_(std::make_unique<StandInResolver>()) {
        TTailEngine engine;
        engine.RunPass(s, nullptr, &names_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (pending() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    IHostNames* names() { return &names_; }
    TReverseDNSNames& cacheNames() { return names_; }
    int64_t entries() const { return static_cast<int64_t>(cache_.Entries().size()); }

private:
    bool pending() const {
        const auto entries = cache_.Entries();
        return std::any_of(entries.begin(), entries.end(),
                           [](const TReverseDNS::TEntry& e) { return e.Value == "#"; });
    }
    TReverseDNS cache_;
    TReverseDNSNames names_{cache_};
};

const QString kRegexDigits = QStringLiteral("ERR(OR)?\\s+\\d{3}");
const QString kRegexUser = QStringLiteral("user=[a-z]+ .*timeout");

TPassSettings passSettings(const QString& path, int64_t windowBytes,
                           const QString& filter = QStringLiteral("ERROR|WARN")) {
    TPassSettings s;
    s.fileName = path;
    s.fileType = txUTF8;
    s.windowBytes = ByteCount{windowBytes};
    s.filterOn = true;
    s.filterPattern = filter;
    s.linesBefore = LineCount{3};
    s.linesAfter = LineCount{3};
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
        cut.before = static_cast<int>(std::max<int64_t>(0, s.linesBefore.get()));
        cut.after = static_cast<int>(std::max<int64_t>(0, s.linesAfter.get()));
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
bool runGrep(const QString& path, const QString& out, const QString& mode = "-E",
             const QString& pattern = "ERROR|WARN") {
    QProcess grep;
    grep.setStandardOutputFile(out);
    grep.start("grep", {mode, "-B3", "-A3", pattern, path});
    return grep.waitForFinished(600000) && grep.exitStatus() == QProcess::NormalExit;
}

void BM_Pass500k(benchmark::State& state) {
    TTailEngine engine;
    engine.SetResumeAllowed(false);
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
    engine.SetResumeAllowed(false);
    TPassSettings s = passSettings(log500k(), 512000);
    s.forceLineByLine = true;
    for (auto _ : state) {
        TPassResult r = engine.RunPass(s);
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * 512000);
}
BENCHMARK(BM_Pass500kLineByLine)->Unit(benchmark::kMicrosecond);

// Passes of 64 MB take long enough that a few iterations per repetition suffice, and a fixed
// count keeps a loaded machine from stopping a row at one pass.
constexpr int kIterations64m = 4;

void BM_Pass64mCold(benchmark::State& state) {
    const TPassSettings s = passSettings(log64m(), k64m);
    for (auto _ : state) {
        TTailEngine engine;
        TPassResult r = engine.RunPass(s);
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * k64m);
}
BENCHMARK(BM_Pass64mCold)->Unit(benchmark::kMillisecond)->Iterations(kIterations64m)->UseRealTime();

// A later pass of the same engine over the whole window (not going on from the pass before it),
// with the settings s and the name source names.
void warmPass(benchmark::State& state, const TPassSettings& s, IHostNames* names = nullptr) {
    TTailEngine engine;
    engine.SetResumeAllowed(false);
    engine.RunPass(s, nullptr, names);
    for (auto _ : state) {
        TPassResult r = engine.RunPass(s, nullptr, names);
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * k64m);
}

void BM_Pass64mWarm(benchmark::State& state) {
    warmPass(state, passSettings(log64m(), k64m));
}
BENCHMARK(BM_Pass64mWarm)->Unit(benchmark::kMillisecond)->Iterations(kIterations64m)->UseRealTime();

// At each repetition: adds lines to the file at path (not timed) and times the engine's next
// pass of s.
void growAndPass(benchmark::State& state, TTailEngine& engine, const TPassSettings& s,
                 const QString& path, const QByteArray& lines) {
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(path);
        if (!file.open(QIODevice::Append) || file.write(lines) != lines.size()) {
            state.SkipWithError("cannot add to the log");
            break;
        }
        file.close();
        state.ResumeTiming();
        TPassResult r = engine.RunPass(s);
        benchmark::DoNotOptimize(r.lines.size());
    }
}

// The 64 MB window of a file that grows by 64 KB of lines before each pass: the pass goes on
// from where the one before left it (the window's start stays), reading what was added.
void BM_Pass64mGrown(benchmark::State& state) {
    const QString path = benchDir() + "/grown.txt";
    const QString more = benchDir() + "/more.txt";
    QFile::remove(path);
    if (!QFile::copy(log64m(), path)) {
        state.SkipWithError("no copy of the log");
        return;
    }
    bench::WriteGeneratedLog(more, 64 << 10, bench::BenchSeed() + 1);
    QFile added(more);
    if (!added.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no lines to add");
        return;
    }
    const QByteArray lines = added.readAll();
    TPassSettings s = passSettings(path, int64_t{1} << 30);
    TTailEngine engine;
    engine.RunPass(s);
    int64_t resumed = engine.ResumedPasses();
    growAndPass(state, engine, s, path, lines);
    if (engine.ResumedPasses() - resumed != static_cast<int64_t>(state.iterations())) {
        state.SkipWithError("a pass read the whole window");
    }
    state.SetBytesProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_Pass64mGrown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

// The generated log of bytes bytes as UTF-16 LE with its byte-order mark (about 2 x bytes).
QByteArray utf16Log(int64_t bytes, uint64_t seed) {
    const QString path = benchDir() + "/utf16-source.txt";
    bench::WriteGeneratedLog(path, bytes, seed);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    const QString text = QString::fromUtf8(file.readAll());
    QByteArray out("\xFF\xFE");
    for (const QChar ch : text) {
        out += static_cast<char>(ch.unicode() & 0xFF);
        out += static_cast<char>(ch.unicode() >> 8);
    }
    return out;
}

// A 16 MB UTF-16 window (a whole-file window, no filter) of a file that grows by 64 KB before
// each pass; bytes_per_pass: what a pass reads of the file.
void BM_Utf16Pass16mGrown(benchmark::State& state) {
    const QString path = benchDir() + "/grown16.txt";
    const QByteArray start = utf16Log(8 << 20, bench::BenchSeed() + 2);
    const QByteArray lines = utf16Log(32 << 10, bench::BenchSeed() + 3).mid(2);
    QFile file(path);
    if (start.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(start) != start.size()) {
        state.SkipWithError("cannot write the log");
        return;
    }
    file.close();
    TPassSettings s = passSettings(path, 0, QString());
    s.windowBytes = WindowBytesFromKB(0);
    s.fileType = txUTF16;
    s.filterOn = false;
    TTailEngine engine;
    engine.RunPass(s);
    const int64_t read = engine.FileBytesRead();
    growAndPass(state, engine, s, path, lines);
    state.counters["bytes_per_pass"] = static_cast<double>(engine.FileBytesRead() - read) /
                                       static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_Utf16Pass16mGrown)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_KillSpace64mWarm(benchmark::State& state) {
    TPassSettings s = passSettings(log64m(), k64m);
    s.killSpace = true;
    warmPass(state, s);
}
BENCHMARK(BM_KillSpace64mWarm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

void BM_ReverseDns64mWarm(benchmark::State& state) {
    TPassSettings s = passSettings(log64m(), k64m);
    s.reverseDNS = true;
    warmPass(state, s, &noNames);
}
BENCHMARK(BM_ReverseDns64mWarm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

void BM_AccessPass64mWarm(benchmark::State& state) {
    warmPass(state, passSettings(accessLog64m(), k64m));
}
BENCHMARK(BM_AccessPass64mWarm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

void BM_AccessReverseDns64mWarm(benchmark::State& state) {
    TPassSettings s = passSettings(accessLog64m(), k64m);
    s.reverseDNS = true;
    KnownNames known(s);
    warmPass(state, s, known.names());
}
BENCHMARK(BM_AccessReverseDns64mWarm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

// The cache's names as a window meets them while its resolver is still at work: a name arrives
// before every pass (Arrive), for an address that the log does not hold, as the resolver
// answers one queued address after another.
class ArrivingNames {
public:
    explicit ArrivingNames(KnownNames& known) : known_(known) {}
    // Queues a new address and waits until the resolver has answered it; false when it never
    // did.
    bool Arrive() {
        // 1.x.y.z stands first in the list order, which the resolver goes over from the end: it
        // is the last address of the resolver's pass.
        ++arrived_;
        const QString address = QStringLiteral("1.%1.%2.%3")
                                    .arg(arrived_ >> 16)
                                    .arg((arrived_ >> 8) & 255)
                                    .arg(arrived_ & 255);
        TReverseDNSNames& names = known_.cacheNames();
        names.NameByIP(address, true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (names.NameByIP(address, true) == address) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    KnownNames& known_;
    uint32_t arrived_ = 0;
};

void BM_EveryAddressPass64mWarm(benchmark::State& state) {
    warmPass(state, passSettings(everyAddressLog64m(), k64m));
}
BENCHMARK(BM_EveryAddressPass64mWarm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

// Every line holds another address, its name known to the cache; a name arrives before each
// pass.
void BM_EveryAddressReverseDns64mWarm(benchmark::State& state) {
    TPassSettings s = passSettings(everyAddressLog64m(), k64m);
    s.reverseDNS = true;
    KnownNames known(s);
    ArrivingNames arriving(known);
    TTailEngine engine;
    engine.SetResumeAllowed(false);
    engine.RunPass(s, nullptr, known.names());
    for (auto _ : state) {
        state.PauseTiming();
        if (!arriving.Arrive()) {
            state.SkipWithError("no name arrived");
            break;
        }
        state.ResumeTiming();
        TPassResult r = engine.RunPass(s, nullptr, known.names());
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * k64m);
}
BENCHMARK(BM_EveryAddressReverseDns64mWarm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

// The same with the names settled: the table of the pass before serves.
void BM_EveryAddressReverseDns64mSettled(benchmark::State& state) {
    TPassSettings s = passSettings(everyAddressLog64m(), k64m);
    s.reverseDNS = true;
    KnownNames known(s);
    warmPass(state, s, known.names());
}
BENCHMARK(BM_EveryAddressReverseDns64mSettled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

QString passProgram() {
    return QCoreApplication::applicationDirPath() + "/wexlo-pass";
}

// wexlo-pass with grep's settings (3 lines of context before and after), its lines to out.
bool runPassProcess(const QString& path, int64_t bytes, const QString& pattern,
                    const QString& out) {
    QProcess pass;
    pass.setStandardOutputFile(out);
    pass.start(passProgram(), {path, QString::number(bytes / 1024), pattern, "3", "FATAL"});
    return pass.waitForFinished(600000) && pass.exitStatus() == QProcess::NormalExit &&
           pass.exitCode() == 0;
}

// The new process's pass and grep's, each timed run of the one after an untimed run of the
// other: on a shared machine whose speed drifts, both rows see it alike, and their ratio (the
// goal of the first) is that of runs made side by side.
void processRows(benchmark::State& state, bool timePass) {
    const QString passOut = benchDir() + "/pass.txt";
    const QString grepOut = benchDir() + "/grep.txt";
    const auto pass = [&] { return runPassProcess(log64m(), k64m, "ERROR|WARN", passOut); };
    const auto grep = [&] { return runGrep(log64m(), grepOut); };
    for (auto _ : state) {
        state.PauseTiming();
        const bool other = timePass ? grep() : pass();
        state.ResumeTiming();
        if (!other || !(timePass ? pass() : grep())) {
            state.SkipWithError(timePass ? "wexlo-pass failed" : "grep failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * k64m);
}

void BM_PassProcess64m(benchmark::State& state) {
    processRows(state, true);
}
BENCHMARK(BM_PassProcess64m)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_RegexDigits64mWarm(benchmark::State& state) {
    warmPass(state, passSettings(log64m(), k64m, kRegexDigits));
}
BENCHMARK(BM_RegexDigits64mWarm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

void BM_RegexUser64mWarm(benchmark::State& state) {
    warmPass(state, passSettings(log64m(), k64m, kRegexUser));
}
BENCHMARK(BM_RegexUser64mWarm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

void BM_Pass64mPiecewise(benchmark::State& state) {
    PiecewisePass pass;
    const TPassSettings s = passSettings(log64m(), k64m);
    for (auto _ : state) {
        TPassResult r = pass.Run(s);
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * k64m);
}
BENCHMARK(BM_Pass64mPiecewise)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kIterations64m)
    ->UseRealTime();

void grepRows(benchmark::State& state, const QString& mode, const QString& pattern,
              const QString& path = log64m(), int64_t bytes = k64m) {
    const QString out = benchDir() + "/grep.txt";
    for (auto _ : state) {
        if (!runGrep(path, out, mode, pattern)) {
            state.SkipWithError("grep failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Grep64m(benchmark::State& state) {
    processRows(state, false);
}
BENCHMARK(BM_Grep64m)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_GrepDigits64m(benchmark::State& state) {
    grepRows(state, "-P", kRegexDigits);
}
BENCHMARK(BM_GrepDigits64m)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_GrepUser64m(benchmark::State& state) {
    grepRows(state, "-E", kRegexUser);
}
BENCHMARK(BM_GrepUser64m)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// The 1 GB rows, registered in main when asked for: a new engine for each pass.
void coldPass1g(benchmark::State& state, const QString& filter) {
    const TPassSettings s = passSettings(log1g(), k1g, filter);
    for (auto _ : state) {
        TTailEngine engine;
        TPassResult r = engine.RunPass(s);
        benchmark::DoNotOptimize(r.lines.size());
    }
    state.SetBytesProcessed(state.iterations() * k1g);
}
constexpr int kIterations1g = 3;

void registerBigRows() {
    const auto rows = {
        benchmark::RegisterBenchmark("BM_Pass1gCold",
                                     [](benchmark::State& st) { coldPass1g(st, "ERROR|WARN"); }),
        benchmark::RegisterBenchmark("BM_RegexDigits1gCold",
                                     [](benchmark::State& st) { coldPass1g(st, kRegexDigits); }),
        benchmark::RegisterBenchmark(
            "BM_Grep1g",
            [](benchmark::State& st) { grepRows(st, "-E", "ERROR|WARN", log1g(), k1g); }),
        benchmark::RegisterBenchmark(
            "BM_GrepDigits1g",
            [](benchmark::State& st) { grepRows(st, "-P", kRegexDigits, log1g(), k1g); }),
    };
    for (benchmark::internal::Benchmark* b : rows) {
        b->Unit(benchmark::kMillisecond)->Iterations(kIterations1g)->UseRealTime();
    }
}

long peakRssKB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

QStringList grepLines(const QString& mode, const QString& pattern, const QString& path = log64m()) {
    const QString out = benchDir() + "/grep-check.txt";
    runGrep(path, out, mode, pattern);
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    lines.removeAll("--");
    lines.removeAll(QString());
    return lines;
}

// The bytes of a file, without grep's group separators ("--" lines) when grepOutput.
QByteArray keptBytes(const QString& path, bool grepOutput) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray all = f.readAll();
    if (grepOutput) {
        all.replace("\n--\n", "\n");
    }
    return all;
}

// Every 64 MB row keeps grep's lines (Kill space and reverse DNS change none of these lines),
// the quick way where it applies; and the peak memory of the passes.
void summary(FILE* out) {
    const long rssBefore = peakRssKB();
    const QStringList words = grepLines("-E", "ERROR|WARN");
    struct Check {
        const char* row;
        TPassSettings settings;
        QStringList grep;
    };
    TPassSettings killSpace = passSettings(log64m(), k64m);
    killSpace.killSpace = true;
    TPassSettings reverseDns = passSettings(log64m(), k64m);
    reverseDns.reverseDNS = true;
    const Check checks[] = {
        {"regex_digits_64m", passSettings(log64m(), k64m, kRegexDigits),
         grepLines("-P", kRegexDigits)},
        {"pass_64m", passSettings(log64m(), k64m), words},
        {"kill_space_64m", killSpace, words},
        {"reverse_dns_64m", reverseDns, words},
        {"regex_user_64m", passSettings(log64m(), k64m, kRegexUser), grepLines("-E", kRegexUser)},
    };
    long rssFirst = 0;
    for (const Check& c : checks) {
        TTailEngine engine;
        const TPassResult r = engine.RunPass(c.settings, nullptr, &noNames);
        std::fprintf(out, "%s: %lld lines read, %lld shown (quick way: %s); grep shows %lld: %s\n",
                     c.row, static_cast<long long>(r.nbline.get()),
                     static_cast<long long>(QtSize(r.lines.size())), r.quick ? "yes" : "no",
                     static_cast<long long>(c.grep.size()),
                     r.lines == c.grep ? "same lines" : "LINES DIFFER");
        if (rssFirst == 0) {
            rssFirst = peakRssKB();
        }
    }
    // The new process keeps grep's lines, byte for byte.
    {
        const QString grepOut = benchDir() + "/grep-64m.txt";
        const QString passOut = benchDir() + "/pass-64m.txt";
        runGrep(log64m(), grepOut);
        const bool ran = runPassProcess(log64m(), k64m, "ERROR|WARN", passOut);
        std::fprintf(out, "process_64m: wexlo-pass %s: %s\n", ran ? "ran" : "FAILED",
                     ran && keptBytes(passOut, false) == keptBytes(grepOut, true) ? "same lines"
                                                                                  : "LINES DIFFER");
    }
    // The access log keeps grep's lines without reverse DNS, and as many with it (no name holds
    // a word), their addresses replaced.
    {
        const QStringList grep = grepLines("-E", "ERROR|WARN", accessLog64m());
        TPassSettings s = passSettings(accessLog64m(), k64m);
        TTailEngine engine;
        const TPassResult plain = engine.RunPass(s);
        s.reverseDNS = true;
        KnownNames known(s);
        const TPassResult named = engine.RunPass(s, nullptr, known.names());
        qsizetype replaced = 0;
        for (const QString& l : named.lines) {
            replaced += l.startsWith(u'[') || l.startsWith(u'?');
        }
        std::fprintf(out,
                     "access_64m: %lld lines shown (quick way: %s), grep shows %lld: %s; with "
                     "reverse DNS (%lld addresses in the cache) %lld shown (quick way: %s), %lld "
                     "of them beginning with a name or \"?address?\": %s\n",
                     static_cast<long long>(QtSize(plain.lines.size())), plain.quick ? "yes" : "no",
                     static_cast<long long>(grep.size()),
                     plain.lines == grep ? "same lines" : "LINES DIFFER",
                     static_cast<long long>(known.entries()),
                     static_cast<long long>(QtSize(named.lines.size())), named.quick ? "yes" : "no",
                     static_cast<long long>(replaced),
                     QtSize(named.lines.size()) == grep.size() &&
                             replaced == QtSize(named.lines.size())
                         ? "as many"
                         : "LINES DIFFER");
    }
    PiecewisePass pieces;
    TTailEngine engine;
    const TPassResult rp = pieces.Run(passSettings(log64m(), k64m));
    const TPassResult r = engine.RunPass(passSettings(log64m(), k64m));
    std::fprintf(out, "pass_64m read piecewise and indexed: %s\n",
                 rp.lines == r.lines && rp.nbline == r.nbline && rp.nbfiltre == r.nbfiltre &&
                         rp.alarmline == r.alarmline
                     ? "same lines"
                     : "LINES DIFFER");
    std::fprintf(out,
                 "peak resident memory after the first pass (regex): %.1f MB = %.2f x the window "
                 "(goal <= 2; %.1f MB before it, with grep's lines)\n",
                 double(rssFirst) / 1024.0, double(rssFirst) * 1024.0 / double(k64m),
                 double(rssBefore) / 1024.0);
    std::fflush(out);
}

// The 1 GB window: wexlo-pass (the whole program's pass, as bench/wexlo-pass runs it) under
// /usr/bin/time gives grep's lines, and its peak resident memory.
void summaryBig(FILE* out) {
    struct Check {
        const char* row;
        const char* mode;
        QString pattern;
    };
    const Check checks[] = {{"pass_1g", "-E", "ERROR|WARN"},
                            {"regex_digits_1g", "-P", kRegexDigits}};
    for (const Check& c : checks) {
        const QString grepOut = benchDir() + "/grep-1g.txt";
        const QString passOut = benchDir() + "/pass-1g.txt";
        const QString timeOut = benchDir() + "/time-1g.txt";
        runGrep(log1g(), grepOut, c.mode, c.pattern);
        QProcess pass;
        pass.setStandardOutputFile(passOut);
        pass.start("/usr/bin/time", {"-f", "%M %e", "-o", timeOut, passProgram(), log1g(),
                                     QString::number(k1g / 1024), c.pattern, "3", "FATAL"});
        const bool ran = pass.waitForFinished(600000) &&
                         pass.exitStatus() == QProcess::NormalExit && pass.exitCode() == 0;
        const QByteArray passLines = keptBytes(passOut, false);
        const QByteArray grepLines = keptBytes(grepOut, true);
        const QList<QByteArray> time = keptBytes(timeOut, false).trimmed().split(' ');
        const double peakMB = time.value(0).toDouble() / 1024.0;
        std::fprintf(
            out,
            "%s: wexlo-pass %s, %lld bytes shown, grep shows %lld: %s; wexlo-pass took %s s, "
            "peak resident memory %.1f MB = %.2f x the window (goal <= 2)\n",
            c.row, ran ? "ran" : "FAILED", static_cast<long long>(passLines.size()),
            static_cast<long long>(grepLines.size()),
            ran && passLines == grepLines ? "same lines" : "LINES DIFFER",
            time.value(1).constData(), peakMB, peakMB * 1024 * 1024 / k1g);
        QFile::remove(grepOut);
        QFile::remove(passOut);
    }
    std::fflush(out);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    tempDir = &dir;
    const uint64_t seed = bench::BenchSeed();
    bench::WriteGeneratedLog(log500k(), 512000, seed);
    bench::WriteGeneratedLog(log64m(), k64m, seed);
    bench::WriteAccessLog(accessLog64m(), k64m, seed);
    bench::WriteEveryAddressLog(everyAddressLog64m(), k64m, seed);
    if (bigRows()) {
        bench::WriteGeneratedLog(log1g(), k1g, seed);
        registerBigRows();
    }
    if (qEnvironmentVariableIsEmpty("WEXLO_BENCH_NO_SUMMARY")) {
        // WEXLO_BENCH_SUMMARY names a file for the summary; standard output otherwise.
        const QByteArray path = qgetenv("WEXLO_BENCH_SUMMARY");
        FILE* out = path.isEmpty() ? stdout : std::fopen(path.constData(), "w");
        if (out == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", path.constData());
            return 1;
        }
        summary(out);
        if (bigRows()) {
            summaryBig(out);
        }
        if (out != stdout) {
            std::fclose(out);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
