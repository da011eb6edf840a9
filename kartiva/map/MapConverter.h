#pragma once
// The map converter (coclass MapConverter): the one place where geographic positions turn
// into positions on a map and back, and where draw frames are made. Four spaces meet here:
// WGS84, map coordinates (the description's EPSG system, through the GPS library's
// coordinate converter), map pixels of one sub-map (raster tiles lie at their global
// bounds; for vector and CAD maps map pixels are map coordinates) and tile pixels.
//
// The converter holds the current map, on which every conversion works, and the first
// map, whose pixel space frames and drawing measure in; useFirstMap switches a single
// conversion to the first map. Assigning a raster description completes its corner
// georeferences unless SpeedItUp is set.
//
// A conversion that produces no value (a pixel outside tiles that cannot be extrapolated,
// a georeference that cannot be evaluated, a map without tiles, a position the coordinate
// converter cannot transform) answers NaN, never 0, 0: that is a real place. Missing
// preconditions (no map, no configured coordinate converter) answer 0 as before.
// One thread at a time; the drawing members leave the drawn map as first and current map.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "kartiva/map/TileGeoreference.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"

#include <utility>
#include <vector>

inline constexpr const char* SMapConverterProgID = "KartivaMap.MapConverter";
inline constexpr const char* SMapConverterDescription = "MapConverter Objekt";
// The error of the drawing members and its source.
inline constexpr const char* SCannotInitialiseConverter = "Cannot initialise converter.";
inline constexpr const char* SDrawMapPerFrameSource = "Map-Converter (DrawMapPerFrame)";

class TMapConverter : public TAutoObject<IMapConverter>, private ITileGeorefConversion {
public:
    TMapConverter();
    ~TMapConverter() override;

    void ConvertPosToWGS84(double x, double y, double z, double& lat, double& lon) override;
    void ConvertWGS84ToPos(double lat, double lon, double& x, double& y, double& z) override;
    void ConvertPointToWGS84(double pixelX, double pixelY, double& lat, double& lon, bool useFirstMap) override;
    void ConvertWGS84ToPoint(double lat, double lon, double& pixelX, double& pixelY, bool useFirstMap) override;
    Variant FramePerPoints(const Variant& points, double scaleX, double scaleY, int32_t dstWidth, int32_t dstHeight,
                           int32_t offset) override;
    Variant FramePerMiddle(const Variant& point, double scaleX, double scaleY, double dstWidth, double dstHeight,
                           double top, double left, double bottom, double right) override;
    Variant FramePerFrame(const Variant& area, double scaleX, double scaleY, double dstWidth,
                          double dstHeight) override;
    int32_t IsPointOfMap(double lat, double lon, double& pixelX, double& pixelY) override;
    bool IsPointOfWindow(double scaleX, double scaleY, double posX, double posY, double pixX, double pixY,
                         double windowWidth, double windowHeight) override;
    void GetMapCenter(double& pixelX, double& pixelY) override;
    void ConvertPointToLocalSys(double pixelX, double pixelY, double& x, double& y, bool useFirstMap) override;
    double ScaleFactor(double ppi) override;
    QString Get_PreSetPath() override;
    void Set_PreSetPath(const QString& Value) override;
    bool ConfigConverter(IMapObject* map) override;
    bool CanSupportEpsg(int32_t Epsg) override;
    ComPtr<IMapObject> Get_FirstMap() override;
    void Set_FirstMap(IMapObject* Value) override;
    ComPtr<IMapObject> Get_map() override;
    void Set_map(IMapObject* Value) override;
    void GetMapScale(double scale, double ppi, double& scaleX, double& scaleY) override;
    bool InitConverter(const QString& perSetPath) override;
    bool DrawMapPerFrame(TMapBox& area, IMapObject* map, intptr_t pGraphics, double dstWidth, double dstHeight,
                         double offsetMeter, double offsetPixel, bool inverseFit, double& dstMapPosX,
                         double& dstMapPosY, double& dstMapScaleX, double& dstMapScaleY) override;
    void ConvertPosToPoint(double localX, double localY, double& pixelX, double& pixelY, bool useFirstMap) override;
    void ConvertListPointToWGS84(ComPtr<ICoordList>& list, bool useFirstMap) override;
    void ConvertListWGS84ToPoint(ICoordList* list, bool useFirstMap) override;
    bool DrawMapPerFrame2(TMapBox& area, IMapObject* map, intptr_t dc, double dstWidth, double dstHeight,
                          double offsetMeter, double offsetPixel, bool inverseFit, double& dstMapPosX,
                          double& dstMapPosY, double& dstMapScaleX, double& dstMapScaleY) override;
    bool Get_SpeedItUp() override;
    void Set_SpeedItUp(bool Value) override;

    // The coordinate converter is configured for the current map.
    bool ConverterReady() const { return FConverterReady; }

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapConverterProgID); }

private:
    void PosToWGS84(double X, double Y, double& Latitude, double& Longitude) override;
    void WGS84ToPos(double Latitude, double Longitude, double& X, double& Y) override;

    // Runs Body on the first map when asked and the current map is another one, and puts
    // the current map back afterwards, also when Body fails.
    template <class F>
    void OnMap(bool useFirstMap, F&& Body);
    // Puts Value into one of the two map slots (current or first) with its description.
    void AssignMap(IMapObject* Value, ComPtr<IMapObject>& Map, ComPtr<IXMLKartivaMap>& Schema,
                   const ComPtr<IMapObject>& Other, const ComPtr<IXMLKartivaMap>& OtherSchema);
    int32_t Features();
    ComPtr<IXMLMap> CurrentSubMap();
    void CompleteCorners(IXMLKartivaMap* Schema);
    // Features flag 2, or flag 4 for WGS84: map pixels are map coordinates.
    bool PixelsAreMapCoordinates(TGeorefMode Mode);
    // A map pixel to (A, B) in Mode; NaN when nothing gives a value.
    void PointToMap(double x, double y, TGeorefMode Mode, double& A, double& B);
    // The same by a tile that holds the pixel, or that extrapolates it (Inside false).
    void PixelOfTile(int XMin, int YMin, const TTileTransform& Transform, bool Inside, double x, double y, int W,
                     int H, TGeorefMode Mode, double& A, double& B);
    // Map pixels to (latitude, longitude), in place; the tiles are read once for all.
    void PixelsToWGS84(std::vector<std::pair<double, double>>& Points);
    // A position in map coordinates to the pixel of the best of the tiles Tiles (all tiles
    // of the current sub-map when null); NaN when there is none.
    void MapToPoint(double X, double Y, double& pixelX, double& pixelY);
    // Positions (latitude, longitude) to pixels of the first map, in place; the tiles of
    // the first map are read once for all of them.
    void WGS84ToFirstMapPixels(std::vector<std::pair<double, double>>& Points);
    Variant BuildDrawRects(const TMapBox& B, double scaleX, double scaleY, double dstWidth, double dstHeight);

    ComPtr<IMapObject> FFirstMap;
    ComPtr<IMapObject> FMap;
    ComPtr<IXMLKartivaMap> FFirstMapSchema;
    ComPtr<IXMLKartivaMap> FMapSchema;
    QString FPreSetPath;
    ComPtr<ICoordConv> FCoordConv;
    bool FSpeedItUp = false;
    bool FConverterReady = false;
    // The coordinate converters last configured from a description's EPSG code, so that
    // switching between the first and the current map does not set PROJ up every time.
    struct TConfigured {
        int64_t Epsg = 0;
        ComPtr<ICoordConv> Conv;
        bool Ready = false;
    };
    std::vector<TConfigured> configured_;
};
