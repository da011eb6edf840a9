#pragma once
// The map control's GPS cursor: the last position of the receiver or of the mouse, drawn
// as a small picture centred on its window pixel. It exists while tracking runs.

#include "common/graphics/KorGraphics.h"

#include <memory>

class QPainter;

// One of the library's marker pictures, loaded on first drawing; its transparent colour is
// the colour of its top-left pixel.
class TLayerPicture {
public:
    explicit TLayerPicture(const char* Name) : name_(Name) {}
    ~TLayerPicture();
    // Draws the whole picture at its own size with its top-left corner at
    // (X - width div 2, Y - height div 2); nothing when X or Y is the missing pixel.
    void Draw(QPainter* DC, int X, int Y);

private:
    const char* name_;
    std::unique_ptr<TKorGraphic> picture_;
    std::unique_ptr<TKorImageAttributes> attributes_;
};

class TGPSLayer {
public:
    void SetPosition(double Longitude, double Latitude)
    {
        longitude_ = Longitude;
        latitude_ = Latitude;
    }
    double Longitude() const { return longitude_; }
    double Latitude() const { return latitude_; }
    // Kept only: the layer draws the cursor alone.
    bool ShowTrace = false;
    void Draw(QPainter* DC, int X, int Y) { picture_.Draw(DC, X, Y); }

private:
    double longitude_ = 0, latitude_ = 0;
    TLayerPicture picture_{"GPSCURSOR"};
};
