/*
 * Builds one constant table of coordinate systems and answers lookups from it. The first call to
 * CoordSystems fills the table through BuildTable; later calls return a view of the same rows.
 * FindEpsgCode scans that view in row order, first by number and then by names through
 * SameCoordSysNames.
 */
#include "common/maps/coordsys/CoordSys.h"

#include <vector>

namespace {

std::vector<TCoordSystem> BuildTable()
{
    std::vector<TCoordSystem> rows = {
        {QStringLiteral("WGS 1984"), csGeographic, QStringLiteral("WGS 1984"), QString(), 0},
        {QStringLiteral("Lat/Lon"), csProjectedLatLon, QStringLiteral("Plate carr\u00e9e"), QString(), 32662},
        {QStringLiteral("Germany"), csProjectedMetric, QStringLiteral("West Germany 6"), QString(), 31466},
        {QStringLiteral("Germany"), csProjectedMetric, QStringLiteral("West Germany 9"), QString(), 31467},
        {QStringLiteral("Germany"), csProjectedMetric, QStringLiteral("East Germany 12"), QString(), 31468},
        {QStringLiteral("Germany"), csProjectedMetric, QStringLiteral("East Germany 15"), QString(), 31469},
        {QStringLiteral("RD83"), csProjectedMetric, QStringLiteral("Zone 4 (12\u00b0)"), QString(), 31464},
        {QStringLiteral("RD83"), csProjectedMetric, QStringLiteral("Zone 5 (15\u00b0)"), QString(), 31465},
    };
    // The UTM zones on WGS84; some zones have variants that share the North row's code.
    struct ZoneVariant {
        int zone;
        const char* name;
    };
    const ZoneVariant variants[] = {{31, "31 V"}, {31, "31 X"}, {32, "32 V"}, {33, "33 X"}, {35, "35 X"}, {37, "37 X"}};
    const QString utm = QStringLiteral("UTM");
    // Each zone adds North, South and then its variants, so zone 31 fills rows 68 to 71. With the
    // 8 rows above, 120 zone rows and 6 variants make 134.
    for (int n = 1; n <= 60; ++n) {
        rows.push_back({utm, csProjectedMetric, QString::number(n) + QStringLiteral(" North"), QString(), 32600 + n});
        rows.push_back({utm, csProjectedMetric, QString::number(n) + QStringLiteral(" South"), QString(), 32700 + n});
        for (const ZoneVariant& v : variants)
            if (v.zone == n)
                rows.push_back({utm, csProjectedMetric, QString::fromLatin1(v.name), QString(), 32600 + n});
    }
    return rows;
}

QChar AsciiUpper(QChar c)
{
    // QChar's own toUpper would also fold accented letters, which the name comparison keeps apart.
    return c >= u'a' && c <= u'z' ? QChar(c.unicode() - (u'a' - u'A')) : c;
}

} // namespace

bool SameCoordSysNames(const QString& A, const QString& B)
{
    // Equal lengths keep B[i] in range below.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (AsciiUpper(A[i]) != AsciiUpper(B[i]))
            return false;
    return true;
}

std::span<const TCoordSystem> CoordSystems()
{
    // Built once even when threads race for the first call; the vector is const, so spans already
    // handed out stay valid.
    static const std::vector<TCoordSystem> table = BuildTable();
    return table;
}

bool FindEpsgCode(const QString& System, const QString& Zone, QString& Code)
{
    Code.clear();
    bool isNumber = false;
    const int number = System.toInt(&isNumber, 10);
    // Leading zeros vanish in the parse, so "0032633" gives "32633". A number without a row falls
    // through to the names.
    if (isNumber)
        for (const TCoordSystem& row : CoordSystems())
            if (row.EpsgCode == number) {
                Code = QString::number(row.EpsgCode);
                return true;
            }
    for (const TCoordSystem& row : CoordSystems())
        if (SameCoordSysNames(row.SystemName, System) && SameCoordSysNames(row.ZoneName, Zone)) {
            Code = QString::number(row.EpsgCode);
            return true;
        }
    return false;
}
