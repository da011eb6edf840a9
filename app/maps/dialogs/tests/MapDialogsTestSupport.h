/*
 * Gives each map dialog test a new album and the means to make raster maps on disk and to read
 * back what a dialog stored. SetUp registers the raster module before it creates the album, and
 * TearDown lets go of the album before all albums are closed. MakeMap writes below the directory
 * that Path resolves against, and its result can go into the global list or an album map. The
 * reading helpers ask the settings, the album or the view states anew on each call, so a test sees
 * the stored state and not an earlier copy.
 */
#pragma once
// The setting of the map dialog tests: a local album, the map library, the raster module
// and the GPS library registered, and raster maps made from generated pictures, each with
// its description file.

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "model/mapentries/MapEntry.h"
#include "model/mapentries/tests/EntriesTestSupport.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QLocale>
#include <ostream>

// Readable failures for the lists of the tests.
inline void PrintTo(const QString& Text, std::ostream* Os) { *Os << Text.toStdString(); }

namespace mapdlgtest {

class MapDialogTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the album reference first, then the components, and
    // albums last.
    cattest::TAlbums albums{MAPDLG_TESTS_LOCAL_MODULE};
    entriestest::TComponents components{false, {KARTIVAGPS_PATH, KARTIVAMAP_PATH, KARTIVAMAPRASTER_PATH}};
    ComPtr<IOrvelaDatabase> album;

    void SetUp() override
    {
        // Scale texts depend on the default locale: 25000 is written 25.000 here. TearDown sets
        // the C locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TRegistry Reg;
        Reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(Reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true));
        // The same id that MakeMap writes into its descriptions, which ties those maps to this
        // module.
        Reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
        Reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
        Reg.WriteString(QStringLiteral("FilterDescr"), QStringLiteral("Bilder"));
        Reg.WriteString(QStringLiteral("FilterExt"), QStringLiteral("png"));
        Reg.CloseKey();
        album = albums.New(QStringLiteral("Karten.ova"));
        ASSERT_TRUE(album);
        album->SetOption(QStringLiteral("UseProjects"), Variant(true));
    }
    void TearDown() override
    {
        // The view states live outside the fixture, so they are freed here and not with its
        // members.
        FreeMapStates();
        // The fixture's own reference has to go before the albums are closed.
        album.Reset();
        albums.CloseAll();
        QLocale::setDefault(QLocale::c());
    }

    QString Path(const QString& Name) const { return albums.dir.filePath(Name); }

    // A raster map "<Folder>/<Name>.png" of the size with its description "<Name>.kor"
    // beside it; Tile: the tile name written into the description (none: the picture).
    QString MakeMap(const QString& Folder, const QString& Name, int Width = 200, int Height = 100,
                    const QString& Tile = QString(), int Tiles = 1)
    {
        // The closing slash lets file names be appended directly, as in "global/" + "a" + ".png".
        const QString Dir = Path(Folder) + u'/';
        QDir().mkpath(Dir);
        const ComPtr<IXMLKartivaMap> D = NewKartivaMap();
        D->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        D->Set_Name(Name);
        D->Set_Directory(Dir);
        for (int t = 0; t < Tiles; ++t) {
            // The first picture has no number: with three tiles the files are a.png, a1.png and
            // a2.png.
            const QString Png = Dir + Name + (t ? QString::number(t) : QString()) + QStringLiteral(".png");
            entriestest::WriteFile(Png, entriestest::PngBytes(Width, Height));
            // The first picture creates the map entry and its tile list; the later ones are added
            // to that entry, so it has to come first.
            if (t == 0)
                AddMapFileToDescription(D.Get(), Png);
            else {
                const ComPtr<IXMLRasterTile> T = D->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Add();
                T->Set_RelFilePath(QFileInfo(Png).fileName());
                // Each further tile gets the same extent, from 0 to the picture's width and
                // height.
                T->Set_GlobalXMin(0);
                T->Set_GlobalXMax(Width);
                T->Set_GlobalYMin(0);
                T->Set_GlobalYMax(Height);
            }
        }
        // Replaces only the path of the first tile. The generated picture stays on disk, but the
        // description no longer names it.
        if (!Tile.isEmpty())
            D->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)->Set_RelFilePath(Tile);
        const QString Kor = Dir + Name + QStringLiteral(".kor");
        entriestest::WriteFile(Kor, D->GetXML().toUtf8());
        return Kor;
    }

    static QStringList GlobalMaps()
    {
        QStringList L;
        GetUserSettings()->GetStandardMaps(L);
        return L;
    }
    static void SetGlobalMaps(const QStringList& L) { GetUserSettings()->SetStandardMaps(L); }

    ComPtr<IOrvelaProject> Project(int Id)
    {
        ComPtr<IOrvelaProjects> P = album->GetProjects();
        // Cleared first so that no earlier condition narrows the search for the id.
        P->GetFilter()->Clear();
        P->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return P->First();
    }
    QList<int> MapIds(int ProjectId)
    {
        QList<int> R;
        // The id has to name a project of the album, as the project found is used at once.
        const ComPtr<IOrvelaIntList> Ids = Project(ProjectId)->GetMapIds();
        for (int i = 0; i < Ids->GetCount(); ++i)
            R << Ids->GetItem(i);
        return R;
    }
    QList<ComPtr<IOrvelaMap>> AlbumMaps()
    {
        QList<ComPtr<IOrvelaMap>> R;
        ComPtr<IOrvelaMaps> M = album->GetMaps();
        // Without a filter the walk also brings the maps marked PrivateUse, which belong to
        // projects.
        M->GetFilter()->Clear();
        for (ComPtr<IOrvelaMap> Map = M->First(); Map; Map = M->Next())
            R << Map;
        return R;
    }
    static bool HasView(const QString& Key)
    {
        int32_t S = 0;
        double X = 0, Y = 0;
        // Only whether a state exists counts; the values read are dropped.
        return GetMapStates().GetState(Key, S, X, Y);
    }
    // Call it at the end of a test: it fails on questions outside the script and also on queued
    // answers that nobody asked for.
    void ExpectAllAsked()
    {
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << qPrintable(albums.dialogs.Unexpected.join(u'\n'));
        EXPECT_TRUE(albums.dialogs.Finished());
    }
};

} // namespace mapdlgtest
