#pragma once
// A registry folder of its own for each test, with the map library and the fake map
// modules registered in it as an installation registers them.

#include "kartiva/map/MapRegistry.h"
#include "kartiva/map/tests/fakemodule/FakeMapModule.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <vector>

class TMapTestRegistry {
public:
    TMapTestRegistry()
    {
        for (const char* Path : {KARTIVAMAP_PATH, KARTIVA_FAKE_MODULE_PATH}) {
            libraries_.push_back(std::make_unique<TModuleLibrary>(QString::fromLatin1(Path)));
            auto Register = reinterpret_cast<TDllRegisterServer>(libraries_.back()->RequireProc("DllRegisterServer"));
            if (FAILED(Register()))
                throw Exception(QStringLiteral("cannot register %1").arg(QLatin1String(Path)));
        }
    }

    // Writes a "MapModules" entry; Configurable < 0 leaves the value out.
    static void AddModule(const QString& Name, const QString& Identifier, const QString& ProgID,
                          const QString& Descriptions = QString(), const QString& Extensions = QString(),
                          int Configurable = -1)
    {
        TRegistry Registry;
        Registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!Registry.OpenKey(QString::fromLatin1(SMapModulesKey) + u'\\' + Name, true))
            throw Exception(QStringLiteral("cannot write the module entry"));
        Registry.WriteString(QStringLiteral("GUID"), Identifier);
        Registry.WriteString(QStringLiteral("ProgID"), ProgID);
        Registry.WriteString(QStringLiteral("FilterDescr"), Descriptions);
        Registry.WriteString(QStringLiteral("FilterExt"), Extensions);
        if (Configurable >= 0)
            Registry.WriteInteger(QStringLiteral("Configurable"), Configurable);
    }
    // The fake raster module, opening GeoTIFF and Bitmap files.
    static void AddFakeModule()
    {
        AddModule(QStringLiteral("Fake raster"), QString::fromLatin1(SFakeModuleId),
                  QString::fromLatin1(SFakeModuleProgID), QStringLiteral("GeoTIFF|Bitmap"), QStringLiteral("tif|bmp"));
    }

    const QString& Folder() const { return folder_; }

private:
    testsupport::ScopedRegistryDir dir_;
    QString folder_ = dir_.path();
    std::vector<std::unique_ptr<TModuleLibrary>> libraries_;
};

// Copies the hive files of a registry folder into the current test registry folder.
inline void CopyHives(const QString& From, const QString& To)
{
    const QDir Source(From);
    for (const QString& Name : Source.entryList(QDir::Files)) {
        QFile::remove(To + u'/' + Name);
        QFile::copy(Source.filePath(Name), To + u'/' + Name);
    }
}
