// Speed of the ini layer: loading a definitions ini file of 1,000 entries of 50 keys each and
// answering every key once, asked in another letter case as callers build the names; and a file
// that holds one 50 MB value (a filter history entry), read, rewritten in memory and saved the way
// the window saves its histories, beside a plain copy of the same bytes.
#include "platform/IniFile.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace wexlo {
namespace {

constexpr int kEntries = 1000;
constexpr int kKeys = 50;
constexpr qsizetype kHugeValueBytes = 50LL * 1024 * 1024;
const QString kFiles = QStringLiteral("\\Software\\Korvane\\KRVTail\\files");
const QString kFilter = QStringLiteral("\\Software\\Korvane\\KRVTail\\filter");

QByteArray makeIni() {
    QByteArray bytes = "[Other]\r\nx=1\r\n[\\Software\\Korvane\\KRVTail\\files]\r\n";
    for (int n = 0; n < kEntries; ++n) {
        for (int k = 0; k < kKeys; ++k)
            bytes += "Key" + QByteArray::number(k) + "x" + QByteArray::number(n) + "=value " +
                     QByteArray::number(n * kKeys + k) + "\r\n";
    }
    return bytes;
}

// A filter expression of 50 MB: words, blanks, a few non-ASCII letters, "=" and ";".
QByteArray hugeValue() {
    const QByteArray piece = "error|warn(ing)? = caf\xC3\xA9; [a-z]+ ";
    QByteArray value;
    value.reserve(kHugeValueBytes);
    while (value.size() + piece.size() <= kHugeValueBytes)
        value += piece;
    value += QByteArray(kHugeValueBytes - value.size(), 'x');
    return value;
}

// A definitions ini file whose filter history holds one 50 MB entry among small ones.
QByteArray makeHugeValueIni() {
    return "[\\Software\\Korvane\\KRVTail\\files]\nPathdef=/var/log/syslog\nKillspacedef=O\n"
           "[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=" +
           hugeValue() + "\nFilter1=small\n[\\Software\\Korvane\\KRVTail\\alarm]\nAlarm0=x\n";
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

// The baseline of the rows below: one copy of the file's bytes.
void BM_IniHugeValueCopy(benchmark::State& state) {
    const QByteArray bytes = makeHugeValueIni();
    QByteArray copy(bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_IniHugeValueCopy)->Unit(benchmark::kMillisecond);

// Parsing the file and reading the huge value, as the window loads its histories.
void BM_IniHugeValueLoad(benchmark::State& state) {
    const QByteArray bytes = makeHugeValueIni();
    const qsizetype expected = QString::fromUtf8(hugeValue()).size();
    for (auto _ : state) {
        IniFile ini;
        ini.parse(bytes);
        const QString value = ini.value(kFilter, QStringLiteral("Filter0"));
        if (value.size() != expected)
            state.SkipWithError("the value was not read whole");
        benchmark::DoNotOptimize(value.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_IniHugeValueLoad)->Unit(benchmark::kMillisecond);

// Writing the history section again with the huge value and making the file's bytes.
void BM_IniHugeValueRewrite(benchmark::State& state) {
    const QByteArray bytes = makeHugeValueIni();
    IniFile loaded;
    loaded.parse(bytes);
    const QList<IniEntry> entries = {{QStringLiteral("Filter0"), loaded.value(kFilter, "Filter0")},
                                     {QStringLiteral("Filter1"), QStringLiteral("small")}};
    for (auto _ : state) {
        IniFile ini = loaded;
        if (!ini.writeSection(kFilter, entries))
            state.SkipWithError("the section was refused");
        const QByteArray out = ini.toBytes();
        if (out.size() != bytes.size())
            state.SkipWithError("the file changed size");
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_IniHugeValueRewrite)->Unit(benchmark::kMillisecond);

// The whole history save on disk: lock, read, rewrite the section, write atomically, unlock.
void BM_IniHugeValueTransaction(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wexlo.ini"));
    IniFile loaded;
    loaded.parse(makeHugeValueIni());
    if (!loaded.save(path)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const QList<IniEntry> entries = {{QStringLiteral("Filter0"), loaded.value(kFilter, "Filter0")},
                                     {QStringLiteral("Filter1"), QStringLiteral("small")}};
    for (auto _ : state) {
        IniTransaction tx(path);
        if (!tx.begin() || !tx.ini().writeSection(kFilter, entries) || !tx.commit())
            state.SkipWithError("the save failed");
    }
    state.SetBytesProcessed(state.iterations() * loaded.toBytes().size());
}
BENCHMARK(BM_IniHugeValueTransaction)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wexlo

BENCHMARK_MAIN();
