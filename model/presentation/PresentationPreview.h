#pragma once
// Map sections rendered into pictures, and the pages of the presentation preview: one
// entry per presentation item, cover pages and map sections rendered into temporary JPEG
// files that live as long as their entries.

#include "common/base/CacheObjects.h"
#include "common/presentation/CoverConfig.h"
#include "model/presentation/MapEntries.h"
#include "model/presentation/MapOverlays.h"

#include <QList>
#include <memory>
#include <vector>

// The progress window of the preparation (none may be given).
class TPreviewProgress {
public:
    virtual ~TPreviewProgress() = default;
    virtual void SetCancelEnabled(bool Value) = 0;
    virtual void SetCaption(const QString& Text) = 0;
    virtual void SetBarCount(int Count, bool ShowDescriptions) = 0;
    virtual void SetMax(int Bar, int Max) = 0;
    virtual void SetPosition(int Bar, int Position) = 0;
    virtual void Step(int Bar) = 0;
    virtual void SetDescription(int Bar, const QString& Text) = 0;
    virtual void Show() = 0;
};

// Owns the temporary file of its page. DeleteImageFile removes it and raises the system's
// error when that fails; the destructor removes what is left without raising, since an
// exception must not leave a destructor.
class TPreviewEntry : public TObject {
public:
    ~TPreviewEntry() override;
    void DeleteImageFile();

    int Id = 0;        // picture id; -1 cover or text page; -2 map section
    QString ImageFile; // the rendered page's temporary JPEG, or empty (never cut: it names a file to delete)
    QString AudioFile;
    ComPtr<IOrvelaPicture> Picture; // only when it has a position
};

using TPreviewEntryList = std::vector<std::unique_ptr<TPreviewEntry>>;

// Everything the rendering of one map section sees.
struct TMapSectionContext {
    IOrvelaDatabase* Album = nullptr;
    IOrvelaComposition* Composition = nullptr;
    int Resolution = 96; // pixels per inch
    uint16_t ThumbClass = 0;
    IObjectLoader* Loader = nullptr;
    const TMapEntryList* GlobalMaps = nullptr;
    const TMapEntryList* AlbumMaps = nullptr;
};

// Millimetres to pixels at the resolution, halves to even.
int MillimetresToPixels(int Millimetres, int Resolution);

// The map section as a picture, or null; never fails (a failure answers what was drawn).
std::unique_ptr<TKorGraphic> RenderMapSection(TCoverConfig& Config, IOrvelaDatabase* Album,
                                              IOrvelaComposition* Composition, int Index, int Width, int Height,
                                              int Resolution, TConvertParams& Params, uint16_t ThumbClass,
                                              IObjectLoader* Loader, const TMapEntryList* GlobalMaps,
                                              const TMapEntryList* AlbumMaps);

// The steps of RenderMapSection.
void ExtendBoundsByPicture(const TMapSectionContext& Context, IOrvelaCompositionItem* Item, TMapBox& Area,
                           int& ProjectId);
void ReadRoutePoints(const TMapSectionContext& Context, const Guid& Route, TTrackPositions& Points);
void CollectSectionItems(const TMapSectionContext& Context, const TMapSectionSettings& Settings, int Index,
                         ComPtr<IOrvelaIntList>& Items);
void SelectSectionMap(const TMapSectionContext& Context, const TMapSectionSettings& Settings, const TMapBox& Area,
                      int ProjectId, ComPtr<IMapObject>& Map);
// An empty Area becomes the map's own box; OffsetMetres enlarges the section.
std::unique_ptr<TKorGraphic> RenderMapImage(TMapBox& Area, int Width, int Height, int OffsetPixels, IMapObject* Map,
                                            TConvertParams& Params, double OffsetMetres = 0);
void DrawSectionPictures(const TMapSectionContext& Context, const TMapSectionSettings& Settings,
                         IOrvelaIntList* Items, TKorGraphic* Graphic, const TConvertParams& Params);
void DrawSectionPictures(const TMapSectionContext& Context, const TMapSectionSettings& Settings,
                         IOrvelaIntList* Items, TDrawTarget& Target, int Width, int Height,
                         const TConvertParams& Params);

// Fills Entries with one entry per item and renders the pages. A failure ends the
// preparation; the entries made so far stay.
void PreparePresentationPreview(TPreviewProgress* Progress, IOrvelaDatabase* Album, const TMapEntryList* GlobalMaps,
                                TPreviewEntryList& Entries, IOrvelaComposition* Composition, uint16_t ThumbClass,
                                IObjectLoader* Loader, const TMapEntryList* AlbumMaps);
