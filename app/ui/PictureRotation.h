#pragma once
// Rotating and flipping the album window's marked pictures, and storing edited images as a
// picture's new image (keeping the previous one as its original where wanted). The import
// rotates pictures with an EXIF orientation through the same operations.
//
// Work files are made in the user's private temporary folder, each created exclusively,
// and removed on every path.

#include "model/OrvelaIntf.h"

#include <QString>

#include <cstdint>

class QWidget;
class TAlbumFormLogic;
class TKorGraphic;
class TspSkinData;

// Rotation codes.
enum : uint8_t { rcRotate90 = 1, rcRotate180 = 2, rcRotate270 = 3, rcFlipHorizontal = 4, rcFlipVertical = 5 };

// The caption of the progress window for a code; empty for other codes.
QString GetRotationCaption(uint8_t Code);
// The imaging layer's rotate-flip type for a code (0 for other codes).
int32_t RotateFlipTypeOf(uint8_t Code);

// The user option elements read here.
constexpr int poKeepOriginalOnLosslessRotation = 2;
constexpr int poAutoRotate = 3;

// A new empty file in the private temporary folder named Name, or Name made unique there;
// created exclusively, so no other process can have placed it.
QString CreatePrivateTempFile(const QString& Name);
// A new empty file named exactly Name (without its folder) in a new folder of its own below
// the private temporary folder: the album stores an image under its work file's name, which
// must not depend on what another process left in the shared folder. DeleteWorkFile removes
// the folder with the file.
QString CreateNamedWorkFile(const QString& Name);
// Deletes a work file after the operation that used it. When the operation failed
// (Failing), a failure to delete is only logged, so the first failure is the one reported;
// otherwise it raises.
void DeleteWorkFile(const QString& FileName, bool Failing);

class TAlbumPictureRotation {
public:
    // Logic may be none (the import without a window): then only single pictures are turned.
    TAlbumPictureRotation(TAlbumFormLogic* Logic, QWidget* Owner, TspSkinData* Skin)
        : logic_(Logic), owner_(Owner), skin_(Skin)
    {
    }
    TAlbumPictureRotation(TAlbumFormLogic& Logic, QWidget* Owner, TspSkinData* Skin)
        : TAlbumPictureRotation(&Logic, Owner, Skin)
    {
    }

    // Rotates every marked single picture (series pictures and videos stay as they are).
    void RotatePictures(uint8_t Code);
    // Rotates one picture; true when the rotation was lossless.
    bool RotatePicture(IOrvelaPicture* Picture, uint8_t Code);
    void StoreEditedImage(IOrvelaPicture* Picture, const QString& FileName, bool Discard);
    void SaveEditedGraphic(IOrvelaPicture* Picture, TKorGraphic* Graphic);

private:
    TAlbumFormLogic* logic_;
    QWidget* owner_;
    TspSkinData* skin_;
};
