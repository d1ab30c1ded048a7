// The configuration panel: the modal dialog in which the user edits the global parameters
// (worker thread, window behaviour, filtering context, day and night colours, the font of the
// path box and the definitions tree, the SMTP account), sends a test mail with the values being
// edited, adds or removes the program's desktop entry ("Send to") at once, and reads about the
// running instance.
//
// The panel writes its controls into the global parameters object only when OK is pressed, and
// before it asks about a switched-off worker thread: an answer No keeps the panel open with the
// values written, and a later Cancel leaves them in the object. Cancel writes nothing else. The
// desktop entry and the test mail act at once.
#pragma once

#include "dialogs/ModalResult.h"
#include "dialogs/SettingsDialog.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TFormTailParam;
}

namespace wexlo {

class TTailRegParam;

class TFormTailParam : public TSettingsDialog {
    Q_OBJECT

public:
    // The pages, in their order.
    enum TPage { PageGeneral = 0, PageColors = 1, PageSmtp = 2, PageAbout = 3 };

    // What the panel asks of the user and of the desktop outside its own controls. The standard
    // services use Qt's dialogs and the desktop; tests put recorders in their place.
    struct TServices {
        // The font dialog, started with family; the chosen font's family, or nothing.
        std::function<std::optional<QString>(QWidget* parent, const QString& family)>
            chooseFontFamily;
        // The colour dialog, started with a platform colour value; the chosen one, or nothing.
        std::function<std::optional<int32_t>(QWidget* parent, int32_t colour)> chooseColor;
        // Opens a folder in the file manager.
        std::function<void(const QString& folder)> openFolder;
        // An information box with an OK button.
        std::function<void(QWidget* parent, const QString& text)> info;
        // An error box with an OK button.
        std::function<void(QWidget* parent, const QString& text)> error;
        // A Yes/No question with a warning icon; true for Yes.
        std::function<bool(QWidget* parent, const QString& caption, const QString& text)> askYesNo;
    };
    static TServices StandardServices();

    // The panel on params (not owned; it must outlive the panel), owned by owner.
    explicit TFormTailParam(TTailRegParam& params, QWidget* owner = nullptr,
                            TServices services = StandardServices());
    ~TFormTailParam() override;

    // The page shown when the panel opens (General unless chosen).
    void ShowPage(TPage page);

    // The name of the program's desktop entry, in the folder of the user's applications.
    static inline const QString ShortcutName = QStringLiteral("wexlo");
    // The path of the desktop entry: the user's applications folder + "/" + name + ".desktop".
    static QString GetShortcutPath(const QString& name);
    // True when the desktop entry ShortcutName exists (made by anyone).
    static bool SendToShortcutExists();
    // Writes the desktop entry name starting this program with arguments (then the chosen
    // file) in the program's folder, making the applications folder when missing. False with
    // the reason in *error when it cannot be written.
    static bool CreateShortcut(const QString& name, const QStringList& arguments,
                               QString* error = nullptr);

    // OK: writes every control into the global parameters, then closes with mrOk (subject to
    // the worker-thread question).
    void BitBtnOkClick();

private:
    // While the worker thread box is unchecked, asks first: the panel stays open on No.
    bool MayClose(int result) override;
    void FormCreate();
    void FormShow() override;
    void LoadControls();
    void LoadShortcutBox();
    void LoadAboutPage();
    void ConnectHandlers();

    void RzBitBtnFontClick();
    void SpeedButtonTestMAILClick();
    void CheckBox_ShellSendToClick();
    void LabelPathShortCutDblClick();
    // The password the user typed, or the stored one while the field was not edited.
    QString PasswordForUse() const;

    std::unique_ptr<Ui::TFormTailParam> ui;
    TTailRegParam* LocTailRegParam;
    TServices services_;
    bool passwordEdited_ = false;
};

} // namespace wexlo
