/*
 * Writes pseudo-random log files of an exact byte size, each from one std::mt19937_64 seeded by
 * the caller. writeLines gathers a generator's lines, by line index, into a chunk and writes it
 * once it passes 1 MiB or reaches the target, clipping the last write, so a file can end mid-line.
 * The two access-log writers share writeAccessLines and differ only in the callback that picks
 * each line's leading address. WriteGeneratedLog repeats the chunk logic inline.
 */
#include "BenchLog.h"

#include <QFile>

#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace wexlo::bench {

uint64_t BenchSeed() {
    const QByteArray env = qgetenv("WEXLO_BENCH_SEED");
    bool ok = false;
    // toULongLong fails on an unset, empty or non-numeric value, and the fixed seed is then used.
    const uint64_t seed = env.toULongLong(&ok);
    return ok ? seed : 20240611;
}

namespace {

const char* const kWords[] = {"alpha",   "beta",    "gamma", "delta",   "server",
                              "client",  "request", "reply", "timeout", "connect",
                              "session", "cache",   "disk",  "queue",   "worker"};

// Writes lines from next() until the file holds exactly bytes bytes.
template <class Next> void writeLines(const QString& path, int64_t bytes, Next next) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write the generated log");
    }
    QByteArray chunk;
    int64_t written = 0;
    // A bytes value of zero or less skips the loop and leaves an empty, truncated file.
    for (int64_t i = 0; written < bytes; ++i) {
        chunk += next(i);
        if (chunk.size() > (1 << 20) || written + chunk.size() >= bytes) {
            // Clips the final write: with bytes 1000, written 900 and a 150-byte chunk, 100 bytes
            // are written and the loop ends.
            const int64_t n = std::min<int64_t>(chunk.size(), bytes - written);
            f.write(chunk.constData(), n);
            written += n;
            chunk.clear();
        }
    }
}

} // namespace

namespace {

// 5,000 distinct addresses of the documentation ranges, of 10.0.0.0/8 and of 127.0.0.0/8.
std::vector<QByteArray> clientAddresses(std::mt19937_64& rng) {
    static const char* const ranges[] = {"192.0.2.", "198.51.100.", "203.0.113."};
    std::set<QByteArray> seen;
    std::vector<QByteArray> addresses;
    // Draws until 5,000 addresses are distinct, with the set rejecting repeats. Kinds 0 to 2 give
    // only 762 possible addresses, so at least 4,238 must come from 10.x or 127.x.
    while (addresses.size() < 5000) {
        const unsigned kind = static_cast<unsigned>(rng() % 5);
        QByteArray a;
        if (kind < 3) {
            a = ranges[kind] + QByteArray::number(1 + rng() % 254);
        } else {
            a = (kind == 3 ? "10." : "127.") + QByteArray::number(rng() % 256) + "." +
                QByteArray::number(rng() % 256) + "." + QByteArray::number(1 + rng() % 254);
        }
        if (seen.insert(a).second) {
            addresses.push_back(a);
        }
    }
    return addresses;
}

// An access log's lines, the client address of line i given by client(i).
template <class Client>
void writeAccessLines(const QString& path, int64_t bytes, uint64_t seed, Client client) {
    // The address list is drawn first from the same engine, so the seed fixes both the list and
    // every line.
    std::mt19937_64 rng(seed);
    const std::vector<QByteArray> addresses = clientAddresses(rng);
    writeLines(path, bytes, [&](int64_t i) {
        // Rolls 0-4 give ERROR 503, 5-9 give WARN, 10 gives FATAL and the rest give INFO.
        const unsigned roll = static_cast<unsigned>(rng() % 1000);
        const char* level = roll < 5    ? "ERROR 503"
                            : roll < 10 ? "WARN"
                            : roll < 11 ? "FATAL"
                                        : "INFO";
        const char* word = kWords[rng() % std::size(kWords)];
        return client(i, rng, addresses) +
               " - - [11/Jun/2024:12:" + QByteArray::number(10 + i % 50) + ":" +
               QByteArray::number(10 + (i * 7) % 50) + " +0000] \"GET /" + word + "/" +
               QByteArray::number(i) + " HTTP/1.1\" 200 " + QByteArray::number(100 + rng() % 9900) +
               " [" + level + "] from " + addresses[rng() % addresses.size()] + " " +
               kWords[rng() % std::size(kWords)] + " id=" + QByteArray::number(i) + "\n";
    });
}

} // namespace

void WriteAccessLog(const QString& path, int64_t bytes, uint64_t seed) {
    writeAccessLines(path, bytes, seed,
                     [](int64_t, std::mt19937_64& rng, const std::vector<QByteArray>& addresses) {
                         // Each line's client is one of the 5,000 addresses, picked by the shared
                         // engine.
                         return addresses[rng() % addresses.size()];
                     });
}

void WriteEveryAddressLog(const QString& path, int64_t bytes, uint64_t seed) {
    writeAccessLines(
        path, bytes, seed, [](int64_t i, std::mt19937_64&, const std::vector<QByteArray>&) {
            // An odd factor numbers the 2^24 addresses of 10.0.0.0/8 over again.
            const uint32_t n = static_cast<uint32_t>(i * 0x9E3779B1u) & 0xFFFFFFu;
            return "10." + QByteArray::number(n >> 16) + "." + QByteArray::number((n >> 8) & 255) +
                   "." + QByteArray::number(n & 255);
        });
}

void WriteGeneratedLog(const QString& path, int64_t bytes, uint64_t seed) {
    static const char* words[] = {"alpha",   "beta",    "gamma", "delta",   "server",
                                  "client",  "request", "reply", "timeout", "connect",
                                  "session", "cache",   "disk",  "queue",   "worker"};
    static const char* multi[] = {"\xC3\xA9", "\xC3\xBC", "\xE2\x82\xAC", "\xE6\x97\xA5",
                                  "\xF0\x9F\x98\x80"};
    std::mt19937_64 rng(seed);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write the generated log");
    }
    QByteArray chunk;
    int64_t written = 0;
    for (int64_t i = 0; written < bytes; ++i) {
        const unsigned roll = static_cast<unsigned>(rng() % 1000);
        const char* level = roll < 5    ? "ERROR 503"
                            : roll < 10 ? "WARN"
                            : roll < 11 ? "FATAL"
                                        : "INFO";
        // The minute and second fields run from 10 to 59, as i % 50 and (i * 7) % 50 plus 10.
        QByteArray line = "2024-06-11 12:" + QByteArray::number(10 + i % 50) + ":" +
                          QByteArray::number(10 + (i * 7) % 50) + " [" + level + "] worker-" +
                          QByteArray::number(i % 16) + ":";
        // 3 % of lines get a user= word before the filler.
        if (rng() % 100 < 3) {
            line += " user=";
            line += words[rng() % std::size(words)];
        }
        // Words are added until the line holds at least 90 bytes, before the optional character
        // and the id.
        while (line.size() < 90) {
            line += ' ';
            line += words[rng() % std::size(words)];
        }
        // 5 % of lines get one multi-byte character.
        if (rng() % 100 < 5) {
            line += ' ';
            line += multi[rng() % std::size(multi)];
        }
        line += " id=" + QByteArray::number(i) + "\n";
        chunk += line;
        if (chunk.size() > (1 << 20) || written + chunk.size() >= bytes) {
            const int64_t n = std::min<int64_t>(chunk.size(), bytes - written);
            f.write(chunk.constData(), n);
            written += n;
            chunk.clear();
        }
    }
}

} // namespace wexlo::bench
