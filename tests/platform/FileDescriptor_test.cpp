#include "platform/FileDescriptor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wexlo {
namespace {

using test::HangGuard;
using test::TempDir;
using test::waitFor;
using test::writeFile;

// Ten times what any step here needs on a loaded machine; a hang guard only.
constexpr int kGuardMs = 20000;

// How many descriptors this process holds: a refused open must leave none behind.
int openDescriptorCount() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// True once the read end of a pipe sees its last write end closed.
bool writeEndGone(int readFd) {
    pollfd p{readFd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
    }
};

// --- the owning handle ---------------------------------------------------------------------

TEST(FileDescriptor, AMovedFromHandleClosesNothingAndTheOwnerClosesOnce) {
    Pipe pipe;
    Pipe other;
    const int number = pipe.writeEnd.get();
    {
        FileDescriptor moved(std::move(pipe.writeEnd));
        EXPECT_FALSE(pipe.writeEnd.valid());
        pipe.writeEnd.reset(); // the moved-from handle holds nothing to close
        EXPECT_TRUE(isOpen(number));
        EXPECT_FALSE(writeEndGone(pipe.readEnd.get()));
        EXPECT_TRUE(moved.close());
        EXPECT_TRUE(writeEndGone(pipe.readEnd.get()));
        // The number is handed out again; the handle that closed it must not close it twice.
        ASSERT_EQ(::dup2(other.writeEnd.get(), number), number);
    }
    EXPECT_TRUE(isOpen(number));
    ::close(number);
}

TEST(FileDescriptor, MoveAssignmentClosesTheOldDescriptor) {
    Pipe first;
    Pipe second;
    const int kept = second.writeEnd.get();
    first.writeEnd = std::move(second.writeEnd);
    EXPECT_TRUE(writeEndGone(first.readEnd.get()));
    EXPECT_EQ(first.writeEnd.get(), kept);
    EXPECT_FALSE(second.writeEnd.valid());
    EXPECT_FALSE(writeEndGone(second.readEnd.get()));
}

TEST(FileDescriptor, AFailedCloseIsReportedAndTheHandleLetsGo) {
    Pipe pipe;
    FileDescriptor handle(::dup(pipe.writeEnd.get()));
    ASSERT_TRUE(handle.valid());
    ::close(handle.get()); // closed behind the handle's back: its own close must fail
    errno = 0;
    EXPECT_FALSE(handle.close());
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(handle.valid());
    EXPECT_TRUE(handle.close()); // nothing held any more
}

// --- opening a regular file ----------------------------------------------------------------

struct RefusalCase {
    const char* name;
    // Makes the name in dir and gives its path.
    QString (*make)(const TempDir& dir);
    int flags;
    unsigned options;
    FileOpenStep step;
    int error;
};

QString makeFifo(const TempDir& dir) {
    const QString path = dir.file("fifo");
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}
QString makeFolder(const TempDir& dir) {
    const QString path = dir.file("folder");
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
}
QString deviceName(const TempDir&) {
    return QStringLiteral("/dev/null");
}
QString missingName(const TempDir& dir) {
    return dir.file("missing");
}
QString makeLink(const TempDir& dir) {
    writeFile(dir.file("target"), "data");
    const QString path = dir.file("link");
    EXPECT_EQ(::symlink("target", QFile::encodeName(path).constData()), 0);
    return path;
}

const RefusalCase kRefusals[] = {
    // A FIFO without a writer: a blocking open would wait for one for ever.
    {"fifo for reading", makeFifo, O_RDONLY, NoOpenOptions, FileOpenStep::NotRegular, EINVAL},
    // Without a reader, opening it for writing fails at once instead of waiting.
    {"fifo for writing", makeFifo, O_WRONLY | O_APPEND, NoOpenOptions, FileOpenStep::OpenFailed,
     ENXIO},
    {"folder", makeFolder, O_RDONLY, NoOpenOptions, FileOpenStep::NotRegular, EISDIR},
    {"device", deviceName, O_RDONLY, NoOpenOptions, FileOpenStep::NotRegular, EINVAL},
    {"device for writing", deviceName, O_WRONLY | O_APPEND, NoOpenOptions, FileOpenStep::NotRegular,
     EINVAL},
    {"missing", missingName, O_RDONLY, NoOpenOptions, FileOpenStep::OpenFailed, ENOENT},
    {"link refused", makeLink, O_RDONLY, RefuseLinks, FileOpenStep::OpenFailed, ELOOP},
};

TEST(FileDescriptor, OnlyARegularFileIsOpenedAndNothingWaits) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QByteArray path = QFile::encodeName(c.make(dir));
        const int before = openDescriptorCount();
        HangGuard guard(std::string("opening a ") + c.name, kGuardMs);
        errno = 0;
        const OpenedFile file = openRegularFile(path, c.flags, 0600, c.options | MakeBlocking);
        EXPECT_FALSE(file.ok());
        EXPECT_FALSE(file.fd.valid());
        EXPECT_EQ(file.step, c.step);
        EXPECT_EQ(file.error, c.error);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(openDescriptorCount(), before);
    }
}

TEST(FileDescriptor, ARegularFileOpensWithItsStatus) {
    TempDir dir;
    makeLink(dir);
    writeFile(dir.file("target"), "0123456789");
    for (const char* name : {"target", "link"}) {
        SCOPED_TRACE(name);
        const OpenedFile file = openRegularFileForReading(QFile::encodeName(dir.file(name)));
        ASSERT_TRUE(file.ok()) << file.error;
        EXPECT_EQ(file.status.st_size, 10);
        EXPECT_TRUE(::fcntl(file.fd.get(), F_GETFD) & FD_CLOEXEC);
        char buffer[16] = {};
        EXPECT_EQ(readFully(file.fd.get(), buffer, sizeof buffer), 10);
        EXPECT_EQ(std::string(buffer), "0123456789");
    }
}

TEST(FileDescriptor, NonBlockingStaysUnlessTheCallerAsksOtherwise) {
    TempDir dir;
    writeFile(dir.file("log"), "");
    const QByteArray path = QFile::encodeName(dir.file("log"));
    const OpenedFile kept = openRegularFile(path, O_WRONLY | O_APPEND);
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(::fcntl(kept.fd.get(), F_GETFL) & O_NONBLOCK);
    const OpenedFile blocking = openRegularFile(path, O_WRONLY | O_APPEND, 0, MakeBlocking);
    ASSERT_TRUE(blocking.ok());
    EXPECT_FALSE(::fcntl(blocking.fd.get(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(blocking.fd.get(), F_GETFL) & O_APPEND);
}

// --- loops that a signal cannot cut short --------------------------------------------------

std::atomic<int> g_signals{0};

extern "C" void countSignal(int) {
    g_signals.fetch_add(1);
}

// Installs a SIGUSR1 handler without SA_RESTART for the scope: a blocked read or write that the
// signal reaches returns early (EINTR, or a short count) instead of being restarted.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction sa {};
        sa.sa_handler = countSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        EXPECT_EQ(::sigaction(SIGUSR1, &sa, &old_), 0);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &old_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

    // Waits until the thread tid sleeps in the system call sysno, then signals it and waits
    // for the handler to have run.
    static bool interrupt(pthread_t thread, pid_t tid, long sysno) {
        if (!waitFor([&] { return sleepsIn(tid, sysno); }, kGuardMs))
            return false;
        const int before = g_signals.load();
        if (::pthread_kill(thread, SIGUSR1) != 0)
            return false;
        return waitFor([&] { return g_signals.load() > before; }, kGuardMs);
    }

private:
    // True while the thread sleeps, in the system call sysno where the kernel says which.
    static bool sleepsIn(pid_t tid, long sysno) {
        const QString task = QStringLiteral("/proc/self/task/%1/").arg(tid);
        QFile stat(task + "stat");
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || line.mid(close + 2, 1) != "S")
            return false;
        QFile syscall(task + "syscall");
        if (!syscall.open(QIODevice::ReadOnly))
            return true;
        const QByteArray first = syscall.readAll().split(' ').value(0).trimmed();
        return first.isEmpty() || first == QByteArray::number(qlonglong(sysno));
    }

    struct sigaction old_ {};
};

TEST(FileDescriptor, AReadInterruptedByASignalIsRepeated) {
    InterruptingSignal signal;
    // The plain read shows that the signal does cut the read short; readSome must not be.
    struct Case {
        const char* name;
        ssize_t (*read)(int, void*, size_t);
        bool interrupted;
    };
    const Case cases[] = {{"plain read", ::read, true}, {"readSome", readSome, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        std::atomic<pid_t> tid{0};
        ssize_t got = 0;
        int error = 0;
        char buffer[8] = {};
        std::thread reader([&] {
            tid = ::gettid();
            got = c.read(pipe.readEnd.get(), buffer, sizeof buffer);
            error = errno;
        });
        HangGuard guard(c.name, kGuardMs);
        waitFor([&] { return tid.load() != 0; }, kGuardMs);
        const bool signalled = InterruptingSignal::interrupt(reader.native_handle(), tid, SYS_read);
        // The interrupted plain read has returned by now; readSome still waits for the data.
        EXPECT_TRUE(writeAll(pipe.writeEnd.get(), "data", 4));
        reader.join();
        ASSERT_TRUE(signalled);
        if (c.interrupted) {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(error, EINTR);
        } else {
            EXPECT_EQ(got, 4);
            EXPECT_EQ(std::string(buffer, 4), "data");
        }
    }
}

TEST(FileDescriptor, WriteAllCompletesShortAndInterruptedWrites) {
    InterruptingSignal signal;
    // More than a pipe holds: the write blocks when the pipe is full, and the signal makes it
    // return what it has written so far.
    std::vector<char> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    struct Case {
        const char* name;
        bool helper;
    };
    for (const Case c : {Case{"plain write", false}, Case{"writeAll", true}}) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        std::atomic<pid_t> tid{0};
        ssize_t written = 0;
        bool all = false;
        std::thread writer([&] {
            tid = ::gettid();
            if (c.helper)
                all = writeAll(pipe.writeEnd.get(), data.data(), data.size());
            else
                written = ::write(pipe.writeEnd.get(), data.data(), data.size());
            pipe.writeEnd.close();
        });
        HangGuard guard(c.name, kGuardMs);
        waitFor([&] { return tid.load() != 0; }, kGuardMs);
        // Twice: once with part of the data written (a short write), once with nothing.
        bool signalled = InterruptingSignal::interrupt(writer.native_handle(), tid, SYS_write);
        if (c.helper && signalled)
            signalled = InterruptingSignal::interrupt(writer.native_handle(), tid, SYS_write);
        std::vector<char> received(data.size() + 1);
        const ssize_t got = readFully(pipe.readEnd.get(), received.data(), received.size());
        writer.join();
        ASSERT_TRUE(signalled);
        if (c.helper) {
            EXPECT_TRUE(all);
            ASSERT_EQ(got, ssize_t(data.size()));
            received.resize(data.size());
            EXPECT_TRUE(received == data);
        } else {
            EXPECT_GT(written, 0);
            EXPECT_LT(written, ssize_t(data.size()));
            EXPECT_EQ(got, written);
        }
    }
}

TEST(FileDescriptor, ReadFullyGathersPiecesUntilTheEnd) {
    Pipe pipe;
    std::thread writer([&] {
        for (const char* piece : {"ab", "cde", "f"})
            EXPECT_TRUE(writeAll(pipe.writeEnd.get(), piece, std::strlen(piece)));
        pipe.writeEnd.close();
    });
    HangGuard guard("reading a pipe to its end", kGuardMs);
    char buffer[4] = {};
    EXPECT_EQ(readFully(pipe.readEnd.get(), buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(readFully(pipe.readEnd.get(), buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(readFully(pipe.readEnd.get(), buffer, 4), 0);
    writer.join();
}

TEST(FileDescriptor, AWriteThatCannotGoAnywhereFailsWithItsCause) {
    TempDir dir;
    writeFile(dir.file("read-only"), "x");
    const OpenedFile file = openRegularFileForReading(QFile::encodeName(dir.file("read-only")));
    ASSERT_TRUE(file.ok());
    errno = 0;
    EXPECT_FALSE(writeAll(file.fd.get(), "y", 1));
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(systemErrorText(EBADF).isEmpty());
    EXPECT_TRUE(systemErrorText(98765).contains(QStringLiteral("98765")));
}

} // namespace
} // namespace wexlo
