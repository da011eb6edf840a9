#pragma once
// A track (coclass GPSTrackLog): identifier and its own point list. Segments are no
// objects: a point whose NewTrack is true begins one.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QMutex>

class TGPSTrackLog : public TAutoObject<IGPSTrackLog> {
public:
    TGPSTrackLog();

    QString Get_Identifier() override;
    void Set_Identifier(const QString& Value) override;
    ComPtr<IGPSWaypoints> Get_Points() override;

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.GPSTrackLog"); }

private:
    mutable QMutex lock_;
    QString identifier_;
    const ComPtr<IGPSWaypoints> points_;
};
