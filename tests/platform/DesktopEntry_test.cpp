/*
 * Checks the desktop entry builder and the file operations around it. parseExec reads an Exec
 * value back the way a desktop does, so the tests can show that a program path full of quotes,
 * blanks, backslashes, '%' and shell characters starts exactly that program. Other tests pin the
 * whole entry text, run the desktop's validator, demand refusal with an error text for bad fields,
 * and show that removal acts on the exact path only.
 */
#include "platform/DesktopEntry.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

using namespace wexlo;

namespace {

// The Exec value as a desktop reads it back: the string escapes undone first, then the quoting
// and the "%%" of each argument; a field code stays as the text "%f".
QStringList parseExec(const QString& value) {
    // First pass: a backslash before s, n or t gives a blank, a line break or a tab, and before
    // any other character gives that character, so two backslashes become one; a backslash in the
    // last place has nothing after it and is kept.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == u's'   ? QChar(u' ')
                         : n == u'n' ? QChar(u'\n')
                         : n == u't' ? QChar(u'\t')
                                     : n;
            continue;
        }
        unescaped += value[i];
    }
    // Second pass splits on blanks; inArg tells whether an argument has begun, which is how an
    // empty quoted pair still yields an empty argument.
    QStringList args;
    QString current;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            // A backslash takes the next character as it is; "%%" is one '%'.
            if (i + 1 < unescaped.size() && (c == u'\\' || (c == u'%' && unescaped[i + 1] == u'%')))
                current += unescaped[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u' ') {
            // Outside quotes a blank only ends an argument that has begun, so several blanks in a
            // row give no empty arguments.
            if (inArg)
                args << current;
            current.clear();
            inArg = false;
        } else if (c == u'"') {
            quoted = inArg = true;
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            current += unescaped[++i];
            inArg = true;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args << current;
    return args;
}

// Gives the text after "key=" on the first line that begins with it, still escaped, or a null
// string when no line does.
QString valueOf(const QByteArray& entry, const QString& key) {
    for (const QString& line : QString::fromUtf8(entry).split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return QString();
}

// Program paths that hold every kind of character a desktop would read as syntax.
QStringList AwkwardPrograms() {
    return {
        QStringLiteral("/usr/bin/wexlo"),
        QStringLiteral("/opt/my tools/wexlo"),
        QStringLiteral("/home/a\"b/wexlo"),
        QStringLiteral("/home/$HOME/`id`/wexlo"),
        QStringLiteral("/srv/back\\slash/wexlo"),
        QStringLiteral("/srv/100%f/wexlo"),
        QStringLiteral("/srv/semi;colon&amp|pipe>gt<lt~'q'*?#()/wexlo"),
        QStringLiteral("/srv/ünïcødé/wexlo"),
        QStringLiteral("/srv/a=b,c:d@e+f/wexlo"),
    };
}

} // namespace

// Whatever the program's path holds, the desktop starts exactly that program with exactly the
// given arguments and the chosen file.
TEST(DesktopEntry, ExecStartsExactlyTheProgramWithItsArguments) {
    for (const QString& program : AwkwardPrograms()) {
        // Each program is tried with no arguments and with one; the folder and icon take no part
        // in the Exec check.
        for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("/start")}}) {
            const std::optional<QByteArray> entry = DesktopEntryText(
                QStringLiteral("WEXLO"), program, args, QStringLiteral("/opt/x/"), ProgramIconName);
            ASSERT_TRUE(entry) << program.toStdString();
            const QStringList parsed = parseExec(valueOf(*entry, QStringLiteral("Exec")));
            // The expected list ends with the text %f because parseExec leaves the field code as
            // it is.
            EXPECT_EQ(parsed, QStringList{program} + args + QStringList{QStringLiteral("%f")})
                << valueOf(*entry, QStringLiteral("Exec")).toStdString();
        }
    }
}

TEST(DesktopEntry, TheEntryNamesTheProgramItsFolderAndPlainText) {
    const std::optional<QByteArray> entry =
        DesktopEntryText(QStringLiteral("WEXLO"), QStringLiteral("/usr/bin/wexlo"),
                         {QStringLiteral("/start")}, QStringLiteral("/usr/bin/"), ProgramIconName);
    ASSERT_TRUE(entry);
    // The whole text is compared byte for byte, so the order of the keys, the newline after each
    // line and the ';' after the MIME type are all fixed by this test.
    EXPECT_EQ(*entry, QByteArray("[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Version=1.0\n"
                                 "Name=WEXLO\n"
                                 "Exec=/usr/bin/wexlo /start %f\n"
                                 "Path=/usr/bin/\n"
                                 "Icon=wexlo\n"
                                 "Terminal=false\n"
                                 "MimeType=text/plain;\n"));
}

// The desktop's own checker takes every entry, whatever the program's path holds.
TEST(DesktopEntry, EveryEntryPassesTheDesktopsValidator) {
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The test fails rather than skips when the validator is not on the search path.
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/setup)";
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("wexlo.desktop"));
    for (const QString& program : AwkwardPrograms()) {
        // An empty icon name must also give an entry the validator takes.
        for (const QString& icon : {ProgramIconName, QString()}) {
            QString error;
            ASSERT_TRUE(WriteDesktopEntry(path, QStringLiteral("WEXLO"), program,
                                          {QStringLiteral("/start")}, QStringLiteral("/opt/x y/"),
                                          icon, &error))
                << error.toStdString();
            QProcess check;
            check.start(validator, {path});
            // Waits up to a minute for the validator; a nonzero exit code fails the case and
            // prints what it reported.
            ASSERT_TRUE(check.waitForFinished(60000));
            EXPECT_EQ(check.exitCode(), 0) << program.toStdString() << "\n"
                                           << check.readAllStandardOutput().toStdString();
        }
    }
}

// A line break would start a new key of the desktop's own choosing (another Exec).
TEST(DesktopEntry, ALineBreakOrAControlCharacterIsRefused) {
    const QString bad = QStringLiteral("/tmp/x\nExec=/bin/evil");
    struct Row {
        QString name, program, argument, dir, icon;
    };
    const QString w = QStringLiteral("wexlo");
    // Each of the first four rows puts the line break into one field with the others valid; the
    // last three try a carriage return in the name, an empty name and an empty program.
    const Row rows[] = {
        {QStringLiteral("WEXLO"), bad, QString(), QStringLiteral("/"), w},
        {QStringLiteral("WEXLO"), QStringLiteral("/bin/w"), bad, QStringLiteral("/"), w},
        {QStringLiteral("WEXLO"), QStringLiteral("/bin/w"), QString(), bad, w},
        {QStringLiteral("WEXLO"), QStringLiteral("/bin/w"), QString(), QStringLiteral("/"), bad},
        {QStringLiteral("W\rX"), QStringLiteral("/bin/w"), QString(), QStringLiteral("/"), w},
        {QString(), QStringLiteral("/bin/w"), QString(), QStringLiteral("/"), w},
        {QStringLiteral("WEXLO"), QString(), QString(), QStringLiteral("/"), w},
    };
    for (const Row& r : rows) {
        QString error;
        // An empty argument stands for no argument at all here, so the list is empty in every row
        // but the second.
        const QStringList args = r.argument.isEmpty() ? QStringList{} : QStringList{r.argument};
        EXPECT_FALSE(DesktopEntryText(r.name, r.program, args, r.dir, r.icon, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(DesktopEntry, WrittenAndRemovedByItsExactPath) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("wexlo.desktop"));
    // Files whose names differ only by a suffix, a number or letter case must be left alone by
    // both writing and removing.
    for (const char* other : {"wexlo.desktop~", "wexlo-2.desktop", "WEXLO.desktop"})
        test::writeFile(dir.file(QString::fromLatin1(other)), "keep");
    EXPECT_FALSE(DesktopEntryExists(path));
    QString error;
    ASSERT_TRUE(WriteDesktopEntry(path, QStringLiteral("WEXLO"), QStringLiteral("/usr/bin/wexlo"),
                                  {}, QStringLiteral("/usr/bin/"), ProgramIconName, &error))
        << error.toStdString();
    EXPECT_TRUE(DesktopEntryExists(path));
    EXPECT_TRUE(test::readFile(path).startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(RemoveDesktopEntry(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(RemoveDesktopEntry(path));
    for (const char* other : {"wexlo.desktop~", "wexlo-2.desktop", "WEXLO.desktop"})
        EXPECT_EQ(test::readFile(dir.file(QString::fromLatin1(other))), "keep") << other;
}

// A link in the entry's place is removed itself, never its target; a folder is never removed.
TEST(DesktopEntry, ALinkIsRemovedItselfAndAFolderNever) {
    test::TempDir dir;
    const QString target = dir.file(QStringLiteral("target.txt"));
    test::writeFile(target, "target");
    const QString link = dir.file(QStringLiteral("wexlo.desktop"));
    ASSERT_EQ(::symlink(qPrintable(target), qPrintable(link)), 0);
    EXPECT_TRUE(DesktopEntryExists(link));
    EXPECT_TRUE(RemoveDesktopEntry(link));
    // The link itself is gone, while the file it pointed to keeps its text.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(test::readFile(target), "target");

    // A dangling link still counts as an entry in the way, and goes.
    ASSERT_EQ(::symlink(qPrintable(dir.file(QStringLiteral("gone"))), qPrintable(link)), 0);
    EXPECT_TRUE(DesktopEntryExists(link));
    EXPECT_TRUE(RemoveDesktopEntry(link));

    const QString folder = dir.file(QStringLiteral("folder.desktop"));
    test::writeFile(folder + QStringLiteral("/inside"), "x");
    // A folder with an entry's name holds a file; it does not count as an entry, and removing
    // leaves it and its contents in place.
    EXPECT_FALSE(DesktopEntryExists(folder));
    EXPECT_FALSE(RemoveDesktopEntry(folder));
    EXPECT_EQ(test::readFile(folder + QStringLiteral("/inside")), "x");
}
