#include "app/core/DragObjects.h"

TCursor TXDragObject::GetDragCursor(bool Accepted, int, int)
{
    return Accepted ? DragCursor : crNoDrop;
}

TDragPictures::TDragPictures(QObject* Control, int SeriesCount, const QList<int>& Ids)
    : TXDragObject(Control), SeriesCount(SeriesCount)
{
    this->Ids = Ids;
    this->Ids.detach(); // an own copy, never shared with the caller's array
}

TCursor TDragPictures::GetDragCursor(bool Accepted, int X, int Y)
{
    TCursor Cursor = TXDragObject::GetDragCursor(Accepted, X, Y);
    // A refusing target leaves CopyFlag as the last accepting one set it.
    if (Accepted && OnDragCursor)
        OnDragCursor(this, CopyFlag, Cursor);
    return Cursor;
}

TDragCompositionItems::TDragCompositionItems(QObject* Control, const QList<int>& Positions)
    : TXDragObject(Control), Positions(Positions)
{
    this->Positions.detach();
}
