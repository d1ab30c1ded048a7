/*
 * Tests ProtectedData, which turns a secret into text starting "WXP1:" and back, using a 32-byte
 * key file it creates on the first protect. The tests check that values round-trip and that only
 * the same key reads them back. They also check that damaged text is refused with a reason, and
 * that unprotect never creates a key. An unsafe key file must be refused and left as it was.
 * Writers that race to create the key must end up sharing one, and the default key path must
 * follow XDG_CONFIG_HOME.
 */
#include "platform/ProtectedData.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace wexlo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Uses lstat, so a symbolic link reports its own mode and not its target's. It returns 0 when the
// path cannot be examined. Masking with 07777 keeps the permission, setuid, setgid and sticky bits
// and drops the file-type bits.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

TEST(ProtectedData, ValuesRoundTripAndNeverShowTheSecret) {
    TempDir dir;
    const ProtectedData pd(dir.file("wexlo/secret.key"));
    // The secrets cover the empty string, text beyond ASCII with a character outside the BMP,
    // quotes and a backslash, and a 500-character value.
    const QString secrets[] = {QString(), QStringLiteral("secret"),
                               QString::fromUtf16(u"pässwörd \U0001F511 \"'\\"),
                               QString(500, QChar(u'x'))};
    for (const QString& secret : secrets) {
        QString error;
        const std::optional<QString> stored = pd.protect(secret, &error);
        ASSERT_TRUE(stored) << error.toStdString();
        EXPECT_TRUE(ProtectedData::isProtectedForm(*stored));
        EXPECT_TRUE(stored->startsWith("WXP1:"));
        // The empty secret is skipped, because every string contains the empty string.
        if (!secret.isEmpty()) {
            EXPECT_FALSE(stored->contains(secret));
        }
        EXPECT_NE(pd.protect(secret), stored); // a new nonce every time
        EXPECT_EQ(pd.unprotect(*stored, &error), secret) << error.toStdString();
        // Another object on the same key file turns it back too.
        EXPECT_EQ(ProtectedData(dir.file("wexlo/secret.key")).unprotect(*stored), secret);
    }
    // The first protect created the key file with mode 0600, its folder with mode 0700, and a key
    // of exactly 32 bytes.
    EXPECT_EQ(modeOf(dir.file("wexlo/secret.key")), mode_t(0600));
    EXPECT_EQ(modeOf(dir.file("wexlo")), mode_t(0700));
    EXPECT_EQ(QFileInfo(dir.file("wexlo/secret.key")).size(), 32);
    // Nothing but the key file is left in its folder.
    EXPECT_EQ(
        QDir(dir.file("wexlo")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"secret.key"});
}

TEST(ProtectedData, OnlyTheSameKeyTurnsAValueBack) {
    TempDir dir;
    const ProtectedData mine(dir.file("a/secret.key"));
    const ProtectedData other(dir.file("b/secret.key"));
    const QString stored = *mine.protect("secret");
    // b gets its own key first, so the failure below is about a different key and not the
    // missing-key case checked in UnprotectNeverCreatesAKeyFile.
    ASSERT_TRUE(other.protect("x")); // creates b's own key
    QString error;
    EXPECT_EQ(other.unprotect(stored, &error), std::nullopt);
    EXPECT_TRUE(error.contains("another key")) << error.toStdString();

    // The body is everything after the five characters of "WXP1:". Index 10 falls inside that
    // body, so flipping it damages the payload but keeps the prefix.
    const QString body = stored.mid(5);
    QString flipped = stored;
    flipped[10] = flipped[10] == u'A' ? u'B' : u'A';
    // Each entry must be refused with a non-empty reason: no prefix, a bare prefix, text that is
    // not base64, a cut body, one changed character, extra base64 at the end, a non-ASCII
    // character before the body, and a lower-case prefix.
    const QString damaged[] = {
        QString(),
        QStringLiteral("secret"),
        QStringLiteral("WXP1:"),
        QStringLiteral("WXP1:not base64 !"),
        QStringLiteral("WXP1:") + body.left(20),
        flipped,
        stored + QStringLiteral("AAAA"),
        QStringLiteral("WXP1:") + QString::fromUtf16(u"é") + body,
        QStringLiteral("wxp1:") + body,
    };
    for (const QString& text : damaged) {
        SCOPED_TRACE(text.toStdString());
        QString why;
        EXPECT_EQ(mine.unprotect(text, &why), std::nullopt);
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_FALSE(ProtectedData::isProtectedForm(u"secret"));
    EXPECT_FALSE(ProtectedData::isProtectedForm(u""));
}

TEST(ProtectedData, UnprotectNeverCreatesAKeyFile) {
    TempDir dir;
    const QString stored = *ProtectedData(dir.file("a/secret.key")).protect("secret");
    const ProtectedData fresh(dir.file("b/secret.key"));
    QString error;
    EXPECT_EQ(fresh.unprotect(stored, &error), std::nullopt);
    EXPECT_TRUE(error.contains("missing")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.file("b")));
}

TEST(ProtectedData, AnUnsafeKeyFileIsRefusedAndLeftAsItIs) {
    TempDir dir;
    const QString good = dir.file("good/secret.key");
    // A valid key is made first, so the symbolic-link case can point at a sound 32-byte, 0600 key
    // and the refusal comes from the link itself.
    const QString stored = *ProtectedData(good).protect("secret");
    const QByteArray key = readFile(good);
    ASSERT_EQ(key.size(), 32);

    struct Case {
        const char* what;
        const char* reason;
        std::function<void(const QString&)> make;
    };
    // Captures the bytes and the mode by value, so each case's maker stays valid after this helper
    // returns.
    auto bytesWithMode = [](const QByteArray& bytes, mode_t mode) {
        return [bytes, mode](const QString& path) {
            writeFile(path, bytes);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        };
    };
    std::vector<Case> cases = {
        {"31 bytes", "32 bytes", bytesWithMode(key.left(31), 0600)},
        {"33 bytes", "32 bytes", bytesWithMode(key + "x", 0600)},
        {"empty", "32 bytes", bytesWithMode(QByteArray(), 0600)},
        {"group may read", "mode 0640", bytesWithMode(key, 0640)},
        {"others may read", "mode 0604", bytesWithMode(key, 0604)},
        {"group may write", "mode 0620", bytesWithMode(key, 0620)},
        {"a symbolic link", "symbolic link",
         [&](const QString& path) {
             // The parent folder is made first, because a link can only be created in an existing
             // folder.
             QDir().mkpath(QFileInfo(path).absolutePath());
             ASSERT_TRUE(QFile::link(good, path));
         }},
        {"a folder", "not a regular file", [](const QString& path) { QDir().mkpath(path); }},
        {"a named pipe", "not a regular file",
         [](const QString& path) {
             QDir().mkpath(QFileInfo(path).absolutePath());
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }},
    };
    // Changing a file's owner to another uid needs root, so this case is added only when the test
    // runs as root.
    if (::geteuid() == 0)
        cases.push_back({"another user's", "not owned", [&](const QString& path) {
                             bytesWithMode(key, 0600)(path);
                             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4321, 4321), 0);
                         }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir caseDir;
        const QString path = caseDir.file("wexlo/secret.key");
        c.make(path);
        // The contents are kept only for a regular file that is not a link. Reading a FIFO would
        // block waiting for a writer, and a folder cannot be read.
        const QByteArray before = QFileInfo(path).isFile() && !QFileInfo(path).isSymLink()
                                      ? readFile(path)
                                      : QByteArray();
        const mode_t modeBefore = modeOf(path);
        const ProtectedData pd(path);
        QString error;
        EXPECT_EQ(pd.protect("new", &error), std::nullopt);
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        error.clear();
        EXPECT_EQ(pd.unprotect(stored, &error), std::nullopt);
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        // Neither call may repair the file: its mode and its bytes stay as they were.
        EXPECT_EQ(modeOf(path), modeBefore);
        if (!before.isEmpty()) {
            EXPECT_EQ(readFile(path), before);
        }
    }
    EXPECT_EQ(readFile(good), key); // the link's target was not touched
}

TEST(ProtectedData, ProcessesCreatingTheKeyTogetherShareOne) {
    TempDir dir;
    const QString path = dir.file("wexlo/secret.key");
    constexpr int kWriters = 6;
    std::vector<std::optional<QString>> stored(kWriters);
    std::vector<std::thread> threads;
    threads.reserve(kWriters);
    // Six objects, each on its own thread, create the key at the same time. Every result must then
    // decrypt with one later object, so all six used the same key.
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back(
            [&, i] { stored[i] = ProtectedData(path).protect(QString::number(i)); });
    for (std::thread& t : threads)
        t.join();
    const ProtectedData pd(path);
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_TRUE(stored[i]) << i;
        EXPECT_EQ(pd.unprotect(*stored[i]), QString::number(i));
    }
}

TEST(ProtectedData, TheDefaultKeyFileIsInTheConfigurationFolder) {
    // The variable's old value and whether it was set are saved, so it can be restored at the end.
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/some/where");
    EXPECT_EQ(ProtectedData::defaultKeyFilePath(), QStringLiteral("/some/where/wexlo/secret.key"));
    EXPECT_EQ(ProtectedData().keyFilePath(), QStringLiteral("/some/where/wexlo/secret.key"));
    qunsetenv("XDG_CONFIG_HOME");
    // With the variable unset, the path falls back to the home folder's .config.
    EXPECT_EQ(ProtectedData::defaultKeyFilePath(), QDir::homePath() + "/.config/wexlo/secret.key");
    if (hadXdg)
        qputenv("XDG_CONFIG_HOME", oldXdg);
}

} // namespace
} // namespace wexlo
