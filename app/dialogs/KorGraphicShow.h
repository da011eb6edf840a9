#pragma once
// A control that plays a sequence of pictures: it asks its owner for the next picture,
// shows it on black for the show time (stretched to the picture's sound when asked) and
// then asks again.

#include "common/graphics/KorGraphics.h"

#include <QBasicTimer>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>

class TAudioPlayer;

enum TPositionType { ptDefault, ptCustom };

// Where a picture of PictureWidth x PictureHeight goes in Area: ptDefault fits it without
// ever enlarging it and centres it; ptCustom draws it unscaled from Offset.
struct TShowPlacement {
    TGPRect Dest;
    TGPRect Source;
};
TShowPlacement ShowPlacement(TPositionType Type, const TGPRect& Area, int PictureWidth, int PictureHeight,
                             QPoint Offset);

// What painting draws on; the control's own paints a canvas of the graphics engine,
// tests record.
class TShowCanvas {
public:
    virtual ~TShowCanvas() = default;
    virtual void Clear(TGPColor Color) = 0;
    virtual void DrawImagePart(TKorGraphic* Graphic, const TGPRect& Dest, const TGPRect& Source) = 0;
};

// Graphic: a picture the handler keeps (the control copies it), or none with a file in
// Source; AudioFile: its sound; Handled: anything was supplied.
using TKorGraphicShowEvent =
    std::function<void(TKorGraphic*& Graphic, QString& Source, QString& AudioFile, bool& Handled)>;

class TKorGraphicShowControl : public QWidget {
    Q_OBJECT
public:
    explicit TKorGraphicShowControl(QWidget* Parent = nullptr);
    ~TKorGraphicShowControl() override;

    void Start();
    void Stop();
    void FreePictures();

    TPositionType RenderPosType = ptDefault;
    int ShowTime = 5000; // milliseconds
    bool UseAudio = false;
    TKorGraphicShowEvent OnNextGraphic;
    QColor Color = Qt::black; // fills the control while it is not running
    TGPRect RenderRect;       // empty: the client area
    QPoint CustomOffset;

    bool Running() const { return running_; }
    TKorGraphic* Current() const { return current_.get(); }
    // The interval of the running show timer (0 while none runs).
    int TimerInterval() const { return timer_.isActive() ? interval_ : 0; }
    bool TimerActive() const { return timer_.isActive(); }
    TAudioPlayer* AudioPlayer() const { return player_.get(); }

    // One paint onto Canvas (the paint event's work without the widget).
    void PaintTo(TShowCanvas& Canvas);
    // The timer's work.
    void Tick();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void timerEvent(QTimerEvent* Event) override;

private:
    void NextGraphic();

    std::unique_ptr<TKorGraphic> current_;
    std::unique_ptr<TAudioPlayer> player_;
    QBasicTimer timer_;
    int interval_ = 0;
    bool running_ = false;
    bool nextGraphic_ = true;
    bool painting_ = false;
};
