// GPX and GPSData files: what Load makes of them, what Save writes, the errors of both,
// and GPX written here as the GPX 1.1 schema and gpsbabel read it (and the reverse).

#include "kartiva/gps/GPSRoute.h"
#include "kartiva/gps/GPSTrackLog.h"
#include "kartiva/gps/GPSWaypoint.h"
#include "kartiva/gps/GPSWaypointFile.h"
#include "kartiva/gps/tests/GpsTools.h"
#include "platform/testing/BadPositions.h"
#include "platform/testing/TestSupport.h"
#include "platform/xml/XmlDom.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kDay0 = 25569; // 1970-01-01 as a date-time

// Gives the expected times as days with a fraction. Qt::UTC keeps the result independent of the
// time zone of the machine. For example 1970-01-01 12:00 is 43200000 ms, which gives 25569 + 0.5 =
// 25569.5.
double Clock(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    return kDay0 + double(t.toMSecsSinceEpoch()) / 86400000.0;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// directory and a file object that has loaded nothing.
class GPSWaypointFileTest : public ::testing::Test {
protected:
    // The file is closed, and thereby flushed, when f goes out of scope, so the returned path can
    // be loaded at once. EXPECT_TRUE is used because the ASSERT macros cannot stand in a function
    // that returns a value.
    QString Write(const QString& name, const QByteArray& content)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QString Gpx(const QString& name, const QByteArray& body, const QByteArray& version = "1.1")
    {
        return Write(name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"" + version
                               + "\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n" + body
                               + "\n</gpx>\n");
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    ComPtr<IGPSWaypointFile> file_{new TGPSWaypointFile};
};

// Height and time are left as a new waypoint has them, NaN and 0. Saving as GPX leaves both out.
ComPtr<IGPSWaypoint> Point(double lat, double lon, const QString& name = {})
{
    ComPtr<IGPSWaypoint> p(new TGPSWaypoint);
    p->Set_Latitude(lat);
    p->Set_Longitude(lon);
    p->Set_Identifier(name);
    return p;
}

// Each latitude is the point's position in the track plus one, which lets a test check the order.
// The third segment is empty and has to vanish without leaving a flag on any point.
const QByteArray kTwoSegments = "<trk><name>T</name>"
                                "<trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lon=\"2\"/><trkpt lat=\"3\" lon=\"3\"/></trkseg>"
                                "<trkseg><trkpt lat=\"4\" lon=\"4\"/><trkpt lat=\"5\" lon=\"5\"/><trkpt lat=\"6\" lon=\"6\"/></trkseg>"
                                "<trkseg/></trk>";

} // namespace

TEST_F(GPSWaypointFileTest, SegmentsBecomeNewTrackAndAreWrittenBack)
{
    ASSERT_EQ(file_->Load(Gpx("t.gpx", kTwoSegments)), gpsfGPX);
    ASSERT_EQ(file_->Get_trackLogs()->Get_Count(), 1);
    const ComPtr<IGPSWaypoints> points = file_->Get_trackLogs()->Get_TrackLog(0)->Get_Points();
    ASSERT_EQ(points->Get_Count(), 6);
    // The flag marks the first point of each segment, the very first point of the track included:
    // of the indexes 0 to 5, those are 0 and 3.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(points->Get_Waypoint(i)->Get_NewTrack(), i == 0 || i == 3) << i;

    file_->SaveAs(Path("out.gpx"), gpsfGPX);
    const auto doc = platform::xml::XmlDocument::LoadFromFile(Path("out.gpx"));
    const auto segments = doc.Root().FirstChild("trk").Children("trkseg");
    // Three trkseg elements were read and two are written, because segments are rebuilt from the
    // flags on the points and the empty one had no point to carry a flag.
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].Children("trkpt").size(), 3);
    EXPECT_EQ(segments[1].Children("trkpt").size(), 3);

    // The own format keeps no segment starts.
    file_->SaveAs(Path("out.ovw"), gpsfKor);
    ComPtr<IGPSWaypointFile> again(new TGPSWaypointFile);
    ASSERT_EQ(again->Load(Path("out.ovw")), gpsfKor);
    const ComPtr<IGPSWaypoints> read = again->Get_trackLogs()->Get_TrackLog(0)->Get_Points();
    ASSERT_EQ(read->Get_Count(), 6);
    // Even the first point comes back without the flag, so the six points form one unbroken run,
    // still in the order 1 to 6.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(read->Get_Waypoint(i)->Get_NewTrack());
        EXPECT_EQ(read->Get_Waypoint(i)->Get_Latitude(), i + 1);
    }
}

TEST_F(GPSWaypointFileTest, RootAndVersionDecideTheFormat)
{
    const QByteArray wpt = "<wpt lat=\"1\" lon=\"2\"/>";
    struct TCase {
        const char* what;
        QByteArray content;
        GPSFileFormat format;
    };
    const QByteArray ns = " xmlns=\"http://www.topografix.com/GPX/1/1\"";
    // Version 1.2 is refused although its namespace is the right one, and so is a root written
    // with a prefix, although it is valid XML for the same namespace. The GPSData point has no
    // Longitude and still loads, whereas a GPX point without lat is an error.
    const TCase cases[] = {
        {"1.1", "<gpx version=\"1.1\"" + ns + ">" + wpt + "</gpx>", gpsfGPX},
        {"1.0", "<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\">" + wpt + "</gpx>", gpsfGPX},
        {"1.2", "<gpx version=\"1.2\"" + ns + ">" + wpt + "</gpx>", gpsfUnknown},
        {"no version", "<gpx" + ns + ">" + wpt + "</gpx>", gpsfUnknown},
        {"prefixed", "<gpx:gpx version=\"1.1\" xmlns:gpx=\"http://www.topografix.com/GPX/1/1\"><gpx:wpt lat=\"1\" lon=\"2\"/></gpx:gpx>", gpsfUnknown},
        {"other root", "<kml version=\"1.1\">" + wpt + "</kml>", gpsfUnknown},
        {"GPSData 3.5", "<GPSData Version=\"3.5\"><Waypoints><Point Latitude=\"1\"/></Waypoints></GPSData>", gpsfKor},
        {"GPSData 3.4", "<GPSData Version=\"3.4\"><Waypoints><Point Latitude=\"1\"/></Waypoints></GPSData>", gpsfUnknown},
    };
    const QString first = Gpx("first.gpx", wpt);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading a good file first gives each case the same known state: one waypoint, the GPX
        // format and the name of first.gpx. Without it the name check would see what the case
        // before left behind.
        ASSERT_EQ(file_->Load(first), gpsfGPX);
        const GPSFileFormat got = file_->Load(Write("case.xml", c.content));
        EXPECT_EQ(got, c.format);
        EXPECT_EQ(file_->Get_fileFormat(), c.format);
        // An unknown format is no error. It empties the lists and sets the format to gpsfUnknown,
        // but the name remains that of the file loaded before.
        EXPECT_EQ(file_->Get_waypoints()->Get_Count(), c.format == gpsfUnknown ? 0 : 1);
        EXPECT_EQ(file_->Get_fileName(), c.format == gpsfUnknown ? first : Path("case.xml"));
    }
}

TEST_F(GPSWaypointFileTest, PointValuesAsRead)
{
    ASSERT_EQ(file_->Load(Gpx("p.gpx", "<wpt lat=\"51.25\" lon=\"-0.5\"><ele>12.5</ele><time>2026-07-15T14:03:22Z</time>"
                                       "<name>Joe''s place</name><cmt>%crlf &amp; more</cmt><sym>Flag</sym></wpt>"
                                       "<wpt lat=\"1\" lon=\"2\"/>"
                                       "<rte><name>R</name><cmt>C</cmt><number>200</number>"
                                       "<rtept lat=\"3\" lon=\"4\"/><rtept lat=\"5\" lon=\"6\"/></rte>"
                                       "<rte><name>R2</name></rte>")),
              gpsfGPX);
    const ComPtr<IGPSWaypoints> w = file_->Get_waypoints();
    ASSERT_EQ(w->Get_Count(), 2);
    const ComPtr<IGPSWaypoint> a = w->Get_Waypoint(0), b = w->Get_Waypoint(1);
    EXPECT_EQ(a->Get_Latitude(), 51.25);
    EXPECT_EQ(a->Get_Longitude(), -0.5);
    EXPECT_EQ(a->Get_Altitude(), 12.5f);
    // A point read from GPX has depth 0, while the depth of a newly created waypoint is NaN.
    EXPECT_EQ(a->Get_Depth(), 0);
    EXPECT_DOUBLE_EQ(a->Get_Time(), Clock(2026, 7, 15, 14, 3, 22));
    // Names from elsewhere are taken as they stand.
    EXPECT_EQ(a->Get_Identifier(), "Joe''s place");
    // XML's own &amp; is resolved, but %crlf stays as text. Escapes of that kind, like the doubled
    // quotes in the name, are undone when the own format is read, not here.
    EXPECT_EQ(a->Get_Comment(), "%crlf & more");
    // Missing ele and time are unknown, not 0 m and 1899.
    EXPECT_TRUE(std::isnan(b->Get_Altitude()));
    // A missing time is NaN after loading, while a newly created waypoint has time 0. Code that
    // asks whether a time is known has to expect both.
    EXPECT_TRUE(std::isnan(b->Get_Time()));

    const ComPtr<IGPSRoutes> r = file_->Get_routes();
    ASSERT_EQ(r->Get_Count(), 2);
    // The number ends up as a signed eight-bit value, so 200 becomes 200 - 256 = -56.
    EXPECT_EQ(r->Get_Route(0)->Get_Number(), -56);
    EXPECT_EQ(r->Get_Route(0)->Get_Identifier(), "R");
    EXPECT_EQ(r->Get_Route(0)->Get_Comment(), "C");
    EXPECT_EQ(r->Get_Route(0)->Get_Points()->Get_Count(), 2);
    EXPECT_EQ(r->Get_Route(0)->Get_Points()->Get_Waypoint(1)->Get_Longitude(), 6);
    // A route without points is kept as an entry, and a missing number element gives 0.
    EXPECT_EQ(r->Get_Route(1)->Get_Number(), 0);
}

TEST_F(GPSWaypointFileTest, GPXTimes)
{
    struct TCase {
        const char* text;
        double value;
    };
    // The value is always in UTC: an offset is subtracted, so 01:03:22-05:30 becomes 06:33:22, and
    // 00:30+0100 falls on the day before at 23:30. Text without a zone is taken as UTC. The digits
    // after the point are a decimal fraction, so .5 is 500 ms and not 5.
    const TCase cases[] = {
        {"2006-07-15T14:03:22Z", Clock(2006, 7, 15, 14, 3, 22)},
        {"2006-07-15T14:03:22", Clock(2006, 7, 15, 14, 3, 22)},
        {"2006-07-15T14:03:22.350Z", Clock(2006, 7, 15, 14, 3, 22, 350)},
        {"2006-07-15T14:03:22.350+02:00", Clock(2006, 7, 15, 12, 3, 22, 350)},
        {"2006-07-15T01:03:22-05:30", Clock(2006, 7, 15, 6, 33, 22)},
        {"2006-07-15T00:30:00+0100", Clock(2006, 7, 14, 23, 30, 0)},
        {"2006-07-15T14:03:22.5+02", Clock(2006, 7, 15, 12, 3, 22, 500)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The tolerance is in days: 1e-9 of a day is about 0.09 ms, so an error of a single
        // millisecond still fails.
        EXPECT_NEAR(GPXTimeValue(c.text), c.value, 1e-9);
    }
    // Milliseconds are written when there are any; a whole second gets no fraction.
    EXPECT_EQ(GPXTimeText(Clock(2006, 7, 15, 14, 3, 22)), "2006-07-15T14:03:22Z");
    EXPECT_EQ(GPXTimeText(Clock(2006, 7, 15, 14, 3, 22, 350)), "2006-07-15T14:03:22.350Z");
    // The time lies 0.4 ms after the last whole millisecond of the day. The text has to stay at
    // .999 and must not carry over into the next day.
    EXPECT_EQ(GPXTimeText(Clock(2006, 7, 15, 23, 59, 59, 999) + 0.4 / 86400000), "2006-07-15T23:59:59.999Z");
    // A date without a time and seconds with a single digit are both refused; no missing part is
    // filled in.
    EXPECT_THROW(GPXTimeValue("2006-07-15"), Exception);
    EXPECT_THROW(GPXTimeValue("2006-07-15T14:03:2"), Exception);
}

TEST_F(GPSWaypointFileTest, AValueThatCannotBeReadFailsTheLoadAndKeepsWhatWasRead)
{
    // The load stops at the second point, so the third is not read although it is good. Name and
    // format already belong to the failed file, because its root had been recognised before the
    // error.
    const QString path = Gpx("bad.gpx", "<wpt lat=\"1\" lon=\"2\"/><wpt lat=\"abc\" lon=\"2\"/><wpt lat=\"3\" lon=\"4\"/>");
    EXPECT_FALSE(testsupport::ErrorOf([&] { file_->Load(path); }).isEmpty());
    EXPECT_EQ(file_->Get_waypoints()->Get_Count(), 1);
    EXPECT_EQ(file_->Get_fileFormat(), gpsfGPX);
    EXPECT_EQ(file_->Get_fileName(), path);

    const QString shortTime = Gpx("time.gpx", "<wpt lat=\"1\" lon=\"2\"><time>2006-07-15</time></wpt>");
    EXPECT_FALSE(testsupport::ErrorOf([&] { file_->Load(shortTime); }).isEmpty());
    // The point's position was good, but a point whose time fails is not kept at all. The 0 also
    // shows that the waypoint of bad.gpx was cleared when this load began.
    EXPECT_EQ(file_->Get_waypoints()->Get_Count(), 0);

    // Unreadable files clear the lists and keep name and format.
    EXPECT_FALSE(testsupport::ErrorOf([&] { file_->Load(Path("missing.gpx")); }).isEmpty());
    // This file exists but ends in the middle of a tag, so it fails as XML before any format can
    // be recognised.
    EXPECT_FALSE(testsupport::ErrorOf([&] { file_->Load(Write("broken.gpx", "<gpx version=\"1.1\"><wpt")); }).isEmpty());
    EXPECT_EQ(file_->Get_fileName(), shortTime);
}

TEST_F(GPSWaypointFileTest, NoDTDIsLoadedAndNoEntityExpanded)
{
    // The entity's target really exists, so the failure below cannot come from a missing file.
    Write("secret.txt", "secret");
    const QByteArray external = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY x SYSTEM \"file://"
                                + Path("secret.txt").toUtf8()
                                + "\">]>\n<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"><name>&x;</name></wpt></gpx>";
    EXPECT_FALSE(testsupport::ErrorOf([&] { file_->Load(Write("ext.gpx", external)); }).isEmpty());
    // Expanded, b would be ten times ten letters, just 100 characters. The load fails even so,
    // which shows that the entity itself is refused and not the length of its result.
    const QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
                              "<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"><name>&b;</name></wpt></gpx>";
    EXPECT_FALSE(testsupport::ErrorOf([&] { file_->Load(Write("laughs.gpx", laughs)); }).isEmpty());
    // No file of this name was written, yet the load succeeds: a DOCTYPE that points to an
    // external DTD is accepted and the DTD is not needed.
    const QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx SYSTEM \"" + Path("none.dtd").toUtf8()
                           + "\">\n<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"2\"/></gpx>";
    EXPECT_EQ(file_->Load(Write("dtd.gpx", dtd)), gpsfGPX);
    EXPECT_EQ(file_->Get_waypoints()->Get_Count(), 1);
}

TEST_F(GPSWaypointFileTest, SavingWritesOnlyKnownFormatsAndReportsBadNames)
{
    file_->Get_waypoints()->Add(Point(1, 2).Get());
    file_->Save(); // a new object: gpsfUnknown, nothing written, no error
    // An unknown format value writes no file and raises no error, but SaveAs has still taken over
    // the new name.
    file_->SaveAs(Path("x.gpx"), GPSFileFormat(7));
    EXPECT_FALSE(QFile::exists(Path("x.gpx")));
    EXPECT_EQ(file_->Get_fileName(), Path("x.gpx"));

    // The 21 characters are "Cannot create file " with 19 and the pair of quotes with 2, so any
    // text after the quotes is not compared.
    EXPECT_EQ(testsupport::ErrorOf([&] { file_->SaveAs(Path("no/such/dir/x.gpx"), gpsfGPX); })
                  .left(21),
              "Cannot create file ''");
    EXPECT_TRUE(testsupport::ErrorOf([&] { file_->SaveAs(QString(), gpsfGPX); }).startsWith("Cannot create file"));
    // The same empty name gives a different error in each format, so a caller cannot rely on one
    // common text.
    EXPECT_EQ(testsupport::ErrorOf([&] { file_->SaveAs(QString(), gpsfKor); }), "FileName cannot be blank");
}

TEST_F(GPSWaypointFileTest, GPXAsWritten)
{
    ComPtr<IGPSWaypoint> p = Point(51.5, 12.25, "Joe's place");
    // Holds the characters that XML has to escape, and a tab and a line break, which must come
    // back unchanged after loading.
    p->Set_Comment("\"quoted\"\ttab\r\nline <&>");
    p->Set_Altitude(123.4f);
    p->Set_Time(Clock(2026, 7, 15, 14, 3, 22));
    file_->Get_waypoints()->Add(p.Get());
    file_->Get_waypoints()->Add(Point(-33.5, -70.25, QString::fromUtf8("Äpfel")).Get());
    file_->SaveAs(Path("w.gpx"), gpsfGPX);
    const QByteArray bytes = Read(Path("w.gpx"));
    const QList<QByteArray> lines = bytes.split('\n');
    // The file ends its lines with CR LF. Splitting at the LF leaves the CR at the end of each
    // line, hence the \r in the expected texts.
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r");
    EXPECT_EQ(lines[1], "<gpx version=\"1.1\" creator=\"Fotarium\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                        "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                        "http://www.topografix.com/GPX/1/1/gpx.xsd\">\r");
    EXPECT_EQ(lines[2], "  <metadata/>\r");
    EXPECT_EQ(lines[3], "  <wpt lat=\"51.5\" lon=\"12.25\">\r");
    // The float nearest to 123.4 is 123.40000152587890625, and the text gives it to 15 significant
    // digits. Read back into a float it is 123.4f again, which is why the check after loading can
    // be exact.
    EXPECT_EQ(lines[4], "    <ele>123.400001525879</ele>\r");
    EXPECT_EQ(lines[5], "    <time>2026-07-15T14:03:22Z</time>\r");
    EXPECT_EQ(lines[6], "    <name>Joe's place</name>\r");
    EXPECT_TRUE(bytes.contains("<ele>") && bytes.count("<ele>") == 1) << "unknown heights are left out";
    EXPECT_EQ(bytes.count("<time>"), 1) << "unknown times are left out";
    // C4 is the single byte for Ä in ISO-8859-1, the encoding the XML declaration names; UTF-8
    // would take two bytes.
    EXPECT_TRUE(bytes.contains("<name>\xC4pfel</name>"));

    ComPtr<IGPSWaypointFile> again(new TGPSWaypointFile);
    ASSERT_EQ(again->Load(Path("w.gpx")), gpsfGPX);
    const ComPtr<IGPSWaypoint> a = again->Get_waypoints()->Get_Waypoint(0);
    EXPECT_EQ(a->Get_Identifier(), "Joe's place");
    // An XML parser turns a literal CR LF into a single LF. The comment can only compare equal if
    // the writer puts the CR in a form that survives parsing.
    EXPECT_EQ(a->Get_Comment(), p->Get_Comment());
    EXPECT_EQ(a->Get_Altitude(), 123.4f);
    EXPECT_DOUBLE_EQ(a->Get_Time(), p->Get_Time());
    const ComPtr<IGPSWaypoint> b = again->Get_waypoints()->Get_Waypoint(1);
    EXPECT_TRUE(std::isnan(b->Get_Altitude()));
    // The point was saved with time 0 and returns with NaN, since the element was left out. The
    // round trip keeps "unknown" but not the value that stood for it.
    EXPECT_TRUE(std::isnan(b->Get_Time()));
}

TEST_F(GPSWaypointFileTest, GPSDataAsWrittenAndRead)
{
    // Each name tries one difficulty: quotes, a tab, a line break, a letter inside ISO-8859-1,
    // letters outside it, and a bare percent sign, which must not be mistaken for the start of an
    // escape such as %tab.
    const QString names[] = {"Joe's \"place\"", "tab\there", "two\r\nlines", QString::fromUtf8("Äpfel"),
                             QString::fromUtf8("東京タワー"), "50% off"};
    for (const QString& n : names) {
        ComPtr<IGPSWaypoint> p = Point(48.125, 11.5, n);
        p->Set_Comment(n);
        p->Set_Time(Clock(2026, 7, 15, 14, 3, 22));
        file_->Get_waypoints()->Add(p.Get());
    }
    ComPtr<IGPSRoute> route(new TGPSRoute);
    route->Set_Identifier("R'1");
    route->Set_Number(5);
    route->Get_Points()->Add(Point(1, 2).Get());
    file_->Get_routes()->Add(route.Get());
    file_->SaveAs(Path("d.ovw"), gpsfKor);
    const QByteArray bytes = Read(Path("d.ovw"));
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<GPSData Version=\"3.5\">"));
    // Two steps are visible here: first both kinds of quote are doubled, then XML turns each
    // double quote into &quot;, so one double quote ends up as two entities.
    EXPECT_TRUE(bytes.contains("Identifier=\"Joe''s &quot;&quot;place&quot;&quot;\""));
    EXPECT_TRUE(bytes.contains("Identifier=\"tab%tabhere\""));
    EXPECT_TRUE(bytes.contains("Identifier=\"\xC4pfel\""));
    // The two references are the code points of the first two letters, 0x6771 = 26481 and 0x4EAC =
    // 20140.
    EXPECT_TRUE(bytes.contains("&#26481;&#20140;")); // outside ISO-8859-1: character references
    // The month comes before the day, and the text goes down to whole seconds.
    EXPECT_TRUE(bytes.contains("Time=\"07/15/2026 14:03:22\""));
    // An unknown height is written out as NAN here, whereas GPX leaves the element out.
    EXPECT_TRUE(bytes.contains("Altitude=\"NAN\""));
    EXPECT_FALSE(bytes.contains("<TrackLogs")) << "empty lists are left out";

    ComPtr<IGPSWaypointFile> again(new TGPSWaypointFile);
    ASSERT_EQ(again->Load(Path("d.ovw")), gpsfKor);
    ASSERT_EQ(again->Get_waypoints()->Get_Count(), int(std::size(names)));
    for (int i = 0; i < int(std::size(names)); ++i) {
        const ComPtr<IGPSWaypoint> p = again->Get_waypoints()->Get_Waypoint(i);
        // Loading undoes the doubled quotes and the percent escapes, so every name returns exactly
        // as it was set.
        EXPECT_EQ(p->Get_Identifier(), names[i]);
        EXPECT_EQ(p->Get_Comment(), names[i]);
        EXPECT_TRUE(std::isnan(p->Get_Altitude()));
        EXPECT_DOUBLE_EQ(p->Get_Time(), Clock(2026, 7, 15, 14, 3, 22));
    }
    ASSERT_EQ(again->Get_routes()->Get_Count(), 1);
    EXPECT_EQ(again->Get_routes()->Get_Route(0)->Get_Identifier(), "R'1");
    EXPECT_EQ(again->Get_routes()->Get_Route(0)->Get_Number(), 0); // not stored
    EXPECT_EQ(again->Get_routes()->Get_Route(0)->Get_Points()->Get_Count(), 1);
}

namespace {

// One file with every kind: waypoints with the names that escaping has got wrong before,
// a route, and a track of two segments with times and heights.
void FillEveryKind(IGPSWaypointFile* file)
{
    const QString names[] = {"Joe's place", QString::fromUtf8("Äpfel"), QString::fromUtf8("東京タワー"),
                             "a \"quoted\" <tag> & more"};
    for (int i = 0; i < 4; ++i) {
        ComPtr<IGPSWaypoint> p = Point(51.5 + i * 0.125, -12.25 + i, names[i]);
        // The comments are the names shifted by one, with point 3 taking the name of point 0. Name
        // and comment thus differ on each point, and an exchange of the two fields would be
        // noticed.
        p->Set_Comment(names[(i + 1) % 4]);
        // Points 0 and 2 get height and time, points 1 and 3 get neither, so both the written and
        // the left-out form occur in one file.
        if (i % 2 == 0) {
            p->Set_Altitude(100.5f + float(i));
            p->Set_Time(Clock(2026, 7, 15, 14, 3, 22 + i));
        }
        file->Get_waypoints()->Add(p.Get());
    }
    ComPtr<IGPSRoute> route(new TGPSRoute);
    route->Set_Identifier("Route's way");
    route->Set_Comment(QString::fromUtf8("Über"));
    for (int i = 0; i < 3; ++i)
        route->Get_Points()->Add(Point(47 + i, 8 + i, QString("R%1").arg(i)).Get());
    file->Get_routes()->Add(route.Get());
    ComPtr<IGPSTrackLog> track(new TGPSTrackLog);
    track->Set_Identifier("Track");
    for (int i = 0; i < 6; ++i) {
        ComPtr<IGPSWaypoint> p = Point(-33.5 + i * 0.001, 151.25 + i * 0.002);
        p->Set_Altitude(float(10 * i));
        // The times are ten seconds apart, from 0 to 50. Point 1 alone has a fraction, so both
        // forms of the time text are written.
        p->Set_Time(Clock(2026, 7, 16, 8, 0, 10 * i, i == 1 ? 250 : 0));
        // Points 0 to 2 form the first segment and points 3 to 5 the second.
        p->Set_NewTrack(i == 3);
        track->Get_Points()->Add(p.Get());
    }
    file->Get_trackLogs()->Add(track.Get());
}

// Six decimals is the form in which gpsbabel writes degrees to unicsv, so coordinates can be
// compared as text.
QString Degrees(double value)
{
    return QString::number(value, 'f', 6);
}

} // namespace

TEST_F(GPSWaypointFileTest, OurGPXPassesTheGPX11Schema)
{
    // The test is skipped, not failed, where the tool or the schema file is absent, so a run
    // without them says nothing about the schema.
    if (!gpstools::Available("xmllint"))
        GTEST_SKIP() << "xmllint is not installed (scripts/install-deps)";
    const QString schema = testsupport::SharedFixture(QStringLiteral("schema/gpx11.xsd"));
    if (schema.isEmpty())
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("schema/gpx11.xsd"));
    FillEveryKind(file_.Get());
    // Height and time are optional in the schema, but an empty ele or time element would not be
    // valid. This point checks that they are left out altogether.
    file_->Get_waypoints()->Add(Point(0, 0).Get()); // a new point: no height, no time
    file_->SaveAs(Path("s.gpx"), gpsfGPX);
    // xmllint returns a nonzero code if the file does not match the schema, and its error output
    // then gives the reasons.
    const gpstools::TRun r = gpstools::Run("xmllint", {"--noout", "--schema", schema, Path("s.gpx")});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
}

TEST_F(GPSWaypointFileTest, GpsbabelReadsOurGPXAsWritten)
{
    if (!gpstools::Available("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    FillEveryKind(file_.Get());
    file_->SaveAs(Path("b.gpx"), gpsfGPX);
    // Runs gpsbabel once for one kind of data, with -w, -r or -t, and returns each CSV line as a
    // map from column name to text. Looking columns up by name makes the checks independent of
    // their order, and a column that is absent reads as an empty string.
    auto rows = [&](const char* kind) {
        const gpstools::TRun r = gpstools::Run("gpsbabel", {kind, "-i", "gpx", "-f", Path("b.gpx"), "-o", "unicsv", "-F", "-"});
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        QList<QStringList> all = gpstools::CsvRows(r.Out);
        // Columns by header name.
        QList<QMap<QString, QString>> out;
        // Row 0 holds the names and is not returned. If gpsbabel gave no output the loop does not
        // run at all, and the size checks of the callers report the failure.
        for (qsizetype i = 1; i < all.size(); ++i) {
            QMap<QString, QString> row;
            for (qsizetype c = 0; c < all[0].size() && c < all[i].size(); ++c)
                row[all[0][c]] = all[i][c];
            out << row;
        }
        return out;
    };
    const auto waypoints = rows("-w");
    ASSERT_EQ(waypoints.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ComPtr<IGPSWaypoint> p = file_->Get_waypoints()->Get_Waypoint(i);
        EXPECT_EQ(waypoints[i]["Latitude"], Degrees(p->Get_Latitude()));
        EXPECT_EQ(waypoints[i]["Longitude"], Degrees(p->Get_Longitude()));
        EXPECT_EQ(waypoints[i]["Name"], p->Get_Identifier());
        EXPECT_EQ(waypoints[i]["Description"], p->Get_Comment());
        // The even points expect 100.5 and 102.5, the odd ones an empty field, because their
        // height was unknown and did not reach the GPX file.
        EXPECT_EQ(waypoints[i]["Altitude"], i % 2 == 0 ? QString::number(100.5 + i, 'f', 1) : QString());
        EXPECT_EQ(waypoints[i]["Date"], i % 2 == 0 ? QString("2026/07/15") : QString());
        EXPECT_EQ(waypoints[i]["Time"], i % 2 == 0 ? QString("14:03:%1").arg(22 + i) : QString());
    }
    const auto route = rows("-r");
    ASSERT_EQ(route.size(), 3);
    // Route points start at latitude 47 and go up by one, so the third, R2, lies at 49.
    EXPECT_EQ(route[2]["Latitude"], Degrees(49));
    EXPECT_EQ(route[2]["Name"], "R2");
    const auto track = rows("-t");
    ASSERT_EQ(track.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(track[i]["Latitude"], Degrees(-33.5 + i * 0.001));
        EXPECT_EQ(track[i]["Longitude"], Degrees(151.25 + i * 0.002));
        EXPECT_EQ(track[i]["Altitude"], QString::number(10 * i, 'f', 1));
        EXPECT_EQ(track[i]["Date"], "2026/07/16");
        // The seconds are padded to two digits: point 0 gives 08:00:00 and point 1 gives
        // 08:00:10.250, the one time with a fraction.
        EXPECT_EQ(track[i]["Time"], QString("08:00:%1%2").arg(10 * i, 2, 10, QChar('0')).arg(i == 1 ? ".250" : ""));
    }
}

TEST_F(GPSWaypointFileTest, GPXThatGpsbabelWritesLoads)
{
    if (!gpstools::Available("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    // A generated track as unicsv, turned into GPX by gpsbabel.
    QByteArray csv = "No,Latitude,Longitude,Altitude,Date,Time\n";
    // The index also serves as the minute. With 50 points it ends at 49, so the times stay within
    // one hour.
    for (int i = 0; i < 50; ++i)
        csv += QString("%1,%2,%3,%4,2026/07/16,10:%5:00\n")
                   .arg(i + 1)
                   .arg(Degrees(50.1 + i * 0.0011))
                   .arg(Degrees(8.6 - i * 0.0013))
                   .arg(100 + i)
                   .arg(i, 2, 10, QChar('0'))
                   .toUtf8();
    const QString in = Write("g.csv", csv);
    const gpstools::TRun r =
        gpstools::Run("gpsbabel", {"-t", "-i", "unicsv", "-f", in, "-o", "gpx,gpxver=1.1", "-F", Path("g.gpx")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    ASSERT_EQ(file_->Load(Path("g.gpx")), gpsfGPX);
    ASSERT_EQ(file_->Get_trackLogs()->Get_Count(), 1);
    const ComPtr<IGPSWaypoints> points = file_->Get_trackLogs()->Get_TrackLog(0)->Get_Points();
    ASSERT_EQ(points->Get_Count(), 50);
    for (int i = 0; i < 50; ++i) {
        const ComPtr<IGPSWaypoint> p = points->Get_Waypoint(i);
        // The positions have at most four decimals, so the six written to the CSV lose nothing,
        // and the tolerance has to cover no more than floating-point noise.
        EXPECT_NEAR(p->Get_Latitude(), 50.1 + i * 0.0011, 1e-9);
        EXPECT_NEAR(p->Get_Longitude(), 8.6 - i * 0.0013, 1e-9);
        EXPECT_FLOAT_EQ(p->Get_Altitude(), float(100 + i));
        EXPECT_NEAR(p->Get_Time(), Clock(2026, 7, 16, 10, i, 0), 1e-9);
    }
}

// A point that is no position, or a value that is not what its place expects, fails the
// load with the file, the line and what was wrong; the points before it stay.
TEST_F(GPSWaypointFileTest, ImpossiblePositionsAndBadValuesFailWithFileAndLine)
{
    // One faulty element: Name labels the trace, Point is the XML placed between two good points,
    // and each string in Parts has to occur in the error.
    struct TCase {
        QByteArray Name, Point;
        QStringList Parts; // of the error
    };
    std::vector<TCase> cases;
    // Seventeen significant digits are enough to restore any double exactly, so a value just
    // outside a limit is not rounded back onto it in the file.
    auto number = [](double v) { return QByteArray::number(v, 'g', 17); };
    for (const testsupport::TBadPosition& b : testsupport::BadPositions)
        cases.push_back({b.Name, "<wpt lat=\"" + number(b.Latitude) + "\" lon=\"" + number(b.Longitude) + "\"/>",
                         {QStringLiteral("wpt: ") + QString::fromUtf8(b.Fault)}});
    cases.push_back({"no lat", "<wpt lon=\"11\"/>", {QStringLiteral("wpt has no lat")}});
    cases.push_back({"empty lat", "<wpt lat=\"\" lon=\"11\"/>", {QStringLiteral("wpt has an empty lat")}});
    cases.push_back({"lat abc", "<wpt lat=\"abc\" lon=\"11\"/>",
                     {QStringLiteral("'abc' is not a valid floating point value"),
                      QStringLiteral("attribute lat of wpt, a number expected")}});
    // 1e308 is a valid double but far above the largest float, about 3.4e38. It becomes infinite
    // as the height is narrowed, which is why the message speaks of inf and not of the text in the
    // file.
    cases.push_back({"ele inf", "<wpt lat=\"1\" lon=\"2\"><ele>1e308</ele></wpt>",
                     {QStringLiteral("element ele of wpt: altitude inf is not finite")}});
    // The day is taken from a fixed place of two characters. With a single-digit day those are
    // "1T", and that is the text the error quotes.
    cases.push_back({"time T0", "<wpt lat=\"1\" lon=\"2\"><time>2006-07-1T01:02:03Z</time></wpt>",
                     {QStringLiteral("'1T' is not a valid integer value"),
                      QStringLiteral("element time of wpt, a date and time yyyy-mm-ddThh:nn:ss expected")}});
    cases.push_back({"offset +99:99", "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><time>2006-07-15T14:03:22+99:99</time></trkpt></trkseg></trk>",
                     {QStringLiteral("'2006-07-15T14:03:22+99:99' is not a valid date and time"),
                      QStringLiteral("element time of trkpt")}});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.constData());
        // The bad point stands on line 4, between two good ones.
        const QString path = Gpx("bad.gpx", "<wpt lat=\"47.5\" lon=\"11.25\"/>\n" + c.Point + "\n<wpt lat=\"46\" lon=\"10\"/>");
        // The text stays empty if Load raises nothing, so a bad value that is accepted fails the
        // checks below.
        QString error;
        try {
            file_->Load(path);
        } catch (const Exception& E) {
            error = E.Message();
        }
        EXPECT_TRUE(error.contains(path + QStringLiteral(", line 4"))) << qPrintable(error);
        for (const QString& part : c.Parts)
            EXPECT_TRUE(error.contains(part)) << qPrintable(error);
        // One waypoint means that the good point before the fault was kept and the one after it
        // not reached. This holds for the faulty track too, so elements are read in the order they
        // stand in the file.
        ASSERT_EQ(file_->Get_waypoints()->Get_Count(), 1);
        EXPECT_EQ(file_->Get_waypoints()->Get_Waypoint(0)->Get_Latitude(), 47.5);
    }
    // The own format checks the same positions.
    const QString own = Write("bad.ovw", "<GPSData Version=\"3.5\"><Waypoints>\n<Point Latitude=\"1\" Longitude=\"2\"/>\n"
                                         "<Point Latitude=\"-91\" Longitude=\"2\"/>\n</Waypoints></GPSData>");
    try {
        file_->Load(own);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& E) {
        EXPECT_TRUE(E.Message().contains(own + QStringLiteral(", line 3: Point: latitude -91"))) << qPrintable(E.Message());
    }
    EXPECT_EQ(file_->Get_waypoints()->Get_Count(), 1);
}
