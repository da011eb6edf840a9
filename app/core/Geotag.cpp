/*
 * Finds a picture's position on a route's track by time, and derives the clock offset from
 * pictures whose position is known. Points are added to TGeotagTrack first; Locate then shifts the
 * date by the offset and interpolates between the two points around it. TimeDifference goes the
 * other way, from position to track time, and AutomaticGeotagOffset averages its results into an
 * offset fit for Locate. Dates and offsets are in days, differences in whole milliseconds.
 */
#include "app/core/Geotag.h"

#include <QRegularExpression>

#include <algorithm>

#include <cmath>

namespace {

// Longitude difference the short way round, so that a track crossing the 180° meridian
// is not interpolated across the whole globe.
double LongitudeDelta(double From, double To)
{
    // From 179 to -179 the plain difference is -358, which becomes +2.
    double D = To - From;
    if (D > 180)
        D -= 360;
    else if (D < -180)
        D += 360;
    return D;
}

double NormalizeLongitude(double Longitude)
{
    // Keeps the result above -180 and up to 180: 180.5 becomes -179.5. One turn is enough for
    // values interpolated between valid longitudes.
    if (Longitude > 180)
        return Longitude - 360;
    if (Longitude <= -180)
        return Longitude + 360;
    return Longitude;
}

} // namespace

void TGeotagTrack::Add(double Latitude, double Longitude, TDateTime Time)
{
    if (std::isnan(Time) || std::isnan(Latitude) || std::isnan(Longitude))
        return;
    auto Point = std::make_unique<TCoordPoint>(TLatitude(Latitude), TLongitude(Longitude), Time);
    // 12.5 degrees becomes 1250000. TimeDifference has to scale its search position in the same
    // way.
    Point->Element.pixelX = int(std::trunc(Longitude * 100000));
    Point->Element.pixelY = int(std::trunc(Latitude * 100000));
    // Tracks whose time steps back exist (merged or hand-edited routes): they keep the
    // scan for the first point at or after the time.
    if (!points_.empty() && Time < points_.back()->Time)
        ascending_ = false;
    points_.push_back(std::move(Point));
}

TGeotagResult TGeotagTrack::Locate(TDateTime Date, TDateTime Offset) const
{
    TGeotagResult R;
    // Tested before the empty track, so a picture without a date gives Remove even when there are
    // no points.
    if (std::isnan(Date)) {
        R.Outcome = TGeotagOutcome::Remove;
        return R;
    }
    if (points_.empty())
        return R;
    const TDateTime Time = Date + Offset;
    // Index of the first point at or after Time: 0 means not after the start, Count() means past
    // the end, and anything between has a neighbour on both sides.
    const int Idx = FindSegmentByTime(points_, Time, ascending_);
    const TCoordElement* E = nullptr;
    if (Idx == 0) {
        // The tolerance is 30 minutes: a picture 20 minutes before the start gets the first point,
        // one 40 minutes before stays OffTrack.
        if (points_.front()->Time - Time > GeotagEndTolerance)
            return R;
        E = &points_.front()->Element;
    } else if (Idx == Count()) {
        if (Time - points_.back()->Time > GeotagEndTolerance)
            return R;
        E = &points_.back()->Element;
    }
    R.Outcome = TGeotagOutcome::Position;
    if (E) {
        R.Latitude = E->latitude;
        R.Longitude = E->longitude;
        return R;
    }
    const TCoordPoint& L = *points_[size_t(Idx)];
    const TCoordPoint& M = *points_[size_t(Idx) - 1];
    // S runs from the later point L (0) back to the earlier M (1). With M at 10:00, L at 10:10 and
    // Time 10:04, S is 0.6. M lies before Time and L does not, so the divisor is not zero.
    const double S = (Time - L.Time) / (M.Time - L.Time);
    R.Latitude = L.Element.latitude + (M.Element.latitude - L.Element.latitude) * S;
    R.Longitude = NormalizeLongitude(L.Element.longitude + LongitudeDelta(L.Element.longitude, M.Element.longitude) * S);
    return R;
}

bool TGeotagTrack::TimeDifference(double Latitude, double Longitude, TDateTime Date, int64_t& Ms) const
{
    if (std::isnan(Latitude) || std::isnan(Longitude) || std::isnan(Date))
        return false;
    const int Idx = FindNearestTrackSegment(points_, int(std::trunc(Longitude * 100000)),
                                            int(std::trunc(Latitude * 100000)));
    // The index names the second end of the segment, so it needs a point before it.
    if (Idx < 1)
        return false;
    const TCoordPoint& G = *points_[size_t(Idx)];
    const TCoordPoint& H = *points_[size_t(Idx) - 1];
    // The picture projected onto the segment G-H, clamped to its ends; a zero-length
    // segment gives G.
    const double Dy = H.Element.latitude - G.Element.latitude;
    const double Dx = LongitudeDelta(G.Element.longitude, H.Element.longitude);
    const double Len2 = Dx * Dx + Dy * Dy;
    double F = 0;
    if (Len2 > 0) {
        F = ((Latitude - G.Element.latitude) * Dy + LongitudeDelta(G.Element.longitude, Longitude) * Dx) / Len2;
        F = std::clamp(F, 0.0, 1.0);
    }
    // With G at 10:10, H at 10:00 and F 0.25, the estimate is 10:07:30.
    const TDateTime T = G.Time + (H.Time - G.Time) * F;
    Ms = int64_t(std::trunc((T - Date) * GeotagMsPerDay));
    return true;
}

int64_t AverageDifferenceMs(const std::vector<int64_t>& Differences)
{
    if (Differences.empty())
        return 0;
    int64_t Sum = 0;
    for (int64_t D : Differences)
        Sum += D;
    return Sum / int64_t(Differences.size()); // C++ division truncates toward zero
}

bool AutomaticGeotagOffset(const TGeotagTrack& Track, const std::vector<TDateTime>& Dates,
                           const std::vector<double>& Latitudes, const std::vector<double>& Longitudes,
                           TDateTime& Offset)
{
    std::vector<int64_t> Differences;
    // The three lists run in parallel; the shortest one sets how many pictures count.
    const size_t N = std::min({Dates.size(), Latitudes.size(), Longitudes.size()});
    for (size_t i = 0; i < N; ++i) {
        int64_t Ms = 0;
        if (Track.TimeDifference(Latitudes[i], Longitudes[i], Dates[i], Ms))
            Differences.push_back(Ms);
    }
    // Offset keeps its old value when no picture gave a difference.
    if (Differences.empty())
        return false;
    Offset = double(AverageDifferenceMs(Differences)) / GeotagMsPerDay;
    return true;
}

bool ParseGeotagOffset(const QString& Text, TDateTime& Offset)
{
    static const QRegularExpression Re(QStringLiteral("^\\s*([+-]?)\\s*(\\d{1,3}):\\s*(\\d{1,2}):\\s*(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch M = Re.match(Text);
    if (!M.hasMatch())
        return false;
    const int H = M.captured(2).toInt(), Min = M.captured(3).toInt(), S = M.captured(4).toInt();
    // Hours are limited only by their three digits, so offsets of several days are possible.
    if (Min > 59 || S > 59)
        return false;
    // "+01:30:00" gives 5400 / 86400 = 0.0625 days. The sign is applied last, so it covers hours,
    // minutes and seconds together.
    Offset = (H * 3600.0 + Min * 60.0 + S) / 86400.0;
    if (M.captured(1) == QLatin1String("-"))
        Offset = -Offset;
    return true;
}
