// Alert sounds: the window's one hidden sound player, and the rule that decides whether the
// file-change sound may be heard now.
//
// Sounds play in the background and never report to the user: a missing file plays nothing,
// and a file the player cannot read, or a machine without a sound device, only leaves the
// reason in the player's LastError().
#pragma once

#include "util/VantuTypes.h"

#include <QObject>
#include <QString>

#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QSoundEffect;
class QWidget;

namespace wexlo {

class TBaseTailFile;

// Plays sound files asynchronously. A new sound cuts the one still playing.
class TSoundPlayer {
public:
    virtual ~TSoundPlayer() = default;
    // Starts playing FileName and returns at once; errors are kept, never raised.
    virtual void PlayFile(const QString& FileName) = 0;
};

// The player of the program, on Qt Multimedia: WAV files through a sound effect (decoded by Qt
// itself, so they play without any codec installed), every other file through a media player.
// Both are made at the first sound that needs them. UI thread only.
class TMediaSoundPlayer : public QObject, public TSoundPlayer {
    Q_OBJECT

public:
    explicit TMediaSoundPlayer(QObject* parent = nullptr);
    ~TMediaSoundPlayer() override;

    void PlayFile(const QString& FileName) override;

    // Why the last sound could not be heard: "No sound device" from the start when the system
    // lists none, replaced by the player's first error; empty while nothing went wrong. Errors
    // of the player arrive after PlayFile has returned.
    const QString& LastError() const { return FLastError; }

signals:
    // The player gave up on the last sound (at most once per sound); Message is LastError().
    void soundFailed(const QString& Message);

private:
    // Which of the two players plays the last sound: an error of the other one belongs to an
    // earlier sound and is not this sound's.
    enum class TSource { None, Effect, Player };
    void fail(TSource from, const QString& message);
    void stopAll();

    std::unique_ptr<QSoundEffect> FEffect;
    std::unique_ptr<QAudioOutput> FOutput;
    std::unique_ptr<QMediaPlayer> FPlayer;
    QString FLastError;
    bool FSoundFailed = false;
    TSource FPlaying = TSource::None;
};

// True when SoundFile names an existing regular file (not a folder, device or pipe).
bool SoundFileExists(const QString& SoundFile);

// Gives SoundFile to the player when the file exists; true when it did.
bool PlaySoundFileIfExists(TSoundPlayer& Player, const QString& SoundFile);

// The file-change sound rule. Def holds the current entry's own settings, or the default
// definition's when no entry is current. The sound stays silent when Def asks for it only while
// minimized and ApplicationMinimized is false, when Def asks for a quiet delay and fewer
// seconds than that delay have passed since LastPlaySoundDT, or when the sound file does not
// exist; otherwise Player plays it. In every case LastPlaySoundDT becomes NowDT, so the delay
// counts from the last file change, heard or not. A NowDT before LastPlaySoundDT (the clock was
// set back) counts as a delay long past. True when the player was given the file.
bool PlayFileChangeSound(TSoundPlayer& Player, const TBaseTailFile& Def, bool ApplicationMinimized,
                         TDateTime& LastPlaySoundDT, TDateTime NowDT);

// Whether a main window counts as minimized for the file-change sound: minimized, or hidden
// (in the notification area).
bool WindowCountsAsMinimized(const QWidget* Window);

} // namespace wexlo
