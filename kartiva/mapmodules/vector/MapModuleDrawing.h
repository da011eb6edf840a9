#pragma once
// What the vector and CAD map objects draw alike: the rows of a draw frame, the map
// symbol that stands in for a map too small to show, the outline in the background
// colour, and the compositing of a finished picture onto the target with the opacity.

#include "common/graphics/KorGraphics.h"
#include "common/maps/description/KartivaMapSchema.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "platform/com/Variant.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TMapDrawRow {
    double X = 0, Y = 0, Width = 0, Height = 0;
    int32_t MapIndex = 0, TileIndex = 0;
};

// An empty or null frame gives no rows; anything but a table of six columns raises.
// The map index is the low 32 bits of column 4.
std::vector<TMapDrawRow> ReadMapDrawRows(const Variant& Frame);

// The map symbol (48 x 48 with alpha), loaded once.
TKorGraphic* MapSymbol();
// Draws the symbol in its own size centred on (Left, Top, Right, Bottom), directly on the target.
void DrawMapSymbol(intptr_t Target, int Left, int Top, int Right, int Bottom);
// A one-pixel rectangle outline from (0, 0) of Width x Height in Color (ARGB).
void DrawMapOutline(intptr_t Target, int Width, int Height, uint32_t Color);
// Composites Picture at (0, 0): with the alpha factor Opacity / 255 for 0 < Opacity < 255,
// as it is for 255, not at all otherwise.
void CompositeMapPicture(intptr_t Target, TKorGraphic* Picture, int32_t Opacity);

// An integer as description styles write it: decimal, or hexadecimal after "$".
bool MapStyleInteger(const QString& Text, int32_t& Value);

// The box of map idx (0 <= idx < maps) or of all maps: LayerTable selects a map (it stays
// selected) and gives its layer table, whose row 0 holds Left', Right', Top', Bottom' in
// columns 2 to 5. Locale: map units, each to the nearest integer; otherwise WGS84 through
// a converter for the description's EPSG code. A map without a table adds nothing.
bool MapBoundingBox(IXMLKartivaMap* Description, int32_t idx, bool locale, TMapBox& Box,
                    const std::function<bool(int32_t Map, Variant& Table)>& LayerTable);
