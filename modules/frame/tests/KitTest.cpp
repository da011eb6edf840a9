// The kit's recording fakes as module tests use them: the picture cache counting locks
// taken on the item runner's threads, the callback clamping, map entries read through the
// frame's list helper, and the coordinate converter found by its class.

#include "modules/frame/ItemRunner.h"
#include "modules/frame/OutputModule.h"
#include "modules/frame/tests/kit/KitFakes.h"

#include <gtest/gtest.h>

using namespace frametest;

// The jobs lock and unlock pictures from six threads at once, so the totals only come out right if
// the fake loader counts correctly under concurrent calls.
TEST(KitTest, PictureLocksTakenOnTheRunnersThreadsAreCountedAndGivenBack)
{
    ComPtr<TCountingObjectLoader> loader(new TCountingObjectLoader());
    // Keys 1 to 30 get widths 41 to 70. Item 0 asks for key 1 and reads 41, while item 30 asks for
    // key 31, which was not added.
    for (int key = 1; key <= 30; ++key)
        loader->Add(2, key, 40 + key, 30);
    TItemRunner runner(6);
    QList<int> widths;
    EXPECT_TRUE(runner.Run<int>(
        31,
        [&](int Index) {
            // Item 30 has no picture in the cache.
            TObject* object = loader->GetObject(2, Variant(int32_t(Index + 1)), true);
            // A missing picture comes back as null, and dynamic_cast of null gives null, so the
            // width falls to 0.
            auto* picture = dynamic_cast<TKorGraphic*>(object);
            const int width = picture ? picture->GetWidth() : 0;
            // Only a picture that was received is given back, after its width has been read.
            // Unlocking the missing one would count as a stray unlock.
            if (picture)
                loader->UnlockObject(2, Variant(int32_t(Index + 1)));
            return width;
        },
        [&](int, int& Width) { widths << Width; }));
    EXPECT_EQ(widths.first(), 41);
    EXPECT_EQ(widths.last(), 0);
    // The miss counts as a request but takes no lock, hence 31 against 30.
    EXPECT_EQ(loader->Requests, 31);
    EXPECT_EQ(loader->Locks, 30);
    EXPECT_EQ(loader->Unlocks, 30);
    EXPECT_EQ(loader->HeldLocks(), 0);
    // Every lock on key 1 is already given back, so this extra call is counted as stray.
    loader->UnlockObject(2, Variant(int32_t(1)));
    EXPECT_EQ(loader->StrayUnlocks, 1);
}

TEST(KitTest, CallbackMapEntriesAndConverter)
{
    ComPtr<TRecordingCallback> callback(new TRecordingCallback(4));
    // With four items the valid indexes are 0 to 3, so 9 becomes 3 and -2 becomes 0. With no items
    // there is no valid index and the answer is -1.
    EXPECT_EQ(callback->SetCurrentItem(9), 3);
    EXPECT_EQ(callback->SetCurrentItem(-2), 0);
    EXPECT_EQ(ComPtr<TRecordingCallback>(new TRecordingCallback(0))->SetCurrentItem(1), -1);
    // The clamped values are recorded, not the ones passed in.
    EXPECT_EQ(callback->Shown, (QList<int>{3, 0}));

    ComPtr<TRecordingMapEntry> alps(new TRecordingMapEntry(QStringLiteral("alpen.kor"), TMapBox{10, 47, 12, 48}));
    ComPtr<TRecordingMapEntry> world(new TRecordingMapEntry(QStringLiteral("welt.kor"), TMapBox{-180, -90, 180, 90}));
    ComPtr<TXInterfaceList> list = InterfaceList({alps.Get(), world.Get()});
    const std::vector<ComPtr<IMapEntry>> entries = InterfacesOf<IMapEntry>(list.Get());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]->GetFileName(), QStringLiteral("welt.kor"));
    EXPECT_TRUE(entries[0]->GetMapObject());
    // Each entry lists only the one call made on it above, so building the list and reading it
    // back called none of the recorded methods.
    EXPECT_EQ(alps->Calls, QStringList{"GetMapObject"});
    EXPECT_EQ(world->Calls, QStringList{"GetFileName"});
    EXPECT_TRUE(InterfacesOf<IMapEntry>(nullptr).empty());

    // Has to exist before Create, which finds the converter through the class it registers. Made
    // keeps the converters created.
    TScopedCoordConvClass converters;
    ComPtr<ICoordConv> conv = CoCoordConv::Create();
    ASSERT_TRUE(conv);
    ASSERT_EQ(converters.Made.size(), 1u);
    double x = 0, y = 0, z = 0;
    EXPECT_FALSE(conv->TransformFromWGS84(47.4, 11.0, 700, x, y, z)); // not configured yet
    EXPECT_TRUE(conv->ConfigTransformerFromEPSG(QStringLiteral("25832"), true));
    EXPECT_TRUE(conv->TransformFromWGS84(47.4, 11.0, 700, x, y, z));
    EXPECT_NEAR(y, 47.4 * 111000.0, 1e-6);
    // The refused first transform is recorded too, so the list shows the order of all three calls.
    EXPECT_EQ(converters.Made[0]->Calls, (QStringList{"from 47.4 11", "config 25832", "from 47.4 11"}));
}
