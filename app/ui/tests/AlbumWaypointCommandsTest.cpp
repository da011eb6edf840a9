// The coordinate calculation and the waypoint and route commands of the album window,
// against real local albums with the global undo, recording dialogs and a recording host.

#include "AlbumTestSupport.h"
#include "LockRefusingAlbum.h"

#include "app/core/Geotag.h"
#include "app/core/OrvelaUndo.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/ui/AlbumOrganize.h"
#include "app/ui/AlbumWaypointCommands.h"
#include "common/base/XValueText.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/com/ComServ.h"
#include "platform/com/DispTable.h"
#include "platform/com/ModuleLoader.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <limits>

using namespace uitest;

namespace {

// Stands for "no date" when a picture is made and for "no position" when one is read. It equals
// nothing, itself included, so the tests check it with std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// TDateTime counts in days, so a minute is 1/1440.
constexpr TDateTime Minute = 1.0 / (24 * 60);
// The .5 is noon, which leaves hours on both sides before the date changes.
constexpr TDateTime T0 = 45026.5;

struct TPoint3 {
    QString Name;
    double Lat, Lon;
    TDateTime Time;
};

// What a read dialog holds after OK: items of points.
class TFakeRead : public IReadWaypointsResult {
public:
    bool AsNewRoute() override { return NewRoute; }
    int CheckedCount() override { return int(Items.size()); }
    QString SourceName() override { return Source; }
    // A negative Index transfers all items in order, any other only the item at that position. The
    // index is recorded first, so a call is seen even if it adds no points. Points are added to
    // what the route already has.
    void TransferCheckedData(int Index, IOrvelaRoute* Route) override
    {
        *Transfers << Index;
        ComPtr<IOrvelaWaypoints> w = Route->GetWaypoints();
        for (int i = 0; i < int(Items.size()); ++i)
            if (Index < 0 || Index == i)
                for (const TPoint3& p : Items[size_t(i)])
                    w->Add(p.Name, QString(), p.Lat, p.Lon, 0, p.Time);
    }
    bool NewRoute = true;
    QString Source = QStringLiteral("tour.gpx");
    // The outer vector holds the items and the inner ones their points, so CheckedCount counts
    // items, not waypoints.
    std::vector<std::vector<TPoint3>> Items;
    // Shared: the command owns the dialog's result and frees it when it is done.
    std::shared_ptr<QList<int>> Transfers = std::make_shared<QList<int>>();
};

// Writes each question to Asked before answering, so a cancelled dialog also leaves its trace.
class TRecordingWaypointDialogs : public IWaypointDialogs {
public:
    // Without a Calc this is Cancel. Otherwise the prepared choice replaces the caller's, except
    // that SelectedOnly keeps the value the command came with while KeepSelected is set. A call
    // from the picture popup therefore stays limited to the selection although Calc doesn't say
    // so.
    bool CalcCoords(QWidget*, TCalcCoordsChoice& Choice) override
    {
        Asked << QStringLiteral("calc selected=%1").arg(int(Choice.SelectedOnly));
        if (!Calc)
            return false;
        const bool selected = Choice.SelectedOnly;
        Choice = *Calc;
        if (KeepSelected)
            Choice.SelectedOnly = selected;
        return true;
    }
    // Records the largest step offered and answers with ReduceStep; zero or less means Cancel.
    bool ReduceWaypoints(QWidget*, int Max, int& Step) override
    {
        Asked << QStringLiteral("reduce %1").arg(Max);
        Step = ReduceStep;
        return ReduceStep > 0;
    }
    // Moves the prepared result out, so it serves one question. A second call without a new Read
    // returns null.
    std::unique_ptr<IReadWaypointsResult> ReadWaypoints(QWidget*, bool CurrentRoute) override
    {
        Asked << QStringLiteral("read current=%1").arg(int(CurrentRoute));
        return std::move(Read);
    }
    std::optional<TCalcCoordsChoice> Calc;
    bool KeepSelected = true;
    int ReduceStep = 2;
    std::unique_ptr<TFakeRead> Read;
    QStringList Asked;
};

// Logs the three calls that concern maps and map tracks. The remaining methods do nothing or
// return a neutral value.
class TQuietHost : public IAlbumOrganizeHost {
public:
    QWidget* DialogOwner() override { return nullptr; }
    void SelectMapForView() override { Log << QStringLiteral("SelectMapForView"); }
    void FillPresentationView() override {}
    void BuildPresentationMenus() override {}
    void RemovePresentationItems(int) override {}
    void ClearMapTracks() override { Log << QStringLiteral("ClearMapTracks"); }
    void ImportPictures(const TCategoryNodeData*) override {}
    void TakeBackOfflinePictures(IOrvelaPictures*) override {}
    void SeriesCommand(int) override {}
    void DeleteMapViewState(IOrvelaMap*) override {}
    TActiveControl ActiveControl() override { return TActiveControl::Other; }
    void TextCommand(int) override {}
    void DeletePresentationItems() override {}
    void SelectAllPresentationItems() override {}
    int ViewMode() override { return 0; }
    void OrganizeProjectMaps(int ProjectId) override { Log << QStringLiteral("OrganizeProjectMaps %1").arg(ProjectId); }
    QStringList Log;
};

class AlbumWaypointCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
        // Keeps the dialogs that were installed before, for TearDown to restore.
        previous = SetWaypointDialogs(&dialogs);
    }
    void TearDown() override
    {
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
        SetWaypointDialogs(previous);
        // logic is null when a test never called C(). The current picture is dropped before the
        // classes are unregistered, and commands goes before logic because it was built on *logic.
        // The album itself is closed last, after the logic has let go of its reference.
        if (logic) {
            if (logic->State.FClassesRegistered) {
                logic->Loading.SetCurrentPicture(nullptr);
                logic->Loading.UnregisterClasses();
            }
            logic->State.FDatabase.Reset();
            commands.reset();
            logic.reset();
        }
        for (TXspSkinTreeView& tree : view.trees)
            tree.clear();
        albums.Close(album);
    }
    // Builds the logic and the commands on the first call and returns the same object from then
    // on. Db therefore counts only in that first call, and the trees are loaded from what the
    // album holds at that moment.
    TAlbumWaypointCommands& C(IOrvelaDatabase* Db = nullptr)
    {
        if (!logic) {
            logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(new TRecordingLoader()));
            // Without a Db the logic works on the fixture's own album. A wrapper passed in sees
            // the commands' calls, while the checks go on reading through album.
            logic->State.FDatabase = Db ? ComPtr<IOrvelaDatabase>(Db) : album;
            logic->Loading.RegisterClasses();
            logic->State.FOpening = false;
            // Passes node expansion on to the logic, so setExpanded in a test acts on the category
            // trees. It is connected before the first load of the trees.
            for (TXspSkinTreeView& tree : view.trees)
                tree.OnExpanding = [this](QObject*, QTreeWidgetItem* Node, bool&) {
                    logic->CategoryTrees.Expanding(Node);
                };
            commands = std::make_unique<TAlbumWaypointCommands>(*logic, host);
            logic->CategoryTrees.ReloadAlbumView();
        }
        return *commands;
    }
    static TCategoryNodeData Key(uint8_t Kind, uint8_t NodeType, int Id = 0)
    {
        TCategoryNodeData key;
        InitCategoryNodeData(Kind, NodeType, Id, -1, QString(), key);
        return key;
    }
    // Makes a tree node current. The tests use (2, 2, Id) for a route, (1, 2, Id) for a theme and
    // (2, 1) when no single route is meant. Only Kind 2 updates the last route selection, so
    // showing a theme leaves the earlier route recorded there. C() must have run before, as logic
    // is null until then.
    void Show(uint8_t Kind, uint8_t NodeType, int Id = 0)
    {
        view.activeKind = Kind;
        logic->CategoryTrees.GoToCategory(Key(Kind, NodeType, Id), nullptr, true);
        if (Kind == 2)
            logic->State.FLastRouteSelection = Key(Kind, NodeType, Id);
    }
    // Replaces the marks with exactly these pictures. They have to be listed, so call Show first.
    // A failed ASSERT here leaves only this helper; the test itself goes on.
    void Mark(std::initializer_list<int> Ids)
    {
        view.thumbs.UnmarkAll();
        for (int id : Ids) {
            const int pos = view.thumbs.IndexOfId(id);
            ASSERT_GE(pos, 0) << "picture " << id << " is not listed";
            view.thumbs.SetMarked(pos, true);
        }
    }
    static void AddPoints(IOrvelaRoute* Route, const std::vector<TPoint3>& Points)
    {
        ComPtr<IOrvelaWaypoints> w = Route->GetWaypoints();
        for (const TPoint3& p : Points)
            w->Add(p.Name, QString(), p.Lat, p.Lon, 0, p.Time);
    }
    // Names come in waypoint order, so a comparison checks the sequence as well as the content.
    static QStringList PointNames(IOrvelaRoute* Route)
    {
        QStringList out;
        ComPtr<IOrvelaWaypoints> w = Route->GetWaypoints();
        for (int i = 0; i < w->GetCount(); ++i) {
            QString name, comment;
            double a = 0, b = 0, c = 0;
            TDateTime d = 0;
            w->GetWaypoint(i, name, comment, a, b, c, d);
            out << name;
        }
        return out;
    }
    // Reads the route afresh from the album through a cleared filter, so it is found whatever is
    // selected. The result is null once the route has been deleted, which the merge test relies
    // on.
    ComPtr<IOrvelaRoute> Route(int Id)
    {
        ComPtr<IOrvelaRoutes> routes = album->GetRoutes()->Clone(WordFalse);
        routes->GetFilter()->Clear();
        routes->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return routes->First();
    }
    // The picture's position as the album holds it now; NaN for none.
    std::pair<double, double> Position(int Id)
    {
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        pictures->GetFilter()->Clear();
        pictures->GetFilter()->GetIdentifiers()->Add(Id);
        ComPtr<IOrvelaPicture> p = pictures->First();
        EXPECT_TRUE(p);
        // A null or empty attribute becomes NaN, so "no position" can't be mistaken for the valid
        // coordinate 0.
        auto get = [&](const char* Name) {
            const Variant v = p->GetAttribute(QString::fromLatin1(Name));
            return v.IsNull() || v.IsEmpty() ? NaN : v.AsDouble();
        };
        return {get("GPS_Latitude"), get("GPS_Longitude")};
    }
    // A null On leaves the picture without a route, and a NaN Date makes an undated one.
    ComPtr<IOrvelaPicture> Picture(const QString& Title, double Date, IOrvelaRoute* On)
    {
        ComPtr<IOrvelaPicture> p = albums.AddPicture(album.Get(), Title, Date);
        if (On)
            p->SetRouteId(On->GetId());
        return p;
    }
    // A route with three timed waypoints ten minutes apart.
    ComPtr<IOrvelaRoute> TrackRoute()
    {
        // Positions between the points are easy to work out: five minutes in is halfway from a to
        // b, at 50.05 and 10.1.
        ComPtr<IOrvelaRoute> r = cattest::AddRoute(album.Get(), QStringLiteral("Tour"));
        AddPoints(r.Get(), {{QStringLiteral("a"), 50.0, 10.0, T0},
                            {QStringLiteral("b"), 50.1, 10.2, T0 + 10 * Minute},
                            {QStringLiteral("c"), 50.2, 10.4, T0 + 20 * Minute}});
        return r;
    }
    // Offset is parsed from the same text, so the two can't disagree, and a text that doesn't
    // parse fails the test here. SelectedOnly keeps its default and is settled by the fake dialog.
    static TCalcCoordsChoice Manual(const QString& Text)
    {
        TCalcCoordsChoice c;
        c.Automatic = false;
        c.ManualText = Text;
        EXPECT_TRUE(ParseGeotagOffset(Text, c.Offset));
        return c;
    }
    // The undo list is global, so it is asked for this album's entries only. Tests compare the
    // count before and after a command, because creating routes and pictures may add steps of its
    // own.
    int UndoCount() { return GetUndo()->GetUndoCount(album->GetIdentifier()); }
    QString UndoCaption() { return GetUndo()->GetUndoCaption(album->GetIdentifier()); }
    // Takes back one step and expects it to succeed. What the step was about is returned in the
    // three variables and not used.
    void UndoOnce()
    {
        uint8_t kind = 0, op = 0;
        ComPtr<IUnknown> obj;
        EXPECT_TRUE(IsTrue(GetUndo()->Undo(album.Get(), kind, op, obj)));
    }

    // Members are destroyed in reverse order: commands goes before the logic and host it refers
    // to, and logic before the view. Keep that order when adding fields.
    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    TFakeAlbumView view;
    TRecordingWaypointDialogs dialogs;
    IWaypointDialogs* previous = nullptr;
    TQuietHost host;
    std::unique_ptr<TAlbumFormLogic> logic;
    std::unique_ptr<TAlbumWaypointCommands> commands;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Saving through the GPS library, with its waypoint file wrapped to record the call

namespace {

// Name, Comment and Points describe the first route only and keep their defaults when the file
// holds none.
struct TSaveCall {
    QString File;
    int Format = 0;
    int Routes = 0;
    QString Name, Comment;
    int Points = 0;
};

// Passes each call on to the real waypoint file, so files are still written. SaveAs alone looks at
// the content on its way. calls_ is a reference, so the vector must outlive every object made
// here.
class TRecordingWaypointFile : public TAutoObject<IGPSWaypointFile> {
public:
    TRecordingWaypointFile(ComPtr<IGPSWaypointFile> Inner, std::vector<TSaveCall>& Calls)
        : inner_(std::move(Inner)), calls_(Calls)
    {
    }
    ComPtr<IGPSWaypoints> Get_waypoints() override { return inner_->Get_waypoints(); }
    ComPtr<IGPSRoutes> Get_routes() override { return inner_->Get_routes(); }
    ComPtr<IGPSTrackLogs> Get_trackLogs() override { return inner_->Get_trackLogs(); }
    GPSFileFormat Load(const QString& F) override { return inner_->Load(F); }
    void Save() override { inner_->Save(); }
    // The call is recorded before it is passed on, so it is still in the list if the real SaveAs
    // throws.
    void SaveAs(const QString& F, GPSFileFormat Format) override
    {
        TSaveCall c;
        c.File = F;
        c.Format = int(Format);
        ComPtr<IGPSRoutes> routes = inner_->Get_routes();
        c.Routes = routes->Get_Count();
        if (c.Routes > 0) {
            ComPtr<IGPSRoute> r = routes->Get_Route(0);
            c.Name = r->Get_Identifier();
            c.Comment = r->Get_Comment();
            c.Points = r->Get_Points()->Get_Count();
        }
        calls_.push_back(c);
        inner_->SaveAs(F, Format);
    }
    QString Get_fileName() override { return inner_->Get_fileName(); }
    GPSFileFormat Get_fileFormat() override { return inner_->Get_fileFormat(); }

private:
    ComPtr<IGPSWaypointFile> inner_;
    std::vector<TSaveCall>& calls_;
};

// Waits for at most 60 seconds. Standard output comes first and standard error after it in the
// returned text, so a failing tool's messages show up in the test's output.
QString RunTool(const QString& Program, const QStringList& Args, int& Exit)
{
    QProcess P;
    P.start(Program, Args);
    P.waitForFinished(60000);
    Exit = P.exitCode();
    return QString::fromUtf8(P.readAllStandardOutput() + P.readAllStandardError());
}

} // namespace

TEST_F(AlbumWaypointCommandsTest, SavePassesTheFormatByFilterIndexAndOneRouteNamedAsTheAlbumRoute)
{
    TModuleLibrary library(QFileInfo(QString::fromLatin1(APP_UI_TESTS_KARTIVAGPS)).absoluteFilePath());
    ASSERT_TRUE(SUCCEEDED(reinterpret_cast<TDllRegisterServer>(library.RequireProc("DllRegisterServer"))()));
    // The library's own factory is fetched straight from its export. Once the wrapper is
    // registered under the same class id, asking by id could lead back to the wrapper.
    auto getClass = reinterpret_cast<TDllGetClassObject>(library.RequireProc("DllGetClassObject"));
    ComPtr<IClassFactory> real;
    ASSERT_TRUE(SUCCEEDED(getClass(&CLSID_GPSWaypointFile, &IID_IClassFactory,
                                   reinterpret_cast<void**>(real.ReleaseAndGetAddressOf()))));
    std::vector<TSaveCall> calls;
    TComClassInfo info;
    info.ClassId = CLSID_GPSWaypointFile;
    // Each object made by this factory wraps a new one from the real factory. The lambda captures
    // real and calls by reference, so it may run only while this test's variables exist.
    ComPtr<TComObjectFactory> factory(new TComObjectFactory(info, [&] {
        ComPtr<IGPSWaypointFile> inner;
        // OleCheck turns a failed HRESULT into an exception, so inner is set when the next line
        // uses it.
        OleCheck(real->CreateInstance(nullptr, IGPSWaypointFile::IID, reinterpret_cast<void**>(inner.ReleaseAndGetAddressOf())));
        auto* file = new TRecordingWaypointFile(inner, calls);
        ComPtr<IUnknown> unknown;
        file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf()));
        return unknown;
    }));
    const uint32_t cookie = CoRegisterClassObject(info, factory.Get());

    ComPtr<IOrvelaRoute> r = TrackRoute();
    r->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Um den See")));
    // Creates the logic, which Show needs, after the route exists, so that the first load of the
    // tree includes it.
    C();
    Show(2, 2, r->GetId());
    const QString gpx = albums.Path(QStringLiteral("Tour.gpx"));
    const QString own = albums.Path(QStringLiteral("Tour.ovw"));
    // The second argument is the filter index. Index 0 must lead to format 1 and index 1 to format
    // 2, as checked below.
    albums.dialogs.ExpectSaveFile(gpx, 0);
    C().SaveWaypoints(false);
    EXPECT_EQ(albums.dialogs.LastFileRequest.FileName, QStringLiteral("Tour"));
    // The proposed extension is ovw even though the user then picks a gpx name, so the request is
    // the same for both formats.
    EXPECT_EQ(albums.dialogs.LastFileRequest.DefaultExt, QStringLiteral("ovw"));
    albums.dialogs.ExpectSaveFile(own, 1);
    C().SaveWaypoints(false);
    // An empty file name plays Cancel. It must not reach SaveAs, hence two recorded calls from
    // three commands.
    albums.dialogs.ExpectSaveFile(QString(), 0);
    C().SaveWaypoints(false);
    // Ends the registration before the first ASSERT below. Such a failure returns from the test,
    // and the factory would otherwise stay registered with references to variables that are gone.
    CoRevokeClassObject(cookie);

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].File, gpx);
    EXPECT_EQ(calls[0].Format, 1);
    EXPECT_EQ(calls[1].Format, 2);
    for (const TSaveCall& c : calls) {
        EXPECT_EQ(c.Routes, 1);
        EXPECT_EQ(c.Name, QStringLiteral("Tour"));
        EXPECT_EQ(c.Comment, QStringLiteral("Um den See"));
        EXPECT_EQ(c.Points, 3);
    }
    EXPECT_TRUE(QFileInfo::exists(own));

    // The GPX file is valid and holds the route's points.
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    const QString gpsbabel = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
    // Skipping here comes after the checks on the recorded calls, so those count even where the
    // tools are absent.
    if (xmllint.isEmpty() || gpsbabel.isEmpty())
        GTEST_SKIP() << "xmllint or gpsbabel is not installed (scripts/install-deps)";
    const QString schema = testsupport::SharedFixture(QStringLiteral("schema/gpx11.xsd"));
    if (schema.isEmpty())
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("schema/gpx11.xsd"));
    int exit = -1;
    // --noout suppresses the document itself, which leaves messages only, and the exit code is 0
    // only if the file fits the schema.
    const QString lint = RunTool(xmllint, {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, gpx}, exit);
    EXPECT_EQ(exit, 0) << lint.toStdString();
    // -r selects routes, utc=0 writes the times without an offset to UTC, and "-F -" sends the
    // table to standard output, where RunTool collects it.
    const QString csv = RunTool(gpsbabel, {QStringLiteral("-r"), QStringLiteral("-i"), QStringLiteral("gpx"), QStringLiteral("-f"), gpx,
                                           QStringLiteral("-o"), QStringLiteral("unicsv,utc=0"), QStringLiteral("-F"), QStringLiteral("-")}, exit);
    EXPECT_EQ(exit, 0);
    const QStringList rows = csv.split(u'\n', Qt::SkipEmptyParts);
    // A heading and three waypoints make four rows, so rows[2] is the second waypoint, b at 50.1
    // and 10.2.
    ASSERT_EQ(rows.size(), 4) << csv.toStdString();
    EXPECT_TRUE(rows[2].contains(QStringLiteral("50.100000,10.200000"))) << rows[2].toStdString();
}

// ---------------------------------------------------------------------------------------
// Coordinates

TEST_F(AlbumWaypointCommandsTest, CalculationWritesPositionsInOneUndoStepAndLogsPicturesOffTheTrack)
{
    ComPtr<IOrvelaRoute> r = TrackRoute();
    // 0.0625 days are 90 minutes, which the offset of -01:30:00 takes off again. The picture lands
    // on T0 + 5 minutes, halfway between a and b.
    ComPtr<IOrvelaPicture> half = Picture(QStringLiteral("Halb"), T0 + 5 * Minute + 0.0625, r.Get());
    ComPtr<IOrvelaPicture> undated = Picture(QStringLiteral("Ohne Datum"), NaN, r.Get());
    // Gives the undated picture a position, so the test can see the calculation clear it and undo
    // bring it back.
    undated->SetPosition(Variant(1.0), Variant(2.0));
    // After the offset this is T0 + 65 minutes, 45 minutes past the last waypoint, so it gets no
    // position and one line in the log.
    ComPtr<IOrvelaPicture> late = Picture(QStringLiteral("Spaet"), T0 + 65 * Minute + 0.0625, r.Get());
    // Has no route and so isn't among the pictures of the shown route. It must stay as it is and
    // out of the log.
    ComPtr<IOrvelaPicture> other = Picture(QStringLiteral("Anderswo"), T0, nullptr);
    C();
    Show(2, 2, r->GetId());
    dialogs.Calc = Manual(QStringLiteral("-01:30:00"));
    // Read after the pictures have been made, so the difference is the command's own.
    const int steps = UndoCount();
    albums.dialogs.ExpectLog();
    C().CalcCoords(false);
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("calc selected=0")});
    auto [lat, lon] = Position(half->GetId());
    EXPECT_NEAR(lat, 50.05, 1e-9);
    EXPECT_NEAR(lon, 10.1, 1e-9);
    EXPECT_TRUE(std::isnan(Position(undated->GetId()).first));
    EXPECT_TRUE(std::isnan(Position(late->GetId()).first));
    EXPECT_TRUE(std::isnan(Position(other->GetId()).first));
    // One line only: the undated picture is cleared without being reported.
    ASSERT_EQ(albums.dialogs.LastLogLines.size(), 1);
    EXPECT_TRUE(albums.dialogs.LastLogLines[0].startsWith(QStringLiteral("Spaet: "))) << albums.dialogs.LastLogLines[0].toStdString();
    EXPECT_TRUE(albums.dialogs.Asked.contains(QStringLiteral("log Calculate coordinates")));
    EXPECT_EQ(UndoCount(), steps + 1);
    EXPECT_EQ(UndoCaption(), QStringLiteral("Coordinates"));

    UndoOnce();
    EXPECT_TRUE(std::isnan(Position(half->GetId()).first));
    // A single undo restores the cleared position along with removing the calculated one.
    EXPECT_NEAR(Position(undated->GetId()).first, 1.0, 1e-9);
    EXPECT_NEAR(Position(undated->GetId()).second, 2.0, 1e-9);
}

TEST_F(AlbumWaypointCommandsTest, PicturesThatCannotBeLockedAreLoggedAndLeft)
{
    ComPtr<IOrvelaRoute> r = TrackRoute();
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("Frei"), T0 + 10 * Minute, r.Get());
    ComPtr<IOrvelaPicture> q = Picture(QStringLiteral("Gesperrt"), T0 + 10 * Minute, r.Get());
    // Refuses the lock for q alone. Both pictures have the same date and route, so the lock is the
    // only difference between them.
    ComPtr<IOrvelaDatabase> refusing(new TLockRefusingAlbum(album, {q->GetId()}));
    // The wrapper has to go into this first call, as later calls of C() ignore their argument.
    C(refusing.Get());
    Show(2, 2, r->GetId());
    dialogs.Calc = Manual(QStringLiteral("+00:00:00"));
    albums.dialogs.ExpectLog();
    C().CalcCoords(false);
    // T0 + 10 minutes is exactly waypoint b. One refused picture must not keep the other from
    // being written.
    EXPECT_NEAR(Position(p->GetId()).first, 50.1, 1e-9);
    EXPECT_TRUE(std::isnan(Position(q->GetId()).first));
    ASSERT_EQ(albums.dialogs.LastLogLines.size(), 1);
    EXPECT_TRUE(albums.dialogs.LastLogLines[0].startsWith(QStringLiteral("Gesperrt: ")));
}

TEST_F(AlbumWaypointCommandsTest, CancelKeepsWhatWasWrittenAsOneStep)
{
    ComPtr<IOrvelaRoute> r = TrackRoute();
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("P"), T0, r.Get());
    ComPtr<IOrvelaPicture> q = Picture(QStringLiteral("Q"), T0, r.Get());
    ComPtr<IOrvelaPicture> s = Picture(QStringLiteral("S"), T0, r.Get());
    C();
    Show(2, 2, r->GetId());
    dialogs.Calc = Manual(QStringLiteral("+00:00:00"));
    // Cancels the progress at 2 of three pictures, each dated to waypoint a.
    albums.dialogs.CancelProgressAt(2);
    const int steps = UndoCount();
    C().CalcCoords(false);
    int positioned = 0;
    // Counts the positions without saying which pictures have them, so the test doesn't depend on
    // the processing order.
    for (int id : {p->GetId(), q->GetId(), s->GetId()})
        positioned += std::isnan(Position(id).first) ? 0 : 1;
    EXPECT_EQ(positioned, 2);
    EXPECT_EQ(UndoCount(), steps + 1);
    // Switches the cancelling off again so that it can't affect the undo.
    albums.dialogs.CancelProgressAt(0);
    UndoOnce();
    for (int id : {p->GetId(), q->GetId(), s->GetId()})
        EXPECT_TRUE(std::isnan(Position(id).first)) << id;
}

TEST_F(AlbumWaypointCommandsTest, FromThePicturePopupOnlyTheSelectedPictures)
{
    ComPtr<IOrvelaRoute> r = TrackRoute();
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("P"), T0, r.Get());
    ComPtr<IOrvelaPicture> q = Picture(QStringLiteral("Q"), T0, r.Get());
    C();
    Show(2, 2, r->GetId());
    // Comes after Show, because only a listed picture can be marked.
    Mark({q->GetId()});
    dialogs.Calc = Manual(QStringLiteral("+00:00:00"));
    // The true must arrive in the dialog as selected=1 and survive it. Both pictures are dated to
    // waypoint a, so p would get a position too if the limit were lost.
    C().CalcCoords(true);
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("calc selected=1")});
    EXPECT_TRUE(std::isnan(Position(p->GetId()).first));
    EXPECT_NEAR(Position(q->GetId()).first, 50.0, 1e-9);
}

TEST_F(AlbumWaypointCommandsTest, AutomaticOffsetAndItsRefusals)
{
    ComPtr<IOrvelaRoute> r = TrackRoute();
    // The camera runs two minutes behind: a picture at point b's place was dated 2 minutes early.
    ComPtr<IOrvelaPicture> anchor = Picture(QStringLiteral("Anker"), T0 + 8 * Minute, r.Get());
    // The position is that of b, timed T0 + 10 minutes, while the picture is dated T0 + 8, which
    // makes the offset +2 minutes. P at T0 + 3 then counts as T0 + 5, halfway from a to b.
    anchor->SetPosition(Variant(50.1), Variant(10.2));
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("P"), T0 + 3 * Minute, r.Get());
    C();
    Show(2, 2, r->GetId());
    // A default choice selects the automatic method; Manual() has to switch it off explicitly.
    TCalcCoordsChoice automatic;
    dialogs.Calc = automatic;
    C().CalcCoords(false);
    auto [lat, lon] = Position(p->GetId());
    EXPECT_NEAR(lat, 50.05, 1e-6);
    EXPECT_NEAR(lon, 10.1, 1e-6);

    // No positioned picture: the error, nothing changed.
    ComPtr<IOrvelaRoute> r2 = TrackRoute();
    ComPtr<IOrvelaPicture> lone = Picture(QStringLiteral("Allein"), T0, r2.Get());
    Show(2, 2, r2->GetId());
    const int steps = UndoCount();
    // The fake still holds the automatic choice from above, since Calc is not used up by a
    // question. With no positioned picture on the route there is nothing to take an offset from.
    EXPECT_EQ(testsupport::ErrorOf([&] { C().CalcCoords(false); }), QString::fromUtf8(SCalcCoordsNeedsPosition));
    EXPECT_EQ(UndoCount(), steps);

    // The manual method on a route without waypoints refuses with a message.
    ComPtr<IOrvelaRoute> empty = cattest::AddRoute(album.Get(), QStringLiteral("Leer"));
    ComPtr<IOrvelaPicture> e = Picture(QStringLiteral("E"), T0, empty.Get());
    // Gives the picture a position to lose, so the check below proves that the refusal came before
    // anything was cleared or written.
    e->SetPosition(Variant(3.0), Variant(4.0));
    Show(2, 2, empty->GetId());
    dialogs.Calc = Manual(QStringLiteral("+00:00:00"));
    // This refusal is a message box, unlike the automatic method's error, so its answer must be
    // queued beforehand.
    albums.dialogs.ExpectMessage(mrOK);
    const int before = UndoCount();
    C().CalcCoords(false);
    EXPECT_NEAR(Position(e->GetId()).first, 3.0, 1e-9);
    EXPECT_EQ(UndoCount(), before);
    EXPECT_TRUE(albums.dialogs.Asked.last().contains(QString::fromUtf8(SRouteWithoutWaypoints)));
}

// ---------------------------------------------------------------------------------------
// Waypoints

TEST_F(AlbumWaypointCommandsTest, ReduceKeepsEveryKthAndTheLastAsOneStep)
{
    // With 6 points and step 2 the indexes 0, 2 and 4 stay, and 5 is added as the last. With 7
    // points and step 3 the last index, 6, is already on the step and isn't kept twice. A single
    // point stays as it is.
    const struct {
        int Count;
        int Step;
        QStringList Left;
    } Cases[] = {
        {7, 2, {"0", "2", "4", "6"}},
        {6, 2, {"0", "2", "4", "5"}},
        {7, 3, {"0", "3", "6"}},
        {1, 2, {"0"}},
    };
    C();
    for (const auto& Case : Cases) {
        // Names the failing row as one number: 72 is 7 points with step 2.
        SCOPED_TRACE(Case.Count * 10 + Case.Step);
        // Two rows have 7 points and so create two routes of the same name. Each one is therefore
        // addressed by its id.
        ComPtr<IOrvelaRoute> r = cattest::AddRoute(album.Get(), QStringLiteral("R%1").arg(Case.Count));
        std::vector<TPoint3> points;
        for (int i = 0; i < Case.Count; ++i)
            points.push_back({QString::number(i), 50.0 + i * 0.01, 10.0, T0 + i * Minute});
        AddPoints(r.Get(), points);
        // The tree was loaded by the first C(), before this route existed.
        logic->CategoryTrees.ReloadAlbumView();
        Show(2, 2, r->GetId());
        dialogs.ReduceStep = Case.Step;
        const int steps = UndoCount();
        C().ReduceWaypoints();
        EXPECT_EQ(PointNames(Route(r->GetId()).Get()), Case.Left);
        // A route with one point has nothing to remove, so no undo step is expected of it and none
        // is taken back.
        if (Case.Count >= 2) {
            EXPECT_EQ(UndoCount(), steps + 1);
            EXPECT_EQ(UndoCaption(), QStringLiteral("Waypoints"));
            UndoOnce();
            EXPECT_EQ(PointNames(Route(r->GetId()).Get()).size(), Case.Count);
        }
    }
    EXPECT_TRUE(host.Log.contains(QStringLiteral("ClearMapTracks")));
}

TEST_F(AlbumWaypointCommandsTest, DeleteAsksAndUndoesAsOneStep)
{
    ComPtr<IOrvelaRoute> r = TrackRoute();
    C();
    Show(2, 2, r->GetId());
    // The first run answers Cancel and must leave all three waypoints.
    albums.dialogs.ExpectMessage(mrCancel);
    C().ClearWaypoints();
    EXPECT_EQ(PointNames(Route(r->GetId()).Get()).size(), 3);
    // Taken after the cancelled run, so only the confirmed one is measured.
    const int steps = UndoCount();
    albums.dialogs.ExpectMessage(mrYes);
    C().ClearWaypoints();
    EXPECT_TRUE(PointNames(Route(r->GetId()).Get()).isEmpty());
    EXPECT_EQ(UndoCount(), steps + 1);
    EXPECT_EQ(UndoCaption(), QStringLiteral("Waypoints"));
    UndoOnce();
    // The waypoints must come back in their old order, not just in number.
    EXPECT_EQ(PointNames(Route(r->GetId()).Get()), (QStringList{"a", "b", "c"}));
}

TEST_F(AlbumWaypointCommandsTest, MergeTakesTheSubRoutesDepthFirstWithTheirPictures)
{
    ComPtr<IOrvelaRoute> s = cattest::AddRoute(album.Get(), QStringLiteral("S"));
    // The target's own waypoint must be gone afterwards: the result holds only the points of its
    // sub-routes.
    AddPoints(s.Get(), {{QStringLiteral("old"), 1, 1, T0}});
    ComPtr<IOrvelaRoute> a = cattest::AddRoute(album.Get(), QStringLiteral("A"), s.Get());
    // The tree is S with A and B below it, and A1 below A. Depth first gives A, A1, B, so a1 comes
    // before b.
    ComPtr<IOrvelaRoute> a1 = cattest::AddRoute(album.Get(), QStringLiteral("A1"), a.Get());
    ComPtr<IOrvelaRoute> b = cattest::AddRoute(album.Get(), QStringLiteral("B"), s.Get());
    AddPoints(a.Get(), {{QStringLiteral("a"), 1, 1, T0}, {QStringLiteral("a'"), 1, 1, T0}});
    AddPoints(a1.Get(), {{QStringLiteral("a1"), 1, 1, T0}});
    AddPoints(b.Get(), {{QStringLiteral("b"), 1, 1, T0}});
    ComPtr<IOrvelaPicture> pa = Picture(QStringLiteral("PA"), T0, a.Get());
    ComPtr<IOrvelaPicture> pa1 = Picture(QStringLiteral("PA1"), T0, a1.Get());
    ComPtr<IOrvelaPicture> pb = Picture(QStringLiteral("PB"), T0, b.Get());
    // The ids are copied before the merge, which deletes these routes.
    const int ids[] = {a->GetId(), a1->GetId(), b->GetId()};
    C();
    Show(2, 2, s->GetId());
    QTreeWidgetItem* node = logic->CategoryTrees.GetSelectedNode();
    ASSERT_TRUE(node);
    // Opens the node first, so that the tree has been unfolded before the merge and the child
    // count of 0 afterwards means something.
    node->setExpanded(true);
    albums.dialogs.ExpectMessage(mrYes);
    const int steps = UndoCount();
    C().MergeRoutes(false);
    EXPECT_EQ(PointNames(Route(s->GetId()).Get()), (QStringList{"a", "a'", "a1", "b"}));
    for (int id : ids)
        EXPECT_FALSE(Route(id)) << id;
    ComPtr<IOrvelaPictures> onS = Route(s->GetId())->GetPictures();
    onS->GetFilter()->Clear();
    int count = 0;
    // Called for its count. The three pictures of A, A1 and B must now belong to S.
    onS->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(logic->CategoryTrees.GetSelectedNode()->childCount(), 0);
    // Moving waypoints and pictures and deleting three routes is a single step for the user.
    EXPECT_EQ(UndoCount(), steps + 1);
}

TEST_F(AlbumWaypointCommandsTest, ReadingAsNewRoutesAndIntoTheCurrentRoute)
{
    C();
    // No single route is current, so the dialog must be asked with current=0.
    Show(2, 1);
    auto read = std::make_unique<TFakeRead>();
    // Three items from one source: each becomes its own route, and the second and third get a
    // number after the shared name.
    read->Items = {{{QStringLiteral("1"), 1, 1, T0}}, {{QStringLiteral("2"), 2, 2, T0}}, {{QStringLiteral("3"), 3, 3, T0}}};
    dialogs.Read = std::move(read);
    C().ReadWaypoints(false);
    QStringList names;
    ComPtr<IOrvelaRoutes> routes = album->GetRoutes()->Clone(WordFalse);
    routes->GetFilter()->Clear();
    for (ComPtr<IOrvelaRoute> r = routes->First(); r; r = routes->Next())
        names << VariantToDisplayText(r->GetAttribute(QStringLiteral("Name")));
    // Sorted because the order in which the album returns its routes isn't part of this test.
    names.sort();
    EXPECT_EQ(names, (QStringList{"tour.gpx", "tour.gpx (2)", "tour.gpx (3)"}));
    // After the read the last new route is opened for renaming.
    EXPECT_TRUE(view.log.contains(QStringLiteral("StartLabelEdit tour.gpx (3)"))) << view.log.join(u'\n').toStdString();
    EXPECT_EQ(dialogs.Asked.last(), QStringLiteral("read current=0"));

    // Into the current route: both items, one after the other.
    ComPtr<IOrvelaRoute> target = cattest::AddRoute(album.Get(), QStringLiteral("Ziel"));
    logic->CategoryTrees.ReloadAlbumView();
    Show(2, 2, target->GetId());
    read = std::make_unique<TFakeRead>();
    read->NewRoute = false;
    read->Items = {{{QStringLiteral("x"), 1, 1, T0}}, {{QStringLiteral("y"), 2, 2, T0}, {QStringLiteral("z"), 2, 2, T0}}};
    // Taken before the result is handed over, because the command destroys it and the record of
    // transfers must remain readable.
    std::shared_ptr<QList<int>> seen = read->Transfers;
    dialogs.Read = std::move(read);
    C().ReadWaypoints(false);
    EXPECT_EQ(dialogs.Asked.last(), QStringLiteral("read current=1"));
    // One transfer with -1 brings both items over together, instead of one call per item.
    EXPECT_EQ(*seen, QList<int>{-1});
    EXPECT_EQ(PointNames(Route(target->GetId()).Get()), (QStringList{"x", "y", "z"}));

    // Refused while a theme is current.
    ComPtr<IOrvelaTag> theme = cattest::AddTheme(album.Get(), QStringLiteral("Thema"));
    logic->CategoryTrees.ReloadAlbumView();
    // The route shown before is still the last route selection. A theme is current nonetheless, so
    // the dialog must be told current=0.
    Show(1, 2, theme->GetId());
    read = std::make_unique<TFakeRead>();
    // Asks for the current route although there is none, which the command has to answer with a
    // message.
    read->NewRoute = false;
    read->Items = {{{QStringLiteral("q"), 1, 1, T0}}};
    seen = read->Transfers;
    dialogs.Read = std::move(read);
    albums.dialogs.ExpectMessage(mrOK);
    C().ReadWaypoints(false);
    EXPECT_EQ(dialogs.Asked.last(), QStringLiteral("read current=0"));
    // No transfer at all, so the refusal came before any waypoint was read.
    EXPECT_TRUE(seen->isEmpty());
}

TEST_F(AlbumWaypointCommandsTest, TheReadProgressNamesEachNewRouteAndTheCurrentRoute)
{
    C();
    Show(2, 1);
    auto read = std::make_unique<TFakeRead>();
    read->Items = {{{QStringLiteral("1"), 1, 1, T0}}, {{QStringLiteral("2"), 2, 2, T0}}};
    dialogs.Read = std::move(read);
    // Drops earlier entries so that the positions looked up below belong to this read.
    albums.dialogs.Log.clear();
    C().ReadWaypoints(false);
    EXPECT_TRUE(albums.dialogs.DescribedProgress);
    // New routes are described by source name and item number counted from 1, not by the names
    // they get in the album.
    EXPECT_EQ(albums.dialogs.Descriptions(), (QStringList{"tour.gpx (Track 1)", "tour.gpx (Track 2)"}));
    // Each item is named before its step.
    const QStringList log = albums.dialogs.Log;
    ASSERT_GE(log.indexOf(QStringLiteral("description tour.gpx (Track 2)")), 0);
    // Four entries from the first description on: name, step, name, step. A step ahead of its name
    // would show the previous item's text while the next one runs.
    EXPECT_EQ(log.mid(log.indexOf(QStringLiteral("description tour.gpx (Track 1)")), 4),
              (QStringList{"description tour.gpx (Track 1)", "step", "description tour.gpx (Track 2)", "step"}));

    ComPtr<IOrvelaRoute> target = cattest::AddRoute(album.Get(), QStringLiteral("Ziel"));
    logic->CategoryTrees.ReloadAlbumView();
    Show(2, 2, target->GetId());
    read = std::make_unique<TFakeRead>();
    read->NewRoute = false;
    read->Items = {{{QStringLiteral("x"), 1, 1, T0}}, {{QStringLiteral("y"), 2, 2, T0}}};
    dialogs.Read = std::move(read);
    albums.dialogs.Log.clear();
    C().ReadWaypoints(false);
    // Reading into an existing route gives one description, the route's own name, although two
    // items are read.
    EXPECT_EQ(albums.dialogs.Descriptions(), QStringList{"Ziel"});
}
