// Speed of the registry file with one 50 MB string value (text with backslashes and quotes, which
// the file escapes): reading the file as the program reads its global parameters, and saving them
// as it does at shutdown (lock, read again, merge, write atomically), beside a plain copy of the
// file's bytes.
#include "platform/Registry.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace wexlo {
namespace {

constexpr qsizetype kHugeValueChars = 50LL * 1024 * 1024;
const QString kGlobal = QStringLiteral("\\Software\\Korvane\\KRVTail\\global");

QString hugeText() {
    const QString piece = QStringLiteral("mail.example.com C:\\Temp\\logs \"quoted\" caf\u00e9 ");
    QString text;
    text.reserve(kHugeValueChars + piece.size());
    while (text.size() < kHugeValueChars)
        text += piece;
    text.truncate(kHugeValueChars);
    return text;
}

// A registry file with the program's key, a few small values and "smtpserver" of 50 MB.
class HugeRegistryFile {
public:
    HugeRegistryFile() : path_(dir_.filePath(QStringLiteral("registry.reg"))) {
        TRegistry reg(RegRootKey::CurrentUser, path_);
        ok_ = reg.OpenKey(kGlobal, true) && reg.WriteInteger(QStringLiteral("threadprio"), 4) &&
              reg.WriteString(QStringLiteral("pathcombofontname"), QStringLiteral("Tahoma")) &&
              reg.WriteString(QStringLiteral("smtpserver"), hugeText()) && reg.Save();
        QFile file(path_);
        if (file.open(QIODevice::ReadOnly))
            bytes_ = file.readAll();
    }
    bool ok() const { return ok_; }
    QString path() const { return path_; }
    const QByteArray& bytes() const { return bytes_; }

private:
    QTemporaryDir dir_;
    QString path_;
    QByteArray bytes_;
    bool ok_ = false;
};

// The baseline of the rows below: one copy of the file's bytes.
void BM_RegistryHugeValueCopy(benchmark::State& state) {
    const HugeRegistryFile file;
    QByteArray copy(file.bytes().size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), file.bytes().constData(), size_t(copy.size()));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * file.bytes().size());
}
BENCHMARK(BM_RegistryHugeValueCopy)->Unit(benchmark::kMillisecond);

void BM_RegistryHugeValueLoad(benchmark::State& state) {
    const HugeRegistryFile file;
    if (!file.ok()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    for (auto _ : state) {
        TRegistry reg(RegRootKey::CurrentUser, file.path());
        const std::optional<QString> value = reg.OpenKeyReadOnly(kGlobal)
                                                 ? reg.ReadString(QStringLiteral("smtpserver"))
                                                 : std::nullopt;
        if (!value || value->size() != kHugeValueChars)
            state.SkipWithError("the value was not read whole");
        benchmark::DoNotOptimize(value->constData());
    }
    state.SetBytesProcessed(state.iterations() * file.bytes().size());
}
BENCHMARK(BM_RegistryHugeValueLoad)->Unit(benchmark::kMillisecond);

// The shutdown save: the file read, every global parameter written (the huge one with its own
// value), then saved.
void BM_RegistryHugeValueSave(benchmark::State& state) {
    const HugeRegistryFile file;
    if (!file.ok()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    for (auto _ : state) {
        TRegistry reg(RegRootKey::CurrentUser, file.path());
        bool ok = reg.OpenKey(kGlobal, true);
        const std::optional<QString> server = reg.ReadString(QStringLiteral("smtpserver"));
        for (int i = 0; ok && i < 32; ++i)
            ok = reg.WriteInteger(QStringLiteral("value%1").arg(i), i);
        ok = ok && server && reg.WriteString(QStringLiteral("smtpserver"), *server) && reg.Save();
        if (!ok)
            state.SkipWithError("the save failed");
    }
    state.SetBytesProcessed(state.iterations() * file.bytes().size());
}
BENCHMARK(BM_RegistryHugeValueSave)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wexlo

BENCHMARK_MAIN();
