/*
 * Turns automation values into plain rows, numbers and boxes, and draws symbol, outline and
 * finished picture onto a graphics object passed as an integer handle. The three drawing functions
 * return at once for a zero target; otherwise each wraps it in a new canvas from TargetCanvas,
 * which sets the same pixel-exact modes. The only shared state is the map symbol, which MapSymbol
 * loads once and keeps. MapBoundingBox draws nothing and merges the extents that its callback
 * supplies map by map.
 */
#include "kartiva/mapmodules/vector/MapModuleDrawing.h"

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/ComObj.h"
#include "platform/imaging/Drawing.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QImage>

#include <cmath>
#include <mutex>

namespace gp = platform::imaging;

std::vector<TMapDrawRow> ReadMapDrawRows(const Variant& Frame)
{
    // The frame may arrive as a by-reference variant, so the type checks look at the value behind
    // it.
    const Variant F = Frame.Deref();
    if (F.IsEmpty() || F.IsNull())
        return {};
    if (!F.IsArray() || F.Array().DimCount() != 2)
        throw Exception(QStringLiteral("The draw frame is no table of six columns"));
    const SafeArray& A = F.Array();
    // Columns are addressed from the array's own lower bound: bounds 0 to 5 and 1 to 6 both count
    // as six columns.
    const int32_t C0 = A.LowBound(2);
    if (A.HighBound(2) - C0 + 1 != 6)
        throw Exception(QStringLiteral("The draw frame is no table of six columns"));
    std::vector<TMapDrawRow> Rows;
    for (int32_t r = A.LowBound(1); r <= A.HighBound(1); ++r) {
        auto Cell = [&](int c) { return A.Get({r, C0 + c}).Deref(); };
        // Column 4 is read as 64 bits and then cut, so 4294967295 gives map index -1 instead of an
        // overflow error.
        Rows.push_back({Cell(0).AsDouble(), Cell(1).AsDouble(), Cell(2).AsDouble(), Cell(3).AsDouble(),
                        int32_t(uint32_t(uint64_t(Cell(4).AsInt64()))), Cell(5).AsInteger()});
    }
    return Rows;
}

TKorGraphic* MapSymbol()
{
    static std::once_flag Once;
    static std::unique_ptr<TKorGraphic> Symbol;
    std::call_once(Once, [] {
        // Qt needs this explicit call when the resource sits in a static library, where the linker
        // may drop its automatic registration.
        Q_INIT_RESOURCE(KartivaMapVector);
        QFile File(QStringLiteral(":/kartivamapvector/ICON_MAP"));
        QImage Image;
        if (File.open(QIODevice::ReadOnly))
            Image.loadFromData(File.readAll(), "PNG");
        // A missing or undecodable icon becomes a transparent picture, so callers still get a
        // symbol with a valid size.
        if (Image.isNull()) {
            Image = QImage(48, 48, QImage::Format_ARGB32);
            Image.fill(Qt::transparent);
        }
        Symbol = TKorGraphic::CreateFromHICON(Image.convertToFormat(QImage::Format_ARGB32));
    });
    return Symbol.get();
}

namespace {

std::unique_ptr<TKorCanvas> TargetCanvas(intptr_t Target)
{
    std::unique_ptr<TKorCanvas> Canvas = TKorCanvas::CreateFromHandle(reinterpret_cast<gp::Graphics*>(Target), 0);
    // Without smoothing and with nearest-neighbour sampling, lines and pictures keep their exact
    // pixels and edges do not blend with the background.
    Canvas->SetSmoothingMode(gp::SmoothingModeNone);
    Canvas->SetInterpolationMode(gp::InterpolationModeNearestNeighbor);
    return Canvas;
}

} // namespace

void DrawMapSymbol(intptr_t Target, int Left, int Top, int Right, int Bottom)
{
    TKorGraphic* Symbol = MapSymbol();
    if (!Target || !Symbol)
        return;
    const int W = Symbol->GetWidth(), H = Symbol->GetHeight();
    // For a box from 0 to 100 a 48-pixel symbol starts at 26. In a box from 0 to 20 it starts at
    // -14 and sticks out on both sides, since it is neither scaled nor clipped here.
    const int X = Left + (Right - Left - W) / 2, Y = Top + (Bottom - Top - H) / 2;
    TargetCanvas(Target)->DrawImagePart(Symbol, TGPRect{X, Y, W, H}, 0, 0, W, H, gp::UnitPixel, nullptr, nullptr,
                                        nullptr);
}

void DrawMapOutline(intptr_t Target, int Width, int Height, uint32_t Color)
{
    if (!Target)
        return;
    const std::unique_ptr<TKorPen> Pen = TKorPen::CreateWithColor(Color, 1, gp::UnitPixel);
    TargetCanvas(Target)->DrawRectangleI(Pen.get(), TGPRect{0, 0, Width, Height});
}

void CompositeMapPicture(intptr_t Target, TKorGraphic* Picture, int32_t Opacity)
{
    if (!Target || !Picture)
        return;
    const std::unique_ptr<TKorCanvas> Canvas = TargetCanvas(Target);
    const int W = Picture->GetWidth(), H = Picture->GetHeight();
    if (Opacity > 0 && Opacity < 255) {
        gp::ColorMatrix Matrix{};
        // The identity diagonal passes the colours through; only the alpha entry is then lowered,
        // so opacity 128 multiplies each pixel's alpha by about 0.5.
        for (int i = 0; i < 5; ++i)
            Matrix.m[i][i] = 1;
        Matrix.m[3][3] = float(Opacity) / 255.0f;
        TKorImageAttributes Attributes;
        Attributes.SetColorMatrix(Matrix, gp::ColorMatrixFlagsDefault, gp::ColorAdjustTypeDefault);
        Canvas->DrawImagePart(Picture, TGPRect{0, 0, W, H}, 0, 0, W, H, gp::UnitPixel, &Attributes, nullptr, nullptr);
    } else if (Opacity == 255) {
        Canvas->DrawImagePart(Picture, TGPRect{0, 0, W, H}, 0, 0, W, H, gp::UnitPixel, nullptr, nullptr, nullptr);
    }
}

bool MapStyleInteger(const QString& Text, int32_t& Value)
{
    const QString T = Text.trimmed();
    bool Ok = false;
    qlonglong N = 0;
    if (T.startsWith(u'$'))
        N = T.mid(1).toLongLong(&Ok, 16);
    else
        N = T.toLongLong(&Ok, 10);
    // The range joins signed and unsigned 32-bit numbers, because ARGB colours exceed the signed
    // half: "$FF0000FF" is 4278190335 and is stored as -16776961. On refusal Value keeps what the
    // caller had in it.
    if (!Ok || N < -2147483648LL || N > 4294967295LL)
        return false;
    Value = int32_t(uint32_t(uint64_t(N)));
    return true;
}

bool MapBoundingBox(IXMLKartivaMap* Description, int32_t idx, bool locale, TMapBox& Box,
                    const std::function<bool(int32_t Map, Variant& Table)>& LayerTable)
{
    const ComPtr<ICoordConv> Conv = CreateComObjectAs<ICoordConv>(CLSID_CoordConv);
    Conv->InitTransformer(QString());
    Conv->ConfigTransformerFromEPSG(QString::number(Description->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG()),
                                    true);
    // The box starts inverted so that the first map replaces all four sides; if it is still
    // inverted at the end, no map contributed.
    Box = TMapBox{1.7e308, 1.7e308, -1.7e308, -1.7e308};
    const int Count = Description->Get_MultiMap()->GetCount();
    // With three maps, idx 1 visits only map 1, while -1 or 3 visits maps 0 to 2.
    const bool One = idx >= 0 && idx < Count;
    for (int m = One ? idx : 0; m < (One ? idx + 1 : Count); ++m) {
        Variant Table;
        if (!LayerTable(m, Table) || !Table.IsArray())
            continue;
        const SafeArray& A = Table.Array();
        if (A.HighBound(1) < A.LowBound(1))
            continue;
        // Reads the first row relative to both lower bounds, so the table need not start at index
        // 0.
        auto Cell = [&A](int c) { return A.Get({A.LowBound(1), A.LowBound(2) + c}).AsDouble(); };
        double MinX, MaxX, MinY, MaxY;
        if (locale) {
            const double L = std::nearbyint(Cell(2)), R = std::nearbyint(Cell(3));
            const double T = std::nearbyint(Cell(4)), B = std::nearbyint(Cell(5));
            // Top may be greater or smaller than bottom, depending on the map's axis, so the sides
            // are sorted: 10.4 and 2.6 give minY 3 and maxY 10.
            MinX = std::min(L, R), MaxX = std::max(L, R), MinY = std::min(T, B), MaxY = std::max(T, B);
        } else {
            double Lat1 = 0, Lon1 = 0, Lat2 = 0, Lon2 = 0, Alt = 0;
            // The converter returns latitude before longitude, whereas the box takes X from
            // longitude and Y from latitude.
            Conv->TransformToWGS84(Cell(2), Cell(4), 0, Lat1, Lon1, Alt);
            Conv->TransformToWGS84(Cell(3), Cell(5), 0, Lat2, Lon2, Alt);
            MinX = std::min(Lon1, Lon2), MaxX = std::max(Lon1, Lon2);
            MinY = std::min(Lat1, Lat2), MaxY = std::max(Lat1, Lat2);
        }
        Box.minX = std::min(Box.minX, MinX);
        Box.minY = std::min(Box.minY, MinY);
        Box.maxX = std::max(Box.maxX, MaxX);
        Box.maxY = std::max(Box.maxY, MaxY);
    }
    return true;
}
