/*
 * Checks whether a large block can be had, stamps a file's identity, records an out-of-memory wait
 * and returns freed heap pages to the system. MemoryCanBeHad compares the request with the
 * system's available memory, then reserves and releases address space. TMemoryWait keeps one
 * failed key and input stamp, and later work with both the same fails at once.
 */
#include "engine/TailMemory.h"

#include <QFile>

#include <algorithm>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>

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
            // The value starts after the 13-character "MemAvailable:" label and is in kB, e.g.
            // "MemAvailable:  2048 kB" gives 2048 * 1024 = 2097152 bytes.
            const int64_t kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kb * 1024 : -1;
        }
    }
    return -1;
}

} // namespace

bool MemoryCanBeHad(ByteCount wanted) noexcept {
    const int64_t bytes = wanted.get();
    // A request of zero or fewer bytes needs nothing, so it is granted without any check.
    if (bytes <= 0) {
        return true;
    }
    try {
        const int64_t available = availableMemory();
        // An unreadable meminfo (-1) skips this test and leaves only the address-space check
        // below.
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

TInputStamp InputStampOf(const struct stat& st) {
    TInputStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.sizeBytes = st.st_size;
    stamp.modifiedNs = TimespecNs(st.st_mtim);
    stamp.changedNs = TimespecNs(st.st_ctim);
    return stamp;
}

TInputStamp FileInputStamp(const QString& fileName) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) {
        return {};
    }
    return InputStampOf(st);
}

void TMemoryWait::Failed(const QString& key, const TInputStamp& input, const QString& message) {
    // Only one wait is held: a later failure replaces the key, input and message of the earlier
    // one.
    waiting_ = true;
    key_ = key;
    input_ = input;
    message_ = message;
}

bool TMemoryWait::Waits(const QString& key, const TInputStamp& input) const {
    return waiting_ && key == key_ && input == input_;
}

QString MemoryWaitMessage(const QString& message) {
    return message + QStringLiteral(" (read again when the file changes or on a reload)");
}

void ReturnFreedMemory() noexcept {
    ::malloc_trim(0);
}

} // namespace wexlo
