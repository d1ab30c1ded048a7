// Tail definitions: typed access, setter clamps, built-in defaults and the fallback of a saved
// entry to the default definition.
#include "settings/uListDef.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace wexlo {
namespace {

// Each Pair holds a fresh default definition and an entry bound to it through the shared_ptr. def
// is declared first so it is initialised before entry is built from it.
struct Pair {
    std::shared_ptr<TDefTailFile> def = std::make_shared<TDefTailFile>();
    TTailFile entry{def};
};

// One row per property: the field's text in the entry and in the default, and what the entry's
// getter gives, as text.
struct FallbackCase {
    const char* property;
    // A pointer to a QString member of the base class, so the one loop can write the same field on
    // both the entry and the default.
    QString TBaseTailFile::*field;
    const char* own;
    const char* def;
    // Reads the property through a base-class reference and turns the result into text with b() or
    // n(). The row's expected value is then written the same way for every type.
    std::function<QString(const TBaseTailFile&)> get;
    const char* expected;
};

// Renders a bool getter result as "true" or "false", so bool, int and string properties can all be
// compared as text in one table.
QString b(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// Renders an int getter result as decimal text for the same table comparison.
QString n(int v) {
    return QString::number(v);
}

// The rows fall into four groups. Text fallback is decided before conversion, so own "x" for
// killline is not empty, the default "O" is never read, and the getter gives false. Value fallback
// treats 0, -3 and empty as unset, so RefreshRate gives 7. AlertSendEMAILEvery falls back only
// below 0: empty reads as 0, so it stays 0 and not 60. Own-only getters ignore the default
// entirely; GetTrueTAILCCName is own-only even though GetTAILColorCodingName falls back.
TEST(TailFileFallback, EachPropertyFallsBackExactlyAsSpecified) {
    using B = TBaseTailFile;
    // Each row gives the property, its own text, the default's text, the getter and the expected
    // text.
    const FallbackCase cases[] = {
        // Own, else default: chosen on the text before conversion.
        {"killline empty", &B::Fkillline, "", "O", [](const B& d) { return b(d.Getkillline()); },
         "true"},
        {"killline N", &B::Fkillline, "N", "O", [](const B& d) { return b(d.Getkillline()); },
         "false"},
        {"killline junk stays own", &B::Fkillline, "x", "O",
         [](const B& d) { return b(d.Getkillline()); }, "false"},
        {"killspace", &B::Fkillspace, "", "O", [](const B& d) { return b(d.Getkillspace()); },
         "true"},
        {"Wrap", &B::FWrap, "", "O", [](const B& d) { return b(d.GetWrap()); }, "true"},
        {"Wrap own", &B::FWrap, "O", "N", [](const B& d) { return b(d.GetWrap()); }, "true"},
        {"keepWindowSize", &B::FkeepWindowSize, "", "O",
         [](const B& d) { return b(d.GetkeepWindowSize()); }, "true"},
        {"usetabs", &B::FUsetabs, "", "O", [](const B& d) { return b(d.Getusetabs()); }, "true"},
        {"tabsvalue", &B::FTabsVal, "", "8", [](const B& d) { return n(d.Gettabsvalue()); }, "8"},
        {"tabsvalue own 0 stays", &B::FTabsVal, "0", "8",
         [](const B& d) { return n(d.Gettabsvalue()); }, "0"},
        {"autooffset", &B::Fautooffset, "", "O", [](const B& d) { return b(d.Getautooffset()); },
         "true"},
        {"OffsetValue", &B::Foffsetvalue, "", "12",
         [](const B& d) { return n(d.GetOffsetValue()); }, "12"},
        {"Autotimer", &B::Fautotimer, "", "O", [](const B& d) { return b(d.GetAutotimer()); },
         "true"},
        {"FastRead", &B::FFastRead, "", "O", [](const B& d) { return b(d.GetFastRead()); }, "true"},
        {"bufvalue", &B::FBufValue, "", "50", [](const B& d) { return n(d.Getbufvalue()); }, "50"},
        {"bufvalue own 0 stays", &B::FBufValue, "0", "50",
         [](const B& d) { return n(d.Getbufvalue()); }, "0"},
        {"userCmd", &B::FUserCmd, "", "cmd", [](const B& d) { return d.GetuserCmd(); }, "cmd"},
        {"TAILColorCodingName", &B::FTAILColorCodingName, "", "web",
         [](const B& d) { return d.GetTAILColorCodingName(); }, "web"},
        {"AlertEMAIL", &B::FAlertEMAIL, "", "a@b", [](const B& d) { return d.GetAlertEMAIL(); },
         "a@b"},
        {"AlertSendEMAIL", &B::FAlertSendEMAIL, "", "O",
         [](const B& d) { return b(d.GetAlertSendEMAIL()); }, "true"},
        // By value: 0 or less takes the default's.
        {"RefreshRate 0", &B::FRefreshRate, "0", "7",
         [](const B& d) { return n(d.GetRefreshRate()); }, "7"},
        {"RefreshRate -3", &B::FRefreshRate, "-3", "7",
         [](const B& d) { return n(d.GetRefreshRate()); }, "7"},
        {"RefreshRate empty", &B::FRefreshRate, "", "7",
         [](const B& d) { return n(d.GetRefreshRate()); }, "7"},
        {"RefreshRate 5", &B::FRefreshRate, "5", "7",
         [](const B& d) { return n(d.GetRefreshRate()); }, "5"},
        {"ReadMethod 0", &B::FReadMethod, "0", "3", [](const B& d) { return n(d.GetReadMethod()); },
         "3"},
        {"CharEncoding 0", &B::FCharEncoding, "0", "4",
         [](const B& d) { return n(d.GetCharEncoding()); }, "4"},
        {"CharEncoding 2", &B::FCharEncoding, "2", "4",
         [](const B& d) { return n(d.GetCharEncoding()); }, "2"},
        // Only below 0 takes the default's.
        {"AlertSendEMAILEvery empty", &B::FAlertSendEMAILEvery, "", "60",
         [](const B& d) { return n(d.GetAlertSendEMAILEvery()); }, "0"},
        {"AlertSendEMAILEvery -1", &B::FAlertSendEMAILEvery, "-1", "60",
         [](const B& d) { return n(d.GetAlertSendEMAILEvery()); }, "60"},
        // Own only.
        {"Filter", &B::FFilter, "", "O", [](const B& d) { return b(d.GetFilter()); }, "false"},
        {"FilterStr", &B::FFilterStr, "", "x", [](const B& d) { return d.GetFilterStr(); }, ""},
        {"Alarm", &B::FAlarm, "", "O", [](const B& d) { return b(d.GetAlarm()); }, "false"},
        {"AlarmStr", &B::FAlarmStr, "", "x", [](const B& d) { return d.GetAlarmStr(); }, ""},
        {"NewLineOnly", &B::FNewLineOnly, "", "O", [](const B& d) { return b(d.GetNewLineOnly()); },
         "false"},
        {"keepWindowPos", &B::FkeepWindowPos, "", "O",
         [](const B& d) { return b(d.GetkeepWindowPos()); }, "false"},
        {"WindowWidht", &B::FWindowWidth, "", "640",
         [](const B& d) { return n(d.GetWindowWidht()); }, "0"},
        {"WindowHeight", &B::FWindowHeight, "", "480",
         [](const B& d) { return n(d.GetWindowHeight()); }, "0"},
        {"WindowTop", &B::FWindowTop, "", "10", [](const B& d) { return n(d.GetWindowTop()); },
         "0"},
        {"WindowLeft", &B::FWindowLeft, "", "10", [](const B& d) { return n(d.GetWindowLeft()); },
         "0"},
        {"STOPColorCodingName", &B::FSTOPColorCodingName, "", "s",
         [](const B& d) { return d.GetSTOPColorCodingName(); }, ""},
        {"TrueTAILCCName", &B::FTAILColorCodingName, "", "web",
         [](const B& d) { return d.GetTrueTAILCCName(); }, ""},
        {"AlertBTF", &B::FAlertBTF, "", "O", [](const B& d) { return b(d.GetAlertBTF()); },
         "false"},
        {"AlertPlaySound", &B::FAlertPlaySound, "", "O",
         [](const B& d) { return b(d.GetAlertPlaySound()); }, "false"},
        {"AlertSoundFile", &B::FAlertSoundFile, "", "x.wav",
         [](const B& d) { return d.GetAlertSoundFile(); }, ""},
        {"AlertFileChangeBTF", &B::FAlertFileChangeBTF, "", "O",
         [](const B& d) { return b(d.GetAlertFileChangeBTF()); }, "false"},
        {"AlertFileChangePlaySound", &B::FAlertFileChangePlaySound, "", "O",
         [](const B& d) { return b(d.GetAlertFileChangePlaySound()); }, "false"},
        {"AlertFileChangeSoundOnlyIfSince", &B::FAlertFileChangeSoundOnlyIfSince, "", "O",
         [](const B& d) { return b(d.GetAlertFileChangeSoundOnlyIfSince()); }, "false"},
        {"AlertFileChangeSoundOnlyIfSinceDelay", &B::FAlertFileChangeSoundOnlyIfSinceDelay, "", "9",
         [](const B& d) { return n(d.GetAlertFileChangeSoundOnlyIfSinceDelay()); }, "0"},
        {"AlertFileChangeSoundOnlyIfMinimized", &B::FAlertFileChangeSoundOnlyIfMinimized, "", "O",
         [](const B& d) { return b(d.GetAlertFileChangeSoundOnlyIfMinimized()); }, "false"},
        {"AlertFileChangeSoundFile", &B::FAlertFileChangeSoundFile, "", "x.wav",
         [](const B& d) { return d.GetAlertFileChangeSoundFile(); }, ""},
    };
    // A new Pair for each row keeps a field set by one row from leaking into the next.
    for (const FallbackCase& c : cases) {
        Pair p;
        // The same member pointer works on both objects because TDefTailFile and TTailFile share
        // TBaseTailFile.
        p.entry.*c.field = QString::fromUtf8(c.own);
        (*p.def).*c.field = QString::fromUtf8(c.def);
        // Called through the base class, as the main window does.
        const TBaseTailFile& asBase = p.entry;
        // The row name is streamed so a failure says which property broke.
        EXPECT_EQ(c.get(asBase), QString::fromUtf8(c.expected)) << c.property;
    }
}

// The entry's own font is used only when it is complete. A blank colour, a size of "0" or an empty
// name each make GetTailFont return the default's object. The check is by address, so a mix of own
// and default fields can never pass.
TEST(TailFileFallback, FontIsChosenWhole) {
    Pair p;
    // Preload gives the default a font, so there is a known object to compare against.
    p.def->Preload();
    TTailFont& own = p.entry.GetTailFontNODEF();
    own.tfFontName = "Mono";
    own.tfFontSize = "10";
    // A colour of a single blank counts as unset, even though name and size are filled.
    own.tfFontcolor = " ";
    EXPECT_EQ(&p.entry.GetTailFont(), &p.def->GetTailFontNODEF()) << "blank colour";
    own.tfFontcolor = "255";
    // With name, size and colour all set, the entry's own object comes back.
    EXPECT_EQ(&p.entry.GetTailFont(), &own);
    own.tfFontSize = "0";
    EXPECT_EQ(&p.entry.GetTailFont(), &p.def->GetTailFontNODEF()) << "size 0";
    own.tfFontSize = "10";
    own.tfFontName.clear();
    EXPECT_EQ(&p.entry.GetTailFont(), &p.def->GetTailFontNODEF()) << "no name";
    // Editing the own font never reaches the default's.
    EXPECT_EQ(p.def->GetTailFontNODEF().tfFontName, "Courier New");
}

// The entry keeps its own shared_ptr to the default. When the local def goes out of scope, the
// default stays alive and killline still reads its "O".
TEST(TailFileFallback, DefaultDefinitionOutlivesItsOwnerThroughAnEntry) {
    std::shared_ptr<TTailFile> entry;
    {
        auto def = std::make_shared<TDefTailFile>();
        def->Fkillline = "O";
        entry = std::make_shared<TTailFile>(def);
    }
    EXPECT_TRUE(entry->Getkillline());
    // A null default is refused with Exception at construction.
    EXPECT_THROW(TTailFile(nullptr), Exception);
}

// Settabsvalue raises 0 and -4 to "1". SetReadMethod turns 6 into "1" but keeps 5. SetCharEncoding
// turns 9 and -1 into "0" but keeps 8. SetRefreshRate raises 0 to "1". The buffer, offset and
// e-mail interval setters store what they get, negatives included.
TEST(TailFileSetters, StoreTheirTextForms) {
    Pair p;
    TTailFile& e = p.entry;
    e.Settabsvalue(0);
    EXPECT_EQ(e.FTabsVal, "1");
    e.Settabsvalue(-4);
    EXPECT_EQ(e.FTabsVal, "1");
    e.Settabsvalue(8);
    EXPECT_EQ(e.FTabsVal, "8");
    e.SetReadMethod(6);
    EXPECT_EQ(e.FReadMethod, "1");
    e.SetReadMethod(5);
    EXPECT_EQ(e.FReadMethod, "5");
    e.SetCharEncoding(9);
    EXPECT_EQ(e.FCharEncoding, "0");
    e.SetCharEncoding(-1);
    EXPECT_EQ(e.FCharEncoding, "0");
    e.SetCharEncoding(8);
    EXPECT_EQ(e.FCharEncoding, "8");
    e.SetRefreshRate(0);
    EXPECT_EQ(e.FRefreshRate, "1");
    e.Setbufvalue(0);
    EXPECT_EQ(e.FBufValue, "0");
    e.SetOffsetValue(-7);
    EXPECT_EQ(e.Foffsetvalue, "-7");
    e.SetAlertSendEMAILEvery(-1);
    EXPECT_EQ(e.FAlertSendEMAILEvery, "-1");
    // Flags are stored as "O" for true and "N" for false.
    e.Setkillline(true);
    EXPECT_EQ(e.Fkillline, "O");
    e.Setkillline(false);
    EXPECT_EQ(e.Fkillline, "N");
    e.SetuserCmd("  a b  ");
    EXPECT_EQ(e.FUserCmd, "  a b  ") << "setters trim nothing";
}

// Both setters return true only when the stored text changed. Repeating the same size or point
// gives false; changing one coordinate gives true.
TEST(TailFileSetters, WindowSizeAndPositionReportAChange) {
    Pair p;
    TTailFile& e = p.entry;
    EXPECT_TRUE(e.SetWindowsSize(QSize(640, 480)));
    EXPECT_EQ(e.FWindowWidth, "640");
    EXPECT_EQ(e.FWindowHeight, "480");
    EXPECT_FALSE(e.SetWindowsSize(QSize(640, 480)));
    EXPECT_TRUE(e.SetWindowsSize(QSize(640, 500)));
    EXPECT_EQ(e.GetWindowWidht(), 640);
    EXPECT_EQ(e.GetWindowHeight(), 500);

    // QPoint x is stored as FWindowLeft and y as FWindowTop.
    EXPECT_TRUE(e.SetWindowsPos(QPoint(10, 20)));
    EXPECT_EQ(e.FWindowLeft, "10");
    EXPECT_EQ(e.FWindowTop, "20");
    EXPECT_FALSE(e.SetWindowsPos(QPoint(10, 20)));
    EXPECT_TRUE(e.SetWindowsPos(QPoint(11, 20)));
    EXPECT_EQ(e.GetWindowLeft(), 11);
}

// Only "N" disables an entry. Empty, "O", lower-case "n" and "yes" all count as enabled.
TEST(TailFileEntry, EnabledLevelAndLabel) {
    Pair p;
    TTailFile& e = p.entry;
    for (const char* on : {"", "O", "n", "yes"}) {
        e.FEnabled = on;
        EXPECT_TRUE(e.Getenabled()) << on;
    }
    e.FEnabled = "N";
    EXPECT_FALSE(e.Getenabled());

    e.SetlogicFn("C:\\a.log");
    e.Setalias("A");
    e.Setlevel(2);
    // The label indents five blanks per level, so level 2 gives 10 blanks, then the logic file
    // name.
    EXPECT_EQ(e.lbstring(), QString(10, u' ') + "C:\\a.log");
    EXPECT_EQ(e.keystring(), "C:\\a.log");
    e.SetlogicFn("");
    // With no logic file name, the alias is shown instead.
    EXPECT_EQ(e.lbstring(), QString(10, u' ') + "A");
    e.Setlevel(0);
    EXPECT_EQ(e.lbstring(), "A");

    // A hand-edited level never makes a label of billions of blanks.
    e.FLevel = "2000000000";
    // A level read from text is capped at MaxLevel. The label for alias "A" is then 5 * MaxLevel
    // blanks plus one character.
    EXPECT_EQ(e.Getlevel(), TTailFile::MaxLevel);
    EXPECT_EQ(e.lbstring().size(), 5 * TTailFile::MaxLevel + 1);
    e.FLevel = "-3";
    // A negative stored level reads as 0.
    EXPECT_EQ(e.Getlevel(), 0);
    e.Setlevel(500);
    // The setter clamps too: 500 is stored as "99".
    EXPECT_EQ(e.FLevel, "99");
}

// Preload writes built-in values only into empty fields. Window, command, scheme and e-mail
// interval fields have no built-in value and stay empty.
TEST(DefTailFile, PreloadFillsOnlyWhatIsUnset) {
    TDefTailFile d;
    d.Preload();
    EXPECT_EQ(d.Fkillspace, "O");
    EXPECT_EQ(d.Fkillline, "N");
    EXPECT_EQ(d.FWrap, "N");
    EXPECT_EQ(d.FNewLineOnly, "N");
    EXPECT_EQ(d.FUsetabs, "O");
    EXPECT_EQ(d.FkeepWindowSize, "N");
    EXPECT_EQ(d.FTabsVal, "75");
    EXPECT_EQ(d.Fautooffset, "O");
    EXPECT_EQ(d.Foffsetvalue, "0");
    EXPECT_EQ(d.FBufValue, "50");
    EXPECT_EQ(d.Fautotimer, "N");
    EXPECT_EQ(d.FFastRead, "N");
    EXPECT_EQ(d.FRefreshRate, "1");
    EXPECT_EQ(d.FReadMethod, "1");
    EXPECT_EQ(d.FCharEncoding, "0");
    EXPECT_EQ(d.FTailFont.tfFontName, "Courier New");
    EXPECT_EQ(d.FTailFont.tfFontSize, "8");
    EXPECT_EQ(d.FTailFont.tfFontcolor, "0");
    EXPECT_TRUE(d.FkeepWindowPos.isEmpty());
    EXPECT_TRUE(d.FWindowWidth.isEmpty());
    EXPECT_TRUE(d.FUserCmd.isEmpty());
    EXPECT_TRUE(d.FTAILColorCodingName.isEmpty());
    EXPECT_TRUE(d.FAlertSendEMAILEvery.isEmpty());

    // A valid "N" and a set font name are kept. Tabs "0", buffer "-5" and encoding "-2" count as
    // unset and are replaced with 75, 50 and 0. Values above range, such as ReadMethod 9 and
    // CharEncoding 12, are left alone.
    TDefTailFile set;
    set.Fkillspace = "N";
    set.FTabsVal = "0";
    set.FBufValue = "-5";
    set.FReadMethod = "9";
    set.FCharEncoding = "-2";
    set.FTailFont.tfFontName = "Mono";
    set.Preload();
    EXPECT_EQ(set.Fkillspace, "N");
    EXPECT_EQ(set.FTabsVal, "75");
    EXPECT_EQ(set.FBufValue, "50");
    EXPECT_EQ(set.FReadMethod, "9") << "no clamp from above";
    EXPECT_EQ(set.FCharEncoding, "0");
    EXPECT_EQ(set.FTailFont.tfFontName, "Mono");

    TDefTailFile high;
    high.FCharEncoding = "12";
    high.Preload();
    EXPECT_EQ(high.FCharEncoding, "12") << "no clamp from above";
}

} // namespace
} // namespace wexlo
