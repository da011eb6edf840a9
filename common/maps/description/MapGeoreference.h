#pragma once
// Writing georeferences into a description: a reference point of a raster tile (given in
// the map's coordinate system or in WGS84, the other form computed through the GPS
// library's coordinate converter), the transformation of a vector or CAD tile, and the
// reset of a sub-map. The map properties dialog calls these while the user calibrates.

#include "common/maps/description/KartivaMapSchema.h"

// The GPS library's coordinate converter, created late-bound by its ProgID
// "KartivaGPS.CoordConv" (a converter that cannot be created raises the activation error),
// initialised with its default folder and configured for an EPSG code with the datum
// shift; none when the code cannot be configured.
ComPtr<IDispatch> ConfiguredCoordConv(int64_t Epsg);
// TransformToWGS84 (X, Y, 0) of such a converter; its answer as delivered, whatever its
// success.
void CoordConvToWGS84(IDispatch* Conv, double X, double Y, double& Latitude, double& Longitude);

// Sets one reference point of raster tile TileIndex of sub-map MapIndex. PointKind 2 to 5
// are the corners top-left, top-right, bottom-left and bottom-right: the last point of
// that kind is reused (one is appended when there is none), the georeference becomes kind
// 4, and a pixel of 0 takes the corner's default (column "GlobalXMax" for the right
// corners, row "GlobalYMax" for the bottom ones). Kind 6 appends a single reference point
// (georeference kind 1), any other kind a plain point (kind 0); their pixels are not
// stored. With MapCoordinates A and B are X and Y of the map's system, else the WGS84
// longitude and latitude. Nothing changes for a description that is not a raster one or
// whose coordinate system the converter cannot take; a converter that cannot be created
// raises the activation error, an index outside its list the list error.
void ComputeRasterGeoreference(IXMLKartivaMap* Description, int MapIndex, int TileIndex, int PointKind, double A,
                               double B, bool MapCoordinates, int PixelX, int PixelY);

// Sets the transformation of vector tile TileIndex of sub-map MapIndex of a vector or CAD
// description (georeference kind 5): the first tile section, appended when there is none,
// gets centre offsets 0 and the given values; a value that is not a number stores 0.
void ComputeVectorGeoreference(IXMLKartivaMap* Description, int MapIndex, int TileIndex, double OffsetX,
                               double OffsetY, double ScaleX, double ScaleY, double RotateX, double RotateY);

// Removes the georeferences of sub-map MapIndex, or of every sub-map for an index outside
// the list (-1): each raster and vector tile gets kind 0 and loses its points and sections.
// Web tiles keep theirs.
void ResetMapGeoreference(IXMLKartivaMap* Description, int MapIndex);
