/*
 * Lists cameras, reports their arrival and removal, and copies pictures from them into files or
 * streams. The manager owns the device list and the event registrations. A device holds a camera
 * session from Connect to Disconnect, and the items it hands out share that session, which keeps
 * it alive after the device has let go. Refreshing rebuilds the list, so device pointers obtained
 * earlier must not be used afterwards. ReadProperties settles whether an item is copied byte for
 * byte or decoded and saved as BMP, so ask for its name or extension before transferring it.
 */
#include "controls/acquire/WiaComp.h"

#include "common/base/XFileHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "controls/acquire/AcquireDialogs.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace platform::acquire;

// ---------------------------------------------------------------------------------------
// Event kinds

namespace {

// The position carries the meaning: entry i belongs to event kind i + 1 of TWiaEventKind, so the
// order must follow that enum. EventDeviceDisconnected at position 0 is kind 1, for example. Both
// lookups below rely on this and on the length of 20.
constexpr Guid WiaEvents[20] = {
    EventDeviceDisconnected,
    EventDeviceConnected,
    Guid::FromString("{1D22A559-E14F-11D2-B326-00C04F68CE61}"), // item deleted
    Guid::FromString("{4C8F4EF5-E14F-11D2-B326-00C04F68CE61}"), // item created
    Guid::FromString("{C9859B91-4AB2-4CD6-A1FC-582EEC55E585}"), // tree updated
    Guid::FromString("{9638BBFD-D1BD-11D2-B31F-00C04F68CE61}"), // volume insert
    Guid::FromString("{A6C5A715-8C6E-11D2-977A-0000F87A926F}"), // scan image
    Guid::FromString("{B441F425-8C6E-11D2-977A-0000F87A926F}"), // scan print image
    Guid::FromString("{C00EB793-8C6E-11D2-977A-0000F87A926F}"), // scan fax image
    Guid::FromString("{9D095B89-37D6-4877-AFED-62A297DC6DBE}"), // scan OCR image
    Guid::FromString("{C686DCEE-54F2-419E-9A27-2FC7F2E98F9E}"), // scan e-mail image
    Guid::FromString("{9B2B662C-6185-438C-B68B-E39EE25E71CB}"), // scan film image
    Guid::FromString("{FC4767C1-C8B3-48A2-9CFA-2E90CB3D3590}"), // scan image 2
    Guid::FromString("{154E27BE-B617-4653-ACC5-0FD7BD4C65CE}"), // scan image 3
    Guid::FromString("{A65B704A-7F3C-4447-A75D-8A26DFCA1FDF}"), // scan image 4
    Guid::FromString("{353308B2-FE73-46C8-895E-FA4551CCC85A}"), // storage created
    Guid::FromString("{5E41E75E-9390-44C5-9A51-E47019E390CF}"), // storage deleted
    Guid::FromString("{C860F7B8-9CCD-41EA-BBBF-4DD09C5B1795}"), // cancel I/O
    Guid::FromString("{A0922FF9-C3B4-411C-9E29-03A66993D2BE}"), // power suspend
    Guid::FromString("{618F153E-F686-4350-9634-4115A304830C}"), // power resume
};

// Numbered like the table above, but for TStiLaunchEvent. The three scan GUIDs occur in both
// tables under different numbers: the scan image event is 2 here and 7 there, so a code from one
// lookup must not be compared with the other enum.
constexpr Guid LaunchEvents[7] = {
    Guid::FromString("{740D9EE6-70F1-11D1-AD10-00A02438AD48}"), // device arrived
    Guid::FromString("{A6C5A715-8C6E-11D2-977A-0000F87A926F}"), // scan image
    Guid::FromString("{B441F425-8C6E-11D2-977A-0000F87A926F}"), // scan print image
    Guid::FromString("{C00EB793-8C6E-11D2-977A-0000F87A926F}"), // scan fax image
    Guid::FromString("{C00EB795-8C6E-11D2-977A-0000F87A926F}"), // user defined 1
    Guid::FromString("{C77AE9C5-8C6E-11D2-977A-0000F87A926F}"), // user defined 2
    Guid::FromString("{C77AE9C6-8C6E-11D2-977A-0000F87A926F}"), // user defined 3
};

} // namespace

const Guid GUID_DeviceArrivedLaunch = LaunchEvents[0];
// FindItemByPath searches for this text exactly, including case. The doubled backslash is a single
// one in the string.
const char* const WiaItemPathMarker = "{E211B736-43FD-11D1-9EFB-0000F8757FCD}\\devid:";

Guid WiaEventGuid(int EventKind)
{
    // The range check comes before the subtraction is used as an index: kind 0 would otherwise
    // read entry -1. Kind 20 reads the last entry, 19.
    return EventKind >= 1 && EventKind <= 20 ? WiaEvents[EventKind - 1] : Guid();
}

int WiaEventKindOf(const Guid& Event)
{
    for (int i = 0; i < 20; ++i)
        if (WiaEvents[i] == Event)
            return i + 1;
    // No entry matched, which is the value of wekOther; real kinds start at 1, so 0 cannot be
    // confused with one.
    return 0;
}

int StiLaunchEventOf(const Guid& Event)
{
    for (int i = 0; i < 7; ++i)
        if (LaunchEvents[i] == Event)
            return i + 1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Callbacks

HRESULT TWiaEventCallback::ImageEventCallback(const Guid& EventGuid, const QString&, const QString& DeviceId,
                                              const QString&, const QString&)
{
    // The index is looked up anew for each event, because a refresh may have moved the devices. A
    // camera that has just been plugged in may not be listed yet, so handlers must accept -1.
    int index = -1;
    for (int i = 0; i < Manager->GetDeviceCount(); ++i)
        if (Manager->GetDevice(i)->DeviceId == DeviceId) {
            index = i;
            break;
        }
    if (Handler)
        Handler(this, index, WiaEventKindOf(EventGuid));
    return S_OK;
}

HRESULT TWiaDataCallback::BandedDataCallback(int Message, int, int PercentComplete, int, int)
{
    // Other message kinds are dropped silently, and so are status messages when the handler is
    // empty; a default-constructed callback can therefore be passed to a transfer.
    if (Message == IT_MSG_STATUS && Handler)
        Handler(this, PercentComplete);
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Manager

TWiaManager::TWiaManager()
{
    // Only EAcquireError is absorbed here; other exceptions leave the constructor. DevMgr then
    // stays null, IsAvailable answers false, the device list stays empty and registrations answer
    // -1.
    try {
        DevMgr = CameraManager::Create();
    } catch (const EAcquireError&) {
        // Without camera drivers the manager still exists, without devices.
    }
    Sti = std::make_unique<StillImage>();
    Init();
}

TWiaManager::TWiaManager(std::unique_ptr<CameraManager> DevMgr, std::unique_ptr<StillImage> Sti)
    : DevMgr(std::move(DevMgr)), Sti(std::move(Sti))
{
    Init();
}

// Shared end of both constructors. With a device manager, the two registrations take slots 0 and 1
// of Callbacks, so the first callback registered from outside gets index 2. Without one, both
// calls answer -1 and store nothing.
void TWiaManager::Init()
{
    RefreshDevices();
    const auto changed = [this](TWiaEventCallback* Sender, int DeviceIndex, int EventKind) {
        DevicesChanged(Sender, DeviceIndex, EventKind);
    };
    RegisterEventCallback(-1, wekDeviceConnected, changed);
    RegisterEventCallback(-1, wekDeviceDisconnected, changed);
}

TWiaManager::~TWiaManager()
{
    // The registrations end first, because an event arriving later would walk the device list
    // through the callback's Manager pointer. The devices go next, while the camera manager they
    // point to still exists.
    for (int i = 0; i < int(Callbacks.size()); ++i)
        UnregisterEventCallback(i);
    Devices.clear();
}

TWiaDevice* TWiaManager::GetDevice(int Index) const
{
    if (Index < 0 || Index >= GetDeviceCount())
        RaiseListError(SListIndexError, Index);
    return Devices[size_t(Index)].get();
}

TWiaDevice* TWiaManager::FindDevice(const QString& DeviceId) const
{
    for (const auto& d : Devices)
        if (d->DeviceId == DeviceId)
            return d.get();
    return nullptr;
}

void TWiaManager::RefreshDevices()
{
    // This destroys the TWiaDevice objects, connected ones included, and the new ones start
    // disconnected. Sessions still shared by items live on. The list is emptied even when there is
    // no device manager to fill it again.
    Devices.clear();
    if (!DevMgr)
        return;
    for (const CameraId& id : DevMgr->EnumerateDevices())
        Devices.push_back(std::make_unique<TWiaDevice>(DevMgr.get(), id));
}

int TWiaManager::RegisterEventCallback(int DeviceIndex, int EventKind, TWiaEventHandler Handler)
{
    if (!DevMgr)
        return -1;
    // An empty device id stands for all devices. An index past the end goes to RaiseListError
    // inside GetDevice, before a callback has been stored.
    const QString deviceId = DeviceIndex < 0 ? QString() : GetDevice(DeviceIndex)->DeviceId;
    const Guid event = WiaEventGuid(EventKind);
    auto callback = std::make_shared<TWiaEventCallback>(this, std::move(Handler));
    Callbacks.push_back(callback);
    // The lambda takes a raw pointer on purpose: a shared one would make the callback own a
    // registration that owns the callback, and neither would ever be freed.
    TWiaEventCallback* raw = callback.get();
    // The registration lives inside the callback, so the raw pointer never outlives it.
    callback->EventObject = DevMgr->RegisterEventCallback(event, deviceId, [raw](const DeviceEvent& e) {
        raw->ImageEventCallback(e.Kind, QString(), e.DeviceId, QString(), QString());
    });
    // The index stays valid for the manager's lifetime, since slots are emptied but not erased.
    return int(Callbacks.size()) - 1;
}

void TWiaManager::UnregisterEventCallback(int Index)
{
    // Unknown indexes and slots already emptied are ignored, so unregistering twice does no harm,
    // nor does passing on the -1 of a failed registration.
    if (Index < 0 || Index >= int(Callbacks.size()) || !Callbacks[size_t(Index)])
        return;
    // The local pointer keeps the callback alive until its registration has been dropped. Only the
    // slot is cleared; erasing it would shift the indexes that other callers hold.
    std::shared_ptr<TWiaEventCallback> callback = std::move(Callbacks[size_t(Index)]);
    Callbacks[size_t(Index)].reset();
    callback->EventObject.reset();
}

void TWiaManager::DevicesChanged(TWiaEventCallback*, int, int EventKind)
{
    // The list is rebuilt before the listener is told, so OnDevicesChanged already sees the new
    // devices. Device pointers the listener kept from earlier are gone by then.
    if ((EventKind == wekDeviceConnected || EventKind == wekDeviceDisconnected) && OnDevicesChanged) {
        RefreshDevices();
        OnDevicesChanged(this);
    }
}

void TWiaManager::RegisterLaunchApplication(const QString& Name)
{
    if (Sti)
        Sti->RegisterLaunchApplication(Name);
}

// True means that a device launch started the program, not that the device was found: Device is
// null when the reported id is not in the current list. On success EventKind is 1, the position of
// the arrival GUID in LaunchEvents plus one.
bool TWiaManager::GetLaunchDevice(TWiaDevice*& Device, int& EventKind)
{
    Device = nullptr;
    EventKind = 0;
    if (!Sti)
        return false;
    QString deviceId;
    if (!Sti->GetLaunchInformation(deviceId))
        return false;
    Device = FindDevice(deviceId);
    // The desktop starts the program when camera media arrive.
    EventKind = StiLaunchEventOf(GUID_DeviceArrivedLaunch);
    return true;
}

bool TWiaManager::FindItemByPath(const QString& Path, std::unique_ptr<TWiaItem>& Item)
{
    Item.reset();
    const QString marker = QLatin1String(WiaItemPathMarker);
    const qsizetype at = Path.indexOf(marker);
    if (at < 0)
        return false;
    // What follows the marker is the device id, a colon and the item path. From "cam1:\DCIM\a.jpg"
    // the first colon yields device "cam1", and dropping one leading separator leaves
    // "DCIM\a.jpg".
    const QString rest = Path.mid(at + marker.size());
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0)
        return false;
    TWiaDevice* device = FindDevice(rest.left(colon));
    if (!device)
        return false;
    QString itemPath = rest.mid(colon + 1);
    if (itemPath.startsWith(u'\\') || itemPath.startsWith(u'/'))
        itemPath.remove(0, 1);
    // FindItem raises on a disconnected device, so the connection comes first. It stays open
    // afterwards, even when the item is not found.
    device->SetConnected(true);
    return device->FindItem(itemPath, Item);
}

// ---------------------------------------------------------------------------------------
// Device

TWiaDevice::TWiaDevice(CameraManager* DevMgr, const CameraId& Info)
    : DevMgr(DevMgr), DeviceId(CameraDeviceId(Info)), Name(Info.Model)
{
}

void TWiaDevice::Connect()
{
    // A second call keeps the session already open. If CreateDevice throws, RootItem stays null
    // and the device still counts as disconnected.
    if (!RootItem)
        RootItem = DevMgr->CreateDevice(DeviceId);
}

void TWiaDevice::Disconnect()
{
    // Gives up only the device's own share; items made from the session keep it until they are
    // destroyed.
    RootItem.reset();
}

void TWiaDevice::SetConnected(bool Value)
{
    if (Value)
        Connect();
    else
        Disconnect();
}

namespace {

// A thumbnail of one camera file: the camera's own preview, else the picture itself when
// it is small enough to be read for that.
QImage CameraPreview(CameraSession& session, const CameraFileEntry& file, int size)
{
    constexpr qint64 MaxPictureForPreview = 64ll << 20;
    QByteArray bytes = session.Preview(file);
    // A negative size means it is unknown, and such a file is not read, since it could be of any
    // length. Exactly 64 MiB is still read.
    if (bytes.isEmpty() && file.Size >= 0 && file.Size <= MaxPictureForPreview)
        bytes = session.ReadAll(file);
    if (bytes.isEmpty())
        return {};
    // The camera is read before this block, so its EAcquireError passes to the caller, which
    // handles it; only decoding and scaling are covered here.
    try {
        TMemoryStream stream(bytes);
        auto picture = TKorGraphic::CreateFromStream(&stream, false);
        const int w = picture->GetWidth(), h = picture->GetHeight();
        if (w <= 0 || h <= 0)
            return {};
        // Fits the picture into a square of the given size without enlarging it. For size 128, a
        // 1024 x 512 picture has scale 0.125 and becomes 128 x 64. At 1024 x 2 the height would
        // truncate to 0, so each side is held at 1 or more.
        const double scale = std::min(1.0, std::min(double(size) / w, double(size) / h));
        auto thumb = picture->GetThumbnail(std::max(1, int(w * scale)), std::max(1, int(h * scale)), true);
        QImage image;
        if (thumb)
            thumb->AssignTo(image);
        return image;
    } catch (const Exception&) {
        return {}; // not a picture the codecs know: the placeholder stays
    }
}

} // namespace

bool TWiaDevice::SelectItems(QWidget* ParentWindow, std::vector<std::unique_ptr<TWiaItem>>& List)
{
    List.clear();
    if (!IsConnected())
        return false;
    // A share of its own keeps the session alive for the preview function and the new items, even
    // if the device is disconnected while the chooser is open.
    const std::shared_ptr<CameraSession> session = RootItem;
    const QList<CameraFileEntry> files = session->Files();
    QList<TChooserItem> items;
    // Items and files run in parallel, so an index from the chooser or a preview request addresses
    // the same entry in both lists.
    for (const CameraFileEntry& f : files)
        items.append({f.Name, f.FullName(), f.Size});
    QList<int> chosen;
    const TChooserPreview preview = [session, files](int index, int size) {
        try {
            return CameraPreview(*session, files[index], size);
        } catch (const EAcquireError&) {
            return QImage(); // a preview that cannot be read leaves the placeholder
        }
    };
    if (!GetAcquireDialogs().ChooseItems(ParentWindow, Name, items, preview, chosen))
        return false;
    // Indexes come from a replaceable dialog, so those outside the list are skipped. Items follow
    // the order in which the dialog reports them.
    for (int index : chosen)
        if (index >= 0 && index < files.size())
            List.push_back(std::make_unique<TWiaItem>(session, files[index]));
    return true;
}

bool TWiaDevice::FindItem(const QString& Path, std::unique_ptr<TWiaItem>& Item)
{
    Item.reset();
    if (!RootItem)
        throw EAcquireError(QStringLiteral("The camera \"%1\" is not connected.").arg(Name));
    const CameraFileEntry* found = RootItem->FindFile(Path);
    if (!found) {
        // Items without an extension are given ".bmp" by ReadProperties, so a path built from name
        // and extension is not on the camera. "DCIM/IMG1.bmp" is therefore tried again as
        // "DCIM/IMG1". The slash test leaves dots in folder names alone and keeps a name such as
        // ".bmp" from shrinking to nothing.
        const qsizetype dot = Path.lastIndexOf(u'.');
        const qsizetype slash = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
        if (dot > slash + 1)
            found = RootItem->FindFile(Path.left(dot));
    }
    if (!found)
        return false;
    Item = std::make_unique<TWiaItem>(RootItem, *found);
    return true;
}

// ---------------------------------------------------------------------------------------
// Item

TWiaItem::TWiaItem(std::shared_ptr<CameraSession> Session, CameraFileEntry File) : Item(std::move(Session)), File(std::move(File)) {}

void TWiaItem::ReadProperties()
{
    if (PropertiesRead)
        return;
    const qsizetype dot = File.Name.lastIndexOf(u'.');
    // A dot at either end does not count: ".bmp" and "photo." have no extension, while "a.tar.gz"
    // splits into "a.tar" and ".gz". The extension keeps its dot, so name and extension can simply
    // be joined.
    const bool hasExtension = dot > 0 && dot < File.Name.size() - 1;
    Name = hasExtension ? File.Name.left(dot) : File.Name;
    if (!hasExtension) {
        // Without an extension of its own the item is handed over as a bitmap.
        TransferAsBmp = true;
        Extension = QStringLiteral(".bmp");
    } else {
        Extension = File.Name.mid(dot);
    }
    PropertiesRead = true;
}

QString TWiaItem::GetName()
{
    ReadProperties();
    return Name;
}

QString TWiaItem::GetExtension()
{
    ReadProperties();
    return Extension;
}

namespace {

// Closes the descriptor on every way out, including an exception from the download. Copying is
// disabled because two owners would close the same number twice.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool TWiaItem::TransferToFileWithCallback(const QString& FileName, TWiaDataCallback* Callback)
{
    // Callback may be null, as it is by default in TransferToStream; progress is then discarded.
    const ProgressHandler progress = [Callback](int percent) {
        if (Callback)
            Callback->BandedDataCallback(IT_MSG_STATUS, 0, percent, 0, 0);
    };
    if (TransferAsBmp) {
        // The camera's bytes go to a temporary stream first, as they must be decoded before they
        // can be written as BMP. The position returns to the start so that decoding begins at the
        // first byte.
        TTempStream raw;
        Item->Download(File, raw.Handle(), progress);
        raw.SetPosition(0);
        auto picture = TKorGraphic::CreateFromStream(&raw, false);
        picture->SaveToFileAs(FileName, ImageFormatBMP);
        return true;
    }
    // An existing file is emptied before the first byte arrives, so a failed download leaves a
    // partial file behind. Removing it is up to the caller, as TransferToStream does with its own.
    TFd fd(::open(QFile::encodeName(FileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        RaiseLastOSError();
    Item->Download(File, fd.get(), progress);
    return true;
}

bool TWiaItem::TransferToFile(const QString& FileName, const TWiaProgressHandler& Handler)
{
    TWiaDataCallback callback(Handler);
    return TransferToFileWithCallback(FileName, &callback);
}

namespace {

// A new empty file in the private temporary folder, created exclusively, so that nobody
// else can have put a file or a link of that name there.
QString CreateExclusiveTempFile(const QString& Prefix)
{
    // mkostemp replaces the six X characters inside this buffer, so afterwards the buffer holds
    // the real path. The file is kept after closing to reserve the name until the transfer opens
    // it again.
    QByteArray name = QFile::encodeName(GetTempDirectory() + Prefix) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        RaiseLastOSError();
    ::close(fd);
    return QFile::decodeName(name);
}

} // namespace

bool TWiaItem::TransferToStream(TStream& Stream, TWiaDataCallback* Callback)
{
    const QString temp = CreateExclusiveTempFile(QStringLiteral("Kor"));
    // The file goes in every case; removing it never replaces the transfer's own error.
    bool transferred = false;
    try {
        transferred = TransferToFileWithCallback(temp, Callback);
        if (transferred) {
            // The target stream is touched only once the transfer has succeeded, so a failed one
            // leaves its content and position alone. The file stream closes at the end of this
            // block, before the file is deleted.
            TFileStream file(temp, fmOpenRead);
            Stream.SetPosition(0);
            Stream.CopyFrom(file, 0);
        }
    } catch (...) {
        DeleteFileChecked(temp, false);
        throw;
    }
    DeleteFileChecked(temp, true);
    return transferred;
}
