// The album window's map choice with a recording map control and fake map entries.

#include "app/ui/AlbumMapDisplay.h"
#include "model/tests/support/GeoFakes.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Stands in for the map control. Calls that change the shown map or its section are logged as text
// in Calls, so a test can compare their exact order, while zoom boxes, offsets and edition indexes
// go into lists of their own.
class TRecordingMapControl : public TFakeMapControl {
public:
    // Tests write this field directly to imitate a zoom made in the map itself. That leaves no
    // entry in Calls, unlike Set_scale, and the display has to read the new value back through
    // Get_scale.
    int Scale = 50000;
    std::vector<double> Steps;
    QList<TMapBox> Zooms;
    QList<int> ZoomOffsets;
    QList<int> MultiMapIndexes;
    int32_t Get_scale() override { return Scale; }
    void Set_scale(int32_t Value) override
    {
        // The value is stored as well as logged, so a restored scale is what the next Get_scale
        // reports.
        Calls << QStringLiteral("scale=%1").arg(Value);
        Scale = Value;
    }
    // The position and scale factor setters store their values without logging them, which keeps
    // them out of the exact Calls comparison in the view-restoring test.
    void Set_MapPosX(double Value) override { PosX = Value; }
    void Set_MapPosY(double Value) override { PosY = Value; }
    void Set_MapScaleX(double Value) override { ScaleX = Value; }
    void Set_MapScaleY(double Value) override { ScaleY = Value; }
    Variant Get_ScaleSteps() override
    {
        // The bounds are inclusive, so three steps give 0 to 2 and an empty list gives an upper
        // bound of -1, an array without elements.
        SafeArray A = SafeArray::Create1(VT_VARIANT, 0, int32_t(Steps.size()) - 1);
        for (size_t i = 0; i < Steps.size(); ++i)
            A.Put({int32_t(i)}, Variant(Steps[i]));
        return Variant(std::move(A));
    }
    void ZoomTo(const TMapBox& Box, int32_t Offset) override
    {
        Calls << QStringLiteral("ZoomTo");
        Zooms << Box;
        ZoomOffsets << Offset;
    }
    void MoveTo(double Lat, double Lon, bool) override { Calls << QStringLiteral("MoveTo %1 %2").arg(Lat).arg(Lon); }
    bool SetMultiMapIndex(IMapObject*, int32_t Index) override
    {
        // Every request is accepted. Tests look at the last index, or clear the list first to
        // prove that no request was made.
        MultiMapIndexes << Index;
        return true;
    }
    // The index is ignored because this control holds at most one map: AddMap replaces Shown and
    // ClearMaps empties it, after which the result is null.
    ComPtr<IMapObject> GetMap(int32_t) override { return Shown; }
    void AddMap(IMapObject* Map) override
    {
        Calls << QStringLiteral("AddMap");
        Shown = Map;
    }
    void ClearMaps() override
    {
        Calls << QStringLiteral("ClearMaps");
        Shown = nullptr;
    }
    ComPtr<IMapObject> Shown;
};

// A map configuration with editions: rows of (scale, name, ranges).
class TEditionsConfig : public TStubMapConfig {
public:
    // One edition as the display reads it: a scale, an optional name and the date ranges, each of
    // which leads to its own map index.
    struct TRow {
        double Scale;
        QString Name;
        std::vector<TMapDateRange> Ranges;
    };
    std::vector<TRow> Rows;
    bool Several = true;
    bool MultiMapConfig(Variant& Config) override
    {
        // Builds a two-dimensional array with one row per edition and columns 0 to 2 for scale,
        // name and ranges. Column 2 is itself an array, whose elements are three-element arrays of
        // from date, to date and map index. The display has to unpack the same nesting, so a
        // change of layout here must match its reader.
        SafeArray A = SafeArray::Create2(VT_VARIANT, 0, int32_t(Rows.size()) - 1, 0, 2);
        for (size_t r = 0; r < Rows.size(); ++r) {
            A.Put({int32_t(r), 0}, Variant(Rows[r].Scale));
            A.Put({int32_t(r), 1}, Variant(Rows[r].Name));
            SafeArray Ranges = SafeArray::Create1(VT_VARIANT, 0, int32_t(Rows[r].Ranges.size()) - 1);
            for (size_t i = 0; i < Rows[r].Ranges.size(); ++i) {
                // A new inner array is needed for each range, since the previous one was moved
                // into its Variant.
                SafeArray One = SafeArray::Create1(VT_VARIANT, 0, 2);
                One.Put({0}, Variant(Rows[r].Ranges[i].FromDate));
                One.Put({1}, Variant(Rows[r].Ranges[i].ToDate));
                One.Put({2}, Variant(int32_t(Rows[r].Ranges[i].MapIndex)));
                Ranges.Put({int32_t(i)}, Variant(std::move(One)));
            }
            A.Put({int32_t(r), 2}, Variant(std::move(Ranges)));
        }
        Config = Variant(std::move(A));
        return Several;
    }
};

// A map entry that remembers its view state in plain fields, so tests can see what the display
// saved when it left the map and what it gets back on return. Config stays null unless a test sets
// it, which is how an entry without an edition table is represented.
class TViewEntry : public TFakeMapEntry {
public:
    using TFakeMapEntry::TFakeMapEntry;
    static ComPtr<TViewEntry> Make(const QString& Name, TMapBox Box, IOrvelaMap* AlbumMap = nullptr)
    {
        return ComPtr<TViewEntry>(new TViewEntry(Name, Box, AlbumMap));
    }
    bool Saved = false;
    int SavedScale = 0;
    double SavedX = 0, SavedY = 0;
    int Releases = 0;
    ComPtr<TEditionsConfig> Config;
    ComPtr<IMapConfig> GetMapConfig() override { return Config; }
    bool GetViewState(IOrvelaProject*, int& Scale, double& X, double& Y) override
    {
        // The outputs are filled even when nothing was saved; the return value tells whether they
        // count. It turns true with the first SetViewState.
        Scale = SavedScale;
        X = SavedX;
        Y = SavedY;
        return Saved;
    }
    void SetViewState(int Scale, double X, double Y) override
    {
        Saved = true;
        SavedScale = Scale;
        SavedX = X;
        SavedY = Y;
    }
    // Counts the calls so a test can require exactly one release.
    void ReleaseMapObject() override { ++Releases; }
};

class TFakeAlbumMap : public TStubOrvelaMap {
public:
    explicit TFakeAlbumMap(int Id) : Id(Id) {}
    int Id;
    int GetId() override { return Id; }
};

// Plays the album window for the display. Tests set the public fields as input, then call the
// display to make it look at them, because changing a field notifies nobody. What the display
// reports back, such as the slider state, lands in other fields.
class TFakeHost : public IAlbumMapHost {
public:
    // The host keeps the reference and MapControl hands out a bare pointer, so the control lives
    // as long as the host.
    ComPtr<TRecordingMapControl> Control = ComPtr<TRecordingMapControl>(new TRecordingMapControl);
    TMapEntryList Global, Album;
    std::map<int, TMapEntryList> ProjectMaps;
    std::map<int, QString> Projects;    // id -> name
    std::map<int, int> Parents;         // id -> parent id
    std::vector<TDoublePoint> Positions;
    bool HasRoute = false;
    TMapBox Route{};
    // Projects_ is the answer to UseProjects; the plain name is already taken by the map of
    // project names.
    bool Rolled = false, Tracking = false, Projects_ = false, ProjectPage = false;
    int SelectedProject = -1;
    bool SliderVisible = false;
    int SliderFirst = 0, SliderDays = 0;
    QString SliderFrom, SliderTo;
    int MapChanges = 0, Repaints = 0;

    IKorMapControl* MapControl() override { return Control.Get(); }
    void MapViewSize(int& W, int& H) override
    {
        // A fixed size makes the centre of the view predictable, and the saved view positions
        // expected by the tests depend on it.
        W = 200;
        H = 100;
    }
    bool MapPanelRolled() override { return Rolled; }
    bool MapClientVisible() override { return true; }
    TMapEntryList GlobalMaps() override { return Global; }
    void LoadAlbumMaps(TMapEntryList& Entries) override { Entries = Album; }
    void LoadProjectMaps(int Id, TMapEntryList& Entries) override
    {
        // An unknown id yields an empty list, and the caller's previous entries are replaced in
        // either case.
        auto It = ProjectMaps.find(Id);
        Entries = It == ProjectMaps.end() ? TMapEntryList() : It->second;
    }
    std::vector<TDoublePoint> PicturePositions() override { return Positions; }
    bool RouteArea(TMapBox& Area) override
    {
        Area = Route;
        return HasRoute;
    }
    bool AutoTracking() override { return Tracking; }
    bool UseProjects() override { return Projects_; }
    bool ProjectPageActive() override { return ProjectPage; }
    int SelectedProjectId() override { return SelectedProject; }
    int FindMapProject(int Id) override
    {
        // Climbs from the given project through Parents until one has maps. With maps on project 1
        // and 1 as parent of 2, asking for 2 finds nothing there, moves to 1 and returns 1. A
        // project without a parent entry ends the walk with -1, as does a negative id at the
        // start. Parents must not form a loop, or the walk would not end.
        for (int P = Id; P >= 0;) {
            if (!ProjectMaps[P].isEmpty())
                return P;
            auto It = Parents.find(P);
            P = It == Parents.end() ? -1 : It->second;
        }
        return -1;
    }
    bool ProjectName(int Id, QString& Name) override
    {
        // Name is left untouched when the id is unknown.
        auto It = Projects.find(Id);
        if (It == Projects.end())
            return false;
        Name = It->second;
        return true;
    }
    // The project the imitated chooser returns; a negative value means it was left without a
    // choice. No particular map is ever picked, since MapIndex is set to -1.
    int ChooseAnswer = -1;
    bool ChooseProject(int, int& Id, int& MapIndex) override
    {
        Id = ChooseAnswer;
        MapIndex = -1;
        return ChooseAnswer >= 0;
    }
    void ShowDateSlider(bool Visible, int First, int Days, const QString& From, const QString& To) override
    {
        SliderVisible = Visible;
        SliderFirst = First;
        SliderDays = Days;
        SliderFrom = From;
        SliderTo = To;
    }
    void MenusChanged() override {}
    void MapChanged() override { ++MapChanges; }
    void Repaint() override { ++Repaints; }
};

// Wraps bare pointers into the list type the host returns. The tests keep their own ComPtr to each
// entry so they can inspect it after the display has dropped it.
TMapEntryList Entries(std::initializer_list<TViewEntry*> List)
{
    TMapEntryList Out;
    for (TViewEntry* E : List)
        Out.append(ComPtr<IMapEntry>(E));
    return Out;
}

// Searches depth first, testing an item before its submenu, and returns the first exact caption
// match or null. The pointer leads into the vector passed in, so it must not be used after that
// menu has been rebuilt.
const TMapMenuItem* FindCaption(const std::vector<TMapMenuItem>& Items, const QString& Caption)
{
    for (const TMapMenuItem& I : Items) {
        if (I.Caption == Caption)
            return &I;
        if (const TMapMenuItem* Sub = FindCaption(I.Items, Caption))
            return Sub;
    }
    return nullptr;
}

class AlbumMapDisplayTest : public ::testing::Test {
protected:
    // Expected texts such as 1:25.000 use German digit grouping, so the default locale is pinned
    // rather than taken from the machine.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(Before); }
    // Captures the default locale while the fixture is being constructed, which is before SetUp
    // replaces it, so TearDown can put it back for other tests.
    const QLocale Before;
    void Choose(const QString& Caption)
    {
        const TMapMenuItem* I = FindCaption(Display.Menu(), Caption);
        // A failed ASSERT leaves just this helper, not the calling test. It still prevents the
        // null item from being dereferenced below.
        ASSERT_NE(I, nullptr) << Caption.toStdString();
        Display.SelectMapClick(I->Entry);
    }
    // Host must be declared before Display, which holds on to it by reference: members are
    // constructed in this order and destroyed in reverse.
    TFakeHost Host;
    TAlbumMapDisplay Display{Host};
};

} // namespace

TEST_F(AlbumMapDisplayTest, AutomaticChoosesByPicturesAndRoute)
{
    auto World = TViewEntry::Make(QStringLiteral("World"), Box(-180, -90, 180, 90));
    auto Alps = TViewEntry::Make(QStringLiteral("Alps"), Box(5, 45, 15, 48));
    auto Coast = TViewEntry::Make(QStringLiteral("Coast"), Box(-10, 35, 0, 44));
    Host.Global = Entries({World.Get()});
    Host.Album = Entries({Alps.Get(), Coast.Get()});
    Display.ReloadMaps();
    // Nothing positioned: the first global map.
    EXPECT_EQ(Display.MapEntry(), World.Get());
    // A null fixed entry together with a shown map is the mark of an automatic choice.
    EXPECT_EQ(Display.FixedMapEntry(), nullptr);

    // Both points lie inside World and Alps but outside Coast, whose x range ends at 0. The album
    // map is expected to win over the global one that also covers them.
    Host.Positions = {{10, 46}, {11, 47}};
    Display.UpdateMapDisplay();
    EXPECT_EQ(Display.MapEntry(), Alps.Get());

    // The route's box counts as well.
    Host.Positions.clear();
    Host.HasRoute = true;
    // This box lies inside Coast and World, while Alps starts at x 5 and y 45. The positions were
    // cleared, so the route alone decides.
    Host.Route = Box(-5, 40, -4, 41);
    Display.UpdateMapDisplay();
    EXPECT_EQ(Display.MapEntry(), Coast.Get());

    // No global maps and nothing positioned: the first album map.
    Host.HasRoute = false;
    // The list of maps itself changes here, so ReloadMaps is called; changed positions or routes
    // needed just UpdateMapDisplay.
    Host.Global.clear();
    Display.ReloadMaps();
    EXPECT_EQ(Display.MapEntry(), Alps.Get());
}

TEST_F(AlbumMapDisplayTest, NoMapClearsAndTheMapComesBackAtItsView)
{
    auto Alps = TViewEntry::Make(QStringLiteral("Alps"), Box(5, 45, 15, 48));
    Host.Album = Entries({Alps.Get()});
    Display.ReloadMaps();
    Choose(QStringLiteral("Alps"));
    EXPECT_EQ(Display.FixedMapEntry(), Alps.Get());
    Host.Control->Scale = 12345;
    Host.Control->Calls.clear();
    // Set to true by hand so that the later check proves the display hid the slider, instead of
    // merely seeing the field's initial false.
    Host.SliderVisible = true;

    Choose(QStringLiteral("No map"));
    EXPECT_EQ(Display.MapEntry(), nullptr);
    EXPECT_TRUE(Host.Control->Calls.contains(QStringLiteral("ClearMaps")));
    EXPECT_FALSE(Host.SliderVisible);
    EXPECT_TRUE(Alps->Saved);
    EXPECT_EQ(Alps->SavedScale, 12345);
    // The view is 200 wide and 100 high, so its centre is pixel 100, 50. The saved X equals the
    // vertical half and the saved Y the horizontal one.
    EXPECT_DOUBLE_EQ(Alps->SavedX, 50); // centre of 200 x 100 through the linear converter
    EXPECT_DOUBLE_EQ(Alps->SavedY, 100);

    Host.Control->Calls.clear();
    Choose(QStringLiteral("Alps"));
    EXPECT_EQ(Display.MapEntry(), Alps.Get());
    // The whole list is compared, so order matters: the old map is cleared before the new one is
    // added, and scale and position are restored once the map is there. The saved X and Y arrive
    // as the first and second argument of MoveTo.
    EXPECT_EQ(Host.Control->Calls,
              QStringList({QStringLiteral("ClearMaps"), QStringLiteral("AddMap"), QStringLiteral("scale=12345"),
                           QStringLiteral("MoveTo 50 100")}));

    // The same entry again keeps the map and its section.
    Host.Control->Calls.clear();
    Choose(QStringLiteral("Alps"));
    EXPECT_TRUE(Host.Control->Calls.isEmpty()) << Host.Control->Calls.join(',').toStdString();
}

TEST_F(AlbumMapDisplayTest, RollUpSavesAndReleasesRollDownRestores)
{
    auto Alps = TViewEntry::Make(QStringLiteral("Alps"), Box(5, 45, 15, 48));
    Host.Global = Entries({Alps.Get()});
    Display.ReloadMaps();
    ASSERT_EQ(Display.MapEntry(), Alps.Get());
    Host.Control->Scale = 777;
    // Setting the flag does nothing by itself; the UpdateMapDisplay that follows makes the display
    // notice it. The view must be saved before the map goes, or 777 could not come back after
    // rolling down.
    Host.Rolled = true;
    Display.UpdateMapDisplay();
    EXPECT_EQ(Display.MapEntry(), nullptr);
    EXPECT_EQ(Alps->Releases, 1);
    EXPECT_EQ(Alps->SavedScale, 777);
    EXPECT_EQ(Host.Control->Shown, nullptr);

    Host.Rolled = false;
    Host.Control->Calls.clear();
    Display.UpdateMapDisplay();
    EXPECT_EQ(Display.MapEntry(), Alps.Get());
    EXPECT_TRUE(Host.Control->Calls.contains(QStringLiteral("scale=777")));
}

TEST_F(AlbumMapDisplayTest, AutoTrackingMargins)
{
    auto World = TViewEntry::Make(QStringLiteral("World"), Box(-180, -90, 180, 90));
    Host.Global = Entries({World.Get()});
    Host.Tracking = true;
    Host.Positions = {{10, 46}};
    Display.ReloadMaps();
    // Stops the test here if no zoom was made, since last() on an empty list is not allowed.
    ASSERT_FALSE(Host.Control->Zooms.isEmpty());
    // A single position gives a box without any extent, so the margin comes from the offset passed
    // to ZoomTo while the box stays at the point itself.
    EXPECT_EQ(Host.Control->ZoomOffsets.last(), 100);
    EXPECT_DOUBLE_EQ(Host.Control->Zooms.last().minX, 10);

    Host.Positions = {{10, 40}, {20, 50}};
    Display.UpdateMapDisplay();
    const TMapBox Z = Host.Control->Zooms.last();
    // With two positions the margin is in the box instead and the offset is 0. The spans 10 to 20
    // and 40 to 50 each grow by 1 on both sides, a tenth of their length, giving 9 to 21 and 39 to
    // 51.
    EXPECT_EQ(Host.Control->ZoomOffsets.last(), 0);
    EXPECT_DOUBLE_EQ(Z.minX, 9);
    EXPECT_DOUBLE_EQ(Z.maxX, 21);
    EXPECT_DOUBLE_EQ(Z.minY, 39);
    EXPECT_DOUBLE_EQ(Z.maxY, 51);
}

TEST_F(AlbumMapDisplayTest, EditionsMenuTextsAndDateSlider)
{
    auto Topo = TViewEntry::Make(QStringLiteral("Topo"), Box(5, 45, 15, 48));
    Topo->Config = ComPtr<TEditionsConfig>(new TEditionsConfig);
    // 2020-01-01 = 43831, 2020-12-31 = 44196, 2021-06-30 = 44377
    Topo->Config->Rows = {{25000, QString(), {{43831, 44000, 3}, {44001, 44377, 4}}},
                          {25000, QStringLiteral("N"), {{43831, 44196, 5}}},
                          {100000, QString(), {{0, 0, 6}}}};
    Host.Album = Entries({Topo.Get()});
    Display.ReloadMaps();
    const TMapMenuItem* Map = FindCaption(Display.Menu(), QStringLiteral("Topo"));
    ASSERT_NE(Map, nullptr);
    // Auto, a separator and the three editions. The check is fatal because the lines below index
    // into the list.
    ASSERT_EQ(Map->Items.size(), 5u);
    EXPECT_EQ(Map->Items[0].Caption, QStringLiteral("Auto"));
    EXPECT_TRUE(Map->Items[1].Separator);
    EXPECT_EQ(Map->Items[2].Caption, QStringLiteral("1:25.000"));
    EXPECT_EQ(Map->Items[3].Caption, QStringLiteral("N (1:25.000)"));
    EXPECT_EQ(Map->Items[4].Caption, QStringLiteral("1:100.000"));
    EXPECT_EQ(Map->Items[2].Entry->Caption, QStringLiteral("Topo [1:25.000]"));

    // Choosing the edition starts with its first range, hence index 3. The slider covers both
    // ranges, from 43831 to 44377, which makes 546 days.
    Display.SelectMapClick(Map->Items[2].Entry);
    EXPECT_EQ(Host.Control->MultiMapIndexes.last(), 3);
    EXPECT_TRUE(Host.SliderVisible);
    EXPECT_EQ(Host.SliderFirst, 43831);
    EXPECT_EQ(Host.SliderDays, 44377 - 43831);
    EXPECT_EQ(Host.SliderFrom, QStringLiteral("01.01.2020"));
    EXPECT_EQ(Host.SliderTo, QStringLiteral("30.06.2021"));

    QString Current;
    // The slider passes days counted from its first date. Here 44100 - 43831 is 269, and day 44100
    // falls into the range 44001 to 44377, so the map index switches to 4.
    EXPECT_TRUE(Display.DateSliderChanged(44100 - 43831, Current));
    EXPECT_EQ(Host.Control->MultiMapIndexes.last(), 4);
    EXPECT_EQ(Current, QStringLiteral("(26.09.2020)"));
    // A date no range holds is ignored.
    Host.Control->MultiMapIndexes.clear();
    // Five days before the first date is 43826, which lies ahead of both ranges. The call returns
    // false and the control gets no new index.
    EXPECT_FALSE(Display.DateSliderChanged(-5, Current));
    EXPECT_TRUE(Host.Control->MultiMapIndexes.isEmpty());

    // One range: no slider.
    Display.SelectMapClick(FindCaption(Display.Menu(), QStringLiteral("N (1:25.000)"))->Entry);
    EXPECT_FALSE(Host.SliderVisible);
}

TEST_F(AlbumMapDisplayTest, SingleEditionWithoutTableGetsOneRangeAndScaleMenu)
{
    auto Plain = TViewEntry::Make(QStringLiteral("Plain"), Box(5, 45, 15, 48));
    Host.Album = Entries({Plain.Get()});
    // These reach the display as an array through Get_ScaleSteps. Three steps plus a separator and
    // the entry for a free scale make the five items expected below.
    Host.Control->Steps = {5000, 25000, 1000000};
    Display.ReloadMaps();
    const TMapMenuItem* Item = FindCaption(Display.Menu(), QStringLiteral("Plain"));
    ASSERT_NE(Item, nullptr);
    // Plain has no Config, so the display has to supply a range itself: a single one with map
    // index 0 and an end date of 0.
    ASSERT_EQ(Item->Entry->Dates.size(), 1u);
    EXPECT_EQ(Item->Entry->Dates[0].MapIndex, 0);
    EXPECT_EQ(Item->Entry->Dates[0].ToDate, 0);
    const auto& Scales = Display.ScaleMenu();
    ASSERT_EQ(Scales.size(), 5u);
    EXPECT_EQ(Scales[0].Caption, QStringLiteral("1:5.000"));
    EXPECT_EQ(Scales[2].Caption, QStringLiteral("1:1.000.000"));
    EXPECT_EQ(Scales[2].Scale, 1000000);
    EXPECT_TRUE(Scales[3].Separator);
    EXPECT_EQ(Scales[4].Caption, QStringLiteral("Scale..."));
    // Placeholders of empty lists.
    EXPECT_NE(FindCaption(Display.Menu(), QStringLiteral("Globale Karten: Keine")), nullptr);
    EXPECT_FALSE(FindCaption(Display.Menu(), QStringLiteral("Globale Karten: Keine"))->Enabled);
}

TEST_F(AlbumMapDisplayTest, ProjectMapsThroughTheChooserAndTheNearestAncestor)
{
    ComPtr<TFakeAlbumMap> M7(new TFakeAlbumMap(7));
    auto Harbour = TViewEntry::Make(QStringLiteral("Harbour"), Box(0, 0, 1, 1), M7.Get());
    Host.Projects_ = true;
    Host.ProjectPage = true;
    Host.Projects = {{1, QStringLiteral("Trip")}, {2, QStringLiteral("Day 1")}, {3, QStringLiteral("Other")}};
    Host.Parents = {{2, 1}};
    Host.ProjectMaps[1] = Entries({Harbour.Get()});
    // Project 2 leads to its parent 1, so the menu names Trip. At this point the list of project
    // maps still shows its placeholder for an empty list.
    Host.SelectedProject = 2; // no maps of its own
    Display.ReloadMaps();
    EXPECT_NE(FindCaption(Display.Menu(), QStringLiteral("Project <Trip>")), nullptr);
    EXPECT_NE(FindCaption(Display.Menu(), QStringLiteral("Projekt-Karten: Keine")), nullptr);

    // A changed project selection under "Automatic" shows the map project's map.
    Display.ProjectSelectionChanged();
    Display.BuildMapSelectMenu();
    // An empty file name, no album map and index -1 match no entry and select the automatic
    // choice. The shown map then comes from the project, which Choice reports as mmkProjectMap
    // although no entry is fixed.
    Display.SelectMapMenuEntry(QString(), nullptr, -1);
    EXPECT_EQ(Display.MapEntry(), Harbour.Get());
    EXPECT_EQ(Display.FixedMapEntry(), nullptr);
    EXPECT_EQ(Display.Choice()->Kind, mmkProjectMap);

    // No ancestor with maps.
    Host.SelectedProject = 3;
    Display.ProjectSelectionChanged();
    Display.BuildMapSelectMenu();
    EXPECT_NE(FindCaption(Display.Menu(), QStringLiteral("Project <none>")), nullptr);

    // The chooser: the picked project's maps.
    Host.ChooseAnswer = 1;
    Choose(QStringLiteral("Project <none>"));
    EXPECT_EQ(Display.MapProjectId(), 1);
    EXPECT_EQ(Display.MapEntry(), Harbour.Get());
}

TEST_F(AlbumMapDisplayTest, SelectMapMenuEntryAndRelease)
{
    auto World = TViewEntry::Make(QStringLiteral("World"), Box(-180, -90, 180, 90));
    World->FileName = QStringLiteral("/maps/World.kmap");
    auto Alps = TViewEntry::Make(QStringLiteral("Alps"), Box(5, 45, 15, 48));
    Alps->FileName = QStringLiteral("/maps/Alps.kmap");
    Host.Global = Entries({World.Get(), Alps.Get()});
    Display.ReloadMaps();
    // The path differs from the stored one in upper and lower case, so the comparison has to
    // ignore case.
    Display.SelectMapMenuEntry(QStringLiteral("/MAPS/alps.KMAP"), nullptr, -1);
    EXPECT_EQ(Display.FixedMapEntry(), Alps.Get());
    // An unknown file does not keep the previous fixed map; the choice drops back to Automatic,
    // which shows World as the first global map because nothing is positioned.
    Display.SelectMapMenuEntry(QStringLiteral("/maps/unknown.kmap"), nullptr, -1);
    EXPECT_EQ(Display.ChoiceCaption(), QStringLiteral("Automatic"));
    EXPECT_EQ(Display.FixedMapEntry(), nullptr);

    Host.Control->Scale = 4321;
    // Releasing saves the view of the shown map first, so the scale 4321 ends up in World, and it
    // also empties the menu and the control.
    Display.ReleaseMap();
    EXPECT_EQ(Display.MapEntry(), nullptr);
    EXPECT_TRUE(Display.Menu().empty());
    EXPECT_EQ(World->SavedScale, 4321);
    EXPECT_EQ(Host.Control->Shown, nullptr);
}
