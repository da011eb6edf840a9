#pragma once
// The logic of the "Calibrate Map" dialog: the map being configured is laid half
// transparent over a background map (a global, album or project map) in a map control,
// whose calibration mode moves, stretches and finally georeferences it. The logic keeps
// the background-map menu, the scale menu, the states of the tool bar and the boxes; the
// Qt form shows them and forwards the user's actions.

#include "model/mapentries/MapMenuEntry.h"
#include "model/presentation/MapEntries.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

inline constexpr const char* SNoBaseMapsForCalibration = "No base maps available for calibration.";

// One item of the background-map menu; an item with sub-items is only a heading.
struct TCalibrateMapItem {
    QString Caption;
    int ImageIndex = -1;
    bool Separator = false;
    bool Checked = false;
    std::unique_ptr<TMapMenuEntry> Entry; // none for separators
    TCalibrateMapItem* Parent = nullptr;
    std::vector<std::unique_ptr<TCalibrateMapItem>> Items;

    // Carries a map, or is the project chooser.
    bool Choosable() const
    {
        return !Separator && Items.empty() && Entry && (Entry->Entry || Entry->Kind == mmkProjectMap);
    }
};

class TCalibrateMapLogic {
public:
    // What the logic asks of the program; the form fills these in, tests play them.
    struct TServices {
        // The map object of a description (the map controller's OpenMapConfig and OpenMap).
        std::function<ComPtr<IMapObject>(IXMLKartivaMap* Description)> OpenForeground;
        // Fills the album's map entries when the creator gave none.
        std::function<void(TMapEntryList& Entries)> LoadAlbumMapEntries;
        // The project map chooser, MapId preselected; false when cancelled or nothing chosen.
        std::function<bool(int& MapId, int& ProjectId)> ChooseProjectMap;
        // The entry of a chosen project map and the chooser's new caption.
        std::function<ComPtr<IMapEntry>(int MapId, int ProjectId, QString& Caption)> ProjectMapEntry;
        // Latitude and longitude of the control's centre.
        std::function<void(double& Latitude, double& Longitude)> MapCenter;
        // Wait form and wait cursor; may be left empty.
        std::function<void(bool Show)> WaitForm;
    };

    TCalibrateMapLogic(IKorMapControl* Control, TServices Services);
    ~TCalibrateMapLogic();
    TCalibrateMapLogic(const TCalibrateMapLogic&) = delete;
    TCalibrateMapLogic& operator=(const TCalibrateMapLogic&) = delete;

    // Set by the creator before Show.
    TMapEntryList GlobalMaps;
    TMapEntryList* AlbumMapEntries = nullptr; // none: loaded when shown
    bool UseProjects = false;                 // the album's option "UseProjects"
    ComPtr<IXMLKartivaMap> Description;       // after OK: the calibrated description
    const TMapConfigReader* Reader = nullptr; // only for the first choice

    // Opens the foreground map, fills the menu and chooses the first background map.
    // Raises "No base maps available for calibration." when there is none.
    void Show();
    // A menu item was clicked; choosing the project chooser shows its dialog.
    void ChooseItem(TCalibrateMapItem* Item);
    void ChooseScale(int Scale);
    void ZoomIn();
    void ZoomOut();
    // Tags 1 to 8: the arrows clockwise from "Up left"; -1 "Zoom to fit".
    void Navigate(int Tag);
    void OpacityChanged(int Value);
    void AnchorClicked(bool Checked);
    void ScaleLockClicked(bool Checked);
    void Reset();
    // Ends the calibration and takes the calibrated description; raises the control's
    // error (then the dialog stays open with the calibration running).
    void Accept();
    void Cancel();
    // The control's scale changed: the scale button follows.
    void ScaleChanged();

    // What the form shows.
    const std::vector<std::unique_ptr<TCalibrateMapItem>>& MenuItems() const { return menu_; }
    TCalibrateMapItem* ChosenItem() const { return chosen_; }
    QString MapButtonCaption() const;
    const std::vector<int>& ScaleItems() const { return scales_; }
    QString ScaleButtonCaption() const { return scaleCaption_; }
    int ScaleButtonValue() const { return scaleValue_; }
    bool ZoomInEnabled() const { return zoomInEnabled_; }
    bool ZoomOutEnabled() const { return zoomOutEnabled_; }
    int OpacityBar() const { return opacity_; }
    bool AnchorBox() const { return anchor_; }
    bool ScaleLockBox() const { return scaleLock_; }
    IMapObject* ForegroundMap() const { return foreground_.Get(); }
    IMapEntry* BackgroundEntry() const { return background_.Get(); }
    // Called after every change of what the form shows.
    std::function<void()> OnChanged;

    static QString ScaleText(int64_t Scale); // "1:" and the number with the locale's grouping

private:
    void ClearMenu();
    void AddMapMenuItem(IMapEntry* Entry, int ImageIndex, int Index, uint8_t Kind);
    void InitialChoice(TCalibrateMapItem*& Item);
    void ShowBackgroundMap(TMapMenuEntry* E);
    void StartCalibration();
    void UpdateZoomButtons();
    void Changed();

    ComPtr<IKorMapControl> control_;
    TServices services_;
    TMapEntryList ownAlbumEntries_;
    std::vector<std::unique_ptr<TCalibrateMapItem>> menu_;
    TCalibrateMapItem* chosen_ = nullptr;
    TMapMenuEntry* lastMenuEntry_ = nullptr;
    ComPtr<IMapObject> foreground_;
    ComPtr<IMapEntry> background_;
    std::vector<int> scales_;
    QString scaleCaption_ = QStringLiteral("1:");
    int scaleValue_ = 0;
    bool zoomInEnabled_ = true, zoomOutEnabled_ = true;
    int opacity_ = 150;
    bool anchor_ = true, scaleLock_ = true;
};
