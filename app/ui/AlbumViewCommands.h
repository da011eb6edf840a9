#pragma once
// The album window's "&View" commands and the tool buttons that mirror them: view mode,
// thumbnail size (with the question whether to rebuild smaller stored thumbnails), the
// details and the sort order of the thumbnails, zoom and browsing of the single view, the
// picture filter, subordinate, serial and original pictures, and for the map zoom, zoom to
// fit, scale, the navigation pad, automatic tracking and the coordinate system. Most of
// them change a user setting that the main window applies to every album window. What
// only the window can do is asked of a host, so that tests run the commands without one.

#include "model/presentation/MapGeometry.h"

#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;
class TAlbumFormLogic;
class TAlbumThumbnailCommands;

extern const char* const SRebuildThumbsQuestion; // "Size of thumbnails is smaller than ..."

// The single-picture view as the zoom commands and the original picture see it.
struct TPictureViewState {
    bool ShowsPicture = false;
    bool FitMode = true;
    int ZoomPercent = 100;
    QPoint Scroll;
    QSize PictureSize;
};

class IAlbumViewHost {
public:
    virtual ~IAlbumViewHost() = default;
    // Pending edits confirmed and a slide show stopped; false when the user cancelled.
    virtual bool CommandPreamble() = 0;
    virtual QWidget* DialogOwner() = 0;
    virtual void SetViewMode(int Mode) = 0;
    virtual void FocusThumbView() = 0;
    virtual void FocusPictureView() = 0;
    // The full-screen window and the mode it was opened from.
    virtual bool FullScreenVisible() = 0;
    virtual int FullScreenTag() = 0;
    // The main window applies the view settings to every album window, and sets its
    // view menu's check marks.
    virtual void ApplyViewOptions() = 0;
    virtual void UpdateViewMenuChecks() = 0;
    // A radio item that was clicked stays checked (also when its dialog was cancelled).
    virtual void CheckCommand(const QString& Name) = 0;
    virtual void SelectMapForView() = 0;
    virtual void ReloadPictures() = 0;

    // The single view.
    virtual TPictureViewState PictureView() = 0;
    // 0 in, 1 out, 2 to fit, 3 original size (keeping the centre).
    virtual void ZoomPicture(int Step) = 0;
    virtual void SetZoomPercent(int Percent) = 0;
    virtual void ScrollPictureTo(QPoint Point) = 0;

    // The map; without a map control all of these do nothing.
    virtual bool HasMap() = 0;
    virtual void MapZoom(bool In) = 0;
    virtual void MapZoomTo(const TMapBox& Box, int PixelBorder) = 0;
    // The navigation pad's direction 1 (left up) to 8 (left), clockwise.
    virtual void MapMove(int Direction) = 0;
    virtual void SetMapScale(int Scale) = 0;
    virtual void MapScaleDialog() = 0;
    // The bounds of the current map's maps; false without a current map.
    virtual bool CurrentMapBounds(TMapBox& Box) = 0;
    // The waypoints' box of the selected route while the route page is active.
    virtual bool RouteBounds(TMapBox& Box) = 0;
    // The picture marks of the map are dropped, nothing hovered, and the map repainted.
    virtual void ClearMapMarks() = 0;
};

class TAlbumViewCommands {
public:
    TAlbumViewCommands(TAlbumFormLogic& Logic, IAlbumViewHost& Host, TAlbumThumbnailCommands& Thumbnails)
        : logic_(Logic), host_(Host), thumbnails_(Thumbnails)
    {
    }

    // 0 thumbnails, 1 single picture, 2 full-screen picture.
    void ViewPictures(int Mode);
    void ViewMapFullscreen();
    // Tag 60, 105, 150; -1 the size dialog.
    void ThumbSize(int Tag);
    // Tag 0 title, 1 date, 2 description; -1 the property dialog.
    void Details(int Tag);
    // Tag 0 date ascending, 1 date descending, 2 title; -1 the sort dialog.
    void Sort(int Tag);
    void ZoomPicture(int Step) { host_.ZoomPicture(Step); }
    // The zoom items' tags (5 to 500); the drop-down button itself (0) does nothing.
    void ZoomPictureTo(int Percent);
    // 0 first, 1 previous, 2 next, 3 last.
    void GoTo(int Where);
    // FromPopup: run from the trees' context menu, whose node takes the filter mark, and
    // whose tree gets its selected node's own image back.
    void Filter(bool FromPopup = false);
    void RemoveFilter(bool FromPopup = false);
    void Children();
    void Multi();
    void Original();
    void MapZoom(bool In);
    void MapZoomFit();
    // The pad's tags 1 to 8, -1 zoom to fit.
    void MapNavigate(int Tag);
    void MapScale(int Scale) { host_.SetMapScale(Scale); }
    void MapScaleDialog() { host_.MapScaleDialog(); }
    void MapNavigationArea();
    void MapAutoTracking();
    void CoordinateSystem();
    void Update() { host_.ReloadPictures(); }

private:
    void Refresh(bool MainChecks);
    TAlbumFormLogic& logic_;
    IAlbumViewHost& host_;
    TAlbumThumbnailCommands& thumbnails_;
};
