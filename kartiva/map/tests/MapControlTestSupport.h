#pragma once
// The map control's tests: the GPS library and the raster module in a registry of the
// test's own, and the maps of MapControlTestMaps.h.

#include "kartiva/map/tests/MapControlTestMaps.h"

#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/testing/TestSupport.h"

#include <QFileInfo>

#include <memory>
#include <vector>

// The GPS library and the raster module registered in a registry folder of the test's own.
class TControlTestRegistry {
public:
    TControlTestRegistry()
    {
        for (const char* Path : {KARTIVAGPS_PATH, KARTIVAMAPRASTER_PATH}) {
            libraries_.push_back(
                std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(Path)).absoluteFilePath()));
            auto Register = reinterpret_cast<TDllRegisterServer>(libraries_.back()->RequireProc("DllRegisterServer"));
            if (FAILED(Register()))
                throw Exception(QStringLiteral("cannot register %1").arg(QLatin1String(Path)));
        }
    }

private:
    testsupport::ScopedRegistryDir dir_;
    std::vector<std::unique_ptr<TModuleLibrary>> libraries_;
};

