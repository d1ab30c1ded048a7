/*
 * Scans a folder, or its whole tree, into a list of file entries and a list of folder entries, and
 * acts on the files found. TFileList::Load starts the recursive LoadDir, which builds one
 * TFileEntry per matching file and one TDirEntry per folder. The TDirList in DirList owns every
 * folder entry, while each TDirEntry only points at its sub-folders. The loaded list is then
 * sorted, searched by name, saved, or copied file by file through TFileEntry::CopyE. The stop flag
 * and the progress callback tie a scan or a copy to the caller. StringInFile searches a file's
 * bytes with a Horspool-style skip table.
 */
#include "util/VantuFileList.h"

#include "platform/FileDescriptor.h"
#include "util/VantuDates.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>

namespace wexlo {

namespace {

// Turns the day fractions of TDateTime differences into milliseconds.
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerHour = 3600000;
constexpr qsizetype kSearchBlockBytes = 8192;

// Read by each CopyE at the moment of the call, so a change applies from the next copy on.
std::atomic<int> gCopyPauseMs{kFileListCopyPauseMs};

bool isDotName(const QString& name) {
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// The search's attribute rule: the hidden, system and folder bits must be asked for.
bool attrAllows(int mask, int entryAttr) {
    // Only these three bits can refuse an entry. For example, a hidden file with a mask lacking
    // faHidden leaves faHidden set after "& ~mask", so the entry is skipped. Read-only and other
    // bits never matter.
    return (entryAttr & (faHidden | faSysFile | faDirectory) & ~mask) == 0;
}

// Only A to Z are lowered; other letters stay as they are, so extension lists must be written in
// lower-case ASCII.
QString asciiLower(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}

QString byteSizeText(int64_t size) {
    QString s;
    FormatByteSize(false, QString(), s, size);
    return s;
}

// Nanoseconds are cut to whole milliseconds before the conversion to local time.
TDateTime localDateTime(const timespec& utc) {
    const QDateTime t =
        QDateTime::fromMSecsSinceEpoch(int64_t(utc.tv_sec) * 1000 + utc.tv_nsec / 1000000)
            .toLocalTime();
    return DateTimeFromQt(t);
}

// The absolute value makes a date in the future count as old as well.
double msBetweenNowAnd(TDateTime dt) {
    return std::fabs(Now() - dt) * double(kMsPerDay);
}

// Three-way result built from operator< alone.
template <typename Key> int compareKeys(Key a, Key b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The folder argument of a shell copy or move: a folder, so that the entry goes into it.
QString intoFolder(const QString& dest) {
    return WithTrailingBackslash(dest);
}

} // namespace

// Drops the nanoseconds and clamps to the range that 7 year bits (0..127 from 1980) and 2-second
// steps can hold. For example, 2024-03-15 10:30:45 packs year 44, month 3, day 15, hour 10, minute
// 30 and second field 22, so odd seconds round down.
uint32_t PackFileTime(const timespec& utc) {
    QDateTime t = QDateTime::fromSecsSinceEpoch(utc.tv_sec).toLocalTime();
    const QDateTime first(QDate(1980, 1, 1), QTime(0, 0, 0));
    const QDateTime last(QDate(2107, 12, 31), QTime(23, 59, 58));
    if (t < first)
        t = first;
    if (t > last)
        t = last;
    const QDate d = t.date();
    const QTime h = t.time();
    return (uint32_t(d.year() - 1980) << 25) | (uint32_t(d.month()) << 21) |
           (uint32_t(d.day()) << 16) | (uint32_t(h.hour()) << 11) | (uint32_t(h.minute()) << 5) |
           uint32_t(h.second() / 2);
}

// A zero month or day, or a second field above 29 (giving 60 or more), is no valid date or time,
// and gives 0.
TDateTime PackedFileTimeToDateTime(uint32_t packed) {
    const QDate d(int(packed >> 25) + 1980, int((packed >> 21) & 15), int((packed >> 16) & 31));
    const QTime t(int((packed >> 11) & 31), int((packed >> 5) & 63), int(packed & 31) * 2);
    if (!d.isValid() || !t.isValid())
        return 0;
    return DateTimeFromQt(QDateTime(d, t));
}

int FileListCopyPauseMs() {
    return gCopyPauseMs.load();
}

// Negative pauses are stored as 0.
void SetFileListCopyPauseMs(int ms) {
    gCopyPauseMs.store(std::max(0, ms));
}

// --- TFileEntry ---

TFileEntry::TFileEntry(const QString& _Path, const TSearchRec& DirInfo, TFileList* _FileList,
                       TDirEntry* _ParentDir)
    : FFileList(_FileList), FParentDir(_ParentDir), Path(_Path), Name(DirInfo.Name),
      Time(PackFileTime(DirInfo.MTime)), Size(DirInfo.Size), attr(DirInfo.Attr) {
    // SR_DTTime keeps the 2-second precision of the packed time. stat follows a link and gives the
    // full modification time, falling back to SR_DTTime when it fails.
    SR_DTTime = PackedFileTimeToDateTime(Time);
    struct stat st {};
    DTTime = ::stat(QFile::encodeName(FullName()).constData(), &st) == 0 ? localDateTime(st.st_mtim)
                                                                         : SR_DTTime;
    // A size on disk above Size is held to Size.
    SizeOnDisk = std::min(Size, DirInfo.BytesOnDisk);
}

QString TFileEntry::RelativeName() const {
    const QString full = FullName();
    // The prefix test is case-sensitive and textual, so a FullName spelled differently from Path
    // is returned whole.
    if (!FFileList || FFileList->Path.isEmpty() || !full.startsWith(FFileList->Path))
        return full;
    return full.mid(FFileList->Path.size());
}

QString TFileEntry::FileExt() const {
    // "a.tar.gz" gives ".gz"; ".bashrc" gives the whole name.
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : Name.mid(dot);
}

QString TFileEntry::FileExt_lower() const {
    return asciiLower(FileExt());
}

QString TFileEntry::SizeStr() const {
    return byteSizeText(Size);
}

int TFileEntry::Month() const {
    return DateTimeToQt(DTTime).date().month();
}

int TFileEntry::Year() const {
    return DateTimeToQt(DTTime).date().year();
}

int TFileEntry::DaysOld() const {
    return int(std::floor(msBetweenNowAnd(DTTime) / double(kMsPerDay)));
}

int TFileEntry::HoursOld() const {
    return int(std::floor(msBetweenNowAnd(DTTime) / double(kMsPerHour)));
}

bool TFileEntry::IsImageFE() const {
    static const QStringList kImages = {".jpg", ".jpeg", ".png", ".tiff", ".bmp"};
    return kImages.contains(FileExt_lower());
}

bool TFileEntry::_IsVideoFE(const QString& _fe) {
    static const QStringList kVideos = {".mp4", ".divx", ".wmv", ".avi", ".mkv",
                                        ".mov", ".m4v",  ".flv", ".f4v", ".mpg"};
    return kVideos.contains(asciiLower(_fe));
}

bool TFileEntry::Rename(const QString& _NewName) {
    // A name with "/" would leave the folder, and an empty one would target the folder itself, so
    // both are refused before touching the disk.
    if (_NewName.isEmpty() || _NewName.contains(QLatin1Char('/')))
        return false;
    if (!QFile::rename(FullName(), Path + _NewName))
        return false;
    // Name changes only after the rename succeeded, so a failure leaves the entry as it was.
    Name = _NewName;
    return true;
}

bool TFileEntry::DeleteFile() {
    return ::unlink(QFile::encodeName(FullName()).constData()) == 0;
}

bool TFileEntry::Copy(const QString& _Dest, bool _forceDestDir, int _ccount) {
    try {
        CopyE(_Dest, _forceDestDir, _ccount);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

void TFileEntry::CopyE(const QString& _Dest, bool _forceDestDir, int _ccount) {
    CopyFileRetry(FullName(), _Dest, _ccount, _forceDestDir, true, FileListCopyPauseMs(), true);
}

QString TFileEntry::ShellCopy(const QString& _Dest, bool _forceDestDir) {
    // The trailing separator makes the shell treat _Dest as the folder to copy into, which is also
    // why dest + Name is the copy's path.
    const QString dest = intoFolder(_Dest);
    if (!ShellCopyFile(nullptr, FullName(), dest, _forceDestDir,
                       FOF_NOCONFIRMATION | FOF_NOERRORUI))
        throw Exception(QStringLiteral("La copie du fichier [") + FullName() +
                        QStringLiteral("] a été annulée"));
    return dest + Name;
}

QString TFileEntry::ShellMove(const QString& _Dest, bool _forceDestDir) {
    const QString dest = intoFolder(_Dest);
    if (!ShellMoveFile(nullptr, FullName(), dest, _forceDestDir,
                       FOF_NOCONFIRMATION | FOF_NOERRORUI))
        throw Exception(QStringLiteral("Le déplacement du fichier [") + FullName() +
                        QStringLiteral("] a été annulée"));
    return dest + Name;
}

bool TFileEntry::StringInFile(const QString& strFind, int64_t& _foundpos, bool _caseSensitive) {
    _foundpos = -1;
    if (strFind.isEmpty()) {
        _foundpos = 0;
        return true;
    }
    // Folding works on single UTF-16 units, so it applies to both needle and text the same way.
    const auto fold = [_caseSensitive](char16_t c) {
        return _caseSensitive ? c : QChar::toUpper(c);
    };
    std::u16string needle;
    needle.reserve(size_t(strFind.size()));
    for (QChar c : strFind)
        needle.push_back(char16_t(fold(c.unicode())));
    const qsizetype L = qsizetype(needle.size());
    // Horspool skip table over every 16-bit unit. Each unit of the needle except the last maps to
    // its distance from the end, and all others skip L. For "ABCA", L=4: A→3, B→2, C→1, others 4.
    std::vector<qsizetype> shift(65536, L);
    for (qsizetype k = 0; k + 1 < L; ++k)
        shift[needle[size_t(k)]] = L - 1 - k;

    // Only little-endian UTF-16 is read as 16-bit units; every other encoding, big-endian UTF-16
    // included, is searched byte by byte.
    const bool wide = FileEncoding() == txUTF16;
    const int unitBytes = wide ? 2 : 1;
    OpenedFile opened = openRegularFileForReading(QFile::encodeName(FullName()), MakeBlocking);
    if (!opened.ok())
        throw EFOpenError(QStringLiteral("Impossible d'ouvrir le fichier ") + FullName() +
                          QStringLiteral(". Err=") + systemErrorText(opened.error));

    // The characters searched: the last L - 1 of the block before (so that a match across two
    // blocks is found), then the block read; a block holds enough bytes for the whole text.
    const qsizetype blockBytes = std::max(kSearchBlockBytes, 2 * L * unitBytes);
    // At least twice the needle's bytes, so each block adds at least L units after the L − 1 units
    // kept.
    std::vector<char> block(static_cast<size_t>(blockBytes));
    std::u16string text;
    int64_t textStartUnit = 0; // file position of text[0], in units
    QByteArray pendingByte;    // an odd byte of a UTF-16 file, kept for the next block
    for (;;) {
        const ssize_t got = readFully(opened.fd.get(), block.data(), size_t(blockBytes));
        if (got < 0)
            throw EInOutError(QStringLiteral("Impossible de lire le fichier ") + FullName() +
                              QStringLiteral(". Err=") + systemErrorText(errno));
        if (wide) {
            // An odd byte left from the previous block is put in front, so units stay aligned to
            // even file offsets.
            QByteArray bytes = pendingByte + QByteArray(block.data(), qsizetype(got));
            const qsizetype units = bytes.size() / 2;
            for (qsizetype i = 0; i < units; ++i)
                text.push_back(char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8)));
            pendingByte = bytes.mid(units * 2);
        } else {
            for (ssize_t i = 0; i < got; ++i)
                text.push_back(char16_t(uint8_t(block[size_t(i)])));
        }
        const qsizetype n = qsizetype(text.size());
        // at indexes the last unit of the candidate window, and the comparison runs from right to
        // left.
        qsizetype at = L - 1;
        while (at < n) {
            qsizetype j = 0;
            while (j < L && fold(text[size_t(at - j)]) == needle[size_t(L - 1 - j)])
                ++j;
            if (j == L) {
                // The offset counts from the file's first byte, so a byte-order mark is included.
                _foundpos = (textStartUnit + (at - L + 1)) * unitBytes;
                return true;
            }
            // Skips by the table entry of the window's last unit, whether or not part of it
            // matched.
            at += shift[fold(text[size_t(at)])];
        }
        // A block shorter than requested is taken as the end of the file: no more data, no match.
        if (got < blockBytes)
            return false;
        // Keeps the last L − 1 units so that a match across the block boundary is still found. For
        // example, with n = 8192 and L = 5, 8188 units are dropped and textStartUnit grows by
        // 8188.
        const qsizetype keep = std::min(n, L - 1);
        textStartUnit += n - keep;
        text.erase(0, size_t(n - keep));
    }
}

// --- TDirEntry ---

TDirEntry::TDirEntry(const QString& _Path, TDirEntry* _parent) : ParentDir(_parent), Path(_Path) {}

void TDirEntry::SetStats(uint32_t _Time, int _nbfile, int64_t _Size, int64_t _SizeOnDisk,
                         int _nbDir) {
    Time = _Time;
    nbfile = _nbfile;
    Size = _Size;
    SizeOnDisk = _SizeOnDisk;
    nbDir = _nbDir;
    // An empty folder leaves Time at 0, so its date becomes the time of the scan.
    DTTime = Time == 0 ? Now() : PackedFileTimeToDateTime(Time);
}

QString TDirEntry::DirName() const {
    QString p = Path;
    // "/a/b/" gives "b", and "/" gives an empty name.
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

int64_t TDirEntry::FullSize() const {
    int64_t total = Size;
    // Counts only the sub-folders added. A quick-read sub-folder adds 0, since its totals are
    // never stored.
    for (const TDirEntry* d : subDirs_)
        total += d->FullSize();
    return total;
}

TDirEntry* TDirEntry::RItems(int _index) const {
    if (_index < 0 || _index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(_index));
    return subDirs_[size_t(_index)];
}

namespace {

// The folder itself, without its final "/", as the source of a shell copy or move.
QString folderItself(const QString& path) {
    QString p = path;
    // Strips trailing slashes but keeps "/" itself.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

} // namespace

QString TDirEntry::ShellCopy(const QString& _Dest, bool _forceDestDir) {
    const QString dest = intoFolder(_Dest);
    if (!ShellCopyFile(nullptr, folderItself(Path), dest, _forceDestDir,
                       FOF_NOCONFIRMATION | FOF_NOERRORUI))
        throw Exception(QStringLiteral("La copie du fichier [") + Path +
                        QStringLiteral("] a été annulée"));
    return dest + DirName();
}

QString TDirEntry::ShellMove(const QString& _Dest, bool _forceDestDir) {
    const QString dest = intoFolder(_Dest);
    if (!ShellMoveFile(nullptr, folderItself(Path), dest, _forceDestDir,
                       FOF_NOCONFIRMATION | FOF_NOERRORUI))
        throw Exception(QStringLiteral("Le déplacement du fichier [") + Path +
                        QStringLiteral("] a été annulée"));
    return dest + DirName();
}

// --- TDirList ---

void TDirList::SortBy_Name() {
    Sort([](const TObject* a, const TObject* b) {
        return XCompareText(static_cast<const TDirEntry*>(a)->Path,
                            static_cast<const TDirEntry*>(b)->Path);
    });
}

void TDirList::SortBy_Size() {
    Sort([](const TObject* a, const TObject* b) {
        return compareKeys(static_cast<const TDirEntry*>(a)->Size,
                           static_cast<const TDirEntry*>(b)->Size);
    });
}

// --- TFileList ---

TFileList::TFileList(const QString& _Path, const QString& _Filter, int _Attr)
    : Path(WithTrailingBackslash(_Path)), Filter(_Filter), attr(_Attr),
      DirList(std::make_unique<TDirList>()) {}

TFileList::~TFileList() {
    DirList.reset();
}

void TFileList::progress(const QString& text) const {
    // Without a callback DoProcMess has no effect either.
    if (!OnProgress)
        return;
    OnProgress(text);
    if (DoProcMess)
        QCoreApplication::processEvents();
}

void TFileList::Load(bool _recurseDir) {
    // Stored for every LoadDir of this scan.
    recurseDir = _recurseDir;
    LoadDir(Path, nullptr);
}

TDirEntry* TFileList::LoadDir(const QString& _Path, TDirEntry* _parentdir) {
    const QString folder = WithTrailingBackslash(_Path);
    // The entry is owned by DirList before anything can stop the scan, so an early return never
    // leaks it. OnDirLoad sees it before its totals are set.
    auto owned = std::make_unique<TDirEntry>(folder, _parentdir);
    TDirEntry* entry = owned.get();
    DirList->Add(std::move(owned));
    progress(folder);
    if (OnDirLoad)
        OnDirLoad(entry);
    // A stopped scan returns the entry without SetStats, so its totals stay zero and its DTTime
    // stays 0.
    if (stop)
        return entry;

    // Files are always counted, but kept only at the top folder or when recursing. A
    // non-recursive, non-quick scan therefore loads each first-level sub-folder for its totals
    // alone, without entering deeper folders.
    const bool keep = recurseDir || !_parentdir;
    uint32_t newest = 0;
    int files = 0;
    int64_t size = 0;
    int64_t onDisk = 0;
    for (const TSearchRec& rec : FindEntries(folder, Filter)) {
        if (isDotName(rec.Name) || (rec.Attr & faDirectory) || !attrAllows(attr, rec.Attr))
            continue;
        auto file = std::make_unique<TFileEntry>(folder, rec, this, entry);
        size += file->Size;
        onDisk += file->SizeOnDisk;
        // The unsigned comparison of packed times picks the newest file.
        newest = std::max(newest, file->Time);
        ++files;
        if (keep)
            Add(std::move(file));
    }
    if (stop)
        return entry;

    int dirs = 0;
    // Folders are listed with "*.*" so that the file filter never hides them.
    for (const TSearchRec& rec : FindEntries(folder, QStringLiteral("*.*"))) {
        if (isDotName(rec.Name) || !(rec.Attr & faDirectory) || !attrAllows(attr, rec.Attr))
            continue;
        // Link folders and folders not entered still count in nbDir.
        ++dirs;
        // A folder reached through a link may lie outside the tree, or hold the tree itself.
        if (!keep || rec.IsLink)
            continue;
        const QString sub = folder + rec.Name + QLatin1Char('/');
        // A quick entry gets neither a scan nor SetStats, so all its totals are zero.
        if (QuickRead && !recurseDir) {
            auto quick = std::make_unique<TDirEntry>(sub, entry);
            entry->Add(quick.get());
            DirList->Add(std::move(quick));
        } else {
            entry->Add(LoadDir(sub, entry));
        }
    }
    // Stored only after both loops finish; the early returns above skip it.
    entry->SetStats(newest, files, size, onDisk, dirs);
    return entry;
}

void TFileList::ClearAll() {
    // Folder entries first, in the same order as the destructor.
    DirList->Clear();
    Clear();
}

int64_t TFileList::TotalSize() const {
    int64_t total = 0;
    for (int i = 0; i < Count(); ++i)
        total += RItems(i)->Size;
    return total;
}

void TFileList::SortBy_FullName() {
    Sort([](const TObject* a, const TObject* b) {
        return XCompareText(static_cast<const TFileEntry*>(a)->FullName(),
                            static_cast<const TFileEntry*>(b)->FullName());
    });
}

void TFileList::SortBy_Name() {
    Sort([](const TObject* a, const TObject* b) {
        return XCompareText(static_cast<const TFileEntry*>(a)->Name,
                            static_cast<const TFileEntry*>(b)->Name);
    });
}

void TFileList::SortBy_Time() {
    Sort([](const TObject* a, const TObject* b) {
        return compareKeys(static_cast<const TFileEntry*>(a)->Time,
                           static_cast<const TFileEntry*>(b)->Time);
    });
}

void TFileList::SortBy_Size() {
    Sort([](const TObject* a, const TObject* b) {
        return compareKeys(static_cast<const TFileEntry*>(a)->Size,
                           static_cast<const TFileEntry*>(b)->Size);
    });
}

bool TFileList::FindBy_Name(const QString& S, int& Index) const {
    int lo = 0;
    int hi = Count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (XCompareText(RItems(mid)->Name, S) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    Index = lo;
    // Lower-bound search. For names [a, c, e], S = "d" gives Index 2 and false, and S = "c" gives
    // Index 1 and true.
    return lo < Count() && XCompareText(RItems(lo)->Name, S) == 0;
}

void TFileList::SaveToFile(const QString& FileName) const {
    QByteArray bytes;
    for (int i = 0; i < Count(); ++i)
        bytes += QFile::encodeName(RItems(i)->FullName()) + "\r\n";
    // QSaveFile writes to a temporary file and replaces FileName only on commit.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError(QStringLiteral("Impossible de créer le fichier ") + FileName +
                            QStringLiteral(". Err=") + file.errorString());
}

bool TFileList::Copy(const QString& _dst, int _ccount) {
    const QString dst = WithTrailingBackslash(_dst);
    bool ok = true;
    // The loop condition ends the copies at the first false.
    for (int i = 0; i < Count() && ok; ++i)
        ok = RItems(i)->Copy(dst + RItems(i)->RelativeName(), true, _ccount);
    return ok;
}

void TFileList::CopyE(const QString& _dst, bool _contflag, int _ccount, bool _flat) {
    // Cleared first, so a stop left from an earlier scan does not end this copy at once.
    stop = false;
    const QString dst = WithTrailingBackslash(_dst);
    // A flat copy goes into the folder, which must exist before the first file.
    if (_flat)
        QDir().mkpath(dst);
    // Sends the empty text on every way out, an exception rethrown included.
    struct ClearProgress {
        const TFileList* list;
        ~ClearProgress() { list->progress(QString()); }
    } clearAtEnd{this};
    for (int i = 0; i < Count() && !stop; ++i) {
        TFileEntry* e = RItems(i);
        // The counter starts at 0, so the first of three files shows "0/3".
        progress(IntToText(i) + QStringLiteral("/") + IntToText(Count()) + QStringLiteral(" [") +
                 e->SizeStr() + QStringLiteral("] ") + e->FullName() + QStringLiteral(" -> ") +
                 _dst);
        try {
            e->CopyE(_flat ? dst : dst + e->RelativeName(), true, _ccount);
        } catch (const Exception& error) {
            // Without a handler the error propagates, and the files after it are not copied.
            if (!OnFLError)
                throw;
            // The handler can change the flag; false ends the loop.
            bool cont = _contflag;
            OnFLError(e, error.message(), cont);
            if (!cont)
                break;
        }
    }
}

} // namespace wexlo
