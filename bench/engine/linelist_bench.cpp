// The kept lines going on from one tick to the next over a fixed-size window of a growing file,
// a list of 1,000,000 lines held by the view as well (a copy):
//   BM_ReplaceFront: 1,000 lines dropped from the front and 3 put in front (a cut first line, a
//                    marker, a context line)
//   BM_RebuildList:  the same lines as a new list, the way without lines put in front
//   BM_Ticks:        tick after tick over a window of 100,000 lines (see there)
// The first two report the lines of the list a second.
#include "engine/LineList.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <chrono>

using namespace wexlo;

namespace {

constexpr qsizetype kLines = 1000000;
constexpr LineCount kDropped{1000};

const TLineList& window() {
    static const TLineList lines = [] {
        TLineList out;
        for (qsizetype i = 0; i < kLines; ++i) {
            out.append(QStringLiteral("2024-06-11 12:00:%1 INFO worker %2 request handled in %3 ms")
                           .arg(i % 60, 2, 10, QLatin1Char('0'))
                           .arg(i % 17)
                           .arg(i % 997));
        }
        return out;
    }();
    return lines;
}

const TLineList& head() {
    static const TLineList lines{u"request handled in 12 ms", u"... (1000)",
                                 u"2024-06-11 12:00:01 WARN worker 3 slow request"};
    return lines;
}

void BM_ReplaceFront(benchmark::State& state) {
    const TLineList& shown = window();
    for (auto _ : state) {
        TLineList next = shown;
        next.replaceFront(kDropped, head());
        benchmark::DoNotOptimize(next.size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReplaceFront)->Unit(benchmark::kMicrosecond);

void BM_RebuildList(benchmark::State& state) {
    const TLineList& shown = window();
    for (auto _ : state) {
        TLineList next;
        for (LineIndex i : head().indexes()) {
            next.appendEncoded(head().bytes(i), head().length(i));
        }
        for (LineIndex i : PositionRange(kFirstLine + kDropped, shown.endIndex())) {
            next.appendEncoded(shown.bytes(i), shown.length(i));
        }
        benchmark::DoNotOptimize(next.size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_RebuildList)->Unit(benchmark::kMillisecond);

// Tick after tick over a window of 100,000 lines: 1,000 dropped, 3 put in front, 1,000
// appended. The counters give the time of a tick over the first and the last tenth of 20,000
// ticks and the resident memory after each tenth: neither grows with the ticks.
void BM_Ticks(benchmark::State& state) {
    constexpr int kTicks = 20000;
    const auto line = [](int tick, int j) {
        return QStringLiteral("2024-06-11 12:00:00 INFO tick %1 line %2").arg(tick).arg(j);
    };
    const auto residentKb = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            return 0.0;
        }
        for (const QByteArray& row : status.readAll().split('\n')) {
            if (row.startsWith("VmRSS:")) {
                return row.mid(6).trimmed().split(' ').front().toDouble();
            }
        }
        return 0.0;
    };
    for (auto _ : state) {
        TLineList list;
        for (int j = 0; j < 100000; ++j) {
            list.append(line(-1, j));
        }
        double firstTenth = 0;
        double lastTenth = 0;
        double firstKb = 0;
        auto from = std::chrono::steady_clock::now();
        for (int tick = 0; tick < kTicks; ++tick) {
            list.replaceFront(kDropped, head());
            for (int j = 0; j < QtSize(kDropped) - 3; ++j) {
                list.append(line(tick, j));
            }
            if ((tick + 1) % (kTicks / 10) == 0) {
                const auto to = std::chrono::steady_clock::now();
                const double ms = std::chrono::duration<double, std::milli>(to - from).count();
                if (tick < kTicks / 10) {
                    firstTenth = ms;
                    firstKb = residentKb();
                }
                lastTenth = ms;
                from = to;
            }
        }
        state.counters["first_tick_us"] = firstTenth * 1000 / (kTicks / 10.0);
        state.counters["last_tick_us"] = lastTenth * 1000 / (kTicks / 10.0);
        state.counters["first_rss_mb"] = firstKb / 1024;
        state.counters["last_rss_mb"] = residentKb() / 1024;
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_Ticks)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
