#pragma once
// The window that plays a generated slideshow package inside the program: the movie
// player sized to the show's stage, scaled down with its proportions where the screen is
// too small, and a Close button below it.

#include "controls/media/MoviePlayer.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>

#include <memory>

extern const char* const SFlashPlayerMissing; // "Macromedia FlashPlayer not installed."

class TFormFlashPreview_ : public QDialog {
    Q_OBJECT
public:
    // Raises SFlashPlayerMissing when no movie player can be made.
    TFormFlashPreview_(QWidget* Owner, std::unique_ptr<TspSkinData> Skin);
    ~TFormFlashPreview_() override;

    // Client width := width + 32, height := height + the button's height + 48.
    void SetStage(int Width, int Height);
    void SetMovie(const QString& Path);
    QSize StageSize() const { return stage_; }
    const QString& Movie() const { return movie_; }

    // The player's place and the button's for a client area: the stage at (16, 16), or
    // scaled down and centred above the button when the area is too small for it.
    struct TPlacement {
        QRect Player;
        QRect Button;
    };
    static TPlacement Place(QSize Client, QSize Stage, QSize Button);

    IMoviePlayer* Player() const { return player_.get(); }
    QWidget* ShockwaveFlashEx = nullptr;
    TXspSkinButton* btnOK;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::unique_ptr<TspSkinData> skin_;
    std::unique_ptr<IMoviePlayer> player_;
    QSize stage_{640, 480};
    QString movie_;
};
