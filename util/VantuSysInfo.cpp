/*
 * Gives the program system and file facts: its own version, the version stored in another program
 * file, readable byte sizes, the user and host names, XDG folders, a lighter colour and decoded
 * Windows version records. Both version paths end in ParseVersionTail. With an empty name the
 * marker compiled into this program is parsed. Otherwise ScanFileVersion reads the named file in
 * chunks and looks for the same prefix. FileVersionText formats either result and falls back to
 * "?.?.?.?".
 */
#include "util/VantuSysInfo.h"

#include "platform/CodePage.h"
#include "util/VantuFiles.h"
#include "util/VantuStrings.h"
#include "util/VantuVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

// The two-step stringify expands each version macro to its value before # turns it into text; a
// single step would quote the macro's name.
#define WEXLO_STRINGIFY2(x) #x
#define WEXLO_STRINGIFY(x) WEXLO_STRINGIFY2(x)
#define WEXLO_OWN_VERSION_TEXT                                                                     \
    WEXLO_STRINGIFY(WEXLO_VERSION_MAJOR)                                                           \
    "." WEXLO_STRINGIFY(WEXLO_VERSION_MINOR) "." WEXLO_STRINGIFY(                                  \
        WEXLO_VERSION_RELEASE) "." WEXLO_STRINGIFY(WEXLO_VERSION_BUILD)

namespace wexlo {

namespace {

// The version marker of our builds: the prefix, "major.minor.release.build" and a NUL. The
// version of another program file is read by finding it in the file's bytes, so it has to
// survive the link: it is kept by the attribute and read by FileVersionText("").
[[gnu::used]] const char kFileVersionMarker[] = "WEXLO-FILE-VERSION:" WEXLO_OWN_VERSION_TEXT;

// sizeof counts the literal's NUL, so 1 is taken off; the prefix is 19 characters.
constexpr size_t kMarkerPrefixLength = sizeof("WEXLO-FILE-VERSION:") - 1;
// The longest version text after the prefix: "65535.65535.65535.65535" and its NUL.
constexpr size_t kMarkerMaxTail = 24;
// Files larger than this are not scanned (program files are far smaller).
constexpr qint64 kMaxScannedBytes = qint64(256) * 1024 * 1024;

const char kUnknownVersion[] = "?.?.?.?";

// Parts in the order major, minor, release, build, as FileVersionText prints them.
struct TFileVersion {
    uint16_t part[4] = {0, 0, 0, 0};
};

// Reads "a.b.c.d" followed by a NUL from [p, end): four decimal numbers of 1 to 5 digits, each
// at most 65535.
bool ParseVersionTail(const char* p, const char* end, TFileVersion& v) {
    for (int i = 0; i < 4; ++i) {
        uint32_t n = 0;
        int digits = 0;
        // Up to six digits are read so that a six-digit number is seen and rejected below rather
        // than being taken as five digits followed by a stray digit.
        while (p < end && *p >= '0' && *p <= '9' && digits < 6) {
            n = n * 10 + uint32_t(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > 5 || n > 0xFFFF || p >= end)
            return false;
        v.part[i] = uint16_t(n);
        const char expected = i < 3 ? '.' : '\0';
        if (*p != expected)
            return false;
        ++p;
    }
    return true;
}

bool OwnFileVersion(TFileVersion& v) {
    const char* begin = kFileVersionMarker;
    // end takes in the marker's NUL, which ParseVersionTail needs after the build number.
    const char* end = begin + sizeof(kFileVersionMarker);
    return ParseVersionTail(begin + kMarkerPrefixLength, end, v);
}

// The first well-formed marker in the file. Occurrences of the prefix that are not followed
// by a version (a search needle in some program's data, say) are skipped.
bool ScanFileVersion(const QString& fileName, TFileVersion& v) {
    const QFileInfo fi(fileName);
    if (!fi.isFile() || fi.size() > kMaxScannedBytes)
        return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArrayView prefix(kFileVersionMarker, kMarkerPrefixLength);
    constexpr qint64 kChunk = 1024 * 1024;
    // Each window keeps the last bytes of the one before, so a marker cut by a chunk
    // boundary is still found whole.
    constexpr qsizetype kKeep = qsizetype(kMarkerPrefixLength) + qsizetype(kMarkerMaxTail);
    QByteArray window;
    bool atEnd = false;
    while (!atEnd) {
        // An empty read (end of file or error) still runs one last pass with atEnd set, so a
        // marker in the file's final bytes is parsed with whatever tail is there.
        const QByteArray chunk = f.read(kChunk);
        if (chunk.isEmpty())
            atEnd = true;
        window += chunk;
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = window.indexOf(prefix, from);
            if (at < 0)
                break;
            const char* tail = window.constData() + at + kMarkerPrefixLength;
            const char* end = window.constData() + window.size();
            // Fewer than 24 bytes after the prefix may be a marker cut by the chunk boundary. The
            // search waits for more data instead of rejecting it.
            if (!atEnd && end - tail < qsizetype(kMarkerMaxTail))
                break; // may be complete only with the next chunk
            if (ParseVersionTail(tail, end, v))
                return true;
            from = at + 1;
        }
        if (window.size() > kKeep)
            window = window.right(kKeep);
    }
    return false;
}

} // namespace

void FormatByteSize(bool letterB, const QString& unit, QString& s, int64_t v) {
    const QString letter = letterB ? QStringLiteral("b") : QStringLiteral("o");
    const bool byUnit = unit.isEmpty();
    // Converted before the absolute value is taken: the integer magnitude of INT64_MIN does
    // not exist.
    double x = std::fabs(static_cast<double>(v));
    auto text = [&](int decimals, const QString& prefix) {
        return FloatToFixedText(x, 0, uint16_t(decimals), true) + QStringLiteral(" ") + prefix +
               letter;
    };
    QString r;
    if (unit == QLatin1String("b") || (byUnit && x < 900)) {
        r = text(0, QString());
    } else {
        x /= 1024;
        // Kilo values under 10 get one decimal and larger ones none; forced "K" follows the same
        // rule.
        if ((unit == QLatin1String("K") || byUnit) && x < 10) {
            r = text(1, QStringLiteral("K"));
        } else if (unit == QLatin1String("K") || (byUnit && x < 900)) {
            r = text(0, QStringLiteral("K"));
        } else {
            x /= 1024;
            if (unit == QLatin1String("M") || (byUnit && x < 900)) {
                r = text(2, QStringLiteral("M"));
            } else {
                x /= 1024;
                if (unit == QLatin1String("G") || (byUnit && x < 900)) {
                    r = text(2, QStringLiteral("G"));
                } else {
                    x /= 1024;
                    if (unit == QLatin1String("T") || (byUnit && x < 900)) {
                        r = text(3, QStringLiteral("T"));
                    } else {
                        x /= 1024;
                        r = text(3, QStringLiteral("P"));
                    }
                }
            }
        }
    }
    // The magnitude was formatted, so the sign is put back here: -2048 gives "-2.0 Ko".
    s = v < 0 ? QStringLiteral("-") + r : r;
}

QString FileVersionText(const QString& fileName, bool withBuild, bool buildAsNumber) {
    try {
        const QString name = fileName.trimmed();
        TFileVersion v;
        const bool found = name.isEmpty() ? OwnFileVersion(v) : ScanFileVersion(name, v);
        if (!found)
            return QString::fromLatin1(kUnknownVersion);
        QString r = QStringLiteral("%1.%2.%3").arg(v.part[0]).arg(v.part[1]).arg(v.part[2]);
        if (withBuild && buildAsNumber)
            r += QStringLiteral(".%1").arg(v.part[3]);
        else if (withBuild)
            r += QStringLiteral(" (build %1)").arg(v.part[3]);
        return r;
    } catch (...) {
        return QString::fromLatin1(kUnknownVersion);
    }
}

// The text is turned into ANSI bytes and those bytes are then decoded as OEM.
QString OemToText(const QString& s) {
    return OemBytesToText(TextToAnsiBytes(s));
}

QString CurrentUserName() {
    // sysconf returns -1 when it has no limit, hence the 16384-byte start. Each ERANGE makes the
    // buffer four times larger, for at most six attempts.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = hint > 0 ? size_t(hint) : 16384;
    for (int attempt = 0; attempt < 6; ++attempt) {
        std::vector<char> buffer(size);
        passwd pw{};
        passwd* result = nullptr;
        const int rc = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE) {
            size *= 4;
            continue;
        }
        if (rc == 0 && result && result->pw_name && *result->pw_name)
            return QString::fromLocal8Bit(result->pw_name);
        break;
    }
    // Reached when the lookup fails or finds no name.
    return qEnvironmentVariable("USER");
}

QString LocalComputerName() {
    return QSysInfo::machineHostName();
}

QString SpecialFolderPath(TSpecialFolder folder, bool create) {
    // An unset or relative XDG value is ignored, as the XDG base directory rules require, and the
    // folder under the home directory is used.
    auto fromXdg = [](const char* variable, const QString& fallbackUnderHome) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty() && QDir::isAbsolutePath(value))
            return QDir::cleanPath(value);
        return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
    };
    QString path;
    switch (folder) {
    case TSpecialFolder::AppData:
        path = fromXdg("XDG_CONFIG_HOME", QStringLiteral(".config"));
        break;
    // SendTo maps to the applications folder under the XDG data directory.
    case TSpecialFolder::SendTo:
        path = fromXdg("XDG_DATA_HOME", QStringLiteral(".local/share")) +
               QStringLiteral("/applications");
        break;
    }
    // The path is returned whether or not mkpath succeeds.
    if (create)
        QDir().mkpath(path);
    return path;
}

QString AppDataDir() {
    return SpecialFolderPath(TSpecialFolder::AppData, false);
}

QString TempDir() {
    // $TMPDIR as it is set (it need not exist yet), else /tmp.
    const QString t = qEnvironmentVariable("TMPDIR");
    // A non-empty TMPDIR is only cleaned, not checked, before it goes through
    // WithTrailingBackslash.
    return WithTrailingBackslash(t.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(t));
}

QString ProgramFilesFolder() {
    return QStringLiteral("/opt/");
}

// Displays of 300 colours or fewer get rgb back untouched. Otherwise 16, 8, 4 and 2 are tried in
// turn, and the first step that does not turn every channel into 255 is kept. For 0xF5F5F5, +16
// gives white, so +8 gives 0xFDFDFD. If all four steps give white, the result is white. Bits above
// the low 24 are dropped on this path.
uint32_t LightenColor(uint32_t rgb, uint64_t displayColorCount) {
    if (displayColorCount <= 300)
        return rgb;
    const uint32_t r = (rgb >> 16) & 0xFF;
    const uint32_t g = (rgb >> 8) & 0xFF;
    const uint32_t b = rgb & 0xFF;
    uint32_t result = rgb;
    for (uint32_t step : {16u, 8u, 4u, 2u}) {
        const uint32_t nr = std::min(255u, r + step);
        const uint32_t ng = std::min(255u, g + step);
        const uint32_t nb = std::min(255u, b + step);
        result = (nr << 16) | (ng << 8) | nb;
        if (!(nr == 255 && ng == 255 && nb == 255))
            break;
    }
    return result;
}

bool Is64BitOS() {
    utsname u{};
    if (uname(&u) != 0)
        return sizeof(void*) == 8;
    const char* m = u.machine;
    // Machine names such as x86_64, aarch64 or ppc64le contain "64"; s390x is the 64-bit case
    // without it. If uname fails, the answer falls back to this build's pointer width.
    return std::strstr(m, "64") != nullptr || std::strcmp(m, "s390x") == 0;
}

bool IsWow64() {
    // True only for a 32-bit build running on a 64-bit kernel.
    return sizeof(void*) == 4 && Is64BitOS();
}

TSystemVerInfo DecodeWindowsVersion(const TOsVersionInfoEx& info, bool haveEx) {
    TSystemVerInfo r;
    r.bOsVersionInfoEx = haveEx;
    r.XOsVersionInfo = info;
    // A non-NT platform returns only the copied input and haveEx, with no Platforme or name.
    if (info.dwPlatformId != kVerPlatformWin32Nt)
        return r;
    const uint32_t major = info.dwMajorVersion;
    const uint32_t minor = info.dwMinorVersion;
    const uint32_t build = info.dwBuildNumber;
    const bool server = haveEx && info.wProductType == kVerNtServer;
    const bool personal = haveEx && (info.wSuiteMask & kVerSuitePersonal) != 0;
    // The desktop editions of 6.x: Home with the personal suite bit, else Professional.
    auto desktopEdition = [&] {
        if (!haveEx)
            return;
        if (personal) {
            r.OS_Str += QStringLiteral(" Home");
        } else {
            r.OS_Str += QStringLiteral(" Professional");
            r.IsPro = true;
        }
    };
    // On a server the desktop code already set for Platforme and OS_Str is overwritten with the
    // server code and name.
    auto serverOrDesktop = [&](uint8_t serverCode, const char* serverName) {
        if (server) {
            r.Platforme = serverCode;
            r.OS_Str = QString::fromLatin1(serverName);
            r.IsServer = true;
            r.IsPro = true;
        } else {
            desktopEdition();
        }
    };
    // NT versions outside these branches keep the default Platforme and OS_Str, apart from the
    // copied input.
    if (major == 3 && minor == 51) {
        r.Platforme = 30;
        r.OS_Str = QStringLiteral("Windows NT 3.5");
        r.IsPro = true;
    } else if (major == 4 && minor == 0 && build == 1381) {
        r.Platforme = 31;
        r.OS_Str = QStringLiteral("Windows NT 4");
        r.IsPro = true;
    } else if (major == 5 && minor == 0 && build == 2195) {
        r.Platforme = 32;
        r.OS_Str = QStringLiteral("Windows 2000");
        r.IsPro = true;
        if (server) {
            r.OS_Str += QStringLiteral(" Server");
            r.IsServer = true;
        } else if (haveEx) {
            r.OS_Str += QStringLiteral(" Workstation");
        }
    } else if (major == 5 && minor == 1 && build == 2600) {
        r.Platforme = 33;
        r.OS_Str = QStringLiteral("Windows XP");
        desktopEdition();
    } else if (major == 5 && minor == 2 && build == 3790) {
        r.Platforme = 34;
        r.OS_Str = QStringLiteral("Windows 2003 Server");
        r.IsServer = true;
        r.IsPro = true;
    } else if (major == 6 && minor == 0 && build >= 6000) {
        r.Platforme = 35;
        r.OS_Str = QStringLiteral("Windows Vista");
        serverOrDesktop(36, "Windows 2008 Server");
    } else if (major == 6 && minor == 1) {
        r.Platforme = 40;
        r.OS_Str = QStringLiteral("Windows Seven");
        serverOrDesktop(37, "Windows 2008R2 Server");
    } else if (major == 6 && minor == 2) {
        r.Platforme = 41;
        r.OS_Str = QStringLiteral("Windows 8");
        serverOrDesktop(42, "Windows Server 2012");
    }
    return r;
}

void GetSystemVerInfo(TSystemVerInfo& info) {
    try {
        // Only OS_Str is filled, from Qt's product name; the other fields keep their defaults.
        info = TSystemVerInfo();
        info.OS_Str = QSysInfo::prettyProductName();
    } catch (...) {
        info.Platforme = 0;
    }
}

TDateTime FileTimeToLocalDateTime(const QDateTime& fileTimeUtc) {
    if (!fileTimeUtc.isValid())
        return 0;
    // The current UTC offset is used, not the offset in force at the file's time.
    qint64 secs = fileTimeUtc.toSecsSinceEpoch() + QDateTime::currentDateTime().offsetFromUtc();
    // Rounds down to an even second, also for negative counts: -3 % 2 is -1, (-1 + 2) % 2 is 1, so
    // -3 becomes -4.
    secs -= ((secs % 2) + 2) % 2;
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    // Turns the truncating division into floor division: -3600 s gives days -1 and rest 82800, so
    // day 25568 with fraction 0.9583.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Before 30 December 1899 the day count is negative while the time of day still counts
    // forwards.
    const double day = 25569.0 + double(days);
    const double fraction = double(rest) / 86400.0;
    // With a negative day count the fraction is subtracted, so day -1 at 06:00 gives -1.25.
    return day >= 0 ? day + fraction : day - fraction;
}

} // namespace wexlo
