/*
 * Stands in for the program that loads a presentation module, giving it coloured icon strips, a
 * main window and the arguments of a run. The constructor draws six strips and wraps each in an
 * image list, which Drive then hands over along with the services and skin during start-up. After
 * that, the run methods pass on the host's public members as they stand at the moment of the call,
 * so a test sets sizes, lists or the loader first. The window, strips and lists belong to the
 * host, which therefore has to outlive the module's use of them.
 */
#include "modules/frame/tests/kit/KitHost.h"

#include "common/graphics/KorGraphics.h"
#include "controls/base/XControls.h"
#include "model/DialogService.h"

#include <QImage>
#include <QWidget>

namespace frametest {

namespace {

// A strip of Cells square cells of Size pixels, each of its own colour.
QImage Strip(int Cells, int Size, const std::function<QRgb(int)>& Colour)
{
    // The cells lie side by side: Strip(4, 32, ...) is 128 x 32 pixels, and cell 2 starts at x =
    // 64.
    QImage strip(Cells * Size, Size, QImage::Format_ARGB32);
    for (int i = 0; i < Cells; ++i)
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                strip.setPixel(i * Size + x, y, Colour(i));
    return strip;
}

// The cells of the message box icons.
constexpr QRgb MessageCells[4] = {0xFF2060C0, 0xFF30A040, 0xFFE0A000, 0xFFC02020};

} // namespace

QRgb TKitHost::MessageIconColour(int DlgType)
{
    // Cells 2, 3, 0, 1 hold the icons of types 0 to 3.
    static const int cellOfType[4] = {2, 3, 0, 1};
    // Type 0 takes cell 2, which is 0xFFE0A000. A type outside 0 to 3 gives 0, which no cell
    // holds, since the cells are all opaque.
    return DlgType >= 0 && DlgType < 4 ? MessageCells[cellOfType[DlgType]] : 0;
}

TKitHost::TKitHost() : main_(std::make_unique<QWidget>())
{
    main_->setObjectName(QStringLiteral("KitMainWindow"));
    // Red alone tells the cells apart, as i * 37 % 200 does not repeat within 200 cells. Cell 0 is
    // (40, 60, 80) and cell 1 is (77, 113, 151); no channel goes above 239.
    const auto shade = [](int i) { return qRgb(40 + (i * 37) % 200, 60 + (i * 53) % 180, 80 + (i * 71) % 160); };
    const QImage images[6] = {
        Strip(100, 16, shade),
        Strip(100, 32, shade),
        Strip(4, 32, [](int i) { return MessageCells[i]; }),
        Strip(20, 16, shade),
        Strip(10, 16, shade),
        Strip(10, 16, shade),
    };
    // Each size must equal the cell size of the strip at the same index above.
    const int sizes[6] = {16, 32, 32, 16, 16, 16};
    for (size_t i = 0; i < lists_.size(); ++i) {
        strips_[i] = TKorGraphic::CreateFromHBITMAP(images[i]);
        lists_[i] = std::make_unique<TXImageList>();
        lists_[i]->SetSize(sizes[i], sizes[i]);
        // The list gets a plain pointer while strips_ keeps the ownership. strips_ is declared
        // before lists_, so the lists are destroyed first.
        lists_[i]->SetGraphic(strips_[i].get());
    }
}

// Defined here because the header only declares the widget, graphic and list classes, and their
// unique_ptr members need the complete types to delete them.
TKitHost::~TKitHost() = default;

TOrvelaImageLists TKitHost::Shared() const
{
    TOrvelaImageLists shared{};
    for (size_t i = 0; i < shared.size(); ++i)
        shared[i] = reinterpret_cast<TImageList*>(lists_[i].get());
    return shared;
}

TWindowHandle TKitHost::Window() const
{
    // The handle carries the address of the QWidget itself, not a window id of the platform.
    return TWindowHandle(reinterpret_cast<intptr_t>(main_.get()));
}

void TKitHost::Drive(IOrvelaOutputModule* Module, bool WithClient)
{
    Module->Initialize(Window(), WithClient ? Client.Get() : nullptr, QStringLiteral("fotarium.html"));
    Module->SetSkin(SkinKind, SkinIndex, SkinFile);
    TOrvelaImageLists shared = Shared();
    Module->SetImageLists(shared);
    Module->SetPrinter(nullptr);
}

WordBool TKitHost::Configure(IOrvelaOutputModule* Module, IOrvelaDatabase* Database, IOrvelaComposition* Composition)
{
    return Module->Configure(Window(), Callback.Get(), Database, Templates.Get(), GlobalMaps.Get(), AlbumMaps.Get(),
                             ThumbSize, Loader.Get(), ThumbClass, PictureClass, Composition);
}

WordBool TKitHost::ConfigureItem(IOrvelaOutputModule* Module, IOrvelaDatabase* Database,
                                 IOrvelaComposition* Composition, IOrvelaCompositionItem* Item)
{
    return Module->ConfigureItem(Window(), Callback.Get(), Database, Templates.Get(), GlobalMaps.Get(),
                                 AlbumMaps.Get(), ThumbSize, Loader.Get(), ThumbClass, PictureClass, Composition, Item);
}

ComPtr<IOrvelaOutputRunner> TKitHost::Execute(IOrvelaOutputModule* Module, IOrvelaDatabase* Database,
                                              IOrvelaComposition* Composition)
{
    return Module->Execute(Window(), Callback.Get(), Database, Templates.Get(), GlobalMaps.Get(), AlbumMaps.Get(),
                           ThumbSize, Loader.Get(), ThumbClass, PictureClass, Composition);
}

WordBool TKitHost::ExtendedExecute(IOrvelaOutputModule* Module, int Command, IOrvelaDatabase* Database,
                                   IOrvelaComposition* Composition, IOrvelaCompositionItem* Item)
{
    // Unlike the other run methods, this one puts the command first and passes null where they
    // pass the callback.
    return Module->ExtendedExecute(Command, Window(), nullptr, Database, Templates.Get(), GlobalMaps.Get(),
                                   AlbumMaps.Get(), ThumbSize, Loader.Get(), ThumbClass, PictureClass, Composition,
                                   Item);
}

} // namespace frametest
