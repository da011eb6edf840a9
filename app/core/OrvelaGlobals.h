#pragma once
// The process-wide services of the main program, created on first use and released
// together at program end, and the display of coordinates in the windows. Main thread
// only: the accessors do not lock.

#include "common/base/CacheObjects.h"
#include "common/base/XClasses.h"
#include "model/KartivaGPSIntf.h"
#include "model/KartivaMapIntf.h"
#include "model/OrvelaIntf.h"

#include <QString>
#include <functional>
#include <memory>

class TProgSettings;
class TDBServer;
class TUserSettings;

// The album database registry with the way it is freed (it has no virtual destructor).
using TDBServerPtr = std::unique_ptr<TDBServer, std::function<void(TDBServer*)>>;

// How the singletons that belong to other parts of the program are made. The program
// installs them at start; tests install fakes. Component classes (map controller,
// coordinate converter, GPS controller) are made by class identifier instead.
struct TGlobalCreators {
    // A map entry for a map file (the map readers'); raises when the map cannot be opened.
    std::function<ComPtr<IMapEntry>(const QString& FileName, IMapController* Controller)> MapEntryFromFile;
    // The scanner and camera managers.
    std::function<std::unique_ptr<TObject>()> Twain;
    std::function<std::unique_ptr<TObject>()> WiaManager;
    // Overrides of the program's own objects, for tests; empty: the real ones.
    std::function<std::unique_ptr<TProgSettings>()> ProgSettings;
    std::function<TDBServerPtr()> DBServer;
    std::function<std::unique_ptr<TUserSettings>()> UserSettings;
    std::function<ComPtr<IOrvelaUndo>()> Undo;
    std::function<ComPtr<IOrvelaClient>()> Client;
    std::function<ComPtr<IOrvelaSearchOptions>()> SearchOptions;
    std::function<ComPtr<IObjectLoader>(uint8_t Percent)> ObjectLoader;
};
TGlobalCreators& GlobalCreators();

TProgSettings* GetProgSettings();
TDBServer* GetDBServer();
TUserSettings* GetUserSettings();
// The map controller with the vector and CAD map modules switched off and the object
// loader handed over. A module that is not installed counts as switched off.
ComPtr<IMapController> GetMapController();
ComPtr<ICoordConv> GetCoordConv();
// The user's standard maps as map entries: the first as listed, the others by name.
ComPtr<IXInterfaceList> GetGlobalMaps();
void ClearGlobalMaps();
ComPtr<IGPSController> GetGPSController();
TObject* GetTwain();
TObject* GetWiaManager();
ComPtr<IOrvelaUndo> GetUndo();
ComPtr<IOrvelaClient> GetClient();
ComPtr<IOrvelaSearchOptions> GetSearchOptions();
ComPtr<IObjectLoader> GetObjectLoader();

// Releases every singleton, in the one order the program's end requires.
void FreeGlobals();

// The coordinate display: SystemText "system|zone" (or -1 for degrees), CoordFormat
// 0 decimal degrees, 1 degrees and decimal minutes, 2 degrees, minutes and seconds.
void SetDisplayCoordSystem(const QString& SystemText, int CoordFormat);
// 10 for a projected display, 1 for degrees.
int GetDisplayCoordKind();
// Display texts of a position; two empty texts when it cannot be formatted.
void FormatCoordinate(double Latitude, double Longitude, QString& FirstText, QString& SecondText);
