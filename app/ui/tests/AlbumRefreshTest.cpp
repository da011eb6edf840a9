// "&Update", the reload bracket and the import from a device, with a recording window.

#include "app/ui/AlbumCursors.h"
#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumRefresh.h"
#include "controls/acquire/WiaComp.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Stands in for the album window. Calls whose order matters go into Log, while marks, focus and
// the node are plain state that a test sets up and reads back. MarkedIds, FocusedId, SelectedNode,
// GoToCategory, FocusPicture and ClearFocus write no log entry, so the expected lists leave them
// out.
class TFakeWindow : public IAlbumRefreshHost {
public:
    QStringList Log;
    std::vector<int> Shown = {1, 2, 3, 4}; // the pictures the category lists
    // Picture 4 is both marked and focused, so taking it out of Shown tests the loss of a mark and
    // of the focus at once.
    std::vector<int> Marked = {2, 4};
    int Focused = 4;
    bool HasNode = true;
    TCategoryNodeData Node;
    TCategoryNodeData GoneTo, Silent;
    bool FailReload = false;

    // Kind 2, node type 2 and object 17 come back as "Select 2/2/17" when this node is restored.
    TFakeWindow() { InitCategoryNodeData(2, 2, 17, 0, QString(), Node); }

    void ConfirmPendingEdits() override { Log << QStringLiteral("Confirm"); }
    void StopSlideShow() override { Log << QStringLiteral("StopSlideShow"); }
    void BeginLoaderAccess() override { Log << QStringLiteral("BeginAccess"); }
    void EndLoaderAccess() override { Log << QStringLiteral("EndAccess"); }
    std::vector<int> MarkedIds() override { return Marked; }
    int FocusedId() override { return Focused; }
    bool SelectedNode(TCategoryNodeData& Data) override
    {
        // Without a node Data stays untouched, so the caller has to supply its own default.
        if (HasNode)
            Data = Node;
        return HasNode;
    }
    // Wipes marks and focus, so a refresh must read both before this call or it has nothing to
    // restore.
    void ClearThumbnails() override
    {
        Log << QStringLiteral("Clear");
        Marked.clear();
        Focused = -1;
    }
    void RemoveCachedPictures() override { Log << QStringLiteral("RemoveCached"); }
    void ResetRefusedMedia() override { Log << QStringLiteral("ResetRefusedMedia"); }
    void UpdateAll() override { Log << QStringLiteral("UpdateAll"); }
    void ReloadAlbumView() override
    {
        // Logged before the throw, so a failed reload still shows up in Log.
        Log << QStringLiteral("ReloadAlbumView");
        if (FailReload)
            throw Exception(QStringLiteral("reload failed"));
    }
    // Appends to Marked without emptying it; the marks come out right only if ClearThumbnails ran
    // first, otherwise they would double.
    void GoToCategory(const TCategoryNodeData& Data, const std::vector<int>& Ids) override
    {
        GoneTo = Data;
        // Only pictures still shown are marked again.
        for (int Id : Ids)
            if (std::find(Shown.begin(), Shown.end(), Id) != Shown.end())
                Marked.push_back(Id);
    }
    bool FocusPicture(int Id) override
    {
        // A picture that is not shown leaves Focused as it was, which is -1 after ClearThumbnails.
        if (std::find(Shown.begin(), Shown.end(), Id) == Shown.end())
            return false;
        Focused = Id;
        return true;
    }
    void ClearFocus() override { Focused = -1; }
    void SetShowMaps(bool Show) override { Log << QStringLiteral("ShowMaps %1").arg(int(Show)); }
    void SelectNodeSilently(const TCategoryNodeData& Data) override
    {
        Silent = Data;
        Log << QStringLiteral("Select %1/%2/%3").arg(Data.Kind).arg(Data.NodeType).arg(Data.ObjectId);
    }
};

class TFakeDevice : public IAlbumImportDevice {
public:
    QStringList Log;
    bool Fails = false;
    int Items = 2;
    void Connect() override { Log << QStringLiteral("Connect"); }
    void Disconnect() override { Log << QStringLiteral("Disconnect"); }
    bool GetItems(std::vector<std::unique_ptr<TWiaItem>>& List) override
    {
        Log << QStringLiteral("GetItems");
        // Throws before List gets an item, but after the call was logged.
        if (Fails)
            throw Exception(QStringLiteral("device busy"));
        for (int i = 0; i < Items; ++i)
            List.push_back(std::make_unique<TWiaItem>(nullptr, platform::acquire::CameraFileEntry{}));
        return true;
    }
};

} // namespace

TEST(AlbumRefreshTest, UpdateKeepsMarkedAndFocusedPictures)
{
    TFakeWindow W;
    TAlbumRefresh R(W);
    R.RefreshAll();
    EXPECT_EQ(W.Marked, (std::vector<int>{2, 4}));
    EXPECT_EQ(W.Focused, 4);
    EXPECT_TRUE(SameCategoryNodeData(W.GoneTo, W.Node));
    // Edits and the slide show are dealt with before the loader is locked; everything from Clear
    // to ReloadAlbumView happens inside the lock.
    EXPECT_EQ(W.Log, QStringList({"Confirm", "StopSlideShow", "BeginAccess", "Clear", "RemoveCached",
                                  "ResetRefusedMedia", "UpdateAll", "ReloadAlbumView", "EndAccess"}));

    // A picture deleted meanwhile is simply gone, also as the focused one.
    W.Shown = {1, 2, 3};
    // Starts from the marks {2, 4} and focus 4 left by the first refresh; 4 is no longer shown, so
    // only 2 survives.
    R.RefreshAll();
    EXPECT_EQ(W.Marked, (std::vector<int>{2}));
    EXPECT_EQ(W.Focused, -1);

    // No node selected: "All pictures".
    W.HasNode = false;
    R.RefreshAll();
    EXPECT_EQ(W.GoneTo.Kind, 1);
    EXPECT_EQ(W.GoneTo.NodeType, 0);

    // A failure still leaves the loader's lock.
    W.FailReload = true;
    // Log grows over all refreshes, so it is emptied to make sure the last entry comes from the
    // failing run.
    W.Log.clear();
    EXPECT_THROW(R.RefreshAll(), Exception);
    EXPECT_EQ(W.Log.last(), QStringLiteral("EndAccess"));
}

TEST(AlbumRefreshTest, NestedReloadRemembersOnceAndRestoresOnce)
{
    TFakeWindow W;
    TAlbumRefresh R(W);
    R.BeginReload();
    // The restore below still selects 17, not 99: the node is remembered at the outermost
    // BeginReload and the nested one does not overwrite it.
    W.Node.ObjectId = 99; // changed while the settings are applied
    R.BeginReload();
    R.EndReload();
    EXPECT_EQ(W.Log, QStringList({"ShowMaps 0"}));
    // Only the outermost end restores, and it selects the node before the maps are shown again.
    R.EndReload();
    EXPECT_EQ(W.Log, QStringList({"ShowMaps 0", "Select 2/2/17", "ShowMaps 1"}));
    EXPECT_EQ(R.UpdateLock(), 0);
    R.EndReload(); // unbalanced: nothing
    EXPECT_EQ(W.Log.size(), 3);
}

TEST(AlbumRefreshTest, ImportFilesSourcesAndDevice)
{
    QTemporaryDir Dir;
    const QString Folder = Dir.filePath(QStringLiteral("trip"));
    ASSERT_TRUE(QDir().mkpath(Folder));
    // The folder exists on disk but a.jpg is never created; a path that is no existing folder
    // counts as a file.
    const TImportEntries Sources = TAlbumDrop::SourcesOf({Folder, Dir.filePath(QStringLiteral("a.jpg"))});
    // Stops the test here on a wrong count, because the lines below index both entries.
    ASSERT_EQ(Sources.size(), 2u);
    EXPECT_EQ(Sources[0]->Kind, idkFolder);
    EXPECT_EQ(Sources[1]->Kind, idkFile);
    // Pins the numeric values, so reordering the enum fails here.
    EXPECT_EQ(idkFolder, 1);
    EXPECT_EQ(idkFile, 0);
    EXPECT_TRUE(Sources[0]->IncludeSubfolders);
    EXPECT_TRUE(Sources[1]->IncludeSubfolders);

    TFakeDevice Device;
    size_t Imported = 0;
    ImportFromAlbumDevice(Device, [&](std::vector<std::unique_ptr<TWiaItem>>& Items) { Imported = Items.size(); });
    EXPECT_EQ(Imported, 2u);
    EXPECT_EQ(Device.Log, QStringList({"Connect", "GetItems", "Disconnect"}));

    Device.Log.clear();
    Device.Fails = true;
    // Still 2 from the first import; reset so that 0 shows no items were handed over.
    Imported = 0;
    // An error from the device is swallowed, unlike one thrown by the import callback further
    // down, which reaches the caller.
    EXPECT_NO_THROW(ImportFromAlbumDevice(Device, [&](auto& Items) { Imported = Items.size(); }));
    EXPECT_EQ(Imported, 0u);
    EXPECT_EQ(Device.Log, QStringList({"Connect", "GetItems", "Disconnect"}));

    // A failing import still disconnects.
    Device.Log.clear();
    Device.Fails = false;
    EXPECT_THROW(ImportFromAlbumDevice(Device, [](auto&) { throw Exception(QStringLiteral("disk full")); }),
                 Exception);
    EXPECT_EQ(Device.Log.last(), QStringLiteral("Disconnect"));
}

TEST(AlbumCursorsTest, DragCursorsAreRegisteredOnce)
{
    const QCursor& Copy = AlbumScreenCursor(crAlbumDragCopy);
    const QCursor& Position = AlbumScreenCursor(crAlbumDragPosition);
    EXPECT_FALSE(Copy.pixmap().isNull());
    EXPECT_FALSE(Position.pixmap().isNull());
    EXPECT_EQ(Position.hotSpot(), QPoint(16, 16));
    // Compares addresses, not looks: a second lookup must return the same stored cursor, not an
    // equal copy.
    EXPECT_EQ(&AlbumScreenCursor(crAlbumDragCopy), &Copy);
    // An id with no album cursor, such as 7, falls back to the arrow.
    EXPECT_EQ(AlbumScreenCursor(7).shape(), Qt::ArrowCursor);
}
