/*
 * Draws a report picture view with background, caption and frame, and registers the view and its
 * script class with the report registry. A picture comes from a Source text, resolved by a
 * process-wide handler or read as a file, or from embedded bytes that a template or a data field
 * supplied. GetData fills one of these two for the current record, and Draw then asks FindPicture
 * for the picture, computes its rectangles in PictureGeometry and paints through a canvas laid
 * over the QPainter. Copies of a view share the decoded embedded picture, so drawing works on a
 * private clone of it. Two mutexes guard the handler and that cloning, because pages may be drawn
 * on several threads.
 */
#include "modules/report/KorReportObjects.h"
#include "modules/report/KorReportProperties.h"

#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "platform/report/Report.h"
#include "platform/script/ScriptEngine.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QtEndian>

#include <cmath>

using namespace platform::report;
namespace imaging = platform::imaging;

// Q_INIT_RESOURCE declares a function at the place where it is used and therefore must not stand
// inside a namespace. That is why this small function sits at file level; moving it into
// KorReportObjects would break the link.
static void InitReportResources()
{
    Q_INIT_RESOURCE(ReportObjects);
}

namespace KorReportObjects {

using namespace detail;

namespace {

// Guards the handler below, and FindPicture holds it for the whole handler call. Handler calls
// therefore run one at a time, even when pages are drawn in parallel.
std::mutex& HandlerMutex()
{
    static std::mutex m;
    return m;
}

// Hands out the handler itself by reference, so the caller must hold HandlerMutex for as long as
// it reads, calls or replaces it.
TGraphicSourceEvent& GraphicSourceHandler()
{
    static TGraphicSourceEvent handler;
    return handler;
}

// Clones of a shared picture: the pages of a prepared report draw on several threads.
std::mutex& CloneMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

// Name is the last part of the resource path, so "PICTURE_EMPTY" opens
// ":/modules/report/PICTURE_EMPTY". The resource is initialised once, before the first open, also
// when several threads arrive together. A missing or unreadable resource yields null.
std::unique_ptr<TKorGraphic> detail::LoadResourcePicture(const char* Name)
{
    static std::once_flag once;
    std::call_once(once, InitReportResources);
    QFile file(QStringLiteral(":/modules/report/") + QLatin1String(Name));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    std::unique_ptr<TKorGraphic> picture = LoadPictureFromBytes(file.readAll());
    if (picture)
        picture->CompleteLoading();
    return picture;
}

namespace {

// An empty name, a missing file, a format the manager does not take and a loader that throws
// Exception all end in null. Draw then paints nothing for the view, and the report goes on.
std::unique_ptr<TKorGraphic> LoadPictureFile(const QString& FileName)
{
    TKorGraphicManager* manager = GetKorGraphicManager();
    if (FileName.isEmpty() || !QFile::exists(FileName) || !manager->CanLoadFile(FileName))
        return nullptr;
    try {
        std::unique_ptr<TKorGraphic> picture = manager->LoadGraphicFromFile(FileName, false);
        if (picture)
            picture->CompleteLoading();
        return picture;
    } catch (const Exception&) {
        return nullptr;
    }
}

QFont ScaledFont(const ReportFont& Font, double FontScale, QPaintDevice* Device)
{
    QFont f(Font.Name);
    const double dpi = Device ? Device->logicalDpiY() : 96;
    const double pixels = Font.Size * 96.0 / 72.0 * FontScale;
    // Qt refuses a point size of zero or less, which a very small zoom or an unset size could
    // produce, hence the lower bound.
    f.setPointSizeF(std::max(0.1, pixels * 72 / dpi));
    f.setBold(Font.Style & fsBold);
    f.setItalic(Font.Style & fsItalic);
    f.setUnderline(Font.Style & fsUnderline);
    f.setStrikeOut(Font.Style & fsStrikeOut);
    return f;
}

// Translated flag by flag, so the code does not depend on both flag sets using the same bit
// values.
int32_t KorFontStyle(int Style)
{
    int32_t s = 0;
    if (Style & fsBold)
        s |= imaging::FontStyleBold;
    if (Style & fsItalic)
        s |= imaging::FontStyleItalic;
    if (Style & fsUnderline)
        s |= imaging::FontStyleUnderline;
    if (Style & fsStrikeOut)
        s |= imaging::FontStyleStrikeout;
    return s;
}

imaging::StringAlignment AlignOf(TKorHorizontalAlignType A)
{
    return A == TKorHorizontalAlignType::Center ? imaging::StringAlignmentCenter
           : A == TKorHorizontalAlignType::Right ? imaging::StringAlignmentFar
                                                  : imaging::StringAlignmentNear;
}

imaging::StringAlignment LineAlignOf(TKorVerticalAlignType A)
{
    return A == TKorVerticalAlignType::Middle ? imaging::StringAlignmentCenter
           : A == TKorVerticalAlignType::Bottom ? imaging::StringAlignmentFar
                                                 : imaging::StringAlignmentNear;
}

} // namespace

// With pixels as the page unit, the rectangles computed for the painter can be passed to the
// canvas without conversion. The canvas works on the caller's Painter, so keep it shorter-lived
// than the Painter.
std::unique_ptr<TKorCanvas> detail::PixelCanvas(QPainter& Painter)
{
    std::unique_ptr<TKorCanvas> canvas = TKorCanvas::CreateFromDC(&Painter);
    canvas->SetPageUnit(imaging::UnitPixel);
    return canvas;
}

// Changes Picture itself: grayscale is attached as an active filter, while the one-bit mode
// converts the pixels. Pass a picture nobody else uses, as Draw does with its clone; any other
// mode leaves it untouched.
void detail::ApplyColorMode(TKorGraphic& Picture, TKorColorMode Mode)
{
    if (Mode == TKorColorMode::Grayscale) {
        auto filter = std::make_unique<TKorGraphicFilterColorMatrix>(&Picture);
        filter->Grayscale();
        Picture.AddFilter(std::move(filter));
        Picture.SetFiltersActive(true);
    } else if (Mode == TKorColorMode::Bitmap) {
        Picture.ConvertPixelFormat(PixelFormat1bppIndexed);
    }
}

// ---------------------------------------------------------------------------------------
// Background and caption

TGPColor TKorBackground::FillColor() const
{
    // Opacity 255 means "keep the alpha that Color has"; any other value replaces that alpha
    // instead of multiplying it. Color 0x80FF0000 stays as it is with Opacity 255 and becomes
    // 0x40FF0000 with Opacity 64. The no-background value passes through unchanged, so that it is
    // not turned into a real colour.
    if (Color == KorNoBackground || Opacity == 255)
        return Color;
    return (Color & 0x00FFFFFFu) | (uint32_t(Opacity) << 24);
}

// Position and size are rounded separately: X 10.4 with width 20.4 fills from pixel 10 to pixel
// 30.
void TKorBackground::Fill(TKorCanvas& Canvas, const TGPRectF& Rect) const
{
    if (IsNone())
        return;
    TKorSolidBrush brush(FillColor());
    // A float rectangle: the measured caption rectangle is not on whole pixels.
    const TGPRect r{int(std::lround(Rect.X)), int(std::lround(Rect.Y)), int(std::lround(Rect.Width)),
                    int(std::lround(Rect.Height))};
    Canvas.FillRectangle(&brush, r);
}

// The font colour carries no alpha of its own, so it is made opaque first and Opacity then sets
// the alpha: black with Opacity 128 gives 0x80000000.
TGPColor TKorCaption::TextColor() const
{
    const TGPColor argb = ColorToARGB(Font.FontColor) | 0xFF000000u;
    if (Opacity == 255)
        return argb;
    return (argb & 0x00FFFFFFu) | (uint32_t(Opacity) << 24);
}

void TKorCaption::FillBackground(TKorCanvas& Canvas, const TGPRectF& Rect) const
{
    Background.Fill(Canvas, Rect);
}

TGPRectF TKorCaption::Measure(QPainter& Painter, const TGPRectF& Rect, double FontScale) const
{
    const QFont f = ScaledFont(Font, FontScale, Painter.device());
    const QFontMetricsF metrics(f, Painter.device());
    int flags = Qt::TextWordWrap;
    flags |= HorizontalAlign == TKorHorizontalAlignType::Center ? Qt::AlignHCenter
             : HorizontalAlign == TKorHorizontalAlignType::Right ? Qt::AlignRight
                                                                  : Qt::AlignLeft;
    flags |= VerticalAlign == TKorVerticalAlignType::Middle ? Qt::AlignVCenter
             : VerticalAlign == TKorVerticalAlignType::Bottom ? Qt::AlignBottom
                                                               : Qt::AlignTop;
    const QRectF r = metrics.boundingRect(QRectF(Rect.X, Rect.Y, Rect.Width, Rect.Height), flags, Value);
    return TGPRectF{float(r.x()), float(r.y()), float(r.width()), float(r.height())};
}

// The background covers the measured text box and not the whole Rect, and it is painted first so
// that the text lies on top. An empty Value leaves no trace, not even the background.
void TKorCaption::Draw(TKorCanvas& Canvas, QPainter& Painter, const TGPRectF& Rect, double FontScale) const
{
    if (Value.isEmpty())
        return;
    // The same conversion and the same lower bound as in ScaledFont, but given directly in pixels:
    // 12 pt at scale 2 is 32 pixels. Change both together, since Measure lays out with that font
    // and DrawString with this one.
    const float pixels = float(Font.Size * 96.0 / 72.0 * FontScale);
    TKorFont font(Font.Name, std::max(0.1f, pixels), KorFontStyle(Font.Style), imaging::UnitPixel);
    TKorStringFormat format(0, 0);
    format.SetAlignment(AlignOf(HorizontalAlign));
    format.SetLineAlignment(LineAlignOf(VerticalAlign));
    const TGPRectF measured = Measure(Painter, Rect, FontScale);
    FillBackground(Canvas, measured);
    TKorSolidBrush brush(TextColor());
    Canvas.DrawString(Value, -1, &font, measured, &format, &brush);
}

// ---------------------------------------------------------------------------------------
// TKorView

void TKorView::DrawKorBackground(QPainter& Painter, const QRectF& Rect) const
{
    // Tested here as well as in Fill, which saves making a canvas for a view without background.
    if (Background.IsNone())
        return;
    std::unique_ptr<TKorCanvas> canvas = PixelCanvas(Painter);
    Background.Fill(*canvas, TGPRectF{float(Rect.x()), float(Rect.y()), float(Rect.width()), float(Rect.height())});
}

int32_t TKorView::InterpolationModeOf(TKorInterpolationType Type)
{
    switch (Type) {
    case TKorInterpolationType::Bilinear:
        return imaging::InterpolationModeHighQualityBilinear;
    case TKorInterpolationType::Bicubic:
        return imaging::InterpolationModeHighQualityBicubic;
    default:
        return imaging::InterpolationModeNearestNeighbor;
    }
}

// ---------------------------------------------------------------------------------------
// Graphic source handler

void SetGraphicSourceHandler(TGraphicSourceEvent Handler)
{
    // Waits until a handler call in progress has returned, so the old handler is no longer running
    // once this returns. The mutex is not recursive: a handler must not call this function, nor
    // draw a view that has a Source. An empty Handler switches back to plain file names.
    std::lock_guard lock(HandlerMutex());
    GraphicSourceHandler() = std::move(Handler);
}

// ---------------------------------------------------------------------------------------
// TKorGraphicView

TKorGraphicView::TKorGraphicView() : TKorView(QStringLiteral("TKorGraphicView"))
{
    // The caption starts with the view's font (the designer's Arial).
}

// The copy shares the decoded picture with the original. This holds because setting a picture
// swaps the view's own pointer and leaves the shared object alone; code that edits picture_ in
// place would change the other copies too.
TKorGraphicView::TKorGraphicView(const TKorGraphicView& Other) = default;

// Decodes before it stores anything, so data that is no picture throws and leaves the old bytes
// and the old picture in place. Bytes and decoded picture are replaced together and always belong
// to each other. Empty data clears both.
void TKorGraphicView::SetPictureData(const QByteArray& Data)
{
    if (Data.isEmpty()) {
        pictureData_.clear();
        picture_.reset();
    } else {
        std::unique_ptr<TKorGraphic> picture = LoadPictureFromBytes(Data);
        if (!picture)
            throw EReportError(QStringLiteral("%1: the picture data is no picture").arg(Name));
        pictureData_ = Data;
        picture_ = std::move(picture);
    }
    pictureChanged_ = true;
    ApplyAutoSize();
}

void TKorGraphicView::SetPicture(const TKorGraphic* Picture)
{
    if (!Picture || Picture->GetEmpty()) {
        SetPictureData(QByteArray());
        return;
    }
    // Kept as PNG bytes so that templates store it and clones share it.
    std::unique_ptr<TKorGraphic> copy = const_cast<TKorGraphic*>(Picture)->Clone();
    // The PNG bytes go back through SetPictureData and are decoded again, so the view shows just
    // what a template saved now would show after loading. The caller keeps its own picture; only a
    // copy is encoded.
    TMemoryStream stream;
    copy->SaveToStreamAs(&stream, ImageFormatPNG);
    SetPictureData(stream.Memory());
}

void TKorGraphicView::SetPicture(const QImage& Bitmap)
{
    // A pasted bitmap becomes a picture of the graphics engine before it is drawn.
    if (Bitmap.isNull()) {
        SetPictureData(QByteArray());
        return;
    }
    std::unique_ptr<TKorGraphic> picture = TKorGraphic::CreateFromHBITMAP(Bitmap);
    SetPicture(picture.get());
}

// One picture pixel becomes one unit of the view's size at scale 1. Without a picture the last
// size stays, so clearing does not collapse the view.
void TKorGraphicView::ApplyAutoSize()
{
    if (AutoSize && picture_) {
        Width = picture_->GetWidth();
        Height = picture_->GetHeight();
    }
}

TShownPicture TKorGraphicView::FindPicture(int W, int H) const
{
    TShownPicture shown;
    // A Source takes precedence over the embedded picture and there is no way back from it: if it
    // cannot be resolved, the result is empty and the embedded picture is not shown instead. W and
    // H tell the handler the size in device pixels the view is about to fill.
    if (!Source.isEmpty()) {
        QString source = Source;
        bool handled = false;
        {
            std::lock_guard lock(HandlerMutex());
            const TGraphicSourceEvent& handler = GraphicSourceHandler();
            if (handler) {
                std::unique_ptr<TKorGraphic> picture;
                try {
                    handler(picture, source, handled, W, H);
                } catch (...) {
                    // The resolver failed: the Source is tried as a file name.
                    handled = false;
                    picture.reset();
                    source = Source;
                }
                // A picture counts only when the handler also reports it as handled. Otherwise the
                // file lookup below runs with the source text as the handler left it, so a handler
                // may just rewrite a name into a path. After an exception the original text is
                // used.
                if (handled)
                    shown.Owned = std::move(picture);
            }
        }
        if (!shown.Owned)
            shown.Owned = LoadPictureFile(source);
        return shown;
    }
    // Kept is shared with other copies of the view and must be cloned before use, while Owned
    // belongs to the caller. The placeholder appears only in the designer; in a finished report an
    // empty view yields nothing.
    if (picture_ && !picture_->GetEmpty())
        shown.Kept = picture_;
    else if (Designing)
        shown.Owned = LoadResourcePicture("PICTURE_EMPTY");
    return shown;
}

// Computes where to paint (Dest, device pixels) and which part of the picture to take (Src,
// picture pixels). Stretched fits the whole picture to the view. Otherwise Dest ends up as the
// view itself, and Src is the window of the picture visible through it.
void TKorGraphicView::PictureGeometry(double PicWidth, double PicHeight, const QRectF& View, double ScaleX,
                                      double ScaleY, TGPRectF& Dest, TGPRectF& Src) const
{
    const double x = View.x(), y = View.y(), dx = View.width(), dy = View.height();
    double destX = x, destY = y, destW, destH, srcX = 0, srcY = 0, srcW, srcH;
    if (Stretched) {
        srcW = PicWidth;
        srcH = PicHeight;
        destW = dx;
        destH = dy;
        if (KeepAspectRatio && PicWidth > 0 && PicHeight > 0) {
            // The smaller ratio wins, so the picture fits both ways. A 200 x 100 picture in a 300
            // x 300 view has ratios 1.5 and 3: the width stays 300 and the height becomes 150.
            // Center then moves it down by 75.
            const double rx = dx / PicWidth, ry = dy / PicHeight;
            if (rx >= ry)
                destW = ry * PicWidth;
            else
                destH = rx * PicHeight;
        }
    } else {
        // For now Dest is the full scaled picture, which may be larger than the view; Center needs
        // that size. Src gets the view's size in picture pixels: a view 100 pixels wide at scale 2
        // shows 50.
        destW = PicWidth * ScaleX;
        destH = PicHeight * ScaleY;
        srcW = ScaleX > 0 ? dx / ScaleX : 0;
        srcH = ScaleY > 0 ? dy / ScaleY : 0;
    }
    if (Center) {
        destX += (dx - destW) / 2;
        destY += (dy - destH) / 2;
    }
    if (!Stretched) {
        // Turns the offset of the scaled picture into the start of the window. A 300-pixel-wide
        // picture centred at scale 2 in a view 100 wide starts 250 pixels left of it, so srcX is
        // 125 and srcW 50. A picture 20 wide at scale 1 gives srcX -40, a window that begins
        // before the picture and so centres it. This must run before destX is reset to the view.
        srcX = ScaleX > 0 ? (x - destX) / ScaleX : 0;
        srcY = ScaleY > 0 ? (y - destY) / ScaleY : 0;
        destX = x;
        destY = y;
        destW = dx;
        destH = dy;
    }
    Dest = TGPRectF{float(destX), float(destY), float(destW), float(destH)};
    Src = TGPRectF{float(srcX), float(srcY), float(srcW), float(srcH)};
}

// The order sets the layers: background, picture, caption, frame. When no picture is found nothing
// at all is painted, so the background and the frame are missing as well.
void TKorGraphicView::Draw(QPainter& Painter, double ScaleX, double ScaleY, double OffsetX, double OffsetY) const
{
    const QRectF r = DeviceRect(ScaleX, ScaleY, OffsetX, OffsetY);
    TShownPicture shown = FindPicture(int(std::lround(r.width())), int(std::lround(r.height())));
    if (!shown)
        return;
    DrawKorBackground(Painter, r);
    std::unique_ptr<TKorGraphic> picture = std::move(shown.Owned);
    // The kept picture may be in use by copies of this view on other threads, so it is cloned
    // under the lock. From here on the picture is private, and ApplyColorMode may alter it without
    // the lock.
    if (!picture) {
        std::lock_guard lock(CloneMutex());
        picture = shown.Kept->Clone();
    }
    TGPRectF dest, src;
    PictureGeometry(picture->GetWidth(), picture->GetHeight(), r, ScaleX, ScaleY, dest, src);
    std::unique_ptr<TKorCanvas> canvas = PixelCanvas(Painter);
    canvas->SetSmoothingMode(Smoothing && !Designing ? imaging::SmoothingModeAntiAlias : imaging::SmoothingModeNone);
    canvas->SetInterpolationMode(Designing ? imaging::InterpolationModeNearestNeighbor
                                           : InterpolationModeOf(Interpolation));
    ApplyColorMode(*picture, ColorMode);
    canvas->DrawImagePartF(picture.get(), dest, src.X, src.Y, src.Width, src.Height, imaging::UnitPixel, nullptr,
                           nullptr, nullptr);
    // The caption is laid out in the picture's rectangle, not in the view's. The two differ when a
    // stretched picture keeps its aspect ratio.
    if (ShowCaption)
        Caption.Draw(*canvas, Painter, dest, ScaleY);
    // The canvas must let go of the Painter before DrawFrame paints with it directly.
    canvas.reset();
    DrawFrame(Painter, r, ScaleX, ScaleY);
}

// Loads the current record's field either as an embedded picture or as a Source text. Without a
// DataField the view keeps what the template gave it. An empty DataSetName stands for the report's
// main dataset, and a name that is not found throws.
void TKorGraphicView::GetData(Report& Report)
{
    if (DataField.isEmpty())
        return;
    DataSet* set = Report.FindDataSet(DataSetName.isEmpty() ? Report.MainDataSetName : DataSetName);
    if (!set)
        throw EReportError(QStringLiteral("%1: unknown dataset \"%2\"").arg(Name, DataSetName));
    const Variant value = set->Value(DataField);
    const QByteArray raw = set->Bytes(DataField);
    const QByteArray bytes = StripBlobHeader(raw);
    std::unique_ptr<TKorGraphic> picture = LoadPictureFromBytes(bytes);
    // Without field types here: bytes a codec reads, or bytes that cannot be text (a NUL,
    // the picture-field header), are a blob; any other value is a Source text.
    const bool blob = picture || raw.contains('\0') || bytes.size() != raw.size();
    // A field holding "logo.png" is read by no codec, has no NUL and loses no header, so it
    // becomes the Source. The embedded picture is cleared with it. A null field leaves both empty.
    if (!blob) {
        Source = value.IsNull() ? QString() : Report.DisplayText(value);
        SetPictureData(QByteArray());
        return;
    }
    // A blob that cannot be decoded clears the embedded picture, so the one from the record before
    // does not stay.
    if (picture)
        SetPicture(picture.get());
    else
        SetPictureData(QByteArray());
}

// ---------------------------------------------------------------------------------------
// Helpers

QByteArray StripBlobHeader(const QByteArray& Bytes)
{
    // Removes an 8-byte little-endian header: the words 1 and 0x0100, then the length of the rest.
    // 108 bytes starting 01 00 00 01 64 00 00 00 lose their first 8, since 0x64 is 100. If any of
    // the three does not match, the bytes come back unchanged, which GetData detects by comparing
    // sizes.
    if (Bytes.size() < 8)
        return Bytes;
    const auto* p = reinterpret_cast<const uchar*>(Bytes.constData());
    const uint16_t first = qFromLittleEndian<uint16_t>(p);
    const uint16_t second = qFromLittleEndian<uint16_t>(p + 2);
    const uint32_t size = qFromLittleEndian<uint32_t>(p + 4);
    // Compared in 64 bits, so a large unsigned length cannot wrap round and match by accident.
    if (first == 1 && second == 0x0100 && int64_t(size) == int64_t(Bytes.size()) - 8)
        return Bytes.mid(8);
    return Bytes;
}

// Null stands for every kind of "no picture": empty input, a format no codec knows, a load that
// throws Exception and a picture without content. Callers test for null and need no handler of
// their own.
std::unique_ptr<TKorGraphic> LoadPictureFromBytes(const QByteArray& Bytes)
{
    if (Bytes.isEmpty())
        return nullptr;
    TMemoryStream stream(Bytes);
    TKorGraphicManager* manager = GetKorGraphicManager();
    if (!manager->CanLoadStream(&stream))
        return nullptr;
    // Recognising the format may have moved the read position, and the loader has to start at the
    // first byte.
    stream.SetPosition(0);
    try {
        std::unique_ptr<TKorGraphic> picture = manager->LoadGraphicFromStream(&stream, false);
        if (picture && !picture->GetEmpty()) {
            // The stream ends with this function, so loading is completed while its bytes are
            // still there.
            picture->CompleteLoading();
            return picture;
        }
    } catch (const Exception&) {
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Registration

namespace {

// Publishes the caption's fields under dotted names. Most setters limit what a template can store:
// text is cut at 4096 characters, the font name at 256, and numbers are clamped or masked.
void AddCaptionProps(ClassInfo& Info)
{
    using V = TKorGraphicView;
    Info.Properties.push_back(MakeProperty<V>(
        QStringLiteral("Caption.Value"), PropertyKind::String, [](const V& o) { return Variant(o.Caption.Value); },
        [](V& o, const Variant& v) { o.Caption.Value = v.AsString().left(4096); }));
    AddBackgroundProps<V>(Info, QStringLiteral("Caption.Background"), [](V& o) -> TKorBackground& { return o.Caption.Background; });
    Info.Properties.push_back(MakeProperty<V>(
        QStringLiteral("Caption.Font.Name"), PropertyKind::String, [](const V& o) { return Variant(o.Caption.Font.Name); },
        [](V& o, const Variant& v) { o.Caption.Font.Name = v.AsString().left(256); }));
    // This setter stores the number as it comes; the range of 1 to 1000 is only declared in Min
    // and Max.
    PropertyInfo size = MakeProperty<V>(
        QStringLiteral("Caption.Font.Size"), PropertyKind::Float, [](const V& o) { return Variant(o.Caption.Font.Size); },
        [](V& o, const Variant& v) { o.Caption.Font.Size = v.AsDouble(); });
    size.Min = 1;
    size.Max = 1000;
    Info.Properties.push_back(size);
    // One bit for each of the four styles, so 15 is all of them. Higher bits are dropped: 19 is
    // stored as 3.
    PropertyInfo style = MakeProperty<V>(
        QStringLiteral("Caption.Font.Style"), PropertyKind::Set, [](const V& o) { return Variant(int32_t(o.Caption.Font.Style)); },
        [](V& o, const Variant& v) { o.Caption.Font.Style = v.AsInteger() & 15; });
    style.Names = {QStringLiteral("fsBold"), QStringLiteral("fsItalic"), QStringLiteral("fsUnderline"), QStringLiteral("fsStrikeOut")};
    style.Min = 0;
    style.Max = 15;
    Info.Properties.push_back(style);
    Info.Properties.push_back(MakeProperty<V>(
        QStringLiteral("Caption.Font.Color"), PropertyKind::Color,
        [](const V& o) { return Variant(int32_t(o.Caption.Font.FontColor)); },
        [](V& o, const Variant& v) { o.Caption.Font.FontColor = Color(v.AsInteger()) & 0xFFFFFF; }));
    Info.Properties.push_back(ByteProp<V>(QStringLiteral("Caption.Opacity"), [](V& o) -> uint8_t& { return o.Caption.Opacity; }));
    // Clamped before the cast, so a stored 7 becomes 2 and not a value outside the enum.
    PropertyInfo halign = MakeProperty<V>(
        QStringLiteral("Caption.HorizontalAlign"), PropertyKind::Enum,
        [](const V& o) { return Variant(int32_t(o.Caption.HorizontalAlign)); },
        [](V& o, const Variant& v) { o.Caption.HorizontalAlign = TKorHorizontalAlignType(std::clamp(v.AsInteger(), 0, 2)); });
    halign.Names = {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")};
    Info.Properties.push_back(halign);
    PropertyInfo valign = MakeProperty<V>(
        QStringLiteral("Caption.VerticalAlign"), PropertyKind::Enum,
        [](const V& o) { return Variant(int32_t(o.Caption.VerticalAlign)); },
        [](V& o, const Variant& v) { o.Caption.VerticalAlign = TKorVerticalAlignType(std::clamp(v.AsInteger(), 0, 2)); });
    valign.Names = {QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")};
    Info.Properties.push_back(valign);
}

// Script side: TKorCaption objects a script makes with TKorCaption.Create.
class TKorReportObjectsRTTI : public ScriptModule {
public:
    // One handler serves the constructor and all properties. Each property branch stores the value
    // first if this is a write and then answers the stored one, so a script that writes Opacity
    // 300 gets 255 back.
    void Register(platform::script::ScriptEngine& Engine, Report&) override
    {
        using platform::script::ScriptCall;
        platform::script::ScriptEngine* engine = &Engine;
        auto handler = [engine](ScriptCall& call) -> Variant {
            // Handled first, as there is no instance yet. The shared pointer to void still
            // destroys a TKorCaption, and the cast below relies on each instance of this class
            // having been made here.
            if (call.CallKind == ScriptCall::Kind::Constructor)
                return engine->ObjectRef(*call.Class, std::shared_ptr<void>(std::make_shared<TKorCaption>()));
            auto* caption = static_cast<TKorCaption*>(call.Instance);
            if (!caption)
                return Variant();
            const bool set = call.CallKind == ScriptCall::Kind::SetProperty;
            if (call.Name == u"VALUE") {
                if (set)
                    caption->Value = call.Args.at(0).AsString();
                return Variant(caption->Value);
            }
            if (call.Name == u"OPACITY") {
                if (set)
                    caption->Opacity = uint8_t(std::clamp(call.Args.at(0).AsInteger(), 0, 255));
                return Variant(int32_t(caption->Opacity));
            }
            if (call.Name == u"BACKGROUNDCOLOR") {
                // Int64 because an opaque ARGB colour does not fit a signed 32-bit number:
                // 0xFF000000 is 4278190080. The font colour has 24 bits and gets by with Integer.
                if (set)
                    caption->Background.Color = uint32_t(call.Args.at(0).AsInt64());
                return Variant(int64_t(caption->Background.Color));
            }
            if (call.Name == u"FONTCOLOR") {
                if (set)
                    caption->Font.FontColor = uint32_t(call.Args.at(0).AsInteger()) & 0xFFFFFF;
                return Variant(int32_t(caption->Font.FontColor));
            }
            if (call.Name == u"FONTSIZE") {
                if (set)
                    caption->Font.Size = std::clamp(call.Args.at(0).AsDouble(), 1.0, 1000.0);
                return Variant(caption->Font.Size);
            }
            return Variant();
        };
        Engine.AddClass(QStringLiteral("TKorCaption"), QStringLiteral("TKorCaption"), handler)
            .AddConstructor(QStringLiteral("constructor Create"))
            .AddProperty(QStringLiteral("Value"), QStringLiteral("String"))
            .AddProperty(QStringLiteral("Opacity"), QStringLiteral("Integer"))
            .AddProperty(QStringLiteral("BackgroundColor"), QStringLiteral("Int64"))
            .AddProperty(QStringLiteral("FontColor"), QStringLiteral("Integer"))
            .AddProperty(QStringLiteral("FontSize"), QStringLiteral("Double"));
    }
    void Unregister(platform::script::ScriptEngine& Engine) override
    {
        Engine.RemoveClass(QStringLiteral("TKorCaption"));
    }
};

// The registry receives Rtti as a plain pointer, so the caller must keep the module alive for as
// long as the registry may use it. Both callers pass objects of static lifetime.
void RegisterClasses(ObjectRegistry& Registry, ScriptModule* Rtti)
{
    using V = TKorGraphicView;
    ClassInfo view;
    view.ClassName = QStringLiteral("TKorGraphicView");
    view.Ancestor = QStringLiteral("TfrxView");
    view.Description = QStringLiteral("KorGraphic");
    view.Create = [] { return std::make_unique<TKorGraphicView>(); };
    AddBackgroundProps<V>(view, QStringLiteral("Background"), [](V& o) -> TKorBackground& { return o.Background; });
    view.Properties.push_back(EnumProp<TKorView, TKorInterpolationType>("Interpolation", &TKorView::Interpolation, kInterpolationNames));
    view.Properties.push_back(BoolProp<TKorView>("Smoothing", &TKorView::Smoothing));
    AddCaptionProps(view);
    view.Properties.push_back(BoolProp<V>("ShowCaption", &V::ShowCaption));
    // The picture travels as Base64 text, four characters for three bytes. Writing goes through
    // SetPictureData, so an empty text clears the picture, AutoSize applies, and data that is no
    // picture throws.
    PropertyInfo picture = MakeProperty<V>(
        QStringLiteral("Picture"), PropertyKind::Binary,
        [](const V& o) { return Variant(QString::fromLatin1(o.PictureData().toBase64())); },
        [](V& o, const Variant& v) { o.SetPictureData(QByteArray::fromBase64(v.AsString().toLatin1())); });
    picture.MaxLength = 48 << 20;
    view.Properties.push_back(picture);
    view.Properties.push_back(BoolProp<V>("AutoSize", &V::AutoSize));
    view.Properties.push_back(BoolProp<V>("Center", &V::Center));
    view.Properties.push_back(BoolProp<V>("KeepAspectRatio", &V::KeepAspectRatio));
    view.Properties.push_back(BoolProp<V>("Stretched", &V::Stretched));
    view.Properties.push_back(MakeProperty<V>(
        QStringLiteral("Source"), PropertyKind::String, [](const V& o) { return Variant(o.Source); },
        [](V& o, const Variant& v) { o.Source = v.AsString().left(4096); }));
    view.Properties.push_back(EnumProp<V, TKorColorMode>("ColorMode", &V::ColorMode, kColorModeNames));
    Registry.Register(std::move(view));
    Registry.AddDesignerEntry({QStringLiteral("TKorGraphicView"), QStringLiteral("Grafik"), QStringLiteral("PICTURE")});
    Registry.AddScriptModule(Rtti);
}

// Ties the global registration to the lifetime of one static object. The destructor body runs
// before Rtti is destroyed, so the registry has dropped its pointer by then. Whatever
// RegisterClasses adds must also be removed here.
struct TGlobalRegistration {
    TKorReportObjectsRTTI Rtti;
    ObjectRegistry& Registry = ObjectRegistry::Global();
    TGlobalRegistration() { RegisterClasses(Registry, &Rtti); }
    ~TGlobalRegistration()
    {
        Registry.RemoveScriptModule(&Rtti);
        Registry.RemoveDesignerEntry(QStringLiteral("TKorGraphicView"));
        Registry.Unregister(QStringLiteral("TKorGraphicView"));
    }
};

} // namespace

// The first call registers in the global registry, whichever registry is passed, and later calls
// do not repeat that. Any other registry is filled on each call and shares one script module.
void RegisterKorReportObjects(ObjectRegistry& Registry)
{
    static TGlobalRegistration global;
    if (&Registry == &global.Registry)
        return;
    static TKorReportObjectsRTTI rtti;
    RegisterClasses(Registry, &rtti);
}

} // namespace KorReportObjects
