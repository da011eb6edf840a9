// The maps of a server album against the fixture server: their files fetched into a folder
// of the file cache side by side and only by the server's file date, a broken fetch that
// stamps nothing, storing a map with and without a configuration, the scope, the option,
// and deletion. What reached the server is read from the fixture's request log.

#include "model/OrvelaLists.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerFileCache.h"
#include "modules/dbserver/ServerMaps.h"
#include "modules/dbserver/ServerTransfers.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"

#include <QDir>

#include <algorithm>
#include <thread>
#include <QXmlStreamReader>

using namespace orvelasrv;

namespace {

// A host that keeps the steps of its main progress display, and on which thread they came.
class TProgressClient : public TFakeClient {
public:
    QList<int> Steps;
    int Begun = -1, Ended = 0;
    // Once set it stays set, because Check() combines with |=; a single call from a foreign thread
    // is enough to fail the test at its end.
    bool OtherThread = false;
    void BeginMainProgress(int Max) override { Begun = Max; Check(); }
    void SetMainProgress(int Position) override { Steps << Position; Check(); }
    void EndMainProgress() override { ++Ended; Check(); }
    void Check() { OtherThread |= std::this_thread::get_id() != Main; }
    // Taken when the object is constructed, so the client has to be created on the thread that
    // later calls the module.
    std::thread::id Main = std::this_thread::get_id();
};

// Fixture with an open server album holding two maps: Tiles has a file date and forty files, Plain
// has an absolute path and no file date. Host and Client point to the same object; Client is what
// the module receives, while Host keeps the derived type through which the recorded progress is
// read.
struct MapsTest : ConnectionTest {
    ComPtr<TProgressClient> Host{new TProgressClient};
    MapsTest() { Client = ComPtr<TFakeClient>(Host.Get()); }
    int64_t Album = 0, Tiles = 0, Plain = 0;
    ComPtr<IOrvelaDbModule> Module{new TDbModule};
    ComPtr<IOrvelaServer> Connection;
    ComPtr<IOrvelaDatabase> Db;

    void SetUp() override
    {
        ConnectionTest::SetUp();
        // The model is filled before the connection is made, because OpenServerAlbum below needs
        // the album's number.
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            Tiles = m.AddMap(Album, QStringLiteral("tiles.ovm"));
            Plain = m.AddMap(Album, QStringLiteral("/maps/world.ovm"));
            m.Maps[Plain].fileDate.reset();
            // The names are padded to two digits but the contents are not: i = 7 gives tile07.png
            // with the content "tile 7". The padding also makes name order equal number order.
            for (int i = 1; i <= 40; ++i)
                m.Files[QStringLiteral("maps/%1/tile%2.png").arg(Tiles).arg(i, 2, 10, QLatin1Char('0'))] =
                    QByteArray("tile ") + QByteArray::number(i);
            return 0;
        });
        Connection = Module->ConnectServer(Descriptor(), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
        QString error;
        Db = Module->OpenServerAlbum(Connection.Get(), int(Album), WordFalse, nullptr, Client.Get(), error);
        ASSERT_TRUE(Db);
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp failed, and then there is no album to
        // close. Otherwise the album is closed and released before the connection it was opened
        // from.
        if (Db)
            Db->Close();
        Db.Reset();
        Connection.Reset();
    }
    // An unchecked cast, valid only because Db comes from the TDbModule created in this fixture.
    TOrvelaDatabaseSrv* Srv() const { return static_cast<TOrvelaDatabaseSrv*>(Db.Get()); }
    // The filter is set on a clone, so the album's own list stays unfiltered for later calls. Two
    // calls with the same Id serve the tests as two separate map objects. The result may be null,
    // so callers that need a map assert it first.
    ComPtr<IOrvelaMap> Map(int64_t Id)
    {
        const ComPtr<IOrvelaMaps> maps = Db->GetMaps()->Clone(WordFalse);
        maps->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return maps->First();
    }
    QStringList Operations()
    {
        QStringList ops;
        // A request without an operation name is listed under the first segment of its path. For
        // "/files/x", field 0 is the empty text before the slash and field 1 is "files"; this is
        // how downloads and uploads can be counted by name.
        for (const auto& c : Server.Calls())
            ops << (c.Operation.isEmpty() ? c.Path.section(u'/', 1, 1) : c.Operation);
        return ops;
    }
    int Count(const QString& Op) { return int(Operations().count(Op)); }
    static QStringList FilesIn(const QString& Folder)
    {
        // Hidden files are included so that leftovers of this kind are noticed; subfolders are
        // left out.
        return QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

} // namespace

TEST_F(MapsTest, FilesComeSideBySideOnceAndOnlyByTheFileDate)
{
    const ComPtr<IOrvelaMap> map = Map(Tiles);
    ASSERT_TRUE(map);
    Server.ScriptDownloadRendezvous(3);
    // Cleared after the map was looked up, so that the requests and progress counted below belong
    // to GetFilesFolder alone.
    Server.ClearRecords();
    Host->Steps.clear();
    Host->Begun = -1;
    Host->Ended = 0;
    // Asking for the folder is what fetches the files, and the call returns only when they are in
    // place, so the folder can be listed at once.
    const QString folder = map->GetFilesFolder();
    EXPECT_TRUE(folder.endsWith(u'/'));
    EXPECT_TRUE(folder.startsWith(Srv()->Cache()->Folder()));
    const QStringList files = FilesIn(folder);
    ASSERT_EQ(files.size(), 40);
    QFile f(folder + QStringLiteral("tile07.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("tile 7"));
    EXPECT_EQ(Count(QStringLiteral("files")), 40);
    EXPECT_GT(Server.MaxConcurrentDownloads(), 1);
    TFileCacheEntry* e = Srv()->Cache()->FindEntry(static_cast<TOrvelaMapSrv*>(map.Get())->CacheKey());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetFileList().size(), 40);
    // The map object holds one lock on the cache entry, however many files were fetched for it.
    EXPECT_EQ(e->LockCount(), 1);
    // The host's progress went up to every file, always on the calling thread.
    EXPECT_EQ(Host->Begun, 40);
    EXPECT_EQ(Host->Ended, 1);
    ASSERT_FALSE(Host->Steps.isEmpty());
    EXPECT_EQ(Host->Steps.back(), 40);
    // Sorted still allows a step to repeat, but the display must not run backwards even though the
    // downloads overlap.
    EXPECT_TRUE(std::is_sorted(Host->Steps.begin(), Host->Steps.end()));
    EXPECT_FALSE(Host->OtherThread);

    // Current: nothing is fetched again, by this object or another.
    Server.ClearRecords();
    EXPECT_EQ(map->GetFilesFolder(), folder);
    EXPECT_EQ(map->GetMapConfig(), QString());
    EXPECT_EQ(Map(Tiles)->GetFilesFolder(), folder);
    EXPECT_EQ(Count(QStringLiteral("files")), 0);
    // Not even the list of names is requested again.
    EXPECT_EQ(Count(QStringLiteral("fileNames")), 0);
}

TEST_F(MapsTest, ABrokenFetchStampsNothing)
{
    const QString seventh = QStringLiteral("maps/%1/tile07.png").arg(Tiles);
    // One failing file out of forty is enough to fail the whole fetch.
    Server.ScriptDownloadStatus(seventh, 500);
    const ComPtr<IOrvelaMap> map = Map(Tiles);
    Client->Shown.clear();
    // The text has already been shown to the host when EAbort arrives; the exception only ends the
    // call and carries nothing more to display.
    EXPECT_THROW(map->GetFilesFolder(), EAbort);
    ASSERT_EQ(Client->Shown.size(), 1);
    EXPECT_TRUE(Client->Shown[0].startsWith(QStringLiteral("Error accessing (Get) binary data in 'CheckCache':\r\n")))
        << Client->Shown[0].toStdString();
    TFileCacheEntry* e = Srv()->Cache()->FindEntry(static_cast<TOrvelaMapSrv*>(map.Get())->CacheKey());
    ASSERT_TRUE(e);
    // A zero time stamp and an empty file list leave the entry looking as if it had not been
    // fetched, so the next request starts over instead of handing out a partial folder.
    EXPECT_EQ(e->GetTimeStamp(), 0);
    EXPECT_TRUE(e->GetFileList().isEmpty());
    // Tiles that arrived before the failure must be gone from the folder as well.
    EXPECT_TRUE(FilesIn(Srv()->Cache()->Folder() + e->GetFolderName()).isEmpty());

    // Status 0 takes the scripted failure back. The same map object then fetches the full set, so
    // an earlier failure does not stick to it.
    Server.ScriptDownloadStatus(seventh, 0);
    EXPECT_EQ(FilesIn(map->GetFilesFolder()).size(), 40);
    EXPECT_GT(e->GetTimeStamp(), 0);
}

TEST_F(MapsTest, NoFileDateFetchesNothing)
{
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        // The server does have a file for this map, so the empty folder below is due to the
        // missing date and not to a lack of files.
        m.Files[QStringLiteral("maps/%1/world.ovm").arg(Plain)] = "world";
        return 0;
    });
    const ComPtr<IOrvelaMap> map = Map(Plain);
    Server.ClearRecords();
    const QString folder = map->GetFilesFolder();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(FilesIn(folder).isEmpty());
    EXPECT_TRUE(Operations().isEmpty()) << Operations().join(u' ').toStdString();
    EXPECT_EQ(map->GetMapFile(), QStringLiteral("/maps/world.ovm"));
}

TEST_F(MapsTest, StoringAMapWithAndWithoutAConfiguration)
{
    const ComPtr<IOrvelaMap> map = Db->GetMaps()->Add();
    ASSERT_TRUE(map);
    const QString folder = map->GetFilesFolder();
    // The files are written straight into the cache folder, which has to exist already for a map
    // that was just added.
    for (const char* name : {"map.ovd", "a.png", "b.png"}) {
        QFile f(folder + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    // A subfolder must not be uploaded; the count of three uploads below would show it.
    QDir(folder).mkdir(QStringLiteral("sub"));
    Server.ClearRecords();
    // An empty configuration stores the path as absolute, and the files lying in the folder are
    // not sent.
    map->SetMapFile(QStringLiteral("/maps/abs.ovm"), QString(), nullptr);
    EXPECT_EQ(Count(QStringLiteral("setConfigAbsolut")), 1);
    EXPECT_EQ(Count(QStringLiteral("upload")), 0);
    EXPECT_TRUE(Server.Uploads().empty());
    EXPECT_FALSE(IsTrue(map->IsRelative()));

    Server.ClearRecords();
    Server.ScriptUploadRendezvous(3);
    // With a configuration the map becomes relative, and the files of its folder are uploaded, one
    // request for each.
    map->SetMapFile(QStringLiteral("map.ovd"), QStringLiteral("[Map]\nFile=map.ovd"), nullptr);
    EXPECT_EQ(Count(QStringLiteral("setConfigRelative")), 1);
    EXPECT_EQ(Count(QStringLiteral("upload")), 3);
    // The three forms went up side by side (as far as the machine has cores).
    EXPECT_EQ(Server.MaxConcurrentUploads(), std::min(3, TransferThreads(8)));
    // Uploads that run side by side arrive in no fixed order, so the names are sorted before they
    // are compared.
    QStringList sent;
    for (const auto& u : Server.Uploads()) {
        EXPECT_EQ(u.Field, QStringLiteral("MapFile"));
        EXPECT_EQ(u.ContentType, QStringLiteral("application/octet-stream"));
        sent << u.FileName;
    }
    sent.sort();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("map.ovd")}));
    EXPECT_TRUE(IsTrue(map->IsRelative()));
    EXPECT_EQ(map->GetMapConfig(), QStringLiteral("[Map]\nFile=map.ovd"));
    // Until this call the server keeps the new map as pending.
    map->Complete();
    EXPECT_FALSE(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Pending.count(map->GetId()) > 0; }));

    // A refused upload fails with the server's code.
    Server.ScriptUploadAnswer(QStringLiteral("7"));
    Client->Shown.clear();
    EXPECT_THROW(map->SetMapFile(QStringLiteral("map.ovd"), QStringLiteral("x"), nullptr), EAbort);
    // Three files lie in the folder, but the host gets a single message.
    EXPECT_EQ(Client->Shown.size(), 1);
}

TEST_F(MapsTest, ScopeOptionAttributesAndDeletion)
{
    const ComPtr<IOrvelaMap> map = Map(Tiles);
    map->SetScope(WordTrue, 45000, 45010);
    EXPECT_DOUBLE_EQ(map->GetFirstDay(), 45000);
    Server.ClearRecords();
    // When the scope is switched off, the days 1 and 2 are ignored: the object still answers 45010
    // as its last day, while the server has cleared both days.
    map->SetScope(WordFalse, 1, 2);
    EXPECT_FALSE(IsTrue(map->HasScope()));
    EXPECT_DOUBLE_EQ(map->GetLastDay(), 45010);
    const auto model = Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Maps.at(Tiles); });
    EXPECT_FALSE(model.hasScope);
    EXPECT_FALSE(model.firstDay.has_value());
    EXPECT_FALSE(model.lastDay.has_value());

    EXPECT_FALSE(map->GetOption(QStringLiteral("privateuse")).AsBoolean());
    map->SetOption(QStringLiteral("PrivateUse"), Variant(true));
    EXPECT_TRUE(map->GetOption(QStringLiteral("PRIVATEUSE")).AsBoolean());
    // Null resets the option to false on the server.
    map->SetOption(QStringLiteral("privateuse"), Variant::Null());
    EXPECT_FALSE(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Maps.at(Tiles).privateUse; }));
    Client->Shown.clear();
    EXPECT_THROW(map->GetOption(QStringLiteral("zoom")), EAbort);
    EXPECT_THROW(map->GetAttribute(QStringLiteral("name")), EAbort);
    EXPECT_THROW(map->SetAttribute(QStringLiteral("name"), Variant(1)), EAbort);
    // Option and attribute names are put in upper case before they are looked up, which is why the
    // messages say ZOOM and NAME, and why the three spellings of privateuse above reach the same
    // option.
    EXPECT_EQ(Client->Shown, (QStringList{QStringLiteral("Invalid option name: ZOOM"), QStringLiteral("Invalid attribute name: NAME"),
                                          QStringLiteral("Invalid attribute name: NAME")}));

    // Another object holds the folder: refused before anything is sent.
    const ComPtr<IOrvelaMap> other = Map(Tiles);
    const QString folder = other->GetFilesFolder();
    Server.ClearRecords();
    Client->Shown.clear();
    EXPECT_THROW(map->Delete(), EAbort);
    EXPECT_EQ(Client->Shown, QStringList{QStringLiteral("FileCache Entry locked.")});
    EXPECT_TRUE(Operations().isEmpty());
    // The holder deletes it with its files.
    other->Delete();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Maps.count(Tiles) > 0; }));
}

TEST_F(MapsTest, ANewMapIsLockedUntilReleased)
{
    ComPtr<IOrvelaMap> map = Db->GetMaps()->AddWithIdentifier(Guid::Create());
    ASSERT_TRUE(map);
    const int id = map->GetId();
    // Complete() has not been called, so the server has the map both locked and pending.
    EXPECT_TRUE(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Locks.count(id) > 0 && m.Pending.count(id) > 0; }));
    Server.ClearRecords();
    // Dropping the last reference is what sends the unlock.
    map.Reset();
    EXPECT_EQ(Count(QStringLiteral("unlock")), 1);
    int count = 0;
    Db->GetMaps()->FirstEx(count);
    // The two maps from SetUp plus the new one: releasing a map that was not completed unlocks it
    // but does not remove it.
    EXPECT_EQ(count, 3);
}
