#pragma once
// The album window as its album commands and the main window's refreshes see it.

#include "app/ui/AlbumCommands.h"

class TAlbumForm;

class TAlbumFormCommands : public IAlbumCommandsHost, public IAlbumRefresh {
public:
    explicit TAlbumFormCommands(TAlbumForm& Form) : Commands(*this), form_(Form) {}

    TAlbumCommands Commands;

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

    // IAlbumRefresh. The map display of the window comes with its own part; until then
    // the map operations have nothing to do.
    void ReloadMaps() override {}
    void RefreshAll() override;
    void ReleaseMap() override {}
    void SelectMapMenuEntry(const QString&, const QString&, int) override {}

private:
    TAlbumForm& form_;
};
