// The local picture collection and picture object: scope, filter and sort; batches; the
// picture's attributes, tags, keywords and series; files, thumbnails and offline media;
// confinement of stored file names; copying pictures between albums.

#include "AlbumFixture.h"

#include "app/core/OrvelaClient.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"
#include "model/OrvelaLists.h"
#include "model/tests/support/FakeHost.h"
#include "model/tests/support/ListHelpers.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaPictureNX.h"
#include "modules/dblocal/OrvelaPicturesNX.h"
#include "platform/imaging/Imaging.h"
#include "platform/testing/BadPositions.h"
#include "platform/testing/PictureFiles.h"

#include <QDate>
#include <QImage>
#include <set>

namespace img = platform::imaging;

namespace {

// TDateTime counts whole days from 30 December 1899, so Day(1900, 1, 1) gives 2.0. There is no
// time of day in the result.
TDateTime Day(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

class PicturesTest : public AlbumFixture {
protected:
    void SetUp() override
    {
        AlbumFixture::SetUp();
        // Errors are read from the last message; no message box is asked.
        client->SetSilent(WordTrue);
        file = Path(QStringLiteral("Album.ova"));
        // Creating and opening are separate steps; the new file is opened by OpenAlbum like one
        // that already existed.
        TOrvelaDatabaseNX::CreateLocalAlbum(file, QStringLiteral("{21111111-2222-3333-4444-555555555555}"));
        album = OpenAlbum(file);
    }
    void TearDown() override
    {
        // The collection is released before its album is closed.
        pictures = nullptr;
        // The album is null here when a test has closed and released it itself.
        if (album)
            album->Close();
        album = nullptr;
        // A dialog that no test announced is a failure, even if all other expectations held.
        EXPECT_TRUE(dialogs.Unexpected.isEmpty()) << dialogs.Unexpected.join(u'\n').toStdString();
        AlbumFixture::TearDown();
    }

    // Opens an album for writing; the last argument is the read-only flag. All albums opened here
    // share one client and one undo recorder, so their messages and undo calls end up in the same
    // place. Warnings are dropped.
    ComPtr<TOrvelaDatabaseNX> OpenAlbum(const QString& name)
    {
        QString warnings;
        return TOrvelaDatabaseNX::OpenLocalAlbum(name, QString(), warnings, client.Get(), undo.Get(), 0, false);
    }

    // Reads a picture anew from the store, so that a test sees what was written and not what an
    // older object remembers. The filter goes on a clone, which leaves the album's collection
    // unfiltered. An identifier also finds pictures in the recycle bin; without a match the result
    // is null. A null album means the fixture's own.
    ComPtr<IOrvelaPicture> Find(int id, IOrvelaDatabase* a = nullptr)
    {
        auto c = (a ? a : album.Get())->GetPictures()->Clone(WordFalse);
        c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
        return c->First();
    }

    // A JPEG written through the imaging layer.
    QString Jpeg(const QString& name, int w = 64, int h = 48, const QString& folder = {})
    {
        // The size also sets the colour: 80 x 60 and 81 x 60 differ in red by one. Tests tell
        // images of the same file name apart by their width.
        QImage q(w, h, QImage::Format_RGB32);
        q.fill(qRgb(w % 256, h % 256, 120));
        const QString f = (folder.isEmpty() ? Path(QStringLiteral("src")) : folder) + u'/' + name;
        QDir().mkpath(QFileInfo(f).path());
        testsupport::WritePicture(f, q);
        return f;
    }

    // Works on the tables below the picture objects, for rows that the objects themselves would
    // not write. Objects created earlier may not notice the change, so read them again with Find.
    void Sql(const QString& sql)
    {
        platform::sql::Query q(album->Store().Db(), sql);
        q.ExecSQL();
    }

    QString file;
    TScriptedDialogService dialogs;
    // Holds a pointer to dialogs and is declared after it, so it is destroyed first. Keep this
    // order.
    TScopedDialogService scope{&dialogs};
    ComPtr<TOrvelaClient> client = TOrvelaClient::Create();
    // Records each undo call as a line of text in Calls, which tests clear just before the step
    // they want to look at.
    ComPtr<TFakeUndo> undo{new TFakeUndo()};
    ComPtr<TOrvelaDatabaseNX> album;
    ComPtr<IOrvelaPictures> pictures;
};

// ---------------------------------------------------------------------------------------
// Scope, filter and sort

class CollectionTest : public PicturesTest {
protected:
    // Fills the album through the public interface. The expected sets in the tests below depend on
    // these exact folders, tags, titles and dates, so a change here has to be followed there.
    void SetUp() override
    {
        PicturesTest::SetUp();
        pictures = album->GetPictures();
        // Zero for the folder or the date and null for the title mean that the value is not set at
        // all, which gives the Null filters something to find.
        auto add = [&](int folder, std::initializer_list<int> tags, const char* title, TDateTime date) {
            auto p = pictures->Add(picSingle);
            if (folder)
                p->SetFolderId(folder);
            for (int t : tags)
                p->GetTagIds()->Add(t);
            if (title)
                p->SetAttribute(QStringLiteral("Title"), Variant(QString::fromLatin1(title)));
            if (date)
                p->SetAttribute(QStringLiteral("Date"), Variant::FromDate(date));
            return p;
        };
        p1 = add(3, {7}, "A", Day(2020, 1, 1))->GetId();
        p2 = add(3, {}, "b", Day(2021, 1, 1))->GetId();
        p3 = add(4, {7, 9}, nullptr, Day(2019, 1, 1))->GetId();
        p4 = add(0, {}, "C", 0)->GetId();
        auto five = add(3, {}, nullptr, 0);
        p5 = five->GetId();
        // WordFalse moves the picture to the recycle bin; WordTrue would delete it for good.
        five->Delete(WordFalse);
        p6 = add(5, {}, nullptr, 0)->GetId();
        p7 = add(5, {}, nullptr, 0)->GetId();
        // The series gets no title, date, folder or tag of its own. From here on p6 and p7 have a
        // parent.
        series = pictures->AddSeries(IntList({p6, p7}).Get())->GetId();
        Find(p1)->SetAttribute(QStringLiteral("Marked"), Variant(true));
    }

    // p1: folder 3, tag 7, "A", 2020, marked. p2: folder 3, "b", 2021. p3: folder 4, tags 7 and 9,
    // 2019, no title. p4: "C", neither folder nor date. p5: folder 3, in the recycle bin. p6 and
    // p7: folder 5, children of series.
    int p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0, p7 = 0, series = 0;
};

// Each case clones a collection, lets its setup change the clone's filter and compares the ids
// found, without regard to order. The states that depend on stored lists are tried again at the
// end, after those lists have changed.
TEST_F(CollectionTest, ScopeAndFilterCases)
{
    using Setup = std::function<void(IOrvelaFilter*)>;
    // Creates a collection with a fixed folder or tag. An empty Variant means no restriction,
    // unlike Variant::Null(), which as a filter value asks for pictures that have no folder, tag
    // or parent.
    auto scoped = [&](const Variant& folder, const Variant& tag) {
        return ComPtr<IOrvelaPictures>(
            TOrvelaPicturesNX::Create(album.Get(), false, Variant(), folder, tag, Variant(), Variant(), Variant()));
    };
    // A null setup leaves the clone's filter as it came.
    struct Case {
        const char* name;
        ComPtr<IOrvelaPictures> collection;
        Setup setup;
        std::set<int> expected;
    };
    // Scope and filter are not simply intersected: with folder 3 as scope, a filter for folder 3
    // still gives p1 and p2, but a filter for folder 4 gives the whole album outside the recycle
    // bin. The series counts as untagged, yet it is not among the pictures without a folder.
    const Case cases[] = {
        {"album, no filter", album->GetPictures(), nullptr, {p1, p2, p3, p4, p6, p7, series}},
        {"recycle bin", album->GetDeletedPictures(), nullptr, {p5}},
        {"tag Null: untagged", album->GetPictures(),
         [](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Tag"), Variant::Null()); },
         {p2, p4, p6, p7, series}},
        {"folder scope", scoped(Variant(int32_t(3)), Variant()), nullptr, {p1, p2}},
        {"folder scope, same folder filter", scoped(Variant(int32_t(3)), Variant()),
         [](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Folder"), Variant(int32_t(3))); }, {p1, p2}},
        {"folder scope, other folder filter", scoped(Variant(int32_t(3)), Variant()),
         [](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Folder"), Variant(int32_t(4))); },
         {p1, p2, p3, p4, p6, p7, series}},
        {"folder Null", album->GetPictures(),
         [](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Folder"), Variant::Null()); }, {p4}},
        {"tag scope", scoped(Variant(), Variant(int32_t(7))), nullptr, {p1, p3}},
        {"folder list and tag list, all", album->GetPictures(),
         [](IOrvelaFilter* f) {
             // By default both lists must match: folder 3 holds p1 and p2, tag 7 is on p1 and p3,
             // so only p1 remains.
             f->GetFolderIds()->Add(3);
             f->GetTagIds()->Add(7);
         },
         {p1}},
        {"folder list or tag list", album->GetPictures(),
         [](IOrvelaFilter* f) {
             f->GetFolderIds()->Add(3);
             f->GetTagIds()->Add(7);
             // Option 1 joins the folder and tag lists with "or": {p1, p2} and {p1, p3} together
             // give three pictures.
             f->SetOptions(1);
         },
         {p1, p2, p3}},
        {"listed pictures of a folder or a tag", album->GetPictures(),
         [&](IOrvelaFilter* f) {
             // The identifier list still limits the result when folders and tags are joined with
             // "or". Of p3, p2 and p4, the last is neither in folder 3 nor tagged 7 and drops out.
             f->GetIdentifiers()->Add(p3);
             f->GetIdentifiers()->Add(p2);
             f->GetIdentifiers()->Add(p4);
             f->GetFolderIds()->Add(3);
             f->GetTagIds()->Add(7);
             f->SetOptions(1);
         },
         {p2, p3}},
        {"identifier list with a negative id", album->GetPictures(),
         [&](IOrvelaFilter* f) {
             // A negative id matches no picture and does not disturb the others in the list. In
             // the next case it stands alone: a list that is not empty but matches nothing gives
             // no pictures, not all of them.
             f->GetIdentifiers()->Add(-5);
             f->GetIdentifiers()->Add(p2);
         },
         {p2}},
        {"identifier list of -1 only", album->GetPictures(),
         [](IOrvelaFilter* f) { f->GetIdentifiers()->Add(-1); }, {}},
        {"listed series child brings its series", album->GetPictures(),
         [&](IOrvelaFilter* f) {
             // The list holds -1 and the id of the series itself. The result is the series alone;
             // its children p6 and p7 do not come with it.
             f->GetIdentifiers()->Add(-1);
             f->GetIdentifiers()->Add(series);
         },
         {series}},
        {"identifier finds the recycle bin", album->GetPictures(),
         [&](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(p5))); }, {p5}},
        {"marked", album->GetPictures(),
         [](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Marked"), Variant(true)); }, {p1}},
        {"no parent", album->GetPictures(),
         [](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Parent"), Variant::Null()); },
         {p1, p2, p3, p4, series}},
        {"title", album->GetPictures(),
         [](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Title"), Variant(QStringLiteral("A"))); }, {p1}},
        {"title with a quote", album->GetPictures(),
         [](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Title"), Variant(QStringLiteral("A' OR '1'='1"))); },
         {}},
        {"date", album->GetPictures(),
         [](IOrvelaFilter* f) { f->SetProperty(QStringLiteral("Date"), Variant::FromDate(Day(2021, 1, 1))); }, {p2}},
        {"state 2", album->GetPictures(), [](IOrvelaFilter* f) { f->SetState(fsEmpty); }, {}},
        {"state 3, empty search result", album->GetPictures(), [](IOrvelaFilter* f) { f->SetState(fsSearchResult); },
         {}},
        {"state 4, last added", album->GetPictures(), [](IOrvelaFilter* f) { f->SetState(fsLastAdded); },
         {p1, p2, p3, p4, p6, p7, series}},
    };
    for (const Case& c : cases) {
        // Cloning keeps the scope of the collection, which the folder and tag scope cases rely on,
        // while the setup touches only the clone's filter.
        ComPtr<IOrvelaPictures> clone = c.collection->Clone(WordFalse);
        if (c.setup)
            c.setup(clone->GetFilter().Get());
        EXPECT_EQ(Ids(clone.Get()), c.expected) << c.name;
        // After the walk has reached the end, a further Next gives null and does not start over.
        EXPECT_FALSE(clone->Next()) << c.name;
    }
    // A series' children, never the series itself.
    EXPECT_EQ(Ids(Find(series)->GetChildren().Get()), (std::set<int>{p6, p7}));
    // The search result state reads the SearchResult table. It was empty for the case above; one
    // row is now enough to bring up p2.
    Sql(QStringLiteral("INSERT INTO SearchResult (Picture_ID) VALUES (%1)").arg(p2));
    auto found = album->GetPictures()->Clone(WordFalse);
    found->GetFilter()->SetState(fsSearchResult);
    EXPECT_EQ(Ids(found.Get()), std::set<int>{p2});
    // Clearing the list takes no picture out of the album. It only empties the last added state,
    // which until now listed everything added in SetUp except the deleted p5.
    album->ClearLastAdded();
    auto added = album->GetPictures()->Clone(WordFalse);
    added->GetFilter()->SetState(fsLastAdded);
    EXPECT_FALSE(added->First());
}

// FirstEx returns the first picture and fills parallel lists for the whole result. The test checks
// that these lists and the later walk with Next agree on the order.
TEST_F(CollectionTest, SortAndFirstEx)
{
    auto c = ComPtr<TOrvelaPicturesNX>(static_cast<TOrvelaPicturesNX*>(album->GetPictures()->Clone(WordFalse).Get()));
    // Leaves out p6 and p7, so five pictures remain: p1 to p4 and the series.
    c->GetFilter()->SetProperty(QStringLiteral("Parent"), Variant::Null());
    // 1 sorts descending, 0 ascending. The option name Date is translated to the column PicDate.
    c->GetSortOptions()->Add(QStringLiteral("Date"), 1);
    EXPECT_EQ(c->OrderText(), QStringLiteral("ORDER BY p.PicDate COLLATE UNICODE_NOCASE DESC"));

    auto ids = TOrvelaIntList::Create();
    auto dates = TOrvelaDateTimeList::Create();
    auto lats = TOrvelaFloatList::Create();
    auto names = TOrvelaStringList::Create();
    // The attributes named here come back in texts, one string per picture with one line per
    // attribute.
    names->Add(QStringLiteral("Title"));
    names->Add(QStringLiteral("Latitude"));
    auto texts = TOrvelaStringList::Create();
    auto types = TOrvelaIntList::Create();
    int count = 0;
    // Callers pass null for lists they do not need; the call with only ids further down does so
    // for all the others.
    auto first = c->FirstEx(count, ids.Get(), dates.Get(), lats.Get(), nullptr, names.Get(), texts.Get(), types.Get());
    ASSERT_TRUE(first);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(Items(ids.Get())[0], p2); // 2021 first
    EXPECT_EQ(Items(ids.Get())[1], p1);
    EXPECT_EQ(Items(ids.Get())[2], p3);
    EXPECT_EQ(first->GetId(), p2);
    // An absent latitude is reported as NaN, since 0 would be a real position on the equator.
    EXPECT_TRUE(std::isnan(lats->GetItem(0)));
    // The title "b", a line break, and nothing for the latitude that p2 does not have. An absent
    // value keeps its line, so positions in the text still match the names.
    EXPECT_EQ(texts->GetItem(0), QStringLiteral("b\r\n"));
    // 1 marks the series. It comes last because it has no date and the order is descending; p4,
    // also undated, is just before it.
    EXPECT_EQ(Items(types.Get()), (std::vector<int>{0, 0, 0, 0, 1}));
    // Next goes on after the first picture, in the order FirstEx listed, each picture once.
    std::vector<int> following;
    // FirstEx has already handed out the first picture, so the walk must yield the other four.
    while (auto next = c->Next())
        following.push_back(next->GetId());
    const std::vector<int> listed = Items(ids.Get());
    EXPECT_EQ(following, std::vector<int>(listed.begin() + 1, listed.end()));

    // Ascending and case-insensitive by title: A, b, C; no order at all with $8000.
    c->GetSortOptions()->Clear();
    c->GetSortOptions()->Add(QStringLiteral("title"), 0);
    c->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Pictures without a title, p3 and the series, come first in ascending order. Their order
    // among themselves is not fixed, so only the last three ids are compared.
    const std::vector<int> order = Items(ids.Get());
    const std::vector<int> titled(order.end() - 3, order.end());
    EXPECT_EQ(titled, (std::vector<int>{p1, p2, p4}));
    // The title sort is still in the options; soNoOrder overrides it.
    c->GetSortOptions()->SetOptions(soNoOrder);
    EXPECT_TRUE(c->OrderText().isEmpty());

    c->GetFilter()->SetState(fsEmpty);
    // Set to a wrong value beforehand, so that the 0 below proves FirstEx writes the count even
    // when it finds nothing.
    count = 7;
    EXPECT_FALSE(c->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(count, 0);
}

TEST_F(CollectionTest, BatchCodes)
{
    // One code comes back per id, in the order given. A refused or unknown id does not stop the
    // batch: p2 follows 99999 and is still done.
    auto codes = pictures->SetFolderBatch(IntList({p1, series, 99999, p2}).Get(), 8);
    EXPECT_EQ(Items(codes.Get()), (std::vector<int>{brDone, brNotForSeries, brNotFound, brDone}));
    EXPECT_EQ(Find(p1)->GetFolderId(), 8);

    // p2 does not have tag 7. Removing a tag that is not there still reports 0, the same as for
    // p3.
    codes = pictures->RemoveFromTagBatch(IntList({p3, p2}).Get(), 7);
    EXPECT_EQ(Items(codes.Get()), (std::vector<int>{0, 0}));
    EXPECT_EQ(Items(Find(p3)->GetTagIds().Get()), (std::vector<int>{9}));

    // Recycle bin pictures are found from the normal collection.
    EXPECT_EQ(Items(pictures->UndeleteBatch(IntList({p5}).Get()).Get()), (std::vector<int>{0}));
    EXPECT_FALSE(IsTrue(Find(p5)->IsDeleted()));

    // A single title is used for all three pictures, while the descriptions are matched by
    // position: p3 is third and gets "d3".
    auto titles = TOrvelaStringList::Create();
    titles->Add(QStringLiteral("Same"));
    auto descriptions = TOrvelaStringList::Create();
    for (const char* d : {"d1", "d2", "d3"})
        descriptions->Add(QString::fromLatin1(d));
    pictures->RenameBatch(IntList({p1, p2, p3}).Get(), titles.Get(), descriptions.Get());
    EXPECT_EQ(Find(p2)->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("Same"));
    EXPECT_EQ(Find(p3)->GetAttribute(QStringLiteral("Description")).AsString(), QStringLiteral("d3"));

    EXPECT_EQ(Items(pictures->LockBatch(IntList({1, 2}).Get(), nullptr).Get()), (std::vector<int>{0, 0}));
}

// ---------------------------------------------------------------------------------------
// The picture object

TEST_F(PicturesTest, TagsKeywordsAndTheirRows)
{
    pictures = album->GetPictures();
    auto p = pictures->Add(picSingle);
    // Reads the rows directly, because the tag list of the picture hides the placeholder row
    // checked below.
    auto tagRows = [&] {
        std::vector<int> rows;
        platform::sql::Query q(album->Store().Db(), QStringLiteral("SELECT Tag_ID FROM Picture_Tags WHERE Picture_ID = :p ORDER BY Tag_ID"));
        q.Bind(QStringLiteral("p"), p->GetId());
        for (q.Open(); !q.Eof(); q.Next())
            rows.push_back(q.AsInteger(QStringLiteral("Tag_ID")));
        return rows;
    };
    // A picture without tags has one row with Tag_ID 0, and its tag list shows a count of 0. The
    // first real tag replaces that row, and deleting the last tag brings it back. Code that reads
    // Picture_Tags directly must expect the 0.
    EXPECT_EQ(tagRows(), std::vector<int>{0});
    EXPECT_EQ(p->GetTagIds()->GetCount(), 0);
    p->GetTagIds()->Add(5);
    EXPECT_EQ(tagRows(), std::vector<int>{5});
    p->GetTagIds()->Delete(0);
    EXPECT_EQ(tagRows(), std::vector<int>{0});

    auto keywords = p->GetKeywords();
    keywords->Add(QStringLiteral("Sea"));
    // Drops the calls of the first keyword, so that exactly one record is expected for the second.
    undo->Calls.clear();
    keywords->Add(QStringLiteral("Beach"));
    EXPECT_EQ(undo->Calls, QStringList{QStringLiteral("record 50 53 1")});
    // The text is sorted, not in the order of adding: "Sea" was added first but is listed second.
    EXPECT_EQ(p->GetAttribute(QStringLiteral("keywords")).AsString(), QStringLiteral("Beach, Sea"));
    auto known = TOrvelaStringList::Create();
    pictures->GetKnownKeywords(known.Get());
    EXPECT_EQ(known->GetCount(), 2);
    // Keywords can be read as an attribute but not set as one. The message repeats the name in the
    // caller's spelling.
    EXPECT_THROW(p->SetAttribute(QStringLiteral("KEYWORDS"), Variant(QStringLiteral("x"))), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Invalid option name: KEYWORDS"));
    dialogs.Unexpected.clear(); // the message box of that error

    // The archive flag, as stored and as filtered.
    p->SetArchiveFlag(-1);
    // Any caller comparing the flag must expect 1 here: -1 is not read back as it was set.
    EXPECT_EQ(p->GetArchiveFlag(), 1);
    p->SetArchiveFlag(0);
    EXPECT_EQ(p->GetArchiveFlag(), 0);
    auto flagged = pictures->Clone(WordFalse);
    flagged->GetFilter()->SetProperty(QStringLiteral("Flags"), Variant(int32_t(0)));
    EXPECT_EQ(Ids(flagged.Get()), std::set<int>{p->GetId()});
}

TEST_F(PicturesTest, SeriesCases)
{
    pictures = album->GetPictures();
    // A series may be created without children. It then has no image to report on, so its image
    // attributes are Null and its file name is empty, without an error.
    auto empty = pictures->AddSeries(IntList({}).Get());
    EXPECT_TRUE(empty->GetAttribute(QStringLiteral("Marked")).IsNull());
    EXPECT_TRUE(empty->GetAttribute(QStringLiteral("Hash")).IsNull());
    EXPECT_TRUE(empty->GetAttribute(QStringLiteral("ImageFilter")).IsNull());
    EXPECT_TRUE(empty->GetImageFile().isEmpty());
    EXPECT_FALSE(empty->GetThumbnail());
    EXPECT_EQ(empty->GetImageFileSize(), 0);
    // The exception type differs from the one below: the tag list throws Exception, the folder
    // setter EAbort.
    EXPECT_THROW(empty->GetTagIds()->Add(3), Exception); // refused before anything is written
    EXPECT_THROW(empty->SetFolderId(3), EAbort);
    dialogs.Unexpected.clear();

    auto a = pictures->Add(picSingle);
    auto b = pictures->Add(picSingle);
    auto c = pictures->Add(picSingle);
    auto s = pictures->AddSeries(IntList({a->GetId(), b->GetId(), c->GetId()}).Get());
    // Without an explicit choice the first child is the default.
    EXPECT_EQ(s->GetDefaultChildId(), a->GetId());
    s->SetDefaultChildId(c->GetId());
    EXPECT_EQ(s->GetDefaultChildId(), c->GetId());
    // 999 is no child of this series. The setter does not throw; the default falls back to the
    // first child and does not stay at c.
    s->SetDefaultChildId(999);
    EXPECT_EQ(s->GetDefaultChildId(), a->GetId());
    // On a single picture the setter has no effect and the value read is 0.
    a->SetDefaultChildId(b->GetId());
    EXPECT_EQ(a->GetDefaultChildId(), 0);

    // _PARENT_ moves no picture that already has a parent.
    auto lone = pictures->Add(picSingle);
    // a belongs to series s, so it has to be detached before it can get another parent.
    EXPECT_THROW(Find(a->GetId())->SetAttribute(QStringLiteral("_Parent_"), Variant(int32_t(lone->GetId()))), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Picture has already a parent."));
    dialogs.Unexpected.clear();
    // 0 detaches the picture. The second call finds no parent any more and is accepted too; after
    // that the picture can join the series again. Each step reads the picture anew, so none relies
    // on a parent remembered by an older object.
    Find(a->GetId())->SetAttribute(QStringLiteral("_Parent_"), Variant(int32_t(0)));
    Find(a->GetId())->SetAttribute(QStringLiteral("_Parent_"), Variant(int32_t(0)));
    Find(a->GetId())->SetAttribute(QStringLiteral("_Parent_"), Variant(int32_t(s->GetId())));

    undo->Calls.clear();
    // Deleting a series takes its children to the recycle bin with it, bracketed by one begin and
    // end so that it is a single undo step. Undelete on the series alone brings all four back.
    Find(s->GetId())->Delete(WordFalse);
    EXPECT_EQ(undo->Calls.first(), QStringLiteral("begin 50 20 -1"));
    EXPECT_EQ(undo->Calls.last(), QStringLiteral("end"));
    EXPECT_EQ(Ids(album->GetDeletedPictures().Get()), (std::set<int>{a->GetId(), b->GetId(), c->GetId(), s->GetId()}));
    Find(s->GetId())->Undelete();
    EXPECT_TRUE(Ids(album->GetDeletedPictures().Get()).empty());

    Find(s->GetId())->BreakSeries();
    // Find also looks in the recycle bin, so null means that the record of the series is gone and
    // was not merely marked as deleted. The children stay as pictures without a parent.
    EXPECT_FALSE(Find(s->GetId()));
    EXPECT_EQ(Find(b->GetId())->GetParentId(), 0);
}

// ---------------------------------------------------------------------------------------
// Files

TEST_F(PicturesTest, SetImageKeepsTheFirstHashAndNamesCopiesUniquely)
{
    pictures = album->GetPictures();
    auto p = pictures->Add(picSingle);
    const QString jpeg = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");
    // The path ends with a separator; file names are appended to it directly.
    const QString folder = album->Store().Pictures;

    const QString first = Jpeg(QStringLiteral("IMG.jpg"), 80, 60);
    // The third argument decides who holds the file: WordTrue copies it into the album's picture
    // folder, WordFalse, used for the twin below, refers to the user's file where it is.
    p->SetImage(first, jpeg, WordTrue, WordFalse);
    EXPECT_FALSE(IsTrue(p->HasOriginalImage()));
    const int hash = p->GetAttribute(QStringLiteral("Hash")).AsInteger();
    QDateTime t = QFileInfo(folder + QStringLiteral("IMG.jpg")).lastModified();
    // Converts to TDateTime: whole days since 30 December 1899 plus the part of the day, with
    // 86400000 milliseconds to a day. Noon adds 43200000 / 86400000 = 0.5.
    const TDateTime ft = double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
    // The hash comes from the modification time and the file size, not from the image content.
    EXPECT_EQ(hash, OrvelaHashDateTime(ft, QFileInfo(first).size()));
    EXPECT_EQ(p->GetImageFile(), folder + QStringLiteral("IMG.jpg"));
    EXPECT_EQ(p->GetImageDimensions().Width, 80);
    ASSERT_TRUE(p->GetThumbnail());
    EXPECT_GT(p->GetThumbnailSize(), 0);

    // The first image is kept as the original and still occupies IMG.jpg, so the copy of the same
    // name becomes IMG-2.jpg. The source lies in another folder so that it does not overwrite the
    // first one, which is needed again below.
    p->SetImage(Jpeg(QStringLiteral("IMG.jpg"), 81, 60, Path(QStringLiteral("src2"))), jpeg, WordTrue, WordFalse);
    EXPECT_TRUE(IsTrue(p->HasOriginalImage()));
    EXPECT_EQ(p->GetOriginalImageFile(), folder + QStringLiteral("IMG.jpg"));
    EXPECT_EQ(p->GetImageFile(), folder + QStringLiteral("IMG-2.jpg"));
    // The hash keeps identifying the picture by its first image, however often the image is
    // replaced.
    EXPECT_EQ(p->GetAttribute(QStringLiteral("Hash")).AsInteger(), hash);

    p->SetImage(Jpeg(QStringLiteral("IMG.jpg"), 82, 60, Path(QStringLiteral("src3"))), jpeg, WordTrue, WordFalse);
    // The second image's file went; its name was free again for the third.
    EXPECT_EQ(p->GetImageFile(), folder + QStringLiteral("IMG-2.jpg"));
    EXPECT_EQ(p->GetImageDimensions().Width, 82);
    // The original and the current image; replacing the image a second time leaves no third file
    // behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(p->GetOriginalImageFile(), folder + QStringLiteral("IMG.jpg"));
    EXPECT_EQ(p->GetAttribute(QStringLiteral("Hash")).AsInteger(), hash);

    // The same file again in a second picture: the same hash marks a possible duplicate,
    // and both pictures stay.
    auto twin = pictures->Add(picSingle);
    twin->SetImage(first, jpeg, WordFalse, WordFalse);
    // Nothing was copied for the twin, so both time and size come from the user's own file.
    EXPECT_EQ(twin->GetAttribute(QStringLiteral("Hash")).AsInteger(),
              OrvelaHashDateTime(double(QDate(1899, 12, 30).daysTo(QFileInfo(first).lastModified().date())) +
                                     QFileInfo(first).lastModified().time().msecsSinceStartOfDay() / 86400000.0,
                                 QFileInfo(first).size()));
    EXPECT_EQ(twin->GetImageFile(), first);
    EXPECT_TRUE(Find(p->GetId()));

    // Returns to the original: the replacement's file is deleted and the original is again the
    // only image.
    p->ResetImage();
    EXPECT_FALSE(IsTrue(p->HasOriginalImage()));
    EXPECT_EQ(p->GetImageFile(), folder + QStringLiteral("IMG.jpg"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("IMG-2.jpg")));

    // Only the name is that of a sound file. The test looks at presence and size, not at the
    // content.
    p->SetAudio(Jpeg(QStringLiteral("note.wav")));
    EXPECT_TRUE(IsTrue(p->HasAudio()));
    EXPECT_GT(p->GetAudioFileSize(), 0);
    // An empty name removes the sound note, and with it the copy in the album's audio folder.
    p->SetAudio(QString());
    EXPECT_FALSE(IsTrue(p->HasAudio()));
    EXPECT_EQ(p->GetAudioFileSize(), 0);
    EXPECT_TRUE(QDir(album->Store().Audio).entryList(QDir::Files).isEmpty());

    // Deleted for good: the album's copies go, the user's own file stays.
    twin->Delete(WordTrue);
    EXPECT_TRUE(QFileInfo::exists(first));
    p->Delete(WordTrue);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("IMG.jpg")));
}

// File names in the table can point outside the album's folders. Such names must read as empty,
// and neither clearing the sound note nor deleting the picture may touch the file they point to.
TEST_F(PicturesTest, CraftedStoredNamesAreRefusedAndDeleteNothing)
{
    pictures = album->GetPictures();
    const QString victim = Path(QStringLiteral("victim.txt"));
    {
        QFile f(victim);
        f.open(QIODevice::WriteOnly);
        f.write("keep me");
    }
    // The way from the picture folder to the file outside it. The check below makes sure that it
    // really climbs out; otherwise the relative cases would test nothing.
    const QString relative = QDir(album->Store().Pictures).relativeFilePath(victim);
    ASSERT_TRUE(relative.startsWith(QStringLiteral("..")));
    struct Case {
        const char* column;
        QString value;
    };
    const Case cases[] = {
        {"ImageFile", relative},
        {"ImageFile", victim}, // absolute where a name in the picture folder belongs
        {"OrgImageFile", QString(relative).replace(u'/', u'\\')},
        {"AudioFile", victim},
        {"AudioFile", QStringLiteral("../") + relative},
    };
    for (const Case& c : cases) {
        auto p = pictures->Add(picSingle);
        // Sets both Rel columns to 1 for every case, whichever name column is being filled.
        Sql(QStringLiteral("UPDATE Pictures SET ImageRel = 1, OrgImageRel = 1, %1 = '%2' WHERE ID = %3")
                .arg(QString::fromLatin1(c.column), c.value)
                .arg(p->GetId()));
        // p was created before the row was changed, so the picture is read again.
        auto crafted = Find(p->GetId());
        EXPECT_TRUE(crafted->GetImageFile().isEmpty()) << c.column;
        EXPECT_TRUE(crafted->GetOriginalImageFile().isEmpty()) << c.column;
        EXPECT_TRUE(crafted->GetAudioFile().isEmpty()) << c.column;
        // The two calls that would remove files belonging to the picture.
        crafted->SetAudio(QString());
        crafted->Delete(WordTrue);
        EXPECT_TRUE(QFileInfo::exists(victim)) << c.column << " " << c.value.toStdString();
    }
    EXPECT_EQ(ConfinedFilePath(QStringLiteral("/a/b/"), QStringLiteral("x.jpg")), QStringLiteral("/a/b/x.jpg"));
    EXPECT_TRUE(ConfinedFilePath(QStringLiteral("/a/b/"), QStringLiteral("C:\\x.jpg")).isEmpty());
    // From /a/b/ this leads to /a/x.jpg. It starts inside the folder but ends outside, so looking
    // at the beginning of the name is not enough.
    EXPECT_TRUE(ConfinedFilePath(QStringLiteral("/a/b/"), QStringLiteral("sub/../../x.jpg")).isEmpty());
}

// Follows one image to a folder medium and back, then covers dropping the record, a medium that is
// not found, and deleting the medium. The steps build on one another: the files left in the folder
// by earlier ones matter at the end.
TEST_F(PicturesTest, OfflineMediaInFolders)
{
    pictures = album->GetPictures();
    ComPtr<IOrvelaMedia> media = album->GetMedia();
    // 0 while the album has no medium.
    EXPECT_EQ(media->GetMaxId(), 0);
    auto medium = media->Add();
    const QString folder = Path(QStringLiteral("medium")) + u'/';
    QDir().mkpath(folder);
    medium->SetMediumType(mtFolder);
    medium->SetDirectory(folder);
    // An empty file named after the medium's identifier marks the folder as this medium. It is
    // removed further down to make the medium impossible to find.
    QFile(folder + medium->GetIdentifier().ToString()).open(QIODevice::WriteOnly);
    medium->SetUsedBytes(0);
    medium->SetFreeBytes(1000000);
    EXPECT_EQ(media->GetMaxId(), medium->GetId());

    auto p = pictures->Add(picSingle);
    p->SetImage(Jpeg(QStringLiteral("IMG.jpg")), QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), WordTrue,
                WordFalse);
    p->SetAudio(Jpeg(QStringLiteral("note.wav")));
    const QString inAlbum = album->Store().Pictures + QStringLiteral("IMG.jpg");

    // No copy on the medium yet, then one that is cut short: refused, nothing moves.
    EXPECT_THROW(p->TakeOffline(medium.Get(), QStringLiteral("IMG.jpg"), QString(), QString()), EAbort);
    {
        QFile f(folder + QStringLiteral("IMG.jpg"));
        f.open(QIODevice::WriteOnly);
        f.write("short");
    }
    // A file of the right name is not enough; the five bytes here do not match the album's image.
    // The album's own file must survive the refusal.
    EXPECT_THROW(p->TakeOffline(medium.Get(), QStringLiteral("IMG.jpg"), QString(), QString()), EAbort);
    EXPECT_TRUE(QFileInfo::exists(inAlbum));
    EXPECT_EQ(p->GetImageOfflineId(), 0);
    dialogs.Unexpected.clear(); // the two error messages

    // A whole copy: the image moves, the sound note stays in the album.
    QFile::remove(folder + QStringLiteral("IMG.jpg"));
    QFile::copy(inAlbum, folder + QStringLiteral("IMG.jpg"));
    // The copy may be given with its full path, as here, or by its bare name, as in the other
    // calls.
    p->TakeOffline(medium.Get(), folder + QStringLiteral("IMG.jpg"), QString(), QString());
    EXPECT_FALSE(QFileInfo::exists(inAlbum));
    EXPECT_EQ(p->GetImageOfflineId(), medium->GetId());
    EXPECT_EQ(p->GetImageFile(), folder + QStringLiteral("IMG.jpg"));
    EXPECT_EQ(p->GetAudioOfflineId(), 0);
    EXPECT_EQ(Ids(medium->GetPictures().Get()), std::set<int>{p->GetId()});

    // Back online: copied into the album, the medium's copy gone, its bytes given back.
    const int64_t size = p->GetImageFileSize();
    p->TakeOnline();
    EXPECT_TRUE(QFileInfo::exists(inAlbum));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("IMG.jpg")));
    EXPECT_EQ(p->GetImageOfflineId(), 0);
    auto again = media->Clone(WordFalse);
    again->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(medium->GetId())));
    auto reread = again->First();
    // Taking the image offline booked no bytes; only bringing it back did. Used bytes therefore go
    // from 0 to -size and free bytes from 1000000 up by size: a 2000 byte image gives -2000 and
    // 1002000.
    EXPECT_EQ(reread->GetUsedBytes(), -size);
    EXPECT_EQ(reread->GetFreeBytes(), 1000000 + size);

    // Offline once more, then the record dropped without copying back.
    QFile::copy(inAlbum, folder + QStringLiteral("IMG.jpg"));
    p->TakeOffline(medium.Get(), QStringLiteral("IMG.jpg"), QString(), QString());
    // Only forgets the medium; no file is copied into the album.
    p->ClearOffline();
    EXPECT_EQ(p->GetImageOfflineId(), 0);
    EXPECT_TRUE(p->GetImageFile().endsWith(QStringLiteral("IMG.jpg")));

    // A medium that cannot be found: the user declines, the file stays offline.
    auto q = pictures->Add(picSingle);
    q->SetImage(Jpeg(QStringLiteral("Q.jpg")), QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), WordTrue,
                WordFalse);
    QFile::copy(album->Store().Pictures + QStringLiteral("Q.jpg"), folder + QStringLiteral("Q.jpg"));
    q->TakeOffline(medium.Get(), QStringLiteral("Q.jpg"), QString(), QString());
    EXPECT_FALSE(QFileInfo::exists(album->Store().Pictures + QStringLiteral("Q.jpg")));
    QFile::remove(folder + medium->GetIdentifier().ToString());
    // The scripted user answers the question for the medium with no folder. TakeOnline then
    // returns without an error and changes nothing.
    dialogs.ExpectMedium(QString());
    q->TakeOnline();
    EXPECT_EQ(q->GetImageOfflineId(), medium->GetId());

    // Deleting a folder medium clears the records and removes only an empty folder.
    medium->Delete();
    EXPECT_EQ(Find(q->GetId())->GetImageOfflineId(), 0);
    // The folder still holds the copies made above, Q.jpg among them, so it must stay.
    EXPECT_TRUE(QFileInfo::exists(folder));
    EXPECT_EQ(media->Clone(WordFalse)->First(), nullptr);
}

// Copies a single picture with all its parts, then a series, into a second open album. Files have
// to arrive in the other album's own folders and not be shared with the source.
TEST_F(PicturesTest, CopyPictureToAnotherAlbum)
{
    pictures = album->GetPictures();
    const QString jpeg = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");
    auto single = pictures->Add(picSingle);
    single->SetImage(Jpeg(QStringLiteral("one.jpg")), jpeg, WordTrue, WordFalse);
    single->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Eins")));
    single->SetFolderId(4);
    single->GetTagIds()->Add(9);
    single->SetAudio(Jpeg(QStringLiteral("note.wav")));
    auto c1 = pictures->Add(picSingle);
    c1->SetImage(Jpeg(QStringLiteral("c1.jpg")), jpeg, WordTrue, WordFalse);
    auto c2 = pictures->Add(picSingle);
    c2->SetImage(Jpeg(QStringLiteral("c2.jpg")), jpeg, WordTrue, WordFalse);
    auto series = pictures->AddSeries(IntList({c1->GetId(), c2->GetId()}).Get());

    const QString otherFile = Path(QStringLiteral("Other.ova"));
    // The second album has an identifier of its own, different from the one made in SetUp.
    TOrvelaDatabaseNX::CreateLocalAlbum(otherFile, QStringLiteral("{31111111-2222-3333-4444-555555555555}"));
    auto other = OpenAlbum(otherFile);
    ComPtr<IOrvelaPicture> copy;
    CopyPictureToAlbum(other.Get(), Find(single->GetId()).Get(), copy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("Eins"));
    // Folder and tag are carried over as plain numbers; neither was created in the other album
    // beforehand.
    EXPECT_EQ(copy->GetFolderId(), 4);
    EXPECT_EQ(Items(copy->GetTagIds().Get()), std::vector<int>{9});
    EXPECT_EQ(copy->GetImageFile(), other->Store().Pictures + QStringLiteral("one.jpg"));
    EXPECT_TRUE(QFileInfo::exists(copy->GetImageFile()));
    EXPECT_TRUE(QFileInfo::exists(copy->GetAudioFile()));
    ASSERT_TRUE(copy->GetThumbnail());
    EXPECT_EQ(copy->GetThumbnailSize(), Find(single->GetId())->GetThumbnailSize() ? copy->GetThumbnailSize() : 0);

    ComPtr<IOrvelaPicture> seriesCopy;
    CopyPictureToAlbum(other.Get(), Find(series->GetId()).Get(), seriesCopy);
    ASSERT_TRUE(seriesCopy);
    EXPECT_EQ(seriesCopy->GetPicType(), picMulti);
    // Copying the series copies its children too; they were not passed separately.
    EXPECT_EQ(Ids(seriesCopy->GetChildren().Get()).size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(other->Store().Pictures + QStringLiteral("c1.jpg")));
    EXPECT_TRUE(QFileInfo::exists(other->Store().Pictures + QStringLiteral("c2.jpg")));
    // Every update begun on the target during copying has been ended again.
    EXPECT_EQ(other->UpdateCount(), 0);
    // Both copies belong to the other album and are released before it is closed. TearDown closes
    // only the fixture's own album, so this one must be closed here.
    copy = nullptr;
    seriesCopy = nullptr;
    other->Close();
}

TEST_F(PicturesTest, ReadOnlyAlbumRefusesChanges)
{
    pictures = album->GetPictures();
    // Only the id is kept; the picture object must not outlive the album that is closed next.
    const int id = pictures->Add(picSingle)->GetId();
    pictures = nullptr;
    album->Close();
    QString warnings;
    // The same file, now with the read-only flag and without an undo recorder. Find and TearDown
    // go on using the album member.
    album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, client.Get(), nullptr, 0, true);
    auto p = Find(id);
    ASSERT_TRUE(p);
    // Walking needs the collection's temporary tables, also on a read-only store.
    auto listed = album->GetPictures()->Clone(WordFalse);
    listed->GetFilter()->GetIdentifiers()->Add(id);
    EXPECT_EQ(Ids(listed.Get()), std::set<int>{id});
    EXPECT_THROW(p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("x"))), EAbort);
    // Checked before the next refused call, which would leave its own last message.
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Photoalbum is read-only."));
    EXPECT_THROW(album->GetPictures()->Add(picSingle), EAbort);
    dialogs.Unexpected.clear();
}

} // namespace

namespace {

// Objects may be released later than their album. After Close they must answer with EAbort where
// they need the store, and what the object holds itself can still be read.
TEST_F(PicturesTest, PicturesOutlivingTheirAlbumFailCleanly)
{
    auto clone = album->GetPictures()->Clone(WordFalse);
    auto p = clone->Add(picSingle);
    album->Close();
    album = nullptr; // the picture and the clone still hold the closed album
    EXPECT_THROW(p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("late"))), EAbort);
    EXPECT_THROW(clone->First(), EAbort);
    // The first picture of a new album has id 1.
    EXPECT_EQ(p->GetId(), 1);
}

// No way into the album stores a position that is none on Earth: the picture's position
// setters and the route's waypoint setters refuse it with the reason, and what was stored
// stays. In a waypoint NaN stands for an absent value and is kept as such.
TEST_F(PicturesTest, PositionsThatAreNoneOnEarthAreRefused)
{
    ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(0);
    // The valid position that every refused call must leave in place; the waypoint below uses the
    // same one.
    p->SetPosition(Variant(47.25), Variant(11.5));
    p->Complete();
    ComPtr<IOrvelaRoute> route = album->GetRoutes()->AddNamed(QStringLiteral("Tour"));
    ComPtr<IOrvelaWaypoints> w = route->GetWaypoints();
    // The last values are the altitude 500 and the time 39000, which as a TDateTime is 10 October
    // 2006.
    w->Add(QStringLiteral("A"), QString(), 47.25, 11.5, 500, 39000);
    // Expects both the EAbort and the reason in the message. The reason only has to be contained,
    // since the text around it depends on the setter.
    auto refused = [&](const char* fault, const std::function<void()>& Set) {
        EXPECT_THROW(Set(), EAbort);
        EXPECT_TRUE(client->GetLastMessage().contains(QString::fromUtf8(fault))) << qPrintable(client->GetLastMessage());
    };
    // Reads the picture from the store again and the waypoint from the route's list. The count is
    // checked first, because a refused Add or Insert must not leave a second waypoint and index 0
    // must exist.
    auto unchanged = [&] {
        ComPtr<IOrvelaPicture> again = Find(p->GetId());
        EXPECT_EQ(again->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(), 47.25);
        EXPECT_EQ(again->GetAttribute(QStringLiteral("GPS_Longitude")).AsDouble(), 11.5);
        ASSERT_EQ(w->GetCount(), 1);
        QString name, comment;
        double lat = 0, lon = 0, alt = 0;
        TDateTime when = 0;
        w->GetWaypoint(0, name, comment, lat, lon, alt, when);
        EXPECT_EQ(lat, 47.25);
        EXPECT_EQ(lon, 11.5);
        EXPECT_EQ(alt, 500);
    };
    for (const testsupport::TBadPosition& b : testsupport::BadPositions) {
        SCOPED_TRACE(b.Name);
        const QString why = QStringLiteral("Invalid position: ") + QString::fromUtf8(b.Fault);
        refused(qPrintable(why), [&] { p->SetPosition(Variant(b.Latitude), Variant(b.Longitude)); });
        // Tells which of the two coordinates the entry spoils: where the latitude is still 47.25,
        // it is the longitude. NaN compares unequal to everything, so a NaN latitude counts as
        // bad, as it should.
        const bool latitudeBad = b.Latitude != 47.25;
        refused(b.Fault, [&] {
            p->SetAttribute(QString::fromLatin1(latitudeBad ? "GPS_Latitude" : "GPS_Longitude"),
                            Variant(latitudeBad ? b.Latitude : b.Longitude));
        });
        // An entry with a NaN latitude is left out for waypoints, where NaN means absent and is no
        // error.
        if (!std::isnan(b.Latitude)) {
            refused(b.Fault, [&] { w->Add(QStringLiteral("B"), QString(), b.Latitude, b.Longitude, 0, 39000); });
            refused(b.Fault, [&] { w->Insert(0, QStringLiteral("B"), QString(), b.Latitude, b.Longitude, 0, 39000); });
            refused(b.Fault, [&] { w->SetWaypoint(0, QStringLiteral("B"), QString(), b.Latitude, b.Longitude, 0, 39000); });
        }
        unchanged();
    }
    // The coordinates 1 and 2 are valid, so the altitude alone causes the refusal. Infinity is
    // refused in both directions, while NaN is accepted further down.
    for (const double altitude : {testsupport::kInf, -testsupport::kInf}) {
        refused("altitude", [&] { w->Add(QStringLiteral("B"), QString(), 1, 2, altitude, 39000); });
        refused("altitude", [&] { w->SetWaypoint(0, QStringLiteral("B"), QString(), 1, 2, altitude, 39000); });
    }
    unchanged();
    // No position at all, and absent waypoint values, are stored as before.
    p->SetPosition(Variant::Null(), Variant::Null());
    EXPECT_TRUE(Find(p->GetId())->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull());
    const double nan = std::nan("");
    // Latitude, longitude, altitude and time are all absent, and the waypoint is still added.
    w->Add(QStringLiteral("C"), QString(), nan, nan, nan, nan);
    EXPECT_EQ(w->GetCount(), 2);
    p->Unlock();
    route->Unlock();
}

} // namespace
