// Maps in the album transfer: album maps and a project's private map copied with their
// files through the map library and the raster module, renamed with the run's prefix and
// linked from the project's copy.

#include "app/import/tests/AlbumTransferTestSupport.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "model/mapentries/MapEntry.h"
#include "model/mapentries/tests/EntriesTestSupport.h"

using namespace transfertest;

namespace {

// Copies albums containing a public and a private raster map and checks which maps arrive, under
// what name, with which files and with what link from the project. SetUp registers the raster
// module, lets the base fixture build the source album, then adds both maps and ties the private
// one to the project "Book". Maps reads an album's maps into plain TMapSeen records, and the test
// compares those of each target with those of the source. The map modules have to be registered
// before the first map is made or read.
class AlbumTransferMapsTest : public AlbumTransferTest {
protected:
    // Into the albums' registry, made before.
    entriestest::TComponents components{false, {KARTIVAGPS_PATH, KARTIVAMAP_PATH, KARTIVAMAPRASTER_PATH}};

    void SetUp() override
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true));
        reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
        reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
        reg.WriteString(QStringLiteral("FilterDescr"), QStringLiteral("Bilder"));
        reg.WriteString(QStringLiteral("FilterExt"), QStringLiteral("png"));
        reg.CloseKey();
        // Creates the source album, so the maps and the link to "Book" can only be added after it.
        AlbumTransferTest::SetUp();
        // The public map has two picture files and the private one a single file, so both the
        // first picture and the added tiles are covered.
        AddMap(QStringLiteral("Stadtplan"), false, 2);
        const int wanderkarte = AddMap(QStringLiteral("Wanderkarte"), true, 1);
        ComPtr<IOrvelaProject> book = TopNamed(source->GetProjects(), QStringLiteral("Book"));
        ASSERT_TRUE(book);
        book->GetMapIds()->Add(wanderkarte);
        book->Unlock();
    }
    void TearDown() override
    {
        // Map states are freed before the base fixture takes its albums down.
        FreeMapStates();
        AlbumTransferTest::TearDown();
    }

    // A raster map of the album with its pictures in the map's own folder; the public one
    // has a time scope.
    int AddMap(const QString& MapName, bool Private, int Tiles)
    {
        ComPtr<IOrvelaMap> map = source->GetMaps()->Add();
        // File names are appended to this path directly, so it has to end with a separator.
        const QString folder = map->GetFilesFolder();
        const ComPtr<IXMLKartivaMap> d = NewKartivaMap();
        d->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        d->Set_Name(MapName);
        d->Set_Directory(folder);
        for (int t = 0; t < Tiles; ++t) {
            const QString png = folder + MapName + QString::number(t) + QStringLiteral(".png");
            // The width grows with the tile number, 40 for the first and 41 for the second, so the
            // files differ and a mix-up shows in their checksums.
            entriestest::WriteFile(png, entriestest::PngBytes(40 + t, 20));
            // The first picture creates the map entry in the description. Later ones are added as
            // tiles to that entry, item 0, so it has to exist before them.
            if (t == 0) {
                AddMapFileToDescription(d.Get(), png);
            } else {
                const ComPtr<IXMLRasterTile> tile = d->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Add();
                // Only the file name is stored, relative to the directory set above.
                tile->Set_RelFilePath(QFileInfo(png).fileName());
                tile->Set_GlobalXMax(40 + t);
                tile->Set_GlobalYMax(20);
            }
        }
        ComPtr<TOrvelaStringList> files = TOrvelaStringList::Create();
        map->SetMapFile(QString(), d->GetXML(), files.Get());
        map->SetOption(QStringLiteral("PrivateUse"), Variant(Private));
        if (!Private)
            map->SetScope(WordTrue, 39000, 39010);
        map->Complete();
        map->Unlock();
        return map->GetId();
    }

    // Holds copied values and no reference to the map, so a record taken before the transfers can
    // be compared with the source afterwards.
    struct TMapSeen {
        int Id = 0;
        QString Name;
        bool Private = false, Scope = false;
        double FirstDay = 0;
        QString Folder, Config;
        QStringList Files;
    };
    // Reads every map through its configuration, as a user of the album would get it, and keeps
    // the order in which the album lists them.
    static std::vector<TMapSeen> Maps(IOrvelaDatabase* Db)
    {
        std::vector<TMapSeen> seen;
        // The filter is cleared on a clone, so the album's own list keeps its filter while this
        // one also covers the private map.
        ComPtr<IOrvelaMaps> maps = Db->GetMaps()->Clone(false);
        maps->GetFilter()->Clear();
        for (ComPtr<IOrvelaMap> m = maps->First(); m; m = maps->Next()) {
            QString error;
            std::unique_ptr<TMapConfigReader> reader = TMapConfigReader::CreateFromAlbumMapReport(m.Get(), nullptr, error);
            // A fatal assertion cannot be used here, because it needs a function that returns
            // nothing.
            EXPECT_FALSE(reader->Failed) << qPrintable(error);
            TMapSeen s;
            s.Id = m->GetId();
            s.Name = reader->MapSchema ? reader->MapSchema->Get_Name() : QString();
            s.Private = m->GetOption(QStringLiteral("PrivateUse")).AsBoolean();
            s.Scope = IsTrue(m->HasScope());
            s.FirstDay = m->GetFirstDay();
            s.Folder = m->GetFilesFolder();
            s.Config = m->GetMapConfig();
            if (reader->MapConfig) {
                // The adapter writes into this shared list, and the names are then copied into the
                // record.
                auto names = std::make_shared<QStringList>();
                reader->MapConfig->GetMapFiles(s.Folder, TStringsAdapter::Attach(names).Get());
                s.Files = *names;
            }
            seen.push_back(s);
        }
        return seen;
    }
};

TEST_F(AlbumTransferMapsTest, AlbumMapsAndAProjectsPrivateMapComeAlong)
{
    const std::vector<TMapSeen> sources = Maps(source.Get());
    ASSERT_EQ(sources.size(), 2u);
    auto sourceNamed = [&](const QString& N) {
        // A copy is called after its source with the prefix and a space in front, so the source of
        // Prefix + " Stadtplan" is "Stadtplan".
        for (const TMapSeen& s : sources)
            if (N == Prefix + u' ' + s.Name)
                return s;
        // This does not end the test by itself. The empty record returned has no files, so the
        // later comparison of file counts stops it.
        ADD_FAILURE() << "no source map for " << qPrintable(N);
        return TMapSeen();
    };
    struct Case {
        // Either map element alone brings the public map. The private map also needs
        // teDBCategories, because it belongs to a project and projects are copied only with the
        // categories.
        uint8_t Elements;
        QStringList Names; // of the copies, in order
        bool Linked;       // the project's copy names the private map's copy
    } cases[] = {
        {teDBAlbumMaps, {Prefix + QStringLiteral(" Stadtplan")}, false},
        {teDBProjectMaps, {Prefix + QStringLiteral(" Stadtplan")}, false},
        {teDBCategories | teDBProjectMaps,
         {Prefix + QStringLiteral(" Stadtplan"), Prefix + QStringLiteral(" Wanderkarte")},
         true},
        {0x1F, {Prefix + QStringLiteral(" Stadtplan"), Prefix + QStringLiteral(" Wanderkarte")}, true},
        {teDBCategories, {}, false},
    };
    for (const Case& c : cases) {
        // Converted to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.Elements));
        // Each row gets an album of its own, so the maps found in it come from this run alone.
        ComPtr<IOrvelaDatabase> into = albums.New(QStringLiteral("Maps%1.ova").arg(c.Elements));
        TAlbumTransferEngine engine([] { return Stamp; });
        TScriptedProgress progress;
        ASSERT_TRUE(engine.CopyComplete(source.Get(), into.Get(), c.Elements, &progress));
        // A successful result is not enough: the run must also have reported no problem.
        EXPECT_TRUE(engine.Messages().isEmpty()) << qPrintable(engine.Messages().join(u'\n'));
        const std::vector<TMapSeen> copies = Maps(into.Get());
        QStringList names;
        for (const TMapSeen& m : copies)
            names << m.Name;
        // Compares the order as well as the names.
        EXPECT_EQ(names, c.Names);
        // Stays 0 when no private map was copied, and is used only in rows that expect a link.
        int privateCopy = 0;
        for (const TMapSeen& m : copies) {
            const TMapSeen from = sourceNamed(m.Name);
            EXPECT_EQ(m.Private, from.Private);
            EXPECT_EQ(m.Scope, from.Scope);
            EXPECT_EQ(m.FirstDay, from.FirstDay);
            if (m.Private)
                privateCopy = m.Id;
            // The copy's description names no file of the source album.
            EXPECT_FALSE(m.Config.contains(QStringLiteral("Source-Fotoalbum"))) << qPrintable(m.Config);
            // Every map file is in the copy's own folder with the source's bytes.
            ASSERT_EQ(m.Files.size(), from.Files.size());
            for (int i = 0; i < m.Files.size(); ++i) {
                EXPECT_TRUE(m.Files[i].startsWith(m.Folder)) << qPrintable(m.Files[i]);
                // Without this check, a copy still pointing to the source's folder would pass the
                // one above.
                EXPECT_NE(m.Folder, from.Folder);
                EXPECT_TRUE(QFileInfo::exists(m.Files[i])) << qPrintable(m.Files[i]);
                // Files are paired by position, so the copy has to list them in the source's
                // order.
                EXPECT_EQ(Sha256(m.Files[i]), Sha256(from.Files[i]));
            }
        }
        if (c.Elements & teDBCategories) {
            // The copied project lies below a top project named with the prefix.
            ComPtr<IOrvelaProject> book =
                ChildNamed(TopNamed(into->GetProjects(), Prefix).Get(), QStringLiteral("Book"));
            ASSERT_TRUE(book);
            ComPtr<IOrvelaIntList> ids = book->GetMapIds();
            // With categories alone "Book" is copied but its map is not, so its list must be empty
            // and not keep the source's id.
            ASSERT_EQ(ids->GetCount(), c.Linked ? 1 : 0);
            if (c.Linked) {
                // The link has to name the new map's id in the target, not the id it had in the
                // source.
                EXPECT_EQ(ids->GetItem(0), privateCopy);
            }
        }
    }
    // The source's maps are as they were.
    const std::vector<TMapSeen> after = Maps(source.Get());
    // Both lists were read in the album's order, so the same position means the same map.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].Name, sources[0].Name);
    EXPECT_EQ(after[1].Files, sources[1].Files);
}

} // namespace
