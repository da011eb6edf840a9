#pragma once
// Bringing the album window up to date after a change outside it: "&Update" (reload all,
// keeping the category, the marked and the focused pictures), the bracket the main window
// puts around a change of program settings, and the import of pictures from a device.
// The window is reached through a host, so that tests drive the logic without widgets.

#include "model/widgets/CategoryTree.h"

#include <functional>
#include <memory>
#include <vector>

class TWiaItem;

class IAlbumRefreshHost {
public:
    virtual ~IAlbumRefreshHost() = default;
    virtual void ConfirmPendingEdits() = 0;
    virtual void StopSlideShow() = 0;
    virtual void BeginLoaderAccess() = 0;
    virtual void EndLoaderAccess() = 0;
    virtual std::vector<int> MarkedIds() = 0; // in view order
    virtual int FocusedId() = 0;              // -1 none
    // The selected category node's data; false when none is selected.
    virtual bool SelectedNode(TCategoryNodeData& Data) = 0;
    virtual void ClearThumbnails() = 0;
    virtual void RemoveCachedPictures() = 0; // thumbnails, display pictures, originals
    virtual void ResetRefusedMedia() = 0;
    virtual void UpdateAll() = 0;
    virtual void ReloadAlbumView() = 0;
    virtual void GoToCategory(const TCategoryNodeData& Data, const std::vector<int>& Marked) = 0;
    // Focuses the picture without changing the marks; false when it is not shown.
    virtual bool FocusPicture(int Id) = 0;
    virtual void ClearFocus() = 0;
    virtual void SetShowMaps(bool Show) = 0;
    virtual void SelectNodeSilently(const TCategoryNodeData& Data) = 0;
};

class TAlbumRefresh {
public:
    explicit TAlbumRefresh(IAlbumRefreshHost& Host) : host_(Host) {}

    void RefreshAll();
    void BeginReload();
    void EndReload();
    int UpdateLock() const { return FUpdateLock; }

private:
    // "All pictures" stands in when no node is selected.
    TCategoryNodeData SelectedOrAll();

    IAlbumRefreshHost& host_;
    int FUpdateLock = 0;
    TCategoryNodeData remembered_;
};

// A scanner or camera as the import from a device uses it.
class IAlbumImportDevice {
public:
    virtual ~IAlbumImportDevice() = default;
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    // The items to import; false when listing fails or is cancelled.
    virtual bool GetItems(std::vector<std::unique_ptr<TWiaItem>>& Items) = 0;
};

// Connects, lists and imports the items; a failed listing imports nothing. The device is
// disconnected also on failure.
void ImportFromAlbumDevice(IAlbumImportDevice& Device,
                           const std::function<void(std::vector<std::unique_ptr<TWiaItem>>& Items)>& Import);
