// Saving a file that other processes share: the whole new content written beside the old file
// and put in its place only once it is known to be on disk, under a lock file that a process
// which is gone cannot leave blocking the next save.
#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <chrono>

namespace wexlo {

// Replaces the file at path with bytes, atomically: the bytes go to a new file in the same folder
// (".<name>.save-<random>"), which is flushed to disk (fsync) and closed, every step checked, and
// only then renamed over path. A symbolic link at path is followed: its target is replaced. A new
// file gets the mode 0666 less the umask; an existing file's mode is kept. The folder must exist.
// The new file's lock (flock) is held from just after it is made until it is in place, so that it
// is known to belong to a live save; each save first removes the temporary files of path that no
// live save holds (left by a process killed while saving), see removeLeftoverTemporaries.
// On failure (a full disk, a file-size limit, no permission, path is a folder) returns false with
// the reason in *reason (an operating-system text, without the path): the old file is then left
// byte for byte and no temporary file remains.
[[nodiscard]] bool writeFileAtomically(const QString& path, const QByteArray& bytes,
                                       QString* reason = nullptr);

// Removes the temporary files of saves of path that are over: those whose lock no process holds
// (a save killed midway, or by a program that did not lock its file). A live save's file, of this
// process or another, is never touched, nor a link, nor anything but a regular file; on a file
// system without file locks nothing is removed. Failures are ignored: this only tidies up.
void removeLeftoverTemporaries(const QString& path);

// A cross-process lock file (QLockFile underneath). Beyond QLockFile's own rules (a lock of a
// process of this host that no longer runs, or a lock file older than 30 s, is stale), a lock
// file that records no owner (empty or unreadable: its process died between creating and
// writing it) is stale once it is a second old and seen so twice, a millisecond apart, while no
// process holds its file lock: a younger one may be a live process's that has not locked it yet.
// A live owner is waited for at most the given time, never longer.
class FileLock {
public:
    explicit FileLock(const QString& lockPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock, waiting at most wait for a live owner to release it. False when it could
    // not be had; error() then tells why (LockFailedError: another process holds it).
    [[nodiscard]] bool lock(std::chrono::milliseconds wait);
    QLockFile::LockError error() const;
    bool isLocked() const;

private:
    QString path_;
    QLockFile lock_;
};

} // namespace wexlo
