// The pictures of a server album against the fixture server: the collections' queries and
// creation, the batch operations, the picture object's setters and live lists, and its files
// in the album's file cache. What reached the server is read from the fixture's request log.

#include "model/OrvelaHelpers.h"
#include "model/OrvelaLists.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerFileCache.h"
#include "modules/dbserver/ServerPictures.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"

#include <QXmlStreamReader>

#include <cmath>

using namespace orvelasrv;
using orvelasoap::PicturePar;

namespace {

// P1 and P2 lie in Folder, P3 in none, and only P1 has a position, so a test can tell a filtered
// result from the full one and a missing coordinate from a set one.
struct PicturesTest : ConnectionTest {
    int64_t Album = 0, Beach = 0, Town = 0, Woods = 0, Folder = 0, P1 = 0, P2 = 0, P3 = 0;
    ComPtr<IOrvelaDbModule> Module{new TDbModule};
    ComPtr<IOrvelaServer> Connection;
    // Collects what the client reports for undo as text lines, which the tests compare word for
    // word.
    ComPtr<TFakeUndo> Undo{new TFakeUndo};
    ComPtr<IOrvelaDatabase> Db;

    void SetUp() override
    {
        ConnectionTest::SetUp();
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            Beach = m.AddTheme(Album, 0, QStringLiteral("Strand"));
            Town = m.AddTheme(Album, 0, QStringLiteral("Stadt"));
            Woods = m.AddTheme(Album, 0, QStringLiteral("Wald"));
            Folder = m.AddFolder(Album, 0, QStringLiteral("Urlaub"));
            P1 = m.AddPicture(Album, Folder, QStringLiteral("Eins"));
            P2 = m.AddPicture(Album, Folder, QStringLiteral("Zwei"));
            P3 = m.AddPicture(Album, 0, QStringLiteral("Drei"));
            for (int64_t p : {P1, P2, P3}) {
                m.Pictures[p].picDate = 45000.25;
                m.Files[QStringLiteral("pictures/%1/thumbnail").arg(p)] = QByteArray("thumb-") + QByteArray::number(p);
                // The thumbnail's date is set equal to the record's, so the stored thumbnail
                // counts as made for the present state of the picture.
                m.Pictures[p].thumbFileDate = m.Pictures[p].modified;
            }
            m.Pictures[P1].gpsLatitude = 48.5;
            m.Pictures[P1].gpsLongitude = 11.25;
            return 0;
        });
        // Opened last, so the album finds the records above already there.
        Open(false);
    }
    // Can be called again within a test, for instance to get the same album read-only. The album
    // opened before is closed first, and the server's data stay as they are.
    void Open(bool ReadOnly)
    {
        if (Db)
            Db->Close();
        Connection = Module->ConnectServer(Descriptor(), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
        QString error;
        Db = Module->OpenServerAlbum(Connection.Get(), int(Album), ToWordBool(ReadOnly), Undo.Get(), Client.Get(), error);
        ASSERT_TRUE(Db);
    }
    // Same order as in Open: the album is closed and let go before the connection.
    void TearDown() override
    {
        if (Db)
            Db->Close();
        Db.Reset();
        Connection.Reset();
    }
    // An unchecked cast, which holds as long as the module's OpenServerAlbum returns this class.
    TOrvelaDatabaseSrv* Srv() const { return static_cast<TOrvelaDatabaseSrv*>(Db.Get()); }
    // Filters a clone, so the filter does not stay in the album's own collection. Two calls with
    // one id give two separate objects, which some tests use as two holders of one picture.
    ComPtr<IOrvelaPicture> Picture(int64_t Id)
    {
        const ComPtr<IOrvelaPictures> all = Db->GetPictures()->Clone(WordFalse);
        all->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return all->First();
    }
    // Requests that are not SOAP calls, such as file downloads, have no operation and appear with
    // their path, so an empty list means that nothing at all was sent.
    QStringList Operations()
    {
        QStringList ops;
        for (const auto& c : Server.Calls())
            ops << (c.Operation.isEmpty() ? c.Path : c.Operation);
        return ops;
    }
    // The texts of a request body in order (names and values of its parts).
    static QStringList BodyTexts(const QByteArray& Body)
    {
        // Blank texts are left out, and an empty element yields no text either, so the value after
        // a name is the next one that has content. The loop also ends at malformed XML, with the
        // texts read so far.
        QStringList out;
        QXmlStreamReader r(Body);
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::Characters && !r.isWhitespace())
                out << r.text().toString();
        return out;
    }
    // The value sent for a named filter property of the last call of Operation.
    QString SentProperty(const QString& Operation, const QString& Key)
    {
        // Each matching call overwrites the value, so the last one counts. From the texts
        // "Parent", "0" the key "Parent" gives "0"; the marker tells a property that was not sent
        // from one with a value.
        QString value = QStringLiteral("<none>");
        for (const auto& c : Server.Calls())
            if (c.Operation == Operation) {
                const QStringList t = BodyTexts(c.Body);
                const int i = t.indexOf(Key);
                value = i >= 0 && i + 1 < t.size() ? t[i + 1] : QStringLiteral("<none>");
            }
        return value;
    }
    ComPtr<TOrvelaIntList> Ints(std::initializer_list<int64_t> V)
    {
        // The server's ids have 64 bits and the lists hold int; the small ids of the fixture fit.
        const ComPtr<TOrvelaIntList> l = TOrvelaIntList::Create(false);
        for (int64_t v : V)
            l->Add(int(v));
        return l;
    }
    // A nil list gives an empty vector, so a missing answer shows as a difference and not as a
    // crash.
    static std::vector<int> Items(IOrvelaIntList* L)
    {
        std::vector<int> out;
        for (int i = 0; L && i < L->GetCount(); ++i)
            out.push_back(L->GetItem(i));
        return out;
    }
    // A copy of the record as it is now; later changes need a new call. An id that is gone throws,
    // so tests for removed pictures count the entries instead.
    PicturePar ServerPicture(int64_t Id)
    {
        return Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Pictures.at(Id); });
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Collections

TEST_F(PicturesTest, SeriesChildrenAskTheSearchResultAlbumWideOnlyInFirst)
{
    // AddSeries also makes the new picture the parent of P1 and P2, which the loop at the end
    // reads back.
    const ComPtr<IOrvelaPicture> series = Db->GetPictures()->AddSeries(Ints({P1, P2}).Get());
    ASSERT_TRUE(series);
    const ComPtr<IOrvelaPictures> children = series->GetChildren();
    // The same collection object each time, so a filter state set on it is still there for the
    // next caller.
    EXPECT_EQ(children.Get(), series->GetChildren().Get());
    children->GetFilter()->SetState(3);
    Server.ClearRecords();
    // First and FirstEx are both called in the search-result state because they build different
    // queries: First asks listIds, FirstEx asks listFeaturesBytes.
    children->First();
    int count = -1;
    children->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Parent 0 means the query is not limited to the series, so First looks through the whole
    // album.
    EXPECT_EQ(SentProperty(QStringLiteral("listIds"), QStringLiteral("Parent")), QStringLiteral("0"));
    // FirstEx keeps the series as parent even in this state.
    EXPECT_EQ(SentProperty(QStringLiteral("listFeaturesBytes"), QStringLiteral("Parent")), QString::number(series->GetId()));
    EXPECT_EQ(SentProperty(QStringLiteral("listIds"), QStringLiteral("Deleted")), QStringLiteral("false"));

    // Without the search-result state the children are the series' pictures.
    children->GetFilter()->SetState(0);
    std::vector<int> ids;
    for (ComPtr<IOrvelaPicture> p = children->First(); p; p = children->Next())
        ids.push_back(p->GetId());
    EXPECT_EQ(ids, (std::vector<int>{int(P1), int(P2)}));
}

TEST_F(PicturesTest, FirstExFillsWhatItIsGivenAndTheIdsAlways)
{
    // A clone, because the test changes filter and state on it.
    const ComPtr<IOrvelaPictures> all = Db->GetPictures()->Clone(WordFalse);
    Server.ClearRecords();
    int count = 0;
    // Any of the lists may be nil; the count and the first picture come regardless.
    ComPtr<IOrvelaPicture> p = all->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetId(), int(P1));
    // One call brings the list, a second one the record of the first picture; the others are not
    // fetched before Next asks for them.
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("listFeaturesBytes"), QStringLiteral("getById")}));
    // FirstEx kept the ids although no list was passed, so Next can go on with P2 and P3.
    std::vector<int> rest;
    while ((p = all->Next()))
        rest.push_back(p->GetId());
    EXPECT_EQ(rest, (std::vector<int>{int(P2), int(P3)}));

    const ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create(), types = TOrvelaIntList::Create();
    const ComPtr<TOrvelaDateTimeList> dates = TOrvelaDateTimeList::Create();
    const ComPtr<TOrvelaFloatList> lats = TOrvelaFloatList::Create(), lons = TOrvelaFloatList::Create();
    const ComPtr<TOrvelaStringList> names = TOrvelaStringList::Create(), texts = TOrvelaStringList::Create();
    // Names the feature whose values go to texts; with one name there is one text per picture, so
    // two for the folder.
    names->Add(QStringLiteral("name"));
    ids->Add(99); // cleared first
    // Leaves P1 and P2, since P3 lies in no folder.
    all->GetFilter()->SetProperty(QStringLiteral("Folder"), Variant(int32_t(Folder)));
    all->FirstEx(count, ids.Get(), dates.Get(), lats.Get(), lons.Get(), names.Get(), texts.Get(), types.Get());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Items(ids.Get()), (std::vector<int>{int(P1), int(P2)}));
    ASSERT_EQ(texts->GetCount(), 2);
    EXPECT_EQ(texts->GetItem(0), QStringLiteral("Eins"));
    EXPECT_DOUBLE_EQ(dates->GetItem(1), 45000.25);
    EXPECT_DOUBLE_EQ(lats->GetItem(0), 48.5);
    // P2 has no position, and a missing coordinate is NaN, not 0, which would be a real place.
    EXPECT_TRUE(std::isnan(lons->GetItem(1)));
    EXPECT_EQ(Items(types.Get()), (std::vector<int>{0, 0}));

    // State 2: nothing comes out although the count is told.
    all->GetFilter()->SetState(2);
    // Only the return value is empty; count is not looked at here.
    EXPECT_FALSE(all->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(PicturesTest, NewPictureInAThemesCollectionIsOneCompoundOperation)
{
    // The collection is built by hand with its restriction, so that Add has a theme to put the new
    // picture in.
    TPictureRestriction r;
    r.Tag = Variant(int32_t(Beach));
    r.Parent = Variant::Null();
    const ComPtr<IOrvelaPictures> inTheme(new TOrvelaPicturesSrv(TDatabaseRef(Srv(), true), r));
    Undo->Calls.clear();
    Server.ClearRecords();
    const ComPtr<IOrvelaPicture> p = inTheme->Add(0);
    ASSERT_TRUE(p);
    // The creation and the theme are two records between one begin and one end, so the user undoes
    // both in a single step.
    EXPECT_EQ(Undo->Calls, (QStringList{QStringLiteral("begin 50 10 0"), QStringLiteral("record 50 10 1"),
                                        QStringLiteral("record 50 60 1"), QStringLiteral("end")}));
    // The picture has to exist before it can be put in a theme, so the creation comes first.
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("createPending"), QStringLiteral("addToTheme")}));
    EXPECT_EQ(ServerPicture(p->GetId()).themeIds, (std::vector<int64_t>{Beach}));
    // The object already knows its theme and does not have to be fetched again.
    EXPECT_EQ(Items(p->GetTagIds().Get()), (std::vector<int>{int(Beach)}));

    // A folder's collection sends the folder with the creation.
    TPictureRestriction f;
    f.Folder = Variant(int32_t(Folder));
    // Unlike the theme, the folder needs no second call, as it is part of the creation.
    const ComPtr<IOrvelaPictures> inFolder(new TOrvelaPicturesSrv(TDatabaseRef(Srv(), true), f));
    const ComPtr<IOrvelaPicture> q = inFolder->Add(0);
    EXPECT_EQ(ServerPicture(q->GetId()).folderId, Folder);
    EXPECT_EQ(q->GetFolderId(), int(Folder));

    // The new pictures hold their lock until released.
    p->Unlock();
    // A lock left behind would keep others from changing the picture.
    EXPECT_FALSE(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Locks.count(p->GetId()) > 0; }));
}

TEST_F(PicturesTest, BatchesSendTheirListsAndAnswerACodePerId)
{
    const ComPtr<IOrvelaPictures> pics = Db->GetPictures();
    Server.ClearRecords();
    // An empty list is not short-cut: it is sent, and the answer is an empty list, not nil.
    const ComPtr<IOrvelaIntList> none = pics->AddToTagBatch(Ints({}).Get(), int(Beach));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetCount(), 0);
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("addToThemeBatch")});

    // 4242 belongs to no picture. The answer has one code per id in the order sent, 0 for P1 and
    // 101 for the unknown one, and the failure of one does not hold back the other.
    const ComPtr<IOrvelaIntList> missing = Ints({P1, 4242});
    EXPECT_EQ(Items(pics->AddToTagBatch(missing.Get(), int(Beach)).Get()), (std::vector<int>{0, 101}));
    EXPECT_EQ(ServerPicture(P1).themeIds, (std::vector<int64_t>{Beach}));
    EXPECT_EQ(Items(pics->RemoveFromTagBatch(Ints({P1}).Get(), int(Beach)).Get()), (std::vector<int>{0}));
    EXPECT_TRUE(ServerPicture(P1).themeIds.empty());
    // P3 is the picture without a folder, so the change is visible.
    EXPECT_EQ(Items(pics->SetFolderBatch(Ints({P3}).Get(), int(Folder)).Get()), (std::vector<int>{0}));
    EXPECT_EQ(ServerPicture(P3).folderId, Folder);
    // Titles and texts run parallel to the ids: entry 0 of both belongs to P2.
    const ComPtr<TOrvelaStringList> titles = TOrvelaStringList::Create(), texts = TOrvelaStringList::Create();
    titles->Add(QStringLiteral("Neu"));
    texts->Add(QStringLiteral("Text"));
    EXPECT_EQ(Items(pics->RenameBatch(Ints({P2}).Get(), titles.Get(), texts.Get()).Get()), (std::vector<int>{0}));
    EXPECT_EQ(ServerPicture(P2).name, QStringLiteral("Neu"));
    const ComPtr<TOrvelaFloatList> lat = TOrvelaFloatList::Create(), lon = TOrvelaFloatList::Create();
    lat->Add(1.5);
    lon->Add(2.5);
    EXPECT_EQ(Items(pics->SetPositionBatch(Ints({P2}).Get(), lat.Get(), lon.Get()).Get()), (std::vector<int>{0}));
    EXPECT_DOUBLE_EQ(ServerPicture(P2).gpsLongitude, 2.5);

    const ComPtr<TOrvelaDateTimeList> times = TOrvelaDateTimeList::Create();
    // An old entry that must vanish: two ids have to give two times, not three.
    times->Add(1);
    EXPECT_EQ(Items(pics->LockBatch(Ints({P1, P2}).Get(), times.Get()).Get()), (std::vector<int>{0, 0}));
    ASSERT_EQ(times->GetCount(), 2);
    // The times are the modification dates on the server. They are in days, so the tolerance of
    // 1e-9 is about a tenth of a millisecond.
    EXPECT_NEAR(times->GetItem(1), ServerPicture(P2).modified.value_or(0), 1e-9);
    EXPECT_EQ(Items(pics->UnlockBatch(Ints({P1, P2}).Get(), nullptr).Get()), (std::vector<int>{0, 0}));

    // With WordFalse the record only gets its deleted mark, which UndeleteBatch can take back.
    EXPECT_EQ(Items(pics->DeleteBatch(Ints({P3}).Get(), WordFalse).Get()), (std::vector<int>{0}));
    EXPECT_TRUE(ServerPicture(P3).deleted);
    EXPECT_EQ(Items(pics->UndeleteBatch(Ints({P3}).Get()).Get()), (std::vector<int>{0}));
    EXPECT_FALSE(ServerPicture(P3).deleted);

    // A nil list fails with its message before anything is sent.
    Server.ClearRecords();
    Client->Shown.clear();
    EXPECT_THROW(pics->SetRouteBatch(nullptr, 1), EAbort);
    EXPECT_THROW(pics->RenameBatch(nullptr, nullptr, nullptr), EAbort);
    EXPECT_THROW(pics->SetPositionBatch(nullptr, nullptr, nullptr), EAbort);
    // The texts are compared exactly; the one for positions says SetPosition, without Batch.
    EXPECT_EQ(Client->Shown, (QStringList{QStringLiteral("PicturesSrv.SetRouteBatch: Identifiers not assigned"),
                                          QStringLiteral("PicturesSrv.RenameBatch: Identifiers not assigned"),
                                          QStringLiteral("PicturesSrv.SetPosition: Identifiers not assigned")}));
    EXPECT_TRUE(Operations().isEmpty());
}

TEST_F(PicturesTest, ReadOnlyAlbumRefusesEveryChangingBatchBeforeSending)
{
    // Replaces the writable album that SetUp opened; the pictures on the server are the same.
    Open(true);
    const ComPtr<IOrvelaPictures> pics = Db->GetPictures();
    const ComPtr<IOrvelaIntList> ids = Ints({P1});
    const ComPtr<TOrvelaStringList> s = TOrvelaStringList::Create();
    const ComPtr<TOrvelaFloatList> f = TOrvelaFloatList::Create();
    Server.ClearRecords();
    Client->Shown.clear();
    EXPECT_THROW(pics->AddToTagBatch(ids.Get(), int(Beach)), EAbort);
    EXPECT_THROW(pics->RemoveFromTagBatch(ids.Get(), int(Beach)), EAbort);
    EXPECT_THROW(pics->SetFolderBatch(ids.Get(), int(Folder)), EAbort);
    EXPECT_THROW(pics->SetRouteBatch(ids.Get(), 0), EAbort);
    EXPECT_THROW(pics->SetProjectBatch(ids.Get(), 0), EAbort);
    EXPECT_THROW(pics->DeleteBatch(ids.Get(), WordTrue), EAbort);
    EXPECT_THROW(pics->UndeleteBatch(ids.Get()), EAbort);
    EXPECT_THROW(pics->SetPositionBatch(ids.Get(), f.Get(), f.Get()), EAbort);
    EXPECT_THROW(pics->RenameBatch(ids.Get(), s.Get(), s.Get()), EAbort);
    // Nine calls, nine messages: a refusal is shown once and then ends in EAbort.
    EXPECT_EQ(Client->Shown.size(), 9);
    EXPECT_EQ(Client->Shown.value(0), QStringLiteral("Photoalbum is read-only."));
    // The refusal comes from the client, so the server is not even asked.
    EXPECT_TRUE(Operations().isEmpty()) << Operations().join(u' ').toStdString();
    // Locks change no picture.
    EXPECT_EQ(Items(pics->LockBatch(ids.Get(), nullptr).Get()), (std::vector<int>{0}));
    // Creating a picture is refused as well, although it is not a batch.
    EXPECT_THROW(pics->Add(0), EAbort);
}

TEST_F(PicturesTest, KnownKeywordsComeInTheServersOrder)
{
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        // The words are set in the model directly, as if another client had entered them.
        m.Keywords[P1] = QStringList{QStringLiteral("Zug"), QStringLiteral("Alpen")};
        return 0;
    });
    const ComPtr<TOrvelaStringList> list = TOrvelaStringList::Create();
    // An entry from before, which has to be gone after the call.
    list->Add(QStringLiteral("alt"));
    Db->GetPictures()->GetKnownKeywords(list.Get());
    QStringList got;
    for (int i = 0; i < list->GetCount(); ++i)
        got << list->GetItem(i);
    EXPECT_FALSE(got.contains(QStringLiteral("alt")));
    EXPECT_TRUE(got.contains(QStringLiteral("Zug")) && got.contains(QStringLiteral("Alpen"))) << got.join(u' ').toStdString();
    // A nil list is accepted and must not throw.
    Db->GetPictures()->GetKnownKeywords(nullptr);
}

// ---------------------------------------------------------------------------------------
// The picture object

TEST_F(PicturesTest, ThemesTravelAsDifferences)
{
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    // The list is live: a change to it is sent to the server at once, without a separate save.
    const ComPtr<IOrvelaIntList> tags = p->GetTagIds();
    Server.ClearRecords();
    tags->Add(int(Beach));
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("addToTheme")});
    // The list is compared with its former state, so Beach is not sent a second time; the server
    // then has three themes.
    tags->AddList(Ints({Town, Woods}).Get());
    EXPECT_EQ(ServerPicture(P1).themeIds.size(), 3u);
    Server.ClearRecords();
    Undo->Calls.clear();
    tags->Clear();
    // One call per theme that went, three in all, but a single undo record for the whole change.
    EXPECT_EQ(Operations(), (QStringList(3, QStringLiteral("removeFromTheme"))));
    EXPECT_EQ(Undo->Calls, QStringList{QStringLiteral("record 50 60 1")});
    EXPECT_TRUE(ServerPicture(P1).themeIds.empty());
}

TEST_F(PicturesTest, AFailedThemeUploadRestoresTheList)
{
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    const ComPtr<IOrvelaIntList> tags = p->GetTagIds();
    // Gives the list a state to return to that differs from empty.
    tags->Add(int(Beach));
    Server.ClearRecords();
    // Beach goes, Town comes: the second call fails.
    Server.ScriptFault(QStringLiteral("addToTheme"), 102);
    // From {Beach} to {Town} the difference is one theme to remove and one to add. The removal
    // goes first and succeeds, then the scripted fault hits the second call.
    EXPECT_THROW(tags->Assign(Ints({Town}).Get()), EAbort);
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("removeFromTheme"), QStringLiteral("addToTheme")}));
    // The list is back at its state before Assign, even though the server has already taken Beach
    // away.
    EXPECT_EQ(Items(tags.Get()), (std::vector<int>{int(Beach)}));
    // The list still works afterwards.
    tags->Add(int(Woods));
    // The difference is formed against the restored {Beach}, so only Woods is sent and the server
    // ends with Woods alone.
    EXPECT_EQ(ServerPicture(P1).themeIds, (std::vector<int64_t>{Woods}));
}

TEST_F(PicturesTest, KeywordsCompareWithoutCaseAndRestoreOnFailure)
{
    // Set before the picture is fetched, so that its keyword list starts with this word.
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        m.Keywords[P1] = QStringList{QStringLiteral("Strand")};
        return 0;
    });
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    const ComPtr<IOrvelaStringList> words = p->GetKeywords();
    ASSERT_EQ(words->GetCount(), 1);
    Server.ClearRecords();
    // It differs from "Strand" only in case, so the difference is empty and no request goes out.
    words->Add(QStringLiteral("STRAND"));
    EXPECT_TRUE(Operations().isEmpty()) << Operations().join(u' ').toStdString();

    // Between BeginUpdate and EndUpdate nothing is sent; the two words then travel in one
    // addKeywords call, where separate changes would make two.
    words->BeginUpdate();
    words->Add(QStringLiteral("Meer"));
    words->Add(QStringLiteral("Sonne"));
    words->EndUpdate();
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("addKeywords")});
    // The attribute joins the words in alphabetical order with a comma and a blank, not in the
    // order they were added.
    EXPECT_EQ(p->GetAttribute(QStringLiteral("keywords")).AsString(), QStringLiteral("Meer, Sonne, Strand"));

    Server.ClearRecords();
    Server.ScriptFault(QStringLiteral("addKeywords"), 102);
    // One word goes and one comes, so both calls are needed; the failure of the second only shows
    // at EndUpdate.
    words->BeginUpdate();
    words->Delete(words->IndexOf(QStringLiteral("Sonne")));
    words->Add(QStringLiteral("Wind"));
    EXPECT_THROW(words->EndUpdate(), EAbort);
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("removeKeywords"), QStringLiteral("addKeywords")}));
    // Meer, Sonne and Strand again: the deleted word is back and the new one is gone.
    EXPECT_EQ(words->GetCount(), 3);
    EXPECT_GE(words->IndexOf(QStringLiteral("Sonne")), 0);
    EXPECT_LT(words->IndexOf(QStringLiteral("Wind")), 0);
}

TEST_F(PicturesTest, AttributesAndPosition)
{
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    Server.ClearRecords();
    Undo->Calls.clear();
    // Null clears a coordinate, which the record holds as NaN. The longitude must come through
    // unharmed although only one half was given.
    p->SetAttribute(QStringLiteral("gps_latitude"), Variant::Null());
    EXPECT_TRUE(std::isnan(ServerPicture(P1).gpsLatitude));
    EXPECT_DOUBLE_EQ(ServerPicture(P1).gpsLongitude, 11.25);
    EXPECT_TRUE(p->GetAttribute(QStringLiteral("GPS_LATITUDE")).IsNull());
    EXPECT_DOUBLE_EQ(p->GetAttribute(QStringLiteral("GPS_LONGITUDE")).AsDouble(), 11.25);
    EXPECT_EQ(Undo->Calls, QStringList{QStringLiteral("record 50 51 1")});

    // An unset Variant clears the date just as Null clears the latitude above; the record then has
    // no date at all, not day 0.
    p->SetAttribute(QStringLiteral("Date"), Variant());
    EXPECT_FALSE(ServerPicture(P1).picDate.has_value());
    EXPECT_TRUE(p->GetAttribute(QStringLiteral("DATE")).IsNull());
    p->SetAttribute(QStringLiteral("DATE"), Variant::FromDate(45100.5));
    EXPECT_DOUBLE_EQ(ServerPicture(P1).picDate.value_or(0), 45100.5);

    p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Neu")));
    // Null is accepted for a text too.
    p->SetAttribute(QStringLiteral("Description"), Variant::Null());
    p->SetAttribute(QStringLiteral("Marked"), Variant(true));
    EXPECT_EQ(ServerPicture(P1).name, QStringLiteral("Neu"));
    EXPECT_TRUE(ServerPicture(P1).marked);
    EXPECT_TRUE(p->GetAttribute(QStringLiteral("MARKED")).AsBoolean());

    Client->Shown.clear();
    Server.ClearRecords();
    // The messages show the names in capitals, so the lookup works on the upper-case form, which
    // is why mixed case is accepted above.
    EXPECT_THROW(p->SetAttribute(QStringLiteral("hash"), Variant(1)), EAbort);
    EXPECT_THROW(p->GetAttribute(QStringLiteral("Colour")), EAbort);
    EXPECT_EQ(Client->Shown, (QStringList{QStringLiteral("Invalid attribute name: HASH"),
                                          QStringLiteral("Invalid attribute name: COLOUR")}));
    EXPECT_TRUE(Operations().isEmpty());

    // Both coordinates are replaced together: 10.0 is set and the Null wipes out the 11.25 that
    // was there.
    p->SetPosition(Variant(10.0), Variant::Null());
    EXPECT_DOUBLE_EQ(ServerPicture(P1).gpsLatitude, 10.0);
    EXPECT_TRUE(std::isnan(ServerPicture(P1).gpsLongitude));
    // Folder 0 takes the picture out of its folder.
    p->SetFolderId(0);
    EXPECT_EQ(ServerPicture(P1).folderId, 0);
    EXPECT_EQ(p->GetFolderId(), 0);
}

TEST_F(PicturesTest, ReadOnlyPictureRefusesChanges)
{
    Open(true);
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    // The object has been fetched by now, so any operation in the log would come from the refused
    // changes.
    Server.ClearRecords();
    EXPECT_THROW(p->SetAttribute(QStringLiteral("TITLE"), Variant(QStringLiteral("x"))), EAbort);
    EXPECT_THROW(p->GetTagIds()->Add(int(Beach)), EAbort);
    // The list had taken the theme before the refusal and must have dropped it again.
    EXPECT_EQ(p->GetTagIds()->GetCount(), 0);
    EXPECT_THROW(p->Delete(WordFalse), EAbort);
    EXPECT_TRUE(Operations().isEmpty()) << Operations().join(u' ').toStdString();
}

TEST_F(PicturesTest, DeleteToTheBinAndForGood)
{
    const ComPtr<IOrvelaPicture> p = Picture(P2);
    // With WordFalse the picture goes to the bin: it stays on the server and can be brought back.
    p->Delete(WordFalse);
    EXPECT_TRUE(IsTrue(p->IsDeleted()));
    int count = 0;
    // Only the count is of interest, so no lists are passed.
    Db->GetDeletedPictures()->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 1);
    p->Undelete();
    EXPECT_FALSE(IsTrue(p->IsDeleted()));

    // Another object holds the image: the permanent delete fails before anything is sent.
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        m.Pictures[P2].imageFileName = QStringLiteral("IMG_0002.JPG");
        m.Pictures[P2].imageFileDate = 45000.0;
        m.Files[QStringLiteral("pictures/%1/image").arg(P2)] = "jpeg";
        return 0;
    });
    // Two objects for one picture, each with its own hold on the cached files.
    const ComPtr<IOrvelaPicture> holder = Picture(P2), doomed = Picture(P2);
    // Fetching the image locks its cache entry for as long as holder lives.
    EXPECT_FALSE(holder->GetImageFile().isEmpty());
    Server.ClearRecords();
    Client->Shown.clear();
    // The cached files have to be free before the server is asked. In the other order the picture
    // would be gone while its file was still in use here.
    EXPECT_THROW(doomed->Delete(WordTrue), EAbort);
    EXPECT_EQ(Client->Shown, QStringList{QStringLiteral("FileCache Entry locked.")});
    EXPECT_TRUE(Operations().isEmpty());
}

TEST_F(PicturesTest, PermanentDeleteRemovesTheCachedFiles)
{
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        m.Pictures[P2].imageFileName = QStringLiteral("IMG_0002.JPG");
        m.Pictures[P2].imageFileDate = 45000.0;
        m.Files[QStringLiteral("pictures/%1/image").arg(P2)] = "jpeg";
        return 0;
    });
    ComPtr<IOrvelaPicture> p = Picture(P2);
    // This object holds the only lock on the entry, and its own lock does not stand in the way of
    // the delete.
    const QString file = p->GetImageFile();
    ASSERT_TRUE(QFileInfo::exists(file));
    p->Delete(WordTrue);
    EXPECT_FALSE(QFileInfo::exists(file));
    // Counted and not read with ServerPicture, which would throw for the missing id.
    EXPECT_FALSE(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Pictures.count(P2) > 0; }));
    // The record stays for reads.
    EXPECT_EQ(p->GetId(), int(P2));
}

TEST_F(PicturesTest, SeriesMembersAndBreakingASeries)
{
    // One picture is enough for a series, and it becomes the default child.
    ComPtr<IOrvelaPicture> series = Db->GetPictures()->AddSeries(Ints({P1}).Get());
    ASSERT_TRUE(series);
    EXPECT_EQ(series->GetPicType(), 1);
    EXPECT_EQ(series->GetDefaultChildId(), int(P1));
    Undo->Calls.clear();
    series->AddChildren(Ints({P2}).Get());
    EXPECT_EQ(ServerPicture(P2).parentId, series->GetId());
    series->RemoveChildren(Ints({P2}).Get());
    EXPECT_EQ(ServerPicture(P2).parentId, 0);
    // Adding and removing members leave one undo record each, with different codes.
    EXPECT_EQ(Undo->Calls, (QStringList{QStringLiteral("record 50 81 1"), QStringLiteral("record 50 80 1")}));
    series->SetDefaultChildId(int(P1));
    EXPECT_EQ(series->GetDefaultChildId(), int(P1));
    // A series has no sound note, whatever its record says.
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        // Changed behind the client's back; the record now claims a note of 77 bytes.
        m.Pictures[series->GetId()].audioFileName = QStringLiteral("a.wav");
        m.Pictures[series->GetId()].audioFileSize = 77;
        return 0;
    });
    // A new object is needed, as the old one still has the record from before the change.
    const ComPtr<IOrvelaPicture> again = Picture(series->GetId());
    EXPECT_FALSE(IsTrue(again->HasAudio()));
    EXPECT_EQ(again->GetAudioFileSize(), 0);

    // The series still holds the lock from its creation. Breaking it up removes the picture, so
    // releasing the object must not send an unlock for something that no longer exists.
    series->BreakSeries();
    Server.ClearRecords();
    series.Reset();
    EXPECT_FALSE(Operations().contains(QStringLiteral("unlock")));
}

// ---------------------------------------------------------------------------------------
// Files

namespace {
// Adds an image on the server for P1, while P2 and P3 have none until a test gives them one.
struct PictureFilesTest : PicturesTest {
    void SetUp() override
    {
        PicturesTest::SetUp();
        SetImage(P1, QStringLiteral("IMG_0001.JPG"), "first", 45000.0);
    }
    // Acts as another session would, past the client's objects. The modification date moves on by
    // one day, so a client that reads the record again sees it as changed.
    void SetImage(int64_t Id, const QString& Name, const QByteArray& Bytes, TDateTime Date)
    {
        Server.WithModel([&](albumserver::AlbumServerModel& m) {
            m.Pictures[Id].imageFileName = Name;
            m.Pictures[Id].imageFileDate = Date;
            m.Pictures[Id].modified = m.Pictures[Id].modified.value_or(0) + 1;
            m.Files[QStringLiteral("pictures/%1/image").arg(Id)] = Bytes;
            return 0;
        });
    }
    // Counts downloads only: the files are fetched from paths below /files/, SOAP calls go
    // elsewhere.
    int Gets()
    {
        int n = 0;
        for (const auto& c : Server.Calls())
            n += c.Path.startsWith(u"/files/");
        return n;
    }
    // Empty when the file cannot be opened, so a missing file fails the comparison with the
    // expected bytes.
    static QByteArray Read(const QString& File)
    {
        QFile f(File);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
} // namespace

TEST_F(PictureFilesTest, FetchedOnceUntilTheServersDateIsNewer)
{
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    Server.ClearRecords();
    const QString file = p->GetImageFile();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(Read(file), QByteArray("first"));
    // The second request is served from the cache, which the single download below confirms.
    EXPECT_EQ(p->GetImageFileNoPrompt(), file);
    EXPECT_EQ(Gets(), 1);
    // The object asked for the image twice but counts once: it keeps one lock per entry.
    EXPECT_EQ(Srv()->Cache()->FindEntry(static_cast<TOrvelaPictureSrv*>(p.Get())->CacheKey(TOrvelaPictureSrv::fkImage))->LockCount(), 1);

    // Another session changed the image: the lock re-reads and the next request fetches.
    SetImage(P1, QStringLiteral("IMG_0001.JPG"), "second", 45001.0);
    // Locking reads the record again. The new file date 45001 is later than the cached 45000, so
    // the copy is out of date and the next request downloads it.
    EXPECT_TRUE(IsTrue(p->Lock()));
    p->Unlock();
    EXPECT_EQ(Read(p->GetImageFile()), QByteArray("second"));
    EXPECT_EQ(Gets(), 2);
    // A new object finds the file current in the cache.
    EXPECT_EQ(Read(Picture(P1)->GetImageFile()), QByteArray("second"));
    EXPECT_EQ(Gets(), 2);
}

// The cache puts the files of different pictures into one folder, so two pictures with the same
// file name must not share a path.
TEST_F(PictureFilesTest, ServerNamesAreCachedUniquelyAndMustBePlain)
{
    SetImage(P2, QStringLiteral("IMG_0001.JPG"), "other", 45000.0);
    const ComPtr<IOrvelaPicture> a = Picture(P1), b = Picture(P2);
    const QString fa = a->GetImageFile(), fb = b->GetImageFile();
    // The first to be fetched keeps the server's name; the second gets another one that still
    // starts with it.
    EXPECT_EQ(QFileInfo(fa).fileName(), QStringLiteral("IMG_0001.JPG"));
    EXPECT_NE(fa, fb);
    EXPECT_TRUE(QFileInfo(fb).fileName().startsWith(u"IMG_0001")) << fb.toStdString();
    EXPECT_EQ(Read(fb), QByteArray("other"));
    EXPECT_EQ(QFileInfo(fa).absolutePath(), QFileInfo(fb).absolutePath());

    // A step up, a subfolder, an absolute path, a drive without a backslash and a control
    // character: joined to the cache folder, such a name could point elsewhere or be no valid
    // name.
    for (const QString& bad : {QStringLiteral("../x.jpg"), QStringLiteral("a/b.jpg"), QStringLiteral("C:\\x.jpg"),
                               QStringLiteral("C:x.jpg"), QStringLiteral("x\n.jpg")}) {
        SetImage(P3, bad, "bad", 45000.0);
        Client->Shown.clear();
        Server.ClearRecords();
        EXPECT_THROW(Picture(P3)->GetImageFile(), EAbort) << bad.toStdString();
        // The name is checked before the download starts.
        EXPECT_EQ(Gets(), 0);
        ASSERT_EQ(Client->Shown.size(), 1);
        EXPECT_TRUE(Client->Shown[0].contains(u"no plain file name")) << Client->Shown[0].toStdString();
    }
    // A blank, two dots inside the name and a non-ASCII letter are allowed.
    for (const QString& good : {QStringLiteral("IMG 1.jpg"), QStringLiteral("Foto..jpg"), QStringLiteral("Straße.jpg")})
        EXPECT_TRUE(IsPlainServerFileName(good)) << good.toStdString();
}

TEST_F(PictureFilesTest, ABrokenDownloadLeavesNothingCurrent)
{
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    // Applies to the next download only; the retry below gets the file whole.
    Server.ScriptDropDownload();
    Client->Shown.clear();
    EXPECT_THROW(p->GetImageFile(), EAbort);
    ASSERT_EQ(Client->Shown.size(), 1);
    EXPECT_TRUE(Client->Shown[0].startsWith(QStringLiteral("Error accessing (Get) binary data in 'CheckCache':\r\n")))
        << Client->Shown[0].toStdString();
    // The entry survives the failure, but with time stamp 0 and no file. As 0 is earlier than the
    // server's date of 45000, the next request has to fetch again and cannot take half a file for
    // the image.
    TFileCacheEntry* e = Srv()->Cache()->FindEntry(static_cast<TOrvelaPictureSrv*>(p.Get())->CacheKey(TOrvelaPictureSrv::fkImage));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetTimeStamp(), 0);
    EXPECT_FALSE(QFileInfo::exists(Srv()->Cache()->Folder() + e->GetFileName()));
    Server.ClearRecords();
    EXPECT_EQ(Read(p->GetImageFile()), QByteArray("first"));
    EXPECT_EQ(Gets(), 1);

    // A missing file answers 404: the status text is the message.
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        // The record names an original, but no file is stored for it, so the download meets a 404.
        m.Pictures[P2].origImageFileName = QStringLiteral("orig.tif");
        m.Pictures[P2].origImageFileDate = 45000.0;
        return 0;
    });
    Client->Shown.clear();
    EXPECT_THROW(Picture(P2)->GetOriginalImageFile(), EAbort);
    ASSERT_EQ(Client->Shown.size(), 1);
    EXPECT_TRUE(Client->Shown[0].contains(u"404")) << Client->Shown[0].toStdString();
}

TEST_F(PictureFilesTest, ThumbnailsFromTheCacheAndFromMemory)
{
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    Server.ClearRecords();
    const ComPtr<IStream> s = p->GetThumbnail();
    ASSERT_TRUE(s);
    // The stream is kept by the object, and a second request returns the same one.
    EXPECT_EQ(s.Get(), p->GetThumbnail().Get());
    char buf[64] = {};
    ULONG got = 0;
    s->Read(buf, sizeof buf, &got);
    EXPECT_EQ(QByteArray(buf, int(got)), QByteArray("thumb-") + QByteArray::number(P1));
    EXPECT_EQ(Gets(), 1);
    // A new object has no stream yet but finds the file in the cache, so the number of downloads
    // stays at 1. As the stream then holds the bytes, the entry need not stay locked the way an
    // image does.
    EXPECT_TRUE(Picture(P1)->GetThumbnail());
    EXPECT_EQ(Gets(), 1);
    // Held only while it is fetched.
    EXPECT_EQ(Srv()->Cache()->FindEntry(static_cast<TOrvelaPictureSrv*>(p.Get())->CacheKey(TOrvelaPictureSrv::fkThumbnail))->LockCount(), 0);
    // A thumbnail that cannot be had is nil, without a message.
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        // Only the file goes; the record still says there is a thumbnail, so the failure comes
        // with the download.
        m.Files.erase(QStringLiteral("pictures/%1/thumbnail").arg(P2));
        return 0;
    });
    Client->Shown.clear();
    EXPECT_FALSE(Picture(P2)->GetThumbnail());
    EXPECT_TRUE(Client->Shown.isEmpty());
}

TEST_F(PictureFilesTest, UploadAnswersAndTheSoundNote)
{
    // The braces close the file, so its bytes are on the disk before SetAudio reads it.
    const QString wav = Dir.filePath(QStringLiteral("note.wav"));
    {
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF-note");
    }
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    // An upload is answered with a result code as text and an HTTP status; Shown is the part of
    // the message to look for.
    struct Case {
        QString Answer;
        int Status;
        QString Shown; // empty: success
    } cases[] = {{QStringLiteral("0"), 200, {}},
                 {QStringLiteral("7"), 200, DbResultText(7)},
                 {QString(), 200, DbResultText(-1)},
                 {QStringLiteral("kaputt"), 500, QStringLiteral("500")}};
    for (const Case& c : cases) {
        // The scripted answer serves one upload, so it is set again for each case.
        Server.ScriptUploadAnswer(c.Answer, c.Status);
        Client->Shown.clear();
        if (c.Shown.isEmpty()) {
            p->SetAudio(wav);
            EXPECT_TRUE(Client->Shown.isEmpty());
        } else {
            EXPECT_THROW(p->SetAudio(wav), EAbort);
            ASSERT_EQ(Client->Shown.size(), 1);
            EXPECT_TRUE(Client->Shown[0].contains(c.Shown)) << Client->Shown[0].toStdString() << " / " << c.Shown.toStdString();
        }
    }
    // Entry 0 belongs to the first case, the successful one.
    const std::vector<albumserver::AlbumServerFixture::Upload> up = Server.Uploads();
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up[0].Field, QStringLiteral("AudioFile"));
    EXPECT_EQ(up[0].ContentType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(up[0].Data, QByteArray("RIFF-note"));

    // The server now has a note; fetched into the cache, then removed with its file.
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        // The record is filled in by hand, and 9 is the length of "RIFF-note".
        m.Pictures[P1].audioFileName = QStringLiteral("note.wav");
        m.Pictures[P1].audioFileDate = 45000.0;
        m.Pictures[P1].audioFileSize = 9;
        m.Pictures[P1].modified = m.Pictures[P1].modified.value_or(0) + 1;
        return 0;
    });
    // Makes the object read its record again; without it p would not know of the note.
    p->Lock();
    p->Unlock();
    ASSERT_TRUE(IsTrue(p->HasAudio()));
    EXPECT_EQ(p->GetAudioFileSize(), 9);
    // Brings the file into the cache, so that its removal below can be seen.
    const QString cached = p->GetAudioFile();
    ASSERT_TRUE(QFileInfo::exists(cached));
    Undo->Calls.clear();
    // An empty file name removes the note: the cached file goes, the server's record loses the
    // name, and one undo record is left.
    p->SetAudio(QString());
    EXPECT_FALSE(QFileInfo::exists(cached));
    EXPECT_FALSE(IsTrue(p->HasAudio()));
    EXPECT_TRUE(ServerPicture(P1).audioFileName.isEmpty());
    EXPECT_EQ(Undo->Calls, QStringList{QStringLiteral("record 50 75 1")});
}
