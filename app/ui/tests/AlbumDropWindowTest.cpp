// Files dropped onto the album window itself, offscreen: a folder alone is refused while
// dragging, a picture is accepted, and the drop imports it and shows "Last read"; a video
// dropped there gets a frame of itself as its thumbnail and its picture. With
// FOTARIUM_ALBUM_SHOTS naming a folder, a screenshot of the window after the drop is
// written there for people to look at.

#include "AlbumTestSupport.h"

#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/views/ThumbView.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace uitest;

namespace {

bool Accepted(TAlbumForm* Form, const QStringList& Files, Qt::DropAction Action = Qt::CopyAction)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : Files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Action, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form, &enter);
    return enter.isAccepted();
}

void Drop(TAlbumForm* Form, const QStringList& Files, Qt::DropAction Action)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : Files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDropEvent drop(QPointF(20, 20), Action, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form, &drop);
}

} // namespace

TEST(AlbumDropWindow, DroppedPicturesAreImportedAndShownAsLastRead)
{
    TLocalAlbums albums;
    const QString file = albums.NewAlbum(QStringLiteral("Drop.ova"));
    const QString folder = albums.Path(QStringLiteral("Ordner"));
    QDir().mkpath(folder);
    const QString a = albums.PictureFile(QStringLiteral("Wiese.jpg"), Qt::darkGreen);
    const QString b = albums.PictureFile(QStringLiteral("Meer.jpg"), Qt::darkBlue, QSize(48, 64));
    // Pictures of one size written in one second would count as duplicates of each other.
    {
        QFile f(b);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)), QFileDevice::FileModificationTime);
    }
    TMainForm main{QStringList()};
    main.resize(1280, 860);
    main.show();
    QCoreApplication::processEvents();
    main.Logic().OpenAlbum(file, false);
    ASSERT_EQ(main.AlbumForms().size(), 1);
    TAlbumForm* form = main.AlbumForms().first();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(form->acceptDrops());
    EXPECT_FALSE(Accepted(form, {folder}));
    EXPECT_TRUE(Accepted(form, {folder, a}));

    // Link: the files stay where they are.
    Drop(form, {a, b}, Qt::LinkAction);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    IOrvelaDatabase* db = form->AlbumDatabase();
    ComPtr<IOrvelaPictures> pictures = db->GetPictures()->Clone(WordFalse);
    QStringList stored;
    for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next())
        stored << p->GetImageFileNoPrompt();
    stored.sort();
    EXPECT_EQ(stored, (QStringList{b, a}));
    const TCategoryNodeData* selected = form->Logic().CategoryTrees.GetSelectedNodeData();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->NodeType, 6);
    EXPECT_EQ(form->FThumbView->GetCount(), 2);
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();

    const QString shots = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS");
    if (!shots.isEmpty()) {
        for (int i = 0; i < 30; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
        QDir().mkpath(shots);
        EXPECT_TRUE(main.grab().save(shots + QStringLiteral("/album-after-drop.png")));
    }
    main.close();
}

// A video the desktop has no thumbnail of: the album stores a frame of the clip as its
// thumbnail (at the album's thumbnail size), and the window shows that frame, in the
// thumbnail view and as the picture, not the generic video icon.
TEST(AlbumDropWindow, ADroppedVideoShowsAFrameOfItself)
{
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (gst.isEmpty())
        GTEST_SKIP() << "gst-launch-1.0 missing";
    TLocalAlbums albums;
    const QString file = albums.NewAlbum(QStringLiteral("Film.ova"));
    const QString clip = albums.Path(QStringLiteral("Ausflug.avi"));
    QProcess p;
    p.start(gst, QStringLiteral("-q videotestsrc num-buffers=3 pattern=red ! video/x-raw,width=320,height=240 ! jpegenc ! "
                                "avimux ! filesink location=%1")
                     .arg(clip)
                     .split(u' '));
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitCode(), 0);
    // A cache of its own, so that no thumbnail the desktop made of something else serves.
    QTemporaryDir cache;
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));

    TMainForm main{QStringList()};
    main.resize(1280, 860);
    main.show();
    QCoreApplication::processEvents();
    main.Logic().OpenAlbum(file, false);
    ASSERT_EQ(main.AlbumForms().size(), 1);
    TAlbumForm* form = main.AlbumForms().first();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // A video alone is no picture to drag; with a picture the drop takes both.
    const QString picture = albums.PictureFile(QStringLiteral("Wiese.jpg"), Qt::darkGreen);
    EXPECT_FALSE(Accepted(form, {clip}));
    ASSERT_TRUE(Accepted(form, {picture, clip}));
    Drop(form, {picture, clip}, Qt::LinkAction);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    qputenv("XDG_CACHE_HOME", savedCache);

    ComPtr<IOrvelaPictures> pictures = form->AlbumDatabase()->GetPictures()->Clone(WordFalse);
    ComPtr<IOrvelaPicture> video;
    for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next())
        if (p->GetPicType() == picVideo)
            video = p;
    ASSERT_TRUE(video);
    const auto red = [](const QImage& Image) {
        const QColor c = Image.pixelColor(Image.width() / 2, Image.height() / 2);
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    // What the album keeps.
    ComPtr<IStream> stream = video->GetThumbnail();
    ASSERT_TRUE(stream);
    QByteArray bytes;
    char buffer[4096];
    ULONG read = 0;
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.append(buffer, qsizetype(read));
    const QImage stored = QImage::fromData(bytes);
    ASSERT_FALSE(stored.isNull());
    // Scaled to the album's thumbnail size, the clip's shape kept.
    EXPECT_LT(stored.width(), 320);
    EXPECT_GE(stored.width(), 64);
    EXPECT_NEAR(stored.width() * 3, stored.height() * 4, 4);
    EXPECT_TRUE(red(stored));

    // What the window shows.
    IObjectLoader* loader = form->Logic().State.FObjectLoader.Get();
    const Variant key(int32_t(video->GetId()));
    const auto shown = [&](uint16_t Class) {
        QImage image;
        if (auto* g = dynamic_cast<TKorGraphic*>(loader->GetObject(Class, key, true))) {
            g->AssignTo(image);
            loader->UnlockObject(Class, key);
        }
        return image;
    };
    const QImage thumb = shown(form->Logic().State.FThumbnailClass);
    ASSERT_FALSE(thumb.isNull());
    EXPECT_TRUE(red(thumb));
    const QImage display = shown(form->Logic().State.FDisplayImageClass);
    ASSERT_FALSE(display.isNull());
    EXPECT_EQ(display.size(), QSize(320, 240));
    EXPECT_TRUE(red(display));
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
    const QString shots = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS");
    if (!shots.isEmpty()) {
        for (int i = 0; i < 30; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
        QDir().mkpath(shots);
        EXPECT_TRUE(main.grab().save(shots + QStringLiteral("/album-video-thumbnail.png")));
    }
    main.close();
}
