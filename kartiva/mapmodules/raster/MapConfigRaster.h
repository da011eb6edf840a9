#pragma once
// The raster module's configuration of one map: a map description, or a foreign raster
// file made into a one-map description; and the module's description writer.

#include "kartiva/mapmodules/raster/KartivaMapRaster_TLB.h"

#include <QString>

// "Configuration cannot be chaned", raised with the source "KartivaMapRaster".
extern const char* const SConfigReadOnly;
// "Copying of map data failed!"
extern const char* const SCopyMapFailed;

// Writes the description to FileName as ISO-8859-1 (other characters as character
// references), indented, through a temporary file renamed over the target. The
// description moves to the file's folder first: its sub-map folders become relative to it.
void SaveKartivaMap(IXMLKartivaMap* Root, const QString& FileName);

// A tile name that stays inside its sub-map's folder: relative, without "..".
bool IsInnerTileName(const QString& RelFilePath);

class TMapConfigRaster : public TAutoObject<IMapConfigRaster> {
public:
    // Builds the configuration from what the map library knows (module contract, step 3).
    // Without arguments: a new, empty description.
    explicit TMapConfigRaster(const QString& configFile = QString(), const QString& configString = QString(),
                              const QString& baseDirectory = QString(), const QString& mapFile = QString());

    QString GetConfigString(const QString& baseDirectory) override;
    bool Get_ReadOnly() override { return readOnly_; }
    void Set_ReadOnly(bool Value) override { readOnly_ = readOnly_ || Value; }
    QString Get_configFile() override { return configFile_; }
    QString Get_Module() override;
    void SaveConfig(const QString& fileName) override;
    void CopyMap(const QString& destination) override;
    void GetMapFiles(const QString& baseDir, IStrings* filenames) override;
    void Reset() override {}
    void ReleaseBuffers() override {}
    ComPtr<IXMLKartivaMap> Get_MapSchema() override { return description_; }
    void Set_MapSchema(IXMLKartivaMap* Value) override { description_ = Value; }
    bool MultiMapConfig(Variant& config) override;
    void MultiMapScaleRange(int32_t index, int32_t& minScale, int32_t& maxScale) override;
    int32_t Get_Features() override;

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapConfigRasterProgID); }

private:
    IXMLKartivaMap* Description() const;
    void CheckWritable() const;

    bool readOnly_ = false;
    QString configFile_;
    QString baseDirectory_;
    ComPtr<IXMLKartivaMap> description_;
};
