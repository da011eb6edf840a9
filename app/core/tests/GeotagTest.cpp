/*
 * Tests how a picture's time is turned into a position on a GPS track, and the reverse step that
 * estimates a camera's clock offset from pictures already positioned. Small tracks are filled
 * point by point with round figures, so that the expected results can be worked out by hand. The
 * last test runs the same lookup on real camera pictures: it makes a GPX track around their times,
 * reads it through gpsbabel into our track, lets exiftool tag copies from the same GPX, and
 * compares the two. Times are day numbers throughout, and an offset is added to the camera time.
 */
#include "app/core/Geotag.h"
#include "common/exif/tests/ExifTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

namespace {

// Marks an absent value: a picture without a date, a track point without a time or a picture
// without a position.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// TDateTime counts in days, so a minute is 1/1440.
constexpr TDateTime Minute = 1.0 / (24 * 60);
// The fraction .5 is noon, so steps of minutes or a quarter of a day stay on the same date.
constexpr TDateTime T0 = 45000.5;

// Each ten-minute segment moves 0.1 degrees north and 0.2 east. A time 12.5 minutes in is a
// quarter into the second segment: 50.1 + 0.025 = 50.125 and 10.2 + 0.05 = 10.25.
TGeotagTrack ThreePointTrack()
{
    TGeotagTrack Track;
    Track.Add(50.0, 10.0, T0);
    Track.Add(50.1, 10.2, T0 + 10 * Minute);
    Track.Add(50.2, 10.4, T0 + 20 * Minute);
    return Track;
}

// The coordinates count only when the outcome is Position; the zeros in the other rows are never
// compared.
struct LocateCase {
    const char* Name;
    TDateTime Date;
    TDateTime Offset;
    TGeotagOutcome Outcome;
    double Latitude;
    double Longitude;
};

TEST(Geotag, LocatesPicturesOnTheTrackByTime)
{
    const TGeotagTrack Track = ThreePointTrack();
    // The end points hold for 30 minutes beyond the track. The row at that limit is moved inwards
    // by 1e-9 days, about 0.09 ms, so that rounding cannot push it over. In the last row the
    // offset makes up for the date: T0 - 0.25 + 0.25 + 5 minutes is halfway along the first
    // segment, giving 50.05 and 10.1.
    const LocateCase Cases[] = {
        {"20 minutes before the first point", T0 - 20 * Minute, 0, TGeotagOutcome::Position, 50.0, 10.0},
        {"30 minutes before the first point", T0 - 30 * Minute + 1e-9, 0, TGeotagOutcome::Position, 50.0, 10.0},
        {"45 minutes before the first point", T0 - 45 * Minute, 0, TGeotagOutcome::OffTrack, 0, 0},
        {"29 minutes after the last point", T0 + 49 * Minute, 0, TGeotagOutcome::Position, 50.2, 10.4},
        {"45 minutes after the last point", T0 + 65 * Minute, 0, TGeotagOutcome::OffTrack, 0, 0},
        {"exactly at the first point", T0, 0, TGeotagOutcome::Position, 50.0, 10.0},
        {"exactly at a point", T0 + 10 * Minute, 0, TGeotagOutcome::Position, 50.1, 10.2},
        {"exactly at the last point", T0 + 20 * Minute, 0, TGeotagOutcome::Position, 50.2, 10.4},
        {"halfway in time", T0 + 5 * Minute, 0, TGeotagOutcome::Position, 50.05, 10.1},
        {"a quarter of the second segment", T0 + 12.5 * Minute, 0, TGeotagOutcome::Position, 50.125, 10.25},
        {"no date", NaN, 0, TGeotagOutcome::Remove, 0, 0},
        {"offset -01:30:00", T0 + 10 * Minute + 0.0625, -0.0625, TGeotagOutcome::Position, 50.1, 10.2},
        {"positive offset", T0 - 0.25, 0.25 + 5 * Minute, TGeotagOutcome::Position, 50.05, 10.1},
    };
    for (const LocateCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TGeotagResult R = Track.Locate(C.Date, C.Offset);
        EXPECT_EQ(R.Outcome, C.Outcome);
        if (C.Outcome == TGeotagOutcome::Position) {
            EXPECT_NEAR(R.Latitude, C.Latitude, 1e-9);
            EXPECT_NEAR(R.Longitude, C.Longitude, 1e-9);
        }
    }
}

TEST(Geotag, TrackEdgeCases)
{
    // A point without a time takes no part: the picture is interpolated between its neighbours.
    TGeotagTrack Untimed;
    Untimed.Add(50.0, 10.0, T0);
    Untimed.Add(60.0, 20.0, NaN);
    Untimed.Add(50.2, 10.4, T0 + 20 * Minute);
    // The untimed point is not counted either, so Count gives the timed points and not the number
    // of Add calls.
    EXPECT_EQ(Untimed.Count(), 2);
    TGeotagResult R = Untimed.Locate(T0 + 10 * Minute, 0);
    ASSERT_EQ(R.Outcome, TGeotagOutcome::Position);
    EXPECT_NEAR(R.Latitude, 50.1, 1e-9);
    EXPECT_NEAR(R.Longitude, 10.2, 1e-9);

    // Across the 180° meridian the short way round.
    TGeotagTrack Meridian;
    Meridian.Add(-17.0, 179.9, T0);
    Meridian.Add(-17.2, -179.9, T0 + 10 * Minute);
    R = Meridian.Locate(T0 + 5 * Minute, 0);
    ASSERT_EQ(R.Outcome, TGeotagOutcome::Position);
    // Halfway lies on the meridian itself, where 180 and -180 are the same place, so either sign
    // passes.
    EXPECT_NEAR(std::fabs(R.Longitude), 180.0, 1e-9);
    EXPECT_NEAR(R.Latitude, -17.1, 1e-9);
    // Three quarters of the 0.2 degree step from 179.9 is 180.05, which has to come back wrapped
    // as -179.95.
    R = Meridian.Locate(T0 + 7.5 * Minute, 0);
    EXPECT_NEAR(R.Longitude, -179.95, 1e-9);

    // A track whose time steps back keeps the rule of the first point at or after the time:
    // 15 minutes lies between the points at 0 and 20 minutes (the first at or after it),
    // although the point at 10 minutes comes later in the track.
    TGeotagTrack Back;
    Back.Add(50.0, 10.0, T0);
    Back.Add(50.2, 10.4, T0 + 20 * Minute);
    Back.Add(50.1, 10.2, T0 + 10 * Minute);
    EXPECT_FALSE(Back.TimesAscending());
    EXPECT_TRUE(ThreePointTrack().TimesAscending());
    // 15 of 20 minutes is three quarters of the way from the first to the second point: 50 + 0.75
    // * 0.2 = 50.15 and 10 + 0.75 * 0.4 = 10.3.
    R = Back.Locate(T0 + 15 * Minute, 0);
    ASSERT_EQ(R.Outcome, TGeotagOutcome::Position);
    EXPECT_NEAR(R.Latitude, 50.15, 1e-9);
    EXPECT_NEAR(R.Longitude, 10.3, 1e-9);

    // A track without timed points positions nothing, but a picture without a date still
    // loses its position.
    TGeotagTrack Empty;
    EXPECT_EQ(Empty.Locate(T0, 0).Outcome, TGeotagOutcome::OffTrack);
    EXPECT_EQ(Empty.Locate(NaN, 0).Outcome, TGeotagOutcome::Remove);
}

TEST(Geotag, ParsesManualOffsets)
{
    // An hour and a half is 1.5 / 24 = 0.0625 days. The sign may be left out, a leading space is
    // accepted and the hours may pass 24, but 60 minutes, a letter among the digits and an empty
    // text are refused.
    const struct {
        const char* Text;
        bool Ok;
        TDateTime Days;
    } Cases[] = {
        {"-01:30:00", true, -0.0625},
        {"+01:30:00", true, 0.0625},
        {"01:30:00", true, 0.0625},
        {"+00:00:00", true, 0},
        {" -00:00:30", true, -30.0 / 86400},
        {"+25:00:00", true, 25.0 / 24},
        {"+00:60:00", false, 0},
        {"+0a:00:00", false, 0},
        {"", false, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // 99 is no expected result, so a parser that reports success without setting the offset
        // fails. After a refusal the value is not looked at.
        TDateTime Offset = 99;
        EXPECT_EQ(ParseGeotagOffset(QString::fromLatin1(C.Text), Offset), C.Ok);
        if (C.Ok) {
            EXPECT_DOUBLE_EQ(Offset, C.Days);
        }
    }
}

TEST(Geotag, AveragesDifferencesIn64Bits)
{
    // The mean is cut towards zero, not rounded down: -1 / 2 gives 0 and -3 / 2 gives -1. An empty
    // list gives 0 instead of a division by zero.
    EXPECT_EQ(AverageDifferenceMs({60000, 120000}), 90000);
    EXPECT_EQ(AverageDifferenceMs({1, -2}), 0);
    EXPECT_EQ(AverageDifferenceMs({-1, -2}), -1);
    EXPECT_EQ(AverageDifferenceMs({}), 0);
    // A hundred pictures a day off: the sum is far beyond 32 bits.
    EXPECT_EQ(AverageDifferenceMs(std::vector<int64_t>(100, 86400000)), 86400000);
    EXPECT_EQ(AverageDifferenceMs(std::vector<int64_t>(100, -86400000)), -86400000);
}

TEST(Geotag, AutomaticOffsetFromPositionedPictures)
{
    // North-south segment: a picture at its middle estimates the middle time.
    TGeotagTrack NorthSouth;
    NorthSouth.Add(50.0, 10.0, T0);
    NorthSouth.Add(50.1, 10.0, T0 + 10 * Minute);
    const TDateTime Middle = T0 + 5 * Minute;

    // The two cameras run 60 and 120 seconds behind the middle time, so the offset to add is their
    // mean, 90 seconds.
    TDateTime Offset = 0;
    ASSERT_TRUE(AutomaticGeotagOffset(NorthSouth, {Middle - 60000 / GeotagMsPerDay, Middle - 120000 / GeotagMsPerDay},
                                      {50.05, 50.05}, {10.0, 10.0}, Offset));
    EXPECT_NEAR(Offset * GeotagMsPerDay, 90000, 2);

    // Pictures a day off each, a hundred of them.
    ASSERT_TRUE(AutomaticGeotagOffset(NorthSouth, std::vector<TDateTime>(100, Middle - 1),
                                      std::vector<double>(100, 50.05), std::vector<double>(100, 10.0), Offset));
    EXPECT_NEAR(Offset, 1.0, 1e-6);

    // Pictures without a position or a date give no difference.
    EXPECT_FALSE(AutomaticGeotagOffset(NorthSouth, {Middle, NaN}, {NaN, 50.0}, {10.0, 10.0}, Offset));

    // The picture time passed below is that of the first point, so the expected figure is simply
    // how far into the ten minutes the position falls. The corner beside the diagonal is equally
    // far in degrees from both ends and gives half, 300000 ms. A segment of zero length has no
    // direction to measure along and gives the time of its second point, 600000 ms.
    const struct {
        const char* Name;
        double Lat1, Lon1, Lat2, Lon2;
        double PicLat, PicLon;
        double ExpectedMs;
    } Segments[] = {
        // The picture lies within the segment's box, as the nearest-segment search asks.
        {"north-south", 50.0, 10.0, 50.1, 10.0, 50.05, 10.0, 300000},
        {"east-west", 50.0, 10.0, 50.0, 10.2, 50.0, 10.1, 300000},
        {"zero length", 50.0, 10.0, 50.0, 10.0, 50.0, 10.0, 600000},
        {"beside a diagonal", 50.0, 10.0, 50.1, 10.1, 50.1, 10.0, 300000},
        {"a quarter along", 50.0, 10.0, 50.1, 10.2, 50.025, 10.05, 150000},
    };
    for (const auto& S : Segments) {
        SCOPED_TRACE(S.Name);
        TGeotagTrack Track;
        Track.Add(S.Lat1, S.Lon1, T0);
        Track.Add(S.Lat2, S.Lon2, T0 + 10 * Minute);
        int64_t Ms = 0;
        ASSERT_TRUE(Track.TimeDifference(S.PicLat, S.PicLon, T0, Ms));
        EXPECT_NEAR(double(Ms), S.ExpectedMs, 2);
    }
    int64_t Ms = 0;
    TGeotagTrack One;
    // A single point makes no segment, so there is no time to estimate and the call reports
    // failure.
    One.Add(50, 10, T0);
    EXPECT_FALSE(One.TimeDifference(50, 10, T0, Ms));
}

// ---------------------------------------------------------------------------------------
// Against exiftool's geotagging of the same pictures with the same track.

TDateTime ToDateTime(const QDateTime& Dt)
{
    // Day 0 is 30 December 1899 and the time of day is the fraction: 18:00 on the 31st gives 1.75.
    // The date and clock figures are taken as they stand with no zone conversion, so callers have
    // to pass UTC values.
    return double(QDate(1899, 12, 30).daysTo(Dt.date())) + Dt.time().msecsSinceStartOfDay() / GeotagMsPerDay;
}

// Sets the TZ variable of the whole process for the life of the object and puts the former state
// back at the end, so other tests keep their zone even when an assertion leaves the test early.
class TZone {
public:
    explicit TZone(const char* Zone)
    {
        // The text getenv points to may be changed by setenv, so it is copied before the new zone
        // is set.
        const char* Old = std::getenv("TZ");
        hadOld_ = Old != nullptr;
        if (Old)
            old_ = Old;
        setenv("TZ", Zone, 1);
        // The C library keeps the zone it has worked out; tzset makes it read the changed
        // variable.
        tzset();
    }
    ~TZone()
    {
        // A variable that was not there before is removed again instead of being left behind with
        // a value.
        if (hadOld_)
            setenv("TZ", old_.constData(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    QByteArray old_;
};

// Both sides start from the same GPX file and camera dates, so a difference comes from the lookup
// or from reading the track. It is skipped when a tool or the camera pictures are missing.
TEST(Geotag, AgreesWithExiftool)
{
    const QString Exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    const QString Gpsbabel = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
    if (Exiftool.isEmpty() || Gpsbabel.isEmpty())
        GTEST_SKIP() << "exiftool or gpsbabel is not installed";
    const QString Fixtures = testsupport::SharedFixtureDir();
    if (testsupport::SharedFixture(QStringLiteral("cameras")).isEmpty())
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras"));
    // The object needs a name: an unnamed one would restore the old zone at the end of this line.
    // The tools get the same zone through Env.
    const TZone Utc("UTC");
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));

    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QDir Cameras(Fixtures + QStringLiteral("/cameras"));
    const QStringList Files = Cameras.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(Files.isEmpty());

    // Picture times as the camera wrote them.
    struct Picture {
        QString Path;
        QDateTime Time;
    };
    std::vector<Picture> Pictures;
    // Works on copies, because exiftool later writes positions into the files in place.
    for (const QString& F : Files)
        ASSERT_TRUE(QFile::copy(Cameras.filePath(F), Dir.filePath(F)));
    // Whole seconds, as exiftool takes them for geotagging and as the album keeps them.
    const QString DateTable = QString::fromUtf8(exiftest::RunTool(
        Exiftool, {QStringLiteral("-T"), QStringLiteral("-d"), QStringLiteral("%Y-%m-%dT%H:%M:%S"),
                   QStringLiteral("-FileName"), QStringLiteral("-DateTimeOriginal"), Dir.path()}, Env));
    for (const QString& Row : DateTable.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList C = Row.split(QLatin1Char('\t'));
        // With -T exiftool prints a dash for a missing tag; a picture without a date cannot be
        // placed by time and is left out.
        if (C.size() < 2 || C[1].trimmed() == QLatin1String("-"))
            continue;
        QDateTime T = QDateTime::fromString(C[1].trimmed(), Qt::ISODate);
        // The parsed text carries no zone. This relabels the same clock figures as UTC without
        // shifting them.
        T.setTimeZone(QTimeZone::utc());
        ASSERT_TRUE(T.isValid()) << Row.toStdString();
        Pictures.push_back({Dir.filePath(C[0]), T});
    }
    ASSERT_GE(Pictures.size(), 5u);
    std::sort(Pictures.begin(), Pictures.end(), [](const Picture& A, const Picture& B) { return A.Time < B.Time; });

    // Fixes around each picture's GPS time, less than 30 minutes apart, moving unevenly.
    const int OffsetSecs = 5400 + 17; // the GPS clock runs 1:30:17 ahead of the cameras
    QString Gpx = QStringLiteral("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                                 "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>T</name><trkseg>\n");
    int N = 0;
    for (const Picture& P : Pictures) {
        const QDateTime Gps = P.Time.addSecs(OffsetSecs);
        // Seconds from the picture's GPS time. The widest gap is 1063 seconds, and none is 0, so a
        // picture falls between its own fixes at -61 and 83 and has to be interpolated.
        const int Before[] = {-1500, -437, -61};
        const int After[] = {83, 663, 1400};
        // Each picture gets its own region, 7.3 degrees north and 23.1 east of the one before, so
        // a match with the wrong group misses by far more than the tolerance. The longitude stays
        // below 180 for up to 15 pictures: index 14 starts at 173.4.
        auto Fix = [&](int Secs) {
            const double Lat = -40 + 7.3 * N + 0.0123 * (N % 3) + 0.000731 * Secs / 60.0;
            const double Lon = -150 + 23.1 * N - 0.000517 * Secs / 60.0 * (1 + N % 2);
            Gpx += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\"><time>%3</time></trkpt>\n")
                       .arg(Lat, 0, 'f', 6).arg(Lon, 0, 'f', 6)
                       .arg(Gps.addSecs(Secs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        };
        for (int S : Before)
            Fix(S);
        for (int S : After)
            Fix(S);
        ++N;
    }
    Gpx += QStringLiteral("</trkseg></trk></gpx>\n");
    const QString GpxPath = Dir.filePath(QStringLiteral("track.gpx"));
    {
        // The file object ends with this block, which flushes and closes the GPX before gpsbabel
        // opens it.
        QFile F(GpxPath);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Gpx.toUtf8());
    }

    // Our track from gpsbabel's reading of the GPX.
    TGeotagTrack Track;
    const QStringList Rows = QString::fromUtf8(exiftest::RunTool(
                                     Gpsbabel, {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("gpx"), QStringLiteral("-f"), GpxPath,
                                                QStringLiteral("-o"), QStringLiteral("unicsv,utc=0"), QStringLiteral("-F"), QStringLiteral("-")}, Env))
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(Rows.size(), 1);
    const QStringList Header = Rows[0].trimmed().split(QLatin1Char(','));
    // Columns are found by their header names, so their order does not matter; a missing one gives
    // -1 and stops the test below.
    const qsizetype ILat = Header.indexOf(QStringLiteral("Latitude")), ILon = Header.indexOf(QStringLiteral("Longitude"));
    const qsizetype IDate = Header.indexOf(QStringLiteral("Date")), ITime = Header.indexOf(QStringLiteral("Time"));
    ASSERT_TRUE(ILat >= 0 && ILon >= 0 && IDate >= 0 && ITime >= 0) << Rows[0].toStdString();
    for (qsizetype i = 1; i < Rows.size(); ++i) {
        const QStringList C = Rows[i].trimmed().split(QLatin1Char(','));
        QDateTime T = QDateTime::fromString(C[IDate] + QLatin1Char(' ') + C[ITime], QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        T.setTimeZone(QTimeZone::utc());
        ASSERT_TRUE(T.isValid()) << Rows[i].toStdString();
        Track.Add(C[ILat].toDouble(), C[ILon].toDouble(), ToDateTime(T));
    }
    // Six fixes were written per picture, so a fix lost in the conversion or without a time shows
    // up here.
    ASSERT_EQ(Track.Count(), N * 6);

    // The geosync value is OffsetSecs in another form, 5400 + 17 seconds; the two have to be
    // changed together.
    QStringList Args{QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("-overwrite_original"),
                     QStringLiteral("-geotag"), GpxPath, QStringLiteral("-geosync=+01:30:17")};
    for (const Picture& P : Pictures)
        Args << P.Path;
    exiftest::RunTool(Exiftool, Args, Env);

    const TDateTime Offset = OffsetSecs / 86400.0;
    // Keyed by the full path, as in Picture, since exiftool prints the bare file name.
    std::map<QString, std::pair<double, double>> Tagged;
    const QString PositionTable = QString::fromUtf8(exiftest::RunTool(
        Exiftool, {QStringLiteral("-T"), QStringLiteral("-n"), QStringLiteral("-FileName"), QStringLiteral("-GPSLatitude"),
                   QStringLiteral("-GPSLongitude"), Dir.path()}, Env));
    for (const QString& Row : PositionTable.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList C = Row.split(QLatin1Char('\t'));
        if (C.size() == 3)
            Tagged[Dir.filePath(C[0])] = {C[1].toDouble(), C[2].toDouble()};
    }
    for (const Picture& P : Pictures) {
        SCOPED_TRACE(P.Path.toStdString());
        // Checked first because the [] used below would quietly add a 0, 0 entry for an untagged
        // picture.
        ASSERT_EQ(Tagged.count(P.Path), 1u);
        const TGeotagResult R = Track.Locate(ToDateTime(P.Time), Offset);
        ASSERT_EQ(R.Outcome, TGeotagOutcome::Position);
        // 1e-5 degrees is about a metre on the ground, well above the sixth decimal kept in the
        // GPX.
        EXPECT_NEAR(R.Latitude, Tagged[P.Path].first, 1e-5);
        EXPECT_NEAR(R.Longitude, Tagged[P.Path].second, 1e-5);
    }
}

} // namespace
