#pragma once
// Renewing the stored thumbnails of the album's pictures and taking pictures back from
// their offline medium, with the batch pattern of the picture commands (lock, work per
// picture, unlock, failures in a log). Works on the window's logic; the dialogs come from
// the view dialogs (AlbumViewDialogsIntf.h).

#include "model/OrvelaIntf.h"

#include <QString>

#include <functional>

class QWidget;
class TAlbumFormLogic;

extern const char* const SRebuildThumbnails; // "Rebuild thumbnails"
extern const char* const STakeBackPictures;  // "Take back pictures"

class TAlbumThumbnailCommands {
public:
    explicit TAlbumThumbnailCommands(TAlbumFormLogic& Logic) : logic_(Logic) {}

    // The owner of the dialogs (the main window); none in tests.
    std::function<QWidget*()> DialogOwner;

    // Asks the rebuild settings (PresetSize -1: the album's size) and renews the thumbnails
    // of all pictures or of the marked ones. Series pictures are left; their members are
    // renewed when they are among the pictures.
    void RebuildThumbnails(bool MarkedOnly, int PresetSize);
    // One picture's thumbnail with the album's own thumbnail options, without a dialog.
    void RebuildPictureThumbnail(IOrvelaPicture* Picture);
    // Copies the files of the pictures from their offline media back into the album.
    void TakeBackPictures(IOrvelaPictures* Pictures);

    // The commands: the scope question first ("Rebuild t&humbs...", "Fetch &back pictures...").
    void RebuildThumbsCommand();
    void TakeBackCommand();

private:
    QWidget* Owner() const { return DialogOwner ? DialogOwner() : nullptr; }
    TAlbumFormLogic& logic_;
};
