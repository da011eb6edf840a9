#pragma once
// What an item of a map selection menu carries: the map, the list it comes from, its
// place there, the caption and the date ranges of the map's editions.

#include "controls/views/CategoryNodes.h"
#include "model/KartivaMapIntf.h"

#include <QString>
#include <cstdint>
#include <vector>

struct TMapDateRange {
    double FromDate = 0;
    double ToDate = 0;
    int32_t MapIndex = 0; // the edition within the map object
};
using TMapDates = std::vector<TMapDateRange>;

// The lists a menu's map comes from: the kinds of the category-tree nodes
// (TCategoryNodeData::Kind).
constexpr uint8_t mmkProjectChooser = 3;
constexpr uint8_t mmkGlobalMap = 4; // also "Automatic" and "No map"
constexpr uint8_t mmkAlbumMap = 5;
constexpr uint8_t mmkProjectMap = 6;

class TMapMenuEntry {
public:
    // Raises the variant conversion error for a date range that is not numeric.
    TMapMenuEntry(IMapEntry* Entry, int Index, const QString& Caption, uint8_t Kind, const Variant& Dates);

    ComPtr<IMapEntry> Entry;
    TMapDates Dates;
    uint8_t Kind = 0;
    QString Caption;
    int Index = 0; // 0 "Automatic", -1 "No map", placeholders, editions, the project chooser
};

// The date ranges of a map's editions as the map configuration gives them: an array of
// (from, to, index) arrays; anything else gives no ranges.
void VariantToMapDates(const Variant& Value, TMapDates& Dates);
// The first range holding Date (both bounds inclusive); -1 when none does, and for NaN.
int FindMapDateIndex(const TMapDates& Dates, double Date);
