/*
 * Turns a stored coordinate-system text into an EPSG code. A number is tried as a code first;
 * otherwise the text is resolved to system and zone names, which are then looked up in the shared
 * table.
 */
#include "kartiva/gps/GPSCoordSys.h"

#include "common/maps/coordsys/CoordSys.h"

namespace {

// The text between the first double quote at or after From and the next one, trimmed;
// empty when either quote is missing.
QString QuotedAfter(const QString& Text, qsizetype From)
{
    const qsizetype open = Text.indexOf(u'"', From);
    if (open < 0)
        return QString();
    // Searching from open + 1 keeps the opening quote from being found again.
    const qsizetype close = Text.indexOf(u'"', open + 1);
    if (close < 0)
        return QString();
    return Text.mid(open + 1, close - open - 1).trimmed();
}

QString KeywordValue(const QString& Text, const QString& Keyword)
{
    // The keyword search is case-sensitive. Without the keyword the first quoted text is taken.
    const qsizetype at = Text.indexOf(Keyword, 0, Qt::CaseSensitive);
    return QuotedAfter(Text, at < 0 ? 0 : at);
}

} // namespace

bool IsKnownSystemZone(const QString& System, const QString& Zone)
{
    for (const TCoordSystem& row : CoordSystems())
        if (SameCoordSysNames(row.SystemName, System) && SameCoordSysNames(row.ZoneName, Zone))
            return true;
    return false;
}

bool ParseCoordSysRecord(const QString& Text, QString& System, QString& Zone)
{
    System.clear();
    Zone.clear();
    if (Text.isEmpty())
        return true;
    if (Text.startsWith(SCoordSysRecordPrefix)) {
        for (const TCoordSystem& row : CoordSystems())
            if (Text.compare(row.Definition, Qt::CaseInsensitive) == 0) {
                System = row.SystemName;
                Zone = row.ZoneName;
                return true;
            }
        return false;
    }
    System = KeywordValue(Text, QStringLiteral("System"));
    Zone = KeywordValue(Text, QStringLiteral("Zone"));
    return IsKnownSystemZone(System, Zone);
}

bool CoordSysToEpsg(const QString& Text, QString& Code)
{
    // Cleared first, so a text that cannot be parsed leaves no old code behind.
    Code.clear();
    // A code of the table; the names of no row are a number.
    bool isNumber = false;
    Text.toInt(&isNumber, 10);
    if (isNumber && FindEpsgCode(Text, QString(), Code))
        return true;
    QString system;
    QString zone;
    if (!ParseCoordSysRecord(Text, system, zone))
        return false;
    return FindEpsgCode(system, zone, Code);
}
