/*
 * Pins how BuildCommandLine joins an argument list into one line, and how the stored process
 * arguments are counted and rebuilt. An argument is wrapped in double quotes when it is empty or
 * holds a blank, a tab or a quote, and each quote inside it is doubled; backslashes and '%' pass
 * through unquoted.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

using namespace wexlo;

TEST(CommandLine, RebuiltOneFixedWay) {
    struct Row {
        QStringList items;
        QString line;
    };
    // For example a"b becomes "a""b": the quote is doubled, and the whole argument is wrapped
    // because a quote alone forces quoting.
    const Row rows[] = {
        {{}, QString()},
        {{QStringLiteral("/usr/bin/wexlo")}, QStringLiteral("/usr/bin/wexlo")},
        {{QStringLiteral("wexlo"), QStringLiteral("/debug"), QStringLiteral("/var/log/syslog")},
         QStringLiteral("wexlo /debug /var/log/syslog")},
        {{QStringLiteral("wexlo"), QStringLiteral("/var/log/my app.log")},
         QStringLiteral("wexlo \"/var/log/my app.log\"")},
        {{QStringLiteral("wexlo"), QStringLiteral("say \"hi\"")},
         QStringLiteral("wexlo \"say \"\"hi\"\"\"")},
        {{QStringLiteral("wexlo"), QStringLiteral("a\"b")}, QStringLiteral("wexlo \"a\"\"b\"")},
        {{QStringLiteral("wexlo"), QString(), QStringLiteral("x")}, QStringLiteral("wexlo \"\" x")},
        {{QStringLiteral("wexlo"), QStringLiteral("tab\there")},
         QStringLiteral("wexlo \"tab\there\"")},
        {{QStringLiteral("/opt/my tools/wexlo"), QStringLiteral("/start")},
         QStringLiteral("\"/opt/my tools/wexlo\" /start")},
        {{QStringLiteral("wexlo"), QStringLiteral("C:\\logs\\a.log"), QStringLiteral("%temp%")},
         QStringLiteral("wexlo C:\\logs\\a.log %temp%")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BuildCommandLine(r.items), r.line) << r.line.toStdString();
}

// Two lists must never give the same line: quoting keeps a blank inside one argument, and an empty
// argument still leaves "" behind.
TEST(CommandLine, DifferentArgumentListsGiveDifferentLines) {
    // One argument with a blank is not two arguments.
    EXPECT_NE(BuildCommandLine({QStringLiteral("w"), QStringLiteral("a b")}),
              BuildCommandLine({QStringLiteral("w"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_NE(BuildCommandLine({QStringLiteral("w"), QString()}),
              BuildCommandLine({QStringLiteral("w")}));
}

TEST(CommandLine, StoredProcessArguments) {
    // The stored list is saved here and restored at the end, so tests that run later see the real
    // arguments.
    const QStringList old = ProcessArguments();
    SetProcessArguments({});
    EXPECT_EQ(ProcessArgumentCount(), 0);
    EXPECT_EQ(ProcessCommandLine(), QString());
    SetProcessArguments({QStringLiteral("/usr/bin/wexlo")});
    // The count leaves out the first item, the program path, so a list of one item gives zero.
    EXPECT_EQ(ProcessArgumentCount(), 0);
    EXPECT_EQ(ProcessCommandLine(), QStringLiteral("/usr/bin/wexlo"));
    SetProcessArguments(
        {QStringLiteral("/usr/bin/wexlo"), QStringLiteral("/debug"), QStringLiteral("a b")});
    EXPECT_EQ(ProcessArgumentCount(), 2);
    EXPECT_EQ(ProcessCommandLine(), QStringLiteral("/usr/bin/wexlo /debug \"a b\""));
    EXPECT_EQ(ProcessArguments().at(2), QStringLiteral("a b"));
    SetProcessArguments(old);
}
