/*
 * Sorts dropped names into album files, which are opened, and the rest, which goes to the import.
 * DragOver answers while the drag is under way; Drop does the work once pending edits and the
 * slide show are settled. Both use the same test for album files, so a name is judged alike in
 * both.
 */
#include "app/ui/AlbumDrop.h"

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/ui/AlbumFormLogic.h"
#include "common/graphics/KorGraphics.h"

#include <QFileInfo>

void InitDropImportDefaults(TNewPictureDefaults& Defaults)
{
    Defaults = TNewPictureDefaults();
    Defaults.StorageMode = 255;
    Defaults.SaveFormat = ImageFormatJPEG;
    Defaults.Convert = false;
    Defaults.CreateFolders = Defaults.CreateThemes = Defaults.CreateRoutes = Defaults.CreateProjects = false;
    Defaults.FolderId = Defaults.RouteId = Defaults.ProjectId = 0;
    Defaults.ThemeIds.clear();
    Defaults.TitleMode = 0;
    Defaults.Title.clear();
    Defaults.DateMode = 0;
    Defaults.Date = 0;
    Defaults.Description.clear();
    Defaults.Keywords.clear();
}

bool TAlbumDrop::IsAlbumFile(const QString& Name) const
{
    const QString ext = QFileInfo(Name).suffix();
    // suffix() gives the part after the last dot without the dot, so the dot is put back:
    // trip.tar.gz is asked as .gz.
    return !ext.isEmpty() && GetDBServer()->IsAlbumFile(u'.' + ext);
}

bool TAlbumDrop::DragOver(const QStringList& Names)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    // Only imports need a writable album; an album file is accepted with none open.
    const bool writable = db && !IsTrue(db->IsReadOnly());
    // One acceptable name is enough for the whole drag.
    for (const QString& name : Names) {
        if (IsAlbumFile(name))
            return true;
        const QString ext = QFileInfo(name).suffix();
        if (writable && !ext.isEmpty() && GetKorGraphicManager()->IsExtensionRegistered(u'.' + ext))
            return true;
    }
    return false;
}

TImportEntries TAlbumDrop::SourcesOf(const QStringList& Names)
{
    TImportEntries sources;
    for (const QString& name : Names) {
        const bool folder = QFileInfo(name).isDir();
        sources.push_back(std::make_unique<TImportDataEntry>(folder ? idkFolder : idkFile, name, QString(), true));
    }
    return sources;
}

void TAlbumDrop::Drop(const QStringList& Names, bool Link, TAlbumImport& Import)
{
    logic_.CategoryTrees.ConfirmPendingEdits();
    logic_.CategoryTrees.StopSlideShow();
    QStringList imported;
    for (const QString& name : Names) {
        if (IsAlbumFile(name)) {
            // Album files open at once, in the order of the names, before the import of the others
            // starts.
            if (OpenAlbum)
                OpenAlbum(name);
        } else {
            imported << name;
        }
    }
    if (imported.isEmpty())
        return;
    TImportEntries sources = SourcesOf(imported);
    TNewPictureDefaults defaults;
    InitDropImportDefaults(defaults);
    if (Link)
        defaults.StorageMode = 1;
    Import.ImportSources(sources, defaults);
}
