// What the configuration panel and the file manager have in common: they open in the middle of
// the screen and load their controls at each show, send a test mail while they wait, and close
// with the program's results (dialogs/ModalResult.h), never while a test mail is on its way.
#pragma once

#include <QDialog>

#include <memory>

class QShowEvent;

namespace wexlo {

class TTestMail;

class TSettingsDialog : public QDialog {
    Q_OBJECT

public:
    ~TSettingsDialog() override;

    // A test mail is on its way; the dialog takes no input and does not close until it is done.
    bool TestMailBusy() const;

    // Closes with result (Escape, Cancel and the close box give mrCancel) when MayClose agrees;
    // never during a test mail.
    void done(int result) override;
    void reject() override;

protected:
    explicit TSettingsDialog(QWidget* owner);

    // Loads the controls; called when the program shows the dialog (not when the window system
    // shows it again, as after a restore), once it stands in the middle of the screen.
    virtual void FormShow() = 0;
    // Whether the dialog may close with result now (asked when no test mail is on its way).
    virtual bool MayClose(int result);

    void showEvent(QShowEvent* event) override;

    // The dialog's test mail, made with its controls.
    std::unique_ptr<TTestMail> testMail_;
};

} // namespace wexlo
