#pragma once
// The typed binding of a map description (a "kor" file, document element "KartivaMap"):
// one interface per element kind with a getter and a setter for every attribute and value
// child, a getter for every single child element and list objects for the repeated ones.
// All code reads and writes descriptions through these objects, so the stored text forms
// are made and parsed here only:
// - floats in the locale-independent general form with up to 15 digits, "." and
//   NAN/INF/-INF; absent or empty reads as 0, other text (a decimal comma too) fails;
// - integers in decimal; absent, empty or other text fails;
// - flags written "1"/"0", read as any number (non-zero is true) or true/false;
// - dates written "yyyy-mm-ddThh:nn:ssZ" from the local date and time: the "Z" is part
//   of the format and does not mean UTC, the value is never converted; 0 is written
//   empty, and any text that does not read reads as 0.
// Reading an absent element or attribute adds it, empty, to the document. The spelling
// "DefaultSyle" is the format's own.

#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlBinding.h"

#include <QString>
#include <cstdint>

class IXMLKartivaMap;
class IXMLOptions;
class IXMLDrawingStyle;
class IXMLStyle_Point;
class IXMLStyle_Line;
class IXMLStyle_Area;
class IXMLStyle_Text;
class IXMLCoordinateDefinition;
class IXMLCoord_projection;
class IXMLCoord_system;
class IXMLMap;
class IXMLMapList;
class IXMLScale;
class IXMLZoom_unit;
class IXMLZoom_boundary;
class IXMLRasterTile;
class IXMLRasterTileList;
class IXMLVectorTile;
class IXMLVectorTileList;
class IXMLWebTile;
class IXMLWebTileList;
class IXMLGeoReference;
class IXMLGeo_point;
class IXMLGeo_pointList;
class IXMLGeo_area;
class IXMLGeo_areaList;

// The map modules a description's "GUID" names; compared as exact text.
inline constexpr const char* SRasterMapModuleId = "02E66535-802E-4D46-816D-16E29225B15A";
inline constexpr const char* SVectorMapModuleId = "9E06C1AB-89BD-4D6D-A0DC-954A8B2DFA0D";
inline constexpr const char* SCadMapModuleId = "9395D83F-D9A8-4350-A85E-EBD0AE645EDC";

constexpr Guid IID_IXMLKartivaMap = "{963D60FF-030F-4758-8963-71EDEE8C68F8}"_guid;
constexpr Guid IID_IXMLOptions = "{2FA1AF4B-2984-4382-92A4-0F1F467590A8}"_guid;
constexpr Guid IID_IXMLDrawingStyle = "{79432DA6-C1B5-4573-8425-9F07126D955F}"_guid;
constexpr Guid IID_IXMLStyle_Point = "{371F1AD3-C425-4907-87A9-0E61475CC4C9}"_guid;
constexpr Guid IID_IXMLStyle_Line = "{4A4B1710-7BB7-488F-904E-AAEF29540050}"_guid;
constexpr Guid IID_IXMLStyle_Area = "{0EBFCD4D-D799-401E-B572-F74459E2E777}"_guid;
constexpr Guid IID_IXMLStyle_Text = "{0B6B8297-8150-4D7D-8BD1-482601FEAC4E}"_guid;
constexpr Guid IID_IXMLCoordinateDefinition = "{90DD9EB1-5890-44AF-9549-9ED3EC6ECA64}"_guid;
constexpr Guid IID_IXMLCoord_projection = "{B13C626B-3618-45C7-85C9-96018B1969C0}"_guid;
constexpr Guid IID_IXMLCoord_system = "{C7038FEE-4B89-40B8-A296-39926BC0F8BA}"_guid;
constexpr Guid IID_IXMLMap = "{97E1608B-1769-4D20-99A6-87C3ADB73E53}"_guid;
constexpr Guid IID_IXMLMapList = "{5CAE7BA6-225E-463E-A056-CFEDDDA17002}"_guid;
constexpr Guid IID_IXMLScale = "{E712CB04-A54C-4BFC-A7FB-ADB20047062B}"_guid;
constexpr Guid IID_IXMLZoom_unit = "{0668669A-8302-4EBE-A50A-84DDE79F9EFD}"_guid;
constexpr Guid IID_IXMLZoom_boundary = "{2227AB2A-FE23-4D55-8F12-C2216FABCAB0}"_guid;
constexpr Guid IID_IXMLRasterTile = "{C84ED908-7782-4708-A10E-DCBADB6B0BF5}"_guid;
constexpr Guid IID_IXMLRasterTileList = "{6DF61E63-DCA4-452F-8262-4409F4E82C15}"_guid;
constexpr Guid IID_IXMLVectorTile = "{E428BC60-CF99-4149-8DE7-E56C68B27C71}"_guid;
constexpr Guid IID_IXMLVectorTileList = "{A9E0B5D1-0D0D-4EC5-BA70-A5CD64ADE257}"_guid;
constexpr Guid IID_IXMLWebTile = "{B0212C3D-8298-40F0-B4AF-6293AB755C7A}"_guid;
constexpr Guid IID_IXMLWebTileList = "{4B3B134C-DE5B-4C74-BCA3-1377467F84D4}"_guid;
constexpr Guid IID_IXMLGeoReference = "{B5465B7F-5BF5-4736-9B9A-A072FC3EEB98}"_guid;
constexpr Guid IID_IXMLGeo_point = "{9A432153-74EC-4CC7-992D-3465624085A4}"_guid;
constexpr Guid IID_IXMLGeo_pointList = "{9405D76D-92F2-4405-9474-56E899EBDE2B}"_guid;
constexpr Guid IID_IXMLGeo_area = "{BE5BD0FB-2FDC-40BB-ADE7-64E74F53A648}"_guid;
constexpr Guid IID_IXMLGeo_areaList = "{E92FCD68-EF54-4750-9768-FDF600C8F54C}"_guid;

// The document element. Its folder is a property of the loaded document, not stored in
// the XML: always empty or ending in a path delimiter.
class IXMLKartivaMap : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLKartivaMap;
    virtual QString Get_Directory() = 0;
    virtual QString Get_GUID() = 0;
    virtual QString Get_Name() = 0;
    virtual QString Get_Description() = 0;
    virtual ComPtr<IXMLOptions> Get_Options() = 0;
    virtual ComPtr<IXMLDrawingStyle> Get_DefaultSyle() = 0;
    virtual ComPtr<IXMLCoordinateDefinition> Get_CoordinateSystem() = 0;
    virtual ComPtr<IXMLMapList> Get_MultiMap() = 0;
    virtual void Set_Directory(const QString& Value) = 0;
    virtual void Set_GUID(const QString& Value) = 0;
    virtual void Set_Name(const QString& Value) = 0;
    virtual void Set_Description(const QString& Value) = 0;

protected:
    ~IXMLKartivaMap() = default;
};

class IXMLOptions : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLOptions;
    virtual int64_t Get_opt_filter() = 0;
    virtual bool Get_opt_transparent() = 0;
    virtual QString Get_opt_copyright() = 0;
    // Empty for plain tile files; else the number of the key the tiles are enciphered with.
    virtual QString Get_opt_encrypted() = 0;
    virtual int64_t Get_opt_defaultscale() = 0;
    virtual void Set_opt_filter(int64_t Value) = 0;
    virtual void Set_opt_transparent(bool Value) = 0;
    virtual void Set_opt_copyright(const QString& Value) = 0;
    virtual void Set_opt_encrypted(const QString& Value) = 0;
    virtual void Set_opt_defaultscale(int64_t Value) = 0;

protected:
    ~IXMLOptions() = default;
};

// "DefaultSyle" of the document element and "Style" of a vector tile.
class IXMLDrawingStyle : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLDrawingStyle;
    virtual QString Get_background() = 0;
    virtual ComPtr<IXMLStyle_Point> Get_style_Point() = 0;
    virtual ComPtr<IXMLStyle_Line> Get_style_Line() = 0;
    virtual ComPtr<IXMLStyle_Area> Get_style_Area() = 0;
    virtual ComPtr<IXMLStyle_Text> Get_style_Text() = 0;
    virtual void Set_background(const QString& Value) = 0;

protected:
    ~IXMLDrawingStyle() = default;
};

class IXMLStyle_Point : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLStyle_Point;
    virtual QString Get_Type() = 0;
    virtual double Get_Size() = 0;
    virtual QString Get_LineStyle() = 0;
    virtual double Get_LineSize() = 0;
    virtual QString Get_LineColor() = 0;
    virtual QString Get_FillStyle() = 0;
    virtual QString Get_FillColor() = 0;
    virtual QString Get_Bitmap() = 0;
    virtual void Set_Type(const QString& Value) = 0;
    virtual void Set_Size(double Value) = 0;
    virtual void Set_LineStyle(const QString& Value) = 0;
    virtual void Set_LineSize(double Value) = 0;
    virtual void Set_LineColor(const QString& Value) = 0;
    virtual void Set_FillStyle(const QString& Value) = 0;
    virtual void Set_FillColor(const QString& Value) = 0;
    virtual void Set_Bitmap(const QString& Value) = 0;

protected:
    ~IXMLStyle_Point() = default;
};

class IXMLStyle_Line : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLStyle_Line;
    virtual QString Get_LineStyle() = 0;
    virtual double Get_LineSize() = 0;
    virtual QString Get_LineColor() = 0;
    virtual void Set_LineStyle(const QString& Value) = 0;
    virtual void Set_LineSize(double Value) = 0;
    virtual void Set_LineColor(const QString& Value) = 0;

protected:
    ~IXMLStyle_Line() = default;
};

class IXMLStyle_Area : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLStyle_Area;
    virtual QString Get_LineStyle() = 0;
    virtual double Get_LineSize() = 0;
    virtual QString Get_LineColor() = 0;
    virtual QString Get_FillStyle() = 0;
    virtual QString Get_FillColor() = 0;
    virtual void Set_LineStyle(const QString& Value) = 0;
    virtual void Set_LineSize(double Value) = 0;
    virtual void Set_LineColor(const QString& Value) = 0;
    virtual void Set_FillStyle(const QString& Value) = 0;
    virtual void Set_FillColor(const QString& Value) = 0;

protected:
    ~IXMLStyle_Area() = default;
};

class IXMLStyle_Text : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLStyle_Text;
    virtual QString Get_FontName() = 0;
    virtual double Get_FontSize() = 0;
    virtual QString Get_FontColor() = 0;
    virtual QString Get_FontStyle() = 0;
    virtual void Set_FontName(const QString& Value) = 0;
    virtual void Set_FontSize(double Value) = 0;
    virtual void Set_FontColor(const QString& Value) = 0;
    virtual void Set_FontStyle(const QString& Value) = 0;

protected:
    ~IXMLStyle_Text() = default;
};

class IXMLCoordinateDefinition : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLCoordinateDefinition;
    virtual ComPtr<IXMLCoord_projection> Get_coord_projection() = 0;
    virtual ComPtr<IXMLCoord_system> Get_coord_system() = 0;

protected:
    ~IXMLCoordinateDefinition() = default;
};

class IXMLCoord_projection : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLCoord_projection;
    virtual QString Get_Name() = 0;
    virtual int64_t Get_EPSG() = 0;
    virtual void Set_Name(const QString& Value) = 0;
    virtual void Set_EPSG(int64_t Value) = 0;

protected:
    ~IXMLCoord_projection() = default;
};

// The system in which the X and Y of reference points are given.
class IXMLCoord_system : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLCoord_system;
    virtual QString Get_Name() = 0;
    virtual QString Get_Zone() = 0;
    virtual int64_t Get_EPSG() = 0;
    virtual void Set_Name(const QString& Value) = 0;
    virtual void Set_Zone(const QString& Value) = 0;
    virtual void Set_EPSG(int64_t Value) = 0;

protected:
    ~IXMLCoord_system() = default;
};

// A sub-map ("MultiMap").
class IXMLMap : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLMap;
    virtual QString Get_Directory() = 0;
    virtual QString Get_Name() = 0;
    virtual QString Get_Description() = 0;
    virtual TDateTime Get_FromDate() = 0;
    virtual TDateTime Get_ToDate() = 0;
    virtual int32_t Get_MapPartWidth() = 0;
    virtual int32_t Get_MapPartHeight() = 0;
    virtual int32_t Get_MapWidth() = 0;
    virtual int32_t Get_MapHeight() = 0;
    virtual ComPtr<IXMLRasterTileList> Get_RasterTile() = 0;
    virtual ComPtr<IXMLVectorTileList> Get_VectorTile() = 0;
    virtual ComPtr<IXMLWebTileList> Get_WebTile() = 0;
    virtual ComPtr<IXMLScale> Get_ScaleOptions() = 0;
    virtual void Set_Directory(const QString& Value) = 0;
    virtual void Set_Name(const QString& Value) = 0;
    virtual void Set_Description(const QString& Value) = 0;
    virtual void Set_FromDate(TDateTime Value) = 0;
    virtual void Set_ToDate(TDateTime Value) = 0;
    virtual void Set_MapPartWidth(int32_t Value) = 0;
    virtual void Set_MapPartHeight(int32_t Value) = 0;
    virtual void Set_MapWidth(int32_t Value) = 0;
    virtual void Set_MapHeight(int32_t Value) = 0;

protected:
    ~IXMLMap() = default;
};

class IXMLScale : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLScale;
    virtual int64_t Get_Scale() = 0;
    virtual ComPtr<IXMLZoom_unit> Get_zoom_unit() = 0;
    virtual ComPtr<IXMLZoom_boundary> Get_zoom_boundary() = 0;
    virtual void Set_Scale(int64_t Value) = 0;

protected:
    ~IXMLScale() = default;
};

class IXMLZoom_unit : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLZoom_unit;
    virtual int64_t Get_ScanResolution() = 0;
    virtual double Get_MeterPerPixel() = 0;
    virtual void Set_ScanResolution(int64_t Value) = 0;
    virtual void Set_MeterPerPixel(double Value) = 0;

protected:
    ~IXMLZoom_unit() = default;
};

// Zoom factors are never below 1: a stored value below 1 reads as 1, writing one stores 1.
class IXMLZoom_boundary : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLZoom_boundary;
    virtual int64_t Get_InZoom() = 0;
    virtual int64_t Get_OutZoom() = 0;
    virtual void Set_InZoom(int64_t Value) = 0;
    virtual void Set_OutZoom(int64_t Value) = 0;

protected:
    ~IXMLZoom_boundary() = default;
};

// A raster tile. Its bounds and its georeference node are cached after the first read.
class IXMLRasterTile : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLRasterTile;
    virtual QString Get_RelFilePath() = 0;
    virtual int32_t Get_GlobalXMin() = 0;
    virtual int32_t Get_GlobalXMax() = 0;
    virtual int32_t Get_GlobalYMin() = 0;
    virtual int32_t Get_GlobalYMax() = 0;
    virtual ComPtr<IXMLGeoReference> Get_Georeference() = 0;
    virtual void Set_RelFilePath(const QString& Value) = 0;
    virtual void Set_GlobalXMin(int32_t Value) = 0;
    virtual void Set_GlobalXMax(int32_t Value) = 0;
    virtual void Set_GlobalYMin(int32_t Value) = 0;
    virtual void Set_GlobalYMax(int32_t Value) = 0;
    // The four bounds at once, from the cache where it holds them.
    virtual void GetBounds(int32_t& XMin, int32_t& XMax, int32_t& YMin, int32_t& YMax) = 0;

protected:
    ~IXMLRasterTile() = default;
};

class IXMLVectorTile : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLVectorTile;
    virtual QString Get_RelFilePath() = 0;
    virtual ComPtr<IXMLGeoReference> Get_Georeference() = 0;
    virtual ComPtr<IXMLDrawingStyle> Get_Style() = 0;
    virtual bool Get_obj_selectable() = 0;
    // True: drawn with the description's "DefaultSyle"; false: with its own "Style".
    virtual bool Get_obj_parentdrawing() = 0;
    virtual void Set_RelFilePath(const QString& Value) = 0;
    virtual void Set_obj_selectable(bool Value) = 0;
    virtual void Set_obj_parentdrawing(bool Value) = 0;

protected:
    ~IXMLVectorTile() = default;
};

class IXMLWebTile : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLWebTile;
    virtual QString Get_URL() = 0;
    virtual QString Get_Version() = 0;
    virtual QString Get_MIMEType() = 0;
    virtual ComPtr<IXMLGeoReference> Get_Georeference() = 0;
    virtual void Set_URL(const QString& Value) = 0;
    virtual void Set_Version(const QString& Value) = 0;
    virtual void Set_MIMEType(const QString& Value) = 0;

protected:
    ~IXMLWebTile() = default;
};

// Its kind ("Typ") is cached after the first read.
class IXMLGeoReference : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLGeoReference;
    virtual ComPtr<IXMLGeo_pointList> Get_geo_point() = 0;
    virtual ComPtr<IXMLGeo_areaList> Get_TileSection() = 0;
    virtual int64_t Get_Typ() = 0;
    virtual void Set_Typ(int64_t Value) = 0;

protected:
    ~IXMLGeoReference() = default;
};

// A reference point. Every value is cached after its first read; a change made to the
// document by other means is not seen once the value is cached.
class IXMLGeo_point : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLGeo_point;
    virtual int64_t Get_PixelX() = 0;
    virtual int64_t Get_PixelY() = 0;
    virtual double Get_X() = 0;
    virtual double Get_Y() = 0;
    virtual double Get_Z() = 0;
    virtual double Get_Latitude() = 0;
    virtual double Get_Longitude() = 0;
    virtual int64_t Get_Typ() = 0;
    virtual void Set_PixelX(int64_t Value) = 0;
    virtual void Set_PixelY(int64_t Value) = 0;
    virtual void Set_X(double Value) = 0;
    virtual void Set_Y(double Value) = 0;
    virtual void Set_Z(double Value) = 0;
    virtual void Set_Latitude(double Value) = 0;
    virtual void Set_Longitude(double Value) = 0;
    virtual void Set_Typ(int64_t Value) = 0;
    // All eight values at once, from the cache where it holds them.
    virtual void GetValues(int64_t& Typ, int64_t& PixelX, int64_t& PixelY, double& X, double& Y, double& Z,
                           double& Latitude, double& Longitude) = 0;

protected:
    ~IXMLGeo_point() = default;
};

// A tile section ("TileSection") with its own transformation.
class IXMLGeo_area : public IXMLNode {
public:
    using Base = IXMLNode;
    static constexpr Guid IID = IID_IXMLGeo_area;
    virtual double Get_OffsetX() = 0;
    virtual double Get_OffsetY() = 0;
    virtual double Get_CenterOffsetX() = 0;
    virtual double Get_CenterOffsetY() = 0;
    virtual double Get_ScaleX() = 0;
    virtual double Get_ScaleY() = 0;
    virtual double Get_RotateX() = 0;
    virtual double Get_RotateY() = 0;
    virtual int64_t Get_Left() = 0;
    virtual int64_t Get_Right() = 0;
    virtual int64_t Get_Top() = 0;
    virtual int64_t Get_Bottom() = 0;
    virtual ComPtr<IXMLGeo_point> Get_geo_point() = 0;
    virtual void Set_OffsetX(double Value) = 0;
    virtual void Set_OffsetY(double Value) = 0;
    virtual void Set_CenterOffsetX(double Value) = 0;
    virtual void Set_CenterOffsetY(double Value) = 0;
    virtual void Set_ScaleX(double Value) = 0;
    virtual void Set_ScaleY(double Value) = 0;
    virtual void Set_RotateX(double Value) = 0;
    virtual void Set_RotateY(double Value) = 0;
    virtual void Set_Left(int64_t Value) = 0;
    virtual void Set_Right(int64_t Value) = 0;
    virtual void Set_Top(int64_t Value) = 0;
    virtual void Set_Bottom(int64_t Value) = 0;

protected:
    ~IXMLGeo_area() = default;
};

// The lists: Add appends an item with the creation values of its kind, Insert(Index) puts
// one before the item now at Index, Get_Item(Index) gives an item. An index outside the
// list raises "List index out of bounds (%d)"; the vector-tile list answers none instead.
#define FOTARIUM_XML_LIST(ListName, ItemName)                                                                    \
    class ListName : public IXMLNodeCollection {                                                                 \
    public:                                                                                                      \
        using Base = IXMLNodeCollection;                                                                         \
        static constexpr Guid IID = IID_##ListName;                                                              \
        virtual ComPtr<ItemName> Add() = 0;                                                                      \
        virtual ComPtr<ItemName> Insert(int Index) = 0;                                                          \
        virtual ComPtr<ItemName> Get_Item(int Index) = 0;                                                        \
                                                                                                                 \
    protected:                                                                                                   \
        ~ListName() = default;                                                                                   \
    };

FOTARIUM_XML_LIST(IXMLMapList, IXMLMap)
FOTARIUM_XML_LIST(IXMLRasterTileList, IXMLRasterTile)
FOTARIUM_XML_LIST(IXMLVectorTileList, IXMLVectorTile)
FOTARIUM_XML_LIST(IXMLWebTileList, IXMLWebTile)
FOTARIUM_XML_LIST(IXMLGeo_pointList, IXMLGeo_point)
FOTARIUM_XML_LIST(IXMLGeo_areaList, IXMLGeo_area)

#undef FOTARIUM_XML_LIST

// Binds the document element of Doc to the description's root class and sets the
// document's options to exactly automatic node creation and indentation. A document
// without element gets "KartivaMap", declaring NamespaceUri (when given) as its default
// namespace. Binding a document again gives the same root.
ComPtr<IXMLKartivaMap> BindKartivaMap(IXMLDocument* Doc, const QString& NamespaceUri = QString());

// ---------------------------------------------------------------------------------------
// Value conversions of the binding (pure functions)

// Default when the value is Null or empty, else the value's text.
QString VarToWideStrDef(const Variant& Value, const QString& Default);
// 0 when Null or empty; else the decimal text ("'%s' is not a valid integer value").
int32_t VarToIntDef0(const Variant& Value);
// False when Null or empty; else the flag conversion.
bool VarToBoolDef0(const Variant& Value);
// 0 when Null or empty; else the text as a number with "." as decimal separator, failing
// that with ","; 0 when both fail.
double VarToFloatAnySeparator(const Variant& Value);
// 0 when Null or empty; kind 9 reads the date-time text of the format, kind 6 a date
// "mm/dd/yyyy"; any other kind and any failure give 0.
TDateTime VarToDateDef0(const Variant& Value, int Kind);
// Empty text for 0 and not-a-number, else the date-time text of the format.
Variant DateToXMLVariant(TDateTime Value);
// "1" or "0".
Variant BoolToXMLVariant(bool Value);
// Empty stays empty; otherwise the folder ends in a path delimiter ("/" appended when it
// ends in neither "/" nor a stored "\").
QString WithTrailingDelimiter(const QString& Folder);
