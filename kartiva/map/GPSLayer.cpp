/*
 * Loads a marker picture from the library's resources on its first drawing and paints it centred
 * on a window pixel, leaving out its key colour.
 */
#include "kartiva/map/GPSLayer.h"

#include "kartiva/map/KorMapUtils.h"

namespace {
constexpr int MissingPixel = -2147483647;
}

TLayerPicture::~TLayerPicture() = default;

void TLayerPicture::Draw(QPainter* DC, int X, int Y)
{
    if (!picture_) {
        picture_ = CreateFromResource(QString::fromLatin1(SKartivaMapResources), QString::fromLatin1(name_));
        attributes_ = std::make_unique<TKorImageAttributes>();
        const TGPColor Key = picture_->GetPixel(0, 0);
        attributes_->SetColorKeys(Key, Key, platform::imaging::ColorAdjustTypeDefault);
    }
    if (X == MissingPixel || Y == MissingPixel || picture_->GetEmpty())
        return;
    const int W = picture_->GetWidth(), H = picture_->GetHeight();
    const std::unique_ptr<TKorCanvas> Canvas = TKorCanvas::CreateFromDC(DC);
    // Integer halves put the middle pixel on the point: a picture 15 pixels wide drawn at X = 100
    // starts at 93 and ends at 107.
    Canvas->DrawImagePart(picture_.get(), TGPRect{X - W / 2, Y - H / 2, W, H}, 0, 0, W, H,
                          platform::imaging::UnitPixel, attributes_.get(), nullptr, nullptr);
}
