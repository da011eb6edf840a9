// The vector map module as the map library and the map control meet it: created by
// ProgID, asked for configurations of shapefile maps (made with ogr2ogr), drawn into the
// control's picture and compared with gdal_rasterize, its boxes with cs2cs.

#include "kartiva/mapmodules/vector/KartivaMapVector_TLB.h"
#include "kartiva/mapmodules/vector/MapObjectVector.h"
#include "kartiva/mapmodules/vector/tests/MapModuleTestSupport.h"

#include "common/maps/description/KartivaMapDocument.h"
#include "platform/com/StdVCL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

using testsupport::ErrorOf;

namespace {

// Every integer of a style written (the first one missing would end the building): areas
// red, lines blue.
void FillStyle(IXMLDrawingStyle* Style)
{
    const ComPtr<IXMLStyle_Point> P = Style->Get_style_Point();
    P->Set_Type(QStringLiteral("circle"));
    P->Set_Size(4);
    // The point's LineSize is left out below: it is read as a number, and only texts that must
    // convert to integers can end the building.
    P->Set_LineStyle(QStringLiteral("0"));
    P->Set_LineColor(QStringLiteral("0"));
    P->Set_FillStyle(QStringLiteral("0"));
    P->Set_FillColor(QStringLiteral("0"));
    Style->Get_style_Line()->Set_LineStyle(QStringLiteral("0"));
    Style->Get_style_Line()->Set_LineSize(1);
    // Colours keep red in the lowest byte, so $FF0000 is blue and the 255 given to the areas below
    // is red.
    Style->Get_style_Line()->Set_LineColor(QStringLiteral("$FF0000"));
    const ComPtr<IXMLStyle_Area> A = Style->Get_style_Area();
    A->Set_LineStyle(QStringLiteral("0"));
    A->Set_LineSize(1);
    A->Set_LineColor(QStringLiteral("255"));
    A->Set_FillStyle(QStringLiteral("0"));
    A->Set_FillColor(QStringLiteral("255"));
    Style->Get_style_Text()->Set_FontName(QStringLiteral("DejaVu Sans"));
    Style->Get_style_Text()->Set_FontSize(10);
    Style->Get_style_Text()->Set_FontColor(QStringLiteral("0"));
    Style->Get_style_Text()->Set_FontStyle(QStringLiteral("0"));
}

// The order of the members matters: the registry folder must exist before the libraries register
// in it, and as members are destroyed in reverse, it also outlives them. All three libraries are
// registered before a test body runs.
class VectorModule : public ::testing::Test {
protected:
    testsupport::ScopedRegistryDir registry_;
    TRegisteredLibrary strovia_{STROVIA_PATH};
    TRegisteredLibrary gps_{KARTIVAGPS_PATH};
    TRegisteredLibrary module_{KARTIVAMAPVECTOR_PATH};
    QTemporaryDir dir_;

    ComPtr<IMapModule> Module() { return CreateMapModule(SMapModuleVectorProgID); }

    // A shapefile NAME.shp (with .shx and .dbf) of the GeoJSON features.
    QString Shapefile(const QString& Name, const QString& Features)
    {
        const QString Json = dir_.filePath(Name + QStringLiteral(".geojson"));
        QFile F(Json);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(QStringLiteral(R"({"type":"FeatureCollection","features":[%1]})").arg(Features).toUtf8());
        // Closed before the tool runs, so that it finds the whole text on disk.
        F.close();
        const QString Shp = dir_.filePath(Name + QStringLiteral(".shp"));
        RunMapTool(MapTool("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), Shp, Json});
        // The shapes are numbers in the description's own system; the projection file that
        // ogr2ogr writes for GeoJSON's degrees would make the reader check them as degrees.
        QFile::remove(dir_.filePath(Name + QStringLiteral(".prj")));
        return Shp;
    }

    // A description of one map per list of files, each file a tile with an identity
    // section; the default style fills areas red and draws lines blue.
    ComPtr<IMapConfig> Config(const std::vector<QStringList>& Maps, int64_t Epsg = 0, bool Transparent = false)
    {
        const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
        Root->Get_Options()->Set_opt_transparent(Transparent);
        // Set by hand because the configuration is opened from text: TTileMapConfig gives a
        // description its module identifier only when it starts with neither a file nor a text.
        Root->Set_GUID(QString::fromLatin1(SVectorMapModuleId));
        Root->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(Epsg);
        FillStyle(Root->Get_DefaultSyle().Get());
        int Number = 0;
        for (const QStringList& Files : Maps) {
            const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
            // Counts up before use, so the first map is "Karte 1", the name a later test expects
            // in the layer table.
            Map->Set_Name(QStringLiteral("Karte %1").arg(++Number));
            Map->Set_Directory(dir_.path());
            for (const QString& File : Files) {
                const ComPtr<IXMLVectorTile> Tile = Map->Get_VectorTile()->Add();
                Tile->Set_RelFilePath(File);
                // The section is left as created, but it must be there: without one LoadLayers and
                // Draw throw for the tile.
                Tile->Get_Georeference()->Get_TileSection()->Add();
            }
        }
        // The description travels as text, so no description file is written; the empty last
        // argument means that no foreign map file is added.
        return Module()->OpenMapConfig(QString(), Root->GetXML(), dir_.path(), QString());
    }

    static QStringList Files(IMapConfig* Config, const QString& Base)
    {
        // Shared with the adapter, which is a temporary, so the strings are still there when it
        // has gone.
        const auto List = std::make_shared<QStringList>();
        Config->GetMapFiles(Base, TStringsAdapter::Attach(List).Get());
        return *List;
    }
};

// The lower left half of a square of 100 units. Together with kSquare, which lies wholly beyond
// the slanted side (its nearest corner has 60 + 60 > 100), it gives a picture with two separate
// areas and empty space between them.
const char* const kTriangle =
    R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[0,0],[100,0],[0,100],[0,0]]]}})";
const char* const kSquare =
    R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[60,60],[90,60],[90,90],[60,90],[60,60]]]}})";
// Fills its own bounding box completely, so a row that shows it should be painted from edge to
// edge.
const char* const kCorner =
    R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]]]}})";

TEST_F(VectorModule, ConfigurationFilesFeaturesAndScaleRange)
{
    Shapefile(QStringLiteral("a"), QString::fromLatin1(kCorner));
    // A shapefile whose names are in capitals, as copied from elsewhere.
    Shapefile(QStringLiteral("b"), QString::fromLatin1(kCorner));
    // The stem is renamed along with the extensions, since ShapeSideFile accepts a side file only
    // when its stem matches exactly.
    for (const char* Ext : {"shp", "shx", "dbf"})
        QFile::rename(dir_.filePath(QStringLiteral("b.") + QLatin1String(Ext)),
                      dir_.filePath(QStringLiteral("B.") + QString::fromLatin1(Ext).toUpper()));
    const ComPtr<IMapConfig> One = Config({{QStringLiteral("a.shp")}, {QStringLiteral("B.SHP")}});
    // 75 is 0x43 with 0x08 added, which is given when no map has more than one tile.
    EXPECT_EQ(One->Get_Features(), 75);
    EXPECT_EQ(One->Get_Module(), QString::fromLatin1(SVectorMapModuleId));
    // Two tiles in one map drop the 0x08 and leave 0x43, which is 67. Only the number of tiles
    // counts, so naming the same file twice will do.
    EXPECT_EQ(Config({{QStringLiteral("a.shp"), QStringLiteral("a.shp")}})->Get_Features(), 67);
    // The index is ignored: -1 and 7 name no map of this configuration and still get the same
    // range.
    for (int32_t Index : {-1, 0, 1, 7}) {
        int32_t Min = 0, Max = 0;
        One->MultiMapScaleRange(Index, Min, Max);
        EXPECT_EQ(Min, 1);
        EXPECT_EQ(Max, 10000000);
    }

    const QString D = dir_.path() + u'/';
    // Each shapefile is followed by its .shx and then its .dbf. B.SHP brings its side files too,
    // as this list ignores the case of the extension and takes the names found on disk.
    EXPECT_EQ(Files(One.Get(), D), (QStringList{D + QStringLiteral("a.shp"), D + QStringLiteral("a.shx"),
                                                D + QStringLiteral("a.dbf"), D + QStringLiteral("B.SHP"),
                                                D + QStringLiteral("B.SHX"), D + QStringLiteral("B.DBF")}));

    // Copying takes side files only for an exact ".shp".
    const QString Copy = dir_.filePath(QStringLiteral("copy"));
    One->CopyMap(Copy);
    QStringList Copied = QDir(Copy).entryList(QDir::Files);
    // Makes the comparison independent of the folder's listing order; capitals sort before small
    // letters, so B.SHP comes first.
    Copied.sort();
    EXPECT_EQ(Copied, (QStringList{QStringLiteral("B.SHP"), QStringLiteral("a.dbf"), QStringLiteral("a.shp"),
                                   QStringLiteral("a.shx")}));

    // CopyMap checks this before it touches a file and outside its own try block, so this message
    // arrives and not the general one for a failed copy.
    One->Set_ReadOnly(true);
    EXPECT_EQ(ErrorOf([&] { One->CopyMap(Copy); }), QStringLiteral("Configuration cannot be chaned"));
}

TEST_F(VectorModule, StyleFromTheDescription)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    const ComPtr<IXMLDrawingStyle> Style = Root->Get_DefaultSyle();
    Style->Get_style_Point()->Set_Type(QStringLiteral("Square"));
    Style->Get_style_Point()->Set_Size(6.5);
    // The point and the line use the same attribute names, so one loop fills both. "$10" is
    // hexadecimal and must come back as 16.
    for (const ComPtr<IXMLNode>& Node : {ComPtr<IXMLNode>(Style->Get_style_Point()), ComPtr<IXMLNode>(Style->Get_style_Line())}) {
        Node->SetAttribute(QStringLiteral("LineStyle"), Variant("0"));
        Node->SetAttribute(QStringLiteral("LineColor"), Variant("$10"));
    }
    Style->Get_style_Point()->Set_FillStyle(QStringLiteral("0"));
    Style->Get_style_Point()->Set_FillColor(QStringLiteral("7"));
    Style->Get_style_Area()->Set_LineStyle(QStringLiteral("2"));
    Style->Get_style_Area()->Set_LineColor(QStringLiteral("$FF0000"));
    Style->Get_style_Area()->Set_FillStyle(QStringLiteral("0"));
    Style->Get_style_Area()->Set_FillColor(QStringLiteral("255"));
    Style->Get_style_Text()->Set_FontName(QStringLiteral("DejaVu Sans"));
    Style->Get_style_Text()->Set_FontColor(QStringLiteral("12x")); // stops here
    // This text would convert by itself; it shows that nothing after the bad font colour is taken.
    Style->Get_style_Text()->Set_FontStyle(QStringLiteral("1"));

    const ComPtr<IVectorObjectStyle> S = BuildVectorStyle(Style.Get());
    EXPECT_EQ(S->Get_Point_Type(), vptCircle); // the names are compared case-sensitively
    EXPECT_EQ(S->Get_Point_Size(), 6);         // halves to even
    EXPECT_EQ(S->Get_Point_LineColor(), 16);
    EXPECT_EQ(S->Get_Point_FillColor(), 7);
    EXPECT_EQ(S->Get_Line_Color(), 16);
    EXPECT_EQ(S->Get_Area_LineStyle(), 2);
    // $FF0000 as a decimal number: 255 * 65536.
    EXPECT_EQ(S->Get_Area_LineColor(), 16711680);
    EXPECT_EQ(S->Get_Area_FillColor(), 255);
    EXPECT_EQ(S->Get_Text_FontName(), QStringLiteral("DejaVu Sans"));
    // An untouched object supplies the expected defaults, so the test does not depend on their
    // values.
    const ComPtr<IVectorObjectStyle> Fresh = CreateComObjectAs<IVectorObjectStyle>(CLSID_VectorObjectStyle);
    EXPECT_EQ(S->Get_Text_FontColor(), Fresh->Get_Text_FontColor());
    EXPECT_EQ(S->Get_Text_FontStyle(), Fresh->Get_Text_FontStyle());

    // A bad integer early leaves everything after it at the defaults.
    Style->Get_style_Point()->Set_Type(QStringLiteral("square"));
    Style->Get_style_Point()->Set_LineStyle(QStringLiteral("x"));
    const ComPtr<IVectorObjectStyle> Early = BuildVectorStyle(Style.Get());
    // The type is still taken because it is set before the first integer is converted.
    EXPECT_EQ(Early->Get_Point_Type(), vptSquare);
    EXPECT_EQ(Early->Get_Area_FillColor(), Fresh->Get_Area_FillColor());
    EXPECT_EQ(Early->Get_Point_LineColor(), Fresh->Get_Point_LineColor());
}

TEST_F(VectorModule, DrawAgreesWithGdalRasterize)
{
    const QString Shp = Shapefile(QStringLiteral("shapes"), QString::fromLatin1(kTriangle) + u',' + QLatin1String(kSquare));
    const ComPtr<IMapConfig> C = Config({{QStringLiteral("shapes.shp")}});
    const ComPtr<IMapObject> Map = Module()->OpenMap(C.Get());
    TMapTarget Target(100, 100);
    Map->Draw(Target.Handle(), DrawFrame({{0, 0, 100, 100, 0, 0}}), 100, 100, 0, 255, false, nullptr);
    const QImage Ours = Target.Image();

    const QString Tif = dir_.filePath(QStringLiteral("ref.tif")), Png = dir_.filePath(QStringLiteral("ref.png"));
    // Burns the shapes into a raster of 100 by 100 pixels over the range 0 to 100 both ways, one
    // pixel to a unit. Its top row is the highest y, so the comparison also shows that the map is
    // drawn with north at the top.
    RunMapTool(MapTool("gdal_rasterize"), {QStringLiteral("-burn"), QStringLiteral("255"), QStringLiteral("-ot"),
                                           QStringLiteral("Byte"), QStringLiteral("-te"), QStringLiteral("0"),
                                           QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("100"),
                                           QStringLiteral("-ts"), QStringLiteral("100"), QStringLiteral("100"), Shp, Tif});
    RunMapTool(MapTool("gdal_translate"), {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("PNG"), Tif, Png});
    const QImage Ref(Png);
    ASSERT_FALSE(Ref.isNull());
    int Probes = 0;
    // Runs 3, 7, up to 95, which is 24 steps each way and 576 points. The window of two pixels
    // around a point then covers 1 to 97 and stays inside both pictures.
    for (int y = 3; y < 97; y += 4) {
        for (int x = 3; x < 97; x += 4) {
            // Only where the reference is the same all around: edges may fall either way.
            const bool In = qGray(Ref.pixel(x, y)) > 128;
            // The margin also absorbs a small shift: the vector library's box is one unit larger
            // than the shapes, so 101 units share 100 pixels and a point at 90 lands near 89.
            bool Uniform = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    Uniform = Uniform && (qGray(Ref.pixel(x + dx, y + dy)) > 128) == In;
            if (!Uniform)
                continue;
            ++Probes;
            // Inside, the pixel must be red and fully opaque; outside, it must be as transparent
            // as the target was at first.
            const QRgb P = Ours.pixel(x, y);
            if (In)
                EXPECT_EQ(P, qRgb(255, 0, 0)) << x << "," << y << " " << std::hex << P;
            else
                EXPECT_EQ(qAlpha(P), 0) << x << "," << y << " " << std::hex << P;
        }
    }
    // Keeps the test from passing without having compared much, should the reference come out in a
    // way that leaves few uniform places.
    EXPECT_GT(Probes, 200);
}

TEST_F(VectorModule, SymbolsForSmallRowsAndLayersDrawnAgain)
{
    Shapefile(QStringLiteral("corner"), QString::fromLatin1(kCorner));
    // The configuration is a temporary here; the map object holds its own reference to it.
    const ComPtr<IMapObject> Map = Module()->OpenMap(Config({{QStringLiteral("corner.shp")}}).Get());

    TMapTarget Tall(200, 300);
    // The width of 40 alone calls for the symbol, though the row is 200 high. The row's centre is
    // 10 + 20 = 30 across and 20 + 100 = 120 down.
    Map->Draw(Tall.Handle(), DrawFrame({{10, 20, 40, 200, 0, 0}}), 200, 300, 0, 255, true, nullptr);
    QImage Image = Tall.Image();
    // The 48 x 48 symbol centred on the row: columns 6 to 53, rows 96 to 143.
    const QRect Symbol(6, 96, 48, 48);
    // Starts as a null rectangle and grows to enclose every painted pixel.
    QRect Drawn;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (qAlpha(Image.pixel(x, y)) != 0)
                Drawn |= QRect(x, y, 1, 1);
    // Fails as well when nothing was painted, since a null rectangle is contained in none.
    EXPECT_TRUE(Symbol.contains(Drawn)) << Drawn.x() << "," << Drawn.y() << " " << Drawn.width() << "x" << Drawn.height();
    EXPECT_GT(Drawn.width(), 30);
    // The centre of the row would be red if the map had been drawn in place of the symbol.
    EXPECT_NE(Image.pixel(30, 120), qRgb(255, 0, 0));

    // 48 x 48 draws the map itself: the square fills the row.
    TMapTarget Square(100, 100);
    Map->Draw(Square.Handle(), DrawFrame({{0, 0, 48, 48, 0, 0}}), 100, 100, 0, 255, true, nullptr);
    EXPECT_EQ(Square.Image().pixel(24, 24), qRgb(255, 0, 0));

    // Rows start at their truncated x: 11.5 is 11.
    TMapTarget Shifted(100, 100);
    Map->Draw(Shifted.Handle(), DrawFrame({{11.5, 0, 60, 60, 0, 0}}), 100, 100, 0, 255, false, nullptr);
    const QImage Moved = Shifted.Image();
    EXPECT_EQ(Moved.pixel(11, 30), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(Moved.pixel(10, 30)), 0);

    // A hidden layer is visible again at the next drawing, which reloads the map.
    EXPECT_EQ(Map->MultiLayerCount(), 1);
    Map->MultiLayerSelect(0, false);
    Variant Table;
    ASSERT_TRUE(Map->MultiLayerConfig(Table));
    // Column 7 holds the visibility. The table is read from the loaded list without a new load, so
    // the hidden layer still shows as hidden.
    EXPECT_FALSE(Table.Array().Get({0, 7}).AsBoolean());
    TMapTarget Again(100, 100);
    Map->Draw(Again.Handle(), DrawFrame({{0, 0, 100, 100, 0, 0}}), 100, 100, 0, 255, false, nullptr);
    EXPECT_EQ(Again.Image().pixel(50, 50), qRgb(255, 0, 0));
    ASSERT_TRUE(Map->MultiLayerConfig(Table));
    EXPECT_TRUE(Table.Array().Get({0, 7}).AsBoolean());
    // Column 6 is the name of the map and not of the tile's file.
    EXPECT_EQ(Table.Array().Get({0, 6}).AsString(), QStringLiteral("Karte 1"));

    EXPECT_EQ(ErrorOf([&] { Map->InitDecryption(QStringLiteral("k")); }), QStringLiteral("Not allowed."));
    int32_t Bits = 0, Palette = -1;
    Map->OptimalBitmapParams(Bits, Palette);
    EXPECT_EQ(Bits, 24);
}

TEST_F(VectorModule, ASingleShapefileOpensAndDraws)
{
    const QString Shp = Shapefile(QStringLiteral("single"), QString::fromLatin1(kCorner));
    // With neither a file nor a text the configuration starts empty, and the shapefile becomes its
    // only map.
    const ComPtr<IMapConfig> C = Module()->OpenMapConfig(QString(), QString(), QString(), Shp);
    ASSERT_EQ(C->Get_MapSchema()->Get_MultiMap()->GetCount(), 1);
    const ComPtr<IMapObject> Map = Module()->OpenMap(C.Get());
    TMapTarget Target(64, 64);
    Map->Draw(Target.Handle(), DrawFrame({{0, 0, 64, 64, 0, 0}}), 64, 64, 0, 255, false, nullptr);
    // Standard style: some of the square is painted.
    const QImage Image = Target.Image();
    // Only the opacity is checked, because FillStyle was not applied to this description and no
    // colour can be expected.
    EXPECT_NE(qAlpha(Image.pixel(32, 32)), 0);
}

TEST_F(VectorModule, BoundingBoxAgreesWithCs2cs)
{
    // Two maps in UTM zone 32N.
    Shapefile(QStringLiteral("north"),
              QStringLiteral(R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[500000,5400000],[510000,5412000]]}})"));
    Shapefile(QStringLiteral("east"),
              QStringLiteral(R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[505000,5395000],[520000,5405000]]}})"));
    const ComPtr<IMapObject> Map =
        Module()->OpenMap(Config({{QStringLiteral("north.shp")}, {QStringLiteral("east.shp")}}, 32632).Get());
    TMapBox Box;
    // The index -1 asks for one box around all the maps, here in degrees.
    ASSERT_TRUE(Map->BoundingBox(-1, false, Box));
    // Each map is selected in turn while its table is read, and the last one stays selected.
    EXPECT_EQ(Map->Get_MapIndex(), 1);

    // The two corners of each map, top left and bottom right, as cs2cs converts them (the
    // vector library's boxes reach one unit to the right and down past the last point).
    const QByteArray Out = RunMapTool(MapTool("cs2cs"), {QStringLiteral("-f"), QStringLiteral("%.10f"),
                                                         QStringLiteral("EPSG:32632"), QStringLiteral("EPSG:4326")},
                                      "500000 5412000\n510001 5399999\n505000 5405000\n520001 5394999\n");
    // Start values outside any possible degree, so the first converted corner replaces all four.
    double MinLat = 1e9, MaxLat = -1e9, MinLon = 1e9, MaxLon = -1e9;
    for (const QByteArray& Line : Out.split('\n')) {
        const QList<QByteArray> F = Line.simplified().split(' ');
        // The output ends with a line break, so the last piece of the split is empty and is passed
        // over.
        if (F.size() < 2)
            continue;
        // For EPSG:4326 the tool writes latitude before longitude, while the box has longitude as
        // x.
        MinLat = std::min(MinLat, F[0].toDouble()), MaxLat = std::max(MaxLat, F[0].toDouble());
        MinLon = std::min(MinLon, F[1].toDouble()), MaxLon = std::max(MaxLon, F[1].toDouble());
    }
    // A unit of the map is a metre, about 0.00001 degrees, so this tolerance still tells a box
    // that is one unit too small or too large.
    EXPECT_NEAR(Box.minX, MinLon, 1e-6);
    EXPECT_NEAR(Box.maxX, MaxLon, 1e-6);
    EXPECT_NEAR(Box.minY, MinLat, 1e-6);
    EXPECT_NEAR(Box.maxY, MaxLat, 1e-6);

    // With locale set the box stays in the map's own coordinates. The left and top sides carry no
    // extra unit, so they can be compared exactly.
    ASSERT_TRUE(Map->BoundingBox(0, true, Box));
    EXPECT_EQ(Box.minX, 500000);
    EXPECT_EQ(Box.maxY, 5412000);
    // Asking for a single map selects it too.
    EXPECT_EQ(Map->Get_MapIndex(), 0);
}

} // namespace
