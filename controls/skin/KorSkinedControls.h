#pragma once
// TKorThumbControl: a skinned push button that shows a picture (a thumbnail) in a framed
// area. Its face comes from the skin's "resizebutton" element like the skinned buttons';
// the picture frame takes its 3-D colours from the face of the state.

#include "controls/skin/NewSkinedControls.h"

#include <QAbstractButton>
#include <QColor>
#include <QRect>
#include <QTimer>

#include <functional>

class TKorGraphic;

// (Sender, Graphic): a picture supplied just before drawing, freed after drawing.
using TGraphicProc = std::function<void(QObject* Sender, TKorGraphic*& Graphic)>;

// The colours a state's face gives the picture frame.
struct TThumbStateColors {
    QColor Face;
    QColor Highlight; // luminance +19
    QColor Shadow;    // luminance -50
};
// A colour with its luminance moved by Delta on the 0 to 240 scale, clamped.
QColor AdjustLuminance(const QColor& Color, int Delta);

class TKorThumbControl : public QAbstractButton, public TXSkinClient {
    Q_OBJECT
public:
    explicit TKorThumbControl(QWidget* Parent = nullptr);
    ~TKorThumbControl() override;

    bool CanFocused() const { return canFocused_; }
    void SetCanFocused(bool Value);
    int ModalResult = 0;
    bool Cancel = false;
    bool Default = false;
    bool Down() const { return down_; }
    void SetDown(bool Value);
    int ThumbBorder() const { return thumbBorder_; }
    void SetThumbBorder(int Value);
    bool Selected() const { return selected_; }
    void SetSelected(bool Value);
    TGraphicProc OnBeforeDrawThumb;
    bool Active() const { return active_; }
    void SetActive(bool Value);
    bool BlendImage = false;

    // The picture shown; the owner keeps it. A different one repaints.
    TKorGraphic* Picture() const { return picture_; }
    void SetPicture(TKorGraphic* Value);

    bool AutoRepeatClicks = false;
    int RepeatInterval = 100;

    bool MouseIn() const { return mouseIn_; }
    bool Pressed() const { return pressed_; }
    double Fade() const { return fade_; }
    const QTimer& FadeTimer() const { return fadeTimer_; }

    // Where the picture goes: the client rectangle inset by the border.
    QRect FrameRect() const;
    // The picture's rectangle in the frame: scaled to fit with its proportions (rounded
    // sizes), centred. Empty for an empty picture.
    static QRect PictureRect(const QRect& Frame, int Width, int Height);
    // The state's face and frame colours (disabled, down, active, normal).
    TThumbStateColors StateColors() const;
    // Whether the last paint drew the skin's face (not the plain one).
    bool PaintedFace() const { return paintedFace_; }
    // Counts the paints, so a caller can see whether a change repainted.
    int PaintCount() const { return paintCount_; }

    // Runs the click: the parent dialog's result becomes ModalResult when focusable.
    void Click();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    bool event(QEvent* Event) override;
    void SkinChanged() override;

private:
    void StartFade();
    void FadeStep();
    void FocusChangedTo(QWidget* Now);
    void StopRepeat();
    const TspSkinElement* Part() const;

    bool canFocused_ = true;
    bool down_ = false;
    int thumbBorder_ = 8;
    bool selected_ = false;
    bool active_ = false;
    TKorGraphic* picture_ = nullptr;
    bool mouseIn_ = false;
    bool pressed_ = false;
    double fade_ = 0;
    QTimer fadeTimer_;
    QTimer repeatTimer_;
    bool paintedFace_ = false;
    int paintCount_ = 0;
    QMetaObject::Connection focusConnection_;
};
