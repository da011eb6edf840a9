// The older map configurations as the description services meet them: each of the five
// older module kinds converted, the placement of tiles, the Plate Carrée branch checked
// against cs2cs, and the conversions that must give no description.

#include "common/maps/description/MapConfigConvert.h"

#include "common/maps/description/tests/OpenSslTiles.h"
#include "model/mapentries/tests/EntriesTestSupport.h"
#include "platform/com/ComObj.h"
#include "platform/com/DispTable.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace entriestest;

namespace {

// Each test gets a fresh fixture, so the folder starts without tiles and the registry is newly set
// up. The members go in reverse order: the tile folder first, then the registered library and its
// registry.
class MapConfigConvertTest : public ::testing::Test {
protected:
    // The defaults give a registry folder of its own, the registered GPS library and tile keys 1
    // and 10. This has to be in place before a conversion, which needs the coordinate converter
    // and, for enciphered tiles, the key.
    TComponents components;
    QTemporaryDir dir;
    // Ends in a slash because the tests append relative names directly, as in Folder() + "tiles/".
    QString Folder() const { return dir.path() + u'/'; }

    // The conversion itself: the new description (none) and the problem lines.
    ComPtr<IXMLKartivaMap> Convert(const QString& Xml, QStringList* Problems = nullptr)
    {
        // A true result means only that the direction is supported. The cases that report problem
        // lines pass through here too and must still return true, so success has to be judged by
        // the problem list.
        const ComPtr<IXMLDocument> Doc = LoadXMLData(Xml);
        ComPtr<IXMLDocument> NewDoc;
        std::shared_ptr<QStringList> List;
        EXPECT_TRUE(ConvertMapConfigToKartivaMap(Doc.Get(), NewDoc, List, Folder(), mdfMapConfig, mdfKartivaMap));
        EXPECT_TRUE(List);
        // The caller's list is overwritten, not appended to, so a test can pass the same list to
        // several conversions and see the lines of the last one.
        if (Problems)
            *Problems = *List;
        // A conversion may leave no document, as the reversed direction does; the result is then
        // none, which the tests check with ASSERT_TRUE before they use it.
        return NewDoc ? BindKartivaMap(NewDoc.Get()) : nullptr;
    }
    // Writes a real picture, because the converter takes the pixel size of a tile from the file
    // and not from the configuration. Missing folders such as "tiles" are created on the way.
    void Tile(const QString& Name, int W, int H) { WriteFile(Folder() + Name, PngBytes(W, H)); }
};

// Builds a tiled raster configuration around the given tile entries. The default scale 25000 and
// the sub map's scale 10000 differ on purpose of the checks: a value that lands in the wrong field
// shows up. Extra goes before the Scale element, for settings of the whole map such as Encrypted.
QString Tiled(const QString& System, const QString& Zone, const QString& Entries, const QString& Extra = {})
{
    return QStringLiteral("<Config MapModule=\"9F536085-6DEA-4d13-BA69-7951C6F02998\"><Name>Hafen</Name>"
                          "<CoordinateSystem System=\"%1\" Zone=\"%2\"/><Filter>2</Filter><DefaultScale>25000"
                          "</DefaultScale>%4<Scale Directory=\"tiles\" Value=\"10000\">%3</Scale></Config>")
        .arg(System, Zone, Entries, Extra);
}

// Corners are given as left, top, right, bottom in the units of the coordinate system: metres for
// UTM, degrees for Plate Carrée. Y1 is normally the larger y, since y grows to the north.
QString TileEntry(const QString& File, double X1, double Y1, double X2, double Y2)
{
    // Fifteen significant digits keep large coordinates in plain notation; with six, 5400000 would
    // be written as 5.4e+06.
    return QStringLiteral("<Tile><FileName>%1</FileName><TopLeft x=\"%2\" y=\"%3\"/><BottomRight x=\"%4\" y=\"%5\"/>"
                          "</Tile>")
        .arg(File)
        .arg(X1, 0, 'g', 15)
        .arg(Y1, 0, 'g', 15)
        .arg(X2, 0, 'g', 15)
        .arg(Y2, 0, 'g', 15);
}

} // namespace

TEST_F(MapConfigConvertTest, TiledRasterPlacesTilesInTheSubMap)
{
    // Both pictures are 500 by 400 pixels and cover 1000 by 800 metres, which makes 2 metres per
    // pixel in both directions.
    Tile(QStringLiteral("tiles/a.png"), 500, 400);
    Tile(QStringLiteral("tiles/b.png"), 500, 400);
    QStringList Problems;
    const ComPtr<IXMLKartivaMap> Root =
        Convert(Tiled(QStringLiteral("UTM"), QStringLiteral("32 North"),
                      TileEntry(QStringLiteral("a.png"), 1000, 5400000, 2000, 5399200)
                          + TileEntry(QStringLiteral("b.png"), 2000, 5400000, 3000, 5399200)),
                &Problems);
    ASSERT_TRUE(Root);
    EXPECT_TRUE(Problems.isEmpty()) << qPrintable(Problems.join(u'\n'));
    // The result names the new raster module, not the identifier of the old configuration.
    EXPECT_EQ(Root->Get_GUID(), QLatin1String(SRasterMapModuleId));
    // The pair "UTM" and "32 North" is turned into one EPSG number, 32632, which is WGS 84 / UTM
    // zone 32N.
    EXPECT_EQ(Root->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG(), 32632);
    EXPECT_EQ(Root->Get_Options()->Get_opt_filter(), 2);
    EXPECT_EQ(Root->Get_Options()->Get_opt_defaultscale(), 25000);
    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Get_Item(0);
    EXPECT_EQ(Map->Get_Name(), QStringLiteral("Hafen"));
    // The relative "tiles" becomes a full path with a closing slash, built from the folder passed
    // to the conversion.
    EXPECT_EQ(Map->Get_Directory(), Folder() + QStringLiteral("tiles/"));
    // Comes from the Value of the Scale element; the 25000 of DefaultScale stays in the options.
    EXPECT_EQ(Map->Get_ScaleOptions()->Get_Scale(), 10000);
    // Pixel ranges include both ends. Tile b begins 1000 metres east of tile a, at 2 metres per
    // pixel 500 pixels, hence 500 to 999. Both have the same top edge, so their rows are 0 to 399.
    const struct {
        int XMin, XMax, YMin, YMax;
    } Expected[] = {{0, 499, 0, 399}, {500, 999, 0, 399}};
    for (int i = 0; i < 2; ++i) {
        const ComPtr<IXMLRasterTile> T = Map->Get_RasterTile()->Get_Item(i);
        EXPECT_EQ(T->Get_GlobalXMin(), Expected[i].XMin) << i;
        EXPECT_EQ(T->Get_GlobalXMax(), Expected[i].XMax) << i;
        EXPECT_EQ(T->Get_GlobalYMin(), Expected[i].YMin) << i;
        EXPECT_EQ(T->Get_GlobalYMax(), Expected[i].YMax) << i;
        // The second point is the bottom right corner. Its pixel counts within the tile, so tile b
        // also has 499 here although its last column is 999 in the sub map.
        const ComPtr<IXMLGeo_point> P = T->Get_Georeference()->Get_geo_point()->Get_Item(1);
        EXPECT_EQ(P->Get_PixelX(), 499);
        EXPECT_EQ(P->Get_PixelY(), 399);
        EXPECT_EQ(P->Get_Typ(), 5);
        // UTM 32 North: x 1000 lies far west of the zone's meridian, near 48.7 degrees north.
        EXPECT_NEAR(P->Get_Latitude(), 48.7, 0.3);
    }
    // The whole sub map spans both tiles, 500 + 500 pixels wide, but is one tile high. The part
    // width below is that of a single tile.
    EXPECT_EQ(Map->Get_MapWidth(), 1000);
    EXPECT_EQ(Map->Get_MapHeight(), 400);
    EXPECT_EQ(Map->Get_MapPartWidth(), 500);
}

TEST_F(MapConfigConvertTest, PlateCarreeKeepsDegreesAndAgreesWithCs2cs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("cs2cs")).isEmpty())
        GTEST_SKIP() << "cs2cs (proj-bin) is not installed";
    // 32662 is missing from the converter's list (PROJ marks it deprecated) but is still
    // converted.
    Tile(QStringLiteral("tiles/a.png"), 200, 100);
    QStringList Problems;
    // The corners are degrees here, x the longitude and y the latitude: the tile reaches from 10
    // E, 50 N to 12 E, 49 N.
    const ComPtr<IXMLKartivaMap> Root = Convert(
        Tiled(QStringLiteral("32662"), QString(), TileEntry(QStringLiteral("a.png"), 10, 50, 12, 49)), &Problems);
    ASSERT_TRUE(Root);
    ASSERT_TRUE(Problems.isEmpty()) << qPrintable(Problems.join(u'\n'));
    const ComPtr<IXMLGeoReference> G = Root->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)->Get_Georeference();
    QProcess Cs2cs;
    Cs2cs.start(QStringLiteral("cs2cs"), {QStringLiteral("-f"), QStringLiteral("%.6f"), QStringLiteral("EPSG:4326"),
                                          QStringLiteral("EPSG:32662")});
    // cs2cs takes EPSG:4326 with the latitude first, the reverse of the x, y order in the tile
    // entry.
    Cs2cs.write("50 10\n49 12\n");
    // cs2cs reads until its input ends; with the channel left open it would not finish and the
    // wait below would run into its limit.
    Cs2cs.closeWriteChannel();
    ASSERT_TRUE(Cs2cs.waitForFinished(30000));
    const QStringList Lines = QString::fromLatin1(Cs2cs.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(Lines.size(), 2);
    const double Lat[] = {50, 49}, Lon[] = {10, 12};
    for (int i = 0; i < 2; ++i) {
        // The fields are separated by tabs and blanks, and a height can follow, so the line is
        // split at any white space and just the first two fields are used.
        const QStringList F = Lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        ASSERT_GE(F.size(), 2);
        const ComPtr<IXMLGeo_point> P = G->Get_geo_point()->Get_Item(i);
        // Compared exactly, because the degrees of the configuration are to be taken over without
        // a trip through the projection and back. X and Y are computed metres and may differ from
        // cs2cs by a millimetre.
        EXPECT_EQ(P->Get_Latitude(), Lat[i]);
        EXPECT_EQ(P->Get_Longitude(), Lon[i]);
        EXPECT_NEAR(P->Get_X(), F[0].toDouble(), 1e-3);
        EXPECT_NEAR(P->Get_Y(), F[1].toDouble(), 1e-3);
    }
    const ComPtr<IXMLRasterTile> T = Root->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0);
    // A single tile starts at the origin of its sub map, wherever it lies on the earth.
    EXPECT_EQ(T->Get_GlobalXMin(), 0);
    EXPECT_EQ(T->Get_GlobalYMin(), 0);
}

TEST_F(MapConfigConvertTest, ConversionsWithProblemsGiveNoDescription)
{
    // The picture exists so that the first and third case fail for their own reason and not for a
    // missing tile.
    Tile(QStringLiteral("tiles/a.png"), 100, 100);
    // In the last case the two x values are both 500 while y runs from 10 to 0: no extent in one
    // direction is enough for the problem.
    const struct {
        const char* Name;
        QString Xml;
        const char* Problem;
    } Cases[] = {
        {"unsupported EPSG", Tiled(QStringLiteral("Mars"), QString(), TileEntry(QStringLiteral("a.png"), 0, 1, 1, 0)),
         SMapConfigUnknownEpsg},
        {"unreadable tile",
         Tiled(QStringLiteral("UTM"), QStringLiteral("32 North"), TileEntry(QStringLiteral("gone.png"), 0, 10, 10, 0)),
         SMapConfigTileMissing},
        {"equal corners",
         Tiled(QStringLiteral("UTM"), QStringLiteral("32 North"), TileEntry(QStringLiteral("a.png"), 500, 10, 500, 0)),
         SMapConfigTileNoExtent},
    };
    for (const auto& C : Cases) {
        QStringList Problems;
        Convert(C.Xml, &Problems);
        // Asks whether the line is among the problems, so further lines beside it do not matter.
        EXPECT_TRUE(Problems.contains(QString::fromUtf8(C.Problem))) << C.Name << ": " << qPrintable(Problems.join(u'\n'));
        // Both ways to a description, from text and from a parsed document, must turn a reported
        // problem into none, although the conversion itself returned true.
        EXPECT_FALSE(LoadKartivaMap(C.Xml, Folder())) << C.Name;
        EXPECT_FALSE(GetKartivaMap(LoadXMLData(C.Xml).Get(), Folder())) << C.Name;
    }
    // The cases above compare with the constants and would not notice a changed wording, so the
    // texts are pinned here.
    EXPECT_EQ(QString::fromUtf8(SMapConfigUnknownEpsg),
              QStringLiteral("Unbekannter EPSG-Code: <EPSG>, <Latitude> und <Longitude> manuell setzen"));
    EXPECT_EQ(QString::fromUtf8(SMapConfigTileMissing),
              QStringLiteral("Kachel nicht gefunden: <Directory> oder <RelFilePath> manuell setzen!"));
}

TEST_F(MapConfigConvertTest, EncipheredTilesReadWithTileKey1)
{
    if (!testsupport::HaveOpenSsl())
        GTEST_SKIP() << "openssl is not installed";
    // openssl gets the key as hexadecimal digits of the very bytes the reader derives from the key
    // text, so both sides use the same key.
    const QString KeyHex = QString::fromLatin1(TileKeyBytes(TileKey1Text).toHex());
    WriteFile(Folder() + QStringLiteral("tiles/a.png"), testsupport::EncipheredTile(KeyHex, PngBytes(300, 200)));
    const QString Entry = TileEntry(QStringLiteral("a.png"), 1000, 5400000, 2000, 5399000);
    QStringList Problems;
    // The Encrypted element names key number 1, whose text the fixture wrote into the registry.
    const ComPtr<IXMLKartivaMap> Root = Convert(
        Tiled(QStringLiteral("UTM"), QStringLiteral("32 North"), Entry, QStringLiteral("<Encrypted>1</Encrypted>")),
        &Problems);
    ASSERT_TRUE(Root);
    EXPECT_TRUE(Problems.isEmpty()) << qPrintable(Problems.join(u'\n'));
    EXPECT_EQ(Root->Get_Options()->Get_opt_encrypted(), QStringLiteral("1"));
    // The width is known only if the picture could be deciphered, so 300 shows that the right key
    // was used.
    EXPECT_EQ(Root->Get_MultiMap()->Get_Item(0)->Get_MapWidth(), 300);
    // Read plain, the enciphered file is no picture.
    Convert(Tiled(QStringLiteral("UTM"), QStringLiteral("32 North"), Entry), &Problems);
    // The file exists, yet an unreadable picture is reported with the same line as a missing one.
    // The comparison is exact: one tile, one line.
    EXPECT_EQ(Problems, QStringList{QString::fromUtf8(SMapConfigTileMissing)});
}

TEST_F(MapConfigConvertTest, SinglePicturesWithAndWithoutOptions)
{
    for (const char* Name : {"a.png", "b.png", "c.png"})
        Tile(QString::fromLatin1(Name), 64, 32);
    // Covers the variants of one file list: a file with both dates, one without and one with
    // unreadable text. All share the corners given once for the map, and one coordinate has a
    // decimal comma.
    const QString Body = QStringLiteral(
        "<Name>Insel</Name><Copyright>(c) Amt</Copyright><Description>Drei Bilder</Description>"
        "<CoordinateSystem System=\"UTM\" Zone=\"32 North\"/><Transparent>1</Transparent><Scale>50000</Scale>"
        "<TopLeft x=\"500000\" y=\"5400000\"/><BottomRight x=\"501000,5\" y=\"5399000\"/><Files>"
        "<File FileName=\"a.png\" FromDate=\"05/17/1990\" ToDate=\"12/31/1999\"/><File FileName=\"b.png\"/>"
        "<File FileName=\"c.png\" FromDate=\"kein Datum\"/></Files>");
    // The same body goes through both older modules. Only the one with options takes over
    // Transparent and uses Scale as the default scale; the other leaves false and 1. The scale of
    // the sub maps is 50000 either way.
    for (const bool Options : {true, false}) {
        const QString Id = Options ? QString::fromLatin1(SOldRasterOptionsModuleId) : QString::fromLatin1(SOldRasterModuleId);
        QStringList Problems;
        const ComPtr<IXMLKartivaMap> Root =
            Convert(QStringLiteral("<Old MapModule=\"%1\">%2</Old>").arg(Id, Body), &Problems);
        ASSERT_TRUE(Root);
        EXPECT_TRUE(Problems.isEmpty()) << qPrintable(Problems.join(u'\n'));
        EXPECT_EQ(Root->Get_GUID(), QLatin1String(SRasterMapModuleId));
        EXPECT_EQ(Root->Get_Name(), QStringLiteral("Insel"));
        EXPECT_EQ(Root->Get_Description(), QStringLiteral("Drei Bilder"));
        EXPECT_EQ(Root->Get_Options()->Get_opt_copyright(), QStringLiteral("(c) Amt"));
        EXPECT_EQ(Root->Get_Options()->Get_opt_transparent(), Options);
        EXPECT_EQ(Root->Get_Options()->Get_opt_defaultscale(), Options ? 50000 : 1);
        const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
        ASSERT_EQ(Maps->GetCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const ComPtr<IXMLMap> Map = Maps->Get_Item(i);
            // Each file becomes a sub map of its own, named after the file: index 0 gives "a.png".
            EXPECT_EQ(Map->Get_Name(), QString(QChar(u'a' + i)) + QStringLiteral(".png"));
            EXPECT_EQ(Map->Get_MapWidth(), 64);
            EXPECT_EQ(Map->Get_MapHeight(), 32);
            EXPECT_EQ(Map->Get_ScaleOptions()->Get_Scale(), 50000);
            const ComPtr<IXMLRasterTile> T = Map->Get_RasterTile()->Get_Item(0);
            // Stays 63 for all three, because the pictures lie in separate sub maps and are not
            // placed side by side.
            EXPECT_EQ(T->Get_GlobalXMax(), 63);
            EXPECT_EQ(T->Get_GlobalYMax(), 31);
            const ComPtr<IXMLGeo_pointList> Points = T->Get_Georeference()->Get_geo_point();
            ASSERT_EQ(Points->GetCount(), 2);
            EXPECT_EQ(Points->Get_Item(0)->Get_X(), 500000);
            EXPECT_EQ(Points->Get_Item(1)->Get_X(), 501000.5); // a decimal comma reads too
            EXPECT_EQ(Points->Get_Item(1)->Get_PixelX(), 63);
        }
        // "mm/dd/yyyy" dates; absent or unreadable ones are 0.
        EXPECT_EQ(Maps->Get_Item(0)->Get_FromDate(), EncodeDate(1990, 5, 17));
        EXPECT_EQ(Maps->Get_Item(0)->Get_ToDate(), EncodeDate(1999, 12, 31));
        EXPECT_EQ(Maps->Get_Item(1)->Get_FromDate(), 0);
        EXPECT_EQ(Maps->Get_Item(2)->Get_FromDate(), 0);
    }
}

TEST_F(MapConfigConvertTest, VectorLayersAndStyles)
{
    // The first layer names both a shape file and a DXF file, so its Type has to decide which is
    // used. The second writes its type in lower case and is still recognised. Neither file exists;
    // the conversion does not need them.
    const QString Xml = QStringLiteral(
        "<Old MapModule=\"F9E19201-6AF7-4e44-85E7-967DD6D0DB9B\"><Name>Netz</Name>"
        "<CoordinateSystem System=\"UTM\" Zone=\"32 North\"/><Scale>20000</Scale>"
        "<DrawingStyle Background=\"255\"><PointStyle Size=\"2,5\"/><LineStyle LineSize=\"1.5\" LineColor=\"128\"/>"
        "<TextStyle FontName=\"Arial\" FontSize=\"9\"/></DrawingStyle>"
        "<CoordinateOffset x=\"10\" y=\"20\" scale=\"0,5\"/>"
        "<Layer Name=\"Strassen\" Type=\"ESRI Shapefile\"><ShapeFile>roads.shp</ShapeFile><DxfFile>x.dxf</DxfFile>"
        "<Selectable>1</Selectable><MultiMap FromDate=\"01/02/2003\" ToDate=\"03/04/2005\"/></Layer>"
        "<Layer Name=\"Plan\" Type=\"autocad dxf\"><DxfFile>plan.dxf</DxfFile><ParentDrawing>1</ParentDrawing>"
        "<DrawingStyle><PointStyle Type=\"Square\"/></DrawingStyle></Layer></Old>");
    QStringList Problems;
    const ComPtr<IXMLKartivaMap> Root = Convert(Xml, &Problems);
    ASSERT_TRUE(Root);
    EXPECT_TRUE(Problems.isEmpty());
    EXPECT_EQ(Root->Get_GUID(), QLatin1String(SCadMapModuleId)); // a DXF layer makes it CAD
    EXPECT_EQ(Root->Get_Options()->Get_opt_defaultscale(), 20000);
    const ComPtr<IXMLDrawingStyle> Default = Root->Get_DefaultSyle();
    EXPECT_EQ(Default->Get_background(), QStringLiteral("255"));
    // The style gives a size but no type or fill colour, so the defaults "circle" and "0" are
    // filled in. "2,5" and "1.5" show that comma and point both read.
    EXPECT_EQ(Default->Get_style_Point()->Get_Type(), QStringLiteral("circle"));
    EXPECT_EQ(Default->Get_style_Point()->Get_Size(), 2.5);
    EXPECT_EQ(Default->Get_style_Point()->Get_FillColor(), QStringLiteral("0"));
    EXPECT_EQ(Default->Get_style_Line()->Get_LineSize(), 1.5);
    EXPECT_EQ(Default->Get_style_Line()->Get_LineColor(), QStringLiteral("128"));
    EXPECT_EQ(Default->Get_style_Text()->Get_FontName(), QStringLiteral("Arial"));
    const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
    ASSERT_EQ(Maps->GetCount(), 2);
    const ComPtr<IXMLVectorTile> Roads = Maps->Get_Item(0)->Get_VectorTile()->Get_Item(0);
    EXPECT_EQ(Maps->Get_Item(0)->Get_Name(), QStringLiteral("Strassen"));
    // "01/02/2003" is 2 January; read day first it would be 1 February.
    EXPECT_EQ(Maps->Get_Item(0)->Get_FromDate(), EncodeDate(2003, 1, 2));
    // An "ESRI Shapefile" layer takes the ShapeFile element and ignores the x.dxf beside it.
    EXPECT_EQ(Roads->Get_RelFilePath(), QStringLiteral("roads.shp"));
    EXPECT_TRUE(Roads->Get_obj_selectable());
    EXPECT_FALSE(Roads->Get_obj_parentdrawing());
    EXPECT_EQ(Roads->Get_Georeference()->Get_Typ(), 5);
    // The offset is given once for the map and reaches the tile's section; its one scale 0.5 is
    // used for both axes.
    const ComPtr<IXMLGeo_area> Section = Roads->Get_Georeference()->Get_TileSection()->Get_Item(0);
    EXPECT_EQ(Section->Get_OffsetX(), 10);
    EXPECT_EQ(Section->Get_OffsetY(), 20);
    EXPECT_EQ(Section->Get_ScaleX(), 0.5);
    EXPECT_EQ(Section->Get_ScaleY(), 0.5);
    const ComPtr<IXMLVectorTile> Plan = Maps->Get_Item(1)->Get_VectorTile()->Get_Item(0);
    EXPECT_EQ(Plan->Get_RelFilePath(), QStringLiteral("plan.dxf"));
    EXPECT_TRUE(Plan->Get_obj_parentdrawing());
    // The layer's own style is used, with the type name put in lower case. Its missing background
    // becomes "0" and is not inherited from the map's "255".
    EXPECT_EQ(Plan->Get_Style()->Get_style_Point()->Get_Type(), QStringLiteral("square"));
    EXPECT_EQ(Plan->Get_Style()->Get_background(), QStringLiteral("0"));

    // A layer without its type or name does not convert.
    const QString NoName = QStringLiteral(
        "<Old MapModule=\"F9E19201-6AF7-4e44-85E7-967DD6D0DB9B\"><Layer Type=\"ESRI Shapefile\"/></Old>");
    // This raises an exception, unlike the problem cases, where the caller gets none.
    EXPECT_THROW(LoadKartivaMap(NoName, Folder()), EVariantError);
}

TEST_F(MapConfigConvertTest, CadFilesAndOtherModules)
{
    // The DXF file is never written, yet a description comes back: a CAD conversion does not open
    // its drawing.
    const QString Cad = QStringLiteral(
        "<Old MapModule=\"6087BC1E-532B-4C4A-90C4-5BD157C8750B\"><Name>Werk</Name>"
        "<CoordinateSystem System=\"UTM\" Zone=\"32 North\"/><Scale>500</Scale><Transparent>1</Transparent>"
        "<CoordinateOffset x=\"1\" y=\"2\" scale=\"3\"/><Files><File FileName=\"halle.dxf\" FromDate=\"07/01/2001\"/>"
        "</Files></Old>");
    const ComPtr<IXMLKartivaMap> Root = LoadKartivaMap(Cad, Folder());
    ASSERT_TRUE(Root);
    EXPECT_EQ(Root->Get_GUID(), QLatin1String(SCadMapModuleId));
    EXPECT_TRUE(Root->Get_Options()->Get_opt_transparent());
    EXPECT_EQ(Root->Get_Options()->Get_opt_defaultscale(), 500);
    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Get_Item(0);
    // Here the sub map takes the name of the configuration, where the picture modules use the file
    // name.
    EXPECT_EQ(Map->Get_Name(), QStringLiteral("Werk"));
    EXPECT_EQ(Map->Get_FromDate(), EncodeDate(2001, 7, 1));
    const ComPtr<IXMLVectorTile> T = Map->Get_VectorTile()->Get_Item(0);
    EXPECT_EQ(T->Get_RelFilePath(), QStringLiteral("halle.dxf"));
    EXPECT_EQ(T->Get_Georeference()->Get_Typ(), 2);
    EXPECT_EQ(T->Get_Georeference()->Get_TileSection()->Get_Item(0)->Get_ScaleX(), 3);
    EXPECT_EQ(Root->Get_Directory(), Folder());

    // An identifier outside the older family: the header only.
    const ComPtr<IXMLKartivaMap> Other = LoadKartivaMap(
        QStringLiteral("<Old MapModule=\"00000000-0000-0000-0000-000000000000\"><Name>Fremd</Name>"
                       "<CoordinateSystem System=\"UTM\" Zone=\"32 North\"/></Old>"),
        Folder());
    // An unknown identifier is no error: the name is kept, while the module identifier stays empty
    // and there are no sub maps.
    ASSERT_TRUE(Other);
    EXPECT_TRUE(Other->Get_GUID().isEmpty());
    EXPECT_EQ(Other->Get_Name(), QStringLiteral("Fremd"));
    EXPECT_EQ(Other->Get_MultiMap()->GetCount(), 0);
}

TEST_F(MapConfigConvertTest, OnlyTenToTwentyConverts)
{
    const ComPtr<IXMLDocument> Doc = LoadXMLData(QStringLiteral("<Old MapModule=\"x\"/>"));
    ComPtr<IXMLDocument> NewDoc;
    std::shared_ptr<QStringList> Problems;
    // The formats are swapped. The call refuses and makes no document, but it still hands back a
    // list, so a caller can read it without a check.
    EXPECT_FALSE(ConvertMapConfigToKartivaMap(Doc.Get(), NewDoc, Problems, Folder(), mdfKartivaMap, mdfMapConfig));
    EXPECT_FALSE(NewDoc);
    ASSERT_TRUE(Problems);
    // A leftover line in a list that is passed in again must be gone after the next call, or it
    // would count as a problem of that conversion.
    Problems->append(QStringLiteral("alt"));
    EXPECT_TRUE(ConvertMapConfigToKartivaMap(Doc.Get(), NewDoc, Problems, Folder(), mdfMapConfig, mdfKartivaMap));
    EXPECT_TRUE(NewDoc);
    EXPECT_FALSE(Problems->contains(QStringLiteral("alt")));
}
