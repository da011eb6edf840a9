// Decodes arbitrary packet data as every Garmin record kind and data type (the first byte
// picks the type). A short packet may only fail with the stream's own exception, and
// decoding never reads outside the data.

#include "kartiva/gps/garmin/GarminRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TGarminDataType type = TGarminDataType(data[0] % dtCount);
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    auto guarded = [](auto&& decode) {
        try {
            decode();
        } catch (const Exception&) {
            // "Stream end reached prematurely." or the date-time error
        }
    };
    guarded([&] {
        TGarminPoint p;
        DecodePoint(bytes, type, p);
        if (p.Identifier.size() > TGarminPoint::MaxText || p.Comment.size() > TGarminPoint::MaxText)
            std::abort();
    });
    guarded([&] { DecodeRouteHeader(bytes, type); });
    guarded([&] { DecodeRouteLink(bytes, type); });
    guarded([&] { DecodeTrackHeader(bytes, type); });
    guarded([&] {
        const TGarminCapabilities table = DecodeProtocolArray(bytes);
        if (table.size() > size_t(MaxCapabilities))
            std::abort();
    });
    guarded([&] { DecodeProductData(bytes); });
    guarded([&] { DecodeRecords(bytes); });
    guarded([&] { DecodeDateTime(bytes); });
    guarded([&] { DecodePosition(bytes); });
    guarded([&] { DecodePvt(bytes); });
    guarded([&] { DecodeAlmanac(bytes); });
    return 0;
}
