#pragma once
// The map control's destination marker: a fixed WGS84 position set by the host, drawn as
// a small picture centred on its window pixel while it is visible.

#include "kartiva/map/GPSLayer.h"

class TDestinationLayer {
public:
    void SetPosition(double Longitude, double Latitude)
    {
        longitude_ = Longitude;
        latitude_ = Latitude;
    }
    double Longitude() const { return longitude_; }
    double Latitude() const { return latitude_; }
    bool Visible = false;
    void Draw(QPainter* DC, int X, int Y) { picture_.Draw(DC, X, Y); }

private:
    double longitude_ = 0, latitude_ = 0;
    TLayerPicture picture_{"DESTINATION"};
};
