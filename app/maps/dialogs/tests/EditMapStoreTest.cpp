// Storing a configured map: moves between global, album and project maps against a real
// local album with raster maps made from generated pictures.

#include "app/maps/dialogs/EditMapDlg.h"

#include "app/maps/dialogs/tests/MapDialogsTestSupport.h"

#include <QDirIterator>

using namespace mapdlgtest;

namespace {

class EditMapStoreTest : public MapDialogTest {
protected:
    std::unique_ptr<TMapConfigReader> own;
    TMapConfigReader* reader = nullptr;
    uint8_t kind = mkGlobal;
    int project = -1;

    // Runs the dialog as confirmed with the use chosen.
    bool Store(uint8_t NewKind, int NewProject = -1, bool SaveInFolder = true)
    {
        // The runner takes the place of the user: it sets the chosen use on the logic and
        // confirms. The runner found before is put back after the run.
        const TEditMapRunner Old = SetEditMapRunner([&](TEditMapLogic& L) {
            L.Use = NewKind;
            L.SelectedProject = NewProject;
            // One argument feeds both folder flags, so a test need not tell album and project
            // targets apart.
            L.AlbumSaveInFolder = L.ProjectSaveInFolder = SaveInFolder;
            return L.Ok();
        });
        const bool Result = ExecuteEditMapDlg(nullptr, album.Get(), {}, own, reader, kind, project);
        SetEditMapRunner(Old);
        return Result;
    }
    void Open(const QString& Kor)
    {
        own = TMapConfigReader::CreateFromFile(Kor, GetMapController().Get());
        ASSERT_FALSE(own->Failed);
        reader = own.get();
    }
    // As the callers do after a store: the map read again from the album.
    void Reread(IOrvelaMap* Map)
    {
        // The assignment destroys the reader held before, so the raw pointer has to be set again
        // right after it.
        own = TMapConfigReader::CreateFromAlbumMap(Map, GetMapController().Get());
        ASSERT_FALSE(own->Failed);
        reader = own.get();
    }
};

} // namespace

TEST_F(EditMapStoreTest, GlobalToAlbumToProjectsAndBackToGlobal)
{
    const QString A = MakeMap(QStringLiteral("global"), QStringLiteral("a"));
    const QString B = MakeMap(QStringLiteral("global"), QStringLiteral("b"));
    const QString C = MakeMap(QStringLiteral("global"), QStringLiteral("c"));
    // B stands in the middle, so its removal also shows that A and C keep their order.
    SetGlobalMaps({A, B, C});
    const int P1 = cattest::AddProject(album.Get(), QStringLiteral("Urlaub"))->GetId();
    const int P2 = cattest::AddProject(album.Get(), QStringLiteral("Wandern"))->GetId();
    Open(B);
    // A global map's view is kept under its file path. It is set here so that the check after the
    // store can see it dropped.
    GetMapStates().SetState(B, 5000, 50, 8);

    // global -> album, data into the album folder
    ASSERT_TRUE(Store(mkAlbum));
    EXPECT_EQ(GlobalMaps(), (QStringList{A, C}));
    EXPECT_FALSE(HasView(B));
    QList<ComPtr<IOrvelaMap>> Maps = AlbumMaps();
    ASSERT_EQ(Maps.size(), 1);
    const int Id = Maps[0]->GetId();
    EXPECT_TRUE(Maps[0]->IsRelative());
    // PrivateUse tells the two album cases apart: false for a map of the album itself, true once
    // it belongs to a project.
    EXPECT_FALSE(Maps[0]->GetOption(QStringLiteral("PrivateUse")).AsBoolean());
    EXPECT_TRUE(QFileInfo::exists(Maps[0]->GetFilesFolder() + QStringLiteral("b.png")));
    EXPECT_EQ(kind, mkAlbum);
    ASSERT_TRUE(reader->AlbumMap);
    Reread(Maps[0].Get());
    // A map read from the album has no description file of its own, unlike the one opened from
    // b.kor.
    EXPECT_TRUE(reader->MapConfig->Get_configFile().isEmpty());

    // album -> project 1
    GetMapStates().SetState(reader->OwnViewKey(), 5000, 50, 8);
    ASSERT_TRUE(Store(mkProject, P1));
    Reread(Maps[0].Get());
    EXPECT_FALSE(HasView(reader->OwnViewKey()));
    EXPECT_TRUE(AlbumMaps()[0]->GetOption(QStringLiteral("PrivateUse")).AsBoolean());
    // The id is still the one from the first store: the move reuses the album's map and does not
    // add another.
    EXPECT_EQ(MapIds(P1), QList<int>{Id});
    EXPECT_EQ(project, P1);

    // project 1 -> project 2, and staying there adds it once only
    ASSERT_TRUE(Store(mkProject, P2));
    Reread(Maps[0].Get());
    EXPECT_TRUE(MapIds(P1).isEmpty());
    EXPECT_EQ(MapIds(P2), QList<int>{Id});
    // Storing with the project unchanged must not append the id a second time, so the list stays
    // at one entry.
    ASSERT_TRUE(Store(mkProject, P2));
    Reread(Maps[0].Get());
    EXPECT_EQ(MapIds(P2), QList<int>{Id});

    // -> global, the save dialog cancelled: the map stays in its project
    albums.dialogs.ExpectSaveFile(QString());
    // An empty file name is the cancelled save dialog. Store answers false, and the lists, the
    // option and kind all keep their values.
    EXPECT_FALSE(Store(mkGlobal));
    EXPECT_EQ(MapIds(P2), QList<int>{Id});
    EXPECT_EQ(AlbumMaps().size(), 1);
    EXPECT_TRUE(AlbumMaps()[0]->GetOption(QStringLiteral("PrivateUse")).AsBoolean());
    EXPECT_EQ(GlobalMaps(), (QStringList{A, C}));
    EXPECT_EQ(kind, mkProject);

    // -> global: the files are copied beside the new description, the album map goes
    const QString Target = Path(QStringLiteral("export/b2.kor"));
    QDir().mkpath(Path(QStringLiteral("export")));
    albums.dialogs.ExpectSaveFile(Target);
    ASSERT_TRUE(Store(mkGlobal));
    // The map does not return to its old place between A and C; the new path is appended at the
    // end.
    EXPECT_EQ(GlobalMaps(), (QStringList{A, C, Target}));
    EXPECT_TRUE(AlbumMaps().isEmpty());
    EXPECT_TRUE(MapIds(P2).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Target));
    // Only the description takes the chosen name b2; the picture keeps its name b.png.
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("export/b.png"))));
    // There was no Reread here: the store itself has to cut the reader's tie to the removed album
    // map.
    EXPECT_FALSE(reader->AlbumMap);
    QString Error;
    // Reading the exported description back from disk shows that it still finds its picture in the
    // new folder.
    const auto Again = TMapConfigReader::CreateFromFileReport(Target, GetMapController().Get(), Error);
    EXPECT_FALSE(Again->Failed) << qPrintable(Error);

    ExpectAllAsked();
}

TEST_F(EditMapStoreTest, AGlobalMapLoadedAgainMovesToTheEndAndCaseCounts)
{
    const QString A = MakeMap(QStringLiteral("global"), QStringLiteral("a"));
    const QString B = MakeMap(QStringLiteral("global"), QStringLiteral("b"));
    const QString Upper = QFileInfo(A).path() + QStringLiteral("/A.kor");
    SetGlobalMaps({A, B});
    GetMapStates().SetState(A, 5000, 50, 8);
    // Nothing was opened before, so reader is null and the dialog asks for the file itself.
    albums.dialogs.ExpectOpenFile({A});
    ASSERT_TRUE(Store(mkGlobal));
    ASSERT_TRUE(own);
    // The newly loaded reader is handed over in own, and reader points at the same object.
    EXPECT_EQ(reader, own.get());
    // The entry is taken out and appended again: {A, B} becomes {B, A}.
    EXPECT_EQ(GlobalMaps(), (QStringList{B, A}));
    EXPECT_FALSE(HasView(A));

    // an entry differing only in case is not the map's entry
    SetGlobalMaps({Upper, B});
    // Both are cleared together, as reader points into own; with no reader the dialog asks for a
    // file again.
    own.reset();
    reader = nullptr;
    albums.dialogs.ExpectOpenFile({A});
    ASSERT_TRUE(Store(mkGlobal));
    EXPECT_EQ(GlobalMaps(), (QStringList{Upper, B, A}));
    ExpectAllAsked();
}

TEST_F(EditMapStoreTest, AMapFileOutsideItsFolderIsRefused)
{
    const QString Kor = MakeMap(QStringLiteral("deep/down/global"), QStringLiteral("karte"), 200, 100,
                                QStringLiteral("../../x.png"));
    // From deep/down/global the two steps up lead to deep/x.png. The picture exists, so the
    // refusal comes from its place and not from a missing file.
    entriestest::WriteFile(Path(QStringLiteral("deep/x.png")), entriestest::PngBytes(20, 10));
    SetGlobalMaps({Kor});
    Open(Kor);
    albums.dialogs.ExpectMessage(mrOK);
    EXPECT_FALSE(Store(mkAlbum));
    ASSERT_EQ(albums.dialogs.Asked.size(), 1);
    EXPECT_TRUE(albums.dialogs.Asked[0].contains(QStringLiteral("\"../../x.png\""))) << qPrintable(albums.dialogs.Asked[0]);
    EXPECT_TRUE(AlbumMaps().isEmpty());
    EXPECT_EQ(GlobalMaps(), (QStringList{Kor}));
    EXPECT_EQ(kind, mkGlobal);
    // Counts x.png in the whole test directory. The one written above must be the only one; a
    // second would be a copy left by the refused store.
    int Count = 0;
    for (QDirIterator It(albums.dir.path(), {QStringLiteral("x.png")}, QDir::Files, QDirIterator::Subdirectories);
         It.hasNext(); It.next())
        ++Count;
    EXPECT_EQ(Count, 1);
    ExpectAllAsked();
}

TEST_F(EditMapStoreTest, AMapFileThatCannotBeOpened)
{
    entriestest::WriteFile(Path(QStringLiteral("kaputt.kor")), "kein XML");
    albums.dialogs.ExpectOpenFile({Path(QStringLiteral("kaputt.kor"))});
    // The failure arrives as an exception, not as a false result. FAIL leaves the test if nothing
    // is thrown.
    try {
        Store(mkGlobal);
        FAIL() << "no error";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QLatin1String(SErrorLoadingMap));
    }
    EXPECT_FALSE(own);
    // cancelled open dialog
    albums.dialogs.ExpectOpenFile({});
    // An empty file list is the cancelled open dialog, which answers false without an exception.
    EXPECT_FALSE(Store(mkGlobal));
    ExpectAllAsked();
}
