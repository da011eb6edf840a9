#pragma once
// The vector module's configuration: shapefile and DXF maps in vector tiles.

#include "kartiva/mapmodules/vector/KartivaMapVector_TLB.h"
#include "kartiva/mapmodules/vector/TileMapConfig.h"

extern const TTileMapConfigKind VectorConfigKind;

class TMapConfigVector : public TTileMapConfig<IMapConfigVector> {
public:
    explicit TMapConfigVector(const QString& configFile = QString(), const QString& configString = QString(),
                              const QString& baseDirectory = QString(), const QString& mapFile = QString())
        : TTileMapConfig(VectorConfigKind, configFile, configString, baseDirectory, mapFile, AddVectorMapFile)
    {
    }

    // Appends the map of a foreign file with the identity transformation in its first tile
    // section: without a section the map could not be drawn.
    static void AddVectorMapFile(IXMLKartivaMap* Root, const QString& FileName);
};
