/*
 * Checks the chart and map readers by writing small files into a temporary folder and comparing
 * what comes back with known values. The usual path is that a factory picks a reader by file
 * extension, Open binds it to a folder and a file, and the picture or description is asked for
 * afterwards; errors are compared by their message text. Chart bytes come from the test encoder,
 * so a case can spoil a single field, while gdal serves as an independent second decoder for
 * intact charts. The drawing kinds and the vector bounds reader are state outside the tests, so
 * the test that sets them puts them back at its end.
 */
#include "common/maps/reader/KartivaMapReader.h"

#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/reader/tests/BSBEncoder.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

using testsupport::ErrorOf;

namespace {

// Both programs are needed: gdalinfo supplies size and palette, gdal_translate the pixels. The
// search goes through PATH, so an installation outside it counts as absent and the comparison is
// skipped.
bool HaveGdal()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gdal_translate")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("gdalinfo")).isEmpty();
}

// Runs a program to its end and returns what it wrote to standard output. A program that does not
// start, runs longer than 60 seconds or exits with a code other than 0 ends in an exception
// carrying the command line and its error output, which gtest reports as a failure of the running
// test.
QByteArray RunTool(const QString& Program, const QStringList& Args)
{
    QProcess P;
    P.start(Program, Args);
    if (!P.waitForFinished(60000) || P.exitCode() != 0)
        throw std::runtime_error((Program + u' ' + Args.join(u' ') + QStringLiteral(": ")
                                  + QString::fromLocal8Bit(P.readAllStandardError()))
                                     .toStdString());
    return P.readAllStandardOutput();
}

// The palette index of a pixel of a 1, 4 or 8-bit picture.
int IndexAt(TKorGraphic& G, int X, int Y)
{
    // The lock asks for the picture's own format, so the bytes arrive packed as they are stored
    // and the index can be taken out by hand.
    TBitmapData D{};
    const TGPPixelFormat F = G.GetPixelFormat();
    G.LockBits(TGPRect{0, 0, G.GetWidth(), G.GetHeight()}, platform::imaging::ImageLockModeRead, F, D);
    const uint8_t* Row = static_cast<const uint8_t*>(D.Scan0) + qsizetype(Y) * D.Stride;
    // The leftmost pixel sits in the highest bits. At 1 bit, X = 10 is in byte 1, shifted right by
    // 5; at 4 bits, X = 3 is the low nibble of byte 1 and X = 2 its high nibble.
    const int I = F == PixelFormat1bppIndexed   ? (Row[X / 8] >> (7 - X % 8)) & 1
                  : F == PixelFormat4bppIndexed ? (Row[X / 2] >> (X % 2 ? 0 : 4)) & 0x0F
                                                : Row[X];
    G.UnlockBits(D);
    return I;
}

// Opens a chart and returns its picture, which the caller owns and which outlives the reader made
// here. Errors from opening and from decoding both pass through to the caller. The description is
// fetched only when Desc is given.
std::unique_ptr<TKorGraphic> ReadChart(const QString& Folder, const QString& Name, ComPtr<IXMLKartivaMap>* Desc = nullptr)
{
    // The same reader kind serves .BSB catalogues too, so the extension here need not match Name.
    const ComPtr<IMapReader> Reader = CreateRasterReader(QStringLiteral("kap"));
    Reader->Open(Folder, Name, QString::fromLatin1(SRasterMapModuleId), nullptr, nullptr);
    if (Desc)
        *Desc = Reader->GetDescription();
    return Reader->GetGraphic();
}

// Packs Data as a gzip stream in memory, the form an .svgz file has.
QByteArray Gzip(const QByteArray& Data)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after deflateInit2, so it covers the chosen settings, and a buffer of
    // that size lets a single deflate call with Z_FINISH take the whole input.
    QByteArray Out(int(deflateBound(&z, uLong(Data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    z.avail_in = uInt(Data.size());
    z.next_out = reinterpret_cast<Bytef*>(Out.data());
    z.avail_out = uInt(Out.size());
    deflate(&z, Z_FINISH);
    // The bound is usually larger than the result; without the cut, the file would carry zero
    // bytes after the gzip trailer.
    Out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return Out;
}

} // namespace

// Charts of 1, 4 and 7 bits with odd widths, continuation lines and a row index decode to
// the pixels and palette gdal reads from them.
TEST(BSBReader, DecodesAsGdalDoes)
{
    if (!HaveGdal())
        GTEST_SKIP() << "gdal-bin is not installed";
    QTemporaryDir Dir;
    struct Case {
        // The widths leave the last byte of a packed row partly used: 37 pixels at 1 bit fill four
        // bytes and 5 bits, 301 at 4 bits fill 150 bytes and one nibble. At 4 bits there is a
        // wide, low chart and a narrow, high one.
        int Width, Height, Depth, Colors;
    } Cases[] = {{37, 200, 1, 1}, {301, 7, 4, 13}, {129, 9, 7, 90}, {5, 300, 4, 2}}; // gdal wants a kilobyte
    for (const Case& C : Cases) {
        TTestChart Chart = PatternChart(C.Width, C.Height, C.Depth, C.Colors);
        // With a single colour the 1-bit chart would be uniform, and swapped or shifted pixels
        // would go unseen. Every second row therefore gets zeros three pixels apart, starting at
        // column y % 3.
        if (C.Depth == 1)
            for (int y = 0; y < C.Height; y += 2)
                for (int x = y % 3; x < C.Width; x += 3)
                    Chart.At(x, y) = 0; // pixels without value
        // Depth and width together keep the names apart, 4301 and 4005 for the two 4-bit charts,
        // so that no case reads another's chart or PNG.
        const QString Name = QStringLiteral("chart%1.kap").arg(C.Depth * 1000 + C.Width);
        WriteFile(Dir.filePath(Name), EncodeChart(Chart));

        const QJsonObject Info =
            QJsonDocument::fromJson(RunTool(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), Dir.filePath(Name)})).object();
        ASSERT_EQ(Info[QLatin1String("size")].toArray(), (QJsonArray{C.Width, C.Height})) << Name.toStdString();
        const QJsonArray Entries = Info[QLatin1String("bands")]
                                       .toArray()[0]
                                       .toObject()[QLatin1String("colorTable")]
                                       .toObject()[QLatin1String("entries")]
                                       .toArray();

        const QString Png = Dir.filePath(Name + QStringLiteral(".png"));
        // The PNG keeps palette indices, so the pixels can be compared as indices and not merely
        // as colours.
        RunTool(QStringLiteral("gdal_translate"), {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("PNG"), Dir.filePath(Name), Png});
        const QImage Gdal(Png);
        ASSERT_FALSE(Gdal.isNull());

        ComPtr<IXMLKartivaMap> Desc;
        std::unique_ptr<TKorGraphic> G = ReadChart(Dir.path(), Name, &Desc);
        ASSERT_TRUE(G);
        ASSERT_EQ(G->GetWidth(), C.Width);
        ASSERT_EQ(G->GetHeight(), C.Height);
        // A 7-bit chart is expected in an 8-bit picture, as there is no packed format of 7 bits.
        EXPECT_EQ(G->GetPixelFormat(), C.Depth == 1 ? PixelFormat1bppIndexed : C.Depth == 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed);
        TKorColorPalette Palette;
        G->GetColorPalette(Palette);
        // gdal may list more entries than the chart defines; only the chart's own colours are
        // compared.
        ASSERT_GE(Entries.size(), C.Colors);
        for (int i = 0; i < C.Colors; ++i) {
            const QJsonArray E = Entries[i].toArray();
            // gdal gives red, green and blue as separate numbers; they are put together as an
            // opaque ARGB value to match the palette entry.
            EXPECT_EQ(Palette.Entries[size_t(i)], 0xFF000000u | uint32_t(E[0].toInt()) << 16 | uint32_t(E[1].toInt()) << 8 | uint32_t(E[2].toInt()))
                << Name.toStdString() << " entry " << i;
        }
        int Wrong = 0;
        for (int y = 0; y < C.Height; ++y)
            for (int x = 0; x < C.Width; ++x)
                if (IndexAt(*G, x, y) != Gdal.pixelIndex(x, y) && Wrong++ < 5)
                    ADD_FAILURE() << Name.toStdString() << " pixel " << x << "," << y << ": " << IndexAt(*G, x, y)
                                  << " against " << Gdal.pixelIndex(x, y);
        const ComPtr<IXMLMap> Map = Desc->Get_MultiMap()->Get_Item(0);
        EXPECT_EQ(Map->Get_MapPartWidth(), C.Width);
        EXPECT_EQ(Map->Get_MapPartHeight(), C.Height);
    }
}

TEST(BSBReader, HeaderRecordsGoIntoTheDescription)
{
    // The text mixes CRLF, a lone LF and a lone CR as line ends and carries the BSB record on over
    // an indented line. RA holds two numbers with a comma between them, the same sign that
    // separates fields.
    const QStringList Lines = BSBHeaderLines(QByteArray("! comment\r\nBSB/NA=Chart A\r\n    NU=12,RA=100,50,DU=254\n"
                                                        "KNP/SC=50000,GD=WGS84,PR=MERCATOR\rRGB/1,255,0,0\r\nRGB/2,0,255,0\r\n"
                                                        "RGB/3,0,0,255\r\nIFM/4\r\nVER/3.0\r\n\x1A\0junk"));
    bool Refers = false;
    ASSERT_TRUE(BSBHeaderValid(Lines, Refers));
    const TBSBHeader H = ParseBSBHeader(Lines);
    EXPECT_EQ(H.ChartName, QStringLiteral("Chart A"));
    EXPECT_EQ(H.Width, 100);
    EXPECT_EQ(H.Height, 50);
    EXPECT_EQ(H.Resolution, 254);
    EXPECT_EQ(H.Scale, 50000);
    EXPECT_EQ(H.Datum, QStringLiteral("WGS84"));
    EXPECT_EQ(H.Projection, QStringLiteral("MERCATOR"));
    EXPECT_EQ(H.Version, QStringLiteral("3.0"));
    EXPECT_EQ(H.Depth, 4);
    // Colours are numbered from 1 in the file but stored from 0: RGB/1,255,0,0 becomes entry 0, as
    // opaque 0xFFFF0000.
    EXPECT_EQ(H.Palette, (std::vector<TGPColor>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}));

    // Through a reader, into the description it builds.
    QTemporaryDir Dir;
    TTestChart C = PatternChart(9, 4, 4, 3);
    C.Name = QStringLiteral("Bucht");
    WriteFile(Dir.filePath(QStringLiteral("b.KAP")), EncodeChart(C));
    // The extension is given with its dot and in capitals here, a form the factory has to accept
    // as well.
    const ComPtr<IMapReader> Reader = CreateRasterReader(QStringLiteral(".KAP"));
    Reader->Open(Dir.path(), QStringLiteral("b.KAP"), QString::fromLatin1(SRasterMapModuleId), nullptr, nullptr);
    EXPECT_EQ(Reader->GetColorDepth(), 4);
    // The palette counts the three colours defined, not the number that 4 bits could hold.
    EXPECT_EQ(Reader->GetPalette().Count, 3u);
    const ComPtr<IXMLKartivaMap> Desc = Reader->GetDescription();
    EXPECT_EQ(Desc->Get_GUID(), QString::fromLatin1(SRasterMapModuleId));
    const ComPtr<IXMLMap> Map = Desc->Get_MultiMap()->Get_Item(0);
    EXPECT_EQ(Map->Get_Name(), QStringLiteral("Bucht"));
    // Scale, resolution, datum and projection are not set above; the expected values are those the
    // test encoder writes by default.
    EXPECT_EQ(Map->Get_ScaleOptions()->Get_Scale(), 25000);
    EXPECT_EQ(Map->Get_ScaleOptions()->Get_zoom_unit()->Get_ScanResolution(), 254);
    EXPECT_EQ(Desc->Get_CoordinateSystem()->Get_coord_system()->Get_Name(), QStringLiteral("WGS84"));
    EXPECT_EQ(Desc->Get_CoordinateSystem()->Get_coord_projection()->Get_Name(), QStringLiteral("MERCATOR"));
    EXPECT_EQ(Reader->GetExtensions(), QStringList{QStringLiteral("BSB")});
}

// A catalogue names its chart; the reader goes on with the chart of the same name.
TEST(BSBReader, CatalogueLeadsToItsChart)
{
    QTemporaryDir Dir;
    const TTestChart C = PatternChart(21, 6, 4, 5);
    WriteFile(Dir.filePath(QStringLiteral("HARBOUR.KAP")), EncodeChart(C));
    WriteFile(Dir.filePath(QStringLiteral("HARBOUR.BSB")),
              "CRR/Test catalogue\r\nCHT/NA=Harbour,NU=1\r\nCHF/Harbour\r\nK01/NA=Harbour,FN=HARBOUR.KAP\r\n");
    // The catalogue itself carries neither size nor pixels, so a picture of width 21 can only come
    // from the chart it names.
    const std::unique_ptr<TKorGraphic> G = ReadChart(Dir.path(), QStringLiteral("HARBOUR.BSB"));
    ASSERT_TRUE(G);
    EXPECT_EQ(G->GetWidth(), 21);
    // Chart.Colors is stored row by row and counts colours from 1, the picture from 0; pixel (3,
    // 2) is therefore Colors[45] - 1.
    EXPECT_EQ(IndexAt(*G, 3, 2), C.Colors[2 * 21 + 3] - 1);
}

// Charts that break the format in one place each end in EMapReader, never in a read
// outside the file or a picture of an absurd size.
TEST(BSBReader, BrokenChartsAreRefused)
{
    QTemporaryDir Dir;
    const TTestChart Good = PatternChart(17, 5, 4, 6);
    const QByteArray Chart = EncodeChart(Good);
    // The header text ends at the first 0x1A. The byte after it completes the start sequence,
    // which is why the cases below cut or change the file relative to Start.
    const qsizetype Start = Chart.indexOf('\x1A');
    // Returns a copy of the good chart with one byte replaced, leaving Chart intact for the next
    // case.
    auto With = [&](qsizetype At, char Byte) {
        QByteArray B = Chart;
        B[At] = Byte;
        return B;
    };
    TTestChart Mismatch = Good;
    // The header then claims 3 bits while the raster is still encoded with 4.
    Mismatch.HeaderDepth = 3;
    TTestChart Huge = Good;
    // Only the header text is built from this one, as encoding the raster would need ten thousand
    // million pixels. The size must be refused from the header alone, before a picture is
    // allocated.
    Huge.Width = 100000, Huge.Height = 100000;
    TTestChart BadDepth = Good;
    BadDepth.HeaderDepth = 9;
    TTestChart FewColors = Good;
    // The raster still uses the colours that are now missing, so the error appears while decoding
    // and not while reading the header.
    FewColors.Palette.resize(2);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error;
    } Cases[] = {
        {"not a chart", "Hello\r\nWorld\r\n\x1A\0\x04", SNotBSBFile},
        {"no start sequence", With(Start + 1, '\x05'), SBSBStartSequence},
        {"depth mismatch", EncodeChart(Mismatch), SBSBDepthMismatch},
        {"ends inside the raster", Chart.left(Start + 40), "Datenfehler: Die Datei endet vorzeitig"},
        {"ends before the raster", BSBHeaderText(Good), "Datenfehler: Die Datei endet vorzeitig"},
        {"ends after the marker", Chart.left(Start + 1), "Datenfehler: Die Datei endet vorzeitig"},
        {"oversized header", BSBHeaderText(Huge) + "\x1A" + QByteArray(1, '\0') + "\x04", "Datenfehler: Kartengröße 100000 x 100000 ist ungültig"},
        {"depth beyond 7", EncodeChart(BadDepth), "Datenfehler: Farbtiefe 9 wird nicht unterstützt"},
        {"colour beyond the palette", EncodeChart(FewColors), "Datenfehler: Farbe 3 fehlt in der Farbtabelle"},
        {"size that is no number", "BSB/NA=X,NU=1,RA=1O,5,DU=1\r\nIFM/4\r\n", "'1O' is not a valid integer value"},
        {"record with too few fields", "BSB/NA=X,NU=1,RA=10\r\nIFM/4\r\n", "List index out of bounds (3)"},
    };
    // Error stays empty when nothing is thrown, so a chart that is accepted by mistake fails the
    // comparison. Other exception types are not caught and fail the test.
    for (const auto& C : Cases) {
        const QString Name = QStringLiteral("broken.kap");
        WriteFile(Dir.filePath(Name), C.bytes);
        QString Error;
        try {
            ReadChart(Dir.path(), Name);
        } catch (const EMapReader& E) {
            Error = E.Message();
        }
        // The last two cases differ in kind: 1O ends in the letter O, not a zero, and the short
        // record has fields 0 to 2, so asking for the height at 3 runs past the list.
        EXPECT_EQ(Error, QString::fromUtf8(C.error)) << C.name;
    }
    EXPECT_EQ(ErrorOf([&] { ReadChart(Dir.path(), QStringLiteral("missing.kap")); }), QString::fromUtf8(SMapFileMissing));
}

// Runs past the row's end are cut there and the next row starts after the row's 0x00; at
// 4 bits each row starts in the high nibble.
TEST(BSBReader, RowsAreCutAtTheirWidth)
{
    TBSBHeader H;
    H.Width = 3, H.Height = 2, H.Depth = 4;
    // Seven entries make index 6 the last valid one, which the second row uses.
    H.Palette = {1, 2, 3, 4, 5, 6, 7};
    // One byte of header text stands before the 0x1A, so the decoder has to find the raster
    // itself. The zero is appended on its own because a C string would end there.
    QByteArray Data("x\x1A", 2);
    Data += '\0';
    Data += '\x04';
    // At 4 bits a run byte holds a continuation bit, four bits of colour and three of length. 0x35
    // is 0 0110 101: colour 6, so index 5, and length 5 + 1 = 6.
    Data += QByteArray("\x01\x35\x00", 3);       // row 1: 6 pixels of index 5, 3 kept
    // 0xB9 is 1 0111 001: colour 7, so index 6, with 1 as the upper part of the length. 0x03 adds
    // seven bits: 1 * 128 + 3 + 1 = 132.
    Data += QByteArray("\x02\xB9\x03\x00", 4);   // row 2: 132 pixels of index 6
    // Three pixels of 4 bits need two bytes, so the row stride is 2 and the last nibble stays 0,
    // as in 0x50 and 0x60 below.
    uint8_t Pixels[2][2] = {};
    DecodeBSBRaster(reinterpret_cast<const uint8_t*>(Data.constData()), Data.size(), H, &Pixels[0][0], 2);
    EXPECT_EQ(Pixels[0][0], 0x55);
    EXPECT_EQ(Pixels[0][1], 0x50);
    EXPECT_EQ(Pixels[1][0], 0x66);
    EXPECT_EQ(Pixels[1][1], 0x60);
}

TEST(MapReaders, FactoriesByExtension)
{
    // Case and a leading dot must not matter. Drawings such as svg have no raster reader; they
    // belong to CreateCADReader, tested further down.
    const struct {
        const char* ext;
        const char* raster; // what GetExtensions lists first, or "-" for none
    } Raster[] = {{".KAP", "BSB"}, {"kap", "BSB"}, {"KaP", "BSB"}, {"bsb", "BSB"}, {"tiff", "JPG"},
                  {".Png", "JPG"}, {"", ""}, {"xyz", "-"}, {"svg", "-"}};
    for (const auto& C : Raster) {
        const ComPtr<IMapReader> R = CreateRasterReader(QString::fromLatin1(C.ext));
        if (QLatin1String(C.raster) == QLatin1String("-"))
            EXPECT_FALSE(R) << C.ext;
        else if (R)
            EXPECT_EQ(R->GetExtensions().value(0, QStringLiteral("?")), QString::fromLatin1(C.raster)) << C.ext;
        else
            ADD_FAILURE() << "no reader for " << C.ext;
    }
    EXPECT_EQ(CreateRasterReader(QStringLiteral("jpg"))->GetExtensions().size(), 7);
    for (const char* Ext : {"dxf", ".DWG", "svg", "SVGZ", "cgm", "plt", "hpgl2", "SPL"})
        EXPECT_TRUE(CreateCADReader(QString::fromLatin1(Ext))) << Ext;
    for (const char* Ext : {"kap", "", "xyz", "png"})
        EXPECT_FALSE(CreateCADReader(QString::fromLatin1(Ext))) << Ext;
}

// A plain picture opened alone gets a description of one sub-map; the placeholder of the
// empty extension gives no picture; selections stop at the end.
TEST(MapReaders, PlainPicturesAndSelections)
{
    QTemporaryDir Dir;
    QImage Tile(6, 4, QImage::Format_RGB32);
    Tile.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(Tile.save(Dir.filePath(QStringLiteral("a.png"))));
    ASSERT_TRUE(Tile.save(Dir.filePath(QStringLiteral("b.png"))));

    const ComPtr<IMapReader> Reader = CreateRasterReader(QStringLiteral("png"));
    Reader->Open(Dir.path() + u'/', QStringLiteral("a.png"), QString::fromLatin1(SRasterMapModuleId), nullptr, nullptr);
    std::unique_ptr<TKorGraphic> G = Reader->GetGraphic();
    ASSERT_TRUE(G);
    // Red 10, green 200 and blue 30 are 0A, C8 and 1E in hexadecimal, with full alpha in front.
    EXPECT_EQ(G->GetPixel(2, 2), 0xFF0AC81Eu);
    const ComPtr<IXMLKartivaMap> Desc = Reader->GetDescription();
    EXPECT_EQ(Desc->Get_MultiMap()->Get_Item(0)->Get_MapPartWidth(), 6);
    EXPECT_EQ(Reader->GetTileFileName(), QStringLiteral("a.png"));
    EXPECT_EQ(Reader->GetColorDepth(), 0);

    const ComPtr<IXMLMap> Map = Desc->Get_MultiMap()->Get_Item(0);
    // The tiles are added to the description the reader itself works on, so it now steps through
    // a.png, b.png and gone.png, numbered 0 to 2.
    Map->Get_RasterTile()->Add()->Set_RelFilePath(QStringLiteral("b.png"));
    Map->Get_RasterTile()->Add()->Set_RelFilePath(QStringLiteral("gone.png"));
    // -1 asks for the next item. The description has a single map, so there is no next one; tile 3
    // below is likewise one past the end.
    EXPECT_FALSE(Reader->SelectMap(-1));
    EXPECT_FALSE(Reader->SelectTile(3));
    EXPECT_TRUE(Reader->SelectTile(-1));
    EXPECT_EQ(Reader->GetTileFileName(), QStringLiteral("b.png"));
    // Stepping onto gone.png throws because the file is absent, yet the reader has moved there:
    // the next call finds the end and returns false instead of throwing again.
    EXPECT_EQ(ErrorOf([&] { Reader->SelectTile(-1); }), QString::fromUtf8(SMapReferenceMissing));
    EXPECT_FALSE(Reader->SelectTile(-1));

    const ComPtr<IMapReader> Placeholder = CreateRasterReader(QString());
    Placeholder->Open(Dir.path() + u'/', QStringLiteral("a.png"), QString::fromLatin1(SRasterMapModuleId), nullptr, nullptr);
    EXPECT_FALSE(Placeholder->GetGraphic());
    // Even the reader that gives no picture checks in Open that the file exists.
    EXPECT_EQ(ErrorOf([&] { Placeholder->Open(Dir.path() + u'/', QStringLiteral("none"), QString(), nullptr, nullptr); }),
              QString::fromUtf8(SMapFileMissing));
}

TEST(MapReaders, SvgAndSvgzDrawings)
{
    QTemporaryDir Dir;
    const QByteArray Svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" viewBox=\"10 20 300 200\" width=\"300\" height=\"200\">"
        "<g id=\"roads\"><rect x=\"10\" y=\"20\" width=\"150\" height=\"200\" fill=\"#ff0000\"/></g>"
        "<g inkscape:label=\"Water\" id=\"layer2\"><g id=\"inner\"/></g>"
        "<rect x=\"200\" y=\"30\" width=\"5\" height=\"5\"/></svg>";
    WriteFile(Dir.filePath(QStringLiteral("plan.svg")), Svg);
    WriteFile(Dir.filePath(QStringLiteral("plan.svgz")), Gzip(Svg));
    for (const char* Name : {"plan.svg", "plan.svgz"}) {
        TMapFileExtent E;
        ASSERT_TRUE(GetMapFileExtent(Dir.filePath(QLatin1String(Name)), QString::fromLatin1(SCadMapModuleId), E)) << Name;
        // The extent follows the viewBox, given as origin and size: 10 + 300 = 310 and 20 + 200 =
        // 220.
        EXPECT_EQ(E.MinX, 10);
        EXPECT_EQ(E.MinY, 20);
        EXPECT_EQ(E.MaxX, 310);
        EXPECT_EQ(E.MaxY, 220);
        const ComPtr<ICADReader> Reader = CreateCADReader(QFileInfo(QLatin1String(Name)).suffix());
        Reader->Open(Dir.path(), QLatin1String(Name), 0, 0, nullptr);
        EXPECT_EQ(Reader->GetDescription()->Get_GUID(), QString::fromLatin1(SCadMapModuleId));
        EXPECT_EQ(Reader->GetTileFileName(), QLatin1String(Name));
        // Only groups directly under the root count as layers. The inkscape label goes before the
        // id, so layer2 is listed as Water, and the nested group inner is left out.
        EXPECT_EQ(Reader->GetImage()->Layers(), (QStringList{QStringLiteral("roads"), QStringLiteral("Water")})) << Name;
        QImage Out(60, 40, QImage::Format_ARGB32);
        Out.fill(Qt::transparent);
        QPainter P(&Out);
        Reader->GetImage()->Draw(P, QRectF(0, 0, 60, 40));
        // Painting has to end before the pixels of Out are read.
        P.end();
        // The drawing is scaled by 60 / 300 = 0.2, so the red half covers x from 0 to 30. Pixel
        // (50, 5) lies at (260, 45) in the drawing, where nothing is drawn; white there, on a
        // transparent image, shows that Draw fills the background.
        EXPECT_EQ(Out.pixel(10, 20), qRgb(255, 0, 0)) << Name;
        EXPECT_EQ(Out.pixel(50, 5), qRgb(255, 255, 255)) << Name;
        // Starts with a text so that the check below proves CheckFile clears it on success.
        QString Error = QStringLiteral("x");
        EXPECT_TRUE(Reader->CheckFile(QString(), Error));
        EXPECT_TRUE(Error.isEmpty());
    }
    WriteFile(Dir.filePath(QStringLiteral("bad.svg")), "<svg");
    const ComPtr<ICADReader> Reader = CreateCADReader(QStringLiteral("svg"));
    // Open accepts the file although its content is broken. The damage shows only when GetImage or
    // CheckFile parses it, the first by throwing, the second by returning false with a text.
    Reader->Open(Dir.path(), QStringLiteral("bad.svg"), 0, 0, nullptr);
    EXPECT_TRUE(ErrorOf([&] { Reader->GetImage(); }).startsWith(QString::fromUtf8(SUnknownMapFormat)));
    QString Error;
    EXPECT_FALSE(Reader->CheckFile(QString(), Error));
    EXPECT_FALSE(Error.isEmpty());
    // No library reads DWG drawings here.
    WriteFile(Dir.filePath(QStringLiteral("old.dwg")), "AC1015");
    const ComPtr<ICADReader> Dwg = CreateCADReader(QStringLiteral("dwg"));
    Dwg->Open(Dir.path() + u'/', QStringLiteral("old.dwg"), 0, 0, nullptr);
    EXPECT_EQ(ErrorOf([&] { Dwg->GetImage(); }), QStringLiteral("Unbekanntes Kartenformat: No reader for DWG drawings"));
    EXPECT_EQ(ErrorOf([&] { Dwg->Open(Dir.path(), QStringLiteral("none.dwg"), 0, 0, nullptr); }), QString::fromUtf8(SMapFileMissing));
}

namespace {
class TSwappedDrawing : public platform::cad::Drawing {
public:
    void LoadFromFile(const QString&) override {}
    platform::cad::Point3 FirstCorner() const override { return {50, 80, 0}; }
    platform::cad::Point3 SecondCorner() const override { return {-5, 7, 0}; }
    QStringList Layers() const override { return {}; }
    void Draw(QPainter&, const QRectF&) const override {}
};
} // namespace

// Extents: the corners of a drawing in either order, a vector file's box, nothing for
// raster maps, files that are missing and kinds no reader serves.
TEST(MapReaders, MapFileExtents)
{
    QTemporaryDir Dir;
    WriteFile(Dir.filePath(QStringLiteral("d.dxf")), "0\nEOF\n");
    WriteFile(Dir.filePath(QStringLiteral("d.shp")), "shape");
    WriteFile(Dir.filePath(QStringLiteral("d.xyz")), "?");
    platform::cad::RegisterDrawingKind(QStringLiteral("DXF"), [] { return std::make_unique<TSwappedDrawing>(); });
    TMapFileExtent E;
    ASSERT_TRUE(GetMapFileExtent(Dir.filePath(QStringLiteral("d.dxf")), QString::fromLatin1(SCadMapModuleId), E));
    EXPECT_EQ(E.MinX, -5);
    EXPECT_EQ(E.MinY, 7);
    EXPECT_EQ(E.MaxX, 50);
    EXPECT_EQ(E.MaxY, 80);
    // Takes the registration back, as it would otherwise reach the tests that run after this one.
    platform::cad::RegisterDrawingKind(QStringLiteral("DXF"), nullptr);

    // Recognisable values show whether E was written. A missing file leaves them alone, while a
    // file that exists but has no reader resets E to the inverted empty box checked in the loop.
    E = TMapFileExtent{1, 2, 3, 4};
    EXPECT_FALSE(GetMapFileExtent(Dir.filePath(QStringLiteral("none.dxf")), QString::fromLatin1(SCadMapModuleId), E));
    EXPECT_EQ(E.MaxY, 4); // untouched
    for (const char* Module : {SRasterMapModuleId, SCadMapModuleId, SVectorMapModuleId}) {
        E = TMapFileExtent{1, 2, 3, 4};
        // Compares addresses, not text, which works because the list is built from the same
        // constants. The CAD kind gets a file with an extension that no drawing reader serves.
        const QString File = Dir.filePath(QLatin1String(Module == SCadMapModuleId ? "d.xyz" : "d.shp"));
        EXPECT_FALSE(GetMapFileExtent(File, QString::fromLatin1(Module), E)) << Module;
        EXPECT_EQ(E.MinX, 1.7e308);
        EXPECT_EQ(E.MaxY, -1.7e308);
    }
    // The bounds are two corners as x, y, x, y with the x values reversed, so 30 and 10 must be
    // sorted. The same d.shp was refused in the loop, before a bounds reader was set.
    const TVectorBoundsReader Before = SetVectorBoundsReader([](const QString&) { return TVectorFileBounds{30, 90, 10, 95}; });
    ASSERT_TRUE(GetMapFileExtent(Dir.filePath(QStringLiteral("d.shp")), QString::fromLatin1(SVectorMapModuleId), E));
    EXPECT_EQ(E.MinX, 10);
    EXPECT_EQ(E.MaxX, 30);
    EXPECT_EQ(E.MinY, 90);
    EXPECT_EQ(E.MaxY, 95);
    SetVectorBoundsReader(Before);
}
