#pragma once
// The GPS library's lookups over the coordinate-system table (common/maps/coordsys): the
// texts clients store for a coordinate system (an EPSG code of the table, a stored
// coordinate-system record, or a text naming system and zone) turned into an EPSG code.

#include <QString>

// The 16 characters every stored coordinate-system record begins with.
inline const QString SCoordSysRecordPrefix = QStringLiteral("TNL CSIBffffff\u00f6?");

// The one entry point of the converter and the receiver object: Code is the decimal EPSG
// code when Text is a code of the table or names a system and zone of it.
bool CoordSysToEpsg(const QString& Text, QString& Code);

// System and zone named by a record: empty text gives empty names (true); a stored record
// is looked up by its whole text; otherwise the quoted texts after "System" and "Zone"
// (the first quoted text for a keyword that is missing), true when the table has them.
bool ParseCoordSysRecord(const QString& Text, QString& System, QString& Zone);

// True when a row has that system and zone (letters A to Z compared without case).
bool IsKnownSystemZone(const QString& System, const QString& Zone);
