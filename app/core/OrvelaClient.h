#pragma once
// The host services every module calls back into (IOrvelaClient): messages, progress,
// busy cursor, finding the folder of an offline medium, picture information and
// thumbnails, the duplicate hash of a picture file, log-in and server album choice.
// Windows are reached through the dialog service (DialogService.h).
//
// TOfflinePaths remembers, per offline medium, the folders in which it was last found,
// in HKEY_CURRENT_USER "\SOFTWARE\Brevan\Fotarium\Settings\Offline".

#include "common/base/XClasses.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern const char* const SOfflinePathsKey; // "\SOFTWARE\Brevan\Fotarium\Settings\Offline"

// True when Folder exists and directly holds a file named Guid (braced, upper case): the
// test by which the medium lookup and the medium request accept a location.
bool FolderHoldsMedium(const QString& Folder, const QString& Guid);

class TOfflinePaths {
public:
    explicit TOfflinePaths(int ExpiryDays); // loads
    ~TOfflinePaths();                       // removes expired entries and saves
    TOfflinePaths(const TOfflinePaths&) = delete;
    TOfflinePaths& operator=(const TOfflinePaths&) = delete;

    struct TPath {
        QString Path;
        int Day = 0; // whole days since 1899-12-30 of the last use
    };
    // The folders of a medium in sorted order (registered empty when new). Folder names
    // compare exactly: two folders that differ in case are two folders here.
    std::vector<TPath>& GetPaths(const QString& Guid);
    QStringList PathNames(const QString& Guid);
    void RememberPath(const QString& Guid, const QString& Path);
    void TouchPath(const QString& Guid, const QString& Path);
    void Load();
    void Save();
    void RemoveExpired();
    void Clear();
    int MediumCount() const { return int(media_.size()); }

    // Today as a day number; tests move it.
    static int Today();
    static void SetTodayForTests(int Day); // 0: the real date

private:
    struct TMedium {
        QString Guid;
        std::vector<TPath> Paths;
    };
    void AddPath(const QString& Guid, const QString& Path, int Day);

    std::vector<TMedium> media_;
    int expiryDays_;
};

// What CreateThumbnail is asked to make, apart from the file.
struct TThumbnailParams {
    uint8_t Kind = 0;
    int Size = 0;
    QString Format;
    int PixelFormat = 0;
    uint8_t Compression = 0;
    bool HighQuality = false;
    bool operator==(const TThumbnailParams&) const = default;
};

// A thumbnail as CreateThumbnail gives it: the stream's bytes and the out values.
struct TThumbnailData {
    bool Made = false; // false: no thumbnail, only the picture's facts
    QByteArray Encoded;
    int ThumbDataSize = 0;
    int DataSize = 0;
    int Width = 0;
    int Height = 0;
    int Resolution = 0;
    int Bits = 0;
};

// Makes the thumbnail of a picture file. It shares no state, so any thread may run it for
// a picture. Videos and other files (kinds 2 and 3) get the shell's thumbnail, else their
// icon, on the main thread (MakeFileThumbnail); their picture facts stay 0.
TThumbnailData MakePictureThumbnail(const QString& FileName, const TThumbnailParams& Params);
TThumbnailData MakeFileThumbnail(const QString& FileName, const TThumbnailParams& Params);

// A thumbnail of one source file made ahead on a worker thread. The worker and the main
// thread share it through a shared_ptr, so neither outlives what the other writes into.
class TPreparedThumbnail {
public:
    using TMaker = std::function<TThumbnailData(const QString&, const TThumbnailParams&)>;
    // Notes the source's size and modification time now; Maker defaults to MakePictureThumbnail.
    TPreparedThumbnail(const QString& Source, const TThumbnailParams& Params, TMaker Maker = nullptr);

    // The worker's job: makes the thumbnail unless the main thread took or dropped it first.
    void Run();
    // No worker starts it afterwards; waits for one that is making it.
    void GiveUp();
    // No worker starts it afterwards; one making it goes on.
    void GiveUpQueued();
    // The thumbnail for FileName with Params: null when the parameters differ, the file is
    // not the source (size and modification time) or the making failed. When no worker
    // began it yet, it is made here and now.
    const TThumbnailData* Result(const QString& FileName, const TThumbnailParams& Params);
    bool Running();
    // How many are being made just now, on any thread.
    static int MakingNow();

    const QString Source;
    const TThumbnailParams Params;

private:
    enum TState { psQueued, psRunning, psMade, psFailed, psDropped };
    void Make();

    TMaker maker_;
    qint64 size_ = -1;
    QDateTime modified_;
    std::mutex mutex_;
    std::condition_variable done_;
    TState state_ = psQueued;
    TThumbnailData data_;
};

class TOrvelaClient : public TComObject<IOrvelaClient> {
public:
    TOrvelaClient();
    static ComPtr<TOrvelaClient> Create();

    WordBool GetSilent() override;
    void SetSilent(WordBool Value) override;
    QString GetLastMessage() override;
    void BeginProgress(const QString& Caption, int MaxSteps, WordBool CancelAllowed) override;
    WordBool StepProgress() override;
    WordBool SetProgress(int Position) override;
    void EndProgress() override;
    void BeginMainProgress(int MaxSteps) override;
    void StepMainProgress() override;
    void SetMainProgress(int Position) override;
    void EndMainProgress() override;
    void BeginBusy() override;
    void EndBusy() override;
    void ShowError(const QString& Text) override;
    void SetMessageHandler(TOrvelaMessageHandler Code, void* Context) override;
    WordBool LocateMedium(IOrvelaMedium* Medium, uint8_t Flags, QString& Path) override;
    void ResetRefusedMedia() override;
    void GetImageInfo(uint8_t Kind, const QString& FileName, int& DataSize, int& Width, int& Height,
                      int& Resolution, int& Bits) override;
    void SaveFilteredImage(uint8_t Kind, const QString& FileName, const Variant& FilterChain,
                           IStream* Stream) override;
    void CreateThumbnail(uint8_t Kind, const QString& FileName, const Variant& FilterChain, IStream* Stream,
                         int ThumbSize, const QString& ThumbFormat, int ThumbPixelFormat, uint8_t ThumbCompression,
                         WordBool HighQuality, int& ThumbDataSize, int& DataSize, int& Width, int& Height,
                         int& Resolution, int& Bits) override;
    int HashDateTime(const QString& FileName, TDateTime FileTime, int64_t FileSize) override;
    WordBool ShowLoginDialog(const QString& Caption, const QString& Prompt, QString& UserName,
                             QString& Password) override;
    int SelectServerAlbum(IOrvelaServer* Server) override;

    TOfflinePaths& OfflinePaths() { return *offlinePaths_; }

    // The next CreateThumbnail on this thread may answer from Prepared (null: none). It is
    // used only when that call asks for the same thumbnail of the same file, else dropped.
    void OfferThumbnail(std::shared_ptr<TPreparedThumbnail> Prepared);
    // How many CreateThumbnail calls a prepared thumbnail answered.
    int PreparedThumbnailsUsed() const { return preparedUsed_; }

protected:
    ~TOrvelaClient() override;

private:
    bool silent_ = false;
    QString lastMessage_;
    bool progressOpen_ = false;
    TOrvelaMessageHandler handler_ = nullptr;
    void* handlerContext_ = nullptr;
    std::unique_ptr<TOfflinePaths> offlinePaths_;
    std::vector<int> refusedMedia_;
    std::mutex offeredMutex_;
    std::shared_ptr<TPreparedThumbnail> offered_;
    std::thread::id offeredThread_;
    int preparedUsed_ = 0;
};

// The duplicate hash of a picture file: h := h x 31 + part for year, month, day, hour,
// minute, second, then h x 31 + the low 32 bits of the size, in 32-bit arithmetic. The
// name and the milliseconds do not count.
int OrvelaHashDateTime(TDateTime FileTime, int64_t FileSize);
