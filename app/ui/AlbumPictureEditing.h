#pragma once
// The album window's commands that change what belongs to single pictures: adjusting,
// storing corrections in the image files or going back to the original, editing in another
// program, opening a document in its stored editor, and changing coordinates. The dialogs
// are reached through IPictureEditDialogs.

#include "model/OrvelaIntf.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QWidget;
class TAlbumFormLogic;
class TKorGraphic;

extern const char* const SSelectOnePicture;   // "You must select at least one picture."
extern const char* const SRestoreOriginalAsk; // "If you restore the original pictures, ..."

// A unique name for a copy of FileName in the temporary folder: the name, "-", a number from 2.
QString UniqueTempName(const QString& FileName);

// The key of the stored editors of one file extension (with its dot) under HKEY_CURRENT_USER.
QString EditWithMruKey(const QString& Extension);
// The stored editors of the extension in the order the registry lists them; the key is
// created when missing.
QStringList ReadEditWithMru(const QString& Extension);

// A coordinate shared by all pictures: the first value, NaN as soon as one differs or is
// missing.
double MergeCoordinate(double Common, const Variant& Value, bool First);

class TAlbumPictureEditing {
public:
    // Owner: the album window; MainOwner: the main window.
    TAlbumPictureEditing(TAlbumFormLogic& Logic, QWidget* Owner, QWidget* MainOwner)
        : logic_(Logic), owner_(Owner), mainOwner_(MainOwner)
    {
    }
    // Page: the tool page of the dialog (the tool buttons' tags, 0 for the menu).
    void Adjust(uint8_t Page);
    void RotateCustom();
    void Resize();
    void EditWith();
    void OpenDocument();
    // FromPopup: the command came from the picture context menu and asks no scope.
    void SaveCorrections(bool FromPopup);
    void RestoreOriginal(bool FromPopup);
    void EditCoordinates();

    // The adjustment dialog's "save corrections directly to picture", kept for the window's life.
    bool FLastAdjustPage = false;

private:
    bool EditableSelection();
    // The single-picture pattern: the current picture's display image, a copy of it through
    // Edit (false: cancelled), then Store, under the picture's edit lock.
    void EditCurrentImage(const std::function<bool(IOrvelaPicture*, TKorGraphic*)>& Edit,
                          const std::function<void(IOrvelaPicture*, TKorGraphic*)>& Store);
    ComPtr<IOrvelaPictures> ScopePictures(const QString& Caption, bool FromPopup, bool& Cancelled);
    void RebuildThumbnail(IOrvelaPicture* Picture);
    // The frame of the batch commands: Work for each locked picture, true when its thumbnail
    // is to be refreshed; failures logged and shown under Caption. With Describe the
    // progress names each picture by its title.
    void RunOnPictures(IOrvelaPictures* Pictures, const QString& Caption, const QString& ProgressCaption,
                       const std::function<bool(IOrvelaPicture*)>& Work, bool Describe);
    TAlbumFormLogic& logic_;
    QWidget* owner_;
    QWidget* mainOwner_;
};
