/*
 * Converts between packed byte lists and vectors of category or waypoint records. One template
 * decodes the four category kinds, and the waypoint pair works in both directions. Fields carry no
 * tags, so the order of the reads is the format itself: a field read out of turn shifts everything
 * after it.
 */
#include "modules/dbserver/ServerByteLists.h"

#include "modules/dbserver/ServerListing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace orvelasoap {

namespace {

SoapDateTime ReadDate(TByteArrayStream& S)
{
    const double d = ReadListDouble(S);
    // NaN stands for an absent date in the list, since a plain double has no empty value.
    return std::isnan(d) ? SoapDateTime() : SoapDateTime(d);
}

template <class R>
std::vector<R> DecodeCategories(const QByteArray& Bytes)
{
    TByteArrayStream s(Bytes);
    const int32_t count = ReadListInt32(s);
    std::vector<R> out;
    // Each record takes at least 31 bytes: a count beyond that is not reserved for.
    out.reserve(size_t(std::max<int64_t>(0, std::min<int64_t>(count, s.Remaining() / 31))));
    // A zero or negative count runs no pass and gives an empty list.
    for (int32_t i = 0; i < count; ++i) {
        R r;
        r.id = ReadListInt64(s);
        r.uuid = ReadListString(s);
        r.modified = ReadDate(s);
        r.flags = ReadListInt32(s);
        r.name = ReadListString(s);
        r.description = ReadListString(s);
        r.parentId = ReadListInt64(s);
        // The extra fields end the record, so they must be read before the next id. The test is
        // made at compile time because the other record types need not have these members.
        if constexpr (std::is_same_v<R, RoutePar>) {
            r.downloadURL = ReadListString(s);
            r.uploadURL = ReadListString(s);
        }
        if constexpr (std::is_same_v<R, ProjectPar>)
            r.sameBounding = ReadListByte(s) != 0;
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace

std::vector<FolderPar> DecodeFolderList(const QByteArray& Bytes) { return DecodeCategories<FolderPar>(Bytes); }
std::vector<ThemePar> DecodeThemeList(const QByteArray& Bytes) { return DecodeCategories<ThemePar>(Bytes); }
std::vector<RoutePar> DecodeRouteList(const QByteArray& Bytes) { return DecodeCategories<RoutePar>(Bytes); }
std::vector<ProjectPar> DecodeProjectList(const QByteArray& Bytes) { return DecodeCategories<ProjectPar>(Bytes); }

std::vector<WaypointPar> DecodeWaypointList(const QByteArray& Bytes)
{
    TByteArrayStream s(Bytes);
    const int32_t count = ReadListInt32(s);
    std::vector<WaypointPar> out;
    // At 44 bytes a record, 440 bytes left cap the reservation at 10 whatever the count says. The
    // loop still follows the count.
    out.reserve(size_t(std::max<int64_t>(0, std::min<int64_t>(count, s.Remaining() / 44))));
    for (int32_t i = 0; i < count; ++i) {
        WaypointPar w;
        w.id = ReadListInt64(s);
        w.name = ReadListString(s);
        w.comment = ReadListString(s);
        w.latitude = ReadListDouble(s);
        w.longitude = ReadListDouble(s);
        w.altitude = ReadListDouble(s);
        w.positionDate = ReadDate(s);
        out.push_back(std::move(w));
    }
    return out;
}

// Must write the fields in the order DecodeWaypointList reads them; change both together.
QByteArray EncodeWaypointList(const std::vector<WaypointPar>& Waypoints)
{
    TMemoryStream m;
    WriteListInt32(m, int32_t(Waypoints.size()));
    for (const WaypointPar& w : Waypoints) {
        WriteListInt64(m, w.id);
        WriteListString(m, w.name);
        WriteListString(m, w.comment);
        WriteListDouble(m, w.latitude);
        WriteListDouble(m, w.longitude);
        WriteListDouble(m, w.altitude);
        WriteListDouble(m, w.positionDate.value_or(std::numeric_limits<double>::quiet_NaN()));
    }
    return m.Memory();
}

} // namespace orvelasoap
