// The duplicate question: its answers, the loader locks of the shown album pictures and the
// preview of files the engine cannot decode or that are videos.

#include "app/core/UserSettings.h"
#include "app/dialogs/DlgDuplicate.h"
#include "controls/tests/ObjectLoaderStub.h"
#include "model/OrvelaOptions.h"
#include "model/tests/support/AlbumStubs.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QUrl>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <map>

namespace {

// Plays an album search that found two pictures, with the ids 11 and 12. The tests recognise the
// shown picture by these ids.
class TTwoDuplicates : public TStubOrvelaPictures {
public:
    // One object for the lifetime of the stub, so sort settings written through GetSortOptions are
    // still there at the next call.
    ComPtr<TOrvelaSortOptions> Sort = TOrvelaSortOptions::Create();
    ComPtr<IOrvelaSortOptions> GetSortOptions() override { return Sort; }
    ComPtr<IOrvelaPicture> FirstEx(int& Count, IOrvelaIntList* Ids, IOrvelaDateTimeList*, IOrvelaFloatList*,
                                   IOrvelaFloatList*, IOrvelaStringList*, IOrvelaStringList*,
                                   IOrvelaIntList* Kinds) override
    {
        // Count has to match the number of entries added below. Ids and Kinds run in parallel, one
        // entry per picture in the same order, and the other lists are left untouched.
        Count = 2;
        for (int id : {11, 12}) {
            Ids->Add(id);
            Kinds->Add(0);
        }
        return nullptr;
    }
};

// Counts, per picture id, the locks handed out and given back.
class TCountingLoader : public TObjectLoaderStub {
public:
    // Indexing a map creates a missing entry with 0, so a test can also ask for an id that was
    // never locked.
    std::map<int, int> Locked, Unlocked;
    // A balance, not a total: it is back at 0 once each BeginAccess has had its EndAccess.
    int Access = 0;
    // The loader owns both graphics and GetObject hands out bare pointers to them, so it must
    // outlive whatever shows them.
    std::unique_ptr<TKorGraphic> Picture;
    std::unique_ptr<TKorGraphic> Thumbnail; // none unless a test sets one
    TCountingLoader()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        Picture = TKorGraphic::Create();
        Picture->Assign(image);
    }
    // The tests pass 5 and 6 to the dialog as its two classes, and only 5 is counted here. Each id
    // gets the same red picture, so tests tell the pictures apart by key and not by content.
    TObject* GetObject(uint16_t Class, const Variant& Key, bool) override
    {
        if (Class != 5)
            return Thumbnail.get(); // thumbnails are not counted
        ++Locked[Key.AsInteger()];
        return Picture.get();
    }
    // Filters on the same class as GetObject. Otherwise given-back thumbnails would upset the
    // comparison of locks and unlocks.
    void UnlockObject(uint16_t Class, const Variant& Key) override
    {
        if (Class == 5)
            ++Unlocked[Key.AsInteger()];
    }
    void BeginAccess() override { ++Access; }
    void EndAccess() override { --Access; }
};

// Writes a plain blue picture of 64 by 48 into the given folder. The file disappears with Dir, so
// the caller must keep that object as long as the path is in use.
QString WriteJpeg(const QTemporaryDir& Dir)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = Dir.filePath(QStringLiteral("neu.jpg"));
    image.save(path, "JPEG");
    return path;
}

TEST(DuplicateDlg, ButtonsAndCloseBoxGiveTheirAnswers)
{
    QTemporaryDir dir;
    const QString file = WriteJpeg(dir);
    auto loader = ComPtr<TCountingLoader>(new TCountingLoader);
    auto pictures = ComPtr<TTwoDuplicates>(new TTwoDuplicates);
    struct Case { const char* button; int answer; };
    // The close box must give the same answer as Cancel, 4, so that closing the window is not
    // taken for one of the other choices.
    const Case cases[] = {{"btnIgnore", 0}, {"btnIgnoreAll", 1}, {"btnSkip", 2}, {"btnSkipAll", 3},
                          {"btnCancel", 4}, {"close", 4}};
    for (const Case& c : cases) {
        // ShowDuplicateDialog returns only when the dialog is closed, so the click is queued
        // beforehand and runs in the dialog's own event loop. Capturing by reference is fine
        // because the call ends before the loop moves on to the next case.
        QTimer::singleShot(0, [&] {
            // The dialog is created inside ShowDuplicateDialog and no pointer to it comes out, so
            // it is looked up among the visible top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dlg = qobject_cast<TDuplicateDlg*>(w); dlg && dlg->isVisible()) {
                    if (QLatin1String(c.button) == QLatin1String("close"))
                        dlg->close();
                    else
                        dlg->findChild<QPushButton*>(QLatin1String(c.button))->click();
                }
        });
        EXPECT_EQ(ShowDuplicateDialog(nullptr, file, 5, 6, pictures.Get(), loader.Get()), c.answer) << c.button;
    }
    EXPECT_EQ(loader->Access, 0) << "the loader's bracket is closed again";
}

TEST(DuplicateDlg, EachShownAlbumPictureIsLockedAndUnlockedOnce)
{
    QTemporaryDir dir;
    auto loader = ComPtr<TCountingLoader>(new TCountingLoader);
    auto pictures = ComPtr<TTwoDuplicates>(new TTwoDuplicates);
    // Declared outside the block so that it outlives the dialog, and the locks can be counted
    // after the dialog is gone.
    TDuplicateLogic logic(WriteJpeg(dir), pictures.Get(), loader.Get(), 5, 6);
    {
        TDuplicateDlg dlg(nullptr, logic);
        dlg.FormShow();
        dlg.show();
        ASSERT_NE(logic.Preview(), nullptr) << "the file's own picture";
        // -1 means that no album picture is shown. Here it is the file's own picture that fills
        // the preview.
        EXPECT_EQ(logic.ShownId(), -1);
        ASSERT_EQ(dlg.tvDuplicates->GetCount(), 2);
        // The steps from here show 11, the file, 12, nothing, 11 and the file again. That makes
        // two locks for 11 and one for 12, the numbers expected after Release.
        dlg.tvDuplicates->SetFocusIndex(0);
        dlg.ViewEntered(dlg.tvDuplicates);
        EXPECT_EQ(logic.ShownId(), 11);
        dlg.ViewEntered(dlg.tvImport);
        EXPECT_EQ(logic.ShownId(), -1);
        dlg.tvDuplicates->SetFocusIndex(1);
        dlg.ViewEntered(dlg.tvDuplicates);
        EXPECT_EQ(logic.ShownId(), 12);
        // The focus is still on index 1 while index 0 is reported, so the preview must be emptied
        // instead of keeping 12 or changing to 11.
        dlg.FocusDuplicate(0);
        EXPECT_EQ(logic.ShownId(), -1) << "an item that is not marked shows nothing";
        dlg.tvDuplicates->SetFocusIndex(0);
        dlg.FocusDuplicate(0);
        EXPECT_EQ(logic.ShownId(), 11);
        dlg.ViewEntered(dlg.tvImport);
        const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(shots);
        EXPECT_TRUE(dlg.grab().save(shots + QStringLiteral("/duplicate.png")));
        dlg.imgPreview->SetGraphic(nullptr);
    }
    logic.Release();
    EXPECT_EQ(loader->Locked[11], 2);
    EXPECT_EQ(loader->Locked[11], loader->Unlocked[11]);
    EXPECT_EQ(loader->Unlocked[11], 2);
    EXPECT_EQ(loader->Locked[12], 1);
    EXPECT_EQ(loader->Unlocked[12], 1);
    // The release must be repeatable: the count for 11 stays at 2, since a further unlock would
    // give back a lock that is not held.
    logic.Release();
    EXPECT_EQ(loader->Unlocked[11], 2) << "a second release unlocks nothing";
}

TEST(DuplicateDlg, UndecodableFileShowsNoPreview)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kaputt.jpg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The name and the first two bytes are those of a JPEG, so only decoding can find out that the
    // rest is text. The blank after \xD8 also ends the hex escape.
    f.write("\xFF\xD8 not really a picture");
    // Closing writes the buffered bytes to disk before the dialog reads the file.
    f.close();
    auto loader = ComPtr<TCountingLoader>(new TCountingLoader);
    auto pictures = ComPtr<TTwoDuplicates>(new TTwoDuplicates);
    TDuplicateLogic logic(path, pictures.Get(), loader.Get(), 5, 6);
    TDuplicateDlg dlg(nullptr, logic);
    dlg.FormShow();
    EXPECT_EQ(logic.Preview(), nullptr);
    // A missing preview must not block the question: the buttons still work and the answer reaches
    // the logic.
    dlg.btnSkip->click();
    EXPECT_EQ(logic.Answer, daSkip);
}

TEST(DuplicateDlg, VideoUsesItsShellPreviewNotTheDecoder)
{
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    // The clip is produced on the spot, so without GStreamer's command line tool the test is
    // skipped and not failed.
    if (gst.isEmpty())
        GTEST_SKIP() << "gst-launch-1.0 missing";
    QTemporaryDir dir;
    const QString avi = dir.filePath(QStringLiteral("clip.avi"));
    QProcess p;
    // Three frames of a test pattern, each stored as a JPEG in an AVI container, which gives a
    // small but real video file.
    p.start(gst, {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=3"),
                  QStringLiteral("!"), QStringLiteral("video/x-raw,width=64,height=48"), QStringLiteral("!"),
                  QStringLiteral("jpegenc"), QStringLiteral("!"), QStringLiteral("avimux"), QStringLiteral("!"),
                  QStringLiteral("filesink"), QStringLiteral("location=") + avi});
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    auto loader = ComPtr<TCountingLoader>(new TCountingLoader);
    // No album pictures are needed, because this test only calls ShowFile and never fills the list
    // of duplicates.
    TDuplicateLogic logic(avi, nullptr, loader.Get(), 5, 6);
    QString asked;
    // Takes the place of the shell's preview and notes the file it was asked for. It has to be set
    // before ShowFile, and the recorded name proves that the video went this way.
    logic.VideoPreview = [&](const QString& Name) {
        asked = Name;
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(Qt::green);
        auto g = TKorGraphic::Create();
        g->Assign(frame);
        return std::unique_ptr<TKorGraphic>(g.release());
    };
    logic.ShowFile();
    EXPECT_EQ(asked, avi);
    ASSERT_NE(logic.Preview(), nullptr);
    EXPECT_EQ(logic.Preview()->GetWidth(), 64);
}

// The real route of a video: the shell's thumbnail from the desktop's thumbnail cache, where
// a thumbnailer left a frame of the clip (here taken from the clip with GStreamer too).
TEST(DuplicateDlg, VideoShowsAFrameFromTheShellThumbnailCache)
{
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (gst.isEmpty())
        GTEST_SKIP() << "gst-launch-1.0 missing";
    QTemporaryDir dir;
    const QString avi = dir.filePath(QStringLiteral("clip.avi"));
    // Runs one pipeline to its end, so the file it writes is complete before the next step uses
    // it.
    const auto run = [&](const QStringList& Pipeline) {
        QProcess p;
        p.start(gst, QStringList{QStringLiteral("-q")} + Pipeline);
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    // The pipeline is written as one string and split at the blanks, which relies on a temporary
    // path without blanks.
    run(QStringLiteral("videotestsrc num-buffers=3 pattern=red ! video/x-raw,width=64,height=48 ! jpegenc ! avimux ! "
                       "filesink location=%1").arg(avi).split(u' '));
    // The value alone cannot tell an unset variable from an empty one, so whether it was set is
    // kept separately and decides between qputenv and qunsetenv later.
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    const bool hadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    // Points the thumbnail cache into the temporary folder, so the test neither reads nor changes
    // the user's own cache. It must happen before ShowFile looks there.
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    const QString folder = dir.filePath(QStringLiteral("cache/thumbnails/large"));
    QDir().mkpath(folder);
    // A cached thumbnail is found by its name, the MD5 of the file's encoded URI in hex. The URI
    // must therefore be built from the absolute path, or the lookup would miss the file.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(avi).absoluteFilePath()).toEncoded();
    const QString png = folder + u'/' + QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                        QStringLiteral(".png");
    // snapshot=true ends the pipeline after one picture, so the PNG holds a single frame of the
    // red clip.
    run(QStringLiteral("filesrc location=%1 ! avidemux ! jpegdec ! videoconvert ! pngenc snapshot=true ! filesink location=%2")
            .arg(avi, png)
            .split(u' '));

    auto loader = ComPtr<TCountingLoader>(new TCountingLoader);
    TDuplicateLogic logic(avi, nullptr, loader.Get(), 5, 6);
    logic.ShowFile();
    // The environment is restored before the first ASSERT, which would leave the test on failure
    // and pass the changed cache folder on to later tests.
    if (hadCache)
        qputenv("XDG_CACHE_HOME", savedCache);
    else
        qunsetenv("XDG_CACHE_HOME");
    ASSERT_NE(logic.Preview(), nullptr) << "the clip's frame";
    EXPECT_EQ(logic.Preview()->GetWidth(), 64);
    EXPECT_EQ(logic.Preview()->GetHeight(), 48);
    QImage frame;
    logic.Preview()->AssignTo(frame);
    // The middle of a frame of 64 by 48. The clip went through JPEG, which loses some precision,
    // so the colour is checked against limits and not for pure red.
    const QColor centre = frame.pixelColor(32, 24);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_LT(centre.blue(), 60);
}

// Three album pictures with the same hash: the dialog lists them in the user's order with
// the user's detail lines, as the album window would.
TEST(DuplicateDlg, DuplicatesFollowTheUsersSortAndDetails)
{
    cattest::TAlbums albums(STRUCTUREDLG_TESTS_LOCAL_MODULE);
    ComPtr<IOrvelaDatabase> album = albums.New(QStringLiteral("Duplikate.ova"));
    ASSERT_TRUE(album);
    std::map<QString, int32_t> ids;
    const struct {
        const char* Title;
        // The whole part of a date is the day and the fraction the time of day, so 45000.25 is six
        // in the morning of day 45000. The three entries are chosen so that the order of adding,
        // the order by date and the order by title all differ.
        double Date;
    } pictures[] = {{"Birke", 45000.25}, {"Ahorn", 45002.5}, {"Ched", 45001.75}};
    for (const auto& p : pictures) {
        ComPtr<IOrvelaPicture> picture = album->GetPictures()->Add(picSingle);
        picture->SetAttribute(QStringLiteral("Title"), Variant(QString::fromLatin1(p.Title)));
        picture->SetAttribute(QStringLiteral("Date"), Variant::FromDate(p.Date));
        ids[QString::fromLatin1(p.Title)] = picture->GetId();
    }
    TUserSettings* settings = GetUserSettings();
    settings->GetSort()->Clear();
    // The flag asks for descending order, as the expected order of the titles below confirms.
    settings->GetSort()->Add(QStringLiteral("Title"), ByteBool(true));
    settings->GetThumbDetails()->Clear();
    settings->GetThumbDetails()->Add(QStringLiteral("Title"));
    ComPtr<IOrvelaPictures> duplicates = album->GetPictures()->Clone(WordFalse);

    QTemporaryDir dir;
    auto loader = ComPtr<TCountingLoader>(new TCountingLoader);
    QImage thumb(160, 120, QImage::Format_RGB32);
    thumb.fill(Qt::darkGreen);
    // With a thumbnail set, the stub returns it for each class other than 5, so the strip has
    // pictures to draw for the screenshot.
    loader->Thumbnail = TKorGraphic::Create();
    loader->Thumbnail->Assign(thumb);
    std::vector<int32_t> order;
    QStringList texts;
    std::vector<int32_t> days;
    // The list exists only while the dialog is open, so its contents are copied into the local
    // variables from within the event loop and compared after the call has returned.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<TDuplicateDlg*>(w); dlg && dlg->isVisible()) {
                for (int i = 0; i < dlg->tvDuplicates->GetCount(); ++i) {
                    order.push_back(dlg->tvDuplicates->GetItem(i)->Id);
                    texts << dlg->tvDuplicates->GetItem(i)->Title;
                    days.push_back(dlg->tvDuplicates->GetItem(i)->ClientInt);
                }
                const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
                QDir().mkpath(shots);
                dlg->tvDuplicates->SetFocusIndex(0);
                dlg->FocusDuplicate(0);
                EXPECT_TRUE(dlg->tvDuplicates->isVisible());
                // The scroll bar must start at or below the lower edge of the strip and be exactly
                // as wide, or it would cover the thumbnails.
                const QRect bar = dlg->scrlDuplicates->geometry();
                EXPECT_TRUE(dlg->scrlDuplicates->isVisible() &&
                            (bar.top() >= dlg->tvDuplicates->geometry().bottom() && bar.width() == dlg->tvDuplicates->width()))
                    << "the scroll bar below the strip, not over it: " << bar.x() << "," << bar.y() << " " << bar.width()
                    << "x" << bar.height();
                EXPECT_TRUE(dlg->grab().save(shots + QStringLiteral("/duplicate-sorted.png")));
                // Ends the dialog's event loop. Without this click ShowDuplicateDialog would not
                // return.
                dlg->btnSkip->click();
            }
    });
    EXPECT_EQ(ShowDuplicateDialog(nullptr, WriteJpeg(dir), 5, 6, duplicates.Get(), loader.Get()), daSkip);
    // Descending by title gives Ched, Birke, Ahorn, while the pictures were added as Birke, Ahorn,
    // Ched.
    EXPECT_EQ(order, (std::vector<int32_t>{ids[QStringLiteral("Ched")], ids[QStringLiteral("Birke")],
                                           ids[QStringLiteral("Ahorn")]}))
        << "titles descending";
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Ched"), QStringLiteral("Birke"), QStringLiteral("Ahorn")}));
    // The days stand in the same order as the titles and are cut off, not rounded: 45001.75 gives
    // 45001 and 45002.5 gives 45002.
    EXPECT_EQ(days, (std::vector<int32_t>{45001, 45000, 45002}));
    // The user's sort must also have been written into the collection that was passed in, not just
    // applied to the visible list.
    EXPECT_EQ(duplicates->GetSortOptions()->GetAsText(), settings->GetSort()->GetAsText());
    // The clone and the album are let go before CloseAll, so no reference of this test is left
    // when the album closes.
    duplicates.Reset();
    album.Reset();
    albums.CloseAll();
}

} // namespace
