// Speed of UTF-8 decoding of a read window, beside a plain copy of the same bytes in the same run.
// The data is generated log text; WEXLO_BENCH_SEED (default 1) fixes it, so runs compare.
#include "util/VantuEncoding.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace wexlo {
namespace {

// 64 MiB of text, built once by logText() and shared by all three benchmarks.
constexpr size_t kBufferBytes = 64u * 1024 * 1024;
// The chance that a non-newline ASCII character is swapped for a multi-byte one.
constexpr double kMultiByteShare = 0.05;

unsigned seed() {
    const char* s = std::getenv("WEXLO_BENCH_SEED");
    // An unset or empty variable gives 1; text that strtoul cannot parse gives 0, which is another
    // fixed seed.
    return s && *s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 1u;
}

// Log lines in which 5 % of the characters (line feeds aside) take two to four bytes in UTF-8.
std::string makeLogText() {
    static const char* const levels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
    static const char* const words[] = {
        "connection",    "from",       "user",       "request", "completed", "in",     "ms",
        "session",       "opened",     "closed",     "timeout", "retrying",  "server", "GET",
        "/api/v1/items", "status=200", "bytes=5123", "cache",   "miss",      "worker"};
    // Two-, three- and four-byte characters: é ü ß ç, € — 中, and one emoji.
    static const char* const multi[] = {
        "\xC3\xA9",     "\xC3\xBC",     "\xC3\x9F",     "\xC3\xA7", "\xC3\xA9",
        "\xE2\x82\xAC", "\xE2\x80\x94", "\xE4\xB8\xAD", "\xC3\xA8", "\xF0\x9F\x98\x80"};
    // All the randomness comes from this one engine, so a seed gives the same text with the same
    // standard library.
    std::mt19937 rng(seed());
    std::uniform_real_distribution<double> share(0.0, 1.0);
    std::uniform_int_distribution<int> pickWord(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> pickMulti(0, int(std::size(multi)) - 1);
    std::uniform_int_distribution<int> pickLevel(0, int(std::size(levels)) - 1);
    std::uniform_int_distribution<int> wordCount(4, 14);
    std::uniform_int_distribution<int> digit(0, 9);

    std::string ascii; // one line of ASCII text, then every character is emitted in turn
    std::string out;
    out.reserve(kBufferBytes + 256);
    while (out.size() < kBufferBytes) {
        ascii = "2024-06-11 12:";
        ascii += char('0' + digit(rng) % 6);
        ascii += char('0' + digit(rng));
        ascii += ":0";
        ascii += char('0' + digit(rng));
        ascii += ".";
        // A three-digit fraction: digit 0 gives 100 and digit 9 gives 973.
        ascii += std::to_string(100 + digit(rng) * 97);
        ascii += " [";
        ascii += levels[pickLevel(rng)];
        ascii += "]";
        for (int w = wordCount(rng); w > 0; --w) {
            ascii += ' ';
            ascii += words[pickWord(rng)];
        }
        ascii += '\n';
        // The ASCII line is emitted character by character. Newlines are never replaced, so the
        // line count holds while lines grow longer in bytes.
        for (char c : ascii) {
            if (c != '\n' && share(rng) < kMultiByteShare)
                out += multi[pickMulti(rng)];
            else
                out += c;
        }
    }
    // The loop overshoots by part of a line. Cutting to kBufferBytes can end the text mid-line or
    // inside a multi-byte character.
    out.resize(kBufferBytes);
    return out;
}

const std::string& logText() {
    // Built on the first call, which each benchmark makes before its timed loop, so generation is
    // never timed.
    static const std::string text = makeLogText();
    return text;
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& src = logText();
    // Filled with ones before timing, so the copy writes into memory that has already been
    // touched.
    std::vector<char> dest(src.size(), 1);
    for (auto _ : state) {
        std::memcpy(dest.data(), src.data(), src.size());
        // DoNotOptimize and ClobberMemory keep the compiler from dropping the copy as unused.
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    // Every row counts the source size per iteration, so the three throughputs compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void BM_Utf8Decode(benchmark::State& state) {
    const std::string& src = logText();
    // As many UTF-16 units as bytes: UTF-8 never decodes to more UTF-16 units than it has bytes.
    std::vector<char16_t> dest(src.size(), 1);
    const int n = int(src.size());
    int units = 0;
    for (auto _ : state) {
        int unused = 0;
        units = Utf8ToUtf16Buffer(dest.data(), n, src.data(), unused, n);
        benchmark::DoNotOptimize(units);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
    // The unit count of the last iteration, reported beside the time.
    state.counters["units"] = units;
}

void BM_Utf8Count(benchmark::State& state) {
    const std::string& src = logText();
    const int n = int(src.size());
    for (auto _ : state) {
        int used = 0;
        const int units = Utf8ToUtf16Buffer(nullptr, n, src.data(), used, n);
        benchmark::DoNotOptimize(units);
        benchmark::DoNotOptimize(used);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

// Each row reports wall-clock time in milliseconds.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Utf8Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Utf8Count)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace wexlo

BENCHMARK_MAIN();
