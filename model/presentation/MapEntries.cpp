/*
 * Turns the maps of an album or a project into lists of entries, finds single entries, picks the
 * map that suits an area and writes a renamed description back. Entries come from a replaceable
 * factory; the sorter and the error reporter are held the same way, in statics shared by all
 * calls. Loading a list skips a map that fails and sorts at the end, while the look-ups of a
 * single entry let the factory's error through to the caller. Searches by id or GUID set a filter
 * on the album's collection and take the first hit.
 */
#include "model/presentation/MapEntries.h"

#include "common/base/XValueText.h"
#include "model/OrvelaLists.h"

#include <QFileInfo>

namespace {

// A static inside a function is built at first use, so a setter may run during the start-up of
// another unit without finding it unbuilt. The two below work alike.
TMapEntryFactory& EntryFactory()
{
    static TMapEntryFactory Factory;
    return Factory;
}
TMapEntrySorter& EntrySorter()
{
    static TMapEntrySorter Sorter;
    return Sorter;
}
TMapErrorReporter& ErrorReporter()
{
    static TMapErrorReporter Reporter;
    return Reporter;
}

ComPtr<IMapEntry> MakeEntry(IOrvelaMap* Map, IMapController* Controller)
{
    // Raised as a failed assertion because AppendEntry passes that kind on instead of treating it
    // as one more map that won't open.
    if (!EntryFactory())
        throw EAssertionFailed(QStringLiteral("No map entry factory"));
    return EntryFactory()(Map, Controller);
}

// A failing map is reported and skipped; the silent abort skips it without a message.
void AppendEntry(TMapEntryList& Target, IOrvelaMap* Map, IMapController* Controller)
{
    try {
        // The factory may also answer null, which adds nothing to the list.
        if (ComPtr<IMapEntry> Entry = MakeEntry(Map, Controller))
            Target.append(Entry);
    } catch (const EAbort&) {
    } catch (const EAssertionFailed&) {
        // Handlers are tried in order, so this one must stand before the general one. Otherwise a
        // missing factory would be reported once for each map and end in an empty list.
        throw;
    } catch (const Exception& E) {
        if (ErrorReporter())
            ErrorReporter()(E);
        else
            qWarning("Map skipped: %s", qUtf8Printable(E.Message()));
    }
}

void Sort(TMapEntryList& List)
{
    if (EntrySorter())
        EntrySorter()(List);
}

ComPtr<IOrvelaProject> FindProject(IOrvelaDatabase* Album, int Id)
{
    ComPtr<IOrvelaProjects> Projects = Album->GetProjects();
    if (!Projects)
        return nullptr;
    // Conditions left from an earlier search would narrow this one, so the filter is emptied
    // before the id is set.
    Projects->GetFilter()->Clear();
    Projects->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Projects->First();
}

ComPtr<IOrvelaMap> FindMap(IOrvelaDatabase* Album, const QString& Property, const Variant& Value)
{
    ComPtr<IOrvelaMaps> Maps = Album->GetMaps();
    if (!Maps)
        return nullptr;
    Maps->GetFilter()->Clear();
    Maps->GetFilter()->SetProperty(Property, Value);
    ComPtr<IOrvelaMap> Map = Maps->First();
    // Cleared only after First has run, since that call depends on the filter; the collection is
    // left without a condition.
    Maps->GetFilter()->Clear();
    return Map;
}

// Two album maps are compared as objects. If either side has none, the file names decide, and here
// case counts, unlike in FindMapEntryByFileName.
bool IsExcluded(IMapEntry* Entry, const TMapConfigReader* Exclude)
{
    if (!Exclude)
        return false;
    ComPtr<IOrvelaMap> Map = Entry->GetAlbumMap();
    if (Map && Exclude->AlbumMap)
        return Map.Get() == Exclude->AlbumMap.Get();
    return Entry->GetFileName() == Exclude->MapFile;
}

// The product of the side lengths in the box's own units, not a true surface; it serves only to
// rank maps against each other.
double BoxArea(const TMapBox& Box)
{
    return (Box.maxX - Box.minX) * (Box.maxY - Box.minY);
}

} // namespace

void SetMapEntryFactory(TMapEntryFactory Factory)
{
    EntryFactory() = std::move(Factory);
}

void SetMapEntrySorter(TMapEntrySorter Sorter)
{
    EntrySorter() = std::move(Sorter);
}

void SetMapErrorReporter(TMapErrorReporter Reporter)
{
    ErrorReporter() = std::move(Reporter);
}

ComPtr<IMapEntry> CreateAlbumMapEntry(IOrvelaMap* AlbumMap, IMapController* Controller)
{
    return MakeEntry(AlbumMap, Controller);
}

void LoadAlbumMapEntries(IOrvelaDatabase* Album, TMapEntryList* Target, IMapController* MapController)
{
    if (!Album || !Target)
        return;
    // Cleared only after the null checks: without an album the caller's list stays as it was.
    Target->clear();
    ComPtr<IOrvelaMaps> Maps = Album->GetMaps();
    if (Maps) {
        Maps->GetFilter()->Clear();
        for (ComPtr<IOrvelaMap> Map = Maps->First(); Map; Map = Maps->Next()) {
            const Variant Private = Map->GetOption(QStringLiteral("PrivateUse"));
            // An option that was never set arrives empty or null and counts as not private, so
            // only a real value is converted.
            if (!Private.IsEmpty() && !Private.IsNull() && Private.AsBoolean())
                continue;
            AppendEntry(*Target, Map.Get(), MapController);
        }
    }
    Sort(*Target);
}

void LoadProjectMapEntries(IOrvelaDatabase* Album, int ProjectId, TMapEntryList* Target,
                           IMapController* MapController)
{
    // A negative id leaves the list untouched, whereas an id without a project empties it.
    if (!Album || !Target || ProjectId < 0)
        return;
    Target->clear();
    if (ComPtr<IOrvelaProject> Project = FindProject(Album, ProjectId)) {
        ComPtr<IOrvelaIntList> Ids = Project->GetMapIds();
        // A project without an id list yields no entries, and an id whose map the album doesn't
        // hold is passed over.
        for (int i = 0; Ids && i < Ids->GetCount(); ++i)
            if (ComPtr<IOrvelaMap> Map = FindMap(Album, QStringLiteral("Identifier"), Variant(int32_t(Ids->GetItem(i)))))
                AppendEntry(*Target, Map.Get(), MapController);
    }
    Sort(*Target);
}

void FindMapEntryByFileName(const QString& FileName, const TMapEntryList& List, ComPtr<IMapEntry>& Entry)
{
    // Emptied first, so a miss gives null and not the entry of an earlier search.
    Entry = nullptr;
    for (const ComPtr<IMapEntry>& Candidate : List)
        if (Candidate && Candidate->GetFileName().compare(FileName, Qt::CaseInsensitive) == 0) {
            Entry = Candidate;
            return;
        }
}

void GetMapEntryById(int ProjectId, int MapId, IOrvelaDatabase* Album, ComPtr<IMapEntry>& Entry)
{
    Entry = nullptr;
    if (!Album)
        return;
    // Map id 0 stands for the project's own map: the first id in its list or, if that is empty, in
    // the list of the nearest parent that has one. If project 7 has no maps and its parent lists
    // 12 and 15, map 12 is taken. When no parent has any, the search below runs with 0.
    if (MapId == 0) {
        ComPtr<IOrvelaProject> Project = FindProject(Album, ProjectId);
        while (Project) {
            ComPtr<IOrvelaIntList> Ids = Project->GetMapIds();
            if (Ids && Ids->GetCount() > 0) {
                MapId = Ids->GetItem(0);
                break;
            }
            Project = Project->GetParent();
        }
    }
    if (ComPtr<IOrvelaMap> Map = FindMap(Album, QStringLiteral("Identifier"), Variant(int32_t(MapId))))
        Entry = MakeEntry(Map.Get(), nullptr);
}

void GetMapEntryByUuid(const Guid& Identifier, IOrvelaDatabase* Album, ComPtr<IMapEntry>& Entry)
{
    Entry = nullptr;
    if (!Album)
        return;
    // The GUID is looked up as text, in the form ToString gives it.
    if (ComPtr<IOrvelaMap> Map = FindMap(Album, QStringLiteral("UUID"), Variant(Identifier.ToString())))
        Entry = MakeEntry(Map.Get(), nullptr);
}

void FindBestMapForArea(const TMapEntryList& First, const TMapEntryList& Second, const TMapBox& Area,
                        ComPtr<IMapEntry>& Entry, const TMapConfigReader* Exclude)
{
    Entry = nullptr;
    // Walks First, then Second; a candidate must be strictly better, so earlier entries
    // (and the first list) win ties.
    auto Walk = [&](auto&& Score, double Start, bool Lower) {
        // Start has to be beaten too: 1.7e308 where the smallest value wins, 0 where the largest
        // does. A NaN value fails both comparisons and is never chosen.
        double Best = Start;
        ComPtr<IMapEntry> Found;
        for (const TMapEntryList* List : {&First, &Second})
            for (const ComPtr<IMapEntry>& Candidate : *List) {
                if (!Candidate || IsExcluded(Candidate.Get(), Exclude))
                    continue;
                double Value = 0;
                if (!Score(Candidate->GetBoundingBox(), Value))
                    continue;
                if (Lower ? Value < Best : Value > Best) {
                    Best = Value;
                    Found = Candidate;
                }
            }
        return Found;
    };
    // Three rounds, each run only if the one before found nothing: the enclosing map with the
    // nearest centre, then the largest overlap, then the map whose common box with the area is
    // smallest. An area with a minimum above its maximum skips them all.
    if (Area.maxX >= Area.minX && Area.maxY >= Area.minY) {
        const TDoublePoint Centre{Area.minX + (Area.maxX - Area.minX) / 2, Area.minY + (Area.maxY - Area.minY) / 2};
        Entry = Walk(
            [&](const TMapBox& Box, double& Value) {
                // All four sides must lie strictly outside the area. A map that shares an edge
                // with it competes in the overlap round instead.
                if (!MapBoxInside(Box, Area))
                    return false;
                const TDoublePoint BoxCentre{Box.minX + (Box.maxX - Box.minX) / 2, Box.minY + (Box.maxY - Box.minY) / 2};
                Value = PointDistance(BoxCentre, Centre);
                return true;
            },
            1.7e308, true);
        if (!Entry)
            Entry = Walk(
                [&](const TMapBox& Box, double& Value) {
                    if (!MapBoxIntersects(Box, Area))
                        return false;
                    TMapBox I;
                    MapBoxIntersection(Box, Area, I);
                    // Boxes that only touch have an overlap of 0, which doesn't beat the start
                    // value of 0, so they are left to the third round.
                    Value = BoxArea(I);
                    return true;
                },
                0, false);
        if (!Entry)
            Entry = Walk(
                [&](const TMapBox& Box, double& Value) {
                    TMapBox U;
                    MapBoxUnion(Box, Area, U);
                    Value = BoxArea(U);
                    return true;
                },
                1.7e308, true);
    }
    // This last resort doesn't look at Exclude, so the map already shown can come back when
    // nothing else was found.
    if (!Entry) {
        if (!First.isEmpty())
            Entry = First.first();
        else if (!Second.isEmpty())
            Entry = Second.first();
    }
}

// Sets the name in the schema and hands the schema back to the configuration, so that the text
// saved next carries it. An existing map file is written first of all; only without one does the
// album map receive the new text. With neither the result is false, though the name in memory has
// changed.
bool RenameMapDescription(TMapConfigReader& Reader, const QString& NewName)
{
    if (!Reader.MapSchema || !Reader.MapConfig)
        return false;
    Reader.MapSchema->Set_Name(NewName);
    Reader.MapConfig->Set_MapSchema(Reader.MapSchema.Get());
    if (!Reader.MapFile.isEmpty() && QFileInfo::exists(Reader.MapFile)) {
        Reader.MapConfig->SaveConfig(Reader.MapFile);
        return true;
    }
    if (Reader.AlbumMap) {
        const QString Folder = Reader.AlbumMap->GetFilesFolder();
        auto Names = std::make_shared<QStringList>();
        // The adapter lets GetMapFiles fill the Qt list. The names are then copied into the list
        // type that is handed to SetMapFile.
        Reader.MapConfig->GetMapFiles(Folder, TStringsAdapter::Attach(Names).Get());
        ComPtr<TOrvelaStringList> Files = TOrvelaStringList::Create();
        for (const QString& Name : *Names)
            Files->Add(Name);
        const QString Text = Reader.MapConfig->GetConfigString(Folder);
        Reader.AlbumMap->SetMapFile(QString(), Text, Files.Get());
        return true;
    }
    return false;
}
