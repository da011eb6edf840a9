// The map export of the slideshow run: the map that covers the show's pictures, rendered
// at 1200 x 800 once (one map) or once per sub-map of a period range, each rendering kept
// as a one-frame Flash movie in "maps", listed in the description with the periods. The
// renderings are made on the main thread, where the map library's objects live; their
// movies are compressed on every core.

#include "modules/slideshow/SlideshowOutput.h"

#include "common/base/XValueText.h"
#include "common/graphics/KorGraphics.h"
#include "controls/dialogs/Progress.h"
#include "model/presentation/MapGeometry.h"
#include "model/presentation/PresentationPreview.h"
#include "modules/frame/ItemRunner.h"
#include "platform/swf/SwfWriter.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace {

constexpr int MapWidth = 1200;
constexpr int MapHeight = 800;

bool IsPalettePicture(TGPPixelFormat Format)
{
    return Format == PixelFormat1bppIndexed || Format == PixelFormat4bppIndexed || Format == PixelFormat8bppIndexed;
}

// An 8-bit palette picture with its palette, as the movie's bitmap takes it.
QImage PaletteImage(TKorGraphic* Graphic)
{
    const int w = Graphic->GetOriginalWidth(), h = Graphic->GetOriginalHeight();
    TKorColorPalette palette;
    Graphic->GetColorPalette(palette);
    QImage image(w, h, QImage::Format_Indexed8);
    QList<QRgb> table;
    // At most 256 entries are taken, as many as an 8-bit index can address.
    for (uint32_t i = 0; i < palette.Count && i < 256; ++i)
        table << QRgb(palette.Entries[i]);
    // A picture without palette entries gets one black entry, so the indexed image never has an
    // empty color table.
    if (table.isEmpty())
        table << qRgb(0, 0, 0);
    image.setColorTable(table);
    TBitmapData data{};
    Graphic->LockBits(TGPRect{0, 0, w, h}, platform::imaging::ImageLockModeRead, PixelFormat8bppIndexed, data);
    // The rows are copied one at a time because the two buffers may pad them differently: QImage
    // rounds a row up to 4 bytes, so a width of 1201 takes 1204 bytes there, while the source
    // advances by its own Stride. At 8 bits a pixel is one byte, so w bytes are the whole row.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), static_cast<const uint8_t*>(data.Scan0) + qsizetype(y) * data.Stride, size_t(w));
    Graphic->UnlockBits(data);
    return image;
}

} // namespace

// Picks the bitmap by pixel format: an 8-bit palette picture keeps its indexes and color table,
// any other format is turned into a bitmap with opaque black passed as the background. A picture
// of 1 or 4 bits would take the second way, which is why SaveMapMovie raises those to 8 bits
// first.
void WriteBitmapMovie(TKorGraphic* Graphic, const QString& FileName)
{
    using namespace platform::swf;
    const QImage picture = Graphic->GetPixelFormat() == PixelFormat8bppIndexed
                               ? PaletteImage(Graphic)
                               : TKorGraphic::CreateHBITMAP(Graphic->ImageHandle(), 0xFF000000);
    // The movie's frame is the picture's own size in twips, 20 to the pixel: 1200 x 800 becomes
    // 24000 x 16000.
    const int w = picture.width(), h = picture.height();
    // Compression came with version 6 of the format.
    SwfMovie movie(6, {0, w * TwipsPerPixel, 0, h * TwipsPerPixel}, 1.0, true);
    movie.SetBackgroundColor(qRgb(255, 255, 255));
    // The steps build on each other: the shape refers to the bitmap's number, the placement to the
    // shape's, and the frame must be shown before saving to hold the placed shape.
    const int bitmap = movie.DefineBitsLossless(picture);
    const int shape = movie.DefineBitmapShape(bitmap, w, h);
    movie.PlaceObject(shape, 1, 0, 0);
    movie.ShowFrame();
    movie.SaveToFile(FileName);
}

// Converts a clone, so the caller's rendering keeps its format. Palette pictures of 1, 4 or 8 bits
// end as 8-bit, everything else as 24-bit RGB without an alpha channel. ExportMaps calls this from
// its parallel work, where a call uses just its own picture and file.
void SaveMapMovie(TKorGraphic* Graphic, const QString& FileName)
{
    std::unique_ptr<TKorGraphic> picture = Graphic->Clone();
    picture->ConvertPixelFormat(IsPalettePicture(Graphic->GetPixelFormat()) ? PixelFormat8bppIndexed
                                                                            : PixelFormat24bppRGB);
    WriteBitmapMovie(picture.get(), FileName);
}

// Looks up the days of the sub-map that is current on Map, so the caller has to set the map index
// first. Both results start as Null and stay so on every way out that finds no matching entry.
void GetMapPeriod(IMapObject* Map, Variant& FirstDay, Variant& LastDay)
{
    FirstDay = Variant::Null();
    LastDay = Variant::Null();
    if (!Map)
        return;
    const ComPtr<IMapConfig> config = Map->Get_mapConfig();
    Variant table;
    if (!config || !config->MultiMapConfig(table))
        return;
    table = table.Deref();
    if (!table.IsArray() || table.Array().DimCount() != 2)
        return;
    const int index = Map->Get_MapIndex();
    const SafeArray& rows = table.Array();
    // One row per scale; its column 2 lists the sub-maps as (first day, last day, number).
    for (int32_t row = rows.LowBound(1); row <= rows.HighBound(1); ++row) {
        // The column bounds hold for the whole table, so a missing column 2 ends the search
        // instead of skipping a row.
        if (2 < rows.LowBound(2) || 2 > rows.HighBound(2))
            return;
        const Variant entries = rows.Get({row, 2}).Deref();
        if (!entries.IsArray())
            continue;
        for (const Variant& entry : entries.Array().Elements()) {
            const Variant fields = entry.Deref();
            // An entry that is not a flat list of at least three fields is passed over, which
            // makes the accesses to f[0], f[1] and f[2] below valid.
            if (!fields.IsArray() || fields.Array().DimCount() != 1 || fields.Array().Elements().size() < 3)
                continue;
            const std::vector<Variant>& f = fields.Array().Elements();
            // The first entry with the current number wins, in whichever scale's row it stands;
            // later rows are not looked at.
            if (f[2].Deref().AsInteger() == index) {
                FirstDay = f[0].Deref();
                LastDay = f[1].Deref();
                return;
            }
        }
    }
}

// Tries the configured map, then the best one for Area, then the first one there is. Besides
// returning the entry it has two effects: the map object is set to the first configured sub-map,
// and without a usable map config_.MapMode becomes mmNoMap.
ComPtr<IMapEntry> TOutput::SelectSlideshowMap(const TMapBox& Area)
{
    ComPtr<IMapEntry> entry;
    if (config_.MapKind == mkGlobalMap)
        FindMapEntryByFileName(config_.MapFile, globalMaps_, entry);
    else if ((config_.MapKind == mkAlbumMap || config_.MapKind == mkProjectMap) && database_)
        GetMapEntryByUuid(config_.MapUuid, database_.Get(), entry);
    // This also serves a configured map that was not found, not just the kinds that choose
    // automatically.
    if (!entry)
        FindBestMapForArea(globalMaps_, albumMaps_, Area, entry, nullptr);
    if (!entry) {
        // Nothing covers the area (or there is none): the first map there is.
        if (!globalMaps_.isEmpty())
            entry = globalMaps_.front();
        else if (!albumMaps_.isEmpty())
            entry = albumMaps_.front();
    }
    // An entry that yields no map object ends in "no map"; the other entries are not tried in its
    // place.
    const ComPtr<IMapObject> map = entry ? entry->GetMapObject() : nullptr;
    if (!map) {
        config_.MapMode = mmNoMap;
        return nullptr;
    }
    map->Set_MapIndex(std::max(0, int(config_.MapFirst)));
    return entry;
}

// Area goes in and out: it is widened by the positions of the show's pictures, chooses the map,
// and is then replaced by the box that rendering hands back, so after a range it is that of the
// last sub-map rendered. The caught exceptions are shown here and do not reach the caller; movies
// listed before an error or a cancel stay in the description.
void TOutput::ExportMaps(const QString& Folder, TMapBox& Area)
{
    // The step's text and the second progress bar are reset before UseMap is tested, so a show
    // without maps starts from a clean bar too.
    Describe(1, QString::fromLatin1(SCreatingMaps));
    if (progress_) {
        progress_->SetMax(2, 0);
        progress_->SetPosition(2, 0);
    }
    if (!config_.UseMap)
        return;
    try {
        if (database_ && composition_) {
            const ComPtr<IOrvelaPictures> source = database_->GetPictures();
            const ComPtr<IOrvelaPictures> pictures = source ? source->Clone(WordFalse) : nullptr;
            for (int i = 0; pictures && i < composition_->GetItemCount(); ++i) {
                if (Cancelled())
                    return;
                // The item type serves as the key of the picture; items with 0 or less are not
                // looked up and add nothing to the area.
                const int type = composition_->GetItem(i)->GetItemType();
                if (type <= 0)
                    continue;
                if (const ComPtr<IOrvelaPicture> picture = FindPicture(pictures.Get(), type))
                    MapBoxExtendByVariants(picture->GetAttribute(QStringLiteral("GPS_Latitude")),
                                           picture->GetAttribute(QStringLiteral("GPS_Longitude")), Area);
            }
        }
        // This has to follow the loop, since the search for the best map needs the complete box of
        // all positions.
        const ComPtr<IMapEntry> entry = SelectSlideshowMap(Area);
        if (!entry)
            return;
        const ComPtr<IMapObject> map = entry->GetMapObject();

        // The sub-maps to render and the number of each movie.
        std::vector<std::pair<int, int>> wanted;
        // A single map is always movie 1, whichever sub-map it shows. In a range the number
        // follows the sub-map and not the count: sub-maps 3 to 5 become movies 4, 5 and 6.
        if (config_.MapMode == mmOneMap)
            wanted.push_back({config_.MapFirst, 1});
        else if (config_.MapMode == mmPeriodMaps)
            for (int k = config_.MapFirst; k <= config_.MapLast; ++k)
                wanted.push_back({k, k + 1});
        // Reached with nothing wanted when the mode is neither of the two or when MapLast lies
        // before MapFirst.
        if (wanted.empty())
            return;
        if (progress_)
            progress_->SetMax(2, int(wanted.size()));

        struct TMovie {
            std::unique_ptr<TKorGraphic> Rendering;
            QString File;
            Variant FirstDay, LastDay;
        };
        // RenderMapImage changes the box it is given, so every sub-map starts from this copy;
        // otherwise the result of one would shift the next.
        const TMapBox start = Area;
        TItemRunner runner;
        if (progress_)
            runner.SetProgress(progress_.get(), 2);
        // Rendered a few at a time, so that only as many renderings wait as there are cores.
        for (size_t next = 0; next < wanted.size();) {
            if (Cancelled())
                return;
            // With 8 threads, 20 sub-maps are done in batches of 8, 8 and 4.
            std::vector<TMovie> batch;
            for (; next < wanted.size() && int(batch.size()) < runner.ThreadCount(); ++next) {
                // The index must be set before both the rendering and GetMapPeriod, which reads it
                // back from the map.
                map->Set_MapIndex(wanted[next].first);
                TMapBox area = start;
                TMovie movie;
                movie.Rendering = RenderMapImage(area, MapWidth, MapHeight, thumbSize_, map.Get(), *mapParams_);
                Area = area;
                // Padded to five digits, so number 12 gives "maps/00012.swf". The same text is the
                // path below Folder and the File attribute in the description, hence the "/".
                movie.File = QStringLiteral("maps/%1.swf").arg(wanted[next].second, 5, 10, QChar(u'0'));
                if (config_.MapMode == mmPeriodMaps)
                    GetMapPeriod(map.Get(), movie.FirstDay, movie.LastDay);
                // TMovie owns its rendering through a unique_ptr, so it can be moved into the
                // batch but not copied.
                batch.push_back(std::move(movie));
                if (progress_)
                    progress_->SetPosition(2, progress_->GetPosition(2)); // lets Cancel be clicked
            }
            // The first function does the parallel work and touches nothing but its own element of
            // the batch; its 0 is a placeholder result. Changes to the shared description belong
            // in the second one.
            const bool done = runner.Run<int>(
                int(batch.size()),
                [&](int Index) {
                    SaveMapMovie(batch[size_t(Index)].Rendering.get(), QDir(Folder).filePath(batch[size_t(Index)].File));
                    return 0;
                },
                [&](int Index, int&) {
                    TMovie& movie = batch[size_t(Index)];
                    // The rendering is released as soon as its movie is written, not when the
                    // batch ends.
                    movie.Rendering.reset();
                    platform::xml::XmlElement element = description_.AddMap(movie.File);
                    if (config_.MapMode == mmPeriodMaps)
                        TSlideshowDescription::SetMapPeriod(element, movie.FirstDay, movie.LastDay);
                });
            if (!done)
                return;
        }
    } catch (const Exception& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}
