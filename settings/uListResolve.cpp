#include "settings/uListResolve.h"

#include "util/VantuDates.h"
#include "util/VantuFiles.h"
#include "util/VantuLog.h"
#include "util/VantuRegex.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"

#include <QCollator>
#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace wexlo {

namespace {

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Replaces the first occurrence of what, in any letter case of a to z, by value.
void replaceFirstNoCase(QString& s, const QString& what, const QString& value) {
    const int pos = PosText(what, s, true);
    if (pos > 0)
        s.replace(pos - 1, what.size(), value);
}

QString expandPlaceholders(QString path) {
    if (!path.contains(u'%'))
        return path;
    replaceFirstNoCase(path, QStringLiteral("%appdata%"), withoutTrailingSlash(AppDataDir()));
    replaceFirstNoCase(path, QStringLiteral("%temp%"), withoutTrailingSlash(TempDir()));
    const QString name = TextBetween(path, QStringLiteral("%"), QStringLiteral("%"));
    if (!name.isEmpty()) {
        const QString value = GetEnvVar(name);
        if (!value.isEmpty())
            replaceFirstNoCase(path, u'%' + name + u'%', withoutTrailingSlash(value));
    }
    return path;
}

// Regular files only (a link is followed): a FIFO, device, socket or folder is never a
// candidate, since reading one could hang a pass.
bool isRegularFile(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The key of a regular file (a link is followed) for the sorts by time: its last write, or its
// creation when asked and the file system keeps one, in local seconds (the present offset from
// UTC) rounded down to even, as the stamps of the file times compare. None for anything else.
std::optional<int64_t> timeKey(int folderFd, const QByteArray& name, bool creation,
                               int64_t offsetFromUtc) {
    struct statx st {};
    if (::statx(folderFd, name.constData(), 0, STATX_TYPE | STATX_MTIME | STATX_BTIME, &st) != 0 ||
        !S_ISREG(st.stx_mode))
        return std::nullopt;
    const statx_timestamp t = creation && (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    // Whole seconds toward zero, as the file times are read.
    int64_t secs = t.tv_sec < 0 && t.tv_nsec > 0 ? t.tv_sec + 1 : t.tv_sec;
    secs += offsetFromUtc;
    return secs - ((secs % 2) + 2) % 2;
}

// What identifies a folder's state: a folder whose entries change gets a new modification time.
struct FolderStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t sec = 0;
    int64_t nsec = 0;
    bool operator==(const FolderStamp&) const = default;
};

std::optional<FolderStamp> folderStamp(const QString& folder) {
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderStamp{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The names of a folder's entries that match a mask, for one sort method and expression: in the
// order of choice for the sorts by name and number (greatest key first, equal keys by name in
// byte order), in byte order for the sorts by time, whose keys change without the folder.
struct Listing {
    FolderStamp stamp;
    bool trusted = false; // listed long enough after the folder's last change to be kept
    std::vector<QString> names;
};

// Listings kept between calls, by folder, mask, method and expression.
std::mutex listingsMutex;
std::map<QString, Listing> listings;
constexpr size_t kMaxListings = 64;

// A folder changed within this time of its listing may change again with the same
// modification time (coarse file-system clocks): such a listing is not kept.
constexpr int64_t kSettleSeconds = 2;

int64_t nowSeconds() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
}

// Lists folder and keeps the matching names in the order of choice; null when the expression
// of method 4 cannot be compiled (every file is then left out).
std::optional<std::vector<QString>> listMatching(const QString& folder, const QString& mask,
                                                 int sortMethod, const QString& expression) {
    std::optional<TXRegex> regex;
    if (sortMethod == 4) {
        try {
            regex.emplace(expression);
        } catch (const Exception&) {
            return std::nullopt;
        }
    }
    struct Entry {
        QByteArray bytes;
        QString name;
    };
    std::vector<Entry> entries;
    // Every entry but "." and "..", read without asking anything more of each.
    DIR* d =
        ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
    if (d == nullptr)
        return std::vector<QString>();
    while (const dirent* e = ::readdir(d)) {
        const char* raw = e->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        QByteArray bytes(raw);
        QString name = QFile::decodeName(bytes);
        if (MatchesMask(name, mask))
            entries.push_back({std::move(bytes), std::move(name)});
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.bytes < b.bytes; });
    std::vector<QString> names;
    names.reserve(entries.size());
    if (sortMethod == 1 || sortMethod == 2) {
        for (Entry& e : entries)
            names.push_back(std::move(e.name));
        return names;
    }
    // Each key is computed once, and compared by its collation key.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Keyed {
        QCollatorSortKey key;
        QString name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (Entry& e : entries) {
        QString key;
        if (sortMethod == 3) {
            key = PadLeftChar(LeadingDigits(FromFirstDigit(e.name)), 50, u'0');
        } else if (sortMethod == 4) {
            const TXRegexMatch m = regex->Match(e.name);
            if (regex->lastHitLimit())
                continue;
            key = m ? e.name.mid(m.start, m.length) : QString();
        } else {
            key = e.name;
        }
        keyed.push_back({collator.sortKey(key), std::move(e.name)});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) > 0; });
    for (Keyed& k : keyed)
        names.push_back(std::move(k.name));
    return names;
}

// listMatching, from the listing kept for this folder while the folder is unchanged.
std::optional<std::vector<QString>> matchingNames(const QString& folder, const QString& mask,
                                                  int sortMethod, const QString& expression) {
    const QString id = folder + QChar(0) + mask + QChar(0) + QString::number(sortMethod) +
                       QChar(0) + (sortMethod == 4 ? expression : QString());
    const std::optional<FolderStamp> stamp =
        folderStamp(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (stamp) {
        const std::lock_guard<std::mutex> lock(listingsMutex);
        const auto it = listings.find(id);
        if (it != listings.end() && it->second.trusted && it->second.stamp == *stamp)
            return it->second.names;
    }
    const int64_t listedAt = nowSeconds();
    std::optional<std::vector<QString>> names = listMatching(folder, mask, sortMethod, expression);
    if (stamp && names) {
        const std::lock_guard<std::mutex> lock(listingsMutex);
        if (listings.size() >= kMaxListings)
            listings.clear();
        listings[id] = Listing{*stamp, listedAt - stamp->sec >= kSettleSeconds, *names};
    }
    return names;
}

} // namespace

void LogicFnToPhysicalFn(const QString& logicFn, int sortMethod, QString& result) {
    result = TrimLeftCtl(logicFn);
    try {
        QString pattern;
        QString expression;
        const qsizetype bar = logicFn.indexOf(u'|');
        if (bar >= 0) {
            pattern = TrimLeftCtl(logicFn.left(bar));
            expression = logicFn.mid(bar + 1);
        } else {
            pattern = TrimLeftCtl(logicFn);
        }
        pattern = expandPlaceholders(pattern);
        result = pattern;
        if (!pattern.contains(u'*') && !pattern.contains(u'?'))
            return;

        const qsizetype slash = pattern.lastIndexOf(u'/');
        const QString folder = pattern.left(slash + 1);
        const QString mask = pattern.mid(slash + 1);
        if (sortMethod < 0 || sortMethod > 4)
            sortMethod = 0;

        // Every file is left out when the expression cannot be compiled (an empty one
        // included).
        const std::optional<std::vector<QString>> names =
            matchingNames(folder, mask, sortMethod, expression);
        if (!names)
            return;
        const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
        if (sortMethod != 1 && sortMethod != 2) {
            // In the order of choice: the first regular file is the answer.
            for (const QString& name : *names) {
                if (isRegularFile(dir.filePath(name))) {
                    result = WithTrailingBackslash(folder) + name;
                    return;
                }
            }
            return;
        }
        // The times are read afresh each call, one status per name; among equal keys the name
        // first in byte order wins.
        const int64_t offset = QDateTime::currentDateTime().offsetFromUtc();
        std::optional<int64_t> bestKey;
        QString best;
        // Names are looked up in the folder opened once.
        const int folderFd =
            ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0)
            return;
        for (const QString& name : *names) {
            const std::optional<int64_t> key =
                timeKey(folderFd, QFile::encodeName(name), sortMethod == 2, offset);
            if (key && (!bestKey || *key > *bestKey)) {
                bestKey = key;
                best = name;
            }
        }
        ::close(folderFd);
        if (bestKey)
            result = WithTrailingBackslash(folder) + best;
    } catch (const std::exception&) {
        // The answer stays the expanded pattern: the tail routine reports the file as missing.
    }
}

} // namespace wexlo
