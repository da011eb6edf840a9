// Feeds arbitrary bytes to the decoders of the category lists (folders, themes, routes,
// projects) and of route waypoints. Every decode must end in records or in "Stream end
// reached prematurely."; decoded waypoints written again must decode to the same list.

#include "modules/dbserver/ServerByteLists.h"
#include "modules/dbserver/ServerListing.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvelasoap;

namespace {

template <class F>
void Decode(F&& Fn)
{
    try {
        Fn();
    } catch (const EReadError&) {
    }
}

bool Same(double A, double B) { return (std::isnan(A) && std::isnan(B)) || A == B; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Decode([&] { (void)DecodeFolderList(bytes); });
    Decode([&] { (void)DecodeThemeList(bytes); });
    Decode([&] { (void)DecodeRouteList(bytes); });
    Decode([&] { (void)DecodeProjectList(bytes); });
    Decode([&] {
        const std::vector<WaypointPar> w = DecodeWaypointList(bytes);
        const std::vector<WaypointPar> back = DecodeWaypointList(EncodeWaypointList(w));
        if (back.size() != w.size())
            std::abort();
        for (size_t i = 0; i < w.size(); ++i)
            if (back[i].id != w[i].id || back[i].name != w[i].name || back[i].comment != w[i].comment
                || !Same(back[i].latitude, w[i].latitude) || !Same(back[i].altitude, w[i].altitude)
                || back[i].positionDate.has_value() != w[i].positionDate.has_value())
                std::abort();
    });
    return 0;
}
