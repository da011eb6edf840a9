#pragma once
// TKorBurner writes data CDs and DVDs and ISO image files over the burning layer
// (platform/burn): a device list that can end with the virtual "Image Recorder", one
// project with a sorted table of its files, state checks with fixed error texts, several
// copies with a pause for the next blank medium, ejecting after the operation, and a
// verification of the written files on a thread of its own (TVerifyThread), which reads
// them back through the burning layer.
//
// Threads: every operation, both timers and every change of State run on the main thread.
// The layer's event thread and the verify thread only store progress values and the error
// text, hand OnProgress to the main thread and wait for it (as the object loader does),
// and start FinishTimer. OnMediumChange and OnDone run on the main thread.
//
// Devices are named by their address ("/dev/sr0", "stdio:/path"): that is what the system
// calls the drive letter.

#include "platform/burn/BurnSdk.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class QTimer;

class EKorBurner : public Exception {
public:
    using Exception::Exception;
};

extern const char* const SNoDeviceSelected;        // "No device selected"
extern const char* const SInvalidFileName;         // "Invalid file name"
extern const char* const SInvalidProjectType;      // "Invalid project type"
extern const char* const SOperationNotAllowed;     // "Operation not allowed"
extern const char* const SOperationNotAllowedType; // "Operation not allowed with this project type"
extern const char* const SNoProjectCreated;        // "No project created"
extern const char* const SOnlyOneCopyAllowed;      // "Only one copy allowed"
extern const char* const SInvalidSpeedIndex;       // "Invalid speed index"
// Resource texts.
extern const char* const SEnglishUS;           // "English (US)"
extern const char* const SDriveNotReady;       // "Drive not ready"
extern const char* const SDeleteMedium;        // "Delete medium"
extern const char* const SWriteISOImage;       // "Write ISO image"
extern const char* const SWritingDataToDisc;   // "Writing data to disc"
extern const char* const SLeadInLeadOut;       // "Lead-in/Lead-out"
extern const char* const SVerifyingData;       // "Verifying data"
extern const char* const SFoundErrorsChecking; // "Found %s errors checking the written data."
// The image recorder's entry in the device list.
extern const char* const SImageRecorderName;     // "Image Recorder"
extern const char* const SImageRecorderVendor;   // "FoxBurner Ltd."
extern const char* const SImageRecorderProduct;  // "FoxBurner"
extern const char* const SImageRecorderRevision; // "3.8"

// WriteFlags bits.
constexpr uint8_t wfJoliet = 1;
constexpr uint8_t wfFinalize = 2;
constexpr uint8_t wfPerformOPC = 4;
constexpr uint8_t wfUnderrunProtection = 8;
constexpr uint8_t wfVerify = 16;
constexpr uint8_t wfEject = 32;

// State values.
constexpr uint8_t bsIdle = 0;
constexpr uint8_t bsIdleReady = 1; // only as GetState(true) reports it
constexpr uint8_t bsErasing = 3;
constexpr uint8_t bsWriting = 5;
constexpr uint8_t bsWritingImage = 6;
constexpr uint8_t bsVerifying = 7;
constexpr uint8_t bsWaitNextMedium = 8;
constexpr uint8_t bsWaitVerifyMedium = 9;

struct TBurnerDeviceInfo {
    QString Name;
    QString Vendor;
    QString Product;
    QString Revision;
};

struct TBurnerMediumInfo {
    uint8_t MediumType = 0;
    bool Rewritable = false;
    uint8_t MediumState = 0;
    double Capacity = 0;
    double FreeSpace = 0;
    int32_t SessionValue = 0;
    int32_t LastSession = 0;
    uint8_t LastSessionState = 0;
};

class TFileEntry {
public:
    uint8_t Kind = 1; // 1 added from a local file, 0 found in an imported session
    QString Source;
    QString Path;
    QString JolietName;
    QString ISOName;
    QString UDFName;
    TDateTime DateTime = 0; // universal time
    int64_t Size = 0;
};

// The project's file table: target paths ("\Album\photo.jpg") sorted without regard to
// case, each owning its entry; a second entry for a path raises the list's duplicate
// error ("String list does not allow duplicates").
class TBurnerFiles {
public:
    int Count() const { return int(items_.size()); }
    const QString& Strings(int Index) const { return items_[size_t(Index)].first; }
    TFileEntry* Objects(int Index) const { return items_[size_t(Index)].second.get(); }
    // True when Key is in the table; Index is where it is or would go.
    bool Find(const QString& Key, int& Index) const;
    int IndexOf(const QString& Key) const;
    int AddObject(const QString& Key, std::unique_ptr<TFileEntry> Entry);
    void Delete(int Index);
    void Clear() { items_.clear(); }

private:
    std::vector<std::pair<QString, std::unique_ptr<TFileEntry>>> items_;
};

using TBurnerProgressEvent = std::function<void(TObject* Sender, uint8_t Percent, const QString& Text)>;
using TBurnerDoneEvent = std::function<void(TObject* Sender, const QString& Error)>;
using TVerifyProgressEvent = std::function<void(TObject* Sender, int Percent)>;
using TVerifyDoneEvent = std::function<void(TObject* Sender, int Errors)>;
// Opens the tree written at a device (or in an image file).
using TWrittenTreeOpener = std::function<std::unique_ptr<platform::burn::ITree>(const QString& DriveLetter)>;

// Compares the kind-1 entries of a file table with the files written at a device, in
// blocks of 4 MiB with two buffers per run. Created running and waiting. A run works on a
// copy of the entries taken when it is started: a run ended by Cancel may still finish
// its file after the burner is idle and its project changes.
class TVerifyThread : public TObject {
public:
    explicit TVerifyThread(TWrittenTreeOpener OpenTree);
    ~TVerifyThread() override; // Shutdown

    // The number the next run will carry (runs count from 1).
    uint64_t NextRunNumber();
    void StartVerify(const QString& DriveLetter, const TBurnerFiles* Files, TVerifyProgressEvent OnProgress,
                     TVerifyDoneEvent OnDone);
    // Ends a run in progress at its next file; without a run it has no effect.
    void Cancel();
    void Shutdown();
    // The number of the run in progress (or of the last one); OnProgress and OnDone can
    // tell their run by it.
    uint64_t RunNumber() const { return running_; }
    // A run is in progress.
    bool Running();

    static constexpr int BlockSize = 4194304;

private:
    void Execute();
    // Errors of one run; -1 when the thread was terminated meanwhile.
    int Run(const QString& DriveLetter, const std::vector<TFileEntry>& Entries, const TVerifyProgressEvent& OnProgress);
    // False when the written file differs from its source.
    bool Compare(const TFileEntry& Entry, platform::burn::ITree& Tree, std::vector<char>& Source,
                 std::vector<char>& Written);

    TWrittenTreeOpener openTree_;
    std::mutex mutex_;
    std::condition_variable startEvent_;
    bool started_ = false; // the automatic-reset start event
    bool terminated_ = false;
    bool inRun_ = false;
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> terminatedFlag_{false};
    uint64_t requested_ = 0;
    std::atomic<uint64_t> running_{0};
    QString driveLetter_;
    std::vector<TFileEntry> entries_; // the kind-1 entries, in table order
    TVerifyProgressEvent onProgress_;
    TVerifyDoneEvent onDone_;
    std::thread thread_;
};

class TBurnerChannel;

class TKorBurner : public TObject, private platform::burn::IBurnEvents {
public:
    // Sdk: the burning layer; the libburn one when null. A burning layer that cannot be
    // started, or a second active burner, raises.
    explicit TKorBurner(const QString& LanguageFile, std::unique_ptr<platform::burn::IBurnSdk> Sdk = nullptr);
    // Never fails: whatever runs is cancelled. Owners end a burner with Destroy.
    ~TKorBurner() override;
    // Refuses a busy burner ("Operation not allowed"); after it the burner is unusable.
    void Destroy();

    bool UseImageRecorder = false;
    int DeviceIndex() const { return deviceIndex_; }
    const QString& ImageFileName() const { return imageFileName_; }
    const QString& DriveLetter() const { return driveLetter_; }
    uint8_t WriteFlags() const { return writeFlags_; }
    uint8_t Percent() const { return percent_; }
    QString OperationText() const;
    uint8_t DeviceBuffer() const { return deviceBuffer_; }
    uint8_t Cache() const { return cache_; }
    QString ErrorText() const;
    uint8_t ProjectType() const { return projectType_; }
    int Copies() const { return copies_; }
    int CopiesWritten() const { return copiesWritten_; }
    bool SessionImported() const { return sessionImported_; }
    const TBurnerFiles& Files() const { return files_; }
    bool ImageRecorderSelected() const;

    TNotifyEvent OnMediumChange;
    TBurnerProgressEvent OnProgress;
    TBurnerDoneEvent OnDone;

    // Devices
    int GetDeviceCount();
    void GetDeviceInfo(int Index, TBurnerDeviceInfo& Info);
    void SelectDevice(int Index);
    uint8_t GetState(bool CheckReady);
    void GetMediumInfo(TBurnerMediumInfo& Info);

    // Speeds
    int GetSpeedCount();
    QString GetSpeedText(int Index);
    void SetSpeedIndex(int Index);

    // Project
    void CreateProject(uint8_t Type);
    bool ClearProject();
    void ImportSession(int Session);
    // Mode 0 replaces only an older entry, 1 replaces, 2 gives the file a free name.
    void AddFile(const QString& Source, const QString& Folder, const QString& Name, int Mode, QString& TargetPath);
    // Adds the files of Source whose names match Mask ("*" and "?", letter case ignored)
    // into the disc folder Target with their own names, each as AddFile with Mode does;
    // Recursive takes the sub-folders along, each made on the disc below Target even when
    // it stays empty. Symbolic links are not followed.
    void AddFolder(const QString& Source, const QString& Mask, const QString& Target, int Mode, bool Recursive);
    bool FileExists(const QString& Path);
    void SetVolumeLabel(const QString& Text);
    void SetImageFileName(const QString& Text);
    void SetWriteFlags(uint8_t Flags);
    void SetCopies(int Count);

    // Operations
    void StartWrite();
    void Erase();
    void Abort();

    // The timers' work; public so that tests can run it without waiting.
    void FinishTimerTick();
    void ReadyTimerTick();
    QTimer* FinishTimer() const { return finishTimer_.get(); }
    QTimer* ReadyTimer() const { return readyTimer_.get(); }
    TVerifyThread* VerifyThread() const { return verifyThread_.get(); }

private:
    using TStates = std::initializer_list<int>;

    void CheckDevice();
    void CheckState(TStates Allowed);
    void CheckProjectType(TStates Allowed);
    void CheckCopies();
    void CheckResult(bool Ok);
    void CheckLastError();
    void ApplyWriteOptions();
    void AddFileToFolder(const QString& Source, const QString& Folder, const QString& Name, int Mode, QString& TargetPath);
    void AddFolderEntries(const QString& Source, const QString& Mask, const QString& Target, int Mode, bool Recursive);
    // Makes the disc folder (and those above it) given as "a\b".
    void CreateDiscFolder(const QString& Folder);
    void ReadDevices();
    void FillSpeeds();
    // The written files can be opened at the drive; else the medium is ejected and loaded
    // again so that it is read afresh.
    void CheckWrittenFiles();
    // A step of the timers failed: the operation ends with its error.
    void EndOperation(const QString& Error);

    void SetOperationText(const QString& Text);
    void SetErrorText(const QString& Text);
    // OnProgress on the main thread, waited for.
    void SyncProgress();
    void StartFinishTimer();
    void Teardown();

    // Events of the burning layer and of the verify thread.
    void FileAdded(const QString& FullPath, const QString& JolietName, const QString& ISOName, const QString& UDFName,
                   TDateTime DateTime, double Size) override;
    void Process(double Percent, double DeviceBuffer, double Cache, double BytesWritten, double ImageSize) override;
    void VideoScanner(double Percent, const QString& FileName) override;
    void VideoScanDone(const QString& FileName, const QString& Error, int ErrorCode, int Format) override;
    void EraseDone(const QString& Error) override;
    void BurnDone(const QString& Error) override;
    void OperationDone(const QString& Error);
    void VerifyProgress(TObject* Sender, int Percent);
    void VerifyDone(TObject* Sender, int Errors);

    std::shared_ptr<TBurnerChannel> channel_;
    std::atomic<uint8_t> state_{bsIdle};
    int deviceIndex_ = -1;
    bool recorderSelected_ = false;
    int sdkDevices_ = 0; // the layer's device count as last read
    QString imageFileName_;
    QString driveLetter_;
    QStringList speeds_;
    bool speedsFilled_ = false;
    uint8_t writeFlags_ = 45;
    std::atomic<uint8_t> percent_{0};
    mutable std::mutex textMutex_;
    QString operationText_;
    QString errorText_;
    std::atomic<uint8_t> deviceBuffer_{0};
    std::atomic<uint8_t> cache_{0};
    uint8_t projectType_ = 0;
    int copies_ = 1;
    TBurnerFiles files_;
    std::unique_ptr<platform::burn::IBurnSdk> sdk_;
    std::unique_ptr<QTimer> finishTimer_;
    std::unique_ptr<QTimer> readyTimer_;
    bool importingSession_ = false;
    bool sessionImported_ = false;
    int copiesWritten_ = 0;
    std::unique_ptr<TVerifyThread> verifyThread_;
    // The verification whose end is awaited; 0 once it has been ended.
    std::atomic<uint64_t> verifyRun_{0};
    bool destroyed_ = false;
};
