// The state the main window's start-up leaves for each command line, under the offscreen
// platform, in a private home.
#include "platform/CommandLine.h"
#include "settings/uParamFiles.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/fTail.h"
#include "tailwindow/fTailAlerts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <ostream>

namespace wexlo {
namespace {

using test::control;
using test::inside;

// What start-up leaves that the command line decides.
struct StartState {
    QString pathBox = {};
    QString filter = {};
    bool filterOn = false;
    QString alert = {};
    bool alertOn = false;
    bool invertFilter = false;
    bool minimize = false;
    bool recycle = false;
    bool onTop = false;
    bool tailing = false;
    bool debug = false;
    // Defaulted comparison checks every field, so a case's expected state names only what its
    // command line changes and leaves the rest at the empty or false defaults above.
    bool operator==(const StartState&) const = default;
};

// Lets gtest print both states when EXPECT_EQ fails, which makes a mismatched field easy to spot;
// the flags print as 0 or 1.
std::ostream& operator<<(std::ostream& out, const StartState& s) {
    return out << "path=" << s.pathBox.toStdString() << " filter=" << s.filter.toStdString()
               << (s.filterOn ? "(on)" : "(off)") << " alert=" << s.alert.toStdString()
               << (s.alertOn ? "(on)" : "(off)") << " finv=" << s.invertFilter
               << " min=" << s.minimize << " recycle=" << s.recycle << " top=" << s.onTop
               << " tailing=" << s.tailing << " debug=" << s.debug;
}

StartState stateOf(TFormTail& w) {
    StartState s;
    s.pathBox = control<QLineEdit>(w, "EditComboBox")->text();
    s.filter = control<QComboBox>(w, "RzComboBoxFilter")->currentText();
    s.filterOn = control<QCheckBox>(w, "CheckBoxFilter")->isChecked();
    s.alert = control<QComboBox>(w, "RzComboBoxAlarm")->currentText();
    s.alertOn = control<QCheckBox>(w, "CheckBoxAlert")->isChecked();
    s.invertFilter = inside(w).InvertFilter();
    s.minimize = inside(w).mustminimize();
    s.recycle = inside(w).mustrecycle();
    // Counts only when the check box is ticked and the window flag is set, so either one alone
    // reads false.
    s.onTop = control<QCheckBox>(w, "CheckBox_Top")->isChecked() &&
              (w.windowFlags() & Qt::WindowStaysOnTopHint);
    s.tailing = w.TailStatus() == tsStart;
    // DebugMode is a global rather than window state, so the test clears it before each window is
    // made.
    s.debug = DebugMode;
    return s;
}

class CommandLineTest : public test::MainWindowTest {};

TEST_F(CommandLineTest, EachCommandLineLeavesItsStateAfterStartUp) {
    const QString log = file(QStringLiteral("my app.log"));
    test::writeFile(log, "line\n");
    // Worked cases: quotes around a path are stripped and switch letters match in any case; a bare
    // /start with no path leaves tailing off; /start=path is not taken as a switch and goes whole
    // into the path box; only the first plain argument becomes the path; two /f values join, err
    // then or giving error; an empty /f= or /a= still turns its box on; ini switches naming
    // missing files leave the path alone.
    const struct {
        QStringList args;
        StartState state;
    } cases[] = {
        {{}, {}},
        {{log}, {.pathBox = log}},
        {{"\"" + log + "\"", "/StArT"}, {.pathBox = log, .tailing = true}},
        {{"/start"}, {}},
        {{"/start=" + log}, {.pathBox = "/start=" + log}},
        {{"#", "/DEBUG", log, "second.log"}, {.pathBox = log, .debug = true}},
        {{"/f=err", "/F=\"or\""}, {.filter = "error", .filterOn = true}},
        {{"/a=\"disk full\""}, {.alert = "disk full", .alertOn = true}},
        {{"/f=", "/a="}, {.filterOn = true, .alertOn = true}},
        {{"/finv", "/Minimized", "/RECYCLE", "/ontop"},
         {.invertFilter = true, .minimize = true, .recycle = true, .onTop = true}},
        {{"/ini=/nowhere.ini", "/ccini=/none.ini", "/inicc=x", log}, {.pathBox = log}},
        {{log, "/f=line", "/a=line", "/start"},
         {.pathBox = log,
          .filter = "line",
          .filterOn = true,
          .alert = "line",
          .alertOn = true,
          .tailing = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The first argument stands for the program path, as argv[0] would.
        SetProcessArguments(QStringList{"/usr/bin/wexlo"} + c.args);
        DebugMode = false;
        TFormTail& w = makeWindow(false);
        EXPECT_EQ(stateOf(w), c.state);
        // The alert switch shows the alerts window at start-up, tailing or not.
        ASSERT_NE(FormAlerts, nullptr);
        EXPECT_EQ(FormAlerts->isVisible(), c.state.alertOn);
        // Destroying the window ends the case, so the next start-up reads its own command line in
        // a fresh window.
        window.reset();
    }
    // Leaves the global off for tests that run later.
    DebugMode = false;
}

} // namespace
} // namespace wexlo
