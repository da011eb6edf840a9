/*
 * Rebuilds thumbnails and takes offline pictures back online, for the marked pictures or the whole
 * album. The commands ask for the scope, choose the picture set and pass it to a batch that
 * handles one picture at a time and collects the ids to refresh. Both batches run inside a
 * TThumbnailRun and close in the same order: progress, log, album update, then the refresh of the
 * thumbnail list.
 */
#include "app/ui/AlbumThumbnails.h"

#include "app/dialogs/AlbumViewDialogsIntf.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/AlbumOrganize.h"
#include "common/base/XClasses.h"
#include "model/DialogService.h"

const char* const SRebuildThumbnails = "Rebuild thumbnails";
const char* const STakeBackPictures = "Take back pictures";

namespace {

// The loader's access lock, the album's update bracket and the progress window, closed
// in reverse order on every path.
class TThumbnailRun {
public:
    // Takes only the loader's lock; the update and the progress are opened later by their own
    // methods. The album pointer is kept without a reference, so the album must outlive the run.
    TThumbnailRun(TAlbumFormLogic& Logic, IOrvelaDatabase* Album) : logic_(Logic), album_(Album)
    {
        if (logic_.State.FObjectLoader)
            logic_.State.FObjectLoader->BeginAccess();
    }
    ~TThumbnailRun()
    {
        // Does nothing when the progress was already ended, because EndProgress clears its flag.
        // After a normal run the destructor therefore has only the loader's lock left to release.
        EndProgress();
        if (updating_)
            album_->EndUpdate();
        if (logic_.State.FObjectLoader)
            logic_.State.FObjectLoader->EndAccess();
    }
    TThumbnailRun(const TThumbnailRun&) = delete;
    TThumbnailRun& operator=(const TThumbnailRun&) = delete;

    void BeginUpdate()
    {
        album_->BeginUpdate();
        // Set only after BeginUpdate returned, so a call that throws is not answered by an
        // EndUpdate.
        updating_ = true;
    }
    void EndUpdate()
    {
        // Cleared before the call, so that the destructor does not end the update a second time if
        // EndUpdate throws.
        updating_ = false;
        album_->EndUpdate();
    }
    void BeginProgress(const QString& Caption, int Max)
    {
        GetDialogService().BeginDescribedProgress(Caption, Max, true);
        progress_ = true;
    }
    void EndProgress()
    {
        if (progress_)
            GetDialogService().EndProgress();
        progress_ = false;
    }

private:
    TAlbumFormLogic& logic_;
    IOrvelaDatabase* album_;
    bool updating_ = false;
    bool progress_ = false;
};

// Reads the number of pictures through FirstEx, whose other results are declined with null. The
// callers use it as the maximum of the progress.
int CountOf(IOrvelaPictures* Pictures)
{
    int count = 0;
    Pictures->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return count;
}

void ShowLog(const char* Caption, const QStringList& Log)
{
    if (!Log.isEmpty())
        GetDialogService().LogDialog(QString::fromUtf8(Caption), Log);
}

// What the album stores when an option was never written: the thumbnails it makes itself.
int IntOption(IOrvelaDatabase* Album, const QString& Name, int Default)
{
    // Only an empty or null value gives the default; a stored 0 is returned as 0.
    const Variant v = Album->GetOption(Name);
    return v.IsEmpty() || v.IsNull() ? Default : v.AsInteger();
}

} // namespace

void TAlbumThumbnailCommands::RebuildThumbnails(bool MarkedOnly, int PresetSize)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    // Filled in by the dialog. Cancelling returns before the run is created, so no lock or update
    // has been opened yet.
    TRebuildThumbsValues values;
    if (!GetAlbumViewDialogs().RebuildThumbs(Owner(), db, PresetSize, values))
        return;
    TThumbnailRun run(logic_, db);
    // The current picture is let go before its thumbnail can be rebuilt, and is determined anew by
    // UpdateCurrentPicture once the list has been refreshed.
    logic_.Loading.SetCurrentPicture(nullptr);
    ComPtr<IOrvelaPictures> pictures;
    if (MarkedOnly)
        logic_.CategoryFilter.GetMarkedPictures(nullptr, pictures);
    else
        pictures = db->GetPictures()->Clone(WordFalse);
    run.BeginUpdate();
    QStringList log;
    TIntegerList rebuilt;
    run.BeginProgress(QString::fromUtf8(SRebuildThumbnails), CountOf(pictures.Get()));
    TPictureBatch::Run(logic_, pictures.Get(), log, false, [&](IOrvelaPicture* p) {
        // Pictures of type picMulti are neither rebuilt nor refreshed, yet they still step the
        // progress because its maximum counts them too.
        if (p->GetPicType() != picMulti) {
            p->RebuildThumbnail(values.Size, values.Format, values.Bits, values.Compress,
                                ByteBool(values.Quality ? 1 : 0));
            // Added after the rebuild, so a picture whose rebuild throws is not among those
            // refreshed.
            rebuilt.Add(p->GetId());
        }
        return GetDialogService().StepProgress();
    }, true);
    // The progress is closed before the log opens, so the two windows do not overlap. The album's
    // update stays open until the log has been dismissed.
    run.EndProgress();
    ShowLog(SRebuildThumbnails, log);
    run.EndUpdate();
    // Runs after the album's update has ended but still under the loader's lock, which run holds
    // until the method returns.
    logic_.PictureList.RefreshThumbnails(&rebuilt);
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
}

// Rebuilds one picture from the album's stored options instead of asking. Missing options fall
// back to size 160, 24 bits, compression 0 and low quality; the format has no fallback here. It
// opens no update and refreshes no list itself.
void TAlbumThumbnailCommands::RebuildPictureThumbnail(IOrvelaPicture* Picture)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db || !Picture)
        return;
    const Variant quality = db->GetOption(QStringLiteral("ThumbQuality"));
    const bool high = !quality.IsEmpty() && !quality.IsNull() && quality.AsBoolean();
    Picture->RebuildThumbnail(IntOption(db, QStringLiteral("ThumbSize"), 160),
                              db->GetOption(QStringLiteral("ThumbFormat")).AsString(),
                              IntOption(db, QStringLiteral("ThumbBits"), 24),
                              IntOption(db, QStringLiteral("ThumbCompress"), 0), ByteBool(high ? 1 : 0));
}

void TAlbumThumbnailCommands::TakeBackPictures(IOrvelaPictures* Pictures)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db || !Pictures)
        return;
    TThumbnailRun run(logic_, db);
    run.BeginUpdate();
    QStringList log;
    TIntegerList taken;
    run.BeginProgress(QString::fromUtf8(STakeBackPictures), CountOf(Pictures));
    TPictureBatch::Run(logic_, Pictures, log, false, [&](IOrvelaPicture* p) {
        // An offline id of 1 or more marks a part as offline, and one such part is enough: ids 0,
        // 0 and 5 make inAlbum false, so the picture is taken back for its audio alone.
        const bool inAlbum =
            p->GetImageOfflineId() < 1 && p->GetOriginalImageOfflineId() < 1 && p->GetAudioOfflineId() < 1;
        if (p->GetPicType() != picMulti && !inAlbum) {
            // Added before TakeOnline, unlike in RebuildThumbnails, so a picture whose TakeOnline
            // throws is already listed for the refresh.
            taken.Add(p->GetId());
            p->TakeOnline();
        } else if (inAlbum) {
            GetDialogService().SetProgressDescription(QString());
        }
        return GetDialogService().StepProgress();
    }, true);
    run.EndProgress();
    ShowLog(STakeBackPictures, log);
    run.EndUpdate();
    logic_.PictureList.RefreshThumbnails(&taken);
}

void TAlbumThumbnailCommands::RebuildThumbsCommand()
{
    // Scope 1, the preselected choice, means the selected pictures; any other value means the
    // whole album. The size -1 is passed on to the rebuild dialog as its preset.
    uint8_t scope = 1;
    if (GetAlbumViewDialogs().CommandScope(Owner(), scope, QString::fromUtf8(SRebuildThumbnails),
                                           QStringLiteral("For all pictures of this photoalbum"),
                                           QStringLiteral("Only for selected pictures")))
        RebuildThumbnails(scope == 1, -1);
}

void TAlbumThumbnailCommands::TakeBackCommand()
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    uint8_t scope = 1;
    if (!GetAlbumViewDialogs().CommandScope(Owner(), scope, QString::fromUtf8(STakeBackPictures),
                                            QStringLiteral("Take back all offline pictures."),
                                            QStringLiteral("Take back only selected pictures")))
        return;
    ComPtr<IOrvelaPictures> pictures;
    if (scope == 1)
        logic_.CategoryFilter.GetMarkedPictures(nullptr, pictures);
    else
        pictures = db->GetPictures()->Clone(WordFalse);
    // A null picture set is accepted: TakeBackPictures then returns before it opens anything.
    TakeBackPictures(pictures.Get());
}
