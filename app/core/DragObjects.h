#pragma once
// The drag objects of the album window. Each says what is dragged and from which
// control, and carries only identifiers, so it stays valid whatever the album does while
// the drag lasts; the target looks the objects up on the drop.

#include "controls/base/XDragObject.h"

#include <QList>
#include <functional>

using TCursor = Qt::CursorShape;

class TDragTag : public TXDragObject {
public:
    TDragTag(QWidget* Control, int Id) : TXDragObject(Control), TagId(Id) {}
    int TagId = 0;
};

class TDragFolder : public TXDragObject {
public:
    TDragFolder(QWidget* Control, int Id) : TXDragObject(Control), FolderId(Id) {}
    int FolderId = 0;
};

class TDragRoute : public TXDragObject {
public:
    TDragRoute(QWidget* Control, int Id) : TXDragObject(Control), RouteId(Id) {}
    int RouteId = 0;
};

class TDragProject : public TXDragObject {
public:
    TDragProject(QWidget* Control, int Id) : TXDragObject(Control), ProjectId(Id) {}
    int ProjectId = 0;
};

class TDragWaypoint : public TXDragObject {
public:
    TDragWaypoint(QWidget* Control, int RouteId, int WaypointIndex)
        : TXDragObject(Control), RouteId(RouteId), WaypointIndex(WaypointIndex)
    {
    }
    int RouteId = 0;
    int WaypointIndex = 0; // 0-based in the route's waypoint list
};

class TDragPictures;
using TDragCursorEvent = std::function<void(TDragPictures* Sender, bool& CopyFlag, TCursor& Cursor)>;

class TDragPictures : public TXDragObject {
public:
    // Ids in display order; the object keeps its own copy.
    TDragPictures(QWidget* Control, int SeriesCount, const QList<int>& Ids);

    int GetCount() const { return int(Ids.size()); }
    int GetId(int Index) const { return Ids[Index]; }
    Qt::CursorShape GetDragCursor(bool Accepted, int X, int Y) override;

    QList<int> Ids;
    int SeriesCount = 0;
    bool CopyFlag = false;
    TDragCursorEvent OnDragCursor;
};

class TDragCompositionItems : public TXDragObject {
public:
    // Display positions in ascending order; the object keeps its own copy.
    TDragCompositionItems(QWidget* Control, const QList<int>& Positions);

    int GetCount() const { return int(Positions.size()); }
    int GetPosition(int Index) const { return Positions[Index]; }
    void SetPosition(int Index, int Value) { Positions[Index] = Value; }

    QList<int> Positions;
};
