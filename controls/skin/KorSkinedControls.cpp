/*
 * Draws a push button around a picture and turns mouse, key and focus events into clicks. The
 * input handlers set a few flags (down, pressed, mouse inside, active) and start timers;
 * StateColors reads those flags at paint time, and paintEvent draws the face, then the frame, then
 * the picture. One timer moves the hot face in and out in steps, another repeats clicks while the
 * button is held. Mouse, keys, shortcut and repeat timer all end in Click, which emits the signal
 * and may close the parent dialog.
 */
#include "controls/skin/KorSkinedControls.h"

#include "common/graphics/KorGraphics.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const char* const SThumbSkinPart = "resizebutton";

// Mixes channel by channel, rounding to the nearest: T = 0 gives A, T = 1 gives B, and 100 to 200
// at 0.25 gives 125. The result is opaque, as alpha is not carried over.
QColor Mix(const QColor& A, const QColor& B, double T)
{
    const auto c = [T](int a, int b) { return int(std::lround(a + (b - a) * T)); };
    return QColor(c(A.red(), B.red()), c(A.green(), B.green()), c(A.blue(), B.blue()));
}

// The lower right pair is drawn last, so the top right and bottom left corner pixels take the
// BottomRight colour. Exchanging the two colours turns a raised frame into a sunken one.
void Frame3D(QPainter& P, const QRect& R, const QColor& TopLeft, const QColor& BottomRight)
{
    P.setPen(TopLeft);
    P.drawLine(R.left(), R.bottom(), R.left(), R.top());
    P.drawLine(R.left(), R.top(), R.right(), R.top());
    P.setPen(BottomRight);
    P.drawLine(R.right(), R.top(), R.right(), R.bottom());
    P.drawLine(R.right(), R.bottom(), R.left(), R.bottom());
}

TThumbStateColors ColorsOf(const QColor& Face)
{
    return {Face, AdjustLuminance(Face, 19), AdjustLuminance(Face, -50)};
}

} // namespace

// Works in HSL, so hue and saturation stay. A luminance of 0.5 moved by -50 becomes 0.5 - 50/240,
// about 0.29; near black or white the result stops at 0 or 1.
QColor AdjustLuminance(const QColor& Color, int Delta)
{
    float h = 0, s = 0, l = 0, a = 0;
    Color.toHsl().getHslF(&h, &s, &l, &a);
    const float moved = std::clamp(l + float(Delta) / 240.0f, 0.0f, 1.0f);
    // A grey has no hue and reports -1; 0 takes its place, which changes nothing while the
    // saturation is 0.
    return QColor::fromHslF(h < 0 ? 0 : h, s, moved, a).toRgb();
}

TKorThumbControl::TKorThumbControl(QWidget* Parent)
    : QAbstractButton(Parent), TXSkinClient(this, QString::fromLatin1(SThumbSkinPart))
{
    resize(150, 150);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // FadeStep moves by 0.2 a tick, so a whole fade takes five ticks, about 100 ms.
    fadeTimer_.setInterval(20);
    connect(&fadeTimer_, &QTimer::timeout, this, [this] { FadeStep(); });
    connect(&repeatTimer_, &QTimer::timeout, this, [this] {
        if (down_ || pressed_)
            Click();
    });
    // The signal of the application is used because the button must also react when focus moves
    // between two other widgets.
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget*, QWidget* Now) { FocusChangedTo(Now); });
}

TKorThumbControl::~TKorThumbControl()
{
    // Cut while the object is still whole: QWidget's destructor can change the focus, and QObject
    // would drop the connection only after that, when the members used by the slot are gone.
    disconnect(focusConnection_);
}

// Beyond the focus policy the flag also decides whether a click closes the dialog with ModalResult
// and whether Escape works as the cancel key.
void TKorThumbControl::SetCanFocused(bool Value)
{
    canFocused_ = Value;
    setFocusPolicy(Value ? Qt::StrongFocus : Qt::NoFocus);
}

void TKorThumbControl::SetDown(bool Value)
{
    if (down_ == Value)
        return;
    down_ = Value;
    update();
}

void TKorThumbControl::SetThumbBorder(int Value)
{
    if (thumbBorder_ == Value)
        return;
    thumbBorder_ = Value;
    update();
}

void TKorThumbControl::SetSelected(bool Value)
{
    selected_ = Value;
    update();
}

void TKorThumbControl::SetActive(bool Value)
{
    if (active_ == Value)
        return;
    active_ = Value;
    update();
}

// Only the pointer is compared, so a picture whose content changed in place needs an update() from
// the caller.
void TKorThumbControl::SetPicture(TKorGraphic* Value)
{
    if (picture_ == Value)
        return;
    picture_ = Value;
    update();
}

// With the starting size of 150 x 150 and a border of 8 this is 134 x 134 at (8, 8).
QRect TKorThumbControl::FrameRect() const
{
    return rect().adjusted(thumbBorder_, thumbBorder_, -thumbBorder_, -thumbBorder_);
}

QRect TKorThumbControl::PictureRect(const QRect& Frame, int Width, int Height)
{
    if (Width <= 0 || Height <= 0 || Frame.isEmpty())
        return {};
    // The smaller ratio wins, so both sides fit; small pictures are enlarged too. A 200 x 100
    // picture in a 134 x 134 frame at (8, 8) gets the scale 0.67, so 134 x 67 at (8, 41).
    const double scale = std::min(double(Frame.height()) / Height, double(Frame.width()) / Width);
    const int w = int(std::lround(Width * scale));
    const int h = int(std::lround(Height * scale));
    return {Frame.left() + (Frame.width() - w) / 2, Frame.top() + (Frame.height() - h) / 2, w, h};
}

const TspSkinElement* TKorThumbControl::Part() const
{
    return SkinElement();
}

// The first state that holds wins: disabled, then down, then a running fade, then hot. A pressed
// button counts as down only while the mouse is inside.
TThumbStateColors TKorThumbControl::StateColors() const
{
    const TspSkinElement* part = Part();
    const QPalette pal = palette();
    const auto pick = [](const QColor& C, const QColor& Fallback) { return C.isValid() ? C : Fallback; };
    const QColor normal = part ? pick(part->FaceColor, pal.color(QPalette::Button)) : pal.color(QPalette::Button);
    const QColor hot = part ? pick(part->ActiveFaceColor, normal) : normal.lighter(110);
    // Missing down and disabled faces fall back to the active and the normal one.
    const QColor downFace = part ? pick(part->DownFaceColor, hot) : normal.darker(115);
    const QColor disabled = part ? pick(part->DisabledFaceColor, normal) : normal;
    if (!isEnabled())
        return ColorsOf(disabled);
    if (down_ || (pressed_ && mouseIn_))
        return ColorsOf(downFace);
    // Both ends are left out: at 0 and 1 the tests below choose the face, so a selected or active
    // button stays hot even when the fade is at 0.
    if (fade_ > 0 && fade_ < 1)
        return ColorsOf(Mix(normal, hot, fade_));
    if (mouseIn_ || hasFocus() || selected_ || active_)
        return ColorsOf(hot);
    return ColorsOf(normal);
}

void TKorThumbControl::paintEvent(QPaintEvent*)
{
    ++paintCount_;
    QPainter p(this);
    const TspSkinElement* part = Part();
    const TThumbStateColors colors = StateColors();
    paintedFace_ = part != nullptr;
    if (part) {
        p.fillRect(rect(), colors.Face);
        Frame3D(p, rect().adjusted(0, 0, -1, -1), colors.Highlight, colors.Shadow);
    } else {
        // The plain face: a 1-pixel 3-D frame, darker when down.
        const QColor face = down_ || (pressed_ && mouseIn_) ? palette().color(QPalette::Button).darker(115)
                                                             : palette().color(QPalette::Button);
        p.fillRect(rect(), face);
        Frame3D(p, rect().adjusted(0, 0, -1, -1), palette().color(QPalette::Light), palette().color(QPalette::Dark));
    }

    TKorGraphic* supplied = nullptr;
    if (OnBeforeDrawThumb)
        OnBeforeDrawThumb(this, supplied);
    // The handler gives its graphic away: it is deleted at the end of this paint. It must
    // therefore be a new object each time and never the one set with SetPicture. When supplied, it
    // is shown instead of that one.
    std::unique_ptr<TKorGraphic> owned(supplied);
    TKorGraphic* picture = supplied ? supplied : picture_;
    const QRect frame = FrameRect();
    // The colours are the other way round than on the face, so the picture area looks sunken in a
    // raised button.
    Frame3D(p, frame.adjusted(0, 0, -1, -1), colors.Shadow, colors.Highlight);
    if (picture) {
        const QRect target = PictureRect(frame, picture->GetWidth(), picture->GetHeight());
        // A very long, thin picture can round to a side of 0 and then has nothing to draw.
        if (!target.isEmpty()) {
            if (selected_ && BlendImage) {
                QImage layer(target.size(), QImage::Format_ARGB32_Premultiplied);
                layer.fill(Qt::transparent);
                {
                    // The inner block ends this painter before the layer is drawn onto the button.
                    QPainter lp(&layer);
                    picture->Draw(&lp, QRect(QPoint(0, 0), target.size()));
                }
                p.drawImage(target.topLeft(), layer);
                QColor veil = palette().color(QPalette::Highlight);
                veil.setAlphaF(0.5);
                p.fillRect(target, veil);
            } else {
                picture->Draw(&p, target);
            }
        }
    }
}

void TKorThumbControl::Click()
{
    // The signal goes out before the dialog closes, so handlers still find it open. A ModalResult
    // of 0 leaves it open.
    Q_EMIT clicked(false);
    if (canFocused_ && ModalResult != 0)
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->done(ModalResult);
}

void TKorThumbControl::keyPressEvent(QKeyEvent* Event)
{
    switch (Event->key()) {
    case Qt::Key_Space:
        // The keyboard's own repeat is left out; repeating is the work of repeatTimer_. With
        // AutoRepeatClicks the first click comes at once and the others at each interval.
        if (!Event->isAutoRepeat()) {
            SetDown(true);
            if (AutoRepeatClicks) {
                Click();
                repeatTimer_.start(RepeatInterval);
            }
        }
        Event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Click();
        Event->accept();
        return;
    case Qt::Key_Escape:
        if (Cancel && canFocused_ && isEnabled() && !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            Click();
            Event->accept();
            return;
        }
        break;
    default:
        break;
    }
    // An ignored key goes on to the parent, so a dialog still gets an Escape that this button does
    // not use.
    Event->ignore();
}

void TKorThumbControl::keyReleaseEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Space && !Event->isAutoRepeat()) {
        // Losing the focus clears down_, so a space released after that does not click.
        const bool wasDown = down_;
        // Stopped before Click, whose handler may run an event loop of its own in which the timer
        // would go on clicking.
        StopRepeat();
        SetDown(false);
        if (wasDown)
            Click();
        Event->accept();
        return;
    }
    Event->ignore();
}

void TKorThumbControl::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton) {
        Event->ignore();
        return;
    }
    if (canFocused_)
        setFocus(Qt::MouseFocusReason);
    pressed_ = true;
    if (!down_)
        mouseIn_ = true;
    if (AutoRepeatClicks)
        repeatTimer_.start(RepeatInterval);
    update();
    Event->accept();
}

void TKorThumbControl::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton) {
        Event->ignore();
        return;
    }
    // Releasing outside the button gives up the click.
    const bool click = pressed_ && mouseIn_ && rect().contains(Event->position().toPoint());
    pressed_ = false;
    StopRepeat();
    update();
    if (click)
        Click();
    Event->accept();
}

void TKorThumbControl::enterEvent(QEnterEvent*)
{
    mouseIn_ = true;
    StartFade();
}

void TKorThumbControl::leaveEvent(QEvent*)
{
    // The focused default button keeps its hot face.
    if (!(Default && hasFocus()))
        mouseIn_ = false;
    StartFade();
}

void TKorThumbControl::focusInEvent(QFocusEvent* Event)
{
    QAbstractButton::focusInEvent(Event);
    StartFade();
}

void TKorThumbControl::focusOutEvent(QFocusEvent* Event)
{
    QAbstractButton::focusOutEvent(Event);
    // Without the focus the release of the key may never arrive here, so a held state and its
    // repeat end now.
    pressed_ = false;
    StopRepeat();
    SetDown(false);
    StartFade();
}

bool TKorThumbControl::event(QEvent* Event)
{
    if (Event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(Event);
        // As a dialog key: Enter on the active control, Escape on the Cancel one.
        if (((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && active_ && isEnabled()) ||
            (key->key() == Qt::Key_Escape && Cancel && canFocused_ && key->modifiers() == Qt::NoModifier)) {
            // Accepting a ShortcutOverride makes Qt send the key on as an ordinary key press,
            // which keyPressEvent then handles, instead of matching it against shortcuts.
            Event->accept();
            return true;
        }
    }
    if (Event->type() == QEvent::Shortcut) {
        if (canFocused_)
            setFocus(Qt::ShortcutFocusReason);
        Click();
        return true;
    }
    return QAbstractButton::event(Event);
}

void TKorThumbControl::FocusChangedTo(QWidget* Now)
{
    // The active one is the focused skinned button, else the default.
    if (Now && (qobject_cast<QPushButton*>(Now) || qobject_cast<TKorThumbControl*>(Now)) && Now->window() == window())
        SetActive(Now == this);
    else
        SetActive(Default);
}

void TKorThumbControl::StopRepeat()
{
    repeatTimer_.stop();
}

void TKorThumbControl::StartFade()
{
    const TspSkinElement* part = Part();
    if (part && part->Morphing)
        fadeTimer_.start();
    else {
        fade_ = (mouseIn_ || hasFocus()) ? 1 : 0;
        update();
    }
}

void TKorThumbControl::FadeStep()
{
    const double target = (mouseIn_ || hasFocus()) ? 1.0 : 0.0;
    // Each tick moves from the present value, so a fade that turns round midway goes back from
    // where it is.
    fade_ = target > fade_ ? std::min(1.0, fade_ + 0.2) : std::max(0.0, fade_ - 0.2);
    update();
    // Steps of 0.2 are not exact in binary, hence the tolerance. The exact target is then stored,
    // because StateColors treats only values strictly between 0 and 1 as a running fade.
    if (std::abs(fade_ - target) < 1e-9) {
        fade_ = target;
        fadeTimer_.stop();
    }
}

void TKorThumbControl::SkinChanged()
{
    if (const TspSkinElement* part = Part()) {
        QFont f = font();
        // Name and height are taken over only when the skin sets them, while the bold flag is set
        // or cleared each time.
        if (!part->FontName.isEmpty())
            f.setFamily(part->FontName);
        if (part->FontHeight > 0)
            f.setPixelSize(part->FontHeight);
        f.setBold(part->FontBold);
        setFont(f);
    }
    update();
}
