#pragma once
// Lists of album and project map entries, the look-up of one entry by file name, id or
// GUID, the choice of the best map for a geographic area and the renaming of a map
// description.

#include "model/KartivaMapIntf.h"
#include "model/presentation/MapGeometry.h"

#include <QList>
#include <functional>

using TMapEntryList = QList<ComPtr<IMapEntry>>;

// How entries are made from album maps (the map readers provide it); must be set before
// the lists are built. Raises the reader's error when the map cannot be opened.
using TMapEntryFactory = std::function<ComPtr<IMapEntry>(IOrvelaMap* AlbumMap, IMapController* Controller)>;
void SetMapEntryFactory(TMapEntryFactory Factory);
// Sorting of entry lists (the map readers provide it); none keeps the order.
using TMapEntrySorter = std::function<void(TMapEntryList& List)>;
void SetMapEntrySorter(TMapEntrySorter Sorter);
// Reports a map that failed to open (the application's exception display); without one
// the failure goes to the log.
using TMapErrorReporter = std::function<void(const Exception& Error)>;
void SetMapErrorReporter(TMapErrorReporter Reporter);

// One entry of an album map through the factory; raises the reader's error.
ComPtr<IMapEntry> CreateAlbumMapEntry(IOrvelaMap* AlbumMap, IMapController* Controller);

void LoadAlbumMapEntries(IOrvelaDatabase* Album, TMapEntryList* Target, IMapController* MapController);
void LoadProjectMapEntries(IOrvelaDatabase* Album, int ProjectId, TMapEntryList* Target,
                           IMapController* MapController);
void FindMapEntryByFileName(const QString& FileName, const TMapEntryList& List, ComPtr<IMapEntry>& Entry);
void GetMapEntryById(int ProjectId, int MapId, IOrvelaDatabase* Album, ComPtr<IMapEntry>& Entry);
void GetMapEntryByUuid(const Guid& Identifier, IOrvelaDatabase* Album, ComPtr<IMapEntry>& Entry);
// First is preferred over Second; Exclude is the reader of the map already shown, or null.
void FindBestMapForArea(const TMapEntryList& First, const TMapEntryList& Second, const TMapBox& Area,
                        ComPtr<IMapEntry>& Entry, const TMapConfigReader* Exclude);
bool RenameMapDescription(TMapConfigReader& Reader, const QString& NewName);
