// An open server album through the module: opening and closing, the cache limit and the
// cache folder, options and attributes, the read-only refusals, searches and their cached
// result ids, locks, and album identifiers that must not become paths. What reached the
// server is read from the fixture's request log.

#include "model/OrvelaOptions.h"
#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerDatabase.h"
#include "modules/dbserver/ServerFileCache.h"
#include "modules/dbserver/ServerList.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"
#include "platform/com/ModuleLoader.h"

using namespace orvelasrv;

namespace {

// Fixture with two albums on the test server, so that a picture of the second can serve as one
// that a search in the first must not find. Connection is made by the first Open and reused by
// later ones until a test resets it.
struct DatabaseTest : ConnectionTest {
    int64_t Album = 0, Other = 0, Pic1 = 0, Pic2 = 0, PicOther = 0;
    ComPtr<IOrvelaDbModule> Module{new TDbModule};
    ComPtr<IOrvelaServer> Connection;

    void SetUp() override
    {
        ConnectionTest::SetUp();
        // WithModel hands back what the lambda returns. Here that is a 0 nobody reads, while Uuid
        // below uses it to fetch a value.
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            Other = m.AddAlbum(QStringLiteral("Winter"));
            Pic1 = m.AddPicture(Album, 0, QStringLiteral("Strand"));
            Pic2 = m.AddPicture(Album, 0, QStringLiteral("Berg"));
            PicOther = m.AddPicture(Other, 0, QStringLiteral("Schnee"));
            return 0;
        });
    }
    void TearDown() override
    {
        // Most tests have closed their album by now, which already removed the connection's entry;
        // the call then does nothing, as the first test shows. It matters for a test that
        // connected but whose album never opened.
        if (Connection)
            Module->DisconnectServer(Connection.Get(), Client.Get());
        Connection.Reset();
    }

    // Extra goes into the descriptor and so counts only when this call makes the connection; with
    // an existing Connection it is ignored. Id 0 stands for the album "Sommer".
    ComPtr<IOrvelaDatabase> Open(const QString& Extra = {}, bool ReadOnly = false, int64_t Id = 0, IOrvelaUndo* Undo = nullptr)
    {
        if (!Connection)
            Connection = Module->ConnectServer(Descriptor(Extra), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
        // Starts with a text so that the check below proves that a successful open clears the
        // error, not merely that it leaves it alone.
        QString error = QStringLiteral("old");
        ComPtr<IOrvelaDatabase> db =
            Module->OpenServerAlbum(Connection.Get(), int(Id ? Id : Album), ToWordBool(ReadOnly), Undo, Client.Get(), error);
        EXPECT_TRUE(error.isEmpty());
        return db;
    }
    // The cast is unchecked and holds only for albums opened through the server module, as Open
    // does.
    static TOrvelaDatabaseSrv* Srv(const ComPtr<IOrvelaDatabase>& Db) { return static_cast<TOrvelaDatabaseSrv*>(Db.Get()); }
    QString CacheRoot() const { return Dir.filePath(QStringLiteral("cache")) + QStringLiteral("/Brevan/"); }
    QString Uuid(int64_t Id)
    {
        return Server.WithModel([Id](albumserver::AlbumServerModel& m) { return m.Albums[Id].uuid; });
    }
    // Port type and operation of the requests logged since the last ClearRecords. Tests compare
    // the whole list, so an extra request fails them just as a missing one does.
    QStringList Operations()
    {
        QStringList ops;
        for (const auto& c : Server.Calls())
            ops << c.PortType + QLatin1Char('.') + c.Operation;
        return ops;
    }
    // Runs Body and returns the first text the client was shown if Body ends in EAbort. Without an
    // EAbort the result is empty, so a change that wrongly succeeds does not match the expected
    // message. Other exceptions pass through and fail the test.
    template <class F>
    QString Refusal(F&& Body)
    {
        // Texts of earlier refusals are dropped first, since value(0) would otherwise return the
        // oldest one.
        Client->Shown.clear();
        try {
            Body();
        } catch (const EAbort&) {
            return Client->Shown.value(0);
        }
        return {};
    }
};

} // namespace

TEST_F(DatabaseTest, OpensWithItsCacheAndClosesReleasingTheConnection)
{
    ComPtr<IOrvelaDatabase> db = Open();
    ASSERT_TRUE(db);
    const QStringList ops = Operations();
    // The log also covers the connect, so the position of openAlbum is looked up, not assumed.
    // Only the step after it is fixed: the album's record is fetched next.
    const qsizetype open = ops.indexOf(QStringLiteral("SessionsServiceIF.openAlbum"));
    ASSERT_GE(open, 0) << ops.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ops.value(open + 1), QStringLiteral("AlbumsServiceIF.getById"));

    EXPECT_EQ(db->GetDatabaseKind(), 3);
    EXPECT_EQ(db->GetIdentifier(), Uuid(Album));
    EXPECT_EQ(db->GetAlbumId(), int(Album));
    EXPECT_EQ(db->GetCapabilities(), 0);
    EXPECT_FALSE(IsTrue(db->NeedsUpgrade()));
    EXPECT_EQ(db->GetServer().Get(), Connection.Get());
    EXPECT_EQ(db->GetAttribute(QStringLiteral("name")).AsString(), QStringLiteral("Sommer"));
    // The folder name joins the album's identifier and the user's id, so two users of one album
    // get separate caches.
    const QString folder = CacheRoot() + QStringLiteral("Fotarium/%1_%2/").arg(Uuid(Album)).arg(Anna);
    // The kind of directory makes no difference: all four kinds tried here give the cache folder.
    for (uint8_t kind : {0, 1, 2, 7})
        EXPECT_EQ(db->GetDirectory(kind), folder);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("index.dat")));
    EXPECT_FALSE(db->GetMedia());
    EXPECT_TRUE(db->GetTrustees());
    // Both temporaries live until the comparison is done, so equal pointers mean that one object
    // is kept and handed out again.
    EXPECT_EQ(db->GetFolderTrustees().Get(), db->GetFolderTrustees().Get());
    EXPECT_EQ(Refusal([&] { db->SetDirectory(0, QStringLiteral("/tmp")); }), QStringLiteral("Not implemented."));

    // The same album opened a second time by the same user is refused while the first one
    // holds its cache folder.
    {
        // A connection of its own keeps the first one out of play: the refusal comes from the
        // cache folder that db still holds. TearDown knows only Connection, so this one is
        // disconnected by hand.
        ComPtr<IOrvelaServer> second =
            Module->ConnectServer(Descriptor(), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
        QString error;
        const QString shown = Refusal([&] { Module->OpenServerAlbum(second.Get(), int(Album), WordFalse, nullptr, Client.Get(), error); });
        EXPECT_TRUE(shown.contains(QStringLiteral("in use by another process"))) << shown.toStdString();
        Module->DisconnectServer(second.Get(), Client.Get());
    }

    // Closing saves the index, frees the lock and ends the connection's use.
    Server.ClearRecords();
    db->Close();
    EXPECT_FALSE(Operations().contains(QStringLiteral("SessionsServiceIF.closeAlbum")));
    EXPECT_EQ(ServerList().IndexOfServer(Connection.Get()), -1);
    // A second Close must be harmless, because releasing an album also closes it.
    db->Close();
    db.Reset();
    EXPECT_EQ(CallsOf(QStringLiteral("logoff")), 0); // the test still holds the connection
    IOrvelaServer* raw = Connection.Get();
    // The logoff goes out with the last reference to the connection, hence the count 0 before this
    // line and 1 after it.
    Connection.Reset();
    EXPECT_EQ(CallsOf(QStringLiteral("logoff")), 1);
    Module->DisconnectServer(raw, Client.Get()); // the entry is gone: nothing happens
    // Opening the same folder directly would raise if the album had kept its lock. Nothing was
    // cached, so the index it reads back holds no entries.
    TFileCache again(QStringLiteral("Fotarium/%1_%2").arg(Uuid(Album)).arg(Anna), {CacheRoot(), 0, {}, {}});
    EXPECT_EQ(again.Count(), 0);
}

TEST_F(DatabaseTest, CacheLimitFromTheDescriptor)
{
    // CacheSize counts in units of 1048576 bytes: 50 gives 52428800. A missing, zero or negative
    // size falls back to 132907008 bytes. 4096 gives 4294967296, which shows that the product is
    // formed in 64 bits.
    struct Case {
        const char* Extra;
        int64_t Bytes;
    };
    for (const Case& c : std::vector<Case>{{"<Client CacheSize=\"50\"/>", 52428800},
                                           {"", 132907008},
                                           {"<Client CacheSize=\"0\"/>", 132907008},
                                           {"<Client CacheSize=\"-3\"/>", 132907008},
                                           {"<Client CacheSize=\"4096\"/>", int64_t(4294967296)}}) {
        SCOPED_TRACE(c.Extra);
        ComPtr<IOrvelaDatabase> db = Open(QString::fromLatin1(c.Extra));
        ASSERT_TRUE(db);
        EXPECT_EQ(Srv(db)->Cache()->MaxSize(), c.Bytes);
        db->Close();
        // Without this the next round would reuse the connection and its old descriptor, and Extra
        // would have no effect.
        Connection.Reset();
    }
    // 2048 is the smallest size whose byte count, 2147483648, no longer fits a signed 32-bit
    // integer.
    EXPECT_EQ(CacheLimitBytes(2048), int64_t(2147483648));
}

TEST_F(DatabaseTest, OptionsAndAttributes)
{
    ComPtr<IOrvelaDatabase> db = Open();
    ASSERT_TRUE(db);
    // Option and attribute names are matched without regard to case, and an error quotes them in
    // capitals: "Colour" is reported as COLOUR.
    EXPECT_EQ(db->GetOption(QStringLiteral("thumbsize")).AsInt64(), 160);
    EXPECT_EQ(db->GetOption(QStringLiteral("THUMBFORMAT")).AsString(), QStringLiteral("JPEG"));
    EXPECT_TRUE(db->GetOption(QStringLiteral("UseTags")).AsBoolean());

    Server.ClearRecords();
    // The coordinate system is set as a pair, with the system at index 0 and its zone at index 1.
    // Reading the option gives an array of the same shape.
    SafeArray a = SafeArray::Create1(VT_VARIANT, 0, 1);
    a.Put({0}, Variant(QStringLiteral("UTM")));
    a.Put({1}, Variant(QStringLiteral("32N")));
    db->SetOption(QStringLiteral("CoordinateSystem"), Variant(std::move(a)));
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("AlbumsServiceIF.setOptions")});
    const orvelasoap::AlbumPar stored = Server.WithModel([this](albumserver::AlbumServerModel& m) { return m.Albums[Album]; });
    EXPECT_EQ(stored.coordinateSystem, QStringLiteral("UTM"));
    EXPECT_EQ(stored.coordinateZone, QStringLiteral("32N"));
    EXPECT_EQ(stored.thumbSize, 160); // the whole record went
    const Variant cs = db->GetOption(QStringLiteral("COORDINATESYSTEM"));
    ASSERT_TRUE(cs.IsArray());
    EXPECT_EQ(cs.Array().Get({1}).AsString(), QStringLiteral("32N"));

    Server.ClearRecords();
    EXPECT_EQ(Refusal([&] { db->GetOption(QStringLiteral("Colour")); }), QStringLiteral("Invalid attribute name: COLOUR"));
    EXPECT_EQ(Refusal([&] { db->SetOption(QStringLiteral("Colour"), Variant(1)); }), QStringLiteral("Invalid attribute name: COLOUR"));
    // Unknown names are refused before any request is sent, for reading and writing alike.
    EXPECT_TRUE(Operations().isEmpty());

    // A refused change leaves the record as the server holds it.
    db->SetOption(QStringLiteral("THUMBSIZE"), Variant(200));
    // The server accepted 200 just before and now refuses 999. The value read afterwards must be
    // 200 again, so a new value may not stay in the client's record when the call fails.
    Server.ScriptFault(QStringLiteral("setOptions"), 201);
    EXPECT_FALSE(Refusal([&] { db->SetOption(QStringLiteral("THUMBSIZE"), Variant(999)); }).isEmpty());
    EXPECT_EQ(db->GetOption(QStringLiteral("THUMBSIZE")).AsInt64(), 200);

    Server.ClearRecords();
    // A description is changed through the rename operation, so the test also makes sure that the
    // album's name is still "Sommer" afterwards.
    db->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Ferien")));
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("AlbumsServiceIF.rename")});
    EXPECT_EQ(Server.WithModel([this](albumserver::AlbumServerModel& m) { return m.Albums[Album].name; }), QStringLiteral("Sommer"));
    EXPECT_EQ(db->GetAttribute(QStringLiteral("DESCRIPTION")).AsString(), QStringLiteral("Ferien"));
    db->Close();
}

TEST_F(DatabaseTest, ReadOnlyAlbumRefusesChangesAndSendsNothing)
{
    ComPtr<IOrvelaDatabase> db = Open({}, true);
    ASSERT_TRUE(db);
    EXPECT_TRUE(IsTrue(db->IsReadOnly()));
    Server.ClearRecords();
    const QString ro = QStringLiteral("Photoalbum is read-only.");
    EXPECT_EQ(Refusal([&] { db->SetOption(QStringLiteral("THUMBSIZE"), Variant(5)); }), ro);
    EXPECT_EQ(Refusal([&] { db->SetAttribute(QStringLiteral("NAME"), Variant(QStringLiteral("x"))); }), ro);
    // Refused as well, although it only asks a question.
    EXPECT_EQ(Refusal([&] { db->HasRightsOnAnyFolder(1); }), ro);
    EXPECT_EQ(Refusal([&] { db->ClearSearchResult(); }), ro);
    EXPECT_EQ(Refusal([&] { db->ClearLastAdded(); }), ro);
    // Every refusal above happened on the client; the server saw none of the calls.
    EXPECT_TRUE(Operations().isEmpty()) << Operations().join(QLatin1Char(' ')).toStdString();
    EXPECT_THROW(Srv(db)->CheckWritable(), Exception); // raised to the album objects, not filtered
    db->Close();
}

TEST_F(DatabaseTest, SearchResultIdsAreAskedOnceUntilTheNextSearch)
{
    ComPtr<IOrvelaDatabase> db = Open();
    ASSERT_TRUE(db);
    ComPtr<IOrvelaSearchOptions> options(new TOrvelaSearchOptions);
    Server.ClearRecords();
    EXPECT_TRUE(IsTrue(db->Search(options.Get())));
    // Search asks the server right away whether there is a result, so one call costs two requests.
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("AlbumsServiceIF.search"), QStringLiteral("AlbumsServiceIF.hasSearchResult")}));

    Server.ClearRecords();
    // The first question fetches the ids and the later ones are answered from them.
    // HasSearchResult needs no request of its own either while the ids are held, so the four
    // questions send one listIds.
    EXPECT_TRUE(IsTrue(db->IsInSearchResult(int(Pic1))));
    EXPECT_TRUE(IsTrue(db->IsInSearchResult(int(Pic2))));
    EXPECT_FALSE(IsTrue(db->IsInSearchResult(int(PicOther))));
    EXPECT_TRUE(IsTrue(db->HasSearchResult()));
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("PicturesServiceIF.listIds")});
    const auto calls = Server.Calls();
    EXPECT_TRUE(calls[0].Body.contains("state")) << calls[0].Body.toStdString();

    // A new search drops the cached ids.
    db->Search(options.Get());
    // Cleared after the search, so that only the requests of the two lookups are counted.
    Server.ClearRecords();
    db->IsInSearchResult(int(Pic1));
    db->IsInSearchResult(int(Pic1));
    EXPECT_EQ(CallsOf(QStringLiteral("listIds")), 1);

    // So does clearing it; then the server answers whether there is one.
    db->ClearSearchResult();
    Server.ClearRecords();
    EXPECT_FALSE(IsTrue(db->HasSearchResult()));
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("AlbumsServiceIF.hasSearchResult")});
    db->Close();
}

TEST_F(DatabaseTest, AlbumLocksNestAndCloseUnlocks)
{
    ComPtr<IOrvelaDatabase> db = Open();
    ASSERT_TRUE(db);
    Server.ClearRecords();
    // Only the outermost pair reaches the server. The depth goes 1, 2, 1 up to the first check,
    // which has sent one lock; the next Unlock brings it to 0 and sends the unlock. The nested
    // Lock returns false.
    db->Lock();
    EXPECT_FALSE(IsTrue(db->Lock()));
    db->Unlock();
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("AlbumsServiceIF.lock")});
    db->Unlock();
    db->Unlock(); // none outstanding: nothing is sent
    EXPECT_EQ(CallsOf(QStringLiteral("unlock")), 1);

    // Left open on purpose: Close has to send the unlock that is still due.
    db->Lock();
    Server.ClearRecords();
    db->Close();
    EXPECT_EQ(CallsOf(QStringLiteral("unlock")), 1);
}

TEST_F(DatabaseTest, DeletedObjectsAndRights)
{
    const Guid gone = Guid::Create();
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        // The stamp has a fraction of a quarter day, which a double holds exactly, so it can be
        // compared with EXPECT_EQ after its way through the server.
        m.DeletedObjects[gone.ToString()] = 46001.25;
        return 0;
    });
    ComPtr<IOrvelaDatabase> db = Open();
    ASSERT_TRUE(db);
    TDateTime when = 0;
    EXPECT_TRUE(IsTrue(db->IsDeletedObject(gone, when)));
    EXPECT_EQ(when, 46001.25);
    EXPECT_FALSE(IsTrue(db->IsDeletedObject(Guid::Create(), when)));
    Server.ClearRecords();
    // The answer is ignored; what counts is that exactly one request goes to the trustees service.
    db->HasRightsOnAnyFolder(4);
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("TrusteesServiceIF.hasRightsOnAnyFolder")});
    db->Close();
}

// An album identifier that is no GUID never becomes a folder: nothing is made or removed
// outside the cache root.
TEST_F(DatabaseTest, AlbumIdentifierThatIsNoGuidIsRefused)
{
    // The sentinel lies beside the cache root, not in it. From the album's place under
    // cache/Brevan/Fotarium/, two steps up lead to this level, so a path built from
    // "../../sentinel" would show up here.
    const QString sentinel = Dir.filePath(QStringLiteral("cache/sentinel"));
    QDir().mkpath(sentinel);
    QFile f(sentinel + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    for (const char* uuid : {"..\\..\\x", "{not-a-guid}", "../../sentinel", ""}) {
        SCOPED_TRACE(uuid);
        Server.WithModel([&](albumserver::AlbumServerModel& m) {
            m.Albums[Album].uuid = QString::fromLatin1(uuid);
            return 0;
        });
        // The first round connects and the later ones reuse that connection, so each round tests
        // the opening of the album alone.
        const QString shown = Refusal([&] { Open(); });
        EXPECT_TRUE(shown.contains(QStringLiteral("is no GUID"))) << shown.toStdString();
    }
    // The sentinel is still the only entry: not even the cache root has been created, so the
    // identifier is checked before any folder is made.
    EXPECT_EQ(QDir(Dir.filePath(QStringLiteral("cache"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("sentinel")});
    EXPECT_EQ(QDir(sentinel).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
}

// The program's path: the module as the host loads it, opening an album of a connection.
TEST_F(DatabaseTest, HostOpensTheAlbumThroughThePluginLibrary)
{
    // Declared first and therefore destroyed last, so the objects obtained from the library are
    // released while it still exists.
    TModuleLibrary library{QStringLiteral(FOTARIUM_DBSERVER_PLUGIN)};
    const ComPtr<IOrvelaDbModule> m = GetModuleEntry<IOrvelaDbModule>(library, "GetDbModule");
    ComPtr<IOrvelaServer> s = m->ConnectServer(Descriptor(QStringLiteral("<Client CacheSize=\"50\"/>")),
                                               QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
    ASSERT_TRUE(s);
    QString error;
    ComPtr<IOrvelaDatabase> db = m->OpenServerAlbum(s.Get(), int(Album), WordFalse, nullptr, Client.Get(), error);
    ASSERT_TRUE(db) << Client->Shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(db->GetIdentifier(), Uuid(Album));
    EXPECT_TRUE(db->GetDirectory(0).startsWith(CacheRoot()));
    EXPECT_EQ(db->GetOption(QStringLiteral("THUMBQUALITY")).AsInt64(), 80);
    db->Close();
    db.Reset();
    // The album goes first and the connection after it; with both references gone, exactly one
    // logoff is sent.
    s.Reset();
    EXPECT_EQ(CallsOf(QStringLiteral("logoff")), 1);
}

// An album the host releases without closing it closes itself: its lock goes back, its
// cache index is saved and the connection's entry is released.
TEST_F(DatabaseTest, ReleasedWithoutCloseClosesItself)
{
    ComPtr<IOrvelaDatabase> db = Open();
    ASSERT_TRUE(db);
    db->Lock();
    // Taken while the album is open, because the path is needed after db has been released.
    const QString index = db->GetDirectory(0) + QStringLiteral("index.dat");
    Server.ClearRecords();
    db.Reset();
    EXPECT_EQ(CallsOf(QStringLiteral("unlock")), 1);
    EXPECT_EQ(ServerList().IndexOfServer(Connection.Get()), -1);
    QFile f(index);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The index of an empty cache. The length is given because the literal contains a zero byte,
    // at which a plain string would end.
    EXPECT_EQ(f.readAll(), QByteArray("\x01\x00", 2));
}
