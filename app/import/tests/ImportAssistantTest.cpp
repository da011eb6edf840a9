// The import assistant's logic against a real local album in a temporary folder.

#include "app/import/ImportAssistant.h"
#include "app/maps/categorytree/tests/CategoryTreeTestSupport.h"
#include "common/graphics/KorGraphics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace cattest;

namespace {

class ImportAssistantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.New(QStringLiteral("Import.ova"));
        ASSERT_TRUE(album);
    }
    void TearDown() override
    {
        album.Reset();
        albums.CloseAll();
    }
    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
};

TEST_F(ImportAssistantTest, NewDialogDefaultsOnOk)
{
    TImportAssistantLogic logic(album.Get());
    logic.FillPages();
    EXPECT_FALSE(logic.OkEnabled());
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    EXPECT_TRUE(logic.OkEnabled());
    ASSERT_TRUE(logic.Commit());
    const TNewPictureDefaults& d = logic.Defaults;
    EXPECT_EQ(d.StorageMode, 255);
    EXPECT_EQ(d.TitleMode, 0);
    EXPECT_EQ(d.DateMode, 0);
    EXPECT_FALSE(d.Convert);
    EXPECT_EQ(d.SaveFormat, ImageFormatJPEG);
    EXPECT_EQ(d.FolderId, 0);
    EXPECT_EQ(d.RouteId, 0);
    EXPECT_EQ(d.ProjectId, 0);
    EXPECT_TRUE(d.ThemeIds.empty());
    ASSERT_EQ(logic.Sources.size(), 1u);
    EXPECT_TRUE(logic.List.empty());
}

TEST_F(ImportAssistantTest, OneChoiceForFoldersManyThemesInTreeOrder)
{
    ComPtr<IOrvelaFolder> urlaub = AddFolder(album.Get(), QStringLiteral("Urlaub"));
    ComPtr<IOrvelaFolder> arbeit = AddFolder(album.Get(), QStringLiteral("Arbeit"));
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    ComPtr<IOrvelaTag> berge = AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
    ComPtr<IOrvelaTag> auto_ = AddTheme(album.Get(), QStringLiteral("Auto"));
    TImportAssistantLogic logic(album.Get());
    logic.FillPages();

    TAssignPage& f = logic.Folders;
    const int u = f.FindNode({ckFolder, 2, urlaub->GetId()});
    const int a = f.FindNode({ckFolder, 2, arbeit->GetId()});
    ASSERT_GE(u, 0);
    ASSERT_GE(a, 0);
    f.SetCreateStructure(true);
    f.ToggleState(u);
    EXPECT_FALSE(f.CreateStructure) << "a checked folder unchecks the structure box";
    f.ToggleState(a);
    EXPECT_EQ(f.AllocationList(), QStringList{QStringLiteral("Folders\\Arbeit")});
    f.SetCreateStructure(true);
    EXPECT_TRUE(f.AllocationList().isEmpty()) << "the box clears the folder choice";
    f.ToggleState(a);

    TAssignPage& t = logic.Themes;
    for (const auto& theme : {berge, auto_, natur})
        t.ToggleState(t.FindNode({ckTheme, 2, theme->GetId()}));
    EXPECT_EQ(t.AllocationList(), (QStringList{QStringLiteral("Themes\\Auto"), QStringLiteral("Themes\\Natur"),
                                               QStringLiteral("Themes\\Natur\\Berge")}));
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    ASSERT_TRUE(logic.Commit());
    EXPECT_EQ(logic.Defaults.FolderId, arbeit->GetId());
    // Tree order: the order the album lists them, children after their parent.
    std::vector<int32_t> expected;
    for (const TAssignPage::TNode& n : t.Nodes)
        if (n.Key.NodeType == 2)
            expected.push_back(n.Key.Id);
    EXPECT_EQ(logic.Defaults.ThemeIds.size(), 3u);
    EXPECT_EQ(logic.Defaults.ThemeIds, expected);
}

TEST_F(ImportAssistantTest, PresetCategoryAndHiddenRoutes)
{
    ComPtr<IOrvelaProject> projekt = AddProject(album.Get(), QStringLiteral("Projekt"));
    ComPtr<IOrvelaRoute> route = AddRoute(album.Get(), QStringLiteral("Tour"));
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    TImportAssistantLogic logic(album.Get());
    const TCategoryKey preset{ckProject, 2, projekt->GetId()};
    logic.PresetCategory = &preset;
    logic.FillPages();
    EXPECT_FALSE(logic.RoutesShown);
    logic.Routes.CreateStructure = true;
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    ASSERT_TRUE(logic.Commit());
    EXPECT_EQ(logic.Defaults.ProjectId, projekt->GetId());
    EXPECT_EQ(logic.Defaults.RouteId, 0);
    EXPECT_FALSE(logic.Defaults.CreateRoutes);
}

TEST_F(ImportAssistantTest, InvalidGermanDateKeepsTheDialogOpen)
{
    TImportAssistantLogic logic(album.Get());
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    logic.DateEdited(QStringLiteral("31.02.2024"));
    EXPECT_EQ(logic.DateMode, 2);
    albums.dialogs.ExpectMessage(mrOK);
    EXPECT_FALSE(logic.Commit());
    EXPECT_TRUE(albums.dialogs.Finished());
    EXPECT_EQ(logic.List.size(), 1u) << "nothing moved";
    logic.DateEdited(QStringLiteral("24.12.2024 18:30"));
    ASSERT_TRUE(logic.Commit());
    EXPECT_NEAR(logic.Defaults.Date, 45650 + 18.5 / 24, 1e-6);
}

TEST_F(ImportAssistantTest, FilesAndAFolderGiveKinds001)
{
    const QString folder = albums.dir.filePath(QStringLiteral("bilder"));
    QDir().mkpath(folder);
    TImportAssistantLogic logic(album.Get());
    albums.dialogs.ExpectOpenFile({QStringLiteral("/x/a.jpg"), QStringLiteral("/x/b.jpg"), folder}, 0, false, true);
    logic.btnPicsFilesClick();
    EXPECT_EQ(albums.dialogs.LastFileRequest.Options, 0xE2);
    ASSERT_EQ(logic.List.size(), 3u);
    EXPECT_EQ(logic.List[0]->Kind, idkFile);
    EXPECT_EQ(logic.List[1]->Kind, idkFile);
    EXPECT_EQ(logic.List[2]->Kind, idkFolder);
    EXPECT_EQ(TImportAssistantLogic::Label(*logic.List[2]), folder + QStringLiteral(" (incl. subfolders)"));
    logic.Selected.assign(3, false);
    logic.Selected[2] = true;
    logic.DeleteSelected();
    EXPECT_EQ(logic.Selected, (std::vector<bool>{false, true})) << "the new last entry";
}

TEST_F(ImportAssistantTest, ClipboardPictureGoesToAPrivateBmpRemovedWithItsEntry)
{
    TImportAssistantLogic logic(album.Get());
    QMimeData data;
    QImage image(37, 21, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    data.setImageData(image);
    logic.AddFromClipboard(&data);
    ASSERT_EQ(logic.List.size(), 1u);
    EXPECT_EQ(TImportAssistantLogic::Label(*logic.List[0]), QStringLiteral("Clipboard"));
    const QString file = logic.List[0]->TempFile;
    EXPECT_TRUE(file.endsWith(QStringLiteral(".bmp")));
    EXPECT_EQ(QFileInfo(file).path(), logic.PrivateFolder());
    const QFile::Permissions mode = QFile::permissions(logic.PrivateFolder());
    EXPECT_EQ(mode & (QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions()) << "a folder of this user only";
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (!identify.isEmpty()) {
        QProcess p;
        p.start(identify, {QStringLiteral("-format"), QStringLiteral("%m %wx%h"), file});
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString answer = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        EXPECT_TRUE(answer.startsWith(QStringLiteral("BMP")) && answer.endsWith(QStringLiteral(" 37x21")))
            << answer.toStdString();
    }
    logic.Close(); // Cancel
    EXPECT_FALSE(QFile::exists(file));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(albums.dir.path()), QUrl::fromLocalFile(QStringLiteral("/x/c.jpg"))});
    logic.AddFromClipboard(&files);
    ASSERT_EQ(logic.List.size(), 2u);
    EXPECT_EQ(logic.List[0]->Kind, idkFolder);
    EXPECT_EQ(logic.List[1]->Kind, idkFile);

    QMimeData text;
    text.setText(QStringLiteral("nur Text"));
    albums.dialogs.ExpectMessage(mrOK);
    logic.AddFromClipboard(&text);
    EXPECT_TRUE(albums.dialogs.Asked.last().contains(QStringLiteral("Clipboard contains no supported data.")));
}

} // namespace
