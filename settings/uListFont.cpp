/*
 * Converts the font of one tail definition between three forms: the stored texts, the seven keys
 * of an ini section and a platform font value. Style switches are stored as "O"/"N" and the size
 * and colour as decimal text. A definition reads and writes its font through the key prefix and
 * suffix it passes in. Typed getters convert the texts on each call and keep nothing apart from
 * them.
 */
#include "settings/uListFont.h"

#include "platform/IniFile.h"
#include "util/VantuStrings.h"

namespace wexlo {

namespace {

// Key names in the order in which they are read and written.
const QString kName = QStringLiteral("Name");
const QString kSize = QStringLiteral("Size");
const QString kColor = QStringLiteral("Color");
const QString kBold = QStringLiteral("StyleBold");
const QString kItalic = QStringLiteral("StyleItalic");
const QString kUnderline = QStringLiteral("StyleUnderline");
const QString kStrikeOut = QStringLiteral("StyleStrikeOut");

// Always gives "O" or "N", never the empty text, so a style written through here counts as set.
QString styleFlag(bool on) {
    return on ? QStringLiteral("O") : QStringLiteral("N");
}
// Only an exact "O" is on, so an empty flag (not set) and any other text read as off.
bool flagOn(const QString& flag) {
    return flag == QLatin1String("O");
}

} // namespace

void TTailFont::Clear() {
    tfFontStyleB.clear();
    tfFontStyleI.clear();
    tfFontStyleU.clear();
    tfFontStyleS.clear();
    tfFontName.clear();
    tfFontSize.clear();
    tfFontcolor.clear();
}

void TTailFont::ReadFromIni(const IniFile& _ini, const QString& _section, const QString& _prefix,
                            const QString& _suffix) {
    // The key joins prefix, name and suffix: the definitions file's "Font" prefix, "Size" and
    // suffix "def" give "FontSizedef".
    auto read = [&](const QString& name) {
        return TrimCtl(_ini.value(_section, _prefix + name + _suffix));
    };
    tfFontName = read(kName);
    tfFontSize = read(kSize);
    tfFontcolor = read(kColor);
    tfFontStyleB = read(kBold);
    tfFontStyleI = read(kItalic);
    tfFontStyleU = read(kUnderline);
    tfFontStyleS = read(kStrikeOut);
}

void TTailFont::SaveToIni(QList<IniEntry>& _section, const QString& _prefix,
                          const QString& _suffix) const {
    // Empty values are written too, so all seven font keys appear for every definition.
    auto write = [&](const QString& name, const QString& value) {
        _section.append(IniEntry{_prefix + name + _suffix, value});
    };
    write(kName, tfFontName);
    write(kSize, tfFontSize);
    write(kColor, tfFontcolor);
    write(kBold, tfFontStyleB);
    write(kItalic, tfFontStyleI);
    write(kUnderline, tfFontStyleU);
    write(kStrikeOut, tfFontStyleS);
}

// Size, colour and all four styles become non-empty text; the name is empty only when the font's
// name is.
void TTailFont::LoadFontValue(const TFontValue& _font) {
    tfFontName = _font.Name;
    tfFontSize = IntToText(_font.Size);
    SetFontStyle(_font.Style);
    tfFontcolor = IntToText(_font.Color);
}

// Styles whose flag is empty or not "O" come back off.
void TTailFont::SetFontValue(TFontValue& _font) const {
    _font.Name = tfFontName;
    _font.Size = TextToInt(tfFontSize);
    _font.Style = GetFontStyle();
    _font.Color = TextToInt(tfFontcolor);
}

int TTailFont::GetFontColor() const {
    return TextToInt(tfFontcolor);
}

TFontStyles TTailFont::GetFontStyle() const {
    TFontStyles s;
    s.setFlag(TFontStyle::fsBold, flagOn(tfFontStyleB));
    s.setFlag(TFontStyle::fsItalic, flagOn(tfFontStyleI));
    s.setFlag(TFontStyle::fsUnderline, flagOn(tfFontStyleU));
    s.setFlag(TFontStyle::fsStrikeOut, flagOn(tfFontStyleS));
    return s;
}

void TTailFont::SetFontStyle(TFontStyles Value) {
    tfFontStyleB = styleFlag(Value.testFlag(TFontStyle::fsBold));
    tfFontStyleI = styleFlag(Value.testFlag(TFontStyle::fsItalic));
    tfFontStyleU = styleFlag(Value.testFlag(TFontStyle::fsUnderline));
    tfFontStyleS = styleFlag(Value.testFlag(TFontStyle::fsStrikeOut));
}

int TTailFont::GetFontSize() const {
    return TextToInt(tfFontSize);
}

// Empty texts are copied as well, so a value not set in _src clears the target's.
void TTailFont::AssignFrom(const TTailFont& _src) {
    tfFontStyleB = _src.tfFontStyleB;
    tfFontStyleI = _src.tfFontStyleI;
    tfFontStyleU = _src.tfFontStyleU;
    tfFontStyleS = _src.tfFontStyleS;
    tfFontName = _src.tfFontName;
    tfFontSize = _src.tfFontSize;
    tfFontcolor = _src.tfFontcolor;
}

// Compares texts, not meaning: a flag "" and a flag "N" differ here although GetFontStyle treats
// both as off.
bool TTailFont::operator==(const TTailFont& o) const {
    return tfFontStyleB == o.tfFontStyleB && tfFontStyleI == o.tfFontStyleI &&
           tfFontStyleU == o.tfFontStyleU && tfFontStyleS == o.tfFontStyleS &&
           tfFontName == o.tfFontName && tfFontSize == o.tfFontSize && tfFontcolor == o.tfFontcolor;
}

} // namespace wexlo
