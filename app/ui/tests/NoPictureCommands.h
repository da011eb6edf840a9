#pragma once
// The album window's picture commands for tests of its logic without a window: nothing
// happens. Tests derive from it and record the calls they look at.

#include "app/ui/PictureViewEvents.h"

class TNoPictureCommands : public IAlbumPictureCommands {
public:
    void DeletePictures(int, int) override {}
    void OpenSeries() override {}
    void OpenDocument() override {}
    void SetViewMode(int) override {}
    bool FullScreenVisible() override { return false; }
    int FullScreenReturnMode() override { return vmThumbnails; }
    void StopSlideShow() override {}
    void SetFullScreenTitle(const QString&) override {}
    bool CanAssignPictures() override { return false; }
    void AssignPictures(int) override {}
    void UpdateViewMenuChecks() override {}
    bool MapPixelOf(double, double, QPoint&) override { return false; }
    QSize MapSize() override { return {}; }
    void MapMoveTo(double, double) override {}
};
