/*
 * Lets the user edit the map section settings of a composition item in a three-page dialog and
 * writes them back as XML on OK. The logic class works on its own config object: Load fills it and
 * the selection lists, the Select and Set methods change it, and Ok alone stores it in the item,
 * so Cancel drops the edits. The dialog forwards widget signals to the logic and redraws from it.
 * Both share the Loading flag, which must be true whenever widgets or lists are filled by code,
 * otherwise the filling would be taken for user input.
 */
#include "app/dialogs/EditMapCoverDlg.h"

#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/DialogButtons.h"
#include "common/base/XValueText.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/widgets/StructureDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char* const SZeroItems = "Bitte wählen sie für die Anzahl der Elemente des Kartenausschnitt eine Zahl ungleich 0.";

// An option that was never set, empty or null, counts as off.
bool OptionOn(IOrvelaDatabase* Album, const char* Name)
{
    const Variant value = Album->GetOption(QString::fromLatin1(Name));
    if (value.IsEmpty() || value.IsNull())
        return false;
    return value.AsBoolean();
}

// Clearing the filter first makes the given property the sole criterion. Callers test the result,
// since a stored UUID or identifier may no longer match a project. FindAlbumMap and FindRoute work
// the same way.
ComPtr<IOrvelaProject> FindProject(IOrvelaDatabase* Album, const QString& Property, const Variant& Value)
{
    ComPtr<IOrvelaProjects> projects = Album->GetProjects();
    projects->GetFilter()->Clear();
    projects->GetFilter()->SetProperty(Property, Value);
    return projects->First();
}

ComPtr<IOrvelaMap> FindAlbumMap(IOrvelaDatabase* Album, const QString& Property, const Variant& Value)
{
    ComPtr<IOrvelaMaps> maps = Album->GetMaps();
    maps->GetFilter()->Clear();
    maps->GetFilter()->SetProperty(Property, Value);
    return maps->First();
}

ComPtr<IOrvelaRoute> FindRoute(IOrvelaDatabase* Album, const QString& Property, const Variant& Value)
{
    ComPtr<IOrvelaRoutes> routes = Album->GetRoutes();
    routes->GetFilter()->Clear();
    routes->GetFilter()->SetProperty(Property, Value);
    return routes->First();
}

// Day counts from 30 December 1899, the zero day of OLE dates, and floor drops the time of day:
// 2.75 becomes 2 and gives 1 January 1900. The result follows the short date format of the user's
// locale.
QString DayText(const Variant& Day)
{
    return QLocale().toString(QDate(1899, 12, 30).addDays(qint64(std::floor(Day.AsDouble()))),
                              QLocale::ShortFormat);
}

} // namespace

// The scale is rounded to a whole number and grouped by locale. In an English locale 24999.6 with
// the name "Hiking" gives "Hiking (1:25,000)", and without a name just "1:25,000".
QString ScaleItemText(const Variant& Scale, const QString& Name)
{
    const QString scale = QStringLiteral("1:") + QLocale().toString(qlonglong(std::llround(Scale.AsDouble())));
    return Name.isEmpty() ? scale : Name + QStringLiteral(" (") + scale + u')';
}

QString SpanItemText(const Variant& FirstDay, const Variant& LastDay)
{
    // Anything that is neither a number nor a date counts as 0 here, so a span without usable days
    // ends up in the test below.
    const double first = VarIsNumeric(FirstDay) || FirstDay.VarType() == VT_DATE ? FirstDay.AsDouble() : 0;
    const double last = VarIsNumeric(LastDay) || LastDay.VarType() == VT_DATE ? LastDay.AsDouble() : 0;
    // Both days at 0 mean that no span is known, so the entry gets an empty text instead of two
    // dates in 1899. One day other than 0 is enough to show the range.
    if (first == 0 && last == 0)
        return QString();
    return QStringLiteral("(%1 - %2)").arg(DayText(FirstDay), DayText(LastDay));
}

TEditMapCoverLogic::TEditMapCoverLogic(IOrvelaDatabase* Album, bool IncludeGlobalMaps, const TMapEntryList& MapList,
                                       IOrvelaCompositionItem* Item, const TMapEntryList& GlobalMaps,
                                       TPresentationEditServices& Services)
    : album_(Album), includeGlobal_(IncludeGlobalMaps), mapList_(MapList), globalMaps_(GlobalMaps), item_(Item),
      services_(Services)
{
}

// Must run before the dialog is shown, because the other methods rely on config_ and the lists
// built here. Loading stays true throughout, so that the list builders neither preselect the first
// entry nor write to the settings they are reading.
void TEditMapCoverLogic::Load()
{
    Loading = true;
    readOnly_ = album_->IsReadOnly();
    useRoutes_ = OptionOn(album_.Get(), "UseRoutes");
    useProjects_ = OptionOn(album_.Get(), "UseProjects");
    config_ = std::make_unique<TCoverConfig>(item_->GetConfig(MapSectionConfigKey), ctMapSection);
    // BuildMapList and the code after it read the map section settings, so the content type has to
    // be set before them.
    if (!config_->MapSection)
        config_->SetContentType(ctMapSection);
    BuildMapList();
    if (mapIndex_ >= 0) {
        BuildScaleList();
        // Looks for the scale and span that hold the stored map index. If the first scale holds
        // the indexes 0 to 2 and the second 3 to 5, a stored 4 gives scaleIndex_ 1 and spanIndex_
        // 1. Without a match both stay at -1 and nothing is selected. The inner break leaves one
        // loop; the test of spanIndex_ ends the outer one.
        for (int s = 0; s < scales_.size() && spanIndex_ < 0; ++s) {
            const SafeArray& list = scales_[s].SubMaps.Array();
            for (int32_t i = list.LowBound(1); i <= list.HighBound(1); ++i) {
                const SafeArray& sub = list.Get({i}).Array();
                if (sub.Get({sub.LowBound(1) + 2}).AsInteger() == Settings().MapIndex) {
                    scaleIndex_ = s;
                    // Has to come before spanIndex_ is set, because BuildSpanList resets it to -1.
                    BuildSpanList();
                    // The array may start at any lower bound, while the list position counts from
                    // 0.
                    spanIndex_ = int(i - list.LowBound(1));
                    break;
                }
            }
        }
    }
    const TMapSectionSettings& settings = Settings();
    // The order of the tests decides when several settings are present: "until next" wins over
    // "all", and the number counts only when both flags are off. A number of 0 then means no
    // items.
    itemsNumber_ = settings.NextItems;
    if (settings.NextMapOrCover)
        itemsChoice_ = icUntilNext;
    else if (settings.ShowAllItems)
        itemsChoice_ = icAll;
    else if (settings.NextItems == 0)
        itemsChoice_ = icNone;
    else
        itemsChoice_ = icNext;
    Loading = false;
}

// Applies the same test as the last case in Load, so stored settings with a number other than 0
// and both flags off start with the "next" choice. Any other stored state leaves the choice as it
// is.
void TEditMapCoverLogic::FirstActivate()
{
    if (Settings().NextItems != 0 && !Settings().NextMapOrCover && !Settings().ShowAllItems)
        itemsChoice_ = icNext;
}

// Builds the list in a fixed order: "Automatic", global maps, album maps, a project entry if there
// is one, and the "Project..." marker last. mapIndex_ starts at "Automatic" and moves to the entry
// that matches the stored map type: 1 compares the file name, 2 the map UUID, 3 the project and
// map UUIDs. If several entries match, the last one wins.
void TEditMapCoverLogic::BuildMapList()
{
    maps_.clear();
    maps_.append({QStringLiteral("Automatic"), mkAutomatic, nullptr});
    mapIndex_ = 0;
    const TMapSectionSettings& settings = Settings();
    if (includeGlobal_)
        for (const ComPtr<IMapEntry>& entry : globalMaps_) {
            maps_.append({entry->GetName(), mkEntry, entry});
            // File names are compared without regard to case, so a path stored in another spelling
            // still finds its map.
            if (settings.MapType == 1 && entry->GetFileName().compare(settings.MapFile, Qt::CaseInsensitive) == 0)
                mapIndex_ = maps_.size() - 1;
        }
    for (const ComPtr<IMapEntry>& entry : mapList_) {
        maps_.append({entry->GetName(), mkEntry, entry});
        // An entry need not have an album map, so the pointer is tested before its identifier is
        // read.
        const ComPtr<IOrvelaMap> map = entry->GetAlbumMap();
        if (settings.MapType == 2 && map && map->GetIdentifier() == settings.MapUuid)
            mapIndex_ = maps_.size() - 1;
    }
    if (!useProjects_)
        return;
    // The marker must be in the list before BuildProjectEntry runs, as that inserts the project
    // entry directly in front of the last item.
    maps_.append({QStringLiteral("Project..."), mkProjectMarker, nullptr});
    if (settings.MapType != 3)
        return;
    // The settings hold UUIDs, but a category node works with database ids, so project and map are
    // looked up first. If either is gone, "Automatic" stays selected.
    try {
        const ComPtr<IOrvelaProject> project =
            FindProject(album_.Get(), QStringLiteral("UUID"), Variant(settings.PrjUuid.ToString()));
        const ComPtr<IOrvelaMap> map =
            FindAlbumMap(album_.Get(), QStringLiteral("UUID"), Variant(settings.MapUuid.ToString()));
        if (!project || !map)
            return;
        TCategoryNodeData choice;
        // Node kind 6 is a map within a project: ObjectId carries the map and OwnerId the project,
        // which is how BuildProjectEntry reads them back.
        InitCategoryNodeData(6, 2, map->GetId(), -1, QString(), choice);
        choice.OwnerId = project->GetId();
        if (BuildProjectEntry(choice))
            mapIndex_ = ProjectEntryIndex();
    } catch (const Exception&) {
        // A project that cannot be rebuilt leaves "Automatic".
    }
}

// The list holds at most one project entry, because BuildProjectEntry removes the old one before
// it adds a new one. Returns -1 if there is none.
int TEditMapCoverLogic::ProjectEntryIndex() const
{
    for (int i = 0; i < maps_.size(); ++i)
        if (maps_[i].Kind == mkProjectEntry)
            return i;
    return -1;
}

// Turns a chosen node into the project entry of the map list. Returns false without touching the
// list, project_ or projectEntry_ if the project or its map entry cannot be found, so an earlier
// project entry survives a failed choice.
bool TEditMapCoverLogic::BuildProjectEntry(const TCategoryNodeData& Choice)
{
    // For kind 6 the project is the owner and the object is the map. For other kinds the object is
    // the project itself, and map id 0 is passed on.
    const int projectId = Choice.Kind == 6 ? Choice.OwnerId : Choice.ObjectId;
    const int mapId = Choice.Kind == 6 ? Choice.ObjectId : 0;
    const ComPtr<IOrvelaProject> project =
        FindProject(album_.Get(), QStringLiteral("Identifier"), Variant(int32_t(projectId)));
    if (!project)
        return false;
    QString text = QStringLiteral("Project: ") + VariantToDisplayText(project->GetAttribute(QStringLiteral("Name")));
    ComPtr<IMapEntry> entry;
    GetMapEntryById(projectId, mapId, album_.Get(), entry);
    // The map name is added just when a certain map was picked, for example "Project: Alps
    // [North]". A choice of the whole project shows "Project: Alps".
    if (Choice.Kind == 6 && entry)
        text += QStringLiteral(" [") + entry->GetName() + u']';
    if (!entry)
        return false;
    // The node and its entry are kept together, since StoreMapChoice compares the selected entry
    // with projectEntry_ and then reads the ids from project_.
    project_ = Choice;
    projectEntry_ = entry;
    const int existing = ProjectEntryIndex();
    if (existing >= 0)
        maps_.removeAt(existing);
    // Inserts in front of the marker, which therefore stays last. With "Automatic", one map and
    // the marker, size() - 1 is 2, so the project entry gets index 2 and the marker moves to 3.
    maps_.insert(maps_.size() - 1, {text, mkProjectEntry, entry});
    return true;
}

// Offers the current project as preselection if there is one. Cancelling, an unusable choice or an
// exception all fall back to index 0, "Automatic"; the marker itself never stays selected.
void TEditMapCoverLogic::ChooseProject()
{
    TCategoryNodeData chosen;
    bool ok = false;
    try {
        ok = services_.SelectCategory(QStringLiteral("Select project or map"), album_.Get(),
                                      ccProjects | ccProjectMaps, project_.Kind ? &project_ : nullptr, chosen)
            && BuildProjectEntry(chosen);
    } catch (const Exception&) {
        ok = false;
    }
    mapIndex_ = ok ? ProjectEntryIndex() : 0;
}

// Choosing the marker opens the project selection, which replaces mapIndex_ with the new entry or
// with 0. The scale and span lists depend on the map and are rebuilt before the choice is stored.
// The caller has to refill its combo boxes afterwards, as all three lists may have changed.
void TEditMapCoverLogic::SelectMap(int Index)
{
    // choosing_ blocks a second call that arrives while the project selection is still open.
    if (Loading || choosing_)
        return;
    choosing_ = true;
    mapIndex_ = Index;
    if (Index >= 0 && Index < maps_.size() && maps_[Index].Kind == mkProjectMarker)
        ChooseProject();
    choosing_ = false;
    BuildScaleList();
    // BuildSpanList stores too, but only when there are spans. This call covers maps without
    // scales and "Automatic".
    StoreMapChoice();
}

// Reads the scales of the selected map from a two-dimensional table with one row per scale: the
// scale number, its name and the array of its sub maps. The old lists are dropped first, so a map
// without such a table, or "Automatic" with its null entry, leaves both lists empty and both
// indexes at -1.
void TEditMapCoverLogic::BuildScaleList()
{
    scales_.clear();
    scaleIndex_ = -1;
    spans_.clear();
    spanIndex_ = -1;
    if (mapIndex_ < 0 || mapIndex_ >= maps_.size() || !maps_[mapIndex_].Entry)
        return;
    const ComPtr<IMapConfig> config = maps_[mapIndex_].Entry->GetMapConfig();
    Variant table;
    if (!config || !config->MultiMapConfig(table) || !table.IsArray() || table.Array().DimCount() != 2)
        return;
    const SafeArray& rows = table.Array();
    // Rows and columns are addressed from their lower bounds, so the table need not start at 0.
    const int32_t col = rows.LowBound(2);
    for (int32_t r = rows.LowBound(1); r <= rows.HighBound(1); ++r) {
        const Variant& name = rows.Get({r, col + 1});
        scales_.append({ScaleItemText(rows.Get({r, col}), name.IsEmpty() || name.IsNull() ? QString() : name.AsString()),
                        rows.Get({r, col + 2})});
    }
    // After a user action the first scale is selected and its spans are filled. During Load this
    // must not happen, because Load searches for the stored position itself.
    if (!Loading && !scales_.isEmpty()) {
        scaleIndex_ = 0;
        BuildSpanList();
    }
}

// Each sub map is an array of first day, last day and map index. Outside Load the first span
// becomes current and is stored at once.
void TEditMapCoverLogic::BuildSpanList()
{
    spans_.clear();
    spanIndex_ = -1;
    if (scaleIndex_ < 0 || scaleIndex_ >= scales_.size() || !scales_[scaleIndex_].SubMaps.IsArray())
        return;
    const SafeArray& list = scales_[scaleIndex_].SubMaps.Array();
    for (int32_t i = list.LowBound(1); i <= list.HighBound(1); ++i) {
        const SafeArray& sub = list.Get({i}).Array();
        const int32_t low = sub.LowBound(1);
        // Object holds the map index plus 1, and StoreMapChoice takes the 1 off again: index 3 is
        // kept as 4 and stored as 3.
        spans_.append({SpanItemText(sub.Get({low}), sub.Get({low + 1})), sub.Get({low + 2}).AsInteger() + 1});
    }
    if (!Loading && !spans_.isEmpty()) {
        spanIndex_ = 0;
        StoreMapChoice();
    }
}

void TEditMapCoverLogic::SelectScale(int Index)
{
    if (Loading)
        return;
    scaleIndex_ = Index;
    BuildSpanList();
    // Stores again for a scale without spans, where BuildSpanList returns with nothing selected.
    StoreMapChoice();
}

void TEditMapCoverLogic::SelectSpan(int Index)
{
    if (Loading)
        return;
    spanIndex_ = Index;
    StoreMapChoice();
}

// Translates the selected list entry into the stored map type: 0 for automatic, 1 for a map file,
// 2 for an album map, 3 for a project. It is the counterpart of BuildMapList, so the numbers and
// the fields used with them must stay the same in both.
void TEditMapCoverLogic::StoreMapChoice()
{
    if (Loading)
        return;
    config_->SetContentType(ctMapSection);
    TMapSectionSettings& settings = Settings();
    const TMapItem* item = mapIndex_ >= 0 && mapIndex_ < maps_.size() ? &maps_[mapIndex_] : nullptr;
    // No selection and a marker left selected are both stored as automatic.
    if (!item || item->Kind == mkAutomatic || item->Kind == mkProjectMarker) {
        settings.SetMapType(0);
    } else if (useProjects_ && item->Kind == mkProjectEntry && item->Entry == projectEntry_) {
        settings.SetMapType(3);
        // A chosen project map gives both ids directly. For a whole project just the project id is
        // known, and the map UUID comes from the album map of the entry, if it has one.
        if (project_.Kind == 6) {
            if (const ComPtr<IOrvelaProject> project =
                    FindProject(album_.Get(), QStringLiteral("Identifier"), Variant(int32_t(project_.OwnerId))))
                settings.SetPrjUuid(project->GetIdentifier());
            if (const ComPtr<IOrvelaMap> map =
                    FindAlbumMap(album_.Get(), QStringLiteral("Identifier"), Variant(int32_t(project_.ObjectId))))
                settings.SetMapUuid(map->GetIdentifier());
        } else {
            if (const ComPtr<IOrvelaProject> project =
                    FindProject(album_.Get(), QStringLiteral("Identifier"), Variant(int32_t(project_.ObjectId))))
                settings.SetPrjUuid(project->GetIdentifier());
            if (const ComPtr<IOrvelaMap> map = projectEntry_->GetAlbumMap())
                settings.SetMapUuid(map->GetIdentifier());
        }
    } else if (const ComPtr<IOrvelaMap> map = item->Entry->GetAlbumMap()) {
        settings.SetMapType(2);
        settings.SetMapUuid(map->GetIdentifier());
    } else {
        settings.SetMapType(1);
        // Whole: a cut path would name no map.
        settings.SetMapFile(item->Entry->GetFileName());
    }
    // Without a valid span the map index is 0. The range test also covers the -1 that the list
    // builders leave when nothing is selected.
    settings.SetMapIndex(spanIndex_ >= 0 && spanIndex_ < spans_.size() ? spans_[spanIndex_].Object - 1 : 0);
}

// A changed number implies the "next" choice whatever was selected before. The two flags are
// derived from the one choice, so they cannot both be set here. The number is stored even for the
// other choices, which lets the user switch back without losing it; Ok clears it when it is not
// used.
void TEditMapCoverLogic::SetItems(TItemsChoice Choice, int Number, bool FromNumber)
{
    if (Loading)
        return;
    itemsNumber_ = Number;
    itemsChoice_ = FromNumber ? icNext : Choice;
    TMapSectionSettings& settings = Settings();
    settings.SetNextItems(Number);
    settings.SetNextMapOrCover(itemsChoice_ == icUntilNext);
    settings.SetShowAllItems(itemsChoice_ == icAll);
}

// Builds the path from the route up to its root, putting each parent in front, for example
// "Alps\Day 1". A UUID that no longer matches a route gives an empty text.
QString TEditMapCoverLogic::RouteText()
{
    const Guid route = Settings().Route;
    if (route == Guid())
        return QStringLiteral("[No route selected]");
    QStringList names;
    ComPtr<IOrvelaRoute> node = FindRoute(album_.Get(), QStringLiteral("UUID"), Variant(route.ToString()));
    // The limit of 1000 levels ends the walk even if the parents form a circle.
    for (int depth = 0; node && depth < 1000; ++depth) {
        names.prepend(VariantToDisplayText(node->GetAttribute(QStringLiteral("Name"))));
        node = node->GetParent();
    }
    return names.join(u'\\');
}

// The stored route is preselected if it still exists. Cancelling, or a chosen route that cannot be
// found, leaves the setting unchanged.
void TEditMapCoverLogic::SelectRoute()
{
    TCategoryNodeData pre;
    bool havePre = false;
    if (Settings().Route != Guid())
        if (const ComPtr<IOrvelaRoute> route =
                FindRoute(album_.Get(), QStringLiteral("UUID"), Variant(Settings().Route.ToString()))) {
            InitCategoryNodeData(2, 2, route->GetId(), -1, QString(), pre);
            havePre = true;
        }
    TCategoryNodeData chosen;
    if (!services_.SelectCategory(QStringLiteral("Select route"), album_.Get(), ccRoutes, havePre ? &pre : nullptr,
                                  chosen))
        return;
    if (const ComPtr<IOrvelaRoute> route =
            FindRoute(album_.Get(), QStringLiteral("Identifier"), Variant(int32_t(chosen.ObjectId))))
        Settings().SetRoute(route->GetIdentifier());
}

void TEditMapCoverLogic::ClearRoute()
{
    Settings().SetRoute(Guid());
}

QString TEditMapCoverLogic::AudioText() const
{
    return config_->AudioFile.isEmpty() ? QStringLiteral("[No file selected]") : config_->AudioFile;
}

void TEditMapCoverLogic::SelectAudio(const QString& Filter)
{
    // An empty file name means that nothing was chosen, and the current audio file stays.
    const QString file = services_.OpenFile(QStringLiteral("Open audio file"), Filter);
    if (!file.isEmpty())
        config_->SetAudioFile(file);
}

void TEditMapCoverLogic::ClearAudio()
{
    config_->SetAudioFile(QString());
}

QString TEditMapCoverLogic::CoordsText() const
{
    return CoordinatesText(config_->Latitude, config_->Longitude);
}

// Edits local copies, so cancelling the coordinate dialog leaves the stored values alone.
void TEditMapCoverLogic::AssignCoords()
{
    double latitude = CoordinateNumber(config_->Latitude);
    double longitude = CoordinateNumber(config_->Longitude);
    if (!services_.EditCoords(QStringLiteral("Change coordinates"), latitude, longitude))
        return;
    config_->SetLatitude(CoordinateValue(latitude));
    config_->SetLongitude(CoordinateValue(longitude));
}

void TEditMapCoverLogic::ClearCoords()
{
    // Null stands for "no coordinates". Zero would be a real position on the equator and the prime
    // meridian.
    config_->SetLatitude(Variant::Null());
    config_->SetLongitude(Variant::Null());
}

// Returns whether the dialog may close. A read-only album closes without writing anything. In the
// "next" choice a number of 0 is refused with a message and the dialog stays open; negative
// numbers pass.
bool TEditMapCoverLogic::Ok()
{
    if (readOnly_)
        return true;
    if (itemsChoice_ == icNext && itemsNumber_ == 0) {
        services_.Message(QString::fromUtf8(SZeroItems));
        return false;
    }
    // Load reads a number other than 0 with both flags off as "next", so "no items" survives a
    // reload only if the number is cleared here.
    if (itemsChoice_ != icNext)
        Settings().SetNextItems(0);
    item_->SetConfig(MapSectionConfigKey, config_->GetAsXML());
    return true;
}

// ---------------------------------------------------------------------------------------
// Form

namespace {

QSpinBox* NumberField(int Min, int Max)
{
    auto* box = new QSpinBox;
    box->setRange(Min, Max);
    return box;
}

QComboBox* ColorBox()
{
    auto* box = new QComboBox;
    box->setEditable(true);
    return box;
}

QString ColorText(uint32_t Color)
{
    return ColorToColorName(TGPColor(Color));
}

void FillColors(QComboBox* Box)
{
    GetColorNames([Box](const QString& Name) { Box->addItem(Name); });
}

// The colour boxes are editable and report each keystroke. A half-typed name that cannot be
// converted keeps the current colour instead of raising an error.
uint32_t ColorOf(QComboBox* Box, uint32_t Current)
{
    try {
        return uint32_t(ColorNameToColor(Box->currentText()));
    } catch (const Exception&) {
        return Current;
    }
}

} // namespace

// Builds the pages first and connects the signals last, so initial values such as the 1 in the
// item number do not reach the logic. The widgets get their real values in showEvent.
TEditMapCoverDlg::TEditMapCoverDlg(TEditMapCoverLogic& Logic, QWidget* Owner) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("EditMapCoverDlg"));
    setWindowTitle(QStringLiteral("Map Section Properties"));
    auto* top = new QHBoxLayout;
    auto* bar = new QVBoxLayout;
    btnPageGeneral = new QPushButton(QStringLiteral("Properties"));
    btnPageMapSection = new QPushButton(QStringLiteral("Map section"));
    btnPageDraw = new QPushButton(QStringLiteral("Display"));
    for (QPushButton* b : {btnPageGeneral, btnPageMapSection, btnPageDraw}) {
        b->setCheckable(true);
        bar->addWidget(b);
    }
    bar->addStretch();
    top->addLayout(bar);
    pages = new QStackedWidget;
    top->addWidget(pages, 1);

    // Properties
    pnGeneral = new QWidget;
    auto* general = new QFormLayout(pnGeneral);
    txtCoverTitle = new QLineEdit;
    txtCoverTitle->setMaxLength(128);
    general->addRow(QStringLiteral("Title:"), txtCoverTitle);
    txtCoverDescription = new QPlainTextEdit;
    general->addRow(QStringLiteral("Description:"), txtCoverDescription);
    auto* audioRow = new QHBoxLayout;
    txtCoverAudio = new QLabel;
    btnCoverTon = new QPushButton(QStringLiteral("Select..."));
    btnCoverTonDel = new QPushButton(QStringLiteral("X"));
    btnCoverTonDel->setToolTip(QStringLiteral("Delete"));
    audioRow->addWidget(txtCoverAudio, 1);
    audioRow->addWidget(btnCoverTon);
    audioRow->addWidget(btnCoverTonDel);
    general->addRow(QStringLiteral("Audio:"), audioRow);
    auto* coordRow = new QHBoxLayout;
    lblCoords = new QLabel;
    btnCoords = new QPushButton(QStringLiteral("Assign..."));
    btnCoordsDel = new QPushButton(QStringLiteral("X"));
    btnCoordsDel->setToolTip(QStringLiteral("Delete"));
    coordRow->addWidget(lblCoords, 1);
    coordRow->addWidget(btnCoords);
    coordRow->addWidget(btnCoordsDel);
    general->addRow(QStringLiteral("Coordinates:"), coordRow);
    pages->addWidget(pnGeneral);

    // Map section
    pnMapSection = new QWidget;
    auto* section = new QVBoxLayout(pnMapSection);
    grpMap = new QGroupBox(QStringLiteral("Map"));
    auto* map = new QFormLayout(grpMap);
    cbMapKarte = new QComboBox;
    map->addRow(QStringLiteral("Map to display"), cbMapKarte);
    cbMapScale = new QComboBox;
    map->addRow(QStringLiteral("Scale:"), cbMapScale);
    cbMapRange = new QComboBox;
    map->addRow(QStringLiteral("Time span:"), cbMapRange);
    chkCompleteMap = new QCheckBox(QStringLiteral("Complete map"));
    map->addRow(chkCompleteMap);
    ebOffset = NumberField(-99999, 99999);
    ebOffset->setSuffix(QStringLiteral(" millimeters"));
    map->addRow(QStringLiteral("Margin offset:"), ebOffset);
    chkPreferProjectMap = new QCheckBox(QStringLiteral("Prefer project map"));
    map->addRow(chkPreferProjectMap);
    section->addWidget(grpMap);
    auto* items = new QGroupBox(QStringLiteral("Items"));
    auto* itemsLayout = new QVBoxLayout(items);
    // The number row is a nested layout, but its widgets still belong to the group box. All four
    // radio buttons therefore share one parent and exclude each other.
    auto* nextRow = new QHBoxLayout;
    rbItemsNext = new QRadioButton(QStringLiteral("Map section for the next"));
    txtItemsNext = NumberField(-99999, 99999);
    txtItemsNext->setValue(1);
    nextRow->addWidget(rbItemsNext);
    nextRow->addWidget(txtItemsNext);
    nextRow->addStretch();
    itemsLayout->addLayout(nextRow);
    rbItemsUntilNext = new QRadioButton(QStringLiteral("Include all items until next cover/map selection"));
    rbItemsAll = new QRadioButton(QStringLiteral("Include all items"));
    rbItemsNone = new QRadioButton(QStringLiteral("Include no items"));
    itemsLayout->addWidget(rbItemsUntilNext);
    itemsLayout->addWidget(rbItemsAll);
    itemsLayout->addWidget(rbItemsNone);
    section->addWidget(items);
    auto* route = new QGroupBox(QStringLiteral("Route"));
    auto* routeLayout = new QVBoxLayout(route);
    rowRoute = new QWidget;
    auto* routeRow = new QHBoxLayout(rowRoute);
    routeRow->setContentsMargins(0, 0, 0, 0);
    routeRow->addWidget(new QLabel(QStringLiteral("Route:")));
    txtMapRoute = new QLabel;
    btnMapRoute = new QPushButton(QStringLiteral("Select..."));
    btnMapRouteDel = new QPushButton(QStringLiteral("X"));
    btnMapRouteDel->setToolTip(QStringLiteral("No route"));
    routeRow->addWidget(txtMapRoute, 1);
    routeRow->addWidget(btnMapRoute);
    routeRow->addWidget(btnMapRouteDel);
    routeLayout->addWidget(rowRoute);
    chkCompleteRoute = new QCheckBox(QStringLiteral("Complete route"));
    routeLayout->addWidget(chkCompleteRoute);
    section->addWidget(route);
    section->addStretch();
    pages->addWidget(pnMapSection);

    // Display
    pnDraw = new QWidget;
    auto* draw = new QVBoxLayout(pnDraw);
    auto* drawItems = new QGroupBox(QStringLiteral("Items"));
    auto* drawItemsLayout = new QFormLayout(drawItems);
    rbDrawNone = new QRadioButton(QStringLiteral("Don't show"));
    rbDrawThumbs = new QRadioButton(QStringLiteral("Show thumbs"));
    rbDrawIcon = new QRadioButton(QStringLiteral("Show marker"));
    // The marker style cannot be picked by the user, yet the button exists so that Refresh can
    // represent a stored draw style of 2.
    rbDrawIcon->setVisible(false);
    rbDrawIcon->setEnabled(false);
    drawItemsLayout->addRow(rbDrawNone);
    drawItemsLayout->addRow(rbDrawThumbs);
    drawItemsLayout->addRow(rbDrawIcon);
    ebThumbSize = NumberField(0, 99999);
    ebThumbSize->setSuffix(QStringLiteral(" millimeters"));
    drawItemsLayout->addRow(QStringLiteral("Size:"), ebThumbSize);
    ebThumbFrameWidth = NumberField(0, 99999);
    ebThumbFrameWidth->setSuffix(QStringLiteral(" millimeters"));
    drawItemsLayout->addRow(QStringLiteral("Frame width:"), ebThumbFrameWidth);
    cbThumbFrameColor = ColorBox();
    drawItemsLayout->addRow(QStringLiteral("Frame colour:"), cbThumbFrameColor);
    draw->addWidget(drawItems);
    auto* drawRoute = new QGroupBox(QStringLiteral("Route"));
    auto* drawRouteLayout = new QFormLayout(drawRoute);
    chkShowRoute = new QCheckBox(QStringLiteral("Show route"));
    drawRouteLayout->addRow(chkShowRoute);
    ebRouteLineWidth = NumberField(0, 99999);
    ebRouteLineWidth->setSuffix(QStringLiteral(" millimeters"));
    drawRouteLayout->addRow(QStringLiteral("Line width:"), ebRouteLineWidth);
    cbRouteColor = ColorBox();
    drawRouteLayout->addRow(QStringLiteral("Line colour:"), cbRouteColor);
    auto* opacityRow = new QHBoxLayout;
    slRouteOpactity = new QSlider(Qt::Horizontal);
    // The range matches the uint8_t in which the opacity is stored, so the cast in the slider
    // handler loses nothing.
    slRouteOpactity->setRange(0, 255);
    lblRouteOpacityUnit = new QLabel;
    opacityRow->addWidget(slRouteOpactity, 1);
    opacityRow->addWidget(lblRouteOpacityUnit);
    drawRouteLayout->addRow(QStringLiteral("Opacity:"), opacityRow);
    draw->addWidget(drawRoute);
    draw->addStretch();
    pages->addWidget(pnDraw);

    QHBoxLayout* buttons = DialogButtonRow(this, btnOk, btnCancel);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    outer->addLayout(buttons);
    resize(560, 460);

    connect(btnPageGeneral, &QPushButton::clicked, this, [this] { ShowPage(0); });
    connect(btnPageMapSection, &QPushButton::clicked, this, [this] { ShowPage(1); });
    connect(btnPageDraw, &QPushButton::clicked, this, [this] { ShowPage(2); });
    auto S = [this]() -> TMapSectionSettings& { return logic_.Settings(); };
    connect(txtCoverTitle, &QLineEdit::textChanged, this, [this](const QString& Text) {
        if (!logic_.Loading)
            logic_.Config().SetTitle(Text);
    });
    connect(txtCoverDescription, &QPlainTextEdit::textChanged, this, [this] {
        // Only the stored text is cut to 1024 characters while the user types. The next Refresh
        // finds a difference and shows the cut text.
        if (!logic_.Loading)
            logic_.Config().SetDescription(txtCoverDescription->toPlainText().left(1024));
    });
    connect(btnCoverTon, &QPushButton::clicked, this, [this] {
        logic_.SelectAudio(AudioFileFilter());
        Refresh();
    });
    connect(btnCoverTonDel, &QPushButton::clicked, this, [this] { logic_.ClearAudio(); Refresh(); });
    connect(btnCoords, &QPushButton::clicked, this, [this] { logic_.AssignCoords(); Refresh(); });
    connect(btnCoordsDel, &QPushButton::clicked, this, [this] { logic_.ClearCoords(); Refresh(); });
    connect(cbMapKarte, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (logic_.Loading)
            return;
        logic_.SelectMap(Index);
        // SelectMap may have added a project entry or replaced the selected index, so all three
        // boxes are filled again. A new time span changes no list, which is why its handler does
        // without this.
        FillMapLists();
    });
    connect(cbMapScale, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (logic_.Loading)
            return;
        logic_.SelectScale(Index);
        FillMapLists();
    });
    connect(cbMapRange, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (!logic_.Loading)
            logic_.SelectSpan(Index);
    });
    connect(chkCompleteMap, &QCheckBox::toggled, this, [this, S](bool On) { if (!logic_.Loading) S().SetShowCompleteMap(On); });
    connect(ebOffset, &QSpinBox::valueChanged, this, [this, S](int V) { if (!logic_.Loading) S().SetAreaOffset(V); });
    connect(chkPreferProjectMap, &QCheckBox::toggled, this, [this, S](bool On) { if (!logic_.Loading) S().SetPreferProjectMap(On); });
    // Uses clicked rather than toggled: clicked is not emitted by setChecked, so Refresh and
    // ItemsChanged can set the buttons without ending up here again.
    for (QRadioButton* b : {rbItemsNext, rbItemsUntilNext, rbItemsAll, rbItemsNone})
        connect(b, &QRadioButton::clicked, this, [this] { ItemsChanged(false); });
    connect(txtItemsNext, &QSpinBox::valueChanged, this, [this] { ItemsChanged(true); });
    connect(btnMapRoute, &QPushButton::clicked, this, [this] { logic_.SelectRoute(); Refresh(); });
    connect(btnMapRouteDel, &QPushButton::clicked, this, [this] { logic_.ClearRoute(); Refresh(); });
    connect(chkCompleteRoute, &QCheckBox::toggled, this, [this, S](bool On) { if (!logic_.Loading) S().SetShowRouteComplete(On); });
    for (QRadioButton* b : {rbDrawNone, rbDrawThumbs, rbDrawIcon})
        connect(b, &QRadioButton::clicked, this, [this, S] {
            if (logic_.Loading)
                return;
            S().SetItemDrawStyle(rbDrawIcon->isChecked() ? 2 : rbDrawThumbs->isChecked() ? 1 : 0);
            UpdateStates();
        });
    connect(ebThumbSize, &QSpinBox::valueChanged, this, [this, S](int V) { if (!logic_.Loading) S().SetThumbSize(V); });
    connect(ebThumbFrameWidth, &QSpinBox::valueChanged, this, [this, S](int V) { if (!logic_.Loading) S().SetThumbFrameWidth(V); });
    connect(cbThumbFrameColor, &QComboBox::currentTextChanged, this, [this, S] {
        if (!logic_.Loading)
            S().SetThumbFrameColor(ColorOf(cbThumbFrameColor, S().ThumbFrameColor));
    });
    connect(chkShowRoute, &QCheckBox::toggled, this, [this, S](bool On) {
        if (logic_.Loading)
            return;
        S().SetShowRoute(On);
        UpdateStates();
    });
    connect(ebRouteLineWidth, &QSpinBox::valueChanged, this, [this, S](int V) { if (!logic_.Loading) S().SetRouteWidth(V); });
    connect(cbRouteColor, &QComboBox::currentTextChanged, this, [this, S] {
        if (!logic_.Loading)
            S().SetRouteColor(ColorOf(cbRouteColor, S().RouteColor));
    });
    connect(slRouteOpactity, &QSlider::valueChanged, this, [this, S](int V) {
        if (logic_.Loading)
            return;
        S().SetRouteOpacity(uint8_t(V));
        // Updates the percentage label. Setting the slider to the value it already has emits no
        // further signal.
        Refresh();
    });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (logic_.Ok())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// FromNumber tells that the number box was changed; that selects the "next" button before the
// choice is read, so the display agrees with what SetItems stores.
void TEditMapCoverDlg::ItemsChanged(bool FromNumber)
{
    if (logic_.Loading)
        return;
    if (FromNumber)
        rbItemsNext->setChecked(true);
    const auto choice = rbItemsUntilNext->isChecked() ? TEditMapCoverLogic::icUntilNext
        : rbItemsAll->isChecked()                     ? TEditMapCoverLogic::icAll
        : rbItemsNone->isChecked()                    ? TEditMapCoverLogic::icNone
                                                      : TEditMapCoverLogic::icNext;
    logic_.SetItems(choice, txtItemsNext->value(), FromNumber);
}

// The page buttons are checkable but not exclusive, so the state of each is set here. This also
// checks the current page's button again after a click on it has switched it off.
void TEditMapCoverDlg::ShowPage(int Page)
{
    pages->setCurrentIndex(Page);
    btnPageGeneral->setChecked(Page == 0);
    btnPageMapSection->setChecked(Page == 1);
    btnPageDraw->setChecked(Page == 2);
}

// Clearing and filling a combo box changes its current index and emits signals. Loading keeps
// those from overwriting the selection in the logic, which is then shown from its own indexes.
void TEditMapCoverDlg::FillMapLists()
{
    const bool loading = logic_.Loading;
    logic_.Loading = true;
    cbMapKarte->clear();
    for (const auto& item : logic_.MapItems())
        cbMapKarte->addItem(item.Text);
    cbMapKarte->setCurrentIndex(logic_.MapIndex());
    cbMapScale->clear();
    for (const auto& item : logic_.ScaleItems())
        cbMapScale->addItem(item.Text);
    cbMapScale->setCurrentIndex(logic_.ScaleIndex());
    cbMapRange->clear();
    for (const auto& item : logic_.SpanItems())
        cbMapRange->addItem(item.Text);
    cbMapRange->setCurrentIndex(logic_.SpanIndex());
    // Restores the former value rather than false, because Refresh calls this with Loading already
    // true and goes on to set more widgets.
    logic_.Loading = loading;
}

// Shows the complete state of the logic in the widgets. Loading is true meanwhile, so none of the
// change signals writes a value back.
void TEditMapCoverDlg::Refresh()
{
    const bool loading = logic_.Loading;
    logic_.Loading = true;
    const TCoverConfig& config = logic_.Config();
    const TMapSectionSettings& s = logic_.Settings();
    // Text is set only if it differs, because setting it would move the cursor.
    if (txtCoverTitle->text() != config.Title)
        txtCoverTitle->setText(config.Title);
    if (txtCoverDescription->toPlainText() != config.Description)
        txtCoverDescription->setPlainText(config.Description);
    // The path is shortened to the width of the label. If the label is 20 pixels wide or less, 220
    // is used instead.
    txtCoverAudio->setText(config.AudioFile.isEmpty()
                               ? logic_.AudioText()
                               : MinimizeName(config.AudioFile, txtCoverAudio->fontMetrics(), txtCoverAudio->width() > 20 ? txtCoverAudio->width() : 220));
    lblCoords->setText(logic_.CoordsText());
    FillMapLists();
    chkCompleteMap->setChecked(s.ShowCompleteMap);
    ebOffset->setValue(s.AreaOffset);
    chkPreferProjectMap->setChecked(s.PreferProjectMap);
    txtMapRoute->setText(logic_.RouteText());
    chkCompleteRoute->setChecked(s.ShowRouteComplete);
    txtItemsNext->setValue(logic_.ItemsNumber());
    switch (logic_.ItemsChoice()) {
    case TEditMapCoverLogic::icNext: rbItemsNext->setChecked(true); break;
    case TEditMapCoverLogic::icUntilNext: rbItemsUntilNext->setChecked(true); break;
    case TEditMapCoverLogic::icAll: rbItemsAll->setChecked(true); break;
    case TEditMapCoverLogic::icNone: rbItemsNone->setChecked(true); break;
    }
    (s.ItemDrawStyle == 2 ? rbDrawIcon : s.ItemDrawStyle == 1 ? rbDrawThumbs : rbDrawNone)->setChecked(true);
    ebThumbSize->setValue(s.ThumbSize);
    ebThumbFrameWidth->setValue(s.ThumbFrameWidth);
    cbThumbFrameColor->setCurrentText(ColorText(s.ThumbFrameColor));
    chkShowRoute->setChecked(s.ShowRoute);
    ebRouteLineWidth->setValue(s.RouteWidth);
    cbRouteColor->setCurrentText(ColorText(s.RouteColor));
    slRouteOpactity->setValue(s.RouteOpacity);
    // Converts 0 to 255 into a rounded percentage: 128 * 100 / 255 is 50.2 and shows as 50 %.
    lblRouteOpacityUnit->setText(QString::asprintf("%d %%", int(std::lround(s.RouteOpacity * 100.0 / 255.0))));
    logic_.Loading = loading;
    // Comes last because it reads the check box and radio button set above.
    UpdateStates();
}

void TEditMapCoverDlg::UpdateStates()
{
    const TCoverConfig& config = logic_.Config();
    const TMapSectionSettings& s = logic_.Settings();
    btnCoverTonDel->setEnabled(!config.AudioFile.isEmpty());
    btnCoordsDel->setEnabled(HasCoordinates(config.Latitude, config.Longitude));
    btnMapRouteDel->setEnabled(s.Route != Guid());
    // In a read-only album the map group is locked; Ok writes nothing there in any case.
    grpMap->setEnabled(!logic_.ReadOnly());
    const bool route = chkShowRoute->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(ebRouteLineWidth), static_cast<QWidget*>(cbRouteColor),
                       static_cast<QWidget*>(slRouteOpactity), static_cast<QWidget*>(lblRouteOpacityUnit)})
        w->setEnabled(route);
    // Size and frame settings apply to thumbs alone, so they are disabled for the other two
    // styles.
    const bool thumbs = rbDrawThumbs->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(ebThumbSize), static_cast<QWidget*>(ebThumbFrameWidth),
                       static_cast<QWidget*>(cbThumbFrameColor)})
        w->setEnabled(thumbs);
}

// Fills the dialog on its first appearance only; a later show event must not add the colour names
// twice or reset the page.
void TEditMapCoverDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (activated_)
        return;
    activated_ = true;
    // The first item added to an empty combo box becomes current, which would store that colour
    // without this flag.
    logic_.Loading = true;
    FillColors(cbThumbFrameColor);
    FillColors(cbRouteColor);
    logic_.Loading = false;
    // Has to precede Refresh, which displays the item choice.
    logic_.FirstActivate();
    rowRoute->setVisible(logic_.UseRoutes());
    Refresh();
    ShowPage(0);
}

void ExecuteEditMapCoverDlg(IOrvelaDatabase* Album, const TMapEntryList& MapList, IOrvelaCompositionItem* Item,
                            QWidget* Owner)
{
    TMapEntryList global;
    // List elements that do not offer IMapEntry are skipped.
    if (const ComPtr<IXInterfaceList> list = GetGlobalMaps())
        for (int i = 0; i < list->GetCount(); ++i)
            if (const ComPtr<IMapEntry> entry = list->Get(i).As<IMapEntry>())
                global.append(entry);
    // Created before the dialog and thus destroyed after it, because the dialog's handlers call
    // into it until the end.
    TEditMapCoverLogic logic(Album, true, MapList, Item, global, ProgramEditServices());
    logic.Load();
    TEditMapCoverDlg dialog(logic, Owner);
    // The result is not needed: on OK the logic has already written the item before the dialog
    // closes.
    dialog.exec();
}
