// The sample album as the maker leaves it: its camera pictures judged by exiftool, its track
// by the GPX schema, its hiking map's corners by cs2cs, and the map the program chooses for
// the pictures' area by the program's own choice over the real map library.

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/tools/tests/SampleTestSupport.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "model/mapentries/MapEntry.h"
#include "model/presentation/MapEntries.h"
#include "platform/coordconv/tests/Cs2cs.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <cmath>
#include <map>

namespace {

const QString Schema = QStringLiteral("/schema/gpx11.xsd");

struct TTrackPoint {
    QDateTime Time; // as written, without its zone: how the program reads GPX times
    double Latitude = 0, Longitude = 0;
};

class SampleAlbumTest : public ::testing::Test {
protected:
    sampletest::TSampleFolder sample;
    QString folder;

    void SetUp() override
    {
        ASSERT_TRUE(sample.Make());
        folder = sample.folder;
    }

    std::vector<TTrackPoint> Track()
    {
        std::vector<TTrackPoint> points;
        QFile file(folder + QStringLiteral("/Wanderung.gpx"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"trkpt")
                continue;
            TTrackPoint p;
            p.Latitude = xml.attributes().value(QStringLiteral("lat")).toDouble();
            p.Longitude = xml.attributes().value(QStringLiteral("lon")).toDouble();
            while (xml.readNextStartElement())
                if (xml.name() == u"time")
                    p.Time = QDateTime::fromString(xml.readElementText().left(19), Qt::ISODate);
                else
                    xml.skipCurrentElement();
            points.push_back(p);
        }
        return points;
    }

    // exiftool's values of the pictures, by file name.
    std::map<QString, QJsonObject> Exif(const QStringList& Options)
    {
        QProcess tool;
        tool.start(QStringLiteral("exiftool"), QStringList{"-j", "-r", "-ext", "jpg"} + Options +
                                                   QStringList{folder + QStringLiteral("/Bilder")});
        EXPECT_TRUE(tool.waitForFinished(60000));
        std::map<QString, QJsonObject> out;
        for (const QJsonValue& v : QJsonDocument::fromJson(tool.readAllStandardOutput()).array())
            out[v.toObject().value(u"FileName").toString()] = v.toObject();
        return out;
    }
};

// Closes the album and frees the program's globals however the test ends: map entries
// outliving the map library's store would crash the exit.
struct TProgramCleanup {
    ComPtr<IOrvelaDatabase> Album;
    ~TProgramCleanup()
    {
        if (Album)
            GetDBServer()->CloseAlbum(Album.Get());
        Album.Reset();
        FreeGlobals();
        FinishMapEntries();
        GlobalCreators().MapEntryFromFile = nullptr;
    }
};

bool HaveTool(const char* Name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(Name)).isEmpty();
}

} // namespace

TEST_F(SampleAlbumTest, CameraPicturesCarryDatesOfTheWalkAndAFewPositionsOnTheTrack)
{
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const std::map<QString, QJsonObject> pictures =
        Exif({"-n", "-DateTimeOriginal", "-GPSLatitude", "-GPSLongitude", "-Orientation", "-ImageWidth",
              "-ImageHeight", "-FileName"});
    ASSERT_EQ(pictures.size(), 24u);
    const std::vector<TTrackPoint> track = Track();
    ASSERT_GT(track.size(), 1000u);
    int positioned = 0, portrait = 0;
    for (const auto& [name, tags] : pictures) {
        SCOPED_TRACE(qPrintable(name));
        const QDateTime camera =
            QDateTime::fromString(tags.value(u"DateTimeOriginal").toString(), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        ASSERT_TRUE(camera.isValid());
        EXPECT_EQ(camera.date(), QDate(2023, 6, 17));
        EXPECT_EQ(tags.value(u"Orientation").toInt(), 1);
        if (tags.value(u"ImageHeight").toInt() > tags.value(u"ImageWidth").toInt())
            ++portrait;
        // The camera runs an hour fast: the walk's time is an hour earlier, within the track.
        const QDateTime walk = camera.addSecs(-3600);
        EXPECT_GE(walk, track.front().Time);
        EXPECT_LE(walk, track.back().Time);
        if (!tags.contains(u"GPSLatitude"))
            continue;
        ++positioned;
        // A positioned picture lies on the track where the walk was an hour before its date.
        size_t i = 0;
        while (i + 2 < track.size() && track[i + 1].Time <= walk)
            ++i;
        const double f = double(track[i].Time.secsTo(walk)) / double(track[i].Time.secsTo(track[i + 1].Time));
        EXPECT_NEAR(tags.value(u"GPSLatitude").toDouble(),
                    track[i].Latitude + (track[i + 1].Latitude - track[i].Latitude) * f, 1e-6);
        EXPECT_NEAR(tags.value(u"GPSLongitude").toDouble(),
                    track[i].Longitude + (track[i + 1].Longitude - track[i].Longitude) * f, 1e-6);
    }
    EXPECT_EQ(positioned, 3);
    EXPECT_EQ(portrait, 2);
    // Without the offset the last pictures would lie after the track's end.
    int after = 0;
    for (const auto& [name, tags] : pictures)
        if (QDateTime::fromString(tags.value(u"DateTimeOriginal").toString(), QStringLiteral("yyyy:MM:dd HH:mm:ss")) >
            track.back().Time)
            ++after;
    EXPECT_GT(after, 0);
}

TEST_F(SampleAlbumTest, TrackIsValidGpxThatGpsbabelReads)
{
    const QString gpx = folder + QStringLiteral("/Wanderung.gpx");
    // The schema comes with the shared fixtures, which a bare checkout lacks.
    const QString schema = testsupport::SharedFixtureDir() + Schema;
    if (HaveTool("xmllint") && QFileInfo::exists(schema)) {
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {"--noout", "--schema", schema, gpx});
        ASSERT_TRUE(lint.waitForFinished(60000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().right(2000).constData();
    }
    if (!HaveTool("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    QProcess babel;
    babel.start(QStringLiteral("gpsbabel"), {"-t", "-i", "gpx", "-f", gpx, "-o", "unicsv", "-F", "-"});
    ASSERT_TRUE(babel.waitForFinished(60000));
    const QList<QByteArray> lines = babel.readAllStandardOutput().trimmed().split('\n');
    // A header and one line a track point: four hours, a point every five seconds.
    EXPECT_EQ(lines.size(), 1 + 4 * 720 + 1);
}

TEST_F(SampleAlbumTest, HikingMapCornersAreWhereCs2csPutsThemAndTheMapIsChosenForThePictures)
{
    TProgramCleanup cleanup;
    // The map readers as the program installs them.
    GlobalCreators().MapEntryFromFile = [](const QString& File, IMapController* C) {
        return TMapEntryImpl::CreateFromFile(File, C);
    };
    SetMapEntryFactory([](IOrvelaMap* Map, IMapController* C) { return TMapEntryImpl::CreateFromAlbumMap(Map, C); });
    InitMapEntries();
    TDBServer* server = GetDBServer();
    QString warnings;
    ComPtr<IOrvelaDatabase> album = server->OpenAlbum(folder + QStringLiteral("/Sample.ova"), true, 0, GetUndo().Get(),
                                                      GetClient().Get(), warnings);
    ASSERT_TRUE(album);
    cleanup.Album = album;

    // One album map: twelve tiles, each with its four corners in UTM 32 North.
    ComPtr<IOrvelaMaps> maps = album->GetMaps()->Clone(WordFalse);
    ComPtr<IOrvelaMap> map = maps->First();
    ASSERT_TRUE(map);
    EXPECT_FALSE(maps->Next());
    const ComPtr<IXMLKartivaMap> d = LoadKartivaMap(map->GetMapConfig(), map->GetFilesFolder());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG(), 32632);
    const ComPtr<IXMLRasterTileList> tiles = d->Get_MultiMap()->Get_Item(0)->Get_RasterTile();
    ASSERT_EQ(tiles->GetCount(), 12);
    cs2cs::TRows xy;
    std::vector<std::pair<double, double>> stored;
    for (int t = 0; t < tiles->GetCount(); ++t) {
        const ComPtr<IXMLRasterTile> tile = tiles->Get_Item(t);
        EXPECT_TRUE(QFileInfo::exists(map->GetFilesFolder() + tile->Get_RelFilePath()));
        const ComPtr<IXMLGeo_pointList> points = tile->Get_Georeference()->Get_geo_point();
        ASSERT_EQ(points->GetCount(), 4);
        for (int p = 0; p < 4; ++p) {
            const ComPtr<IXMLGeo_point> point = points->Get_Item(p);
            // Pixels of the tile at 2 m, the tiles side by side without a gap.
            EXPECT_DOUBLE_EQ(point->Get_X(), 657000 + 2.0 * (tile->Get_GlobalXMin() + point->Get_PixelX()));
            EXPECT_DOUBLE_EQ(point->Get_Y(), 5261000 - 2.0 * (tile->Get_GlobalYMin() + point->Get_PixelY()));
            xy.push_back({point->Get_X(), point->Get_Y(), 0});
            stored.emplace_back(point->Get_Latitude(), point->Get_Longitude());
        }
    }
    if (cs2cs::Available()) {
        const cs2cs::TRows wgs84 = cs2cs::Run(QStringLiteral("EPSG:32632"), QStringLiteral("EPSG:4326"), xy);
        ASSERT_EQ(wgs84.size(), stored.size());
        for (size_t k = 0; k < stored.size(); ++k) {
            EXPECT_NEAR(stored[k].first, wgs84[k][0], 1e-8);
            EXPECT_NEAR(stored[k].second, wgs84[k][1], 1e-8);
        }
    }

    // The pictures' area: the three positioned ones, read in by the import.
    TMapBox area{};
    MapBoxClear(area);
    int positioned = 0, count = 0;
    ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
    for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next()) {
        ++count;
        if (MapBoxExtendByVariants(p->GetAttribute(QStringLiteral("GPS_Latitude")),
                                   p->GetAttribute(QStringLiteral("GPS_Longitude")), area))
            ++positioned;
    }
    EXPECT_EQ(count, 24);
    EXPECT_EQ(positioned, 3);

    // The global map of xplanet, where it is installed, competes with the album's map.
    TMapEntryList global;
    if (ComPtr<IXInterfaceList> list = GetGlobalMaps())
        for (int i = 0; i < list->GetCount(); ++i)
            global.append(list->Get(i).As<IMapEntry>());
    if (QFileInfo::exists(QStringLiteral("/usr/share/xplanet/images/earth.jpg"))) {
        ASSERT_EQ(global.size(), 1);
        EXPECT_EQ(global[0]->GetName(), QStringLiteral("Weltkarte"));
        const TMapBox world = global[0]->GetBoundingBox();
        EXPECT_DOUBLE_EQ(world.minX, -180);
        EXPECT_DOUBLE_EQ(world.maxY, 90);
    }
    TMapEntryList local;
    LoadAlbumMapEntries(album.Get(), &local, GetMapController().Get());
    ASSERT_EQ(local.size(), 1);
    ComPtr<IMapEntry> chosen;
    FindBestMapForArea(global, local, area, chosen, nullptr);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->GetAlbumMap());
    EXPECT_EQ(chosen->GetName(), QStringLiteral("Wanderkarte Partnachklamm"));
}
