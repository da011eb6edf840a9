#pragma once
// The map controller: the hosts' entry into the map modules. It builds the file filters
// of the installed modules, opens map files and descriptions as configurations of the
// right module, opens configurations as map objects, hands modules out and starts and
// stops the imaging layer for the process. Behind every controller lies the one module
// registry of the process (MapRegistry.h), which lives from the first controller that
// needs it until the last controller goes: a controller released while others live
// keeps their modules and enabled flags.

#include "kartiva/mapintf/KartivaMap_TLB.h"

inline constexpr const char* SMapControllerProgID = "KartivaMap.MapController";
inline constexpr const char* SMapControllerDescription = "MapController Objekt";

class TMapController : public TAutoObject<IMapController> {
public:
    TMapController();
    ~TMapController() override;

    QString Get_FilterString(const Variant& index) override;
    ComPtr<IMapConfig> OpenMapConfig(const QString& mapFile, const QString& configString,
                                     const QString& baseDirectory) override;
    ComPtr<IMapConfig> NewMapConfig(const QString& mapModule) override;
    ComPtr<IMapObject> OpenMap(IMapConfig* mapConfig) override;
    void InitLoader(IObjectLoader* loader) override;
    ComPtr<IMapModule> GetMapModule(const QString& mapModule) override;
    void InitializeGraphics() override;
    void FinalizeGraphics() override;
    bool Get_MapModuleEnabled(const QString& mapModule) override;
    void Set_MapModuleEnabled(const QString& mapModule, bool Value) override;
    QString Get_SimpleFilterString() override;
    int32_t GetMapModuleCount() override;
    QString GetMapModuleName(int32_t id) override;
    QString GetMapModuleGUID(int32_t id) override;

    // Controllers alive in the process.
    static int LiveControllers();

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapControllerProgID); }

private:
    // The controller's loader, made with half the memory when the host gave none.
    IObjectLoader* GetLoader();
    // The registered module, after giving it the controller's loader.
    ComPtr<IMapModule> PreparedModule(const QString& Identifier);

    ComPtr<IObjectLoader> loader_;
};
