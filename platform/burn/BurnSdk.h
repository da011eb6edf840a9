#pragma once
// The disc-burning layer the burner is built on. Drives come from libburn: the writers of
// the machine (/dev/srN) and libburn's "stdio:" pseudo-drives, which write into a file and
// serve tests and machines without a writer. The one project is an ISO 9660 tree built
// with libisofs (Rock Ridge names always, Joliet names on request, the volume label); it
// is written to the selected drive or built into an image file. What was written is read
// back through libisofs from the drive or the image, never through a mount.
//
// Operations report failure by their result (or, where they return nothing, only through
// the last error) and keep the last error's code; GetText gives its text. The events of a
// running erase, write or image build come from the layer's own event thread, one job at
// a time.

#include "platform/rtl/SysUtils.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace platform::burn {

// Raised by the component itself (not by a failing operation): a second active instance,
// a device index outside the list.
class EBurnSdk : public Exception {
public:
    using Exception::Exception;
};

extern const char* const SOnlyOneInstance;    // "Only one instance of TFoxBurnerSDK can be active at a time"
extern const char* const SDeviceIndexOutOfBounds; // "Devices index out of bounds"

// Option switches.
constexpr uint32_t osJolietFileSystem = 1;
constexpr uint32_t osFinalize = 2;
constexpr uint32_t osPerformOPC = 4;
constexpr uint32_t osUnderrunProtection = 8;

// Project types. Only data discs are built; the others are accepted as projects but
// cannot be prepared.
constexpr int ptNone = 0;
constexpr int ptDataDisc = 2;
constexpr int ptVideoDVD = 3;
constexpr int ptVideoCD = 4;
constexpr int ptAudioCD = 5;

// Error codes; GetText gives the text (for the library's errors, the message it gave).
constexpr int errNone = 0;
constexpr int errNotInitialized = 1;
constexpr int errLibrary = 2;
constexpr int errNoDevice = 3;
constexpr int errBusy = 4;
constexpr int errNoProject = 5;
constexpr int errProjectType = 6;
constexpr int errInvalidName = 7;
constexpr int errFolderNotFound = 8;
constexpr int errSource = 9;
constexpr int errNoMedium = 10;
constexpr int errMediumNotWritable = 11;
constexpr int errNotErasable = 12;
constexpr int errSessionNotFound = 13;
constexpr int errNotPrepared = 14;
constexpr int errImageFile = 15;
constexpr int errWriteFailed = 16;
constexpr int errLanguage = 17;
constexpr int errRead = 18;

// Medium types.
constexpr int mtOther = 0;
constexpr int mtCDROM = 1;
constexpr int mtCDR = 2;
constexpr int mtCDRW = 3;
constexpr int mtDVDROM = 4;
constexpr int mtDVDR = 5;
constexpr int mtDVDRWRestricted = 6;
constexpr int mtDVDRWSequential = 7;
constexpr int mtDVDPlusRW = 8;
constexpr int mtDVDRAM = 9;
constexpr int mtDVDPlusRWDL = 10;
constexpr int mtDVDPlusR = 11;
constexpr int mtDVDPlusRDL = 12;
constexpr int mtDVDRDL = 13;
constexpr int mtBDRE = 14;
constexpr int mtBDR = 15;

// Medium states.
constexpr int msBlank = 0;
constexpr int msAppendable = 1;
constexpr int msClosed = 2;
constexpr int msOther = 3;

// Session states.
constexpr int ssEmpty = 0;
constexpr int ssOpen = 1;
constexpr int ssDamaged = 2;
constexpr int ssComplete = 3;

struct TMediumInformation {
    int MediumType = mtOther;
    int MediumState = msOther;
    double Capacity = 0; // bytes
    double FreeSpace = 0;
    int Sessions = 0;     // sessions on the medium
    int LastSession = 0;  // number of the last session, 0 when there is none
    int LastSessionState = ssEmpty;
};

// The events of the component. A running job calls them on the event thread; the project
// calls FileAdded and DirCreated on the caller's thread.
class IBurnEvents {
public:
    virtual ~IBurnEvents() = default;
    virtual void InformationText(const QString& Text) {}
    virtual void DirCreated(const QString& Path) {}
    // A file of the imported session: its folder ("\Album", the root "\"), its names, its
    // date-time (universal time) and size.
    virtual void FileAdded(const QString& FullPath, const QString& JolietName, const QString& ISOName,
                           const QString& UDFName, TDateTime DateTime, double Size) {}
    // Percentages; a value may be NaN when the library cannot tell.
    virtual void Process(double Percent, double DeviceBuffer, double Cache, double BytesWritten, double ImageSize) {}
    virtual void VideoScanner(double Percent, const QString& FileName) {}
    virtual void VideoScanDone(const QString& FileName, const QString& Error, int ErrorCode, int Format) {}
    virtual void EraseDone(const QString& Error) {}
    // The end of a write to a disc or of an image build; Error is empty on success.
    virtual void BurnDone(const QString& Error) {}
};

// One file of a written tree, read from its start.
class ITreeFile {
public:
    virtual ~ITreeFile() = default;
    virtual int64_t Size() const = 0;
    // Up to Count bytes; 0 at the end. Raises Exception on a read error.
    virtual int64_t Read(char* Buffer, int64_t Count) = 0;
};

// The file tree of a medium or an image, with the names a user sees (Rock Ridge, else
// Joliet, else ISO 9660).
class ITree {
public:
    virtual ~ITree() = default;
    // Path with "\" or "/" between the parts ("\Album\photo.jpg"), matched exactly.
    // Raises Exception when there is no such file.
    virtual std::unique_ptr<ITreeFile> OpenFile(const QString& Path) = 0;
};

class IBurnSdk {
public:
    virtual ~IBurnSdk() = default;

    virtual void SetEvents(IBurnEvents* Events) = 0;

    // The component: loading the libraries; only one instance can be active at a time
    // (EBurnSdk). A library that cannot start leaves it inactive with the last error set.
    virtual bool Active() const = 0;
    virtual void SetActive(bool Value) = 0;
    // Size of the buffer between the image source and the drive.
    virtual void SetReadCache(int Bytes) = 0;
    virtual void SetLanguageFile(const QString& FileName) = 0;
    // Drives are always reached through libburn's own access to them, and images are built
    // as streams without temporary files: both options are kept and change nothing.
    virtual void SetInternalAspi(bool Value) = 0;
    virtual void SetTempPath(const QString& Path) = 0;
    // Only "English (US)" is available.
    virtual void SetLanguage(const QString& Language) = 0;
    virtual int LastError() const = 0;
    virtual QString GetText(int Code) const = 0;

    // Devices: the device list is read again by GetDevices; names are device addresses
    // ("/dev/sr0", "stdio:/path/file").
    virtual bool GetDevices() = 0;
    virtual int DeviceCount() const = 0;
    // 1-based; EBurnSdk outside the list.
    virtual QString DeviceName(int Index) const = 0;
    virtual void SetDevice(const QString& Device) = 0;
    virtual bool GetDeviceInformation(const QString& Device, QString& Vendor, QString& Product, QString& Revision) = 0;
    // The selected drive holds a readable or writable medium.
    virtual bool IsDeviceReady() = 0;
    virtual bool EjectDevice() = 0;
    // Closes the tray (loads the medium).
    virtual bool CloseDevice() = 0;
    virtual bool RefreshSpeedList() = 0;
    // Write speeds of the selected drive and medium as multiples of the medium's base
    // speed, fastest first.
    virtual QList<double> BurnSpeeds() const = 0;
    // 0: the fastest.
    virtual void SetBurnSpeed(double Speed) = 0;
    virtual bool GetMediumInformation(TMediumInformation& Info) = 0;

    // The project.
    virtual bool CreateProject(int Type) = 0;
    virtual bool DeleteProject() = 0;
    // Removes every folder and file added; the session to import stays.
    virtual bool ClearAll() = 0;
    // Parent begins and ends with "\"; an existing folder (any case) is fine.
    virtual bool CreateDir(const QString& Name, const QString& Parent) = 0;
    // Adds or replaces the file Name (any case) in Folder; Media and Flags are for video
    // and audio projects.
    virtual bool AddFile(const QString& Source, const QString& Folder, const QString& Name, bool Media, int Flags) = 0;
    virtual void SetSwitches(uint32_t Switches) = 0;
    virtual void SetVolumeLabel(const QString& Label) = 0;
    // 0: none; else the session of the medium that the next Prepare reads in (its files
    // reported through FileAdded) and that the next write appends to.
    virtual void SetSessionToImport(int Session) = 0;

    // Prepare builds the image for the selected drive (reading the session to import),
    // PrepareISO for an image file. Burn, BuildISO and Erase start a job.
    virtual bool Prepare() = 0;
    virtual bool PrepareISO() = 0;
    virtual bool BuildISO(const QString& FileName) = 0;
    virtual bool Burn() = 0;
    virtual bool Erase(bool Fast) = 0;

    // The tree last written: of the medium in Device when it is the selected drive, else
    // of the image file Device names ("stdio:" prefix allowed). Raises Exception.
    virtual std::unique_ptr<ITree> OpenWrittenTree(const QString& Device) = 0;
};

std::unique_ptr<IBurnSdk> CreateBurnSdk();

// The tree of an ISO image file. Raises Exception.
std::unique_ptr<ITree> OpenImageTree(const QString& FileName);

// The "stdio:" pseudo-drives the device list offers after the machine's writers; at start
// the entries of FOTARIUM_BURN_STDIO (separated by ':'), each a file path.
QStringList StdioDrives();
void SetStdioDrives(const QStringList& Files);

} // namespace platform::burn
