// fotarium-sample ALBUM: makes the sample album at ALBUM (an album file ending in ".ova"),
// the first day of a photographer: the pictures of a day's walk written into the folder
// "Bilder" beside the album (JPEG files with EXIF dates of a camera whose clock runs an
// hour ahead of the GPS device's, three of them positioned already, two in portrait format) and read in by the
// album window's import, which makes the themes of the folders; the walk's GPX track
// "Wanderung.gpx" for the user to read into a route; a hiking map of the walk's area (a
// drawn relief in tiles, UTM zone 32 North) stored as an album map; and, where the
// xplanet-images package is installed, its picture of the earth as the standard global
// map (described in the user's data folder). The album's folder is made aside and renamed
// when it is complete, so an interrupted run leaves nothing half made. An existing folder
// is left alone.

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumImport.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/description/MapGeoreference.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "model/OrvelaLists.h"
#include "platform/imaging/Imaging.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

namespace img = platform::imaging;

constexpr int PictureCount = 24;

// The walk: a loop south of the town, 09:30 to 13:30 local summer time (07:30 to 11:30
// UTC, the time the GPS device records), a track point every five seconds. The camera's
// clock was left on winter time: it runs one hour ahead of the device's time.
const QDate WalkDay(2023, 6, 17);
const QTime WalkStart(7, 30, 0); // UTC
constexpr int WalkSeconds = 4 * 3600;
constexpr int TrackStep = 5;
constexpr int CameraClockError = 3600;

// The hiking map: UTM zone 32 North, 2 m a pixel, 4 x 3 tiles of 512 pixels.
constexpr int MapEpsg = 32632;
constexpr double MapLeft = 657000, MapTop = 5261000, MapResolution = 2;
constexpr int TileSize = 512, TileColumns = 4, TileRows = 3;
constexpr int MapWidth = TileSize * TileColumns, MapHeight = TileSize * TileRows;

// The loop's centre and the river through the gorge, in map coordinates.
constexpr double LoopX = 659100, LoopY = 5259450;

const QString EarthPicture = QStringLiteral("/usr/share/xplanet/images/earth.jpg");
const QString NewUserMapsKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\NewUserSettings\\StandardMaps");

// ---------------------------------------------------------------------------------------
// The walk

struct TTrackPoint {
    QDateTime Time; // UTC, as the device records it
    double X = 0, Y = 0;
    double Latitude = 0, Longitude = 0, Altitude = 0;
};

// The walk's position after Seconds, in map coordinates: clockwise round the loop from its
// northern end, a little faster and slower by turns.
void WalkPosition(double Seconds, double& X, double& Y)
{
    const double u = Seconds / WalkSeconds;
    const double theta = M_PI / 2 - 2 * M_PI * (u + 0.025 * std::sin(6 * M_PI * u));
    X = LoopX + 1250 * std::cos(theta) + 120 * std::sin(3 * theta) + 3 * std::sin(Seconds / 37.0);
    Y = LoopY + 850 * std::sin(theta) + 100 * std::cos(2 * theta) + 3 * std::cos(Seconds / 41.0);
}

double RiverX(double Y)
{
    return 659300 + 150 * std::sin((Y - 5257928) / 400);
}

double SmoothStep(double a, double b, double x)
{
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double Bump(double X, double Y, double CX, double CY, double Sigma)
{
    const double dx = X - CX, dy = Y - CY;
    return std::exp(-(dx * dx + dy * dy) / (2 * Sigma * Sigma));
}

// The ground's height at map coordinates: the valley in the north, the mountains rising in
// the south, two wooded hills and the river's gorge.
double Height(double X, double Y)
{
    const double south = MapTop - Y;
    double h = 700 + 480 * SmoothStep(900, 3100, south);
    h += 380 * Bump(X, Y, 658200, 5258700, 650) + 300 * Bump(X, Y, 660400, 5258500, 520) +
         160 * Bump(X, Y, 657500, 5260300, 420);
    const double river = X - RiverX(Y);
    h -= (25 + 140 * SmoothStep(1200, 2400, south)) * std::exp(-river * river / (2 * 70.0 * 70.0));
    h += 12 * std::sin(X / 97) * std::cos(Y / 131) + 7 * std::sin((X + Y) / 53);
    return h;
}

std::vector<TTrackPoint> MakeTrack(IDispatch* Conv)
{
    std::vector<TTrackPoint> track;
    const QDateTime start(WalkDay, WalkStart);
    for (int s = 0; s <= WalkSeconds; s += TrackStep) {
        TTrackPoint p;
        p.Time = start.addSecs(s);
        WalkPosition(s, p.X, p.Y);
        CoordConvToWGS84(Conv, p.X, p.Y, p.Latitude, p.Longitude);
        p.Altitude = std::round(Height(p.X, p.Y) * 10) / 10;
        track.push_back(p);
    }
    return track;
}

// The track's position at a time of the device, between its points.
void TrackPosition(const std::vector<TTrackPoint>& Track, const QDateTime& Time, double& Latitude, double& Longitude)
{
    const double s = std::clamp(double(Track.front().Time.secsTo(Time)), 0.0, double(WalkSeconds));
    const size_t i = std::min(size_t(s / TrackStep), Track.size() - 2);
    const double f = (s - double(i * TrackStep)) / TrackStep;
    Latitude = Track[i].Latitude + (Track[i + 1].Latitude - Track[i].Latitude) * f;
    Longitude = Track[i].Longitude + (Track[i + 1].Longitude - Track[i].Longitude) * f;
}

QString GpxTime(const QDateTime& Utc)
{
    return Utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

void WriteGpx(const QString& FileName, const std::vector<TTrackPoint>& Track)
{
    QString text;
    text += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<gpx version=\"1.1\" creator=\"Fotarium sample\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n");
    text += QStringLiteral("  <metadata>\n    <name>Wanderung durch die Klamm</name>\n    <time>%1</time>\n  </metadata>\n")
                .arg(GpxTime(Track.front().Time));
    text += QStringLiteral("  <trk>\n    <name>Wanderung durch die Klamm</name>\n    <trkseg>\n");
    for (const TTrackPoint& p : Track)
        text += QStringLiteral("      <trkpt lat=\"%1\" lon=\"%2\"><ele>%3</ele><time>%4</time></trkpt>\n")
                    .arg(p.Latitude, 0, 'f', 7)
                    .arg(p.Longitude, 0, 'f', 7)
                    .arg(p.Altitude, 0, 'f', 1)
                    .arg(GpxTime(p.Time));
    text += QStringLiteral("    </trkseg>\n  </trk>\n</gpx>\n");
    QSaveFile out(FileName);
    const QByteArray bytes = text.toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Exception(QStringLiteral("The track %1 cannot be written.").arg(FileName));
}

// ---------------------------------------------------------------------------------------
// The pictures

struct TSubject {
    const char* Title;
    QColor Sky;
    QColor Land;
};
const TSubject Subjects[] = {
    {"Ortsrand", QColor(0x6c, 0xa6, 0xe0), QColor(0x7d, 0xb0, 0x3c)},
    {"Klamm", QColor(0x8a, 0xa4, 0xb8), QColor(0x4a, 0x5a, 0x52)},
    {"Wasserfall", QColor(0x9c, 0xc0, 0xd8), QColor(0x3f, 0x7f, 0xb0)},
    {"Bergwald", QColor(0x89, 0xc4, 0xf4), QColor(0x3d, 0x6b, 0x3a)},
    {"Almwiese", QColor(0xa8, 0xd8, 0xf0), QColor(0x8d, 0xb8, 0x4c)},
    {"Gipfelblick", QColor(0x5c, 0x96, 0xd8), QColor(0x8a, 0x86, 0x80)},
};

// When picture i was really taken (the device's time), and what its camera wrote.
QDateTime TakenAt(int i)
{
    const int seconds = 600 + i * (WalkSeconds - 1200) / (PictureCount - 1) + (i * 37) % 90;
    return QDateTime(WalkDay, WalkStart).addSecs(seconds);
}

QDateTime CameraDate(int i)
{
    return TakenAt(i).addSecs(CameraClockError);
}

// Three pictures carry positions already (a phone's, say): enough for the automatic offset.
bool HasPosition(int i)
{
    return i == 3 || i == 12 || i == 19;
}

bool IsPortrait(int i)
{
    return i == 7 || i == 16;
}

QString ThemeFolderOf(int i)
{
    return i < 12 ? QStringLiteral("Wanderung/Partnachklamm") : QStringLiteral("Wanderung/Eckbauer");
}

QImage DrawPicture(int i)
{
    const TSubject& subject = Subjects[(i / 4) % int(std::size(Subjects))];
    const QSize size = IsPortrait(i) ? QSize(480, 640) : QSize(640, 480);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(quint32(1000 + i));
    const int w = size.width(), h = size.height();
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, subject.Sky.darker(130));
    sky.setColorAt(1, subject.Sky.lighter(125));
    p.fillRect(QRectF(0, 0, w, h), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 180));
    p.drawEllipse(QPointF(w * (0.15 + 0.7 * random.generateDouble()), h * 0.18), 28, 28);
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hills;
        const double base = h * (0.45 + 0.12 * layer);
        hills.moveTo(0, h);
        hills.lineTo(0, base);
        for (int x = 0; x <= w; x += w / 8) {
            const double peak = base - (40 + 90 * random.generateDouble()) / (layer + 1);
            hills.lineTo(x + w / 16.0, peak);
            hills.lineTo(x + w / 8.0, base - 10 * random.generateDouble());
        }
        hills.lineTo(w, h);
        hills.closeSubpath();
        p.setBrush(subject.Land.darker(100 + 25 * (2 - layer)));
        p.drawPath(hills);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(h / 6);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 220));
    p.drawText(QRectF(0, h * 0.55, w, h * 0.4), Qt::AlignCenter, QString::number(i + 1));
    p.end();
    return image;
}

QByteArray Rational(const std::vector<std::pair<uint32_t, uint32_t>>& parts)
{
    QByteArray out;
    for (const auto& [num, den] : parts)
        for (uint32_t v : {num, den})
            for (int k = 0; k < 4; ++k)
                out.append(char((v >> (8 * k)) & 0xFF));
    return out;
}

void SetItem(const img::ImagePtr& image, uint32_t id, uint16_t type, QByteArray value)
{
    img::PropertyItem item{id, uint32_t(value.size()), type, value.data()};
    if (img::SetPropertyItem(image, &item) != img::Ok)
        throw Exception(QStringLiteral("The metadata of a sample picture cannot be set."));
}

QByteArray Ascii(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    bytes.append('\0');
    return bytes;
}

QByteArray DegreesRational(double value)
{
    value = std::fabs(value);
    const uint32_t deg = uint32_t(value);
    const double minutes = (value - deg) * 60;
    const uint32_t min = uint32_t(minutes);
    const uint32_t sec = uint32_t(std::lround((minutes - min) * 60 * 1000));
    return Rational({{deg, 1}, {min, 1}, {sec, 1000}});
}

// Writes picture i with its camera's metadata; answers the file.
QString WritePicture(int i, const QString& Folder, const std::vector<TTrackPoint>& Track)
{
    img::ImagePtr image;
    if (img::CreateBitmapFromQImage(DrawPicture(i), image) != img::Ok)
        throw Exception(QStringLiteral("A sample picture cannot be made."));
    const QString stamp = CameraDate(i).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    SetItem(image, 0x010F, img::PropertyTagTypeASCII, Ascii(QStringLiteral("Fotarium")));
    SetItem(image, 0x0110, img::PropertyTagTypeASCII, Ascii(QStringLiteral("Sample camera")));
    SetItem(image, 0x0112, img::PropertyTagTypeShort, QByteArray("\x01\x00", 2));
    SetItem(image, 0x0132, img::PropertyTagTypeASCII, Ascii(stamp));
    SetItem(image, 0x9003, img::PropertyTagTypeASCII, Ascii(stamp));
    SetItem(image, 0x9004, img::PropertyTagTypeASCII, Ascii(stamp));
    if (HasPosition(i)) {
        double lat = 0, lon = 0;
        TrackPosition(Track, TakenAt(i), lat, lon);
        SetItem(image, 0x0000, img::PropertyTagTypeByte, QByteArray("\x02\x02\x00\x00", 4));
        SetItem(image, 0x0001, img::PropertyTagTypeASCII, Ascii(lat < 0 ? QStringLiteral("S") : QStringLiteral("N")));
        SetItem(image, 0x0002, img::PropertyTagTypeRational, DegreesRational(lat));
        SetItem(image, 0x0003, img::PropertyTagTypeASCII, Ascii(lon < 0 ? QStringLiteral("W") : QStringLiteral("E")));
        SetItem(image, 0x0004, img::PropertyTagTypeRational, DegreesRational(lon));
    }
    Guid encoder;
    for (const auto& codec : img::GetImageEncoders())
        if (codec.FormatID == img::ImageFormatJPEG)
            encoder = codec.Clsid;
    QByteArray bytes;
    if (img::SaveImageToBytes(image, encoder, nullptr, bytes) != img::Ok)
        throw Exception(QStringLiteral("A sample picture cannot be encoded."));
    const QString file = QDir(Folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0')));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("The sample picture %1 cannot be written.").arg(file));
    out.close();
    // The camera's time as the file's: pictures of one size written in one second would
    // count as duplicates.
    if (out.open(QIODevice::ReadWrite))
        out.setFileTime(CameraDate(i), QFileDevice::FileModificationTime);
    return file;
}

// ---------------------------------------------------------------------------------------
// The hiking map

QPointF MapPixel(double X, double Y)
{
    return QPointF((X - MapLeft) / MapResolution, (MapTop - Y) / MapResolution);
}

QColor Tint(double h)
{
    struct TStop {
        double H;
        QColor C;
    };
    static const TStop stops[] = {{600, QColor(164, 198, 118)},  {850, QColor(196, 214, 140)},
                                  {1050, QColor(224, 214, 152)}, {1250, QColor(208, 178, 132)},
                                  {1450, QColor(186, 170, 160)}, {1700, QColor(238, 238, 238)}};
    if (h <= stops[0].H)
        return stops[0].C;
    for (size_t k = 1; k < std::size(stops); ++k)
        if (h <= stops[k].H) {
            const double f = (h - stops[k - 1].H) / (stops[k].H - stops[k - 1].H);
            const QColor& a = stops[k - 1].C;
            const QColor& b = stops[k].C;
            return QColor(int(a.red() + (b.red() - a.red()) * f), int(a.green() + (b.green() - a.green()) * f),
                          int(a.blue() + (b.blue() - a.blue()) * f));
        }
    return std::rbegin(stops)->C;
}

// The relief: tints by height, shaded from the north-west, contours every 20 m.
QImage DrawRelief()
{
    std::vector<float> heights(size_t(MapWidth + 1) * (MapHeight + 1));
    for (int y = 0; y <= MapHeight; ++y)
        for (int x = 0; x <= MapWidth; ++x)
            heights[size_t(y) * (MapWidth + 1) + x] =
                float(Height(MapLeft + (x + 0.5) * MapResolution, MapTop - (y + 0.5) * MapResolution));
    const auto H = [&](int x, int y) { return double(heights[size_t(y) * (MapWidth + 1) + x]); };
    QImage image(MapWidth, MapHeight, QImage::Format_RGB32);
    const double lx = -0.5, ly = -0.5, lz = 0.7071;
    for (int y = 0; y < MapHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < MapWidth; ++x) {
            const double h = H(x, y);
            const double dx = (H(x + 1, y) - h) / MapResolution, dy = (H(x, y + 1) - h) / MapResolution;
            const double n = std::sqrt(dx * dx + dy * dy + 1);
            const double shade = std::clamp((-dx * lx - dy * ly + lz) / n, 0.0, 1.0);
            QColor c = Tint(h);
            const double k = 0.62 + 0.5 * shade;
            int r = std::min(255, int(c.red() * k)), g = std::min(255, int(c.green() * k)),
                b = std::min(255, int(c.blue() * k));
            const int band = int(std::floor(h / 20));
            if (band != int(std::floor(H(x + 1, y) / 20)) || band != int(std::floor(H(x, y + 1) / 20))) {
                const double a = band % 5 == 4 ? 0.65 : 0.35;
                r = int(r * (1 - a) + 130 * a);
                g = int(g * (1 - a) + 92 * a);
                b = int(b * (1 - a) + 58 * a);
            }
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// What a hiking map shows over its relief: the kilometre grid, river, roads, houses, the
// marked trail of the loop and the names.
void DrawMapFeatures(QImage& Image)
{
    QPainter p(&Image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    // Kilometre grid of the UTM system.
    p.setPen(QPen(QColor(40, 80, 160, 110), 1));
    for (double X = std::ceil(MapLeft / 1000) * 1000; X < MapLeft + MapWidth * MapResolution; X += 1000) {
        const double px = MapPixel(X, MapTop).x();
        p.drawLine(QPointF(px, 0), QPointF(px, MapHeight));
        p.drawText(QPointF(px + 3, 14), QString::number(int(X / 1000)));
    }
    for (double Y = std::floor(MapTop / 1000) * 1000; Y > MapTop - MapHeight * MapResolution; Y -= 1000) {
        const double py = MapPixel(MapLeft, Y).y();
        p.drawLine(QPointF(0, py), QPointF(MapWidth, py));
        p.drawText(QPointF(3, py - 3), QString::number(int(Y / 1000)));
    }
    // The river from the mountains to the town.
    QPainterPath river;
    for (double Y = MapTop - MapHeight * MapResolution; Y <= MapTop; Y += 20) {
        const QPointF pt = MapPixel(RiverX(Y), Y);
        if (river.elementCount() == 0)
            river.moveTo(pt);
        else
            river.lineTo(pt);
    }
    p.setPen(QPen(QColor(60, 120, 210), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(river);
    // Houses of the town in the north.
    QRandomGenerator random(54);
    p.setPen(QPen(QColor(90, 70, 60), 1));
    p.setBrush(QColor(200, 120, 100));
    for (int k = 0; k < 160; ++k) {
        const double X = 657600 + 3200 * random.generateDouble();
        const double Y = 5260420 + 520 * random.generateDouble();
        if (std::abs(X - RiverX(Y)) < 40)
            continue;
        const QPointF c = MapPixel(X, Y);
        p.drawRect(QRectF(c.x() - 4, c.y() - 3, 8 + 4 * random.generateDouble(), 6 + 3 * random.generateDouble()));
    }
    // Roads: the main road through the town and the way up to the gorge.
    const auto Road = [&](const std::vector<QPointF>& Points, double Width) {
        QPainterPath path(MapPixel(Points.front().x(), Points.front().y()));
        for (size_t k = 1; k < Points.size(); ++k)
            path.lineTo(MapPixel(Points[k].x(), Points[k].y()));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(110, 90, 70), Width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.setPen(QPen(QColor(255, 226, 120), Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    };
    Road({{657000, 5260620}, {658200, 5260700}, {659300, 5260650}, {660300, 5260760}, {661100, 5260820}}, 6);
    Road({{659300, 5260650}, {659150, 5260300}, {659060, 5260000}}, 4);
    // The marked trail of the loop.
    QPainterPath trail;
    for (int s = 0; s <= WalkSeconds; s += 60) {
        double X = 0, Y = 0;
        WalkPosition(s, X, Y);
        const QPointF pt = MapPixel(X, Y);
        if (trail.elementCount() == 0)
            trail.moveTo(pt);
        else
            trail.lineTo(pt);
    }
    p.setPen(QPen(QColor(190, 30, 40), 2.5, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trail);
    // Names.
    const auto Label = [&](double X, double Y, const QString& Text, int Size, bool Bold, QColor Colour) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(Size);
        f.setBold(Bold);
        f.setItalic(!Bold);
        p.setFont(f);
        const QPointF at = MapPixel(X, Y);
        p.setPen(QPen(QColor(255, 255, 255, 200), 3));
        QPainterPath halo;
        halo.addText(at, f, Text);
        p.setBrush(Qt::NoBrush);
        p.drawPath(halo);
        p.setPen(Colour);
        p.drawText(at, Text);
    };
    Label(658000, 5260900, QStringLiteral("Garmisch-Partenkirchen"), 30, true, QColor(40, 30, 30));
    Label(659420, 5258300, QStringLiteral("Partnachklamm"), 18, false, QColor(30, 70, 160));
    Label(658050, 5258650, QStringLiteral("Eckbauer"), 17, true, QColor(70, 50, 30));
    Label(660250, 5258450, QStringLiteral("Graseck"), 17, true, QColor(70, 50, 30));
    Label(659350, 5259750, QStringLiteral("Partnach"), 15, false, QColor(30, 70, 160));
    p.end();
}

// Stores the hiking map as an album map: its tiles in the map's own folder, each tile
// georeferenced by its corners in UTM with their WGS84 positions.
void AddHikingMap(IOrvelaDatabase* Album, IDispatch* Conv)
{
    QImage picture = DrawRelief();
    DrawMapFeatures(picture);
    ComPtr<IOrvelaMap> map = Album->GetMaps()->Add();
    const QString folder = map->GetFilesFolder();
    QDir().mkpath(folder);
    const ComPtr<IXMLKartivaMap> d = NewKartivaMap();
    d->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    d->Set_Name(QStringLiteral("Wanderkarte Partnachklamm"));
    d->Set_Description(QStringLiteral("Die Klamm und ihre Höhen südlich des Ortes, 1:10 000"));
    d->Set_Directory(folder);
    const ComPtr<IXMLCoord_system> system = d->Get_CoordinateSystem()->Get_coord_system();
    system->Set_Name(QStringLiteral("UTM"));
    system->Set_Zone(QStringLiteral("32 North"));
    system->Set_EPSG(MapEpsg);
    for (int r = 0; r < TileRows; ++r)
        for (int c = 0; c < TileColumns; ++c) {
            const QString name = QStringLiteral("Kachel_%1_%2.png").arg(r).arg(c);
            const QString file = folder + name;
            if (!picture.copy(c * TileSize, r * TileSize, TileSize, TileSize).save(file, "PNG"))
                throw Exception(QStringLiteral("The map tile %1 cannot be written.").arg(file));
            ComPtr<IXMLRasterTile> tile;
            if (r == 0 && c == 0) {
                AddMapFileToDescription(d.Get(), file);
                const ComPtr<IXMLMap> sub = d->Get_MultiMap()->Get_Item(0);
                sub->Set_Name(d->Get_Name());
                sub->Set_MapPartWidth(TileSize);
                sub->Set_MapPartHeight(TileSize);
                sub->Set_MapWidth(MapWidth);
                sub->Set_MapHeight(MapHeight);
                tile = sub->Get_RasterTile()->Get_Item(0);
            } else {
                tile = d->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Add();
                tile->Set_RelFilePath(name);
            }
            tile->Set_GlobalXMin(c * TileSize);
            tile->Set_GlobalXMax(c * TileSize + TileSize - 1);
            tile->Set_GlobalYMin(r * TileSize);
            tile->Set_GlobalYMax(r * TileSize + TileSize - 1);
            const ComPtr<IXMLGeoReference> georef = tile->Get_Georeference();
            georef->Set_Typ(4);
            struct TCorner {
                int Kind, PX, PY;
            } corners[] = {{2, 0, 0}, {3, TileSize, 0}, {4, 0, TileSize}, {5, TileSize, TileSize}};
            for (const TCorner& k : corners) {
                const ComPtr<IXMLGeo_point> point = georef->Get_geo_point()->Add();
                const double X = MapLeft + (c * TileSize + k.PX) * MapResolution;
                const double Y = MapTop - (r * TileSize + k.PY) * MapResolution;
                double lat = 0, lon = 0;
                CoordConvToWGS84(Conv, X, Y, lat, lon);
                point->Set_Typ(k.Kind);
                point->Set_PixelX(k.PX);
                point->Set_PixelY(k.PY);
                point->Set_X(X);
                point->Set_Y(Y);
                point->Set_Latitude(lat);
                point->Set_Longitude(lon);
            }
        }
    ComPtr<TOrvelaStringList> files = TOrvelaStringList::Create();
    map->SetMapFile(QString(), d->GetXML(), files.Get());
    map->Complete();
    map->Unlock();
}

// The description of the xplanet picture of the earth: one tile, plate carrée, the whole
// world. False without the picture.
bool WriteGlobalMap(const QString& FileName)
{
    if (!QFileInfo::exists(EarthPicture))
        return false;
    const ComPtr<IXMLKartivaMap> d = NewKartivaMap();
    d->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    d->Set_Name(QStringLiteral("Weltkarte"));
    d->Set_Description(QStringLiteral("Die ganze Erde (xplanet)"));
    d->Set_Directory(QFileInfo(FileName).absolutePath() + u'/');
    d->Get_CoordinateSystem()->Get_coord_system()->Set_Name(QStringLiteral("WGS84"));
    d->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(4326);
    AddMapFileToDescription(d.Get(), EarthPicture);
    const ComPtr<IXMLMap> sub = d->Get_MultiMap()->Get_Item(0);
    sub->Set_Name(d->Get_Name());
    const int w = sub->Get_MapWidth(), h = sub->Get_MapHeight();
    if (w <= 0 || h <= 0)
        throw Exception(QStringLiteral("The picture %1 cannot be read.").arg(EarthPicture));
    const ComPtr<IXMLGeoReference> georef = sub->Get_RasterTile()->Get_Item(0)->Get_Georeference();
    georef->Set_Typ(4);
    struct TCorner {
        int Kind, PX, PY;
        double Lon, Lat;
    } corners[] = {{2, 0, 0, -180, 90}, {3, w, 0, 180, 90}, {4, 0, h, -180, -90}, {5, w, h, 180, -90}};
    for (const TCorner& k : corners) {
        const ComPtr<IXMLGeo_point> point = georef->Get_geo_point()->Add();
        point->Set_Typ(k.Kind);
        point->Set_PixelX(k.PX);
        point->Set_PixelY(k.PY);
        point->Set_X(k.Lon);
        point->Set_Y(k.Lat);
        point->Set_Latitude(k.Lat);
        point->Set_Longitude(k.Lon);
    }
    QSaveFile out(FileName);
    const QByteArray bytes = GetKartivaMapXMLAbsolute(d.Get()).toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Exception(QStringLiteral("The map description %1 cannot be written.").arg(FileName));
    return true;
}

// The global map as the installation's map for new users: the user's settings take it over
// at the next start (the key's default value tells them it is new).
void RegisterGlobalMap(const QString& FileName)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(NewUserMapsKey, true))
        throw Exception(QStringLiteral("The key %1 cannot be made.").arg(NewUserMapsKey));
    QStringList names;
    reg.GetValueNames(names);
    if (names.contains(QStringLiteral("0")) && reg.ReadString(QStringLiteral("0")) == FileName)
        return;
    for (const QString& name : names)
        reg.DeleteValue(name);
    reg.WriteString(QStringLiteral("0"), FileName);
    reg.WriteString(QString(), FileName);
    reg.CloseKey();
}

// The run reports on the console: the tool has no window to show it in.
class TConsoleProgress : public IPictureProgress {
public:
    void SetBarCount(uint8_t) override {} // the console shows no bars
    void SetDescription(int, const QString& Text) override
    {
        if (Text.endsWith(QLatin1String(".jpg")) || Text.endsWith(QLatin1String(".png")))
            std::printf("  %s\n", qPrintable(QFileInfo(Text).fileName()));
    }
    void SetMax(int, int) override {} // the console shows no bars
    void SetPosition(int, int) override {} // the console shows no bars
    bool StepIt(int) override { return true; }
};

class TConsoleProtocol : public IImportProtocol {
public:
    void AddEntry(const QString& Group, const QString& Line) override
    {
        std::fprintf(stderr, "fotarium-sample: %s: %s\n", qPrintable(Group), qPrintable(Line));
        ++count_;
    }
    int GetEntryCount() override { return count_; }
    void ShowModal() override {} // each entry went to the console already

private:
    int count_ = 0;
};

void MakeSample(const QString& FileName, const QString& Folder)
{
    TDBServer* server = GetDBServer();
    if (server->ModuleCount() == 0)
        throw Exception(QStringLiteral("No album database module is registered."));
    const ComPtr<IDispatch> conv = ConfiguredCoordConv(MapEpsg);
    if (!conv)
        throw Exception(QStringLiteral("The coordinate converter does not know UTM zone 32 North."));
    const std::vector<TTrackPoint> track = MakeTrack(conv.Get());
    WriteGpx(QDir(Folder).filePath(QStringLiteral("Wanderung.gpx")), track);

    // The camera's pictures, as a card copied to disk: dates and a few positions in their
    // EXIF data, the day's two parts in folders.
    const QString top = QDir(Folder).filePath(QStringLiteral("Bilder/Wanderung"));
    for (int i = 0; i < PictureCount; ++i) {
        const QString folder = QDir(Folder).filePath(QStringLiteral("Bilder/") + ThemeFolderOf(i));
        QDir().mkpath(folder);
        WritePicture(i, folder, track);
    }

    server->CreateAlbum(0, FileName, GetClient().Get());
    QString warnings;
    ComPtr<IOrvelaDatabase> album = server->OpenAlbum(FileName, false, 0, GetUndo().Get(), GetClient().Get(), warnings);
    if (!album)
        throw Exception(QStringLiteral("The new album does not open."));
    album->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Sample album")));
    album->SetAttribute(QStringLiteral("Description"),
                        Variant(QStringLiteral("A day's walk through a gorge, made for trying Fotarium: read the "
                                               "track Wanderung.gpx beside the album into a route and calculate "
                                               "the pictures' coordinates.")));
    ComPtr<IOrvelaFolder> favourites = album->GetFolders()->AddNamed(QStringLiteral("Lieblingsbilder"));

    // Read in as the program reads a folder: dates and positions from the EXIF data,
    // themes from the folders.
    TImportEntries entries;
    entries.push_back(std::make_unique<TImportDataEntry>(idkFolder, top, QString(), true));
    TNewPictureDefaults defaults;
    InitDropImportDefaults(defaults);
    defaults.StorageMode = 0;
    defaults.CreateThemes = true;
    SetImportProtocolFactory([](QWidget*, TspSkinData*) { return std::make_unique<TConsoleProtocol>(); });
    SetPictureProgressFactory([](QObject*, TspSkinData*, const QString& Caption, uint8_t, int, uint8_t) {
        std::printf("%s\n", qPrintable(Caption));
        return std::make_unique<TConsoleProgress>();
    });
    TAlbumImport(album.Get(), nullptr).ImportSources(entries, defaults);

    // What no file tells: titles and the favourites.
    ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
    for (ComPtr<IOrvelaPicture> picture = pictures->First(); picture; picture = pictures->Next()) {
        const QString name = picture->GetAttribute(QStringLiteral("Title")).AsString();
        const int i = name.mid(4).toInt() - 1;
        if (!name.startsWith(QLatin1String("IMG_")) || i < 0 || i >= PictureCount)
            continue;
        const TSubject& subject = Subjects[(i / 4) % int(std::size(Subjects))];
        picture->SetAttribute(QStringLiteral("Title"),
                              Variant(QStringLiteral("%1 %2").arg(QString::fromUtf8(subject.Title)).arg(i + 1)));
        if (i % 5 == 0)
            picture->SetFolderId(favourites->GetId());
    }
    AddHikingMap(album.Get(), conv.Get());
    server->CloseAlbum(album.Get());
}

} // namespace

int main(int argc, char** argv)
{
    // The pictures are drawn with fonts: a platform without a screen will do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2 || !args[1].endsWith(QLatin1String(".ova"), Qt::CaseInsensitive)) {
        std::fprintf(stderr, "usage: fotarium-sample ALBUM.ova\n");
        return 2;
    }
    const QFileInfo target(args[1]);
    const QString file = target.absoluteFilePath();
    const QString folder = target.absolutePath();
    if (QFileInfo::exists(file) || (QFileInfo::exists(folder) && !QDir(folder).isEmpty())) {
        std::fprintf(stderr, "fotarium-sample: %s exists already.\n", qPrintable(folder));
        return 1;
    }
    // Made aside: the album keeps its pictures and maps relative to itself, so the folder
    // can be renamed into place when it is complete.
    const QString aside = folder + QStringLiteral(".part");
    QDir(aside).removeRecursively();
    QDir().mkpath(aside);
    StartupGdiplus();
    InstallRasterSizeReader();
    int result = 0;
    try {
        MakeSample(QDir(aside).filePath(target.fileName()), aside);
    } catch (const Exception& e) {
        std::fprintf(stderr, "fotarium-sample: %s\n", qPrintable(e.Message()));
        result = 1;
    }
    FreeGlobals();
    if (result == 0) {
        QDir().rmdir(folder);
        if (!QDir().rename(aside, folder)) {
            std::fprintf(stderr, "fotarium-sample: %s cannot be renamed to %s.\n", qPrintable(aside), qPrintable(folder));
            result = 1;
        }
    }
    if (result == 0) {
        // The global map belongs to the user, not to the album: its description lies in the
        // user's data folder, at one path for every sample made.
        const QString world = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                              QStringLiteral("/fotarium/maps/Weltkarte.kor");
        try {
            QDir().mkpath(QFileInfo(world).absolutePath());
            if (WriteGlobalMap(world))
                RegisterGlobalMap(world);
            else
                std::printf("No global map: %s is not installed (package xplanet-images).\n", qPrintable(EarthPicture));
        } catch (const Exception& e) {
            std::fprintf(stderr, "fotarium-sample: the global map: %s\n", qPrintable(e.Message()));
        }
    }
    ShutdownGdiplus();
    if (result != 0)
        return result;
    std::printf("%s\n", qPrintable(file));
    return 0;
}
