// The fake map modules, their configurations and map objects, and the probe.

#include "kartiva/map/tests/fakemodule/FakeMapModule.h"

#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/KartivaGPSIntf.h"
#include "platform/com/ComServ.h"

#include <QStringList>

namespace {

// Provides three map module classes that differ in kind, identifier and version, plus a probe
// class, all registered as COM classes of one library. Modules append a line to a single shared
// log when they are created, called or freed, and the probe returns or clears that log.
// OpenMapConfig yields a configuration that repeats its opening arguments, and OpenMap wraps such
// a configuration in a map object.
QStringList& TheLog()
{
    // Built on first use, so it exists before the first module writes to it, and shared by all
    // objects of this library.
    static QStringList log;
    return log;
}

class TFakeMapConfig : public TStubMapConfig {
public:
    TFakeMapConfig(QString Module, QString Text, QString ConfigFile)
        : module(std::move(Module)), text(std::move(Text)), configFile(std::move(ConfigFile))
    {
    }
    // The argument is ignored: the answer is the text composed when the configuration was opened,
    // which lets a test read back what the module received.
    QString GetConfigString(const QString&) override { return text; }
    QString Get_configFile() override { return configFile; }
    QString Get_Module() override { return module; }

private:
    QString module, text, configFile;
};

class TFakeMapObject : public TStubMapObject {
public:
    // Holds a counted reference, so the configuration lives at least as long as the map object.
    explicit TFakeMapObject(IMapConfig* Config) : config(Config) {}
    ComPtr<IMapConfig> Get_mapConfig() override { return config; }
    ComPtr<ICoordConv> Get_CoordConv() override { return nullptr; }

private:
    ComPtr<IMapConfig> config;
};

class TFakeModule : public TAutoObject<IMapModule> {
public:
    TFakeModule(const char* Kind, const char* ModuleId, int32_t Version)
        : kind(QString::fromLatin1(Kind)), moduleId(QString::fromLatin1(ModuleId)), version(Version)
    {
        // One counter serves all three kinds, because they share this constructor. A main module
        // followed by a second module is logged as "Fake#1" and "Second#2". Clearing the log does
        // not restart the numbers.
        static int made = 0;
        kind += QStringLiteral("#%1").arg(++made);
        TheLog() << kind + QStringLiteral(" created");
    }
    ~TFakeModule() override { TheLog() << kind + QStringLiteral(" freed"); }

    int32_t GetModuleVersion() override
    {
        TheLog() << kind + QStringLiteral(".GetModuleVersion");
        return version;
    }
    ComPtr<IMapConfig> OpenMapConfig(const QString& configFile, const QString& configString,
                                     const QString& baseDirectory, const QString& mapFile) override
    {
        TheLog() << kind + QStringLiteral(".OpenMapConfig");
        // The configuration reports this module's own identifier from Get_Module, so a test can
        // tell which class opened it.
        return ComPtr<IMapConfig>(
            new TFakeMapConfig(moduleId, FakeConfigText(configFile, configString, baseDirectory, mapFile), configFile));
    }
    ComPtr<IMapObject> OpenMap(IMapConfig* mapConfig) override
    {
        TheLog() << kind + QStringLiteral(".OpenMap");
        return ComPtr<IMapObject>(new TFakeMapObject(mapConfig));
    }
    void SetLoader(IObjectLoader* loader) override
    {
        // The address identifies the loader object in the log; a null loader is written as 0.
        TheLog() << kind + QStringLiteral(".SetLoader ") + QString::number(quintptr(loader), 16);
        // Keeps the loader referenced until another one is set or the module is freed.
        loader_ = loader;
    }

private:
    QString kind, moduleId;
    int32_t version;
    ComPtr<IObjectLoader> loader_;
};

class TMainModule : public TFakeModule {
public:
    TMainModule() : TFakeModule("Fake", SFakeModuleId, 2) {}
};
class TSecondModule : public TFakeModule {
public:
    TSecondModule() : TFakeModule("Second", SFakeSecondModuleId, 3) {}
};
class TOutdatedModule : public TFakeModule {
public:
    TOutdatedModule() : TFakeModule("Outdated", SFakeOutdatedModuleId, 1) {}
};

// Writes nothing to the log itself, so reading it does not alter what a test sees.
class TFakeProbe : public TAutoObject<IFakeMapProbe> {
public:
    // Returns a list by value, so a result already fetched is unaffected by later events or by
    // ClearLog.
    QStringList Log() override { return TheLog(); }
    void ClearLog() override { TheLog().clear(); }
};

// Only the class identifier and the ProgID vary; the remaining registration data is the same for
// modules and probe.
TComClassInfo Info(const Guid& ClassId, const char* ProgId)
{
    return {ClassId, QString::fromLatin1(ProgId), QStringLiteral("Fake map module"), TThreadingModel::tmApartment,
            TClassInstancing::ciMultiInstance, GUID_NULL, QString()};
}

// These objects are constructed during the library's static initialisation. Their identifiers and
// ProgIDs are constexpr, so they are ready by then.
const TComClassRegistration<TMainModule> mainClass(Info(CLSID_FakeMapModule, SFakeModuleProgID));
const TComClassRegistration<TSecondModule> secondClass(Info(CLSID_FakeSecondModule, SFakeSecondModuleProgID));
const TComClassRegistration<TOutdatedModule> outdatedClass(Info(CLSID_FakeOutdatedModule, SFakeOutdatedModuleProgID));
const TComClassRegistration<TFakeProbe> probeClass(Info(CLSID_FakeProbe, SFakeProbeProgID));

} // namespace

const TDispTable& IFakeMapProbe::DispTable()
{
    static const TDispTable table(IID_IFakeMapProbe, QStringLiteral("IFakeMapProbe"), {});
    return table;
}

FOTARIUM_COM_SERVER_EXPORTS()
