// File descriptors: an owning handle, read and write loops that a signal cannot cut short, the
// one way a regular file is opened without blocking on a FIFO or a device, and the system's text
// for an error number. Every descriptor-level file access of the program goes through these.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace wexlo {

// The system's text for an errno value ("No such file or directory"), in the locale's encoding,
// as strerror gives it. Safe to call from any thread. Never empty.
QString systemErrorText(int error);

// Owns one file descriptor and closes it exactly once: when the handle goes, is reset, or on
// close(). Moving hands the descriptor over; the moved-from handle then holds none and closes
// nothing.
class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes over fd (-1: none).
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes the held descriptor (a close error is dropped) and takes over fd.
    void reset(int fd = -1) noexcept;
    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept;
    // Closes now and says whether the close succeeded: on some file systems a failed write (a
    // full disk) shows only here. On false errno holds the cause. Either way the descriptor is
    // gone afterwards (Linux frees it even when close fails), so it is never closed twice.
    // True when nothing was held.
    bool close() noexcept;

private:
    int fd_ = -1;
};

// One read() of at most size bytes, repeated while a signal interrupts it (EINTR). The count read
// (0 at the end of the file), or -1 with errno set.
ssize_t readSome(int fd, void* buffer, size_t size);
// Reads until size bytes are in or the end of the file comes, repeating short reads and reads
// interrupted by a signal. The count read (less than size only at the end), or -1 with errno set.
ssize_t readFully(int fd, void* buffer, size_t size);
// One pread() of at most size bytes at offset, repeated while a signal interrupts it.
ssize_t preadSome(int fd, void* buffer, size_t size, off_t offset);
// Writes all size bytes, completing short writes and repeating writes interrupted by a signal.
// False with errno set on failure; a write that takes nothing counts as a full disk (ENOSPC).
[[nodiscard]] bool writeAll(int fd, const void* data, size_t size);

// open() of path with flags | O_CLOEXEC and mode, repeated while a signal interrupts it. For a
// name that must be a regular file, use openRegularFile. No descriptor, with errno set, on failure.
FileDescriptor openDescriptor(const QByteArray& path, int flags, mode_t mode = 0);

// How opening a regular file went.
enum class FileOpenStep {
    Opened,
    OpenFailed, // open() refused the name: error holds its errno (ELOOP: a link under NoFollow)
    StatFailed, // fstat() of the opened descriptor failed: error holds its errno
    NotRegular, // a folder (error EISDIR), a FIFO, a device or a socket (error EINVAL)
};

// What openRegularFile gives: the descriptor on success; else the step that failed and its errno.
struct OpenedFile {
    FileDescriptor fd;
    FileOpenStep step = FileOpenStep::OpenFailed;
    int error = 0;
    // The opened file's status (fstat of fd), valid when the file was opened.
    struct stat status {};

    bool ok() const { return step == FileOpenStep::Opened; }
};

// How openRegularFile treats a name.
enum FileOpenOption : unsigned {
    NoOpenOptions = 0,
    // A symbolic link as the last part of the name is refused (ELOOP) rather than followed.
    RefuseLinks = 1u << 0,
    // Once the file is known to be regular, its descriptor is made blocking again.
    MakeBlocking = 1u << 1,
};

// Opens path with flags (O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, ...) and mode, always adding
// O_NONBLOCK, O_CLOEXEC and O_NOCTTY so that opening a FIFO never waits for its other end and a
// terminal never becomes the controlling one; then refuses anything the descriptor shows is not a
// regular file, so that no FIFO, device or folder is ever read or written. O_NONBLOCK stays on
// the descriptor unless MakeBlocking is given (a regular file ignores it). On failure errno holds
// the error as well.
OpenedFile openRegularFile(const QByteArray& path, int flags, mode_t mode = 0,
                           unsigned options = NoOpenOptions);
// openRegularFile(path, O_RDONLY, 0, options).
OpenedFile openRegularFileForReading(const QByteArray& path, unsigned options = NoOpenOptions);

} // namespace wexlo
