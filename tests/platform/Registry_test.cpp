/*
 * Tests TRegistry, which keeps registry values in a .reg text file. It reads Windows exports in
 * UTF-16 LE or UTF-8, and Save rewrites the file as UTF-8. Values are read and written under a key
 * opened with OpenKey or OpenKeyReadOnly. Changes stay pending until Save, which takes a lock file
 * next to the registry file and merges them with what the file holds at that moment. Malformed
 * values and files read as missing, and a failed save reports why, keeps the old file and keeps
 * the changes pending. Constructing the object sets lastError when the file is unusable.
 */
#include "platform/Registry.h"

#include "platform/FullDiskTesting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>

#include <random>

#include <sys/stat.h>

namespace wexlo {
namespace {

using test::fixturePath;
using test::readFile;
using test::TempDir;
using test::writeFile;

// A key path written with a leading backslash, relative to the root key given to the constructor.
const QString kGlobal = QStringLiteral("\\Software\\Korvane\\KRVTail\\global");

// exported-utf16.reg is what the registry editor exports: UTF-16 LE with a byte-order mark and
// CR LF line ends, a hex value continued over two lines, an expandable string and a 64-bit
// value. It was made with Python's "utf-16-le" codec.
TEST(Registry, ReadsAWindowsExport) {
    TRegistry r(RegRootKey::CurrentUser, fixturePath("registry/exported-utf16.reg"));
    ASSERT_TRUE(r.OpenKeyReadOnly(kGlobal)) << r.lastError().toStdString();
    EXPECT_EQ(r.ReadInteger("minimizetotray"), 1);
    EXPECT_EQ(r.ReadInteger("alphablendvalue"), 200);
    // A dword above 0x7fffffff reads back as a negative 32-bit integer.
    EXPECT_EQ(r.ReadInteger("guicolor_day"), -16777201);
    EXPECT_EQ(r.ReadString("pathcombofontname"), QStringLiteral("Tahoma"));
    EXPECT_EQ(r.ReadString("smtpserver"), QStringLiteral("mail.example.com"));
    EXPECT_EQ(r.ReadString("note"), QStringLiteral("a \"quoted\" word and C:\\Temp\\logs\\"));
    EXPECT_EQ(r.ReadString("accents"), QStringLiteral("été çà"));
    EXPECT_EQ(r.ReadString(""), QStringLiteral("default text"));
    QByteArray blob;
    for (int i = 0; i < 32; ++i)
        blob.append(char(i));
    EXPECT_EQ(r.ReadBinary("blob"), blob);
    EXPECT_EQ(r.ReadString("expand"), QStringLiteral("%TEMP%"));
    // A 64-bit value exists but is neither an integer, a text nor binary data.
    EXPECT_TRUE(r.ValueExists("big"));
    EXPECT_EQ(r.ReadInteger("big"), std::nullopt);
    EXPECT_EQ(r.ReadBinary("big"), std::nullopt);
    // Names and paths ignore case.
    EXPECT_EQ(r.ReadInteger("MinimizeToTray"), 1);
    EXPECT_TRUE(r.OpenKeyReadOnly("\\SOFTWARE\\korvane\\KRVTAIL\\Global"));
    EXPECT_EQ(r.ReadInteger("THREADPRIO"), 4);

    TRegistry machine(RegRootKey::LocalMachine, fixturePath("registry/exported-utf16.reg"));
    ASSERT_TRUE(machine.OpenKeyReadOnly("\\Software\\Microsoft\\Windows\\CurrentVersion"));
    EXPECT_EQ(machine.ReadString("ProgramFilesDir"), QStringLiteral("C:\\Program Files"));
    // The LocalMachine root sees only the HKEY_LOCAL_MACHINE sections of the same file, so a
    // current user's key does not open there.
    EXPECT_FALSE(machine.OpenKeyReadOnly(kGlobal)); // that key is the current user's
}

TEST(Registry, AValueOfAnotherTypeReadsAsMissing) {
    TempDir dir;
    writeFile(dir.file("r.reg"), "Windows Registry Editor Version 5.00\n\n"
                                 "[HKEY_CURRENT_USER\\k]\n"
                                 "\"text\"=\"1\"\n"
                                 "\"number\"=dword:00000001\n"
                                 "\"bytes\"=hex:01,00,00,00\n");
    TRegistry r(RegRootKey::CurrentUser, dir.file("r.reg"));
    ASSERT_TRUE(r.OpenKey("\\k", false));
    EXPECT_EQ(r.ReadInteger("text"), std::nullopt);
    EXPECT_EQ(r.ReadBinary("text"), std::nullopt);
    EXPECT_EQ(r.ReadString("number"), std::nullopt);
    EXPECT_EQ(r.ReadBinary("number"), std::nullopt);
    EXPECT_EQ(r.ReadInteger("bytes"), std::nullopt);
    EXPECT_EQ(r.ReadString("bytes"), std::nullopt);
    EXPECT_EQ(r.GetDataType("number"), RegDataType::Integer);
    EXPECT_EQ(r.ReadInteger("missing"), std::nullopt);
    EXPECT_FALSE(r.ValueExists("missing"));
}

TEST(Registry, BadFilesGiveMissingValues) {
    // A fixed seed keeps the random bytes the same on every run.
    std::mt19937 gen(7);
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise.append(char(gen() & 0xFF));
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"random bytes", noise},
        {"a UTF-16 mark alone", QByteArray("\xFF\xFE")},
        {"UTF-16 cut in the middle of a character",
         QByteArray("\xFF\xFE[\0H\0K\0", 8) + QByteArray(1, 'C')},
        {"header only", QByteArray("Windows Registry Editor Version 5.00\r\n")},
        {"values without a key", QByteArray("\"v\"=dword:00000001\n")},
        {"damaged lines", QByteArray("[HKEY_CURRENT_USER\\k]\n"
                                     "\"v\"=dword:xyz\n"
                                     "\"v\"=dword:123456789\n"
                                     "\"v\"=\"unterminated\n"
                                     "\"v\"=hex:1,2,zz\n"
                                     "\"v\"=hex(:00\n"
                                     "\"v\"=dword:-1\n"
                                     "\"v\"=\"x\" trailing\n"
                                     "\"v\n"
                                     "[\n"
                                     "[-HKEY_CURRENT_USER\\k]\n"
                                     "\"v\"=dword:00000001\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.file("r.reg"), c.bytes);
        TRegistry r(RegRootKey::CurrentUser, dir.file("r.reg"));
        // Some cases have no key at all, so ValueExists is checked only when the key opens.
        if (r.OpenKey("\\k", false)) {
            EXPECT_FALSE(r.ValueExists("v"));
        }
        EXPECT_EQ(r.ReadInteger("v"), std::nullopt);
        // Such a file is replaced by a sound one on the next save.
        ASSERT_TRUE(r.OpenKey("\\k", true));
        ASSERT_TRUE(r.WriteInteger("w", 5));
        ASSERT_TRUE(r.Save()) << r.lastError().toStdString();
        TRegistry again(RegRootKey::CurrentUser, dir.file("r.reg"));
        ASSERT_TRUE(again.OpenKey("\\k", false));
        EXPECT_EQ(again.ReadInteger("w"), 5);
    }

    TempDir dir;
    TRegistry missing(RegRootKey::CurrentUser, dir.file("none.reg"));
    EXPECT_FALSE(missing.OpenKey(kGlobal, false));
    EXPECT_EQ(missing.ReadString("x"), std::nullopt);
    // The reason for the failure stays readable through lastError after the reads return nothing.
    EXPECT_TRUE(missing.lastError().contains("does not exist"));

    QDir().mkpath(dir.file("folder.reg"));
    TRegistry folder(RegRootKey::CurrentUser, dir.file("folder.reg"));
    // The error is set while the object is constructed, before any key is opened.
    EXPECT_TRUE(folder.lastError().contains("folder")) << folder.lastError().toStdString();
    EXPECT_FALSE(folder.OpenKey(kGlobal, false));
}

TEST(Registry, AFifoInThePlaceOfTheFileIsReportedAndNeverWaitedOn) {
    TempDir dir;
    const QString path = dir.file("fifo.reg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QString refused =
        QStringLiteral("Cannot read \"%1\": it is not a regular file").arg(path);
    // The guard fails the test if the steps below block, for example by opening the FIFO and
    // waiting for a writer.
    test::HangGuard guard("reading and saving a registry file that is a FIFO", 20000);
    TRegistry r(RegRootKey::CurrentUser, path);
    EXPECT_EQ(r.lastError(), refused);
    // The refused file reads as empty, so a key can still be created in memory. Only the save
    // fails.
    ASSERT_TRUE(r.OpenKey(kGlobal, true)) << r.lastError().toStdString();
    ASSERT_TRUE(r.WriteInteger("v", 1));
    QString error;
    EXPECT_FALSE(r.Save(&error));
    // The save's error ends with the same reason the constructor gave.
    EXPECT_TRUE(error.endsWith(refused)) << error.toStdString();
    // The FIFO is left in its place, not replaced by a file.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Registry, ValuesRoundTripThroughTheFile) {
    TempDir dir;
    const QString path = dir.file("sub/registry.reg");
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("C:\\dir\\ \"quoted\" \\\\ end\\"),
        QStringLiteral("two\r\nlines"),
        QString::fromUtf16(u"nul\0inside", 10),
        QString::fromUtf16(u"lone \xD800 surrogate"),
        QString::fromUtf16(u"\U0001F600 and ünïcödé"),
        QStringLiteral("\"=dword:00000001"),
    };
    // Both 32-bit limits are included. -16777201 is saved as dword:ff00000f and INT32_MIN as
    // dword:80000000, as the file checks below show.
    const qint32 numbers[] = {0, 1, -1, 30, -16777201, INT32_MIN, INT32_MAX};
    QByteArray bytes;
    // The value i * 7 wraps through char, so the 300 bytes cover values from 0 to 255.
    for (int i = 0; i < 300; ++i)
        bytes.append(char(i * 7));
    {
        TRegistry r(RegRootKey::CurrentUser, path);
        ASSERT_TRUE(r.OpenKey(kGlobal, true));
        for (size_t i = 0; i < std::size(texts); ++i)
            ASSERT_TRUE(r.WriteString(QStringLiteral("text%1").arg(i), texts[i]));
        for (size_t i = 0; i < std::size(numbers); ++i)
            ASSERT_TRUE(r.WriteInteger(QStringLiteral("number%1").arg(i), numbers[i]));
        ASSERT_TRUE(r.WriteBinary("bytes", bytes));
        ASSERT_TRUE(r.WriteBinary("nothing", QByteArray()));
        ASSERT_TRUE(r.WriteString("", "the default"));
        ASSERT_TRUE(r.WriteString("a \"quoted\\\" name", "x"));
        // Reads see unsaved writes, because values are held in memory until Save.
        EXPECT_EQ(r.ReadString("text1"), QStringLiteral("plain")); // seen before saving
        ASSERT_TRUE(r.Save()) << r.lastError().toStdString();
        EXPECT_FALSE(r.hasPendingChanges());
    }
    TRegistry r(RegRootKey::CurrentUser, path);
    ASSERT_TRUE(r.OpenKeyReadOnly(kGlobal));
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::optional<QString> text = r.ReadString(QStringLiteral("text%1").arg(i));
        ASSERT_TRUE(text) << i;
        // A NUL ends a string value, as in the registry.
        const QString expected = texts[i].section(QChar(0), 0, 0);
        EXPECT_EQ(*text, expected) << i;
    }
    for (size_t i = 0; i < std::size(numbers); ++i)
        EXPECT_EQ(r.ReadInteger(QStringLiteral("number%1").arg(i)), numbers[i]) << i;
    EXPECT_EQ(r.ReadBinary("bytes"), bytes);
    EXPECT_EQ(r.ReadBinary("nothing"), QByteArray());
    EXPECT_EQ(r.ReadString(""), QStringLiteral("the default"));
    // The name is looked up in another letter case, with its quote and backslash escapes intact.
    EXPECT_EQ(r.ReadString("A \"QUOTED\\\" NAME"), QStringLiteral("x"));

    const QByteArray file = readFile(path);
    EXPECT_TRUE(file.startsWith("Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_CURRENT_USER\\Software\\Korvane\\KRVTail\\global]\n"));
    EXPECT_TRUE(file.contains("\n\"number5\"=dword:80000000\n"));
    EXPECT_TRUE(file.contains("\n\"number4\"=dword:ff00000f\n"));
    // Both a backslash and a quote are written with a backslash before them.
    EXPECT_TRUE(file.contains("\n\"text2\"=\"C:\\\\dir\\\\ \\\"quoted\\\" \\\\\\\\ end\\\\\"\n"));
    EXPECT_TRUE(file.contains("\n\"text7\"=\"\\\"=dword:00000001\"\n"));
    EXPECT_TRUE(file.contains("\n\"text3\"=hex(1):")); // a line break never reaches the file
    EXPECT_TRUE(file.contains("\n@=\"the default\"\n"));
    // Lines end in LF only, and text3's CR LF is kept inside its hex(1) form.
    EXPECT_FALSE(file.contains('\r'));
    // There are 3 lines for the header, the blank line and the key, then one line for each of the
    // 8 texts and 7 numbers, and 4 more for bytes, nothing, the default value and the quoted name.
    // No value is split over two lines.
    EXPECT_EQ(file.count('\n'), 3 + 8 + 7 + 4);
}

TEST(Registry, SavingMergesWithWhatOtherProcessesSaved) {
    TempDir dir;
    const QString path = dir.file("registry.reg");
    writeFile(path, readFile(fixturePath("registry/exported-utf16.reg")));

    // Two objects on one file stand for two processes, each holding its own copy read at
    // construction.
    TRegistry a(RegRootKey::CurrentUser, path);
    TRegistry b(RegRootKey::CurrentUser, path);
    ASSERT_TRUE(a.OpenKey(kGlobal, true));
    ASSERT_TRUE(b.OpenKey(kGlobal, true));
    ASSERT_TRUE(a.WriteInteger("threadprio", 7));
    ASSERT_TRUE(a.DeleteValue("smtpserver"));
    ASSERT_TRUE(a.OpenKey("\\Software\\Other", true));
    ASSERT_TRUE(a.WriteString("fromA", "a"));
    ASSERT_TRUE(b.WriteString("pathcombofontname", "Sans"));
    ASSERT_TRUE(b.WriteInteger("alphablendvalue", 99));
    // a saves first, so b's save must read a's result and apply its own changes on top of it.
    ASSERT_TRUE(a.Save()) << a.lastError().toStdString();
    ASSERT_TRUE(b.Save()) << b.lastError().toStdString();
    // b sees a's values once it saved.
    EXPECT_EQ(b.ReadInteger("threadprio"), 7);

    TRegistry r(RegRootKey::CurrentUser, path);
    ASSERT_TRUE(r.OpenKeyReadOnly(kGlobal));
    EXPECT_EQ(r.ReadInteger("threadprio"), 7);
    EXPECT_FALSE(r.ValueExists("smtpserver"));
    EXPECT_EQ(r.ReadString("pathcombofontname"), QStringLiteral("Sans"));
    EXPECT_EQ(r.ReadInteger("alphablendvalue"), 99);
    // Values nobody changed are kept, those of a type we do not read included.
    EXPECT_EQ(r.ReadString("note"), QStringLiteral("a \"quoted\" word and C:\\Temp\\logs\\"));
    EXPECT_EQ(r.ReadString("expand"), QStringLiteral("%TEMP%"));
    // The fixture's 64-bit value keeps its type code through both rewrites, although TRegistry
    // does not read it.
    EXPECT_EQ(r.GetDataType("big"), RegDataType(0xb));
    EXPECT_EQ(r.ReadBinary("blob")->size(), 32);
    EXPECT_TRUE(r.OpenKeyReadOnly("\\Software\\Other"));
    EXPECT_EQ(r.ReadString("fromA"), QStringLiteral("a"));
    TRegistry machine(RegRootKey::LocalMachine, path);
    ASSERT_TRUE(machine.OpenKeyReadOnly("\\Software\\Microsoft\\Windows\\CurrentVersion"));
    EXPECT_EQ(machine.ReadString("ProgramFilesDir"), QStringLiteral("C:\\Program Files"));
    // Rewritten as UTF-8 without a byte-order mark.
    EXPECT_TRUE(readFile(path).startsWith("Windows Registry Editor Version 5.00\n"));
    EXPECT_TRUE(readFile(path).contains("\"accents\"=\"été çà\"\n"));
}

// A string of 20 million characters (with backslashes, quotes and characters beyond ASCII, which
// the file escapes or encodes) is read, saved with the other values and read again whole. Each
// step reads each character a fixed number of times; the guard is far beyond what that takes.
TEST(Registry, AHugeStringIsKeptThroughASave) {
    test::HangGuard guard("reading and saving a registry file of one huge string", 120000);
    TempDir dir;
    const QString path = dir.file("registry.reg");
    const QString piece = QStringLiteral("C:\\Temp\\ \"quoted\" caf\u00e9 \U0001F600 ");
    QString huge;
    // Reserving 20,000,000 characters plus one piece means the final append, which can pass
    // 20,000,000 by less than a piece, never reallocates.
    huge.reserve(20'000'000 + piece.size());
    while (huge.size() < 20'000'000)
        huge += piece;
    {
        TRegistry r(RegRootKey::CurrentUser, path);
        ASSERT_TRUE(r.OpenKey(kGlobal, true));
        ASSERT_TRUE(r.WriteString("smtpserver", huge));
        ASSERT_TRUE(r.WriteInteger("threadprio", 4));
        ASSERT_TRUE(r.Save()) << r.lastError().toStdString();
    }
    TRegistry r(RegRootKey::CurrentUser, path);
    ASSERT_TRUE(r.OpenKey(kGlobal, false)) << r.lastError().toStdString();
    const std::optional<QString> read = r.ReadString("smtpserver");
    ASSERT_TRUE(read);
    // With EXPECT_TRUE, a failure does not print both 20-million-character strings, as EXPECT_EQ
    // would.
    EXPECT_TRUE(*read == huge);
    // A second save rewrites the file around the huge value, so the value must survive being read
    // back from the file too.
    ASSERT_TRUE(r.WriteInteger("threadprio", 5));
    ASSERT_TRUE(r.Save()) << r.lastError().toStdString();
    TRegistry again(RegRootKey::CurrentUser, path);
    ASSERT_TRUE(again.OpenKeyReadOnly(kGlobal));
    EXPECT_TRUE(again.ReadString("smtpserver") == huge);
    EXPECT_EQ(again.ReadInteger("threadprio"), 5);
}

// A key of 200,000 values: every value is found by its name through an index, never by a walk
// through the values before it (which made reading such a file take hours).
TEST(Registry, AKeyOfManyValuesIsReadAndSaved) {
    test::HangGuard guard("reading and saving a key of 200,000 values", 120000);
    constexpr int kValues = 200000;
    TempDir dir;
    const QString path = dir.file("registry.reg");
    // The values are written by hand: "Value" plus i, and i as eight lower-case hex digits.
    QByteArray file = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\k]\n";
    for (int i = 0; i < kValues; ++i)
        file += "\"Value" + QByteArray::number(i) +
                "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\n";
    // A repeated name (in another letter case) replaces the value and keeps its first spelling.
    file += "\"VALUE7\"=dword:00000063\n";
    writeFile(path, file);
    TRegistry r(RegRootKey::CurrentUser, path);
    ASSERT_TRUE(r.OpenKey("\\k", false));
    // A step of 997 samples about 200 names across the key, each looked up in lower case. Value 7
    // reads 99, which is 0x63 from the repeated line.
    for (int i = 0; i < kValues; i += 997)
        ASSERT_EQ(r.ReadInteger(QStringLiteral("value%1").arg(i)), i == 7 ? 99 : i) << i;
    ASSERT_EQ(r.ReadInteger("value7"), 99);
    ASSERT_TRUE(r.DeleteValue("Value0"));
    ASSERT_TRUE(r.WriteInteger("Value199999", -1));
    ASSERT_TRUE(r.Save()) << r.lastError().toStdString();
    const QByteArray saved = readFile(path);
    // The header, the blank line and the key line make 3 lines. With Value0 deleted, 199,999
    // values remain, and the repeated VALUE7 adds no line: 3 + 199,999 = kValues + 2.
    EXPECT_EQ(saved.count('\n'), kValues + 2);
    EXPECT_TRUE(saved.contains("\n\"Value7\"=dword:00000063\n"));
    EXPECT_FALSE(saved.contains("\"Value0\""));
    TRegistry again(RegRootKey::CurrentUser, path);
    ASSERT_TRUE(again.OpenKey("\\k", false));
    EXPECT_EQ(again.ReadInteger("value199999"), -1);
    EXPECT_EQ(again.ReadInteger("value199998"), 199998);
    EXPECT_FALSE(again.ValueExists("value0"));
}

TEST(Registry, AFailedSaveIsReportedAndLeavesTheFileWhole) {
    TempDir dir;
    writeFile(dir.file("plain"), "a regular file");
    {
        // The parent path "plain" is a regular file, so neither the folder nor the file can be
        // made.
        TRegistry r(RegRootKey::CurrentUser, dir.file("plain/registry.reg"));
        ASSERT_TRUE(r.OpenKey(kGlobal, true));
        ASSERT_TRUE(r.WriteInteger("v", 1));
        QString error;
        EXPECT_FALSE(r.Save(&error));
        EXPECT_TRUE(error.contains("plain/registry.reg")) << error.toStdString();
        EXPECT_EQ(r.lastError(), error);
        // A failed save keeps the write pending for a later try.
        EXPECT_TRUE(r.hasPendingChanges());
    }
    {
        QDir().mkpath(dir.file("folder.reg"));
        TRegistry r(RegRootKey::CurrentUser, dir.file("folder.reg"));
        ASSERT_TRUE(r.OpenKey(kGlobal, true));
        ASSERT_TRUE(r.WriteInteger("v", 1));
        EXPECT_FALSE(r.Save());
        // The save must not replace or remove the folder that stands where the file goes.
        EXPECT_TRUE(QFileInfo(dir.file("folder.reg")).isDir());
    }
    {
        // The lock file cannot be made: a folder stands where it goes.
        const QString path = dir.file("locked.reg");
        const QByteArray old = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\k]\n"
                               "\"v\"=dword:00000002\n";
        writeFile(path, old);
        // A folder with something inside cannot be removed as a stale lock, so the lock is never
        // obtained.
        QDir().mkpath(path + ".lock/inside");
        TRegistry r(RegRootKey::CurrentUser, path);
        // The short wait keeps the failing save from taking long.
        r.setLockWait(std::chrono::milliseconds(200));
        ASSERT_TRUE(r.OpenKey("\\k", false));
        ASSERT_TRUE(r.WriteInteger("v", 3));
        EXPECT_FALSE(r.Save());
        EXPECT_EQ(readFile(path), old);
        // The change stays pending and is saved once the lock can be had.
        QDir(path + ".lock").removeRecursively();
        EXPECT_TRUE(r.Save()) << r.lastError().toStdString();
        TRegistry again(RegRootKey::CurrentUser, path);
        ASSERT_TRUE(again.OpenKey("\\k", false));
        EXPECT_EQ(again.ReadInteger("v"), 3);
    }
}

TEST(Registry, KeysOpenByTheRulesOfTheRegistry) {
    TempDir dir;
    writeFile(dir.file("r.reg"), "[HKEY_CURRENT_USER\\a\\b\\c]\n\"v\"=dword:00000001\n");
    TRegistry r(RegRootKey::CurrentUser, dir.file("r.reg"));
    EXPECT_TRUE(r.KeyExists("\\a\\b"));
    // Key paths match without a leading backslash, with a trailing one, and in any letter case.
    EXPECT_TRUE(r.KeyExists("A\\B\\C\\"));
    // Matching is by whole key names, so "\a\bc" is not found through "\a\b\c".
    EXPECT_FALSE(r.KeyExists("\\a\\bc"));
    EXPECT_FALSE(r.OpenKey("\\x", false));
    // A failed open leaves no key open.
    EXPECT_FALSE(r.hasCurrentKey());
    ASSERT_TRUE(r.OpenKey("\\a", false));  // exists because a key below it does
    ASSERT_TRUE(r.OpenKey("b\\c", false)); // relative to the open key
    // The current path is kept without a leading backslash, in the spelling from the file.
    EXPECT_EQ(r.CurrentPath(), QStringLiteral("a\\b\\c"));
    EXPECT_EQ(r.ReadInteger("v"), 1);

    ASSERT_TRUE(r.OpenKeyReadOnly("\\a\\b\\c"));
    // A key opened read-only refuses writes and deletes and leaves the value unchanged.
    EXPECT_FALSE(r.WriteInteger("v", 2));
    EXPECT_FALSE(r.DeleteValue("v"));
    EXPECT_EQ(r.ReadInteger("v"), 1);

    ASSERT_TRUE(r.OpenKey("\\a\\b\\c", false));
    // A value name with a line break is refused, because it could not be written as one line.
    EXPECT_FALSE(r.WriteString("two\nlines", "x"));
    EXPECT_FALSE(r.DeleteValue("missing"));
    // An empty path part between two backslashes, or a line break in a key name, is refused even
    // with create set to true.
    EXPECT_FALSE(r.OpenKey("\\a\\\\b", true));
    EXPECT_FALSE(r.OpenKey("\\a\nb", true));
    // None of the refused calls counted as a change.
    EXPECT_FALSE(r.hasPendingChanges());

    r.CloseKey();
    EXPECT_FALSE(r.WriteInteger("v", 2));
    EXPECT_EQ(r.ReadInteger("v"), std::nullopt);
    // With nothing pending, Save succeeds without writing anything.
    EXPECT_TRUE(r.Save()); // nothing pending: nothing written
}

TEST(Registry, TheDefaultFileFollowsTheConfigurationFolder) {
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/some/where");
    EXPECT_EQ(TRegistry::defaultFilePath(), QStringLiteral("/some/where/wexlo/registry.reg"));
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to the home folder's .config.
    qputenv("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(TRegistry::defaultFilePath(), QDir::homePath() + "/.config/wexlo/registry.reg");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TRegistry::defaultFilePath(), QDir::homePath() + "/.config/wexlo/registry.reg");
    if (hadXdg)
        qputenv("XDG_CONFIG_HOME", oldXdg);
}

TEST(Registry, AValueNotInItsTypesExactFormReadsAsMissing) {
    struct Case {
        const char* data;
        std::optional<qint32> integer;
        std::optional<QByteArray> binary;
    };
    // A dword must be exactly eight hex digits in either case, with nothing before or after them.
    // Hex data must be two-digit bytes separated by single commas, with no trailing comma.
    // Anything else reads as no value at all.
    const Case cases[] = {
        {"dword:0000001e", 30, {}},
        {"DWORD:FFFFFFFF", -1, {}},
        {"dword:0000", {}, {}},
        {"dword:0000001", {}, {}},
        {"dword:", {}, {}},
        {"dword:zz", {}, {}},
        {"dword:0000001e trailing", {}, {}},
        {"dword:0000001ex", {}, {}},
        {"dword:+000001e", {}, {}},
        {"dword: 0000001e", {}, {}},
        {"dword:0x00001e", {}, {}},
        {"hex:01,02,ff", {}, QByteArray("\x01\x02\xff")},
        {"hex:", {}, QByteArray()},
        {"hex:01,0", {}, {}},
        {"hex:01,02,", {}, {}},
        {"hex:01,,02", {}, {}},
        {"hex:1,02", {}, {}},
        {"hex:+f", {}, {}},
        {"hex:01,02 x", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        TempDir dir;
        // Lines end in CR LF, and a sound value follows each case.
        writeFile(dir.file("r.reg"), QByteArray("Windows Registry Editor Version 5.00\r\n\r\n"
                                                "[HKEY_CURRENT_USER\\k]\r\n\"v\"=") +
                                         c.data + "\r\n\"after\"=dword:00000007\r\n");
        TRegistry r(RegRootKey::CurrentUser, dir.file("r.reg"));
        ASSERT_TRUE(r.OpenKeyReadOnly("\\k"));
        EXPECT_EQ(r.ReadInteger("v"), c.integer);
        EXPECT_EQ(r.ReadBinary("v"), c.binary);
        // A malformed value is absent, not present with an unreadable type.
        EXPECT_EQ(r.ValueExists("v"), c.integer || c.binary);
        EXPECT_EQ(r.ReadInteger("after"), 7) << "a damaged line does not hide the next one";
    }
}

// A save whose final write fails (a full disk) must neither report success nor touch the old
// file; the change stays pending and a later save, with room again, writes it.
const QByteArray kOldFile = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\k]\n"
                            "\"v\"=dword:00000002\n";

void expectFailedSaveLeavesTheFile(const QString& path, bool saved, const QString& error) {
    EXPECT_FALSE(saved) << "a save that did not reach the disk reported success";
    // The error names the path in quotes, so a user can tell which file was not saved.
    EXPECT_TRUE(error.startsWith("Cannot save the registry file \"" + path + "\""))
        << error.toStdString();
    EXPECT_EQ(readFile(path), kOldFile) << "the old file is left byte for byte";
    // Only files are listed, hidden ones included, so a leftover lock or temporary file would show
    // up next to the registry file.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QFileInfo(path).fileName()}))
        << "no temporary or lock file is left behind";
}

void addBigValue(TRegistry& r) {
    ASSERT_TRUE(r.OpenKey("\\k", false));
    ASSERT_TRUE(r.WriteInteger("v", 3));
    // Smaller than a stream buffer: the failing write is the last flush of the file.
    ASSERT_TRUE(r.WriteString("big", QString(6000, 'b')));
}

void expectSavedLater(TRegistry& r, const QString& path) {
    // The failed save left the change pending, so this save writes both v and big.
    EXPECT_TRUE(r.hasPendingChanges());
    EXPECT_TRUE(r.Save()) << r.lastError().toStdString();
    TRegistry again(RegRootKey::CurrentUser, path);
    ASSERT_TRUE(again.OpenKey("\\k", false));
    EXPECT_EQ(again.ReadInteger("v"), 3);
    EXPECT_EQ(again.ReadString("big"), QString(6000, 'b'));
}

TEST(Registry, SaveOnAFullDiskIsReportedAndKeepsTheOldFile_FileSizeLimit) {
    TempDir dir;
    const QString path = dir.file("d/registry.reg");
    writeFile(path, kOldFile);
    TRegistry r(RegRootKey::CurrentUser, path);
    addBigValue(r);
    // The save runs in a child process that may write at most 4096 bytes to a file. The 6000
    // characters of big cannot fit, so the final write fails there. The parent's object is
    // untouched and still holds the change.
    const test::ChildSave child =
        test::saveInChildWithFileSizeLimit(4096, [&](QString* error) { return r.Save(error); });
    ASSERT_TRUE(child.ran);
    expectFailedSaveLeavesTheFile(path, child.ok, child.error);
    expectSavedLater(r, path);
}

TEST(Registry, SaveOnAFullDiskIsReportedAndKeepsTheOldFile_SmallTmpfs) {
    TempDir dir;
    QDir().mkpath(dir.file("mnt"));
    // The tmpfs is mounted only where the system allows it. Otherwise the test is skipped.
    test::SmallTmpfs fs(dir.file("mnt"), 64);
    if (!fs.mounted())
        GTEST_SKIP() << "no full file system to test on: " << fs.reason().toStdString()
                     << " (the file-size-limit variant still runs)";
    const QString path = dir.file("mnt/d/registry.reg");
    writeFile(path, kOldFile);
    TRegistry r(RegRootKey::CurrentUser, path);
    addBigValue(r);
    // The filler takes the remaining space after the old file and the object already exist, so
    // only the save runs out of room.
    ASSERT_TRUE(test::fillFileSystem(dir.file("mnt/filler")));
    QString error;
    const bool saved = r.Save(&error);
    expectFailedSaveLeavesTheFile(path, saved, error);
    EXPECT_EQ(r.lastError(), error);
    // Removing the filler frees room, so the later save can succeed.
    QFile::remove(dir.file("mnt/filler"));
    expectSavedLater(r, path);
}

TEST(Registry, ALockLeftByADeadOwnerOrWithNoOwnerIsTakenAtOnce) {
    QProcess exited;
    // Running a short command and waiting for it to end gives a pid whose process is gone.
    exited.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(exited.waitForStarted(10000));
    const qint64 deadPid = exited.processId();
    ASSERT_TRUE(exited.waitForFinished(10000));
    // The lock contents are empty, a record naming the dead pid and this host, and blank lines.
    const QByteArray contents[] = {
        {},
        QByteArray::number(deadPid) + "\nwexlo\n" + QSysInfo::machineHostName().toUtf8() + "\n",
        "\n\n",
    };
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.toStdString());
        TempDir dir;
        const QString path = dir.file("registry.reg");
        writeFile(path, kOldFile);
        writeFile(path + ".lock", content);
        // The lock file is backdated so it looks old, not freshly made.
        ASSERT_TRUE(test::backdate(path + ".lock"));
        TRegistry r(RegRootKey::CurrentUser, path);
        // With a wait of zero, the save succeeds only if it takes such a lock at once instead of
        // waiting for it to expire.
        r.setLockWait(std::chrono::milliseconds(0));
        ASSERT_TRUE(r.OpenKey("\\k", false));
        ASSERT_TRUE(r.WriteInteger("v", 3));
        ASSERT_TRUE(r.Save()) << r.lastError().toStdString();
        // The lock is released after the save, so its file is gone.
        EXPECT_FALSE(QFileInfo::exists(path + ".lock"));
        TRegistry again(RegRootKey::CurrentUser, path);
        ASSERT_TRUE(again.OpenKey("\\k", false));
        EXPECT_EQ(again.ReadInteger("v"), 3);
    }
}

TEST(Registry, ALiveOwnerOfTheLockMakesTheSaveFailWithAReport) {
    TempDir dir;
    const QString path = dir.file("registry.reg");
    writeFile(path, kOldFile);
    QLockFile owner(path + ".lock");
    // This process holds the lock. Its pid is alive, so the lock must not be treated as stale.
    ASSERT_TRUE(owner.tryLock(0));
    TRegistry r(RegRootKey::CurrentUser, path);
    // The save waits up to 300 ms for the lock, then gives up with a report.
    r.setLockWait(std::chrono::milliseconds(300));
    ASSERT_TRUE(r.OpenKey("\\k", false));
    ASSERT_TRUE(r.WriteInteger("v", 3));
    QString error;
    EXPECT_FALSE(r.Save(&error));
    EXPECT_TRUE(error.contains("another process holds the lock file")) << error.toStdString();
    EXPECT_EQ(readFile(path), kOldFile);
    owner.unlock();
    // Once the lock is released, the change that stayed pending is saved.
    EXPECT_TRUE(r.Save()) << r.lastError().toStdString();
    TRegistry again(RegRootKey::CurrentUser, path);
    ASSERT_TRUE(again.OpenKey("\\k", false));
    EXPECT_EQ(again.ReadInteger("v"), 3);
}

} // namespace
} // namespace wexlo
