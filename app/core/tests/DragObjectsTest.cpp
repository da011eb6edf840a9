/*
 * Builds the drag payload objects directly, with a widget or null as source, and reads back what
 * they hold; no drag is started. The cursor checks stand in for a drop target by passing the
 * accept flag by hand to GetDragCursor. What a handler sets there is then looked for in the
 * returned cursor and in the object's CopyFlag.
 */
#include "app/core/DragObjects.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

TEST(DragObjectsTest, IdsAreOwnCopies)
{
    QWidget Source;
    QList<int> Ids{4, 8, 15};
    TDragPictures Drag(&Source, 1, Ids);
    // Changing and lengthening the caller's list must not reach the object: sharing it would give
    // a count of 4 and a first id of 99.
    Ids[0] = 99;
    Ids.append(16);
    EXPECT_EQ(Drag.GetCount(), 3);
    EXPECT_EQ(Drag.GetId(0), 4);
    EXPECT_EQ(Drag.SeriesCount, 1);
    EXPECT_EQ(Drag.Control(), &Source);
    EXPECT_FALSE(Drag.CopyFlag);
    EXPECT_EQ(TDragPictures(&Source, 0, {}).GetCount(), 0);

    QList<int> Positions{2, 5};
    TDragCompositionItems Items(&Source, Positions);
    Positions[1] = 0;
    EXPECT_EQ(Items.GetPosition(1), 5);
    Items.SetPosition(1, 3);
    EXPECT_EQ(Items.GetPosition(1), 3);
    EXPECT_EQ(Positions[1], 0);
}

TEST(DragObjectsTest, CursorRuleAndCopyFlag)
{
    TDragPictures Plain(nullptr, 0, {1});
    EXPECT_EQ(Plain.GetDragCursor(true, 0, 0), Qt::DragMoveCursor);
    EXPECT_EQ(Plain.GetDragCursor(false, 0, 0), Qt::ForbiddenCursor);
    EXPECT_FALSE(Plain.CopyFlag);

    TDragPictures Drag(nullptr, 0, {1, 2});
    int Calls = 0;
    // The handler writes through references: its cursor becomes the return value and its flag ends
    // up in Drag.CopyFlag.
    Drag.OnDragCursor = [&](TDragPictures* Sender, bool& CopyFlag, TCursor& Cursor) {
        EXPECT_EQ(Sender, &Drag);
        ++Calls;
        CopyFlag = true;
        Cursor = Qt::CrossCursor;
    };
    EXPECT_EQ(Drag.GetDragCursor(true, 5, 5), Qt::CrossCursor);
    EXPECT_TRUE(Drag.CopyFlag);
    // A refusing target leaves the flag as the accepting one set it.
    EXPECT_EQ(Drag.GetDragCursor(false, 6, 6), Qt::ForbiddenCursor);
    EXPECT_TRUE(Drag.CopyFlag);
    // Two queries but one call, so the handler runs for an accepting target and is passed over for
    // a refusing one.
    EXPECT_EQ(Calls, 1);
}

TEST(DragObjectsTest, IdentifierObjects)
{
    TDragWaypoint Waypoint(nullptr, 12, 3);
    Waypoint.DragCursor = Qt::PointingHandCursor;
    EXPECT_EQ(Waypoint.GetDragCursor(true, 0, 0), Qt::PointingHandCursor);
    EXPECT_EQ(Waypoint.RouteId, 12);
    EXPECT_EQ(Waypoint.WaypointIndex, 3);
    EXPECT_EQ(TDragTag(nullptr, 5).TagId, 5);
    EXPECT_EQ(TDragFolder(nullptr, 6).FolderId, 6);
    EXPECT_EQ(TDragRoute(nullptr, 7).RouteId, 7);
    EXPECT_EQ(TDragProject(nullptr, 8).ProjectId, 8);
    const std::unique_ptr<TXDragObject> Base = std::make_unique<TDragFolder>(nullptr, 1);
    // Behind the base pointer the payload kind is found by dynamic_cast, which needs separate
    // classes for folder and tag.
    EXPECT_NE(dynamic_cast<TDragFolder*>(Base.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TDragTag*>(Base.get()), nullptr);
}
