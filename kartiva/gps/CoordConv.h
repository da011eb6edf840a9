#pragma once
// The coordinate converter (coclass CoordConv, ProgID "KartivaGPS.CoordConv"): converts
// positions between WGS84 and one configured coordinate system through the coordinate kit,
// enumerates the systems the kit supports, converts angles between the four WGS84Format
// notations and keeps the preset list of coordinate systems. Every other component reaches
// coordinate conversion through ICoordConv.
//
// InitTransformer comes first. Its definition folder is the given path, or the "Presets"
// folder of the installation's data folder (<prefix>/share/fotarium/Presets beside an
// installed library, the library's own folder in a development build); when that folder
// holds no PreSet.dat and cannot be written, PreSet.dat goes to the user's cache folder.
// Apartment-threaded: one object is used from one thread; the kit's handles are its own.

#include "kartiva/gps/CoordPresets.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/coordconv/CoordKit.h"

#include <memory>

// "Transformer not initialised!"
extern const char* const STransformerNotInitialised;
// "Could not create correct PreSet list!"
extern const char* const SCouldNotCreatePreSetList;
// The source of the converter's own errors.
extern const char* const SCoordConvSource; // "CoordConv"

class TCoordConv : public TAutoObject<ICoordConv> {
public:
    // Over PROJ.
    TCoordConv();
    // Over another kit (tests).
    explicit TCoordConv(std::unique_ptr<platform::coordconv::TCoordKit> Kit);
    ~TCoordConv() override;

    double FormatWGS84(double src, int32_t srcTyp, int32_t destTyp) override;
    bool ConfigTransformerFromEPSG(const QString& epsg, bool withGeoDatum) override;
    void InitTransformer(const QString& path) override;
    bool TransformFromWGS84(double lat, double lon, double alt, double& x, double& y, double& z) override;
    bool TransformToWGS84(double x, double y, double z, double& lat, double& lon, double& alt) override;
    bool GetFirstSupportedCS(TCSType csType, QString& fileName, QString& Name, QString& epsg, QString& area) override;
    bool GetNextSupportedCS(TCSType csType, QString& fileName, QString& Name, QString& epsg, QString& area) override;
    bool ConfigTransformerFromFile(const QString& filenamePrj, const QString& filenameGeo) override;
    bool TransformerInfo(QString& coordSysPrj, QString& epsgPrj, QString& coordSysGeo, QString& epsgGeo, bool& doPrj,
                         bool& doGeo) override;
    bool ConfigTransformerFromDialog(QString& epsg) override;
    void GetProjectionList(Variant& list) override;
    void GetDatumList(const QString& projection, Variant& list) override;
    void GetEpsgList(Variant& list) override;
    QString GetArea(const QString& projection, const QString& datum) override;
    QString GetEpsg(const QString& projection, const QString& datum) override;
    QString SearchProjection(const QString& epsg) override;
    QString SearchArea(const QString& epsg) override;
    QString SearchDatum(const QString& epsg) override;
    bool IsEpsgSupported(const QString& epsg) override;
    bool LoadPreSets(const QString& fileName, bool overrideData) override;
    bool SavePreSets(const QString& fileName) override;
    bool UpdatePreSets() override;
    void Search(const QString& searchTerm, Variant& epsgList) override;

    // The definition folder (ending in "/"), empty before InitTransformer.
    const QString& DefinitionFolder() const { return folder_; }
    // Where PreSet.dat is read and written.
    const QString& PresetFile() const { return presetFile_; }
    // The preset list, nil before it was loaded or built.
    const TCoordPresetsPtr& Presets() const { return presets_; }

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.CoordConv"); }

private:
    const TCoordPresetList& RequirePresets() const;
    [[noreturn]] void NotInitialised() const;
    bool CreateFromCode(const QString& code, bool datumShift);
    // The kit's plain form for a height of exactly 0, else its 3-D form.
    platform::coordconv::TKitPoint Convert(bool ToWGS84, const platform::coordconv::TKitPoint& In, double Height,
                                           double& HeightOut);

    std::unique_ptr<platform::coordconv::TCoordKit> kit_;
    QString folder_;
    QString presetFile_;
    std::unique_ptr<platform::coordconv::TKitConverter> converter_;
    std::unique_ptr<platform::coordconv::TKitSearch> search_;
    TCoordPresetsPtr presets_;
};

// The folder InitTransformer takes for an empty path, ending in "/".
QString DefaultPresetFolder();
// A text list as the converter's list results carry it: an array of texts 0 .. n-1, or
// empty for none; and back.
Variant TextArray(const QStringList& List);
QStringList TextsOf(const Variant& List);
