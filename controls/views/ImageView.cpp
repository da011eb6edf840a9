/*
 * Shows one picture either zoomed and scrolled or, in compare mode, as original and filtered
 * halves side by side. The state is zoom_, scroll_ in zoomed pixels, and fitMode_, which makes the
 * zoom follow the widget size. Zoom changes refresh the scroll bars and then go through ScrollTo,
 * which limits or centres the offset, and PaintTo divides by the zoom to find the visible part.
 * Changes are bracketed by BeginUpdate and EndUpdate, which hold back painting and zoom reports
 * until the outermost bracket closes.
 */
#include "controls/views/ImageView.h"

#include "common/graphics/KorGraphicHelpers.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

QSize ImageSize(const GpImage& Image)
{
    // No image counts as 0 x 0, which the fitting code takes as nothing to fit.
    if (!Image)
        return QSize(0, 0);
    auto view = TKorGraphic::CreateFromImage(Image, false);
    return QSize(view->GetOriginalWidth(), view->GetOriginalHeight());
}

int Trunc(double Value)
{
    return int(std::trunc(Value));
}

} // namespace

double NextZoomIn(double Zoom)
{
    // Relies on ZoomSteps rising. The strict comparison moves on from a zoom that is itself a
    // step, and a fitted zoom between two steps goes to the next higher one.
    for (double step : ZoomSteps)
        if (step > Zoom)
            return step;
    return ZoomSteps.back();
}

double NextZoomOut(double Zoom)
{
    for (auto it = ZoomSteps.rbegin(); it != ZoomSteps.rend(); ++it)
        if (*it < Zoom)
            return *it;
    return ZoomSteps.front();
}

double ZoomForPercent(double Current, uint16_t Percent)
{
    // Going up rounds down to a step and going down rounds up, so within the table the result does
    // not pass the wanted value. From zoom 1.0, 150 percent picks the largest step up to 1.5, and
    // 60 percent picks the smallest step from 0.6.
    const double x = Percent / 100.0;
    if (x >= Current) {
        for (auto it = ZoomSteps.rbegin(); it != ZoomSteps.rend(); ++it)
            if (*it <= x)
                return *it;
        return ZoomSteps.front();
    }
    for (double step : ZoomSteps)
        if (step >= x)
            return step;
    return ZoomSteps.back();
}

TImageView::TImageView(QWidget* Owner) : QWidget(Owner), TXSkinClient(this, QStringLiteral("panel"))
{
    setFocusPolicy(Qt::StrongFocus);
    // Starts hidden, so the owner has to show it.
    setVisible(false);
}

TImageView::~TImageView() = default;

// ---------------------------------------------------------------------------------------
// The shown pixels

GpImage TImageView::ShownImage(bool FilteredImage)
{
    if (!graphic_)
        return GpImage();
    GpImage original = graphic_->GetImageHandle(true);
    if (!FilteredImage || graphic_->FilterCount() == 0)
        return original;
    if (graphic_->GetFiltersActive())
        return graphic_->ImageHandle();
    // The owner keeps the filters switched off: filter a twin instead of flipping the
    // shared picture's switch (which would throw away and rebuild its filtered image).
    const QString chain = GetKorGraphicFilterManager()->GetFilterChain(graphic_);
    // Painting, scrolling and fitting all come through here, so the twin is kept until the
    // picture, its original image or its filter chain changes.
    if (!filteredTwin_ || twinSource_ != graphic_ || twinImage_ != original || twinChain_ != chain) {
        // Dropped before the new one is built and stored once that is complete, so an exception in
        // between leaves no twin that could pass for current.
        filteredTwin_.reset();
        auto twin = TKorGraphic::CreateFromImage(original, false);
        GetKorGraphicFilterManager()->ApplyFilterChain(chain, twin.get());
        twin->SetFiltersActive(true);
        filteredTwin_ = std::move(twin);
        twinSource_ = graphic_;
        twinImage_ = original;
        twinChain_ = chain;
    }
    return filteredTwin_->ImageHandle();
}

QSize TImageView::ShownSize(bool FilteredImage)
{
    return ImageSize(ShownImage(FilteredImage));
}

// ---------------------------------------------------------------------------------------
// Picture and mode

void TImageView::SetGraphic(TKorGraphic* Picture)
{
    if (Picture == graphic_)
        return;
    graphic_ = Picture;
    if (twinSource_ != Picture) {
        filteredTwin_.reset();
        twinSource_ = nullptr;
        twinImage_.reset();
    }
    // Compare mode works out its rectangles while painting and needs neither zoom nor scroll
    // position.
    if (viewMode_ != vmCompare) {
        BeginUpdate();
        try {
            // The update bracket around this is still open, so OnZoomChanged is not called for the
            // new fit zoom.
            ZoomToFit();
            UpdateScrollBars();
            ScrollTo(QPoint(0, 0));
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    update();
}

void TImageView::SetViewMode(uint8_t Mode)
{
    if (Mode == viewMode_)
        return;
    BeginUpdate();
    try {
        viewMode_ = Mode;
        if (Mode == vmCompare) {
            UpdateScrollBars();
        } else {
            // Resizing in compare mode does not touch the zoom, so a fitted zoom has to be worked
            // out again on return.
            if (fitMode_)
                ComputeFitZoom();
            UpdateScrollBars();
            ScrollTo(scroll_);
        }
    } catch (...) {
        // The count must be balanced before the exception goes on, as paintEvent draws nothing
        // while it is above zero.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TImageView::BeginUpdate()
{
    ++updateCount_;
}

void TImageView::EndUpdate()
{
    // A surplus call stops at zero instead of cancelling a later BeginUpdate.
    updateCount_ = std::max(updateCount_ - 1, 0);
    if (updateCount_ == 0)
        update();
}

void TImageView::DoZoomChanged()
{
    if (updateCount_ == 0 && OnZoomChanged)
        OnZoomChanged(this);
}

// ---------------------------------------------------------------------------------------
// Zoom

QPoint TImageView::CentrePoint() const
{
    // Picture point in the middle of the view: width 800, scroll 200 and zoom 2 give (400 + 200) /
    // 2 = 300. ScrollToPicturePoint is the reverse, 300 * 2 - 400 = 200.
    return QPoint(Trunc((width() / 2 + scroll_.x()) / zoom_), Trunc((height() / 2 + scroll_.y()) / zoom_));
}

void TImageView::SetZoom(double Value, bool KeepCentre)
{
    if (viewMode_ == vmCompare)
        return;
    // Taken first, because it depends on the old zoom and scroll position.
    const QPoint c = CentrePoint();
    BeginUpdate();
    try {
        zoom_ = Value;
        // A zoom set explicitly ends fitting, otherwise the next resize would overwrite it.
        fitMode_ = false;
        UpdateScrollBars();
        // Without KeepCentre the offset stays as it was, and the caller does the scrolling, as
        // wheelEvent does.
        if (KeepCentre)
            ScrollToPicturePoint(c);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    // Comes after EndUpdate, since a report inside an open bracket is swallowed.
    DoZoomChanged();
}

void TImageView::ZoomIn(bool KeepCentre)
{
    SetZoom(NextZoomIn(zoom_), KeepCentre);
}

void TImageView::ZoomOut(bool KeepCentre)
{
    SetZoom(NextZoomOut(zoom_), KeepCentre);
}

void TImageView::ZoomOriginal(bool KeepCentre)
{
    SetZoom(1.0, KeepCentre);
}

void TImageView::SetZoomPercent(uint16_t Percent)
{
    SetZoom(ZoomForPercent(zoom_, Percent), true);
}

int TImageView::GetZoomPercent() const
{
    return Trunc(zoom_ * 100);
}

void TImageView::ZoomToFit()
{
    if (viewMode_ == vmCompare)
        return;
    BeginUpdate();
    try {
        ComputeFitZoom();
        UpdateScrollBars();
        ScrollTo(QPoint(0, 0));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    DoZoomChanged();
}

void TImageView::ComputeFitZoom()
{
    // With no picture or no area, both the zoom and the fit mode keep their values.
    if (!graphic_ || width() <= 0 || height() <= 0)
        return;
    const QSize size = ShownSize(Filtered());
    if (size.width() <= 0 || size.height() <= 0)
        return; // nothing to fit
    // The smaller ratio makes both sides fit, and 5.0 caps the enlargement. A 400 x 400 picture in
    // an 800 x 600 view gets 1.5, while a 10 x 10 one gets 5 instead of 60.
    zoom_ = std::min({double(width()) / size.width(), double(height()) / size.height(), 5.0});
    fitMode_ = true;
}

// ---------------------------------------------------------------------------------------
// Scrolling

void TImageView::ScrollTo(QPoint Point)
{
    if (viewMode_ == vmCompare)
        return;
    BeginUpdate();
    try {
        if (graphic_) {
            UpdateScrollBars();
            const QSize size = ShownSize(Filtered());
            const int zw = Trunc(size.width() * zoom_), zh = Trunc(size.height() * zoom_);
            const int cw = width(), ch = height();
            // A picture narrower than the view is centred by a negative offset: 400 in 800 gives
            // -200. A wider one is limited, so 1600 in 800 allows 0 to 800.
            const int x = zw < cw ? (zw - cw) / 2 : std::max(std::min(Point.x(), zw - cw), 0);
            const int y = zh < ch ? (zh - ch) / 2 : std::max(std::min(Point.y(), zh - ch), 0);
            scroll_ = QPoint(x, y);
        } else {
            scroll_ = QPoint(0, 0);
        }
        // A hidden bar is left alone. It would force a negative centring offset into its range and
        // could report that value back into scroll_.
        if (horzBar_ && !horzBar_->isHidden())
            horzBar_->setValue(scroll_.x());
        if (vertBar_ && !vertBar_->isHidden())
            vertBar_->setValue(scroll_.y());
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TImageView::ScrollToPicturePoint(QPoint Point)
{
    ScrollTo(QPoint(Trunc(Point.x() * zoom_ - width() / 2), Trunc(Point.y() * zoom_ - height() / 2)));
}

void TImageView::UpdateScrollBars()
{
    if (viewMode_ == vmCompare) {
        for (QScrollBar* bar : {horzBar_.data(), vertBar_.data()}) {
            if (bar) {
                bar->setVisible(false);
                bar->setEnabled(false);
            }
        }
        return;
    }
    // Stays empty without a picture, which switches both bars off below.
    QSize content(0, 0);
    if (graphic_) {
        const QSize size = ShownSize(Filtered());
        content = QSize(Trunc(size.width() * zoom_), Trunc(size.height() * zoom_));
    }
    auto apply = [this](QScrollBar* Bar, int Client, int Content, int Offset) {
        if (!Bar || !parentWidget())
            return;
        const bool on = Client < Content;
        if (on) {
            // Otherwise setting the range or value would run the valueChanged handler, which
            // writes scroll_ and repaints halfway through.
            const QSignalBlocker block(Bar);
            // Ends at the same limit as the clamp in ScrollTo.
            Bar->setRange(0, Content - Client);
            Bar->setPageStep(Client);
            Bar->setSingleStep(std::max(Content / 100, 1));
            Bar->setValue(std::min(Offset, Content));
        }
        // A bar whose state does not change is not touched. Showing or hiding one can resize the
        // view and lead back into this method.
        if (on != Bar->isEnabled()) {
            Bar->setEnabled(on);
            Bar->setVisible(on);
        }
    };
    apply(horzBar_, width(), content.width(), scroll_.x());
    apply(vertBar_, height(), content.height(), scroll_.y());
}

void TImageView::AttachBar(QPointer<QScrollBar>& Slot, QScrollBar* Bar, bool Horizontal)
{
    if (Slot == Bar)
        return;
    // The old bar would otherwise go on moving this view.
    if (Slot)
        Slot->disconnect(this);
    Slot = Bar;
    if (Bar) {
        Bar->setFocusPolicy(Qt::NoFocus);
        // Disabled and hidden go together, because UpdateScrollBars judges by the enabled flag
        // whether a bar needs switching.
        Bar->setEnabled(false);
        Bar->setVisible(false);
        // The value is already within the bar's range, so it goes straight into scroll_ without
        // ScrollTo. repaint draws at once, which keeps the picture with the slider during a drag.
        connect(Bar, &QScrollBar::valueChanged, this, [this, Horizontal](int Value) {
            if (Horizontal)
                scroll_.setX(Value);
            else
                scroll_.setY(Value);
            repaint();
        });
    }
    UpdateScrollBars();
}

void TImageView::SetHorzScrollBar(QScrollBar* Bar)
{
    AttachBar(horzBar_, Bar, true);
}

void TImageView::SetVertScrollBar(QScrollBar* Bar)
{
    AttachBar(vertBar_, Bar, false);
}

void TImageView::SetEmptyText(const QString& Text)
{
    if (Text == emptyText_)
        return;
    emptyText_ = Text;
    if (!graphic_)
        update();
}

void TImageView::SetQuality(uint8_t Value)
{
    quality_ = Value;
    update();
}

void TImageView::SetCompareMargin(int Pixels)
{
    compareMargin_ = Pixels;
    if (viewMode_ == vmCompare)
        update();
}

// ---------------------------------------------------------------------------------------
// Painting

QRect TImageView::FitRect(const QRect& Rect, bool UseOriginalSize)
{
    if (!graphic_)
        return Rect;
    const QSize drawn = ShownSize(!UseOriginalSize);
    const QSize basis = UseOriginalSize ? ShownSize(false) : drawn;
    if (basis.width() <= 0 || basis.height() <= 0)
        return QRect(Rect.x(), Rect.y(), 0, 0);
    // For an 800 x 400 picture in a 400 x 300 rectangle the scale is 0.5, so it is drawn 400 x 200
    // and 50 pixels down. Small pictures are enlarged without the cap of ComputeFitZoom.
    const double s = std::min(double(Rect.height()) / basis.height(), double(Rect.width()) / basis.width());
    const int w = Trunc(drawn.width() * s), h = Trunc(drawn.height() * s);
    return QRect((Rect.width() - w) / 2 + Rect.x(), (Rect.height() - h) / 2 + Rect.y(), w, h);
}

void TImageView::PaintTo(QImage& Target)
{
    const int cw = width(), ch = height();
    const TspSkinElement* own = SkinElement();
    Target.fill(own && own->FaceColor.isValid() ? own->FaceColor : palette().color(QPalette::Window));
    QPainter painter(&Target);
    if (graphic_) {
        auto buffer = TKorGraphic::CreateNew(cw, ch, PixelFormat32bppARGB);
        {
            // The inner scope releases the canvas before the buffer is drawn to the target. The
            // buffer starts fully transparent, so the background shows wherever the picture does
            // not reach.
            auto canvas = TKorCanvas::CreateForGraphic(buffer.get());
            canvas->Clear(0x00FFFFFF);
            if (viewMode_ != vmCompare) {
                auto shown = TKorGraphic::CreateFromImage(ShownImage(Filtered()), false);
                // Cuts the visible part in picture pixels: scroll 200, zoom 2 and width 800 take
                // 400 pixels from 100 on. A negative offset starts before the picture and so
                // leaves the margin that centres it.
                canvas->DrawImagePart(shown.get(), TGPRect{0, 0, cw, ch}, Trunc(scroll_.x() / zoom_),
                                      Trunc(scroll_.y() / zoom_), Trunc(cw / zoom_), Trunc(ch / zoom_),
                                      platform::imaging::UnitPixel, nullptr, nullptr, nullptr);
            } else {
                // Both halves are cw / 2 wide, so an odd width leaves the last column as
                // background.
                const QRect left = QRect(0, 0, cw / 2, ch).adjusted(compareMargin_, compareMargin_, -compareMargin_,
                                                                    -compareMargin_);
                const QRect right = QRect(cw / 2, 0, cw / 2, ch).adjusted(compareMargin_, compareMargin_,
                                                                         -compareMargin_, -compareMargin_);
                auto original = TKorGraphic::CreateFromImage(ShownImage(false), false);
                auto filtered = TKorGraphic::CreateFromImage(ShownImage(true), false);
                const QRect a = FitRect(left, true), b = FitRect(right, false);
                canvas->DrawImageRectI(original.get(), a.x(), a.y(), a.width(), a.height());
                canvas->DrawImageRectI(filtered.get(), b.x(), b.y(), b.width(), b.height());
            }
        }
        buffer->Draw(&painter, QRect(0, 0, cw, ch));
    } else if (!emptyText_.isEmpty()) {
        QFont font(EmptyTextFont);
        font.setPointSize(8);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing, quality_ == 1);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, cw, ch), Qt::AlignCenter, emptyText_);
    }
}

void TImageView::paintEvent(QPaintEvent*)
{
    // Nothing is lost by skipping during an update, as the last EndUpdate asks for a new paint.
    if (updateCount_ > 0 || width() == 0 || height() == 0)
        return;
    QImage target(size(), QImage::Format_RGB32);
    try {
        PaintTo(target);
    } catch (const std::exception& E) {
        // The event loop must not see the exception; the view shows the error mark.
        qWarning("Picture view: painting failed: %s", E.what());
        // The painter inside PaintTo has been closed by the unwinding, so a second one can open on
        // the same image and draw the cross over whatever was finished.
        QPainter p(&target);
        p.setPen(QPen(Qt::red, 3));
        p.drawLine(0, 0, width() - 1, height() - 1);
        p.drawLine(width() - 1, 0, 0, height() - 1);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, target);
    // Closed before the callback, so that a handler can open its own painter on the view.
    painter.end();
    if (OnAfterPaint)
        OnAfterPaint(this);
}

// ---------------------------------------------------------------------------------------
// Size, keys and mouse

void TImageView::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    if (viewMode_ == vmCompare)
        return;
    if (fitMode_) {
        ComputeFitZoom();
        DoZoomChanged();
        ScrollTo(scroll_);
    }
    UpdateScrollBars();
}

void TImageView::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (viewMode_ != vmCompare) {
        // Fits the offset to the present size and brings back the bars that hideEvent switched
        // off.
        ScrollTo(scroll_);
        UpdateScrollBars();
    }
}

void TImageView::hideEvent(QHideEvent* Event)
{
    QWidget::hideEvent(Event);
    for (QScrollBar* bar : {horzBar_.data(), vertBar_.data()}) {
        if (bar) {
            // The bars are separate widgets handed in from outside and need hiding themselves.
            // Disabling them makes the next UpdateScrollBars see a change and show them again if
            // needed.
            bar->setEnabled(false);
            bar->setVisible(false);
        }
    }
}

bool TImageView::focusNextPrevChild(bool)
{
    // Keeps Tab from moving the focus; Qt then passes the key to keyPressEvent.
    return false;
}

void TImageView::keyPressEvent(QKeyEvent* Event)
{
    const bool keypad = Event->modifiers() & Qt::KeypadModifier;
    const QString text = Event->text();
    // Goes by the typed character, so plus works wherever the keyboard layout puts it. The
    // asterisk and slash below count on the keypad alone.
    if (text == QLatin1String("+") && !(keypad && Event->key() != Qt::Key_Plus)) {
        ZoomIn(true);
        return;
    }
    if (text == QLatin1String("-")) {
        ZoomOut(true);
        return;
    }
    if (keypad && Event->key() == Qt::Key_Asterisk) {
        ZoomOriginal(true);
        return;
    }
    if (keypad && Event->key() == Qt::Key_Slash) {
        ZoomToFit();
        return;
    }
    // Without a bar an arrow key moves by half the view; with one it uses the step that
    // UpdateScrollBars set, about a hundredth of the content.
    const int hStep = horzBar_ ? horzBar_->singleStep() : width() / 2;
    const int vStep = vertBar_ ? vertBar_->singleStep() : height() / 2;
    QPoint target = scroll_;
    switch (Event->key()) {
    case Qt::Key_Left: target.rx() -= hStep; break;
    case Qt::Key_Right: target.rx() += hStep; break;
    case Qt::Key_Up: target.ry() -= vStep; break;
    case Qt::Key_Down: target.ry() += vStep; break;
    default: QWidget::keyPressEvent(Event); return;
    }
    ScrollTo(target);
}

void TImageView::wheelEvent(QWheelEvent* Event)
{
    Event->accept();
    if (viewMode_ == vmCompare)
        return;
    const QPoint m = Event->position().toPoint();
    BeginUpdate();
    try {
        // Notes the picture point under the mouse before zooming, and ScrollTo then brings it back
        // there. With scroll 100, mouse at 50 and zoom going from 1 to 2, the point is 150 and the
        // new offset 150 * 2 - 50 = 250.
        const QPoint q(Trunc((scroll_.x() + m.x()) / zoom_), Trunc((scroll_.y() + m.y()) / zoom_));
        if (Event->angleDelta().y() < 0)
            ZoomOut(false);
        else
            ZoomIn(false);
        ScrollTo(QPoint(Trunc(q.x() * zoom_ - m.x()), Trunc(q.y() * zoom_ - m.y())));
    } catch (...) {
        EndUpdate();
        DoZoomChanged();
        throw;
    }
    EndUpdate();
    // The report from SetZoom fell inside the open bracket, so it is made up for here.
    DoZoomChanged();
}

void TImageView::mousePressEvent(QMouseEvent* Event)
{
    setFocus(Qt::MouseFocusReason);
    if (Event->buttons() & Qt::MiddleButton)
        return;
    // The keypad flag is masked out; other modifiers or a further button prevent panning.
    if (Event->buttons() == Qt::LeftButton && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        panPoint_ = Event->position().toPoint();
        cursorSaved_ = true;
    } else {
        // Marks that no pan is under way, which mouseMoveEvent tests.
        panPoint_ = QPoint(NoPoint, 0);
    }
}

void TImageView::mouseMoveEvent(QMouseEvent* Event)
{
    if (viewMode_ == vmCompare || !(Event->buttons() & Qt::LeftButton))
        return;
    const QPoint p = Event->position().toPoint();
    if (panPoint_.x() != NoPoint && p != panPoint_) {
        setCursor(Qt::SizeAllCursor);
        // Moves the offset against the mouse so the picture follows it: pressed at 300, now at
        // 280, scroll 100 becomes 120. The current position then becomes the start of the next
        // step.
        ScrollTo(QPoint(panPoint_.x() + scroll_.x() - p.x(), panPoint_.y() + scroll_.y() - p.y()));
        panPoint_ = p;
    }
}

void TImageView::mouseReleaseEvent(QMouseEvent* Event)
{
    // Set on the left press, so the cursor is reset even when the mouse did not move.
    if (cursorSaved_) {
        unsetCursor();
        cursorSaved_ = false;
    }
    if (Event->button() == Qt::RightButton && PopupMenu && AutoPopup)
        PopupMenu->popup(Event->globalPosition().toPoint());
}
