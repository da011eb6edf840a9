/*
 * Builds the main window and links the album windows, the settings, the skin and the start-up
 * logic. The constructor creates the controls and then connects the services; the first showEvent
 * runs FormShow, which places the window, loads the design and passes the arguments to logic_, for
 * which this window acts as host. Tabs, menus and check marks are derived again from the MDI
 * area's window list whenever an album window is activated or closed. An idle hook refreshes
 * status and commands. The destructor undoes the connections in a fixed order, with destroying_
 * holding off late reports.
 */
#include "app/ui/MainForm.h"

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/ProgSettings.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/FullScreenForm.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/ProgramResources.h"
#include "app/ui/QuickRef.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/Splash.h"
#include "app/ui/SkinnedDialogService.h"
#include "app/ui/ToolBarLooks.h"
#include "controls/acquire/WiaComp.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/WaitForm.h"
#include "controls/media/MultimediaLib.h"
#include "controls/skin/SkinLoader.h"
#include "controls/views/ThumbView.h"
#include "model/DialogService.h"
#include "model/widgets/StructureDlg.h"

#include <QIcon>
#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The QPointer becomes null by itself when the window is destroyed. The full-screen pointer below
// does not, so whoever installs it must take it out before the object goes.
QPointer<QWidget> gMainForm;
IFullScreenForm* gFullScreen = nullptr;

// The "ViewOpts" elements of the tool-bar menu's entries.
constexpr int voMainToolBar = 1;
// These numbers equal the tags that CreateToolbarMenu stores in the entries: mipViewToolbarsClick
// toggles by the tag and ApplyViewSettings tests the constant, so both must change together.
constexpr int voStatusBar = 9;
// ProgOptions element 1: reopen the album of the last exit.
constexpr int poReopenLastAlbum = 1;
// Idle refreshes closer than this are joined.
constexpr int IdleGapMs = 100;
// The tool panel in the big look.
constexpr int ToolPanelHeight = 56;

// Null if there is no manager, if asking for it raises, or if it is of another class; the callers
// test for null.
TWiaManager* WiaManager()
{
    try {
        return dynamic_cast<TWiaManager*>(GetWiaManager());
    } catch (const Exception&) {
        return nullptr; // no scanner and camera manager in this program
    }
}

} // namespace

QWidget* GetDialogOwnerForm()
{
    // While the full-screen window is visible it owns the dialogs, so they belong to the window
    // the user is looking at.
    if (gFullScreen && gFullScreen->IsVisible())
        return gFullScreen->Form();
    return gMainForm;
}

IFullScreenForm* GetFullScreenForm()
{
    return gFullScreen;
}

void SetDialogOwnerForms(QWidget* MainForm, IFullScreenForm* FullScreen)
{
    gMainForm = MainForm;
    gFullScreen = FullScreen;
}

// ---------------------------------------------------------------------------------------
// Logo

TLogoPanel::TLogoPanel(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("tbbLogo"));
    setCursor(Qt::PointingHandCursor);
}

void TLogoPanel::SetLogo(const QImage* Logo)
{
    // Only the pointer is kept, so the image must live until the next SetLogo; FormClose therefore
    // calls SetLogo(nullptr) before it empties FLogo. A null or empty image makes the panel 0
    // wide.
    logo_ = Logo && !Logo->isNull() ? Logo : nullptr;
    setFixedWidth(logo_ ? LogoPanelWidth(logo_->size(), height()) : 0);
    update();
}

void TLogoPanel::paintEvent(QPaintEvent*)
{
    if (!logo_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(LogoPaintRect(logo_->size(), size()), *logo_);
}

void TLogoPanel::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // The width follows from the height. Setting it causes one more resize at the same height,
    // which asks for the same width again, so this settles.
    if (logo_)
        setFixedWidth(LogoPanelWidth(logo_->size(), height()));
}

void TLogoPanel::mouseReleaseEvent(QMouseEvent*)
{
    if (OnClick)
        OnClick();
}

// ---------------------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(const QStringList& Arguments, TSingleInstanceGuard* Guard, TSkinnedDialogService* Dialogs)
    : logic_(*this), arguments_(Arguments), guard_(Guard), dialogs_(Dialogs)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(ProgramIcon());
    // The controls must exist before FormCreate, which hands the progress bar, the message icons
    // and the skin to other parts and may disable the Help items.
    CreateControls();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // Set before the album windows are deleted: AlbumWindowClosed and RebuildModuleMenus then
    // return at once instead of rebuilding menus in a window that is going.
    destroying_ = true;
    // The album windows go while this window is whole: they report back to it. A closed
    // window no longer in the area's list may still wait for its deferred deletion.
    for (TAlbumForm* form : findChildren<TAlbumForm*>())
        delete form;
    // Comes before the skin is released, because the dialog service holds a raw pointer to it
    // until FormDestroy takes it back.
    FormDestroy();
    // The skin gives its widgets their style back while they are all still there.
    dskSkinData = nullptr;
    skinData_.reset();
    // The menu bar watches the window's children: it goes before them.
    mergedMenus_.clear();
    delete mnubarMain;
    mnubarMain = nullptr;
}

void TMainForm::CreateControls()
{
    resize(1024, 720);
    // Not a child of the window: it goes in the destructor, while the window is whole.
    skinData_ = std::make_unique<TspSkinData>();
    dskSkinData = skinData_.get();
    dskSkinData->setObjectName(QStringLiteral("dskSkinData"));
    // Sizes and names are paired by index, and the named pointers below are taken by the same
    // index. A new list has to be added in all three places.
    const int sizes[6] = {16, 32, 32, 16, 32, MapIconCellSize};
    const char* names[6] = {"ilIcons16", "ilIcons32", "ilIconsMsgDlg", "ilIconsFileDlg", "ilIconsFileDlgSF", "ilIconsMap"};
    for (int i = 0; i < 6; ++i) {
        lists_.push_back(std::make_unique<TXImageList>());
        lists_.back()->setObjectName(QString::fromLatin1(names[i]));
        lists_.back()->SetSize(sizes[i], sizes[i]);
    }
    ilIcons16 = lists_[0].get();
    ilIcons32 = lists_[1].get();
    ilIconsMsgDlg = lists_[2].get();
    ilIconsFileDlg = lists_[3].get();
    ilIconsFileDlgSF = lists_[4].get();
    ilIconsMap = lists_[5].get();

    mnubarMain = new QMenuBar(this);
    mnubarMain->setObjectName(QStringLiteral("mnubarMain"));
    mnubarMain->setMinimumHeight(22);
    setMenuBar(mnubarMain);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bvTbMain = new TXspSkinBevel(central);
    bvTbMain->setObjectName(QStringLiteral("bvTbMain"));
    bvTbMain->setFixedHeight(2);
    layout->addWidget(bvTbMain);
    tbMainParent = new TXspSkinPanel(central);
    tbMainParent->setObjectName(QStringLiteral("tbMainParent"));
    tbMainParent->BorderNone = true;
    tbMainParent->setFixedHeight(ToolPanelHeight);
    auto* toolLayout = new QHBoxLayout(tbMainParent);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    toolLayout->setSpacing(0);
    tbMain = new TXspSkinToolBar(tbMainParent);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    toolLayout->addWidget(tbMain, 1);
    tbbLogo = new TLogoPanel(tbMainParent);
    toolLayout->addWidget(tbbLogo);
    tbbLogo->OnClick = [] {
        // The maker's homepage is a setting of the installation; a development build has none.
    };
    layout->addWidget(tbMainParent);
    usrMDIBar = new QTabBar(central);
    usrMDIBar->setObjectName(QStringLiteral("usrMDIBar"));
    usrMDIBar->setDocumentMode(true);
    usrMDIBar->setExpanding(false);
    usrMDIBar->hide();
    layout->addWidget(usrMDIBar);
    mdiClient = new QMdiArea(central);
    mdiClient->setObjectName(QStringLiteral("mdiClient"));
    layout->addWidget(mdiClient, 1);
    setCentralWidget(central);
    connect(mdiClient, &QMdiArea::subWindowActivated, this, &TMainForm::SubWindowActivated);
    // A tab's index is the position of its window in AlbumForms. The comparison with the active
    // window avoids activating it again, and the range test covers the -1 that an emptied tab bar
    // reports.
    connect(usrMDIBar, &QTabBar::currentChanged, this, [this](int Index) {
        const QList<TAlbumForm*> forms = AlbumForms();
        if (Index >= 0 && Index < forms.size() && mdiClient->activeSubWindow() != forms[Index])
            mdiClient->setActiveSubWindow(forms[Index]);
    });

    sbMain = new TXspSkinStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setFixedHeight(21);
    sbMain->setSizeGripEnabled(false);
    // The first five entries of MainStatusPanels are text panels; the sixth, index 5, only gives
    // the width of the progress panel.
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(sbMain);
        panel->setObjectName(QString::fromLatin1(MainStatusPanels[i].Name));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setToolTip(QString::fromLatin1(MainStatusPanels[i].Hint));
        if (MainStatusPanels[i].Width > 0)
            panel->setFixedWidth(MainStatusPanels[i].Width);
        if (i == 4)
            panel->setAlignment(Qt::AlignCenter);
        // Panels with a fixed width go to the right end as permanent widgets; a width of 0 means a
        // panel that takes the remaining space.
        if (MainStatusPanels[i].Width > 0)
            sbMain->addPermanentWidget(panel);
        else
            sbMain->addWidget(panel, 1);
        sbbPanels[size_t(i)] = panel;
    }
    sbbProgressPanel = new QWidget(sbMain);
    sbbProgressPanel->setObjectName(QStringLiteral("sbbProgressPanel"));
    sbbProgressPanel->setFixedWidth(MainStatusPanels[5].Width);
    auto* gaugeLayout = new QHBoxLayout(sbbProgressPanel);
    gaugeLayout->setContentsMargins(2, 2, 2, 2);
    sbbProgress = new QProgressBar(sbbProgressPanel);
    sbbProgress->setObjectName(QStringLiteral("sbbProgress"));
    sbbProgress->setTextVisible(false);
    // Only the bar is hidden. Its panel keeps the fixed width, so the text panels do not move when
    // the bar appears.
    sbbProgress->hide();
    gaugeLayout->addWidget(sbbProgress);
    sbMain->addPermanentWidget(sbbProgressPanel);
    setStatusBar(sbMain);

    // Fires once, 1 ms after StartStiLaunchTimer, so the launch is handled from the event loop and
    // not inside the call that started it.
    tmrStiLaunch = new QTimer(this);
    tmrStiLaunch->setInterval(1);
    tmrStiLaunch->setSingleShot(true);
    connect(tmrStiLaunch, &QTimer::timeout, this, [this] { logic_.StiLaunchTimer(); });

    CreateToolbarMenu();
    CreateMainMenu();
    CreateMainToolBar();
    MergeMenus();
    tbMain->OnContextPopup = [this](QObject*, QPoint At, bool& Handled) { tbContextPopup(tbMain, At, Handled); };
    sbMain->OnContextPopup = [this](QObject*, QPoint At, bool& Handled) { tbContextPopup(sbMain, At, Handled); };

    // Runs after the controls are created, because findChildren sees only what exists by now. The
    // skin client is a separate base class that findChildren cannot search for, hence the
    // dynamic_cast.
    for (QWidget* c : findChildren<QWidget*>())
        if (auto* client = dynamic_cast<TXSkinClient*>(c))
            client->SetSkinData(dskSkinData);
    dskSkinData->Bind(this);
}

void TMainForm::CreateToolbarMenu()
{
    mnupToolbars = new TXspSkinPopupMenu(this);
    mnupToolbars->setObjectName(QStringLiteral("mnupToolbars"));
    QMenu* toolbars = mnupToolbars->addMenu(QStringLiteral("&Toolbars"));
    mipViewToolbars = toolbars->menuAction();
    // The number is the ViewOpts element that the entry toggles. It travels in the action's data,
    // where UpdateCheckMarks and mipViewToolbarsClick read it; no entry here uses 6.
    const std::pair<const char*, int> bars[] = {{"&Default", 1},           {"&Organize", 2},
                                                {"Picture - &Navigation", 3}, {"Picture - &Edit", 4},
                                                {"Picture - &Timeline", 5}, {"&Map", 7},
                                                {"Presen&tation", 8},       {"Status&bar", 9}};
    for (const auto& [caption, tag] : bars) {
        QAction* item = toolbars->addAction(QString::fromUtf8(caption));
        item->setCheckable(true);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, item] { mipViewToolbarsClick(item); });
        toolbarItems << item;
    }
    toolbars->addSeparator();
    QAction* large = toolbars->addAction(QStringLiteral("Show &large icons"));
    large->setCheckable(true);
    large->setData(10);
    connect(large, &QAction::triggered, this, [this, large] { mipViewToolbarsClick(large); });
    toolbarItems << large;
    QMenu* areas = mnupToolbars->addMenu(QStringLiteral("&Areas"));
    mipViewAreas = areas->menuAction();
    // The tags count from 1 and the panels of an album window from 0, so "Map" with tag 3 stands
    // for panel 2.
    const std::tuple<const char*, int, Qt::Key> panels[] = {{"&Organize", 1, Qt::Key_F5},
                                                            {"&Properties", 2, Qt::Key_F6},
                                                            {"&Map", 3, Qt::Key_F7},
                                                            {"Presen&tation", 4, Qt::Key_F8}};
    for (const auto& [caption, tag, key] : panels) {
        QAction* item = areas->addAction(QString::fromUtf8(caption));
        item->setCheckable(true);
        item->setData(tag);
        item->setShortcut(QKeySequence(Qt::SHIFT | key));
        item->setShortcutContext(Qt::ApplicationShortcut);
        addAction(item); // the shortcuts work without the menu open
        connect(item, &QAction::triggered, this, [this, item] { mipViewAreasClick(item); });
        areaItems << item;
    }
}

void TMainForm::FormCreate()
{
    const QString program = QCoreApplication::applicationFilePath();
    // completeBaseName drops only the last suffix: a program /opt/x/prog.exe gets /opt/x/prog.chm,
    // and prog.1.exe gets prog.1.chm.
    const QString helpFile = QFileInfo(program).absolutePath() + u'/' + QFileInfo(program).completeBaseName() +
                             QStringLiteral(".chm");
    setWindowTitle(QString::fromLatin1(SProgramName));
    helpFile_ = helpFile;
    SetOutputModuleHost(TWindowHandle(intptr_t(this)), helpFile);
    backup_.Load(BackupModuleLibraryPath());
    FProgress = std::make_unique<TMainFormProgress>(sbbProgress);
    // Posted work runs from the event loop after the current handler has returned. With this
    // window as the context it is dropped if the window is destroyed first.
    logic_.Post = [this](std::function<void()> Work) { QTimer::singleShot(0, this, std::move(Work)); };
    if (guard_)
        guard_->SetCallback([this](const QString& Line, bool& Keep) { logic_.SecondInstanceCommandLine(Line, Keep); });
    // The full-screen pointer is passed back unchanged, as SetDialogOwnerForms overwrites both.
    SetDialogOwnerForms(this, gFullScreen);
    SetApplicationMainForm(this);
    SetHelpContextHandler([this](int Context) { usrAppEventsHelp(Context); });
    // A function and not a stored answer, so the help folder is looked at when somebody asks. It
    // is installed before ApplyHelpAvailability needs the answer.
    SetHelpAvailability([this] { return HelpInstalled(HelpFolder()); });
    helpButtons_ = std::make_unique<THelpButtonGuard>();
    ApplyHelpAvailability();
    if (dialogs_) {
        dialogs_->SetSkinData(dskSkinData);
        dialogs_->SetMessageImages(ilIconsMsgDlg);
        dialogs_->SetMainProgress(FProgress.get());
        dialogs_->SetOwnerFormProvider(&GetDialogOwnerForm);
    }
    // aboutToBlock comes whenever the event loop is about to wait. The refresh timer wakes the
    // loop itself, so without a minimum gap each refresh would bring on the next and the program
    // would never rest.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            // One refresh per idle phase, and no more often than every IdleGapMs.
            if (idleScheduled_ || !shown_)
                return;
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // Example: with the last refresh at 1000 and now 1030 the timer waits 70 ms; at 1500
            // the difference is negative and the refresh runs without delay.
            const qint64 wait = std::max<qint64>(0, lastIdle_ + IdleGapMs - now);
            idleScheduled_ = true;
            QTimer::singleShot(int(wait), this, [this] {
                // Cleared before the refresh, so that the next idle phase can plan another one
                // even if this refresh ends early.
                idleScheduled_ = false;
                lastIdle_ = QDateTime::currentMSecsSinceEpoch();
                usrAppEventsIdle();
            });
        });
}

void TMainForm::FormDestroy()
{
    // Takes back what FormCreate installed. The handlers capture this window and the dialog
    // service holds raw pointers to its parts, so they must go before the members do.
    if (dialogs_) {
        dialogs_->SetMainProgress(nullptr);
        dialogs_->SetMessageImages(nullptr);
        dialogs_->SetSkinData(nullptr);
        dialogs_->SetOwnerFormProvider({});
    }
    if (guard_)
        guard_->SetCallback({});
    SetHelpContextHandler({});
    SetHelpAvailability({});
    helpButtons_.reset();
    // Another window may have been registered meanwhile; only this window's own entry is cleared.
    if (ApplicationMainForm() == this)
        SetApplicationMainForm(nullptr);
    if (gMainForm == this)
        gMainForm = nullptr;
    FProgress.reset();
    backup_.Unload();
}

void TMainForm::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // Show events also come after the window was hidden, but the start-up work may run only once.
    // The flag is set before FormShow, so a show event raised within it does not start the work
    // again.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    TMainFormLogic::CheckDirectX(InstalledDirectXVersion());
    TUserSettings* settings = GetUserSettings();
    const bool placed = settings->LoadFormPlacement(this);
    if (!placed || (windowState() & Qt::WindowMaximized)) {
        // Without a window manager a maximised window keeps its size: it gets the screen.
        setWindowState(windowState() & ~Qt::WindowMaximized);
        if (QScreen* screen = this->screen())
            setGeometry(screen->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    FLogo = ProgramLogo();
    tbbLogo->SetLogo(&FLogo);
    // Filled before LoadDesign, which passes these six pointers on to the output modules in this
    // order.
    FImageLists = {ilIcons16, ilIcons32, ilIconsMsgDlg, ilIconsFileDlg, ilIconsFileDlgSF, ilIconsMap};
    LoadDesign();
    logic_.FAlbumCounter = 1;
    SetSplashStatus(QStringLiteral("Loading global maps..."));
    // Called here so that the maps load while the splash text announces them. A failure is shown
    // and the start goes on without them.
    try {
        GetGlobalMaps();
    } catch (const Exception& e) {
        TMainFormLogic::ShowException(e.Message());
    }
    if (TWiaManager* wia = WiaManager()) {
        wia->RegisterLaunchApplication(QString::fromLatin1(SProgramName));
        wia->OnDevicesChanged = [this](TObject*) { DeviceListChanged(); };
    }
    setAcceptDrops(true);
    dropRegistered_ = true;
    QStringList opened;
    settings->GetOpened(opened);
    logic_.ReopenLastAlbum(arguments_, HasFlag(settings->GetProgOptions(), poReopenLastAlbum), opened);
    logic_.ProcessCommandLine(arguments_);
    // Without a player the window could only say that its movie cannot play.
    if (HasFlag(settings->GetViewOpts(), voShowQuickRef) && MoviePlayerAvailable() && QuickReferenceVisible &&
        !QuickReferenceVisible() && OnToggleQuickReference)
        OnToggleQuickReference();
    // One refresh for the albums opened above, before FStarted marks the start as finished.
    UpdateAll();
    logic_.FStarted = true;
    if (OnFirstShowFinished)
        OnFirstShowFinished();
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    // Asked before the base class handles the event: if an album window refuses to close, ignoring
    // the event keeps the main window open.
    if (!FormClose()) {
        Event->ignore();
        return;
    }
    QMainWindow::closeEvent(Event);
}

// Answers false as soon as one album window refuses to close. The active album is noted before the
// loop, because once the windows are closed there is no active one left to ask.
bool TMainForm::FormClose()
{
    // Only the active album is reopened at the next start.
    QStringList opened;
    if (TAlbumForm* active = ActiveAlbumForm())
        opened << active->AlbumDatabase()->GetFileName();
    GetUserSettings()->SetOpened(opened);
    closing_ = true;
    // AlbumForms answers a separate list, so windows that leave the MDI area while they close do
    // not disturb the loop.
    for (TAlbumForm* form : AlbumForms()) {
        if (!form->CloseWindow()) {
            closing_ = false;
            return false;
        }
    }
    closing_ = false;
    setAcceptDrops(false);
    dropRegistered_ = false;
    // The handler captures this window, so it is taken out once the closing is certain.
    if (TWiaManager* wia = WiaManager())
        wia->OnDevicesChanged = nullptr;
    GetUserSettings()->SaveFormPlacement(this);
    tbbLogo->SetLogo(nullptr);
    FLogo = QImage();
    return true;
}

// ---------------------------------------------------------------------------------------
// Design and refresh

void TMainForm::LoadDesign()
{
    try {
        // The icons come with the skin (its strips for the first five lists); the map icons
        // are the program's own.
        mapStrip_ = TKorGraphic::CreateFromHBITMAP(MapIconStrip());
        // The image list gets a plain pointer; the member mapStrip_ keeps the graphic alive for
        // it.
        ilIconsMap->SetGraphic(mapStrip_.get());
        mapStrip_->CompleteLoading();
        TUserSettings* settings = GetUserSettings();
        const TSkinImageLists lists{ilIcons16, ilIcons32, ilIconsMsgDlg, ilIconsFileDlg, ilIconsFileDlgSF, nullptr};
        LoadSkin(settings->GetDesignType(), settings->GetDesignIndex(), settings->GetDesignFile(), lists, dskSkinData);
        // Comes after LoadSkin, because the icons are taken from the lists that it fills.
        ApplyCommandIcons();
        // The category selection dialog that any window opens looks like the program.
        SetCategoryDialogLook(dskSkinData, ilIcons16);
        TProgSettings* prog = GetProgSettings();
        // The cast passes the pointers on under the type that the module interface uses; nothing
        // is converted or copied, so the lists must outlive their use by the modules.
        TOrvelaImageLists shared{};
        for (size_t i = 0; i < shared.size(); ++i)
            shared[i] = reinterpret_cast<TImageList*>(FImageLists[i]);
        for (int i = 0; i < prog->GetOutputModuleCount(); ++i) {
            IOrvelaOutputModule* module = prog->GetOutputModule(i);
            module->SetSkin(settings->GetDesignType(), settings->GetDesignIndex(), settings->GetDesignFile());
            module->SetImageLists(shared);
            module->SetPrinter(nullptr);
        }
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        // EAbort is caught above and ends the loading without a message. Either way the steps
        // after the failing one are left out and the window stays usable with what was loaded so
        // far.
        GetDialogService().MessageBox(e.Message(), mdtError, mbYes, 0, 0);
    }
}

void TMainForm::UpdateAll()
{
    // The rebuilding steps come first, so that the check marks and command states below are set on
    // the entries that stay.
    RebuildModuleMenus();
    UpdateMenus();
    ApplyViewSettings();
    UpdateCheckMarks();
    UpdateStatus();
    UpdateCommands();
}

void TMainForm::RebuildModuleMenus()
{
    if (destroying_)
        return;
    for (TAlbumForm* form : AlbumForms())
        form->BuildModuleMenus();
}

void TMainForm::ApplyViewSettings()
{
    TUserSettings* settings = GetUserSettings();
    const TFlagSet opts = settings->GetViewOpts();
    static_cast<QWidget*>(tbMainParent)->setVisible(HasFlag(opts, voMainToolBar));
    sbMain->setVisible(HasFlag(opts, voStatusBar));
    // The main tool bar keeps its big look whatever the album windows use.
    SetToolBarLargeButtons(tbMain, true, ilIcons16, ilIcons32);
    SetDisplayCoordSystem(settings->GetCoordSystem(), settings->GetCoordFormat());
    for (TAlbumForm* form : AlbumForms())
        form->ApplyUserSettings();
}

void TMainForm::UpdateCheckMarks()
{
    const TFlagSet opts = GetUserSettings()->GetViewOpts();
    // setChecked does not raise triggered, so bringing the marks up to date here does not run the
    // click handlers and toggle the settings.
    for (QAction* item : toolbarItems)
        item->setChecked(HasFlag(opts, item->data().toInt()));
    TAlbumForm* active = ActiveAlbumForm();
    // Without an active album the area entries are all unchecked; otherwise an entry is checked
    // while its panel is not rolled up.
    for (QAction* item : areaItems)
        item->setChecked(active && !active->IsPanelRolled(item->data().toInt() - 1));
    CheckActiveWindowEntry();
    // The hook may be unset, which counts as not visible.
    const bool quickRef = QuickReferenceVisible && QuickReferenceVisible();
    miHelpLearning->setChecked(quickRef);
    tbbHelpLearning->setChecked(quickRef);
    for (TAlbumForm* form : AlbumForms())
        form->UpdateCheckMarks();
}

void TMainForm::UpdateStatus()
{
    ComPtr<IObjectLoader> loader = GetObjectLoader();
    // Panel 4 shows the memory use of the whole program, so it is filled even without albums.
    // Panels 1 to 3 describe an album and are cleared when the last one is gone.
    sbbPanels[4]->setText(MemoryLoadText(loader->GetUsedMemory(), loader->GetMemoryLimit()));
    const QList<TAlbumForm*> forms = AlbumForms();
    if (forms.isEmpty()) {
        for (int i = 1; i <= 3; ++i)
            sbbPanels[size_t(i)]->clear();
        return;
    }
    for (TAlbumForm* form : forms)
        form->UpdateStatus();
}

void TMainForm::AlbumWindowActivated(TAlbumForm*)
{
    // The activated window need not be looked at: the three steps read the current state from the
    // MDI area.
    SyncTabBar();
    MergeMenus();
    UpdateCheckMarks();
}

void TMainForm::AlbumWindowClosed(TAlbumForm* Form)
{
    if (destroying_)
        return;
    // The window is going: it no longer counts. The area may have let it go already.
    if (mdiClient->subWindowList().contains(Form))
        mdiClient->removeSubWindow(Form);
    // The following steps count the windows still in the MDI area, so they must come after the
    // removal. removeSubWindow only takes the window out and does not delete it.
    SyncTabBar();
    MergeMenus();
    UpdateMenus();
    UpdateCheckMarks();
}

void TMainForm::SyncTabBar()
{
    const QList<TAlbumForm*> forms = AlbumForms();
    // Adding, removing and selecting tabs raises currentChanged, whose handler would activate
    // album windows in the middle of the update.
    const QSignalBlocker block(usrMDIBar);
    // Tabs are dropped at the end whichever window closed, since the texts are assigned anew
    // below. With A, B and C open and B closed, the third tab goes and the second is renamed to C.
    while (usrMDIBar->count() > forms.size())
        usrMDIBar->removeTab(usrMDIBar->count() - 1);
    while (usrMDIBar->count() < forms.size())
        usrMDIBar->addTab(QString());
    for (int i = 0; i < forms.size(); ++i)
        usrMDIBar->setTabText(i, forms[i]->windowTitle());
    if (TAlbumForm* active = ActiveAlbumForm())
        usrMDIBar->setCurrentIndex(int(forms.indexOf(active)));
    usrMDIBar->setVisible(MdiTabBarVisible(int(forms.size())));
}

void TMainForm::SubWindowActivated(QMdiSubWindow* Window)
{
    // The window is null when none is active any more; the cast then fails and only the menus are
    // merged again.
    if (auto* form = qobject_cast<TAlbumForm*>(Window))
        form->FormActivate();
    else
        MergeMenus();
}

void TMainForm::usrAppEventsIdle()
{
    try {
        UpdateStatus();
        UpdateCommands();
    } catch (const Exception&) {
        // A failing refresh must not flood the user with messages.
    }
}

QString TMainForm::HelpFolder() const
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
}

void TMainForm::usrAppEventsHelp(int HelpContext)
{
    // Without a page there is nothing to show; the Help items and buttons say so already.
    const QString page = HelpPageToShow(HelpFolder(), ShownHelpContext(HelpContext));
    if (!page.isEmpty() && !QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        TMainFormLogic::ShowException(QStringLiteral("No program could show the help page."));
}

void TMainForm::ApplyHelpAvailability()
{
    if (HelpAvailable())
        return;
    const QString reason = QString::fromLatin1(SHelpNotInstalled);
    // Entries are only disabled here, never enabled, so this relies on their being enabled from
    // the start.
    for (QAction* item : {miHelpContent, miHelpFirstSteps, miHelpFAQs}) {
        item->setEnabled(false);
        item->setToolTip(reason);
        item->setStatusTip(reason);
    }
    // Menus do not show the tool tips of their entries by default; without this the reason would
    // stay unseen.
    miHelp->setToolTipsVisible(true);
    tbbHelpContent->setEnabled(false);
    tbbHelpContent->setToolTip(reason);
}

void TMainForm::tbContextPopup(QWidget* Sender, QPoint MousePos, bool& Handled)
{
    if (!Sender)
        return;
    // Over a child control (of any depth, disabled ones too) the menu does not open. The
    // status bar's text panels are parts of the bar, not controls of their own.
    QWidget* child = Sender->childAt(MousePos);
    if (child && !std::count(sbbPanels.begin(), sbbPanels.end(), child))
        return;
    // The request counts as handled even if no album is active and the menu stays closed.
    Handled = true;
    if (!mnupToolbarsPopup2())
        return;
    const QPoint at = Sender->mapToGlobal(MousePos);
    mnupToolbars->Popup(at.x(), at.y());
}

bool TMainForm::mnupToolbarsPopup2()
{
    // The menu opens only for an active album, and its marks are brought up to date just before it
    // appears.
    if (!ActiveAlbumForm())
        return false;
    UpdateCheckMarks();
    return true;
}

void TMainForm::mipViewToolbarsClick(QAction* Item)
{
    TUserSettings* settings = GetUserSettings();
    // The setting decides, not the check mark that the click has already flipped: the option is
    // toggled in the stored set, and UpdateCheckMarks then sets the marks from it.
    settings->SetViewOpts(ToggleViewOption(settings->GetViewOpts(), Item->data().toInt()));
    ApplyViewSettings();
    UpdateCheckMarks();
}

void TMainForm::mipViewAreasClick(QAction* Item)
{
    TAlbumForm* active = ActiveAlbumForm();
    // In view modes 2 and 3 no panel is toggled. The click has flipped the entry's mark all the
    // same, so UpdateCheckMarks runs in either case and sets it back.
    if (active && active->ViewMode() != 2 && active->ViewMode() != 3)
        active->TogglePanel(Item->data().toInt() - 1);
    UpdateCheckMarks();
}

bool TMainForm::SaveScreenshot(const QString& FileName)
{
    // The format is PNG whatever suffix FileName has; the answer is false if the file could not be
    // written.
    return grab().toImage().save(FileName, "PNG");
}

// ---------------------------------------------------------------------------------------
// Drops of album files

void TMainForm::dragEnterEvent(QDragEnterEvent* Event)
{
    const QStringList files = DroppedFiles(Event->mimeData());
    if (AcceptsAlbumDrop(files, [](const QString& Extension) { return GetDBServer()->IsAlbumFile(Extension); })) {
        // Proposes a link and not a move, so that the source does not remove the album file after
        // the drop.
        Event->setDropAction(Qt::LinkAction);
        Event->accept();
    } else {
        Event->ignore();
    }
}

void TMainForm::dragMoveEvent(QDragMoveEvent* Event)
{
    // Move events follow only an accepted dragEnterEvent, so the files are not tested again.
    Event->setDropAction(Qt::LinkAction);
    Event->accept();
}

void TMainForm::dropEvent(QDropEvent* Event)
{
    const QStringList files = DroppedFiles(Event->mimeData());
    Event->setDropAction(Qt::LinkAction);
    Event->accept();
    for (const QString& file : files)
        logic_.OpenAlbum(file, false);
}

// ---------------------------------------------------------------------------------------
// Host of the start-up logic

QList<TAlbumForm*> TMainForm::AlbumForms() const
{
    // The creation order stays the same when another window is activated, so tabs and AlbumWindow
    // can use the position in this list as an index. Sub-windows of other classes are left out.
    QList<TAlbumForm*> out;
    for (QMdiSubWindow* window : mdiClient->subWindowList(QMdiArea::CreationOrder))
        if (auto* form = qobject_cast<TAlbumForm*>(window))
            out << form;
    return out;
}

TAlbumForm* TMainForm::ActiveAlbumForm() const
{
    return qobject_cast<TAlbumForm*>(mdiClient->activeSubWindow());
}

int TMainForm::AlbumWindowCount()
{
    return int(AlbumForms().size());
}

IAlbumWindow* TMainForm::AlbumWindow(int Index)
{
    const QList<TAlbumForm*> forms = AlbumForms();
    return Index >= 0 && Index < forms.size() ? forms[Index] : nullptr;
}

IAlbumWindow* TMainForm::ActiveAlbumWindow()
{
    return ActiveAlbumForm();
}

IAlbumWindow* TMainForm::CreateAlbumWindow(const QString& FileName, bool ReadOnly, int WindowNumber, QString& Message)
{
    // If the constructor raises, the MDI area has not been touched yet. The form is itself a
    // sub-window, so addSubWindow takes it without a wrapper, and AlbumForms finds it by its
    // class.
    auto* form = new TAlbumForm(this, FileName, ReadOnly, WindowNumber, Message);
    mdiClient->addSubWindow(form);
    form->showMaximized();
    mdiClient->setActiveSubWindow(form);
    return form;
}

void TMainForm::ShowWaitWindow()
{
    ShowWaitForm(this, dskSkinData);
}

void TMainForm::HideWaitWindow()
{
    HideWaitForm();
}

void TMainForm::StartStiLaunchTimer()
{
    tmrStiLaunch->start();
}

TWiaDevice* TMainForm::LaunchDevice()
{
    TWiaManager* wia = WiaManager();
    TWiaDevice* device = nullptr;
    int event = 0;
    // Null without a manager or when no launch device is reported; the event number is required by
    // the call but not used here.
    return wia && wia->GetLaunchDevice(device, event) ? device : nullptr;
}

TWiaDevice* TMainForm::FindDevice(const QString& DeviceId)
{
    TWiaManager* wia = WiaManager();
    return wia ? wia->FindDevice(DeviceId) : nullptr;
}

TAudioPlayer* TMainForm::AudioPlayer()
{
    if (!FAudioPlayer) {
        // Created at the first request and kept for the life of the window. As the member is set
        // before the definitions are read, a failed reading is not tried again at the next call.
        FAudioPlayer = std::make_unique<TAudioPlayer>();
        const QString codecs = QCoreApplication::applicationDirPath() + QStringLiteral("/dscodecs.dat");
        try {
            // A missing definitions file is a normal case and is passed over silently; only one
            // that cannot be read leaves a warning.
            if (QFileInfo::exists(codecs))
                FAudioPlayer->Formats->LoadDefinitions(codecs);
        } catch (const Exception& e) {
            // Without the definitions the player still plays what the media layer knows.
            qWarning("Codec definitions not read: %s", qPrintable(e.Message()));
        }
    }
    return FAudioPlayer.get();
}
