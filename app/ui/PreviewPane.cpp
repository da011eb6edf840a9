/*
 * Gives the preview pane its picture source, drawing rectangle and fallback text; drawing sets the
 * graphic's filters for one draw and fits the rectangle to the graphic's own size.
 */
#include "app/ui/PreviewPane.h"

#include "app/ui/AlbumFormState.h"
#include "app/ui/PictureLoading.h"
#include "common/graphics/KorGraphics.h"

#include <algorithm>

const char* const SNoPictureSelected = "No picture selected";

QRect PreviewRect(int Width, int Height, const QRect& Pane, double* Factor)
{
    // The 1.0 caps the scale: a 400 x 200 picture in a 200 x 200 pane gives 0.5, and dy becomes
    // -50, which moves top and bottom inward by 50.
    const double f = std::min({1.0, double(Pane.width()) / Width, double(Pane.height()) / Height});
    if (Factor)
        *Factor = f;
    // Both are 0 or negative: the pane shrinks onto the scaled picture.
    const int dx = int(Width * f - Pane.width()) / 2;
    const int dy = int(Height * f - Pane.height()) / 2;
    return Pane.adjusted(-dx, -dy, dx, dy);
}

void DrawPreviewGraphic(QPainter* Canvas, TKorGraphic* Graphic, const QRect& Pane, uint8_t ViewImageState)
{
    Graphic->SetFiltersActive(ViewImageState == 0);
    // The destructor turns the filters back on even when Draw throws.
    struct TRestore {
        TKorGraphic* G;
        ~TRestore() { G->SetFiltersActive(true); }
    } restore{Graphic};
    Graphic->Draw(Canvas, PreviewRect(Graphic->GetWidth(), Graphic->GetHeight(), Pane));
}

int PreviewClass(const TAlbumFormState& State)
{
    if (!State.FCurrentPicture)
        return -1;
    const uint8_t type = State.FCurrentPicture->GetPicType();
    if (type <= picMulti)
        return State.FCurrentPictureClass;
    if (type <= picOtherFile)
        return State.FThumbnailClass;
    return -1;
}

QString PreviewEmptyText(const TAlbumFormState& State)
{
    return QString::fromUtf8(State.FCurrentPicture ? SPictureNotAvailable : SNoPictureSelected);
}
