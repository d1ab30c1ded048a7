#include "engine/StdinReader.h"

#include "engine/TailMemory.h"
#include "platform/FileDescriptor.h"
#include "util/VantuTypes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace wexlo {

namespace {

constexpr int64_t kChunk = 1 << 16;

[[noreturn]] void fail(const char* what, int error) {
    throw EInOutError(QStringLiteral("Standard input: %1 failed. %2")
                          .arg(QLatin1String(what), systemErrorText(error)));
}

[[noreturn]] void fail(const char* what) {
    fail(what, errno);
}

[[noreturn]] void cannotKeep() {
    throw EOutOfMemory(QStringLiteral("standard input cannot be kept"));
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

// The bytes beyond keep (and a slack) that may be let go from the front of held bytes whose
// first one stands at offset first: 0 while the slack is not used up, else a count that leaves
// the new first offset a multiple of 4. Moving the kept bytes down costs their size: it is done
// only once the bytes past the limit are a good part of it (and at least a megabyte), so each
// byte is moved a few times at most.
int64_t bytesToLetGo(int64_t first, int64_t held, int64_t keep) {
    if (keep <= 0) {
        return 0;
    }
    const int64_t slack = std::max<int64_t>(int64_t{1} << 20, keep / 4);
    if (held - keep <= slack) {
        return 0;
    }
    const int64_t newFirst = first + held - keep;
    return std::max<int64_t>(0, newFirst - newFirst % 4 - first);
}

// A descriptor whose writer may wait for its reader: read by a thread of its own.
bool readByThread(const struct stat& st, int fd) {
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(fd) == 1;
}

} // namespace

// The reader thread and its hand-over. The thread waits in poll() on the descriptor and on an
// eventfd that the destructor signals, and reads only as many bytes as the descriptor says are
// waiting, so it never sits in read() itself: it ends at once however the producer behaves.
class TStdinAccumulator::Reader {
public:
    Reader(int fd, int64_t firstOffset, int64_t keep)
        : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), incomingFirst_(firstOffset),
          keep_(keep) {
        if (!wake_.valid()) {
            fail("eventfd");
        }
        thread_ = std::thread([this] { run(); });
    }

    ~Reader() {
        const uint64_t one = 1;
        // The eventfd's counter cannot overflow from one write: the write never fails.
        [[maybe_unused]] const bool woken = writeAll(wake_.get(), &one, sizeof one);
        thread_.join();
    }

    void SetKeep(int64_t keep) {
        const std::lock_guard lock(mutex_);
        keep_ = keep;
    }

    // What the reader gathered since the last call, swapped with out (whose old content is
    // dropped, its storage kept for the reader): the offset of its first byte, whether the input
    // ended after it, and the errno that ended the reading (0 for none).
    struct Taken {
        int64_t first = 0;
        bool ended = false;
        int error = 0;
    };
    Taken Take(std::vector<char>& out) {
        out.clear();
        const std::lock_guard lock(mutex_);
        out.swap(incoming_);
        Taken t{incomingFirst_, ended_, error_};
        incomingFirst_ += static_cast<int64_t>(out.size());
        return t;
    }

    int64_t arrived() const { return arrived_.load(std::memory_order_acquire); }

    int64_t retained() const {
        const std::lock_guard lock(mutex_);
        return static_cast<int64_t>(incoming_.capacity());
    }

private:
    void run() {
        char chunk[kChunk];
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                finish(false, errno);
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            if (fds[0].revents == 0) {
                continue;
            }
            if ((fds[0].revents & POLLNVAL) != 0) {
                finish(false, EBADF);
                return;
            }
            const bool hungUp = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
            int waiting = 0;
            const bool counted = ::ioctl(fd_, FIONREAD, &waiting) == 0;
            if (counted && waiting <= 0) {
                if (hungUp) {
                    finish(true, 0);
                    return;
                }
                continue;
            }
            const size_t want =
                counted ? std::min<size_t>(sizeof chunk, size_t(waiting)) : sizeof chunk;
            const ssize_t got = ::read(fd_, chunk, want);
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            if (got <= 0) {
                finish(got == 0, got == 0 ? 0 : errno);
                return;
            }
            if (!gather(chunk, got)) {
                finish(false, ENOMEM);
                return;
            }
        }
    }

    bool gather(const char* data, int64_t count) {
        {
            const std::lock_guard lock(mutex_);
            try {
                incoming_.insert(incoming_.end(), data, data + count);
            } catch (const std::bad_alloc&) {
                return false;
            } catch (const std::length_error&) {
                return false;
            }
            const int64_t drop =
                bytesToLetGo(incomingFirst_, static_cast<int64_t>(incoming_.size()), keep_);
            if (drop > 0) {
                incoming_.erase(incoming_.begin(),
                                incoming_.begin() + static_cast<std::ptrdiff_t>(drop));
                incomingFirst_ += drop;
            }
        }
        arrived_.fetch_add(count, std::memory_order_release);
        return true;
    }

    void finish(bool ended, int error) {
        const std::lock_guard lock(mutex_);
        ended_ = ended;
        error_ = error;
    }

    const int fd_;
    FileDescriptor wake_;
    mutable std::mutex mutex_;
    std::vector<char> incoming_; // guarded by mutex_, like the four below
    int64_t incomingFirst_;      // the offset of incoming_[0]
    int64_t keep_;
    bool ended_ = false;
    int error_ = 0;
    std::atomic<int64_t> arrived_{0};
    std::thread thread_;
};

TStdinAccumulator::TStdinAccumulator(int fd) : fd_(fd) {}

TStdinAccumulator::~TStdinAccumulator() = default;

void TStdinAccumulator::SetKeepBytes(ByteCount keepBytes) {
    keep_ = keepBytes.get();
    if (reader_) {
        reader_->SetKeep(keep_);
    }
}

ByteCount TStdinAccumulator::retainedBytes() const {
    const int64_t held = static_cast<int64_t>(bytes_.capacity() + taken_.capacity());
    return ByteCount{held + (reader_ ? reader_->retained() : 0)};
}

ByteCount TStdinAccumulator::arrivedBytes() const {
    return ByteCount{drainedBytes_ + (reader_ ? reader_->arrived() : 0)};
}

void TStdinAccumulator::append(const char* data, int64_t count) {
    try {
        bytes_.insert(bytes_.end(), data, data + count);
    } catch (const std::bad_alloc&) {
        cannotKeep();
    } catch (const std::length_error&) {
        cannotKeep();
    }
    letGoOfOldBytes();
}

void TStdinAccumulator::letGoOfOldBytes() {
    const int64_t drop = bytesToLetGo(base_, static_cast<int64_t>(bytes_.size()), keep_);
    if (drop > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += drop;
    }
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
    if (reader_) {
        return takeFromReader();
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail("fstat");
    }
    if (!readByThread(st, fd_)) {
        return drainByItself(S_ISREG(st.st_mode));
    }
    // What is waiting already is this pass's; the reader gathers what comes after.
    const bool came = drainByItself(false);
    if (!ended_) {
        reader_ = std::make_unique<Reader>(fd_, size().get(), keep_);
    }
    return came;
}

bool TStdinAccumulator::takeFromReader() {
    const Reader::Taken t = reader_->Take(taken_);
    const bool came = !taken_.empty();
    if (came) {
        // The reader let go of bytes between the kept ones and these: none of the kept ones is
        // within the limit any more.
        if (t.first > size().get()) {
            bytes_.clear();
            base_ = t.first;
        }
        append(taken_.data(), static_cast<int64_t>(taken_.size()));
    }
    if (t.error != 0) {
        fail("read", t.error);
    }
    ended_ = t.ended;
    return came;
}

bool TStdinAccumulator::drainByItself(bool regular) {
    char chunk[kChunk];
    bool came = false;
    const auto take = [&](ssize_t got) {
        append(chunk, got);
        drainedBytes_ += got;
        came = true;
    };
    if (regular) {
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
            take(got);
        }
    }
    // Another device: read only what is waiting, so that no read can wait.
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
        take(got);
        if (!counted) {
            return came; // a device that cannot say how much waits: one read per pass
        }
    }
}

} // namespace wexlo
