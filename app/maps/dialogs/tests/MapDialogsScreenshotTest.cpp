// Screenshots of the map dialogs for people to look at. Runs only when
// FOTARIUM_DIALOG_SHOTS names a folder; the PNGs go there.

#include "app/maps/dialogs/ConfigMapsDlg.h"
#include "app/maps/dialogs/EditMapDlg.h"
#include "app/maps/calibrate/MapScaleDlg.h"
#include "app/maps/dialogs/SelectMapsDlg.h"

#include "app/maps/dialogs/tests/MapDialogsTestSupport.h"
#include "model/presentation/MapEntries.h"

#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>

using namespace mapdlgtest;

namespace {

// Fills the map dialogs from a test album and saves their rendered windows as PNG files. No
// picture is compared with another, so a run checks little more than that the maps load and the
// files can be written. On top of the base fixture, SetUp installs a fixed font and two global
// factories for map entries, and TearDown removes the factories before the base closes the album.
// Each test builds its maps first, then prepares a dialog and hands it to Save.
class MapDialogsScreenshotTest : public MapDialogTest {
protected:
    void SetUp() override
    {
        dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
        // GTEST_SKIP returns from here, so the base SetUp does not run and the test body is left
        // out. An empty variable counts as one that is not set.
        if (dir.isEmpty())
            GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
        MapDialogTest::SetUp();
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels keeps the text height independent of the screen's resolution.
        font.setPixelSize(12);
        QApplication::setFont(font);
        GlobalCreators().MapEntryFromFile = [](const QString& File, IMapController* C) {
            return TMapEntryImpl::CreateFromFile(File, C);
        };
        SetMapEntryFactory([](IOrvelaMap* Map, IMapController* C) { return TMapEntryImpl::CreateFromAlbumMap(Map, C); });
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp. The empty dir tells that nothing was set up
        // and so nothing may be taken down.
        if (dir.isEmpty())
            return;
        SetMapEntryFactory(nullptr);
        GlobalCreators().MapEntryFromFile = nullptr;
        MapDialogTest::TearDown();
    }
    void Save(QWidget* Window, const QString& Name)
    {
        Window->show();
        // Handles the pending show and layout events before the window is grabbed.
        QApplication::processEvents();
        const QString file = QDir(dir).filePath(Name);
        // Saving does not create the folder, so it has to exist. A failure ends this call only,
        // and the test goes on with its next picture.
        ASSERT_TRUE(Window->grab().save(file));
        std::printf("%s\n", qPrintable(file));
    }
    QString dir;
};

} // namespace

TEST_F(MapDialogsScreenshotTest, ConfigureMapPages)
{
    cattest::AddProject(album.Get(), QStringLiteral("Alpenüberquerung"));
    cattest::AddProject(album.Get(), QStringLiteral("Städtereise"));
    const QString Kor = MakeMap(QStringLiteral("karten"), QStringLiteral("Stadtplan"), 2000, 1000);
    auto Reader = TMapConfigReader::CreateFromFile(Kor, GetMapController().Get());
    ASSERT_FALSE(Reader->Failed);
    TEditMapLogic Logic;
    Logic.Reader = Reader.get();
    Logic.Database = album.Get();
    Logic.UseKind = mkAlbum;
    Logic.Show();
    Logic.Ok(); // gives the map its default georeference
    // Shown a second time so that the logic starts from the map as Ok left it.
    Logic.Show();
    Logic.SectionTab = 2;
    TEditMapDlg Dlg(Logic);
    Dlg.Refresh();
    // The section tab is set on the widget as well as in the logic above.
    Dlg.tabs->setCurrentIndex(2);
    // The index is the page number, so the order of the names has to follow the dialog's pages.
    const char* Names[4] = {"configure-map-usage.png", "configure-map-common.png", "configure-map-georeference.png",
                            "configure-map-settings.png"};
    for (int Page = 0; Page < 4; ++Page) {
        // The page is changed in the logic; Refresh brings the window in line before it is saved.
        Logic.Page = Page;
        Dlg.Refresh();
        Save(&Dlg, QString::fromLatin1(Names[Page]));
    }
}

TEST_F(MapDialogsScreenshotTest, OrganizeSelectAndScale)
{
    const QString G1 = MakeMap(QStringLiteral("g"), QStringLiteral("Weltkarte"));
    const QString G2 = MakeMap(QStringLiteral("g"), QStringLiteral("Europa"));
    // The third path has no file behind it, so the list also holds a global map that cannot be
    // loaded.
    SetGlobalMaps({G1, G2, Path(QStringLiteral("weg/fehlt.kor"))});
    ComPtr<IOrvelaMap> M = album->GetMaps()->Add();
    M->SetMapFile(MakeMap(QStringLiteral("k"), QStringLiteral("Stadtplan Köln")), QString(), nullptr);
    M->Complete();
    ComPtr<IOrvelaMap> Broken = album->GetMaps()->Add();
    Broken->SetMapFile(Path(QStringLiteral("weg/nichts.kor")), QString(), nullptr);
    Broken->Complete();
    ComPtr<IOrvelaProject> P = cattest::AddProject(album.Get(), QStringLiteral("Radtour"));
    cattest::AddProject(album.Get(), QStringLiteral("Etappe 1"), P.Get());
    ComPtr<IOrvelaMap> PM = album->GetMaps()->Add();
    PM->SetMapFile(MakeMap(QStringLiteral("p"), QStringLiteral("Wanderkarte")), QString(), nullptr);
    // A project's map needs both parts: this option on the map and its id in the project's list,
    // added below between Lock and Unlock.
    PM->SetOption(QStringLiteral("PrivateUse"), Variant(true));
    PM->Complete();
    P->Lock();
    P->GetMapIds()->Add(PM->GetId());
    P->Unlock();

    TConfigMapsDlg Organize;
    Organize.logic.Database = album.Get();
    Organize.logic.ProjectId = -1;
    Organize.Prepare();
    Organize.trvMaps->expandAll();
    // The map sits below its project, and without MatchRecursive only top-level items would be
    // searched.
    const QList<QTreeWidgetItem*> Found =
        Organize.trvMaps->findItems(QStringLiteral("Wanderkarte"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(Found.isEmpty());
    Organize.trvMaps->setCurrentItem(Found[0]);
    Save(&Organize, QStringLiteral("organize-maps.png"));

    TSelectMapsDlg Select;
    Select.SetDatabase(album.Get());
    Select.Prepare();
    Save(&Select, QStringLiteral("select-maps.png"));

    TMapScaleDlg Scale;
    // The dialog is made here without a map control, so the choices are filled in by hand.
    for (int S : {5000, 10000, 25000, 50000, 100000})
        Scale.cbScale->addItem(FormatMapScale(S));
    Scale.cbScale->setEditText(FormatMapScale(25000));
    Save(&Scale, QStringLiteral("define-scale.png"));
}
