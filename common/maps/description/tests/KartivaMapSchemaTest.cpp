/*
 * Pins down the stored form of a map description: what each new item writes, how dates, numbers
 * and flags turn into text and back, and what a read does when an element or attribute is missing.
 * Values are set through typed setters and inspected as raw attributes, or planted as raw text and
 * read through typed getters, so each direction is tested apart. Reads can add missing parts and
 * some getters answer from caches, so the order of calls matters in several tests. The later tests
 * cover concurrent readers, list editing, object lifetime and a full round trip through a file.
 */
#include "common/maps/description/KartivaMapDocument.h"

#include "common/base/XValueText.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>

#include <cmath>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

using platform::xml::XmlElement;
using testsupport::ErrorOf;

namespace {

// The start tag alone; Parsed appends the body and the end tag. The GUID is filled in before the
// body is joined, so a percent sign in a body is left alone.
const QString kHeader = QStringLiteral("<KartivaMap xmlns=\"http://www.w3.org/2001/XMLSchema\" GUID=\"%1\">");

// A description parsed from the body of its document element.
ComPtr<IXMLKartivaMap> Parsed(const QString& Body, const QString& Guid = QStringLiteral("G"))
{
    const ComPtr<IXMLKartivaMap> Root =
        LoadKartivaMap(kHeader.arg(Guid) + Body + QStringLiteral("</KartivaMap>"), QString());
    // LoadKartivaMap answers other formats with an empty pointer. Throwing here makes a mistake in
    // a test's XML a readable failure instead of a null dereference.
    if (!Root)
        throw Exception(QStringLiteral("not a description"));
    return Root;
}

// Takes the text from the DOM element, so it shows what is stored, not what a typed getter may
// have cached.
QString XmlOf(IXMLNode* Node)
{
    return Node->GetDOMElement().Xml(false);
}

// Days since 30 December 1899 plus the time as a fraction of a day, without any time zone
// conversion. 1 May 2007, 12:00 is 39203 days and 43200 / 86400, so 39203.5.
TDateTime LocalDateTime(int Y, int M, int D, int H, int N, int S)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(Y, M, D))) + (H * 3600 + N * 60 + S) / 86400.0;
}

// Returns failures as text instead of raising, so that the comparing EXPECT prints the reason. A
// program that cannot start, runs over 30 seconds or exits with an error all take this path.
// Output is trimmed because the tool ends its answers with a newline.
QString RunXmlLint(const QStringList& Args)
{
    QProcess P;
    P.start(QStringLiteral("xmllint"), Args);
    if (!P.waitForFinished(30000) || P.exitCode() != 0)
        return QStringLiteral("xmllint failed: ") + QString::fromLocal8Bit(P.readAllStandardError());
    return QString::fromUtf8(P.readAllStandardOutput()).trimmed();
}

} // namespace

// What creating a description and each list item writes, in the file's order.
TEST(KartivaMapSchema, CreationValuesOfEveryItemKind)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    EXPECT_EQ(Root->Get_Directory(), QString());
    // A new description has no MultiMap element, since lists write nothing until an item is added,
    // and the folder read just before leaves no Directory attribute behind.
    EXPECT_EQ(XmlOf(Root.Get()),
              QStringLiteral("<KartivaMap xmlns=\"http://www.w3.org/2001/XMLSchema\" GUID=\"\" Name=\"\" Description=\"\">"
                             "<Options><opt_filter>0</opt_filter><opt_transparent>0</opt_transparent><opt_copyright/>"
                             "<opt_encrypted/><opt_defaultscale>1</opt_defaultscale></Options>"
                             "<CoordinateSystem><coord_projection Name=\"\" EPSG=\"0\"/>"
                             "<coord_system Name=\"\" Zone=\"\" EPSG=\"0\"/></CoordinateSystem></KartivaMap>"));

    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
    // Dates start as empty attributes and sizes as 0, so reading a size of a freshly added sub-map
    // does not raise the way a missing one does.
    EXPECT_EQ(XmlOf(Map.Get()),
              QStringLiteral("<MultiMap Directory=\"\" Name=\"\" Description=\"\" FromDate=\"\" ToDate=\"\" MapPartWidth=\"0\" "
                             "MapPartHeight=\"0\" MapWidth=\"0\" MapHeight=\"0\"><ScaleOptions Scale=\"1\">"
                             "<zoom_unit ScanResolution=\"0\" MeterPerPixel=\"0\"/><zoom_boundary InZoom=\"5\" OutZoom=\"5\"/>"
                             "</ScaleOptions></MultiMap>"));

    // The rows run in order and build on each other: geo_point needs the raster tile and
    // TileSection the vector tile added by earlier rows. The functions defer each creation until
    // its row is checked, so a tile's text is taken before later rows add children to it.
    const struct {
        const char* name;
        std::function<ComPtr<IXMLNode>()> create;
        const char* xml;
    } items[] = {
        {"RasterTile", [&] { return ComPtr<IXMLNode>(Map->Get_RasterTile()->Add()); },
         "<RasterTile RelFilePath=\"\" GlobalXMin=\"0\" GlobalXMax=\"0\" GlobalYMin=\"0\" GlobalYMax=\"0\">"
         "<Georeference Typ=\"0\"/></RasterTile>"},
        {"VectorTile", [&] { return ComPtr<IXMLNode>(Map->Get_VectorTile()->Add()); },
         "<VectorTile RelFilePath=\"\"><Georeference Typ=\"5\"/><obj_selectable>0</obj_selectable>"
         "<obj_parentdrawing>1</obj_parentdrawing></VectorTile>"},
        {"WebTile", [&] { return ComPtr<IXMLNode>(Map->Get_WebTile()->Add()); },
         "<WebTile URL=\"http:\\\\\" Version=\"1.0.0\" MIMEType=\"image/jpeg\"><Georeference Typ=\"0\"/></WebTile>"},
        {"geo_point", [&] { return ComPtr<IXMLNode>(Map->Get_RasterTile()->Get_Item(0)->Get_Georeference()->Get_geo_point()->Add()); },
         "<geo_point PixelX=\"0\" PixelY=\"0\" X=\"0\" Y=\"0\" Z=\"0\" Latitude=\"0\" Longitude=\"0\" Typ=\"0\"/>"},
        {"TileSection", [&] { return ComPtr<IXMLNode>(Map->Get_VectorTile()->Get_Item(0)->Get_Georeference()->Get_TileSection()->Add()); },
         "<TileSection OffsetX=\"0\" OffsetY=\"0\" CenterOffsetX=\"0\" CenterOffsetY=\"0\" ScaleX=\"1\" ScaleY=\"1\" "
         "RotateX=\"0\" RotateY=\"0\" Left=\"0\" Right=\"0\" Top=\"0\" Bottom=\"0\"><geo_point PixelX=\"0\" PixelY=\"0\" "
         "X=\"0\" Y=\"0\" Z=\"0\" Latitude=\"0\" Longitude=\"0\" Typ=\"2\"/></TileSection>"},
    };
    for (const auto& Item : items) {
        const ComPtr<IXMLNode> Node = Item.create();
        EXPECT_EQ(XmlOf(Node.Get()), QString::fromUtf8(Item.xml)) << Item.name;
        // The serialised fragments carry no xmlns, so their text cannot reveal an element created
        // outside the namespace. The DOM is asked separately.
        EXPECT_EQ(Node->GetDOMElement().NamespaceUri(), QString::fromLatin1(SKartivaMapNamespace)) << Item.name;
    }
    // The creation texts must also read back through the typed getters: "0" and "1" as flags, and
    // kind 5 for a vector tile where raster and web tiles start with 0.
    const ComPtr<IXMLVectorTile> Vector = Map->Get_VectorTile()->Get_Item(0);
    EXPECT_EQ(Vector->Get_Georeference()->Get_Typ(), 5);
    EXPECT_FALSE(Vector->Get_obj_selectable());
    EXPECT_TRUE(Vector->Get_obj_parentdrawing());
}

TEST(KartivaMapSchema, DateTexts)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
    const TDateTime May1 = LocalDateTime(2007, 5, 1, 12, 0, 0);
    Map->Set_FromDate(May1);
    // The local time is written unchanged and the Z is merely appended: 12:00 stays 12:00 whatever
    // the time zone.
    EXPECT_EQ(Map->GetAttribute(QStringLiteral("FromDate")).AsString(), QStringLiteral("2007-05-01T12:00:00Z"));
    EXPECT_DOUBLE_EQ(Map->Get_FromDate(), May1);
    Map->Set_FromDate(0);
    // A null and an empty QString compare equal, so the text alone cannot tell an emptied
    // attribute from a removed one. Writing the date 0 has to keep the attribute.
    EXPECT_TRUE(Map->GetDOMElement().HasAttribute(QStringLiteral("FromDate")));
    EXPECT_EQ(Map->GetDOMElement().Attribute(QStringLiteral("FromDate")), QString());
    // Not-a-number is stored like 0, as an empty date.
    Map->Set_ToDate(std::nan(""));
    EXPECT_EQ(Map->GetDOMElement().Attribute(QStringLiteral("ToDate")), QString());

    // Text that is no complete date and time reads as 0 and raises nothing, including a date
    // without time and month 13.
    const struct {
        const char* stored;
        TDateTime read;
    } cases[] = {
        {"2007-05-01T12:00:00Z", May1},
        {"2007-05-01", 0},                                              // no time part
        {"2007-05-01T07:30:15+02:00", LocalDateTime(2007, 5, 1, 7, 30, 15)}, // the offset is ignored
        {"", 0},
        {"tomorrow", 0},
        {"2007-13-01T00:00:00Z", 0},
    };
    for (const auto& c : cases) {
        // Writes the raw text past Set_ToDate. The getter sees each new text, so this date is read
        // from the attribute on every call.
        Map->SetAttribute(QStringLiteral("ToDate"), Variant(QString::fromLatin1(c.stored)));
        EXPECT_DOUBLE_EQ(Map->Get_ToDate(), c.read) << c.stored;
    }
}

TEST(KartivaMapSchema, FloatTexts)
{
    // Both ScaleOptions and zoom_unit are missing in this XML and are added by the getters on the
    // way down.
    const ComPtr<IXMLZoom_unit> Unit = Parsed(QStringLiteral("<MultiMap/>"))->Get_MultiMap()->Get_Item(0)->Get_ScaleOptions()->Get_zoom_unit();
    // Under a locale with a decimal point, the tests below would pass even if numbers were
    // formatted by locale, so the test stops here if the precondition fails.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(",")); // the user's locale writes a comma

    // Numbers are written with 15 significant digits and a point: 0.1 + 0.2 is 0.30000000000000004
    // in binary arithmetic and becomes "0.3", and 123456789012345678 is rounded to
    // 1.23456789012346E17. Exponents carry neither a plus sign nor leading zeros.
    const struct {
        double value;
        const char* written;
    } writes[] = {{0.25, "0.25"}, {-12.5, "-12.5"}, {0, "0"}, {0.1 + 0.2, "0.3"}, {1e-6, "1E-6"}, {1.5e20, "1.5E20"},
                  {123456789012345678.0, "1.23456789012346E17"}, {std::nan(""), "NAN"},
                  {INFINITY, "INF"}, {-INFINITY, "-INF"}};
    for (const auto& w : writes) {
        Unit->Set_MeterPerPixel(w.value);
        EXPECT_EQ(Unit->GetAttribute(QStringLiteral("MeterPerPixel")).AsString(), QString::fromLatin1(w.written));
    }

    // An empty error text means the read must succeed. Empty text reads as 0, and the special
    // names are accepted in any of the letter cases shown, but a comma is refused even though the
    // user's locale uses one.
    const struct {
        const char* stored;
        double read; // NAN: not-a-number
        const char* error;
    } reads[] = {
        {"0.25", 0.25, ""},
        {"", 0, ""},
        {"nan", NAN, ""},
        {"-Inf", -INFINITY, ""},
        {"2.5E-3", 0.0025, ""},
        {"0,25", 0, "'0,25' is not a valid floating point value"},
        {"abc", 0, "'abc' is not a valid floating point value"},
    };
    for (const auto& r : reads) {
        Unit->SetAttribute(QStringLiteral("MeterPerPixel"), Variant(QString::fromLatin1(r.stored)));
        double got = -1;
        EXPECT_EQ(ErrorOf([&] { got = Unit->Get_MeterPerPixel(); }), QString::fromLatin1(r.error)) << r.stored;
        // NaN is unequal to itself, so it needs its own check; for rows with an expected error,
        // got is not looked at.
        if (!*r.error && std::isnan(r.read)) {
            EXPECT_TRUE(std::isnan(got)) << r.stored;
        } else if (!*r.error) {
            EXPECT_DOUBLE_EQ(got, r.read) << r.stored;
        }
    }
    // An absent float reads as 0 and is added empty.
    const ComPtr<IXMLStyle_Point> Style = Parsed(QString())->Get_DefaultSyle()->Get_style_Point();
    EXPECT_EQ(Style->Get_Size(), 0);
    EXPECT_TRUE(Style->GetDOMElement().HasAttribute(QStringLiteral("Size")));
}

TEST(KartivaMapSchema, FlagAndIntegerTexts)
{
    const ComPtr<IXMLOptions> Options = NewKartivaMap()->Get_Options();
    Options->Set_opt_transparent(true);
    EXPECT_EQ(Options->GetChildNode(QStringLiteral("opt_transparent"))->GetNodeValue().AsString(), QStringLiteral("1"));
    // Any of "1", "-1" and "TRUE" counts as set. An empty element is treated as Null and raises,
    // where an empty float would read as 0.
    const struct {
        const char* stored;
        bool read;
        const char* error;
    } flags[] = {
        {"1", true, ""},
        {"-1", true, ""},
        {"TRUE", true, ""},
        {"0", false, ""},
        {"false", false, ""},
        {"", false, "Could not convert variant of type (Null) into type (Boolean)"},
        {"yes", false, "Could not convert variant of type (OleStr) into type (Boolean)"},
    };
    for (const auto& f : flags) {
        Options->GetChildNode(QStringLiteral("opt_transparent"))->SetNodeValue(Variant(QString::fromLatin1(f.stored)));
        // Starts with the opposite of the expected value, so a getter that returns the wrong
        // answer or never assigns one cannot pass by chance.
        bool got = !f.read;
        EXPECT_EQ(ErrorOf([&] { got = Options->Get_opt_transparent(); }), QString::fromLatin1(f.error)) << f.stored;
        if (!*f.error) {
            EXPECT_EQ(got, f.read) << f.stored;
        }
    }

    // A sub-map without "MapWidth": the read fails and leaves an empty attribute.
    const ComPtr<IXMLMap> Map = Parsed(QStringLiteral("<MultiMap MapHeight=\"12\" MapPartWidth=\"x\"/>"))->Get_MultiMap()->Get_Item(0);
    // The missing attribute is added empty before the conversion fails, so a failed read still
    // changes the document. A second read would meet the empty attribute.
    EXPECT_EQ(ErrorOf([&] { Map->Get_MapWidth(); }), QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
    EXPECT_TRUE(Map->GetDOMElement().HasAttribute(QStringLiteral("MapWidth")));
    // The fallback text "absent" would come back if the attribute did not exist; the empty answer
    // proves that it does.
    EXPECT_EQ(Map->GetDOMElement().Attribute(QStringLiteral("MapWidth"), QStringLiteral("absent")), QString());
    EXPECT_EQ(Map->Get_MapHeight(), 12);
    EXPECT_EQ(ErrorOf([&] { Map->Get_MapPartWidth(); }), QStringLiteral("Could not convert variant of type (OleStr) into type (Integer)"));
    // Scale is missing as well, since ScaleOptions has just been added by the read. The error
    // names Int64, the type of this value.
    EXPECT_EQ(ErrorOf([&] { Map->Get_ScaleOptions()->Get_Scale(); }), QStringLiteral("Could not convert variant of type (Null) into type (Int64)"));
    // 25000000000 is beyond the 32-bit limit of 2147483647, so a narrowing anywhere between
    // setter, text and getter would show.
    Map->Get_ScaleOptions()->Set_Scale(25000000000LL);
    EXPECT_EQ(Map->Get_ScaleOptions()->Get_Scale(), 25000000000LL);
}

TEST(KartivaMapSchema, ZoomClamps)
{
    const ComPtr<IXMLZoom_boundary> Zoom = Parsed(QStringLiteral(
        "<MultiMap><ScaleOptions><zoom_boundary InZoom=\"0\" OutZoom=\"-3\"/></ScaleOptions></MultiMap>"))
                                               ->Get_MultiMap()->Get_Item(0)->Get_ScaleOptions()->Get_zoom_boundary();
    // The lower limit of 1 applies when reading too: the stored 0 and -3 come from the parsed text
    // and never went through a setter.
    EXPECT_EQ(Zoom->Get_InZoom(), 1);
    EXPECT_EQ(Zoom->Get_OutZoom(), 1);
    const struct {
        int64_t written;
        const char* stored;
    } cases[] = {{0, "1"}, {-3, "1"}, {1, "1"}, {7, "7"}};
    // The setters clamp before they store, so 0 and -3 both leave "1" in the document, while 7
    // passes unchanged.
    for (const auto& c : cases) {
        Zoom->Set_InZoom(c.written);
        Zoom->Set_OutZoom(c.written);
        EXPECT_EQ(Zoom->GetAttribute(QStringLiteral("InZoom")).AsString(), QString::fromLatin1(c.stored));
        EXPECT_EQ(Zoom->GetAttribute(QStringLiteral("OutZoom")).AsString(), QString::fromLatin1(c.stored));
    }
}

// The format's own spelling: an element "DefaultStyle" is not the default style.
TEST(KartivaMapSchema, DefaultSyleSpelling)
{
    const ComPtr<IXMLKartivaMap> Root = Parsed(QStringLiteral("<DefaultStyle background=\"1\"/>"));
    const ComPtr<IXMLDrawingStyle> Style = Root->Get_DefaultSyle();
    EXPECT_EQ(Style->GetNodeName(), QStringLiteral("DefaultSyle"));
    // The background of "1" belongs to the other element. An empty answer shows that the getter
    // added its own element instead of taking the similar one.
    EXPECT_EQ(Style->Get_background(), QString());
    // Both elements exist side by side afterwards: the unknown one is neither renamed nor removed.
    EXPECT_EQ(Root->GetDOMElement().ChildrenInOwnNamespace(QStringLiteral("DefaultStyle")).size(), 1);
    EXPECT_EQ(Root->GetDOMElement().ChildrenInOwnNamespace(QStringLiteral("DefaultSyle")).size(), 1);

    // A vector tile without "Style" gets an empty one; its getters answer empty and 0.
    const ComPtr<IXMLVectorTile> Tile = NewKartivaMap()->Get_MultiMap()->Add()->Get_VectorTile()->Add();
    const ComPtr<IXMLDrawingStyle> Own = Tile->Get_Style();
    EXPECT_EQ(Tile->GetDOMElement().ChildrenInOwnNamespace(QStringLiteral("Style")).size(), 1);
    EXPECT_EQ(Own->Get_style_Line()->Get_LineStyle(), QString());
    // Absent sizes in a style read as 0, in contrast to a sub-map's missing MapWidth, which
    // raises.
    EXPECT_EQ(Own->Get_style_Line()->Get_LineSize(), 0);
    EXPECT_EQ(Own->Get_style_Text()->Get_FontSize(), 0);
    EXPECT_EQ(Own->Get_style_Area()->Get_FillColor(), QString());
}

// One node object per element: caches stay coherent, DOM edits behind a cached value are
// not seen, and a fresh document reads the stored values.
TEST(KartivaMapSchema, NodeObjectsAndCaches)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    // Compares addresses: two calls must deliver the same object, because separate objects for one
    // element would each keep their own cached values.
    EXPECT_EQ(Root->Get_Options().Get(), Root->Get_Options().Get());
    const ComPtr<IXMLRasterTile> Tile = Root->Get_MultiMap()->Add()->Get_RasterTile()->Add();
    EXPECT_EQ(Root->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0).Get(), Tile.Get());
    const ComPtr<IXMLGeo_point> Point = Tile->Get_Georeference()->Get_geo_point()->Add();
    // The setter stores 5 in the document and in the cache. The raw write then changes the
    // document to 7, but the getter keeps answering 5.
    Point->Set_PixelX(5);
    Point->SetAttribute(QStringLiteral("PixelX"), Variant(int32_t(7)));
    EXPECT_EQ(Point->Get_PixelX(), 5);
    // Goes through the text into a new document with empty caches, which shows that the stored
    // value really was 7.
    const ComPtr<IXMLKartivaMap> Fresh = LoadKartivaMap(Root->GetXML(), QString());
    const ComPtr<IXMLGeo_point> FreshPoint =
        Fresh->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)->Get_Georeference()->Get_geo_point()->Get_Item(0);
    EXPECT_EQ(FreshPoint->Get_PixelX(), 7);

    // GetValues fills every cache from the stored values; a later setter shows.
    const ComPtr<IXMLGeo_point> Stored = Parsed(QStringLiteral(
        "<MultiMap><RasterTile><Georeference><geo_point Typ=\"3\" PixelX=\"10\" PixelY=\"20\" X=\"1.5\" Y=\"2.5\" Z=\"\" "
        "Latitude=\"47.25\" Longitude=\"11.5\"/></Georeference></RasterTile></MultiMap>"))
                                             ->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)
                                             ->Get_Georeference()->Get_geo_point()->Get_Item(0);
    int64_t Typ, PX, PY;
    double X, Y, Z, Lat, Lon;
    Stored->GetValues(Typ, PX, PY, X, Y, Z, Lat, Lon);
    EXPECT_EQ((std::tuple{Typ, PX, PY, X, Y, Z, Lat, Lon}), (std::tuple{int64_t(3), int64_t(10), int64_t(20), 1.5, 2.5, 0.0, 47.25, 11.5}));
    // A raw change after GetValues goes unnoticed, so the latitude stays 47.25, while Set_Typ
    // updates the cache and its 6 is returned.
    Stored->SetAttribute(QStringLiteral("Latitude"), Variant(QStringLiteral("1")));
    Stored->Set_Typ(6);
    Stored->GetValues(Typ, PX, PY, X, Y, Z, Lat, Lon);
    EXPECT_EQ(Typ, 6);
    EXPECT_EQ(Lat, 47.25);

    // Bounds: the getters always read, GetBounds answers from its cache.
    Tile->Set_GlobalXMax(99);
    int32_t X0, X1, Y0, Y1;
    Tile->GetBounds(X0, X1, Y0, Y1);
    EXPECT_EQ(X1, 99);
    // The two ways of reading part here: Get_GlobalXMax reads the attribute and gives 50, whereas
    // GetBounds was filled at 99 and keeps it. Code that changes the attribute directly must not
    // rely on GetBounds.
    Tile->SetAttribute(QStringLiteral("GlobalXMax"), Variant(int32_t(50)));
    EXPECT_EQ(Tile->Get_GlobalXMax(), 50);
    Tile->GetBounds(X0, X1, Y0, Y1);
    EXPECT_EQ(X1, 99);
    // The georeference node is looked up once, its kind read once.
    const ComPtr<IXMLGeoReference> Geo = Tile->Get_Georeference();
    EXPECT_EQ(Tile->Get_Georeference().Get(), Geo.Get());
    Geo->SetAttribute(QStringLiteral("Typ"), Variant(int32_t(4)));
    // Nothing in this test asked for the kind before the raw write of 4, yet the answer is the 0
    // from creation, so the value was already cached by then.
    EXPECT_EQ(Geo->Get_Typ(), 0);

    // Set_Directory keeps a trailing delimiter.
    const struct {
        const char* given;
        const char* kept;
    } folders[] = {{"/maps", "/maps/"}, {"/maps/", "/maps/"}, {"", ""}, {"C:\\Maps\\", "C:\\Maps\\"}};
    for (const auto& f : folders) {
        Root->Set_Directory(QString::fromLatin1(f.given));
        EXPECT_EQ(Root->Get_Directory(), QString::fromLatin1(f.kept));
    }
}

// A description shared by threads: the tile loaders, the paint thread and the main thread
// read it at once, and reads add what is missing. Every reader sees the values one reader
// alone would see, and the document ends as one reader alone would leave it: each missing
// element and attribute added once.
TEST(KartivaMapSchema, ConcurrentReadersOfOneDescription)
{
    // Leaves out on purpose what reads add: options, default style, scale options, dates, the Z of
    // both points, X and Y of the second, and the vector tile's style. MapWidth is present because
    // ReadAll reads it and a missing one would raise.
    const QString Body = QStringLiteral(
        "<MultiMap Directory=\"part\" MapWidth=\"400\">"
        "<RasterTile RelFilePath=\"a.png\" GlobalXMin=\"0\" GlobalXMax=\"199\" GlobalYMin=\"0\" GlobalYMax=\"99\">"
        "<Georeference Typ=\"1\"><geo_point Typ=\"0\" PixelX=\"0\" PixelY=\"0\" X=\"1.5\" Y=\"2.5\" Latitude=\"47\" "
        "Longitude=\"11\"/><geo_point Typ=\"0\" PixelX=\"199\" PixelY=\"99\" Latitude=\"46\" Longitude=\"12\"/>"
        "</Georeference></RasterTile>"
        "<RasterTile RelFilePath=\"b.png\" GlobalXMin=\"200\" GlobalXMax=\"399\" GlobalYMin=\"0\" GlobalYMax=\"99\">"
        "<Georeference Typ=\"0\"/></RasterTile>"
        "<VectorTile RelFilePath=\"c.dxf\"/></MultiMap>");
    // What a loader, a render and a conversion read; the missing parts are added as read.
    const auto ReadAll = [](IXMLKartivaMap* Root) {
        QStringList Seen;
        Seen << Root->Get_Name() << Root->Get_Options()->Get_opt_copyright()
             << Root->Get_DefaultSyle()->Get_background() << Root->Get_DefaultSyle()->Get_style_Line()->Get_LineColor()
             << QString::number(Root->Get_DefaultSyle()->Get_style_Text()->Get_FontSize());
        const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
        for (int m = 0; m < Maps->GetCount(); ++m) {
            const ComPtr<IXMLMap> Map = Maps->Get_Item(m);
            Seen << Map->Get_Directory() << QString::number(Map->Get_MapWidth())
                 << QString::number(Map->Get_ScaleOptions()->Get_zoom_unit()->Get_MeterPerPixel())
                 << QString::number(Map->Get_FromDate());
            const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
            for (int t = 0; t < Tiles->GetCount(); ++t) {
                const ComPtr<IXMLRasterTile> Tile = Tiles->Get_Item(t);
                int32_t X0, X1, Y0, Y1;
                Tile->GetBounds(X0, X1, Y0, Y1);
                Seen << Tile->Get_RelFilePath() << QString::number(X0) << QString::number(X1) << QString::number(Y1);
                const ComPtr<IXMLGeoReference> Geo = Tile->Get_Georeference();
                Seen << QString::number(Geo->Get_Typ());
                const ComPtr<IXMLGeo_pointList> Points = Geo->Get_geo_point();
                for (int p = 0; p < Points->GetCount(); ++p) {
                    int64_t Typ, PX, PY;
                    double X, Y, Z, Lat, Lon;
                    // Fills the point's cache and, for the attributes missing in Body, adds them,
                    // so it is one of the places where the threads compete.
                    Points->Get_Item(p)->GetValues(Typ, PX, PY, X, Y, Z, Lat, Lon);
                    Seen << QString::number(PX) << QString::number(PY) << QString::number(X) << QString::number(Z)
                         << QString::number(Lat) << QString::number(Lon);
                }
                Seen << QString::number(Geo->Get_TileSection()->GetCount());
            }
            // Relies on the one vector tile in Body: this list answers an index past the end with
            // an empty pointer, which would be dereferenced here.
            const ComPtr<IXMLVectorTile> Vector = Map->Get_VectorTile()->Get_Item(0);
            Seen << Vector->Get_RelFilePath() << Vector->Get_Style()->Get_style_Area()->Get_FillColor()
                 << QString::number(Vector->Get_Georeference()->Get_geo_point()->GetCount());
        }
        return Seen.join(u'|');
    };

    // The reference run on a single thread. Its XML must be taken after ReadAll, since it has to
    // include the parts that the reads added.
    const ComPtr<IXMLKartivaMap> Alone = Parsed(Body);
    const QString ExpectedValues = ReadAll(Alone.Get());
    const QString ExpectedXml = Alone->GetXML();
    // Without added parts the threads would merely read, and the comparison below would prove
    // nothing about concurrent additions.
    ASSERT_NE(ExpectedXml, Parsed(Body)->GetXML()); // the reads did add parts

    // A collision depends on timing, so many short rounds are run: 400 rounds with 4 readers make
    // 1600 readings.
    constexpr int kRounds = 400;
    constexpr int kThreads = 4;
    for (int Round = 0; Round < kRounds; ++Round) {
        // A fresh document per round, because after the first complete reading nothing is missing
        // any more and the caches are filled.
        const ComPtr<IXMLKartivaMap> Shared = Parsed(Body);
        // Holds the threads until the last one has started, so that they reach the first missing
        // part at about the same time.
        std::latch Start(kThreads);
        // Sized beforehand with one slot per thread. No two threads write the same element, so no
        // lock is needed, and the vector must not grow while they run.
        std::vector<QString> Values(kThreads);
        std::vector<std::thread> Readers;
        for (int i = 0; i < kThreads; ++i)
            Readers.emplace_back([&, i] {
                Start.arrive_and_wait();
                // An exception that leaves a thread function ends the whole process. Stored as
                // text it becomes an ordinary mismatch that names the round and the reader.
                try {
                    Values[size_t(i)] = ReadAll(Shared.Get());
                } catch (const Exception& E) {
                    Values[size_t(i)] = E.Message();
                }
            });
        // All threads are joined before the first ASSERT. An ASSERT returns from the test at once,
        // and destroying a thread that is still joinable would terminate the program.
        for (std::thread& T : Readers)
            T.join();
        for (int i = 0; i < kThreads; ++i)
            ASSERT_EQ(Values[size_t(i)].toStdString(), ExpectedValues.toStdString()) << "round " << Round << ", reader " << i;
        // Equal text means that each missing part was added once and in the place where a single
        // reader puts it; a part added twice would lengthen the XML.
        ASSERT_EQ(Shared->GetXML().toStdString(), ExpectedXml.toStdString()) << "round " << Round;
    }
}

TEST(KartivaMapSchema, Lists)
{
    const ComPtr<IXMLMap> Map = NewKartivaMap()->Get_MultiMap()->Add();
    const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
    Tiles->Add()->Set_RelFilePath(QStringLiteral("a.png"));
    Tiles->Add()->Set_RelFilePath(QStringLiteral("b.png"));
    // Inserting at 0 moves the others up: the list is now new.png, a.png, b.png, so b.png is found
    // at index 2.
    const ComPtr<IXMLRasterTile> First = Tiles->Insert(0);
    First->Set_RelFilePath(QStringLiteral("new.png"));
    EXPECT_EQ(Tiles->Get_Item(0).Get(), First.Get());
    EXPECT_EQ(Tiles->Get_Item(2)->Get_RelFilePath(), QStringLiteral("b.png"));
    // An index equal to the count appends, here 3. Index 9 is out of range and raises without
    // adding anything, which the count of 4 below confirms.
    EXPECT_EQ(Tiles->Insert(3)->Get_RelFilePath(), QString()); // at the end
    EXPECT_EQ(ErrorOf([&] { Tiles->Insert(9); }), QStringLiteral("List index out of bounds (9)"));

    // Items of one name only; the items stay usable after they left the list.
    EXPECT_EQ(Tiles->GetCount(), 4);
    // Remove returns the index the item had, and -1 once it is no longer in the list.
    EXPECT_EQ(Tiles->Remove(First.Get()), 0);
    EXPECT_EQ(Tiles->Remove(First.Get()), -1);
    EXPECT_EQ(First->Get_RelFilePath(), QStringLiteral("new.png"));
    // After new.png has left, index 0 is a.png; deleting it makes b.png the first item.
    Tiles->Delete(0);
    EXPECT_EQ(Tiles->Get_Item(0)->Get_RelFilePath(), QStringLiteral("b.png"));
    EXPECT_EQ(Map->Get_ScaleOptions()->Get_Scale(), 1); // other children untouched

    // Get_Item past the end: the vector-tile list answers none, the others fail.
    const ComPtr<IXMLKartivaMap> Two = Parsed(QStringLiteral(
        "<MultiMap><RasterTile/><RasterTile/><VectorTile/><VectorTile/><WebTile/><WebTile/>"
        "<RasterTile><Georeference><geo_point/><geo_point/><TileSection/><TileSection/></Georeference></RasterTile>"
        "</MultiMap><MultiMap/>"));
    const ComPtr<IXMLMap> M = Two->Get_MultiMap()->Get_Item(0);
    // The third raster tile stands behind the web tiles in the XML but has index 2, since a list
    // counts items of its own name and skips the siblings between them.
    const ComPtr<IXMLGeoReference> G = M->Get_RasterTile()->Get_Item(2)->Get_Georeference();
    EXPECT_EQ(M->Get_RasterTile()->GetCount(), 3);
    EXPECT_FALSE(M->Get_VectorTile()->Get_Item(2));
    EXPECT_FALSE(M->Get_VectorTile()->Get_Item(7));
    // A negative index raises even in the list that is lenient past the end.
    EXPECT_EQ(ErrorOf([&] { M->Get_VectorTile()->Get_Item(-1); }), QStringLiteral("List index out of bounds (-1)"));
    // The calls are kept as functions and run inside ErrorOf, so each error is caught for its own
    // row and reported with the list's name.
    const std::pair<const char*, std::function<void()>> failing[] = {
        {"MultiMap", [&] { Two->Get_MultiMap()->Get_Item(2); }},
        {"RasterTile", [&] { M->Get_RasterTile()->Get_Item(3); }},
        {"WebTile", [&] { M->Get_WebTile()->Get_Item(2); }},
        {"geo_point", [&] { G->Get_geo_point()->Get_Item(2); }},
        {"TileSection", [&] { G->Get_TileSection()->Get_Item(-1); }},
    };
    for (const auto& [Name, Call] : failing)
        EXPECT_TRUE(ErrorOf(Call).startsWith(QStringLiteral("List index out of bounds"))) << Name;

    // Points and tile sections are children of the same element; clearing one list must leave the
    // two sections of the other.
    G->Get_geo_point()->Clear();
    EXPECT_EQ(G->Get_geo_point()->GetCount(), 0);
    EXPECT_EQ(G->Get_TileSection()->GetCount(), 2);
}

// Any node keeps its whole document; the last reference frees every object.
TEST(KartivaMapSchema, DocumentLife)
{
    // The count covers the whole process, so the test compares with its starting value instead of
    // expecting 0.
    const long Before = platform::com::LiveObjectCount().load();
    // Declared outside the block, so that it is the one reference left when the block ends.
    ComPtr<IXMLGeo_point> Point;
    {
        const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
        Point = Root->Get_MultiMap()->Add()->Get_RasterTile()->Add()->Get_Georeference()->Get_geo_point()->Add();
        // Takes the sub-map, and with it the point's ancestors, out of the list while Point still
        // refers to a node below it.
        Root->Get_MultiMap()->Clear();
    }
    EXPECT_GT(platform::com::LiveObjectCount().load(), Before);
    // The detached point must still accept and return values, and still reach the owner document
    // although Root has been released.
    Point->Set_Latitude(48.5);
    EXPECT_EQ(Point->Get_Latitude(), 48.5);
    EXPECT_EQ(Point->GetOwnerDocument()->GetDocumentElement()->GetNodeName(), QStringLiteral("KartivaMap"));
    // Releasing the last reference must bring the count back exactly. Nodes and document that kept
    // each other alive would leave it higher.
    Point = nullptr;
    EXPECT_EQ(platform::com::LiveObjectCount().load(), Before);
}

// Created, saved and loaded again under the German user locale, every value is the same;
// the file is well-formed XML in the XML Schema namespace, without encoding declaration.
TEST(KartivaMapSchema, SaveAndLoadRoundTrip)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    // The umlaut-like letter ß tests the encoding of the file and the ampersand its escaping.
    Root->Set_Name(QStringLiteral("Großglockner & Umgebung"));
    Root->Get_Options()->Set_opt_transparent(true);
    Root->Get_Options()->Set_opt_defaultscale(25000);
    Root->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(32633);
    Root->Get_DefaultSyle()->Get_style_Point()->Set_Size(2.75);
    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
    Map->Set_Directory(QStringLiteral("Kacheln/"));
    Map->Set_FromDate(LocalDateTime(2007, 5, 1, 12, 0, 0));
    Map->Set_MapWidth(4000);
    Map->Get_ScaleOptions()->Get_zoom_unit()->Set_MeterPerPixel(0.125);
    const ComPtr<IXMLGeo_point> Point = Map->Get_RasterTile()->Add()->Get_Georeference()->Get_geo_point()->Add();
    Point->Set_X(446123.25);
    // 47.0742567891234 has exactly 15 significant digits, as many as the writer keeps, so it can
    // be compared for equality after loading. A value with more digits could come back rounded.
    Point->Set_Latitude(47.0742567891234);
    Point->Set_Longitude(-12.6951);
    Point->Set_PixelY(-3);
    const ComPtr<IXMLGeo_area> Section = Map->Get_VectorTile()->Add()->Get_Georeference()->Get_TileSection()->Add();
    Section->Set_RotateX(-0.0001);
    // Larger than 32 bits can hold, to show that the pixel limits of a section survive the file at
    // full width.
    Section->Set_Bottom(1234567890123LL);

    // Removes the folder and the saved file when the test ends, including an early return.
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("Alpen.kor"));
    Root->GetOwnerDocument()->SaveToFile(File);
    QFile Saved(File);
    ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
    // The declaration closes right after the version, so no encoding is named; XML then defaults
    // to UTF-8, which the name with ß depends on.
    EXPECT_TRUE(Saved.readLine().startsWith("<?xml version=\"1.0\"?>"));

    // Passes the folder without a trailing slash; the description is expected to add it.
    const ComPtr<IXMLKartivaMap> Back = GetKartivaMap(LoadXMLDocument(File).Get(), Dir.path());
    ASSERT_TRUE(Back);
    EXPECT_EQ(Back->Get_Directory(), Dir.path() + u'/');
    EXPECT_EQ(Back->Get_Name(), QStringLiteral("Großglockner & Umgebung"));
    EXPECT_TRUE(Back->Get_Options()->Get_opt_transparent());
    EXPECT_EQ(Back->Get_Options()->Get_opt_defaultscale(), 25000);
    EXPECT_EQ(Back->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG(), 32633);
    EXPECT_EQ(Back->Get_DefaultSyle()->Get_style_Point()->Get_Size(), 2.75);
    const ComPtr<IXMLMap> M = Back->Get_MultiMap()->Get_Item(0);
    EXPECT_EQ(M->Get_Directory(), QStringLiteral("Kacheln/"));
    // Compared with the getter of the original, so both sides went through the same text
    // conversion. ToDate was never set and reads as 0 from its empty attribute.
    EXPECT_EQ(M->Get_FromDate(), Map->Get_FromDate());
    EXPECT_EQ(M->Get_ToDate(), 0);
    EXPECT_EQ(M->Get_MapWidth(), 4000);
    EXPECT_EQ(M->Get_ScaleOptions()->Get_zoom_unit()->Get_MeterPerPixel(), 0.125);
    const ComPtr<IXMLGeo_point> P = M->Get_RasterTile()->Get_Item(0)->Get_Georeference()->Get_geo_point()->Get_Item(0);
    EXPECT_EQ(P->Get_X(), 446123.25);
    EXPECT_EQ(P->Get_Latitude(), 47.0742567891234);
    EXPECT_EQ(P->Get_Longitude(), -12.6951);
    EXPECT_EQ(P->Get_PixelY(), -3);
    const ComPtr<IXMLGeo_area> S = M->Get_VectorTile()->Get_Item(0)->Get_Georeference()->Get_TileSection()->Get_Item(0);
    EXPECT_EQ(S->Get_RotateX(), -0.0001);
    // Never set in this test: the 1 is the creation value, which has to survive the file like the
    // values set above.
    EXPECT_EQ(S->Get_ScaleY(), 1);
    EXPECT_EQ(S->Get_Bottom(), 1234567890123LL);
    EXPECT_EQ(S->Get_geo_point()->Get_Typ(), 2);

    // Comes after the value checks because the skip returns from the test; without the tool the
    // round trip itself has still been verified.
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    // With --noout a well-formed file produces no output, so an empty text is the success case.
    EXPECT_EQ(RunXmlLint({QStringLiteral("--noout"), File}), QString());
    const QString Ns = QString::fromLatin1(SKartivaMapNamespace);
    EXPECT_EQ(RunXmlLint({QStringLiteral("--xpath"), QStringLiteral("namespace-uri(/*)"), File}), Ns);
    // An unprefixed name in XPath matches elements without a namespace, hence the test by
    // local-name. It looks at the first child of the sub-map, since nested elements must inherit
    // the namespace too.
    EXPECT_EQ(RunXmlLint({QStringLiteral("--xpath"), QStringLiteral("namespace-uri(/*/*[local-name()='MultiMap']/*[1])"), File}), Ns);
    // Counts the elements outside the namespace over the whole file, so one element created
    // without it is enough to fail.
    EXPECT_EQ(RunXmlLint({QStringLiteral("--xpath"), QStringLiteral("count(//*[namespace-uri()!='%1'])").arg(Ns), File}),
              QStringLiteral("0"));
}

TEST(KartivaMapSchema, PureConversions)
{
    // Null and an unassigned Variant both give the default; a present value wins over it.
    EXPECT_EQ(VarToWideStrDef(Variant::Null(), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(VarToWideStrDef(Variant(), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(VarToWideStrDef(Variant(QStringLiteral("x")), QStringLiteral("d")), QStringLiteral("x"));
    EXPECT_EQ(VarToIntDef0(Variant::Null()), 0);
    EXPECT_EQ(VarToIntDef0(Variant(QStringLiteral("-42"))), -42);
    // The zero default covers a missing value, not a malformed one: "4x" raises.
    EXPECT_EQ(ErrorOf([] { VarToIntDef0(Variant(QStringLiteral("4x"))); }), QStringLiteral("'4x' is not a valid integer value"));
    EXPECT_FALSE(VarToBoolDef0(Variant::Null()));
    EXPECT_TRUE(VarToBoolDef0(Variant(QStringLiteral("True"))));
    // Point and comma both work as decimal separator. Text that cannot be read gives 0 without an
    // error, and so does "1.000,5", because grouping is not understood.
    const std::pair<const char*, double> floats[] = {{"1.5", 1.5}, {"1,5", 1.5}, {"", 0}, {"x", 0}, {"1.000,5", 0}};
    for (const auto& [Text, Value] : floats)
        EXPECT_EQ(VarToFloatAnySeparator(Variant(QString::fromLatin1(Text))), Value) << Text;
    // The kind passed in selects the text layout. vxDate puts the month first, so "05/01/2007" is
    // 1 May; the ISO text is read with vxIsoDateTime but gives 0 with vxDateTime.
    EXPECT_EQ(VarToDateDef0(Variant(QStringLiteral("05/01/2007")), vxDate), LocalDateTime(2007, 5, 1, 0, 0, 0));
    EXPECT_EQ(VarToDateDef0(Variant(QStringLiteral("2007-05-01T12:00:00Z")), vxIsoDateTime), LocalDateTime(2007, 5, 1, 12, 0, 0));
    EXPECT_EQ(VarToDateDef0(Variant(QStringLiteral("2007-05-01T12:00:00Z")), vxDateTime), 0);
    EXPECT_EQ(VarToDateDef0(Variant(QStringLiteral("13/45/2007")), vxDate), 0);
    EXPECT_EQ(BoolToXMLVariant(true).AsString(), QStringLiteral("1"));
    // The date 0 becomes empty text, the same rule that leaves an empty FromDate in DateTexts.
    EXPECT_EQ(DateToXMLVariant(0).AsString(), QString());
}
