#pragma once
// One GPS point (coclass GPSWaypoint): a waypoint, a route point or a track point. Every
// property stores and returns what it was given. Altitude and Depth start as NaN, meaning
// unknown; NewTrack marks the first point of a track segment.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QMutex>

class TGPSWaypoint : public TAutoObject<IGPSWaypoint> {
public:
    TGPSWaypoint();

    QString Get_Identifier() override;
    void Set_Identifier(const QString& Value) override;
    QString Get_Comment() override;
    void Set_Comment(const QString& Value) override;
    double Get_Time() override;
    void Set_Time(double Value) override;
    double Get_Latitude() override;
    void Set_Latitude(double Value) override;
    double Get_Longitude() override;
    void Set_Longitude(double Value) override;
    float Get_Altitude() override;
    void Set_Altitude(float Value) override;
    float Get_Depth() override;
    void Set_Depth(float Value) override;
    bool Get_NewTrack() override;
    void Set_NewTrack(bool Value) override;

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.GPSWaypoint"); }

private:
    // Texts are shared between threads of a receiver server; the numbers are single words.
    mutable QMutex lock_;
    QString identifier_;
    QString comment_;
    double time_ = 0;
    double latitude_ = 0;
    double longitude_ = 0;
    float altitude_;
    float depth_;
    bool newTrack_ = false;
};

// The NaN a new point carries in Altitude and Depth (bit pattern 0xFFC00000).
float UnknownSingle();
