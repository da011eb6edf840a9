#pragma once
// The album window: an MDI child of the main window that shows one open album. The form
// builds the controls and turns their events into the operations of its logic
// (TAlbumFormLogic), for which it is the view; what the window decides lives there.
//
// Controls carry the names the window's descriptions give them; the menus of the window
// (mnuAlbum) join the main menu bar while the window is active.

#include "app/dialogs/FullScreenForm.h"
#include "app/ui/AlbumCheckMarks.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/AlbumStatus.h"
#include "app/ui/AlbumViewModes.h"
#include "app/ui/MainFormStartup.h"
#include "controls/skin/NewSkinedControls.h"
#include "model/ComponentClients.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

class QLineEdit;
class QToolButton;
class QTreeWidget;
class TImageView;
class TKorTimeLine;
class TMainForm;
class TPresentationMenus;
class TPropertiesPanelForm;
class TThumbView;

// Appends a row to a list view: Caption in the first column, Value as its one sub-item.
void AddListViewRow(QTreeWidget* ListView, const QString& Caption, const QString& Value);

class IAlbumOrganizeHost;
class IAlbumRefresh;
class TAlbumCommands;
class TAlbumPictureCommands;
class TAlbumPictureEditing;
class TAlbumPictureTools;
class IPictureSoundPlayer;
class TAlbumThumbnailCommands;
class TAlbumViewCommands;
class TAlbumOrganize;
class TAlbumFormCommands;
class TAlbumMapWindow;

class TAlbumForm : public QMdiSubWindow, public IAlbumFormView, public IAlbumWindow, public IFullScreenAlbum {
    Q_OBJECT
public:
    // Opens the album through the album database registry; raises what the opening raises
    // (and no window remains). Message receives what the opening wants the user to see.
    TAlbumForm(TMainForm* Owner, const QString& FileName, bool ReadOnly, int WindowNumber, QString& Message);
    ~TAlbumForm() override;

    TAlbumFormLogic& Logic() { return *logic_; }
    TMainForm* MainForm() const { return mainForm_; }
    // The window's menus as they join the main menu bar; menus without a visible item
    // are left out.
    QList<QMenu*> AlbumMenus() const;
    QAction* Command(const QString& Name) const;
    // The album commands, and the refresh the main window has every album window do
    // (AlbumFormCommands.cpp); a test stands a recording refresh in for the window's own.
    TAlbumCommands& AlbumCommands();
    IAlbumRefresh& Refresh();
    TAlbumMapWindow& MapWindow(); // the map beside the pictures (AlbumMapWindow.cpp)
    void SetRefresh(IAlbumRefresh* Refresh) { refreshOverride_ = Refresh; }

    // The main window's refresh operations reach the album window through these; the
    // presentation panel, its menus and the strip's events (AlbumPresentationWindow.cpp).
    void BuildModuleMenus();
    void BuildPresentationMenus();
    TPresentationMenus* PresentationMenus() const { return presentationMenus_.get(); }
    TXspSkinMenuSpeedButton* tbbPresPresentation = nullptr;
    TXspSkinMenuSpeedButton* tppPresModule = nullptr;
    TXspSkinMenuSpeedButton* tbbPresItem = nullptr;
    QMenu* mnupPresPresentation = nullptr;
    QMenu* mnupPresModule = nullptr;
    QMenu* mnupPresItem = nullptr;
    QMenu* mnupPresentation = nullptr;
    // Command states, settings looks, check marks, status and view modes
    // (AlbumFormStates.cpp).
    void UpdateCommands();
    bool CanEditSelection(bool Multi);
    void ApplyUserSettings();
    void UpdatePanelConstraints();
    void UpdateStatus();
    void UpdateAll();
    int ViewMode();
    void SetViewMode(int Mode) override;
    // IFullScreenAlbum: what the full-screen window asks of the window that lent it panels.
    int GetAlbumViewMode() override { return ViewMode(); }
    void ToggleFullScreenView() override { ViewModes().ToggleFullScreenView(); }
    void ShowNextPictureCyclic() override { ViewModes().ShowNextPictureCyclic(); }
    void PreloadNextPicture() override { ViewModes().PreloadNextPicture(); }
    bool MapPanelRolledUp() override { return PanelRolled(2); }
    TAlbumViewModes& ViewModes();
    TAlbumCommandSnapshot CommandSnapshot();
    TAlbumCheckSnapshot CheckSnapshot();
    void ApplyCommandStates(const TCommandStates& States);
    // Sees every snapshot before the command rules do (tests).
    std::function<void(TAlbumCommandSnapshot&)> OnCommandSnapshot;
    // The map display answers these; without it there is no map.
    std::function<bool()> MapShown;
    std::function<QPointF()> MapCursorPosition; // x longitude, y latitude; NaN: none
    std::function<QString()> MapName;
    // Panels 0 to 3 as the main window's "Areas" entries switch them.
    bool IsPanelRolled(int Panel) { return PanelRolled(Panel); }
    void TogglePanel(int Panel);
    void FormActivate();

    // True when the thumbnail view has drawn the thumbnail of every item it shows (the
    // first picture of a start-up; an empty view counts as drawn).
    bool VisibleThumbnailsPainted() const;

    // The view's timers, for tests.
    QTimer* MapRefreshTimer() const { return FMapRefreshTimer; }
    QTimer* ThumbnailRefreshTimer() const { return FThumbnailRefreshTimer; }
    QTimer* PreviewTimer() const { return FPreviewTimer; }

    // IAlbumWindow
    IOrvelaDatabase* AlbumDatabase() override { return logic_->State.FDatabase.Get(); }
    int WindowNumber() override { return logic_->State.FWindowNumber; }
    void BringToFront() override;
    void ImportFiles(const QStringList& Paths) override;
    void ImportFromDevice(TWiaDevice* Device) override;
    bool CloseWindow() override;
    // When set, the files handed over go to this hook instead of the import (tests).
    std::function<void(const QStringList& Paths)> OnImportFiles;

    // The edit and organize commands, removing and assigning pictures and the trees' drag
    // and drop (AlbumOrganize.h); the context menu of the trees made ready for a node.
    TAlbumOrganize& Organize();
    void DeletePictures(int Action, int ExtraChoices);
    void AssignPictures(int Kind);
    QMenu* PrepareOrganizePopup(QTreeWidgetItem* Node);

    // The view commands, renewing thumbnails and taking pictures back (AlbumFormView.cpp).
    TAlbumViewCommands& ViewCommands();
    TAlbumThumbnailCommands& Thumbnails();
    void RebuildThumbnails(bool MarkedOnly, int PresetSize);
    void RebuildPictureThumbnail(IOrvelaPicture* Picture);
    void TakeBackPictures(IOrvelaPictures* Pictures);

    // The import and the picture commands of the window (AlbumImport.h, PictureRotation.h).
    void ReadPictures(const TCategoryNodeData* Category);
    void RotatePictures(uint8_t Code);
    // The picture commands and the picture editing (AlbumFormPictures.cpp).
    TAlbumPictureCommands& PictureCommands();
    TAlbumPictureEditing& PictureEditing();
    TAlbumPictureTools& PictureTools(); // AlbumFormPictures.cpp

    // IAlbumFormView
    IAlbumThumbnails& ThumbView() override;
    IAlbumThumbnails& PresentationView() override;
    IAlbumTimeLine& TimeLine() override;
    IAlbumPictureView& PictureView() override;
    void ArmTimer(TAlbumTimer Timer) override;
    void SetPreviewTimerTag(int Tag) override { previewTag_ = Tag; }
    int PreviewTimerTag() override { return previewTag_; }
    void RepaintPreview() override;
    void RepaintMap() override;
    bool MapClientVisible() override;
    const TCategoryNodeData* SelectedNodeData() override;
    QString SelectedNodeText() override;
    QString SelectedNodePath() override;
    void ShowSelectedNode(const QString& Caption, int ImageIndex, const QString& Hint) override;
    void SetSeriesButton(bool SeriesOpen, bool Visible) override;
    void StopAudio() override;
    TProgress* MainProgress() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetCaption(const QString& Caption) override { setWindowTitle(Caption); }
    void MaximizeWindow() override { setWindowState(windowState() | Qt::WindowMaximized); }
    void SetCommandVisible(const QString& Name, bool Visible) override;
    bool CommandHasItems(const QString& Name) override;
    void CreateViews(uint16_t ThumbnailClass) override;
    void FreeViews() override;
    void FillZoomMenu(const std::array<int, 13>& Tags) override;
    void CreateTimers() override;
    void FreeTimers() override;
    void RegisterDropTarget(bool Register) override;
    void ClearMapSelectMenu() override;
    int PanelSize(int Panel) override;
    int PanelReference(int Panel) override;
    void SetPanelSize(int Panel, int Pixels) override;
    bool PanelRolled(int Panel) override;
    void SetPanelRolled(int Panel, bool Rolled) override;
    void ApplyViewSettings() override;
    TXspSkinTreeView* CategoryTree(uint8_t Kind) override;
    int ActiveCategoryKind() override;
    void ShowCategoryPage(uint8_t Kind) override;
    void FocusCategoryTree(uint8_t Kind) override;
    void FocusThumbView() override;
    void StartLabelEdit(TXspSkinTreeView* Tree, QTreeWidgetItem* Node) override;
    void EndLabelEdit(TXspSkinTreeView* Tree) override;
    void CancelDrag() override;
    IAlbumPictureCommands& WindowCommands() override;
    void DeleteCategory() override;
    void UpdateCheckMarks() override;
    void ShowWaitWindow() override;
    void HideWaitWindow() override;

    // Controls; null until CreateControls, which event filters may see before it ends.
    QWidget* body = nullptr;
    QSplitter* splOrganizePicture = nullptr; // the three columns
    TXspSkinExPanel* pnOrganizeEdit = nullptr;
    QSplitter* splOrganizeEdit = nullptr;
    TXspSkinPanel* pnOrganize = nullptr;
    TXspSkinSpeedButton* tbbOrganizeSelectItem = nullptr;
    TXspSkinPageControl* pcOrganize = nullptr;
    QWidget* pnOrganizeSearch = nullptr;
    QLineEdit* txtOrganizeSearch = nullptr;
    QToolButton* btnOrganizeSearchFirst = nullptr;
    QToolButton* btnOrganizeSearchNext = nullptr;
    QWidget* tsOrganizeTags = nullptr;
    QWidget* tsOrganizeFolders = nullptr;
    QWidget* tsOrganizeRoutes = nullptr;
    QWidget* tsOrganizeProjects = nullptr;
    TXspSkinTreeView* trvOrganizeTags = nullptr;
    TXspSkinTreeView* trvOrganizeFolders = nullptr;
    TXspSkinTreeView* trvOrganizeRoutes = nullptr;
    TXspSkinTreeView* trvOrganizeProjects = nullptr;
    TXspSkinExPanel* pnEdit = nullptr;
    TXspSkinPageControl* pcEdit = nullptr;
    QWidget* tsEditCommon = nullptr;
    QWidget* tsEditOrganize = nullptr;
    QWidget* tsEditPreview = nullptr;
    QWidget* tsEditInfos = nullptr;
    QWidget* tsEditGps = nullptr;
    QWidget* tsEditMetadata = nullptr;
    TXspSkinPanel* pnPreview = nullptr;
    TPropertiesPanelForm* FPropertiesForm = nullptr;
    QWidget* pnPictureMap = nullptr;
    QSplitter* splPictureMap = nullptr;
    TXspSkinExPanel* pnPicture = nullptr;
    QWidget* pnPictureClient = nullptr;
    TXspSkinPanel* tbPicture3 = nullptr; // the time line's bar
    TKorTimeLine* tbbPicTimeLine = nullptr;
    TXspSkinToolBar* tbPicture2 = nullptr;
    TXspSkinSpeedButton* tbbPicSerie = nullptr;
    QScrollBar* scrlPictureH = nullptr;
    QScrollBar* scrlPictureV = nullptr;
    QWidget* pnPictureView = nullptr;
    TXspSkinExPanel* pnMap = nullptr;
    QWidget* pnMapClient = nullptr;
    QWidget* pnMapView = nullptr;
    TXspSkinExPanel* pnPresentation = nullptr;
    QScrollBar* scrlPresentationV = nullptr;
    QWidget* pnPresentationView = nullptr;
    QMenu* mnupViewPicZoomTo = nullptr;
    QMenu* mnupTimeLine = nullptr;
    // The context menu of the thumbnail view and the single view: the twins of the
    // Picture menu's items (AlbumFormPictures.cpp).
    QMenu* mnupPicture = nullptr;
    // The navigation pad over the map (AlbumFormView.cpp).
    QWidget* pnMapNavigation = nullptr;

    // Views, made when the window first shows.
    TThumbView* FThumbView = nullptr;
    TImageView* FImageView = nullptr;
    TThumbView* FPresentationView = nullptr;
    std::unique_ptr<TKorMapControlClient> FMapControl;
    QPointer<QWidget> FMapControlWidget;
    QTimer* FMapRefreshTimer = nullptr;
    QTimer* FThumbnailRefreshTimer = nullptr;
    QTimer* FPreviewTimer = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    class TThumbViewAdapter;
    class TTimeLineAdapter;
    class TPictureViewAdapter;
    class TViewModeHost;
    class TViewModeCommands;
    void InstallStates();
    QObject* CommandItem(const QString& Name);

    void CreateControls();
    void CreateImportCommands(QMenu* Picture);
    void CreateMapCommands(QMenu* View, QMenu* Map); // AlbumMapWindow.cpp
    void CreateOrganizeCommands(QMenu* Edit, QMenu* Organize, QMenu* Picture); // AlbumFormOrganize.cpp
    // Its context-menu items are left out of menus; the organize context menu places them.
    void CreateWaypointCommands(QMenu* Organize, QMenu* Picture, IAlbumOrganizeHost& Host); // AlbumFormWaypoints.cpp
    class TOrganizeHost;
    std::shared_ptr<TOrganizeHost> organizeHost_;
    void CreatePictureCommands(QMenu* Picture); // AlbumFormPictures.cpp
    void ArrangePictureMenu(QMenu* Picture);
    void CreatePicturePopup(QMenu* Picture);
    // Opens mnupPicture at the screen point, or its copy over the full-screen window.
    void PicturePopup(QPoint Global);
    class TPictureHost;
    std::shared_ptr<TPictureHost> pictureHost_;
    std::shared_ptr<TAlbumPictureCommands> pictureCommands_;
    std::shared_ptr<TAlbumPictureEditing> pictureEditing_;
    std::shared_ptr<IPictureSoundPlayer> soundPlayer_;
    std::shared_ptr<TAlbumPictureTools> pictureTools_;
    void CreateViewCommands(QMenu* View); // AlbumFormView.cpp
    void CreateViewToolBars();
    void CreateMapNavigation();
    // The menu to open: Menu itself, or while the full-screen window shows, a new copy of
    // it owned by that window, which replaces the copy made before in the same slot.
    QMenu* MenuOnScreen(const QString& Slot, QMenu* Menu);
    class TViewHost;
    std::shared_ptr<TViewHost> viewHost_;
    std::shared_ptr<TAlbumThumbnailCommands> thumbnails_;
    std::shared_ptr<TAlbumViewCommands> viewCommands_;
    std::map<QString, QPointer<QMenu>> popupCopies_; // the drop-down menus' copies on the full-screen window
    std::shared_ptr<TAlbumOrganize> organize_;
    // Runs a command of the window; its failures are shown.
    void RunCommand(const std::function<void()>& Command);
    void PaintPreview();
    void CreateMenus();
    // A command of the window, added to Menu; without a menu the item is the window's only,
    // for a menu that takes it from the commands when it is built.
    QAction* AddCommand(QMenu* Menu, const QString& Name, const QString& Caption);
    TXspSkinTreeView* ActiveTree() const;
    TXspSkinExPanel* Panel(int Index) const;
    void ApplySkin(QWidget* Root);
    void WireTree(TXspSkinTreeView* Tree);
    // The picture views' events, the time line and the panels (AlbumFormEvents.cpp).
    void WirePanels();
    void WireThumbView();
    bool PictureViewEvent(QEvent* Event);
    bool PictureMenuEvent(QEvent* Event);
    bool PanelEvent(QObject* Watched, QEvent* Event);
    void SplitterMoved(QSplitter* Splitter, int Index);
    void Guarded(const std::function<void()>& Run);
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    class TPresentationHost;
    void CreatePresentationPanel();
    void CreatePresentationMenus(QMenu* Presentation);
    void WirePresentationStrip();
    void StartPresentations();
    // True when the state was one of the built presentation entries'.
    bool ApplyPresentationState(const QString& Name, const TCommandState& State);
    std::unique_ptr<TPresentationMenus> presentationMenus_;
    std::shared_ptr<TPresentationHost> presentationHost_; // shared: complete only in its own unit

    TMainForm* mainForm_;
    std::unique_ptr<TAlbumFormLogic> logic_;
    std::unique_ptr<TThumbViewAdapter> thumbs_;
    std::unique_ptr<TThumbViewAdapter> strip_;
    std::unique_ptr<TTimeLineAdapter> timeLine_;
    std::unique_ptr<TPictureViewAdapter> picture_;
    QList<QMenu*> menus_;
    std::map<QString, QAction*> commands_;
    int shownPage_ = -1;     // the page before a change, to go back when it is refused
    bool revertingTree_ = false;
    bool shown_ = false;
    bool closed_ = false;
    int previewTag_ = -1;
    std::unique_ptr<TAlbumFormCommands> albumCommands_;
    IAlbumRefresh* refreshOverride_ = nullptr;
    std::map<QSplitter*, QList<int>> splitterSizes_; // the sizes after the last accepted move
    std::shared_ptr<TViewModeHost> viewModeHost_; // shared: complete only in its own unit
    std::shared_ptr<TViewModeCommands> viewModeCommands_;
    std::unique_ptr<TAlbumViewModes> viewModes_;
    std::map<QString, QObject*> commandItems_; // items found by name, none: not there
};
