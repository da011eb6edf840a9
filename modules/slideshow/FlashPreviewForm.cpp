/*
 * Plays a movie in a dialog with one button below it. Callers set the stage and the movie first
 * and then run the dialog; the final places of player and button are worked out in showEvent, once
 * the screen's limits are known.
 */
#include "modules/slideshow/FlashPreviewForm.h"

#include "common/base/XClasses.h"
#include "controls/dialogs/DialogHelpers.h"

#include <QScreen>

#include <algorithm>
#include <cmath>

const char* const SFlashPlayerMissing = "Macromedia FlashPlayer not installed.";

TFormFlashPreview_::TFormFlashPreview_(QWidget* Owner, std::unique_ptr<TspSkinData> Skin)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      skin_(Skin ? std::move(Skin) : std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("FormFlashPreview_"));
    setWindowTitle(QStringLiteral("Preview"));
    // Without a player the constructor throws, so a finished dialog has one and SetMovie can use
    // player_ unchecked.
    player_ = CreateMoviePlayer(this);
    if (!player_)
        throw Exception(QString::fromLatin1(SFlashPlayerMissing));
    ShockwaveFlashEx = player_->Widget();
    ShockwaveFlashEx->setObjectName(QStringLiteral("ShockwaveFlashEx"));
    btnOK = new TXspSkinButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->SetSkinData(skin_.get());
    btnOK->setText(QStringLiteral("Close"));
    btnOK->resize(75, 25);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    resize(862, 613);
    skin_->Bind(this);
}

TFormFlashPreview_::~TFormFlashPreview_()
{
    if (player_)
        player_->Stop();
}

void TFormFlashPreview_::SetStage(int Width, int Height)
{
    stage_ = QSize(Width, Height);
    // The 48 are three gaps of 16: above the stage, between stage and button, and below the
    // button. A 640 x 480 stage with a button 25 high gives 672 x 553.
    resize(Width + 32, Height + btnOK->height() + 48);
}

void TFormFlashPreview_::SetMovie(const QString& Path)
{
    movie_ = Path;
    player_->LoadMovie(0, Path);
}

TFormFlashPreview_::TPlacement TFormFlashPreview_::Place(QSize Client, QSize Stage, QSize Button)
{
    TPlacement p;
    const int roomW = Client.width() - 32;
    const int roomH = Client.height() - Button.height() - 48;
    // Example: client 800 x 600, stage 1024 x 768, button 75 x 25. The room is 768 x 527, the
    // scale 527/768, the player 703 x 527 at (48, 16) and the button at (362, 559). An empty stage
    // is not scaled, which also keeps the divisions from zero.
    if (Stage.width() > 0 && Stage.height() > 0 && (roomH < Stage.height() || roomW < Stage.width())) {
        const double scale = std::min(double(roomW) / Stage.width(), double(roomH) / Stage.height());
        const int w = int(std::lround(Stage.width() * scale));
        const int h = int(std::lround(Stage.height() * scale));
        // Centred in the area above the button.
        const int areaH = Client.height() - Button.height() - 16;
        const int top = std::max(0, (areaH - h) / 2);
        p.Player = QRect((Client.width() - w) / 2, top, w, h);
        p.Button = QRect(QPoint((Client.width() - Button.width()) / 2, h + 2 * top), Button);
    } else {
        p.Player = QRect(QPoint(16, 16), Stage);
        p.Button = QRect(QPoint((Client.width() - Button.width()) / 2, Stage.height() + 32), Button);
    }
    return p;
}

void TFormFlashPreview_::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    QSize client = size();
    // The screen limits the window.
    if (QScreen* s = screen()) {
        // The window is cut to the screen's free area before placing, so Place scales the stage
        // down exactly when the cut leaves too little room for it. An uncut window made by
        // SetStage fits its stage unscaled.
        const QSize room = s->availableSize();
        client = client.boundedTo(room);
        if (client != size())
            resize(client);
    }
    const TPlacement p = Place(client, stage_, btnOK->size());
    ShockwaveFlashEx->setGeometry(p.Player);
    btnOK->setGeometry(p.Button);
    CenterOnForm(this, parentWidget() ? parentWidget()->window() : nullptr);
}
