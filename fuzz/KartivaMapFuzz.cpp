// Feeds arbitrary text to LoadKartivaMap and reads every accessor of the description it
// gives: each read ends in a value or a clean exception (a conversion error of a field),
// and the stored form with absolute folders must load again.

#include "common/maps/description/KartivaMapDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

// Runs one accessor; its conversion errors are the expected answer to bad field texts.
void Read(const std::function<void()>& Accessor)
{
    // Each accessor gets a try block of its own, so one bad field doesn't stop the reads after it.
    // Only Exception and types derived from it are absorbed; anything else leaves the harness and
    // ends the run as a finding.
    try {
        Accessor();
    } catch (const Exception&) {
    }
}

// Lists are walked only so far, so that one input stays quick.
constexpr int kMaxItems = 64;

// The bound holds per list, not per input. Maps, tiles and points nest, so the raster tiles' own
// point lists alone can give 64 * 64 * 64 = 262144 points.
int Count(IXMLNodeCollection* List)
{
    // A list of 100 gives 64, a list of 3 gives 3, and an empty one gives 0, so the caller's loop
    // doesn't run. std::min deduces a single type, so GetCount has to return int like kMaxItems.
    return std::min(List->GetCount(), kMaxItems);
}

void ReadPoint(IXMLGeo_point* P)
{
    Read([&] { P->Get_PixelX(); });
    Read([&] { P->Get_PixelY(); });
    Read([&] { P->Get_X(); });
    Read([&] { P->Get_Y(); });
    Read([&] { P->Get_Z(); });
    Read([&] { P->Get_Latitude(); });
    Read([&] { P->Get_Longitude(); });
    Read([&] { P->Get_Typ(); });
    // Left uninitialised because nothing reads them afterwards; the call matters only for whether
    // it returns or throws.
    int64_t T, X, Y;
    double A, B, C, D, E;
    Read([&] { P->GetValues(T, X, Y, A, B, C, D, E); });
}

void ReadGeoreference(IXMLGeoReference* G)
{
    Read([&] { G->Get_Typ(); });
    // Fetching a child node or list stands outside Read, here and in the functions below, so an
    // exception from it is not taken for a bad field text and ends the run.
    const ComPtr<IXMLGeo_pointList> Points = G->Get_geo_point();
    // Count is asked again on each pass, so the loop follows the list's current length. The
    // temporary from Get_Item lives until ReadPoint returns, which keeps the raw pointer valid for
    // the call.
    for (int i = 0; i < Count(Points.Get()); ++i)
        ReadPoint(Points->Get_Item(i).Get());
    const ComPtr<IXMLGeo_areaList> Sections = G->Get_TileSection();
    for (int i = 0; i < Count(Sections.Get()); ++i) {
        const ComPtr<IXMLGeo_area> S = Sections->Get_Item(i);
        Read([&] { S->Get_OffsetX(); });
        Read([&] { S->Get_OffsetY(); });
        Read([&] { S->Get_CenterOffsetX(); });
        Read([&] { S->Get_CenterOffsetY(); });
        Read([&] { S->Get_ScaleX(); });
        Read([&] { S->Get_ScaleY(); });
        Read([&] { S->Get_RotateX(); });
        Read([&] { S->Get_RotateY(); });
        Read([&] { S->Get_Left(); });
        Read([&] { S->Get_Right(); });
        Read([&] { S->Get_Top(); });
        Read([&] { S->Get_Bottom(); });
        // A section holds one point of its own, read the same way as those in the list above.
        ReadPoint(S->Get_geo_point().Get());
    }
}

// Serves both the root's default style and the style of each vector tile.
void ReadStyle(IXMLDrawingStyle* S)
{
    Read([&] { S->Get_background(); });
    const ComPtr<IXMLStyle_Point> P = S->Get_style_Point();
    Read([&] { P->Get_Type(); });
    Read([&] { P->Get_Size(); });
    Read([&] { P->Get_LineStyle(); });
    Read([&] { P->Get_LineSize(); });
    Read([&] { P->Get_LineColor(); });
    Read([&] { P->Get_FillStyle(); });
    Read([&] { P->Get_FillColor(); });
    Read([&] { P->Get_Bitmap(); });
    const ComPtr<IXMLStyle_Line> L = S->Get_style_Line();
    Read([&] { L->Get_LineStyle(); });
    Read([&] { L->Get_LineSize(); });
    Read([&] { L->Get_LineColor(); });
    const ComPtr<IXMLStyle_Area> A = S->Get_style_Area();
    Read([&] { A->Get_LineStyle(); });
    Read([&] { A->Get_LineSize(); });
    Read([&] { A->Get_LineColor(); });
    Read([&] { A->Get_FillStyle(); });
    Read([&] { A->Get_FillColor(); });
    const ComPtr<IXMLStyle_Text> T = S->Get_style_Text();
    Read([&] { T->Get_FontName(); });
    Read([&] { T->Get_FontSize(); });
    Read([&] { T->Get_FontColor(); });
    Read([&] { T->Get_FontStyle(); });
}

void ReadMap(IXMLMap* M)
{
    Read([&] { M->Get_Directory(); });
    Read([&] { M->Get_Name(); });
    Read([&] { M->Get_Description(); });
    Read([&] { M->Get_FromDate(); });
    Read([&] { M->Get_ToDate(); });
    Read([&] { M->Get_MapPartWidth(); });
    Read([&] { M->Get_MapPartHeight(); });
    Read([&] { M->Get_MapWidth(); });
    Read([&] { M->Get_MapHeight(); });
    const ComPtr<IXMLScale> Scale = M->Get_ScaleOptions();
    Read([&] { Scale->Get_Scale(); });
    // The unit node is fetched inside the lambda, so an Exception thrown while getting it is
    // absorbed too, unlike one from Get_ScaleOptions above.
    Read([&] { Scale->Get_zoom_unit()->Get_ScanResolution(); });
    Read([&] { Scale->Get_zoom_unit()->Get_MeterPerPixel(); });
    Read([&] { Scale->Get_zoom_boundary()->Get_InZoom(); });
    Read([&] { Scale->Get_zoom_boundary()->Get_OutZoom(); });
    const ComPtr<IXMLRasterTileList> Raster = M->Get_RasterTile();
    for (int i = 0; i < Count(Raster.Get()); ++i) {
        const ComPtr<IXMLRasterTile> T = Raster->Get_Item(i);
        Read([&] { T->Get_RelFilePath(); });
        Read([&] { T->Get_GlobalXMin(); });
        Read([&] { T->Get_GlobalXMax(); });
        Read([&] { T->Get_GlobalYMin(); });
        Read([&] { T->Get_GlobalYMax(); });
        int32_t A, B, C, D;
        // Reads the bounds in one call as well as one by one above, so both ways of reading them
        // are exercised.
        Read([&] { T->GetBounds(A, B, C, D); });
        ReadGeoreference(T->Get_Georeference().Get());
    }
    const ComPtr<IXMLVectorTileList> Vector = M->Get_VectorTile();
    for (int i = 0; i < Count(Vector.Get()); ++i) {
        const ComPtr<IXMLVectorTile> T = Vector->Get_Item(i);
        Read([&] { T->Get_RelFilePath(); });
        Read([&] { T->Get_obj_selectable(); });
        Read([&] { T->Get_obj_parentdrawing(); });
        ReadStyle(T->Get_Style().Get());
        ReadGeoreference(T->Get_Georeference().Get());
    }
    const ComPtr<IXMLWebTileList> Web = M->Get_WebTile();
    for (int i = 0; i < Count(Web.Get()); ++i) {
        const ComPtr<IXMLWebTile> T = Web->Get_Item(i);
        Read([&] { T->Get_URL(); });
        Read([&] { T->Get_Version(); });
        Read([&] { T->Get_MIMEType(); });
        ReadGeoreference(T->Get_Georeference().Get());
    }
}

// Borrows Root without taking ownership; the caller must pass a non-null pointer and hold its
// reference until the walk ends.
void ReadAll(IXMLKartivaMap* Root)
{
    Read([&] { Root->Get_GUID(); });
    Read([&] { Root->Get_Name(); });
    Read([&] { Root->Get_Description(); });
    const ComPtr<IXMLOptions> O = Root->Get_Options();
    Read([&] { O->Get_opt_filter(); });
    Read([&] { O->Get_opt_transparent(); });
    Read([&] { O->Get_opt_copyright(); });
    Read([&] { O->Get_opt_encrypted(); });
    Read([&] { O->Get_opt_defaultscale(); });
    ReadStyle(Root->Get_DefaultSyle().Get());
    const ComPtr<IXMLCoordinateDefinition> C = Root->Get_CoordinateSystem();
    Read([&] { C->Get_coord_projection()->Get_Name(); });
    Read([&] { C->Get_coord_projection()->Get_EPSG(); });
    Read([&] { C->Get_coord_system()->Get_Name(); });
    Read([&] { C->Get_coord_system()->Get_Zone(); });
    Read([&] { C->Get_coord_system()->Get_EPSG(); });
    const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
    for (int i = 0; i < Count(Maps.Get()); ++i)
        ReadMap(Maps->Get_Item(i).Get());
}

} // namespace

// libFuzzer calls this entry by its unmangled name, hence extern "C", many times in one process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The length is passed because the input has no terminating zero. Invalid UTF-8 becomes
    // replacement characters, so any bytes reach the loader as text.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ComPtr<IXMLKartivaMap> Root;
    try {
        Root = LoadKartivaMap(text, QStringLiteral("/maps/album"));
    } catch (const Exception&) {
        return 0; // not XML: a clear error is the expected outcome
    }
    // The loader can also give null without throwing, and ReadAll would dereference it.
    if (!Root)
        return 0;
    // Has to run before the text is written below; after it, the round trip would cover only the
    // tree as loaded.
    ReadAll(Root.Get());
    // What the reads added must write and load again, with the folders made absolute.
    const ComPtr<IXMLKartivaMap> Copy = LoadKartivaMap(GetKartivaMapXMLAbsolute(Root.Get()), QStringLiteral("/other"));
    // The null test comes first, so Copy is not dereferenced when empty. The full map counts are
    // compared, without the 64 limit. abort makes libFuzzer record the input, and unlike assert it
    // stays active in release builds.
    if (!Copy || Copy->Get_MultiMap()->GetCount() != Root->Get_MultiMap()->GetCount())
        std::abort();
    return 0;
}
