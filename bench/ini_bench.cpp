// Speed of loading a definitions ini file of 1,000 entries of 50 keys each and answering every
// key once, asked in another letter case as callers build the names.
#include "platform/IniFile.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace wexlo {
namespace {

constexpr int kEntries = 1000;
constexpr int kKeys = 50;
const QString kFiles = QStringLiteral("\\Software\\Korvane\\KRVTail\\files");

QByteArray makeIni() {
    QByteArray bytes = "[Other]\r\nx=1\r\n[\\Software\\Korvane\\KRVTail\\files]\r\n";
    for (int n = 0; n < kEntries; ++n) {
        for (int k = 0; k < kKeys; ++k)
            bytes += "Key" + QByteArray::number(k) + "x" + QByteArray::number(n) + "=value " +
                     QByteArray::number(n * kKeys + k) + "\r\n";
    }
    return bytes;
}

void BM_IniLoad1000Entries(benchmark::State& state) {
    const QByteArray bytes = makeIni();
    std::vector<QString> keys;
    for (int n = 0; n < kEntries; ++n) {
        for (int k = 0; k < kKeys; ++k)
            keys.push_back(QStringLiteral("KEY%1X%2").arg(k).arg(n));
    }
    for (auto _ : state) {
        IniFile ini;
        ini.parse(bytes);
        qsizetype found = 0;
        for (const QString& key : keys)
            found += ini.find(kFiles, key).has_value();
        if (found != qsizetype(keys.size()))
            state.SkipWithError("a key was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_IniLoad1000Entries)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wexlo

BENCHMARK_MAIN();
