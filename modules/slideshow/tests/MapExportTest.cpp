// The map export on a fake map of dated sub-maps drawn by the fake map library: the
// movies of a period range with their periods in the description, the points placed on the
// rendering, one map, no map at all; each movie read by our tag reader and by a small
// Python reader, which must agree with each other and with the rendering; and the pixel
// layouts a movie's bitmap is written in.

#include "SlideshowTestSupport.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/presentation/PresentationPreview.h"
#include "model/tests/support/GeoFakes.h"
#include "platform/swf/SwfReader.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace slidetest;
using namespace platform::swf;
using frametest::TRecordingMapEntry;
using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// The reader the format's description leads to, written apart from ours.
const char* const PythonReader = R"PY(
import hashlib, json, struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
sig, version, length = data[:3].decode(), data[3], struct.unpack('<I', data[4:8])[0]
body = zlib.decompress(data[8:]) if sig == 'CWS' else data[8:]
bit = 0
def ub(n):
    global bit
    v = 0
    for _ in range(n):
        v = (v << 1) | ((body[bit >> 3] >> (7 - (bit & 7))) & 1)
        bit += 1
    return v
def sb(n):
    v = ub(n)
    return v - (1 << n) if n and v & (1 << (n - 1)) else v
n = ub(5)
frame = [sb(n) for _ in range(4)]
pos = (bit + 7) // 8
rate, count = struct.unpack('<HH', body[pos:pos + 4])
pos += 4
tags, background, bitmaps = [], None, []
while pos < len(body):
    head = struct.unpack('<H', body[pos:pos + 2])[0]
    pos += 2
    code, size = head >> 6, head & 0x3F
    if size == 0x3F:
        size = struct.unpack('<I', body[pos:pos + 4])[0]
        pos += 4
    tag = body[pos:pos + size]
    pos += size
    tags.append(code)
    if code == 9:
        background = list(tag[:3])
    elif code == 20:
        ident, fmt, w, h = struct.unpack('<HBHH', tag[:7])
        raw = zlib.decompress(tag[8:] if fmt == 3 else tag[7:])
        bitmaps.append({'format': fmt, 'width': w, 'height': h, 'md5': hashlib.md5(raw).hexdigest()})
    if code == 0:
        break
print(json.dumps({'signature': sig, 'version': version, 'lengthOk': length == len(body) + 8, 'frame': frame,
                  'rate': rate / 256.0, 'frames': count, 'tags': tags, 'background': background, 'bitmaps': bitmaps}))
)PY";

// Sub-maps 0 to 5, each valid for one year from 2000 on; sub-map 4 has no period.
class TDatedMapConfig : public TStubMapConfig {
public:
    // The result is one row of three cells: a number, a caption and the list of periods. Each
    // period is a triple of first day, last day and sub-map index.
    bool MultiMapConfig(Variant& Result) override
    {
        SafeArray table = SafeArray::Create2(VT_VARIANT, 0, 0, 0, 2);
        SafeArray entries = SafeArray::Create1(VT_VARIANT, 0, 4);
        int e = 0;
        // Sub-map 4 is passed over, so it exists without a period. The slot counter runs apart
        // from the index to keep the array dense: sub-map 5 goes into slot 4.
        for (int k : {0, 1, 2, 3, 5}) {
            SafeArray entry = SafeArray::Create1(VT_VARIANT, 0, 2);
            entry.Put({0}, Variant::FromDate(36526 + 366 * k));       // 1 Jan 2000 + k years, about
            entry.Put({1}, Variant::FromDate(36526 + 366 * k + 365.5)); // its last day at noon
            entry.Put({2}, Variant(int32_t(k)));
            entries.Put({e++}, Variant(std::move(entry)));
        }
        table.Put({0, 0}, Variant(int32_t(25000)));
        table.Put({0, 1}, Variant(QStringLiteral("Jahre")));
        table.Put({0, 2}, Variant(std::move(entries)));
        Result = Variant(std::move(table));
        return true;
    }
};

// Hands out the dated configuration in place of the fake's own; the member keeps it alive as long
// as the map object.
class TDatedMapObject : public TFakeMapObject {
public:
    ComPtr<IMapConfig> Get_mapConfig() override { return Config; }
    ComPtr<TDatedMapConfig> Config{new TDatedMapConfig()};
};

class TDatedMapEntry : public TFakeMapEntry {
public:
    TDatedMapEntry() : TFakeMapEntry(QStringLiteral("/karten/Wetterstein.kmx"), TMapBox{10.8, 47.3, 11.3, 47.6})
    {
        // The dated object replaces the map object of the entry, so the box has to be given to it
        // here as well.
        MapObject = ComPtr<TFakeMapObject>(new TDatedMapObject());
        MapObject->Box = Box;
    }
};

class MapExportTest : public TSlideshowFixture {
protected:
    void SetUp() override
    {
        TSlideshowFixture::SetUp();
        FillCache();
        // Origin and scale of the fake projection are fixed before each test, so an exported
        // drawing and one made by the test itself can match pixel for pixel.
        library.Converter->West = 10.9;
        library.Converter->North = 47.5;
        library.Converter->PixelsPerDegree = 4000;
    }
    // First and Last are sub-map indexes counted from 0 and both belong to the range; 2 to 4 means
    // three movies.
    TGeneralConfig MapConfig(uint8_t Mode, int First, int Last)
    {
        TGeneralConfig c;
        c.UseMap = true;
        c.MapMode = Mode;
        c.MapKind = mkGlobalMap;
        // Written in other letter case than the entry's own path, so the map is found only if the
        // comparison ignores case.
        c.MapFile = QStringLiteral("/KARTEN/wetterstein.KMX");
        c.MapFirst = First;
        c.MapLast = Last;
        return c;
    }
    ComPtr<TOutput> MapOutput(const TGeneralConfig& Config)
    {
        ComPtr<TOutput> output = MakeOutput(Config);
        // The world map stands first, so an export that ignored the chosen file and took the first
        // entry would draw the wrong map.
        output->SetGlobalMaps({ComPtr<IMapEntry>(new TRecordingMapEntry(QStringLiteral("/karten/Welt.kmx"),
                                                                       TMapBox{-180, -90, 180, 90})),
                               dated});
        return output;
    }

    TFakeMapLibrary library;
    ComPtr<IMapEntry> dated{new TDatedMapEntry()};
    XmlDocument doc;
};

// The bitmap bytes as the movie carries a 24-bit picture: a zero byte, then red, green, blue.
QByteArray Pix24(const QImage& Image)
{
    QByteArray out;
    // Bringing every image to one layout first makes the comparison one of colours alone; alpha
    // and palette indexes don't enter into it.
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB32);
    // Rows run from top to bottom. At four bytes a pixel they need no padding, so 1200x800 gives
    // 3,840,000 bytes, and a pure red pixel reads 00 FF 00 00.
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            out.append('\0');
            out.append(char(qRed(p)));
            out.append(char(qGreen(p)));
            out.append(char(qBlue(p)));
        }
    return out;
}

} // namespace

TEST_F(MapExportTest, PeriodRangeWritesOneMovieAndPeriodPerSubMapAsBothReadersSeeIt)
{
    // The range ends on sub-map 4, the one without a period, so that dated and undated maps are
    // covered by one run.
    ComPtr<TOutput> output = MapOutput(MapConfig(mmPeriodMaps, 2, 4));
    const QString folder = Preview(*output);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(albums.Dialogs.Asked.isEmpty()) << qPrintable(albums.Dialogs.Asked.join(u'\n'));
    // File names count from 1: sub-map 2 becomes "00003.swf".
    EXPECT_EQ(Entries(folder + QStringLiteral("/maps")),
              (QStringList{QStringLiteral("00003.swf"), QStringLiteral("00004.swf"), QStringLiteral("00005.swf")}));

    doc = XmlDocument::LoadFromFile(folder + QStringLiteral("/orvela.xml"));
    EXPECT_EQ(doc.Root().Attribute(QStringLiteral("Type")), QStringLiteral("2"));
    QStringList maps;
    for (const XmlElement& m : doc.Root().FirstChild(QStringLiteral("Maps")).Children())
        maps << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(m.Attribute(QStringLiteral("File")), m.Attribute(QStringLiteral("FirstDay")),
                         m.Attribute(QStringLiteral("FirstDayNum")), m.Attribute(QStringLiteral("LastDay")),
                         m.Attribute(QStringLiteral("LastDayNum")));
    // Sub-map 2 starts at 36526 + 2 * 366, which is 2 January 2002 because 2001 has only 365 days.
    // A start at midnight is written without a time, an end at noon with one. Without a period the
    // days are empty and the minutes 0.
    EXPECT_EQ(maps.join(u'\n').toStdString(), (QStringList{
                        QStringLiteral("maps/00003.swf|02.01.2002|%1|02.01.2003 12:00:00|%2")
                            .arg(DateToMinutes(36526 + 732))
                            .arg(DateToMinutes(36526 + 732 + 365.5)),
                        QStringLiteral("maps/00004.swf|03.01.2003|%1|03.01.2004 12:00:00|%2")
                            .arg(DateToMinutes(36526 + 1098))
                            .arg(DateToMinutes(36526 + 1098 + 365.5)),
                        QStringLiteral("maps/00005.swf||0||0"),
                    }).join(u'\n').toStdString());

    // Every point on the rendering: pictures and pages by their position, a picture
    // without one at -1, -1.
    TMapBox area;
    MapBoxClear(area);
    TConvertParams params;
    // The map is drawn once more by the test, at the size of the movies. This fills params with
    // the projection, so it must come before the GeoToPixel calls.
    std::unique_ptr<TKorGraphic> rendering = RenderMapImage(area, 1200, 800, host.ThumbSize,
                                                            dated->GetMapObject().Get(), params);
    QStringList points;
    for (const XmlElement& p : doc.Root().FirstChild(QStringLiteral("Pictures")).Children())
        points << p.Attribute(QStringLiteral("X")) + u',' + p.Attribute(QStringLiteral("Y"));
    int x = 0, y = 0;
    // An assertion, because x and y mean nothing if the position can't be converted.
    ASSERT_TRUE(GeoToPixel(params, x, y, TLatitude(47.4211), TLongitude(10.9853)));
    EXPECT_EQ(points.value(1), QStringLiteral("%1,%2").arg(x).arg(y));
    ASSERT_TRUE(GeoToPixel(params, x, y, TLatitude(47.45), TLongitude(11.05)));
    EXPECT_EQ(points.value(0), QStringLiteral("%1,%2").arg(x).arg(y)); // the cover page's position
    EXPECT_EQ(points.value(4), QStringLiteral("-1,-1"));
    // One point per item: the series counts once, although it holds several pictures.
    EXPECT_EQ(points.size(), 7);

    // The movies, read twice.
    const QByteArray pixels = Pix24(TKorGraphic::CreateHBITMAP(rendering->ImageHandle(), 0xFF000000));
    // The hash is taken over the bytes in the movie's own order, so it can be compared directly
    // with the one Python makes of the unpacked bitmap data.
    const QString expectedMd5 = QString::fromLatin1(QCryptographicHash::hash(pixels, QCryptographicHash::Md5).toHex());
    // The first movie of the range has a period and the last has none; both must show the same
    // drawing.
    for (const char* name : {"00003.swf", "00005.swf"}) {
        SCOPED_TRACE(name);
        const QString file = folder + QStringLiteral("/maps/") + QLatin1String(name);
        const SwfMovieInfo info = ReadSwfFile(file);
        EXPECT_TRUE(info.Compressed);
        EXPECT_EQ(info.Version, 6);
        // Movie sizes are in twips, 20 to a pixel: 1200 * 20 = 24000 and 800 * 20 = 16000.
        EXPECT_EQ(info.Frame, (SwfRect{0, 24000, 0, 16000}));
        // The rate is 8.8 fixed point, so 256 is one frame per second; the Python reader divides
        // by 256 and must see 1.0.
        EXPECT_EQ(info.RateFixed, 256);
        EXPECT_EQ(info.FrameCount, 1);
        QList<int> codes;
        for (const SwfTag& t : info.Tags)
            codes << t.Code;
        // The order matters to a player: the bitmap is defined before the shape filled with it,
        // the shape before it is placed, and only then is the frame shown. The indexes into the
        // tags below rely on it.
        EXPECT_EQ(codes, (QList<int>{TagSetBackgroundColor, TagDefineBitsLossless, TagDefineShape, TagPlaceObject2,
                                     TagShowFrame, TagEnd}));
        EXPECT_EQ(DecodeBackgroundColor(info.Tags[0]), qRgb(255, 255, 255));
        const SwfBitmap bitmap = DecodeBitsLossless(info.Tags[1]);
        EXPECT_EQ(bitmap.Format, BitmapFormat24Bit);
        EXPECT_EQ(bitmap.Picture.size(), QSize(1200, 800));
        EXPECT_EQ(Pix24(bitmap.Picture), pixels);
        const SwfBitmapShape shape = DecodeBitmapShape(info.Tags[2]);
        // The ids form a chain, checked here and at the placement: the placed object is the shape,
        // and the shape is filled with the bitmap. A broken link would leave the map invisible
        // though all tags are present.
        EXPECT_EQ(shape.BitmapId, bitmap.CharacterId);
        EXPECT_EQ(shape.Bounds, (SwfRect{0, 24000, 0, 16000}));
        const SwfPlacement place = DecodePlaceObject2(info.Tags[3]);
        EXPECT_EQ(place.Depth, 1);
        EXPECT_EQ(place.CharacterId, shape.ShapeId);

        // Without Python the checks of our own reader still count, so the test goes on instead of
        // being skipped.
        if (!Have("python3"))
            continue;
        // With "-c" the script comes from the argument, and the file after it becomes sys.argv[1].
        const TToolRun python = RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(PythonReader), file});
        ASSERT_EQ(python.Exit, 0) << python.Err.toStdString();
        const QJsonObject seen = QJsonDocument::fromJson(python.Out).object();
        EXPECT_EQ(seen[QStringLiteral("signature")].toString(), QStringLiteral("CWS"));
        EXPECT_EQ(seen[QStringLiteral("version")].toInt(), info.Version);
        // The length in the header is that of the unpacked movie, the eight uncompressed header
        // bytes included.
        EXPECT_TRUE(seen[QStringLiteral("lengthOk")].toBool());
        EXPECT_EQ(seen[QStringLiteral("frame")].toArray(), (QJsonArray{0, 24000, 0, 16000}));
        EXPECT_EQ(seen[QStringLiteral("rate")].toDouble(), 1.0);
        EXPECT_EQ(seen[QStringLiteral("frames")].toInt(), 1);
        // The same six tags as above by their numbers in the format: background, bitmap, shape,
        // placement, show frame and end.
        EXPECT_EQ(seen[QStringLiteral("tags")].toArray(), (QJsonArray{9, 20, 2, 26, 1, 0}));
        EXPECT_EQ(seen[QStringLiteral("background")].toArray(), (QJsonArray{255, 255, 255}));
        const QJsonArray bitmaps = seen[QStringLiteral("bitmaps")].toArray();
        ASSERT_EQ(bitmaps.size(), 1);
        EXPECT_EQ(bitmaps[0].toObject()[QStringLiteral("format")].toInt(), 5);
        EXPECT_EQ(bitmaps[0].toObject()[QStringLiteral("width")].toInt(), 1200);
        EXPECT_EQ(bitmaps[0].toObject()[QStringLiteral("height")].toInt(), 800);
        EXPECT_EQ(bitmaps[0].toObject()[QStringLiteral("md5")].toString(), expectedMd5);
    }
}

TEST_F(MapExportTest, OneMapNoMapAndAnEmptyRange)
{
    // One map gives a single movie numbered 1 even though First is 3, because the number counts
    // movies and not sub-maps. In the last case UseMap is set but no maps are supplied, and the
    // type falls back to 0.
    const struct {
        const char* Case;
        TGeneralConfig Config;
        bool WithMaps;
        QStringList Movies;
        const char* Type;
    } cases[] = {
        {"one map", MapConfig(mmOneMap, 3, 0), true, {QStringLiteral("00001.swf")}, "1"},
        // A range whose end was lost on reloading: no movie, and yet map mode 2.
        {"empty range", MapConfig(mmPeriodMaps, 2, 0), true, {}, "2"},
        {"no maps at all", MapConfig(mmOneMap, 0, 0), false, {}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        ComPtr<TOutput> output = c.WithMaps ? MapOutput(c.Config) : MakeOutput(c.Config);
        const QString folder = Preview(*output);
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_EQ(Entries(folder + QStringLiteral("/maps")), c.Movies);
        doc = XmlDocument::LoadFromFile(folder + QStringLiteral("/orvela.xml"));
        EXPECT_EQ(doc.Root().Attribute(QStringLiteral("Type")), QLatin1String(c.Type));
        const XmlElement first = doc.Root().FirstChild(QStringLiteral("Maps")).FirstChild();
        EXPECT_EQ(first.IsNull(), c.Movies.isEmpty());
        if (!first.IsNull()) {
            // A single map is valid for the whole presentation, so its entry has no day attributes
            // at all.
            EXPECT_EQ(first.AttributeNames(), QStringList{QStringLiteral("File")});
        }
        const XmlElement point = doc.Root().FirstChild(QStringLiteral("Pictures")).FirstChild();
        // Positions depend on there being a map to draw, not on a movie being written: the empty
        // range has no movie, yet its points carry coordinates.
        EXPECT_EQ(point.HasAttribute(QStringLiteral("X")), c.WithMaps);
    }
}

TEST_F(MapExportTest, WithoutAMapChoiceTheFirstGlobalMapIsDrawnWhole)
{
    // Only pages: the area stays empty, and the first global map is drawn whole.
    ComPtr<IOrvelaComposition> pages = album->GetCompositions()->AddNamed(QStringLiteral("Seiten"));
    TCoverConfig cover;
    // The cover page has no position, so no item contributes to the area to be drawn.
    pages->AddItem(citCoverPage)->SetConfig(citCoverPage, cover.GetAsXML());
    pages->Unlock();
    composition = pages;
    TGeneralConfig config;
    config.UseMap = true;
    config.MapMode = mmOneMap;
    // The maps are set here and not through MapOutput, because the test needs the first entry
    // itself to read the calls it recorded.
    ComPtr<TOutput> output = MakeOutput(config);
    ComPtr<TRecordingMapEntry> first(new TRecordingMapEntry(QStringLiteral("/karten/Welt.kmx"), TMapBox{-180, -90, 180, 90}));
    output->SetGlobalMaps({ComPtr<IMapEntry>(first), dated});
    const QString folder = Preview(*output);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(Entries(folder + QStringLiteral("/maps")), QStringList{QStringLiteral("00001.swf")});
    EXPECT_TRUE(first->Calls.contains(QStringLiteral("GetMapObject")));
    // These are corners of the world map's box. The dated map, second in the list, would have
    // given 10.8 and 47.6.
    EXPECT_EQ(library.Converter->DrawnArea.minX, -180);
    EXPECT_EQ(library.Converter->DrawnArea.maxY, 90);
    EXPECT_EQ(library.Converter->DrawnOffsetPixels, host.ThumbSize);
}

TEST(MapMovie, RenderingsOfEveryLayoutBecomeTwentyFourBitOrPaletteBitmaps)
{
    // GDI+ must be started before the first graphic is made; this test stands without the fixture.
    StartupGdiplus();
    QTemporaryDir dir;
    // The movie's lossless bitmaps have no palette format below 8 bits, so the 4-bit and 1-bit
    // pictures are expected widened to it.
    struct TCase {
        TGPPixelFormat Format;
        int Expected;
    } cases[] = {{PixelFormat32bppARGB, BitmapFormat24Bit},
                 {PixelFormat24bppRGB, BitmapFormat24Bit},
                 {PixelFormat8bppIndexed, BitmapFormat8BitPalette},
                 {PixelFormat4bppIndexed, BitmapFormat8BitPalette},
                 {PixelFormat1bppIndexed, BitmapFormat8BitPalette}};
    // A width of 30 is no multiple of four, so palette rows of one byte a pixel are padded to 32
    // bytes. Writer and reader must agree on that, or the picture would shear.
    QImage picture(30, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            picture.setPixel(x, y, x < 15 ? qRgba(250, 250, 250, 255) : qRgba(10, 10, 10, 255));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Format);
        std::unique_ptr<TKorGraphic> graphic = TKorGraphic::CreateFromHBITMAP(picture);
        graphic->ConvertPixelFormat(c.Format);
        // Makes sure that the conversion took place; otherwise the case would test some other
        // layout than the one it names.
        ASSERT_EQ(graphic->GetPixelFormat(), c.Format);
        const QString file = dir.filePath(QStringLiteral("%1.swf").arg(c.Format));
        SaveMapMovie(graphic.get(), file);
        const SwfMovieInfo info = ReadSwfFile(file);
        // In twips again: 30 * 20 = 600 and 20 * 20 = 400.
        EXPECT_EQ(info.Frame, (SwfRect{0, 600, 0, 400}));
        const SwfBitmap bitmap = DecodeBitsLossless(info.TagsOf(TagDefineBitsLossless).value(0));
        EXPECT_EQ(bitmap.Format, c.Expected);
        EXPECT_EQ(bitmap.Picture.size(), QSize(30, 20));
        // Light on the left, dark on the right, in every layout.
        EXPECT_GT(qGray(bitmap.Picture.pixel(2, 10)), 200);
        // The samples lie well away from the edge at x = 15, and the limits leave room for colours
        // shifted by a small palette: 250 may become 255 and 10 may become 0. A mirrored picture
        // or a reversed palette fails.
        EXPECT_LT(qGray(bitmap.Picture.pixel(27, 10)), 60);
    }
}
