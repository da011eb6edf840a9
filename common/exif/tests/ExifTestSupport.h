#pragma once
// Helpers of the EXIF GPS writer's tests: files, outside tools and the parts of a JPEG.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include <gtest/gtest.h>

namespace exiftest {

inline QByteArray ReadBytes(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteBytes(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    ASSERT_EQ(f.write(Bytes), Bytes.size());
}

// A copy of a file that the test may change (the originals are read-only).
inline QString CopyTo(const QString& Source, const QDir& Dir, const QString& Name = {})
{
    const QString target = Dir.filePath(Name.isEmpty() ? QFileInfo(Source).fileName() : Name);
    QFile::remove(target);
    WriteBytes(target, ReadBytes(Source));
    return target;
}

inline QStringList Entries(const QDir& Dir)
{
    return Dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline bool HaveTool(const QString& Name) { return !QStandardPaths::findExecutable(Name).isEmpty(); }

// The standard output of a tool; its failure fails the calling test.
inline QByteArray RunTool(const QString& Program, const QStringList& Arguments,
                          const QProcessEnvironment& Environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(Environment);
    p.start(Program, Arguments);
    EXPECT_TRUE(p.waitForFinished(60000)) << Program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << Program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

inline QString ExifToolValue(const QString& Tag, const QString& Path)
{
    return QString::fromUtf8(RunTool(QStringLiteral("exiftool"), {QStringLiteral("-n"), QStringLiteral("-s3"), Tag, Path}))
        .trimmed();
}

// exiftool's JSON answer (-j) for several files, by file.
inline QMap<QString, QJsonObject> ExifToolJson(const QStringList& Options, const QStringList& Files)
{
    QMap<QString, QJsonObject> result;
    QByteArray out = RunTool(QStringLiteral("exiftool"), QStringList{QStringLiteral("-j")} + Options + Files);
    out.truncate(out.lastIndexOf(']') + 1); // the count of files read may follow
    const QJsonArray all = QJsonDocument::fromJson(out).array();
    EXPECT_EQ(all.size(), Files.size());
    for (const QJsonValue& v : all)
        result[v[QStringLiteral("SourceFile")].toString()] = v.toObject();
    return result;
}

// A number of exiftool's JSON answer: it quotes numbers with more digits than a double
// keeps (e.g. "0.00981001304722222"), so they come as text.
inline double JsonNumber(const QJsonValue& Value)
{
    return Value.isString() ? Value.toString().toDouble() : Value.toDouble();
}

// Positions in decimal degrees by file name; NaN for a file without one.
using TFilePositions = std::map<QString, std::pair<double, double>>;

// The GPS positions of the files as exiftool reads them: the unsigned tags with their refs.
inline TFilePositions ExifToolPositions(const QStringList& Files)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    TFilePositions out;
    const QStringList options{QStringLiteral("-n"), QStringLiteral("-FileName"), QStringLiteral("-GPS:GPSLatitude"),
                              QStringLiteral("-GPS:GPSLatitudeRef"), QStringLiteral("-GPS:GPSLongitude"),
                              QStringLiteral("-GPS:GPSLongitudeRef")};
    for (const QJsonObject& tags : ExifToolJson(options, Files)) {
        const QString name = tags.value(u"FileName").toString();
        if (!tags.contains(u"GPSLatitude") || !tags.contains(u"GPSLongitude")) {
            out[name] = {NaN, NaN};
            continue;
        }
        const double lat = JsonNumber(tags.value(u"GPSLatitude")), lon = JsonNumber(tags.value(u"GPSLongitude"));
        out[name] = {tags.value(u"GPSLatitudeRef").toString() == u"S" ? -lat : lat,
                     tags.value(u"GPSLongitudeRef").toString() == u"W" ? -lon : lon};
    }
    return out;
}

// exiftool's own geotagging (-geotag, and -geosync where given) of copies of the files in
// Folder, run with TZ=Zone: the zone in which it reads the pictures' dates.
inline TFilePositions ExifToolGeotag(const QStringList& Files, const QString& Gpx, const QString& Folder,
                                     const QString& Zone = QStringLiteral("UTC"), const QString& Geosync = {})
{
    QDir().mkpath(Folder);
    QStringList copies;
    for (const QString& f : Files)
        copies << CopyTo(f, QDir(Folder));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), Zone);
    QStringList args{QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("-overwrite_original"),
                     QStringLiteral("-geotag"), Gpx};
    if (!Geosync.isEmpty())
        args << QStringLiteral("-geosync=") + Geosync;
    RunTool(QStringLiteral("exiftool"), args + copies, env);
    return ExifToolPositions(copies);
}

// Where a JPEG's first scan begins: its compressed image data runs from there to the end.
inline qsizetype ScanStart(const QByteArray& Jpeg)
{
    qsizetype i = 2;
    while (i + 4 <= Jpeg.size() && uchar(Jpeg[i]) == 0xFF) {
        const uchar marker = uchar(Jpeg[i + 1]);
        if (marker == 0xDA)
            return i;
        i += 2 + ((qsizetype(uchar(Jpeg[i + 2])) << 8) | uchar(Jpeg[i + 3]));
    }
    return -1;
}

// A TIFF structure written by hand, so that tests can shape (and break) every part of it:
// the header, IFD0 at offset 8 with the entries in the order given, their values after it
// and Data last. An entry's Value is its bytes in the structure's order (Short, Long and
// Rational make them); a StripOffsets entry without a value points at Data.
struct TTiffEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    QByteArray Value;
};

class TTiffMaker {
public:
    explicit TTiffMaker(bool Little) : little_(Little) {}
    QByteArray Short(uint16_t V) const { return Bytes(V, 2); }
    QByteArray Long(uint32_t V) const { return Bytes(V, 4); }
    QByteArray Rational(uint32_t N, uint32_t D) const { return Long(N) + Long(D); }

    QByteArray Make(const std::vector<TTiffEntry>& Entries, const QByteArray& Data, uint32_t Link = 0) const
    {
        QByteArray out = little_ ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
        out += Long(8);
        const uint32_t valuesAt = 8 + 2 + 12 * uint32_t(Entries.size()) + 4;
        QByteArray values;
        for (const TTiffEntry& e : Entries)
            if (e.Value.size() > 4)
                values += e.Value + QByteArray(e.Value.size() & 1, '\0');
        const uint32_t dataAt = valuesAt + uint32_t(values.size());
        out += Short(uint16_t(Entries.size()));
        uint32_t next = valuesAt;
        for (const TTiffEntry& e : Entries) {
            out += Short(e.Tag) + Short(e.Type) + Long(e.Count);
            if (e.Tag == 0x111 && e.Value.isEmpty()) {
                out += Long(dataAt);
            } else if (e.Value.size() <= 4) {
                out += e.Value + QByteArray(4 - e.Value.size(), '\0');
            } else {
                out += Long(next);
                next += uint32_t(e.Value.size() + (e.Value.size() & 1));
            }
        }
        out += Long(Link);
        return out + values + Data;
    }

    // A grey picture of Width x Height in one uncompressed strip, with a make.
    QByteArray Grey(int Width, int Height, std::vector<TTiffEntry> More = {}) const
    {
        QByteArray pixels(Width * Height, '\0');
        for (int i = 0; i < pixels.size(); ++i)
            pixels[i] = char((i * 7) & 0xFF);
        std::vector<TTiffEntry> entries{{0x100, 3, 1, Short(uint16_t(Width))},
                                        {0x101, 3, 1, Short(uint16_t(Height))},
                                        {0x102, 3, 1, Short(8)},
                                        {0x103, 3, 1, Short(1)},
                                        {0x106, 3, 1, Short(1)},
                                        {0x10F, 2, 7, QByteArray("Brevan\0", 7)},
                                        {0x111, 4, 1, {}},
                                        {0x115, 3, 1, Short(1)},
                                        {0x116, 3, 1, Short(uint16_t(Height))},
                                        {0x117, 4, 1, Long(uint32_t(pixels.size()))},
                                        {0x11A, 5, 1, Rational(72, 1)},
                                        {0x11B, 5, 1, Rational(72, 1)},
                                        {0x128, 3, 1, Short(2)}};
        entries.insert(entries.end(), More.begin(), More.end());
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TTiffEntry& a, const TTiffEntry& b) { return a.Tag < b.Tag; });
        return Make(entries, pixels);
    }

private:
    QByteArray Bytes(uint32_t V, int N) const
    {
        QByteArray b(N, '\0');
        for (int i = 0; i < N; ++i)
            b[little_ ? i : N - 1 - i] = char((V >> (8 * i)) & 0xFF);
        return b;
    }
    bool little_;
};

// A JPEG with an EXIF segment of the TIFF structure, from a JPEG without one.
inline QByteArray WithExif(const QByteArray& Jpeg, const QByteArray& Tiff)
{
    const qsizetype length = Tiff.size() + 8;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += QByteArray("Exif\0\0", 6) + Tiff;
    return Jpeg.left(2) + segment + Jpeg.mid(2);
}

} // namespace exiftest
