#pragma once
// Camera-size JPEGs for the benchmarks, made once with ImageMagick and then reused.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

// Makes Count JPEGs in Folder from one plasma picture (1500 x 1000, from Seed): each rolled
// by its index, resized to Size(index) exactly, given noise and stored at quality 90 as
// Name(index); eight convert processes at a time.
inline void MakeJpegs(const QString& Folder, int Seed, int Count, const std::function<QString(int)>& Size,
                      const std::function<QString(int)>& Name)
{
    QDir().mkpath(Folder);
    const QString base = Folder + "/base.png";
    QProcess::execute("convert", {"-seed", QString::number(Seed), "-size", "1500x1000", "plasma:fractal", "-blur", "0x1", base});
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < Count; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start("convert", {base, "-roll", QString("+%1+%2").arg(i * 37).arg(i * 23), "-resize", Size(i) + "!",
                             "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "90", Folder + "/" + Name(i)});
        running.push_back(std::move(p));
        if (running.size() == 8) {
            for (auto& r : running)
                r->waitForFinished(-1);
            running.clear();
        }
    }
    for (auto& r : running)
        r->waitForFinished(-1);
    QFile::remove(base);
}

// The *.jpg files, by name, of the folder that the environment variable Variable names, or
// of a temporary folder without it; Make fills the folder first where it has none.
inline QStringList JpegFiles(const char* Variable, const std::function<void(const QString&)>& Make)
{
    static QTemporaryDir temp;
    QString folder = qEnvironmentVariable(Variable);
    if (folder.isEmpty())
        folder = temp.path();
    if (QDir(folder).entryList({"*.jpg"}, QDir::Files).isEmpty())
        Make(folder);
    QStringList list;
    for (const QString& name : QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name))
        list << folder + "/" + name;
    return list;
}

// The count a benchmark runs with: the variable CountVariable names, else Default.
inline int BenchCount(const char* CountVariable, int Default)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(CountVariable, &ok);
    return ok && n > 0 ? n : Default;
}

// Count 12-megapixel camera pictures "IMG_0000.jpg" … in the folder FolderVariable names (made
// there, from Seed, when it holds no JPEG), else in a temporary folder.
inline QStringList CameraJpegs(const char* FolderVariable, int Seed, int Count)
{
    return JpegFiles(FolderVariable, [&](const QString& Folder) {
               MakeJpegs(Folder, Seed, Count, [](int) { return QStringLiteral("4000x3000"); },
                         [](int i) { return QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QChar(u'0')); });
           })
        .mid(0, Count);
}
