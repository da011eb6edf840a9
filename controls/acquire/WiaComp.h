#pragma once
// Cameras as the program's device manager sees them: TWiaManager lists the devices,
// follows their coming and going, registers the program for device launches and tells
// whether a device started it; TWiaDevice connects to a camera and lets the user pick
// pictures in the item chooser; TWiaItem gives a picture's name and extension and
// transfers it into a file or stream with progress. Built over the camera manager of the
// acquisition layer (libgphoto2, udev) and the desktop's launch entries.

#include "common/base/XClasses.h"
#include "platform/acquire/DeviceManager.h"
#include "platform/acquire/StillImage.h"
#include "platform/com/Guid.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TWiaManager;
class TWiaDevice;
class TWiaItem;
class TWiaEventCallback;
class TWiaDataCallback;

// Event kinds and the device-manager events they stand for.
enum TWiaEventKind : int {
    wekOther = 0,
    wekDeviceDisconnected = 1,
    wekDeviceConnected = 2,
    wekItemDeleted = 3,
    wekItemCreated = 4,
    wekTreeUpdated = 5,
    wekVolumeInsert = 6,
    wekScanImage = 7,
    wekScanPrintImage = 8,
    wekScanFaxImage = 9,
    wekScanOcrImage = 10,
    wekScanEmailImage = 11,
    wekScanFilmImage = 12,
    wekScanImage2 = 13,
    wekScanImage3 = 14,
    wekScanImage4 = 15,
    wekStorageCreated = 16,
    wekStorageDeleted = 17,
    wekCancelIo = 18,
    wekPowerSuspend = 19,
    wekPowerResume = 20,
};
// The event's GUID; the empty GUID for a code outside 1..20.
Guid WiaEventGuid(int EventKind);
// The code of an event GUID, 0 for any other.
int WiaEventKindOf(const Guid& Event);

// Launch event kinds.
enum TStiLaunchEvent : int {
    sleOther = 0,
    sleDeviceArrived = 1,
    sleScanImage = 2,
    sleScanPrintImage = 3,
    sleScanFaxImage = 4,
    sleUserDefined1 = 5,
    sleUserDefined2 = 6,
    sleUserDefined3 = 7,
};
extern const Guid GUID_DeviceArrivedLaunch;
int StiLaunchEventOf(const Guid& Event);

// The marker of item paths: the scanner and camera folder followed by the device marker.
extern const char* const WiaItemPathMarker; // "{E211B736-43FD-11D1-9EFB-0000F8757FCD}\devid:"

using TWiaEventHandler = std::function<void(TWiaEventCallback* Sender, int DeviceIndex, int EventKind)>;
using TWiaProgressHandler = std::function<void(TWiaDataCallback* Sender, int Percent)>;

// One registration of a handler for device events.
class TWiaEventCallback {
public:
    TWiaEventCallback(TWiaManager* Manager, TWiaEventHandler Handler) : Manager(Manager), Handler(std::move(Handler)) {}

    // Finds the device of DeviceId in the manager's list (-1 when none), maps the event and
    // calls the handler. Answers S_OK.
    HRESULT ImageEventCallback(const Guid& EventGuid, const QString& EventDescription, const QString& DeviceId,
                               const QString& DeviceDescription, const QString& FullItemName);

    std::unique_ptr<platform::acquire::DeviceEventHub::Registration> EventObject;
    TWiaManager* Manager;
    TWiaEventHandler Handler;
};

constexpr int IT_MSG_STATUS = 3;

// The progress of one transfer.
class TWiaDataCallback {
public:
    explicit TWiaDataCallback(TWiaProgressHandler Handler = {}) : Handler(std::move(Handler)) {}

    // Status messages call the handler with the percentage; the transfer is never
    // cancelled from here (the answer is always S_OK).
    HRESULT BandedDataCallback(int Message, int Status, int PercentComplete, int Offset, int Length);

    TWiaProgressHandler Handler;
};

class TWiaManager : public TObject {
public:
    // Over libgphoto2, udev and the running program's command line; when the camera
    // drivers cannot be loaded the manager has no device manager and no devices.
    TWiaManager();
    // Over the given parts; either may be null (no cameras, no launches).
    TWiaManager(std::unique_ptr<platform::acquire::CameraManager> DevMgr, std::unique_ptr<platform::acquire::StillImage> Sti);
    ~TWiaManager() override;
    TWiaManager(const TWiaManager&) = delete;
    TWiaManager& operator=(const TWiaManager&) = delete;

    bool IsAvailable() const { return DevMgr != nullptr; }
    int GetDeviceCount() const { return int(Devices.size()); }
    TWiaDevice* GetDevice(int Index) const;
    // Exact, case-sensitive match of the device id; null when none.
    TWiaDevice* FindDevice(const QString& DeviceId) const;
    void RefreshDevices();
    // The callback's index, -1 without a device manager. DeviceIndex -1: every device.
    int RegisterEventCallback(int DeviceIndex, int EventKind, TWiaEventHandler Handler);
    void UnregisterEventCallback(int Index);
    // The manager's own handler of connection and removal.
    void DevicesChanged(TWiaEventCallback* Sender, int DeviceIndex, int EventKind);
    void RegisterLaunchApplication(const QString& Name);
    bool GetLaunchDevice(TWiaDevice*& Device, int& EventKind);
    bool FindItemByPath(const QString& Path, std::unique_ptr<TWiaItem>& Item);

    std::unique_ptr<platform::acquire::CameraManager> DevMgr;
    std::unique_ptr<platform::acquire::StillImage> Sti;
    std::vector<std::unique_ptr<TWiaDevice>> Devices;
    std::vector<std::shared_ptr<TWiaEventCallback>> Callbacks;
    TNotifyEvent OnDevicesChanged;

private:
    void Init();
};

class TWiaDevice : public TObject {
public:
    TWiaDevice(platform::acquire::CameraManager* DevMgr, const platform::acquire::CameraId& Info);

    void Connect();
    void Disconnect();
    bool IsConnected() const { return RootItem != nullptr; }
    void SetConnected(bool Value);
    // The item chooser over the device's pictures. False without a chooser when the device
    // is not connected, false when the user cancelled; List holds the picked items.
    bool SelectItems(QWidget* ParentWindow, std::vector<std::unique_ptr<TWiaItem>>& List);
    bool FindItem(const QString& Path, std::unique_ptr<TWiaItem>& Item);

    platform::acquire::CameraManager* DevMgr;
    std::shared_ptr<platform::acquire::CameraSession> RootItem;
    QString DeviceId;
    QString Name;
};

class TWiaItem : public TObject {
public:
    TWiaItem(std::shared_ptr<platform::acquire::CameraSession> Session, platform::acquire::CameraFileEntry File);

    void ReadProperties();
    QString GetName();
    QString GetExtension();
    // True when the transfer ended normally; failures raise.
    bool TransferToFileWithCallback(const QString& FileName, TWiaDataCallback* Callback);
    bool TransferToFile(const QString& FileName, const TWiaProgressHandler& Handler);
    // Through a file of its own in the private temporary folder, removed afterwards in
    // every case.
    bool TransferToStream(TStream& Stream, TWiaDataCallback* Callback = nullptr);

    std::shared_ptr<platform::acquire::CameraSession> Item;
    platform::acquire::CameraFileEntry File;
    bool PropertiesRead = false;
    QString Name;
    QString Extension;
    bool TransferAsBmp = false; // the item has no extension of its own
};
