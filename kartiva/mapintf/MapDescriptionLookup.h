#pragma once
// Loading a map description file and finding the map module a description or an older
// map configuration names. The map library and the map modules share these functions.

#include "common/maps/description/KartivaMapSchema.h"

#include <QString>

// The description in the file, bound, with the file's folder (ending in "/") as its
// folder; its map folders stay as they are. None for XML of neither format, and for an
// older map configuration whose conversion reports a problem. A file
// that cannot be read or is not XML raises the XML library's error.
ComPtr<IXMLKartivaMap> LoadMapDescription(const QString& FileName);

// The path part of a file name with its trailing separator; empty for a bare name.
QString FileFolderOf(const QString& FileName);

// The module identifier a loaded document names, exactly as stored: "MapModule" of an
// older configuration, "GUID" of a description; for other documents "MapModule" and then
// "GUID", the later found winning. False (and an empty identifier) when none is there.
bool GetDescriptionModule(IXMLDocument* Doc, QString& ModuleId);
// The same for a file; a file that cannot be read or is not XML raises the XML error.
bool GetDescriptionModuleOfFile(const QString& FileName, QString& ModuleId);
