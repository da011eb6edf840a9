#pragma once
// The album window's life: opening its album (with the offer to upgrade an older one),
// the caption, the first showing, the panel layout it restores and stores, and the order
// of its going, in which the views go before the object loader's classes they use.

#include "model/OrvelaIntf.h"

#include <QString>

#include <array>

class TAlbumFormLogic;

extern const char* const SUpgradeImpossible; // "Photo album was created with a previous version of %s."
extern const char* const SUpgradeQuestion;   // "The Photoalbum was created with an older version of %s. Do you want to update the album?"
extern const char* const SReadOnlyCaption;   // "Read-only"

// Opens the album of a new window through the album database registry and, for an album
// of an older schema, informs or offers the upgrade. Raises what the opening raises.
ComPtr<IOrvelaDatabase> OpenAlbumOfWindow(const QString& FileName, bool ReadOnly, QString& Message);

// The window's caption: the album file's name, a server album's name in parentheses and
// " - Read-only" for a read-only album.
QString AlbumFormCaption(IOrvelaDatabase* Database);

// The stored panels: 0 the organize column (width), 1 the properties panel (height in the
// column), 2 the map panel (height in the centre), 3 the presentation column (width).
constexpr std::array<int, 4> PanelRestoreOrder = {3, 0, 1, 2};
constexpr std::array<int, 4> PanelStoreOrder = {3, 0, 1, 2};
// A stored size in percent of its reference as pixels, and back, both rounded.
int PanelPixels(int Percent, int Reference);
int PanelPercent(int Pixels, int Reference);

// The zoom menu's tags: the picture view's zoom steps times 100, truncated.
std::array<int, 13> ZoomMenuTags();

class TAlbumLifecycle {
public:
    explicit TAlbumLifecycle(TAlbumFormLogic& Logic) : logic_(Logic) {}

    // After the album is open: the state's first values, the caption and the commands
    // this album does not offer.
    void FormCreate();
    // The first showing: loader classes, views, timers, the panel layout, then the first
    // listing of the album.
    void FormShow();
    // The going: in full-screen views back to the thumbnails, the layout stored by the last
    // window, the current picture released, timers and views freed, and only then the
    // loader's classes unregistered.
    void FormClose(bool OnlyAlbumWindow);
    // Gives the album back to the registry.
    void Destroy();

private:
    TAlbumFormLogic& logic_;
};
