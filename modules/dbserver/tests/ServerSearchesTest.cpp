// The saved searches of a server album against the fixture: stored ones come back with
// the server's id, searches without category lists load with empty lists and their date
// range, the "Identifier" shortcut, deletion, the read-only refusal, and the album's own
// search sending the same record.

#include "model/OrvelaOptions.h"
#include "modules/dbserver/tests/ServerAlbumTestSupport.h"

using namespace orvelasrv;

namespace {

struct SearchesTest : ServerAlbumTest {
    ComPtr<IOrvelaSearchOptions> Options(const QString& Name, int Id = 4242)
    {
        const ComPtr<TOrvelaSearchOptions> o = TOrvelaSearchOptions::CreateWithId(Id);
        o->SetName(Name);
        o->SetDate({46000.0, 46100.5});
        o->GetSearchWords()->Add(QStringLiteral("Strand"));
        return ComPtr<IOrvelaSearchOptions>(o.Get());
    }
};

} // namespace

TEST_F(SearchesTest, StoredSearchesComeBackWithTheServersIdAndTheirValues)
{
    const ComPtr<IOrvelaSavedSearches> saved = Db->GetSavedSearches();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->First());

    Server.ClearRecords();
    const ComPtr<IOrvelaSearchOptions> first = saved->Add(Options(QStringLiteral("Urlaub 海")).Get());
    ASSERT_TRUE(first);
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("storeSearchMask"), QStringLiteral("loadSearchMask")}));
    const int64_t stored = Server.WithModel([](albumserver::AlbumServerModel& m) { return m.SearchMasks.begin()->first; });
    EXPECT_EQ(first->GetId(), int(stored));
    EXPECT_NE(first->GetId(), 4242);
    const ComPtr<IOrvelaSearchOptions> second = saved->Add(Options(QStringLiteral("Berge")).Get());

    int count = 0;
    ComPtr<IOrvelaSearchOptions> s = saved->FirstEx(count);
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetName(), QStringLiteral("Urlaub 海"));
    // No category ids were stored: the lists come back empty; the date range as it was.
    EXPECT_EQ(s->GetFolders()->GetCount(), 0);
    EXPECT_EQ(s->GetTags()->GetCount(), 0);
    EXPECT_EQ(s->GetRoutes()->GetCount(), 0);
    EXPECT_EQ(s->GetProjects()->GetCount(), 0);
    EXPECT_EQ(s->GetDate().From, 46000.0);
    EXPECT_EQ(s->GetDate().To, 46100.5);
    EXPECT_EQ(s->GetSearchWords()->GetCount(), 1);
    ASSERT_TRUE(s = saved->Next());
    EXPECT_EQ(s->GetId(), second->GetId());
    EXPECT_FALSE(saved->Next());

    // "Identifier": 0 lists nothing without a call, a stored id exactly that one.
    const ComPtr<IOrvelaSavedSearches> one = saved->Clone(WordFalse);
    Server.ClearRecords();
    one->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(0));
    EXPECT_FALSE(one->First());
    EXPECT_TRUE(Operations().isEmpty());
    one->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(second->GetId()));
    const ComPtr<IOrvelaSearchOptions> got = one->First();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->GetName(), QStringLiteral("Berge"));
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("loadSearchMask")});

    saved->Delete(first->GetId());
    EXPECT_EQ(Server.WithModel([](albumserver::AlbumServerModel& m) { return int(m.SearchMasks.size()); }), 1);
    EXPECT_FALSE(Refusal([&] { saved->Delete(first->GetId()); }).isEmpty());

    Open(true);
    Server.ClearRecords();
    EXPECT_EQ(Refusal([&] { Db->GetSavedSearches()->Add(Options(QStringLiteral("x")).Get()); }),
              QStringLiteral("Photoalbum is read-only."));
    EXPECT_EQ(Refusal([&] { Db->GetSavedSearches()->Delete(second->GetId()); }), QStringLiteral("Photoalbum is read-only."));
    EXPECT_TRUE(Operations().isEmpty());
}

// The album's own search sends the record a saved search stores.
TEST_F(SearchesTest, TheAlbumsSearchSendsTheSameRecord)
{
    const ComPtr<IOrvelaSearchOptions> o = Options(QStringLiteral("Suche"));
    Server.ClearRecords();
    Db->Search(o.Get());
    Db->GetSavedSearches()->Add(o.Get());
    const QByteArray search = Bodies(QStringLiteral("search")).value(0), store = Bodies(QStringLiteral("storeSearchMask")).value(0);
    ASSERT_FALSE(search.isEmpty());
    auto record = [](const QByteArray& Body) {
        const qsizetype from = Body.indexOf("<SearchOptions_2"), to = Body.indexOf("</SearchOptions_2>");
        return from < 0 || to < 0 ? QByteArray() : Body.mid(from, to - from);
    };
    EXPECT_FALSE(record(search).isEmpty());
    EXPECT_EQ(record(search), record(store));
    EXPECT_TRUE(record(search).contains(">Suche<") && record(search).contains(">Strand<"));
}
