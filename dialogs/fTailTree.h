// The definitions tree: a small borderless modal window that drops down over the main window's
// path box and shows the saved definitions as a tree built from their levels. Entries with a
// logic file name are file nodes; entries with only an alias are groups. From it the user picks
// the definition to follow, starts one definition or the file nodes of a group in new minimized
// instances of the program, regroups entries by dragging them and deletes them.
//
// The tree works on the caller's definition manager: its list is shown, and TreeToList rewrites
// the list's order and levels from the nodes (when the window closes through one of its actions,
// and after a deletion). Dragging changes only the tree until then. Delete acts at once, without
// a question. The tree never destroys an entry: the entries of deleted nodes only leave the list
// (whoever still holds one keeps it).
//
// The window ends with mrOk, mrYes ("Tail") or mrCancel ("Up", "Cancel", Escape, "Tail the item
// in a new window"). "Up", "Cancel" and Escape put the list back as it was when the tree was
// built (every entry in its place, with its level), so that nothing deleted in the tree is lost
// by a later save of the list. A click outside the window does not close it: it is modal, and
// the windows around it take no input while it is open.
#pragma once

#include "dialogs/ModalResult.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TFormTailTree;
}

class QAction;
class QMenu;

namespace wexlo {

class TTailFile;
class TTailFileManager;
class TTailRegParam;

// The tree view of the window. Nodes are regrouped by pressing the left button on a node and
// releasing it elsewhere, past the platform's drag distance: on a node, or on the empty space
// below the nodes. The view then reports the drop and changes nothing itself. While the button
// is held, the node under the pointer (or the end of the tree) is framed, and the view scrolls
// when the pointer nears its top or bottom edge. Escape or a press of another button gives the
// drag up.
class TDefinitionsTreeView : public QTreeWidget {
    Q_OBJECT

public:
    explicit TDefinitionsTreeView(QWidget* parent = nullptr);

    // A drag is under way (the button is held past the drag distance).
    bool Dragging() const { return dragging_; }

signals:
    // source was dragged and dropped on target (null: on the empty space).
    void NodeDropped(QTreeWidgetItem* source, QTreeWidgetItem* target);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void EndDrag();

    QTreeWidgetItem* pressed_ = nullptr;
    QPoint pressPos_;
    bool dragging_ = false;
    QPoint dropPos_;
};

class TFormTailTree : public QDialog {
    Q_OBJECT

public:
    // The state images of the nodes.
    enum TStateImage { ImageGroupClosed = 1, ImageGroupOpen = 2, ImageFile = 3 };

    // What the window asks of the system outside its own controls. The standard services use
    // Qt's menus and a detached process; tests put recorders in their place.
    struct TServices {
        // Shows menu at the screen position at and carries out the item the user chooses.
        std::function<void(QMenu& menu, const QPoint& at)> popupMenu;
        // The program that new instances run: the standard one is this program.
        QString program;
        // Starts program with arguments (an argument list, never a shell), standard input
        // from /dev/null, without waiting; false when it could not be started.
        std::function<bool(const QString& program, const QStringList& arguments)> start;
    };
    static TServices StandardServices();

    // The tree on manager (the main window's definition manager, not owned) with params for
    // the fonts and the automatic expansion; both must outlive the window. The caller places
    // and sizes the window before it is shown; showing it builds the tree.
    TFormTailTree(TTailFileManager& manager, const TTailRegParam& params, QWidget* owner = nullptr,
                  TServices services = StandardServices());
    ~TFormTailTree() override;

    // The logic file name of the last selected file node; empty until a file node is selected.
    QString ChosenLogicFn() const;

    // The arguments of a new instance for logicFn: the name as one argument, "/minimized",
    // then "/start" when started.
    static QStringList InstanceArguments(const QString& logicFn, bool started);

    // Every node gets its state image: ImageFile for a file node; for a group ImageGroupOpen
    // when it is expanded and has children, else ImageGroupClosed.
    void UpdateStateImages();
    // Empties the manager's list (destroying nothing), then appends each node's entry in the
    // tree's display order (parents before children, children in order), its level set to the
    // node's depth.
    void TreeToList();
    // Starts the selected file node's entry in a new instance; nothing for a group or without
    // a selection. A failed start is not reported.
    void TailItemInNewInstance(bool started);
    // Starts, in order, the entry of each direct child of the selected node that is a file
    // node; nothing without a selection.
    void TailChildrenInNewInstances(bool started);

    // Puts the list back as it was when the tree was built, then closes with mrCancel: Escape,
    // "Up" and "Cancel".
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void BuildTree();
    void FitHeight();
    void BuildMenus();
    void ConnectHandlers();

    // The selected node, or null.
    QTreeWidgetItem* SelectedNode() const;
    std::shared_ptr<TTailFile> EntryOf(const QTreeWidgetItem* node) const;
    bool IsFileNode(const QTreeWidgetItem* node) const;
    static QString NodeText(const TTailFile& entry);
    void SetStateImage(QTreeWidgetItem* node, int image);

    void RzTreeView1Change(QTreeWidgetItem* current);
    void RzTreeView1NodeContextMenu(const QPoint& at);
    void RzTreeView1DblClick(QTreeWidgetItem* node);
    void RzTreeView1DragDrop(QTreeWidgetItem* source, QTreeWidgetItem* target);
    // Copies source and its subtree as the last child of target (the last top-level node
    // without a target); the copy.
    QTreeWidgetItem* MoveNode(QTreeWidgetItem* target, QTreeWidgetItem* source);
    // Deletes the selected node with its subtree, then TreeToList; nothing without a selection.
    void DeleteSelectedNode();
    void CloseWith(int result, bool rewriteList);

    std::unique_ptr<Ui::TFormTailTree> ui;
    TTailFileManager* LocTailFileManager;
    const TTailRegParam* params_;
    TServices services_;
    // Every entry the list held when the tree was built, in the list's order, with the level
    // text each had then; the nodes carry indexes into it.
    std::vector<std::shared_ptr<TTailFile>> entries_;
    std::vector<QString> builtLevels_;
    bool shown_ = false;

    QMenu* PopupMenuFn = nullptr;
    QAction* MenuItem1 = nullptr;
    QAction* MenuItem2 = nullptr;
    QAction* MenuItemDelete = nullptr;
    QMenu* PopupMenuAlias = nullptr;
    QAction* TailStartedAll = nullptr;
    QAction* TailStoppedAll = nullptr;
    QAction* DeleteNode = nullptr;
};

} // namespace wexlo
