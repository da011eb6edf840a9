/*
 * Declares the writer's identifiers and the abstract interface that clients hold. StartWriting
 * hands back a handle, and StopWriting takes that handle to end the job.
 */
#pragma once
// The type library "KartivaGPSWriter": the NMEA writer's interface and class.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/StdVCL.h"

constexpr Guid LIBID_KartivaGPSWriter = "{F999F471-A7A5-4945-94EE-E7E7265CF109}"_guid;
constexpr Guid IID_IGPSWriter = "{9745AACB-2F7D-4D7C-BABD-FBD7CFC15143}"_guid;
constexpr Guid CLSID_GPSWriter = "{8EF53FC1-0D66-49A2-9EC0-04DD6ADDBAA1}"_guid;

inline constexpr const char* SGPSWriterClassProgID = "KartivaGPSWriter.GPSWriter";

class IGPSWriter : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSWriter;
    static const TDispTable& DispTable();

    virtual ComPtr<IStrings> ListPhysicalPorts() = 0;                                            // 100
    virtual ComPtr<IStrings> ListVirtualPorts() = 0;                                             // 101
    virtual void AddVirtualPort(const QString& portName) = 0;                                    // 150
    virtual void DeleteVirtualPort(const QString& portName) = 0;                                 // 151
    // usedPorts is overwritten with the tab-separated names the job really took. It is empty when
    // the job got none, and a handle comes back even then.
    virtual int32_t StartWriting(const QString& ports, IGPSInternalReceiver* receiver, QString& usedPorts) = 0; // 200
    virtual void StopWriting(int32_t handle) = 0;                                                // 201

protected:
    // Protected, so that code holding only an interface pointer cannot delete the object; it gives
    // back its reference instead.
    ~IGPSWriter() = default;
};
