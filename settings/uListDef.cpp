/*
 * Keeps the settings of tail-file definitions as text fields: the getters convert that text with
 * TextToBool and TextToInt, and the setters write it back with BoolToON and IntToText, bounding
 * some numbers as they go. TDefTailFile is the default definition; Preload fills its empty or
 * too-small fields with fixed values. TTailFile is one entry and holds a shared pointer to a
 * default definition; many of its getters use the entry's own text and fall back to the default's
 * text when that is empty or reads too low. CopyDefinition builds independent copies of either
 * kind, giving a copied entry a fresh copy of its default.
 */
#include "settings/uListDef.h"

#include "util/VantuStrings.h"

#include <algorithm>

namespace wexlo {

namespace {

// The entry's own text when it is set, else the default definition's: the choice is made on
// the text, before any conversion.
const QString& ownElseDefault(const QString& own, const QString& def) {
    // Returns a reference to one of the two arguments, so the text chosen is converted by the
    // caller afterwards.
    return own.isEmpty() ? def : own;
}

// The entry's number when it reads above 0, else the default definition's number.
int ownAboveZeroElseDefault(const QString& own, const QString& def) {
    // Own text that reads 0 or below, including empty text, gives the default's number, unchecked.
    const int v = TextToInt(own);
    return v > 0 ? v : TextToInt(def);
}

// Zero and negative values are stored as "1"; for example, Settabsvalue(0) stores "1".
QString atLeastOne(int v) {
    return v <= 0 ? QStringLiteral("1") : IntToText(v);
}

} // namespace

// --- TBaseTailFile --------------------------------------------------------------------------

QString TBaseTailFile::GetAlertEMAIL() const {
    return FAlertEMAIL;
}
bool TBaseTailFile::GetAlertSendEMAIL() const {
    // The base getters convert only the entry's own text; none of them looks at another
    // definition.
    return TextToBool(FAlertSendEMAIL);
}
int TBaseTailFile::GetAlertSendEMAILEvery() const {
    return TextToInt(FAlertSendEMAILEvery);
}
bool TBaseTailFile::GetFilter() const {
    return TextToBool(FFilter);
}
QString TBaseTailFile::GetFilterStr() const {
    return FFilterStr;
}
bool TBaseTailFile::GetAlarm() const {
    return TextToBool(FAlarm);
}
QString TBaseTailFile::GetAlarmStr() const {
    return FAlarmStr;
}
const TTailFont& TBaseTailFile::GetTailFont() const {
    return FTailFont;
}
bool TBaseTailFile::Getkillline() const {
    return TextToBool(Fkillline);
}
bool TBaseTailFile::Getkillspace() const {
    return TextToBool(Fkillspace);
}
bool TBaseTailFile::GetWrap() const {
    return TextToBool(FWrap);
}
bool TBaseTailFile::GetNewLineOnly() const {
    return TextToBool(FNewLineOnly);
}
bool TBaseTailFile::GetkeepWindowSize() const {
    return TextToBool(FkeepWindowSize);
}
bool TBaseTailFile::GetkeepWindowPos() const {
    return TextToBool(FkeepWindowPos);
}
bool TBaseTailFile::Getusetabs() const {
    return TextToBool(FUsetabs);
}
int TBaseTailFile::Gettabsvalue() const {
    return TextToInt(FTabsVal);
}
bool TBaseTailFile::Getautooffset() const {
    return TextToBool(Fautooffset);
}
int TBaseTailFile::GetOffsetValue() const {
    return TextToInt(Foffsetvalue);
}
bool TBaseTailFile::GetAutotimer() const {
    return TextToBool(Fautotimer);
}
bool TBaseTailFile::GetFastRead() const {
    return TextToBool(FFastRead);
}
int TBaseTailFile::GetRefreshRate() const {
    return TextToInt(FRefreshRate);
}
int TBaseTailFile::Getbufvalue() const {
    return TextToInt(FBufValue);
}
QString TBaseTailFile::GetuserCmd() const {
    return FUserCmd;
}
int TBaseTailFile::GetReadMethod() const {
    return TextToInt(FReadMethod);
}
int TBaseTailFile::GetCharEncoding() const {
    return TextToInt(FCharEncoding);
}
QString TBaseTailFile::GetTAILColorCodingName() const {
    return FTAILColorCodingName;
}

// Window geometry is kept as text and converted on each read.
int TBaseTailFile::GetWindowHeight() const {
    return TextToInt(FWindowHeight);
}
int TBaseTailFile::GetWindowWidht() const {
    return TextToInt(FWindowWidth);
}
int TBaseTailFile::GetWindowTop() const {
    return TextToInt(FWindowTop);
}
int TBaseTailFile::GetWindowLeft() const {
    return TextToInt(FWindowLeft);
}
bool TBaseTailFile::GetAlertFileChangeBTF() const {
    return TextToBool(FAlertFileChangeBTF);
}
bool TBaseTailFile::GetAlertFileChangePlaySound() const {
    return TextToBool(FAlertFileChangePlaySound);
}
bool TBaseTailFile::GetAlertFileChangeSoundOnlyIfSince() const {
    return TextToBool(FAlertFileChangeSoundOnlyIfSince);
}
int TBaseTailFile::GetAlertFileChangeSoundOnlyIfSinceDelay() const {
    return TextToInt(FAlertFileChangeSoundOnlyIfSinceDelay);
}
bool TBaseTailFile::GetAlertFileChangeSoundOnlyIfMinimized() const {
    return TextToBool(FAlertFileChangeSoundOnlyIfMinimized);
}
bool TBaseTailFile::GetAlertPlaySound() const {
    return TextToBool(FAlertPlaySound);
}
bool TBaseTailFile::GetAlertBTF() const {
    return TextToBool(FAlertBTF);
}

void TBaseTailFile::SetAlertSendEMAIL(bool Value) {
    // Every boolean setter goes through BoolToON, the format that TextToBool reads back.
    FAlertSendEMAIL = BoolToON(Value);
}
void TBaseTailFile::SetAlertSendEMAILEvery(int Value) {
    FAlertSendEMAILEvery = IntToText(Value);
}
void TBaseTailFile::SetFilter(bool Value) {
    FFilter = BoolToON(Value);
}
void TBaseTailFile::SetAlarm(bool Value) {
    FAlarm = BoolToON(Value);
}
void TBaseTailFile::Setkillline(bool Value) {
    Fkillline = BoolToON(Value);
}
void TBaseTailFile::Setkillspace(bool Value) {
    Fkillspace = BoolToON(Value);
}
void TBaseTailFile::SetWrap(bool Value) {
    FWrap = BoolToON(Value);
}
void TBaseTailFile::SetNewLineOnly(bool Value) {
    FNewLineOnly = BoolToON(Value);
}
void TBaseTailFile::SetkeepWindowSize(bool Value) {
    FkeepWindowSize = BoolToON(Value);
}
void TBaseTailFile::SetkeepWindowPos(bool Value) {
    FkeepWindowPos = BoolToON(Value);
}
void TBaseTailFile::Setusetabs(bool Value) {
    FUsetabs = BoolToON(Value);
}
void TBaseTailFile::Settabsvalue(int Value) {
    FTabsVal = atLeastOne(Value);
}
void TBaseTailFile::Setautooffset(bool Value) {
    Fautooffset = BoolToON(Value);
}
void TBaseTailFile::SetOffsetValue(int Value) {
    Foffsetvalue = IntToText(Value);
}
void TBaseTailFile::SetAutotimer(bool Value) {
    Fautotimer = BoolToON(Value);
}
void TBaseTailFile::SetFastRead(bool Value) {
    FFastRead = BoolToON(Value);
}
void TBaseTailFile::SetRefreshRate(int Value) {
    FRefreshRate = atLeastOne(Value);
}
void TBaseTailFile::Setbufvalue(int Value) {
    FBufValue = IntToText(Value);
}
void TBaseTailFile::SetReadMethod(int Value) {
    // Any value outside 1 to 5 is stored as "1"; for example, 7 becomes "1".
    FReadMethod = (Value < 1 || Value > 5) ? QStringLiteral("1") : IntToText(Value);
}
void TBaseTailFile::SetCharEncoding(int Value) {
    // Any value outside 0 to 8 is stored as "0".
    FCharEncoding = (Value < 0 || Value > 8) ? QStringLiteral("0") : IntToText(Value);
}
void TBaseTailFile::SetAlertFileChangeBTF(bool Value) {
    FAlertFileChangeBTF = BoolToON(Value);
}
void TBaseTailFile::SetAlertFileChangePlaySound(bool Value) {
    FAlertFileChangePlaySound = BoolToON(Value);
}
void TBaseTailFile::SetAlertFileChangeSoundOnlyIfSince(bool Value) {
    FAlertFileChangeSoundOnlyIfSince = BoolToON(Value);
}
void TBaseTailFile::SetAlertFileChangeSoundOnlyIfSinceDelay(int Value) {
    FAlertFileChangeSoundOnlyIfSinceDelay = IntToText(Value);
}
void TBaseTailFile::SetAlertFileChangeSoundOnlyIfMinimized(bool Value) {
    FAlertFileChangeSoundOnlyIfMinimized = BoolToON(Value);
}
void TBaseTailFile::SetAlertPlaySound(bool Value) {
    FAlertPlaySound = BoolToON(Value);
}
void TBaseTailFile::SetAlertBTF(bool Value) {
    FAlertBTF = BoolToON(Value);
}

bool TBaseTailFile::SetWindowsSize(QSize formSize) {
    // Returns false and writes nothing when the stored size already reads as the form's size; true
    // means the fields changed.
    if (TextToInt(FWindowWidth) == formSize.width() &&
        TextToInt(FWindowHeight) == formSize.height())
        return false;
    FWindowWidth = IntToText(formSize.width());
    FWindowHeight = IntToText(formSize.height());
    return true;
}

bool TBaseTailFile::SetWindowsPos(QPoint formPos) {
    // Top is compared with y and Left with x; as with the size, true is returned only when
    // something was written.
    if (TextToInt(FWindowTop) == formPos.y() && TextToInt(FWindowLeft) == formPos.x())
        return false;
    FWindowLeft = IntToText(formPos.x());
    FWindowTop = IntToText(formPos.y());
    return true;
}

// --- TDefTailFile ---------------------------------------------------------------------------

void TDefTailFile::Preload() {
    // ifEmpty replaces only empty text; ifBelow replaces any text that reads below the minimum,
    // empty text included when the minimum is 1.
    auto ifEmpty = [](QString& field, const char* value) {
        if (field.isEmpty())
            field = QString::fromLatin1(value);
    };
    auto ifBelow = [](QString& field, int minimum, const char* value) {
        if (TextToInt(field) < minimum)
            field = QString::fromLatin1(value);
    };
    ifEmpty(Fkillspace, "O");
    ifEmpty(Fkillline, "N");
    ifEmpty(FWrap, "N");
    ifEmpty(FNewLineOnly, "N");
    ifEmpty(FUsetabs, "O");
    ifEmpty(FkeepWindowSize, "N");
    ifBelow(FTabsVal, 1, "75");
    ifEmpty(Fautooffset, "O");
    ifEmpty(Foffsetvalue, "0");
    ifBelow(FBufValue, 1, "50");
    ifEmpty(Fautotimer, "N");
    ifEmpty(FFastRead, "N");
    ifBelow(FRefreshRate, 1, "1");
    ifBelow(FReadMethod, 1, "1");
    // An empty encoding reads 0 already; it is written out as "0" all the same.
    ifEmpty(FCharEncoding, "0");
    // Only negative values are reset here; an encoding above 8 read from the file is kept as it
    // is.
    ifBelow(FCharEncoding, 0, "0");
    ifEmpty(FTailFont.tfFontName, "Courier New");
    ifEmpty(FTailFont.tfFontSize, "8");
    ifEmpty(FTailFont.tfFontcolor, "0");
}

// --- TTailFile ------------------------------------------------------------------------------

TTailFile::TTailFile(std::shared_ptr<TDefTailFile> defTail) : FDefTail(std::move(defTail)) {
    // Because a null default raises here, every getter below dereferences FDefTail without a
    // check.
    if (!FDefTail)
        throw Exception(QStringLiteral("TTailFile: no default definition"));
}

QString TTailFile::GetAlertEMAIL() const {
    return ownElseDefault(FAlertEMAIL, FDefTail->FAlertEMAIL);
}
bool TTailFile::GetAlertSendEMAIL() const {
    return TextToBool(ownElseDefault(FAlertSendEMAIL, FDefTail->FAlertSendEMAIL));
}
int TTailFile::GetAlertSendEMAILEvery() const {
    // Only a negative own value falls back to the default; empty own text reads 0 and is kept, so
    // the default's interval is used only when the entry's text reads below 0.
    const int v = TextToInt(FAlertSendEMAILEvery);
    return v < 0 ? TextToInt(FDefTail->FAlertSendEMAILEvery) : v;
}
bool TTailFile::GetFilter() const {
    // The filter and alarm settings come from the entry only, with no fallback to the default.
    return TextToBool(FFilter);
}
QString TTailFile::GetFilterStr() const {
    return FFilterStr;
}
bool TTailFile::GetAlarm() const {
    return TextToBool(FAlarm);
}
QString TTailFile::GetAlarmStr() const {
    return FAlarmStr;
}

const TTailFont& TTailFile::GetTailFont() const {
    // The font is taken whole, never field by field: the entry's own font only when its name is
    // set, its size reads above 0 and its colour is non-blank after trimming; otherwise the
    // default's font.
    const bool complete = !FTailFont.tfFontName.isEmpty() && TextToInt(FTailFont.tfFontSize) > 0 &&
                          !TrimCtl(FTailFont.tfFontcolor).isEmpty();
    return complete ? FTailFont : FDefTail->FTailFont;
}

bool TTailFile::Getkillline() const {
    return TextToBool(ownElseDefault(Fkillline, FDefTail->Fkillline));
}
bool TTailFile::Getkillspace() const {
    return TextToBool(ownElseDefault(Fkillspace, FDefTail->Fkillspace));
}
bool TTailFile::GetWrap() const {
    return TextToBool(ownElseDefault(FWrap, FDefTail->FWrap));
}
bool TTailFile::GetkeepWindowSize() const {
    return TextToBool(ownElseDefault(FkeepWindowSize, FDefTail->FkeepWindowSize));
}
bool TTailFile::Getusetabs() const {
    return TextToBool(ownElseDefault(FUsetabs, FDefTail->FUsetabs));
}
int TTailFile::Gettabsvalue() const {
    return TextToInt(ownElseDefault(FTabsVal, FDefTail->FTabsVal));
}
bool TTailFile::Getautooffset() const {
    return TextToBool(ownElseDefault(Fautooffset, FDefTail->Fautooffset));
}
int TTailFile::GetOffsetValue() const {
    return TextToInt(ownElseDefault(Foffsetvalue, FDefTail->Foffsetvalue));
}
bool TTailFile::GetAutotimer() const {
    return TextToBool(ownElseDefault(Fautotimer, FDefTail->Fautotimer));
}
bool TTailFile::GetFastRead() const {
    return TextToBool(ownElseDefault(FFastRead, FDefTail->FFastRead));
}
int TTailFile::GetRefreshRate() const {
    return ownAboveZeroElseDefault(FRefreshRate, FDefTail->FRefreshRate);
}
int TTailFile::Getbufvalue() const {
    return TextToInt(ownElseDefault(FBufValue, FDefTail->FBufValue));
}
QString TTailFile::GetuserCmd() const {
    // Falls back through the default's own getter, which returns its FUserCmd text.
    return FUserCmd.isEmpty() ? FDefTail->GetuserCmd() : FUserCmd;
}
int TTailFile::GetReadMethod() const {
    return ownAboveZeroElseDefault(FReadMethod, FDefTail->FReadMethod);
}
int TTailFile::GetCharEncoding() const {
    // An own encoding of 0 or empty text gives the default's number instead.
    return ownAboveZeroElseDefault(FCharEncoding, FDefTail->FCharEncoding);
}
QString TTailFile::GetTAILColorCodingName() const {
    return ownElseDefault(FTAILColorCodingName, FDefTail->FTAILColorCodingName);
}

bool TTailFile::Getenabled() const {
    // Any text other than exactly "N", empty text included, counts as enabled.
    return FEnabled != QLatin1String("N");
}
void TTailFile::Setenabled(bool Value) {
    FEnabled = BoolToON(Value);
}

int TTailFile::Getlevel() const {
    // The level is bounded to 0..MaxLevel on both read and write, so text edited out of range
    // still gives a usable level.
    return std::clamp(TextToInt(FLevel), 0, MaxLevel);
}
void TTailFile::Setlevel(int Value) {
    FLevel = IntToText(std::clamp(Value, 0, MaxLevel));
}

QString TTailFile::lbstring() const {
    // The logic name is shown when set, else the alias, indented five spaces per level: level 2
    // gives ten spaces before the label.
    const QString label = Flogicfn.isEmpty() ? FAlias : Flogicfn;
    const int level = Getlevel();
    return level > 0 ? Spaces(5 * level) + label : label;
}

std::shared_ptr<const TBaseTailFile> CopyDefinition(const TBaseTailFile& def) {
    // Copies into a fresh TDefTailFile; FLastlogicFn is carried over only when the source is
    // itself a TDefTailFile.
    const auto copyDefault = [](const TBaseTailFile& from) {
        auto copy = std::make_shared<TDefTailFile>();
        copy->AssignBaseFrom(from);
        if (const auto* defTail = dynamic_cast<const TDefTailFile*>(&from))
            copy->FLastlogicFn = defTail->FLastlogicFn;
        return copy;
    };
    const auto* entry = dynamic_cast<const TTailFile*>(&def);
    // Anything that is not a TTailFile is copied as a default definition.
    if (!entry)
        return copyDefault(def);
    // The copy gets its own copy of the entry's default, so it shares no default object with the
    // original, and then it gets the fields that TTailFile adds.
    auto copy = std::make_shared<TTailFile>(copyDefault(*entry->GetDefTail()));
    copy->AssignBaseFrom(*entry);
    copy->FEnabled = entry->FEnabled;
    copy->FLevel = entry->FLevel;
    copy->FState = entry->FState;
    copy->FAlias = entry->FAlias;
    copy->Flogicfn = entry->Flogicfn;
    return copy;
}

} // namespace wexlo
