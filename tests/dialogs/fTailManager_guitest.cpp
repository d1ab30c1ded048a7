// The file manager on the offscreen platform, on a definitions file and a colour-coding file in a
// private folder: what every control writes into the shared list (seen in the saved file),
// that showing entries writes nothing, the list actions, the shared ownership of deleted
// entries, Cancel followed by the caller's reload, the name rule with blank names, the scheme
// boxes, the level box, and the test mail through a real SMTP server on 127.0.0.1.
#include "dialogs/fTailManager.h"
#include "settings/uListManager.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobal.h"
#include "support/TestSupport.h"
#include "support/smtp/SmtpTestServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace wexlo {
namespace {

// Upper bound for waiting on the test mail's result. The wait stops as soon as the message
// arrives.
constexpr int kGuardMs = 60000;

// Entries 0 to 5. Entry 1 holds values a control would clamp or rewrite (a tab count below the
// box's range, a read window and a refresh rate above it, a negative mail period, an on-switch
// written "oui", an unknown scheme); entry 2 is a group without a name whose level is above its
// range; entry 3 is an ordinary entry whose level (0) is below its range after entry 2.
const char kDefinitions[] =
    "; the user's own comment\r\n"
    "[\\Software\\Korvane\\KRVTail\\files]\r\n"
    "Pathdef=/var/log/syslog\r\n"
    "UserCmddef=less %s\r\n"
    "AlertEMAILdef=ops@example.org\r\n"
    "AlertSendEMAILEverydef=60\r\n"
    "AlertFileChangeSoundOnlyIfSinceDelaydef=30\r\n"
    "Killlinedef=N\r\nKillspacedef=O\r\nUseTabsdef=O\r\nTabsValdef=8\r\n"
    "BufferkoValdef=100\r\nRefreshRatedef=3\r\nReadMethoddef=2\r\nCharEncodingdef=3\r\n"
    "ColorCodingdef=Beta\r\nSTOPColorCodingdef=- NONE -\r\n"
    "FontNamedef=DejaVu Sans Mono\r\nFontSizedef=9\r\nFontColordef=255\r\n"
    "Path0=/logs/first.log\r\nAlias0=\r\nLevel0=0\r\nEnabled0=O\r\n"
    "Path1=/logs/odd.log\r\nAlias1=Odd\r\nLevel1=1\r\nEnabled1=\r\n"
    "TabsVal1=1\r\nBufferkoVal1=2000000\r\nRefreshRate1=500\r\nAlertSendEMAILEvery1=-1\r\n"
    "Killline1=oui\r\nColorCoding1=UNKNOWN\r\nWindowWidth1=800\r\nWindowHeight1=0\r\n"
    "Path2=\r\nAlias2=Group\r\nLevel2=3\r\nEnabled2=N\r\n"
    "Path3=/logs/plain.log\r\nAlias3=\r\nLevel3=0\r\nEnabled3=O\r\nColorCoding3=beta\r\n"
    "FilterStr3=error\r\nWindowWidth3=640\r\nWindowHeight3=480\r\n"
    "Path4=/logs/twin.log\r\nAlias4=Twin one\r\nLevel4=0\r\n"
    "Path5=/logs/twin.log\r\nAlias5=Twin two\r\nLevel5=0\r\n"
    "[\\Software\\Korvane\\KRVTail\\history]\r\nFilter0=keep me\r\n";

// "Beta" comes before "alpha" in the file, but the scheme test expects them the other way round in
// the box. Entry 3 stores "beta", which matches "Beta" only when letter case is ignored.
const char kSchemes[] = "[Beta]\nRuleName0=b\n[alpha]\nRuleName0=a\n";

// The definitions section of a saved file as key => value, the values as they were written.
QMap<QString, QString> definitionKeys(const QByteArray& file) {
    // Keeps the last value seen for each key.
    QMap<QString, QString> keys;
    bool inSection = false;
    // Splits on '\n' and drops a trailing '\r', so CRLF and LF files parse alike.
    for (QString line : QString::fromUtf8(file).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Any section line switches the parse. Only the files section counts, so "Filter0" of the
        // history section never mixes with entry 0's keys.
        if (line.trimmed().startsWith(u'[')) {
            line = line.trimmed();
            inSection = line == QStringLiteral("[\\Software\\Korvane\\KRVTail\\files]");
            continue;
        }
        // Lines with no '=' or with '=' first are skipped, such as the comment line. The key is
        // trimmed but the value is not, so blanks that a control writes count.
        const qsizetype eq = line.indexOf(u'=');
        if (inSection && eq > 0)
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    return keys;
}

// The keys whose value differs between two files (a key missing in one reads as empty).
QMap<QString, QString> changedKeys(const QMap<QString, QString>& before,
                                   const QMap<QString, QString>& after) {
    QMap<QString, QString> changed;
    // A key new in after counts only when its value is not empty, because a missing key reads as
    // empty.
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    // A key that after dropped counts only if it had a value. It is recorded with an empty value,
    // so "Alias0=" dropping out changes nothing.
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()) && !it.value().isEmpty())
            changed.insert(it.key(), QString());
    return changed;
}

// Renders a key map as "k=v, ..." for failure messages.
std::string str(const QMap<QString, QString>& keys) {
    QStringList l;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        l << it.key() + u'=' + it.value();
    return l.join(QStringLiteral(", ")).toStdString();
}

// What the dialog asked of the user, and the answers it gets.
struct Recorder {
    QStringList infos;
    QStringList errors;
    QStringList filters;
    QStringList openedFolders;
    QString chosenFile;
    // Set means the font dialog returns this font; unset means the user gave up.
    std::optional<TFontValue> font;
    TFontValue fontShown;

    // Callbacks that stand in for the dialog's file, font, folder and message windows. They record
    // what was asked and answer from the fields above.
    TFormTailManager::TServices services() {
        TFormTailManager::TServices s;
        // An empty chosenFile means the user gave up; the browse test checks that the box then
        // keeps its text.
        s.chooseOpenFile = [this](QWidget*, const QString& filter) {
            filters << filter;
            return chosenFile;
        };
        // Records the font the dialog offered, and replaces it only when a font is set. The return
        // value tells whether one was chosen.
        s.chooseFont = [this](QWidget*, TFontValue& value) {
            fontShown = value;
            if (font)
                value = *font;
            return font.has_value();
        };
        s.openFolder = [this](const QString& folder) { openedFolders << folder; };
        s.info = [this](QWidget*, const QString& text) { infos << text; };
        s.error = [this](QWidget*, const QString& text) { errors << text; };
        return s;
    }
};

class ManagerTest : public ::testing::Test {
protected:
    // The config home points into the test's own folder, so nothing of the user's configuration is
    // touched.
    ManagerTest()
        : configHome_("XDG_CONFIG_HOME", qPrintable(dir_.file(QStringLiteral("config")))) {
        test::writeFile(iniPath(), kDefinitions);
        test::writeFile(dir_.file(QStringLiteral("wexlo_CC.ini")), kSchemes);
        IniFileOverride = iniPath();
        ColorCodingIniOverride = dir_.file(QStringLiteral("wexlo_CC.ini"));
        // Every test starts from kDefinitions loaded into the manager's list.
        EXPECT_TRUE(manager_.LoadFromINI());
    }
    // The dialog goes first, while the list it edits still exists. The overrides are then cleared
    // so that later code no longer reads this folder.
    ~ManagerTest() override {
        dialog_.reset();
        IniFileOverride.clear();
        ColorCodingIniOverride.clear();
    }

    QString iniPath() const { return dir_.file(QStringLiteral("wexlo.ini")); }
    TTailFileList& list() { return manager_.TailFileList; }

    // Opens a dialog on the list, shown (so that it loads) but not modal.
    TFormTailManager& open(const QString& currentFn = QString()) {
        // Replaces any dialog left by an earlier open.
        dialog_ =
            std::make_unique<TFormTailManager>(list(), params_, nullptr, recorder_.services());
        // The current name is set before show, because showing loads the controls and picks the
        // row to select.
        dialog_->SetCurrentFn(currentFn);
        dialog_->show();
        return *dialog_;
    }
    // Saves the list as the caller does after OK and gives the file.
    QByteArray save() {
        // SaveToINI is what writes the file; the dialog itself never does.
        EXPECT_TRUE(manager_.SaveToINI());
        return test::readFile(iniPath());
    }

    // Finds a control by object name. A missing control fails the test but returns null, so the
    // caller's next use of it crashes instead of going on.
    template <typename W = QWidget> W* control(const char* name) {
        W* w = dialog_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QListWidget* listBox() { return control<QListWidget>("RzCheckList1"); }

    // Makes the page holding w the current one, so that w can take input.
    void reveal(QWidget* w) {
        // Controls on a hidden page are not visible and take no mouse or key input. A widget on no
        // page leaves the current page as it is.
        auto* pages = control<QTabWidget>("RzPageControl1");
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(w))
                pages->setCurrentIndex(i);
    }
    void click(const char* name) {
        QWidget* w = control(name);
        reveal(w);
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // Gives the control focus before the key, as a user's key press would.
    void key(const char* name, Qt::Key k) {
        QWidget* w = control(name);
        reveal(w);
        w->setFocus();
        QTest::keyClick(w, k);
    }
    // Replaces the text of an edit (or of an editable box) as the user types it.
    void type(QLineEdit* edit, const QString& text) {
        reveal(edit);
        edit->setFocus();
        edit->selectAll();
        // Typing nothing sends no key, so Backspace is what deletes the selected text.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void type(const char* name, const QString& text) { type(control<QLineEdit>(name), text); }
    void typeScheme(const char* box, const QString& text) {
        type(control<QComboBox>(box)->lineEdit(), text);
    }
    void clickRow(int row) {
        reveal(listBox());
        QListWidgetItem* item = listBox()->item(row);
        ASSERT_NE(item, nullptr);
        // Clicks the middle of the row's rectangle in the viewport. The ASSERTs return only from
        // this helper, not from the test.
        QTest::mouseClick(listBox()->viewport(), Qt::LeftButton, {},
                          listBox()->visualItemRect(item).center());
        ASSERT_EQ(listBox()->currentRow(), row);
    }

    // The check list shows the list: one item per entry, in order, with its label and its
    // enabled flag.
    void expectListShown() {
        // The count is checked first, so that the loop below never reads an item that is not
        // there.
        ASSERT_EQ(listBox()->count(), list().Count());
        for (int i = 0; i < list().Count(); ++i) {
            const auto entry = list().RItems(i);
            // The label includes the level's indent; at level 3 it is 15 blanks before the path.
            EXPECT_EQ(listBox()->item(i)->text(), entry->lbstring()) << i;
            EXPECT_EQ(listBox()->item(i)->checkState() == Qt::Checked, entry->Getenabled()) << i;
        }
    }

    // Members are built in the order declared: configHome_ uses dir_ in its initializer, and the
    // dialog, declared last, is destroyed first.
    test::TempDir dir_;
    test::ScopedEnv configHome_;
    TTailFileManager manager_;
    TTailRegParam params_;
    Recorder recorder_;
    std::unique_ptr<TFormTailManager> dialog_;
};

// --- Showing writes nothing -------------------------------------------------------------------

TEST_F(ManagerTest, ShowingEveryEntryAndPageLeavesTheSavedFileByteIdentical) {
    // The baseline is a save made before any dialog exists, so the comparison shows only what
    // showing the dialog wrote.
    const QByteArray saved = save();
    // The second pass opens a new dialog on the list that the first pass closed with OK.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // This path is entry 3, so the dialog opens with row 3 selected.
        open(QStringLiteral("/logs/plain.log"));
        for (int row = 0; row < list().Count(); ++row)
            clickRow(row);
        // By the keyboard as well, from the last entry up, with every page shown in between.
        for (int row = list().Count() - 1; row > 0; --row) {
            // The clicks above leave the last row selected, so Count - 1 presses of Up walk back
            // to row 0.
            key("RzCheckList1", Qt::Key_Up);
            auto* pages = control<QTabWidget>("RzPageControl1");
            for (int page = 0; page < pages->count(); ++page)
                pages->setCurrentIndex(page);
        }
        expectListShown();
        // exec blocks in its own event loop, so the click on OK is queued to run inside it.
        QTimer::singleShot(0, dialog_.get(), [this] { click("BitBtnOk"); });
        EXPECT_EQ(dialog_->exec(), mrOk);
        // Byte-identical means the comment line, the CRLF endings and the out-of-range values of
        // entry 1 all survive.
        EXPECT_EQ(save(), saved);
    }
}

// --- Each control writes its property ---------------------------------------------------------

enum class Act { Toggle, Up, Type, Next };

// One control: the user's action on it, the key it writes (the entry's number or "def" is
// appended) and, for typed text, the text and the value stored.
struct ControlRow {
    const char* control;
    const char* key;
    Act act;
    // typed and stored differ where the control trims its text: the default sound and mail boxes
    // drop blanks, while the command boxes keep them.
    const char* typed = nullptr;
    const char* stored = nullptr;
};

// The controls of the entry panel, acting on entry 3.
const ControlRow kEntryControls[] = {
    {"CheckBoxFilter", "Filter", Act::Toggle},
    {"CheckBoxAlert", "Alarm", Act::Toggle},
    {"CheckBoxCompactLine", "Killline", Act::Toggle},
    {"CheckBoxCompactSpace", "Killspace", Act::Toggle},
    {"CheckBoxWordWrap", "Wrap", Act::Toggle},
    {"CheckBoxNewLineOnly", "NewlineOnly", Act::Toggle},
    {"CheckBoxKeepWindowSize", "KeepWindowSize", Act::Toggle},
    {"CheckBoxTabs", "UseTabs", Act::Toggle},
    {"CheckBoxAutoOffset", "Autooffset", Act::Toggle},
    {"CheckBoxAutoTimer", "Autotimer", Act::Toggle},
    {"CheckBoxFastRead", "FastRead", Act::Toggle},
    {"RzSpinEditAlerEvery", "AlertSendEMAILEvery", Act::Up},
    {"RzSpinEditTab", "TabsVal", Act::Up},
    {"RzSpinEditBuf", "BufferkoVal", Act::Up},
    {"RzSpinEditRefreshRate", "RefreshRate", Act::Up},
    {"RzSpinEditLevel", "Level", Act::Up},
    {"EditUsercmd", "UserCmd", Act::Type, " tail -f %s ", " tail -f %s "},
    {"EditFilter", "FilterStr", Act::Type, "warn|crit", "warn|crit"},
    {"EditAlarm", "AlarmStr", Act::Type, "panic", "panic"},
    {"EditName", "Path", Act::Type, "/logs/renamed.log", "/logs/renamed.log"},
    {"EditAlias", "Alias", Act::Type, "Plain", "Plain"},
    {"ComboBoxReadMethod", "ReadMethod", Act::Next},
    {"ComboBoxCharEncoding", "CharEncoding", Act::Next},
};

// The controls of the two default pages.
const ControlRow kDefaultControls[] = {
    {"CheckBoxAlertBTFDef", "AlertBTF", Act::Toggle},
    {"CheckBoxPlayAlertSoundDef", "AlertPlaySound", Act::Toggle},
    {"CheckBoxSendAlertEMAILDef", "AlertSendEMAIL", Act::Toggle},
    {"CheckBoxFileChangeBTFDef", "AlertFileChangeBTF", Act::Toggle},
    {"CheckBoxPlayFileChangeSoundDef", "AlertFileChangePlaySound", Act::Toggle},
    {"CheckBoxPlayFileChangeSoundOnlyIfSinceDef", "AlertFileChangeSoundOnlyIfSince", Act::Toggle},
    {"CheckBoxPlayFileChangeSoundOnlyIfMinimizedDef", "AlertFileChangeSoundOnlyIfMinimized",
     Act::Toggle},
    {"CheckBoxCompactLineDef", "Killline", Act::Toggle},
    {"CheckBoxCompactSpaceDef", "Killspace", Act::Toggle},
    {"CheckBoxWordWrapDef", "Wrap", Act::Toggle},
    {"CheckBoxNewLineOnlyDef", "NewlineOnly", Act::Toggle},
    {"CheckBoxKeepWindowSizeDef", "KeepWindowSize", Act::Toggle},
    {"CheckBoxKeepWindowPosDef", "KeepWindowPos", Act::Toggle},
    {"CheckBoxTabsDef", "UseTabs", Act::Toggle},
    {"CheckBoxAutoOffsetDef", "Autooffset", Act::Toggle},
    {"CheckBoxAutoTimerDef", "Autotimer", Act::Toggle},
    {"CheckBoxFastReadDef", "FastRead", Act::Toggle},
    {"RzSpinEditAlerEveryDef", "AlertSendEMAILEvery", Act::Up},
    {"RzSpinEditSinceDef", "AlertFileChangeSoundOnlyIfSinceDelay", Act::Up},
    {"RzSpinEditTabDef", "TabsVal", Act::Up},
    {"RzSpinEditBufDef", "BufferkoVal", Act::Up},
    {"RzSpinEditRefreshRateDef", "RefreshRate", Act::Up},
    {"EditAlertSoundFileDef", "AlertSoundFile", Act::Type, "  /snd/a.wav ", "/snd/a.wav"},
    {"EditAlerteMAILDef", "AlertEMAIL", Act::Type, " me@example.org  ", "me@example.org"},
    {"EditFileChangeSoundFileDef", "AlertFileChangeSoundFile", Act::Type, " /snd/b.wav",
     "/snd/b.wav"},
    {"EditUsercmdDef", "UserCmd", Act::Type, " vi %s ", " vi %s "},
    {"EditNameDef", "Path", Act::Type, "/logs/last.log", "/logs/last.log"},
    {"ComboBoxReadMethodDef", "ReadMethod", Act::Next},
    {"ComboBoxCharEncodingDef", "CharEncoding", Act::Next},
};

class ControlTest : public ManagerTest {
protected:
    // Acts on the control and gives the value it must have stored.
    QString act(const ControlRow& row) {
        // Returns the value the control should now have written, taken from the control after the
        // action.
        QWidget* w = control(row.control);
        reveal(w);
        switch (row.act) {
        case Act::Toggle: {
            auto* box = qobject_cast<QCheckBox*>(w);
            const bool was = box->isChecked();
            // Space toggles a focused check box. The stored value is "O" when it is checked and
            // "N" when it is not.
            key(row.control, Qt::Key_Space);
            EXPECT_NE(box->isChecked(), was);
            return box->isChecked() ? QStringLiteral("O") : QStringLiteral("N");
        }
        case Act::Up: {
            auto* spin = qobject_cast<QSpinBox*>(w);
            EXPECT_TRUE(spin->isEnabled());
            const int was = spin->value();
            // This fails when the box already shows its maximum, since Up then leaves the value
            // unchanged.
            key(row.control, Qt::Key_Up);
            EXPECT_EQ(spin->value(), was + spin->singleStep());
            return QString::number(spin->value());
        }
        case Act::Type:
            type(row.control, QString::fromUtf8(row.typed));
            return QString::fromUtf8(row.stored);
        case Act::Next: {
            auto* box = qobject_cast<QComboBox*>(w);
            const int was = box->currentIndex();
            // Down moves to the next item. The index is stored, plus one for ReadMethod:
            // ReadMethoddef=2 is shown as index 1, and Down stores 3.
            key(row.control, Qt::Key_Down);
            EXPECT_EQ(box->currentIndex(), was + 1);
            const bool readMethod = QByteArray(row.key) == "ReadMethod";
            return QString::number(box->currentIndex() + (readMethod ? 1 : 0));
        }
        }
        // Not reached for any Act value.
        return {};
    }

    // Each control, on a fresh load of the file, changes exactly its own key in the saved file.
    void run(const ControlRow* rows, size_t count, const QString& suffix, int entry) {
        // The same baseline serves every row, because the file is written back after each one.
        const QMap<QString, QString> before = definitionKeys(save());
        for (size_t i = 0; i < count; ++i) {
            const ControlRow& row = rows[i];
            SCOPED_TRACE(row.control);
            // Each row gets a fresh load, so the change made by the row before is gone.
            ASSERT_TRUE(manager_.LoadFromINI());
            open();
            // On the default pages too, entry 3 is selected, so a default control must not write
            // into the selected entry.
            clickRow(entry);
            const QString expected = act(row);
            // Exactly one key must change, the row's key plus the suffix; any other changed key
            // fails the row.
            const QMap<QString, QString> changed = changedKeys(before, definitionKeys(save()));
            const QMap<QString, QString> wanted{{QString::fromLatin1(row.key) + suffix, expected}};
            EXPECT_EQ(changed, wanted) << str(changed);
            // Back to the file's values for the next control.
            test::writeFile(iniPath(), kDefinitions);
            // EditNameDef edits the default definition's last name, which is saved as Pathdef. It
            // is cleared here before the next row.
            list().DefTail()->SetLastlogicFn(QString());
        }
    }
};

TEST_F(ControlTest, EachControlOfTheEntryPanelWritesItsKeyOfTheSelectedEntry) {
    // Entry 3 is ordinary and in range, so every box on the panel is enabled and can step up.
    run(kEntryControls, std::size(kEntryControls), QStringLiteral("3"), 3);
}

TEST_F(ControlTest, EachControlOfTheDefaultPagesWritesItsKeyOfTheDefaultDefinition) {
    run(kDefaultControls, std::size(kDefaultControls), QStringLiteral("def"), 3);
}

TEST_F(ManagerTest, TheCheckMarkOfAnItemIsTheEntrysEnabledFlag) {
    open();
    clickRow(3);
    // Space on the list toggles the current item's check mark. Entry 3, written "O", becomes
    // disabled, and the group entry 2, written "N", becomes enabled.
    key("RzCheckList1", Qt::Key_Space);
    EXPECT_FALSE(list().RItems(3)->Getenabled());
    clickRow(2);
    key("RzCheckList1", Qt::Key_Space);
    EXPECT_TRUE(list().RItems(2)->Getenabled());
    const QMap<QString, QString> keys = definitionKeys(save());
    EXPECT_EQ(keys.value(QStringLiteral("Enabled3")), QStringLiteral("N"));
    EXPECT_EQ(keys.value(QStringLiteral("Enabled2")), QStringLiteral("O"));
}

// --- The list actions -------------------------------------------------------------------------

TEST_F(ManagerTest, NewDeleteMoveAndRenameKeepTheListItsItemsAndTheFileInStep) {
    // Lists each entry as path/alias, so that order and names can be compared after a reload.
    const auto names = [this] {
        QStringList l;
        for (int i = 0; i < list().Count(); ++i)
            l << list().RItems(i)->GetlogicFn() + u'/' + list().RItems(i)->Getalias();
        return l;
    };
    open();
    // New adds the template entry at the end. With six entries that is row 6, selected and
    // enabled.
    click("RzBitBtnNew");
    EXPECT_EQ(listBox()->currentRow(), 6);
    EXPECT_EQ(control<QLineEdit>("EditName")->text(), QStringLiteral("filename"));
    EXPECT_EQ(control<QLineEdit>("EditAlias")->text(), QStringLiteral("file alias"));
    EXPECT_TRUE(list().RItems(6)->Getenabled());
    type("EditName", QStringLiteral("/logs/new.log"));
    expectListShown();
    // Two moves up take the new entry from row 6 to row 4.
    click("RzRapidFireButtonUp");
    click("RzRapidFireButtonUp");
    EXPECT_EQ(listBox()->currentRow(), 4);
    EXPECT_EQ(list().RItems(4)->GetlogicFn(), QStringLiteral("/logs/new.log"));
    expectListShown();
    clickRow(0);
    EXPECT_FALSE(control<QToolButton>("RzRapidFireButtonUp")->isEnabled());
    // The first entry moves down to row 1 and the entry below it takes the top.
    click("RzRapidFireButtonDown");
    EXPECT_EQ(list().RItems(1)->GetlogicFn(), QStringLiteral("/logs/first.log"));
    // The entry moved to the top takes level 0 when it is shown there.
    clickRow(1);
    clickRow(0);
    EXPECT_EQ(list().RItems(0)->Getlevel(), 0);
    expectListShown();
    clickRow(2);
    // Deleting a middle row keeps the selection on the same row, now the next entry.
    click("RzBitBtn1");
    EXPECT_EQ(listBox()->currentRow(), 2);
    clickRow(list().Count() - 1);
    EXPECT_FALSE(control<QToolButton>("RzRapidFireButtonDown")->isEnabled());
    // Deleting the last row selects the new last row.
    click("RzBitBtn1");
    EXPECT_EQ(listBox()->currentRow(), list().Count() - 1);
    expectListShown();

    const QStringList shown = names();
    QTimer::singleShot(0, dialog_.get(), [this] { click("BitBtnOk"); });
    EXPECT_EQ(dialog_->exec(), mrOk);
    save();
    // Six entries, one added and two deleted, leave five. The reload must give them back in the
    // order shown.
    ASSERT_TRUE(manager_.LoadFromINI());
    EXPECT_EQ(names(), shown);
    EXPECT_EQ(list().Count(), 5);
}

TEST_F(ManagerTest, AnEmptyListHasNoSelectionAndNewAddsTheTemplateEntry) {
    // The list is emptied before the dialog opens, so nothing can be selected.
    list().Clear();
    open();
    EXPECT_EQ(control<QLabel>("RzLabel2")->text(), QStringLiteral(" No file selected"));
    EXPECT_FALSE(control("RzPanel2")->isEnabled());
    for (const char* name : {"RzBitBtn1", "RzRapidFireButtonUp", "RzRapidFireButtonDown"})
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    click("RzBitBtnNew");
    // On an empty list, New makes the template entry the only one and enables the panel.
    ASSERT_EQ(list().Count(), 1);
    EXPECT_EQ(list().RItems(0)->GetlogicFn(), QStringLiteral("filename"));
    EXPECT_EQ(list().RItems(0)->Getalias(), QStringLiteral("file alias"));
    EXPECT_EQ(control<QLabel>("RzLabel2")->text(), QStringLiteral(" Selected file parameters"));
    EXPECT_TRUE(control("RzPanel2")->isEnabled());
    click("RzBitBtn1");
    EXPECT_EQ(list().Count(), 0);
    EXPECT_EQ(control<QLabel>("RzLabel2")->text(), QStringLiteral(" No file selected"));
    EXPECT_FALSE(control("RzPanel2")->isEnabled());
}

TEST_F(ManagerTest, DeleteDestroysAnEntryOnlyWhenNothingElseHoldsIt) {
    // Entry 0 is held only by the list, so deleting it should destroy it.
    std::weak_ptr<TTailFile> unheld = list().RItems(0);
    // The manager's current entry is a second owner of entry 3.
    manager_.SetCurLogicFN(QStringLiteral("/logs/plain.log"));
    const std::shared_ptr<TTailFile> current = manager_.GetCurTailFile();
    ASSERT_EQ(current, list().RItems(3));
    open(QStringLiteral("/logs/plain.log"));
    EXPECT_EQ(listBox()->currentRow(), 3);
    // Delete takes entry 3 out of the list, but the other owners keep it alive and unchanged.
    click("RzBitBtn1");
    EXPECT_EQ(list().IndexOf(current.get()), -1);
    EXPECT_EQ(current->GetlogicFn(), QStringLiteral("/logs/plain.log"));
    EXPECT_EQ(manager_.GetCurTailFile(), current);
    // Deleting the current entry clears the dialog's current name.
    EXPECT_TRUE(dialog_->GetCurrentFn().isEmpty());
    clickRow(0);
    click("RzBitBtn1");
    EXPECT_TRUE(unheld.expired());
    // The caller looks the current entry up again; the deleted one is gone for good.
    manager_.SetCurLogicFN(dialog_->GetCurrentFn());
    EXPECT_NE(manager_.GetCurTailFile(), current);
}

TEST_F(ManagerTest, TheCurrentNameFollowsARenameOfItsEntryOnly) {
    // Letter case counts when the dialog picks the entry to select.
    open(QStringLiteral("/LOGS/plain.log"));
    EXPECT_EQ(listBox()->currentRow(), 0);
    dialog_.reset();
    // Of two entries with the same path, the first, row 4, is selected.
    open(QStringLiteral("/logs/twin.log"));
    EXPECT_EQ(listBox()->currentRow(), 4);
    // Its twin of the same name is another entry.
    clickRow(5);
    // Renaming the twin that is not current leaves the current name as it was.
    type("EditName", QStringLiteral("/logs/other.log"));
    EXPECT_EQ(dialog_->GetCurrentFn(), QStringLiteral("/logs/twin.log"));
    clickRow(4);
    type("EditName", QStringLiteral("/logs/renamed.log"));
    EXPECT_EQ(dialog_->GetCurrentFn(), QStringLiteral("/logs/renamed.log"));
    dialog_.reset();
    // Without a current entry, naming a group makes no entry the current one.
    open();
    // Entry 2 is the group with no path, and with no current name set, naming it sets none.
    clickRow(2);
    type("EditName", QStringLiteral("/logs/group.log"));
    EXPECT_TRUE(dialog_->GetCurrentFn().isEmpty());
}

// --- Cancel -----------------------------------------------------------------------------------

TEST_F(ManagerTest, CancelThenTheCallersReloadBringsTheSavedEntriesBackAndKeepsTheDefault) {
    const QByteArray saved = save();
    open(QStringLiteral("/logs/plain.log"));
    // Entry 3 is selected by the current name, so this renames it.
    type("EditName", QStringLiteral("/logs/renamed.log"));
    key("CheckBoxFastRead", Qt::Key_Space);
    clickRow(0);
    click("RzBitBtn1");
    key("CheckBoxCompactLineDef", Qt::Key_Space);
    type("EditAlerteMAILDef", QStringLiteral("night@example.org"));
    // Escape, queued into exec's loop, closes the dialog with Cancel.
    QTimer::singleShot(0, dialog_.get(),
                       [this] { QTest::keyClick(dialog_.get(), Qt::Key_Escape); });
    EXPECT_EQ(dialog_->exec(), mrCancel);
    // Cancel writes nothing, since only the caller saves.
    EXPECT_EQ(test::readFile(iniPath()), saved);

    // The reload brings back the six entries and their values. FastRead3 was never in the file, so
    // it is empty again.
    ASSERT_TRUE(manager_.LoadFromINI());
    ASSERT_EQ(list().Count(), 6);
    EXPECT_EQ(list().RItems(3)->GetlogicFn(), QStringLiteral("/logs/plain.log"));
    EXPECT_TRUE(list().RItems(3)->FFastRead.isEmpty());
    // The changes to the default definition outlive the reload.
    EXPECT_EQ(list().DefTail()->Fkillline, QStringLiteral("O"));
    EXPECT_EQ(list().DefTail()->GetAlertEMAIL(), QStringLiteral("night@example.org"));
    // The next save therefore writes just those two default keys.
    const QMap<QString, QString> changed =
        changedKeys(definitionKeys(saved), definitionKeys(save()));
    const QMap<QString, QString> wanted{
        {QStringLiteral("Killlinedef"), QStringLiteral("O")},
        {QStringLiteral("AlertEMAILdef"), QStringLiteral("night@example.org")}};
    EXPECT_EQ(changed, wanted) << str(changed);
    // The history section outside the definitions is kept through the save.
    EXPECT_TRUE(test::readFile(iniPath()).contains("Filter0=keep me"));
}

// --- The name rule ----------------------------------------------------------------------------

TEST_F(ManagerTest, AnEntryLeftWithoutNameAndAliasGetsTheMandatoryText) {
    struct Row {
        const char* what;
        int entry;
        const char* edit;  // the box the user empties
        const char* typed; // what remains in it
        const char* other; // the other box
        QString otherAfter;
    };
    // Entry 0 has no alias, entry 2 has no path, and entry 1 has the alias "Odd".
    const QString m = TFormTailManager::MandatoryName;
    const Row rows[] = {
        {"path cleared, no alias", 0, "EditName", "", "EditAlias", m},
        {"path of blanks, no alias", 0, "EditName", "   ", "EditAlias", m},
        {"alias cleared, no path", 2, "EditAlias", "", "EditName", m},
        {"alias of blanks, no path", 2, "EditAlias", "  ", "EditName", m},
        {"path cleared, alias kept", 1, "EditName", "", "EditAlias", QStringLiteral("Odd")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(manager_.LoadFromINI());
        open();
        clickRow(row.entry);
        type(row.edit, QString::fromUtf8(row.typed));
        // When both boxes end up empty, or hold only blanks, the other box gets the mandatory
        // text. An alias that is kept is left alone.
        EXPECT_EQ(control<QLineEdit>(row.other)->text(), row.otherAfter);
        const auto entry = list().RItems(row.entry);
        const bool pathEdited = QByteArray(row.edit) == "EditName";
        EXPECT_EQ(pathEdited ? entry->Getalias() : entry->GetlogicFn(), row.otherAfter);
        // The box that was edited keeps exactly what was typed, blanks included.
        EXPECT_EQ(pathEdited ? entry->GetlogicFn() : entry->Getalias(),
                  QString::fromUtf8(row.typed));
        expectListShown();
        // No entry is lost by the save and the next load.
        save();
        ASSERT_TRUE(manager_.LoadFromINI());
        EXPECT_EQ(list().Count(), 6);
        // Puts the file back before the next row's load.
        test::writeFile(iniPath(), kDefinitions);
    }
}

// --- Scheme boxes, level box, labels ----------------------------------------------------------

TEST_F(ManagerTest, SchemeBoxesTakeAListedNameInItsCaseAndMarkAnUnknownOne) {
    open();
    auto* box = control<QComboBox>("ComboBoxColorCoding");
    auto* marker = control<QLabel>("Label_IsColor");
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    // The empty item and "- NONE -" come first, then the listed schemes: alpha before Beta, not in
    // file order.
    EXPECT_EQ(items, (QStringList{QString(), QStringLiteral("- NONE -"), QStringLiteral("alpha"),
                                  QStringLiteral("Beta")}));
    // Entry 0: no own scheme, the empty item.
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(marker->isHidden());
    clickRow(1);
    // The unknown name from the file is shown as text, with the marker shown.
    EXPECT_EQ(box->currentText(), QStringLiteral("UNKNOWN"));
    EXPECT_FALSE(marker->isHidden());
    // Entry 3 stores "beta": shown as the listed scheme, and not rewritten by being shown.
    clickRow(3);
    EXPECT_EQ(box->currentText(), QStringLiteral("Beta"));
    EXPECT_TRUE(marker->isHidden());
    EXPECT_EQ(list().RItems(3)->GetTrueTAILCCName(), QStringLiteral("beta"));
    // A name typed in another case is stored in the listed case.
    typeScheme("ComboBoxColorCoding", QStringLiteral("ALPHA"));
    EXPECT_EQ(list().RItems(3)->GetTrueTAILCCName(), QStringLiteral("alpha"));
    EXPECT_EQ(box->currentText(), QStringLiteral("alpha"));
    EXPECT_TRUE(marker->isHidden());
    // An unknown name is stored as typed, and the marker shows.
    typeScheme("ComboBoxColorCoding", QStringLiteral("gamma"));
    EXPECT_EQ(list().RItems(3)->GetTrueTAILCCName(), QStringLiteral("gamma"));
    EXPECT_FALSE(marker->isHidden());

    auto* stop = control<QComboBox>("ComboBoxColorCodingSTOPDef");
    EXPECT_EQ(stop->currentText(), QStringLiteral("- NONE -"));
    // The text typed in the stop box is stored in capitals, and the box does not mark it unknown.
    typeScheme("ComboBoxColorCodingSTOPDef", QStringLiteral("- leave -"));
    EXPECT_EQ(list().DefTail()->GetSTOPColorCodingName(), QStringLiteral("- LEAVE -"));
    EXPECT_TRUE(control<QLabel>("Label_IsColorSTOPDef")->isHidden());
}

TEST_F(ManagerTest, AnEmptyDefaultSchemeShowsAnEmptyBoxAndTheMarker) {
    // The box shows an empty text, and the marker shows because the name is empty.
    list().DefTail()->SetTAILColorCodingName(QString());
    open();
    EXPECT_EQ(control<QComboBox>("ComboBoxColorCodingTAILDef")->currentText(), QString());
    EXPECT_FALSE(control<QLabel>("Label_IsColorTAILDef")->isHidden());
}

TEST_F(ManagerTest, TheLevelBoxAllowsOneStepFromThePreviousEntryAndTheFirstEntryIsAtTheTop) {
    // Entry 0 is set above the top level before opening, to check that showing it resets the
    // level.
    list().RItems(0)->Setlevel(2);
    open();
    auto* level = control<QSpinBox>("RzSpinEditLevel");
    // The first entry's level box is disabled, with a maximum of 0.
    EXPECT_FALSE(level->isEnabled());
    EXPECT_EQ(level->maximum(), 0);
    EXPECT_EQ(list().RItems(0)->Getlevel(), 0);
    EXPECT_EQ(listBox()->item(0)->text(), QStringLiteral("/logs/first.log"));
    // The previous entry, the group, has level 3, so the box allows 2 to 4. Entry 3's stored 0
    // shows as 2, and Up gives 3.
    clickRow(3);
    EXPECT_TRUE(level->isEnabled());
    EXPECT_EQ(level->minimum(), 2);
    EXPECT_EQ(level->maximum(), 4);
    key("RzSpinEditLevel", Qt::Key_Up);
    EXPECT_EQ(list().RItems(3)->Getlevel(), 3);
    EXPECT_EQ(listBox()->item(3)->text(), QString(15, u' ') + QStringLiteral("/logs/plain.log"));
}

TEST_F(ManagerTest, TheEntryPanelShowsTheStoredSizeTheFontAndTheIniFiles) {
    open();
    clickRow(3);
    // The label shows the stored width and height.
    EXPECT_EQ(control<QLabel>("LabelWindowSize")->text(), QStringLiteral("(W=640, H=480)"));
    EXPECT_EQ(control<QLabel>("Labelfontname")->text(), QStringLiteral("DejaVu Sans Mono (9 pts)"));
    // FontColordef=255 draws the font name in pure red.
    EXPECT_EQ(control<QLabel>("Labelfontname")->palette().color(QPalette::WindowText),
              QColor(255, 0, 0));
    EXPECT_TRUE(control("RzSpinEditTab")->isEnabled());
    // Entry 1 stores a height of 0, so no size is shown.
    clickRow(1);
    EXPECT_TRUE(control<QLabel>("LabelWindowSize")->text().isEmpty());
    EXPECT_EQ(control<QLabel>("RzLabel2")->text(), QStringLiteral(" Selected file parameters"));
    EXPECT_EQ(control<QLabel>("LabelINIFN")->toolTip(), iniPath());
    dialog_.reset();
    ColorCodingIniOverride = dir_.file(QStringLiteral("missing_CC.ini"));
    open();
    EXPECT_TRUE(control<QLabel>("LabelCCINIFN")->toolTip().startsWith(QStringLiteral("?? ")));
    // The button opens the folder that holds the definitions file.
    click("SpeedButtonINIFN");
    EXPECT_EQ(recorder_.openedFolders, QStringList{dir_.path()});
}

// --- Font and browse buttons ------------------------------------------------------------------

TEST_F(ManagerTest, TheFontButtonMakesTheChosenFontTheDefinitionsOwn) {
    open();
    clickRow(3);
    // Only entry 3 should get this font; the default definition keeps its own.
    recorder_.font = TFontValue{QStringLiteral("Noto Mono"), 11, TFontStyle::fsBold, 0x00FF00};
    click("RzBitBtnFont");
    // The font dialog is offered the font the entry inherits from the default.
    EXPECT_EQ(recorder_.fontShown.Name, QStringLiteral("DejaVu Sans Mono"));
    const TTailFont& own = list().RItems(3)->GetTailFontNODEF();
    EXPECT_EQ(own.tfFontName, QStringLiteral("Noto Mono"));
    EXPECT_EQ(own.GetFontSize(), 11);
    // Bold is stored as "O".
    EXPECT_EQ(own.tfFontStyleB, QStringLiteral("O"));
    EXPECT_EQ(control<QLabel>("Labelfontname")->text(), QStringLiteral("Noto Mono (11 pts)"));
    EXPECT_EQ(list().DefTail()->GetTailFont().tfFontName, QStringLiteral("DejaVu Sans Mono"));
    // Given up: nothing changes.
    recorder_.font.reset();
    click("RzBitBtnChooseDefFont");
    EXPECT_EQ(list().DefTail()->GetTailFont().tfFontName, QStringLiteral("DejaVu Sans Mono"));
}

TEST_F(ManagerTest, BrowseButtonsPutTheChosenFileIntoTheirBox) {
    struct Row {
        const char* button;
        const char* edit;
        const char* filter;
        const char* shown;
    };
    // Only the two sound buttons pass a filter. The command boxes get the chosen path in double
    // quotes.
    const Row rows[] = {
        {"SpeedButtonBrowse", "EditName", "", "/logs/a b.log"},
        {"SpeedButtonBrowseCmd", "EditUsercmd", "", "\"/logs/a b.log\""},
        {"SpeedButtonDefName", "EditNameDef", "", "/logs/a b.log"},
        {"SpeedButtonDefUserCmd", "EditUsercmdDef", "", "\"/logs/a b.log\""},
        {"SpeedButton1", "EditAlertSoundFileDef", "Sound WAV|*.wav|MP3 File|*.mp3|All|*.*",
         "/logs/a b.log"},
        {"SpeedButton2", "EditFileChangeSoundFileDef", "Sound WAV|*.wav|MP3 File|*.mp3|All|*.*",
         "/logs/a b.log"},
    };
    open();
    clickRow(3);
    recorder_.chosenFile = QStringLiteral("/logs/a b.log");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        recorder_.filters.clear();
        click(row.button);
        EXPECT_EQ(recorder_.filters, QStringList{QString::fromUtf8(row.filter)});
        EXPECT_EQ(control<QLineEdit>(row.edit)->text(), QString::fromUtf8(row.shown));
    }
    // The boxes' texts reached the entry and the default definition.
    EXPECT_EQ(list().RItems(3)->GetlogicFn(), QStringLiteral("/logs/a b.log"));
    EXPECT_EQ(list().RItems(3)->FUserCmd, QStringLiteral("\"/logs/a b.log\""));
    EXPECT_EQ(list().DefTail()->GetLastlogicFn(), QStringLiteral("/logs/a b.log"));
    EXPECT_EQ(list().DefTail()->GetAlertFileChangeSoundFile(), QStringLiteral("/logs/a b.log"));
    // Given up: the box keeps its text.
    recorder_.chosenFile.clear();
    click("SpeedButtonBrowse");
    EXPECT_EQ(control<QLineEdit>("EditName")->text(), QStringLiteral("/logs/a b.log"));
}

// --- The test mail ----------------------------------------------------------------------------

TEST_F(ManagerTest, TheTestMailGoesWithTheSavedAccountToTheAlertAddressBox) {
    test::SmtpTestServer server;
    // The local server requires this login and password, so the mail succeeds only with the
    // account set below.
    ASSERT_TRUE(server.StartSmtp({"--user", "u1", "--password", "pw1", "--auth-required"}))
        << server.StdErr().toStdString();
    params_.rec.Smtp.SMTPServer = QStringLiteral("127.0.0.1");
    params_.rec.Smtp.SMTPServerPort = QString::number(server.Port());
    params_.rec.Smtp.SMTPLogin = QStringLiteral("u1");
    params_.rec.Smtp.SMTPpassword = QStringLiteral("pw1");
    params_.rec.Smtp.SMTPFrom = QStringLiteral("wexlo@example.org");
    params_.rec.Smtp.SMTPAuth = 1;
    open();
    // The address typed but not yet saved is the one the mail goes to.
    type("EditAlerteMAILDef", QStringLiteral("typed@example.org"));
    click("SpeedButtonTestMAIL");
    // While the mail is under way, the pages are disabled.
    EXPECT_TRUE(dialog_->TestMailBusy());
    EXPECT_FALSE(control("RzPageControl1")->isEnabled());
    // Escape does not close the dialog while the mail is under way.
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog_->isVisible());
    // The result arrives through the info callback once the send is done.
    ASSERT_TRUE(test::waitFor([&] { return !recorder_.infos.isEmpty(); }, kGuardMs));
    EXPECT_EQ(recorder_.infos, QStringList{QStringLiteral("eMail was sent. Look for it !")});
    EXPECT_TRUE(recorder_.errors.isEmpty()) << recorder_.errors.join(u'\n').toStdString();
    ASSERT_EQ(server.MessageCount(), 1);
    const QJsonObject m = server.Message(1);
    EXPECT_EQ(m["subject"].toString(), QStringLiteral("[WEXLO] Test mail"));
    // The body names the server with its port, and the login.
    EXPECT_EQ(m["body"].toString().trimmed(),
              QStringLiteral("This is a test eMAIL.  server=127.0.0.1:") +
                  QString::number(server.Port()) + QStringLiteral(" - login=u1"));
    EXPECT_EQ(m["rcpt_tos"].toArray().first().toString(), QStringLiteral("typed@example.org"));
    // The pages are enabled again once the mail has gone.
    EXPECT_TRUE(control("RzPageControl1")->isEnabled());
}

} // namespace
} // namespace wexlo
