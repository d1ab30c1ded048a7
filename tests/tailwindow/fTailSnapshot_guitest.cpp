// A read pass of a real window on real files, held just after its snapshot while the UI thread
// changes the global parameters, the definitions (edited in place, replaced, added, deleted,
// saved and reloaded) and the window's options under it: the pass ends as its snapshot says,
// its alert mail goes out with the old account, and the next pass takes every change. The
// mail goes to two aiosmtpd servers on 127.0.0.1, one per account.
#include "settings/uList.h"
#include "settings/uParam.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "support/smtp/SmtpTestServer.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages for texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace wexlo {
namespace {

using test::appendFile;
using test::inside;
using test::waitFor;
using test::writeFile;

const QString kOldTo = QStringLiteral("old@example.org");
const QString kNewTo = QStringLiteral("new@example.org");
const QString kOldFrom = QStringLiteral("old-from@example.org");
const QString kNewFrom = QStringLiteral("new-from@example.org");

// The followed entry: a pattern that picks app-2.log by name order (read method 1) and
// app-10.log by the number in the name (read method 4), with an alert mail on "FATAL".
QByteArray entryKeys(const QString& pattern, int readMethod, const QString& to) {
    return "Path0=" + pattern.toUtf8() + "\nReadMethod0=" + QByteArray::number(readMethod) +
           "\nAlarm0=O\nAlarmStr0=FATAL\nAlertSendEMAIL0=O\nAlertEMAIL0=" + to.toUtf8() +
           "\nAlertSendEMAILEvery0=0\n";
}

// Both thread modes: the pass is held in its worker, or on the UI thread in the test point's
// nested event loop, where the test's timer makes the changes.
class PassSnapshotTest : public test::MainWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { QDir().mkpath(points()); }

    QString points() const { return home.file("points"); }
    QString iniPath() const { return home.iniPath(); }
    QString logs(const QString& name) const { return home.file("logs/" + name); }
    QString view() const { return test::memo(*window)->toPlainText(); }
    QString followed() const { return window->findChild<QLabel*>("LabelFn")->text(); }

    // Runs one tick to its end; while its read pass is held after its snapshot, changes runs
    // once. False when the pass was not held or the tick did not end.
    bool tickHeldFor(const std::function<void()>& changes) {
        const QString marker = points() + "/read-pass";
        QFile::remove(marker);
        writeFile(marker + ".hold", "");
        bool changed = false;
        bool whileRunning = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (changed || !QFileInfo::exists(marker))
                return;
            changed = true;
            whileRunning = window->TickRunning();
            changes();
            QFile::remove(marker + ".hold");
        });
        poll.start(5);
        window->Timer1Timer();
        const bool ended = waitFor([&] { return changed && !window->TickRunning(); });
        poll.stop();
        QFile::remove(marker + ".hold");
        return ended && whileRunning;
    }
    bool tick() {
        window->Timer1Timer();
        return waitFor([&] { return !window->TickRunning(); });
    }
    // The sender has ended its last send (sent or not).
    bool sendEnded() {
        return waitFor([&] { return !inside(*window).MailSender().Busy(); });
    }

    test::ScopedEnv pointsEnv{"WEXLO_TEST_POINTS", home.file("points").toLocal8Bit().constData()};
};

TEST_P(PassSnapshotTest, AHeldPassEndsAsItsSnapshotSaysAndTheNextPassTakesTheChanges) {
    test::SmtpTestServer oldServer;
    test::SmtpTestServer newServer;
    ASSERT_TRUE(oldServer.StartSmtp()) << oldServer.StdErr().toStdString();
    ASSERT_TRUE(newServer.StartSmtp()) << newServer.StdErr().toStdString();
    const QString pattern = logs("app-*.log");
    writeFile(logs("app-2.log"), "boot two\n");
    writeFile(logs("app-10.log"), "boot ten\n");
    writeFile(iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\n" + entryKeys(pattern, 1, kOldTo) +
                             "Path1=/var/log/other.log\n");

    makeWindow();
    inside(*window).SetGlobalParameter("usethread", GetParam());
    inside(*window).SetGlobalParameter("removepathontaskbar", false);
    test::useSmtpServer(*window, oldServer.Port(), kOldFrom);
    window->findChild<QLineEdit*>("EditComboBox")->setText(pattern);
    window->SetTailStatus(tsStart);
    ASSERT_EQ(window->TailStatus(), tsStart);
    test::tickTimer(*window)->stop();
    ASSERT_TRUE(waitFor([&] { return !window->TickRunning(); }));
    ASSERT_EQ(followed(), logs("app-2.log"));
    ASSERT_EQ(view(), QStringLiteral("boot two"));

    appendFile(logs("app-2.log"), "FATAL two\n");
    appendFile(logs("app-10.log"), "FATAL ten\n");
    TTailFileManager& files = inside(*window).FileManager();
    window->RequestReload();
    ASSERT_TRUE(tickHeldFor([&] {
        // The global parameters: another server, sender and title form.
        inside(*window).SetGlobalParameter("smtpserverport", QString::number(newServer.Port()));
        inside(*window).SetGlobalParameter("smtpfrom", kNewFrom);
        inside(*window).SetGlobalParameter("removepathontaskbar", true);
        // The entry in force edited in place, then replaced; entries added and deleted; the
        // list saved, and reloaded from a file that another window wrote.
        const std::shared_ptr<TTailFile> inForce = files.GetCurTailFile();
        ASSERT_NE(inForce, nullptr);
        inForce->SetReadMethod(4);
        inForce->SetAlertEMAIL(kNewTo);
        files.TailFileList.DefTail()->SetCharEncoding(3);
        auto replacement = std::make_shared<TTailFile>(files.TailFileList.DefTail());
        replacement->SetlogicFn(pattern);
        replacement->SetReadMethod(4);
        files.TailFileList.WItems(0, replacement);
        files.TailFileList.AddSimple(logs("added.log"), QStringLiteral("added"));
        files.TailFileList.Delete(1);
        files.SetCurLogicFN(pattern);
        EXPECT_TRUE(files.SaveToINI());
        writeFile(iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\n" +
                                 entryKeys(pattern, 4, kNewTo) +
                                 "Path1=" + logs("added.log").toUtf8() + "\n");
        EXPECT_TRUE(files.LoadFromINI());
        // The window's options: a filter that keeps only the alert lines.
        window->findChild<QComboBox*>("RzComboBoxFilter")->setEditText("FATAL");
        window->findChild<QCheckBox*>("CheckBoxFilter")->setChecked(true);
    }));

    // The held pass: the file its own read method picked, unfiltered, the old title form.
    EXPECT_EQ(followed(), logs("app-2.log"));
    EXPECT_EQ(view(), QStringLiteral("boot two\nFATAL two"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Wexlo ") + logs("app-2.log"));
    EXPECT_TRUE(
        test::pane(*window, "RzStatusPaneFile")->text().endsWith(QStringLiteral("Type=Ansi/B (A)")))
        << test::pane(*window, "RzStatusPaneFile")->text().toStdString();
    // Its alert mail went out with the old account to the old recipient.
    ASSERT_TRUE(waitFor([&] { return oldServer.MessageCount() == 1; }))
        << oldServer.StdErr().toStdString();
    ASSERT_TRUE(sendEnded());
    const QJsonObject first = oldServer.Message(1);
    EXPECT_EQ(first["mail_from"].toString(), kOldFrom);
    EXPECT_EQ(first["rcpt_tos"].toArray().first().toString(), kOldTo);
    EXPECT_EQ(newServer.MessageCount(), 0);
    // The filter changed while the pass ran: the next tick reads.
    EXPECT_TRUE(window->ReloadRequested());

    // The next pass takes every change.
    ASSERT_TRUE(tick());
    EXPECT_EQ(followed(), logs("app-10.log"));
    EXPECT_EQ(view(), QStringLiteral("FATAL ten"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Wx app-10.log"));
    // Its alert mail goes out with the new account once a second has passed since the first
    // mail: at the end of one of the passes that follow.
    ASSERT_TRUE(waitFor([&] {
        window->Timer1Timer();
        return newServer.MessageCount() == 1;
    })) << newServer.StdErr().toStdString();
    ASSERT_TRUE(waitFor([&] { return !window->TickRunning(); }));
    ASSERT_TRUE(sendEnded());
    const QJsonObject second = newServer.Message(1);
    EXPECT_EQ(second["mail_from"].toString(), kNewFrom);
    EXPECT_EQ(second["rcpt_tos"].toArray().first().toString(), kNewTo);
    EXPECT_TRUE(second["body"].toString().contains(QStringLiteral("LINE=[FATAL ten]")))
        << second["body"].toString().toStdString();
    EXPECT_EQ(oldServer.MessageCount(), 1);

    window->SetTailStatus(tsStop);
    EXPECT_EQ(window->TailStatus(), tsStop);
    EXPECT_TRUE(prompter->errors.isEmpty()) << prompter->errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, PassSnapshotTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Worker" : "UiThread"; });

} // namespace
} // namespace wexlo
