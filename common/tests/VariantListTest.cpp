/*
 * Checks that TVariantList stores values with integer tags and hands out independent copies.
 * Values go in through Add, AddTagged or Assign and are read back with GetItem, so changing the
 * original or a fetched value must not reach the stored item.
 */
#include "common/base/XClasses.h"

#include <gtest/gtest.h>

TEST(TVariantList, AddKeepsCopiesAndTags)
{
    TVariantList list;
    QString text = QStringLiteral("Alpha");
    EXPECT_EQ(list.Add(Variant(text)), 0);
    EXPECT_EQ(list.AddTagged(Variant(int32_t(7)), 42), 1);
    EXPECT_EQ(list.AddTagged(Variant::Null(), -3), 2);
    text = QStringLiteral("changed");
    ASSERT_EQ(list.Count(), 3);

    Variant v;
    list.GetItem(0, v);
    EXPECT_EQ(v, Variant("Alpha"));
    // An item added without a tag has tag 0.
    EXPECT_EQ(list.GetTag(0), 0);
    list.GetItem(1, v);
    EXPECT_EQ(v.VarType(), VT_I4);
    EXPECT_EQ(v.AsInteger(), 7);
    EXPECT_EQ(list.GetTag(1), 42);
    list.GetItem(2, v);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(list.GetTag(2), -3);
}

TEST(TVariantList, ArraysAreCopiedNotShared)
{
    TVariantList list;
    SafeArray a = SafeArray::Create1(VT_I4, 1, 2);
    a.Put({1}, Variant(int32_t(5)));
    list.Add(Variant(a));

    Variant got;
    list.GetItem(0, got);
    // Writes into the fetched array only; the second GetItem must still find 5.
    got.Array().Put({1}, Variant(int32_t(99)));
    Variant again;
    list.GetItem(0, again);
    EXPECT_EQ(again.Array().Get({1}).AsInteger(), 5);
}

TEST(TVariantList, AssignReplacesWithCopies)
{
    TVariantList source, target;
    source.AddTagged(Variant(1.5), 1);
    source.AddTagged(Variant("x"), 2);
    target.Add(Variant(true));
    target.Assign(source);
    ASSERT_EQ(target.Count(), 2);
    Variant v;
    target.GetItem(1, v);
    EXPECT_EQ(v, Variant("x"));
    EXPECT_EQ(target.GetTag(1), 2);
    source.Clear();
    EXPECT_EQ(target.Count(), 2);

    target.Assign(target); // assigning itself keeps the items
    EXPECT_EQ(target.Count(), 2);
}

TEST(TVariantList, BadIndexRaisesListError)
{
    TVariantList list;
    list.Add(Variant(int32_t(1)));
    Variant v;
    // With one item only index 0 is valid, so 1 is the first index past the end.
    for (int bad : {-1, 1, 5}) {
        try {
            list.GetItem(bad, v);
            // Reached only if GetItem did not throw.
            FAIL() << bad;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (%1)").arg(bad));
        }
        EXPECT_THROW(list.GetTag(bad), EListError);
    }
}
