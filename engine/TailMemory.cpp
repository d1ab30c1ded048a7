#include "engine/TailMemory.h"

#include <QFile>

#include <algorithm>
#include <sys/mman.h>

namespace wexlo {

namespace {

// MemAvailable of /proc/meminfo in bytes; -1 when it cannot be read.
int64_t availableMemory() {
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            const int64_t kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kb * 1024 : -1;
        }
    }
    return -1;
}

} // namespace

bool MemoryCanBeHad(ByteCount wanted) noexcept {
    const int64_t bytes = wanted.get();
    if (bytes <= 0) {
        return true;
    }
    try {
        const int64_t available = availableMemory();
        if (available >= 0 && bytes > available) {
            return false;
        }
    } catch (...) {
        return false;
    }
    // Address space only: no page is touched, and MAP_NORESERVE commits nothing.
    void* block = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        return false;
    }
    ::munmap(block, static_cast<size_t>(bytes));
    return true;
}

bool TMemoryBackoff::MayTry(const QString& key, int64_t nowMs) const {
    return WaitLeftMs(key, nowMs) == 0;
}

int64_t TMemoryBackoff::WaitLeftMs(const QString& key, int64_t nowMs) const {
    if (failures_ == 0 || key != key_) {
        return 0;
    }
    return std::max<int64_t>(0, retryAtMs_ - nowMs);
}

void TMemoryBackoff::Failed(const QString& key, int64_t nowMs) {
    if (key != key_) {
        key_ = key;
        failures_ = 0;
    }
    ++failures_;
    int64_t delay = kFirstDelayMs;
    for (int i = 1; i < failures_ && delay < kLongestDelayMs; ++i) {
        delay *= 2;
    }
    retryAtMs_ = nowMs + std::min(delay, kLongestDelayMs);
}

} // namespace wexlo
