#pragma once
// The album window's side of its map and its refresh: the hosts of the map choice and of
// the refresh over the window's controls and logic, and the "Select" menu of the map.

#include "app/ui/AlbumMapDisplay.h"
#include "app/ui/AlbumMapEvents.h"
#include "app/ui/AlbumRefresh.h"

class QMenu;
class QPainter;
class TAlbumForm;

class TAlbumMapWindow : public IAlbumMapHost, public IAlbumRefreshHost {
public:
    explicit TAlbumMapWindow(TAlbumForm& Form);

    TAlbumMapDisplay Display{*this};
    TAlbumRefresh Refresh{*this};
    TAlbumMapOverlay Overlay;

    // IAlbumRefresh's map operations as the main window calls them.
    void SelectMapByFile(const QString& FileName, int Index);

    // IAlbumMapHost
    IKorMapControl* MapControl() override;
    void MapViewSize(int& Width, int& Height) override;
    bool MapPanelRolled() override;
    bool MapClientVisible() override;
    TMapEntryList GlobalMaps() override;
    void LoadAlbumMaps(TMapEntryList& Entries) override;
    void LoadProjectMaps(int ProjectId, TMapEntryList& Entries) override;
    std::vector<TDoublePoint> PicturePositions() override;
    bool RouteArea(TMapBox& Area) override;
    bool AutoTracking() override;
    bool UseProjects() override;
    bool ProjectPageActive() override;
    int SelectedProjectId() override;
    int FindMapProject(int ProjectId) override;
    bool ProjectName(int ProjectId, QString& Name) override;
    bool ChooseProject(int Preset, int& ProjectId, int& MapIndex) override;
    void ShowDateSlider(bool Visible, int FirstDay, int Days, const QString& From, const QString& To) override;
    void MenusChanged() override;
    void MapChanged() override { Overlay.Clear(); }
    void Repaint() override;

    // IAlbumRefreshHost
    void ConfirmPendingEdits() override;
    void StopSlideShow() override;
    void BeginLoaderAccess() override;
    void EndLoaderAccess() override;
    std::vector<int> MarkedIds() override;
    int FocusedId() override;
    bool SelectedNode(TCategoryNodeData& Data) override;
    void ClearThumbnails() override;
    void RemoveCachedPictures() override;
    void ResetRefusedMedia() override;
    void UpdateAll() override;
    void ReloadAlbumView() override;
    void GoToCategory(const TCategoryNodeData& Data, const std::vector<int>& Marked) override;
    bool FocusPicture(int Id) override;
    void ClearFocus() override;
    void SetShowMaps(bool Show) override;
    void SelectNodeSilently(const TCategoryNodeData& Data) override;

    // The overlays of one paint of the map control.
    void PaintOverlays(QPainter& Painter, IMapConverter* Converter, int OffsetX, int OffsetY);
    // The map's mouse: what lies under it, the status text, selection by clicking a mark.
    // False when the control is not to handle the mouse itself.
    bool MapMouseMove(int X, int Y);
    bool MapMouseDown(int X, int Y, int Key);

    TMapHit FMapHit;
    QPoint FMapPopupPoint;

private:
    ComPtr<IOrvelaProject> Project(int Id);
    ComPtr<IOrvelaRoute> CurrentRoute();
    void FillMenu(QMenu* Menu, const std::vector<TMapMenuItem>& Items);

    TAlbumForm& form_;
    ComPtr<IUnknown> sink_; // the control's events
    IUnknown* connected_ = nullptr;
};
