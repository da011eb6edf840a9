/*
 * Puts a Qt window over TCalibrateMapLogic, which holds the calibration state and drives the map
 * control. Button, slider and menu actions go to the logic; its OnChanged callback comes back to
 * UpdateView, which rebuilds the menus and refreshes captions, zoom buttons and opacity from it.
 * ExecuteCalibrateMapDlg creates the control and the form, sets the logic's inputs and then calls
 * FormShow, because the menu and the first calibration are made from those inputs. ProgramServices
 * supplies the callbacks through which the logic reaches the album, the project chooser and the
 * wait form. The caller's Description is replaced only after the dialog ends as accepted.
 */
#include "app/maps/calibrate/CalibrateMapDlg.h"

#include "app/core/OrvelaGlobals.h"
#include "app/maps/calibrate/MapScaleDlg.h"
#include "common/base/XValueText.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/WaitForm.h"
#include "model/ComponentClients.h"
#include "model/DialogService.h"
#include "model/mapentries/MapEntry.h"
#include "model/widgets/StructureDlg.h"
#include "platform/com/EventSink.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int CalibrateMapHelpContext = 87;

QToolButton* ToolButton(QWidget* Parent, const QString& Text, const QString& Hint)
{
    auto* Button = new QToolButton(Parent);
    Button->setText(Text);
    Button->setToolTip(Hint);
    Button->setAutoRaise(true);
    return Button;
}

} // namespace

// Returns a reference to one static function object, so a caller can assign a runner that later
// dialogs use. While it is empty it tests false, and ExecuteCalibrateMapDlg runs the form modally.
TCalibrateMapDlgRunner& CalibrateMapDlgRunner()
{
    static TCalibrateMapDlgRunner Runner;
    return Runner;
}

// Builds the widgets and connections and subscribes to the control's events, but loads no maps:
// the logic's inputs are set after construction, and FormShow starts the work.
TCalibrateMapDlg::TCalibrateMapDlg(QWidget* Owner, IKorMapControl* Control, QWidget* ControlWidget,
                                   TCalibrateMapLogic::TServices Services)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      logic_(std::make_unique<TCalibrateMapLogic>(Control, std::move(Services))), control_(Control)
{
    setWindowTitle(QStringLiteral("Calibrate Map"));
    setObjectName(QStringLiteral("CalibrateMapDlg"));
    auto* Layout = new QVBoxLayout(this);

    auto* Tools = new QHBoxLayout;
    btnMap = ToolButton(this, QString(), QString());
    // The caption changes with the chosen map; a fixed width keeps the buttons to its right in
    // place.
    btnMap->setFixedWidth(300);
    btnMap->setPopupMode(QToolButton::InstantPopup);
    btnMap->setToolButtonStyle(Qt::ToolButtonTextOnly);
    mnuMaps = new QMenu(btnMap);
    btnMap->setMenu(mnuMaps);
    btnZoomFit = ToolButton(this, QStringLiteral("Zoom to fit"), QStringLiteral("Zoom to fit"));
    btnZoomOut = ToolButton(this, QStringLiteral("Zoom out"), QStringLiteral("Zoom out"));
    btnScale = ToolButton(this, QStringLiteral("1:"), QStringLiteral("Scale"));
    btnScale->setPopupMode(QToolButton::InstantPopup);
    mnuScales = new QMenu(btnScale);
    btnScale->setMenu(mnuScales);
    btnZoomIn = ToolButton(this, QStringLiteral("Zoom in"), QStringLiteral("Zoom in"));
    for (QToolButton* B : {btnMap, btnZoomFit, btnZoomOut, btnScale, btnZoomIn})
        Tools->addWidget(B);
    Tools->addStretch();
    Layout->addLayout(Tools);

    auto* Body = new QHBoxLayout;
    pnMap = new QWidget(this);
    pnMap->setMinimumSize(480, 360);
    auto* MapLayout = new QVBoxLayout(pnMap);
    // Without margins the control fills the panel, so the MapCenter service can use the middle of
    // pnMap as a pixel position in the control.
    MapLayout->setContentsMargins(0, 0, 0, 0);
    if (ControlWidget) {
        ControlWidget->setParent(pnMap);
        MapLayout->addWidget(ControlWidget);
    }
    Body->addWidget(pnMap, 1);

    auto* Side = new QVBoxLayout;
    grpBackground = new QGroupBox(QStringLiteral("Background map"), this);
    auto* Nav = new QGridLayout(grpBackground);
    // The order runs clockwise from the upper left and must match the tags in
    // TCalibrateMapLogic::Navigate, which are the index plus one. Index 3 is "Right", for example,
    // and sends 4, which calls MoveRight. Row and Column place the buttons around the fit button
    // in the centre cell.
    static const struct {
        const char* Arrow;
        const char* Hint;
        int Row, Column;
    } Arrows[8] = {{"\u2196", "Up left", 0, 0},   {"\u2191", "Up", 0, 1},       {"\u2197", "Up right", 0, 2},
                   {"\u2192", "Right", 1, 2},     {"\u2198", "Down right", 2, 2}, {"\u2193", "Down", 2, 1},
                   {"\u2199", "Down left", 2, 0}, {"\u2190", "Left", 1, 0}};
    for (int i = 0; i < 8; ++i) {
        btnMapNav[i] = ToolButton(grpBackground, QString::fromUtf8(Arrows[i].Arrow), QString::fromLatin1(Arrows[i].Hint));
        Nav->addWidget(btnMapNav[i], Arrows[i].Row, Arrows[i].Column);
        connect(btnMapNav[i], &QToolButton::clicked, this, [this, i] { logic_->Navigate(i + 1); });
    }
    btnMapNavFit = ToolButton(grpBackground, QStringLiteral("\u25A3"), QStringLiteral("Zoom to fit"));
    Nav->addWidget(btnMapNavFit, 1, 1);
    Side->addWidget(grpBackground);

    grpForeground = new QGroupBox(QStringLiteral("Foreground map"), this);
    auto* Fore = new QVBoxLayout(grpForeground);
    Fore->addWidget(new QLabel(QStringLiteral("Opacity"), grpForeground));
    trkOpacity = new QSlider(Qt::Horizontal, grpForeground);
    trkOpacity->setRange(0, 255);
    // Set before valueChanged is connected, so this starting value does not reach the logic;
    // UpdateView later replaces it with the logic's opacity.
    trkOpacity->setValue(150);
    Fore->addWidget(trkOpacity);
    chkMapNavAnchor = new QCheckBox(QStringLiteral("Anchor with\nBackground"), grpForeground);
    chkMapNavAnchor->setChecked(true);
    Fore->addWidget(chkMapNavAnchor);
    chkMapScaleLock = new QCheckBox(QStringLiteral("festes Seiten-\nverhältnis"), grpForeground);
    chkMapScaleLock->setChecked(true);
    Fore->addWidget(chkMapScaleLock);
    Side->addWidget(grpForeground);
    Side->addStretch();
    btnReset = new QPushButton(QStringLiteral("Reset"), this);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    for (QPushButton* B : {btnReset, btnOK, btnCancel, btnHelp})
        Side->addWidget(B);
    Body->addLayout(Side);
    Layout->addLayout(Body, 1);

    connect(btnZoomFit, &QToolButton::clicked, this, [this] { logic_->Navigate(-1); });
    connect(btnMapNavFit, &QToolButton::clicked, this, [this] { logic_->Navigate(-1); });
    connect(btnZoomIn, &QToolButton::clicked, this, [this] { logic_->ZoomIn(); });
    connect(btnZoomOut, &QToolButton::clicked, this, [this] { logic_->ZoomOut(); });
    // valueChanged also fires when UpdateView moves the slider. The updating_ flag keeps that
    // value from being sent back to the control as if the user had chosen it.
    connect(trkOpacity, &QSlider::valueChanged, this, [this](int Value) {
        if (!updating_)
            logic_->OpacityChanged(Value);
    });
    // clicked reports user actions but not setChecked, so the initial ticks are not sent from
    // here; FormShow passes them on.
    connect(chkMapNavAnchor, &QCheckBox::clicked, this, [this](bool On) { logic_->AnchorClicked(On); });
    connect(chkMapScaleLock, &QCheckBox::clicked, this, [this](bool On) { logic_->ScaleLockClicked(On); });
    connect(btnReset, &QPushButton::clicked, this, [this] { logic_->Reset(); });
    connect(btnOK, &QPushButton::clicked, this, &TCalibrateMapDlg::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TCalibrateMapDlg::btnCancelClick);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(CalibrateMapHelpContext); });
    logic_->OnChanged = [this] { UpdateView(); };
    // The control's own zooming moves the scale button too.
    if (Control) {
        auto Sink = ComPtr<TDispEventSink>(new TDispEventSink(&IKorMapControlEvents::DispTable()));
        // The handler captures this, so the destructor has to disconnect the sink. It refreshes
        // just the caption and leaves the menus alone, so zooming in the control does not rebuild
        // them.
        Sink->On(204, [this](TEventArgs&) {
            logic_->ScaleChanged();
            btnScale->setText(logic_->ScaleButtonCaption());
        });
        try {
            scaleCookie_ = InterfaceConnect(Control, DIID_IKorMapControlEvents, static_cast<IDispatch*>(Sink.Get()));
            // Stored only after InterfaceConnect has succeeded. A set scaleSink_ therefore means
            // that scaleCookie_ belongs to a live connection, which is what the destructor tests.
            scaleSink_ = ComPtr<IUnknown>(static_cast<IDispatch*>(Sink.Get()));
        } catch (const EOleSysError&) {
            // A control without events: the button follows the dialog's own zooming only.
        }
    }
}

TCalibrateMapDlg::~TCalibrateMapDlg()
{
    // Events stop first, while the logic and the control still exist, because the handler uses
    // both. An error from disconnecting is swallowed, since an exception must not leave a
    // destructor.
    if (scaleSink_) {
        try {
            InterfaceDisconnect(control_, DIID_IKorMapControlEvents, scaleCookie_);
        } catch (const EOleSysError&) {
        }
    }
    logic_->OnChanged = nullptr;
    // The menu actions hold plain pointers to items owned by the logic, so they go before the
    // logic does.
    mnuMaps->clear();
    logic_.reset();
}

// Hands the checkbox states to the logic before Show, because Show leads through ChooseItem to
// StartCalibration, which applies them. An exception from Show skips UpdateView and goes to the
// caller.
void TCalibrateMapDlg::FormShow()
{
    // The boxes' states are those the calibration starts with.
    logic_->AnchorClicked(chkMapNavAnchor->isChecked());
    logic_->ScaleLockClicked(chkMapScaleLock->isChecked());
    logic_->Show();
    UpdateView();
}

// Mirrors the logic's item tree, calling itself for items with children. Such an item becomes a
// submenu with no action of its own to choose; its tick marks the branch that holds the chosen
// child.
void TCalibrateMapDlg::FillMapMenu(QMenu* Menu, const std::vector<std::unique_ptr<TCalibrateMapItem>>& Items)
{
    for (const auto& Item : Items) {
        if (Item->Separator) {
            Menu->addSeparator();
            continue;
        }
        if (!Item->Items.empty()) {
            QMenu* Sub = Menu->addMenu(Item->Caption);
            Sub->menuAction()->setCheckable(true);
            Sub->menuAction()->setChecked(Item->Checked);
            FillMapMenu(Sub, Item->Items);
            continue;
        }
        QAction* Action = Menu->addAction(Item->Caption);
        Action->setCheckable(true);
        Action->setChecked(Item->Checked);
        Action->setEnabled(Item->Choosable());
        // A plain pointer into the logic's menu, valid until ClearMenu runs there. UpdateView
        // therefore has to refill the Qt menu after the items have been rebuilt.
        TCalibrateMapItem* Target = Item.get();
        // Queued: choosing rebuilds the menu that holds the action.
        connect(Action, &QAction::triggered, this, [this, Target] { logic_->ChooseItem(Target); }, Qt::QueuedConnection);
    }
}

// Rebuilds both menus from nothing on each call, so the ticks and scales match the logic without
// tracking what changed.
void TCalibrateMapDlg::UpdateView()
{
    updating_ = true;
    mnuMaps->clear();
    FillMapMenu(mnuMaps, logic_->MenuItems());
    btnMap->setText(logic_->MapButtonCaption());
    mnuScales->clear();
    // The lambda copies Scale, because it runs long after the loop variable is gone.
    for (int Scale : logic_->ScaleItems())
        mnuScales->addAction(TCalibrateMapLogic::ScaleText(Scale), this, [this, Scale] { logic_->ChooseScale(Scale); });
    mnuScales->addSeparator();
    mnuScales->addAction(QStringLiteral("Scale..."), this, [this] {
        // The scale dialog works on the control directly, so the logic must read the new scale
        // back. ScaleChanged does not call OnChanged, hence the UpdateView that follows.
        if (ExecuteMapScaleDlg(control_))
            logic_->ScaleChanged();
        UpdateView();
    });
    btnScale->setText(logic_->ScaleButtonCaption());
    btnZoomIn->setEnabled(logic_->ZoomInEnabled());
    btnZoomOut->setEnabled(logic_->ZoomOutEnabled());
    trkOpacity->setValue(logic_->OpacityBar());
    updating_ = false;
}

// Accept runs before the dialog closes, so Logic().Description holds the result by the time the
// caller reads it. An exception of type Exception leaves the dialog open.
void TCalibrateMapDlg::btnOkClick()
{
    try {
        logic_->Accept();
    } catch (const Exception& E) {
        // The calibration keeps running; the user may correct it or cancel.
        GetDialogService().MessageBox(E.Message(), mdtError, mbOK, 0, 0);
        return;
    }
    accept();
}

void TCalibrateMapDlg::btnCancelClick()
{
    // Ends the calibration in the control before the dialog closes; the rejected result makes the
    // caller keep its Description.
    logic_->Cancel();
    reject();
}

// ---------------------------------------------------------------------------------------

namespace {

// Form is a pointer to a pointer because the services are a constructor argument of the dialog and
// so exist before it. The callbacks read *Form when they run, so the caller's variable must
// outlive them and be set once the form exists.
TCalibrateMapLogic::TServices ProgramServices(IOrvelaDatabase* Database, TCalibrateMapDlg** Form)
{
    TCalibrateMapLogic::TServices S;
    S.OpenForeground = [](IXMLKartivaMap* D) -> ComPtr<IMapObject> {
        const ComPtr<IMapController> Controller = GetMapController();
        const ComPtr<IMapConfig> Config =
            Controller->OpenMapConfig(QString(), GetKartivaMapXMLAbsolute(D), D->Get_Directory());
        return Config ? Controller->OpenMap(Config.Get()) : nullptr;
    };
    // The lambdas copy this ComPtr, so the database stays referenced for as long as the services
    // exist.
    ComPtr<IOrvelaDatabase> Album(Database);
    S.LoadAlbumMapEntries = [Album](TMapEntryList& Entries) {
        const ComPtr<IObjectLoader> Loader = GetObjectLoader();
        // The loading is bracketed by BeginAccess and EndAccess when there is a loader. The catch
        // block ends the access on an error too, then passes the error on.
        if (Loader)
            Loader->BeginAccess();
        try {
            LoadAlbumMapEntries(Album.Get(), &Entries, GetMapController().Get());
        } catch (...) {
            if (Loader)
                Loader->EndAccess();
            throw;
        }
        if (Loader)
            Loader->EndAccess();
    };
    S.ChooseProjectMap = [Album](int& MapId, int& ProjectId) {
        TCategorySelection Selection;
        // The selection starts with the map the entry already has. If the chooser is dismissed or
        // returns nothing, the result is false and both arguments keep their values.
        Selection.emplace_back(NewCategoryNodeData(mmkProjectMap, 2, MapId, 29, QString()));
        if (!SelectCategories(nullptr, QStringLiteral("Select projects"), 32, nullptr, 0, Album.Get(), ccProjectMaps,
                              coObjects, 1u << 2, Selection, false) ||
            Selection.empty() || !Selection.front())
            return false;
        MapId = Selection.front()->ObjectId;
        ProjectId = Selection.front()->OwnerId;
        return true;
    };
    // Looks up the project and the map by identifier, setting the filters on clones rather than on
    // the album's own lists. A project "Alps" whose map schema is "Topo" gives the caption
    // "Project <Alps> [Topo]". If the map is not found the result is null, though Caption has been
    // set already.
    S.ProjectMapEntry = [Album](int MapId, int ProjectId, QString& Caption) -> ComPtr<IMapEntry> {
        Caption = QStringLiteral("Project");
        const ComPtr<IOrvelaProjects> Projects = Album->GetProjects()->Clone(false);
        Projects->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(ProjectId)));
        if (const ComPtr<IOrvelaProject> Project = Projects->First())
            Caption += QStringLiteral(" <") + VariantToDisplayText(Project->GetAttribute(QStringLiteral("Name"))) + u'>';
        const ComPtr<IOrvelaMaps> Maps = Album->GetMaps()->Clone(false);
        Maps->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(MapId)));
        const ComPtr<IOrvelaMap> Map = Maps->First();
        if (!Map)
            return nullptr;
        if (const std::unique_ptr<TMapConfigReader> Reader = TMapConfigReader::CreateFromAlbumMap(Map.Get(), nullptr);
            Reader && Reader->MapSchema)
            Caption += QStringLiteral(" [") + Reader->MapSchema->Get_Name() + u']';
        return TMapEntryImpl::CreateFromAlbumMap(Map.Get(), GetMapController().Get());
    };
    // Without a form or its own control the two arguments stay as the caller set them. Otherwise a
    // 480 by 360 panel asks for the position at pixel 240, 180.
    S.MapCenter = [Form](double& Latitude, double& Longitude) {
        QWidget* Panel = *Form ? (*Form)->pnMap : nullptr;
        if (!Panel)
            return;
        if ((*Form)->OwnControl)
            (*Form)->OwnControl->PixelToWGS84Pos(Panel->width() / 2.0, Panel->height() / 2.0, Latitude, Longitude);
    };
    S.WaitForm = [Form](bool Show) {
        // Showing needs the form's panel to sit on; hiding does not depend on the form.
        if (Show && *Form)
            ShowWaitForm((*Form)->pnMap, nullptr);
        else if (!Show)
            HideWaitForm();
    };
    return S;
}

} // namespace

bool ExecuteCalibrateMapDlg(QWidget* Owner, IOrvelaDatabase* Database, TMapEntryList* AlbumMapEntries,
                            ComPtr<IXMLKartivaMap>& Description, const TMapConfigReader* Reader)
{
    auto Control = std::make_unique<TKorMapControlClient>();
    Control->CreateControl();
    TCalibrateMapDlg* FormPtr = nullptr;
    // The dynamic_cast gives null when the control is no QWidget, and the constructor then leaves
    // the map panel empty.
    TCalibrateMapDlg Form(Owner, Control->GetControlInterface(), dynamic_cast<QWidget*>(Control->Control()),
                          ProgramServices(Database, &FormPtr));
    // From here on the service callbacks can find the form; until now they saw null.
    FormPtr = &Form;
    // Moving the unique_ptr leaves the control object where it is, so the pointers handed to the
    // constructor stay valid.
    Form.OwnControl = std::move(Control);
    TCalibrateMapLogic& Logic = Form.Logic();
    if (const ComPtr<IXInterfaceList> Globals = GetGlobalMaps())
        for (int i = 0; i < Globals->GetCount(); ++i) {
            ComPtr<IMapEntry> Entry;
            if (const ComPtr<IUnknown> Item = Globals->Get(i))
                Item->QueryInterface(IMapEntry::IID, reinterpret_cast<void**>(Entry.ReleaseAndGetAddressOf()));
            // Appended even when it is null, so positions match the source list; Show skips the
            // null entries but uses the position as the menu entry's index.
            Logic.GlobalMaps.append(Entry);
        }
    Logic.AlbumMapEntries = AlbumMapEntries;
    Logic.UseProjects = Database && Database->GetOption(QStringLiteral("UseProjects")).AsBoolean();
    Logic.Description = Description;
    Logic.Reader = Reader;
    // With a runner set, the window is not shown here and no event loop is started; the runner's
    // return value decides, and only QDialog::Accepted counts as OK.
    if (CalibrateMapDlgRunner()) {
        Form.FormShow();
        const int Result = CalibrateMapDlgRunner()(Form);
        if (Result != QDialog::Accepted)
            return false;
        Description = Logic.Description;
        return true;
    }
    // Shown first, so that the map control has its size when it zooms to the background.
    Form.setWindowModality(Qt::ApplicationModal);
    Form.resize(900, 620);
    Form.show();
    try {
        Form.FormShow();
    } catch (...) {
        // The window is already visible, so it is hidden before the error goes on to the caller.
        Form.hide();
        throw;
    }
    const int Result = Form.exec();
    if (Result != QDialog::Accepted)
        return false;
    Description = Logic.Description;
    return true;
}
