#pragma once
// The fields of the album window that several of its units read and write, without any
// widget. Each unit of the window's logic (AlbumFormLogic.h) works on one shared object of
// this kind; NAMES.md lists where these names differ between the window's descriptions.

#include "common/base/CacheObjects.h"
#include "controls/views/CategoryNodes.h"
#include "model/OrvelaIntf.h"

#include <QList>

#include <atomic>
#include <cstdint>
#include <vector>

// The map's cache of the listed pictures' marks; the map display fills it.
struct TMapPicturesCache {
    int HighlightedIndex = -1;
    int Count = 0;
    int Clearings = 0; // the map's overlay rebuilds its marks when this changes
    void Clear()
    {
        Count = 0;
        HighlightedIndex = -1;
        ++Clearings;
    }
};

// One extra picture filter of the project tree: a folder (0), theme (1), route (2) or
// project (3) whose pictures are listed.
struct TPictureFilterEntry {
    uint8_t Kind = 0;
    int Id = 0;
};

// The album object whose label is being renamed, one slot per kind; at most one is used.
struct TEditObjects {
    ComPtr<IOrvelaTag> Tag;
    ComPtr<IOrvelaFolder> Folder;
    ComPtr<IOrvelaRoute> Route;
    ComPtr<IOrvelaProject> Project;
    ComPtr<IOrvelaMedium> Medium;
};

struct TAlbumFormState {
    // True from construction until the end of FormShow: handlers that react to control
    // changes do nothing meanwhile.
    bool FOpening = true;
    // Set when the window starts to go; read by the loader's threads.
    std::atomic<bool> FDestroying{false};
    ComPtr<IOrvelaDatabase> FDatabase;
    int FWindowNumber = 0;
    ComPtr<IObjectLoader> FObjectLoader;

    // Picture loading
    ComPtr<IOrvelaPicture> FCurrentPicture;
    uint16_t FCurrentPictureClass = 0;
    uint16_t FThumbnailClass = 0;
    uint16_t FDisplayImageClass = 0;
    uint16_t FOriginalImageClass = 0;
    bool FClassesRegistered = false;

    // Picture list
    int FOpenSeriesId = 0;
    bool FPropsUpdating = false;
    bool FPropsModified = false;
    // Above 0 while a reload runs (BeginReload ... EndReload).
    int FUpdateLock = 0;
    bool FReloading = false;
    TMapPicturesCache FMapPictures;

    // The remembered selection of each category tree: kind 1 themes, 0 folders, 2 routes,
    // 3 projects; each starts as its tree's category root.
    TCategoryNodeData FLastThemeSelection;
    TCategoryNodeData FLastFolderSelection;
    TCategoryNodeData FLastRouteSelection;
    TCategoryNodeData FLastProjectSelection;
    // While false, a selection change in a tree only remembers the new node.
    bool FRefreshOnSelect = true;
    int FDragState = 0;
    // Above 0 while the window updates its trees itself: page and node changes do nothing.
    int FTreeUpdateCount = 0;
    // Set while the Projects page is active (the map choice follows the project's maps).
    bool FMapAutoSelect = false;
    int FProjectMapsId = -1;
    int FProjectMapsIndex = -1;
    TEditObjects FEditObjects;
    // The user's extra picture filters and whether they survive a change of category.
    std::vector<TPictureFilterEntry> FPictureFilters;
    bool FPictureFiltersFixed = false;
    // The waypoints of the route shown on the map and the route's modification time when
    // they were read.
    QList<ComPtr<IUnknown>> FMapWaypoints;
    double FMapWaypointsStamp = 0;

    bool ReloadRuns() const { return FReloading || FUpdateLock > 0; }
};
