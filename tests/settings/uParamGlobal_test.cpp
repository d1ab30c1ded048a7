#include "settings/uParamGlobal.h"

#include "platform/ProtectedData.h"
#include "platform/Registry.h"
#include "settings/uParamFiles.h"
#include "support/TestSupport.h"
#include "util/VantuLog.h"
#include "util/VantuScrambler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace wexlo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

const char* const kSavingOrder[] = {
    "usethread",           "threadprio",        "filterBAmode",       "minimizetotray",
    "removepathontaskbar", "alwaysontop",       "usealphablend",      "autoexpandtree",
    "alphablendvalue",     "pathcombofontname", "showremlineinfo",    "alwaysscroll",
    "neverscrollH",        "allowappESCexit",   "smtpserver",         "smtpserverport",
    "smtplogin",           "smtpfrom",          "smtppassword",       "smtpauth",
    "switchdaycolor",      "daystartat",        "nightstartat",       "tailcolor_day",
    "tailcolor_night",     "filtercolor_day",   "filtercolor_night",  "stoppedcolor_day",
    "stoppedcolor_night",  "guifontcolor_day",  "guifontcolor_night", "guicolor_day",
    "guicolor_night"};

// The main window as the parameters see it: what it holds and every change asked of it.
class FakeWindow : public TailMainWindowLink {
public:
    bool tray = false;
    bool alpha = false;
    int32_t alphaValue = 255;
    QStringList calls;
    std::string log() const { return calls.join(u'|').toStdString(); }

    bool TrayIconEnabled() const override { return tray; }
    void SetTrayIconEnabled(bool enabled) override {
        tray = enabled;
        calls << QStringLiteral("tray %1").arg(enabled);
    }
    bool AlphaBlend() const override { return alpha; }
    void SetAlphaBlend(bool on) override {
        alpha = on;
        calls << QStringLiteral("alpha %1").arg(on);
    }
    int32_t AlphaBlendValue() const override { return alphaValue; }
    void SetAlphaBlendValue(int32_t value) override {
        alphaValue = value;
        calls << QStringLiteral("opacity %1").arg(value);
    }
};

// A private HOME and XDG_CONFIG_HOME, so that the parameters use their default files in it,
// and the trace log beside a private "executable".
class GlobalParams : public ::testing::Test {
protected:
    void SetUp() override {
        oldHome_ = qgetenv("HOME");
        oldXdg_ = qgetenv("XDG_CONFIG_HOME");
        hadXdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toUtf8());
        QDir().mkpath(home_.file("bin"));
        SetExecutableDirForTesting(home_.file("bin"));
    }
    void TearDown() override {
        DebugMode = false;
        TailLog = nullptr;
        SetExecutableDirForTesting(QString());
        qputenv("HOME", oldHome_);
        if (hadXdg_)
            qputenv("XDG_CONFIG_HOME", oldXdg_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    QString registryPath() const { return home_.file(".config/wexlo/registry.reg"); }

    // Writes the global key with the given value lines.
    void writeKey(const QByteArray& lines) {
        writeFile(registryPath(), "Windows Registry Editor Version 5.00\n\n"
                                  "[HKEY_CURRENT_USER\\Software\\Korvane\\KRVTail\\global]\n" +
                                      lines);
    }

    std::optional<QString> storedText(const QString& name) {
        TRegistry reg(RegRootKey::CurrentUser, registryPath());
        if (!reg.OpenKeyReadOnly(QString::fromUtf16(kGlobalParamKey)))
            return std::nullopt;
        return reg.ReadString(name);
    }

    // Every file under the private home whose bytes hold the text (as UTF-8 or UTF-16).
    QStringList filesHolding(const QString& text) const {
        QStringList found;
        const QByteArray utf8 = text.toUtf8();
        const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        QDirIterator it(home_.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = readFile(path);
            if (bytes.contains(utf8) || bytes.contains(utf16))
                found << path;
        }
        return found;
    }

    TempDir home_;

private:
    QByteArray oldHome_;
    QByteArray oldXdg_;
    bool hadXdg_ = false;
};

TEST_F(GlobalParams, WithNoKeyEveryValueTakesItsDefault) {
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "a registry file without the key" : "no registry file");
        if (withFile)
            writeFile(registryPath(),
                      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\x]\n");
        TTailRegParam p;
        FakeWindow window;
        p.SetMainWindow(&window);
        EXPECT_TRUE(p.LoadFromRegistry());
        const TailRegParamRec& r = p.rec;
        EXPECT_TRUE(r.FUseTHREAD);
        EXPECT_EQ(r.FTHREADPrio, 4);
        EXPECT_EQ(r.FFilterBAMode, 1);
        EXPECT_TRUE(r.FMinimizeToTray);
        EXPECT_FALSE(r.FRemovePathonTaskbar);
        EXPECT_FALSE(r.FAlwaysOnTop);
        EXPECT_FALSE(r.FUseAlphaBlend);
        EXPECT_EQ(r.FAlphaBlendValue, 200);
        EXPECT_TRUE(r.AutoExpandTree);
        EXPECT_EQ(r.FPathComboFontName, QStringLiteral("Tahoma"));
        EXPECT_FALSE(r.ShowRemLineInfo);
        EXPECT_FALSE(r.AlwaysScrollV);
        EXPECT_TRUE(r.NeverScrollH);
        EXPECT_TRUE(r.AllowAppESCExit);
        EXPECT_FALSE(r.SwitchDayColor);
        EXPECT_EQ(r.SMTPServer, QString());
        EXPECT_EQ(r.SMTPServerPort, QStringLiteral("25"));
        EXPECT_EQ(r.SMTPLogin, QString());
        EXPECT_EQ(r.SMTPFrom, QString());
        EXPECT_EQ(r.SMTPpassword, QString());
        EXPECT_FALSE(p.StoredPasswordUnreadable());
        EXPECT_EQ(r.SMTPAuth, 1);
        EXPECT_EQ(r.DayStartAt, 8);
        EXPECT_EQ(r.NightStartAt, 20);
        EXPECT_EQ(r.Colors.TailColor_Day, 0xF0FFF0);
        EXPECT_EQ(r.Colors.TailColor_Night, 0xF0FFF0);
        EXPECT_EQ(r.Colors.FilterColor_Day, 0xFFF0F0);
        EXPECT_EQ(r.Colors.FilterColor_Night, 0xFFF0F0);
        EXPECT_EQ(r.Colors.StoppedColor_Day, 0xF0F0FF);
        EXPECT_EQ(r.Colors.StoppedCOlor_Night, 0xF0F0FF);
        EXPECT_EQ(r.Colors.GUIFontColor_Day, 0);
        EXPECT_EQ(r.Colors.GUIFontColor_Night, 0);
        EXPECT_EQ(r.Colors.GUIColor_Day, -16777201);
        EXPECT_EQ(r.Colors.GUIColor_Night, -16777201);
        EXPECT_EQ(r.FPathComboSize, 0);
        // The window followed the setters: only what differed was changed.
        EXPECT_EQ(window.log(), "tray 1|opacity 200");
    }
}

TEST_F(GlobalParams, LoadedValuesAreBoundedAsStated) {
    struct Case {
        QByteArray line;
        std::function<int32_t(const TailRegParamRec&)> field;
        int32_t expected;
    };
    auto alpha = [](const TailRegParamRec& r) { return r.FAlphaBlendValue; };
    auto prio = [](const TailRegParamRec& r) { return r.FTHREADPrio; };
    auto mode = [](const TailRegParamRec& r) { return r.FFilterBAMode; };
    auto auth = [](const TailRegParamRec& r) { return r.SMTPAuth; };
    auto thread = [](const TailRegParamRec& r) { return int32_t(r.FUseTHREAD); };
    auto day = [](const TailRegParamRec& r) { return r.DayStartAt; };
    auto night = [](const TailRegParamRec& r) { return r.NightStartAt; };
    const Case cases[] = {
        {"\"alphablendvalue\"=dword:0000000a", alpha, 50},
        {"\"alphablendvalue\"=dword:00000031", alpha, 50},
        {"\"alphablendvalue\"=dword:00000032", alpha, 50},
        {"\"alphablendvalue\"=dword:000000ff", alpha, 255},
        {"\"alphablendvalue\"=dword:0000012c", alpha, 255},
        {"\"alphablendvalue\"=dword:ffffffff", alpha, 50},
        {"\"usethread\"=dword:00000000", thread, 1},
        {"\"threadprio\"=dword:00000000", prio, 4},
        {"\"threadprio\"=dword:00000008", prio, 4},
        {"\"threadprio\"=dword:ffffffff", prio, 4},
        {"\"threadprio\"=dword:00000001", prio, 1},
        {"\"threadprio\"=dword:00000007", prio, 7},
        {"\"filterBAmode\"=dword:00000004", mode, 1},
        {"\"filterBAmode\"=dword:00000000", mode, 1},
        {"\"filterBAmode\"=dword:00000003", mode, 3},
        {"\"smtpauth\"=dword:00000000", auth, 1},
        {"\"smtpauth\"=dword:fffffffd", auth, 1},
        {"\"smtpauth\"=dword:00000007", auth, 7},
        {"\"daystartat\"=dword:0000001e", day, 30},
        {"\"nightstartat\"=dword:fffffffb", night, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        writeKey(c.line + "\n");
        TTailRegParam p;
        p.LoadFromRegistry();
        EXPECT_EQ(c.field(p.rec), c.expected);
    }
}

TEST_F(GlobalParams, TheWindowFollowsEveryStepOfTheOpacityBound) {
    struct Case {
        QByteArray lines;
        std::string calls;
    };
    const Case cases[] = {
        {"\"alphablendvalue\"=dword:0000000a\n", "tray 1|opacity 10|opacity 50"},
        {"\"alphablendvalue\"=dword:0000012c\n", "tray 1|opacity 300|opacity 255"},
        {"\"alphablendvalue\"=dword:00000080\n\"usealphablend\"=dword:00000001\n"
         "\"minimizetotray\"=dword:00000000\n",
         "alpha 1|opacity 128"},
    };
    for (const Case& c : cases) {
        writeKey(c.lines);
        TTailRegParam p;
        FakeWindow window;
        p.SetMainWindow(&window);
        p.LoadFromRegistry();
        EXPECT_EQ(window.log(), c.calls) << c.lines.toStdString();
    }
}

TEST_F(GlobalParams, AValueOfTheWrongTypeOrEmptyTakesItsDefault) {
    writeKey("\"minimizetotray\"=\"0\"\n"
             "\"neverscrollH\"=\"0\"\n"
             "\"alwaysscroll\"=\"1\"\n"
             "\"alphablendvalue\"=\"100\"\n"
             "\"threadprio\"=hex:01,00,00,00\n"
             "\"smtpserverport\"=\"\"\n"
             "\"pathcombofontname\"=\"\"\n"
             "\"smtpserver\"=dword:00000001\n"
             "\"smtpauth\"=\"2\"\n"
             "\"showremlineinfo\"=dword:00000002\n"
             "\"switchdaycolor\"=dword:ffffffff\n"
             "\"guicolor_day\"=\"255\"\n");
    TTailRegParam p;
    p.LoadFromRegistry();
    EXPECT_TRUE(p.rec.FMinimizeToTray);
    EXPECT_TRUE(p.rec.NeverScrollH);
    EXPECT_FALSE(p.rec.AlwaysScrollV);
    EXPECT_EQ(p.rec.FAlphaBlendValue, 200);
    EXPECT_EQ(p.rec.FTHREADPrio, 4);
    EXPECT_EQ(p.rec.SMTPServerPort, QStringLiteral("25"));
    EXPECT_EQ(p.rec.FPathComboFontName, QStringLiteral("Tahoma"));
    EXPECT_EQ(p.rec.SMTPServer, QString());
    EXPECT_EQ(p.rec.SMTPAuth, 1);
    EXPECT_TRUE(p.rec.ShowRemLineInfo); // any value other than 0 is on
    EXPECT_TRUE(p.rec.SwitchDayColor);
    EXPECT_EQ(p.rec.Colors.GUIColor_Day, -16777201);
}

TEST_F(GlobalParams, EveryValueRoundTripsInTheSavingOrder) {
    TTailRegParam p;
    TailRegParamRec& r = p.rec;
    r.FTHREADPrio = 6;
    r.FUseTHREAD = true;
    r.FMinimizeToTray = false;
    r.FRemovePathonTaskbar = true;
    r.FAlwaysOnTop = true;
    r.FUseAlphaBlend = true;
    r.AutoExpandTree = false;
    r.FAlphaBlendValue = 77;
    r.ShowRemLineInfo = true;
    r.FFilterBAMode = 3;
    r.FPathComboFontName = QStringLiteral("DejaVu Sans \"Mono\" \\ x");
    r.AlwaysScrollV = true;
    r.NeverScrollH = false;
    r.AllowAppESCExit = false;
    r.SwitchDayColor = true;
    r.SMTPServer = QStringLiteral("smtp.example.org");
    r.SMTPServerPort = QStringLiteral("2525");
    r.SMTPLogin = QStringLiteral("me@example.org");
    r.SMTPFrom = QStringLiteral("Wexlo <me@example.org>");
    r.SMTPpassword = QStringLiteral("Pa55 w0rd!");
    r.SMTPAuth = 2;
    r.DayStartAt = 7;
    r.NightStartAt = 21;
    r.Colors = {1, 2, 3, 4, 5, 6, 0x7FFFFFFF, -16777201, -1, 0x00123456};
    r.cmdLine = QStringLiteral("/usr/bin/wexlo a.log");
    r.cmdLineCRC32 = 1234;
    r.FPathComboSize = 12;
    ASSERT_TRUE(p.SaveToRegistry());

    TTailRegParam q;
    q.LoadFromRegistry();
    const TailRegParamRec& s = q.rec;
    EXPECT_EQ(s.FTHREADPrio, 6);
    EXPECT_TRUE(s.FUseTHREAD);
    EXPECT_FALSE(s.FMinimizeToTray);
    EXPECT_TRUE(s.FRemovePathonTaskbar);
    EXPECT_TRUE(s.FAlwaysOnTop);
    EXPECT_TRUE(s.FUseAlphaBlend);
    EXPECT_FALSE(s.AutoExpandTree);
    EXPECT_EQ(s.FAlphaBlendValue, 77);
    EXPECT_TRUE(s.ShowRemLineInfo);
    EXPECT_EQ(s.FFilterBAMode, 3);
    EXPECT_EQ(s.FPathComboFontName, r.FPathComboFontName);
    EXPECT_TRUE(s.AlwaysScrollV);
    EXPECT_FALSE(s.NeverScrollH);
    EXPECT_FALSE(s.AllowAppESCExit);
    EXPECT_TRUE(s.SwitchDayColor);
    EXPECT_EQ(s.SMTPServer, r.SMTPServer);
    EXPECT_EQ(s.SMTPServerPort, r.SMTPServerPort);
    EXPECT_EQ(s.SMTPLogin, r.SMTPLogin);
    EXPECT_EQ(s.SMTPFrom, r.SMTPFrom);
    EXPECT_EQ(s.SMTPpassword, r.SMTPpassword);
    EXPECT_EQ(s.SMTPAuth, 2);
    EXPECT_EQ(s.DayStartAt, 7);
    EXPECT_EQ(s.NightStartAt, 21);
    EXPECT_EQ(s.Colors.TailColor_Day, 1);
    EXPECT_EQ(s.Colors.TailColor_Night, 2);
    EXPECT_EQ(s.Colors.FilterColor_Day, 3);
    EXPECT_EQ(s.Colors.FilterColor_Night, 4);
    EXPECT_EQ(s.Colors.StoppedColor_Day, 5);
    EXPECT_EQ(s.Colors.StoppedCOlor_Night, 6);
    EXPECT_EQ(s.Colors.GUIColor_Day, 0x7FFFFFFF);
    EXPECT_EQ(s.Colors.GUIColor_Night, -16777201);
    EXPECT_EQ(s.Colors.GUIFontColor_Day, -1);
    EXPECT_EQ(s.Colors.GUIFontColor_Night, r.Colors.GUIFontColor_Night);
    // Not stored.
    EXPECT_EQ(s.cmdLine, QString());
    EXPECT_EQ(s.cmdLineCRC32, 0u);
    EXPECT_EQ(s.FPathComboSize, 0);

    // The key holds exactly the listed values, in the saving order, spelled as listed.
    const QList<QByteArray> lines = readFile(registryPath()).split('\n');
    QStringList names;
    for (const QByteArray& line : lines)
        if (line.startsWith('"'))
            names << QString::fromUtf8(line.mid(1, line.indexOf("\"=") - 1));
    QStringList expected;
    for (const char* name : kSavingOrder)
        expected << QString::fromLatin1(name);
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(readFile(registryPath()).contains("\n\"guicolor_night\"=dword:ff00000f\n"));
    EXPECT_TRUE(readFile(registryPath()).contains("\n\"threadprio\"=dword:00000006\n"));
    EXPECT_TRUE(readFile(registryPath()).contains("\n\"smtpserverport\"=\"2525\"\n"));
}

TEST_F(GlobalParams, ThePasswordNeverReachesAFileInTheClear) {
    const QString password = QStringLiteral("Hunter2-s3cr3t");
    ASSERT_TRUE(filesHolding(password).isEmpty());
    TXLog log;
    TailLog = &log;
    DebugMode = true;
    TTailRegParam p;
    p.LoadFromRegistry();
    p.rec.SMTPpassword = password;
    ASSERT_TRUE(p.SaveToRegistry());
    p.LoadFromRegistry();
    EXPECT_EQ(p.rec.SMTPpassword, password);
    ASSERT_TRUE(p.SaveToRegistry());

    const std::optional<QString> stored = storedText("smtppassword");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(ProtectedData::isProtectedForm(*stored));
    EXPECT_TRUE(QFileInfo::exists(home_.file(".config/wexlo/secret.key")));
    EXPECT_EQ(filesHolding(password), QStringList());
    EXPECT_EQ(filesHolding(password.left(8)), QStringList());
    // Nor in the older scrambled form.
    QString scrambled;
    int key = kScramblerSeed;
    for (QChar c : password) {
        int v = key + (c.unicode() & 0xFF);
        if (v >= 256)
            v = v - 256 + kScramblerWrap;
        scrambled += QChar(char16_t(v));
        key = v & 0xFF;
    }
    ASSERT_EQ(UnscramblePassword(scrambled), password);
    EXPECT_EQ(filesHolding(scrambled), QStringList());

    // The trace lines were written, beside the executable, without any value.
    const QString trace = QString::fromLatin1(readFile(home_.file("bin/wexlo_log.txt")));
    const QStringList expected = {
        "Entering : TTailParam.LoadFromRegistry", "Exiting : TTailRegParam.LoadFromRegistry",
        "Entering : TTailRegParam.SaveToRegistry", "Exiting : TTailParam.SaveToRegistry"};
    qsizetype at = 0;
    for (int round = 0; round < 2; ++round)
        for (const QString& line : expected) {
            at = trace.indexOf(line, at);
            ASSERT_GE(at, 0) << line.toStdString() << "\n" << trace.toStdString();
        }
}

// Huge texts are saved and read back by the next start: with a password of 25 million accented
// letters (50 MB in UTF-8) the registry file holds about 70 MB, as the protected form takes four
// thirds of the UTF-8 text, and it is read again.
TEST_F(GlobalParams, HugeTextsAreKeptForTheNextStart) {
    test::HangGuard guard("saving and loading global parameters of huge texts", 120000);
    const QString server(2'000'000, u's');
    const QString password(25'000'000, u'\u00e9');
    {
        TTailRegParam p;
        p.LoadFromRegistry();
        p.rec.SMTPServer = server;
        p.rec.SMTPpassword = password;
        ASSERT_TRUE(p.SaveToRegistry());
    }
    EXPECT_GT(QFileInfo(registryPath()).size(), 64 * 1024 * 1024);
    TTailRegParam q;
    q.LoadFromRegistry();
    EXPECT_TRUE(q.rec.SMTPServer == server);
    EXPECT_TRUE(q.rec.SMTPpassword == password);
    EXPECT_EQ(q.rec.SMTPServerPort, QStringLiteral("25"));
}

TEST_F(GlobalParams, AScrambledPasswordIsReadAndStoredProtectedNext) {
    const QString password = QStringLiteral("old secret");
    QString scrambled;
    int key = kScramblerSeed;
    for (QChar c : password) {
        int v = key + (c.unicode() & 0xFF);
        if (v >= 256)
            v = v - 256 + kScramblerWrap;
        scrambled += QChar(char16_t(v));
        key = v & 0xFF;
    }
    {
        TRegistry reg(RegRootKey::CurrentUser, registryPath());
        ASSERT_TRUE(reg.OpenKey(QString::fromUtf16(kGlobalParamKey), true));
        ASSERT_TRUE(reg.WriteString("smtppassword", scrambled));
        ASSERT_TRUE(reg.Save());
    }
    TTailRegParam p;
    p.LoadFromRegistry();
    EXPECT_EQ(p.rec.SMTPpassword, password);
    ASSERT_TRUE(p.SaveToRegistry());
    const std::optional<QString> stored = storedText("smtppassword");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(ProtectedData::isProtectedForm(*stored));
    EXPECT_EQ(filesHolding(scrambled), QStringList());
    TTailRegParam q;
    q.LoadFromRegistry();
    EXPECT_EQ(q.rec.SMTPpassword, password);
}

TEST_F(GlobalParams, APasswordThatCannotBeTurnedBackStaysStored) {
    TempDir elsewhere;
    const QString foreign = *ProtectedData(elsewhere.file("secret.key")).protect("lost");
    for (const QString& value : {foreign, QStringLiteral("WXP1:not a protected value")}) {
        SCOPED_TRACE(value.toStdString());
        writeKey("\"smtppassword\"=\"" + value.toUtf8() + "\"\n\"smtpserver\"=\"old\"\n");
        TTailRegParam p;
        p.LoadFromRegistry();
        EXPECT_EQ(p.rec.SMTPpassword, QString()); // never read as scrambled text
        EXPECT_TRUE(p.StoredPasswordUnreadable());
        p.rec.SMTPServer = QStringLiteral("new");
        ASSERT_TRUE(p.SaveToRegistry());
        EXPECT_EQ(storedText("smtppassword"), value);
        EXPECT_EQ(storedText("smtpserver"), QStringLiteral("new"));

        // Setting a new password replaces it.
        p.rec.SMTPpassword = QStringLiteral("fresh");
        ASSERT_TRUE(p.SaveToRegistry());
        EXPECT_FALSE(p.StoredPasswordUnreadable());
        EXPECT_NE(storedText("smtppassword"), value);
        TTailRegParam q;
        q.LoadFromRegistry();
        EXPECT_EQ(q.rec.SMTPpassword, QStringLiteral("fresh"));
        EXPECT_FALSE(q.StoredPasswordUnreadable());
        QFile::remove(registryPath());
    }
}

TEST_F(GlobalParams, AFailedSaveIsReportedOnce) {
    writeFile(home_.file(".config/wexlo"), "a file where the folder should be");
    TXLog log;
    TailLog = &log;
    DebugMode = true;
    QStringList reports;
    TTailRegParam p;
    p.SetErrorReporter([&](const QString& m) { reports << m; });
    p.LoadFromRegistry();
    p.rec.SMTPpassword = QStringLiteral("do-not-show");
    EXPECT_FALSE(p.SaveToRegistry());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("Unable to save Wexlo global parameters in registry. Err="))
        << reports[0].toStdString();
    EXPECT_GT(reports[0].size(), 60);
    EXPECT_FALSE(reports[0].contains("do-not-show"));
    EXPECT_EQ(readFile(home_.file(".config/wexlo")), "a file where the folder should be");
    EXPECT_TRUE(
        readFile(home_.file("bin/wexlo_log.txt")).contains("Exiting : TTailParam.SaveToRegistry"));
}

TEST_F(GlobalParams, APasswordThatCannotBeProtectedIsNotWritten) {
    const QString keyFile = home_.file(".config/wexlo/secret.key");
    writeFile(keyFile, QByteArray(32, 'k'));
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile).constData(), 0644), 0);
    writeKey("\"smtppassword\"=\"\"\n\"smtpauth\"=dword:00000002\n");
    QStringList reports;
    TTailRegParam p;
    p.SetErrorReporter([&](const QString& m) { reports << m; });
    p.LoadFromRegistry();
    p.rec.SMTPFrom = QStringLiteral("me@example.org");
    p.rec.SMTPAuth = 5;
    p.rec.SMTPpassword = QStringLiteral("plain-secret");
    EXPECT_FALSE(p.SaveToRegistry());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("secret.key")) << reports[0].toStdString();
    // Values before the password are written, the password and those after it are not.
    EXPECT_EQ(storedText("smtpfrom"), QStringLiteral("me@example.org"));
    EXPECT_EQ(storedText("smtppassword"), QString());
    TRegistry reg(RegRootKey::CurrentUser, registryPath());
    ASSERT_TRUE(reg.OpenKeyReadOnly(QString::fromUtf16(kGlobalParamKey)));
    EXPECT_EQ(reg.ReadInteger("smtpauth"), 2);
    EXPECT_EQ(filesHolding("plain-secret"), QStringList());
    EXPECT_EQ(readFile(keyFile), QByteArray(32, 'k'));
}

TEST_F(GlobalParams, SettersStoreAndMoveTheWindowOnlyWhenItDiffers) {
    TTailRegParam p;
    p.SetPathComboFontName(QString());
    EXPECT_EQ(p.PathComboFontName(), QStringLiteral("Tahoma"));
    p.SetPathComboFontName(QStringLiteral("  "));
    EXPECT_EQ(p.PathComboFontName(), QStringLiteral("  "));
    p.SetMinimizeToTray(true); // no window: stores only
    EXPECT_TRUE(p.MinimizeToTray());

    FakeWindow window;
    window.tray = true;
    p.SetMainWindow(&window);
    p.SetMinimizeToTray(true);
    p.SetMinimizeToTray(false);
    p.SetUseAlphaBlend(false);
    p.SetUseAlphaBlend(true);
    p.SetAlphaBlendValue(255);
    p.SetAlphaBlendValue(10); // no bound here
    p.SetAlwaysOnTop(true);
    p.SetRemovePathonTaskbar(true);
    p.SetTHREADPrio(0);
    p.SetFilterBAMode(9);
    p.SetUseTHREAD(false);
    EXPECT_EQ(window.log(), "tray 0|alpha 1|opacity 10");
    EXPECT_EQ(p.AlphaBlendValue(), 10);
    EXPECT_TRUE(p.AlwaysOnTop());
    EXPECT_TRUE(p.RemovePathonTaskbar());
    EXPECT_EQ(p.THREADPrio(), 0);
    EXPECT_EQ(p.FilterBAMode(), 9);
    EXPECT_FALSE(p.UseTHREAD());

    TTailRegParam copy;
    copy.assign(p);
    EXPECT_EQ(copy.rec.FPathComboFontName, QStringLiteral("  "));
    EXPECT_EQ(copy.rec.FAlphaBlendValue, 10);
    EXPECT_EQ(copy.rec.FFilterBAMode, 9);
}

} // namespace
} // namespace wexlo
