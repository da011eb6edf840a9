/*
 * Reads GUID text into a Guid and compares server times, which TSrvObject::Lock uses to decide
 * whether its held record is outdated.
 */
#include "modules/dbserver/ServerAlbumObjects.h"

#include "common/base/XTextHelpers.h"
#include "modules/dbserver/ServerFileCache.h"

namespace orvelasrv {

Guid RecordGuid(const QString& Text)
{
    if (!IsBracedGuidText(Text))
        return Guid();
    const std::optional<Guid> g = Guid::Parse(Text);
    return g ? *g : Guid();
}

bool ServerTimeIsLater(const orvelasoap::SoapDateTime& Server, const orvelasoap::SoapDateTime& Held)
{
    if (!Server)
        return false;
    // Holding no time makes any server time later, so Lock reads the record again.
    if (!Held)
        return true;
    return CompareDateTimes(*Server, *Held) > 0;
}

} // namespace orvelasrv
