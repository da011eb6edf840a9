#pragma once
// The drag objects of the album window. Each says what is dragged and from which
// control, and carries only identifiers, so it stays valid whatever the album does while
// the drag lasts; the target looks the objects up on the drop.

#include "platform/rtl/Classes.h"

#include <QList>
#include <functional>

class QObject;

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;

// The drag object of the shared controls: the source control, the drag cursor and the
// cursor rule (the drag cursor over an accepting target, the no-drop cursor elsewhere).
class TXDragObject : public TObject {
public:
    explicit TXDragObject(QObject* Control) : Control(Control) {}
    virtual TCursor GetDragCursor(bool Accepted, int X, int Y);

    QObject* Control = nullptr;
    TCursor DragCursor = crDrag;
};

class TDragTag : public TXDragObject {
public:
    TDragTag(QObject* Control, int Id) : TXDragObject(Control), TagId(Id) {}
    int TagId = 0;
};

class TDragFolder : public TXDragObject {
public:
    TDragFolder(QObject* Control, int Id) : TXDragObject(Control), FolderId(Id) {}
    int FolderId = 0;
};

class TDragRoute : public TXDragObject {
public:
    TDragRoute(QObject* Control, int Id) : TXDragObject(Control), RouteId(Id) {}
    int RouteId = 0;
};

class TDragProject : public TXDragObject {
public:
    TDragProject(QObject* Control, int Id) : TXDragObject(Control), ProjectId(Id) {}
    int ProjectId = 0;
};

class TDragWaypoint : public TXDragObject {
public:
    TDragWaypoint(QObject* Control, int RouteId, int WaypointIndex)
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
    TDragPictures(QObject* Control, int SeriesCount, const QList<int>& Ids);

    int GetCount() const { return int(Ids.size()); }
    int GetId(int Index) const { return Ids[Index]; }
    TCursor GetDragCursor(bool Accepted, int X, int Y) override;

    QList<int> Ids;
    int SeriesCount = 0;
    bool CopyFlag = false;
    TDragCursorEvent OnDragCursor;
};

class TDragCompositionItems : public TXDragObject {
public:
    // Display positions in ascending order; the object keeps its own copy.
    TDragCompositionItems(QObject* Control, const QList<int>& Positions);

    int GetCount() const { return int(Positions.size()); }
    int GetPosition(int Index) const { return Positions[Index]; }
    void SetPosition(int Index, int Value) { Positions[Index] = Value; }

    QList<int> Positions;
};
