#pragma once
// The album window's side of its map and its refresh: the hosts of the map choice and of
// the refresh over the window's controls and logic, and the "Select" menu of the map.

#include "app/ui/AlbumMapDisplay.h"
#include "app/ui/AlbumMapEvents.h"
#include "app/ui/AlbumRefresh.h"

#include <QLabel>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <memory>

class QMimeData;
class QObject;
class QPainter;
class TAlbumForm;
class TXDragObject;

class TAlbumMapWindow : public IAlbumMapHost, public IAlbumRefreshHost {
public:
    explicit TAlbumMapWindow(TAlbumForm& Form);
    ~TAlbumMapWindow() override;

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
    bool MapMouseUp(int X, int Y);
    void MapDblClick();
    // True when the key was used (and is cleared for the control); Key is a virtual key.
    bool MapKeyDown(uint32_t Key, int Shift);
    // Drags from the map and drops onto it (AlbumMapWiring.cpp).
    std::unique_ptr<TXDragObject> MapStartDrag();
    bool MapDragOver(const QMimeData* Data);
    void MapDragDrop(const QMimeData* Data, int X, int Y);
    // The map's context menu at a pixel of the control: items made visible by what lies
    // there, shown as a copy over the full-screen window while that is visible.
    void MapContextMenu(QPoint At);
    void PrepareMapPopup();
    void WaypointNew();
    void WaypointEdit();
    void WaypointDelete();
    void SplitRoute();
    void DateSliderMoved(int Position);
    // "Print selected area...": the part of the map the window shows, on the program's
    // printer after its settings were confirmed.
    void PrintArea();
    void ScaleClick(int Scale);
    // The selection of a category tree, the picture list or the map panel changed.
    void SelectionChanged(bool TreeChanged);
    void PanelRollChanged();

    TMapHit FMapHit;
    QPoint FMapPopupPoint;
    QPoint FMapDragStart{-1, -1};
    bool FMapDragMoved = false;
    bool FMapDragging = false;
    int FMapDragPending = 0;
    double FGPSPosY = std::nan(""), FGPSPosX = std::nan("");
    // Runs a drag from the map; tests put a recorder in place of the drag loop.
    std::function<void(TXDragObject* Drag)> RunDrag;

    // The map's widgets; made with the control's first connection.
    QPointer<QMenu> mnupMap, mnupMapSelect, mnupMapScale;
    QPointer<QWidget> tbMap1; // the skinned map tool bar
    QPointer<QToolButton> tbbMapSelect, tbbMapScale;
    QPointer<QWidget> pnMapMultiMap;
    QPointer<QSlider> trkMultiMap;
    QPointer<QLabel> lblMultiMapFrom, lblMultiMapTo, lblMultiMapCurrent;

private:
    ComPtr<IOrvelaProject> Project(int Id);
    ComPtr<IOrvelaRoute> CurrentRoute();
    void FillMenu(QMenu* Menu, const std::vector<TMapMenuItem>& Items);
    void HitAndStatus(int X, int Y);
    bool TrackCurrent(IOrvelaRoute* Route);
    void CreateMapWidgets();
    void WireControl(QWidget* Control);
    void FillScaleMenu();
    bool PopupOverFullScreen(QMenu* Menu, int Slot, QPoint Global);
    void Guarded(const std::function<void()>& Run);

    TAlbumForm& form_;
    ComPtr<IUnknown> sink_; // the control's events
    IUnknown* connected_ = nullptr;
    std::unique_ptr<QObject> filter_; // drags, drops and the context menu of the control
    int sliderFirstDay_ = 0;
    int picturesSeen_ = -1; // the window's clearings of the marks that the overlay followed
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>(); // of the queued map updates
    bool updatePending_ = false;
    bool updateTree_ = false;
    bool handCursor_ = false;
};
