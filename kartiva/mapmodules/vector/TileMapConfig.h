#pragma once
// The configuration of the vector and CAD modules: a description whose maps are made of
// vector tiles. What it shares with the raster configuration (reading, the stored text,
// saving, the map table) it leaves to one; the files, the features and the scale range
// are its own.

#include "common/base/XFileHelpers.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "kartiva/mapintf/MapDescriptionLookup.h"
#include "kartiva/mapmodules/raster/MapConfigRaster.h"
#include "platform/com/ComObj.h"

#include <QFileInfo>
#include <QStringList>

#include <functional>

// The side file of a shapefile with the extension Ext: the file beside it whose name
// differs only in the case of that extension, else the name in the shapefile's case.
QString ShapeSideFile(const QString& ShapeFile, const QString& Ext);

struct TTileMapConfigKind {
    const char* ModuleId;    // the description's module identifier
    const char* LibraryName; // the source of the module's OLE exceptions
    const char* ProgId;      // the source of other errors
    bool ShapeSideFiles;     // shapefiles bring their .shx and .dbf
};

template <class Intf>
class TTileMapConfig : public TAutoObject<Intf> {
public:
    // AddMap appends the foreign map file (the vector module adds it, the CAD module
    // checks the drawing first).
    TTileMapConfig(const TTileMapConfigKind& Kind, const QString& configFile, const QString& configString,
                   const QString& baseDirectory, const QString& mapFile,
                   const std::function<void(IXMLKartivaMap*, const QString&)>& AddMap = {})
        : kind_(Kind), inner_(new TMapConfigRaster(configFile, configString, baseDirectory))
    {
        if (configFile.isEmpty() && configString.isEmpty())
            Description()->Set_GUID(QString::fromLatin1(kind_.ModuleId));
        if (!mapFile.isEmpty()) {
            const QString File = QFileInfo(mapFile).absoluteFilePath();
            if (AddMap) {
                AddMap(Description(), File);
            } else {
                Description()->Set_Directory(FileFolderOf(File));
                AddMapFileToDescription(Description(), File);
            }
        }
    }

    QString GetConfigString(const QString& baseDirectory) override { return inner_->GetConfigString(baseDirectory); }
    bool Get_ReadOnly() override { return readOnly_; }
    void Set_ReadOnly(bool Value) override { readOnly_ = readOnly_ || Value; }
    QString Get_configFile() override { return configFile_.isEmpty() ? inner_->Get_configFile() : configFile_; }
    QString Get_Module() override { return QString::fromLatin1(kind_.ModuleId); }
    void SaveConfig(const QString& fileName) override
    {
        CheckWritable();
        inner_->SaveConfig(fileName);
        configFile_ = fileName;
    }
    void CopyMap(const QString& destination) override
    {
        CheckWritable();
        IXMLKartivaMap* Root = Description();
        const QString Target = WithTrailingDelimiter(destination);
        try {
            const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
            for (int m = 0; m < Maps->GetCount(); ++m) {
                const ComPtr<IXMLMap> Map = Maps->Get_Item(m);
                const QString Source = ExpandMapFolder(Root->Get_Directory(), Map->Get_Directory());
                QStringList Wanted;
                const ComPtr<IXMLVectorTileList> Tiles = Map->Get_VectorTile();
                for (int t = 0; t < Tiles->GetCount(); ++t) {
                    const QString Name = Tiles->Get_Item(t)->Get_RelFilePath();
                    if (!IsInnerTileName(Name))
                        continue;
                    Wanted << Source + Name;
                    // Only an exact ".shp" brings its side files here.
                    if (kind_.ShapeSideFiles && Name.endsWith(QLatin1String(".shp"), Qt::CaseSensitive)) {
                        const QString Stem = Source + Name.left(Name.size() - 4);
                        Wanted << Stem + QStringLiteral(".shx") << Stem + QStringLiteral(".dbf");
                    }
                }
                CopyListedFiles(Source, Target, 1, &Wanted, false);
            }
        } catch (const Exception&) {
            throw Exception(QString::fromLatin1(SCopyMapFailed));
        }
    }
    void GetMapFiles(const QString& baseDir, IStrings* filenames) override
    {
        if (!filenames)
            OleError(E_POINTER);
        filenames->Clear();
        IXMLKartivaMap* Root = Description();
        const ComPtr<IXMLKartivaMap> Copy = LoadKartivaMap(GetKartivaMapXMLAbsolute(Root), Root->Get_Directory());
        Copy->Set_Directory(baseDir);
        const ComPtr<IXMLMapList> Maps = Copy->Get_MultiMap();
        for (int m = 0; m < Maps->GetCount(); ++m) {
            const ComPtr<IXMLMap> Map = Maps->Get_Item(m);
            const QString Folder = ExpandMapFolder(baseDir, Map->Get_Directory());
            const ComPtr<IXMLVectorTileList> Tiles = Map->Get_VectorTile();
            for (int t = 0; t < Tiles->GetCount(); ++t) {
                const QString Name = Tiles->Get_Item(t)->Get_RelFilePath();
                if (!IsInnerTileName(Name))
                    continue;
                filenames->Add(Variant(Folder + Name));
                if (kind_.ShapeSideFiles && QFileInfo(Name).suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) == 0) {
                    filenames->Add(Variant(ShapeSideFile(Folder + Name, QStringLiteral("shx"))));
                    filenames->Add(Variant(ShapeSideFile(Folder + Name, QStringLiteral("dbf"))));
                }
            }
        }
    }
    void Reset() override {}
    void ReleaseBuffers() override {}
    ComPtr<IXMLKartivaMap> Get_MapSchema() override { return inner_->Get_MapSchema(); }
    void Set_MapSchema(IXMLKartivaMap* Value) override { inner_->Set_MapSchema(Value); }
    bool MultiMapConfig(Variant& config) override { return inner_->MultiMapConfig(config); }
    void MultiMapScaleRange(int32_t, int32_t& minScale, int32_t& maxScale) override
    {
        minScale = 1;
        maxScale = 10000000;
    }
    int32_t Get_Features() override
    {
        const ComPtr<IXMLMapList> Maps = Description()->Get_MultiMap();
        for (int m = 0; m < Maps->GetCount(); ++m)
            if (Maps->Get_Item(m)->Get_VectorTile()->GetCount() > 1)
                return 0x43;
        return 0x43 | 0x08;
    }

protected:
    QString ErrorSource() const override { return QString::fromLatin1(kind_.ProgId); }

    IXMLKartivaMap* Description() const
    {
        const ComPtr<IXMLKartivaMap> D = inner_->Get_MapSchema();
        if (!D)
            throw Exception(QStringLiteral("The configuration has no map description"));
        return D.Get();
    }

private:
    void CheckWritable() const
    {
        if (readOnly_)
            throw EOleException(QString::fromLatin1(SConfigReadOnly), E_FAIL, QString::fromLatin1(kind_.LibraryName));
    }

    TTileMapConfigKind kind_;
    ComPtr<TMapConfigRaster> inner_;
    bool readOnly_ = false;
    QString configFile_;
};
