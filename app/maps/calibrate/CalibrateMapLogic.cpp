/*
 * Runs a calibration in the map control: Show opens the foreground map, builds the tree of
 * possible background maps and picks one, ChooseItem displays it and starts calibrating, and
 * Accept or Cancel ends it. Zoom and move commands go to the control, whose scale is then read
 * back before Changed tells the view. The tree in menu_ owns its items, while chosen_ and
 * lastMenuEntry_ are plain pointers into it. Description, GlobalMaps, AlbumMapEntries, UseProjects
 * and Reader have to be set before Show.
 */
#include "app/maps/calibrate/CalibrateMapLogic.h"

#include <QLocale>

namespace {

// Wait form (or cursor) for the length of a scope, also when it ends with an error.
class TWaitScope {
public:
    explicit TWaitScope(const std::function<void(bool)>& Wait) : wait_(Wait)
    {
        if (wait_)
            wait_(true);
    }
    ~TWaitScope()
    {
        if (wait_)
            wait_(false);
    }
    // A copy would call wait_(false) a second time.
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;

private:
    // A reference, so the function must outlive the scope; the callers here pass the member
    // services_.WaitForm.
    const std::function<void(bool)>& wait_;
};

void Uncheck(std::vector<std::unique_ptr<TCalibrateMapItem>>& Items)
{
    for (auto& Item : Items) {
        Item->Checked = false;
        Uncheck(Item->Items);
    }
}

// Items are held by unique_ptr, so the returned pointer stays valid when the vector grows. The
// caption "-" makes a separator, which the callers here add without an entry.
TCalibrateMapItem* AddItem(std::vector<std::unique_ptr<TCalibrateMapItem>>& Items, TCalibrateMapItem* Parent,
                           const QString& Caption, int ImageIndex, std::unique_ptr<TMapMenuEntry> Entry)
{
    auto Item = std::make_unique<TCalibrateMapItem>();
    Item->Caption = Caption;
    Item->ImageIndex = ImageIndex;
    Item->Separator = Caption == QLatin1String("-");
    Item->Entry = std::move(Entry);
    Item->Parent = Parent;
    Items.push_back(std::move(Item));
    return Items.back().get();
}

// A one-element array of date ranges holding the single range (0, 0, 0).
Variant NullRange()
{
    // Bounds are inclusive: 0 to 2 makes three elements, and 0 to 0 below makes one.
    SafeArray Range = SafeArray::Create1(VT_VARIANT, 0, 2);
    for (int32_t i = 0; i < 3; ++i)
        Range.Put({i}, Variant(int32_t(0)));
    SafeArray Ranges = SafeArray::Create1(VT_VARIANT, 0, 0);
    Ranges.Put({0}, Variant(std::move(Range)));
    return Variant(std::move(Ranges));
}

} // namespace

TCalibrateMapLogic::TCalibrateMapLogic(IKorMapControl* Control, TServices Services)
    : control_(Control), services_(std::move(Services))
{
}

TCalibrateMapLogic::~TCalibrateMapLogic()
{
    ClearMenu();
}

// Groups digits by the default locale: 25000 becomes "1:25,000" in US English.
QString TCalibrateMapLogic::ScaleText(int64_t Scale)
{
    return QStringLiteral("1:") + QLocale().toString(qlonglong(Scale));
}

QString TCalibrateMapLogic::MapButtonCaption() const
{
    return lastMenuEntry_ ? lastMenuEntry_->Caption : QString();
}

void TCalibrateMapLogic::Changed()
{
    if (OnChanged)
        OnChanged();
}

void TCalibrateMapLogic::ClearMenu()
{
    // The plain pointers are dropped before the items they point into are destroyed.
    chosen_ = nullptr;
    lastMenuEntry_ = nullptr;
    menu_.clear();
}

// Adds one map in one of two shapes. With two or more table rows it becomes a parent with "Auto",
// a separator and one child for each row; otherwise it is a single item.
void TCalibrateMapLogic::AddMapMenuItem(IMapEntry* Entry, int ImageIndex, int Index, uint8_t Kind)
{
    const QString Caption = Entry->GetName();
    Variant Table;
    const ComPtr<IMapConfig> Config = Entry->GetMapConfig();
    const bool Editions = Config && Config->MultiMapConfig(Table);
    const Variant Rows = Table.Deref();
    // The order of the tests matters: the bounds are read only once the value is known to be a
    // two-dimensional array. Equal bounds mean one row.
    const bool HasRows = Rows.IsArray() && Rows.Array().DimCount() == 2 &&
                         Rows.Array().HighBound(1) >= Rows.Array().LowBound(1);
    if (Editions && HasRows && Rows.Array().HighBound(1) > Rows.Array().LowBound(1)) {
        const SafeArray& A = Rows.Array();
        // The parent carries a null IMapEntry because its children stand for the map; Show moves
        // from a parent to its first child.
        TCalibrateMapItem* Item = AddItem(menu_, nullptr, Caption, ImageIndex,
                                          std::make_unique<TMapMenuEntry>(nullptr, Index, Caption, Kind, Variant()));
        const QString Auto = QStringLiteral("Auto");
        AddItem(Item->Items, Item, Auto, -1,
                std::make_unique<TMapMenuEntry>(Entry, -1, Caption + QStringLiteral(" [") + Auto + u']', Kind,
                                                Variant()));
        AddItem(Item->Items, Item, QStringLiteral("-"), -1, nullptr);
        // Columns count from the array's own lower bound: scale, name, date ranges. A row with
        // 50000 and "2010" for a map "Topo" gives the item "2010 (1:50,000)" and the button
        // caption "Topo [2010 (1:50,000)]". Without a name, the scale stands alone.
        const int32_t C = A.LowBound(2);
        for (int32_t Row = A.LowBound(1); Row <= A.HighBound(1); ++Row) {
            const QString Name = A.Get({Row, C + 1}).Deref().AsString();
            QString Sub = ScaleText(int64_t(A.Get({Row, C}).Deref().AsDouble()));
            if (!Name.isEmpty())
                Sub = Name + QStringLiteral(" (") + Sub + u')';
            AddItem(Item->Items, Item, Sub, -1,
                    std::make_unique<TMapMenuEntry>(Entry, -1, Caption + QStringLiteral(" [") + Sub + u']', Kind,
                                                    A.Get({Row, C + 2})));
        }
        return;
    }
    // A single row still supplies its dates; with no row at all, the null range takes their place.
    const Variant Dates = HasRows ? Rows.Array().Get({Rows.Array().LowBound(1), Rows.Array().LowBound(2) + 2})
                                  : NullRange();
    AddItem(menu_, nullptr, Caption, ImageIndex, std::make_unique<TMapMenuEntry>(Entry, Index, Caption, Kind, Dates));
}

// Returns quietly when there is no Description, leaving the menu as it is.
void TCalibrateMapLogic::Show()
{
    if (!Description)
        return;
    foreground_ = services_.OpenForeground ? services_.OpenForeground(Description.Get()) : nullptr;
    control_->Set_Color(8421504);
    control_->Set_DragCursor(101);
    control_->Set_ShowNavZones(true);

    TCalibrateMapItem* Choice = nullptr;
    {
        // Covers building the menu only. ShowBackgroundMap opens its own scope later, and its end
        // would hide the wait form for an outer one as well.
        TWaitScope Wait(services_.WaitForm);
        ClearMenu();
        for (int i = 0; i < GlobalMaps.size(); ++i)
            if (GlobalMaps[i])
                AddMapMenuItem(GlobalMaps[i].Get(), 33, i, mmkGlobalMap);
        if (!AlbumMapEntries) {
            ownAlbumEntries_.clear();
            if (services_.LoadAlbumMapEntries)
                services_.LoadAlbumMapEntries(ownAlbumEntries_);
            // From here on the pointer is set, so InitialChoice can dereference it, and another
            // Show does not load the entries again.
            AlbumMapEntries = &ownAlbumEntries_;
        }
        if (!AlbumMapEntries->isEmpty() && !menu_.empty())
            AddItem(menu_, nullptr, QStringLiteral("-"), -1, nullptr);
        for (int i = 0; i < AlbumMapEntries->size(); ++i)
            if ((*AlbumMapEntries)[i])
                AddMapMenuItem((*AlbumMapEntries)[i].Get(), 33, i, mmkAlbumMap);
        if (UseProjects) {
            if (!menu_.empty())
                AddItem(menu_, nullptr, QStringLiteral("-"), -1, nullptr);
            const QString Caption = QStringLiteral("Project <none>");
            // Starts without a map; ChooseItem fills in index, caption and entry once the user has
            // picked one.
            AddItem(menu_, nullptr, Caption, 34,
                    std::make_unique<TMapMenuEntry>(nullptr, -1, Caption, mmkProjectMap, Variant()));
        }
        InitialChoice(Choice);
    }
    // Reached only when the menu is empty, since InitialChoice falls back to the first item. With
    // UseProjects there is at least the project item, so this is not raised.
    if (!Choice)
        throw Exception(QString::fromLatin1(SNoBaseMapsForCalibration));
    if (!Choice->Items.empty())
        Choice = Choice->Items.front().get();
    ChooseItem(Choice);
    UpdateZoomButtons();
    Changed();
}

// The first menu item is the default. It is replaced only if the description has a positive EPSG
// code, the foreground has bounds, and the best map for that area is found in the menu.
void TCalibrateMapLogic::InitialChoice(TCalibrateMapItem*& Item)
{
    Item = menu_.empty() ? nullptr : menu_.front().get();
    if (!Item || Description->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG() <= 0)
        return;
    TMapBox Box;
    MapBoxClear(Box);
    GetMapObjectBounds(foreground_.Get(), Box);
    if (MapBoxIsEmpty(Box))
        return;
    ComPtr<IMapEntry> Best;
    FindBestMapForArea(GlobalMaps, *AlbumMapEntries, Box, Best, Reader);
    if (!Best)
        return;
    // Down to the first item without an entry: the global maps only, while there are any.
    for (auto& Candidate : menu_) {
        if (!Candidate->Entry)
            break;
        if (Candidate->Entry->Entry.Get() == Best.Get()) {
            Item = Candidate.get();
            return;
        }
    }
}

void TCalibrateMapLogic::ChooseItem(TCalibrateMapItem* Item)
{
    if (!Item || !Item->Choosable())
        return;
    TMapMenuEntry* E = Item->Entry.get();
    if (E->Kind == mmkProjectMap) {
        // The project chooser, on every click.
        int MapId = E->Index, ProjectId = 0;
        // Dismissing the chooser returns before anything has changed, so the current background
        // and ticks stay.
        if (!services_.ChooseProjectMap || !services_.ChooseProjectMap(MapId, ProjectId))
            return;
        // Kept so that the next click opens the chooser with this map selected.
        E->Index = MapId;
        QString Caption;
        ComPtr<IMapEntry> Entry = services_.ProjectMapEntry ? services_.ProjectMapEntry(MapId, ProjectId, Caption)
                                                            : nullptr;
        Item->Caption = Caption;
        E->Caption = Caption;
        E->Entry = Entry;
    }
    chosen_ = Item;
    Uncheck(menu_);
    Item->Checked = true;
    if (Item->Parent)
        Item->Parent->Checked = true;
    ShowBackgroundMap(E);
    // A project map that could not be opened leaves background_ null; the control has then been
    // cleared and no calibration starts.
    if (background_) {
        TMapBox Box;
        MapBoxClear(Box);
        GetMapObjectBounds(background_->GetMapObject().Get(), Box);
        control_->ZoomTo(Box, 0);
        StartCalibration();
    }
    UpdateZoomButtons();
    ScaleChanged();
    Changed();
}

void TCalibrateMapLogic::ShowBackgroundMap(TMapMenuEntry* E)
{
    TWaitScope Wait(services_.WaitForm);
    ComPtr<IMapEntry> New = E->Entry;
    // Editions of one map share the same IMapEntry, so E is compared too: going from "Auto" to an
    // edition must set a new map index. Choosing the same entry again keeps the loaded map.
    if (New.Get() != background_.Get() || E != lastMenuEntry_ || !New) {
        if (background_) {
            double Lat = 0, Lon = 0;
            if (services_.MapCenter)
                services_.MapCenter(Lat, Lon);
            // The old view is saved before ClearMaps, while the control still shows it; the map
            // object is released after the control has let go of it.
            background_->SetViewState(control_->Get_scale(), Lat, Lon);
            control_->ClearMaps();
            background_->ReleaseMapObject();
        } else {
            control_->ClearMaps();
        }
        if (New) {
            const ComPtr<IMapObject> Map = New->GetMapObject();
            control_->AddMap(Map.Get());
            control_->SetMultiMapIndex(Map.Get(), E->Dates.empty() ? -1 : E->Dates.front().MapIndex);
        }
    }
    background_ = New;
    lastMenuEntry_ = E;
    // The steps are read again for the map now shown. If the control gives no one-dimensional
    // array, the list stays empty.
    scales_.clear();
    const Variant Steps = control_->Get_ScaleSteps().Deref();
    if (Steps.IsArray() && Steps.Array().DimCount() == 1)
        for (int32_t i = Steps.Array().LowBound(1); i <= Steps.Array().HighBound(1); ++i)
            scales_.push_back(Steps.Array().Get({i}).Deref().AsInteger());
    control_->Refresh();
}

void TCalibrateMapLogic::StartCalibration()
{
    const ComPtr<IMapObject> Map = background_ ? background_->GetMapObject() : nullptr;
    if (!Map)
        return;
    // The background's system is set first, then the options, and the foreground comes last, so
    // calibration begins with everything in place.
    control_->SetCalibrateSystem(Map.Get());
    // The boxes' states are in force from the start, not only after a click.
    control_->Set_CalibrationAnchor(anchor_);
    control_->Set_CalibrationScaleLock(scaleLock_);
    control_->CalibrateMap(foreground_.Get());
    // Read back so that the slider shows the value the control actually uses.
    opacity_ = control_->Get_CalibrationOpacity();
}

void TCalibrateMapLogic::UpdateZoomButtons()
{
    if (!background_)
        return;
    const int32_t Scale = control_->Get_scale();
    // A smaller number is closer in. With limits 10000 and 200000 and a scale of 10000, zooming in
    // is disabled and zooming out enabled.
    zoomInEnabled_ = control_->Get_ScaleMin() < Scale;
    zoomOutEnabled_ = Scale < control_->Get_ScaleMax();
}

void TCalibrateMapLogic::ScaleChanged()
{
    const int32_t Scale = control_->Get_scale();
    // The caption is formatted again only when the number differs. This does not call Changed;
    // callers do that themselves when the whole view must follow.
    if (Scale != scaleValue_) {
        scaleValue_ = Scale;
        scaleCaption_ = ScaleText(Scale);
    }
}

void TCalibrateMapLogic::ChooseScale(int Scale)
{
    control_->Set_scale(Scale);
    // Reads the scale from the control rather than trusting the argument.
    ScaleChanged();
    UpdateZoomButtons();
    Changed();
}

void TCalibrateMapLogic::ZoomIn()
{
    control_->ZoomIn();
    ScaleChanged();
    UpdateZoomButtons();
    Changed();
}

void TCalibrateMapLogic::ZoomOut()
{
    control_->ZoomOut();
    ScaleChanged();
    UpdateZoomButtons();
    Changed();
}

// Tags 1 to 8 go clockwise from the upper left, and -1 fits the background. Other tags return
// without refreshing the view.
void TCalibrateMapLogic::Navigate(int Tag)
{
    switch (Tag) {
    case 1: control_->MoveLeftUp(); break;
    case 2: control_->MoveUp(); break;
    case 3: control_->MoveUpRight(); break;
    case 4: control_->MoveRight(); break;
    case 5: control_->MoveRightDown(); break;
    case 6: control_->MoveDown(); break;
    case 7: control_->MoveDownLeft(); break;
    case 8: control_->MoveLeft(); break;
    case -1: {
        TMapBox Box;
        MapBoxClear(Box);
        if (background_)
            GetMapObjectBounds(background_->GetMapObject().Get(), Box);
        // With no background or no bounds the zoom is skipped, but the view is still refreshed.
        if (!MapBoxIsEmpty(Box))
            control_->ZoomTo(Box, 0);
        break;
    }
    default: return;
    }
    ScaleChanged();
    UpdateZoomButtons();
    Changed();
}

void TCalibrateMapLogic::OpacityChanged(int Value)
{
    // Remembered so that the next UpdateView puts the slider back where the user left it.
    opacity_ = Value;
    control_->Set_CalibrationOpacity(Value);
}

void TCalibrateMapLogic::AnchorClicked(bool Checked)
{
    // Stored as well as sent, because StartCalibration applies it again for each new background
    // and after Reset.
    anchor_ = Checked;
    control_->Set_CalibrationAnchor(Checked);
}

void TCalibrateMapLogic::ScaleLockClicked(bool Checked)
{
    scaleLock_ = Checked;
    control_->Set_CalibrationScaleLock(Checked);
}

void TCalibrateMapLogic::Reset()
{
    // Ends the running calibration and ignores what it returns; StartCalibration then begins again
    // with the foreground map as opened.
    control_->EndCalibrate(true);
    StartCalibration();
    UpdateZoomButtons();
    Changed();
}

// Description changes only if the control returns a calibrated map with a configuration. On an
// error the wait scope ends before btnOkClick shows its message.
void TCalibrateMapLogic::Accept()
{
    TWaitScope Wait(services_.WaitForm);
    const ComPtr<IMapObject> Calibrated = control_->EndCalibrate(false);
    if (Calibrated)
        if (const ComPtr<IMapConfig> Config = Calibrated->Get_mapConfig())
            Description = Config->Get_MapSchema();
}

void TCalibrateMapLogic::Cancel()
{
    // The returned map is ignored, so Description stays as it was.
    control_->EndCalibrate(true);
}
