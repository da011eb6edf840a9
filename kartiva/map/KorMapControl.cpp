/*
 * Implements a map window that stacks georeferenced maps, turns keys, mouse, GPS fixes and host
 * calls into view changes, and paints the result. The view holds a position in map pixels and the
 * map pixels per screen pixel; the coordinate conversions combine it with one shared converter.
 * Host calls that change the map stack first wait for the paint thread and then request a repaint.
 * The paint event starts a render when no bitmap is there and otherwise draws the bitmap with the
 * overlays on top. Connected sinks hear of these steps and can veto the mouse handling.
 */
#include "kartiva/map/KorMapControl.h"

#include "common/graphics/KorGraphics.h"
#include "kartiva/map/MapConverter.h"
#include "platform/rtl/Classes.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The window's shift state as the events carry it.
int ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons)
{
    int State = 0;
    if (Modifiers & Qt::ShiftModifier)
        State |= mssShift;
    if (Modifiers & Qt::AltModifier)
        State |= mssAlt;
    if (Modifiers & Qt::ControlModifier)
        State |= mssCtrl;
    if (Buttons & Qt::LeftButton)
        State |= mssLeft;
    if (Buttons & Qt::RightButton)
        State |= mssRight;
    if (Buttons & Qt::MiddleButton)
        State |= mssMiddle;
    return State;
}

// The key value of the mouse events: the same state with other bits for the buttons.
int MouseKeyOf(int Shift)
{
    // The three modifier bits pass unchanged and only the buttons are renumbered: Shift with the
    // left button gives mssShift + 16.
    int Key = Shift & (mssShift | mssAlt | mssCtrl);
    if (Shift & mssLeft)
        Key |= 16;
    if (Shift & mssRight)
        Key |= 32;
    if (Shift & mssMiddle)
        Key |= 64;
    if (Shift & mssDouble)
        Key |= 256;
    return Key;
}

// The virtual key code of a Qt key: the cursor block and the numeric keypad as the map
// keys know them, letters and digits as themselves.
uint32_t VirtualKeyOf(const QKeyEvent& E)
{
    const int K = E.key();
    // This test has to come before the switch and the digit range below, because a keypad digit
    // has the same Qt key as the digit of the main row. Keypad 5 becomes 0x60 + 5 = 0x65, the
    // other 5 stays 0x35.
    if ((E.modifiers() & Qt::KeypadModifier) && K >= Qt::Key_0 && K <= Qt::Key_9)
        return 0x60 + uint32_t(K - Qt::Key_0);
    switch (K) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        // Qt numbers these keys by their ASCII codes, which are the virtual key codes too: A is
        // 0x41 in both.
        if ((K >= Qt::Key_0 && K <= Qt::Key_9) || (K >= Qt::Key_A && K <= Qt::Key_Z))
            return uint32_t(K);
        // A key without a code becomes 0; the key events are still fired for it.
        return 0;
    }
}

ComPtr<IXMLKartivaMap> SchemaOf(IMapObject* Map)
{
    // A map without a configuration gives null, which CurrentEpsg turns into code 0 and
    // SubMapScale into its fallback. The map itself must not be null.
    const ComPtr<IMapConfig> Config = Map->Get_mapConfig();
    return Config ? Config->Get_MapSchema() : nullptr;
}

// The scale of sub-map Index of a description; 1 at least.
int32_t SubMapScale(IXMLKartivaMap* Schema, int32_t Index, int32_t Fallback)
{
    if (!Schema)
        return Fallback;
    const ComPtr<IXMLMapList> Maps = Schema->Get_MultiMap();
    // An index outside the list gives the fallback, and so does every index when the list is
    // empty.
    if (Index < 0 || Index >= Maps->GetCount())
        return Fallback;
    const int64_t Scale = Maps->Get_Item(Index)->Get_ScaleOptions()->Get_Scale();
    // The description keeps 64 bits. The clamp brings the value into the positive int32_t range,
    // so 0 becomes 1 and 3000000000 becomes 2147483647.
    return int32_t(std::clamp<int64_t>(Scale, 1, 2147483647));
}

QImage LoadPicture(const char* Name)
{
    // A picture that is not in the resources comes out as a null image of size 0 x 0. DrawNavZones
    // relies on that when it tests the tile size before dividing by it.
    QImage Picture(QStringLiteral(":/kartivamap/%1").arg(QLatin1String(Name)));
    return Picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

int32_t TMapStack::Opacity(int Index) const
{
    // A wrong index raises here, while GetMap answers null for it. Get_MapVisible and
    // Set_MapVisible therefore pass the error on to their caller.
    if (!Valid(Index))
        throw EListError(QString::fromLatin1("Index out of bounds (%1)").arg(Index));
    return opacities_[size_t(Index)];
}

void TMapStack::Insert(int Index, IMapObject* Map, int32_t Opacity)
{
    // The three vectors run in parallel: entry i of each belongs to the same map, so a change to
    // one must be made to all. An index beyond either end is moved to that end; 9 in a stack of
    // two inserts at 2. The new map's frame stays empty until ComputeFrames sets it.
    Index = std::clamp(Index, 0, Count());
    maps_.insert(maps_.begin() + Index, ComPtr<IMapObject>(Map));
    opacities_.insert(opacities_.begin() + Index, Opacity);
    frames_.insert(frames_.begin() + Index, Variant());
}

void TMapStack::Delete(int Index)
{
    // The index is not tested here. The caller must have done so, as DeleteMap does with Valid;
    // the same holds for Exchange.
    maps_.erase(maps_.begin() + Index);
    opacities_.erase(opacities_.begin() + Index);
    frames_.erase(frames_.begin() + Index);
}

void TMapStack::Exchange(int Index1, int Index2)
{
    std::swap(maps_[size_t(Index1)], maps_[size_t(Index2)]);
    std::swap(opacities_[size_t(Index1)], opacities_[size_t(Index2)]);
    // The frames belong to their maps: a swapped map keeps drawing where it is.
    std::swap(frames_[size_t(Index1)], frames_[size_t(Index2)]);
}

void TMapStack::Clear()
{
    maps_.clear();
    opacities_.clear();
    frames_.clear();
}

QString TMapStack::RefusalOf(int64_t Epsg) const
{
    // An empty stack accepts any system, even the unknown one with code 0. Later maps need a
    // non-zero code equal to FirstEpsg: after 25832 another 25832 is accepted, while 0 and 4326
    // are refused with different texts. After a first map with code 0 nothing further fits, since
    // 0 fails the first test and other codes fail the second.
    if (maps_.empty())
        return QString();
    if (Epsg == 0)
        return QString::fromUtf8(SCannotAddFurtherMaps);
    if (Epsg != FirstEpsg)
        return QString::fromUtf8(SCannotTransformMap);
    return QString();
}

// ---------------------------------------------------------------------------------------

TKorMapControl::TKorMapControl()
    : events_(new TEventConnection(IKorMapControlEvents::DispTable())), converter_(new TMapConverter())
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking Qt sends move events only while a button is down, and the cursor could not
    // change when the mouse merely passes over a navigation zone.
    setMouseTracking(true);
    // paintEvent covers the whole window from the back buffer, so Qt need not fill the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The callback may come from the paint thread, so it only queues a call that runs update() on
    // the widget's own thread. The guarded pointer is tested again there, because the widget may
    // have been destroyed before the queued call is delivered.
    QPointer<QWidget> Self(this);
    paint_ = std::make_unique<TPaintThread>([Self] {
        if (Self)
            QMetaObject::invokeMethod(Self.data(), [Self] {
                if (Self)
                    Self->update();
            }, Qt::QueuedConnection);
    });
    converter_->InitConverter(QString());
    navPattern_ = LoadPicture("NAVMUSTER");
    // The order matches the gesture numbers 1 to 5 of RubberBandGesture: DrawRubberBand takes
    // picture Gesture - 1, and HandleMouseUp carries out the same numbers.
    const char* Zooms[5] = {"ZOOM_CENTER", "ZOOM_IN", "ZOOM_OUT", "ZOOM_LAST", "ZOOM_CANCEL"};
    for (int i = 0; i < 5; ++i)
        zoomPictures_[i] = LoadPicture(Zooms[i]);
    // Sets only the period. The timer is started by Set_GPSTracking, and only when the positions
    // come from a receiver.
    gpsTimer_.setInterval(1000);
    QObject::connect(&gpsTimer_, &QTimer::timeout, this, [this] {
        // A failing receiver must not unwind through the event loop; the next tick tries again.
        try {
            GPSTimerTick();
        } catch (const Exception& E) {
            qWarning("KorMapControl: %s", qUtf8Printable(E.Message()));
        }
    });
    calibration_ = std::make_unique<TCalibrationLayer>();
    calibration_->OnZoomTo = [this](double Left, double Top, double Right, double Bottom) {
        view_.ZoomToPixelRect(Left, Top, Right, Bottom);
    };
    // A new sink is told the GPS state at once.
    events_->OnConnect = [this] {
        FireEvent(151);
        FireEvent(150);
    };
    // The number identifies this control in the library's registry. UpdateNavigation and
    // ReInitBoundNavigator find their navigator by it, and LoadFromStream may exchange it for a
    // saved one.
    mapControlId_ = kartivamap::AddMapControl(this);
}

TKorMapControl::~TKorMapControl()
{
    // The order matters. First the ways back into the control are cut: the connection callback,
    // the registration and the timer. Then the calibration layer goes, whose OnZoomTo uses the
    // view. The paint thread is stopped before its object is destroyed, and the converter is
    // released last.
    events_->OnConnect = nullptr;
    kartivamap::RemoveMapControl(this);
    gpsTimer_.stop();
    gpsReceiver_ = Variant();
    calibration_.reset();
    paint_->Stop();
    paint_.reset();
    converter_ = nullptr;
}

ComPtr<IConnectionPoint> TKorMapControl::FindConnectionPoint(const Guid& iid)
{
    if (iid == DIID_IKorMapControlEvents)
        return ComPtr<IConnectionPoint>(events_.Get());
    return nullptr;
}

double TKorMapControl::ScreenPixelsPerInch() const
{
    // A preset value wins. Otherwise the screen's pixel width is divided by its physical width in
    // inches: 1920 pixels on 508 mm are 1920 / 20 = 96. Without a screen, or with one that reports
    // no physical size, 96 is assumed.
    if (ppi_ > 0)
        return ppi_;
    if (const QScreen* S = screen()) {
        const double Inches = S->physicalSize().width() / 25.4;
        if (Inches > 0)
            return S->geometry().width() / Inches;
    }
    return 96;
}

void TKorMapControl::FireEvent(DISPID Id, std::vector<Variant> Args)
{
    // The arguments are this method's own copy, so what a sink writes into them is lost. Events
    // that expect an answer call Fire directly and read their own vector afterwards.
    if (events_->Connected())
        events_->Fire(Id, Args);
}

bool TKorMapControl::FireMouse(DISPID Id, int X, int Y, int Key)
{
    if (!events_->Connected())
        return true;
    // The fourth argument goes out as true and is read back after the call. A sink that sets it to
    // false keeps the control from handling the mouse event itself; without a sink the answer is
    // true.
    std::vector<Variant> Args{Variant(int32_t(X)), Variant(int32_t(Y)), Variant(int32_t(Key)), Variant(true)};
    events_->Fire(Id, Args);
    return Args[3].Deref().AsBoolean();
}

// ---------------------------------------------------------------------------------------
// Map stack

int32_t TKorMapControl::CurrentEpsg(IMapObject* Map) const
{
    // A map without a description counts as code 0, which RefusalOf accepts only for the first
    // map.
    const ComPtr<IXMLKartivaMap> Schema = SchemaOf(Map);
    return Schema ? int32_t(Schema->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG()) : 0;
}

void TKorMapControl::PlaceMapView(IMapObject* Map, int32_t SubMap)
{
    // The converter has to be switched to the map first, because the centre and the scale asked
    // for below are those of its current map.
    converter_->Set_map(Map);
    converter_->Set_FirstMap(Map);
    double X = 0, Y = 0;
    converter_->GetMapCenter(X, Y);
    // A NaN position would make every later conversion NaN, so a map without a usable centre is
    // placed at 0, 0.
    if (std::isnan(X) || std::isnan(Y))
        X = Y = 0;
    view_.PosX = X;
    view_.PosY = Y;
    view_.Scale = SubMapScale(SchemaOf(Map).Get(), SubMap, 1);
    double Sx = 0, Sy = 0;
    converter_->GetMapScale(view_.Scale, ScreenPixelsPerInch(), Sx, Sy);
    // The scales are divisors in WGS84PosToPixel and MapPosToPixel, so a zero is replaced by 1.
    view_.ScaleX = Sx == 0 ? 1.0 : Sx;
    view_.ScaleY = Sy == 0 ? 1.0 : Sy;
    // PosX and PosY describe the top-left corner of the window but hold the map's centre up to
    // here. Moving the view left and up by half the window brings that centre into the middle.
    view_.ShiftView(-width() / 2.0, -height() / 2.0);
}

void TKorMapControl::AddMap(IMapObject* map)
{
    InsertMap(MapCount(), map);
}

void TKorMapControl::InsertMap(int32_t index, IMapObject* map)
{
    if (!map)
        throw EOleSysError(E_POINTER);
    const int64_t Epsg = CurrentEpsg(map);
    index = std::clamp(index, 0, stack_.Count());
    const QString Refusal = stack_.RefusalOf(Epsg);
    if (!Refusal.isEmpty())
        throw EOleException(Refusal, E_FAIL, QString::fromLatin1(SMapControlErrorSource));
    // The checks that can refuse a map are done by now, so a refused one leaves stack, view and
    // converter untouched. From here on the stack changes, and the paint thread must not be at
    // work.
    paint_->WaitForIdle();
    // A further map starts at opacity 63 where the first one gets 255. Only the first sets the
    // stack's system and places the view; later ones appear in the view as it is.
    if (stack_.Count() > 0) {
        stack_.Insert(index, map, 63);
    } else {
        stack_.FirstEpsg = Epsg;
        PlaceMapView(map, map->Get_MapIndex());
        stack_.Insert(index, map, 255);
    }
    // A running calibration is handed the added map as its new reference, together with the
    // current view.
    if (calibration_->Active())
        calibration_->SetView(view_.PosX, view_.PosY, map, view_.ScaleX, view_.ScaleY, width(), height());
    ReInitBoundNavigator();
    ComputeFrames();
    RequestRepaint();
}

void TKorMapControl::DeleteMap(int32_t index)
{
    if (!stack_.Valid(index))
        return;
    paint_->WaitForIdle();
    // The converter is tied to the first map of the stack. Before that one is deleted, the
    // converter is moved to its successor, which still has index 1 at this point.
    if (index == 0 && stack_.Count() > 1) {
        converter_->Set_map(stack_.Map(1));
        converter_->Set_FirstMap(stack_.Map(1));
    }
    stack_.Delete(index);
    view_.UpdateScaleRange();
    UpdateView();
    // This is more than a repetition: Get_ShowMaps also asks for a map in the stack. When the last
    // map has gone it answers false, and the setter then clears showMaps_ and updates the
    // navigator.
    Set_ShowMaps(Get_ShowMaps());
    ReInitBoundNavigator();
    UpdateNavigation();
    RequestRepaint();
}

void TKorMapControl::ExchangeMaps(int32_t index1, int32_t index2)
{
    if (!stack_.Valid(index1) || !stack_.Valid(index2))
        return;
    paint_->WaitForIdle();
    stack_.Exchange(index1, index2);
    RequestRepaint();
}

void TKorMapControl::ClearMaps()
{
    paint_->WaitForIdle();
    // The converter is detached from its maps before the stack releases them.
    converter_->Set_map(nullptr);
    converter_->Set_FirstMap(nullptr);
    calibration_->Reset();
    stack_.Clear();
    ReInitBoundNavigator();
    UpdateNavigation();
    RequestRepaint();
}

int32_t TKorMapControl::MapCount()
{
    return stack_.Count();
}

ComPtr<IMapObject> TKorMapControl::GetMap(int32_t index)
{
    return stack_.Valid(index) ? ComPtr<IMapObject>(stack_.Map(index)) : nullptr;
}

bool TKorMapControl::Get_ShowMaps()
{
    return showMaps_ && stack_.Count() > 0;
}

void TKorMapControl::Set_ShowMaps(bool Value)
{
    // Showing needs at least one map, so true on an empty stack counts as false and is not
    // remembered for maps added later.
    const bool New = Value && stack_.Count() > 0;
    if (New == showMaps_)
        return;
    paint_->WaitForIdle();
    showMaps_ = New;
    RequestRepaint();
    UpdateNavigation();
}

int32_t TKorMapControl::Get_MapVisible(int32_t index)
{
    return stack_.Opacity(index);
}

void TKorMapControl::Set_MapVisible(int32_t index, int32_t Value)
{
    // Reading the old opacity also tests the index, so a wrong one raises before anything waits or
    // changes.
    if (stack_.Opacity(index) == Value)
        return;
    paint_->WaitForIdle();
    stack_.SetOpacity(index, Value);
    RequestRepaint();
}

bool TKorMapControl::SetMultiMapIndex(IMapObject* map, int32_t index)
{
    if (!map)
        return false;
    // A negative index hands the choice back to UpdateView, which picks sub-maps by the view
    // scale. An index from 0 on fixes the sub-map and ends the automatic choice, but only if the
    // map is in the stack.
    if (index < 0) {
        autoSubMaps_ = true;
    } else {
        for (int i = 0; i < stack_.Count(); ++i)
            if (stack_.Map(i) == map) {
                autoSubMaps_ = false;
                paint_->WaitForIdle();
                map->Set_MapIndex(index);
                SelectSubMap(map, index);
            }
    }
    view_.UpdateScaleRange();
    return false;
}

void TKorMapControl::SelectSubMap(IMapObject* Map, int32_t Index)
{
    // PlaceMapView sets the view to the sub-map's own scale. Setting the remembered one afterwards
    // keeps the user's zoom when only the sub-map changes.
    const int32_t Remembered = view_.Scale;
    paint_->WaitForIdle();
    PlaceMapView(Map, Index);
    view_.SetScale(Remembered);
}

void TKorMapControl::Refresh()
{
    paint_->WaitForIdle();
    UpdateView();
    RequestRepaint();
    hasBand_ = false;
}

int32_t TKorMapControl::Get_DrawQuality()
{
    return drawQuality_;
}

void TKorMapControl::Set_DrawQuality(int32_t Value)
{
    // Only the low byte counts: 256 is stored as 0 and 257 as 1.
    const int32_t Quality = Value & 0xFF;
    if (Quality == drawQuality_)
        return;
    paint_->WaitForIdle();
    drawQuality_ = Quality;
    RequestRepaint();
}

bool TKorMapControl::Get_ShowWaitMessage() { return showWaitMessage_; }
void TKorMapControl::Set_ShowWaitMessage(bool Value) { showWaitMessage_ = Value; }
bool TKorMapControl::Get_SpeedItUp() { return speedItUp_; }
void TKorMapControl::Set_SpeedItUp(bool Value) { speedItUp_ = Value; }

std::vector<std::pair<int32_t, int32_t>> TKorMapControl::VisibleScaleRanges()
{
    std::vector<std::pair<int32_t, int32_t>> Ranges;
    for (int i = 0; i < stack_.Count(); ++i) {
        if (stack_.Opacity(i) <= 0)
            continue;
        // The widest range is preset, so a map whose configuration leaves the two values alone
        // sets no limit. Maps with opacity 0 or less are left out altogether.
        int32_t Min = 1, Max = 2147483647;
        stack_.Map(i)->Get_mapConfig()->MultiMapScaleRange(autoSubMaps_ ? -1 : stack_.Map(i)->Get_MapIndex(), Min,
                                                          Max);
        Ranges.emplace_back(Min, Max);
    }
    return Ranges;
}

// Brings what depends on the view up to date after it has changed: the sub-maps in automatic mode,
// an active calibration, the navigator and the frames. The frames come last because they need the
// final position and scale.
void TKorMapControl::UpdateView()
{
    const int W = width(), H = height();
    if (autoSubMaps_) {
        // The window centre is kept as a WGS84 position and not in map pixels, because another
        // sub-map can have another pixel grid. It is converted back after the loop.
        double Lat = 0, Lon = 0;
        PixelToWGS84Pos(W / 2.0, H / 2.0, Lat, Lon);
        for (int i = 0; i < stack_.Count(); ++i) {
            IMapObject* Map = stack_.Map(i);
            const int32_t Before = stack_.Opacity(i);
            stack_.SetOpacity(i, 0);
            Variant Config;
            if (!Map->Get_mapConfig()->MultiMapConfig(Config)) {
                // A map that offers no sub-maps keeps showing as it was.
                stack_.SetOpacity(i, Before);
                continue;
            }
            const Variant Rows = Config.Deref();
            if (!Rows.IsArray())
                break;
            const SafeArray& A = Rows.Array();
            if (A.HighBound(1) < A.LowBound(1))
                break;
            int32_t Chosen = -1;
            double Best = 0;
            for (int32_t r = A.LowBound(1); r <= A.HighBound(1); ++r) {
                // The sub-map number lies three levels deep: the third column of the row holds an
                // array, its first entry is an array again, and the third value of that is the
                // number. Lower bounds are read and not assumed, as such arrays may start at 0 or
                // 1.
                const Variant Entries = A.Get({r, A.LowBound(2) + 2}).Deref();
                if (!Entries.IsArray())
                    continue;
                const SafeArray& E = Entries.Array();
                const Variant First = E.Get({E.LowBound(1)}).Deref();
                const SafeArray& F = First.Array();
                const int32_t Sub = F.Get({F.LowBound(1) + 2}).AsInteger();
                int32_t Min = 1, Max = 2147483647;
                Map->Get_mapConfig()->MultiMapScaleRange(Sub, Min, Max);
                const int32_t S = view_.Scale;
                // The first sub-map whose range contains the scale is taken at once. Otherwise the
                // nearest range wins: at scale 50000 a range of 1 to 25000 is 25000 away and one
                // of 60000 to 100000 is 10000 away, so the second is chosen. At equal distance the
                // earlier one stays.
                if (S >= Min && S <= Max) {
                    Chosen = Sub;
                    break;
                }
                const double Distance = S < Min ? double(Min) - S : double(S) - Max;
                if (Chosen < 0 || Distance < Best) {
                    Chosen = Sub;
                    Best = Distance;
                }
            }
            // Only a real change goes through SelectSubMap, since that waits for the paint thread
            // and places the view anew.
            if (Chosen >= 0 && Chosen != Map->Get_MapIndex()) {
                Map->Set_MapIndex(Chosen);
                SelectSubMap(Map, Chosen);
            }
            stack_.SetOpacity(i, 255);
        }
        double Px = 0, Py = 0;
        // Finds where the remembered place lies now and brings it back to the middle. In a window
        // 800 pixels wide, a centre that has moved to pixel 520 shifts the view by 520 - 400 =
        // 120.
        WGS84PosToPixel(Lat, Lon, Px, Py);
        if (stack_.Count() > 0)
            view_.ShiftView(Px - W / 2.0, Py - H / 2.0);
    }
    if (calibration_->Active() && stack_.Count() > 0)
        calibration_->ViewChanged(view_.PosX, view_.PosY, view_.ScaleX, view_.ScaleY, W, H);
    UpdateNavigation();
    ComputeFrames();
}

void TKorMapControl::ComputeFrames()
{
    const int W = width(), H = height();
    // The visible area is given by three corners in map pixels: top left, top right and bottom
    // left. With PosX 1000, ScaleX 2 and a window 800 pixels wide, the right edge lies at 1000 +
    // 800 * 2 = 2600.
    SafeArray A = SafeArray::Create2(VT_VARIANT, 0, 2, 0, 1);
    A.Put({0, 0}, Variant(view_.PosX));
    A.Put({0, 1}, Variant(view_.PosY));
    A.Put({1, 0}, Variant(view_.PosX + W * view_.ScaleX));
    A.Put({1, 1}, Variant(view_.PosY));
    A.Put({2, 0}, Variant(view_.PosX));
    A.Put({2, 1}, Variant(view_.PosY + H * view_.ScaleY));
    const Variant Area(std::move(A));
    for (int i = 0; i < stack_.Count(); ++i) {
        if (stack_.Opacity(i) <= 0)
            continue;
        // The loop moves the converter's current map along the stack; its first map is not
        // touched.
        converter_->Set_map(stack_.Map(i));
        stack_.SetFrame(i, converter_->FramePerPoints(Area, view_.ScaleX, view_.ScaleY, W, H, 0));
    }
    // Records the view for which the frames were computed.
    drawnView_[0] = view_.PosX;
    drawnView_[1] = view_.PosY;
    drawnView_[2] = view_.ScaleX;
    drawnView_[3] = view_.ScaleY;
}

void TKorMapControl::UpdateNavigation()
{
    // A navigator registered for this control is updated directly. Only when there is none does
    // the host get event 107 instead.
    if (IKorMapNavigator* Navigator = kartivamap::FindMapNavigator(mapControlId_))
        Navigator->UpdateNavigator();
    else
        FireEvent(107);
}

void TKorMapControl::ReInitBoundNavigator()
{
    if (IKorMapNavigator* Navigator = kartivamap::FindMapNavigator(mapControlId_))
        Navigator->ReInitNavigator();
}

// ---------------------------------------------------------------------------------------
// View members

int32_t TKorMapControl::Get_ScaleMin() { return view_.ScaleMin; }
int32_t TKorMapControl::Get_ScaleMax() { return view_.ScaleMax; }

Variant TKorMapControl::Get_ScaleSteps()
{
    const std::vector<int32_t> Steps = view_.ScaleSteps();
    // The upper bound is inclusive, hence the - 1. Without any steps the bounds are 0 and -1,
    // which describes an empty array.
    SafeArray A = SafeArray::Create1(VT_I4, 0, int32_t(Steps.size()) - 1);
    for (size_t i = 0; i < Steps.size(); ++i)
        A.Put({int32_t(i)}, Variant(Steps[i]));
    return Variant(std::move(A));
}

int32_t TKorMapControl::Get_scale() { return view_.Scale; }
void TKorMapControl::Set_scale(int32_t Value) { view_.SetScale(Value); }
double TKorMapControl::Get_MapPosX() { return view_.PosX; }
void TKorMapControl::Set_MapPosX(double Value) { view_.SetPosX(Value); }
double TKorMapControl::Get_MapPosY() { return view_.PosY; }
void TKorMapControl::Set_MapPosY(double Value) { view_.SetPosY(Value); }
double TKorMapControl::Get_MapScaleX() { return view_.ScaleX; }
void TKorMapControl::Set_MapScaleX(double Value) { view_.SetScaleX(Value); }
double TKorMapControl::Get_MapScaleY() { return view_.ScaleY; }
void TKorMapControl::Set_MapScaleY(double Value) { view_.SetScaleY(Value); }
int32_t TKorMapControl::Get_MaxLastViews() { return view_.History.Capacity(); }
void TKorMapControl::Set_MaxLastViews(int32_t Value) { view_.History.SetCapacity(Value); }
int32_t TKorMapControl::Get_LastViews() { return view_.History.Count(); }
int32_t TKorMapControl::Get_MapControlID() { return mapControlId_; }

bool TKorMapControl::Get_ShowNavZones() { return showNavZones_; }
void TKorMapControl::Set_ShowNavZones(bool Value)
{
    if (Value == showNavZones_)
        return;
    paint_->WaitForIdle();
    showNavZones_ = Value;
    RequestRepaint();
}

bool TKorMapControl::Get_CanZoomByMouse() { return canZoomByMouse_; }
// Whatever is passed, the property becomes true, also when a saved state is loaded that holds
// false.
void TKorMapControl::Set_CanZoomByMouse(bool) { canZoomByMouse_ = true; }

void TKorMapControl::MoveLeft() { view_.Pan(TPan::Left); }
void TKorMapControl::MoveLeftUp() { view_.Pan(TPan::LeftUp); }
void TKorMapControl::MoveUp() { view_.Pan(TPan::Up); }
void TKorMapControl::MoveUpRight() { view_.Pan(TPan::UpRight); }
void TKorMapControl::MoveRight() { view_.Pan(TPan::Right); }
void TKorMapControl::MoveRightDown() { view_.Pan(TPan::RightDown); }
void TKorMapControl::MoveDown() { view_.Pan(TPan::Down); }
void TKorMapControl::MoveDownLeft() { view_.Pan(TPan::DownLeft); }

void TKorMapControl::MoveTo(double lat, double lon, bool center)
{
    // Latitude and longitude both 0 count as no position and leave the view alone. One of them may
    // be 0.
    if (lat == 0 && lon == 0)
        return;
    double X = 0, Y = 0;
    WGS84PosToPixel(lat, lon, X, Y);
    view_.MoveToPixel(X, Y, center);
}

void TKorMapControl::ZoomIn() { view_.ZoomIn(); }
void TKorMapControl::ZoomOut() { view_.ZoomOut(); }

void TKorMapControl::ZoomTo(const TMapBox& BoundingBox, int32_t pixelOffset)
{
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    WGS84PosToPixel(BoundingBox.maxY, BoundingBox.minX, X1, Y1);
    WGS84PosToPixel(BoundingBox.minY, BoundingBox.maxX, X2, Y2);
    // Zooms in two steps. This one fits the bare box. The corners are then converted again, as
    // their screen pixels have changed, and the box widened by the margin is fitted below.
    view_.ZoomToPixelRect(X1, Y1, X2, Y2);
    WGS84PosToPixel(BoundingBox.maxY, BoundingBox.minX, X1, Y1);
    WGS84PosToPixel(BoundingBox.minY, BoundingBox.maxX, X2, Y2);
    double D = 0, C = 0;
    if (pixelOffset > 0) {
        const int W = width(), H = height();
        // The margin is limited to half the shorter side less 10 pixels, which keeps W - 2 * A and
        // H - 2 * A above zero. A window of 200 x 100 allows 50 - 10 = 40 at most.
        const double A = std::min<double>(pixelOffset, std::nearbyint(std::min(W, H) / 2.0) - 10);
        // Widens the box so that A screen pixels stay free on each side after the second zoom.
        // With W = 800, A = 50 and a box 800 wide, D is 800 * 50 / 700 = 57.1; the widened box of
        // 914.3 shrinks to 800, and 57.1 becomes 50. A box without width would give 0, so it takes
        // A / ScaleX.
        D = std::abs(X1 - X2) <= 0.0001 ? A / view_.ScaleX : (X2 - X1) * A / (W - 2 * A);
        C = std::abs(Y1 - Y2) <= 0.0001 ? A / view_.ScaleY : (Y1 - Y2) * A / (H - 2 * A);
    }
    view_.ZoomToPixelRect(X1 - D, Y1 + C, X2 + D, Y2 - C);
}

void TKorMapControl::LastView() { view_.LastView(); }

void TKorMapControl::PixelToWGS84Pos(double x, double y, double& latitude, double& longitude)
{
    latitude = longitude = 0;
    if (stack_.Count() == 0)
        return;
    // A screen pixel becomes a map pixel by scale and position: with PosX 1000 and ScaleX 2, x =
    // 30 is map pixel 1060. WGS84PosToPixel goes the other way, so it subtracts the position first
    // and then divides.
    converter_->ConvertPointToWGS84(view_.PosX + x * view_.ScaleX, view_.PosY + y * view_.ScaleY, latitude,
                                    longitude, true);
    // A window can reach beyond the edge of the world, so the answer is limited to valid degrees.
    latitude = std::clamp(latitude, -90.0, 90.0);
    longitude = std::clamp(longitude, -180.0, 180.0);
}

void TKorMapControl::PixelToMapPos(double x, double y, double& localX, double& localY)
{
    localX = localY = 0;
    if (stack_.Count() == 0)
        return;
    // Local coordinates have no common range, so nothing is clamped here as it is for WGS84.
    converter_->ConvertPointToLocalSys(view_.PosX + x * view_.ScaleX, view_.PosY + y * view_.ScaleY, localX, localY,
                                       true);
}

void TKorMapControl::WGS84PosToPixel(double latitude, double longitude, double& x, double& y)
{
    x = y = 0;
    if (stack_.Count() == 0)
        return;
    double Px = 0, Py = 0;
    converter_->ConvertWGS84ToPoint(latitude, longitude, Px, Py, true);
    x = (Px - view_.PosX) / view_.ScaleX;
    y = (Py - view_.PosY) / view_.ScaleY;
}

void TKorMapControl::MapPosToPixel(double localX, double localY, double& x, double& y)
{
    x = y = 0;
    if (stack_.Count() == 0)
        return;
    double Px = 0, Py = 0;
    converter_->ConvertPosToPoint(localX, localY, Px, Py, true);
    x = (Px - view_.PosX) / view_.ScaleX;
    y = (Py - view_.PosY) / view_.ScaleY;
}

ComPtr<IMapConverter> TKorMapControl::Get_MapConverter() { return converter_; }

// ---------------------------------------------------------------------------------------
// GPS state (the layers are drawn elsewhere) and calibration (not offered here)

TxGPSMode TKorMapControl::Get_GPSMode() { return gpsMode_; }
void TKorMapControl::Set_GPSMode(TxGPSMode Value)
{
    if (Value == gpsMode_)
        return;
    // Tracking must end while the old mode is still set, because Set_GPSTracking decides by
    // gpsMode_ whether a timer and a receiver have to be stopped.
    Set_GPSTracking(false);
    gpsMode_ = Value;
    UpdateNavigation();
    FireEvent(151);
}
Variant TKorMapControl::Get_GPSReceiver() { return gpsReceiver_; }
void TKorMapControl::Set_GPSReceiver(const Variant& Value)
{
    // The old receiver must still be held here, since stopping sets its Active property to false.
    // Tracking is not resumed with the new one.
    Set_GPSTracking(false);
    gpsReceiver_ = Value.Deref();
    UpdateNavigation();
    FireEvent(150);
}
int32_t TKorMapControl::Get_GPSUpdateInterval() { return gpsTimer_.interval(); }
// Milliseconds between two ticks, kept from 500 to 10000: a value of 100 becomes 500.
void TKorMapControl::Set_GPSUpdateInterval(int32_t Value) { gpsTimer_.setInterval(std::clamp(Value, 500, 10000)); }
bool TKorMapControl::Get_GPSTracking() { return gpsTracking_; }

void TKorMapControl::Set_GPSTracking(bool Value)
{
    if (Value == gpsTracking_)
        return;
    if (Value) {
        // The layer stays in a local until the start has succeeded. If there is no receiver, or
        // setting Active raises, gpsLayer_ and gpsTracking_ keep their old state.
        auto Layer = std::make_unique<TGPSLayer>();
        Layer->ShowTrace = showGPSTrace_;
        if (gpsMode_ == gpmManual) {
            gpsLayer_ = std::move(Layer);
            if (stack_.Count() > 0)
                update();
            // The new marker stands at 0, 0 and is reported at once. From now on a press with the
            // left button places it, through mouse mode 1.
            FireGPSPos(gpsLayer_->Latitude(), gpsLayer_->Longitude());
            setCursor(Qt::PointingHandCursor);
        } else {
            if (gpsReceiver_.IsEmpty() || gpsReceiver_.IsNull())
                return;
            OlePut(gpsReceiver_.AsDispatch().Get(), QStringLiteral("Active"), Variant(true));
            gpsLayer_ = std::move(Layer);
            gpsTimer_.start();
        }
        // Lets the receiver's first fix centre the map; GPSTimerTick clears the flag after that.
        firstFix_ = true;
    } else {
        if (gpsMode_ == gpmReceiver) {
            gpsTimer_.stop();
            if (!gpsReceiver_.IsEmpty() && !gpsReceiver_.IsNull())
                OlePut(gpsReceiver_.AsDispatch().Get(), QStringLiteral("Active"), Variant(false));
        }
        update();
        // The values lie far outside the valid degrees and FireGPSPos clamps them, so sinks get
        // latitude -90 and longitude -180 when tracking ends.
        FireGPSPos(-2147483647, -2147483647);
        unsetCursor();
        gpsLayer_.reset();
        firstFix_ = false;
    }
    paint_->WaitForIdle();
    gpsTracking_ = Value;
    UpdateNavigation();
    RequestRepaint();
    FireEvent(Value ? 152 : 153);
}

void TKorMapControl::GPSTimerTick()
{
    // Ticks are skipped during a mouse gesture, so the map does not move under the user's hand.
    if (mouseMode_ != 0 || !gpsLayer_ || gpsReceiver_.IsEmpty() || gpsReceiver_.IsNull())
        return;
    const ComPtr<IDispatch> Receiver = gpsReceiver_.AsDispatch();
    // Only a fix (Status above 0) has coordinates; inactive and error states keep the cursor.
    if (OleGet(Receiver.Get(), QStringLiteral("Status")).AsInteger() > 0) {
        double Lat = 0, Lon = 0, Alt = 0, X = 0, Y = 0, Z = 0;
        // The receiver writes its answer through the six references. Only latitude and longitude
        // are used here.
        OleCall(Receiver.Get(), QStringLiteral("GetCoordinates"),
                {Variant::ByRef(&Lat), Variant::ByRef(&Lon), Variant::ByRef(&Alt), Variant::ByRef(&X),
                 Variant::ByRef(&Y), Variant::ByRef(&Z)});
        gpsLayer_->SetPosition(Lon, Lat);
        double Px = 0, Py = 0;
        WGS84PosToPixel(Lat, Lon, Px, Py);
        const int W = width(), H = height();
        const bool InsideX = Px >= 0 && Px <= W, InsideY = Py >= 0 && Py <= H;
        if (firstFix_) {
            MoveTo(Lat, Lon, true);
            firstFix_ = false;
        } else if (!InsideX || !InsideY) {
            // A position that left the window reappears a margin inside the opposite edge.
            const double M = std::min(0.05 * W, 0.05 * H);
            // On an axis still inside the window the position is centred. With W = 800 and M = 30,
            // a position at 810 shifts the view by 780 and reappears at 30; one at -10 shifts it
            // by 30 - 10 - 800 = -780 and reappears at 770.
            const double Dx = InsideX ? Px - W / 2.0 : Px > W ? Px - M : M + Px - W;
            const double Dy = InsideY ? Py - H / 2.0 : Py > H ? Py - M : M + Py - H;
            paint_->WaitForIdle();
            view_.ShiftView(Dx, Dy);
            UpdateView();
            RequestRepaint();
        }
    }
    if (stack_.Count() > 0)
        update();
    // Fires on each tick that gets this far. Without a new fix the last position is repeated.
    FireGPSPos(gpsLayer_->Latitude(), gpsLayer_->Longitude());
}

void TKorMapControl::FireGPSPos(double Latitude, double Longitude)
{
    FireEvent(100, {Variant(0.0), Variant(0.0), Variant(std::clamp(Latitude, -90.0, 90.0)),
                    Variant(std::clamp(Longitude, -180.0, 180.0))});
}

bool TKorMapControl::Get_ShowGPSTrace() { return showGPSTrace_; }
void TKorMapControl::Set_ShowGPSTrace(bool Value)
{
    showGPSTrace_ = Value;
    if (gpsLayer_)
        gpsLayer_->ShowTrace = Value;
}

void TKorMapControl::SetDestination(double latitude, double longitude)
{
    // The layers take the longitude first, while the control's own calls take the latitude first.
    destination_.SetPosition(longitude, latitude);
    destination_.Visible = true;
    // The marker is drawn over the finished bitmap, so update() is enough and no map has to be
    // rendered again.
    update();
}

void TKorMapControl::ClearDestination()
{
    destination_.Visible = false;
    update();
}

QPoint TKorMapControl::LayerPixel(double Latitude, double Longitude)
{
    double X = 0, Y = 0;
    WGS84PosToPixel(Latitude, Longitude, X, Y);
    // A position far outside the window can exceed the range of int, so it is clamped before the
    // conversion. The lower limit is also the missing pixel of TLayerPicture, so a marker clamped
    // to it is not drawn.
    const auto Round = [](double V) {
        return int(std::clamp(std::nearbyint(V), -2147483647.0, 2147483647.0));
    };
    return QPoint(Round(X), Round(Y));
}

void TKorMapControl::DrawLayers(QPainter& P)
{
    // The positions are converted at each drawing, so the markers follow the view without being
    // told of its changes. The destination comes second and covers the GPS cursor where both meet.
    if (gpsTracking_ && gpsLayer_) {
        const QPoint At = LayerPixel(gpsLayer_->Latitude(), gpsLayer_->Longitude());
        gpsLayer_->Draw(&P, At.x(), At.y());
    }
    if (destination_.Visible) {
        const QPoint At = LayerPixel(destination_.Latitude(), destination_.Longitude());
        destination_.Draw(&P, At.x(), At.y());
    }
}

void TKorMapControl::CalibrateMap(IMapObject* map)
{
    // Hands the layer the current view before the calibration starts. While it is active,
    // UpdateView passes on later changes.
    calibration_->SetView(view_.PosX, view_.PosY, nullptr, view_.ScaleX, view_.ScaleY, width(), height());
    calibration_->StartCalibration(map);
    RequestRepaint();
}
ComPtr<IMapObject> TKorMapControl::EndCalibrate(bool cancel) { return calibration_->FinishCalibration(cancel); }
void TKorMapControl::SetCalibrateSystem(IMapObject* refMap) { calibration_->SetReferenceMap(refMap); }
int32_t TKorMapControl::Get_CalibrationOpacity() { return calibration_ ? calibration_->Opacity() : -1; }
void TKorMapControl::Set_CalibrationOpacity(int32_t Value)
{
    calibration_->SetOpacity(Value);
    repaint();
}
bool TKorMapControl::Get_CalibrationAnchor() { return calibration_ && calibration_->Anchor; }
void TKorMapControl::Set_CalibrationAnchor(bool Value) { calibration_->Anchor = Value; }
bool TKorMapControl::Get_CalibrationScaleLock() { return calibration_ && calibration_->ScaleLock; }
void TKorMapControl::Set_CalibrationScaleLock(bool Value) { calibration_->ScaleLock = Value; }

void TKorMapControl::SetLayerCursor(int Code)
{
    switch (Code) {
    case crCalSizeNESW: setCursor(Qt::SizeBDiagCursor); break;
    case crCalSizeNS: setCursor(Qt::SizeVerCursor); break;
    case crCalSizeNWSE: setCursor(Qt::SizeFDiagCursor); break;
    case crCalSizeWE: setCursor(Qt::SizeHorCursor); break;
    case crCalSizeAll: setCursor(Qt::SizeAllCursor); break;
    // Code 0 and unknown codes go back to the default cursor.
    default: unsetCursor(); break;
    }
}

// ---------------------------------------------------------------------------------------
// The window's own members

TxBevelCut TKorMapControl::Get_BevelInner() { return bevelInner_; }
void TKorMapControl::Set_BevelInner(TxBevelCut Value) { bevelInner_ = Value; }
TxBevelCut TKorMapControl::Get_BevelOuter() { return bevelOuter_; }
void TKorMapControl::Set_BevelOuter(TxBevelCut Value) { bevelOuter_ = Value; }
TxBorderStyle TKorMapControl::Get_BorderStyle() { return borderStyle_; }
void TKorMapControl::Set_BorderStyle(TxBorderStyle Value) { borderStyle_ = Value; }
OLE_COLOR TKorMapControl::Get_Color()
{
    const QColor C = palette().color(QPalette::Window);
    // An OLE colour has red in the lowest byte and blue in the third: pure red is 0x0000FF and
    // pure blue 0xFF0000. Set_Color takes the bytes apart in the same order.
    return OLE_COLOR(C.red() | C.green() << 8 | C.blue() << 16);
}
void TKorMapControl::Set_Color(OLE_COLOR Value)
{
    QPalette P = palette();
    P.setColor(QPalette::Window, QColor(int(Value & 0xFF), int(Value >> 8 & 0xFF), int(Value >> 16 & 0xFF)));
    setPalette(P);
}
bool TKorMapControl::Get_Ctl3D() { return ctl3D_; }
void TKorMapControl::Set_Ctl3D(bool Value) { ctl3D_ = Value; }
int16_t TKorMapControl::Get_Cursor() { return cursor_; }
void TKorMapControl::Set_Cursor(int16_t Value) { cursor_ = Value; }
bool TKorMapControl::Get_DockSite() { return dockSite_; }
void TKorMapControl::Set_DockSite(bool Value) { dockSite_ = Value; }
// paintEvent draws through a back buffer in any case, so the property reads true and setting it
// does nothing.
bool TKorMapControl::Get_DoubleBuffered() { return true; }
void TKorMapControl::Set_DoubleBuffered(bool) {}
int16_t TKorMapControl::Get_DragCursor() { return dragCursor_; }
void TKorMapControl::Set_DragCursor(int16_t Value) { dragCursor_ = Value; }
TxDragMode TKorMapControl::Get_DragMode() { return dragMode_; }
void TKorMapControl::Set_DragMode(TxDragMode Value) { dragMode_ = Value; }
bool TKorMapControl::Get_enabled() { return isEnabled(); }
void TKorMapControl::Set_enabled(bool Value) { setEnabled(Value); }
bool TKorMapControl::Get_Locked() { return locked_; }
void TKorMapControl::Set_Locked(bool Value) { locked_ = Value; }
bool TKorMapControl::Get_ParentColor() { return parentColor_; }
void TKorMapControl::Set_ParentColor(bool Value) { parentColor_ = Value; }
bool TKorMapControl::Get_ParentCtl3D() { return parentCtl3D_; }
void TKorMapControl::Set_ParentCtl3D(bool Value) { parentCtl3D_ = Value; }
bool TKorMapControl::Get_UseDockManager() { return useDockManager_; }
void TKorMapControl::Set_UseDockManager(bool Value) { useDockManager_ = Value; }
bool TKorMapControl::Get_Visible() { return isVisible(); }
void TKorMapControl::Set_Visible(bool Value) { setVisible(Value); }
int32_t TKorMapControl::DrawTextBiDiModeFlagsReadingOnly() { return 0; }
void TKorMapControl::InitiateAction() {}
bool TKorMapControl::IsRightToLeft() { return layoutDirection() == Qt::RightToLeft; }
bool TKorMapControl::UseRightToLeftReading() { return IsRightToLeft(); }
bool TKorMapControl::UseRightToLeftScrollBar() { return IsRightToLeft(); }

void TKorMapControl::AboutBox()
{
    // The dialog lives on the stack and owns its layout, labels and button, which go with it when
    // exec() has returned.
    QDialog Dialog(this);
    Dialog.setWindowTitle(QStringLiteral("About"));
    Dialog.setFixedSize(241, 169);
    auto* Layout = new QVBoxLayout(&Dialog);
    auto* Title = new QLabel(QStringLiteral("KorMapControl-Control"), &Dialog);
    QFont Bold = Title->font();
    Bold.setBold(true);
    Title->setFont(Bold);
    Layout->addWidget(Title);
    Layout->addWidget(new QLabel(QStringLiteral("Showing geographically referenced data in front of a raster map"), &Dialog));
    auto* Ok = new QPushButton(QStringLiteral("OK"), &Dialog);
    Ok->setDefault(true);
    QObject::connect(Ok, &QPushButton::clicked, &Dialog, &QDialog::accept);
    Layout->addWidget(Ok);
    Dialog.exec();
}

// ---------------------------------------------------------------------------------------
// Saved state

void TKorMapControl::SaveToStream(TStream& Stream)
{
    TMapControlState S;
    S.Width = width();
    S.Height = height();
    S.Scale = view_.Scale;
    S.MapPosX = view_.PosX;
    S.MapPosY = view_.PosY;
    // Taken through the getter, so an empty stack is saved as not showing.
    S.ShowMaps = Get_ShowMaps();
    S.MaxLastViews = view_.History.Capacity();
    S.GPSMode = gpsMode_;
    S.GPSUpdateInterval = gpsTimer_.interval();
    S.GPSTracking = gpsTracking_;
    S.ShowGPSTrace = showGPSTrace_;
    S.ShowNavZones = showNavZones_;
    S.ShowWaitMessage = showWaitMessage_;
    S.CanZoomByMouse = canZoomByMouse_;
    S.MapControlID = mapControlId_;
    WriteMapControlState(Stream, S);
}

void TKorMapControl::LoadFromStream(TStream& Stream)
{
    TMapControlState S;
    const int Read = ReadMapControlState(Stream, S);
    // Each value through its setter, in order, as far as the block holds values.
    const std::function<void()> Apply[] = {
        [] {},
        [&] { Set_scale(S.Scale); },
        [&] { Set_MapPosX(S.MapPosX); },
        [&] { Set_MapPosY(S.MapPosY); },
        [&] { Set_ShowMaps(S.ShowMaps); },
        [&] { Set_MaxLastViews(S.MaxLastViews); },
        [&] { Set_GPSMode(TxGPSMode(S.GPSMode)); },
        [&] { Set_GPSUpdateInterval(S.GPSUpdateInterval); },
        [&] { Set_GPSTracking(S.GPSTracking); },
        [&] { Set_ShowGPSTrace(S.ShowGPSTrace); },
        [&] { Set_ShowNavZones(S.ShowNavZones); },
        [&] { Set_ShowWaitMessage(S.ShowWaitMessage); },
        [&] { Set_CanZoomByMouse(S.CanZoomByMouse); },
        [&] { mapControlId_ = kartivamap::ClaimMapControlID(this, S.MapControlID); },
    };
    // Read is the number of entries to apply. With 4, entries 0 to 3 run: nothing, then scale,
    // MapPosX and MapPosY, and the later settings keep their values. The empty first entry keeps
    // the numbering in step. The GPS mode must stand before tracking, because changing the mode
    // switches tracking off.
    for (int i = 0; i < Read && i < int(std::size(Apply)); ++i)
        Apply[i]();
}

// ---------------------------------------------------------------------------------------
// Painting

std::vector<TPaintItem> TKorMapControl::PaintItems()
{
    // Gathers map, frame and opacity of each stack entry from the bottom up, as StartRender takes
    // them. Feature bit 0x40 of a map's configuration sets its OnPaintThread flag.
    std::vector<TPaintItem> Items;
    for (int i = 0; i < stack_.Count(); ++i) {
        TPaintItem Item;
        Item.Map = stack_.Map(i);
        Item.Frame = stack_.Frame(i);
        Item.Opacity = stack_.Opacity(i);
        Item.OnPaintThread = (Item.Map->Get_mapConfig()->Get_Features() & 0x40) != 0;
        Items.push_back(std::move(Item));
    }
    return Items;
}

void TKorMapControl::paintEvent(QPaintEvent*)
{
    // The buffer is made anew when the window size has changed. It is at least 1 x 1, because a
    // painter cannot work on a null image.
    if (backBuffer_.size() != size())
        backBuffer_ = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    {
        // This painter has to be finished before the buffer is drawn to the window, hence the
        // block of its own.
        QPainter P(&backBuffer_);
        PaintWindow(P);
    }
    QPainter Window(this);
    Window.drawImage(0, 0, backBuffer_);
}

void TKorMapControl::PaintWindow(QPainter& P)
{
    const int W = width(), H = height();
    // The lock is taken before the bitmap is looked at and belongs to this method until it
    // returns, so the checks and the drawing below work with the paint thread's shared state under
    // it.
    std::unique_lock Guard(paint_->PaintLock());
    bool NewRender = false;
    try {
        // Without a bitmap a render of the current stack is started, if there are maps. An error
        // is logged and painting goes on, since no exception may pass through Qt's event handling.
        if (!paint_->Bitmap()) {
            if (stack_.Count() > 0)
                paint_->StartRender(Guard, W, H, drawQuality_, PaintItems());
            NewRender = true;
        }
    } catch (const Exception& E) {
        qWarning("KorMapControl: %s", qUtf8Printable(E.Message()));
    }
    DrawNoMapBackground(P);
    if (TKorGraphic* Bitmap = paint_->Bitmap()) {
        // While the map is dragged, the existing bitmap is only moved along with the mouse. From a
        // press at 100, 100 to the mouse at 130, 90 the offset is 30, -10.
        const QPoint Offset = mouseMode_ == 4 ? dragPos_ - dragStart_ : QPoint();
        {
            // The canvas works on the same painter, so it is closed in a block of its own before
            // the overlays use P.
            const std::unique_ptr<TKorCanvas> Canvas = TKorCanvas::CreateFromDC(&P);
            Canvas->SetCheckErrors(false);
            Canvas->DrawImage(Bitmap, Offset.x(), Offset.y());
        }
        // While the thread is still rendering, the wait box is shown, and event 208, the markers
        // and the calibration layer are held back until a paint finds it idle.
        if (!paint_->IsIdle()) {
            DrawWaitBox(P);
        } else {
            // Fired before the layers are drawn, so what a sink paints lies above the maps but
            // below the markers and the calibration rectangle.
            FirePaintDone(P, Offset.x(), Offset.y(), NewRender);
            if (Get_ShowMaps()) {
                DrawLayers(P);
                if (calibration_->Active())
                    calibration_->Paint(&P, Offset.x(), Offset.y(), W, H);
            }
        }
        if (showNavZones_)
            DrawNavZones(P);
        if (!paint_->Copyright().isEmpty())
            DrawAttributionText(P, paint_->Copyright());
    } else if (showNavZones_) {
        DrawNavZones(P);
    }
    // Comes last, so the band combines with all that was painted before it.
    DrawRubberBand(P);
}

void TKorMapControl::FirePaintDone(QPainter& Painter, int OffsetX, int OffsetY, bool NewRender)
{
    if (!events_->Connected())
        return;
    const int W = width(), H = height();
    // The area is the box around the four window corners in degrees. All four are needed, because
    // a map's pixel grid can be turned against north and each corner may then hold an extreme. The
    // inverted start values let the first corner set all sides.
    double MinX = 1.7e308, MinY = 1.7e308, MaxX = -1.7e308, MaxY = -1.7e308;
    try {
        for (const auto& [X, Y] : {std::pair{0, 0}, std::pair{0, H}, std::pair{W, 0}, std::pair{W, H}}) {
            double Lat = 0, Lon = 0;
            PixelToWGS84Pos(X, Y, Lat, Lon);
            MinX = std::min(MinX, Lon);
            MaxX = std::max(MaxX, Lon);
            MinY = std::min(MinY, Lat);
            MaxY = std::max(MaxY, Lat);
        }
    } catch (const Exception& E) {
        // Nothing may leave the paint handler. A conversion fails for a description with
        // empty or degenerate reference values; this paint reports no area.
        qWarning("Map control: the painted area could not be converted: %s", qUtf8Printable(E.Message()));
        return;
    }
    // The painter is passed as an address in an integer and is valid only during the event, as it
    // ends with this paint.
    FireEvent(208, {Variant(static_cast<long long>(reinterpret_cast<intptr_t>(&Painter))), Variant(int32_t(W)),
                    Variant(int32_t(H)), Variant(MinX), Variant(MinY), Variant(MaxX), Variant(MaxY),
                    Variant(static_cast<IDispatch*>(converter_.Get())), Variant(int32_t(OffsetX)),
                    Variant(int32_t(OffsetY)), Variant(NewRender)});
}

void TKorMapControl::DrawNoMapBackground(QPainter& P)
{
    // Painted first, so the text stays visible wherever no map covers it.
    P.fillRect(rect(), Qt::white);
    QFont Font(QStringLiteral("Arial"));
    Font.setPointSizeF(7);
    Font.setItalic(true);
    P.setFont(Font);
    P.setPen(QColor(0xA9, 0xA9, 0xA9));
    const QString Text = QStringLiteral("There are no\nmap data availabe\nin this area.");
    // Repeats the text in cells of 150 x 100 pixels: a window 400 wide gets columns at 25, 175 and
    // 325.
    for (int X = 25; X < width(); X += 150)
        for (int Y = -25; Y < height(); Y += 100)
            P.drawText(QRect(X, Y, 150, 100), Qt::AlignCenter, Text);
}

void TKorMapControl::DrawWaitBox(QPainter& P)
{
    const int Cx = width() / 2, Cy = height() / 2;
    // The darker box is one pixel larger on each side, which leaves a thin border around the
    // lighter one.
    P.fillRect(QRect(Cx - 71, Cy - 36, 142, 72), QColor(0xA9, 0xA9, 0xA9));
    P.fillRect(QRect(Cx - 70, Cy - 35, 140, 70), QColor(0xD3, 0xD3, 0xD3));
    QFont Font(QStringLiteral("Arial"));
    Font.setPointSizeF(10);
    P.setFont(Font);
    P.setPen(Qt::black);
    P.drawText(QRect(Cx - 68, Cy - 33, 136, 66), Qt::AlignCenter, QStringLiteral("Loading map"));
}

void TKorMapControl::DrawAttributionText(QPainter& P, const QString& Text)
{
    QRect Box = rect();
    // With the zones shown, the box loses one tile in width and height, so the text at the lower
    // right stays clear of the strips.
    if (showNavZones_)
        Box.setSize(QSize(Box.width() - navPattern_.width(), Box.height() - navPattern_.height()));
    QFont Font(QStringLiteral("Arial"));
    Font.setPointSizeF(8);
    P.setFont(Font);
    QString Lines = Text;
    Lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The text is drawn twice: grey in the corner, then black one pixel further left and up, so
    // the grey copy looks like a shadow.
    P.setPen(QColor(100, 100, 100, 160));
    P.drawText(Box, Qt::AlignRight | Qt::AlignBottom, Lines);
    Box.setSize(QSize(Box.width() - 1, Box.height() - 1));
    P.setPen(QColor(0, 0, 0, 160));
    P.drawText(Box, Qt::AlignRight | Qt::AlignBottom, Lines);
}

void TKorMapControl::DrawNavZones(QPainter& P)
{
    const int Tw = navPattern_.width(), Th = navPattern_.height();
    if (Tw <= 0 || Th <= 0)
        return;
    const int W = width(), H = height();
    // One tile more than fits covers the rest at the right edge: W = 100 and Tw = 16 give 7 tiles.
    // The bottom strip starts one tile further right, because the left column reaches down into
    // that corner.
    const int Across = W / Tw + 1;
    for (int i = 0; i < Across; ++i) {
        P.drawImage(i * Tw, 0, navPattern_);
        P.drawImage(Tw + i * Tw, H - Th, navPattern_);
    }
    const int Down = H / Th;
    for (int n = 1; Down > 0 && n <= Down; ++n) {
        P.drawImage(0, n * Th, navPattern_);
        // The limit stops the right column where the bottom strip begins. With H = 100 and Th = 16
        // the fifth and sixth tiles go to 68 instead of 80 and 96 and end at 84, which is H - Th.
        P.drawImage(W - Tw, std::min(n * Th, H - 2 * Th), navPattern_);
    }
}

void TKorMapControl::DrawRubberBand(QPainter& P)
{
    if (!hasBand_)
        return;
    const QRect Band = QRect(bandCorners_.topLeft(), bandCorners_.bottomRight());
    // The stored corners are the start and the end of the drag and may lie in any order. The frame
    // needs them sorted, while the gesture below is read from the signed distances.
    const int Left = std::min(Band.left(), Band.right()), Top = std::min(Band.top(), Band.bottom());
    const int Right = std::max(Band.left(), Band.right()), Bottom = std::max(Band.top(), Band.bottom());
    P.save();
    // Combining by exclusive or changes the pixels below instead of covering them, so the frame
    // shows on light and dark maps alike.
    P.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    P.setPen(QPen(QColor(128, 128, 0), 2));
    P.setBrush(Qt::NoBrush);
    P.drawRect(QRect(QPoint(Left, Top), QPoint(Right, Bottom)));
    const int Gesture = RubberBandGesture(Band.right() - Band.left(), Band.bottom() - Band.top());
    P.drawImage(Left, Top, zoomPictures_[Gesture - 1]);
    P.restore();
}

// ---------------------------------------------------------------------------------------
// Window events

bool TKorMapControl::event(QEvent* Event)
{
    // The arrow keys and Tab belong to the map, not to the focus chain.
    if (Event->type() == QEvent::KeyPress) {
        auto* Key = static_cast<QKeyEvent*>(Event);
        if (Key->key() == Qt::Key_Left || Key->key() == Qt::Key_Right || Key->key() == Qt::Key_Up
            || Key->key() == Qt::Key_Down) {
            // The arrow keys go straight to the map and are reported as handled, so the base class
            // does not see them.
            keyPressEvent(Key);
            return true;
        }
    }
    return QWidget::event(Event);
}

void TKorMapControl::resizeEvent(QResizeEvent* Event)
{
    // Qt repeats resize events of a hidden window for every grab: only a new size counts.
    if (Event->size() == handledSize_)
        return;
    const QSize Old = viewSize_.isEmpty() ? handledSize_ : viewSize_;
    if (events_->Connected()) {
        // The host may narrow the window's size limits; 0 is no upper limit.
        const auto Limit = [](int V) { return V >= QWIDGETSIZE_MAX ? 0 : V; };
        std::vector<Variant> Limits{Variant(int32_t(minimumWidth())), Variant(int32_t(minimumHeight())),
                                    Variant(int32_t(Limit(maximumWidth()))),
                                    Variant(int32_t(Limit(maximumHeight())))};
        const std::vector<Variant> Asked = Limits;
        events_->Fire(1, Limits);
        // A value the sink leaves unusable keeps its limit: nothing may escape the event.
        const auto Number = [&](int I) {
            const Variant V = Limits[size_t(I)].Deref();
            try {
                return int(V.IsNull() || V.IsEmpty() ? Asked[size_t(I)].AsInteger() : V.AsInteger());
            } catch (const EVariantError&) {
                return int(Asked[size_t(I)].AsInteger());
            }
        };
        // The reverse of Limit above: an answer of 0 or less lifts the upper limit again.
        const auto Max = [](int V) { return V <= 0 ? QWIDGETSIZE_MAX : V; };
        setMinimumSize(std::max(0, Number(0)), std::max(0, Number(1)));
        setMaximumSize(Max(Number(2)), Max(Number(3)));
        // A size the limits changed is handled by its own resize event, from the old size.
        if (size() != Event->size())
            return;
    }
    handledSize_ = Event->size();
    paint_->WaitForIdle();
    // The third argument goes out as true. A sink that sets it to false keeps the view from being
    // shifted to hold its centre.
    std::vector<Variant> Args{Variant(int32_t(width())), Variant(int32_t(height())), Variant(true)};
    if (events_->Connected())
        events_->Fire(2, Args);
    // Keeps the place in the middle where it is: growing from 800 to 1000 pixels shifts the view
    // by -100, so 100 new pixels appear on each side. The first resize has no old size and skips
    // this.
    if (Args[2].Deref().AsBoolean() && Old.width() > 0 && Old.height() > 0)
        view_.ShiftView(-(width() - Old.width()) / 2.0, -(height() - Old.height()) / 2.0);
    UpdateView();
    RequestRepaint();
    FireEvent(3);
}

void TKorMapControl::HandleKeyDown(uint32_t& Key, int Shift)
{
    if (events_->Connected()) {
        std::vector<Variant> Args{Variant(Key), Variant(int32_t(Shift))};
        events_->Fire(205, Args);
        // The key is read back after the event, so the map acts on what the sink has left there.
        Key = Args[0].Deref().AsLongWord();
    }
    // The map's keys act only without Shift, Alt and Ctrl; the callers pass no mouse buttons in
    // this state.
    if (Shift != 0)
        return;
    const TKeyAction Action = KeyActionOf(Key);
    if (!Action.Acts)
        return;
    if (Action.IsLastView)
        LastView();
    else
        view_.Pan(Action.Pan);
    // Marks the key as used up for the caller. Keys without an action keep their code.
    Key = 0;
}

void TKorMapControl::HandleKeyPress(uint8_t& Char)
{
    if (events_->Connected()) {
        std::vector<Variant> Args{Variant(Char)};
        events_->Fire(206, Args);
        Char = Args[0].Deref().AsByte();
    }
    // Tested after the sink has been asked, so a sink can prevent the zoom or cause it by changing
    // the character.
    if (Char == '+') {
        ZoomIn();
        Char = 0;
    } else if (Char == '-') {
        ZoomOut();
        Char = 0;
    }
}

void TKorMapControl::keyPressEvent(QKeyEvent* Event)
{
    uint32_t Key = VirtualKeyOf(*Event);
    HandleKeyDown(Key, ShiftStateOf(Event->modifiers() & ~Qt::KeypadModifier, Qt::NoButton));
    const QString Text = Event->text();
    // Only characters from the space to 0xFF are passed on, as the event carries a single byte.
    // Tab, or the euro sign with 0x20AC, raises the key down event but no event 206.
    if (!Text.isEmpty() && Text[0].unicode() >= 0x20 && Text[0].unicode() < 0x100) {
        uint8_t Char = uint8_t(Text[0].unicode());
        HandleKeyPress(Char);
    }
    Event->accept();
}

void TKorMapControl::keyReleaseEvent(QKeyEvent* Event)
{
    if (events_->Connected()) {
        std::vector<Variant> Args{Variant(VirtualKeyOf(*Event)),
                                  Variant(int32_t(ShiftStateOf(Event->modifiers() & ~Qt::KeypadModifier, Qt::NoButton)))};
        events_->Fire(207, Args);
    }
    Event->accept();
}

void TKorMapControl::HandleMouseDown(Qt::MouseButton Button, int Shift, int X, int Y)
{
    // The first taker gets the press: the sink, an active calibration, a navigation zone, the
    // rubber band with Shift, the map drag and, in manual GPS tracking, the marker. The mode set
    // here steers the later moves: 1 places the marker, 2 draws the band, 3 belongs to a zone and
    // 4 drags the map. With the middle button down nothing happens, and the sink is not asked.
    if (Shift & (mssMiddle | mssDouble))
        return;
    if (!FireMouse(101, X, Y, MouseKeyOf(Shift)))
        return;
    if (calibration_->Active()) {
        int Cursor = 0;
        if (calibration_->MouseDown(Shift, X, Y, Cursor)) {
            // A press that wants no cursor keeps the current one, while moves and releases reset
            // it for code 0.
            if (Cursor != 0)
                SetLayerCursor(Cursor);
            return;
        }
    }
    const bool Left = Button == Qt::LeftButton;
    if (zoneCursor_ != 0) {
        if (Left) {
            mouseMode_ = 3;
            view_.Pan(PanOfZone(zoneCursor_));
        }
    } else if (Shift & mssShift) {
        if (Left) {
            mouseMode_ = 2;
            bandCorners_ = QRect(QPoint(X, Y), QPoint(X + 1, Y + 1));
            hasBand_ = true;
            update();
        }
    } else if (!gpsTracking_ || gpsMode_ == gpmReceiver) {
        // Not limited to the left button: the right one drags the map too.
        mouseMode_ = 4;
        dragStart_ = dragPos_ = QPoint(X, Y);
    } else if (Left) {
        mouseMode_ = 1;
        // Treats the press as a first move, so a click alone already places the marker. The sink
        // gets event 103 for it as well.
        HandleMouseMove(Shift, X, Y);
    }
}

void TKorMapControl::HandleMouseMove(int Shift, int X, int Y)
{
    if (!FireMouse(103, X, Y, MouseKeyOf(Shift)))
        return;
    if (calibration_->Active()) {
        int Cursor = 0;
        if (calibration_->MouseMove(Shift, X, Y, Cursor)) {
            SetLayerCursor(Cursor);
            repaint();
            return;
        }
    }
    switch (mouseMode_) {
    case 1:
        if (gpsLayer_) {
            double Lat = 0, Lon = 0;
            PixelToWGS84Pos(X, Y, Lat, Lon);
            gpsLayer_->SetPosition(std::clamp(Lon, -180.0, 180.0), std::clamp(Lat, -90.0, 90.0));
            if (stack_.Count() > 0)
                update();
            FireGPSPos(gpsLayer_->Latitude(), gpsLayer_->Longitude());
        }
        break;
    case 2:
        // Only the end corner follows the mouse. The other stays at the press, even when the mouse
        // goes left or up, which keeps the direction of the drag.
        bandCorners_.setBottomRight(QPoint(X, Y));
        update();
        break;
    case 3:
        break;
    case 4:
        dragPos_ = QPoint(X, Y);
        // The cursor changes only after a real movement, so a plain click leaves it alone.
        if (dragPos_ != dragStart_)
            setCursor(Qt::SizeAllCursor);
        // repaint() draws at once, so the moved bitmap keeps up with the mouse.
        repaint();
        break;
    default: {
        // The zone is remembered for the next press, which pans in its direction. Zone codes start
        // at 10 and 0 means none: code 12 takes Shapes[2], the vertical arrow.
        zoneCursor_ = NavZoneAt(X, Y, width(), height(), navPattern_.width(), navPattern_.height(), showNavZones_);
        static const Qt::CursorShape Shapes[8] = {Qt::SizeHorCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                  Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor,
                                                  Qt::SizeVerCursor, Qt::SizeBDiagCursor};
        if (zoneCursor_ != 0)
            setCursor(Shapes[zoneCursor_ - 10]);
        else
            unsetCursor();
        break;
    }
    }
}

void TKorMapControl::HandleMouseUp(int Shift, int X, int Y)
{
    if (!FireMouse(201, X, Y, MouseKeyOf(Shift)))
        return;
    if (calibration_->Active()) {
        int Cursor = 0;
        if (calibration_->MouseUp(Shift, X, Y, Cursor)) {
            SetLayerCursor(Cursor);
            return;
        }
    }
    if (mouseMode_ == 2) {
        hasBand_ = false;
        const QPoint A = bandCorners_.topLeft(), B = bandCorners_.bottomRight();
        // The gesture depends on the signed distances, so it is taken from the unsorted corners;
        // the zoom calls get the sorted ones.
        const int Gesture = RubberBandGesture(B.x() - A.x(), B.y() - A.y());
        const int L = std::min(A.x(), B.x()), T = std::min(A.y(), B.y());
        const int R = std::max(A.x(), B.x()), Bo = std::max(A.y(), B.y());
        switch (Gesture) {
        case 1:
            view_.CenterOn(L, T);
            break;
        case 2:
            view_.ZoomToPixelRect(L, T, R, Bo);
            break;
        case 3:
            view_.ZoomOutOfPixelRect(L, T, R, Bo);
            break;
        case 4:
            LastView();
            break;
        // A cancelled gesture changes no view, so only the band has to be wiped off the window.
        default:
            update();
            break;
        }
    } else if (mouseMode_ == 4) {
        const QPoint Start = dragStart_;
        unsetCursor();
        // The mode is cleared before the view moves, because a paint in mode 4 would offset the
        // picture by the drag once more.
        mouseMode_ = 0;
        // Start minus end: pulling the map 30 pixels to the right moves the view 30 pixels to the
        // left.
        view_.DragBy(Start.x() - X, Start.y() - Y);
    }
    mouseMode_ = 0;
}

void TKorMapControl::mousePressEvent(QMouseEvent* Event)
{
    const QPoint P = Event->position().toPoint();
    HandleMouseDown(Event->button(), ShiftStateOf(Event->modifiers(), Event->buttons()), P.x(), P.y());
}

void TKorMapControl::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint P = Event->position().toPoint();
    HandleMouseMove(ShiftStateOf(Event->modifiers(), Event->buttons()), P.x(), P.y());
}

void TKorMapControl::mouseReleaseEvent(QMouseEvent* Event)
{
    const QPoint P = Event->position().toPoint();
    // At a release Qt's buttons() no longer contains the button just let go, so it is added for
    // the key value the sink receives.
    HandleMouseUp(ShiftStateOf(Event->modifiers(), Event->buttons() | Event->button()), P.x(), P.y());
    // The click event follows the release handling and needs the left button let go inside the
    // window.
    if (Event->button() == Qt::LeftButton && rect().contains(P))
        FireEvent(4);
}

void TKorMapControl::mouseDoubleClickEvent(QMouseEvent*)
{
    // Qt sends the second press of a double click here and not to mousePressEvent, so it starts no
    // gesture of its own. Mode 0 also ends one that is still open.
    mouseMode_ = 0;
    FireEvent(5);
}
