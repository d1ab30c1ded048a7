/*
 * Checks the process helpers. SplitCommandLine turns a command line into arguments and must undo
 * QuoteWith. RunProcess starts a program from such a line without a shell, and can wait for it and
 * store its exit code. OpenWithDesktop and ShellExecuteWait hand documents, folders and URLs to a
 * replaceable desktop opener, but start executables directly. Scripts written into a temporary
 * folder either report what they received as JSON or end in a chosen way, so each test can compare
 * what arrived with what was sent.
 */
#include "util/VantuProcess.h"

#include "support/TestSupport.h"
#include "util/VantuStrings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <random>

#include <csignal>
#include <sys/stat.h>

// Readable failure output for texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace wexlo;
using wexlo::test::readFile;
using wexlo::test::TempDir;
using wexlo::test::writeFile;

namespace {

// Wraps a text with QuoteWith using a double quote, the form that SplitCommandLine reads back as
// one argument.
QString quoted(const QString& s) {
    return QuoteWith(s, QLatin1Char('"'));
}

// Quotes each argument and joins them with single spaces, so an empty argument still shows as a
// pair of quotes and keeps its place.
QString joinQuoted(const QStringList& args) {
    QStringList parts;
    for (const QString& a : args)
        parts << quoted(a);
    return parts.join(QLatin1Char(' '));
}

// A small program that records what it was started with: its arguments (after the first,
// which names the report file), its current folder and its standard input, as JSON.
QString writeRecorder(const TempDir& dir) {
    // The report is written under a .part name and then renamed, so waitForReport, which only
    // waits for the file to exist, never reads half-written JSON.
    const QString path = dir.file("record.py");
    // The stdin field is the target of the process's descriptor 0, which lets tests see what
    // standard input was connected to. The file is made executable so it can be started by its own
    // path.
    writeFile(path,
              "#!/usr/bin/python3\n"
              "import json, os, sys\n"
              "out = sys.argv[1]\n"
              "data = {'args': sys.argv[2:], 'cwd': os.getcwd(),\n"
              "        'stdin': os.readlink('/proc/self/fd/0'), 'input': sys.stdin.read()}\n"
              "with open(out + '.part', 'w', encoding='utf-8', errors='surrogatepass') as f:\n"
              "    json.dump(data, f)\n"
              "os.replace(out + '.part', out)\n");
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// A shell script that ends the way its first argument says.
QString writeEnder(const TempDir& dir) {
    const QString path = dir.file("end.sh");
    // Cases: signal ends the script with SIGTERM. sleep waits and then exits 3, so a waited run
    // reports 3. hold replaces the shell with sleep, so the process id belongs to the sleeper. Any
    // other word is used as the exit status.
    writeFile(path, "#!/bin/sh\n"
                    "case \"$1\" in\n"
                    "  signal) kill -TERM $$ ;;\n"
                    "  sleep) sleep \"$2\"; exit 3 ;;\n"
                    "  hold) exec sleep \"$2\" ;;\n"
                    "  *) exit \"$1\" ;;\n"
                    "esac\n");
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// Waits for a report file and parses it; an empty object when none came in time.
QJsonObject waitForReport(const QString& path) {
    // Polls every 10 ms for up to 60 seconds. A missing or unparsable file gives an empty object,
    // because object() of a failed parse is empty, and callers check for that with isEmpty.
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path) && t.elapsed() < 60000)
        QThread::msleep(10);
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Elements that are not strings become empty texts through QJsonValue::toString.
QStringList toStringList(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue x : v.toArray())
        out << x.toString();
    return out;
}

} // namespace

// Rules the table pins down. Blanks, including tab, CR and LF, separate arguments. Two quotes
// inside a quoted run give one literal quote, and a quote pair alone gives an empty argument.
// Backslashes are ordinary characters, even before a closing quote. Quoted and bare parts join
// into one argument. An unterminated quote runs to the end. A control character separates like a
// blank. Shell characters stay plain text.
TEST(SplitCommandLine, Table) {
    struct Case {
        QString line;
        QStringList args;
    } const cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"a b", {"a", "b"}},
        {"  a\t b  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\"\"\"", {"\""}},
        {"\"\" x \"\"", {"", "x", ""}},
        {"prog \"\" \"\"", {"prog", "", ""}},
        {"C:\\dir\\a.exe \"c:\\x\\\"", {"C:\\dir\\a.exe", "c:\\x\\"}},
        {"ab\"c d\"e", {"abc de"}},
        {"\"unterminated x", {"unterminated x"}},
        {"\"a\tb\"\x01z", {"a\tb", "z"}},
        {"$(touch x) ;|&", {"$(touch", "x)", ";|&"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line.toStdString();
}

TEST(SplitCommandLine, InvertsQuoteWith) {
    // The fixed seed makes the 2000 random argument lists repeatable. The alphabet mixes blanks,
    // quotes, backslashes, shell characters, a newline, a control character and a non-ASCII
    // character.
    const QString alphabet = QString::fromUtf8("ab \"\t\\'$*;\xC3\xA9\n\x01");
    std::mt19937 gen(12345);
    for (int round = 0; round < 2000; ++round) {
        QStringList args;
        // Each list has 0 to 5 arguments of 0 to 6 characters, so empty lists and empty arguments
        // both occur.
        const int count = static_cast<int>(gen() % 6);
        for (int i = 0; i < count; ++i) {
            QString a;
            const int len = static_cast<int>(gen() % 7);
            for (int k = 0; k < len; ++k)
                a += alphabet[static_cast<qsizetype>(gen() % alphabet.size())];
            args << a;
        }
        // ASSERT stops at the first list that fails and prints the quoted line it came from.
        ASSERT_EQ(SplitCommandLine(joinQuoted(args)), args) << joinQuoted(args).toStdString();
    }
}

// The command has leading blanks and a trailing CR LF, which must be ignored. The arguments
// include empty ones, quotes, a trailing backslash, command substitution, a command separator and
// a glob, and each must arrive unchanged.
TEST(RunProcess, ArgumentsArriveExactlyWithoutAShell) {
    TempDir tmp;
    const QString recorder = writeRecorder(tmp);
    const QString report = tmp.file("report.json");
    const QStringList args = {"plain",
                              "two words",
                              "",
                              "say \"hi\"",
                              "\"",
                              "back\\slash\\",
                              "$(touch " + tmp.file("pwned") + ")",
                              "; touch " + tmp.file("pwned2"),
                              "*",
                              QString::fromUtf8("caf\xC3\xA9\ttab"),
                              ""};
    const QString command =
        "  \t" + quoted(recorder) + " " + quoted(report) + " " + joinQuoted(args) + " \r\n";
    int code = 1234;
    ASSERT_TRUE(RunProcess(command, code));
    EXPECT_EQ(code, 1234); // not waited for: untouched
    const QJsonObject r = waitForReport(report);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_EQ(toStringList(r["args"]), args);
    // Standard input is /dev/null and reads empty, and the child runs in the caller's current
    // folder.
    EXPECT_EQ(r["stdin"].toString(), "/dev/null");
    EXPECT_EQ(r["input"].toString(), "");
    EXPECT_EQ(r["cwd"].toString(), QDir::currentPath());
    // The files named inside the shell syntax must not exist, which shows that no shell ever read
    // the line.
    EXPECT_FALSE(QFileInfo::exists(tmp.file("pwned")));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("pwned2")));
}

TEST(RunProcess, ProgramsAreFoundInPath) {
    TempDir tmp;
    const QString recorder = writeRecorder(tmp);
    const QByteArray oldPath = qgetenv("PATH");
    // PATH is extended only around the call and restored before any assertion, so a failed ASSERT
    // cannot leave it changed for later tests.
    qputenv("PATH", QFile::encodeName(tmp.path()) + ":" + oldPath);
    int code = 0;
    TProcessInformation info;
    const bool started =
        RunProcess("record.py " + quoted(tmp.file("r.json")) + " x", code, true, true, 0, &info);
    qputenv("PATH", oldPath);
    ASSERT_TRUE(started);
    EXPECT_EQ(code, 0);
    // With process information requested and the wait used, the test expects a positive process id
    // and a thread id equal to it.
    EXPECT_GT(info.ProcessId, 0);
    EXPECT_EQ(info.ThreadId, info.ProcessId);
    EXPECT_EQ(toStringList(waitForReport(tmp.file("r.json"))["args"]), QStringList{"x"});
}

TEST(RunProcess, StartFailuresReturnFalseAndKeepTheExitCode) {
    TempDir tmp;
    writeFile(tmp.file("notexec.sh"), "#!/bin/sh\nexit 0\n");
    QDir().mkpath(tmp.file("folder"));
    // Empty and blank lines, a lone empty quoted argument, a missing path, an unknown bare name, a
    // file without execute permission and a folder must each fail to start in both modes, leaving
    // the marker 77.
    const QString commands[] = {"",
                                "   \t ",
                                "\"\"",
                                tmp.file("missing-program"),
                                "wexlo-no-such-program-xyz",
                                tmp.file("notexec.sh"),
                                tmp.file("folder")};
    for (const QString& c : commands) {
        for (const bool wait : {false, true}) {
            int code = 77;
            EXPECT_FALSE(RunProcess(c, code, wait, true)) << c.toStdString();
            EXPECT_EQ(code, 77) << c.toStdString();
        }
    }
}

TEST(RunProcess, ExitCodesOfWaitedPrograms) {
    TempDir tmp;
    const QString ender = quoted(writeEnder(tmp));
    struct Case {
        QString arg;
        int code;
    } const cases[] = {{"0", 0}, {"7", 7}, {"255", 255}, {"signal", 128 + SIGTERM}};
    for (const Case& c : cases) {
        int infinite = -1;
        // Each case runs with the infinite wait and again with the polling wait, and the two must
        // give the same code.
        ASSERT_TRUE(RunProcess(ender + " " + c.arg, infinite, true, true));
        EXPECT_EQ(infinite, c.code) << c.arg.toStdString();
        int polled = -1;
        ASSERT_TRUE(RunProcess(ender + " " + c.arg, polled, true, false, 0, nullptr, 5));
        EXPECT_EQ(polled, c.code) << c.arg.toStdString();
    }
}

TEST(RunProcess, PollingWaitProcessesEvents) {
    TempDir tmp;
    bool fired = false;
    // A zero-delay timer fires only when something runs the event loop. The polling wait does, the
    // infinite wait does not, so fired flips only after the explicit processEvents.
    QTimer::singleShot(0, [&fired] { fired = true; });
    int code = -1;
    ASSERT_TRUE(
        RunProcess(quoted(writeEnder(tmp)) + " sleep 0.3", code, true, false, 0, nullptr, 10));
    // Code 3 comes from the sleep branch, which shows the wait lasted until the script ended.
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(fired);

    // The infinite wait does not process events.
    fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    ASSERT_TRUE(RunProcess(quoted(writeEnder(tmp)) + " sleep 0.1", code, true, true));
    EXPECT_FALSE(fired);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}

TEST(RunProcess, PollingWaitEndsWhenTheApplicationQuits) {
    // Quitting sticks to the application, so this runs in a child process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style re-runs the test binary for the child, so the quit happens in a fresh
    // process and no other test sees it.
    EXPECT_EXIT(
        {
            TempDir tmp;
            int code = -1;
            bool started = false;
            TProcessInformation info;
            const QString ender = quoted(writeEnder(tmp));
            QTimer::singleShot(0, [&] {
                // The quit timer is queued from inside the running loop, so it lands while
                // RunProcess is polling. The check wants the call to have returned true, with
                // STILL_ACTIVE in the code and the child alive. The child is killed either way
                // before the process exits with the result.
                QTimer::singleShot(100, [] { QCoreApplication::quit(); });
                // The child outlives the test by far: only a wait that ended with the
                // application can give it back still running.
                started = RunProcess(ender + " hold 600", code, true, false, 0, &info, 10);
            });
            QCoreApplication::exec();
            const bool ok = started && code == static_cast<int>(STILL_ACTIVE) &&
                            ::kill(static_cast<pid_t>(info.ProcessId), 0) == 0;
            ::kill(static_cast<pid_t>(info.ProcessId), SIGKILL);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

// Records what reaches the desktop opener and answers with a set result.
struct OpenerSpy {
    QStringList targets;
    // What the recording opener returns, which lets tests make the desktop refuse.
    bool answer = true;
    OpenerSpy() {
        // The lambda captures this, so the spy must outlive every opener call. The destructor
        // installs an empty function, so later tests never call into a destroyed spy.
        SetDesktopOpener([this](const QString& t) {
            targets << t;
            return answer;
        });
    }
    ~OpenerSpy() { SetDesktopOpener({}); }
};

} // namespace

// The desktop opener gets what ShellExecuteWait hands it, and also an executable program, which
// it is never started as.
TEST(OpenWithDesktop, NeverStartsAProgram) {
    TempDir tmp;
    OpenerSpy spy;
    const QString program = writeEnder(tmp);
    writeFile(tmp.file("notes.txt"), "text");
    // An executable script, a folder with a trailing slash, a URL with a space and a mailto target
    // all reach the opener unchanged and in call order.
    EXPECT_TRUE(OpenWithDesktop(program));
    EXPECT_TRUE(OpenWithDesktop(tmp.path() + QStringLiteral("/")));
    EXPECT_TRUE(OpenWithDesktop(QStringLiteral("https://example.org/a b")));
    EXPECT_TRUE(OpenWithDesktop(QStringLiteral("mailto:someone@example.org")));
    EXPECT_EQ(spy.targets, (QStringList{program, tmp.path() + QStringLiteral("/"),
                                        "https://example.org/a b", "mailto:someone@example.org"}));
    spy.targets.clear();
    // A word that names a program in PATH is only a name here, and no file has it.
    EXPECT_FALSE(OpenWithDesktop(QStringLiteral("sh")));
    // A missing file and an empty text fail before the opener is called.
    EXPECT_FALSE(OpenWithDesktop(tmp.file("missing.txt")));
    EXPECT_FALSE(OpenWithDesktop(QString()));
    EXPECT_TRUE(spy.targets.isEmpty());

    // A relative name is resolved against the current folder and reaches the opener as an absolute
    // path. The folder is restored before the check.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    EXPECT_TRUE(OpenWithDesktop(QStringLiteral("notes.txt")));
    QDir::setCurrent(before);
    EXPECT_EQ(spy.targets, QStringList{tmp.file("notes.txt")});
    // The opener's refusal becomes the result of OpenWithDesktop.
    spy.answer = false;
    EXPECT_FALSE(OpenWithDesktop(tmp.file("notes.txt")));
}

TEST(ShellExecuteWait, ExecutablesGetSplitParametersAndTheDirectory) {
    TempDir tmp;
    OpenerSpy spy;
    const QString recorder = writeRecorder(tmp);
    QDir().mkpath(tmp.file("work dir"));
    const QString report = tmp.file("se.json");
    uint32_t code = 99;
    // The parameter text is split like a command line, so a quoted pair of words, an empty pair
    // and a doubled quote arrive as separate arguments. The working folder has a space in its
    // name, and an executable never reaches the opener.
    ASSERT_TRUE(ShellExecuteWait(recorder, quoted(report) + " a \"b c\" \"\" \"d\"\"e\"",
                                 tmp.file("work dir"), true, code, 1, 10));
    EXPECT_EQ(code, 0u);
    const QJsonObject r = waitForReport(report);
    EXPECT_EQ(toStringList(r["args"]), (QStringList{"a", "b c", "", "d\"e"}));
    EXPECT_EQ(r["cwd"].toString(), tmp.file("work dir"));
    EXPECT_EQ(r["stdin"].toString(), "/dev/null");
    EXPECT_TRUE(spy.targets.isEmpty());

    const QString ender = writeEnder(tmp);
    // When waited for, the script's exit code comes back through code, both in the plain form and
    // in the form with trailing extra arguments.
    ASSERT_TRUE(ShellExecuteWait(ender, "5", "", true, code, 1, 10));
    EXPECT_EQ(code, 5u);
    ASSERT_TRUE(ShellExecuteWait(ender, "6", "", true, code, 1, 0, nullptr, true));
    EXPECT_EQ(code, 6u);
    // Without waiting, code keeps its marker 42. The overload without a code variable also just
    // starts the program.
    code = 42;
    ASSERT_TRUE(ShellExecuteWait(ender, "6", "", false, code, 1, 0));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(ShellExecuteWait(ender, "0", "", false, 1, 0));
    // A working folder that does not exist makes the call fail, whether waited or not.
    EXPECT_FALSE(ShellExecuteWait(ender, "0", tmp.file("no such dir"), true, code, 1, 10));
    EXPECT_FALSE(ShellExecuteWait(ender, "0", tmp.file("no such dir"), false, code, 1, 10));
}

TEST(ShellExecuteWait, DocumentsFoldersAndUrlsGoToTheOpener) {
    TempDir tmp;
    OpenerSpy spy;
    writeFile(tmp.file("notes.txt"), "text");
    uint32_t code = 11;
    // A document is never waited for, even when asked: there is no exit code to give.
    {
        wexlo::test::HangGuard guard("handing documents to the opener", 20000);
        // Each call asks for a wait and must still return at once. The opener takes only the
        // target, so parameters such as -x never reach it.
        EXPECT_TRUE(ShellExecuteWait(tmp.file("notes.txt"), "-x", "", true, code, 1, 300));
        EXPECT_TRUE(ShellExecuteWait(tmp.path(), "", "", true, code, 1, 300));
        EXPECT_TRUE(ShellExecuteWait("https://example.org/a b", "", "", true, code, 1, 300));
        EXPECT_TRUE(ShellExecuteWait("mailto:someone@example.org", "", "", false, 1, 0));
    }
    EXPECT_EQ(code, 11u);
    EXPECT_EQ(spy.targets, (QStringList{tmp.file("notes.txt"), tmp.path(),
                                        "https://example.org/a b", "mailto:someone@example.org"}));

    // A relative document name is made absolute, so it can never read as an option.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    writeFile(tmp.file("-n"), "x");
    EXPECT_TRUE(ShellExecuteWait("-n", "", "", false, 1, 0));
    QDir::setCurrent(before);
    EXPECT_EQ(spy.targets.last(), tmp.file("-n"));

    spy.targets.clear();
    // A missing file and an empty name fail before the opener is called. A refusing opener makes
    // the call fail.
    EXPECT_FALSE(ShellExecuteWait(tmp.file("missing.txt"), "", "", false, 1, 0));
    EXPECT_FALSE(ShellExecuteWait("", "", "", false, 1, 0));
    EXPECT_TRUE(spy.targets.isEmpty());
    spy.answer = false;
    EXPECT_FALSE(ShellExecuteWait(tmp.file("notes.txt"), "", "", false, 1, 0));
}
