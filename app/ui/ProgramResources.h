#pragma once
// The program's own pictures: the logo of the tool panel ("LOGO_40", 40 pixels high) and
// the strip of 100-pixel map icons (the sixth icon list). Drawn once, with the DejaVu font
// where it is installed.

#include <QImage>

class QIcon;

QImage ProgramLogo();
// The camera of the logo: the icon of the program's windows.
QIcon ProgramIcon();
// Cells, left to right: raster map, vector map, drawing (CAD), route with waypoints.
QImage MapIconStrip();
constexpr int MapIconCellSize = 100;
constexpr int MapIconCount = 4;
