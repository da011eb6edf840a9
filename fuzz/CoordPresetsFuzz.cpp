// Feeds outside bytes to the converter's reader of PreSet.dat, in memory: every input must
// end in a list or a clean exception (the entries before the damage stay); a list that
// was read must write out and read back the same, and its queries must answer from its
// own entries.

#include "kartiva/gps/CoordPresets.h"
#include "kartiva/gps/GPSCoordSys.h"
#include "platform/rtl/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void QueryPresets(TCoordPresetList& List)
{
    for (const QString& projection : PresetProjections(List)) {
        for (const QString& datum : PresetDatums(List, projection)) {
            const TCoordinateSys* found = FindPreset(List, projection, datum);
            if (!found || found->Projection.compare(projection, Qt::CaseInsensitive) != 0)
                std::abort();
        }
    }
    for (const QString& code : PresetEpsgCodes(List)) {
        const TCoordinateSys* found = FindPresetByEpsg(List, code);
        if (!found || found->Epsg.compare(code, Qt::CaseInsensitive) != 0)
            std::abort();
        QString epsg;
        CoordSysToEpsg(code, epsg);
    }
    for (const TCoordinateSys& e : List) {
        // An entry made again from its name splits it the same way.
        const TCoordinateSys made = MakeCoordinateSys(e.Name, e.FileName, e.Epsg, e.Area, e.CSType);
        if (made.Name != e.Name)
            std::abort();
        SearchPresets(List, e.Area.left(8));
        QString system, zone;
        ParseCoordSysRecord(e.Name, system, zone);
    }
    const std::size_t count = List.size();
    SortPresets(List);
    if (List.size() != count)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TCoordPresetList list;
    try {
        ReadPresets(bytes, list);
    } catch (const Exception&) {
        // Malformed: the entries before the damage stay.
    }
    TCoordPresetList again;
    ReadPresets(PresetBytes(list), again);
    if (again != list)
        std::abort();
    QueryPresets(list);
    return 0;
}
