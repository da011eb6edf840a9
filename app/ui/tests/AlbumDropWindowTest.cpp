// Files dropped onto the album window itself, offscreen: a folder alone is refused while
// dragging, a picture is accepted, and the drop imports it and shows "Last read". With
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
