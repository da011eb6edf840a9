// The saved map views through the registry stand-in: keys, layers, ageing, broken data,
// broken-off saves and several stores writing the one key.

#include "model/mapentries/MapStates.h"

#include "platform/registry/RegistryStore.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace reg = platform::registry;

namespace {

const QString Root = QString::fromLatin1(SMapStatesKey);

// The eight bytes of the double, lowest byte first on any machine. Store writes Last, PosX and
// PosY in this form.
QByteArray Bytes(double Value)
{
    QByteArray B(8, '\0');
    qToLittleEndian(Value, B.data());
    return B;
}

// A view written as another run left it.
void Store(const QString& Key, double Last, int Scale = 5000, double X = 50, double Y = 8)
{
    reg::Hive& H = reg::hive(reg::Root::CurrentUser);
    // Key becomes a single subkey name, so it must not hold a backslash, which would open a deeper
    // level.
    const QString K = Root + u'\\' + Key;
    H.setValue(K, QStringLiteral("Last"), reg::Value::binary(Bytes(Last)));
    H.setValue(K, QStringLiteral("Scale"), reg::Value::dword(quint32(Scale)));
    H.setValue(K, QStringLiteral("PosX"), reg::Value::binary(Bytes(X)));
    H.setValue(K, QStringLiteral("PosY"), reg::Value::binary(Bytes(Y)));
    H.flush();
}

// A missing root key counts as no stored views, so a test can compare with an empty list whether
// or not the key itself exists.
QStringList StoredKeys()
{
    reg::Hive& H = reg::hive(reg::Root::CurrentUser);
    return H.keyExists(Root) ? H.subKeyNames(Root) : QStringList();
}

// The save hook is static and outlives a test. TearDown clears it even when an ASSERT leaves the
// test body early, so a throwing hook can't break off the saves of later tests.
class MapStatesTest : public ::testing::Test {
protected:
    testsupport::ScopedRegistryDir registry;
    void TearDown() override { TMapStates::SetSaveStepHook(nullptr); }
};

} // namespace

TEST_F(MapStatesTest, KeysIgnoreCaseAndSlashes)
{
    TMapStates States;
    // Upper and lower case fall together, and so do slash, backslash and underscore, so the
    // spellings below all reach this one view.
    States.SetState(QStringLiteral("/maps/Harbour.kor"), 25000, 53.5, 9.9);
    int32_t Scale = 0;
    double X = 0, Y = 0;
    EXPECT_TRUE(States.GetState(QStringLiteral("/Maps/harbour.kor"), Scale, X, Y));
    EXPECT_TRUE(States.GetState(QStringLiteral("\\MAPS\\HARBOUR.KOR"), Scale, X, Y));
    EXPECT_TRUE(States.GetState(QStringLiteral("_maps_harbour.kor"), Scale, X, Y));
    EXPECT_EQ(Scale, 25000);
    EXPECT_EQ(X, 53.5);
    EXPECT_EQ(Y, 9.9);
    // A second SetState under another spelling replaces the values but not the name: the subkey
    // saved below still has the capital H of the first call.
    States.SetState(QStringLiteral("/Maps/harbour.kor"), 10000, 1, 2);
    EXPECT_EQ(States.Count(), 1);
    States.SaveToRegistry();
    EXPECT_EQ(StoredKeys(), QStringList{QStringLiteral("_maps_Harbour.kor")});
    TMapStates Again;
    EXPECT_TRUE(Again.GetState(QStringLiteral("/MAPS/HARBOUR.kor"), Scale, X, Y));
    EXPECT_EQ(Scale, 10000);
    EXPECT_FALSE(Again.GetState(QStringLiteral("/maps/other.kor"), Scale, X, Y));
    EXPECT_EQ(Scale, 10000); // untouched
}

TEST_F(MapStatesTest, LayersOnlyBesideAView)
{
    TMapStates States;
    // Layers for a key without a view are dropped and create no view. The failed GetLayers empties
    // its output, whereas a failed GetState leaves its outputs as they were.
    States.SetLayers(QStringLiteral("a.kor"), QStringLiteral("Wege"));
    QString Layers = QStringLiteral("x");
    EXPECT_FALSE(States.GetLayers(QStringLiteral("a.kor"), Layers));
    EXPECT_TRUE(Layers.isEmpty());
    EXPECT_EQ(States.Count(), 0);

    States.SetState(QStringLiteral("a.kor"), 1, 2, 3);
    States.SetLayers(QStringLiteral("A.KOR"), QStringLiteral("Wege\tSeen"));
    States.SaveToRegistry();
    TMapStates Again;
    EXPECT_TRUE(Again.GetLayers(QStringLiteral("a.kor"), Layers));
    EXPECT_EQ(Layers, QStringLiteral("Wege\tSeen"));
    // Deleting a view takes its layers with it.
    Again.DeleteState(QStringLiteral("a.kor"));
    EXPECT_FALSE(Again.GetLayers(QStringLiteral("a.kor"), Layers));
}

TEST_F(MapStatesTest, ThirtyDaysKeptThirtyOnePurged)
{
    const TDateTime Now = LocalNow();
    // An age of 30.5 days must stay and 31.2 must go. Neither sits right on a whole day, so the
    // time that passes between here and the save can't tip the result.
    Store(QStringLiteral("kept"), Now - 30.5);
    Store(QStringLiteral("gone"), Now - 31.2);
    Store(QStringLiteral("fresh"), Now - 1);
    {
        TMapStates States;
        // Loading alone drops nothing: the view of 31.2 days is still counted here.
        EXPECT_EQ(States.Count(), 3);
    } // the end drops old views and saves
    // The comparison depends on order: the names are expected alphabetically, although "kept" was
    // written first.
    EXPECT_EQ(StoredKeys(), (QStringList{QStringLiteral("fresh"), QStringLiteral("kept")}));
}

TEST_F(MapStatesTest, WronglyTypedSubkeyIgnoredAndGoneAtNextSave)
{
    const TDateTime Now = LocalNow();
    Store(QStringLiteral("good"), Now);
    Store(QStringLiteral("noscale"), Now);
    Store(QStringLiteral("textpos"), Now);
    reg::Hive& H = reg::hive(reg::Root::CurrentUser);
    // One view lacks a value and the other has text where eight bytes belong. Either is enough to
    // make the whole view unreadable, not just the one value.
    H.deleteValue(Root + QStringLiteral("\\noscale"), QStringLiteral("Scale"));
    H.setValue(Root + QStringLiteral("\\textpos"), QStringLiteral("PosX"), reg::Value::string(QStringLiteral("50")));
    H.flush();
    TMapStates States;
    EXPECT_EQ(States.Count(), 1);
    int32_t Scale = 0;
    double X = 0, Y = 0;
    EXPECT_FALSE(States.GetState(QStringLiteral("noscale"), Scale, X, Y));
    States.SaveToRegistry();
    EXPECT_EQ(StoredKeys(), QStringList{QStringLiteral("good")});
}

TEST_F(MapStatesTest, BrokenOffSaveLeavesPreviousOrNewViews)
{
    const TDateTime Now = LocalNow();
    Store(QStringLiteral("old1"), Now, 1);
    Store(QStringLiteral("old2"), Now, 2);
    // Break the save off before each of its subkey writes in turn; whatever is flushed
    // afterwards must read as the complete old or the complete new set.
    for (int Break = 0;; ++Break) {
        // Stays false once Break exceeds the last step number of the save. That round has saved
        // undisturbed, and the loop ends with every earlier step tried.
        bool Broke = false;
        {
            TMapStates States;
            States.SetState(QStringLiteral("new"), 3, 0, 0);
            TMapStates::SetSaveStepHook([&](int Step) {
                if (Step == Break) {
                    Broke = true;
                    throw Exception(QStringLiteral("killed"));
                }
            });
            // The hook's exception must not come out of this call, or the test would end here as
            // failed.
            States.SaveToRegistry();
            // Cleared at once, so that the later save through Loaded and the saves in both
            // destructors run to their end.
            TMapStates::SetSaveStepHook(nullptr);
            reg::hive(reg::Root::CurrentUser).flush(); // someone else writes the hive
            TMapStates Loaded;
            int32_t Scale = 0;
            double X = 0, Y = 0;
            EXPECT_TRUE(Loaded.GetState(QStringLiteral("old1"), Scale, X, Y)) << Break;
            EXPECT_TRUE(Loaded.GetState(QStringLiteral("old2"), Scale, X, Y)) << Break;
            EXPECT_TRUE(Loaded.Count() == 2 || Loaded.Count() == 3) << Break;
            if (!Broke) {
                EXPECT_EQ(Loaded.Count(), 3);
            }
            // The store's own destructor saves completely again.
            Loaded.DeleteState(QStringLiteral("new"));
            Loaded.SaveToRegistry();
            // States still holds "new" and saves when it is destroyed, after Loaded. Without this
            // the view would return, and the next round would start with three views and couldn't
            // tell the old set from the new one.
            States.DeleteState(QStringLiteral("new"));
        }
        if (!Broke)
            break;
        // Ends the test as failed if saves are still being broken off at step 20, instead of
        // looping for ever.
        ASSERT_LT(Break, 20);
    }
}

TEST_F(MapStatesTest, StoresSavingInTurnKeepBothSetsOfViews)
{
    // Both stores are made while the registry is empty, so neither has loaded the other's views.
    // Only merging at the save can bring the two sets together.
    auto Program = std::make_unique<TMapStates>();
    auto Module = std::make_unique<TMapStates>();
    Program->SetState(QStringLiteral("/maps/welt.kor"), 100000, 50, 8);
    Module->SetState(QStringLiteral("{11111111-2222-3333-4444-555555555555}"), 5000, 48, 11);
    Program->SetState(QStringLiteral("shared"), 1, 0, 0);
    Program->SetState(QStringLiteral("mine"), 3, 0, 0);
    // This save comes first. The program's store doesn't know the module's view, so its own save
    // later must keep what it finds in the registry.
    Module.reset(); // a module ends before the program
    // Another store saved a later use of "shared" and an earlier one of "mine": per key
    // the later use wins.
    Store(QStringLiteral("SHARED"), LocalNow() + 0.01, 2);
    // 0.01 of a day is about 14 minutes, far longer than the test runs, so the order of use is
    // clear. This stored use is the earlier one and scale 3 must beat 4; for "shared" the stored
    // use is later and scale 2 wins. The names differ in case, so the merge must match them
    // regardless of it.
    Store(QStringLiteral("Mine"), LocalNow() - 0.01, 4);
    Program.reset();
    TMapStates Loaded;
    int32_t Scale = 0;
    double X = 0, Y = 0;
    EXPECT_TRUE(Loaded.GetState(QStringLiteral("/maps/welt.kor"), Scale, X, Y));
    EXPECT_EQ(Scale, 100000);
    EXPECT_TRUE(Loaded.GetState(QStringLiteral("{11111111-2222-3333-4444-555555555555}"), Scale, X, Y));
    EXPECT_EQ(Scale, 5000);
    EXPECT_TRUE(Loaded.GetState(QStringLiteral("shared"), Scale, X, Y));
    EXPECT_EQ(Scale, 2);
    EXPECT_TRUE(Loaded.GetState(QStringLiteral("mine"), Scale, X, Y));
    EXPECT_EQ(Scale, 3);
}

TEST_F(MapStatesTest, DeletedViewStaysDeletedAfterMerge)
{
    // Two days old, so ageing can't remove it. Only the deletion can, and the merge at the save
    // must not take the view back from the registry.
    Store(QStringLiteral("a.kor"), LocalNow() - 2);
    {
        TMapStates States;
        States.DeleteState(QStringLiteral("a.kor"));
    }
    EXPECT_TRUE(StoredKeys().isEmpty());
}
