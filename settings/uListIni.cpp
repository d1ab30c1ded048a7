#include "settings/uListIni.h"

#include "platform/IniFile.h"
#include "settings/uListDef.h"
#include "settings/uListManager.h"
#include "settings/uParamFiles.h"
#include "util/VantuStrings.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace wexlo {

namespace {

struct CommonKey {
    const char* name;
    QString TBaseTailFile::*field;
};

// The common keys in write order. The first 17 are left out when blank, except for the
// suffixes "def" and "0".
constexpr int kOptionalKeys = 17;
const std::array<CommonKey, 39> kCommonKeys = {{
    {"UserCmd", &TBaseTailFile::FUserCmd},
    {"Alarm", &TBaseTailFile::FAlarm},
    {"AlarmStr", &TBaseTailFile::FAlarmStr},
    {"AlertBTF", &TBaseTailFile::FAlertBTF},
    {"AlertEMAIL", &TBaseTailFile::FAlertEMAIL},
    {"AlertSendEMAIL", &TBaseTailFile::FAlertSendEMAIL},
    {"AlertSendEMAILEvery", &TBaseTailFile::FAlertSendEMAILEvery},
    {"AlertPlaySound", &TBaseTailFile::FAlertPlaySound},
    {"AlertSoundFile", &TBaseTailFile::FAlertSoundFile},
    {"AlertFileChangeBTF", &TBaseTailFile::FAlertFileChangeBTF},
    {"AlertFileChangeSoundOnlyIfSince", &TBaseTailFile::FAlertFileChangeSoundOnlyIfSince},
    {"AlertFileChangeSoundOnlyIfSinceDelay", &TBaseTailFile::FAlertFileChangeSoundOnlyIfSinceDelay},
    {"AlertFileChangeSoundOnlyIfMinimized", &TBaseTailFile::FAlertFileChangeSoundOnlyIfMinimized},
    {"AlertFileChangeSoundFile", &TBaseTailFile::FAlertFileChangeSoundFile},
    {"AlertFileChangePlaySound", &TBaseTailFile::FAlertFileChangePlaySound},
    {"Filter", &TBaseTailFile::FFilter},
    {"FilterStr", &TBaseTailFile::FFilterStr},
    {"Killspace", &TBaseTailFile::Fkillspace},
    {"Killline", &TBaseTailFile::Fkillline},
    {"KeepWindowSize", &TBaseTailFile::FkeepWindowSize},
    {"WindowWidth", &TBaseTailFile::FWindowWidth},
    {"WindowHeight", &TBaseTailFile::FWindowHeight},
    {"KeepWindowPos", &TBaseTailFile::FkeepWindowPos},
    {"WindowTop", &TBaseTailFile::FWindowTop},
    {"WindowLeft", &TBaseTailFile::FWindowLeft},
    {"UseTabs", &TBaseTailFile::FUsetabs},
    {"Wrap", &TBaseTailFile::FWrap},
    {"NewlineOnly", &TBaseTailFile::FNewLineOnly},
    {"TabsVal", &TBaseTailFile::FTabsVal},
    {"Autooffset", &TBaseTailFile::Fautooffset},
    {"OffsetVal", &TBaseTailFile::Foffsetvalue},
    {"BufferkoVal", &TBaseTailFile::FBufValue},
    {"Autotimer", &TBaseTailFile::Fautotimer},
    {"FastRead", &TBaseTailFile::FFastRead},
    {"RefreshRate", &TBaseTailFile::FRefreshRate},
    {"ReadMethod", &TBaseTailFile::FReadMethod},
    {"CharEncoding", &TBaseTailFile::FCharEncoding},
    {"ColorCoding", &TBaseTailFile::FTAILColorCodingName},
    {"STOPColorCoding", &TBaseTailFile::FSTOPColorCodingName},
}};

const QString kFontPrefix = QStringLiteral("Font");
const QString kDefSuffix = QStringLiteral("def");
const QString kNoScheme = QStringLiteral("- NONE -");

QString readTrimmed(const IniFile& ini, const QString& section, const QString& key) {
    return TrimCtl(ini.value(section, key));
}

void write(QList<IniEntry>& entries, const QString& key, const QString& value) {
    entries.append(IniEntry{key, value});
}

} // namespace

// --- One definition ---------------------------------------------------------------------------

bool TBaseTailFile::ReadBaseFromIni(const IniFile& _ini, const QString& _section,
                                    const QString& _suffix) {
    for (const CommonKey& key : kCommonKeys) {
        this->*key.field = readTrimmed(_ini, _section, QLatin1String(key.name) + _suffix);
        if (key.field == &TBaseTailFile::FBufValue && FBufValue.isEmpty()) {
            // Older files kept the read window in bytes. Less than one kilobyte would read as
            // "0 KB" (read the whole file on every pass): leave it unset instead, so that the
            // default definition's value applies.
            const QString bytes =
                readTrimmed(_ini, _section, QStringLiteral("BufferVal") + _suffix);
            if (!bytes.isEmpty()) {
                const int kb = TextToInt(bytes) / 1024;
                FBufValue = kb > 0 ? IntToText(kb) : QString();
            }
        }
    }
    FTailFont.ReadFromIni(_ini, _section, kFontPrefix, _suffix);
    return true;
}

void TBaseTailFile::SaveBaseToIni(QList<IniEntry>& _entries, const QString& _suffix) const {
    const bool keepBlank = _suffix == kDefSuffix || _suffix == QLatin1String("0");
    for (int i = 0; i < static_cast<int>(kCommonKeys.size()); ++i) {
        const QString& value = this->*kCommonKeys[i].field;
        if (i < kOptionalKeys && !keepBlank && TrimCtl(value).isEmpty())
            continue;
        write(_entries, QLatin1String(kCommonKeys[i].name) + _suffix, value);
    }
    FTailFont.SaveToIni(_entries, kFontPrefix, _suffix);
}

bool TDefTailFile::ReadFromIni(const IniFile& _ini, const QString& _section) {
    FLastlogicFn = readTrimmed(_ini, _section, QStringLiteral("Pathdef"));
    const bool result = ReadBaseFromIni(_ini, _section, kDefSuffix);
    if (FTAILColorCodingName.isEmpty())
        FTAILColorCodingName = kNoScheme;
    if (FSTOPColorCodingName.isEmpty())
        FSTOPColorCodingName = kNoScheme;
    return result;
}

void TDefTailFile::SaveToIni(QList<IniEntry>& _entries, const QString& _section) const {
    DebugTrace(QStringLiteral("Entering : TDefTailFile.SaveToIni(") + _section +
               QStringLiteral(", ") + kDefSuffix + QStringLiteral(")"));
    write(_entries, QStringLiteral("Pathdef"), FLastlogicFn);
    SaveBaseToIni(_entries, kDefSuffix);
    DebugTrace(QStringLiteral("Exiting : TDefTailFile.SaveToIni"));
}

bool TTailFile::ReadFromIni(const IniFile& _ini, const QString& _section, const QString& _suffix) {
    Flogicfn = readTrimmed(_ini, _section, QStringLiteral("Path") + _suffix);
    FAlias = readTrimmed(_ini, _section, QStringLiteral("Alias") + _suffix);
    if (Flogicfn.isEmpty() && FAlias.isEmpty())
        return false;
    FEnabled = readTrimmed(_ini, _section, QStringLiteral("Enabled") + _suffix);
    FLevel = readTrimmed(_ini, _section, QStringLiteral("Level") + _suffix);
    FState = readTrimmed(_ini, _section, QStringLiteral("State") + _suffix);
    return ReadBaseFromIni(_ini, _section, _suffix);
}

void TTailFile::SaveToIni(QList<IniEntry>& _entries, const QString& _section,
                          const QString& _suffix) const {
    DebugTrace(QStringLiteral("Entering : TTailFile.SaveToIni(") + _section + QStringLiteral(", ") +
               _suffix + QStringLiteral(")"));
    write(_entries, QStringLiteral("Path") + _suffix, Flogicfn);
    write(_entries, QStringLiteral("Enabled") + _suffix, FEnabled);
    write(_entries, QStringLiteral("Alias") + _suffix, FAlias);
    write(_entries, QStringLiteral("Level") + _suffix, FLevel);
    write(_entries, QStringLiteral("State") + _suffix, FState);
    SaveBaseToIni(_entries, _suffix);
    DebugTrace(QStringLiteral("Exiting : TTailFile.SaveToIni"));
}

// --- The whole list -------------------------------------------------------------------------

bool TTailFileList::LoadItem(const IniFile& _ini, const QString& _section, const QString& _suffix) {
    DebugTrace(QStringLiteral("Entering : TTailFileList.LoadItem(") + _section +
               QStringLiteral(",") + _suffix + QStringLiteral(")"));
    bool result;
    if (_suffix == kDefSuffix) {
        result = !FdefTail->FLastlogicFn.isEmpty() || FdefTail->ReadFromIni(_ini, _section);
    } else {
        auto entry = std::make_shared<TTailFile>(FdefTail);
        result = entry->ReadFromIni(_ini, _section, _suffix);
        if (result)
            FItems.push_back(std::move(entry));
    }
    DebugTrace(QStringLiteral("Exiting : TTailFileList.LoadItem"));
    return result;
}

bool TTailFileList::LoadFromINI() {
    const QString fileName = IniFileName();
    // The file is read whole before anything changes: a file that exists but cannot be read
    // leaves the list as it was, and the caller reports the failure.
    IniFile ini(IniQuotes::Keep);
    QString error;
    const bool readable = ini.load(fileName, &error);
    if (readable)
        Clear();
    DebugTrace(QStringLiteral("Entering : TTailFileList.LoadFromINI (") + fileName +
               QStringLiteral(")"));
    if (readable && ini.fileExisted() && ini.sectionExists(FilesSection)) {
        LoadItem(ini, FilesSection, kDefSuffix);
        for (int i = 0; i < MaxEntries; ++i) {
            if (!LoadItem(ini, FilesSection, IntToText(i)))
                break;
        }
    }
    // Also after a failed read: the default definition must never be left without its
    // built-in values (a read window or refresh rate of 0).
    FdefTail->Preload();
    LoadCCParam();
    DebugTrace(QStringLiteral("Exiting : TTailFileList.LoadFromINI (") + fileName +
               QStringLiteral(")"));
    if (!readable)
        throw EFOpenError(error);
    return true;
}

bool TTailFileList::LoadCCParam() {
    // Read into a new list first: a file that cannot be read leaves the schemes as they were.
    TColorCodingList loaded;
    QString error;
    if (!ReadColorCodingFile(ColorCodingIniFileName(), loaded, &error)) {
        if (!error.isEmpty())
            DebugTrace(QStringLiteral("ERROR : TTailFileList.LoadCCParam = ") + error);
        return false;
    }
    FCCList.Swap(loaded);
    return true;
}

void TTailFileList::SaveToINI() {
    const QString fileName = IniFileName();
    DebugTrace(QStringLiteral("Entering : TTailFileList.SaveToINI (") + fileName +
               QStringLiteral(")"));
    // Creating the per-user folder and opening the file's image are not guarded here: their
    // failures reach the caller untraced, as the manager traces and reports them itself.
    // The per-user folder also holds the lock file; it is needed even when the ini file lies
    // elsewhere.
    const QString userDir = UserDataDir();
    const bool haveUserDir = QDir().mkpath(userDir);
    const QString iniFolder = QFileInfo(fileName).absolutePath() + u'/';
    if (!haveUserDir && iniFolder.startsWith(QDir::cleanPath(userDir) + u'/'))
        throw EFCreateError(QStringLiteral("Cannot create the folder ") + userDir);
    IniTransaction tx(fileName, haveUserDir ? userDir : QString(), IniQuotes::Keep);
    QString error;
    if (!tx.begin(&error))
        throw EFOpenError(error);

    try {
        QList<IniEntry> entries;
        FdefTail->SaveToIni(entries, FilesSection);
        int n = 0;
        for (const auto& entry : FItems) {
            // An entry without logic file name and alias would end the next load there and
            // hide every later entry: it is not written.
            if (TrimCtl(entry->Flogicfn).isEmpty() && TrimCtl(entry->FAlias).isEmpty())
                continue;
            entry->SaveToIni(entries, FilesSection, IntToText(n));
            ++n;
        }
        if (!tx.ini().writeSection(FilesSection, entries, &error) || !tx.commit(&error))
            throw EFCreateError(error);
    } catch (const Exception& e) {
        DebugTrace(QStringLiteral("ERROR : TTailFileList.SaveToINI = ") + e.message());
        DebugTrace(QStringLiteral("Exiting : TTailFileList.SaveToINI"));
        throw;
    }
    DebugTrace(QStringLiteral("Exiting : TTailFileList.SaveToINI"));
}

} // namespace wexlo
