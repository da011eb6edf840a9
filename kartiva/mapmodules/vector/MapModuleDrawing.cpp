#include "kartiva/mapmodules/vector/MapModuleDrawing.h"

#include "platform/imaging/Drawing.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QImage>

#include <mutex>

namespace gp = platform::imaging;

std::vector<TMapDrawRow> ReadMapDrawRows(const Variant& Frame)
{
    const Variant F = Frame.Deref();
    if (F.IsEmpty() || F.IsNull())
        return {};
    if (!F.IsArray() || F.Array().DimCount() != 2)
        throw Exception(QStringLiteral("The draw frame is no table of six columns"));
    const SafeArray& A = F.Array();
    const int32_t C0 = A.LowBound(2);
    if (A.HighBound(2) - C0 + 1 != 6)
        throw Exception(QStringLiteral("The draw frame is no table of six columns"));
    std::vector<TMapDrawRow> Rows;
    for (int32_t r = A.LowBound(1); r <= A.HighBound(1); ++r) {
        auto Cell = [&](int c) { return A.Get({r, C0 + c}).Deref(); };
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
        Q_INIT_RESOURCE(KartivaMapVector);
        QFile File(QStringLiteral(":/kartivamapvector/ICON_MAP"));
        QImage Image;
        if (File.open(QIODevice::ReadOnly))
            Image.loadFromData(File.readAll(), "PNG");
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
    if (!Ok || N < -2147483648LL || N > 4294967295LL)
        return false;
    Value = int32_t(uint32_t(uint64_t(N)));
    return true;
}
