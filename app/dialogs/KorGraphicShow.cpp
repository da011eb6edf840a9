/*
 * Shows one picture at a time, with paints and a timer driving each other. Start fetches a picture
 * through OnNextGraphic and requests a paint; PaintTo draws it, arms the timer and sets
 * nextGraphic_; the timer then calls Tick, which fetches again and requests the next paint.
 * NextGraphic returns at once unless nextGraphic_ is set, so a new fetch has to wait for a paint.
 * Stop breaks the loop by stopping the timer and clearing running_.
 */
#include "app/dialogs/KorGraphicShow.h"

#include "controls/media/MultimediaLib.h"

#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

// Works relative to Area's corner and adds the corner last. A 1600x1200 picture in an 800x800 area
// gets scale min(800/1200, 800/1600) = 0.5, so it becomes 800x600 at (0, 100).
TShowPlacement ShowPlacement(TPositionType Type, const TGPRect& Area, int PictureWidth, int PictureHeight,
                             QPoint Offset)
{
    TShowPlacement placement;
    // Keeps the divisions below from dividing by zero; the placement goes back without any
    // position set.
    if (PictureWidth <= 0 || PictureHeight <= 0)
        return placement;
    if (Type == ptDefault) {
        const double scale =
            std::min(double(Area.Height) / PictureHeight, double(Area.Width) / PictureWidth);
        // The cap keeps small pictures at their own size: 200x100 in 800x800 gives scale 4, yet
        // stays 200x100 and lands at (300, 350).
        const int width = std::min(int(PictureWidth * scale), PictureWidth);
        const int height = std::min(int(PictureHeight * scale), PictureHeight);
        placement.Dest = {(Area.Width - width) / 2, (Area.Height - height) / 2, width, height};
        placement.Source = {0, 0, PictureWidth, PictureHeight};
    } else {
        // Dest and Source share one size, so nothing is scaled; what passes the right or bottom
        // edge is cut. At offset 700 in an 800 wide area, a 300 wide picture shows its left 100
        // pixels.
        const int width = std::min(Area.Width - Offset.x(), PictureWidth);
        const int height = std::min(Area.Height - Offset.y(), PictureHeight);
        placement.Dest = {Offset.x(), Offset.y(), width, height};
        placement.Source = {0, 0, width, height};
    }
    placement.Dest.X += Area.X;
    placement.Dest.Y += Area.Y;
    return placement;
}

namespace {

class TKorShowCanvas : public TShowCanvas {
public:
    explicit TKorShowCanvas(QPainter* Painter) : canvas_(TKorCanvas::CreateFromDC(Painter)) {}
    void Clear(TGPColor Color) override { canvas_->Clear(Color); }
    void DrawImagePart(TKorGraphic* Graphic, const TGPRect& Dest, const TGPRect& Source) override
    {
        canvas_->DrawImagePart(Graphic, Dest, Source.X, Source.Y, Source.Width, Source.Height,
                               platform::imaging::UnitPixel, nullptr, nullptr, nullptr);
    }

private:
    std::unique_ptr<TKorCanvas> canvas_;
};

} // namespace

TKorGraphicShowControl::TKorGraphicShowControl(QWidget* Parent)
    : QWidget(Parent), player_(std::make_unique<TAudioPlayer>())
{
    // Qt then does not erase the background before a paint, so PaintTo has to clear the canvas
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TKorGraphicShowControl::~TKorGraphicShowControl()
{
    timer_.stop();
    FreePictures();
}

void TKorGraphicShowControl::Start()
{
    running_ = true;
    NextGraphic();
    update();
}

void TKorGraphicShowControl::Stop()
{
    timer_.stop();
    running_ = false;
}

void TKorGraphicShowControl::FreePictures()
{
    current_.reset();
}

void TKorGraphicShowControl::NextGraphic()
{
    if (!nextGraphic_)
        return;
    // Dropped before the handler is asked, so a handler that supplies nothing leaves a black
    // screen.
    current_.reset();
    TKorGraphic* graphic = nullptr;
    QString source;
    QString audio;
    bool handled = false;
    if (OnNextGraphic)
        OnNextGraphic(graphic, source, audio, handled);
    if (handled) {
        try {
            // A sound still active from the previous picture is closed before the file name
            // changes.
            if (player_->GetActive())
                player_->SetActive(false);
            player_->SetFileName(audio);
            player_->SetActive(true);
        } catch (const Exception&) {
            // A sound that cannot be played leaves the picture without it.
            try {
                player_->SetActive(false);
            } catch (const Exception&) {
            }
        }
        // A picture from the handler wins over a file name; the file is tried only when there is
        // no picture.
        if (graphic)
            current_ = graphic->Clone();
        else if (!source.isEmpty() && QFileInfo::exists(source) && GetKorGraphicManager()->CanLoadFile(source)) {
            try {
                current_ = GetKorGraphicManager()->LoadGraphicFromFile(source, false);
            } catch (const Exception&) {
                current_.reset();
            }
        }
    }
    // Cleared even when nothing was supplied; the next paint sets it again and the handler is
    // asked after the show time.
    nextGraphic_ = false;
}

void TKorGraphicShowControl::PaintTo(TShowCanvas& Canvas)
{
    // A paint that arrives while another is under way leaves without drawing or touching the
    // timer.
    if (painting_)
        return;
    painting_ = true;
    if (!running_) {
        Canvas.Clear(TGPColor(Color.rgba()));
        painting_ = false;
        return;
    }
    if (current_) {
        const TGPRect area = RenderRect.Width > 0 && RenderRect.Height > 0 ? RenderRect
                                                                           : TGPRect{0, 0, width(), height()};
        const TShowPlacement placement =
            ShowPlacement(RenderPosType, area, current_->GetWidth(), current_->GetHeight(), CustomOffset);
        Canvas.Clear(0xFF000000);
        Canvas.DrawImagePart(current_.get(), placement.Dest, placement.Source);
    } else {
        Canvas.Clear(0xFF000000);
    }
    // Every paint of a running show restarts the timer, so the show time counts from the latest
    // paint.
    timer_.stop();
    nextGraphic_ = true;
    int time = ShowTime;
    if (UseAudio && player_->GetActive()) {
        try {
            // Whichever is longer wins: with ShowTime 5000, a duration of 12 gives 12000 and a
            // duration of 3 stays at 5000.
            time = std::max(player_->GetDuration() * 1000, ShowTime);
            player_->Play();
        } catch (const Exception&) {
            time = ShowTime;
        }
    }
    // A zero interval would make the timer fire on every pass of the event loop.
    interval_ = std::max(time, 1);
    timer_.start(interval_, this);
    painting_ = false;
}

void TKorGraphicShowControl::Tick()
{
    if (!running_) {
        timer_.stop();
        return;
    }
    NextGraphic();
    update();
}

void TKorGraphicShowControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TKorShowCanvas canvas(&painter);
    PaintTo(canvas);
}

void TKorGraphicShowControl::timerEvent(QTimerEvent* Event)
{
    if (Event->timerId() == timer_.timerId())
        Tick();
    else
        QWidget::timerEvent(Event);
}
