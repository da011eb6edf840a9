/*
 * Carries a presentation module's side of the host interface: it keeps what the host sets and
 * bundles the arguments of each command into a TModuleRun for the matching Do method, run inside
 * Filtered. When ownDialogService_ is set, the settings also go to the library's dialog service,
 * which SetSkin or SetImageLists installs and the destructor takes down. Module settings are
 * stored as text under the module's number, unless the album is read-only.
 */
#include "modules/frame/OutputModule.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "model/DialogService.h"
#include "modules/frame/ModuleDialogService.h"

#include <QApplication>
#include <QWidget>

#include <atomic>

namespace {

std::atomic<int>& Live()
{
    static std::atomic<int> count{0};
    return count;
}

QString Fill(const QString& Pattern, const QString& Name)
{
    return FormatMessage(Pattern, {Name});
}

} // namespace

QWidget* WidgetOfHandle(TWindowHandle Handle)
{
    // Without an application object there are no widgets to search. The handle is only compared as
    // a number, never dereferenced, so an unknown value gives null.
    if (!Handle || !qApp)
        return nullptr;
    // A handle is a widget's address; it is taken only while that widget lives.
    for (QWidget* widget : QApplication::allWidgets())
        if (TWindowHandle(reinterpret_cast<intptr_t>(widget)) == Handle)
            return widget;
    return nullptr;
}

TOutputModule::TOutputModule(const TModuleValues& Values) : values_(Values)
{
    StartupGdiplus();
    ++Live();
}

TOutputModule::~TOutputModule()
{
    --Live();
    // The dialog service is a static that outlives this object, and its owner provider holds this,
    // so the provider has to be cleared before the object goes. The host's lists and client are
    // let go here too.
    if (ownDialogService_) {
        ModuleDialogService().SetImageLists({});
        ModuleDialogService().SetClient(nullptr);
        ModuleDialogService().SetOwnerProvider({});
        UninstallModuleDialogService();
    }
    ShutdownGdiplus();
}

int TOutputModule::LiveCount()
{
    return Live().load();
}

void TOutputModule::Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString& HelpFile)
{
    appHandle_ = AppHandle;
    helpFile_ = HelpFile;
    client_ = Client;
    if (ownDialogService_) {
        TModuleDialogService& service = ModuleDialogService();
        service.SetClient(Client);
        service.SetOwnerProvider([this] { return ApplicationWindow(); });
    }
}

void TOutputModule::Finalize()
{
    // Only the window handle goes back; the client and the dialog service's settings stay until
    // the destructor.
    appHandle_ = createdAppHandle_;
}

void TOutputModule::SetSkin(uint8_t SkinKind, int SkinIndex, const QString& SkinFile)
{
    skinKind_ = SkinKind;
    skinIndex_ = SkinIndex;
    skinFile_ = SkinFile;
    if (ownDialogService_) {
        // Settings first, then the install, so that the service already has this design when the
        // first request reaches it. SetImageLists installs as well, so either may come first.
        ModuleDialogService().SetSkin(SkinKind, SkinIndex, SkinFile);
        InstallModuleDialogService();
    }
}

void TOutputModule::SetImageLists(TOrvelaImageLists& ImageLists)
{
    imageLists_ = ImageLists;
    if (ownDialogService_) {
        ModuleDialogService().SetImageLists(ImageLists);
        InstallModuleDialogService();
    }
}

WordBool TOutputModule::Configure(TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback,
                                  IOrvelaDatabase* Database, IUnknown* Templates, IUnknown* GlobalMaps,
                                  IUnknown* AlbumMaps, int ThumbSize, IObjectLoader* ObjectLoader,
                                  uint16_t ThumbClass, uint16_t PictureClass, IOrvelaComposition* Composition)
{
    // The fields are filled by position, so the order here has to match TModuleRun. Item, the last
    // one, is given only by the commands that receive an item.
    const TModuleRun run{WindowHandle, Callback,     Database,   Templates,    GlobalMaps, AlbumMaps,
                         ThumbSize,    ObjectLoader, ThumbClass, PictureClass, Composition};
    return Filtered(WordFalse, [&] { return DoConfigure(run) ? WordTrue : WordFalse; });
}

WordBool TOutputModule::ConfigureItem(TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback,
                                      IOrvelaDatabase* Database, IUnknown* Templates, IUnknown* GlobalMaps,
                                      IUnknown* AlbumMaps, int ThumbSize, IObjectLoader* ObjectLoader,
                                      uint16_t ThumbClass, uint16_t PictureClass, IOrvelaComposition* Composition,
                                      IOrvelaCompositionItem* Item)
{
    const TModuleRun run{WindowHandle, Callback,     Database,   Templates,    GlobalMaps,  AlbumMaps,
                         ThumbSize,    ObjectLoader, ThumbClass, PictureClass, Composition, Item};
    return Filtered(WordFalse, [&] { return DoConfigureItem(run) ? WordTrue : WordFalse; });
}

ComPtr<IOrvelaOutputRunner> TOutputModule::Execute(TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback,
                                                   IOrvelaDatabase* Database, IUnknown* Templates,
                                                   IUnknown* GlobalMaps, IUnknown* AlbumMaps, int ThumbSize,
                                                   IObjectLoader* ObjectLoader, uint16_t ThumbClass,
                                                   uint16_t PictureClass, IOrvelaComposition* Composition)
{
    const TModuleRun run{WindowHandle, Callback,     Database,   Templates,    GlobalMaps, AlbumMaps,
                         ThumbSize,    ObjectLoader, ThumbClass, PictureClass, Composition};
    return Filtered(ComPtr<IOrvelaOutputRunner>(), [&] { return DoExecute(run); });
}

WordBool TOutputModule::ExtendedExecute(int CommandIndex, TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback,
                                        IOrvelaDatabase* Database, IUnknown* Templates, IUnknown* GlobalMaps,
                                        IUnknown* AlbumMaps, int ThumbSize, IObjectLoader* ObjectLoader,
                                        uint16_t ThumbClass, uint16_t PictureClass, IOrvelaComposition* Composition,
                                        IOrvelaCompositionItem* Item)
{
    const TModuleRun run{WindowHandle, Callback,     Database,   Templates,    GlobalMaps,  AlbumMaps,
                         ThumbSize,    ObjectLoader, ThumbClass, PictureClass, Composition, Item};
    return Filtered(WordFalse, [&] { return DoExtendedExecute(CommandIndex, run) ? WordTrue : WordFalse; });
}

bool TOutputModule::DoConfigureItem(const TModuleRun&)
{
    // Answer of a module that brings no item settings of its own: the pattern is filled with the
    // command's name, so the report module shows "DD_ItemConfig nicht implementiert".
    GetDialogService().MessageBox(Fill(values_.NotImplemented, QStringLiteral("DD_ItemConfig")), mdtWarning, mbOK,
                                  0, 0);
    return false;
}

bool TOutputModule::DoExtendedExecute(int, const TModuleRun&)
{
    // Raised within the Filtered call of ExtendedExecute, so the exception meets that filter
    // before the host gets an answer.
    throw Exception(Fill(values_.NotSupported, QStringLiteral("Extended_Execute")));
}

bool TOutputModule::WarnIfReadOnly(IOrvelaDatabase* Database)
{
    // No database counts as writable: there is no warning, and the store methods go on.
    if (!Database || !IsTrue(Database->IsReadOnly()))
        return false;
    GetDialogService().MessageBox(values_.ReadOnlyWarning + u' ' + values_.ReadOnlyNoSave, mdtWarning, mbOK, 0, 0);
    return true;
}

bool TOutputModule::StoreConfig(IOrvelaDatabase* Database, IOrvelaComposition* Composition, const QString& Text)
{
    // The read-only test comes first, so the warning appears even when there is no composition to
    // write to.
    if (WarnIfReadOnly(Database) || !Composition)
        return false;
    // The module's number keeps the texts apart within one composition: the photobook writes under
    // 4, the report under 6, and ReadConfig asks with the same number.
    Composition->SetConfig(values_.ModuleId, Text);
    return true;
}

bool TOutputModule::StoreItemConfig(IOrvelaDatabase* Database, IOrvelaCompositionItem* Item, const QString& Text)
{
    if (WarnIfReadOnly(Database) || !Item)
        return false;
    Item->SetConfig(values_.ModuleId, Text);
    return true;
}

QString TOutputModule::ReadConfig(IOrvelaComposition* Composition) const
{
    return Composition ? Composition->GetConfig(values_.ModuleId) : QString();
}

void PrepareModuleLibrary()
{
    // Called only for its side effect of constructing the service: statics are destroyed in
    // reverse order of construction, so it outlives a static module object made later.
    ModuleDialogService();
}

void ShowDialogError(const QString& Message)
{
    GetDialogService().MessageBox(Message, mdtError, mbOK, 0, 0);
}
