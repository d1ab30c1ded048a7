// A wildcard pattern resolved over a folder of 20,000 matching files, for each sort method: the
// first resolution after the folder changed (a file added or removed), and a later one of the
// unchanged folder; beside `ls` of the same folder and a plain readdir of it, in the same run.
// The folder is a private temporary one, removed at the end.
#include "settings/uListResolve.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using namespace wexlo;

namespace {

QTemporaryDir* tempDir = nullptr;
constexpr int kFiles = 20000;

QString folder() {
    return tempDir->path() + "/logs";
}

QString pattern() {
    return folder() + "/app-*.log";
}

// Sets the folder's modification time to seconds ago (its change is then settled) or to a new
// time of its own each call when seconds is 0.
void stampFolder(int64_t secondsAgo) {
    static int64_t distinct = 0;
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[1] = times[0];
    times[1].tv_sec -= secondsAgo > 0 ? secondsAgo : 100 + (++distinct % 100000);
    utimensat(AT_FDCWD, QFile::encodeName(folder()).constData(), times, 0);
}

void writeFolder() {
    const QByteArray dir = QFile::encodeName(folder());
    ::mkdir(dir.constData(), 0700);
    for (int i = 0; i < kFiles; ++i) {
        // Names whose numbers do not sort as text, and some other files beside them.
        const QByteArray name = dir + "/app-" + QByteArray::number((i * 7919) % 100000) + ".log";
        QFile f(QString::fromUtf8(name));
        if (!f.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("cannot write the folder");
        }
        f.write(QByteArray::number(i));
        if (i % 20 == 0) {
            QFile other(QString::fromUtf8(dir + "/other-" + QByteArray::number(i) + ".txt"));
            other.open(QIODevice::WriteOnly);
        }
    }
    stampFolder(600);
}

const int kSortName = 0;
const int kSortWriteTime = 1;
const int kSortCreationTime = 2;
const int kSortNumber = 3;

// The first resolution after a change: a file is added or removed before each one.
void firstAfterChange(benchmark::State& state, int sort) {
    const QString extra = folder() + "/app-extra.log";
    bool present = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (present) {
            QFile::remove(extra);
        } else {
            QFile f(extra);
            f.open(QIODevice::WriteOnly);
        }
        present = !present;
        stampFolder(0);
        state.ResumeTiming();
        QString result;
        LogicFnToPhysicalFn(pattern(), sort, result);
        benchmark::DoNotOptimize(result);
    }
    QFile::remove(extra);
    stampFolder(600);
}

// A later resolution of the same, unchanged folder.
void unchanged(benchmark::State& state, int sort) {
    QString result;
    LogicFnToPhysicalFn(pattern(), sort, result);
    for (auto _ : state) {
        LogicFnToPhysicalFn(pattern(), sort, result);
        benchmark::DoNotOptimize(result);
    }
}

void BM_ResolveNameChanged(benchmark::State& s) {
    firstAfterChange(s, kSortName);
}
void BM_ResolveNameUnchanged(benchmark::State& s) {
    unchanged(s, kSortName);
}
void BM_ResolveNumberChanged(benchmark::State& s) {
    firstAfterChange(s, kSortNumber);
}
void BM_ResolveNumberUnchanged(benchmark::State& s) {
    unchanged(s, kSortNumber);
}
void BM_ResolveWriteTimeChanged(benchmark::State& s) {
    firstAfterChange(s, kSortWriteTime);
}
void BM_ResolveWriteTimeUnchanged(benchmark::State& s) {
    unchanged(s, kSortWriteTime);
}
void BM_ResolveCreationTimeChanged(benchmark::State& s) {
    firstAfterChange(s, kSortCreationTime);
}
void BM_ResolveCreationTimeUnchanged(benchmark::State& s) {
    unchanged(s, kSortCreationTime);
}

// `ls` of the folder, its output thrown away.
void BM_Ls20k(benchmark::State& state) {
    for (auto _ : state) {
        QProcess ls;
        ls.setStandardOutputFile(QProcess::nullDevice());
        ls.start("ls", {folder()});
        if (!ls.waitForFinished(60000)) {
            state.SkipWithError("ls failed");
            break;
        }
    }
}

// The folder's names read by readdir, nothing else.
void BM_Readdir20k(benchmark::State& state) {
    const QByteArray dir = QFile::encodeName(folder());
    for (auto _ : state) {
        DIR* d = ::opendir(dir.constData());
        int64_t n = 0;
        while (const dirent* e = ::readdir(d)) {
            n += e->d_name[0] != 0;
        }
        ::closedir(d);
        benchmark::DoNotOptimize(n);
    }
}

#define RESOLVE_ROW(name)                                                                          \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime()
RESOLVE_ROW(BM_ResolveNameChanged);
RESOLVE_ROW(BM_ResolveNameUnchanged);
RESOLVE_ROW(BM_ResolveNumberChanged);
RESOLVE_ROW(BM_ResolveNumberUnchanged);
RESOLVE_ROW(BM_ResolveWriteTimeChanged);
RESOLVE_ROW(BM_ResolveWriteTimeUnchanged);
RESOLVE_ROW(BM_ResolveCreationTimeChanged);
RESOLVE_ROW(BM_ResolveCreationTimeUnchanged);
RESOLVE_ROW(BM_Ls20k);
RESOLVE_ROW(BM_Readdir20k);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    tempDir = &dir;
    try {
        writeFolder();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
