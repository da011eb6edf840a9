#pragma once
// The view modes of the album window's picture area: thumbnails, one picture, one picture
// filling the screen, the map filling the screen. The two full-screen modes lend the
// picture panel's client or the map panel's client to the full-screen window and take
// them back. The mode is not kept: it is read from what is shown.

#include "app/dialogs/FullScreenForm.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class IAlbumThumbnails;
class QScrollBar;

// The controls the modes move, show and hide; all belong to the album window.
struct TViewModeControls {
    QWidget* AlbumWindow = nullptr;   // the window that lends its panels
    QWidget* ThumbView = nullptr;
    QWidget* PictureView = nullptr;   // the single-picture view inside pnPictureView
    QWidget* Picture = nullptr;       // pnPicture
    QWidget* PictureClient = nullptr; // pnPictureClient
    QWidget* Map = nullptr;           // pnMap
    QWidget* MapClient = nullptr;     // pnMapClient
    QWidget* TimeLineBar = nullptr;   // tbPicture3
    QWidget* MarkedBox = nullptr;     // tbbPicMarked
    QWidget* MapControl = nullptr;
    QScrollBar* ScrollH = nullptr;
    QScrollBar* ScrollV = nullptr;
};

// What the modes need of the rest of the window.
class IViewModeHost {
public:
    virtual ~IViewModeHost() = default;
    // False when the user abandoned the operation.
    virtual bool ConfirmPendingEdits() = 0;
    virtual void StopSlideShow() = 0;
    virtual IAlbumThumbnails& Thumbs() = 0;
    virtual void UpdateCurrentPicture() = 0;
    virtual void RepaintMap() = 0;
    virtual void ClearMapPictures() = 0;
    virtual bool MapPanelRolled() = 0;
    // View option bit 5: the time line's bar is wanted.
    virtual bool TimeLineWanted() = 0;
    // The map panel's tag: 1 while the modes move its client (its visibility handler
    // ignores the change).
    virtual void SetMapPanelTag(int Tag) = 0;
    virtual bool HasCurrentPicture() = 0;
    // The current picture's display picture from the loader when it is loaded already
    // (the loader entry is released again); false when it is not loaded.
    virtual bool TakeLoadedDisplayPicture() = 0;
    // The picture view: clear it; show the taken picture, or the empty text without one.
    virtual void ClearPicture() = 0;
    virtual void ShowPicture(bool Loaded, const QString& EmptyText) = 0;
    virtual void AttachScrollBars(QWidget* View) = 0; // none: detached from both views
    virtual void UpdateCheckMarks() = 0;
    virtual void ShowExtendedToolBar(bool Visible) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // The next picture for the slide show: found by the thumbnail's id, asked of the loader
    // without waiting (the original when it is shown and kept).
    virtual void PreloadPicture(int32_t Id) = 0;
};

// The mode as it is shown.
int GetAlbumViewMode(IFullScreenForm* FullScreen, const TViewModeControls& Controls);

class TAlbumViewModes {
public:
    TAlbumViewModes(IViewModeHost& Host, const TViewModeControls& Controls, IFullScreenForm* FullScreen)
        : host_(Host), c_(Controls), fullScreen_(FullScreen)
    {
    }

    int ViewMode() const { return GetAlbumViewMode(fullScreen_, c_); }
    void SetViewMode(int Mode);
    // In full screen: the map when the picture shows, else the picture.
    void ToggleFullScreenView();
    // The full-screen window's close button.
    void CloseFullScreen();
    void ShowNextPictureCyclic();
    void PreloadNextPicture();
    IFullScreenForm* FullScreen() const { return fullScreen_; }
    void SetControls(const TViewModeControls& Controls) { c_ = Controls; }

private:
    void Lend(QWidget* Client, bool Visible);
    static void TakeBack(QWidget* Client, QWidget* Owner, int Index);

    IViewModeHost& host_;
    TViewModeControls c_;
    IFullScreenForm* fullScreen_;
    // The control that takes the focus in full screen (the map control when it had it).
    QPointer<QWidget> focusControl_;
    int pictureClientIndex_ = -1;
    int mapClientIndex_ = -1;
};
