// The openers of the main window's modal dialogs, the configuration panel and the file manager,
// and what the window does once each has closed: which close saves, which loads the saved
// definitions again, and how tailing and the colour coding pause around the dialog.
#include "tailwindow/fTail.h"

#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/TailColors.h"
#include "tailwindow/WindowDialogs.h"
#include "ui_fTail.h"
#include "util/VantuStrings.h"

#include <QAction>
#include <QFont>
#include <QLineEdit>
#include <QSize>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <utility>

namespace wexlo {

namespace {

// The largest size the file manager opens with; a smaller window gives its own.
constexpr int kManagerMaxWidth = 800;
constexpr int kManagerMaxHeight = 768;

// How soon a click that came while the window was busy is tried again.
constexpr int kBusyRetryMs = 50;

} // namespace

void TFormTail::SetDialogs(std::unique_ptr<TWindowDialogs> dialogs) {
    FDialogs = std::move(dialogs);
}

void TFormTail::ConnectDialogOpeners() {
    connect(ui->SpeedButtonControlPanel, &QToolButton::clicked, this,
            [this] { SpeedButtonControlPanelClick(); });
    connect(AboutWexlo1, &QAction::triggered, this, [this] { AboutWexlo1Click(); });
    connect(ui->SpeedButtonManager, &QToolButton::clicked, this,
            [this] { SpeedButtonManagerClick(); });
    connect(ui->SpeedButtonAddManager, &QToolButton::clicked, this,
            [this] { SpeedButtonAddManagerClick(); });
}

void TFormTail::SpeedButtonControlPanelClick() {
    ShowConfigPanel(TWindowDialogs::ConfigPageGeneral);
}

void TFormTail::AboutWexlo1Click() {
    ShowConfigPanel(TWindowDialogs::ConfigPageAbout);
}

bool TFormTail::DeferWhileBusy(std::function<void()> opener) {
    // A stop asked for while a path or a tick on this thread runs below this call would wait
    // for it, and the dialog would open on a window that still tails: the dialog opens once
    // that has ended.
    if (!FTailing.Busy())
        return false;
    QTimer::singleShot(kBusyRetryMs, this, std::move(opener));
    return true;
}

void TFormTail::ShowConfigPanel(int page) {
    if (!FDialogs || DeferWhileBusy([this, page] { ShowConfigPanel(page); }))
        return;
    const int previous = TailStatus();
    SetTailStatus(tsStop);
    const TWindowDialogs::EResult result = FDialogs->ExecConfigPanel(*this, *TailRegParam, page);
    // A window closed while the panel was open neither saves nor tails again.
    if (FClosed)
        return;
    if (result == TWindowDialogs::EResult::Ok) {
        // A failed save is shown by the parameters' reporter.
        TailRegParam->SaveToRegistry();
        QFont pathFont = ui->EditComboBox->font();
        pathFont.setFamily(TailRegParam->PathComboFontName());
        ui->EditComboBox->setFont(pathFont);
    }
    UpdateAlarmIcon();
    UpdateCaption();
    ApplyColors();
    SetTailStatus(previous);
}

void TFormTail::SpeedButtonManagerClick() {
    if (!FDialogs || DeferWhileBusy([this] { SpeedButtonManagerClick(); }))
        return;
    const int previous = TailStatus();
    SetTailStatus(tsStop);
    const QString previousScheme = CurColorCodingName;
    CurColorCodingName = ColorCodingNoneName;
    ApplyColorCoding(CurColorCodingName, true);

    QString currentFn = TailFileManager->GetCurLogicFN();
    const QSize size(std::min(width(), kManagerMaxWidth), std::min(height(), kManagerMaxHeight));
    const TWindowDialogs::EResult result = FDialogs->ExecFileManager(
        *this, TailFileManager->TailFileList, *TailRegParam, size, currentFn);
    if (FClosed)
        return;
    // The dialog may have destroyed the current definition: each branch looks the current
    // one up again by name before anything below uses it. Failures are shown by the manager's
    // reporter.
    if (result == TWindowDialogs::EResult::Ok || result == TWindowDialogs::EResult::Yes) {
        TailFileManager->SaveToINI();
        if (result == TWindowDialogs::EResult::Ok)
            ui->EditComboBox->setText(currentFn);
        RequestReload();
    } else {
        // The saved entries come back; the default definition, once its last logic file name
        // is set, is not read again and keeps what the dialog changed.
        TailFileManager->LoadFromINI();
        TailFileManager->SetCurLogicFN(ui->EditComboBox->text());
    }
    UpdateAlarmIcon();
    UpdateCaption();

    CurColorCodingName = previousScheme;
    ApplyColorCoding(CurColorCodingName, true);
    SetTailStatus(previous);
}

void TFormTail::SpeedButtonAddManagerClick() {
    if (!FDialogs || DeferWhileBusy([this] { SpeedButtonAddManagerClick(); }))
        return;
    const QString name = TrimCtl(ui->EditComboBox->text());
    if (name.isEmpty())
        return;
    TailFileManager->SetCurLogicFN(name);
    if (!TailFileManager->GetCurTailFile())
        TailFileManager->TailFileList.AddSimple(name, QString());
    SpeedButtonManagerClick();
}

} // namespace wexlo
