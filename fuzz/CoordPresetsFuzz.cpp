// Feeds arbitrary bytes to the converter's readers of outside files: as PreSet.dat (first
// byte even) or as a coordinate-system definition file (odd). Every input must end in a
// list, a converter or a clean exception; a list that was read must write out and read
// back the same.

#include "fuzz/FuzzSupport.h"
#include "kartiva/gps/CoordPresets.h"
#include "platform/coordconv/CoordKit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString& folder = fuzzsupport::ScratchFolder("coord_presets");
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        const QString file = folder + QStringLiteral("/PreSet.dat");
        fuzzsupport::WriteFile(file, bytes);
        TCoordPresetList list;
        try {
            ReadPresetFile(file, list);
        } catch (const Exception&) {
            // Malformed: the entries before the damage stay.
        }
        const QString copy = folder + QStringLiteral("/copy.dat");
        WritePresetFile(copy, list);
        TCoordPresetList again;
        ReadPresetFile(copy, again);
        if (again != list)
            std::abort();
    } else {
        static const std::unique_ptr<platform::coordconv::TCoordKit> kit = [&] {
            auto k = platform::coordconv::CreateProjKit();
            k->coordconv_init(folder + QStringLiteral("/"));
            return k;
        }();
        fuzzsupport::WriteFile(folder + QStringLiteral("/system.prj"), bytes);
        try {
            if (auto conv = kit->coordconv_createconv_filename(QStringLiteral("system.prj"), QString())) {
                kit->coordconv_converterinfo(*conv);
                kit->coordconv_convert(*conv, {9.0, 48.0});
            }
        } catch (const Exception&) {
            // Not a usable system, or the position is outside it.
        }
    }
    return 0;
}
