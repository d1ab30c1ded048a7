// Generated UTF-8 logs for the engine benchmarks.
#pragma once

#include <QString>

#include <cstdint>

namespace wexlo::bench {

// Writes a log of exactly bytes bytes: lines of about 100 bytes, 1 % holding "ERROR 503" or
// "WARN", 0.1 % "FATAL", 3 % "user=" and a word, 5 % holding a multi-byte character. The same seed
// gives the same file.
void WriteGeneratedLog(const QString& path, int64_t bytes, uint64_t seed);

// The seed from WEXLO_BENCH_SEED, else a fixed one.
uint64_t BenchSeed();

} // namespace wexlo::bench
