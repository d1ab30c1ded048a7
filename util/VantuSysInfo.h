// System facts turned into values and texts: byte sizes, file versions, OEM text, user and
// computer names, special folders, colour lightening, the process and system bitness, the
// Windows version decoding and file times as local date-times. None of these keeps state.
//
// The functions that need a screen or widgets live in util/gui/VantuSysInfoGui.h.
#pragma once

#include "util/VantuTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace wexlo {

// s := v as a short size text: "899 b", "1.0 Kb", "20 Kb", "0.88 Mb", "-2.0 Kb". The letter is
// "b" with letterB, else "o". unit forces a unit when it is exactly "b", "K", "M", "G" or "T";
// an empty unit chooses it by size; any other text gives peta. The point is always ".".
void FormatByteSize(bool letterB, const QString& unit, QString& s, int64_t v);

// The file version "a.b.c", with withBuild "a.b.c (build d)", with withBuild and
// buildAsNumber "a.b.c.d". The name is trimmed; an empty name means this program (the
// version it was built with). Another file has a version only when it holds the version
// marker that our builds embed; anything else (missing, unreadable, not a regular file,
// no marker) reads "?.?.?.?". Never fails.
QString FileVersionText(const QString& fileName, bool withBuild, bool buildAsNumber);

// The text taken to bytes in the ANSI code page and read back in the OEM code page; as many
// characters as the argument.
QString OemToText(const QString& s);

// The name of the user the process runs as (its effective user); $USER when the user
// database has no entry; empty when neither tells.
QString CurrentUserName();
// The computer's host name, whole (host names may be longer than 15 characters).
QString LocalComputerName();

// The special folders the program asks for.
enum class TSpecialFolder {
    // The user's application-data folder: $XDG_CONFIG_HOME when it is an absolute path,
    // else ~/.config.
    AppData,
    // Where the desktop looks for the user's application entries ("Open With"):
    // $XDG_DATA_HOME/applications when $XDG_DATA_HOME is absolute, else
    // ~/.local/share/applications.
    SendTo,
};

// The path of a special folder without a trailing "/"; with create, the folder and its
// parents are made when missing (a failure to make them is not reported: the path is
// returned all the same and the first write into it fails).
QString SpecialFolderPath(TSpecialFolder folder, bool create);
// SpecialFolderPath(AppData), not created.
QString AppDataDir();
// The folder for temporary files ($TMPDIR when set, else /tmp) with a trailing "/"; never empty.
QString TempDir();
// Linux has no machine-wide program-files setting: always "/opt/", the folder of add-on
// application packages.
QString ProgramFilesFolder();

// Colours here are 0xRRGGBB values (the low 24 bits of a QRgb).
//
// With a colour count of 300 or less the colour comes back unchanged. Otherwise each channel
// is raised by 16, then 8, 4 and 2 (capped at 255); the first step that does not give white
// is the result, and after the step 2 the result stands even when it is white.
uint32_t LightenColor(uint32_t rgb, uint64_t displayColorCount);

// True when the process is a 32-bit process on a 64-bit kernel; false for a native 64-bit
// process.
bool IsWow64();
// True when the running kernel is a 64-bit one, whatever the bitness of this process.
bool Is64BitOS();

// An extended OS version record, field by field, so that the decoding below can be given any
// version.
struct TOsVersionInfoEx {
    uint32_t dwOSVersionInfoSize = 0;
    uint32_t dwMajorVersion = 0;
    uint32_t dwMinorVersion = 0;
    uint32_t dwBuildNumber = 0;
    uint32_t dwPlatformId = 0;
    QString szCSDVersion;
    uint16_t wServicePackMajor = 0;
    uint16_t wServicePackMinor = 0;
    uint16_t wSuiteMask = 0;
    uint8_t wProductType = 0;
    uint8_t wReserved = 0;
};

// The NT platform identifier, the server product type and the personal-edition suite bit.
constexpr uint32_t kVerPlatformWin32Nt = 2;
constexpr uint8_t kVerNtServer = 3;
constexpr uint16_t kVerSuitePersonal = 0x0200;

struct TSystemVerInfo {
    uint8_t Platforme = 0;
    bool IsServer = false;
    bool IsPro = false;
    QString OS_Str;
    bool bOsVersionInfoEx = false;
    TOsVersionInfoEx XOsVersionInfo;
};

// Decodes a Windows version as the version table gives it (codes 30 to 42); haveEx tells that
// the extended fields (product type, suite mask) are valid. Only the NT family is decoded;
// another platform identifier or an unknown version gives Platforme 0 and an empty OS_Str.
TSystemVerInfo DecodeWindowsVersion(const TOsVersionInfoEx& info, bool haveEx);

// On Linux there is no Windows version to decode: the record is cleared (Platforme 0, no
// extended information) and OS_Str holds the distribution's name and version, so that what
// the program shows is true. Never raises.
void GetSystemVerInfo(TSystemVerInfo& info);

// A UTC file time as a local date-time: shifted by the time zone's current offset (not the
// offset of the file's date) and cut to an even second, as the packed date-time form holds
// it. Any year converts. An invalid time gives 0.
TDateTime FileTimeToLocalDateTime(const QDateTime& fileTimeUtc);

} // namespace wexlo
