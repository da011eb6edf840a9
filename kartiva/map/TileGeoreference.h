#pragma once
// The arithmetic of tile georeferences: a tile pixel to map coordinates or WGS84 and back,
// the extrapolation beyond the last tile, and the completion of corner references. The map
// converter chooses the tile and calls these; the step between map coordinates and WGS84
// is the converter's own (ITileGeorefConversion).
//
// Georeference kinds: 0 none; 1 reference points (two: a similarity, three or more: an
// affine transform fitted by least squares to the pixels as a function of the map
// coordinates); 2 scale and rotation terms of the first tile section with a map origin;
// 3 the same around a reference pixel; 4 corner points; 5 tile pixels are map coordinates.
// A reference that cannot be evaluated (kind 0 or an unknown kind, too few points or
// corners, a missing section point) or that is degenerate (coincident or collinear points,
// a zero determinant, corner points without a span between their pixels or positions, a
// tile one pixel wide) computes nothing: no division by zero is ever made.
//
// Corners (kind 4) scale by the span between the corner points' own pixels in both
// directions, so a pixel converted to the map and back is the pixel again.

#include "common/maps/description/KartivaMapSchema.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"

#include <utility>
#include <vector>

// The converter's step between map coordinates and WGS84.
class ITileGeorefConversion {
public:
    virtual void PosToWGS84(double X, double Y, double& Latitude, double& Longitude) = 0;
    virtual void WGS84ToPos(double Latitude, double Longitude, double& X, double& Y) = 0;

protected:
    ~ITileGeorefConversion() = default;
};

// WGS84: positions are (latitude, longitude); Map: (X, Y) of the map's system.
enum class TGeorefMode { WGS84, Map };

struct TTilePixel;

// One tile's georeference read into the terms of its kind, for the map's coordinate
// system. A list conversion reads the transforms of its tiles once and uses them for every
// position.
class TTileTransform {
public:
    static TTileTransform Read(IXMLGeoReference* Georef, int W, int H);

    int Kind() const { return kind_; }
    // False: nothing can be computed (see above).
    bool Valid() const { return valid_; }
    // Tile pixel to map coordinates; false when not valid.
    bool PixelToMap(double px, double py, double& X, double& Y) const;
    // Map coordinates to the tile pixel and its distance from the tile.
    TTilePixel MapToPixel(double X, double Y) const;
    // The map coordinates that can lie in the tile lie in this box (generously: rounding
    // cannot shut a position out); a reference that cannot be evaluated or of kind 5 holds
    // every position.
    TMapBox InsideBounds() const;

private:
    struct TCorner {
        double X = 0, Y = 0, PX = 0, PY = 0;
        bool Complete = false;
    };
    void ReadPoints(IXMLGeoReference* Georef);
    void ReadSection(IXMLGeoReference* Georef);
    void ReadCorners(IXMLGeoReference* Georef);

    int kind_ = 0;
    bool valid_ = false;
    int w_ = 0, h_ = 0;
    // Kind 1 with two points, map to pixel: px = px1 + m(X - X1) - n(Y - Y1),
    // py = py1 + n(X - X1) + m(Y - Y1).
    bool twoPoints_ = false;
    double X1 = 0, Y1 = 0, px1 = 0, py1 = 0, m = 0, n = 0;
    // Kind 1 with three or more points, map to pixel: px = pm + a(X - Xm) + d(Y - Ym),
    // py = qm + b(X - Xm) + c(Y - Ym).
    double Xm = 0, Ym = 0, pm = 0, qm = 0, a = 0, b = 0, c = 0, d = 0;
    // Kinds 2 and 3: X = ScaleX(px - PX0) + RotateY(py - PY0) + X0,
    // Y = RotateX(px - PX0) + ScaleY(py - PY0) + Y0 (PX0 = PY0 = 0 for kind 2).
    double ScaleX = 0, ScaleY = 0, RotateX = 0, RotateY = 0, X0 = 0, Y0 = 0, PX0 = 0, PY0 = 0;
    // Kind 4: TL and BR only (diagonal), else TL, TR and BL.
    bool diagonal_ = false;
    TCorner TL, TR, BL, BR;
};

// A tile pixel (px, py) relative to the tile origin to a position (A, B) in Mode; W and H
// are the nominal tile size. False, with A and B 0, when nothing could be computed.
bool TileToMap(double px, double py, IXMLGeoReference* Georef, int W, int H, TGeorefMode Mode,
               ITileGeorefConversion& Conv, double& A, double& B);

// Where a position lies relative to a tile.
struct TTilePixel {
    double X = 0;
    double Y = 0;
    // From the tile: 0 for columns -1 .. W and rows -1 .. H (bounds included).
    double Distance = 0;
    // Distance at most 1e-12 (always for kind 5).
    bool Inside = false;
    // False for a reference that cannot be evaluated: the pixel is then (0, 0), which
    // counts as inside, as for a tile without georeference.
    bool Evaluated = false;
};

// A position (A, B) in Mode to a tile pixel.
TTilePixel MapToTile(double A, double B, IXMLGeoReference* Georef, int W, int H, TGeorefMode Mode,
                     ITileGeorefConversion& Conv);

// The same with the georeference read already.
bool TileToMap(double px, double py, const TTileTransform& Transform, TGeorefMode Mode, ITileGeorefConversion& Conv,
               double& A, double& B);

// A tile pixel outside the tile, from the pixels (0, 0), (W, 0) and (0, H) of a corner
// georeference (kind 4); false for every other kind, and when those pixels convert to
// nothing.
bool ExtrapolateTile(double px, double py, IXMLGeoReference* Georef, int W, int H, TGeorefMode Mode,
                     ITileGeorefConversion& Conv, double& A, double& B);
bool ExtrapolateTile(double px, double py, const TTileTransform& Transform, int W, int H, TGeorefMode Mode,
                     ITileGeorefConversion& Conv, double& A, double& B);

// (map index, tile index) pairs.
using TTileRefs = std::vector<std::pair<int, int>>;

// The raster tiles of a raster description whose corner georeference has fewer than three
// of the corners top-left, top-right and bottom-left; true when there is none (always for
// another module's description).
bool CheckCornerGeoreferences(IXMLKartivaMap* Description, TTileRefs& Incomplete);
// Adds the missing corners of those tiles, derived from the others, with their WGS84
// positions from the GPS library's converter (created by ProgID); nothing when the
// converter cannot take the description's system, or for another module's description.
void CompleteCornerGeoreferences(IXMLKartivaMap* Description, const TTileRefs& Incomplete);
