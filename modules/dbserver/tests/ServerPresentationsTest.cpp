// The presentations of a server album against the fixture: the default entry kept apart
// and made locked on first request, items and their local moves, the module
// configurations of presentations and items read again after a change, unique names and
// the read-only refusal. What reached the server is read from the fixture's request log.

#include "model/OrvelaLists.h"
#include "modules/dbserver/tests/ServerAlbumTestSupport.h"

using namespace orvelasrv;

namespace {

// Each test starts from two presentations, whose ids the server model hands out into Trip and
// Show. Show holds five items with ids 700 to 704, so an item's id minus 700 is its starting
// index. Only item 700 has type 2, and only module 6 has a configuration.
struct PresentationsTest : ServerAlbumTest {
    int64_t Trip = 0, Show = 0;
    void Populate(albumserver::AlbumServerModel& m) override
    {
        Trip = m.AddComposition(Album, QStringLiteral("Reise"));
        Show = m.AddComposition(Album, QStringLiteral("Schau"));
        for (int i = 0; i < 5; ++i)
            m.Compositions[Show].Items.push_back({.id = 700 + i, .itemType = i == 0 ? 2 : 1});
        m.Compositions[Show].Configs[6] = QStringLiteral("0A0B");
    }
    ComPtr<IOrvelaComposition> ById(int64_t Id)
    {
        // The filter goes on a clone, so the lookup does not narrow the list that
        // GetCompositions() handed out.
        const ComPtr<IOrvelaCompositions> c = Db->GetCompositions()->Clone(WordFalse);
        c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return c->First();
    }
    // Reads the order through the interface, so the move checks compare what a caller sees, not
    // the server's model.
    static QList<int> ItemIds(IOrvelaComposition* C)
    {
        QList<int> ids;
        for (int i = 0; i < C->GetItemCount(); ++i)
            ids << C->GetItem(i)->GetId();
        return ids;
    }
};

} // namespace

TEST_F(PresentationsTest, TheDefaultEntryIsKeptApartAndMadeLockedOnFirstRequest)
{
    const ComPtr<IOrvelaCompositions> all = Db->GetCompositions();
    ASSERT_TRUE(all);
    int count = 0;
    EXPECT_TRUE(all->FirstEx(count));
    EXPECT_EQ(count, 2);

    Server.ClearRecords();
    Undo->Calls.clear();
    const ComPtr<IOrvelaComposition> made = all->GetDefaultEntry();
    ASSERT_TRUE(made);
    // The whole log is compared in order. listIds comes first because the entry is created only
    // when none is found, and an extra or reordered request fails the test.
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("listIds"), QStringLiteral("create"), QStringLiteral("setDefaultEntry"),
                                         QStringLiteral("rename"), QStringLiteral("getById")}));
    EXPECT_TRUE(IsTrue(made->IsDefaultEntry()));
    EXPECT_EQ(made->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("New presentation"));
    // Making the default entry leaves no trace in the undo log, unlike the attribute changes
    // tested further down.
    EXPECT_TRUE(Undo->Calls.isEmpty());

    // The next call finds it; enumeration never hands it out.
    Server.ClearRecords();
    const ComPtr<IOrvelaComposition> found = all->GetDefaultEntry();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetId(), made->GetId());
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("listIds"), QStringLiteral("getById")}));
    // The model now holds three presentations, yet the walk must still yield just the two from
    // Populate.
    QList<int> listed;
    for (ComPtr<IOrvelaComposition> c = all->First(); c; c = all->Next())
        listed << c->GetId();
    EXPECT_EQ(listed, (QList<int>{int(Trip), int(Show)}));

    // Made locked for this session: one Unlock gives the server lock back; found unlocked.
    Server.ClearRecords();
    // The object that was found is unlocked first: if it shared the lock of the one that was made,
    // an unlock request would show up here.
    found->Unlock();
    EXPECT_TRUE(Operations().isEmpty());
    made->Unlock();
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("unlock")});

    // A read-only album without a default cannot make one.
    Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Compositions.erase(made->GetId()); });
    // The default was erased just above, since with one present GetDefaultEntry() would find it
    // and have nothing to create.
    Open(true);
    EXPECT_EQ(Refusal([&] { Db->GetCompositions()->GetDefaultEntry(); }), QStringLiteral("Photoalbum is read-only."));
}

TEST_F(PresentationsTest, ItemsMoveByTheLocalRuleAndKeepTheirValues)
{
    const ComPtr<IOrvelaComposition> show = ById(Show);
    ASSERT_TRUE(show);
    ASSERT_EQ(show->GetItemCount(), 5);
    const ComPtr<IOrvelaCompositionItem> first = show->GetItem(0);
    EXPECT_EQ(first->GetItemType(), 2);
    EXPECT_EQ(first->GetIndex(), 0);

    Server.ClearRecords();
    // The target counts positions before the item is taken out. Moving 0 to 3 puts 700 in front of
    // 703, which stood at 3, so 700 ends at index 2. Moving back from 3 to 0 needs no such shift,
    // and 703 lands exactly at 0.
    show->MoveItem(0, 3);
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("moveItem")});
    // The request carries the caller's own 0 and 3, not the resulting index 2.
    const QByteArray body = Bodies(QStringLiteral("moveItem")).value(0);
    EXPECT_TRUE(body.contains(">0<") && body.contains(">3<")) << body.toStdString();
    EXPECT_EQ(ItemIds(show.Get()), (QList<int>{701, 702, 700, 703, 704}));
    show->MoveItem(3, 0);
    EXPECT_EQ(ItemIds(show.Get()), (QList<int>{703, 701, 702, 700, 704}));
    // The item object keeps the position it was handed out at.
    EXPECT_EQ(first->GetIndex(), 0);
    // The expected position is looked up by id in the server's model, because GetIndex() on this
    // object still reports the old 0.
    EXPECT_EQ(show->IndexOf(first.Get()), Server.WithModel([&](albumserver::AlbumServerModel& m) {
        const auto& items = m.Compositions[Show].Items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].id == 700)
                return int(i);
        return -1;
    }));

    const ComPtr<IOrvelaCompositionItem> added = show->InsertItem(1, 3);
    EXPECT_EQ(added->GetIndex(), 1);
    EXPECT_EQ(added->GetItemType(), 3);
    EXPECT_EQ(show->GetItemCount(), 6);
    EXPECT_EQ(show->GetItem(1)->GetId(), added->GetId());
    // The count goes from 6 to 7 and back to 6. Deleting index 0 slides the inserted item from 1
    // to 0.
    show->AddItem(1);
    show->DeleteItem(0);
    EXPECT_EQ(show->GetItemCount(), 6);
    EXPECT_EQ(show->GetItem(0)->GetId(), added->GetId());
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Compositions[Show].Items.size(); }), 6u);
    show->ClearItems();
    EXPECT_EQ(show->GetItemCount(), 0);
    // After the clear even index 0 is out of range. Only some refusal is required, not a certain
    // wording.
    EXPECT_FALSE(Refusal([&] { show->GetItem(0); }).isEmpty());
}

TEST_F(PresentationsTest, ConfigurationsAreReadAgainAfterAChange)
{
    const ComPtr<IOrvelaComposition> show = ById(Show);
    EXPECT_EQ(show->GetConfig(6), QStringLiteral("0A0B"));
    // A module without a configuration gives an empty string, not a refusal.
    EXPECT_TRUE(show->GetConfig(4).isEmpty());
    Server.ClearRecords();
    show->SetConfig(4, QStringLiteral("FF00"));
    EXPECT_EQ(show->GetConfig(4), QStringLiteral("FF00"));
    // Configurations were already read before the log was cleared, so getConfigs here shows that a
    // write forces a fresh read.
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("setConfig"), QStringLiteral("getConfigs")}));
    const ComPtr<TOrvelaIntList> modules = TOrvelaIntList::Create();
    show->GetConfigModules(modules.Get());
    EXPECT_EQ(modules->GetCount(), 2);
    // IndexOf is used because the order of the modules is left open.
    EXPECT_GE(modules->IndexOf(4), 0);
    EXPECT_GE(modules->IndexOf(6), 0);

    // Item settings live under the item's own id.
    const ComPtr<IOrvelaCompositionItem> item = show->GetItem(2);
    EXPECT_TRUE(item->GetConfig(-1).isEmpty());
    item->SetConfig(-1, QStringLiteral("01"));
    EXPECT_EQ(item->GetConfig(-1), QStringLiteral("01"));
    // Index 2 is item 702, and -1 is accepted as a module key like any other.
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.ItemConfigs[702][-1]; }), QStringLiteral("01"));
    // The list still holds 4 and 6 from the presentation, so a count of 1 proves it is replaced,
    // not appended to.
    item->GetConfigModules(modules.Get());
    EXPECT_EQ(modules->GetCount(), 1);
    EXPECT_EQ(modules->GetItem(0), -1);
}

TEST_F(PresentationsTest, NamesAreUniqueAmongTheAlbumsPresentationsAndDeletionEndsTheObject)
{
    const ComPtr<IOrvelaComposition> trip = ById(Trip);
    Undo->Calls.clear();
    // Show already has this name, so a number is added.
    trip->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Schau")));
    EXPECT_EQ(trip->GetAttribute(QStringLiteral("NAME")).AsString(), QStringLiteral("Schau (2)"));
    // A presentation does not clash with itself: setting its current name again must not lead to
    // "Schau (3)".
    trip->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Schau (2)")));
    EXPECT_EQ(trip->GetAttribute(QStringLiteral("NAME")).AsString(), QStringLiteral("Schau (2)"));
    trip->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Sommer 2026")));
    EXPECT_EQ(trip->GetAttribute(QStringLiteral("description")).AsString(), QStringLiteral("Sommer 2026"));
    EXPECT_EQ(Refusal([&] { trip->GetAttribute(QStringLiteral("Colour")); }), QStringLiteral("Invalid attribute name: COLOUR"));
    // Three SetAttribute calls match three entries, including the one that left the name
    // unchanged.
    EXPECT_EQ(Undo->Calls.filter(QStringLiteral("record 60 50")).size(), 3);

    // The rename above freed "Reise", so the new presentation gets it without a number.
    const ComPtr<IOrvelaComposition> named = Db->GetCompositions()->AddNamed(QStringLiteral("Reise"));
    EXPECT_EQ(named->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Reise"));
    named->Unlock();

    // Cleared so that the empty log below speaks for Delete() alone.
    Undo->Calls.clear();
    trip->Delete();
    EXPECT_TRUE(Undo->Calls.isEmpty());
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return int(m.Compositions.count(Trip)); }), 0);

    Open(true);
    const ComPtr<IOrvelaComposition> ro = ById(Show);
    // The lookup itself sends requests, so the log is cleared after it.
    Server.ClearRecords();
    for (const auto& refuse : std::vector<std::function<void()>>{
             [&] { ro->SetConfig(1, QStringLiteral("00")); },
             [&] { ro->MoveItem(0, 1); },
             [&] { ro->Delete(); },
             [&] { Db->GetCompositions()->Add(); }})
        EXPECT_EQ(Refusal(refuse), QStringLiteral("Photoalbum is read-only."));
    // An empty log shows that all four calls were refused before anything was sent.
    EXPECT_TRUE(Operations().isEmpty()) << Operations().join(QLatin1Char(' ')).toStdString();
}
