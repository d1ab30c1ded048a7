// Tail definitions: every setting of how one followed file is read, shown and alerted on.
//
// Every setting is held as text, in the form the definitions ini file stores: "O"/"N" for
// switches, decimal text for numbers, plain text otherwise. The empty text means "not set",
// which lets a saved entry (TTailFile) take the value of the default definition (TDefTailFile).
// Typed getters and setters convert on the way out and in; setters trim nothing.
//
// Entries hold the default definition by shared ownership, so a definition that a tail pass or
// a dialog still holds stays valid, with its default, across a reload of the list.
//
// The definitions are UI-thread objects: a tail pass takes the values it needs before it runs.
#pragma once

#include "settings/uListFont.h"
#include "util/VantuTypes.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

namespace wexlo {

class IniFile;
struct IniEntry;

class TBaseTailFile : public TObject {
public:
    TBaseTailFile() = default;
    ~TBaseTailFile() override = default;

    // --- Getters that a saved entry answers with the default definition's value when its own
    // is not set. In this class each converts its own text and nothing else.
    virtual QString GetAlertEMAIL() const;
    virtual bool GetAlertSendEMAIL() const;
    virtual int GetAlertSendEMAILEvery() const;
    virtual bool GetFilter() const;
    virtual QString GetFilterStr() const;
    virtual bool GetAlarm() const;
    virtual QString GetAlarmStr() const;
    // The font the view uses: for an entry possibly the default definition's whole font.
    // Edit a definition's own font through GetTailFontNODEF().
    virtual const TTailFont& GetTailFont() const;
    virtual bool Getkillline() const;
    virtual bool Getkillspace() const;
    virtual bool GetWrap() const;
    virtual bool GetNewLineOnly() const;
    virtual bool GetkeepWindowSize() const;
    virtual bool GetkeepWindowPos() const;
    virtual bool Getusetabs() const;
    virtual int Gettabsvalue() const;
    virtual bool Getautooffset() const;
    virtual int GetOffsetValue() const;
    virtual bool GetAutotimer() const;
    virtual bool GetFastRead() const;
    virtual int GetRefreshRate() const;
    virtual int Getbufvalue() const;
    virtual QString GetuserCmd() const;
    virtual int GetReadMethod() const;
    virtual int GetCharEncoding() const;
    virtual QString GetTAILColorCodingName() const;

    // --- Plain accessors: always the definition's own value.
    TTailFont& GetTailFontNODEF() { return FTailFont; }
    const TTailFont& GetTailFontNODEF() const { return FTailFont; }
    int GetWindowHeight() const;
    int GetWindowWidht() const;
    int GetWindowTop() const;
    int GetWindowLeft() const;
    QString GetSTOPColorCodingName() const { return FSTOPColorCodingName; }
    QString GetTrueTAILCCName() const { return FTAILColorCodingName; }
    bool GetAlertFileChangeBTF() const;
    bool GetAlertFileChangePlaySound() const;
    bool GetAlertFileChangeSoundOnlyIfSince() const;
    int GetAlertFileChangeSoundOnlyIfSinceDelay() const;
    bool GetAlertFileChangeSoundOnlyIfMinimized() const;
    QString GetAlertFileChangeSoundFile() const { return FAlertFileChangeSoundFile; }
    bool GetAlertPlaySound() const;
    bool GetAlertBTF() const;
    QString GetAlertSoundFile() const { return FAlertSoundFile; }

    // --- Setters. Switches store "O"/"N"; numbers are stored as decimal text, clamped where
    // noted; texts are stored unchanged.
    void SetAlertEMAIL(const QString& Value) { FAlertEMAIL = Value; }
    void SetAlertSendEMAIL(bool Value);
    void SetAlertSendEMAILEvery(int Value);
    void SetFilter(bool Value);
    void SetFilterStr(const QString& Value) { FFilterStr = Value; }
    void SetAlarm(bool Value);
    void SetAlarmStr(const QString& Value) { FAlarmStr = Value; }
    void Setkillline(bool Value);
    void Setkillspace(bool Value);
    void SetWrap(bool Value);
    void SetNewLineOnly(bool Value);
    void SetkeepWindowSize(bool Value);
    void SetkeepWindowPos(bool Value);
    void Setusetabs(bool Value);
    // 0 or less stores "1".
    void Settabsvalue(int Value);
    void Setautooffset(bool Value);
    void SetOffsetValue(int Value);
    void SetAutotimer(bool Value);
    void SetFastRead(bool Value);
    // 0 or less stores "1".
    void SetRefreshRate(int Value);
    void Setbufvalue(int Value);
    void SetuserCmd(const QString& Value) { FUserCmd = Value; }
    // Outside 1..5 stores "1".
    void SetReadMethod(int Value);
    // Outside 0..8 stores "0".
    void SetCharEncoding(int Value);
    void SetTAILColorCodingName(const QString& Value) { FTAILColorCodingName = Value; }
    void SetSTOPColorCodingName(const QString& Value) { FSTOPColorCodingName = Value; }
    void SetAlertFileChangeBTF(bool Value);
    void SetAlertFileChangePlaySound(bool Value);
    void SetAlertFileChangeSoundOnlyIfSince(bool Value);
    void SetAlertFileChangeSoundOnlyIfSinceDelay(int Value);
    void SetAlertFileChangeSoundOnlyIfMinimized(bool Value);
    void SetAlertFileChangeSoundFile(const QString& Value) { FAlertFileChangeSoundFile = Value; }
    void SetAlertPlaySound(bool Value);
    void SetAlertBTF(bool Value);
    void SetAlertSoundFile(const QString& Value) { FAlertSoundFile = Value; }

    // Stores the window's width and height (width first) and returns true when either differs
    // from the stored one; otherwise changes nothing and returns false.
    bool SetWindowsSize(QSize formSize);
    // Stores left then top and returns true when either differs; otherwise false.
    bool SetWindowsPos(QPoint formPos);

    // --- The definitions ini file (uListIni.cpp).
    // Reads the common keys of one definition (key name + _suffix), each trimmed; a missing key
    // gives the empty text. Always true.
    bool ReadBaseFromIni(const IniFile& _ini, const QString& _section, const QString& _suffix);
    // Appends the common keys, values unchanged; keys 1 to 17 are left out when blank, except
    // for the suffixes "def" and "0".
    void SaveBaseToIni(QList<IniEntry>& _entries, const QString& _suffix) const;
    // Takes every stored text of src that the common keys and the font hold, by the same table
    // that reads and writes them, so that no text is left behind.
    void AssignBaseFrom(const TBaseTailFile& src);

    // The stored texts, in the ini file's form. Change them through the setters.
    QString FFilter;
    QString FFilterStr;
    QString FAlarm;
    QString FAlarmStr;
    QString FUserCmd;
    QString Fkillspace;
    QString Fkillline;
    QString FUsetabs;
    QString FWrap;
    QString FTabsVal;
    QString FNewLineOnly;
    QString Fautooffset;
    QString Foffsetvalue;
    QString FBufValue;
    QString Fautotimer;
    QString FFastRead;
    QString FRefreshRate;
    QString FReadMethod;
    QString FCharEncoding;
    QString FkeepWindowSize;
    QString FkeepWindowPos;
    QString FWindowWidth;
    QString FWindowHeight;
    QString FWindowTop;
    QString FWindowLeft;
    TTailFont FTailFont;
    QString FTAILColorCodingName;
    QString FSTOPColorCodingName;
    QString FAlertFileChangeBTF;
    QString FAlertFileChangeSoundOnlyIfSince;
    QString FAlertFileChangeSoundOnlyIfSinceDelay;
    QString FAlertFileChangeSoundOnlyIfMinimized;
    QString FAlertFileChangeSoundFile;
    QString FAlertFileChangePlaySound;
    QString FAlertBTF;
    QString FAlertEMAIL;
    QString FAlertSendEMAIL;
    QString FAlertSendEMAILEvery;
    QString FAlertPlaySound;
    QString FAlertSoundFile;
};

// The default definition: supplies what saved entries leave unset.
class TDefTailFile : public TBaseTailFile {
public:
    TDefTailFile() = default;

    // The logic file name last started in the main window (key "Pathdef").
    QString GetLastlogicFn() const { return FLastlogicFn; }
    void SetLastlogicFn(const QString& Value) { FLastlogicFn = Value; }

    // Fills the built-in defaults into values that are empty (or read below their minimum);
    // never clamps from above and leaves keepWindowPos, the window geometry, the user command,
    // the filter and alert settings, the scheme names and the last logic file name alone.
    void Preload();

    // (uListIni.cpp) "Pathdef", the common keys with suffix "def", then "- NONE -" for an
    // empty scheme name. Always true.
    bool ReadFromIni(const IniFile& _ini, const QString& _section);
    void SaveToIni(QList<IniEntry>& _entries, const QString& _section) const;

    QString FLastlogicFn;
};

// A saved entry: a definition plus its logic file name, alias, enabled flag, tree level and
// state. Most typed getters fall back to the default definition; the filter and alert patterns
// and their switches, NewLineOnly, keepWindowPos, the stored window geometry, the stopped
// scheme and the sound, bring-to-front and file-change alert settings do not.
class TTailFile : public TBaseTailFile {
public:
    // The highest tree level an entry can have.
    static constexpr int MaxLevel = 99;

    // defTail must not be null; it is kept for the entry's whole life.
    explicit TTailFile(std::shared_ptr<TDefTailFile> defTail);

    const std::shared_ptr<TDefTailFile>& GetDefTail() const { return FDefTail; }

    QString GetAlertEMAIL() const override;
    bool GetAlertSendEMAIL() const override;
    int GetAlertSendEMAILEvery() const override;
    bool GetFilter() const override;
    QString GetFilterStr() const override;
    bool GetAlarm() const override;
    QString GetAlarmStr() const override;
    const TTailFont& GetTailFont() const override;
    bool Getkillline() const override;
    bool Getkillspace() const override;
    bool GetWrap() const override;
    bool GetkeepWindowSize() const override;
    bool Getusetabs() const override;
    int Gettabsvalue() const override;
    bool Getautooffset() const override;
    int GetOffsetValue() const override;
    bool GetAutotimer() const override;
    bool GetFastRead() const override;
    int GetRefreshRate() const override;
    int Getbufvalue() const override;
    QString GetuserCmd() const override;
    int GetReadMethod() const override;
    int GetCharEncoding() const override;
    QString GetTAILColorCodingName() const override;

    QString GetlogicFn() const { return Flogicfn; }
    void SetlogicFn(const QString& Value) { Flogicfn = Value; }
    QString Getalias() const { return FAlias; }
    void Setalias(const QString& Value) { FAlias = Value; }
    // True unless the text is exactly "N".
    bool Getenabled() const;
    void Setenabled(bool Value);
    // The tree level, clamped to 0..MaxLevel (a hand-edited file may hold any number).
    int Getlevel() const;
    void Setlevel(int Value);

    // The entry's key in the definition list: its logic file name.
    QString keystring() const { return Flogicfn; }
    // The logic file name, or the alias when that is empty, after five blanks per level.
    QString lbstring() const;

    // (uListIni.cpp) False, reading nothing more, when both "Path" and "Alias" are empty.
    bool ReadFromIni(const IniFile& _ini, const QString& _section, const QString& _suffix);
    void SaveToIni(QList<IniEntry>& _entries, const QString& _section,
                   const QString& _suffix) const;

    QString FEnabled;
    QString FLevel;
    QString FState;
    QString FAlias;
    QString Flogicfn;

private:
    const std::shared_ptr<TDefTailFile> FDefTail;
};

// A copy of def that nothing else holds: the same texts and, for a saved entry, its own copy of
// the default definition. Its getters answer as def's did at the copy, whatever is changed or
// reloaded later, so a tail pass can read it on its own thread while the UI thread edits the
// list. Made on the thread that owns def.
std::shared_ptr<const TBaseTailFile> CopyDefinition(const TBaseTailFile& def);

} // namespace wexlo
