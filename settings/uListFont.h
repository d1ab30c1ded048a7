// The font of one tail definition, held as text so that an empty value means "not set".
#pragma once

#include "util/VantuTypes.h"

#include <QFlags>
#include <QList>
#include <QString>

namespace wexlo {

class IniFile;
struct IniEntry;

enum class TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

// The values of a platform font that a definition keeps. The settings library has no GUI
// types: the view turns this into its QFont and text colour. Color is the 0x00BBGGRR value
// (negative values name system colours).
struct TFontValue {
    QString Name;
    int Size = 0; // points
    TFontStyles Style;
    int Color = 0;
};

class TTailFont : public TObject {
public:
    // All seven values empty.
    TTailFont() = default;

    void Clear();

    // Reads the seven values of key _prefix + name + _suffix from the section, each trimmed;
    // a missing key gives the empty text.
    void ReadFromIni(const IniFile& _ini, const QString& _section, const QString& _prefix,
                     const QString& _suffix);
    // Appends the seven keys to the section being written, in key order, values unchanged and
    // empty values included.
    void SaveToIni(QList<IniEntry>& _section, const QString& _prefix, const QString& _suffix) const;

    // Takes the name, size, styles (as "O"/"N") and colour of a platform font.
    void LoadFontValue(const TFontValue& _font);
    // Gives a platform font these values; an empty size gives 0 and an empty colour 0 (black).
    void SetFontValue(TFontValue& _font) const;

    int GetFontColor() const;
    // The styles whose flag is exactly "O" ("o" and "OUI" are off here).
    TFontStyles GetFontStyle() const;
    // Each flag becomes "O" when its style is in Value, else "N".
    void SetFontStyle(TFontStyles Value);
    int GetFontSize() const;
    void AssignFrom(const TTailFont& _src);

    bool operator==(const TTailFont& o) const;

    QString tfFontStyleB;
    QString tfFontStyleI;
    QString tfFontStyleU;
    QString tfFontStyleS;
    QString tfFontName;
    QString tfFontSize;
    QString tfFontcolor;
};

} // namespace wexlo
