#pragma once
// The album window's presentations: the current presentation and its strip, the commands
// that choose, create, save, delete and describe presentations and add, remove and edit
// their items, the runs of the presentation modules, and the strip's events (following its
// selection, opening and deleting items, reordering by drag, drops of pictures and of whole
// categories).
//
// Strip thumbnails stand for the items in their order; their id is the item's type: a
// picture id, -1 for a cover or text page, -2 for a map section.

#include "model/OrvelaIntf.h"
#include "model/OrvelaModuleIntf.h"
#include "model/presentation/MapEntries.h"

#include <QList>
#include <QString>

#include <memory>

class QMimeData;
class QWidget;
class TAlbumFormLogic;
class TDragCompositionItems;

extern const char* const SSavePresentation;     // "Save presentation"
extern const char* const SPresentationName;     // "Presentation name:"
extern const char* const SSaveCurrentPresentation; // "Save current presentation?"
extern const char* const SDeletePresentation;   // "Do you really want to delete the presentation?"
extern const char* const SAddCaption;           // "Add"

// Item types of a presentation besides picture ids.
inline constexpr int PresItemCover = -1;
inline constexpr int PresItemMapSection = -2;

// Commands of the module menus' entries (their tags); 1 and above: an extended command.
inline constexpr int PresCommandEdit = -1;
inline constexpr int PresCommandEditItem = -2;
inline constexpr int PresCommandExport = -3;
// The module number of the preview submenu, and its two commands.
inline constexpr int PresModulePreview = -1;
inline constexpr int PresPreviewShow = 1;
inline constexpr int PresPreviewPhotoService = 2;

// The presentation modules in the order of the program settings.
class IPresentationModules {
public:
    virtual ~IPresentationModules() = default;
    virtual int Count() = 0;
    virtual IOrvelaOutputModule* Module(int Index) = 0;
    // The presentation templates handed to the modules.
    virtual IUnknown* Templates() = 0;
};
// The program settings' modules.
IPresentationModules& ProgramPresentationModules();

// What the presentations need of the window besides its views.
class IPresentationHost {
public:
    virtual ~IPresentationHost() = default;
    // The album window (handed to the modules as its handle, owner of the preview).
    virtual QWidget* AlbumWindow() = 0;
    // The owner of the properties dialogs (the main window).
    virtual QWidget* DialogOwner() = 0;
    // Enables or disables the main window; enabled again, it takes the focus.
    virtual void SetMainWindowEnabled(bool Enabled) = 0;
    // Unrolls the presentation panel.
    virtual void ExpandPanel() = 0;
    virtual void BuildPresentationMenus() = 0;
    virtual void UpdateCommands() = 0;
    // The album's maps as the window lists them, and the global maps.
    virtual TMapEntryList AlbumMaps() = 0;
    virtual TMapEntryList GlobalMaps() = 0;
    // The map choice for the view; the map drawn anew after the preview.
    virtual void SelectMapForView() = 0;
    virtual void RedrawMap() = 0;
};

class TAlbumPresentations {
public:
    explicit TAlbumPresentations(TAlbumFormLogic& Logic);
    ~TAlbumPresentations();
    TAlbumPresentations(const TAlbumPresentations&) = delete;
    TAlbumPresentations& operator=(const TAlbumPresentations&) = delete;

    // Until set, the window's needs are not met: menus, map and main window stay as they are.
    void SetHost(IPresentationHost* Host) { host_ = Host; }
    void SetModules(IPresentationModules* Modules) { modules_ = Modules; }
    IPresentationModules& Modules();

    // The current presentation; none when none could be locked.
    ComPtr<IOrvelaComposition> FPresentation;

    // Items
    void SetCurrentPresentation(IOrvelaComposition* Presentation);
    // False when the user cancelled the name.
    bool SavePresentationAs();
    // The focused strip item when it is marked, else the end.
    int InsertionPoint();
    void AddPicturesToPresentation(const QList<int>& Ids);
    void AddCollectionToPresentation(IOrvelaPictures* Pictures);
    void AddCoverItem(const QString& Title, const QString& Description, int Level);
    void AddMapSectionItem(const Guid& Route);
    void FillPresentationStrip();
    // The album was changed behind the window (undo, redo): the menus and the strip again,
    // on the default presentation when the current one is gone.
    void Reload();

    // Commands
    void NewPresentation();
    // A named presentation by its entry's caption; none: the default entry.
    void SelectPresentation(const QString* Name);
    void SavePresentation();
    void DeletePresentation();
    void EditPresentationProperties();
    void AddMarkedPictures();
    void AddCover();
    void AddMapSection();
    void DeleteItems();
    void EditItemProperties();
    // A module menu entry: Module counts from 1 (PresModulePreview: the preview submenu),
    // Command is the entry's tag; module 0 (hidden entries) does nothing.
    void RunModuleCommand(int Module, int Command);
    // The module callback's answer: the item shown, clamped to the strip.
    int SetCurrentItem(int Index);

    // Strip events
    void SelectionChanged();
    void DblClick();
    // True when the key was handled (and is to be cleared).
    bool KeyDown(int Key);
    // The drag of the marked items; none when refused.
    std::unique_ptr<TDragCompositionItems> StartDrag(QWidget* Source);
    // Whether a drag object of this window (Window holds its control) is taken.
    bool DragOver(const QMimeData* Source, QWidget* Window);
    // DropIndex: the strip's insertion position under the mouse.
    void DragDrop(const QMimeData* Source, int DropIndex);
    // A category with its sub-categories, its text pages, a route's map section and its
    // pictures (Kind: 0 folder, 1 theme, 2 route, 3 project).
    void AddCategoryToPresentation(uint8_t Kind, IUnknown* Category, int Level);

private:
    class TModuleCallback;
    IOrvelaDatabase* Album();
    bool Writable();
    // The command preamble; false when the user cancelled.
    bool Preamble();
    void ExpandPanel();
    ComPtr<IOrvelaComposition> DefaultEntry();
    void AfterChange(bool Menus);
    // The focused strip item when it is marked; none otherwise.
    ComPtr<IOrvelaCompositionItem> FocusedMarkedItem();
    void InsertItemAt(int Position, int ItemType, int ConfigModule, const QString& Config);
    void AdvanceInsertPoint();
    // A new cover or map section at the insertion point, its properties opened.
    void AddPage(int ItemType);
    void MoveItems(const QList<int>& Positions, int DropIndex);

    TAlbumFormLogic& logic_;
    IPresentationHost* host_ = nullptr;
    IPresentationModules* modules_ = nullptr;
    // What the module callbacks reach; cleared when the window goes.
    std::shared_ptr<TAlbumPresentations*> self_;
};
