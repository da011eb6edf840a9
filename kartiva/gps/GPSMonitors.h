#pragma once
// The GPS library's four controls that show a receiver without code in the host: the text
// status monitor, the five-picture status view, the sky plot and the signal bars. Each one
// polls the receiver it is handed as a Variant on its own timer and reaches it only
// late-bound by member name, so any automation object with those members works.

#include "common/base/XClasses.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/DispTable.h"
#include "platform/com/EventSink.h"
#include "platform/com/Variant.h"

#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QFrame;
class QLabel;
class QPainter;

namespace kartivagps {

// Where an error of a timer tick goes: the host may set its own handler; without one the
// message is logged. The timer keeps running either way, so the next tick tries again.
using TMonitorErrorHandler = std::function<void(const QString& Message)>;
void SetMonitorErrorHandler(TMonitorErrorHandler Handler);
void HandleMonitorError(const QString& Message);

// The five indicator pictures by resource name ("GPS_NONE", "GPS_MANUAL", "GPS_ERROR",
// "GPS_2D", "GPS_3D"): 24 x 16, teal background shown transparent.
QImage LoadIndicatorPicture(const QString& Name);

} // namespace kartivagps

// The events of a control: one connection point; clicks and double clicks of the widget
// fire ClickId and ClickId + 1.
class TGPSControlEvents {
public:
    TGPSControlEvents(const TDispTable& Events, DISPID ClickId) : events_(new TEventConnection(Events)), click_(ClickId) {}
    ComPtr<IConnectionPoint> Find(const Guid& Iid) const
    {
        return Iid == events_->GetConnectionInterface() ? ComPtr<IConnectionPoint>(events_.Get()) : nullptr;
    }
    void Fire(DISPID Id)
    {
        if (events_->Connected())
            events_->Fire(Id);
    }
    void Click() { Fire(click_); }
    void DoubleClick() { Fire(click_ + 1); }

private:
    ComPtr<TEventConnection> events_;
    DISPID click_;
};

// The standard panel members of the view and the satellite monitors, kept and passed to the
// widget where Qt has a counterpart.
template <class Intf>
class TGPSPanelControl : public QWidget, public TAutoObject<Intf, IConnectionPointContainer> {
public:
    explicit TGPSPanelControl(const TDispTable& Events) : events_(Events, 4) {}
    ComPtr<IConnectionPoint> FindConnectionPoint(const Guid& Iid) { return events_.Find(Iid); }

    TxBevelCut Get_BevelInner() { return bevelInner_; }
    void Set_BevelInner(TxBevelCut Value) { bevelInner_ = Value; }
    TxBevelCut Get_BevelOuter() { return bevelOuter_; }
    void Set_BevelOuter(TxBevelCut Value) { bevelOuter_ = Value; }
    TxBorderStyle Get_BorderStyle() { return borderStyle_; }
    void Set_BorderStyle(TxBorderStyle Value) { borderStyle_ = Value; }
    OLE_COLOR Get_Color()
    {
        const QColor C = palette().color(QPalette::Window);
        return OLE_COLOR(C.red() | C.green() << 8 | C.blue() << 16);
    }
    void Set_Color(OLE_COLOR Value)
    {
        QPalette P = palette();
        P.setColor(QPalette::Window, QColor(int(Value & 0xFF), int(Value >> 8 & 0xFF), int(Value >> 16 & 0xFF)));
        setPalette(P);
        update();
    }
    bool Get_Ctl3D() { return ctl3D_; }
    void Set_Ctl3D(bool Value) { ctl3D_ = Value; }
    bool Get_DockSite() { return dockSite_; }
    void Set_DockSite(bool Value) { dockSite_ = Value; }
    bool Get_DoubleBuffered() { return true; }
    void Set_DoubleBuffered(bool) {}
    int16_t Get_DragCursor() { return dragCursor_; }
    void Set_DragCursor(int16_t Value) { dragCursor_ = Value; }
    TxDragMode Get_DragMode() { return dragMode_; }
    void Set_DragMode(TxDragMode Value) { dragMode_ = Value; }
    bool Get_Enabled() { return isEnabled(); }
    void Set_Enabled(bool Value) { setEnabled(Value); }
    bool Get_ParentColor() { return parentColor_; }
    void Set_ParentColor(bool Value) { parentColor_ = Value; }
    bool Get_ParentCtl3D() { return parentCtl3D_; }
    void Set_ParentCtl3D(bool Value) { parentCtl3D_ = Value; }
    bool Get_UseDockManager() { return useDockManager_; }
    void Set_UseDockManager(bool Value) { useDockManager_ = Value; }
    bool Get_Visible() { return isVisible(); }
    void Set_Visible(bool Value) { setVisible(Value); }
    int32_t DrawTextBiDiModeFlagsReadingOnly() { return 0; }
    void InitiateAction() {}
    bool IsRightToLeft() { return layoutDirection() == Qt::RightToLeft; }
    bool UseRightToLeftReading() { return IsRightToLeft(); }
    bool UseRightToLeftScrollBar() { return IsRightToLeft(); }

    // The timer, for hosts and tests.
    bool TimerActive() const { return timer_.isActive(); }

protected:
    void mouseReleaseEvent(QMouseEvent* Event)
    {
        if (rect().contains(Event->position().toPoint()))
            events_.Click();
    }
    void mouseDoubleClickEvent(QMouseEvent*) { events_.DoubleClick(); }
    void resizeEvent(QResizeEvent*) { events_.Fire(3); }

    QTimer timer_;
    TGPSControlEvents events_;

private:
    TxBevelCut bevelInner_ = TxBevelCut(0), bevelOuter_ = TxBevelCut(2);
    TxBorderStyle borderStyle_ = TxBorderStyle(0);
    bool ctl3D_ = true, dockSite_ = false, parentColor_ = false, parentCtl3D_ = true, useDockManager_ = true;
    int16_t dragCursor_ = -12;
    TxDragMode dragMode_ = TxDragMode(0);
};

// The text monitor: five stacked panels of captions and values.
class TGPSStatusMonitor : public QWidget, public TAutoObject<IGPSStatusMonitor, IConnectionPointContainer> {
public:
    TGPSStatusMonitor();
    ~TGPSStatusMonitor() override;

    ComPtr<IConnectionPoint> FindConnectionPoint(const Guid& Iid) override { return events_.Find(Iid); }

    TxActiveFormBorderStyle Get_AxBorderStyle() override { return axBorderStyle_; }
    void Set_AxBorderStyle(TxActiveFormBorderStyle Value) override { axBorderStyle_ = Value; }
    OLE_COLOR Get_Color() override;
    void Set_Color(OLE_COLOR Value) override;
    int16_t Get_Cursor() override { return cursor_; }
    void Set_Cursor(int16_t Value) override { cursor_ = Value; }
    bool Get_DoubleBuffered() override { return true; }
    void Set_DoubleBuffered(bool) override {}
    bool Get_Enabled() override { return isEnabled(); }
    void Set_Enabled(bool Value) override { setEnabled(Value); }
    ComPtr<IFontDisp> Get_Font() override { return nullptr; }
    void Set_Font(IFontDisp*) override {}
    void SetRef_Font(IFontDisp*) override {}
    bool Get_Visible() override { return isVisible(); }
    void Set_Visible(bool Value) override { setVisible(Value); }
    void AboutBox() override;
    Variant Get_GPSReceiver() override { return receiver_; }
    void Set_GPSReceiver(const Variant& Value) override;
    int32_t Get_UpdateInterval() override { return timer_.interval(); }
    void Set_UpdateInterval(int32_t Value) override;
    bool Get_ShowWGSCoordinates() override { return (showFlags_ & 1) != 0; }
    void Set_ShowWGSCoordinates(bool Value) override { SetShow(1, Value); }
    bool Get_ShowLocalCoordinates() override { return (showFlags_ & 2) != 0; }
    void Set_ShowLocalCoordinates(bool Value) override { SetShow(2, Value); }
    bool Get_ShowStatus() override { return (showFlags_ & 16) != 0; }
    void Set_ShowStatus(bool Value) override { SetShow(16, Value); }
    bool Get_ShowSatCount() override { return (showFlags_ & 32) != 0; }
    void Set_ShowSatCount(bool Value) override { SetShow(32, Value); }
    bool Get_ShowTrack() override { return (showFlags_ & 256) != 0; }
    void Set_ShowTrack(bool Value) override { SetShow(256, Value); }
    WGS84Format Get_WGS84Format() override { return wgs84Format_; }
    void Set_WGS84Format(WGS84Format Value) override { wgs84Format_ = Value; }

    // The host's property stream after the framework's own data.
    void SaveToStream(TStream& Stream);
    void LoadFromStream(TStream& Stream);

    // Reads the receiver and writes every value text.
    void UpdateDisplay();
    // The timer's handler.
    void Tick();
    // The value text by its control name ("stLatitude", ...), a panel or separator by name.
    QString ValueText(const QString& Name) const;
    QWidget* Part(const QString& Name) const;
    bool TimerActive() const { return timer_.isActive(); }

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    void SetShow(int Bit, bool Value);
    void ArrangePanels();
    QString FormatPosition(double Degrees);
    QLabel* Value(const QString& Name) const;

    Variant receiver_;
    QTimer timer_;
    int showFlags_ = 307;
    WGS84Format wgs84Format_ = WGS84_G;
    TxActiveFormBorderStyle axBorderStyle_ = TxActiveFormBorderStyle(0);
    int16_t cursor_ = 0;
    ComPtr<ICoordConv> converter_;
    TGPSControlEvents events_{IGPSStatusMonitorEvents(), 1};
    std::array<QWidget*, 5> panels_{};
    std::array<QFrame*, 5> bevels_{};
};

// The small graphical indicator of the receiver's state.
class TGPSStatusView : public TGPSPanelControl<IGPSStatusView> {
public:
    TGPSStatusView();
    ~TGPSStatusView() override;

    int16_t Get_Cursor() override { return cursor_; }
    void Set_Cursor(int16_t Value) override { cursor_ = Value; }
    void AboutBox() override;
    Variant Get_GPSReceiver() override { return receiver_; }
    void Set_GPSReceiver(const Variant& Value) override;
    int32_t Get_UpdateInterval() override { return timer_.interval(); }
    void Set_UpdateInterval(int32_t Value) override;

    void SaveToStream(TStream& Stream);
    void LoadFromStream(TStream& Stream);

    // Chooses the picture and loads it only when it changed.
    void UpdateIndicator();
    // The timer's handler.
    void Tick();
    QString PictureName() const { return shown_; }
    int PictureLoads() const { return loads_; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    Variant receiver_;
    QString shown_;
    QImage picture_;
    int loads_ = 0;
    int16_t cursor_ = 0;
};

// The sky plot of the satellites in view.
class TGPSConstellationMonitor : public TGPSPanelControl<IGPSConstellationMonitor> {
public:
    TGPSConstellationMonitor();
    ~TGPSConstellationMonitor() override;

    ComPtr<IFontDisp> Get_Font() override { return nullptr; }
    void Set_Font(IFontDisp*) override {}
    void SetRef_Font(IFontDisp*) override {}
    void AboutBox() override;
    Variant Get_GPSReceiver() override { return receiver_; }
    void Set_GPSReceiver(const Variant& Value) override;
    int32_t Get_UpdateInterval() override { return timer_.interval(); }
    void Set_UpdateInterval(int32_t Value) override;

    void SaveToStream(TStream& Stream);
    void LoadFromStream(TStream& Stream);

    // Draws the plot for a client area of W x H on P.
    void PaintSkyPlot(QPainter& P, int W, int H);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    Variant receiver_;
};

// Up to twelve signal bars labelled with the satellite numbers.
class TGPSSignalLevelMonitor : public TGPSPanelControl<IGPSSignalLevelMonitor> {
public:
    TGPSSignalLevelMonitor();
    ~TGPSSignalLevelMonitor() override;

    ComPtr<IFontDisp> Get_Font() override { return nullptr; }
    void Set_Font(IFontDisp*) override {}
    void SetRef_Font(IFontDisp*) override {}
    void AboutBox() override;
    Variant Get_GPSReceiver() override { return receiver_; }
    void Set_GPSReceiver(const Variant& Value) override;
    int32_t Get_UpdateInterval() override { return timer_.interval(); }
    void Set_UpdateInterval(int32_t Value) override;
    int32_t Get_Direction() override { return direction_; }
    void Set_Direction(int32_t Value) override { direction_ = Value; }

    void SaveToStream(TStream& Stream);
    void LoadFromStream(TStream& Stream);

    void PaintSignalLevels(QPainter& P, int W, int H);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    Variant receiver_;
    int32_t direction_ = 0;
};
