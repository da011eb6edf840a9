#pragma once
// The album window's views as its logic sees them. The form (TAlbumForm) implements them
// over its controls; tests implement them over the controls' own state classes (a
// TThumbLayout for the thumbnail views, a TMonthItemList for the time line), so that the
// logic runs without widgets.
//
// Everything here is called on the main thread only, except ArmTimer.

#include "controls/views/KorTimeLine.h"
#include "controls/views/ThumbLayout.h"

#include <QString>

#include <array>

class IAlbumPictureCommands;
class QTreeWidgetItem;
class TKorGraphic;
class TProgress;
class TXspSkinTreeView;
struct TCategoryNodeData;

// A thumbnail view or the presentation strip.
class IAlbumThumbnails {
public:
    virtual ~IAlbumThumbnails() = default;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void Clear() = 0;
    // The view owns the item from here on.
    virtual void AddItem(TThumbItem* Item) = 0;
    virtual int GetCount() = 0;
    virtual TThumbItem* GetItem(int Position) = 0;
    virtual TThumbItem* FindItem(int32_t Id) = 0;
    virtual int IndexOfId(int32_t Id) = 0;
    virtual int FocusIndex() = 0;
    // Focuses, scrolls into view and makes it the only marked item.
    virtual void SetFocusIndex(int Position) = 0;
    // The focused position when it is marked, else -1.
    virtual int GetFocusedMarked() = 0;
    virtual int GetMarkedCount() = 0;
    virtual bool GetMarked(int Position) = 0;
    virtual void SetMarked(int Position, bool Value) = 0;
    virtual void UnmarkAll() = 0;
    virtual void HideItem(int Position) = 0;
    virtual void ShowAllItems() = 0;
    // Paints now.
    virtual void Repaint() = 0;
    // Repaints when a visible item's thumbnail is loaded but not drawn yet.
    virtual void RepaintLoadedItems() = 0;
    // The strip's tag: 1 while a change of its own focus moves the thumbnail view.
    virtual int Tag() = 0;
    // What the presentation strip needs besides; a view without them does nothing.
    virtual void SetTag(int) {}
    virtual void InsertItem(int Position, TThumbItem* Item)
    {
        (void)Position;
        FreeThumbItem(Item);
    }
    virtual void DeleteItem(int) {}
    virtual void MoveItem(int, int) {}
};

class IAlbumTimeLine {
public:
    virtual ~IAlbumTimeLine() = default;
    virtual TMonthItemList& Months() = 0;
    // The month of Date becomes the active month (when it is selected).
    virtual void ActivateMonthOfDate(TDateTime Date) = 0;
    // -1: no month is active.
    virtual void ActivateMonthIndex(int Index) = 0;
};

// The single-picture view.
class IAlbumPictureView {
public:
    virtual ~IAlbumPictureView() = default;
    virtual bool IsShown() = 0;
    // Shows the graphic (none: no picture); the view does not own it.
    virtual void SetGraphic(TKorGraphic* Graphic) = 0;
    virtual void SetEmptyText(const QString& Text) = 0;
    // 0: the original image as it is, 1: the picture with its corrections, fitted.
    virtual void SetViewMode(uint8_t Mode) = 0;
    virtual void Repaint() = 0;
};

// The window's timers that background loads arm.
enum class TAlbumTimer { MapRefresh, ThumbnailRefresh, Preview };

class IAlbumFormView {
public:
    virtual ~IAlbumFormView() = default;
    virtual IAlbumThumbnails& ThumbView() = 0;
    virtual IAlbumThumbnails& PresentationView() = 0;
    virtual IAlbumTimeLine& TimeLine() = 0;
    virtual IAlbumPictureView& PictureView() = 0;

    // Starts a timer unless it runs; any thread (the form hands it to the main thread).
    virtual void ArmTimer(TAlbumTimer Timer) = 0;
    virtual void SetPreviewTimerTag(int Tag) = 0;
    virtual int PreviewTimerTag() = 0;

    virtual void RepaintPreview() = 0;
    virtual void RepaintMap() = 0;
    virtual bool MapClientVisible() = 0;

    // The category node selected in the active tree (none: no node), its text and its path
    // (the texts from the root down, joined by "\").
    virtual const TCategoryNodeData* SelectedNodeData() = 0;
    virtual QString SelectedNodeText() = 0;
    virtual QString SelectedNodePath() = 0;
    // The button above the trees that shows the selected node.
    virtual void ShowSelectedNode(const QString& Caption, int ImageIndex, const QString& Hint) = 0;
    // The series button: "Close series" while a series is open, else "Open series".
    virtual void SetSeriesButton(bool SeriesOpen, bool Visible) = 0;

    // Stops a sound the shared audio player plays.
    virtual void StopAudio() = 0;
    // The main window's status-bar progress (none in tests without a main window).
    virtual TProgress* MainProgress() = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    // The window's life (see AlbumLifecycle.h).
    virtual void SetCaption(const QString& Caption) = 0;
    virtual void MaximizeWindow() = 0;
    // A command (menu item, tool button or separator) by its name; unknown names are left.
    virtual void SetCommandVisible(const QString& Name, bool Visible) = 0;
    virtual bool CommandHasItems(const QString& Name) = 0;
    // The thumbnail view, the picture view, the presentation strip and the map control.
    virtual void CreateViews(uint16_t ThumbnailClass) = 0;
    virtual void FreeViews() = 0;
    virtual void FillZoomMenu(const std::array<int, 13>& Tags) = 0;
    virtual void CreateTimers() = 0;
    virtual void FreeTimers() = 0;
    virtual void RegisterDropTarget(bool Register) = 0;
    virtual void ClearMapSelectMenu() = 0;
    // Panels 0 to 3 (AlbumLifecycle.h): the size in pixels, the size it counts against, the
    // roll state.
    virtual int PanelSize(int Panel) = 0;
    virtual int PanelReference(int Panel) = 0;
    virtual void SetPanelSize(int Panel, int Pixels) = 0;
    virtual bool PanelRolled(int Panel) = 0;
    virtual void SetPanelRolled(int Panel, bool Rolled) = 0;
    // The category tree of a kind (0 folders, 1 themes, 2 routes, 3 projects); none when
    // the window has none.
    virtual TXspSkinTreeView* CategoryTree(uint8_t Kind) = 0;
    // The kind of the tree on the active page of the organize panel; -1 for another page.
    virtual int ActiveCategoryKind() = 0;
    // Makes the page of that kind's tree the active page.
    virtual void ShowCategoryPage(uint8_t Kind) = 0;
    // The tree, or the thumbnail view, takes the focus when it can and the full-screen
    // window is not shown.
    virtual void FocusCategoryTree(uint8_t Kind) = 0;
    virtual void FocusThumbView() = 0;
    // Opens the label editor of a node (the edit was allowed already); ends a running
    // label edit keeping the new text.
    virtual void StartLabelEdit(TXspSkinTreeView* Tree, QTreeWidgetItem* Node) = 0;
    virtual void EndLabelEdit(TXspSkinTreeView* Tree) = 0;
    // A running drag of the window is cancelled.
    virtual void CancelDrag() = 0;
    // The window's commands that its events start (PictureViewEvents.h).
    virtual IAlbumPictureCommands& WindowCommands() = 0;
    // The organize command that deletes the selected category.
    virtual void DeleteCategory() = 0;
    virtual void UpdateCheckMarks() = 0;
    // The wait window over the album window.
    virtual void ShowWaitWindow() = 0;
    virtual void HideWaitWindow() = 0;
    // The main window applies the view settings to itself and every album window.
    virtual void ApplyViewSettings() = 0;
};
