#pragma once
// The main window: the MDI frame in which every open album has its album window, with the
// skinned menu bar, the tool panel with the logo, the MDI tab bar, the status bar with its
// progress gauge, the six icon lists that the program and its modules share, and the
// application's error, idle and help handling. What it decides on start-up and for a
// second start lives in TMainFormLogic (MainFormStartup.h), the frame's rules in
// MainFormFrame.h.

#include "app/ui/MainFormFrame.h"
#include "app/ui/MainFormStartup.h"
#include "controls/base/XControls.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/skin/NewSkinedControls.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QTabBar>

#include <array>
#include <memory>

class QLabel;
class QProgressBar;
class TAlbumForm;
class TAudioPlayer;
class TSingleInstanceGuard;
class TSkinnedDialogService;
class IFullScreenForm;

// The owner of dialogs and progress windows: the full-screen window while it shows, else
// the main window.
QWidget* GetDialogOwnerForm();
void SetDialogOwnerForms(QWidget* MainForm, IFullScreenForm* FullScreen);
// The program's full-screen window; none when the program has none.
IFullScreenForm* GetFullScreenForm();

// The logo at the right end of the tool panel.
class TLogoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TLogoPanel(QWidget* Parent = nullptr);
    void SetLogo(const QImage* Logo);
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    const QImage* logo_ = nullptr;
};

class TMainForm : public QMainWindow, public IMainFormHost {
    Q_OBJECT
public:
    // Arguments: the program's command line without the program. The guard, when given,
    // hands second starts' lines to the window; the dialog service, when given, gets the
    // window's skin, icons, progress and owner form.
    TMainForm(const QStringList& Arguments, TSingleInstanceGuard* Guard = nullptr,
              TSkinnedDialogService* Dialogs = nullptr);
    ~TMainForm() override;

    TMainFormLogic& Logic() { return logic_; }
    TMainFormProgress* Progress() const { return FProgress.get(); }
    TspSkinData* SkinData() const { return dskSkinData; }
    TXImageList* ImageList(int Index) const { return FImageLists[size_t(Index)]; }
    IOrvelaBackupModule* BackupModule() const { return backup_.Module(); }
    bool Started() const { return logic_.FStarted; }
    const QImage& LogoPicture() const { return FLogo; }
    // The shared player of the pictures' sound notes, made on first use with the codec file.
    TAudioPlayer* AudioPlayer();

    // The album windows in MDI order and the active one.
    QList<TAlbumForm*> AlbumForms() const;
    TAlbumForm* ActiveAlbumForm() const;

    void LoadDesign();
    void UpdateAll();
    void RebuildModuleMenus();
    void ApplyViewSettings();
    void UpdateCheckMarks() override;
    void UpdateStatus();
    void UpdateMenus() override;
    void AlbumWindowActivated(TAlbumForm* Form);
    void AlbumWindowClosed(TAlbumForm* Form);
    void DeviceListChanged() { UpdateCheckMarks(); }
    void usrAppEventsIdle();
    void usrAppEventsHelp(int HelpContext);
    void tbContextPopup(QWidget* Sender, QPoint MousePos, bool& Handled);
    // False when the menu must not open (no active album window); opens the full-screen
    // window's copy instead while that window shows.
    bool mnupToolbarsPopup2();
    void mipViewToolbarsClick(QAction* Item);
    void mipViewAreasClick(QAction* Item);
    // Writes the window as it looks into a PNG (the screenshot of a start-up).
    bool SaveScreenshot(const QString& FileName);

    // Commands of the main menu and the tool bar (MainFormCommands.cpp).
    void UpdateRecentMenu();
    void UpdateWindowMenu();
    void CheckActiveWindowEntry();
    void UpdateCommands();
    void ShowMapDialog(bool LoadMap);
    // "Organize Maps" on the active album with the project (-1: none) selected; the album
    // windows release their maps meanwhile and reload them afterwards.
    void OrganizeMaps(int ProjectId);
    void miFileNewClick();
    void miFileOpenClick();
    void miFileCloseClick();
    void miFileImportClick();
    void miFileExportClick();
    void miFileBackupClick();
    void miFileRestoreClick();
    void miFilePrefAlbumClick();
    void miFilePrefProgramClick();
    void miFilePrefServerClick();
    void miFilePrefPasswordClick();
    void miFileRecentClick(QAction* Item);
    void miFileQuitClick();
    void tbbEditUndoClick();
    void tbbEditRedoClick();
    void tbbPicSearchClick();
    void tbbPicImportClick();
    void tbbSettingsDesignClick();
    void miMapLoadClick() { ShowMapDialog(true); }
    void miMapOrganizeClick() { ShowMapDialog(false); }
    void miWindowOverlapClick();
    void miWindowArrangeClick();
    void miWindowMinimizeAllClick();
    void miWindowSelectClick(QAction* Item);
    void miHelpContentClick();
    void miHelpFirstStepsClick();
    void miHelpFAQsClick();
    void miHelpLearningClick();
    void miHelpForumClick();
    void miHelpAboutClick();
    // The windows of the preferences, the quick reference and the about box come with
    // their own parts of the program; until then these hooks stand for them.
    std::function<void(int Page)> OnShowPreferences;
    std::function<void()> OnToggleQuickReference;
    std::function<bool()> QuickReferenceVisible;
    std::function<void()> OnShowAbout;
    // Runs once at the end of the first showing (the welcome and the update check).
    std::function<void()> OnFirstShowFinished;
    // The forum address of the installation (empty: none).
    QString ForumAddress() const;

    // IMainFormHost
    int AlbumWindowCount() override;
    IAlbumWindow* AlbumWindow(int Index) override;
    IAlbumWindow* ActiveAlbumWindow() override;
    IAlbumWindow* CreateAlbumWindow(const QString& FileName, bool ReadOnly, int WindowNumber, QString& Message) override;
    void ShowWaitWindow() override;
    void HideWaitWindow() override;
    void StartStiLaunchTimer() override;
    TWiaDevice* LaunchDevice() override;
    TWiaDevice* FindDevice(const QString& DeviceId) override;

    // Controls
    QMenuBar* mnubarMain;
    QMenu* miFile;
    QAction* miFileNew;
    QAction* miFileOpen;
    QAction* miFileClose;
    QAction* miFileImport;
    QAction* miFileExport;
    QAction* miFileBackup;
    QAction* miFileRestore;
    QAction* miFileSep3; // the separator after the backup items
    QMenu* miFilePreferences;
    QAction* miFilePrefAlbum;
    QAction* miFilePrefProgram;
    QAction* miFilePrefServer;
    QAction* miFilePrefPassword;
    QAction* miFileSep4;
    QAction* miFileQuit;
    QMenu* miMap;
    QAction* miMapLoad;
    QAction* miMapOrganize;
    QMenu* miWindow;
    QAction* miWindowOverlap;
    QAction* miWindowArrange;
    QAction* miWindowMinimizeAll;
    QMenu* miHelp;
    QAction* miHelpContent;
    QAction* miHelpFirstSteps;
    QAction* miHelpFAQs;
    QAction* miHelpLearning;
    QAction* miHelpForum;
    QAction* miHelpAbout;
    TXspSkinSpeedButton* tbbFileNew;
    TXspSkinSpeedButton* tbbFileOpen;
    TXspSkinSpeedButton* tbbFilePrefAlbum;
    TXspSkinSpeedButton* tbbEditUndo;
    TXspSkinSpeedButton* tbbEditRedo;
    TXspSkinSpeedButton* tbbPicSearch;
    TXspSkinSpeedButton* tbbPicImport;
    TXspSkinSpeedButton* tbbSettingsDesign;
    TXspSkinSpeedButton* tbbHelpContent;
    TXspSkinSpeedButton* tbbHelpLearning;
    TXspSkinBevel* bvTbMain;
    TXspSkinPanel* tbMainParent;
    TXspSkinToolBar* tbMain;
    TLogoPanel* tbbLogo;
    QTabBar* usrMDIBar;
    QMdiArea* mdiClient;
    TXspSkinStatusBar* sbMain;
    std::array<QLabel*, 5> sbbPanels{}; // sbbDefault to sbbObjectLoader
    QWidget* sbbProgressPanel;
    QProgressBar* sbbProgress;
    TXspSkinPopupMenu* mnupToolbars;
    QAction* mipViewToolbars;
    QAction* mipViewAreas;
    QList<QAction*> toolbarItems; // tags 1, 2, 3, 4, 5, 7, 8, 9, 10
    QList<QAction*> areaItems;    // tags 1 to 4
    TspSkinData* dskSkinData;
    TXImageList* ilIcons16;
    TXImageList* ilIcons32;
    TXImageList* ilIconsMsgDlg;
    TXImageList* ilIconsFileDlg;
    TXImageList* ilIconsFileDlgSF;
    TXImageList* ilIconsMap;
    std::array<TXImageList*, 6> FImageLists{};
    QImage FLogo;
    std::unique_ptr<TMainFormProgress> FProgress;
    QTimer* tmrStiLaunch;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormClose();
    void FormDestroy();
    void CreateControls();
    void CreateToolbarMenu();
    void SubWindowActivated(QMdiSubWindow* Window);
    void SyncTabBar();
    void MergeMenus();
    QString HelpFolder() const;
    // Without help pages the Help items say so and are disabled, as every Help button is.
    void ApplyHelpAvailability();
    // MainFormCommands.cpp
    void CreateMainMenu();
    void CreateMainToolBar();
    void ApplyCommandIcons();
    QString AskNewAlbumFile(int& FilterIndex);
    void RefuseOpenAlbumFile(const QString& FileName);
    void InitializeBackupModule(IOrvelaBackupModule* Module);
    void RunAlbumCommand(const QString& Name);

    TMainFormLogic logic_;
    QStringList arguments_;
    QPointer<TSingleInstanceGuard> guard_;
    TSkinnedDialogService* dialogs_;
    TBackupModuleLoader backup_;
    std::unique_ptr<TspSkinData> skinData_;
    std::vector<std::unique_ptr<TXImageList>> lists_;
    std::unique_ptr<TKorGraphic> mapStrip_;
    std::unique_ptr<TAudioPlayer> FAudioPlayer;
    std::unique_ptr<THelpButtonGuard> helpButtons_;
    bool shown_ = false;
    bool closing_ = false;
    bool destroying_ = false;
    bool dropRegistered_ = false;
    qint64 lastIdle_ = 0;
    bool idleScheduled_ = false;
    QList<QPointer<QMenu>> mergedMenus_;
    QList<QMenu*> mainMenus_;
    QString helpFile_;
};
