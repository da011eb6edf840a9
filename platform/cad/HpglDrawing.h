#pragma once
// HPGL plot files as drawings: a small interpreter of the instructions plot files use most
// (IN, SP, PU, PD, PA, PR, CI, AA, AR, LB, LT, SC, PS). Coordinates are plotter units,
// Y growing upwards; the layers are the pens used ("Pen n"). Other instructions are
// skipped. Exposed for the tests and the fuzz target.

#include "platform/cad/CadDrawing.h"

#include <QByteArray>
#include <QPointF>
#include <QPolygonF>

namespace platform::cad {

struct HpglItem {
    enum Kind { Path, Label } What = Path;
    int Pen = 1;
    int LineType = -1; // -1 solid
    QPolygonF Points;  // plotter units
    QString Text;      // labels: at Points[0]
    double TextHeight = 0;
};

// A file holds at most this many points; a larger one is refused.
constexpr qsizetype MaxHpglPoints = qsizetype(8) << 20;

// Parses the instructions; raises ECadError when nothing is drawn or the file is too large.
std::vector<HpglItem> ParseHpgl(const QByteArray& Data);

std::unique_ptr<Drawing> CreateHpglDrawing();

} // namespace platform::cad
