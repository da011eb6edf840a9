// Feeds arbitrary bytes to the GPS data file reader (GPX and GPSData). Every input must end
// in a load or a clean exception; what was read must write out in both formats and read
// back with the same lists, points and positions.

#include "fuzz/FuzzSupport.h"
#include "kartiva/gps/GPSWaypointFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct TShape {
    QList<int> Counts; // waypoints, then points per route, then points per track
    QList<double> Positions;
};

void AddPoints(IGPSWaypoints* points, TShape& s)
{
    const int32_t n = points->Get_Count();
    s.Counts << n;
    for (int32_t i = 0; i < n; ++i) {
        const ComPtr<IGPSWaypoint> p = points->Get_Waypoint(i);
        s.Positions << p->Get_Latitude() << p->Get_Longitude();
        (void)p->Get_Identifier();
        (void)p->Get_Time();
    }
}

TShape ShapeOf(IGPSWaypointFile* f)
{
    TShape s;
    AddPoints(f->Get_waypoints().Get(), s);
    for (int32_t i = 0, n = f->Get_routes()->Get_Count(); i < n; ++i)
        AddPoints(f->Get_routes()->Get_Route(i)->Get_Points().Get(), s);
    s.Counts << -1;
    for (int32_t i = 0, n = f->Get_trackLogs()->Get_Count(); i < n; ++i)
        AddPoints(f->Get_trackLogs()->Get_TrackLog(i)->Get_Points().Get(), s);
    return s;
}

bool Same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= 1e-13 * std::max(1.0, std::fabs(a)); // 15 significant digits
}

void CheckRoundTrip(IGPSWaypointFile* f, const TShape& before, const QString& path, GPSFileFormat format)
{
    f->SaveAs(path, format);
    ComPtr<IGPSWaypointFile> again(new TGPSWaypointFile);
    if (again->Load(path) != format)
        std::abort();
    const TShape after = ShapeOf(again.Get());
    if (after.Counts != before.Counts || after.Positions.size() != before.Positions.size())
        std::abort();
    for (qsizetype i = 0; i < before.Positions.size(); ++i)
        if (!Same(before.Positions[i], after.Positions[i]))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& folder = fuzzsupport::ScratchFolder("gps_waypoint_file");
    const QString in = folder + QStringLiteral("/in.gpx");
    fuzzsupport::WriteFile(in, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    ComPtr<IGPSWaypointFile> file(new TGPSWaypointFile);
    GPSFileFormat format = gpsfUnknown;
    try {
        format = file->Load(in);
    } catch (const Exception&) {
        return 0; // unreadable or a value that is no number or time: what was read stays
    }
    if (format == gpsfUnknown)
        return 0;
    const TShape shape = ShapeOf(file.Get());
    CheckRoundTrip(file.Get(), shape, folder + QStringLiteral("/out.gpx"), gpsfGPX);
    CheckRoundTrip(file.Get(), shape, folder + QStringLiteral("/out.ovw"), gpsfKor);
    return 0;
}
