/*
 * Hands out the raster module's configurations and map objects; OpenMap passes on the loader last
 * given to SetLoader, which must therefore come first, because a map object cannot be built
 * without one.
 */
#include "kartiva/mapmodules/raster/MapModuleRaster.h"

#include "kartiva/mapmodules/raster/MapConfigRaster.h"
#include "kartiva/mapmodules/raster/MapObjectRaster.h"

ComPtr<IMapConfig> TMapModuleRaster::OpenMapConfig(const QString& configFile, const QString& configString,
                                                   const QString& baseDirectory, const QString& mapFile)
{
    return ComPtr<IMapConfig>(new TMapConfigRaster(configFile, configString, baseDirectory, mapFile));
}

ComPtr<IMapObject> TMapModuleRaster::OpenMap(IMapConfig* mapConfig)
{
    return ComPtr<IMapObject>(new TMapObjectRaster(mapConfig, loader_.Get()));
}
