/*
 * Closing and showing rules shared by the settings dialogs. done does nothing while a test mail is
 * busy or MayClose refuses, and reject goes through done with mrCancel. A show made by the program
 * centres the dialog on its screen before FormShow loads it, while a spontaneous show from the
 * window system skips both.
 */
#include "dialogs/SettingsDialog.h"

#include "dialogs/ModalResult.h"
#include "dialogs/TestMail.h"

#include <QScreen>
#include <QShowEvent>

namespace wexlo {

TSettingsDialog::TSettingsDialog(QWidget* owner) : QDialog(owner) {}

TSettingsDialog::~TSettingsDialog() = default;

bool TSettingsDialog::TestMailBusy() const {
    return testMail_ && testMail_->Busy();
}

bool TSettingsDialog::MayClose(int /*result*/) {
    return true;
}

void TSettingsDialog::done(int result) {
    if (TestMailBusy() || !MayClose(result))
        return;
    QDialog::done(result);
}

void TSettingsDialog::reject() {
    // Escape and the close box arrive here, so they get the same test-mail and MayClose checks as
    // Cancel, with the result mrCancel.
    done(mrCancel);
}

void TSettingsDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        if (const QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
        FormShow();
    }
    QDialog::showEvent(event);
}

} // namespace wexlo
