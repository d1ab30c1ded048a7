/*
 * Owns a POSIX file descriptor and wraps read, pread, write and open so that a call cut short by a
 * signal is retried. openRegularFile opens with O_CLOEXEC, O_NONBLOCK and O_NOCTTY and checks that
 * the opened descriptor is a regular file. Only then may it clear O_NONBLOCK. Its result records
 * the step that failed and the errno.
 */
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace wexlo {

QString systemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r: returns the text, which may or may not be in buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

FileDescriptor::~FileDescriptor() {
    reset();
}

void FileDescriptor::reset(int fd) noexcept {
    // errno is saved around close, so a caller that resets after a failed call still reads that
    // call's error.
    const int saved = errno;
    close();
    errno = saved;
    fd_ = fd;
}

int FileDescriptor::release() noexcept {
    return std::exchange(fd_, -1);
}

bool FileDescriptor::close() noexcept {
    const int fd = release();
    // No retry on EINTR: Linux has released the descriptor already, and a second close could
    // hit a number another thread has just been given.
    return fd < 0 || ::close(fd) == 0;
}

ssize_t readSome(int fd, void* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        // A read cut by a signal before any data is retried; any other error, or any count (0 at
        // end of file included), is returned.
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t readFully(int fd, void* buffer, size_t size) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = readSome(fd, out + done, size - done);
        // An error after some data drops that data's count, and the whole call returns -1.
        if (n < 0)
            return -1;
        // At end of file the count read so far is returned, which may be less than size.
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

ssize_t preadSome(int fd, void* buffer, size_t size, off_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool writeAll(int fd, const void* data, size_t size) {
    const auto* in = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, in + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write that takes nothing would loop forever, so it is reported as ENOSPC.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

FileDescriptor openDescriptor(const QByteArray& path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return FileDescriptor(fd);
    }
}

OpenedFile openRegularFile(const QByteArray& path, int flags, mode_t mode, unsigned options) {
    OpenedFile result;
    auto fail = [&](FileOpenStep step, int error) {
        result.fd.reset();
        result.step = step;
        result.error = error;
        errno = error;
        return std::move(result);
    };
    // O_NONBLOCK keeps open from waiting on a FIFO or a device, which the regular-file check then
    // refuses.
    flags |= O_NONBLOCK | O_NOCTTY;
    if (options & RefuseLinks)
        flags |= O_NOFOLLOW;
    result.fd = openDescriptor(path, flags, mode);
    if (!result.fd.valid())
        return fail(FileOpenStep::OpenFailed, errno);
    const int fd = result.fd.get();
    // fstat runs on the opened descriptor, so the type tested is that of the file opened, not of a
    // path that may have changed since.
    if (::fstat(fd, &result.status) != 0)
        return fail(FileOpenStep::StatFailed, errno);
    if (!S_ISREG(result.status.st_mode))
        return fail(FileOpenStep::NotRegular, S_ISDIR(result.status.st_mode) ? EISDIR : EINVAL);
    if (options & MakeBlocking) {
        const int now = ::fcntl(fd, F_GETFL);
        // If F_GETFL fails, the descriptor stays non-blocking and the result still says Opened.
        if (now >= 0)
            ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    }
    result.step = FileOpenStep::Opened;
    return result;
}

OpenedFile openRegularFileForReading(const QByteArray& path, unsigned options) {
    return openRegularFile(path, O_RDONLY, 0, options);
}

} // namespace wexlo
