// "Read Waypoints" and "Setup GPS Device" with the real GPS library (waypoint files, point
// lists, the coordinate display) and real local albums; receivers are played by a
// controller of the test's own. A GPX file is judged against gpsbabel's reading of it. With
// FOTARIUM_DIALOG_SHOTS naming a folder, a screenshot of the loaded dialog goes there.

#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/ConfigGPSDlg.h"
#include "app/dialogs/ReadWaypointsDlg.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/dialogs/tests/CutColumns.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "kartiva/gps/tests/GPSStubs.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/com/StdVCL.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTreeWidget>

#include <cmath>

using namespace cattest;

namespace {

// Two tracks, no routes and no waypoints; S2 has no altitude, S3 no time.
const char* const TwoTracksGpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
  <trk><name>Am See</name>
    <trkseg>
      <trkpt lat="47.5501" lon="9.6802"><ele>398.5</ele><time>2024-06-01T08:00:00Z</time><name>S1</name><cmt>Start</cmt></trkpt>
      <trkpt lat="47.5512" lon="9.6820"><time>2024-06-01T08:05:30Z</time><name>S2</name></trkpt>
      <trkpt lat="47.5530" lon="9.6851"><ele>402.25</ele><name>S3</name></trkpt>
    </trkseg>
  </trk>
  <trk><name>Zum Berg</name>
    <trkseg>
      <trkpt lat="47.6001" lon="9.7002"><ele>512</ele><time>2024-06-02T09:00:00Z</time><name>B1</name></trkpt>
      <trkpt lat="47.6103" lon="9.7105"><ele>640.75</ele><time>2024-06-02T09:45:15Z</time><name>B2</name></trkpt>
    </trkseg>
  </trk>
</gpx>
)";

using TNode = TReadWaypointsLogic::TNodeRef;

// Everything the fake receivers and the controller were asked, in order.
QStringList& Calls()
{
    // Created on first use and kept until the program ends, so entries would carry over from one
    // test to the next; SetUp clears the list for that reason.
    static QStringList calls;
    return calls;
}

// Keeps the caption and description so that ProgressText can read them back, and ignores steps and
// visibility. It always reports that nobody cancelled, so a download under test is not stopped
// through it.
class TRecordingProgress : public TAutoObject<IProgressWindow> {
public:
    QString Get_Caption() override { return caption_; }
    void Set_Caption(const QString& Value) override { caption_ = Value; }
    QString Get_Description() override { return description_; }
    void Set_Description(const QString& Value) override { description_ = Value; }
    int32_t Get_MaxSteps() override { return 0; }
    void Set_MaxSteps(int32_t) override {}
    bool Get_Canceled() override { return false; }
    void Show(bool) override {}
    void Hide() override {}
    void Step() override {}

private:
    QString caption_, description_;
};

// Gives caption and description joined by a bar, for example "Fotarium|Reading waypoints...", or
// "none" for a null window, so a download without progress is visible in the call log.
QString ProgressText(IProgressWindow* Progress)
{
    return Progress ? Progress->Get_Caption() + QLatin1Char('|') + Progress->Get_Description() : QStringLiteral("none");
}

// Makes points that can be told apart by prefix and number, counted from 1: Points("W", 3) gives
// W1, W2 and W3 at latitudes 50.00, 50.01 and 50.02 with altitudes 100, 101 and 102. A count of 0
// gives an empty list.
ComPtr<IGPSWaypoints> Points(const QString& Prefix, int Count)
{
    ComPtr<IGPSWaypoints> list = CoGPSWaypoints::Create();
    for (int i = 0; i < Count; ++i) {
        ComPtr<IGPSWaypoint> p = CoGPSWaypoint::Create();
        p->Set_Identifier(Prefix + QString::number(i + 1));
        p->Set_Latitude(50 + i * 0.01);
        p->Set_Longitude(8 + i * 0.01);
        p->Set_Altitude(100 + i);
        // The time is a count of days whose fraction is the time of day. One day has 1440 minutes,
        // so each point is one minute after the one before, starting at noon.
        p->Set_Time(45444.5 + i / 1440.0);
        list->Add(p.Get());
    }
    return list;
}

// A receiver that offers what Features says; it offers only waypoints by default.
class TFakeReceiver : public TAutoObject<IGPSReceiver> {
public:
    TFakeReceiver(QString Name, int32_t Features) : name_(std::move(Name)), features_(Features) {}
    int32_t Get_UpdateInterval() override { return 1000; }
    void Set_UpdateInterval(int32_t) override {}
    QString Get_Name() override { return name_; }
    int32_t Get_Features() override { return 0; }
    int32_t Get_Status() override { return 0; }
    int32_t Get_DGPSStatus() override { return 0; }
    int32_t Get_Quality() override { return 0; }
    int32_t Get_SatsInView() override { return 0; }
    int32_t Get_SatsForFix() override { return 0; }
    float Get_PDOP() override { return 0; }
    float Get_HDOP() override { return 0; }
    float Get_VDOP() override { return 0; }
    Variant Get_SatConstellation() override { return Variant(); }
    float Get_Speed() override { return 0; }
    float Get_Track() override { return 0; }
    bool Get_Active() override { return active_; }
    // Logs each call, even one that repeats the current state, so the tests see when a receiver is
    // started and stopped in relation to the downloads.
    void Set_Active(bool Value) override
    {
        active_ = Value;
        Calls() << name_ + (Value ? QStringLiteral(" active") : QStringLiteral(" inactive"));
    }
    void ChangeTransformation(const QString&) override {}
    void GetCoordinates(double&, double&, double&, double&, double&, double&) override {}
    // The mask given to the constructor goes out here, while Get_Features stays 0. In the tests
    // 0x01 leads to a waypoint download alone, and 0x15 to tracks, routes and waypoints.
    int32_t ExtendedFeatures() override { return features_; }
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow* Progress) override
    {
        // The progress text is taken at the moment of the call, so caption and description must
        // already be set when the download starts.
        Calls() << QStringLiteral("waypoints ") + ProgressText(Progress);
        return Points(QStringLiteral("W"), 3);
    }
    void UploadWaypoints(IGPSWaypoints*, IProgressWindow*) override {}
    // Delivers one route, "Heimweg", with the points R1 and R2. The log entry is written first, as
    // in the other downloads.
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow* Progress) override
    {
        Calls() << QStringLiteral("routes ") + ProgressText(Progress);
        ComPtr<IGPSRoutes> routes = CoGPSRoutes::Create();
        ComPtr<IGPSRoute> r = CoGPSRoute::Create();
        r->Set_Identifier(QStringLiteral("Heimweg"));
        r->Get_Points()->Assign_(Points(QStringLiteral("R"), 2).Get());
        routes->Add(r.Get());
        return routes;
    }
    void UploadRoutes(IGPSRoutes*, IProgressWindow*) override {}
    // Delivers one track, "Spur", with the points T1 to T4.
    ComPtr<IGPSTrackLogs> DownloadTracks(IProgressWindow* Progress) override
    {
        Calls() << QStringLiteral("tracks ") + ProgressText(Progress);
        ComPtr<IGPSTrackLogs> tracks = CoGPSTrackLogs::Create();
        ComPtr<IGPSTrackLog> t = CoGPSTrackLog::Create();
        t->Set_Identifier(QStringLiteral("Spur"));
        t->Get_Points()->Assign_(Points(QStringLiteral("T"), 4).Get());
        tracks->Add(t.Get());
        return tracks;
    }
    void UploadTracks(IGPSTrackLogs*, IProgressWindow*) override {}

private:
    QString name_;
    int32_t features_;
    bool active_ = false;
};

// Receivers by name with their features; "Setup" plays the receiver properties dialog.
class TFakeController : public TGPSControllerStub {
public:
    // Gives the names in the order of Receivers, unsorted, so the sorted list the tests expect has
    // to come from the dialog's logic.
    ComPtr<IStrings> Get_Receivers() override { return TStringsAdapter::Copy(Names()); }
    // Builds one line per entry of Modules, the name and the module separated by a TAB, for
    // example "Auto", TAB, "KartivaNMEA.GPSModule". An entry with an empty module is the bare name
    // without a TAB. Receivers plays no part here; the two lists are filled separately by the
    // tests.
    ComPtr<IStrings> Get_ReceiversEx() override
    {
        QStringList lines;
        for (const auto& [name, module] : Modules)
            lines << (module.isEmpty() ? name : name + QLatin1Char('\t') + module);
        return TStringsAdapter::Copy(lines);
    }
    // Looks the name up exactly and makes a new, inactive receiver for each successful call. An
    // unknown name throws.
    ComPtr<IGPSReceiver> OpenReceiver(const QString& App, const QString& Name, const QString& CoordSys) override
    {
        // Logged before the lookup, so a failed attempt is recorded too. An empty coordinate
        // system shows as "[]", as in "open Fotarium Alpha []".
        Calls() << QStringLiteral("open %1 %2 [%3]").arg(App, Name, CoordSys);
        for (const auto& [name, features] : Receivers)
            if (name == Name)
                return ComPtr<IGPSReceiver>(new TFakeReceiver(name, features));
        // ReceiversDownloadWhatTheyOffer compares this text word for word, so the two must change
        // together.
        throw Exception(QStringLiteral("Receiver with this name does not exist. Please choose an existing receiver"));
    }
    // Name goes in and out. For an edit it comes back as the name that Setup returns, and an empty
    // result stands for a cancelled dialog. A delete removes the name from both lists and comes
    // back empty.
    void ConfigReceiver(QString& Name, bool Delete) override
    {
        Calls() << QStringLiteral("config [%1] %2").arg(Name, Delete ? QStringLiteral("delete") : QStringLiteral("edit"));
        if (Delete) {
            std::erase_if(Modules, [&](const auto& m) { return m.first == Name; });
            std::erase_if(Receivers, [&](const auto& r) { return r.first == Name; });
            Name.clear();
            return;
        }
        // Without a Setup function the edit counts as cancelled.
        Name = Setup ? Setup(Name) : QString();
    }
    QStringList Names() const
    {
        QStringList names;
        for (const auto& r : Receivers)
            names << r.first;
        return names;
    }

    // Name and feature mask. The order is kept as the tests set it, and OpenReceiver takes the
    // first entry with a matching name.
    std::vector<std::pair<QString, int32_t>> Receivers;
    // Name and module as Get_ReceiversEx reports them; the module may be empty or contain a TAB
    // itself.
    std::vector<std::pair<QString, QString>> Modules;
    // Receives the name to edit, empty for a new receiver, and returns the resulting name. It may
    // change Modules on the way, as a confirmed dialog would.
    std::function<QString(const QString&)> Setup;
};

// Gives each test a fresh controller, the registered GPS library and a GPX file on disk. Services
// hands these to the logic under test, and the answers to file and message dialogs are queued in
// albums.dialogs before the action that asks for them.
class ReadWaypointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log outlives the single test, so leftovers of the previous one would break the exact
        // comparisons.
        Calls().clear();
        gpsLibrary.Load(QFileInfo(QString::fromLatin1(APP_DIALOGS_TESTS_KARTIVAGPS)).absoluteFilePath());
        // The library must be loaded and registered before a test creates GPS objects or reads a
        // file. A failure here is fatal, and the test body is then not run.
        ASSERT_TRUE(SUCCEEDED(reinterpret_cast<TDllRegisterServer>(gpsLibrary.RequireProc("DllRegisterServer"))()));
        controller = new TFakeController;
        // The order matters twice: it is not alphabetical, so sorting by the logic shows, and one
        // test erases the first entry and counts on that being Zeta.
        controller->Receivers = {{QStringLiteral("Zeta"), 0x01}, {QStringLiteral("Alpha"), 0x01},
                                 {QStringLiteral("Garmin"), 0x15}};
        gpx = WriteFile(QStringLiteral("Zwei Spuren.gpx"), TwoTracksGpx);
    }
    void TearDown() override { albums.CloseAll(); }

    // Writes into the folder of the test's albums and returns the full path. The QFile is closed
    // when it goes out of scope, so the content is on disk before the caller uses the path.
    QString WriteFile(const QString& Name, const QByteArray& Content)
    {
        const QString path = albums.dir.filePath(Name);
        QFile f(path);
        // An ASSERT is not possible here, because it needs a function that returns void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Content);
        return path;
    }
    // The lambda for the configuration captures the fixture, so a logic made with these services
    // must not outlive the test.
    TReadWaypointsServices Services()
    {
        TReadWaypointsServices s;
        s.Controller = controller;
        s.NewProgress = [] { return ComPtr<IProgressWindow>(new TRecordingProgress); };
        // OnConfigure is looked up when the call comes, so a test can set or replace it after the
        // logic was constructed. With none set, the call is just logged.
        s.ConfigureReceivers = [this] {
            Calls() << QStringLiteral("configuration dialog");
            if (OnConfigure)
                OnConfigure();
        };
        return s;
    }
    // Finds the file entry by its marker, because its index moves with the number of receivers.
    // The result is -1 when there is none.
    static int FileEntry(const TReadWaypointsLogic& Logic)
    {
        for (int i = 0; i < Logic.Sources.size(); ++i)
            if (Logic.Sources[i].Marker == ReadWaypointsFileMarker)
                return i;
        return -1;
    }
    static QStringList Captions(const TReadWaypointsLogic::TCategory& Category)
    {
        QStringList out;
        for (const auto& e : Category.Entries)
            out << e.Caption;
        return out;
    }
    // The logic with the GPX file loaded.
    void LoadGpx(TReadWaypointsLogic& Logic)
    {
        Logic.FormShow();
        // The answer has to be queued before SourceClick, which opens the file dialog at once.
        albums.dialogs.ExpectOpenFile({gpx});
        Logic.SourceClick(FileEntry(Logic));
        // A failure ends this helper but not the calling test, which then goes on and reports its
        // own failures.
        ASSERT_TRUE(Logic.SourceOpen());
    }
    static int RouteCount(IOrvelaRoute* Route) { return Route->GetWaypoints()->GetCount(); }
    // Just the name is wanted; the other variables are there because GetWaypoint fills them all in
    // one call.
    static QString RoutePointName(IOrvelaRoute* Route, int Index)
    {
        QString name, comment;
        double lat = 0, lon = 0, alt = 0;
        TDateTime date = 0;
        Route->GetWaypoints()->GetWaypoint(Index, name, comment, lat, lon, alt, date);
        return name;
    }

    // The grid's dates are in the German form; other tests of this program leave the C
    // locale behind.
    testsupport::ScopedLocale german{QLocale(QLocale::German, QLocale::Germany)};
    TAlbums albums{STRUCTUREDLG_TESTS_LOCAL_MODULE};
    // Members are destroyed in reverse order, so the controller declared below goes before the
    // library does.
    TModuleLibrary gpsLibrary;
    ComPtr<TFakeController> controller;
    // Plays what the user does in the configuration dialog; the tests use it to add or remove
    // receivers while that dialog would be open.
    std::function<void()> OnConfigure;
    QString gpx;
};

} // namespace

TEST_F(ReadWaypointsTest, SourcesAreTheSortedReceiversAndTheFileEntry)
{
    TReadWaypointsLogic logic(Services());
    // Three receivers and the file entry. The list is already complete after construction, before
    // FormShow.
    ASSERT_EQ(logic.Sources.size(), 4);
    QStringList texts;
    QList<int> markers;
    for (const auto& s : logic.Sources) {
        texts << s.Text;
        markers << s.Marker;
    }
    EXPECT_EQ(texts, QStringList({"Alpha", "Garmin", "Zeta", "Read from file..."}));
    // The marker is written as a number here, while the other tests use ReadWaypointsFileMarker,
    // so a changed constant shows up in this test.
    EXPECT_EQ(markers, QList<int>({0, 0, 0, 99}));
    EXPECT_FALSE(logic.NewRoute);

    logic.FormShow();
    // These indexes are the first half of the node references used in the tests: 0 for tracks, 1
    // for routes, 2 for waypoints.
    EXPECT_EQ(logic.Categories[0].Caption, QStringLiteral("Tracks"));
    EXPECT_EQ(logic.Categories[1].Caption, QStringLiteral("Routes"));
    EXPECT_EQ(logic.Categories[2].Caption, QStringLiteral("Waypoints"));
    EXPECT_EQ(logic.GridHeader, QStringList({"ID", "Date", "Latitude", "Longitude", "Altitude", "Comment"}));
    // The grid has one row even with nothing to show, so a size of 1 does not mean that a point is
    // loaded.
    EXPECT_EQ(logic.GridRows.size(), 1u);
    EXPECT_FALSE(logic.NewRouteEnabled);
    EXPECT_FALSE(logic.CurrentRouteEnabled);
    EXPECT_FALSE(logic.WaypointsEnabled);
}

TEST_F(ReadWaypointsTest, TwoTracksGiveTwoEntriesAndTheGridShowsNotAvailable)
{
    TReadWaypointsLogic logic(Services());
    LoadGpx(logic);
    EXPECT_EQ(albums.dialogs.LastFileRequest.Filter,
              QStringLiteral("GPX-Dateien (*.gpx)|*.gpx|Kartiva-Dateien (*.ovw)|*.ovw|Alle Dateien (*.*)|*.*"));
    EXPECT_EQ(albums.dialogs.LastFileRequest.DefaultExt, QStringLiteral("ovw"));
    EXPECT_TRUE(albums.dialogs.Asked.contains(QStringLiteral("open Read Waypoints")));
    EXPECT_EQ(Captions(logic.Categories[0]), QStringList({"Am See", "Zum Berg"}));
    EXPECT_TRUE(logic.Categories[1].Entries.empty());
    EXPECT_TRUE(logic.Categories[2].Entries.empty());
    EXPECT_TRUE(logic.Categories[0].Expanded);
    // The source name is the bare file name, while the entry in the list of sources shows the full
    // path.
    EXPECT_EQ(logic.SourceName(), QStringLiteral("Zwei Spuren.gpx"));
    EXPECT_EQ(logic.Sources[FileEntry(logic)].Text, gpx);

    // A node is a category and an entry within it, so {0, 0} is the first track, "Am See". An
    // entry of -1 means the category itself.
    logic.SelectNode({0, 0});
    EXPECT_TRUE(logic.WaypointsEnabled);
    // Selecting shows the points of an entry; the route buttons depend on the ticks instead.
    EXPECT_FALSE(logic.NewRouteEnabled) << "nothing ticked yet";
    EXPECT_EQ(logic.CountText, QStringLiteral("3 Waypoints"));
    EXPECT_FALSE(logic.GaugeVisible);
    ASSERT_EQ(logic.GridRows.size(), 3u);
    QString lat, lon;
    // The expected position goes through the same formatting function as the display, so the
    // comparison does not depend on the coordinate format in use.
    FormatCoordinate(47.5501, 9.6802, lat, lon);
    // The time 2024-06-01T08:00:00Z becomes "01.06.24 08:00:00" and the altitude 398.5 becomes
    // "398.50". The altitude has a decimal point although the date follows the German form.
    EXPECT_EQ(logic.GridRows[0], QStringList({"S1", "01.06.24 08:00:00", lat, lon, "398.50", "Start"}));
    EXPECT_EQ(logic.GridRows[1][4], QStringLiteral("n/a")) << "no altitude";
    EXPECT_EQ(logic.GridRows[2][1], QStringLiteral("n/a")) << "no time";
    EXPECT_EQ(logic.GridRows[2][4], QStringLiteral("402.25"));

    // A category node shows no points.
    logic.SelectNode({0, -1});
    EXPECT_FALSE(logic.WaypointsEnabled);
    EXPECT_EQ(logic.GridRows.size(), 1u);
    EXPECT_TRUE(logic.CountText.isEmpty());
}

TEST_F(ReadWaypointsTest, TheGridAgreesWithGpsbabel)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
    if (tool.isEmpty())
        GTEST_SKIP() << "gpsbabel is not installed";
    // The grid shows the track's UTC times; gpsbabel writes local time unless told otherwise.
    QProcess babel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    babel.setProcessEnvironment(env);
    // Option -t makes gpsbabel handle tracks, and the output name "-" sends the CSV to standard
    // output, where it is read below.
    babel.start(tool, {"-t", "-i", "gpx", "-f", gpx, "-o", "unicsv", "-F", "-"});
    // Also false when the tool could not be started, so the output is not parsed in that case.
    ASSERT_TRUE(babel.waitForFinished(30000));
    // Skipping empty parts drops the piece after the last line break, which would otherwise count
    // as a point.
    QStringList lines = QString::fromUtf8(babel.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    const QStringList header = lines.takeFirst().trimmed().split(u',');
    // Columns are found by their heading, because the set of columns depends on what the data
    // contains. A missing one gives -1, so the columns used without a check are asserted first.
    auto column = [&](const char* Name) { return int(header.indexOf(QString::fromLatin1(Name))); };
    ASSERT_GE(column("Latitude"), 0);
    ASSERT_GE(column("Altitude"), 0);
    ASSERT_GE(column("Time"), 0);

    TReadWaypointsLogic logic(Services());
    LoadGpx(logic);
    std::vector<QStringList> ours;
    std::vector<std::pair<double, double>> positions;
    for (int e = 0; e < 2; ++e) {
        logic.SelectNode({0, e});
        // A plain pointer into the entry, which keeps the list alive; it is valid as long as the
        // categories are not loaded again.
        IGPSWaypoints* points = logic.Categories[0].Entries[size_t(e)].Points.Get();
        for (int i = 0; i < points->Get_Count(); ++i) {
            // Selecting the next entry refills GridRows, so the rows are copied out while this
            // entry is selected.
            ours.push_back(logic.GridRows[size_t(i)]);
            positions.emplace_back(points->Get_Waypoint(i)->Get_Latitude(), points->Get_Waypoint(i)->Get_Longitude());
        }
    }
    // Both lists follow the file's order, three points of the first track and then two of the
    // second. The loop uses one index for both, so unequal sizes must stop the test.
    ASSERT_EQ(ours.size(), size_t(lines.size()));
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(lines[qsizetype(i)].toStdString());
        // A plain split at the comma is enough because no name or comment in TwoTracksGpx contains
        // one; new test points have to keep to that.
        QStringList cells = lines[qsizetype(i)].trimmed().split(u',');
        for (QString& c : cells)
            c.remove(u'"');
        EXPECT_EQ(ours[i][0], cells[column("Name")]);
        // The raw positions are compared as numbers first, within a millionth of a degree. The
        // formatted texts follow below, where rounding could hide a difference.
        EXPECT_NEAR(positions[i].first, cells[column("Latitude")].toDouble(), 1e-6);
        EXPECT_NEAR(positions[i].second, cells[column("Longitude")].toDouble(), 1e-6);
        QString lat, lon;
        FormatCoordinate(cells[column("Latitude")].toDouble(), cells[column("Longitude")].toDouble(), lat, lon);
        EXPECT_EQ(ours[i][2], lat);
        EXPECT_EQ(ours[i][3], lon);
        // An empty cell stands for a missing altitude, as with S2. Otherwise the tolerance of 0.05
        // allows for a value rounded to one decimal: 402.25 may come as 402.2 or 402.3. The tiny
        // addition covers floating-point error at that limit.
        const QString altitude = cells[column("Altitude")];
        if (altitude.isEmpty())
            EXPECT_EQ(ours[i][4], QStringLiteral("n/a"));
        else
            EXPECT_NEAR(ours[i][4].toDouble(), altitude.toDouble(), 0.05 + 1e-9);
        // The grid has date and time in one cell, so everything after the first space is compared:
        // "08:00:00" out of "01.06.24 08:00:00".
        const QString time = cells[column("Time")];
        if (time.isEmpty())
            EXPECT_EQ(ours[i][1], QStringLiteral("n/a"));
        else
            EXPECT_EQ(ours[i][1].section(u' ', 1), time);
        // The date column is optional. The test for -1 comes first, so the cell is not read with
        // an invalid index.
        if (column("Date") >= 0 && !cells[column("Date")].isEmpty()) {
            const QStringList ymd = cells[column("Date")].split(u'/');
            ASSERT_EQ(ymd.size(), 3);
            // Turns year/month/day into the grid's form, for example 2024/06/01 into 01.06.24.
            EXPECT_EQ(ours[i][1].section(u' ', 0, 0), ymd[2] + u'.' + ymd[1] + u'.' + ymd[0].right(2));
        }
    }
}

TEST_F(ReadWaypointsTest, TickedEntriesGoIntoAlbumRoutesWhateverIsSelected)
{
    ComPtr<IOrvelaDatabase> album = albums.New(QStringLiteral("Touren.ova"));
    ASSERT_TRUE(album);
    TReadWaypointsLogic logic(Services());
    LoadGpx(logic);
    // Ticking is separate from selecting: the ticks alone enable both route buttons and decide
    // what is transferred.
    logic.SetTicked({0, 0}, true);
    logic.SetTicked({0, 1}, true);
    EXPECT_EQ(logic.CheckedCount(), 2);
    EXPECT_TRUE(logic.NewRouteEnabled);
    EXPECT_TRUE(logic.CurrentRouteEnabled);
    logic.NewRouteClick();
    EXPECT_TRUE(logic.NewRoute);

    // Selected: nothing, a category node, an entry that is not ticked first.
    for (const TNode selected : {TNode{}, TNode{1, -1}, TNode{0, 1}}) {
        logic.SelectNode(selected);
        // A new route for each transfer, so the expected counts start from zero in each pass.
        ComPtr<IOrvelaRoute> all = album->GetRoutes()->AddNamed(logic.SourceName());
        // An index of -1 puts the points of all ticked entries into one route, in tree order: S1
        // to S3 at 0 to 2, then B1 and B2 at 3 and 4, which makes five.
        logic.TransferCheckedData(-1, all.Get(), nullptr);
        EXPECT_EQ(RouteCount(all.Get()), 5);
        EXPECT_EQ(RoutePointName(all.Get(), 0), QStringLiteral("S1"));
        EXPECT_EQ(RoutePointName(all.Get(), 3), QStringLiteral("B1"));
        ComPtr<IOrvelaRoute> second = album->GetRoutes()->AddNamed(logic.SourceName());
        // An index from 0 up picks one ticked entry, here the second, "Zum Berg" with its two
        // points.
        logic.TransferCheckedData(1, second.Get(), nullptr);
        EXPECT_EQ(RouteCount(second.Get()), 2);
        EXPECT_EQ(RoutePointName(second.Get(), 0), QStringLiteral("B1"));
    }

    // Only the ticked one counts, in tree order.
    logic.SetTicked({0, 0}, false);
    ComPtr<IOrvelaRoute> only = album->GetRoutes()->AddNamed(QStringLiteral("Berg"));
    // Cleared so that the comparison below sees the progress of this one transfer and not that of
    // the earlier ones.
    albums.dialogs.Log.clear();
    // The index counts ticked entries, not tree entries. With "Am See" unticked, 0 now means "Zum
    // Berg", although that is entry 1 in the tree.
    logic.TransferCheckedData(0, only.Get(), nullptr);
    EXPECT_EQ(RouteCount(only.Get()), 2);
    EXPECT_EQ(RoutePointName(only.Get(), 1), QStringLiteral("B2"));
    // The main window's progress runs over the entry's points and is hidden again.
    EXPECT_EQ(albums.dialogs.Log,
              QStringList({"main progress 2", "main position 0", "main step", "main step", "end main progress"}));

    // The points keep what the file said, also an unknown time.
    QString name, comment;
    double lat = 0, lon = 0, alt = 0;
    TDateTime date = 0;
    ComPtr<IOrvelaRoute> first = album->GetRoutes()->AddNamed(QStringLiteral("See"));
    logic.SetTicked({0, 0}, true);
    // With "Am See" ticked again, index 0 is back to that track, so the first point is S1.
    logic.TransferCheckedData(0, first.Get(), nullptr);
    first->GetWaypoints()->GetWaypoint(0, name, comment, lat, lon, alt, date);
    EXPECT_EQ(comment, QStringLiteral("Start"));
    EXPECT_DOUBLE_EQ(lat, 47.5501);
    EXPECT_NEAR(alt, 398.5, 1e-4);
}

TEST_F(ReadWaypointsTest, CancelledOrUnreadableFilesLeaveNothingOpen)
{
    TReadWaypointsLogic logic(Services());
    LoadGpx(logic);
    logic.SetTicked({0, 1}, true);

    // An empty list stands for a file dialog that the user cancelled.
    albums.dialogs.ExpectOpenFile({});
    logic.SourceClick(FileEntry(logic));
    // Cancelling also gives up the file that was loaded before: no source is chosen and none is
    // open, while the tree keeps its entries.
    EXPECT_EQ(logic.SourceIndex, -1);
    EXPECT_FALSE(logic.SourceOpen());

    // XML of another kind is in no supported format.
    const QString kml = WriteFile(QStringLiteral("orte.kml"),
                                  "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"/>\n");
    albums.dialogs.ExpectOpenFile({kml});
    try {
        logic.SourceClick(FileEntry(logic));
        // Reached when nothing was thrown. Without it a file that is wrongly accepted would pass
        // unnoticed here.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown or unsupported file format"));
    }
    EXPECT_EQ(logic.SourceIndex, -1);
    EXPECT_FALSE(logic.SourceOpen());
    // A file that is no XML at all fails with the library's own text.
    const QString text = WriteFile(QStringLiteral("notiz.gpx"), "Das ist keine GPX-Datei.\n");
    albums.dialogs.ExpectOpenFile({text});
    try {
        logic.SourceClick(FileEntry(logic));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // Just the beginning is compared, the path of the file, because the rest is the library's
        // own wording.
        EXPECT_TRUE(e.Message().startsWith(text)) << qPrintable(e.Message());
    }
    EXPECT_EQ(logic.SourceIndex, -1);
    EXPECT_FALSE(logic.SourceOpen());
    // The tree keeps what it showed.
    EXPECT_EQ(Captions(logic.Categories[0]), QStringList({"Am See", "Zum Berg"}));
    // The tick set before the cancelled dialog and the two failed reads is still there.
    EXPECT_EQ(logic.CheckedCount(), 1);
    // Dialogs that came up without a queued answer are collected in this list; the joined text
    // names them when the check fails.
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << qPrintable(albums.dialogs.Unexpected.join(u'\n'));
}

TEST_F(ReadWaypointsTest, ReceiversDownloadWhatTheyOffer)
{
    TReadWaypointsLogic logic(Services());
    logic.FormShow();
    // "Alpha" offers only waypoints.
    logic.SourceClick(0);
    // The list is sorted, so index 0 is Alpha. The receiver has to be active before the download,
    // and the progress window already carries its texts when the download begins.
    EXPECT_EQ(Calls(), QStringList({"open Fotarium Alpha []", "Alpha active", "waypoints Fotarium|Reading waypoints..."}));
    EXPECT_TRUE(logic.Categories[0].Entries.empty());
    EXPECT_TRUE(logic.Categories[1].Entries.empty());
    // A receiver's waypoints come as one nameless list, which appears as a single entry with the
    // caption "Default".
    EXPECT_EQ(Captions(logic.Categories[2]), QStringList({"Default"}));
    EXPECT_EQ(logic.Categories[2].Entries[0].Points->Get_Count(), 3);
    EXPECT_EQ(logic.SourceName(), QStringLiteral("Alpha"));
    EXPECT_TRUE(logic.SourceOpen());

    // All three kinds, each with its own progress; the old receiver is stopped first.
    Calls().clear();
    logic.SourceClick(1);
    EXPECT_EQ(Calls(), QStringList({"Alpha inactive", "open Fotarium Garmin []", "Garmin active",
                                    "tracks Fotarium|Load tracks...", "routes Fotarium|Read routes...",
                                    "waypoints Fotarium|Reading waypoints..."}));
    EXPECT_EQ(Captions(logic.Categories[0]), QStringList({"Spur"}));
    EXPECT_EQ(Captions(logic.Categories[1]), QStringList({"Heimweg"}));
    EXPECT_EQ(logic.SourceName(), QStringLiteral("Garmin"));

    // After a file the file entry shows its own caption again.
    albums.dialogs.ExpectOpenFile({gpx});
    logic.SourceClick(FileEntry(logic));
    EXPECT_EQ(logic.Sources[FileEntry(logic)].Text, gpx);
    // Choosing a receiver replaces the path in the file entry with the general caption, so the
    // list no longer suggests that the file is the source.
    logic.SourceClick(0);
    EXPECT_EQ(logic.Sources[FileEntry(logic)].Text, QStringLiteral("Read from file..."));
    // Tracks and routes kept what the file gave: the receiver sent none.
    EXPECT_EQ(Captions(logic.Categories[0]), QStringList({"Am See", "Zum Berg"}));

    // A receiver that is gone: the library's text, nothing open, the tree as it was.
    controller->Receivers.erase(controller->Receivers.begin());
    try {
        // The list of sources was not read again, so index 2 still says Zeta while the controller
        // no longer knows that name.
        logic.SourceClick(2);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Receiver with this name does not exist. Please choose an existing receiver"));
    }
    EXPECT_EQ(logic.SourceIndex, -1);
    EXPECT_FALSE(logic.SourceOpen());
    EXPECT_EQ(Captions(logic.Categories[2]), QStringList({"Default"}));
}

TEST_F(ReadWaypointsTest, ConfiguringDevicesRereadsTheListAndTheRememberedReceiver)
{
    TReadWaypointsLogic logic(Services());
    logic.FormShow();
    // Makes Zeta the open receiver whose name the logic has to remember across the configuration.
    logic.SourceClick(2); // Zeta
    Calls().clear();
    // Runs while the configuration dialog would be open, so the new receiver exists when the logic
    // reads the list again.
    OnConfigure = [this] { controller->Receivers.push_back({QStringLiteral("Boot"), 0x01}); };
    logic.ConfigGPSClick();
    // The open receiver is stopped before the configuration starts and is opened and read again
    // afterwards.
    EXPECT_EQ(Calls(), QStringList({"Zeta inactive", "configuration dialog", "open Fotarium Zeta []", "Zeta active",
                                    "waypoints Fotarium|Reading waypoints..."}));
    ASSERT_EQ(logic.Sources.size(), 5);
    EXPECT_EQ(logic.Sources[0].Text, QStringLiteral("Alpha"));
    EXPECT_EQ(logic.Sources[1].Text, QStringLiteral("Boot"));
    // Boot moves Zeta from index 2 to 3, so the choice must be restored by name and not by the old
    // index.
    EXPECT_EQ(logic.Sources[logic.SourceIndex].Text, QStringLiteral("Zeta"));
    EXPECT_EQ(logic.Sources.last().Marker, ReadWaypointsFileMarker);

    // The remembered receiver deleted: nothing chosen.
    Calls().clear();
    OnConfigure = [this] { std::erase_if(controller->Receivers, [](const auto& r) { return r.first == "Zeta"; }); };
    logic.ConfigGPSClick();
    // No open call follows: with the name gone from the list, the logic does not try the receiver
    // at all.
    EXPECT_EQ(Calls(), QStringList({"Zeta inactive", "configuration dialog"}));
    EXPECT_EQ(logic.SourceIndex, -1);
    EXPECT_FALSE(logic.SourceOpen());

    // A loaded file stays loaded and chosen.
    albums.dialogs.ExpectOpenFile({gpx});
    logic.SourceClick(FileEntry(logic));
    // From here on the configuration changes nothing and is just logged.
    OnConfigure = nullptr;
    logic.ConfigGPSClick();
    // One file answer was queued and the click used it, so the file has to stay loaded without
    // being asked for again.
    EXPECT_TRUE(logic.SourceOpen());
    EXPECT_EQ(logic.Sources[logic.SourceIndex].Text, gpx);
    EXPECT_EQ(logic.Sources[logic.SourceIndex].Marker, ReadWaypointsFileMarker);
    // Alpha, Boot, Garmin and the file entry; Zeta was removed in the step before.
    EXPECT_EQ(logic.Sources.size(), 4);
}

TEST_F(ReadWaypointsTest, SetupListsReceiversAndEditsThemThroughTheLibrary)
{
    // Setup reads names with modules, so Modules is filled here; the Receivers set in SetUp do not
    // appear in its rows.
    controller->Modules = {{QStringLiteral("Auto"), QStringLiteral("KartivaNMEA.GPSModule")},
                           {QStringLiteral("Boot"), QStringLiteral("KartivaGarmin.GPSModule\tmit Tab")},
                           {QStringLiteral("Kein Modul"), QString()}};
    TConfigGPSLogic logic(controller);
    logic.FormShow();
    ASSERT_EQ(logic.Rows.size(), 3);
    EXPECT_EQ(logic.Rows[0].Name, QStringLiteral("Auto"));
    EXPECT_EQ(logic.Rows[0].Module, QStringLiteral("KartivaNMEA.GPSModule"));
    // The module part has a TAB of its own and must come through whole, so the line may be split
    // just once.
    EXPECT_EQ(logic.Rows[1].Module, QStringLiteral("KartivaGarmin.GPSModule\tmit Tab")) << "split at the first TAB";
    EXPECT_EQ(logic.Rows[2].Name, QStringLiteral("Kein Modul"));
    EXPECT_EQ(logic.Selected, 0);
    EXPECT_TRUE(logic.EditEnabled());

    // New, cancelled: nothing changes.
    logic.Select(2);
    // No Setup function is set yet, so the fake controller returns an empty name, which counts as
    // cancelled. The selection stays where it was.
    logic.NewClick();
    EXPECT_EQ(Calls().last(), QStringLiteral("config [] edit"));
    EXPECT_EQ(logic.Rows.size(), 3);
    EXPECT_EQ(logic.Selected, 2);

    // New, confirmed: the new row selected by its exact name.
    controller->Setup = [this](const QString&) {
        // The new name differs from the existing "Auto" in case alone. A search that ignores case
        // would select row 0 instead of the new row.
        controller->Modules.push_back({QStringLiteral("auto"), QStringLiteral("KartivaSimulation.GPSModule")});
        return QStringLiteral("auto");
    };
    logic.NewClick();
    ASSERT_EQ(logic.Rows.size(), 4);
    EXPECT_EQ(logic.Rows[logic.Selected].Name, QStringLiteral("auto"));

    // Edit asks for the selected name.
    controller->Setup = [](const QString& Name) { return Name; };
    // Row 1 is still Boot, because the new receiver was added at the end.
    logic.Select(1);
    logic.EditClick();
    EXPECT_EQ(Calls().last(), QStringLiteral("config [Boot] edit"));
    EXPECT_EQ(logic.Selected, 1);

    // Delete: no question, refilled, the first row selected.
    logic.Select(1);
    logic.DeleteClick();
    EXPECT_EQ(Calls().last(), QStringLiteral("config [Boot] delete"));
    EXPECT_EQ(logic.Rows.size(), 3);
    EXPECT_EQ(logic.Selected, 0);
    // Each delete removes the selected row and selects the first of the rest, until nothing is
    // left and the selection becomes -1. The loop ends only if DeleteClick really removes a row
    // each time.
    while (!logic.Rows.isEmpty())
        logic.DeleteClick();
    EXPECT_EQ(logic.Selected, -1);
    EXPECT_FALSE(logic.EditEnabled());
    EXPECT_FALSE(logic.DeleteEnabled());

    // The window shows the list.
    controller->Modules = {{QStringLiteral("Auto"), QStringLiteral("KartivaNMEA.GPSModule")}};
    // Reads the list from the controller again, since the rows were emptied above.
    logic.FormShow();
    // The window works on the logic it is given, so the logic must live longer; it is declared
    // first and destroyed last.
    TConfigGPSDlg dlg(nullptr, logic);
    // Carries the state of the logic into the widgets before they are examined.
    dlg.Refresh();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Setup GPS Device"));
    ASSERT_EQ(dlg.lvReceivers->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.lvReceivers->topLevelItem(0)->text(1), QStringLiteral("KartivaNMEA.GPSModule"));
    EXPECT_EQ(dlg.lvReceivers->currentItem(), dlg.lvReceivers->topLevelItem(0));
    EXPECT_TRUE(dlg.btnEdit->isEnabled());
    // A click on the real button goes through the logic to the controller, and the window must
    // then show the empty list and disable both buttons.
    dlg.btnDelete->click();
    EXPECT_EQ(dlg.lvReceivers->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg.btnEdit->isEnabled());
    EXPECT_FALSE(dlg.btnDelete->isEnabled());
}

TEST_F(ReadWaypointsTest, TheProgramsDialogReadsAFileAndCopiesTheTickedTracks)
{
    ComPtr<IOrvelaDatabase> album = albums.New(QStringLiteral("Fenster.ova"));
    ASSERT_TRUE(album);
    // The program's dialog uses the program's controller, which wants its list of installed
    // receiver modules; the file needs no receiver.
    {
        // The inner scope ends the registry access before the dialog is opened. The second
        // argument of OpenKey allows the key to be created when it does not exist.
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\GPSModules"), true));
    }
    TScriptedDialogs user;
    albums.dialogs.ExpectOpenFile({gpx});
    // The script is set before ReadWaypoints is called, because that call returns only after the
    // dialog has ended. The script plays the user inside it and hands back the dialog's result.
    user.Expect<TReadWaypointsDlg>([](TReadWaypointsDlg& Dlg) {
        EXPECT_EQ(Dlg.windowTitle(), QStringLiteral("Read Waypoints"));
        const int file = Dlg.cbSource->count() - 1;
        EXPECT_EQ(Dlg.cbSource->itemData(file).toInt(), ReadWaypointsFileMarker);
        EXPECT_FALSE(Dlg.btnNewRoute->isEnabled());
        // Qt emits this signal for a choice made by the user and not when the index is set by
        // code, so the test emits it itself.
        Q_EMIT Dlg.cbSource->activated(file);
        QTreeWidgetItem* tracks = Dlg.trvData->topLevelItem(0);
        EXPECT_EQ(tracks->text(0), QStringLiteral("Tracks"));
        EXPECT_EQ(tracks->childCount(), 2);
        EXPECT_EQ(Dlg.trvData->topLevelItem(1)->childCount(), 0);
        // Both tracks are ticked through their tree items, so the change has to reach the logic by
        // way of the window before the buttons become enabled.
        for (int i = 0; i < tracks->childCount(); ++i)
            tracks->child(i)->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(Dlg.btnNewRoute->isEnabled());
        EXPECT_TRUE(Dlg.btnCurrentRoute->isEnabled());
        Dlg.trvData->setCurrentItem(tracks->child(0));
        EXPECT_TRUE(Dlg.pnWaypoints->isEnabled());
        EXPECT_EQ(Dlg.grdWaypoints->rowCount(), 3);
        EXPECT_EQ(Dlg.grdWaypoints->item(1, 4)->text(), QStringLiteral("n/a"));
        EXPECT_EQ(Dlg.sbbCount->text(), QStringLiteral("3 Waypoints"));
        EXPECT_TRUE(Dlg.sbbProgress->isHidden());
        // Every column shows its whole texts: dates, positions, altitudes.
        Dlg.show();
        // Column widths are settled once the shown window has handled its layout events, so the
        // check for cut texts comes after this.
        QCoreApplication::processEvents();
        // The cut columns are joined into one text and compared with an empty one, so a failure
        // names them.
        EXPECT_EQ(dlgtest::CutColumns(Dlg.grdWaypoints).join(u", ").toStdString(), "");
        // A PNG for people to look at when FOTARIUM_DIALOG_SHOTS names a folder.
        const QString shots = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
        if (!shots.isEmpty())
            EXPECT_TRUE(Dlg.grab().save(QDir(shots).filePath(QStringLiteral("read-waypoints.png"))));
        // A category selected: the ticks still decide.
        Dlg.trvData->setCurrentItem(tracks);
        // The points panel follows the selection and is disabled for a category, while the button
        // still works from the two ticks.
        EXPECT_FALSE(Dlg.pnWaypoints->isEnabled());
        Dlg.btnNewRoute->click();
        return Dlg.result();
    });
    std::unique_ptr<IReadWaypointsResult> read = GetWaypointDialogs().ReadWaypoints(nullptr, false);
    // The result object is used after the dialog has closed, so the ticked data must be available
    // without the window.
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->AsNewRoute());
    EXPECT_EQ(read->CheckedCount(), 2);
    EXPECT_EQ(read->SourceName(), QStringLiteral("Zwei Spuren.gpx"));
    for (int i = 0; i < read->CheckedCount(); ++i) {
        // Locked by the caller, as the album window's command does.
        ComPtr<IOrvelaRoute> r = album->GetRoutes()->AddNamed(read->SourceName());
        r->Lock();
        read->TransferCheckedData(i, r.Get());
        r->Unlock();
        // One route per ticked entry this time: "Am See" has three points and "Zum Berg" has two.
        EXPECT_EQ(RouteCount(r.Get()), i == 0 ? 3 : 2);
    }

    // Cancelled: no result.
    user.Expect<TReadWaypointsDlg>([](TReadWaypointsDlg& Dlg) {
        Dlg.btnCancel->click();
        return Dlg.result();
    });
    // A cancelled dialog gives a null pointer, which callers must test for before they ask for
    // counts or names.
    EXPECT_FALSE(GetWaypointDialogs().ReadWaypoints(nullptr, false));
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << qPrintable(albums.dialogs.Unexpected.join(u'\n'));
}

TEST_F(ReadWaypointsTest, TheWindowShowsAFailureInTheErrorBox)
{
    TReadWaypointsLogic logic(Services());
    logic.FormShow();
    TReadWaypointsDlg dlg(nullptr, logic);
    dlg.Refresh();
    // Well-formed XML that is still refused, so the failure comes from recognising the format and
    // not from parsing.
    const QString text = WriteFile(QStringLiteral("fremd.ovw"), "<?xml version=\"1.0\"?><GPSData Version=\"9\"/>\n");
    albums.dialogs.ExpectOpenFile({text});
    // The file choice and the message box come up within one signal, so both answers must be
    // queued before it is emitted.
    albums.dialogs.ExpectMessage(mrOK);
    // The exception of the logic must end inside the window's handler and turn into a message; if
    // it got out here, the test would fail.
    Q_EMIT dlg.cbSource->activated(dlg.cbSource->count() - 1);
    EXPECT_TRUE(albums.dialogs.Asked.contains(QStringLiteral("message 1 Unknown or unsupported file format")))
        << qPrintable(albums.dialogs.Asked.join(u'\n'));
    // After the failure the box has no choice, in step with the logic, and the tree keeps its
    // three category nodes.
    EXPECT_EQ(dlg.cbSource->currentIndex(), -1);
    EXPECT_EQ(dlg.trvData->topLevelItemCount(), 3);
}
