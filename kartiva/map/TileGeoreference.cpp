/*
 * Converts between pixels of a raster tile and map or WGS84 coordinates, and adds missing corner
 * points to tile references. Read turns a georeference into a value object once and records in
 * valid_ whether its terms can be computed with; PixelToMap, MapToPixel and InsideBounds rest on
 * that flag and change no state. The free functions add the step to WGS84, which the caller
 * supplies as Conv. CheckCornerGeoreferences and CompleteCornerGeoreferences work on the
 * description itself and belong together: the first lists tiles by index, the second takes that
 * list and adds points to them.
 */
#include "kartiva/map/TileGeoreference.h"

#include "common/maps/description/MapGeoreference.h"
#include "kartiva/map/KorMapUtils.h"
#include "platform/com/DispTable.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Working copy of a corner point for CompleteCornerGeoreferences. Inside the members of
// TTileTransform the name means the nested struct instead, which also carries a Complete flag.
struct TCorner {
    double X = NaN, Y = NaN;
    double PX = 0, PY = 0;
};

// Z, latitude and longitude are fetched because GetValues hands out everything at once, then
// dropped: all conversions here rest on the map X and Y alone.
void ReadPoint(IXMLGeo_point* Point, int64_t& Typ, double& X, double& Y, double& PX, double& PY)
{
    int64_t PixelX = 0, PixelY = 0;
    double Z = 0, Latitude = 0, Longitude = 0;
    Point->GetValues(Typ, PixelX, PixelY, X, Y, Z, Latitude, Longitude);
    PX = double(PixelX);
    PY = double(PixelY);
}

bool Finite(double Value)
{
    return std::isfinite(Value);
}

// Measures how far p lies outside 0 .. Size - 1 by stretching that range to include p and
// subtracting Size. One pixel of slack on either side therefore counts as no gap: with Size 256, p
// = -1 and p = 256 both give 0, p = 258 gives 2 and p = -4 gives 3.
double Gap(double p, int Size)
{
    const double hi = std::max(p, double(Size) - 1), lo = std::min(p, 0.0);
    return hi - lo >= Size ? hi - lo - Size : 0;
}

} // namespace

// A kind without a branch here leaves valid_ false, and so does a reader that returns early. Kind
// 5 needs no points, so it is valid at once.
TTileTransform TTileTransform::Read(IXMLGeoReference* Georef, int W, int H)
{
    TTileTransform T;
    T.kind_ = int(Georef->Get_Typ());
    T.w_ = W;
    T.h_ = H;
    if (T.kind_ == 5)
        T.valid_ = true;
    else if (T.kind_ == 1)
        T.ReadPoints(Georef);
    else if (T.kind_ == 2 || T.kind_ == 3)
        T.ReadSection(Georef);
    else if (T.kind_ == 4 && W > 1 && H > 1) // a tile one pixel wide has no span to extrapolate from
        T.ReadCorners(Georef);
    return T;
}

// Fits map to pixel, the direction MapToPixel evaluates directly; PixelToMap inverts the result.
// The sums are accumulated in members that start at 0, so this must run once on a fresh object, as
// Read does.
void TTileTransform::ReadPoints(IXMLGeoReference* Georef)
{
    const ComPtr<IXMLGeo_pointList> Points = Georef->Get_geo_point();
    const int Count = Points->GetCount();
    std::vector<std::array<double, 4>> P; // X, Y, px, py
    for (int i = 0; i < Count; ++i) {
        int64_t Typ = 0;
        std::array<double, 4> v{};
        ReadPoint(Points->Get_Item(i).Get(), Typ, v[0], v[1], v[2], v[3]);
        P.push_back(v);
    }
    // Two points fix a rotation with one common scale. With a map step of (10, 0) and a pixel step
    // of (20, 0), L2 is 100, m is 2 and n is 0, so each map unit covers two pixels.
    if (Count == 2) {
        const double dX = P[1][0] - P[0][0], dY = P[1][1] - P[0][1];
        const double dpx = P[1][2] - P[0][2], dpy = P[1][3] - P[0][3];
        const double L2 = dX * dX + dY * dY;
        // The negated comparison rejects coincident map positions and also a NaN coordinate, for
        // which every ordered comparison is false.
        if (!(L2 > 0))
            return;
        twoPoints_ = true;
        X1 = P[1][0], Y1 = P[1][1], px1 = P[1][2], py1 = P[1][3];
        m = (dX * dpx + dY * dpy) / L2;
        n = (dX * dpy - dY * dpx) / L2;
        // If both points share one pixel, m and n are 0. PixelToMap divides by m * m + n * n, so
        // such a pair must stay invalid.
        valid_ = Finite(m) && Finite(n) && m * m + n * n > 0;
        return;
    }
    if (Count < 3)
        return;
    for (const auto& v : P)
        Xm += v[0], Ym += v[1], pm += v[2], qm += v[3];
    // Centring on the means removes the constant terms from the least squares fit. What remains is
    // one 2 x 2 system for a and d and another for b and c, both with the determinant D.
    Xm /= Count, Ym /= Count, pm /= Count, qm /= Count;
    double Suu = 0, Svv = 0, Suv = 0, Spu = 0, Spv = 0, Squ = 0, Sqv = 0;
    for (const auto& v : P) {
        const double u = v[0] - Xm, w = v[1] - Ym, p = v[2] - pm, q = v[3] - qm;
        Suu += u * u, Svv += w * w, Suv += u * w;
        Spu += p * u, Spv += p * w, Squ += q * u, Sqv += q * w;
    }
    const double D = Suu * Svv - Suv * Suv;
    // Collinear map positions leave the fit undetermined; a tolerance relative to the
    // spread keeps rounding from passing for a solution.
    if (!(std::abs(D) > 1e-12 * Suu * Svv))
        return;
    a = (Svv * Spu - Suv * Spv) / D;
    d = (Suu * Spv - Suv * Spu) / D;
    b = (Svv * Squ - Suv * Sqv) / D;
    c = (Suu * Sqv - Suv * Squ) / D;
    // The last condition guards the inverse: a * c - b * d is the divisor in PixelToMap, and it
    // vanishes when the fitted pixels fall on a line even though the map positions do not.
    valid_ = Finite(a) && Finite(b) && Finite(c) && Finite(d) && a * c - b * d != 0;
}

void TTileTransform::ReadSection(IXMLGeoReference* Georef)
{
    const ComPtr<IXMLGeo_areaList> Sections = Georef->Get_TileSection();
    if (Sections->GetCount() < 1)
        return;
    // Further sections are ignored; the first alone defines the transform.
    const ComPtr<IXMLGeo_area> Section = Sections->Get_Item(0);
    int64_t Typ = 0;
    double PX = 0, PY = 0;
    ReadPoint(Section->Get_geo_point().Get(), Typ, X0, Y0, PX, PY);
    // Kind 2 accepts a section point of type 2 and kind 3 one of type 1. Any other type leaves the
    // transform invalid, although X0 and Y0 have been written by then.
    if (Typ != (kind_ == 2 ? 2 : 1))
        return;
    // For kind 2 the reference pixel stays at (0, 0), which lets both kinds share the same
    // formulas in the conversions.
    if (kind_ == 3)
        PX0 = PX, PY0 = PY;
    ScaleX = Section->Get_ScaleX();
    ScaleY = Section->Get_ScaleY();
    RotateX = Section->Get_RotateX();
    RotateY = Section->Get_RotateY();
    // The same determinant divides in MapToPixel, so a zero here would make the way back
    // impossible.
    valid_ = ScaleX * ScaleY - RotateX * RotateY != 0;
}

void TTileTransform::ReadCorners(IXMLGeoReference* Georef)
{
    const ComPtr<IXMLGeo_pointList> Points = Georef->Get_geo_point();
    for (int i = 0; i < Points->GetCount(); ++i) {
        int64_t Typ = 0;
        TCorner C;
        ReadPoint(Points->Get_Item(i).Get(), Typ, C.X, C.Y, C.PX, C.PY);
        // A corner with a missing coordinate is stored but does not count below. If a kind occurs
        // twice, the later point replaces the earlier one.
        C.Complete = !DoublePointIsMissing({C.X, C.Y});
        switch (Typ) {
        case 2: TL = C; break;
        case 3: TR = C; break;
        case 4: BL = C; break;
        case 5: BR = C; break;
        default: break;
        }
    }
    // The diagonal form applies only when neither other corner is usable. Three corners are
    // preferred because they also express rotation and shear; the bottom-right one is then not
    // consulted. Top-left and bottom-right with just one further corner match neither branch and
    // stay invalid.
    if (TL.Complete && BR.Complete && !TR.Complete && !BL.Complete) {
        diagonal_ = true;
        valid_ = BR.PX != TL.PX && BR.PY != TL.PY && BR.X != TL.X && BR.Y != TL.Y;
    } else if (TL.Complete && TR.Complete && BL.Complete) {
        const double tx = TR.X - TL.X, ty = TR.Y - TL.Y, lx = BL.X - TL.X, ly = BL.Y - TL.Y;
        // These are the divisors of the three-corner form: the pixel spans for PixelToMap and the
        // cross product of the two edges for MapToPixel.
        valid_ = TR.PX != TL.PX && BL.PY != TL.PY && tx * ly - ty * lx != 0;
    }
}

bool TTileTransform::PixelToMap(double px, double py, double& X, double& Y) const
{
    X = 0;
    Y = 0;
    if (!valid_)
        return false;
    switch (kind_) {
    case 1:
        if (twoPoints_) {
            // The inverse of a rotation with scale is its transpose divided by the squared scale.
            // With m = 2 and n = 0, a pixel 20 to the right of px1 gives 2 * 20 / 4 = 10 map units
            // beyond X1.
            const double s = m * m + n * n;
            X = X1 + (m * (px - px1) + n * (py - py1)) / s;
            Y = Y1 + (-n * (px - px1) + m * (py - py1)) / s;
        } else {
            // Moving the constants across leaves A = a * X + d * Y and B = b * X + c * Y, which
            // Cramer's rule solves with Delta.
            const double A = px - pm + a * Xm + d * Ym;
            const double B = py - qm + b * Xm + c * Ym;
            const double Delta = a * c - b * d;
            X = (c * A - d * B) / Delta;
            Y = (a * B - b * A) / Delta;
        }
        break;
    case 2:
    case 3:
        X = ScaleX * (px - PX0) + RotateY * (py - PY0) + X0;
        Y = RotateX * (px - PX0) + ScaleY * (py - PY0) + Y0;
        break;
    case 4:
        if (diagonal_) {
            // The absolute spans make X grow to the right and Y fall downwards from the top-left
            // corner. With that corner at pixel 0 and X 1000, and the other at pixel 255 and X
            // 1510, pixel 100 gives 100 * 510 / 255 + 1000 = 1200.
            X = std::abs(px - TL.PX) * std::abs(BR.X - TL.X) / std::abs(BR.PX - TL.PX) + TL.X;
            Y = TL.Y - std::abs(py - TL.PY) * std::abs(TL.Y - BR.Y) / std::abs(BR.PY - TL.PY);
        } else {
            // s is the fraction of the way along the top edge and u the fraction down the left
            // edge; both may lie outside 0 .. 1 for pixels beyond the corner points.
            const double s = (px - TL.PX) / (TR.PX - TL.PX);
            const double u = (py - TL.PY) / (BL.PY - TL.PY);
            X = TL.X + (TR.X - TL.X) * s + (BL.X - TL.X) * u;
            Y = TL.Y + (TR.Y - TL.Y) * s + (BL.Y - TL.Y) * u;
        }
        break;
    default: // 5
        X = px;
        Y = py;
        break;
    }
    return true;
}

// An invalid transform skips the switch and keeps the pixel (0, 0), whose gaps are 0. Callers must
// therefore look at Evaluated to tell this from a real hit.
TTilePixel TTileTransform::MapToPixel(double X, double Y) const
{
    TTilePixel R;
    if (valid_) {
        R.Evaluated = true;
        switch (kind_) {
        case 1:
            if (twoPoints_) {
                R.X = px1 + m * (X - X1) - n * (Y - Y1);
                R.Y = py1 + n * (X - X1) + m * (Y - Y1);
            } else {
                R.X = pm + a * (X - Xm) + d * (Y - Ym);
                R.Y = qm + b * (X - Xm) + c * (Y - Ym);
            }
            break;
        case 2:
        case 3: {
            const double Delta = ScaleX * ScaleY - RotateX * RotateY;
            R.X = ((X - X0) * ScaleY - (Y - Y0) * RotateY) / Delta + PX0;
            R.Y = (-(X - X0) * RotateX + (Y - Y0) * ScaleX) / Delta + PY0;
            break;
        }
        case 4:
            if (diagonal_) {
                R.X = std::abs(X - TL.X) * std::abs(BR.PX - TL.PX) / std::abs(BR.X - TL.X) + TL.PX;
                R.Y = std::abs(Y - TL.Y) * std::abs(BR.PY - TL.PY) / std::abs(BR.Y - TL.Y) + TL.PY;
            } else {
                // The exact inverse of the corner form: e = t s + l u solved for s and u.
                const double ex = X - TL.X, ey = Y - TL.Y;
                const double tx = TR.X - TL.X, ty = TR.Y - TL.Y, lx = BL.X - TL.X, ly = BL.Y - TL.Y;
                const double Det = tx * ly - ty * lx;
                R.X = TL.PX + (ex * ly - ey * lx) / Det * (TR.PX - TL.PX);
                R.Y = TL.PY + (tx * ey - ty * ex) / Det * (BL.PY - TL.PY);
            }
            break;
        default: // 5: every position lies in the tile
            R.X = X;
            R.Y = Y;
            R.Inside = true;
            return R;
        }
    }
    const double gX = Gap(R.X, w_), gY = Gap(R.Y, h_);
    // For a tile of 256 x 256, pixel (259, 260) has gaps of 3 and 4 and so a distance of 5.
    R.Distance = std::sqrt(gX * gX + gY * gY);
    R.Inside = std::abs(R.Distance) <= 1e-12;
    return R;
}

// Must stay at least as wide as what MapToPixel reports as inside, including its one pixel of
// slack, or a position that belongs to the tile would be shut out.
TMapBox TTileTransform::InsideBounds() const
{
    constexpr double Huge = std::numeric_limits<double>::infinity();
    TMapBox B{-Huge, -Huge, Huge, Huge};
    if (!valid_ || kind_ == 5)
        return B;
    if (kind_ == 4 && diagonal_) {
        // Mirrored about the top-left corner: the pixel grows with the distance from it.
        const double rX = (w_ - TL.PX) * std::abs(BR.X - TL.X) / std::abs(BR.PX - TL.PX);
        const double rY = (h_ - TL.PY) * std::abs(BR.Y - TL.Y) / std::abs(BR.PY - TL.PY);
        B = {TL.X - rX, TL.Y - rY, TL.X + rX, TL.Y + rY};
    } else {
        // An affine map: the image of the pixel rectangle -1 .. W by -1 .. H.
        B = {Huge, Huge, -Huge, -Huge};
        // An affine map turns the rectangle into a parallelogram, whose extremes lie at its
        // corners, so four conversions are enough.
        for (const double px : {-1.0, double(w_)})
            for (const double py : {-1.0, double(h_)}) {
                double X = 0, Y = 0;
                PixelToMap(px, py, X, Y);
                B.minX = std::min(B.minX, X), B.maxX = std::max(B.maxX, X);
                B.minY = std::min(B.minY, Y), B.maxY = std::max(B.maxY, Y);
            }
    }
    // The margin has a part relative to the box and a part relative to the size of the
    // coordinates, where rounding grows. A box 1000 wide that ends at X 500000 is widened by 0.001
    // + 0.0005 on each side.
    const double mX = 1e-6 * (B.maxX - B.minX) + 1e-9 * std::abs(B.maxX);
    const double mY = 1e-6 * (B.maxY - B.minY) + 1e-9 * std::abs(B.maxY);
    if (!(mX >= 0) || !(mY >= 0)) // not a number somewhere: hold everything
        return {-Huge, -Huge, Huge, Huge};
    return {B.minX - mX, B.minY - mY, B.maxX + mX, B.maxY + mY};
}

bool TileToMap(double px, double py, const TTileTransform& Transform, TGeorefMode Mode, ITileGeorefConversion& Conv,
               double& A, double& B)
{
    double X = 0, Y = 0;
    A = 0;
    B = 0;
    if (!Transform.PixelToMap(px, py, X, Y))
        return false;
    if (Mode == TGeorefMode::WGS84)
        Conv.PosToWGS84(X, Y, A, B);
    else
        A = X, B = Y;
    return true;
}

bool TileToMap(double px, double py, IXMLGeoReference* Georef, int W, int H, TGeorefMode Mode,
               ITileGeorefConversion& Conv, double& A, double& B)
{
    return TileToMap(px, py, TTileTransform::Read(Georef, W, H), Mode, Conv, A, B);
}

TTilePixel MapToTile(double A, double B, IXMLGeoReference* Georef, int W, int H, TGeorefMode Mode,
                     ITileGeorefConversion& Conv)
{
    const TTileTransform T = TTileTransform::Read(Georef, W, H);
    double X = A, Y = B;
    // An invalid transform ignores X and Y, so the converter is not asked for it.
    if (T.Valid() && Mode == TGeorefMode::WGS84)
        Conv.WGS84ToPos(A, B, X, Y);
    return T.MapToPixel(X, Y);
}

// Converts three pixels of the tile and continues linearly in the units of Mode, so in WGS84 mode
// the converter sees positions at the tile and not the distant one. If longitude runs from 8.00 at
// pixel 0 to 8.01 at pixel W, pixel 2 * W along the top gives 8.02.
bool ExtrapolateTile(double px, double py, const TTileTransform& Transform, int W, int H, TGeorefMode Mode,
                     ITileGeorefConversion& Conv, double& A, double& B)
{
    A = 0;
    B = 0;
    if (Transform.Kind() != 4)
        return false;
    double A00, B00, AW0, BW0, A0H, B0H;
    // Kind() reports 4 even when the corners were unusable; the failed conversions catch that
    // case.
    if (!TileToMap(0, 0, Transform, Mode, Conv, A00, B00) || !TileToMap(W, 0, Transform, Mode, Conv, AW0, BW0) ||
        !TileToMap(0, H, Transform, Mode, Conv, A0H, B0H))
        return false;
    A = A00 + (AW0 - A00) * px / W + (A0H - A00) * py / H;
    B = B00 + (BW0 - B00) * px / W + (B0H - B00) * py / H;
    return true;
}

bool ExtrapolateTile(double px, double py, IXMLGeoReference* Georef, int W, int H, TGeorefMode Mode,
                     ITileGeorefConversion& Conv, double& A, double& B)
{
    return ExtrapolateTile(px, py, TTileTransform::Read(Georef, W, H), W, H, Mode, Conv, A, B);
}

bool CheckCornerGeoreferences(IXMLKartivaMap* Description, TTileRefs& Incomplete)
{
    Incomplete.clear();
    if (!Description || Description->Get_GUID() != QLatin1String(SRasterMapModuleId))
        return true;
    const ComPtr<IXMLMapList> Maps = Description->Get_MultiMap();
    for (int m = 0; m < Maps->GetCount(); ++m) {
        const ComPtr<IXMLRasterTileList> Tiles = Maps->Get_Item(m)->Get_RasterTile();
        for (int t = 0; t < Tiles->GetCount(); ++t) {
            const ComPtr<IXMLGeoReference> Georef = Tiles->Get_Item(t)->Get_Georeference();
            if (Georef->Get_Typ() != 4)
                continue;
            const ComPtr<IXMLGeo_pointList> Points = Georef->Get_geo_point();
            int Corners = 0;
            for (int i = 0; i < Points->GetCount(); ++i) {
                const int64_t Typ = Points->Get_Item(i)->Get_Typ();
                // The bottom-right corner, kind 5, is not counted. A tile with top-left and
                // bottom-right counts 1 and is listed; once the other two are added it counts 3.
                Corners += Typ >= 2 && Typ <= 4;
            }
            if (Corners < 3)
                Incomplete.emplace_back(m, t);
        }
    }
    return Incomplete.empty();
}

// Incomplete must come from the same description with its maps and tiles unchanged, since the
// pairs are used as indices without a check. Adding points does not shift them.
void CompleteCornerGeoreferences(IXMLKartivaMap* Description, const TTileRefs& Incomplete)
{
    if (!Description || Description->Get_GUID() != QLatin1String(SRasterMapModuleId) || Incomplete.empty())
        return;
    const ComPtr<IDispatch> Conv =
        ConfiguredCoordConv(Description->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG());
    // Without a converter nothing is added, so no corner is stored without its WGS84 position.
    if (!Conv)
        return;

    for (auto It = Incomplete.rbegin(); It != Incomplete.rend(); ++It) {
        const ComPtr<IXMLGeoReference> Georef =
            Description->Get_MultiMap()->Get_Item(It->first)->Get_RasterTile()->Get_Item(It->second)->Get_Georeference();
        const ComPtr<IXMLGeo_pointList> Points = Georef->Get_geo_point();
        TCorner C[6]; // by kind 2 .. 5
        bool Has[6] = {};
        for (int i = 0; i < Points->GetCount(); ++i) {
            int64_t Typ = 0;
            TCorner Corner;
            ReadPoint(Points->Get_Item(i).Get(), Typ, Corner.X, Corner.Y, Corner.PX, Corner.PY);
            if (Typ >= 2 && Typ <= 5)
                C[Typ] = Corner, Has[Typ] = true;
        }
        const TCorner &TL = C[2], &TR = C[3], &BL = C[4], &BR = C[5];
        std::vector<std::pair<int, TCorner>> Added;
        auto Make = [](double X, double Y, double PX, double PY) {
            TCorner R;
            R.X = X, R.Y = Y, R.PX = PX, R.PY = PY;
            return R;
        };
        // The opposite corners alone are taken as an upright rectangle; three corners are
        // completed as a parallelogram, which keeps rotation. With top-left (0, 100), bottom-left
        // (10, 0) and bottom-right (110, 0), the top-right becomes (100, 100). Pixels are taken
        // from the neighbours, the column from one and the row from the other. Combinations
        // without a branch, such as a single corner, leave Added empty.
        if (Has[2] && Has[5] && !Has[3] && !Has[4]) {
            Added = {{3, Make(BR.X, TL.Y, BR.PX, TL.PY)}, {4, Make(TL.X, BR.Y, TL.PX, BR.PY)}};
        } else if (Has[2] && Has[4] && Has[5] && !Has[3]) {
            Added = {{3, Make(TL.X + BR.X - BL.X, TL.Y + BR.Y - BL.Y, BR.PX, TL.PY)}};
        } else if (Has[2] && Has[3] && Has[5] && !Has[4]) {
            Added = {{4, Make(TL.X + BR.X - TR.X, TL.Y + BR.Y - TR.Y, TL.PX, BR.PY)}};
        } else if (Has[3] && Has[4] && !Has[2] && !Has[5]) {
            Added = {{2, Make(BL.X, TR.Y, BL.PX, TR.PY)}, {5, Make(TR.X, BL.Y, TR.PX, BL.PY)}};
        } else if (Has[3] && Has[4] && Has[5] && !Has[2]) {
            Added = {{2, Make(TR.X - (BR.X - BL.X), TR.Y - (BR.Y - BL.Y), BL.PX, TR.PY)}};
        } else if (Has[2] && Has[3] && Has[4] && !Has[5]) {
            Added = {{5, Make(BL.X + TR.X - TL.X, BL.Y + TR.Y - TL.Y, TR.PX, BL.PY)}};
        }
        for (const auto& [Kind, Corner] : Added) {
            const ComPtr<IXMLGeo_point> Point = Points->Add();
            Point->Set_Typ(Kind);
            Point->Set_X(Corner.X);
            Point->Set_Y(Corner.Y);
            Point->Set_PixelX(std::llround(Corner.PX));
            Point->Set_PixelY(std::llround(Corner.PY));
            double Lat = 0, Lon = 0;
            CoordConvToWGS84(Conv.Get(), Corner.X, Corner.Y, Lat, Lon);
            Point->Set_Latitude(Lat);
            Point->Set_Longitude(Lon);
        }
    }
}
