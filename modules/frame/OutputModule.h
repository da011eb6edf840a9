#pragma once
// The frame every presentation module is built on: the one module object of a module
// library behind IOrvelaOutputModule, its values, its lifecycle, the exception filter of
// its commands, the handler of errors in its dialogs and the write-protection warning.
//
// A module derives from TOutputModule, passes its value record and implements the commands
// it has (DoConfigure, DoExecute; DoConfigureItem and DoExtendedExecute answer as a module
// without them must); its thin plug-in exports the object with FOTARIUM_OUTPUT_MODULE.

#include "common/base/XClasses.h"
#include "model/OrvelaModuleIntf.h"
#include "modules/frame/ModuleValues.h"
#include "platform/com/ComObject.h"

#include <QString>

#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

class QWidget;

// The widget a window handle of the host stands for; none when it names no live widget.
QWidget* WidgetOfHandle(TWindowHandle Handle);

// The members of an interface list the host passes (design templates, map entries) that
// answer I, in list order.
template <class I>
std::vector<ComPtr<I>> InterfacesOf(IUnknown* List);

// The arguments of one command, in the host's order; valid while the command runs.
struct TModuleRun {
    TWindowHandle WindowHandle = 0;
    IOrvelaOutputCallback* Callback = nullptr;
    IOrvelaDatabase* Database = nullptr;
    IUnknown* Templates = nullptr;
    IUnknown* GlobalMaps = nullptr;
    IUnknown* AlbumMaps = nullptr;
    int ThumbSize = 0;
    IObjectLoader* ObjectLoader = nullptr;
    uint16_t ThumbClass = 0;
    uint16_t PictureClass = 0;
    IOrvelaComposition* Composition = nullptr;
    IOrvelaCompositionItem* Item = nullptr; // ConfigureItem and ExtendedExecute

    // The album window the dialogs belong to (none when the handle names no widget).
    QWidget* Parent() const { return WidgetOfHandle(WindowHandle); }
};

class TOutputModule : public TComObject<IOrvelaOutputModule> {
public:
    // Starts the imaging platform; Values stays the module's for its life.
    explicit TOutputModule(const TModuleValues& Values);
    // Stops the imaging platform again.
    ~TOutputModule() override;
    TOutputModule(const TOutputModule&) = delete;
    TOutputModule& operator=(const TOutputModule&) = delete;

    // Live module objects of this library (of every derived class).
    static int LiveCount();

    const TModuleValues& Values() const { return values_; }

    QString GetCaption() override { return values_.Caption; }
    QString GetHint() override { return values_.Hint; }
    uint16_t GetShortCut() override { return CtrlShortCut(values_.ShortCutText); }
    int GetImageIndex() override { return values_.ImageIndex; }
    int GetSortOrder() override { return values_.SortOrder; }
    int GetModuleId() override { return values_.ModuleId; }
    int GetCapabilities() override { return values_.Capabilities; }
    // None: the modules have no extended commands unless they say so.
    ComPtr<IOrvelaStringList> GetExtendedCommands() override { return nullptr; }
    void Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString& HelpFile) override;
    void Finalize() override;
    void SetSkin(uint8_t SkinKind, int SkinIndex, const QString& SkinFile) override;
    void SetImageLists(TOrvelaImageLists& ImageLists) override;
    void SetPrinter(TPrinter* Printer) override { printer_ = Printer; }
    WordBool Configure(TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback, IOrvelaDatabase* Database,
                       IUnknown* Templates, IUnknown* GlobalMaps, IUnknown* AlbumMaps, int ThumbSize,
                       IObjectLoader* ObjectLoader, uint16_t ThumbClass, uint16_t PictureClass,
                       IOrvelaComposition* Composition) final;
    WordBool ConfigureItem(TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback, IOrvelaDatabase* Database,
                           IUnknown* Templates, IUnknown* GlobalMaps, IUnknown* AlbumMaps, int ThumbSize,
                           IObjectLoader* ObjectLoader, uint16_t ThumbClass, uint16_t PictureClass,
                           IOrvelaComposition* Composition, IOrvelaCompositionItem* Item) final;
    ComPtr<IOrvelaOutputRunner> Execute(TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback,
                                        IOrvelaDatabase* Database, IUnknown* Templates, IUnknown* GlobalMaps,
                                        IUnknown* AlbumMaps, int ThumbSize, IObjectLoader* ObjectLoader,
                                        uint16_t ThumbClass, uint16_t PictureClass,
                                        IOrvelaComposition* Composition) final;
    WordBool ExtendedExecute(int CommandIndex, TWindowHandle WindowHandle, IOrvelaOutputCallback* Callback,
                             IOrvelaDatabase* Database, IUnknown* Templates, IUnknown* GlobalMaps,
                             IUnknown* AlbumMaps, int ThumbSize, IObjectLoader* ObjectLoader, uint16_t ThumbClass,
                             uint16_t PictureClass, IOrvelaComposition* Composition,
                             IOrvelaCompositionItem* Item) final;

    // What the host gave the module.
    TWindowHandle AppHandle() const { return appHandle_; }
    QWidget* ApplicationWindow() const { return WidgetOfHandle(appHandle_); }
    IOrvelaClient* Client() const { return client_.Get(); }
    const QString& HelpFile() const { return helpFile_; }
    uint8_t SkinKind() const { return skinKind_; }
    int SkinIndex() const { return skinIndex_; }
    const QString& SkinFile() const { return skinFile_; }
    const TOrvelaImageLists& ImageLists() const { return imageLists_; }
    TPrinter* Printer() const { return printer_; }

    // The module of a library of its own shows its windows through the module dialog
    // service (ModuleDialogService.h), installed with the skin and image lists the host
    // gives; the plug-in's entry asks for it. Linked into a program, the program's service
    // answers.
    void UseOwnDialogService() { ownDialogService_ = true; }

    // The exception filter: Body runs under a handler for all errors. The silent abort
    // passes on as Fallback; any other error is shown through the host services (without
    // them in the "Error" box) and then gives Fallback as well.
    template <class R, class F>
    R Filtered(R Fallback, F&& Body);

    // The write-protection warning (the two texts joined by a blank, one OK button) when
    // the album is write-protected; answers whether it is.
    bool WarnIfReadOnly(IOrvelaDatabase* Database);
    // The settings text of this module in the presentation (or item), stored only when the
    // album is not write-protected; otherwise the warning again and nothing stored. True
    // when stored.
    bool StoreConfig(IOrvelaDatabase* Database, IOrvelaComposition* Composition, const QString& Text);
    bool StoreItemConfig(IOrvelaDatabase* Database, IOrvelaCompositionItem* Item, const QString& Text);
    QString ReadConfig(IOrvelaComposition* Composition) const;

protected:
    // The commands. Configure answers whether settings were changed.
    virtual bool DoConfigure(const TModuleRun& Run) = 0;
    virtual ComPtr<IOrvelaOutputRunner> DoExecute(const TModuleRun& Run) = 0;
    // A module without item settings: the not-implemented warning, false.
    virtual bool DoConfigureItem(const TModuleRun& Run);
    // A module without extended commands: fails with the not-supported text.
    virtual bool DoExtendedExecute(int CommandIndex, const TModuleRun& Run);

private:
    const TModuleValues& values_;
    TWindowHandle createdAppHandle_ = 0;
    TWindowHandle appHandle_ = 0;
    uint8_t skinKind_ = 0;
    int skinIndex_ = 0;
    QString skinFile_;
    TOrvelaImageLists imageLists_{};
    ComPtr<IOrvelaClient> client_;
    QString helpFile_;
    TPrinter* printer_ = nullptr;
    bool ownDialogService_ = false;
};

// Shows an error raised in a handler of a module's dialog: a skinned error box with one OK
// button in the module's design, its icon from the host's third image list.
void ShowDialogError(const QString& Message);

// A handler may leave the signal's arguments unused (clicked(bool)).
template <class F, class... A>
void CallDialogHandler(const F& Handler, A&&... Args)
{
    if constexpr (std::is_invocable_v<const F&, A...>)
        Handler(std::forward<A>(Args)...);
    else
        Handler();
}

// Wraps a handler of a module dialog's event (a slot): an error it raises ends only the
// handler and is shown by ShowDialogError; the silent abort is not shown.
template <class F>
auto GuardedHandler(F&& Handler)
{
    // Constrained, so that a signal's arity can be probed (Qt tries fewer arguments first).
    return [Handler = std::forward<F>(Handler)](auto&&... Args)
               requires(std::is_invocable_v<const std::decay_t<F>&, decltype(Args)...> ||
                        std::is_invocable_v<const std::decay_t<F>&>)
    {
        try {
            CallDialogHandler(Handler, std::forward<decltype(Args)>(Args)...);
        } catch (const EAbort&) {
        } catch (const Exception& e) {
            ShowDialogError(e.Message());
        } catch (const std::exception& e) {
            ShowDialogError(QString::fromLocal8Bit(e.what()));
        }
    };
}

// Makes what the module object of a library uses until it goes (its dialog service), so
// that the library's shutdown code ends it only after the module object.
void PrepareModuleLibrary();

// The entry function of a module library: the first call makes the one module object,
// which a library-wide reference holds until the library is unloaded; every call hands out
// that object. CLASS is default-constructible and derived from TOutputModule.
#define FOTARIUM_OUTPUT_MODULE(CLASS)                                                              \
    FOTARIUM_EXPORT void GetOutputModule(IOrvelaOutputModule** Module)                             \
    {                                                                                              \
        PrepareModuleLibrary();                                                                    \
        static ComPtr<CLASS> instance_;                                                            \
        if (!instance_) {                                                                          \
            instance_ = ComPtr<CLASS>(new CLASS());                                                \
            instance_->UseOwnDialogService();                                                      \
        }                                                                                          \
        ComPtr<IOrvelaOutputModule> entry_(instance_);                                             \
        *Module = entry_.Detach();                                                                 \
    }

// ---------------------------------------------------------------------------------------

template <class I>
std::vector<ComPtr<I>> InterfacesOf(IUnknown* List)
{
    std::vector<ComPtr<I>> result;
    const ComPtr<IXInterfaceList> list = ComPtr<IUnknown>(List).As<IXInterfaceList>();
    if (!list)
        return result;
    for (int i = 0; i < list->GetCount(); ++i)
        if (ComPtr<I> item = list->Get(i).template As<I>())
            result.push_back(std::move(item));
    return result;
}

template <class R, class F>
R TOutputModule::Filtered(R Fallback, F&& Body)
{
    return GuardedModuleCall(client_.Get(), std::move(Fallback), [&]() -> R {
        try {
            return Body();
        } catch (const Exception&) {
            throw;
        } catch (const std::exception& e) {
            // Errors of the libraries below carry no message of the system's own kind.
            throw Exception(QString::fromLocal8Bit(e.what()));
        }
    });
}
