// The list's coordinate system through the GPS library's converter, created by its class
// identifier from the built library, against PROJ's own cs2cs.

#include "kartiva/vector/VectorComClasses.h"
#include "kartiva/vector/VectorList.h"
#include "kartiva/vector/tests/VectorTestSupport.h"
#include "platform/coordconv/tests/Cs2cs.h"

#include <gtest/gtest.h>

namespace {

TEST(VectorCoordSys, ChangingTheSystemKeepsTheGeographicPlaces)
{
    if (!cs2cs::Available())
        GTEST_SKIP() << "cs2cs is not installed";
    const testsupport::ScopedHomeDir home;
    TStroviaRegistry strovia; // its registry folder holds the GPS library too
    const TRegisteredLibrary gps(KARTIVAGPS_PATH);
    auto list = Make<IVectorList>(CLSID_VectorList);
    list->Set_Epsg(QStringLiteral("31467"));
    ComPtr<IVectorPointSet> set;
    OleCheck(list->Add(Make<IVectorPointSet>(CLSID_VectorPointSet).Get())
                 ->QueryInterface(IID_IVectorPointSet, reinterpret_cast<void**>(set.ReleaseAndGetAddressOf())));
    // Gauss-Krüger zone 3, easting first.
    const cs2cs::TRows local = {{3500000, 5700000}, {3450000, 5300000}, {3560000, 6000000}};
    for (const auto& p : local)
        set->AddByLocal(0, p[0], p[1], false, false);
    cs2cs::TRows northingFirst;
    for (const auto& p : local)
        northingFirst.push_back({p[1], p[0], 0});
    const cs2cs::TRows wgs84 = cs2cs::Run(QStringLiteral("EPSG:31467"), QStringLiteral("EPSG:4326"), northingFirst);
    ASSERT_EQ(wgs84.size(), local.size());
    for (std::size_t i = 0; i < local.size(); ++i) {
        ComPtr<IVectorPoint> p = set->Get_Point(int32_t(i));
        EXPECT_NEAR(p->Get_Latitude(), wgs84[i][0], 1e-7);
        EXPECT_NEAR(p->Get_Longitude(), wgs84[i][1], 1e-7);
    }

    list->Set_Epsg(QStringLiteral("32632"));
    cs2cs::TRows utm;
    for (std::size_t i = 0; i < local.size(); ++i) {
        ComPtr<IVectorPoint> p = set->Get_Point(int32_t(i));
        EXPECT_NE(p->Get_X(), local[i][0]);
        utm.push_back({p->Get_X(), p->Get_Y(), 0});
    }
    const cs2cs::TRows back = cs2cs::Run(QStringLiteral("EPSG:32632"), QStringLiteral("EPSG:4326"), utm);
    ASSERT_EQ(back.size(), local.size());
    for (std::size_t i = 0; i < local.size(); ++i) {
        EXPECT_NEAR(back[i][0], wgs84[i][0], 1e-7);
        EXPECT_NEAR(back[i][1], wgs84[i][1], 1e-7);
    }

    // A code the converter does not know still gives it: the objects keep their local
    // positions (they are not moved to 0/0), and conversions fail leaving them in place.
    ComPtr<IVectorPoint> p = set->Get_Point(0);
    const TDoublePoint before = p->Get_Pos();
    list->Set_Epsg(QStringLiteral("999999"));
    EXPECT_EQ(list->Get_Epsg(), QStringLiteral("999999"));
    EXPECT_EQ(p->Get_Pos(), before);
    EXPECT_FALSE(testsupport::ErrorOf([&] { p->Set_Latitude(50); }).isEmpty());
    EXPECT_EQ(p->Get_Pos(), before);
    // Back from it to a known system: the objects it could not place stay where they are.
    list->Set_Epsg(QStringLiteral("32632"));
    EXPECT_EQ(p->Get_Pos(), before);
    EXPECT_NEAR(p->Get_Latitude(), wgs84[0][0], 1e-7);
}

} // namespace
