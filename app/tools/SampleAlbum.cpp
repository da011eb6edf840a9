// fotarium-sample ALBUM: makes the sample album at ALBUM (an album file ending in ".ova"),
// through the local album module as the program opens it: 40 drawn pictures (JPEG files
// with EXIF dates over six months, some with GPS positions along the route, two in portrait
// format, one PNG with transparency) written into a folder tree and read in by the album
// window's import, which makes the themes of the folders (one with a sub-theme); two
// folders and a route with its waypoints. An existing album file is left alone.

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumImport.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "platform/imaging/Imaging.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

namespace img = platform::imaging;

constexpr int PictureCount = 40;
const QString JpegFormat = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");
const QString PngFormat = QStringLiteral("{b96b3caf-0728-11d3-9d7b-0000f81ef32e}");

struct TWaypoint {
    const char* Name;
    double Latitude;
    double Longitude;
    double Altitude;
};

// The route over the Alps, north to south.
const TWaypoint RoutePoints[] = {
    {"München", 48.1372, 11.5756, 519},    {"Starnberg", 47.9972, 11.3406, 587},
    {"Garmisch", 47.4921, 11.0958, 708},   {"Mittenwald", 47.4428, 11.2617, 913},
    {"Seefeld", 47.3306, 11.1881, 1180},   {"Innsbruck", 47.2692, 11.4041, 574},
    {"Brenner", 47.0021, 11.5053, 1370},   {"Sterzing", 46.8931, 11.4297, 948},
    {"Brixen", 46.7153, 11.6564, 560},     {"Bozen", 46.4983, 11.3548, 262},
    {"Trient", 46.0664, 11.1242, 194},     {"Riva del Garda", 45.8858, 10.8414, 73},
};
constexpr int RoutePointCount = int(std::size(RoutePoints));

struct TSubject {
    const char* Title;
    QColor Sky;
    QColor Land;
};
const TSubject Subjects[] = {
    {"Berge", QColor(0x6c, 0xa6, 0xe0), QColor(0x5d, 0x7a, 0x4a)},
    {"See", QColor(0x89, 0xc4, 0xf4), QColor(0x3f, 0x7f, 0xb0)},
    {"Abendrot", QColor(0xf2, 0x8c, 0x4b), QColor(0x6b, 0x3a, 0x4a)},
    {"Wiese", QColor(0xa8, 0xd8, 0xf0), QColor(0x7d, 0xb0, 0x3c)},
    {"Winter", QColor(0xc8, 0xd8, 0xe8), QColor(0xf0, 0xf4, 0xf8)},
    {"Nebel", QColor(0xb8, 0xc0, 0xc8), QColor(0x8a, 0x93, 0x8c)},
};

TDateTime ToDateTime(const QDateTime& t)
{
    return double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

// The date of picture i: six months of 2023, some days apart, at different hours.
QDateTime PictureDate(int i)
{
    const QDate day = QDate(2023, 4, 2).addDays(i * 4 + (i % 3));
    return QDateTime(day, QTime(8 + (i * 5) % 11, (i * 17) % 60, (i * 23) % 60));
}

// Pictures 10 to 27 were taken along the route.
bool HasPosition(int i)
{
    return i >= 10 && i < 28;
}

void PositionOf(int i, double& Latitude, double& Longitude)
{
    const double t = double(i - 10) / 17.0 * (RoutePointCount - 1);
    const int a = std::min(int(t), RoutePointCount - 2);
    const double f = t - a;
    Latitude = RoutePoints[a].Latitude + (RoutePoints[a + 1].Latitude - RoutePoints[a].Latitude) * f;
    Longitude = RoutePoints[a].Longitude + (RoutePoints[a + 1].Longitude - RoutePoints[a].Longitude) * f;
}

bool IsPortrait(int i)
{
    return i == 6 || i == 21;
}

bool IsPng(int i)
{
    return i == 33;
}

QImage DrawPicture(int i)
{
    const TSubject& subject = Subjects[i % int(std::size(Subjects))];
    const QSize size = IsPortrait(i) ? QSize(480, 640) : QSize(640, 480);
    QImage image(size, IsPng(i) ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(IsPng(i) ? Qt::transparent : Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator random(quint32(1000 + i));
    const int w = size.width(), h = size.height();
    QPainterPath frame;
    if (IsPng(i))
        frame.addRoundedRect(QRectF(20, 20, w - 40, h - 40), 60, 60); // transparent corners
    else
        frame.addRect(QRectF(0, 0, w, h));
    p.setClipPath(frame);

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

// Writes picture i with its metadata; answers the file.
QString WritePicture(int i, const QString& Folder)
{
    img::ImagePtr image;
    if (img::CreateBitmapFromQImage(DrawPicture(i), image) != img::Ok)
        throw Exception(QStringLiteral("A sample picture cannot be made."));
    const QString stamp = PictureDate(i).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    SetItem(image, 0x010F, img::PropertyTagTypeASCII, Ascii(QStringLiteral("Fotarium")));
    SetItem(image, 0x0110, img::PropertyTagTypeASCII, Ascii(QStringLiteral("Sample camera")));
    SetItem(image, 0x0132, img::PropertyTagTypeASCII, Ascii(stamp));
    SetItem(image, 0x9003, img::PropertyTagTypeASCII, Ascii(stamp));
    SetItem(image, 0x9004, img::PropertyTagTypeASCII, Ascii(stamp));
    if (HasPosition(i)) {
        double lat = 0, lon = 0;
        PositionOf(i, lat, lon);
        SetItem(image, 0x0000, img::PropertyTagTypeByte, QByteArray("\x02\x02\x00\x00", 4));
        SetItem(image, 0x0001, img::PropertyTagTypeASCII, Ascii(lat < 0 ? QStringLiteral("S") : QStringLiteral("N")));
        SetItem(image, 0x0002, img::PropertyTagTypeRational, DegreesRational(lat));
        SetItem(image, 0x0003, img::PropertyTagTypeASCII, Ascii(lon < 0 ? QStringLiteral("W") : QStringLiteral("E")));
        SetItem(image, 0x0004, img::PropertyTagTypeRational, DegreesRational(lon));
    }
    const Guid format = IsPng(i) ? img::ImageFormatPNG : img::ImageFormatJPEG;
    Guid encoder;
    for (const auto& codec : img::GetImageEncoders())
        if (codec.FormatID == format)
            encoder = codec.Clsid;
    QByteArray bytes;
    if (img::SaveImageToBytes(image, encoder, nullptr, bytes) != img::Ok)
        throw Exception(QStringLiteral("A sample picture cannot be encoded."));
    const QString file =
        QDir(Folder).filePath(QStringLiteral("IMG_%1.%2").arg(i + 1, 4, 10, QLatin1Char('0')).arg(IsPng(i) ? "png" : "jpg"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("The sample picture %1 cannot be written.").arg(file));
    return file;
}

// The folder of picture i in the generated tree; the import makes the themes of it.
QString ThemeFolderOf(int i)
{
    if (HasPosition(i))
        return i >= 22 ? QStringLiteral("Reisen/Italien") : QStringLiteral("Reisen");
    if (i % 5 == 0)
        return QStringLiteral("Familie");
    return QStringLiteral("Natur");
}

// The run reports on the console: the tool has no window to show it in.
class TConsoleProgress : public IPictureProgress {
public:
    void SetBarCount(uint8_t) override {}
    void SetDescription(int, const QString& Text) override
    {
        if (Text.endsWith(QLatin1String(".jpg")) || Text.endsWith(QLatin1String(".png")))
            std::printf("  %s\n", qPrintable(QFileInfo(Text).fileName()));
    }
    void SetMax(int, int) override {}
    void SetPosition(int, int) override {}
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
    void ShowModal() override {}

private:
    int count_ = 0;
};

void MakeSample(const QString& FileName)
{
    TDBServer* server = GetDBServer();
    if (server->ModuleCount() == 0)
        throw Exception(QStringLiteral("No album database module is registered."));
    server->CreateAlbum(0, FileName, GetClient().Get());
    QString warnings;
    ComPtr<IOrvelaDatabase> album = server->OpenAlbum(FileName, false, 0, GetUndo().Get(), GetClient().Get(), warnings);
    if (!album)
        throw Exception(QStringLiteral("The new album does not open."));
    album->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Sample album")));
    album->SetAttribute(QStringLiteral("Description"),
                        Variant(QStringLiteral("Pictures of a journey over the Alps, made for trying Fotarium.")));

    ComPtr<IOrvelaFolders> folders = album->GetFolders();
    ComPtr<IOrvelaFolder> holiday = folders->AddNamed(QStringLiteral("Urlaub 2023"));
    ComPtr<IOrvelaFolder> hikes = folders->AddNamed(QStringLiteral("Wanderungen"));
    ComPtr<IOrvelaRoute> route = album->GetRoutes()->AddNamed(QStringLiteral("Alpenüberquerung"));
    ComPtr<IOrvelaWaypoints> waypoints = route->GetWaypoints();
    waypoints->BeginUpdate();
    for (int k = 0; k < RoutePointCount; ++k) {
        const TWaypoint& w = RoutePoints[k];
        waypoints->Add(QString::fromUtf8(w.Name), QString(), w.Latitude, w.Longitude, w.Altitude,
                       ToDateTime(PictureDate(10 + (17 * k) / (RoutePointCount - 1))));
    }
    waypoints->EndUpdate();

    // The pictures are written into a folder tree and read in as the program reads a
    // folder: dates and positions from their EXIF data, themes from the folders.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw Exception(QStringLiteral("No temporary folder for the sample pictures."));
    const QString top = scratch.filePath(QStringLiteral("Alpen"));
    for (int i = 0; i < PictureCount; ++i) {
        const QString folder = top + u'/' + ThemeFolderOf(i);
        QDir().mkpath(folder);
        const QString file = WritePicture(i, folder);
        // Distinct modification times: pictures of one size written in one second would
        // count as duplicates.
        QFile f(file);
        if (f.open(QIODevice::ReadWrite))
            f.setFileTime(PictureDate(i), QFileDevice::FileModificationTime);
    }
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

    // What no file tells: the titles, the album folders and the route.
    ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
    for (ComPtr<IOrvelaPicture> picture = pictures->First(); picture; picture = pictures->Next()) {
        const QString name = picture->GetAttribute(QStringLiteral("Title")).AsString();
        const int i = name.mid(4).toInt() - 1;
        if (!name.startsWith(QLatin1String("IMG_")) || i < 0 || i >= PictureCount)
            continue;
        const TSubject& subject = Subjects[i % int(std::size(Subjects))];
        picture->SetAttribute(QStringLiteral("Title"),
                              Variant(QStringLiteral("%1 %2").arg(QString::fromUtf8(subject.Title)).arg(i + 1)));
        if (HasPosition(i))
            picture->SetRouteId(route->GetId());
        picture->SetFolderId(i < 24 ? holiday->GetId() : hikes->GetId());
    }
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
    const QString file = QFileInfo(args[1]).absoluteFilePath();
    if (QFileInfo::exists(file)) {
        std::fprintf(stderr, "fotarium-sample: %s exists already.\n", qPrintable(file));
        return 1;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    StartupGdiplus();
    int result = 0;
    try {
        MakeSample(file);
    } catch (const Exception& e) {
        std::fprintf(stderr, "fotarium-sample: %s\n", qPrintable(e.Message()));
        result = 1;
    }
    FreeGlobals();
    ShutdownGdiplus();
    if (result != 0)
        return result;
    std::printf("%s\n", qPrintable(file));
    return 0;
}
