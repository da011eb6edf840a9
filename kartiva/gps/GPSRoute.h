#pragma once
// A route (coclass GPSRoute): number, identifier, comment and its own point list, which
// Points hands out itself, never a copy.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QMutex>

class TGPSRoute : public TAutoObject<IGPSRoute> {
public:
    TGPSRoute();

    int8_t Get_Number() override;
    void Set_Number(int8_t Value) override;
    QString Get_Identifier() override;
    void Set_Identifier(const QString& Value) override;
    QString Get_Comment() override;
    void Set_Comment(const QString& Value) override;
    ComPtr<IGPSWaypoints> Get_Points() override;

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.GPSRoute"); }

private:
    mutable QMutex lock_;
    int8_t number_ = 0;
    QString identifier_;
    QString comment_;
    const ComPtr<IGPSWaypoints> points_;
};
