// The program as a user meets it: each row starts the real program (wexlo FILE /start) as a new
// process on the X server of WEXLO_BENCH_DISPLAY (bench/run starts an Xvfb of 1280x1024 for
// it), in a private home whose saved definition gives FILE its read buffer, and watches it from
// outside: the program's paint report (WEXLO_PAINT_REPORT, app/PaintReport.h) says when its
// view has painted a new last line, /proc/<pid> gives its CPU time, the bytes it read and its
// peak memory.
//   BM_XWindowWhole64m  a whole-file window (read buffer 0) on a generated 64 MB log, from the
//                       start of the process until the view has painted the log's last line;
//   BM_XWindowWhole1g   the same on 1 GB (WEXLO_BENCH_BIG=1 only);
//   BM_FollowWhole64m   a whole-file window on the 64 MB log growing by 64 KB a second (a
//                       piece every 100 ms), 20 s;
//   BM_FollowWhole1g    the same on 1 GB growing by 1 MB a second, 60 s (WEXLO_BENCH_BIG=1);
//   BM_FollowFixed64m   a window of 64 MB (65,536 KB) over the 64 MB log growing by 5 MB a
//                       second, 20 s.
// A growth row begins once the window shows the log's last line, and counts over its writes:
//   cpu_percent     user + system time of the process / wall time, in % of one core;
//   read_ratio      bytes the process read (rchar) / bytes appended;
//   peak_ratio      the process's peak resident memory (VmHWM) / the file's size at the end;
//   delay_median_ms, delay_max_ms  from the end of a piece's write to the first paint of a last
//                   line from that piece or a later one (a piece never painted counts as the
//                   whole run);
// each row runs once: its figures are averages over a run of many ticks already.
#include "bench/engine/BenchLog.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QTemporaryDir* tempDir = nullptr;
constexpr int64_t k64m = 64LL * 1024 * 1024;
constexpr int64_t k1g = 1024LL * 1024 * 1024;
// How long a row may wait for the program to show what it must before it counts as failed.
constexpr int64_t kLoadGuardNs = 600LL * 1000 * 1000 * 1000;

int64_t monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

QString logPath(int64_t bytes) {
    return tempDir->path() + (bytes == k1g ? "/user1g.log" : "/user64m.log");
}

// The generated log of bytes, ending with a line feed, made once per size.
QString generatedLog(int64_t bytes) {
    const QString path = logPath(bytes);
    if (!QFile::exists(path)) {
        wexlo::bench::WriteGeneratedLog(path, bytes, wexlo::bench::BenchSeed());
        QFile f(path);
        if (f.open(QIODevice::ReadWrite)) {
            f.seek(f.size() - 1);
            if (f.read(1) != "\n") {
                f.seek(f.size());
                f.write("\n");
            }
        }
    }
    return path;
}

qint64 lineCount(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    qint64 lines = 0;
    for (QByteArray part = f.read(1 << 20); !part.isEmpty(); part = f.read(1 << 20))
        lines += part.count('\n');
    return lines;
}

// One paint report of the program.
struct TPainted {
    int64_t ns = 0;
    int64_t lines = 0;
    std::string last;
};

// The program, started on file with a read buffer of bufferKB, and what it reported.
class TProgram {
public:
    TProgram(const QString& file, int bufferKB) {
        const QString home = tempDir->path() + "/home";
        QDir(home).removeRecursively();
        QDir().mkpath(home + "/.config/wexlo");
        QDir().mkpath(home + "/runtime");
        QFile::setPermissions(home + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(home + "/.config/wexlo/wexlo.ini");
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[\\Software\\Korvane\\KRVTail\\files]\nPath0=" + file.toLocal8Bit() +
                      "\nBufferkoVal0=" + QByteArray::number(bufferKB) + "\n");
        ini.close();
        const std::string display = qEnvironmentVariable("WEXLO_BENCH_DISPLAY").toStdString();
        std::vector<std::string> env = {"HOME=" + home.toStdString(),
                                        "XDG_CONFIG_HOME=" + home.toStdString() + "/.config",
                                        "XDG_RUNTIME_DIR=" + home.toStdString() + "/runtime",
                                        "QT_QPA_PLATFORM=xcb",
                                        "DISPLAY=" + display,
                                        "WEXLO_PAINT_REPORT=1"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" &&
                name != "QT_QPA_PLATFORM" && name != "DISPLAY")
                env.push_back(entry);
        }
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = WEXLO_PROGRAM;
        std::string path = file.toStdString();
        std::string start = "/start";
        char* argv[] = {program.data(), path.data(), start.data(), nullptr};
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        startNs_ = monotonicNs();
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] { Read(fd); });
    }
    ~TProgram() {
        Stop();
        if (reader_.joinable())
            reader_.join();
    }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    bool started() const { return pid_ > 0; }
    int64_t startNs() const { return startNs_; }

    // Waits for a report that ok accepts, until deadlineNs; that report, or none.
    bool WaitFor(const std::function<bool(const TPainted&)>& ok, int64_t deadlineNs,
                 TPainted* found) {
        std::unique_lock lock(mutex_);
        size_t seen = 0;
        for (;;) {
            for (; seen < painted_.size(); ++seen)
                if (ok(painted_[seen])) {
                    *found = painted_[seen];
                    return true;
                }
            if (ended_ || monotonicNs() > deadlineNs)
                return false;
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    std::vector<TPainted> Reports() {
        std::lock_guard lock(mutex_);
        return painted_;
    }

    // utime + stime in seconds, rchar in bytes, VmHWM in KB; 0 when unknown.
    double CpuSeconds() const {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) /
               double(::sysconf(_SC_CLK_TCK));
    }
    int64_t ReadBytes() const { return Field("io", "rchar:"); }
    int64_t PeakKB() const { return Field("status", "VmHWM:"); }

    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int64_t Field(const char* file, const char* name) const {
        QFile f(QStringLiteral("/proc/%1/%2").arg(pid_).arg(QLatin1String(file)));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(qsizetype(std::strlen(name))).trimmed().split(' ')[0].toLongLong();
        return 0;
    }

    void Read(int fd) {
        std::string buffer;
        char block[65536];
        for (;;) {
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            buffer.append(block, size_t(n));
            for (size_t end = buffer.find('\n'); end != std::string::npos;
                 end = buffer.find('\n')) {
                const std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                static const std::string tag = "wexlo-painted ";
                if (line.compare(0, tag.size(), tag) != 0)
                    continue;
                TPainted p;
                char* rest = nullptr;
                p.ns = std::strtoll(line.c_str() + tag.size(), &rest, 10);
                p.lines = std::strtoll(rest, &rest, 10);
                p.last = *rest == ' ' ? std::string(rest + 1) : std::string();
                std::lock_guard lock(mutex_);
                painted_.push_back(std::move(p));
                changed_.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    int64_t startNs_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TPainted> painted_;
    bool ended_ = false;
};

bool haveDisplay(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("WEXLO_BENCH_DISPLAY")) {
        state.SkipWithError("no X display (WEXLO_BENCH_DISPLAY)");
        return false;
    }
    return true;
}

void windowRows(benchmark::State& state, int64_t bytes) {
    if (!haveDisplay(state))
        return;
    const QString path = generatedLog(bytes);
    const qint64 lines = lineCount(path);
    for (auto _ : state) {
        TProgram program(path, 0);
        TPainted last;
        if (!program.started() ||
            !program.WaitFor([&](const TPainted& p) { return p.lines == lines; },
                             monotonicNs() + kLoadGuardNs, &last)) {
            state.SkipWithError("the program did not paint the log's last line");
            return;
        }
        state.SetIterationTime(double(last.ns - program.startNs()) / 1e9);
        state.counters["peak_ratio"] = double(program.PeakKB()) * 1024.0 / double(bytes);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The piece of about bytes that the writer appends as piece number piece: whole lines, the
// last one naming the piece.
QByteArray growthPiece(int64_t piece, int64_t bytes) {
    QByteArray out;
    char line[160];
    for (int i = 0; out.size() < bytes; ++i) {
        std::snprintf(line, sizeof line,
                      "2024-06-11 10:00:00.000 [worker-%d] INFO request %d of the growth handled "
                      "in 12 ms grow %06lld\n",
                      i % 17, i, static_cast<long long>(piece));
        out += line;
    }
    return out;
}

// The piece named by a painted last line, or -1.
int64_t pieceOf(const std::string& line) {
    const size_t at = line.rfind("grow ");
    return at == std::string::npos ? -1 : std::strtoll(line.c_str() + at + 5, nullptr, 10);
}

void followRows(benchmark::State& state, int64_t bytes, int bufferKB, int64_t bytesPerSecond,
                int seconds) {
    if (!haveDisplay(state))
        return;
    constexpr int kPiecesPerSecond = 10;
    const int64_t pieceBytes = bytesPerSecond / kPiecesPerSecond;
    for (auto _ : state) {
        // A copy of the log, ending with piece 0.
        const QString path = tempDir->path() + "/growing.log";
        QFile::remove(path);
        if (!QFile::copy(generatedLog(bytes), path)) {
            state.SkipWithError("cannot copy the log");
            return;
        }
        QFile log(path);
        if (!log.open(QIODevice::Append) || log.write(growthPiece(0, 200)) < 0 || !log.flush()) {
            state.SkipWithError("cannot write the log");
            return;
        }
        TProgram program(path, bufferKB);
        TPainted shown;
        if (!program.started() ||
            !program.WaitFor([](const TPainted& p) { return pieceOf(p.last) == 0; },
                             monotonicNs() + kLoadGuardNs, &shown)) {
            state.SkipWithError("the program did not show the log's last line");
            return;
        }
        const double cpu0 = program.CpuSeconds();
        const int64_t read0 = program.ReadBytes();
        const int64_t t0 = monotonicNs();
        const int pieces = seconds * kPiecesPerSecond;
        std::vector<int64_t> written(size_t(pieces) + 1, 0);
        int64_t appended = 0;
        for (int k = 1; k <= pieces; ++k) {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(t0 + int64_t(k) * 1000000000LL / kPiecesPerSecond)));
            const QByteArray piece = growthPiece(k, pieceBytes);
            if (log.write(piece) != piece.size() || !log.flush()) {
                state.SkipWithError("cannot write the log");
                return;
            }
            appended += piece.size();
            written[size_t(k)] = monotonicNs();
        }
        const int64_t t1 = monotonicNs();
        const double cpu1 = program.CpuSeconds();
        const int64_t read1 = program.ReadBytes();
        // The last piece gets a few ticks to be painted.
        TPainted end;
        program.WaitFor([&](const TPainted& p) { return pieceOf(p.last) >= pieces; },
                        monotonicNs() + 5000000000LL, &end);
        const int64_t peakKB = program.PeakKB();
        program.Stop();

        const std::vector<TPainted> reports = program.Reports();
        std::vector<double> delays;
        for (int k = 1; k <= pieces; ++k) {
            int64_t paintedNs = -1;
            for (const TPainted& p : reports)
                if (p.ns >= written[size_t(k)] && pieceOf(p.last) >= k) {
                    paintedNs = p.ns;
                    break;
                }
            delays.push_back(paintedNs < 0 ? double(t1 - t0) / 1e6
                                           : double(paintedNs - written[size_t(k)]) / 1e6);
        }
        std::sort(delays.begin(), delays.end());
        const double wall = double(t1 - t0) / 1e9;
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * (cpu1 - cpu0) / wall;
        state.counters["read_ratio"] = double(read1 - read0) / double(appended);
        state.counters["peak_ratio"] = double(peakKB) * 1024.0 / double(QFile(path).size());
        state.counters["delay_median_ms"] = delays[delays.size() / 2];
        state.counters["delay_max_ms"] = delays.back();
        QFile::remove(path);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    tempDir = &dir;
    const bool big = qEnvironmentVariable("WEXLO_BENCH_BIG") == QStringLiteral("1");
    const auto window = [](const char* name, int64_t bytes) {
        benchmark::RegisterBenchmark(name, [bytes](benchmark::State& st) { windowRows(st, bytes); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    const auto follow = [](const char* name, int64_t bytes, int bufferKB, int64_t perSecond,
                           int seconds) {
        benchmark::RegisterBenchmark(
            name,
            [=](benchmark::State& st) { followRows(st, bytes, bufferKB, perSecond, seconds); })
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(1)
            ->Unit(benchmark::kMillisecond);
    };
    window("BM_XWindowWhole64m", k64m);
    follow("BM_FollowWhole64m", k64m, 0, 64 * 1024, 20);
    follow("BM_FollowFixed64m", k64m, 64 * 1024, 5 * 1024 * 1024, 20);
    if (big) {
        window("BM_XWindowWhole1g", k1g);
        follow("BM_FollowWhole1g", k1g, 0, 1024 * 1024, 60);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
