#include "tailwindow/AlertSound.h"

#include "settings/uListDef.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>
#include <QWidget>

namespace wexlo {

namespace {

// A RIFF file of the WAVE form, judged by its first twelve bytes.
bool isWaveFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

} // namespace

TMediaSoundPlayer::TMediaSoundPlayer(QObject* parent) : QObject(parent) {}

TMediaSoundPlayer::~TMediaSoundPlayer() {
    // The media player refers to its output: it goes first.
    FPlayer.reset();
    FOutput.reset();
    FEffect.reset();
}

void TMediaSoundPlayer::fail(TSource from, const QString& message) {
    // One broken file can report several errors; the first says why. A player's error can also
    // arrive after the next sound went to the other player.
    if (FSoundFailed || from != FPlaying)
        return;
    FSoundFailed = true;
    FLastError = message.isEmpty() ? QStringLiteral("The sound could not be played") : message;
    emit soundFailed(FLastError);
}

void TMediaSoundPlayer::stopAll() {
    if (FEffect)
        FEffect->stop();
    if (FPlayer)
        FPlayer->stop();
}

void TMediaSoundPlayer::PlayFile(const QString& FileName) {
    stopAll();
    FSoundFailed = false;
    FLastError.clear();
    // Without a device the players still run (and report a file they cannot decode), so the
    // missing device is only the first status of the sound.
    if (QMediaDevices::defaultAudioOutput().isNull())
        FLastError = QStringLiteral("No sound device");
    const QUrl source = QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath());
    if (isWaveFile(FileName)) {
        if (!FEffect) {
            FEffect = std::make_unique<QSoundEffect>();
            connect(FEffect.get(), &QSoundEffect::statusChanged, this, [this] {
                if (FEffect->status() == QSoundEffect::Error)
                    fail(TSource::Effect, QStringLiteral("The sound file could not be decoded"));
            });
        }
        FPlaying = TSource::Effect;
        // Cleared first, so that the file is read again: it may have been replaced or fixed.
        FEffect->setSource(QUrl());
        FEffect->setSource(source);
        FEffect->play();
        return;
    }
    if (!FPlayer) {
        FOutput = std::make_unique<QAudioOutput>();
        FPlayer = std::make_unique<QMediaPlayer>();
        FPlayer->setAudioOutput(FOutput.get());
        connect(FPlayer.get(), &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString& text) { fail(TSource::Player, text); });
    }
    FPlaying = TSource::Player;
    FPlayer->setSource(QUrl());
    FPlayer->setSource(source);
    FPlayer->play();
}

bool SoundFileExists(const QString& SoundFile) {
    return !SoundFile.isEmpty() && QFileInfo(SoundFile).isFile();
}

bool PlaySoundFileIfExists(TSoundPlayer& Player, const QString& SoundFile) {
    if (!SoundFileExists(SoundFile))
        return false;
    Player.PlayFile(SoundFile);
    return true;
}

bool PlayFileChangeSound(TSoundPlayer& Player, const TBaseTailFile& Def, bool ApplicationMinimized,
                         TDateTime& LastPlaySoundDT, TDateTime NowDT) {
    bool allowed = true;
    if (Def.GetAlertFileChangeSoundOnlyIfMinimized() && !ApplicationMinimized)
        allowed = false;
    if (allowed && Def.GetAlertFileChangeSoundOnlyIfSince()) {
        // Counted in whole milliseconds: day fractions cannot hold a second exactly, and a
        // delay equal to the elapsed time must let the sound play.
        const qint64 elapsedMs = qRound64((NowDT - LastPlaySoundDT) * 86400000.0);
        const qint64 delayMs = qint64(Def.GetAlertFileChangeSoundOnlyIfSinceDelay()) * 1000;
        if (elapsedMs >= 0 && elapsedMs < delayMs)
            allowed = false;
    }
    bool played = false;
    if (allowed)
        played = PlaySoundFileIfExists(Player, Def.GetAlertFileChangeSoundFile());
    LastPlaySoundDT = NowDT;
    return played;
}

bool WindowCountsAsMinimized(const QWidget* Window) {
    return Window && (Window->isMinimized() || !Window->isVisible());
}

} // namespace wexlo
