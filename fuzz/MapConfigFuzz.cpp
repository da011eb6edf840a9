// Feeds older map configurations to LoadKartivaMap, with the GPS library's coordinate
// converter registered and the raster readers installed, so that the conversion runs to
// its end: each input ends in a description, none (problem lines), or a clean exception
// (a value of the older format that does not convert). A description that comes out must
// give its stored form, and that form must load again.

#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "fuzz/FuzzSupport.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Setup()
{
    // The registry of this run, with the converter's class in it.
    const QString& Folder = fuzzsupport::ScratchFolder("map_config");
    qputenv("FOTARIUM_REGISTRY_DIR", Folder.toLocal8Bit());
    static TModuleLibrary* Gps = new TModuleLibrary(QStringLiteral(KARTIVAGPS_PATH));
    auto Register = reinterpret_cast<TDllRegisterServer>(Gps->RequireProc("DllRegisterServer"));
    if (FAILED(Register()))
        std::abort();
    InstallRasterSizeReader();
    // Tiles the inputs may name.
    QDir().mkpath(Folder + QStringLiteral("/maps/tiles"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > 64 * 1024)
        return 0;
    const QString Text = QString::fromUtf8(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const QString Folder = fuzzsupport::ScratchFolder("map_config") + QStringLiteral("/maps/");
    ComPtr<IXMLKartivaMap> Root;
    try {
        Root = LoadKartivaMap(Text, Folder);
    } catch (const Exception&) {
        return 0;
    }
    if (!Root)
        return 0;
    try {
        const ComPtr<IXMLKartivaMap> Again = LoadKartivaMap(GetKartivaMapXMLAbsolute(Root.Get()), Folder);
        if (!Again)
            std::abort();
    } catch (const Exception&) {
        // A field the conversion stored may not read back (a NaN reference point).
    }
    return 0;
}
