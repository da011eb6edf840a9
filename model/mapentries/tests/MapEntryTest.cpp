// The map configuration reader and the map entries: the reader's error texts, a map of a
// real local album opened through the map library and the raster module, and, over a map
// library double, the bounds, the tile keys, the saved views and the hidden layers.

#include "model/mapentries/MapEntry.h"

#include "common/maps/description/KartivaMapDocument.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/mapentries/tests/EntriesTestSupport.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <gtest/gtest.h>

using namespace entriestest;

namespace {

// The advice that ends the reader's error texts, with its leading line breaks. The tests compare
// whole texts, so a change of one character here or in the reader makes them fail.
QString Hint()
{
    return QStringLiteral("\r\n\r\nHinweis: Bitte überprüfen Sie, ob sich die angegebene Karte noch an ihrem "
                          "Speicherort befindet. Sollte die Karte auf einem CD-Laufwerk oder einem "
                          "Wechseldatenspeicher liegen, so legen Sie die CD ein bzw. schließen den "
                          "Wechseldatenträger an und starten Sie das Programm erneut. Über das Menü Karte "
                          "konfigurieren können Sie die Karte (als Error markiert) auch löschen und "
                          "anschließend neu laden.");
}

// A map object with the layers A, B and C (and the calls made on it).
class TFakeMapObject : public TStubMapObject {
public:
    // Records key and layer calls in their order; tests that compare the list clear it first.
    QStringList Calls;
    // When false the object reports no layers, so no select calls mix with the key calls a test
    // compares.
    bool Layers = true;
    // Both the state a test sets up and the one it reads back; the entry sees it through
    // MultiLayerConfig.
    bool Selected[3] = {true, true, true};
    bool HasBox = false;
    void InitDecryption(const QString& Key) override { Calls << QStringLiteral("key ") + Key; }
    int32_t MultiLayerCount() override { return Layers ? 3 : 0; }
    void MultiLayerSelect(int32_t Index, bool Select) override
    {
        Selected[Index] = Select;
        Calls << QStringLiteral("select %1 %2").arg(Index).arg(Select);
    }
    bool MultiLayerConfig(Variant& Config) override
    {
        // One row per layer, with the name in column 6 and the selected flag in column 7. The
        // other columns stay empty, as these tests need just the two.
        SafeArray A = SafeArray::Create2(VT_VARIANT, 0, 2, 0, 7);
        for (int32_t i = 0; i < 3; ++i) {
            A.Put({i, 6}, Variant(QString(QChar(u'A' + i))));
            A.Put({i, 7}, Variant(Selected[i]));
        }
        Config = Variant(std::move(A));
        return true;
    }
    bool BoundingBox(int32_t, bool, TMapBox& Box) override
    {
        // The order is minX, minY, maxX, maxY. The unknown box is turned inside out, with minima
        // above the maxima, so it cannot be mistaken for a place.
        Box = HasBox ? TMapBox{8, 50, 10, 52} : TMapBox{1.7e308, 1.7e308, -1.7e308, -1.7e308};
        return HasBox;
    }
};

class TFakeConfig : public TStubMapConfig {
public:
    // Keeps the description it was made with, so a test can give the controller another one
    // without changing configurations already opened.
    explicit TFakeConfig(ComPtr<IXMLKartivaMap> Schema) : schema_(std::move(Schema)) {}
    ComPtr<IXMLKartivaMap> Get_MapSchema() override { return schema_; }

private:
    ComPtr<IXMLKartivaMap> schema_;
};

// Opens "/maps/<name>.kor" and every configuration text; "/gone/..." fails.
class TFakeController : public TStubMapController {
public:
    ComPtr<IXMLKartivaMap> Schema = NewKartivaMap();
    // One object serves all maps opened by this controller. Layer states and recorded calls
    // therefore outlast an entry, and tests reset them where that matters.
    ComPtr<TFakeMapObject> Object{new TFakeMapObject};
    QStringList Opened;
    ComPtr<IMapConfig> OpenMapConfig(const QString& File, const QString& Text, const QString& Folder) override
    {
        Opened << File + u'|' + Text + u'|' + Folder;
        // The exception stands for a file the map library cannot open; the reader has to turn it
        // into its own error text.
        if (File.startsWith(QLatin1String("/gone/")))
            throw Exception(QStringLiteral("Datei existiert nicht!"));
        return ComPtr<IMapConfig>(new TFakeConfig(Schema));
    }
    ComPtr<IMapObject> OpenMap(IMapConfig*) override { return ComPtr<IMapObject>(Object.Get()); }
};

class MapEntryTest : public ::testing::Test {
protected:
    // Declared before the components, which register into the registry folder that is already set
    // up (their first argument is false). Members are built in this order.
    cattest::TAlbums albums{ENTRIES_TESTS_LOCAL_MODULE};
    TComponents components{false, {KARTIVAGPS_PATH, KARTIVAMAP_PATH, KARTIVAMAPRASTER_PATH}};
    ComPtr<IOrvelaDatabase> album = albums.New(QStringLiteral("Karten.ova"));
    ComPtr<TFakeController> controller{new TFakeController};

    void TearDown() override
    {
        // Saves and frees the store while the registry of the fixture still exists. The store
        // belongs to the program, so without this the views of one test would be seen by the next.
        FreeMapStates();
        // The fixture's own reference is given up before the albums are closed.
        album.Reset();
        albums.CloseAll();
    }
    // Adds a map holding a configuration text, a file name, both or neither; with both empty it is
    // the map without a configuration.
    ComPtr<IOrvelaMap> AlbumMap(const QString& Config, const QString& MapFile = QString())
    {
        ComPtr<IOrvelaMap> Map = album->GetMaps()->Add();
        Map->SetMapFile(MapFile, Config, nullptr);
        return Map;
    }
    static bool HasView(const QString& Key)
    {
        int32_t S = 0;
        double X = 0, Y = 0;
        // Makes and loads the store if there is none, so after FreeMapStates this looks at what
        // was saved in the registry.
        return GetMapStates().GetState(Key, S, X, Y);
    }
};

} // namespace

TEST_F(MapEntryTest, ReaderErrorTexts)
{
    QString Text;
    // The reader does not raise here: it comes back with Failed set and the message in Text.
    std::unique_ptr<TMapConfigReader> R = TMapConfigReader::CreateFromAlbumMapReport(AlbumMap(QString()).Get(),
                                                                                     controller.Get(), Text);
    EXPECT_TRUE(R->Failed);
    EXPECT_EQ(Text, QStringLiteral("Error loading map:\r\nError: no configuration.") + Hint());

    R = TMapConfigReader::CreateFromFileReport(QString(), controller.Get(), Text);
    EXPECT_TRUE(R->Failed);
    EXPECT_EQ(Text, QStringLiteral("Error loading map:\r\nNo map file found.") + Hint());

    // Through the real map library: a global map file that is not there.
    const QString Missing = albums.dir.filePath(QStringLiteral("weg/welt.kor"));
    // Without a controller the reader uses the registered map library instead of the double.
    R = TMapConfigReader::CreateFromFileReport(Missing, nullptr, Text);
    EXPECT_TRUE(R->Failed);
    EXPECT_EQ(Text, QStringLiteral("Error loading map:\r\n") + Missing + Hint());
    // Creating an entry raises where the report form returns, and with the same text.
    EXPECT_EQ(testsupport::ErrorOf([&] { TMapEntryImpl::CreateFromFile(Missing, nullptr); }), Text);

    // An album map naming a file that fails.
    R = TMapConfigReader::CreateFromAlbumMapReport(AlbumMap(QString(), QStringLiteral("/gone/a.kor")).Get(),
                                                   controller.Get(), Text);
    EXPECT_TRUE(R->Failed);
    // The text names the file; the message of the controller's exception does not appear in it.
    EXPECT_EQ(Text, QStringLiteral("Error loading map:\r\n/gone/a.kor") + Hint());
}

TEST_F(MapEntryTest, AlbumMapOfALocalAlbumOpensThroughTheMapLibrary)
{
    TRegistry Reg;
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The map library finds the raster module through this entry, from the description's GUID to
    // the ProgID, so it must be written before the map is opened.
    ASSERT_TRUE(Reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true));
    Reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
    Reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
    Reg.WriteString(QStringLiteral("FilterDescr"), QStringLiteral("Bilder"));
    Reg.WriteString(QStringLiteral("FilterExt"), QStringLiteral("png"));
    Reg.CloseKey();

    ComPtr<IOrvelaMap> Map = album->GetMaps()->Add();
    const QString Folder = Map->GetFilesFolder();
    WriteFile(Folder + QStringLiteral("plan.png"), PngBytes(40, 20));
    const ComPtr<IXMLKartivaMap> D = NewKartivaMap();
    D->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    D->Set_Name(QStringLiteral("Stadtplan"));
    D->Set_Directory(Folder);
    // Creates the sub map and its raster tile, whose georeference receives the two points below.
    AddMapFileToDescription(D.Get(), Folder + QStringLiteral("plan.png"));
    const ComPtr<IXMLGeo_pointList> Points =
        D->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)->Get_Georeference()->Get_geo_point();
    // Two opposite corners are enough for the bounds: x is the longitude, 8 to 10, and y the
    // latitude, 50 to 52, which puts the centre at 9, 51.
    for (const auto& [Lat, Lon] : {std::pair{50.0, 8.0}, std::pair{52.0, 10.0}}) {
        const ComPtr<IXMLGeo_point> P = Points->Add();
        P->Set_Latitude(Lat);
        P->Set_Longitude(Lon);
    }
    // The description is stored as text in the album without a file name, which is why the entry's
    // file name is empty.
    Map->SetMapFile(QString(), D->GetXML(), nullptr);

    const ComPtr<IMapEntry> Entry = TMapEntryImpl::CreateFromAlbumMap(Map.Get(), nullptr);
    EXPECT_EQ(Entry->GetName(), QStringLiteral("Stadtplan"));
    EXPECT_TRUE(Entry->GetFileName().isEmpty());
    EXPECT_EQ(Entry->GetMapSchema()->Get_Directory(), Folder);
    const TMapBox Box = Entry->GetBoundingBox();
    EXPECT_EQ(Box.minX, 8);
    EXPECT_EQ(Box.maxY, 52);
    double X = 0, Y = 0;
    Entry->GetCenter(X, Y);
    EXPECT_EQ(X, 9);
    EXPECT_EQ(Y, 51);
    const ComPtr<IMapObject> Object = Entry->GetMapObject();
    ASSERT_TRUE(Object);
    EXPECT_EQ(Object->Get_mapConfig()->Get_Module(), QLatin1String(SRasterMapModuleId));
    // A second call returns the object opened by the first and does not open the map again.
    EXPECT_EQ(Entry->GetMapObject().Get(), Object.Get());
}

TEST_F(MapEntryTest, BoundsThatCannotBeFound)
{
    // A raster map without reference points, and a vector map whose object knows no box.
    const ComPtr<IXMLMap> Sub = controller->Schema->Get_MultiMap()->Add();
    // The tile has no points, so nothing widens the box and it keeps its inverted start values.
    Sub->Get_RasterTile()->Add();
    ComPtr<IMapEntry> Entry = TMapEntryImpl::CreateFromFile(QStringLiteral("/maps/leer.kor"), controller.Get());
    TMapBox Box = Entry->GetBoundingBox();
    EXPECT_EQ(Box.minX, 1.7e308);
    EXPECT_EQ(Box.maxY, -1.7e308);
    // Start at 1 so that the zeros below prove the call wrote them. An unknown box gives the
    // centre 0, 0 and not a midpoint of the huge limits.
    double X = 1, Y = 1;
    Entry->GetCenter(X, Y);
    EXPECT_EQ(X, 0);
    EXPECT_EQ(Y, 0);

    controller->Schema = NewKartivaMap();
    // For a vector map the bounds come from the map object, which at first knows no box and later
    // reports 8 to 10 by 50 to 52.
    controller->Schema->Get_MultiMap()->Add()->Get_VectorTile()->Add();
    Entry = TMapEntryImpl::CreateFromFile(QStringLiteral("/maps/netz.kor"), controller.Get());
    Entry->GetCenter(X, Y);
    EXPECT_EQ(X, 0);
    EXPECT_EQ(Entry->GetBoundingBox().minY, 1.7e308);
    controller->Object->HasBox = true;
    Entry = TMapEntryImpl::CreateFromFile(QStringLiteral("/maps/netz.kor"), controller.Get());
    Entry->GetCenter(X, Y);
    EXPECT_EQ(X, 9);
    EXPECT_EQ(Y, 51);
}

TEST_F(MapEntryTest, EveryKeyNumberSelectsItsKeyOneWay)
{
    // No number means no key call at all. Numbers 1 and 10 are looked up in the registry, and 10
    // must not be taken for 1. For 4711 nothing is stored, and the number itself is passed as the
    // key.
    const struct {
        const char* Number;
        QStringList Calls;
    } Cases[] = {
        {"", {}},
        {"1", {QStringLiteral("key ") + TileKey1Text}},
        {"10", {QStringLiteral("key Zehn")}},
        {"4711", {QStringLiteral("key 4711")}},
    };
    controller->Object->Layers = false;
    for (const auto& C : Cases) {
        controller->Object->Calls.clear();
        controller->Schema->Get_Options()->Set_opt_encrypted(QString::fromLatin1(C.Number));
        const ComPtr<IMapEntry> Entry = TMapEntryImpl::CreateFromFile(QStringLiteral("/maps/a.kor"), controller.Get());
        // The key is handed over when the map object is opened, so the entry alone records no
        // call.
        Entry->GetMapObject();
        EXPECT_EQ(controller->Object->Calls, C.Calls) << C.Number;
    }
}

TEST_F(MapEntryTest, ViewsUnderTheMapAndTheProject)
{
    controller->Object->Layers = false;
    ComPtr<IOrvelaProject> Project = cattest::AddProject(album.Get(), QStringLiteral("Reise"));
    // With this option the maps of the project share one view, kept under the project's
    // identifier.
    Project->SetOption(QStringLiteral("SameBounding"), Variant(true));
    const QString ProjectKey = Project->GetIdentifier().ToString();
    const ComPtr<IOrvelaMap> Map = AlbumMap(QStringLiteral("<KartivaMap GUID=\"x\"/>"));
    const QString MapKey = Map->GetIdentifier().ToString();

    const ComPtr<IMapEntry> AlbumEntry = TMapEntryImpl::CreateFromAlbumMap(Map.Get(), controller.Get());
    int Scale = 0;
    double X = 0, Y = 0;
    // Finds nothing, but the entry notes the project from this call: SetViewState takes no project
    // and saves under the one last asked for.
    EXPECT_FALSE(AlbumEntry->GetViewState(Project.Get(), Scale, X, Y));
    AlbumEntry->SetViewState(5000, 50, 8); // no map object yet
    // A view set before the map object exists is dropped, so nothing reaches the store.
    EXPECT_EQ(GetMapStates().Count(), 0);
    AlbumEntry->GetMapObject();
    AlbumEntry->SetViewState(5000, 50, 8);
    EXPECT_TRUE(HasView(ProjectKey));
    EXPECT_TRUE(HasView(MapKey));
    // A map of the album saves its view twice, under the project and under its own identifier.
    EXPECT_EQ(GetMapStates().Count(), 2);

    // Saves and frees the store, so the next access has to load the views from the registry.
    FreeMapStates();
    const QString File = QStringLiteral("/maps/welt.kor");
    const ComPtr<IMapEntry> Global = TMapEntryImpl::CreateFromFile(File, controller.Get());
    // Another map of the same project gets the view that the album map left, scale 5000.
    EXPECT_TRUE(Global->GetViewState(Project.Get(), Scale, X, Y)); // the project's view, saved above
    EXPECT_EQ(Scale, 5000);
    Global->GetMapObject();
    Global->SetViewState(25000, 51, 9);
    EXPECT_TRUE(HasView(ProjectKey));
    // Unlike an album map, a map opened from a file saves under the project alone while the
    // project shares its view.
    EXPECT_FALSE(HasView(File));

    // Without the project's option the map's own view.
    EXPECT_FALSE(Global->GetViewState(nullptr, Scale, X, Y));
    Global->SetViewState(1000, 1, 2);
    EXPECT_TRUE(Global->GetViewState(nullptr, Scale, X, Y));
    EXPECT_EQ(Scale, 1000);
    // Without a project the map's own view is removed; with it, below, the shared one.
    DeleteMapViewState(static_cast<TMapEntryImpl*>(Global.Get())->Reader(), nullptr);
    EXPECT_FALSE(HasView(File));
    DeleteMapViewState(static_cast<TMapEntryImpl*>(Global.Get())->Reader(), Project.Get());
    EXPECT_FALSE(HasView(ProjectKey));
}

TEST_F(MapEntryTest, HiddenLayersSavedAndRestored)
{
    const QString File = QStringLiteral("/maps/ebenen.kor");
    // Stored holds the names of the layers that are not selected, in layer order and separated by
    // tabs: with just B selected it is A, tab, C.
    const struct {
        bool Selected[3];
        const char* Stored;
    } Cases[] = {
        {{true, false, true}, "B"},
        {{false, true, false}, "A\tC"},
        {{true, true, true}, ""},
    };
    for (const auto& C : Cases) {
        ComPtr<IMapEntry> Entry = TMapEntryImpl::CreateFromFile(File, controller.Get());
        Entry->GetMapObject();
        // Layers are kept only for a key that has a view, so one must be set before the release,
        // and after the map object was opened.
        Entry->SetViewState(1, 2, 3);
        // Comes after the opening, which applies the layers stored by the previous case and would
        // overwrite this selection.
        std::copy(std::begin(C.Selected), std::end(C.Selected), controller->Object->Selected);
        Entry->ReleaseMapObject();
        QString Layers;
        // True in the last case too, where the text is empty: the view exists and the names stored
        // before have been replaced.
        EXPECT_TRUE(GetMapStates().GetLayers(File, Layers));
        EXPECT_EQ(Layers, QString::fromLatin1(C.Stored));

        // A new entry restores them, comparing names without case.
        std::fill(std::begin(controller->Object->Selected), std::end(controller->Object->Selected), true);
        Entry = TMapEntryImpl::CreateFromFile(File, controller.Get());
        Entry->GetMapObject();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(controller->Object->Selected[i], C.Selected[i]) << C.Stored << i;
    }
    // Without a view no layers are kept.
    FreeMapStates();
    const ComPtr<IMapEntry> Other = TMapEntryImpl::CreateFromFile(QStringLiteral("/maps/neu.kor"), controller.Get());
    Other->GetMapObject();
    // Releasing would save the layers, but no view was set for this key, so the store keeps
    // nothing.
    Other->ReleaseMapObject();
    QString Layers;
    EXPECT_FALSE(GetMapStates().GetLayers(QStringLiteral("/maps/neu.kor"), Layers));
}

TEST_F(MapEntryTest, SortByNameWithoutCase)
{
    QList<ComPtr<IMapEntry>> List;
    for (const char* Name : {"b", "Alpen", "c", "alm", "B2"}) {
        // A new description per entry, since the entries already in the list keep theirs and with
        // it their name.
        controller->Schema = NewKartivaMap();
        controller->Schema->Set_Name(QString::fromLatin1(Name));
        controller->Schema->Get_MultiMap()->Add()->Get_RasterTile()->Add();
        List << TMapEntryImpl::CreateFromFile(QStringLiteral("/maps/%1.kor").arg(QLatin1String(Name)), controller.Get());
    }
    SortMapEntryList(List);
    QStringList Names;
    for (const ComPtr<IMapEntry>& E : List)
        Names << E->GetName();
    // "alm" comes before "Alpen" because m precedes p, and "b" before "B2" as the shorter one.
    // Sorting by character code would put "Alpen" and "B2" in front.
    EXPECT_EQ(Names, (QStringList{"alm", "Alpen", "b", "B2", "c"}));
}
