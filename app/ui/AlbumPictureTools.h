#pragma once
// The album window's sound note, rights and print commands of the picture menu. The dialogs
// are reached through IPictureEditDialogs, the sound is played by the main window's shared
// player.

#include <QString>

class QWidget;
class TAlbumFormLogic;
class TAudioPlayer;

// The player of the picture sound notes, as the album window uses it.
class IPictureSoundPlayer {
public:
    virtual ~IPictureSoundPlayer() = default;
    // 0 inactive, 1 stopped, 2 paused, 3 running.
    virtual int GetState() = 0;
    // Stops and clears the player.
    virtual void Stop() = 0;
    virtual void Play(const QString& FileName) = 0;
};

// The sound-note player over an audio player (none: nothing plays).
class TAudioSoundPlayer : public IPictureSoundPlayer {
public:
    explicit TAudioSoundPlayer(TAudioPlayer* Player) : player_(Player) {}
    int GetState() override;
    void Stop() override;
    void Play(const QString& FileName) override;

private:
    TAudioPlayer* player_;
};

class TAlbumPictureTools {
public:
    // Owner: the album window; MainOwner: the main window.
    TAlbumPictureTools(TAlbumFormLogic& Logic, QWidget* Owner, QWidget* MainOwner, IPictureSoundPlayer& Player)
        : logic_(Logic), owner_(Owner), mainOwner_(MainOwner), player_(Player)
    {
    }
    // "So&und recording...": records or edits the current picture's sound note.
    void SoundRecording();
    // "Play": stops a running sound, else plays the current picture's sound note.
    void PlaySound();
    // "Rights...": the current user's effective rights on the first selected picture.
    void Rights();
    // "&Single pictures..." or, with Contact, "C&ontact print..." for the selection.
    void Print(bool Contact);
    // The player's state for the "Play" button.
    int PlayerState() { return player_.GetState(); }

private:
    TAlbumFormLogic& logic_;
    QWidget* owner_;
    QWidget* mainOwner_;
    IPictureSoundPlayer& player_;
};
