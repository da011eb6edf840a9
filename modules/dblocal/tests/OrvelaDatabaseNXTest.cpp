#include "AlbumFixture.h"

#include "model/tests/support/FakeHost.h"
#include "modules/dblocal/DbModuleNX.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/sql/SqlQuery.h"

#include <QDateTime>
#include <dlfcn.h>

namespace {

TDateTime Now()
{
    const QDateTime t = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / 86400000.0;
}

} // namespace

class OrvelaDatabaseNXTest : public AlbumFixture {
protected:
    void SetUp() override
    {
        AlbumFixture::SetUp();
        client = ComPtr<TFakeClient>(new TFakeClient());
        undo = ComPtr<TFakeUndo>(new TFakeUndo());
        module = ComPtr<TDbModule>(new TDbModule());
        file = Path(QStringLiteral("Reise.ova"));
        module->CreateAlbum(file, client.Get());
    }

    ComPtr<IOrvelaDatabase> OpenAlbum(bool readOnly = false, int backupCount = 3)
    {
        QString warnings;
        auto db = module->OpenAlbum(file, ToWordBool(readOnly), backupCount, undo.Get(), client.Get(), warnings);
        lastError = warnings;
        return db;
    }

    // Runs a call that must fail through the error path; answers what the client showed.
    QString FailureOf(const std::function<void()>& call)
    {
        client->Shown.clear();
        try {
            call();
        } catch (const EAbort&) {
            return client->Shown.join(u'|');
        }
        ADD_FAILURE() << "no silent abort";
        return {};
    }

    TOrvelaDatabaseNX* Nx(const ComPtr<IOrvelaDatabase>& db) { return static_cast<TOrvelaDatabaseNX*>(db.Get()); }

    ComPtr<TFakeClient> client;
    ComPtr<TFakeUndo> undo;
    ComPtr<TDbModule> module;
    QString file;
};

TEST_F(OrvelaDatabaseNXTest, PlugInExportsTheModule)
{
    const QByteArray lib = QFile::encodeName(platform::buildinfo::BinDir() + QStringLiteral("/liborveladbnexus.so"));
    void* handle = dlopen(lib.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    auto get = reinterpret_cast<TGetDbModule>(dlsym(handle, "GetDbModule"));
    ASSERT_TRUE(get);
    IOrvelaDbModule* raw = nullptr;
    get(&raw);
    ASSERT_TRUE(raw);
    {
        ComPtr<IOrvelaDbModule> m = ComPtr<IOrvelaDbModule>::Attach(raw);
        EXPECT_FALSE(IsTrue(m->IsServerModule()));
        ComPtr<IOrvelaServer> server;
        EXPECT_FALSE(IsTrue(m->FindServer(QStringLiteral("x.ovs"), server)));
        EXPECT_FALSE(server);
        EXPECT_FALSE(m->ConnectServer(QStringLiteral("x.ovs"), QStringLiteral("u"), QStringLiteral("p"), client.Get()));
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(m->OpenServerAlbum(nullptr, 1, WordFalse, nullptr, client.Get(), error));
        EXPECT_EQ(error, QString());
        error = QStringLiteral("stale");
        ComPtr<IOrvelaDatabase> db = m->OpenAlbum(file, WordFalse, 0, nullptr, client.Get(), error);
        ASSERT_TRUE(db);
        EXPECT_EQ(error, QString());
        EXPECT_EQ(db->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Reise"));
        db->Close();
    }
    dlclose(handle);
}

TEST_F(OrvelaDatabaseNXTest, NewAlbumAnswersAsALocalAlbum)
{
    auto db = OpenAlbum();
    ASSERT_TRUE(db);
    EXPECT_EQ(lastError, QString());
    EXPECT_EQ(db->GetDatabaseKind(), 2);
    EXPECT_FALSE(db->GetServer());
    EXPECT_EQ(db->GetCapabilities(), 0x170);
    EXPECT_FALSE(IsTrue(db->NeedsUpgrade()));
    EXPECT_TRUE(Guid::Parse(db->GetIdentifier()).has_value()) << db->GetIdentifier().toStdString();
    EXPECT_EQ(db->GetAlbumId(), 0);
    EXPECT_EQ(db->GetFileName(), file);
    EXPECT_FALSE(IsTrue(db->IsReadOnly()));
    EXPECT_EQ(db->GetUndo().Get(), undo.Get());
    EXPECT_EQ(db->GetDirectory(1), Path(QStringLiteral("Reise-Fotoalbum-Dateien/")));
    EXPECT_EQ(db->GetDirectory(30), Path(QStringLiteral("Reise-Fotoalbum-Dateien/Datenbank/")));
    EXPECT_EQ(db->GetDirectory(5), QString());
    EXPECT_FALSE(db->GetTrustees());
    EXPECT_FALSE(db->GetFolderTrustees());
    EXPECT_FALSE(db->GetPictureTrustees());
    EXPECT_FALSE(db->GetTagTrustees());
    EXPECT_FALSE(db->GetRouteTrustees());
    EXPECT_FALSE(db->GetProjectTrustees());
    EXPECT_FALSE(IsTrue(db->Lock()));
    db->Unlock();
    EXPECT_FALSE(IsTrue(db->HasRightsOnAnyFolder(0x100)));
    db->BeginUpdate();
    db->BeginUpdate();
    EXPECT_EQ(Nx(db)->UpdateCount(), 2);
    db->EndUpdate();
    db->EndUpdate();
    EXPECT_EQ(Nx(db)->UpdateCount(), 0);
    EXPECT_EQ(FailureOf([&] { db->SetDirectory(2, QStringLiteral("/tmp")); }), QStringLiteral("Not implemented."));
    db->Close();

    // Two albums made with CreateAlbum have different identifiers.
    module->CreateAlbum(Path(QStringLiteral("Zweites.ova")), client.Get());
    QString w;
    auto other = module->OpenAlbum(Path(QStringLiteral("Zweites.ova")), WordFalse, 0, nullptr, client.Get(), w);
    auto first = OpenAlbum();
    EXPECT_NE(other->GetIdentifier(), first->GetIdentifier());
}

TEST_F(OrvelaDatabaseNXTest, OptionsReadAndWriteTheSettingsRow)
{
    auto db = OpenAlbum();
    struct Case {
        const char* name;
        Variant expected;
    } cases[] = {
        {"PicPos_Fixed", Variant(int32_t(0))},       {"picpos_removable", Variant(int32_t(0))},
        {"PICPOS_REMOTE", Variant(int32_t(0))},      {"ThumbSize", Variant(int32_t(150))},
        {"ThumbBits", Variant(int32_t(0x21808))},    {"ThumbCompress", Variant(int32_t(-1))},
        {"ThumbQuality", Variant(int32_t(0))},       {"ThumbFormat", Variant("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}")},
        {"UseFolders", Variant(true)},               {"UseTags", Variant(true)},
        {"UseRoutes", Variant(true)},                {"UseProjects", Variant(true)},
        {"UseStandardMaps", Variant(true)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db->GetOption(QString::fromUtf8(c.name)), c.expected) << c.name;
    const Variant cs = db->GetOption(QStringLiteral("CoordinateSystem"));
    ASSERT_TRUE(cs.IsArray());
    EXPECT_EQ(cs.Array().Get({0}).AsString(), QStringLiteral("UTM"));
    EXPECT_EQ(cs.Array().Get({1}).AsString(), QStringLiteral("32 North"));

    db->SetOption(QStringLiteral("UseTags"), Variant(false));
    EXPECT_EQ(Nx(db)->Store().Settings().AsInteger(QStringLiteral("UseElements")), 0x1101);
    EXPECT_EQ(db->GetOption(QStringLiteral("USEFOLDERS")), Variant(true));
    EXPECT_EQ(db->GetOption(QStringLiteral("USETAGS")), Variant(false));
    db->SetOption(QStringLiteral("ThumbSize"), Variant("200"));
    db->SetOption(QStringLiteral("THUMBFORMAT"), Variant("{557CF406-1A04-11D3-9A73-0000F81EF32E}"));
    db->SetOption(QStringLiteral("UseStandardMaps"), Variant(false));
    SafeArray pair = SafeArray::Create1(VT_BSTR, 0, 1);
    pair.Put({0}, Variant("Gauß-Krüger"));
    pair.Put({1}, Variant("3"));
    db->SetOption(QStringLiteral("coordinatesystem"), Variant(pair));
    db->Close();

    auto again = OpenAlbum();
    EXPECT_EQ(again->GetOption(QStringLiteral("ThumbSize")), Variant(int32_t(200)));
    EXPECT_EQ(again->GetOption(QStringLiteral("ThumbFormat")).AsString(), QStringLiteral("{557CF406-1A04-11D3-9A73-0000F81EF32E}"));
    EXPECT_EQ(again->GetOption(QStringLiteral("UseStandardMaps")), Variant(false));
    EXPECT_EQ(again->GetOption(QStringLiteral("UseTags")), Variant(false));
    EXPECT_EQ(again->GetOption(QStringLiteral("CoordinateSystem")).Array().Get({0}).AsString(), QStringLiteral("Gauß-Krüger"));

    EXPECT_EQ(FailureOf([&] { again->GetOption(QStringLiteral("Colour")); }), QStringLiteral("Invalid attribute name: COLOUR"));
    EXPECT_EQ(FailureOf([&] { again->SetOption(QStringLiteral("Colour"), Variant(1)); }),
              QStringLiteral("Invalid attribute name: COLOUR"));
    // A failing change leaves the row as it was.
    EXPECT_FALSE(FailureOf([&] { again->SetOption(QStringLiteral("CoordinateSystem"), Variant("UTM")); }).isEmpty());
    EXPECT_EQ(again->GetOption(QStringLiteral("CoordinateSystem")).Array().Get({1}).AsString(), QStringLiteral("3"));
    EXPECT_EQ(Nx(again)->Store().Settings().GetState(), platform::sql::Table::State::Browse);
}

TEST_F(OrvelaDatabaseNXTest, AttributesByNameInAnyCase)
{
    auto db = OpenAlbum();
    EXPECT_EQ(db->GetAttribute(QStringLiteral("name")).AsString(), QStringLiteral("Reise"));
    EXPECT_EQ(db->GetAttribute(QStringLiteral("Description")).AsString(), QStringLiteral("New album"));
    db->SetAttribute(QStringLiteral("Name"), Variant("Sommer '24 in Öhringen"));
    db->SetAttribute(QStringLiteral("DESCRIPTION"), Variant("Zeile 1\r\nZeile 2"));
    EXPECT_EQ(db->GetAttribute(QStringLiteral("NAME")).AsString(), QStringLiteral("Sommer '24 in Öhringen"));
    EXPECT_EQ(FailureOf([&] { db->GetAttribute(QStringLiteral("Title")); }), QStringLiteral("Invalid attribute name: TITLE"));
    EXPECT_EQ(FailureOf([&] { db->SetAttribute(QStringLiteral("title"), Variant("x")); }),
              QStringLiteral("Invalid attribute name: TITLE"));
    db->Close();
    auto again = OpenAlbum();
    EXPECT_EQ(again->GetAttribute(QStringLiteral("Description")).AsString(), QStringLiteral("Zeile 1\r\nZeile 2"));
    EXPECT_TRUE(undo->Calls.filter(QStringLiteral("record")).isEmpty()); // no undo steps for album settings
}

TEST_F(OrvelaDatabaseNXTest, ReadOnlyAlbumRefusesChanges)
{
    for (bool asked : {true, false}) {
        writable = asked;
        auto db = OpenAlbum(asked);
        ASSERT_TRUE(db);
        EXPECT_TRUE(IsTrue(db->IsReadOnly()));
        EXPECT_EQ(FailureOf([&] { db->SetAttribute(QStringLiteral("Name"), Variant("x")); }),
                  QStringLiteral("Photoalbum is read-only."));
        EXPECT_EQ(FailureOf([&] { db->SetOption(QStringLiteral("UseTags"), Variant(false)); }),
                  QStringLiteral("Photoalbum is read-only."));
        EXPECT_THROW(Nx(db)->NotifyModified(), Exception);
        EXPECT_EQ(db->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Reise"));
        EXPECT_FALSE(IsTrue(db->HasSearchResult()));
        db->Close();
    }
    EXPECT_EQ(Files(Path(QStringLiteral("Reise-Fotoalbum-Dateien/Backup"))), QStringList());
}

TEST_F(OrvelaDatabaseNXTest, SearchResultAndLastAdded)
{
    auto db = OpenAlbum();
    auto& sql = Nx(db)->Store().Db();
    sql.Execute(QStringLiteral("INSERT INTO SearchResult (Picture_ID) VALUES (4), (9)"));
    sql.Execute(QStringLiteral("INSERT INTO PicturesAdded (Picture_ID) VALUES (4)"));
    EXPECT_TRUE(IsTrue(db->HasSearchResult()));
    EXPECT_TRUE(IsTrue(db->IsInSearchResult(9)));
    EXPECT_FALSE(IsTrue(db->IsInSearchResult(5)));
    db->ClearSearchResult();
    EXPECT_FALSE(IsTrue(db->HasSearchResult()));
    EXPECT_FALSE(IsTrue(db->IsInSearchResult(9)));
    db->ClearLastAdded();
    platform::sql::Query q(sql, QStringLiteral("SELECT COUNT(*) FROM PicturesAdded"));
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 0);
}

TEST_F(OrvelaDatabaseNXTest, DeletedObjectLog)
{
    auto db = OpenAlbum();
    const Guid g = Guid::Create();
    TDateTime when = -1;
    EXPECT_FALSE(IsTrue(db->IsDeletedObject(g, when)));
    EXPECT_EQ(when, 0.0);
    Nx(db)->LogDeletedObject(g);
    EXPECT_TRUE(IsTrue(db->IsDeletedObject(g, when)));
    EXPECT_NEAR(when, Now(), 5.0 / 86400);
    Nx(db)->LogDeletedObject(g); // deleted again after being made anew
    Nx(db)->UnlogDeletedObject(g);
    EXPECT_FALSE(IsTrue(db->IsDeletedObject(g, when)));
    EXPECT_EQ(when, 0.0);
}

TEST_F(OrvelaDatabaseNXTest, KeywordDictionaryCountsReferences)
{
    auto db = OpenAlbum();
    TOrvelaDatabaseNX* nx = Nx(db);
    const QString word = QStringLiteral("Müller's Hütte");
    const int id = nx->AddKeywordReference(word);
    EXPECT_GT(id, 0);
    EXPECT_EQ(nx->AddKeywordReference(word), id);
    EXPECT_EQ(nx->AddKeywordReference(word), id);
    EXPECT_EQ(nx->AddKeywordReference(word), id); // a fourth picture
    EXPECT_NE(nx->AddKeywordReference(QStringLiteral("müller's hütte")), id);
    auto count = [&] {
        platform::sql::Query q(nx->Store().Db(), QStringLiteral("SELECT RefCount FROM Keywords WHERE ID = :id"));
        q.Bind(QStringLiteral("id"), id);
        q.Open();
        return q.Eof() ? -1 : q.AsInteger(QStringLiteral("RefCount"));
    };
    EXPECT_EQ(count(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nx->ReleaseKeywordReference(word), id);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(nx->ReleaseKeywordReference(word), id);
    EXPECT_EQ(count(), -1);
    EXPECT_EQ(nx->ReleaseKeywordReference(word), -1);
}

namespace {

// A category collection over a list of names, as MakeUniqueChildName walks it.
struct FakeNode {
    int id;
    int GetId() const { return id; }
};
struct FakeFilter {
    QString name;
    void SetProperty(const QString&, const Variant& v) { name = v.AsString(); }
};
struct FakeNodes {
    QList<QPair<int, QString>> nodes; // id, name
    std::shared_ptr<FakeFilter> filter = std::make_shared<FakeFilter>();
    QList<int> result;
    std::shared_ptr<FakeNodes> Clone(WordBool) const
    {
        auto c = std::make_shared<FakeNodes>();
        c->nodes = nodes;
        return c;
    }
    FakeFilter* GetFilter() { return filter.get(); }
    std::shared_ptr<FakeNode> First()
    {
        result.clear();
        for (const auto& [id, name] : nodes)
            if (name == filter->name)
                result << id;
        return Next();
    }
    std::shared_ptr<FakeNode> Next()
    {
        if (result.isEmpty())
            return nullptr;
        return std::make_shared<FakeNode>(FakeNode{result.takeFirst()});
    }
};

} // namespace

TEST_F(OrvelaDatabaseNXTest, UniqueChildNames)
{
    auto db = OpenAlbum();
    FakeNodes siblings;
    siblings.nodes = {{1, QStringLiteral("Trip")}, {2, QStringLiteral("Trip (2)")}, {3, QStringLiteral("Other")}};
    EXPECT_EQ(Nx(db)->MakeUniqueChildName(&siblings, QStringLiteral("Trip"), -1), QStringLiteral("Trip (3)"));
    EXPECT_EQ(Nx(db)->MakeUniqueChildName(&siblings, QStringLiteral("Trip"), 1), QStringLiteral("Trip"));
    EXPECT_EQ(Nx(db)->MakeUniqueChildName(&siblings, QStringLiteral("New"), -1), QStringLiteral("New"));
}

TEST_F(OrvelaDatabaseNXTest, UndoStepsNameThisAlbum)
{
    auto db = OpenAlbum();
    Nx(db)->RecordUndo(10, 1, nullptr, Variant());
    Nx(db)->BeginUndoGroup(10, 3, true);
    Nx(db)->EndUndoGroup();
    const QString id = db->GetIdentifier();
    db->Close();
    EXPECT_EQ(undo->Calls, (QStringList{"record 10 1 1", "begin 10 3 -1", "end", "remove " + id}));
    // Only the first Close counts.
    db->Close();
    EXPECT_EQ(undo->Calls.size(), 4);
}

TEST_F(OrvelaDatabaseNXTest, ClosingReleasesEverythingAndKeepsBackupsOnlyAfterChanges)
{
    const QString backups = Path(QStringLiteral("Reise-Fotoalbum-Dateien/Backup"));
    {
        auto db = OpenAlbum();
        EXPECT_EQ(Files(backups), QStringList{"backup1.zip"});
        db->Close();
        EXPECT_EQ(Files(backups), QStringList());
    }
    {
        // Released without Close: closed all the same, and the album can be opened again.
        auto db = OpenAlbum();
        db->SetAttribute(QStringLiteral("Name"), Variant("geändert"));
    }
    EXPECT_EQ(Files(backups), QStringList{"backup1.zip"});
    auto db = OpenAlbum();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("geändert"));
}

TEST_F(OrvelaDatabaseNXTest, FailuresReachTheClientOnce)
{
    QString error = QStringLiteral("stale");
    client->Shown.clear();
    EXPECT_THROW(module->OpenAlbum(Path(QStringLiteral("none.ova")), WordFalse, 3, nullptr, client.Get(), error), EAbort);
    EXPECT_EQ(error, QString());
    ASSERT_EQ(client->Shown.size(), 1);
    EXPECT_TRUE(client->Shown[0].contains(QStringLiteral("none.ova"))) << client->Shown[0].toStdString();

    // The album is in use for writing: a second writer is refused with the store's error.
    auto db = OpenAlbum();
    client->Shown.clear();
    EXPECT_THROW(OpenAlbum(), EAbort);
    ASSERT_EQ(client->Shown.size(), 1);
    EXPECT_TRUE(client->Shown[0].contains(QStringLiteral("locked"))) << client->Shown[0].toStdString();
    EXPECT_EQ(Files(Path(QStringLiteral("Reise-Fotoalbum-Dateien/Backup"))), QStringList{"backup1.zip"});

    // A folder that cannot be made ends the creation with its message.
    const QString nowhere = Path(QStringLiteral("missing/Neu.ova"));
    EXPECT_EQ(FailureOf([&] { module->CreateAlbum(nowhere, client.Get()); }),
              QStringLiteral("Cannot create folder %1.").arg(Path(QStringLiteral("missing/Neu-Fotoalbum-Dateien"))));
}
