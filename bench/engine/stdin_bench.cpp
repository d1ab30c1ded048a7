// Standard input as users feed it: a producer writes 15 MB into a pipe as fast as it can, and
// the time its writes take is measured, with the real program reading the pipe as ":STDIN"
// (started with "/start" under the offscreen platform, in a private home) and with cat reading
// it. Before the table, a summary checks that the pass after such a producer shows its newest
// line, with the window's bytes before it, and what a pass of a whole-input window takes once
// the input grew.
#include "engine/TailPass.h"
#include "platform/FileDescriptor.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace wexlo;

namespace {

constexpr int64_t k15m = 15LL * 1000 * 1000;

// 15 MB of numbered lines, the last one "line 000000000 last".
const QByteArray& producerBytes() {
    static const QByteArray bytes = [] {
        QByteArray b;
        for (int64_t i = 0; b.size() < k15m; ++i) {
            b += "line " + QByteArray::number(i).rightJustified(9, '0') + " of the producer\n";
        }
        b += "the producer's last line\n";
        return b;
    }();
    return bytes;
}

// Writes the bytes into fd in blocks of 64 KB, as a producer writing as fast as it can; the
// seconds the writes took, or -1 when one failed.
double produce(int fd) {
    const QByteArray& bytes = producerBytes();
    const auto start = std::chrono::steady_clock::now();
    for (qsizetype at = 0; at < bytes.size(); at += 65536) {
        const size_t n = static_cast<size_t>(std::min<qsizetype>(65536, bytes.size() - at));
        if (!writeAll(fd, bytes.constData() + at, n)) {
            return -1;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Starts argv with standard input from the read end of a new pipe, its output to /dev/null and
// env added to the environment; gives the write end, or -1.
pid_t startReading(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> environment(env);
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    writeEnd = fds[1];
    return pid;
}

// One run of the producer into argv; the seconds its writes took, or -1. The reader is ended
// by its pid.
double producerInto(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int writeEnd = -1;
    const pid_t pid = startReading(argv, env, writeEnd);
    if (pid < 0) {
        ::close(writeEnd);
        return -1;
    }
    const double seconds = produce(writeEnd);
    ::close(writeEnd);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds;
}

void producerRows(benchmark::State& state, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env) {
    for (auto _ : state) {
        const double seconds = producerInto(argv, env);
        if (seconds < 0) {
            state.SkipWithError("the producer's writes failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * producerBytes().size());
}

void BM_StdinProducerCat15m(benchmark::State& state) {
    producerRows(state, {"/bin/cat"}, {});
}
BENCHMARK(BM_StdinProducerCat15m)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_StdinProducerWexlo15m(benchmark::State& state) {
    QTemporaryDir home;
    QDir(home.path()).mkpath("config");
    QDir(home.path()).mkpath("runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string h = home.path().toStdString();
    producerRows(state, {WEXLO_PROGRAM, ":STDIN", "/start"},
                 {"QT_QPA_PLATFORM=offscreen", "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config",
                  "XDG_RUNTIME_DIR=" + h + "/runtime"});
}
BENCHMARK(BM_StdinProducerWexlo15m)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The engine's side of the same: the producer writes all while no pass runs, then one pass.
void summary(FILE* out) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(out, "stdin_15m: no pipe\n");
        return;
    }
    TTailEngine engine(fds[0]);
    TPassSettings s;
    s.fileName = kStdinName.toString();
    s.windowBytes = WindowBytesFromKB(50);
    engine.RunPass(s);
    const double seconds = produce(fds[1]);
    ::close(fds[1]);
    while (engine.stdinAccumulator().arrivedBytes() < ByteCount{producerBytes().size()}) {
        ::usleep(1000);
    }
    const TPassResult r = engine.RunPass(s);
    const bool newest =
        !r.lines.isEmpty() && r.lines.last() == QStringView(u"the producer's last line");
    std::fprintf(out,
                 "stdin_15m: the producer's writes took %.3f s with no pass running; the next "
                 "pass shows %lld lines (%lld bytes) ending with the newest line: %s; %.1f MB "
                 "held\n",
                 seconds, static_cast<long long>(QtSize(r.lines.size())),
                 static_cast<long long>(r.bytesRead.get()), newest ? "yes" : "NO",
                 static_cast<double>(engine.stdinAccumulator().retainedBytes().get()) / 1e6);
    ::close(fds[0]);
}

// A whole-input window after the producer's 15 MB, grown by 64 KB of lines before each of 20
// passes: what a pass takes of the kept bytes, and how long it takes.
void growthSummary(FILE* out) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(out, "stdin_grown: no pipe\n");
        return;
    }
    TTailEngine engine(fds[0]);
    TPassSettings s;
    s.fileName = kStdinName.toString();
    s.windowBytes = WindowBytesFromKB(0);
    engine.RunPass(s);
    produce(fds[1]);
    const QByteArray more = producerBytes().left(65536);
    int64_t arrived = producerBytes().size();
    while (engine.stdinAccumulator().arrivedBytes() < ByteCount{arrived}) {
        ::usleep(1000);
    }
    engine.RunPass(s);
    const int64_t taken = engine.FileBytesRead();
    const int64_t resumed = engine.ResumedPasses();
    constexpr int kPasses = 20;
    double seconds = 0;
    for (int i = 0; i < kPasses; ++i) {
        if (!writeAll(fds[1], more.constData(), static_cast<size_t>(more.size()))) {
            break;
        }
        arrived += more.size();
        while (engine.stdinAccumulator().arrivedBytes() < ByteCount{arrived}) {
            ::usleep(1000);
        }
        const auto start = std::chrono::steady_clock::now();
        engine.RunPass(s);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::fprintf(out,
                 "stdin_grown: a whole-input window of 15 MB grown by 64 KB: %lld of %d passes "
                 "went on, %.0f bytes taken and %.3f ms a pass\n",
                 static_cast<long long>(engine.ResumedPasses() - resumed), kPasses,
                 static_cast<double>(engine.FileBytesRead() - taken) / kPasses,
                 seconds * 1000 / kPasses);
    ::close(fds[1]);
    ::close(fds[0]);
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("WEXLO_BENCH_NO_SUMMARY")) {
        const QByteArray path = qgetenv("WEXLO_BENCH_SUMMARY");
        FILE* out = path.isEmpty() ? stdout : std::fopen(path.constData(), "w");
        if (out == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", path.constData());
            return 1;
        }
        summary(out);
        growthSummary(out);
        if (out != stdout) {
            std::fclose(out);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
