/*
 * Brings the window up to date around state that is read first and put back last: the selected
 * node and, for a full refresh, the marks and the focus. BeginReload and EndReload must be paired
 * and may nest; only the outermost pair touches the window. The device import brackets its listing
 * and the caller's Import with Connect and Disconnect in the same way.
 */
#include "app/ui/AlbumRefresh.h"

#include "controls/acquire/WiaComp.h"

TCategoryNodeData TAlbumRefresh::SelectedOrAll()
{
    TCategoryNodeData Data;
    if (!host_.SelectedNode(Data))
        InitCategoryNodeData(1, 0, 0, 0, QString(), Data);
    return Data;
}

void TAlbumRefresh::RefreshAll()
{
    host_.ConfirmPendingEdits();
    host_.StopSlideShow();
    host_.BeginLoaderAccess();
    try {
        const std::vector<int> Marked = host_.MarkedIds();
        const int Focused = host_.FocusedId();
        const TCategoryNodeData Node = SelectedOrAll();
        host_.ClearThumbnails();
        host_.RemoveCachedPictures();
        host_.ResetRefusedMedia();
        host_.UpdateAll();
        host_.ReloadAlbumView();
        host_.GoToCategory(Node, Marked);
        if (Focused < 0 || !host_.FocusPicture(Focused))
            host_.ClearFocus();
    } catch (...) {
        host_.EndLoaderAccess();
        throw;
    }
    host_.EndLoaderAccess();
}

void TAlbumRefresh::BeginReload()
{
    // Nested calls only count: Begin, Begin, End, End takes the lock through 1, 2, 1, 0, and the
    // node is restored at the last step.
    if (FUpdateLock == 0) {
        remembered_ = SelectedOrAll();
        host_.SetShowMaps(false);
    }
    ++FUpdateLock;
}

void TAlbumRefresh::EndReload()
{
    if (FUpdateLock <= 0)
        return;
    if (--FUpdateLock > 0)
        return;
    // A node with a Kind above 3 is not selected again, but the maps are shown either way.
    if (remembered_.Kind <= 3)
        host_.SelectNodeSilently(remembered_);
    host_.SetShowMaps(true);
}

void ImportFromAlbumDevice(IAlbumImportDevice& Device,
                           const std::function<void(std::vector<std::unique_ptr<TWiaItem>>& Items)>& Import)
{
    // Connect stays outside the try, so a connection that throws is not followed by Disconnect.
    Device.Connect();
    std::vector<std::unique_ptr<TWiaItem>> Items;
    try {
        bool Listed = false;
        try {
            Listed = Device.GetItems(Items);
        } catch (const Exception&) {
            // A device that cannot list its items imports nothing; it has said why.
            Listed = false;
        }
        if (Listed && !Items.empty())
            Import(Items);
    } catch (...) {
        Device.Disconnect();
        throw;
    }
    Device.Disconnect();
}
