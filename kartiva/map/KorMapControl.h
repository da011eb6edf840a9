#pragma once
// The map control (coclass KorMapControl): a window that shows a stack of maps, drawn by
// their map modules on a paint thread (MapPaintThread.h), with the view of MapView.h and
// the mouse and key interaction of a map window. The control is a component object and
// the widget itself: its class factory hands out the object, and a host that wants the
// window casts the object it got to QWidget. The last reference frees the widget, so a
// host releases the control before the window it was placed in is destroyed.
//
// Its events (IKorMapControlEvents) go to one connected sink; by-reference arguments the
// sink changes are read back (doDefault, key).

#include "kartiva/map/CalibrationLayer.h"
#include "kartiva/map/DestinationLayer.h"
#include "kartiva/map/GPSLayer.h"
#include "kartiva/map/MapControlState.h"
#include "kartiva/map/MapPaintThread.h"
#include "kartiva/map/MapView.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "platform/com/EventSink.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

inline constexpr const char* SKorMapControlProgID = "KartivaMap.KorMapControl";
inline constexpr const char* SKorMapControlDescription = "KorMapControl Control";
inline constexpr const char* SMapControlErrorSource = "Car-tix";
inline constexpr const char* SCannotAddFurtherMaps = "You cannot add further maps of this type!";
inline constexpr const char* SCannotTransformMap = "Koordinaten der Karte können nicht transformiert werden";

// The maps of the control in drawing order, each with its opacity and its draw frame.
// Index 0 is drawn first.
class TMapStack {
public:
    int Count() const { return int(maps_.size()); }
    bool Valid(int Index) const { return Index >= 0 && Index < Count(); }
    IMapObject* Map(int Index) const { return maps_[size_t(Index)].Get(); }
    int32_t Opacity(int Index) const;
    void SetOpacity(int Index, int32_t Value) { opacities_[size_t(Index)] = Value; }
    const Variant& Frame(int Index) const { return frames_[size_t(Index)]; }
    void SetFrame(int Index, Variant Value) { frames_[size_t(Index)] = std::move(Value); }
    void Insert(int Index, IMapObject* Map, int32_t Opacity);
    void Delete(int Index);
    void Exchange(int Index1, int Index2);
    void Clear();

    // The first EPSG code: kept from the first map added to an empty stack.
    int64_t FirstEpsg = 0;
    // The error text when a map of Epsg cannot join a stack that is not empty; empty when
    // it can.
    QString RefusalOf(int64_t Epsg) const;

private:
    std::vector<ComPtr<IMapObject>> maps_;
    std::vector<int32_t> opacities_;
    std::vector<Variant> frames_;
};

class TKorMapControl : public QWidget,
                       public TAutoObject<IKorMapControl, IConnectionPointContainer>,
                       private IMapViewHost {
public:
    TKorMapControl();
    ~TKorMapControl() override;

    ComPtr<IConnectionPoint> FindConnectionPoint(const Guid& iid) override;

    TxBevelCut Get_BevelInner() override;
    void Set_BevelInner(TxBevelCut Value) override;
    TxBevelCut Get_BevelOuter() override;
    void Set_BevelOuter(TxBevelCut Value) override;
    TxBorderStyle Get_BorderStyle() override;
    void Set_BorderStyle(TxBorderStyle Value) override;
    OLE_COLOR Get_Color() override;
    void Set_Color(OLE_COLOR Value) override;
    bool Get_Ctl3D() override;
    void Set_Ctl3D(bool Value) override;
    int16_t Get_Cursor() override;
    void Set_Cursor(int16_t Value) override;
    bool Get_DockSite() override;
    void Set_DockSite(bool Value) override;
    bool Get_DoubleBuffered() override;
    void Set_DoubleBuffered(bool Value) override;
    int16_t Get_DragCursor() override;
    void Set_DragCursor(int16_t Value) override;
    TxDragMode Get_DragMode() override;
    void Set_DragMode(TxDragMode Value) override;
    bool Get_enabled() override;
    void Set_enabled(bool Value) override;
    bool Get_Locked() override;
    void Set_Locked(bool Value) override;
    bool Get_ParentColor() override;
    void Set_ParentColor(bool Value) override;
    bool Get_ParentCtl3D() override;
    void Set_ParentCtl3D(bool Value) override;
    bool Get_UseDockManager() override;
    void Set_UseDockManager(bool Value) override;
    bool Get_Visible() override;
    void Set_Visible(bool Value) override;
    int32_t DrawTextBiDiModeFlagsReadingOnly() override;
    void InitiateAction() override;
    bool IsRightToLeft() override;
    bool UseRightToLeftReading() override;
    bool UseRightToLeftScrollBar() override;
    void AboutBox() override;
    int32_t Get_ScaleMin() override;
    int32_t Get_ScaleMax() override;
    Variant Get_ScaleSteps() override;
    int32_t Get_scale() override;
    void Set_scale(int32_t Value) override;
    double Get_MapPosX() override;
    void Set_MapPosX(double Value) override;
    double Get_MapPosY() override;
    void Set_MapPosY(double Value) override;
    bool Get_ShowMaps() override;
    void Set_ShowMaps(bool Value) override;
    int32_t Get_MapVisible(int32_t index) override;
    void Set_MapVisible(int32_t index, int32_t Value) override;
    int32_t Get_MaxLastViews() override;
    void Set_MaxLastViews(int32_t Value) override;
    int32_t Get_LastViews() override;
    TxGPSMode Get_GPSMode() override;
    void Set_GPSMode(TxGPSMode Value) override;
    Variant Get_GPSReceiver() override;
    void Set_GPSReceiver(const Variant& Value) override;
    int32_t Get_GPSUpdateInterval() override;
    void Set_GPSUpdateInterval(int32_t Value) override;
    bool Get_GPSTracking() override;
    void Set_GPSTracking(bool Value) override;
    bool Get_ShowGPSTrace() override;
    void Set_ShowGPSTrace(bool Value) override;
    int32_t Get_MapControlID() override;
    bool Get_ShowNavZones() override;
    void Set_ShowNavZones(bool Value) override;
    bool Get_ShowWaitMessage() override;
    void Set_ShowWaitMessage(bool Value) override;
    bool Get_CanZoomByMouse() override;
    void Set_CanZoomByMouse(bool Value) override;
    void AddMap(IMapObject* map) override;
    void InsertMap(int32_t index, IMapObject* map) override;
    void DeleteMap(int32_t index) override;
    void ExchangeMaps(int32_t index1, int32_t index2) override;
    void ClearMaps() override;
    int32_t MapCount() override;
    ComPtr<IMapObject> GetMap(int32_t index) override;
    void MoveLeft() override;
    void MoveLeftUp() override;
    void MoveUp() override;
    void MoveUpRight() override;
    void MoveRight() override;
    void MoveRightDown() override;
    void MoveDown() override;
    void MoveDownLeft() override;
    void MoveTo(double lat, double lon, bool center) override;
    void ZoomIn() override;
    void ZoomOut() override;
    void ZoomTo(const TMapBox& BoundingBox, int32_t pixelOffset) override;
    void LastView() override;
    void Refresh() override;
    void PixelToMapPos(double x, double y, double& localX, double& localY) override;
    void CalibrateMap(IMapObject* map) override;
    ComPtr<IMapObject> EndCalibrate(bool cancel) override;
    int32_t Get_DrawQuality() override;
    void Set_DrawQuality(int32_t Value) override;
    void SetCalibrateSystem(IMapObject* refMap) override;
    int32_t Get_CalibrationOpacity() override;
    void Set_CalibrationOpacity(int32_t Value) override;
    void SetDestination(double latitude, double longitude) override;
    void ClearDestination() override;
    ComPtr<IMapConverter> Get_MapConverter() override;
    void PixelToWGS84Pos(double x, double y, double& latitude, double& longitude) override;
    void WGS84PosToPixel(double latitude, double longitude, double& x, double& y) override;
    bool SetMultiMapIndex(IMapObject* map, int32_t index) override;
    double Get_MapScaleX() override;
    void Set_MapScaleX(double Value) override;
    double Get_MapScaleY() override;
    void Set_MapScaleY(double Value) override;
    void MapPosToPixel(double localX, double localY, double& x, double& y) override;
    bool Get_CalibrationAnchor() override;
    void Set_CalibrationAnchor(bool Value) override;
    bool Get_CalibrationScaleLock() override;
    void Set_CalibrationScaleLock(bool Value) override;
    bool Get_SpeedItUp() override;
    void Set_SpeedItUp(bool Value) override;

    // Saved state: the own block and the fourteen values; loading never fails.
    void SaveToStream(TStream& Stream);
    void LoadFromStream(TStream& Stream);

    // One frame of the window as the paint handler draws it, on any painter.
    void PaintWindow(QPainter& P);
    // The GPS timer's handler: reads the receiver, moves the cursor and scrolls along.
    void GPSTimerTick();
    bool GPSTimerActive() const { return gpsTimer_.isActive(); }
    const TGPSLayer* GPSLayer() const { return gpsLayer_.get(); }
    const TDestinationLayer& DestinationLayer() const { return destination_; }
    TCalibrationLayer& CalibrationLayer() { return *calibration_; }

    TPaintThread& PaintThread() { return *paint_; }
    TMapView& View() { return view_; }
    const TMapStack& Stack() const { return stack_; }
    int MouseMode() const { return mouseMode_; }
    int ZoneCursor() const { return zoneCursor_; }
    bool AutoSubMaps() const { return autoSubMaps_; }
    // The pixel density the map scales are computed for.
    double ScreenPixelsPerInch() const;
    void SetScreenPixelsPerInch(double Value) { ppi_ = Value; }

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SKorMapControlProgID); }

    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    // IMapViewHost
    // The view places its section for the size it asks for; a resize keeps the centre of
    // that size (a hidden control changes its size before its resize event arrives).
    int ClientWidth() override
    {
        viewSize_ = size();
        return width();
    }
    int ClientHeight() override
    {
        viewSize_ = size();
        return height();
    }
    bool MapsShown() override { return Get_ShowMaps(); }
    std::vector<std::pair<int32_t, int32_t>> VisibleScaleRanges() override;
    void StopRender() override { paint_->WaitForIdle(); }
    void ComputeFrames() override;
    void UpdateView() override;
    void RequestRepaint() override { paint_->RequestRepaint(); }
    void ScaleChanged() override { FireEvent(204); }

    void FireEvent(DISPID Id, std::vector<Variant> Args = {});
    bool FireMouse(DISPID Id, int X, int Y, int Key);
    void UpdateNavigation();
    void ReInitBoundNavigator();
    void SelectSubMap(IMapObject* Map, int32_t Index);
    // The map becomes the reference, its centre the window centre, at the sub-map's scale.
    void PlaceMapView(IMapObject* Map, int32_t SubMap);
    void FirePaintDone(QPainter& Painter, int OffsetX, int OffsetY, bool NewRender);
    void FireGPSPos(double Latitude, double Longitude);
    // The window's cursor for a cursor code of the calibration layer.
    void SetLayerCursor(int Code);
    // The GPS cursor and the destination marker at their places in the current view.
    void DrawLayers(QPainter& Painter);
    // The window pixel of a WGS84 position, rounded halves to even.
    QPoint LayerPixel(double Latitude, double Longitude);
    void DrawNoMapBackground(QPainter& Painter);
    void DrawWaitBox(QPainter& Painter);
    void DrawAttributionText(QPainter& Painter, const QString& Text);
    void DrawNavZones(QPainter& Painter);
    void DrawRubberBand(QPainter& Painter);
    void HandleKeyDown(uint32_t& Key, int Shift);
    void HandleKeyPress(uint8_t& Char);
    void HandleMouseDown(Qt::MouseButton Button, int Shift, int X, int Y);
    void HandleMouseMove(int Shift, int X, int Y);
    void HandleMouseUp(int Shift, int X, int Y);
    int32_t CurrentEpsg(IMapObject* Map) const;
    std::vector<TPaintItem> PaintItems();

    std::unique_ptr<TPaintThread> paint_;
    ComPtr<TEventConnection> events_;
    ComPtr<IMapConverter> converter_;
    TMapStack stack_;
    TMapView view_{*this};
    double drawnView_[4] = {0, 0, 1.0, 1.0};
    bool showMaps_ = true;
    bool autoSubMaps_ = false;
    int32_t drawQuality_ = 1;
    bool showWaitMessage_ = true;
    bool speedItUp_ = false;
    bool showNavZones_ = false;
    bool canZoomByMouse_ = true;
    int32_t mapControlId_ = 0;
    double ppi_ = 0;

    TxGPSMode gpsMode_ = gpmManual;
    Variant gpsReceiver_;
    QTimer gpsTimer_;
    bool gpsTracking_ = false;
    bool firstFix_ = false;
    bool showGPSTrace_ = false;
    std::unique_ptr<TGPSLayer> gpsLayer_;
    TDestinationLayer destination_;
    std::unique_ptr<TCalibrationLayer> calibration_;

    int mouseMode_ = 0;
    QRect bandCorners_;       // left/top = first corner, right/bottom = current corner
    bool hasBand_ = false;
    QPoint dragStart_;
    QPoint dragPos_;
    int zoneCursor_ = 0;

    // The window's own published values that the map does not use.
    TxBevelCut bevelInner_ = bvNone, bevelOuter_ = bvRaised;
    TxBorderStyle borderStyle_ = bsNone;
    bool ctl3D_ = true, dockSite_ = false, locked_ = false, parentColor_ = false, parentCtl3D_ = true,
         useDockManager_ = false;
    int16_t cursor_ = 0, dragCursor_ = -12;
    TxDragMode dragMode_ = dmManual;

    QSize handledSize_{0, 0};
    QSize viewSize_{0, 0};
    QImage backBuffer_;
    QImage navPattern_;
    QImage zoomPictures_[5];
};
