/*
 * Converts positions between WGS84, a map's own coordinates and its pixels, and works out where
 * the tiles of a map land in a window. From a pixel the way leads through the tile that holds it
 * and that tile's georeference to map coordinates, then through the coordinate converter to WGS84;
 * the other direction runs backwards. The converter and schema follow the current map, so work on
 * the first map swaps it in through OnMap and restores the old one. The frame methods compute a
 * pixel box and pass it to BuildDrawRects. Zeros mean that no conversion was possible, NaN that
 * one failed.
 */
#include "kartiva/map/MapConverter.h"

#include "common/graphics/KorGraphics.h"

#include <QPainter>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Start values for a running minimum and maximum: the first real number replaces both. BoxStartMin
// also serves as the start for a search for the smallest distance.
constexpr double BoxStartMin = 1.7e308;
constexpr double BoxStartMax = -1.7e308;
constexpr double MetresPerInch = 0.0254;
constexpr double MetresPerDegree = 111132.87421189765; // of latitude

ComPtr<IXMLKartivaMap> SchemaOf(IMapObject* Map)
{
    if (!Map)
        return nullptr;
    const ComPtr<IMapConfig> Config = Map->Get_mapConfig();
    return Config ? Config->Get_MapSchema() : nullptr;
}

bool Missing(double A, double B)
{
    return std::isnan(A) || std::isnan(B);
}

// The first row of a layered map's layer array: its extent in map coordinates (columns 2
// and 3 the X range, 4 and 5 the Y range); false for a map without layers.
struct TLayers {
    // Layered with empty Rows means a layered map whose layer array could not be used. Callers
    // must tell this apart from a map without layers, which has tiles instead.
    bool Layered = false;
    std::vector<std::array<double, 4>> Rows; // c2, c3, c4, c5
};

TLayers LayersOf(IMapObject* Map)
{
    TLayers L;
    Variant Config;
    if (!Map->MultiLayerConfig(Config))
        return L;
    L.Layered = true;
    const Variant Array = Config.Deref();
    if (!Array.IsArray())
        return L;
    const SafeArray& A = Array.Array();
    if (A.DimCount() != 2 || A.LowBound(1) < 0)
        return L;
    // Columns are counted from the array's own lower bound, so arrays starting at 0 or at 1 are
    // read alike.
    const int32_t c = A.LowBound(2);
    for (int32_t r = A.LowBound(1); r <= A.HighBound(1); ++r)
        L.Rows.push_back({A.Get({r, c + 2}).AsDouble(), A.Get({r, c + 3}).AsDouble(), A.Get({r, c + 4}).AsDouble(),
                          A.Get({r, c + 5}).AsDouble()});
    return L;
}

double Sign(double Value)
{
    // Gives 1 or -1; zero gives 0 / 0, which is NaN.
    return Value / std::abs(Value);
}

// A box from minima and maxima, the maximum on the minimum's side for a negative scale.
TMapBox OrientedBox(double MinX, double MinY, double MaxX, double MaxY, double scaleX, double scaleY)
{
    // The minimum corner becomes the side where the window starts. With scaleY = -2 and Y from 10
    // to 30, minY is 30 and maxY is 10, so users of the box must take absolute sizes.
    TMapBox B;
    if (scaleX > 0)
        B.minX = MinX, B.maxX = MaxX;
    else
        B.minX = MaxX, B.maxX = MinX;
    if (scaleY > 0)
        B.minY = MinY, B.maxY = MaxY;
    else
        B.minY = MaxY, B.maxY = MinY;
    return B;
}

// Boxes that only touch do not overlap.
bool BoxesOverlap(const TMapBox& a, const TMapBox& b)
{
    return std::min(a.maxX, b.maxX) > std::max(a.minX, b.minX) && std::min(a.maxY, b.maxY) > std::max(a.minY, b.minY);
}

// Boxes that only touch intersect.
bool BoxesIntersect(const TMapBox& a, const TMapBox& b)
{
    return std::max(a.minX, b.minX) <= std::min(a.maxX, b.maxX) && std::max(a.minY, b.minY) <= std::min(a.maxY, b.maxY);
}

struct TRangeBox {
    double MinX = BoxStartMin, MinY = BoxStartMin, MaxX = BoxStartMax, MaxY = BoxStartMax;
    void Add(double x, double y)
    {
        // A NaN coordinate leaves the bounds as they are, because std::min and std::max keep their
        // first argument when the comparison is false.
        MinX = std::min(MinX, x), MaxX = std::max(MaxX, x);
        MinY = std::min(MinY, y), MaxY = std::max(MaxY, y);
    }
};

// The rows of a two-dimensional point array, Columns values each from the second
// dimension's lower bound.
std::vector<std::vector<double>> RowsOf(const Variant& Points, int Columns, bool FirstOnly = false)
{
    // Anything but a two-dimensional array gives no rows, and the callers treat that as no input.
    // FirstOnly ends the loop after one row for a caller that needs a single point.
    std::vector<std::vector<double>> Rows;
    const Variant V = Points.Deref();
    if (!V.IsArray())
        return Rows;
    const SafeArray& A = V.Array();
    if (A.DimCount() != 2)
        return Rows;
    const int32_t c = A.LowBound(2);
    for (int32_t r = A.LowBound(1); r <= A.HighBound(1); ++r) {
        std::vector<double> Row;
        for (int k = 0; k < Columns; ++k)
            Row.push_back(A.Get({r, c + k}).AsDouble());
        Rows.push_back(std::move(Row));
        if (FirstOnly)
            break;
    }
    return Rows;
}

struct TTileBox {
    int32_t XMin = 0, XMax = 0, YMin = 0, YMax = 0;
};

TTileBox BoundsOf(IXMLRasterTile* Tile)
{
    TTileBox B;
    Tile->GetBounds(B.XMin, B.XMax, B.YMin, B.YMax);
    return B;
}

// The distance by which a map pixel misses a tile (zero inside it).
double TileDistance(double x, double y, const TTileBox& T, int W, int H)
{
    // Measures from the pixel to the far edge of the tile and takes off the tile size. For a tile
    // from 0 to 256 with size 256, pixel 300 gives 300 - 256 = 44, pixel -10 gives 266 - 256 = 10,
    // and a pixel inside gives 0.
    auto Axis = [](double v, double Min, double Max, int Size) {
        const double d = v < Min ? Max - v : v > Max ? v - Min : Max - Min;
        return std::max(0.0, d - Size);
    };
    const double gX = Axis(x, T.XMin, T.XMax, W), gY = Axis(y, T.YMin, T.YMax, H);
    return std::sqrt(gX * gX + gY * gY);
}

// A tile with its georeference read, and the map coordinates that can lie in it.
struct TTileCandidate {
    TTileBox Box;
    TTileTransform Transform;
    TMapBox Inside;
};

TTileCandidate CandidateOf(IXMLRasterTile* Tile, int W, int H)
{
    TTileCandidate C{BoundsOf(Tile), TTileTransform::Read(Tile->Get_Georeference().Get(), W, H), {}};
    // Inside is only a quick first test: a position within these bounds can still miss the tile,
    // so MapToPixel has the last word.
    C.Inside = C.Transform.InsideBounds();
    return C;
}

// The tiles of a sub-map, all or those whose box meets R (touching counts).
std::vector<TTileCandidate> ReadTiles(IXMLMap* Map, const TMapBox* R = nullptr)
{
    const int W = Map->Get_MapPartWidth(), H = Map->Get_MapPartHeight();
    const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
    std::vector<TTileCandidate> Out;
    for (int t = 0; t < Tiles->GetCount(); ++t) {
        const ComPtr<IXMLRasterTile> Tile = Tiles->Get_Item(t);
        const TTileBox B = BoundsOf(Tile.Get());
        // The boxes are compared before CandidateOf runs, so the georeference of a tile that is
        // left out is not read.
        if (!R || BoxesIntersect(*R, TMapBox{double(B.XMin), double(B.YMin), double(B.XMax), double(B.YMax)}))
            Out.push_back(CandidateOf(Tile.Get(), W, H));
    }
    return Out;
}

// The map pixel of map coordinates (X, Y) by the first of Count tiles that holds them,
// else by the nearest one (the first of equals); NaN without tiles. CandidateAt(i) gives
// tile i, read when it is asked for.
template <class F>
void BestPixel(size_t Count, F&& CandidateAt, double X, double Y, double& pixelX, double& pixelY)
{
    pixelX = pixelY = NaN;
    double Best = BoxStartMin;
    for (size_t i = 0; i < Count; ++i) {
        const TTileCandidate& C = CandidateAt(i);
        const TTilePixel P = C.Transform.MapToPixel(X, Y);
        if (P.Inside) {
            // The transform answers in pixels of the tile, and the tile's corner turns them into
            // map pixels: 10 in a tile that starts at 512 is map pixel 522.
            pixelX = P.X + C.Box.XMin, pixelY = P.Y + C.Box.YMin;
            return;
        }
        // The strict comparison keeps the first of equally distant tiles, and a NaN distance
        // cannot win.
        if (P.Distance < Best)
            Best = P.Distance, pixelX = P.X + C.Box.XMin, pixelY = P.Y + C.Box.YMin;
    }
}

// The tile of Count whose box holds the map pixel (x, y) (the first one), else the
// nearest (Inside false); -1 without tiles. BoxAt(i) gives the box of tile i.
template <class F>
std::pair<int, bool> TileOfPixel(int Count, F&& BoxAt, double x, double y, int W, int H)
{
    // Both edges belong to a box, so a pixel on the border of two tiles goes to the one with the
    // lower index. Distances are worked out only when no box holds the pixel.
    for (int i = 0; i < Count; ++i) {
        const TTileBox T = BoxAt(i);
        if (T.XMin <= x && x <= T.XMax && T.YMin <= y && y <= T.YMax)
            return {i, true};
    }
    double Best = BoxStartMin;
    int Nearest = -1;
    for (int i = 0; i < Count; ++i)
        if (const double Distance = TileDistance(x, y, BoxAt(i), W, H); Distance < Best)
            Best = Distance, Nearest = i;
    return {Nearest, false};
}

// BestPixel over tiles read already: the tiles that cannot hold the position are passed
// over while the first holding one is looked for; only when none holds it are all of them
// rated by their distance.
void BestPixelOf(const std::vector<TTileCandidate>& Tiles, double X, double Y, double& pixelX, double& pixelY)
{
    if (Missing(X, Y)) { // a position the coordinate converter could not take
        pixelX = pixelY = NaN;
        return;
    }
    for (const TTileCandidate& C : Tiles) {
        // The negated form also passes over a tile whose bounds are NaN. Such a tile is still
        // rated in the BestPixel call below when no tile holds the position.
        if (!(C.Inside.minX <= X && X <= C.Inside.maxX && C.Inside.minY <= Y && Y <= C.Inside.maxY))
            continue;
        const TTilePixel P = C.Transform.MapToPixel(X, Y);
        if (P.Inside) {
            pixelX = P.X + C.Box.XMin, pixelY = P.Y + C.Box.YMin;
            return;
        }
    }
    BestPixel(
        Tiles.size(), [&](size_t i) -> const TTileCandidate& { return Tiles[i]; }, X, Y, pixelX, pixelY);
}

} // namespace

TMapConverter::TMapConverter() : FCoordConv(CoCoordConv::Create()) {}

TMapConverter::~TMapConverter() = default;

// ---------------------------------------------------------------------------------------
// Maps and the coordinate converter

template <class F>
void TMapConverter::OnMap(bool useFirstMap, F&& Body)
{
    // Nothing is switched when the first map is already the current one, so nested calls with
    // useFirstMap cost no second swap.
    if (!useFirstMap || FMap == FFirstMap) {
        Body();
        return;
    }
    // The smart pointer keeps the current map alive while the first map takes its place. Restoring
    // goes through Set_map, on the error path too, because the converter and the schema have to
    // return together with the map.
    const ComPtr<IMapObject> Saved = FMap;
    Set_map(FFirstMap.Get());
    try {
        Body();
    } catch (...) {
        Set_map(Saved.Get());
        throw;
    }
    Set_map(Saved.Get());
}

// Chooses the converter for a map. A converter that the map brings along wins; otherwise one is
// configured from the EPSG number of the map's schema, with 0 when there is no schema. The answer
// is also kept in FConverterReady, which the conversions check before they use FCoordConv.
bool TMapConverter::ConfigConverter(IMapObject* map)
{
    FConverterReady = false;
    FCoordConv = nullptr;
    if (!map)
        return false;
    if (ComPtr<ICoordConv> Own = map->Get_CoordConv()) {
        FCoordConv = Own;
        FConverterReady = true;
        return true;
    }
    const ComPtr<IXMLKartivaMap> Schema = SchemaOf(map);
    const int64_t Epsg = Schema ? Schema->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG() : 0;
    // Converters are kept by EPSG number because OnMap can switch maps on every call, and each
    // switch comes through here. A failed configuration is remembered too and is not tried again
    // while its entry lasts.
    for (const TConfigured& c : configured_)
        if (c.Epsg == Epsg) {
            FCoordConv = c.Conv;
            FConverterReady = c.Ready;
            return FConverterReady;
        }
    FCoordConv = CoCoordConv::Create();
    FCoordConv->InitTransformer(QString());
    FConverterReady = FCoordConv->ConfigTransformerFromEPSG(QString::number(Epsg), true);
    // The first and the current map: two systems are enough.
    if (configured_.size() == 2)
        configured_.erase(configured_.begin());
    configured_.push_back({Epsg, FCoordConv, FConverterReady});
    return FConverterReady;
}

// Has missing corner georeferences filled in. The check collects the tiles concerned in
// Incomplete, and the completion receives that list. With FSpeedItUp set, the whole step is left
// out.
void TMapConverter::CompleteCorners(IXMLKartivaMap* Schema)
{
    if (!Schema || FSpeedItUp)
        return;
    TTileRefs Incomplete;
    if (!CheckCornerGeoreferences(Schema, Incomplete))
        CompleteCornerGeoreferences(Schema, Incomplete);
}

// Fills one of the two map slots, with Other and OtherSchema standing for the opposite one. When
// OnMap brings in the first map, its schema is taken over without a new corner check; the way back
// to a different map reads and checks that map's schema again.
void TMapConverter::AssignMap(IMapObject* Value, ComPtr<IMapObject>& Map, ComPtr<IXMLKartivaMap>& Schema,
                              const ComPtr<IMapObject>& Other, const ComPtr<IXMLKartivaMap>& OtherSchema)
{
    Map = Value;
    // The other slot's map shares its description, already checked.
    if (Value && Value == Other.Get() && OtherSchema) {
        Schema = OtherSchema;
        return;
    }
    Schema = SchemaOf(Value);
    CompleteCorners(Schema.Get());
}

// Setting the map that is already current changes nothing, so its converter and schema stay as
// they were first set up.
void TMapConverter::Set_map(IMapObject* Value)
{
    if (Value == FMap.Get())
        return;
    ConfigConverter(Value);
    AssignMap(Value, FMap, FMapSchema, FFirstMap, FFirstMapSchema);
}

// The converter is left alone here because it belongs to the current map; it is set up for the
// first map only when OnMap makes that one current.
void TMapConverter::Set_FirstMap(IMapObject* Value)
{
    if (Value != FFirstMap.Get())
        AssignMap(Value, FFirstMap, FFirstMapSchema, FMap, FMapSchema);
}

ComPtr<IMapObject> TMapConverter::Get_map()
{
    return FMap;
}

ComPtr<IMapObject> TMapConverter::Get_FirstMap()
{
    return FFirstMap;
}

bool TMapConverter::Get_SpeedItUp()
{
    return FSpeedItUp;
}

// The flag takes effect when a map is assigned, so it has to be set before the map; a schema
// already checked is not touched.
void TMapConverter::Set_SpeedItUp(bool Value)
{
    FSpeedItUp = Value;
}

QString TMapConverter::Get_PreSetPath()
{
    return FPreSetPath;
}

// Only records the path. InitConverter called later with the same path sees no change and does not
// start the transformer again.
void TMapConverter::Set_PreSetPath(const QString& Value)
{
    FPreSetPath = Value;
}

bool TMapConverter::InitConverter(const QString& perSetPath)
{
    bool Result = true;
    if (perSetPath != FPreSetPath) {
        try {
            if (!FCoordConv)
                FCoordConv = CoCoordConv::Create();
            FCoordConv->InitTransformer(QString());
            // Dropping the kept converters makes the next map configure a new one instead of
            // reusing one from before the restart.
            configured_.clear();
        } catch (const Exception&) {
            Result = false; // answered as false, as the member promises
        }
    }
    FPreSetPath = perSetPath;
    return Result;
}

bool TMapConverter::CanSupportEpsg(int32_t Epsg)
{
    // Without a ready converter only the number 0 counts as supported.
    if (!FConverterReady)
        return Epsg == 0;
    return FCoordConv->IsEpsgSupported(QString::number(Epsg));
}

// Needs a current map with a configuration; callers check FMap first.
int32_t TMapConverter::Features()
{
    return FMap->Get_mapConfig()->Get_Features();
}

// Needs both FMap and FMapSchema, and picks the sub-map by the current map's own index.
ComPtr<IXMLMap> TMapConverter::CurrentSubMap()
{
    return FMapSchema->Get_MultiMap()->Get_Item(FMap->Get_MapIndex());
}

// ---------------------------------------------------------------------------------------
// WGS84 and map coordinates

void TMapConverter::ConvertPosToWGS84(double x, double y, double z, double& lat, double& lon)
{
    // The two ways to fail look different: without a ready converter the result stays 0, while a
    // position the transformer refuses gives NaN.
    lat = 0;
    lon = 0;
    if (!FConverterReady)
        return;
    double alt = 0;
    if (!FCoordConv->TransformToWGS84(x, y, z, lat, lon, alt))
        lat = lon = NaN;
}

void TMapConverter::ConvertWGS84ToPos(double lat, double lon, double& x, double& y, double& z)
{
    // Follows the same rule as ConvertPosToWGS84: zeros without a converter, NaN for a failed
    // transformation.
    x = y = z = 0;
    if (!FConverterReady)
        return;
    if (!FCoordConv->TransformFromWGS84(lat, lon, 0, x, y, z))
        x = y = z = NaN;
}

void TMapConverter::PosToWGS84(double X, double Y, double& Latitude, double& Longitude)
{
    ConvertPosToWGS84(X, Y, 0, Latitude, Longitude);
}

void TMapConverter::WGS84ToPos(double Latitude, double Longitude, double& X, double& Y)
{
    double Z = 0;
    ConvertWGS84ToPos(Latitude, Longitude, X, Y, Z);
}

// ---------------------------------------------------------------------------------------
// Map pixels

bool TMapConverter::PixelsAreMapCoordinates(TGeorefMode Mode)
{
    // Bit 2 makes pixels count as map coordinates in both modes, bit 4 only on the way to WGS84.
    // With Flags 4, a Map conversion still goes through the tiles, while a WGS84 conversion hands
    // the pixel straight to the converter.
    const int32_t Flags = Features();
    return (Flags & 2) || (Mode == TGeorefMode::WGS84 && (Flags & 4));
}

// Converts one map pixel. In WGS84 mode A is the latitude and B the longitude; in Map mode they
// are X and Y, and no converter is needed for the guard to pass.
void TMapConverter::PointToMap(double x, double y, TGeorefMode Mode, double& A, double& B)
{
    A = B = 0;
    if (!FMap || (Mode == TGeorefMode::WGS84 && !FConverterReady))
        return;
    if (PixelsAreMapCoordinates(Mode)) {
        if (Mode == TGeorefMode::WGS84)
            ConvertPosToWGS84(x, y, 0, A, B);
        else
            A = x, B = y;
        return;
    }
    const ComPtr<IXMLMap> Map = CurrentSubMap();
    const int W = Map->Get_MapPartWidth(), H = Map->Get_MapPartHeight();
    const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
    // The tile is chosen by its box alone, and only the chosen tile has its georeference read
    // afterwards.
    const auto [Index, Inside] = TileOfPixel(
        Tiles->GetCount(), [&](int i) { return BoundsOf(Tiles->Get_Item(i).Get()); }, x, y, W, H);
    if (Index < 0) {
        A = B = NaN;
        return;
    }
    const TTileCandidate Tile = CandidateOf(Tiles->Get_Item(Index).Get(), W, H);
    PixelOfTile(Tile.Box.XMin, Tile.Box.YMin, Tile.Transform, Inside, x, y, W, H, Mode, A, B);
}

void TMapConverter::PixelOfTile(int XMin, int YMin, const TTileTransform& Transform, bool Inside, double x, double y,
                                int W, int H, TGeorefMode Mode, double& A, double& B)
{
    // The tile transform counts from the tile's corner: map pixel 600 in a tile starting at 512 is
    // 88. A pixel outside every box comes with Inside false and is extrapolated from the nearest
    // tile.
    const double px = x - XMin, py = y - YMin;
    const bool Done = Inside ? TileToMap(px, py, Transform, Mode, *this, A, B)
                             : ExtrapolateTile(px, py, Transform, W, H, Mode, *this, A, B);
    if (!Done)
        A = B = NaN;
}

// Converts many pixels in place, from (x, y) to (latitude, longitude), by the rules of PointToMap.
// The tiles and their georeferences are read once for all points rather than on each call.
void TMapConverter::PixelsToWGS84(std::vector<std::pair<double, double>>& Points)
{
    if (!FMap || !FConverterReady) {
        for (auto& p : Points)
            p = {0.0, 0.0};
        return;
    }
    if (PixelsAreMapCoordinates(TGeorefMode::WGS84)) {
        // Input and output may be the same variables because ConvertPosToWGS84 takes its position
        // by value.
        for (auto& [a, b] : Points)
            ConvertPosToWGS84(a, b, 0, a, b);
        return;
    }
    const ComPtr<IXMLMap> Map = CurrentSubMap();
    const int W = Map->Get_MapPartWidth(), H = Map->Get_MapPartHeight();
    const std::vector<TTileCandidate> Tiles = ReadTiles(Map.Get());
    for (auto& [a, b] : Points) {
        const double x = a, y = b;
        const auto [Index, Inside] = TileOfPixel(
            int(Tiles.size()), [&](int i) { return Tiles[size_t(i)].Box; }, x, y, W, H);
        if (Index < 0)
            a = b = NaN;
        else {
            const TTileCandidate& Tile = Tiles[size_t(Index)];
            PixelOfTile(Tile.Box.XMin, Tile.Box.YMin, Tile.Transform, Inside, x, y, W, H, TGeorefMode::WGS84, a, b);
        }
    }
}

void TMapConverter::ConvertPointToWGS84(double pixelX, double pixelY, double& lat, double& lon, bool useFirstMap)
{
    lat = lon = 0;
    // The check concerns the current map even when useFirstMap is set: without a current map the
    // result is zero, whatever the first map is.
    if (!FMap || !FConverterReady)
        return;
    OnMap(useFirstMap, [&] { PointToMap(pixelX, pixelY, TGeorefMode::WGS84, lat, lon); });
}

// Works without a ready converter, since the result stays in the map's own coordinate system.
void TMapConverter::ConvertPointToLocalSys(double pixelX, double pixelY, double& x, double& y, bool useFirstMap)
{
    x = y = 0;
    if (!FMap)
        return;
    OnMap(useFirstMap, [&] { PointToMap(pixelX, pixelY, TGeorefMode::Map, x, y); });
}

void TMapConverter::MapToPoint(double X, double Y, double& pixelX, double& pixelY)
{
    const ComPtr<IXMLMap> Map = CurrentSubMap();
    const int W = Map->Get_MapPartWidth(), H = Map->Get_MapPartHeight();
    const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
    // Holds the one tile being looked at. The reference given to BestPixel is good until the next
    // tile is asked for, and tiles after the first one that holds the position are not read at
    // all.
    TTileCandidate Current;
    BestPixel(
        size_t(Tiles->GetCount()),
        [&](size_t i) -> const TTileCandidate& {
            Current = CandidateOf(Tiles->Get_Item(int(i)).Get(), W, H);
            return Current;
        },
        X, Y, pixelX, pixelY);
}

void TMapConverter::ConvertWGS84ToPoint(double lat, double lon, double& pixelX, double& pixelY, bool useFirstMap)
{
    pixelX = pixelY = 0;
    if (!FMap || !FConverterReady)
        return;
    OnMap(useFirstMap, [&] {
        // The test is repeated because OnMap may have switched: the first map can be absent or
        // have no ready converter although the current map had one.
        if (!FMap || !FConverterReady)
            return;
        const int32_t Flags = Features();
        double X = 0, Y = 0;
        WGS84ToPos(lat, lon, X, Y);
        // Either bit, 2 or 4, makes the map coordinates the pixels, which matches what
        // PixelsAreMapCoordinates answers for WGS84.
        if (Flags & 6)
            pixelX = X, pixelY = Y;
        else
            MapToPoint(X, Y, pixelX, pixelY);
    });
}

void TMapConverter::ConvertPosToPoint(double localX, double localY, double& pixelX, double& pixelY,
                                      bool useFirstMap)
{
    pixelX = pixelY = 0;
    if (!FMap || !FConverterReady)
        return;
    OnMap(useFirstMap, [&] {
        if (!FMap)
            return;
        // Only bit 2 counts here, as in PixelsAreMapCoordinates for Map mode, because the position
        // does not come from WGS84.
        if (Features() & 2)
            pixelX = localX, pixelY = localY;
        else
            MapToPoint(localX, localY, pixelX, pixelY);
    });
}

// Fills the pixel fields of each list element from its latitude and longitude. Elements are
// fetched, changed and stored back, so their other fields are kept.
void TMapConverter::ConvertListWGS84ToPoint(ICoordList* list, bool useFirstMap)
{
    if (!list || list->Get_Count() == 0 || !FMap || !FConverterReady)
        return;
    OnMap(useFirstMap, [&] {
        if (!FMap || !FConverterReady)
            return;
        const int32_t Count = list->Get_Count();
        if (Features() & 6) {
            for (int32_t i = 0; i < Count; ++i) {
                TCoordElement E = list->GetItem(i);
                WGS84ToPos(E.latitude, E.longitude, E.PointX, E.PointY);
                list->SetItem(i, E);
            }
            return;
        }
        // The tiles that can hold the list's positions: those meeting the pixel rectangle
        // of its bounding box, read once for the whole list.
        const TMapBox Box = list->Get_BoundingBox();
        double x1, y1, x2, y2;
        // Two opposite corners of the bounding box are converted, with Y as latitude and X as
        // longitude. The argument false is right because OnMap has already made the wanted map
        // current.
        ConvertWGS84ToPoint(Box.maxY, Box.minX, x1, y1, false);
        ConvertWGS84ToPoint(Box.minY, Box.maxX, x2, y2, false);
        // Sorting the corners gives a proper rectangle whichever way the pixel axes run: (700,
        // 100) and (300, 500) become 300 to 700 and 100 to 500.
        const TMapBox R{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        const ComPtr<IXMLMap> Map = CurrentSubMap();
        std::vector<TTileCandidate> Candidates = ReadTiles(Map.Get(), &R);
        // A list wholly beside the map has no candidate: its positions are extrapolated
        // from every tile, as a single conversion does.
        if (Candidates.empty())
            Candidates = ReadTiles(Map.Get());
        for (int32_t i = 0; i < Count; ++i) {
            TCoordElement E = list->GetItem(i);
            double X = 0, Y = 0;
            WGS84ToPos(E.latitude, E.longitude, X, Y);
            BestPixelOf(Candidates, X, Y, E.PointX, E.PointY);
            list->SetItem(i, E);
        }
    });
}

// The reverse of ConvertListWGS84ToPoint: each element's pixel goes through PointToMap, and the
// latitude and longitude are stored back.
void TMapConverter::ConvertListPointToWGS84(ComPtr<ICoordList>& list, bool useFirstMap)
{
    if (!list || list->Get_Count() == 0 || !FMap || !FConverterReady)
        return;
    OnMap(useFirstMap, [&] {
        if (!FMap || !FConverterReady)
            return;
        for (int32_t i = 0; i < list->Get_Count(); ++i) {
            TCoordElement E = list->GetItem(i);
            PointToMap(E.PointX, E.PointY, TGeorefMode::WGS84, E.latitude, E.longitude);
            list->SetItem(i, E);
        }
    });
}

// Answers the index of the first tile that really holds the position, or -1. Unlike
// ConvertWGS84ToPoint it does not fall back on the nearest tile, and with -1 the pixel arguments
// keep the values they came in with.
int32_t TMapConverter::IsPointOfMap(double lat, double lon, double& pixelX, double& pixelY)
{
    if (!FMap || !FConverterReady)
        return -1;
    double X = 0, Y = 0;
    const ComPtr<IXMLMap> Map = CurrentSubMap();
    const TLayers Layers = LayersOf(FMap.Get());
    if (Layers.Layered && !Layers.Rows.empty()) {
        WGS84ToPos(lat, lon, X, Y);
        const ComPtr<IXMLVectorTileList> Tiles = Map->Get_VectorTile();
        for (int i = 0; i < Tiles->GetCount(); ++i) {
            const ComPtr<IXMLVectorTile> Tile = Tiles->Get_Item(i);
            const TTilePixel P = TTileTransform::Read(Tile->Get_Georeference().Get(), 0, 0).MapToPixel(X, Y);
            if (P.Inside) {
                // Vector tiles have no pixel box here, so the start of the first layer row serves
                // as offset: element 0 is the X start, element 2 the Y start.
                pixelX = P.X + Layers.Rows[0][0];
                pixelY = P.Y + Layers.Rows[0][2];
                return i;
            }
        }
        return -1;
    }
    const int W = Map->Get_MapPartWidth(), H = Map->Get_MapPartHeight();
    WGS84ToPos(lat, lon, X, Y);
    const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
    for (int i = 0; i < Tiles->GetCount(); ++i) {
        const ComPtr<IXMLRasterTile> Tile = Tiles->Get_Item(i);
        const TTilePixel P = TTileTransform::Read(Tile->Get_Georeference().Get(), W, H).MapToPixel(X, Y);
        if (P.Inside) {
            const TTileBox T = BoundsOf(Tile.Get());
            pixelX = P.X + T.XMin;
            pixelY = P.Y + T.YMin;
            return i;
        }
    }
    return -1;
}

bool TMapConverter::IsPointOfWindow(double scaleX, double scaleY, double posX, double posY, double pixX, double pixY,
                                    double windowWidth, double windowHeight)
{
    // The scale is map pixels per window pixel. With posX 100, scaleX 2 and a width of 400 the
    // window covers X from 100 to 900, both edges included.
    return posX <= pixX && pixX <= posX + scaleX * windowWidth && posY <= pixY && pixY <= posY + scaleY * windowHeight;
}

void TMapConverter::GetMapCenter(double& pixelX, double& pixelY)
{
    // NaN remains the answer without a map and for a layered map without usable rows.
    pixelX = pixelY = NaN;
    if (!FMap)
        return;
    const TLayers Layers = LayersOf(FMap.Get());
    if (!Layers.Layered) {
        const ComPtr<IXMLMap> Map = CurrentSubMap();
        pixelX = Map->Get_MapWidth() / 2.0;
        pixelY = Map->Get_MapHeight() / 2.0;
        return;
    }
    if (Layers.Rows.empty())
        return;
    double SumX = 0, SumY = 0;
    // The centre is the plain mean of the row middles, whatever the size of the rows: X ranges 0
    // to 10 and 20 to 40 have the middles 5 and 30 and give 17.5.
    for (const auto& Row : Layers.Rows) {
        SumX += (Row[0] + Row[1]) / 2;
        SumY += (Row[2] + Row[3]) / 2;
    }
    pixelX = SumX / double(Layers.Rows.size());
    pixelY = SumY / double(Layers.Rows.size());
}

// Turns a map scale such as 1:10000 into map units per screen pixel. At 96 ppi one pixel stands
// for 10000 * 0.0254 / 96, about 2.65 metres. A layered map takes that number with the direction
// of its axes as sign; a tiled map divides it by the metres one map pixel covers.
void TMapConverter::GetMapScale(double scale, double ppi, double& scaleX, double& scaleY)
{
    scaleX = scaleY = 0;
    if (!FMap)
        return;
    const TLayers Layers = LayersOf(FMap.Get());
    if (Layers.Layered) {
        if (Layers.Rows.empty())
            return;
        const auto& Row = Layers.Rows[0];
        scaleX = Sign(Row[1] - Row[0]) * scale * MetresPerInch / ppi;
        scaleY = Sign(Row[3] - Row[2]) * scale * MetresPerInch / ppi;
        return;
    }
    const ComPtr<IXMLScale> Options = CurrentSubMap()->Get_ScaleOptions();
    const double MeterPerPixel = Options->Get_zoom_unit()->Get_MeterPerPixel();
    if (MeterPerPixel > 0) {
        scaleX = scaleY = scale * MetresPerInch / (ppi * MeterPerPixel);
        return;
    }
    // Without metres per pixel the ratio of the scales decides: 50000 on a map of 25000 gives 2.
    // The zero test is needed because dividing doubles would give infinity or NaN instead of an
    // exception.
    const int64_t Own = Options->Get_Scale();
    if (Own == 0)
        throw Exception(QStringLiteral("Floating point division by zero"));
    scaleX = scaleY = scale / double(Own);
}

double TMapConverter::ScaleFactor(double ppi)
{
    if (!FMap)
        return 1;
    const int64_t Resolution = CurrentSubMap()->Get_ScaleOptions()->Get_zoom_unit()->Get_ScanResolution();
    // The ratio of screen to scan resolution: 96 ppi on a map scanned at 192 gives 0.5. Without a
    // known resolution nothing is scaled.
    return Resolution > 0 ? ppi / double(Resolution) : 1;
}

// ---------------------------------------------------------------------------------------
// Frames

void TMapConverter::WGS84ToFirstMapPixels(std::vector<std::pair<double, double>>& Points)
{
    // The whole list is handled within one switch to the first map. Switching for every point
    // would read and check the current map's schema again each time.
    OnMap(true, [&] {
        if (!FMap || !FConverterReady) {
            for (auto& p : Points)
                p = {0.0, 0.0};
            return;
        }
        const bool Direct = Features() & 6;
        const std::vector<TTileCandidate> Tiles = Direct ? std::vector<TTileCandidate>{} : ReadTiles(CurrentSubMap().Get());
        for (auto& [a, b] : Points) {
            // X and Y are separate variables because a and b still hold the latitude and longitude
            // that go into the conversion.
            double X = 0, Y = 0;
            WGS84ToPos(a, b, X, Y);
            if (Direct)
                a = X, b = Y;
            else
                BestPixelOf(Tiles, X, Y, a, b);
        }
    });
}

// Lists the tiles of the current map with their rectangles in the window. B is the visible box in
// pixels of the first map. The answer is an empty Variant when there is nothing to place, and
// callers pass that on or stop there.
Variant TMapConverter::BuildDrawRects(const TMapBox& B, double scaleX, double scaleY, double dstWidth,
                                      double dstHeight)
{
    // Sizes are absolute because OrientedBox can put the larger value into the minimum. The tests
    // in the form !(w > 0) refuse NaN as well as zero.
    const double w = std::abs(B.maxX - B.minX), h = std::abs(B.maxY - B.minY);
    if (!FMap || !(w > 0) || !(h > 0) || !(dstWidth > 0) || !(dstHeight > 0))
        return Variant();
    // Map pixels per window pixel: a box 800 wide shown in 400 window pixels gives uX = 2.
    const double uX = w / dstWidth, uY = h / dstHeight;
    // The box enlarged by its own size on each side. Tiles that reach only this outer area are
    // listed with a rectangle of zeros; tiles beyond it are left out.
    const TMapBox E{B.minX - w, B.minY - h, B.maxX + w, B.maxY + h};
    // Without a ready converter there is no way through WGS84, so the current map's pixels are
    // then used as they stand.
    const bool OnFirstMap = FMap == FFirstMap || !FConverterReady;
    const int32_t MapIndex = FMap->Get_MapIndex();
    std::vector<TDrawRect> Rects;
    auto Append = [&](int32_t Tile, double X, double Y, double Width, double Height) {
        TDrawRect R;
        R.dstTopX = X, R.dstTopY = Y, R.dstWidth = Width, R.dstHeight = Height;
        R.MapIndex = MapIndex;
        R.TileIndex = Tile;
        Rects.push_back(R);
    };
    const TLayers Layers = LayersOf(FMap.Get());
    if (!Layers.Layered) {
        const ComPtr<IXMLMap> Map = CurrentSubMap();
        const int W = Map->Get_MapPartWidth(), H = Map->Get_MapPartHeight();
        const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
        const int Count = Tiles->GetCount();
        std::vector<TTileBox> Boxes;
        for (int i = 0; i < Count; ++i)
            Boxes.push_back(BoundsOf(Tiles->Get_Item(i).Get()));
        // Another map's tiles go to the first map's pixels through WGS84, all at once.
        std::vector<std::pair<double, double>> Corners;
        if (!OnFirstMap) {
            // Each tile adds two corners, so tile i finds its own at 2 * i and 2 * i + 1: tile 3
            // uses entries 6 and 7. The loop below relies on this order.
            for (const TTileBox& T : Boxes) {
                Corners.emplace_back(T.XMin, T.YMin);
                Corners.emplace_back(T.XMax, T.YMax);
            }
            // The order matters: the pixels belong to the current map and have to become WGS84
            // before the second call switches to the first map.
            PixelsToWGS84(Corners);
            WGS84ToFirstMapPixels(Corners);
        }
        for (int i = 0; i < Count; ++i) {
            const TTileBox& Tile = Boxes[size_t(i)];
            double P1x = Tile.XMin, P1y = Tile.YMin, P2x = Tile.XMax, P2y = Tile.YMax;
            if (!OnFirstMap) {
                std::tie(P1x, P1y) = Corners[size_t(2 * i)];
                std::tie(P2x, P2y) = Corners[size_t(2 * i + 1)];
                if (Missing(P1x, P1y) || Missing(P2x, P2y))
                    continue; // a tile that cannot be placed is left out
            }
            const TMapBox T{P1x, P1y, P2x, P2y};
            if (!BoxesOverlap(T, E))
                continue;
            // On the first map the size comes from W and H, the full tile size, not from the
            // tile's box. With uX = 2, B.minX = 100 and a tile of 256 starting at 356, the
            // rectangle begins at (356 - 100) / 2 = 128 and is 128 wide.
            if (!BoxesOverlap(T, B))
                Append(i, 0, 0, 0, 0);
            else if (OnFirstMap)
                Append(i, (Tile.XMin - B.minX) / uX, (Tile.YMin - B.minY) / uY, W / uX, H / uY);
            else
                Append(i, (P1x - B.minX) / uX, (P1y - B.minY) / uY, std::abs(P2x - P1x) / uX,
                       std::abs(P2y - P1y) / uY);
        }
    } else if (!Layers.Rows.empty()) {
        // A layered map is placed as a single rectangle with tile index 0, taken from its first
        // layer row.
        const double x1 = Layers.Rows[0][0], x2 = Layers.Rows[0][1], y1 = Layers.Rows[0][2], y2 = Layers.Rows[0][3];
        // The sign turns distances along a falling axis positive: with B.minY = 30, P1y = 20, sY =
        // -1 and uY = 2 the offset is -1 * (20 - 30) / 2 = 5.
        const double sX = Sign(scaleX), sY = Sign(scaleY);
        double P1x = x1, P1y = y1, P2x = x2, P2y = y2;
        if (!OnFirstMap) {
            double lat = 0, lon = 0;
            // The corners pass through WGS84 one by one: the first call uses the current map's
            // converter, the second switches to the first map for its pixels.
            ConvertPosToWGS84(x1, y1, 0, lat, lon);
            ConvertWGS84ToPoint(lat, lon, P1x, P1y, true);
            ConvertPosToWGS84(x2, y2, 0, lat, lon);
            ConvertWGS84ToPoint(lat, lon, P2x, P2y, true);
        }
        if (!Missing(P1x, P1y) && !Missing(P2x, P2y))
            Append(0, sX * (P1x - B.minX) / uX, sY * (P1y - B.minY) / uY, std::abs(P2x - P1x) / uX,
                   std::abs(P2y - P1y) / uY);
    }
    if (Rects.empty())
        return Variant();
    // One row per rectangle, numbered from 0, with six columns: left, top, width, height, map
    // index and tile index. The column order is what the receiver of the array reads.
    SafeArray A = SafeArray::Create2(VT_VARIANT, 0, int32_t(Rects.size()) - 1, 0, 5);
    for (int32_t i = 0; i < int32_t(Rects.size()); ++i) {
        const TDrawRect& R = Rects[size_t(i)];
        A.Put({i, 0}, Variant(R.dstTopX));
        A.Put({i, 1}, Variant(R.dstTopY));
        A.Put({i, 2}, Variant(R.dstWidth));
        A.Put({i, 3}, Variant(R.dstHeight));
        A.Put({i, 4}, Variant(R.MapIndex));
        A.Put({i, 5}, Variant(R.TileIndex));
    }
    return Variant(std::move(A));
}

// Frames all given points. The offset is a margin in window pixels, so it is multiplied by the
// scale: 10 at a scale of 2 widens the box by 20 map pixels on each side.
Variant TMapConverter::FramePerPoints(const Variant& points, double scaleX, double scaleY, int32_t dstWidth,
                                      int32_t dstHeight, int32_t offset)
{
    TRangeBox R;
    for (const auto& Row : RowsOf(points, 2))
        R.Add(Row[0], Row[1]);
    if (offset != 0) {
        R.MinX -= scaleX * offset, R.MaxX += scaleX * offset;
        R.MinY -= scaleY * offset, R.MaxY += scaleY * offset;
    }
    return BuildDrawRects(OrientedBox(R.MinX, R.MinY, R.MaxX, R.MaxY, scaleX, scaleY), scaleX, scaleY, dstWidth,
                          dstHeight);
}

// Frames the surroundings of one point; further rows of the array are ignored.
Variant TMapConverter::FramePerMiddle(const Variant& point, double scaleX, double scaleY, double dstWidth,
                                      double dstHeight, double top, double left, double bottom, double right)
{
    const auto Rows = RowsOf(point, 2, true);
    if (Rows.empty())
        return Variant();
    // A margin of 0 means the default of 50 window pixels. For x = 1000, scaleX = 2 and left = 0
    // the box starts at 1000 - 2 * 50 = 900.
    auto Margin = [](double m) { return m == 0 ? 50.0 : m; };
    const double x = Rows[0][0], y = Rows[0][1];
    return BuildDrawRects(OrientedBox(x - scaleX * Margin(left), y - scaleY * Margin(top), x + scaleX * Margin(right),
                                      y + scaleY * Margin(bottom), scaleX, scaleY),
                          scaleX, scaleY, dstWidth, dstHeight);
}

Variant TMapConverter::FramePerFrame(const Variant& area, double scaleX, double scaleY, double dstWidth,
                                     double dstHeight)
{
    TRangeBox R;
    // Each row holds two opposite corners as X, Y, X, Y in either order, and the frame encloses
    // the rectangles of all rows.
    for (const auto& Row : RowsOf(area, 4)) {
        R.Add(std::min(Row[0], Row[2]), std::min(Row[1], Row[3]));
        R.Add(std::max(Row[0], Row[2]), std::max(Row[1], Row[3]));
    }
    return BuildDrawRects(OrientedBox(R.MinX, R.MinY, R.MaxX, R.MaxY, scaleX, scaleY), scaleX, scaleY, dstWidth,
                          dstHeight);
}

bool TMapConverter::DrawMapPerFrame(TMapBox& area, IMapObject* map, intptr_t pGraphics, double dstWidth,
                                    double dstHeight, double offsetMeter, double offsetPixel, bool inverseFit,
                                    double& dstMapPosX, double& dstMapPosY, double& dstMapScaleX,
                                    double& dstMapScaleY)
{
    if (!map || !(dstWidth > 0) || !(dstHeight > 0))
        return false;
    const ComPtr<IXMLKartivaMap> Schema = SchemaOf(map);
    const ComPtr<IXMLScale> ScaleOptions =
        Schema ? Schema->Get_MultiMap()->Get_Item(map->Get_MapIndex())->Get_ScaleOptions() : nullptr;
    const int64_t OwnScale = ScaleOptions ? ScaleOptions->Get_Scale() : 0;
    // An area without width or height needs some extent, or there would be no scale to compute.
    // The margin is a tenth of the map's scale in metres, so 25000 gives 2500; next comes the
    // default scale, and 50 metres if neither is at least 2.
    if ((area.minX == area.maxX || area.minY == area.maxY) && !(offsetMeter > 0)) {
        const int64_t DefaultScale = Schema ? Schema->Get_Options()->Get_opt_defaultscale() : 0;
        offsetMeter = OwnScale >= 2 ? double(OwnScale / 10) : DefaultScale >= 2 ? double(DefaultScale / 10) : 50;
    }

    // Both slots get the same map, so the conversions below run without switching and
    // BuildDrawRects takes the tiles' pixels directly. The two assignments stay in force after the
    // call.
    Set_FirstMap(map);
    Set_map(map);
    if (!FConverterReady)
        throw EOleException(QString::fromLatin1(SCannotInitialiseConverter), E_FAIL,
                            QString::fromLatin1(SDrawMapPerFrameSource));

    // The margin in degrees: 2500 metres are about 0.0225. The length of a degree of latitude is
    // used for the longitude as well. The area is changed in place from here on, also when the
    // method later answers false.
    const double C = offsetMeter / MetresPerDegree;
    area.minX -= C;
    area.maxY += C;
    area.maxX += C;
    area.minY -= C;

    // All four corners are converted because a rectangle in degrees need not be one in map pixels.
    // The frame takes the outermost value on each side.
    double x1, y1, x2, y2, x3, y3, x4, y4; // (maxY, minX), (minY, minX), (maxY, maxX), (minY, maxX)
    ConvertWGS84ToPoint(area.maxY, area.minX, x1, y1, true);
    ConvertWGS84ToPoint(area.minY, area.minX, x2, y2, true);
    ConvertWGS84ToPoint(area.maxY, area.maxX, x3, y3, true);
    ConvertWGS84ToPoint(area.minY, area.maxX, x4, y4, true);
    double left = std::min(x1, x2), top = std::min(y1, y3);
    double right = std::max(x4, x3), bottom = std::max(y4, y2);

    // An area without extent in pixels (conversions that gave nothing among them) or a
    // pixel margin of half the destination leaves no scale: nothing is drawn.
    const double dx = right - left, dy = bottom - top;
    const double InnerW = dstWidth - 2 * offsetPixel, InnerH = dstHeight - 2 * offsetPixel;
    if (!std::isfinite(dx) || !std::isfinite(dy) || dx == 0 || dy == 0 || InnerW == 0 || InnerH == 0)
        return false;
    // J and K are the map pixels per window pixel that each axis would need. With 800 over 400 and
    // 900 over 300 they are 2 and 3. The larger value, 3, shows the whole area; inverseFit takes
    // 2, which fills the window and cuts the area.
    const double J = std::abs(dx / InnerW), K = std::abs(dy / InnerH);
    double L = inverseFit ? std::min(J, K) : std::max(J, K);

    // With bit 32 the scale is held within the map's zoom limits, provided both are set. For gX =
    // gY = 1, an InZoom of 4 and an OutZoom of 8, L stays between 0.25 and 8. The upper limit is
    // applied last and wins if the two conflict.
    if (Features() & 32) {
        double gX = 0, gY = 0;
        GetMapScale(double(OwnScale), 96, gX, gY);
        const ComPtr<IXMLZoom_boundary> Zoom = ScaleOptions->Get_zoom_boundary();
        const int64_t Zi = Zoom->Get_InZoom(), Zo = Zoom->Get_OutZoom();
        if (Zi > 0 && Zo > 0)
            L = std::min(double(Zo) * gY, std::max(gX / double(Zi), L));
    }

    // Widens the frame evenly until both axes have the scale L. With J = 2, L = 3 and dx = 800 the
    // width becomes 1200, so each side moves by 200.
    const double nx = (L / J * dx - dx) / 2, ny = (L / K * dy - dy) / 2;
    left -= nx, right += nx, top -= ny, bottom += ny;
    // Adds the pixel margin at the new scale: 10 pixels of a frame 1200 wide over 400 give 30. The
    // value my is computed from top - bottom and is negative for a normal frame, so adding it to
    // top moves the edge up.
    const double mx = offsetPixel * (right - left) / InnerW, my = offsetPixel * (top - bottom) / InnerH;
    left -= mx, right += mx, top += my, bottom -= my;

    double lat1, lon1, lat2, lon2, lat3, lon3, lat4, lon4; // (left, top), (right, top), (left, bottom), (right, bottom)
    // The area is handed back as the part really shown, which is usually larger than the one asked
    // for. The outermost values of the converted corners are taken again.
    ConvertPointToWGS84(left, top, lat1, lon1, true);
    ConvertPointToWGS84(right, top, lat2, lon2, true);
    ConvertPointToWGS84(left, bottom, lat3, lon3, true);
    ConvertPointToWGS84(right, bottom, lat4, lon4, true);
    area.maxY = std::max(lat1, lat2);
    area.minX = std::min(lon1, lon3);
    area.minY = std::min(lat4, lat3);
    area.maxX = std::max(lon4, lon2);

    const double scaleX = dx > 0 ? L : -L, scaleY = dy > 0 ? L : -L;
    const TMapBox Box = OrientedBox(std::min(left, right), std::min(top, bottom), std::max(left, right),
                                    std::max(top, bottom), scaleX, scaleY);
    const Variant Rects = BuildDrawRects(Box, scaleX, scaleY, dstWidth, dstHeight);
    // The position and scale results are written only after this test, so they keep their old
    // values when there is nothing to draw.
    if (Rects.IsEmpty())
        return false;
    dstMapScaleX = scaleX;
    dstMapScaleY = scaleY;
    // The minimum corner of the oriented box is the map position at the window's origin, also when
    // an axis runs backwards.
    dstMapPosX = Box.minX;
    dstMapPosY = Box.minY;
    map->Draw(pGraphics, Rects, int32_t(std::lround(dstWidth)), int32_t(std::lround(dstHeight)), 1, 255, false,
              nullptr);
    return true;
}

bool TMapConverter::DrawMapPerFrame2(TMapBox& area, IMapObject* map, intptr_t dc, double dstWidth, double dstHeight,
                                     double offsetMeter, double offsetPixel, bool inverseFit, double& dstMapPosX,
                                     double& dstMapPosY, double& dstMapScaleX, double& dstMapScaleY)
{
    if (!map || !(dstWidth > 0) || !(dstHeight > 0))
        return false;
    // The map is drawn into a bitmap of the rounded size first and copied to the target in one
    // piece afterwards.
    const int Width = int(std::lround(dstWidth)), Height = int(std::lround(dstHeight));
    const std::unique_ptr<TKorGraphic> Bitmap = TKorGraphic::CreateNew(Width, Height, PixelFormat24bppRGB);
    bool Result = false;
    {
        // The canvas lives only in this block, so it is finished with the bitmap before the bitmap
        // is used as a picture.
        const std::unique_ptr<TKorCanvas> Canvas = TKorCanvas::CreateForGraphic(Bitmap.get());
        Result = DrawMapPerFrame(area, map, intptr_t(Canvas->GetNativeGraphics()), dstWidth, dstHeight, offsetMeter,
                                 offsetPixel, inverseFit, dstMapPosX, dstMapPosY, dstMapScaleX, dstMapScaleY);
    }
    // Without a painter the copy is left out, but the area, position and scale are still computed.
    // With one, the bitmap is copied even when nothing was drawn into it.
    if (QPainter* Painter = reinterpret_cast<QPainter*>(dc)) {
        const std::unique_ptr<TKorCanvas> Target = TKorCanvas::CreateFromDC(Painter);
        Target->DrawImageRectI(Bitmap.get(), 0, 0, Width, Height);
    }
    return Result;
}
