#pragma once
// Real local albums for the tests of presentation modules: a registry and home of the
// test's own with the local album module registered, albums in a temporary folder opened
// through the album database registry (a TDBServer of the kit's own: the program's
// GetDBServer() lives with the program settings, whose TOutputModule a module test does not
// link), and one album filled with what a presentation shows: pictures with and without
// positions, a series, the four category trees, a relative raster map, and a presentation
// with a cover, pictures, a map section and the series as items.
//
// Header only; a test program that uses it links app_core, common_presentation and
// common_maps_description and depends on the local album module (orveladbnexus).

#include "app/core/DBServer.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/presentation/CoverConfig.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/tests/support/FakeHost.h"
#include "model/widgets/tests/LocalAlbumModule.h"
#include "platform/testing/PictureFiles.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace frametest {

// What the kit's album holds, by id.
struct TKitContent {
    QList<int> Positioned;   // three single pictures with a position
    int Unpositioned = 0;    // a single picture without one
    int Series = 0;          // a series of two pictures, the first with a position
    QList<int> SeriesMembers;
    int FolderAlps = 0, FolderTravels = 0;
    int ThemeMountains = 0, ThemeLakes = 0;
    int Route = 0;
    int Project = 0;
    int Map = 0;             // the relative raster map
    int Composition = 0;     // "Kit": cover, the four singles, map section, series
    QString CompositionName = QStringLiteral("Kit");
};

class TKitAlbums {
public:
    explicit TKitAlbums(const char* ModuleFile)
    {
        EXPECT_TRUE(cattest::RegisterLocalAlbumModule(QString::fromUtf8(ModuleFile)));
        server_ = std::make_unique<TDBServer>();
    }
    ~TKitAlbums()
    {
        CloseAll();
        server_.reset();
    }
    TKitAlbums(const TKitAlbums&) = delete;
    TKitAlbums& operator=(const TKitAlbums&) = delete;

    QString Path(const QString& Name) const { return dir.filePath(Name); }
    TDBServer& Server() { return *server_; }

    // A new empty album, open.
    ComPtr<IOrvelaDatabase> New(const QString& Name)
    {
        const QString file = Path(Name);
        server_->CreateAlbum(0, file, Client.Get());
        return Open(file, false);
    }
    ComPtr<IOrvelaDatabase> Open(const QString& File, bool ReadOnly)
    {
        QString message;
        ComPtr<IOrvelaDatabase> db = server_->OpenAlbum(File, ReadOnly, 0, Undo.Get(), Client.Get(), message);
        EXPECT_TRUE(db) << qPrintable(message);
        if (db)
            opened_.push_back(db);
        return db;
    }
    void Close(ComPtr<IOrvelaDatabase>& Database)
    {
        for (auto it = opened_.begin(); it != opened_.end(); ++it)
            if (*it == Database) {
                opened_.erase(it);
                break;
            }
        if (Database)
            server_->CloseAlbum(Database.Get());
        Database.Reset();
    }
    void CloseAll()
    {
        for (ComPtr<IOrvelaDatabase>& db : opened_)
            if (db)
                server_->CloseAlbum(db.Get());
        opened_.clear();
    }

    // A new album with the kit's content, left open; its file is Path(Name).
    ComPtr<IOrvelaDatabase> NewKitAlbum(const QString& Name, TKitContent& Content)
    {
        ComPtr<IOrvelaDatabase> db = New(Name);
        if (db)
            Fill(db.Get(), Content);
        return db;
    }

    // The presentation of an album by name.
    static ComPtr<IOrvelaComposition> Composition(IOrvelaDatabase* Database, const QString& Name)
    {
        ComPtr<IOrvelaCompositions> all = Database->GetCompositions();
        all->GetFilter()->Clear();
        all->GetFilter()->SetProperty(QStringLiteral("Name"), Variant(Name));
        return all->First();
    }

    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home;
    TScriptedDialogService Dialogs;
    TScopedDialogService Installed{&Dialogs};
    QTemporaryDir dir;
    ComPtr<TFakeClient> Client{new TFakeClient()};
    ComPtr<TFakeUndo> Undo{new TFakeUndo()};

private:
    QString Picture(const QString& Name, QRgb Colour)
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Colour);
        const QString file = Path(QStringLiteral("quellen/") + Name);
        QDir().mkpath(QFileInfo(file).path());
        EXPECT_TRUE(testsupport::WritePicture(file, image));
        return file;
    }

    ComPtr<IOrvelaPicture> AddPicture(IOrvelaDatabase* Db, const QString& Name, QRgb Colour, const Variant& Lat,
                                      const Variant& Lon, int Folder, int Theme)
    {
        ComPtr<IOrvelaPicture> p = Db->GetPictures()->Add(picSingle);
        p->SetImage(Picture(Name, Colour), platform::imaging::ImageFormatJPEG.ToString(), WordTrue, WordFalse);
        p->SetAttribute(QStringLiteral("Title"), Variant(QFileInfo(Name).completeBaseName()));
        if (!Lat.IsEmpty())
            p->SetPosition(Lat, Lon);
        p->SetFolderId(Folder);
        if (Theme)
            p->GetTagIds()->Add(Theme);
        p->Complete();
        p->Unlock();
        return p;
    }

    // A raster map in the map's own folder: one picture on plate carrée from 10.9 to
    // 11.2 degrees east and from 47.5 down to 47.4 degrees north.
    int AddRasterMap(IOrvelaDatabase* Db)
    {
        ComPtr<IOrvelaMap> map = Db->GetMaps()->Add();
        const QString folder = map->GetFilesFolder();
        QDir().mkpath(folder);
        const QString tile = folder + QStringLiteral("Wetterstein.png");
        QImage picture(300, 100, QImage::Format_RGB32);
        picture.fill(qRgb(200, 220, 180));
        EXPECT_TRUE(picture.save(tile, "PNG"));
        const ComPtr<IXMLKartivaMap> d = NewKartivaMap();
        d->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        d->Set_Name(QStringLiteral("Wetterstein"));
        d->Set_Directory(folder);
        d->Get_CoordinateSystem()->Get_coord_system()->Set_Name(QStringLiteral("WGS84"));
        d->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(4326);
        AddMapFileToDescription(d.Get(), tile);
        const ComPtr<IXMLMap> sub = d->Get_MultiMap()->Get_Item(0);
        sub->Set_Name(d->Get_Name());
        const ComPtr<IXMLGeoReference> georef = sub->Get_RasterTile()->Get_Item(0)->Get_Georeference();
        georef->Set_Typ(4);
        struct TCorner {
            int Kind, PX, PY;
            double Lon, Lat;
        } corners[] = {{2, 0, 0, 10.9, 47.5}, {3, 300, 0, 11.2, 47.5}, {4, 0, 100, 10.9, 47.4}, {5, 300, 100, 11.2, 47.4}};
        for (const TCorner& k : corners) {
            const ComPtr<IXMLGeo_point> point = georef->Get_geo_point()->Add();
            point->Set_Typ(k.Kind);
            point->Set_PixelX(k.PX);
            point->Set_PixelY(k.PY);
            point->Set_X(k.Lon);
            point->Set_Y(k.Lat);
            point->Set_Latitude(k.Lat);
            point->Set_Longitude(k.Lon);
        }
        // Its file belongs to the album: the map is relative.
        ComPtr<TOrvelaStringList> files = TOrvelaStringList::Create();
        files->Add(tile);
        map->SetMapFile(QString(), d->GetXML(), files.Get());
        map->Complete();
        map->Unlock();
        return map->GetId();
    }

    template <class TColl, class TObj>
    static int AddNamed(ComPtr<TColl> Collection, const QString& Name, int Parent = 0)
    {
        ComPtr<TObj> object = Collection->AddNamed(Name);
        if (Parent) {
            ComPtr<TColl> parents = Collection->Clone(WordFalse);
            parents->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Parent)));
            object->SetParent(parents->First().Get());
        }
        object->Unlock();
        return object->GetId();
    }

    void Fill(IOrvelaDatabase* Db, TKitContent& C)
    {
        Db->SetOption(QStringLiteral("UseProjects"), Variant(true));
        C.FolderTravels = AddNamed<IOrvelaFolders, IOrvelaFolder>(Db->GetFolders(), QStringLiteral("Reisen"));
        C.FolderAlps = AddNamed<IOrvelaFolders, IOrvelaFolder>(Db->GetFolders(), QStringLiteral("Alpen"), C.FolderTravels);
        C.ThemeMountains = AddNamed<IOrvelaTags, IOrvelaTag>(Db->GetTags(), QStringLiteral("Berge"));
        C.ThemeLakes = AddNamed<IOrvelaTags, IOrvelaTag>(Db->GetTags(), QStringLiteral("Seen"));
        {
            ComPtr<IOrvelaRoute> route = Db->GetRoutes()->AddNamed(QStringLiteral("Partnachklamm"));
            if (ComPtr<IOrvelaWaypoints> w = route->GetWaypoints()) {
                w->Add(QStringLiteral("Olympiaschanze"), QString(), 47.4830, 11.1170, 740, 0);
                w->Add(QStringLiteral("Klammeingang"), QString(), 47.4700, 11.1180, 800, 0);
                w->Add(QStringLiteral("Graseck"), QString(), 47.4640, 11.1270, 900, 0);
            }
            route->Unlock();
            C.Route = route->GetId();
        }
        C.Project = AddNamed<IOrvelaProjects, IOrvelaProject>(Db->GetProjects(), QStringLiteral("Fotobuch"));
        C.Map = AddRasterMap(Db);

        const struct {
            const char* Name;
            double Lat, Lon;
            QRgb Colour;
        } placed[] = {{"Zugspitze.jpg", 47.4211, 10.9853, qRgb(180, 190, 220)},
                      {"Eibsee.jpg", 47.4571, 10.9730, qRgb(60, 120, 170)},
                      {"Partnachklamm.jpg", 47.4680, 11.1170, qRgb(70, 110, 80)}};
        for (const auto& p : placed)
            C.Positioned << AddPicture(Db, QString::fromLatin1(p.Name), p.Colour, Variant(p.Lat), Variant(p.Lon),
                                       C.FolderAlps, C.ThemeMountains)
                                ->GetId();
        C.Unpositioned = AddPicture(Db, QStringLiteral("Hütte ohne Ort.jpg"), qRgb(150, 100, 60), Variant(), Variant(),
                                    C.FolderTravels, C.ThemeLakes)
                             ->GetId();
        ComPtr<TOrvelaIntList> members = TOrvelaIntList::Create(false);
        C.SeriesMembers.clear();
        C.SeriesMembers << AddPicture(Db, QStringLiteral("Serie 1.jpg"), qRgb(200, 80, 80), Variant(47.4700),
                                      Variant(11.1180), C.FolderAlps, 0)
                               ->GetId()
                        << AddPicture(Db, QStringLiteral("Serie 2.jpg"), qRgb(80, 200, 80), Variant(), Variant(),
                                      C.FolderAlps, 0)
                               ->GetId();
        for (int id : C.SeriesMembers)
            members->Add(id);
        ComPtr<IOrvelaPicture> series = Db->GetPictures()->AddSeries(members.Get());
        series->Unlock();
        C.Series = series->GetId();

        ComPtr<IOrvelaComposition> kit = Db->GetCompositions()->AddNamed(C.CompositionName);
        TCoverConfig cover;
        cover.SetTitle(QStringLiteral("Wetterstein 2024"));
        cover.SetLatitude(Variant(47.45));
        cover.SetLongitude(Variant(11.05));
        kit->AddItem(citCoverPage)->SetConfig(citCoverPage, cover.GetAsXML());
        for (int id : C.Positioned)
            kit->AddItem(id);
        kit->AddItem(C.Unpositioned);
        TCoverConfig section(QString(), ctMapSection);
        kit->AddItem(citMapSection)->SetConfig(citMapSection, section.GetAsXML());
        kit->AddItem(C.Series);
        kit->Unlock();
        C.Composition = kit->GetId();
    }

    std::unique_ptr<TDBServer> server_;
    std::vector<ComPtr<IOrvelaDatabase>> opened_;
};

} // namespace frametest
