#pragma once
// The album object of a local album: answers the album's settings, folders and
// collections, and is the hub every local object class uses (store connection, settings
// row, standing queries, read-only state, deleted-object log, keyword dictionary, host
// services, undo manager, and the modified hook that drives the safety backups).

#include "model/OrvelaErrors.h"
#include "model/OrvelaIntf.h"
#include "model/OrvelaWriteBatch.h"
#include "modules/dblocal/NXAlbumFiles.h"
#include "modules/dblocal/NXSession.h"
#include "platform/com/ComObject.h"

#include <QHash>
#include <functional>
#include <memory>

class TOrvelaDatabaseNX : public TComObject<IOrvelaDatabase, IOrvelaWriteBatch> {
public:
    // Opens an existing album (the album file, its folders, safety backup and store).
    // Identifier is empty when a user opens the album; the creation passes the new one.
    static ComPtr<TOrvelaDatabaseNX> OpenLocalAlbum(const QString& FileName, const QString& Identifier,
                                                    QString& ErrorText, IOrvelaClient* Client, IOrvelaUndo* Undo,
                                                    int BackupCount, bool ReadOnly);
    // Creates the folders, the album file and the empty database of a new album, gives it
    // the identifier and its first values, and closes it again.
    static void CreateLocalAlbum(const QString& FileName, const QString& Identifier);

    // IOrvelaDatabase
    uint8_t GetDatabaseKind() override { return dbkLocal; }
    ComPtr<IOrvelaServer> GetServer() override { return nullptr; }
    int GetCapabilities() override { return dbcLocalAlbum; }
    WordBool NeedsUpgrade() override;
    QString GetIdentifier() override;
    int GetAlbumId() override { return 0; }
    QString GetFileName() override;
    WordBool IsReadOnly() override;
    ComPtr<IOrvelaUndo> GetUndo() override { return undo_; }
    QString GetDirectory(uint8_t Kind) override;
    void SetDirectory(uint8_t Kind, const QString& Path) override;
    Variant GetOption(const QString& Name) override;
    void SetOption(const QString& Name, const Variant& Value) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    ComPtr<IOrvelaMaps> GetMaps() override;
    ComPtr<IOrvelaMedia> GetMedia() override;
    ComPtr<IOrvelaFolders> GetFolders() override;
    ComPtr<IOrvelaTags> GetTags() override;
    ComPtr<IOrvelaRoutes> GetRoutes() override;
    ComPtr<IOrvelaProjects> GetProjects() override;
    ComPtr<IOrvelaPictures> GetPictures() override;
    ComPtr<IOrvelaPictures> GetDeletedPictures() override;
    ComPtr<IOrvelaCompositions> GetCompositions() override;
    ComPtr<IOrvelaTrustees> GetTrustees() override { return nullptr; }
    ComPtr<IOrvelaTrustees> GetFolderTrustees() override { return nullptr; }
    ComPtr<IOrvelaTrustees> GetPictureTrustees() override { return nullptr; }
    ComPtr<IOrvelaTrustees> GetTagTrustees() override { return nullptr; }
    ComPtr<IOrvelaTrustees> GetRouteTrustees() override { return nullptr; }
    ComPtr<IOrvelaTrustees> GetProjectTrustees() override { return nullptr; }
    ComPtr<IOrvelaSavedSearches> GetSavedSearches() override;
    void UpgradeSchema() override;
    void Close() override;
    WordBool Search(IOrvelaSearchOptions* Options) override;
    WordBool HasSearchResult() override;
    void ClearSearchResult() override;
    WordBool IsInSearchResult(int PictureId) override;
    void ClearLastAdded() override;
    WordBool IsDeletedObject(const Guid& Identifier, TDateTime& DeleteTime) override;
    WordBool Lock() override { return WordFalse; }
    void Unlock() override {} // a local album locks nothing
    // The outermost bracket of a command (BeginUpdate, a write batch or LockBatch, in any
    // nesting) is one store transaction: a command over many objects waits for the disk
    // once. When the store cannot keep its changes (a write lost the transaction, or the
    // commit fails), everything the bracket did is rolled back, its undo steps dropped, and
    // the client is told.
    void BeginUpdate() override;
    void EndUpdate() override;
    WordBool HasRightsOnAnyFolder(int) override { return WordFalse; }

    // IOrvelaWriteBatch: one store transaction around the batch.
    void BeginWriteBatch() override;
    void EndWriteBatch() override;

    // Used by the local object classes.
    // A bracket level (counted with BeginUpdate's): LockBatch and the collections' batches.
    void EnterBracket();
    // Ends a bracket level; at the outermost commits. Never raises: a failure is shown.
    void LeaveBracket();
    // Whether a store transaction of a bracket is open.
    bool InBracket() const { return bracket_ != nullptr; }
    // Removes a file that a change gives up once the change is committed (at once outside
    // a bracket): a bracket rolled back, or cut off by a kill, keeps the files its rows
    // name. With RaiseOnError a file that cannot be removed fails the change now.
    void RemoveFileOnCommit(const QString& FileName, bool RaiseOnError);
    void CheckWritable() const;
    void NotifyModified();
    void LogDeletedObject(const Guid& Identifier);
    void UnlogDeletedObject(const Guid& Identifier);
    void RecordUndo(uint8_t Kind, uint8_t Operation, IUnknown* Obj, const Variant& Value);
    void BeginUndoGroup(uint8_t Kind, uint8_t Operation, bool NoResult);
    void EndUndoGroup();
    int AddKeywordReference(const QString& Keyword);
    int ReleaseKeywordReference(const QString& Keyword);
    // Name, or Name " (n)" for the first n from 2 that no object of the collection's
    // scope other than OwnId (-1 for a new object) bears. Collection is any of the
    // category collections (Clone, GetFilter, First, Next; objects with GetId).
    template <class Collection>
    QString MakeUniqueChildName(Collection* collection, const QString& Name, int OwnId);

    // Table and query components on the album's store, read-only when the album is.
    std::unique_ptr<platform::sql::Table> OpenAlbumTable(const QString& TableName, const QString& ComponentName);
    std::unique_ptr<platform::sql::Query> NewAlbumQuery(const QString& ComponentName);
    // A statement prepared once per album and shared by all objects of a kind (each use
    // binds, runs and closes it before the next).
    platform::sql::Query& SharedQuery(const QString& Name, const QString& Sql);
    // The error path: shows a failure through the album's client and raises the silent
    // abort. Call inside a catch block.
    [[noreturn]] void HandleOperationError();
    template <class Body>
    auto Run(Body&& body) -> decltype(body())
    {
        return RunOrvelaOperation(client_.Get(), std::forward<Body>(body));
    }

    IOrvelaClient* Client() const { return client_.Get(); }
    TLocalAlbumStore& Store() const;
    int Version() const { return version_; }
    int UpdateCount() const { return updateCount_; }

protected:
    ~TOrvelaDatabaseNX() override;

private:
    TOrvelaDatabaseNX() = default;
    void PrepareQueries();
    platform::sql::Query& StandingQuery(const char* name) const;
    void CloseStore();
    void RecomputeHashes();
    bool closed_ = false;

    std::unique_ptr<TLocalAlbumStore> store_;
    int version_ = 0;
    void OpenBracket();
    // Commits the bracket's transaction (Raise: raises a failure, else shows it).
    void CloseBracket(bool Raise);
    int BracketDepth() const { return updateCount_ + writeBatches_ + lockBatches_; }
    int updateCount_ = 0;
    int writeBatches_ = 0;
    int lockBatches_ = 0; // LockBatch and the collections' batches
    std::unique_ptr<platform::sql::Transaction> bracket_;
    bool bracketUndoMarked_ = false;
    int64_t bracketUndoMark_ = 0;
    QStringList removeOnCommit_;
    QHash<QString, std::shared_ptr<platform::sql::Query>> queries_;
    ComPtr<IOrvelaClient> client_;
    ComPtr<IOrvelaUndo> undo_;

    ComPtr<IOrvelaMaps> maps_;
    ComPtr<IOrvelaMedia> media_;
    ComPtr<IOrvelaFolders> folders_;
    ComPtr<IOrvelaTags> tags_;
    ComPtr<IOrvelaRoutes> routes_;
    ComPtr<IOrvelaProjects> projects_;
    ComPtr<IOrvelaPictures> pictures_;
    ComPtr<IOrvelaPictures> deletedPictures_;
    ComPtr<IOrvelaCompositions> compositions_;
    ComPtr<IOrvelaSavedSearches> savedSearches_;
};

template <class Collection>
QString TOrvelaDatabaseNX::MakeUniqueChildName(Collection* collection, const QString& Name, int OwnId)
{
    auto clone = collection->Clone(WordFalse);
    auto filter = clone->GetFilter();
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? Name : QStringLiteral("%1 (%2)").arg(Name).arg(n);
        filter->SetProperty(QStringLiteral("Name"), Variant(candidate));
        auto object = clone->First();
        if (!object)
            return candidate;
        if (object->GetId() == OwnId && !clone->Next())
            return candidate;
    }
}
