#pragma once
// Geotagging by time: a picture's recording date, corrected by the offset between camera
// clock and GPS clock, is looked up on a route's track and gets the position interpolated
// there. Pure functions over the track points, so the command around them and the tests
// share one rule set.

#include "model/presentation/MapGeometry.h"

#include <QString>

#include <cstdint>
#include <vector>

// How far before the first or after the last timed track point a picture still gets the
// track's end position; beyond it the picture is taken on another day or with a wrong
// offset and must not land on the track's end.
constexpr TDateTime GeotagEndTolerance = 30.0 / (24 * 60);
constexpr double GeotagMsPerDay = 86400000.0;

enum class TGeotagOutcome {
    Position,  // Latitude and Longitude hold the new position
    Remove,    // the picture has no date: its position is removed
    OffTrack,  // too far before or after the track, or the track has no timed point: left alone
};

struct TGeotagResult {
    TGeotagOutcome Outcome = TGeotagOutcome::OffTrack;
    double Latitude = 0;
    double Longitude = 0;
};

// The timed points of a route's track, in waypoint order, with the integer plane
// coordinates (hundred-thousandths of a degree) the nearest-segment search works on.
// Points whose time is unknown (NaN) take no part.
class TGeotagTrack {
public:
    TGeotagTrack() = default;
    void Add(double Latitude, double Longitude, TDateTime Time);
    int Count() const { return int(points_.size()); }
    const TCoordPointList& Points() const { return points_; }
    // Whether the times never step back, so that the search by time may halve the track.
    bool TimesAscending() const { return ascending_; }

    // Date NaN means "no date".
    TGeotagResult Locate(TDateTime Date, TDateTime Offset) const;
    // The difference in milliseconds from the picture's date to the track time estimated
    // from its position on the nearest segment (track time - date); false when no segment
    // qualifies or a value is missing.
    bool TimeDifference(double Latitude, double Longitude, TDateTime Date, int64_t& Ms) const;

private:
    TCoordPointList points_;
    bool ascending_ = true; // checked as the points are added
};

// The mean of the differences, truncated toward zero; 0 for none.
int64_t AverageDifferenceMs(const std::vector<int64_t>& Differences);

// The automatic offset in days from pictures that already have positions (NaN where a
// value is missing); false when no picture gave a difference.
bool AutomaticGeotagOffset(const TGeotagTrack& Track, const std::vector<TDateTime>& Dates,
                           const std::vector<double>& Latitudes, const std::vector<double>& Longitudes,
                           TDateTime& Offset);

// "+hh:mm:ss" or "-hh:mm:ss" (sign optional, blanks of the edit mask allowed) as days;
// false for anything else.
bool ParseGeotagOffset(const QString& Text, TDateTime& Offset);
