/*
 * Builds the settings panel, fills its controls from the global parameters object when shown, and
 * writes them back on OK. Each control is paired with a load closure and a save closure, and
 * bindings() builds that list afresh on every call, so LoadControls and BitBtnOkClick walk the
 * same controls in the same order. smtpBindings is used by both the full list and the test mail;
 * the test mail saves into a throwaway account rather than the parameters. The password follows
 * its own rule through passwordEdited_, which only the field's textEdited signal sets. Dialogs and
 * desktop actions go through services_, so every question to the user can be replaced.
 */
#include "dialogs/fTailParam.h"

#include "ui_fTailParam.h"

#include "dialogs/ParamWidgets.h"
#include "dialogs/TestMail.h"
#include "platform/DesktopEntry.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobal.h"
#include "tailwindow/ProgramIcon.h"
#include "tailwindow/TailColors.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"
#include "util/gui/VantuSysInfoGui.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QUrl>

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace wexlo {

namespace {

// MayClose asks this whenever the worker thread box is unchecked as the panel closes.
const QString kThreadQuestion =
    QStringLiteral("You choose NOT to use THREAD for tailing. Are you sure ?");
// Shown in the empty password field while a password is stored: the stored one is never put
// into the field.
const QString kStoredPasswordMask = QStringLiteral("********");

// Items are added in array order, so index i holds names[i], and its stored number is i + 1 (see
// selectByValue).
template <std::size_t N> void fillList(QComboBox* box, const std::array<QStringView, N>& names) {
    for (QStringView name : names)
        box->addItem(name.toString());
    // Adding the first item selects it; a list shows no choice until one is loaded.
    box->setCurrentIndex(-1);
}

// A stored entry number (index + 1) as the list's selection; none for a number off the list.
void selectByValue(QComboBox* box, int32_t value) {
    // Example: with three items, value 2 selects index 1, while 0, a negative value or 4 clears
    // the selection.
    box->setCurrentIndex(value >= 1 && value <= box->count() ? value - 1 : -1);
}
// The list's selection as a stored entry number; 0 when nothing is selected.
int32_t valueOfSelection(const QComboBox* box) {
    // currentIndex is -1 with no selection, so the result is 0; the first item gives 1.
    return box->currentIndex() + 1;
}

// The state line of a file forced on the command line, and what is used in its place.
QString forcedFileText(const QString& option, const QString& forced, const QString& tested,
                       const QString& used) {
    // Example: option "/ini=" with a forced "a.ini" that is a file gives "/ini=a.ini -> EXISTS".
    // Otherwise the reason follows, then the file used on its own line. An empty tested string
    // counts as missing without asking the file system.
    QString text = option + forced;
    if (!tested.isEmpty() && QFileInfo(tested).isFile())
        return text + QStringLiteral(" -> EXISTS");
    text += forced.isEmpty() ? QStringLiteral(" -> forced parameter empty")
                             : QStringLiteral(" -> forced parameter does not exists");
    return text + QStringLiteral(", Wexlo will use : ") + u'\n' + used;
}

} // namespace

// Each lambda wraps one Qt dialog or desktop call. A cancelled dialog yields std::nullopt, so
// callers leave their control as it was.
TFormTailParam::TServices TFormTailParam::StandardServices() {
    TServices s;
    s.chooseFontFamily = [](QWidget* parent, const QString& family) -> std::optional<QString> {
        bool ok = false;
        // ok stays false when the user cancels the font dialog.
        const QFont font = QFontDialog::getFont(&ok, QFont(family), parent);
        return ok ? std::optional<QString>(font.family()) : std::nullopt;
    };
    s.chooseColor = [](QWidget* parent, int32_t colour) -> std::optional<int32_t> {
        // The stored value is turned into a QColor to start the dialog, and the pick is turned
        // back. An invalid QColor means the dialog was cancelled.
        const QColor picked = QColorDialog::getColor(WinColorToQColor(colour), parent);
        return picked.isValid() ? std::optional<int32_t>(QColorToColorRef(picked)) : std::nullopt;
    };
    s.openFolder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    s.info = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, QStringLiteral("Wexlo"), text);
    };
    s.error = [](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, QStringLiteral("Wexlo"), text);
    };
    s.askYesNo = [](QWidget* parent, const QString& caption, const QString& text) {
        // Yes is the default button, so Enter answers Yes.
        return QMessageBox::warning(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::Yes) == QMessageBox::Yes;
    };
    return s;
}

// services_ is moved in by the member initialisers before the body runs. This matters because
// testMail_ and FormCreate both hand out its functions. setupUi must also come before anything
// reads ui.
TFormTailParam::TFormTailParam(TTailRegParam& params, QWidget* owner, TServices services)
    : TSettingsDialog(owner), ui(std::make_unique<Ui::TFormTailParam>()), LocTailRegParam(&params),
      services_(std::move(services)) {
    ui->setupUi(this);
    // The panel opens at its designed size, cannot be shrunk below it, and shows no size grip.
    resize(494, 464);
    setMinimumSize(494, 464);
    setSizeGripEnabled(false);
    // TTestMail receives the log label, the pages and the OK and Cancel buttons, the send button,
    // and the error and info services. It lives as long as the panel.
    testMail_ = std::make_unique<TTestMail>(
        this, ui->Label_SMTPLog,
        std::initializer_list<QWidget*>{ui->PageControl1, ui->BitBtnOk, ui->BitBtnCancel},
        ui->SpeedButton3, services_.error, services_.info);
    // Controls get their values only later, in FormShow; here they are built and connected.
    ConnectHandlers();
    FormCreate();
}

TFormTailParam::~TFormTailParam() = default;

void TFormTailParam::ShowPage(TPage page) {
    // The TPage values equal the page indices 0 to 3, so the enum converts directly.
    ui->PageControl1->setCurrentIndex(int(page));
}

void TFormTailParam::FormCreate() {
    // Every text of the panel is plain: a path holding "<" must not turn into markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    SetColorByTag(this, 1, palette().color(QPalette::Button));
    // The panel starts on General; ShowPage, called after construction, can pick another page.
    ui->PageControl1->setCurrentIndex(PageGeneral);
    // The lists are filled once here; LoadControls only selects within them.
    fillList(ui->ComboBoxThreadPriority, ThreadPriorityNames);
    fillList(ui->ComboBoxFilterBA, FilterBAModeNames);
    fillList(ui->ComboBox_AuthSMTP, DefaultNoneNames);

    // The SMTP heading uses a fixed background colour with white text, set through its palette.
    QPalette heading = ui->LabelSMTPSettings->palette();
    heading.setColor(QPalette::Window, QColor(0x00, 0x00, 0x80));
    heading.setColor(QPalette::WindowText, Qt::white);
    ui->LabelSMTPSettings->setPalette(heading);

    // Qt draws a password with dots; the panel shows "*" for every character.
    ui->Edit_SMTPPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    ui->BitBtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui->SpeedButton3->setIcon(QIcon::fromTheme(QStringLiteral("mail-send"),
                                               style()->standardIcon(QStyle::SP_ArrowForward)));
    ui->ImageWexlo->setPixmap(ProgramIcon().pixmap(32, 32));

    // Every colour edit, found by type, opens its dialog through services_, so a recorder passed
    // in for tests replaces it as well.
    for (TColorEdit* edit : findChildren<TColorEdit*>())
        edit->SetChooser(services_.chooseColor);
}

void TFormTailParam::ConnectHandlers() {
    connect(ui->BitBtnOk, &QPushButton::clicked, this, [this] { BitBtnOkClick(); });
    // Cancel goes straight to reject and never runs a save closure.
    connect(ui->BitBtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(ui->RzBitBtnFont, &QPushButton::clicked, this, [this] { RzBitBtnFontClick(); });
    connect(ui->SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButtonTestMAILClick(); });
    // A click or the space bar; loading the box from code runs the handler itself.
    connect(ui->CheckBox_ShellSendTo, &QCheckBox::clicked, this,
            [this] { CheckBox_ShellSendToClick(); });
    // Activating the path label opens the folder that holds the shown desktop entry.
    connect(ui->LabelPathShortCut, &TPathLabel::Activated, this,
            [this] { LabelPathShortCutDblClick(); });
    // textEdited fires only for user edits, never for clear() or setText from code. Loading the
    // panel therefore never marks the password as changed.
    connect(ui->Edit_SMTPPassword, &QLineEdit::textEdited, this,
            [this] { passwordEdited_ = true; });
}

// Every show reloads the controls from the parameters object, so edits from a visit that was
// cancelled are replaced by what the object now holds.
void TFormTailParam::FormShow() {
    LoadControls();
    LoadShortcutBox();
    LoadAboutPage();
}

namespace {

// One control bound to one global parameter: how it is loaded and how it is written back.
struct TBinding {
    // Copies the parameter into the control.
    std::function<void()> load;
    // Copies the control into the parameter.
    std::function<void()> save;
};

// A list-only box whose item index + 1 is the stored number.
TBinding listBinding(QComboBox* box, int32_t& value) {
    // value is captured by reference, so a binding is valid only while that field lives. This is
    // why callers build the list for each use rather than keeping it.
    return TBinding{[box, &value] { selectByValue(box, value); },
                    [box, &value] { value = valueOfSelection(box); }};
}

// Text is copied as it stands in both directions, untrimmed.
TBinding textBinding(QLineEdit* edit, QString& value) {
    return TBinding{[edit, &value] { edit->setText(value); },
                    [edit, &value] { value = edit->text(); }};
}

// The SMTP account's controls. The password has its own rule (TFormTailParam::LoadControls,
// BitBtnOkClick and PasswordForUse).
std::vector<TBinding> smtpBindings(Ui::TFormTailParam* ui, TSmtpAccount& account) {
    // The password is left out, so no binding ever writes the stored password into a field.
    return {
        textBinding(ui->Edit_SMTPServer, account.SMTPServer),
        textBinding(ui->Edit_SMTPServerPort, account.SMTPServerPort),
        textBinding(ui->Edit_SMTPLogin, account.SMTPLogin),
        textBinding(ui->Edit_SMTPFrom, account.SMTPFrom),
        listBinding(ui->ComboBox_AuthSMTP, account.SMTPAuth),
    };
}

} // namespace

// The bound controls, in the order OK writes them (setters where the parameter has one).
static std::vector<TBinding> bindings(Ui::TFormTailParam* ui, TTailRegParam* p) {
    // Every closure refers into p->rec or calls p's accessors, so the returned list must not
    // outlive p.
    TailRegParamRec& r = p->rec;
    // A check box bound through a getter and a setter, used where the parameter is reached only
    // through p's accessors.
    const auto check = [](QCheckBox* box, const std::function<bool()>& get,
                          const std::function<void(bool)>& set) {
        return TBinding{[box, get] { box->setChecked(get()); },
                        [box, set] { set(box->isChecked()); }};
    };
    // A check box bound directly to a bool field of the record.
    const auto field = [&check](QCheckBox* box, bool& value) {
        return check(
            box, [&value] { return value; }, [&value](bool v) { value = v; });
    };
    // A colour edit bound to a stored colour value.
    const auto colour = [](TColorEdit* edit, int32_t& value) {
        return TBinding{[edit, &value] { edit->SetSelectedColor(value); },
                        [edit, &value] { value = edit->SelectedColor(); }};
    };
    // A spin box bound to a whole-number field, used for the day and night start hours.
    const auto number = [](QSpinBox* spin, int32_t& value) {
        return TBinding{[spin, &value] { spin->setValue(value); },
                        [spin, &value] { value = spin->value(); }};
    };
    TTailColors& c = r.Colors;
    // This order is the save order: thread settings first, then window options through their
    // setters, then display flags.
    std::vector<TBinding> all = {
        field(ui->CheckBoxUseTHREAD, r.FUseTHREAD),
        listBinding(ui->ComboBoxThreadPriority, r.FTHREADPrio),
        listBinding(ui->ComboBoxFilterBA, r.FFilterBAMode),
        check(
            ui->CheckBoxMinimizeToTray, [p] { return p->MinimizeToTray(); },
            [p](bool v) { p->SetMinimizeToTray(v); }),
        check(
            ui->CheckBoxRemovePathonTaskbar, [p] { return p->RemovePathonTaskbar(); },
            [p](bool v) { p->SetRemovePathonTaskbar(v); }),
        check(
            ui->CheckBoxAlwaysOnTop, [p] { return p->AlwaysOnTop(); },
            [p](bool v) { p->SetAlwaysOnTop(v); }),
        TBinding{[ui, p] { ui->RzSpinEditAlphaBlendValue->setValue(p->AlphaBlendValue()); },
                 [ui, p] { p->SetAlphaBlendValue(ui->RzSpinEditAlphaBlendValue->value()); }},
        check(
            ui->CheckBoxUseAlphaBlend, [p] { return p->UseAlphaBlend(); },
            [p](bool v) { p->SetUseAlphaBlend(v); }),
        field(ui->CheckBoxSwitchDayColor, r.SwitchDayColor),
        field(ui->CheckBoxShowRemLineInfo, r.ShowRemLineInfo),
        field(ui->CheckBoxAlwaysScrollV, r.AlwaysScrollV),
        field(ui->CheckBoxNeverScrollH, r.NeverScrollH),
        field(ui->CheckBoxAllowAppESCExit, r.AllowAppESCExit),
        field(ui->CheckBoxExpandTreeview, r.AutoExpandTree),
    };
    // Then the SMTP account, the colours and their hours, and last the font.
    const std::vector<TBinding> smtp = smtpBindings(ui, r.Smtp);
    // The font is saved from the label's text. RzBitBtnFontClick changes that text only when a
    // font was chosen.
    const std::vector<TBinding> rest = {
        colour(ui->RzColorEdit_TailingDay, c.TailColor_Day),
        colour(ui->RzColorEdit_TailingNight, c.TailColor_Night),
        colour(ui->RzColorEdit_FilterDay, c.FilterColor_Day),
        colour(ui->RzColorEdit_FilterNight, c.FilterColor_Night),
        colour(ui->RzColorEdit_StopDay, c.StoppedColor_Day),
        colour(ui->RzColorEdit_StopNight, c.StoppedCOlor_Night),
        colour(ui->RzColorEdit_GUIDay, c.GUIColor_Day),
        colour(ui->RzColorEdit_GUINight, c.GUIColor_Night),
        colour(ui->RzColorEdit_GUIFontDay, c.GUIFontColor_Day),
        colour(ui->RzColorEdit_GUIFontNight, c.GUIFontColor_Night),
        number(ui->RzSpinEdit_Day, r.DayStartAt),
        number(ui->RzSpinEdit_Night, r.NightStartAt),
        TBinding{[ui, p] { ui->LabelPathComboFont->setText(p->PathComboFontName()); },
                 [ui, p] { p->SetPathComboFontName(ui->LabelPathComboFont->text()); }},
    };
    // Appending keeps the overall order: general settings, SMTP account, colours and hours, and
    // the font last.
    all.insert(all.end(), smtp.begin(), smtp.end());
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

void TFormTailParam::LoadControls() {
    for (const TBinding& b : bindings(ui.get(), LocTailRegParam))
        b.load();
    // The stored password never enters the field: the field stays empty, shows that one is
    // stored, and keeps it until the user edits the field.
    passwordEdited_ = false;
    // clear() emits no textEdited, so passwordEdited_ stays false after loading.
    ui->Edit_SMTPPassword->clear();
    // A stored password that could not be read also counts as stored. The mask then shows, and
    // leaving the field alone keeps whatever is stored.
    const bool stored = !LocTailRegParam->rec.Smtp.SMTPpassword.isEmpty() ||
                        LocTailRegParam->StoredPasswordUnreadable();
    ui->Edit_SMTPPassword->setPlaceholderText(stored ? kStoredPasswordMask : QString());
    // The test recipient starts as the sender address. It is not a parameter and is never saved.
    ui->Edit_SMTPTestTO->clear();
    if (!ui->Edit_SMTPFrom->text().isEmpty())
        ui->Edit_SMTPTestTO->setText(ui->Edit_SMTPFrom->text());
}

void TFormTailParam::BitBtnOkClick() {
    for (const TBinding& b : bindings(ui.get(), LocTailRegParam))
        b.save();
    // Only an edited field replaces the stored password. Editing it down to empty stores an empty
    // password.
    if (passwordEdited_)
        LocTailRegParam->rec.Smtp.SMTPpassword = ui->Edit_SMTPPassword->text();
    done(mrOk);
}

QString TFormTailParam::PasswordForUse() const {
    // Example: with the field untouched, the stored password comes back. After the user types
    // "abc", "abc" comes back, even before OK.
    return passwordEdited_ ? ui->Edit_SMTPPassword->text() : LocTailRegParam->rec.Smtp.SMTPpassword;
}

bool TFormTailParam::MayClose(int /*result*/) {
    // A checked box lets the panel close without asking; otherwise No keeps it open. result is
    // ignored, so every closing result gets the same question.
    return ui->CheckBoxUseTHREAD->isChecked() ||
           services_.askYesNo(this, QStringLiteral("Wexlo"), kThreadQuestion);
}

void TFormTailParam::RzBitBtnFontClick() {
    // The label's current text seeds the dialog; if the dialog is cancelled, the label stays
    // unchanged.
    if (const std::optional<QString> family =
            services_.chooseFontFamily(this, ui->LabelPathComboFont->text()))
        ui->LabelPathComboFont->setText(*family);
}

// --- Test mail ---------------------------------------------------------------------------------

void TFormTailParam::SpeedButtonTestMAILClick() {
    // The account as the controls hold it, saved or not.
    TSmtpAccount account;
    // Saving into a local account leaves LocTailRegParam untouched by a test send.
    for (const TBinding& b : smtpBindings(ui.get(), account))
        b.save();
    // This is the same password OK would keep: the typed one if edited, otherwise the stored one.
    account.SMTPpassword = PasswordForUse();
    testMail_->Send(account, ui->Edit_SMTPTestTO->text());
}

// --- Desktop entry -----------------------------------------------------------------------------

QString TFormTailParam::GetShortcutPath(const QString& name) {
    // Example: name "wexlo" gives the SendTo folder path + "/wexlo.desktop". Here false is passed
    // to SpecialFolderPath, whereas CreateShortcut passes true before it writes.
    return SpecialFolderPath(TSpecialFolder::SendTo, false) + u'/' + name +
           QStringLiteral(".desktop");
}

bool TFormTailParam::SendToShortcutExists() {
    return DesktopEntryExists(GetShortcutPath(ShortcutName));
}

bool TFormTailParam::CreateShortcut(const QString& name, const QStringList& arguments,
                                    QString* error) {
    // Called only for its effect with true, before the entry is written. Its result is not kept,
    // because GetShortcutPath computes the path again.
    SpecialFolderPath(TSpecialFolder::SendTo, true);
    const QString program = QCoreApplication::applicationFilePath();
    // The working directory is the program's folder with a trailing slash.
    const QString workDir = QFileInfo(program).absolutePath() + u'/';
    return WriteDesktopEntry(GetShortcutPath(name), QStringLiteral("WEXLO"), program, arguments,
                             workDir, ProgramIconName, error);
}

// The start option is unchecked on every show, so a new entry made here gets no /start unless the
// user ticks the option first.
void TFormTailParam::LoadShortcutBox() {
    ui->CheckBox_ShellAddStart->setChecked(false);
    ui->LabelPathShortCut->SetPath(QString());
    const bool exists = SendToShortcutExists();
    // setChecked emits no clicked signal, so the handler is called by hand, and only when the
    // entry exists, to show its path.
    ui->CheckBox_ShellSendTo->setChecked(exists);
    if (exists)
        CheckBox_ShellSendToClick();
}

void TFormTailParam::CheckBox_ShellSendToClick() {
    const QString path = GetShortcutPath(ShortcutName);
    if (ui->CheckBox_ShellSendTo->isChecked()) {
        // The path appears before the entry is written and is removed again if writing fails.
        ui->LabelPathShortCut->SetPath(path);
        // An existing entry is left as it is, whoever made it.
        if (DesktopEntryExists(path))
            return;
        QStringList arguments;
        // The option is read at the moment of the click. Changing it afterwards does not rewrite
        // an entry that already exists.
        if (ui->CheckBox_ShellAddStart->isChecked())
            arguments << QStringLiteral("/start");
        QString error;
        // On failure the box is unchecked and the label emptied, so the panel matches the disk,
        // and then the reason is reported.
        if (!CreateShortcut(ShortcutName, arguments, &error)) {
            ui->CheckBox_ShellSendTo->setChecked(false);
            ui->LabelPathShortCut->SetPath(QString());
            services_.error(this, QStringLiteral("Unable to create ") + path + u'\n' + error);
        }
        return;
    }
    // Unchecking hides the path at once; it is restored only if removal fails.
    ui->LabelPathShortCut->SetPath(QString());
    // A missing entry needs no removal. A failed removal re-checks the box, shows the path again
    // and reports the error.
    if (DesktopEntryExists(path) && !RemoveDesktopEntry(path)) {
        ui->CheckBox_ShellSendTo->setChecked(true);
        ui->LabelPathShortCut->SetPath(path);
        services_.error(this, QStringLiteral("Unable to delete ") + path);
    }
}

void TFormTailParam::LabelPathShortCutDblClick() {
    // An empty path means no entry is shown, so nothing opens.
    const QString path = ui->LabelPathShortCut->Path();
    if (!path.isEmpty())
        services_.openFolder(QFileInfo(path).absolutePath());
}

// --- About page --------------------------------------------------------------------------------

void TFormTailParam::LoadAboutPage() {
    const TailRegParamRec& r = LocTailRegParam->rec;
    ui->LabelVersion->setText(QStringLiteral("version ") + FileVersionText(QString(), true, false));
    ui->Label_cmdLine->setText(r.cmdLine);
    // The value is shown as eight upper-case hex digits, zero padded, after "$"; for example
    // 0x1a2b gives $00001A2B.
    ui->Label_cmdLineID->setText(
        u'$' + QStringLiteral("%1").arg(r.cmdLineCRC32, 8, 16, QChar(u'0')).toUpper());
    // The /ini= value is tested after TrimCtl but shown as given; /ccini= is tested as given.
    ui->Label_cmdINI->setText(forcedFileText(QStringLiteral("/ini="), IniFileOverride,
                                             TrimCtl(IniFileOverride), IniFileName()) +
                              u'\n' +
                              forcedFileText(QStringLiteral("/ccini="), ColorCodingIniOverride,
                                             ColorCodingIniOverride, ColorCodingIniFileName()));
    TSystemVerInfo os;
    GetSystemVerInfo(os);
    ui->Label_OSVer->setText(
        os.OS_Str +
        (Is64BitOS() ? QStringLiteral(" (OS 64 bits)") : QStringLiteral(" (OS 32 bits)")) + u'\n' +
        QStringLiteral("PId:") + QString::number(QCoreApplication::applicationPid()));
    // A screen reader reads each value with its caption ("caption: value"), the version alone.
    ui->LabelVersion->setAccessibleName(ui->LabelVersion->text());
    // Each value label is paired with its caption label to build the accessible name.
    const std::pair<QLabel*, const QLabel*> values[] = {
        {ui->Label_cmdLine, ui->LabelCmdLineCaption},
        {ui->Label_cmdINI, ui->LabelCmdINICaption},
        {ui->Label_cmdLineID, ui->LabelCmdLineIDCaption},
        {ui->Label_OSVer, ui->LabelOSVerCaption},
    };
    for (const auto& [value, caption] : values) {
        QString name = caption->text();
        // Example: caption "Command line : " loses its trailing colons and spaces to "Command
        // line", and the name becomes "Command line: " followed by the value.
        while (name.endsWith(u':') || name.endsWith(u' '))
            name.chop(1);
        value->setAccessibleName(name + QStringLiteral(": ") + value->text());
    }
}

} // namespace wexlo
