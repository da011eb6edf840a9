// The album window's map beyond drawing and hit tests: the control's clicks, keys, drags
// and drops, its context menu with the waypoint commands, the map's tool bar with the
// selection and scale menus, the date slider, and the map's following of the trees.

#include "app/ui/AlbumMapWindow.h"

#include "app/core/DragObjects.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/PresentationEditServices.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/base/XDragObject.h"
#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/views/ThumbLayout.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/widgets/CategoryTree.h"
#include "platform/rtl/SysUtils.h"

#include <QContextMenuEvent>

#include <algorithm>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The category kind of routes. The popup compares the active category kind with it, and SplitRoute
// uses it to find the route tree and to mark its new nodes.
constexpr uint8_t KindRoutes = 2;
constexpr uint32_t VkEscape = 0x1B;
constexpr uint32_t VkDelete = 0x2E;
// The copies over the full-screen window: one slot each.
constexpr int SlotMapPopup = 1, SlotMapSelect = 2, SlotMapScale = 3;

// The control's window events that its own event interface does not carry.
class TMapControlFilter : public QObject {
public:
    TMapControlFilter(TAlbumMapWindow& Window, QWidget* Panel) : window_(Window), panel_(Panel) {}

    // Runs before the watched widget sees the event: true ends the event here, false passes it on.
    // The watched object is tested first, because the same filter sits on the map control and on
    // the panel around it.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // The reaction is queued, so the map is updated after the panel has finished its show or
        // hide and not in the middle of it. The filter is the context of the queued call: if
        // WireControl replaces the filter first, Qt drops the call.
        if (Watched == panel_) {
            // The map panel rolled up or down: the map is released or shown again.
            if (Event->type() == QEvent::ShowToParent || Event->type() == QEvent::HideToParent)
                QMetaObject::invokeMethod(this, [this] { window_.PanelRollChanged(); }, Qt::QueuedConnection);
            // The panel still has to handle its own show and hide, so its events are never
            // swallowed.
            return false;
        }
        switch (Event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. The
            // enter needs an answer as well, since Qt sends no moves and no drop to a widget that
            // refused it.
            auto* Drag = static_cast<QDragMoveEvent*>(Event);
            if (window_.MapDragOver(Drag->mimeData()))
                Drag->acceptProposedAction();
            else
                Drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* Drop = static_cast<QDropEvent*>(Event);
            // The position is relative to the control, which is what MapDragDrop hands to
            // PixelToWGS84Pos.
            const QPoint At = Drop->position().toPoint();
            window_.MapDragDrop(Drop->mimeData(), At.x(), At.y());
            Drop->acceptProposedAction();
            return true;
        }
        case QEvent::ContextMenu:
            window_.MapContextMenu(static_cast<QContextMenuEvent*>(Event)->pos());
            return true;
        default:
            return false;
        }
    }

private:
    TAlbumMapWindow& window_;
    // May be null when the form has no map panel. A watched object is never null, so the panel
    // branch is then simply not taken.
    QWidget* panel_;
};

// No database counts as read-only, so callers need no null test of their own before they refuse a
// change.
bool ReadOnly(IOrvelaDatabase* Database)
{
    return !Database || IsTrue(Database->IsReadOnly());
}

} // namespace

// Wraps handlers that Qt calls directly, because an exception must not travel through Qt's event
// loop. EAbort ends the command without a message, and any other Exception is shown to the user.
// Types outside the Exception family still pass through.
void TAlbumMapWindow::Guarded(const std::function<void()>& Run)
{
    try {
        Run();
    } catch (const EAbort&) {
    } catch (const Exception& E) {
        TMainFormLogic::ShowException(E.Message());
    }
}

// ---------------------------------------------------------------------------------------
// Widgets

void TAlbumMapWindow::CreateMapWidgets()
{
    // Safe to call repeatedly: PrepareMapPopup calls it before each context menu, and once tbMap1
    // is set nothing is built twice. Without a panel layout it leaves the members unset, which is
    // why other methods test them for null.
    if (tbMap1 || !form_.pnMapClient || !form_.pnMapClient->layout())
        return;
    auto* Layout = qobject_cast<QVBoxLayout*>(form_.pnMapClient->layout());
    if (!Layout)
        return;
    // The map buttons of the View commands made the bar; the map choice and scale join it.
    auto* Bar = form_.findChild<TXspSkinToolBar*>(QStringLiteral("tbMap1"));
    // No bar exists yet when the View commands made no map buttons. The new one goes to index 0 of
    // the layout, above the map.
    if (!Bar) {
        Bar = new TXspSkinToolBar(form_.pnMapClient);
        Bar->setObjectName(QStringLiteral("tbMap1"));
        Bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        Layout->insertWidget(0, Bar);
    }
    tbMap1 = Bar;
    // Buttons as high as the bar's own, so that the map below keeps its size.
    int ButtonHeight = 0;
    // Measured before this method adds buttons of its own. An empty bar leaves the height at 0,
    // and Fit then keeps the natural size of the buttons.
    for (auto* B : Bar->findChildren<TXspSkinSpeedButton*>(Qt::FindDirectChildrenOnly))
        ButtonHeight = std::max(ButtonHeight, B->sizeHint().height());
    auto Fit = [ButtonHeight](QToolButton* B) {
        if (ButtonHeight > 0)
            B->setFixedHeight(ButtonHeight);
    };
    mnupMapSelect = new TXspSkinPopupMenu(&form_);
    mnupMapSelect->setObjectName(QStringLiteral("mnupMapSelect"));
    tbbMapSelect = new QToolButton(Bar);
    tbbMapSelect->setObjectName(QStringLiteral("tbbMapSelect"));
    tbbMapSelect->setText(QStringLiteral("Select map"));
    tbbMapSelect->setToolTip(QStringLiteral("Select map"));
    tbbMapSelect->setPopupMode(QToolButton::InstantPopup);
    tbbMapSelect->setMenu(mnupMapSelect);
    Fit(tbbMapSelect);
    Bar->AddControl(tbbMapSelect);
    mnupMapScale = new TXspSkinPopupMenu(&form_);
    mnupMapScale->setObjectName(QStringLiteral("mnupMapScale"));
    tbbMapScale = new QToolButton(Bar);
    tbbMapScale->setObjectName(QStringLiteral("tbbMapScale"));
    tbbMapScale->setText(QStringLiteral("1:"));
    tbbMapScale->setToolTip(QString::fromLatin1(SMapScaleCustom));
    tbbMapScale->setPopupMode(QToolButton::InstantPopup);
    tbbMapScale->setMenu(mnupMapScale);
    Fit(tbbMapScale);
    Bar->AddControl(tbbMapScale);
    // The scale list is rebuilt at each opening. This connection has to come before the
    // full-screen one below: Qt calls slots in the order they were connected, so the copy is made
    // from a menu that is already filled.
    QObject::connect(mnupMapScale, &QMenu::aboutToShow, mnupMapScale, [this] { FillScaleMenu(); });
    // Over the full-screen window the menus show as its copies.
    for (auto [Menu, Slot] : {std::pair{mnupMapSelect.data(), SlotMapSelect}, std::pair{mnupMapScale.data(), SlotMapScale}})
        QObject::connect(Menu, &QMenu::aboutToShow, Menu, [this, Menu = Menu, Slot = Slot] {
            // Looked up at each opening, since the full-screen window can come and go while the
            // menus stay. Without a visible one the menu opens as usual.
            IFullScreenForm* Full = GetFullScreenForm();
            if (Full && Full->IsVisible() && Menu->parent() == &form_)
                PopupOverFullScreen(Menu, Slot, QCursor::pos());
        });
    // The map's picture and route buttons show the glyphs of the main window's icons.
    TMainForm* Main = form_.MainForm();
    for (const auto& [Name, Image] : {std::pair{"miMapPicsEnlarge", 69}, std::pair{"miMapPicsShrink", 151},
                                      std::pair{"miMapPicsShow", 147}, std::pair{"miMapRoutesShow", 30}})
        if (QAction* A = form_.Command(QString::fromLatin1(Name))) {
            auto* B = new TXspSkinSpeedButton(Bar);
            // Drops the "mi" of the command's name: "miMapPicsShow" gives "tbbMapPicsShow".
            B->setObjectName(QStringLiteral("tbb") + QString::fromLatin1(Name).mid(2));
            // setDefaultAction ties the button's click, check mark and enabled state to the
            // command. It also copies the action's text and tool tip, so the caption and the tool
            // tip can only be replaced after it.
            B->setDefaultAction(A);
            B->ImageIndex = Image;
            B->ButtonImages = Main ? Main->ilIcons16 : nullptr;
            B->SetFullCaption(QString());
            B->setToolTip(QString(A->text()).remove(u'&'));
            B->setFixedWidth(26);
            Fit(B);
            Bar->AddControl(B);
        }

    pnMapMultiMap = new QWidget(form_.pnMapClient);
    pnMapMultiMap->setObjectName(QStringLiteral("pnMapMultiMap"));
    auto* Row = new QHBoxLayout(pnMapMultiMap);
    Row->setContentsMargins(4, 2, 4, 2);
    lblMultiMapFrom = new QLabel(pnMapMultiMap);
    lblMultiMapFrom->setObjectName(QStringLiteral("lblMultiMapFrom"));
    trkMultiMap = new QSlider(Qt::Horizontal, pnMapMultiMap);
    trkMultiMap->setObjectName(QStringLiteral("trkMultiMap"));
    lblMultiMapTo = new QLabel(pnMapMultiMap);
    lblMultiMapTo->setObjectName(QStringLiteral("lblMultiMapTo"));
    lblMultiMapCurrent = new QLabel(pnMapMultiMap);
    lblMultiMapCurrent->setObjectName(QStringLiteral("lblMultiMapCurrent"));
    Row->addWidget(lblMultiMapFrom);
    Row->addWidget(trkMultiMap, 1);
    Row->addWidget(lblMultiMapTo);
    Row->addWidget(lblMultiMapCurrent);
    pnMapMultiMap->hide();
    Layout->addWidget(pnMapMultiMap);
    // valueChanged also fires when code moves the slider, unless its signals are blocked, so
    // DateSliderMoved does not run for the user's drags alone.
    QObject::connect(trkMultiMap, &QSlider::valueChanged, trkMultiMap,
                     [this](int Position) { Guarded([&] { DateSliderMoved(Position); }); });

    mnupMap = new TXspSkinPopupMenu(&form_);
    mnupMap->setObjectName(QStringLiteral("mnupMap"));
    // Makes one context menu entry. The object name matters, since PrepareMapPopup finds the
    // entries by it, and Guarded keeps errors of the command inside the handler.
    auto Item = [this](const char* Name, const QString& Caption, std::function<void()> Run) {
        QAction* A = mnupMap->addAction(Caption);
        A->setObjectName(QString::fromLatin1(Name));
        QObject::connect(A, &QAction::triggered, A, [this, Run] { Guarded(Run); });
        return A;
    };
    // Makes an entry run a command of the form. The command is looked up at the click and not now,
    // so a command that does not exist yet is no problem, and a missing one does nothing.
    auto Forward = [this](const char* Command) {
        return [this, Command] {
            if (QAction* A = form_.Command(QString::fromLatin1(Command)))
                A->trigger();
        };
    };
    Item("mipMapCoordEdit", QStringLiteral("Edit &coordinates"), Forward("miPicCoordEdit"));
    Item("mipMapCoordClear", QStringLiteral("C&lear coordinates"), Forward("miPicCoordClear"));
    Item("mipMapWptNew", QStringLiteral("New &waypoint"), [this] { WaypointNew(); });
    Item("mipMapWptEdit", QStringLiteral("&Edit waypoint..."), [this] { WaypointEdit(); });
    Item("mipMapWptDelete", QStringLiteral("&Delete waypoint"), [this] { WaypointDelete(); });
    Item("mipMapSplitRoute", QStringLiteral("Split route"), [this] { SplitRoute(); });
    // The disabled placeholder that PrepareMapPopup shows when nothing else fits the spot under
    // the mouse.
    Item("mipMapNone", QString::fromUtf8(SMapNoAction), [] {})->setEnabled(false);

    // "Layers" only brings the view menu's check marks up to date.
    if (QAction* Layers = form_.Command(QStringLiteral("miMapLayers")); Layers && Layers->menu())
        QObject::connect(Layers->menu(), &QMenu::aboutToShow, Layers->menu(),
                         [this] { Guarded([this] { form_.Logic().Commands().UpdateViewMenuChecks(); }); });
}

// Can be called again for a new control: assigning filter_ destroys the old filter, and Qt takes a
// destroyed filter off the objects it watched. The event filter gets drag events only because the
// control accepts drops.
void TAlbumMapWindow::WireControl(QWidget* Control)
{
    if (!Control)
        return;
    QWidget* Panel = form_.pnMap ? form_.pnMap->Content() : nullptr;
    filter_ = std::make_unique<TMapControlFilter>(*this, Panel);
    Control->setAcceptDrops(true);
    Control->installEventFilter(filter_.get());
    if (Panel)
        Panel->installEventFilter(filter_.get());
}

void TAlbumMapWindow::FillScaleMenu()
{
    if (!mnupMapScale)
        return;
    mnupMapScale->clear();
    for (const TMapScaleItem& I : Display.ScaleMenu()) {
        if (I.Separator) {
            mnupMapScale->addSeparator();
            continue;
        }
        QAction* A = mnupMapScale->addAction(I.Caption);
        const int Scale = I.Scale;
        // A positive scale is applied directly. Any other entry stands for the custom scale and
        // triggers the form's zoom command, or is greyed out when the form has no such command.
        if (Scale > 0)
            QObject::connect(A, &QAction::triggered, A, [this, Scale] { Guarded([&] { ScaleClick(Scale); }); });
        else if (QAction* Custom = form_.Command(QStringLiteral("miViewMapZoomCustom")))
            QObject::connect(A, &QAction::triggered, Custom, &QAction::trigger);
        else
            A->setEnabled(false);
    }
}

// Answers false when no full-screen window exists, and the caller then opens the original menu
// itself. On true the copy is already open.
bool TAlbumMapWindow::PopupOverFullScreen(QMenu* Menu, int Slot, QPoint Global)
{
    auto* Full = dynamic_cast<TFullScreenForm*>(GetFullScreenForm());
    if (!Full)
        return false;
    // A copy owned by the full-screen window, so that it shows over that window; the
    // album window's own menu closes unseen.
    auto Copy = std::make_unique<TXspSkinPopupMenu>(Full);
    Copy->setObjectName(Menu->objectName() + QStringLiteral("Copy"));
    // The copy shares the QAction objects, so check marks, enabled states and clicks act the same
    // in both menus. QMenu::addAction takes no ownership of an existing action, so the copy's end
    // leaves them alive.
    for (QAction* A : Menu->actions())
        Copy->addAction(A);
    // Kept as a plain pointer, because the next line moves the copy into its slot. The full-screen
    // window owns it from then on.
    QMenu* Shown = Copy.get();
    Full->SetPopupCopy(Slot, std::move(Copy));
    // Queued, because this can run inside the original's aboutToShow, when that menu is not open
    // yet and a direct close would come too early.
    QMetaObject::invokeMethod(Menu, [Menu] { Menu->close(); }, Qt::QueuedConnection);
    Shown->popup(Global);
    return true;
}

// ---------------------------------------------------------------------------------------
// Mouse and keys

void TAlbumMapWindow::MapDblClick()
{
    // A double click on the picture that is focused and marked opens it full screen. A double
    // click elsewhere switches between the full-screen map and the thumbnails.
    IAlbumPictureCommands& Commands = form_.Logic().Commands();
    IAlbumThumbnails& View = form_.ThumbView();
    const int Focus = View.FocusIndex();
    // For a picture hit FMapHit.Index is the picture's id, while for a waypoint hit it is a
    // position in Overlay.FMapTracks. So Kind has to be tested before Index is used.
    if (FMapHit.Kind == MapHitPicture && Focus >= 0 && Focus < View.GetCount() && View.GetMarked(Focus)
        && View.GetItem(Focus)->Id == FMapHit.Index) {
        // GetObject answers a locked object, so a successful call needs the matching UnlockObject.
        // The object itself is not used here; the call is made for the loading.
        TAlbumFormState& S = form_.Logic().State;
        const Variant Key = Variant(int32_t(FMapHit.Index));
        // The picture is at hand before the full-screen window shows.
        if (S.FClassesRegistered && S.FObjectLoader && S.FObjectLoader->GetObject(S.FDisplayImageClass, Key, true))
            S.FObjectLoader->UnlockObject(S.FDisplayImageClass, Key);
        Commands.SetViewMode(vmFullScreenPicture);
        return;
    }
    Commands.SetViewMode(Commands.FullScreenVisible() ? vmThumbnails : vmFullScreenMap);
}

// Answers true when the key was used. Escape counts only while the full-screen window shows, and
// Delete only in a writable album, where it removes the coordinates and not the pictures.
bool TAlbumMapWindow::MapKeyDown(uint32_t Key, int)
{
    IAlbumPictureCommands& Commands = form_.Logic().Commands();
    if (Key == VkEscape && Commands.FullScreenVisible()) {
        Commands.SetViewMode(Commands.FullScreenReturnMode());
        return true;
    }
    if (Key == VkDelete && !ReadOnly(form_.AlbumDatabase())) {
        Commands.DeletePictures(daDeleteCoordinates, dcNone);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Drag and drop

std::unique_ptr<TXDragObject> TAlbumMapWindow::MapStartDrag()
{
    TAlbumFormState& S = form_.Logic().State;
    // A null answer means that no drag starts. While another drag or drop is being handled,
    // FDragState is above 0 and no second one may begin.
    if (S.FDragState > 0)
        return nullptr;
    ConfirmPendingEdits();
    StopSlideShow();
    if (ReadOnly(form_.AlbumDatabase()))
        return nullptr;
    QWidget* Source = form_.FMapControlWidget;
    if (FMapHit.Kind == MapHitPicture) {
        IAlbumThumbnails& View = form_.ThumbView();
        const TThumbItem* Item = View.FindItem(FMapHit.Index);
        // The second argument is 1 for a series picture, the type picMulti, and 0 for a single
        // picture or one that is not in the thumbnail list.
        auto Drag = std::make_unique<TDragPictures>(Source, Item && Item->ClientByte == picMulti ? 1 : 0,
                                                    QList<int>{FMapHit.Index});
        TAlbumPictureViewEvents& Events = form_.Logic().PictureEvents;
        // The closure holds a reference to the form's event table, so the drag must end before the
        // form's logic does. Each callback is tested, since none of them has to be set.
        Drag->OnDragCursor = [&Events](TDragPictures*, bool& CopyFlag, TCursor& Cursor) {
            if (Events.OnDragTarget)
                Events.DragCursor(Events.OnDragTarget(), Events.OnDragNode ? Events.OnDragNode() : nullptr,
                                  Events.OnDragKeys ? Events.OnDragKeys() : Qt::NoModifier, CopyFlag, Cursor);
        };
        return Drag;
    }
    if (FMapHit.Kind == MapHitWaypoint) {
        ComPtr<IOrvelaRoute> Route = CurrentRoute();
        // The drawn points may still belong to another route. Only when TrackCurrent confirms the
        // match, and the hit lies inside the list, does the point's Id name a waypoint of this
        // route.
        if (TrackCurrent(Route.Get()) && FMapHit.Index >= 0 && FMapHit.Index < int(Overlay.FMapTracks.size())) {
            auto Drag = std::make_unique<TDragWaypoint>(Source, Route->GetId(),
                                                        Overlay.FMapTracks[size_t(FMapHit.Index)]->Id);
            Drag->DragCursor = crDragPosition;
            return Drag;
        }
        Repaint();
    }
    return nullptr;
}

// Accepts pictures and waypoints that were dragged from this album window or from its full-screen
// window. Data from another program is no TXDragObject, so the cast gives null and the drag is
// refused.
bool TAlbumMapWindow::MapDragOver(const QMimeData* Data)
{
    if (form_.Logic().State.FDragState > 0)
        return false;
    const auto* Drag = qobject_cast<const TXDragObject*>(Data);
    if (!Drag || (!dynamic_cast<const TDragPictures*>(Drag) && !dynamic_cast<const TDragWaypoint*>(Drag)))
        return false;
    QWidget* Control = Drag->Control();
    if (!Control)
        return false;
    if (Control == &form_ || form_.isAncestorOf(Control))
        return true;
    IFullScreenForm* Full = GetFullScreenForm();
    QWidget* FullForm = Full ? Full->Form() : nullptr;
    return FullForm && (Control == FullForm || FullForm->isAncestorOf(Control));
}

void TAlbumMapWindow::MapDragDrop(const QMimeData* Data, int X, int Y)
{
    TAlbumFormState& S = form_.Logic().State;
    IKorMapControl* Control = MapControl();
    if (S.FDragState > 0 || !Control || !MapDragOver(Data))
        return;
    // Set for the whole drop, because the log dialog below can let further events through; a drop
    // or drag that arrives then is turned away. Each way out, the exception included, has to count
    // it down and end the wait cursor.
    ++S.FDragState;
    form_.BeginWaitCursor();
    try {
        double Lat = 0, Lon = 0;
        Control->PixelToWGS84Pos(X, Y, Lat, Lon);
        if (const auto* Pictures = dynamic_cast<const TDragPictures*>(Data)) {
            const std::vector<int> Ids(Pictures->Ids.begin(), Pictures->Ids.end());
            QStringList Log;
            std::vector<int> Changed;
            // Loader access is held just for the database work and given back before the log
            // dialog opens. The catch block gives it back on errors.
            BeginLoaderAccess();
            try {
                Changed = MapDropPictures(form_.AlbumDatabase(), Ids, Lat, Lon, Log);
            } catch (...) {
                EndLoaderAccess();
                throw;
            }
            EndLoaderAccess();
            if (!Log.isEmpty())
                GetDialogService().LogDialog(QString::fromLatin1(SMapPicturesCaption), Log);
            ComPtr<TOrvelaIntList> Refresh = TOrvelaIntList::Create();
            for (int Id : Changed)
                Refresh->Add(Id);
            form_.Logic().PictureList.RefreshThumbnails(Refresh.Get());
            form_.Logic().Loading.SetCurrentPicture(nullptr);
            form_.Logic().PictureList.UpdateCurrentPicture();
            TUserSettings* Settings = GetUserSettings();
            // Switches bit 0 of the map options on if it is off: options 4 become 5, while 5 stays
            // 5 and the menus need no update.
            if (!(Settings->GetMapOptions() & 1)) {
                Settings->SetMapOptions(Settings->GetMapOptions() | 1);
                form_.Logic().Commands().UpdateViewMenuChecks();
                form_.UpdateCheckMarks();
            }
            Overlay.ClearPictures();
            Repaint();
        } else if (const auto* Waypoint = dynamic_cast<const TDragWaypoint*>(Data)) {
            ComPtr<IOrvelaRoute> Route = CurrentRoute();
            if (TrackCurrent(Route.Get()))
                MapMoveWaypoint(Route.Get(), Waypoint->WaypointIndex, Lat, Lon);
            // The drawn track still shows the old place, so it is dropped before the repaint.
            Overlay.ClearTrack();
            Repaint();
        }
    } catch (...) {
        form_.EndWaitCursor();
        --S.FDragState;
        throw;
    }
    form_.EndWaitCursor();
    --S.FDragState;
}

// ---------------------------------------------------------------------------------------
// The context menu and its waypoint commands

void TAlbumMapWindow::PrepareMapPopup()
{
    CreateMapWidgets();
    if (!mnupMap)
        return;
    ComPtr<IOrvelaRoute> Route = CurrentRoute();
    // Which entries fit depends on what was hit, on whether the route tree is active, and on the
    // route's id, with -1 for no route.
    const TMapPopupItems Items = MapPopupItems(FMapHit.Kind, form_.ActiveCategoryKind() == KindRoutes,
                                               Route ? Route->GetId() : -1);
    const bool Writable = !ReadOnly(form_.AlbumDatabase());
    auto Set = [&](const char* Name, bool Visible, bool Enabled) {
        if (QAction* A = mnupMap->findChild<QAction*>(QString::fromLatin1(Name))) {
            A->setVisible(Visible);
            A->setEnabled(Enabled);
        }
    };
    // An entry that forwards to a form command is enabled only while that command is, so both
    // places agree.
    auto Forwarded = [this](const char* Command) {
        QAction* A = form_.Command(QString::fromLatin1(Command));
        return A && A->isEnabled();
    };
    Set("mipMapCoordEdit", Items.CoordEdit, Writable && Forwarded("miPicCoordEdit"));
    Set("mipMapCoordClear", Items.CoordEdit, Writable && Forwarded("miPicCoordClear"));
    Set("mipMapWptNew", Items.WptNew, Writable);
    Set("mipMapWptEdit", Items.WptEditDelete, Writable);
    Set("mipMapWptDelete", Items.WptEditDelete, Writable);
    Set("mipMapSplitRoute", Items.SplitRoute, Writable);
    Set("mipMapNone", Items.None, false);
}

void TAlbumMapWindow::MapContextMenu(QPoint At)
{
    // The menu takes the button's release: no drag or pan is left pending.
    FMapDragStart = QPoint(-1, -1);
    FMapDragging = false;
    // Kept for the commands: when WaypointNew or SplitRoute runs, the mouse has long moved on to
    // the menu entry.
    FMapPopupPoint = At;
    // Has to come before PrepareMapPopup, which chooses the entries by FMapHit.
    HitAndStatus(At.x(), At.y());
    PrepareMapPopup();
    if (!mnupMap || !form_.FMapControlWidget)
        return;
    const QPoint Global = form_.FMapControlWidget->mapToGlobal(At);
    IFullScreenForm* Full = GetFullScreenForm();
    if (!(Full && Full->IsVisible() && PopupOverFullScreen(mnupMap, SlotMapPopup, Global)))
        mnupMap->popup(Global);
}

void TAlbumMapWindow::WaypointNew()
{
    IKorMapControl* Control = MapControl();
    if (!Control)
        return;
    double Lat = 0, Lon = 0;
    // The place comes from the stored right-click point and not from the present mouse position.
    Control->PixelToWGS84Pos(FMapPopupPoint.x(), FMapPopupPoint.y(), Lat, Lon);
    ComPtr<IOrvelaRoute> Route = CurrentRoute();
    if (Route)
        MapNewWaypoint(Route.Get(), FMapHit.Kind, TrackCurrent(Route.Get()), Overlay.FMapTracks, FMapPopupPoint, Lat,
                       Lon, LocalNow());
    TUserSettings* Settings = GetUserSettings();
    // Switches bit 1 of the map options on if it is off: options 1 become 3.
    if (!(Settings->GetMapOptions() & 2)) {
        Settings->SetMapOptions(Settings->GetMapOptions() | 2);
        form_.Logic().Commands().UpdateViewMenuChecks();
    }
    Overlay.ClearTrack();
    Repaint();
    form_.UpdateCheckMarks();
}

void TAlbumMapWindow::WaypointEdit()
{
    ComPtr<IOrvelaRoute> Route = CurrentRoute();
    if (FMapHit.Kind == MapHitWaypoint && TrackCurrent(Route.Get()) && FMapHit.Index >= 0
        && FMapHit.Index < int(Overlay.FMapTracks.size())) {
        // The hit is a position among the drawn points. The point's Id is the waypoint's index in
        // the route, and that is what the route's methods take.
        const int Index = Overlay.FMapTracks[size_t(FMapHit.Index)]->Id;
        QString Name, Comment;
        double Lat = 0, Lon = 0, Alt = 0;
        TDateTime Date = 0;
        Route->GetWaypoints()->GetWaypoint(Index, Name, Comment, Lat, Lon, Alt, Date);
        if (ProgramEditServices().EditCoords(QStringLiteral("Wegpunkt bearbeiten"), Lat, Lon)) {
            MapMoveWaypoint(Route.Get(), Index, Lat, Lon);
            Overlay.ClearTrack();
            form_.UpdateCheckMarks();
        }
    }
    Repaint();
}

void TAlbumMapWindow::WaypointDelete()
{
    ComPtr<IOrvelaRoute> Route = CurrentRoute();
    if (FMapHit.Kind == MapHitWaypoint && TrackCurrent(Route.Get()) && FMapHit.Index >= 0
        && FMapHit.Index < int(Overlay.FMapTracks.size())) {
        const int Index = Overlay.FMapTracks[size_t(FMapHit.Index)]->Id;
        // The lock is released on both paths before the redraw, so a failed delete does not leave
        // the route locked.
        Route->Lock();
        try {
            Route->GetWaypoints()->Delete(Index);
        } catch (...) {
            Route->Unlock();
            throw;
        }
        Route->Unlock();
        // The drawn points carry waypoint indexes, and after a deletion these may name other
        // waypoints. The track has to be cleared before another waypoint command uses it.
        Overlay.ClearTrack();
        form_.UpdateCheckMarks();
    }
    Repaint();
}

void TAlbumMapWindow::SplitRoute()
{
    IKorMapControl* Control = MapControl();
    ComPtr<IOrvelaRoute> Route = CurrentRoute();
    if (!Control || !TrackCurrent(Route.Get()))
        return;
    double Lat = 0, Lon = 0;
    Control->PixelToWGS84Pos(FMapPopupPoint.x(), FMapPopupPoint.y(), Lat, Lon);
    TXspSkinTreeView* Tree = form_.CategoryTree(KindRoutes);
    QTreeWidgetItem* Parent = Tree ? Tree->GetSelectedNode() : nullptr;
    // Called for a route part that the split creates: it adds a node for the part under the
    // selected tree node. Without a selected node the split still happens, only the tree gets no
    // node here.
    auto PartAdded = [&](IOrvelaRoute* Part) {
        if (Parent)
            AddCategoryNode(Tree, Parent, Part->GetAttribute(QStringLiteral("Name")).AsString(),
                            NewCategoryNodeData(KindRoutes, 2, Part->GetId(), 30, QString()));
    };
    auto Warn = [](const QString& Text) {
        GetDialogService().MessageBox(Text, mtWarning, MsgDlgBtnBit(TMsgDlgBtn::OK), 0, 0);
    };
    BeginLoaderAccess();
    bool Split = false;
    try {
        Split = MapSplitRoute(form_.AlbumDatabase(), Route.Get(), Overlay.FMapTracks, FMapPopupPoint, Lat, Lon,
                              LocalNow(), PartAdded, Warn);
    } catch (...) {
        EndLoaderAccess();
        throw;
    }
    EndLoaderAccess();
    // Sorted once, after the parts have been added.
    if (Split && Parent) {
        Parent->sortChildren(0, Qt::AscendingOrder);
        Parent->setExpanded(true);
    }
    Overlay.ClearTrack();
    // The reload brings the map up to date.
    form_.Logic().PictureList.ReloadPictureList();
    form_.Logic().PictureList.UpdateCurrentPicture();
}

// ---------------------------------------------------------------------------------------
// Date slider, scale and the map's following of the window

void TAlbumMapWindow::DateSliderMoved(int Position)
{
    ConfirmPendingEdits();
    StopSlideShow();
    QString Current;
    // The label changes only when the display reports a change and fills in the text.
    if (Display.DateSliderChanged(Position, Current) && lblMultiMapCurrent)
        lblMultiMapCurrent->setText(Current);
}

void TAlbumMapWindow::ScaleClick(int Scale)
{
    if (IKorMapControl* Control = MapControl()) {
        Control->Set_scale(Scale);
        // The label is read back from the control and not taken from Scale, so it shows the scale
        // the control really uses.
        if (tbbMapScale)
            tbbMapScale->setText(QStringLiteral("1:") + QLocale().toString(Control->Get_scale()));
        Repaint();
    }
}

void TAlbumMapWindow::SelectionChanged(bool TreeChanged)
{
    // The map menu is rebuilt only when the selection in the trees changed. A rolled panel passes
    // false and just refreshes the display.
    if (TreeChanged) {
        if (ProjectPageActive())
            Display.ProjectSelectionChanged();
        Display.BuildMapSelectMenu();
        MenusChanged();
    }
    // Cleared before the display is updated, so that nothing from the former selection is drawn on
    // the new map.
    Overlay.Clear();
    Display.UpdateMapDisplay();
    if (tbbMapScale)
        if (IKorMapControl* Control = MapControl(); Control && Control->MapCount() > 0)
            tbbMapScale->setText(QStringLiteral("1:") + QLocale().toString(Control->Get_scale()));
}

void TAlbumMapWindow::PanelRollChanged()
{
    // The panel also shows and hides while the form is being built or torn down; the map is left
    // alone then.
    const TAlbumFormState& S = form_.Logic().State;
    if (!S.FOpening && !S.FDestroying)
        Guarded([this] { SelectionChanged(false); });
}
