#pragma once
// The CAD module's configuration: drawings in vector tiles. A foreign drawing is loaded
// once before it becomes the map; one that does not load is reported in a message box and
// leaves the configuration without a map.

#include "kartiva/mapmodules/cad/KartivaMapCAD_TLB.h"
#include "kartiva/mapmodules/vector/TileMapConfig.h"

extern const char* const SUnknownMapFormatCaption; // "Unbekanntes Kartenformat"
extern const TTileMapConfigKind CADConfigKind;

// Appends the drawing FileName as a map when its reader loads it; reports the error text
// through the dialog service otherwise. An extension without a reader raises.
void CheckCADFile(IXMLKartivaMap* Root, const QString& FileName);

class TMapConfigCAD : public TTileMapConfig<IMapConfigCAD> {
public:
    explicit TMapConfigCAD(const QString& configFile = QString(), const QString& configString = QString(),
                           const QString& baseDirectory = QString(), const QString& mapFile = QString())
        : TTileMapConfig(CADConfigKind, configFile, configString, baseDirectory, mapFile, CheckCADFile)
    {
    }
};
