#pragma once
// Creation of the component family's classes by class identifier, and the program's host
// class of the map control. A class that is not registered, or that does not answer the
// interface, raises the component layer's error. The GPS library's type library has the
// creators of its waypoint, route, track and converter classes (CoCoordConv, ...).

#include "model/KartivaGPSIntf.h"
#include "model/KartivaMapIntf.h"

struct CoGPSController {
    static ComPtr<IGPSController> Create();
};
struct CoGPSWaypointFile {
    static ComPtr<IGPSWaypointFile> Create();
};
struct CoMapController {
    static ComPtr<IMapController> Create();
};
struct CoMapConverter {
    static ComPtr<IMapConverter> Create();
};
struct CoCoordList {
    static ComPtr<ICoordList> Create();
};
ComPtr<IVectorList> CreateVectorList();

// Hosts the map control and forwards the program's calls to its IKorMapControl.
class TKorMapControlClient {
public:
    TKorMapControlClient() = default;
    TKorMapControlClient(const TKorMapControlClient&) = delete;
    TKorMapControlClient& operator=(const TKorMapControlClient&) = delete;

    // Creates the control by its class identifier (once).
    void CreateControl();
    // The control's interface, asked for once; raises when the control does not answer it.
    IKorMapControl* GetControlInterface();
    // The hosted object itself (null before CreateControl).
    IUnknown* Control() const { return control_.Get(); }

    void AddMap(IMapObject* Map) { GetControlInterface()->AddMap(Map); }
    void ClearMaps() { GetControlInterface()->ClearMaps(); }
    ComPtr<IMapObject> GetMap(int Index) { return GetControlInterface()->GetMap(Index); }
    void MoveLeft() { GetControlInterface()->MoveLeft(); }
    void MoveLeftUp() { GetControlInterface()->MoveLeftUp(); }
    void MoveUp() { GetControlInterface()->MoveUp(); }
    void MoveUpRight() { GetControlInterface()->MoveUpRight(); }
    void MoveRight() { GetControlInterface()->MoveRight(); }
    void MoveRightDown() { GetControlInterface()->MoveRightDown(); }
    void MoveDown() { GetControlInterface()->MoveDown(); }
    void MoveDownLeft() { GetControlInterface()->MoveDownLeft(); }
    void MoveTo(double Latitude, double Longitude, bool Center)
    {
        GetControlInterface()->MoveTo(Latitude, Longitude, Center);
    }
    void ZoomIn() { GetControlInterface()->ZoomIn(); }
    void ZoomOut() { GetControlInterface()->ZoomOut(); }
    void ZoomTo(const TMapBox& Box, int PixelOffset) { GetControlInterface()->ZoomTo(Box, PixelOffset); }
    void CalibrateMap(IMapObject* Map) { GetControlInterface()->CalibrateMap(Map); }
    ComPtr<IMapObject> EndCalibrate(bool Cancel) { return GetControlInterface()->EndCalibrate(Cancel); }
    void SetCalibrateSystem(IMapObject* ReferenceMap) { GetControlInterface()->SetCalibrateSystem(ReferenceMap); }
    void PixelToWGS84Pos(double X, double Y, double& Latitude, double& Longitude)
    {
        GetControlInterface()->PixelToWGS84Pos(X, Y, Latitude, Longitude);
    }
    void WGS84PosToPixel(double Latitude, double Longitude, double& X, double& Y)
    {
        GetControlInterface()->WGS84PosToPixel(Latitude, Longitude, X, Y);
    }
    bool SetMultiMapIndex(IMapObject* Map, int Index) { return GetControlInterface()->SetMultiMapIndex(Map, Index); }

private:
    ComPtr<IUnknown> control_;
    ComPtr<IKorMapControl> intf_;
};
