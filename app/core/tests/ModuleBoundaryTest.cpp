// Value lists made on one side of a shared-library boundary and used on the other. The
// module links its own copy of the album model, and each side counts the objects its own
// code made and freed: a list must be freed by the code of the side that made it.

#include "app/core/tests/module/ListExchange.h"
#include "model/OrvelaLists.h"
#include "model/OrvelaOptions.h"
#include "platform/com/ComObject.h"
#include "platform/com/ModuleLoader.h"
#include "platform/rtl/BuildInfo.h"

#include <gtest/gtest.h>

namespace {

class ModuleBoundary : public ::testing::Test {
protected:
    void SetUp() override
    {
        library_.Load(platform::buildinfo::BinDir() + QStringLiteral("/" APP_TESTS_LIST_MODULE));
        module_ = GetModuleEntry<IListExchange>(library_, "GetListExchange");
        ASSERT_TRUE(module_);
        moduleBaseline_ = module_->LiveObjects();
        hostBaseline_ = HostLive();
    }

    void TearDown() override
    {
        if (module_) {
            // Everything the module made has been freed again, by the module.
            EXPECT_EQ(module_->LiveObjects(), moduleBaseline_);
            EXPECT_EQ(HostLive(), hostBaseline_);
            module_.Reset();
        }
        library_.Unload();
    }

    static long HostLive() { return platform::com::ModuleObjectCount().load(); }

    TModuleLibrary library_;
    ComPtr<IListExchange> module_;
    long moduleBaseline_ = 0;
    long hostBaseline_ = 0;
};

} // namespace

TEST_F(ModuleBoundary, IntListsTravelBothWays)
{
    auto mine = TOrvelaIntList::Create(true);
    for (int v : {3, -1, 7})
        mine->Add(v);
    EXPECT_EQ(HostLive(), hostBaseline_ + 1);
    {
        ComPtr<IOrvelaIntList> theirs = module_->ReversedInts(mine.Get());
        EXPECT_EQ(module_->LiveObjects(), moduleBaseline_ + 1);
        EXPECT_EQ(HostLive(), hostBaseline_ + 1); // made by the module, counted there
        ASSERT_EQ(theirs->GetCount(), 3);
        EXPECT_EQ(theirs->GetItem(0), 7);
        EXPECT_EQ(theirs->GetItem(2), -1);
        EXPECT_EQ(theirs->Equals(mine.Get()), WordFalse);
        EXPECT_EQ(theirs->CountCommon(mine.Get()), 3);
        // The module's array variant arrives as a copy of its own.
        const Variant array = theirs->GetAsVariant();
        EXPECT_EQ(array.Array().Get({0}).AsInteger(), 7);
        mine->AddList(theirs.Get());
        EXPECT_EQ(mine->GetCount(), 3);
        module_->AddTo(mine.Get(), 100);
        EXPECT_EQ(mine->IndexOf(100), 3);
    }
    EXPECT_EQ(module_->LiveObjects(), moduleBaseline_);
}

TEST_F(ModuleBoundary, FloatDateTimeAndStringLists)
{
    auto floats = TOrvelaFloatList::Create(false);
    floats->Add(48.137);
    floats->Add(11.575);
    auto dates = TOrvelaDateTimeList::Create(false);
    dates->Add(39233.5);
    auto strings = TOrvelaStringList::Create(false, true);
    strings->Add(QStringLiteral("Łódź"));
    strings->Add(QStringLiteral("Äpfel"));
    {
        ComPtr<IOrvelaFloatList> f = module_->ReversedFloats(floats.Get());
        ComPtr<IOrvelaDateTimeList> d = module_->ReversedDateTimes(dates.Get());
        ComPtr<IOrvelaStringList> s = module_->ReversedStrings(strings.Get());
        EXPECT_EQ(module_->LiveObjects(), moduleBaseline_ + 3);
        EXPECT_EQ(f->GetItem(0), 11.575);
        EXPECT_EQ(d->GetItem(0), 39233.5);
        EXPECT_EQ(s->GetItem(0), QStringLiteral("Äpfel"));
        EXPECT_EQ(s->GetItem(1), QStringLiteral("Łódź"));
        strings->Assign(s.Get());
        EXPECT_EQ(strings->GetItem(1), QStringLiteral("Łódź"));
        EXPECT_FALSE(ComPtr<IOrvelaFloatList>(f).As<IOrvelaIntList>());
    }
    EXPECT_EQ(module_->LiveObjects(), moduleBaseline_);
}

TEST_F(ModuleBoundary, AHostListKeptByTheModuleIsFreedByTheHost)
{
    {
        auto mine = TOrvelaIntList::Create(false);
        module_->Keep(mine.Get());
    }
    // Only the module's reference is left; the list lives on.
    EXPECT_EQ(HostLive(), hostBaseline_ + 1);
    EXPECT_EQ(module_->LiveObjects(), moduleBaseline_);
    module_->Drop();
    EXPECT_EQ(HostLive(), hostBaseline_);
}

TEST_F(ModuleBoundary, SearchOptionsMadeByTheModule)
{
    auto mine = TOrvelaSearchOptions::Create();
    mine->SetName(QStringLiteral("Äpfel 'rot'"));
    mine->GetTags()->Add(4);
    {
        ComPtr<IOrvelaSearchOptions> theirs = module_->SearchOptionsFromXml(mine->GetAsXML());
        EXPECT_GT(module_->LiveObjects(), moduleBaseline_);
        EXPECT_EQ(theirs->GetName(), QStringLiteral("Äpfel 'rot'"));
        ComPtr<IOrvelaIntList> tags = theirs->GetTags();
        EXPECT_EQ(tags->Equals(mine->GetTags().Get()), WordTrue);
        theirs.Reset();
        // The module's tag list outlives its search options while the host holds it.
        EXPECT_EQ(tags->GetItem(0), 4);
    }
    EXPECT_EQ(module_->LiveObjects(), moduleBaseline_);
}
