/*
 * Prepares a presentation preview: composition items become entries, and cover and map pages are
 * rendered to temporary JPEG files. A first pass creates one entry per item and a second renders
 * the pages among them, matching both by index. For a map section, the configured position, the
 * chosen items and, if wanted, the route form a geographic area that can decide which map is used.
 * The map is drawn first, and the route and thumbnails reuse its placement. Picture lookups
 * replace a collection's filter, so the section code searches clones.
 */
#include "model/presentation/PresentationPreview.h"

#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "model/OrvelaLists.h"
#include "platform/com/ComObj.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// Replaces the collection's whole filter, which stays set afterwards; pass a clone where others
// depend on that filter. A null collection gives a null picture, so callers need only check the
// result.
ComPtr<IOrvelaPicture> FindPicture(IOrvelaPictures* Pictures, int Id)
{
    if (!Pictures)
        return nullptr;
    Pictures->GetFilter()->Clear();
    Pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Pictures->First();
}

bool BothNumbers(const Variant& A, const Variant& B)
{
    return VarIsNumeric(A) && VarIsNumeric(B);
}

int ScreenResolution()
{
    if (auto* App = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* Screen = App->primaryScreen())
            return qRound(Screen->logicalDotsPerInch());
    return 96;
}

} // namespace

TPreviewEntry::~TPreviewEntry()
{
    Picture = nullptr;
    if (!ImageFile.isEmpty() && !DeleteFileChecked(ImageFile, false))
        qWarning("Temporary preview file %s could not be deleted", qUtf8Printable(ImageFile));
}

void TPreviewEntry::DeleteImageFile()
{
    if (ImageFile.isEmpty())
        return;
    DeleteFileChecked(ImageFile, true);
    // With the name gone, neither a second call nor the destructor tries to delete the file again.
    ImageFile.clear();
}

int MillimetresToPixels(int Millimetres, int Resolution)
{
    // An inch is 25.4 mm: 20 mm at 96 dpi gives 1920 / 25.4 = 75.6, so 76 pixels. The 64-bit
    // product keeps large values from overflowing int before the division.
    return RoundHalfEven(double(int64_t(Millimetres) * Resolution) / 25.4);
}

void ExtendBoundsByPicture(const TMapSectionContext& Context, IOrvelaCompositionItem* Item, TMapBox& Area,
                           int& ProjectId)
{
    ProjectId = 0;
    if (!Item)
        return;
    // The item type doubles as the picture's Id unless it is one of the page codes. Pages
    // contribute the position in their configuration and leave ProjectId 0.
    const int Type = Item->GetItemType();
    if (Type == citCoverPage || Type == citMapSection) {
        TCoverConfig Config(Item->GetConfig(Type), Type == citMapSection ? ctMapSection : ctNone);
        MapBoxExtendByVariants(Config.Latitude, Config.Longitude, Area);
        return;
    }
    // A copy: the album window's own collection keeps its filter.
    ComPtr<IOrvelaPictures> Source = Context.Album->GetPictures();
    ComPtr<IOrvelaPictures> Pictures = Source ? Source->Clone(WordFalse) : nullptr;
    ComPtr<IOrvelaPicture> Picture = FindPicture(Pictures.Get(), Type);
    if (!Picture)
        return;
    // The position comes from the picture itself, but the project of a multi picture comes from
    // its default child, so this must run before Picture is replaced. If the child is missing, the
    // area stays extended and ProjectId stays 0.
    MapBoxExtendByVariants(Picture->GetAttribute(QStringLiteral("GPS_Latitude")),
                           Picture->GetAttribute(QStringLiteral("GPS_Longitude")), Area);
    if (Picture->GetPicType() == picMulti) {
        Picture = FindPicture(Pictures.Get(), Picture->GetDefaultChildId());
        if (!Picture)
            return;
    }
    ProjectId = Picture->GetProjectId();
}

void ReadRoutePoints(const TMapSectionContext& Context, const Guid& Route, TTrackPositions& Points)
{
    // Clearing first means that an unknown route or missing waypoints give an empty list rather
    // than points from an earlier call.
    Points.clear();
    ComPtr<IOrvelaRoutes> Routes = Context.Album->GetRoutes();
    if (!Routes)
        return;
    Routes->GetFilter()->Clear();
    Routes->GetFilter()->SetProperty(QStringLiteral("UUID"), Variant(Route.ToString()));
    ComPtr<IOrvelaRoute> Found = Routes->First();
    if (!Found)
        return;
    ComPtr<IOrvelaWaypoints> Waypoints = Found->GetWaypoints();
    if (!Waypoints)
        return;
    for (int i = 0; i < Waypoints->GetCount(); ++i) {
        QString Name, Comment;
        double Latitude = 0, Longitude = 0, Altitude = 0;
        TDateTime Date = 0;
        Waypoints->GetWaypoint(i, Name, Comment, Latitude, Longitude, Altitude, Date);
        Points.append(TTrackPosition{float(Latitude), float(Longitude)});
    }
}

void CollectSectionItems(const TMapSectionContext& Context, const TMapSectionSettings& Settings, int Index,
                         ComPtr<IOrvelaIntList>& Items)
{
    ComPtr<TOrvelaIntList> List = TOrvelaIntList::Create();
    const int N = Context.Composition->GetItemCount();
    // Takes the items after this section up to the next page, a missing item or the end. The
    // settings below are applied independently, so an index can be added by both.
    if (Settings.NextMapOrCover)
        for (int i = Index + 1; i < N; ++i) {
            ComPtr<IOrvelaCompositionItem> Item = Context.Composition->GetItem(i);
            if (!Item || Item->GetItemType() < 1)
                break;
            List->Add(i);
        }
    if (Settings.ShowAllItems) {
        for (int i = 0; i < N; ++i)
            List->Add(i);
    } else if (Settings.NextItems < 0) {
        // A negative count looks back and leaves out the section itself: Index 5 with -3 gives 2,
        // 3 and 4, while Index 1 with -3 gives only 0.
        for (int i = std::max(0, Index + Settings.NextItems); i <= Index - 1; ++i)
            List->Add(i);
    } else if (Settings.NextItems > 0) {
        for (int i = Index + 1; i <= std::min(Index + Settings.NextItems, N - 1); ++i)
            List->Add(i);
    }
    Items = List;
}

void SelectSectionMap(const TMapSectionContext& Context, const TMapSectionSettings& Settings, const TMapBox& Area,
                      int ProjectId, ComPtr<IMapObject>& Map)
{
    Map = nullptr;
    ComPtr<IMapEntry> Entry;
    static const TMapEntryList NoMaps;
    const TMapEntryList& Global = Context.GlobalMaps ? *Context.GlobalMaps : NoMaps;
    const TMapEntryList& Album = Context.AlbumMaps ? *Context.AlbumMaps : NoMaps;
    if (Settings.MapType == 1)
        FindMapEntryByFileName(Settings.MapFile, Global, Entry);
    else if (Settings.MapType == 2 || Settings.MapType == 3)
        GetMapEntryByUuid(Settings.MapUuid, Context.Album, Entry);
    // The configured map is a preference: when it is not found, or MapType is another value, the
    // map is chosen here. A project Id is looked up on its own; the search by area runs only
    // without one.
    if (!Entry) {
        if (ProjectId > 0)
            GetMapEntryById(ProjectId, 0, Context.Album, Entry);
        else
            FindBestMapForArea(Global, Album, Area, Entry, nullptr);
    }
    if (!Entry)
        return;
    Map = Entry->GetMapObject();
    // The index is stored in the map object, where RenderMapImage reads it back for the bounds. A
    // negative setting becomes 0.
    if (Map)
        Map->Set_MapIndex(std::max(0, Settings.MapIndex));
}

std::unique_ptr<TKorGraphic> RenderMapImage(TMapBox& Area, int Width, int Height, int OffsetPixels, IMapObject* Map,
                                            TConvertParams& Params, double OffsetMetres)
{
    Params = TConvertParams();
    auto Graphic = TKorGraphic::CreateNew(Width, Height, PixelFormat32bppARGB);
    auto Canvas = TKorCanvas::CreateForGraphic(Graphic.get());
    ComPtr<IMapConverter> Converter = CreateComObjectAs<IMapConverter>(CLSID_MapConverter);
    Converter->InitConverter(QString());
    // An empty area stands for the whole map. RenderMapSection clears it on purpose for that, and
    // it is also empty when no position was found.
    if (MapBoxIsEmpty(Area))
        Map->BoundingBox(Map->Get_MapIndex(), false, Area);
    double PosX = 0, PosY = 0, ScaleX = 0, ScaleY = 0;
    Converter->DrawMapPerFrame(Area, Map, reinterpret_cast<intptr_t>(Canvas->GetNativeGraphics()), Width, Height,
                               OffsetMetres, OffsetPixels, false, PosX, PosY, ScaleX, ScaleY);
    Params.Converter = Converter;
    Params.MapPosX = PosX;
    Params.MapPosY = PosY;
    Params.MapScaleX = ScaleX;
    Params.MapScaleY = ScaleY;
    return Graphic;
}

void DrawSectionPictures(const TMapSectionContext& Context, const TMapSectionSettings& Settings,
                         IOrvelaIntList* Items, TDrawTarget& Target, int Width, int Height,
                         const TConvertParams& Params)
{
    if (!Items || Settings.ItemDrawStyle != 1)
        return;
    const int S = std::max(1, MillimetresToPixels(Settings.ThumbSize, Context.Resolution));
    const int F = std::max(0, MillimetresToPixels(Settings.ThumbFrameWidth, Context.Resolution));
    ComPtr<IOrvelaPictures> Source = Context.Album->GetPictures();
    ComPtr<IOrvelaPictures> Pictures = Source ? Source->Clone(WordFalse) : nullptr;
    for (int n = 0; n < Items->GetCount(); ++n) {
        ComPtr<IOrvelaCompositionItem> Item = Context.Composition->GetItem(Items->GetItem(n));
        if (!Item || Item->GetItemType() < 1)
            continue;
        ComPtr<IOrvelaPicture> Picture = FindPicture(Pictures.Get(), Item->GetItemType());
        if (!Picture)
            continue;
        const Variant Lat = Picture->GetAttribute(QStringLiteral("GPS_Latitude"));
        const Variant Lon = Picture->GetAttribute(QStringLiteral("GPS_Longitude"));
        if (!BothNumbers(Lat, Lon))
            continue;
        int X = 0, Y = 0;
        if (!GeoToPixel(Params, X, Y, TLatitude(Lat.AsDouble()), TLongitude(Lon.AsDouble())))
            continue;
        // Only the centre is tested, so a picture centred outside the image is left out even if
        // its thumbnail would reach in. A centre exactly on Width or Height still counts.
        if (X < 0 || Y < 0 || X > Width || Y > Height)
            continue;
        if (!Context.Loader)
            continue;
        const Variant Key(int32_t(Picture->GetId()));
        auto* Thumb = dynamic_cast<TKorGraphic*>(Context.Loader->GetObject(Context.ThumbClass, Key, false));
        if (!Thumb)
            continue;
        // Defined after the null check, so it can unlock without a condition. It runs at the end
        // of each pass, on the continue below as well as when drawing throws.
        struct Unlock {
            IObjectLoader* Loader;
            uint16_t Class;
            Variant Key;
            ~Unlock() { Loader->UnlockObject(Class, Key); }
        } Guard{Context.Loader, Context.ThumbClass, Key};
        const double W = Thumb->GetWidth(), H = Thumb->GetHeight();
        if (W <= 0 || H <= 0)
            continue;
        const double K = std::min(S / H, S / W);
        const float W2 = float(RoundHalfEven(W * K)), H2 = float(RoundHalfEven(H * K));
        Target.DrawImageRectF(Thumb, TGPRectF{X - W2 / 2, Y - H2 / 2, W2, H2});
        // The frame's rectangle is F larger on each side: a 76 by 57 thumbnail with F 2 gets one
        // of 80 by 61, which leaves a band around the picture. F 0 means no frame.
        if (F > 0)
            Target.DrawRectangleInset(TGPRectF{X - W2 / 2 - F, Y - H2 / 2 - F, W2 + 2 * F, H2 + 2 * F},
                                      Settings.ThumbFrameColor, float(F));
    }
}

void DrawSectionPictures(const TMapSectionContext& Context, const TMapSectionSettings& Settings,
                         IOrvelaIntList* Items, TKorGraphic* Graphic, const TConvertParams& Params)
{
    if (!Items || !Graphic)
        return;
    auto Target = TKorCanvasDrawTarget::ForGraphic(Graphic);
    DrawSectionPictures(Context, Settings, Items, *Target, Graphic->GetWidth(), Graphic->GetHeight(), Params);
}

// A failure caught below gives null when it comes before the map is drawn, and otherwise the image
// with the layers finished so far. Config may be changed: pictures of several projects switch off
// its preference for the project map.
std::unique_ptr<TKorGraphic> RenderMapSection(TCoverConfig& Config, IOrvelaDatabase* Album,
                                              IOrvelaComposition* Composition, int Index, int Width, int Height,
                                              int Resolution, TConvertParams& Params, uint16_t ThumbClass,
                                              IObjectLoader* Loader, const TMapEntryList* GlobalMaps,
                                              const TMapEntryList* AlbumMaps)
{
    std::unique_ptr<TKorGraphic> Graphic;
    const TMapSectionContext Context{Album, Composition, Resolution, ThumbClass, Loader, GlobalMaps, AlbumMaps};
    try {
        if (Config.ContentType != ctMapSection || !Config.MapSection)
            throw Exception(QStringLiteral("No map section"));
        TMapSectionSettings& Settings = *Config.MapSection;
        TTrackPositions Points;
        ReadRoutePoints(Context, Settings.Route, Points);
        TMapBox Area;
        MapBoxClear(Area);
        MapBoxExtendByVariants(Config.Latitude, Config.Longitude, Area);
        // ShowRouteComplete only decides whether the route widens the area. The line is drawn in
        // both cases and may run off the image.
        if (!Points.isEmpty() && Settings.ShowRouteComplete)
            for (const TTrackPosition& P : Points)
                MapBoxExtend(Area, TLatitude(P.Latitude), TLongitude(P.Longitude));
        ComPtr<IOrvelaIntList> Items;
        CollectSectionItems(Context, Settings, Index, Items);
        int CommonProject = 0;
        for (int n = 0; n < Items->GetCount(); ++n) {
            ComPtr<IOrvelaCompositionItem> Item = Composition->GetItem(Items->GetItem(n));
            int ProjectId = 0;
            ExtendBoundsByPicture(Context, Item.Get(), Area, ProjectId);
            if (ProjectId > 0) {
                // CommonProject is the first project found, and items without one are ignored.
                // Projects 0, 7, 7 give 7, while 7, 9 turn the preference off, so that
                // SelectSectionMap receives 0.
                if (CommonProject == 0 || CommonProject == ProjectId)
                    CommonProject = ProjectId;
                else
                    Settings.SetPreferProjectMap(false); // pictures of several projects
            }
        }
        ComPtr<IMapObject> Map;
        SelectSectionMap(Context, Settings, Area, Settings.PreferProjectMap ? CommonProject : 0, Map);
        if (!Map)
            throw Exception(QStringLiteral("No map"));
        // Comes after the map is chosen, since that choice may need the area; clearing it earlier
        // would leave the search nothing to go by.
        if (Settings.ShowCompleteMap)
            MapBoxClear(Area);
        Graphic = RenderMapImage(Area, Width, Height,
                                 std::max(0, MillimetresToPixels(Settings.AreaOffset, Resolution)), Map.Get(), Params);
        // Opacity goes into the alpha byte and replaces any alpha in RouteColor: opacity 0x80 with
        // 0xFF9B1928 gives 0x809B1928.
        const TGPColor Color = (TGPColor(Settings.RouteOpacity) << 24) | (Settings.RouteColor & 0x00FFFFFF);
        // Positions within about a tenth of an inch of the last kept one, 9 pixels at 96 dpi, are
        // thinned out before the curve is laid through the rest.
        DrawTrackLine(Points, Graphic.get(), Params, Color,
                      std::max(1, MillimetresToPixels(Settings.RouteWidth, Resolution)), Resolution / 10, true);
        DrawSectionPictures(Context, Settings, Items.Get(), Graphic.get(), Params);
    } catch (const std::exception&) {
        // The page shows what could be drawn, or nothing.
    }
    return Graphic;
}

void PreparePresentationPreview(TPreviewProgress* Progress, IOrvelaDatabase* Album, const TMapEntryList* GlobalMaps,
                                TPreviewEntryList& Entries, IOrvelaComposition* Composition, uint16_t ThumbClass,
                                IObjectLoader* Loader, const TMapEntryList* AlbumMaps)
{
    if (Loader)
        Loader->BeginAccess();
    // Pairs BeginAccess with EndAccess on every way out, so that an exception while rendering does
    // not leave the loader's access open.
    struct Release {
        IObjectLoader* Loader;
        ~Release()
        {
            if (Loader)
                Loader->EndAccess();
        }
    } Guard{Loader};

    const int Count = Composition->GetItemCount();
    if (Progress) {
        Progress->SetCancelEnabled(false);
        Progress->SetCaption(QStringLiteral("Prepare"));
        Progress->SetBarCount(2, true);
        Progress->SetMax(1, 2);
        Progress->SetMax(2, 2);
        Progress->SetDescription(1, QStringLiteral("Load pictures..."));
        Progress->Show();
        Progress->SetMax(2, Count);
    }
    ComPtr<IOrvelaPictures> Pictures = Album->GetPictures();
    int Pages = 0;
    for (int i = 0; i < Count; ++i) {
        ComPtr<IOrvelaCompositionItem> Item = Composition->GetItem(i);
        auto Entry = std::make_unique<TPreviewEntry>();
        Entry->Id = Item->GetItemType();
        if (Entry->Id >= 1) {
            if (ComPtr<IOrvelaPicture> Picture = FindPicture(Pictures.Get(), Entry->Id)) {
                Entry->Id = Picture->GetId();
                // Picture is kept only when both coordinates are present, so a null Picture on an
                // entry can also mean a picture without a position.
                if (!Picture->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull()
                    && !Picture->GetAttribute(QStringLiteral("GPS_Longitude")).IsNull())
                    Entry->Picture = Picture;
            }
        } else {
            ++Pages;
        }
        // Entries has to be empty when the function is called: the second pass uses the same index
        // for Entries and for the composition.
        Entries.push_back(std::move(Entry));
        if (Progress)
            Progress->Step(2);
    }
    if (Progress) {
        Progress->SetPosition(2, 0);
        Progress->Step(1);
        Progress->SetDescription(1, QStringLiteral("Prepare covers..."));
        Progress->SetMax(2, Pages);
    }
    const int Resolution = ScreenResolution();
    for (int i = 0; i < int(Entries.size()); ++i) {
        TPreviewEntry& Entry = *Entries[size_t(i)];
        if (Entry.Id >= 0)
            continue;
        ComPtr<IOrvelaCompositionItem> Item = Composition->GetItem(i);
        TCoverConfig Config(Item->GetConfig(Entry.Id), Entry.Id == citMapSection ? ctMapSection : ctNone);
        std::unique_ptr<TKorGraphic> Page;
        if (Entry.Id == citMapSection) {
            TConvertParams Params;
            Page = RenderMapSection(Config, Album, Composition, i, 1800, 1350, Resolution, Params, ThumbClass, Loader,
                                    GlobalMaps, AlbumMaps);
        } else {
            Page = RenderCoverPreview(Config, 1800, 1350, Resolution, Resolution, 1);
        }
        if (Page) {
            QString FileName = GetTempFileNameWithPrefix(QStringLiteral("OV"));
            const QFileInfo Info(FileName);
            // Only the extension changes, for example from OV12.tmp to OV12.jpg. The new name is
            // made unique again because the first was chosen with another extension.
            FileName = MakeUniqueFileName(Info.path() + u'/' + Info.completeBaseName() + QStringLiteral(".jpg"));
            Page->SaveToFileAs(FileName, ImageFormatJPEG);
            // Set after saving; from here on the entry owns the file and deletes it when
            // destroyed.
            Entry.ImageFile = FileName;
            Entry.AudioFile = Config.AudioFile.left(255);
        }
        if (Progress)
            Progress->Step(2);
    }
}
