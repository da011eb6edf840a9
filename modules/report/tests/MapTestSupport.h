#pragma once
// The map library, its raster module and the GPS library registered from the build into
// the kit's registry, for tests that draw or choose real maps.

#include "common/maps/description/KartivaMapSchema.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/Registry.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace reporttest {

// The libraries stay loaded while Libraries lives. Map descriptions made afterwards take
// the sizes of their pictures.
inline void RegisterMapLibraries(std::vector<std::unique_ptr<TModuleLibrary>>& Libraries)
{
    for (const char* path : {REPORT_TESTS_KARTIVAGPS, REPORT_TESTS_KARTIVAMAP, REPORT_TESTS_KARTIVAMAPRASTER}) {
        Libraries.push_back(std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(path)).absoluteFilePath()));
        auto Register = reinterpret_cast<TDllRegisterServer>(Libraries.back()->RequireProc("DllRegisterServer"));
        EXPECT_TRUE(SUCCEEDED(Register())) << path;
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true));
    reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
    reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
    reg.WriteString(QStringLiteral("FilterDescr"), QStringLiteral("Bilder"));
    reg.WriteString(QStringLiteral("FilterExt"), QStringLiteral("png"));
    reg.CloseKey();
    InstallRasterSizeReader();
}

} // namespace reporttest
