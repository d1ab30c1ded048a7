// The archive copies of a file entry, and the archiving of old log files.
#include "util/VantuFileList.h"

#include "util/VantuDates.h"
#include "util/VantuProcess.h"
#include "util/VantuStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {

namespace {

constexpr int kArchiverPollMs = 300;
constexpr int kMoveAttempts = 10;
constexpr int kLogCopyAttempts = 10;
constexpr int kLogAgeDays = 30;
// rar's exit codes: 0 done, 1 done with warnings; anything else failed.
constexpr uint32_t kArchiverLastSuccessCode = 1;

std::atomic<int> gMoveWaitUnitMs{kArchiveMoveWaitUnitMs};

const QString kCrLf = QStringLiteral("\r\n");
const QString kRar = QStringLiteral(".rar");

QString absolute(const QString& path) {
    return QDir::current().absoluteFilePath(path);
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool removeFile(const QString& path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// True for base + ".rar" and base + ".part<digits>.rar": the archive or one of its volumes,
// never another archive whose name only starts with base.
bool isArchiveOf(const QString& name, const QString& base) {
    if (!name.startsWith(base) || !name.endsWith(kRar))
        return false;
    const QString middle = name.mid(base.size(), name.size() - base.size() - kRar.size());
    if (middle.isEmpty())
        return true;
    if (!middle.startsWith(QLatin1String(".part")) || middle.size() == 5)
        return false;
    for (qsizetype i = 5; i < middle.size(); ++i)
        if (!middle[i].isDigit() || middle[i].unicode() > '9')
            return false;
    return true;
}

// The full names of the archive files of base in folder (ending with "/"), in name order.
QStringList archiveFiles(const QString& folder, const QString& base) {
    QStringList files;
    for (const TSearchRec& rec : FindEntries(folder, QStringLiteral("*.rar")))
        if (!(rec.Attr & faDirectory) && isArchiveOf(rec.Name, base))
            files.append(folder + rec.Name);
    return files;
}

QString nowText() {
    return DateTimeToDMYHMS(Now());
}

// What the local step of RARTmpCopy and RARTmpMove left in the temporary folder: the archive's
// files, or the plain copy when there is no archiver.
struct LocalCopy {
    QString first; // what RARCopy returned
    bool plain = false;
    QString tmp;
    QString base;

    QStringList files() const {
        if (!plain)
            return archiveFiles(tmp, base);
        return exists(first) ? QStringList{first} : QStringList{};
    }
};

// Removes the files of the local copy that RARCopy made, never the original itself.
void removeLocal(const LocalCopy& local, const QString& original) {
    for (const QString& f : local.files())
        if (!sameFile(f, original))
            removeFile(f);
}

// Removes, when active, what the local step made, also when a later step raised.
struct LocalCleanup {
    const LocalCopy& local;
    QString original;
    bool active;
    ~LocalCleanup() {
        if (active)
            removeLocal(local, original);
    }
};

// The local step that RARTmpCopy and RARTmpMove open with: RARCopy of file into the temporary
// folder _tmp, then the old archive files of file in _Dest removed. What it made in _tmp is
// removed when the step ends if deleteTmp, also when RARCopy or a later step raised. shown: how
// the message of a local copy that is not there names it after its folder and base name.
struct LocalStep {
    QString dest; // _Dest, absolute, ending with "/"
    LocalCopy local;
    LocalCleanup cleanup;

    LocalStep(TFileEntry& file, const QString& _Dest, const QString& _tmp, bool forceDestDir,
              bool deleteTmp, const QString& extraParam, const QString& shown)
        : dest(WithTrailingBackslash(absolute(_Dest))), local{.first = QString(),
                                                              .plain = ArchiverProgram().isEmpty(),
                                                              .tmp = WithTrailingBackslash(
                                                                  absolute(_tmp)),
                                                              .base = file.FName()},
          cleanup{local, file.FullName(), deleteTmp} {
        local.first = file.RARCopy(local.tmp, forceDestDir, extraParam);
        if (!exists(local.first))
            throw Exception(QStringLiteral("Le fichier RAR local [") + local.tmp + local.base +
                            shown + QStringLiteral("] n'existe plus pour la copie vers ") + _Dest +
                            QStringLiteral("."));
        if (!local.plain)
            for (const QString& old : archiveFiles(dest, local.base))
                removeFile(old);
    }
    LocalStep(const LocalStep&) = delete;
    LocalStep& operator=(const LocalStep&) = delete;
};

} // namespace

int ArchiveMoveWaitUnitMs() {
    return gMoveWaitUnitMs.load();
}

void SetArchiveMoveWaitUnitMs(int ms) {
    gMoveWaitUnitMs.store(std::max(0, ms));
}

QString ArchiverProgram() {
    return ResolveProgram(QStringLiteral("rar"));
}

QString TFileEntry::RARCopy(const QString& _Dest, bool _forceDestDir, const QString& _extraparam) {
    const QString dest = WithTrailingBackslash(absolute(_Dest));
    if (_forceDestDir)
        QDir().mkpath(dest);
    const QString archiver = ArchiverProgram();
    if (archiver.isEmpty()) {
        ShellCopy(dest, _forceDestDir);
        return dest + Name;
    }
    const QString archive = dest + FName() + kRar;
    QStringList args = {QStringLiteral("a"), QStringLiteral("-ep1"), QStringLiteral("-rr"),
                        QStringLiteral("-tl"), QStringLiteral("-ts4")};
    args += SplitCommandLine(_extraparam);
    args += {archive, absolute(FullName())};
    // Each argument quoted as the splitter reads it back: a name never becomes a switch.
    QStringList quoted;
    for (const QString& a : args)
        quoted.append(QuoteWith(a, QLatin1Char('"')));
    uint32_t exitCode = 0;
    const bool ran = ShellExecuteWait(archiver, quoted.join(QLatin1Char(' ')), dest, true, exitCode,
                                      1, kArchiverPollMs);
    if (ran && exitCode <= kArchiverLastSuccessCode) {
        for (const char* suffix :
             {".part0001.rar", ".part001.rar", ".part01.rar", ".part1.rar", ".rar"}) {
            const QString candidate = dest + FName() + QLatin1String(suffix);
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
    }
    throw Exception(QStringLiteral("La compression du fichier [") + FullName() +
                    QStringLiteral("] vers [") + archive +
                    QStringLiteral("] a échoué. Le fichier résultant n'existe pas."));
}

QString TFileEntry::RARTmpCopy(const QString& _Dest, const QString& _tmp, bool _forceDestDir,
                               bool _deletetmpRAR, const QString& _ExtraParam) {
    const LocalStep step(*this, _Dest, _tmp, _forceDestDir, _deletetmpRAR, _ExtraParam, kRar);
    const LocalCopy& local = step.local;
    const QString& dest = step.dest;
    const QStringList files = local.files();
    bool ok = !files.isEmpty();
    for (const QString& f : files)
        ok = ShellCopyFile(nullptr, f, dest, _forceDestDir, FOF_NOCONFIRMATION | FOF_NOERRORUI) &&
             ok;
    if (!ok)
        throw Exception(QStringLiteral("La copie du fichier [") + FullName() +
                        QStringLiteral("] de [") + local.tmp + FName() +
                        QStringLiteral("*.rar] vers [") + _Dest +
                        QStringLiteral("] a été interrompue."));
    return dest + QFileInfo(local.first).fileName();
}

QString TFileEntry::RARTmpMove(const QString& _Dest, const QString& _tmp, QString& _log,
                               bool _forceDestDir, bool _deletetmpRAR, const QString& _ExtraParam) {
    _log.clear();
    const LocalStep step(*this, _Dest, _tmp, _forceDestDir, _deletetmpRAR, _ExtraParam,
                         QStringLiteral("*.rar"));
    const LocalCopy& local = step.local;
    const QString& dest = step.dest;

    const QString batch = QStringLiteral("[") + FullName() + QStringLiteral("] de [") + local.tmp +
                          FName() + QStringLiteral("*.rar] vers [") + _Dest + QStringLiteral("]");
    const QString start = nowText() + QStringLiteral(" : Début du déplacement.") + kCrLf;
    for (int i = 1; i <= kMoveAttempts; ++i) {
        const QString step = QStringLiteral(" : Itération ") + IntToText(i);
        bool moved = true;
        for (const QString& f : local.files())
            moved = ShellMoveFile(nullptr, f, dest, _forceDestDir,
                                  FOF_NOCONFIRMATION | FOF_NOERRORUI) &&
                    moved;
        if (!moved)
            _log += nowText() + step +
                    QStringLiteral(" -> XWinMoveFile a été interrompu durant le déplacement du "
                                   "lot de fichiers ") +
                    batch + QStringLiteral(".") + kCrLf;
        const int left = int(local.files().size());
        if (left == 0)
            break;
        _log += nowText() + step + QStringLiteral(" -> le déplacement du lot de fichiers ") +
                batch + QStringLiteral(" est incomplet. Il reste ") + IntToText(left) +
                QStringLiteral(" fichiers non déplacés.") + kCrLf;
        _log += nowText() + step + QStringLiteral(" -> Attente de ") + IntToText(i * 5) +
                QStringLiteral(" secondes") + kCrLf;
        QThread::msleep(static_cast<unsigned long>(i) * ArchiveMoveWaitUnitMs());
        QCoreApplication::processEvents();
        _log += nowText() + step + QStringLiteral(" -> Fin de l'attente.") + kCrLf;
        if (i == kMoveAttempts) {
            _log = start + _log + nowText() +
                   QStringLiteral(" : Exception --> plus de 10 itérations.") + kCrLf;
            throw Exception(_log);
        }
    }
    if (!_log.isEmpty())
        _log = start + _log + nowText() + QStringLiteral(" : Fin du déplacement.") + kCrLf;
    return dest + QFileInfo(local.first).fileName();
}

// --- Archiving of old logs ---

namespace {

// Copies the file into target (a file name, or a folder ending with "/") and deletes the
// original only when the copy is whole: same size as the original, read back after the copy.
void archiveOne(TFileEntry& file, const QString& target) {
    try {
        CopyFileRetry(file.FullName(), target, kLogCopyAttempts, true, true, FileListCopyPauseMs(),
                      true);
    } catch (const Exception&) {
        return;
    }
    const QString copy = target.endsWith(QLatin1Char('/')) ? target + file.Name : target;
    const QFileInfo original(file.FullName());
    const QFileInfo copied(copy);
    if (copied.isFile() && copied.size() == original.size() && !sameFile(copy, file.FullName()))
        file.DeleteFile();
}

void archivePrefixed(const QString& folder, const QString& prefix) {
    TFileList logs(folder, prefix + QStringLiteral("_*.txt"), 0);
    logs.QuickRead = true;
    logs.Load(false);
    const QString target = logs.Path + QStringLiteral("oldlog/");
    for (int i = 0; i < logs.Count(); ++i)
        if (logs.RItems(i)->DaysOld() > kLogAgeDays)
            archiveOne(*logs.RItems(i), target);
}

void archiveSingle(const QString& logfile) {
    const qsizetype slash = logfile.lastIndexOf(QLatin1Char('/'));
    const QString folder = logfile.left(slash + 1);
    const QString name = logfile.mid(slash + 1);
    if (name.isEmpty())
        return;
    const std::vector<TSearchRec> found = FindEntries(folder, name);
    if (found.size() != 1 || (found.front().Attr & faDirectory) || found.front().Name != name)
        return;
    TFileEntry file(folder, found.front(), nullptr, nullptr);
    if (file.DaysOld() <= kLogAgeDays)
        return;
    const QString target = folder + QStringLiteral("log/");
    const QString month = DayMonthYearToYMD(1, file.Month(), file.Year()).left(6);
    for (int nn = 0; nn < 100; ++nn) {
        const QString candidate = target + month +
                                  QStringLiteral("%1").arg(nn, 2, 10, QLatin1Char('0')) +
                                  QStringLiteral("_") + name;
        if (!exists(candidate)) {
            archiveOne(file, candidate);
            return;
        }
    }
}

} // namespace

void ArchiveOldLogs(const QString& logpath, const QString& logprefix) {
    if (logpath.isEmpty())
        return;
    try {
        if (logprefix.isEmpty())
            archiveSingle(logpath);
        else
            archivePrefixed(logpath, logprefix);
    } catch (const std::exception&) {
        // Archiving is a courtesy before the log opens: the originals stay where they were.
    }
}

} // namespace wexlo
