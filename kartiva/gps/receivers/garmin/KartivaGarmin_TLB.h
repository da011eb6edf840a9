/*
 * Gives the Garmin module and receiver their own COM identities on top of the shared GPS
 * interfaces. Each interface differs from its base only by the IID and dispatch table it supplies.
 * COM clients find classes and interfaces by these GUIDs and ProgIDs, so a changed value cuts off
 * clients that use the old one.
 */
#pragma once
// The type library "KartivaGarmin" of the Garmin receiver server: the module and receiver
// interfaces (no members beyond the receiver contract's) and their classes.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

constexpr Guid LIBID_KartivaGarmin = "{4BA3FCB3-1354-4944-B29B-1C84C4F31981}"_guid;
constexpr Guid IID_IGPSModuleGarmin = "{B9A34FCA-B7B6-45B1-BD58-28D72ABDE041}"_guid;
constexpr Guid IID_IGPSReceiverGarmin = "{9504E8D0-738B-424F-8E1F-8B6702128589}"_guid;
constexpr Guid CLSID_GPSModuleGarmin = "{25FCCBB8-9F82-49FA-8F97-9FAE75AB47A6}"_guid;
constexpr Guid CLSID_GPSReceiverGarmin = "{809D6ACD-8196-4305-B9C3-3C1F57196179}"_guid;

inline constexpr const char* SGPSModuleGarminProgID = "KartivaGarmin.GPSModuleGarmin";
inline constexpr const char* SGPSReceiverGarminProgID = "KartivaGarmin.GPSReceiverGarmin";

class IGPSModuleGarmin : public IGPSModule {
public:
    using Base = IGPSModule;
    static constexpr Guid IID = IID_IGPSModuleGarmin;
    static const TDispTable& DispTable();

protected:
    // Protected, so outside code cannot delete the object through an interface pointer.
    ~IGPSModuleGarmin() = default;
};

class IGPSReceiverGarmin : public IGPSInternalReceiver {
public:
    using Base = IGPSInternalReceiver;
    static constexpr Guid IID = IID_IGPSReceiverGarmin;
    static const TDispTable& DispTable();

protected:
    ~IGPSReceiverGarmin() = default;
};
