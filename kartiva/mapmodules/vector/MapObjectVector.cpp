/*
 * Turns the vector tiles of a map description into a list of layers and draws that list into the
 * caller's graphics. LoadLayers builds the list for the map at mapIndex_, one nested list for each
 * tile, and drawing, the layer calls and the bounding boxes all share it. Draw rebuilds it for
 * each row it does not skip, while the layer calls load it only when it is missing or empty.
 * BoundingBox therefore drops the list before it asks for a map's table. The visibility chosen for
 * a layer lives in the list alone and goes with it at the next load.
 */
#include "kartiva/mapmodules/vector/MapObjectVector.h"

#include "common/maps/description/KartivaMapDocument.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "kartiva/mapmodules/vector/MapModuleDrawing.h"
#include "platform/com/ComObj.h"

#include <QPainter>

#include <cmath>

const char* const SNotAllowed = "Not allowed.";

namespace {

// Relies on the default floating-point rounding mode: 6.5 gives 6 and 7.5 gives 8.
int32_t Rounded(double Value)
{
    // To the nearest integer, halves to even, as sizes are stored.
    return int32_t(std::nearbyint(Value));
}

} // namespace

// Callers must test for null: LoadLayers and Draw turn it into an exception that names the tile,
// TransformMapBox moves on to the next tile.
ComPtr<IXMLGeo_area> FirstTileSection(IXMLVectorTile* Tile)
{
    const ComPtr<IXMLGeo_areaList> Sections = Tile->Get_Georeference()->Get_TileSection();
    if (Sections->GetCount() == 0)
        return nullptr;
    return Sections->Get_Item(0);
}

// Writes straight into the new object in the order point, line, area, text, so an early return
// hands back a partly set style and no error. With a bad line colour the point settings and the
// line's style and size are taken, while the line colour and everything for areas and text stay at
// the defaults.
ComPtr<IVectorObjectStyle> BuildVectorStyle(IXMLDrawingStyle* Style)
{
    const ComPtr<IVectorObjectStyle> S = CreateComObjectAs<IVectorObjectStyle>(CLSID_VectorObjectStyle);
    if (!Style)
        return S;
    const ComPtr<IXMLStyle_Point> P = Style->Get_style_Point();
    const ComPtr<IXMLStyle_Line> L = Style->Get_style_Line();
    const ComPtr<IXMLStyle_Area> A = Style->Get_style_Area();
    const ComPtr<IXMLStyle_Text> T = Style->Get_style_Text();
    // One variable serves all the conversions; it is stored only after a successful one, so a
    // failed text never reaches the style.
    int32_t V = 0;
    // Each integer in its turn; the first that does not convert ends the building.
    auto Int = [&V](const QString& Text) { return MapStyleInteger(Text, V); };
    const QString Type = P->Get_Type();
    S->Set_Point_Type(Type == QLatin1String("square") ? vptSquare : Type == QLatin1String("bitmap") ? vptBitmap : vptCircle);
    S->Set_Point_Size(Rounded(P->Get_Size()));
    if (!Int(P->Get_LineStyle()))
        return S;
    S->Set_Point_LineStyle(V);
    S->Set_Point_LineSize(Rounded(P->Get_LineSize()));
    if (!Int(P->Get_LineColor()))
        return S;
    S->Set_Point_LineColor(V);
    if (!Int(P->Get_FillStyle()))
        return S;
    S->Set_Point_FillStyle(V);
    if (!Int(P->Get_FillColor()))
        return S;
    S->Set_Point_FillColor(V);
    S->Set_Point_BitmapFile(P->Get_Bitmap());
    if (!Int(L->Get_LineStyle()))
        return S;
    S->Set_Line_Style(V);
    S->Set_Line_Size(Rounded(L->Get_LineSize()));
    if (!Int(L->Get_LineColor()))
        return S;
    S->Set_Line_Color(V);
    if (!Int(A->Get_LineStyle()))
        return S;
    S->Set_Area_LineStyle(V);
    S->Set_Area_LineSize(Rounded(A->Get_LineSize()));
    if (!Int(A->Get_LineColor()))
        return S;
    S->Set_Area_LineColor(V);
    if (!Int(A->Get_FillStyle()))
        return S;
    S->Set_Area_FillStyle(V);
    if (!Int(A->Get_FillColor()))
        return S;
    S->Set_Area_FillColor(V);
    S->Set_Text_FontName(T->Get_FontName());
    S->Set_Text_FontSize(Rounded(T->Get_FontSize()));
    if (!Int(T->Get_FontColor()))
        return S;
    S->Set_Text_FontColor(V);
    if (!Int(T->Get_FontStyle()))
        return S;
    S->Set_Text_FontStyle(V);
    return S;
}

// Scales each coordinate about the section's centre, then adds the offset, changing the four
// values in place. With centre 100, scale 2 and offset 5, the coordinate 110 becomes (110 - 100) *
// 2 + 100 + 5 = 125. Without any tile section the box stays as it was.
void TransformMapBox(IXMLMap* Map, double& Left, double& Top, double& Right, double& Bottom)
{
    const ComPtr<IXMLVectorTileList> Tiles = Map->Get_VectorTile();
    for (int t = 0; t < Tiles->GetCount(); ++t) {
        const ComPtr<IXMLGeo_area> S = FirstTileSection(Tiles->Get_Item(t).Get());
        if (!S)
            continue;
        auto X = [&S](double V) { return (V - S->Get_CenterOffsetX()) * S->Get_ScaleX() + S->Get_CenterOffsetX() + S->Get_OffsetX(); };
        auto Y = [&S](double V) { return (V - S->Get_CenterOffsetY()) * S->Get_ScaleY() + S->Get_CenterOffsetY() + S->Get_OffsetY(); };
        Left = X(Left), Right = X(Right), Top = Y(Top), Bottom = Y(Bottom);
        return;
    }
}

TMapObjectVector::TMapObjectVector(IMapConfig* Config)
{
    if (!Config)
        OleError(E_POINTER);
    // Serves only as a type check: a configuration without the vector interface is refused here,
    // and the work goes on through the general interface.
    ComPtr<IMapConfigVector> Own;
    OleCheck(Config->QueryInterface(IMapConfigVector::IID, reinterpret_cast<void**>(Own.ReleaseAndGetAddressOf())));
    mapConfig_ = Config;
    description_ = Config->Get_MapSchema();
    if (!description_ || description_->Get_MultiMap()->GetCount() == 0)
        throw Exception(QStringLiteral("The map description has no map"));
    currentMap_ = description_->Get_MultiMap()->Get_Item(0);
    operations_ = CreateComObject(CLSID_VectorOperations);
}

void TMapObjectVector::LoadLayers()
{
    if (!layers_)
        layers_ = CreateComObjectAs<IVectorList>(CLSID_VectorList);
    // The list object is reused between loads; without this the tiles of the last map would be
    // drawn along with the new ones.
    layers_->Clear();
    try {
        layers_->Set_Epsg(QString::number(description_->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG()));
    } catch (const Exception&) {
        layers_->Set_Epsg(QString());
    }
    layers_->Get_DrawStyle()->Assign_(BuildVectorStyle(description_->Get_DefaultSyle().Get()).Get(), false);
    layers_->BeginUpdate();
    // Ends the update on every way out, since the loop below can leave by an exception.
    struct EndUpdate {
        IVectorList* L;
        ~EndUpdate() { L->EndUpdate(); }
    } Guard{layers_.Get()};
    // Taken by mapIndex_ and not from currentMap_, because Draw changes only the index when it
    // loads the map of a row.
    const ComPtr<IXMLMap> Map = description_->Get_MultiMap()->Get_Item(mapIndex_);
    const ComPtr<IXMLVectorTileList> Tiles = Map->Get_VectorTile();
    const QString Folder = ExpandMapFolder(description_->Get_Directory(), Map->Get_Directory());
    // Backwards, so tiles 0, 1, 2 become layers 2, 1, 0. Draw paints the layers in list order,
    // which puts the first tile on top, and the index given to MultiLayerSelect counts from the
    // last tile.
    for (int t = Tiles->GetCount() - 1; t >= 0; --t) {
        const ComPtr<IXMLVectorTile> Tile = Tiles->Get_Item(t);
        const ComPtr<IVectorList> Prototype = CreateComObjectAs<IVectorList>(CLSID_VectorList);
        // From here on the settings go to the object that Add returns and not to the prototype
        // passed in.
        const ComPtr<IVectorObject> Added = layers_->Add(Prototype.Get());
        ComPtr<IVectorList> Layer;
        OleCheck(Added->QueryInterface(IVectorList::IID, reinterpret_cast<void**>(Layer.ReleaseAndGetAddressOf())));
        Layer->Set_Name(Map->Get_Name());
        Layer->Set_ValidFrom(Map->Get_FromDate());
        Layer->Set_ValidTo(Map->Get_ToDate());
        Layer->Set_Selectable(Tile->Get_obj_selectable());
        if (Tile->Get_obj_parentdrawing())
            Layer->Get_DrawStyle()->Clear();
        else
            Layer->Get_DrawStyle()->Assign_(BuildVectorStyle(Tile->Get_Style().Get()).Get(), false);
        const ComPtr<IXMLGeo_area> Section = FirstTileSection(Tile.Get());
        if (!Section)
            throw Exception(QStringLiteral("The vector tile %1 has no tile section").arg(Tile->Get_RelFilePath()));
        // By extension: the library's file type 1 is the shapefile, which would never read a DXF tile.
        Layer->ReadVectorFile(Folder + Tile->Get_RelFilePath(), 0, Section->Get_OffsetX(), Section->Get_OffsetY(),
                              Section->Get_ScaleX());
    }
}

// Each row draws all visible layers of its map into the row's rectangle; the tile index only picks
// the tile that is checked for a section. An exception in a later row leaves the earlier rows
// painted.
void TMapObjectVector::Draw(intptr_t pGraphics, const Variant& drawRect, int32_t dWidth, int32_t dHeight,
                            int32_t quality, int32_t opacity, bool useSymbolic, IDrawCallback* callback)
{
    const std::vector<TMapDrawRow> Rows = ReadMapDrawRows(drawRect);
    const ComPtr<IXMLMapList> Maps = description_->Get_MultiMap();
    for (const TMapDrawRow& Row : Rows) {
        if (Row.Width == 0 || Row.Height == 0)
            continue;
        const ComPtr<IXMLMap> Map = Maps->Get_Item(Row.MapIndex);
        const ComPtr<IXMLVectorTile> Tile = Map->Get_VectorTile()->Get_Item(Row.TileIndex);
        if (!FirstTileSection(Tile.Get()))
            throw Exception(QStringLiteral("The vector tile %1 has no tile section").arg(Tile->Get_RelFilePath()));
        // LoadLayers reads mapIndex_, so the row's map is put there for the call and the selected
        // one is restored on both ways out. Drawing thus does not change what Get_MapIndex
        // reports.
        const int32_t Selected = mapIndex_;
        mapIndex_ = Row.MapIndex;
        try {
            LoadLayers();
        } catch (...) {
            mapIndex_ = Selected;
            throw;
        }
        mapIndex_ = Selected;
        const TDoubleRect Source = layers_->Get_BoundingBox();
        // The start is cut and the end rounded up, so a row at x 11.5 with width 60 covers 11 to
        // 72.
        const TIntegerRect Target{int32_t(std::trunc(Row.X)), int32_t(std::trunc(Row.Y)),
                                  int32_t(std::ceil(Row.X + Row.Width)), int32_t(std::ceil(Row.Y + Row.Height))};
        // One short side is enough: 40 by 200 gives the symbol, 48 by 48 the map. The layers are
        // loaded before this choice, so a symbol row also leaves its map in the list.
        if (useSymbolic && (Target.Right - Target.Left <= 47 || Target.Bottom - Target.Top <= 47)) {
            DrawMapSymbol(pGraphics, Target.Left, Target.Top, Target.Right, Target.Bottom);
            continue;
        }
        // Locked after the load and for this row only; the guard below unlocks at the end of the
        // pass or on an exception. A null callback is allowed.
        if (callback)
            callback->Lock();
        struct Unlock {
            IDrawCallback* C;
            ~Unlock()
            {
                if (C)
                    C->Unlock();
            }
        } Guard{callback};
        if (!description_->Get_Options()->Get_opt_transparent()) {
            int32_t Color = int32_t(0xFFFFFFFF);
            const QString Background = description_->Get_DefaultSyle()->Get_background();
            if (!Background.isEmpty() && !MapStyleInteger(Background, Color))
                throw Exception(QStringLiteral("\"%1\" is no valid integer value").arg(Background));
            DrawMapOutline(pGraphics, dWidth, dHeight, uint32_t(Color));
        }
        // As large as the whole drawing and not as the row, because Target is given in the
        // drawing's coordinates. A zero or negative size is raised to one pixel.
        const std::unique_ptr<TKorGraphic> Picture =
            TKorGraphic::CreateNew(std::max(dWidth, 1), std::max(dHeight, 1), PixelFormat32bppARGB);
        {
            const std::unique_ptr<TKorCanvas> Canvas = TKorCanvas::CreateForGraphic(Picture.get());
            Canvas->Clear(0);
            QPainter* DC = Canvas->GetDC();
            const ComPtr<IVectorObjectStyle> Default = layers_->Get_DrawStyle();
            for (int i = 0; i < layers_->Get_Count(); ++i) {
                const ComPtr<IVectorObject> Layer = layers_->Get_VectorObject(i);
                if (!Layer->Get_DrawVisible())
                    continue;
                ComPtr<IVectorList> List;
                OleCheck(Layer->QueryInterface(IVectorList::IID, reinterpret_cast<void**>(List.ReleaseAndGetAddressOf())));
                List->Draw(Source, reinterpret_cast<intptr_t>(DC), Target, quality, Default.Get());
            }
            Canvas->ReleaseDC(DC);
        }
        CompositeMapPicture(pGraphics, Picture.get(), opacity);
    }
}

void TMapObjectVector::ReleaseBuffers()
{
    mapConfig_->ReleaseBuffers();
    layers_ = nullptr;
}

void TMapObjectVector::OptimalBitmapParams(int32_t& bitsPerPixel, int32_t& palette)
{
    bitsPerPixel = 24;
    palette = 0;
}

void TMapObjectVector::InitDecryption(const QString&)
{
    throw EOleException(QString::fromLatin1(SNotAllowed), E_NOTIMPL, QString::fromLatin1(SKartivaMapVectorLibName));
}

int32_t TMapObjectVector::MultiLayerCount()
{
    if (!HaveLayers())
        LoadLayers();
    return layers_->Get_Count();
}

void TMapObjectVector::MultiLayerSelect(int32_t index, bool select)
{
    if (!HaveLayers())
        LoadLayers();
    layers_->Get_VectorObject(index)->Set_DrawVisible(select);
}

// The box is that of the whole list, so every row carries the same values in columns 2 to 5.
// Loading stands outside the try: its errors reach the caller, while a later one gives false and
// leaves config empty.
bool TMapObjectVector::MultiLayerConfig(Variant& config)
{
    config = Variant();
    if (!HaveLayers())
        LoadLayers();
    try {
        const TDoubleRect Box = layers_->Get_BoundingBox();
        double Left = Box.Left, Top = Box.Top, Right = Box.Right, Bottom = Box.Bottom;
        TransformMapBox(currentMap_.Get(), Left, Top, Right, Bottom);
        const int32_t Count = layers_->Get_Count();
        SafeArray Table = SafeArray::Create2(VT_VARIANT, 0, Count - 1, 0, 7);
        for (int32_t i = 0; i < Count; ++i) {
            ComPtr<IVectorList> Layer;
            OleCheck(layers_->Get_VectorObject(i)->QueryInterface(IVectorList::IID,
                                                                   reinterpret_cast<void**>(Layer.ReleaseAndGetAddressOf())));
            Table.Put({i, 0}, Variant::FromDate(Layer->Get_ValidFrom()));
            Table.Put({i, 1}, Variant::FromDate(Layer->Get_ValidTo()));
            Table.Put({i, 2}, Variant(Left));
            Table.Put({i, 3}, Variant(Right));
            Table.Put({i, 4}, Variant(Top));
            Table.Put({i, 5}, Variant(Bottom));
            Table.Put({i, 6}, Variant(Layer->Get_Name()));
            Table.Put({i, 7}, Variant(Layer->Get_DrawVisible()));
        }
        config = Variant(std::move(Table));
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// An index out of range is ignored and the selection stays. The index and currentMap_ change
// together, but the loaded list is left alone.
void TMapObjectVector::Set_MapIndex(int32_t Value)
{
    const ComPtr<IXMLMapList> Maps = description_->Get_MultiMap();
    if (Value < 0 || Value >= Maps->GetCount())
        return;
    mapIndex_ = Value;
    currentMap_ = Maps->Get_Item(Value);
}

// MapBoundingBox calls back with the index of a map whose table it needs. Each call moves the
// selection and nothing moves it back, so the last map asked for stays selected.
bool TMapObjectVector::BoundingBox(int32_t idx, bool locale, TMapBox& Box)
{
    return MapBoundingBox(description_.Get(), idx, locale, Box, [this](int32_t Map, Variant& Table) {
        Set_MapIndex(Map);
        // The table of this map, not of the one loaded before.
        layers_ = nullptr;
        return MultiLayerConfig(Table);
    });
}

ComPtr<ICoordConv> TMapObjectVector::Get_CoordConv()
{
    return nullptr;
}
