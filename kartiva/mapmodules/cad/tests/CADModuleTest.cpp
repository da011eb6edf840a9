// The CAD map module as the map library and the map control meet it: drawings opened as
// maps, their extents and layers, renders compared with rsvg-convert, and the loading of
// drawings as the map object does it.

#include "kartiva/mapmodules/cad/KartivaMapCAD_TLB.h"
#include "kartiva/mapmodules/cad/MapModuleCAD.h"
#include "kartiva/mapmodules/cad/MapObjectCAD.h"
#include "kartiva/mapmodules/vector/tests/MapModuleTestSupport.h"

#include "common/maps/description/KartivaMapDocument.h"
#include "model/DialogService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

using testsupport::ErrorOf;

namespace {

// The drawing is 200 by 100 units with a viewBox of the same size, so one unit is one pixel when
// it is drawn at 200 by 100. Its two groups are expected as layers named by their ids. The
// rectangle fills the left half; the circle covers x 110 to 190 and y 10 to 90.
const char* const kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
<g id="land"><rect x="0" y="0" width="100" height="100" fill="#00a000"/></g>
<g id="water"><circle cx="150" cy="50" r="40" fill="#0000ff"/></g>
</svg>)";

// DXF goes in pairs of lines, a group code and then its value: 8 is the layer, 62 the colour, 10
// and 20 the start point, 11 and 21 the end point. The lines run from (0,0) to (100,50) and from
// (0,50) to (100,0), so they cross at (50,25). With no header or layer table, layers and extent
// can come only from the entities.
const char* const kDxf = "0\nSECTION\n2\nENTITIES\n"
                         "0\nLINE\n8\nROADS\n62\n1\n10\n0\n20\n0\n30\n0\n11\n100\n21\n50\n31\n0\n"
                         "0\nLINE\n8\nRIVERS\n62\n5\n10\n0\n20\n50\n30\n0\n11\n100\n21\n0\n31\n0\n"
                         "0\nENDSEC\n0\nEOF\n";

// Members are built in the order declared and destroyed in reverse, so the registry directory
// exists before the three libraries are registered and outlives them. Keep registry_ first when
// adding members.
class CADModule : public ::testing::Test {
protected:
    testsupport::ScopedRegistryDir registry_;
    TRegisteredLibrary strovia_{STROVIA_PATH};
    TRegisteredLibrary gps_{KARTIVAGPS_PATH};
    TRegisteredLibrary module_{KARTIVAMAPCAD_PATH};
    QTemporaryDir dir_;

    // Goes by the ProgID and so through the registered library. Tests that need the class itself
    // construct TMapModuleCAD directly instead.
    ComPtr<IMapModule> Module() { return CreateMapModule(SMapModuleCADProgID); }

    // Returns the full path in the temporary directory. The file is closed when F leaves scope, so
    // its bytes are on disk before a caller opens the path. Writing a name again replaces the
    // earlier content.
    QString Write(const QString& Name, const QByteArray& Bytes)
    {
        const QString Path = dir_.filePath(Name);
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Bytes);
        return Path;
    }

    static QByteArray Gzip(const QByteArray& Data)
    {
        z_stream z{};
        // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own,
        // which is the form an .svgz file has.
        deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the largest size the compressed data can take, so the single deflate
        // call with Z_FINISH completes without a loop. It has to come after deflateInit2, because
        // the bound depends on the stream's settings. The surplus is cut off by total_out below.
        QByteArray Out(int(deflateBound(&z, uLong(Data.size()))), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
        z.avail_in = uInt(Data.size());
        z.next_out = reinterpret_cast<Bytef*>(Out.data());
        z.avail_out = uInt(Out.size());
        deflate(&z, Z_FINISH);
        Out.resize(int(z.total_out));
        deflateEnd(&z);
        return Out;
    }

    // Fetches the layer table, indexed by row and column. The tests read columns 2 to 5 as the
    // left, right, top and bottom of the extent, column 6 as the layer name and column 7 as its
    // shown flag.
    static Variant Table(IMapObject* Map)
    {
        Variant T;
        EXPECT_TRUE(Map->MultiLayerConfig(T));
        return T;
    }
};

// The RMSE ImageMagick's compare reports between two pictures, normalised to 0 .. 1.
double CompareRmse(const QString& A, const QString& B)
{
    QProcess P;
    P.start(MapTool("compare"), {QStringLiteral("-metric"), QStringLiteral("RMSE"), A, B, QStringLiteral("null:")});
    // The metric comes on standard error. Only the end of the process is checked and not its exit
    // code, since compare also returns nonzero when the pictures merely differ.
    EXPECT_TRUE(P.waitForFinished(30000));
    const QString Out = QString::fromLocal8Bit(P.readAllStandardError());
    // The normalised value stands in parentheses after the absolute one. For "1310.7 (0.02)" Open
    // is 7 and Close is 12, so four characters from position 8 give 0.02.
    const int Open = Out.indexOf(u'('), Close = Out.indexOf(u')');
    EXPECT_GT(Open, 0) << Out.toStdString();
    return Out.mid(Open + 1, Close - Open - 1).toDouble();
}

// Both rounds expect the same results, so compression must make no difference to the module. Apart
// from the picture check, everything is read from the configuration and the layer table.
TEST_F(CADModule, SvgAndSvgzDrawingsOpenWithExtentsLayersAndRender)
{
    for (const QString& Name : {QStringLiteral("map.svg"), QStringLiteral("map.svgz")}) {
        SCOPED_TRACE(Name.toStdString());
        const QByteArray Svg(kSvg);
        const QString File = Write(Name, Name.endsWith(u'z') ? Gzip(Svg) : Svg);
        const ComPtr<IMapConfig> Config = Module()->OpenMapConfig(QString(), QString(), QString(), File);
        EXPECT_EQ(Config->Get_Module(), QString::fromLatin1(SCadMapModuleId));
        EXPECT_EQ(Config->Get_Features(), 75);
        ASSERT_EQ(Config->Get_MapSchema()->Get_MultiMap()->GetCount(), 1);
        const ComPtr<IMapObject> Map = Module()->OpenMap(Config.Get());
        EXPECT_EQ(Map->MultiLayerCount(), 2);
        const Variant T = Table(Map.Get());
        const SafeArray& A = T.Array();
        EXPECT_EQ(A.HighBound(1), 1);
        EXPECT_EQ(A.Get({0, 6}).AsString(), QStringLiteral("land"));
        EXPECT_EQ(A.Get({1, 6}).AsString(), QStringLiteral("water"));
        EXPECT_EQ(A.Get({0, 2}).AsDouble(), 0);
        // The extent is that of the whole drawing and not of the layer in the row: "land" is only
        // 100 wide, yet its right edge reads 200.
        EXPECT_EQ(A.Get({0, 3}).AsDouble(), 200);
        EXPECT_EQ(A.Get({0, 5}).AsDouble(), 100);

        TMapTarget Target(200, 100);
        Map->Draw(Target.Handle(), DrawFrame({{0, 0, 200, 100, 0, 0}}), 200, 100, 1, 255, false, nullptr);
        const QString Ours = dir_.filePath(QStringLiteral("ours.png")), Theirs = dir_.filePath(QStringLiteral("rsvg.png"));
        Target.Image().save(Ours);
        // The reference is made from map.svg in both rounds. That file is there in the second
        // round because map.svg comes first in the list.
        RunMapTool(MapTool("rsvg-convert"), {QStringLiteral("-b"), QStringLiteral("white"), QStringLiteral("-o"), Theirs,
                                             dir_.filePath(QStringLiteral("map.svg"))});
        // The limit leaves room for differing edge pixels but not for a lost shape: the circle
        // covers about a quarter of the picture, and without it the error would be around 0.4.
        EXPECT_LT(CompareRmse(Ours, Theirs), 0.02);
    }
}

// Hiding a layer of an SVG map leaves it out of the drawing; the rest, shapes outside any
// layer too, is drawn as rsvg-convert draws the file without that layer.
TEST_F(CADModule, HiddenSvgLayersAreNotDrawn)
{
    // The groups carry Inkscape labels as well as ids, and the label is expected as the layer
    // name: "Water", not "layer2". The circle takes its fill from a gradient in defs, and the red
    // rectangle belongs to no layer.
    const QByteArray Svg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
     width="200" height="100" viewBox="0 0 200 100">
<defs><linearGradient id="sea"><stop offset="0" stop-color="#0000ff"/><stop offset="1" stop-color="#000080"/></linearGradient></defs>
<g inkscape:label="Land" inkscape:groupmode="layer" id="layer1" style="display:inline"><rect x="0" y="0" width="100" height="100" fill="#00a000"/></g>
<g inkscape:label="Water" inkscape:groupmode="layer" id="layer2" style="display:inline"><circle cx="150" cy="50" r="40" fill="url(#sea)"/></g>
<rect x="90" y="90" width="20" height="10" fill="#ff0000"/>
</svg>)svg";
    const QString File = Write(QStringLiteral("layers.svg"), Svg);
    const ComPtr<IMapObject> Map = Module()->OpenMap(Module()->OpenMapConfig(QString(), QString(), QString(), File).Get());
    ASSERT_EQ(Map->MultiLayerCount(), 2);
    EXPECT_EQ(Table(Map.Get()).Array().Get({1, 6}).AsString(), QStringLiteral("Water"));
    // Each call draws into a new target, so a hidden layer cannot show through from an earlier
    // picture.
    const auto Render = [&] {
        TMapTarget Target(200, 100);
        Map->Draw(Target.Handle(), DrawFrame({{0, 0, 200, 100, 0, 0}}), 200, 100, 1, 255, false, nullptr);
        return Target.Image();
    };
    const QImage Whole = Render();
    // The centre of the circle lies halfway along the gradient, near blue 192, so the check
    // accepts a range instead of one exact colour.
    EXPECT_EQ(QColor(Whole.pixel(150, 50)).blue() > 100 && QColor(Whole.pixel(150, 50)).green() < 60, true);

    Map->MultiLayerSelect(1, false);
    EXPECT_FALSE(Table(Map.Get()).Array().Get({1, 7}).AsBoolean());
    const QImage Dry = Render();
    EXPECT_EQ(Dry.pixel(150, 50), qRgb(255, 255, 255)) << "the water layer is hidden";
    EXPECT_EQ(Dry.pixel(50, 50), qRgb(0, 0xa0, 0)) << "the land layer stays";
    EXPECT_EQ(Dry.pixel(100, 95), qRgb(255, 0, 0)) << "shapes outside the layers stay";
    QByteArray WithoutWater = Svg;
    const qsizetype From = WithoutWater.indexOf("<g inkscape:label=\"Water\"");
    // The search for the closing tag starts at From and so finds the Water group's own, as that
    // group holds no nested one. The 4 is the length of "</g>", which makes the removed part end
    // just behind the tag.
    WithoutWater.remove(From, WithoutWater.indexOf("</g>", From) + 4 - From);
    const QString Ours = dir_.filePath(QStringLiteral("dry.png")), Theirs = dir_.filePath(QStringLiteral("dry-rsvg.png"));
    Dry.save(Ours);
    RunMapTool(MapTool("rsvg-convert"), {QStringLiteral("-b"), QStringLiteral("white"), QStringLiteral("-o"), Theirs,
                                         Write(QStringLiteral("dry.svg"), WithoutWater)});
    EXPECT_LT(CompareRmse(Ours, Theirs), 0.02);

    // Shown again, it is drawn again; an index outside the table changes nothing.
    Map->MultiLayerSelect(1, true);
    Map->MultiLayerSelect(5, false);
    EXPECT_EQ(Render(), Whole);
}

TEST_F(CADModule, DxfDrawingsOpenWithTheirLayersAndRender)
{
    const QString File = Write(QStringLiteral("roads.dxf"), kDxf);
    const ComPtr<IMapConfig> Config = Module()->OpenMapConfig(QString(), QString(), QString(), File);
    ASSERT_EQ(Config->Get_MapSchema()->Get_MultiMap()->GetCount(), 1);
    const ComPtr<IMapObject> Map = Module()->OpenMap(Config.Get());
    ASSERT_EQ(Map->MultiLayerCount(), 2);
    const Variant T = Table(Map.Get());
    const SafeArray& A = T.Array();
    // The names are sorted before the comparison, so the test does not depend on the order in
    // which the module lists DXF layers.
    QStringList Names{A.Get({0, 6}).AsString(), A.Get({1, 6}).AsString()};
    Names.sort();
    EXPECT_EQ(Names, (QStringList{QStringLiteral("RIVERS"), QStringLiteral("ROADS")}));

    // The extent as ogrinfo reads the same file.
    const QByteArray Info = RunMapTool(MapTool("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-so"), File});
    EXPECT_TRUE(Info.contains("Extent: (0.000000, 0.000000) - (100.000000, 50.000000)")) << Info.toStdString();
    EXPECT_EQ(A.Get({0, 2}).AsDouble(), 0);
    EXPECT_EQ(A.Get({0, 3}).AsDouble(), 100);
    // In DXF y grows upwards, so the top is 50 and the bottom 0. The SVG table has it the other
    // way round, with 100 at the bottom.
    EXPECT_EQ(A.Get({0, 4}).AsDouble(), 50);
    EXPECT_EQ(A.Get({0, 5}).AsDouble(), 0);

    TMapTarget Target(101, 51);
    Map->Draw(Target.Handle(), DrawFrame({{0, 0, 101, 51, 0, 0}}), 101, 51, 1, 255, false, nullptr);
    const QImage Image = Target.Image();
    // White background; the two lines cross in the middle.
    EXPECT_EQ(Image.pixel(50, 5), qRgb(255, 255, 255));
    // Either colour may lie on top where the lines cross: pure red has a grey value of 87 and pure
    // blue 39. The limit of 200 also accepts pixels softened towards white.
    EXPECT_LT(qGray(Image.pixel(50, 25)), 200);
}

TEST_F(CADModule, HpglPlotsOpenWithTheirPensAndRenderAsHp2xxDoes)
{
    // A frame, a diagonal, a circle in pen 2, an arc and a relative move.
    const QByteArray Plot = "IN;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU1000,1000;PD3000,3000;"
                            "SP2;PU2000,2000;CI800;PU3000,1000;PD;AA3000,1500,90;PR0,500;PU;SP0;";
    // The same plot is written under each extension, so only the name differs between rounds. The
    // files stay in the directory, and plot.plt is opened again below for the picture.
    for (const char* Ext : {"plt", "hgl", "hpgl2", "spl"}) {
        SCOPED_TRACE(Ext);
        const QString File = Write(QStringLiteral("plot.") + QLatin1String(Ext), Plot);
        const ComPtr<IMapObject> Map = Module()->OpenMap(Module()->OpenMapConfig(QString(), QString(), QString(), File).Get());
        ASSERT_EQ(Map->MultiLayerCount(), 2);
        const Variant T = Table(Map.Get());
        const SafeArray& A = T.Array();
        EXPECT_EQ(A.Get({0, 6}).AsString(), QStringLiteral("Pen 1"));
        EXPECT_EQ(A.Get({1, 6}).AsString(), QStringLiteral("Pen 2"));
        EXPECT_EQ(A.Get({0, 2}).AsDouble(), 0);
        // The frame drawn with pen 1 goes to 4000 plotter units, which at 40 units to the
        // millimetre is 100 mm. That is the page size given to hp2xx below.
        EXPECT_EQ(A.Get({0, 3}).AsDouble(), 4000);
        EXPECT_EQ(A.Get({0, 4}).AsDouble(), 4000);
        EXPECT_EQ(A.Get({0, 5}).AsDouble(), 0);
    }
    const QString File = dir_.filePath(QStringLiteral("plot.plt"));
    const ComPtr<IMapObject> Map = Module()->OpenMap(Module()->OpenMapConfig(QString(), QString(), QString(), File).Get());
    TMapTarget Target(396, 396);
    Map->Draw(Target.Handle(), DrawFrame({{0, 0, 395, 395, 0, 0}}), 396, 396, 1, 255, false, nullptr);
    const QString Ours = dir_.filePath(QStringLiteral("ours.png")), Theirs = dir_.filePath(QStringLiteral("hp2xx.png"));
    Target.Image().save(Ours);
    RunMapTool(MapTool("hp2xx"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("png"), QStringLiteral("-c"),
                                  QStringLiteral("12"), QStringLiteral("-w"), QStringLiteral("100"), QStringLiteral("-h"),
                                  QStringLiteral("100"), QStringLiteral("-d"), QStringLiteral("100"), QStringLiteral("-f"),
                                  Theirs, File});
    // 100 mm at 100 dpi is about 394 pixels, and hp2xx is expected to make 396 of it. Both
    // pictures must have the same size before they are compared, so the test stops here if they do
    // not.
    ASSERT_EQ(QImage(Theirs).size(), QSize(396, 396));
    // One-pixel lines placed a pixel apart would dominate the error: both are compared with
    // their lines thickened and the pictures reduced, beside a blank page as the yardstick.
    const QString Blank = dir_.filePath(QStringLiteral("blank.png"));
    QImage White(396, 396, QImage::Format_RGB32);
    White.fill(Qt::white);
    White.save(Blank);
    // Erode keeps the darkest value around a pixel, so dark lines on white grow thicker. The
    // reduction to 25% then turns 396 pixels into 99. The result gets its own name beside the
    // input, which stays as it was.
    auto Soft = [&](const QString& In) {
        const QString Out = In + QStringLiteral(".soft.png");
        RunMapTool(MapTool("convert"), {In, QStringLiteral("-background"), QStringLiteral("white"), QStringLiteral("-flatten"),
                                        QStringLiteral("-morphology"), QStringLiteral("Erode"), QStringLiteral("Disk:2"),
                                        QStringLiteral("-resize"), QStringLiteral("25%"), Out});
        return Out;
    };
    const double Error = CompareRmse(Soft(Ours), Soft(Theirs));
    EXPECT_LT(Error, 0.08);
    // Thin lines leave most of the page white, so even an empty picture would have a modest error.
    // Ours must therefore come out below a third of the blank page's: if that is 0.15, below 0.05.
    EXPECT_LT(Error, CompareRmse(Soft(Blank), Soft(Theirs)) / 3);
}

// A binary metafile written element by element.
class TCgmWriter {
public:
    // Appends one element and returns the writer, so calls can be chained in file order. The
    // header word holds the class in the top 4 bits, the id in the next 7 and the length in the
    // last 5: class 4, id 1 with 8 bytes gives 0x4028.
    TCgmWriter& Element(int Class, int Id, const QByteArray& Params)
    {
        const int Length = int(Params.size());
        // A length field of 31 announces the long form, so 30 bytes is the most the short form can
        // hold. In the long form a second word carries the length; its top bit would mark a
        // further partition, so Params must stay below 32768 bytes.
        if (Length < 31) {
            Word(Class << 12 | Id << 5 | Length);
        } else {
            Word(Class << 12 | Id << 5 | 31);
            Word(Length);
        }
        bytes_ += Params;
        // Elements start on an even byte. The padding is not counted in the length: an Rgb value
        // is written as 3 bytes with length 3, followed by one zero.
        if (Length & 1)
            bytes_ += '\0';
        return *this;
    }
    // Writes each value as 16 bits with the high byte first, whatever the machine's own order: 300
    // becomes 01 2C and -1 becomes FF FF. Larger values lose their upper bits.
    static QByteArray Ints(std::initializer_list<int> Values)
    {
        QByteArray B;
        for (int V : Values)
            B += char((V >> 8) & 0xFF), B += char(V & 0xFF);
        return B;
    }
    static QByteArray Rgb(int R, int G, int B)
    {
        QByteArray Out;
        Out += char(R), Out += char(G), Out += char(B);
        return Out;
    }
    QByteArray Bytes() const { return bytes_; }

private:
    void Word(int W) { bytes_ += char((W >> 8) & 0xFF), bytes_ += char(W & 0xFF); }
    QByteArray bytes_;
};

TEST_F(CADModule, CgmMetafilesRenderTheirElements)
{
    using W = TCgmWriter;
    TCgmWriter Cgm;
    // Strings in a metafile start with a length byte, written here as a hex escape. Such an escape
    // takes in every hex digit that follows, so a text beginning with a digit or a letter from a
    // to f would have to be split from its length.
    Cgm.Element(0, 1, QByteArray("\x04test"))                      // BEGIN METAFILE
        .Element(0, 3, QByteArray("\x01p"))                        // BEGIN PICTURE
        .Element(2, 2, W::Ints({1}))                               // direct colours
        .Element(2, 6, W::Ints({0, 0, 100, 100}))                  // VDC extent
        .Element(0, 4, {})                                         // BEGIN PICTURE BODY
        .Element(5, 4, W::Rgb(255, 0, 0))                          // line colour
        .Element(4, 1, W::Ints({0, 90, 100, 90}))                  // polyline along the top
        .Element(5, 22, W::Ints({1}))                              // solid interior
        .Element(5, 23, W::Rgb(0, 0, 255))                         // fill colour
        .Element(4, 7, W::Ints({10, 10, 40, 10, 40, 40, 10, 40}))  // polygon, bottom left
        .Element(5, 23, W::Rgb(0, 160, 0))
        .Element(4, 12, W::Ints({70, 30, 15}))                     // circle, bottom right
        .Element(5, 14, W::Rgb(0, 0, 0))
        .Element(5, 15, W::Ints({10}))
        .Element(4, 4, W::Ints({10, 60, 1}) + QByteArray("\x05Karte")) // text
        .Element(0, 5, {})                                         // END PICTURE
        .Element(0, 2, {});                                        // END METAFILE
    const QString File = Write(QStringLiteral("plan.cgm"), Cgm.Bytes());
    const ComPtr<IMapObject> Map = Module()->OpenMap(Module()->OpenMapConfig(QString(), QString(), QString(), File).Get());
    // A metafile has no layers and reports 0, yet its table still has a row with the extent. A
    // drawing that cannot be loaded reports -1 and gives no table.
    EXPECT_EQ(Map->MultiLayerCount(), 0);
    const Variant T = Table(Map.Get());
    EXPECT_EQ(T.Array().Get({0, 3}).AsDouble(), 100);
    EXPECT_EQ(T.Array().Get({0, 4}).AsDouble(), 100);

    TMapTarget Target(100, 100);
    Map->Draw(Target.Handle(), DrawFrame({{0, 0, 100, 100, 0, 0}}), 100, 100, 0, 255, false, nullptr);
    const QImage Image = Target.Image();
    EXPECT_EQ(Image.pixel(50, 10), qRgb(255, 0, 0)); // the line (y 90 is row 10)
    // The extent is 100 by 100 with y upwards, so a point at y lies in row 100 - y. The polygon
    // from y 10 to 40 fills rows 60 to 90, and the circle centred on (70,30) is found at row 70.
    EXPECT_EQ(Image.pixel(25, 75), qRgb(0, 0, 255)); // the polygon
    EXPECT_EQ(Image.pixel(70, 70), qRgb(0, 160, 0)); // the circle
    EXPECT_EQ(Image.pixel(90, 50), qRgb(255, 255, 255));
    bool Text = false;
    // The text starts at (10,60) with height 10 and so stands just above row 40. One dark pixel is
    // enough, which leaves the font open. The area must keep clear of the line and the polygon, as
    // their red and blue also have grey values below 100.
    for (int y = 28; y < 42; ++y)
        for (int x = 10; x < 45; ++x)
            Text = Text || qGray(Image.pixel(x, y)) < 100;
    EXPECT_TRUE(Text);

    // A graphical element that is not read refuses the file (a cell array), as does the
    // clear-text encoding.
    TCgmWriter Other;
    // Class 4, id 9 is the cell array. The message is checked as well as the refusal, because this
    // file also stops without its end elements.
    Other.Element(0, 1, QByteArray("\x01x")).Element(0, 3, {}).Element(0, 4, {}).Element(4, 9, W::Ints({0, 0, 1, 1}));
    QString Error;
    EXPECT_FALSE(platform::cad::CheckDrawingFile(QStringLiteral("CGM"), Write(QStringLiteral("cells.cgm"), Other.Bytes()), Error));
    EXPECT_TRUE(Error.contains(QStringLiteral("not read"))) << Error.toStdString();
    EXPECT_FALSE(platform::cad::CheckDrawingFile(QStringLiteral("CGM"), Write(QStringLiteral("text.cgm"), "BEGMF 'x';"), Error));
}

// Each of these kinds is known by its extension, but the content is no drawing. The open call must
// then show one message and still return a configuration, with no sub-map in it.
TEST_F(CADModule, UnreadableDrawingsAreReportedAndOpenNoMap)
{
    // The module is constructed in the test program itself here, so the drawing kinds have to be
    // installed in this process before the first file is opened.
    InstallCADDrawingKinds();
    TScriptedDialogService Dialogs;
    const TScopedDialogService Scope(&Dialogs);
    const ComPtr<IMapModule> Own(new TMapModuleCAD);
    for (const QString& Name : {QStringLiteral("plan.dwg"), QStringLiteral("broken.svg"), QStringLiteral("empty.dxf"),
                                QStringLiteral("nothing.plt"), QStringLiteral("nothing.cgm")}) {
        SCOPED_TRACE(Name.toStdString());
        // The record of messages is emptied in each round, so a size of 1 means one message for
        // this file. The answer is scripted beforehand because the box comes up during the open
        // call.
        Dialogs.Asked.clear();
        Dialogs.ExpectMessage(2);
        const QString File = Write(Name, "not a drawing");
        const ComPtr<IMapConfig> Config = Own->OpenMapConfig(QString(), QString(), QString(), File);
        EXPECT_EQ(Config->Get_MapSchema()->Get_MultiMap()->GetCount(), 0);
        ASSERT_EQ(Dialogs.Asked.size(), 1);
        EXPECT_TRUE(Dialogs.Asked[0].startsWith(QStringLiteral("message 0 Unbekanntes Kartenformat"))) << Dialogs.Asked[0].toStdString();
    }
    // An unknown extension is handled differently from bad content: the call itself fails with an
    // error, and no answer is scripted for a message.
    EXPECT_FALSE(ErrorOf([&] { Own->OpenMapConfig(QString(), QString(), QString(), Write(QStringLiteral("a.xyz"), "x")); }).isEmpty());
}

TEST_F(CADModule, TheLoadedLibraryAsksThroughTheProgramsDialogService)
{
    // The library links its own copy of the dialog service; its box must still reach the
    // service the program installed, as in the running program.
    TScriptedDialogService Dialogs;
    const TScopedDialogService Scope(&Dialogs);
    Dialogs.ExpectMessage(2);
    const ComPtr<IMapConfig> Config =
        Module()->OpenMapConfig(QString(), QString(), QString(), Write(QStringLiteral("broken.svg"), "not a drawing"));
    EXPECT_EQ(Config->Get_MapSchema()->Get_MultiMap()->GetCount(), 0);
    // Asked belongs to the service object in this program, so an entry in it shows that the
    // library's message arrived here.
    ASSERT_EQ(Dialogs.Asked.size(), 1);
    EXPECT_TRUE(Dialogs.Asked[0].startsWith(QStringLiteral("message 0 Unbekanntes Kartenformat"))) << Dialogs.Asked[0].toStdString();
}

// Builds a description by hand with two sub-maps of one drawing each. The first file exists and
// the second is not written, so one map object serves both the successful and the failing load.
TEST_F(CADModule, LoadsOncePerMapAndTileAndPlacesRowsAtTheNearestInteger)
{
    InstallCADDrawingKinds();
    Write(QStringLiteral("a.svg"), kSvg);
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(QString::fromLatin1(SCadMapModuleId));
    for (const char* Name : {"a.svg", "missing.svg"}) {
        const ComPtr<IXMLMap> M = Root->Get_MultiMap()->Add();
        M->Set_Directory(dir_.path());
        M->Get_VectorTile()->Add()->Set_RelFilePath(QString::fromLatin1(Name));
    }
    const ComPtr<IMapModule> Own(new TMapModuleCAD);
    const ComPtr<IMapConfig> Config = Own->OpenMapConfig(QString(), Root->GetXML(), dir_.path(), QString());
    const ComPtr<IMapObject> Map = Own->OpenMap(Config.Get());
    // The load count is read from the implementing class. The cast can work because the object
    // comes from the class linked into this program.
    auto* Object = dynamic_cast<TMapObjectCAD*>(Map.Get());
    ASSERT_NE(Object, nullptr);

    TMapTarget Target(200, 100);
    const Variant Frame = DrawFrame({{11.5, 0, 100, 100, 0, 0}});
    Map->Draw(Target.Handle(), Frame, 200, 100, 0, 255, false, nullptr);
    Map->Draw(Target.Handle(), Frame, 200, 100, 0, 255, false, nullptr);
    EXPECT_EQ(Object->LoadCount(), 1);
    const QImage Image = Target.Image();
    // Column 11 must stay untouched and column 12 must be drawn; cutting off the fraction would
    // start the drawing at column 11.
    EXPECT_EQ(qAlpha(Image.pixel(11, 50)), 0); // 11.5 is 12 (halves to even)
    EXPECT_NE(qAlpha(Image.pixel(12, 50)), 0);
    EXPECT_NE(qAlpha(Image.pixel(13, 50)), 0);

    // An invalid index still loads the current map's first drawing again.
    Map->ReleaseBuffers();
    // The count rises from 1 to 2 because the buffers were released just before, so the drawing
    // has to be loaded anew. The index itself is refused and stays 0.
    Map->Set_MapIndex(7);
    EXPECT_EQ(Object->LoadCount(), 2);
    EXPECT_EQ(Map->Get_MapIndex(), 0);

    // A map whose drawing cannot be loaded has no layer table.
    Map->Set_MapIndex(1);
    EXPECT_EQ(Map->MultiLayerCount(), -1);
    Variant T;
    EXPECT_FALSE(Map->MultiLayerConfig(T));
    EXPECT_EQ(ErrorOf([&] { Map->InitDecryption(QStringLiteral("k")); }), QStringLiteral("Not allowed."));
}

TEST_F(CADModule, HiddenLayersStayHiddenWhileTheDrawingIsLoaded)
{
    const QString File = Write(QStringLiteral("roads.dxf"), kDxf);
    const ComPtr<IMapObject> Map = Module()->OpenMap(Module()->OpenMapConfig(QString(), QString(), QString(), File).Get());
    const Variant Before = Table(Map.Get());
    // The row of ROADS is looked up instead of assumed. With two layers the other row is 1 -
    // Roads, and it must still be shown afterwards.
    const int Roads = Before.Array().Get({0, 6}).AsString() == QLatin1String("ROADS") ? 0 : 1;
    Map->MultiLayerSelect(Roads, false);
    Map->MultiLayerSelect(9, false); // outside the table: nothing
    const Variant After = Table(Map.Get());
    EXPECT_FALSE(After.Array().Get({Roads, 7}).AsBoolean());
    EXPECT_TRUE(After.Array().Get({1 - Roads, 7}).AsBoolean());
}

} // namespace
