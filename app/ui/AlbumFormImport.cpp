// The album window's import, drop and rotation commands: the form's side of AlbumImport,
// AlbumDrop and PictureRotation.

#include "app/ui/AlbumRefresh.h"
#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/PictureRotation.h"
#include "controls/acquire/WiaComp.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <tuple>

namespace {

// Collects the paths of dropped local files in their given order. Other URLs are skipped, so one
// local file and one web address give a single name; missing data or data without URLs gives an
// empty list.
QStringList DroppedNames(const QMimeData* Data)
{
    QStringList names;
    if (!Data || !Data->hasUrls())
        return names;
    for (const QUrl& url : Data->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    return names;
}

} // namespace

// Commands of this window run inside this wrapper. An EAbort thrown at any depth drops the rest of
// the command without a message, while an Exception is shown to the user.
void TAlbumForm::RunCommand(const std::function<void()>& Command)
{
    try {
        Command();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        TMainFormLogic::ShowException(e.Message());
    }
}

void TAlbumForm::CreateImportCommands(QMenu* Picture)
{
    QAction* read = AddCommand(Picture, QStringLiteral("miPicImport"), QStringLiteral("&Read..."));
    connect(read, &QAction::triggered, this, [this] { ReadPictures(nullptr); });
    QMenu* rotate = Picture->addMenu(QStringLiteral("&Rotate"));
    rotate->menuAction()->setObjectName(QStringLiteral("miPicEditRotate"));
    // A submenu is reached through its menuAction(), so that action gets its object name and its
    // commands_ entry by hand.
    commands_[QStringLiteral("miPicEditRotate")] = rotate->menuAction();
    const std::tuple<const char*, uint8_t, const char*> rotations[] = {
        {"miPicEditRotateRight", rcRotate90, "Clock&wise 90°"},
        {"miPicEditRotate180", rcRotate180, "&180°"},
        {"miPicEditRotateLeft", rcRotate270, "Counterclock&wise 90°"},
        {"miPicEditRotateMirrorHorz", rcFlipHorizontal, "&Horizontal Mirror"},
        {"miPicEditRotateMirrorVert", rcFlipVertical, "&Vertical Mirror"},
    };
    for (const auto& [name, code, caption] : rotations) {
        // The captions hold a degree sign, which is more than one byte in UTF-8, so they need
        // fromUtf8(); the names are plain ASCII.
        QAction* action = AddCommand(rotate, QString::fromLatin1(name), QString::fromUtf8(caption));
        // The init capture copies the code into the lambda, so each action keeps its own value
        // after the local table is gone.
        connect(action, &QAction::triggered, this, [this, code = code] { RotatePictures(code); });
    }
    // "Read photos" needs the assistant and a writable album.
    connect(Picture, &QMenu::aboutToShow, this, [this, read] {
        // Evaluated anew whenever the menu is about to show. The import object is temporary and
        // only answers the question, so it gets no skin data.
        read->setEnabled(TAlbumImport(*logic_, this, nullptr).ReadPicturesEnabled());
    });
}

// Category may be null, as it is from the menu entry. The condition is tested again here because
// the action's enabled state is refreshed only when the menu opens.
void TAlbumForm::ReadPictures(const TCategoryNodeData* Category)
{
    RunCommand([&] {
        TAlbumImport import(*logic_, this, mainForm_ ? mainForm_->SkinData() : nullptr);
        if (import.ReadPicturesEnabled())
            import.ReadPictures(nullptr, Category);
    });
}

void TAlbumForm::RotatePictures(uint8_t Code)
{
    RunCommand([&] {
        TAlbumPictureRotation(*logic_, this, mainForm_ ? mainForm_->SkinData() : nullptr).RotatePictures(Code);
    });
}

void TAlbumForm::ImportFiles(const QStringList& Paths)
{
    // A set OnImportFiles replaces the whole import, including the confirmation of pending edits.
    if (OnImportFiles) {
        OnImportFiles(Paths);
        return;
    }
    RunCommand([&] {
        // Pending edits come first: an exception from this call leaves the command before the
        // slide show is stopped or any source is gathered.
        logic_->CategoryTrees.ConfirmPendingEdits();
        logic_->CategoryTrees.StopSlideShow();
        TImportEntries sources = TAlbumDrop::SourcesOf(Paths);
        TNewPictureDefaults defaults;
        InitDropImportDefaults(defaults);
        TAlbumImport(*logic_, this, mainForm_ ? mainForm_->SkinData() : nullptr).ImportSources(sources, defaults);
    });
}

void TAlbumForm::ImportFromDevice(TWiaDevice* Device)
{
    if (!Device)
        return;
    // Adapts the device to the interface ImportFromAlbumDevice() works with. Link lives on the
    // stack and only refers to the device, so it must not be kept after this method returns.
    struct TDevice : IAlbumImportDevice {
        TWiaDevice& Device;
        QWidget* Parent;
        TDevice(TWiaDevice& D, QWidget* P) : Device(D), Parent(P) {}
        void Connect() override { Device.Connect(); }
        void Disconnect() override { Device.Disconnect(); }
        bool GetItems(std::vector<std::unique_ptr<TWiaItem>>& Items) override
        {
            return Device.SelectItems(Parent, Items);
        }
    } Link(*Device, mainForm_ ? static_cast<QWidget*>(mainForm_) : this);
    RunCommand([&] {
        logic_->CategoryTrees.ConfirmPendingEdits();
        logic_->CategoryTrees.StopSlideShow();
        ImportFromAlbumDevice(Link, [&](std::vector<std::unique_ptr<TWiaItem>>& Items) {
            TImportEntries sources;
            // Each item is moved into its import entry, which leaves null pointers behind in
            // Items; the vector must not be used for the items after this loop.
            for (auto& item : Items)
                sources.push_back(TImportDataEntry::CreateForWiaItem(std::move(item)));
            TNewPictureDefaults defaults;
            InitDropImportDefaults(defaults);
            TAlbumImport(*logic_, this, mainForm_ ? mainForm_->SkinData() : nullptr).ImportSources(sources, defaults);
        });
    });
}

void TAlbumForm::RegisterDropTarget(bool Register)
{
    // While this is off, Qt delivers no drag or drop events to the window, and the three handlers
    // below stay idle.
    setAcceptDrops(Register);
}

void TAlbumForm::dragEnterEvent(QDragEnterEvent* Event)
{
    if (TAlbumDrop(*logic_).DragOver(DroppedNames(Event->mimeData())))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

// Asks again on each move, so the answer follows the album's current state and not just the one on
// entry.
void TAlbumForm::dragMoveEvent(QDragMoveEvent* Event)
{
    if (TAlbumDrop(*logic_).DragOver(DroppedNames(Event->mimeData())))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TAlbumForm::dropEvent(QDropEvent* Event)
{
    // Names and link choice are taken from the event before the command starts. The drop is also
    // accepted beforehand, so the drag source gets the same answer even if the command then aborts
    // or fails.
    const QStringList names = DroppedNames(Event->mimeData());
    const bool link = Event->dropAction() == Qt::LinkAction;
    Event->acceptProposedAction();
    RunCommand([&] {
        TAlbumDrop drop(*logic_);
        // Opening an album goes through the main window; without one the request does nothing.
        drop.OpenAlbum = [this](const QString& FileName) {
            if (mainForm_)
                mainForm_->Logic().OpenAlbum(FileName, false);
        };
        TAlbumImport import(*logic_, this, mainForm_ ? mainForm_->SkinData() : nullptr);
        drop.Drop(names, link, import);
    });
}
