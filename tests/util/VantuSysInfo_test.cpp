/*
 * Exercises the non-GUI system helpers, mostly through tables of inputs and expected outputs:
 * byte-size formatting, finding a version marker inside any file, OEM text conversion, colour
 * lightening by colour count, decoding version records, dates from file times, special folders,
 * and user and host names. Where possible, results are checked against independent sources such as
 * getpwuid, gethostname, QSysInfo and the version macros. Tests that change process-wide state
 * (the default locale, TZ, TMPDIR, the XDG variables) go through ScopedEnv or set the value back
 * themselves. Scratch folders give each file test its own files.
 */
#include "util/VantuSysInfo.h"

#include "support/TestSupport.h"
#include "util/VantuVersion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wexlo;
using Scratch = wexlo::test::TempDir;
using wexlo::test::ScopedEnv;
using wexlo::test::writeFile;

namespace {

// Builds the date-time value the helpers return: whole days since 30 December 1899 plus the time
// of day as a fraction of a day, so 6:00 on 1 January 1900 is 2 + 0.25 = 2.25.
TDateTime Dt(int y, int mo, int d, int h, int mi, int s) {
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 3600 + mi * 60 + s) / 86400.0;
}

// The expected text for this program's own version, built from the version macros:
// major.minor.release, then either .build or " (build N)" when the build is asked for.
QString OwnVersion(bool withBuild, bool buildAsNumber) {
    QString r = QStringLiteral("%1.%2.%3")
                    .arg(WEXLO_VERSION_MAJOR)
                    .arg(WEXLO_VERSION_MINOR)
                    .arg(WEXLO_VERSION_RELEASE);
    if (withBuild && buildAsNumber)
        r += QStringLiteral(".%1").arg(WEXLO_VERSION_BUILD);
    else if (withBuild)
        r += QStringLiteral(" (build %1)").arg(WEXLO_VERSION_BUILD);
    return r;
}

// The marker is put together at run time so that this test program holds no second marker
// of its own.
QByteArray Prefix() {
    return QByteArray("WEXLO-FILE-") + QByteArray("VERSION:");
}
QByteArray Marker(const char* version) {
    // A complete marker is the prefix, a dotted version and one NUL; the rows below show that a
    // missing or different terminator counts as no version.
    return Prefix() + QByteArray(version) + QByteArray(1, '\0');
}

} // namespace

TEST(FormatByteSize, AutomaticUnit) {
    struct Row {
        int64_t v;
        const char* text;
    };
    // Rows bracket each switch point: under 900 bytes stays in b, 900 becomes 0.9 Kb, 10239 still
    // shows one decimal while 10240 shows none, and 921600 (900 × 1024) moves to Mb with two
    // decimals; Tb and Pb show three.
    const Row rows[] = {
        {0, "0 b"},
        {899, "899 b"},
        {900, "0.9 Kb"},
        {1000, "1.0 Kb"},
        {10239, "10.0 Kb"},
        {10240, "10 Kb"},
        {20480, "20 Kb"},
        {921599, "900 Kb"},
        {921600, "0.88 Mb"},
        {int64_t(1) << 30, "1.00 Gb"},
        {int64_t(1) << 40, "1.000 Tb"},
        {int64_t(1) << 50, "1.000 Pb"},
        {-2048, "-2.0 Kb"},
        {INT64_MIN, "-8192.000 Pb"},
        {INT64_MAX, "8192.000 Pb"},
    };
    for (const Row& r : rows) {
        QString s;
        // An empty unit lets the function choose; true selects the letter b, and the rows of the
        // next test show o for false.
        FormatByteSize(true, QString(), s, r.v);
        EXPECT_EQ(s, QString::fromLatin1(r.text)) << r.v;
    }
}

TEST(FormatByteSize, ForcedUnitsLetterAndLocale) {
    struct Row {
        bool letterB;
        const char* unit;
        int64_t v;
        const char* text;
    };
    // Unit names are matched exactly as one of the listed letters; anything else, such as
    // lower-case k or Kb, falls to the last unit, Pb.
    const Row rows[] = {
        {true, "K", 5, "0.0 Kb"},
        {true, "K", 2097152, "2048 Kb"},
        {true, "b", 123456789, "123456789 b"},
        {true, "M", 1024, "0.00 Mb"},
        {true, "G", int64_t(1) << 40, "1024.00 Gb"},
        {true, "T", 0, "0.000 Tb"},
        {true, "k", 1, "0.000 Pb"}, // not a unit name: the last unit
        {true, "Kb", 1, "0.000 Pb"},
        {false, "", 899, "899 o"},
        {false, "", 921600, "0.88 Mo"},
    };
    // With German as the default locale, the expected texts still use a point as decimal
    // separator, so the output does not follow the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Row& r : rows) {
        QString s;
        FormatByteSize(r.letterB, QString::fromLatin1(r.unit), s, r.v);
        EXPECT_EQ(s, QString::fromLatin1(r.text)) << r.unit << " " << r.v;
    }
    // EXPECT_EQ does not return on failure, so this reset always runs.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

TEST(FileVersionText, OwnProgramInEveryForm) {
    // An empty or blank name means the running program, reported from the compiled-in version
    // macros in every form.
    for (const QString& name : {QString(), QStringLiteral("   ")}) {
        EXPECT_EQ(FileVersionText(name, true, false), OwnVersion(true, false));
        EXPECT_EQ(FileVersionText(name, true, true), OwnVersion(true, true));
        EXPECT_EQ(FileVersionText(name, false, true), OwnVersion(false, true));
        EXPECT_EQ(FileVersionText(name, false, false), OwnVersion(false, false));
    }
}

TEST(FileVersionText, TheMarkerSurvivesIntoTheProgramFiles) {
    // This test program is linked like the program: it carries the same marker.
    EXPECT_EQ(FileVersionText(QCoreApplication::applicationFilePath(), true, true),
              OwnVersion(true, true));
    // WEXLO_BINARY_DIR is a string-literal macro joined to the path; the check is skipped when
    // that program file is absent.
    const QString wexlo = QStringLiteral(WEXLO_BINARY_DIR "/app/wexlo");
    if (!QFileInfo(wexlo).isFile())
        GTEST_SKIP() << "the program is not built in this folder";
    EXPECT_EQ(FileVersionText(wexlo, true, false), OwnVersion(true, false));
}

TEST(FileVersionText, ReadsTheMarkerOfAnotherFile) {
    Scratch dir;
    const QByteArray junk(5000, 'x');
    struct Row {
        QByteArray bytes;
        const char* text; // with the build in brackets
    };
    // Each row is written to its own file; per the rows, a valid marker has four numeric parts,
    // none empty and none above 65535, ending in a NUL, and anything else reads as ?.?.?.?.
    const Row rows[] = {
        {junk + Marker("2.3.4.5") + junk, "2.3.4 (build 5)"},
        {Marker("65535.0.10.65535"), "65535.0.10 (build 65535)"},
        // A prefix without a version before the real marker is skipped.
        {Prefix() + QByteArray(1, '\0') + junk + Marker("7.8.9.10"), "7.8.9 (build 10)"},
        {Prefix() + QByteArray("1.2.3") + QByteArray(1, '\0'), "?.?.?.?"},
        {Prefix() + QByteArray("1.2.3.4"), "?.?.?.?"},  // no NUL: cut
        {Prefix() + QByteArray("1.2.3.4x"), "?.?.?.?"}, // not a NUL
        {Marker("70000.1.1.1"), "?.?.?.?"},
        {Marker("1..2.3"), "?.?.?.?"},
        {Marker("1.2.3.123456"), "?.?.?.?"},
        {QByteArray("\x7f"
                    "ELF") +
             junk,
         "?.?.?.?"},
        {QByteArray("plain text\n"), "?.?.?.?"},
        {QByteArray(), "?.?.?.?"},
    };
    // i is incremented while the file name is built, so each failure message shows the row number
    // counted from 1.
    int i = 0;
    for (const Row& r : rows) {
        const QString f = dir.file(QStringLiteral("f%1.bin").arg(i++));
        writeFile(f, r.bytes);
        EXPECT_EQ(FileVersionText(f, true, false), QString::fromLatin1(r.text)) << i;
    }
}

TEST(FileVersionText, MarkerAcrossAReadBoundary) {
    Scratch dir;
    // The marker starts a few bytes before the 1 MiB mark, so it is split between reads.
    for (int before : {3, 10, 19, 25}) {
        // The prefix is 19 bytes, so 3 and 10 split inside it, 19 splits right before the version
        // digits, and 25 leaves only the last digit and the NUL after the mark.
        const QByteArray bytes = QByteArray(1024 * 1024 - before, 'y') + Marker("4.3.2.1");
        const QString f = dir.file(QStringLiteral("split%1").arg(before));
        writeFile(f, bytes);
        EXPECT_EQ(FileVersionText(f, true, true), QStringLiteral("4.3.2.1")) << before;
        // Spaces around the name are trimmed before the file is read, and the short forms drop the
        // build.
        EXPECT_EQ(FileVersionText(QStringLiteral("  ") + f + QStringLiteral(" "), false, false),
                  QStringLiteral("4.3.2"));
    }
}

TEST(FileVersionText, NoVersionGivesQuestionMarksInEveryForm) {
    Scratch dir;
    const QString fifo = dir.file(QStringLiteral("fifo"));
    // A FIFO, a missing file, a text file and a folder each yield ?.?.?.? in all four forms.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeFile(dir.file(QStringLiteral("text.txt")), "hello\r\n");
    const QString names[] = {dir.file(QStringLiteral("missing.exe")),
                             dir.file(QStringLiteral("text.txt")), dir.path(), fifo};
    for (const QString& name : names) {
        for (bool withBuild : {false, true})
            for (bool asNumber : {false, true})
                EXPECT_EQ(FileVersionText(name, withBuild, asNumber), QStringLiteral("?.?.?.?"))
                    << name.toStdString();
    }
}

TEST(OemToText, ReadsAnsiBytesAsOem) {
    struct Row {
        QString in;
        QString out;
    };
    // Each character is taken as its byte under code page 1252 and that byte is read back in the
    // OEM set, so U+201A, stored as byte 0x82, comes out as é.
    const Row rows[] = {
        {QString(), QString()},
        {QStringLiteral("Plain ASCII 123"), QStringLiteral("Plain ASCII 123")},
        {QString(QChar(0x201A)), QStringLiteral("\u00E9")},   // byte 0x82
        {QString(QChar(0x0160)), QStringLiteral("\u00E8")},   // byte 0x8A
        {QString(QChar(0x0081)), QStringLiteral("\u00FC")},   // an unassigned byte of 1252
        {QStringLiteral("\u00E9"), QStringLiteral("\u00DA")}, // byte 0xE9
    };
    for (const Row& r : rows)
        EXPECT_EQ(OemToText(r.in), r.out) << r.in.toStdString();
    const QString mixed = QStringLiteral("a\u20AC\u4E2Dz");
    // Characters with no byte in 1252 still give one character each, so the length is kept.
    EXPECT_EQ(OemToText(mixed).size(), mixed.size());
}

TEST(LightenColor, StepsOnATrueColourScreen) {
    struct Row {
        uint32_t in;
        uint32_t out;
    };
    // The step added to every channel halves from 16 until not all channels would pass 255: for
    // FAFAFA, 16 and 8 overflow all three and 4 gives FEFEFE; for FEFEFE the step reaches 1 and
    // gives white, which overflows even at 1.
    const Row rows[] = {
        {0xFFFFFF, 0xFFFFFF}, // white stands after the last step
        {0xF0F0F0, 0xF8F8F8}, // 16 saturates all three, 8 does not
        {0xFAFAFA, 0xFEFEFE}, {0xFEFEFE, 0xFFFFFF}, {0x000000, 0x101010},
        {0xFA6400, 0xFF7410}, {0xFFFF00, 0xFFFF10},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LightenColor(r.in, uint64_t(1) << 32), r.out) << std::hex << r.in;
}

TEST(LightenColor, UnchangedWithFewColours) {
    // Up to 300 colours the value is returned as is; 301 is the first count that lightens, adding
    // 0x10 to each channel: 0x12 becomes 0x22.
    for (uint64_t count : {uint64_t(0), uint64_t(2), uint64_t(256), uint64_t(300)})
        EXPECT_EQ(LightenColor(0x123456, count), 0x123456u) << count;
    EXPECT_EQ(LightenColor(0x123456, 301), 0x224466u);
}

TEST(DecodeWindowsVersion, Table) {
    struct Row {
        uint32_t major, minor, build, platform;
        uint8_t productType;
        uint16_t suite;
        bool haveEx;
        int code;
        const char* name;
        bool server, pro;
    };
    // Each row gives the version numbers, platform id, product type, suite mask and whether the
    // extended record was read, then the expected code, name and flags; a build not recognised for
    // its version, or another platform id, gives code 0, an empty name and no flags.
    const Row rows[] = {
        {3, 51, 1057, 2, 1, 0, true, 30, "Windows NT 3.5", false, true},
        {3, 51, 0, 2, 3, 0, false, 30, "Windows NT 3.5", false, true},
        {4, 0, 1381, 2, 1, 0, true, 31, "Windows NT 4", false, true},
        {4, 0, 1380, 2, 1, 0, true, 0, "", false, false},
        {5, 0, 2195, 2, 3, 0, true, 32, "Windows 2000 Server", true, true},
        {5, 0, 2195, 2, 1, 0, true, 32, "Windows 2000 Workstation", false, true},
        {5, 0, 2195, 2, 2, 0, true, 32, "Windows 2000 Workstation", false, true},
        {5, 0, 2195, 2, 3, 0, false, 32, "Windows 2000", false, true},
        {5, 1, 2600, 2, 1, 0x0200, true, 33, "Windows XP Home", false, false},
        {5, 1, 2600, 2, 1, 0, true, 33, "Windows XP Professional", false, true},
        {5, 1, 2600, 2, 1, 0x0200, false, 33, "Windows XP", false, false},
        {5, 1, 2601, 2, 1, 0, true, 0, "", false, false},
        {5, 2, 3790, 2, 1, 0, true, 34, "Windows 2003 Server", true, true},
        {6, 0, 5999, 2, 1, 0, true, 0, "", false, false},
        {6, 0, 6000, 2, 1, 0x0200, true, 35, "Windows Vista Home", false, false},
        {6, 0, 6002, 2, 1, 0, true, 35, "Windows Vista Professional", false, true},
        {6, 0, 6001, 2, 3, 0x0200, true, 36, "Windows 2008 Server", true, true},
        {6, 1, 7601, 2, 1, 0x0200, true, 40, "Windows Seven Home", false, false},
        {6, 1, 7600, 2, 1, 0, true, 40, "Windows Seven Professional", false, true},
        {6, 1, 7601, 2, 3, 0, true, 37, "Windows 2008R2 Server", true, true},
        {6, 1, 7601, 2, 3, 0, false, 40, "Windows Seven", false, false},
        {6, 2, 9200, 2, 3, 0, true, 42, "Windows Server 2012", true, true},
        {6, 2, 9200, 2, 2, 0, true, 41, "Windows 8 Professional", false, true}, // DC
        {6, 3, 9600, 2, 1, 0, true, 0, "", false, false},
        {10, 0, 19045, 2, 1, 0, true, 0, "", false, false},
        {6, 1, 7601, 1, 1, 0, true, 0, "", false, false}, // not the NT family
        {4, 0, 1381, 0, 1, 0, true, 0, "", false, false},
    };
    for (const Row& r : rows) {
        // Only these fields are filled; the result must also carry haveEx and the original build
        // number through unchanged.
        TOsVersionInfoEx in;
        in.dwMajorVersion = r.major;
        in.dwMinorVersion = r.minor;
        in.dwBuildNumber = r.build;
        in.dwPlatformId = r.platform;
        in.wProductType = r.productType;
        in.wSuiteMask = r.suite;
        const TSystemVerInfo out = DecodeWindowsVersion(in, r.haveEx);
        const std::string what =
            std::to_string(r.major) + "." + std::to_string(r.minor) + "." + std::to_string(r.build);
        EXPECT_EQ(out.Platforme, r.code) << what;
        EXPECT_EQ(out.OS_Str, QString::fromLatin1(r.name)) << what;
        EXPECT_EQ(out.IsServer, r.server) << what;
        EXPECT_EQ(out.IsPro, r.pro) << what;
        EXPECT_EQ(out.bOsVersionInfoEx, r.haveEx) << what;
        EXPECT_EQ(out.XOsVersionInfo.dwBuildNumber, r.build) << what;
    }
}

// A 64-bit test binary must report no WOW64 and a 64-bit system; a 32-bit build skips these
// checks.
TEST(SystemInfo, BitnessAndVersionOnThisSystem) {
    if (sizeof(void*) == 8) {
        EXPECT_FALSE(IsWow64());
        EXPECT_TRUE(Is64BitOS());
    }
    TSystemVerInfo info;
    // Fields are preset to other values to show that GetSystemVerInfo overwrites them: on this
    // system it reports code 0, no flags and QSysInfo's product name.
    info.Platforme = 99;
    info.IsPro = true;
    GetSystemVerInfo(info);
    EXPECT_EQ(info.Platforme, 0);
    EXPECT_FALSE(info.IsPro);
    EXPECT_FALSE(info.IsServer);
    EXPECT_FALSE(info.bOsVersionInfoEx);
    EXPECT_EQ(info.OS_Str, QSysInfo::prettyProductName());
    EXPECT_FALSE(info.OS_Str.isEmpty());
}

TEST(FileTimeToLocalDateTime, TwoSecondStepsAndNoYearLimit) {
    // The test main runs in UTC.
    struct Row {
        QDateTime utc;
        TDateTime local;
    };
    // Seconds are rounded down to an even number and milliseconds dropped, 9:05:03.999 becoming
    // 9:05:02, and dates after 2107 or before 1980 are converted, not clamped.
    const Row rows[] = {
        {QDateTime(QDate(2017, 5, 4), QTime(9, 5, 3, 999), Qt::UTC), Dt(2017, 5, 4, 9, 5, 2)},
        {QDateTime(QDate(2017, 5, 4), QTime(9, 5, 2), Qt::UTC), Dt(2017, 5, 4, 9, 5, 2)},
        {QDateTime(QDate(2044, 1, 1), QTime(0, 0, 0), Qt::UTC), Dt(2044, 1, 1, 0, 0, 0)},
        {QDateTime(QDate(2107, 12, 31), QTime(23, 59, 59), Qt::UTC), Dt(2107, 12, 31, 23, 59, 58)},
        {QDateTime(QDate(2200, 6, 1), QTime(12, 0, 1), Qt::UTC), Dt(2200, 6, 1, 12, 0, 0)},
        {QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59), Qt::UTC), Dt(1979, 12, 31, 23, 59, 58)},
        {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), Qt::UTC), Dt(1969, 12, 31, 23, 59, 58)},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(FileTimeToLocalDateTime(r.utc), r.local, 1e-9)
            << r.utc.toString().toStdString();
    // An invalid QDateTime gives 0.0, the value for 30 December 1899.
    EXPECT_EQ(FileTimeToLocalDateTime(QDateTime()), 0.0);
}

TEST(FileTimeToLocalDateTime, ShiftsByTheCurrentOffsetNotTheDatesOwn) {
    // The expected shift is today's Paris offset, one or two hours, for both the January and the
    // July date, so a date's own daylight-saving offset is not used.
    ScopedEnv tz("TZ", "Europe/Paris");
    const int nowOffset = QDateTime::currentDateTime().offsetFromUtc();
    ASSERT_TRUE(nowOffset == 3600 || nowOffset == 7200) << nowOffset;
    for (const QDate d : {QDate(2017, 1, 5), QDate(2017, 7, 5)}) {
        const QDateTime utc(d, QTime(16, 0, 0), Qt::UTC);
        EXPECT_NEAR(FileTimeToLocalDateTime(utc),
                    Dt(d.year(), d.month(), d.day(), 16, 0, 0) + nowOffset / 86400.0, 1e-9);
    }
}

TEST(Folders, TempAndApplicationData) {
    Scratch dir;
    {
        const QString tmp = dir.file(QStringLiteral("t"));
        ScopedEnv e("TMPDIR", QFile::encodeName(tmp).constData());
        // TMPDIR comes back with a slash added; when unset it falls back to /tmp/, and a value
        // already ending in a slash is not given a second one.
        EXPECT_EQ(wexlo::TempDir(), tmp + QStringLiteral("/"));
    }
    {
        ScopedEnv e("TMPDIR", nullptr);
        EXPECT_EQ(wexlo::TempDir(), QStringLiteral("/tmp/"));
    }
    {
        ScopedEnv e("TMPDIR", "/var/tmp/");
        EXPECT_EQ(wexlo::TempDir(), QStringLiteral("/var/tmp/"));
    }
    const QString config = dir.file(QStringLiteral("c/d"));
    {
        ScopedEnv e("XDG_CONFIG_HOME", QFile::encodeName(config + "/").constData());
        // The trailing slash of XDG_CONFIG_HOME is dropped, AppDataDir does not create the folder,
        // and SpecialFolderPath with true does.
        EXPECT_EQ(AppDataDir(), config);
        EXPECT_FALSE(QFileInfo::exists(config));
        EXPECT_EQ(SpecialFolderPath(TSpecialFolder::AppData, true), config);
        EXPECT_TRUE(QFileInfo(config).isDir());
    }
    {
        // A relative value is not a valid base folder: the default stands.
        ScopedEnv e("XDG_CONFIG_HOME", "relative/conf");
        EXPECT_EQ(AppDataDir(), QDir::homePath() + QStringLiteral("/.config"));
    }
    {
        ScopedEnv e("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(AppDataDir(), QDir::homePath() + QStringLiteral("/.config"));
    }
    {
        ScopedEnv e("XDG_DATA_HOME", QFile::encodeName(dir.path()).constData());
        // SendTo maps to the applications folder under XDG_DATA_HOME.
        EXPECT_EQ(SpecialFolderPath(TSpecialFolder::SendTo, false),
                  dir.path() + QStringLiteral("/applications"));
    }
    EXPECT_EQ(ProgramFilesFolder(), QStringLiteral("/opt/"));
}

TEST(Names, UserAndComputer) {
    // The user name is compared with the effective user's passwd entry and the host name with
    // gethostname, both decoded with the local 8-bit encoding.
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(CurrentUserName(), QString::fromLocal8Bit(pw->pw_name));
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    EXPECT_EQ(LocalComputerName(), QString::fromLocal8Bit(host));
}
