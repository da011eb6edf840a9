/*
 * Turns an album into a sorted list of text lines, so that a test can compare two albums by
 * comparing two string lists. Snapshot drives the work: one template writes folders, themes,
 * routes and projects, a helper writes the live and then the deleted pictures, and the remaining
 * kinds have blocks of their own. The album's collections are walked through clones with cleared
 * filters. References between objects are written as identifiers rather than numeric ids, so
 * albums that number the same objects differently still give equal lines. Registering the map
 * libraries is a separate step.
 */
#pragma once
// What the backup tests share: the map library, its raster module and the GPS library
// registered (the kit's map is a raster map), and a snapshot of an album: every object by
// identifier with what a backup keeps of it, files by their SHA-256.

#include "modules/frame/tests/kit/KitAlbums.h"

#include "common/maps/description/KartivaMapSchema.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/Registry.h"

#include <QCryptographicHash>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace backuptest {

// Into the registry folder of the kit; the libraries stay loaded while Libraries lives.
inline void RegisterMapLibrary(std::vector<std::unique_ptr<TModuleLibrary>>& libraries)
{
    for (const char* path : {BACKUP_TESTS_KARTIVAGPS, BACKUP_TESTS_KARTIVAMAP, BACKUP_TESTS_KARTIVAMAPRASTER}) {
        libraries.push_back(std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(path)).absoluteFilePath()));
        auto Register = reinterpret_cast<TDllRegisterServer>(libraries.back()->RequireProc("DllRegisterServer"));
        // An EXPECT rather than an ASSERT: a failed registration is recorded with its path, and
        // the loop still goes on to the next library.
        EXPECT_TRUE(SUCCEEDED(Register())) << path;
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true));
    reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
    reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
    reg.WriteString(QStringLiteral("FilterDescr"), QStringLiteral("Bilder"));
    reg.WriteString(QStringLiteral("FilterExt"), QStringLiteral("png"));
    reg.CloseKey();

}

// A file that cannot be opened gives a text instead of a hash, so the snapshot runs on and the
// loss shows up as a differing line. The text carries the path, so the same file missing from two
// album folders gives two different lines.
inline QString Sha(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(missing %1)").arg(File);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// Keeps unassigned, null and the empty string apart, as "-", "null" and nothing, so a restore that
// turns one into another is noticed.
inline QString Text(const Variant& V)
{
    if (V.IsEmpty())
        return QStringLiteral("-");
    return V.IsNull() ? QStringLiteral("null") : V.AsString();
}

// Times count in days, so the factor 86400 gives seconds; rounding to whole seconds hides tiny
// floating-point differences. A value of 2.25 becomes 194400.
inline QString Time(TDateTime T)
{
    return QString::number(qint64(std::llround(T * 86400.0)));
}

// Coll needs Clone, GetFilter, First and Next, and Obj needs GetParent, GetIdentifier, GetModified
// and GetAttribute; any kind of object that has these can be written with it.
template <class Coll, class Obj>
void Tree(const QString& Kind, ComPtr<Coll> All, QStringList& Lines)
{
    ComPtr<Coll> c = All->Clone(WordFalse);
    c->GetFilter()->Clear();
    for (ComPtr<Obj> o = c->First(); o; o = c->Next()) {
        // An object without a parent leaves the place after "parent" blank.
        ComPtr<Obj> parent = o->GetParent();
        // The texts go into a single arg call, which fills all places in one pass; a name that
        // itself contains "%1" is therefore not filled in by mistake.
        Lines << QStringLiteral("%1 %2 parent %3 %4 %5 %6")
                     .arg(Kind, o->GetIdentifier().ToString(), parent ? parent->GetIdentifier().ToString() : QString(),
                          Time(o->GetModified()), Text(o->GetAttribute(QStringLiteral("Name"))),
                          Text(o->GetAttribute(QStringLiteral("Description"))));
    }
}

// Translates a numeric id into the object's identifier by filtering a clone on it. An id of zero
// or less and an id that matches no object both give the default Guid, so a dangling reference
// looks the same as none.
template <class Coll>
Guid IdentOf(ComPtr<Coll> All, int Id)
{
    if (Id <= 0)
        return Guid();
    ComPtr<Coll> c = All->Clone(WordFalse);
    c->GetFilter()->Clear();
    c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    auto o = c->First();
    return o ? o->GetIdentifier() : Guid();
}

inline void Pictures(IOrvelaDatabase* Db, ComPtr<IOrvelaPictures> All, QStringList& Lines)
{
    ComPtr<IOrvelaPictures> c = All->Clone(WordFalse);
    c->GetFilter()->Clear();
    for (ComPtr<IOrvelaPicture> p = c->First(); p; p = c->Next()) {
        QStringList line;
        line << QStringLiteral("picture") << p->GetIdentifier().ToString() << QString::number(p->GetPicType())
             << Time(p->GetModified()) << QString::number(IsTrue(p->IsDeleted()))
             << IdentOf(Db->GetFolders(), p->GetFolderId()).ToString()
             << IdentOf(Db->GetRoutes(), p->GetRouteId()).ToString()
             << Text(p->GetAttribute(QStringLiteral("Title"))) << Text(p->GetAttribute(QStringLiteral("GPS_Latitude")))
             << Text(p->GetAttribute(QStringLiteral("GPS_Longitude")));
        ComPtr<IOrvelaIntList> tags = p->GetTagIds();
        // The list may be null, which counts as no themes. Themes keep the order of the list, so a
        // change of order alone makes the line differ, unlike the members below, which are sorted.
        for (int i = 0; tags && i < tags->GetCount(); ++i)
            line << QStringLiteral("theme ") + IdentOf(Db->GetTags(), tags->GetItem(i)).ToString();
        if (p->GetPicType() == picMulti) {
            // The local album keeps no order of members (they follow their ids).
            QStringList members;
            ComPtr<IOrvelaPictures> children = p->GetChildren();
            for (ComPtr<IOrvelaPicture> m = children->First(); m; m = children->Next())
                members << QStringLiteral("member ") + m->GetIdentifier().ToString();
            members.sort();
            line << members;
        } else {
            // The content hash stands in for the path, so equal images in albums at different
            // places compare equal.
            line << QStringLiteral("image ") + Sha(p->GetImageFileNoPrompt()) << p->GetImageFormat();
        }
        Lines << line.join(u' ');
    }
}

// Every object of the album by identifier, with what the backup keeps of it.
inline QStringList Snapshot(IOrvelaDatabase* Db)
{
    QStringList lines;
    Tree<IOrvelaFolders, IOrvelaFolder>(QStringLiteral("folder"), Db->GetFolders(), lines);
    Tree<IOrvelaTags, IOrvelaTag>(QStringLiteral("theme"), Db->GetTags(), lines);
    Tree<IOrvelaRoutes, IOrvelaRoute>(QStringLiteral("route"), Db->GetRoutes(), lines);
    {
        ComPtr<IOrvelaRoutes> routes = Db->GetRoutes()->Clone(WordFalse);
        routes->GetFilter()->Clear();
        for (ComPtr<IOrvelaRoute> r = routes->First(); r; r = routes->Next()) {
            ComPtr<IOrvelaWaypoints> w = r->GetWaypoints();
            // The index is part of each line. The lines are sorted as text at the end, and without
            // the index the order of the waypoints in their route would be lost.
            for (int i = 0; w && i < w->GetCount(); ++i) {
                QString name, comment;
                double lat = 0, lon = 0, alt = 0;
                TDateTime time = 0;
                w->GetWaypoint(i, name, comment, lat, lon, alt, time);
                // Twelve significant digits are kept, so differences further down do not count:
                // one third is written as 0.333333333333.
                lines << QStringLiteral("waypoint %1 %2 %3 %4 %5 %6 %7 %8")
                             .arg(r->GetIdentifier().ToString())
                             .arg(i)
                             .arg(name, comment)
                             .arg(lat, 0, 'g', 12)
                             .arg(lon, 0, 'g', 12)
                             .arg(alt, 0, 'g', 12)
                             .arg(Time(time));
            }
        }
    }
    Tree<IOrvelaProjects, IOrvelaProject>(QStringLiteral("project"), Db->GetProjects(), lines);
    {
        ComPtr<IOrvelaMaps> maps = Db->GetMaps()->Clone(WordFalse);
        maps->GetFilter()->Clear();
        for (ComPtr<IOrvelaMap> m = maps->First(); m; m = maps->Next()) {
            QStringList files;
            // Hidden files are left out, since the filter does not ask for them. The iterator
            // promises no order, hence the sort after the loop.
            QDirIterator it(m->GetFilesFolder(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                // Only the bare name is kept, so a file that moves to another subfolder of the map
                // with the same content leaves the line unchanged.
                files << QFileInfo(f).fileName() + u'=' + Sha(f);
            }
            files.sort();
            lines << QStringLiteral("map %1 %2 %3 %4 %5")
                         .arg(m->GetIdentifier().ToString(), Time(m->GetModified()),
                              QString::number(IsTrue(m->IsRelative())), m->GetMapFile(), files.join(u','));
        }
    }
    {
        ComPtr<IOrvelaMedia> media = Db->GetMedia()->Clone(WordFalse);
        media->GetFilter()->Clear();
        for (ComPtr<IOrvelaMedium> m = media->First(); m; m = media->Next())
            // A medium's time is the restore's own.
            lines << QStringLiteral("medium %1 %2 %3 %4 %5")
                         .arg(m->GetIdentifier().ToString(), m->GetLabel(),
                              QString::number(m->GetUsedBytes()), QString::number(m->GetFreeBytes()),
                              Text(m->GetAttribute(QStringLiteral("Name"))));
    }
    // Both calls write lines that begin with "picture"; the deleted flag within each line tells
    // the two sets apart.
    Pictures(Db, Db->GetPictures(), lines);
    Pictures(Db, Db->GetDeletedPictures(), lines);
    {
        ComPtr<IOrvelaCompositions> all = Db->GetCompositions()->Clone(WordFalse);
        all->GetFilter()->Clear();
        for (ComPtr<IOrvelaComposition> c = all->First(); c; c = all->Next()) {
            QStringList line{QStringLiteral("presentation"), c->GetIdentifier().ToString(), Time(c->GetModified()),
                             Text(c->GetAttribute(QStringLiteral("Name")))};
            // Items are written in their stored order, so a presentation with the same items
            // rearranged gives a different line.
            for (int i = 0; i < c->GetItemCount(); ++i) {
                ComPtr<IOrvelaCompositionItem> item = c->GetItem(i);
                // A positive item type is itself a picture's id. It is written as 1 followed by
                // that picture's identifier, so type 57 does not show its number; zero or a
                // negative type is written as it is, followed by an empty text.
                line << QString::number(item->GetItemType() > 0 ? 1 : item->GetItemType())
                     << (item->GetItemType() > 0 ? IdentOf(Db->GetPictures(), item->GetItemType()).ToString()
                                                 : QString());
            }
            lines << line.join(u' ');
        }
    }
    // Makes the result independent of the order in which the collections deliver their objects.
    lines.sort();
    return lines;
}

// Readable failures: the lines that differ.
inline std::string Lines(const QStringList& L)
{
    return L.join(u'\n').toStdString();
}

} // namespace backuptest
