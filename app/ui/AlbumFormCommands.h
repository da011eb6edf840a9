/*
 * Joins the two faces of an album window in one object: the host that album commands call back
 * into, and the refresh interface called from outside. Refresh calls go straight to the parts of
 * Map, while the host calls work through form_.
 */
#pragma once
// The album window as its album commands and the main window's refreshes see it.

#include "app/ui/AlbumCommands.h"
#include "app/ui/AlbumMapWindow.h"

class TAlbumForm;

class TAlbumFormCommands : public IAlbumCommandsHost, public IAlbumRefresh {
public:
    // Members are built in declaration order, so form_ is bound last. Commands receives the host
    // before that and must not call it while being constructed.
    explicit TAlbumFormCommands(TAlbumForm& Form) : Commands(*this), Map(Form), form_(Form) {}

    TAlbumCommands Commands;
    TAlbumMapWindow Map; // the map choice, its overlays and the window's refresh

    // IAlbumCommandsHost
    IOrvelaDatabase* Album() override;
    bool CommandPreamble() override;
    QWidget* DialogOwner() override;
    std::vector<int> SelectedPictureIds() override;
    std::vector<IAlbumRefresh*> AlbumWindows() override;
    std::unique_ptr<TProgress> CreateProgress(const QString& Caption) override;
    void ApplyUserSettings() override;
    void ReloadPictures() override;
    void ReleaseAlbum(IOrvelaDatabase* Album) override;

    // IAlbumRefresh
    void ReloadMaps() override { Map.Display.ReloadMaps(); }
    void RefreshAll() override { Map.Refresh.RefreshAll(); }
    void ReleaseMap() override { Map.Display.ReleaseMap(); }
    // The middle argument is ignored; file name and index pick the map.
    void SelectMapMenuEntry(const QString& FileName, const QString&, int Index) override
    {
        Map.SelectMapByFile(FileName, Index);
    }
    void BeginReload() override { Map.Refresh.BeginReload(); }
    void EndReload() override { Map.Refresh.EndReload(); }

private:
    TAlbumForm& form_;
};
