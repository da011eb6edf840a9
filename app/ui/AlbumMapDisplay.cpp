/*
 * Keeps the map selection menu, the choice made in it and the map shown in the control in step.
 * ReloadMaps shows the full path: load the lists, build the menu, select an entry, update the
 * display. Every selection ends in SelectMapClick, which stores the entry in choice_ and calls
 * UpdateMapDisplay; that method turns the choice into a map and swaps it in the control only when
 * the map or the entry differs from last time. UpdateMapDisplay can itself select a project map
 * and so run nested. Menu entries are compared by identity, and a rebuilt menu has new ones.
 */
#include "app/ui/AlbumMapDisplay.h"

#include "app/dialogs/CoordDialogs.h"

#include <QDate>
#include <QLocale>

#include <cmath>

const char* const SMapAutomatic = "Automatic";
const char* const SMapNone = "No map";
const char* const SMapGlobalNone = "Globale Karten: Keine";
const char* const SMapAlbumNone = "Album-Karten: Keine";
const char* const SMapProjectNone = "Projekt-Karten: Keine";
const char* const SMapProject = "Project";
const char* const SMapProjectNoneSel = "Project <none>";
const char* const SMapEditionAuto = "Auto";
const char* const SMapScaleCustom = "Scale...";

namespace {

constexpr int MapImage = 33;
constexpr int ProjectImage = 34;

std::shared_ptr<TMapMenuEntry> MakeEntry(IMapEntry* Entry, int Index, const QString& Caption, uint8_t Kind,
                                         const Variant& Dates = Variant())
{
    return std::make_shared<TMapMenuEntry>(Entry, Index, Caption, Kind, Dates);
}

TMapMenuItem Item(const QString& Caption, std::shared_ptr<TMapMenuEntry> Entry, int Image, bool Clickable)
{
    TMapMenuItem I;
    I.Caption = Caption;
    I.Entry = std::move(Entry);
    I.ImageIndex = Image;
    I.Clickable = Clickable;
    return I;
}

TMapMenuItem Separator()
{
    TMapMenuItem I;
    I.Caption = QStringLiteral("-");
    I.Separator = true;
    return I;
}

// "1:" and the scale with the user's thousands separators.
QString ScaleText(double Scale)
{
    // The scale is rounded to a whole number first: 25000.4 gives "1:25,000" in an English locale.
    return QStringLiteral("1:") + QLocale().toString(qlonglong(std::llround(Scale)));
}

// "dd/mm/yyyy" with the user's date separator.
QString DateText(double Date)
{
    // Only the separator comes from the locale, as the first character of its short format that is
    // not a letter; the order stays day, month, year. A format of letters alone leaves the slash.
    const QString Short = QLocale().dateFormat(QLocale::ShortFormat);
    QChar Sep = QLatin1Char('/');
    for (QChar C : Short)
        if (!C.isLetter()) {
            Sep = C;
            break;
        }
    // Dates count days from 30 December 1899, and floor drops the time of day: 36526.75 is 1
    // January 2000.
    const QDate D = QDate(1899, 12, 30).addDays(qint64(std::floor(Date)));
    return D.toString(QStringLiteral("dd%1MM%1yyyy").arg(Sep));
}

void ZoomToArea(IKorMapControl* Control, const TMapBox& Box)
{
    // A box with practically no extent in both directions, such as that of a single picture,
    // counts as a point and passes 100 instead of 0. A box that is thin in one direction only is
    // still zoomed as an area.
    const bool Point = std::abs(Box.maxX - Box.minX) <= 1e-5 && std::abs(Box.maxY - Box.minY) <= 1e-5;
    Control->ZoomTo(Box, Point ? 100 : 0);
}

void Uncheck(std::vector<TMapMenuItem>& Items)
{
    // Editions sit one level below their map's item, so the sub-items have to be cleared as well.
    for (TMapMenuItem& I : Items) {
        I.Checked = false;
        Uncheck(I.Items);
    }
}

} // namespace

TMapBox TAlbumMapDisplay::EmptyBox()
{
    TMapBox Box{};
    MapBoxClear(Box);
    return Box;
}

void TAlbumMapDisplay::ReloadAlbumMaps()
{
    // The control is not touched here. With FMapEntry null, the next UpdateMapDisplay cannot take
    // the map as unchanged; it clears the control and loads anew, unless the panel is rolled up.
    FMapEntry = nullptr;
    FFixedMapEntry = nullptr;
    FAlbumMapEntries.clear();
    FSelectedProjectMapEntries.clear();
    FMapProjectEntries.clear();
    FMapProjectId = -1;
    FMapProjectMapId = -1;
    host_.LoadAlbumMaps(FAlbumMapEntries);
}

void TAlbumMapDisplay::AddMapMenuItem(IMapEntry* Entry, std::vector<TMapMenuItem>& Parent, int ImageIndex, int Index,
                                      uint8_t Kind)
{
    const QString Caption = Entry->GetName();
    Variant Config;
    bool Several = false;
    if (ComPtr<IMapConfig> MapConfig = Entry->GetMapConfig())
        Several = MapConfig->MultiMapConfig(Config);
    // The table has one row per edition, and its columns are, from the lower bound on, the scale,
    // the name and the date ranges. The bounds are read from the array, so it need not start at 0.
    const bool IsTable = Config.IsArray() && Config.Array().DimCount() == 2;
    TMapMenuItem I = Item(Caption, nullptr, ImageIndex, true);
    if (Several && IsTable && Config.Array().HighBound(1) > Config.Array().LowBound(1)) {
        const SafeArray& Rows = Config.Array();
        const int32_t Col = Rows.LowBound(2);
        // The map's own item only opens the submenu, so it holds no map entry. It still carries
        // Index, by which FindItem finds it; SelectMapMenuEntry then goes down to the first
        // sub-item.
        I.Clickable = false;
        I.Entry = MakeEntry(nullptr, Index, Caption, Kind);
        const QString Auto = QString::fromLatin1(SMapEditionAuto);
        // "Auto" gets no dates, and for an entry without dates UpdateMapDisplay passes -1 as the
        // sub-map index.
        I.Items.push_back(Item(Auto, MakeEntry(Entry, -1, Caption + QStringLiteral(" [") + Auto + QStringLiteral("]"), Kind),
                               -1, true));
        I.Items.push_back(Separator());
        for (int32_t Row = Rows.LowBound(1); Row <= Rows.HighBound(1); ++Row) {
            // A row with scale 50000 and name "North" reads "North (1:50,000)" in an English
            // locale, and the entry's caption puts that in brackets after the map's name. Without
            // a name the scale stands alone.
            QString Sub = ScaleText(Rows.Get({Row, Col}).Deref().AsDouble());
            const QString Name = Rows.Get({Row, Col + 1}).Deref().AsString();
            if (!Name.isEmpty())
                Sub = Name + QStringLiteral(" (") + Sub + QStringLiteral(")");
            I.Items.push_back(Item(Sub,
                                   MakeEntry(Entry, -1, Caption + QStringLiteral(" [") + Sub + QStringLiteral("]"), Kind,
                                             Rows.Get({Row, Col + 2})),
                                   -1, true));
        }
    } else {
        Variant Dates;
        // A table with a single row needs no submenu: its date ranges go straight to the map's
        // item.
        if (IsTable)
            Dates = Config.Array().Get({Config.Array().LowBound(1), Config.Array().LowBound(2) + 2});
        else {
            // A single edition without a table: one range (0, 0) on sub-map 0.
            SafeArray Range = SafeArray::Create1(VT_VARIANT, 0, 2);
            Range.Put({0}, Variant(0.0));
            Range.Put({1}, Variant(0.0));
            Range.Put({2}, Variant(int32_t(0)));
            SafeArray List = SafeArray::Create1(VT_VARIANT, 0, 0);
            List.Put({0}, Variant(std::move(Range)));
            Dates = Variant(std::move(List));
        }
        I.Entry = MakeEntry(Entry, Index, Caption, Kind, Dates);
    }
    Parent.push_back(std::move(I));
}

void TAlbumMapDisplay::AddMapList(const TMapEntryList& List, uint8_t Kind, const char* NoneText)
{
    // The position in the list becomes the Index under which SelectMapMenuEntry looks for the
    // item.
    for (qsizetype i = 0; i < List.size(); ++i)
        AddMapMenuItem(List[i].Get(), menu_, MapImage, int(i), Kind);
    if (List.isEmpty()) {
        const QString Caption = QString::fromUtf8(NoneText);
        TMapMenuItem I = Item(Caption, MakeEntry(nullptr, -1, Caption, Kind), -1, false);
        // Being disabled keeps this placeholder out of FindItem.
        I.Enabled = false;
        menu_.push_back(std::move(I));
    }
}

// Reloads the project lists and builds all menu items anew. "Automatic" is checked whatever
// choice_ holds, because the old choice belongs to the discarded items; a selection has to follow
// to bring the two together.
void TAlbumMapDisplay::BuildMapSelectMenu()
{
    const bool UseProjects = host_.UseProjects();
    const bool ProjectPage = UseProjects && host_.ProjectPageActive();
    FSelectedProjectMapEntries.clear();
    if (ProjectPage && host_.SelectedProjectId() >= 0)
        host_.LoadProjectMaps(host_.SelectedProjectId(), FSelectedProjectMapEntries);
    FMapProjectEntries.clear();
    // The map project supplies the maps when one is set already or when the selected project has
    // none of its own. In the second case FindMapProject looks for one: if project 12 has no maps
    // and the search gives 5, the maps of 5 are listed below the chooser.
    if (UseProjects && (FMapProjectId >= 0 || FSelectedProjectMapEntries.isEmpty())) {
        if (FMapProjectId < 0 && ProjectPage && host_.SelectedProjectId() >= 0) {
            FMapProjectId = host_.FindMapProject(host_.SelectedProjectId());
            FMapProjectMapId = -1;
        }
        if (FMapProjectId >= 0)
            host_.LoadProjectMaps(FMapProjectId, FMapProjectEntries);
    }

    menu_.clear();
    const QString Automatic = QString::fromLatin1(SMapAutomatic);
    const QString NoMap = QString::fromLatin1(SMapNone);
    menu_.push_back(Item(Automatic, MakeEntry(nullptr, 0, Automatic, mmkGlobalMap), MapImage, true));
    menu_.back().Checked = true;
    menu_.push_back(Item(NoMap, MakeEntry(nullptr, -1, NoMap, mmkGlobalMap), MapImage, true));
    menu_.push_back(Separator());
    AddMapList(host_.GlobalMaps(), mmkGlobalMap, SMapGlobalNone);
    menu_.push_back(Separator());
    AddMapList(FAlbumMapEntries, mmkAlbumMap, SMapAlbumNone);
    if (UseProjects) {
        if (ProjectPage) {
            menu_.push_back(Separator());
            // The selected project's maps have to come before the chooser and those of the map
            // project after it, since FindItem tells the two groups apart by that position alone.
            AddMapList(FSelectedProjectMapEntries, mmkProjectMap, SMapProjectNone);
        }
        menu_.push_back(Separator());
        QString Caption = QString::fromLatin1(SMapProjectNoneSel);
        QString Name;
        if (FMapProjectId >= 0 && host_.ProjectName(FMapProjectId, Name))
            Caption = QString::fromLatin1(SMapProject) + QStringLiteral(" <") + Name + QStringLiteral(">");
        menu_.push_back(Item(Caption, MakeEntry(nullptr, -1, Caption, mmkProjectChooser), ProjectImage, true));
        for (qsizetype i = 0; i < FMapProjectEntries.size(); ++i)
            AddMapMenuItem(FMapProjectEntries[i].Get(), menu_, MapImage, int(i), mmkProjectMap);
    }
    host_.MenusChanged();
}

void TAlbumMapDisplay::SaveView()
{
    IKorMapControl* Control = host_.MapControl();
    // Has to run while the control still shows FMapEntry, as the scale and the centre are read
    // from the control. Without a map or a control there is nothing to save.
    if (!FMapEntry || !Control)
        return;
    int Width = 0, Height = 0;
    host_.MapViewSize(Width, Height);
    double Latitude = 0, Longitude = 0;
    GetMapCenterWGS84(Control, Width, Height, Latitude, Longitude);
    FMapEntry->SetViewState(Control->Get_scale(), Latitude, Longitude);
}

void TAlbumMapDisplay::SaveViewAndRelease()
{
    IKorMapControl* Control = host_.MapControl();
    // The view is saved before ClearMaps, and the control lets go of the map before its object is
    // released. FMapEntry itself stays set; the caller resets it.
    SaveView();
    if (Control)
        Control->ClearMaps();
    if (FMapEntry)
        FMapEntry->ReleaseMapObject();
    host_.MapChanged();
}

// True means that a selection was made and that a nested UpdateMapDisplay has already run, so the
// caller must return at once and not go on with its older choice. A preferred map that is not in
// the list leaves the first entry chosen.
bool TAlbumMapDisplay::SelectProjectMap(int ProjectId, const TMapEntryList& Entries, int PreferredMapId)
{
    if (ProjectId < 0 || Entries.isEmpty())
        return false;
    ComPtr<IMapEntry> Chosen = Entries.first();
    if (PreferredMapId >= 0)
        for (const ComPtr<IMapEntry>& E : Entries)
            if (ComPtr<IOrvelaMap> Map = E->GetAlbumMap(); Map && Map->GetId() == PreferredMapId) {
                Chosen = E;
                break;
            }
    SelectMapMenuEntry(QString(), Chosen->GetAlbumMap().Get(), ProjectId);
    return true;
}

void TAlbumMapDisplay::UpdateMapDisplay()
{
    IKorMapControl* Control = host_.MapControl();
    if (host_.MapPanelRolled()) {
        // A rolled-up panel holds no map object. choice_ stays, so the first update after
        // unrolling loads the map again and restores its saved view.
        if (FMapEntry) {
            SaveViewAndRelease();
            FMapEntry = nullptr;
            FFixedMapEntry = nullptr;
        }
        return;
    }

    TMapBox Area = EmptyBox();
    TMapBox RouteBox = EmptyBox();
    const bool HasRoute = host_.RouteArea(RouteBox);
    if (HasRoute)
        Area = RouteBox;
    const std::vector<TDoublePoint> Positions = host_.PicturePositions();
    for (const TDoublePoint& P : Positions)
        MapBoxExtend(Area, TLatitude(P.Y), TLongitude(P.X));

    // A copy, because the selections below replace choice_ and rebuilding the menu drops its
    // entries.
    const std::shared_ptr<TMapMenuEntry> E = choice_;
    ComPtr<IMapEntry> Map;
    if (E) {
        switch (E->Kind) {
        case mmkGlobalMap:
            // Entry is tested before Index because the first global map has Index 0 just like
            // "Automatic"; only the latter has no Entry. "No map" is left with Index -1.
            if (E->Entry) {
                Map = E->Entry;
                FFixedMapEntry = Map;
            } else if (E->Index == 0) {
                if (host_.UseProjects() && FProjectSelectionChanged && host_.ProjectPageActive()) {
                    // Cleared before the attempts: if the project map has no menu item, the
                    // selection falls back to "Automatic" and comes through here again, which
                    // would otherwise repeat without end.
                    FProjectSelectionChanged = false;
                    if (SelectProjectMap(host_.SelectedProjectId(), FSelectedProjectMapEntries, -1))
                        return;
                    if (SelectProjectMap(FMapProjectId, FMapProjectEntries, FMapProjectMapId))
                        return;
                }
                FindBestMapForArea(host_.GlobalMaps(), FAlbumMapEntries, Area, Map, nullptr);
                // FFixedMapEntry names a global or album map picked by hand; for an automatic
                // choice it is empty.
                FFixedMapEntry = nullptr;
            } else {
                FFixedMapEntry = nullptr;
            }
            break;
        case mmkAlbumMap:
            Map = E->Entry;
            FFixedMapEntry = Map;
            break;
        case mmkProjectMap:
            Map = E->Entry;
            FFixedMapEntry = nullptr;
            break;
        case mmkProjectChooser:
            // The rebuild loads the maps of the project just chosen into FMapProjectEntries, which
            // the next line needs.
            BuildMapSelectMenu();
            if (SelectProjectMap(FMapProjectId, FMapProjectEntries, FMapProjectMapId))
                return;
            break;
        default:
            break;
        }
    }

    // The entry is compared as well as the map, because the editions of one map share the same
    // IMapEntry and differ only in their menu entry. Without a map the result is false, so the
    // control is cleared again.
    const bool Same = Map && Map.Get() == FMapEntry.Get() && E == FLastMapChoice;
    if (!Same) {
        if (FMapEntry)
            SaveViewAndRelease();
        else if (Control)
            Control->ClearMaps();
        host_.MapChanged();
        FMapEntry = nullptr;
        if (Map && Control) {
            ComPtr<IMapObject> Object = Map->GetMapObject();
            Control->AddMap(Object.Get());
            if (E)
                Control->SetMultiMapIndex(Object.Get(), E->Dates.empty() ? -1 : E->Dates.front().MapIndex);
            int Scale = 0;
            double Latitude = 0, Longitude = 0;
            // A map shown before returns to its saved scale and centre; otherwise the whole map is
            // fitted.
            if (Map->GetViewState(nullptr, Scale, Latitude, Longitude)) {
                Control->Set_scale(Scale);
                Control->MoveTo(Latitude, Longitude, true);
            } else {
                TMapBox Box{};
                if (GetMapObjectBounds(Object.Get(), Box))
                    ZoomToArea(Control, Box);
            }
        }
        // The slider needs at least two ranges and spans from the earliest start to the latest
        // end, gaps included. Ranges 36526 to 36891 and 37000 to 37256 give first day 36526 and
        // 730 days.
        if (E && E->Dates.size() >= 2) {
            FMapDates = E->Dates;
            double First = FMapDates.front().FromDate, Last = FMapDates.front().ToDate;
            for (const TMapDateRange& R : FMapDates) {
                First = std::min(First, R.FromDate);
                Last = std::max(Last, R.ToDate);
            }
            sliderFirstDay_ = int(std::floor(First));
            host_.ShowDateSlider(host_.MapClientVisible(), sliderFirstDay_, int(std::floor(Last)) - sliderFirstDay_,
                                 DateText(First), DateText(Last));
        } else {
            FMapDates.clear();
            host_.ShowDateSlider(false, 0, 0, QString(), QString());
        }
    }
    FMapEntry = Map;
    FLastMapChoice = E;
    BuildScaleMenu();

    // Runs even when the map is unchanged, and after the saved view was restored, so with tracking
    // on the pictures and the route decide the section.
    if (FMapEntry && Control && host_.AutoTracking()) {
        TMapBox Tracked = EmptyBox();
        for (const TDoublePoint& P : Positions)
            MapBoxExtend(Tracked, TLatitude(P.Y), TLongitude(P.X));
        if (HasRoute)
            MapBoxUnion(Tracked, RouteBox, Tracked);
        if (!MapBoxIsEmpty(Tracked)) {
            // The extent is taken before the edges move, so both sides get the same margin of a
            // tenth: 10 to 12 becomes 9.8 to 12.2. A single point has no extent and stays a point
            // for ZoomToArea.
            const double W = Tracked.maxX - Tracked.minX, H = Tracked.maxY - Tracked.minY;
            Tracked.minX -= W * 0.1;
            Tracked.maxX += W * 0.1;
            Tracked.minY -= H * 0.1;
            Tracked.maxY += H * 0.1;
            ZoomToArea(Control, Tracked);
        }
    }
    host_.Repaint();
}

// Reads the steps from the control after each map choice. Without a control, or without a
// one-dimensional array of steps, only the separator and "Scale..." remain.
void TAlbumMapDisplay::BuildScaleMenu()
{
    scaleMenu_.clear();
    if (IKorMapControl* Control = host_.MapControl()) {
        const Variant Steps = Control->Get_ScaleSteps().Deref();
        if (Steps.IsArray() && Steps.Array().DimCount() == 1)
            for (int32_t i = Steps.Array().LowBound(1); i <= Steps.Array().HighBound(1); ++i) {
                const double Value = Steps.Array().Get({i}).Deref().AsDouble();
                scaleMenu_.push_back({ScaleText(Value), int(std::llround(Value)), false});
            }
    }
    scaleMenu_.push_back({QStringLiteral("-"), 0, true});
    scaleMenu_.push_back({QString::fromLatin1(SMapScaleCustom), 0, false});
}

void TAlbumMapDisplay::ReleaseMap()
{
    IKorMapControl* Control = host_.MapControl();
    // Comes first, as it needs both FMapEntry and the map still in the control.
    SaveView();
    if (FMapEntry)
        FMapEntry->ReleaseMapObject();
    FMapEntry = nullptr;
    FFixedMapEntry = nullptr;
    if (Control)
        Control->ClearMaps();
    host_.MapChanged();
    FAlbumMapEntries.clear();
    FSelectedProjectMapEntries.clear();
    FMapProjectEntries.clear();
    menu_.clear();
    // With no choice, UpdateMapDisplay shows no map until the menu is built and an entry selected
    // again, as ReloadMaps does.
    choice_ = nullptr;
    FLastMapChoice = nullptr;
    host_.MenusChanged();
}

void TAlbumMapDisplay::ReloadMaps()
{
    ReloadAlbumMaps();
    BuildMapSelectMenu();
    // Nothing is named, so the first item, "Automatic", is selected, which already updates the
    // display. If that found a map, the call below sees it as unchanged and does not load it
    // again.
    SelectMapMenuEntry(QString(), nullptr, -1);
    UpdateMapDisplay();
}

// Searches the top level only. The pointer goes into menu_ and is valid until the menu is rebuilt.
TMapMenuItem* TAlbumMapDisplay::FindItem(uint8_t Kind, int Index)
{
    // Project maps of the map project follow the chooser.
    bool AfterChooser = false;
    const bool WantAfter = Kind == mmkProjectMap && FMapProjectId >= 0;
    for (TMapMenuItem& I : menu_) {
        if (I.Entry && I.Entry->Kind == mmkProjectChooser)
            AfterChooser = true;
        if (!I.Entry || I.Separator || !I.Enabled || I.Entry->Kind != Kind || I.Entry->Index != Index)
            continue;
        if (Kind == mmkProjectMap && AfterChooser != WantAfter)
            continue;
        return &I;
    }
    return nullptr;
}

// Looks up the map in the list its menu items were built from, then the item by its position
// there. Album maps are matched by id, not by pointer. The loops do not stop at a match, so among
// several the last one with an item wins.
void TAlbumMapDisplay::SelectMapMenuEntry(const QString& FileName, IOrvelaMap* AlbumMap, int ProjectId)
{
    TMapMenuItem* Wanted = nullptr;
    if (!AlbumMap && ProjectId == -1) {
        const TMapEntryList Global = host_.GlobalMaps();
        for (qsizetype i = 0; i < Global.size(); ++i)
            if (!FileName.isEmpty() && Global[i]->GetFileName().compare(FileName, Qt::CaseInsensitive) == 0)
                if (TMapMenuItem* I = FindItem(mmkGlobalMap, int(i)))
                    Wanted = I;
    } else if (AlbumMap && ProjectId == -1) {
        for (qsizetype i = 0; i < FAlbumMapEntries.size(); ++i)
            if (ComPtr<IOrvelaMap> M = FAlbumMapEntries[i]->GetAlbumMap(); M && M->GetId() == AlbumMap->GetId())
                if (TMapMenuItem* I = FindItem(mmkAlbumMap, int(i)))
                    Wanted = I;
    } else if (AlbumMap) {
        const TMapEntryList& List = FMapProjectId < 0 ? FSelectedProjectMapEntries : FMapProjectEntries;
        for (qsizetype i = 0; i < List.size(); ++i)
            if (ComPtr<IOrvelaMap> M = List[i]->GetAlbumMap(); M && M->GetId() == AlbumMap->GetId())
                if (TMapMenuItem* I = FindItem(mmkProjectMap, int(i)))
                    Wanted = I;
        if (Wanted && Wanted->Entry)
            Wanted->Entry->Index = ProjectId;
    }
    // A map that is not found falls back to "Automatic"; an empty menu selects nothing.
    if (!Wanted && !menu_.empty())
        Wanted = &menu_.front();
    if (Wanted && !Wanted->Items.empty())
        Wanted = &Wanted->Items.front();
    if (!Wanted || !Wanted->Clickable)
        return;
    // Holds the entry itself, since the click can rebuild menu_ and leave Wanted pointing at a
    // destroyed item.
    const std::shared_ptr<TMapMenuEntry> Entry = Wanted->Entry;
    pickedProject_ = AlbumMap && ProjectId >= 0;
    // Clears the flag on every way out, exceptions included. While it is set, SelectMapClick does
    // not open the project dialog.
    struct Reset {
        bool& Flag;
        ~Reset() { Flag = false; }
    } ResetTag{pickedProject_};
    SelectMapClick(Entry);
}

void TAlbumMapDisplay::SelectMapClick(const std::shared_ptr<TMapMenuEntry>& Entry)
{
    if (!Entry)
        return;
    if (Entry->Kind == mmkProjectChooser && !pickedProject_) {
        int ProjectId = -1, MapIndex = -1;
        // Cancel leaves the choice, the check marks and the shown map as they were.
        if (!host_.ChooseProject(FMapProjectId, ProjectId, MapIndex))
            return;
        QString Name;
        if (host_.ProjectName(ProjectId, Name)) {
            FMapProjectId = ProjectId;
            FMapProjectMapId = MapIndex;
            Entry->Caption = QString::fromLatin1(SMapProject) + QStringLiteral(" <") + Name + QStringLiteral(">");
        } else {
            FMapProjectId = -1;
            FMapProjectMapId = -1;
            Entry->Caption = QString::fromLatin1(SMapProjectNoneSel);
        }
    }
    choice_ = Entry;
    // Check marks: the chosen item and, for an edition, its map's item.
    Uncheck(menu_);
    for (TMapMenuItem& I : menu_) {
        // Matched by identity, so an entry from an earlier menu gets no check mark here.
        if (I.Entry == Entry) {
            I.Checked = true;
            if (Entry->Kind == mmkProjectChooser)
                I.Caption = Entry->Caption;
        }
        for (TMapMenuItem& Sub : I.Items)
            if (Sub.Entry == Entry) {
                Sub.Checked = true;
                I.Checked = true;
            }
    }
    host_.MenusChanged();
    // Comes last because it reads choice_ and may rebuild the menu, discarding the marks set
    // above.
    UpdateMapDisplay();
}

bool TAlbumMapDisplay::DateSliderChanged(int Position, QString& Current)
{
    // The position counts days from the slider's start: with first day 36526, position 10 is day
    // 36536 and Current becomes "(11/01/2000)" where the separator is a slash.
    const double Date = double(sliderFirstDay_ + Position);
    const int Row = FindMapDateIndex(FMapDates, Date);
    IKorMapControl* Control = host_.MapControl();
    if (Row < 0 || !Control)
        return false; // a date that no edition covers leaves the map as it is
    // The section is remembered before the sub-map is switched and put back afterwards, so the
    // user sees the same place in the other edition. The scale is set first and the exact scales
    // and position after it, so these have the last word.
    const double PosX = Control->Get_MapPosX(), PosY = Control->Get_MapPosY();
    const double ScaleX = Control->Get_MapScaleX(), ScaleY = Control->Get_MapScaleY();
    const int Scale = Control->Get_scale();
    if (ComPtr<IMapObject> First = Control->GetMap(0))
        Control->SetMultiMapIndex(First.Get(), FMapDates[size_t(Row)].MapIndex);
    Current = QStringLiteral("(") + DateText(Date) + QStringLiteral(")");
    Control->Set_scale(Scale);
    Control->Set_MapScaleX(ScaleX);
    Control->Set_MapScaleY(ScaleY);
    Control->Set_MapPosX(PosX);
    Control->Set_MapPosY(PosY);
    host_.MapChanged();
    host_.Repaint();
    return true;
}

void TAlbumMapDisplay::ProjectSelectionChanged()
{
    // Only notes the change. It takes effect at the next UpdateMapDisplay with "Automatic" on the
    // project page; BuildMapSelectMenu has to run before that, as it loads the new project's maps
    // and, with the map project reset to -1, searches for one again.
    FProjectSelectionChanged = true;
    FMapProjectId = -1;
    FMapProjectMapId = -1;
}
