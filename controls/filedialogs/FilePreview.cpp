/*
 * Sorts a file into a preview kind by its extension and loads what the preview shows: a picture
 * decoded close to the size it is drawn at, or a skin. The box from PreviewDecodeBox goes through
 * LoadPreviewPictureFile into LoadPreviewPicture, and FitPreviewRect and EnlargedPreviewSize then
 * work out where and how large to draw. Nothing is kept between calls, and loading failures leave
 * as exceptions for the caller to catch.
 */
#include "controls/filedialogs/FilePreview.h"

#include "controls/acquire/WiaComp.h"
#include "controls/filedialogs/FileDialogState.h"
#include "controls/media/MultimediaLib.h"
#include "controls/skin/SkinLoader.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace gp = platform::imaging;

TPreviewKind PreviewKindOf(const QString& FileName, const TFileFormats* AudioFormats, bool SkinPreview)
{
    const QString ext = FileNameExtension(QFileInfo(FileName).fileName());
    if (ext.isEmpty())
        return TPreviewKind::None;
    if (GetKorGraphicManager()->IsExtensionRegistered(ext))
        return TPreviewKind::Picture;
    if (AudioFormats && AudioFormats->IndexOfExtension(ext) >= 0)
        return TPreviewKind::Audio;
    if (SkinPreview && (ext.compare(QLatin1String(".skn"), Qt::CaseInsensitive) == 0 ||
                        ext.compare(QLatin1String(".ini"), Qt::CaseInsensitive) == 0))
        return TPreviewKind::Skin;
    return TPreviewKind::None;
}

TPreviewPicture LoadPreviewPicture(TStream* Stream, QSize Box, uint64_t Budget)
{
    auto source = TKorGraphic::Create();
    source->LoadFromStream(Stream);
    TPreviewPicture result;
    result.OriginalSize = QSize(source->GetOriginalWidth(), source->GetOriginalHeight());
    // Bounding the box by the picture keeps small pictures at their own size: 4000x3000 in a
    // 1440x810 box gives 1080x810, while 100x50 stays 100x50.
    const QSize want = result.OriginalSize.scaled(Box.boundedTo(result.OriginalSize), Qt::KeepAspectRatio);
    GpImage reduced;
    // A long thin picture can scale to zero on one side (10000x2 in 1000x1000 gives 1000x0), so
    // each side is raised to at least 1.
    CheckGdipStatus(gp::DecodeImageReduced(source->GetImageHandle(true), uint32_t(std::max(1, want.width())),
                                           uint32_t(std::max(1, want.height())), Budget, reduced));
    result.Graphic = TKorGraphic::CreateFromImage(reduced, true);
    return result;
}

bool IsCameraItemPath(const QString& FileName)
{
    return FileName.contains(QLatin1String(WiaItemPathMarker));
}

TPreviewPicture LoadPreviewPictureFile(const QString& FileName, TWiaManager* Wia, QSize Box, uint64_t Budget)
{
    std::unique_ptr<TWiaItem> item;
    // When the manager does not find the item, the path falls through and is opened as an ordinary
    // file.
    if (Wia && IsCameraItemPath(FileName) && Wia->FindItemByPath(FileName, item)) {
        TMemoryStream stream;
        item->TransferToStream(stream);
        // The transfer wrote into this stream, so decoding has to start again at the first byte.
        stream.SetPosition(0);
        return LoadPreviewPicture(&stream, Box, Budget);
    }
    TFileStream file(FileName, fmOpenRead);
    return LoadPreviewPicture(&file, Box, Budget);
}

QRect FitPreviewRect(QSize Picture, QSize Box)
{
    if (Picture.isEmpty() || Box.isEmpty())
        return {};
    double scale = double(Box.width()) / Picture.width();
    if (Picture.height() * scale > Box.height())
        scale = double(Box.height()) / Picture.height();
    // For example 400x300 in a 133x246 box: the scale is 0.3325, the height 99.75 rounds to 100,
    // and the picture lands at (0, 73).
    const int w = int(std::nearbyint(Picture.width() * scale)); // halves to even
    const int h = int(std::nearbyint(Picture.height() * scale));
    return QRect((Box.width() - w) / 2, (Box.height() - h) / 2, w, h);
}

QSize EnlargedPreviewSize(QSize Picture, QSize Screen)
{
    if (Picture.isEmpty())
        return {};
    double scale = 0.75 * Screen.width() / Picture.width();
    if (Picture.height() * scale > 0.75 * Screen.height())
        scale = 0.75 * Screen.height() / Picture.height();
    // For example 2880x1080 on a 1920x1080 screen: the scale is 0.5 and the size 1440x540; a
    // 300x200 picture is capped at scale 1.
    scale = std::min(scale, 1.0);
    return QSize(int(Picture.width() * scale), int(Picture.height() * scale));
}

QSize PreviewDecodeBox(QSize Screen)
{
    return QSize(std::max(1, int(0.75 * Screen.width())), std::max(1, int(0.75 * Screen.height())));
}

void LoadSkinPreview(const QString& FileName, TspSkinData* Skin)
{
    if (FileNameExtension(FileName).compare(QLatin1String(".ini"), Qt::CaseInsensitive) == 0) {
        Skin->LoadFromFile(FileName);
        return;
    }
    try {
        TFileStream file(FileName, fmOpenRead);
        LoadSkinPackage(&file, Skin, TSkinImageLists{});
    } catch (const Exception&) {
        // Not a package: the file may be a compressed stored skin of its own.
        TFileStream file(FileName, fmOpenRead);
        // The file is opened anew above because the package attempt has already read from its own
        // stream.
        TXspCompressedStoredSkin stored;
        stored.LoadFromStream(&file);
        if (stored.IsEmpty())
            throw ESkinError(QStringLiteral("The file is no skin"));
        Skin->LoadCompressedStoredSkin(stored);
    }
}
