#pragma once
// One picture of a local album: a snapshot of its Pictures row with write-through
// setters, live tag and keyword lists, the series relations, the recycle bin, and its
// files (image, unedited original, sound note), thumbnail and offline state.
//
// Stored file names are joined to the album's picture or audio folder (or to a medium's
// folder for offline files) only when they stay inside that folder: a name with ".." or
// an absolute path where a plain name belongs is refused, and nothing outside those
// folders is ever deleted. An image stored with a full path is the user's own file: it is
// read where it lies and never deleted.

#include "model/OrvelaIntf.h"
#include "model/OrvelaLists.h"
#include "modules/dblocal/NXRecordObject.h"
#include "platform/com/ComObject.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/SqlTable.h"

#include <functional>
#include <memory>

class TOrvelaDatabaseNX;

// The stored values of one picture.
struct TPictureRecord {
    int ID = 0;
    Guid UUID;
    TDateTime Modified = 0, BinaryModified = 0;
    bool FlagArchive = false;
    uint8_t PicType = 0;
    int DefaultChild = 0;
    int Parent = 0, FolderID = 0, RouteID = 0, ProjectID = 0;
    bool Deleted = false;
    Variant Marked, Hash, Title, PicDate, Description, GPSLatitude, GPSLongitude, ImageFilter;
    int ThumbnailID = 0;
    bool ImageRel = false;
    QString ImageFile, ImageFileFormat, ImageOfflineFile;
    int ImageDataSize = 0, ImageOfflineID = 0;
    int64_t ImageSize = 0;
    int ImageWidth = 0, ImageHeight = 0, ImageRes = 0, ImageDepth = 0;
    bool OrgImageRel = false;
    QString OrgImageFile, OrgImageFileFormat, OrgImageOfflineFile;
    int OrgImageOfflineID = 0;
    int64_t OrgImageSize = 0;
    QString AudioFile, AudioOfflineFile;
    int AudioOfflineID = 0;
    int64_t AudioSize = 0;

    // The columns of table Pictures, one per field.
    static std::span<const TNXColumn<TPictureRecord>> Columns();
    // Reads the row through a field accessor (a query or a table).
    void Load(const TNXField& field, int version);
};

// The folder and a stored plain file name joined, or empty when the name would leave the
// folder (absolute, a drive, "..", or a path where a file name belongs).
QString ConfinedFilePath(const QString& folder, const QString& name);

class TOrvelaPictureNX : public TComObject<IOrvelaPicture> {
public:
    // Made from the current row of a picture query.
    TOrvelaPictureNX(TOrvelaDatabaseNX* Album, const platform::sql::Query& Row);
    // Looks a picture up by id in any scope; nil when there is none.
    static ComPtr<TOrvelaPictureNX> FindById(TOrvelaDatabaseNX* Album, int Id);

    int GetId() override { return rec_.ID; }
    Guid GetIdentifier() override { return rec_.UUID; }
    TDateTime GetModified() override { return rec_.Modified; }
    void SetModified(TDateTime Time) override;
    TDateTime GetBinaryModified() override { return rec_.BinaryModified; }
    void SetBinaryModified(TDateTime Time) override;
    WordBool GetArchiveFlag() override { return rec_.FlagArchive ? 1 : 0; }
    void SetArchiveFlag(WordBool Value) override;
    uint8_t GetPicType() override { return rec_.PicType; }
    int GetParentId() override { return rec_.Parent; }
    int GetFolderId() override { return rec_.FolderID; }
    void SetFolderId(int FolderId) override;
    ComPtr<IOrvelaIntList> GetTagIds() override;
    int GetRouteId() override { return rec_.RouteID; }
    void SetRouteId(int RouteId) override;
    int GetProjectId() override { return rec_.ProjectID; }
    void SetProjectId(int ProjectId) override;
    WordBool IsDeleted() override { return ToWordBool(rec_.Deleted); }
    ComPtr<IOrvelaPictures> GetChildren() override;
    int GetDefaultChildId() override;
    void SetDefaultChildId(int Id) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    ComPtr<IOrvelaStringList> GetKeywords() override;
    ComPtr<IStream> GetThumbnail() override;
    int GetThumbnailSize() override;
    QString GetImageFile() override;
    QString GetImageFileNoPrompt() override;
    QString GetImageFormat() override;
    int GetImageDataSize() override;
    WordBool IsImageRelative() override;
    int GetImageOfflineId() override;
    int GetImageFileSize() override;
    TOrvelaImageDimensions GetImageDimensions() override;
    int GetImageResolution() override;
    uint8_t GetImageColorDepth() override;
    WordBool HasOriginalImage() override;
    QString GetOriginalImageFile() override;
    QString GetOriginalImageFileNoPrompt() override;
    QString GetOriginalImageFormat() override;
    WordBool IsOriginalImageRelative() override;
    int GetOriginalImageOfflineId() override;
    int GetOriginalImageFileSize() override;
    WordBool HasAudio() override;
    QString GetAudioFile() override;
    QString GetAudioFileNoPrompt() override;
    int GetAudioOfflineId() override;
    int GetAudioFileSize() override;
    ComPtr<IOrvelaTrustees> GetTrustees() override { return nullptr; }
    void Delete(WordBool Permanently) override;
    void Undelete() override;
    void Complete() override {} // its files are in place once handed over
    void AddChildren(IOrvelaIntList* Ids) override;
    void RemoveChildren(IOrvelaIntList* Ids) override;
    void BreakSeries() override;
    void SetImage(const QString& FileName, const QString& Format, WordBool CopyIntoAlbum,
                  WordBool DiscardCurrent) override;
    void RebuildThumbnail(int ThumbSize, const QString& ThumbFormat, int ThumbPixelFormat, int ThumbCompression,
                          ByteBool HighQuality) override;
    void ResetImage() override;
    void SetAudio(const QString& FileName) override;
    void CopyFilesFrom(IOrvelaPicture* Source) override;
    void TakeOffline(IOrvelaMedium* Medium, const QString& ImageFile, const QString& OriginalFile,
                     const QString& AudioFile) override;
    void TakeOnline() override;
    void ClearOffline() override;
    WordBool Lock() override { return WordFalse; }
    void Unlock() override {} // a local album locks nothing
    void SetPosition(const Variant& Latitude, const Variant& Longitude) override;

    const TPictureRecord& Record() const { return rec_; }

protected:
    ~TOrvelaPictureNX() override;

private:
    TOrvelaPictureNX(TOrvelaDatabaseNX* Album, const TPictureRecord& Rec);

    // The write pattern: edit the record table, change, post, modified hook; on failure
    // cancel and reload. change receives the table.
    void Write(const std::function<void(platform::sql::Table&)>& change, bool stamp = true);
    platform::sql::Table& RecordTable();
    void Reload();
    void CheckNotSeries() const;
    // Writes a field's column and sets the field as it reads back (inside Write).
    void Put(platform::sql::Table& t, const TNXColumn<TPictureRecord>::TField& field,
             const platform::sql::Value& value);
    void Stamp(platform::sql::Table& t);       // Modified := now, Flag_Archive := true
    void StampBinary(platform::sql::Table& t); // and BinaryModified := Modified
    ComPtr<TOrvelaPictureNX> DefaultChild();
    platform::sql::Query& Statement(const QString& name, const QString& sql);

    // Files
    enum class TFile { Image, Original, Audio };
    QString FullPath(TFile which, bool prompt);
    QString AlbumPath(TFile which) const; // the album's copy, empty when offline, outside or none
    QString MediumFolder(int mediumId, bool prompt);
    void GiveUpFile(TFile which);         // offline: release; in the album: delete (failing)
    void ReleaseOfflineFiles(bool image, bool original, bool audio);
    void DeleteThumbnailRow();
    void MakeThumbnail(int size, const QString& format, int pixelFormat, int compression, bool highQuality);
    void MakeThumbnailWithAlbumSettings();
    // Copies source into folder under a unique name; answers the copy's file name.
    static QString CopyIntoFolder(const QString& source, const QString& folder);
    // The folder a file of the picture lies in and its name there, as stored (a file kept
    // outside the album: no folder and its path); false when the picture has none.
    bool StoredFile(TFile which, bool prompt, QString& folder, QString& name);

    TOrvelaDatabaseNX* album_;
    ComPtr<IOrvelaDatabase> albumRef_; // the album lives while its pictures do
    std::unique_ptr<platform::sql::Table> record_;
    TPictureRecord rec_;
    ComPtr<IOrvelaPictures> children_;
    ComPtr<TOrvelaPictureNX> defaultChild_;
    bool defaultChildKnown_ = false;
    ComPtr<TOrvelaIntList> tags_;
    ComPtr<TOrvelaIntList> tagSnapshot_;
    ComPtr<TOrvelaStringList> keywords_;
    ComPtr<TOrvelaStringList> keywordSnapshot_;
    ComPtr<IStream> thumbnail_;
    int thumbDataSize_ = 0;
    bool thumbRead_ = false;
};
