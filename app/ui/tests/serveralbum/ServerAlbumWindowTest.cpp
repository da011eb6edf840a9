// The album window on an album of the fixture server, offscreen: the server module
// registered by fotarium-register, the descriptor opened by the main window through the
// album registry with the login and the album choice answered in the dialogs, the category
// trees three levels deep, the thumbnails of a couple of hundred pictures fetched from the
// server and the default presentation's items in the strip. A screenshot of the window is written to screenshots/server-album-window.png
// for people to look at.

#include "app/ui/tests/AlbumTestSupport.h"
#include "app/ui/tests/AlbumWindowRig.h"

#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/views/ThumbView.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"

#include <QBuffer>
#include <QPainter>
#include <QProcess>
#include <QTreeWidget>

using namespace uitest;

namespace {

constexpr int PictureCount = 200;

// A JPEG picture of one colour with its number written on it.
QByteArray Jpeg(int Number, QSize Size)
{
    QImage image(Size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((Number * 37) % 360, 160, 200));
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(Number));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG"));
    return bytes;
}

struct ServerAlbumWindowTest : ConnectionTest {
    // Its registry is the one in force while the test runs: the logon key and the modules go there.
    TLocalAlbums Albums;
    std::unique_ptr<TMainForm> Main;
    TAlbumForm* Form = nullptr;
    int64_t Album = 0, Europe = 0, Germany = 0, Berlin = 0, Nature = 0, Mountains = 0, Peaks = 0, Tour = 0, Trip = 0, FirstPicture = 0;

    void SetUp() override
    {
        ConnectionTest::SetUp();
        QProcess tool;
        tool.start(QStringLiteral(FOTARIUM_REGISTER),
                   {Dir.path(), QStringLiteral(FOTARIUM_DBLOCAL_PLUGIN), QStringLiteral("--server-module"),
                    QStringLiteral(FOTARIUM_DBSERVER_PLUGIN)});
        ASSERT_TRUE(tool.waitForFinished(20000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        FreeGlobals(); // the registry reads the modules afresh

        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            Europe = m.AddFolder(Album, 0, QStringLiteral("Europa"));
            Germany = m.AddFolder(Album, Europe, QStringLiteral("Deutschland"));
            Berlin = m.AddFolder(Album, Germany, QStringLiteral("Berlin"));
            m.AddFolder(Album, Germany, QStringLiteral("Köln"));
            m.AddFolder(Album, 0, QStringLiteral("Asien"));
            Nature = m.AddTheme(Album, 0, QStringLiteral("Natur"));
            Mountains = m.AddTheme(Album, Nature, QStringLiteral("Berge"));
            Peaks = m.AddTheme(Album, Mountains, QStringLiteral("Gipfel"));
            Tour = m.AddRoute(Album, 0, QStringLiteral("Alpentour"));
            m.AddProject(Album, 0, QStringLiteral("Plan"));
            for (int i = 0; i < PictureCount; ++i) {
                const int64_t p = m.AddPicture(Album, i % 2 ? Berlin : Germany, QStringLiteral("Bild %1").arg(i + 1));
                if (i == 0)
                    FirstPicture = p;
                auto& r = m.Pictures[p];
                r.picDate = 45026.5 + i;
                const QByteArray thumb = Jpeg(i + 1, QSize(96, 72)), image = Jpeg(i + 1, QSize(320, 240));
                m.Files[QStringLiteral("pictures/%1/thumbnail").arg(p)] = thumb;
                r.thumbFileDate = r.modified;
                r.thumbDataSize = thumb.size();
                r.thumbFileSize = int32_t(thumb.size());
                m.Files[QStringLiteral("pictures/%1/image").arg(p)] = image;
                r.imageFileName = QStringLiteral("bild%1.jpg").arg(i + 1);
                r.imageFileFormat = QStringLiteral("JPEG");
                r.imageFileDate = r.modified;
                r.imageFileSize = r.imageDataSize = int32_t(image.size());
                r.imageWidth = 320;
                r.imageHeight = 240;
                if (i % 10 == 0)
                    r.themeIds = {Peaks};
            }
            Trip = m.AddComposition(Album, QStringLiteral("Reise"));
            m.Compositions[Trip].Record.defaultEntry = true;
            for (int i = 0; i < 6; ++i)
                m.Compositions[Trip].Items.push_back({int64_t(i + 1), FirstPicture + i * 3}); // the item type names the picture
            return 0;
        });
        Albums.dialogs.ExpectLogin(true, QStringLiteral("anna"), QStringLiteral("geheim-7Q"));
        Albums.dialogs.ExpectAlbum(int(Album));
        Form = OpenInMainWindow(Main, Descriptor());
        ASSERT_TRUE(Form) << Albums.dialogs.Asked.join(u'\n').toStdString();
        SettleWindows();
    }
    void TearDown() override
    {
        if (Main) {
            Main->close();
            Main.reset();
        }
        SettleWindows();
    }
    // The node names of a tree, depth-first, each indented by its depth.
    static QStringList Outline(QTreeWidget* Tree)
    {
        QStringList out;
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* Item, int Depth) {
            out << QString(Depth * 2, u' ') + Item->text(0);
            for (int i = 0; i < Item->childCount(); ++i)
                walk(Item->child(i), Depth + 1);
        };
        for (int i = 0; i < Tree->topLevelItemCount(); ++i)
            walk(Tree->topLevelItem(i), 0);
        return out;
    }
};

} // namespace

TEST_F(ServerAlbumWindowTest, TheWindowShowsTheServersTreesAndThumbnails)
{
    EXPECT_TRUE(Albums.dialogs.Finished()) << Albums.dialogs.Asked.join(u'\n').toStdString();
    EXPECT_TRUE(Albums.dialogs.Unexpected.isEmpty()) << Albums.dialogs.Unexpected.join(u'\n').toStdString();
    ASSERT_TRUE(Form->AlbumDatabase());
    EXPECT_EQ(Form->AlbumDatabase()->GetDatabaseKind(), 3);

    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(Form->trvOrganizeFolders), static_cast<QTreeWidget*>(Form->trvOrganizeTags)})
        tree->expandAll();
    const QStringList folders = Outline(Form->trvOrganizeFolders);
    EXPECT_TRUE(folders.filter(QStringLiteral("Berlin")).value(0).startsWith(QStringLiteral("      Berlin")))
        << folders.join(u'\n').toStdString();
    const QStringList themes = Outline(Form->trvOrganizeTags);
    EXPECT_TRUE(themes.filter(QStringLiteral("Gipfel")).value(0).startsWith(QStringLiteral("      Gipfel")))
        << themes.join(u'\n').toStdString();
    EXPECT_FALSE(Outline(Form->trvOrganizeRoutes).filter(QStringLiteral("Alpentour")).isEmpty());

    // "All pictures": every picture of the album, its thumbnail from the server.
    EXPECT_EQ(Form->FThumbView->GetCount(), PictureCount);
    Form->grab();
    SettleWindows();
    int thumbnails = 0;
    for (const auto& c : Server.Calls())
        thumbnails += c.Path.contains(QLatin1String("/thumbnail"));
    EXPECT_GT(thumbnails, 0);

    // A theme three levels down lists its pictures.
    QTreeWidgetItem* peaks = LocateThemeTreeNode(Form->trvOrganizeTags, Form->AlbumDatabase(), int(Peaks));
    ASSERT_TRUE(peaks);
    Form->trvOrganizeTags->setCurrentItem(peaks);
    SettleWindows();
    EXPECT_EQ(Form->FThumbView->GetCount(), PictureCount / 10);

    // The album's default presentation fills the strip with its items.
    EXPECT_EQ(Form->FPresentationView->GetCount(), 6);

    const QString dir = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    EXPECT_TRUE(Main->grab().save(dir + QStringLiteral("/server-album-window.png")));
}
