// The main window's colours and its colour-coding scheme under the offscreen platform: day and
// night by a given clock, the view's colours by the tail state, the COLOR pane, its menu, the
// reload of the colour-coding file (also while a worker thread tails a growing file) and the
// opening of that file in the user's editor.
#include "platform/CommandLine.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "support/TestSupport.h"
#include "tailwindow/TailColors.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "util/VantuLog.h"
#include "util/gui/VantuSysInfoGui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <memory>

namespace wexlo {
namespace {

using test::appendFile;
using test::readFile;
using test::TempDir;
using test::waitFor;
using test::writeFile;

class SilentPrompter : public UiPrompter {
public:
    void ShowMessage(QWidget*, const QString&) override {}
    void ShowError(QWidget*, const QString&) override {}
    bool AskYesNo(QWidget*, const QString&) override { return false; }
};

const QByteArray kSchemes = "[web]\n"
                            "Hint=web logs\n"
                            "RuleName0=errors\n"
                            "RuleScope0=line\n"
                            "SimpleMatch0x0=*ERROR*\n"
                            "BackColor0=$0000FF\n"
                            "[default]\n"
                            "RuleName0=all\n"
                            "RuleScope0=line\n"
                            "TextColor0=$808080\n";

QString lastLine(const TFormTail& w) {
    const QString text = w.MemoTail->toPlainText();
    return text.mid(text.lastIndexOf(u'\n') + 1);
}

class ColorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitProgramInfo();
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        QDir().mkpath(home.path() + "/exe");
        QDir().mkpath(home.path() + "/.config/wexlo");
        SetExecutableDirForTesting(home.path() + "/exe");
        DebugMode = false;
        IniFileOverride.clear();
        ColorCodingIniOverride.clear();
        SetShiftDownOverride(false);
        SetProcessArguments({"/usr/bin/wexlo"});
    }
    void TearDown() override {
        window.reset();
        SetShiftDownOverride(std::nullopt);
        SetExecutableDirForTesting(QString());
    }

    QString file(const QString& name) const { return home.path() + u'/' + name; }
    QString schemeFile() const { return home.path() + "/.config/wexlo/wexlo_CC.ini"; }

    TFormTail& make(bool worker = false) {
        window = std::make_unique<TFormTail>(std::make_shared<SilentPrompter>());
        window->TailRegParam->SetUseTHREAD(worker);
        window->Timer1->setInterval(20);
        window->resize(630, 410);
        window->show();
        return *window;
    }
    void follow(TFormTail& w, const QString& name, const QString& last) {
        w.findChild<QLineEdit*>("EditComboBox")->setText(name);
        w.SetTailStatus(tsStart);
        ASSERT_EQ(w.TailStatus(), tsStart);
        ASSERT_TRUE(waitFor([&] { return lastLine(w) == last; })) << lastLine(w).toStdString();
    }
    // The scheme the view paints with is the list's scheme of that name.
    static bool paintsWith(TFormTail& w, const QString& name) {
        const auto scheme = w.TailFileManager->TailFileList.CCList().Find(name);
        return scheme && w.MemoTail->ColorCoding() == scheme && w.MemoTail->EnableColor();
    }

    TempDir home;
    std::unique_ptr<TFormTail> window;
};

// --- Day and night ----------------------------------------------------------------------------

TEST_F(ColorsTest, DayRunsFromDayStartUpToNightStartAndTheTimerFollowsIt) {
    TFormTail& w = make();
    w.TailRegParam->rec.DayStartAt = 8;
    w.TailRegParam->rec.NightStartAt = 20;
    w.TailRegParam->rec.Colors.GUIColor_Day = 0x00FF00;
    w.TailRegParam->rec.Colors.GUIColor_Night = 0x800000;
    QTime now;
    w.SetTimeOfDayForTesting([&] { return now; });
    const struct {
        QTime time;
        bool day;
    } cases[] = {
        {QTime(7, 59), false}, {QTime(8, 0), true}, {QTime(19, 59), true}, {QTime(20, 0), false}};
    for (const auto& c : cases) {
        now = c.time;
        EXPECT_EQ(w.IsDaytime(), c.day) << c.time.toString().toStdString();
        w.TimerColorTimer();
        EXPECT_EQ(w.CurrentIsDay, c.day) << c.time.toString().toStdString();
        EXPECT_EQ(w.palette().color(QPalette::Window),
                  c.day ? QColor(0, 255, 0) : QColor(0, 0, 128))
            << c.time.toString().toStdString();
    }
    EXPECT_EQ(w.TimerColor->interval(), 60000);
    EXPECT_TRUE(w.TimerColor->isActive());
}

TEST_F(ColorsTest, TheViewTakesTheStateColourByDayAndSwapsItAtNightOnlyWhenAsked) {
    const QString log = file("state.log");
    writeFile(log, "one\ntwo\n");
    TFormTail& w = make();
    TTailColors& c = w.TailRegParam->rec.Colors;
    c.StoppedColor_Day = 0x0000FF;
    c.TailColor_Day = 0x00FF00;
    c.FilterColor_Day = 0xFF0000;
    w.TailRegParam->rec.DayStartAt = 8;
    w.TailRegParam->rec.NightStartAt = 20;
    QTime now(12, 0);
    w.SetTimeOfDayForTesting([&] { return now; });
    const auto base = [&] { return w.MemoTail->palette().color(QPalette::Base); };
    const auto text = [&] { return w.MemoTail->palette().color(QPalette::Text); };
    w.ApplyColors();
    EXPECT_EQ(base(), QColor(255, 0, 0));
    follow(w, log, "two");
    EXPECT_EQ(base(), QColor(0, 255, 0));
    w.findChild<QCheckBox*>("CheckBoxFilter")->setChecked(true);
    EXPECT_EQ(base(), QColor(0, 0, 255));
    EXPECT_EQ(text(), QColor(0, 0, 0));
    // At night the view keeps its day colours unless switching is on.
    now = QTime(22, 0);
    w.ApplyColors();
    EXPECT_EQ(base(), QColor(0, 0, 255));
    w.TailRegParam->rec.SwitchDayColor = true;
    w.ApplyColors();
    EXPECT_EQ(text(), QColor(0, 0, 255));
    EXPECT_EQ(base(), QColor(0, 0, 0));
    w.SetTailStatus(tsStop);
    EXPECT_EQ(text(), QColor(255, 0, 0));
}

TEST_F(ColorsTest, UnderAThousandScreenColoursTheViewIsWhiteAndTheWindowKeepsItsColours) {
    TFormTail& w = make();
    w.TailRegParam->rec.Colors.StoppedColor_Day = 0x0000FF;
    w.TailRegParam->rec.Colors.GUIColor_Day = 0x00FF00;
    w.TailRegParam->rec.Colors.GUIColor_Night = 0x00FF00;
    w.SetDisplayColorCountForTesting([] { return uint64_t(256); });
    const QColor window = w.palette().color(QPalette::Window);
    w.ApplyColors();
    EXPECT_EQ(w.MemoTail->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(w.palette().color(QPalette::Window), window);
    w.SetDisplayColorCountForTesting([] { return uint64_t(1) << 24; });
    w.ApplyColors();
    EXPECT_EQ(w.MemoTail->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0, 255, 0));
    // The top panel is lightened, an inverted label takes the highlight colour.
    EXPECT_EQ(w.findChild<QWidget*>("RzPanel1")->palette().color(QPalette::Window),
              QColor(16, 255, 16));
    w.InvertFilter = true;
    w.ApplyColors();
    const auto* label = w.findChild<QWidget*>("RzLabelFilter");
    EXPECT_EQ(label->palette().color(QPalette::Window),
              QGuiApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
}

// --- The scheme and the COLOR pane ------------------------------------------------------------

struct PaneCase {
    const char* name;
    bool withDefault;
    const char* scheme; // the scheme painted with, "" for no colouring
    const char* pane;
};

TEST_F(ColorsTest, TheNameSelectsItsSchemeOrDefaultAndThePaneTellsWhenNoneApplies) {
    const PaneCase cases[] = {
        {"web", true, "web", "web"},
        {"WEB", true, "web", "WEB"},
        {"missing", true, "default", "missing"},
        {"- NONE -", true, "default", "- NONE -"},
        {"- NONE -", false, "", "- NONE -"},
        {"missing", false, "", "missing (?)"},
        {"- LEAVE -", false, "", "- LEAVE - (?)"},
    };
    for (bool withDefault : {true, false}) {
        writeFile(schemeFile(),
                  withDefault ? kSchemes : kSchemes.left(kSchemes.indexOf("[default]")));
        window.reset();
        TFormTail& w = make();
        for (const PaneCase& c : cases) {
            if (c.withDefault != withDefault)
                continue;
            w.ApplyColorCoding(QString::fromUtf8(c.name), true);
            const QString scheme = QString::fromUtf8(c.scheme);
            if (scheme.isEmpty()) {
                EXPECT_FALSE(w.MemoTail->EnableColor()) << c.name;
                EXPECT_FALSE(w.MemoTail->ColorCoding()) << c.name;
            } else {
                EXPECT_TRUE(paintsWith(w, scheme)) << c.name;
            }
            EXPECT_EQ(w.RzStatusPaneCOLOR->text(), QString::fromUtf8(c.pane)) << c.name;
        }
    }
}

TEST_F(ColorsTest, TheStopSchemeIsTheDefaultDefinitionsUnlessItLeavesTheCurrentOne) {
    TFormTail& w = make();
    auto def = w.TailFileManager->TailFileList.DefTail();
    const struct {
        const char* stop;
        const char* current;
        const char* result;
    } cases[] = {{"night", "web", "night"},
                 {"- LEAVE -", "web", "web"},
                 {"- LEAVE -", "- LEAVE -", "- NONE -"},
                 {"- NONE -", "web", "- NONE -"}};
    for (const auto& c : cases) {
        def->SetSTOPColorCodingName(QString::fromUtf8(c.stop));
        EXPECT_EQ(w.ColorCodingOnStop(QString::fromUtf8(c.current)), QString::fromUtf8(c.result))
            << c.stop << " / " << c.current;
    }
}

TEST_F(ColorsTest, TheMenuOffersNoneThenEverySchemeAndChecksTheNameExactly) {
    writeFile(schemeFile(), kSchemes);
    TFormTail& w = make();
    QList<QAction*> items = w.PopupMenuColor->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "- NONE -");
    EXPECT_EQ(items[0]->toolTip(), "Color Coding disabled");
    EXPECT_EQ(items[1]->text(), "default");
    EXPECT_EQ(items[2]->text(), "web [web logs]");
    EXPECT_EQ(items[2]->toolTip(), "web logs");
    items[2]->trigger();
    EXPECT_EQ(w.CurColorCodingName, "web");
    EXPECT_TRUE(paintsWith(w, "web"));
    EXPECT_EQ(w.RzStatusPaneCOLOR->text(), "web");
    // Another letter case selects the scheme, but checks no item.
    w.CurColorCodingName = "WEB";
    emit w.PopupMenuColor->aboutToShow();
    for (QAction* item : w.PopupMenuColor->actions())
        EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
    w.CurColorCodingName = "default";
    emit w.PopupMenuColor->aboutToShow();
    EXPECT_TRUE(w.PopupMenuColor->actions()[1]->isChecked());
}

TEST_F(ColorsTest, AClickOnThePaneReloadsTheFileAndKeepsTheNameAMissingFileKeepsTheSchemes) {
    writeFile(schemeFile(), kSchemes);
    TFormTail& w = make();
    w.CurColorCodingName = "web";
    w.ApplyColorCoding("web", true);
    const auto before = w.MemoTail->ColorCoding();
    ASSERT_TRUE(before);
    writeFile(schemeFile(), kSchemes + "[later]\nHint=added\n");
    emit w.RzStatusPaneCOLOR->clicked();
    EXPECT_TRUE(paintsWith(w, "web"));
    EXPECT_NE(w.MemoTail->ColorCoding(), before);
    EXPECT_EQ(w.PopupMenuColor->actions().size(), 4);
    EXPECT_EQ(w.RzStatusPaneCOLOR->text(), "web");
    QFile::remove(schemeFile());
    emit w.RzStatusPaneCOLOR->clicked();
    EXPECT_TRUE(paintsWith(w, "web"));
    EXPECT_EQ(w.PopupMenuColor->actions().size(), 4);
}

TEST_F(ColorsTest, ADefinitionThatLeavesTheSchemeShowsDefaultFromItsFirstPass) {
    writeFile(schemeFile(), kSchemes);
    const QString log = file("leave.log");
    writeFile(log, "a\nb\n");
    TFormTail& w = make(true);
    w.ApplyColorCoding("web", true);
    auto def = w.TailFileManager->TailFileList.DefTail();
    def->SetTAILColorCodingName("- LEAVE -");
    follow(w, log, "b");
    // The worker's pass looked the name up again on the UI thread.
    ASSERT_TRUE(waitFor([&] { return paintsWith(w, "default"); }));
    EXPECT_EQ(w.RzStatusPaneCOLOR->text(), "- LEAVE -");
    w.SetTailStatus(tsStop);
}

TEST_F(ColorsTest, ReloadingTheSchemesWhileAWorkerTailsAGrowingFileRunsClean) {
    writeFile(schemeFile(), kSchemes);
    const QString log = file("grow.log");
    writeFile(log, "start\n");
    TFormTail& w = make(true);
    w.TailFileManager->TailFileList.DefTail()->SetTAILColorCodingName("web");
    follow(w, log, "start");
    for (int round = 0; round < 20; ++round) {
        const QByteArray line =
            "ERROR line " + QByteArray::number(round) + " at 10.0.0." + QByteArray::number(round);
        appendFile(log, line + '\n');
        writeFile(schemeFile(),
                  kSchemes + "[round" + QByteArray::number(round) + "]\nRuleName0=r\n");
        emit w.RzStatusPaneCOLOR->clicked();
        w.MemoTail->viewport()->repaint();
        ASSERT_TRUE(waitFor([&] { return lastLine(w) == QString::fromUtf8(line); })) << round;
        w.MemoTail->viewport()->repaint();
    }
    EXPECT_TRUE(paintsWith(w, "web"));
    EXPECT_EQ(w.PopupMenuColor->actions().size(), 4);
    w.SetTailStatus(tsStop);
}

// --- The user's editor ------------------------------------------------------------------------

TEST(TextEditorCommand, TheFileIsOneArgumentOfTheEditorTheUserNamed) {
    const struct {
        const char* visual;
        const char* editor;
        const char* command;
    } cases[] = {{"gvim -f", "vi", "gvim -f \"/tmp/a b\"\"c.ini\""},
                 {"  ", "nano", "x-terminal-emulator -e nano \"/tmp/a b\"\"c.ini\""},
                 {"", "", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(TextEditorCommand("/tmp/a b\"c.ini", c.visual, c.editor), c.command)
            << c.visual << " / " << c.editor;
}

TEST_F(ColorsTest, ADoubleClickOpensTheColourFileInTheUsersEditor) {
    writeFile(schemeFile(), kSchemes);
    const QString script = file("editor.sh");
    const QString marker = file("opened.txt");
    writeFile(script, "printf '%s' \"$1\" > '" + marker.toUtf8() + "'\n");
    test::ScopedEnv visual("VISUAL", ("/bin/sh " + script).toUtf8().constData());
    TFormTail& w = make();
    emit w.RzStatusPaneCOLOR->doubleClicked();
    ASSERT_TRUE(waitFor([&] { return readFile(marker) == schemeFile().toUtf8(); }))
        << readFile(marker).toStdString();
}

} // namespace
} // namespace wexlo
