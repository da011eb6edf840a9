// The id conversion lists of an album transfer.

#include "app/import/ConversionLists.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

TEST(ConversionListsTest, DuplicateOnOneLevelIsRefused)
{
    TIndexConversionList list;
    list.Add(5);
    // Caught by hand because the text of the message is checked too, not just the type of the
    // exception.
    try {
        list.Add(5);
        FAIL() << "duplicate accepted";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Node with source index '5' already exists"));
    }
    // The refused id has left nothing behind in the list.
    EXPECT_EQ(list.Count(), 1);
    // A child level may hold its parent level's id.
    TIndexConversionNode* child = list.Items(0)->Children().Add(5);
    EXPECT_EQ(child->SourceId(), 5);
    EXPECT_EQ(list.CountAll(), 2);

    TPictureConversionList pictures;
    pictures.Add(7);
    // The picture list keeps the same rule as the index list.
    EXPECT_THROW(pictures.Add(7), Exception);
    EXPECT_EQ(pictures.Count(), 1);
}

TEST(ConversionListsTest, FindRecursiveTakesFirstSubtreeInOrder)
{
    TIndexConversionList list;
    list.Add(1);
    // The node pointers are used after further Add calls, so a list must not move its nodes when
    // it grows.
    TIndexConversionNode* second = list.Add(2);
    TIndexConversionNode* third = list.Add(3);
    TIndexConversionNode* inSecond = second->Children().Add(9);
    third->Children().Add(9);
    // Id 9 exists below 2 and below 3; the search goes in list order and meets the one below 2
    // first.
    EXPECT_EQ(list.FindRecursive(9), inSecond);
    EXPECT_EQ(list.FindRecursive(3), third);
    // Find stays on its own level, where 9 does not occur.
    EXPECT_EQ(list.Find(9), nullptr);
    EXPECT_EQ(list.FindRecursive(42), nullptr);
    // Deeper levels are searched completely before the next sibling.
    TIndexConversionNode* deep = list.Items(0)->Children().Add(10)->Children().Add(11);
    EXPECT_EQ(list.FindRecursive(11), deep);
}

TEST(ConversionListsTest, CountAll)
{
    TIndexConversionList empty;
    EXPECT_EQ(empty.CountAll(), 0);
    TIndexConversionList list;
    TIndexConversionNode* first = list.Add(1);
    list.Add(2);
    for (int id : {3, 4, 5})
        first->Children().Add(id);
    // Two nodes on the top level plus three below the first make 5, while Count sees the top level
    // alone.
    EXPECT_EQ(list.CountAll(), 5);
    EXPECT_EQ(list.Count(), 2);
}

TEST(ConversionListsTest, FreshPictureNode)
{
    TPictureConversionList list;
    TPictureConversionNode* node = list.Add(3);
    // A target id of 0 marks a picture that has no counterpart in the target yet.
    EXPECT_EQ(node->TargetId(), 0);
    EXPECT_TRUE(node->Themes().empty());
    EXPECT_EQ(node->Folder, nullptr);
    EXPECT_EQ(node->Route, nullptr);
    EXPECT_EQ(node->Project, nullptr);
    EXPECT_FALSE(node->HasChildren());
    // Members are picture nodes as well.
    TPictureConversionNode* member = node->Members().Add(4);
    EXPECT_EQ(list.FindRecursive(4), member);
    // The member counts as well: one picture plus one member.
    EXPECT_EQ(list.CountAll(), 2);
}
