// The tail font: its ini keys, the exact "O" style flags and the conversion to a platform font.
#include "settings/uListFont.h"

#include "platform/IniFile.h"

#include <gtest/gtest.h>

namespace wexlo {
namespace {

// The section the font keys are written to and read back from in these tests.
const QString kSection = QStringLiteral("\\Software\\Korvane\\KRVTail\\files");

// Writes the entries into a fresh in-memory IniFile, so ReadFromIni reads exactly what SaveToIni
// produced. A failed write is flagged, but the ini is still returned.
IniFile imageOf(const QList<IniEntry>& entries) {
    IniFile ini;
    EXPECT_TRUE(ini.writeSection(kSection, entries));
    return ini;
}

// Each key is the prefix, the field name and the suffix; for example "Font" + "Name" + "3" gives
// FontName3. Styles are saved as "O" or "N", one key per style.
TEST(TailFont, SavesSevenKeysInOrderAndReadsThemBack) {
    TTailFont f;
    f.tfFontName = "DejaVu Sans Mono";
    f.tfFontSize = "11";
    f.tfFontcolor = "255";
    f.SetFontStyle(TFontStyle::fsBold | TFontStyle::fsUnderline);
    QList<IniEntry> entries;
    f.SaveToIni(entries, "Font", "3");
    ASSERT_EQ(entries.size(), 7);
    const char* keys[] = {"FontName3",          "FontSize3",        "FontColor3",
                          "FontStyleBold3",     "FontStyleItalic3", "FontStyleUnderline3",
                          "FontStyleStrikeOut3"};
    const char* values[] = {"DejaVu Sans Mono", "11", "255", "O", "N", "O", "N"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(entries[i].key, keys[i]);
        EXPECT_EQ(entries[i].value, values[i]);
    }
    TTailFont back;
    back.ReadFromIni(imageOf(entries), kSection, "Font", "3");
    // Reading the saved keys gives a font equal to the original, styles included.
    EXPECT_EQ(back, f);
    EXPECT_EQ(back.GetFontStyle(), TFontStyle::fsBold | TFontStyle::fsUnderline);
}

// After Clear, all seven keys are still written, each with nothing after the equals sign.
TEST(TailFont, ClearedFontWritesEmptyKeys) {
    TTailFont f;
    f.tfFontName = "x";
    f.Clear();
    QList<IniEntry> entries;
    f.SaveToIni(entries, "Font", "def");
    ASSERT_EQ(entries.size(), 7);
    for (const IniEntry& e : entries)
        EXPECT_TRUE(e.value.isEmpty()) << e.key.toStdString();
    const QByteArray bytes = imageOf(entries).toBytes();
    EXPECT_TRUE(bytes.contains("FontNamedef=\n")) << bytes.constData();
}

// Blanks at both ends of the name are dropped and "$FF" reads as colour 255. Only an exact "O"
// sets a style, so "o" and "OUI" leave bold and italic off.
TEST(TailFont, ReadsHandWrittenValues) {
    IniFile ini;
    ini.parse("[\\Software\\Korvane\\KRVTail\\files]\n"
              "FontName0=   Liberation Mono   \n"
              "FontSize0=9\n"
              "FontColor0=$FF\n"
              "FontStyleBold0=o\n"
              "FontStyleItalic0=OUI\n"
              "FontStyleUnderline0=O\n");
    TTailFont f;
    f.tfFontStyleS = "O"; // a missing key clears the value
    f.ReadFromIni(ini, kSection, "Font", "0");
    EXPECT_EQ(f.tfFontName, "Liberation Mono");
    EXPECT_EQ(f.GetFontColor(), 255);
    EXPECT_EQ(f.GetFontSize(), 9);
    EXPECT_EQ(f.GetFontStyle(), TFontStyles(TFontStyle::fsUnderline));
    // The strike-out key is absent, so the value set before loading is gone after it.
    EXPECT_TRUE(f.tfFontStyleS.isEmpty());
}

// Converting an unset font zeroes size, colour and style rather than keeping what the caller put
// in the TFontValue.
TEST(TailFont, PlatformFontValues) {
    TTailFont f;
    TFontValue unset;
    unset.Size = 12;
    unset.Color = 5;
    f.SetFontValue(unset);
    EXPECT_EQ(unset.Size, 0);
    EXPECT_EQ(unset.Color, 0);
    EXPECT_EQ(unset.Style, TFontStyles());

    // The colour 0x00FF00 is stored as decimal text "65280", and styles become "O" or "N" per
    // flag.
    TFontValue v{"Mono", 14, TFontStyle::fsItalic | TFontStyle::fsStrikeOut, 0x00FF00};
    f.LoadFontValue(v);
    EXPECT_EQ(f.tfFontSize, "14");
    EXPECT_EQ(f.tfFontcolor, "65280");
    EXPECT_EQ(f.tfFontStyleI, "O");
    EXPECT_EQ(f.tfFontStyleB, "N");
    TFontValue out;
    f.SetFontValue(out);
    EXPECT_EQ(out.Name, "Mono");
    EXPECT_EQ(out.Size, 14);
    EXPECT_EQ(out.Style, v.Style);
    EXPECT_EQ(out.Color, 0x00FF00);

    // AssignFrom copies every field, so the copy compares equal.
    TTailFont copy;
    copy.AssignFrom(f);
    EXPECT_EQ(copy, f);
}

} // namespace
} // namespace wexlo
