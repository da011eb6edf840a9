#pragma once
// The interfaces of presentation modules and of the backup module, and how a module ends
// its own errors. Compiled into the program and into every module alike.

#include "common/base/CacheObjects.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ModuleLoader.h" // FOTARIUM_EXPORT of the entry functions

#include <array>
#include <cstdint>

constexpr Guid IID_IOrvelaOutputModule = "{4C6743AF-ACF8-48DD-94B1-239F64216AB3}"_guid;
constexpr Guid IID_IOrvelaOutputCallback = "{104A5964-B87A-4B3D-BE5E-84226957B297}"_guid;
constexpr Guid IID_IOrvelaOutputRunner = "{FC16C9B5-4136-4295-878E-8B06FCD2BE3B}"_guid;
constexpr Guid IID_IOrvelaBackupModule = "{91A76FCE-434C-48E1-B3BC-6274FAC68D75}"_guid;

// Capability bits of a presentation module.
constexpr int ocapConfigure = 0x1;     // general settings dialog
constexpr int ocapConfigureItem = 0x2; // item settings dialog
constexpr int ocapExecute = 0x4;       // produces output

// A window handle passed to modules (pointer-sized, never crosses a process).
using TWindowHandle = intptr_t;
// The program's shared image lists and printer, opaque to this layer.
class TImageList;
class TPrinter;
using TOrvelaImageLists = std::array<TImageList*, 6>;

class IOrvelaOutputCallback : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaOutputCallback;

    // Makes the item at Index (clamped to the items) the current one; answers the index
    // used, -1 for an empty presentation.
    virtual int SetCurrentItem(int Index) = 0; // 3

protected:
    ~IOrvelaOutputCallback() = default;
};

class IOrvelaOutputRunner : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaOutputRunner;

    virtual WordBool Run() = 0; // 3

protected:
    ~IOrvelaOutputRunner() = default;
};

// The run arguments, in their order: Templates, GlobalMaps and AlbumMaps are interface
// lists (of design templates and of map entries).
class IOrvelaOutputModule : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaOutputModule;

    virtual QString GetCaption() = 0;                                                       // 3
    virtual QString GetHint() = 0;                                                          // 4
    virtual uint16_t GetShortCut() = 0;                                                     // 5
    virtual int GetImageIndex() = 0;                                                        // 6
    virtual int GetSortOrder() = 0;                                                         // 7
    virtual int GetModuleId() = 0;                                                          // 8
    virtual int GetCapabilities() = 0;                                                      // 9
    virtual ComPtr<IOrvelaStringList> GetExtendedCommands() = 0;                            // 10
    virtual void Reserved11() {}                                                            // 11 (left out)
    virtual void Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString& HelpFile) = 0; // 12
    virtual void Finalize() = 0;                                                            // 13
    virtual void SetSkin(uint8_t SkinKind, int SkinIndex, const QString& SkinFile) = 0;     // 14
    virtual void SetImageLists(TOrvelaImageLists& ImageLists) = 0;                          // 15
    virtual void SetPrinter(TPrinter* Printer) = 0;                                         // 16
    virtual WordBool Configure(TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback, IOrvelaDatabase* Database,
                               IUnknown* Templates, IUnknown* GlobalMaps, IUnknown* AlbumMaps, int ThumbSize,
                               IObjectLoader* ObjectLoader, uint16_t ThumbClass, uint16_t PictureClass,
                               IOrvelaComposition* Composition) = 0;                        // 17
    virtual WordBool ConfigureItem(TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback,
                                   IOrvelaDatabase* Database, IUnknown* Templates, IUnknown* GlobalMaps,
                                   IUnknown* AlbumMaps, int ThumbSize, IObjectLoader* ObjectLoader,
                                   uint16_t ThumbClass, uint16_t PictureClass, IOrvelaComposition* Composition,
                                   IOrvelaCompositionItem* Item) = 0;                       // 18
    virtual ComPtr<IOrvelaOutputRunner> Execute(TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback,
                                                IOrvelaDatabase* Database, IUnknown* Templates,
                                                IUnknown* GlobalMaps, IUnknown* AlbumMaps, int ThumbSize,
                                                IObjectLoader* ObjectLoader, uint16_t ThumbClass,
                                                uint16_t PictureClass, IOrvelaComposition* Composition) = 0; // 19
    virtual WordBool ExtendedExecute(int CommandIndex, TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback,
                                     IOrvelaDatabase* Database, IUnknown* Templates, IUnknown* GlobalMaps,
                                     IUnknown* AlbumMaps, int ThumbSize, IObjectLoader* ObjectLoader,
                                     uint16_t ThumbClass, uint16_t PictureClass, IOrvelaComposition* Composition,
                                     IOrvelaCompositionItem* Item) = 0;                     // 20

protected:
    ~IOrvelaOutputModule() = default;
};

class IOrvelaBackupModule : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IOrvelaBackupModule;

    virtual void Reserved3() {}                                                             // 3 (left out)
    virtual void Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString& HelpFile,
                            TOrvelaImageLists& ImageLists, uint8_t SkinKind, int SkinIndex,
                            const QString& SkinFile) = 0;                                   // 4
    virtual void Finalize() = 0;                                                            // 5
    virtual WordBool Backup(IOrvelaDatabase* Database) = 0;                                 // 6
    virtual WordBool Restore(ComPtr<IOrvelaDatabase>& Database) = 0;                        // 7

protected:
    ~IOrvelaBackupModule() = default;
};

// Entry functions the libraries export.
constexpr const char* SGetOutputModule = "GetOutputModule";
constexpr const char* SGetBackupModule = "GetBackupModule";

// ---------------------------------------------------------------------------------------
// Module side: every interface operation of a module ends its own errors. The silent abort
// gives the fallback result; any other error is shown through the host services (or in a
// message box captioned "Error" when the module holds none) and then gives it too.

void ReportModuleError(IOrvelaClient* Client, const QString& Message);

template <class R, class F>
R GuardedModuleCall(IOrvelaClient* Client, R Fallback, F&& Body)
{
    try {
        return Body();
    } catch (const EAbort&) {
        return Fallback;
    } catch (const Exception& e) {
        ReportModuleError(Client, e.Message());
        return Fallback;
    }
}
