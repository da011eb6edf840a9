/*
 * Turns or flips the marked pictures and writes edited images back into the album. RotatePictures
 * wraps the batch in loader access and one database update, RotatePicture builds the turned file
 * in a work folder, and StoreEditedImage gives it to the picture, with the previous image kept as
 * original where wanted. SaveEditedGraphic does the same for a graphic in memory and chooses a
 * file format it can be written in. Work files are removed on success and on failure, and an error
 * that is already under way is not replaced by one from the cleanup.
 */
#include "app/ui/PictureRotation.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/ImportProgress.h"
#include "common/base/XFileHelpers.h"
#include "common/exif/ExifGps.h"
#include "common/graphics/KorGraphics.h"
#include "model/OrvelaLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>

#include <stdlib.h>

namespace {

// Code is also passed on as the transform type of the lossless way, RotateFlipType serves the
// redrawing way. Caption is UTF-8 because of the degree sign and must be converted as such.
struct TRotation {
    uint8_t Code;
    const char* Caption;
    int32_t RotateFlipType;
};

constexpr TRotation Rotations[] = {
    {rcRotate90, "Rotate 90° clockwise", 1},
    {rcRotate180, "Rotate 180°", 2},
    {rcRotate270, "Rotate 90° counterclockwise", 3},
    {rcFlipHorizontal, "Flip horizontally", 4},
    {rcFlipVertical, "Flip vertically", 6},
};

// Name with "_edited" before its extension, or with NewExtension (with its point) instead.
QString EditedName(const QString& Name, const QString& NewExtension = QString())
{
    const QFileInfo info(Name);
    // Only the last extension is split off: "a.b.jpg" becomes "a.b_edited.jpg", "photo" becomes
    // "photo_edited", and "scan.bmp" with ".png" becomes "scan_edited.png".
    const QString base = info.completeBaseName();
    const QString ext = NewExtension.isEmpty() ? (info.suffix().isEmpty() ? QString() : u'.' + info.suffix())
                                               : NewExtension;
    return base + QStringLiteral("_edited") + ext;
}

// Overwrites the content of an existing target, which is what the work files need: they are
// created empty first to reserve their names.
void CopyOver(const QString& Source, const QString& Target)
{
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(Source, in.errorString()));
    QFile out(Target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(Target, out.errorString()));
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw EReadError(QStringLiteral("%1: %2").arg(in.errorString(), Source));
        if (out.write(chunk) != chunk.size())
            throw EWriteError(QStringLiteral("%1: %2").arg(out.errorString(), Target));
    }
    // Forces buffered bytes out while an error can still be raised; closing in the destructor
    // would lose it.
    if (!out.flush())
        throw EWriteError(QStringLiteral("%1: %2").arg(out.errorString(), Target));
}

bool IsSingleFormat(const Guid& Format)
{
    return Format != ImageFormatUndefined;
}

} // namespace

QString GetRotationCaption(uint8_t Code)
{
    for (const TRotation& r : Rotations)
        if (r.Code == Code)
            return QString::fromUtf8(r.Caption);
    return {};
}

// Zero for a code that is not in the table.
int32_t RotateFlipTypeOf(uint8_t Code)
{
    for (const TRotation& r : Rotations)
        if (r.Code == Code)
            return r.RotateFlipType;
    return 0;
}

// Creates an empty file in the temporary folder under the first free name and leaves it to the
// caller to delete. Only the last part of Name is used, not its folder.
QString CreatePrivateTempFile(const QString& Name)
{
    const QString folder = GetTempDirectory();
    const QString wanted = folder + QFileInfo(Name).fileName();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = MakeUniqueFileName(wanted);
        QFile f(candidate);
        // NewOnly fails if the file exists, so a name taken by another process between the search
        // and the opening is noticed and not overwritten.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            f.close();
            return candidate;
        }
        // The name is still free, so the cause lies elsewhere, such as a folder that cannot be
        // written; trying other names would not help.
        if (!QFileInfo::exists(candidate))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(candidate, f.errorString()));
        // Taken meanwhile: the next free name.
    }
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(wanted));
}

namespace {

constexpr char WorkFolderPrefix[] = "work-";

// The folder of a file made by CreateNamedWorkFile, else empty.
QString WorkFolderOf(const QString& FileName)
{
    const QFileInfo info(FileName);
    const QString folder = info.absolutePath();
    // Both tests must hold, the prefix and the place directly below the temporary folder, because
    // DeleteWorkFile removes the folder returned here. A file made by CreatePrivateTempFile lies
    // in the temporary folder itself and normally yields empty.
    if (!QFileInfo(folder).fileName().startsWith(QLatin1String(WorkFolderPrefix)))
        return {};
    if (QFileInfo(folder).absolutePath() + u'/' != QFileInfo(GetTempDirectory()).absoluteFilePath())
        return {};
    return folder;
}

} // namespace

// Gives each file a new folder of its own, so that it can bear exactly the wanted name without a
// number added. DeleteWorkFile removes both.
QString CreateNamedWorkFile(const QString& Name)
{
    // mkdtemp writes the folder's real name over the six X characters, so they must come last and
    // the array must be modifiable.
    QByteArray templ = QFile::encodeName(GetTempDirectory() + QLatin1String(WorkFolderPrefix)) + "XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw EFCreateError(QStringLiteral("Cannot create folder \"%1\". %2")
                                .arg(QFile::decodeName(templ), QString::fromLocal8Bit(std::strerror(errno))));
    const QString folder = QFile::decodeName(templ);
    const QString file = folder + u'/' + QFileInfo(Name).fileName();
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // The folder is still empty here and would otherwise stay behind, as the caller gets no
        // name to delete.
        QDir().rmdir(folder);
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(file, f.errorString()));
    }
    return file;
}

// With Failing set an error is only logged, so that the exception the caller is handling goes on.
// An empty name means that nothing was created yet.
void DeleteWorkFile(const QString& FileName, bool Failing)
{
    if (FileName.isEmpty())
        return;
    const QString folder = WorkFolderOf(FileName);
    try {
        DeleteFileChecked(FileName, true);
        // rmdir takes only an empty folder, hence the file is deleted first.
        if (!folder.isEmpty() && !QDir().rmdir(folder))
            throw Exception(QStringLiteral("Cannot remove folder \"%1\".").arg(folder));
    } catch (const Exception& e) {
        if (!Failing)
            throw;
        qWarning("Temporary file not removed: %s", qPrintable(e.Message()));
    }
}

// Exceptions are held back until the end, so that the update and the loader access are closed and
// the window is refreshed whatever happened to a single picture.
void TAlbumPictureRotation::RotatePictures(uint8_t Code)
{
    if (!logic_)
        return;
    logic_->CategoryTrees.ConfirmPendingEdits();
    logic_->CategoryTrees.StopSlideShow();
    TAlbumFormState& s = logic_->State;
    QList<int> ids;
    ComPtr<IOrvelaPictures> pictures;
    logic_->CategoryFilter.GetMarkedPictures(&ids, pictures);
    if (!pictures || ids.isEmpty())
        return;
    IObjectLoader* loader = s.FObjectLoader.Get();
    if (loader)
        loader->BeginAccess();
    // EndUpdate may only follow a BeginUpdate that succeeded.
    bool updating = false;
    std::exception_ptr failure;
    try {
        s.FDatabase->BeginUpdate();
        updating = true;
        logic_->View.BeginWaitCursor();
        int count = 0;
        ComPtr<IOrvelaPicture> p = pictures->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        logic_->View.EndWaitCursor();
        std::unique_ptr<IPictureProgress> progress;
        if (count >= 2)
            progress = CreatePictureProgress(owner_, skin_, GetRotationCaption(Code), 1, count, 0);
        for (; p; p = pictures->Next()) {
            // Series, videos and other files are passed over but still move the progress on, as
            // they are in its count.
            if (p->GetPicType() == picSingle)
                RotatePicture(p.Get(), Code);
            // Cancelling ends the batch after the current picture; those already turned stay
            // turned.
            if (progress && !progress->StepIt(1))
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Also done after a failure, because earlier pictures of the batch may already have new
    // images.
    try {
        if (updating)
            s.FDatabase->EndUpdate();
        ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
        for (int id : ids)
            list->Add(id);
        logic_->PictureList.RefreshThumbnails(list.Get());
        // Dropping the current picture first makes the following update lock its image anew
        // instead of keeping the one from before the turn.
        logic_->Loading.SetCurrentPicture(nullptr);
        logic_->PictureList.UpdateCurrentPicture();
    } catch (...) {
        // The first failure is the one reported; a later one from the refresh is dropped.
        if (!failure)
            failure = std::current_exception();
    }
    if (loader)
        loader->EndAccess();
    if (failure)
        std::rethrow_exception(failure);
}

// Returns whether the lossless way was taken. Every way out unlocks the picture, and the work file
// is deleted before that.
bool TAlbumPictureRotation::RotatePicture(IOrvelaPicture* Picture, uint8_t Code)
{
    Picture->Lock();
    QString target;
    bool lossless = false;
    try {
        const QString image = Picture->GetImageFile();
        std::unique_ptr<TKorGraphic> graphic;
        try {
            graphic = TKorGraphic::CreateFromFile(image, false);
        } catch (const Exception&) {
            graphic.reset();
        }
        if (!graphic || graphic->GetEmpty())
            throw Exception(QString::fromUtf8(SPictureNotAvailable));
        const Variant stored = Picture->GetAttribute(QStringLiteral("ImageFilter"));
        const QString before = stored.IsEmpty() || stored.IsNull() ? QString() : stored.AsString();
        QString chain = before;
        target = CreateNamedWorkFile(image);
        // The lossless transform rewrites the file it is given: it gets a copy.
        CopyOver(image, target);
        lossless = graphic->TransformFile(target, TKorTransformType(Code), chain);
        if (!lossless) {
            // Starts again from the stored chain, whatever the failed attempt left in the
            // variable.
            chain = before;
            TKorGraphicFilterManager* filters = GetKorGraphicFilterManager();
            filters->ApplyFilterChain(chain, graphic.get());
            graphic->RotateFlip(RotateFlipTypeOf(Code));
            graphic->SaveToFile(target);
            // Read back after the turn, so the attribute matches the graphic that was just saved.
            chain = filters->GetFilterChain(graphic.get());
        }
        graphic.reset();
        if (chain != before)
            Picture->SetAttribute(QStringLiteral("ImageFilter"), Variant(chain));
        const bool keep = HasFlag(GetUserSettings()->GetProgOptions(), poKeepOriginalOnLosslessRotation);
        // The old image is given up only after a lossless turn without the option to keep
        // originals. A redrawn image has lost quality, so there the previous one is kept whatever
        // the option says.
        StoreEditedImage(Picture, target, lossless && !keep);
    } catch (...) {
        DeleteWorkFile(target, true);
        Picture->Unlock();
        throw;
    }
    // The new image is already stored here, so a failed deletion is reported, but the lock must
    // still be released.
    try {
        DeleteWorkFile(target, false);
    } catch (...) {
        Picture->Unlock();
        throw;
    }
    Picture->Unlock();
    return lossless;
}

// FileName stays the caller's to delete; only the renamed copy made here is removed here.
void TAlbumPictureRotation::StoreEditedImage(IOrvelaPicture* Picture, const QString& FileName, bool Discard)
{
    QString file = FileName;
    QString copy;
    try {
        // A picture that already has an original keeps it, so its new image needs no other name.
        if (!IsTrue(Picture->HasOriginalImage()) && !Discard) {
            // The new image bears the "_edited" name; the previous one becomes the original.
            copy = CreateNamedWorkFile(EditedName(QFileInfo(Picture->GetImageFileNoPrompt()).fileName()));
            CopyOver(FileName, copy);
            file = copy;
        }
        Guid format = ImageFormatUndefined;
        if (Picture->GetPicType() == picSingle) {
            std::unique_ptr<TKorGraphic> graphic = GetKorGraphicManager()->LoadGraphicFromFile(file, false);
            if (graphic)
                format = graphic->GetRawFormat();
        }
        Picture->SetImage(file, format.ToString(), WordTrue, Discard ? WordTrue : WordFalse);
    } catch (...) {
        DeleteWorkFile(copy, true);
        throw;
    }
    DeleteWorkFile(copy, false);
}

void TAlbumPictureRotation::SaveEditedGraphic(IOrvelaPicture* Picture, TKorGraphic* Graphic)
{
    QString name = QFileInfo(Picture->GetImageFileNoPrompt()).fileName();
    TKorGraphicCodecInfo codec;
    Guid format = Graphic->GetRawFormat();
    const bool found = GetKorGraphicManager()->FindCodecByFormat(format, codec) >= 0;
    // The graphic keeps its own format if there is an encoder for it; otherwise one of the two
    // formats below is chosen.
    if (found && (codec.Flags & KorCodecEncoder) && IsSingleFormat(format)) {
        if (!IsTrue(Picture->HasOriginalImage()))
            name = EditedName(name);
    } else {
        const TGPPixelFormat pixels = Graphic->GetPixelFormat();
        // PNG holds palettes and transparency, which JPEG cannot: an 8-bit image or one with alpha
        // becomes PNG, a 24-bit one without alpha JPEG.
        if (Graphic->BitsPerPixel() <= 8 || (pixels & PixelFormatAlpha)) {
            format = ImageFormatPNG;
            name = EditedName(name, QStringLiteral(".png"));
        } else {
            format = ImageFormatJPEG;
            name = EditedName(name, QStringLiteral(".jpg"));
        }
    }
    const QString path = CreateNamedWorkFile(name);
    try {
        // An embedded thumbnail would still show the picture as it was before the edit.
        RemoveThumbnailPropertyItems(Graphic);
        Graphic->SaveToFileAs(path, format);
        Picture->SetImage(path, Graphic->GetRawFormat().ToString(), WordTrue, WordFalse);
    } catch (...) {
        DeleteWorkFile(path, true);
        throw;
    }
    DeleteWorkFile(path, false);
}
