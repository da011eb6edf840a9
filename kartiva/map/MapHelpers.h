#pragma once
// The map helpers: the name and description of a map read without a map module.

#include "kartiva/mapintf/KartivaMap_TLB.h"

inline constexpr const char* SMapHelpersProgID = "KartivaMap.MapHelpers";
inline constexpr const char* SMapHelpersDescription = "MapHelpers Objekt";

class TMapHelpers : public TAutoObject<IMapHelpers> {
public:
    // True when mapFile (else configString) holds a description: then its name, its
    // description and whether it has sub-maps; isMultiMap is left alone otherwise. A file
    // that does not exist or is not XML, or a text that is not XML, raises the XML error.
    bool MapInfo(const QString& mapFile, const QString& configString, QString& mapName, QString& mapDesc,
                 bool& isMultiMap) override;

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapHelpersProgID); }
};
