#include "platform/SafeSave.h"

#include "platform/FileDescriptor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {

namespace {

// Creates a new file beside target with a name no other file has; none with errno on failure.
FileDescriptor createTemporary(const QByteArray& target, QByteArray* name) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    const QByteArray base = target.mid(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = folder + '.' + base + ".save-" +
                QByteArray::number(QRandomGenerator::global()->generate(), 36);
        FileDescriptor file = openDescriptor(*name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (file.valid() || errno != EEXIST)
            return file;
    }
    errno = EEXIST;
    return FileDescriptor();
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* reason) {
    auto fail = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        info.setFile(info.symLinkTarget());
    if (info.isDir())
        return fail(QStringLiteral("it is a folder"));
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());

    QByteArray temporary;
    FileDescriptor file = createTemporary(target, &temporary);
    if (!file.valid())
        return fail(systemErrorText(errno));
    auto abandon = [&](int err) {
        file.reset();
        ::unlink(temporary.constData());
        return fail(systemErrorText(err));
    };
    struct stat old {};
    if (::stat(target.constData(), &old) == 0 && ::fchmod(file.get(), old.st_mode & 07777) != 0)
        return abandon(errno);
    // A full disk or a file-size limit shows in write(), in fsync() or, on some file systems,
    // only in close(): each is checked before the old file is touched.
    if (!writeAll(file.get(), bytes.constData(), size_t(bytes.size())) || ::fsync(file.get()) != 0)
        return abandon(errno);
    if (!file.close())
        return abandon(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return abandon(errno);
    // Makes the rename itself durable; a folder that cannot be synced is no failure of the save.
    const QByteArray folder = target.left(target.lastIndexOf('/') + 1);
    const FileDescriptor dir =
        openDescriptor(folder.isEmpty() ? QByteArray(".") : folder, O_RDONLY | O_DIRECTORY);
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

// --- FileLock -----------------------------------------------------------------------------------

namespace {

// Which file a path names, and its size: a lock file replaced or written in between is another.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    bool operator==(const FileState&) const = default;
};

// A lock file is created empty and locked a moment later, then its owner is written: a file that
// records no owner is taken for a left-over only once it is this old, so that a process which
// was merely slow to lock its new file (a loaded machine) keeps it.
constexpr std::chrono::milliseconds kOwnerlessAge(1000);

bool olderThan(const struct stat& st, std::chrono::milliseconds age) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto since = std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) +
                       std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
    return since >= age;
}

// The lock file's state when it shows no live owner: it records none (empty or unreadable) and
// is older than kOwnerlessAge, or it records a process of this host that no longer runs. Nothing
// when it is gone or has an owner that may be alive.
std::optional<FileState> ownerlessState(const QString& path, const QLockFile& lock) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock.getLockInfo(&pid, &host, &app)) {
        if (!host.isEmpty() && host != QSysInfo::machineHostName())
            return std::nullopt;
        if (pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            return std::nullopt;
    } else if (!olderThan(st, kOwnerlessAge)) {
        return std::nullopt;
    }
    return FileState{st.st_dev, st.st_ino, st.st_size};
}

} // namespace

FileLock::FileLock(const QString& lockPath) : path_(lockPath), lock_(lockPath) {}

FileLock::~FileLock() = default;

bool FileLock::lock(std::chrono::milliseconds wait) {
    using std::chrono::milliseconds;
    const QDeadlineTimer deadline(wait);
    // QLockFile's own wait sleeps 100 ms and more between tries; a save holds the lock for
    // milliseconds, so poll more often.
    milliseconds pause(1);
    std::optional<FileState> seenOwnerless;
    for (;;) {
        if (lock_.tryLock(0))
            return true;
        if (lock_.error() != QLockFile::LockFailedError)
            return false;
        const std::optional<FileState> now = ownerlessState(path_, lock_);
        // A process that has just created its lock file writes its owner line a moment later,
        // so an ownerless file is taken over only when it is seen unchanged on a second try.
        // removeStaleLockFile() still refuses while any process holds the file's lock.
        if (now && seenOwnerless == now && lock_.removeStaleLockFile()) {
            seenOwnerless.reset();
            continue;
        }
        const bool recheck = now && seenOwnerless != now;
        seenOwnerless = now;
        if (deadline.hasExpired() && !recheck)
            return false;
        const milliseconds left =
            std::max(milliseconds(1),
                     std::chrono::duration_cast<milliseconds>(deadline.remainingTimeAsDuration()));
        QThread::msleep(ulong(std::min(pause, left).count()));
        pause = std::min(pause * 2, milliseconds(20));
    }
}

QLockFile::LockError FileLock::error() const {
    return lock_.error();
}

bool FileLock::isLocked() const {
    return lock_.isLocked();
}

void FileLock::unlock() {
    if (lock_.isLocked())
        lock_.unlock();
}

QString FileLock::path() const {
    return path_;
}

} // namespace wexlo
