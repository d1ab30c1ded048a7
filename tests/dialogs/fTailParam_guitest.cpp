// The configuration panel on the offscreen platform: what every control writes on OK and on
// Cancel, the worker-thread question, the stored password, the test mail through a real SMTP
// server on 127.0.0.1, the desktop entry in a private data folder and the About page.
#include "dialogs/ParamWidgets.h"
#include "dialogs/fTailParam.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobal.h"
#include "support/TestSupport.h"
#include "support/smtp/SmtpTestServer.h"
#include "util/VantuSysInfo.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace wexlo {
namespace {

// What the panel asked of the user, and the answers it gets.
struct Recorder {
    // Each list keeps, in call order, what the panel passed to the matching service, so a test can
    // compare a whole list and also see that a message came exactly once.
    QStringList infos;
    QStringList errors;
    QStringList questions;
    QStringList openedFolders;
    QStringList fontDialogStarts;
    // The answer every askYesNo call returns; it starts true, so a thread question raised by a
    // table row still lets OK and Cancel close the panel.
    bool answerYes = true;
    // An empty optional is returned as a font dialog the user gave up; a test sets a family here
    // before it clicks the font button.
    std::optional<QString> font;
    // Same as font: empty means the colour dialog was given up, a value is the colour the panel
    // receives as picked.
    std::optional<int32_t> colour;

    // Builds the hooks the panel calls instead of real dialogs, message boxes and the folder
    // opener. Every lambda captures this, so the Recorder must outlive any panel made with these
    // services; PanelTest declares recorder_ before panel_, so the panel is destroyed first.
    TFormTailParam::TServices services() {
        TFormTailParam::TServices s;
        // The starting family is recorded before the answer is given, so the start is known even
        // when the choice is given up.
        s.chooseFontFamily = [this](QWidget*, const QString& family) {
            fontDialogStarts << family;
            return font;
        };
        s.chooseColor = [this](QWidget*, int32_t) { return colour; };
        s.openFolder = [this](const QString& folder) { openedFolders << folder; };
        s.info = [this](QWidget*, const QString& text) { infos << text; };
        s.error = [this](QWidget*, const QString& text) { errors << text; };
        s.askYesNo = [this](QWidget*, const QString& caption, const QString& text) {
            // Caption and text go in as one entry joined by " | ", the form the thread-question
            // tests compare against.
            questions << caption + QStringLiteral(" | ") + text;
            return answerYes;
        };
        return s;
    }
};

// Every field of the record as "name=value" lines, so that a comparison shows what differs.
QString dump(const TailRegParamRec& r) {
    // One "name=value" line per field, joined by newlines, so two records compare as two texts and
    // a failure names the fields that differ.
    QStringList l;
    // Every numeric or bool field is widened to qint64, so one helper fits bools, int32 fields and
    // the unsigned checksum alike; true prints as "UseTHREAD=1".
    const auto n = [&l](const char* name, qint64 v) {
        l << QString::fromLatin1(name) + u'=' + QString::number(v);
    };
    // Text goes in brackets so leading or trailing blanks stay visible: the typed port " 587x"
    // prints as "SMTPServerPort=[ 587x]".
    const auto t = [&l](const char* name, const QString& v) {
        l << QString::fromLatin1(name) + QStringLiteral("=[") + v + u']';
    };
    n("THREADPrio", r.FTHREADPrio);
    n("UseTHREAD", r.FUseTHREAD);
    n("MinimizeToTray", r.FMinimizeToTray);
    n("RemovePathonTaskbar", r.FRemovePathonTaskbar);
    n("AlwaysOnTop", r.FAlwaysOnTop);
    n("UseAlphaBlend", r.FUseAlphaBlend);
    n("AutoExpandTree", r.AutoExpandTree);
    n("AlphaBlendValue", r.FAlphaBlendValue);
    n("ShowRemLineInfo", r.ShowRemLineInfo);
    n("FilterBAMode", r.FFilterBAMode);
    t("PathComboFontName", r.FPathComboFontName);
    n("PathComboSize", r.FPathComboSize);
    n("AlwaysScrollV", r.AlwaysScrollV);
    n("NeverScrollH", r.NeverScrollH);
    n("AllowAppESCExit", r.AllowAppESCExit);
    n("SwitchDayColor", r.SwitchDayColor);
    t("SMTPServer", r.Smtp.SMTPServer);
    t("SMTPServerPort", r.Smtp.SMTPServerPort);
    t("SMTPLogin", r.Smtp.SMTPLogin);
    t("SMTPFrom", r.Smtp.SMTPFrom);
    t("SMTPpassword", r.Smtp.SMTPpassword);
    n("SMTPAuth", r.Smtp.SMTPAuth);
    n("DayStartAt", r.DayStartAt);
    n("NightStartAt", r.NightStartAt);
    // Each colour gets its own line, so a control bound to the wrong colour names both colours in
    // the difference.
    const TTailColors& c = r.Colors;
    n("TailColor_Day", c.TailColor_Day);
    n("TailColor_Night", c.TailColor_Night);
    n("FilterColor_Day", c.FilterColor_Day);
    n("FilterColor_Night", c.FilterColor_Night);
    n("StoppedColor_Day", c.StoppedColor_Day);
    n("StoppedCOlor_Night", c.StoppedCOlor_Night);
    n("GUIColor_Day", c.GUIColor_Day);
    n("GUIColor_Night", c.GUIColor_Night);
    n("GUIFontColor_Day", c.GUIFontColor_Day);
    n("GUIFontColor_Night", c.GUIFontColor_Night);
    t("cmdLine", r.cmdLine);
    // The checksum is unsigned; qint64 holds any 32-bit unsigned value without a sign change.
    n("cmdLineCRC32", r.cmdLineCRC32);
    return l.join(u'\n');
}

// Values that differ from every default, with every switch of a kind set differently from its
// neighbours, so that a control bound to the wrong field shows.
TailRegParamRec baseline() {
    // A record made of defaults, then overwritten field by field below.
    TailRegParamRec r;
    // The load test expects this value shown as "priority Normal"; one Down key in the table must
    // then give 5.
    r.FTHREADPrio = 4;
    r.FUseTHREAD = true;
    // Neighbouring bools alternate true and false, so a checkbox bound to a neighbour would write
    // the wrong value and show in the dump.
    r.FMinimizeToTray = true;
    r.FRemovePathonTaskbar = false;
    r.FAlwaysOnTop = true;
    r.FUseAlphaBlend = false;
    r.AutoExpandTree = true;
    r.FAlphaBlendValue = 200;
    r.ShowRemLineInfo = false;
    // Shown as "show lines after" on load; one Down key must give 3.
    r.FFilterBAMode = 2;
    r.FPathComboFontName = QStringLiteral("DejaVu Sans");
    r.FPathComboSize = 9;
    r.AlwaysScrollV = false;
    r.NeverScrollH = true;
    r.AllowAppESCExit = false;
    r.SwitchDayColor = true;
    r.Smtp.SMTPServer = QStringLiteral("smtp.example.org");
    r.Smtp.SMTPServerPort = QStringLiteral("25");
    r.Smtp.SMTPLogin = QStringLiteral("alice");
    // The test mail sends with this sender, and the test recipient field starts with it, as the
    // load test checks.
    r.Smtp.SMTPFrom = QStringLiteral("wexlo@example.org");
    // The password tests save and reload this value and check that the registry file never holds
    // it as plain text.
    r.Smtp.SMTPpassword = QStringLiteral("stored-secret");
    // Shown as "Default" on load; one Down key must give 2.
    r.Smtp.SMTPAuth = 1;
    // The table steps the day start up and the night start down, so 8 becomes 9 and 20 becomes 19.
    r.DayStartAt = 8;
    r.NightStartAt = 20;
    // Ten distinct colours in the order the dump lists them, as the load checks on StopNight and
    // GUIDay confirm; the seventh, GUIColor_Day, has its top byte set and must come back unchanged
    // when a colour choice is given up.
    r.Colors = {0x0000F0, 0x0000F1, 0x00F000, 0x00F001, 0xF00000, 0xF00001, int32_t(0xFF00000Fu),
                0x404040, 0x000000, 0xFFFFFF};
    r.cmdLine = QStringLiteral("/usr/bin/wexlo /start");
    // The About page must show this as "$" followed by eight uppercase hex digits.
    r.cmdLineCRC32 = 0x00C0FFEEu;
    return r;
}

// The private folders of one test: the desktop's data folder, the home folder and the
// configuration folder, so that nothing of the user's own is read or written.
class PanelTest : public ::testing::Test {
protected:
    // Each ScopedEnv points one variable below the test's own folder for the life of the fixture;
    // dir_ is declared first, so it exists before these initializers use it.
    PanelTest()
        : dataHome_("XDG_DATA_HOME", qPrintable(dir_.file(QStringLiteral("data")))),
          home_("HOME", qPrintable(dir_.file(QStringLiteral("home")))),
          configHome_("XDG_CONFIG_HOME", qPrintable(dir_.file(QStringLiteral("config")))) {
        // Every test starts from the same known record, so the expected result is always baseline
        // plus the change under test.
        params_.rec = baseline();
    }

    // Opens a panel on params_, shown (so that it loads its controls) but not modal.
    TFormTailParam& open() {
        // Assigning replaces any panel an earlier call made; the old one is destroyed after the
        // new one is built, which tests that open twice rely on.
        panel_ = std::make_unique<TFormTailParam>(params_, nullptr, recorder_.services());
        // show rather than a modal loop, so the test keeps running and reads the outcome later
        // through isVisible and result.
        panel_->show();
        return *panel_;
    }

    // Finds the control anywhere below the panel by object name; W narrows the type, so a control
    // of another type counts as missing. A miss is a non-fatal failure that names the control.
    template <typename W = QWidget> W* control(const char* name) {
        W* w = panel_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Makes the page holding w the current one, so that w can be clicked.
    void reveal(QWidget* w) {
        // Every page is tested, so a widget on no page, such as OK or Cancel, leaves the current
        // page as it is.
        auto* pages = control<QTabWidget>("PageControl1");
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(w))
                pages->setCurrentIndex(i);
    }

    void click(const char* name) {
        auto* w = control(name);
        reveal(w);
        // The click lands at the widget's centre.
        QTest::mouseClick(w, Qt::LeftButton);
    }
    void key(const char* name, Qt::Key k) {
        auto* w = control(name);
        reveal(w);
        QTest::keyClick(w, k);
    }
    void type(const char* name, const QString& text) {
        auto* edit = control<QLineEdit>(name);
        reveal(edit);
        // Focus first, then select all, so the typed text replaces the old contents: typing the
        // login into a field holding the stored login gives just the typed one.
        edit->setFocus();
        edit->selectAll();
        // QTest's key table knows ASCII only; other characters go as text events.
        for (QChar c : text) {
            // ASCII goes through keyClick; anything else, such as the "ä" of the password row, is
            // sent as a key event carrying only that text.
            if (c.unicode() < 0x80)
                QTest::keyClick(edit, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
    }

    // Where the desktop entry goes while XDG_DATA_HOME points into the test folder.
    QString entryPath() const {
        return dir_.file(QStringLiteral("data/applications/wexlo.desktop"));
    }

    // Declared before the ScopedEnv members, whose initializers build paths from it.
    test::TempDir dir_;
    test::ScopedEnv dataHome_;
    test::ScopedEnv home_;
    test::ScopedEnv configHome_;
    // The object the panel edits; tests read params_.rec after closing to see what the panel
    // wrote.
    TTailRegParam params_;
    // Declared before panel_, so the panel, whose services capture this recorder, is destroyed
    // first.
    Recorder recorder_;
    std::unique_ptr<TFormTailParam> panel_;
};

// One bound control: the user's action on it and the change it must make on OK.
struct ControlRow {
    // The object name of the control; it also names the test instance and is what PrintTo shows.
    const char* control;
    // Runs the user's action through the fixture's helpers.
    std::function<void(PanelTest&)> act;
    // Applies to a copy of the baseline the one change OK must make.
    std::function<void(TailRegParamRec&)> expect;
};

// Lets gtest print a failing row by its control name instead of its raw bytes.
void PrintTo(const ControlRow& row, std::ostream* os) {
    *os << row.control;
}

// Re-exports the protected helpers as public so the free functions below can call them through a
// cast.
class ControlTable : public PanelTest, public ::testing::WithParamInterface<ControlRow> {
public:
    using PanelTest::click;
    using PanelTest::key;
    using PanelTest::type;
};

// Space toggles a checkbox; every checkbox row expects the opposite of the baseline value.
std::function<void(PanelTest&)> pressSpace(const char* name) {
    // The cast holds because each PanelTest these actions receive is the running ControlTable
    // instance.
    return [name](PanelTest& t) { static_cast<ControlTable&>(t).key(name, Qt::Key_Space); };
}
// Down on a combo box selects the next item; Up or Down on a spin box steps it by one.
std::function<void(PanelTest&)> pressKey(const char* name, Qt::Key k) {
    return [name, k](PanelTest& t) { static_cast<ControlTable&>(t).key(name, k); };
}
// The text is a UTF-8 literal and is decoded here, so the non-ASCII password keeps its characters.
std::function<void(PanelTest&)> typeText(const char* name, const char* text) {
    return [name, text](PanelTest& t) {
        static_cast<ControlTable&>(t).type(name, QString::fromUtf8(text));
    };
}
// Clicking a colour edit asks the recorder for a colour, which the table tests set to kPicked.
std::function<void(PanelTest&)> pickColour(const char* name) {
    return [name](PanelTest& t) { static_cast<ControlTable&>(t).click(name); };
}

// The colour the recorder's chooser returns in the table tests, so every colour row expects its
// field to become this value.
constexpr int32_t kPicked = 0x123456;

// Each row changes exactly one field away from the baseline, and its expect names that field and
// its new value. The port row shows the field stored exactly as typed, blank and letter included.
// The UseTHREAD row raises the thread question, which the recorder answers Yes, so OK still
// closes.
const ControlRow kControls[] = {
    {"CheckBoxUseTHREAD", pressSpace("CheckBoxUseTHREAD"),
     [](TailRegParamRec& r) { r.FUseTHREAD = false; }},
    {"ComboBoxThreadPriority", pressKey("ComboBoxThreadPriority", Qt::Key_Down),
     [](TailRegParamRec& r) { r.FTHREADPrio = 5; }},
    {"CheckBoxExpandTreeview", pressSpace("CheckBoxExpandTreeview"),
     [](TailRegParamRec& r) { r.AutoExpandTree = false; }},
    {"CheckBoxAlwaysScrollV", pressSpace("CheckBoxAlwaysScrollV"),
     [](TailRegParamRec& r) { r.AlwaysScrollV = true; }},
    {"CheckBoxNeverScrollH", pressSpace("CheckBoxNeverScrollH"),
     [](TailRegParamRec& r) { r.NeverScrollH = false; }},
    {"CheckBoxAllowAppESCExit", pressSpace("CheckBoxAllowAppESCExit"),
     [](TailRegParamRec& r) { r.AllowAppESCExit = true; }},
    {"CheckBoxShowRemLineInfo", pressSpace("CheckBoxShowRemLineInfo"),
     [](TailRegParamRec& r) { r.ShowRemLineInfo = true; }},
    {"ComboBoxFilterBA", pressKey("ComboBoxFilterBA", Qt::Key_Down),
     [](TailRegParamRec& r) { r.FFilterBAMode = 3; }},
    {"CheckBoxAlwaysOnTop", pressSpace("CheckBoxAlwaysOnTop"),
     [](TailRegParamRec& r) { r.FAlwaysOnTop = false; }},
    {"CheckBoxRemovePathonTaskbar", pressSpace("CheckBoxRemovePathonTaskbar"),
     [](TailRegParamRec& r) { r.FRemovePathonTaskbar = true; }},
    {"CheckBoxMinimizeToTray", pressSpace("CheckBoxMinimizeToTray"),
     [](TailRegParamRec& r) { r.FMinimizeToTray = false; }},
    {"CheckBoxUseAlphaBlend", pressSpace("CheckBoxUseAlphaBlend"),
     [](TailRegParamRec& r) { r.FUseAlphaBlend = true; }},
    {"RzSpinEditAlphaBlendValue", pressKey("RzSpinEditAlphaBlendValue", Qt::Key_Up),
     [](TailRegParamRec& r) { r.FAlphaBlendValue = 201; }},
    {"RzColorEdit_TailingDay", pickColour("RzColorEdit_TailingDay"),
     [](TailRegParamRec& r) { r.Colors.TailColor_Day = kPicked; }},
    {"RzColorEdit_FilterDay", pickColour("RzColorEdit_FilterDay"),
     [](TailRegParamRec& r) { r.Colors.FilterColor_Day = kPicked; }},
    {"RzColorEdit_StopDay", pickColour("RzColorEdit_StopDay"),
     [](TailRegParamRec& r) { r.Colors.StoppedColor_Day = kPicked; }},
    {"RzColorEdit_GUIDay", pickColour("RzColorEdit_GUIDay"),
     [](TailRegParamRec& r) { r.Colors.GUIColor_Day = kPicked; }},
    {"RzColorEdit_GUINight", pickColour("RzColorEdit_GUINight"),
     [](TailRegParamRec& r) { r.Colors.GUIColor_Night = kPicked; }},
    {"RzColorEdit_GUIFontDay", pickColour("RzColorEdit_GUIFontDay"),
     [](TailRegParamRec& r) { r.Colors.GUIFontColor_Day = kPicked; }},
    {"RzColorEdit_GUIFontNight", pickColour("RzColorEdit_GUIFontNight"),
     [](TailRegParamRec& r) { r.Colors.GUIFontColor_Night = kPicked; }},
    {"CheckBoxSwitchDayColor", pressSpace("CheckBoxSwitchDayColor"),
     [](TailRegParamRec& r) { r.SwitchDayColor = false; }},
    {"RzSpinEdit_Day", pressKey("RzSpinEdit_Day", Qt::Key_Up),
     [](TailRegParamRec& r) { r.DayStartAt = 9; }},
    {"RzSpinEdit_Night", pressKey("RzSpinEdit_Night", Qt::Key_Down),
     [](TailRegParamRec& r) { r.NightStartAt = 19; }},
    {"RzBitBtnFont", [](PanelTest& t) { static_cast<ControlTable&>(t).click("RzBitBtnFont"); },
     [](TailRegParamRec& r) { r.FPathComboFontName = QStringLiteral("DejaVu Serif"); }},
    {"Edit_SMTPServer", typeText("Edit_SMTPServer", "mail.example.net"),
     [](TailRegParamRec& r) { r.Smtp.SMTPServer = QStringLiteral("mail.example.net"); }},
    {"Edit_SMTPServerPort", typeText("Edit_SMTPServerPort", " 587x"),
     [](TailRegParamRec& r) { r.Smtp.SMTPServerPort = QStringLiteral(" 587x"); }},
    {"Edit_SMTPLogin", typeText("Edit_SMTPLogin", "bob"),
     [](TailRegParamRec& r) { r.Smtp.SMTPLogin = QStringLiteral("bob"); }},
    {"Edit_SMTPPassword", typeText("Edit_SMTPPassword", "n3w pässword"),
     [](TailRegParamRec& r) { r.Smtp.SMTPpassword = QStringLiteral("n3w pässword"); }},
    {"ComboBox_AuthSMTP", pressKey("ComboBox_AuthSMTP", Qt::Key_Down),
     [](TailRegParamRec& r) { r.Smtp.SMTPAuth = 2; }},
    {"Edit_SMTPFrom", typeText("Edit_SMTPFrom", "Ops <ops@example.net>"),
     [](TailRegParamRec& r) { r.Smtp.SMTPFrom = QStringLiteral("Ops <ops@example.net>"); }},
};

// Colour and font are preset so the colour rows and the font row get a choice; rows that need
// neither are unaffected.
TEST_P(ControlTable, OkWritesTheControlsValueAndNothingElse) {
    recorder_.colour = kPicked;
    recorder_.font = QStringLiteral("DejaVu Serif");
    TFormTailParam& panel = open();
    GetParam().act(*this);
    click("BitBtnOk");
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.result(), mrOk);
    // The whole record is compared, so any field other than the row's own that changes fails the
    // test.
    TailRegParamRec expected = baseline();
    GetParam().expect(expected);
    EXPECT_EQ(dump(params_.rec), dump(expected));
}

// Same actions as the OK test, then Cancel: the record must stay exactly the baseline, whatever
// the control did while open.
TEST_P(ControlTable, CancelWritesNothing) {
    recorder_.colour = kPicked;
    recorder_.font = QStringLiteral("DejaVu Serif");
    TFormTailParam& panel = open();
    GetParam().act(*this);
    click("BitBtnCancel");
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.result(), mrCancel);
    EXPECT_EQ(dump(params_.rec), dump(baseline()));
}

// Each instance is named after its control, which is a valid test name since object names are
// identifiers.
INSTANTIATE_TEST_SUITE_P(Controls, ControlTable, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.control); });

// Both ways of closing without OK are tried in one test; the second pass opens a fresh panel, and
// the record is not reset because the first pass must have left it at baseline.
TEST_F(PanelTest, EscapeAndTheCloseBoxWriteNothing) {
    for (const bool escape : {true, false}) {
        TFormTailParam& panel = open();
        // One text field and one checkbox are changed, so neither kind of control may leak into
        // the record.
        type("Edit_SMTPServer", QStringLiteral("changed"));
        key("CheckBoxAlwaysScrollV", Qt::Key_Space);
        // Escape goes to the panel itself, not to a focused control.
        if (escape)
            QTest::keyClick(&panel, Qt::Key_Escape);
        else
            panel.close();
        EXPECT_FALSE(panel.isVisible());
        EXPECT_EQ(panel.result(), mrCancel);
        EXPECT_EQ(dump(params_.rec), dump(baseline()));
    }
}

// The controls show what is stored: the hidden night colours carry their values through, and
// OK without a touch gives the record back unchanged.
TEST_F(PanelTest, LoadsEveryControlAndOkWithoutATouchKeepsEveryValue) {
    // Each check compares against a baseline value, so a control loaded from the wrong field
    // shows.
    open();
    EXPECT_TRUE(control<QCheckBox>("CheckBoxUseTHREAD")->isChecked());
    EXPECT_EQ(control<QComboBox>("ComboBoxThreadPriority")->currentText(),
              QStringLiteral("priority Normal"));
    EXPECT_EQ(control<QComboBox>("ComboBoxFilterBA")->currentText(),
              QStringLiteral("show lines after"));
    EXPECT_EQ(control<QComboBox>("ComboBox_AuthSMTP")->currentText(), QStringLiteral("Default"));
    EXPECT_EQ(control<QLabel>("LabelPathComboFont")->text(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(control<QLineEdit>("Edit_SMTPTestTO")->text(), QStringLiteral("wexlo@example.org"));
    // The three night colour edits are hidden yet still loaded; the next check reads the stored
    // value from one of them.
    for (const char* hidden :
         {"RzColorEdit_TailingNight", "RzColorEdit_FilterNight", "RzColorEdit_StopNight"})
        EXPECT_TRUE(control(hidden)->isHidden()) << hidden;
    EXPECT_EQ(control<TColorEdit>("RzColorEdit_StopNight")->SelectedColor(), 0xF00001);
    // The colour with its top byte set must reach the control as it was stored.
    EXPECT_EQ(control<TColorEdit>("RzColorEdit_GUIDay")->SelectedColor(), int32_t(0xFF00000Fu));
    // OK without touching anything must give back the whole baseline.
    click("BitBtnOk");
    EXPECT_EQ(dump(params_.rec), dump(baseline()));
}

// For each value off the lists, all three combo boxes show no choice, and OK stores 0 for every
// one of them.
TEST_F(PanelTest, APriorityOrModeOffTheListShowsNoChoiceAndOkStoresZero) {
    for (const int32_t stored : {0, 8, -1}) {
        // The record is reset each pass because the previous pass's OK stored zeros.
        params_.rec = baseline();
        params_.rec.FTHREADPrio = stored;
        params_.rec.FFilterBAMode = stored;
        params_.rec.Smtp.SMTPAuth = stored;
        open();
        for (const char* list : {"ComboBoxThreadPriority", "ComboBoxFilterBA", "ComboBox_AuthSMTP"})
            EXPECT_EQ(control<QComboBox>(list)->currentIndex(), -1) << list << " " << stored;
        click("BitBtnOk");
        EXPECT_EQ(params_.rec.FTHREADPrio, 0);
        EXPECT_EQ(params_.rec.FFilterBAMode, 0);
        EXPECT_EQ(params_.rec.Smtp.SMTPAuth, 0);
    }
}

TEST_F(PanelTest, TheFontDialogStartsWithTheShownNameAndAGivenUpChoiceChangesNothing) {
    // The chooser gives nothing back, as if the user closed the font dialog.
    recorder_.font.reset();
    open();
    click("RzBitBtnFont");
    // The dialog started exactly once, with the name the label showed.
    EXPECT_EQ(recorder_.fontDialogStarts, QStringList{QStringLiteral("DejaVu Sans")});
    // A given-up choice leaves the label as it was.
    EXPECT_EQ(control<QLabel>("LabelPathComboFont")->text(), QStringLiteral("DejaVu Sans"));
}

TEST_F(PanelTest, AGivenUpColourChoiceKeepsASystemColour) {
    // A given-up colour dialog must leave the stored value, top byte included, as it was.
    recorder_.colour.reset();
    open();
    click("RzColorEdit_GUIDay");
    click("BitBtnOk");
    EXPECT_EQ(params_.rec.Colors.GUIColor_Day, int32_t(0xFF00000Fu));
}

// The main window's translucency and tray icon follow the setters that OK goes through.
TEST_F(PanelTest, OkActsOnTheMainWindowThroughTheSetters) {
    // A main window whose state starts as the baseline asks (tray on, translucency off, value
    // 200), so each setter call shows as a changed field.
    struct Window : TailMainWindowLink {
        bool tray = true, alpha = false;
        int32_t value = 200;
        bool TrayIconEnabled() const override { return tray; }
        void SetTrayIconEnabled(bool on) override { tray = on; }
        bool AlphaBlend() const override { return alpha; }
        void SetAlphaBlend(bool on) override { alpha = on; }
        int32_t AlphaBlendValue() const override { return value; }
        void SetAlphaBlendValue(int32_t v) override { value = v; }
    } window;
    // The link is cleared again at the end so params_ holds no pointer to this local object after
    // the test.
    params_.SetMainWindow(&window);
    open();
    // Tray off, translucency on, and the value stepped down by one: 200 becomes 199.
    key("CheckBoxMinimizeToTray", Qt::Key_Space);
    key("CheckBoxUseAlphaBlend", Qt::Key_Space);
    key("RzSpinEditAlphaBlendValue", Qt::Key_Down);
    click("BitBtnOk");
    EXPECT_FALSE(window.tray);
    EXPECT_TRUE(window.alpha);
    EXPECT_EQ(window.value, 199);
    params_.SetMainWindow(nullptr);
}

// OK writes before it asks: after No the panel stays open with the values written, and a
// later Cancel (asked again) leaves them in the object.
TEST_F(PanelTest, WithoutTheThreadOkAsksAndNoKeepsThePanelOpenWithTheValuesWritten) {
    // Space on the checked UseTHREAD box unchecks it, which makes every close raise the thread
    // question.
    TFormTailParam& panel = open();
    key("CheckBoxUseTHREAD", Qt::Key_Space);
    type("Edit_SMTPServer", QStringLiteral("written.example.org"));
    // No keeps the panel open; the values must already be written at that point.
    recorder_.answerYes = false;
    click("BitBtnOk");
    // Caption and text as the recorder joins them.
    const QString question =
        QStringLiteral("Wexlo | You choose NOT to use THREAD for tailing. Are you sure ?");
    EXPECT_EQ(recorder_.questions, QStringList{question});
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(params_.rec.FUseTHREAD);
    EXPECT_EQ(params_.rec.Smtp.SMTPServer, QStringLiteral("written.example.org"));

    // Every close asks while the box is unchecked; Yes closes with the button's result.
    click("BitBtnCancel");
    EXPECT_TRUE(panel.isVisible());
    recorder_.answerYes = true;
    click("BitBtnCancel");
    // Three questions: the OK, the first Cancel and the second Cancel.
    EXPECT_EQ(recorder_.questions.size(), 3);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.result(), mrCancel);
    // Cancel after an OK that was held back leaves the written values in place.
    EXPECT_FALSE(params_.rec.FUseTHREAD);
    EXPECT_EQ(params_.rec.Smtp.SMTPServer, QStringLiteral("written.example.org"));
}

// The question as the user sees it: a warning box of the application, answered No.
TEST_F(PanelTest, TheThreadQuestionIsAWarningBoxWithYesAndNo) {
    // Built without services, so the panel shows its own message box instead of the recorder's
    // answer.
    panel_ = std::make_unique<TFormTailParam>(params_);
    panel_->show();
    key("CheckBoxUseTHREAD", Qt::Key_Space);
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The question box blocks inside the click in its own event loop; this timer runs in that loop
    // every 10 ms, finds the box as the active modal widget and answers No.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box yet: wait for the next tick.
        if (!box)
            return;
        // Stopped before answering, so no later box is answered by this poll.
        poll.stop();
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        EXPECT_NE(box->button(QMessageBox::Yes), nullptr);
        box->button(QMessageBox::No)->click();
    });
    poll.start(10);
    {
        // The guard covers only the blocking click, with a 60000 ms limit and a name for the
        // report.
        test::HangGuard guard("the thread question", 60000);
        click("BitBtnOk");
    }
    EXPECT_EQ(caption, QStringLiteral("Wexlo"));
    EXPECT_EQ(text, QStringLiteral("You choose NOT to use THREAD for tailing. Are you sure ?"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(panel_->isVisible());
    // Checked again, the box lets the panel close without a question.
    key("CheckBoxUseTHREAD", Qt::Key_Space);
    click("BitBtnOk");
    EXPECT_FALSE(panel_->isVisible());
    EXPECT_EQ(panel_->result(), mrOk);
}

// --- The stored password -------------------------------------------------------------------------

class PasswordTest : public PanelTest {
protected:
    // The registry file and the key file both live in the test folder, so the password is saved
    // and protected there.
    PasswordTest() {
        params_.SetRegistryFile(dir_.file(QStringLiteral("registry.reg")));
        params_.SetSecretKeyFile(dir_.file(QStringLiteral("secret.key")));
    }
    // The stored record read back, as the next start of the program reads it.
    std::unique_ptr<TTailRegParam> reloaded() {
        // A new object on the same files, so nothing held in memory by params_ can make the reload
        // look right.
        auto p = std::make_unique<TTailRegParam>();
        p->SetRegistryFile(dir_.file(QStringLiteral("registry.reg")));
        p->SetSecretKeyFile(dir_.file(QStringLiteral("secret.key")));
        p->LoadFromRegistry();
        return p;
    }
    // Raw bytes, so a search finds the password if it was stored as plain text in any form the
    // file holds it.
    QByteArray registryBytes() { return test::readFile(dir_.file(QStringLiteral("registry.reg"))); }
};

TEST_F(PasswordTest, TheStoredPasswordNeverEntersTheFieldAndAnUntouchedFieldKeepsIt) {
    // Save then load, so params_ holds the password as a program start would.
    ASSERT_TRUE(params_.SaveToRegistry());
    params_.LoadFromRegistry();
    ASSERT_EQ(params_.rec.Smtp.SMTPpassword, QStringLiteral("stored-secret"));
    open();
    auto* field = control<QLineEdit>("Edit_SMTPPassword");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The field starts empty; only the placeholder stars tell that a password is stored.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->displayText().contains(QStringLiteral("stored-secret")));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("********"));
    // Typing into another field leaves the password alone.
    type("Edit_SMTPLogin", QStringLiteral("bob"));
    click("BitBtnOk");
    // An untouched field keeps the stored password through OK.
    EXPECT_EQ(params_.rec.Smtp.SMTPpassword, QStringLiteral("stored-secret"));
    ASSERT_TRUE(params_.SaveToRegistry());
    // Saved again after OK, the file must still hold the password only in protected form, and a
    // reload must give it back.
    EXPECT_FALSE(registryBytes().contains("stored-secret"));
    EXPECT_EQ(reloaded()->rec.Smtp.SMTPpassword, QStringLiteral("stored-secret"));
}

TEST_F(PasswordTest, ATypedPasswordShowsAsStarsAndIsStoredProtected) {
    open();
    type("Edit_SMTPPassword", QStringLiteral("typed-secret"));
    auto* field = control<QLineEdit>("Edit_SMTPPassword");
    // One star per typed character: "typed-secret" has 12.
    EXPECT_EQ(field->displayText(), QString(12, u'*'));
    click("BitBtnOk");
    ASSERT_TRUE(params_.SaveToRegistry());
    EXPECT_FALSE(registryBytes().contains("typed-secret"));
    EXPECT_EQ(reloaded()->rec.Smtp.SMTPpassword, QStringLiteral("typed-secret"));
}

TEST_F(PasswordTest, AFieldClearedByTheUserRemovesThePassword) {
    open();
    // Typing then deleting leaves the field touched but empty, unlike an untouched empty field,
    // which keeps the stored password.
    type("Edit_SMTPPassword", QStringLiteral("x"));
    QTest::keyClick(control("Edit_SMTPPassword"), Qt::Key_Backspace);
    click("BitBtnOk");
    EXPECT_TRUE(params_.rec.Smtp.SMTPpassword.isEmpty());
}

// A stored password that cannot be turned back (the key file is gone) is still shown as stored
// and written back unchanged after an OK that did not touch it.
TEST_F(PasswordTest, AnUnreadableStoredPasswordSurvivesAnOk) {
    // Save, keep the file's bytes, remove the key file and load again, so the stored password can
    // no longer be turned back.
    ASSERT_TRUE(params_.SaveToRegistry());
    const QByteArray before = registryBytes();
    ASSERT_TRUE(QFile::remove(dir_.file(QStringLiteral("secret.key"))));
    params_.LoadFromRegistry();
    ASSERT_TRUE(params_.StoredPasswordUnreadable());
    open();
    EXPECT_EQ(control<QLineEdit>("Edit_SMTPPassword")->placeholderText(),
              QStringLiteral("********"));
    click("BitBtnOk");
    ASSERT_TRUE(params_.SaveToRegistry());
    // The file after OK and save must equal the bytes saved before, byte for byte.
    EXPECT_EQ(registryBytes(), before);
}

// --- The test mail -----------------------------------------------------------------------------

constexpr int kGuardMs = 60000;

// Fixture for the test mail, sent from the panel's fields to a local SMTP server started by each
// test.
class TestMail : public PanelTest {
protected:
    // Points the SMTP fields at the server (not stored) and presses the test button.
    void sendTo(int port, const QString& login, const std::optional<QString>& typedPassword) {
        // The fields are typed only; whether the record changes is checked by the caller.
        open();
        type("Edit_SMTPServer", QStringLiteral("127.0.0.1"));
        type("Edit_SMTPServerPort", QString::number(port));
        type("Edit_SMTPLogin", login);
        if (typedPassword)
            type("Edit_SMTPPassword", *typedPassword);
        // The recipient of the test mail.
        type("Edit_SMTPTestTO", QStringLiteral("ops@example.org"));
        click("SpeedButton3");
        // Until the mail client is done the panel takes no input and does not close.
        EXPECT_TRUE(panel_->TestMailBusy());
        EXPECT_FALSE(control("PageControl1")->isEnabled());
        EXPECT_FALSE(control("BitBtnOk")->isEnabled());
        QTest::keyClick(panel_.get(), Qt::Key_Escape);
        EXPECT_TRUE(panel_->isVisible());
        // Waits up to kGuardMs for the info message the panel shows when sending ends, sent or
        // not.
        ASSERT_TRUE(test::waitFor([&] { return !recorder_.infos.isEmpty(); }, kGuardMs));
        // Once the info has come, the pages take input again.
        EXPECT_TRUE(control("PageControl1")->isEnabled());
    }
};

TEST_F(TestMail, ReachesTheServerWithTheFieldsAsTypedAndChangesNoSetting) {
    // One case of the test mail, with the password the server demands.
    struct Row {
        const char* name;
        // An empty optional leaves the field untouched, so the panel must send the stored
        // password.
        std::optional<QString> typed; // nothing: the field is left untouched
        // The password the server is started with, so the send succeeds only if the panel sent
        // exactly this one.
        QString serverPassword;
    };
    // Two cases: a typed password, and the baseline's stored password with the field left
    // untouched.
    const Row rows[] = {
        {"typed password", QStringLiteral("typed-pw"), QStringLiteral("typed-pw")},
        {"stored password", std::nullopt, QStringLiteral("stored-secret")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Resetting in place keeps the recorder's address, which the services' lambdas captured.
        recorder_ = {};
        // A new server for each case, so message 1 is always this case's mail.
        test::SmtpTestServer server;
        // The server demands login u1 with the case's password.
        ASSERT_TRUE(
            server.StartSmtp({"--user", "u1", "--password", row.serverPassword, "--auth-required"}))
            << server.StdErr().toStdString();
        sendTo(server.Port(), QStringLiteral("u1"), row.typed);
        // Exactly one info, the success message.
        EXPECT_EQ(recorder_.infos, QStringList{QStringLiteral("eMail was sent. Look for it !")});
        EXPECT_TRUE(recorder_.errors.isEmpty()) << recorder_.errors.join(u'\n').toStdString();
        ASSERT_EQ(server.MessageCount(), 1);
        const QJsonObject m = server.Message(1);
        // Subject, body with server, port and login, sender from the stored record, typed
        // recipient and the login used.
        EXPECT_EQ(m["subject"].toString(), QStringLiteral("[WEXLO] Test mail"));
        EXPECT_EQ(m["body"].toString().trimmed(),
                  QStringLiteral("This is a test eMAIL.  server=127.0.0.1:") +
                      QString::number(server.Port()) + QStringLiteral(" - login=u1"));
        EXPECT_EQ(m["mail_from"].toString(), QStringLiteral("wexlo@example.org"));
        EXPECT_EQ(m["rcpt_tos"].toArray().first().toString(), QStringLiteral("ops@example.org"));
        EXPECT_EQ(m["auth"].toObject()["login"].toString(), QStringLiteral("u1"));
        // The log label stays empty after a successful send.
        EXPECT_TRUE(control<QLabel>("Label_SMTPLog")->text().isEmpty());
        // The test used the fields and changed no setting; Cancel then closes as usual.
        EXPECT_EQ(dump(params_.rec), dump(baseline()));
        click("BitBtnCancel");
        EXPECT_FALSE(panel_->isVisible());
    }
}

// A port nothing listens on makes the send fail.
TEST_F(TestMail, AFailedSendShowsTheErrorThenSaysItWasNotSent) {
    sendTo(test::ClosedPort(), QStringLiteral("u1"), QStringLiteral("pw-never-shown"));
    // Exactly one error, from the mail client, that does not contain the password.
    ASSERT_EQ(recorder_.errors.size(), 1);
    EXPECT_TRUE(recorder_.errors[0].startsWith(QStringLiteral("XSendTextMail : ")))
        << recorder_.errors[0].toStdString();
    EXPECT_FALSE(recorder_.errors[0].contains(QStringLiteral("pw-never-shown")));
    // After the error comes the info that the mail was not sent.
    EXPECT_EQ(recorder_.infos, QStringList{QStringLiteral("eMail was NOT sent.")});
}

// --- The desktop entry ---------------------------------------------------------------------------

struct EntryRow {
    // Instance name of the row.
    const char* name;
    // Whether "/start" is checked before the entry is made.
    bool addStart;
    bool withDataHome; // false: XDG_DATA_HOME unset, the entry goes below HOME
};

void PrintTo(const EntryRow& row, std::ostream* os) {
    *os << row.name;
}

// Runs each EntryRow with the private folders of PanelTest.
class DesktopEntryTest : public PanelTest, public ::testing::WithParamInterface<EntryRow> {};

TEST_P(DesktopEntryTest, CheckingCreatesTheEntryAndUncheckingRemovesExactlyIt) {
    // Only the BelowHome row unsets XDG_DATA_HOME, for the rest of the test; the entry then goes
    // below the private HOME.
    std::optional<test::ScopedEnv> noDataHome;
    QString path = entryPath();
    if (!GetParam().withDataHome) {
        noDataHome.emplace("XDG_DATA_HOME", nullptr);
        path = dir_.file(QStringLiteral("home/.local/share/applications/wexlo.desktop"));
    }
    // Neighbours that a removal by pattern would take along.
    const QString folder = QFileInfo(path).absolutePath();
    for (const char* other : {"wexlo.desktop.bak", "wexlo-other.desktop", "Wexlo.desktop"})
        test::writeFile(folder + u'/' + QString::fromLatin1(other), "keep\n");

    open();
    // No entry exists yet, so the box is unchecked and the path label is empty.
    EXPECT_FALSE(control<QCheckBox>("CheckBox_ShellSendTo")->isChecked());
    EXPECT_TRUE(control<QLabel>("LabelPathShortCut")->text().isEmpty());
    // "/start" is checked first, so the entry is written with it.
    if (GetParam().addStart)
        key("CheckBox_ShellAddStart", Qt::Key_Space);
    key("CheckBox_ShellSendTo", Qt::Key_Space);

    // The entry exists right after the box is checked, before OK or Cancel.
    ASSERT_TRUE(QFileInfo::exists(path));
    const QString entry = QString::fromUtf8(test::readFile(path));
    const QString program = QCoreApplication::applicationFilePath();
    // The expected Exec line: this program's path, " /start" only when asked for, then " %f".
    const QString exec = QStringLiteral("Exec=") + program +
                         (GetParam().addStart ? QStringLiteral(" /start") : QString()) +
                         QStringLiteral(" %f\n");
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(exec)) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nName=WEXLO\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=wexlo\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nPath=") + QFileInfo(program).absolutePath() +
                               QStringLiteral("/\n")));
    // The tooltip holds the entry's full path, and the label shows text.
    auto* label = control<QLabel>("LabelPathShortCut");
    EXPECT_EQ(label->toolTip(), path);
    EXPECT_FALSE(label->text().isEmpty());

    // A double-click on the path opens its folder.
    QTest::mouseDClick(label, Qt::LeftButton);
    // The opener got the entry's folder, once.
    EXPECT_EQ(recorder_.openedFolders, QStringList{folder});

    // The entry was made at once: Cancel keeps it.
    click("BitBtnCancel");
    EXPECT_TRUE(QFileInfo::exists(path));

    // A fresh panel finds the existing entry and shows the box checked with the same path.
    open();
    EXPECT_TRUE(control<QCheckBox>("CheckBox_ShellSendTo")->isChecked());
    EXPECT_EQ(control<QLabel>("LabelPathShortCut")->toolTip(), path);
    // Unchecking removes the entry at once and empties both label text and tooltip, while the
    // neighbours keep their contents.
    key("CheckBox_ShellSendTo", Qt::Key_Space);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(control<QLabel>("LabelPathShortCut")->text().isEmpty());
    EXPECT_TRUE(control<QLabel>("LabelPathShortCut")->toolTip().isEmpty());
    for (const char* other : {"wexlo.desktop.bak", "wexlo-other.desktop", "Wexlo.desktop"})
        EXPECT_EQ(test::readFile(folder + u'/' + QString::fromLatin1(other)), "keep\n") << other;
    EXPECT_TRUE(recorder_.errors.isEmpty());
}

// Three cases: a plain entry, one with "/start", and one below HOME without XDG_DATA_HOME.
INSTANTIATE_TEST_SUITE_P(Entries, DesktopEntryTest,
                         ::testing::Values(EntryRow{"Plain", false, true},
                                           EntryRow{"WithStart", true, true},
                                           EntryRow{"BelowHome", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry that exists, whoever made it, shows the box checked and is never rewritten, also when
// "/start" is asked for afterwards.
TEST_F(PanelTest, AnExistingEntryIsShownAndLeftAsItIs) {
    // An entry with foreign contents already exists.
    test::writeFile(entryPath(), "[Desktop Entry]\nName=someone else's\n");
    open();
    EXPECT_TRUE(control<QCheckBox>("CheckBox_ShellSendTo")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("CheckBox_ShellAddStart")->isChecked());
    // Checking "/start" and pressing OK must not rewrite the existing entry.
    key("CheckBox_ShellAddStart", Qt::Key_Space);
    click("BitBtnOk");
    EXPECT_EQ(test::readFile(entryPath()), "[Desktop Entry]\nName=someone else's\n");
}

TEST_F(PanelTest, AnEntryThatCannotBeWrittenIsReportedAndTheBoxStaysUnchecked) {
    // A file where the applications folder should be: the folder cannot be made.
    test::writeFile(dir_.file(QStringLiteral("data/applications")), "not a folder\n");
    open();
    key("CheckBox_ShellSendTo", Qt::Key_Space);
    // The box goes back to unchecked, the label stays empty, and exactly one error starting
    // "Unable to create " is reported.
    EXPECT_FALSE(control<QCheckBox>("CheckBox_ShellSendTo")->isChecked());
    EXPECT_TRUE(control<QLabel>("LabelPathShortCut")->text().isEmpty());
    ASSERT_EQ(recorder_.errors.size(), 1);
    EXPECT_TRUE(recorder_.errors[0].startsWith(QStringLiteral("Unable to create ")));
}

// --- The About page ------------------------------------------------------------------------------

class AboutTest : public PanelTest {
protected:
    // Clears the global overrides and the executable folder, so later tests see none of this
    // test's settings.
    ~AboutTest() override {
        IniFileOverride.clear();
        ColorCodingIniOverride.clear();
        SetExecutableDirForTesting(QString());
    }
};

TEST_F(AboutTest, ShowsTheInstanceAndTheForcedFiles) {
    // Points the executable folder into the test folder.
    SetExecutableDirForTesting(dir_.file(QStringLiteral("exe")));
    // The user folder below the private XDG_CONFIG_HOME, which the fallback texts name.
    const QString userDir = dir_.file(QStringLiteral("config/wexlo/"));
    struct Row {
        const char* name;
        QString ini;
        QString ccini;
        QString expected;
    };
    const QString existing = dir_.file(QStringLiteral("forced.ini"));
    test::writeFile(existing, "[x]\n");
    const QString missing = dir_.file(QStringLiteral("missing.ini"));
    // Cases: no forced files, one existing and one missing, and an existing path with blanks
    // before it.
    const Row rows[] = {
        {"none", QString(), QString(),
         QStringLiteral("/ini= -> forced parameter empty, Wexlo will use : \n") + userDir +
             QStringLiteral("wexlo.ini\n/ccini= -> forced parameter empty, Wexlo will use : \n") +
             userDir + QStringLiteral("wexlo_CC.ini")},
        {"existing and missing", existing, missing,
         QStringLiteral("/ini=") + existing + QStringLiteral(" -> EXISTS\n/ccini=") + missing +
             QStringLiteral(" -> forced parameter does not exists, Wexlo will use : \n") + userDir +
             QStringLiteral("wexlo_CC.ini")},
        // The definitions path is trimmed as the program trims it before it uses it.
        {"blank around", QStringLiteral("  ") + existing, existing,
         QStringLiteral("/ini=  ") + existing + QStringLiteral(" -> EXISTS\n/ccini=") + existing +
             QStringLiteral(" -> EXISTS")},
    };
    // Each case opens a new panel, because the label is filled when the panel is built.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IniFileOverride = row.ini;
        ColorCodingIniOverride = row.ccini;
        open();
        EXPECT_EQ(control<QLabel>("Label_cmdINI")->text(), row.expected);
    }
    // The remaining labels come from the last panel opened: the stored command line as stored.
    EXPECT_EQ(control<QLabel>("Label_cmdLine")->text(), QStringLiteral("/usr/bin/wexlo /start"));
    EXPECT_EQ(control<QLabel>("Label_cmdLineID")->text(), QStringLiteral("$00C0FFEE"));
    // The version text is the one FileVersionText gives with these arguments.
    EXPECT_EQ(control<QLabel>("LabelVersion")->text(),
              QStringLiteral("version ") + FileVersionText(QString(), true, false));
    // The system text ends with this process's id and names the bitness FIS64BitOS reports.
    const QString os = control<QLabel>("Label_OSVer")->text();
    EXPECT_TRUE(
        os.endsWith(QStringLiteral("\nPId:") + QString::number(QCoreApplication::applicationPid())))
        << os.toStdString();
    EXPECT_TRUE(os.contains(Is64BitOS() ? QStringLiteral(" (OS 64 bits)\n")
                                        : QStringLiteral(" (OS 32 bits)\n")))
        << os.toStdString();

    // A screen reader reads each value, with its caption when it has one.
    const struct {
        // Object name of the value label.
        const char* value;
        // Its caption; an empty caption makes the prefix check always pass.
        QString caption;
    } spoken[] = {
        {"LabelVersion", QString()},
        {"Label_cmdLine", QStringLiteral("WEXLO Command line at launch")},
        {"Label_cmdINI", QStringLiteral("WEXLO forced INI's at launch")},
        {"Label_cmdLineID", QStringLiteral("WEXLO Command line ID")},
        {"Label_OSVer", QStringLiteral("WEXLO is running on")},
    };
    // A screen reader must get each value either inside the accessible name or as the value, and
    // the name must start with the caption.
    for (const auto& s : spoken) {
        SCOPED_TRACE(s.value);
        QLabel* label = control<QLabel>(s.value);
        ASSERT_FALSE(label->text().isEmpty());
        // Qt's accessibility interface for the label, as a screen reader queries it.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(reader, nullptr);
        const QString name = reader->text(QAccessible::Name);
        const QString value = reader->text(QAccessible::Value);
        EXPECT_TRUE(name.contains(label->text()) || value == label->text())
            << name.toStdString() << " / " << value.toStdString();
        EXPECT_TRUE(name.startsWith(s.caption)) << name.toStdString();
    }
}

TEST_F(PanelTest, TheOpenerChoosesThePageShownFirst) {
    TFormTailParam& panel = open();
    // Opened with no page chosen, the panel shows the General page first.
    EXPECT_EQ(control<QTabWidget>("PageControl1")->currentIndex(), TFormTailParam::PageGeneral);
    // The first panel is closed, then replaced by a new one.
    panel.close();
    panel_ = std::make_unique<TFormTailParam>(params_, nullptr, recorder_.services());
    // The page is chosen before show, and the panel opens on it.
    panel_->ShowPage(TFormTailParam::PageAbout);
    panel_->show();
    EXPECT_EQ(control<QTabWidget>("PageControl1")->currentWidget()->objectName(),
              QStringLiteral("TabSheetAbout"));
}

} // namespace
} // namespace wexlo
