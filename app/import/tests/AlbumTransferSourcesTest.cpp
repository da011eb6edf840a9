// A crafted source album: pictures, originals, sound notes, map files and tiles that are
// symbolic links to a private folder outside the album, a map folder that is such a link,
// and a hard link to an outside file. The album transfer, the album export and the album
// import each name every refused file with its reason, copy the rest, and bring no byte
// of the private files into the copy.

#include "app/import/AlbumTransferDlg.h"
#include "app/import/tests/AlbumTransferTestSupport.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "model/mapentries/MapEntry.h"
#include "model/mapentries/tests/EntriesTestSupport.h"

#include <unistd.h>

using namespace transfertest;

namespace {

// The marker is 30 bytes long and repeated 40 times, so the private file has 1200 bytes. The scan
// at the end of the test looks for the first 60 bytes, that is two repeats, and so also finds a
// partial or embedded copy.
const QByteArray Secret = QByteArray("PRIVATE-BYTES-OF-ANOTHER-USER ").repeated(40);

class AlbumTransferSourcesTest : public AlbumTransferTest {
protected:
    // As a member this is constructed before SetUp runs and destroyed after TearDown, so it spans
    // the registry entry, the making of the maps in Craft and FreeMapStates.
    entriestest::TComponents components{false, {KARTIVAGPS_PATH, KARTIVAMAP_PATH, KARTIVAMAPRASTER_PATH}};

    // The order matters: the raster module is registered first, the base fixture then builds the
    // source album, and Craft comes last because it needs that album and secret.bin. An ASSERT
    // that fails in a helper leaves only that helper, but googletest then does not start the test
    // body.
    void SetUp() override
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true));
        // AddMap writes the same id into every map description with Set_GUID, which ties the
        // crafted maps to this entry.
        reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
        reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
        reg.WriteString(QStringLiteral("FilterDescr"), QStringLiteral("Bilder"));
        reg.WriteString(QStringLiteral("FilterExt"), QStringLiteral("png"));
        reg.CloseKey();
        AlbumTransferTest::SetUp();
        outside = albums.dir.filePath(QStringLiteral("private"));
        ASSERT_TRUE(QDir().mkpath(outside));
        entriestest::WriteFile(outside + QStringLiteral("/secret.bin"), Secret);
        Craft();
    }
    void TearDown() override
    {
        FreeMapStates();
        AlbumTransferTest::TearDown();
    }

    // Swaps a file of the album for a symbolic link at the same path. Nothing is told to the
    // album, so its record still names the file. The remove must come first, because QFile::link
    // does not overwrite, and it also makes a wrong path show up as a failure.
    void LinkOut(const QString& File)
    {
        ASSERT_TRUE(QFile::remove(File)) << qPrintable(File);
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.bin"), File));
    }

    // Makes one raster map with Tiles PNG files named after the map and a running number:
    // "Stadtplan" with 2 gives Stadtplan0.png and Stadtplan1.png. Craft finds the files again
    // through mapFolders and has no use for the returned id.
    int AddMap(const QString& MapName, int Tiles)
    {
        ComPtr<IOrvelaMap> map = source->GetMaps()->Add();
        // The folder has to end with a separator, since file names are appended to it directly.
        // Craft strips that separator where it needs the bare folder path.
        const QString folder = map->GetFilesFolder();
        const ComPtr<IXMLKartivaMap> d = NewKartivaMap();
        d->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        d->Set_Name(MapName);
        d->Set_Directory(folder);
        for (int t = 0; t < Tiles; ++t) {
            const QString png = folder + MapName + QString::number(t) + QStringLiteral(".png");
            entriestest::WriteFile(png, entriestest::PngBytes(40 + t, 20));
            if (t == 0) {
                // Tile 0 has to go in this way before the others: the later rounds add their tiles
                // to item 0 of the description.
                AddMapFileToDescription(d.Get(), png);
            } else {
                const ComPtr<IXMLRasterTile> tile = d->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Add();
                // Only the bare name is stored, as the tile lies directly in the map's files
                // folder.
                tile->Set_RelFilePath(QFileInfo(png).fileName());
                // The extent repeats the numbers given to PngBytes, so tile 1 gets 41 by 20.
                tile->Set_GlobalXMax(40 + t);
                tile->Set_GlobalYMax(20);
            }
        }
        ComPtr<TOrvelaStringList> files = TOrvelaStringList::Create();
        // The XML is taken from the description only now, after the loop, so that it names all the
        // tiles.
        map->SetMapFile(QString(), d->GetXML(), files.Get());
        map->Complete();
        map->Unlock();
        mapFolders[MapName] = folder;
        return map->GetId();
    }

    // Prepares eight refusals: three picture files, three maps and two positions, in the order of
    // the expected list in the test. Everything made through the album's interfaces comes first,
    // because Sql at the end closes both albums and replaces source and target.
    void Craft()
    {
        // Pictures whose image, original or sound note is a link to the private file.
        ComPtr<IOrvelaPicture> p = AddPicture(QStringLiteral("Linked picture"), qRgb(1, 100, 1));
        // The picture was stored with a real image, so its record is an ordinary one and only the
        // file on disk has changed.
        LinkOut(p->GetImageFileNoPrompt());
        p->Unlock();
        p = AddPicture(QStringLiteral("Linked original"), qRgb(2, 100, 2), true);
        LinkOut(p->GetOriginalImageFileNoPrompt());
        p->Unlock();
        p = AddPicture(QStringLiteral("Linked note"), qRgb(3, 100, 3));
        // MakeJpeg supplies the note under a .wav name. Its contents do not matter, as LinkOut
        // replaces the file at once.
        p->SetAudio(MakeJpeg(QStringLiteral("linked-note.wav"), qRgb(4, 4, 4)));
        LinkOut(p->GetAudioFileNoPrompt());
        p->Unlock();
        // A hard link is a file of the album's own folder: it is copied like any other.
        hardBytes = QByteArray("A FILE HARD-LINKED INTO THE ALBUM ").repeated(10);
        // These bytes differ from Secret, so the final scan can demand them in the copy while it
        // forbids the others.
        entriestest::WriteFile(outside + QStringLiteral("/hard.bin"), hardBytes);
        p = AddPicture(QStringLiteral("Hard link"), qRgb(5, 100, 5));
        const QString image = p->GetImageFileNoPrompt();
        ASSERT_TRUE(QFile::remove(image));
        // The POSIX call is used because QFile::link would make a symbolic link. A hard link is a
        // second name for the same file, so isSymLink is false for it. The old image has to be
        // gone first, as link fails when the new name exists.
        ASSERT_EQ(::link(QFile::encodeName(outside + QStringLiteral("/hard.bin")).constData(),
                         QFile::encodeName(image).constData()),
                  0);
        p->Unlock();

        // Maps: a tile, the only file of a one-file map, and a whole files folder that lead out.
        AddMap(QStringLiteral("Stadtplan"), 2);
        // Tile 0 stays a real file, so this map should arrive with exactly one PNG.
        LinkOut(mapFolders[QStringLiteral("Stadtplan")] + QStringLiteral("Stadtplan1.png"));
        AddMap(QStringLiteral("Einzelkarte"), 1);
        // Here the only tile is refused. The map itself should still arrive, with an empty files
        // folder.
        LinkOut(mapFolders[QStringLiteral("Einzelkarte")] + QStringLiteral("Einzelkarte0.png"));
        AddMap(QStringLiteral("Umgeleitet"), 1);
        // Without cleanPath the trailing separator would stay, and QFileInfo::fileName below would
        // return an empty name.
        const QString folder = QDir::cleanPath(mapFolders[QStringLiteral("Umgeleitet")]);
        // The real folder moves out and a link takes its place. The PNG inside is an ordinary
        // file, so only a look at the folder itself reveals that the path leads out. It is then
        // filled with Secret, so that a copy made through the link would be caught by the byte
        // scan.
        ASSERT_TRUE(QDir().rename(folder, outside + QStringLiteral("/moved")));
        entriestest::WriteFile(outside + QStringLiteral("/moved/Umgeleitet0.png"), Secret);
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/moved"), folder));
        // This is the link's own name inside the album, which the message has to show, and not the
        // name "moved" of the folder it leads to.
        movedFolder = QFileInfo(folder).fileName();

        // Positions that the album's setters refuse, written into its database from outside.
        Sql(QStringLiteral("UPDATE Pictures SET GPS_Latitude = 1e308 WHERE Title = 'Hard link'; "
                           "UPDATE Waypoints SET Latitude = 720 WHERE Name = 'P5';"));
    }

    // Runs the statements on the source's database while both albums are closed.
    void Sql(const QString& Statements)
    {
        QString file;
        // The database lies somewhere below the album's data folder, so the search goes through
        // subfolders and takes the first match.
        QDirIterator it(source->GetDirectory(dirGeneral), {QStringLiteral("Album.db")}, QDir::Files,
                        QDirIterator::Subdirectories);
        if (it.hasNext())
            file = it.next();
        // Both paths are read before the Reset calls, since the pointers are null afterwards and
        // the paths are needed to reopen the albums.
        const QString sourceFile = source->GetFileName(), targetFile = target->GetFileName();
        source.Reset();
        target.Reset();
        albums.CloseAll();
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {file, Statements});
        // The -1 waits without a time limit, so the albums are not reopened while sqlite3 is still
        // writing.
        p.waitForFinished(-1);
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        // The lambda returns a value, and googletest's ASSERT macros work only in functions
        // returning void, hence EXPECT. The new handle joins albums.opened, as the earlier ones
        // were closed by CloseAll.
        auto reopen = [&](const QString& File) {
            QString message;
            ComPtr<IOrvelaDatabase> db =
                GetDBServer()->OpenAlbum(File, false, 0, GetUndo().Get(), GetClient().Get(), message);
            EXPECT_TRUE(db) << qPrintable(message);
            albums.opened.push_back(db);
            return db;
        };
        source = reopen(sourceFile);
        target = reopen(targetFile);
    }

    // Every file of an album (the album file, its data folder), read without following links.
    static QStringList FilesOf(IOrvelaDatabase* Album, QStringList* Links)
    {
        // The album file is entered by hand because the iterator below covers only the data
        // folder. Links is filled with whatever symbolic links turn up and must not be null.
        QStringList files{Album->GetFileName()};
        // FollowSymlinks is left out, so the iterator does not descend into a linked folder.
        // Hidden and System bring in dot files and broken links too.
        QDirIterator it(Album->GetDirectory(dirGeneral), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // The link test has to come first: isFile follows a link and is true for a link to a
            // file, which would then be read as if it were the album's own. Plain folders match
            // neither branch.
            if (info.isSymLink())
                *Links << info.filePath();
            else if (info.isFile())
                files << info.filePath();
        }
        return files;
    }

    QString outside, movedFolder;
    QByteArray hardBytes;
    // Maps the name given to AddMap to the map's files folder, with its trailing separator.
    std::map<QString, QString> mapFolders;
};

TEST_F(AlbumTransferSourcesTest, RefusedFilesAreNamedAndNothingFromOutsideArrives)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "sqlite3 missing";
    // Each run copies the same source into a different album, fills Messages and returns the album
    // with the copy. Returning a ComPtr keeps that album alive after the run's local dialog and
    // engine are gone.
    struct Run {
        const char* What;
        std::function<ComPtr<IOrvelaDatabase>(QStringList& Messages)> Copy;
    } runs[] = {
        {"album transfer",
         [&](QStringList& Messages) {
             // The fixed clock gives each run the same stamp, so the checks below can look for
             // Prefix whichever way the copy was made.
             TAlbumTransferEngine engine([] { return Stamp; });
             TScriptedProgress progress;
             EXPECT_TRUE(engine.CopyComplete(source.Get(), target.Get(), 0x1F, &progress));
             Messages = engine.Messages();
             return target;
         }},
        {"album export of the pictures and maps",
         [&](QStringList& Messages) {
             TAlbumTransferDlgLogic dlg(false);
             dlg.Own = source;
             dlg.Activate();
             // The answer has to be queued before TakeAlbum, as Exported.ova does not exist yet.
             // The import run opens an album that does exist and queues none.
             albums.dialogs.ExpectMessage(mrYes);
             dlg.TakeAlbum(albums.dir.filePath(QStringLiteral("Exported.ova")), 0);
             EXPECT_TRUE(dlg.Other);
             dlg.ChoiceClick(TAlbumTransferDlgLogic::chSelectedPictures);
             if (dlg.AlbumMaps != TAlbumTransferDlgLogic::msChecked)
                 dlg.AlbumMapsClick();
             // The three maps made by Craft. The refused ones are selected like any other, so
             // refusing them is left to the engine.
             EXPECT_EQ(dlg.SelectedMaps.size(), 3u);
             std::vector<int> ids;
             for (const ComPtr<IOrvelaPicture>& p : AllPictures(source.Get()))
                 ids.push_back(p->GetId());
             TAlbumTransferSelection s;
             dlg.GetSelection(&ids, s);
             TAlbumTransferEngine engine([] { return Stamp; });
             TScriptedProgress progress;
             EXPECT_TRUE(engine.CopyItems(source.Get(), dlg.Other.Get(), &s.Pictures, &s.Themes, &s.Folders,
                                          &s.Routes, &s.Projects, &s.Maps, dlg.Elements, &progress));
             Messages = engine.Messages();
             return dlg.Other;
         }},
        {"album import of the whole album",
         [&](QStringList& Messages) {
             ComPtr<IOrvelaDatabase> own = albums.New(QStringLiteral("Importing.ova"));
             TAlbumTransferDlgLogic dlg(true);
             dlg.Own = own;
             dlg.Activate();
             dlg.TakeAlbum(source->GetFileName(), 0);
             // The source is already open, and the dialog must hand back that same object and not
             // a second instance of the album.
             EXPECT_EQ(dlg.Other.Get(), source.Get());
             if (dlg.AlbumMaps != TAlbumTransferDlgLogic::msChecked)
                 dlg.AlbumMapsClick();
             EXPECT_EQ(dlg.SelectedMaps.size(), 3u);
             TAlbumTransferEngine engine([] { return Stamp; });
             TScriptedProgress progress;
             // For an import the direction is turned round: the dialog's Other is read and Own is
             // written.
             EXPECT_TRUE(engine.CopyComplete(dlg.Other.Get(), own.Get(), dlg.Elements, &progress));
             Messages = engine.Messages();
             return own;
         }},
    };
    // Each refused object is named with what it is and why.
    const std::vector<QStringList> expected = {
        {QStringLiteral("Pictures: picture"), QStringLiteral("'Linked picture'"), QStringLiteral("image 'Linked picture"),
         QStringLiteral("symbolic link")},
        {QStringLiteral("'Linked original'"), QStringLiteral("original 'Linked original-org"), QStringLiteral("symbolic link")},
        {QStringLiteral("'Linked note'"), QStringLiteral("sound note 'linked-note"), QStringLiteral("symbolic link")},
        {QStringLiteral("Maps: map 'Stadtplan'"), QStringLiteral("tile 'Stadtplan1.png'"), QStringLiteral("symbolic link")},
        {QStringLiteral("Maps: map 'Einzelkarte'"), QStringLiteral("tile 'Einzelkarte0.png'"), QStringLiteral("symbolic link")},
        {QStringLiteral("Maps: map 'Umgeleitet'"), QStringLiteral("files folder '") + movedFolder,
         QStringLiteral("symbolic link"), QStringLiteral("the map is not copied")},
        {QStringLiteral("'Hard link' incomplete: position not copied: latitude 1e+308 is not a number from -90 to 90")},
        {QStringLiteral("Routes: route 'Day 1': waypoint 6 'P5' not copied: latitude 720")},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.What);
        QStringList messages;
        const ComPtr<IOrvelaDatabase> copy = run.Copy(messages);
        ASSERT_TRUE(copy);
        const QString log = messages.join(u'\n');
        // The count is checked along with the contents, so an extra message fails the test just as
        // a missing one does.
        EXPECT_EQ(messages.size(), qsizetype(expected.size())) << qPrintable(log);
        for (const QStringList& parts : expected) {
            // All parts of an entry must stand in one and the same line. The name in one message
            // and the reason in another would not do.
            const bool found = std::any_of(messages.begin(), messages.end(), [&](const QString& line) {
                return std::all_of(parts.begin(), parts.end(), [&](const QString& p) { return line.contains(p); });
            });
            EXPECT_TRUE(found) << qPrintable(parts.join(u' ')) << "\n" << qPrintable(log);
        }

        // The rest is there, with the source's bytes.
        for (const char* title : {"Lake", "Member 1", "Member 2", "Linked picture", "Linked original", "Linked note",
                                  "Hard link"}) {
            SCOPED_TRACE(title);
            ComPtr<IOrvelaPicture> from = PictureTitled(source.Get(), QString::fromUtf8(title));
            ComPtr<IOrvelaPicture> to = PictureTitled(copy.Get(), QString::fromUtf8(title));
            ASSERT_TRUE(from && to);
            // A refused image does not cost the picture itself: the copy exists but has no image
            // file.
            const bool imageRefused = QByteArray(title) == "Linked picture";
            EXPECT_EQ(to->GetImageFileNoPrompt().isEmpty(), imageRefused);
            if (!imageRefused)
                EXPECT_EQ(Sha256(to->GetImageFileNoPrompt()), Sha256(from->GetImageFileNoPrompt()));
            // One flag serves for both files: among these titles only "Lake" has an original and a
            // note that may be copied. "Linked original" and "Linked note" lose theirs, and the
            // others have none.
            const bool originalKept = QByteArray(title) == "Lake";
            EXPECT_EQ(IsTrue(to->HasOriginalImage()), originalKept);
            EXPECT_EQ(IsTrue(to->HasAudio()), originalKept);
            if (originalKept) {
                EXPECT_EQ(Sha256(to->GetOriginalImageFileNoPrompt()), Sha256(from->GetOriginalImageFileNoPrompt()));
                EXPECT_EQ(Sha256(to->GetAudioFileNoPrompt()), Sha256(from->GetAudioFileNoPrompt()));
            }
        }
        EXPECT_TRUE(PictureTitled(copy.Get(), QStringLiteral("Series")));
        // The refused latitude must be absent, not 0, which would be a valid position on the
        // equator.
        EXPECT_TRUE(PictureTitled(copy.Get(), QStringLiteral("Hard link"))->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull());
        // The route comes without its impossible point.
        ComPtr<IOrvelaRoute> tour = ChildNamed(TopNamed(copy->GetRoutes(), Prefix).Get(), QStringLiteral("Tour"));
        // Only the export run may lack the tour, as it selects pictures and maps. The else branch
        // makes sure that no other run gets by without it.
        if (tour) {
            ComPtr<IOrvelaRoute> day = ChildNamed(tour.Get(), QStringLiteral("Day 1"));
            ASSERT_TRUE(day);
            // The source route has 1000 points, and P5 alone is dropped.
            EXPECT_EQ(day->GetWaypoints()->GetCount(), 999);
        } else {
            EXPECT_EQ(QByteArray(run.What), "album export of the pictures and maps") << "routes are copied";
        }
        QStringList maps;
        // The filter is cleared on a clone, so that the loop sees every map and the album's own
        // list is left alone.
        ComPtr<IOrvelaMaps> all = copy->GetMaps()->Clone(false);
        all->GetFilter()->Clear();
        for (ComPtr<IOrvelaMap> m = all->First(); m; m = all->Next()) {
            QString error;
            std::unique_ptr<TMapConfigReader> reader = TMapConfigReader::CreateFromAlbumMapReport(m.Get(), nullptr, error);
            // A description that has lost its refused tile must still be readable.
            ASSERT_FALSE(reader->Failed) << qPrintable(error);
            maps << reader->MapSchema->Get_Name();
            // QDir::Files also lists links to files, so a copied link would show up here.
            QStringList names = QDir(m->GetFilesFolder()).entryList(QDir::Files);
            if (maps.last().endsWith(QStringLiteral("Stadtplan")))
                EXPECT_EQ(names, QStringList{QStringLiteral("Stadtplan0.png")});
            else
                EXPECT_TRUE(names.isEmpty()) << qPrintable(names.join(u' '));
        }
        // The comparison covers the order too, and the absence of "Umgeleitet" shows that a map
        // with a linked folder is left out whole.
        EXPECT_EQ(maps, (QStringList{Prefix + QStringLiteral(" Stadtplan"), Prefix + QStringLiteral(" Einzelkarte")}));

        // No byte of the private file, and no link, is in the copy; the hard link's bytes are.
        QStringList links;
        bool hardSeen = false;
        for (const QString& file : FilesOf(copy.Get(), &links)) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(file);
            const QByteArray bytes = f.readAll();
            EXPECT_FALSE(bytes.contains(Secret.left(60))) << qPrintable(file);
            // The whole file must equal hardBytes; a file that merely contains them does not
            // count.
            hardSeen = hardSeen || bytes == hardBytes;
        }
        EXPECT_TRUE(links.isEmpty()) << qPrintable(links.join(u' '));
        EXPECT_TRUE(hardSeen);
    }
    // The private folder is as it was.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("hard.bin"), QStringLiteral("moved"), QStringLiteral("secret.bin")}));
}

} // namespace
