#pragma once
// What the slideshow tests share: a kit album with dated pictures and a picture cache
// filled for it, an output object prepared as the module prepares one, the progress
// window started at once, a private temporary folder, the files of a package, and the
// outside tools that judge them.

#include "common/base/XFileHelpers.h"
#include "controls/dialogs/Progress.h"
#include "modules/frame/tests/kit/KitAlbums.h"
#include "modules/frame/tests/kit/KitHost.h"
#include "modules/slideshow/SlideshowOutput.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace slidetest {

inline bool Have(const char* Tool)
{
    return !QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty();
}

struct TToolRun {
    int Exit = -1;
    QByteArray Out;
    QByteArray Err;
};

inline TToolRun RunTool(const QString& Program, const QStringList& Args, const QByteArray& Input = {})
{
    QProcess p;
    p.start(Program, Args);
    if (!Input.isEmpty()) {
        p.write(Input);
        p.closeWriteChannel();
    }
    TToolRun r;
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << Program.toStdString() << " did not finish";
        p.kill();
        return r;
    }
    r.Exit = p.exitCode();
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

inline QByteArray ReadFile(const QString& File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void WriteFile(const QString& File, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(File).absolutePath());
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

// Every file and folder below Folder, relative, folders with a trailing "/", sorted.
inline QStringList Entries(const QString& Folder)
{
    QStringList out;
    QDirIterator it(Folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString rel = QDir(Folder).relativeFilePath(it.filePath());
        out << (it.fileInfo().isDir() ? rel + u'/' : rel);
    }
    out.sort();
    return out;
}

// For its life the temporary folders of the program lie in a folder of the test's own.
class TScopedTempRoot {
public:
    TScopedTempRoot() : saved_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", dir_.path().toLocal8Bit());
    }
    ~TScopedTempRoot()
    {
        if (had_)
            qputenv("TMPDIR", saved_);
        else
            qunsetenv("TMPDIR");
    }
    TScopedTempRoot(const TScopedTempRoot&) = delete;
    TScopedTempRoot& operator=(const TScopedTempRoot&) = delete;
    QString Path() const { return dir_.path(); }
    // What is left in the program's temporary folder (its own folder aside).
    QStringList Left() const { return Entries(GetTempDirectory()); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
    bool had_;
};

// A 16-bit mono PCM wave file of Seconds of a 440 Hz tone.
inline QByteArray WaveFile(double Seconds, int Rate = 22050)
{
    const int samples = int(Seconds * Rate);
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        const int16_t v = int16_t(8000 * std::sin(2 * M_PI * 440 * i / double(Rate)));
        data.append(char(v & 0xFF));
        data.append(char((v >> 8) & 0xFF));
    }
    QByteArray out("RIFF");
    const auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&out](uint16_t v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    u32(uint32_t(36 + data.size()));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(Rate));
    u32(uint32_t(Rate * 2));
    u16(2);
    u16(16);
    out.append("data");
    u32(uint32_t(data.size()));
    out.append(data);
    return out;
}

// A kit album with a date on each picture (the unpositioned one has none), its
// presentation, and a host whose picture cache holds a picture and a thumbnail for every
// picture id.
class TSlideshowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.NewKitAlbum(QStringLiteral("Dia.ova"), content);
        ASSERT_TRUE(album);
        composition = frametest::TKitAlbums::Composition(album.Get(), content.CompositionName);
        ASSERT_TRUE(composition);
        // 2024-06-01 10:00 plus an hour per picture; the second series member comes first.
        int hour = 0;
        for (int id : content.Positioned)
            SetDate(id, Variant::FromDate(45444 + (10 + hour++) / 24.0));
        SetDate(content.Unpositioned, Variant::Null());
        SetDate(content.SeriesMembers[0], Variant::FromDate(45444 + 16 / 24.0));
        SetDate(content.SeriesMembers[1], Variant::FromDate(45444 + 15 / 24.0));
    }

    // A thumbnail and a picture in the cache for every picture id, but those named.
    void FillCache(const QList<int>& NoThumb = {}, const QList<int>& NoPicture = {})
    {
        for (int id : AllIds()) {
            if (!NoThumb.contains(id))
                host.Loader->Add(host.ThumbClass, id, 120, 80, qRgb(40 + id, 90, 140));
            if (!NoPicture.contains(id))
                host.Loader->Add(host.PictureClass, id, 1200, 800, qRgb(200, 40 + id, 90));
        }
    }

    void SetItemConfig(int Position, int Interval, int TransType, int Audio = iaDefault)
    {
        TItemConfig c;
        c.Interval = Interval;
        c.TransType = uint8_t(TransType);
        c.ItemAudio = uint8_t(Audio);
        composition->GetItem(Position)->SetConfig(SlideshowModuleId, EncodeItemConfig(c));
    }
    void TearDown() override
    {
        composition.Reset();
        albums.CloseAll();
    }

    QList<int> AllIds() const
    {
        return content.Positioned + QList<int>{content.Unpositioned} + content.SeriesMembers;
    }

    ComPtr<IOrvelaPicture> Picture(int Id)
    {
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return pictures->First();
    }

    void SetDate(int Id, const Variant& Date)
    {
        ComPtr<IOrvelaPicture> p = Picture(Id);
        ASSERT_TRUE(p);
        p->SetAttribute(QStringLiteral("Date"), Date);
    }

    // An output object as the module prepares one, with the settings given.
    ComPtr<TOutput> MakeOutput(const TGeneralConfig& Config)
    {
        ComPtr<TOutput> output(new TOutput(nullptr));
        output->SetComposition(composition.Get());
        output->SetDatabase(album.Get());
        output->SetCallback(host.Callback.Get());
        output->SetObjectLoader(host.Loader.Get(), host.ThumbClass, host.PictureClass);
        output->SetThumbSize(host.ThumbSize);
        output->SetCodecFile(platform::buildinfo::BinDir() + QStringLiteral("/dscodecs.dat"));
        output->SetConfig(Config);
        // The run starts as soon as its window shows, not half a second later.
        output->OnProgress = [this](TProgress& Progress) {
            Progress.Form()->StartTimer->setInterval(0);
            if (OnProgress)
                OnProgress(Progress);
        };
        return output;
    }

    // A preview run: the package's folder, or empty when the run failed.
    QString Preview(TOutput& Output, QSize* Stage = nullptr)
    {
        QString folder;
        QSize stage;
        const bool ok = Output.RunPreview(folder, stage);
        if (Stage)
            *Stage = stage;
        if (ok)
            packages_.push_back(folder);
        return ok ? folder : QString();
    }

    ~TSlideshowFixture() override
    {
        for (const QString& folder : packages_)
            DeleteDirectory(folder, true);
    }

    TScopedTempRoot temp;
    frametest::TKitAlbums albums{SLIDESHOW_TESTS_LOCAL_MODULE};
    frametest::TKitContent content;
    frametest::TKitHost host;
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaComposition> composition;
    std::function<void(TProgress&)> OnProgress;

private:
    std::vector<QString> packages_;
};

} // namespace slidetest
