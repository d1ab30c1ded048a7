// The file and selection commands of the main window without the window: the texts they build,
// the argument lists they start (through a stand-in program that records what it was given),
// and truncation and deletion on real files.
#include "tailwindow/FileCommands.h"

#include "support/TestSupport.h"
#include "util/VantuDates.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(FileCommands, HostCheck) {
    const struct {
        const char* host;
        bool accepted;
    } cases[] = {
        {"example.org", true}, {"192.168.1.20", true}, {"fe80::1", true},
        {"my-host.lan", true}, {"HOST01", true},       {"", false},
        {"-c1", false},        {"a b", false},         {"host;reboot", false},
        {"host&x", false},     {"host|x", false},      {"\"host\"", false},
        {"'host'", false},     {"host\tx", false},     {"h\u00f4te", false},
        {"host/path", false},  {"$(id)", false},       {"ho_st", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsHostText(QString::fromUtf8(c.host)), c.accepted) << c.host;
}

TEST(FileCommands, HostToolsRunInATerminalWithTheTrimmedHostAsOneArgument) {
    // Surrounding blanks, tab included, are trimmed from the host, and it reaches ping as one
    // argument after the terminal's "-e".
    EXPECT_EQ(HostToolCommand(THostTool::Ping, QStringLiteral("  10.0.0.7 \t")),
              (QStringList{"x-terminal-emulator", "-e", "ping", "10.0.0.7"}));
    // Trace route ends by itself: a fixed script runs it, then a shell that keeps the window.
    const QStringList trace = HostToolCommand(THostTool::TraceRoute, QStringLiteral(" gw.lan "));
    // The seven parts are the terminal, "-e", "sh", "-c", the fixed script, then "sh" and the
    // host. By the rules of "sh -c", the two words after the script become $0 and $1.
    ASSERT_EQ(trace.size(), 7);
    EXPECT_EQ(trace.mid(0, 4), (QStringList{"x-terminal-emulator", "-e", "sh", "-c"}));
    // The host never enters the script text itself, so whatever it holds is never parsed by the
    // shell.
    EXPECT_FALSE(trace[4].contains(QStringLiteral("gw.lan")));
    EXPECT_EQ(trace.mid(5), (QStringList{"sh", "gw.lan"}));
    // An empty host, one of several words, or one that starts with "-" after trimming gives an
    // empty list, which StartProgram refuses.
    EXPECT_TRUE(HostToolCommand(THostTool::Ping, QString()).isEmpty());
    EXPECT_TRUE(HostToolCommand(THostTool::Ping, QStringLiteral("host and more words")).isEmpty());
    EXPECT_TRUE(HostToolCommand(THostTool::TraceRoute, QStringLiteral(" -f host")).isEmpty());
}

TEST(FileCommands, OpenUrlTargets) {
    const struct {
        const char* selection;
        const char* target;
    } cases[] = {
        {"www.example.org/x", "http://www.example.org/x"},
        {"  www.example.org  ", "http://www.example.org"},
        {"HTTP://Example.org", "HTTP://Example.org"},
        {"http://example.org/a?b=1", "http://example.org/a?b=1"},
        {"https://example.org", "https://example.org"},
        // Another scheme is not a web address: nothing is opened.
        {"file:///etc/passwd", ""},
        {"file:///tmp/x.desktop#http://", ""},
        {"javascript://x", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenUrlTarget(QString::fromUtf8(c.selection)), QString::fromUtf8(c.target))
            << c.selection;
}

TEST(FileCommands, MailToTargetsKeepOnlyTheAddress) {
    EXPECT_EQ(MailToTarget(QStringLiteral(" ops@example.org ")),
              QStringLiteral("mailto:ops@example.org"));
    // Everything from '?' on is dropped, so header fields such as an attachment never reach the
    // mail client.
    EXPECT_EQ(MailToTarget(QStringLiteral("a@b.c?attach=/home/u/.ssh/id_rsa")),
              QStringLiteral("mailto:a@b.c"));
    // With nothing before the '?', no address is left and the target is empty.
    EXPECT_EQ(MailToTarget(QStringLiteral("?subject=x")), QString());
    EXPECT_EQ(MailToTarget(QString()), QString());
}

TEST(FileCommands, FolderPart) {
    // The part kept runs up to and including the last '/'. A colon is not a separator, so
    // "logs/app:12.log" keeps "logs/".
    EXPECT_EQ(FolderPartOf(QStringLiteral("/var/log/syslog")), QStringLiteral("/var/log/"));
    EXPECT_EQ(FolderPartOf(QStringLiteral("logs/app:12.log")), QStringLiteral("logs/"));
    EXPECT_EQ(FolderPartOf(QStringLiteral("/")), QStringLiteral("/"));
    // Backslashes are not separators: a path with no '/' has no folder part.
    EXPECT_EQ(FolderPartOf(QStringLiteral("C:\\logs\\a.log")), QString());
    EXPECT_EQ(FolderPartOf(QString()), QString());
}

// The file name holds spaces and double quotes. Text is a plain substitution for display, while
// Arguments splits the command on blanks, honours its double quotes and keeps the substituted name
// as one argument.
TEST(FileCommands, UserCommandFormatting) {
    const QString file = QStringLiteral("/var/log/my app \"x\".log");
    const struct {
        const char* command;
        // "%%" gives one '%'. "%0:s" reuses argument 0 as often as it appears. "%.8s" keeps 8
        // characters, so "/var/log". Two plain "%s", "%d", index 1, "*" and a lone '%' each ask
        // for what one string argument cannot give, so they fail.
        const char* text;              // the formatted text; "" with ok false
        std::vector<const char*> args; // the argument list
        bool ok;
    } cases[] = {
        {"less %s", "less /var/log/my app \"x\".log", {"less", "/var/log/my app \"x\".log"}, true},
        {"\"/opt/my tools/view\" --file=%s",
         "\"/opt/my tools/view\" --file=/var/log/my app \"x\".log",
         {"/opt/my tools/view", "--file=/var/log/my app \"x\".log"},
         true},
        {"grep 100%% %s",
         "grep 100% /var/log/my app \"x\".log",
         {"grep", "100%", "/var/log/my app \"x\".log"},
         true},
        {"cmp %0:s %0:s",
         "cmp /var/log/my app \"x\".log /var/log/my app \"x\".log",
         {"cmp", "/var/log/my app \"x\".log", "/var/log/my app \"x\".log"},
         true},
        {"echo [%.8s]", "echo [/var/log]", {"echo", "[/var/log]"}, true},
        {"tool", "tool", {"tool"}, true},
        {"cmp %s %s", "", {}, false},
        {"view %d", "", {}, false},
        {"view %1:s", "", {}, false},
        {"view %*s", "", {}, false},
        {"view %", "", {}, false},
    };
    for (const auto& c : cases) {
        QString error;
        const auto formatted = FormatUserCommand(QString::fromUtf8(c.command), file, &error);
        ASSERT_EQ(formatted.has_value(), c.ok) << c.command;
        if (!c.ok) {
            // The failure text quotes the command back whole.
            EXPECT_EQ(error, QStringLiteral("Format '") + QString::fromUtf8(c.command) +
                                 QStringLiteral("' invalid or incompatible with argument"));
            continue;
        }
        EXPECT_EQ(formatted->Text, QString::fromUtf8(c.text)) << c.command;
        QStringList args;
        for (const char* a : c.args)
            args << QString::fromUtf8(a);
        EXPECT_EQ(formatted->Arguments, args) << c.command;
    }
    // A width pads on the left, or on the right with "-".
    for (const auto& [command, text] : {std::pair{"[%6s]", "[    ab]"}, {"[%-6s]", "[ab    ]"}}) {
        // The error out-parameter is left out here.
        const auto formatted = FormatUserCommand(QString::fromUtf8(command), QStringLiteral("ab"));
        ASSERT_TRUE(formatted.has_value()) << command;
        EXPECT_EQ(formatted->Text.toStdString(), text);
    }
}

TEST(FileCommands, PrintHeaderLine) {
    const TDateTime at = DateTimeFromQt(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    const QString header = PrintHeaderLine(QStringLiteral("/var/log/a.log"), at, true);
    // The date part is built with the same FormatDateTime pattern, so the check holds whatever
    // that pattern prints. The year and the time are then checked to appear in it.
    EXPECT_EQ(header, QStringLiteral("WEXLO printout (filename=/var/log/a.log, date=") +
                          FormatDateTime(QStringLiteral("dddddd tt"), at) +
                          QStringLiteral(", selection=Oui)"));
    EXPECT_TRUE(header.contains(QStringLiteral("2026"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("05:06:07"))) << header.toStdString();
    // False prints "Non", where true printed "Oui".
    EXPECT_TRUE(PrintHeaderLine(QStringLiteral("f"), at, false).endsWith(", selection=Non)"));
}

// A folder with app1.log, app2.log and a file literally named "app*.log".
class FollowedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each file's content names the file, so any change shows which file was touched.
        for (const char* name : {"app1.log", "app2.log", "app*.log"})
            test::writeFile(path(name), QByteArray("line of ") + name + '\n');
    }
    QString path(const char* name) const { return dir.path() + u'/' + QString::fromUtf8(name); }
    TempDir dir;
};

TEST_F(FollowedFileTest, TruncateEmptiesExactlyTheNamedFile) {
    // "app*.log" is a real name. Read as a pattern it would match app1.log and app2.log, which
    // must keep their content.
    ASSERT_TRUE(TruncateFollowedFile(path("app*.log")));
    EXPECT_EQ(QFileInfo(path("app*.log")).size(), 0);
    EXPECT_EQ(test::readFile(path("app1.log")), QByteArray("line of app1.log\n"));
    EXPECT_EQ(test::readFile(path("app2.log")), QByteArray("line of app2.log\n"));
}

TEST_F(FollowedFileTest, DeleteRemovesExactlyTheNamedFile) {
    // Only the literal name is removed, and deleting it again reports false.
    ASSERT_TRUE(DeleteFollowedFile(path("app*.log")));
    EXPECT_FALSE(QFileInfo::exists(path("app*.log")));
    EXPECT_TRUE(QFileInfo::exists(path("app1.log")));
    EXPECT_TRUE(QFileInfo::exists(path("app2.log")));
    // A second delete finds nothing to delete.
    EXPECT_FALSE(DeleteFollowedFile(path("app*.log")));
}

TEST_F(FollowedFileTest, DeletingALinkKeepsItsTarget) {
    // link.log points to app1.log. Deleting it must remove the link, not follow it to the target.
    ASSERT_EQ(::symlink(QFile::encodeName(path("app1.log")).constData(),
                        QFile::encodeName(path("link.log")).constData()),
              0);
    ASSERT_TRUE(DeleteFollowedFile(path("link.log")));
    // QFileInfo on a removed path is not a symbolic link, so this shows the link is gone.
    EXPECT_FALSE(QFileInfo(path("link.log")).isSymLink());
    EXPECT_EQ(test::readFile(path("app1.log")), QByteArray("line of app1.log\n"));
}

TEST_F(FollowedFileTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    // Opening a FIFO for writing can block until a reader appears, so the guard is labelled for
    // that case. A folder, a missing file, ":STDIN" and an empty name are refused as well.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    test::HangGuard guard("truncating a FIFO", 10000);
    EXPECT_FALSE(TruncateFollowedFile(path("pipe")));
    EXPECT_FALSE(TruncateFollowedFile(path("folder")));
    EXPECT_FALSE(DeleteFollowedFile(path("folder")));
    EXPECT_FALSE(TruncateFollowedFile(path("missing.log")));
    EXPECT_FALSE(TruncateFollowedFile(QStringLiteral(":STDIN")));
    EXPECT_FALSE(DeleteFollowedFile(QStringLiteral(":STDIN")));
    EXPECT_FALSE(TruncateFollowedFile(QString()));
}

TEST_F(FollowedFileTest, TruncateFailsOnAFileWithoutWriteRight) {
    // File permission checks do not bind the super-user, so the read-only case could not fail
    // there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the super-user may write any file";
    // Mode 0400 leaves the owner only the right to read. The refused truncation must leave the
    // content whole.
    ASSERT_EQ(::chmod(QFile::encodeName(path("app1.log")).constData(), 0400), 0);
    EXPECT_FALSE(TruncateFollowedFile(path("app1.log")));
    EXPECT_EQ(test::readFile(path("app1.log")), QByteArray("line of app1.log\n"));
}

// A stand-in program that writes each of its arguments on a line of a file, then ends.
class RecordingProgram {
public:
    explicit RecordingProgram(const QString& name) {
        const QString program = bin.path() + u'/' + name;
        // The script writes each argument on its own line to "record.txt.part", then renames it to
        // "record.txt". The record therefore appears only once it is complete.
        test::writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                     QFile::encodeName(record()) + ".part\"\nmv \"" +
                                     QFile::encodeName(record()) + ".part\" \"" +
                                     QFile::encodeName(record()) + "\"\n");
        ::chmod(QFile::encodeName(program).constData(), 0755);
    }
    QString folder() const { return bin.path(); }
    QString record() const { return bin.path() + QStringLiteral("/record.txt"); }
    // The arguments the program was started with, once it has written them.
    QStringList arguments() const {
        // A program that never writes its record yields a placeholder list, so the comparison
        // fails with a readable value.
        if (!test::waitFor([this] { return QFileInfo::exists(record()); }))
            return {QStringLiteral("<never started>")};
        QString text = QString::fromUtf8(test::readFile(record()));
        // The last argument also ends with a newline. Without the chop, the split would add an
        // empty entry.
        text.chop(1);
        return text.split(u'\n');
    }

private:
    TempDir bin;
};

TEST(FileCommands, StartedProgramsGetTheirArgumentsAsTheyAre) {
    RecordingProgram terminal(QStringLiteral("x-terminal-emulator"));
    // The recorder's folder goes first in PATH, so "x-terminal-emulator" resolves to it. ScopedEnv
    // holds the change only for this test.
    const QByteArray path = QFile::encodeName(terminal.folder()) + ':' + qgetenv("PATH");
    ScopedEnv env("PATH", path.constData());
    ASSERT_TRUE(StartProgram(HostToolCommand(THostTool::Ping, QStringLiteral(" 127.0.0.1 "))));
    // The recorder sees the arguments after its own name: exactly three, with the host trimmed.
    EXPECT_EQ(terminal.arguments(), (QStringList{"-e", "ping", "127.0.0.1"}));
    // A program that cannot be found, or an empty list, makes StartProgram return false.
    EXPECT_FALSE(StartProgram({QStringLiteral("no-such-program-here")}));
    EXPECT_FALSE(StartProgram({}));
}

TEST(FileCommands, TextEditorCommand) {
    const QString file = QStringLiteral("/var/log/a b;c.log");
    {
        ScopedEnv visual("VISUAL", "\"/opt/my editor/ed\" -n");
        ScopedEnv editor("EDITOR", "vi");
        // VISUAL is preferred over EDITOR. It is split with its quotes honoured and run directly,
        // with the file appended as one last argument.
        EXPECT_EQ(TextEditorCommand(file), (QStringList{"/opt/my editor/ed", "-n", file}));
    }
    {
        ScopedEnv visual("VISUAL", nullptr);
        ScopedEnv editor("EDITOR", "emacs -nw");
        // With VISUAL cleared, EDITOR is split the same way but run inside the terminal through
        // "-e".
        EXPECT_EQ(TextEditorCommand(file),
                  (QStringList{"x-terminal-emulator", "-e", "emacs", "-nw", file}));
    }
    {
        ScopedEnv visual("VISUAL", " ");
        ScopedEnv editor("EDITOR", nullptr);
        // A VISUAL of blanks counts as unset. With EDITOR unset too, the file goes to xdg-open.
        EXPECT_EQ(TextEditorCommand(file), (QStringList{"xdg-open", file}));
    }
    // Started for real, the file name stays one argument.
    RecordingProgram editorProgram(QStringLiteral("my-editor"));
    const QString program = editorProgram.folder() + QStringLiteral("/my-editor");
    // VISUAL holds the recorder's full path. The file name, with its space and semicolon, must
    // arrive as a single argument.
    ScopedEnv visual("VISUAL", QFile::encodeName(program).constData());
    ASSERT_TRUE(StartProgram(TextEditorCommand(file)));
    EXPECT_EQ(editorProgram.arguments(), (QStringList{file}));
}

} // namespace
} // namespace wexlo
