// The real dialogs of the main window: the configuration panel, the file manager and the
// definitions tree, each made when the window opens it, owned by the window while it is open and
// freed once it has closed.
#pragma once

#include "dialogs/fTailManager.h"
#include "dialogs/fTailParam.h"
#include "dialogs/fTailTree.h"
#include "tailwindow/WindowDialogs.h"

#include <functional>

class QDialog;

namespace wexlo {

// What the dialogs ask outside their own controls, and a look at each dialog just before it is
// shown.
struct TWindowDialogServices {
    TFormTailParam::TServices param = TFormTailParam::StandardServices();
    TFormTailManager::TServices manager = TFormTailManager::StandardServices();
    TFormTailTree::TServices tree = TFormTailTree::StandardServices();
    // Called with each dialog once it is made and set up, just before it is shown modally; unset:
    // nothing. Tests queue their scripted use of the dialog here.
    std::function<void(QDialog& dialog)> beforeExec;
};

class TStandardWindowDialogs : public TWindowDialogs {
public:
    explicit TStandardWindowDialogs(TWindowDialogServices services = {});

    EResult ExecConfigPanel(QWidget& owner, TTailRegParam& params, int page) override;
    EResult ExecFileManager(QWidget& owner, TTailFileList& list, const TTailRegParam& params,
                            const QSize& size, QString& currentFn) override;
    EResult ExecTree(QWidget& owner, TTailFileManager& manager, const TTailRegParam& params,
                     const QPoint& topLeft, int width, QString& chosen) override;

private:
    EResult Exec(QDialog& dialog);

    TWindowDialogServices services_;
};

} // namespace wexlo
