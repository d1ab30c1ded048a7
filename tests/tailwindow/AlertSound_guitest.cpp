// Alert sounds: the file-change sound rule with a recording player, and the real Qt Multimedia
// player on files it cannot play (the test machine may have no sound device at all).
#include "tailwindow/AlertSound.h"

#include "settings/uListDef.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>
#include <QWidget>

namespace wexlo {
namespace {

using test::TempDir;

constexpr double Second = 1.0 / 86400;

class RecordingPlayer : public TSoundPlayer {
public:
    void PlayFile(const QString& FileName) override { played << FileName; }
    QStringList played;
};

// A player reports a file it cannot read within a second; the guard only catches a hang.
constexpr int kGuardMs = 10000;

// A short silent mono WAV file.
QByteArray waveBytes() {
    const int samples = 800;
    QByteArray data(samples * 2, '\0');
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        b[0] = char(v & 0xFF);
        b[1] = char(v >> 8);
        return b;
    };
    return "RIFF" + le32(36 + data.size()) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) +
           le32(8000) + le32(16000) + le16(2) + le16(16) + "data" + le32(data.size()) + data;
}

class FileChangeSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        sound = dir.file("change.wav");
        test::writeFile(sound, waveBytes());
        def.SetAlertFileChangeSoundFile(sound);
    }
    bool play(bool minimized, double now) {
        return PlayFileChangeSound(player, def, minimized, last, now);
    }

    TempDir dir;
    QString sound;
    TDefTailFile def;
    RecordingPlayer player;
    TDateTime last = 0;
    const TDateTime t0 = 45000.5;
};

TEST_F(FileChangeSoundTest, QuietDelayCountsFromTheLastChangeHeardOrNot) {
    def.SetAlertFileChangeSoundOnlyIfSince(true);
    def.SetAlertFileChangeSoundOnlyIfSinceDelay(5);
    struct Step {
        double at; // seconds after t0
        bool plays;
    };
    const Step steps[] = {
        {0, true},      // last play 0: long ago
        {1, false},     // one second later
        {5.5, false},   // 4.5 s after the change at 1 s
        {10.5, true},   // exactly the delay since the last change: plays
        {11, false},    //
        {16.25, true},  // 5.25 quiet seconds
        {-3600, true},  // the clock was set back an hour: not held for an hour
        {-3599, false}, // and the rule goes on from there
    };
    int expected = 0;
    for (const Step& s : steps) {
        const TDateTime now = t0 + s.at * Second;
        EXPECT_EQ(play(false, now), s.plays) << "at " << s.at;
        expected += s.plays ? 1 : 0;
        EXPECT_EQ(player.played.size(), expected) << "at " << s.at;
        EXPECT_DOUBLE_EQ(last, now) << "at " << s.at;
    }
    EXPECT_EQ(player.played.value(0), sound);
}

TEST_F(FileChangeSoundTest, WithoutTheDelaySwitchEveryChangePlays) {
    def.SetAlertFileChangeSoundOnlyIfSinceDelay(5);
    EXPECT_TRUE(play(false, t0));
    EXPECT_TRUE(play(false, t0 + Second));
    EXPECT_EQ(player.played.size(), 2);
}

TEST_F(FileChangeSoundTest, OnlyIfMinimizedIsSilentWhileRestoredButRestartsTheClock) {
    def.SetAlertFileChangeSoundOnlyIfMinimized(true);
    def.SetAlertFileChangeSoundOnlyIfSince(true);
    def.SetAlertFileChangeSoundOnlyIfSinceDelay(5);
    EXPECT_FALSE(play(false, t0));
    EXPECT_DOUBLE_EQ(last, t0);
    EXPECT_FALSE(play(true, t0 + 2 * Second)); // minimized now, but within the delay
    EXPECT_TRUE(play(true, t0 + 7 * Second));
    EXPECT_EQ(player.played, QStringList{sound});
}

TEST_F(FileChangeSoundTest, MissingFileFolderOrEmptyNameIsSilent) {
    for (const QString& name : {dir.file("missing.wav"), dir.path(), QString()}) {
        def.SetAlertFileChangeSoundFile(name);
        last = 0;
        EXPECT_FALSE(play(true, t0)) << name.toStdString();
        EXPECT_DOUBLE_EQ(last, t0);
        EXPECT_FALSE(PlaySoundFileIfExists(player, name));
    }
    EXPECT_TRUE(player.played.isEmpty());
    EXPECT_TRUE(PlaySoundFileIfExists(player, sound));
    EXPECT_EQ(player.played, QStringList{sound});
}

TEST(WindowCountsAsMinimized, HiddenAndMinimizedCountRestoredDoesNot) {
    QWidget w;
    EXPECT_TRUE(WindowCountsAsMinimized(&w));
    w.show();
    EXPECT_FALSE(WindowCountsAsMinimized(&w));
    w.showMinimized();
    EXPECT_TRUE(WindowCountsAsMinimized(&w));
    EXPECT_FALSE(WindowCountsAsMinimized(nullptr));
}

// The real player: files it cannot play give a status, never a hang, a crash or a message, and
// the player still takes the next sound.
TEST(MediaSoundPlayer, FilesThatAreNotAudioFailQuietlyAndTheNextSoundStillPlays) {
    TempDir dir;
    const QString text = dir.file("notes.mp3");
    test::writeFile(text, "this is not audio at all\n");
    const QString brokenWave = dir.file("broken.wav");
    test::writeFile(brokenWave, QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
    const QString wave = dir.file("good.wav");
    test::writeFile(wave, waveBytes());

    TMediaSoundPlayer player;
    int failures = 0;
    QObject::connect(&player, &TMediaSoundPlayer::soundFailed, [&](const QString& message) {
        ++failures;
        EXPECT_EQ(message, player.LastError());
    });
    // Each file twice: a file that failed once is read again the next time.
    for (const QString& file : {text, brokenWave, text, brokenWave}) {
        const int before = failures;
        player.PlayFile(file);
        // PlayFile does not wait for the sound: the player's verdict comes after it returned.
        EXPECT_EQ(failures, before) << "PlayFile must not wait for the sound";
        test::waitFor([&] { return failures > before; }, kGuardMs);
        EXPECT_EQ(failures, before + 1) << file.toStdString();
        EXPECT_FALSE(player.LastError().isEmpty());
        EXPECT_NE(player.LastError(), "No sound device");
    }
    // A good sound after the broken ones: no error of its own, whether a device exists or not.
    player.PlayFile(wave);
    const int before = failures;
    // The same file through a sound effect of the test's own: once that one has loaded (or
    // failed), Qt has decoded the file, and the player's own effect had its turn too.
    QSoundEffect reference;
    reference.setSource(QUrl::fromLocalFile(wave));
    EXPECT_TRUE(test::waitFor(
        [&] {
            return reference.status() == QSoundEffect::Ready ||
                   reference.status() == QSoundEffect::Error;
        },
        kGuardMs));
    EXPECT_EQ(reference.status(), QSoundEffect::Ready);
    EXPECT_EQ(failures, before);
    EXPECT_TRUE(player.LastError().isEmpty() || player.LastError() == "No sound device")
        << player.LastError().toStdString();
    // Cut short by the next sound, then the player goes while it may still play.
    player.PlayFile(text);
    player.PlayFile(wave);
}

} // namespace
} // namespace wexlo
