#pragma once
// The host's part for tests of a presentation module that link it: the six image lists
// with icon strips, the design settings, host services that record, and the arguments of a
// run (the album window's callback, templates, global and album maps, the picture cache),
// handed to the module in the host's order.

#include "model/OrvelaModuleIntf.h"
#include "model/tests/support/FakeHost.h"
#include "modules/frame/tests/kit/KitFakes.h"

#include <array>
#include <memory>

class QWidget;
class TKorGraphic;
class TXImageList;

namespace frametest {

class TKitHost {
public:
    TKitHost();
    ~TKitHost();
    TKitHost(const TKitHost&) = delete;
    TKitHost& operator=(const TKitHost&) = delete;

    // 0 small icons (16 x 16, 100 cells: the buttons' images), 1 large icons, 2 message
    // box icons (32 x 32: warning, error, information, confirmation in cells 2, 3, 0, 1),
    // 3 and 4 the file dialogs', 5 map icons.
    TXImageList* List(int Index) const { return lists_.at(size_t(Index)).get(); }
    TOrvelaImageLists Shared() const;
    // The colour of the message box icon of a box type (mdtWarning ...).
    static QRgb MessageIconColour(int DlgType);

    // The host's design settings (the default skin unless a test sets others).
    uint8_t SkinKind = 0;
    int SkinIndex = -1;
    QString SkinFile;
    ComPtr<TFakeClient> Client{new TFakeClient()};
    // The main window the application handle stands for.
    QWidget* MainWindow() const { return main_.get(); }

    // What the host does after loading a module: Initialize (with the host services unless
    // WithClient is false), then SetSkin, SetImageLists and SetPrinter.
    void Drive(IOrvelaOutputModule* Module, bool WithClient = true);
    // Finalize, as before unloading.
    void Finish(IOrvelaOutputModule* Module) { Module->Finalize(); }

    // The arguments of a run, after the module and before the presentation.
    ComPtr<TRecordingCallback> Callback{new TRecordingCallback()};
    ComPtr<TXInterfaceList> Templates{new TXInterfaceList()};
    ComPtr<TXInterfaceList> GlobalMaps{new TXInterfaceList()};
    ComPtr<TXInterfaceList> AlbumMaps{new TXInterfaceList()};
    int ThumbSize = 160;
    ComPtr<TCountingObjectLoader> Loader{new TCountingObjectLoader()};
    uint16_t ThumbClass = 1;
    uint16_t PictureClass = 2;

    WordBool Configure(IOrvelaOutputModule* Module, IOrvelaDatabase* Database, IOrvelaComposition* Composition);
    WordBool ConfigureItem(IOrvelaOutputModule* Module, IOrvelaDatabase* Database, IOrvelaComposition* Composition,
                           IOrvelaCompositionItem* Item);
    ComPtr<IOrvelaOutputRunner> Execute(IOrvelaOutputModule* Module, IOrvelaDatabase* Database,
                                        IOrvelaComposition* Composition);
    WordBool ExtendedExecute(IOrvelaOutputModule* Module, int Command, IOrvelaDatabase* Database,
                             IOrvelaComposition* Composition, IOrvelaCompositionItem* Item);

private:
    TWindowHandle Window() const;

    std::unique_ptr<QWidget> main_;
    std::array<std::unique_ptr<TKorGraphic>, 6> strips_;
    std::array<std::unique_ptr<TXImageList>, 6> lists_;
};

} // namespace frametest
