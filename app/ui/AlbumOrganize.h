#pragma once
// The album window's edit and organize commands, removing pictures from categories, the
// recycle bin and the album, assigning pictures to categories, and the drag and drop of
// categories and pictures onto the category trees. The work is done on the window's logic
// (TAlbumFormLogic); what only the form can do is asked of a host, so that tests run the
// commands on trees that are never shown and a recording host.

#include "app/dialogs/OrganizeDialogsIntf.h"
#include "app/ui/AlbumCommandStates.h"
#include "controls/views/CategoryNodes.h"
#include "model/OrvelaIntf.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTreeWidgetItem;
class QWidget;
class TAlbumFormLogic;
class TDragPictures;
class TXDragObject;
class TXspSkinTreeView;

extern const char* const SCompoundUndoInProgress; // "Internal: Compound Undo-Operation in progress."
extern const char* const SRecycleBinEmpty;        // "Recycle bin is empty."
extern const char* const SNoRequiredRights;       // "You do not have the required rights for this process."
extern const char* const SOrganizePictures;       // "Organize pictures"
extern const char* const SReadOrganizations;      // "Read organizations"
extern const char* const SDeletePicturesCaption;  // "Delete pictures"

// What only the window can do for these commands.
class IAlbumOrganizeHost {
public:
    virtual ~IAlbumOrganizeHost() = default;
    virtual QWidget* DialogOwner() = 0;
    // The map for the shown category (SelectMapForView).
    virtual void SelectMapForView() = 0;
    virtual void FillPresentationView() = 0;
    virtual void BuildPresentationMenus() = 0;
    // Removes every item of the presentation strip that shows the picture.
    virtual void RemovePresentationItems(int PictureId) = 0;
    // The route tracks of the map are dropped and the map repainted.
    virtual void ClearMapTracks() = 0;
    // Reads pictures into the category (the import).
    virtual void ImportPictures(const TCategoryNodeData* Category) = 0;
    // Takes the pictures back from their offline medium.
    virtual void TakeBackOfflinePictures(IOrvelaPictures* Pictures) = 0;
    // The series commands: 5 "Delete picture series", 6 "Remove pictures from series".
    virtual void SeriesCommand(int Mode) = 0;
    // Deletes the stored view state of an album map (the map view states).
    virtual void DeleteMapViewState(IOrvelaMap* Map) = 0;
    // The focused control and the clipboard commands of a focused text field:
    // 0 cut, 1 copy, 2 paste, 3 delete the selection, 4 select all.
    virtual TActiveControl ActiveControl() = 0;
    virtual void TextCommand(int Command) = 0;
    // The presentation strip's "Delete item" and marking all its items.
    virtual void DeletePresentationItems() = 0;
    virtual void SelectAllPresentationItems() = 0;
    // The window's view mode (0 thumbnails, 1 single picture, 2 and 3 full screen).
    virtual int ViewMode() = 0;
    // "Organize Maps" on the maps of the project, the map the window shows selected.
    virtual void OrganizeProjectMaps(int ProjectId) = 0;
};

// The visibility table of the organize context menu.
struct TOrganizePopupSnapshot {
    bool HasNode = false;
    int Kind = 0;
    int NodeType = 0;
    int Id = 0;
    bool Writable = false;
    bool ServerAlbum = false;
    bool RouteHasWaypoints = false;    // the node is a route with waypoints
    bool MergeRoutesEnabled = false;   // as the main menu's "Merge routes..."
    bool HasPictureFilters = false;
    bool StructureImportVisible = false;
};
TCommandStates OrganizePopupStates(const TOrganizePopupSnapshot& S);

// The batch pattern of the picture commands: the pictures' ids and titles in one pass, the
// progress window, LockBatch with its failures logged and dropped, the work per picture in
// id order, UnlockBatch with its failures logged. Work answers false to stop (the
// progress is stepped by the caller through Step); Log collects the failures.
class TPictureBatch {
public:
    TPictureBatch(IOrvelaPictures* Pictures, QStringList& Log);
    // The remaining ids in id order and their titles (after the lock).
    std::vector<int> Ids;
    QStringList Titles;
    int Count = 0; // as FirstEx counted
    // Locks; false when the collection gave no result list.
    bool Lock();
    void Unlock();
    // The whole pattern: Work for each locked picture in id order (with Members, a series
    // through its members); Work answers false to stop, and so does Run then. With Describe
    // the picture's title is the progress description while its work runs.
    static bool Run(TAlbumFormLogic& Logic, IOrvelaPictures* Pictures, QStringList& Log, bool Members,
                    const std::function<bool(IOrvelaPicture*)>& Work, bool Describe = false);

private:
    ComPtr<IOrvelaPictures> pictures_;
    ComPtr<IOrvelaIntList> ids_;
    ComPtr<IOrvelaStringList> names_;
    QStringList& log_;
    bool locked_ = false;
};

// One compound undo step and one album update bracket, closed on every path.
class TAlbumChangeScope {
public:
    TAlbumChangeScope(IOrvelaDatabase* Album, bool Compound, uint8_t ObjectKind, uint8_t Operation, bool NoResult);
    ~TAlbumChangeScope();
    TAlbumChangeScope(const TAlbumChangeScope&) = delete;
    TAlbumChangeScope& operator=(const TAlbumChangeScope&) = delete;

private:
    IOrvelaDatabase* album_;
    ComPtr<IOrvelaUndo> undo_;
};

// The loader's access lock and the wait cursor for the life of a command.
class TCommandBusy {
public:
    TCommandBusy(TAlbumFormLogic& Logic, bool Wait);
    ~TCommandBusy();
    TCommandBusy(const TCommandBusy&) = delete;
    TCommandBusy& operator=(const TCommandBusy&) = delete;

private:
    TAlbumFormLogic& logic_;
    bool wait_;
};

// The separate progress window for the life of a command; Described gives it the line that
// names the item at hand (Describe).
class TProgressScope {
public:
    TProgressScope(const QString& Caption, int Max, bool Cancel, bool Described = false);
    ~TProgressScope();
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;
    bool Step(); // false when the user cancelled
    void Describe(const QString& Text);
};

// The log window, when there is something to show.
void ShowLog(const QString& Caption, const QStringList& Log);
// A copy of the collection filtered to the ids (none: no picture).
ComPtr<IOrvelaPictures> WithIds(IOrvelaPictures* Collection, const std::vector<int>& Ids);
// The marked thumbnails' ids in view order.
std::vector<int> MarkedIds(TAlbumFormLogic& Logic);

class TAlbumEditCommands {
public:
    TAlbumEditCommands(TAlbumFormLogic& Logic, IAlbumOrganizeHost& Host) : logic_(Logic), host_(Host) {}
    // Undo (Redo false) or redo one step of the album and show what was restored.
    void Undo(bool Redo);
    void Cut() { Text(0); }
    void Copy() { Text(1); }
    void Paste() { Text(2); }
    void Delete();
    void SelectAll();

private:
    void Text(int Command);
    void ShowRestored(uint8_t ObjectKind, uint8_t Operation, IUnknown* Object);
    TAlbumFormLogic& logic_;
    IAlbumOrganizeHost& host_;
};

class TAlbumOrganizeCommands {
public:
    TAlbumOrganizeCommands(TAlbumFormLogic& Logic, IAlbumOrganizeHost& Host) : logic_(Logic), host_(Host) {}
    // FromPopup: the command came from the context menu and works on its node.
    void NewCategory(uint8_t Kind, bool FromPopup);
    void Properties(bool FromPopup);
    void Rights(bool FromPopup);
    void Rename(bool FromPopup);
    void Delete(bool FromPopup);
    void ReadPictures(bool FromPopup);
    void ClearRecycler(bool FromPopup);
    void ClearSearchResult();
    void SelectCategory();
    void DeleteProjectMapViewStates(IOrvelaProject* Project);
    // The snapshot of the context menu for the node it opened on.
    TOrganizePopupSnapshot PopupSnapshot(QTreeWidgetItem* Node);

private:
    TAlbumFormLogic& logic_;
    IAlbumOrganizeHost& host_;
};

class TAlbumPictureRemoval {
public:
    TAlbumPictureRemoval(TAlbumFormLogic& Logic, IAlbumOrganizeHost& Host) : logic_(Logic), host_(Host) {}
    // Mode: the proposed removal mode (0 to 6); Extra: further modes the dialog offers.
    void RemovePictures(uint8_t Mode, TRemovalModes Extra, bool NoDialog);

private:
    void RemoveFromCategory(uint8_t Mode, IOrvelaPictures* Pictures, QStringList& Log);
    void DeleteCoordinates(IOrvelaPictures* Pictures, QStringList& Log);
    void MoveToRecycleBin(bool Permanently, IOrvelaPictures* Pictures, QStringList& Log);
    TAlbumFormLogic& logic_;
    IAlbumOrganizeHost& host_;
};

class TAlbumPictureAssignment {
public:
    TAlbumPictureAssignment(TAlbumFormLogic& Logic, IAlbumOrganizeHost& Host) : logic_(Logic), host_(Host) {}
    void AssignPictures(uint8_t Page);
    // Merges one picture's categories into the state.
    static void CollectAssignment(IOrvelaPicture* Picture, TOrganizeAssignment& State);
    // Writes the state to the pictures; false when the user cancelled.
    bool ApplyAssignment(IOrvelaPictures* Pictures, const TOrganizeAssignment& State, QStringList& Log);

private:
    TAlbumFormLogic& logic_;
    IAlbumOrganizeHost& host_;
};

// The drag and drop of the four category trees.
class TAlbumCategoryDrop {
public:
    TAlbumCategoryDrop(TAlbumFormLogic& Logic, IAlbumOrganizeHost& Host) : logic_(Logic), host_(Host) {}
    // The drag object of the tree's selected category; none when the drag is refused.
    std::unique_ptr<TXDragObject> StartDrag(TXspSkinTreeView* Tree);
    // Whether the tree accepts the drag over Target (the node under the mouse).
    bool DragOver(TXspSkinTreeView* Tree, QTreeWidgetItem* Target, const TXDragObject* Drag);
    void Drop(TXspSkinTreeView* Tree, QTreeWidgetItem* Target, TXDragObject* Drag);
    // Whether the control belongs to the window (the trees and the picture views).
    std::function<bool(QWidget* Control)> OwnsControl;

    // The move of a category under a new parent (0: the top level), merging it into a
    // same-named sibling when Merge.
    void MoveCategoryTo(uint8_t Kind, int CategoryId, int NewParentId, bool Merge, QStringList& Log);

private:
    void DropCategory(TXspSkinTreeView* Tree, uint8_t Kind, QTreeWidgetItem* Target, int SourceId,
                      QStringList& Log);
    void DropPictures(uint8_t Kind, QTreeWidgetItem* Target, TDragPictures* Drag, QStringList& Log);
    struct TPictureDrop;
    bool AssignDroppedPictures(IOrvelaPictures* Pictures, const TPictureDrop& Drop, QStringList& Log);
    TAlbumFormLogic& logic_;
    IAlbumOrganizeHost& host_;
};

// Everything above for one window.
class TAlbumOrganize {
public:
    TAlbumOrganize(TAlbumFormLogic& Logic, IAlbumOrganizeHost& Host)
        : Edit(Logic, Host), Organize(Logic, Host), Removal(Logic, Host), Assignment(Logic, Host), Drop(Logic, Host)
    {
    }
    TAlbumEditCommands Edit;
    TAlbumOrganizeCommands Organize;
    TAlbumPictureRemoval Removal;
    TAlbumPictureAssignment Assignment;
    TAlbumCategoryDrop Drop;
};
