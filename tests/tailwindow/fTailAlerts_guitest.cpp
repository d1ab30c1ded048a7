// The alerts window: entry texts, the order of the log, the buttons, the user command started
// for real (a recording script) and bringing a window to the front under the offscreen desktop.
#include "tailwindow/fTailAlerts.h"

#include "support/WindowTestSupport.h"
#include "util/VantuDates.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace wexlo {
namespace {

using test::control;
using test::TempDir;

// 10:11:12 on 3 April 2024, the clock of every entry below.
TDateTime fixedTime() {
    return DateTimeFromQt(QDateTime(QDate(2024, 4, 3), QTime(10, 11, 12)));
}

// A started command writes its file within milliseconds; the guard only catches a hang.
constexpr int kGuardMs = 10000;

// Returns once BringWindowToFront's check of a call made before has run: a timer of the same
// length started later fires after it.
void waitPastActivationCheck() {
    bool fired = false;
    QTimer::singleShot(ActivationGraceMs, [&] { fired = true; });
    EXPECT_TRUE(test::waitFor([&] { return fired; }, 10 * ActivationGraceMs));
}

class AlertsWindowTest : public ::testing::Test {
protected:
    QCheckBox* box() { return control<QCheckBox>(form, "CheckBox_Alarm_LaunchCmd"); }
    QLineEdit* field() { return control<QLineEdit>(form, "Edit_AlarmLaunchPrg"); }
    QPushButton* button(const char* name) { return control<QPushButton>(form, name); }

    void SetUp() override { form.Clock = fixedTime; }

    // A script that writes its arguments after the first, each followed by a NUL, into the file
    // its first argument names (through a rename, so the file is whole once it exists), and
    // touches nothing else.
    QString recorder() {
        const QString path = dir.file("record.sh");
        test::writeFile(path, "#!/bin/sh\n"
                              "out=\"$1\"; shift\n"
                              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\n"
                              "mv \"$out.part\" \"$out\"\n");
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    // The arguments the recorder received, once it wrote them.
    QStringList recorded(const QString& out) {
        test::waitFor([&] { return QFileInfo::exists(out); }, kGuardMs);
        const QByteArray bytes = test::readFile(out);
        if (!QFileInfo::exists(out))
            ADD_FAILURE() << "the command never ran";
        QStringList args = QString::fromUtf8(bytes).split(QLatin1Char('\0'));
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        return args;
    }

    void useCommand(const QString& command) {
        box()->setChecked(true);
        field()->setText(command);
    }

    TempDir dir;
    TFormAlerts form;
};

TEST_F(AlertsWindowTest, StartsHiddenEmptyAndWithTheCommandOff) {
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Alerts Window");
    EXPECT_TRUE(form.AlertLines().isEmpty());
    EXPECT_FALSE(box()->isChecked());
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_EQ(box()->toolTip(), "Enable the following command line when alarm occure :");
}

TEST_F(AlertsWindowTest, EntryTexts) {
    struct Case {
        bool invert;
        QString text, line, name, entry;
    };
    const Case cases[] = {
        {false, "", "", "/var/log/app.log", "10:11:12 - File has changed, file=[/var/log/app.log]"},
        // The invert switch says nothing for a file change.
        {true, "", "", "/a b/x.log", "10:11:12 - File has changed, file=[/a b/x.log]"},
        {false, "ERROR", "12 ERROR disk full", "/var/log/app.log",
         "10:11:12 - Alert text=[ERROR], line=[12 ERROR disk full], file=[/var/log/app.log]"},
        {true, "OK", "no good here", "/x.log",
         "10:11:12 - Invert Alert text=[OK], line=[no good here], file=[/x.log]"},
        // An empty pattern with a line is still a text alert.
        {false, "", "a line", "/x.log", "10:11:12 - Alert text=[], line=[a line], file=[/x.log]"},
        {false, "pat", "", "/x.log", "10:11:12 - Alert text=[pat], line=[], file=[/x.log]"},
    };
    for (const Case& c : cases) {
        form.RzBitBtn1Click();
        form.AddAlerte(c.invert, c.text, c.line, c.name);
        EXPECT_EQ(form.AlertLines(), QStringList{c.entry}) << c.entry.toStdString();
    }
}

TEST_F(AlertsWindowTest, NewestEntryOnTopAndClearEmptiesTheLog) {
    form.AddAlerte(false, "", "", "/first");
    form.Clock = [] { return fixedTime() + 1.0 / 86400; };
    form.AddAlerte(false, "x", "line", "/second");
    EXPECT_EQ(form.AlertLines(),
              (QStringList{"10:11:13 - Alert text=[x], line=[line], file=[/second]",
                           "10:11:12 - File has changed, file=[/first]"}));
    button("RzBitBtn1")->click();
    EXPECT_TRUE(form.AlertLines().isEmpty());
    form.Clock = fixedTime;
    form.AddAlerte(false, "", "", "/third");
    EXPECT_EQ(form.AlertLines(), QStringList{"10:11:12 - File has changed, file=[/third]"});
}

TEST_F(AlertsWindowTest, HideButtonAndClosingOnlyHideTheWindow) {
    form.show();
    ASSERT_TRUE(form.isVisible());
    button("BitBtn1")->click();
    EXPECT_FALSE(form.isVisible());
    form.AddAlerte(false, "", "", "/f");
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.AlertLines().size(), 1);
}

TEST_F(AlertsWindowTest, LogLineReachesTheCommandAsOneUnchangedArgument) {
    const QString script = recorder();
    const QString out = dir.file("args");
    const QString pwned = dir.file("pwned");
    const QString name = dir.file("my \"odd\" log;.txt");
    const QString line =
        "he said \"stop\"; rm -rf x $(touch " + pwned + ") `touch " + pwned + "` 'q' \"\" end";
    const QString text = "said \"stop\"";
    useCommand("  \"" + script + "\" \"" + out + "\"  ");
    form.AddAlerte(false, text, line, name);

    EXPECT_EQ(recorded(out), (QStringList{name, text, line}));
    EXPECT_FALSE(QFileInfo::exists(pwned));
    const QString shown = "\"" + script + "\" \"" + out + "\" \"" +
                          dir.file("my \"\"odd\"\" log;.txt") +
                          "\" \"said \"\"stop\"\"\" \"he said \"\"stop\"\"; rm -rf x $(touch " +
                          pwned + ") `touch " + pwned + "` 'q' \"\"\"\" end\"";
    EXPECT_EQ(form.AlertLines(), (QStringList{"     > SUCCESS [" + shown + "]",
                                              "10:11:12 - Alert text=[" + text + "], line=[" +
                                                  line + "], file=[" + name + "]"}));
}

TEST_F(AlertsWindowTest, FileChangeGivesTheCommandTwoEmptyArguments) {
    const QString script = recorder();
    const QString out = dir.file("args");
    useCommand(script + " " + out);
    form.AddAlerte(true, "", "", "/var/log/a b.log");
    EXPECT_EQ(recorded(out), (QStringList{"/var/log/a b.log", "", ""}));
    EXPECT_EQ(
        form.AlertLines(),
        (QStringList{"     > SUCCESS [" + script + " " + out + " \"/var/log/a b.log\" \"\" \"\"]",
                     "10:11:12 - File has changed, file=[/var/log/a b.log]"}));
}

TEST_F(AlertsWindowTest, MissingProgramGivesFailedLineAndTheNextAlertStillRuns) {
    const QString missing = dir.file("no-such-program");
    useCommand(missing);
    form.AddAlerte(false, "", "", "/f.log");
    EXPECT_EQ(form.AlertLines(),
              (QStringList{"     > FAILED  [" + missing + " \"/f.log\" \"\" \"\"], ExitCode=0",
                           "10:11:12 - File has changed, file=[/f.log]"}));

    // A name without a folder is searched in PATH; a file that is not executable fails too.
    field()->setText("wexlo-no-such-program-anywhere");
    form.AddAlerte(false, "", "", "/f.log");
    EXPECT_TRUE(form.AlertLines().first().startsWith("     > FAILED  [wexlo-no-such-program"));
    const QString plain = dir.file("plain.txt");
    test::writeFile(plain, "not a program\n");
    field()->setText(plain);
    form.AddAlerte(false, "", "", "/f.log");
    EXPECT_TRUE(form.AlertLines().first().startsWith("     > FAILED  [" + plain));

    const QString out = dir.file("args");
    field()->setText(recorder() + " " + out);
    form.AddAlerte(false, "E", "an E line", "/f.log");
    EXPECT_EQ(recorded(out), (QStringList{"/f.log", "E", "an E line"}));
    EXPECT_TRUE(form.AlertLines().first().startsWith("     > SUCCESS ["));
    EXPECT_EQ(form.AlertLines().size(), 8);
}

TEST_F(AlertsWindowTest, NoCommandWhileTheBoxIsOffOrTheFieldIsBlank) {
    const QString script = recorder();
    const QString out = dir.file("args");
    field()->setText(script + " " + out);
    form.AddAlerte(false, "", "", "/f.log");
    // Blanks, and a tab that trimming removes: the file name must not become the program.
    for (const QString& command : {QString(), QString("   "), QString("\t"), QString(" \t \r")}) {
        useCommand(command);
        form.AddAlerte(false, "", "", "/f.log");
    }
    EXPECT_EQ(form.AlertLines().size(), 5);
    for (const QString& l : form.AlertLines())
        EXPECT_TRUE(l.startsWith("10:11:12 - File has changed")) << l.toStdString();
    // A command started for a later alert has run: one started before would have run too.
    const QString later = dir.file("later");
    useCommand(script + " " + later);
    form.AddAlerte(false, "", "", "/f.log");
    EXPECT_EQ(recorded(later), (QStringList{"/f.log", "", ""}));
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(BringWindowToFront, RestoresHiddenAndMinimizedWindowsWithoutAskingForAttention) {
    std::vector<QWidget*> asked;
    const auto record = [&](QWidget* w) { asked.push_back(w); };
    QWidget hidden; // as in the notification area
    BringWindowToFront(&hidden, record);
    test::waitFor([&] { return hidden.isActiveWindow(); }, kGuardMs);
    EXPECT_TRUE(hidden.isVisible());
    EXPECT_TRUE(hidden.isActiveWindow());
    waitPastActivationCheck();
    EXPECT_TRUE(asked.empty());
    hidden.hide();

    QWidget maximized;
    maximized.showMaximized();
    maximized.showMinimized();
    ASSERT_TRUE(maximized.isMinimized());
    BringWindowToFront(&maximized, record);
    test::waitFor([&] { return maximized.isActiveWindow(); }, kGuardMs);
    EXPECT_FALSE(maximized.isMinimized());
    EXPECT_TRUE(maximized.isMaximized());
    EXPECT_TRUE(maximized.isActiveWindow());
    waitPastActivationCheck();
    EXPECT_TRUE(asked.empty());
}

TEST(BringWindowToFront, AsksForAttentionWhenActivationIsRefused) {
    std::vector<QWidget*> asked;
    // A window that does not take the focus cannot be activated once another one is active:
    // the refusal a desktop gives to a program the user is not working with.
    QWidget refused(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus);
    refused.show();
    QWidget other;
    other.show();
    ASSERT_TRUE(test::waitFor([&] { return other.isActiveWindow(); }, kGuardMs));
    refused.showMinimized();
    BringWindowToFront(&refused, [&](QWidget* w) { asked.push_back(w); });
    EXPECT_TRUE(refused.isVisible());
    EXPECT_FALSE(refused.isMinimized());
    test::waitFor([&] { return !asked.empty(); }, 10 * ActivationGraceMs);
    EXPECT_EQ(asked, std::vector<QWidget*>{&refused});
}

TEST(BringWindowToFront, AWindowGoneBeforeTheCheckIsLeftAlone) {
    int attention = 0;
    {
        QWidget refused(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus);
        BringWindowToFront(&refused, [&](QWidget*) { ++attention; });
    }
    waitPastActivationCheck();
    EXPECT_EQ(attention, 0);
    BringWindowToFront(nullptr);
}

} // namespace
} // namespace wexlo
