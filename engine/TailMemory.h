// Memory for the big allocations of a pass and of the view: whether a block can be had before it
// is asked for, and the back-off after one could not be had.
#pragma once

#include "util/VantuStrongTypes.h"
#include "util/VantuTypes.h"

#include <QString>

#include <cstdint>

namespace wexlo {

// The error of work that could not get its memory; its message begins "Out of memory".
class EOutOfMemory : public Exception {
public:
    explicit EOutOfMemory(const QString& detail)
        : Exception(QStringLiteral("Out of memory: ") + detail) {}
};

// True when a block of bytes can be had now: it fits the process's address-space limit (checked
// by reserving that much address space and giving it back) and the memory the system reports as
// available. The answer holds for the moment of the call only. Never throws.
bool MemoryCanBeHad(ByteCount bytes) noexcept;

// The back-off after a pass or a view update ran out of memory: the same work (same key: the
// file and the settings that size it) is not tried again until a delay has passed, which doubles
// with each failure from kFirstDelayMs up to kLongestDelayMs. Other work, or a success, starts
// afresh. Times are milliseconds of any steady clock.
class TMemoryBackoff {
public:
    static constexpr int64_t kFirstDelayMs = 5000;
    static constexpr int64_t kLongestDelayMs = 300000;

    // True when work of this key may be tried at nowMs.
    bool MayTry(const QString& key, int64_t nowMs) const;
    // The work of this key failed at nowMs for want of memory.
    void Failed(const QString& key, int64_t nowMs);
    // The milliseconds left before work of key may be tried (0 when it may).
    int64_t WaitLeftMs(const QString& key, int64_t nowMs) const;
    bool backingOff() const { return failures_ > 0; }

private:
    QString key_;
    int failures_ = 0;
    int64_t retryAtMs_ = 0;
};

} // namespace wexlo
