#pragma once
// Positions on Earth as every reader and the album check them: a latitude or longitude
// that is not finite or lies outside its range is no position, whatever carried it.

#include <QString>

// Why Value cannot be a latitude (degrees, -90 to 90) or a longitude (-180 to 180), as
// "latitude 720 is not a number from -90 to 90"; empty when it can.
QString LatitudeFault(double Value);
QString LongitudeFault(double Value);
// An altitude in metres may be unknown (NaN) but never infinite.
QString AltitudeFault(double Value);
// The first fault of a position; empty when both values can be one.
QString PositionFault(double Latitude, double Longitude);
