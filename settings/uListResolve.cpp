#include "settings/uListResolve.h"

#include "util/VantuDates.h"
#include "util/VantuFiles.h"
#include "util/VantuLists.h"
#include "util/VantuLog.h"
#include "util/VantuRegex.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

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

QString timeKey(const QDateTime& t) {
    return DateTimeToStamp(FileTimeToLocalDateTime(t.toUTC()));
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
        std::optional<TXRegex> regex;
        if (sortMethod == 4) {
            try {
                regex.emplace(expression);
            } catch (const Exception&) {
                return;
            }
        }

        const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
        QStringList names = dir.entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return QFile::encodeName(a) < QFile::encodeName(b);
        });

        TXDoubleStringList candidates;
        candidates.SetSorted(true);
        candidates.SetDuplicates(TDuplicates::dupIgnore);
        for (const QString& name : std::as_const(names)) {
            if (!MatchesMask(name, mask))
                continue;
            const QString path = dir.filePath(name);
            if (!isRegularFile(path))
                continue;
            QString key;
            switch (sortMethod) {
            case 1:
                key = timeKey(QFileInfo(path).lastModified());
                break;
            case 2: {
                // Not every file system keeps a creation time; the last write stands in.
                const QFileInfo info(path);
                const QDateTime born = info.birthTime();
                key = timeKey(born.isValid() ? born : info.lastModified());
                break;
            }
            case 3:
                key = PadLeftChar(LeadingDigits(FromFirstDigit(name)), 50, u'0');
                break;
            case 4: {
                const TXRegexMatch m = regex->Match(name);
                if (regex->lastHitLimit())
                    continue;
                key = m ? name.mid(m.start, m.length) : QString();
                break;
            }
            default:
                key = name;
                break;
            }
            candidates.AddDblString(key, name);
        }
        if (candidates.Count() > 0)
            result = WithTrailingBackslash(folder) +
                     candidates.RItems(candidates.Count() - 1)->AsString();
    } catch (const std::exception&) {
        // The answer stays the expanded pattern: the tail routine reports the file as missing.
    }
}

} // namespace wexlo
