/*
 * Each Exec method builds its dialog on the stack with the window as owner and sets it up. It then
 * runs the dialog through Exec, which calls beforeExec first, and turns the modal result into an
 * EResult. Outputs such as the current or chosen name are copied back before the dialog is
 * destroyed on return.
 */
#include "dialogs/StandardWindowDialogs.h"

#include "dialogs/ModalResult.h"

#include "tailwindow/fTail.h"

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <utility>

namespace wexlo {

namespace {

// These asserts keep the page numbers callers pass equal to the panel's own, so an int page can be
// cast to TFormTailParam::TPage directly.
static_assert(int(TWindowDialogs::ConfigPageGeneral) == int(TFormTailParam::PageGeneral));
static_assert(int(TWindowDialogs::ConfigPageAbout) == int(TFormTailParam::PageAbout));
// The About page is the panel's last.
constexpr int kConfigPageCount = TFormTailParam::PageAbout + 1;

// Only mrOk and mrYes count. mrCancel, mrNo, mrNone and QDialog's Rejected (0) all give Cancel.
TWindowDialogs::EResult resultOf(int modalResult) {
    switch (modalResult) {
    case mrOk:
        return TWindowDialogs::EResult::Ok;
    case mrYes:
        return TWindowDialogs::EResult::Yes;
    default:
        return TWindowDialogs::EResult::Cancel;
    }
}

} // namespace

TStandardWindowDialogs::TStandardWindowDialogs(TWindowDialogServices services)
    : services_(std::move(services)) {}

TWindowDialogs::EResult TStandardWindowDialogs::Exec(QDialog& dialog) {
    if (services_.beforeExec)
        services_.beforeExec(dialog);
    return resultOf(dialog.exec());
}

TWindowDialogs::EResult TStandardWindowDialogs::ExecConfigPanel(QWidget& owner,
                                                                TTailRegParam& params, int page) {
    TFormTailParam panel(params, &owner, services_.param);
    // Page 0 and any number outside 0..PageAbout leave the panel on the page it opens with. For
    // example, page equal to kConfigPageCount is ignored.
    if (page > 0 && page < kConfigPageCount)
        panel.ShowPage(TFormTailParam::TPage(page));
    return Exec(panel);
}

TWindowDialogs::EResult TStandardWindowDialogs::ExecFileManager(QWidget& owner, TTailFileList& list,
                                                                const TTailRegParam& params,
                                                                const QSize& size,
                                                                QString& currentFn) {
    TFormTailManager manager(list, params, &owner, services_.manager);
    manager.SetCurrentFn(currentFn);
    manager.resize(size);
    // currentFn is read back whatever the result, so a Cancel still returns the manager's current
    // name.
    const EResult result = Exec(manager);
    currentFn = manager.GetCurrentFn();
    return result;
}

TWindowDialogs::EResult TStandardWindowDialogs::ExecTree(QWidget& owner, TTailFileManager& manager,
                                                         const TTailRegParam& params,
                                                         const QPoint& topLeft, int width,
                                                         QString& chosen) {
    TFormTailTree tree(manager, params, &owner, services_.tree);
    tree.move(topLeft);
    // Only the width is given; the tree keeps the height it already has.
    tree.resize(width, tree.height());
    const EResult result = Exec(tree);
    chosen = tree.ChosenLogicFn();
    return result;
}

} // namespace wexlo
