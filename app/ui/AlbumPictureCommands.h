#pragma once
// The album window's commands on whole pictures: saving a copy of the focused picture,
// the desktop background, duplicating, restoring from the recycle bin, and the offline,
// export and photo-service dialogs reached through the window. The work is done on the
// window's logic; what only the form can do is asked of a host.

#include "common/base/CacheObjects.h"
#include "model/OrvelaIntf.h"

#include <QSize>
#include <QString>

#include <vector>

class QWidget;
class IAlbumFormView;
class TAlbumFormLogic;
class TKorGraphic;

extern const char* const SPictureNotAvailableBox; // "Picture not available."
extern const char* const SSeriesNotDuplicated;    // "Die Auswahl enthält Serienaufnahmen. ..."
extern const char* const SRestoreSeveralParents;  // "RestorePictures - mehrere Parents"
extern const char* const SRemoveFromSeriesAsk;    // "Do you really want to remove the selected pictures ..."
extern const char* const SDeleteSeriesAsk;        // "Do you really want to break up the picture series? ..."

// What only the window can do for these commands.
class IAlbumPictureHost {
public:
    virtual ~IAlbumPictureHost() = default;
    // The main window, owner of most dialogs.
    virtual QWidget* DialogOwner() = 0;
    // "Export pictures" for the selection.
    virtual void ExportPictures(IOrvelaPictures* Selection) = 0;
    // "Take Pictures Offline"; true when pictures were taken offline.
    virtual bool TakeOffline(IOrvelaPictures* Selection) = 0;
    // The main window applies the view flags to itself and every album window.
    virtual void ApplyViewOptions() = 0;
    // The online photo service for the selection.
    virtual void OrderPictures(IOrvelaPictures* Selection) = 0;
    // The size of the first monitor.
    virtual QSize ScreenSize() = 0;
    virtual void SetWallpaper(const QString& FileName) = 0;
    // The map for the shown category.
    virtual void SelectMapForView() = 0;
};

// The marked pictures: the ids in display order and the clone of the album's pictures that
// holds -1 and these ids, so that nothing marked selects no picture.
struct TPictureSelection {
    std::vector<int> Ids;
    ComPtr<IOrvelaPictures> Pictures;
};
TPictureSelection SelectedPictures(TAlbumFormLogic& Logic, IOrvelaPictures* Collection = nullptr);
// The preamble of the picture commands: pending edits are confirmed (a Cancel ends the
// command silently) and a slide show stops.
void PictureCommandPreamble(TAlbumFormLogic& Logic);

// An image of the window's object loader (a picture's class and id, loaded at once, with the
// wait cursor), unlocked again on every path; none when nothing could be loaded.
class TLoadedGraphic {
public:
    TLoadedGraphic(TAlbumFormLogic& Logic, uint16_t Class, int Id);
    ~TLoadedGraphic();
    TLoadedGraphic(const TLoadedGraphic&) = delete;
    TLoadedGraphic& operator=(const TLoadedGraphic&) = delete;
    TKorGraphic* Get() const { return graphic_; }

private:
    IObjectLoader* loader_;
    uint16_t class_;
    Variant key_;
    TKorGraphic* graphic_ = nullptr;
};

// The wait cursor of the window for the life of the object.
class TCommandWaitCursor {
public:
    explicit TCommandWaitCursor(IAlbumFormView& View);
    ~TCommandWaitCursor();
    TCommandWaitCursor(const TCommandWaitCursor&) = delete;
    TCommandWaitCursor& operator=(const TCommandWaitCursor&) = delete;

private:
    IAlbumFormView& view_;
};

// The separate progress window for the life of a command; Step answers false once cancelled.
// Described gives it the line that names the item at hand (Describe).
class TCommandProgress {
public:
    TCommandProgress(const QString& Caption, int Max, bool Cancel, bool Described = false);
    ~TCommandProgress();
    TCommandProgress(const TCommandProgress&) = delete;
    TCommandProgress& operator=(const TCommandProgress&) = delete;
    bool Step();
    void Describe(const QString& Text);
};

class TAlbumPictureCommands {
public:
    TAlbumPictureCommands(TAlbumFormLogic& Logic, IAlbumPictureHost& Host) : logic_(Logic), host_(Host) {}
    void SaveAs();
    void Export();
    void Desktop();
    void TakeOffline();
    void ShowOfflineMedia();
    void Duplicate();
    void Restore();
    void OrderPictures();
    // "&Open series" lists the members of the focused series picture; "&Close series" the
    // category again with the series picture focused.
    void OpenSeries();
    void CloseSeries();
    // "&Group pictures": the marked pictures that belong to no series become the members
    // of a new series, which is focused.
    void GroupPictures();
    // "&Remove pictures from series": the marked members leave the open series; a series
    // left without members goes, and the category shows again.
    void RemoveFromSeries(bool Ask = true);
    // "&Delete picture series": the open series, or the focused series picture, is broken
    // up: its members stay in the album as pictures of their own, marked.
    void DeleteSeries(bool Ask = true);
    // "Make De&fault": the focused member stands for the open series.
    void MakeDefault();
    void Search();

private:
    void SaveDocumentAs(IOrvelaPicture* Picture);
    TAlbumFormLogic& logic_;
    IAlbumPictureHost& host_;
};
