// The main window's openers of the configuration panel and the file manager, with the real
// dialogs under the offscreen platform: what each way of closing them saves or loads again (real
// ini and registry files in a private home), how tailing a growing file and the view's colour
// coding pause around them, and "Add to File Manager".
#include "dialogs/ModalResult.h"
#include "dialogs/StandardWindowDialogs.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <deque>
#include <functional>
#include <memory>

namespace wexlo {
namespace {

using test::appendFile;
using test::control;
using test::readFile;
using test::waitFor;
using test::writeFile;

// Section header that writeIni puts before every body, so each test writes only its keys.
const QByteArray kSection = "[\\Software\\Korvane\\KRVTail\\files]\n";
// Family the stubbed font chooser always returns; the panel test first asserts the path box does
// not already use it.
const QString kChosenFont = QStringLiteral("Wexlo Test Sans");
// A platform colour value (0x00BBGGRR): green.
constexpr int32_t kChosenColour = 0x00FF00;

// How a test closes a dialog.
enum class Close { Ok, Cancel, CloseBox };

// Readable names for SCOPED_TRACE, so a failing case shows how its dialog was closed.
const char* closeName(Close how) {
    switch (how) {
    case Close::Ok:
        return "OK";
    case Close::Cancel:
        return "Cancel";
    case Close::CloseBox:
        return "close box";
    }
    // Reached only for a value outside the enum; keeps every path returning a string.
    return "?";
}

// OK and Cancel press the dialog's real buttons so its own handlers run; the close box path calls
// close() as the title bar would.
void closeWith(QDialog& dialog, Close how) {
    switch (how) {
    case Close::Ok:
        QTest::mouseClick(control<QPushButton>(dialog, "BitBtnOk"), Qt::LeftButton);
        break;
    case Close::Cancel:
        QTest::mouseClick(control<QPushButton>(dialog, "BitBtnCancel"), Qt::LeftButton);
        break;
    case Close::CloseBox:
        dialog.close();
        break;
    }
}

// A private home and a shown window with the real dialogs. Each dialog the window shows runs
// the next script the test queued, from the dialog's own event loop; the dialogs' questions are
// answered from a queue (Yes once it is empty).
class DialogOpenersTest : public test::MainWindowTest {
protected:
    using Script = std::function<void(QDialog&)>;

    // Replaces every chooser and message box with a stub, so no real dialog other than the panel
    // and the manager ever blocks, and every modal dialog passes through runNextScript before its
    // loop starts.
    TFormTail& make(bool worker = true) {
        makeWindow(worker);
        TWindowDialogServices services;
        services.param.chooseFontFamily = [](QWidget*, const QString&) {
            return std::optional<QString>(kChosenFont);
        };
        services.param.chooseColor = [](QWidget*, int32_t) {
            return std::optional<int32_t>(kChosenColour);
        };
        services.param.openFolder = [](const QString&) {};
        services.param.info = [this](QWidget*, const QString& text) { messages.append(text); };
        services.param.error = [this](QWidget*, const QString& text) { messages.append(text); };
        // Records the question and pops the next queued answer; with the queue {false, true} the
        // first question gets No and the second Yes, and any further question gets Yes.
        services.param.askYesNo = [this](QWidget*, const QString&, const QString& text) {
            questions.append(text);
            if (answers.empty())
                return true;
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        services.manager.chooseOpenFile = [](QWidget*, const QString&) { return QString(); };
        services.manager.chooseFont = [](QWidget*, TFontValue&) { return false; };
        services.manager.openFolder = [](const QString&) {};
        services.manager.info = [this](QWidget*, const QString& text) { messages.append(text); };
        services.manager.error = [this](QWidget*, const QString& text) { messages.append(text); };
        services.beforeExec = [this](QDialog& dialog) { runNextScript(dialog); };
        window->SetDialogs(std::make_unique<TStandardWindowDialogs>(std::move(services)));
        // A 20 ms tick keeps the waits for new lines in the tests short.
        test::tickTimer(*window)->setInterval(20);
        window->resize(630, 410);
        window->show();
        return *window;
    }

    // Scripts are consumed in queue order, one for each dialog shown.
    void onNextDialog(Script script) { scripts.push_back(std::move(script)); }

    // Counts every dialog shown; one with no queued script fails the test and is cancelled, so the
    // test still goes on.
    void runNextScript(QDialog& dialog) {
        ++shown;
        Script script = [](QDialog& d) {
            ADD_FAILURE() << "a dialog no test expected";
            d.done(mrCancel);
        };
        if (!scripts.empty()) {
            script = std::move(scripts.front());
            scripts.pop_front();
        }
        // The zero delay runs the script once the dialog's own event loop is running; with the
        // dialog as context, Qt drops both timers if the dialog is destroyed first, so the
        // captured reference is never used after that.
        QTimer::singleShot(0, &dialog, [&dialog, script] { script(dialog); });
        // Only a hang guard: a script always closes its dialog.
        QTimer::singleShot(test::kHangGuardMs, &dialog, [&dialog] {
            ADD_FAILURE() << "the dialog was left open";
            dialog.done(mrCancel);
        });
    }

    // The panel saves into this file in the private home; tests read it before and after.
    QString registryPath() const { return home.userDir() + "/registry.reg"; }
    QString schemePath() const { return home.userDir() + "/wexlo_CC.ini"; }
    QLineEdit* pathBox() const { return control<QLineEdit>(*window, "EditComboBox"); }
    TTailFileManager& manager() const { return test::inside(*window).FileManager(); }
    TTailFileList& list() const { return manager().TailFileList; }
    // Replaces the whole ini file with the section header and the body.
    void writeIni(const QByteArray& body) { writeFile(home.iniPath(), kSection + body); }

    // Fixture state survives the loops of a test, so tests reset shown and answers themselves
    // between cases.
    std::deque<Script> scripts;
    std::deque<bool> answers;
    QStringList questions;
    QStringList messages;
    int shown = 0;
};

// --- The configuration panel ------------------------------------------------------------------

TEST_F(DialogOpenersTest,
       ThePanelSavesAndTakesItsFontOnlyOnOkAndItsWrittenColoursShowAfterAnyClose) {
    // The last case unticks the thread box so OK asks a question; No leaves the panel open with
    // the values already written, and the Yes queued after it answers any later question.
    const struct {
        const char* name;
        bool threadBoxUnchecked; // OK asks first: No keeps the panel open with the values written
        Close close;
        bool saved;
        bool coloursWritten;
    } cases[] = {
        {"OK", false, Close::Ok, true, true},
        {"Cancel", false, Close::Cancel, false, false},
        {"close box", false, Close::CloseBox, false, false},
        {"OK answered No, then Cancel", true, Close::Cancel, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFormTail& w = make();
        // Noon and a 2^24 colour count fix the time of day and colour depth the window reads, so
        // the palette check below depends on neither the clock nor the display.
        w.SetTimeOfDayForTesting([] { return QTime(12, 0); });
        w.SetDisplayColorCountForTesting([] { return uint64_t(1) << 24; });
        const QByteArray registryBefore = readFile(registryPath());
        const QString fontBefore = pathBox()->font().family();
        const QColor windowBefore = w.palette().color(QPalette::Window);
        ASSERT_NE(fontBefore, kChosenFont);
        ASSERT_NE(windowBefore, QColor(0, 255, 0));
        // Drops answers left over from a previous case.
        answers.clear();
        if (c.threadBoxUnchecked)
            answers = {false, true};
        onNextDialog([&c](QDialog& panel) {
            QTest::mouseClick(control<QPushButton>(panel, "RzBitBtnFont"), Qt::LeftButton);
            QTest::mouseClick(control<QPushButton>(panel, "RzColorEdit_GUIDay"), Qt::LeftButton);
            if (c.threadBoxUnchecked) {
                control<QCheckBox>(panel, "CheckBoxUseTHREAD")->setChecked(false);
                closeWith(panel, Close::Ok);
                // An ASSERT inside the script only leaves the lambda, so a failure here skips the
                // Cancel and the hang guard closes the panel.
                ASSERT_TRUE(panel.isVisible()) << "No keeps the panel open";
            }
            closeWith(panel, c.close);
        });
        w.SpeedButtonControlPanelClick();
        // One dialog per opener; reset because the fixture is shared by all cases.
        EXPECT_EQ(shown, 1);
        shown = 0;

        const QByteArray registry = readFile(registryPath());
        if (c.saved) {
            EXPECT_TRUE(registry.contains("\"pathcombofontname\"=\"" + kChosenFont.toUtf8() + "\""))
                << registry.toStdString();
            EXPECT_EQ(pathBox()->font().family(), kChosenFont);
        } else {
            EXPECT_EQ(registry, registryBefore);
            EXPECT_EQ(pathBox()->font().family(), fontBefore);
        }
        // The colour is checked on the parameters in every case, since writing them and saving
        // them differ in the last case.
        EXPECT_EQ(test::inside(w).GlobalParameters().rec.Colors.GUIColor_Day == kChosenColour,
                  c.coloursWritten);
        EXPECT_EQ(w.palette().color(QPalette::Window),
                  c.coloursWritten ? QColor(0, 255, 0) : windowBefore);
        window.reset();
        // Removing the saved file stops the next window from loading the chosen font, which would
        // make its ASSERT_NE on the font fail.
        QFile::remove(registryPath());
    }
}

// Each opener shows the same panel on a different page; the script records the page index and its
// tab text before cancelling.
TEST_F(DialogOpenersTest, ControlPanelOpensOnGeneralAndAboutWexloOnAboutAndInfos) {
    TFormTail& w = make();
    const struct {
        const char* name;
        std::function<void()> open;
        int page;
        const char* tab;
    } cases[] = {
        {"control panel button",
         [&] {
             QTest::mouseClick(control<QToolButton>(w, "SpeedButtonControlPanel"), Qt::LeftButton);
         },
         0, "General"},
        {"About Wexlo", [&] { control<QAction>(w, "AboutWexlo1")->trigger(); }, 3,
         "About and infos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int page = -1;
        QString tab;
        onNextDialog([&](QDialog& panel) {
            auto* pages = control<QTabWidget>(panel, "PageControl1");
            page = pages->currentIndex();
            // Removes the ampersands that mark keyboard mnemonics in tab labels.
            tab = pages->tabText(page).remove(u'&');
            closeWith(panel, Close::Cancel);
        });
        c.open();
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(tab, QString::fromLatin1(c.tab));
    }
    // One panel was shown for each opener.
    EXPECT_EQ(shown, 2);
}

// --- Pausing ----------------------------------------------------------------------------------

TEST_F(DialogOpenersTest, TailingStopsWhileADialogIsOpenAndTakesItsStatusAgainAfterwards) {
    // Each dialog is opened while tailing with the worker, while tailing on the UI thread, and
    // while stopped.
    const struct {
        const char* dialog;
        bool tailing;
        bool worker;
    } cases[] = {
        {"panel", true, true},   {"panel", true, false},   {"panel", false, true},
        {"manager", true, true}, {"manager", true, false}, {"manager", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + (c.tailing ? " tailing" : " stopped") +
                     (c.worker ? " worker" : " UI thread"));
        const QString log = file("growing.log");
        writeFile(log, "one\n");
        TFormTail& w = make(c.worker);
        if (c.tailing) {
            test::startTailing(w, log);
            ASSERT_TRUE(waitFor([&] { return test::lastLine(w) == "one"; }))
                << test::lastLine(w).toStdString();
        } else {
            pathBox()->setText(log);
        }
        // Start values are the opposite of the expected ones, so a script that never ran fails
        // every check.
        int statusInside = -1;
        bool timerInside = true;
        bool tickInside = true;
        QString stateInside;
        onNextDialog([&](QDialog& dialog) {
            statusInside = w.TailStatus();
            timerInside = test::tickTimer(w)->isActive();
            tickInside = w.TickRunning();
            stateInside = test::pane(w, "RzStatusPanesSTATE")->text();
            // What grows while the dialog is open is read only once tailing goes on.
            appendFile(log, "two\n");
            closeWith(dialog, Close::Ok);
        });
        if (QString(c.dialog) == "panel")
            w.SpeedButtonControlPanelClick();
        else
            w.SpeedButtonManagerClick();
        EXPECT_EQ(statusInside, tsStop);
        EXPECT_FALSE(timerInside);
        EXPECT_FALSE(tickInside);
        EXPECT_EQ(stateInside, "STOPPED");
        // After the dialog the window returns to the status it had before opening it.
        EXPECT_EQ(w.TailStatus(), c.tailing ? tsStart : tsStop);
        if (c.tailing) {
            appendFile(log, "three\n");
            EXPECT_TRUE(waitFor([&] { return test::lastLine(w) == "three"; }))
                << test::lastLine(w).toStdString();
            // The line written while the dialog was open comes before the later one, so nothing
            // was lost during the pause.
            EXPECT_TRUE(test::memo(w)->toPlainText().contains("two\nthree"));
        } else {
            // A file that was never followed stays unread, and the tick timer stays off after the
            // dialog.
            EXPECT_EQ(test::memo(w)->toPlainText(), "");
            EXPECT_FALSE(test::tickTimer(w)->isActive());
        }
        window.reset();
    }
}

// A click that arrives while a UI-thread tick is running must not open a dialog inside that tick;
// the dialog opens after the tick ends and still stops tailing while it is shown.
TEST_F(DialogOpenersTest, ADialogAskedForWhileATickRunsOnTheUiThreadOpensOnceItHasEnded) {
    const QString log = file("busy.log");
    writeFile(log, "one\n");
    for (const char* dialog : {"panel", "manager", "add"}) {
        SCOPED_TRACE(dialog);
        TFormTail& w = make(false);
        test::follow(w, log);
        ASSERT_EQ(test::lastLine(w), "one");
        int statusInside = -1;
        onNextDialog([&](QDialog& d) {
            statusInside = w.TailStatus();
            closeWith(d, Close::Cancel);
        });
        // Maps each case name to the tool button that opens its dialog.
        const char* button = QString(dialog) == "panel"     ? "SpeedButtonControlPanel"
                             : QString(dialog) == "manager" ? "SpeedButtonManager"
                                                            : "SpeedButtonAddManager";
        // A click while a tick on this thread processes events.
        ASSERT_TRUE(test::duringTick(w, [&] {
            QTest::mouseClick(control<QToolButton>(w, button), Qt::LeftButton);
            EXPECT_EQ(shown, 0);
            // Nothing has run yet: no dialog is shown and Add to File Manager has not added the
            // name.
            EXPECT_EQ(list().Count(), 0) << "nothing is added before the dialog opens";
        }));
        // Still not shown right after the tick; the deferred opening needs waitFor to process
        // events.
        EXPECT_EQ(shown, 0);
        ASSERT_TRUE(waitFor([&] { return shown == 1; }));
        shown = 0;
        EXPECT_EQ(statusInside, tsStop);
        // Tailing, begun by follow, runs again once the dialog is closed.
        EXPECT_EQ(w.TailStatus(), tsStart);
        window.reset();
    }
}

TEST_F(DialogOpenersTest, AWindowClosedWhileADialogIsOpenDoesNotTailAgain) {
    const QString log = file("closed.log");
    writeFile(log, "one\n");
    for (const char* dialog : {"panel", "manager"}) {
        SCOPED_TRACE(dialog);
        TFormTail& w = make();
        test::startTailing(w, log);
        // Closes the main window from inside the dialog, then ends the dialog itself.
        onNextDialog([&](QDialog& d) {
            w.close();
            d.reject();
        });
        if (QString(dialog) == "panel")
            w.SpeedButtonControlPanelClick();
        else
            w.SpeedButtonManagerClick();
        EXPECT_EQ(shown, 1);
        shown = 0;
        // A window closed during the dialog stays stopped, with its timer off.
        EXPECT_EQ(w.TailStatus(), tsStop);
        EXPECT_FALSE(test::tickTimer(w)->isActive());
        window.reset();
        // The window's close ended every event loop and keeps new ones from running until
        // the application's own loop has run again.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        // Returns once the queued exit runs, giving the application's loop one pass so the next
        // case's dialog can run.
        QCoreApplication::exec();
    }
}

// The manager, while open, takes the view's colour coding away and shows NONE in the colour pane;
// after the dialog the same scheme is back, whether the window was tailing or stopped.
TEST_F(DialogOpenersTest, TheViewHasNoColourCodingWhileTheManagerIsOpenAndItsSchemeAfterwards) {
    // One scheme, web, with a single rule for lines matching *ERROR*.
    writeFile(schemePath(), "[web]\nRuleName0=errors\nRuleScope0=line\nSimpleMatch0x0=*ERROR*\n"
                            "BackColor0=$0000FF\n");
    const QString log = file("web.log");
    writeFile(log, "ERROR one\n");
    // The log's entry and the stopped default both name web, so each branch begins painting with
    // it.
    writeIni("Path0=" + log.toUtf8() + "\nColorCoding0=web\nSTOPColorCodingdef=web\n");
    for (const bool tailing : {true, false}) {
        SCOPED_TRACE(tailing ? "tailing" : "stopped");
        TFormTail& w = make();
        // True only when the view holds the very scheme object found in the list and colouring is
        // enabled; a scheme that is not found gives false.
        const auto paintsWithWeb = [&] {
            const auto scheme = list().CCList().Find("web");
            return scheme && test::memo(w)->ColorCoding() == scheme && test::memo(w)->EnableColor();
        };
        if (tailing) {
            test::startTailing(w, log);
        } else {
            pathBox()->setText(log);
            w.SetTailStatus(tsStop);
            // While stopped the scheme is chosen from the colour menu, matching the action's data
            // against the scheme name.
            for (QAction* item : control<QMenu>(w, "PopupMenuColor")->actions()) {
                if (item->data().toString() == "web")
                    item->trigger();
            }
        }
        ASSERT_TRUE(paintsWithWeb());
        bool coloured = true;
        QString paneInside;
        onNextDialog([&](QDialog& dialog) {
            // Either enabled colouring or a scheme still attached counts as coloured.
            coloured = test::memo(w)->EnableColor() || test::memo(w)->ColorCoding() != nullptr;
            paneInside = test::pane(w, "RzStatusPaneCOLOR")->text();
            closeWith(dialog, Close::Cancel);
        });
        QTest::mouseClick(control<QToolButton>(w, "SpeedButtonManager"), Qt::LeftButton);
        EXPECT_EQ(shown, 1);
        shown = 0;
        EXPECT_FALSE(coloured);
        EXPECT_EQ(paneInside, "- NONE -");
        EXPECT_TRUE(paintsWithWeb());
        EXPECT_EQ(test::inside(w).CurColorCodingName(), "web");
        EXPECT_EQ(test::pane(w, "RzStatusPaneCOLOR")->text(), "web");
        EXPECT_EQ(w.TailStatus(), tailing ? tsStart : tsStop);
        window.reset();
    }
}

// --- The file manager -------------------------------------------------------------------------

TEST_F(DialogOpenersTest, ManagerOkRewritesTheFileAndReloadsOtherClosesLoadTheSavedEntriesAgain) {
    // Only OK writes the edited entries to the ini and asks for a reload; the other closes load
    // the saved entries again, so the rename is undone.
    const struct {
        Close close;
        bool saved;
    } cases[] = {{Close::Ok, true}, {Close::Cancel, false}, {Close::CloseBox, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(closeName(c.close));
        // The default path equals Path0, so the window opens on the first entry with its path in
        // the path box.
        writeIni("Pathdef=/logs/a.log\nRefreshRatedef=3\nPath0=/logs/a.log\nPath1=/logs/b.log\n");
        const QByteArray iniBefore = readFile(home.iniPath());
        TFormTail& w = make();
        ASSERT_EQ(pathBox()->text(), "/logs/a.log");
        ASSERT_EQ(manager().GetCurTailFile(), list().RItems(0));
        ASSERT_FALSE(w.ReloadRequested());
        onNextDialog([&](QDialog& dialog) {
            auto* entries = control<QListWidget>(dialog, "RzCheckList1");
            EXPECT_EQ(entries->currentRow(), 0) << "the current definition is selected";
            // Renames the selected entry and changes the default refresh rate from 3 to 7.
            control<QLineEdit>(dialog, "EditName")->setText("/logs/renamed.log");
            control<QSpinBox>(dialog, "RzSpinEditRefreshRateDef")->setValue(7);
            closeWith(dialog, c.close);
        });
        QTest::mouseClick(control<QToolButton>(w, "SpeedButtonManager"), Qt::LeftButton);
        EXPECT_EQ(shown, 1);
        shown = 0;

        const QByteArray ini = readFile(home.iniPath());
        ASSERT_EQ(list().Count(), 2);
        // The default definition keeps the dialog's change whatever the close.
        EXPECT_EQ(list().DefTail()->GetRefreshRate(), 7);
        if (c.saved) {
            EXPECT_TRUE(ini.contains("Path0=/logs/renamed.log\n")) << ini.toStdString();
            EXPECT_TRUE(ini.contains("RefreshRatedef=7\n")) << ini.toStdString();
            EXPECT_EQ(pathBox()->text(), "/logs/renamed.log");
            EXPECT_EQ(list().Strings(0), "/logs/renamed.log");
            EXPECT_TRUE(w.ReloadRequested());
        } else {
            EXPECT_EQ(ini, iniBefore);
            EXPECT_EQ(pathBox()->text(), "/logs/a.log");
            EXPECT_EQ(list().Strings(0), "/logs/a.log");
            EXPECT_EQ(manager().GetCurTailFile(), list().RItems(0))
                << "the current definition is the reloaded entry";
            EXPECT_FALSE(w.ReloadRequested());
        }
        // Neither the stubbed message boxes nor the fixture's prompter reported anything.
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_TRUE(prompter->errors.isEmpty()) << prompter->errors.join('\n').toStdString();
        window.reset();
    }
}

// The dialog opens with the path box's name added and selected; the name is trimmed, and one that
// matches a saved entry in any letter case is not added again. Cancel takes the added entry out
// again.
TEST_F(DialogOpenersTest, AddToFileManagerAddsTheNameOnceAndCancelRemovesItAgain) {
    const struct {
        const char* name;
        QString pathText;
        Close close;
        bool added;
    } cases[] = {
        {"new name, OK", "  /logs/new.log ", Close::Ok, true},
        {"new name, Cancel", "/logs/new.log", Close::Cancel, true},
        {"a saved name in other letter case", "/LOGS/B.log", Close::Ok, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni("Pathdef=/logs/a.log\nPath0=/logs/a.log\nPath1=/logs/b.log\n");
        const QByteArray iniBefore = readFile(home.iniPath());
        TFormTail& w = make();
        pathBox()->setText(c.pathText);
        int rowsInside = -1;
        QString selectedInside;
        onNextDialog([&](QDialog& dialog) {
            auto* entries = control<QListWidget>(dialog, "RzCheckList1");
            rowsInside = entries->count();
            selectedInside = entries->currentItem() ? entries->currentItem()->text() : QString();
            closeWith(dialog, c.close);
        });
        QTest::mouseClick(control<QToolButton>(w, "SpeedButtonAddManager"), Qt::LeftButton);
        EXPECT_EQ(shown, 1);
        shown = 0;
        // The two saved entries, plus the new one when it was added.
        EXPECT_EQ(rowsInside, c.added ? 3 : 2);
        if (c.added) {
            EXPECT_EQ(selectedInside, "/logs/new.log");
        }

        const QByteArray ini = readFile(home.iniPath());
        // OK with a new name saves it as the third entry and makes it the current one.
        if (c.close == Close::Ok && c.added) {
            EXPECT_TRUE(ini.contains("Path2=/logs/new.log\n")) << ini.toStdString();
            EXPECT_EQ(pathBox()->text(), "/logs/new.log");
            ASSERT_EQ(list().Count(), 3);
            EXPECT_EQ(manager().GetCurTailFile(), list().RItems(2));
        } else if (c.close == Close::Ok) {
            EXPECT_FALSE(ini.contains("Path2=")) << ini.toStdString();
            EXPECT_EQ(list().Count(), 2);
            EXPECT_EQ(pathBox()->text(), "/LOGS/B.log");
        } else {
            EXPECT_EQ(ini, iniBefore);
            EXPECT_EQ(list().Count(), 2);
            // After Cancel no current definition remains, while the path box keeps the added name.
            EXPECT_EQ(manager().GetCurTailFile(), nullptr) << "the added entry is gone";
            EXPECT_EQ(pathBox()->text(), "/logs/new.log");
        }
        window.reset();
    }
}

// A path box holding only spaces and a tab counts as blank: no dialog opens and the list keeps its
// single entry.
TEST_F(DialogOpenersTest, AddToFileManagerWithABlankPathBoxAddsAndOpensNothing) {
    writeIni("Path0=/logs/a.log\n");
    TFormTail& w = make();
    pathBox()->setText(" \t ");
    QTest::mouseClick(control<QToolButton>(w, "SpeedButtonAddManager"), Qt::LeftButton);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(list().Count(), 1);
}

// An entry with an empty path, an alias and a user command never becomes the current definition,
// whichever way the manager is closed; the current definition then falls back to the default.
TEST_F(DialogOpenersTest, WithAnEmptyPathBoxNoGroupOfOnlyAnAliasBecomesTheCurrentDefinition) {
    for (const Close close : {Close::Ok, Close::Cancel}) {
        SCOPED_TRACE(closeName(close));
        const QString log = file("a.log");
        // Entry 0 has only an alias and a command; entry 1 is a real file, yet the path box starts
        // empty.
        writeIni("Path0=\nAlias0=Servers\nUserCmd0=/bin/group-command\nPath1=" + log.toUtf8() +
                 "\n");
        TFormTail& w = make();
        ASSERT_EQ(pathBox()->text(), "");
        ASSERT_EQ(list().Count(), 2);
        onNextDialog([close](QDialog& dialog) { closeWith(dialog, close); });
        w.SpeedButtonManagerClick();
        EXPECT_EQ(shown, 1);
        shown = 0;
        EXPECT_EQ(manager().GetCurLogicFN(), "");
        EXPECT_EQ(manager().GetCurTailFile(), nullptr);
        EXPECT_EQ(manager().GetCurTailFileOrDEF(), list().DefTail());
        window.reset();
    }
}

} // namespace
} // namespace wexlo
