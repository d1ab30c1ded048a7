// The main window's colours and its colour-coding scheme under the offscreen platform: day and
// night by a given clock, the view's colours by the tail state, the COLOR pane, its menu, the
// reload of the colour-coding file (also while a worker thread tails a growing file) and the
// opening of that file in the user's editor.
#include "platform/CommandLine.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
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
#include <QTest>
#include <QTimer>

#include <memory>

namespace wexlo {
namespace {

using test::appendFile;
using test::readFile;
using test::waitFor;
using test::writeFile;

// Two schemes: "web" (hint "web logs", one line rule on *ERROR*) and "default" (one line rule).
// Cutting the text at "[default]" leaves a file with only "web", which the pane tests use for the
// case with no default scheme.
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

// Takes the text after the last newline. With no newline, lastIndexOf gives -1 and mid(0) returns
// the whole text: "one\ntwo" gives "two", and "one" gives "one".
QString lastLine(const TFormTail& w) {
    const QString text = test::memo(w)->toPlainText();
    return text.mid(text.lastIndexOf(u'\n') + 1);
}

// A private home and a shown window at the design size whose timer follows the file quickly.
class ColorsTest : public test::MainWindowTest {
protected:
    QString file(const QString& name) const { return home.path() + u'/' + name; }
    // The colour-coding file under the private home. It must be written before make() for a new
    // window to load it; after that, a click on the COLOR pane loads it again.
    QString schemeFile() const { return home.path() + "/.config/wexlo/wexlo_CC.ini"; }

    // The worker flag picks the thread mode, as in the parameterised tests. A 20 ms tick lets
    // follow() see new lines quickly. The window is owned by the fixture, so the reference lives
    // until the next make() or the end of the test.
    TFormTail& make(bool worker = false) {
        makeWindow(worker);
        test::tickTimer(*window)->setInterval(20);
        window->resize(630, 410);
        window->show();
        return *window;
    }
    // Types the name into the file field and starts tailing. It then waits, up to the support
    // default, until the view's last line is `last`, which shows that a first pass has run.
    void follow(TFormTail& w, const QString& name, const QString& last) {
        w.findChild<QLineEdit*>("EditComboBox")->setText(name);
        w.SetTailStatus(tsStart);
        ASSERT_EQ(w.TailStatus(), tsStart);
        ASSERT_TRUE(waitFor([&] { return lastLine(w) == last; })) << lastLine(w).toStdString();
    }
    // The scheme the view paints with is the list's scheme of that name.
    static bool paintsWith(TFormTail& w, const QString& name) {
        // The check compares scheme pointers, so it holds only for the very object now in the
        // list. A reload that creates new objects is seen by comparing against the old pointer.
        const auto scheme = test::inside(w).FileManager().TailFileList.CCList().Find(name);
        return scheme && test::memo(w)->ColorCoding() == scheme && test::memo(w)->EnableColor();
    }
};

// --- Day and night ----------------------------------------------------------------------------

TEST_F(ColorsTest, DayRunsFromDayStartUpToNightStartAndTheTimerFollowsIt) {
    TFormTail& w = make();
    // The day starts at 8 and the night at 20. The colours are written as 0xBBGGRR, so 0x800000 is
    // expected as QColor(0, 0, 128).
    test::inside(w).SetGlobalParameter("daystartat", 8);
    test::inside(w).SetGlobalParameter("nightstartat", 20);
    test::inside(w).SetGlobalParameter("guicolor_day", 0x00FF00);
    test::inside(w).SetGlobalParameter("guicolor_night", 0x800000);
    QTime now;
    // The lambda captures `now` by reference, so each assignment in the loop changes the time the
    // window reads.
    w.SetTimeOfDayForTesting([&] { return now; });
    const struct {
        QTime time;
        bool day;
    } cases[] = {
        {QTime(7, 59), false}, {QTime(8, 0), true}, {QTime(19, 59), true}, {QTime(20, 0), false}};
    for (const auto& c : cases) {
        now = c.time;
        EXPECT_EQ(w.IsDaytime(), c.day) << c.time.toString().toStdString();
        // Runs the timer's slot by hand, so the day flag and the palette update without waiting a
        // minute.
        w.TimerColorTimer();
        EXPECT_EQ(test::inside(w).CurrentIsDay(), c.day) << c.time.toString().toStdString();
        EXPECT_EQ(w.palette().color(QPalette::Window),
                  c.day ? QColor(0, 255, 0) : QColor(0, 0, 128))
            << c.time.toString().toStdString();
    }
    // The colour timer checks once a minute and stays running after the slot has run.
    EXPECT_EQ(test::control<QTimer>(w, "TimerColor")->interval(), 60000);
    EXPECT_TRUE(test::control<QTimer>(w, "TimerColor")->isActive());
}

TEST_F(ColorsTest, TheViewTakesTheStateColourByDayAndSwapsItAtNightOnlyWhenAsked) {
    const QString log = file("state.log");
    writeFile(log, "one\ntwo\n");
    TFormTail& w = make();
    // In the 0xBBGGRR order, stopped is red, tail is green and filter is blue, so each state's
    // colour can be told apart in the view's base colour.
    test::inside(w).SetGlobalParameter("stoppedcolor_day", 0x0000FF);
    test::inside(w).SetGlobalParameter("tailcolor_day", 0x00FF00);
    test::inside(w).SetGlobalParameter("filtercolor_day", 0xFF0000);
    test::inside(w).SetGlobalParameter("daystartat", 8);
    test::inside(w).SetGlobalParameter("nightstartat", 20);
    QTime now(12, 0);
    w.SetTimeOfDayForTesting([&] { return now; });
    const auto base = [&] { return test::memo(w)->palette().color(QPalette::Base); };
    const auto text = [&] { return test::memo(w)->palette().color(QPalette::Text); };
    // Before tailing, the view takes the stopped colour. Following gives the tail colour, and the
    // filter box gives the filter colour.
    w.ApplyColors();
    EXPECT_EQ(base(), QColor(255, 0, 0));
    follow(w, log, "two");
    EXPECT_EQ(base(), QColor(0, 255, 0));
    w.findChild<QCheckBox*>("CheckBoxFilter")->setChecked(true);
    EXPECT_EQ(base(), QColor(0, 0, 255));
    EXPECT_EQ(text(), QColor(0, 0, 0));
    // At night the view keeps its day colours unless switching is on.
    now = QTime(22, 0);
    // At 22:00 without switching, the base colour is still the filter colour, blue.
    w.ApplyColors();
    EXPECT_EQ(base(), QColor(0, 0, 255));
    test::inside(w).SetGlobalParameter("switchdaycolor", true);
    // With switching on, text and base swap: text becomes the base colour blue had, and the base
    // becomes the black text colour.
    w.ApplyColors();
    EXPECT_EQ(text(), QColor(0, 0, 255));
    EXPECT_EQ(base(), QColor(0, 0, 0));
    // Stopping at night puts the stopped colour, red, in the text slot, because the swap still
    // holds.
    w.SetTailStatus(tsStop);
    EXPECT_EQ(text(), QColor(255, 0, 0));
}

TEST_F(ColorsTest, UnderAThousandScreenColoursTheViewIsWhiteAndTheWindowKeepsItsColours) {
    TFormTail& w = make();
    test::inside(w).SetGlobalParameter("stoppedcolor_day", 0x0000FF);
    test::inside(w).SetGlobalParameter("guicolor_day", 0x00FF00);
    test::inside(w).SetGlobalParameter("guicolor_night", 0x00FF00);
    // With 256 colours, below a thousand, the view falls back to white and the window palette is
    // left unchanged.
    w.SetDisplayColorCountForTesting([] { return uint64_t(256); });
    const QColor window = w.palette().color(QPalette::Window);
    w.ApplyColors();
    EXPECT_EQ(test::memo(w)->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(w.palette().color(QPalette::Window), window);
    // With 2^24 colours the configured colours apply. The top panel's expected (16, 255, 16) is
    // the window's green with 16 added to its zero channels.
    w.SetDisplayColorCountForTesting([] { return uint64_t(1) << 24; });
    w.ApplyColors();
    EXPECT_EQ(test::memo(w)->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0, 255, 0));
    // The top panel is lightened, an inverted label takes the highlight colour.
    EXPECT_EQ(w.findChild<QWidget*>("RzPanel1")->palette().color(QPalette::Window),
              QColor(16, 255, 16));
    // A click on "Filter:" inverts the filter.
    QTest::mouseClick(w.findChild<QWidget*>("RzLabelFilter"), Qt::LeftButton);
    ASSERT_TRUE(test::inside(w).InvertFilter());
    // ApplyColors runs again so that the label shows the inverted state the click set.
    w.ApplyColors();
    const auto* label = w.findChild<QWidget*>("RzLabelFilter");
    EXPECT_EQ(label->palette().color(QPalette::Window),
              QGuiApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
}

// --- The scheme and the COLOR pane ------------------------------------------------------------

struct PaneCase {
    const char* name;
    // Which round of the file the case belongs to: with or without the "default" section.
    bool withDefault;
    const char* scheme; // the scheme painted with, "" for no colouring
    // The text expected in the COLOR pane, which keeps the name as given.
    const char* pane;
};

TEST_F(ColorsTest, TheNameSelectsItsSchemeOrDefaultAndThePaneTellsWhenNoneApplies) {
    // Names match case-insensitively ("WEB" paints "web"). An unknown name or "- NONE -" falls
    // back to "default" when it exists. Without it nothing is painted, and the pane adds " (?)" to
    // any name that found no scheme, except "- NONE -".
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
        // A new window is made so that it loads the file just rewritten.
        window.reset();
        TFormTail& w = make();
        for (const PaneCase& c : cases) {
            if (c.withDefault != withDefault)
                continue;
            w.ApplyColorCoding(QString::fromUtf8(c.name), true);
            const QString scheme = QString::fromUtf8(c.scheme);
            if (scheme.isEmpty()) {
                EXPECT_FALSE(test::memo(w)->EnableColor()) << c.name;
                EXPECT_FALSE(test::memo(w)->ColorCoding()) << c.name;
            } else {
                EXPECT_TRUE(paintsWith(w, scheme)) << c.name;
            }
            EXPECT_EQ(test::pane(w, "RzStatusPaneCOLOR")->text(), QString::fromUtf8(c.pane))
                << c.name;
        }
    }
}

TEST_F(ColorsTest, TheStopSchemeIsTheDefaultDefinitionsUnlessItLeavesTheCurrentOne) {
    TFormTail& w = make();
    auto def = test::inside(w).FileManager().TailFileList.DefTail();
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
    QList<QAction*> items = test::control<QMenu>(w, "PopupMenuColor")->actions();
    // "- NONE -" comes first, then one item per scheme in file order: 1 + 2 = 3 items. A scheme
    // with a hint shows it in brackets and as the item's tooltip.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "- NONE -");
    EXPECT_EQ(items[0]->toolTip(), "Color Coding disabled");
    EXPECT_EQ(items[1]->text(), "default");
    EXPECT_EQ(items[2]->text(), "web [web logs]");
    EXPECT_EQ(items[2]->toolTip(), "web logs");
    items[2]->trigger();
    EXPECT_EQ(test::inside(w).CurColorCodingName(), "web");
    EXPECT_TRUE(paintsWith(w, "web"));
    EXPECT_EQ(test::pane(w, "RzStatusPaneCOLOR")->text(), "web");
    // Another letter case (a definition's) selects the scheme, but checks no item.
    const QString log = file("case.log");
    writeFile(log, "x\n");
    // A definition naming "WEB" selects the same scheme. The menu's check compares names exactly,
    // so no item is checked after the tail starts.
    test::inside(w).FileManager().TailFileList.DefTail()->SetTAILColorCodingName("WEB");
    test::startTailing(w, log);
    ASSERT_EQ(test::inside(w).CurColorCodingName(), "WEB");
    EXPECT_TRUE(paintsWith(w, "web"));
    // Emitting aboutToShow refreshes the check marks as opening the menu would.
    emit test::control<QMenu>(w, "PopupMenuColor")->aboutToShow();
    for (QAction* item : test::control<QMenu>(w, "PopupMenuColor")->actions())
        EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
    items[1]->trigger();
    emit test::control<QMenu>(w, "PopupMenuColor")->aboutToShow();
    EXPECT_TRUE(test::control<QMenu>(w, "PopupMenuColor")->actions()[1]->isChecked());
}

TEST_F(ColorsTest, AClickOnThePaneReloadsTheFileAndKeepsTheNameAMissingFileKeepsTheSchemes) {
    writeFile(schemeFile(), kSchemes);
    TFormTail& w = make();
    test::control<QMenu>(w, "PopupMenuColor")->actions()[2]->trigger();
    ASSERT_EQ(test::inside(w).CurColorCodingName(), "web");
    const auto before = test::memo(w)->ColorCoding();
    ASSERT_TRUE(before);
    // The added "[later]" section must show up as a fourth menu item after the click.
    writeFile(schemeFile(), kSchemes + "[later]\nHint=added\n");
    emit test::pane(w, "RzStatusPaneCOLOR")->clicked();
    EXPECT_TRUE(paintsWith(w, "web"));
    // The reload made a new scheme object under the same name, so the old pointer no longer
    // matches.
    EXPECT_NE(test::memo(w)->ColorCoding(), before);
    EXPECT_EQ(test::control<QMenu>(w, "PopupMenuColor")->actions().size(), 4);
    EXPECT_EQ(test::pane(w, "RzStatusPaneCOLOR")->text(), "web");
    // With the file gone, a reload keeps the loaded schemes, and the menu stays at four items.
    QFile::remove(schemeFile());
    emit test::pane(w, "RzStatusPaneCOLOR")->clicked();
    EXPECT_TRUE(paintsWith(w, "web"));
    EXPECT_EQ(test::control<QMenu>(w, "PopupMenuColor")->actions().size(), 4);
}

TEST_F(ColorsTest, ADefinitionThatLeavesTheSchemeShowsDefaultFromItsFirstPass) {
    writeFile(schemeFile(), kSchemes);
    const QString log = file("leave.log");
    writeFile(log, "a\nb\n");
    TFormTail& w = make(true);
    // "web" is current when the pass starts, so a "- LEAVE -" definition has a scheme to leave.
    // Yet the view ends up painting with "default".
    w.ApplyColorCoding("web", true);
    auto def = test::inside(w).FileManager().TailFileList.DefTail();
    def->SetTAILColorCodingName("- LEAVE -");
    follow(w, log, "b");
    // The worker's pass looked the name up again on the UI thread.
    ASSERT_TRUE(waitFor([&] { return paintsWith(w, "default"); }));
    // The pane shows the definition's name without " (?)", because the name resolved to "default".
    EXPECT_EQ(test::pane(w, "RzStatusPaneCOLOR")->text(), "- LEAVE -");
    w.SetTailStatus(tsStop);
}

TEST_F(ColorsTest, ReloadingTheSchemesWhileAWorkerTailsAGrowingFileRunsClean) {
    writeFile(schemeFile(), kSchemes);
    const QString log = file("grow.log");
    writeFile(log, "start\n");
    TFormTail& w = make(true);
    test::inside(w).FileManager().TailFileList.DefTail()->SetTAILColorCodingName("web");
    follow(w, log, "start");
    // Each round appends a line matching web's ERROR rule and rewrites the file with a new round
    // section, replacing the last one. It reloads through the pane, then repaints before and after
    // the worker shows the line, so painting overlaps both the reload and the pass.
    for (int round = 0; round < 20; ++round) {
        const QByteArray line =
            "ERROR line " + QByteArray::number(round) + " at 10.0.0." + QByteArray::number(round);
        appendFile(log, line + '\n');
        writeFile(schemeFile(),
                  kSchemes + "[round" + QByteArray::number(round) + "]\nRuleName0=r\n");
        emit test::pane(w, "RzStatusPaneCOLOR")->clicked();
        test::memo(w)->viewport()->repaint();
        ASSERT_TRUE(waitFor([&] { return lastLine(w) == QString::fromUtf8(line); })) << round;
        test::memo(w)->viewport()->repaint();
    }
    EXPECT_TRUE(paintsWith(w, "web"));
    // Four items: "- NONE -", "default", "web" and only the last round's section, since each
    // rewrite dropped the one before.
    EXPECT_EQ(test::control<QMenu>(w, "PopupMenuColor")->actions().size(), 4);
    w.SetTailStatus(tsStop);
}

// --- The user's editor ------------------------------------------------------------------------

TEST_F(ColorsTest, ADoubleClickOpensTheColourFileInTheUsersEditor) {
    writeFile(schemeFile(), kSchemes);
    const QString script = file("editor.sh");
    const QString marker = file("opened.txt");
    // The script writes its first argument, the path it was asked to open, into the marker file.
    // It is not made executable, so VISUAL runs it through /bin/sh.
    writeFile(script, "printf '%s' \"$1\" > '" + marker.toUtf8() + "'\n");
    // The variable is set before the window is made and restored when `visual` goes out of scope.
    test::ScopedEnv visual("VISUAL", ("/bin/sh " + script).toUtf8().constData());
    TFormTail& w = make();
    emit test::pane(w, "RzStatusPaneCOLOR")->doubleClicked();
    // The marker must hold exactly the scheme file's path. The editor is started apart from the
    // test, so the wait covers its start-up.
    ASSERT_TRUE(waitFor([&] { return readFile(marker) == schemeFile().toUtf8(); }))
        << readFile(marker).toStdString();
}

} // namespace
} // namespace wexlo
