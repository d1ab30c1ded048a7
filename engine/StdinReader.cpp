#include "engine/StdinReader.h"

#include "engine/TailMemory.h"
#include "platform/FileDescriptor.h"
#include "util/VantuTypes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {

namespace {

constexpr int64_t kChunk = 1 << 16;

[[noreturn]] void fail(const char* what) {
    throw EInOutError(QStringLiteral("Standard input: %1 failed. %2")
                          .arg(QLatin1String(what), systemErrorText(errno)));
}

// True when the descriptor has something to read or has hung up, without waiting.
bool readable(int fd, bool& hungUp) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, 0);
        if (r >= 0) {
            hungUp = (p.revents & (POLLHUP | POLLERR)) != 0;
            return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        }
        if (errno != EINTR) {
            fail("poll");
        }
    }
}

} // namespace

void TStdinAccumulator::append(const char* data, int64_t count) {
    try {
        bytes_.insert(bytes_.end(), data, data + count);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(QStringLiteral("standard input cannot be kept"));
    } catch (const std::length_error&) {
        throw EOutOfMemory(QStringLiteral("standard input cannot be kept"));
    }
    letGoOfOldBytes();
}

void TStdinAccumulator::letGoOfOldBytes() {
    if (keep_ <= 0) {
        return;
    }
    // Moving the kept bytes down costs their size: it is done only once the bytes past the limit
    // are a good part of it (and at least a megabyte), so each byte is moved a few times at most.
    const int64_t held = static_cast<int64_t>(bytes_.size());
    const int64_t slack = std::max<int64_t>(int64_t{1} << 20, keep_ / 4);
    if (held - keep_ <= slack) {
        return;
    }
    int64_t drop = held - keep_;
    drop -= drop % 4;
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ += drop;
}

FileOffset TStdinAccumulator::Copy(FileOffset from, ByteCount count, char* out,
                                   ByteCount& copied) const {
    const FileOffset first = std::max(from, firstKeptByte());
    const FileOffset end = std::min(from + std::max(ByteCount{0}, count), kFileStart + size());
    copied = std::max(ByteCount{0}, end - first);
    if (copied > ByteCount{0}) {
        std::memcpy(out, bytes_.data() + (first - firstKeptByte()).get(),
                    static_cast<size_t>(copied.get()));
    }
    return first;
}

QByteArray TStdinAccumulator::keptBytes() const {
    return QByteArray(bytes_.data(), static_cast<qsizetype>(bytes_.size()));
}

bool TStdinAccumulator::Drain() {
    if (ended_) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail("fstat");
    }
    char chunk[kChunk];
    bool came = false;
    if (S_ISREG(st.st_mode)) {
        // A regular file never blocks: read to its current end. The file position is ours alone
        // (pread would miss bytes a shell read before us), so plain read.
        for (;;) {
            const ssize_t got = readSome(fd_, chunk, sizeof chunk);
            if (got < 0) {
                fail("read");
            }
            if (got == 0) {
                return came;
            }
            append(chunk, got);
            came = true;
        }
    }
    // A pipe, a terminal or a socket: read only what is waiting, so that no read can wait.
    for (;;) {
        bool hungUp = false;
        if (!readable(fd_, hungUp)) {
            return came;
        }
        int waiting = 0;
        const bool counted = ::ioctl(fd_, FIONREAD, &waiting) == 0;
        if (counted && waiting <= 0) {
            if (hungUp) {
                ended_ = true;
            }
            return came;
        }
        const size_t want =
            counted ? std::min<size_t>(sizeof chunk, size_t(waiting)) : sizeof chunk;
        const ssize_t got = ::read(fd_, chunk, want);
        // Interrupted: asked again through poll, since a repeated read could wait when another
        // reader of the same input took the bytes meanwhile.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return came;
            }
            fail("read");
        }
        if (got == 0) {
            ended_ = true;
            return came;
        }
        append(chunk, got);
        came = true;
        if (!counted) {
            return came; // a device that cannot say how much waits: one read per pass
        }
    }
}

} // namespace wexlo
