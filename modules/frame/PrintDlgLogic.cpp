/*
 * Holds the print dialog's choices and works out where the preview draws. The range, copies,
 * collation and settings flag are plain state that the dialog sets and reads back. Drawing goes
 * from the paper fitted into the area, to the printable rectangle inside it, to the picture fitted
 * into that. The geometry functions are static and depend on their arguments alone, while Paint
 * uses the current page and the renderer.
 */
#include "modules/frame/PrintDlgLogic.h"

#include "common/graphics/KorGraphics.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

const char* const SNoPrinterInstalled = "Kein Drucker installiert";
const char* const SPageOfPages = "Seite %d von %d";

namespace {

constexpr TGPColor PaperColor = 0xFFFFFFFF;
constexpr TGPColor OutlineColor = 0xFFBEBEBE;

TGPRect Rounded(const QRectF& R)
{
    const QRect r = R.toRect();
    return TGPRect{r.x(), r.y(), r.width(), r.height()};
}

} // namespace

TPrintDialogLogic::TPrintDialogLogic(int RangeOptions, int RangeKind, bool Collate, int PageCount, bool Preview,
                                     TPageRenderEvent Renderer)
    : options_(RangeOptions), rangeKind_(RangeKind), collate_(Collate), preview_(Preview),
      renderer_(std::move(Renderer)), pageCount_(std::max(PageCount, 0))
{
}

// Kind k belongs to bit 1 << k: options 0x9 enable kinds 0 and 3. The bounds test comes first, so
// a negative kind never reaches the shift.
bool TPrintDialogLogic::RangeEnabled(int Kind) const
{
    return Kind >= prkAll && Kind <= prkPages && (options_ & (1 << Kind)) != 0;
}

bool TPrintDialogLogic::RangeVisible(int Kind) const
{
    return Kind != prkSelection || (options_ & proSelection) != 0;
}

// A kind outside 0 to 3 is ignored and the previous choice stays. The option bits are not
// consulted here.
void TPrintDialogLogic::SetRangeKind(int Kind)
{
    if (Kind >= prkAll && Kind <= prkPages)
        rangeKind_ = Kind;
}

void TPrintDialogLogic::PagesTyped(const QString& Text)
{
    pageText_ = Text;
    rangeKind_ = prkPages;
}

void TPrintDialogLogic::SetCopies(int Copies)
{
    copies_ = std::clamp(Copies, MinPrintCopies, MaxPrintCopies);
}

void TPrintDialogLogic::PrinterSettingsDone(bool Confirmed)
{
    // The flag is never reset: cancelling the printer settings after an earlier confirmation
    // leaves it true.
    if (Confirmed)
        settingsChanged_ = true;
}

QString TPrintDialogLogic::PageLabel(bool PrinterInstalled) const
{
    if (!PrinterInstalled || page_ == 0 || pageCount_ == 0)
        return {};
    return FormatMessage(QString::fromLatin1(SPageOfPages), {page_, pageCount_});
}

QRectF TPrintDialogLogic::PreviewArea(const QRectF& Client, int ButtonHeight, int LabelHeight, int ButtonGap)
{
    QRectF area = Client;
    // With a gap of 8 the last term is zero: a 345 high client with a 25 high button and a 16 high
    // label leaves 304, and 288 after the inset.
    area.setHeight(area.height() - ButtonHeight - LabelHeight - 4 * (ButtonGap - 8));
    return area.adjusted(8, 8, -8, -8);
}

QRectF TPrintDialogLogic::Fit(const QRectF& Area, double Width, double Height, double* Scale)
{
    // An empty page or area gives an empty rectangle and scale 0, which also keeps the divisions
    // below away from zero.
    if (Width <= 0 || Height <= 0 || Area.width() <= 0 || Area.height() <= 0) {
        if (Scale)
            *Scale = 0;
        return {};
    }
    double scale = Area.width() / Width;
    QRectF r;
    // Full width is tried first. In an area of 200 by 300, a 100 by 100 page gets scale 2 and
    // starts 50 down. A 100 by 200 page would be 400 high, so it gets scale 1.5, is 150 wide and
    // starts 25 in.
    if (Height * scale > Area.height()) {
        scale = Area.height() / Height;
        const double w = Width * scale;
        r = QRectF(Area.left() + (Area.width() - w) / 2, Area.top(), w, Area.height());
    } else {
        const double h = Height * scale;
        r = QRectF(Area.left(), Area.top() + (Area.height() - h) / 2, Area.width(), h);
    }
    if (Scale)
        *Scale = scale;
    return r;
}

TPreviewGeometry TPrintDialogLogic::Geometry(const QRectF& Area, const TPrintPage& Page)
{
    TPreviewGeometry g;
    g.Paper = Fit(Area, Page.Width, Page.Height, &g.Scale);
    // The offsets are device pixels of the page, so the scale Fit has just stored turns them into
    // preview pixels.
    g.Printable = QRectF(g.Paper.left() + Page.OffsetLeft * g.Scale, g.Paper.top() + Page.OffsetTop * g.Scale,
                         g.Paper.width() - (Page.OffsetLeft + Page.OffsetRight) * g.Scale,
                         g.Paper.height() - (Page.OffsetTop + Page.OffsetBottom) * g.Scale);
    return g;
}

void TPrintDialogLogic::Paint(TKorCanvas& Canvas, const QRectF& Area, const TPrintPage& Page) const
{
    if (!preview_ || !renderer_)
        return;
    Canvas.SetPageUnit(platform::imaging::UnitPixel);
    const TPreviewGeometry g = Geometry(Area, Page);
    if (g.Paper.isEmpty())
        return;
    const TKorSolidBrush white(PaperColor);
    Canvas.FillRectangle(&white, Rounded(g.Paper));
    // Stays null when the renderer supplies nothing; the sheet is then drawn blank.
    TKorGraphic* picture = nullptr;
    renderer_(page_, picture);
    if (picture && picture->GetWidth() > 0 && picture->GetHeight() > 0) {
        const QRectF r = Fit(g.Printable, picture->GetWidth(), picture->GetHeight());
        Canvas.DrawImageInRectF(picture, TGPRectF{float(r.x()), float(r.y()), float(r.width()), float(r.height())});
    }
    // Drawn last, so that a picture reaching the paper's edge does not cover the outline.
    const std::unique_ptr<TKorPen> outline = TKorPen::CreateWithColor(OutlineColor, 1, platform::imaging::UnitPixel);
    Canvas.DrawRectangleI(outline.get(), Rounded(g.Paper));
}
