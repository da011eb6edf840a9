// The album transfer engine between two real local albums in a temporary folder.

#include "app/import/tests/AlbumTransferTestSupport.h"
#include "app/import/AlbumTransferDlg.h"

using namespace transfertest;

namespace {

// Copies three of the element groups in one run and follows the references between them. Ids in
// the target are new, so the checks find the copies by name or title and compare ids only within
// the target.
TEST_F(AlbumTransferTest, CompleteCopyOfPicturesCategoriesAndPresentations)
{
    TAlbumTransferEngine engine([] { return Stamp; });
    TScriptedProgress progress;
    ASSERT_TRUE(engine.CopyComplete(source.Get(), target.Get(), teDBPictures | teDBCategories | teDBPresentations,
                                    &progress));
    // Nothing in the unaltered source gives cause for a message, so a single line here already
    // means that something was lost.
    EXPECT_TRUE(engine.Messages().isEmpty()) << qPrintable(engine.Messages().join(u'\n'));

    // Roots with the stamp and their "[Not Assigned]" children before the copies.
    ComPtr<IOrvelaFolder> folderRoot = TopNamed(target->GetFolders(), Prefix);
    ASSERT_TRUE(folderRoot);
    QStringList rootChildren = ChildNames(folderRoot.Get());
    // Both lists are sorted before the comparison, so the names are tested and not their order.
    rootChildren.sort();
    QStringList expectedChildren{QStringLiteral("[Not Assigned]"), QStringLiteral("Trips")};
    expectedChildren.sort();
    EXPECT_EQ(rootChildren, expectedChildren);
    ComPtr<IOrvelaFolder> trips = ChildNamed(folderRoot.Get(), QStringLiteral("Trips"));
    EXPECT_EQ(Name(trips->GetAttribute(QStringLiteral("Description"))), QStringLiteral("All trips"));
    // Only the stamped root has a "[Not Assigned]" child. A copied folder such as "Trips" gets
    // just the children it had in the source.
    EXPECT_EQ(ChildNames(trips.Get()), QStringList{QStringLiteral("Alps")});
    ComPtr<IOrvelaTag> themeRoot = TopNamed(target->GetTags(), Prefix);
    ASSERT_TRUE(themeRoot);
    ComPtr<IOrvelaTag> lakes = ChildNamed(ChildNamed(themeRoot.Get(), QStringLiteral("Nature")).Get(), QStringLiteral("Lakes"));
    ASSERT_TRUE(lakes);
    EXPECT_EQ(Name(lakes->GetAttribute(QStringLiteral("Description"))), QStringLiteral("Water"));
    ComPtr<IOrvelaRoute> routeRoot = TopNamed(target->GetRoutes(), Prefix);
    ASSERT_TRUE(routeRoot);
    ComPtr<IOrvelaRoute> day1 = ChildNamed(ChildNamed(routeRoot.Get(), QStringLiteral("Tour")).Get(), QStringLiteral("Day 1"));
    ASSERT_TRUE(day1);
    ASSERT_TRUE(TopNamed(target->GetProjects(), Prefix));

    // Equal waypoints.
    ComPtr<IOrvelaWaypoints> from = Find(source->GetRoutes(), Find(source->GetPictures(), singleId)->GetRouteId())->GetWaypoints();
    ComPtr<IOrvelaWaypoints> to = day1->GetWaypoints();
    ASSERT_EQ(to->GetCount(), 1000);
    // The first two points, one from the middle and the last of the 1000 stand for the whole route
    // and would show a shift by one at either end.
    for (int i : {0, 1, 499, 999}) {
        QString n1, c1, n2, c2;
        double a1, b1, h1, a2, b2, h2;
        TDateTime d1, d2;
        from->GetWaypoint(i, n1, c1, a1, b1, h1, d1);
        to->GetWaypoint(i, n2, c2, a2, b2, h2, d2);
        EXPECT_EQ(n1, n2);
        EXPECT_EQ(c1, c2);
        EXPECT_DOUBLE_EQ(a1, a2);
        EXPECT_DOUBLE_EQ(b1, b2);
        EXPECT_DOUBLE_EQ(h1, h2);
        // A TDateTime counts in days, so the tolerance of 1e-6 is a little under 0.1 seconds.
        EXPECT_NEAR(d1, d2, 1e-6);
    }

    // Pictures with their categories, keywords and files.
    EXPECT_EQ(AllPictures(target.Get()).size(), 4u);
    ComPtr<IOrvelaPicture> lakeCopy = PictureTitled(target.Get(), QStringLiteral("Lake"));
    ASSERT_TRUE(lakeCopy);
    ComPtr<IOrvelaPicture> lake = Find(source->GetPictures(), singleId);
    // The picture must carry the id of the copied folder. A source id taken over unchanged could
    // point to a different folder in the target or to none; the same goes for the theme and the
    // route below.
    EXPECT_EQ(lakeCopy->GetFolderId(), ChildNamed(trips.Get(), QStringLiteral("Alps"))->GetId());
    ASSERT_EQ(lakeCopy->GetTagIds()->GetCount(), 1);
    EXPECT_EQ(lakeCopy->GetTagIds()->GetItem(0), lakes->GetId());
    EXPECT_EQ(lakeCopy->GetRouteId(), day1->GetId());
    EXPECT_EQ(lakeCopy->GetKeywords()->GetCount(), 2);
    EXPECT_EQ(lakeCopy->GetKeywords()->GetItem(1), QStringLiteral("cold"));
    EXPECT_EQ(Sha256(lakeCopy->GetImageFileNoPrompt()), Sha256(lake->GetImageFileNoPrompt()));
    ASSERT_TRUE(lakeCopy->HasOriginalImage());
    EXPECT_EQ(Sha256(lakeCopy->GetOriginalImageFileNoPrompt()), Sha256(lake->GetOriginalImageFileNoPrompt()));
    ASSERT_TRUE(lakeCopy->HasAudio());
    EXPECT_EQ(Sha256(lakeCopy->GetAudioFileNoPrompt()), Sha256(lake->GetAudioFileNoPrompt()));
    // Equal hashes alone would also result if both albums named one and the same file, so the
    // paths must differ.
    EXPECT_NE(lakeCopy->GetImageFileNoPrompt(), lake->GetImageFileNoPrompt());

    // The series is rebuilt over the members' copies, each member with its own folder.
    ComPtr<IOrvelaPicture> seriesCopy = PictureTitled(target.Get(), QStringLiteral("Series"));
    ASSERT_TRUE(seriesCopy);
    // Type 1 marks a series; ElementsDecideWhatIsCopied relies on the same value to pass over it.
    EXPECT_EQ(seriesCopy->GetPicType(), 1);
    ComPtr<IOrvelaPicture> m1Copy = PictureTitled(target.Get(), QStringLiteral("Member 1"));
    ComPtr<IOrvelaPicture> m2Copy = PictureTitled(target.Get(), QStringLiteral("Member 2"));
    ASSERT_TRUE(m1Copy && m2Copy);
    // The members point to the id of the new series, which exists only in the target.
    EXPECT_EQ(m1Copy->GetParentId(), seriesCopy->GetId());
    EXPECT_EQ(m2Copy->GetParentId(), seriesCopy->GetId());
    // "Member 1" lies in "Trips" itself and not in "Alps", so a member's folder is taken from the
    // member and not from the series or from "Lake".
    EXPECT_EQ(m1Copy->GetFolderId(), trips->GetId());

    // The presentation: prefixed name, items pointing to the copies, texts unchanged.
    ComPtr<IOrvelaCompositions> shows = target->GetCompositions()->Clone(false);
    shows->GetFilter()->Clear();
    ComPtr<IOrvelaComposition> show = shows->First();
    ASSERT_TRUE(show);
    EXPECT_EQ(Name(show->GetAttribute(QStringLiteral("Name"))), Prefix + QStringLiteral(" Show"));
    EXPECT_EQ(Name(show->GetAttribute(QStringLiteral("Description"))), QStringLiteral("Evening"));
    // The text is carried over letter for letter: the number 17 in it is not converted, although
    // ids change in the copy.
    EXPECT_EQ(show->GetConfig(3), QStringLiteral("<cfg map=\"17\"/>"));
    ASSERT_EQ(show->GetItemCount(), 4);
    // Negative item types such as -1 and -2 are kept as they are, while a positive one is the id
    // of a picture and has to be changed to that of the copy, as items 2 and 3 show.
    EXPECT_EQ(show->GetItem(0)->GetItemType(), -1);
    EXPECT_EQ(show->GetItem(0)->GetConfig(3), QStringLiteral("cover text"));
    EXPECT_EQ(show->GetItem(1)->GetItemType(), -2);
    EXPECT_EQ(show->GetItem(2)->GetItemType(), lakeCopy->GetId());
    EXPECT_EQ(show->GetItem(3)->GetItemType(), m2Copy->GetId());
}

// Runs CopyComplete with different element flags, each time into a new album, so that no case sees
// what another one left behind.
TEST_F(AlbumTransferTest, ElementsDecideWhatIsCopied)
{
    // The expected results for one set of flags. With presentations alone the show has 2 items and
    // not 4: its two picture items drop out because no pictures are copied, and the items of type
    // -1 and -2 remain.
    struct Case {
        uint8_t Elements;
        size_t Pictures;
        bool Categories;
        int Items; // of the copied presentation, -1: none copied
    } cases[] = {
        {teDBPresentations, 0, false, 2},
        {teDBPictures, 4, false, -1},
        {teDBCategories | teDBProjectMaps, 0, true, -1},
        {teDBAlbumMaps, 0, false, -1},
    };
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(int(c.Elements));
        ComPtr<IOrvelaDatabase> into = albums.New(QStringLiteral("Into%1.ova").arg(c.Elements));
        TAlbumTransferEngine engine([] { return Stamp; });
        TScriptedProgress progress;
        ASSERT_TRUE(engine.CopyComplete(source.Get(), into.Get(), c.Elements, &progress));
        EXPECT_EQ(AllPictures(into.Get()).size(), c.Pictures);
        // The roots always, the copied trees only with categories.
        EXPECT_EQ(TopNames(into->GetFolders()), QStringList{Prefix});
        ComPtr<IOrvelaFolder> root = TopNamed(into->GetFolders(), Prefix);
        // With categories the root holds "[Not Assigned]" and "Trips", without them only "[Not
        // Assigned]".
        EXPECT_EQ(ChildNames(root.Get()).size(), c.Categories ? 2 : 1);
        for (const ComPtr<IOrvelaPicture>& p : AllPictures(into.Get())) {
            // A series is left out of this check. The other pictures have lost their folders,
            // since categories were not copied, and must end up under "[Not Assigned]". Only the
            // case that copies pictures enters this loop.
            if (p->GetPicType() != 1) {
                EXPECT_EQ(p->GetFolderId(), ChildNamed(root.Get(), QStringLiteral("[Not Assigned]"))->GetId());
            }
        }
        ComPtr<IOrvelaCompositions> shows = into->GetCompositions()->Clone(false);
        shows->GetFilter()->Clear();
        ComPtr<IOrvelaComposition> show = shows->First();
        // When the album has no presentation, show is null and the -1 matches the table, which
        // keeps "none copied" apart from a presentation with 0 items.
        EXPECT_EQ(show ? show->GetItemCount() : -1, c.Items);
    }
}

// Both runs use the same fixed stamp and the same target, so the second finds its root name
// already taken. Presentations alone are enough for this, because the roots are made for any
// choice of elements.
TEST_F(AlbumTransferTest, SecondRunInTheSameMinuteGetsUniqueRoots)
{
    for (int run = 0; run < 2; ++run) {
        TAlbumTransferEngine engine([] { return Stamp; });
        TScriptedProgress progress;
        ASSERT_TRUE(engine.CopyComplete(source.Get(), target.Get(), teDBPresentations, &progress));
    }
    const QStringList roots = TopNames(target->GetFolders());
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0], Prefix);
    // Only the stamped beginning and the difference are tested, not what exactly is added to the
    // second name.
    EXPECT_NE(roots[1], roots[0]);
    EXPECT_TRUE(roots[1].startsWith(Prefix));
}

TEST_F(AlbumTransferTest, MissingSeriesMembers)
{
    // One member missing: two copies, the series and one line.
    {
        // An empty list and a null pointer are both accepted for a kind that has nothing selected.
        // This block uses both, the later ones only null.
        TIndexConversionList none;
        TPictureConversionList pictures;
        // The node stays in the list, and the engine writes the new id into it. That is why its
        // TargetId can be read after the run.
        TPictureConversionNode* series = pictures.Add(seriesId);
        series->Members().Add(member1);
        series->Members().Add(member2);
        // No picture of the source has this id.
        series->Members().Add(99999);
        TAlbumTransferEngine engine([] { return Stamp; });
        TScriptedProgress progress;
        ASSERT_TRUE(engine.CopyItems(source.Get(), target.Get(), &pictures, &none, &none, &none, nullptr, nullptr,
                                     teDBPictures, &progress));
        // The series and its two existing members; the third id only leads to the message below.
        EXPECT_EQ(AllPictures(target.Get()).size(), 3u);
        EXPECT_EQ(engine.Messages(), QStringList{QStringLiteral("Pictures: '99999' not found.")});
        EXPECT_GT(series->TargetId(), 0);
    }
    // All missing: nothing is created for the series.
    {
        ComPtr<IOrvelaDatabase> into = albums.New(QStringLiteral("Empty.ova"));
        TPictureConversionList pictures;
        TPictureConversionNode* series = pictures.Add(seriesId);
        series->Members().Add(88888);
        series->Members().Add(99999);
        TAlbumTransferEngine engine([] { return Stamp; });
        TScriptedProgress progress;
        ASSERT_TRUE(engine.CopyItems(source.Get(), into.Get(), &pictures, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     teDBPictures, &progress));
        // TargetId stays 0 when no copy was made, so a caller can tell from the node whether the
        // series exists in the target.
        EXPECT_EQ(series->TargetId(), 0);
        EXPECT_TRUE(AllPictures(into.Get()).empty());
        // One line for each missing member, and none for the series that was not made.
        EXPECT_EQ(engine.Messages().size(), 2);
    }
    // A presentation item showing a series member brings the whole series along.
    {
        ComPtr<IOrvelaDatabase> into = albums.New(QStringLiteral("Shown.ova"));
        // The list starts out empty. The engine adds to it the pictures that the copied
        // presentation shows.
        TPictureConversionList pictures;
        TAlbumTransferEngine engine([] { return Stamp; });
        TScriptedProgress progress;
        ASSERT_TRUE(engine.CopyItems(source.Get(), into.Get(), &pictures, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     teDBPictures | teDBPresentations, &progress));
        // The show has two picture items, "Lake" and "Member 2", and each leads to one entry. For
        // the member the entry is its series, with both members below it, so 2 entries become 4
        // pictures: "Lake", the series and its members.
        ASSERT_EQ(pictures.Count(), 2);
        EXPECT_EQ(pictures.Items(1)->SourceId(), seriesId);
        EXPECT_EQ(pictures.Items(1)->Members().Count(), 2);
        EXPECT_EQ(AllPictures(into.Get()).size(), 4u);
    }
}

TEST_F(AlbumTransferTest, UnreadableFileIsReportedAndRunGoesOn)
{
    ComPtr<IOrvelaPicture> lake = Find(source->GetPictures(), singleId);
    const QString file = lake->GetImageFileNoPrompt();
    // The image is deleted behind the album's back, so the record still names a file that cannot
    // be read.
    ASSERT_TRUE(QFile::remove(file));
    TAlbumTransferEngine engine([] { return Stamp; });
    TScriptedProgress progress;
    // CopyComplete still returns true: a lost file is reported in Messages and does not count as a
    // failed run.
    EXPECT_TRUE(engine.CopyComplete(source.Get(), target.Get(), teDBPictures, &progress));
    ASSERT_EQ(engine.Messages().size(), 1) << qPrintable(engine.Messages().join(u'\n'));
    EXPECT_TRUE(engine.Messages()[0].startsWith(QStringLiteral("Pictures: picture %1 'Lake'").arg(singleId)))
        << qPrintable(engine.Messages()[0]);
    // The picture is copied without its image, so the count is the same as in an undisturbed run.
    EXPECT_EQ(AllPictures(target.Get()).size(), 4u);
}

TEST_F(AlbumTransferTest, CancelDuringFoldersStopsAndUnlocks)
{
    TAlbumTransferEngine engine([] { return Stamp; });
    TScriptedProgress progress;
    // The copy's bar 1 stands at 1 during the folders (after the presentations' look); Cancel
    // after the first folder is done: the sub-folder, whose parent is still being filled.
    progress.CancelInStep1 = 1;
    progress.CancelAtStep2 = 1;
    EXPECT_FALSE(engine.CopyComplete(source.Get(), target.Get(), teDBPictures | teDBCategories, &progress));
    // Pictures come after the folders, so none may have been started.
    EXPECT_TRUE(AllPictures(target.Get()).empty());
    ComPtr<IOrvelaTag> themeRoot = TopNamed(target->GetTags(), Prefix);
    ASSERT_TRUE(themeRoot);
    // The theme root and its "[Not Assigned]" child were made before the first folder was copied.
    // The themes themselves had not had their turn.
    EXPECT_EQ(ChildNames(themeRoot.Get()), QStringList{QStringLiteral("[Not Assigned]")});
    // The folders made so far stay and take further changes.
    ComPtr<IOrvelaFolder> root = TopNamed(target->GetFolders(), Prefix);
    ASSERT_TRUE(root);
    ComPtr<IOrvelaFolder> trips = ChildNamed(root.Get(), QStringLiteral("Trips"));
    ASSERT_TRUE(trips);
    EXPECT_EQ(ChildNames(trips.Get()), QStringList{QStringLiteral("Alps")});
    // The rename would fail if the cancelled run had left the folder locked. Looking it up under
    // the new name shows that the change really took hold.
    trips->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Renamed")));
    EXPECT_TRUE(ChildNamed(root.Get(), QStringLiteral("Renamed")));
    // A plain return is enough here, since the checks above have already run and only the look
    // into the database file needs the tool.
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        return;
    // The path is taken first, then the pointers to the album and its folders are dropped, and
    // only then are the albums closed and the database read from outside.
    const QString file = target->GetFileName();
    root.Reset();
    trips.Reset();
    themeRoot.Reset();
    source.Reset();
    target.Reset();
    albums.CloseAll();
    EXPECT_EQ(Query(file, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
}

TEST_F(AlbumTransferTest, ExportThenImportOfSelectedCategories)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "sqlite3 missing";
    // A (the source) exports its folder Alps and theme Lakes into a new album B.
    TAlbumTransferDlgLogic exportDlg(false);
    exportDlg.Own = source;
    exportDlg.Activate();
    const QString fileB = albums.dir.filePath(QStringLiteral("B.ova"));
    // B.ova does not exist yet, so the answer for TakeAlbum has to be waiting. Opening it later
    // for the import needs none.
    albums.dialogs.ExpectMessage(mrYes);
    exportDlg.TakeAlbum(fileB, 0);
    ASSERT_TRUE(exportDlg.Other);
    // Each pair is a kind and an id: 0 for a folder and 1 for a theme. The selection is set before
    // ChoiceClick, and OkEnabled is tested after it.
    exportDlg.SelectedCategories = {{0, folderAlps}, {1, themeLakes}};
    exportDlg.ChoiceClick(TAlbumTransferDlgLogic::chSelectedCategories);
    ASSERT_TRUE(exportDlg.OkEnabled);
    ComPtr<IOrvelaDatabase> b = exportDlg.Other;
    {
        TAlbumTransferSelection s;
        // No picture ids are passed, as the pictures follow from the chosen categories.
        exportDlg.GetSelection(nullptr, s);
        TAlbumTransferEngine engine([] { return Stamp; });
        TScriptedProgress progress;
        ASSERT_TRUE(engine.CopyItems(source.Get(), b.Get(), &s.Pictures, &s.Themes, &s.Folders, &s.Routes,
                                     &s.Projects, &s.Maps, exportDlg.Elements, &progress));
    }
    // C imports from B only B's copy of Alps.
    ComPtr<IOrvelaDatabase> c = albums.New(QStringLiteral("C.ova"));
    TAlbumTransferDlgLogic importDlg(true);
    importDlg.Own = c;
    importDlg.Activate();
    importDlg.TakeAlbum(fileB, 0);
    // B is still open from the export, so the import dialog must get the same album object.
    ASSERT_EQ(importDlg.Other.Get(), b.Get());
    // The id of "Alps" in the source means nothing in B, so the folder is looked up along its path
    // there: the stamped root, "Trips", "Alps".
    ComPtr<IOrvelaFolder> alpsInB =
        ChildNamed(ChildNamed(TopNamed(b->GetFolders(), Prefix).Get(), QStringLiteral("Trips")).Get(), QStringLiteral("Alps"));
    ASSERT_TRUE(alpsInB);
    importDlg.SelectedCategories = {{0, alpsInB->GetId()}};
    importDlg.ChoiceClick(TAlbumTransferDlgLogic::chSelectedCategories);
    {
        TAlbumTransferSelection s;
        importDlg.GetSelection(nullptr, s);
        // The second copy runs one minute later than the first. Its root in C is therefore named
        // "[Import 2007-05-14 09:31]" and differs from the root that comes along from B.
        TAlbumTransferEngine engine([] { return Stamp.addSecs(60); });
        TScriptedProgress progress;
        ASSERT_TRUE(engine.CopyItems(b.Get(), c.Get(), &s.Pictures, &s.Themes, &s.Folders, &s.Routes, &s.Projects,
                                     &s.Maps, importDlg.Elements, &progress));
    }
    // The image files are the same through both copies.
    EXPECT_EQ(Sha256(PictureTitled(c.Get(), QStringLiteral("Lake"))->GetImageFileNoPrompt()),
              Sha256(PictureTitled(source.Get(), QStringLiteral("Lake"))->GetImageFileNoPrompt()));
    EXPECT_EQ(Sha256(PictureTitled(c.Get(), QStringLiteral("Member 2"))->GetImageFileNoPrompt()),
              Sha256(PictureTitled(source.Get(), QStringLiteral("Member 2"))->GetImageFileNoPrompt()));
    // An open album keeps its database to itself: close all three first.
    const QString a = source->GetFileName(), cFile = c->GetFileName();
    // Both dialogs hold B, and each took it with its own TakeAlbum, so it is closed once for each
    // of them. This must happen before the Reset calls, which clear the pointers.
    GetDBServer()->CloseAlbum(importDlg.Other.Get());
    GetDBServer()->CloseAlbum(exportDlg.Other.Get());
    importDlg.Other.Reset();
    exportDlg.Other.Reset();
    b.Reset();
    c.Reset();
    source.Reset();
    target.Reset();
    albums.CloseAll();
    // Rows marked as deleted are left out, and the sorting makes the lists of the three databases
    // comparable.
    const QString titles = QStringLiteral("SELECT Title FROM Pictures WHERE Deleted = 0 ORDER BY Title");
    EXPECT_EQ(Query(a, titles),
              (QStringList{QStringLiteral("Lake"), QStringLiteral("Member 1"), QStringLiteral("Member 2"),
                           QStringLiteral("Series")}));
    // Alps holds Lake; the Member 1's series comes along whole.
    EXPECT_EQ(Query(fileB, titles), Query(a, titles));
    EXPECT_EQ(Query(cFile, titles), Query(a, titles));
    const QString keywords = QStringLiteral("SELECT p.Title, k.Keyword FROM Pictures p JOIN Picture_Keywords pk ON "
                                            "pk.Picture_ID = p.ID JOIN Keywords k ON k.ID = pk.Keyword_ID "
                                            "ORDER BY p.Title, k.Keyword");
    // sqlite3 puts a "|" between the columns. Only "Lake" has keywords, and they survive two
    // copies in a row.
    EXPECT_EQ(Query(cFile, keywords), (QStringList{QStringLiteral("Lake|blue"), QStringLiteral("Lake|cold")}));
    EXPECT_EQ(Query(fileB, keywords), Query(a, keywords));
    // B: its root, Not Assigned, Trips and Alps; C: its own root above B's path to Alps.
    const QString folders = QStringLiteral("SELECT Name FROM Folders ORDER BY Name");
    EXPECT_EQ(Query(fileB, folders), (QStringList{QStringLiteral("Alps"), QStringLiteral("Trips"), Prefix,
                                                   QStringLiteral("[Not Assigned]")}));
    // SQLite sorts by byte value, where "[" comes after the capital letters, so the two folders
    // stand before the roots. B's stamped root is now an ordinary folder below C's own root, and
    // "[Not Assigned]" appears just once.
    EXPECT_EQ(Query(cFile, folders), (QStringList{QStringLiteral("Alps"), QStringLiteral("Trips"), Prefix,
                                                  QStringLiteral("[Import 2007-05-14 09:31]"),
                                                  QStringLiteral("[Not Assigned]")}));
    // Only a folder was chosen for C, so the route of "Lake" stays behind together with its 1000
    // points.
    EXPECT_EQ(Query(cFile, QStringLiteral("SELECT count(*) FROM Waypoints")), QStringList{QStringLiteral("0")});
    for (const QString& f : {a, fileB, cFile})
        EXPECT_EQ(Query(f, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
}

} // namespace
