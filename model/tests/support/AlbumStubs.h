/*
 * Supplies failing implementations of the album model interfaces, so that a fake has to override
 * just the calls its test expects. A call that is not overridden goes to StubCalled, which throws
 * EAssertionFailed with the interface and operation in its text, and so shows what the code under
 * test asked for. The classes hold no state of their own and take their reference counting from
 * TComObject. The reserved operations of the database are the exception: they do nothing. Because
 * the failure is an exception, it travels through the code under test before the test sees it.
 */
#pragma once
// Album model objects for tests: every operation fails the test unless a fake overrides it.
// Made from the album model header; regenerate when an interface changes.

#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"
#include "platform/rtl/SysUtils.h"

// Must not return: the stubs with a result have no return statement, and running off the end of
// such a function is undefined behaviour. The attribute also keeps the compiler from warning about
// them. Called with "IOrvelaMaps.Add", it throws the text "unexpected call of IOrvelaMaps.Add". A
// handler in the code under test that catches the exception and goes on hides the call from the
// test.
[[noreturn]] inline void StubCalled(const char* Name)
{
    throw EAssertionFailed(QStringLiteral("unexpected call of %1").arg(QLatin1String(Name)));
}

// A stub filter cannot even store a condition, as SetProperty throws just like GetProperty. A fake
// collection therefore needs a filter that overrides both: TFakeCollection reads its conditions
// back through GetProperty for each item it looks at.
class TStubOrvelaFilter : public TComObject<IOrvelaFilter> {
public:
    // The override keyword ties the signature to the interface: when a parameter or result type
    // changes there, this header stops compiling, which is the sign to regenerate it.
    Variant GetProperty(const QString&) override { StubCalled("IOrvelaFilter.GetProperty"); }
    void SetProperty(const QString&, const Variant&) override { StubCalled("IOrvelaFilter.SetProperty"); }
    // A fake that supports one of these id lists has to return the same list on repeated calls if
    // it is to see what callers put in; a new list for each call would lose their entries.
    ComPtr<IOrvelaIntList> GetIdentifiers() override { StubCalled("IOrvelaFilter.GetIdentifiers"); }
    ComPtr<IOrvelaIntList> GetFolderIds() override { StubCalled("IOrvelaFilter.GetFolderIds"); }
    ComPtr<IOrvelaIntList> GetTagIds() override { StubCalled("IOrvelaFilter.GetTagIds"); }
    ComPtr<IOrvelaIntList> GetRouteIds() override { StubCalled("IOrvelaFilter.GetRouteIds"); }
    ComPtr<IOrvelaIntList> GetProjectIds() override { StubCalled("IOrvelaFilter.GetProjectIds"); }
    int GetOptions() override { StubCalled("IOrvelaFilter.GetOptions"); }
    // Getter and setter are independent here. A fake that overrides just the setter accepts the
    // value and then throws as soon as the code reads it back.
    void SetOptions(int) override { StubCalled("IOrvelaFilter.SetOptions"); }
    uint8_t GetState() override { StubCalled("IOrvelaFilter.GetState"); }
    void SetState(uint8_t) override { StubCalled("IOrvelaFilter.SetState"); }
    void Clear() override { StubCalled("IOrvelaFilter.Clear"); }
    void Assign(IOrvelaFilter*) override { StubCalled("IOrvelaFilter.Assign"); }
    int GetPropertyCount() override { StubCalled("IOrvelaFilter.GetPropertyCount"); }
    // Both Variants are outputs by reference. The throw comes before either is written, so the
    // caller's variables keep the values they had.
    void GetPropertyByIndex(int, Variant&, Variant&) override { StubCalled("IOrvelaFilter.GetPropertyByIndex"); }
};

// TFakeAlbum overrides the getters for maps, projects, pictures and routes, and the rest of the
// database still throws for it. Code that starts to ask for GetTags or IsReadOnly, for example,
// fails in tests built on that fake until an override is added.
class TStubOrvelaDatabase : public TComObject<IOrvelaDatabase> {
public:
    uint8_t GetDatabaseKind() override { StubCalled("IOrvelaDatabase.GetDatabaseKind"); }
    ComPtr<IOrvelaServer> GetServer() override { StubCalled("IOrvelaDatabase.GetServer"); }
    int GetCapabilities() override { StubCalled("IOrvelaDatabase.GetCapabilities"); }
    WordBool NeedsUpgrade() override { StubCalled("IOrvelaDatabase.NeedsUpgrade"); }
    QString GetIdentifier() override { StubCalled("IOrvelaDatabase.GetIdentifier"); }
    int GetAlbumId() override { StubCalled("IOrvelaDatabase.GetAlbumId"); }
    QString GetFileName() override { StubCalled("IOrvelaDatabase.GetFileName"); }
    WordBool IsReadOnly() override { StubCalled("IOrvelaDatabase.IsReadOnly"); }
    ComPtr<IOrvelaUndo> GetUndo() override { StubCalled("IOrvelaDatabase.GetUndo"); }
    QString GetDirectory(uint8_t) override { StubCalled("IOrvelaDatabase.GetDirectory"); }
    void SetDirectory(uint8_t, const QString&) override { StubCalled("IOrvelaDatabase.SetDirectory"); }
    // The message names the operation but not its argument, so a failed GetOption does not say
    // which option was wanted. A breakpoint in StubCalled, or an override that looks at the name,
    // shows it.
    Variant GetOption(const QString&) override { StubCalled("IOrvelaDatabase.GetOption"); }
    void SetOption(const QString&, const Variant&) override { StubCalled("IOrvelaDatabase.SetOption"); }
    Variant GetAttribute(const QString&) override { StubCalled("IOrvelaDatabase.GetAttribute"); }
    void SetAttribute(const QString&, const Variant&) override { StubCalled("IOrvelaDatabase.SetAttribute"); }
    ComPtr<IOrvelaMaps> GetMaps() override { StubCalled("IOrvelaDatabase.GetMaps"); }
    ComPtr<IOrvelaMedia> GetMedia() override { StubCalled("IOrvelaDatabase.GetMedia"); }
    ComPtr<IOrvelaFolders> GetFolders() override { StubCalled("IOrvelaDatabase.GetFolders"); }
    ComPtr<IOrvelaTags> GetTags() override { StubCalled("IOrvelaDatabase.GetTags"); }
    ComPtr<IOrvelaRoutes> GetRoutes() override { StubCalled("IOrvelaDatabase.GetRoutes"); }
    ComPtr<IOrvelaProjects> GetProjects() override { StubCalled("IOrvelaDatabase.GetProjects"); }
    ComPtr<IOrvelaPictures> GetPictures() override { StubCalled("IOrvelaDatabase.GetPictures"); }
    // Deleted pictures are a collection of their own, so an override of GetPictures does not cover
    // them: TFakeAlbum answers the one and still throws for the other.
    ComPtr<IOrvelaPictures> GetDeletedPictures() override { StubCalled("IOrvelaDatabase.GetDeletedPictures"); }
    ComPtr<IOrvelaCompositions> GetCompositions() override { StubCalled("IOrvelaDatabase.GetCompositions"); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { StubCalled("IOrvelaDatabase.GetTrustees"); }
    // The trustee getters return the same interface and differ just in name. When one is copied or
    // edited, check the text as well, because the compiler cannot notice a literal that names the
    // wrong operation.
    ComPtr<IOrvelaTrustees> GetFolderTrustees() override { StubCalled("IOrvelaDatabase.GetFolderTrustees"); }
    ComPtr<IOrvelaTrustees> GetPictureTrustees() override { StubCalled("IOrvelaDatabase.GetPictureTrustees"); }
    ComPtr<IOrvelaTrustees> GetTagTrustees() override { StubCalled("IOrvelaDatabase.GetTagTrustees"); }
    ComPtr<IOrvelaTrustees> GetRouteTrustees() override { StubCalled("IOrvelaDatabase.GetRouteTrustees"); }
    ComPtr<IOrvelaTrustees> GetProjectTrustees() override { StubCalled("IOrvelaDatabase.GetProjectTrustees"); }
    ComPtr<IOrvelaSavedSearches> GetSavedSearches() override { StubCalled("IOrvelaDatabase.GetSavedSearches"); }
    void UpgradeSchema() override { StubCalled("IOrvelaDatabase.UpgradeSchema"); }
    void Close() override { StubCalled("IOrvelaDatabase.Close"); }
    // A fake that supports searching should override Search and the search result calls below
    // together and keep the result itself, since the stub stores nothing between calls.
    WordBool Search(IOrvelaSearchOptions*) override { StubCalled("IOrvelaDatabase.Search"); }
    WordBool HasSearchResult() override { StubCalled("IOrvelaDatabase.HasSearchResult"); }
    void ClearSearchResult() override { StubCalled("IOrvelaDatabase.ClearSearchResult"); }
    WordBool IsInSearchResult(int) override { StubCalled("IOrvelaDatabase.IsInSearchResult"); }
    void ClearLastAdded() override { StubCalled("IOrvelaDatabase.ClearLastAdded"); }
    WordBool IsDeletedObject(const Guid&, TDateTime&) override { StubCalled("IOrvelaDatabase.IsDeletedObject"); }
    WordBool Lock() override { StubCalled("IOrvelaDatabase.Lock"); }
    // If this is reached from a destructor, which is noexcept by default, the throw ends the whole
    // test program through std::terminate instead of failing one test. Override it wherever the
    // code under test unlocks in a scope guard.
    void Unlock() override { StubCalled("IOrvelaDatabase.Unlock"); }
    void BeginUpdate() override { StubCalled("IOrvelaDatabase.BeginUpdate"); }
    // Override this together with BeginUpdate. With just the first half answered, the code does
    // its work and then throws at the end of the update, far from the real gap in the fake.
    void EndUpdate() override { StubCalled("IOrvelaDatabase.EndUpdate"); }
    // The three reserved operations have empty bodies where the others throw, so a call passes
    // unnoticed and a test cannot tell that it took place.
    void Reserved46() override {}
    void Reserved47() override {}
    void Reserved48() override {}
    WordBool HasRightsOnAnyFolder(int) override { StubCalled("IOrvelaDatabase.HasRightsOnAnyFolder"); }
};

// TFakePictures builds on this class and answers GetFilter, First, Next and Clone. Adding,
// deleting and the batch calls still throw there, so a test on that fake also notices when the
// code tries to change the album's pictures through this interface.
class TStubOrvelaPictures : public TComObject<IOrvelaPictures> {
public:
    ComPtr<IOrvelaFilter> GetFilter() override { StubCalled("IOrvelaPictures.GetFilter"); }
    ComPtr<IOrvelaSortOptions> GetSortOptions() override { StubCalled("IOrvelaPictures.GetSortOptions"); }
    ComPtr<IOrvelaPictures> Clone(WordBool) override { StubCalled("IOrvelaPictures.Clone"); }
    ComPtr<IOrvelaPicture> First() override { StubCalled("IOrvelaPictures.First"); }
    // FirstEx does not fall back on an overridden First, as the two are separate operations. Code
    // that uses it needs a fake that fills the int& and the lists itself.
    ComPtr<IOrvelaPicture> FirstEx(int&, IOrvelaIntList*, IOrvelaDateTimeList*, IOrvelaFloatList*, IOrvelaFloatList*, IOrvelaStringList*, IOrvelaStringList*, IOrvelaIntList*) override { StubCalled("IOrvelaPictures.FirstEx"); }
    ComPtr<IOrvelaPicture> Next() override { StubCalled("IOrvelaPictures.Next"); }
    ComPtr<IOrvelaPicture> Add(uint8_t) override { StubCalled("IOrvelaPictures.Add"); }
    ComPtr<IOrvelaPicture> AddWithIdentifier(uint8_t, const Guid&) override { StubCalled("IOrvelaPictures.AddWithIdentifier"); }
    ComPtr<IOrvelaPicture> AddSeries(IOrvelaIntList*) override { StubCalled("IOrvelaPictures.AddSeries"); }
    ComPtr<IOrvelaPicture> AddSeriesWithIdentifier(IOrvelaIntList*, const Guid&) override { StubCalled("IOrvelaPictures.AddSeriesWithIdentifier"); }
    void GetKnownKeywords(IOrvelaStringList*) override { StubCalled("IOrvelaPictures.GetKnownKeywords"); }
    // The lists are not looked at before the throw, so null pointers give the same failure here as
    // filled lists do.
    ComPtr<IOrvelaIntList> LockBatch(IOrvelaIntList*, IOrvelaDateTimeList*) override { StubCalled("IOrvelaPictures.LockBatch"); }
    ComPtr<IOrvelaIntList> UnlockBatch(IOrvelaIntList*, IOrvelaDateTimeList*) override { StubCalled("IOrvelaPictures.UnlockBatch"); }
    ComPtr<IOrvelaIntList> AddToTagBatch(IOrvelaIntList*, int) override { StubCalled("IOrvelaPictures.AddToTagBatch"); }
    ComPtr<IOrvelaIntList> RemoveFromTagBatch(IOrvelaIntList*, int) override { StubCalled("IOrvelaPictures.RemoveFromTagBatch"); }
    ComPtr<IOrvelaIntList> SetFolderBatch(IOrvelaIntList*, int) override { StubCalled("IOrvelaPictures.SetFolderBatch"); }
    ComPtr<IOrvelaIntList> SetRouteBatch(IOrvelaIntList*, int) override { StubCalled("IOrvelaPictures.SetRouteBatch"); }
    ComPtr<IOrvelaIntList> SetProjectBatch(IOrvelaIntList*, int) override { StubCalled("IOrvelaPictures.SetProjectBatch"); }
    ComPtr<IOrvelaIntList> DeleteBatch(IOrvelaIntList*, WordBool) override { StubCalled("IOrvelaPictures.DeleteBatch"); }
    ComPtr<IOrvelaIntList> UndeleteBatch(IOrvelaIntList*) override { StubCalled("IOrvelaPictures.UndeleteBatch"); }
    // The two float lists have the same type, so an override with them swapped still compiles. The
    // compiler compares types, not meanings; take the order from the interface.
    ComPtr<IOrvelaIntList> SetPositionBatch(IOrvelaIntList*, IOrvelaFloatList*, IOrvelaFloatList*) override { StubCalled("IOrvelaPictures.SetPositionBatch"); }
    ComPtr<IOrvelaIntList> RenameBatch(IOrvelaIntList*, IOrvelaStringList*, IOrvelaStringList*) override { StubCalled("IOrvelaPictures.RenameBatch"); }
};

// TFakePicture answers its ids, its type, its default child and two GPS attributes. It leaves
// GetParentId and GetChildren to throw, so code that goes from a picture to its parent or children
// needs more overrides than that fake has.
class TStubOrvelaPicture : public TComObject<IOrvelaPicture> {
public:
    int GetId() override { StubCalled("IOrvelaPicture.GetId"); }
    Guid GetIdentifier() override { StubCalled("IOrvelaPicture.GetIdentifier"); }
    TDateTime GetModified() override { StubCalled("IOrvelaPicture.GetModified"); }
    // Setters throw instead of ignoring the value, so a test that did not plan for a write to the
    // picture learns of it.
    void SetModified(TDateTime) override { StubCalled("IOrvelaPicture.SetModified"); }
    TDateTime GetBinaryModified() override { StubCalled("IOrvelaPicture.GetBinaryModified"); }
    void SetBinaryModified(TDateTime) override { StubCalled("IOrvelaPicture.SetBinaryModified"); }
    WordBool GetArchiveFlag() override { StubCalled("IOrvelaPicture.GetArchiveFlag"); }
    void SetArchiveFlag(WordBool) override { StubCalled("IOrvelaPicture.SetArchiveFlag"); }
    uint8_t GetPicType() override { StubCalled("IOrvelaPicture.GetPicType"); }
    int GetParentId() override { StubCalled("IOrvelaPicture.GetParentId"); }
    int GetFolderId() override { StubCalled("IOrvelaPicture.GetFolderId"); }
    void SetFolderId(int) override { StubCalled("IOrvelaPicture.SetFolderId"); }
    ComPtr<IOrvelaIntList> GetTagIds() override { StubCalled("IOrvelaPicture.GetTagIds"); }
    int GetRouteId() override { StubCalled("IOrvelaPicture.GetRouteId"); }
    void SetRouteId(int) override { StubCalled("IOrvelaPicture.SetRouteId"); }
    int GetProjectId() override { StubCalled("IOrvelaPicture.GetProjectId"); }
    void SetProjectId(int) override { StubCalled("IOrvelaPicture.SetProjectId"); }
    WordBool IsDeleted() override { StubCalled("IOrvelaPicture.IsDeleted"); }
    ComPtr<IOrvelaPictures> GetChildren() override { StubCalled("IOrvelaPicture.GetChildren"); }
    // A stub that returned 0 would look like a real answer, since 0 is what TFakePicture starts
    // with, and the code under test would go down a branch the test did not choose. Throwing rules
    // that out.
    int GetDefaultChildId() override { StubCalled("IOrvelaPicture.GetDefaultChildId"); }
    void SetDefaultChildId(int) override { StubCalled("IOrvelaPicture.SetDefaultChildId"); }
    Variant GetAttribute(const QString&) override { StubCalled("IOrvelaPicture.GetAttribute"); }
    void SetAttribute(const QString&, const Variant&) override { StubCalled("IOrvelaPicture.SetAttribute"); }
    ComPtr<IOrvelaStringList> GetKeywords() override { StubCalled("IOrvelaPicture.GetKeywords"); }
    ComPtr<IStream> GetThumbnail() override { StubCalled("IOrvelaPicture.GetThumbnail"); }
    int GetThumbnailSize() override { StubCalled("IOrvelaPicture.GetThumbnailSize"); }
    QString GetImageFile() override { StubCalled("IOrvelaPicture.GetImageFile"); }
    // The NoPrompt form is an operation of its own with its own text, so the failure tells which
    // of the two the code used. A fake that answers GetImageFile does not answer this one.
    QString GetImageFileNoPrompt() override { StubCalled("IOrvelaPicture.GetImageFileNoPrompt"); }
    QString GetImageFormat() override { StubCalled("IOrvelaPicture.GetImageFormat"); }
    int GetImageDataSize() override { StubCalled("IOrvelaPicture.GetImageDataSize"); }
    WordBool IsImageRelative() override { StubCalled("IOrvelaPicture.IsImageRelative"); }
    int GetImageOfflineId() override { StubCalled("IOrvelaPicture.GetImageOfflineId"); }
    int GetImageFileSize() override { StubCalled("IOrvelaPicture.GetImageFileSize"); }
    TOrvelaImageDimensions GetImageDimensions() override { StubCalled("IOrvelaPicture.GetImageDimensions"); }
    int GetImageResolution() override { StubCalled("IOrvelaPicture.GetImageResolution"); }
    uint8_t GetImageColorDepth() override { StubCalled("IOrvelaPicture.GetImageColorDepth"); }
    WordBool HasOriginalImage() override { StubCalled("IOrvelaPicture.HasOriginalImage"); }
    QString GetOriginalImageFile() override { StubCalled("IOrvelaPicture.GetOriginalImageFile"); }
    QString GetOriginalImageFileNoPrompt() override { StubCalled("IOrvelaPicture.GetOriginalImageFileNoPrompt"); }
    QString GetOriginalImageFormat() override { StubCalled("IOrvelaPicture.GetOriginalImageFormat"); }
    WordBool IsOriginalImageRelative() override { StubCalled("IOrvelaPicture.IsOriginalImageRelative"); }
    int GetOriginalImageOfflineId() override { StubCalled("IOrvelaPicture.GetOriginalImageOfflineId"); }
    int GetOriginalImageFileSize() override { StubCalled("IOrvelaPicture.GetOriginalImageFileSize"); }
    WordBool HasAudio() override { StubCalled("IOrvelaPicture.HasAudio"); }
    QString GetAudioFile() override { StubCalled("IOrvelaPicture.GetAudioFile"); }
    QString GetAudioFileNoPrompt() override { StubCalled("IOrvelaPicture.GetAudioFileNoPrompt"); }
    int GetAudioOfflineId() override { StubCalled("IOrvelaPicture.GetAudioOfflineId"); }
    int GetAudioFileSize() override { StubCalled("IOrvelaPicture.GetAudioFileSize"); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { StubCalled("IOrvelaPicture.GetTrustees"); }
    // Delete takes a flag here and in routes and projects, but none in maps and compositions, so
    // an override cannot be carried unchanged from one fake to another.
    void Delete(WordBool) override { StubCalled("IOrvelaPicture.Delete"); }
    void Undelete() override { StubCalled("IOrvelaPicture.Undelete"); }
    void Complete() override { StubCalled("IOrvelaPicture.Complete"); }
    void AddChildren(IOrvelaIntList*) override { StubCalled("IOrvelaPicture.AddChildren"); }
    void RemoveChildren(IOrvelaIntList*) override { StubCalled("IOrvelaPicture.RemoveChildren"); }
    void BreakSeries() override { StubCalled("IOrvelaPicture.BreakSeries"); }
    void SetImage(const QString&, const QString&, WordBool, WordBool) override { StubCalled("IOrvelaPicture.SetImage"); }
    // The last flag is a ByteBool, where the other flags of this interface are WordBool; an
    // override has to repeat the type as declared.
    void RebuildThumbnail(int, const QString&, int, int, ByteBool) override { StubCalled("IOrvelaPicture.RebuildThumbnail"); }
    void ResetImage() override { StubCalled("IOrvelaPicture.ResetImage"); }
    void SetAudio(const QString&) override { StubCalled("IOrvelaPicture.SetAudio"); }
    void CopyFilesFrom(IOrvelaPicture*) override { StubCalled("IOrvelaPicture.CopyFilesFrom"); }
    void TakeOffline(IOrvelaMedium*, const QString&, const QString&, const QString&) override { StubCalled("IOrvelaPicture.TakeOffline"); }
    void TakeOnline() override { StubCalled("IOrvelaPicture.TakeOnline"); }
    void ClearOffline() override { StubCalled("IOrvelaPicture.ClearOffline"); }
    // As Lock returns a flag, a fake can lead the code under test down either path. Overriding it
    // alone is not enough when the code goes on to Unlock.
    WordBool Lock() override { StubCalled("IOrvelaPicture.Lock"); }
    void Unlock() override { StubCalled("IOrvelaPicture.Unlock"); }
    // Takes the position as two Variants, but the interface has no matching getter: TFakePicture
    // gives its coordinates through GetAttribute. A fake that accepts this call should store both
    // values where GetAttribute finds them, or later reads return the old position.
    void SetPosition(const Variant&, const Variant&) override { StubCalled("IOrvelaPicture.SetPosition"); }
};

// TFakeRoutes gets its filter, First and Next from TFakeCollection but leaves Clone to this stub,
// while TFakePictures answers it. Code that clones a route collection needs an override first.
class TStubOrvelaRoutes : public TComObject<IOrvelaRoutes> {
public:
    ComPtr<IOrvelaFilter> GetFilter() override { StubCalled("IOrvelaRoutes.GetFilter"); }
    ComPtr<IOrvelaRoutes> Clone(WordBool) override { StubCalled("IOrvelaRoutes.Clone"); }
    ComPtr<IOrvelaRoute> First() override { StubCalled("IOrvelaRoutes.First"); }
    ComPtr<IOrvelaRoute> FirstEx(int&) override { StubCalled("IOrvelaRoutes.FirstEx"); }
    ComPtr<IOrvelaRoute> Next() override { StubCalled("IOrvelaRoutes.Next"); }
    // The adding calls return a route, so a fake that allows them has to create one and put it in
    // its list, not merely accept the call.
    ComPtr<IOrvelaRoute> Add() override { StubCalled("IOrvelaRoutes.Add"); }
    ComPtr<IOrvelaRoute> AddWithIdentifier(const Guid&) override { StubCalled("IOrvelaRoutes.AddWithIdentifier"); }
    ComPtr<IOrvelaRoute> AddNamed(const QString&) override { StubCalled("IOrvelaRoutes.AddNamed"); }
    ComPtr<IOrvelaRoute> AddNamedWithIdentifier(const QString&, const Guid&) override { StubCalled("IOrvelaRoutes.AddNamedWithIdentifier"); }
};

// TFakeRoute answers its id, identifier and waypoints. GetParent still throws, unlike in
// TFakeProject, which returns the stored parent or null, so code that climbs from a route to its
// parents cannot run on that fake as it is.
class TStubOrvelaRoute : public TComObject<IOrvelaRoute> {
public:
    int GetId() override { StubCalled("IOrvelaRoute.GetId"); }
    Guid GetIdentifier() override { StubCalled("IOrvelaRoute.GetIdentifier"); }
    TDateTime GetModified() override { StubCalled("IOrvelaRoute.GetModified"); }
    void SetModified(TDateTime) override { StubCalled("IOrvelaRoute.SetModified"); }
    WordBool GetArchiveFlag() override { StubCalled("IOrvelaRoute.GetArchiveFlag"); }
    void SetArchiveFlag(WordBool) override { StubCalled("IOrvelaRoute.SetArchiveFlag"); }
    ComPtr<IOrvelaRoute> GetParent() override { StubCalled("IOrvelaRoute.GetParent"); }
    void SetParent(IOrvelaRoute*) override { StubCalled("IOrvelaRoute.SetParent"); }
    Variant GetAttribute(const QString&) override { StubCalled("IOrvelaRoute.GetAttribute"); }
    void SetAttribute(const QString&, const Variant&) override { StubCalled("IOrvelaRoute.SetAttribute"); }
    ComPtr<IOrvelaWaypoints> GetWaypoints() override { StubCalled("IOrvelaRoute.GetWaypoints"); }
    WordBool HasChildren() override { StubCalled("IOrvelaRoute.HasChildren"); }
    ComPtr<IOrvelaRoutes> GetChildren() override { StubCalled("IOrvelaRoute.GetChildren"); }
    ComPtr<IOrvelaRoutes> GetSiblings() override { StubCalled("IOrvelaRoute.GetSiblings"); }
    ComPtr<IOrvelaPictures> GetPictures() override { StubCalled("IOrvelaRoute.GetPictures"); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { StubCalled("IOrvelaRoute.GetTrustees"); }
    WordBool IsAncestorOf(IOrvelaRoute*) override { StubCalled("IOrvelaRoute.IsAncestorOf"); }
    // The list passed in is the output. The stub throws before touching it, so entries the caller
    // already had stay as they were.
    void CollectChildIds(IOrvelaIntList*) override { StubCalled("IOrvelaRoute.CollectChildIds"); }
    void Delete(WordBool) override { StubCalled("IOrvelaRoute.Delete"); }
    WordBool Lock() override { StubCalled("IOrvelaRoute.Lock"); }
    void Unlock() override { StubCalled("IOrvelaRoute.Unlock"); }
};

// A reader that loops over the waypoints needs both GetCount and GetWaypoint. A fake that
// overrides just the count lets the loop start and then throws on the first waypoint.
class TStubOrvelaWaypoints : public TComObject<IOrvelaWaypoints> {
public:
    int GetRouteId() override { StubCalled("IOrvelaWaypoints.GetRouteId"); }
    int GetCount() override { StubCalled("IOrvelaWaypoints.GetCount"); }
    TOrvelaBoundingBox GetBoundingBox() override { StubCalled("IOrvelaWaypoints.GetBoundingBox"); }
    // Six values come back by reference after the index, in the order in which SetWaypoint takes
    // them. An override should write all six, because one left out keeps whatever the caller's
    // variable held before.
    void GetWaypoint(int, QString&, QString&, double&, double&, double&, TDateTime&) override { StubCalled("IOrvelaWaypoints.GetWaypoint"); }
    void SetWaypoint(int, const QString&, const QString&, double, double, double, TDateTime) override { StubCalled("IOrvelaWaypoints.SetWaypoint"); }
    void Add(const QString&, const QString&, double, double, double, TDateTime) override { StubCalled("IOrvelaWaypoints.Add"); }
    void Insert(int, const QString&, const QString&, double, double, double, TDateTime) override { StubCalled("IOrvelaWaypoints.Insert"); }
    void Delete(int) override { StubCalled("IOrvelaWaypoints.Delete"); }
    void Clear() override { StubCalled("IOrvelaWaypoints.Clear"); }
    void BeginUpdate() override { StubCalled("IOrvelaWaypoints.BeginUpdate"); }
    void EndUpdate() override { StubCalled("IOrvelaWaypoints.EndUpdate"); }
};

// Code that sets a filter before it walks fails at GetFilter already when a class derives straight
// from this stub, so First is not reached. TFakeProjects avoids that by taking filter and walk
// together from TFakeCollection.
class TStubOrvelaProjects : public TComObject<IOrvelaProjects> {
public:
    ComPtr<IOrvelaFilter> GetFilter() override { StubCalled("IOrvelaProjects.GetFilter"); }
    ComPtr<IOrvelaProjects> Clone(WordBool) override { StubCalled("IOrvelaProjects.Clone"); }
    ComPtr<IOrvelaProject> First() override { StubCalled("IOrvelaProjects.First"); }
    ComPtr<IOrvelaProject> FirstEx(int&) override { StubCalled("IOrvelaProjects.FirstEx"); }
    ComPtr<IOrvelaProject> Next() override { StubCalled("IOrvelaProjects.Next"); }
    ComPtr<IOrvelaProject> Add() override { StubCalled("IOrvelaProjects.Add"); }
    ComPtr<IOrvelaProject> AddWithIdentifier(const Guid&) override { StubCalled("IOrvelaProjects.AddWithIdentifier"); }
    ComPtr<IOrvelaProject> AddNamed(const QString&) override { StubCalled("IOrvelaProjects.AddNamed"); }
    ComPtr<IOrvelaProject> AddNamedWithIdentifier(const QString&, const Guid&) override { StubCalled("IOrvelaProjects.AddNamedWithIdentifier"); }
};

// TFakeProject answers the parent and the map ids, so code can climb from a project to the top and
// gather maps on the way; the climb ends at a null GetParent. Children and siblings go on
// throwing, so walking down does not work on that fake.
class TStubOrvelaProject : public TComObject<IOrvelaProject> {
public:
    int GetId() override { StubCalled("IOrvelaProject.GetId"); }
    Guid GetIdentifier() override { StubCalled("IOrvelaProject.GetIdentifier"); }
    TDateTime GetModified() override { StubCalled("IOrvelaProject.GetModified"); }
    void SetModified(TDateTime) override { StubCalled("IOrvelaProject.SetModified"); }
    WordBool GetArchiveFlag() override { StubCalled("IOrvelaProject.GetArchiveFlag"); }
    void SetArchiveFlag(WordBool) override { StubCalled("IOrvelaProject.SetArchiveFlag"); }
    ComPtr<IOrvelaProject> GetParent() override { StubCalled("IOrvelaProject.GetParent"); }
    void SetParent(IOrvelaProject*) override { StubCalled("IOrvelaProject.SetParent"); }
    Variant GetOption(const QString&) override { StubCalled("IOrvelaProject.GetOption"); }
    void SetOption(const QString&, const Variant&) override { StubCalled("IOrvelaProject.SetOption"); }
    Variant GetAttribute(const QString&) override { StubCalled("IOrvelaProject.GetAttribute"); }
    void SetAttribute(const QString&, const Variant&) override { StubCalled("IOrvelaProject.SetAttribute"); }
    WordBool HasChildren() override { StubCalled("IOrvelaProject.HasChildren"); }
    ComPtr<IOrvelaProjects> GetChildren() override { StubCalled("IOrvelaProject.GetChildren"); }
    ComPtr<IOrvelaProjects> GetSiblings() override { StubCalled("IOrvelaProject.GetSiblings"); }
    ComPtr<IOrvelaPictures> GetPictures() override { StubCalled("IOrvelaProject.GetPictures"); }
    // TFakeProject returns the same list on each call and keeps it public, so a test adds ids to
    // MapIds and the code under test sees them through this getter.
    ComPtr<IOrvelaIntList> GetMapIds() override { StubCalled("IOrvelaProject.GetMapIds"); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { StubCalled("IOrvelaProject.GetTrustees"); }
    WordBool IsAncestorOf(IOrvelaProject*) override { StubCalled("IOrvelaProject.IsAncestorOf"); }
    void CollectChildIds(IOrvelaIntList*) override { StubCalled("IOrvelaProject.CollectChildIds"); }
    void Delete(WordBool) override { StubCalled("IOrvelaProject.Delete"); }
    WordBool Lock() override { StubCalled("IOrvelaProject.Lock"); }
    void Unlock() override { StubCalled("IOrvelaProject.Unlock"); }
};

// Both ways to add a map throw in TFakeMaps too. AddMap of TFakeAlbum is a helper for tests and is
// not reached through this interface, so a test that expects the code to create a map needs a fake
// that makes one.
class TStubOrvelaMaps : public TComObject<IOrvelaMaps> {
public:
    ComPtr<IOrvelaFilter> GetFilter() override { StubCalled("IOrvelaMaps.GetFilter"); }
    ComPtr<IOrvelaMaps> Clone(WordBool) override { StubCalled("IOrvelaMaps.Clone"); }
    ComPtr<IOrvelaMap> First() override { StubCalled("IOrvelaMaps.First"); }
    ComPtr<IOrvelaMap> FirstEx(int&) override { StubCalled("IOrvelaMaps.FirstEx"); }
    ComPtr<IOrvelaMap> Next() override { StubCalled("IOrvelaMaps.Next"); }
    ComPtr<IOrvelaMap> Add() override { StubCalled("IOrvelaMaps.Add"); }
    ComPtr<IOrvelaMap> AddWithIdentifier(const Guid&) override { StubCalled("IOrvelaMaps.AddWithIdentifier"); }
};

// TFakeMap records SetMapFile but leaves GetMapFile and GetMapConfig to throw. What was stored is
// therefore read by the test from StoredFile and StoredConfig, not by the code under test through
// the interface.
class TStubOrvelaMap : public TComObject<IOrvelaMap> {
public:
    int GetId() override { StubCalled("IOrvelaMap.GetId"); }
    Guid GetIdentifier() override { StubCalled("IOrvelaMap.GetIdentifier"); }
    TDateTime GetModified() override { StubCalled("IOrvelaMap.GetModified"); }
    void SetModified(TDateTime) override { StubCalled("IOrvelaMap.SetModified"); }
    WordBool GetArchiveFlag() override { StubCalled("IOrvelaMap.GetArchiveFlag"); }
    void SetArchiveFlag(WordBool) override { StubCalled("IOrvelaMap.SetArchiveFlag"); }
    Variant GetOption(const QString&) override { StubCalled("IOrvelaMap.GetOption"); }
    void SetOption(const QString&, const Variant&) override { StubCalled("IOrvelaMap.SetOption"); }
    Variant GetAttribute(const QString&) override { StubCalled("IOrvelaMap.GetAttribute"); }
    void SetAttribute(const QString&, const Variant&) override { StubCalled("IOrvelaMap.SetAttribute"); }
    QString GetMapFile() override { StubCalled("IOrvelaMap.GetMapFile"); }
    QString GetMapConfig() override { StubCalled("IOrvelaMap.GetMapConfig"); }
    QString GetFilesFolder() override { StubCalled("IOrvelaMap.GetFilesFolder"); }
    WordBool IsRelative() override { StubCalled("IOrvelaMap.IsRelative"); }
    WordBool HasScope() override { StubCalled("IOrvelaMap.HasScope"); }
    TDateTime GetFirstDay() override { StubCalled("IOrvelaMap.GetFirstDay"); }
    TDateTime GetLastDay() override { StubCalled("IOrvelaMap.GetLastDay"); }
    void Delete() override { StubCalled("IOrvelaMap.Delete"); }
    // Code that sets a map's file and then calls Complete or Lock gets an exception from TFakeMap,
    // which overrides SetMapFile but neither of these.
    void Complete() override { StubCalled("IOrvelaMap.Complete"); }
    void SetMapFile(const QString&, const QString&, IOrvelaStringList*) override { StubCalled("IOrvelaMap.SetMapFile"); }
    // The flag and the two dates arrive in one call but are read through three getters. A fake
    // that stores a scope should override all four, so that HasScope, GetFirstDay and GetLastDay
    // agree.
    void SetScope(WordBool, TDateTime, TDateTime) override { StubCalled("IOrvelaMap.SetScope"); }
    WordBool Lock() override { StubCalled("IOrvelaMap.Lock"); }
    void Unlock() override { StubCalled("IOrvelaMap.Unlock"); }
};

// TFakeComposition answers GetItemCount and GetItem from its own list. Its Add is a helper outside
// this interface, and AddItem and InsertItem still throw, so the code under test can read the
// items but not extend them.
class TStubOrvelaComposition : public TComObject<IOrvelaComposition> {
public:
    int GetId() override { StubCalled("IOrvelaComposition.GetId"); }
    Guid GetIdentifier() override { StubCalled("IOrvelaComposition.GetIdentifier"); }
    TDateTime GetModified() override { StubCalled("IOrvelaComposition.GetModified"); }
    void SetModified(TDateTime) override { StubCalled("IOrvelaComposition.SetModified"); }
    WordBool GetArchiveFlag() override { StubCalled("IOrvelaComposition.GetArchiveFlag"); }
    void SetArchiveFlag(WordBool) override { StubCalled("IOrvelaComposition.SetArchiveFlag"); }
    WordBool IsDefaultEntry() override { StubCalled("IOrvelaComposition.IsDefaultEntry"); }
    Variant GetAttribute(const QString&) override { StubCalled("IOrvelaComposition.GetAttribute"); }
    void SetAttribute(const QString&, const Variant&) override { StubCalled("IOrvelaComposition.SetAttribute"); }
    // GetConfig exists on the composition and on its items. TFakeItem answers the item's version
    // while this one still throws, and the interface name in the message tells the two apart.
    QString GetConfig(int) override { StubCalled("IOrvelaComposition.GetConfig"); }
    void SetConfig(int, const QString&) override { StubCalled("IOrvelaComposition.SetConfig"); }
    int GetItemCount() override { StubCalled("IOrvelaComposition.GetItemCount"); }
    ComPtr<IOrvelaCompositionItem> GetItem(int) override { StubCalled("IOrvelaComposition.GetItem"); }
    void Delete() override { StubCalled("IOrvelaComposition.Delete"); }
    ComPtr<IOrvelaCompositionItem> AddItem(int) override { StubCalled("IOrvelaComposition.AddItem"); }
    ComPtr<IOrvelaCompositionItem> InsertItem(int, int) override { StubCalled("IOrvelaComposition.InsertItem"); }
    void DeleteItem(int) override { StubCalled("IOrvelaComposition.DeleteItem"); }
    void MoveItem(int, int) override { StubCalled("IOrvelaComposition.MoveItem"); }
    void ClearItems() override { StubCalled("IOrvelaComposition.ClearItems"); }
    int IndexOf(IOrvelaCompositionItem*) override { StubCalled("IOrvelaComposition.IndexOf"); }
    WordBool Lock() override { StubCalled("IOrvelaComposition.Lock"); }
    void Unlock() override { StubCalled("IOrvelaComposition.Unlock"); }
    void BeginItemUpdate() override { StubCalled("IOrvelaComposition.BeginItemUpdate"); }
    void EndItemUpdate() override { StubCalled("IOrvelaComposition.EndItemUpdate"); }
    void GetConfigModules(IOrvelaIntList*) override { StubCalled("IOrvelaComposition.GetConfigModules"); }
};

// TFakeItem answers its type and config but not GetId or GetIndex, so code running on it must take
// an item's place from its own loop over the composition; asking the item throws.
class TStubOrvelaCompositionItem : public TComObject<IOrvelaCompositionItem> {
public:
    int GetId() override { StubCalled("IOrvelaCompositionItem.GetId"); }
    int GetIndex() override { StubCalled("IOrvelaCompositionItem.GetIndex"); }
    int GetItemType() override { StubCalled("IOrvelaCompositionItem.GetItemType"); }
    QString GetConfig(int) override { StubCalled("IOrvelaCompositionItem.GetConfig"); }
    void SetConfig(int, const QString&) override { StubCalled("IOrvelaCompositionItem.SetConfig"); }
    void GetConfigModules(IOrvelaIntList*) override { StubCalled("IOrvelaCompositionItem.GetConfigModules"); }
};
