// The map view through the report engine over the kit's raster map, drawn by the real map
// library and its raster module on a recording canvas: the section from the page's
// picture views, the presentation's positions and included coordinates, the project
// preference, the margin, the size limit with its back-factor, markers and captions, the
// script's coordinate methods and the placeholder.
//
// The kit's map is one picture of 300 x 100 pixels on plate carrée from 10.9 to 11.2
// degrees east and 47.5 down to 47.4 degrees north: 1000 map pixels a degree both ways, so
// where a position lands on a fitted section follows from plain proportions.

#include "common/graphics/KorGraphicCodecs.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "model/mapentries/MapEntry.h"
#include "modules/report/OrvelaReportObjects.h"
#include "modules/report/tests/MapTestSupport.h"
#include "modules/report/tests/ReportTestAlbums.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/imaging/RecordingGraphics.h"
#include "platform/registry/Registry.h"
#include "platform/report/Report.h"
#include "platform/report/ReportDataSets.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>

using namespace OrvelaReportObjects;
using namespace platform::report;
using KorReportObjects::TKorCaption;
using KorReportObjects::TKorGraphicView;
using reporttest::TKitAlbums;
using reporttest::TKitContent;

namespace {

// Prepares small reports with one map view, draws them on a device that records paint calls, and
// reads those calls back as marker centres, pens, captions and image boxes. The fixture plays the
// output: its handlers answer from members such as pictures, presentation and dpi, and note each
// map request in names, boxes and projects. A typical test fills those members, builds a view,
// passes it through ReportWith and Calls, and compares the result with what Fitted computes. The
// handlers are set through free functions and capture the fixture, so TearDown has to take them
// back.
struct TPoint {
    double X, Y;
};

// One row of named values.
class TOneRow : public DataSet {
public:
    TOneRow() : DataSet(QStringLiteral("TfrxUserDataSet")) {}
    std::unique_ptr<Component> Clone() const override { return std::make_unique<TOneRow>(*this); }
    // FieldCount and FieldName go by the order of this list, Value by the first entry whose name
    // matches.
    std::vector<std::pair<QString, Variant>> Row;
    // Open and First clear eof_ and the first Next sets it, so a loop that runs until Eof sees the
    // row exactly once.
    void Open() override { open_ = true, eof_ = false; }
    void Close() override { open_ = false; }
    bool Active() const override { return open_; }
    void First() override { eof_ = false; }
    void Next() override { eof_ = true; }
    bool Eof() const override { return eof_; }
    int FieldCount() const override { return int(Row.size()); }
    QString FieldName(int i) const override { return Row.at(size_t(i)).first; }
    Variant Value(const QString& f) const override
    {
        // Names match without regard to case. An unknown name throws, so a misspelt field in a
        // template does not pass for an empty one.
        for (const auto& [name, value] : Row)
            if (name.compare(f, Qt::CaseInsensitive) == 0)
                return value;
        throw EReportError(QStringLiteral("no field ") + f);
    }
    void SetMasterValues(const std::vector<std::pair<QString, Variant>>&) override {}

private:
    bool open_ = false, eof_ = false;
};

// Centres of the marker paths ("path x,y,w,h pen ...") and their pens.
struct TMarker {
    double X, Y;
    int W, H;
    QString Pen;
};

std::vector<TMarker> Markers(const QStringList& Calls)
{
    // Only paths with a box in whole numbers and a pen match. The position may be negative, for a
    // marker that starts left of or above the page; the size may not.
    static const QRegularExpression re(QStringLiteral("^path (-?\\d+),(-?\\d+),(\\d+),(\\d+) pen (\\S+)"));
    std::vector<TMarker> out;
    for (const QString& c : Calls) {
        const QRegularExpressionMatch m = re.match(c);
        // Dividing by 2.0 keeps the half pixel of an odd size: "path 62,252,15,15" has its centre
        // at 69.5, 259.5, where whole-number division would give 69, 259.
        if (m.hasMatch())
            out.push_back({m.captured(1).toInt() + m.captured(3).toInt() / 2.0,
                           m.captured(2).toInt() + m.captured(4).toInt() / 2.0, m.captured(3).toInt(),
                           m.captured(4).toInt(), m.captured(5)});
    }
    return out;
}

// The blank after Op makes it match the whole first word of a call, not the start of a longer one.
// The calls keep their order, so last() is what was painted on top.
QStringList Only(const QStringList& Calls, const QString& Op)
{
    QStringList out;
    for (const QString& c : Calls)
        if (c.startsWith(Op + u' '))
            out << c;
    return out;
}

// Where a position lands when the box (minLon, minLat)-(maxLon, maxLat) is fitted into a
// rendering of W x H pixels with the margin, keeping the map's proportions.
TPoint Fitted(double Lat, double Lon, double MinLat, double MinLon, double MaxLat, double MaxLon, double W, double H,
              double Margin)
{
    // The smaller of the two scales wins, so the whole box fits inside the margins. For a box of
    // 0.16 x 0.04 degrees in 600 x 300 with margin 20, the width allows 560 / 0.16 = 3500 pixels a
    // degree and the height 260 / 0.04 = 6500; 3500 is used.
    const double s = std::min((W - 2 * Margin) / (MaxLon - MinLon), (H - 2 * Margin) / (MaxLat - MinLat));
    // The box's centre lands on the rendering's centre. Latitude grows upwards but pixel rows grow
    // downwards, hence the minus: at 3500 pixels a degree, a position 0.02 degrees south of the
    // centre is 70 rows below it.
    return {W / 2 + (Lon - (MinLon + MaxLon) / 2) * s, H / 2 - (Lat - (MinLat + MaxLat) / 2) * s};
}

class MapViewTest : public ::testing::Test {
protected:
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    // Declared before the interface pointers. Members are destroyed in reverse order, so a pointer
    // that is still set lets go of its object before this list is destroyed.
    std::vector<std::unique_ptr<TModuleLibrary>> libraries;
    TKitContent kit;
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IMapEntry> entry;
    ComPtr<IMapObject> map;

    // What the handlers answer and what they were asked.
    struct TPicture {
        double Lat, Lon;
        Variant Project;
    };
    std::map<QString, TPicture> pictures; // by Source
    // Answers the request for the presentation's positions as latitude, longitude and caption; a
    // null caption gives a marker in the view's default colour.
    TCoordinateArray presentation;
    // Zero answers that no resolution is known yet, and the margin then stays at its smallest size
    // of 20 pixels.
    int dpi = 0;
    // When false the request is still noted but Map is left as it came, which leads the view to
    // its placeholder.
    bool giveMap = true;
    // The three lists grow together, one entry a request, so the same index in each belongs to the
    // same request and their size counts the requests.
    QList<Variant> projects;
    QList<TMapBox> boxes;
    QStringList names;

    void SetUp() override
    {
        // The map libraries, the picture codecs and the report classes are registered before a map
        // object is made or a template names a class.
        reporttest::RegisterMapLibraries(libraries);
        RegisterKorGraphicCodecs();
        RegisterOrvelaReportObjects(ObjectRegistry::Global());

        album = albums.NewKitAlbum(QStringLiteral("Karte.ova"), kit);
        // A failed assertion leaves SetUp here and the test body is skipped, but TearDown still
        // runs. It therefore has to work with null pointers and with handlers that were never set.
        ASSERT_TRUE(album);
        // The filter is set on the clone, not on the collection the album hands out, and First
        // comes after it, so albumMap is the kit's own map, found by its Identifier.
        ComPtr<IOrvelaMaps> maps = album->GetMaps()->Clone(WordFalse);
        maps->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(kit.Map)));
        ComPtr<IOrvelaMap> albumMap = maps->First();
        ASSERT_TRUE(albumMap);
        entry = TMapEntryImpl::CreateFromAlbumMap(albumMap.Get(), nullptr);
        map = entry->GetMapObject();
        ASSERT_TRUE(map);

        SetPicturePositionHandler([this](const QString& Source, double& Lat, double& Lon, bool& Found) {
            auto it = pictures.find(Source);
            // Found is written either way, so an unknown source gives a clear no; Lat and Lon then
            // keep the caller's values.
            Found = it != pictures.end();
            if (Found) {
                Lat = it->second.Lat;
                Lon = it->second.Lon;
            }
        });
        SetObjectAttributeHandler([this](const QString& Name, const Variant& Source, Variant& Value) {
            auto it = pictures.find(Source.AsString());
            // Other attributes and unknown sources leave Value as it came in.
            if (Name == u"ProjectId" && it != pictures.end())
                Value = it->second.Project;
        });
        SetPresentationPositionsHandler([this](TCoordinateArray& Positions) { Positions = presentation; });
        SetMapHandler([this](const TKorMapView&, ComPtr<IMapObject>& Map, const QString& Name, const TMapBox& Box,
                             const Variant& Project) {
            // The request is noted before giveMap is looked at, so a refused map counts as asked
            // for too.
            names << Name;
            boxes << Box;
            projects << Project;
            if (giveMap)
                Map = map;
        });
        SetOutputResolutionHandler([this](int& H, int& V) { H = V = dpi; });
    }

    void TearDown() override
    {
        // The handlers hold this fixture's address. Left in place, they would be called with a
        // destroyed fixture by the next report that draws.
        SetPicturePositionHandler(nullptr);
        SetObjectAttributeHandler(nullptr);
        SetPresentationPositionsHandler(nullptr);
        SetMapHandler(nullptr);
        SetOutputResolutionHandler(nullptr);
        ReleaseSharedCoordConv();
        // The map goes before the entry it came from, the entry before the album, and the albums
        // are closed once these references are gone.
        map.Reset();
        entry.Reset();
        album.Reset();
        albums.CloseAll();
    }

    // A report of one page without margins; the map view "Karte1" and picture views named
    // Bild1, Bild2, ... with the given sources in a title band.
    static std::unique_ptr<Report> ReportWith(std::unique_ptr<TKorMapView> Map, const QStringList& Sources = {},
                                              const QString& Script = {})
    {
        auto report = std::make_unique<Report>();
        ReportPage& page = report->AddPage();
        // Without margins, and with the band at the top, a view's Left and Top are also its
        // position on the page, which the expected coordinates rely on.
        page.LeftMargin = page.TopMargin = page.RightMargin = page.BottomMargin = 0;
        auto band = std::make_unique<Band>(BandType::ReportTitle);
        band->Name = QStringLiteral("Title");
        band->Height = 1000;
        for (int i = 0; i < Sources.size(); ++i) {
            auto v = std::make_unique<TKorGraphicView>();
            v->Name = QStringLiteral("Bild%1").arg(i + 1);
            v->Left = 10 * i;
            // The picture views lie below the map view, which ends at row 340 in a 600 x 300 case,
            // and still inside the band's height of 1000.
            v->Top = 900;
            v->Width = v->Height = 5;
            v->Source = Sources[i];
            v->Caption.Value = QStringLiteral("Bild %1").arg(i + 1);
            // FontColor keeps red in its lowest byte, while recorded pens read #AARRGGBB, so this
            // value shows up as #FFFF0000.
            v->Caption.Font.FontColor = 0x0000FF; // red
            band->Objects.push_back(std::move(v));
        }
        // The band takes over the view, so a test has to set the view's properties before it hands
        // the pointer to ReportWith.
        band->Objects.push_back(std::move(Map));
        page.Bands.push_back(std::move(band));
        report->ScriptText = Script;
        return report;
    }

    static std::unique_ptr<TKorMapView> MapView(double W, double H)
    {
        auto v = std::make_unique<TKorMapView>();
        v->Name = QStringLiteral("Karte1");
        // The tests add these 50 and 40 to a position inside the map to get the recorded page
        // position.
        v->Left = 50;
        v->Top = 40;
        v->Width = W;
        v->Height = H;
        return v;
    }

    // The calls of page 0 after preparing a copy read back from the template's bytes.
    static QStringList Calls(Report& R)
    {
        Report copy;
        copy.LoadFromBytes(R.SaveToBytes());
        // ASSERT_TRUE needs a function that returns void, so a failed preparation is only reported
        // here and the code goes on.
        EXPECT_TRUE(copy.PrepareReport());
        const PreparedPage& page = copy.Prepared().Page(0);
        platform::imaging::RecordingDevice device(int(page.Width), int(page.Height));
        QPainter painter(&device);
        // Scale 1 and offset 0 make recorded coordinates equal to page units. The page is 1000
        // units of band high at the least, so the whole map view is on the device.
        page.Draw(painter, 1, 1, 0, 0);
        painter.end();
        return device.Calls();
    }
};

TEST(MapViewSizes, RenderSizeAndMargin)
{
    // A side over 7022 pixels brings both sides down by one factor, which Back returns: 8000 x
    // 4000 becomes 7022 x 3511. A side of exactly 7022 stays as it is, 7023 does not. Sizes under
    // the limit are only rounded, 640.4 x 480.6 to 640 x 481, with a factor of 1.
    struct Case {
        double DX, DY;
        int W, H;
        double Back;
    } cases[] = {{8000, 4000, 7022, 3511, 8000.0 / 7022}, {7022, 100, 7022, 100, 1.0}, {100, 7023, 100, 7022, 7023.0 / 7022},
                 {640.4, 480.6, 640, 481, 1.0}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        double back = 0;
        MapRenderSize(c.DX, c.DY, w, h, back);
        EXPECT_EQ(w, c.W) << c.DX;
        EXPECT_EQ(h, c.H) << c.DX;
        EXPECT_DOUBLE_EQ(back, c.Back) << c.DX;
    }
    // Ten millimetres at 300 dots an inch are 10 x 300 / 25.4 = 118.1 pixels, rounded to 118. The
    // margin is never smaller than 20 pixels times the scale, and without a usable resolution that
    // floor is the result: 1.26 x 20 = 25.2 gives 25.
    EXPECT_EQ(MapMarginPixels(1, 10, 300, true), 118);
    EXPECT_EQ(MapMarginPixels(7, 10, 300, true), 140);   // 20 x scale is larger
    EXPECT_EQ(MapMarginPixels(1, 10, 0, true), 20);      // before the first save
    EXPECT_EQ(MapMarginPixels(1.26, 10, 300, false), 25); // no resolution handler
}

TEST_F(MapViewTest, SectionFromThePagesPicturesWithMarkersAndCaptions)
{
    pictures[QStringLiteral("pi:1")] = {47.42, 10.95, Variant::Null()};
    pictures[QStringLiteral("pi:2")] = {47.46, 11.11, Variant::Null()};
    auto view = MapView(600, 300);
    // No view is called "Fehlt": a name that is not on the page must add neither a marker nor an
    // error.
    view->Images = {QStringLiteral("Bild1"), QStringLiteral("Bild2"), QStringLiteral("Fehlt")};
    view->ShowOptions = soMarker | soCaption;
    view->DefaultCaptionColor = 0xFF00FF00;
    // A drawn coordinate inside the section, and one outside it that is skipped.
    view->DrawCoordinate(47.44, 11.0, nullptr);
    // In the fitted section this position would be at 860, -25, outside the 600 x 300 view.
    view->DrawCoordinate(47.49, 11.19, nullptr);
    view->Map = QStringLiteral("Kapitel 1");
    const QStringList calls = Calls(*ReportWith(std::move(view), {QStringLiteral("pi:1"), QStringLiteral("pi:2")}));

    ASSERT_EQ(names, QStringList{QStringLiteral("Kapitel 1")});
    // The box comes from the two pictures alone. The drawn coordinate at 11.19 degrees does not
    // widen it; only included ones would.
    EXPECT_DOUBLE_EQ(boxes[0].minX, 10.95);
    EXPECT_DOUBLE_EQ(boxes[0].maxX, 11.11);
    EXPECT_DOUBLE_EQ(boxes[0].minY, 47.42);
    EXPECT_DOUBLE_EQ(boxes[0].maxY, 47.46);
    EXPECT_TRUE(projects[0].IsNull());

    // The map drawn over the view, then one marker per position, the drawn one last.
    const QStringList images = Only(calls, QStringLiteral("image"));
    ASSERT_FALSE(images.isEmpty());
    EXPECT_EQ(images.last(), QStringLiteral("image 50,40,600,300"));
    const std::vector<TMarker> markers = Markers(calls);
    ASSERT_EQ(markers.size(), 3u) << qPrintable(calls.join(u'\n'));
    const double margin = 20;
    // With 3500 pixels a degree these are 20, 220 and 580, 80 for the pictures and 195, 150 for
    // the drawn coordinate.
    const TPoint expected[] = {Fitted(47.42, 10.95, 47.42, 10.95, 47.46, 11.11, 600, 300, margin),
                               Fitted(47.46, 11.11, 47.42, 10.95, 47.46, 11.11, 600, 300, margin),
                               Fitted(47.44, 11.0, 47.42, 10.95, 47.46, 11.11, 600, 300, margin)};
    for (size_t i = 0; i < 3; ++i) {
        // The view's offset is added to the fitted position. The tolerance of one pixel covers the
        // recorded box being in whole numbers.
        EXPECT_NEAR(markers[i].X, 50 + expected[i].X, 1.0) << i;
        EXPECT_NEAR(markers[i].Y, 40 + expected[i].Y, 1.0) << i;
        EXPECT_EQ(markers[i].W, 15);
        EXPECT_EQ(markers[i].H, 15);
    }
    // Pens: the caption's text colour, else the default colour; 4 pixels wide.
    EXPECT_EQ(markers[0].Pen, QStringLiteral("#FFFF0000/4"));
    // This position was drawn with a null caption and so has no text colour of its own.
    EXPECT_EQ(markers[2].Pen, QStringLiteral("#FF00FF00/4"));
    // Captions at their points, moved by half a marker.
    const QStringList texts = Only(calls, QStringLiteral("text"));
    // The second caption is near the right edge: it wraps in the room left to it.
    ASSERT_EQ(texts.size(), 3) << qPrintable(calls.join(u'\n'));
    EXPECT_TRUE(texts[0].contains(u"\"Bild")) << qPrintable(texts[0]);
    // The caption would start at 630 + 7.5 and the view ends at 650, which leaves about 12 pixels.
    // "Bild 2" breaks into two recorded texts there.
    EXPECT_TRUE(texts[1].contains(u"\"Bild\"")) << qPrintable(texts[1]);
    EXPECT_TRUE(texts[2].contains(u"\"2\"")) << qPrintable(texts[2]);
    const QStringList parts = texts[0].section(u' ', 1, 1).split(u',');
    EXPECT_NEAR(parts[0].toDouble(), markers[0].X + 7.5, 2.0) << qPrintable(texts[0]);
    EXPECT_GE(parts[1].toDouble(), markers[0].Y + 7);
}

TEST_F(MapViewTest, LargeViewRendersAtTheLimitAndPlacesMarkersByTheBackFactor)
{
    dpi = 300;
    TKorMapView view;
    view.Width = 8000;
    view.Height = 4000;
    view.Spacing = 50; // 591 pixels at 300 dpi
    // Included coordinates set the section and drawn ones set the markers, so each position is
    // given twice to have a marker on both corners of the box.
    view.IncludeCoordinate(47.41, 10.95);
    view.IncludeCoordinate(47.49, 11.15);
    view.DrawCoordinate(47.41, 10.95, nullptr);
    view.DrawCoordinate(47.49, 11.15, nullptr);
    // The view draws by itself here, without a report. Its Left and Top are not set, so marker
    // positions need no offset.
    platform::imaging::RecordingDevice device(8000, 4000);
    QPainter painter(&device);
    view.Draw(painter, 1, 1, 0, 0);
    painter.end();
    const std::vector<TMarker> markers = Markers(device.Calls());
    ASSERT_EQ(markers.size(), 2u);
    const double back = 8000.0 / 7022;
    for (size_t i = 0; i < 2; ++i) {
        const double lat = i ? 47.49 : 47.41, lon = i ? 11.15 : 10.95;
        // The expectation is fitted in the reduced rendering and then enlarged. The first marker
        // is at 600, 2920 in 7022 x 3511 pixels, which is 683, 3327 in the view. The margin of 591
        // pixels is enlarged along with it.
        const TPoint p = Fitted(lat, lon, 47.41, 10.95, 47.49, 11.15, 7022, 3511, 591);
        EXPECT_NEAR(markers[i].X, p.X * back, 2.0) << i;
        EXPECT_NEAR(markers[i].Y, p.Y * back, 2.0) << i;
    }
    // Rendered at full size the margin would stay 591 pixels: the lowest marker's row tells.
    const TPoint full = Fitted(47.41, 10.95, 47.41, 10.95, 47.49, 11.15, 8000, 4000, 591);
    // A rendering of 8000 x 4000 would put the first marker at 591, 3364, about 92 columns and 37
    // rows away from the reduced one, so a difference above 20 tells the two apart.
    EXPECT_GT(std::max(std::abs(markers[0].X - full.X), std::abs(markers[0].Y - full.Y)), 20);
}

TEST_F(MapViewTest, ProjectPreference)
{
    const Variant none = Variant::Null();
    const Variant p1(int32_t(7)), p2(int32_t(9));
    // The outcome depends on the pictures' order. Pictures without a project are passed over until
    // one has a project; after that, a different project or none clears the preference. So none, 7
    // passes 7, but 7, none passes null.
    struct Case {
        const char* Name;
        std::vector<Variant> Projects;
        bool Prefer;
        Variant Passed;
    } cases[] = {
        {"one project", {p1, p1}, true, p1},
        {"two projects", {p1, p2}, true, none},
        {"none after a project", {p1, none}, true, none},
        {"none before a project", {none, p1}, true, p1},
        {"no preference", {p1, p1}, false, none},
        {"no projects", {none, none}, true, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one fixture, so answers and noted requests of the case before must go,
        // or the count of one request would fail.
        pictures.clear();
        projects.clear();
        QStringList sources;
        for (size_t i = 0; i < c.Projects.size(); ++i) {
            const QString s = QStringLiteral("pc:%1").arg(i + 1);
            pictures[s] = {47.42 + 0.01 * double(i), 11.0, c.Projects[i]};
            sources << s;
        }
        auto view = MapView(300, 200);
        view->Images = {QStringLiteral("Bild1"), QStringLiteral("Bild2")};
        view->PreferProjectMap = c.Prefer;
        Calls(*ReportWith(std::move(view), sources));
        ASSERT_EQ(projects.size(), 1);
        EXPECT_EQ(projects[0].IsNull(), c.Passed.IsNull());
        // The number is compared only where a project is expected, since null is already settled
        // by the line above.
        if (!c.Passed.IsNull()) {
            EXPECT_EQ(projects[0].AsInteger(), c.Passed.AsInteger());
        }
    }
}

TEST_F(MapViewTest, PresentationPositionsByImageBase)
{
    // ibAll ignores NextImages, as its case with 0 still gives two markers. ibNext takes the first
    // NextImages positions, and asking for 3 of 2 gives the 2 there are.
    presentation = {{47.42, 10.95, nullptr}, {47.47, 11.12, nullptr}};
    struct Case {
        TImageBase Base;
        int Next;
        size_t Markers;
    } cases[] = {{TImageBase::ibNone, 3, 0}, {TImageBase::ibAll, 0, 2}, {TImageBase::ibNext, 3, 2},
                 {TImageBase::ibNext, 1, 1}, {TImageBase::ibNext, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Base) * 10 + c.Next);
        boxes.clear();
        auto view = MapView(300, 200);
        view->ImageBase = c.Base;
        view->NextImages = c.Next;
        const QStringList calls = Calls(*ReportWith(std::move(view)));
        EXPECT_EQ(Markers(calls).size(), c.Markers);
        ASSERT_EQ(boxes.size(), 1);
        // A box without positions has its minimum above its maximum. The map is still asked for
        // once in that case, and the handler can tell from the box that there is no section.
        EXPECT_EQ(boxes[0].minX <= boxes[0].maxX, c.Markers > 0);
        if (c.Markers == 2) {
            EXPECT_DOUBLE_EQ(boxes[0].maxX, 11.12);
        }
    }
}

TEST_F(MapViewTest, MarginFromSpacingAtTheOutputResolution)
{
    // A box wider than the view's proportions fits the width: its westmost position sits
    // one margin from the left edge.
    for (const auto& [Dpi, Spacing, Margin] : {std::tuple{300, 10, 118}, std::tuple{0, 10, 20}, std::tuple{72, 2, 20}}) {
        SCOPED_TRACE(Dpi);
        dpi = Dpi;
        auto view = MapView(600, 300);
        view->Spacing = Spacing;
        // The box is 0.26 degrees wide and 0.02 high. With a margin of 118 the width allows 364 /
        // 0.26 = 1400 pixels a degree and the height 3200, so the width decides and the marker is
        // at 50 + 118 = 168.
        view->IncludeCoordinate(47.44, 10.92);
        view->IncludeCoordinate(47.46, 11.18);
        view->DrawCoordinate(47.44, 10.92, nullptr);
        const std::vector<TMarker> markers = Markers(Calls(*ReportWith(std::move(view))));
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_NEAR(markers[0].X, 50 + Margin, 1.0);
    }
}

TEST_F(MapViewTest, ScriptCoordinatesAndTheirReset)
{
    auto view = MapView(600, 300);
    // The reset comes between two drawn coordinates, so only "Neu" may be left. ShowOptions 3 has
    // to switch on markers and captions together, as one of each is expected, and FontColor 255 is
    // red.
    const QString script = QStringLiteral(
        "var c: TKorCaption;\n"
        "begin\n"
        "  Karte1.IncludeCoordinate(47.41, 10.91);\n"
        "  Karte1.IncludeCoordinate(47.49, 11.19);\n"
        "  c := TKorCaption.Create;\n"
        "  c.Value := 'Alt';\n"
        "  Karte1.DrawCoordinate(47.45, 11.0, c);\n"
        "  Karte1.ResetCoordinatesToDraw;\n"
        "  c := TKorCaption.Create;\n"
        "  c.Value := 'Neu';\n"
        "  c.FontColor := 255;\n"
        "  Karte1.DrawCoordinate(47.46, 11.1, c);\n"
        "  Karte1.ShowOptions := 3;\n"
        "end.");
    const QStringList calls = Calls(*ReportWith(std::move(view), {}, script));
    ASSERT_EQ(boxes.size(), 1);
    // ResetCoordinatesToDraw leaves the included coordinates alone, so the box still has its
    // corners from the script.
    EXPECT_DOUBLE_EQ(boxes[0].minX, 10.91);
    EXPECT_DOUBLE_EQ(boxes[0].maxY, 47.49);
    const std::vector<TMarker> markers = Markers(calls);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].Pen, QStringLiteral("#FFFF0000/4"));
    const QStringList texts = Only(calls, QStringLiteral("text"));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(u"\"Neu\""));

    // The included coordinates go too.
    boxes.clear();
    Calls(*ReportWith(MapView(600, 300), {},
                      QStringLiteral("begin\n  Karte1.IncludeCoordinate(47.41, 10.91);\n"
                                     "  Karte1.ResetIncludedCoordinates;\nend.")));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_GT(boxes[0].minX, boxes[0].maxX);
}

TEST_F(MapViewTest, PlaceholderWithoutAMap)
{
    // MAP_EMPTY fitted into the view with its proportions and centred.
    std::unique_ptr<TKorGraphic> empty;
    {
        TKorMapView probe;
        probe.Width = 400;
        probe.Height = 100;
        // In the designer the view draws its placeholder without calling the map handler, which
        // the check on names after this block confirms.
        probe.Designing = true;
        platform::imaging::RecordingDevice device(400, 100);
        QPainter painter(&device);
        probe.Draw(painter, 1, 1, 0, 0);
        painter.end();
        const QStringList images = Only(device.Calls(), QStringLiteral("image"));
        ASSERT_EQ(images.size(), 1);
        // 400 x 100 is wider than the placeholder: full height, centred horizontally.
        const QStringList box = images[0].section(u' ', 1, 1).split(u',');
        EXPECT_EQ(box[1].toInt(), 0);
        EXPECT_EQ(box[3].toInt(), 100);
        EXPECT_NEAR(box[0].toInt() + box[2].toInt() / 2.0, 200, 1);
    }
    EXPECT_TRUE(names.isEmpty()); // the designer asks for no map

    giveMap = false;
    auto view = MapView(300, 300);
    // Without a map there is no section to place a position in, so this coordinate must not give a
    // marker on the placeholder.
    view->DrawCoordinate(47.45, 11.0, nullptr);
    view->Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
    const QStringList calls = Calls(*ReportWith(std::move(view)));
    EXPECT_EQ(names.size(), 1);
    EXPECT_TRUE(Markers(calls).empty());
    const QStringList images = Only(calls, QStringLiteral("image"));
    ASSERT_EQ(images.size(), 1);
    const QStringList box = images[0].section(u' ', 1, 1).split(u',');
    EXPECT_EQ(box[0].toInt(), 50); // taller than wide fits the width
    EXPECT_EQ(box[2].toInt(), 300);
    // The frame may be recorded as single lines or as one rectangle; either will do.
    EXPECT_FALSE(Only(calls, QStringLiteral("line")).isEmpty() && Only(calls, QStringLiteral("rect")).isEmpty());

    // Without the output's handlers there is nothing to ask.
    SetMapHandler(nullptr);
    names.clear();
    EXPECT_EQ(Only(Calls(*ReportWith(MapView(300, 300))), QStringLiteral("image")).size(), 1);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(MapViewTest, TemplateKeepsEveryProperty)
{
    auto view = MapView(320, 240);
    view->Map = QStringLiteral("Immer Fragen");
    // The blank in "Bild 2" checks that a name is stored as one list entry and not split.
    view->Images = {QStringLiteral("Bild1"), QStringLiteral("Bild 2")};
    view->ShowOptions = soCaption | soCompleteMap;
    view->ImageBase = TImageBase::ibNext;
    view->NextImages = 4;
    // The value is above the largest signed 32-bit number, so it survives only when it is written
    // and read as unsigned.
    view->DefaultCaptionColor = 0x80112233;
    view->Spacing = 12;
    view->ExpandMapSection = 500;
    view->ColorMode = KorReportObjects::TKorColorMode::Grayscale;
    view->PreferProjectMap = false;
    view->Smoothing = true;
    view->Interpolation = KorReportObjects::TKorInterpolationType::Bicubic;
    view->Background.Color = 0xFF0000FF;
    auto caption = std::make_shared<TKorCaption>();
    caption->Value = QStringLiteral("Gipfel");
    view->DrawCoordinate(47.42, 10.98, caption);
    view->IncludeCoordinate(47.5, 11.2);
    auto report = ReportWith(std::move(view));
    Report copy;
    copy.LoadFromBytes(report->SaveToBytes());
    const auto* v = dynamic_cast<const TKorMapView*>(copy.Pages[0]->Bands[0]->FindObject(QStringLiteral("Karte1")));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Map, QStringLiteral("Immer Fragen"));
    EXPECT_EQ(v->Images, (QStringList{QStringLiteral("Bild1"), QStringLiteral("Bild 2")}));
    EXPECT_EQ(v->ShowOptions, soCaption | soCompleteMap);
    EXPECT_EQ(v->ImageBase, TImageBase::ibNext);
    EXPECT_EQ(v->NextImages, 4);
    EXPECT_EQ(v->DefaultCaptionColor, 0x80112233u);
    EXPECT_EQ(v->Spacing, 12);
    EXPECT_EQ(v->ExpandMapSection, 500);
    EXPECT_EQ(v->ColorMode, KorReportObjects::TKorColorMode::Grayscale);
    EXPECT_FALSE(v->PreferProjectMap);
    EXPECT_TRUE(v->Smoothing);
    EXPECT_EQ(v->Interpolation, KorReportObjects::TKorInterpolationType::Bicubic);
    EXPECT_EQ(v->Background.Color, 0xFF0000FFu);
    ASSERT_EQ(v->CoordinatesToDraw().size(), 1u);
    ASSERT_TRUE(v->CoordinatesToDraw()[0].Caption);
    EXPECT_EQ(v->CoordinatesToDraw()[0].Caption->Value, QStringLiteral("Gipfel"));
    ASSERT_EQ(v->IncludedCoordinates().size(), 1u);
    // Compared exactly, not within a tolerance: storing must not round a coordinate.
    EXPECT_EQ(v->IncludedCoordinates()[0].Longitude, 11.2);
    // The defaults of a new view.
    const TKorMapView fresh;
    EXPECT_EQ(fresh.Map, QStringLiteral("Automatisch"));
    EXPECT_EQ(fresh.ShowOptions, soMarker);
    EXPECT_TRUE(fresh.PreferProjectMap);
    EXPECT_TRUE(ObjectRegistry::Global().Find(QStringLiteral("TKorMapView")));
}

// A prepared page as a user sees it: a picture view with its caption, the map view over
// the kit's raster map with the markers and captions of the picture and of the
// presentation, and the picture's coordinates as text; the PNG lands in the temporary
// folder to look at.
TEST_F(MapViewTest, PageWithPictureMapAndCoordinatesAsAPicture)
{
    QImage photo(400, 300, QImage::Format_RGB32);
    {
        // The painter's block ends before the picture is saved, so painting on it is finished by
        // then.
        QPainter p(&photo);
        QLinearGradient g(0, 0, 0, 300);
        g.setColorAt(0, QColor(90, 140, 210));
        g.setColorAt(1, QColor(60, 110, 70));
        p.fillRect(photo.rect(), g);
        p.setBrush(QColor(235, 235, 240));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(60, 240), QPoint(200, 60), QPoint(340, 240)}));
    }
    const QString file = albums.Path(QStringLiteral("Zugspitze.png"));
    ASSERT_TRUE(photo.save(file, "PNG"));
    // The file path is the view's Source, so the same string loads the picture and finds its
    // position.
    pictures[file] = {47.4211, 10.9853, Variant::Null()};
    presentation = {{47.4571, 10.9730, std::make_shared<TKorCaption>()}, {47.4680, 11.1170, nullptr}};
    presentation[0].Caption->Value = QStringLiteral("Eibsee");
    presentation[0].Caption->Font.Name = QStringLiteral("DejaVu Sans");
    presentation[0].Caption->Font.Size = 10;
    presentation[0].Caption->Background.Color = 0xC0FFFFFF;

    // Declared before the report, which is given only a pointer to it, so the row outlives the
    // report. Its single row prints the data band once, which gives one map view.
    TOneRow items;
    items.Name = QStringLiteral("Items");
    items.Row = {{QStringLiteral("Lat"), Variant(47.4211)}, {QStringLiteral("Lon"), Variant(10.9853)}};
    // Colours in the template are decimal ARGB numbers: 4294901760 is 0xFFFF0000, opaque red, and
    // 3221225471 is 0xBFFFFFFF, white with an alpha of 191. The path is escaped because it goes
    // into an XML attribute.
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Report xmlns="urn:fotarium:report" Version="1" Name="Karte">
  <Page Class="TfrxReportPage" Name="Page1">
    <Band Class="TfrxMasterData" Name="Rows" Height="700" DataSet="Items">
      <View Class="TKorGraphicView" Name="Photo" Left="20" Top="10" Width="320" Height="240" Stretched="true" ShowCaption="true" Interpolation="Bicubic" Smoothing="true" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" Caption.Value="Zugspitze" Caption.Font.Name="DejaVu Sans" Caption.Font.Size="14" Caption.Font.Color="#0000C0" Caption.Background.Color="3221225471" Caption.HorizontalAlign="Center" Caption.VerticalAlign="Bottom" Source="%1"/>
      <View Class="TKorCoordView" Name="Coord" Left="20" Top="255" Width="320" Height="22" DataSet="Items" DataFieldLatitude="Lat" DataFieldLongitude="Lon" Font.Name="DejaVu Sans" Font.Size="12"/>
      <View Class="TKorCoordView" Name="CoordGms" Left="20" Top="278" Width="320" Height="22" DataSet="Items" DataFieldLatitude="Lat" DataFieldLongitude="Lon" WGS84Format="WGS84FormatGms" Font.Name="DejaVu Sans" Font.Size="12"/>
      <View Class="TKorMapView" Name="Map1" Left="360" Top="10" Width="380" Height="290" ShowOptions="soCaption,soMarker" ImageBase="ibAll" DefaultCaptionColor="4294901760" Interpolation="Bilinear" Smoothing="true" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom">
        <Property Name="Images">Photo</Property>
      </View>
    </Band>
  </Page>
</Report>)")
                            .arg(file.toHtmlEscaped());
    Report report;
    report.AddDataSet(&items);
    report.LoadFromBytes(xml.toUtf8());
    ASSERT_TRUE(report.PrepareReport());
    const PreparedPage& page = report.Prepared().Page(0);
    QImage image(int(page.Width), int(page.Height), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        page.Draw(painter, 1, 1, 0, 0);
    }
    EXPECT_TRUE(image.copy(0, 0, 800, 360).save(QDir::temp().filePath(QStringLiteral("fotarium-report-map.png")), "PNG"));
    // Counted before the page is drawn a second time below, so it covers the first drawing alone.
    ASSERT_EQ(names.size(), 1);
    // The map's own colour inside the map view, away from markers.
    const View* mapView = page.FindObject(QStringLiteral("Map1"));
    ASSERT_NE(mapView, nullptr);
    // The section is 0.144 degrees wide in 340 pixels, about 2361 a degree. The nearest marker,
    // the photo's, is then some 141 pixels left of the centre, so the pixel read here is plain
    // map.
    EXPECT_EQ(image.pixel(int(mapView->Left + mapView->Width / 2), int(mapView->Top + mapView->Height / 2)),
              qRgb(200, 220, 180));
    // The recorded drawing of the same page: three markers, two captions.
    platform::imaging::RecordingDevice device(int(page.Width), int(page.Height));
    {
        QPainter painter(&device);
        page.Draw(painter, 1, 1, 0, 0);
    }
    // One marker is the photo's and two are the presentation's; the position with a null caption
    // gets its marker too.
    EXPECT_EQ(Markers(device.Calls()).size(), 3u);
}

} // namespace
