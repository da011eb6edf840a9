/*
 * Creates the vector module's configurations and map objects, and adapts a foreign vector file
 * into a map description. OpenMapConfig first installs the bounds reader, then hands
 * AddVectorMapFile to the new configuration through its constructor; OpenMap builds a map object
 * on such a configuration.
 */
#include "kartiva/mapmodules/vector/MapModuleVector.h"

#include "common/maps/reader/KartivaMapReader.h"
#include "kartiva/mapmodules/vector/MapConfigVector.h"
#include "kartiva/mapmodules/vector/MapObjectVector.h"
#include "kartiva/vectorintf/Strovia_TLB.h"
#include "platform/com/ComObj.h"

const TTileMapConfigKind VectorConfigKind{SVectorMapModuleId, SKartivaMapVectorLibName, SMapConfigVectorProgID, true};

void TMapConfigVector::AddVectorMapFile(IXMLKartivaMap* Root, const QString& FileName)
{
    Root->Set_Directory(FileFolderOf(FileName));
    AddMapFileToDescription(Root, FileName);
    const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
    // The map just added is taken to be the last in the list, so this must follow
    // AddMapFileToDescription directly.
    const ComPtr<IXMLVectorTileList> Tiles = Maps->Get_Item(Maps->GetCount() - 1)->Get_VectorTile();
    for (int t = 0; t < Tiles->GetCount(); ++t) {
        const ComPtr<IXMLGeoReference> Reference = Tiles->Get_Item(t)->Get_Georeference();
        // Sections that the file already brought are kept; only a tile without one gets a default
        // section.
        if (Reference->Get_TileSection()->GetCount() == 0)
            Reference->Get_TileSection()->Add();
    }
}

ComPtr<IMapConfig> TMapModuleVector::OpenMapConfig(const QString& configFile, const QString& configString,
                                                   const QString& baseDirectory, const QString& mapFile)
{
    InstallVectorBoundsReader();
    return ComPtr<IMapConfig>(new TMapConfigVector(configFile, configString, baseDirectory, mapFile));
}

ComPtr<IMapObject> TMapModuleVector::OpenMap(IMapConfig* mapConfig)
{
    return ComPtr<IMapObject>(new TMapObjectVector(mapConfig));
}

void InstallVectorBoundsReader()
{
    // The reader captures nothing, so installing it again with each opened configuration changes
    // nothing.
    SetVectorBoundsReader([](const QString& FileName) {
        const ComPtr<IVectorList> List = CreateComObjectAs<IVectorList>(CLSID_VectorList);
        List->ReadVectorFile(FileName, 0, 0, 0, 1);
        const TDoubleRect Box = List->Get_BoundingBox();
        return TVectorFileBounds{Box.Left, Box.Top, Box.Right, Box.Bottom};
    });
}
