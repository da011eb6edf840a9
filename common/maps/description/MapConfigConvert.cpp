/*
 * Converts a map description of the older configuration format into a new KartivaMap document. The
 * entry function checks the formats and the root element, then has a TConversion object, made for
 * one run, build a fresh root: header and coordinate system first, then the sub-maps by one of
 * several routes chosen from the old module id. Points go through a COM coordinate converter if
 * one could be configured. Pixel sizes and drawing extents come from two process-wide reader hooks
 * behind one mutex. Tile and coordinate problems are collected as text lines while the run goes
 * on; a missing required attribute ends it with an exception.
 */
#include "common/maps/description/MapConfigConvert.h"

#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "common/maps/coordsys/CoordSys.h"
#include "common/maps/description/TileCipher.h"
#include "platform/com/ComObj.h"
#include "platform/com/DispTable.h"

#include <QFileInfo>

#include <cmath>
#include <mutex>

// The parts in angle brackets are literal text for the user, not placeholders: the lines go into
// the problem list unchanged.
const char* const SMapConfigUnknownEpsg = "Unbekannter EPSG-Code: <EPSG>, <Latitude> und <Longitude> manuell setzen";
const char* const SMapConfigTileMissing = "Kachel nicht gefunden: <Directory> oder <RelFilePath> manuell setzen!";
const char* const SMapConfigTileNoExtent = "Kachel ohne Ausdehnung: <TopLeft> und <BottomRight> manuell setzen!";

using platform::xml::XmlElement;

namespace {

// Guards both hooks. As a function-local static it is built on first use, so a hook can be set
// during static initialisation of another module.
std::mutex& HookMutex()
{
    static std::mutex m;
    return m;
}
// Returns a reference to the shared hook, so HookMutex must be held for as long as the reference
// is read or swapped.
TRasterTileReader& TileReader()
{
    static TRasterTileReader reader;
    return reader;
}
// Same rule as for TileReader: hold HookMutex while using the reference.
TDrawingExtentReader& ExtentReader()
{
    static TDrawingExtentReader reader;
    return reader;
}

// Older values: a missing attribute or text child reads as empty.
Variant Attr(const XmlElement& E, const char* Name)
{
    // A null element and an absent attribute give the same empty variant, so Attr(Child(...))
    // needs no check in between; the conversion functions then turn it into their default.
    const QString N = QString::fromLatin1(Name);
    return !E.IsNull() && E.HasAttribute(N) ? Variant(E.Attribute(N)) : Variant();
}
// A missing attribute that the older format requires: the variant conversion error.
QString RequiredAttr(const XmlElement& E, const char* Name)
{
    const QString N = QString::fromLatin1(Name);
    // Nothing in this conversion catches this error, so one layer without "Type" or "Name" ends
    // the whole run, unlike an unreadable tile, which just adds a problem line.
    if (E.IsNull() || !E.HasAttribute(N))
        throw EVariantTypeCastError(VT_NULL, VT_BSTR);
    return E.Attribute(N);
}
// Null in gives null out, which lets lookups be chained. An absent "TopLeft", for example, ends up
// as x = 0 and y = 0.
XmlElement Child(const XmlElement& E, const char* Name)
{
    return E.IsNull() ? XmlElement() : E.FirstChild(QString::fromLatin1(Name));
}
Variant TextChild(const XmlElement& E, const char* Name)
{
    const XmlElement C = Child(E, Name);
    return C.IsNull() ? Variant() : Variant(C.Text());
}

QString Text(const Variant& V, const QString& Default = QString())
{
    return VarToWideStrDef(V, Default);
}
// Style attributes that are missing or empty are written as "0" instead of being left empty.
QString StyleText(const Variant& V)
{
    return VarToWideStrDef(V, QStringLiteral("0"));
}

// Relies on the floating-point environment being in its default mode: 2.5 gives 2 and 3.5 gives 4.
// Results outside the int range are clamped before the cast, since converting such a double to int
// is undefined.
int RoundHalfEven(double Value)
{
    // The default rounding mode rounds halves to the even neighbour.
    const double R = std::nearbyint(Value);
    // Written as a negated comparison so that not-a-number, for which every ordering test is
    // false, is also caught here and gives INT32_MIN.
    if (!(R > -2147483648.0))
        return INT32_MIN;
    if (R >= 2147483647.0)
        return INT32_MAX;
    return int(R);
}

// Old and its child elements may be null: every field is still written, with "circle" as point
// type, "0" for colours and styles, 0 for sizes and empty text for bitmap and font name.
// BackgroundDefault is a parameter because the description's default style falls back to empty
// text and a layer's own style to "0".
void FillStyle(const XmlElement& Old, IXMLDrawingStyle* Style, const QString& BackgroundDefault)
{
    Style->Set_background(Text(Attr(Old, "Background"), BackgroundDefault));
    const XmlElement P = Child(Old, "PointStyle");
    const ComPtr<IXMLStyle_Point> Point = Style->Get_style_Point();
    // Lower-cased because the old files may spell the type in any case: "Circle" is stored as
    // "circle".
    Point->Set_Type(Text(Attr(P, "Type"), QStringLiteral("circle")).toLower());
    Point->Set_Size(VarToFloatAnySeparator(Attr(P, "Size")));
    Point->Set_LineSize(VarToFloatAnySeparator(Attr(P, "LineSize")));
    Point->Set_LineStyle(StyleText(Attr(P, "LineStyle")));
    Point->Set_LineColor(StyleText(Attr(P, "LineColor")));
    Point->Set_FillStyle(StyleText(Attr(P, "FillStyle")));
    Point->Set_FillColor(StyleText(Attr(P, "FillColor")));
    Point->Set_Bitmap(Text(Attr(P, "Bitmap")));
    const XmlElement L = Child(Old, "LineStyle");
    const ComPtr<IXMLStyle_Line> Line = Style->Get_style_Line();
    Line->Set_LineStyle(StyleText(Attr(L, "LineStyle")));
    Line->Set_LineColor(StyleText(Attr(L, "LineColor")));
    Line->Set_LineSize(VarToFloatAnySeparator(Attr(L, "LineSize")));
    const XmlElement A = Child(Old, "AreaStyle");
    const ComPtr<IXMLStyle_Area> Area = Style->Get_style_Area();
    Area->Set_LineStyle(StyleText(Attr(A, "LineStyle")));
    Area->Set_LineColor(StyleText(Attr(A, "LineColor")));
    Area->Set_FillStyle(StyleText(Attr(A, "FillStyle")));
    Area->Set_FillColor(StyleText(Attr(A, "FillColor")));
    Area->Set_LineSize(VarToFloatAnySeparator(Attr(A, "LineSize")));
    const XmlElement T = Child(Old, "TextStyle");
    const ComPtr<IXMLStyle_Text> TextStyle = Style->Get_style_Text();
    TextStyle->Set_FontName(Text(Attr(T, "FontName")));
    TextStyle->Set_FontSize(VarToFloatAnySeparator(Attr(T, "FontSize")));
    TextStyle->Set_FontColor(StyleText(Attr(T, "FontColor")));
    TextStyle->Set_FontStyle(StyleText(Attr(T, "FontStyle")));
}

// Holds the state of a single run. The cipher and the last tile size carry over from tile to tile,
// so an object must not be reused for a second description. The problem list is held by reference
// and has to outlive the object.
class TConversion {
public:
    TConversion(const XmlElement& OldRoot, QStringList& Problems, const QString& Folder)
        : old_(OldRoot), problems_(Problems), folder_(Folder)
    {
    }

    // The order matters: folder and name are set before the module routes, which build file paths
    // from the folder and may copy the name to sub-maps, and epsg_ and conv_ must be settled
    // before the first point is added. A module id that matches none of the branches yields a root
    // with header data and no sub-maps.
    ComPtr<IXMLKartivaMap> Run()
    {
        conv_ = CreateOleObject(QStringLiteral("KartivaGPS.CoordConv"));
        root_ = NewKartivaMap();
        oldModule_ = Text(Attr(old_, "MapModule"));
        root_->Set_Directory(folder_);
        root_->Set_Name(Text(TextChild(old_, "Name")));
        root_->Set_Description(Text(TextChild(old_, "Description")));
        root_->Get_Options()->Set_opt_copyright(Text(TextChild(old_, "Copyright")));
        const XmlElement Cs = Child(old_, "CoordinateSystem");
        const QString System = Text(Attr(Cs, "System"));
        const QString Zone = Text(Attr(Cs, "Zone"));
        const ComPtr<IXMLCoord_system> Sys = root_->Get_CoordinateSystem()->Get_coord_system();
        Sys->Set_Name(System);
        Sys->Set_Zone(Zone);
        QString Code;
        // 0 stands for "no known code"; toLongLong also gives 0 for a text that is not a number.
        epsg_ = FindEpsgCode(System, Zone, Code) ? Code.toLongLong() : 0;
        Sys->Set_EPSG(epsg_);

        const QString EpsgText = QString::number(epsg_);
        OleCall(conv_.Get(), QStringLiteral("InitTransformer"), {Variant(QString())});
        // The converter's list leaves out codes PROJ marks deprecated (32662, the older
        // configurations' plate carrée); such a code counts when a converter can be made
        // from it.
        const bool listed = OleCall(conv_.Get(), QStringLiteral("IsEpsgSupported"), {Variant(EpsgText)}).AsBoolean();
        // The short circuit keeps the converter from being configured with code 0 unless it lists
        // that code. For 32662, which is not listed, the second condition lets the attempt go
        // ahead, and success counts as a known code.
        const bool made =
            (listed || epsg_ > 0) &&
            OleCall(conv_.Get(), QStringLiteral("ConfigTransformerFromEPSG"), {Variant(EpsgText), Variant(true)}).AsBoolean();
        if (!made) {
            if (!listed)
                problems_ << QString::fromUtf8(SMapConfigUnknownEpsg);
            // An empty conv_ is the signal for TransformPoint and ScaleElement to leave out the
            // transformation, so it has to be released whenever configuration did not succeed.
            conv_.Reset();
        }

        if (oldModule_ == QLatin1String(SOldRasterOptionsModuleId))
            SinglePictures(true);
        else if (oldModule_ == QLatin1String(SOldRasterModuleId))
            SinglePictures(false);
        else if (oldModule_ == QLatin1String(SOldTiledRasterModuleId))
            TiledRaster();
        else if (oldModule_ == QLatin1String(SOldVectorModuleId))
            VectorLayers();
        else if (oldModule_ == QLatin1String(SOldCadModuleId))
            CadFiles();
        conv_.Reset();
        return root_;
    }

private:
    // Without a converter the point keeps its creation values.
    void TransformPoint(IXMLGeo_point* P, const XmlElement& Corner)
    {
        if (!conv_)
            return;
        // The old files may use a decimal point or a decimal comma; a missing coordinate reads as
        // 0.
        const double x = VarToFloatAnySeparator(Attr(Corner, "x"));
        const double y = VarToFloatAnySeparator(Attr(Corner, "y"));
        // With this code the old corners hold degrees, x as longitude and y as latitude, so the
        // projected X and Y are what must be computed. x = 7, y = 50 is passed as (50, 7),
        // latitude first, and stored as Latitude 50, Longitude 7. For other codes the corners are
        // already projected and the calculation runs the opposite way.
        if (epsg_ == 32662) {
            double X = 0, Y = 0, Z = 0;
            OleCall(conv_.Get(), QStringLiteral("TransformFromWGS84"),
                    {Variant(y), Variant(x), Variant(0.0), Variant::ByRef(&X), Variant::ByRef(&Y), Variant::ByRef(&Z)});
            P->Set_X(X);
            P->Set_Y(Y);
            P->Set_Z(Z);
            P->Set_Latitude(y);
            P->Set_Longitude(x);
        } else {
            double Lat = 0, Lon = 0, Alt = 0;
            OleCall(conv_.Get(), QStringLiteral("TransformToWGS84"),
                    {Variant(x), Variant(y), Variant(0.0), Variant::ByRef(&Lat), Variant::ByRef(&Lon),
                     Variant::ByRef(&Alt)});
            P->Set_X(x);
            P->Set_Y(y);
            P->Set_Z(0);
            P->Set_Latitude(Lat);
            P->Set_Longitude(Lon);
        }
    }

    // Appends the point to the tile's reference first and fills it afterwards. Both the projected
    // and the geographic coordinates come from Corner; the returned point lets ScaleElement read
    // the projected ones back.
    ComPtr<IXMLGeo_point> AddPoint(IXMLGeoReference* Georef, const XmlElement& Corner, int64_t PixelX, int64_t PixelY,
                                   int64_t Typ)
    {
        const ComPtr<IXMLGeo_point> P = Georef->Get_geo_point()->Add();
        TransformPoint(P.Get(), Corner);
        P->Set_PixelX(PixelX);
        P->Set_PixelY(PixelY);
        P->Set_Typ(Typ);
        return P;
    }

    // Failures keep the previous tile's size and add a problem line.
    void ReadTileSize(const QString& FilePath, int32_t& W, int32_t& H)
    {
        try {
            // The cipher is made once, at the first tile that needs it, and reused. If making it
            // throws, cipher_ stays empty, so each further tile tries again and adds its own
            // problem line.
            if (!keyNumber_.isEmpty() && !cipher_)
                cipher_ = CreateTileCipher(keyNumber_);
            TRasterTileReader Reader;
            {
                // The hook is copied under the lock and called after the lock is released, so a
                // slow reader does not block other threads and a reader that itself sets a hook
                // does not deadlock.
                std::lock_guard Guard(HookMutex());
                Reader = TileReader();
            }
            const QFileInfo Info(FilePath);
            TRasterTileSize Size;
            if (Reader)
                Size = Reader(WithTrailingDelimiter(Info.path()), Info.fileName(), root_->Get_GUID(), cipher_.get());
            if (Size.Read) {
                lastW_ = Size.Width;
                lastH_ = Size.Height;
            } else {
                problems_ << QString::fromUtf8(SMapConfigTileMissing);
            }
        } catch (const Exception&) {
            problems_ << QString::fromUtf8(SMapConfigTileMissing);
        }
        // If the first tile is 1000 x 800 and the second cannot be read, the second is also taken
        // as 1000 x 800. Until a tile has been read the size is 0 x 0.
        W = lastW_;
        H = lastH_;
    }

    QString DescriptionFolder() const { return ExpandMapFolder(root_->Get_Directory(), QString()); }

    // Turns each child of "Files" into a sub-map of its own with one tile covering the whole
    // picture. The GUID is set first because ReadTileSize passes it to the reader.
    void SinglePictures(bool WithOptions)
    {
        const ComPtr<IXMLOptions> Options = root_->Get_Options();
        root_->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        if (WithOptions)
            Options->Set_opt_transparent(VarToBoolDef0(TextChild(old_, "Transparent")));
        const XmlElement Files = Child(old_, "Files");
        if (Files.IsNull())
            return;
        const int32_t Scale = VarToIntDef0(TextChild(old_, "Scale"));
        for (const XmlElement& File : Files.Children()) {
            // Set inside the loop, so a description without pictures gets no default scale; the
            // repeated writes store the same value.
            if (WithOptions)
                Options->Set_opt_defaultscale(Scale);
            const ComPtr<IXMLMap> Map = root_->Get_MultiMap()->Add();
            const QString FileName = Text(Attr(File, "FileName"));
            Map->Set_Name(FileName);
            Map->Set_FromDate(VarToDateDef0(Attr(File, "FromDate"), vxDate));
            Map->Set_ToDate(VarToDateDef0(Attr(File, "ToDate"), vxDate));
            Map->Get_ScaleOptions()->Set_Scale(Scale);
            Map->Get_ScaleOptions()->Get_zoom_boundary()->Set_InZoom(5);
            Map->Get_ScaleOptions()->Get_zoom_boundary()->Set_OutZoom(5);
            Map->Set_Directory(QString());
            const ComPtr<IXMLRasterTile> Tile = Map->Get_RasterTile()->Add();
            Tile->Set_RelFilePath(FileName);
            int32_t W = 0, H = 0;
            ReadTileSize(DescriptionFolder() + FileName, W, H);
            // With a single tile, the size of a part and the size of the whole sub-map are the
            // same.
            Map->Set_MapPartWidth(W);
            Map->Set_MapWidth(W);
            Map->Set_MapPartHeight(H);
            Map->Set_MapHeight(H);
            Tile->Set_GlobalXMin(0);
            // Bounds are inclusive: a width of 1000 gives 0 to 999.
            Tile->Set_GlobalXMax(W - 1);
            Tile->Set_GlobalYMin(0);
            Tile->Set_GlobalYMax(H - 1);
            const ComPtr<IXMLGeoReference> Georef = Tile->Get_Georeference();
            Georef->Set_Typ(4);
            // The corners belong to the old root, not to the file entry, so all pictures of the
            // description share one georeference.
            AddPoint(Georef.Get(), Child(old_, "TopLeft"), 0, 0, 2);
            AddPoint(Georef.Get(), Child(old_, "BottomRight"), W - 1, H - 1, 5);
        }
    }

    void TiledRaster()
    {
        const ComPtr<IXMLOptions> Options = root_->Get_Options();
        root_->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        Options->Set_opt_filter(VarToIntDef0(TextChild(old_, "Filter")));
        Options->Set_opt_encrypted(Text(TextChild(old_, "Encrypted")));
        // Must be set before the scales are processed, since ReadTileSize takes the key number
        // from here. Empty means the tiles are read without a cipher.
        keyNumber_ = Options->Get_opt_encrypted();
        Options->Set_opt_defaultscale(VarToIntDef0(TextChild(old_, "DefaultScale")));
        for (const XmlElement& Scale : old_.Children(QStringLiteral("Scale")))
            ScaleElement(Scale);
    }

    // Works in two passes because a tile's pixel position depends on all the others: the first
    // finds the common origin, the smallest X and greatest Y of the top-left corners, the second
    // places each tile relative to it. Y decreases as pixel rows increase, hence the maximum for
    // Y.
    void ScaleElement(const XmlElement& Scale)
    {
        // Extreme start values, so that the first real coordinate replaces them.
        double MinX = 1.7e308;
        double MaxY = -1.7e308;
        const QList<XmlElement> Entries = Scale.Children();
        for (const XmlElement& Entry : Entries) {
            const XmlElement TopLeft = Child(Entry, "TopLeft");
            double x = VarToFloatAnySeparator(Attr(TopLeft, "x"));
            double y = VarToFloatAnySeparator(Attr(TopLeft, "y"));
            // Brings degrees into the same projected units that TransformPoint stores in the
            // points; otherwise the origin and the corners compared with it below would be in
            // different units.
            if (epsg_ == 32662 && conv_) {
                double X = 0, Y = 0, Z = 0;
                OleCall(conv_.Get(), QStringLiteral("TransformFromWGS84"),
                        {Variant(y), Variant(x), Variant(0.0), Variant::ByRef(&X), Variant::ByRef(&Y),
                         Variant::ByRef(&Z)});
                x = X;
                y = Y;
            }
            MinX = std::min(MinX, x);
            MaxY = std::max(MaxY, y);
        }
        const ComPtr<IXMLMap> Map = root_->Get_MultiMap()->Add();
        Map->Set_Directory(WithTrailingDelimiter(Text(Attr(Scale, "Directory"))));
        Map->Get_ScaleOptions()->Set_Scale(VarToIntDef0(Attr(Scale, "Value")));
        Map->Get_ScaleOptions()->Get_zoom_boundary()->Set_InZoom(5);
        Map->Get_ScaleOptions()->Get_zoom_boundary()->Set_OutZoom(5);
        Map->Set_Name(root_->Get_Name());
        const QString Folder = ExpandMapFolder(root_->Get_Directory(), Map->Get_Directory());
        for (const XmlElement& Entry : Entries) {
            const ComPtr<IXMLRasterTile> Tile = Map->Get_RasterTile()->Add();
            Tile->Set_RelFilePath(Text(TextChild(Entry, "FileName")));
            int32_t W = 0, H = 0;
            ReadTileSize(Folder + Tile->Get_RelFilePath(), W, H);
            // Overwritten by each tile, so the size of the last one stands for the sub-map.
            Map->Set_MapPartWidth(W);
            Map->Set_MapPartHeight(H);
            const ComPtr<IXMLGeoReference> Georef = Tile->Get_Georeference();
            Georef->Set_Typ(4);
            const ComPtr<IXMLGeo_point> P1 = AddPoint(Georef.Get(), Child(Entry, "TopLeft"), 0, 0, 2);
            const ComPtr<IXMLGeo_point> P2 = AddPoint(Georef.Get(), Child(Entry, "BottomRight"), W - 1, H - 1, 5);
            const double X1 = P1->Get_X(), Y1 = P1->Get_Y(), X2 = P2->Get_X(), Y2 = P2->Get_Y();
            const double SpanX = std::fabs(X2 - X1);
            const double SpanY = std::fabs(Y1 - Y2);
            // Equal corners (also both at 0 without a converter) give the tile no place.
            if (!(SpanX > 0) || !(SpanY > 0) || !std::isfinite(SpanX) || !std::isfinite(SpanY)) {
                // The check above keeps the divisions below from dividing by zero, and its negated
                // comparisons also catch not-a-number. The tile stays in the list with its file
                // name and points, but gets no bounds and does not enlarge the map.
                problems_ << QString::fromUtf8(SMapConfigTileNoExtent);
                continue;
            }
            // Distance from the origin, scaled by pixels per unit. With MinX = 1000, X1 = 3000, X2
            // = 5000 and W = 500 this is 2000 * 500 / 2000 = 500, so the tile covers columns 500
            // to 999.
            const int XMin = RoundHalfEven(std::fabs(X1 - MinX) * W / SpanX);
            const int YMin = RoundHalfEven(std::fabs(Y1 - MaxY) * H / SpanY);
            Tile->Set_GlobalXMin(XMin);
            Tile->Set_GlobalXMax(XMin + W - 1);
            Tile->Set_GlobalYMin(YMin);
            Tile->Set_GlobalYMax(YMin + H - 1);
            // The sub-map grows to the farthest tile; the 1 turns an inclusive bound into a size,
            // so a right bound of 999 gives a width of 1000.
            Map->Set_MapWidth(std::max(Map->Get_MapWidth(), Tile->Get_GlobalXMax() + 1));
            Map->Set_MapHeight(std::max(Map->Get_MapHeight(), Tile->Get_GlobalYMax() + 1));
        }
    }

    // Call it after the tile's file path and the root's GUID are set: both are read back here to
    // find the drawing and to query its extent. The offset and scale come from the old root, so
    // every drawing gets the same ones.
    void DrawingSection(IXMLMap* Map, IXMLVectorTile* Tile)
    {
        const QString File = ExpandMapFolder(root_->Get_Directory(), Map->Get_Directory()) + Tile->Get_RelFilePath();
        const XmlElement Offset = Child(old_, "CoordinateOffset");
        const ComPtr<IXMLGeo_area> Section = Tile->Get_Georeference()->Get_TileSection()->Add();
        Section->Set_OffsetX(VarToFloatAnySeparator(Attr(Offset, "x")));
        Section->Set_OffsetY(VarToFloatAnySeparator(Attr(Offset, "y")));
        const double Scale = VarToFloatAnySeparator(Attr(Offset, "scale"));
        Section->Set_ScaleX(Scale);
        Section->Set_ScaleY(Scale);
        TDrawingExtentReader Reader;
        {
            std::lock_guard Guard(HookMutex());
            Reader = ExtentReader();
        }
        TDrawingExtent Extent;
        // The centre is the middle of the extent: MinX = 100 and MaxX = 300 give 200. Without a
        // reader, or when it fails, the centre offsets keep their creation values and no problem
        // line is added.
        if (Reader && Reader(File, root_->Get_GUID(), Extent)) {
            Section->Set_CenterOffsetX((Extent.MinX + Extent.MaxX) / 2);
            Section->Set_CenterOffsetY((Extent.MinY + Extent.MaxY) / 2);
        }
    }

    void VectorLayers()
    {
        root_->Set_GUID(QString::fromLatin1(SVectorMapModuleId));
        const QList<XmlElement> Layers = old_.Children(QStringLiteral("Layer"));
        // A separate pass before any sub-map is made: a single DXF layer switches the whole
        // description to the CAD module, and DrawingSection must hand the final GUID to the extent
        // reader from the first layer on.
        for (const XmlElement& Layer : Layers)
            if (RequiredAttr(Layer, "Type").compare(QLatin1String("AutoCAD DXF"), Qt::CaseInsensitive) == 0)
                root_->Set_GUID(QString::fromLatin1(SCadMapModuleId));
        const int32_t Scale = VarToIntDef0(TextChild(old_, "Scale"));
        root_->Get_Options()->Set_opt_defaultscale(Scale);
        FillStyle(Child(old_, "DrawingStyle"), root_->Get_DefaultSyle().Get(), QString());
        for (const XmlElement& Layer : Layers) {
            const QString Type = RequiredAttr(Layer, "Type");
            const ComPtr<IXMLMap> Map = root_->Get_MultiMap()->Add();
            Map->Set_Name(RequiredAttr(Layer, "Name"));
            const XmlElement Multi = Child(Layer, "MultiMap");
            Map->Set_FromDate(VarToDateDef0(Attr(Multi, "FromDate"), vxDate));
            Map->Set_ToDate(VarToDateDef0(Attr(Multi, "ToDate"), vxDate));
            Map->Get_ScaleOptions()->Set_Scale(Scale);
            Map->Set_Directory(QString());
            const ComPtr<IXMLVectorTile> Tile = Map->Get_VectorTile()->Add();
            // Any other layer type leaves the file path as the new tile has it, while the rest of
            // the layer is still converted.
            if (Type.compare(QLatin1String("ESRI Shapefile"), Qt::CaseInsensitive) == 0)
                Tile->Set_RelFilePath(Text(TextChild(Layer, "ShapeFile")));
            else if (Type.compare(QLatin1String("AutoCAD DXF"), Qt::CaseInsensitive) == 0)
                Tile->Set_RelFilePath(Text(TextChild(Layer, "DxfFile")));
            Tile->Set_obj_selectable(VarToBoolDef0(TextChild(Layer, "Selectable")));
            Tile->Set_obj_parentdrawing(VarToBoolDef0(TextChild(Layer, "ParentDrawing")));
            Tile->Get_Georeference()->Set_Typ(5);
            const XmlElement Style = Child(Layer, "DrawingStyle");
            // Tested first because calling Get_Style on a tile without the element would add an
            // empty "Style" to the document.
            if (!Style.IsNull())
                FillStyle(Style, Tile->Get_Style().Get(), QStringLiteral("0"));
            DrawingSection(Map.Get(), Tile.Get());
        }
    }

    // Each file becomes a sub-map with one vector tile. Options and GUID are written before the
    // test for "Files", so they are present even in a description without files.
    void CadFiles()
    {
        const ComPtr<IXMLOptions> Options = root_->Get_Options();
        const int32_t Scale = VarToIntDef0(TextChild(old_, "Scale"));
        Options->Set_opt_defaultscale(Scale);
        Options->Set_opt_transparent(VarToBoolDef0(TextChild(old_, "Transparent")));
        root_->Set_GUID(QString::fromLatin1(SCadMapModuleId));
        const XmlElement Files = Child(old_, "Files");
        if (Files.IsNull())
            return;
        for (const XmlElement& File : Files.Children()) {
            const ComPtr<IXMLMap> Map = root_->Get_MultiMap()->Add();
            const ComPtr<IXMLVectorTile> Tile = Map->Get_VectorTile()->Add();
            Tile->Set_RelFilePath(Text(Attr(File, "FileName")));
            // All sub-maps carry the description's name, whereas single pictures are named after
            // their file.
            Map->Set_Name(root_->Get_Name());
            Map->Set_FromDate(VarToDateDef0(Attr(File, "FromDate"), vxDate));
            Map->Set_ToDate(VarToDateDef0(Attr(File, "ToDate"), vxDate));
            Map->Get_ScaleOptions()->Set_Scale(Scale);
            Tile->Get_Georeference()->Set_Typ(2);
            DrawingSection(Map.Get(), Tile.Get());
        }
    }

    XmlElement old_;
    QStringList& problems_;
    QString folder_;
    ComPtr<IDispatch> conv_;
    ComPtr<IXMLKartivaMap> root_;
    QString oldModule_;
    int64_t epsg_ = 0;
    QString keyNumber_;
    std::unique_ptr<platform::crypto::BlowfishCbc> cipher_;
    // Size of the last tile read successfully, kept across scales as well as within one.
    int32_t lastW_ = 0;
    int32_t lastH_ = 0;
};

} // namespace

// Swapping hands the previous reader back, so a caller can restore it later. A conversion that has
// already copied the old reader may still call it after this returns.
TRasterTileReader SetRasterTileReader(TRasterTileReader Reader)
{
    std::lock_guard Guard(HookMutex());
    std::swap(TileReader(), Reader);
    return Reader;
}

TDrawingExtentReader SetDrawingExtentReader(TDrawingExtentReader Reader)
{
    std::lock_guard Guard(HookMutex());
    std::swap(ExtentReader(), Reader);
    return Reader;
}

bool ConvertMapConfigToKartivaMap(IXMLDocument* Document, ComPtr<IXMLDocument>& NewDocument,
                                  std::shared_ptr<QStringList>& Problems, const QString& Folder, int SourceFormat,
                                  int TargetFormat)
{
    // Cleared before any check, so the caller holds no stale document when the function returns
    // false or throws.
    NewDocument.Reset();
    if (!Problems)
        Problems = std::make_shared<QStringList>();
    // An existing list is emptied, not replaced: others sharing it see the new problem lines.
    Problems->clear();
    if (SourceFormat != mdfMapConfig || TargetFormat != mdfKartivaMap || !Document)
        return false;
    const XmlElement OldRoot = Document->GetDOMDocument().Root();
    if (OldRoot.IsNull())
        return false;
    TConversion Conversion(OldRoot, *Problems, WithTrailingDelimiter(Folder));
    const ComPtr<IXMLKartivaMap> Root = Conversion.Run();
    // The finished root is written out as text and loaded again, so the caller receives a newly
    // parsed document and not the one built during the run.
    NewDocument = LoadXMLData(GetKartivaMapXMLAbsolute(Root.Get()));
    // True means a document was produced, not that it is complete: the caller has to look at
    // Problems for values to be set by hand.
    return true;
}
