// Memory for the big allocations of a pass and of the view: whether a block can be had before it
// is asked for, and the back-off after one could not be had.
#pragma once

#include "util/VantuStrongTypes.h"
#include "util/VantuTypes.h"

#include <QString>

#include <cstdint>
#include <ctime>

#include <sys/stat.h>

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

// What identifies a pass's input at a moment: a file's device, inode, size, and modification and
// status-change times to the nanosecond (links followed; all 0 when the file cannot be looked
// at), or, for standard input, the number of bytes it has delivered (sizeBytes). A write to a file
// changes its stamp.
struct TInputStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t sizeBytes = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const TInputStamp&) const = default;
};

// A time of the system in nanoseconds since the epoch.
inline int64_t TimespecNs(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
// The stamp of a file as stat gave it.
TInputStamp InputStampOf(const struct stat& st);
// The stamp of a file now.
TInputStamp FileInputStamp(const QString& fileName);

// The wait after a pass or a view update ran out of memory. The same work (same key: the file and
// the settings that size it) on the same input is not tried again: until the input changes,
// other work is asked for or the wait is ended (a retry the user asked for), it fails at once and
// costs nothing. The clock alone never ends the wait.
class TMemoryWait {
public:
    // The work of key on input failed for want of memory; message says what could not be had.
    void Failed(const QString& key, const TInputStamp& input, const QString& message);
    // True when work of key on input is to fail at once.
    bool Waits(const QString& key, const TInputStamp& input) const;
    bool waiting() const { return waiting_; }
    // The message of the failure waited on.
    const QString& message() const { return message_; }
    // The work is tried again, whatever its input.
    void End() { waiting_ = false; }

private:
    bool waiting_ = false;
    QString key_;
    TInputStamp input_;
    QString message_;
};

// The message of a pass that waits after the failure of message.
QString MemoryWaitMessage(const QString& message);

// Gives the pages of freed heap memory back to the system: after a failure for want of memory has
// let the blocks of a pass go, the process holds no more than an idle window. Never throws.
void ReturnFreedMemory() noexcept;

} // namespace wexlo
