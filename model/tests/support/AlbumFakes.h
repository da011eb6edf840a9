/*
 * Gives tests an album whose contents live in plain lists. TFakeAlbum holds one shared list for
 * each kind of item, and its Get methods wrap that list in a new TFakeCollection with its own
 * filter and cursor, so code under test sets the filter and then walks with First and Next. The
 * items answer from public fields that a test can read or change directly, and calls the fakes do
 * not override reach the throwing stubs. TFakeEntryFactory stands apart: while it lives, it
 * decides how map entries are made and collects the errors reported.
 */
#pragma once
// A small album in memory: maps, projects, pictures, routes and one presentation, found
// through their collections' "Identifier" and "UUID" filters as the album model does.

#include "GeoFakes.h"
#include "model/OrvelaLists.h"
#include "model/presentation/MapEntries.h"

#include <gtest/gtest.h>

#include <QMap>

class TFakeMap : public TStubOrvelaMap {
public:
    TFakeMap(int Id, bool Private = false) : Id(Id), Identifier(Guid::Create()), Private(Private) {}
    int GetId() override { return Id; }
    Guid GetIdentifier() override { return Identifier; }
    // The name has to match PrivateUse in exactly that case; other names give Null instead of
    // throwing.
    Variant GetOption(const QString& Name) override
    {
        return Name == QLatin1String("PrivateUse") ? Variant(Private) : Variant::Null();
    }
    QString GetFilesFolder() override { return QStringLiteral("/album/maps/%1").arg(Id); }
    void SetMapFile(const QString& MapFile, const QString& MapConfig, IOrvelaStringList* Files) override
    {
        StoredFile = MapFile;
        StoredConfig = MapConfig;
        // A count of -1 stands for a null Files, and also for no call yet, so 0 means that a list
        // was passed and was empty.
        StoredFiles = Files ? Files->GetCount() : -1;
    }
    int Id;
    Guid Identifier;
    bool Private;
    QString StoredFile, StoredConfig;
    int StoredFiles = -1;
};

class TFakeProject : public TStubOrvelaProject {
public:
    explicit TFakeProject(int Id) : Id(Id) { MapIds = TOrvelaIntList::Create(); }
    int GetId() override { return Id; }
    // With the null GUID in place of a real one, projects have to be looked up by id: a UUID
    // filter holding another GUID matches none of them.
    Guid GetIdentifier() override { return GUID_NULL; }
    ComPtr<IOrvelaProject> GetParent() override { return Parent; }
    ComPtr<IOrvelaIntList> GetMapIds() override { return MapIds; }
    int Id;
    ComPtr<IOrvelaProject> Parent;
    ComPtr<TOrvelaIntList> MapIds;
};

class TFakePicture : public TStubOrvelaPicture {
public:
    TFakePicture(int Id, Variant Latitude, Variant Longitude, int ProjectId = 0)
        : Id(Id), Latitude(std::move(Latitude)), Longitude(std::move(Longitude)), ProjectId(ProjectId)
    {
    }
    int GetId() override { return Id; }
    Guid GetIdentifier() override { return GUID_NULL; }
    uint8_t GetPicType() override { return PicType; }
    int GetProjectId() override { return ProjectId; }
    int GetDefaultChildId() override { return DefaultChild; }
    Variant GetAttribute(const QString& Name) override
    {
        if (Name == QLatin1String("GPS_Latitude"))
            return Latitude;
        if (Name == QLatin1String("GPS_Longitude"))
            return Longitude;
        return Variant::Null();
    }
    int Id;
    Variant Latitude, Longitude;
    int ProjectId;
    uint8_t PicType = picSingle;
    int DefaultChild = 0;
};

class TFakeRoute : public TStubOrvelaRoute {
public:
    TFakeRoute(int Id, const Guid& Identifier) : Id(Id), Identifier(Identifier)
    {
        Waypoints = ComPtr<TFakeWaypoints>(new TFakeWaypoints);
        Waypoints->RouteId = Id;
    }
    int GetId() override { return Id; }
    Guid GetIdentifier() override { return Identifier; }
    ComPtr<IOrvelaWaypoints> GetWaypoints() override { return Waypoints; }
    int Id;
    Guid Identifier;
    ComPtr<TFakeWaypoints> Waypoints;
};

// A collection over shared items, filtered by "Identifier" (the id) or "UUID" (the
// identifier's text).
template <class Stub, class Item>
class TFakeCollection : public Stub {
public:
    // The list is shared, not copied, so an item added to the album later shows up in a collection
    // that has not yet walked past the end.
    explicit TFakeCollection(std::shared_ptr<QList<ComPtr<Item>>> Items)
        : Items(std::move(Items)), Filter(ComPtr<TFakeFilter>(new TFakeFilter))
    {
    }
    ComPtr<IOrvelaFilter> GetFilter() override { return Filter; }
    // Item has to be the interface type, such as IOrvelaMap: ComPtr<TFakeMap> would be a different
    // return type and could not override First.
    ComPtr<Item> First() override
    {
        Position = -1;
        return Next();
    }
    // Steps before it tests, which is why First sets Position to -1. With ids 4, 7, 9 and
    // Identifier 7, First skips index 0 and returns index 1; Next then skips index 2 and gives
    // null at 3.
    ComPtr<Item> Next() override
    {
        while (++Position < Items->size()) {
            const ComPtr<Item>& Candidate = Items->at(Position);
            // The filter is read anew for each candidate, so a change made during a walk counts
            // from the next item on. Null means no condition; when both are set, an item must meet
            // both.
            const Variant Id = Filter->GetProperty(QStringLiteral("Identifier"));
            const Variant Uuid = Filter->GetProperty(QStringLiteral("UUID"));
            if (!Id.IsNull() && Candidate->GetId() != Id.AsInteger())
                continue;
            if (!Uuid.IsNull() && Candidate->GetIdentifier().ToString() != Uuid.AsString())
                continue;
            return Candidate;
        }
        return nullptr;
    }

    std::shared_ptr<QList<ComPtr<Item>>> Items;
    ComPtr<TFakeFilter> Filter;
    qsizetype Position = -1;
};

class TFakeMaps : public TFakeCollection<TStubOrvelaMaps, IOrvelaMap> {
public:
    using TFakeCollection::TFakeCollection;
};
class TFakeProjects : public TFakeCollection<TStubOrvelaProjects, IOrvelaProject> {
public:
    using TFakeCollection::TFakeCollection;
};
class TFakeRoutes : public TFakeCollection<TStubOrvelaRoutes, IOrvelaRoute> {
public:
    using TFakeCollection::TFakeCollection;
};
class TFakePictures : public TFakeCollection<TStubOrvelaPictures, IOrvelaPicture> {
public:
    using TFakeCollection::TFakeCollection;
    // The clone walks the same list but starts with a new filter and from the beginning, whatever
    // the argument says.
    ComPtr<IOrvelaPictures> Clone(WordBool) override { return ComPtr<IOrvelaPictures>(new TFakePictures(Items)); }
};

class TFakeItem : public TStubOrvelaCompositionItem {
public:
    TFakeItem(int Type, QString Config = QString()) : Type(Type), Config(std::move(Config)) {}
    int GetItemType() override { return Type; }
    QString GetConfig(int ModuleId) override
    {
        // EXPECT_EQ marks the test as failed but does not return, so the config is still handed
        // out after a wrong ModuleId.
        EXPECT_EQ(ModuleId, Type);
        return Config;
    }
    int Type;
    QString Config;
};

class TFakeComposition : public TStubOrvelaComposition {
public:
    QList<ComPtr<IOrvelaCompositionItem>> Items;
    void Add(int Type, const QString& Config = QString())
    {
        Items.append(ComPtr<IOrvelaCompositionItem>(new TFakeItem(Type, Config)));
    }
    int GetItemCount() override { return int(Items.size()); }
    ComPtr<IOrvelaCompositionItem> GetItem(int Index) override { return Items.value(Index); }
};

// A presentation cannot be reached from here: GetCompositions is left to the stub and throws, so a
// test has to hand over its TFakeComposition itself.
class TFakeAlbum : public TStubOrvelaDatabase {
public:
    std::shared_ptr<QList<ComPtr<IOrvelaMap>>> Maps = std::make_shared<QList<ComPtr<IOrvelaMap>>>();
    std::shared_ptr<QList<ComPtr<IOrvelaProject>>> Projects = std::make_shared<QList<ComPtr<IOrvelaProject>>>();
    std::shared_ptr<QList<ComPtr<IOrvelaPicture>>> Pictures = std::make_shared<QList<ComPtr<IOrvelaPicture>>>();
    std::shared_ptr<QList<ComPtr<IOrvelaRoute>>> Routes = std::make_shared<QList<ComPtr<IOrvelaRoute>>>();

    ComPtr<IOrvelaMaps> GetMaps() override { return ComPtr<IOrvelaMaps>(new TFakeMaps(Maps)); }
    ComPtr<IOrvelaProjects> GetProjects() override { return ComPtr<IOrvelaProjects>(new TFakeProjects(Projects)); }
    ComPtr<IOrvelaPictures> GetPictures() override { return ComPtr<IOrvelaPictures>(new TFakePictures(Pictures)); }
    ComPtr<IOrvelaRoutes> GetRoutes() override { return ComPtr<IOrvelaRoutes>(new TFakeRoutes(Routes)); }

    // The ComPtr in the list keeps the map alive, not the pointer returned, so use that pointer
    // only while the list still holds the map.
    TFakeMap* AddMap(int Id, bool Private = false)
    {
        auto* Map = new TFakeMap(Id, Private);
        Maps->append(ComPtr<IOrvelaMap>(Map));
        return Map;
    }
    TFakeProject* AddProject(int Id, TFakeProject* Parent = nullptr)
    {
        auto* Project = new TFakeProject(Id);
        Project->Parent = Parent;
        Projects->append(ComPtr<IOrvelaProject>(Project));
        return Project;
    }
    TFakePicture* AddPicture(int Id, Variant Latitude, Variant Longitude, int ProjectId = 0)
    {
        auto* Picture = new TFakePicture(Id, std::move(Latitude), std::move(Longitude), ProjectId);
        Pictures->append(ComPtr<IOrvelaPicture>(Picture));
        return Picture;
    }
    TFakeRoute* AddRoute(int Id, const Guid& Identifier)
    {
        auto* Route = new TFakeRoute(Id, Identifier);
        Routes->append(ComPtr<IOrvelaRoute>(Route));
        return Route;
    }
};

// Entries made from album maps, remembered by map id; a map listed in Failing fails to open.
class TFakeEntryFactory {
public:
    // The handlers capture this, so the object must stay where it is until its destructor clears
    // them. Keep one alive at a time: the destructor sets null, not whatever was set before.
    TFakeEntryFactory()
    {
        SetMapEntryFactory([this](IOrvelaMap* Map, IMapController*) -> ComPtr<IMapEntry> {
            // The contains test comes first because operator[] would insert a missing id. With 3
            // mapped to false, map 3 throws "Map 3 cannot be opened"; with true it throws EAbort.
            if (Failing.contains(Map->GetId())) {
                if (Failing[Map->GetId()])
                    throw EAbort();
                throw Exception(QStringLiteral("Map %1 cannot be opened").arg(Map->GetId()));
            }
            return TFakeMapEntry::Make(QString(), Boxes.value(Map->GetId(), Box(0, 0, 1, 1)), Map);
        });
        SetMapErrorReporter([this](const Exception& E) { Reported.append(E.Message()); });
    }
    ~TFakeEntryFactory()
    {
        SetMapEntryFactory(nullptr);
        SetMapErrorReporter(nullptr);
    }
    QMap<int, TMapBox> Boxes;
    QMap<int, bool> Failing; // true: the silent abort
    QStringList Reported;
};

// The -1 covers both a null entry and an entry without an album map, so a test can compare ids
// without checking pointers first.
inline int AlbumMapId(const ComPtr<IMapEntry>& Entry)
{
    return Entry && Entry->GetAlbumMap() ? Entry->GetAlbumMap()->GetId() : -1;
}
