// The main window's view options, menus and status panes, the invert labels and the histories,
// driven through the window's own controls under the offscreen platform.
#include "platform/CommandLine.h"
#include "platform/IniFile.h"
#include "settings/uList.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "tailwindow/fTailAlerts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>

namespace wexlo {
namespace {

using test::control;
using test::inside;
using test::lastLine;
using test::memo;
using test::pane;

// Each test makes its own window through the base fixture's makeWindow; log keeps the followed
// file's path so tests can append to it.
class OptionsTest : public test::MainWindowTest {
protected:
    // A window following a small file whose ticks run only when the test runs them.
    TFormTail& following(const QByteArray& text = "first\n") {
        // The file is written before the window is made and followed; follow does the first read,
        // so the view already holds the text on return.
        log = file(QStringLiteral("app.log"));
        test::writeFile(log, text);
        TFormTail& w = makeWindow(false);
        test::follow(w, log);
        return w;
    }
    // One tick whose counter has not run out: it reads only when a reload was requested.
    void quietTick(TFormTail& w) {
        // Sixty ticks remain, so this single Timer1Timer call does not run the counter out; it
        // reads only on a pending reload, then the test waits until the tick has finished.
        w.SetTicksUntilRead(60);
        w.Timer1Timer();
        ASSERT_TRUE(test::waitFor([&] { return !w.TickRunning(); }, test::kHangGuardMs));
    }
    // Finds the menu by object name on the window, then the action by object name inside that
    // menu.
    QAction* action(const TFormTail& w, const char* menu, const char* name) {
        return control<QAction>(*control<QMenu>(w, menu), name);
    }
    QString log;
};

// --- Reading options ---------------------------------------------------------------------------

TEST_F(OptionsTest, EachReadingOptionMakesTheNextTickRead) {
    // Each case names one reading option and a change to it made through the window's own control
    // or menu.
    const struct {
        const char* what;
        std::function<void(TFormTail&)> change;
    } cases[] = {
        {"Kill space",
         [](TFormTail& w) { control<QCheckBox>(w, "CheckBoxCompactSpace")->toggle(); }},
        {"tabs", [](TFormTail& w) { control<QCheckBox>(w, "CheckBoxTabs")->toggle(); }},
        {"read buffer", [](TFormTail& w) { control<QSpinBox>(w, "RzSpinEditBufKo")->stepUp(); }},
        {"lines before",
         [](TFormTail& w) { control<QSpinBox>(w, "RzSpinEditFilterHistory")->stepUp(); }},
        {"tab width", [](TFormTail& w) { control<QSpinBox>(w, "RzSpinEditTab")->stepUp(); }},
        {"Kill blank line",
         [this](TFormTail& w) { action(w, "PopupMenuTAILMemo", "ItemCompactLine")->toggle(); }},
        {"position",
         [this](TFormTail& w) { action(w, "PopupMenuPosition", "ItemPos100")->trigger(); }},
        {"R. DNS pane", [](TFormTail& w) { emit pane(w, "RzStatusPaneRDNS")->clicked(); }},
        {"state pane", [](TFormTail& w) { emit pane(w, "RzStatusPanesSTATE")->clicked(); }},
    };
    TFormTail& w = following();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a change the tick does not read: the new line stays out of the view.
        const QByteArray line = "line" + QByteArray::number(++n);
        test::appendFile(log, line + "\n");
        quietTick(w);
        // ASSERT rather than EXPECT: if the quiet tick had read, the check after the change would
        // prove nothing.
        ASSERT_NE(lastLine(w), QString::fromLatin1(line));
        c.change(w);
        // The change itself must request a reload; the next quiet tick then reads and the new line
        // becomes the last one in view.
        EXPECT_TRUE(w.ReloadRequested());
        quietTick(w);
        EXPECT_EQ(lastLine(w), QString::fromLatin1(line));
    }
}

// --- Position and encoding menus ---------------------------------------------------------------

TEST_F(OptionsTest, PositionMenuChecksTheCurrentPositionAndReadsUpToIt) {
    // 100 KB of "A" lines, then 100 KB of "B" lines.
    const QByteArray a = QByteArray(99, 'A') + '\n';
    const QByteArray b = QByteArray(99, 'B') + '\n';
    // 1000 lines of each letter at 100 bytes each with the newline: 100,000 bytes of A lines, then
    // 100,000 of B, 200,000 in all; the first read goes to the end, so the last line is a B line.
    TFormTail& w = following(a.repeated(1000) + b.repeated(1000));
    ASSERT_TRUE(lastLine(w).startsWith(u'B'));
    auto* menu = control<QMenu>(w, "PopupMenuPosition");
    // Emitting aboutToShow lets the window set the checks as it does before showing the menu; the
    // helper collects the data tags of the checked items and expects every item enabled while
    // following.
    const auto checkedTags = [&] {
        emit menu->aboutToShow();
        QList<int> tags;
        for (QAction* item : menu->actions()) {
            EXPECT_TRUE(item->isEnabled());
            if (item->isChecked())
                tags.append(item->data().toInt());
        }
        return tags;
    };
    // Right after follow only the 100 item is checked.
    EXPECT_EQ(checkedTags(), QList<int>{100});
    // Each triggered item sets the current position to its data tag and becomes the only checked
    // item.
    for (const char* name : {"ItemPos75", "ItemPos50", "ItemPos25", "ItemPos0"}) {
        SCOPED_TRACE(name);
        QAction* item = action(w, "PopupMenuPosition", name);
        item->trigger();
        EXPECT_EQ(inside(w).CurTailPosition(), item->data().toInt());
        EXPECT_EQ(checkedTags(), QList<int>{item->data().toInt()});
    }
    // At 50 the read window ends at 100,000 of the 200,000 bytes, exactly where the A lines end,
    // so the tick that the trigger's reload request allows shows no B line.
    action(w, "PopupMenuPosition", "ItemPos50")->trigger();
    quietTick(w);
    // The read window ends half way: only "A" lines are in view.
    const QString text = memo(w)->toPlainText();
    EXPECT_TRUE(text.contains(u'A'));
    EXPECT_FALSE(text.contains(u'B'));
}

TEST_F(OptionsTest, EncodingMenuIsGreyedWhileStoppedAndActsOnTheDefinition) {
    TFormTail& w = makeWindow(false);
    auto* menu = control<QMenu>(w, "PopupMenuEncoding");
    // Reports whether any item is enabled and the data tags of the checked items, after the same
    // aboutToShow the window gets before the menu opens.
    const auto state = [&] {
        emit menu->aboutToShow();
        QList<int> checked;
        bool anyEnabled = false;
        for (QAction* item : menu->actions()) {
            anyEnabled = anyEnabled || item->isEnabled();
            if (item->isChecked())
                checked.append(item->data().toInt());
        }
        return std::make_pair(anyEnabled, checked);
    };
    // Nothing is followed yet, so every encoding item is greyed.
    EXPECT_FALSE(state().first);

    TTailFileManager& files = inside(w).FileManager();
    // The default definition gets encoding 2 and the entry its own 3, so the check shows the menu
    // following the entry, not the default.
    files.TailFileList.DefTail()->SetCharEncoding(2);
    log = file(QStringLiteral("entry.log"));
    test::writeFile(log, "first\n");
    files.TailFileList.AddSimple(log, QStringLiteral("entry"));
    test::follow(w, log);
    const std::shared_ptr<TTailFile> entry = files.GetCurTailFile();
    ASSERT_NE(entry, nullptr);
    entry->SetCharEncoding(3);
    EXPECT_EQ(state(), std::make_pair(true, QList<int>{3}));

    // Picking item 5 writes to the followed entry and requests a reload.
    action(w, "PopupMenuEncoding", "EncodingItem5")->trigger();
    EXPECT_EQ(entry->GetCharEncoding(), 5);
    EXPECT_TRUE(w.ReloadRequested());
    EXPECT_EQ(state().second, QList<int>{5});
    // "Auto" on an entry gives it the default definition's encoding back.
    action(w, "PopupMenuEncoding", "EncodingItem0")->trigger();
    // The default definition itself stays at 2: Auto copies from it and does not change it.
    EXPECT_EQ(entry->GetCharEncoding(), 2);
    EXPECT_EQ(state().second, QList<int>{2});
    EXPECT_EQ(files.TailFileList.DefTail()->GetCharEncoding(), 2);

    // Stopping greys the whole menu again.
    w.SetTailStatus(tsStop);
    EXPECT_FALSE(state().first);
}

// --- Word wrap, reverse DNS, the state pane ------------------------------------------------------

TEST_F(OptionsTest, WordWrapSwitchesWrappingAndTheHorizontalBarAndShowsTheEnd) {
    // One line of 2000 characters gives the unwrapped view horizontal range; the short line after
    // it makes the end distinct from the top.
    TFormTail& w = following(QByteArray("x").repeated(2000) + "\n" + "short\n");
    TMemo* view = memo(w);
    auto* wrap = control<QCheckBox>(w, "CheckBoxWrap");
    // Going on, off, on reaches each mode from the other; the vertical bar is reset to the top
    // each time to show that a switch scrolls to the end.
    for (bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        view->verticalScrollBar()->setValue(0);
        wrap->setChecked(on);
        EXPECT_EQ(view->lineWrapMode(), on ? TMemo::WidgetWidth : TMemo::NoWrap);
        EXPECT_EQ(view->horizontalScrollBarPolicy(),
                  on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        // RzPanel3 keeps a width of 16 in both modes.
        EXPECT_EQ(control<QWidget>(w, "RzPanel3")->width(), 16);
    }
}

TEST_F(OptionsTest, ReverseDnsBoxShowsItsPaneAndTheBufferGoesToTheClipboard) {
    TFormTail& w = following("from 127.0.0.1 here\n");
    TStatusPane* rdns = pane(w, "RzStatusPaneRDNS");
    auto* box = control<QCheckBox>(w, "CheckBoxReverseDNS");
    box->setChecked(true);
    EXPECT_FALSE(rdns->isHidden());
    EXPECT_TRUE(w.ReloadRequested());
    quietTick(w);
    // The address is in the cache now, looked up or pending.
    QApplication::clipboard()->clear();
    action(w, "PopupMenuRDNS", "ShowRDNSbuffer1")->trigger();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("0; 127.0.0.1; "))) << copied.toStdString();
    EXPECT_TRUE(copied.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(copied.count(QStringLiteral("\r\n")), 1);
    box->setChecked(false);
    EXPECT_TRUE(rdns->isHidden());
}

TEST_F(OptionsTest, StatePaneClickActsOnlyWhileTailing) {
    TFormTail& w = makeWindow(false);
    // While stopped, a click on the state pane leaves the 40-tick wait as it is and requests no
    // reload.
    inside(w).FileManager().TailFileList.DefTail()->SetRefreshRate(7);
    w.SetTicksUntilRead(40);
    QTest::mouseClick(pane(w, "RzStatusPanesSTATE"), Qt::LeftButton);
    EXPECT_EQ(inside(w).RefreshCounter(), 40);
    EXPECT_FALSE(w.ReloadRequested());

    log = file(QStringLiteral("app.log"));
    test::writeFile(log, "first\n");
    test::follow(w, log);
    // While following, a click shortens the wait to the refresh rate: 40 becomes 7 and a reload is
    // requested, while a wait of 3, already shorter, is kept.
    w.SetTicksUntilRead(40);
    QTest::mouseClick(pane(w, "RzStatusPanesSTATE"), Qt::LeftButton);
    EXPECT_EQ(inside(w).RefreshCounter(), 7);
    EXPECT_EQ(inside(w).CurRefreshRate(), 7);
    EXPECT_TRUE(w.ReloadRequested());
    // A shorter wait stays as it is.
    w.SetTicksUntilRead(3);
    QTest::mouseClick(pane(w, "RzStatusPanesSTATE"), Qt::LeftButton);
    EXPECT_EQ(inside(w).RefreshCounter(), 3);
}

// --- The view's mouse state and the top panel ----------------------------------------------------

TEST_F(OptionsTest, AHeldButtonOnTheViewIsClearedByItsReleaseOrByTheViewMenu) {
    TFormTail& w = makeWindow(false);
    QWidget* viewport = memo(w)->viewport();
    // Press sets the held flag and release clears it, for each of the three buttons.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(viewport, button);
        EXPECT_TRUE(inside(w).MouseButtonDown());
        QTest::mouseRelease(viewport, button);
        EXPECT_FALSE(inside(w).MouseButtonDown());
    }
    auto* menu = control<QMenu>(w, "PopupMenuTAILMemo");
    // With a right button held, either the view menu's aboutToShow or its aboutToHide clears the
    // flag with no release.
    for (auto signal : {&QMenu::aboutToShow, &QMenu::aboutToHide}) {
        QTest::mousePress(viewport, Qt::RightButton);
        ASSERT_TRUE(inside(w).MouseButtonDown());
        emit(menu->*signal)();
        EXPECT_FALSE(inside(w).MouseButtonDown());
    }
}

TEST_F(OptionsTest, HidingTheTopPanelTwiceMovesTheTailZoneOnce) {
    TFormTail& w = makeWindow(false);
    w.show();
    // Geometry is only settled once the window is exposed; the zone's rectangle at that point is
    // the shown reference.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QWidget* zone = control<QWidget>(w, "RzPanelTailZone");
    auto* hide = control<QToolButton>(w, "SpeedButtonHidePanel");
    auto* show = control<QToolButton>(w, "SpeedButtonShowPanel");
    const QRect shown = zone->geometry();
    // Waits until the zone's top edge reaches the given value, since the layout may move it only
    // after further events.
    const auto settled = [&](int top) {
        return test::waitFor([&] { return zone->geometry().top() == top; }, test::kHangGuardMs);
    };
    hide->click();
    ASSERT_TRUE(
        test::waitFor([&] { return zone->geometry().top() < shown.top(); }, test::kHangGuardMs));
    const QRect hidden = zone->geometry();
    // Hiding moves only the top edge up; the bottom stays, the panel counts as maximized and the
    // two buttons trade places.
    EXPECT_EQ(hidden.bottom(), shown.bottom());
    EXPECT_TRUE(inside(w).TailPanelMaximized());
    EXPECT_TRUE(hide->isHidden());
    EXPECT_FALSE(show->isHidden());
    // A second hide (the button is hidden, but its handler may still be reached) does nothing.
    emit hide->clicked();
    QApplication::processEvents();
    EXPECT_EQ(zone->geometry(), hidden);
    show->click();
    ASSERT_TRUE(settled(shown.top()));
    EXPECT_EQ(zone->geometry(), shown);
    EXPECT_FALSE(inside(w).TailPanelMaximized());
    EXPECT_FALSE(hide->isHidden());
    EXPECT_TRUE(show->isHidden());
    // A second show likewise leaves the zone where it is.
    emit show->clicked();
    QApplication::processEvents();
    EXPECT_EQ(zone->geometry(), shown);
}

// --- Invert labels and the filter history
// ----------------------------------------------------------

TEST_F(OptionsTest, InvertLabelsToggleAndReloadOnlyWhileTailing) {
    // Each case pairs an invert label with the accessor that reads its flag.
    const struct {
        const char* label;
        bool (TFormTailTestAccess::*flag)() const;
    } cases[] = {{"RzLabelFilter", &TFormTailTestAccess::InvertFilter},
                 {"RzLabelAlert", &TFormTailTestAccess::InvertAlert}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TFormTail& w = makeWindow(false);
        auto* label = control<QLabel>(w, c.label);
        // While stopped, a right click toggles the flag without a reload request; once following,
        // a left click toggles it back and does request one, so either button toggles.
        QTest::mouseClick(label, Qt::RightButton);
        EXPECT_TRUE((inside(w).*c.flag)());
        EXPECT_FALSE(w.ReloadRequested());
        log = file(QStringLiteral("app.log"));
        test::writeFile(log, "first\n");
        test::follow(w, log);
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_FALSE((inside(w).*c.flag)());
        EXPECT_TRUE(w.ReloadRequested());
    }
}

// The filter ERR keeps only the one matching line; inverting it keeps the other two, in file
// order.
TEST_F(OptionsTest, InvertedFilterKeepsTheLinesThatDoNotMatch) {
    TFormTail& w = following("keep one\ndrop ERR\nkeep two\n");
    control<QComboBox>(w, "RzComboBoxFilter")->setEditText(QStringLiteral("ERR"));
    control<QCheckBox>(w, "CheckBoxFilter")->setChecked(true);
    quietTick(w);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("drop ERR"));
    QTest::mouseClick(control<QLabel>(w, "RzLabelFilter"), Qt::LeftButton);
    quietTick(w);
    EXPECT_EQ(memo(w)->toPlainText(), QStringLiteral("keep one\nkeep two"));
}

// The three texts differ only in case or wording; removing "error" drops only the item equal to it
// and leaves the typed text in the box.
TEST_F(OptionsTest, RemoveFromFilterComboDeletesOnlyTheExactText) {
    TFormTail& w = makeWindow(false);
    auto* box = control<QComboBox>(w, "RzComboBoxFilter");
    for (const char* text : {"error", "Error", "warn"}) {
        box->setEditText(QString::fromLatin1(text));
        action(w, "PopupMenuFilter", "Addtofiltercombo1")->trigger();
    }
    ASSERT_EQ(box->count(), 3);
    box->setEditText(QStringLiteral("error"));
    action(w, "PopupMenuFilter", "Removefromfiltercombo1")->trigger();
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    EXPECT_EQ(items, (QStringList{"Error", "warn"}));
    EXPECT_EQ(box->currentText(), QStringLiteral("error"));
}

// A shown, active window whose filter and alert histories each hold "Error", and a file with
// lines of both letter cases, driven from the keyboard and the mouse as a user does: every event
// goes through the window, which hands it to the focused control or to an open popup.
class TypedHistoryTest : public OptionsTest {
protected:
    // The ini file seeds each history with one "Error" entry before the window is made, so the new
    // window loads them.
    TFormTail& shownWindow() {
        test::writeFile(home.iniPath(), "[\\Software\\Korvane\\KRVTail\\filter]\nFilter0=Error\n"
                                        "[\\Software\\Korvane\\KRVTail\\alarm]\nAlarm0=Error\n");
        log = file(QStringLiteral("app.log"));
        test::writeFile(log, "Error one\nerror two\n");
        TFormTail& w = makeWindow(false);
        w.show();
        w.activateWindow();
        // EXPECT, not ASSERT, because this helper returns a reference and cannot return early.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }
    // A click of button on control, at its centre.
    static void click(TFormTail& w, QWidget* control, Qt::MouseButton button = Qt::LeftButton) {
        // The click goes to the window's handle at the control's centre mapped into window
        // coordinates, so Qt routes it to the control as it would real input.
        QTest::mouseClick(w.windowHandle(), button, Qt::NoModifier,
                          control->mapTo(&w, control->rect().center()));
    }
    // Clicks into box, empties it and types text.
    static void typeInto(TFormTail& w, QComboBox* box, const QString& text) {
        // Keys go to the window handle, so the box must hold the focus; Ctrl+A and Backspace empty
        // it, and each character is sent as a Latin-1 key.
        click(w, box->lineEdit());
        ASSERT_TRUE(box->lineEdit()->hasFocus());
        QTest::keyClick(w.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.windowHandle(), Qt::Key_Backspace);
        for (QChar c : text)
            QTest::keyClick(w.windowHandle(), c.toLatin1());
    }
    // Right-clicks the filter box and picks item from its menu.
    static void pickFromFilterMenu(TFormTail& w, const char* item) {
        auto* box = control<QComboBox>(w, "RzComboBoxFilter");
        auto* menu = control<QMenu>(w, "PopupMenuFilter");
        // A right click opens the menu; the item is clicked through the menu's own window at its
        // centre, and the wait for the menu to close lets the action take effect first.
        click(w, box->lineEdit(), Qt::RightButton);
        ASSERT_TRUE(test::waitFor([&] { return menu->isVisible(); }, test::kHangGuardMs));
        QAction* action = control<QAction>(*menu, item);
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(action).center());
        ASSERT_TRUE(test::waitFor([&] { return !menu->isVisible(); }, test::kHangGuardMs));
    }
    static QStringList items(const QComboBox* box) {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list.append(box->itemText(i));
        return list;
    }
};

TEST_F(TypedHistoryTest, TheFilterBoxKeepsWhatWasTypedAndTheHistoryActsOnIt) {
    TFormTail& w = shownWindow();
    auto* box = control<QComboBox>(w, "RzComboBoxFilter");
    ASSERT_EQ(items(box), QStringList{"Error"});

    // After Return the box keeps the lower-case text instead of the history's "Error".
    typeInto(w, box, QStringLiteral("error"));
    QTest::keyClick(w.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(box->currentText(), QStringLiteral("error"));

    // What the history suggests stays a suggestion until it is picked.
    typeInto(w, box, QStringLiteral("Err"));
    QTest::keyClick(w.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(box->currentText(), QStringLiteral("Err"));

    // Start filters on the typed text.
    control<QCheckBox>(w, "CheckBoxFilter")->setChecked(true);
    control<QLineEdit>(w, "EditComboBox")->setText(log);
    typeInto(w, box, QStringLiteral("error"));
    // Start filters with "error", and only "error two" shows, so "Error one" is not matched; the
    // box keeps its text after start.
    click(w, control<QPushButton>(w, "RzBitBtnStart"));
    ASSERT_EQ(w.TailStatus(), tsStart);
    EXPECT_TRUE(test::waitFor([&] { return memo(w)->toPlainText() == QStringLiteral("error two"); },
                              test::kHangGuardMs))
        << memo(w)->toPlainText().toStdString();
    EXPECT_EQ(box->currentText(), QStringLiteral("error"));
    w.SetTailStatus(tsStop);

    // The box's menu adds and removes the exact text.
    typeInto(w, box, QStringLiteral("error"));
    // Removing "error" finds no exact item, so the history is unchanged; adding then puts it after
    // "Error", and removing again deletes only that item.
    pickFromFilterMenu(w, "Removefromfiltercombo1");
    EXPECT_EQ(box->currentText(), QStringLiteral("error"));
    EXPECT_EQ(items(box), QStringList{"Error"});
    pickFromFilterMenu(w, "Addtofiltercombo1");
    EXPECT_EQ(box->currentText(), QStringLiteral("error"));
    EXPECT_EQ(items(box), (QStringList{"Error", "error"}));
    pickFromFilterMenu(w, "Removefromfiltercombo1");
    EXPECT_EQ(box->currentText(), QStringLiteral("error"));
    EXPECT_EQ(items(box), QStringList{"Error"});
}

TEST_F(TypedHistoryTest, TheAlertBoxKeepsWhatWasTypedAndItsCheckBoxAddsIt) {
    TFormTail& w = shownWindow();
    auto* box = control<QComboBox>(w, "RzComboBoxAlarm");
    ASSERT_EQ(items(box), QStringList{"Error"});
    typeInto(w, box, QStringLiteral("error"));
    QTest::keyClick(w.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(box->currentText(), QStringLiteral("error"));
    // Checking the alert box adds its text to the history after "Error", leaving the typed text in
    // place.
    click(w, control<QCheckBox>(w, "CheckBoxAlert"));
    ASSERT_TRUE(control<QCheckBox>(w, "CheckBoxAlert")->isChecked());
    EXPECT_EQ(box->currentText(), QStringLiteral("error"));
    EXPECT_EQ(items(box), (QStringList{"Error", "error"}));
}

TEST_F(OptionsTest, AlarmIconShowsExactlyWhenTheAlertSetupCanFire) {
    const QString sound = file(QStringLiteral("ding.wav"));
    test::writeFile(sound, "RIFF");
    const QString missing = file(QStringLiteral("missing.wav"));
    const struct {
        const char* what;
        // Sound alert on and its file present; mail on, server set, address set; file-change sound
        // on and its file present; then the alert text, the box state and whether the icon should
        // show.
        bool sound, soundExists, mail, server, address, changeSound, changeExists;
        QString alert;
        bool boxOn;
        bool shown;
    } cases[] = {
        {"nothing set up", false, false, false, false, false, false, false, "x", true, false},
        {"alert sound", true, true, false, false, false, false, false, "x", true, true},
        {"alert sound, box off", true, true, false, false, false, false, false, "x", false, false},
        {"alert sound without its file", true, false, false, false, false, false, false, "x", true,
         false},
        {"alert sound, empty text", true, true, false, false, false, false, false, "", true, false},
        {"mail", false, false, true, true, true, false, false, "x", true, true},
        {"mail without server", false, false, true, false, true, false, false, "x", true, false},
        {"mail without address", false, false, true, true, false, false, false, "x", true, false},
        {"mail alone, empty text", false, false, true, true, true, false, false, "", true, false},
        {"file-change sound, empty text", false, false, false, false, false, true, true, "", true,
         true},
        {"file-change sound, a text", false, false, false, false, false, true, true, "x", true,
         false},
        {"file-change sound without its file", false, false, false, false, false, true, false, "",
         true, false},
    };
    // By the cases, the icon shows only with the box on and either a non-empty text with a sound
    // whose file exists or with mail, server and address all set, or an empty text with a
    // file-change sound whose file exists.
    TFormTail& w = makeWindow(false);
    TBaseTailFile& def = *inside(w).FileManager().TailFileList.DefTail();
    auto* box = control<QCheckBox>(w, "CheckBoxAlert");
    auto* alert = control<QComboBox>(w, "RzComboBoxAlarm");
    QWidget* icon = control<QWidget>(w, "ImageAlarm");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        def.SetAlertPlaySound(c.sound);
        def.SetAlertSoundFile(c.soundExists ? sound : missing);
        def.SetAlertSendEMAIL(c.mail);
        inside(w).SetGlobalParameter("smtpserver", QString(c.server ? "127.0.0.1" : ""));
        def.SetAlertEMAIL(c.address ? "ops@example.org" : "");
        def.SetAlertFileChangePlaySound(c.changeSound);
        def.SetAlertFileChangeSoundFile(c.changeExists ? sound : missing);
        // A change of the text or of the box updates the icon.
        box->setChecked(!c.boxOn);
        alert->setEditText(c.alert + QStringLiteral("?"));
        box->setChecked(c.boxOn);
        alert->setEditText(c.alert);
        EXPECT_EQ(!icon->isHidden(), c.shown);
    }
}

TEST_F(OptionsTest, StartingADefinitionWithItsAlertOnAddsItsTextToTheHistory) {
    // With the alert on and "panic" as its text, following puts "panic" in the alert history as
    // its only item.
    TFormTail& w = makeWindow(false);
    TBaseTailFile& def = *inside(w).FileManager().TailFileList.DefTail();
    def.SetAlarm(true);
    def.SetAlarmStr(QStringLiteral("panic"));
    log = file(QStringLiteral("app.log"));
    test::writeFile(log, "first\n");
    test::follow(w, log);
    auto* alert = control<QComboBox>(w, "RzComboBoxAlarm");
    ASSERT_EQ(alert->count(), 1);
    EXPECT_EQ(alert->itemText(0), QStringLiteral("panic"));
    // A filter text a definition puts in does not enter the filter history by itself.
    def.SetFilterStr(QStringLiteral("ERR"));
    w.SetTailStatus(tsStop);
    test::follow(w, log);
    EXPECT_EQ(control<QComboBox>(w, "RzComboBoxFilter")->count(), 0);
}

TEST_F(OptionsTest, HistoriesRoundTripOddValuesAndNeverWriteALineBreak) {
    const QStringList odd = {QStringLiteral("a;b#c"),     QStringLiteral("back\\slash"),
                             QStringLiteral("[section]"), QStringLiteral("\"quoted\""),
                             QStringLiteral("key=value"), QStringLiteral("caf\u00e9 \u65e5\u672c")};
    {
        TFormTail& w = makeWindow(false);
        auto* filter = control<QComboBox>(w, "RzComboBoxFilter");
        for (const QString& text : odd) {
            filter->setEditText(text);
            action(w, "PopupMenuFilter", "Addtofiltercombo1")->trigger();
        }
        // A pasted text with line breaks that would forge a key and a section.
        control<QComboBox>(w, "RzComboBoxAlarm")
            ->setEditText(QStringLiteral("one\r\nAlarm1=forged\n[x]"));
        // Checking the box adds the text with line breaks to the alert history; resetting the
        // window writes the ini file.
        control<QCheckBox>(w, "CheckBoxAlert")->setChecked(true);
        window.reset();
    }
    const QByteArray written = test::readFile(home.iniPath());
    // Neither the forged key nor the forged section starts a line of its own in the written file.
    EXPECT_FALSE(written.contains("\nAlarm1=")) << written.toStdString();
    EXPECT_FALSE(written.contains("\n[x]"));

    TFormTail& w = makeWindow(false);
    auto* filter = control<QComboBox>(w, "RzComboBoxFilter");
    QStringList loaded;
    for (int i = 0; i < filter->count(); ++i)
        loaded.append(filter->itemText(i));
    QStringList expected = odd;
    // Sorted case-insensitively, ties broken by exact comparison, matching the order in which the
    // loaded filter history comes back.
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    EXPECT_EQ(loaded, expected);
    auto* alarm = control<QComboBox>(w, "RzComboBoxAlarm");
    ASSERT_EQ(alarm->count(), 1);
    // Each line break comes back as one space per character, so CR LF gives two and LF one:
    // "one\r\nAlarm1=forged\n[x]" becomes "one  Alarm1=forged [x]".
    EXPECT_EQ(alarm->itemText(0), QStringLiteral("one  Alarm1=forged [x]"));
}

} // namespace
} // namespace wexlo
