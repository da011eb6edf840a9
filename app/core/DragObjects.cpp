#include "app/core/DragObjects.h"

TDragPictures::TDragPictures(QWidget* Control, int SeriesCount, const QList<int>& Ids)
    : TXDragObject(Control), SeriesCount(SeriesCount)
{
    this->Ids = Ids;
    this->Ids.detach(); // an own copy, never shared with the caller's array
}

Qt::CursorShape TDragPictures::GetDragCursor(bool Accepted, int X, int Y)
{
    TCursor Cursor = TXDragObject::GetDragCursor(Accepted, X, Y);
    // A refusing target leaves CopyFlag as the last accepting one set it.
    if (Accepted && OnDragCursor)
        OnDragCursor(this, CopyFlag, Cursor);
    return Cursor;
}

TDragCompositionItems::TDragCompositionItems(QWidget* Control, const QList<int>& Positions)
    : TXDragObject(Control), Positions(Positions)
{
    this->Positions.detach();
}
