/*
 * Paints the two drag cursors on 32 by 32 pixmaps and hands them out by number. The table is
 * filled at the first call, which must come after the application object exists, because pixmaps
 * need it.
 */
#include "app/ui/AlbumCursors.h"

#include <QPainter>
#include <QPixmap>

#include <map>

namespace {

QPixmap Canvas()
{
    QPixmap P(32, 32);
    // A new pixmap has undefined content.
    P.fill(Qt::transparent);
    return P;
}

void Arrow(QPainter& G)
{
    const QPointF Shape[] = {{1, 1}, {1, 17}, {5, 13}, {8, 20}, {10, 19}, {7, 12}, {12, 12}};
    G.setPen(QPen(Qt::white, 1));
    G.setBrush(Qt::black);
    G.drawPolygon(Shape, 7);
}

QCursor DragCopy()
{
    QPixmap P = Canvas();
    {
        // The inner block ends the painter before the pixmap goes into the cursor.
        QPainter G(&P);
        G.setRenderHint(QPainter::Antialiasing);
        Arrow(G);
        G.setPen(QPen(Qt::black, 1));
        G.setBrush(Qt::white);
        G.drawRect(15, 17, 12, 12);
        G.drawLine(21, 19, 21, 27);
        G.drawLine(17, 23, 25, 23);
    }
    // The hot spot 1, 1 is the tip of the arrow polygon.
    return QCursor(P, 1, 1);
}

QCursor DragPosition()
{
    QPixmap P = Canvas();
    {
        QPainter G(&P);
        G.setRenderHint(QPainter::Antialiasing);
        // White lines three wide under black ones one wide leave a light edge on both sides.
        G.setPen(QPen(Qt::white, 3));
        G.drawLine(16, 2, 16, 30);
        G.drawLine(2, 16, 30, 16);
        G.setPen(QPen(Qt::black, 1));
        G.drawLine(16, 2, 16, 30);
        G.drawLine(2, 16, 30, 16);
        G.setBrush(QColor(155, 25, 40));
        G.drawEllipse(QPointF(16, 16), 4, 4);
    }
    return QCursor(P, 16, 16);
}

} // namespace

const QCursor& AlbumScreenCursor(int Number)
{
    // Made once, at the first use, like the unit's start-up registration.
    static const std::map<int, QCursor> Cursors = {{crAlbumDragCopy, DragCopy()},
                                                   {crAlbumDragPosition, DragPosition()}};
    static const QCursor Arrow(Qt::ArrowCursor);
    auto It = Cursors.find(Number);
    return It == Cursors.end() ? Arrow : It->second;
}
