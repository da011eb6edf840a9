/*
 * Shows a scrollable grid of thumbnails and turns Qt input into selection, drag, scroll and hint
 * actions. Positions, marks, focus and scroll offset live in layout_; the widget passes each event
 * to it, then scrolls or repaints according to the answer. Item changes go through Relayout, which
 * waits while an update is open. A paint draws the visible cells into an image, takes one loader
 * lock per cell and gives back the locks of the paint before. Selection changes run as
 * DoSelectionChanging, the layout call, SelectionMoved, then NotifySelectionChanged. The mouse
 * handlers share leftDown_, dragStart_, ctrlClick_ and the band fields, where an x of NoPoint
 * means that no position is stored.
 */
#include "controls/views/ThumbView.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

int RoundEven(double Value)
{
    // In the default rounding mode a half goes to the even neighbour: 7.5 becomes 8, but 4.5
    // becomes 4.
    return int(std::nearbyint(Value));
}

QColor ShadeLuminance(const QColor& Color, int Delta)
{
    // HLS with components on a 0..240 scale.
    float h, s, l, a;
    Color.getHslF(&h, &s, &l, &a);
    // The clamp keeps a shade of a very light or very dark colour inside the range setHslF
    // accepts.
    double lum = std::clamp(l * 240.0 + Delta, 0.0, 240.0);
    QColor result;
    // Greys have no hue and report it as -1, which is replaced by 0; their saturation of 0 makes
    // the hue irrelevant. The result is opaque, whatever alpha the input had.
    result.setHslF(h < 0 ? 0 : h, s, float(lum / 240.0), 1.0f);
    return result;
}

QColor LightShade(const QColor& Color)
{
    // A strongly saturated colour, above 220 of 240, is darkened by 19 instead of lightened. Grey
    // 192 has luminance 180.7, so it becomes 199.7 and comes out as about grey 212.
    float h, s, l, a;
    Color.getHslF(&h, &s, &l, &a);
    return ShadeLuminance(Color, s * 240.0f > 220.0f ? -19 : 19);
}

QColor DarkShade(const QColor& Color)
{
    // Grey 192 has luminance 180.7 of 240; minus 50 leaves 130.7, which is about grey 139.
    return ShadeLuminance(Color, -50);
}

// Windows colour $00BBGGRR.
QColor WinColor(uint32_t C)
{
    // Red sits in the lowest byte, the reverse of the usual RGB order: 0xF0CAA6 gives red 166,
    // green 202, blue 240, a light blue.
    return QColor(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF));
}

const QColor BtnHighlight(255, 255, 255);
const QColor BtnShadow(160, 160, 160);

// Loader access for the length of a scope.
class TLoaderAccess {
public:
    // If BeginAccess throws, the object was never built and its destructor does not run, so
    // EndAccess is not called for an access that was not granted.
    explicit TLoaderAccess(IObjectLoader* Loader) : loader_(Loader) { loader_->BeginAccess(); }
    ~TLoaderAccess()
    {
        // A destructor must not throw: during stack unwinding that would end the program. The
        // failure is therefore only logged.
        try {
            loader_->EndAccess();
        } catch (const Exception& E) {
            qWarning("Thumbnail view: %s", qPrintable(E.Message()));
        }
    }
    TLoaderAccess(const TLoaderAccess&) = delete;
    TLoaderAccess& operator=(const TLoaderAccess&) = delete;

private:
    IObjectLoader* loader_;
};

// Releases the locks of the previous paint, also when the paint ends early.
class TKeyUnlocker {
public:
    // Takes over the key list and unlocks it on destruction, one unlock per entry, so a key listed
    // twice is unlocked twice.
    TKeyUnlocker(IObjectLoader* Loader, uint16_t ClassIndex, std::vector<Variant> Keys)
        : loader_(Loader), classIndex_(ClassIndex), keys_(std::move(Keys))
    {
    }
    ~TKeyUnlocker()
    {
        for (const Variant& key : keys_) {
            // The try block sits inside the loop so that one failing unlock does not leave the
            // remaining keys locked.
            try {
                loader_->UnlockObject(classIndex_, key);
            } catch (const Exception& E) {
                qWarning("Thumbnail view: %s", qPrintable(E.Message()));
            }
        }
    }
    TKeyUnlocker(const TKeyUnlocker&) = delete;
    TKeyUnlocker& operator=(const TKeyUnlocker&) = delete;

private:
    IObjectLoader* loader_;
    uint16_t classIndex_;
    std::vector<Variant> keys_;
};

struct TIconResource {
    const char* Name;
    QColor Color;
    char Glyph; // drawn as simple strokes
};

} // namespace

// The order must match InfoValues of the items, since BuildHintTextFor pairs labels and values by
// index.
const std::array<QString, 9> ThumbHintLabels = {
    QStringLiteral("Name"),        QStringLiteral("Beschreibung"), QStringLiteral("Datum"),
    QStringLiteral("Bildgröße"),   QStringLiteral("Dateiformat"),  QStringLiteral("Ordner"),
    QStringLiteral("Themen"),      QStringLiteral("Route"),        QStringLiteral("Projekt"),
};

Variant ThumbItemCacheKey(const TThumbItem* Item)
{
    // The text key wins and the Id is the fallback. Painting, prefetching and the loaded check all
    // take their key from here; if one of them built it differently, it would ask the loader for
    // another entry.
    if (!Item->Key.isEmpty())
        return Variant(Item->Key);
    return Variant(int32_t(Item->Id));
}

// The nine state icons, drawn here: a coloured disc or square with a small white mark, on
// a magenta ground that the bottom-left pixel makes transparent.
QImage StateIconResource(const QString& ResourceName)
{
    static const TIconResource table[] = {
        {"THMICON_IMGONLINE", QColor(0, 150, 0), 'o'},       {"THMICON_IMGONLINEREL", QColor(0, 120, 160), 'o'},
        {"THMICON_IMGOFFLINE", QColor(200, 0, 0), 'x'},      {"THMICON_IMGFILTER", QColor(120, 60, 200), 'f'},
        {"THMICON_ORGIMGONLINE", QColor(220, 140, 0), 'e'},  {"THMICON_ORGIMGOFFLINE", QColor(150, 80, 0), 'x'},
        {"THMICON_AUDIOONLINE", QColor(0, 90, 220), 'a'},    {"THMICON_AUDIOOFFLINE", QColor(90, 90, 140), 'x'},
        {"THMICON_COORDINATES", QColor(0, 160, 160), 'g'},
    };
    for (const TIconResource& r : table) {
        if (ResourceName != QLatin1String(r.Name))
            continue;
        QImage image(16, 16, QImage::Format_RGB888);
        image.fill(QColor(255, 0, 255));
        QPainter p(&image);
        // Antialiasing would blend edge pixels with the magenta ground. Those mixed colours would
        // not equal the key colour and would stay as a pink fringe.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::black);
        p.setBrush(r.Color);
        // Both shapes reach from pixel 1 to 14 with their outline, so row 15 and column 0 stay
        // magenta. That keeps the bottom-left pixel, which LoadStateIcon reads as the key, on the
        // ground colour.
        if (r.Glyph == 'o' || r.Glyph == 'g')
            p.drawEllipse(1, 1, 13, 13);
        else
            p.drawRect(1, 1, 13, 13);
        p.setPen(QPen(Qt::white, 2));
        switch (r.Glyph) {
        case 'x': p.drawLine(5, 5, 10, 10); p.drawLine(10, 5, 5, 10); break;
        case 'f': p.drawLine(5, 4, 5, 11); p.drawLine(5, 4, 10, 4); p.drawLine(5, 7, 9, 7); break;
        case 'e': p.drawLine(5, 4, 5, 11); p.drawLine(5, 4, 10, 4); p.drawLine(5, 7, 9, 7); p.drawLine(5, 11, 10, 11); break;
        case 'a': p.drawLine(4, 7, 4, 9); p.drawLine(7, 5, 7, 11); p.drawLine(10, 3, 10, 12); break;
        case 'g': p.drawLine(8, 3, 8, 12); p.drawLine(3, 8, 12, 8); break;
        default: p.drawPoint(8, 8); break;
        }
        // The return value is built before the locals are destroyed, so the painter is ended by
        // hand first; otherwise the image would be handed out with a painter still active on it.
        p.end();
        return image;
    }
    // An unknown name gives a null image, which LoadStateIcon takes as nothing to store.
    return QImage();
}

// ---------------------------------------------------------------------------------------
// Construction

TThumbView::TThumbView(QWidget* Owner) : QWidget(Owner), TXSkinClient(this, QStringLiteral("groupbox"))
{
    // A view cannot work without a loader, so this constructor refuses every call.
    throw Exception(QStringLiteral("Internal: Should not be reached!"));
}

TThumbView::TThumbView(QWidget* Owner, ComPtr<IObjectLoader> Loader, uint16_t LoaderClassIndex)
    : QWidget(Owner), TXSkinClient(this, QStringLiteral("groupbox")), loader_(std::move(Loader)),
      loaderClassIndex_(LoaderClassIndex)
{
    // The other methods use loader_ without a null check, so a missing loader has to be refused
    // here.
    if (!loader_)
        throw Exception(QStringLiteral("Internal: Should not be reached!"));
    DefaultFont.setPixelSize(13);
    // The timers are children of the view and go with it. They repeat by default, so the handlers
    // for a one-time event, FireSelectionChanged and HintTimer, stop their timer themselves.
    selectionTimer_ = new QTimer(this);
    selectionTimer_->setInterval(200);
    connect(selectionTimer_, &QTimer::timeout, this, [this] { FireSelectionChanged(); });
    hintTimer_ = new QTimer(this);
    connect(hintTimer_, &QTimer::timeout, this, [this] { HintTimer(); });
    bandScrollTimer_ = new QTimer(this);
    bandScrollTimer_->setInterval(100);
    connect(bandScrollTimer_, &QTimer::timeout, this, [this] { RubberBandScrollTimer(); });
    dragScrollTimer_ = new QTimer(this);
    dragScrollTimer_->setInterval(30);
    connect(dragScrollTimer_, &QTimer::timeout, this, [this] { DragScrollTimer(); });

    LoadStateIcon(thmImgOnline, QStringLiteral("THMICON_IMGONLINE"));
    LoadStateIcon(thmImgOnlineRel, QStringLiteral("THMICON_IMGONLINEREL"));
    LoadStateIcon(thmImgOffline, QStringLiteral("THMICON_IMGOFFLINE"));
    LoadStateIcon(thmImgFilter, QStringLiteral("THMICON_IMGFILTER"));
    LoadStateIcon(thmOrgImgOnline, QStringLiteral("THMICON_ORGIMGONLINE"));
    LoadStateIcon(thmOrgImgOffline, QStringLiteral("THMICON_ORGIMGOFFLINE"));
    LoadStateIcon(thmAudioOnline, QStringLiteral("THMICON_AUDIOONLINE"));
    LoadStateIcon(thmAudioOffline, QStringLiteral("THMICON_AUDIOOFFLINE"));
    LoadStateIcon(thmCoordinates, QStringLiteral("THMICON_COORDINATES"));

    normalLight_ = markedLight_ = BtnHighlight;
    normalDark_ = markedDark_ = BtnShadow;
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Without tracking, Qt sends move events only while a button is held, and MouseMove could not
    // start hints for a hovering pointer.
    setMouseTracking(true);
    // paintEvent covers the whole widget with its image, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The view starts hidden and its user has to show it; showEvent then computes the layout.
    setVisible(false);
}

TThumbView::~TThumbView()
{
    // Items are freed directly, not through Clear, so no relayout or scrolling runs on a view that
    // is going away.
    destroying_ = true;
    try {
        FreeAllItems();
    } catch (const Exception& E) {
        qWarning("Thumbnail view: %s", qPrintable(E.Message()));
    }
    // The last paint left its locks in lockedKeys_. This object releases them at the end of the
    // body, while loader_ still exists, because members are destroyed only after the body.
    TKeyUnlocker unlock(loader_.Get(), loaderClassIndex_, std::move(lockedKeys_));
}

TThumbUpdate::~TThumbUpdate()
{
    // EndUpdate may run a full relayout and can throw, which must not leave a destructor.
    try {
        view_->EndUpdate();
    } catch (const Exception& E) {
        qWarning("Thumbnail view: %s", qPrintable(E.Message()));
    }
}

// ---------------------------------------------------------------------------------------
// Items

void TThumbView::AddItem(TThumbItem* Item)
{
    layout_.AddItem(Item);
    Relayout();
}

void TThumbView::InsertItem(int Position, TThumbItem* Item)
{
    layout_.InsertItem(Position, Item);
    Relayout();
}

void TThumbView::MoveItem(int From, int To)
{
    // Unlike adding or deleting, moving only asks for a repaint; it neither recomputes the layout
    // nor scrolls.
    layout_.MoveItem(From, To);
    Repaint();
}

void TThumbView::DeleteItem(int Position)
{
    layout_.DeleteItem(Position);
    SelectionMoved();
    Relayout();
}

void TThumbView::HideItem(int Position)
{
    layout_.HideItem(Position);
    Relayout();
}

void TThumbView::ShowAllItems()
{
    layout_.ShowAllItems();
    Relayout();
}

void TThumbView::FreeAllItems()
{
    // The items are dropped while loader access is held, and the guard ends the access even if
    // Clear throws.
    TLoaderAccess access(loader_.Get());
    layout_.Clear();
}

void TThumbView::Clear()
{
    FreeAllItems();
    // SelectionMoved paints at once, which a view under destruction must not do.
    if (!destroying_)
        SelectionMoved();
    Relayout();
}

void TThumbView::BeginUpdate()
{
    // Updates nest, and each level takes its own loader access, which the matching EndUpdate
    // returns. Access comes before the count, so if it throws, the view is not left counting an
    // update that never began.
    loader_->BeginAccess();
    ++updateCount_;
}

void TThumbView::EndUpdate()
{
    // The access lock goes first, so that a failing relayout cannot keep it.
    loader_->EndAccess();
    // Only the call that closes the outermost level lays out, scrolls and repaints. With two
    // nested updates the count goes 2, 1, 0, and the work is done once, at 0.
    updateCount_ = std::max(updateCount_ - 1, 0);
    if (updateCount_ == 0) {
        UpdateLayout();
        ScrollIntoView();
        Repaint();
    }
}

void TThumbView::Relayout()
{
    // During an update nothing happens here, because the last EndUpdate does the same three steps
    // once for all changes.
    if (updateCount_ > 0)
        return;
    UpdateLayout();
    ScrollIntoView();
    Repaint();
}

void TThumbView::Repaint()
{
    // Uses update(), which lets Qt merge several requests into one later paint. The lower-case
    // repaint() used elsewhere in this class paints immediately.
    if (updateCount_ == 0)
        update();
}

void TThumbView::Relaid(bool Changed)
{
    // Receives the answer of a layout setter and does nothing when the value was already set.
    // Unlike Relayout it recomputes the layout even inside an update; only the repaint waits.
    if (!Changed)
        return;
    UpdateLayout();
    Repaint();
}

void TThumbView::SelectionMoved()
{
    // Paints at once instead of queueing, so the new marks show before the change is reported.
    // Each paint also stops selectionTimer_, so callers that report a change call
    // NotifySelectionChanged after this, not before.
    if (updateCount_ == 0) {
        ScrollIntoView();
        repaint();
    }
}

// ---------------------------------------------------------------------------------------
// Settings

void TThumbView::SetThumbnailSize(int Width, TAspectRatio Ratio, uint16_t HorzSpacingValue, uint16_t VertSpacingValue)
{
    // Several values change together here, so the layout is recomputed without asking whether any
    // of them differed.
    layout_.SetThumbnailSize(Width, Ratio, HorzSpacingValue, VertSpacingValue);
    Relaid(true);
}

void TThumbView::SetAspectRatio(TAspectRatio Ratio)
{
    Relaid(layout_.SetAspectRatio(Ratio));
}

void TThumbView::SetGridMode(bool Value)
{
    Relaid(layout_.SetGridMode(Value));
}

void TThumbView::SetVerticalStrip(bool Value)
{
    Relaid(layout_.SetVerticalStrip(Value));
}

void TThumbView::SetFitToStrip(bool Value)
{
    Relaid(layout_.SetFitToStrip(Value));
}

void TThumbView::SetCaptionLines(int Value)
{
    Relaid(layout_.SetCaptionLines(Value));
}

void TThumbView::SetMargin(uint16_t Value)
{
    Relaid(layout_.SetMargin(Value));
}

void TThumbView::SetAutoHideScrollBars(bool Value)
{
    autoHideScrollBars_ = Value;
    UpdateLayout();
}

void TThumbView::SetQuality(uint8_t Value)
{
    if (quality_ == Value)
        return;
    quality_ = Value;
    Repaint();
}

void TThumbView::AttachBar(QPointer<QScrollBar>& Slot, QScrollBar* Bar, bool Horizontal)
{
    // The old bar may live on after it is replaced, and its signals must no longer scroll this
    // view. Slot is a QPointer, so a bar that was already deleted reads as null.
    if (Slot)
        Slot->disconnect(this);
    Slot = Bar;
    // The flag mirrors the enabled state of the bar, which starts disabled below. UpdateBar acts
    // only when the wanted state differs from this flag; a value left from the old bar would keep
    // the new one disabled.
    if (Horizontal)
        horzBarEnabled_ = false;
    else
        vertBarEnabled_ = false;
    if (Bar) {
        Bar->setFocusPolicy(Qt::NoFocus);
        Bar->setEnabled(false);
        if (autoHideScrollBars_)
            Bar->setVisible(false);
        // Runs when the user moves the bar and also when ScrollMoved sets it, where it only writes
        // back the offset the layout already has. UpdateBar blocks signals and does not come
        // through here.
        connect(Bar, &QScrollBar::valueChanged, this, [this, Horizontal](int Value) {
            QPoint scroll = layout_.ScrollOffset();
            if (Horizontal)
                scroll.setX(Value);
            else
                scroll.setY(Value);
            layout_.SetScrollOffset(scroll);
            // The band's end is stored with the scroll offset added, so a scroll under a resting
            // pointer moves that end and the marks have to be worked out again.
            if (bandVisible_ && leftDown_)
                UpdateRubberBand(CursorClientPos().x(), CursorClientPos().y());
            update();
        });
    }
    UpdateLayout();
}

void TThumbView::SetHorzScrollBar(QScrollBar* Bar)
{
    AttachBar(horzBar_, Bar, true);
}

void TThumbView::SetVertScrollBar(QScrollBar* Bar)
{
    AttachBar(vertBar_, Bar, false);
}

// ---------------------------------------------------------------------------------------
// Geometry

void TThumbView::UpdateLayout()
{
    // pixelSize() is -1 for a font sized in points; the height is then measured instead.
    layout_.SetCaptionFontHeight(DefaultFont.pixelSize() > 0 ? DefaultFont.pixelSize()
                                                             : QFontMetrics(DefaultFont).height());
    SyncClientSize();
    layout_.UpdateLayout();
    const int cw = width(), ch = height();
    const QSize content = layout_.ContentSize();
    QPoint scroll = layout_.ScrollOffset();
    if (horzBar_ && parentWidget()) {
        // UpdateBar may shorten the offset, for example after the content shrank, so it works on a
        // local value that is stored in the layout at the end.
        int offset = scroll.x();
        UpdateBar(horzBar_, horzBarEnabled_, cw, content.width(), offset, layout_.ColumnPitch() / 5,
                  layout_.ColumnPitch());
        scroll.setX(offset);
    }
    if (vertBar_ && parentWidget()) {
        int offset = scroll.y();
        UpdateBar(vertBar_, vertBarEnabled_, ch, content.height(), offset, layout_.RowPitch() / 5,
                  layout_.RowPitch());
        scroll.setY(offset);
    }
    layout_.SetScrollOffset(scroll);
}

void TThumbView::UpdateBar(QScrollBar* Bar, bool& Enabled, int ClientSize, int ContentSize, int& Offset,
                           int SmallStep, int LargeStep)
{
    // With a client size of 600 and content of 1000 the bar runs from 0 to 400, and an offset of
    // 500 is cut to 400. Content that fits, even exactly, disables the bar and sets the offset to
    // 0.
    Q_UNUSED(LargeStep); // a Qt bar pages by its page size
    // Without the blocker setRange and setValue would fire valueChanged, and the handler from
    // AttachBar would write to the layout while UpdateLayout still holds its own copy of the
    // offset.
    const QSignalBlocker block(Bar);
    bool shouldEnable = ClientSize < ContentSize;
    if (shouldEnable) {
        Bar->setRange(0, ContentSize - ClientSize);
        Bar->setPageStep(ClientSize);
        // A pitch below 5 divides down to a step of 0, with which the arrows of the bar would do
        // nothing.
        Bar->setSingleStep(std::max(SmallStep, 1));
        Offset = std::min(Offset, ContentSize - ClientSize);
        Bar->setValue(Offset);
    } else {
        Offset = 0;
    }
    // Enabling and hiding happen only when the state changes, so repeated layouts do not touch the
    // bar's visibility.
    if (shouldEnable != Enabled) {
        Enabled = shouldEnable;
        Bar->setEnabled(shouldEnable);
        if (!shouldEnable)
            Bar->setRange(0, 0);
        if (autoHideScrollBars_)
            Bar->setVisible(shouldEnable);
    }
}

void TThumbView::ScrollTo(QPoint Point)
{
    SyncClientSize();
    // The layout decides where the scroll ends up; the bars and the band follow only if it reports
    // a move.
    if (layout_.ScrollTo(Point))
        ScrollMoved();
}

void TThumbView::ScrollIntoView()
{
    SyncClientSize();
    if (layout_.ScrollIntoView())
        ScrollMoved();
}

void TThumbView::ScrollMoved()
{
    // Brings bars and band in line with the layout's new offset. A repaint follows from the bar's
    // valueChanged handler or from the band, so callers that may have neither, such as wheelEvent,
    // call update() themselves.
    const QPoint scroll = layout_.ScrollOffset();
    if (horzBar_ && horzBar_->isEnabled())
        horzBar_->setValue(scroll.x());
    if (vertBar_ && vertBar_->isEnabled())
        vertBar_->setValue(scroll.y());
    // No drag start while the left button is down means that a band is being pulled, and its end
    // has to follow the scrolled content.
    if (leftDown_ && RubberBand && dragStart_.x() == NoPoint)
        UpdateRubberBand(CursorClientPos().x(), CursorClientPos().y());
}

void TThumbView::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    UpdateLayout();
    ScrollIntoView();
}

void TThumbView::moveEvent(QMoveEvent* Event)
{
    QWidget::moveEvent(Event);
    UpdateLayout();
}

void TThumbView::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    UpdateLayout();
}

void TThumbView::hideEvent(QHideEvent* Event)
{
    QWidget::hideEvent(Event);
    // The bars are separate widgets that do not vanish with the view.
    for (QScrollBar* bar : {horzBar_.data(), vertBar_.data()}) {
        if (bar) {
            bar->setEnabled(false);
            bar->setVisible(false);
        }
    }
    // Cleared together with the bars, so that the UpdateLayout in showEvent sees a difference and
    // enables those that are needed again.
    horzBarEnabled_ = vertBarEnabled_ = false;
}

void TThumbView::wheelEvent(QWheelEvent* Event)
{
    const int step = layout_.RowPitch();
    const int delta = Event->angleDelta().y();
    const QPoint scroll = layout_.ScrollOffset();
    // Only the sign of the wheel delta counts: each event moves by one row pitch, upwards for a
    // positive delta.
    ScrollTo(QPoint(scroll.x(), scroll.y() + (delta >= 0 ? -step : step)));
    update();
    Event->accept();
}

// ---------------------------------------------------------------------------------------
// Painting

void TThumbView::SkinChanged()
{
    // UpdateSkinData returns early when it finds the same element pointer, so the pointer is
    // forgotten first to have fonts and colours read again.
    ResetSkinData();
    UpdateSkinData();
    update();
}

void TThumbView::ResetSkinData()
{
    cellElement_ = nullptr;
}

void TThumbView::UpdateSkinData()
{
    // Runs at every paint, but after the first time it ends at the pointer comparison unless the
    // element changed. Without a usable button element the edge colours fall back to fixed ones,
    // and a null cellElement_ tells DrawItem to draw its plain cells.
    const TspSkinElement* cell = SkinData() ? SkinData()->GetElement(QStringLiteral("resizebutton")) : nullptr;
    if (!cell || cell->Kind != QLatin1String("button")) {
        cellElement_ = nullptr;
        normalLight_ = markedLight_ = BtnHighlight;
        normalDark_ = markedDark_ = BtnShadow;
        return;
    }
    if (cellElement_ == cell)
        return;
    cellElement_ = cell;
    captionFont_ = QFont(cell->FontName.isEmpty() ? DefaultFont.family() : cell->FontName);
    captionFont_.setBold(cell->FontBold);
    // DrawItem replaces this size with the layout's caption height before it draws, so the text
    // keeps to the space reserved for it.
    if (cell->FontHeight > 0)
        captionFont_.setPixelSize(cell->FontHeight);
    captionFontColor_ = cell->FontColor.isValid() ? cell->FontColor : QColor(Qt::black);
    cellNormalColor_ = cell->FaceColor.isValid() ? cell->FaceColor : WinColor(0xC0C0C0);
    cellActiveColor_ = cell->ActiveFaceColor.isValid() ? cell->ActiveFaceColor : WinColor(0xF0CAA6);
    normalLight_ = LightShade(cellNormalColor_);
    normalDark_ = DarkShade(cellNormalColor_);
    markedLight_ = LightShade(cellActiveColor_);
    markedDark_ = DarkShade(cellActiveColor_);
}

void TThumbView::LoadStateIcon(uint32_t Bit, const QString& ResourceName)
{
    QImage image = StateIconResource(ResourceName);
    if (!image.isNull())
        LoadStateIcon(Bit, image);
}

void TThumbView::LoadStateIcon(uint32_t Bit, const QImage& Bitmap)
{
    // Transparent colour: the bottom-left pixel.
    QImage icon = Bitmap.convertToFormat(QImage::Format_ARGB32);
    // Read before the loop, because the loop clears this pixel too. Every pixel of exactly this
    // colour becomes transparent, also inside the drawing, so an icon must not use its ground
    // colour.
    const QRgb key = icon.pixel(0, icon.height() - 1);
    for (int y = 0; y < icon.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(icon.scanLine(y));
        for (int x = 0; x < icon.width(); ++x)
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
    }
    stateIcons_[Bit] = icon;
}

void TThumbView::DrawStateIcon(QPainter& Canvas, QRect& Rect, uint32_t Bit)
{
    // The callers pass 0 for a state that is not set; no icon is stored for it, so nothing is
    // drawn and Rect stays where it is.
    auto it = stateIcons_.find(Bit);
    if (it == stateIcons_.end())
        return;
    // The icon is scaled into the field less one pixel on each side: a field of 16 gives 14 by 14.
    Canvas.drawImage(Rect.adjusted(1, 1, -1, -1), it->second);
    // Moves left only after an icon was drawn, so the icons line up from the right corner without
    // gaps.
    Rect.translate(-layout_.IconSize(), 0);
}

void TThumbView::paintEvent(QPaintEvent*)
{
    if (width() == 0 || height() == 0)
        return;
    // Everything is drawn into an image and copied in one step, so half-drawn cells do not flicker
    // on screen.
    QImage bitmap(size(), QImage::Format_RGB32);
    lastPaintFailed_ = false;
    try {
        PaintTo(bitmap);
    } catch (const std::exception& E) {
        // A paint handler must not let an exception into the event loop: the view shows
        // that it could not draw and the next paint tries again.
        qWarning("Thumbnail view: painting failed: %s", E.what());
        lastPaintFailed_ = true;
        DrawErrorMark(bitmap);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, bitmap);
    // The painter is closed before OnAfterPaint, so the handler does not run with a painter still
    // open on the widget.
    painter.end();
    // End of every paint.
    selectionTimer_->stop();
    if (OnAfterPaint)
        OnAfterPaint(this);
}

void TThumbView::DrawErrorMark(QImage& Bitmap) const
{
    QPainter p(&Bitmap);
    // The mark is at most 24 pixels on a side and shrinks with the view: an image of 100 by 20
    // gets one of 24 by 12.
    const QRect r(4, 4, std::min(Bitmap.width() - 8, 24), std::min(Bitmap.height() - 8, 24));
    p.fillRect(r, Qt::white);
    p.setPen(QPen(Qt::red, 3));
    p.drawRect(r);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void TThumbView::PaintTo(QImage& Bitmap)
{
    UpdateSkinData();
    SyncClientSize();
    const TThumbLayout& layout = layout_;
    TRect range = layout.GetVisibleRange();
    // Declared before unlockOld, so it is destroyed after it: the old locks are released while
    // loader access is still held.
    TLoaderAccess access(loader_.Get());
    // The previous paint's locks go only after this paint has taken its own.
    TKeyUnlocker unlockOld(loader_.Get(), loaderClassIndex_, std::move(lockedKeys_));
    // DrawItem appends one key per lock, so the list must start empty. What it holds after this
    // paint is released by the next paint or by the destructor.
    lockedKeys_.clear();

    // Background
    const TspSkinElement* own = SkinElement();
    Bitmap.fill(own && own->FaceColor.isValid() ? own->FaceColor : palette().color(QPalette::Window));

    QPainter canvas(&Bitmap);
    // Created by the first thumbnail that needs it and then shared by all cells of this paint. It
    // draws through canvas, so it has to be gone before canvas ends.
    std::unique_ptr<TKorCanvas> korCanvas;
    // A drop behind the last item has its marker at a cell that holds no item and may lie just
    // outside the visible range. One more row or column makes the loop reach it.
    if (dragOver_ && DropMarker && dropIndex_ == GetCount()) {
        if (layout.Horizontal())
            ++range.Right;
        else
            ++range.Bottom;
    }
    for (int row = range.Bottom; row >= range.Top; --row) {
        for (int col = range.Right; col >= range.Left; --col) {
            const QRect cell = layout.CellRect(col, row);
            // Cells are numbered row by row: with 4 columns, row 2 and column 1 give position 9.
            const int j = row * layout.Columns() + col;
            if (dragOver_ && DropMarker && dropIndex_ == j) {
                canvas.setPen(QPen(Qt::black, 1));
                if (layout.Horizontal()) {
                    // The marker stands in the middle of the gap before the cell: a spacing of 8
                    // puts it 4 pixels to the left.
                    const int x = cell.left() - layout.HorzSpacing() / 2;
                    canvas.drawLine(x, cell.top(), x, cell.bottom());
                } else {
                    const int y = cell.top() - layout.VertSpacing() / 2;
                    canvas.drawLine(cell.left(), y, cell.right(), y);
                }
            }
            if (j >= 0 && j < GetCount())
                DrawItem(canvas, korCanvas, j, cell);
        }
    }
    korCanvas.reset();
    if (bandVisible_) {
        const int sy = layout.ScrollOffset().y();
        // The stored y values include the scroll offset, so it is taken off again: a start at 300
        // with an offset of 120 is drawn at 180. normalized() swaps the corners of a band pulled
        // up or to the left.
        const QRect band = QRect(QPoint(bandStart_.x(), bandStart_.y() - sy), QPoint(bandCurrent_.x(), bandCurrent_.y() - sy))
                               .normalized();
        if (band.width() > 0 && band.height() > 0) {
            canvas.setPen(QPen(Qt::black, 1, Qt::DotLine));
            canvas.setBrush(Qt::NoBrush);
            canvas.drawRect(band);
        }
    }
    canvas.end();
    // Comes after the drawing, so the visible items ask the loader first, and still runs under the
    // loader access taken above.
    Prefetch(range);
}

void TThumbView::DrawItem(QPainter& Canvas, std::unique_ptr<TKorCanvas>& KorCanvas, int Position, const QRect& Cell)
{
    const TThumbLayout& layout = layout_;
    const int margin = layout.Margin(), thumbHeight = layout.GetThumbnailHeight(), iconSize = layout.IconSize();
    const int captionLines = layout.CaptionLines(), captionFontHeight = layout.CaptionFontHeight();
    TThumbItem* item = layout.GetItem(Position);
    // Cell background
    if (cellElement_) {
        Canvas.fillRect(Cell, item->Marked ? cellActiveColor_ : cellNormalColor_);
    } else {
        Canvas.fillRect(Cell, item->Marked ? WinColor(0xF0CAA6) : WinColor(0xC0C0C0));
        Canvas.setPen(BtnHighlight);
        Canvas.drawLine(Cell.topLeft(), Cell.topRight());
        Canvas.drawLine(Cell.topLeft(), Cell.bottomLeft());
        Canvas.setPen(BtnShadow);
        Canvas.drawLine(Cell.bottomLeft(), Cell.bottomRight());
        Canvas.drawLine(Cell.topRight(), Cell.bottomRight());
    }
    if (Position == layout.FocusIndex() && hasFocus()) {
        Canvas.setPen(QPen(Qt::black, 1, Qt::DotLine));
        Canvas.setBrush(Qt::NoBrush);
        // This rectangle puts its outline one pixel outside the cell on all four sides, so the
        // frame does not cover the cell's own edge lines.
        Canvas.drawRect(Cell.adjusted(-1, -1, 0, 0));
    }

    // Thumbnail: one lock per visible item, taken by GetObject or LockObject.
    const Variant key = ThumbItemCacheKey(item);
    // A null result means the picture is not there yet. The key is then locked separately, so
    // every drawn item holds exactly one lock and adds exactly one key.
    TObject* object = loader_->GetObject(loaderClassIndex_, key, !BackgroundLoading);
    if (!object)
        loader_->LockObject(loaderClassIndex_, key);
    lockedKeys_.push_back(key);
    // Null for a missing object and also for one that is not a graphic. Both are drawn as an empty
    // frame, but the lock stays recorded.
    auto* thumb = dynamic_cast<TKorGraphic*>(object);

    // Thumbnail area, as left/top/right/bottom with the right and bottom edges exclusive.
    int l = Cell.left() + margin, t = Cell.top() + margin;
    int r = Cell.left() + Cell.width() - margin, b = Cell.top() + thumbHeight + margin;
    const QColor light = item->Marked ? markedLight_ : normalLight_;
    const QColor dark = item->Marked ? markedDark_ : normalDark_;
    // Draws dark lines at the top and left and light ones at the bottom and right, then shrinks
    // the area by one pixel on each side, so the next call draws inside.
    auto sunkenFrame = [&] {
        Canvas.setPen(dark);
        Canvas.drawLine(l, t, r - 1, t);
        Canvas.drawLine(l, t, l, b - 1);
        Canvas.setPen(light);
        Canvas.drawLine(l, b - 1, r - 1, b - 1);
        Canvas.drawLine(r - 1, t, r - 1, b - 1);
        ++l, ++t, --r, --b;
    };
    sunkenFrame();
    const uint32_t tag = thumb ? uint32_t(thumb->GetTag()) : 0;
    // Gives a series the look of a stack. Each round moves the area by one pixel to the lower
    // right and frames it: from l 5 and r 115 the left edge goes to 7, 9 and 11 while the right
    // edge stays at 115.
    if (thumb && (tag & thmSeries)) {
        for (int i = 0; i < 3; ++i) {
            ++l, ++t, ++r, ++b;
            sunkenFrame();
        }
    }
    if (thumb) {
        // Set even if the drawing below fails, so CheckLoadedThumbnails does not ask for a repaint
        // of that item again and again.
        item->HasThumbnail = true;
        try {
            DrawThumbnail(Canvas, KorCanvas, thumb, item, QRect(l, t, r - l, b - t));
        } catch (const std::exception& E) {
            // A thumbnail that cannot be drawn leaves its cell as drawn so far.
            qWarning("Thumbnail view: thumbnail %d not drawn: %s", item->Id, E.what());
        }
        // The first icon sits in the bottom right corner of the thumbnail area; DrawStateIcon
        // moves the rectangle to the left for the next one.
        QRect icon(Cell.left() + Cell.width() - margin - iconSize, Cell.top() + thumbHeight + margin - iconSize,
                   iconSize, iconSize);
        // The & binds tighter than the ?:, so this passes the online bit if it is set, else the
        // offline bit if that is set, else 0. Online therefore wins when both are present.
        DrawStateIcon(Canvas, icon, (tag & thmImgOnline) ? thmImgOnline : thmImgOffline & tag);
        DrawStateIcon(Canvas, icon, tag & thmImgFilter);
        DrawStateIcon(Canvas, icon, (tag & thmOrgImgOnline) ? thmOrgImgOnline : thmOrgImgOffline & tag);
        DrawStateIcon(Canvas, icon, (tag & thmAudioOnline) ? thmAudioOnline : thmAudioOffline & tag);
        DrawStateIcon(Canvas, icon, tag & thmCoordinates);
        // Kept for BuildHintTextFor, so a hint describes the state as last painted, without asking
        // the loader.
        item->StateFlags = tag;
    } else {
        item->HasThumbnail = false;
    }

    // Caption
    if (captionLines > 0) {
        QFont font = (UseSkinFont && cellElement_) ? captionFont_ : DefaultFont;
        // Qt rejects a pixel size of 0 or less, hence the lower limit of 1.
        font.setPixelSize(std::max(captionFontHeight, 1));
        QColor color = (UseSkinFont && cellElement_) ? captionFontColor_ : palette().color(QPalette::WindowText);
        if (!item->Enabled)
            color = ShadeLuminance(color, -50);
        const int top = Cell.top() + thumbHeight + 2 * margin;
        // The corner points belong to the rectangle, hence the -1: two lines of 13 pixels give a
        // height of 26. Longer text is cut off by the clip.
        const QRect textRect(QPoint(Cell.left() + margin, top),
                             QPoint(Cell.left() + Cell.width() - margin - 1, top + captionLines * captionFontHeight - 1));
        Canvas.save();
        Canvas.setFont(font);
        Canvas.setPen(color);
        Canvas.setClipRect(textRect);
        QString title = item->Title;
        // Titles may use CR LF as line break; drawText already breaks at the LF, and the CR would
        // be left over as a character.
        title.remove(QLatin1Char('\r'));
        Canvas.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, title);
        Canvas.restore();
    }
}

void TThumbView::DrawThumbnail(QPainter& Canvas, std::unique_ptr<TKorCanvas>& KorCanvas, TKorGraphic* Thumb,
                               const TThumbItem* Item, QRect Area)
{
    // The album's thumbnails carry a filter that fades them: on for disabled items.
    Thumb->SetFiltersActive(!Item->Enabled);
    const int tw = Thumb->GetWidth(), th = Thumb->GetHeight();
    // Both sizes are divisors below.
    if (tw <= 0 || th <= 0)
        return;
    if (!KorCanvas)
        KorCanvas = TKorCanvas::CreateFromDC(&Canvas);
    SetCanvasQuality(KorCanvas.get(), quality_);
    const uint32_t tag = uint32_t(Thumb->GetTag());
    // A picture that fits is centred in its own size and not enlarged, unless its tag asks for
    // scaling.
    if (!(tag & thmScaleToFit) && tw <= Area.width() && th <= Area.height()) {
        KorCanvas->DrawImageRectI(Thumb, Area.left() + (Area.width() - tw) / 2, Area.top() + (Area.height() - th) / 2,
                                  tw, th);
        return;
    }
    int l = Area.left(), t = Area.top(), r = Area.left() + Area.width(), b = Area.top() + Area.height();
    // Scales to the full width first and keeps that if the height fits. An area of 100 by 80 and a
    // picture of 200 by 100 give s = 0.5 and a height of 50; d is -15, so top and bottom each move
    // in by 15.
    double s = double(Area.width()) / tw;
    if (Area.height() >= th * s) {
        const int d = int(std::trunc(th * s - Area.height())) / 2;
        t -= d;
        b += d;
    } else {
        // Too high at full width, so the height decides. For a picture of 100 by 200 in the same
        // area s is 0.4 and the width 40; d is -30 and both sides move in by 30.
        s = double(Area.height()) / th;
        const int d = int(std::trunc(tw * s - Area.width())) / 2;
        l -= d;
        r += d;
    }
    KorCanvas->DrawImageInRect(Thumb, TGPRect{l, t, r - l, b - t});
}

void TThumbView::Prefetch(const TRect& Range)
{
    // The distance from the first to the last visible row. For rows 3 to 6 it is 3, so the loops
    // cover rows -3 to 2 and 12 down to 7; rows and positions outside the list are skipped.
    const int n = Range.Bottom - Range.Top;
    auto touch = [this, &Range](int Row) {
        for (int col = Range.Left; col <= Range.Right; ++col) {
            const int pos = Row * layout_.Columns() + col;
            if (Row < 0 || pos < 0 || pos >= GetCount())
                continue;
            // The same key as painting, so the prefetched entry is the one painted later.
            const Variant key = ThumbItemCacheKey(GetItem(pos));
            loader_->Request(loaderClassIndex_, key);
            loader_->CancelRequest(loaderClassIndex_, key);
        }
    };
    for (int row = Range.Top - 2 * n; row <= Range.Top - 1; ++row)
        touch(row);
    for (int row = Range.Bottom + 2 * n; row >= Range.Bottom + 1; --row)
        touch(row);
}

void TThumbView::CheckLoadedThumbnails()
{
    if (width() == 0 || height() == 0)
        return;
    SyncClientSize();
    const TRect range = layout_.GetVisibleRange();
    for (int row = range.Bottom; row >= range.Top; --row) {
        for (int col = range.Right; col >= range.Left; --col) {
            const int pos = row * layout_.Columns() + col;
            if (pos < 0 || pos >= GetCount())
                continue;
            TThumbItem* item = GetItem(pos);
            // Looks for a visible item that was last painted empty although the loader has its
            // picture by now. The break leaves only the inner loop, but Qt merges repeated
            // update() calls into one paint.
            if (!item->HasThumbnail && loader_->IsLoaded(loaderClassIndex_, ThumbItemCacheKey(item))) {
                update();
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Marks and focus

void TThumbView::SetMarked(int Position, bool Value)
{
    if (layout_.SetMarked(Position, Value))
        Repaint();
}

bool TThumbView::MarkAll()
{
    const bool changed = layout_.MarkAll();
    if (changed)
        Repaint();
    return changed;
}

bool TThumbView::UnmarkAll()
{
    const bool changed = layout_.UnmarkAll();
    if (changed)
        Repaint();
    return changed;
}

bool TThumbView::SelectRange(int Position, bool SetAnchor, bool Select)
{
    // The view scrolls and repaints whatever the layout answers; the answer is returned for the
    // caller to pass to NotifySelectionChanged.
    const bool changed = layout_.SelectRange(Position, SetAnchor, Select);
    SelectionMoved();
    return changed;
}

void TThumbView::SetFocusIndex(int Position)
{
    layout_.SetFocusIndex(Position);
    SelectionMoved();
}

void TThumbView::SetFocusIndexKeepSelection(int Position)
{
    layout_.SetFocusIndexKeepSelection(Position);
    SelectionMoved();
}

void TThumbView::DoSelectionChanging()
{
    // Holds back a delayed report that is still waiting, so it cannot fire in the middle of the
    // next change. selectionChangedFlag_ is kept, and the later report covers both changes.
    selectionTimer_->stop();
    if (OnSelectionChanging)
        OnSelectionChanging(this);
}

void TThumbView::NotifySelectionChanged(bool Changed, bool Immediate)
{
    // The flag is only raised here, never lowered. If a real change is followed within 200 ms by a
    // call with false, the single report that comes out still says true.
    if (!selectionChangedFlag_)
        selectionChangedFlag_ = Changed;
    if (Immediate)
        FireSelectionChanged();
    else
        selectionTimer_->start();
}

void TThumbView::FireSelectionChanged()
{
    selectionTimer_->stop();
    const bool changed = selectionChangedFlag_;
    // Cleared before the handler runs, so a change the handler itself makes is kept for the next
    // report.
    selectionChangedFlag_ = false;
    if (OnSelectionChanged)
        OnSelectionChanged(this, changed);
}

// ---------------------------------------------------------------------------------------
// Keys

bool TThumbView::focusNextPrevChild(bool)
{
    // With false for an answer Qt leaves the focus where it is and passes Tab on to keyPressEvent
    // like any other key.
    return false; // arrow keys belong to the view
}

void TThumbView::keyPressEvent(QKeyEvent* Event)
{
    const int key = Event->key();
    const Qt::KeyboardModifiers shift = Event->modifiers();
    // The handler sees every key first, also in an empty view, and may change the items; the count
    // is therefore checked only afterwards.
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
    if (GetCount() == 0)
        return;
    SyncClientSize();
    const int target = layout_.KeyTarget(key);
    // A negative target means the key does not navigate. The base class then ignores the event, so
    // that the parent can have it.
    if (target < 0) {
        QWidget::keyPressEvent(Event);
        return;
    }
    DoSelectionChanging();
    // Without Shift the target becomes the new anchor; with Shift the anchor stays and the range
    // grows or shrinks. The report is delayed, so a held arrow key does not fire it at every step.
    const bool changed = SelectRange(target, !(shift & Qt::ShiftModifier), true);
    NotifySelectionChanged(changed, false);
}

// ---------------------------------------------------------------------------------------
// Mouse

void TThumbView::mousePressEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    MouseDown(Event->button(), Event->modifiers(), p.x(), p.y(), false);
}

void TThumbView::mouseDoubleClickEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    MouseDown(Event->button(), Event->modifiers(), p.x(), p.y(), true);
}

void TThumbView::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    MouseMove(Event->buttons(), Event->modifiers(), p.x(), p.y());
}

void TThumbView::mouseReleaseEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    MouseUp(Event->button(), Event->modifiers(), p.x(), p.y());
}

void TThumbView::contextMenuEvent(QContextMenuEvent* Event)
{
    Event->accept(); // the popup menu opens on the right-button release
}

void TThumbView::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y, bool DoubleClick)
{
    // Right clicks on the top strip above the first row's caption line do not reach the
    // client's mouse-down handler; the test is on the vertical coordinate.
    const bool skipInherited =
        Button == Qt::RightButton &&
        Y < RoundEven(1.5 * layout_.VertSpacing()) + layout_.CaptionFontHeight() - layout_.ScrollOffset().y();
    if (!skipInherited && OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
    if (Button == Qt::LeftButton)
        leftDown_ = true;
    setFocus(Qt::MouseFocusReason);
    if (Button == Qt::MiddleButton)
        return;
    const int idx = ItemAt(X, Y);
    mouseDownIndex_ = idx;
    // With Ctrl the press changes no mark. It stores the point, and MouseUp toggles the item
    // there, so a Ctrl press can still turn into a drag.
    if (Shift & Qt::ControlModifier) {
        ctrlClick_ = QPoint(X, Y);
        if (idx >= 0 && Button == Qt::LeftButton)
            dragStart_ = QPoint(X, Y);
    } else {
        ctrlClick_ = QPoint(NoPoint, 0);
        if (idx >= 0) {
            DoSelectionChanging();
            const bool changed = layout_.ClickItem(idx, Shift & Qt::ShiftModifier);
            SelectionMoved();
            // Stored for any button that gets here, but MouseMove starts a drag only while the
            // left one is held.
            dragStart_ = QPoint(X, Y);
            NotifySelectionChanged(changed, true);
        } else if (RubberBand) {
            DoSelectionChanging();
            // The scroll offset is added to y so that the start stays on the same content while
            // the view scrolls during the pull.
            bandStart_ = bandCurrent_ = bandPrev_ = QPoint(X, Y + layout_.ScrollOffset().y());
            bandVisible_ = true;
            const bool changed = UnmarkAll();
            repaint();
            // The marks may change again while the band is pulled, so the report waits, except for
            // a double click or right button.
            NotifySelectionChanged(changed, DoubleClick || Button == Qt::RightButton);
        } else {
            DoSelectionChanging();
            const bool changed = SelectRange(-1, true, true);
            NotifySelectionChanged(changed, DoubleClick || Button == Qt::RightButton);
            // A left button that still counted as down would make MouseMove and MouseUp take this
            // for a band.
            leftDown_ = false;
        }
    }
    if (DoubleClick && OnDblClick)
        OnDblClick(this);
}

void TThumbView::MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (dragStart_.x() != NoPoint) {
        if (Buttons & Qt::LeftButton) {
            const int dx = dragStart_.x() - X, dy = dragStart_.y() - Y;
            // Compares squared distances: the drag starts 5 pixels from the press. 3 and 4 give 25
            // and start it, 4 and 2 give 20 and do not.
            if (dx * dx + dy * dy >= 25)
                StartDragNow(Shift);
        } else {
            // The button was released without the view noticing, so the old press must not start a
            // drag later.
            dragStart_ = QPoint(NoPoint, 0);
        }
    }
    if (dragStart_.x() == NoPoint &&
        Y > RoundEven(1.5 * layout_.CaptionFontHeight()) + layout_.VertSpacing() - layout_.ScrollOffset().y()) {
        const int idx = ItemAt(X, Y);
        // The hint restarts only when the item under the pointer changes; otherwise each small
        // movement would put it off.
        if (idx != hoverIndex_) {
            hoverIndex_ = idx;
            if (idx < 0)
                HideHint();
            else
                StartHint(Shift & Qt::AltModifier);
        }
        if (leftDown_ && RubberBand) {
            // Outside the view no further move events may come while the pointer rests, so a timer
            // keeps scrolling and ScrollMoved extends the band. Inside, the band follows the
            // pointer directly.
            if (X < 0 || Y < 0 || X > width() || Y > height()) {
                if (!bandScrollTimer_->isActive())
                    bandScrollTimer_->start();
            } else {
                bandScrollTimer_->stop();
                UpdateRubberBand(X, Y);
            }
        }
    }
}

void TThumbView::StartDragNow(Qt::KeyboardModifiers Shift)
{
    dragStarting_ = true;
    TXDragObject* dragObject = new TXDragObject(this);
    if (OnStartDrag) {
        TXDragObject* given = dragObject;
        OnStartDrag(this, dragObject);
        // The handler gets the pointer by reference and may replace it or set it to null; the
        // object made here is then deleted. A null pointer means no drag, but the click is still
        // finished below.
        if (dragObject != given)
            delete given;
    }
    if (dragObject)
        RunDrag(dragObject);
    // The drag has taken the button release: finish the click as a release at the pointer.
    const QPoint p = CursorClientPos();
    // Also clears dragStart_, so the next move does not start the same drag again. dragStarting_
    // is still true here and keeps MouseUp from reducing the marks to one item.
    MouseUp(Qt::LeftButton, Shift, p.x(), p.y());
    dragStarting_ = false;
}

void TThumbView::RunDrag(TXDragObject* DragObject)
{
    QDrag* drag = new QDrag(this);
    // The QDrag takes ownership of the object, so it must not be deleted or used after this
    // method.
    drag->setMimeData(DragObject);
    // Does not return until the drop or a cancel; events and timers keep running meanwhile.
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

void TThumbView::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // Has to be read before the fields are reset below. No stored drag start while the left button
    // is down means that the press did not hit an item.
    const bool band = dragStart_.x() == NoPoint && leftDown_;
    if (band && bandVisible_) {
        bandVisible_ = false;
        update();
    }
    bandScrollTimer_->stop();
    leftDown_ = false;
    dragStart_ = QPoint(NoPoint, 0);
    const bool hasCtrlClick = ctrlClick_.x() != NoPoint;
    // A Ctrl click counts where it was pressed, so a slight movement before the release does not
    // toggle the neighbour.
    const int idx = hasCtrlClick ? ItemAt(ctrlClick_.x(), ctrlClick_.y()) : ItemAt(X, Y);
    if (idx >= 0) {
        if (band) {
            // After a band that ends over an item, that item becomes the anchor without a new
            // selection.
            SelectRange(idx, true, false);
        } else if (hasCtrlClick) {
            DoSelectionChanging();
            const bool changed = layout_.ToggleItem(idx, dragStarting_ || Button == Qt::RightButton);
            SelectionMoved();
            repaint();
            NotifySelectionChanged(changed, Button == Qt::RightButton);
        } else if ((Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0 &&
                   Button == Qt::LeftButton && idx == mouseDownIndex_ && !dragStarting_ &&
                   layout_.ReleaseReduces(idx)) {
            DoSelectionChanging();
            SetFocusIndex(idx);
            repaint();
            NotifySelectionChanged(true, false);
        }
    }
    ctrlClick_ = QPoint(NoPoint, 0);
    // Comes last, so the menu opens on the selection as the click has left it.
    if (Button == Qt::RightButton && PopupMenu && AutoPopup)
        PopupMenu->popup(mapToGlobal(QPoint(X, Y)));
}

void TThumbView::focusInEvent(QFocusEvent* Event)
{
    QWidget::focusInEvent(Event);
    // The dotted focus frame depends on hasFocus(), so gaining or losing the focus needs a
    // repaint.
    update();
}

void TThumbView::focusOutEvent(QFocusEvent* Event)
{
    QWidget::focusOutEvent(Event);
    // The release may go to another window, so the pull ends here; otherwise later moves would
    // still extend the band.
    bandScrollTimer_->stop();
    leftDown_ = false;
    HideHint();
    update();
}

QPoint TThumbView::CursorClientPos() const
{
    return mapFromGlobal(QCursor::pos());
}

// ---------------------------------------------------------------------------------------
// Rubber band

void TThumbView::UpdateRubberBand(int X, int Y)
{
    bandPrev_ = bandCurrent_;
    bandCurrent_ = QPoint(X, Y + layout_.ScrollOffset().y());
    const bool changed = layout_.MarkBand(bandStart_, bandCurrent_);
    bandVisible_ = true;
    // Changed marks are painted at once so they keep up with the pointer; a mere change of the
    // band's outline can wait for the next regular paint.
    if (changed && updateCount_ == 0)
        repaint();
    else
        update();
}

void TThumbView::RubberBandScrollTimer()
{
    const QPoint p = CursorClientPos();
    // The distance outside the view sets the speed: a pointer 30 pixels below the edge scrolls 30
    // pixels at each tick of 100 ms. Inside the view both values are 0.
    const int dx = p.x() < 0 ? p.x() : (p.x() > width() ? p.x() - width() : 0);
    const int dy = p.y() < 0 ? p.y() : (p.y() > height() ? p.y() - height() : 0);
    const QPoint scroll = layout_.ScrollOffset();
    ScrollTo(QPoint(scroll.x() + dx, scroll.y() + dy));
}

// ---------------------------------------------------------------------------------------
// Dragging over the view

void TThumbView::DragOver(TDragMessage Message, QPoint Point)
{
    switch (Message) {
    case dmDragEnter:
        dragOver_ = true;
        // No real position, so the first DragMove finds a difference and has the marker painted.
        dropIndex_ = -1;
        break;
    case dmDragMove: DragMove(Point); break;
    case dmDragLeave:
    case dmDragDrop:
    case dmDragCancel:
        // dropIndex_ is left alone and still holds the last position when dropEvent calls
        // OnDragDrop afterwards.
        dragOver_ = false;
        dragScrollTimer_->stop();
        update();
        break;
    case dmFindTarget: break;
    }
}

void TThumbView::DragMove(QPoint Point)
{
    const bool horizontal = layout_.Horizontal();
    const int p = horizontal ? Point.x() : Point.y();
    const int l = horizontal ? width() : height();
    // Within 50 pixels of either end the view scrolls, faster the closer the pointer is. With a
    // length of 400, position 385 is 15 from the end and gives a tick of 5 ms forward; position 40
    // gives 30 ms backward.
    if (p < 50 || l - p < 50) {
        const bool forward = p > 49;
        dragScrollDir_ = forward ? 1 : 0;
        const int distance = forward ? l - p : p;
        dragScrollTimer_->setInterval(distance < 20 ? 5 : (distance < 35 ? 15 : 30));
        if (!dragScrollTimer_->isActive())
            dragScrollTimer_->start();
    } else {
        dragScrollTimer_->stop();
    }
    const int f = layout_.DropPositionAt(Point);
    if (f != dropIndex_) {
        dropIndex_ = f;
        update();
    }
}

void TThumbView::DragScrollTimer()
{
    const int step = dragScrollDir_ == 1 ? 10 : -10;
    const QPoint scroll = layout_.ScrollOffset();
    if (layout_.Horizontal())
        ScrollTo(QPoint(scroll.x() + step, scroll.y()));
    else
        ScrollTo(QPoint(scroll.x(), scroll.y() + step));
    update();
    // The content has moved under a pointer that may be at rest, so the drop position is worked
    // out again. The same call stops the timer once the pointer has left the edge zone.
    DragMove(CursorClientPos());
}

void TThumbView::dragEnterEvent(QDragEnterEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    DragOver(dmDragEnter, p);
    // The enter message only resets the state; the move message right after it finds the position,
    // so the marker shows from the start.
    DragOver(dmDragMove, p);
    bool accept = false;
    if (OnDragOver)
        OnDragOver(this, Event->mimeData(), p.x(), p.y(), accept);
    // Stays false without a handler or without its consent, so a view with no OnDragOver takes no
    // drops.
    Event->setAccepted(accept);
}

void TThumbView::dragMoveEvent(QDragMoveEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    DragOver(dmDragMove, p);
    bool accept = false;
    if (OnDragOver)
        OnDragOver(this, Event->mimeData(), p.x(), p.y(), accept);
    Event->setAccepted(accept);
}

void TThumbView::dragLeaveEvent(QDragLeaveEvent*)
{
    DragOver(dmDragLeave, QPoint());
}

void TThumbView::dropEvent(QDropEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    // The marker goes off before the handler runs, as the handler may change the items.
    DragOver(dmDragDrop, p);
    if (OnDragDrop)
        OnDragDrop(this, Event->mimeData(), p.x(), p.y());
    Event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------
// Hints

void TThumbView::StartHint(bool Extended)
{
    extendedHint_ = Extended;
    hintTimer_->stop();
    // hintState_ is read before HideHint resets it: when a hint was already showing, the one for
    // the next item comes after the short pause.
    hintTimer_->setInterval(Extended ? 1
                                     : (hintState_ == 1 ? TViewHintPauses::HintShortPause : TViewHintPauses::HintPause));
    HideHint();
    hintState_ = 0;
    // Set again because HideHint has just cleared it, and HintTimer builds its text from it.
    extendedHint_ = Extended;
    if (Extended)
        HintTimer();
    else
        hintTimer_->start();
}

void TThumbView::HintTimer()
{
    // One timer serves two phases. In state 0 the waiting time is over and the hint appears; in
    // state 1 its display time is over and it goes. The text is built now, from where the pointer
    // is now.
    hintTimer_->stop();
    if (hintState_ == 0) {
        const QString text = BuildHintText();
        if (HintWindow && !text.isEmpty())
            HintWindow->ActivateHint(HintPosition(), text);
        hintTimer_->setInterval(TViewHintPauses::HintHidePause);
        hintState_ = 1;
        hintTimer_->start();
    } else {
        HideHint();
    }
}

void TThumbView::HideHint()
{
    hintTimer_->stop();
    hintState_ = 0;
    if (HintWindow)
        HintWindow->HideHint();
    extendedHint_ = false;
}

void TThumbView::FetchItemInfo(TThumbItem* Item)
{
    // Asks the handler once per item. The flag is set only after the handler returned, so a failed
    // call is repeated at the next hint, and an item without a handler stays open for a later one.
    if (!Item->InfoFetched && OnGetItemInfo) {
        OnGetItemInfo(this, Item->Id, Item->InfoValues);
        Item->InfoFetched = true;
    }
}

QString TThumbView::BuildHintText()
{
    const QPoint p = CursorClientPos();
    return BuildHintTextFor(ItemAt(p.x(), p.y()), extendedHint_);
}

QString TThumbView::BuildHintTextFor(int idx, bool Extended)
{
    // An empty text makes HintTimer show no window.
    if (idx < 0 || idx >= GetCount())
        return QString();
    TThumbItem* item = GetItem(idx);
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    const uint32_t f = item->StateFlags;
    if (f & thmImgOffline)
        text += QStringLiteral("Picture offline") + crlf;
    else if (f & thmImgOnline)
        text += QStringLiteral("Picture is at original location") + crlf;
    if (f & thmImgFilter)
        text += QStringLiteral("Picture was filtered") + crlf;
    if (f & thmOrgImgOffline)
        text += QStringLiteral("Original picture is offline") + crlf;
    else if (f & thmOrgImgOnline)
        text += QStringLiteral("Picture was edited") + crlf;
    if (f & thmAudioOffline)
        text += QStringLiteral("Audiorecording is offline") + crlf;
    else if (f & thmAudioOnline)
        text += QStringLiteral("Audiorecording exists") + crlf;
    if (f & thmCoordinates)
        text += QStringLiteral("Picture has coordinates") + crlf;
    if (Extended && item->Id >= 0) {
        // Leaves a blank line between the state lines and the item details.
        if (!text.isEmpty())
            text += crlf;
        FetchItemInfo(item);
        for (int i = 0; i < 9; ++i)
            text += ThumbHintLabels[size_t(i)] + QStringLiteral(": ") + ShortenLines(item->InfoValues[size_t(i)]) + crlf;
    }
    // Takes off the final line break, which would show as an empty last line.
    if (text.endsWith(crlf))
        text.chop(2);
    return text;
}

QString TThumbView::ShortenLines(const QString& Text)
{
    QStringList lines = SplitText(Text, QStringLiteral("\r\n"));
    for (QString& line : lines)
        if (line.size() > 50)
            line = line.left(50) + QStringLiteral("...");
    return lines.join(QStringLiteral("\r\n"));
}

QStringList TThumbView::SplitText(const QString& Text, const QString& Separator)
{
    QStringList result;
    QString rest = Text;
    int at;
    // Empty parts are kept, so joining the result with the same separator restores the text: "a",
    // two separators and "b" give three entries. An empty text gives one empty entry. The
    // separator must not be empty, or the loop would not end.
    while ((at = rest.indexOf(Separator)) >= 0) {
        result.append(rest.left(at));
        rest.remove(0, at + Separator.size());
    }
    result.append(rest);
    return result;
}

int TThumbView::CursorBottomOffset(const QCursor& Cursor)
{
    // Only a bitmap cursor can be read; for the others, the system cursor height.
    const QPixmap pixmap = Cursor.pixmap();
    if (pixmap.isNull())
        return 32;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0)
                return y - Cursor.hotSpot().y();
    }
    // A fully transparent cursor covers nothing, so the offset leads to the top edge of its
    // pixmap.
    return -Cursor.hotSpot().y();
}

QPoint TThumbView::HintPosition() const
{
    // Moves the hint below the visible part of the cursor, so the pointer does not cover its text.
    return QCursor::pos() + QPoint(0, CursorBottomOffset(cursor()));
}
