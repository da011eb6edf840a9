/*
 * Gives the NMEA server's interfaces and classes their COM identities. Each interface only extends
 * its base from the common receiver contract with an IID and a dispatch table, so a pointer to it
 * can be used wherever the base is expected.
 */
#pragma once
// The type library "KartivaNMEA" of the NMEA receiver server: the module, receiver and
// satellite-constellation interfaces (no members beyond the receiver contract's) and their
// classes.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

// Clients find the library, interfaces and classes by these values, so changing one cuts off
// programs built with the old value.
constexpr Guid LIBID_KartivaNMEA = "{B2F3D000-A492-11D6-B3D9-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSModuleNMEA = "{B2F3D001-A492-11D6-B3D9-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSReceiverNMEA = "{B2F3D006-A492-11D6-B3D9-00104B59AEE9}"_guid;
constexpr Guid IID_ISatConstellationNMEA = "{D920F426-CBDA-4A94-B2AA-FD3101CB9655}"_guid;
// Declared by the library, derived from IProgressWindow; nothing implements it.
constexpr Guid IID_Dummy_KartivaNMEA = "{94E56E5A-A610-4A95-9CD1-8E177B199A08}"_guid;
constexpr Guid CLSID_GPSModuleNMEA = "{B2F3D003-A492-11D6-B3D9-00104B59AEE9}"_guid;
constexpr Guid CLSID_GPSReceiverNMEA = "{B2F3D008-A492-11D6-B3D9-00104B59AEE9}"_guid;
constexpr Guid CLSID_SatConstellationNMEA = "{A4CFDC5B-FFDE-400C-B885-A9C6F47A0A8E}"_guid;

// The names by which clients can look up the classes; the class infos in NMEAReceiver.cpp register
// under the same constants.
inline constexpr const char* SGPSModuleNMEAProgID = "KartivaNMEA.GPSModuleNMEA";
inline constexpr const char* SGPSReceiverNMEAProgID = "KartivaNMEA.GPSReceiverNMEA";
inline constexpr const char* SSatConstellationNMEAProgID = "KartivaNMEA.SatConstellationNMEA";

class IGPSModuleNMEA : public IGPSModule {
public:
    using Base = IGPSModule;
    static constexpr Guid IID = IID_IGPSModuleNMEA;
    static const TDispTable& DispTable();

protected:
    // Protected and not virtual: nobody can delete the object through an interface pointer, and
    // its life is governed by reference counting.
    ~IGPSModuleNMEA() = default;
};

class IGPSReceiverNMEA : public IGPSInternalReceiver {
public:
    using Base = IGPSInternalReceiver;
    static constexpr Guid IID = IID_IGPSReceiverNMEA;
    static const TDispTable& DispTable();

protected:
    ~IGPSReceiverNMEA() = default;
};

class ISatConstellationNMEA : public ISatConstellation {
public:
    using Base = ISatConstellation;
    static constexpr Guid IID = IID_ISatConstellationNMEA;
    static const TDispTable& DispTable();

protected:
    ~ISatConstellationNMEA() = default;
};
