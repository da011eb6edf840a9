/*
 * Reads tracks, routes and waypoints from a GPS receiver or a file, lists them in a tree with a
 * grid of points and appends the ticked entries to a route. The logic class holds the state; the
 * dialog passes user actions to it and then rebuilds its widgets from it, while updating_ keeps
 * the rebuild from being taken for user input. SourceClick releases the previous source, opens the
 * next and fills the categories; selecting a node fills the grid, and ticking decides whether the
 * route buttons are enabled. FormShow resets the categories and has to run before a source is
 * read.
 */
#include "app/dialogs/ReadWaypointsDlg.h"

#include "app/core/AlbumModelHelpers.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaProgress.h"
#include "app/dialogs/ConfigGPSDlg.h"
#include "app/dialogs/ServerForms.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/Progress.h"
#include "model/ComponentClients.h"
#include "model/DialogService.h"
#include "platform/com/StdVCL.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const char* const SReadFromFile = "Read from file...";
const char* const SUnknownFormat = "Unknown or unsupported file format";
const char* const SProgressCaption = "Fotarium";

// The main window's progress bar as a progress object: what the copy of the points steps.
class TMainWindowProgress : public TProgress {
public:
    TMainWindowProgress() : TProgress(nullptr, TWithoutWindow{}) {}
    int GetPosition(int) override { return position_; }
    // Before Show the value is only stored; Show then passes the stored maximum and position on.
    void SetPosition(int, int Value) override
    {
        position_ = Value;
        if (shown_)
            GetDialogService().SetMainProgress(Value);
    }
    int GetMax(int) override { return max_; }
    // Does not reach a bar that is already shown, so the maximum has to be set before Show.
    void SetMax(int, int Value) override { max_ = Value; }
    void Show() override
    {
        // Show and Hide ignore repeated calls, which keeps the begin and end calls to the main
        // window paired.
        if (shown_)
            return;
        shown_ = true;
        GetDialogService().BeginMainProgress(max_);
        GetDialogService().SetMainProgress(position_);
    }
    void Hide() override
    {
        if (!shown_)
            return;
        shown_ = false;
        GetDialogService().EndMainProgress();
    }
    bool StepIt(int) override
    {
        ++position_;
        if (shown_)
            GetDialogService().StepMainProgress();
        return true;
    }

private:
    int position_ = 0;
    int max_ = 0;
    bool shown_ = false;
};

// "dd/mm/yy hh:nn:ss" with the user's date separator; "n/a" for an unknown time.
QString PointTime(TDateTime Value)
{
    if (!std::isfinite(Value))
        return QStringLiteral("n/a");
    QChar separator = u'/';
    // The first character of the short date format that is no letter is the separator: "dd.MM.yy"
    // gives a point.
    for (QChar c : QLocale().dateFormat(QLocale::ShortFormat))
        if (!c.isLetter()) {
            separator = c;
            break;
        }
    // Counted in UTC so that no daylight-saving gap shifts the fields.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // The whole part counts days from the epoch and the fraction is the time of day: 2.25 is 1
    // January 1900, 06:00. The fraction is rounded to milliseconds, since one lying just below a
    // full second would otherwise show the second before.
    const double days = std::floor(Value);
    const double ms = std::round((Value - days) * 86400000.0);
    const QDateTime t = epoch.addDays(qint64(days)).addMSecs(qint64(ms));
    return t.toString(QStringLiteral("dd%1MM%1yy hh:mm:ss").arg(separator));
}

QString PointAltitude(float Value)
{
    if (!std::isfinite(Value))
        return QStringLiteral("n/a");
    // The decimal sign is a point in every locale, unlike the date separator, which follows the
    // user's settings.
    return QString::asprintf("%.2f", double(Value));
}

} // namespace

// ----- logic

TReadWaypointsLogic::TReadWaypointsLogic(TReadWaypointsServices Services) : services_(std::move(Services))
{
    // Each service left empty gets the program's own, so a caller can replace single ones. The
    // controller must be there before ReadSources asks it for the receivers.
    if (!services_.Controller)
        services_.Controller = GetGPSController();
    if (!services_.NewWaypointFile)
        services_.NewWaypointFile = [] { return CoGPSWaypointFile::Create(); };
    if (!services_.NewProgress)
        services_.NewProgress = [] { return ComPtr<IProgressWindow>(new TOrvelaProgress); };
    if (!services_.ConfigureReceivers)
        services_.ConfigureReceivers = [] { ExecuteConfigGPSDlg(nullptr); };
    ReadSources();
    // Stands after the sorted receivers. SourceClick recognises it by its marker, because its text
    // changes to the file's name once a file is read.
    Sources << TSourceEntry{QString::fromLatin1(SReadFromFile), ReadWaypointsFileMarker};
}

TReadWaypointsLogic::~TReadWaypointsLogic()
{
    // The tree's lists first, then the source they came from.
    for (TCategory& c : Categories)
        c.Entries.clear();
    Release();
}

// Rebuilds the list with receivers only, each with marker 0. The file entry is lost in the
// process, so the callers append it again afterwards.
void TReadWaypointsLogic::ReadSources()
{
    QStringList names = StringsOf(services_.Controller->Get_Receivers().Get());
    names.sort();
    Sources.clear();
    for (const QString& name : names)
        Sources << TSourceEntry{name, 0};
}

void TReadWaypointsLogic::FormShow()
{
    Categories[0] = TCategory{KindTracks, QStringLiteral("Tracks"), {}, false};
    Categories[1] = TCategory{KindRoutes, QStringLiteral("Routes"), {}, false};
    Categories[2] = TCategory{KindWaypoints, QStringLiteral("Waypoints"), {}, false};
    Selected = {};
    const bool projected = GetDisplayCoordKind() == 10;
    GridHeader = {QStringLiteral("ID"),
                  QStringLiteral("Date"),
                  projected ? QStringLiteral("Right") : QStringLiteral("Latitude"),
                  projected ? QStringLiteral("Top") : QStringLiteral("Longitude"),
                  QStringLiteral("Altitude"),
                  QStringLiteral("Comment")};
    // ClearGrid takes the width of its blank row from the header, which is why the header is set
    // first.
    ClearGrid();
    UpdateButtons();
}

void TReadWaypointsLogic::Release()
{
    // The receiver is moved out of the member before it is stopped, so the logic no longer holds
    // it if stopping fails, and a second Release finds nothing to do.
    if (receiver_) {
        ComPtr<IGPSReceiver> receiver = std::move(receiver_);
        try {
            receiver->Set_Active(false);
        } catch (const Exception&) {
            // A receiver that is gone cannot be stopped; releasing it is all that is left.
        }
    }
    file_.Reset();
}

void TReadWaypointsLogic::SourceClick(int Index)
{
    // The old source is closed before the next one opens, even when the same entry is chosen
    // again.
    Release();
    // An index outside the list becomes -1, no source; the tree keeps what it shows.
    SourceIndex = Index >= 0 && Index < Sources.size() ? Index : -1;
    if (SourceIndex < 0)
        return;
    // On failure the half-opened source is released and no source stays chosen, then the error
    // goes on to the caller. The buttons are updated first, so they match the tree as it is by
    // then.
    try {
        if (Sources[SourceIndex].Marker != 0)
            ReadFile();
        else
            ReadReceiver(Sources[SourceIndex].Text);
        UpdateButtons();
    } catch (...) {
        Release();
        SourceIndex = -1;
        UpdateButtons();
        throw;
    }
}

void TReadWaypointsLogic::ReadFile()
{
    bool readOnly = false;
    bool subFolders = false;
    int filterIndex = 0;
    QStringList names;
    if (!GetDialogService().OpenFileDialog(
            QStringLiteral("Read Waypoints"),
            QStringLiteral("GPX-Dateien (*.gpx)|*.gpx|Kartiva-Dateien (*.ovw)|*.ovw|Alle Dateien (*.*)|*.*"),
            QStringLiteral("ovw"), QString(), fdoMustExist, readOnly, subFolders, filterIndex, QString(), names) ||
        names.isEmpty()) {
        // Cancelling is no error: nothing is chosen afterwards, and the lists in the tree remain.
        SourceIndex = -1;
        return;
    }
    TBusyCursor busy;
    ComPtr<IGPSWaypointFile> file = services_.NewWaypointFile();
    // Checked before Fill, so an unknown format changes neither the tree nor file_.
    if (file->Load(names.first()) == gpsfUnknown)
        throw Exception(QString::fromLatin1(SUnknownFormat));
    Fill(file->Get_trackLogs().Get(), file->Get_routes().Get(), file->Get_waypoints().Get());
    // Kept only after loading and filling have succeeded; until then the local pointer alone holds
    // the file, and an exception lets it go.
    file_ = file;
    sourceName_ = QFileInfo(names.first()).fileName();
    Sources[SourceIndex].Text = file->Get_fileName();
}

ComPtr<IProgressWindow> TReadWaypointsLogic::NewProgress(const QString& Description)
{
    ComPtr<IProgressWindow> progress = services_.NewProgress();
    progress->Set_Caption(QString::fromLatin1(SProgressCaption));
    progress->Set_Description(Description);
    return progress;
}

void TReadWaypointsLogic::ReadReceiver(const QString& Name)
{
    ComPtr<IGPSReceiver> receiver = services_.Controller->OpenReceiver(QStringLiteral("Fotarium"), Name, QString());
    // Stored before it is activated, so that SourceClick's Release can switch the receiver off if
    // activation or a download throws.
    receiver_ = receiver;
    receiver->Set_Active(true);
    // Each bit tested below stands for one kind of data, and a kind without its bit is not
    // requested. With 0x11 tracks and waypoints are loaded, while the routes list stays null and
    // Fill leaves the Routes category as it was.
    const int32_t features = receiver->ExtendedFeatures();
    ComPtr<IGPSTrackLogs> tracks;
    ComPtr<IGPSRoutes> routes;
    ComPtr<IGPSWaypoints> waypoints;
    if (features & 0x10)
        tracks = receiver->DownloadTracks(NewProgress(QStringLiteral("Load tracks...")).Get());
    if (features & 0x04)
        routes = receiver->DownloadRoutes(NewProgress(QStringLiteral("Read routes...")).Get());
    if (features & 0x01)
        waypoints = receiver->DownloadWaypoints(NewProgress(QStringLiteral("Reading waypoints...")).Get());
    Fill(tracks.Get(), routes.Get(), waypoints.Get());
    sourceName_ = receiver->Get_Name();
    // The file entry shows its own caption again.
    const auto file = std::find_if(Sources.begin(), Sources.end(),
                                   [](const TSourceEntry& e) { return e.Marker == ReadWaypointsFileMarker; });
    // The entry is looked up by marker because its text may be the name of a file read earlier.
    if (file == Sources.end())
        Sources << TSourceEntry{QString::fromLatin1(SReadFromFile), ReadWaypointsFileMarker};
    else
        file->Text = QString::fromLatin1(SReadFromFile);
}

void TReadWaypointsLogic::Fill(IGPSTrackLogs* Tracks, IGPSRoutes* Routes, IGPSWaypoints* Waypoints)
{
    // Built completely before anything is replaced, so that a failing list leaves the tree.
    std::array<std::optional<std::vector<TEntry>>, 3> lists;
    // The optional tells a null list from an empty one: null leaves the category as it is, while
    // an empty list clears it.
    if (Tracks) {
        lists[0].emplace();
        for (int32_t i = 0; i < Tracks->Get_Count(); ++i) {
            ComPtr<IGPSTrackLog> t = Tracks->Get_TrackLog(i);
            lists[0]->push_back(TEntry{t->Get_Identifier(), t->Get_Points(), false});
        }
    }
    if (Routes) {
        lists[1].emplace();
        for (int32_t i = 0; i < Routes->Get_Count(); ++i) {
            ComPtr<IGPSRoute> r = Routes->Get_Route(i);
            lists[1]->push_back(TEntry{r->Get_Identifier(), r->Get_Points(), false});
        }
    }
    if (Waypoints) {
        lists[2].emplace();
        // Waypoints arrive as one flat list without groups, so together they form a single entry;
        // with no points there is no entry at all.
        if (Waypoints->Get_Count() > 0)
            lists[2]->push_back(TEntry{QStringLiteral("Default"), ComPtr<IGPSWaypoints>(Waypoints), false});
    }
    for (size_t c = 0; c < lists.size(); ++c) {
        if (!lists[c])
            continue;
        // The selection is an index, which would point to a different entry in the new list. A
        // selected category node, or an entry of another category, stays selected.
        if (Selected.Category == int(c) && Selected.Entry >= 0) {
            // The selected entry goes with its list.
            Selected = {};
            ClearGrid();
        }
        // The new entries come without ticks, so ticks on the old ones are gone. SourceClick calls
        // UpdateButtons afterwards to bring the count in line.
        Categories[c].Entries = std::move(*lists[c]);
        Categories[c].Expanded = true;
    }
}

void TReadWaypointsLogic::ClearGrid()
{
    // One blank row remains, so the grid is never without rows; 6 is the column count while no
    // header is set.
    GridRows.assign(1, QStringList(GridHeader.size() ? GridHeader.size() : 6, QString()));
    CountText.clear();
}

void TReadWaypointsLogic::SelectNode(TNodeRef Node)
{
    // An entry of -1 means the category itself and passes this test, as -1 is below any count,
    // even 0. An invalid node clears the selection.
    const bool valid = Node.Category >= 0 && Node.Category < int(Categories.size()) &&
                       Node.Entry < int(Categories[size_t(Node.Category)].Entries.size());
    Selected = valid ? TNodeRef{Node.Category, std::max(Node.Entry, -1)} : TNodeRef{};
    ClearGrid();
    if (Selected.IsEntry()) {
        IGPSWaypoints* points = Categories[size_t(Selected.Category)].Entries[size_t(Selected.Entry)].Points.Get();
        // An entry without a point list is treated like one with 0 points, so the loop below never
        // touches a null pointer.
        const int n = points ? points->Get_Count() : 0;
        ComPtr<IObjectLoader> loader = GetObjectLoader();
        // Lives until the end of the block and so spans the reading of all points.
        TObjectLoaderAccess access(loader.Get());
        GaugePosition = 0;
        GaugeMax = n;
        GaugeVisible = true;
        if (OnGauge)
            OnGauge();
        CountText = QString::number(n) + QStringLiteral(" Waypoints");
        GridRows.clear();
        GridRows.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            ComPtr<IGPSWaypoint> p = points->Get_Waypoint(i);
            QString first, second;
            FormatCoordinate(p->Get_Latitude(), p->Get_Longitude(), first, second);
            GridRows.push_back(QStringList{p->Get_Identifier(), PointTime(p->Get_Time()), first, second,
                                           PointAltitude(p->Get_Altitude()), p->Get_Comment()});
            // The gauge is reported at every 50th point instead of each one, which keeps
            // repainting from slowing the loop. With 120 points it moves at 50 and 100, and the
            // step after the loop sets 120.
            if ((i + 1) % 50 == 0) {
                GaugePosition = i + 1;
                if (OnGauge)
                    OnGauge();
            }
        }
        // An entry without points gets the same single blank row as ClearGrid leaves.
        if (GridRows.empty())
            GridRows.assign(1, QStringList(GridHeader.size(), QString()));
        GaugePosition = n;
        GaugeVisible = false;
        if (OnGauge)
            OnGauge();
    }
    // Also needed for a category or an invalid node, since the grid is enabled only for an entry.
    UpdateButtons();
}

void TReadWaypointsLogic::SetTicked(TNodeRef Node, bool Ticked)
{
    // Category nodes carry no tick, and an index past the current lists is ignored.
    if (!Node.IsEntry() || Node.Category >= int(Categories.size()) ||
        Node.Entry >= int(Categories[size_t(Node.Category)].Entries.size()))
        return;
    Categories[size_t(Node.Category)].Entries[size_t(Node.Entry)].Ticked = Ticked;
    UpdateButtons();
}

void TReadWaypointsLogic::UpdateButtons()
{
    WaypointsEnabled = Selected.IsEntry();
    // Counted anew over all categories instead of adjusted by one, so the number is also right
    // after Fill has replaced whole lists. Both route buttons need at least one tick, whichever
    // node is selected.
    checkedCount_ = 0;
    for (const TCategory& c : Categories)
        checkedCount_ += int(std::count_if(c.Entries.begin(), c.Entries.end(), [](const TEntry& e) { return e.Ticked; }));
    CurrentRouteEnabled = checkedCount_ > 0;
    NewRouteEnabled = checkedCount_ > 0;
}

void TReadWaypointsLogic::ConfigGPSClick()
{
    // Taken before ReadSources rebuilds the list, after which the old index may mean another
    // entry.
    const QString remembered = SourceIndex >= 0 ? Sources[SourceIndex].Text : QString();
    // An active receiver is closed before the device settings open; an open file is not affected
    // by them and stays.
    if (receiver_)
        Release();
    services_.ConfigureReceivers();
    ReadSources();
    // The open file is listed under its name and stays chosen without being read again. The tree
    // has not changed, so there is nothing to update.
    if (file_) {
        Sources << TSourceEntry{file_->Get_fileName(), ReadWaypointsFileMarker};
        SourceIndex = int(Sources.size()) - 1;
        return;
    }
    Sources << TSourceEntry{QString::fromLatin1(SReadFromFile), ReadWaypointsFileMarker};
    SourceIndex = -1;
    // If the receiver used before is still listed under the same name, it is opened and read
    // afresh, and SourceClick updates the buttons. Otherwise no source is chosen, but the lists
    // already read stay in the tree.
    for (int i = 0; i < Sources.size(); ++i)
        if (Sources[i].Marker == 0 && !remembered.isEmpty() && Sources[i].Text == remembered) {
            SourceClick(i);
            return;
        }
    UpdateButtons();
}

void TReadWaypointsLogic::TransferCheckedData(int Index, IOrvelaRoute* Route, TProgress* Progress)
{
    int ticked = 0;
    for (const TCategory& c : Categories)
        for (const TEntry& e : c.Entries) {
            if (!e.Ticked)
                continue;
            // Index counts ticked entries only, through all categories in tree order; a negative
            // one takes them all. If the second track and the first route are ticked, index 0 is
            // that track and 1 is that route. The number is drawn before the filter, so skipped
            // entries count too.
            const int i = ticked++;
            if (Index >= 0 && Index != i)
                continue;
            const int n = e.Points ? e.Points->Get_Count() : 0;
            // With a progress object from the caller, its part 2 starts again at 0 for each entry.
            // Without one, the main window's bar is shown for each entry in turn.
            if (Progress) {
                Progress->SetPosition(2, 0);
                Progress->SetMax(2, n);
                if (e.Points)
                    AppendGpsWaypointsToRoute(e.Points.Get(), Route, Progress);
                continue;
            }
            TMainWindowProgress main;
            main.SetPosition(1, 0);
            main.SetMax(1, n);
            main.Show();
            // The bar is hidden on failure as well, as the main window would otherwise keep
            // showing it.
            try {
                if (e.Points)
                    AppendGpsWaypointsToRoute(e.Points.Get(), Route, &main);
            } catch (...) {
                main.Hide();
                throw;
            }
            main.Hide();
        }
}

// ----- view

TReadWaypointsDlg::TReadWaypointsDlg(QWidget* Owner, TReadWaypointsLogic& Logic) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("ReadWaypointsDlg"));
    setWindowTitle(QStringLiteral("Read Waypoints"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Source:"), this));
    cbSource = new QComboBox(this);
    cbSource->setObjectName(QStringLiteral("cbSource"));
    cbSource->setMinimumWidth(260);
    top->addWidget(cbSource, 1);
    btnConfigGPS = new QPushButton(QStringLiteral("Configure GPS devices..."), this);
    btnConfigGPS->setObjectName(QStringLiteral("btnConfigGPS"));
    top->addWidget(btnConfigGPS);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    trvData = new QTreeWidget(this);
    trvData->setObjectName(QStringLiteral("trvData"));
    trvData->setHeaderHidden(true);
    trvData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvData->setMinimumWidth(200);
    middle->addWidget(trvData, 1);
    pnWaypoints = new QWidget(this);
    pnWaypoints->setObjectName(QStringLiteral("pnWaypoints"));
    auto* gridLayout = new QVBoxLayout(pnWaypoints);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    grdWaypoints = new QTableWidget(1, 6, pnWaypoints);
    grdWaypoints->setObjectName(QStringLiteral("grdWaypoints"));
    grdWaypoints->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdWaypoints->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdWaypoints->verticalHeader()->hide();
    grdWaypoints->verticalHeader()->setDefaultSectionSize(grdWaypoints->fontMetrics().height() + 6);
    grdWaypoints->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdWaypoints->horizontalHeader()->setStretchLastSection(true);
    gridLayout->addWidget(grdWaypoints);
    middle->addWidget(pnWaypoints, 3);
    layout->addLayout(middle, 1);

    auto* buttons = new QHBoxLayout;
    // Each call appends to the row, so the order of the calls is the order on screen.
    auto button = [this, buttons](const char* Name, const QString& Caption) {
        auto* b = new QPushButton(Caption, this);
        b->setObjectName(QLatin1String(Name));
        buttons->addWidget(b);
        return b;
    };
    buttons->addStretch(1);
    btnCurrentRoute = button("btnCurrentRoute", QStringLiteral("To current route"));
    btnNewRoute = button("btnNewRoute", QStringLiteral("As new route"));
    btnCancel = button("btnCancel", QStringLiteral("Cancel"));
    btnHelp = button("btnHelp", QStringLiteral("Help"));
    layout->addLayout(buttons);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    sbbCount = new QLabel(status);
    sbbCount->setObjectName(QStringLiteral("sbbCount"));
    sbbCount->setMinimumWidth(150);
    status->addWidget(sbbCount);
    sbbProgress = new QProgressBar(status);
    sbbProgress->setObjectName(QStringLiteral("sbbProgress"));
    sbbProgress->setRange(0, 500);
    sbbProgress->setTextVisible(false);
    sbbProgress->hide();
    status->addWidget(sbbProgress, 1);
    layout->addWidget(status);
    resize(760, 460);

    // The logic calls this from inside its loop over the points, which is how the bar moves while
    // SelectNode is still running. The callback captures the dialog, so the logic must not report
    // after the dialog is gone.
    logic_.OnGauge = [this] { RefreshStatus(); };

    // The activated signal comes only from the user, and also when the current entry is picked
    // again, so choosing the file entry twice asks for a file twice.
    connect(cbSource, qOverload<int>(&QComboBox::activated), this, [this](int Index) {
        if (updating_)
            return;
        RunCommand([&] { logic_.SourceClick(Index); });
        // Everything is rebuilt, because reading a source can change the source captions as well
        // as the tree and the grid.
        Refresh();
    });
    connect(trvData, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
        if (updating_)
            return;
        // A null item becomes an invalid node, which clears the selection. The tree already shows
        // the new selection, so only the grid and the status follow.
        RunCommand([&] { logic_.SelectNode(NodeOf(Item)); });
        RefreshGrid();
        RefreshStatus();
    });
    connect(trvData, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
        if (updating_)
            return;
        const TReadWaypointsLogic::TNodeRef node = NodeOf(Item);
        // The signal reports any change of an item, so category nodes, which have no check box,
        // are filtered out.
        if (node.IsEntry())
            logic_.SetTicked(node, Item->checkState(0) == Qt::Checked);
        RefreshStatus();
    });
    connect(btnCurrentRoute, &QPushButton::clicked, this, [this] {
        logic_.CurrentRouteClick();
        accept();
    });
    connect(btnNewRoute, &QPushButton::clicked, this, [this] {
        logic_.NewRouteClick();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(ReadWaypointsHelpContext); });
    connect(btnConfigGPS, &QPushButton::clicked, this, [this] {
        RunCommand([&] { logic_.ConfigGPSClick(); });
        Refresh();
    });
}

TReadWaypointsLogic::TNodeRef TReadWaypointsDlg::NodeOf(QTreeWidgetItem* Item) const
{
    if (!Item)
        return {};
    // Positions in the tree are taken as indexes into the logic: the top level is the category, a
    // child its entry, and -1 marks the category itself. RefreshTree has to add its nodes in the
    // logic's order for this to hold.
    if (QTreeWidgetItem* parent = Item->parent())
        return {trvData->indexOfTopLevelItem(parent), parent->indexOfChild(Item)};
    return {trvData->indexOfTopLevelItem(Item), -1};
}

void TReadWaypointsDlg::Refresh()
{
    RefreshSources();
    RefreshTree();
    RefreshGrid();
    RefreshStatus();
}

void TReadWaypointsDlg::RefreshSources()
{
    ++updating_;
    cbSource->clear();
    for (const TReadWaypointsLogic::TSourceEntry& e : logic_.Sources)
        cbSource->addItem(e.Text, e.Marker);
    // With SourceIndex -1 the box shows no choice.
    cbSource->setCurrentIndex(logic_.SourceIndex);
    --updating_;
}

void TReadWaypointsDlg::RefreshTree()
{
    // Without this guard the setCurrentItem call below would reach the selection handler, and
    // SelectNode would read all points again.
    ++updating_;
    trvData->clear();
    QTreeWidgetItem* selected = nullptr;
    for (size_t c = 0; c < logic_.Categories.size(); ++c) {
        const TReadWaypointsLogic::TCategory& category = logic_.Categories[c];
        // Captions are set by FormShow; until then a category gets no node.
        if (category.Caption.isEmpty())
            continue;
        auto* node = new QTreeWidgetItem(QStringList{category.Caption});
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        node->setData(0, Qt::UserRole, ReadWaypointsCategoryImage);
        trvData->addTopLevelItem(node);
        if (logic_.Selected == TReadWaypointsLogic::TNodeRef{int(c), -1})
            selected = node;
        for (size_t e = 0; e < category.Entries.size(); ++e) {
            auto* child = new QTreeWidgetItem(QStringList{category.Entries[e].Caption});
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            child->setCheckState(0, category.Entries[e].Ticked ? Qt::Checked : Qt::Unchecked);
            node->addChild(child);
            if (logic_.Selected == TReadWaypointsLogic::TNodeRef{int(c), int(e)})
                selected = child;
        }
        // Expanding has an effect only on an item that already belongs to a tree, so it comes
        // after the node was added.
        node->setExpanded(category.Expanded);
    }
    // A null pointer here leaves the tree without a current item, matching an empty selection in
    // the logic.
    trvData->setCurrentItem(selected);
    --updating_;
}

void TReadWaypointsDlg::RefreshGrid()
{
    grdWaypoints->setColumnCount(int(logic_.GridHeader.size()));
    grdWaypoints->setHorizontalHeaderLabels(logic_.GridHeader);
    // Set before the cells are filled, since the table accepts items only within its rows and
    // columns. It owns the items given to it and deletes those they replace.
    grdWaypoints->setRowCount(int(logic_.GridRows.size()));
    for (int r = 0; r < int(logic_.GridRows.size()); ++r) {
        const QStringList& row = logic_.GridRows[size_t(r)];
        for (int c = 0; c < int(row.size()); ++c)
            grdWaypoints->setItem(r, c, new QTableWidgetItem(row[c]));
    }
    // The columns take their texts' width (Qt measures the rows in view).
    grdWaypoints->resizeColumnsToContents();
    pnWaypoints->setEnabled(logic_.WaypointsEnabled);
}

void TReadWaypointsDlg::RefreshStatus()
{
    sbbCount->setText(logic_.CountText);
    // The range goes before the value, because the bar ignores a value outside its current range.
    sbbProgress->setRange(0, std::max(logic_.GaugeMax, 0));
    sbbProgress->setValue(logic_.GaugePosition);
    sbbProgress->setVisible(logic_.GaugeVisible);
    // The button states are read from the logic on each pass, so ticking an entry needs only this
    // method and no rebuild of the tree.
    btnCurrentRoute->setEnabled(logic_.CurrentRouteEnabled);
    btnNewRoute->setEnabled(logic_.NewRouteEnabled);
    pnWaypoints->setEnabled(logic_.WaypointsEnabled);
}
