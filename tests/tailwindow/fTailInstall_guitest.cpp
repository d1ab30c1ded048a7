// The central install check as the main window's start-up runs it, configured through the
// registry file of a private home.
#include "platform/CommandLine.h"
#include "settings/uParam.h"
#include "settings/uParamFiles.h"
#include "support/TestSupport.h"
#include "tailwindow/fTail.h"
#include "util/VantuInstallCheck.h"
#include "util/VantuLog.h"
#include "util/VantuSysInfo.h"
#include "util/gui/VantuSysInfoGui.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <sys/stat.h>

namespace wexlo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Records each message and error text in the order shown, so a test can compare the exact
// sequence; AskYesNo always answers no, so any question asked during start-up is declined.
class RecordingPrompter : public UiPrompter {
public:
    void ShowMessage(QWidget*, const QString& text) override { messages.append(text); }
    void ShowError(QWidget*, const QString& text) override { errors.append(text); }
    bool AskYesNo(QWidget*, const QString&) override { return false; }
    QStringList messages;
    QStringList errors;
};

// Registry text for the check's key: every value quoted as the registry file wants it.
QByteArray installKey(const QStringList& lines) {
    // The header line and the one key section come first, then each given value line on a line of
    // its own; an empty list yields the key with no values.
    QByteArray text = "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Korvane\\KRVTail\\centralinstall]\n";
    for (const QString& line : lines)
        text += line.toUtf8() + "\n";
    return text;
}

// Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
// doubled again; for example, name p and value a\b give "p"="a\\b".
QString regString(const QString& name, QString value) {
    value.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    value.replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + name + QStringLiteral("\"=\"") + value + QLatin1Char('"');
}

class InstallCheckWindow : public ::testing::Test {
protected:
    // HOME and XDG_CONFIG_HOME point into the temporary home before any window exists, so the
    // registry file written by configure is the one start-up reads; the executable directory,
    // argument list and shift state are pinned for the same reason.
    void SetUp() override {
        InitProgramInfo();
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        QDir().mkpath(home.path() + "/exe");
        SetExecutableDirForTesting(home.path() + "/exe");
        SetShiftDownOverride(false);
        SetProcessArguments(QStringList{"/usr/bin/wexlo"});
    }
    // The window goes first, while the overrides still hold; then the shift override and
    // executable directory are cleared so later tests see the defaults.
    void TearDown() override {
        window.reset();
        SetShiftDownOverride(std::nullopt);
        SetExecutableDirForTesting(QString());
    }
    void configure(const QStringList& values) {
        writeFile(home.path() + "/.config/wexlo/registry.reg", installKey(values));
    }
    // The check runs during construction, so it has already acted when this returns; configure
    // must come before it.
    TFormTail& start() {
        window = std::make_unique<TFormTail>(prompter);
        return *window;
    }

    TempDir home;
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    std::unique_ptr<TFormTail> window;
};

// With no registry file written, start-up neither asks to terminate nor shows any message.
TEST_F(InstallCheckWindow, UnconfiguredItNeverActs) {
    TFormTail& w = start();
    EXPECT_FALSE(w.TerminateRequested());
    EXPECT_TRUE(prompter->messages.isEmpty());
}

// The current user is the second of two accounts separated by ';', and the refused path is the
// test binary's own directory, so the check matches and refuses.
TEST_F(InstallCheckWindow, ARefusedLocationEndsStartUpWithTheMessage) {
    configure({regString("accounts", "nobody-else;" + CurrentUserName()),
               regString("refusedpath",
                         QFileInfo(QCoreApplication::applicationFilePath()).absolutePath())});
    TFormTail& w = start();
    EXPECT_TRUE(w.TerminateRequested());
    EXPECT_EQ(prompter->messages, QStringList{CentralInstallRefusedText()});
}

TEST_F(InstallCheckWindow, AnotherCentralVersionHandsOverToTheUpdater) {
    const QString central = home.file("central copy/wexlo");
    writeFile(central, QByteArray("WEXLO-FILE-VERSION:0.0.0.1") + QByteArray(1, '\0'));
    const QString out = home.file("updater-args.txt");
    const QString updater = home.file("updater");
    // The script writes each argument in brackets to a .part file and renames it afterwards, so
    // waiting for the output file never sees it half written.
    writeFile(updater, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                           QFile::encodeName(out) + ".part\"\nmv \"" + QFile::encodeName(out) +
                           ".part\" \"" + QFile::encodeName(out) + "\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(updater).constData(), 0755), 0);
    configure({regString("accounts", CurrentUserName()), regString("centralcopy", central),
               regString("updater", updater)});

    TFormTail& w = start();
    EXPECT_TRUE(w.TerminateRequested());
    EXPECT_EQ(prompter->messages,
              QStringList{CentralInstallUpdateText(FileVersionText(QString(), true, false),
                                                   QStringLiteral("0.0.0 (build 1)"), central)});
    // The updater runs on its own, so the test polls for its output; the arguments expected are
    // "?", the central copy, then the running program's path.
    ASSERT_TRUE(test::waitFor([&] { return QFileInfo::exists(out); }));
    EXPECT_EQ(QString::fromUtf8(readFile(out)),
              "[?]\n[" + central + "]\n[" + QCoreApplication::applicationFilePath() + "]\n");
}

} // namespace
} // namespace wexlo
