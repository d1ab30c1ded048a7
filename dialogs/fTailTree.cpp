/*
 * Shows the tail definitions as a tree in a frameless modal window, where the user picks, drags to
 * reorder, deletes or launches entries, and the tree is written back into the manager's list.
 * BuildTree turns the flat list into nodes by each entry's level. It keeps the entries in entries_
 * and their original levels in builtLevels_. Each node stores its index into entries_ under
 * Qt::UserRole and its image number under UserRole + 1. TreeToList rebuilds the list depth first
 * with fresh levels before OK, Start and the launch actions, and after a deletion; reject puts the
 * built list back. TDefinitionsTreeView runs its own drag and reports a drop through NodeDropped,
 * which MoveNode handles by copying the subtree.
 */
#include "dialogs/fTailTree.h"

#include "ui_fTailTree.h"

#include "settings/uListDef.h"
#include "settings/uListManager.h"
#include "settings/uParamGlobal.h"
#include "tailwindow/fTail.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>
#include <array>
#include <functional>

namespace wexlo {

namespace {

// The cream of the window's background.
const QColor kCream(0xFF, 0xFB, 0xF0);

// Levels 0 to 998 hang under a parent slot and record the next one; slots 0 to 999.
constexpr int kParentSlots = 1000;

// How near the view's top or bottom edge the pointer scrolls a drag, in pixels.
constexpr int kScrollMargin = 16;

// Walks up from node through its parents and returns true if it meets of. A drop uses this to
// refuse a target inside the dragged subtree.
bool IsDescendantOrSelf(const QTreeWidgetItem* node, const QTreeWidgetItem* of) {
    for (const QTreeWidgetItem* n = node; n; n = n->parent())
        if (n == of)
            return true;
    return false;
}

} // namespace

// --- The tree view ----------------------------------------------------------------------------

TDefinitionsTreeView::TDefinitionsTreeView(QWidget* parent) : QTreeWidget(parent) {
    // Qt's own drag stays off; the view follows presses and moves itself and emits NodeDropped.
    setDragEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A long name is shown whole, reached by the horizontal scroll bar.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void TDefinitionsTreeView::mousePressEvent(QMouseEvent* event) {
    // Any press during a drag, such as a second button, cancels the drag and is not passed on.
    if (dragging_) {
        EndDrag();
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
    // Only a left press on a node arms a drag; other buttons or empty space leave pressed_ null.
    pressPos_ = event->position().toPoint();
    pressed_ = event->button() == Qt::LeftButton ? itemAt(pressPos_) : nullptr;
}

void TDefinitionsTreeView::mouseMoveEvent(QMouseEvent* event) {
    // Without an armed press and the left button held, the move gets the base class's normal
    // handling.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    // While the button is held on a node the selection stays on it.
    const QPoint at = event->position().toPoint();
    // The drag begins once the pointer has moved the platform's start distance, measured as
    // Manhattan length, from the press point.
    if (!dragging_ && (at - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        setCurrentItem(pressed_);
        viewport()->setCursor(Qt::DragMoveCursor);
    }
    // Below that distance the move is swallowed, so the base class never sees it while the button
    // is held on a node.
    if (!dragging_)
        return;
    dropPos_ = at;
    QScrollBar* bar = verticalScrollBar();
    // Within kScrollMargin pixels of the top or bottom edge, the view scrolls one step per move
    // event, so scrolling happens only while the pointer moves.
    if (at.y() < kScrollMargin)
        bar->setValue(bar->value() - bar->singleStep());
    else if (at.y() > viewport()->height() - kScrollMargin)
        bar->setValue(bar->value() + bar->singleStep());
    // A repaint makes paintEvent draw the marker at the new position.
    viewport()->update();
}

void TDefinitionsTreeView::mouseReleaseEvent(QMouseEvent* event) {
    // source is read before EndDrag clears pressed_.
    QTreeWidgetItem* source = pressed_;
    // A drop needs a running drag and a left-button release; releasing any other button ends the
    // drag with no drop.
    const bool dropped = dragging_ && event->button() == Qt::LeftButton;
    EndDrag();
    QTreeWidget::mouseReleaseEvent(event);
    // The target is the node under the release point, or null for empty space, which means the end
    // of the tree.
    if (dropped && source)
        emit NodeDropped(source, itemAt(event->position().toPoint()));
}

void TDefinitionsTreeView::keyPressEvent(QKeyEvent* event) {
    // Escape cancels a running drag; otherwise keys reach the tree as usual.
    if (dragging_ && event->key() == Qt::Key_Escape) {
        EndDrag();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TDefinitionsTreeView::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    if (!dragging_)
        return;
    // The drop place: a frame around the node under the pointer, or a line under the last
    // node shown for the end of the tree.
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    if (QTreeWidgetItem* target = itemAt(dropPos_)) {
        painter.drawRect(visualItemRect(target).adjusted(1, 1, -1, -1));
        return;
    }
    // For empty space, follows the last top-level node down through the last children of expanded
    // nodes to the last row shown. With an empty tree, topLevelItem(-1) is null and the line stays
    // at y = 1.
    int bottom = 1;
    for (QTreeWidgetItem* last = topLevelItem(topLevelItemCount() - 1); last;) {
        // Clamping to 1 keeps the line inside the viewport when that row has scrolled above it.
        bottom = std::max(1, visualItemRect(last).bottom());
        last = last->isExpanded() && last->childCount() ? last->child(last->childCount() - 1)
                                                        : nullptr;
    }
    painter.drawLine(0, bottom, viewport()->width(), bottom);
}

// Resets the cursor and repaints only if a drag was running, but always forgets the press, so it
// can be called at any time.
void TDefinitionsTreeView::EndDrag() {
    if (dragging_) {
        viewport()->unsetCursor();
        viewport()->update();
    }
    dragging_ = false;
    pressed_ = nullptr;
}

// --- The window -------------------------------------------------------------------------------

TFormTailTree::TServices TFormTailTree::StandardServices() {
    TServices s;
    s.popupMenu = [](QMenu& menu, const QPoint& at) { menu.exec(at); };
    s.program = QCoreApplication::applicationFilePath();
    s.start = [](const QString& program, const QStringList& arguments) {
        // The program runs independently of this one, with standard input from the null device.
        // The result tells only whether it started.
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        return process.startDetached();
    };
    return s;
}

// BuildMenus must run before ConnectHandlers, which connects to the actions it creates.
TFormTailTree::TFormTailTree(TTailFileManager& manager, const TTailRegParam& params, QWidget* owner,
                             TServices services)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      ui(std::make_unique<Ui::TFormTailTree>()), LocTailFileManager(&manager), params_(&params),
      services_(std::move(services)) {
    ui->setupUi(this);
    setModal(true);
    BuildMenus();
    FormCreate();
    ConnectHandlers();
}

TFormTailTree::~TFormTailTree() = default;

// Edit1 is set only by RzTreeView1Change, when a file node is selected.
QString TFormTailTree::ChosenLogicFn() const {
    return ui->Edit1->text();
}

QStringList TFormTailTree::InstanceArguments(const QString& logicFn, bool started) {
    // Example: ("a.log", true) gives a.log /minimized /start; false leaves out /start.
    QStringList arguments{logicFn, QStringLiteral("/minimized")};
    if (started)
        arguments << QStringLiteral("/start");
    return arguments;
}

void TFormTailTree::FormCreate() {
    QFont editFont = ui->Edit1->font();
    editFont.setFamily(params_->PathComboFontName());
    ui->Edit1->setFont(editFont);
    QPalette cream = ui->RzPanel1->palette();
    cream.setColor(QPalette::Window, kCream);
    ui->RzPanel1->setPalette(cream);
    // The filter sees presses on the panel; see eventFilter.
    ui->RzPanel1->installEventFilter(this);
    // The chosen name takes no input, yet reads as clearly as an editable one.
    QPalette edit = ui->Edit1->palette();
    // The disabled edit takes its active text and base colours, so it looks like a normal edit.
    edit.setColor(QPalette::Disabled, QPalette::Text, edit.color(QPalette::Active, QPalette::Text));
    edit.setColor(QPalette::Disabled, QPalette::Base, edit.color(QPalette::Active, QPalette::Base));
    ui->Edit1->setPalette(edit);
    // The buttons are as narrow as their captions, so that all of them fit the designed width.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // "&" marks a shortcut key and is not drawn, so it is removed before measuring; 16 pixels
        // are added to the text width.
        const int text = button->fontMetrics().horizontalAdvance(button->text().remove(u'&'));
        button->setMinimumWidth(text + 16);
        button->setSizePolicy(QSizePolicy::Preferred, button->sizePolicy().verticalPolicy());
    }
}

void TFormTailTree::BuildMenus() {
    // Each action gets an object name, so it can be found by name among the window's children.
    const auto item = [this](QMenu* menu, const char* name, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    PopupMenuFn = new QMenu(this);
    PopupMenuFn->setObjectName(QStringLiteral("PopupMenuFn"));
    MenuItem1 = item(PopupMenuFn, "MenuItem1", QStringLiteral("&Tail the item"));
    MenuItem2 = item(PopupMenuFn, "MenuItem2", QStringLiteral("Tail the item in a &new window"));
    MenuItemDelete = item(PopupMenuFn, "MenuItemDelete", QStringLiteral("&Delete"));
    PopupMenuAlias = new QMenu(this);
    PopupMenuAlias->setObjectName(QStringLiteral("PopupMenuAlias"));
    TailStartedAll =
        item(PopupMenuAlias, "TailStartedAll", QStringLiteral("Tail (&started) all the subitems"));
    TailStoppedAll =
        item(PopupMenuAlias, "TailStoppedAll", QStringLiteral("Tail (s&topped) all the subitems"));
    DeleteNode = item(PopupMenuAlias, "DeleteNode", QStringLiteral("&Delete"));
    const QStyle* s = style();
    MenuItem1->setIcon(s->standardIcon(QStyle::SP_MediaPlay));
    MenuItem2->setIcon(s->standardIcon(QStyle::SP_TitleBarNormalButton));
    TailStartedAll->setIcon(s->standardIcon(QStyle::SP_MediaPlay));
    TailStoppedAll->setIcon(s->standardIcon(QStyle::SP_MediaStop));
    for (QAction* a : {MenuItemDelete, DeleteNode})
        a->setIcon(s->standardIcon(QStyle::SP_TrashIcon));
}

void TFormTailTree::ConnectHandlers() {
    QTreeWidget* tree = ui->RzTreeView1;
    // The selection, not the focus frame: the view puts the frame on its first node when it
    // gets the focus, without selecting it.
    connect(tree, &QTreeWidget::itemSelectionChanged, this,
            [this] { RzTreeView1Change(SelectedNode()); });
    // Only group images switch here; a node showing the file image keeps it when expanded or
    // collapsed.
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        if (node->data(0, Qt::UserRole + 1).toInt() == ImageGroupClosed)
            SetStateImage(node, ImageGroupOpen);
    });
    connect(tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        if (node->data(0, Qt::UserRole + 1).toInt() == ImageGroupOpen)
            SetStateImage(node, ImageGroupClosed);
    });
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { RzTreeView1NodeContextMenu(at); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* node) { RzTreeView1DblClick(node); });
    connect(ui->RzTreeView1, &TDefinitionsTreeView::NodeDropped, this,
            &TFormTailTree::RzTreeView1DragDrop);

    // OK and Start both rewrite the list from the tree, then close with mrOk or mrYes for the
    // caller to tell apart.
    connect(ui->RzBitBtnOK, &QPushButton::clicked, this, [this] { CloseWith(mrOk, true); });
    connect(ui->RzBitBtnStart, &QPushButton::clicked, this, [this] { CloseWith(mrYes, true); });
    // Both close buttons go through reject, which restores the list.
    connect(ui->RzBitBtnCloseTree, &QPushButton::clicked, this, &TFormTailTree::reject);
    connect(ui->RzBitBtn1, &QPushButton::clicked, this, &TFormTailTree::reject);
    connect(ui->RzBitBtnExpand, &QPushButton::clicked, this, [this] {
        ui->RzTreeView1->expandAll();
        // The images are recomputed for the whole tree after expanding or collapsing all.
        UpdateStateImages();
    });
    connect(ui->RzBitBtnCollapse, &QPushButton::clicked, this, [this] {
        ui->RzTreeView1->collapseAll();
        UpdateStateImages();
    });

    connect(MenuItem1, &QAction::triggered, this, [this] { CloseWith(mrOk, true); });
    // done is called directly, not reject, so the rewritten list is kept even though the result is
    // mrCancel.
    connect(MenuItem2, &QAction::triggered, this, [this] {
        TreeToList();
        TailItemInNewInstance(true);
        done(mrCancel);
    });
    // Only the selected node's direct file children are launched, each in a new instance, and the
    // rewritten list is kept.
    connect(TailStartedAll, &QAction::triggered, this, [this] {
        TreeToList();
        TailChildrenInNewInstances(true);
        done(mrOk);
    });
    connect(TailStoppedAll, &QAction::triggered, this, [this] {
        TreeToList();
        TailChildrenInNewInstances(false);
        done(mrOk);
    });
    // Both menus share one delete handler, which acts on the selected node.
    connect(MenuItemDelete, &QAction::triggered, this, &TFormTailTree::DeleteSelectedNode);
    connect(DeleteNode, &QAction::triggered, this, &TFormTailTree::DeleteSelectedNode);
}

void TFormTailTree::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // FormShow runs only on the first show. shown_ also tells reject that entries_ has been built.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

bool TFormTailTree::eventFilter(QObject* watched, QEvent* event) {
    // A press on the window's own surface shows where it was, as the panel's caption.
    if (watched == ui->RzPanel1 && event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The pressed point's x and y, separated by a space (for example "12 40"), become the
        // panel's window title.
        ui->RzPanel1->setWindowTitle(QString::number(at.x()) + u' ' + QString::number(at.y()));
    }
    return QDialog::eventFilter(watched, event);
}

void TFormTailTree::FormShow() {
    QTreeWidget* tree = ui->RzTreeView1;
    tree->setFont([&] {
        QFont f = tree->font();
        f.setFamily(params_->PathComboFontName());
        return f;
    }());
    // Rebuilding clears entries_ and builtLevels_ first, so they always match the nodes just made.
    BuildTree();
    // The images first: a row's height counts its image.
    UpdateStateImages();
    // Sized while still collapsed, but the height counts every entry as a row.
    FitHeight();
    if (params_->rec.AutoExpandTree) {
        tree->expandAll();
        UpdateStateImages();
    }
    // After expanding, the current node is scrolled into view.
    if (QTreeWidgetItem* current = SelectedNode())
        tree->scrollToItem(current);
    // The keys go to the tree at once, whatever the window manager makes of a window without
    // a frame.
    activateWindow();
    tree->setFocus();
}

// An entry at level L hangs under the last node built at level L - 1, kept in parents[L].
// parents[0] is never set, so level 0 always goes to the top. Example: levels 0, 1, 1, 0, 2 give A
// over B and C, then D at the top, and E under C, since D records only level 1.
void TFormTailTree::BuildTree() {
    QTreeWidget* tree = ui->RzTreeView1;
    tree->clear();
    entries_.clear();
    builtLevels_.clear();
    std::array<QTreeWidgetItem*, kParentSlots> parents{};
    const std::shared_ptr<TTailFile> current = LocTailFileManager->GetCurTailFile();
    const TTailFileList& list = LocTailFileManager->TailFileList;
    QTreeWidgetItem* selected = nullptr;
    for (int i = 0; i < list.Count(); ++i) {
        std::shared_ptr<TTailFile> entry = list.RItems(i);
        const int level = entry->Getlevel();
        // Levels outside 0 to 998 go to the top and record no parent slot for the next level.
        const bool slotted = level >= 0 && level <= kParentSlots - 2;
        QTreeWidgetItem* parent = slotted ? parents[level] : nullptr;
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        node->setText(0, NodeText(*entry));
        // This index into entries_ is what EntryOf reads back and what MoveNode carries to a copy.
        node->setData(0, Qt::UserRole, static_cast<int>(entries_.size()));
        if (entry == current)
            selected = node;
        if (slotted)
            parents[level + 1] = node;
        // FLevel is recorded untouched at build time, so reject can put back exactly these values.
        builtLevels_.push_back(entry->FLevel);
        entries_.push_back(std::move(entry));
    }
    if (selected)
        tree->setCurrentItem(selected);
}

// Example: 10 entries with 18-pixel rows give 260. With the tree's top at 900 and the screen area
// ending at 1080, 900 + 260 exceeds 1050, so the height becomes 150. The height is never below
// 100.
void TFormTailTree::FitHeight() {
    QTreeWidget* tree = ui->RzTreeView1;
    if (tree->topLevelItemCount() == 0)
        return;
    // Activating the layout gives the tree its real geometry before rows and positions are
    // measured.
    layout()->activate();
    int rowHeight = tree->visualItemRect(tree->topLevelItem(0)).height();
    // Falls back to the row's size hint when the first row has no visible rectangle yet.
    if (rowHeight <= 0)
        rowHeight = tree->sizeHintForRow(0);
    int height = rowHeight * static_cast<int>(entries_.size()) + 80;
    const QScreen* screen = this->screen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const int screenBottom = area.y() + area.height();
        const int treeTop = tree->mapToGlobal(QPoint(0, 0)).y();
        if (treeTop + height > screenBottom - 30)
            height = screenBottom - treeTop - 30;
    }
    resize(width(), std::max(height, 100));
}

// Example: alias "Web" with name "/var/log/x" gives "Web - /var/log/x"; with either one empty, the
// other alone is shown.
QString TFormTailTree::NodeText(const TTailFile& entry) {
    const QString alias = entry.Getalias();
    const QString logicFn = entry.GetlogicFn();
    if (alias.isEmpty())
        return logicFn;
    if (logicFn.isEmpty())
        return alias;
    return alias + QStringLiteral(" - ") + logicFn;
}

// Single selection is set on the view, so there is at most one selected node.
QTreeWidgetItem* TFormTailTree::SelectedNode() const {
    const QList<QTreeWidgetItem*> selected = ui->RzTreeView1->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

std::shared_ptr<TTailFile> TFormTailTree::EntryOf(const QTreeWidgetItem* node) const {
    if (!node)
        return nullptr;
    // An index outside entries_ gives null.
    const int index = node->data(0, Qt::UserRole).toInt();
    return index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index] : nullptr;
}

// A file node's entry has a name; an entry with only an alias is a group.
bool TFormTailTree::IsFileNode(const QTreeWidgetItem* node) const {
    const std::shared_ptr<TTailFile> entry = EntryOf(node);
    return entry && !entry->GetlogicFn().isEmpty();
}

// image must be 1 to 3; image - 1 picks the closed folder, open folder or file icon. An unchanged
// image sets nothing.
void TFormTailTree::SetStateImage(QTreeWidgetItem* node, int image) {
    static constexpr QStyle::StandardPixmap kImages[] = {
        QStyle::SP_DirClosedIcon, QStyle::SP_DirOpenIcon, QStyle::SP_FileIcon};
    if (node->data(0, Qt::UserRole + 1).toInt() == image)
        return;
    node->setData(0, Qt::UserRole + 1, image);
    node->setIcon(0, style()->standardIcon(kImages[image - 1]));
}

void TFormTailTree::UpdateStateImages() {
    // A std::function is needed so the lambda can call itself. Groups show open only when expanded
    // and not empty.
    const std::function<void(QTreeWidgetItem*)> update = [&](QTreeWidgetItem* node) {
        if (IsFileNode(node))
            SetStateImage(node, ImageFile);
        else
            SetStateImage(node, node->isExpanded() && node->childCount() > 0 ? ImageGroupOpen
                                                                             : ImageGroupClosed);
        for (int i = 0; i < node->childCount(); ++i)
            update(node->child(i));
    };
    QTreeWidget* tree = ui->RzTreeView1;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        update(tree->topLevelItem(i));
}

void TFormTailTree::TreeToList() {
    TTailFileList& list = LocTailFileManager->TailFileList;
    // Nodes with no entry are skipped, but their children are still added one level deeper.
    list.Clear();
    const std::function<void(QTreeWidgetItem*, int)> append = [&](QTreeWidgetItem* node,
                                                                  int depth) {
        if (std::shared_ptr<TTailFile> entry = EntryOf(node)) {
            // Levels come from tree depth, so a moved node and its subtree take their new depth.
            entry->Setlevel(depth);
            list.Add(std::move(entry));
        }
        for (int i = 0; i < node->childCount(); ++i)
            append(node->child(i), depth + 1);
    };
    QTreeWidget* tree = ui->RzTreeView1;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        append(tree->topLevelItem(i), 0);
}

void TFormTailTree::TailItemInNewInstance(bool started) {
    QTreeWidgetItem* node = SelectedNode();
    // Only a file node launches; a group or no selection does nothing.
    if (!IsFileNode(node))
        return;
    // A failed start is not reported.
    services_.start(services_.program, InstanceArguments(EntryOf(node)->GetlogicFn(), started));
}

void TFormTailTree::TailChildrenInNewInstances(bool started) {
    QTreeWidgetItem* node = SelectedNode();
    if (!node)
        return;
    // Only direct children that are file nodes are launched; grandchildren and the node itself are
    // not.
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        if (IsFileNode(child))
            services_.start(services_.program,
                            InstanceArguments(EntryOf(child)->GetlogicFn(), started));
    }
}

void TFormTailTree::RzTreeView1Change(QTreeWidgetItem* current) {
    // Selecting a group leaves Edit1 as it was.
    if (!IsFileNode(current))
        return;
    // A name longer than the box shows its start (the folders it lies in), and whole as the
    // box's tooltip.
    const QString name = EntryOf(current)->GetlogicFn();
    ui->Edit1->setText(name);
    ui->Edit1->setCursorPosition(0);
    ui->Edit1->setToolTip(name);
}

void TFormTailTree::RzTreeView1NodeContextMenu(const QPoint& at) {
    QTreeWidget* tree = ui->RzTreeView1;
    // A right click on empty space falls back to the selected node; with none, the group menu
    // opens.
    QTreeWidgetItem* node = tree->itemAt(at);
    if (!node)
        node = SelectedNode();
    if (node)
        tree->setCurrentItem(node);
    // File nodes get the tailing menu; groups and empty space get the group menu.
    QMenu& menu = node && IsFileNode(node) ? *PopupMenuFn : *PopupMenuAlias;
    services_.popupMenu(menu, tree->viewport()->mapToGlobal(at));
}

void TFormTailTree::RzTreeView1DblClick(QTreeWidgetItem* node) {
    // node is the one under the pointer.
    if (node && IsFileNode(SelectedNode()))
        CloseWith(mrOk, true);
}

void TFormTailTree::RzTreeView1DragDrop(QTreeWidgetItem* source, QTreeWidgetItem* target) {
    // A drop onto the node itself or into its own subtree is ignored; a null target moves the node
    // to the end of the top level.
    if (!source || (target && IsDescendantOrSelf(target, source)))
        return;
    // The subtree is copied first and the original deleted afterwards, and deleting an item also
    // deletes its children.
    QTreeWidgetItem* copy = MoveNode(target, source);
    delete source;
    UpdateStateImages();
    // The dragged entry stays the selected one, where it now stands.
    ui->RzTreeView1->setCurrentItem(copy);
    ui->RzTreeView1->scrollToItem(copy);
}

QTreeWidgetItem* TFormTailTree::MoveNode(QTreeWidgetItem* target, QTreeWidgetItem* source) {
    // The copy goes last among target's children. It carries the same UserRole index, so EntryOf
    // finds the same entry. The image number is not copied, so UpdateStateImages sets it again.
    auto* copy = target ? new QTreeWidgetItem(target) : new QTreeWidgetItem(ui->RzTreeView1);
    copy->setText(0, source->text(0));
    copy->setData(0, Qt::UserRole, source->data(0, Qt::UserRole));
    for (int i = 0; i < source->childCount(); ++i)
        MoveNode(copy, source->child(i));
    copy->setExpanded(source->isExpanded());
    return copy;
}

void TFormTailTree::DeleteSelectedNode() {
    QTreeWidgetItem* node = SelectedNode();
    if (!node)
        return;
    // Deleting removes the whole subtree. The list is rewritten at once, but entries_ still holds
    // the entries, so reject can restore them.
    delete node;
    TreeToList();
    UpdateStateImages();
}

void TFormTailTree::CloseWith(int result, bool rewriteList) {
    if (rewriteList)
        TreeToList();
    // done alone, as used with rewriteList false, leaves the list untouched.
    done(result);
}

void TFormTailTree::reject() {
    // Only a deletion has rewritten the list before the window closes; the list is put back
    // whole all the same, so that it is exactly as it was, levels included.
    if (shown_) {
        TTailFileList& list = LocTailFileManager->TailFileList;
        list.Clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            // Each entry gets back the level it had when the tree was built, undoing any Setlevel
            // from TreeToList.
            entries_[i]->FLevel = builtLevels_[i];
            list.Add(entries_[i]);
        }
    }
    done(mrCancel);
}

} // namespace wexlo
