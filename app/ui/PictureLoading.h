#pragma once
// Picture loading for the album window: the three classes the window registers with the
// shared object loader (thumbnails, display images, original images) and their callbacks,
// the thumbnail state flags, the current picture's hold on its image, and the timers that
// repaint after background loads.
//
// Threads: the before-load callbacks run on the main thread (the loader hands them over)
// and are the only ones that read the album. The load callbacks run on the loader's load
// thread for background loads and on the asking thread for loads at once; they decode only
// what the before-load callback handed them and touch neither album objects nor widgets.
// The after-load callbacks run where the load ran and only arm timers. The callbacks hold
// a shared record of their own, not the window, so a load that is still running when the
// window goes finds it marked as gone.

#include "common/base/CacheObjects.h"
#include "model/OrvelaIntf.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TAlbumFormLogic;
class TKorGraphic;

// Class weights: a request raises an entry's priority by its class's weight.
constexpr uint16_t ThumbnailClassWeight = 200;
constexpr uint16_t DisplayImageClassWeight = 50;
constexpr uint16_t OriginalImageClassWeight = 100;

// Special keys of the thumbnail class: the cover item and the map-section item of a
// presentation (icons 70 and 33 of the 32-pixel icons).
constexpr int ThumbKeyCover = -1;
constexpr int ThumbKeyMapSection = -2;
constexpr int CoverIconIndex = 70;
constexpr int MapSectionIconIndex = 33;

extern const char* const SPictureNotAvailable; // "Picture not available"

// The state flags of a picture's thumbnail (the thumbnail view's state icons and layout).
uint32_t ThumbnailStateFlags(IOrvelaPicture* Picture);

// A thumbnail decoded from its stored bytes: the flags as its tag, the fading filter added
// with the filters off. Raises when the bytes are no picture.
std::unique_ptr<TKorGraphic> DecodeThumbnail(TStream& Stream, uint32_t Flags);

class TAlbumPictureLoading {
public:
    explicit TAlbumPictureLoading(TAlbumFormLogic& Logic);
    ~TAlbumPictureLoading();
    TAlbumPictureLoading(const TAlbumPictureLoading&) = delete;
    TAlbumPictureLoading& operator=(const TAlbumPictureLoading&) = delete;

    // Registers the three classes in this order and keeps their indexes in the state.
    void RegisterClasses();
    void UnregisterClasses();
    // No callback does anything from now on, also one already running.
    void Detach();

    // Makes Picture the current picture and holds its image in the loader.
    void SetCurrentPicture(const ComPtr<IOrvelaPicture>& Picture);

    void ThumbnailBeforeLoad(TObjLoadParams& Params);
    void DisplayImageBeforeLoad(TObjLoadParams& Params);
    void OriginalImageBeforeLoad(TObjLoadParams& Params);
    static void ThumbnailLoad(TObjLoadParams& Params);
    static void DisplayImageLoad(TObjLoadParams& Params);
    static void OriginalImageLoad(TObjLoadParams& Params);

    void MapRefreshTimerTick();
    void ThumbnailRefreshTimerTick();
    void PreviewTimerTick();

    // Called first by every callback with its name and whether it runs on the main thread
    // (for tests; empty otherwise; set before RegisterClasses). Any thread.
    std::function<void(const char* Callback, bool MainThread)> OnCallback;

    // The icons of the special thumbnail keys (the main window's 32-pixel icons); a graphic
    // of one cell, null when there is none. Main thread; asked once by RegisterClasses.
    std::function<std::unique_ptr<TKorGraphic>(int ImageIndex)> IconGraphic;

private:
    struct TShared;
    void BeforeLoadOf(int Kind, TObjLoadParams& Params);
    void AfterLoad(int Kind, const Variant& Key);

    TAlbumFormLogic& logic_;
    std::shared_ptr<TShared> shared_;
};
