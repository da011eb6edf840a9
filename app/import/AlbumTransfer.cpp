/*
 * Copies categories, maps, pictures and presentations from one album into another. CopyComplete
 * lists a whole source album and hands the lists to CopyItems, which does the copying for
 * selections as well. The nodes of these lists tie the steps together: each starts with a source
 * id and receives a target id once its copy exists, and later steps translate their references
 * through it. Therefore folders, themes and routes come first, then maps, projects, pictures and
 * finally presentations. A step that returns false stops the run and leaves what was already
 * written.
 */
#include "app/import/AlbumTransfer.h"

#include "app/import/SourceFiles.h"
#include "common/base/XGeoChecks.h"
#include "common/base/XValueText.h"
#include "controls/dialogs/Progress.h"
#include "model/KartivaMapIntf.h"
#include "model/OrvelaLists.h"
#include "model/OrvelaWriteBatch.h"
#include "model/presentation/MapEntries.h"
#include "platform/com/StdVCL.h"
#include "platform/rtl/ConfinedFiles.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <type_traits>

namespace {

// Runs the given work when the scope is left, be it by return, by cancelling or by an exception.
// It cannot be copied, because each copy would run the work once more.
template <class F>
class TFinally {
public:
    explicit TFinally(F Work) : work_(std::move(Work)) {}
    ~TFinally() { work_(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F work_;
};

const char* const SNotAssigned = "[Not Assigned]";
const char* const SPrepareImport = "Prepare import";

// Finds one object by id, or null. This replaces the collection's filter and restarts its walk, so
// it must not be called on a collection that a First/Next loop is still going through. The loops
// in this file gather their results in a vector first for that reason.
template <class TColl>
auto LookUp(const ComPtr<TColl>& Collection, int Id)
{
    ComPtr<IOrvelaFilter> filter = Collection->GetFilter();
    filter->Clear();
    filter->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Collection->First();
}

// Needed before a walk over everything, since a preceding LookUp leaves its filter on the
// collection.
template <class TColl>
void ClearFilter(const ComPtr<TColl>& Collection)
{
    Collection->GetFilter()->Clear();
}

// Asks for objects whose parent is Null, which is not the same as setting no condition: without
// it, nested objects would turn up beside their parents.
template <class TColl>
void TopLevelOnly(const ComPtr<TColl>& Collection)
{
    ComPtr<IOrvelaFilter> filter = Collection->GetFilter();
    filter->Clear();
    filter->SetProperty(QStringLiteral("Parent"), Variant::Null());
}

// Starts the second bar afresh for a new group of objects. The first bar counts the large steps of
// the run, the second the objects within one.
void SetMax2(TProgress* Progress, int Max)
{
    if (Progress) {
        Progress->SetMax(2, Max);
        Progress->SetPosition(2, 0);
    }
}

// Groups the writes of a run into the target's write batches, when the target offers them,
// committing after every BatchSize objects so that little waits in memory.
class TTargetBatch {
public:
    static constexpr int BatchSize = 100;
    // batch_ is null when the target offers no write batches. Begin then does nothing, open_ stays
    // false, and Written merely counts, so callers need not tell the two kinds of target apart.
    explicit TTargetBatch(IOrvelaDatabase* Target) : batch_(ComPtr<IOrvelaDatabase>(Target).As<IOrvelaWriteBatch>())
    {
        Begin();
    }
    // Finds an open batch only when Finish was not reached, that is after an exception. The batch
    // is still ended so that the objects written before the error are kept. An exception must not
    // leave the destructor while another one is on its way, as that would end the program.
    ~TTargetBatch()
    {
        if (!open_)
            return;
        try {
            batch_->EndWriteBatch();
        } catch (const Exception& E) {
            // Only on the way out of an error, which is the one the caller gets.
            qWarning("Album transfer: batch not written: %s", qUtf8Printable(E.Message()));
        }
    }
    TTargetBatch(const TTargetBatch&) = delete;
    TTargetBatch& operator=(const TTargetBatch&) = delete;

    // One object written.
    void Written()
    {
        // The first 99 objects only raise the count; the 100th ends the batch, and Finish sets the
        // count back to 0 before the next one begins.
        if (++written_ < BatchSize)
            return;
        Finish();
        Begin();
    }
    // Ends the running batch and lets its errors through to the caller. Calling it with nothing
    // open is harmless.
    void Finish()
    {
        written_ = 0;
        if (!open_)
            return;
        // Cleared before the call: if EndWriteBatch throws, the destructor must not end the same
        // batch a second time.
        open_ = false;
        batch_->EndWriteBatch();
    }

private:
    void Begin()
    {
        if (batch_) {
            batch_->BeginWriteBatch();
            open_ = true;
        }
    }
    ComPtr<IOrvelaWriteBatch> batch_;
    bool open_ = false;
    int written_ = 0;
};

} // namespace

// The state of one CopyItems call. The lists and the batch belong to CopyItems, which sets the
// pointers after construction and keeps what they point to alive while the steps run.
struct TAlbumTransferEngine::TRun {
    TAlbumTransferEngine& Engine;
    IOrvelaDatabase* Source;
    IOrvelaDatabase* Target;
    uint8_t Elements;
    TProgress* Progress;
    QString Step;
    // Looked up through copies so the albums' shared collections keep their filters.
    ComPtr<IOrvelaPictures> SrcPictures;
    ComPtr<IOrvelaFolders> SrcFolders;
    ComPtr<IOrvelaTags> SrcTags;
    ComPtr<IOrvelaRoutes> SrcRoutes;
    ComPtr<IOrvelaProjects> SrcProjects;
    ComPtr<IOrvelaMaps> SrcMaps;
    ComPtr<IOrvelaCompositions> SrcCompositions;
    TTargetBatch* Batch = nullptr;
    TIndexConversionList* MapList = nullptr;
    TPictureConversionList* PictureList = nullptr;
    // The "[Not Assigned]" category of each kind, made by MakeRoot. Pictures whose own category
    // was not copied are put here.
    ComPtr<IOrvelaFolder> NoFolder;
    ComPtr<IOrvelaTag> NoTheme;
    ComPtr<IOrvelaRoute> NoRoute;
    ComPtr<IOrvelaProject> NoProject;

    TRun(TAlbumTransferEngine& E, IOrvelaDatabase* S, IOrvelaDatabase* T, uint8_t El, TProgress* P)
        : Engine(E), Source(S), Target(T), Elements(El), Progress(P), SrcPictures(S->GetPictures()->Clone(false)),
          SrcFolders(S->GetFolders()->Clone(false)), SrcTags(S->GetTags()->Clone(false)),
          SrcRoutes(S->GetRoutes()->Clone(false)), SrcProjects(S->GetProjects()->Clone(false)),
          SrcMaps(S->GetMaps()->Clone(false)), SrcCompositions(S->GetCompositions()->Clone(false))
    {
    }

    // Both return false once the user has cancelled. Every caller passes that on, so one false
    // unwinds the whole run.
    bool Step2() { return Progress->StepIt(2); }
    bool Step1() { return Progress->StepIt(1); }
    void Describe(int Bar, const QString& Text) { Progress->SetDescription(Bar, Text); }
    void NotFound(const QString& What)
    {
        Engine.messages_.append(QStringLiteral("%1: %2").arg(Step, QStringLiteral("'%1'%2 not found.").arg(What, QString())));
    }

    // Creates the category that holds this run's copies, named with the import prefix, and below
    // it the "[Not Assigned]" one. Only the latter is handed back; CopyItems gets the root from it
    // through GetParent. Objects come locked from the collection and have to be unlocked once they
    // are filled.
    template <class TColl, class TObj>
    void MakeRoot(const ComPtr<TColl>& Collection, ComPtr<TObj>& NotAssigned)
    {
        ComPtr<TObj> root = Collection->AddNamed(Engine.prefix_);
        root->Unlock();
        NotAssigned = Collection->Add();
        NotAssigned->SetParent(root.Get());
        NotAssigned->SetAttribute(QStringLiteral("Name"), Variant(QString::fromLatin1(SNotAssigned)));
        NotAssigned->Unlock();
    }

    // Copies one category and then its children, because a child needs the finished parent object
    // for SetParent. TObj selects the extra parts at compile time: waypoints for routes, map
    // references and an option for projects.
    template <class TObj, class TColl>
    bool CopyCategory(TIndexConversionNode* Node, TObj* ParentCopy, const ComPtr<TColl>& SourceColl,
                      const ComPtr<TColl>& TargetColl)
    {
        ComPtr<TObj> source = LookUp(SourceColl, Node->SourceId());
        // A missing source is noted and the run goes on. Its children are left out too, and their
        // nodes get no target id, so pictures that point to them end up under "[Not Assigned]".
        if (!source) {
            NotFound(QString::number(Node->SourceId()));
            return Step2();
        }
        ComPtr<TObj> copy = TargetColl->Add();
        // The guard covers the early ways out, a cancel among the children or an exception. On the
        // normal path the copy is unlocked by hand further down.
        bool unlocked = false;
        TFinally unlock([&] {
            if (!unlocked)
                copy->Unlock();
        });
        Node->SetTargetId(copy->GetId());
        copy->SetParent(ParentCopy);
        Describe(2, VariantToDisplayText(source->GetAttribute(QStringLiteral("Name"))));
        if constexpr (std::is_same_v<TObj, IOrvelaProject>)
            copy->SetOption(QStringLiteral("SameBounding"), source->GetOption(QStringLiteral("SameBounding")));
        copy->SetAttribute(QStringLiteral("Name"), source->GetAttribute(QStringLiteral("Name")));
        copy->SetAttribute(QStringLiteral("Description"), source->GetAttribute(QStringLiteral("Description")));
        if constexpr (std::is_same_v<TObj, IOrvelaRoute>) {
            ComPtr<IOrvelaWaypoints> from = source->GetWaypoints();
            ComPtr<IOrvelaWaypoints> to = copy->GetWaypoints();
            to->BeginUpdate();
            // Closes the update also when a waypoint call throws, so the list does not stay in
            // update mode.
            TFinally endUpdate([&] { to->EndUpdate(); });
            const int count = from->GetCount();
            for (int i = 0; i < count; ++i) {
                QString name, comment;
                double latitude = 0, longitude = 0, altitude = 0;
                TDateTime time = 0;
                from->GetWaypoint(i, name, comment, latitude, longitude, altitude, time);
                // A point that is no position on Earth stays behind (an absent value, NaN, is
                // kept); the rest of the route comes along.
                QString fault = AltitudeFault(altitude);
                if (!std::isnan(latitude) && fault.isEmpty())
                    fault = LatitudeFault(latitude);
                if (!std::isnan(longitude) && fault.isEmpty())
                    fault = LongitudeFault(longitude);
                if (!fault.isEmpty()) {
                    // Points are numbered from 1 in the message, while the index i starts at 0.
                    Engine.messages_.append(QStringLiteral("%1: route '%2': waypoint %3 '%4' not copied: %5")
                                                .arg(Step, VariantToDisplayText(source->GetAttribute(QStringLiteral("Name"))))
                                                .arg(i + 1)
                                                .arg(name, fault));
                    continue;
                }
                to->Add(name, comment, latitude, longitude, altitude, time);
            }
        }
        if constexpr (std::is_same_v<TObj, IOrvelaProject>) {
            // Map ids of the source mean nothing in the target, so each is translated through the
            // map list. Maps that were not copied have no target id above 0 and drop out: a
            // project with maps 5 and 8, of which only 5 was copied, gets the new id of 5 alone.
            if (MapList) {
                ComPtr<IOrvelaIntList> sourceMaps = source->GetMapIds();
                ComPtr<IOrvelaIntList> targetMaps = copy->GetMapIds();
                for (int i = 0; i < sourceMaps->GetCount(); ++i)
                    if (TIndexConversionNode* map = MapList->FindRecursive(sourceMaps->GetItem(i)))
                        if (map->TargetId() > 0)
                            targetMaps->Add(map->TargetId());
            }
        }
        // The parent stays locked while its children are copied. A false from any of them leaves
        // at once, and the guard then unlocks the parent.
        if (Node->HasChildren()) {
            TIndexConversionList& children = Node->Children();
            for (int i = 0; i < children.Count(); ++i)
                if (!CopyCategory<TObj, TColl>(children.Items(i), copy.Get(), SourceColl, TargetColl))
                    return false;
        }
        // Set before the call, so that an Unlock that throws is not tried again by the guard.
        // Called here, its error can also reach the caller, which it could not from a destructor.
        unlocked = true;
        copy->Unlock();
        Batch->Written();
        return Step2();
    }

    // Copies a whole list of one kind below Root. A null list means that none were chosen; the
    // step then has no objects but still moves the first bar on.
    template <class TObj, class TColl>
    bool CopyTree(const QString& Caption, TIndexConversionList* List, TObj* Root, const ComPtr<TColl>& SourceColl,
                  const ComPtr<TColl>& TargetColl)
    {
        Step = Caption;
        Describe(1, Caption);
        Describe(2, QString());
        SetMax2(Progress, List ? List->CountAll() : 0);
        if (List)
            for (int i = 0; i < List->Count(); ++i)
                if (!CopyCategory<TObj, TColl>(List->Items(i), Root, SourceColl, TargetColl))
                    return false;
        return Step1();
    }

    // Copies one map in a fixed order: read the source's description, decide whether it may be
    // copied, copy the files, point the description at them, store it, then read the copy back and
    // rename it. A description that cannot be read throws and so ends the run, unlike a refused
    // file, which only leaves a message.
    bool CopyMap(TIndexConversionNode* Node, const ComPtr<IOrvelaMaps>& TargetMaps)
    {
        ComPtr<IOrvelaMap> source = LookUp(SrcMaps, Node->SourceId());
        if (!source)
            return Step2();
        Describe(2, source->GetMapFile());
        // The copy exists from here on, before the source was examined. Each way out must
        // therefore either delete it or leave it to the guard to unlock.
        ComPtr<IOrvelaMap> copy = TargetMaps->Add();
        bool deleted = false;
        TFinally unlock([&] {
            if (!deleted)
                copy->Unlock();
        });
        QString error;
        std::unique_ptr<TMapConfigReader> reader = TMapConfigReader::CreateFromAlbumMapReport(source.Get(), nullptr, error);
        if (!reader || reader->Failed || !reader->MapConfig)
            throw Exception(error);
        if (reader->MapConfig->Get_ReadOnly()) {
            copy->Delete();
            // Keeps the guard from unlocking a copy that has just been deleted.
            deleted = true;
            return Step2();
        }
        QStringList refused;
        // A refused file alone costs only that file and the map is still copied. If whole is true
        // nothing of the map is kept. Both cases are reported, with the difference added to the
        // message.
        const bool whole = MapRefusals(source.Get(), *reader, refused);
        const QString mapName = reader->MapSchema ? reader->MapSchema->Get_Name() : source->GetMapFile();
        for (const QString& why : refused)
            Engine.messages_.append(QStringLiteral("%1: map '%2': %3%4")
                                        .arg(Step, mapName, why, whole ? QStringLiteral("; the map is not copied")
                                                                       : QString()));
        if (whole) {
            copy->Delete();
            deleted = true;
            return Step2();
        }
        // Set only now that the map is certain to be copied. The nodes of maps skipped above keep
        // no target id, and projects leave those maps out.
        Node->SetTargetId(copy->GetId());
        const QString folder = copy->GetFilesFolder();
        reader->MapConfig->CopyMap(folder);
        // The files now lie side by side in the copy's folder. The description is made to
        // name them there, or its text would keep naming the source album's files.
        if (reader->MapSchema) {
            reader->MapSchema->Set_Directory(folder);
            const ComPtr<IXMLMapList> maps = reader->MapSchema->Get_MultiMap();
            for (int m = 0; m < maps->GetCount(); ++m)
                maps->Get_Item(m)->Set_Directory(folder);
        }
        // The list is shared with the adapter: GetMapFiles writes its names through the string
        // list interface, and they appear in names.
        auto names = std::make_shared<QStringList>();
        reader->MapConfig->GetMapFiles(folder, TStringsAdapter::Attach(names).Get());
        ComPtr<TOrvelaStringList> files = TOrvelaStringList::Create();
        for (const QString& name : *names)
            if (refused.isEmpty() || QFileInfo::exists(name)) // refused files were not copied
                files->Add(name);
        // Must follow the changes of directory above, because the text is built from the
        // description as it stands now.
        const QString text = reader->MapConfig->GetConfigString(folder);
        copy->SetOption(QStringLiteral("PrivateUse"), source->GetOption(QStringLiteral("PrivateUse")));
        copy->SetMapFile(QString(), text, files.Get());
        copy->SetScope(source->HasScope(), source->GetFirstDay(), source->GetLastDay());
        // Reads the stored copy back from the target. This shows that it can be opened there and
        // gives a description of its own to rename, so the source's name is not touched.
        std::unique_ptr<TMapConfigReader> own = TMapConfigReader::CreateFromAlbumMapReport(copy.Get(), nullptr, error);
        if (!own || own->Failed)
            throw Exception(error);
        const QString name = own->MapSchema ? own->MapSchema->Get_Name() : QString();
        RenameMapDescription(*own, Engine.prefix_ + u' ' + name);
        copy->Complete();
        Batch->Written();
        return Step2();
    }

    // Why files of a source map may not be read, each line naming the file and the reason.
    // True when the map cannot be copied at all: its files folder leads out of the album's
    // maps folder, or a file that is not directly in its folder is refused (the map's copy
    // would read that folder as it finds it).
    bool MapRefusals(IOrvelaMap* Map, TMapConfigReader& Reader, QStringList& Refused)
    {
        // The folder depends on how the map is kept: one with a stored configuration has its files
        // folder in the album, any other is found through its description's directory or, without
        // a description, through the path of its map file.
        QString folder;
        if (!Map->GetMapConfig().isEmpty()) {
            folder = Map->GetFilesFolder();
            const QString maps = Source->GetDirectory(dirMaps);
            // The map's own folder, also when the album passes it over as no real folder.
            const QString own = QDir::cleanPath(maps) + u'/' + Map->GetIdentifier().ToString();
            // If the map's folder is a link, the link's own path is checked and not the folder
            // reported by the album, so that the opening below meets the link itself.
            const QString below = platform::rtl::PathBelow(maps, QFileInfo(own).isSymLink() ? own : folder);
            if (!below.isEmpty()) {
                try {
                    // Opening the folder step by step beneath the maps folder is the whole check.
                    // The result is not used; what counts is whether EConfinedFile is thrown.
                    const platform::rtl::TFileHandle base = platform::rtl::OpenFolder(maps);
                    platform::rtl::OpenFolderBeneath(base.Get(), below, false);
                } catch (const platform::rtl::EConfinedFile& E) {
                    Refused << QStringLiteral("files folder '%1' %2").arg(below, E.Reason());
                    return true;
                }
            }
        } else if (Reader.MapSchema) {
            folder = Reader.MapSchema->Get_Directory();
        } else {
            folder = QFileInfo(Map->GetMapFile()).path();
        }
        if (folder.isEmpty())
            return false;
        bool whole = false;
        // Tile names that leave the folder by their text: the map module passes them over.
        QStringList tiles;
        if (Reader.MapSchema) {
            const ComPtr<IXMLMapList> maps = Reader.MapSchema->Get_MultiMap();
            for (int m = 0; m < maps->GetCount(); ++m) {
                const ComPtr<IXMLMap> map = maps->Get_Item(m);
                // Raster and vector tiles are judged by the same rule, so their names go into one
                // list.
                QStringList names;
                const ComPtr<IXMLRasterTileList> raster = map->Get_RasterTile();
                for (int t = 0; t < raster->GetCount(); ++t)
                    names << raster->Get_Item(t)->Get_RelFilePath();
                const ComPtr<IXMLVectorTileList> vector = map->Get_VectorTile();
                for (int t = 0; t < vector->GetCount(); ++t)
                    names << vector->Get_Item(t)->Get_RelFilePath();
                for (const QString& name : names) {
                    QString n = name;
                    // Backslashes become slashes so that names split the same way on every
                    // platform. "C:\a.png", "/a.png" and "t\..\a.png" are then refused, while
                    // "t\a.png" passes. Only a complete part ".." counts, so "a..b.png" is no
                    // reason for refusal.
                    n.replace(u'\\', u'/');
                    // Only the bare file name is remembered. It decides further down whether a
                    // refused path is called a tile or a file.
                    tiles << QFileInfo(n).fileName();
                    if (n.startsWith(u'/') || (n.size() > 1 && n[1] == u':') || n.split(u'/').contains(QStringLiteral("..")))
                        Refused << QStringLiteral("tile '%1' has a name that leads out of its folder").arg(name);
                }
            }
        }
        auto names = std::make_shared<QStringList>();
        Reader.MapConfig->GetMapFiles(folder, TStringsAdapter::Attach(names).Get());
        for (const QString& path : *names) {
            const QString below = platform::rtl::PathBelow(folder, path);
            const char* what = tiles.contains(QFileInfo(path).fileName()) ? "tile" : "file";
            // An empty answer means that the file may be read; otherwise it is the text for the
            // user.
            const QString why = FileRefusal(what, folder, path, true);
            if (why.isEmpty())
                continue;
            Refused << why;
            // With the folder maps/x, a refused maps/x/a.png costs that one file, but a refused
            // maps/x/t/a.png has "t/a.png" below the folder and rules out the map.
            if (below.isEmpty() || below.contains(u'/'))
                whole = true;
        }
        return whole;
    }

    void PictureFault(IOrvelaPicture* Source, const QString& Error)
    {
        Engine.messages_.append(QStringLiteral("%1: %2")
                                    .arg(Step, QStringLiteral("picture %1 '%2' incomplete: %3")
                                                   .arg(Source->GetId())
                                                   .arg(VariantToDisplayText(Source->GetAttribute(QStringLiteral("Title"))), Error)));
    }

    // Copies one picture, or a series together with its members. SeriesIds collects the new ids
    // for the series being built and is null for pictures at the top.
    bool CopyPicture(TPictureConversionNode* Node, IOrvelaIntList* SeriesIds, const ComPtr<IOrvelaPictures>& TargetPictures)
    {
        ComPtr<TOrvelaIntList> memberIds;
        if (Node->HasChildren() && Node->Members().Count() > 0) {
            // Members are copied before their series, because AddSeries takes the ids of pictures
            // that already exist in the target.
            memberIds = TOrvelaIntList::Create();
            TPictureConversionList& members = Node->Members();
            for (int i = 0; i < members.Count(); ++i)
                if (!CopyPicture(members.Items(i), memberIds.Get(), TargetPictures))
                    return false;
        }
        ComPtr<IOrvelaPicture> source = LookUp(SrcPictures, Node->SourceId());
        if (!source) {
            NotFound(QString::number(Node->SourceId()));
            return Step2();
        }
        const uint8_t type = source->GetPicType();
        ComPtr<IOrvelaPicture> copy;
        const bool series = type == 1;
        if (series) {
            // A series of which no member could be copied is not created. copy then stays null,
            // and only the progress moves on.
            if (memberIds && memberIds->GetCount() > 0)
                copy = TargetPictures->AddSeries(memberIds.Get());
        } else {
            copy = TargetPictures->Add(type);
            // Entered before the contents are copied, so a member that turns out incomplete still
            // belongs to its series.
            if (SeriesIds)
                SeriesIds->Add(copy->GetId());
        }
        Describe(2, VariantToDisplayText(source->GetAttribute(QStringLiteral("Title"))));
        if (!copy)
            return Step2();
        TFinally unlock([&] { copy->Unlock(); });
        Node->SetTargetId(copy->GetId());
        // A fault here leaves the copy incomplete; it is reported, not passed over.
        QStringList refused;
        // Errors while filling the copy turn into one message for this picture and the run goes
        // on. Creating the copy, Complete and the batch stand outside, so their errors end the
        // run.
        try {
            const bool categories = Elements & teDBCategories;
            if (!series) {
                // The node's folder counts only if categories are being copied and this one has a
                // target id; otherwise the picture goes under "[Not Assigned]". Route and project
                // follow the same rule. A series takes no categories itself, only its members do.
                copy->SetFolderId(categories && Node->Folder && Node->Folder->TargetId() > 0 ? Node->Folder->TargetId()
                                                                                              : NoFolder->GetId());
                ComPtr<IOrvelaIntList> themes = copy->GetTagIds();
                if (categories)
                    for (TIndexConversionNode* theme : Node->Themes())
                        if (theme->TargetId() > 0)
                            themes->Add(theme->TargetId());
                // A picture has a list of themes where the other kinds have a single id, so the
                // fallback is added only if no theme came through.
                if (themes->GetCount() == 0)
                    themes->Add(NoTheme->GetId());
                copy->SetRouteId(categories && Node->Route && Node->Route->TargetId() > 0 ? Node->Route->TargetId()
                                                                                          : NoRoute->GetId());
                copy->SetProjectId(categories && Node->Project && Node->Project->TargetId() > 0
                                       ? Node->Project->TargetId()
                                       : NoProject->GetId());
            }
            for (const char* name : {"Title", "Date", "Description"})
                copy->SetAttribute(QString::fromLatin1(name), source->GetAttribute(QString::fromLatin1(name)));
            // A position that is none on Earth stays behind; the album would refuse it.
            const Variant latitude = source->GetAttribute(QStringLiteral("GPS_Latitude"));
            const Variant longitude = source->GetAttribute(QStringLiteral("GPS_Longitude"));
            // Latitude and longitude are judged as a pair, and a fault in either keeps both back,
            // so the copy never holds half a position.
            const QString fault = PositionAttributeFault(latitude, longitude);
            if (fault.isEmpty()) {
                copy->SetAttribute(QStringLiteral("GPS_Latitude"), latitude);
                copy->SetAttribute(QStringLiteral("GPS_Longitude"), longitude);
            } else {
                refused << QStringLiteral("position not copied: %1").arg(fault);
            }
            copy->GetKeywords()->Assign(source->GetKeywords().Get());
            if (!series) {
                for (const char* name : {"Marked", "ImageFilter"})
                    copy->SetAttribute(QString::fromLatin1(name), source->GetAttribute(QString::fromLatin1(name)));
                // Files are read below their folders only; without its image the copy takes
                // none, without its original or sound note it takes the rest.
                const QString image = SourceFileRefusal(Source, source.Get(), TSourceFileKind::Image);
                if (image.isEmpty()) {
                    for (const TSourceFileKind kind : {TSourceFileKind::Original, TSourceFileKind::SoundNote}) {
                        const QString why = SourceFileRefusal(Source, source.Get(), kind);
                        if (!why.isEmpty())
                            refused << why;
                    }
                    copy->CopyFilesFrom(source.Get());
                } else {
                    refused << image;
                }
            }
        } catch (const Exception& E) {
            // The silent abort: the album has shown its error already.
            refused << (E.Message().isEmpty() ? QStringLiteral("the album reported an error") : E.Message());
        } catch (const std::exception& E) {
            refused << QString::fromLocal8Bit(E.what());
        }
        // The reasons gathered for one picture are joined, so it takes up a single message even if
        // several things were refused.
        if (!refused.isEmpty())
            PictureFault(source.Get(), refused.join(QStringLiteral("; ")));
        if (!series)
            copy->Complete();
        Batch->Written();
        return Step2();
    }

    // Copies one presentation with its settings per module and then its items in order. The new
    // name carries the import prefix, because presentations have no common root category that
    // would mark them as imported.
    bool CopyComposition(IOrvelaComposition* Source, const ComPtr<IOrvelaCompositions>& TargetCompositions)
    {
        const QString name = VariantToDisplayText(Source->GetAttribute(QStringLiteral("Name")));
        Describe(2, name);
        ComPtr<IOrvelaComposition> copy = TargetCompositions->AddNamed(Engine.prefix_ + u' ' + name);
        TFinally unlock([&] { copy->Unlock(); });
        copy->SetAttribute(QStringLiteral("Description"), Source->GetAttribute(QStringLiteral("Description")));
        ComPtr<TOrvelaIntList> modules = TOrvelaIntList::Create();
        Source->GetConfigModules(modules.Get());
        for (int i = 0; i < modules->GetCount(); ++i)
            copy->SetConfig(modules->GetItem(i), Source->GetConfig(modules->GetItem(i)));
        const int count = Source->GetItemCount();
        for (int i = 0; i < count; ++i) {
            ComPtr<IOrvelaCompositionItem> item = Source->GetItem(i);
            int type = item->GetItemType();
            // A type above 0 is the id of a picture and has to be translated; other values are
            // taken over as they stand. If picture 12 was copied as 40, its item is added with 40.
            // An item whose picture has no copy is left out and the rest of the presentation goes
            // on.
            if (type > 0) {
                TPictureConversionNode* node = PictureList->FindRecursive(type);
                if (!node || node->TargetId() <= 0)
                    continue;
                type = node->TargetId();
            }
            ComPtr<IOrvelaCompositionItem> newItem = copy->AddItem(type);
            ComPtr<TOrvelaIntList> itemModules = TOrvelaIntList::Create();
            item->GetConfigModules(itemModules.Get());
            for (int m = 0; m < itemModules->GetCount(); ++m)
                newItem->SetConfig(itemModules->GetItem(m), item->GetConfig(itemModules->GetItem(m)));
        }
        Batch->Written();
        return Step2();
    }

    // Pictures shown in presentations come along, a series member with its series.
    bool CollectShownPictures()
    {
        // Runs before anything is copied and only extends the picture list, so that the picture
        // step later brings along what the presentations need.
        Describe(1, QString::fromLatin1(SPrepareImport));
        Describe(2, QString::fromLatin1(SPrepareImport));
        ClearFilter(SrcCompositions);
        int count = 0;
        ComPtr<IOrvelaComposition> composition = SrcCompositions->FirstEx(count);
        SetMax2(Progress, count);
        std::vector<ComPtr<IOrvelaComposition>> all;
        for (; composition; composition = SrcCompositions->Next())
            all.push_back(composition);
        for (const ComPtr<IOrvelaComposition>& c : all) {
            for (int i = 0; i < c->GetItemCount(); ++i) {
                const int type = c->GetItem(i)->GetItemType();
                if (type <= 0 || PictureList->Find(type))
                    continue;
                bool isMember = false;
                // A picture already listed as a member of a series must not be added again at the
                // top, or it would be copied twice.
                for (int n = 0; n < PictureList->Count() && !isMember; ++n) {
                    TPictureConversionNode* top = PictureList->Items(n);
                    isMember = top->HasChildren() && top->Members().Find(type);
                }
                if (isMember)
                    continue;
                // A member is replaced by its series, which is then the object to be listed.
                ComPtr<IOrvelaPicture> picture = LookUp(SrcPictures, type);
                if (picture && picture->GetParentId() > 0)
                    picture = LookUp(SrcPictures, picture->GetParentId());
                if (!picture)
                    continue;
                // The series may already be listed with some of its members. If node 20 holds 21
                // and the presentation shows 22, node 20 is reused and gains 22 along with any
                // other member still missing.
                TPictureConversionNode* node = PictureList->Find(picture->GetId());
                if (!node)
                    node = PictureList->Add(picture->GetId());
                ComPtr<IOrvelaPictures> children = picture->GetChildren();
                ClearFilter(children);
                std::vector<int> memberIds;
                for (ComPtr<IOrvelaPicture> m = children->First(); m; m = children->Next())
                    memberIds.push_back(m->GetId());
                for (int id : memberIds)
                    if (!node->Members().Find(id))
                        node->Members().Add(id);
            }
            if (!Step2())
                return false;
        }
        return Step1();
    }
};

// An empty clock falls back to the system time. Handing in another one fixes the time that appears
// in the import prefix.
TAlbumTransferEngine::TAlbumTransferEngine(TClock Clock) : clock_(std::move(Clock))
{
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTime(); };
}

// Copies what Elements asks for out of the given lists. A null list stands for nothing chosen of
// that kind. The target ids are written into the lists passed in, so the caller can see afterwards
// which objects were copied. The result is false after a cancel; faults that did not stop the run
// are in messages_.
bool TAlbumTransferEngine::CopyItems(IOrvelaDatabase* Source, IOrvelaDatabase* Target,
                                     TPictureConversionList* Pictures, TIndexConversionList* Themes,
                                     TIndexConversionList* Folders, TIndexConversionList* Routes,
                                     TIndexConversionList* Projects, TIndexConversionList* Maps, uint8_t Elements,
                                     TProgress* Progress)
{
    messages_.clear();
    int max = 0;
    if (Elements & teDBCategories)
        max += 4;
    // Maps take two steps: gathering the ones used by projects, then copying.
    if (Elements & (teDBAlbumMaps | teDBProjectMaps))
        max += 2;
    if (Elements & (teDBPictures | teDBPresentations))
        max += 1;
    if (Elements & teDBPresentations)
        max += 1;
    if ((Elements & teDBCategories) && (Elements & teDBPresentations))
        max += 1;
    Progress->SetMax(1, max);
    Progress->SetPosition(1, 0);
    // One text for the whole run, made once, so that roots, maps and presentations carry the same
    // mark even if the copying lasts longer than a minute.
    prefix_ = QStringLiteral("[Import") + QStringLiteral(" %1]").arg(clock_().toString(QStringLiteral("yyyy-MM-dd hh:mm")));

    TRun run(*this, Source, Target, Elements, Progress);
    // Stands in for a missing picture list, because the pictures shown in presentations must be
    // entered somewhere.
    TPictureConversionList ownPictures;
    run.PictureList = Pictures ? Pictures : &ownPictures;
    run.MapList = Maps;

    // The copies reach the target in batches where it offers them; what was written
    // stays after Cancel and after an error, as without batches.
    TTargetBatch batch(Target);
    run.Batch = &batch;
    // Held in a lambda so that each return false, from whatever depth, leads to the same end of
    // the batch below.
    auto steps = [&]() -> bool {
        if (Elements & (teDBCategories | teDBPresentations))
            if (!run.CollectShownPictures())
                return false;

        ComPtr<IOrvelaFolders> folders = Target->GetFolders();
        ComPtr<IOrvelaTags> tags = Target->GetTags();
        ComPtr<IOrvelaRoutes> routes = Target->GetRoutes();
        ComPtr<IOrvelaProjects> projects = Target->GetProjects();
        // Roots for all four kinds are made whatever Elements says: even when only pictures are
        // copied, they need the "[Not Assigned]" categories.
        run.MakeRoot(folders, run.NoFolder);
        run.MakeRoot(tags, run.NoTheme);
        run.MakeRoot(routes, run.NoRoute);
        run.MakeRoot(projects, run.NoProject);
        // The roots are the "[Not Assigned]" categories' parents.
        ComPtr<IOrvelaFolder> folderRoot = run.NoFolder->GetParent();
        ComPtr<IOrvelaTag> themeRoot = run.NoTheme->GetParent();
        ComPtr<IOrvelaRoute> routeRoot = run.NoRoute->GetParent();
        ComPtr<IOrvelaProject> projectRoot = run.NoProject->GetParent();

        if (Elements & teDBCategories) {
            if (!run.CopyTree<IOrvelaFolder>(QStringLiteral("Folders"), Folders, folderRoot.Get(), run.SrcFolders, folders))
                return false;
            if (!run.CopyTree<IOrvelaTag>(QStringLiteral("Themes"), Themes, themeRoot.Get(), run.SrcTags, tags))
                return false;
            if (!run.CopyTree<IOrvelaRoute>(QStringLiteral("Routes"), Routes, routeRoot.Get(), run.SrcRoutes, routes))
                return false;
        }
        if (Elements & (teDBAlbumMaps | teDBProjectMaps)) {
            run.Step = QStringLiteral("Maps");
            run.Describe(1, run.Step);
            run.Describe(2, QString());
            TIndexConversionList ownMaps;
            TIndexConversionList* mapList = Maps ? Maps : &ownMaps;
            run.MapList = mapList;
            // Adds the maps used by the chosen projects. This applies only when categories are
            // copied too, as the projects themselves are left out otherwise.
            if ((Elements & teDBProjectMaps) && (Elements & teDBCategories) && Projects) {
                SetMax2(Progress, Projects->CountAll());
                // A std::function, because the lambda calls itself for the projects' children. It
                // returns false on cancel.
                std::function<bool(TIndexConversionList&)> collect = [&](TIndexConversionList& List) {
                    for (int i = 0; i < List.Count(); ++i) {
                        TIndexConversionNode* node = List.Items(i);
                        if (ComPtr<IOrvelaProject> project = LookUp(run.SrcProjects, node->SourceId())) {
                            ComPtr<IOrvelaIntList> ids = project->GetMapIds();
                            for (int m = 0; m < ids->GetCount(); ++m)
                                if (!mapList->Find(ids->GetItem(m)))
                                    mapList->Add(ids->GetItem(m));
                        }
                        if (!run.Step2())
                            return false;
                        if (node->HasChildren() && !collect(node->Children()))
                            return false;
                    }
                    return true;
                };
                if (!collect(*Projects))
                    return false;
            }
            if (!run.Step1())
                return false;
            SetMax2(Progress, mapList->CountAll());
            ComPtr<IOrvelaMaps> maps = Target->GetMaps();
            for (int i = 0; i < mapList->Count(); ++i)
                if (!run.CopyMap(mapList->Items(i), maps))
                    return false;
            if (!run.Step1())
                return false;
            // ownMaps ends with this block, so the pointer to it must not be kept.
            if (!Maps)
                run.MapList = nullptr;
        }
        // Kept apart from the other categories because projects refer to maps, whose target ids
        // are set only by the step above.
        if ((Elements & teDBCategories) && Projects && Projects->Count() > 0)
            if (!run.CopyTree<IOrvelaProject>(QStringLiteral("Projects"), Projects, projectRoot.Get(), run.SrcProjects,
                                              projects))
                return false;
        if (Elements & teDBPictures) {
            run.Step = QStringLiteral("Pictures");
            run.Describe(1, run.Step);
            run.Describe(2, QString());
            SetMax2(Progress, run.PictureList->CountAll());
            ComPtr<IOrvelaPictures> pictures = Target->GetPictures();
            for (int i = 0; i < run.PictureList->Count(); ++i)
                if (!run.CopyPicture(run.PictureList->Items(i), nullptr, pictures))
                    return false;
            if (!run.Step1())
                return false;
        }
        // Comes last, since its items need the target ids that CopyPicture has set.
        if (Elements & teDBPresentations) {
            run.Step = QStringLiteral("Presentations");
            run.Describe(1, run.Step);
            run.Describe(2, QString());
            ClearFilter(run.SrcCompositions);
            int count = 0;
            std::vector<ComPtr<IOrvelaComposition>> all;
            for (ComPtr<IOrvelaComposition> c = run.SrcCompositions->FirstEx(count); c; c = run.SrcCompositions->Next())
                all.push_back(c);
            SetMax2(Progress, static_cast<int>(all.size()));
            ComPtr<IOrvelaCompositions> compositions = Target->GetCompositions();
            for (const ComPtr<IOrvelaComposition>& c : all)
                if (!run.CopyComposition(c.Get(), compositions))
                    return false;
            if (!run.Step1())
                return false;
        }
        return true;
    };
    const bool done = steps();
    // Reached after success and after a cancel alike, so the last incomplete batch is written in
    // both cases. After an exception the destructor of batch does this.
    batch.Finish();
    return done;
}

// Prepares a complete copy: it lists the source's objects and links each picture to its
// categories. Pictures have to be listed first, as the category walk looks for their nodes.
bool TAlbumTransferEngine::CopyComplete(IOrvelaDatabase* Source, IOrvelaDatabase* Target, uint8_t Elements,
                                        TProgress* Progress)
{
    auto step1 = [&] {
        if (Progress)
            Progress->StepIt(1);
    };
    auto step2 = [&] {
        if (Progress)
            Progress->StepIt(2);
    };
    auto describe = [&](const char* Text) {
        if (Progress)
            Progress->SetDescription(1, QString::fromUtf8(Text));
    };
    // The preparation has its own count on the first bar: pictures 1, the four kinds of category
    // 4, maps 1. CopyItems sets the bar anew for the copying.
    if (Progress) {
        int max = 0;
        if (Elements & teDBPictures)
            max += 1;
        if (Elements & teDBCategories)
            max += 4;
        if (Elements & (teDBAlbumMaps | teDBProjectMaps))
            max += 1;
        Progress->SetMax(1, max);
        Progress->SetPosition(1, 0);
    }
    std::unique_ptr<TPictureConversionList> pictures;
    // Indexed by kind: 0 folders, 1 themes, 2 routes, 3 projects. The same numbers are used in
    // refer and walk.
    std::unique_ptr<TIndexConversionList> lists[4];
    std::unique_ptr<TIndexConversionList> maps;

    ComPtr<IOrvelaPictures> srcPictures = Source->GetPictures()->Clone(false);
    // Lists the members of a series below its node. Ids already present are passed over.
    auto members = [&](IOrvelaPicture* Series, TPictureConversionNode* Node) {
        ComPtr<IOrvelaPictures> children = Series->GetChildren();
        ClearFilter(children);
        std::vector<int> ids;
        for (ComPtr<IOrvelaPicture> m = children->First(); m; m = children->Next())
            ids.push_back(m->GetId());
        for (int id : ids)
            if (!Node->Members().Find(id))
                Node->Members().Add(id);
    };
    if (Elements & teDBPictures) {
        describe("Vorbereiten: Aufnahmen");
        step1();
        pictures = std::make_unique<TPictureConversionList>();
        // Members of a series are left out here and come in below their series; listed at the top
        // as well, they would be copied twice.
        TopLevelOnly(srcPictures);
        int count = 0;
        // Ids and types are stored first, because the LookUp below changes the filter of the same
        // collection.
        std::vector<std::pair<int, int>> found;
        for (ComPtr<IOrvelaPicture> p = srcPictures->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                             nullptr, nullptr);
             p; p = srcPictures->Next())
            found.emplace_back(p->GetId(), p->GetPicType());
        SetMax2(Progress, static_cast<int>(found.size()));
        for (const auto& [id, type] : found) {
            step2();
            TPictureConversionNode* node = pictures->Add(id);
            if (type == 1)
                if (ComPtr<IOrvelaPicture> series = LookUp(srcPictures, id))
                    members(series.Get(), node);
        }
    }
    if (Elements & teDBCategories) {
        // A category's pictures get its reference; a series picture passes it to its members.
        auto refer = [&](ComPtr<IOrvelaPictures> Own, int Kind, TIndexConversionNode* Category) {
            // Without a picture list there is nothing to link, and the categories are copied on
            // their own.
            if (!pictures)
                return;
            ClearFilter(Own);
            std::vector<std::pair<int, int>> found;
            for (ComPtr<IOrvelaPicture> p = Own->First(); p; p = Own->Next())
                found.emplace_back(p->GetId(), p->GetPicType());
            // Stores a pointer to the category's node and not an id, because the target id is not
            // known before the copying. The category lists must therefore live until CopyItems is
            // done. A picture can gather several themes, but has one folder, route and project.
            auto set = [&](TPictureConversionNode* N) {
                switch (Kind) {
                case 0: N->Folder = Category; break;
                case 1: N->Themes().push_back(Category); break;
                case 2: N->Route = Category; break;
                default: N->Project = Category; break;
                }
            };
            for (const auto& [id, type] : found) {
                TPictureConversionNode* node = pictures->FindRecursive(id);
                if (!node)
                    continue;
                // CopyPicture gives no categories to a series, so the link goes to the members:
                // with series 20 in a folder, its members 21 and 22 receive the folder and node 20
                // stays without.
                if (type == 1 && node->HasChildren()) {
                    for (int i = 0; i < node->Members().Count(); ++i)
                        set(node->Members().Items(i));
                } else {
                    set(node);
                }
            }
        };
        // One walk for all four kinds; Kind chooses the list to fill and the link to set. It works
        // on a clone, so the filter for the top level does not touch the album's shared
        // collection.
        auto walk = [&](auto Collection, int Kind, const char* Caption) {
            describe(Caption);
            step1();
            lists[Kind] = std::make_unique<TIndexConversionList>();
            auto clone = Collection->Clone(false);
            TopLevelOnly(clone);
            int count = 0;
            using TObjPtr = decltype(clone->First());
            std::vector<TObjPtr> tops;
            for (TObjPtr c = clone->FirstEx(count); c; c = clone->Next())
                tops.push_back(c);
            SetMax2(Progress, static_cast<int>(tops.size()));
            // Links the pictures of one category, then goes down into its children, adding a node
            // for each. A std::function, because it calls itself.
            std::function<void(TObjPtr, TIndexConversionNode*)> subtree = [&](TObjPtr Category,
                                                                              TIndexConversionNode* Node) {
                refer(Category->GetPictures(), Kind, Node);
                auto children = Category->GetChildren();
                ClearFilter(children);
                std::vector<TObjPtr> kids;
                for (TObjPtr k = children->First(); k; k = children->Next())
                    kids.push_back(k);
                for (const TObjPtr& k : kids)
                    subtree(k, Node->Children().Add(k->GetId()));
            };
            for (const TObjPtr& top : tops) {
                step2();
                subtree(top, lists[Kind]->Add(top->GetId()));
            }
        };
        walk(Source->GetFolders(), 0, "Vorbereiten: Ordner");
        walk(Source->GetTags(), 1, "Vorbereiten: Themen");
        walk(Source->GetRoutes(), 2, "Vorbereiten: Routen");
        walk(Source->GetProjects(), 3, "Vorbereiten: Projekte");
    }
    if (Elements & (teDBAlbumMaps | teDBProjectMaps)) {
        describe("Vorbereiten: Karten");
        step1();
        maps = std::make_unique<TIndexConversionList>();
        ComPtr<IOrvelaMaps> srcMaps = Source->GetMaps()->Clone(false);
        ClearFilter(srcMaps);
        int count = 0;
        std::vector<ComPtr<IOrvelaMap>> all;
        for (ComPtr<IOrvelaMap> m = srcMaps->FirstEx(count); m; m = srcMaps->Next())
            all.push_back(m);
        SetMax2(Progress, static_cast<int>(all.size()));
        for (const ComPtr<IOrvelaMap>& m : all) {
            step2();
            // Maps marked for private use stay out of the list. They get no target id, and a
            // copied project loses its reference to them.
            if (!m->GetOption(QStringLiteral("PrivateUse")).AsBoolean())
                maps->Add(m->GetId());
        }
    }
    // CopyItems takes themes before folders, so list 1 is passed ahead of list 0. Lists of
    // elements that were not asked for are still null.
    return CopyItems(Source, Target, pictures.get(), lists[1].get(), lists[0].get(), lists[2].get(), lists[3].get(),
                     maps.get(), Elements, Progress);
}

bool TAlbumTransferEngine::CopyCompleteAlbum(IOrvelaDatabase* Source, IOrvelaDatabase* Target, TProgress* Progress,
                                             bool)
{
    // The elements come from run_, which has to be set before this call.
    return CopyComplete(Source, Target, run_->Elements, Progress);
}

bool TAlbumTransferEngine::CopyAlbumItems(IOrvelaDatabase* Source, IOrvelaDatabase* Target, int, TProgress* Progress,
                                          bool, const TAlbumTransferLists&)
{
    // With no selection all lists are null; presentations, if asked for, still come along with the
    // pictures they show.
    if (!run_->Selection)
        return CopyItems(Source, Target, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, run_->Elements,
                         Progress);
    // A reference, so the target ids land in the selection held by run_ and not in a copy of it.
    TAlbumTransferSelection& s = *run_->Selection;
    return CopyItems(Source, Target, &s.Pictures, &s.Themes, &s.Folders, &s.Routes, &s.Projects, &s.Maps,
                     run_->Elements, Progress);
}
