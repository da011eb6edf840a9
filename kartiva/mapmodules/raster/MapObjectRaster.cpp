/*
 * Draws a map's tiles into an off-screen buffer and lays that buffer over the caller's surface.
 * Draw turns the frame into rows and requests their tiles from the shared loader under a 64-bit
 * key; the loader's callback unpacks the key and has TRasterTileSource read the tile. The
 * requested and visible key lists record what the object holds in the loader, so each entry must
 * be matched by one CancelRequest. The tile source has its own locks and is shared with the
 * callbacks, which do not touch the map object itself.
 */
#include "kartiva/mapmodules/raster/MapObjectRaster.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "common/maps/description/TileCipher.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/ComObj.h"
#include "platform/imaging/Drawing.h"

#include <QFileInfo>

#include <mutex>

const char* const SUnknownAlgorithm = "Unknown algorithm";

// The tiles of one description as the loader's callbacks load them: the last reader
// (used by one load at a time), the cipher and the sample tile.
class TRasterTileSource {
public:
    explicit TRasterTileSource(ComPtr<IXMLKartivaMap> Description) : description_(std::move(Description)) {}

    // The tile's picture, or none when it cannot be loaded.
    std::unique_ptr<TKorGraphic> LoadTile(int MapIndex, int TileIndex)
    {
        // Held for the whole load, because the reader, its extension and the cipher are shared by
        // all callers.
        std::lock_guard Guard(readerLock_);
        if (!description_)
            return nullptr;
        const QString Name =
            description_->Get_MultiMap()->Get_Item(MapIndex)->Get_RasterTile()->Get_Item(TileIndex)->Get_RelFilePath();
        const QString Ext = QFileInfo(Name).suffix().toLower();
        // The reader is kept while the suffix stays the same; a.PNG and b.png share one because
        // the suffix is lower-cased. If no reader was made, reader_ is empty and the next load
        // asks again.
        if (!reader_ || Ext != readerExtension_) {
            reader_ = CreateRasterReader(Ext);
            readerExtension_ = Ext;
        }
        if (!reader_)
            return nullptr;
        // The cipher pointer is null until InitDecryption has accepted a key.
        reader_->OpenTile(description_.Get(), MapIndex, TileIndex, cipher_.get());
        return reader_->GetGraphic();
    }

    // The first tile of the description that loads; none when none does.
    TKorGraphic* SampleTile()
    {
        // Lock order: sampleLock_ first, then readerLock_. Taking them the other way round
        // elsewhere could deadlock.
        std::lock_guard Guard(sampleLock_);
        if (sampleTile_ || sampleTried_)
            return sampleTile_.get();
        // Set before the search, so that a search that finds nothing is not repeated on each call.
        sampleTried_ = true;
        std::unique_lock Reading(readerLock_);
        const int Maps = description_ ? description_->Get_MultiMap()->GetCount() : 0;
        // LoadTile takes readerLock_ itself and std::mutex is not recursive, so the lock must be
        // free before the loop calls it.
        Reading.unlock();
        for (int m = 0; m < Maps && !sampleTile_; ++m) {
            Reading.lock();
            const int Tiles = description_->Get_MultiMap()->Get_Item(m)->Get_RasterTile()->GetCount();
            Reading.unlock();
            for (int t = 0; t < Tiles && !sampleTile_; ++t) {
                try {
                    sampleTile_ = LoadTile(m, t);
                } catch (const Exception&) {
                    // On to the next tile.
                }
            }
        }
        // The source keeps ownership and does not replace the tile, so the pointer holds as long
        // as the source does.
        return sampleTile_.get();
    }

    // Keys the cipher first and attaches it only when the key was taken, so that a
    // refused key leaves the way open for a later, valid one.
    void InitDecryption(const QString& Key)
    {
        // The first accepted key stays: an empty key, or any key after an accepted one, returns
        // without effect.
        std::lock_guard Guard(readerLock_);
        if (Key.isEmpty() || cipher_)
            return;
        try {
            cipher_ = std::make_unique<TCipher>(TileKeyBytes(Key));
        } catch (const platform::crypto::ECryptoError&) {
            throw EOleException(QString::fromLatin1(SUnknownAlgorithm), E_FAIL, QString::fromLatin1(SKartivaMapRasterLibName));
        }
    }

private:
    ComPtr<IXMLKartivaMap> description_;
    // Guards the reader, its extension, the cipher and the walks through the description.
    std::mutex readerLock_;
    // Guards sampleTile_ and sampleTried_; held through the whole search, so a second caller waits
    // for its result.
    std::mutex sampleLock_;
    ComPtr<IMapReader> reader_;
    QString readerExtension_;
    std::unique_ptr<TCipher> cipher_;
    std::unique_ptr<TKorGraphic> sampleTile_;
    bool sampleTried_ = false;
};

namespace {

// One row of the draw frame: where the tile goes in the buffer, and which tile it is. A width or
// height of zero or less means the tile is requested but not drawn.
struct TDrawRow {
    double X = 0, Y = 0, Width = 0, Height = 0;
    int32_t MapIndex = 0, TileIndex = 0;
};

// Packs both indexes into one loader key, the map in the low 32 bits and the tile in the high 32.
// Map 2, tile 3 gives 3 * 4294967296 + 2 = 12884901890. The cast through uint32_t keeps a negative
// map index from spreading its sign into the tile half. The load callback in the constructor must
// unpack the same way.
int64_t TileKey(int32_t MapIndex, int32_t TileIndex)
{
    return int64_t(uint32_t(MapIndex)) | (int64_t(TileIndex) << 32);
}

// Reads the frame as a table with rows in dimension 1 and, in dimension 2, the columns X, Y,
// Width, Height, map index and tile index. Anything but two dimensions and six columns raises; a
// table without rows gives an empty vector.
std::vector<TDrawRow> ReadDrawRows(const Variant& Frame)
{
    if (!Frame.IsArray() || Frame.Array().DimCount() != 2)
        throw Exception(QStringLiteral("The draw frame is no table of six columns"));
    const SafeArray& A = Frame.Array();
    // Columns are counted from the array's own lower bound, so 0 to 5 and 1 to 6 both work.
    const int32_t C0 = A.LowBound(2);
    if (A.HighBound(2) - C0 + 1 != 6)
        throw Exception(QStringLiteral("The draw frame is no table of six columns"));
    std::vector<TDrawRow> Rows;
    for (int32_t r = A.LowBound(1); r <= A.HighBound(1); ++r) {
        auto Cell = [&](int c) { return A.Get({r, C0 + c}).Deref(); };
        Rows.push_back({Cell(0).AsDouble(), Cell(1).AsDouble(), Cell(2).AsDouble(), Cell(3).AsDouble(),
                        Cell(4).AsInteger(), Cell(5).AsInteger()});
    }
    return Rows;
}

// Removes Key from List when it is there; tells whether it was.
bool TakeKey(TIntegerList& List, int64_t Key)
{
    // Takes out a single occurrence: a tile listed twice holds two requests, and each must be
    // matched separately.
    const int At = List.IndexOf(Key);
    if (At < 0)
        return false;
    List.Delete(At);
    return true;
}

// Expects a box that starts inverted, with its minima above its maxima, so that the first point
// sets all four sides.
void ExtendBox(TMapBox& Box, double X, double Y)
{
    Box.minX = std::min(Box.minX, X);
    Box.maxX = std::max(Box.maxX, X);
    Box.minY = std::min(Box.minY, Y);
    Box.maxY = std::max(Box.maxY, Y);
}

} // namespace

// Checks its inputs before it registers the loader class as its last step: when a check raises,
// the destructor does not run, and nothing is left registered.
TMapObjectRaster::TMapObjectRaster(IMapConfig* Config, IObjectLoader* Loader)
{
    if (!Config)
        OleError(E_POINTER);
    if (!Loader)
        throw Exception(QStringLiteral("The map module has no object loader"));
    mapConfig_ = Config;
    description_ = Config->Get_MapSchema();
    if (!description_ || description_->Get_MultiMap()->GetCount() == 0)
        throw Exception(QStringLiteral("The map description has no map"));
    currentMap_ = description_->Get_MultiMap()->Get_Item(0);
    source_ = std::make_shared<TRasterTileSource>(description_);
    loader_ = Loader;
    // The callbacks capture this copy and not the object, so they keep the source alive on their
    // own.
    const std::shared_ptr<TRasterTileSource> Source = source_;
    loaderClass_ = loader_->RegisterClass(
        [Source](TObject*, TObjLoadParams& Params) {
            // Reports the sample tile's memory size, whichever tile is asked about; without a
            // sample, Params.Size is left as it came.
            if (TKorGraphic* Sample = Source->SampleTile())
                Params.Size = uint64_t(Sample->GetMemorySize());
        },
        nullptr,
        [Source](TObject*, TObjLoadParams& Params) {
            // Undoes TileKey: the low half is the map index, the high half the tile index.
            const int64_t Key = Params.Key.AsInt64();
            try {
                std::unique_ptr<TKorGraphic> Tile = Source->LoadTile(int32_t(uint32_t(Key)), int32_t(Key >> 32));
                if (!Tile)
                    return;
                // The size must be read before the move, which leaves Tile empty.
                Params.Size = uint64_t(Tile->GetMemorySize());
                Params.Object = std::move(Tile);
            } catch (const Exception&) {
                // A tile that cannot be loaded is not drawn.
            }
        },
        50, false, false, false);
}

// Gives back each request still recorded in the two lists and only then unregisters the class,
// since the cancels name it.
TMapObjectRaster::~TMapObjectRaster()
{
    if (loader_) {
        loader_->BeginAccess();
        for (const TIntegerList* List : {&visibleKeys_, &requestedKeys_})
            for (int i = 0; i < List->Count(); ++i)
                loader_->CancelRequest(loaderClass_, Variant(static_cast<long long>(List->GetValue(i))));
        loader_->UnregisterClass(loaderClass_);
        loader_->EndAccess();
    }
    buffer_.reset();
    if (mapConfig_)
        mapConfig_->ReleaseBuffers();
}

// Rebuilds the buffer only when the view has changed, then composites it. A repaint of the same
// view, or a change of opacity alone, costs just the composite.
void TMapObjectRaster::Draw(intptr_t pGraphics, const Variant& drawRect, int32_t dWidth, int32_t dHeight,
                            int32_t quality, int32_t opacity, bool, IDrawCallback* callback)
{
    const Variant Frame = drawRect.Deref();
    std::vector<TDrawRow> Rows;
    if (!Frame.IsEmpty() && !Frame.IsNull())
        Rows = ReadDrawRows(Frame);
    if (Rows.empty()) {
        // Nothing to place: the next frame rebuilds; what the buffer holds is shown as it is.
        keyX_ = keyY_ = keyWidth_ = keyHeight_ = 0;
        keyMap_ = keyTile_ = -1;
        Composite(pGraphics, 255, callback);
        return;
    }
    // One row identifies the view: the first with a non-zero size, or the last row when there is
    // none. If the map scrolls by 10 pixels, that row's X differs from keyX_ and the buffer is
    // rebuilt.
    const auto Key = std::find_if(Rows.begin(), Rows.end(), [](const TDrawRow& R) { return R.Width != 0 && R.Height != 0; });
    const TDrawRow& K = Key != Rows.end() ? *Key : Rows.back();
    const bool Rebuild = !buffer_ || K.X != keyX_ || K.Y != keyY_ || K.Width != keyWidth_ || K.Height != keyHeight_
                         || K.MapIndex != keyMap_ || K.TileIndex != keyTile_ || quality != keyQuality_;
    if (Rebuild) {
        keyX_ = K.X, keyY_ = K.Y, keyWidth_ = K.Width, keyHeight_ = K.Height;
        keyMap_ = K.MapIndex, keyTile_ = K.TileIndex;
        TIntegerList OldVisible, OldRequested;
        // The old lists hold the requests of the previous frame. If that frame requested tiles A
        // and B and this one lists B and C, B is taken over without a new request, C is requested,
        // and A is left in the old list to be cancelled below.
        OldVisible.Assign(visibleKeys_);
        OldRequested.Assign(requestedKeys_);
        visibleKeys_.Clear();
        requestedKeys_.Clear();
        loader_->BeginAccess();
        // Ends the access on any way out of the block, also when a row raises.
        struct EndAccess {
            IObjectLoader* L;
            ~EndAccess() { L->EndAccess(); }
        } Guard{loader_.Get()};
        buffer_.reset();
        // At least one pixel each way, so a surface of size zero still gets a buffer.
        buffer_ = TKorGraphic::CreateNew(std::max(dWidth, 1), std::max(dHeight, 1), PixelFormat32bppARGB);
        for (const TDrawRow& Row : Rows) {
            const int64_t TileKeyValue = TileKey(Row.MapIndex, Row.TileIndex);
            const Variant VKey(static_cast<long long>(TileKeyValue));
            // Each row reached holds one request under requestedKeys_, drawn or not.
            if (!TakeKey(OldRequested, TileKeyValue))
                loader_->Request(loaderClass_, VKey);
            requestedKeys_.Add(TileKeyValue);
            if (Row.Width <= 0 || Row.Height <= 0)
                continue;
            // A tile that is drawn holds a second request of its own, so it appears in both lists
            // and is cancelled once for each.
            if (!TakeKey(OldVisible, TileKeyValue))
                loader_->Request(loaderClass_, VKey);
            visibleKeys_.Add(TileKeyValue);
            // A tile that is not available yields null and leaves its place unpainted. One that is
            // returned must be unlocked after drawing, which Release does even if drawing raises.
            if (TObject* Object = loader_->GetObject(loaderClass_, VKey, true)) {
                struct Unlock {
                    IObjectLoader* L;
                    uint16_t C;
                    const Variant& K;
                    ~Unlock() { L->UnlockObject(C, K); }
                } Release{loader_.Get(), loaderClass_, VKey};
                if (auto* Tile = dynamic_cast<TKorGraphic*>(Object)) {
                    // The whole tile is scaled into the row's rectangle; only the low eight bits
                    // of quality are passed on.
                    TGPRectF Source{0, 0, float(Tile->GetWidth()), float(Tile->GetHeight())};
                    TGPRectF Dest{float(Row.X), float(Row.Y), float(Row.Width), float(Row.Height)};
                    DrawGraphicToGraphicF(buffer_.get(), Tile, Source, 0x00FFFFFF, uint8_t(quality & 0xFF), Dest);
                }
            }
            // Once the callback's time for progress has come, the unfinished buffer is shown on
            // the target before progress is reported. An abort leaves the loop instead.
            if (callback && LocalNow() >= callback->Get_NextDrawProgress()) {
                if (callback->Get_Aborted())
                    break;
                Composite(pGraphics, opacity, callback);
                callback->DrawProgress(-1, pGraphics);
            }
        }
        // What remains was not taken over by this frame. Cancelling after the loop lets tiles
        // common to both frames keep their requests throughout.
        for (const TIntegerList* List : {&OldVisible, &OldRequested})
            for (int i = 0; i < List->Count(); ++i)
                loader_->CancelRequest(loaderClass_, Variant(static_cast<long long>(List->GetValue(i))));
    }
    keyQuality_ = quality;
    Composite(pGraphics, opacity, callback);
}

// Draws the buffer unscaled at the target's origin, with the callback locked during the drawing.
// Without a buffer or target it does nothing.
void TMapObjectRaster::Composite(intptr_t Target, int32_t Opacity, IDrawCallback* Callback)
{
    if (!buffer_ || !Target)
        return;
    if (Callback)
        Callback->Lock();
    // Unlocks on every exit, including a raised exception.
    struct Unlock {
        IDrawCallback* C;
        ~Unlock()
        {
            if (C)
                C->Unlock();
        }
    } Guard{Callback};
    namespace gp = platform::imaging;
    const std::unique_ptr<TKorCanvas> Canvas = TKorCanvas::CreateFromHandle(reinterpret_cast<gp::Graphics*>(Target), 0);
    Canvas->SetSmoothingMode(gp::SmoothingModeNone);
    Canvas->SetInterpolationMode(gp::InterpolationModeNearestNeighbor);
    const int W = buffer_->GetWidth(), H = buffer_->GetHeight();
    // From 1 to 254 the alpha is scaled, 255 copies without a matrix, and any other value, 0
    // included, draws nothing.
    if (Opacity > 0 && Opacity < 255) {
        gp::ColorMatrix Matrix{};
        for (int i = 0; i < 5; ++i)
            Matrix.m[i][i] = 1;
        // The matrix starts as identity, so colours pass unchanged and only alpha is scaled:
        // opacity 51 gives 51 / 255 = 0.2.
        Matrix.m[3][3] = float(Opacity) / 255.0f;
        TKorImageAttributes Attributes;
        Attributes.SetColorMatrix(Matrix, gp::ColorMatrixFlagsDefault, gp::ColorAdjustTypeDefault);
        Canvas->DrawImagePart(buffer_.get(), TGPRect{0, 0, W, H}, 0, 0, W, H, gp::UnitPixel, &Attributes, nullptr, nullptr);
    } else if (Opacity == 255) {
        Canvas->DrawImagePart(buffer_.get(), TGPRect{0, 0, W, H}, 0, 0, W, H, gp::UnitPixel, nullptr, nullptr, nullptr);
    }
}

// The missing buffer makes the next Draw with rows rebuild. The key lists stay, so tiles already
// requested are not requested again.
void TMapObjectRaster::ReleaseBuffers()
{
    buffer_.reset();
    mapConfig_->ReleaseBuffers();
}

// Takes the depth from the sample tile and so may load tiles on the first call.
void TMapObjectRaster::OptimalBitmapParams(int32_t& bitsPerPixel, int32_t& palette)
{
    TKorGraphic* Sample = source_->SampleTile();
    if (!Sample)
        throw Exception(QStringLiteral("No tile of the map can be loaded"));
    bitsPerPixel = Sample->BitsPerPixel();
    // Pictures carry their palettes themselves here; there is no palette handle to give.
    palette = 0;
}

void TMapObjectRaster::InitDecryption(const QString& key)
{
    source_->InitDecryption(key);
}

ComPtr<ICoordConv> TMapObjectRaster::Get_CoordConv()
{
    return nullptr;
}

bool TMapObjectRaster::MultiLayerConfig(Variant& config)
{
    config = Variant();
    return false;
}

// An index out of range is ignored and the former map stays selected; index and map change
// together.
void TMapObjectRaster::Set_MapIndex(int32_t Value)
{
    const ComPtr<IXMLMapList> Maps = description_->Get_MultiMap();
    if (Value < 0 || Value >= Maps->GetCount())
        return;
    mapIndex_ = Value;
    currentMap_ = Maps->Get_Item(Value);
}

// Covers one map when idx is valid and all maps otherwise, so -1 gives the whole description. With
// locale the box uses X and Y, without it longitude as X and latitude as Y.
bool TMapObjectRaster::BoundingBox(int32_t idx, bool locale, TMapBox& Box)
{
    // Starts inverted for ExtendBox: points (10, 50) and (12, 48) give 10 to 12 by 48 to 50.
    // Without any point the box stays inverted although the result is true.
    Box = TMapBox{1.7e308, 1.7e308, -1.7e308, -1.7e308};
    if (!description_)
        return false;
    const ComPtr<IXMLMapList> Maps = description_->Get_MultiMap();
    const int Count = Maps->GetCount();
    const bool One = idx >= 0 && idx < Count;
    for (int m = One ? idx : 0; m < (One ? idx + 1 : Count); ++m) {
        const ComPtr<IXMLRasterTileList> Tiles = Maps->Get_Item(m)->Get_RasterTile();
        for (int t = 0; t < Tiles->GetCount(); ++t) {
            const ComPtr<IXMLGeo_pointList> Points = Tiles->Get_Item(t)->Get_Georeference()->Get_geo_point();
            for (int p = 0; p < Points->GetCount(); ++p) {
                const ComPtr<IXMLGeo_point> Point = Points->Get_Item(p);
                if (locale)
                    ExtendBox(Box, Point->Get_X(), Point->Get_Y());
                else
                    ExtendBox(Box, Point->Get_Longitude(), Point->Get_Latitude());
            }
        }
    }
    return true;
}
