// Start-up and shutdown of the main window under the offscreen platform, in a private home.
#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "tailwindow/fTailAlerts.h"
#include "util/VantuLog.h"
#include "util/gui/VantuSysInfoGui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include <unistd.h>

namespace wexlo {
namespace {

// Hands the condition on to test::waitFor with 3000 ms as the default limit. Every caller wraps
// the result in ASSERT_TRUE or EXPECT_TRUE, so a false result fails the test and does not fall
// through.
bool waitForMs(const std::function<bool()>& condition, int ms = 3000) {
    return test::waitFor(condition, ms);
}

using test::control;
using test::inside;
using test::memo;
using test::pane;
using test::readFile;
using test::writeFile;

// Ini section names for the file definitions, filter history and alarm history. They match the
// bracketed headers the tests write, so readIni().value(kFiles, ...) finds what writeIni put
// there.
const QString kFiles = QStringLiteral("\\Software\\Korvane\\KRVTail\\files");
const QString kFilter = QStringLiteral("\\Software\\Korvane\\KRVTail\\filter");
const QString kAlarm = QStringLiteral("\\Software\\Korvane\\KRVTail\\alarm");

// A private home (test::PrivateHome) with the window made by the test.
class WindowTest : public test::MainWindowTest {
protected:
    // Prepends a program path as the first argument, so the list passed here holds only switches
    // and names. The cmdLine expectation in SecondPassFillsTheBoxes starts with that same path.
    void args(const QStringList& list) {
        SetProcessArguments(QStringList{"/usr/bin/wexlo"} + list);
    }
    QString userDir() const { return home.userDir(); }
    QString iniPath() const { return home.iniPath(); }
    // The registry file sits in the user folder, beside the ini file; the shutdown tests look in
    // it for the global section and its values.
    QString registryPath() const { return userDir() + "/registry.reg"; }
    // The debug log lives under the home's exe folder, not the user folder.
    // WithoutDebugNoLogFileIsCreated checks that both places stay empty.
    QString logPath() const { return home.path() + "/exe/wexlo_log.txt"; }

    void writeIni(const QByteArray& text) { writeFile(iniPath(), text); }
    // Reloads the ini file from disk on each call, so every check sees what the window has written
    // so far. A failed load only records a test failure, and the caller then gets an empty IniFile
    // back.
    IniFile readIni() const {
        IniFile ini;
        EXPECT_TRUE(ini.load(iniPath()));
        return ini;
    }

    // Each call makes a window through makeWindow. The command line set by args() and the ini file
    // on disk must be in place before this call, because start-up reads them then.
    TFormTail& start() { return makeWindow(); }
    // Destroying the window is what saves the histories and the registry. Tests that check the
    // saved files call this first, or close() for the geometry they read back.
    void shutDown() { window.reset(); }
};

// The window is placed before it has a frame, so it is its inner size that is centred.
QPoint centredPosition(const QWidget& w) {
    // The inner size is centred in the primary screen's free area, using integer halves. For
    // example, a 1920x1080 area at (0,0) with a 630x410 window gives (645, 335).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize outer = w.size();
    return {area.x() + (area.width() - outer.width()) / 2,
            area.y() + (area.height() - outer.height()) / 2};
}

// --- Controls ------------------------------------------------------------------------------

TEST_F(WindowTest, ControlsCarryTheirNamesCaptionsAndHints) {
    TFormTail& w = start();
    struct Case {
        const char* name;
        const char* text;
        const char* tip;
    };
    // Each Case gives the object name, the expected caption and the expected tooltip; an empty
    // string means the control must have none.
    const Case buttons[] = {
        {"RzBitBtnOpenTree", "Down", "Open the file manager tree"},
        {"RzBitBtnStart", "Start", ""},
        {"RzBitBtnStop", "Stop", ""},
    };
    // Every control is looked up by object name. ASSERT_TRUE stops the test at a missing one
    // rather than dereferencing null, and `<< c.name` names the failing control.
    for (const Case& c : buttons) {
        auto* b = control<QPushButton>(w, c.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.tip)) << c.name;
    }
    EXPECT_TRUE(control<QPushButton>(w, "RzBitBtnStart")->font().bold());

    // These tool buttons show only an icon, so only their tooltips are compared; their text field
    // stays empty and is not checked.
    const Case flat[] = {
        {"SpeedButtonBrowse", "", "Browse"},
        {"SpeedButtonAddManager", "", "Add to File Manager"},
        {"SpeedButtonNotePad", "", "Open file with Shell / Open action menu"},
        {"SpeedButtonPrint", "", "Print current text"},
        {"SpeedButtonManager", "", "Open WEXLO File manager"},
        {"SpeedButtonControlPanel", "", "Configure WEXLO parameters"},
        {"SpeedButtonClear", "",
         "Left click : Clear the window \nCtrl+Left click : Clear the file \nShit+Left click : "
         "Delete the file\nRight click : restore full view"},
        {"SpeedButtonHidePanel", "", ""},
        {"SpeedButtonShowPanel", "", ""},
    };
    for (const Case& c : flat) {
        auto* b = control<QToolButton>(w, c.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.tip)) << c.name;
    }

    // Check boxes also have their checked state checked below. Without an ini file, every one of
    // them must start unchecked.
    const Case boxes[] = {
        {"CheckBoxFilter", "", "Enable line filtering"},
        {"CheckBoxAlert", "", "Enable text alert (if blank, alert is done when file change)"},
        {"CheckBoxReverseDNS", "R. DNS", "Reverse DNS IP address "},
        {"CheckBoxCompactSpace", "Kill space", "Remove extra space in each line"},
        {"CheckBoxWrap", "Wrap", ""},
        {"CheckBoxTabs", "", "Check to expand TABS"},
        {"CheckBoxAutoOffset", "Auto Offset:", "Offset back when the file ends with blank lines"},
        {"CheckBox_Top", "Always on top", ""},
    };
    for (const Case& c : boxes) {
        auto* b = control<QCheckBox>(w, c.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.tip)) << c.name;
        // The start-up state comes from the empty private home. A box checked here would mean a
        // default that some ini entry would have had to turn on.
        EXPECT_FALSE(b->isChecked()) << c.name;
    }

    // Status panes are QLabels too, so they are checked here with their start-up texts, such as
    // the STOPPED state pane.
    const Case labels[] = {
        {"Label1", "File :", ""},
        {"RzLabelFilter", "Filter:", "Invert filter"},
        {"RzLabelAlert", "Alert:", "Invert alert"},
        {"Label2", "Read buf (ko):", ""},
        {"LabelFn", "Please choose a file to tail and press Start !", ""},
        {"RzStatusPanesSTATE", "STOPPED", "Click to reset Refresh rate"},
        {"RzStatusPaneTime", "",
         "Display the time (sec and milisec) needed to read/analyze/display the file"},
        // No definitions file: the stop scheme's name is empty, and no scheme has it.
        {"RzStatusPaneCOLOR", " (?)",
         "Left click to reload ccini, \nRight click to select color coding, \nDouble-click to "
         "open inicc in notepad"},
        {"RzStatusPaneRDNS", "",
         "Status of the Reverse DNS thread. Click to refresh unknown address."},
    };
    for (const Case& c : labels) {
        auto* l = control<QLabel>(w, c.name);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(l->toolTip(), QString::fromUtf8(c.tip)) << c.name;
    }
    EXPECT_TRUE(control<QLabel>(w, "LabelFn")->font().bold());

    struct Spin {
        const char* name;
        int min, max, step, value;
        bool typing;
        const char* tip;
    };
    // Each row gives minimum, maximum, step, start value and whether typing is allowed.
    // RzSpinEditTab is the only one whose editor refuses typing; its arrows must still work.
    const Spin spins[] = {
        {"RzSpinEditFilterHistory", 0, 99, 1, 0, true,
         "Nb of lines displayed before a filtered line"},
        {"RzSpinEditTab", 5, 200, 1, 75, false, ""},
        {"RzSpinEditBufKo", 0, 500000, 5, 50, true, ""},
        {"RzSpinEditOffset", 0, 999999, 1024, 0, true, ""},
    };
    for (const Spin& s : spins) {
        auto* b = control<QSpinBox>(w, s.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->minimum(), s.min) << s.name;
        EXPECT_EQ(b->maximum(), s.max) << s.name;
        EXPECT_EQ(b->singleStep(), s.step) << s.name;
        EXPECT_EQ(b->value(), s.value) << s.name;
        // Only the inner line edit is read-only for non-typing boxes. Setting the spin box itself
        // read-only would also disable the arrow steps.
        EXPECT_FALSE(b->isReadOnly()) << s.name << ": the arrows must step";
        EXPECT_EQ(b->findChild<QLineEdit*>()->isReadOnly(), !s.typing) << s.name;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(s.tip)) << s.name;
    }

    // Both history boxes take free text. With NoInsert, pressing Enter does not add that text to
    // the list; entries reach the list through AddCB instead.
    for (const char* name : {"RzComboBoxFilter", "RzComboBoxAlarm"}) {
        auto* box = control<QComboBox>(w, name);
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isEditable()) << name;
        EXPECT_EQ(box->insertPolicy(), QComboBox::NoInsert) << name;
    }
    // The tag is a dynamic property. toInt() on an absent property gives 0, so reading 1 shows
    // that it was set.
    EXPECT_EQ(w.findChild<QWidget*>("RzPanel1")->property("tag").toInt(), 1);
    // The memo found by name must be the very object the window uses for its text, not a second
    // widget.
    EXPECT_EQ(control<TMemo>(w, "MemoTailColor"), inside(w).MemoTail());
    EXPECT_FALSE(memo(w)->EnableColor());
    // The memo font is checked by family, monospace style hint and an 8 point size.
    EXPECT_EQ(memo(w)->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(memo(w)->font().styleHint(), QFont::TypeWriter);
    EXPECT_EQ(memo(w)->font().pointSize(), 8);
    EXPECT_EQ(control<QStatusBar>(w, "RzStatusBar1"), w.statusBar());
    // Each status pane must be a direct child of the window's own status bar, not merely present
    // somewhere in the window.
    for (const char* name : {"RzStatusPanesSTATE", "RzStatusPaneTime", "RzStatusPaneFile",
                             "RzStatusPaneCOLOR", "RzStatusPaneINFO", "RzStatusPaneRDNS"})
        EXPECT_EQ(control<TStatusPane>(w, name)->parentWidget(), w.statusBar()) << name;
    // These widgets are only required to exist; their visibility is checked in the start-up test.
    for (const char* name : {"PanelCB", "RzPanelTailZone", "RzPanel3", "ImageAlarm", "ImageBottom",
                             "ImageMiddle", "EditComboBox", "RzPanelEditFN"})
        EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(WindowTest, MenusHoldTheirItemsInOrder) {
    TFormTail& w = start();
    // Separators become "-", so each expected list pins both the order of the items and where the
    // separators sit.
    const auto captions = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    // "Start " keeps a trailing space because no file name is known yet. Once a path is stored,
    // the item reads "Start <path>".
    EXPECT_EQ(captions(control<QMenu>(w, "PopupMenuTraybar")),
              (QStringList{"About Wexlo", "-", "Start ", "Show Wexlo", "Hide Wexlo", "-",
                           "Show all", "Hide all", "-", "Start a new Wexlo", "Quit Wexlo"}));
    EXPECT_EQ(captions(control<QMenu>(w, "PopupMenuPosition")),
              (QStringList{"Tail from beginning", "Tail at 25%", "Tail at 50%", "Tail at 75%",
                           "Tail from the end"}));
    // Each position item carries its percentage in data(): 0 for the beginning through 100 for the
    // end. CurTailPosition starts at 100.
    QList<int> tags;
    for (QAction* a : control<QMenu>(w, "PopupMenuPosition")->actions())
        tags.append(a->data().toInt());
    EXPECT_EQ(tags, (QList<int>{0, 25, 50, 75, 100}));
    // Radio items of one group, "Tail at 75%" excepted: checkable, in no group.
    QActionGroup* radio =
        control<QAction>(*control<QMenu>(w, "PopupMenuPosition"), "ItemPos0")->actionGroup();
    // The group is taken from ItemPos0; the loop then checks every other item against that same
    // group.
    ASSERT_NE(radio, nullptr);
    EXPECT_TRUE(radio->isExclusive());
    for (QAction* a : control<QMenu>(w, "PopupMenuPosition")->actions()) {
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_TRUE(a->isCheckable());
        // The 75% item is checkable but belongs to no group. Every other item must belong to the
        // one exclusive group.
        EXPECT_EQ(a->actionGroup(), a->data().toInt() == 75 ? nullptr : radio);
    }
    EXPECT_EQ(captions(control<QMenu>(w, "PopupMenuEncoding")),
              (QStringList{"Auto", "Auto (guess UTF8)", "Ansi/Byte", "UTF8", "UTF16",
                           "UTF16-BigIndian", "UTF32", "UTF32-BigIndian", "OEM/Byte"}));
    // Every encoding item must be checkable and in an exclusive group, so only one encoding is
    // marked at a time.
    for (QAction* a : control<QMenu>(w, "PopupMenuEncoding")->actions())
        EXPECT_TRUE(a->isCheckable() && a->actionGroup() && a->actionGroup()->isExclusive());
    EXPECT_EQ(captions(control<QMenu>(w, "PopupMenuFilter")),
              (QStringList{"Add to filter combo", "Remove from filter combo"}));
    EXPECT_EQ(captions(control<QMenu>(w, "PopupMenuRDNS")),
              QStringList{"Copy RDNS buffer to clipboard"});
    // Only the first two items are fixed; whatever follows them in this menu is not compared.
    EXPECT_EQ(captions(control<QMenu>(w, "PopupMenuOpenAction")).mid(0, 2),
              (QStringList{"Open with NotePad", "Open with the Shell"}));
    EXPECT_EQ(control<QAction>(w, "ItemCompactLine")->text(), QStringLiteral("Kill blank line"));
    EXPECT_TRUE(control<QAction>(w, "ItemCompactLine")->isCheckable());
    // Each status pane opens its own popup menu, and these checks tie each pane to the right one.
    EXPECT_EQ(pane(w, "RzStatusPaneFile")->popupMenu(), control<QMenu>(w, "PopupMenuEncoding"));
    EXPECT_EQ(pane(w, "RzStatusPaneCOLOR")->popupMenu(), control<QMenu>(w, "PopupMenuColor"));
    EXPECT_EQ(pane(w, "RzStatusPaneINFO")->popupMenu(), control<QMenu>(w, "PopupMenuPosition"));
    EXPECT_EQ(pane(w, "RzStatusPaneRDNS")->popupMenu(), control<QMenu>(w, "PopupMenuRDNS"));
    // Timer1 ticks once a second but stays idle until a start. TimerColor runs from the moment the
    // window is made, once a minute.
    EXPECT_EQ(control<QTimer>(w, "Timer1")->interval(), 1000);
    EXPECT_FALSE(control<QTimer>(w, "Timer1")->isActive());
    EXPECT_EQ(control<QTimer>(w, "TimerColor")->interval(), 60000);
    EXPECT_TRUE(control<QTimer>(w, "TimerColor")->isActive());
}

// --- Start-up ------------------------------------------------------------------------------

TEST_F(WindowTest, WithoutIniTheWindowStartsStoppedEmptyAtDesignSizeCentred) {
    // No ini file exists in the private home, so everything checked here is a built-in default.
    TFormTail& w = start();
    EXPECT_EQ(w.TailStatus(), tsStop);
    EXPECT_TRUE(control<QLineEdit>(w, "EditComboBox")->text().isEmpty());
    // The design size is 630x410, with a 600x200 minimum that resizing cannot go below.
    EXPECT_EQ(w.size(), QSize(630, 410));
    EXPECT_EQ(w.minimumSize(), QSize(600, 200));
    // The title is "WEXLO - " followed by the application's version string.
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("WEXLO - ")));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("WEXLO - ") + XApp.Appversion);
    // The stopped look.
    EXPECT_FALSE(control<QPushButton>(w, "RzBitBtnStart")->isHidden());
    EXPECT_TRUE(control<QPushButton>(w, "RzBitBtnStop")->isHidden());
    EXPECT_TRUE(control<QWidget>(w, "PanelCB")->isHidden());
    EXPECT_FALSE(control<QLineEdit>(w, "EditComboBox")->isHidden());
    EXPECT_TRUE(control<QWidget>(w, "RzPanelEditFN")->isHidden());
    EXPECT_TRUE(control<QWidget>(w, "ImageAlarm")->isHidden());
    EXPECT_TRUE(pane(w, "RzStatusPaneRDNS")->isHidden());
    EXPECT_TRUE(control<QWidget>(w, "SpeedButtonShowPanel")->isHidden());
    EXPECT_FALSE(control<QWidget>(w, "SpeedButtonHidePanel")->isHidden());
    EXPECT_EQ(pane(w, "RzStatusPanesSTATE")->text(), QStringLiteral("STOPPED"));
    // The starting value of oldAlarmLine is pinned exactly as the window sets it.
    EXPECT_EQ(inside(w).oldAlarmLine(), QStringLiteral("KRVWASHERE"));
    // 100 matches the data of the "Tail from the end" position item.
    EXPECT_EQ(inside(w).CurTailPosition(), 100);
    EXPECT_EQ(inside(w).TailTabs(), -1);
    EXPECT_TRUE(w.acceptDrops());
    // The alerts window exists from start-up but stays hidden. Having no parent makes it a
    // separate top-level window.
    ASSERT_NE(FormAlerts, nullptr);
    EXPECT_TRUE(FormAlerts->isHidden());
    EXPECT_EQ(FormAlerts->windowTitle(), QStringLiteral("Alerts Window"));
    EXPECT_EQ(FormAlerts->parent(), nullptr);
    // The global parameters were loaded (their defaults, from an empty registry).
    EXPECT_TRUE(inside(w).GlobalParameters().rec.AllowAppESCExit);
    // The path box has its own font family, distinct from the memo's Courier New.
    EXPECT_EQ(control<QLineEdit>(w, "EditComboBox")->font().family(), QStringLiteral("Tahoma"));

    // The position is compared only after show(), against the centred inner size from
    // centredPosition.
    w.show();
    EXPECT_EQ(w.pos(), centredPosition(w));
}

TEST_F(WindowTest, StoredNameSizeAndPositionAreRestored) {
    // "O" turns both keep flags on. Top 40 and Left 50 must come back as the point (50, 40).
    writeIni("[\\Software\\Korvane\\KRVTail\\files]\n"
             "Pathdef=/var/log/some thing.log\n"
             "KeepWindowSizedef=O\nWindowWidthdef=700\nWindowHeightdef=480\n"
             "KeepWindowPosdef=O\nWindowTopdef=40\nWindowLeftdef=50\n");
    // The stored path fills the path box, the file manager's current name and the Start item's
    // caption.
    TFormTail& w = start();
    EXPECT_EQ(control<QLineEdit>(w, "EditComboBox")->text(),
              QStringLiteral("/var/log/some thing.log"));
    EXPECT_EQ(inside(w).FileManager().GetCurLogicFN(), QStringLiteral("/var/log/some thing.log"));
    EXPECT_EQ(control<QAction>(w, "Start1")->text(),
              QStringLiteral("Start /var/log/some thing.log"));
    EXPECT_EQ(w.size(), QSize(700, 480));
    EXPECT_EQ(w.pos(), QPoint(50, 40));
    // Showing the window must not move it away from the restored place.
    w.show();
    EXPECT_EQ(w.pos(), QPoint(50, 40));
}

TEST_F(WindowTest, ShiftHeldKeepsTheWindowCentredAndTheStoredPositionUntilClosed) {
    // The position flag and values are stored, but with Shift held the window is centred instead.
    writeIni("[\\Software\\Korvane\\KRVTail\\files]\n"
             "KeepWindowPosdef=O\nWindowTopdef=40\nWindowLeftdef=50\n");
    // Stands in for a held Shift key during start-up, which skips restoring the stored position.
    SetShiftDownOverride(true);
    TFormTail& w = start();
    w.show();
    const QPoint centred = centredPosition(w);
    EXPECT_EQ(w.pos(), centred);
    // While the window is open, the ini file still holds the old left value, 50.
    EXPECT_EQ(readIni().value(kFiles, "WindowLeftdef"), QStringLiteral("50"));
    // Closing writes the centred position that was actually shown, so the next start without Shift
    // begins there.
    w.close();
    EXPECT_EQ(readIni().value(kFiles, "WindowLeftdef"), QString::number(centred.x()));
    EXPECT_EQ(readIni().value(kFiles, "WindowTopdef"), QString::number(centred.y()));
}

TEST_F(WindowTest, ASizeOfZeroIsNotRestored) {
    // A width of 0 with a valid height of 480 must leave the whole design size, so the height
    // alone is not applied either.
    writeIni("[\\Software\\Korvane\\KRVTail\\files]\n"
             "KeepWindowSizedef=O\nWindowWidthdef=0\nWindowHeightdef=480\n");
    TFormTail& w = start();
    EXPECT_EQ(w.size(), QSize(630, 410));
}

TEST_F(WindowTest, HistoriesLoadSortedUpToTheFirstGap) {
    // Filter3 is missing and Alarm2 is empty. Each is a gap that ends its history, so Filter4 and
    // Alarm3 are never loaded.
    writeIni("[\\Software\\Korvane\\KRVTail\\filter]\n"
             "Filter0=warn\nFilter1=Error\nFilter2=error\nFilter4=after gap\n"
             "[\\Software\\Korvane\\KRVTail\\alarm]\n"
             "Alarm0=zz\nAlarm1=aa\nAlarm2=\nAlarm3=never\n");
    TFormTail& w = start();
    QStringList filters, alarms;
    for (int i = 0; i < control<QComboBox>(w, "RzComboBoxFilter")->count(); ++i)
        filters.append(control<QComboBox>(w, "RzComboBoxFilter")->itemText(i));
    for (int i = 0; i < control<QComboBox>(w, "RzComboBoxAlarm")->count(); ++i)
        alarms.append(control<QComboBox>(w, "RzComboBoxAlarm")->itemText(i));
    // Sorting is case-sensitive: "Error" comes before "error", and both come before "warn".
    EXPECT_EQ(filters, (QStringList{"Error", "error", "warn"}));
    EXPECT_EQ(alarms, (QStringList{"aa", "zz"}));
    // Loading a history puts nothing into the edit fields.
    EXPECT_TRUE(control<QComboBox>(w, "RzComboBoxFilter")->currentText().isEmpty());
    EXPECT_TRUE(control<QComboBox>(w, "RzComboBoxAlarm")->currentText().isEmpty());
}

// The boxes are as wide as the layout makes them, whatever their histories hold: a long history
// text neither widens the window nor gets measured (a text of megabytes took minutes to measure).
TEST_F(WindowTest, ALongHistoryTextNeitherSizesTheBoxesNorWidensTheWindow) {
    // Measures the window's minimum size hint with empty histories, as the reference for the
    // second window.
    start().show();
    const QSize minimumWithoutHistories = window->minimumSizeHint();
    // The first window must be gone before the ini is rewritten, because the next window reads the
    // histories at start-up.
    shutDown();
    // 20000 characters of one letter stand for a very long history entry in both boxes.
    const QByteArray longText(20000, 'w');
    writeIni("[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=" + longText +
             "\n[\\Software\\Korvane\\KRVTail\\alarm]\nAlarm0=" + longText + "\n");
    TFormTail& w = start();
    w.show();
    // Each box holds the whole text as its only item, yet both of its size hints stay under 200
    // pixels.
    for (const char* name : {"RzComboBoxFilter", "RzComboBoxAlarm"}) {
        SCOPED_TRACE(name);
        const QComboBox* box = control<QComboBox>(w, name);
        ASSERT_EQ(box->count(), 1);
        EXPECT_EQ(box->itemText(0).size(), longText.size());
        EXPECT_LT(box->minimumSizeHint().width(), 200);
        EXPECT_LT(box->sizeHint().width(), 200);
    }
    // The window's minimum size hint and its size are the same as with no histories at all.
    EXPECT_EQ(w.minimumSizeHint(), minimumWithoutHistories);
    EXPECT_EQ(w.size(), QSize(630, 410));
}

// --- Command line --------------------------------------------------------------------------

TEST_F(WindowTest, SecondPassFillsTheBoxesAndTakesTheFirstFileName) {
    // A mix of filter parts, switches, a quoted name with a space and a second name. Only the
    // first file name is taken, and the switches set the flags checked below.
    args({"/f=ab", "/F=\"cd\"", "#", "/debug", "\"/var/log/my file.log\"", "/other.log", "/finv",
          "/minimized", "/recycle", "/ontop"});
    TFormTail& w = start();
    // The two filter switches are joined in order, with the quotes around "cd" removed: "ab" then
    // "cd" gives "abcd". Setting a filter also checks the filter box.
    EXPECT_EQ(control<QComboBox>(w, "RzComboBoxFilter")->currentText(), QStringLiteral("abcd"));
    EXPECT_TRUE(control<QCheckBox>(w, "CheckBoxFilter")->isChecked());
    EXPECT_TRUE(w.ReloadRequested());
    EXPECT_EQ(control<QLineEdit>(w, "EditComboBox")->text(),
              QStringLiteral("/var/log/my file.log"));
    EXPECT_TRUE(inside(w).InvertFilter());
    EXPECT_TRUE(inside(w).mustminimize());
    EXPECT_TRUE(inside(w).mustrecycle());
    EXPECT_TRUE(control<QCheckBox>(w, "CheckBox_Top")->isChecked());
    // Staying on top is set both on the check box and as a window flag, but the window itself is
    // left unshown.
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    // Neither "/ontop" nor anything else shows the window before the caller does.
    EXPECT_FALSE(w.isVisible());
    // cmdLine rebuilds the arguments. Arguments holding a quote or a space are wrapped in quotes
    // with inner quotes doubled: /F="cd" becomes "/F=""cd""", and the quoted path becomes
    // """/var/log/my file.log""".
    EXPECT_EQ(inside(w).GlobalParameters().rec.cmdLine,
              QStringLiteral("/usr/bin/wexlo /f=ab \"/F=\"\"cd\"\"\" # /debug "
                             "\"\"\"/var/log/my file.log\"\"\" /other.log /finv /minimized "
                             "/recycle /ontop"));
    // The file manager's current logical name is the unquoted first name, the same one shown in
    // the path box.
    EXPECT_EQ(inside(w).FileManager().GetCurLogicFN(), QStringLiteral("/var/log/my file.log"));
}

TEST_F(WindowTest, SwitchesThatCarryAValueAreNoSwitchesWithoutIt) {
    struct Case {
        QStringList args;
        QString pathBox;
    };
    // Each case lists the arguments and what must end up in the path box. "/START=x" carries a
    // value that start does not take, so it is kept as a name. A lone quote stays as it is, while
    // "a" loses its opening quote.
    const Case cases[] = {
        {{"/START=x"}, "/START=x"},
        {{"/Debug", "f.log"}, "f.log"},
        {{"\""}, "\""},
        {{"\"a"}, "a"},
        {{"/ini=/nowhere/x.ini", "/ccini=/nowhere/c.ini", "/INICC=y", "g.log"}, "g.log"},
    };
    // One window per case, destroyed before the next, so each start reads only its own arguments.
    for (const Case& c : cases) {
        args(c.args);
        TFormTail& w = start();
        EXPECT_EQ(control<QLineEdit>(w, "EditComboBox")->text(), c.pathBox)
            << c.args.join(' ').toStdString();
        shutDown();
    }
    // The override globals outlive the windows. The colour-coding override ends as "y", from the
    // later of the /ccini and /INICC switches, and the ini override keeps its path.
    EXPECT_EQ(ColorCodingIniOverride, QStringLiteral("y"));
    EXPECT_EQ(IniFileOverride, QStringLiteral("/nowhere/x.ini"));
}

TEST_F(WindowTest, EarlyPassTakesIniOverridesInAnyCaseAndKeepsThePathCase) {
    // The folder name's capitals must survive the switch parsing, since the path is compared
    // exactly below.
    const QString other = home.path() + "/Other/Defs.INI";
    writeFile(other, "[\\Software\\Korvane\\KRVTail\\files]\nPathdef=from-override\n");
    // The switch name is written in capitals and the path is wrapped in quotes, which must be
    // stripped.
    args({"/INI=\"" + other + "\""});
    TFormTail& w = start();
    EXPECT_EQ(IniFileOverride, other);
    // The path box gets the Pathdef of the override file, which shows that the override was read
    // at start-up instead of the default ini.
    EXPECT_EQ(control<QLineEdit>(w, "EditComboBox")->text(), QStringLiteral("from-override"));
}

TEST_F(WindowTest, AlertSwitchShowsTheAlertsWindowAndAddsToTheHistory) {
    // A single switch with a value that contains a space turns alerting on and gives the alert
    // text.
    args({"/a=disk full"});
    TFormTail& w = start();
    EXPECT_TRUE(control<QCheckBox>(w, "CheckBoxAlert")->isChecked());
    EXPECT_EQ(control<QComboBox>(w, "RzComboBoxAlarm")->currentText(), QStringLiteral("disk full"));
    ASSERT_EQ(control<QComboBox>(w, "RzComboBoxAlarm")->count(), 1);
    EXPECT_EQ(control<QComboBox>(w, "RzComboBoxAlarm")->itemText(0), QStringLiteral("disk full"));
    ASSERT_NE(FormAlerts, nullptr);
    // The alert switch shows the alerts window, placed at the screen origin.
    EXPECT_TRUE(FormAlerts->isVisible());
    EXPECT_EQ(FormAlerts->pos(), QPoint(0, 0));
    // The alert text added to the history is saved on destruction as its first entry.
    shutDown();
    EXPECT_EQ(readIni().value(kAlarm, "Alarm0"), QStringLiteral("disk full"));
}

TEST_F(WindowTest, StartWithABlankPathBoxWritesALineAndStaysStopped) {
    // Asks for an immediate start while the path box is empty.
    args({"/start"});
    TFormTail& w = start();
    EXPECT_EQ(w.TailStatus(), tsStop);
    // The refusal is written into the memo; its line ends with this text, and the window stays
    // stopped.
    EXPECT_TRUE(memo(w)->toPlainText().endsWith(QStringLiteral(" - No filename entered !")));
}

// --- Shutdown ------------------------------------------------------------------------------

TEST_F(WindowTest, ShutdownWritesTheRegistryAndTheHistoriesAndKeepsTheDefinitions) {
    // The ini file holds a leading comment, a stored path and an old filter, plus a foreign
    // section whose value contains a semicolon. All of these must survive the save.
    writeIni("; kept comment\n"
             "[\\Software\\Korvane\\KRVTail\\files]\nPathdef=/var/log/a.log\nPath0=/x.log\n"
             "[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=old\n"
             "[other]\nkey=value ; with semicolon\n");
    TFormTail& w = start();
    // A global parameter set at run time goes to the registry file on shutdown, not to the ini
    // file.
    inside(w).SetGlobalParameter("smtpserver", QStringLiteral("mail.example.org"));
    // The line break in the edit text is stored as a space, as the Filter0 check below shows.
    control<QComboBox>(w, "RzComboBoxFilter")->setEditText(QStringLiteral("new\nline"));
    // AddCB puts the edit text at the top of the history, so "old" moves down to Filter1 and no
    // third entry appears.
    w.AddCB(control<QComboBox>(w, "RzComboBoxFilter"));
    control<QComboBox>(w, "RzComboBoxAlarm")->setEditText(QStringLiteral("boom"));
    w.AddCB(control<QComboBox>(w, "RzComboBoxAlarm"));
    // close() runs before destruction, so both paths run in the order a user would take.
    w.close();
    shutDown();

    // A clean save asks nothing and reports nothing through the prompter.
    EXPECT_TRUE(prompter->messages.isEmpty()) << prompter->messages.join('|').toStdString();
    EXPECT_TRUE(prompter->errors.isEmpty()) << prompter->errors.join('|').toStdString();
    const IniFile ini = readIni();
    EXPECT_EQ(ini.value(kFilter, "Filter0"), QStringLiteral("new line"));
    EXPECT_EQ(ini.value(kFilter, "Filter1"), QStringLiteral("old"));
    EXPECT_FALSE(ini.hasKey(kFilter, "Filter2"));
    EXPECT_EQ(ini.value(kAlarm, "Alarm0"), QStringLiteral("boom"));
    EXPECT_EQ(ini.value(kFiles, "Path0"), QStringLiteral("/x.log"));
    // The value keeps its " ; with semicolon" part, so the semicolon is not read as a comment
    // start.
    EXPECT_EQ(ini.value("other", "key"), QStringLiteral("value ; with semicolon"));
    // The leading comment line is kept at the very top of the rewritten file.
    EXPECT_TRUE(readFile(iniPath()).startsWith("; kept comment\n"));

    // The registry file uses the HKEY_CURRENT_USER section form, with strings in quotes and flags
    // as dword values.
    const QByteArray reg = readFile(registryPath());
    EXPECT_TRUE(reg.contains("[HKEY_CURRENT_USER\\Software\\Korvane\\KRVTail\\global]"));
    EXPECT_TRUE(reg.contains("\"smtpserver\"=\"mail.example.org\""));
    // The escape-exit flag is stored as dword 1, which is the default true seen at start-up.
    EXPECT_TRUE(reg.contains("\"allowappESCexit\"=dword:00000001"));
}

TEST_F(WindowTest, ClosingWithUnchangedGeometryDoesNotRewriteTheDefinitions) {
    writeIni("[\\Software\\Korvane\\KRVTail\\files]\n"
             "KeepWindowSizedef=O\nWindowWidthdef=700\nWindowHeightdef=480\n"
             "KeepWindowPosdef=O\nWindowTopdef=40\nWindowLeftdef=50\n");
    // The ini bytes are kept so the file can be compared after a close that changes nothing.
    const QByteArray before = readFile(iniPath());
    TFormTail& w = start();
    w.show();
    w.close();
    // Restoring and then closing at the same geometry leaves the file byte for byte unchanged,
    // with no rewrite at all.
    EXPECT_EQ(readFile(iniPath()), before);

    shutDown();
    start();
    window->show();
    // A new size and position are asked for on a second window, then the test waits until the
    // window reports both before closing.
    window->resize(640, 420);
    window->move(60, 70);
    ASSERT_TRUE(waitForMs(
        [&] { return window->pos() == QPoint(60, 70) && window->size() == QSize(640, 420); }));
    // The close stores all four values that were just set, and the ini file is read back after it.
    window->close();
    const IniFile ini = readIni();
    EXPECT_EQ(ini.value(kFiles, "WindowWidthdef"), QStringLiteral("640"));
    EXPECT_EQ(ini.value(kFiles, "WindowHeightdef"), QStringLiteral("420"));
    EXPECT_EQ(ini.value(kFiles, "WindowLeftdef"), QStringLiteral("60"));
    EXPECT_EQ(ini.value(kFiles, "WindowTopdef"), QStringLiteral("70"));
}

TEST_F(WindowTest, AHistorySaveThatFailsIsReportedWithThePath) {
    // Tests run as root, so the ini file cannot be made read-only: a folder stands in its place.
    QDir().mkpath(iniPath());
    start();
    shutDown();
    // Exactly one message is expected: the ini failure, with no second report for the registry.
    ASSERT_EQ(prompter->messages.size(), 1) << prompter->messages.join('|').toStdString();
    EXPECT_TRUE(
        prompter->messages[0].startsWith(QStringLiteral("Unable to save Wexlo parameters in ") +
                                         iniPath() + QStringLiteral(". Err=")))
        << prompter->messages[0].toStdString();
    // Something must follow "Err=", so the message carries an error text and not just the prefix.
    EXPECT_GT(
        prompter->messages[0].size(),
        (QStringLiteral("Unable to save Wexlo parameters in ") + iniPath() + ". Err=").size());
    // The registry is still saved.
    EXPECT_TRUE(readFile(registryPath()).contains("KRVTail\\global"));
}

TEST_F(WindowTest, AReadOnlyIniFolderIsReported) {
    // The check below needs a write to a read-only folder to fail, which does not happen for root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString folder = home.path() + "/ro";
    const QString ini = folder + "/defs.ini";
    writeFile(ini, "[\\Software\\Korvane\\KRVTail\\files]\n");
    // Owner read and execute only: the ini file can be read at start-up, but writing in the folder
    // fails.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    args({"/ini=" + ini});
    start();
    shutDown();
    // Write permission is restored before the asserts, since a failing ASSERT returns at once and
    // would leave the folder locked.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(prompter->messages.size(), 1);
    // The message names the overriding ini path given with /ini, not the home's default one.
    EXPECT_TRUE(prompter->messages[0].startsWith("Unable to save Wexlo parameters in " + ini));
}

// Each window owns its alerts window: a window that goes while a newer one lives frees only
// its own, and the newer one's stays the process's alerts window until that window goes.
TEST_F(WindowTest, EachWindowFreesOnlyItsOwnAlertsWindow) {
    start();
    ASSERT_NE(FormAlerts, nullptr);
    // The second window is made before the first goes.
    start();
    // After the second start, the global alerts window is still set and is a working one, as the
    // added alert shows.
    ASSERT_NE(FormAlerts, nullptr);
    EXPECT_EQ(FormAlerts->windowTitle(), QStringLiteral("Alerts Window"));
    // One alert for a file is added to the window that is current now; it then holds exactly that
    // one line.
    FormAlerts->AddAlerte(false, QString(), QString(), QStringLiteral("/var/log/a.log"));
    EXPECT_EQ(FormAlerts->AlertLines().size(), 1);
    // Once the last window is gone, the global pointer is null: no alerts window is left behind.
    shutDown();
    EXPECT_EQ(FormAlerts, nullptr);
}

TEST_F(WindowTest, TheUserFolderIsCreatedWhenMissing) {
    // The private home starts without the user folder, so start-up and shutdown have to make it.
    ASSERT_FALSE(QFileInfo::exists(userDir()));
    start();
    shutDown();
    // Both the folder and the ini file inside it exist after shutdown, and nothing was reported.
    EXPECT_TRUE(QFileInfo(userDir()).isDir());
    EXPECT_TRUE(QFileInfo(iniPath()).isFile());
    EXPECT_TRUE(prompter->messages.isEmpty());
}

// --- Keys and activation -------------------------------------------------------------------

TEST_F(WindowTest, EscapeClosesOnlyTheActiveMainWindowWithoutModifiers) {
    TFormTail& w = start();
    w.show();
    w.activateWindow();
    // Key handling depends on which window is active, so the test waits until the main window is.
    ASSERT_TRUE(waitForMs([&] { return QApplication::activeWindow() == &w; }));
    // Keys go to a child widget, the path box, as they would from the focused control.
    QWidget* target = control<QLineEdit>(w, "EditComboBox");

    // Escape with Shift must leave the window open; only Escape with no modifier closes it.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    QApplication::sendEvent(target, &shifted);
    EXPECT_TRUE(w.isVisible());

    // An ordinary letter key also leaves the window open.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(target, &other);
    EXPECT_TRUE(w.isVisible());

    // With the alerts window active, Escape sent to it does not close the main window.
    FormAlerts->show();
    FormAlerts->activateWindow();
    ASSERT_TRUE(waitForMs([&] { return QApplication::activeWindow() == FormAlerts; }));
    QKeyEvent inAlerts(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(FormAlerts, &inAlerts);
    EXPECT_TRUE(w.isVisible());

    w.activateWindow();
    ASSERT_TRUE(waitForMs([&] { return QApplication::activeWindow() == &w; }));
    // The main window is active again, and a plain Escape to its child hides it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &escape);
    EXPECT_FALSE(w.isVisible());
    // The closing Escape is marked accepted, so it is not passed on further.
    EXPECT_TRUE(escape.isAccepted());
}

TEST_F(WindowTest, EscapeDoesNothingWhenTheOptionIsOff) {
    TFormTail& w = start();
    // With the global flag off, the same plain Escape in the active window does nothing.
    inside(w).SetGlobalParameter("allowappESCexit", false);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(waitForMs([&] { return QApplication::activeWindow() == &w; }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(control<QLineEdit>(w, "EditComboBox"), &escape);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowTest, MinimizedSwitchMinimizesOnce) {
    // The /minimized switch asks for a minimized window once it is shown.
    args({"/minimized"});
    TFormTail& w = start();
    w.show();
    // Either minimized or hidden counts as done, since both are accepted as the window's minimized
    // state.
    ASSERT_TRUE(waitForMs([&] { return w.isMinimized() || !w.isVisible(); }));
    // The request is cleared once carried out, so a later show does not minimize the window again.
    EXPECT_FALSE(inside(w).mustminimize());
    // After the window is restored by hand, it must stay normal.
    w.showNormal();
    w.activateWindow();
    EXPECT_TRUE(waitForMs([&] { return !w.isMinimized(); }));
}

// --- Debug trace ---------------------------------------------------------------------------

QStringList traceTexts(const QByteArray& log) {
    // "<stamp> [<version>] : <text><suffix>" with CR LF line ends.
    QStringList texts;
    // Each log line ends with this suffix after its text; it is removed so only the traced text is
    // left.
    const QString suffix = XApp.GetLogSFX();
    for (const QByteArray& raw : log.split('\n')) {
        // trimmed() also removes the CR left by splitting the CR LF lines on LF.
        QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty())
            continue;
        const QString marker = QStringLiteral("] : ");
        // Only the part after the first "] : " is kept, which drops the stamp and the bracketed
        // version.
        const qsizetype at = line.indexOf(marker);
        line = line.mid(at + marker.size());
        if (line.endsWith(suffix))
            line.chop(suffix.size());
        texts.append(line);
    }
    return texts;
}

TEST_F(WindowTest, DebugTraceOpensAndClosesTheRun) {
    args({"/debug"});
    start();
    shutDown();
    const QByteArray log = readFile(logPath());
    ASSERT_FALSE(log.isEmpty());
    // Every traced line carries the log version in brackets, in front of the " : " marker.
    EXPECT_TRUE(log.contains("[" + XApp.Appversion_log.toLatin1() + "] : "));
    const QStringList texts = traceTexts(log);
    ASSERT_GE(texts.size(), 6);
    EXPECT_EQ(texts.first(), QStringLiteral("Wexlo is started in DEBUG"));
    // Keeps only the window's own lines: those naming TFormTail or starting with W. This sets
    // aside traces from elsewhere that may sit between them.
    const QStringList own = [&] {
        QStringList out;
        for (const QString& t : texts)
            if (t.contains("TFormTail") || t.startsWith("W"))
                out.append(t);
        return out;
    }();
    // Parameters are loaded at start-up; at destruction the stop line comes first and then the
    // save's entry and exit lines, in that order.
    EXPECT_EQ(
        own, (QStringList{"Wexlo is started in DEBUG", "Entering : TFormTail.LoadGenParam",
                          "Exiting : TFormTail.LoadGenParam", "WEXLO has stopped normally",
                          "Entering : TFormTail.SaveGenParam", "Exiting: TFormTail.SaveGenParam"}));
    EXPECT_EQ(texts.last(), QStringLiteral("Exiting: TFormTail.SaveGenParam"));
    // The log file is written with CR LF line ends.
    EXPECT_TRUE(log.contains("\r\n"));
}

TEST_F(WindowTest, WithoutDebugNoLogFileIsCreated) {
    args({"some.log"});
    start();
    shutDown();
    // Without /debug, neither the exe folder nor the user folder gets a log file.
    EXPECT_FALSE(QFileInfo::exists(logPath()));
    EXPECT_FALSE(QFileInfo::exists(userDir() + "/wexlo_log.txt"));
}

TEST_F(WindowTest, DebugModePrefixesTheCaption) {
    args({"/DEBUG"});
    TFormTail& w = start();
    // "DEBUG - " goes in front of the usual caption, and the switch is matched in any case.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("DEBUG - WEXLO - ") + XApp.Appversion);
}

} // namespace
} // namespace wexlo
