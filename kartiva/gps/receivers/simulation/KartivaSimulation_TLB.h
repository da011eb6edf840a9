#pragma once
// The type library "KartivaSimulation" of the simulation receiver server: the module and
// receiver interfaces (no members beyond the receiver contract's) and their classes.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

constexpr Guid LIBID_KartivaSimulation = "{1D853300-9FCA-11D6-B3D3-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSModuleSimulation = "{1D853301-9FCA-11D6-B3D3-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSReceiverSimulation = "{1D853306-9FCA-11D6-B3D3-00104B59AEE9}"_guid;
// Declared by the library, derived from IProgressWindow; nothing implements it.
constexpr Guid IID_Dummy_KartivaSimulation = "{C1DF872D-C634-4AAB-BD20-B398AD898EE3}"_guid;
constexpr Guid CLSID_GPSModuleSimulation = "{1D853303-9FCA-11D6-B3D3-00104B59AEE9}"_guid;
constexpr Guid CLSID_GPSReceiverSimulation = "{1D853308-9FCA-11D6-B3D3-00104B59AEE9}"_guid;

inline constexpr const char* SGPSModuleSimulationProgID = "KartivaSimulation.GPSModuleSimulation";
inline constexpr const char* SGPSReceiverSimulationProgID = "KartivaSimulation.GPSReceiverSimulation";

class IGPSModuleSimulation : public IGPSModule {
public:
    using Base = IGPSModule;
    static constexpr Guid IID = IID_IGPSModuleSimulation;
    static const TDispTable& DispTable();

protected:
    ~IGPSModuleSimulation() = default;
};

class IGPSReceiverSimulation : public IGPSInternalReceiver {
public:
    using Base = IGPSInternalReceiver;
    static constexpr Guid IID = IID_IGPSReceiverSimulation;
    static const TDispTable& DispTable();

protected:
    ~IGPSReceiverSimulation() = default;
};
