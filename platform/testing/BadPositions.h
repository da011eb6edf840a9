#pragma once
// The positions that no reader and no album takes, shared by the table tests of the GPX
// reader, the NMEA receiver, the shapefile reader and the album: values that are not
// finite, lie beyond the poles or beyond the date line. Fault is a part of the refusal.

#include <cmath>
#include <limits>

namespace testsupport {

struct TBadPosition {
    const char* Name;
    double Latitude;
    double Longitude;
    const char* Fault;
};

inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline const TBadPosition BadPositions[] = {
    {"NaN latitude", std::numeric_limits<double>::quiet_NaN(), 11.5, "latitude nan"},
    {"+inf latitude", kInf, 11.5, "latitude inf"},
    {"-inf longitude", 47.25, -kInf, "longitude -inf"},
    {"1e308 latitude", 1e308, 11.5, "latitude 1e+308"},
    {"-91 latitude", -91, 11.5, "latitude -91"},
    {"720 longitude", 47.25, 720, "longitude 720"},
};

} // namespace testsupport
