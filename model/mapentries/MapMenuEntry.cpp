/*
 * Fills a menu item with its map and date ranges, and finds the range that holds a given date.
 */
#include "model/mapentries/MapMenuEntry.h"

TMapMenuEntry::TMapMenuEntry(IMapEntry* Entry, int Index, const QString& Caption, uint8_t Kind, const Variant& Dates)
    : Entry(Entry), Kind(Kind), Caption(Caption), Index(Index)
{
    // The parameter hides the member, hence this->.
    VariantToMapDates(Dates, this->Dates);
}

void VariantToMapDates(const Variant& Value, TMapDates& Dates)
{
    Dates.clear();
    const Variant V = Value.Deref();
    if (!V.IsArray() || V.Array().DimCount() < 1)
        return;
    const SafeArray& A = V.Array();
    const int32_t High = A.HighBound(1);
    // Built aside, so a raise midway leaves Dates empty instead of partly filled.
    TMapDates Result;
    Result.reserve(size_t(std::max(High + 1, 0)));
    for (int32_t i = 0; i <= High; ++i) {
        const Variant Range = A.Get({i}).Deref();
        if (!Range.IsArray())
            throw EVariantTypeCastError(Range.VarType(), VARTYPE(VT_ARRAY | VT_VARIANT));
        const SafeArray& R = Range.Array();
        const int32_t Low = R.LowBound(1);
        Result.push_back({R.Get({Low}).Deref().AsDouble(), R.Get({Low + 1}).Deref().AsDouble(),
                          R.Get({Low + 2}).Deref().AsInteger()});
    }
    Dates = std::move(Result);
}

int FindMapDateIndex(const TMapDates& Dates, double Date)
{
    // Where ranges touch or overlap, the earlier one wins: with 10 to 20 and 20 to 30, date 20
    // gives index 0.
    for (size_t i = 0; i < Dates.size(); ++i)
        if (Dates[i].FromDate <= Date && Date <= Dates[i].ToDate)
            return int(i);
    return -1;
}
