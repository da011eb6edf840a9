#pragma once
// The fields of the album window that several of its units read and write, without any
// widget. Each unit of the window's logic (AlbumFormLogic.h) works on one shared object of
// this kind; NAMES.md lists where these names differ between the window's descriptions.

#include "app/model/OrvelaIntf.h"
#include "common/base/CacheObjects.h"
#include "controls/views/CategoryNodes.h"

#include <atomic>
#include <cstdint>

// The map's cache of the listed pictures' marks; the map display fills it.
struct TMapPicturesCache {
    int HighlightedIndex = -1;
    int Count = 0;
    void Clear()
    {
        Count = 0;
        HighlightedIndex = -1;
    }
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
    bool FRefreshOnSelect = true;
    int FDragState = 0;
    double FMapWaypointsStamp = 0;

    bool ReloadRuns() const { return FReloading || FUpdateLock > 0; }
};
