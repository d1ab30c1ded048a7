// Real write failures for the save tests: a full file system (a small tmpfs, where the test may
// mount one) and a file-size limit (RLIMIT_FSIZE with SIGXFSZ ignored, which works everywhere).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wexlo::test {

// Makes a lock file look left behind by an earlier save: written some seconds ago, as a file
// that a killed process left is by the time the next save comes.
inline bool backdate(const QString& path, int seconds = 10) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                         QFileDevice::FileModificationTime);
}

// A tmpfs of the given size mounted on an existing empty folder for the scope. Needs the right to
// mount (root, or CAP_SYS_ADMIN): mounted() is false otherwise, with the reason in reason().
class SmallTmpfs {
public:
    SmallTmpfs(const QString& folder, int kilobytes) : folder_(QFile::encodeName(folder)) {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        mounted_ = ::mount("wexlo-test", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
        if (!mounted_)
            reason_ = QStringLiteral("cannot mount a tmpfs here (%1)")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallTmpfs() {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }
    QString reason() const { return reason_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
    QString reason_;
};

// Writes a filler file at path until the file system is full; true when it filled up.
inline bool fillFileSystem(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(512, 'f');
    bool full = false;
    for (int i = 0; i < 1 << 20 && !full; ++i) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        full = n < 0 && errno == ENOSPC;
        if (n < 0 && !full)
            break;
    }
    // A tmpfs takes whole pages: single bytes fill the last one.
    while (full && ::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
    return full;
}

// What a save run in a child process gave.
struct ChildSave {
    bool ran = false; // the child ran and reported
    bool ok = false;  // the save's own result
    QString error;    // the save's message
};

// Runs save in a forked child whose files cannot grow past limit bytes (SIGXFSZ ignored, so a
// write past the limit fails with EFBIG as on a full disk). The child only runs save and exits.
inline ChildSave saveInChildWithFileSizeLimit(qint64 limit,
                                              const std::function<bool(QString*)>& save) {
    ChildSave result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small {};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = rlim_t(limit);
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            ::_exit(2);
        QString error;
        const bool ok = save(&error);
        const QByteArray out = QByteArray(ok ? "1" : "0") + error.toUtf8();
        const bool written = ::write(fds[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !bytes.isEmpty();
    result.ok = bytes.startsWith('1');
    result.error = QString::fromUtf8(bytes.mid(1));
    return result;
}

// Limits the size of files this process writes for the scope (SIGXFSZ ignored): a write past
// the limit fails with EFBIG, as on a full disk.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(qint64 limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = rlim_t(limit);
        ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace wexlo::test
