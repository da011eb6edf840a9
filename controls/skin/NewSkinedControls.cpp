/*
 * Paints and runs a family of Qt widgets whose look comes from a TspSkinData. A widget carries the
 * name of a skin element; TXSkinClient looks the element up by that name on each use and turns
 * skin changes into SkinChanged and a repaint. Where buttons show images, the Qt style draws an
 * empty face, and image and caption are then placed by the shared DrawFace and LayoutButtonFace.
 * Check box and slider add a grayed state on top of the Qt value, and the combo box keeps its
 * history in the registry between Loaded and its destructor.
 */
#include "controls/skin/NewSkinedControls.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "controls/skin/ImageListAccess.h"
#include "platform/registry/Registry.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTabBar>
#include <QUuid>

#include <cmath>

namespace {

// TRect ends one past the last pixel, while QRect::right() is the last pixel itself, so the ends
// are built from width and height: (2, 3) with 10 x 5 gives 2, 3, 12, 8.
TRect ToTRect(const QRect& r)
{
    return MakeTRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

// The font of a skin element, added to the control's own font.
QFont ElementFont(const TspSkinElement* e, QFont font)
{
    if (!e)
        return font;
    if (!e->FontName.isEmpty())
        font.setFamily(e->FontName);
    if (e->FontHeight > 0)
        font.setPixelSize(e->FontHeight);
    // Bold is only added: a control whose own font is bold stays bold under an element that is
    // not.
    if (e->FontBold)
        font.setBold(true);
    return font;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Button faces

void LayoutButtonFace(int Layout, const TRect& R, int ImageWidth, int ImageHeight, int Margin, int Spacing,
                      int TextWidth, int TextHeight, int& ImageX, int& ImageY, int& TextX, int& TextY)
{
    // All divisions here are whole numbers, so an odd rest moves the middle toward the top left.
    const int cx = R.Left + (R.Right - R.Left) / 2;
    const int cy = R.Top + (R.Bottom - R.Top) / 2;
    if (Margin == -1) {
        // Margin -1 centres image, spacing and caption as one block; w and h are half its length.
        // Image 16, spacing 4 and text 60 give w = 40, so around cx = 50 the image starts at 10
        // and the text at 30. With an odd total the halves lose a pixel and the gap is one
        // narrower.
        const int w = (TextWidth + ImageWidth + Spacing) / 2;
        const int h = (TextHeight + ImageHeight + Spacing) / 2;
        switch (Layout) {
        case blGlyphLeft:
            ImageX = cx - w, ImageY = cy - ImageHeight / 2, TextX = cx + w - TextWidth, TextY = cy - TextHeight / 2;
            break;
        case blGlyphRight:
            ImageX = cx + w - ImageWidth, ImageY = cy - ImageHeight / 2, TextX = cx - w, TextY = cy - TextHeight / 2;
            break;
        case blGlyphTop:
            ImageX = cx - ImageWidth / 2, ImageY = cy - h, TextX = cx - TextWidth / 2, TextY = cy + h - TextHeight;
            break;
        default:
            ImageX = cx - ImageWidth / 2, ImageY = cy + h - ImageHeight, TextX = cx - TextWidth / 2, TextY = cy - h;
            break;
        }
        return;
    }
    // With a fixed margin the image sticks to its edge and the caption follows it. For an image on
    // the right with R.Right = 100, width 16, margin 4, spacing 4 and text 60, the image starts at
    // 80 and the text at 16.
    switch (Layout) {
    case blGlyphLeft:
        ImageX = R.Left + Margin, ImageY = cy - ImageHeight / 2;
        TextX = ImageX + ImageWidth + Spacing, TextY = cy - TextHeight / 2;
        break;
    case blGlyphRight:
        ImageX = R.Right - ImageWidth - Margin, ImageY = cy - ImageHeight / 2;
        TextX = ImageX - Spacing - TextWidth, TextY = cy - TextHeight / 2;
        break;
    case blGlyphTop:
        ImageX = cx - ImageWidth / 2, ImageY = R.Top + Margin;
        TextX = cx - TextWidth / 2, TextY = ImageY + ImageHeight + Spacing;
        break;
    default:
        ImageX = cx - ImageWidth / 2, ImageY = R.Bottom - ImageHeight - Margin;
        TextX = cx - TextWidth / 2, TextY = ImageY - Spacing - TextHeight;
        break;
    }
}

namespace {

// Lays out and draws image and caption; DrawImage draws the image at a point.
void DrawFace(QPainter* canvas, const TRect& r, int margin, int spacing, int layout, const QString& caption,
              int iw, int ih, bool pressed, bool wordWrap, const std::function<void(int, int)>& drawImage)
{
    // Wrapping is done only with the image on top; in the other layouts the caption stays on one
    // line.
    wordWrap = wordWrap && layout == blGlyphTop;
    const QFontMetrics fm(canvas->font());
    const int tw = fm.horizontalAdvance(caption);
    const int th = fm.height();
    int ix = 0, iy = 0, tx = 0, ty = 0;
    LayoutButtonFace(layout, r, iw, ih, margin, spacing, tw, th, ix, iy, tx, ty);
    // The pressed look moves image and caption together by one pixel. In the wrapped branch this
    // reaches only the image's X, because its Y and the text box are set anew there.
    if (pressed)
        ++ix, ++iy, ++tx, ++ty;
    if (wordWrap) {
        iy = r.Top;
        // Starts as far below the image as the image is below the edge: with r.Top = 2 and an
        // image 32 high the text begins at 36. The -1 turns the exclusive ends of TRect into the
        // inclusive ones of QRect.
        QRect box(QPoint(r.Left, 2 * r.Top + ih), QPoint(r.Right - 1, r.Bottom - 1));
        const QRect wrapped = fm.boundingRect(box, Qt::TextWordWrap | Qt::AlignHCenter, caption);
        if (wrapped.height() > th) {
            // Text that would run over the bottom is moved up: a box at 36 with 30 pixels of text
            // in a rectangle ending at 60 is 6 over and starts at 30.
            const int over = box.top() + wrapped.height() - r.Bottom;
            if (over > 0)
                box.translate(0, -over);
            box.setHeight(wrapped.height());
            canvas->drawText(box, Qt::TextWordWrap | Qt::AlignHCenter, caption);
        } else {
            canvas->drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, caption);
        }
    } else if (!caption.isEmpty()) {
        const QRect box(tx, ty, tw + 2, th);
        canvas->drawText(box, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }
    // Drawn after the caption, so the image stays on top where a long wrapped caption was moved up
    // into it.
    if (iw > 0 && ih > 0)
        drawImage(ix, iy);
}

} // namespace

void DrawImageListButtonFace(QPainter* Canvas, const TRect& ClientRect, int Margin, int Spacing, int Layout,
                             const QString& Caption, TXImageList* ImageList, int ImageIndex, bool Pressed,
                             bool Enabled, bool WordWrap)
{
    // An index outside the list gives an image of size 0 and nothing is drawn for it, but Spacing
    // still counts in the layout of the caption.
    const bool valid = ImageList && ImageIndex >= 0 && ImageIndex < ImageListCount(ImageList);
    const int iw = valid ? ImageListWidth(ImageList) : 0;
    const int ih = valid ? ImageListHeight(ImageList) : 0;
    DrawFace(Canvas, ClientRect, Margin, Spacing, Layout, Caption, iw, ih, Pressed, WordWrap,
             [&](int x, int y) { DrawImageListImage(ImageList, Canvas, x, y, ImageIndex, Enabled); });
}

void DrawGlyphButtonFace(QPainter* Canvas, const TRect& ClientRect, int Margin, int Spacing, int Layout,
                         const QString& Caption, const QImage& Glyph, int NumGlyphs, int GlyphNumber, bool Pressed)
{
    // A count below 1 is taken as 1, which also avoids a division by zero.
    const int n = std::max(1, NumGlyphs);
    const int iw = Glyph.isNull() ? 0 : Glyph.width() / n;
    const int ih = Glyph.isNull() ? 0 : Glyph.height();
    DrawFace(Canvas, ClientRect, Margin, Spacing, Layout, Caption, iw, ih, Pressed, false, [&](int x, int y) {
        // GlyphNumber counts from 1. In a strip 64 wide with 4 glyphs, number 2 copies the columns
        // 16 to 31. A number past the end takes the last glyph, so a strip of one also serves for
        // the disabled state.
        const int cell = std::clamp(GlyphNumber, 1, n) - 1;
        Canvas->drawImage(QPoint(x, y), Glyph.copy(cell * iw, 0, iw, ih));
    });
}

// Asks the whole chain of parents. The walk does not stop at a window, so a dialog counts as
// disabled while the window that owns it is. Null counts as disabled.
bool IsEffectivelyEnabled(const QWidget* Control)
{
    if (!Control)
        return false;
    for (const QWidget* w = Control; w; w = w->parentWidget())
        if (!w->isEnabled())
            return false;
    return true;
}

QColor SkinFontColor(const TspSkinData* SkinData, const QString& Element, const QWidget* Control, bool Down,
                     bool MouseIn)
{
    const TspSkinElement* e = SkinData ? SkinData->GetElement(Element) : nullptr;
    const bool enabled = IsEffectivelyEnabled(Control);
    if (!e) {
        // Without an element the palette of the control is used, so Control must not be null on
        // this way.
        const QPalette& p = Control->palette();
        return enabled ? p.color(QPalette::Active, QPalette::ButtonText) : p.color(QPalette::Disabled, QPalette::ButtonText);
    }
    if (!enabled)
        return e->DisabledFontColor;
    // The down colour needs the mouse inside as well; a button held down with the mouse elsewhere
    // gets the normal colour.
    if (Down && MouseIn)
        return e->DownFontColor;
    if (MouseIn)
        return e->ActiveFontColor;
    return e->FontColor;
}

// ---------------------------------------------------------------------------------------
// Skin binding

TXSkinClient::TXSkinClient(QWidget* Self, const QString& SkinDataName) : self_(Self)
{
    // The name is put on the widget itself, so Self must already be built as a QWidget.
    // SkinElement reads the name back at each call, so giving the widget another name switches its
    // element without a new binding.
    SetSkinDataName(Self, SkinDataName);
}

void TXSkinClient::SetSkinData(TspSkinData* Value)
{
    if (skinData_ == Value)
        return;
    // The old skin is left completely before the new one is bound, so the widget never answers to
    // the signals of two skins.
    QObject::disconnect(connection_);
    if (skinData_)
        skinData_->Unbind(self_);
    skinData_ = Value;
    if (Value) {
        // Bound, so the skin data takes its style back from the control when it goes first.
        Value->Bind(self_);
        // With self_ as the context the connection also ends when the widget is destroyed.
        connection_ = QObject::connect(Value, &TspSkinData::SkinChanged, self_, [this] {
            SkinChanged();
            self_->update();
        });
    }
    // Called for a null skin too, so each SkinChanged has to cope with a SkinElement of null.
    SkinChanged();
    self_->update();
}

const TspSkinElement* TXSkinClient::SkinElement() const
{
    // Looked up each time and not kept, so no pointer from an earlier skin stays behind. Null
    // means no skin, and the callers then fall back to palette and own font.
    return skinData_ ? skinData_->GetElement(SkinDataNameOf(self_)) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Popup menu, label, bars

TXspSkinPopupMenu::TXspSkinPopupMenu(QWidget* Parent) : QMenu(Parent) {}

void TXspSkinPopupMenu::Open(const QPoint& At)
{
    popup(At);
}

void TXspSkinPopupMenu::Popup(int X, int Y)
{
    // The handler runs before the menu opens, so it can still fill or change the items. The
    // rectangle of -1 marks a popup asked for by point.
    if (OnPopup2)
        OnPopup2(this, X, Y, MakeTRect(-1, -1, -1, -1), false);
    Open(QPoint(X, Y));
}

void TXspSkinPopupMenu::Popup2(QWidget*, int X, int Y)
{
    if (OnPopup2)
        OnPopup2(this, X, Y, MakeTRect(-1, -1, -1, -1), false);
    Open(QPoint(X, Y));
}

void TXspSkinPopupMenu::PopupFromRect(const TRect& R, bool AShowUp)
{
    // Asked for by rectangle, so here the point is the part set to -1.
    if (OnPopup2)
        OnPopup2(this, -1, -1, R, AShowUp);
    // Opening upwards needs the height of the menu, measured after the handler so that its items
    // count: a rectangle at Top 300 and a menu 120 high open at 180.
    Open(AShowUp ? QPoint(R.Left, R.Top - sizeHint().height()) : QPoint(R.Left, R.Bottom));
}

void TXspSkinPopupMenu::PopupFromRect2(QWidget*, const TRect& R, bool AShowUp)
{
    if (OnPopup2)
        OnPopup2(this, -1, -1, R, AShowUp);
    Open(AShowUp ? QPoint(R.Left, R.Top - sizeHint().height()) : QPoint(R.Left, R.Bottom));
}

TXspSkinStdLabel::TXspSkinStdLabel(QWidget* Parent) : QLabel(Parent), TXSkinClient(this, QStringLiteral("stdlabel")) {}

void TXspSkinStdLabel::SetSkinFontStyle(TFontStyles Value)
{
    if (skinFontStyle_ == Value)
        return;
    skinFontStyle_ = Value;
    SkinChanged();
    update();
}

// Built up from the application's font and not from the label's present one; otherwise a style
// that was taken off again would stay on the label.
void TXspSkinStdLabel::SkinChanged()
{
    // The skin's font first, then the added styles (styles are only added).
    QFont f = ElementFont(SkinElement(), QApplication::font(this));
    if (skinFontStyle_ & FontStyleBit(fsBold))
        f.setBold(true);
    if (skinFontStyle_ & FontStyleBit(fsItalic))
        f.setItalic(true);
    if (skinFontStyle_ & FontStyleBit(fsUnderline))
        f.setUnderline(true);
    if (skinFontStyle_ & FontStyleBit(fsStrikeOut))
        f.setStrikeOut(true);
    setFont(f);
    // The colour is changed only when there is an element; without one the palette stays as it is.
    if (const TspSkinElement* e = SkinElement()) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, e->FontColor);
        setPalette(p);
    }
}

TXspSkinToolBar::TXspSkinToolBar(QWidget* Parent)
    : QFrame(Parent), TXSkinClient(this, QStringLiteral("toolpanel")), layout_(new QHBoxLayout(this))
{
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(1);
    // This stretch stays the last item of the layout and keeps the controls packed to the left.
    layout_->addStretch(1);
    setAutoFillBackground(true);
}

void TXspSkinToolBar::AddControl(QWidget* Control)
{
    Control->setParent(this);
    // count() - 1 is the place of the stretch, so the new control goes in front of it and behind
    // those added earlier.
    layout_->insertWidget(layout_->count() - 1, Control);
}

// Calls may be nested; painting of the bar, its speed buttons and its bevels resumes when the
// counts are back at 0. EndUpdate lowers the count of each such child it finds, so the children
// should be the same at both calls.
void TXspSkinToolBar::BeginUpdate()
{
    ++updateCount_;
    for (QObject* c : children()) {
        if (auto* b = qobject_cast<TXspSkinSpeedButton*>(c))
            b->ChangeUpdateCount(1);
        else if (auto* v = qobject_cast<TXspSkinBevel*>(c))
            v->ChangeUpdateCount(1);
    }
}

void TXspSkinToolBar::EndUpdate()
{
    if (--updateCount_ <= 0)
        repaint();
    for (QObject* c : children()) {
        if (auto* b = qobject_cast<TXspSkinSpeedButton*>(c)) {
            b->ChangeUpdateCount(-1);
            // A paint skipped while the count was up is not made up by itself, hence the repaint
            // as soon as it is down again.
            if (b->UpdateCount() <= 0)
                b->repaint();
        } else if (auto* v = qobject_cast<TXspSkinBevel*>(c)) {
            v->ChangeUpdateCount(-1);
            if (v->UpdateCount() <= 0)
                v->repaint();
        }
    }
}

void TXspSkinToolBar::AutoSizeButtons()
{
    const QFontMetrics fm(font());
    for (QObject* c : children()) {
        auto* w = qobject_cast<QWidget*>(c);
        if (!w)
            continue;
        QString text;
        // The speed button is tested before QAbstractButton, which it also is. Its full caption is
        // measured, as the shown one may be cut to the present width.
        if (auto* b = qobject_cast<TXspSkinSpeedButton*>(w))
            text = b->FullCaption();
        else if (auto* ab = qobject_cast<QAbstractButton*>(w))
            text = ab->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else
            text = w->windowTitle();
        // Text width in the bar's font plus a fixed 40 pixels: a caption 35 wide makes a control
        // 75 wide.
        w->setFixedWidth(fm.horizontalAdvance(text) + 40);
    }
}

void TXspSkinToolBar::paintEvent(QPaintEvent* Event)
{
    if (updateCount_ > 0)
        return;
    QFrame::paintEvent(Event);
}

void TXspSkinToolBar::contextMenuEvent(QContextMenuEvent* Event)
{
    // A handler that sets handled ends the event here; otherwise the base class treats it as
    // usual. The status bar and the panels follow the same rule.
    bool handled = false;
    if (OnContextPopup)
        OnContextPopup(this, Event->pos(), handled);
    if (!handled)
        QFrame::contextMenuEvent(Event);
}

TXspSkinStatusBar::TXspSkinStatusBar(QWidget* Parent)
    : QStatusBar(Parent), TXSkinClient(this, QStringLiteral("statusbar"))
{
}

void TXspSkinStatusBar::contextMenuEvent(QContextMenuEvent* Event)
{
    bool handled = false;
    if (OnContextPopup)
        OnContextPopup(this, Event->pos(), handled);
    if (!handled)
        QStatusBar::contextMenuEvent(Event);
}

// ---------------------------------------------------------------------------------------
// Buttons

TXspSkinButton::TXspSkinButton(QWidget* Parent) : QPushButton(Parent), TXSkinClient(this, QStringLiteral("button"))
{
    setAttribute(Qt::WA_Hover);
}

TXImageList* TXspSkinButton::ImageList() const
{
    return ImageListFromObject(imageList_.data());
}

void TXspSkinButton::SetImageList(TXImageList* Value)
{
    imageList_ = ImageListObject(Value);
}

void TXspSkinButton::SetFlat(bool Value)
{
    flat_ = Value;
    // A flat button lets its parent show through, so it must not claim to paint all its pixels;
    // otherwise Qt would not draw the background under it first.
    setAttribute(Qt::WA_OpaquePaintEvent, !Value);
    setAutoFillBackground(!Value);
    update();
}

void TXspSkinButton::SkinChanged()
{
    // A flat button changes state at once, not animated.
    setProperty("Morphing", SkinElement() && SkinElement()->Morphing && !flat_);
}

void TXspSkinButton::paintEvent(QPaintEvent*)
{
    const bool mouseIn = underMouse();
    // A checked button counts as held down only when it belongs to a group, that is with
    // GroupIndex other than 0.
    const bool heldInGroup = isChecked() && GroupIndex != 0;
    const bool down = isDown() || heldInGroup;
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The face is left out in one case only: flat, without the mouse over it and not held in a
    // group.
    paintedFace_ = !(flat_ && !mouseIn && !heldInGroup);
    // Without an image list the style can draw face, caption and icon in one go.
    if (!ImageList() && paintedFace_) {
        p.drawControl(QStyle::CE_PushButton, opt);
        return;
    }
    if (paintedFace_) {
        // Text and icon are taken out so the style draws the bare face; the caption would
        // otherwise appear twice.
        opt.text.clear();
        opt.icon = QIcon();
        p.drawControl(QStyle::CE_PushButton, opt);
    }
    // A flat button at rest shows the parent's background (it is transparent) and no face.
    const TspSkinElement* e = SkinElement();
    p.setFont(ElementFont(e, font()));
    p.setPen(SkinFontColor(SkinData(), SkinDataNameOf(this), this, down, mouseIn));
    const TRect client = ToTRect(style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this));
    // The one-pixel shift needs a painted face, the down state and the mouse inside.
    DrawImageListButtonFace(&p, client, Margin, Spacing, Layout, text(), ImageList(), imageIndex_,
                            paintedFace_ && down && mouseIn, IsEffectivelyEnabled(this), false);
}

TXspSkinMenuButton::TXspSkinMenuButton(QWidget* Parent)
    : QToolButton(Parent), TXSkinClient(this, QStringLiteral("menubutton"))
{
    setPopupMode(QToolButton::MenuButtonPopup);
    setAttribute(Qt::WA_Hover);
}

TXImageList* TXspSkinMenuButton::ImageList() const
{
    return ImageListFromObject(imageList_.data());
}

void TXspSkinMenuButton::SetImageList(TXImageList* Value)
{
    imageList_ = ImageListObject(Value);
}

void DrawResizeButtonArrow(QPainter* Canvas, const TRect& Box, const QColor& Color)
{
    const int cx = Box.Left + (Box.Right - Box.Left) / 2;
    const int cy = Box.Top + (Box.Bottom - Box.Top) / 2;
    Canvas->save();
    Canvas->setRenderHint(QPainter::Antialiasing, false);
    Canvas->setPen(Qt::NoPen);
    Canvas->setBrush(Color);
    // Three rows of 5, 3 and 1 pixels, each centred on cx, make an arrow pointing down.
    // Antialiasing is off so the rows keep sharp edges.
    for (int i = 0; i < 3; ++i) {
        const int w = 5 - 2 * i;
        Canvas->drawRect(QRect(cx - w / 2, cy + i, w, 1));
    }
    Canvas->restore();
}

void TXspSkinMenuButton::paintEvent(QPaintEvent* Event)
{
    // Without images the style draws the whole button, arrow included.
    if (!ImageList()) {
        QToolButton::paintEvent(Event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    const bool menuOpen = isDown() && menu() && menu()->isVisible();
    const bool mouseIn = underMouse();
    // Decided by the present element name at each paint, so the same button can change its kind
    // when it is renamed.
    const bool resize = SkinDataNameOf(this) == QLatin1String("resizebutton");
    if (resize)
        opt.features &= ~QStyleOptionToolButton::MenuButtonPopup; // the arrow is ours
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    QRect client = style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, this);
    // Leaves 16 columns at the right for the arrow: on a button 100 wide the client ends at pixel
    // 84 and the arrow box goes from 85 to 100.
    if (resize)
        client.setRight(width() - 16);
    p.setFont(ElementFont(SkinElement(), font()));
    const QColor fontColor = SkinFontColor(SkinData(), SkinDataNameOf(this), this, isDown(), mouseIn);
    p.setPen(fontColor);
    DrawImageListButtonFace(&p, ToTRect(client), Margin, Spacing, Layout, text(), ImageList(), imageIndex_,
                            isDown() && mouseIn, IsEffectivelyEnabled(this), false);
    if (resize) {
        TRect box = MakeTRect(width() - 15, client.top(), client.right() + 16, client.bottom() + 1);
        // Moving two edges by 2 shifts the middle by one pixel right and down, in step with the
        // pressed caption: for a width of 100 the arrow's middle goes from 92 to 93.
        if ((isDown() && mouseIn) || menuOpen)
            box.Top += 2, box.Left = width() - 13;
        // While the menu is open the arrow keeps the down colour, even with the mouse over the
        // menu and not over the button.
        DrawResizeButtonArrow(&p, box, menuOpen ? SkinFontColor(SkinData(), SkinDataNameOf(this), this, true, true)
                                                : fontColor);
    }
}

TXspSkinSpeedButton::TXspSkinSpeedButton(QWidget* Parent) : TXspSkinSpeedButton(Parent, 1) {}

TXspSkinSpeedButton::TXspSkinSpeedButton(QWidget* Parent, int ArrowWidth)
    : QToolButton(Parent), TXSkinClient(this, QStringLiteral("toolbutton")), arrowWidth_(ArrowWidth)
{
    setAutoRaise(true);
    setAttribute(Qt::WA_Hover);
}

void TXspSkinSpeedButton::SetFullCaption(const QString& Text)
{
    if (Text == fullCaption_)
        return;
    fullCaption_ = Text;
    // The shown caption is worked out only in paintEvent, so a new text needs a repaint and not
    // just the assignment.
    repaint();
}

// The width left for the caption. A button 100 wide with margin 4, spacing 4, a 16-pixel glyph and
// arrow width 1 leaves 100 - 8 - 4 - 16 - 1 = 71. Margin -1 means centred and takes nothing, and
// spacing counts only when image and text are side by side.
int TXspSkinSpeedButton::AvailableWidth() const
{
    const int m = Margin == -1 ? 0 : 2 * Margin;
    const int s = Layout == blGlyphTop || Layout == blGlyphBottom ? 0 : Spacing;
    int g = 0;
    auto* bar = qobject_cast<TXspSkinToolBar*>(parentWidget());
    // Without an own glyph the images of the tool bar give the width, and those for disabled
    // buttons do so when the button is disabled and the bar has them.
    if (Glyph.isNull() && bar) {
        TXImageList* list = !isEnabled() && bar->DisabledImages ? bar->DisabledImages : bar->Images;
        g = list ? ImageListWidth(list) : 0;
    } else if (Glyph.isNull() && ButtonImages) {
        g = ImageListWidth(ButtonImages);
    } else if (!Glyph.isNull()) {
        g = Glyph.width() / std::max(1, NumGlyphs);
    }
    return width() - m - s - g - arrowWidth_;
}

void TXspSkinSpeedButton::paintEvent(QPaintEvent*)
{
    if (updateCount_ > 0)
        return;
    // Held up during the paint, so a paint event that comes in while this one runs returns at
    // once.
    ++updateCount_;
    const QFontMetrics fm(font());
    const int a = AvailableWidth();
    if (fm.horizontalAdvance(fullCaption_) < a) {
        caption_ = fullCaption_;
    } else {
        QString copy = fullCaption_;
        // Cuts from the end until caption and dots are narrower than the room. When nothing fits
        // the loop stops at the empty text, and the dots alone are shown even if they are too
        // wide. The full caption is kept, so a wider button shows more again.
        while (!copy.isEmpty() && fm.horizontalAdvance(copy + QStringLiteral("...")) >= a)
            copy.chop(1);
        caption_ = copy + QStringLiteral("...");
    }
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.text = caption_;
    opt.icon = QIcon();
    const bool hasImage = ButtonImages && ImageIndex >= 0 && ImageIndex < ImageListCount(ButtonImages);
    // With neither image nor glyph the style draws the shortened text itself.
    if (!hasImage && Glyph.isNull()) {
        opt.toolButtonStyle = Qt::ToolButtonTextOnly;
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
    } else {
        opt.text.clear();
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
        QRect client = style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, this);
        p.setPen(SkinFontColor(SkinData(), SkinDataNameOf(this), this, isDown(), underMouse()));
        // The image list goes before the glyph when both are set. A disabled button takes glyph 2
        // of its strip.
        if (hasImage)
            DrawImageListButtonFace(&p, ToTRect(client), Margin, Spacing, Layout, caption_, ButtonImages, ImageIndex,
                                    isDown(), isEnabled(), false);
        else
            DrawGlyphButtonFace(&p, ToTRect(client), Margin, Spacing, Layout, caption_, Glyph, NumGlyphs,
                                isEnabled() ? 1 : 2, isDown());
    }
    --updateCount_;
}

// Reserves 16 pixels for the menu arrow, where the plain speed button reserves 1, so its caption
// is cut earlier.
TXspSkinMenuSpeedButton::TXspSkinMenuSpeedButton(QWidget* Parent) : TXspSkinSpeedButton(Parent, 16)
{
    setPopupMode(QToolButton::MenuButtonPopup);
}

TXspSkinBevel::TXspSkinBevel(QWidget* Parent) : QFrame(Parent), TXSkinClient(this, QStringLiteral("bevel"))
{
    setFrameShape(QFrame::VLine);
    setFrameShadow(QFrame::Sunken);
}

void TXspSkinBevel::paintEvent(QPaintEvent* Event)
{
    if (updateCount_ > 0)
        return;
    QFrame::paintEvent(Event);
}

// ---------------------------------------------------------------------------------------
// Buttons bar

TXspSectionItem::TXspSectionItem(TXspSkinButtonsBar* Bar, int ItemIndex, int SectionIndex,
                                 const TspButtonsBarItem& Item)
    : QToolButton(Bar), bar_(Bar), itemIndex_(ItemIndex), sectionIndex_(SectionIndex), imageIndex_(Item.ImageIndex)
{
    // The item has no skin binding of its own, just the element name; its paint takes the skin
    // data from the bar. Caption, hint and image index are copied here, so a later change to the
    // bar's sections shows only after RebuildSections.
    SetSkinDataName(this, QStringLiteral("sectionbutton"));
    setText(Item.Caption);
    setToolTip(Item.Hint);
    setCheckable(true);
    setAutoRaise(true);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TXspSectionItem::Click()
{
    // Done before the handler is called, so that GetDownIndex already gives the clicked item
    // there.
    SetDownButton(bar_, itemIndex_);
    if (bar_->OnItemClick)
        bar_->OnItemClick(bar_, sectionIndex_, itemIndex_);
}

void TXspSectionItem::mouseReleaseEvent(QMouseEvent* Event)
{
    // The bar decides which button is down; the button does not toggle itself.
    const bool wasChecked = isChecked();
    const bool inside = rect().contains(Event->position().toPoint());
    QToolButton::mouseReleaseEvent(Event);
    if (inside && Event->button() == Qt::LeftButton) {
        // The base class toggles a checkable button on release. Its old state is put back first,
        // and SetDownButton then decides; without down mode the button therefore stays as it was.
        setChecked(wasChecked);
        Click();
    }
}

void TXspSectionItem::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    const bool hot = underMouse();
    const bool down = isChecked() || isDown();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    TspSkinData* skin = bar_->SkinData();
    const TspSkinElement* e = skin ? skin->GetElement(SkinDataNameOf(this)) : nullptr;
    p.setFont(ElementFont(e, font()));
    p.setPen(SkinFontColor(skin, SkinDataNameOf(this), this, down, hot));
    DrawImageListButtonFace(&p, ToTRect(rect().adjusted(2, 2, -2, -2)), Margin, Spacing, Layout, text(),
                            bar_->ItemImages, imageIndex_, isDown() && hot, isEnabled(), bar_->WordWrap());
}

TXspSkinButtonsBar::TXspSkinButtonsBar(QWidget* Parent)
    : QFrame(Parent), TXSkinClient(this, QStringLiteral("buttonsbar")), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(1, 1, 1, 1);
    layout_->setSpacing(1);
    setFrameShape(QFrame::StyledPanel);
}

void TXspSkinButtonsBar::SetOpenSection(int Index)
{
    if (Index == openSection_)
        return;
    openSection_ = Index;
    RebuildSections();
}

void TXspSkinButtonsBar::RebuildSections()
{
    // Deleting the widgets takes their entries out of the layout as well; the loop over takeAt
    // then removes what is left, the stretches.
    for (QWidget* w : headers_)
        delete w;
    headers_.clear();
    for (TXspSectionItem* b : buttons_)
        delete b;
    buttons_.clear();
    while (QLayoutItem* item = layout_->takeAt(0))
        delete item;
    for (int s = 0; s < Sections.size(); ++s) {
        auto* header = new QPushButton(Sections[s].Caption, this);
        SetSkinDataName(header, QStringLiteral("button"));
        connect(header, &QPushButton::clicked, this, [this, s] { SetOpenSection(s); });
        headers_ << header;
        layout_->addWidget(header);
        // Only the open section gets its items, so positions in buttons_ are item indexes of that
        // section. The stretch behind them pushes the headers of the later sections to the bottom.
        if (s != openSection_)
            continue;
        for (int i = 0; i < Sections[s].Items.size(); ++i) {
            auto* b = new TXspSectionItem(this, i, s, Sections[s].Items[i]);
            buttons_ << b;
            layout_->addWidget(b);
        }
        layout_->addStretch(1);
    }
    // With no open section there was no stretch in the loop; this one keeps the headers together
    // at the top.
    if (openSection_ < 0 || openSection_ >= Sections.size())
        layout_->addStretch(1);
    // The widgets are new and have not met the skin yet, so it is applied to the bar again.
    if (SkinData())
        SkinData()->ApplyTo(this);
    // In down mode a rebuild always starts with the first item down; an earlier choice is not
    // kept.
    SetDownButton(this, 0);
}

void TXspSkinButtonsBar::Update()
{
    QWidget::update();
    if (relayout_)
        return;
    // The resize up and back by one pixel makes Qt lay the bar out again although the size ends
    // the same. The flag keeps an Update called from within those resizes from starting another
    // round.
    relayout_ = true;
    resize(width(), height() + 1);
    resize(width(), height() - 1);
    relayout_ = false;
}

void TXspSkinButtonsBar::SetDownMode(bool Value)
{
    if (Value == downMode_)
        return;
    downMode_ = Value;
    if (Value)
        RebuildSections();
}

void TXspSkinButtonsBar::SetWordWrap(bool Value)
{
    if (Value == wordWrap_)
        return;
    wordWrap_ = Value;
    RebuildSections();
}

// -1 stands for both no down mode and no item down. The index counts within the open section.
int TXspSkinButtonsBar::GetDownIndex() const
{
    if (!downMode_)
        return -1;
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked())
            return i;
    return -1;
}

void TXspSkinButtonsBar::SetDownIndex(int Index)
{
    if (Index != GetDownIndex())
        SetDownButton(this, Index);
}

// Releases whatever is down before setting the new one, so at most one item is down. An index
// outside the list just releases all, and OnItemClick is not called from here.
void SetDownButton(TXspSkinButtonsBar* Bar, int Index)
{
    if (!Bar->DownMode())
        return;
    const QList<TXspSectionItem*>& buttons = Bar->Buttons();
    for (TXspSectionItem* b : buttons)
        if (b->isChecked())
            b->setChecked(false);
    if (Index >= 0 && Index < buttons.size())
        buttons[Index]->setChecked(true);
}

// ---------------------------------------------------------------------------------------
// Check box

TXspSkinCheckRadioBox::TXspSkinCheckRadioBox(QWidget* Parent)
    : QCheckBox(Parent), TXSkinClient(this, QStringLiteral("checkbox"))
{
}

void TXspSkinCheckRadioBox::SetState(TspCheckRadioState Value)
{
    if (state_ == Value)
        return;
    state_ = Value;
    update();
}

// With allowGrayed_ a click goes from unchecked to checked to grayed and back to unchecked. While
// grayed, isChecked() stays true, so state_ has to be tested first. OnChange is called after each
// step made here, not by SetState.
void TXspSkinCheckRadioBox::nextCheckState()
{
    if (!allowGrayed_) {
        QCheckBox::nextCheckState();
    } else if (state_ == crsGrayed) {
        state_ = crsNormal;
        setChecked(false);
    } else if (isChecked()) {
        state_ = crsGrayed; // stays checked
        update();
    } else {
        setChecked(true);
    }
    if (OnChange)
        OnChange(this);
}

void TXspSkinCheckRadioBox::paintEvent(QPaintEvent* Event)
{
    if (state_ != crsGrayed) {
        QCheckBox::paintEvent(Event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The style first draws the box unchecked, together with the label; the blended indicator then
    // covers only the box.
    opt.state &= ~(QStyle::State_On | QStyle::State_NoChange);
    opt.state |= QStyle::State_Off;
    p.drawControl(QStyle::CE_CheckBox, opt);
    // Grayed: the checked image blended half with the unchecked one.
    const QRect r = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    auto indicator = [&](bool on) {
        QImage img(r.size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter ip(&img);
        QStyleOptionButton o = opt;
        // The indicator is drawn into an image of its own, so its rectangle has to start at (0, 0)
        // and not at its place in the control.
        o.rect = QRect(QPoint(0, 0), r.size());
        o.state &= ~(QStyle::State_On | QStyle::State_Off);
        o.state |= on ? QStyle::State_On : QStyle::State_Off;
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, &ip, this);
        return img;
    };
    QImage checked = indicator(true);
    QImage unchecked = indicator(false);
    // The blend is taken up in the first image, the one drawn next; 50 gives both states the same
    // weight.
    BlendBitmaps(&checked, &unchecked, 50);
    p.drawImage(r.topLeft(), checked);
}

// ---------------------------------------------------------------------------------------
// Slider

TXspSkinSlider::TXspSkinSlider(Qt::Orientation Orientation, QWidget* Parent)
    : QSlider(Orientation, Parent), TXSkinClient(this, QStringLiteral("slider"))
{
}

void TXspSkinSlider::SetState(TspSliderState Value)
{
    if (state_ == Value)
        return;
    state_ = Value;
    update();
}

void TXspSkinSlider::paintEvent(QPaintEvent* Event)
{
    if (state_ != stGrayed) {
        QSlider::paintEvent(Event);
        return;
    }
    // Grayed: groove and ticks, no thumb.
    QStylePainter p(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    // Leaving the handle out of the sub-controls is enough to hide the thumb.
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    p.drawComplexControl(QStyle::CC_Slider, opt);
}

void TXspSkinSlider::keyPressEvent(QKeyEvent* Event)
{
    if (state_ == stGrayed && Event->modifiers() == Qt::NoModifier) {
        const int k = Event->key();
        const bool horizontal = orientation() == Qt::Horizontal;
        // Only Home, End and the arrows along the slider's direction, without modifiers, end the
        // grayed state. The first press just brings the thumb back; the next one moves it.
        if (k == Qt::Key_Home || k == Qt::Key_End || (horizontal && (k == Qt::Key_Left || k == Qt::Key_Right))
            || (!horizontal && (k == Qt::Key_Up || k == Qt::Key_Down))) {
            SetState(stNormal);
            if (OnChange)
                OnChange(this);
            Event->accept();
            return; // the value does not move
        }
    }
    QSlider::keyPressEvent(Event);
}

void TXspSkinSlider::mousePressEvent(QMouseEvent* Event)
{
    if (state_ == stGrayed) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QPoint pt = Event->position().toPoint();
        // The thumb moves toward the point until it is under it.
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
        const bool horizontal = orientation() == Qt::Horizontal;
        // The position is counted from the start of the groove. In a range of 0 to 100 on a groove
        // of 200 pixels, a click at 50 gives 25; upsideDown covers sliders that run the other way.
        const int pos = horizontal ? pt.x() - groove.x() : pt.y() - groove.y();
        const int span = horizontal ? groove.width() : groove.height();
        int target = QStyle::sliderValueFromPosition(minimum(), maximum(), pos, span, opt.upsideDown);
        // Set while still grayed and before the base class gets the press, which then finds the
        // thumb about where the mouse is.
        setValue(target);
        SetState(stNormal);
        if (OnChange)
            OnChange(this);
    }
    QSlider::mousePressEvent(Event);
}

// ---------------------------------------------------------------------------------------
// Spin and numeric edits

TXspSkinSpinEdit::TXspSkinSpinEdit(QWidget* Parent) : QDoubleSpinBox(Parent), TXSkinClient(this, QStringLiteral("spinedit"))
{
    // The range of the spin box is opened wide, because the real limits are MinValue and MaxValue,
    // applied in Value and SetValue.
    setRange(-1e15, 1e15);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) { stored_ = v; });
}

double TXspSkinSpinEdit::Value() const
{
    // Both limits at 0 mean no limits.
    if (MinValue == 0 && MaxValue == 0)
        return stored_;
    // std::clamp needs the lower limit first, so the two are sorted: MinValue 10 and MaxValue 0
    // limit to 0 to 10. Limits changed after a value was stored take effect here.
    return std::clamp(stored_, std::min(MinValue, MaxValue), std::max(MinValue, MaxValue));
}

void TXspSkinSpinEdit::SetValue(double V)
{
    stored_ = (MinValue == 0 && MaxValue == 0) ? V : std::clamp(V, std::min(MinValue, MaxValue), std::max(MinValue, MaxValue));
    // The spin box rounds to its shown decimals and would send the rounded number back into
    // stored_: with two decimals 1.2345 shows as 1.23 but is kept whole. Blocking also means that
    // no one else hears valueChanged for a value set by code.
    const QSignalBlocker block(this);
    setValue(stored_);
}

TXspSkinNumericEdit::TXspSkinNumericEdit(QWidget* Parent) : QLineEdit(Parent), TXSkinClient(this, QStringLiteral("edit"))
{
    connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
}

void TXspSkinNumericEdit::focusInEvent(QFocusEvent* Event)
{
    focused_ = true;
    QLineEdit::focusInEvent(Event);
}

void TXspSkinNumericEdit::focusOutEvent(QFocusEvent* Event)
{
    // Change reads the typed text only while focused_ is true, so it has to run before that flag
    // is cleared; leaving_ tells it to take the text over now.
    leaving_ = true;
    Change();
    leaving_ = false;
    focused_ = false;
    QLineEdit::focusOutEvent(Event);
}

void TXspSkinNumericEdit::SetValue(double V)
{
    // A value set by code is ignored while the user is in the field, so it does not overwrite what
    // is being typed.
    if (focused_ || V == value_)
        return;
    value_ = V;
    Change();
}

void TXspSkinNumericEdit::Change()
{
    // The setText below fires textChanged and so comes back here; the flag ends that second call.
    if (updating_)
        return;
    // While the user types, the text is left alone and only OnChange is called; value_ changes
    // when the field is left.
    if (leaving_ || !focused_) {
        double v = value_;
        if (focused_) {
            bool ok = false;
            const QLocale loc;
            if (valueType_ == vtFloat) {
                const double d = loc.toDouble(text().trimmed(), &ok);
                // Text that is no number in the user's locale brings the last value back.
                v = ok ? d : value_;
            } else {
                const qlonglong n = loc.toLongLong(text().trimmed(), &ok);
                // In whole-number mode the old value is rounded when it is brought back, as it may
                // have been set with a fraction.
                v = ok ? double(n) : std::nearbyint(value_);
            }
        }
        // Equal limits mean no limits. minValue_ must not be above maxValue_ here, since
        // std::clamp requires them in order.
        if (minValue_ != maxValue_)
            v = std::clamp(v, minValue_, maxValue_);
        if (v != value_)
            value_ = v;
        updating_ = true;
        // QLocale puts in group separators, which are taken out again: in an English locale 1234.5
        // with two decimals becomes 1234.50.
        if (valueType_ == vtFloat)
            setText(QLocale().toString(value_, 'f', decimal_).remove(QLocale().groupSeparator()));
        else
            setText(QString::number(qlonglong(std::nearbyint(value_))));
        updating_ = false;
        leaving_ = false;
    }
    if (OnChange)
        OnChange(this);
}

void TXspSkinNumericEdit::keyPressEvent(QKeyEvent* Event)
{
    const QString t = Event->text();
    // Only single printable characters are checked, so Backspace, the arrows and key combinations
    // such as paste reach the base class. Pasted text is judged when the field is left.
    if (t.size() == 1 && t[0].isPrint()) {
        const QChar c = t[0];
        const QString sep = QLocale().decimalPoint();
        const bool digit = c >= u'0' && c <= u'9';
        // The decimal separator is that of the locale, is accepted only for floats and only once.
        // A minus is let through at any place; a misplaced one makes the number invalid, and
        // Change then brings the old value back.
        const bool separator = valueType_ == vtFloat && QString(c) == sep && !text().contains(sep);
        if (!digit && c != u'-' && !separator) {
            Event->accept();
            return; // dropped
        }
    }
    QLineEdit::keyPressEvent(Event);
}

// ---------------------------------------------------------------------------------------
// Combo box with history

namespace {
const char* const MRURoot = "\\SOFTWARE\\Brevan\\MRUControls\\";
constexpr int MRUCount = 8;
} // namespace

TXspSkinComboBox::TXspSkinComboBox(QWidget* Parent) : QComboBox(Parent), TXSkinClient(this, QStringLiteral("combobox"))
{
    // Both signals are needed: one follows picks from the list, the other what is typed. The last
    // text is what SaveHistory puts at the head.
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& t) { lastText_ = t; });
    connect(this, &QComboBox::editTextChanged, this, [this](const QString& t) { lastText_ = t; });
}

TXspSkinComboBox::~TXspSkinComboBox()
{
    // An exception that leaves a destructor ends the program, so registry errors have to be caught
    // here.
    try {
        SaveHistory();
    } catch (const Exception&) {
        // A history that cannot be written is dropped; the control goes anyway.
    }
}

QString TXspSkinComboBox::KeyPath() const
{
    return QLatin1String(MRURoot) + mruKey_;
}

void TXspSkinComboBox::SetMRUBox(bool Value)
{
    if (Value == mruBox_)
        return;
    mruBox_ = Value;
    // Outside loading, a box turned into a history box gets a fresh unique key, so no two boxes
    // share a history by accident. Turning it off clears the key, and SaveHistory then writes
    // nothing.
    if (!loading_)
        mruKey_ = Value ? QUuid::createUuid().toString(QUuid::WithBraces).toUpper() : QString();
}

void TXspSkinComboBox::SetMRUKey(const QString& Value)
{
    // Taken only while loading; together with SetMRUBox, which makes no key during that time, this
    // keeps the stored key and with it the old history.
    if (loading_)
        mruKey_ = Value;
}

// Ends the loading phase and must be called once the stored properties are set: until then
// SaveHistory does nothing and SetMRUBox makes no key.
void TXspSkinComboBox::Loaded()
{
    loading_ = false;
    if (!mruBox_ || mruKey_.isEmpty())
        return;
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKey(KeyPath(), true))
        return; // the form's items stay
    QStringList names;
    reg.GetValueNames(names);
    QStringList entries;
    // Values of other types are skipped, as they cannot be read as a string.
    for (const QString& n : names)
        if (reg.GetDataType(n) == rdString || reg.GetDataType(n) == rdExpandString)
            entries << reg.ReadString(n);
    history_ = entries;
    // Kept over the clear below, which would take the typed text of an editable box with it.
    const QString text = currentText();
    clear();
    addItems(history_);
    if (isEditable())
        setEditText(text);
    // Filling the list has just set lastText_ through the signals. Without this reset, opening and
    // closing a form would move an entry to the head that nobody chose.
    lastText_.clear();
}

void TXspSkinComboBox::SaveHistory()
{
    // Writes once at most, and only for a history box that has its key and has finished loading.
    if (saved_ || !mruBox_ || mruKey_.isEmpty() || loading_)
        return;
    saved_ = true;
    if (!lastText_.isEmpty()) {
        int found = -1;
        // The comparison ignores case, so "Report" and "report" are one entry, which keeps its old
        // spelling.
        for (int i = 0; i < history_.size() && found < 0; ++i)
            if (history_[i].compare(lastText_, Qt::CaseInsensitive) == 0)
                found = i;
        if (found >= 0)
            history_.swapItemsAt(found, 0);
        else
            history_.insert(0, lastText_);
    }
    // A new entry at the head pushes the oldest position out once there are more than MRUCount.
    while (history_.size() > MRUCount)
        history_.removeLast();
    // Written over the old entries, never after deleting the key: a failure halfway or a
    // second control on the same key never leaves the history empty.
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKey(KeyPath(), true))
        return;
    for (int i = 0; i < history_.size(); ++i)
        reg.WriteString(QString::number(i), history_[i]);
    QStringList names;
    reg.GetValueNames(names);
    for (const QString& n : names) {
        bool isIndex = false;
        const int k = n.toInt(&isIndex);
        // Removes the numbered values behind the new end: with 5 entries, "5" and above go. The
        // last test spares names that merely read as a number, such as "007".
        if (isIndex && k >= history_.size() && n == QString::number(k))
            reg.DeleteValue(n);
    }
    reg.CloseKey();
}

// ---------------------------------------------------------------------------------------
// Colour combo box

namespace {

QColor ColorOfName(const QString& name)
{
    TGPColor c = 0;
    // A name that is not known gives black, so a row still has a swatch.
    if (!IdentToColorName(name, c))
        return Qt::black;
    return QColor::fromRgba(c);
}

// Lets the style draw the row's background and selection without text, then adds swatch and name
// through DrawColorItem, which the closed box uses as well, so both look alike.
class ColorItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QColor fg = opt.state & QStyle::State_Selected ? opt.palette.color(QPalette::HighlightedText)
                                                             : opt.palette.color(QPalette::Text);
        TXspSkinColorComboBox::DrawColorItem(painter, opt.rect, text, fg);
    }
};

} // namespace

TXspSkinColorComboBox::TXspSkinColorComboBox(QWidget* Parent)
    : QComboBox(Parent), TXSkinClient(this, QStringLiteral("combobox"))
{
}

void TXspSkinColorComboBox::InitColors()
{
    // Adds the names at each call, so a second call without a clear would list them twice; only
    // the delegate is guarded.
    GetColorNames([this](const QString& n) { addItem(n); });
    if (!colorsInstalled_) {
        setItemDelegate(new ColorItemDelegate(this));
        // Also switches paintEvent: before InitColors the box paints like a plain combo box.
        colorsInstalled_ = true;
    }
}

void TXspSkinColorComboBox::DrawColorItem(QPainter* Canvas, const QRect& Rect, const QString& Text,
                                          const QColor& TextColor)
{
    // A square as high as the row. In a row of 100 x 20 at (0, 0) it covers columns 0 to 19, the
    // colour fills it less one pixel all round, and the text takes columns 22 to 99.
    const QRect swatch(Rect.left(), Rect.top(), Rect.height(), Rect.height());
    Canvas->fillRect(swatch.adjusted(1, 1, -1, -1), ColorOfName(Text));
    Canvas->setPen(TextColor);
    const QRect text(swatch.right() + 1 + 2, Rect.top(), Rect.right() - swatch.right() - 2, Rect.height());
    Canvas->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text);
}

void TXspSkinColorComboBox::paintEvent(QPaintEvent* Event)
{
    if (!colorsInstalled_) {
        QComboBox::paintEvent(Event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QString text = opt.currentText;
    // Taken out so the style draws only frame and button; the name is drawn next to its swatch
    // below.
    opt.currentText.clear();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    DrawColorItem(&p, edit.adjusted(1, 1, -1, -1), text, palette().color(QPalette::Text));
}

// ---------------------------------------------------------------------------------------
// List box

namespace {

// Draws the rows of the list box: the style paints the background, then image and caption follow
// by hand, shifted by the horizontal scroll position. The image index comes from ItemImageIndex of
// the list.
class ListBoxDelegate : public QStyledItemDelegate {
public:
    explicit ListBoxDelegate(TXspSkinListBox* list) : QStyledItemDelegate(list), list_(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QString text = opt.text;
        opt.text.clear();
        opt.icon = QIcon();
        // Without this flag the style leaves no room for an icon, which would not fit the image
        // drawn here.
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        list_->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, list_);
        const int scroll = list_->horizontalScrollBar()->value();
        int offset = 0;
        if (list_->Images) {
            const int img = list_->ItemImageIndex(index.row());
            if (img >= 0 && img < ImageListCount(list_->Images)) {
                const int h = ImageListHeight(list_->Images);
                DrawImageListImage(list_->Images, painter, opt.rect.left() - scroll,
                                   opt.rect.top() + (opt.rect.height() - h) / 2, img, list_->isEnabled());
            }
            // Added whenever the list has images, also for a row without one, so all captions
            // start in the same column.
            offset = ImageListWidth(list_->Images) + 2;
        }
        if (list_->OnDrawItemText) {
            // The width left for the caption: a row 200 wide, not scrolled, with 16-pixel images
            // has 200 - 18 - 2 = 180.
            const int labelWidth = opt.rect.right() + 1 + scroll - offset - opt.rect.left() - 2;
            list_->OnDrawItemText(list_, painter, index.row(), labelWidth, text);
        }
        painter->save();
        // The text rectangle is four times as wide as the row so that scrolling can bring up a
        // long caption; the clip keeps it from painting outside the row.
        painter->setClipRect(opt.rect);
        painter->setPen(opt.state & QStyle::State_Selected ? opt.palette.color(QPalette::HighlightedText)
                                                           : opt.palette.color(QPalette::Text));
        const QRect tr(opt.rect.left() + offset + 2 - scroll, opt.rect.top(), opt.rect.width() * 4, opt.rect.height());
        painter->drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Leaves one pixel above and below the image.
        if (list_->Images)
            s.setHeight(std::max(s.height(), ImageListHeight(list_->Images) + 2));
        return s;
    }

private:
    TXspSkinListBox* list_;
};

} // namespace

TXspSkinListBox::TXspSkinListBox(QWidget* Parent) : QListWidget(Parent), TXSkinClient(this, QStringLiteral("listbox"))
{
    setItemDelegate(new ListBoxDelegate(this));
}

// The handler decides alone when there is one, and -1 stays if it sets nothing. Otherwise a set
// ImageIndex serves for all rows, and without it row n shows image n.
int TXspSkinListBox::ItemImageIndex(int Item)
{
    int index = -1;
    if (OnGetImageIndex)
        OnGetImageIndex(this, Item, index);
    else
        index = ImageIndex >= 0 ? ImageIndex : Item;
    return index;
}

// ---------------------------------------------------------------------------------------
// Panels

TXspSkinPanel::TXspSkinPanel(QWidget* Parent) : QFrame(Parent), TXSkinClient(this, QStringLiteral("panel"))
{
    setFrameShape(QFrame::StyledPanel);
}

TRect TXspSkinPanel::AdjustedClientRect() const
{
    // Without a border the whole panel is given, and the caption takes nothing off.
    if (BorderNone)
        return ToTRect(rect());
    QRect r = contentsRect();
    // The caption line takes its font height plus 4 pixels from the top.
    if (!Caption.isEmpty())
        r.setTop(r.top() + fontMetrics().height() + 4);
    return ToTRect(r);
}

void TXspSkinPanel::SetRollUpState(bool Value)
{
    // Also protects the saved limits: rolling up twice would otherwise save the opened limits over
    // the real ones.
    if (Value == rollUp_)
        return;
    rollUp_ = Value;
    if (Value) {
        savedMin_ = minimumSize();
        savedMax_ = maximumSize();
        // The limits are only lifted so that the panel can be made small; changing its height is
        // left to the caller. Unrolling puts the old limits back.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setMinimumSize(savedMin_);
        setMaximumSize(savedMax_);
    }
}

void TXspSkinPanel::paintEvent(QPaintEvent* Event)
{
    QFrame::paintEvent(Event);
    if (!Caption.isEmpty()) {
        QPainter p(this);
        p.setPen(SkinFontColor(SkinData(), SkinDataNameOf(this), this, false, false));
        p.drawText(contentsRect().adjusted(4, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop, Caption);
    }
    if (OnPaint)
        OnPaint(this, AdjustedClientRect());
}

void TXspSkinPanel::setVisible(bool Visible)
{
    // Compares what is really visible before and after: showing a panel inside a hidden parent
    // changes nothing yet and does not call the handler.
    const bool was = isVisible();
    QFrame::setVisible(Visible);
    if (was != isVisible() && OnVisibleChanged)
        OnVisibleChanged(this);
}

void TXspSkinPanel::contextMenuEvent(QContextMenuEvent* Event)
{
    bool handled = false;
    if (OnContextPopup)
        OnContextPopup(this, Event->pos(), handled);
    if (!handled)
        QFrame::contextMenuEvent(Event);
}

TXspSkinExPanel::TXspSkinExPanel(QWidget* Parent)
    : QFrame(Parent), TXSkinClient(this, QStringLiteral("expanel")), caption_(new QWidget(this)),
      captionLabel_(new QLabel(caption_)), rollButton_(new QToolButton(caption_)), content_(new QWidget(this))
{
    SetSkinDataName(caption_, QStringLiteral("expanelcaption"));
    caption_->setAutoFillBackground(true);
    auto* cl = new QHBoxLayout(caption_);
    cl->setContentsMargins(4, 1, 1, 1);
    // The label takes the spare width, which keeps the roll button at the right end.
    cl->addWidget(captionLabel_, 1);
    cl->addWidget(rollButton_);
    rollButton_->setAutoRaise(true);
    rollButton_->setFixedSize(16, 16);
    connect(rollButton_, &QToolButton::clicked, this, [this] { SetRollState(!rolled_); });
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(1, 1, 1, 1);
    l->setSpacing(0);
    l->addWidget(caption_);
    l->addWidget(content_, 1);
    setFrameShape(QFrame::StyledPanel);
    UpdateRollButton();
}

void TXspSkinExPanel::SetCaption(const QString& Text)
{
    captionLabel_->setText(Text);
}

QString TXspSkinExPanel::RollButtonKind() const
{
    // Expanded panels show the roll button, rolled ones the restore button; inverse roll
    // buttons exchange the two pictures.
    const bool roll = !rolled_;
    // The comparison works as an exclusive or: an expanded panel gives "roll", a rolled one
    // "restore", and swapped_ turns both round.
    return roll != swapped_ ? QStringLiteral("roll") : QStringLiteral("restore");
}

void TXspSkinExPanel::UpdateRollButton()
{
    rollButton_->setArrowType(RollButtonKind() == QLatin1String("roll") ? Qt::UpArrow : Qt::DownArrow);
}

void TXspSkinExPanel::SkinChanged()
{
    // RollButtonKind reads this copy and not inverse_, so a change made by SetInverseRollButtons
    // reaches the arrow only with the next skin change.
    swapped_ = inverse_; // the exchange is made when the skin element is read
    UpdateRollButton();
}

void TXspSkinExPanel::SetInverseRollButtons(bool Value)
{
    if (Value == inverse_)
        return;
    inverse_ = Value;
    update();
}

void TXspSkinExPanel::SetRollState(bool Value)
{
    if (Value == rolled_)
        return;
    rolled_ = Value;
    // Hidden content no longer counts in the layout, so its minimum height does not keep the panel
    // open; the limits of the panel itself are lifted next.
    content_->setVisible(!Value);
    if (Value) {
        savedMin_ = minimumSize();
        savedMax_ = maximumSize();
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setMinimumSize(savedMin_);
        setMaximumSize(savedMax_);
    }
    UpdateRollButton();
    update();
}

TRect TXspSkinExPanel::AdjustedClientRect() const
{
    // Already in the coordinates of the panel, as content_ is its direct child.
    return ToTRect(content_->geometry());
}

void TXspSkinExPanel::paintEvent(QPaintEvent* Event)
{
    QFrame::paintEvent(Event);
    // A rolled panel has no content area to paint on, so the handler is left out.
    if (!rolled_ && OnPaint)
        OnPaint(this, AdjustedClientRect());
}

void TXspSkinExPanel::setVisible(bool Visible)
{
    // Fired before the change, unlike the plain panel.
    if (Visible != isVisible() && OnVisibleChanged)
        OnVisibleChanged(this);
    QFrame::setVisible(Visible);
}

void TXspSkinExPanel::contextMenuEvent(QContextMenuEvent* Event)
{
    bool handled = false;
    if (OnContextPopup)
        OnContextPopup(this, Event->pos(), handled);
    if (!handled)
        QFrame::contextMenuEvent(Event);
}

// ---------------------------------------------------------------------------------------
// Page control

TXspSkinPageControl::TXspSkinPageControl(QWidget* Parent)
    : QTabWidget(Parent), TXSkinClient(this, QStringLiteral("tab")), switchTimer_(new QTimer(this))
{
    switchTimer_->setInterval(250);
    switchTimer_->setSingleShot(false);
    connect(switchTimer_, &QTimer::timeout, this, &TXspSkinPageControl::SwitchTimerTimer);
    tabBar()->setAcceptDrops(true);
    // The drag events go to the tab bar, a widget of its own, so they are caught there by a
    // filter; they arrive only because it accepts drops.
    tabBar()->installEventFilter(this);
    setAcceptDrops(true);
}

QWidget* TXspSkinPageControl::GetCurrentPage() const
{
    // During a drag this is the page where the drag began, even while another tab is shown under
    // the cursor.
    return savedTabIndex_ < 0 ? currentWidget() : widget(savedTabIndex_);
}

bool TXspSkinPageControl::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != tabBar())
        return QTabWidget::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::DragEnter: {
        switchTimer_->stop();
        auto* e = static_cast<QDragEnterEvent*>(Event);
        lastDragPoint_ = e->position().toPoint();
        const auto* drag = qobject_cast<const TXDragObject*>(e->mimeData());
        // Only the first entry of a drag is noted. On coming back to the tabs savedTabIndex_ is
        // set already; saving again would store the page control's own hook as the old handler and
        // a switched tab as the start.
        if (savedTabIndex_ < 0 && drag && drag->Control()) {
            dragSource_ = drag->Control();
            savedEndDrag_ = GetOnEndDrag(dragSource_);
            // The source reports the end of the drag wherever it happens, also outside the tabs,
            // which is why the hook sits there.
            SetOnEndDrag(dragSource_, [this](QObject* s, QObject* t, int x, int y) { EndDrag(s, t, x, y); });
            savedTabIndex_ = currentIndex();
        }
        e->acceptProposedAction();
        return false;
    }
    case QEvent::DragMove: {
        // Each move starts the 250 ms anew, so the tab changes only when the drag rests over it.
        switchTimer_->stop();
        auto* e = static_cast<QDragMoveEvent*>(Event);
        lastDragPoint_ = e->position().toPoint();
        if (tabBar()->tabAt(lastDragPoint_) >= 0)
            switchTimer_->start();
        e->acceptProposedAction();
        return false;
    }
    case QEvent::DragLeave:
    case QEvent::Drop:
        // Only the timer stops. The saved page and handler stay, as the drag may go on over the
        // page; EndDrag puts them back.
        switchTimer_->stop();
        return false;
    default:
        return QTabWidget::eventFilter(Watched, Event);
    }
}

void TXspSkinPageControl::SwitchTimerTimer()
{
    // The timer repeats by itself, so it is stopped to give one switch for each rest.
    switchTimer_->stop();
    // The drag's last point is where the cursor is while the drag rests.
    const QPoint pt = lastDragPoint_;
    const int tab = tabBar()->tabAt(pt);
    if (tab < 0 || tab == currentIndex())
        return;
    // A rest within 5 pixels of the last switch, both across and down, does not switch again:
    // after a switch at (100, 10), (104, 12) is ignored and (106, 12) counts.
    if (std::abs(pt.x() - lastSwitch_.x()) <= 5 && std::abs(pt.y() - lastSwitch_.y()) <= 5)
        return;
    lastSwitch_ = pt;
    setCurrentIndex(tab);
}

void TXspSkinPageControl::EndDrag(QObject*, QObject*, int, int)
{
    // Gives the source its own handler back, so it no longer calls into this page control.
    if (dragSource_)
        SetOnEndDrag(dragSource_, savedEndDrag_);
    savedEndDrag_ = nullptr;
    dragSource_ = nullptr;
    // Goes back to the page where the drag began. Only then is the index set to -1, so
    // GetCurrentPage gives this same page all the way through and the next drag can be noted.
    if (savedTabIndex_ >= 0)
        setCurrentIndex(savedTabIndex_);
    savedTabIndex_ = -1;
}
