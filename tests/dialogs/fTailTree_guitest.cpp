// The definitions tree on the offscreen platform, on a definition list built in memory: the tree
// its levels give (with the parent slots' odd cases), node texts, the selected entry and the
// chosen name, the height rule, the state images, regrouping by dragging with real mouse events,
// the list rewritten from the tree, Delete and what closing without OK puts back, the menus, each
// way of closing, and new instances: their arguments, and a real program started with them and
// found in the instance registry.
#include "dialogs/fTailTree.h"
#include "platform/CommandLine.h"
#include "platform/instances/InstanceRegistry.h"
#include "settings/uListManager.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobal.h"
#include "support/DialogLayoutChecks.h"
#include "support/TestSupport.h"
#include "util/VantuCrc.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

namespace wexlo {
namespace {

using test::waitFor;

constexpr int kGuardMs = 60000;

// One entry: its logic file name, alias and level as the ini file holds it.
struct Entry {
    const char* logicFn;
    const char* alias;
    const char* level;
};

// The tree as text: each node's text, its children in brackets.
QString shapeOf(const QTreeWidgetItem* node) {
    QString out = node->text(0);
    if (node->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < node->childCount(); ++i)
            children << shapeOf(node->child(i));
        out += u'(' + children.join(u',') + u')';
    }
    return out;
}

QString shapeOf(const QTreeWidget& tree) {
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << shapeOf(tree.topLevelItem(i));
    return top.join(u',');
}

QTreeWidgetItem* findNode(QTreeWidget& tree, const QString& text) {
    const QList<QTreeWidgetItem*> found =
        tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

class TreeTest : public ::testing::Test {
public:
    TreeTest() {
        services.popupMenu = [this](QMenu& menu, const QPoint&) {
            menus << menu.objectName();
            if (choose.isEmpty())
                return;
            QAction* item = menu.findChild<QAction*>(choose);
            if (!item) {
                ADD_FAILURE() << "no item " << choose.toStdString() << " in the menu";
                return;
            }
            item->trigger();
        };
        services.program = QStringLiteral("/opt/wexlo/wexlo");
        services.start = [this](const QString& program, const QStringList& arguments) {
            started << QStringList{program} + arguments;
            return true;
        };
    }
    ~TreeTest() override { tree.reset(); }

    void fill(const std::vector<Entry>& entries) {
        for (const Entry& e : entries)
            manager.TailFileList
                .AddSimple(QString::fromUtf8(e.logicFn), QString::fromUtf8(e.alias))
                ->FLevel = QString::fromLatin1(e.level);
    }
    TFormTailTree& open() {
        tree = std::make_unique<TFormTailTree>(manager, params, nullptr, services);
        tree->move(20, 20);
        tree->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
        return *tree;
    }
    QTreeWidget& view() { return *tree->findChild<QTreeWidget*>(QStringLiteral("RzTreeView1")); }
    QWidget& viewport() { return *view().viewport(); }
    QString chosen() { return tree->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(); }
    QPoint centreOf(const QString& text) {
        QTreeWidgetItem* node = findNode(view(), text);
        EXPECT_TRUE(node) << text.toStdString();
        return node ? view().visualItemRect(node).center() : QPoint();
    }
    // The list as "name or alias:level" in its order.
    QString listShape() const {
        QStringList out;
        const TTailFileList& list = manager.TailFileList;
        for (int i = 0; i < list.Count(); ++i) {
            const auto e = list.RItems(i);
            out << (e->GetlogicFn().isEmpty() ? e->Getalias() : e->GetlogicFn()) + u':' +
                       QString::number(e->Getlevel());
        }
        return out.join(u' ');
    }
    void click(const char* button) {
        QTest::mouseClick(tree->findChild<QPushButton*>(QString::fromLatin1(button)),
                          Qt::LeftButton);
    }
    // A double click as the platform delivers it: a click, then a press as a double click.
    void doubleClick(const QString& text) {
        const QPoint at = centreOf(text);
        QTest::mouseClick(&viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(&viewport(), Qt::LeftButton, {}, at);
    }
    // A right click on the node with text (none: below the nodes) opens its menu.
    void contextMenuOn(const QString& text) {
        const QPoint at = text.isEmpty() ? QPoint(5, viewport().height() - 3) : centreOf(text);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport().mapToGlobal(at));
        QCoreApplication::sendEvent(&viewport(), &event);
    }
    // Presses the left button on the node from, moves in steps and lets go on the node to
    // (none: on the empty space below the nodes).
    void drag(const QString& from, const QString& to) {
        const QPoint start = centreOf(from);
        const QPoint end = to.isEmpty() ? QPoint(start.x(), viewport().height() - 3) : centreOf(to);
        QTest::mousePress(&viewport(), Qt::LeftButton, {}, start);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(&viewport(), start + (end - start) * step / 4);
        QTest::mouseRelease(&viewport(), Qt::LeftButton, {}, end);
    }

    TTailFileManager manager;
    TTailRegParam params;
    TFormTailTree::TServices services = TFormTailTree::StandardServices();
    std::unique_ptr<TFormTailTree> tree;
    QStringList menus;
    QString choose;
    QList<QStringList> started;
};

// Names beginning with "g" are groups (an alias alone), the others files.
TEST_F(TreeTest, BuildsTheTreeFromTheLevels) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> entries; // name, level
        const char* shape;
    };
    const Case cases[] = {
        {"two groups",
         {{"g0", "0"}, {"f1", "1"}, {"f2", "1"}, {"g3", "0"}, {"f4", "1"}},
         "g0(f1,f2),g3(f4)"},
        {"level 2 right after level 0", {{"g0", "0"}, {"f1", "2"}}, "g0,f1"},
        {"level 2 under an older branch's level 1",
         {{"g0", "0"}, {"g1", "1"}, {"g2", "0"}, {"f3", "2"}},
         "g0(g1(f3)),g2"},
        // A level outside the file's range reads as the nearest one, 99 or 0: both at the top,
        // and the one read as 0 is a parent for level 1.
        {"levels 999 and -1",
         {{"f0", "999"}, {"g1", "-1"}, {"f2", "1"}, {"f3", "0"}},
         "f0,g1(f2),f3"},
        {"a file node as a parent", {{"f0", "0"}, {"f1", "1"}}, "f0(f1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.TailFileList.Clear();
        for (const auto& [name, level] : c.entries) {
            const bool group = name[0] == 'g';
            const QString text = QString::fromLatin1(name);
            manager.TailFileList.AddSimple(group ? QString() : text, group ? text : QString())
                ->FLevel = QString::fromLatin1(level);
        }
        open();
        EXPECT_EQ(shapeOf(view()), QString::fromLatin1(c.shape));
        // No current entry: nothing is chosen.
        EXPECT_TRUE(view().selectedItems().isEmpty());
        EXPECT_EQ(chosen(), QString());
        tree.reset();
    }
}

TEST_F(TreeTest, NodeTextsTheCurrentEntryAndTheChosenName) {
    fill({{"", "Web", "0"},
          {"/var/log/a.log", "Apache", "1"},
          {"/var/log/b.log", "", "1"},
          {"/var/log/c.log", "", "0"}});
    manager.SetCurLogicFN(QStringLiteral("/var/log/b.log"));
    params.rec.AutoExpandTree = true;
    open();
    EXPECT_EQ(shapeOf(view()), "Web(Apache - /var/log/a.log,/var/log/b.log),/var/log/c.log");
    ASSERT_TRUE(view().currentItem());
    EXPECT_EQ(view().currentItem()->text(0), "/var/log/b.log");
    EXPECT_EQ(chosen(), "/var/log/b.log");

    // A file node becomes the choice; a group leaves it.
    QTest::mouseClick(&viewport(), Qt::LeftButton, {}, centreOf("Apache - /var/log/a.log"));
    EXPECT_EQ(chosen(), "/var/log/a.log");
    QTest::mouseClick(&viewport(), Qt::LeftButton, {}, centreOf("Web"));
    EXPECT_EQ(view().currentItem()->text(0), "Web");
    EXPECT_EQ(chosen(), "/var/log/a.log");
    // The keyboard walks the nodes as well.
    QTest::keyClick(&view(), Qt::Key_End);
    EXPECT_EQ(chosen(), "/var/log/c.log");
}

// At the designed width a name longer than the box shows its start, the folders, at the box's
// left edge, and whole as its tooltip; the box reads it whole to a screen reader.
TEST_F(TreeTest, TheChosenNameShowsItsStart) {
    const QString longName = QStringLiteral(
        "/var/log/a-service-with-a-long-name/instances/blue/2024/03/15/requests.log");
    const QString otherName = QStringLiteral(
        "/srv/another/folder/that/is/long/enough/to/be/cut/at/the/designed/width.log");
    fill({{"", "G", "0"}, {"/short.log", "", "1"}});
    manager.TailFileList.AddSimple(longName, QString());
    manager.TailFileList.AddSimple(otherName, QString());
    manager.SetCurLogicFN(longName);
    params.rec.AutoExpandTree = true;
    open();
    tree->resize(295, tree->height());
    ASSERT_TRUE(waitFor([&] { return tree->width() == 295; }, kGuardMs));
    auto* box = tree->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    const auto startShown = [box](const QString& name) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(box->text(), name);
        ASSERT_GT(box->fontMetrics().horizontalAdvance(name), box->width());
        // The character at the box's left edge is the name's first.
        const QRect inside = box->contentsRect();
        EXPECT_EQ(box->cursorPositionAt(QPoint(inside.left() + 3, inside.center().y())), 0);
        EXPECT_EQ(box->toolTip(), name);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->text(QAccessible::Value), name);
    };
    startShown(longName);
    QTest::keyClick(&view(), Qt::Key_End);
    startShown(otherName);
    // The box keeps the start also when the window is shown again.
    tree->hide();
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    startShown(otherName);
}

TEST_F(TreeTest, HeightFollowsTheNodeCountUpToTheScreenBottom) {
    for (int count : {0, 3, 400}) {
        SCOPED_TRACE(count);
        manager.TailFileList.Clear();
        for (int i = 0; i < count; ++i)
            manager.TailFileList.AddSimple(QStringLiteral("/logs/%1.log").arg(i), QString());
        open();
        QTreeWidget& t = view();
        if (count == 0) {
            EXPECT_EQ(tree->height(), 329);
            EXPECT_EQ(chosen(), QString());
        } else {
            const int row = t.visualItemRect(t.topLevelItem(0)).height();
            const QRect screen = tree->screen()->availableGeometry();
            const int treeTop = t.mapToGlobal(QPoint(0, 0)).y();
            int expected = row * count + 80;
            if (treeTop + expected > screen.y() + screen.height() - 30)
                expected = screen.y() + screen.height() - treeTop - 30;
            EXPECT_EQ(tree->height(), std::max(expected, 100));
            if (count == 400) {
                EXPECT_LT(tree->height(), row * count);
            }
        }
        tree.reset();
    }
}

TEST_F(TreeTest, StateImagesFollowExpansion) {
    fill({{"", "Group", "0"}, {"/a.log", "", "1"}, {"", "Empty group", "0"}, {"/b.log", "", "0"}});
    const auto imageOf = [this](const char* text) {
        return findNode(view(), QString::fromLatin1(text))->data(0, Qt::UserRole + 1).toInt();
    };
    for (bool autoExpand : {false, true}) {
        SCOPED_TRACE(autoExpand);
        params.rec.AutoExpandTree = autoExpand;
        open();
        EXPECT_EQ(findNode(view(), "Group")->isExpanded(), autoExpand);
        EXPECT_EQ(imageOf("Group"),
                  autoExpand ? TFormTailTree::ImageGroupOpen : TFormTailTree::ImageGroupClosed);
        EXPECT_EQ(imageOf("Empty group"), TFormTailTree::ImageGroupClosed);
        EXPECT_EQ(imageOf("/a.log"), TFormTailTree::ImageFile);
        EXPECT_EQ(imageOf("/b.log"), TFormTailTree::ImageFile);
        click("RzBitBtnCollapse");
        EXPECT_EQ(imageOf("Group"), TFormTailTree::ImageGroupClosed);
        click("RzBitBtnExpand");
        EXPECT_TRUE(findNode(view(), "Group")->isExpanded());
        EXPECT_EQ(imageOf("Group"), TFormTailTree::ImageGroupOpen);
        // The keyboard collapses a node, and its image follows.
        view().setCurrentItem(findNode(view(), "Group"));
        QTest::keyClick(&view(), Qt::Key_Left);
        EXPECT_EQ(imageOf("Group"), TFormTailTree::ImageGroupClosed);
        EXPECT_EQ(imageOf("Empty group"), TFormTailTree::ImageGroupClosed);
        tree.reset();
    }
}

TEST_F(TreeTest, DraggingRegroupsTheTreeAndOkRewritesTheList) {
    struct Case {
        const char* from;
        const char* to; // empty: the space below the nodes
        const char* shape;
        const char* list; // after OK
    };
    const char* unchanged = "A(a1,a2(a21)),B(b1),c";
    const char* unchangedList = "A:0 a1:1 a2:1 a21:2 B:0 b1:1 c:0";
    const Case cases[] = {
        {"c", "A", "A(a1,a2(a21),c),B(b1)", "A:0 a1:1 a2:1 a21:2 c:1 B:0 b1:1"},
        {"A", "", "B(b1),c,A(a1,a2(a21))", "B:0 b1:1 c:0 A:0 a1:1 a2:1 a21:2"},
        {"a2", "b1", "A(a1),B(b1(a2(a21))),c", "A:0 a1:1 B:0 b1:1 a2:2 a21:3 c:0"},
        {"b1", "", "A(a1,a2(a21)),B,c,b1", "A:0 a1:1 a2:1 a21:2 B:0 c:0 b1:0"},
        {"A", "A", unchanged, unchangedList},
        {"A", "a2", unchanged, unchangedList},
        {"A", "a21", unchanged, unchangedList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " on " + c.to);
        manager.TailFileList.Clear();
        fill({{"", "A", "0"},
              {"a1", "", "1"},
              {"", "a2", "1"},
              {"a21", "", "2"},
              {"", "B", "0"},
              {"b1", "", "1"},
              {"c", "", "0"}});
        params.rec.AutoExpandTree = true;
        open();
        // Room below the nodes for a drop on the empty space.
        tree->resize(tree->width(), 400);
        ASSERT_TRUE(waitFor([&] { return viewport().height() > 200; }, kGuardMs));
        drag(QString::fromLatin1(c.from), QString::fromLatin1(c.to));
        EXPECT_EQ(shapeOf(view()), QString::fromLatin1(c.shape));
        // The dragged node stays the selected one.
        EXPECT_EQ(view().currentItem()->text(0), QString::fromLatin1(c.from));
        // Until the window closes through an action the list is as it was.
        EXPECT_EQ(listShape(), unchangedList);
        click("RzBitBtnOK");
        EXPECT_EQ(tree->result(), mrOk);
        EXPECT_EQ(listShape(), QString::fromLatin1(c.list));
        tree.reset();
    }
}

TEST_F(TreeTest, APressWithoutDraggingOrAnEscapedDragMovesNothing) {
    fill({{"", "A", "0"}, {"a1", "", "1"}, {"c", "", "0"}});
    params.rec.AutoExpandTree = true;
    open();
    // Less than the drag distance.
    const QPoint start = centreOf("c");
    QTest::mousePress(&viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(&viewport(), start + QPoint(1, 0));
    QTest::mouseRelease(&viewport(), Qt::LeftButton, {}, start + QPoint(1, 0));
    EXPECT_EQ(shapeOf(view()), "A(a1),c");
    // Escape while the button is held gives the drag up; the release then drops nothing.
    const QPoint target = centreOf("A");
    QTest::mousePress(&viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(&viewport(), (start + target) / 2);
    QTest::mouseMove(&viewport(), target);
    auto* view = dynamic_cast<TDefinitionsTreeView*>(&this->view());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->Dragging());
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->Dragging());
    QTest::mouseRelease(&viewport(), Qt::LeftButton, {}, target);
    EXPECT_EQ(shapeOf(*view), "A(a1),c");
    // The Escape went to the drag, not to the window.
    EXPECT_TRUE(tree->isVisible());
}

TEST_F(TreeTest, DeleteTakesTheWholeSubtreeOutOfTheListAtOnce) {
    fill({{"", "A", "0"}, {"a1", "", "1"}, {"", "a2", "1"}, {"a21", "", "2"}, {"c", "", "0"}});
    manager.SetCurLogicFN(QStringLiteral("a21"));
    const std::shared_ptr<TTailFile> current = manager.GetCurTailFile();
    params.rec.AutoExpandTree = true;
    open();

    // The group and every descendant leave the list at once, without a question; the window
    // stays.
    choose = QStringLiteral("DeleteNode");
    contextMenuOn(QStringLiteral("A"));
    EXPECT_EQ(menus, QStringList{"PopupMenuAlias"});
    EXPECT_EQ(shapeOf(view()), "c");
    EXPECT_EQ(listShape(), "c:0");
    EXPECT_TRUE(tree->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), tree.get());
    // The manager's current entry, gone from the list, is still whole.
    EXPECT_EQ(manager.GetCurTailFile(), current);
    EXPECT_EQ(current->GetlogicFn(), "a21");

    // A file node from its own menu.
    choose = QStringLiteral("MenuItemDelete");
    contextMenuOn(QStringLiteral("c"));
    EXPECT_EQ(menus.back(), "PopupMenuFn");
    EXPECT_EQ(shapeOf(view()), "");
    EXPECT_EQ(listShape(), "");

    // Without a node the group menu opens, and Delete does nothing.
    choose = QStringLiteral("DeleteNode");
    contextMenuOn(QString());
    EXPECT_EQ(menus.back(), "PopupMenuAlias");
    EXPECT_EQ(listShape(), "");
    // OK keeps the deletions.
    click("RzBitBtnOK");
    EXPECT_EQ(tree->result(), mrOk);
    EXPECT_EQ(listShape(), "");
}

// Up, Cancel and Escape after deletions (and a regrouping between them) put back every entry in
// its place and order, with the level it had, also one the tree shows elsewhere (999 reads as
// the top level); OK and Tail keep what the tree shows.
TEST_F(TreeTest, ClosingWithoutOkBringsBackEverythingDeleted) {
    struct Case {
        const char* what;
        std::function<void(TreeTest&)> close;
        int result;
        const char* list;
    };
    const char* opened = "A:0 a1:1 a2:1 a21:2 B:0 b1:1 c:0 d:99";
    const Case cases[] = {
        {"Up", [](TreeTest& t) { t.click("RzBitBtnCloseTree"); }, mrCancel, opened},
        {"Cancel", [](TreeTest& t) { t.click("RzBitBtn1"); }, mrCancel, opened},
        {"Escape", [](TreeTest& t) { QTest::keyClick(&t.view(), Qt::Key_Escape); }, mrCancel,
         opened},
        {"OK", [](TreeTest& t) { t.click("RzBitBtnOK"); }, mrOk, "B:0 d:0 c:0"},
        {"Tail", [](TreeTest& t) { t.click("RzBitBtnStart"); }, mrYes, "B:0 d:0 c:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.TailFileList.Clear();
        fill({{"", "A", "0"},
              {"a1", "", "1"},
              {"", "a2", "1"},
              {"a21", "", "2"},
              {"", "B", "0"},
              {"b1", "", "1"},
              {"c", "", "0"},
              {"d", "", "999"}});
        const std::vector<std::shared_ptr<TTailFile>> entries = [&] {
            std::vector<std::shared_ptr<TTailFile>> out;
            out.reserve(static_cast<size_t>(manager.TailFileList.Count()));
            for (int i = 0; i < manager.TailFileList.Count(); ++i)
                out.push_back(manager.TailFileList.RItems(i));
            return out;
        }();
        params.rec.AutoExpandTree = true;
        open();
        choose = QStringLiteral("DeleteNode");
        contextMenuOn(QStringLiteral("A"));
        drag(QStringLiteral("c"), QStringLiteral("B"));
        choose = QStringLiteral("MenuItemDelete");
        contextMenuOn(QStringLiteral("b1"));
        EXPECT_EQ(listShape(), "B:0 c:1 d:0");
        drag(QStringLiteral("c"), QString());
        c.close(*this);
        EXPECT_FALSE(tree->isVisible());
        EXPECT_EQ(tree->result(), c.result);
        if (c.result == mrCancel) {
            EXPECT_EQ(listShape(), QString::fromLatin1(c.list));
            // The same entries, not copies, and the raw level text as it was read.
            ASSERT_EQ(manager.TailFileList.Count(), static_cast<int>(entries.size()));
            for (int i = 0; i < manager.TailFileList.Count(); ++i)
                EXPECT_EQ(manager.TailFileList.RItems(i), entries[static_cast<std::size_t>(i)]);
            EXPECT_EQ(manager.TailFileList.RItems(7)->FLevel, "999");
        }
        tree.reset();
    }
}

TEST_F(TreeTest, EachWayOfClosing) {
    struct Case {
        const char* what;
        std::function<void(TreeTest&)> act;
        int result; // mrNone: the window stays open
        bool listRewritten;
    };
    const Case cases[] = {
        {"OK", [](TreeTest& t) { t.click("RzBitBtnOK"); }, mrOk, true},
        {"Tail", [](TreeTest& t) { t.click("RzBitBtnStart"); }, mrYes, true},
        {"Up", [](TreeTest& t) { t.click("RzBitBtnCloseTree"); }, mrCancel, false},
        {"Cancel", [](TreeTest& t) { t.click("RzBitBtn1"); }, mrCancel, false},
        {"Escape", [](TreeTest& t) { QTest::keyClick(&t.view(), Qt::Key_Escape); }, mrCancel,
         false},
        {"Enter", [](TreeTest& t) { QTest::keyClick(&t.view(), Qt::Key_Return); }, mrOk, true},
        {"double click on a file node", [](TreeTest& t) { t.doubleClick("f1"); }, mrOk, true},
        {"double click on a group", [](TreeTest& t) { t.doubleClick("G"); }, mrNone, false},
        {"Tail the item",
         [](TreeTest& t) {
             t.choose = "MenuItem1";
             t.contextMenuOn("f1");
         },
         mrOk, true},
        {"Tail the item in a new window",
         [](TreeTest& t) {
             t.choose = "MenuItem2";
             t.contextMenuOn("f1");
         },
         mrCancel, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.TailFileList.Clear();
        fill({{"", "G", "0"}, {"f1", "", "1"}, {"f2", "", "0"}});
        params.rec.AutoExpandTree = true;
        open();
        // Regrouped, so that a rewrite of the list shows.
        drag("f2", "G");
        view().setCurrentItem(findNode(view(), "f1"));
        c.act(*this);
        if (c.result == mrNone) {
            EXPECT_TRUE(tree->isVisible());
        } else {
            EXPECT_FALSE(tree->isVisible());
            EXPECT_EQ(tree->result(), c.result);
        }
        EXPECT_EQ(listShape(), c.listRewritten ? "G:0 f1:1 f2:1" : "G:0 f1:1 f2:0");
        tree.reset();
    }
}

TEST_F(TreeTest, NewInstancesGetTheNameAsOneArgumentThenTheirSwitches) {
    const QString odd = QStringLiteral("/logs/odd\" /ini=x.log");
    fill({{"", "G", "0"},
          {"/logs/one.log", "", "1"},
          {"", "Sub", "1"},
          {"/logs/deeper.log", "", "2"},
          {"/logs/odd\" /ini=x.log", "", "1"},
          {"/logs/top.log", "", "0"}});
    params.rec.AutoExpandTree = true;
    struct Case {
        const char* node;
        const char* action;
        int result;
        QList<QStringList> started;
    };
    const QString exe = services.program;
    const Case cases[] = {
        {"G",
         "TailStartedAll",
         mrOk,
         {{exe, "/logs/one.log", "/minimized", "/start"}, {exe, odd, "/minimized", "/start"}}},
        {"G",
         "TailStoppedAll",
         mrOk,
         {{exe, "/logs/one.log", "/minimized"}, {exe, odd, "/minimized"}}},
        {"Sub", "TailStartedAll", mrOk, {{exe, "/logs/deeper.log", "/minimized", "/start"}}},
        {"/logs/top.log", "MenuItem2", mrCancel, {{exe, "/logs/top.log", "/minimized", "/start"}}},
        {"/logs/odd\" /ini=x.log", "MenuItem2", mrCancel, {{exe, odd, "/minimized", "/start"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " " + c.action);
        started.clear();
        open();
        choose = QString::fromLatin1(c.action);
        contextMenuOn(QString::fromUtf8(c.node));
        EXPECT_EQ(tree->result(), c.result);
        EXPECT_EQ(started, c.started);
        tree.reset();
    }
}

// A real run of the program, started by "Tail the item in a new window", registers with the
// command line it was given: the odd name reached it as one argument, followed by the switches.
TEST_F(TreeTest, ANewWindowIsARealRunOfTheProgramWithThoseArguments) {
    const QString built = QStringLiteral(WEXLO_BINARY_DIR "/app/wexlo");
    ASSERT_TRUE(QFileInfo(built).isExecutable()) << "build the wexlo target first";
    test::TempDir home;
    test::ScopedEnv envHome("HOME", qPrintable(home.path()));
    test::ScopedEnv envConfig("XDG_CONFIG_HOME", qPrintable(home.path() + "/.config"));
    const QString folder = DefaultInstanceFolder();
    ASSERT_TRUE(PrepareInstanceFolder(folder).isEmpty());
    services = TFormTailTree::StandardServices();
    services.program = built;
    services.popupMenu = [](QMenu& menu, const QPoint&) {
        menu.findChild<QAction*>(QStringLiteral("MenuItem2"))->trigger();
    };

    const QString names[] = {home.file(QStringLiteral("plain.log")),
                             home.file(QStringLiteral("odd\" /ini=x.log"))};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        manager.TailFileList.Clear();
        manager.TailFileList.AddSimple(name, QString());
        open();
        contextMenuOn(name);
        EXPECT_EQ(tree->result(), mrCancel);

        uint32_t crc = 0;
        ASSERT_TRUE(TextCRC32(BuildCommandLine({built, name, "/minimized", "/start"}), crc));
        std::optional<InstanceRecord> child;
        ASSERT_TRUE(waitFor(
            [&] {
                for (const InstanceRecord& r : InstanceRegistry(folder).Enumerate())
                    if (r.userData == crc)
                        child = r;
                return child.has_value();
            },
            kGuardMs))
            << "no run of the program registered with that command line";
        // The program ends on SIGTERM, and leaves the registry.
        ASSERT_EQ(::kill(static_cast<pid_t>(child->pid), SIGTERM), 0);
        EXPECT_TRUE(waitFor(
            [&] {
                for (const InstanceRecord& r : InstanceRegistry(folder).Enumerate())
                    if (r.pid == child->pid)
                        return false;
                return true;
            },
            kGuardMs));
        tree.reset();
    }
}

TEST_F(TreeTest, LayoutAtTheDesignedSizeKeyboardAndScreenReaderNames) {
    fill({{"", "Group", "0"}, {"/var/log/a-rather-long-name-of-a-log-file.log", "", "1"}});
    open();
    tree->resize(295, 329);
    ASSERT_TRUE(waitFor([&] { return tree->width() == 295; }, kGuardMs));
    // Every button shows its whole caption inside the window, none over another.
    QList<QPushButton*> buttons = tree->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text().remove(u'&')));
        const QRect r(b->mapTo(tree.get(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(tree->rect().contains(r));
        for (QPushButton* other : buttons) {
            if (other != b) {
                EXPECT_FALSE(
                    r.intersects(QRect(other->mapTo(tree.get(), QPoint(0, 0)), other->size())));
            }
        }
    }
    test::expectScreenReaderNames(*tree);
    // Distinct mnemonics, each leading to a button.
    QSet<QChar> seen;
    for (QPushButton* b : buttons) {
        const QChar m = test::mnemonicOf(b->text());
        EXPECT_FALSE(m.isNull()) << b->objectName().toStdString();
        EXPECT_FALSE(seen.contains(m)) << b->objectName().toStdString();
        seen << m;
    }
    // The tree has the focus first; Tab walks the controls in reading order.
    EXPECT_EQ(tree->focusWidget(), &view());
    const QStringList order = {"RzBitBtnExpand", "RzBitBtnCollapse",  "RzBitBtnStart", "RzBitBtnOK",
                               "RzBitBtn1",      "RzBitBtnCloseTree", "RzTreeView1"};
    for (const QString& name : order) {
        QTest::keyClick(tree->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(tree->focusWidget()->objectName(), name);
    }
}

} // namespace
} // namespace wexlo
