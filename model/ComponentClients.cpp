/*
 * Creates the GPS and map components by class identifier, and builds the map control client in two
 * lazy steps: CreateControl makes the object, then GetControlInterface queries it for
 * IKorMapControl and caches the pointer.
 */
#include "model/ComponentClients.h"

#include "platform/com/ComObj.h"

ComPtr<IGPSController> CoGPSController::Create() { return CreateComObjectAs<IGPSController>(CLSID_GPSController); }
ComPtr<IGPSWaypointFile> CoGPSWaypointFile::Create()
{
    return CreateComObjectAs<IGPSWaypointFile>(CLSID_GPSWaypointFile);
}
ComPtr<IMapController> CoMapController::Create() { return CreateComObjectAs<IMapController>(CLSID_MapController); }
ComPtr<IMapConverter> CoMapConverter::Create() { return CreateComObjectAs<IMapConverter>(CLSID_MapConverter); }
ComPtr<ICoordList> CoCoordList::Create() { return CreateComObjectAs<ICoordList>(CLSID_CoordList); }
ComPtr<IVectorList> CreateVectorList() { return CreateComObjectAs<IVectorList>(CLSID_VectorList); }

void TKorMapControlClient::CreateControl()
{
    if (!control_)
        control_ = CreateComObject(CLSID_KorMapControl);
}

IKorMapControl* TKorMapControlClient::GetControlInterface()
{
    if (!intf_) {
        CreateControl();
        // If this raises, control_ stays set, so a later call queries the same object again and
        // creates no second one.
        OleCheck(control_->QueryInterface(IKorMapControl::IID, reinterpret_cast<void**>(intf_.ReleaseAndGetAddressOf())));
    }
    return intf_.Get();
}
