/*
 * Writes tile georeferences straight into the nodes of the description and keeps no state between
 * calls. A raster point goes through a converter created and configured anew for that call, so its
 * map and WGS84 forms are stored together; a vector tile takes its transformation as given and
 * needs no converter. Both writers check the module identifier before they touch a tile. The reset
 * walks from sub-map to tile and empties the georeference nodes without removing them.
 */
#include "common/maps/description/MapGeoreference.h"

#include "platform/com/DispTable.h"
#include "platform/rtl/Classes.h"

#include <cmath>

ComPtr<IDispatch> ConfiguredCoordConv(int64_t Epsg)
{
    ComPtr<IDispatch> Conv = CreateOleObject(QStringLiteral("KartivaGPS.CoordConv"));
    OleCall(Conv.Get(), QStringLiteral("InitTransformer"), {Variant(QString())});
    const Variant Ready = OleCall(Conv.Get(), QStringLiteral("ConfigTransformerFromEPSG"),
                                  {Variant(QString::number(Epsg)), Variant(true)});
    // A refused code is an answer, not an error: the caller gets null and can stop before it has
    // written anything.
    if (!Ready.AsBoolean())
        return nullptr;
    return Conv;
}

void CoordConvToWGS84(IDispatch* Conv, double X, double Y, double& Latitude, double& Longitude)
{
    double Altitude = 0;
    OleCall(Conv, QStringLiteral("TransformToWGS84"),
            {Variant(X), Variant(Y), Variant(0.0), Variant::ByRef(&Latitude), Variant::ByRef(&Longitude),
             Variant::ByRef(&Altitude)});
}

namespace {

// Only NaN is replaced; an infinite value passes through unchanged.
double NumberOrZero(double Value)
{
    return std::isnan(Value) ? 0 : Value;
}

bool IsCorner(int Kind)
{
    return Kind >= 2 && Kind <= 5;
}

void ResetGeoreference(IXMLGeoReference* Georef)
{
    Georef->Set_Typ(0);
    Georef->Get_geo_point()->Clear();
    Georef->Get_TileSection()->Clear();
}

void ResetSubMap(IXMLMap* Map)
{
    const ComPtr<IXMLRasterTileList> Raster = Map->Get_RasterTile();
    for (int i = 0; i < Raster->GetCount(); ++i)
        ResetGeoreference(Raster->Get_Item(i)->Get_Georeference().Get());
    const ComPtr<IXMLVectorTileList> Vector = Map->Get_VectorTile();
    // A vector item may be null and is skipped here, whereas ComputeVectorGeoreference raises for
    // it.
    for (int i = 0; i < Vector->GetCount(); ++i)
        if (const ComPtr<IXMLVectorTile> Tile = Vector->Get_Item(i))
            ResetGeoreference(Tile->Get_Georeference().Get());
}

} // namespace

void ComputeRasterGeoreference(IXMLKartivaMap* Description, int MapIndex, int TileIndex, int PointKind, double A,
                               double B, bool MapCoordinates, int PixelX, int PixelY)
{
    if (!Description)
        return;
    const int64_t Epsg = Description->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG();
    // The converter is created before the module is checked, so a failed creation raises even for
    // a description that is not a raster one.
    const ComPtr<IDispatch> Conv = ConfiguredCoordConv(Epsg);
    if (!Conv || Description->Get_GUID() != QLatin1String(SRasterMapModuleId))
        return;

    const ComPtr<IXMLRasterTile> Tile = Description->Get_MultiMap()->Get_Item(MapIndex)->Get_RasterTile()->Get_Item(
        TileIndex);
    const ComPtr<IXMLGeoReference> Georef = Tile->Get_Georeference();
    const ComPtr<IXMLGeo_pointList> Points = Georef->Get_geo_point();
    ComPtr<IXMLGeo_point> Point;
    // There is no break, so the last match wins. Other kinds skip the search, and each call with
    // them adds one more point.
    if (IsCorner(PointKind))
        for (int i = 0; i < Points->GetCount(); ++i)
            if (const ComPtr<IXMLGeo_point> Candidate = Points->Get_Item(i); Candidate->Get_Typ() == PointKind)
                Point = Candidate;
    if (!Point)
        Point = Points->Add();
    Point->Set_Typ(PointKind);

    if (IsCorner(PointKind)) {
        const bool Right = PointKind == 3 || PointKind == 5;
        const bool Bottom = PointKind == 4 || PointKind == 5;
        Georef->Set_Typ(4);
        // Pixel 0 means "not given". With GlobalXMax 1000, kind 3 and pixels 0, 0 store column
        // 1000 and row 0; kind 4 stores column 0 and row GlobalYMax.
        Point->Set_PixelX(PixelX != 0 ? PixelX : (Right ? Tile->Get_GlobalXMax() : 0));
        Point->Set_PixelY(PixelY != 0 ? PixelY : (Bottom ? Tile->Get_GlobalYMax() : 0));
    } else {
        // The latest call decides the kind of the whole georeference: a kind 6 point set after
        // four corners turns 4 into 1, while the corner points stay in the list.
        Georef->Set_Typ(PointKind == 6 ? 1 : 0);
    }

    // The converter's answers are stored as delivered, whatever its success.
    if (MapCoordinates) {
        Point->Set_X(A);
        Point->Set_Y(B);
        // Starting from 0 gives defined values to store even if the converter leaves its
        // by-reference arguments unwritten.
        double Lat = 0, Lon = 0;
        CoordConvToWGS84(Conv.Get(), A, B, Lat, Lon);
        Point->Set_Latitude(Lat);
        Point->Set_Longitude(Lon);
    } else {
        Point->Set_Longitude(A);
        Point->Set_Latitude(B);
        double X = 0, Y = 0, Z = 0;
        // The converter takes latitude first, so B precedes A here although the caller passes
        // longitude as A.
        OleCall(Conv.Get(), QStringLiteral("TransformFromWGS84"),
                {Variant(B), Variant(A), Variant(0.0), Variant::ByRef(&X), Variant::ByRef(&Y), Variant::ByRef(&Z)});
        Point->Set_X(X);
        Point->Set_Y(Y);
    }
}

void ComputeVectorGeoreference(IXMLKartivaMap* Description, int MapIndex, int TileIndex, double OffsetX,
                               double OffsetY, double ScaleX, double ScaleY, double RotateX, double RotateY)
{
    if (!Description)
        return;
    const QString Module = Description->Get_GUID();
    if (Module != QLatin1String(SVectorMapModuleId) && Module != QLatin1String(SCadMapModuleId))
        return;
    const ComPtr<IXMLVectorTile> Tile =
        Description->Get_MultiMap()->Get_Item(MapIndex)->Get_VectorTile()->Get_Item(TileIndex);
    // The null item is turned into the list error here, before any node is changed.
    if (!Tile)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(TileIndex));
    const ComPtr<IXMLGeoReference> Georef = Tile->Get_Georeference();
    Georef->Set_Typ(5);
    const ComPtr<IXMLGeo_areaList> Sections = Georef->Get_TileSection();
    // Only the first section is rewritten; further ones remain as they are.
    const ComPtr<IXMLGeo_area> Section = Sections->GetCount() > 0 ? Sections->Get_Item(0) : Sections->Add();
    Section->Set_CenterOffsetX(0);
    Section->Set_CenterOffsetY(0);
    Section->Set_OffsetX(NumberOrZero(OffsetX));
    Section->Set_OffsetY(NumberOrZero(OffsetY));
    Section->Set_ScaleX(NumberOrZero(ScaleX));
    Section->Set_ScaleY(NumberOrZero(ScaleY));
    Section->Set_RotateX(NumberOrZero(RotateX));
    Section->Set_RotateY(NumberOrZero(RotateY));
}

void ResetMapGeoreference(IXMLKartivaMap* Description, int MapIndex)
{
    if (!Description)
        return;
    const ComPtr<IXMLMapList> Maps = Description->Get_MultiMap();
    // With three sub-maps, index 1 resets the second alone, while -1 and 3 both fall through to
    // the loop over all of them.
    if (MapIndex >= 0 && MapIndex < Maps->GetCount()) {
        ResetSubMap(Maps->Get_Item(MapIndex).Get());
        return;
    }
    for (int i = 0; i < Maps->GetCount(); ++i)
        ResetSubMap(Maps->Get_Item(i).Get());
}
