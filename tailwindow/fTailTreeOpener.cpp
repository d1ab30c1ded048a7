// The tree button of the main window: the definitions tree drops down over the path box.
#include "tailwindow/fTail.h"

#include "settings/uList.h"
#include "tailwindow/WindowDialogs.h"
#include "ui_fTail.h"

#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QTimer>

namespace wexlo {

namespace {

// How soon a click that came while the window was busy is tried again.
constexpr int kBusyRetryMs = 50;

} // namespace

void TFormTail::RzRapidFireButton1Click() {
    if (!FDialogs)
        return;
    // A stop and a start asked for while a path or a tick on this thread runs below this call
    // would wait for it and collapse into the start alone: the tree opens once it has ended.
    if (FTailing.Busy()) {
        QTimer::singleShot(kBusyRetryMs, this, &TFormTail::RzRapidFireButton1Click);
        return;
    }
    QLineEdit* pathBox = ui->EditComboBox;
    const QPoint topLeft = pathBox->mapToGlobal(QPoint(0, 0)) - QPoint(2, 2);
    const int width = pathBox->width() + ui->RzBitBtnOpenTree->width() - 1;
    QString chosen;
    const TWindowDialogs::EResult result =
        FDialogs->ExecTree(*this, *TailFileManager, *TailRegParam, topLeft, width, chosen);
    if (result == TWindowDialogs::EResult::Cancel)
        return;
    // A failed save is reported by the manager; the choice still counts.
    TailFileManager->SaveToINI();
    // No file node chosen: nothing to follow.
    if (chosen.isEmpty() || chosen == TailFileManager->GetCurLogicFN())
        return;
    if (TailStatus() == tsStart || result == TWindowDialogs::EResult::Yes) {
        SetTailStatus(tsStop);
        pathBox->setText(chosen);
        SetTailStatus(tsStart);
    } else {
        pathBox->setText(chosen);
    }
}

} // namespace wexlo
