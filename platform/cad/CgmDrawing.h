#pragma once
// CGM metafiles in their binary encoding as drawings: the common elements (polylines,
// disjoint polylines, polygons, circles, text, line, fill and text colours, indexed or
// direct, the colour table, interior style and the VDC extent) with the default integer
// VDC of 16 bits. Any other graphical element, another VDC type or precision, the clear-
// text encoding and escapes are refused. Exposed for the tests and the fuzz target.

#include "platform/cad/CadDrawing.h"

#include <QByteArray>
#include <QColor>
#include <QPolygonF>

namespace platform::cad {

struct CgmItem {
    enum Kind { Polyline, Polygon, Text } What = Polyline;
    QPolygonF Points; // VDC; text: its position
    QColor Line;      // pen (polylines, outlines), text colour for text
    QColor Fill;      // invalid: not filled
    QString Words;
    double TextHeight = 0;
};

struct CgmPicture {
    QRectF Extent; // VDC extent, or the box of what is drawn without one
    std::vector<CgmItem> Items;
};

// Raises ECadError for what is refused and for a file that ends inside an element.
CgmPicture ParseCgm(const QByteArray& Data);

std::unique_ptr<Drawing> CreateCgmDrawing();

} // namespace platform::cad
