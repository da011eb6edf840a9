/*
 * Turns a shift state into mouse key bits, orders and checks rectangles and points, and loads
 * bitmap resources as pictures. The functions share no data; only the picture loading depends on a
 * one-time registration of the resources.
 */
#include "kartiva/map/KorMapUtils.h"

#include <QFile>

#include <cmath>
#include <mutex>

// The resources are compiled into a static library: they are registered when a picture
// is first asked for.
static void InitKartivaMapResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(KartivaMap); });
}

int ShiftStateToMouseKeys(TShiftState Shift)
{
    static constexpr std::pair<TShiftStateBit, int> Keys[] = {
        {ssShift, 1}, {ssAlt, 2}, {ssCtrl, 4}, {ssLeft, 16}, {ssRight, 32}, {ssMiddle, 64}, {ssDouble, 256},
    };
    // The bits are joined with OR: Shift with the left button gives 1 | 16 = 17, and an empty
    // state gives 0.
    int Result = 0;
    for (const auto& [Bit, Key] : Keys)
        if (InShiftState(Shift, Bit))
            Result |= Key;
    return Result;
}

void NormalizeRect(TRect& Rect)
{
    if (Rect.Left > Rect.Right)
        std::swap(Rect.Left, Rect.Right);
    if (Rect.Top > Rect.Bottom)
        std::swap(Rect.Top, Rect.Bottom);
}

bool DoublePointIsMissing(const TDoublePoint& Point)
{
    return std::isnan(Point.X) || std::isnan(Point.Y);
}

bool DoubleRectIsEmpty(const TDoubleRect& Rect)
{
    // Negating the comparison makes a rectangle with a NaN edge count as empty, because
    // comparisons with NaN are false.
    return !(Rect.Right > Rect.Left && Rect.Bottom > Rect.Top);
}

std::unique_ptr<TKorGraphic> CreateFromResource(const QString& Module, const QString& ResourceName)
{
    InitKartivaMapResources();
    QFile Resource(QStringLiteral(":/%1/%2").arg(Module, ResourceName));
    if (!Resource.open(QIODevice::ReadOnly))
        CheckGdipStatus(platform::imaging::InvalidParameter);
    GpImage Image;
    CheckGdipStatus(platform::imaging::CreateBitmapFromBytes(Resource.readAll(), Image));
    return TKorGraphic::CreateFromImage(Image, true);
}
