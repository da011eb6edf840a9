/*
 * Applies image edits, corrections and coordinates to album pictures, and opens them in other
 * programs. A correction exists either as a filter chain in the picture's "ImageFilter" attribute
 * or in the stored image itself, and several commands move it from one form to the other.
 * Adjusting, rotating and resizing pass an Edit and a Store step to EditCurrentImage, which runs
 * them on a private copy under the picture's lock. Saving corrections and restoring originals take
 * their pictures from ScopePictures and run through RunOnPictures. PictureCommandPreamble has to
 * run before a command touches a picture, because it settles pending edits and may end the
 * command.
 */
#include "app/ui/AlbumPictureEditing.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaUndo.h"
#include "app/dialogs/KorOpenWith.h"
#include "app/dialogs/PictureEditDialogsIntf.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/AlbumOrganize.h"
#include "app/ui/AlbumPictureCommands.h"
#include "app/ui/AlbumThumbnails.h"
#include "app/ui/PictureRotation.h"
#include "common/base/XValueText.h"
#include "common/graphics/KorGraphics.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"
#include "model/OrvelaLists.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>
#include <limits>

const char* const SSelectOnePicture = "You must select at least one picture.";
const char* const SRestoreOriginalAsk =
    "If you restore the original pictures,\r\nall changes will be lost.\r\nContinue?";

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

QString Str(const char* Text)
{
    return QString::fromUtf8(Text);
}


// The loader's access lock and the album's update bracket.
class TBatchScope {
public:
    // If BeginUpdate throws, the object was never built and its destructor does not run, so the
    // loader access already taken is given back here before the exception goes on. The loader may
    // be null; the database must not be.
    TBatchScope(TAlbumFormLogic& Logic) : loader_(Logic.State.FObjectLoader.Get()), db_(Logic.State.FDatabase.Get())
    {
        if (loader_)
            loader_->BeginAccess();
        try {
            db_->BeginUpdate();
        } catch (...) {
            if (loader_)
                loader_->EndAccess();
            throw;
        }
    }
    ~TBatchScope()
    {
        // Released in the reverse order of the constructor: the update bracket closes while the
        // loader access is still held.
        db_->EndUpdate();
        if (loader_)
            loader_->EndAccess();
    }
    TBatchScope(const TBatchScope&) = delete;
    TBatchScope& operator=(const TBatchScope&) = delete;

private:
    IObjectLoader* loader_;
    IOrvelaDatabase* db_;
};

// The edit lock of one picture.
class TPictureLock {
public:
    // A Lock that throws leaves no object behind, so Unlock is called only for a lock that was
    // obtained.
    explicit TPictureLock(IOrvelaPicture* Picture) : picture_(Picture) { picture_->Lock(); }
    ~TPictureLock() { picture_->Unlock(); }
    TPictureLock(const TPictureLock&) = delete;
    TPictureLock& operator=(const TPictureLock&) = delete;

private:
    IOrvelaPicture* picture_;
};

// Ends the command with an exception when no picture is current, so that callers can use
// FCurrentPicture afterwards without a test of their own.
void RequireCurrent(TAlbumFormLogic& Logic)
{
    if (!Logic.State.FCurrentPicture)
        throw Exception(DbResultText(101));
}

ComPtr<TOrvelaIntList> IdList(const std::vector<int>& Ids)
{
    ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
    for (int id : Ids)
        list->Add(id);
    return list;
}


} // namespace

// The plain name is tried first, then numbers from 2 until one is free: with "a.jpg" and "a-2.jpg"
// present the result is "a-3.jpg". Only the last suffix is split off, so "a.b.jpg" becomes
// "a.b-2.jpg"; a name without a suffix gets no trailing dot. The file is not created here.
QString UniqueTempName(const QString& FileName)
{
    const QFileInfo info(FileName);
    const QString folder = QDir::tempPath();
    QString path = folder + u'/' + info.fileName();
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + u'/' + info.completeBaseName() + u'-' + QString::number(n) +
               (info.suffix().isEmpty() ? QString() : u'.' + info.suffix());
    return path;
}

QString EditWithMruKey(const QString& Extension)
{
    return QStringLiteral("Software\\Brevan\\%1\\MRU\\PictureEditWith\\%2").arg(QStringLiteral("Fotarium"), Extension);
}

QStringList ReadEditWithMru(const QString& Extension)
{
    QStringList entries;
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    // A key that cannot be opened or created counts as an empty list, not as an error.
    if (!reg.OpenKey(EditWithMruKey(Extension), true))
        return entries;
    QStringList names;
    reg.GetValueNames(names);
    // The value names serve only to reach the strings; the entries returned are the values'
    // contents.
    for (const QString& name : names)
        entries << reg.ReadString(name);
    reg.CloseKey();
    return entries;
}

// First is needed because NaN has two meanings: nothing merged yet, and no common value. Merging
// 48.1 and 48.1 gives 48.1, a following 48.2 gives NaN, and a later 48.1 stays NaN since a NaN in
// Common is never replaced. Null and empty values count as NaN, so one picture without a
// coordinate also ends the agreement.
double MergeCoordinate(double Common, const Variant& Value, bool First)
{
    const double value = Value.IsEmpty() || Value.IsNull() ? NaN : Value.AsDouble();
    if (First)
        return value;
    if (std::isnan(Common) || std::isnan(value) || value != Common)
        return NaN;
    return Common;
}

// Needs an open, writable album and exactly one marked picture. The database is tested first
// because the read-only query is made on it; a missing tree node does not forbid editing, only one
// of type 8 does.
bool TAlbumPictureEditing::EditableSelection()
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    const TCategoryNodeData* node = logic_.CategoryTrees.GetSelectedNodeData();
    return db && !IsTrue(db->IsReadOnly()) && logic_.View.ThumbView().GetMarkedCount() == 1 &&
           !(node && node->NodeType == 8);
}

void TAlbumPictureEditing::RebuildThumbnail(IOrvelaPicture* Picture)
{
    TAlbumThumbnailCommands(logic_).RebuildPictureThumbnail(Picture);
}

void TAlbumPictureEditing::EditCurrentImage(const std::function<bool(IOrvelaPicture*, TKorGraphic*)>& Edit,
                                            const std::function<void(IOrvelaPicture*, TKorGraphic*)>& Store)
{
    PictureCommandPreamble(logic_);
    RequireCurrent(logic_);
    // The reference is held for the whole command, so the picture object stays alive even if the
    // window's current picture changes meanwhile.
    ComPtr<IOrvelaPicture> picture = logic_.State.FCurrentPicture;
    std::unique_ptr<TKorGraphic> work;
    {
        // The inner block gives the loader's image back as soon as it is cloned. The dialog then
        // works on the copy, and a cancelled edit leaves the shown image as it was.
        TLoadedGraphic shown(logic_, logic_.State.FDisplayImageClass, picture->GetId());
        if (shown.Get())
            work = shown.Get()->Clone();
    }
    if (!work)
        throw Exception(QStringLiteral("Picture not available"));
    {
        TPictureLock lock(picture.Get());
        // A cancelled Edit returns from inside the lock's scope: the lock is released, Store does
        // not run and nothing is refreshed.
        if (!Edit(picture.Get(), work.get()))
            return;
        Store(picture.Get(), work.get());
    }
    logic_.PictureList.RefreshPictureThumbnail(picture.Get());
    logic_.PictureList.UpdateCurrentPicture();
}

void TAlbumPictureEditing::Adjust(uint8_t Page)
{
    if (!EditableSelection())
        throw Exception(Str(SSelectOnePicture));
    // The last choice presets the dialog, which can change it through this variable. It is written
    // back only in the Store step, so cancelling the dialog keeps the earlier choice.
    bool direct = FLastAdjustPage;
    EditCurrentImage(
        [&](IOrvelaPicture*, TKorGraphic* Graphic) {
            return GetPictureEditDialogs().AdjustPicture(mainOwner_, Graphic, Page, direct);
        },
        [&](IOrvelaPicture* Picture, TKorGraphic* Graphic) {
            // With direct set, the corrections go into the image and the attribute becomes Null,
            // as a chain left there would describe them a second time. Otherwise the image stays
            // untouched: only the chain is stored, with Null for an empty one, and the thumbnail
            // is rebuilt to match.
            if (direct) {
                Picture->SetAttribute(QStringLiteral("ImageFilter"), Variant::Null());
                TAlbumPictureRotation(logic_, owner_, nullptr).SaveEditedGraphic(Picture, Graphic);
            } else {
                const QString chain = GetKorGraphicFilterManager()->GetFilterChain(Graphic);
                Picture->SetAttribute(QStringLiteral("ImageFilter"), chain.isEmpty() ? Variant::Null() : Variant(chain));
                RebuildThumbnail(Picture);
            }
            FLastAdjustPage = direct;
        });
}

void TAlbumPictureEditing::RotateCustom()
{
    EditCurrentImage(
        [&](IOrvelaPicture*, TKorGraphic* Graphic) {
            // The message has only an OK button and its answer is not used; the rotation dialog
            // follows in either case and is where the user can still cancel.
            if (!GetKorGraphicFilterManager()->GetFilterChain(Graphic).isEmpty())
                GetDialogService().MessageBox(
                    QStringLiteral("'Crop' and 'Red eye reduction' will be lost\r\nwhen you execute this function!"),
                    mdtWarning, mbOK, 0, 0);
            return GetPictureEditDialogs().RotatePicture(owner_, Graphic);
        },
        [&](IOrvelaPicture* Picture, TKorGraphic* Graphic) {
            TCommandWaitCursor wait(logic_.View);
            // The chain is read again after the dialog, since the edit may have changed it, and is
            // stored before the rotated graphic is saved.
            const QString chain = GetKorGraphicFilterManager()->GetFilterChain(Graphic);
            Picture->SetAttribute(QStringLiteral("ImageFilter"), chain.isEmpty() ? Variant::Null() : Variant(chain));
            TAlbumPictureRotation(logic_, owner_, nullptr).SaveEditedGraphic(Picture, Graphic);
        });
}

void TAlbumPictureEditing::Resize()
{
    EditCurrentImage(
        [&](IOrvelaPicture*, TKorGraphic* Graphic) { return GetPictureEditDialogs().ResizePicture(owner_, Graphic); },
        [&](IOrvelaPicture* Picture, TKorGraphic* Graphic) {
            // The "ImageFilter" attribute is not changed by this command, so the picture keeps its
            // chain; the filters are switched off on the graphic before it is handed on for
            // saving.
            Graphic->SetFiltersActive(false);
            TAlbumPictureRotation(logic_, owner_, nullptr).SaveEditedGraphic(Picture, Graphic);
        });
}

void TAlbumPictureEditing::EditWith()
{
    if (!EditableSelection())
        throw Exception(Str(SSelectOnePicture));
    PictureCommandPreamble(logic_);
    RequireCurrent(logic_);
    ComPtr<IOrvelaPicture> picture = logic_.State.FCurrentPicture;
    // Declared outside the try block so that both ways out can delete the work file whose name the
    // dialog fills in. The lock sits inside it, so the picture is already unlocked when the file
    // is deleted.
    QString working;
    try {
        TPictureLock lock(picture.Get());
        if (GetPictureEditDialogs().EditPicture(owner_, picture.Get(), working))
            TAlbumPictureRotation(logic_, owner_, nullptr).StoreEditedImage(picture.Get(), working, false);
    } catch (...) {
        DeleteWorkFile(working, true);
        throw;
    }
    DeleteWorkFile(working, false);
    logic_.PictureList.RefreshPictureThumbnail(picture.Get());
    logic_.PictureList.UpdateCurrentPicture();
}

void TAlbumPictureEditing::OpenDocument()
{
    PictureCommandPreamble(logic_);
    RequireCurrent(logic_);
    ComPtr<IOrvelaPicture> picture = logic_.State.FCurrentPicture;
    const QString source = picture->GetImageFile();
    const QString copy = UniqueTempName(source);
    QFile::copy(source, copy);
    try {
        // Taken from the copy, whose suffix is that of the source; a document without one gets
        // ".". Registry key names ignore case, so ".JPG" and ".jpg" share their stored editors.
        const QString ext = u'.' + QFileInfo(copy).suffix();
        TKorOpenWith list(copy);
        QStringList stored = ReadEditWithMru(ext);
        for (const QString& entry : stored)
            list.MarkLastUsed(entry);
        bool run = true;
        // The user is asked only when no stored editor matches a program in the list; otherwise
        // the document opens without a dialog.
        if (list.GetCount(okLastUsed) <= 0) {
            int index = -1;
            run = GetPictureEditDialogs().ChooseEditor(owner_, list, index);
            if (run) {
                // The Exec line names the program so that it is found again.
                const QString entry = list.GetCommand(index, okAll);
                if (!entry.isEmpty()) {
                    TRegistry reg;
                    reg.SetRootKey(HKEY_CURRENT_USER);
                    if (reg.OpenKey(EditWithMruKey(ext), true)) {
                        // The number of stored entries serves as the new value's name: with "0"
                        // and "1" present the next one is "2".
                        reg.WriteString(QString::number(stored.size()), entry);
                        reg.CloseKey();
                    }
                }
                // The list is loaded and marked afresh so that the editor just chosen counts as
                // last used, which is the group OpenWith picks from below.
                list.LoadPrograms(copy);
                stored = ReadEditWithMru(ext);
                for (const QString& e : stored)
                    list.MarkLastUsed(e);
            }
        }
        if (run)
            list.OpenWith(copy, 0, true, okLastUsed);
    } catch (...) {
        QFile::remove(copy);
        throw;
    }
    QFile::remove(copy);
}

// The scope is 1 for the marked pictures and 0 for the whole album. The context menu skips the
// question and so keeps the 1. Cancelling is reported through Cancelled, which callers must test
// before they use the result, as it is null then.
ComPtr<IOrvelaPictures> TAlbumPictureEditing::ScopePictures(const QString& Caption, bool FromPopup, bool& Cancelled)
{
    Cancelled = false;
    uint8_t scope = 1;
    if (!FromPopup &&
        !GetPictureEditDialogs().CommandScope(mainOwner_, Caption, QStringLiteral("For all pictures of this photoalbum"),
                                              QStringLiteral("Only for selected pictures"), scope)) {
        Cancelled = true;
        return nullptr;
    }
    if (scope == 0) {
        // The filter is cleared on a clone, so the album's own collection keeps its filter.
        ComPtr<IOrvelaPictures> all = logic_.State.FDatabase->GetPictures()->Clone(WordFalse);
        all->GetFilter()->Clear();
        return all;
    }
    return SelectedPictures(logic_).Pictures;
}

void TAlbumPictureEditing::RunOnPictures(IOrvelaPictures* Pictures, const QString& Caption,
                                         const QString& ProgressCaption,
                                         const std::function<bool(IOrvelaPicture*)>& Work, bool Describe)
{
    // The log and the list of changed ids outlive the inner block, so the log dialog and the
    // refresh come after the pictures are unlocked and the update bracket is closed.
    QStringList log;
    TIntegerList refresh;
    {
        TBatchScope scope(logic_);
        TPictureBatch batch(Pictures, log);
        if (batch.Lock()) {
            try {
                TCommandProgress progress(ProgressCaption, batch.Count, true, Describe);
                for (size_t i = 0; i < batch.Ids.size(); ++i) {
                    const int id = batch.Ids[i];
                    // A picture that is no longer found is passed over but still counts as a
                    // progress step, so the bar matches batch.Count. Ids and Titles run in
                    // parallel, which is why the title is taken by the same index.
                    ComPtr<IOrvelaPicture> p = logic_.CategoryFilter.FindPictureById(id);
                    if (p && Describe && p->GetPicType() == picSingle)
                        progress.Describe(batch.Titles.value(qsizetype(i)));
                    if (p && Work(p.Get()))
                        refresh.Add(id);
                    // Cancelling takes effect after the picture at hand: its work is finished and
                    // its id is already listed for the refresh. Earlier changes are kept.
                    if (!progress.Step())
                        break;
                }
            } catch (...) {
                // The batch is unlocked by hand on both paths; without this an exception from Work
                // would leave it to go on with the pictures still locked.
                batch.Unlock();
                throw;
            }
            batch.Unlock();
        }
    }
    if (!log.isEmpty())
        GetDialogService().LogDialog(Caption, log);
    logic_.PictureList.RefreshThumbnails(&refresh);
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
}

void TAlbumPictureEditing::SaveCorrections(bool FromPopup)
{
    PictureCommandPreamble(logic_);
    const QString caption = QStringLiteral("Save corrections to picture");
    bool cancelled = false;
    ComPtr<IOrvelaPictures> pictures = ScopePictures(caption, FromPopup, cancelled);
    if (cancelled)
        return;
    RunOnPictures(pictures.Get(), caption, QStringLiteral("Save graphics filter"), [this](IOrvelaPicture* p) {
        // Only single pictures are handled. One without a chain, or whose image cannot be loaded,
        // is not changed but still has its thumbnail refreshed, because true is returned; its
        // chain is cleared only once the image is at hand.
        if (p->GetPicType() != picSingle)
            return false;
        const Variant filter = p->GetAttribute(QStringLiteral("ImageFilter"));
        if (!filter.IsNull() && !filter.IsEmpty()) {
            TLoadedGraphic shown(logic_, logic_.State.FDisplayImageClass, p->GetId());
            if (shown.Get()) {
                p->SetAttribute(QStringLiteral("ImageFilter"), Variant::Null());
                TAlbumPictureRotation(logic_, owner_, nullptr).SaveEditedGraphic(p, shown.Get());
            }
        }
        return true;
    }, true);
}

void TAlbumPictureEditing::RestoreOriginal(bool FromPopup)
{
    PictureCommandPreamble(logic_);
    const QString caption = QStringLiteral("Restore original picture");
    bool cancelled = false;
    ComPtr<IOrvelaPictures> pictures = ScopePictures(caption, FromPopup, cancelled);
    if (cancelled)
        return;
    // Any answer but Yes, including closing the box, ends the command before a picture is touched.
    if (GetDialogService().MessageBox(Str(SRestoreOriginalAsk), mdtWarning, mbYes | mbCancel, 1, 0) != mrYes)
        return;
    logic_.Loading.SetCurrentPicture(nullptr);
    RunOnPictures(pictures.Get(), caption, QStringLiteral("Restore original pictures"), [this](IOrvelaPicture* p) {
        if (p->GetPicType() == picMulti)
            return false;
        p->SetAttribute(QStringLiteral("ImageFilter"), Variant::Null());
        // The chain is already gone here. A picture with a kept original goes back to it; one
        // without has lost only its chain, so rebuilding the thumbnail is enough.
        if (IsTrue(p->HasOriginalImage()))
            p->ResetImage();
        else
            RebuildThumbnail(p);
        return true;
    }, false);
}

void TAlbumPictureEditing::EditCoordinates()
{
    PictureCommandPreamble(logic_);
    logic_.Loading.SetCurrentPicture(nullptr);
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    TPictureSelection selection = SelectedPictures(logic_);
    ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
    ComPtr<TOrvelaFloatList> lats = TOrvelaFloatList::Create();
    ComPtr<TOrvelaFloatList> lons = TOrvelaFloatList::Create();
    int count = 0;
    selection.Pictures->FirstEx(count, ids.Get(), nullptr, lats.Get(), lons.Get(), nullptr, nullptr, nullptr);
    // The common values from the pictures themselves, so that Null and a value tell apart.
    double lat = NaN, lon = NaN;
    bool first = true;
    // first is cleared only after a picture was found, so a missing one at the start does not
    // count as a picture without coordinates.
    for (int i = 0; i < ids->GetCount(); ++i) {
        ComPtr<IOrvelaPicture> p = logic_.CategoryFilter.FindPictureById(ids->GetItem(i));
        if (!p)
            continue;
        lat = MergeCoordinate(lat, p->GetAttribute(QStringLiteral("GPS_Latitude")), first);
        lon = MergeCoordinate(lon, p->GetAttribute(QStringLiteral("GPS_Longitude")), first);
        first = false;
    }
    // The dialog overwrites lat and lon, so the values it was opened with are kept to tell a
    // cleared field from one that was empty from the start.
    const double shownLat = lat, shownLon = lon;
    if (!GetPictureEditDialogs().EditCoordinates(owner_, QStringLiteral("Change coordinates"), lat, lon))
        return;
    QStringList log;
    std::vector<int> done;
    {
        TAlbumChangeScope scope(db, true, 50, uoCoordinates, true);
        TCommandProgress progress(QStringLiteral("Change coordinates"), count, true, true);
        TPictureBatch::Run(logic_, selection.Pictures.Get(), log, false, [&](IOrvelaPicture* p) {
            // A value the dialog leaves empty where the pictures had different ones keeps each
            // picture's own; one the user cleared clears it.
            Variant newLat = std::isnan(lat) ? Variant::Null() : Variant(lat);
            Variant newLon = std::isnan(lon) ? Variant::Null() : Variant(lon);
            // Example: two pictures share latitude 48.1 but have longitudes 11.5 and 11.6, so the
            // dialog shows 48.1 and an empty field. Entering 48.2 gives both that latitude and
            // leaves each its longitude; clearing the latitude instead sets it to Null in both.
            if (std::isnan(lat) && std::isnan(shownLat))
                newLat = p->GetAttribute(QStringLiteral("GPS_Latitude"));
            if (std::isnan(lon) && std::isnan(shownLon))
                newLon = p->GetAttribute(QStringLiteral("GPS_Longitude"));
            p->SetPosition(newLat, newLon);
            // Noted before the progress step, so the picture at which the user cancels is
            // refreshed too.
            done.push_back(p->GetId());
            return progress.Step();
        }, true);
    }
    if (!log.isEmpty())
        GetDialogService().LogDialog(QStringLiteral("Change coordinates"), log);
    logic_.PictureList.RefreshThumbnails(IdList(done).Get());
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
    logic_.View.UpdateCheckMarks();
}
