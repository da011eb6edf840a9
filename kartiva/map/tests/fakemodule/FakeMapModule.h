#pragma once
// A map module for the map library's tests, built as a shared library and created by
// ProgID like any other. Every module object, configuration and map object it makes
// writes what is done to it into the library's log, which the probe class reads.

#include "kartiva/mapintf/KartivaMap_TLB.h"

// The module identifiers its configurations answer, and the ProgIDs of its classes.
inline constexpr const char* SFakeModuleId = "6A0C3F52-1B7E-4D2A-9C45-8E1F0B2D3A41";
inline constexpr const char* SFakeSecondModuleId = "6A0C3F52-1B7E-4D2A-9C45-8E1F0B2D3A42";
inline constexpr const char* SFakeOutdatedModuleId = "6A0C3F52-1B7E-4D2A-9C45-8E1F0B2D3A43";
inline constexpr const char* SFakeModuleProgID = "KartivaMapFake.MapModule";
inline constexpr const char* SFakeSecondModuleProgID = "KartivaMapFake.SecondModule";
inline constexpr const char* SFakeOutdatedModuleProgID = "KartivaMapFake.OutdatedModule"; // version 1
inline constexpr const char* SFakeProbeProgID = "KartivaMapFake.Probe";                    // no map module

constexpr Guid CLSID_FakeMapModule = "{6A0C3F52-1B7E-4D2A-9C45-8E1F0B2D3B01}"_guid;
constexpr Guid CLSID_FakeSecondModule = "{6A0C3F52-1B7E-4D2A-9C45-8E1F0B2D3B02}"_guid;
constexpr Guid CLSID_FakeOutdatedModule = "{6A0C3F52-1B7E-4D2A-9C45-8E1F0B2D3B03}"_guid;
constexpr Guid CLSID_FakeProbe = "{6A0C3F52-1B7E-4D2A-9C45-8E1F0B2D3B04}"_guid;
constexpr Guid IID_IFakeMapProbe = "{6A0C3F52-1B7E-4D2A-9C45-8E1F0B2D3C01}"_guid;

class IFakeMapProbe : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IFakeMapProbe;
    static const TDispTable& DispTable();

    // One line per event: "<kind>#<n> created", "<kind>#<n>.GetModuleVersion",
    // "<kind>#<n>.SetLoader <loader address in hex>", "<kind>#<n>.OpenMapConfig",
    // "<kind>#<n>.OpenMap", "<kind>#<n> freed"; kinds "Fake", "Second", "Outdated".
    virtual QStringList Log() = 0;
    virtual void ClearLog() = 0;

protected:
    ~IFakeMapProbe() = default;
};

// What a configuration of the fake modules answers from GetConfigString: the arguments
// it was opened with.
inline QString FakeConfigText(const QString& ConfigFile, const QString& ConfigString, const QString& BaseDirectory,
                              const QString& MapFile)
{
    return QStringLiteral("configFile=%1|configString=%2|baseDirectory=%3|mapFile=%4")
        .arg(ConfigFile, ConfigString, BaseDirectory, MapFile);
}
