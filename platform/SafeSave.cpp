#include "platform/SafeSave.h"

#include "platform/FileDescriptor.h"
#include "platform/TestPoint.h"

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
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wexlo {

namespace {

// A save's temporary file is ".<name>.save-<suffix>" beside the file it replaces, the suffix a
// random number in base 36.
QByteArray temporaryPrefix(const QByteArray& base) {
    return '.' + base + ".save-";
}

bool isTemporaryName(const char* name, const QByteArray& prefix) {
    if (std::strncmp(name, prefix.constData(), size_t(prefix.size())) != 0)
        return false;
    const char* suffix = name + prefix.size();
    const size_t length = std::strlen(suffix);
    return length > 0 && length <= 13 && std::all_of(suffix, suffix + length, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
           });
}

enum class FileLockResult { Taken, HeldElsewhere, NotSupported };

// Takes the file's exclusive lock (flock) without waiting. A file system without such locks
// gives NotSupported.
FileLockResult lockWithoutWaiting(int fd) {
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return FileLockResult::Taken;
    return errno == EWOULDBLOCK ? FileLockResult::HeldElsewhere : FileLockResult::NotSupported;
}

// True when path still names the file open as fd (nobody removed or replaced it).
bool namesOpenFile(const QByteArray& path, int fd) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Creates a new temporary file beside target with a name no other file has, and takes its lock;
// none with errno on failure.
FileDescriptor createTemporary(const QByteArray& folder, const QByteArray& base, QByteArray* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = folder + temporaryPrefix(base) +
                QByteArray::number(QRandomGenerator::global()->generate(), 36);
        FileDescriptor file = openDescriptor(*name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (!file.valid()) {
            if (errno != EEXIST)
                return file;
            continue;
        }
        // Another save that was clearing leftovers in the moment between the creation and the
        // lock may hold or have removed the new file: then it is given up for another. Where
        // the file system has no such locks the file goes unlocked (and is never taken for a
        // left-over, see below).
        if (lockWithoutWaiting(file.get()) != FileLockResult::HeldElsewhere &&
            namesOpenFile(*name, file.get()))
            return file;
    }
    errno = EEXIST;
    return FileDescriptor();
}

} // namespace

void removeLeftoverTemporaries(const QString& path) {
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    const QByteArray prefix = temporaryPrefix(target.mid(slash + 1));
    DIR* dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir)
        return;
    std::vector<QByteArray> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryName(entry->d_name, prefix))
            candidates.push_back(folder + entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray& candidate : candidates) {
        // Neither a link nor anything but a regular file is touched, and opening never blocks.
        const FileDescriptor file = openDescriptor(candidate, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        struct stat st {};
        if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A live save holds its file's lock until the file is in place; a process that died
        // holds no lock any more. Without file locks nothing proves a file stale: it stays.
        if (lockWithoutWaiting(file.get()) == FileLockResult::Taken &&
            namesOpenFile(candidate, file.get()))
            ::unlink(candidate.constData());
    }
}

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
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    const QByteArray base = target.mid(slash + 1);

    QByteArray temporary;
    FileDescriptor file = createTemporary(folder, base, &temporary);
    if (!file.valid())
        return fail(systemErrorText(errno));
    // The lock stays held through this second descriptor when the first is closed, until the
    // file is in place.
    const FileDescriptor holdsLock(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    auto abandon = [&](int err) {
        file.reset();
        ::unlink(temporary.constData());
        return fail(systemErrorText(err));
    };
    if (!holdsLock.valid())
        return abandon(errno);
    removeLeftoverTemporaries(QFile::decodeName(target));
    struct stat old {};
    if (::stat(target.constData(), &old) == 0 && ::fchmod(file.get(), old.st_mode & 07777) != 0)
        return abandon(errno);
    // A full disk or a file-size limit shows in write(), in fsync() or, on some file systems,
    // only in close(): each is checked before the old file is touched.
    if (!writeAll(file.get(), bytes.constData(), size_t(bytes.size())) || ::fsync(file.get()) != 0)
        return abandon(errno);
    if (!file.close())
        return abandon(errno);
    // The process tests hold a save here, its new file written and not yet in place.
    PassTestPoint(QStringLiteral("save-") + QFile::decodeName(base));
    if (::rename(temporary.constData(), target.constData()) != 0)
        return abandon(errno);
    // Makes the rename itself durable; a folder that cannot be synced is no failure of the save.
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

} // namespace wexlo
