// Generated UTF-8 logs for the engine benchmarks.
#pragma once

#include <QString>

#include <cstdint>

namespace wexlo::bench {

// Writes a log of exactly bytes bytes: lines of about 100 bytes, 1 % holding "ERROR 503" or
// "WARN", 0.1 % "FATAL", 3 % "user=" and a word, 5 % holding a multi-byte character. The same seed
// gives the same file.
void WriteGeneratedLog(const QString& path, int64_t bytes, uint64_t seed);

// Writes an access log of exactly bytes bytes: each line begins with the client's IPv4 address
// and holds another one after "from ", as web servers write them, with the levels and words of
// WriteGeneratedLog (1 % "ERROR 503" or "WARN", 0.1 % "FATAL"). The addresses are 5,000
// distinct ones of the documentation ranges (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24), of
// 10.0.0.0/8 and of 127.0.0.0/8.
void WriteAccessLog(const QString& path, int64_t bytes, uint64_t seed);

// Writes an access log as WriteAccessLog does, except that each line's client address is one
// that no other line holds (of 10.0.0.0/8, in no order).
void WriteEveryAddressLog(const QString& path, int64_t bytes, uint64_t seed);

// The seed from WEXLO_BENCH_SEED, else a fixed one.
uint64_t BenchSeed();

} // namespace wexlo::bench
