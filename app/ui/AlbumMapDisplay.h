#pragma once
// The map beside the album window's pictures: the album's map lists, the map selection
// menu (global, album and project maps, "Automatic", "No map", the project chooser), the
// choice of the shown map and of its section after every change, the saved view of each
// map, the scale steps and the date slider of maps with dated editions. The window is
// reached through a host, so that the logic runs without widgets.

#include "model/mapentries/MapMenuEntry.h"
#include "model/presentation/MapEntries.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

extern const char* const SMapAutomatic;      // "Automatic"
extern const char* const SMapNone;           // "No map"
extern const char* const SMapGlobalNone;     // "Globale Karten: Keine"
extern const char* const SMapAlbumNone;      // "Album-Karten: Keine"
extern const char* const SMapProjectNone;    // "Projekt-Karten: Keine"
extern const char* const SMapProject;        // "Project"
extern const char* const SMapProjectNoneSel; // "Project <none>"
extern const char* const SMapEditionAuto;    // "Auto"
extern const char* const SMapScaleCustom;    // "Scale..."

// One item of the map selection menu; a plain tree the window turns into its menus.
struct TMapMenuItem {
    QString Caption;
    bool Separator = false;
    bool Enabled = true;
    bool Checked = false;
    int ImageIndex = -1;
    bool Clickable = false; // runs the map choice
    std::shared_ptr<TMapMenuEntry> Entry;
    std::vector<TMapMenuItem> Items;
};

// An item of the scale menu: the caption and the scale denominator (0 for "Scale...").
struct TMapScaleItem {
    QString Caption;
    int Scale = 0;
    bool Separator = false;
};

class IAlbumMapHost {
public:
    virtual ~IAlbumMapHost() = default;
    virtual IKorMapControl* MapControl() = 0; // null while the window has none
    virtual void MapViewSize(int& Width, int& Height) = 0;
    virtual bool MapPanelRolled() = 0;
    virtual bool MapClientVisible() = 0;
    virtual TMapEntryList GlobalMaps() = 0;
    // The album's maps (album maps marked for private use left out).
    virtual void LoadAlbumMaps(TMapEntryList& Entries) = 0;
    virtual void LoadProjectMaps(int ProjectId, TMapEntryList& Entries) = 0;
    // The positions of the thumbnails that have both coordinates (X = longitude).
    virtual std::vector<TDoublePoint> PicturePositions() = 0;
    // The bounding box of the current route's waypoints while the route page is active.
    virtual bool RouteArea(TMapBox& Area) = 0;
    virtual bool AutoTracking() = 0;
    virtual bool UseProjects() = 0;
    virtual bool ProjectPageActive() = 0;
    // The project of the last project-tree selection; -1 none.
    virtual int SelectedProjectId() = 0;
    // From the project up through its parents, the first whose map list is missing or not
    // empty; -1 none.
    virtual int FindMapProject(int ProjectId) = 0;
    // The project's "Name"; false when there is no such project.
    virtual bool ProjectName(int ProjectId, QString& Name) = 0;
    // The project chooser dialog: the chosen project id and map index; false on Cancel.
    virtual bool ChooseProject(int Preset, int& ProjectId, int& MapIndex) = 0;
    // The date slider row and the menus changed.
    virtual void ShowDateSlider(bool Visible, int FirstDay, int Days, const QString& From, const QString& To) = 0;
    virtual void MenusChanged() = 0;
    virtual void MapChanged() = 0; // the overlay caches must be emptied
    virtual void Repaint() = 0;
};

class TAlbumMapDisplay {
public:
    explicit TAlbumMapDisplay(IAlbumMapHost& Host) : host_(Host) {}

    void ReloadAlbumMaps();
    void BuildMapSelectMenu();
    void UpdateMapDisplay();
    void ReleaseMap();
    void ReloadMaps();
    // FileName names a global map (AlbumMap null, ProjectId -1); AlbumMap with -1 an album
    // map, with a project id a map of that project; all empty chooses the first entry.
    void SelectMapMenuEntry(const QString& FileName, IOrvelaMap* AlbumMap, int ProjectId);
    // The click on a map item (the item of Menu that holds Entry).
    void SelectMapClick(const std::shared_ptr<TMapMenuEntry>& Entry);
    // The date slider moved to Position; false when no range holds the date.
    bool DateSliderChanged(int Position, QString& Current);
    void ProjectSelectionChanged();

    const std::vector<TMapMenuItem>& Menu() const { return menu_; }
    const std::vector<TMapScaleItem>& ScaleMenu() const { return scaleMenu_; }
    const std::shared_ptr<TMapMenuEntry>& Choice() const { return choice_; }
    IMapEntry* MapEntry() const { return FMapEntry.Get(); }
    IMapEntry* FixedMapEntry() const { return FFixedMapEntry.Get(); }
    const TMapEntryList& AlbumMapEntries() const { return FAlbumMapEntries; }
    int MapProjectId() const { return FMapProjectId; }
    QString ChoiceCaption() const { return choice_ ? choice_->Caption : QString(); }
    int SliderFirstDay() const { return sliderFirstDay_; }

    // The sub-map of the first map of the control for the slider (tests).
    const TMapDates& MapDates() const { return FMapDates; }

private:
    void AddMapMenuItem(IMapEntry* Entry, std::vector<TMapMenuItem>& Parent, int ImageIndex, int Index, uint8_t Kind);
    void AddMapList(const TMapEntryList& List, uint8_t Kind, const char* NoneText);
    void SaveView();
    void SaveViewAndRelease();
    void BuildScaleMenu();
    bool SelectProjectMap(int ProjectId, const TMapEntryList& Entries, int PreferredMapId);
    TMapMenuItem* FindItem(uint8_t Kind, int Index);
    static TMapBox EmptyBox();

    IAlbumMapHost& host_;
    ComPtr<IMapEntry> FMapEntry;
    ComPtr<IMapEntry> FFixedMapEntry;
    TMapEntryList FAlbumMapEntries, FSelectedProjectMapEntries, FMapProjectEntries;
    int FMapProjectId = -1;
    int FMapProjectMapId = -1;
    bool FProjectSelectionChanged = false;
    std::shared_ptr<TMapMenuEntry> FLastMapChoice;
    std::shared_ptr<TMapMenuEntry> choice_; // the tag of tbbMapSelect
    TMapDates FMapDates;
    int sliderFirstDay_ = 0;
    bool pickedProject_ = false; // the tag of mnupMapSelect while a project map is chosen
    std::vector<TMapMenuItem> menu_;
    std::vector<TMapScaleItem> scaleMenu_;
};
