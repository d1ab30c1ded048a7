/*
 * Lists, matches, copies, moves and deletes files on a POSIX file system, and reports them as
 * attribute flags and search records. Every folder search goes through findEntries, which builds
 * Entry records from lstat and stat and keeps each name as the raw bytes the system returned;
 * FindEntries, FileSizeOf, CountFiles and DeleteFiles all read from it. ShellCopyFile and
 * ShellMoveFile go through shellTransfer, which expands the source into entries and hands each one
 * to copyEntry or moveEntry; these build on copyOneFile, copyTree, copyLink and removeTree.
 * CopyFileBuffered copies one file and reports any failure as an exception, and CopyFileRetry
 * repeats it. The pause between open attempts is a process-wide atomic that the Set function
 * clamps at zero.
 */
#include "util/VantuFiles.h"

#include "platform/FileDescriptor.h"

#include "util/VantuTypes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {

namespace {

// Chunk size for every copy loop here: CopyDescriptorData reads at most this many bytes per call.
constexpr qsizetype kCopyBufferSize = 20480;
// CopyFileBuffered opens the source up to this many times, so it waits at most three pauses; with
// a 100 ms pause that is 300 ms.
constexpr int kOpenAttempts = 4;

// Atomic, so the setter and a copy running on another thread can share it; it is read once per
// retry.
std::atomic<int> gOpenRetryPauseMs{kCopyOpenRetryPauseMs};

// Only "*" and "?" make a mask a pattern; any other mask is looked up as one literal name.
bool hasWildcard(const QString& s) {
    return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?'));
}

// Everything up to and including the last "/" (empty for a bare name).
QString folderPart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For example, "dir/sub/x.log" gives "dir/sub/".
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString namePart(const QString& path) {
    // lastIndexOf returns -1 when there is no slash, so a bare name comes back whole; "a/b/" gives
    // an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QByteArray encoded(const QString& path) {
    // All system calls here take these locally encoded bytes, never the QString.
    return QFile::encodeName(path);
}

// The path to hand to the system for a folder part: the current folder when empty.
QByteArray folderForListing(const QByteArray& folder) {
    // opendir fails on an empty path, so an empty folder part lists the current folder.
    return folder.isEmpty() ? "." : folder;
}

// readdir returns these two names; each caller decides whether to skip them.
bool isDotEntry(const QByteArray& name) {
    return name == "." || name == "..";
}

// One entry a folder search returns. Names are kept as the file system gives them, so acting
// on an entry never depends on decoding its name.
struct Entry {
    // Used for every system call and for sorting; name is only for matching and reporting.
    QByteArray raw;
    QString name;
    int64_t size = 0;
    int attr = 0;
    // Taken from lstat, while the other fields describe the link's target.
    bool isLink = false;
    timespec mtime{};
    // Counted in 512-byte units; FindEntries turns it into bytes.
    int64_t blocks = 0;
};

// Read-only means the owner write bit is clear, and hidden means a leading dot. faSysFile is never
// set here, so VisibleEntries only drops hidden entries.
int attributesOf(const struct stat& st, const QByteArray& name) {
    int attr = 0;
    if (!(st.st_mode & S_IWUSR))
        attr |= faReadOnly;
    if (name.startsWith('.') && !isDotEntry(name))
        attr |= faHidden;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    return attr;
}

// Fills an entry for the file-system object at path, following a symbolic link; a dangling
// link is described by the link itself.
bool describe(const QByteArray& path, const QByteArray& name, Entry& e) {
    struct stat lst {};
    if (::lstat(path.constData(), &lst) != 0)
        return false;
    struct stat st {};
    // stat fails on a dangling link, so the link's own lstat data stands in; such a link reads as
    // a non-folder with the link's size.
    if (::stat(path.constData(), &st) != 0)
        st = lst;
    e.raw = name;
    e.name = QFile::decodeName(name);
    e.isLink = S_ISLNK(lst.st_mode);
    e.attr = attributesOf(st, name);
    // Folders always report size 0.
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    e.mtime = st.st_mtim;
    e.blocks = static_cast<int64_t>(st.st_blocks);
    return true;
}

enum class SearchKind {
    AllEntries,    // files and folders, hidden ones and "." and ".." included
    FilesOnly,     // files only, hidden and read-only ones included
    VisibleEntries // files and folders that are neither hidden nor system
};

bool kindAccepts(SearchKind kind, const Entry& e) {
    switch (kind) {
    case SearchKind::AllEntries:
        return true;
    case SearchKind::FilesOnly:
        return !(e.attr & faDirectory);
    case SearchKind::VisibleEntries:
        return !(e.attr & (faHidden | faSysFile));
    }
    return false;
}

// Entries of folder (raw folder part, empty for the current folder) whose names match
// nameMask, in the byte order of their names. A mask without wildcards is looked up directly.
std::vector<Entry> findEntries(const QByteArray& folder, const QString& nameMask, SearchKind kind) {
    std::vector<Entry> found;
    // An empty mask finds nothing, and the literal lookup below would otherwise describe the
    // folder itself.
    if (nameMask.isEmpty())
        return found;
    // A literal name is described directly, with no listing, so hidden names and "." or ".." are
    // found as well, subject to kind.
    if (!hasWildcard(nameMask)) {
        const QByteArray name = encoded(nameMask);
        Entry e;
        if (describe(folder + name, name, e) && kindAccepts(kind, e))
            found.push_back(std::move(e));
        return found;
    }
    DIR* dir = ::opendir(folderForListing(folder).constData());
    if (!dir)
        return found;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        // Names are matched in decoded form, but the entry keeps the raw bytes for acting on it.
        if (!MatchesMask(QFile::decodeName(name), nameMask))
            continue;
        Entry e;
        if (describe(folder + name, name, e) && kindAccepts(kind, e))
            found.push_back(std::move(e));
    }
    ::closedir(dir);
    // readdir order is unspecified; sorting by raw bytes keeps results repeatable, for example "B"
    // before "a".
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b) { return a.raw < b.raw; });
    return found;
}

std::vector<Entry> findEntries(const QString& mask, SearchKind kind) {
    return findEntries(encoded(folderPart(mask)), namePart(mask), kind);
}

// Returns how many files were unlinked. If a wildcard mask is also the literal name of an existing
// file, for example a file called "a*.txt", only that file is deleted and the mask is not
// expanded.
int deleteIn(const QByteArray& folder, const QString& nameMask, bool recurse) {
    int count = 0;
    std::vector<Entry> files;
    const QByteArray literal = encoded(nameMask);
    Entry named;
    if (hasWildcard(nameMask) && describe(folder + literal, literal, named)) {
        if (!(named.attr & faDirectory))
            files.push_back(std::move(named));
    } else {
        files = findEntries(folder, nameMask, SearchKind::FilesOnly);
    }
    for (const Entry& e : files) {
        // Read-only files are skipped and not counted.
        if (e.attr & faReadOnly)
            continue;
        // Attributes follow links, so a link to a file is unlinked here, which removes the link
        // and leaves its target.
        if (::unlink((folder + e.raw).constData()) == 0)
            ++count;
    }
    if (recurse) {
        for (const Entry& e :
             findEntries(folder, QStringLiteral("*.*"), SearchKind::VisibleEntries)) {
            // Recursion only enters visible real folders: hidden folders and links to folders are
            // skipped, and "*.*" matches every name.
            if (!(e.attr & faDirectory) || e.isLink || isDotEntry(e.raw))
                continue;
            count += deleteIn(folder + e.raw + '/', nameMask, true);
        }
    }
    return count;
}

// Opens a regular file for reading without blocking on a FIFO or a device; none with errno set
// otherwise (EISDIR for a folder, EINVAL for another file that is not regular).
FileDescriptor openRegularForReading(const QByteArray& path) {
    return openRegularFileForReading(path, MakeBlocking).fd;
}

// Creates (or truncates) a regular file for writing; a FIFO, device or folder is refused.
FileDescriptor createRegular(const QByteArray& path, mode_t mode) {
    return openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, mode, MakeBlocking).fd;
}

// Same device and inode means one object, even when it is reached through different paths or hard
// links.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// Reads until a read returns 0. It returns ReadFailed on a negative read and WriteFailed when
// writeAll reports false. CopyFileBuffered reads errno straight after this call.
CopyDataResult CopyDescriptorData(int in, int out, char* buffer, qsizetype size) {
    for (;;) {
        const ssize_t got = readSome(in, buffer, static_cast<size_t>(size));
        if (got < 0)
            return CopyDataResult::ReadFailed;
        if (got == 0)
            return CopyDataResult::Done;
        if (!writeAll(out, buffer, static_cast<size_t>(got)))
            return CopyDataResult::WriteFailed;
    }
}

namespace {

// Packed file times count seconds in steps of two.
timespec evenSecondFloor(timespec t) {
    const time_t s = t.tv_sec;
    // Floors toward minus infinity and drops nanoseconds: 5 gives 4, and -3 gives (-1+2)%2 = 1, so
    // -4.
    return timespec{s - ((s % 2) + 2) % 2, 0};
}

// --- shell copy and move ---

bool copyTree(const QByteArray& src, const QByteArray& dst);

// Copies one regular file with its permission bits and modification time; an existing target
// is replaced, also a read-only one; a target that is the source itself is refused.
bool copyOneFile(const QByteArray& src, const QByteArray& dst) {
    const FileDescriptor in = openRegularForReading(src);
    if (!in.valid())
        return false;
    struct stat sst {};
    if (::fstat(in.get(), &sst) != 0)
        return false;
    struct stat dst_st {};
    // Creating with O_TRUNC would empty the source when both paths name one file.
    if (::stat(dst.constData(), &dst_st) == 0 && sameFile(sst, dst_st))
        return false;
    const mode_t mode = sst.st_mode & 0777;
    // The owner write bit is added so the new file can be written; fchmod restores the exact bits
    // once the data is in.
    FileDescriptor out = createRegular(dst, mode | S_IWUSR);
    // An existing target that cannot be opened for writing is unlinked and created again, which is
    // how a read-only target gets replaced.
    if (!out.valid() && errno == EACCES && ::unlink(dst.constData()) == 0)
        out = createRegular(dst, mode | S_IWUSR);
    if (!out.valid())
        return false;
    std::vector<char> buffer(kCopyBufferSize);
    bool ok = CopyDescriptorData(in.get(), out.get(), buffer.data(), kCopyBufferSize) ==
              CopyDataResult::Done;
    if (ok) {
        // UTIME_OMIT leaves the access time alone; the modification time is copied with its
        // nanoseconds, unlike CopyFileBuffered.
        const timespec times[2] = {{0, UTIME_OMIT}, sst.st_mtim};
        ::futimens(out.get(), times);
        ok = ::fchmod(out.get(), mode) == 0;
    }
    ok = out.close() && ok;
    // Any failure removes the partial target.
    if (!ok)
        ::unlink(dst.constData());
    return ok;
}

// Copies the entry at src (following a link given by name) to dst.
bool copyEntry(const QByteArray& src, const QByteArray& dst) {
    struct stat st {};
    // stat follows a link, so a link given by name copies what it points to.
    if (::stat(src.constData(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return copyTree(src, dst);
    // Anything that is neither a folder nor a regular file, such as a FIFO or device, fails.
    return S_ISREG(st.st_mode) && copyOneFile(src, dst);
}

bool copyLink(const QByteArray& src, const QByteArray& dst) {
    QByteArray target(4096, '\0');
    const ssize_t n =
        ::readlink(src.constData(), target.data(), static_cast<size_t>(target.size()));
    // A result that fills the whole buffer may be truncated, so it is refused.
    if (n < 0 || n >= target.size())
        return false;
    target.truncate(n);
    struct stat st {};
    // A non-folder at dst is removed so that symlink can succeed; a folder there makes symlink
    // fail.
    if (::lstat(dst.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(dst.constData());
    return ::symlink(target.constData(), dst.constData()) == 0;
}

// The names in a folder other than "." and "..", in listing order; false when it cannot be read.
bool listNames(const QByteArray& folder, std::vector<QByteArray>& names) {
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (!isDotEntry(name))
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

bool copyTree(const QByteArray& src, const QByteArray& dst) {
    struct stat st {};
    // An existing folder at dst is reused and merged into; an existing non-folder fails.
    if (::mkdir(dst.constData(), 0777) != 0 &&
        !(errno == EEXIST && ::stat(dst.constData(), &st) == 0 && S_ISDIR(st.st_mode)))
        return false;
    std::vector<QByteArray> names;
    if (!listNames(src, names))
        return false;
    bool ok = true;
    for (const QByteArray& name : names) {
        const QByteArray from = src + '/' + name;
        const QByteArray to = dst + '/' + name;
        struct stat lst {};
        // lstat, so links inside the tree are copied as links and never followed; only the top
        // entry is followed, in copyEntry.
        if (::lstat(from.constData(), &lst) != 0)
            ok = false;
        else if (S_ISLNK(lst.st_mode))
            ok = copyLink(from, to) && ok;
        else if (S_ISDIR(lst.st_mode))
            ok = copyTree(from, to) && ok;
        else
            ok = (S_ISREG(lst.st_mode) && copyOneFile(from, to)) && ok;
    }
    return ok;
}

// Removes the entry at path, a folder with everything in it, never following a link.
bool removeTree(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    std::vector<QByteArray> names;
    if (!listNames(path, names))
        return false;
    bool ok = true;
    for (const QByteArray& name : names)
        ok = removeTree(path + '/' + name) && ok;
    // rmdir runs even after a child failed; it then fails because the folder is not empty.
    return ::rmdir(path.constData()) == 0 && ok;
}

// True when dst is src itself or lies inside the folder src.
bool targetInsideSource(const QByteArray& src, const QByteArray& dst) {
    const QString s = QFileInfo(QFile::decodeName(src)).canonicalFilePath();
    // canonicalFilePath is empty when src does not exist.
    if (s.isEmpty())
        return false;
    // dst may not exist yet: resolve its nearest existing folder.
    QString d = QFileInfo(QFile::decodeName(dst)).absoluteFilePath();
    QString rest;
    // Walks up to the nearest existing folder: for "/data/a/new/x" where only "/data/a" exists,
    // rest becomes "/new/x" and d becomes "/data/a".
    while (!d.isEmpty() && !QFileInfo::exists(d)) {
        rest = QLatin1Char('/') + namePart(d) + rest;
        d = folderPart(d);
        if (d.endsWith(QLatin1Char('/')) && d.size() > 1)
            d.chop(1);
    }
    const QString full = QFileInfo(d).canonicalFilePath() + rest;
    // The trailing slash keeps "/data/ab" from counting as inside "/data/a".
    return full == s || full.startsWith(s.endsWith(QLatin1Char('/')) ? s : s + QLatin1Char('/'));
}

bool moveEntry(const QByteArray& src, const QByteArray& dst) {
    struct stat sst {};
    if (::lstat(src.constData(), &sst) != 0)
        return false;
    struct stat dst_st {};
    const bool dstExists = ::lstat(dst.constData(), &dst_st) == 0;
    // Moving an entry onto itself is refused, so the removal after a copy can never delete it.
    if (dstExists && sameFile(sst, dst_st))
        return false;
    // A folder cannot be moved into itself or into one of its own subfolders.
    if (S_ISDIR(sst.st_mode) && targetInsideSource(src, dst))
        return false;
    if (::rename(src.constData(), dst.constData()) == 0)
        return true;
    const int err = errno;
    // A copy follows only when rename failed because the target is on another file system (EXDEV)
    // or because the target is a folder that is not empty.
    if (err != EXDEV && err != ENOTEMPTY && err != EEXIST)
        return false;
    struct stat st {};
    const bool copied = S_ISLNK(sst.st_mode)   ? copyLink(src, dst)
                        : S_ISDIR(sst.st_mode) ? copyTree(src, dst)
                                               : (::stat(src.constData(), &st) == 0 &&
                                                  S_ISREG(st.st_mode) && copyOneFile(src, dst));
    // The source is removed only once the copy succeeded. If removal fails, false is returned
    // although the copy stays in place.
    return copied && removeTree(src);
}

bool shellTransfer(bool move, QString source, const QString& dest, bool forceDir) {
    // Creates the folder part of dest; a dest ending with "/" gets the whole path created.
    if (forceDir)
        QDir().mkpath(folderPart(dest));
    // Trailing slashes are stripped so the last part names the folder itself; a lone "/" is kept.
    while (source.size() > 1 && source.endsWith(QLatin1Char('/')))
        source.chop(1);
    const QByteArray srcFolder = encoded(folderPart(source));
    const QString mask = namePart(source);
    std::vector<Entry> sources;
    const QByteArray literal = encoded(mask);
    Entry named;
    // The literal name is tried first, so a file that really is named with "*" is moved itself and
    // not expanded.
    const bool literallyNamed = !mask.isEmpty() && describe(srcFolder + literal, literal, named);
    const bool expand = hasWildcard(mask) && !literallyNamed;
    if (literallyNamed) {
        sources.push_back(named);
    } else if (expand) {
        // AllEntries includes hidden entries, so a mask like "*" also moves dot files; only "."
        // and ".." are skipped.
        for (Entry& e : findEntries(srcFolder, mask, SearchKind::AllEntries))
            if (!isDotEntry(e.raw))
                sources.push_back(std::move(e));
    }
    if (sources.empty())
        return false;

    struct stat st {};
    const QByteArray destRaw = encoded(dest);
    const bool intoFolder = expand || dest.endsWith(QLatin1Char('/')) ||
                            (::stat(destRaw.constData(), &st) == 0 && S_ISDIR(st.st_mode));
    if (intoFolder && !QDir().mkpath(dest))
        return false;
    QByteArray destFolder = destRaw;
    if (intoFolder && !destFolder.endsWith('/'))
        destFolder += '/';

    bool ok = true;
    for (const Entry& e : sources) {
        const QByteArray from = srcFolder + e.raw;
        const QByteArray to = intoFolder ? destFolder + e.raw : destRaw;
        if (move) {
            ok = moveEntry(from, to) && ok;
            continue;
        }
        // Copying a folder into itself or into one of its own subfolders is refused.
        if ((e.attr & faDirectory) && targetInsideSource(from, to)) {
            ok = false;
            continue;
        }
        ok = copyEntry(from, to) && ok;
    }
    return ok;
}

} // namespace

bool MatchesMask(const QString& name, const QString& mask) {
    // "*.*" matches every name, even one without a dot; matching is otherwise case-sensitive.
    if (mask == QLatin1String("*.*"))
        return true;
    // Whole code points, so "?" matches a character outside the basic plane once.
    const QList<uint> n = name.toUcs4();
    const QList<uint> m = mask.toUcs4();
    // Greedy matching that backtracks to the last "*": for mask "a*c" and name "abcbc", the star
    // first takes "b", then "bcb", and the final "c" matches.
    qsizetype ni = 0, mi = 0, starMi = -1, starNi = 0;
    while (ni < n.size()) {
        if (mi < m.size() && m[mi] == '*') {
            starMi = mi++;
            starNi = ni;
        } else if (mi < m.size() && (m[mi] == '?' || m[mi] == n[ni])) {
            ++mi;
            ++ni;
        } else if (starMi >= 0) {
            mi = starMi + 1;
            ni = ++starNi;
        } else {
            return false;
        }
    }
    // Trailing stars can match nothing, so "abc*" matches "abc".
    while (mi < m.size() && m[mi] == '*')
        ++mi;
    return mi == m.size();
}

std::vector<TSearchRec> FindEntries(const QString& Folder, const QString& NameMask) {
    std::vector<TSearchRec> out;
    // An empty Folder stays empty and so lists the current folder.
    for (Entry& e :
         findEntries(encoded(WithTrailingBackslash(Folder)), NameMask, SearchKind::AllEntries)) {
        TSearchRec r;
        r.Name = std::move(e.name);
        r.Size = e.size;
        r.Attr = e.attr;
        r.IsLink = e.isLink;
        r.MTime = e.mtime;
        r.BytesOnDisk = e.blocks * 512;
        out.push_back(std::move(r));
    }
    return out;
}

int64_t FileSizeOf(const QString& Name) {
    // Returns 0 for a missing path and for a folder; a wildcard mask gives the size of the first
    // match in byte order.
    const std::vector<Entry> found = findEntries(Name, SearchKind::AllEntries);
    return found.empty() ? 0 : found.front().size;
}

int CountFiles(const QString& Mask, bool SkipDots) {
    int count = 0;
    for (const Entry& e : findEntries(Mask, SearchKind::AllEntries))
        if (!SkipDots || !isDotEntry(e.raw))
            ++count;
    return count;
}

int DeleteFiles(const QString& Mask, bool Recurse) {
    return deleteIn(encoded(folderPart(Mask)), namePart(Mask), Recurse);
}

QString NameWithoutExt(const QString& FileName) {
    // On "a/b.tar.gz" this gives "b.tar", while NameBeforeFirstDot gives "b"; ".bashrc" gives an
    // empty name in both.
    const QString name = namePart(FileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString NameBeforeFirstDot(const QString& FileName) {
    const QString name = namePart(FileName);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString WithTrailingBackslash(const QString& Path) {
    // An empty path stays empty so that it still means the current folder.
    if (Path.isEmpty() || Path.endsWith(QLatin1Char('/')))
        return Path;
    return Path + QLatin1Char('/');
}

bool FileHasAttr(const QString& Name, int Attr) {
    const QByteArray path = encoded(Name);
    struct stat st {};
    // stat follows links; a missing path is false for every Attr.
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return false;
    QString trimmed = Name;
    // Trailing slashes are trimmed so "dir/" takes its hidden flag from "dir". All bits of Attr
    // must be set, so Attr 0 is true for any existing path.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return (attributesOf(st, encoded(namePart(trimmed))) & Attr) == Attr;
}

int CopyOpenRetryPauseMs() {
    return gOpenRetryPauseMs.load();
}

void SetCopyOpenRetryPauseMs(int ms) {
    // Negative values become 0, meaning no pause between attempts.
    gOpenRetryPauseMs.store(std::max(0, ms));
}

void CopyFileBuffered(const QString& Source, const QString& Dest, bool ForceDir, bool KeepDate,
                      bool DeleteFirst) {
    // The folder part is created before the folder test, so that a Dest ending with "/" that
    // ForceDir has just created is copied into.
    if (ForceDir) {
        const qsizetype slash = Dest.lastIndexOf(QLatin1Char('/'));
        // slash > 0 skips the root folder, whose left part would be empty.
        if (slash > 0)
            QDir().mkpath(Dest.left(slash));
    }
    QString target = QDir::current().absoluteFilePath(Dest);
    // A relative Dest is taken against the current folder, and an existing folder receives the
    // source under its own name.
    if (QFileInfo(target).isDir())
        target = WithTrailingBackslash(target) + namePart(Source);
    const QByteArray src = encoded(Source);
    const QByteArray dst = encoded(target);

    FileDescriptor in;
    int err = 0;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(static_cast<unsigned long>(CopyOpenRetryPauseMs()));
        in = openRegularForReading(src);
        if (in.valid())
            break;
        // Keeps the error of the latest attempt for the message.
        err = errno;
    }
    if (!in.valid())
        throw EFOpenError(QStringLiteral("Vantu - Impossible d'ouvrir le fichier ") + Source +
                          QStringLiteral(". Err=") + systemErrorText(err));
    struct stat sst {};
    ::fstat(in.get(), &sst);

    const auto createError = [&target](bool deleted, const QString& why) {
        return EFCreateError(QStringLiteral("Vantu - Impossible de créer le fichier ") + target +
                             QStringLiteral(". Del=") +
                             (deleted ? QStringLiteral("True") : QStringLiteral("False")) +
                             QStringLiteral(", Err=") + why);
    };
    // Creating the target would truncate the source when both are one file.
    struct stat dst_st {};
    if (::stat(dst.constData(), &dst_st) == 0 && sameFile(sst, dst_st))
        throw createError(false, QStringLiteral("Source and target are the same file"));

    FileDescriptor out = createRegular(dst, 0666);
    // On failure, an existing regular target is made writable, deleted if DeleteFirst, and created
    // once more; "Del=" in the message says whether the delete happened.
    if (!out.valid()) {
        bool deleted = false;
        struct stat st {};
        if (::stat(dst.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::chmod(dst.constData(), (st.st_mode & 07777) | S_IWUSR);
        if (DeleteFirst)
            deleted = ::unlink(dst.constData()) == 0;
        out = createRegular(dst, 0666);
        if (!out.valid())
            throw createError(deleted, systemErrorText(errno));
    }

    std::vector<char> buffer(kCopyBufferSize);
    const CopyDataResult failure =
        CopyDescriptorData(in.get(), out.get(), buffer.data(), kCopyBufferSize);
    // Saved at once because futimens and close can change errno.
    const int copyErr = errno;
    if (failure == CopyDataResult::Done && KeepDate) {
        // For example, a modification time of 13:05:07.4 is written as 13:05:06.0.
        const timespec times[2] = {{0, UTIME_OMIT}, evenSecondFloor(sst.st_mtim)};
        ::futimens(out.get(), times);
    }
    const bool closed = out.close();
    const int closeErr = errno;
    // The source is closed before the partial target is removed and the error is raised.
    in.reset();
    if (failure == CopyDataResult::Done && closed)
        return;
    ::unlink(dst.constData());
    // A read failure reports the source; a write or close failure reports the target with its own
    // error.
    if (failure == CopyDataResult::ReadFailed)
        throw EInOutError(QStringLiteral("Vantu - Impossible de lire le fichier ") + Source +
                          QStringLiteral(". Err=") + systemErrorText(copyErr));
    throw EFCreateError(
        QStringLiteral("Vantu - Impossible d'écrire le fichier ") + target +
        QStringLiteral(". Err=") +
        systemErrorText(failure == CopyDataResult::WriteFailed ? copyErr : closeErr));
}

void CopyFileRetry(const QString& Source, const QString& Dest, int Tries, bool ForceDir,
                   bool KeepDate, int SleepMs, bool DeleteFirst) {
    // With Tries 0 or less, nothing is copied and nothing is raised. The pause also comes after
    // the last failure, before the error is raised again; only Exception types are caught.
    for (int attempt = 1; attempt <= Tries; ++attempt) {
        try {
            CopyFileBuffered(Source, Dest, ForceDir, KeepDate, DeleteFirst);
            return;
        } catch (const Exception&) {
            if (SleepMs > 0)
                QThread::msleep(static_cast<unsigned long>(SleepMs));
            if (attempt == Tries)
                throw;
        }
    }
}

bool ShellCopyFile(QObject* Owner, const QString& Source, const QString& Dest, bool ForceDir,
                   uint16_t Flags) {
    // Owner and Flags have no effect; the result is that of shellTransfer.
    Q_UNUSED(Owner);
    Q_UNUSED(Flags);
    return shellTransfer(false, Source, Dest, ForceDir);
}

bool ShellMoveFile(QObject* Owner, const QString& Source, const QString& Dest, bool ForceDir,
                   uint16_t Flags) {
    Q_UNUSED(Owner);
    Q_UNUSED(Flags);
    return shellTransfer(true, Source, Dest, ForceDir);
}

} // namespace wexlo
