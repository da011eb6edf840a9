/*
 * Draws the rows of a map request: Load makes the row's drawing current, and RenderRow paints it
 * into a picture of its own that is then composited onto the target. The layer methods work on
 * tile 0 of the map at mapIndex_ and share the one loaded drawing with Draw, so they call Load
 * first. The drawing is held as a plain pointer obtained from the reader, so it must be cleared
 * before the reader is replaced.
 */
#include "kartiva/mapmodules/cad/MapObjectCAD.h"

#include "common/maps/description/KartivaMapDocument.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "kartiva/mapmodules/vector/MapModuleDrawing.h"
#include "kartiva/mapmodules/vector/MapObjectVector.h"
#include "platform/com/ComObj.h"

#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace {

// Holds the callback's lock for one scope and gives it back on exceptions too. A null callback is
// allowed. Copying is ruled out because a copy would unlock a second time.
struct TCallbackLock {
    IDrawCallback* C;
    explicit TCallbackLock(IDrawCallback* Callback) : C(Callback)
    {
        if (C)
            C->Lock();
    }
    ~TCallbackLock()
    {
        if (C)
            C->Unlock();
    }
    TCallbackLock(const TCallbackLock&) = delete;
    TCallbackLock& operator=(const TCallbackLock&) = delete;
};

} // namespace

TMapObjectCAD::TMapObjectCAD(IMapConfig* Config)
{
    if (!Config)
        OleError(E_POINTER);
    ComPtr<IMapConfigCAD> Own;
    // The queried pointer is not used further: the query only makes sure that the configuration
    // belongs to this module, and raises otherwise.
    OleCheck(Config->QueryInterface(IMapConfigCAD::IID, reinterpret_cast<void**>(Own.ReleaseAndGetAddressOf())));
    mapConfig_ = Config;
    description_ = Config->Get_MapSchema();
    if (description_ && description_->Get_MultiMap()->GetCount() > 0)
        currentMap_ = description_->Get_MultiMap()->Get_Item(0);
}

void TMapObjectCAD::Load(int32_t Map, int32_t Tile)
{
    // The image is part of the test because ReleaseBuffers clears it and keeps the indexes; the
    // same pair is then loaded again.
    if (!description_ || (Map == loadedMap_ && Tile == loadedTile_ && image_))
        return;
    loadedMap_ = Map;
    loadedTile_ = Tile;
    // Cleared before anything can fail, so the previous drawing is never shown under the new
    // indexes.
    image_ = nullptr;
    try {
        const ComPtr<IXMLMap> M = description_->Get_MultiMap()->Get_Item(Map);
        if (!M)
            throw Exception(QStringLiteral("No map %1").arg(Map));
        const ComPtr<IXMLVectorTile> T = M->Get_VectorTile()->Get_Item(Tile);
        if (!T)
            throw Exception(QStringLiteral("No drawing %1").arg(Tile));
        const QString Folder = ExpandMapFolder(description_->Get_Directory(), M->Get_Directory());
        const QString Name = T->Get_RelFilePath();
        const QString Ext = QFileInfo(Name).suffix().toLower();
        // A reader is kept while the extension stays the same: two DXF tiles in a row share one, a
        // following SVG tile gets a new one.
        if (!reader_ || Ext != readerExtension_) {
            reader_ = CreateCADReader(Ext);
            readerExtension_ = Ext;
        }
        if (!reader_)
            throw Exception(QStringLiteral("No reader for %1").arg(Name));
        reader_->Open(Folder, Name, Map, Tile, description_.Get());
        ++loads_;
        platform::cad::Drawing* Image = reader_->GetImage();
        Image->SetBackgroundFill(true);
        image_ = Image;
    } catch (const Exception&) {
        // A drawing that cannot be loaded is not drawn and reports nothing.
        image_ = nullptr;
        // A failure is not remembered, so the next request for this drawing tries the file again.
        loadedMap_ = loadedTile_ = -1;
    }
}

void TMapObjectCAD::Draw(intptr_t pGraphics, const Variant& drawRect, int32_t dWidth, int32_t dHeight, int32_t,
                         int32_t opacity, bool useSymbolic, IDrawCallback* callback)
{
    const std::vector<TMapDrawRow> Rows = ReadMapDrawRows(drawRect);
    for (const TMapDrawRow& Row : Rows) {
        if (Row.Width == 0 || Row.Height == 0)
            continue;
        // The right and bottom edges are rounded up so that no part is cut off: X 10.4 with width
        // 20.3 gives 10 to 31. Halves at the left and top go to the even number in the default
        // rounding mode.
        const int Left = int(std::nearbyint(Row.X)), Top = int(std::nearbyint(Row.Y));
        const int Right = int(std::ceil(Row.X + Row.Width)), Bottom = int(std::ceil(Row.Y + Row.Height));
        // One side of 47 pixels or less is enough for the symbol. The test precedes Load, so such
        // rows open no file.
        if (useSymbolic && (Right - Left <= 47 || Bottom - Top <= 47)) {
            DrawMapSymbol(pGraphics, Left, Top, Right, Bottom);
            continue;
        }
        {
            // The lock ends with this block, before RenderRow takes its own and before progress is
            // reported.
            const TCallbackLock Guard(callback);
            Load(Row.MapIndex, Row.TileIndex);
        }
        if (image_)
            RenderRow(pGraphics, QRectF(Left, Top, Right - Left, Bottom - Top), dWidth, dHeight, opacity, callback);
        // An abort is noticed only once the next progress time has come; the remaining rows are
        // then left out.
        if (callback && LocalNow() >= callback->Get_NextDrawProgress()) {
            if (callback->Get_Aborted())
                break;
            // The row is not rendered again: a second composite would make it more opaque.
            callback->DrawProgress(-1, pGraphics);
        }
    }
}

void TMapObjectCAD::RenderRow(intptr_t Target, const QRectF& Rect, int32_t dWidth, int32_t dHeight, int32_t Opacity,
                              IDrawCallback* Callback)
{
    const TCallbackLock Guard(Callback);
    const bool Transparent = description_->Get_Options()->Get_opt_transparent();
    // Set for each row, as Load switches the fill on for every newly loaded drawing.
    image_->SetBackgroundFill(!Transparent);
    if (!Transparent) {
        const QString Background = description_->Get_DefaultSyle()->Get_background();
        int32_t Color = 0;
        // An empty background text draws no outline, while a text that is no integer raises and
        // ends the whole Draw call.
        if (!Background.isEmpty()) {
            if (!MapStyleInteger(Background, Color))
                throw Exception(QStringLiteral("\"%1\" is no valid integer value").arg(Background));
            DrawMapOutline(Target, dWidth, dHeight, uint32_t(Color));
        }
    }
    // The picture has the size of the whole target, not of the row, so Rect can be used without
    // shifting. Sizes below 1 are raised to 1.
    const std::unique_ptr<TKorGraphic> Picture =
        TKorGraphic::CreateNew(std::max(dWidth, 1), std::max(dHeight, 1), PixelFormat32bppARGB);
    {
        // Starts fully transparent, so only what the drawing paints reaches the target. The inner
        // block destroys the canvas before the picture is composited.
        const std::unique_ptr<TKorCanvas> Canvas = TKorCanvas::CreateForGraphic(Picture.get());
        Canvas->Clear(0);
        QPainter* DC = Canvas->GetDC();
        // The drawing may change the painter's state; saving it lets the canvas get its painter
        // back as it was.
        DC->save();
        image_->Draw(*DC, Rect);
        DC->restore();
        Canvas->ReleaseDC(DC);
    }
    CompositeMapPicture(Target, Picture.get(), Opacity);
}

void TMapObjectCAD::ReleaseBuffers()
{
    mapConfig_->ReleaseBuffers();
    image_ = nullptr;
}

void TMapObjectCAD::OptimalBitmapParams(int32_t& bitsPerPixel, int32_t& palette)
{
    bitsPerPixel = 24;
    palette = 0;
}

void TMapObjectCAD::InitDecryption(const QString&)
{
    throw EOleException(QString::fromLatin1(SNotAllowed), E_NOTIMPL, QString::fromLatin1(SKartivaMapCADLibName));
}

// -1 means that no drawing could be loaded, 0 a drawing without layers.
int32_t TMapObjectCAD::MultiLayerCount()
{
    Load(mapIndex_, 0);
    return image_ ? int32_t(image_->Layers().size()) : -1;
}

void TMapObjectCAD::MultiLayerSelect(int32_t index, bool select)
{
    Load(mapIndex_, 0);
    if (image_ && index >= 0 && index < image_->Layers().size())
        image_->SetLayerVisible(index, select);
}

// Returns a table with one row per layer and the columns 0 to 7: from date, to date, left, right,
// top, bottom, name and visibility. Dates and box are the same in each row, as they belong to the
// map and the whole drawing.
bool TMapObjectCAD::MultiLayerConfig(Variant& config)
{
    config = Variant();
    Load(mapIndex_, 0);
    if (!image_ || !currentMap_)
        return false;
    const platform::cad::Point3 First = image_->FirstCorner(), Second = image_->SecondCorner();
    double Left = First.X, Top = First.Y, Right = Second.X, Bottom = Second.Y;
    const ComPtr<IXMLVectorTileList> Tiles = currentMap_->Get_VectorTile();
    // The corners are in drawing units and stay so unless the first tile has a section to
    // transform them by.
    if (Tiles->GetCount() > 0 && FirstTileSection(Tiles->Get_Item(0).Get()))
        TransformMapBox(currentMap_.Get(), Left, Top, Right, Bottom);
    const QStringList Layers = image_->Layers();
    const int32_t N = int32_t(Layers.size());
    if (N == 0 && Left == 0 && Top == 0 && Right == 0 && Bottom == 0)
        return false;
    // The bounds are inclusive: three layers give rows 0 to 2, and no layers still give row 0.
    SafeArray Table = SafeArray::Create2(VT_VARIANT, 0, std::max(N, 1) - 1, 0, 7);
    for (int32_t i = 0; i < std::max(N, 1); ++i) {
        Table.Put({i, 0}, Variant::FromDate(currentMap_->Get_FromDate()));
        Table.Put({i, 1}, Variant::FromDate(currentMap_->Get_ToDate()));
        Table.Put({i, 2}, Variant(Left));
        Table.Put({i, 3}, Variant(Right));
        Table.Put({i, 4}, Variant(Top));
        Table.Put({i, 5}, Variant(Bottom));
        // A drawing without layers is one layer named after the map.
        Table.Put({i, 6}, Variant(N > 0 ? Layers[i] : currentMap_->Get_Name()));
        Table.Put({i, 7}, Variant(N > 0 ? image_->LayerVisible(i) : true));
    }
    config = Variant(std::move(Table));
    return true;
}

// An index out of range leaves the selection as it is, and the map selected before is loaded.
void TMapObjectCAD::Set_MapIndex(int32_t Value)
{
    if (description_) {
        const ComPtr<IXMLMapList> Maps = description_->Get_MultiMap();
        if (Value >= 0 && Value < Maps->GetCount()) {
            mapIndex_ = Value;
            currentMap_ = Maps->Get_Item(Value);
        }
    }
    Load(mapIndex_, 0);
}

ComPtr<ICoordConv> TMapObjectCAD::Get_CoordConv()
{
    return nullptr;
}

bool TMapObjectCAD::BoundingBox(int32_t idx, bool locale, TMapBox& Box)
{
    if (!description_)
        return false;
    // The callback selects the requested map through Set_MapIndex, so that map stays the current
    // one after the call.
    return MapBoundingBox(description_.Get(), idx, locale, Box, [this](int32_t Map, Variant& Table) {
        Set_MapIndex(Map);
        return MultiLayerConfig(Table);
    });
}
