#pragma once
// The entry points through which the system creates and obtains map descriptions: a new
// description, what a loaded document is, binding and parsing, the text form with
// absolute sub-map folders, moving a description to another folder, and adding a map
// file as a new sub-map.
//
// Folders. The description format was made for drive letters; here:
// - folders this code writes use "/", and backslashes of a stored folder read as "/";
// - every absolute POSIX path lies on one drive, so moving a description makes the
//   sub-map folders relative to its new folder;
// - a stored folder with a drive letter ("C:\Maps\") or a UNC server and share
//   ("\\server\share\") lies on another drive: it is absolute and kept as it stands (its
//   files are then reported missing when they are used).

#include "common/maps/description/KartivaMapSchema.h"

#include <QString>
#include <cstdint>
#include <functional>

// The W3C XML Schema namespace of 2001, the default namespace of new descriptions.
inline constexpr const char* SKartivaMapNamespace = "http://www.w3.org/2001/XMLSchema";

// What GetMapDescriptionFormat reports.
constexpr int mdfNone = 0;        // no document, no recognisable document element
constexpr int mdfMapConfig = 10;  // an older map configuration ("MapModule"; also with "GUID")
constexpr int mdfKartivaMap = 20; // a map description ("GUID")

// A new description with the creation values of the format: empty texts, "opt_filter" 0,
// "opt_transparent" 0, "opt_defaultscale" 1, both coordinate elements with EPSG 0, no
// default style and no sub-map; the folder is empty.
ComPtr<IXMLKartivaMap> NewKartivaMap();
int GetMapDescriptionFormat(IXMLDocument* Doc);
// Binds a loaded document as a description and gives it the folder (sub-map folders are
// not touched); none for a document of neither format. The description is that very
// document. An older configuration is converted (MapConfigConvert.h) into a new document
// moved to the folder; none when the conversion reports a problem.
ComPtr<IXMLKartivaMap> GetKartivaMap(IXMLDocument* Doc, const QString& Folder);
// Parses XML text (parse errors raise EXmlError), converts an older configuration as
// GetKartivaMap does, and moves the description to the folder (RelocateMapDirectories);
// none for a text of neither format.
ComPtr<IXMLKartivaMap> LoadKartivaMap(const QString& XML, const QString& Folder);
// Makes every sub-map folder absolute against the description's folder (in the
// description itself; nothing changes while it has none) and returns the XML text of the
// document element, without declaration: the form descriptions are stored and copied in.
QString GetKartivaMapXMLAbsolute(IXMLKartivaMap* Root);
// Gives the description a new folder and rewrites every sub-map folder for it: made
// absolute against the old folder, then relative to the new one when both lie on one
// drive. Always true.
bool RelocateMapDirectories(const QString& NewFolder, IXMLKartivaMap* Root);
// Appends a sub-map for one map file: its folder relative to the description's folder
// (absolute when the description has none); for a raster description a raster tile of
// the picture's size, for a vector or CAD description a vector tile. A reader that cannot
// open the file raises its error after the sub-map and tile were appended.
void AddMapFileToDescription(IXMLKartivaMap* Root, const QString& FileName);

// A folder made absolute against Base (the process's current folder when Base is empty),
// with trailing delimiter; an empty folder gives Base. A folder on another drive stays.
QString ExpandMapFolder(const QString& Base, const QString& Folder);

// The raster readers build on this library, so they hand it the reading of a picture's
// size: Folder (absolute, with trailing delimiter) and FileName of a raster file, the
// description's module identifier. A reader that delivers no picture gives 0 x 0; one
// that cannot open the file raises its error.
struct TRasterPictureSize {
    int32_t Width = 0;
    int32_t Height = 0;
};
using TRasterSizeReader =
    std::function<TRasterPictureSize(const QString& Folder, const QString& FileName, const QString& ModuleId)>;
// Installs the reader for the process and returns the one installed before. Without a
// reader every picture counts as 0 x 0.
TRasterSizeReader SetRasterSizeReader(TRasterSizeReader Reader);
