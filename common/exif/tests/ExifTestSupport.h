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

} // namespace exiftest
