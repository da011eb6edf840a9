#pragma once
// The host services every module calls back into (IOrvelaClient): messages, progress,
// busy cursor, finding the folder of an offline medium, picture information and
// thumbnails, the duplicate hash of a picture file, log-in and server album choice.
// Windows are reached through the dialog service (DialogService.h).
//
// TOfflinePaths remembers, per offline medium, the folders in which it was last found,
// in HKEY_CURRENT_USER "\SOFTWARE\Brevan\Fotarium\Settings\Offline".

#include "app/model/OrvelaIntf.h"
#include "common/base/XClasses.h"
#include "platform/com/ComObject.h"

#include <QStringList>
#include <memory>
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
};

// The duplicate hash of a picture file: h := h x 31 + part for year, month, day, hour,
// minute, second, then h x 31 + the low 32 bits of the size, in 32-bit arithmetic. The
// name and the milliseconds do not count.
int OrvelaHashDateTime(TDateTime FileTime, int64_t FileSize);
