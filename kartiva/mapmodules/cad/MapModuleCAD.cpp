/*
 * Connects the CAD module's entry points to its configuration and map object classes.
 * OpenMapConfig builds a configuration that is given CheckCADFile for foreign drawings, and
 * OpenMap wraps a configuration in a map object that does the drawing.
 */
#include "kartiva/mapmodules/cad/MapModuleCAD.h"

#include "common/maps/reader/KartivaMapReader.h"
#include "kartiva/mapmodules/cad/MapConfigCAD.h"
#include "kartiva/mapmodules/cad/MapObjectCAD.h"
#include "model/DialogService.h"

#include <QFileInfo>

const char* const SUnknownMapFormatCaption = "Unbekanntes Kartenformat";
const TTileMapConfigKind CADConfigKind{SCadMapModuleId, SKartivaMapCADLibName, SMapConfigCADProgID, false};

void CheckCADFile(IXMLKartivaMap* Root, const QString& FileName)
{
    // The suffix is put in lower case first, so PLAN.DXF and plan.dxf get the same reader.
    const ComPtr<ICADReader> Reader = CreateCADReader(QFileInfo(FileName).suffix().toLower());
    if (!Reader)
        throw Exception(QString::fromUtf8(SUnknownMapFormat) + QFileInfo(FileName).fileName());
    QString ErrorText;
    if (!Reader->CheckFile(FileName, ErrorText)) {
        // The box has no caption of its own here: the caption leads the text.
        GetDialogService().MessageBox(QString::fromLatin1(SUnknownMapFormatCaption) + u'\n' + ErrorText, 0, 1 << 1, 1,
                                      0);
        // Root has not been touched yet, so a rejected drawing leaves no half-made map entry
        // behind.
        return;
    }
    Root->Set_Directory(FileFolderOf(FileName));
    AddMapFileToDescription(Root, FileName);
}

TMapModuleCAD::TMapModuleCAD()
{
    // The DXF kind has to be registered before a reader opens such a drawing, and both
    // configurations and map objects come from this module.
    InstallCADDrawingKinds();
}

ComPtr<IMapConfig> TMapModuleCAD::OpenMapConfig(const QString& configFile, const QString& configString,
                                                const QString& baseDirectory, const QString& mapFile)
{
    return ComPtr<IMapConfig>(new TMapConfigCAD(configFile, configString, baseDirectory, mapFile));
}

ComPtr<IMapObject> TMapModuleCAD::OpenMap(IMapConfig* mapConfig)
{
    return ComPtr<IMapObject>(new TMapObjectCAD(mapConfig));
}
