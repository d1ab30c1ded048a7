// The main window's tree button with the real definitions tree: where the tree drops down, and
// what each way of closing it does to the window: the definitions file rewritten or not (seen on
// disk), the path box, tailing restarted on the chosen file or left as it was, and what a
// deletion closed without OK leaves for the file manager opened next.
#include "dialogs/StandardWindowDialogs.h"
#include "dialogs/fTailManager.h"
#include "dialogs/fTailTree.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace wexlo {
namespace {

using test::control;
using test::inside;
using test::kHangGuardMs;
using test::readFile;
using test::writeFile;

// Runs act once on the tree when it is the modal window and shown (act must close it).
struct TreeWatch {
    explicit TreeWatch(std::function<void(TFormTailTree&)> act) {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this, act = std::move(act)] {
            auto* tree = qobject_cast<TFormTailTree*>(QApplication::activeModalWidget());
            if (acted || !tree || !tree->isVisible())
                return;
            acted = true;
            // The keys go to the tree, as they do once it is the active window.
            EXPECT_TRUE(QTest::qWaitForWindowActive(tree));
            act(*tree);
        });
        poll.start();
    }

    QTimer poll;
    bool acted = false;
};

class TreeOpenerTest : public test::MainWindowTest {
public:
    // The saved definitions: a group with two files under it.
    void writeDefinitions() {
        QDir().mkpath(home.userDir());
        writeFile(file("a.log"), "a line\n");
        writeFile(file("b.log"), "b line\n");
        writeFile(file("c.log"), "c line\n");
        writeFile(home.iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\n"
                                  "Path0=\nAlias0=Logs\nLevel0=0\n"
                                  "Path1=" +
                                      file("a.log").toUtf8() +
                                      "\nLevel1=1\n"
                                      "Path2=" +
                                      file("b.log").toUtf8() + "\nLevel2=1\n");
    }
    // A stray key in the definitions section: a rewrite of the section drops it.
    void markFile() {
        QByteArray text = readFile(home.iniPath());
        const QByteArray header = "[\\Software\\Korvane\\KRVTail\\files]\n";
        ASSERT_TRUE(text.contains(header));
        writeFile(home.iniPath(), text.replace(header, header + "Stray=1\n"));
        ASSERT_FALSE(rewritten());
    }
    bool rewritten() const { return !readFile(home.iniPath()).contains("Stray=1"); }

    TFormTail& openWindow(bool worker) {
        writeDefinitions();
        TFormTail& w = makeWindow(worker);
        inside(w).SetGlobalParameter("autoexpandtree", true);
        TWindowDialogServices services;
        services.tree.start = [this](const QString&, const QStringList& arguments) {
            started << arguments;
            return true;
        };
        services.beforeExec = [this](QDialog& dialog) {
            if (auto* manager = qobject_cast<TFormTailManager*>(&dialog))
                QTimer::singleShot(0, manager, [this, manager] { onManager(*manager); });
        };
        w.SetDialogs(std::make_unique<TStandardWindowDialogs>(std::move(services)));
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        return w;
    }

    // Clicks the tree button; act runs on the tree once it is shown and must close it.
    void openTree(TFormTail& w, const std::function<void(TFormTailTree&)>& act) {
        TreeWatch watch(act);
        test::HangGuard guard("the tree did not close", kHangGuardMs);
        QTest::mouseClick(control<QPushButton>(w, "RzBitBtnOpenTree"), Qt::LeftButton);
        EXPECT_TRUE(watch.acted);
    }

    QList<QStringList> started;
    // Runs on the file manager once it is shown; it must close it.
    std::function<void(TFormTailManager&)> onManager = [](TFormTailManager& manager) {
        ADD_FAILURE() << "a file manager no test expected";
        manager.done(mrCancel);
    };
};

QTreeWidget& viewOf(TFormTailTree& tree) {
    return *tree.findChild<QTreeWidget*>(QStringLiteral("RzTreeView1"));
}

QPoint centreOf(TFormTailTree& tree, const QString& text) {
    QTreeWidget& view = viewOf(tree);
    const QList<QTreeWidgetItem*> found =
        view.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1) << text.toStdString();
    return found.isEmpty() ? QPoint() : view.visualItemRect(found.front()).center();
}

void clickNode(TFormTailTree& tree, const QString& text) {
    QTest::mouseClick(viewOf(tree).viewport(), Qt::LeftButton, {}, centreOf(tree, text));
}

void clickButton(TFormTailTree& tree, const char* name) {
    QTest::mouseClick(tree.findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
}

// Opens the context menu of the node with text and chooses the item named action in it.
void chooseFromMenu(TFormTailTree& tree, const QString& text, const char* action) {
    const QPoint at = centreOf(tree, text);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewOf(tree).viewport()->mapToGlobal(at));
    // The menu's own loop runs here; its item is chosen from inside it.
    QTimer::singleShot(0, &tree, [&tree, action] {
        if (auto* item = tree.findChild<QAction*>(QString::fromLatin1(action)))
            item->trigger();
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    QCoreApplication::sendEvent(viewOf(tree).viewport(), &menu);
}

TEST_F(TreeOpenerTest, TheTreeDropsDownOverThePathBox) {
    TFormTail& w = openWindow(false);
    QLineEdit* pathBox = control<QLineEdit>(w, "EditComboBox");
    QPushButton* button = control<QPushButton>(w, "RzBitBtnOpenTree");
    openTree(w, [&](TFormTailTree& tree) {
        EXPECT_EQ(tree.pos(), pathBox->mapToGlobal(QPoint(0, 0)) - QPoint(2, 2));
        EXPECT_EQ(tree.width(), pathBox->width() + button->width() - 1);
        clickButton(tree, "RzBitBtn1");
    });
}

TEST_F(TreeOpenerTest, EachWayOfClosingSavesAndFollowsOrChangesNothing) {
    // The window tails a.log (or stays stopped on it, or tails c.log, an unsaved file) when the
    // tree opens.
    enum class Before { TailingA, StoppedOnA, TailingC };
    struct Case {
        const char* what;
        Before before;
        bool worker;
        std::function<void(TFormTailTree&, const TreeOpenerTest&)> act;
        bool saved;
        bool tailing;
        const char* followed; // the current logic name afterwards
        const char* pathBox;  // the path box afterwards, when stopped
        int instances;
    };
    const auto choose = [](const char* button) {
        return [button](TFormTailTree& tree, const TreeOpenerTest& t) {
            clickNode(tree, t.file("b.log"));
            clickButton(tree, button);
        };
    };
    const Case cases[] = {
        {"OK on b while tailing a", Before::TailingA, false, choose("RzBitBtnOK"), true, true,
         "b.log", nullptr, 0},
        {"OK on b while tailing a in a worker", Before::TailingA, true, choose("RzBitBtnOK"), true,
         true, "b.log", nullptr, 0},
        {"OK on b while stopped", Before::StoppedOnA, false, choose("RzBitBtnOK"), true, false,
         "a.log", "b.log", 0},
        {"Tail on b while stopped", Before::StoppedOnA, false, choose("RzBitBtnStart"), true, true,
         "b.log", nullptr, 0},
        {"Tail on the current file while stopped", Before::StoppedOnA, false,
         [](TFormTailTree& tree, const TreeOpenerTest&) { clickButton(tree, "RzBitBtnStart"); },
         true, false, "a.log", "a.log", 0},
        {"OK with no file chosen while tailing an unsaved file", Before::TailingC, false,
         [](TFormTailTree& tree, const TreeOpenerTest&) {
             clickNode(tree, QStringLiteral("Logs"));
             clickButton(tree, "RzBitBtnOK");
         },
         true, true, "c.log", nullptr, 0},
        {"Up", Before::TailingA, false, choose("RzBitBtnCloseTree"), false, true, "a.log", nullptr,
         0},
        {"Cancel", Before::TailingA, false, choose("RzBitBtn1"), false, true, "a.log", nullptr, 0},
        {"Escape", Before::TailingA, false,
         [](TFormTailTree& tree, const TreeOpenerTest& t) {
             clickNode(tree, t.file("b.log"));
             QTest::keyClick(&viewOf(tree), Qt::Key_Escape);
         },
         false, true, "a.log", nullptr, 0},
        {"double click on b", Before::TailingA, false,
         [](TFormTailTree& tree, const TreeOpenerTest& t) {
             const QPoint at = centreOf(tree, t.file("b.log"));
             QTest::mouseClick(viewOf(tree).viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(viewOf(tree).viewport(), Qt::LeftButton, {}, at);
         },
         true, true, "b.log", nullptr, 0},
        {"double click on the group, then Cancel", Before::TailingA, false,
         [](TFormTailTree& tree, const TreeOpenerTest& t) {
             clickNode(tree, t.file("b.log"));
             const QPoint at = centreOf(tree, QStringLiteral("Logs"));
             QTest::mouseClick(viewOf(tree).viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(viewOf(tree).viewport(), Qt::LeftButton, {}, at);
             EXPECT_TRUE(tree.isVisible());
             clickButton(tree, "RzBitBtn1");
         },
         false, true, "a.log", nullptr, 0},
        {"Tail the item in a new window", Before::TailingA, false,
         [](TFormTailTree& tree, const TreeOpenerTest& t) {
             chooseFromMenu(tree, t.file("b.log"), "MenuItem2");
         },
         false, true, "a.log", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        started.clear();
        TFormTail& w = openWindow(c.worker);
        QLineEdit* pathBox = control<QLineEdit>(w, "EditComboBox");
        test::startTailing(w, file(c.before == Before::TailingC ? "c.log" : "a.log"));
        if (c.before == Before::StoppedOnA)
            w.SetTailStatus(tsStop);
        ASSERT_EQ(w.TailStatus(), c.before == Before::StoppedOnA ? tsStop : tsStart);
        markFile();

        openTree(w, [&](TFormTailTree& tree) { c.act(tree, *this); });
        ASSERT_TRUE(test::waitFor([&] { return !w.TickRunning(); }, kHangGuardMs));
        // No key given to the tree reaches the window (its Escape would end the program).
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(rewritten(), c.saved);
        EXPECT_EQ(w.TailStatus(), c.tailing ? tsStart : tsStop);
        EXPECT_EQ(inside(w).FileManager().GetCurLogicFN(), file(c.followed));
        if (c.pathBox) {
            EXPECT_EQ(pathBox->text(), file(c.pathBox));
        }
        EXPECT_EQ(started.size(), c.instances);
    }
}

// A Delete in the tree acts at once. Closed without OK, the tree leaves the list as it was: the
// file manager opened next lists the deleted definition, and its OK writes it again. Closed with
// OK, the deletion is written at once and the file manager no longer lists it.
TEST_F(TreeOpenerTest, ADeletionClosedWithoutOkIsNotLostAndOkWritesIt) {
    struct Case {
        const char* what;
        std::function<void(TFormTailTree&)> close;
        bool kept;
    };
    const Case cases[] = {
        {"Up", [](TFormTailTree& tree) { clickButton(tree, "RzBitBtnCloseTree"); }, true},
        {"Cancel", [](TFormTailTree& tree) { clickButton(tree, "RzBitBtn1"); }, true},
        {"Escape", [](TFormTailTree& tree) { QTest::keyClick(&viewOf(tree), Qt::Key_Escape); },
         true},
        {"OK", [](TFormTailTree& tree) { clickButton(tree, "RzBitBtnOK"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFormTail& w = openWindow(false);
        const QByteArray deleted = "Path2=" + file("b.log").toUtf8() + "\n";
        ASSERT_TRUE(readFile(home.iniPath()).contains(deleted));

        openTree(w, [&](TFormTailTree& tree) {
            chooseFromMenu(tree, file("b.log"), "MenuItemDelete");
            // Gone from the tree at once, and no question was asked.
            EXPECT_TRUE(viewOf(tree)
                            .findItems(file("b.log"), Qt::MatchExactly | Qt::MatchRecursive)
                            .isEmpty());
            EXPECT_TRUE(tree.isVisible());
            c.close(tree);
        });
        EXPECT_TRUE(prompter->questions.isEmpty()) << prompter->questions.join(u'|').toStdString();
        EXPECT_EQ(readFile(home.iniPath()).contains(file("b.log").toUtf8()), c.kept);

        QStringList listed;
        onManager = [&](TFormTailManager& manager) {
            const auto* list = manager.findChild<QListWidget*>(QStringLiteral("RzCheckList1"));
            for (int i = 0; list && i < list->count(); ++i)
                listed << list->item(i)->text().trimmed();
            QTest::mouseClick(manager.findChild<QPushButton*>(QStringLiteral("BitBtnOk")),
                              Qt::LeftButton);
        };
        test::HangGuard guard("the file manager did not close", kHangGuardMs);
        QTest::mouseClick(control<QToolButton>(w, "SpeedButtonManager"), Qt::LeftButton);
        const QStringList saved = {QStringLiteral("Logs"), file("a.log"), file("b.log")};
        EXPECT_EQ(listed.join(u'|'), (c.kept ? saved : saved.mid(0, 2)).join(u'|'));
        // The manager's OK wrote the list it showed.
        const QByteArray ini = readFile(home.iniPath());
        EXPECT_TRUE(ini.contains(file("a.log").toUtf8()));
        EXPECT_EQ(ini.contains(file("b.log").toUtf8()), c.kept);
    }
}

// A click while a tick runs on the window's thread (from the tick's event processing) opens the
// tree once the tick has ended, so that the restart it asks for is carried out whole.
TEST_F(TreeOpenerTest, AClickDuringATickOpensTheTreeAfterIt) {
    TFormTail& w = openWindow(false);
    test::follow(w, file("a.log"));
    TreeWatch watch([&](TFormTailTree& tree) {
        EXPECT_FALSE(w.TickRunning());
        clickNode(tree, file("b.log"));
        clickButton(tree, "RzBitBtnOK");
    });
    ASSERT_TRUE(test::duringTick(w, [&] {
        QTest::mouseClick(control<QPushButton>(w, "RzBitBtnOpenTree"), Qt::LeftButton);
        EXPECT_FALSE(watch.acted);
    }));
    EXPECT_FALSE(watch.acted);
    ASSERT_TRUE(test::waitFor([&] { return watch.acted && !QApplication::activeModalWidget(); },
                              kHangGuardMs));
    EXPECT_EQ(w.TailStatus(), tsStart);
    EXPECT_EQ(inside(w).FileManager().GetCurLogicFN(), file("b.log"));
}

} // namespace
} // namespace wexlo
