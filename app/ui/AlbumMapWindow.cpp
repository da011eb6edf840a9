/*
 * Joins an album window to its map control: it receives the control's events, draws pictures and
 * routes over the map and gives the map display logic access to the album. MapControl is the way
 * in and connects the event handlers when it first meets a control. A mouse press stores the hit
 * and the drag start, moves turn that into a drag or a hover, and the release completes the
 * selection and resets the state. Paints and mouse moves share Overlay, whose caches must be
 * emptied when the route, the pictures or the mark size change. The menu commands at the end work
 * on the same object.
 */
#include "app/ui/AlbumMapWindow.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/AlbumFormCommands.h"
#include "app/ui/MainForm.h"
#include "app/ui/MainFormStartup.h"
#include "controls/views/ThumbLayout.h"
#include "model/DialogService.h"
#include "platform/com/ComObj.h"
#include "platform/com/EventSink.h"
#include "platform/print/Printers.h"

#include "app/dialogs/PresentationEditServices.h"
#include "controls/base/XDragObject.h"
#include "model/widgets/StructureDlg.h"

#include <QDrag>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int PanelMap = 2;
constexpr uint8_t KindRoutes = 2;
constexpr uint8_t KindProjects = 3;

// Looks an object up by its identifier. The filter is cleared and set on a clone, so the
// collection passed in keeps its own; a null collection gives null.
template <class TColl>
auto ById(ComPtr<TColl> Collection, int Id) -> decltype(Collection->First())
{
    if (!Collection)
        return nullptr;
    ComPtr<TColl> C = Collection->Clone(WordFalse);
    C->GetFilter()->Clear();
    C->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return C->First();
}

// The sub-map's reference value over the control's scale: what a mark's setting is
// multiplied with on screen.
double MarkRatio(IKorMapControl* Control)
{
    // Without a control or a usable scale the ratio is 1, so marks keep their set size and nothing
    // is divided by zero.
    if (!Control || Control->Get_scale() <= 0)
        return 1;
    int Reference = 1;
    if (ComPtr<IMapObject> Map = Control->GetMap(0))
        Reference = FindMultiMapEntry(Map->Get_mapConfig().Get(), Map->Get_MapIndex());
    // A reference value of 50000 at a scale of 100000 gives 0.5, so a mark setting of 80 is drawn
    // with 40 pixels.
    return double(Reference) / Control->Get_scale();
}

} // namespace

// The map library's controller; none while no map library is installed, and then no map
// can be opened.
ComPtr<IMapController> MapControllerOrNone()
{
    try {
        return GetMapController();
    } catch (const EOleSysError& E) {
        // Just the error for an unregistered class means that no map library is there; other
        // failures go on to the caller.
        if (E.ErrorCode() != REGDB_E_CLASSNOTREG)
            throw;
        return nullptr;
    }
}

TAlbumMapWindow::TAlbumMapWindow(TAlbumForm& Form) : form_(Form)
{
    // The status panel shows the position under the mouse.
    form_.MapCursorPosition = [this] { return QPointF(FGPSPosX, FGPSPosY); };
    // The map follows once the list's reload is over: the map's painting waits for the
    // object loader, whose access the reload holds.
    form_.Logic().OnPictureListChanged = [this](bool Reloaded) {
        // A reload follows the changes of the album: the route is read again, once.
        if (Reloaded)
            Overlay.DropRoute();
        if (form_.Logic().State.FOpening)
            return;
        // Several changes before the event loop runs are merged into one update, and a single
        // reload among them is enough to refresh the tree: calls with false, true and false end in
        // one SelectionChanged(true).
        updateTree_ = updateTree_ || Reloaded;
        if (updatePending_)
            return;
        updatePending_ = true;
        // The call is bound to context_, so Qt discards it if that object is destroyed before the
        // event loop gets to it.
        QMetaObject::invokeMethod(context_.get(), [this] {
            const bool Tree = updateTree_;
            // Both flags are reset before the update runs, so a change reported during it queues
            // another one instead of being lost.
            updatePending_ = updateTree_ = false;
            if (!form_.Logic().State.FDestroying)
                Guarded([&] { SelectionChanged(Tree); });
        }, Qt::QueuedConnection);
    };
}

void TAlbumMapWindow::SelectMapByFile(const QString& FileName, int Index)
{
    // A global map by its file, else an album map (or, with an index, a project's map).
    for (const ComPtr<IMapEntry>& E : GlobalMaps())
        if (E->GetFileName().compare(FileName, Qt::CaseInsensitive) == 0) {
            Display.SelectMapMenuEntry(FileName, nullptr, -1);
            return;
        }
    ComPtr<IMapEntry> Entry;
    FindMapEntryByFileName(FileName, Display.AlbumMapEntries(), Entry);
    ComPtr<IOrvelaMap> AlbumMap = Entry ? Entry->GetAlbumMap() : nullptr;
    // The index counts only together with an album map; otherwise -1 is passed.
    Display.SelectMapMenuEntry(FileName, AlbumMap.Get(), AlbumMap ? Index : -1);
}

// Both callbacks hold this object's address, so they are taken back while the form still exists.
TAlbumMapWindow::~TAlbumMapWindow()
{
    form_.Logic().OnPictureListChanged = nullptr;
    form_.MapCursorPosition = nullptr;
}

// Returns the control's interface, or null while the form has no control. The event handlers are
// connected once for each control; when the form gets another one, the comparison with connected_
// fails and the next call connects again.
IKorMapControl* TAlbumMapWindow::MapControl()
{
    if (!form_.FMapControl || !form_.FMapControl->Control())
        return nullptr;
    IKorMapControl* Control = form_.FMapControl->GetControlInterface();
    if (connected_ != form_.FMapControl->Control()) {
        // The overlays are drawn after every paint of the map.
        auto Sink = ComPtr<TDispEventSink>(new TDispEventSink(&IKorMapControlEvents::DispTable()));
        Sink->On(208, [this](TEventArgs& Args) {
            // The painter arrives as an address in a 64-bit integer and is used during this event
            // only. Converter stays null when the argument holds no such interface.
            auto* Painter = reinterpret_cast<QPainter*>(intptr_t(Args.Get(0).AsInt64()));
            ComPtr<IMapConverter> Converter;
            if (ComPtr<IUnknown> Unknown = Args.Get(7).AsUnknown())
                Converter = Unknown.As<IMapConverter>();
            if (Painter)
                PaintOverlays(*Painter, Converter.Get(), Args.Get(8).AsInteger(), Args.Get(9).AsInteger());
        });
        Sink->On(103, [this](TEventArgs& Args) {
            // Default starts as true and changes only when the handler returns, so an exception
            // leaves the control's own behaviour on. False is reported back through argument 3;
            // the press and release events below work the same way.
            bool Default = true;
            Guarded([&] { Default = MapMouseMove(Args.Get(0).AsInteger(), Args.Get(1).AsInteger()); });
            if (!Default)
                Args.Set(3, Variant(false));
        });
        Sink->On(101, [this](TEventArgs& Args) {
            bool Default = true;
            Guarded([&] {
                Default = MapMouseDown(Args.Get(0).AsInteger(), Args.Get(1).AsInteger(), Args.Get(2).AsInteger());
            });
            if (!Default)
                Args.Set(3, Variant(false));
        });
        Sink->On(201, [this](TEventArgs& Args) {
            bool Default = true;
            Guarded([&] { Default = MapMouseUp(Args.Get(0).AsInteger(), Args.Get(1).AsInteger()); });
            if (!Default)
                Args.Set(3, Variant(false));
        });
        Sink->On(5, [this](TEventArgs&) { Guarded([this] { MapDblClick(); }); });
        Sink->On(100, [this](TEventArgs& Args) {
            // The receiver's position while the map follows it.
            FGPSPosY = Args.Get(2).AsDouble();
            FGPSPosX = Args.Get(3).AsDouble();
        });
        Sink->On(205, [this](TEventArgs& Args) {
            bool Used = false;
            Guarded([&] { Used = MapKeyDown(uint32_t(Args.Get(0).AsInteger()), Args.Get(1).AsInteger()); });
            // A key that was used is replaced by 0 in the event's own argument, so the control
            // receives no key to act on.
            if (Used)
                Args.Set(0, Variant(uint32_t(0)));
        });
        InterfaceConnect(form_.FMapControl->Control(), DIID_IKorMapControlEvents, static_cast<IDispatch*>(Sink.Get()));
        sink_ = ComPtr<IUnknown>(static_cast<IDispatch*>(Sink.Get()));
        // Set before the widgets are made and wired, so a call of MapControl from there does not
        // connect a second time.
        connected_ = form_.FMapControl->Control();
        CreateMapWidgets();
        WireControl(form_.FMapControlWidget);
    }
    return Control;
}

bool TAlbumMapWindow::TrackCurrent(IOrvelaRoute* Route)
{
    return Route && Overlay.IsRouteTrackCurrent(Route);
}

// Returns whether the control may carry out its own move. A drag start with X of 0 or more means a
// button went down on a hit: the control is then held back, and the hit under the mouse is no
// longer updated.
bool TAlbumMapWindow::MapMouseMove(int X, int Y)
{
    bool Default = true;
    if (FMapDragStart.x() >= 0) {
        Default = false;
        if (!FMapDragMoved && MapDragStarts(FMapDragStart, QPoint(X, Y))) {
            // Set before the drag is made, so further moves of the same press start no second one;
            // it also tells MapMouseUp that this was no plain click.
            FMapDragMoved = true;
            if (std::unique_ptr<TXDragObject> Drag = MapStartDrag()) {
                // RunDrag, when set, replaces the Qt drag and takes over the released object.
                if (RunDrag)
                    RunDrag(Drag.release());
                else {
                    // The drag owns its data; the loop ends with the button's release.
                    auto* Run = new QDrag(form_.FMapControlWidget ? form_.FMapControlWidget.data()
                                                                 : static_cast<QWidget*>(&form_));
                    Run->setMimeData(Drag.release());
                    Run->exec(Qt::MoveAction | Qt::CopyAction);
                    // exec returns when the drag is over, so the press is ended here and the next
                    // move is a hover again.
                    FMapDragStart = QPoint(-1, -1);
                }
            }
        }
    } else if (!FMapDragging) {
        HitAndStatus(X, Y);
        // Over a mark, waypoint or line the move is kept from the control; over bare map it is
        // passed on.
        Default = FMapHit.Kind == MapHitNone;
    }
    IKorMapControl* Control = MapControl();
    // While GPS tracking is on, the tracking event supplies the position and the mouse must not
    // overwrite it. Without a loaded map the last position stays.
    if (Control && !Control->Get_GPSTracking() && Control->MapCount() > 0) {
        double Lat = 0, Lon = 0;
        Control->PixelToWGS84Pos(X, Y, Lat, Lon);
        FGPSPosY = Lat;
        FGPSPosX = Lon;
    }
    return Default;
}

// Shared by hover and press: finds the hit, sets the cursor and writes the status text. It also
// resets the highlight and the moved flag, so MapMouseDown has to set its highlight after calling
// it.
void TAlbumMapWindow::HitAndStatus(int X, int Y)
{
    FMapDragMoved = false;
    Overlay.FMapTrackIndex = -1;
    ComPtr<IOrvelaRoute> Route = CurrentRoute();
    const bool Track = TrackCurrent(Route.Get());
    // An outdated track is left out of the test, so a changed route cannot yield hits on its old
    // waypoints; pictures can still be hit.
    FMapHit = MapHitTest(Overlay.FMapPicturePoints, Track ? &Overlay.FMapTracks : nullptr,
                         Route ? Route->GetId() : -1, X, Y);
    // The hand point over a hit; the control's own cursor again once the mouse leaves it.
    const bool Hand = FMapHit.Kind != MapHitNone;
    // The cursor is set just when it changes between hit and no hit, not on each move.
    if (IKorMapControl* Control = MapControl(); Control && Hand != handCursor_)
        Control->Set_Cursor(Hand ? -21 : 0);
    handCursor_ = Hand;
    QString Status;
    try {
        if (FMapHit.Kind == MapHitPicture) {
            ComPtr<IOrvelaPicture> Picture = ById(form_.AlbumDatabase()->GetPictures(), FMapHit.Index);
            if (Picture)
                Status = MapPictureStatus(Picture->GetAttribute(QStringLiteral("Title")).AsString(),
                                          Picture->GetAttribute(QStringLiteral("GPS_Latitude")),
                                          Picture->GetAttribute(QStringLiteral("GPS_Longitude")));
        } else if (FMapHit.Kind == MapHitRouteLine && Route) {
            Status = MapRouteStatus(Route->GetAttribute(QStringLiteral("Name")).AsString());
        } else if (FMapHit.Kind == MapHitWaypoint && Route) {
            // The hit gives the place in the track; the id stored there is the index in the
            // route's own waypoint list.
            const int Index = Overlay.FMapTracks[size_t(FMapHit.Index)]->Id;
            QString Name, Comment;
            double Lat = 0, Lon = 0, Alt = 0;
            TDateTime Date = 0;
            Route->GetWaypoints()->GetWaypoint(Index, Name, Comment, Lat, Lon, Alt, Date);
            Status = MapWaypointStatus(Route->GetAttribute(QStringLiteral("Name")).AsString(), Name, Date, Lat, Lon);
        }
    } catch (const Exception& E) {
        Status = E.Message();
    }
    if (TMainForm* Main = form_.MainForm(); Main && Main->sbbPanels[0])
        Main->sbbPanels[0]->setText(Status);
}

// Returns true when the press is left to the control, which then pans, and false when it starts a
// click or drag on a hit. The popup point is stored in both cases.
bool TAlbumMapWindow::MapMouseDown(int X, int Y, int Key)
{
    FMapPopupPoint = QPoint(X, Y);
    HitAndStatus(X, Y);
    if (FMapHit.Kind == MapHitNone) {
        FMapDragging = true; // the control pans
        return true;
    }
    FMapDragStart = QPoint(X, Y);
    // Keeps the keys held at the press; MapMouseUp reads Ctrl from here and not from the release.
    FMapDragPending = Key;
    // Without Ctrl the picture is selected at the press, so that a drag can start with it. With
    // Ctrl the change waits for MapMouseUp.
    if (FMapHit.Kind == MapHitPicture && !(Key & mssCtrl)) {
        TAlbumPictureViewEvents& Events = form_.Logic().PictureEvents;
        if (!Events.SelectionChanging())
            return false;
        IAlbumThumbnails& View = form_.ThumbView();
        const int I = View.IndexOfId(FMapHit.Index);
        // A picture that is already marked leaves the marks as they are, so several marked
        // pictures can be dragged together.
        if (I >= 0 && !View.GetMarked(I))
            View.SetFocusIndex(I);
        Events.SelectionChanged(true);
    } else if (FMapHit.Kind == MapHitRouteLine) {
        Overlay.FMapTrackIndex = MapTrackAllHighlighted;
        Repaint();
    } else if (FMapHit.Kind == MapHitWaypoint) {
        const bool Valid = FMapHit.Index >= 0 && FMapHit.Index < int(Overlay.FMapTracks.size());
        // The highlight wants the waypoint index, hence the element's id; a place outside the
        // track gives -1, which is no highlight.
        Overlay.FMapTrackIndex = Valid ? Overlay.FMapTracks[size_t(FMapHit.Index)]->Id : -1;
        Repaint();
    }
    return false;
}

// Ends what MapMouseDown began. After panning or a press on bare map it returns true and leaves
// the event to the control.
bool TAlbumMapWindow::MapMouseUp(int, int)
{
    bool Default = true;
    if (!FMapDragging && FMapHit.Kind != MapHitNone) {
        if (FMapHit.Kind == MapHitPicture) {
            TAlbumPictureViewEvents& Events = form_.Logic().PictureEvents;
            IAlbumThumbnails& View = form_.ThumbView();
            const int I = View.IndexOfId(FMapHit.Index);
            if (Events.SelectionChanging() && I >= 0) {
                if (FMapDragPending & mssCtrl) {
                    // Ctrl toggles the mark and keeps the others.
                    const bool Marked = !View.GetMarked(I);
                    std::vector<int> Keep;
                    for (int i = 0; i < View.GetCount(); ++i)
                        if (i != I && View.GetMarked(i))
                            Keep.push_back(i);
                    // With 2 and 5 marked, a Ctrl click on 5 keeps 2 in the list, focuses 5, marks
                    // 2 again and finally unmarks 5. The clicked picture must come last, because
                    // focusing marks it.
                    View.SetFocusIndex(I);
                    for (int Position : Keep)
                        View.SetMarked(Position, true);
                    View.SetMarked(I, Marked);
                } else if (!FMapDragMoved) {
                    View.UnmarkAll();
                    View.SetFocusIndex(I);
                }
                Events.SelectionChanged(true);
            }
        }
        Default = false;
    }
    // Reset whatever was hit; otherwise the next move would count as part of this press.
    FMapDragStart = QPoint(-1, -1);
    FMapDragging = false;
    return Default;
}

ComPtr<IOrvelaRoute> TAlbumMapWindow::CurrentRoute()
{
    const TCategoryNodeData* Node = form_.SelectedNodeData();
    // A route is current only while the routes tree is active and the selected node stands for a
    // route with an id. In other cases the kept one is dropped, so that it is read afresh on
    // return.
    if (form_.ActiveCategoryKind() != KindRoutes || !Node || Node->Kind != KindRoutes || Node->ObjectId < 0) {
        Overlay.DropRoute();
        return nullptr;
    }
    IOrvelaDatabase* Database = form_.AlbumDatabase();
    const int Id = Node->ObjectId;
    auto Make = [Database, Id] { return ById(Database->GetRoutes(), Id); };
    // A closing window keeps nothing of the album it closes.
    if (form_.Logic().State.FDestroying) {
        Overlay.DropRoute();
        return Make();
    }
    // Paints and every mouse move ask for it: the same object while the route stays current.
    return Overlay.KeptRoute(Database, Id, Make);
}

void TAlbumMapWindow::PaintOverlays(QPainter& Painter, IMapConverter* Converter, int OffsetX, int OffsetY)
{
    IKorMapControl* Control = MapControl();
    if (!Control)
        return;
    try {
        TUserSettings* Settings = GetUserSettings();
        const TAlbumFormState& S = form_.Logic().State;
        // Clearings counts how often the form emptied its map pictures. Comparing it with the last
        // count seen lets the overlay follow without being called at that moment.
        if (S.FMapPictures.Clearings != picturesSeen_) {
            picturesSeen_ = S.FMapPictures.Clearings;
            Overlay.ClearPictures();
        }
        TMapOverlayInput Input;
        // Bit 1 shows pictures and bit 2 routes, the same bits the Toggle command flips;
        // AutoTracking reads bit 4.
        Input.ShowPictures = (Settings->GetMapOptions() & 1) != 0;
        Input.ShowRoutes = (Settings->GetMapOptions() & 2) != 0;
        Input.RoutesTab = form_.ActiveCategoryKind() == KindRoutes;
        // Input carries a bare pointer, so this reference has to live until Paint returns.
        ComPtr<IOrvelaRoute> Route = CurrentRoute();
        Input.Route = Route.Get();
        IAlbumThumbnails& View = form_.ThumbView();
        for (int i = 0; i < View.GetCount(); ++i)
            if (TThumbItem* Item = View.GetItem(i))
                Input.Items.append({Item->Id, Item->ClientReal1, Item->ClientReal2, View.GetMarked(i)});
        Input.CurrentIndex = View.FocusIndex();
        if (ComPtr<IMapObject> First = Control->GetMap(0))
            Input.SubMapIndex = First->Get_MapIndex();
        TDrawStyle& Style = Input.PictureStyle;
        Style.Quality = uint8_t(Settings->GetViewQuality());
        Style.MarkerMode = mmThumbnails;
        Style.Loader = S.FObjectLoader.Get();
        Style.LoaderClass = S.FThumbnailClass;
        Style.FrameColor = 0xFF666666;
        Style.FrameColorSelected = 0xFF9B1928;
        Style.FrameWidth = 2;
        // The setting is stored independent of the scale and turned into pixels at each paint.
        // Marks already cached need Overlay.ClearPictures to be rebuilt, as the size commands do.
        Style.ThumbSize = MapMarkSize(Settings->GetMapThumbSize(), MarkRatio(Control));
        auto Target = TKorCanvasDrawTarget::ForPainter(&Painter);
        Overlay.Paint(*Target, Converter, Control, OffsetX, OffsetY, Input);
    } catch (const Exception& E) {
        // A failing overlay must not stop the map from painting.
        qWarning("album map overlay: %s", qUtf8Printable(E.Message()));
    }
}

// Takes the size of the map widget, or of its panel while there is no widget, and 0 x 0 when both
// are missing.
void TAlbumMapWindow::MapViewSize(int& Width, int& Height)
{
    QWidget* View = form_.FMapControlWidget ? form_.FMapControlWidget.data() : form_.pnMapView;
    Width = View ? View->width() : 0;
    Height = View ? View->height() : 0;
}

bool TAlbumMapWindow::MapPanelRolled()
{
    return form_.PanelRolled(PanelMap);
}

bool TAlbumMapWindow::MapClientVisible()
{
    return form_.MapClientVisible();
}

// Gives an empty list when no map library is installed; list entries that do not offer IMapEntry
// are left out.
TMapEntryList TAlbumMapWindow::GlobalMaps()
{
    TMapEntryList List;
    if (!MapControllerOrNone())
        return List;
    if (ComPtr<IXInterfaceList> Maps = GetGlobalMaps())
        for (int i = 0; i < Maps->GetCount(); ++i)
            if (ComPtr<IMapEntry> E = Maps->Get(i).As<IMapEntry>())
                List.append(E);
    return List;
}

void TAlbumMapWindow::LoadAlbumMaps(TMapEntryList& Entries)
{
    ComPtr<IMapController> Controller = MapControllerOrNone();
    if (!Controller || !form_.AlbumDatabase())
        return;
    IObjectLoader* Loader = form_.Logic().State.FObjectLoader.Get();
    // Loading runs between BeginAccess and EndAccess when there is an object loader. The catch
    // block keeps the pair complete after a failure and lets the error go on.
    if (Loader)
        Loader->BeginAccess();
    try {
        LoadAlbumMapEntries(form_.AlbumDatabase(), &Entries, Controller.Get());
    } catch (...) {
        if (Loader)
            Loader->EndAccess();
        throw;
    }
    if (Loader)
        Loader->EndAccess();
}

// Entries stays as it was when no map library is installed.
void TAlbumMapWindow::LoadProjectMaps(int ProjectId, TMapEntryList& Entries)
{
    if (ComPtr<IMapController> Controller = MapControllerOrNone())
        LoadProjectMapEntries(form_.AlbumDatabase(), ProjectId, &Entries, Controller.Get());
}

std::vector<TDoublePoint> TAlbumMapWindow::PicturePositions()
{
    std::vector<TDoublePoint> Out;
    IAlbumThumbnails& View = form_.ThumbView();
    // NaN in either value means a picture without a position, which is left out. The values are
    // swapped on purpose of the point's order: the second goes first.
    for (int i = 0; i < View.GetCount(); ++i)
        if (TThumbItem* Item = View.GetItem(i); Item && !std::isnan(Item->ClientReal1) && !std::isnan(Item->ClientReal2))
            Out.push_back(TDoublePoint{Item->ClientReal2, Item->ClientReal1});
    return Out;
}

// False means there is no route or it has no waypoints; Area is then left untouched, so callers
// must check the result before using it.
bool TAlbumMapWindow::RouteArea(TMapBox& Area)
{
    ComPtr<IOrvelaRoute> Route = CurrentRoute();
    ComPtr<IOrvelaWaypoints> Waypoints = Route ? Route->GetWaypoints() : nullptr;
    if (!Waypoints || Waypoints->GetCount() == 0)
        return false;
    const TOrvelaBoundingBox B = Waypoints->GetBoundingBox();
    MapBoxInit(Area, B.West, B.South, B.East, B.North);
    return true;
}

bool TAlbumMapWindow::AutoTracking()
{
    return (GetUserSettings()->GetMapOptions() & 4) != 0;
}

bool TAlbumMapWindow::UseProjects()
{
    return form_.AlbumDatabase() && AlbumOptionOn(form_.AlbumDatabase(), QStringLiteral("UseProjects"));
}

bool TAlbumMapWindow::ProjectPageActive()
{
    return form_.ActiveCategoryKind() == KindProjects;
}

// Gives -1 unless a project node of type 2 is selected; ProjectName answers false for that value.
int TAlbumMapWindow::SelectedProjectId()
{
    const TCategoryNodeData* Node = form_.SelectedNodeData();
    return Node && Node->Kind == KindProjects && Node->NodeType == 2 ? Node->ObjectId : -1;
}

ComPtr<IOrvelaProject> TAlbumMapWindow::Project(int Id)
{
    return ById(form_.AlbumDatabase()->GetProjects(), Id);
}

// Climbs from the project through its parents to the nearest one that has maps: if project 12 has
// none and its parent 7 has two, the result is 7. At the top without a find it is -1.
int TAlbumMapWindow::FindMapProject(int ProjectId)
{
    for (ComPtr<IOrvelaProject> P = Project(ProjectId); P; P = P->GetParent()) {
        ComPtr<IOrvelaIntList> Ids = P->GetMapIds();
        if (!Ids || Ids->GetCount() > 0)
            return P->GetId();
    }
    return -1;
}

// A negative id is refused without asking the album. Name changes only when the result is true.
bool TAlbumMapWindow::ProjectName(int ProjectId, QString& Name)
{
    ComPtr<IOrvelaProject> P = ProjectId >= 0 ? Project(ProjectId) : nullptr;
    if (!P)
        return false;
    Name = P->GetAttribute(QStringLiteral("Name")).AsString();
    return true;
}

bool TAlbumMapWindow::ChooseProject(int Preset, int& ProjectId, int& MapIndex)
{
    TCategoryNodeData Pre;
    if (Preset >= 0)
        InitCategoryNodeData(KindProjects, 2, Preset, -1, QString(), Pre);
    TCategoryNodeData Chosen;
    // Without a preset a null pointer is passed, so nothing is preselected. On cancel both results
    // keep their former values.
    if (!ProgramEditServices().SelectCategory(QStringLiteral("Select projects"), form_.AlbumDatabase(),
                                              ccProjects | ccProjectMaps, Preset >= 0 ? &Pre : nullptr, Chosen))
        return false;
    // A project node gives the project; a node of the project's maps its project and map.
    if (Chosen.Kind == 6) {
        ProjectId = Chosen.OwnerId;
        MapIndex = Chosen.ObjectId;
    } else {
        ProjectId = Chosen.ObjectId;
        MapIndex = -1;
    }
    return true;
}

void TAlbumMapWindow::ShowDateSlider(bool Visible, int FirstDay, int Days, const QString& From, const QString& To)
{
    // The slider may be asked for before MapControl has connected a control, so its widgets are
    // made here if needed.
    CreateMapWidgets();
    if (!pnMapMultiMap)
        return;
    sliderFirstDay_ = FirstDay;
    if (Visible) {
        // Setting range and value would send the slider's change signal as if the user had moved
        // it. The blocker holds that back until the end of this block.
        const QSignalBlocker Quiet(trkMultiMap.data());
        // A negative number of days becomes 0, which leaves the slider a single position.
        trkMultiMap->setRange(0, std::max(0, Days));
        trkMultiMap->setValue(0);
        lblMultiMapFrom->setText(From);
        lblMultiMapTo->setText(To);
        lblMultiMapCurrent->clear();
    }
    pnMapMultiMap->setVisible(Visible);
}

void TAlbumMapWindow::FillMenu(QMenu* Menu, const std::vector<TMapMenuItem>& Items)
{
    for (const TMapMenuItem& I : Items) {
        if (I.Separator) {
            Menu->addSeparator();
            continue;
        }
        if (!I.Items.empty()) {
            QMenu* Sub = Menu->addMenu(I.Caption);
            // Entries with children become submenus, filled by the same method to any depth; they
            // get no action of their own.
            FillMenu(Sub, I.Items);
            continue;
        }
        QAction* A = Menu->addAction(I.Caption);
        A->setEnabled(I.Enabled);
        A->setCheckable(true);
        A->setChecked(I.Checked);
        if (I.Clickable) {
            // The handler holds its own share of the entry, so it stays valid after Items is gone
            // and until the action is deleted with its menu.
            std::shared_ptr<TMapMenuEntry> Entry = I.Entry;
            QObject::connect(A, &QAction::triggered, A, [this, Entry] {
                try {
                    Display.SelectMapClick(Entry);
                } catch (const Exception& E) {
                    TMainFormLogic::ShowException(E.Message());
                }
            });
        }
    }
}

void TAlbumMapWindow::MenusChanged()
{
    QAction* Select = form_.Command(QStringLiteral("miMapSelect"));
    if (!Select || !Select->menu())
        return;
    // The items are rebuilt later: the click that changed them may still be running.
    QMenu* Menu = Select->menu();
    // The menu itself is the receiver, so Qt drops the call if the menu is destroyed first. The
    // entries are fetched when the call runs and so show the latest state.
    QMetaObject::invokeMethod(Menu, [this, Menu] {
        Menu->clear();
        FillMenu(Menu, Display.Menu());
        // The popup menu is filled separately, with actions of its own, and is skipped while it
        // does not exist.
        if (mnupMapSelect) {
            mnupMapSelect->clear();
            FillMenu(mnupMapSelect, Display.Menu());
        }
        if (tbbMapSelect)
            tbbMapSelect->setText(Display.ChoiceCaption().isEmpty() ? QStringLiteral("Select map")
                                                                    : Display.ChoiceCaption());
    }, Qt::QueuedConnection);
}

void TAlbumMapWindow::Repaint()
{
    if (IKorMapControl* Control = MapControl())
        Control->Refresh();
    form_.RepaintMap();
}

void TAlbumMapWindow::ConfirmPendingEdits()
{
    form_.Logic().CategoryTrees.ConfirmPendingEdits();
}

void TAlbumMapWindow::StopSlideShow()
{
    form_.Logic().CategoryTrees.StopSlideShow();
}

// Each call needs a matching EndLoaderAccess; without an object loader both do nothing.
void TAlbumMapWindow::BeginLoaderAccess()
{
    if (IObjectLoader* L = form_.Logic().State.FObjectLoader.Get())
        L->BeginAccess();
}

void TAlbumMapWindow::EndLoaderAccess()
{
    if (IObjectLoader* L = form_.Logic().State.FObjectLoader.Get())
        L->EndAccess();
}

std::vector<int> TAlbumMapWindow::MarkedIds()
{
    std::vector<int> Ids;
    IAlbumThumbnails& View = form_.ThumbView();
    for (int i = 0; i < View.GetCount(); ++i)
        if (View.GetMarked(i))
            Ids.push_back(View.GetItem(i)->Id);
    return Ids;
}

int TAlbumMapWindow::FocusedId()
{
    IAlbumThumbnails& View = form_.ThumbView();
    const int I = View.FocusIndex();
    // Gives -1 when no picture has the focus or the index lies beyond the list.
    return I >= 0 && I < View.GetCount() ? View.GetItem(I)->Id : -1;
}

bool TAlbumMapWindow::SelectedNode(TCategoryNodeData& Data)
{
    const TCategoryNodeData* Node = form_.Logic().CategoryTrees.GetSelectedNodeData();
    if (!Node)
        return false;
    // Copies the node, so the caller's data stays valid when the tree changes afterwards. Without
    // a selection Data is not touched.
    Data = *Node;
    return true;
}

void TAlbumMapWindow::ClearThumbnails()
{
    form_.ThumbView().Clear();
}

void TAlbumMapWindow::RemoveCachedPictures()
{
    const TAlbumFormState& S = form_.Logic().State;
    if (IObjectLoader* L = S.FObjectLoader.Get())
        for (uint16_t Class : {S.FThumbnailClass, S.FDisplayImageClass, S.FOriginalImageClass})
            if (Class)
                L->Remove(Class, Variant(QString()));
}

void TAlbumMapWindow::ResetRefusedMedia()
{
    if (ComPtr<IOrvelaClient> Client = GetClient())
        Client->ResetRefusedMedia();
}

void TAlbumMapWindow::UpdateAll()
{
    form_.ApplyUserSettings();
}

void TAlbumMapWindow::ReloadAlbumView()
{
    form_.Logic().CategoryTrees.ReloadAlbumView();
}

void TAlbumMapWindow::GoToCategory(const TCategoryNodeData& Data, const std::vector<int>& Marked)
{
    QList<int> Ids(Marked.begin(), Marked.end());
    // An empty list is passed as a null pointer. Ids lives just for this call, so its address must
    // not be kept.
    form_.Logic().CategoryTrees.GoToCategory(Data, Ids.isEmpty() ? nullptr : &Ids, false);
}

bool TAlbumMapWindow::FocusPicture(int Id)
{
    IAlbumThumbnails& View = form_.ThumbView();
    const int I = View.IndexOfId(Id);
    if (I < 0)
        return false;
    // Focusing marks only the focused one; the marks made before are put back.
    std::vector<int> Marked;
    for (int i = 0; i < View.GetCount(); ++i)
        if (View.GetMarked(i))
            Marked.push_back(i);
    // The positions had to be collected before this call, which replaces the marks.
    View.SetFocusIndex(I);
    for (int Position : Marked)
        View.SetMarked(Position, true);
    return true;
}

void TAlbumMapWindow::ClearFocus()
{
    form_.ThumbView().SetFocusIndex(-1);
}

void TAlbumMapWindow::SetShowMaps(bool Show)
{
    if (IKorMapControl* Control = MapControl())
        Control->Set_ShowMaps(Show);
}

void TAlbumMapWindow::SelectNodeSilently(const TCategoryNodeData& Data)
{
    TXspSkinTreeView* Tree = form_.CategoryTree(Data.Kind);
    if (!Tree)
        return;
    if (QTreeWidgetItem* Node = FindCategoryTreeNode(Tree, Data))
        Tree->SelectNodeSilently(Node);
}

// ---------------------------------------------------------------------------------------
// The window's map commands

void TAlbumMapWindow::PrintArea()
{
    // Prints what the map widget shows. Without a control, a widget or a loaded map it ends
    // silently; a missing printer and a job that cannot start are reported as exceptions.
    IKorMapControl* Control = MapControl();
    QWidget* View = form_.FMapControlWidget;
    if (!Control || !View || Control->MapCount() == 0)
        return;
    namespace pp = platform::print;
    pp::Printer& Printer = pp::GetPrinter();
    QPrinter* Device = Printer.Device();
    if (!Device)
        throw Exception(QStringLiteral("No printer is installed."));
    // Cancelling the dialog ends the command before a print job is opened.
    if (!GetDialogService().PrinterProperties(Device, form_.MainForm()))
        return;
    // The part of the map the window shows, with its marks and routes, as large as the
    // page allows.
    const QImage Area = View->grab().toImage();
    Printer.SetTitle(Display.ChoiceCaption());
    if (!Printer.BeginDoc())
        throw Exception(QStringLiteral("The printer %1 cannot print.").arg(Printer.PrinterName()));
    try {
        const pp::PageGeometry Page = Printer.Geometry();
        // Scales to the largest size that fits and keeps the proportions, then centres sideways at
        // the top edge: 600 x 800 on a 4000 x 4000 page becomes 3000 x 4000 with a left margin of
        // 500.
        const QSize Fitted = Area.size().scaled(Page.PrintableWidth, Page.PrintableHeight, Qt::KeepAspectRatio);
        Printer.Canvas()->drawImage(QRect(QPoint((Page.PrintableWidth - Fitted.width()) / 2, 0), Fitted), Area);
    } catch (...) {
        // The opened job is closed also when drawing fails, before the error goes on.
        Printer.EndDoc();
        throw;
    }
    Printer.EndDoc();
}

TAlbumMapWindow& TAlbumForm::MapWindow()
{
    AlbumCommands(); // makes the window's commands
    return albumCommands_->Map;
}

// Touches the commands only if they exist already; unlike MapWindow it does not create them while
// the album closes.
void TAlbumForm::ClearMapSelectMenu()
{
    // Its items hold the map entries of the album that closes, the overlay its route.
    if (albumCommands_)
        albumCommands_->Map.Overlay.DropRoute();
    if (albumCommands_ && albumCommands_->Map.mnupMapSelect)
        albumCommands_->Map.mnupMapSelect->clear();
}


void TAlbumForm::CreateMapCommands(QMenu* View, QMenu* Map)
{
    // Wraps a command so that the map window is made at the first click, not while the menus are
    // built. Body is copied into the handler because it runs long after this method has returned.
    auto Run = [this](QAction* Action, std::function<void(TAlbumMapWindow&)> Body) {
        connect(Action, &QAction::triggered, this, [this, Body] {
            RunCommand([&] {
                AlbumCommands(); // makes the window's commands
                Body(albumCommands_->Map);
            });
        });
    };
    // The command rules and the status ask whether a map shows and which.
    if (!MapShown)
        MapShown = [this] {
            if (PanelRolled(2) || !FMapControl || !FMapControl->Control())
                return false;
            IKorMapControl* Control = FMapControl->GetControlInterface();
            return Control && Control->Get_ShowMaps() && Control->MapCount() > 0;
        };
    if (!MapName)
        MapName = [this] { return albumCommands_ ? albumCommands_->Map.Display.ChoiceCaption() : QString(); };
    QAction* Update = AddCommand(View, QStringLiteral("miViewActualize"), QStringLiteral("&Update"));
    connect(Update, &QAction::triggered, this, [this] { RunCommand([this] { Refresh().RefreshAll(); }); });

    QMenu* Select = Map->addMenu(QStringLiteral("&Select"));
    Select->menuAction()->setObjectName(QStringLiteral("miMapSelect"));
    // A submenu has no command of its own, so its menu action is entered under this name by hand;
    // MenusChanged asks for that name to fill the menu.
    commands_[QStringLiteral("miMapSelect")] = Select->menuAction();

    QMenu* Pictures = Map->addMenu(QStringLiteral("&Pictures"));
    Pictures->menuAction()->setObjectName(QStringLiteral("miMapPics"));
    commands_[QStringLiteral("miMapPics")] = Pictures->menuAction();
    auto Size = [](TAlbumMapWindow& W, bool Enlarge) {
        TUserSettings* Settings = GetUserSettings();
        // The ratio is taken at the click, since the size steps depend on the scale shown at that
        // moment.
        const double Ratio = MarkRatio(W.MapControl());
        Settings->SetMapThumbSize(Enlarge ? EnlargeMapThumbSize(Settings->GetMapThumbSize(), Ratio)
                                          : ShrinkMapThumbSize(Settings->GetMapThumbSize(), Ratio));
        // Cached marks keep their old size, so they are emptied before the repaint.
        W.Overlay.ClearPictures();
        W.Repaint();
    };
    QAction* Enlarge = AddCommand(Pictures, QStringLiteral("miMapPicsEnlarge"), QStringLiteral("Zoom &in"));
    Enlarge->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    // Size is a local of this method and is copied into the handler, which outlives it.
    Run(Enlarge, [Size](TAlbumMapWindow& W) { Size(W, true); });
    QAction* Shrink = AddCommand(Pictures, QStringLiteral("miMapPicsShrink"), QStringLiteral("Zoom &out"));
    Shrink->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F10));
    Run(Shrink, [Size](TAlbumMapWindow& W) { Size(W, false); });
    auto Toggle = [](TAlbumMapWindow& W, TFlagSet Bit) {
        TUserSettings* Settings = GetUserSettings();
        // Flips one bit and leaves the others: options 3 with bit 1 become 2, so pictures go off
        // and routes stay on.
        Settings->SetMapOptions(Settings->GetMapOptions() ^ Bit);
        if (Bit == 1)
            W.Overlay.ClearPictures();
        else
            W.Overlay.ClearTrack();
        W.Repaint();
    };
    QAction* Show = AddCommand(Pictures, QStringLiteral("miMapPicsShow"), QStringLiteral("&Show"));
    Show->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F9));
    Show->setCheckable(true);
    Run(Show, [Toggle](TAlbumMapWindow& W) { Toggle(W, 1); });
    QAction* Routes = AddCommand(Map, QStringLiteral("miMapRoutesShow"), QStringLiteral("Show &routes"));
    Routes->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    Routes->setCheckable(true);
    Run(Routes, [Toggle](TAlbumMapWindow& W) { Toggle(W, 2); });
    Map->addSeparator();
    QAction* Load = AddCommand(Map, QStringLiteral("miMapLoad"), QStringLiteral("&Load map..."));
    Load->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    // The map dialog belongs to the main form; without one the command does nothing. True asks for
    // loading a map, the organize command below passes false.
    connect(Load, &QAction::triggered, this, [this] {
        RunCommand([this] {
            if (mainForm_)
                mainForm_->ShowMapDialog(true);
        });
    });
    QAction* Print = AddCommand(Map, QStringLiteral("miMapPrint"), QStringLiteral("Print selected &area..."));
    Run(Print, [](TAlbumMapWindow& W) { W.PrintArea(); });
    QAction* Organize = AddCommand(Map, QStringLiteral("miMapOrganize"), QStringLiteral("&Organize maps..."));
    connect(Organize, &QAction::triggered, this, [this] {
        RunCommand([this] {
            if (mainForm_)
                mainForm_->ShowMapDialog(false);
        });
    });
}
