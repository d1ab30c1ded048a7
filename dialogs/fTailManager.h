// The file manager: the modal dialog in which the user edits the saved tail definitions (the
// list, with add, delete, order and enabled flag, and the panel of the selected entry) and the
// default definition (two pages: the defaults of the entries, and the alert settings).
//
// The dialog works on the caller's definition list in place: there is no copy and no OK
// handler. Every control writes its value into the definition it belongs to as soon as the user
// changes it, through the definition's setters. Showing a definition never writes it: loading
// the controls runs none of their change handlers; the one rule that loading applies itself is
// that the first entry of the list has level 0. OK and Cancel differ only in what the caller
// does next (it saves the list, or loads the saved entries again).
//
// Delete removes the entry from the list; the entry is destroyed when nothing else holds it
// (the definition manager may still hold it as its current entry until it looks it up again).
#pragma once

#include "dialogs/ModalResult.h"
#include "dialogs/SettingsDialog.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TFormTailManager;
}

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace wexlo {

class TBaseTailFile;
class TTailFile;
class TTailFileList;
class TTailRegParam;
struct TFontValue;

class TFormTailManager : public TSettingsDialog {
    Q_OBJECT

public:
    // The pages, in their order.
    enum TPage { PageFileManager = 0, PageDefaultManager = 1, PageDefaultAlert = 2 };

    // What the dialog asks of the user and of the desktop outside its own controls. The
    // standard services use Qt's dialogs and the desktop; tests put recorders in their place.
    struct TServices {
        // The file-open dialog with a filter "Name|mask|Name|mask..." (empty: every file); the
        // chosen full file name, or the empty text when the user gave up.
        std::function<QString(QWidget* parent, const QString& filter)> chooseOpenFile;
        // The font dialog (name, size, styles and colour), started with font; true, with font
        // holding the choice, when the user confirmed it.
        std::function<bool(QWidget* parent, TFontValue& font)> chooseFont;
        // Opens a folder in the file manager of the desktop.
        std::function<void(const QString& folder)> openFolder;
        // An information box with an OK button.
        std::function<void(QWidget* parent, const QString& text)> info;
        // An error box with an OK button.
        std::function<void(QWidget* parent, const QString& text)> error;
    };
    static TServices StandardServices();

    // The dialog on list (edited in place, not owned) with params for the test mail's server
    // and account; both must outlive the dialog.
    TFormTailManager(TTailFileList& list, const TTailRegParam& params, QWidget* owner = nullptr,
                     TServices services = StandardServices());
    ~TFormTailManager() override;

    // The logic file name of the main window's current definition. Set it before the dialog
    // is shown. While the dialog runs it follows a rename of the entry it named when the dialog
    // was shown (the first entry with exactly that name), and is emptied when that entry is
    // deleted; the caller reads it after OK.
    QString GetCurrentFn() const { return FCurrentFn; }
    void SetCurrentFn(const QString& name) { FCurrentFn = name; }

    // The text put into the name box of an entry left with neither a name nor an alias.
    static inline const QString MandatoryName = QStringLiteral("file name or alias is mandatory");

private:
    // One control bound to one property, the same way on every definition.
    struct TCheckBinding {
        QCheckBox* box;
        bool (TBaseTailFile::*get)() const;
        void (TBaseTailFile::*set)(bool);
    };
    struct TNumberBinding {
        QSpinBox* box;
        int (TBaseTailFile::*get)() const;
        void (TBaseTailFile::*set)(int);
    };
    struct TTextBinding {
        QLineEdit* edit;
        QString (TBaseTailFile::*get)() const;
        void (TBaseTailFile::*set)(const QString&);
        bool trimmed;
    };
    // A list-only box whose item index + offset is the stored number.
    struct TListBinding {
        QComboBox* box;
        int (TBaseTailFile::*get)() const;
        void (TBaseTailFile::*set)(int);
        int offset;
    };
    struct TPanelBindings {
        std::vector<TCheckBinding> checks;
        std::vector<TNumberBinding> numbers;
        std::vector<TTextBinding> texts;
        std::vector<TListBinding> lists;
    };

    void FormCreate();
    void FormShow() override;
    void MakeBindings();
    void ConnectHandlers();
    // Connects every control of bindings to a handler that writes into target() when the user
    // changes it (not while a panel is loading).
    void ConnectPanel(const TPanelBindings& bindings,
                      const std::function<TBaseTailFile*()>& target);
    void LoadPanel(const TPanelBindings& bindings, const TBaseTailFile& definition);

    void FillFileList();
    // The selected entry, or null; sets the header of the entry panel.
    std::shared_ptr<TTailFile> SelectedTailFile();
    std::shared_ptr<TTailFile> PreviousTailFile() const;
    void RefreshPanels();
    void LoadSelectedPanel(const std::shared_ptr<TTailFile>& selected,
                           const std::shared_ptr<TTailFile>& previous);
    void LoadDefaultPanel();
    void SelectRow(int row);
    void UpdateActions();
    // Puts the selected entry's label into its item when it differs.
    void RefreshListLabel();

    void ActionNewExecute();
    void ActionDeleteExecute();
    void ActionItemMove(int delta);
    void RzCheckList1Change(int row);
    void EditNameChange();
    void EditAliasChange();
    void RzSpinEditLevelChange();
    // The scheme box rule: the item matching the typed name (ignoring case) is selected, the
    // name stored with store, the "?" marker shown when no item matches.
    void SchemeBoxChange(QComboBox* box, QLabel* marker,
                         const std::function<void(const QString&)>& store);
    // Shows name in a scheme box; an empty name leaves the selection as it is when
    // emptyKeepsSelection, else it selects the item with the empty text.
    void LoadSchemeBox(QComboBox* box, QLabel* marker, const QString& name,
                       bool emptyKeepsSelection);
    void FontButtonClick(TBaseTailFile* definition);
    // Asks for a file with filter and puts it into edit (in double quotes when quoted), whose
    // own handler then stores it.
    void BrowseInto(QLineEdit* edit, const QString& filter, bool quoted);
    void SpeedButtonTestMAILClick();

    std::unique_ptr<Ui::TFormTailManager> ui;
    TTailFileList* LocTailFileList;
    const TTailRegParam* params_;
    TServices services_;
    QString FCurrentFn;
    // The entry that FCurrentFn named when the dialog was shown; only compared, never used.
    const TTailFile* currentEntry_ = nullptr;
    // Set while code fills or loads controls: their change handlers then write nothing.
    bool loading_ = false;
    TPanelBindings entryBindings_;
    TPanelBindings defaultBindings_;
    QAction* ActionNew = nullptr;
    QAction* ActionDelete = nullptr;
    QAction* ActionItemUP = nullptr;
    QAction* ActionItemDown = nullptr;
};

} // namespace wexlo
