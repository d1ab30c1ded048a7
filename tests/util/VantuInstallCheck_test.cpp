/*
 * Tests the central-install check, which reads its settings (listed accounts, an exempt window
 * class, a refused path prefix, a central copy and an updater) and a context (account, program
 * path, running version and callbacks) to decide whether to refuse to run, start an update, or let
 * the program go on. The parameterized fixture writes central copies and updater scripts into a
 * temp dir. It fills the context with callbacks that record what the check asked for, then
 * compares the outcome with a table of cases. Separate tests cover the exact user texts, the
 * version taken from the marker, settings read from a registry file, folder prefix matching, and
 * the real default context.
 */
#include "util/VantuInstallCheck.h"

#include "platform/Registry.h"
#include "support/TestSupport.h"
#include "util/VantuStrings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>

using namespace wexlo;
using wexlo::test::readFile;
using wexlo::test::TempDir;
using wexlo::test::waitFor;
using wexlo::test::writeFile;

namespace {

// Writes the script and sets its permission bits; the default 0755 leaves write access to the
// owner only. The ASSERT fails the calling test if chmod fails.
void makeProgram(const QString& path, const QByteArray& script, mode_t mode = 0755) {
    writeFile(path, script);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// What one run of the check did.
struct CheckRun {
    // Holds what RunCentralInstallCheck returned. In the table it is true for refusals and for
    // updates whose start succeeded.
    bool terminate = false;
    QStringList messages;
    // Stays empty unless StartProgram was called, so a start with no arguments is still told apart
    // from no start at all.
    std::optional<QStringList> started; // program first, then its arguments
};

// GroupWritable selects the copy written with mode 0775; Missing names a path that is never
// written.
enum class Updater { Present, Missing, GroupWritable };
enum class Copy { Version1234, NoMarker, Missing };

// The fields before the comment are inputs fed to the fixture; the rest are expected outcomes.
struct Case {
    const char* what;
    const char* account;
    const char* programPath;
    // Returned by ExemptWindowExists when the check asks about the exempt class.
    bool exemptOpen;
    Copy copy;
    Updater updater;
    // What StartProgram reports, so a failed updater launch can be simulated without a real
    // process.
    bool startSucceeds;
    // Expected.
    bool terminate;
    enum { None, Refused, Update } message;
    bool starts;
};

// Lets gtest print a case by its description instead of dumping its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class CentralInstallCheck : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // The versioned copy has other bytes before its marker and a NUL plus trailing bytes after
        // it, so the marker's end is found at the NUL. The two updater scripts differ only in the
        // group-write bit.
        writeFile(tmp.file("central/v1234/wexlo"), QByteArray("\x7f"
                                                              "ELF....WEXLO-FILE-VERSION:1.2.3.4") +
                                                       QByteArray(1, '\0') + "tail");
        writeFile(tmp.file("central/plain/wexlo"), "no version here");
        makeProgram(tmp.file("updater"), "#!/bin/sh\nexit 0\n");
        makeProgram(tmp.file("updater-gw"), "#!/bin/sh\nexit 0\n", 0775);
    }

    CheckRun run(const Case& c) {
        TCentralInstallSettings s;
        // Settings hold accounts in upper case while the table uses mixed case, so the table
        // expects account matching to ignore case.
        s.Accounts = {QStringLiteral("ALICE"), QStringLiteral("BOB")};
        s.ExemptWindowClass = QStringLiteral("qtcreator");
        s.RefusedPathPrefix = QStringLiteral("/mnt/share");
        s.CentralCopyPath = c.copy == Copy::Version1234 ? tmp.file("central/v1234/wexlo")
                            : c.copy == Copy::NoMarker  ? tmp.file("central/plain/wexlo")
                                                        : tmp.file("central/none/wexlo");
        s.UpdaterPath = c.updater == Updater::Present         ? tmp.file("updater")
                        : c.updater == Updater::GroupWritable ? tmp.file("updater-gw")
                                                              : tmp.file("no-updater");
        CheckRun r;
        TCentralInstallContext ctx = DefaultCentralInstallContext();
        ctx.Account = QString::fromUtf8(c.account);
        ctx.ProgramPath = QString::fromUtf8(c.programPath);
        ctx.RunningVersion = QStringLiteral("1.2.3 (build 4)");
        // Captures the case by reference; the EXPECT also checks that the check asks only about
        // the configured class.
        ctx.ExemptWindowExists = [&c](const QString& cls) {
            EXPECT_EQ(cls, QStringLiteral("qtcreator"));
            return c.exemptOpen;
        };
        ctx.ShowMessage = [&r](const QString& text) { r.messages.append(text); };
        // Records the program followed by its arguments, in order.
        ctx.StartProgram = [&r, &c](const QString& program, const QStringList& args) {
            r.started = QStringList{program} + args;
            return c.startSucceeds;
        };
        r.terminate = RunCentralInstallCheck(s, ctx);
        return r;
    }

    TempDir tmp;
};

// kLocal lies outside the refused prefix and kShared inside it.
const char kLocal[] = "/usr/local/bin/wexlo";
const char kShared[] = "/mnt/share/apps/wexlo";

const Case kCases[] = {
    {"account not listed, on the refused share", "carol", kShared, false, Copy::NoMarker,
     Updater::Present, true, false, Case::None, false},
    {"first account with the exempt program open", "alice", kShared, true, Copy::NoMarker,
     Updater::Present, true, false, Case::None, false},
    {"first account without the exempt program", "alice", kShared, false, Copy::NoMarker,
     Updater::Present, true, true, Case::Refused, false},
    {"second account is checked whatever runs", "Bob", kShared, true, Copy::NoMarker,
     Updater::Present, true, true, Case::Refused, false},
    {"a sibling of the refused folder is not inside it", "bob", "/mnt/shared/wexlo", false,
     Copy::Version1234, Updater::Present, true, false, Case::None, false},
    {"equal versions", "bob", kLocal, false, Copy::Version1234, Updater::Present, true, false,
     Case::None, false},
    {"a copy without version differs", "bob", kLocal, false, Copy::NoMarker, Updater::Present, true,
     true, Case::Update, true},
    {"updater that fails to start: silent, runs on", "bob", kLocal, false, Copy::NoMarker,
     Updater::Present, false, false, Case::Update, true},
    {"missing updater", "bob", kLocal, false, Copy::NoMarker, Updater::Missing, true, false,
     Case::None, false},
    {"updater others may change is never run", "bob", kLocal, false, Copy::NoMarker,
     Updater::GroupWritable, true, false, Case::None, false},
    {"missing central copy", "bob", kLocal, false, Copy::Missing, Updater::Present, true, false,
     Case::None, false},
};

TEST_P(CentralInstallCheck, ActsOnlyAsItsSettingsSay) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.what);
    const CheckRun r = run(c);
    EXPECT_EQ(r.terminate, c.terminate);
    switch (c.message) {
    case Case::None:
        // The join makes any unexpected messages visible in the failure output.
        EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join(QLatin1Char('|')).toStdString();
        break;
    case Case::Refused:
        EXPECT_EQ(r.messages, QStringList{CentralInstallRefusedText()});
        break;
    case Case::Update:
        ASSERT_EQ(r.messages.size(), 1);
        // For a copy without a marker, the version shown is the text ?.?.?.?.
        EXPECT_EQ(r.messages.front(), CentralInstallUpdateText(QStringLiteral("1.2.3 (build 4)"),
                                                               QStringLiteral("?.?.?.?"),
                                                               tmp.file("central/plain/wexlo")));
        break;
    }
    // ASSERT stops here so *r.started is never read when empty.
    ASSERT_EQ(r.started.has_value(), c.starts);
    if (c.starts) {
        // Updater command line: the literal argument ?, then the central copy, then the running
        // program's path.
        EXPECT_EQ(*r.started,
                  (QStringList{tmp.file("updater"), QStringLiteral("?"),
                               tmp.file("central/plain/wexlo"), QString::fromUtf8(c.programPath)}));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CentralInstallCheck, ::testing::ValuesIn(kCases));

TEST(CentralInstallCheckTexts, AreThoseTheUserReads) {
    // Compared literally, including the CRLF breaks and the double space before the bracket, so
    // any wording change fails here.
    EXPECT_EQ(CentralInstallRefusedText(),
              QStringLiteral("WEXLO ne peut être executé du réseau. Veuillez l'installer en "
                             "local et relancer la commande."));
    EXPECT_EQ(CentralInstallUpdateText(QStringLiteral("1.0.0 (build 1)"),
                                       QStringLiteral("1.0.0 (build 2)"), QStringLiteral("/c/w")),
              QStringLiteral("You version [1.0.0 (build 1)] of WEXLO is not up to date.\r\n\r\n"
                             "WEXLO will be updated to version  [1.0.0 (build 2)] from path "
                             "/c/w\r\n\r\nPLEASE WAIT UNTIL UPDATE OF WEXLO"));
}

TEST(CentralInstallCheckVersions, DifferingMarkerTriggersTheUpdateWithTheMarkersVersion) {
    TempDir tmp;
    writeFile(tmp.file("wexlo"), QByteArray("..WEXLO-FILE-VERSION:1.2.3.5") + QByteArray(1, '\0'));
    makeProgram(tmp.file("updater"), "#!/bin/sh\n");
    TCentralInstallSettings s;
    s.Accounts = {QStringLiteral("BOB")};
    s.CentralCopyPath = tmp.file("wexlo");
    s.UpdaterPath = tmp.file("updater");
    TCentralInstallContext ctx = DefaultCentralInstallContext();
    ctx.Account = QStringLiteral("bob");
    ctx.ProgramPath = QStringLiteral("/opt/wexlo/wexlo");
    ctx.RunningVersion = QStringLiteral("1.2.3 (build 4)");
    QStringList messages;
    ctx.ShowMessage = [&](const QString& t) { messages.append(t); };
    ctx.StartProgram = [](const QString&, const QStringList&) { return true; };
    EXPECT_TRUE(RunCentralInstallCheck(s, ctx));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().contains(QStringLiteral("version  [1.2.3 (build 5)]")));
}

// With no registry file the account list is empty, so even a program under /mnt/share is neither
// refused nor told anything.
TEST(CentralInstallCheckSettings, EmptyByDefaultSoTheCheckNeverActs) {
    TempDir tmp;
    TRegistry missing(RegRootKey::LocalMachine, tmp.file("none.reg"));
    const TCentralInstallSettings s = ReadCentralInstallSettings(missing);
    EXPECT_TRUE(s.Accounts.isEmpty());
    TCentralInstallContext ctx = DefaultCentralInstallContext();
    bool shown = false;
    ctx.ShowMessage = [&](const QString&) { shown = true; };
    ctx.StartProgram = [](const QString&, const QStringList&) { return true; };
    ctx.ProgramPath = QStringLiteral("/mnt/share/wexlo");
    EXPECT_FALSE(RunCentralInstallCheck(s, ctx));
    EXPECT_FALSE(shown);
}

TEST(CentralInstallCheckSettings, ReadFromTheMachinePartOfTheRegistryFile) {
    TempDir tmp;
    // The accounts value is split on ; and , with spaces trimmed, empty pieces dropped and names
    // upper-cased, so " alice ; Bob,,carol " gives three names.
    writeFile(tmp.file("registry.reg"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Korvane\\KRVTail\\centralinstall]\n"
              "\"accounts\"=\" alice ; Bob,,carol \"\n"
              "\"exemptwindow\"=\"qtcreator\"\n"
              "\"refusedpath\"=\"/mnt/share\"\n"
              "\"centralcopy\"=\"/srv/wexlo/wexlo\"\n"
              "\"updater\"=\"/srv/wexlo/update\"\n");
    TRegistry reg(RegRootKey::LocalMachine, tmp.file("registry.reg"));
    const TCentralInstallSettings s = ReadCentralInstallSettings(reg);
    EXPECT_EQ(s.Accounts, (QStringList{"ALICE", "BOB", "CAROL"}));
    EXPECT_EQ(s.ExemptWindowClass, QStringLiteral("qtcreator"));
    EXPECT_EQ(s.RefusedPathPrefix, QStringLiteral("/mnt/share"));
    EXPECT_EQ(s.CentralCopyPath, QStringLiteral("/srv/wexlo/wexlo"));
    EXPECT_EQ(s.UpdaterPath, QStringLiteral("/srv/wexlo/update"));

    // The user's part of the file does not configure the check.
    TRegistry user(RegRootKey::CurrentUser, tmp.file("registry.reg"));
    // The same file read through the CurrentUser root yields no accounts, because the section sits
    // under the machine root.
    EXPECT_TRUE(ReadCentralInstallSettings(user).Accounts.isEmpty());
}

// A trailing slash on the prefix still matches, an equal path counts as inside, a sibling with a
// longer name does not, and case matters. An empty prefix matches nothing, while / matches every
// absolute path.
TEST(CentralInstallCheckPaths, PrefixMatchesWholeFolders) {
    EXPECT_TRUE(PathIsInside(QStringLiteral("/mnt/share/a/wexlo"), QStringLiteral("/mnt/share/")));
    EXPECT_TRUE(PathIsInside(QStringLiteral("/mnt/share"), QStringLiteral("/mnt/share")));
    EXPECT_FALSE(PathIsInside(QStringLiteral("/mnt/shared/wexlo"), QStringLiteral("/mnt/share")));
    EXPECT_FALSE(PathIsInside(QStringLiteral("/mnt/Share/wexlo"), QStringLiteral("/mnt/share")));
    EXPECT_FALSE(PathIsInside(QStringLiteral("/any/wexlo"), QString()));
    EXPECT_TRUE(PathIsInside(QStringLiteral("/any/wexlo"), QStringLiteral("/")));
}

TEST(CentralInstallCheckContext, SeesThisUsersRunningProgramByName) {
    const TCentralInstallContext ctx = DefaultCentralInstallContext();
    // The default lookup finds a running program of this user by its file name, so the test binary
    // finds itself.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(ctx.ExemptWindowExists(self));
    EXPECT_FALSE(ctx.ExemptWindowExists(QStringLiteral("no-such-program-wexlo-test")));
    EXPECT_EQ(ctx.ProgramPath, QCoreApplication::applicationFilePath());
}

TEST(CentralInstallCheckContext, StartsTheUpdaterWithExactlyItsArguments) {
    TempDir tmp;
    const QString out = tmp.file("args.txt");
    // The script path holds a space, and the script writes each argument in brackets to a .part
    // file before renaming it. The output therefore appears only when it is complete.
    makeProgram(tmp.file("up date"),
                "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                    QFile::encodeName(out) + ".part\"\nmv \"" + QFile::encodeName(out) +
                    ".part\" \"" + QFile::encodeName(out) + "\"\n");
    const TCentralInstallContext ctx = DefaultCentralInstallContext();
    ASSERT_TRUE(ctx.StartProgram(
        tmp.file("up date"),
        {QStringLiteral("?"), QStringLiteral("/c/my \"copy\""), QStringLiteral("/run/w x")}));
    // Polls because the file may appear only after StartProgram has returned.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(out); }));
    // The quotes and spaces arrive unchanged, one argument per line.
    EXPECT_EQ(readFile(out), QByteArray("[?]\n[/c/my \"copy\"]\n[/run/w x]\n"));
}

} // namespace
