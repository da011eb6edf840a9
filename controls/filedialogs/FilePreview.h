#pragma once
// What the file dialog's preview panel shows, without a widget: which kind of preview a file
// gets, the picture decoded for showing (scaled down within a pixel budget, so a huge or
// hostile file neither takes the memory nor the time of a full decode), where the picture is
// drawn in the paint box, the size of the enlarged preview, and the skin of a skin file.

#include "common/graphics/KorGraphics.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

class TFileFormats;
class TWiaManager;
class TspSkinData;

enum class TPreviewKind { None, Picture, Audio, Skin };

// A picture when the codec registry knows the extension; else audio when the player's
// formats list it; else a skin (".skn", ".ini") when there is a skin preview window.
TPreviewKind PreviewKindOf(const QString& FileName, const TFileFormats* AudioFormats, bool SkinPreview);

// At most this many pixels are decoded for a preview (64 MB at 32 bits).
inline constexpr uint64_t PreviewPixelBudget = uint64_t(16) << 20;

struct TPreviewPicture {
    std::unique_ptr<TKorGraphic> Graphic; // decoded, at about the size asked for or more
    QSize OriginalSize;                   // the picture's own size
};

// The picture of a stream, decoded at the smallest size that covers the picture fitted into
// Box (a JPEG's DCT scale, a TIFF's reduced picture). Raises when it cannot be read, when
// its data end early, or when even that size holds more than Budget pixels.
TPreviewPicture LoadPreviewPicture(TStream* Stream, QSize Box, uint64_t Budget = PreviewPixelBudget);
// The same for a file; a path that names a picture on a camera (the device manager's item
// path) is transferred from the camera first. Wia may be none.
TPreviewPicture LoadPreviewPictureFile(const QString& FileName, TWiaManager* Wia, QSize Box,
                                       uint64_t Budget = PreviewPixelBudget);
// Whether the path names an item of a camera at all (so a device manager is worth asking).
bool IsCameraItemPath(const QString& FileName);

// A picture fitted into the paint box, aspect kept, enlarged or reduced, centred: scaled
// by the ratio of the widths, or of the heights when the height would not fit.
QRect FitPreviewRect(QSize Picture, QSize Box);
// The enlarged preview's client size: at most 0.75 of the screen's width and height, never
// larger than the picture, each side's fraction dropped.
QSize EnlargedPreviewSize(QSize Picture, QSize Screen);
// The size the preview picture is decoded for on a screen: what the enlarged preview shows.
QSize PreviewDecodeBox(QSize Screen);

// Loads a skin file into Skin: a ".skn" package through its "skin.xml" (element
// "SkinFile", attribute "FileName": the member with the stored skin), else the file itself as
// a compressed stored skin; an ".ini" as an uncompressed skin. Raises when neither serves.
void LoadSkinPreview(const QString& FileName, TspSkinData* Skin);
