// The date ranges of map editions and the search over them.

#include "model/mapentries/MapMenuEntry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Builds one range as a variant array with bounds 0 to 2: start, end, map index. The parts stay
// variants so that a test can pass a date, text or a whole number where R passes plain doubles.
Variant Range(const Variant& From, const Variant& To, const Variant& Index)
{
    SafeArray A = SafeArray::Create1(VT_VARIANT, 0, 2);
    A.Put({0}, From);
    A.Put({1}, To);
    A.Put({2}, Index);
    return Variant(std::move(A));
}

Variant Ranges(std::initializer_list<Variant> Items)
{
    // The upper bound is inclusive, so three items give the bounds 0 to 2.
    SafeArray A = SafeArray::Create1(VT_VARIANT, 0, int32_t(Items.size()) - 1);
    int32_t i = 0;
    for (const Variant& Item : Items)
        A.Put({i++}, Item);
    return Variant(std::move(A));
}

Variant R(double From, double To, int32_t Index)
{
    return Range(Variant(From), Variant(To), Variant(Index));
}

} // namespace

TEST(MapMenuEntry, VariantToMapDatesShapes)
{
    // The list starts filled, so the empty results below prove that the call clears it for an
    // empty variant, a null and a plain number alike.
    TMapDates Dates{{1, 2, 3}};
    VariantToMapDates(Variant(), Dates);
    EXPECT_TRUE(Dates.empty());
    Dates = {{1, 2, 3}};
    VariantToMapDates(Variant::Null(), Dates);
    EXPECT_TRUE(Dates.empty());
    VariantToMapDates(Variant(int32_t(7)), Dates);
    EXPECT_TRUE(Dates.empty());

    VariantToMapDates(Ranges({R(45000, 45100, 2)}), Dates);
    ASSERT_EQ(Dates.size(), 1u);
    EXPECT_EQ(Dates[0].FromDate, 45000);
    EXPECT_EQ(Dates[0].ToDate, 45100);
    EXPECT_EQ(Dates[0].MapIndex, 2);

    // Numbers given as other variant types convert.
    VariantToMapDates(Ranges({Range(Variant::FromDate(45000.5), Variant(QStringLiteral("45001")), Variant(1.0))}),
                      Dates);
    ASSERT_EQ(Dates.size(), 1u);
    // The half survives the conversion: the date is kept as a double, not cut to a whole day.
    EXPECT_EQ(Dates[0].FromDate, 45000.5);
    EXPECT_EQ(Dates[0].MapIndex, 1);
}

TEST(MapMenuEntry, NonNumberRaisesAndMakesNoEntry)
{
    // The first range is good and the second is not, so the error comes after one range has
    // already been read. The constructor must let the same error out.
    const Variant Bad = Ranges({R(1, 2, 0), Range(Variant(QStringLiteral("Sommer")), Variant(2.0), Variant(0))});
    TMapDates Dates;
    EXPECT_THROW(VariantToMapDates(Bad, Dates), EVariantError);
    EXPECT_THROW(TMapMenuEntry(nullptr, 1, QStringLiteral("Karte"), mmkAlbumMap, Bad), EVariantError);
}

TEST(MapMenuEntry, FindMapDateIndex)
{
    TMapDates Dates;
    // Both ends belong to a range: 200 still gives 0 and 250 still gives 1.
    VariantToMapDates(Ranges({R(100, 200, 0), R(150, 250, 1), R(300, 400, 2)}), Dates);
    // NaN fails every ordered comparison, so it must end up in no range.
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double Date;
        int Expected;
    } Cases[] = {
        {99.9, -1}, {100, 0},  {200, 0},  {149, 0},  {175, 0}, // overlap: the earlier range
        {201, 1},   {250, 1},  {260, -1}, {299.99, -1},         // gap between ranges
        {300, 2},   {400, 2},  {400.01, -1}, {NaN, -1},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FindMapDateIndex(Dates, C.Date), C.Expected) << C.Date;
    EXPECT_EQ(FindMapDateIndex(TMapDates(), 100), -1);
}

TEST(MapMenuEntry, EntryKeepsItsFields)
{
    const TMapMenuEntry Entry(nullptr, -1, QStringLiteral("Stadtplan [1990]"), mmkProjectMap, Ranges({R(1, 2, 5)}));
    EXPECT_EQ(Entry.Index, -1);
    // Compared with the bare number, so renumbering mmkProjectMap fails here.
    EXPECT_EQ(Entry.Kind, 6);
    EXPECT_EQ(Entry.Caption, QStringLiteral("Stadtplan [1990]"));
    ASSERT_EQ(Entry.Dates.size(), 1u);
    EXPECT_EQ(Entry.Dates[0].MapIndex, 5);
    EXPECT_FALSE(Entry.Entry);
}
