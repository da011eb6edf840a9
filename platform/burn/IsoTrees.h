#pragma once
// The libisofs side of the burning layer: the project tree, the image built from it, the
// block sources libisofs reads media and images through, and the trees read back.

#include "platform/burn/BurnSdk.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct burn_source;
struct iso_data_source;
struct Iso_Image;

namespace platform::burn::detail {

constexpr int BlockSize = 2048;

// libisofs is started once per process, with UTF-8 as the names' character set.
void EnsureIsoLibrary();
// The library's text for a libisofs error code.
QString IsoErrorText(int Code);

// Reads 2048-byte blocks of a medium or an image.
class TBlockReader {
public:
    virtual ~TBlockReader() = default;
    // Count blocks from Lba into Buffer; false on a read error or beyond the end.
    virtual bool ReadBlocks(uint32_t Lba, uint32_t Count, uint8_t* Buffer) = 0;
};

// The blocks of a file. Raises Exception when it cannot be opened.
std::unique_ptr<TBlockReader> OpenFileBlocks(const QString& FileName);

// A libisofs data source over Reader, reading ahead in runs of blocks. The caller holds
// the one reference it starts with.
iso_data_source* NewDataSource(std::shared_ptr<TBlockReader> Reader);
void ReleaseDataSource(iso_data_source* Source);

// The size in blocks an ISO 9660 image at Start declares (its primary volume descriptor);
// false when there is none.
bool ReadImageBlocks(TBlockReader& Reader, uint32_t Start, uint32_t& Blocks);

// ---------------------------------------------------------------------------------------
// Project

struct TProjectNode {
    QString Name;
    bool Folder = false;
    QString Source; // local file of a file node
    std::vector<std::unique_ptr<TProjectNode>> Children;
    // The child of that name regardless of case; null when there is none.
    TProjectNode* Child(const QString& ChildName) const;
};

class TProject {
public:
    int Type = ptNone;
    QString VolumeLabel;
    TProjectNode Root{QString(), true, QString(), {}};

    void Clear() { Root.Children.clear(); }
    // The folder of a path "\A\B\" (the root "\"); null when a part is missing.
    TProjectNode* FindFolder(const QString& Path) const;
    // Empty on success, else the error code with Message set.
    int CreateDir(const QString& Name, const QString& Parent, QString& Message);
    int AddFile(const QString& Source, const QString& Folder, const QString& Name, QString& Message);
};

// A name a folder or file may carry in the project.
bool IsValidNodeName(const QString& Name);

// ---------------------------------------------------------------------------------------
// Images

class TImage {
public:
    explicit TImage(Iso_Image* Handle) : handle_(Handle) {}
    ~TImage();
    TImage(const TImage&) = delete;
    TImage& operator=(const TImage&) = delete;
    Iso_Image* Handle() const { return handle_; }
    bool Imported = false; // holds a session read from the medium

private:
    Iso_Image* handle_;
};

struct TImportSource {
    iso_data_source* Source = nullptr;
    uint32_t StartBlock = 0;
};

// The image of the project; with Import, the session it names is read first (its files
// reported through Events) and the project's folders and files go over it. Raises
// Exception with the library's text.
std::unique_ptr<TImage> BuildImage(const TProject& Project, const TImportSource* Import, IBurnEvents* Events);

struct TWriteSetup {
    uint32_t StartBlock = 0;
    bool Appendable = false;
    bool Joliet = true;
    // 64 KiB that receive the descriptors for the start of an overwritable medium.
    uint8_t* OverwriteBuffer = nullptr;
};

// The image's bytes as libburn reads them. Raises Exception.
burn_source* CreateImageSource(TImage& Image, const TWriteSetup& Setup);

// The tree of the image at StartBlock of Source (which gets a reference of its own).
// Raises Exception.
std::unique_ptr<ITree> OpenTree(iso_data_source* Source, uint32_t StartBlock);

// Reads exactly Count bytes from an image source (fewer only at its end); libisofs' ring
// buffer gives nothing for a request beyond what is left.
int ReadImageSource(burn_source* Source, uint8_t* Buffer, int Count, int64_t& Left);

} // namespace platform::burn::detail
