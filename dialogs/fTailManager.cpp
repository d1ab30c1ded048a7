/*
 * A dialog that edits a TTailFileList. It shows the definitions as a check list, with one panel
 * for the selected entry and one for the default definition. MakeBindings ties each control to a
 * getter and setter; ConnectPanel writes the user's changes into the current target, and LoadPanel
 * copies values back into the controls. Every path that fills controls from code sets loading_
 * through TGuard, so the change signals it causes write nothing back. The constructor needs ui,
 * test mail, bindings, FormCreate and handlers in that order. FormShow rebuilds the scheme boxes,
 * the list and both panels on each show.
 */
#include "dialogs/fTailManager.h"

#include "ui_fTailManager.h"

#include "dialogs/ParamWidgets.h"
#include "dialogs/TestMail.h"
#include "settings/uListDef.h"
#include "settings/uListFont.h"
#include "settings/uListManager.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobal.h"
#include "tailwindow/TailColors.h"
#include "util/VantuStrings.h"
#include "util/gui/VantuSysInfoGui.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QStyle>
#include <QUrl>

#include <algorithm>

namespace wexlo {

namespace {

// Pairs of name and mask in "Name|mask" form; QtFileFilter turns them into Qt's syntax.
const QString kSoundFilter = QStringLiteral("Sound WAV|*.wav|MP3 File|*.mp3|All|*.*");
const QString kNoFileSelected = QStringLiteral(" No file selected");
const QString kFileSelected = QStringLiteral(" Selected file parameters");

// Sets a flag for the scope and puts the old value back.
class TGuard {
public:
    // The guard restores the old value, not false. A nested guard, such as the one in
    // RefreshListLabel called inside LoadSelectedPanel, therefore leaves the outer flag set.
    explicit TGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~TGuard() { flag_ = old_; }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

private:
    bool& flag_;
    bool old_;
};

// "Name|mask|Name|mask" as a Qt file-dialog filter "Name (mask);;Name (mask)"; "*.*" means every
// file, which on Linux is "*" (many names have no dot).
QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Only whole name and mask pairs are used, so a trailing name with no mask is dropped. An
    // empty filter splits into one empty part and gives an empty string, which means no filter.
    // Example: "Sound WAV|*.wav|All|*.*" gives "Sound WAV (*.wav);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString mask = parts[i + 1];
        mask.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        out << parts[i] + QStringLiteral(" (") + mask + u')';
    }
    return out.join(QStringLiteral(";;"));
}

// "Name (size pts)" of a definition's font.
QString FontText(const TTailFont& font) {
    return font.tfFontName + QStringLiteral(" (") + QString::number(font.GetFontSize()) +
           QStringLiteral(" pts)");
}

void ShowFont(QLabel* label, const TTailFont& font) {
    label->setText(FontText(font));
    QPalette p = label->palette();
    // The label's text takes the font's own colour, converted the same way as a colour button's
    // value.
    p.setColor(QPalette::WindowText, WinColorToQColor(font.GetFontColor()));
    label->setPalette(p);
}

// The index of the item whose text equals name ignoring letter case, or -1.
int FindItem(const QComboBox* box, const QString& name) {
    // The first match wins, so when two items differ only in letter case, the earlier one is
    // found.
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Selects the item at index, or item 0 when there is no such item.
void SelectOrFirst(QComboBox* box, int index) {
    // Example: a stored read method of 0 with offset 1 gives index -1, which falls back to item 0.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : 0);
}

// The small font dialog of the standard services: Qt's own font dialog has no colour.
bool ChooseTailFont(QWidget* parent, TFontValue& font) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Font"));
    // Each control is parented to the stack dialog and destroyed with it when the function
    // returns.
    auto* family = new QFontComboBox(&dialog);
    family->setCurrentFont(QFont(font.Name));
    family->setEditText(font.Name);
    auto* size = new QSpinBox(&dialog);
    size->setRange(1, 200);
    // A size of 0 or less is shown as 8.
    size->setValue(font.Size > 0 ? font.Size : 8);
    auto* bold = new QCheckBox(QStringLiteral("&Bold"), &dialog);
    auto* italic = new QCheckBox(QStringLiteral("&Italic"), &dialog);
    auto* underline = new QCheckBox(QStringLiteral("&Underline"), &dialog);
    auto* strike = new QCheckBox(QStringLiteral("S&trike out"), &dialog);
    bold->setChecked(font.Style.testFlag(TFontStyle::fsBold));
    italic->setChecked(font.Style.testFlag(TFontStyle::fsItalic));
    underline->setChecked(font.Style.testFlag(TFontStyle::fsUnderline));
    strike->setChecked(font.Style.testFlag(TFontStyle::fsStrikeOut));
    auto* colour = new TColorEdit(&dialog);
    colour->SetSelectedColor(font.Color);
    colour->SetChooser([](QWidget* p, int32_t current) -> std::optional<int32_t> {
        const QColor picked = QColorDialog::getColor(WinColorToQColor(current), p);
        // A cancelled colour dialog returns an invalid colour, which becomes nullopt, so the
        // swatch keeps its value.
        return picked.isValid() ? std::optional<int32_t>(QColorToColorRef(picked)) : std::nullopt;
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("&Name :"), family);
    form->addRow(QStringLiteral("Si&ze :"), size);
    form->addRow(bold);
    form->addRow(italic);
    form->addRow(underline);
    form->addRow(strike);
    form->addRow(QStringLiteral("&Colour :"), colour);
    form->addRow(buttons);
    // On Cancel, font is left exactly as it came in.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    font.Name = family->currentText();
    font.Size = size->value();
    // The style starts empty and replaces font.Style whole, so only the four flags shown here come
    // back.
    TFontStyles style;
    style.setFlag(TFontStyle::fsBold, bold->isChecked());
    style.setFlag(TFontStyle::fsItalic, italic->isChecked());
    style.setFlag(TFontStyle::fsUnderline, underline->isChecked());
    style.setFlag(TFontStyle::fsStrikeOut, strike->isChecked());
    font.Style = style;
    font.Color = colour->SelectedColor();
    return true;
}

} // namespace

TFormTailManager::TServices TFormTailManager::StandardServices() {
    TServices s;
    // Cancelling the file dialog gives an empty name, which BrowseInto treats as no choice.
    s.chooseOpenFile = [](QWidget* parent, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), QtFileFilter(filter));
    };
    s.chooseFont = ChooseTailFont;
    s.openFolder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    s.info = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, QStringLiteral("Wexlo"), text);
    };
    s.error = [](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, QStringLiteral("Wexlo"), text);
    };
    return s;
}

TFormTailManager::TFormTailManager(TTailFileList& list, const TTailRegParam& params, QWidget* owner,
                                   TServices services)
    : TSettingsDialog(owner), ui(std::make_unique<Ui::TFormTailManager>()), LocTailFileList(&list),
      params_(&params), services_(std::move(services)) {
    // The widgets must exist before the test mail can take them. The test mail disables the page
    // control and both buttons while a mail is on its way.
    ui->setupUi(this);
    resize(484, 465);
    setMinimumSize(484, 465);
    testMail_ = std::make_unique<TTestMail>(
        this, ui->Label_SMTPLog,
        std::initializer_list<QWidget*>{ui->RzPageControl1, ui->BitBtnOk, ui->BitBtnCancel},
        ui->SpeedButtonTestMAIL, services_.error, services_.info);
    // ConnectHandlers uses the binding tables and the actions FormCreate makes, so both must come
    // first.
    MakeBindings();
    FormCreate();
    ConnectHandlers();
}

TFormTailManager::~TFormTailManager() = default;

void TFormTailManager::FormCreate() {
    // Names and paths are shown as they are: a "<" must not turn into markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    SetColorByTag(this, 1, palette().color(QPalette::Button));
    // The dialog always opens on the file manager page, whichever page was last shown in the form
    // file.
    ui->RzPageControl1->setCurrentIndex(PageFileManager);

    // The list takes the width of its column; a label wider than that keeps its start and its
    // end (two files of one folder differ at their ends), and shows whole as its tooltip.
    ui->RzCheckList1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->RzCheckList1->setTextElideMode(Qt::ElideMiddle);

    QPalette alias = ui->EditAlias->palette();
    // Alias text is drawn in green (0x008000).
    alias.setColor(QPalette::Text, QColor(0x00, 0x80, 0x00));
    ui->EditAlias->setPalette(alias);

    // Item i of a read-method box stands for the value i + 1 (the offset in the bindings);
    // encoding items match their values directly.
    for (QComboBox* box : {ui->ComboBoxReadMethod, ui->ComboBoxReadMethodDef}) {
        box->clear();
        for (QStringView name : LastFileModeNames)
            box->addItem(name.toString());
    }
    for (QComboBox* box : {ui->ComboBoxCharEncoding, ui->ComboBoxCharEncodingDef}) {
        box->clear();
        for (QStringView name : EncodingNames)
            box->addItem(name.toString());
    }
    // A typed scheme name stays as typed: no completion, and Return adds no item.
    for (QComboBox* box : {ui->ComboBoxColorCoding, ui->ComboBoxColorCodingTAILDef,
                           ui->ComboBoxColorCodingSTOPDef}) {
        // Since no item is ever inserted, the scheme list stays as FormShow built it.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
    }

    const auto fileLabel = [](TPathLabel* label, const QString& path) {
        label->SetPath((QFileInfo::exists(path) ? QString() : QStringLiteral("?? ")) + path);
    };
    fileLabel(ui->LabelINIFN, IniFileName());
    fileLabel(ui->LabelCCINIFN, ColorCodingIniFileName());

    // Number boxes take typed digits only where typing makes sense for the value; the others
    // change by their arrows and the arrow keys.
    for (QSpinBox* box : findChildren<QSpinBox*>()) {
        // The alert-every box is the only one that keeps a typed entry.
        if (box == ui->RzSpinEditAlerEvery)
            continue;
        if (auto* edit = box->findChild<QLineEdit*>())
            edit->setReadOnly(true);
    }

    const QIcon browse = style()->standardIcon(QStyle::SP_DirOpenIcon);
    for (QToolButton* b : {ui->SpeedButtonBrowse, ui->SpeedButtonBrowseCmd, ui->SpeedButtonDefName,
                           ui->SpeedButtonDefUserCmd, ui->SpeedButton1, ui->SpeedButton2})
        b->setIcon(browse);
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    ui->SpeedButtonINIFN->setIcon(folder);
    ui->SpeedButtonColorCodingINIFN->setIcon(folder);
    ui->SpeedButtonTestMAIL->setIcon(QIcon::fromTheme(
        QStringLiteral("mail-send"), style()->standardIcon(QStyle::SP_ArrowForward)));
    ui->BitBtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui->BitBtnOk->setDefault(true);

    // Each action gets an object name so it can be found by name with findChild.
    const auto action = [this](const char* name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    ActionNew = action("ActionNew", QStringLiteral("New"));
    ActionDelete = action("ActionDelete", QStringLiteral("Delete"));
    ActionItemUP = action("ActionItemUP", QStringLiteral("Up"));
    ActionItemDown = action("ActionItemDown", QStringLiteral("Down"));
}

void TFormTailManager::MakeBindings() {
    using B = TBaseTailFile;
    // The entry panel and the default panel share getters and setters, but each writes into its
    // own target. In a text binding the last field chooses TrimCtl; only the default sound files
    // and alert address are trimmed. In a list binding the last number is the offset between item
    // index and stored value.
    entryBindings_.checks = {
        {ui->CheckBoxFilter, &B::GetFilter, &B::SetFilter},
        {ui->CheckBoxAlert, &B::GetAlarm, &B::SetAlarm},
        {ui->CheckBoxCompactLine, &B::Getkillline, &B::Setkillline},
        {ui->CheckBoxCompactSpace, &B::Getkillspace, &B::Setkillspace},
        {ui->CheckBoxWordWrap, &B::GetWrap, &B::SetWrap},
        {ui->CheckBoxNewLineOnly, &B::GetNewLineOnly, &B::SetNewLineOnly},
        {ui->CheckBoxKeepWindowSize, &B::GetkeepWindowSize, &B::SetkeepWindowSize},
        {ui->CheckBoxTabs, &B::Getusetabs, &B::Setusetabs},
        {ui->CheckBoxAutoOffset, &B::Getautooffset, &B::Setautooffset},
        {ui->CheckBoxAutoTimer, &B::GetAutotimer, &B::SetAutotimer},
        {ui->CheckBoxFastRead, &B::GetFastRead, &B::SetFastRead},
    };
    entryBindings_.numbers = {
        {ui->RzSpinEditAlerEvery, &B::GetAlertSendEMAILEvery, &B::SetAlertSendEMAILEvery},
        {ui->RzSpinEditTab, &B::Gettabsvalue, &B::Settabsvalue},
        {ui->RzSpinEditBuf, &B::Getbufvalue, &B::Setbufvalue},
        {ui->RzSpinEditRefreshRate, &B::GetRefreshRate, &B::SetRefreshRate},
    };
    entryBindings_.texts = {
        {ui->EditUsercmd, &B::GetuserCmd, &B::SetuserCmd, false},
        {ui->EditFilter, &B::GetFilterStr, &B::SetFilterStr, false},
        {ui->EditAlarm, &B::GetAlarmStr, &B::SetAlarmStr, false},
    };
    entryBindings_.lists = {
        {ui->ComboBoxReadMethod, &B::GetReadMethod, &B::SetReadMethod, 1},
        {ui->ComboBoxCharEncoding, &B::GetCharEncoding, &B::SetCharEncoding, 0},
    };

    defaultBindings_.checks = {
        {ui->CheckBoxAlertBTFDef, &B::GetAlertBTF, &B::SetAlertBTF},
        {ui->CheckBoxPlayAlertSoundDef, &B::GetAlertPlaySound, &B::SetAlertPlaySound},
        {ui->CheckBoxSendAlertEMAILDef, &B::GetAlertSendEMAIL, &B::SetAlertSendEMAIL},
        {ui->CheckBoxFileChangeBTFDef, &B::GetAlertFileChangeBTF, &B::SetAlertFileChangeBTF},
        {ui->CheckBoxPlayFileChangeSoundDef, &B::GetAlertFileChangePlaySound,
         &B::SetAlertFileChangePlaySound},
        {ui->CheckBoxPlayFileChangeSoundOnlyIfSinceDef, &B::GetAlertFileChangeSoundOnlyIfSince,
         &B::SetAlertFileChangeSoundOnlyIfSince},
        {ui->CheckBoxPlayFileChangeSoundOnlyIfMinimizedDef,
         &B::GetAlertFileChangeSoundOnlyIfMinimized, &B::SetAlertFileChangeSoundOnlyIfMinimized},
        {ui->CheckBoxCompactLineDef, &B::Getkillline, &B::Setkillline},
        {ui->CheckBoxCompactSpaceDef, &B::Getkillspace, &B::Setkillspace},
        {ui->CheckBoxWordWrapDef, &B::GetWrap, &B::SetWrap},
        {ui->CheckBoxNewLineOnlyDef, &B::GetNewLineOnly, &B::SetNewLineOnly},
        {ui->CheckBoxKeepWindowSizeDef, &B::GetkeepWindowSize, &B::SetkeepWindowSize},
        {ui->CheckBoxKeepWindowPosDef, &B::GetkeepWindowPos, &B::SetkeepWindowPos},
        {ui->CheckBoxTabsDef, &B::Getusetabs, &B::Setusetabs},
        {ui->CheckBoxAutoOffsetDef, &B::Getautooffset, &B::Setautooffset},
        {ui->CheckBoxAutoTimerDef, &B::GetAutotimer, &B::SetAutotimer},
        {ui->CheckBoxFastReadDef, &B::GetFastRead, &B::SetFastRead},
    };
    defaultBindings_.numbers = {
        {ui->RzSpinEditAlerEveryDef, &B::GetAlertSendEMAILEvery, &B::SetAlertSendEMAILEvery},
        {ui->RzSpinEditSinceDef, &B::GetAlertFileChangeSoundOnlyIfSinceDelay,
         &B::SetAlertFileChangeSoundOnlyIfSinceDelay},
        {ui->RzSpinEditTabDef, &B::Gettabsvalue, &B::Settabsvalue},
        {ui->RzSpinEditBufDef, &B::Getbufvalue, &B::Setbufvalue},
        {ui->RzSpinEditRefreshRateDef, &B::GetRefreshRate, &B::SetRefreshRate},
    };
    defaultBindings_.texts = {
        {ui->EditAlertSoundFileDef, &B::GetAlertSoundFile, &B::SetAlertSoundFile, true},
        {ui->EditAlerteMAILDef, &B::GetAlertEMAIL, &B::SetAlertEMAIL, true},
        {ui->EditFileChangeSoundFileDef, &B::GetAlertFileChangeSoundFile,
         &B::SetAlertFileChangeSoundFile, true},
        {ui->EditUsercmdDef, &B::GetuserCmd, &B::SetuserCmd, false},
    };
    defaultBindings_.lists = {
        {ui->ComboBoxReadMethodDef, &B::GetReadMethod, &B::SetReadMethod, 1},
        {ui->ComboBoxCharEncodingDef, &B::GetCharEncoding, &B::SetCharEncoding, 0},
    };
}

// target is called on each change, not once, so the entry panel writes into whichever row is
// current at that moment. A null target, meaning no valid row, drops the change.
void TFormTailManager::ConnectPanel(const TPanelBindings& bindings,
                                    const std::function<TBaseTailFile*()>& target) {
    for (const TCheckBinding& b : bindings.checks)
        connect(b.box, &QCheckBox::toggled, this, [this, b, target](bool on) {
            if (TBaseTailFile* d = loading_ ? nullptr : target())
                (d->*b.set)(on);
        });
    for (const TNumberBinding& b : bindings.numbers)
        connect(b.box, &QSpinBox::valueChanged, this, [this, b, target](int value) {
            if (TBaseTailFile* d = loading_ ? nullptr : target())
                (d->*b.set)(value);
        });
    for (const TTextBinding& b : bindings.texts)
        connect(b.edit, &QLineEdit::textChanged, this, [this, b, target](const QString& text) {
            if (TBaseTailFile* d = loading_ ? nullptr : target())
                (d->*b.set)(b.trimmed ? TrimCtl(text) : text);
        });
    // A selection made by code is no change of the box: only the user's choice writes.
    for (const TListBinding& b : bindings.lists)
        connect(b.box, &QComboBox::activated, this, [this, b, target](int index) {
            // activated fires only on the user's choice; index -1 (no item) writes nothing.
            if (TBaseTailFile* d = loading_ || index < 0 ? nullptr : target())
                (d->*b.set)(index + b.offset);
        });
}

// Every setter here emits its change signal, so callers hold the loading_ guard while this runs.
void TFormTailManager::LoadPanel(const TPanelBindings& bindings, const TBaseTailFile& definition) {
    for (const TCheckBinding& b : bindings.checks)
        b.box->setChecked((definition.*b.get)());
    for (const TNumberBinding& b : bindings.numbers)
        b.box->setValue((definition.*b.get)());
    for (const TTextBinding& b : bindings.texts)
        b.edit->setText((definition.*b.get)());
    for (const TListBinding& b : bindings.lists)
        SelectOrFirst(b.box, (definition.*b.get)() - b.offset);
}

void TFormTailManager::ConnectHandlers() {
    // OK goes through done, so a busy test mail and MayClose can both hold the dialog open.
    connect(ui->BitBtnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ui->BitBtnCancel, &QPushButton::clicked, this, [this] { reject(); });

    ConnectPanel(entryBindings_, [this]() -> TBaseTailFile* {
        // The current row is checked against the list, because the widget's row can be -1 or point
        // past the end while the list is being rebuilt.
        const int row = ui->RzCheckList1->currentRow();
        return row >= 0 && row < LocTailFileList->Count() ? LocTailFileList->RItems(row).get()
                                                          : nullptr;
    });
    ConnectPanel(defaultBindings_,
                 [this]() -> TBaseTailFile* { return LocTailFileList->DefTail().get(); });

    // The number of tab characters is used only with tabs switched on.
    connect(ui->CheckBoxTabs, &QCheckBox::toggled, ui->RzSpinEditTab, &QWidget::setEnabled);
    connect(ui->CheckBoxTabsDef, &QCheckBox::toggled, ui->RzSpinEditTabDef, &QWidget::setEnabled);

    // FillFileList and SelectRow change the row under the guard and then call RefreshPanels
    // themselves. Without the loading_ test the panels would reload halfway through those steps.
    connect(ui->RzCheckList1, &QListWidget::currentRowChanged, this, [this] {
        if (!loading_)
            RefreshPanels();
    });
    // itemChanged also fires when an item's text changes. RzCheckList1Change writes only when the
    // check state differs from the stored value, so a change to the text alone stores nothing.
    connect(ui->RzCheckList1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!loading_)
            RzCheckList1Change(ui->RzCheckList1->row(item));
    });

    connect(ActionNew, &QAction::triggered, this, [this] { ActionNewExecute(); });
    connect(ActionDelete, &QAction::triggered, this, [this] { ActionDeleteExecute(); });
    connect(ActionItemUP, &QAction::triggered, this, [this] { ActionItemMove(-1); });
    connect(ActionItemDown, &QAction::triggered, this, [this] { ActionItemMove(+1); });
    ui->RzRapidFireButtonUp->setDefaultAction(ActionItemUP);
    ui->RzRapidFireButtonDown->setDefaultAction(ActionItemDown);
    // setDefaultAction takes the action's text; the buttons show their arrows only.
    ui->RzRapidFireButtonUp->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ui->RzRapidFireButtonDown->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(ui->RzBitBtnNew, &QPushButton::clicked, ActionNew, &QAction::trigger);
    connect(ui->RzBitBtn1, &QPushButton::clicked, ActionDelete, &QAction::trigger);

    connect(ui->EditName, &QLineEdit::textChanged, this, [this] {
        if (!loading_)
            EditNameChange();
    });
    connect(ui->EditAlias, &QLineEdit::textChanged, this, [this] {
        if (!loading_)
            EditAliasChange();
    });
    connect(ui->RzSpinEditLevel, &QSpinBox::valueChanged, this, [this] {
        if (!loading_)
            RzSpinEditLevelChange();
    });
    // The default definition is always there, so its name is written without a selection test.
    connect(ui->EditNameDef, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!loading_)
            LocTailFileList->DefTail()->SetLastlogicFn(text);
    });

    const auto scheme = [this](QComboBox* box, QLabel* marker,
                               const std::function<void(const QString&)>& store) {
        connect(box, &QComboBox::editTextChanged, this, [this, box, marker, store] {
            if (!loading_)
                SchemeBoxChange(box, marker, store);
        });
    };
    // With no entry selected, the typed scheme name is not stored.
    scheme(ui->ComboBoxColorCoding, ui->Label_IsColor, [this](const QString& name) {
        if (auto sel = SelectedTailFile())
            sel->SetTAILColorCodingName(name);
    });
    scheme(ui->ComboBoxColorCodingTAILDef, ui->Label_IsColorTAILDef, [this](const QString& name) {
        LocTailFileList->DefTail()->SetTAILColorCodingName(name);
    });
    scheme(ui->ComboBoxColorCodingSTOPDef, ui->Label_IsColorSTOPDef, [this](const QString& name) {
        LocTailFileList->DefTail()->SetSTOPColorCodingName(name);
    });

    connect(ui->RzBitBtnFont, &QPushButton::clicked, this, [this] {
        if (auto sel = SelectedTailFile())
            FontButtonClick(sel.get());
    });
    connect(ui->RzBitBtnChooseDefFont, &QPushButton::clicked, this,
            [this] { FontButtonClick(LocTailFileList->DefTail().get()); });

    const auto browse = [this](QToolButton* button, QLineEdit* edit, const QString& filter,
                               bool quoted) {
        connect(button, &QToolButton::clicked, this,
                [this, edit, filter, quoted] { BrowseInto(edit, filter, quoted); });
    };
    // Command fields get the chosen path in double quotes; name and sound fields get it bare.
    browse(ui->SpeedButtonBrowse, ui->EditName, QString(), false);
    browse(ui->SpeedButtonBrowseCmd, ui->EditUsercmd, QString(), true);
    browse(ui->SpeedButtonDefName, ui->EditNameDef, QString(), false);
    browse(ui->SpeedButtonDefUserCmd, ui->EditUsercmdDef, QString(), true);
    browse(ui->SpeedButton1, ui->EditAlertSoundFileDef, kSoundFilter, false);
    browse(ui->SpeedButton2, ui->EditFileChangeSoundFileDef, kSoundFilter, false);

    // This opens the folder that holds the file, not the file itself.
    connect(ui->SpeedButtonINIFN, &QToolButton::clicked, this,
            [this] { services_.openFolder(QFileInfo(IniFileName()).absolutePath()); });
    connect(ui->SpeedButtonColorCodingINIFN, &QToolButton::clicked, this,
            [this] { services_.openFolder(QFileInfo(ColorCodingIniFileName()).absolutePath()); });
    connect(ui->SpeedButtonTestMAIL, &QToolButton::clicked, this,
            [this] { SpeedButtonTestMAILClick(); });
}

void TFormTailManager::FormShow() {
    {
        const TGuard guard(loading_);
        ui->ComboBoxColorCodingTAILDef->clear();
        ui->ComboBoxColorCodingSTOPDef->clear();
        ui->ComboBoxColorCoding->clear();
        for (QComboBox* box : {ui->ComboBoxColorCodingTAILDef, ui->ComboBoxColorCodingSTOPDef})
            box->addItems({QStringLiteral("- NONE -"), QStringLiteral("- LEAVE -")});
        ui->ComboBoxColorCoding->addItems({QString(), QStringLiteral("- NONE -")});
        const TColorCodingList& schemes = LocTailFileList->CCList();
        for (int i = 0; i < schemes.Count(); ++i)
            for (QComboBox* box : {ui->ComboBoxColorCodingTAILDef, ui->ComboBoxColorCodingSTOPDef,
                                   ui->ComboBoxColorCoding})
                box->addItem(schemes.Strings(i));
        // A filled box shows no choice until a definition is loaded into it.
        for (QComboBox* box : {ui->ComboBoxColorCodingTAILDef, ui->ComboBoxColorCodingSTOPDef,
                               ui->ComboBoxColorCoding})
            box->setCurrentIndex(-1);
        ui->Label_IsColor->hide();
        ui->Label_IsColorTAILDef->hide();
        ui->Label_IsColorSTOPDef->hide();
    }
    // The scheme boxes must be filled before the panels are loaded, because LoadSchemeBox looks
    // each name up among their items.
    FillFileList();

    currentEntry_ = nullptr;
    // The dialog opens on the first entry, or on the entry whose logic name equals FCurrentFn; an
    // empty list gives -1. Only a match sets currentEntry_, and renaming that entry then changes
    // FCurrentFn as well.
    int row = LocTailFileList->Count() > 0 ? 0 : -1;
    for (int i = 0; i < LocTailFileList->Count() && !FCurrentFn.isEmpty(); ++i) {
        if (LocTailFileList->RItems(i)->GetlogicFn() == FCurrentFn) {
            row = i;
            currentEntry_ = LocTailFileList->RItems(i).get();
            break;
        }
    }
    // SelectRow runs under the guard, so nothing is refreshed by it; RefreshPanels then loads both
    // panels once.
    SelectRow(row);
    RefreshPanels();
}

void TFormTailManager::FillFileList() {
    // Adding an item with a check state emits itemChanged, and that must not write back into the
    // definitions.
    const TGuard guard(loading_);
    ui->RzCheckList1->clear();
    for (int i = 0; i < LocTailFileList->Count(); ++i) {
        const auto entry = LocTailFileList->RItems(i);
        auto* item = new QListWidgetItem(entry->lbstring(), ui->RzCheckList1);
        // The tooltip shows the label without its leading and trailing blanks.
        item->setToolTip(entry->lbstring().trimmed());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(entry->Getenabled() ? Qt::Checked : Qt::Unchecked);
    }
}

void TFormTailManager::SelectRow(int row) {
    const TGuard guard(loading_);
    ui->RzCheckList1->setCurrentRow(row);
    // Setting row -1 alone can leave a highlighted item; clearing the selection makes the empty
    // state visible.
    if (row < 0)
        ui->RzCheckList1->clearSelection();
}

// Besides finding the selected entry, this updates the panel heading in RzLabel2 to match.
std::shared_ptr<TTailFile> TFormTailManager::SelectedTailFile() {
    const int row = ui->RzCheckList1->currentRow();
    std::shared_ptr<TTailFile> selected;
    if (row >= 0 && row < LocTailFileList->Count())
        selected = LocTailFileList->RItems(row);
    ui->RzLabel2->setText(selected ? kFileSelected : kNoFileSelected);
    return selected;
}

std::shared_ptr<TTailFile> TFormTailManager::PreviousTailFile() const {
    const int row = ui->RzCheckList1->currentRow();
    return row >= 1 && row - 1 < LocTailFileList->Count() ? LocTailFileList->RItems(row - 1)
                                                          : nullptr;
}

void TFormTailManager::RefreshPanels() {
    // The entry panel is loaded before the default panel, and the actions are updated last, from
    // the row this leaves current.
    LoadSelectedPanel(SelectedTailFile(), PreviousTailFile());
    LoadDefaultPanel();
    UpdateActions();
}

void TFormTailManager::UpdateActions() {
    const int row = ui->RzCheckList1->currentRow();
    const int count = LocTailFileList->Count();
    ActionDelete->setEnabled(row >= 0);
    ActionItemUP->setEnabled(row > 0);
    // Example: with 3 entries and row 2, Delete and Up are on and Down is off.
    ActionItemDown->setEnabled(row >= 0 && row < count - 1);
    ui->RzBitBtn1->setEnabled(ActionDelete->isEnabled());
}

void TFormTailManager::LoadSelectedPanel(const std::shared_ptr<TTailFile>& selected,
                                         const std::shared_ptr<TTailFile>& previous) {
    if (!selected) {
        // With no selection the panel is only disabled, and its controls keep the values they last
        // showed.
        ui->RzPanel2->setEnabled(false);
        return;
    }
    const TGuard guard(loading_);
    ui->RzPanel2->setEnabled(true);
    TTailFile& d = *selected;
    LoadPanel(entryBindings_, d);

    const int height = d.GetWindowHeight(), width = d.GetWindowWidht();
    // The size is shown only when both height and width are set; a zero in either gives empty
    // text.
    ui->LabelWindowSize->setText(height != 0 && width != 0
                                     ? QStringLiteral("(W=%1, H=%2)").arg(width).arg(height)
                                     : QString());
    // setChecked emits toggled only when the state changes, so the tab box's enabled state is set
    // here directly.
    ui->RzSpinEditTab->setEnabled(ui->CheckBoxTabs->isChecked());
    ShowFont(ui->Labelfontname, d.GetTailFont());
    // Here an empty name is searched like any other and matches the empty first item of the entry
    // box.
    LoadSchemeBox(ui->ComboBoxColorCoding, ui->Label_IsColor, d.GetTrueTAILCCName(), false);

    if (previous) {
        const int level = previous->Getlevel();
        // A level may be one step deeper or shallower than the entry before it, and never below 0.
        // Example: if the previous level is 2, the range is 1..3; if it is 0, the range is 0..1.
        ui->RzSpinEditLevel->setRange(std::max(0, level - 1), level + 1);
        ui->RzSpinEditLevel->setEnabled(true);
    } else {
        ui->RzSpinEditLevel->setEnabled(false);
        ui->RzSpinEditLevel->setRange(0, 0);
        // The first entry is always at the top of the tree.
        if (d.Getlevel() != 0) {
            d.Setlevel(0);
            // The reset level is stored, so the list label is set again to show it.
            RefreshListLabel();
        }
    }
    // QSpinBox clamps the value into the range. A stored level outside the range shows clamped and
    // stays stored as it is until the user changes the box, because the guard stops the write.
    ui->RzSpinEditLevel->setValue(d.Getlevel());

    ui->EditName->setText(d.GetlogicFn());
    ui->EditName->setToolTip(d.GetlogicFn());
    ui->EditAlias->setText(d.Getalias());
}

void TFormTailManager::LoadDefaultPanel() {
    const TGuard guard(loading_);
    const TDefTailFile& d = *LocTailFileList->DefTail();
    LoadPanel(defaultBindings_, d);
    ui->RzSpinEditTabDef->setEnabled(ui->CheckBoxTabsDef->isChecked());
    ShowFont(ui->LabelfontnameDef, d.GetTailFont());
    // For the default boxes an empty name keeps the selection FormShow left (none), so the marker
    // is shown.
    LoadSchemeBox(ui->ComboBoxColorCodingTAILDef, ui->Label_IsColorTAILDef,
                  d.GetTAILColorCodingName(), true);
    LoadSchemeBox(ui->ComboBoxColorCodingSTOPDef, ui->Label_IsColorSTOPDef,
                  d.GetSTOPColorCodingName(), true);
    ui->EditNameDef->setText(d.GetLastlogicFn());
}

void TFormTailManager::LoadSchemeBox(QComboBox* box, QLabel* marker, const QString& name,
                                     bool emptyKeepsSelection) {
    // If the name matches no item, the selection is cleared and the name is kept as edit text. The
    // visible marker then shows that it is not a known scheme.
    if (!(name.isEmpty() && emptyKeepsSelection)) {
        const int found = FindItem(box, name);
        box->setCurrentIndex(found);
        if (found < 0)
            box->setEditText(name);
    }
    marker->setVisible(box->currentIndex() < 0);
}

// Text typed into a scheme box is brought into line with the items. A match that ignores letter
// case selects that item and takes its spelling, while text with no match clears the selection but
// keeps the typed text. The cursor stays where the user left it. Example: typing "errors" with an
// item "Errors" selects it, shows "Errors" and stores "Errors".
void TFormTailManager::SchemeBoxChange(QComboBox* box, QLabel* marker,
                                       const std::function<void(const QString&)>& store) {
    {
        // Selecting an item sets the box's text to the item's; clearing the selection of an
        // editable box empties it. Neither is a change of the user's.
        const TGuard guard(loading_);
        const QString typed = box->currentText();
        const int found = FindItem(box, typed);
        if (found != box->currentIndex()) {
            const int cursor = box->lineEdit()->cursorPosition();
            box->setCurrentIndex(found);
            if (found < 0)
                box->setEditText(typed);
            box->lineEdit()->setCursorPosition(cursor);
        } else if (found >= 0 && box->itemText(found) != typed) {
            const int cursor = box->lineEdit()->cursorPosition();
            box->setEditText(box->itemText(found));
            box->lineEdit()->setCursorPosition(cursor);
        }
    }
    // The store runs outside the guard, once the box shows its final text.
    store(box->currentText());
    marker->setVisible(box->currentIndex() < 0);
}

void TFormTailManager::RefreshListLabel() {
    const int row = ui->RzCheckList1->currentRow();
    if (row < 0 || row >= LocTailFileList->Count())
        return;
    QListWidgetItem* item = ui->RzCheckList1->item(row);
    const QString label = LocTailFileList->RItems(row)->lbstring();
    // The item is changed only when its text differs, and under the guard, because setText emits
    // itemChanged.
    if (item && item->text() != label) {
        const TGuard guard(loading_);
        item->setText(label);
        item->setToolTip(label.trimmed());
    }
}

// --- List actions ------------------------------------------------------------------------------

void TFormTailManager::ActionNewExecute() {
    // AddSimple fails when the list already holds MaxEntries entries.
    if (!LocTailFileList->AddSimple(QStringLiteral("filename"), QStringLiteral("file alias"))) {
        services_.error(this, QStringLiteral("The file manager list is full (%1 entries).")
                                  .arg(TTailFileList::MaxEntries));
        return;
    }
    FillFileList();
    // The new entry is appended, so the last row selects it.
    SelectRow(LocTailFileList->Count() - 1);
    RefreshPanels();
}

void TFormTailManager::ActionDeleteExecute() {
    const int row = ui->RzCheckList1->currentRow();
    if (row < 0 || row >= LocTailFileList->Count())
        return;
    const TTailFile* entry = LocTailFileList->RItems(row).get();
    const int index = LocTailFileList->IndexOf(entry);
    if (index >= 0) {
        // Deleting the entry the dialog opened on clears FCurrentFn, so the caller gets an empty
        // current name back.
        if (entry == currentEntry_) {
            FCurrentFn.clear();
            currentEntry_ = nullptr;
        }
        {
            const TGuard guard(loading_);
            // Removing the current item moves the current row, and the guard keeps that from
            // reloading the panels before the list entry is deleted.
            delete ui->RzCheckList1->takeItem(row);
        }
        // The list held the entry; it is destroyed here unless another holder keeps it.
        LocTailFileList->Delete(index);
    }
    const int count = LocTailFileList->Count();
    // The same position stays selected, or the new last row. Example: deleting row 4 of 5 leaves 4
    // entries and selects row 3.
    SelectRow(count == 0 ? -1 : std::min(row, count - 1));
    RefreshPanels();
}

void TFormTailManager::ActionItemMove(int delta) {
    const int row = ui->RzCheckList1->currentRow();
    const int to = row + delta;
    // Example: Up on row 0 gives to = -1 and does nothing; Down on the last row gives to = count,
    // which is also refused.
    if (row < 0 || to < 0 || to >= LocTailFileList->Count())
        return;
    // The definition list is moved first and the widget is rebuilt from it, so rows and entries
    // match again.
    LocTailFileList->Move(row, to);
    FillFileList();
    SelectRow(to);
    RefreshPanels();
}

void TFormTailManager::RzCheckList1Change(int row) {
    if (row < 0 || row >= LocTailFileList->Count())
        return;
    const bool on = ui->RzCheckList1->item(row)->checkState() == Qt::Checked;
    const auto entry = LocTailFileList->RItems(row);
    if (entry->Getenabled() != on)
        entry->Setenabled(on);
}

// --- The name rule and the level ---------------------------------------------------------------

// A definition needs a logic file name or an alias; a name of blanks counts as none, since the
// ini file keeps no blank name.
void TFormTailManager::EditNameChange() {
    const auto sel = SelectedTailFile();
    if (!sel)
        return;
    const QString text = ui->EditName->text();
    // If both name and alias would be blank, the alias gets MandatoryName. That setText runs
    // EditAliasChange, which stores the alias before the name below is stored.
    if (TrimCtl(text + sel->Getalias()).isEmpty())
        ui->EditAlias->setText(MandatoryName);
    // Renaming the entry the dialog opened on carries the new name back to the caller through
    // FCurrentFn.
    if (sel.get() == currentEntry_)
        FCurrentFn = text;
    sel->SetlogicFn(text);
    ui->EditName->setToolTip(text);
    RefreshListLabel();
}

void TFormTailManager::EditAliasChange() {
    const auto sel = SelectedTailFile();
    if (!sel)
        return;
    const QString text = ui->EditAlias->text();
    if (TrimCtl(sel->GetlogicFn() + text).isEmpty())
        ui->EditName->setText(MandatoryName);
    sel->Setalias(text);
    RefreshListLabel();
}

void TFormTailManager::RzSpinEditLevelChange() {
    if (const auto sel = SelectedTailFile()) {
        // The box's range already limits the value to previous level ± 1 (or 0 for the first
        // entry).
        sel->Setlevel(ui->RzSpinEditLevel->value());
        RefreshListLabel();
    }
}

// --- Font, browse, ini folders and the test mail ------------------------------------------------

void TFormTailManager::FontButtonClick(TBaseTailFile* definition) {
    TFontValue font;
    // The dialog edits a copy. Only an accepted choice is written back into the definition's font
    // through GetTailFontNODEF, and the panels are reloaded either way.
    definition->GetTailFont().SetFontValue(font);
    if (services_.chooseFont(this, font))
        definition->GetTailFontNODEF().LoadFontValue(font);
    RefreshPanels();
}

void TFormTailManager::BrowseInto(QLineEdit* edit, const QString& filter, bool quoted) {
    const QString chosen = services_.chooseOpenFile(this, filter);
    if (chosen.isEmpty())
        return;
    // The text change goes through the field's textChanged handler, which stores it in the bound
    // definition.
    edit->setText(quoted ? u'"' + chosen + u'"' : chosen);
}

void TFormTailManager::SpeedButtonTestMAILClick() {
    // The mail uses the SMTP account from the program's parameters, sent to the address now in the
    // default alert-mail field.
    testMail_->Send(params_->rec.Smtp, ui->EditAlerteMAILDef->text());
}

} // namespace wexlo
