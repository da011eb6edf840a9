/*
 * Sets up a private world for album tests and hands out real albums in it. Building the fixture
 * writes the module's registration into the test registry and then drops the program's globals.
 * Albums are created and opened through the global server after that, and the fixture keeps a
 * reference to each one it opened until CloseAll or its own end. The category helpers work on an
 * album pointer, so they take a real album or the counting wrapper alike. The wrapper forwards to
 * the album it holds and notes the name of a counted collection on the way.
 */
#pragma once
// Local albums for the tests of the category trees and their users: a registry and home of
// the test's own with the local module registered, albums in a temporary folder, helpers
// that add categories, and an album wrapper that counts the collections asked of it.

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/model/DialogService.h"
#include "platform/com/ComObject.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace cattest {

class TAlbums {
public:
    // ModuleFile is a bare file name, since the build's binary folder and a slash are put in front
    // of it. The members are built before this body runs, so the writes below go to the test's
    // registry, not to the machine's.
    explicit TAlbums(const char* ModuleFile)
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(reg.OpenKey(SDatabasesKey + QStringLiteral("\\Nexus"), true));
        reg.WriteString(QString(), QStringLiteral("Photoalbum"));
        reg.WriteString(QStringLiteral("Module"), platform::buildinfo::BinDir() + u'/' + QString::fromUtf8(ModuleFile));
        reg.WriteString(QStringLiteral("Filter"), QStringLiteral("*.ova"));
        reg.WriteString(QStringLiteral("TypeKey"), QStringLiteral("NEXUS"));
        reg.WriteInteger(QStringLiteral("Timeout"), 0);
        reg.CloseKey();
        // These two keys get no values; opening them with the create flag and closing them is
        // enough to make them exist.
        for (const char* key : {"\\SOFTWARE\\Brevan\\Fotarium\\Settings", "\\SOFTWARE\\Brevan\\Fotarium\\Presentations"}) {
            EXPECT_TRUE(reg.OpenKey(QString::fromLatin1(key), true));
            reg.CloseKey();
        }
        // Comes after the registry writes, so that globals made earlier do not outlive the setup
        // they were made under.
        FreeGlobals();
    }
    // The body runs before members are destroyed, so the globals go while the registry, home and
    // dialog service of the test are still in place. It does not call CloseAll; a test that needs
    // its albums closed calls that itself.
    ~TAlbums() { FreeGlobals(); }
    TAlbums(const TAlbums&) = delete;
    TAlbums& operator=(const TAlbums&) = delete;

    // Creates the file first and then opens it, so ReadOnly affects the opening and not the
    // creation. Name is relative to the temporary folder, and two calls with one name address the
    // same file. A failed opening marks the test as failed but does not stop it: the null result
    // is stored and returned, so the caller may receive null.
    ComPtr<IOrvelaDatabase> New(const QString& Name, bool ReadOnly = false)
    {
        const QString file = dir.filePath(Name);
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
        QString message;
        ComPtr<IOrvelaDatabase> db =
            GetDBServer()->OpenAlbum(file, ReadOnly, 0, GetUndo().Get(), GetClient().Get(), message);
        EXPECT_TRUE(db) << qPrintable(message);
        opened.push_back(db);
        return db;
    }
    // Skips the null entries that failed openings leave behind. Clearing the list drops the
    // fixture's references and makes a second call do nothing; references a test has kept for
    // itself are not affected.
    void CloseAll()
    {
        for (ComPtr<IOrvelaDatabase>& db : opened)
            if (db)
                GetDBServer()->CloseAlbum(db.Get());
        opened.clear();
    }

    // The order of these members matters. The dialog service is built before the object that
    // installs it by address and outlives it. On destruction the album references go first, then
    // the temporary folder with its files, and the registry last.
    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home;
    TScriptedDialogService dialogs;
    TScopedDialogService installed{&dialogs};
    QTemporaryDir dir;
    std::vector<ComPtr<IOrvelaDatabase>> opened;
};

// Adds a named category under Parent (none: at the top).
template <class TColl, class TObj>
ComPtr<TObj> AddCategory(ComPtr<TColl> Collection, const QString& Name, TObj* Parent = nullptr,
                         const QString& Description = QString())
{
    // The object exists in the collection under its name before the parent and description are
    // set, so code that watches the album can see it at the top for a moment. An empty Description
    // writes no attribute at all, which differs from storing an empty text.
    ComPtr<TObj> object = Collection->AddNamed(Name);
    if (Parent)
        object->SetParent(Parent);
    if (!Description.isEmpty())
        object->SetAttribute(QStringLiteral("Description"), Variant(Description));
    return object;
}
// A theme is an entry of the tag collection. Called with a TCountingAlbum, this adds one to its
// "Tags" count, so a test that measures tree fills should add its themes through Inner() or clear
// Calls afterwards. The other three helpers count in the same way under their own collections.
inline ComPtr<IOrvelaTag> AddTheme(IOrvelaDatabase* Db, const QString& Name, IOrvelaTag* Parent = nullptr,
                                   const QString& Description = QString())
{
    return AddCategory<IOrvelaTags, IOrvelaTag>(Db->GetTags(), Name, Parent, Description);
}
inline ComPtr<IOrvelaFolder> AddFolder(IOrvelaDatabase* Db, const QString& Name, IOrvelaFolder* Parent = nullptr)
{
    return AddCategory<IOrvelaFolders, IOrvelaFolder>(Db->GetFolders(), Name, Parent);
}
inline ComPtr<IOrvelaRoute> AddRoute(IOrvelaDatabase* Db, const QString& Name, IOrvelaRoute* Parent = nullptr)
{
    return AddCategory<IOrvelaRoutes, IOrvelaRoute>(Db->GetRoutes(), Name, Parent);
}
inline ComPtr<IOrvelaProject> AddProject(IOrvelaDatabase* Db, const QString& Name, IOrvelaProject* Parent = nullptr)
{
    return AddCategory<IOrvelaProjects, IOrvelaProject>(Db->GetProjects(), Name, Parent);
}

// The album as it is, counting how often each collection is asked for (each fill of a
// tree level asks once); Kind pretends another kind of album (3: a server album).
class TCountingAlbum : public TComObject<IOrvelaDatabase> {
public:
    // A negative Kind keeps the real album's kind, while 0 and above replace it. Nothing else is
    // pretended: with Kind 3 GetServer still returns what the inner album has.
    explicit TCountingAlbum(ComPtr<IOrvelaDatabase> Inner, int Kind = -1) : in_(std::move(Inner)), kind_(Kind) {}
    std::map<QString, int> Calls;
    // Looks the name up without inserting it, so asking does not change Calls. The result is also
    // 0 for a misspelt name and for collections that are forwarded uncounted, such as the
    // compositions and trustees.
    int Count(const QString& Name) const
    {
        const auto it = Calls.find(Name);
        return it == Calls.end() ? 0 : it->second;
    }
    // Two requests for "Tags" and one for "Folders" give 3.
    int Total() const
    {
        int n = 0;
        for (const auto& [name, count] : Calls)
            n += count;
        return n;
    }
    // Requests made through this pointer bypass the counters. The wrapper keeps the reference, so
    // the pointer must not be used after the wrapper is gone unless the caller holds the album
    // too.
    IOrvelaDatabase* Inner() const { return in_.Get(); }

    uint8_t GetDatabaseKind() override { return kind_ >= 0 ? uint8_t(kind_) : in_->GetDatabaseKind(); }
    ComPtr<IOrvelaServer> GetServer() override { return in_->GetServer(); }
    int GetCapabilities() override { return in_->GetCapabilities(); }
    WordBool NeedsUpgrade() override { return in_->NeedsUpgrade(); }
    QString GetIdentifier() override { return in_->GetIdentifier(); }
    int GetAlbumId() override { return in_->GetAlbumId(); }
    QString GetFileName() override { return in_->GetFileName(); }
    WordBool IsReadOnly() override { return in_->IsReadOnly(); }
    ComPtr<IOrvelaUndo> GetUndo() override { return in_->GetUndo(); }
    QString GetDirectory(uint8_t K) override { return in_->GetDirectory(K); }
    void SetDirectory(uint8_t K, const QString& D) override { in_->SetDirectory(K, D); }
    Variant GetOption(const QString& N) override { return in_->GetOption(N); }
    void SetOption(const QString& N, const Variant& V) override { in_->SetOption(N, V); }
    Variant GetAttribute(const QString& N) override { return in_->GetAttribute(N); }
    void SetAttribute(const QString& N, const Variant& V) override { in_->SetAttribute(N, V); }
    ComPtr<IOrvelaMaps> GetMaps() override { return Counted("Maps", in_->GetMaps()); }
    ComPtr<IOrvelaMedia> GetMedia() override { return Counted("Media", in_->GetMedia()); }
    ComPtr<IOrvelaFolders> GetFolders() override { return Counted("Folders", in_->GetFolders()); }
    ComPtr<IOrvelaTags> GetTags() override { return Counted("Tags", in_->GetTags()); }
    ComPtr<IOrvelaRoutes> GetRoutes() override { return Counted("Routes", in_->GetRoutes()); }
    ComPtr<IOrvelaProjects> GetProjects() override { return Counted("Projects", in_->GetProjects()); }
    ComPtr<IOrvelaPictures> GetPictures() override { return Counted("Pictures", in_->GetPictures()); }
    ComPtr<IOrvelaPictures> GetDeletedPictures() override { return Counted("DeletedPictures", in_->GetDeletedPictures()); }
    ComPtr<IOrvelaCompositions> GetCompositions() override { return in_->GetCompositions(); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { return in_->GetTrustees(); }
    ComPtr<IOrvelaTrustees> GetFolderTrustees() override { return in_->GetFolderTrustees(); }
    ComPtr<IOrvelaTrustees> GetPictureTrustees() override { return in_->GetPictureTrustees(); }
    ComPtr<IOrvelaTrustees> GetTagTrustees() override { return in_->GetTagTrustees(); }
    ComPtr<IOrvelaTrustees> GetRouteTrustees() override { return in_->GetRouteTrustees(); }
    ComPtr<IOrvelaTrustees> GetProjectTrustees() override { return in_->GetProjectTrustees(); }
    ComPtr<IOrvelaSavedSearches> GetSavedSearches() override { return in_->GetSavedSearches(); }
    void UpgradeSchema() override { in_->UpgradeSchema(); }
    // Closes the real album, not just the wrapper.
    void Close() override { in_->Close(); }
    WordBool Search(IOrvelaSearchOptions* O) override { return in_->Search(O); }
    WordBool HasSearchResult() override { return in_->HasSearchResult(); }
    void ClearSearchResult() override { in_->ClearSearchResult(); }
    WordBool IsInSearchResult(int Id) override { return in_->IsInSearchResult(Id); }
    void ClearLastAdded() override { in_->ClearLastAdded(); }
    WordBool IsDeletedObject(const Guid& G, TDateTime& T) override { return in_->IsDeletedObject(G, T); }
    WordBool Lock() override { return in_->Lock(); }
    void Unlock() override { in_->Unlock(); }
    void BeginUpdate() override { in_->BeginUpdate(); }
    void EndUpdate() override { in_->EndUpdate(); }
    // The three reserved slots do nothing and are not forwarded.
    void Reserved46() override {}
    void Reserved47() override {}
    void Reserved48() override {}
    WordBool HasRightsOnAnyFolder(int R) override { return in_->HasRightsOnAnyFolder(R); }

private:
    // The inner getter has already run when this is entered, so a getter that throws is not
    // counted, whereas one that returns null is. What counts is the request for the collection: a
    // caller that keeps it and filters it twice adds one.
    template <class T>
    T Counted(const char* Name, T Value)
    {
        ++Calls[QString::fromLatin1(Name)];
        return Value;
    }
    ComPtr<IOrvelaDatabase> in_;
    int kind_;
};

} // namespace cattest
