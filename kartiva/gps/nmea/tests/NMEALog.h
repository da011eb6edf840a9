#pragma once
// Composed NMEA streams for the tests: cycles of a moving receiver with the positions and
// UTC times each sentence carries, and the reading of NMEA numbers as degrees.

#include "kartiva/gps/nmea/NMEAComposer.h"
#include "kartiva/gps/nmea/tests/ReceiverFake.h"

#include <QDateTime>

#include <cmath>
#include <vector>

namespace nmealog {

struct TFix {
    QDateTime Utc;
    double Lat, Lon;
};

struct TLog {
    QByteArray Text;
    std::vector<TFix> Fixes; // one per RMC and GGA, in order
};

// cycles full cycles from start, the receiver moving 0.001 degrees north-east per cycle
// from (lat, lon).
inline TLog Compose(int cycles, QDateTime start, double lat, double lon)
{
    ComPtr<TReceiverFake> r(new TReceiverFake);
    r->Features = kAllFeatures;
    r->Status = 2;
    r->Quality = 1;
    r->SatsForFix = 6;
    r->SatsInView = 6;
    r->Alt = 250;
    r->Speed = 36;
    r->Track = 45;
    r->PDOP = 2.1f;
    r->HDOP = 1.2f;
    r->VDOP = 1.7f;
    r->Sats = {{2, 30, 40, 35}, {5, 60, 120, 41}, {12, 15, 200, 0}, {19, 80, 300, 44}, {24, 45, 10, 38}, {31, 20, 250, 30}};
    r->Lat = lat;
    r->Lon = lon;
    TLog log;
    QDateTime now = start;
    int steps = 0;
    TNMEACycle cycle(r.Get(), {[&] { return now; }, [&](int ms) { now = now.addMSecs(ms); },
                               [&](const QByteArray& s) {
                                   log.Text += s;
                                   if (s.startsWith("$GPRMC") || s.startsWith("$GPGGA"))
                                       log.Fixes.push_back({now, r->Lat, r->Lon});
                               },
                               [&] {
                                   if (++steps % TNMEACycle::StepCount == 0) {
                                       r->Lat += 0.001;
                                       r->Lon += 0.001;
                                   }
                                   return steps == cycles * TNMEACycle::StepCount;
                               }});
    cycle.Run();
    return log;
}

// ddmm.mmmm (or dddmm.mmmm) as decimal degrees.
inline double Degrees(double nmea)
{
    const double a = std::fabs(nmea);
    const double d = std::trunc(a / 100) + std::fmod(a, 100) / 60;
    return nmea < 0 ? -d : d;
}

} // namespace nmealog
