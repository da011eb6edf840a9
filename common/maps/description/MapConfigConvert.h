#pragma once
// The conversion of the older map-configuration format (format 10) into a map description
// (format 20). Raster tiles are opened to learn their size and reference points are
// computed through the GPS library's coordinate converter ("KartivaGPS.CoordConv",
// late-bound). What cannot be converted is reported as lines of a problem list; callers
// discard a result with any line.
//
// The readers of tile pictures and drawing files build on this library, so they install
// themselves here (InstallRasterSizeReader of the map readers); without them every raster
// tile is unreadable and drawings have no extent.

#include "common/maps/description/KartivaMapDocument.h"
#include "platform/crypto/Blowfish.h"

#include <QStringList>
#include <functional>
#include <memory>

extern const char* const SMapConfigUnknownEpsg; // "Unbekannter EPSG-Code: <EPSG>, <Latitude> und <Longitude> manuell setzen"
extern const char* const SMapConfigTileMissing; // "Kachel nicht gefunden: <Directory> oder <RelFilePath> manuell setzen!"
// A tile whose corners have the same X or the same Y has no place in its sub-map.
extern const char* const SMapConfigTileNoExtent; // "Kachel ohne Ausdehnung: <TopLeft> und <BottomRight> manuell setzen!"

// The older module identifiers.
inline constexpr const char* SOldRasterOptionsModuleId = "E6FAA8F5-CB0B-4f3c-BE3C-E2D6516B814E";
inline constexpr const char* SOldTiledRasterModuleId = "9F536085-6DEA-4d13-BA69-7951C6F02998";
inline constexpr const char* SOldVectorModuleId = "F9E19201-6AF7-4e44-85E7-967DD6D0DB9B";
inline constexpr const char* SOldRasterModuleId = "5D23D597-A8A0-4f34-B4D8-87FC4DF92BDC";
inline constexpr const char* SOldCadModuleId = "6087BC1E-532B-4C4A-90C4-5BD157C8750B";

// The size of one tile picture: Folder (absolute, with trailing delimiter), FileName, the
// description's module identifier, the tile cipher or none. Raises the reader's error;
// Read stays false when no picture was delivered.
struct TRasterTileSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool Read = false;
};
using TRasterTileReader = std::function<TRasterTileSize(const QString& Folder, const QString& FileName,
                                                        const QString& ModuleId, platform::crypto::BlowfishCbc* Cipher)>;
TRasterTileReader SetRasterTileReader(TRasterTileReader Reader);

// The extent of a drawing file; false when it has none.
struct TDrawingExtent {
    double MinX = 0;
    double MinY = 0;
    double MaxX = 0;
    double MaxY = 0;
};
using TDrawingExtentReader =
    std::function<bool(const QString& FileName, const QString& ModuleId, TDrawingExtent& Extent)>;
TDrawingExtentReader SetDrawingExtentReader(TDrawingExtentReader Reader);

// SourceFormat 10 to TargetFormat 20 converts (true, NewDocument set); every other pair
// gives false and no document. Problems is emptied first; when none is passed a list is
// made and handed back. An empty Folder means the current folder. A converter that
// cannot be created and values of the older document that do not convert raise.
bool ConvertMapConfigToKartivaMap(IXMLDocument* Document, ComPtr<IXMLDocument>& NewDocument,
                                  std::shared_ptr<QStringList>& Problems, const QString& Folder, int SourceFormat,
                                  int TargetFormat);
