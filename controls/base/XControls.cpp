/*
 * Paints equally sized images by index, taken either from a stored list or from the cells of one
 * horizontal picture strip. Draw and GetIcon both end in the virtual DoDraw, so the strip list
 * replaces only the painting of a cell. It still fills the base list with one placeholder per
 * whole cell, which lets Count serve both lists. The cell size has to be set before the strip is
 * assigned, because the number of cells is worked out at that moment.
 */
#include "controls/base/XControls.h"

#include "common/graphics/KorGraphicFilters.h"

#include <QPainter>
#include <QPixmap>

namespace gp = platform::imaging;

// ---------------------------------------------------------------------------------------
// Plain image list

TCustomImageList::TCustomImageList(QObject* Owner) : QObject(Owner) {}

void TCustomImageList::SetSize(int AWidth, int AHeight)
{
    if (AWidth == Width && AHeight == Height)
        return;
    // In a strip list this drops the placeholders too while the strip stays assigned, so Count is
    // 0 until SetGraphic is called again.
    Clear();
    // Sizes below 1 become 1, which keeps the division by Width in SetGraphic from dividing by
    // zero.
    Width = std::max(AWidth, 1);
    Height = std::max(AHeight, 1);
}

int TCustomImageList::Add(const QImage& Image)
{
    Images.push_back(Image);
    return Count() - 1;
}

void TCustomImageList::Clear() { Images.clear(); }

void TCustomImageList::Draw(QPainter* Canvas, int X, int Y, int Index, bool Enabled)
{
    if (Canvas)
        DoDraw(Index, Canvas, X, Y, 0, Enabled);
}

QIcon TCustomImageList::GetIcon(int Index)
{
    QIcon icon;
    for (bool enabled : {true, false}) {
        QPixmap pixmap(Width, Height);
        pixmap.fill(Qt::transparent);
        {
            // The painter has to end before the pixmap is handed to the icon, hence the inner
            // block.
            QPainter painter(&pixmap);
            DoDraw(Index, &painter, 0, 0, 0, enabled);
        }
        icon.addPixmap(pixmap, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

// Plain images ignore the enabled flag, so both looks of their icon are the same. An index outside
// the list draws nothing.
void TCustomImageList::DoDraw(int Index, QPainter* Canvas, int X, int Y, uint32_t, bool)
{
    if (Index >= 0 && Index < Count())
        Canvas->drawImage(X, Y, Images[size_t(Index)]);
}

// ---------------------------------------------------------------------------------------
// Strip image list

namespace {
constexpr uint8_t DisabledOpacity = 75;

void Fade(TKorGraphic* Picture)
{
    // The filter changes the picture passed in, so callers give a private picture of one cell, not
    // the shared strip.
    auto filter = std::make_unique<TKorGraphicFilterColorMatrix>(Picture);
    filter->Opacity(DisabledOpacity);
    Picture->AddFilter(std::move(filter));
    Picture->SetFiltersActive(true);
}
} // namespace

TXImageList::TXImageList(QObject* Owner) : TCustomImageList(Owner) {}

void TXImageList::SetGraphic(TKorGraphic* AGraphic)
{
    Clear();
    Graphic = AGraphic;
    if (!Graphic)
        return;
    // Placeholders keep the count equal to the number of whole cells; they are never drawn.
    const int cells = Graphic->GetWidth() / Width;
    // A strip 100 wide with cells 16 wide gives 6 placeholders; the last 4 columns belong to no
    // cell.
    for (int i = 0; i < cells; ++i) {
        QImage placeholder(Width, Height, QImage::Format_Mono);
        placeholder.fill(0);
        Add(placeholder);
    }
}

std::unique_ptr<TKorGraphic> TXImageList::GetImageGraphic(int Index, bool Enabled)
{
    if (!Graphic || Index < 0 || Index >= Count())
        return nullptr;
    std::unique_ptr<TKorGraphic> picture =
        Graphic->CloneRect(TGPRect{Index * Width, 0, Width, Height}, Graphic->GetPixelFormat());
    if (!Enabled)
        Fade(picture.get());
    return picture;
}

void TXImageList::DrawToGraphic(int Index, TKorGraphic* Target, int X, int Y)
{
    if (!Graphic || !Target)
        return;
    auto canvas = TKorCanvas::CreateForGraphic(Target);
    canvas->SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
    canvas->SetSmoothingMode(gp::SmoothingModeNone);
    canvas->DrawImagePart(Graphic, TGPRect{X, Y, Width, Height}, Index * Width, 0, Width, Height, gp::UnitPixel,
                          nullptr, nullptr, nullptr);
}

void TXImageList::DoDraw(int Index, QPainter* Canvas, int X, int Y, uint32_t Style, bool Enabled)
{
    if (!Graphic) {
        TCustomImageList::DoDraw(Index, Canvas, X, Y, Style, Enabled);
        return;
    }
    // A broken cell is simply not drawn; menus and tool bars must keep painting.
    try {
        // The cell goes to a picture of its own first, so that fading leaves the strip and the
        // pixels already on the canvas alone.
        auto picture = TKorGraphic::CreateNew(Width, Height, PixelFormat32bppARGB);
        {
            auto canvas = TKorCanvas::CreateForGraphic(picture.get());
            // Alpha 0 makes the background fully transparent.
            canvas->Clear(0x00FFFFFF);
            canvas->SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
            canvas->SetSmoothingMode(gp::SmoothingModeNone);
            canvas->DrawImagePart(Graphic, TGPRect{0, 0, Width, Height}, Index * Width, 0, Width, Height,
                                  gp::UnitPixel, nullptr, nullptr, nullptr);
        }
        if (!Enabled)
            Fade(picture.get());
        auto target = TKorCanvas::CreateFromDC(Canvas);
        target->SetInterpolationMode(gp::InterpolationModeNearestNeighbor);
        target->SetSmoothingMode(gp::SmoothingModeNone);
        target->DrawImage(picture.get(), X, Y);
    } catch (...) {
        // dropped on purpose: the image is then not drawn
    }
}
