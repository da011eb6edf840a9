/*
 * Carries out the album window's commands on pictures: saving, exporting, setting the desktop
 * background, offline media, duplicating, restoring and working with series. A typical command
 * settles pending edits, gathers the marked thumbnails into an id list and a filtered collection,
 * changes the album inside a TAlbumChangeScope, and then moves the window to a category or
 * refreshes thumbnails. Small guard objects hold the wait cursor, the progress display and the
 * loaded image, and give them back on every way out, exceptions included. The open series is kept
 * by id in the shared form state, where 0 means that none is open.
 */
#include "app/ui/AlbumPictureCommands.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaUndo.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/AlbumOrganize.h"
#include "common/base/XValueText.h"
#include "common/exif/ExifGps.h"
#include "common/graphics/KorGraphics.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"
#include "model/OrvelaLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <cmath>
#include <map>
#include <set>

const char* const SPictureNotAvailableBox = "Picture not available.";
const char* const SRemoveFromSeriesAsk = "Do you really want to remove the selected pictures from the series?";
const char* const SDeleteSeriesAsk =
    "Do you really want to break up the picture series? Its pictures stay in the album.";
const char* const SSeriesNotDuplicated = "Die Auswahl enthält Serienaufnahmen. Diese werden nicht dupliziert.";
const char* const SRestoreSeveralParents = "RestorePictures - mehrere Parents";

namespace {

QString Str(const char* Text)
{
    return QString::fromUtf8(Text);
}

bool HasValue(const Variant& Value)
{
    return !Value.IsEmpty() && !Value.IsNull();
}

// Returns a key of its own rather than a pointer to the node data, so callers can keep using it
// while the tree changes. With no node selected the key is kind 1 with type and object 0.
TCategoryNodeData ShownCategory(TAlbumFormLogic& Logic)
{
    TCategoryNodeData key;
    if (const TCategoryNodeData* node = Logic.CategoryTrees.GetSelectedNodeData())
        InitCategoryNodeData(node->Kind, node->NodeType, node->ObjectId, -1, QString(), key);
    else
        InitCategoryNodeData(1, 0, 0, -1, QString(), key);
    return key;
}

// Callers may dereference FCurrentPicture after this; without a current picture the command ends
// with an exception carrying the text of result 101.
void RequireCurrent(TAlbumFormLogic& Logic)
{
    if (!Logic.State.FCurrentPicture)
        throw Exception(DbResultText(101));
}

} // namespace

TCommandWaitCursor::TCommandWaitCursor(IAlbumFormView& View) : view_(View)
{
    view_.BeginWaitCursor();
}

TCommandWaitCursor::~TCommandWaitCursor()
{
    view_.EndWaitCursor();
}

TLoadedGraphic::TLoadedGraphic(TAlbumFormLogic& Logic, uint16_t Class, int Id)
    : loader_(Logic.State.FObjectLoader.Get()), class_(Class), key_(int32_t(Id))
{
    // Without a loader or registered classes nothing is loaded, so users of this object have to
    // test Get() before they touch the graphic.
    if (!loader_ || !Logic.State.FClassesRegistered)
        return;
    // The cursor object dies with the constructor, so the wait cursor covers the loading alone and
    // not the whole life of the graphic.
    TCommandWaitCursor wait(Logic.View);
    graphic_ = dynamic_cast<TKorGraphic*>(loader_->GetObject(class_, key_, true));
}

TLoadedGraphic::~TLoadedGraphic()
{
    // Gives back what the constructor fetched, under the same class and key. The pointer from
    // Get() must not be used beyond this point; commands that alter the image work on a clone.
    if (graphic_)
        loader_->UnlockObject(class_, key_);
}

// Collects the marked thumbnails twice over: as ids in thumbnail order, and as a clone of the
// collection filtered to those ids. Because it is a clone, the filter of the source collection
// stays untouched. A null Collection stands for the database's own pictures, so the database must
// then be open.
TPictureSelection SelectedPictures(TAlbumFormLogic& Logic, IOrvelaPictures* Collection)
{
    TPictureSelection s;
    IOrvelaDatabase* db = Logic.State.FDatabase.Get();
    s.Pictures = (Collection ? ComPtr<IOrvelaPictures>(Collection) : db->GetPictures())->Clone(WordFalse);
    s.Pictures->GetFilter()->Clear();
    ComPtr<IOrvelaIntList> filter = s.Pictures->GetFilter()->GetIdentifiers();
    // Keeps the identifier filter from being empty when nothing is marked. Only ids above 0 are
    // taken from the thumbnails, so -1 never coincides with one of them.
    filter->Add(-1);
    IAlbumThumbnails& thumbs = Logic.View.ThumbView();
    for (int i = 0; i < thumbs.GetCount(); ++i)
        if (thumbs.GetMarked(i))
            if (TThumbItem* item = thumbs.GetItem(i); item && item->Id > 0) {
                s.Ids.push_back(item->Id);
                filter->Add(item->Id);
            }
    return s;
}

// The constructor begins the progress display and the destructor ends it, so an exception in the
// middle of a command cannot leave it open.
TCommandProgress::TCommandProgress(const QString& Caption, int Max, bool Cancel, bool Described)
{
    if (Described)
        GetDialogService().BeginDescribedProgress(Caption, Max, Cancel);
    else
        GetDialogService().BeginProgress(Caption, Max, Cancel);
}

TCommandProgress::~TCommandProgress()
{
    GetDialogService().EndProgress();
}

bool TCommandProgress::Step()
{
    // Duplicate takes a false answer as the signal to stop its loop.
    return GetDialogService().StepProgress();
}

void TCommandProgress::Describe(const QString& Text)
{
    GetDialogService().SetProgressDescription(Text);
}

// Runs before a command reads the selection or the current picture, so that edits still being
// typed are settled first and the slide show does not move on underneath the command.
void PictureCommandPreamble(TAlbumFormLogic& Logic)
{
    Logic.CategoryTrees.ConfirmPendingEdits();
    Logic.Commands().StopSlideShow();
}

// Chooses by picture type: videos and other files are copied byte for byte by SaveDocumentAs,
// single pictures and series are loaded and encoded anew in the chosen format, and remaining types
// are left alone.
void TAlbumPictureCommands::SaveAs()
{
    PictureCommandPreamble(logic_);
    TAlbumFormState& s = logic_.State;
    RequireCurrent(logic_);
    // A reference of its own keeps the picture alive even if the current picture changes while the
    // dialog is open.
    ComPtr<IOrvelaPicture> picture = s.FCurrentPicture;
    const uint8_t type = picture->GetPicType();
    if (type == picVideo || type == picOtherFile) {
        SaveDocumentAs(picture.Get());
        return;
    }
    if (type != picSingle && type != picMulti)
        return;
    const int id = picture->GetId();
    {
        TLoadedGraphic loaded(logic_, s.FCurrentPictureClass, id);
        if (!loaded.Get()) {
            GetDialogService().MessageBox(Str(SPictureNotAvailableBox), mdtError, mbOK, 0, 0);
            return;
        }
        TKorGraphicManager* codecs = GetKorGraphicManager();
        TDialogSaveConversion conversion;
        QString filter;
        codecs->GetDialogFilter(conversion.Formats, false, KorCodecEncoder, filter);
        // JPEG is preselected wherever it stands in the codec list; if it is not offered, the
        // first format is.
        int index = 0;
        for (size_t i = 0; i < conversion.Formats.size(); ++i)
            if (conversion.Formats[i] == ImageFormatJPEG) {
                index = int(i);
                break;
            }
        // An empty format list would make the index invalid, so JPEG is named directly in that
        // case.
        const Guid preset = conversion.Formats.empty() ? ImageFormatJPEG : conversion.Formats[size_t(index)];
        QString name = VariantToDisplayText(picture->GetAttribute(QStringLiteral("Title")));
        codecs->ChangeFileExtForFormat(name, preset);
        conversion.Format = preset;
        conversion.PixelFormat = loaded.Get()->GetPixelFormat();
        conversion.Quality = 90;
        const QString target = GetDialogService().SaveFileDialog(
            QStringLiteral("Save as"), filter, QString(), GetUserSettings()->GetDirectory(2),
            fdoConversion | fdoOverwritePrompt, index, name, &conversion);
        if (!target.isEmpty()) {
            TCommandWaitCursor wait(logic_.View);
            Guid format = conversion.Format;
            // If the dialog hands back no format, the chosen filter entry decides. The index is
            // checked against the list first, since it has been through the dialog.
            if (format == Guid() && index >= 0 && size_t(index) < conversion.Formats.size())
                format = conversion.Formats[size_t(index)];
            TKorSaveParams params = DefaultSaveParams();
            params.PixelFormat = conversion.PixelFormat;
            params.Quality = conversion.Quality;
            params.Compression = TKorCompressionType(conversion.Compression);
            // A copy, so that the tags never reach the image the window shows.
            std::unique_ptr<TKorGraphic> copy = loaded.Get()->Clone();
            // The picture is looked up again by id, so the coordinates are those the album holds
            // now and not those from before the dialog. They are written only when both are
            // present, as one alone gives no position.
            if (ComPtr<IOrvelaPicture> fresh = logic_.CategoryFilter.FindPictureById(id)) {
                const Variant lat = fresh->GetAttribute(QStringLiteral("GPS_Latitude"));
                const Variant lon = fresh->GetAttribute(QStringLiteral("GPS_Longitude"));
                if (HasValue(lat) && HasValue(lon))
                    WriteGpsPropertyItems(copy.get(), lat.AsDouble(), lon.AsDouble());
            }
            RemoveThumbnailPropertyItems(copy.get());
            copy->SaveToFileWithParams(target, format, params);
        }
    }
    // Comes after the block so that the loaded graphic has been unlocked by then. It runs after a
    // cancelled dialog too, but not when the picture could not be loaded.
    logic_.PictureList.RefreshThumbnail(id);
}

void TAlbumPictureCommands::SaveDocumentAs(IOrvelaPicture* Picture)
{
    const QString ext = QStringLiteral(".") + QFileInfo(Picture->GetImageFile()).suffix();
    const QString source = Picture->GetImageFileNoPrompt();
    QString type = QMimeDatabase().mimeTypeForFile(source).comment();
    // When the MIME database has no description, the extension in capitals takes its place: for
    // clip.mp4 the filter becomes "MP4 (*.mp4)|*.mp4".
    if (type.isEmpty())
        type = ext.mid(1).toUpper();
    const QString filter = type + QStringLiteral(" (*") + ext + QStringLiteral(")|*") + ext;
    const QString name = VariantToDisplayText(Picture->GetAttribute(QStringLiteral("Title"))) + ext;
    int index = 0;
    const QString target = GetDialogService().SaveFileDialog(QStringLiteral("Save as"), filter, QString(),
                                                             GetUserSettings()->GetDirectory(2), fdoOverwritePrompt,
                                                             index, name, nullptr);
    if (target.isEmpty())
        return;
    TCommandWaitCursor wait(logic_.View);
    // Must stand before the removal below: if the user picks the source itself as target, removing
    // the target would destroy the only copy.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
        return;
    // QFile::copy refuses to overwrite an existing file, so the old target has to go first. The
    // dialog has already asked about overwriting.
    QFile::remove(target);
    QFile file(source);
    if (!file.copy(target))
        throw Exception(file.errorString());
}

void TAlbumPictureCommands::Export()
{
    PictureCommandPreamble(logic_);
    // The selection is a temporary that lives until this call returns.
    host_.ExportPictures(SelectedPictures(logic_).Pictures.Get());
}

void TAlbumPictureCommands::Desktop()
{
    if (GetDialogService().MessageBox(QStringLiteral("Do you really want to use this picture as desktop background?"),
                                      mdtConfirmation, mbOK | mbCancel, 0, 0) != mrOK)
        return;
    // The wait window has no guard object, so it is hidden by hand both at the end and in the
    // catch block, which then passes the exception on.
    logic_.View.ShowWaitWindow();
    try {
        RequireCurrent(logic_);
        TAlbumFormState& s = logic_.State;
        TLoadedGraphic loaded(logic_, s.FCurrentPictureClass, s.FCurrentPicture->GetId());
        if (loaded.Get()) {
            // The scaling and the changed properties stay in the clone; the graphic belonging to
            // the loader is not altered.
            std::unique_ptr<TKorGraphic> copy = loaded.Get()->Clone();
            copy->SetInterpolationMode(7);
            const QSize screen = host_.ScreenSize();
            const double w = copy->GetWidth(), h = copy->GetHeight();
            if (w > 0 && h > 0 && !screen.isEmpty()) {
                // Fits the picture inside the screen with its proportions kept, trying the width
                // first. On a 1920 x 1080 screen, 4000 x 2000 gives ratio 0.48 and becomes 1920 x
                // 960. For 4000 x 3000 the same ratio would need a height of 1440, so the height
                // decides instead: ratio 0.36, result 1440 x 1080.
                double ratio = screen.width() / w;
                if (screen.height() >= h * ratio) {
                    copy->Resize(screen.width(), int(std::lround(h * ratio)));
                } else {
                    ratio = screen.height() / h;
                    copy->Resize(int(std::lround(w * ratio)), screen.height());
                }
            }
            const QString folder =
                QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Fotarium");
            QDir().mkpath(folder);
            TKorSaveParams params = DefaultSaveParams();
            // JPEG stores no transparency, so a format without an alpha channel is asked for.
            params.PixelFormat = PixelFormat24bppRGB;
            params.Quality = 90;
            RemoveThumbnailPropertyItems(copy.get());
            // The name is fixed, so backgrounds do not pile up in the folder with each call.
            const QString file = folder + QStringLiteral("/Wallpaper.jpg");
            copy->SaveToFileWithParams(file, ImageFormatJPEG, params);
            host_.SetWallpaper(file);
        }
    } catch (...) {
        logic_.View.HideWaitWindow();
        throw;
    }
    logic_.View.HideWaitWindow();
}

void TAlbumPictureCommands::TakeOffline()
{
    PictureCommandPreamble(logic_);
    TPictureSelection selection = SelectedPictures(logic_);
    const bool taken = host_.TakeOffline(selection.Pictures.Get());
    TUserSettings* settings = GetUserSettings();
    // Bit 25 is the option that ShowOfflineMedia toggles. If it is already on, updating the
    // offline nodes is enough; otherwise it is switched on and the view options are applied.
    if (HasFlag(settings->GetViewOpts(), 25)) {
        logic_.CategoryTrees.UpdateOfflineMediaNodes();
    } else {
        settings->SetViewOpts(settings->GetViewOpts() | FlagBit(25));
        host_.ApplyViewOptions();
        logic_.View.UpdateCheckMarks();
    }
    if (taken) {
        TIntegerList ids;
        // The ids were gathered before the pictures were taken offline, so they name the
        // thumbnails that were marked when the command began.
        for (int id : selection.Ids)
            ids.Add(id);
        logic_.PictureList.RefreshThumbnails(&ids);
    } else {
        logic_.PictureList.RefreshThumbnails(static_cast<const TIntegerList*>(nullptr));
    }
    // The current picture is dropped before it is determined again, so the window does not go on
    // using the object it held before the change.
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
    logic_.View.ThumbView().Repaint();
    logic_.View.PresentationView().Repaint();
}

void TAlbumPictureCommands::ShowOfflineMedia()
{
    PictureCommandPreamble(logic_);
    TUserSettings* settings = GetUserSettings();
    // The exclusive or flips bit 25 alone and leaves the other view options as they are.
    settings->SetViewOpts(settings->GetViewOpts() ^ FlagBit(25));
    host_.ApplyViewOptions();
    logic_.View.UpdateCheckMarks();
}

// Copies the marked pictures one by one and then shows the copies in the present category. Series
// are passed over. BeginUpdate and EndUpdate enclose the whole run, including the move to the
// category, and EndUpdate is reached after an exception as well.
void TAlbumPictureCommands::Duplicate()
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    TPictureSelection selection = SelectedPictures(logic_);
    QList<int> copies;
    db->BeginUpdate();
    try {
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
        ComPtr<TOrvelaIntList> types = TOrvelaIntList::Create();
        int count = 0;
        selection.Pictures->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, types.Get());
        // The maximum is at least 1, even when nothing is marked and count is 0.
        TCommandProgress progress(QStringLiteral("Aufnahmen duplizieren"), count > 0 ? count : 1, true, true);
        progress.Describe(QStringLiteral("Vorbereiten..."));
        // One message is enough however many series are marked, hence the break. The series
        // themselves are skipped in the copying loop further down.
        for (int i = 0; i < types->GetCount(); ++i)
            if (types->GetItem(i) == picMulti) {
                GetDialogService().MessageBox(Str(SSeriesNotDuplicated), mdtInformation, mbOK, 0, 0);
                break;
            }
        if (count > 0) {
            // Lives only as long as the copying, so the scope has closed before GoToCategory runs.
            TAlbumChangeScope scope(db, true, 50, uoNone, false);
            for (ComPtr<IOrvelaPicture> p = selection.Pictures->First(); p; p = selection.Pictures->Next()) {
                if (p->GetPicType() == picMulti)
                    continue;
                progress.Describe(VariantToDisplayText(p->GetAttribute(QStringLiteral("Title"))));
                ComPtr<IOrvelaPicture> copy;
                CopyPictureToAlbum(db, p.Get(), copy);
                if (copy)
                    copies << copy->GetId();
                // Stopping takes effect after the current picture; the copies made up to then are
                // still handed to GoToCategory.
                if (!progress.Step())
                    break;
            }
        }
        logic_.CategoryTrees.GoToCategory(ShownCategory(logic_), &copies, true);
    } catch (...) {
        db->EndUpdate();
        throw;
    }
    db->EndUpdate();
}

// Brings marked pictures back from the deleted ones: takes them off the thumbnail view, undeletes
// them as a batch, then puts members back into a series that never left the album. The batch lock
// and the view's BeginUpdate are undone separately, each in its own catch block, so a failure at
// any depth releases both in reverse order.
void TAlbumPictureCommands::Restore()
{
    PictureCommandPreamble(logic_);
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    if (!db || logic_.View.ThumbView().GetMarkedCount() == 0)
        return;
    // The selection is built on the deleted pictures, not on the database's ordinary collection.
    TPictureSelection selection = SelectedPictures(logic_, db->GetDeletedPictures().Get());
    QStringList log;
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    {
        TCommandProgress progress(QStringLiteral("Restore pictures"), int(selection.Ids.size()), true, true);
        TObjectLoaderAccess access(logic_.State.FObjectLoader.Get());
        TAlbumChangeScope scope(db, true, 50, uoRestore, true);
        thumbs.BeginUpdate();
        try {
            TPictureBatch batch(selection.Pictures.Get(), log);
            if (!selection.Ids.empty() && batch.Count > 0) {
                const int first = thumbs.IndexOfId(selection.Ids.front());
                if (first >= 0)
                    thumbs.SetFocusIndex(first);
            }
            if (batch.Lock()) {
                try {
                    // Members whose series stays in the album go back into it; they must all
                    // belong to one series.
                    const std::set<int> restored(batch.Ids.begin(), batch.Ids.end());
                    // Maps each series to its returning members. If 12 and 13 belong to series 7
                    // and only they are restored, the map holds 7 with 12 and 13. If 7 is being
                    // restored too, they are left out here, because their parent is part of the
                    // same batch.
                    std::map<int, std::vector<int>> bySeries;
                    for (int id : batch.Ids) {
                        ComPtr<IOrvelaPicture> p = logic_.CategoryFilter.FindPictureById(id);
                        const int parent = p ? p->GetParentId() : 0;
                        if (parent > 0 && !restored.count(parent))
                            bySeries[parent].push_back(id);
                    }
                    // Thrown before a thumbnail is removed or a picture undeleted, so a refused
                    // restore leaves the album as it was.
                    if (bySeries.size() > 1)
                        throw Exception(Str(SRestoreSeveralParents));
                    for (size_t i = 0; i < batch.Ids.size(); ++i) {
                        progress.Describe(batch.Titles.value(qsizetype(i)));
                        // The position is looked up afresh for each id, because each deletion
                        // moves the thumbnails behind it forward by one.
                        const int pos = thumbs.IndexOfId(batch.Ids[i]);
                        if (pos >= 0)
                            thumbs.DeleteItem(pos);
                        progress.Step();
                    }
                    ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
                    for (int id : batch.Ids)
                        ids->Add(id);
                    // Names are added in the same order as the ids, so that entry n of both lists
                    // means the same picture.
                    ComPtr<TOrvelaStringList> names = TOrvelaStringList::Create();
                    for (const QString& t : batch.Titles)
                        names->Add(t);
                    if (ComPtr<IOrvelaIntList> results = selection.Pictures->UndeleteBatch(ids.Get()))
                        ReportBatchErrors(ids.Get(), results.Get(), names.Get(), false, log);
                    // The album may have kept them in their series already.
                    for (const auto& [parent, members] : bySeries)
                        if (ComPtr<IOrvelaPicture> series = logic_.CategoryFilter.FindPictureById(parent)) {
                            ComPtr<TOrvelaIntList> children = TOrvelaIntList::Create();
                            for (int id : members) {
                                ComPtr<IOrvelaPicture> member = logic_.CategoryFilter.FindPictureById(id);
                                // Leaves out members that cannot be found, that are still deleted
                                // because their undelete failed, or that already sit in this
                                // series.
                                if (member && !IsTrue(member->IsDeleted()) && member->GetParentId() != parent)
                                    children->Add(id);
                            }
                            if (children->GetCount() > 0)
                                series->AddChildren(children.Get());
                        }
                } catch (...) {
                    batch.Unlock();
                    throw;
                }
                batch.Unlock();
            }
        } catch (...) {
            thumbs.EndUpdate();
            throw;
        }
        thumbs.EndUpdate();
    }
    // Shown after the block, when the progress display has ended and the change scope has closed.
    if (!log.isEmpty())
        GetDialogService().LogDialog(QStringLiteral("Restore pictures"), log);
    s.FMapPictures.Clear();
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
    host_.SelectMapForView();
}

void TAlbumPictureCommands::OpenSeries()
{
    TAlbumFormState& s = logic_.State;
    if (!s.FCurrentPicture || s.FCurrentPicture->GetPicType() != picMulti)
        return;
    // The id is recorded before the window moves. The category stays the same, and the picture to
    // go to is the default member of the series.
    s.FOpenSeriesId = s.FCurrentPicture->GetId();
    logic_.CategoryTrees.GoToCategoryPicture(ShownCategory(logic_), s.FCurrentPicture->GetDefaultChildId());
}

void TAlbumPictureCommands::CloseSeries()
{
    TAlbumFormState& s = logic_.State;
    // The id is saved first because the state is cleared before the move; it then serves as the
    // target, so the window lands on the series picture itself.
    const int series = s.FOpenSeriesId;
    s.FOpenSeriesId = 0;
    logic_.CategoryTrees.GoToCategoryPicture(ShownCategory(logic_), series);
}

namespace {

// The question the user's confirmations ask before a series changes; true to go on.
bool ConfirmSeriesChange(const char* Question)
{
    constexpr int cfSeries = 3; // "Remove pictures from series or delete series"
    // With this confirmation switched off the change goes ahead without a question. Otherwise only
    // Yes counts as consent.
    if (!HasFlag(GetUserSettings()->GetConfirmations(), cfSeries))
        return true;
    return GetDialogService().MessageBox(QString::fromUtf8(Question), mdtConfirmation, mbYes | mbCancel, 1, 0) ==
           mrYes;
}

ComPtr<TOrvelaIntList> IdList(const std::vector<int>& Ids)
{
    ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
    for (int id : Ids)
        list->Add(id);
    return list;
}

} // namespace

void TAlbumPictureCommands::GroupPictures()
{
    PictureCommandPreamble(logic_);
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    // No new series is formed while one is open.
    if (!db || s.FOpenSeriesId > 0)
        return;
    std::vector<int> ids = SelectedPictures(logic_).Ids;
    // With nothing marked, the current picture alone is grouped.
    if (ids.empty() && s.FCurrentPicture)
        ids.push_back(s.FCurrentPicture->GetId());
    // A series holds no series, and a picture belongs to one series at most.
    std::erase_if(ids, [&](int Id) {
        ComPtr<IOrvelaPicture> p = logic_.CategoryFilter.FindPictureById(Id);
        // Of a marked single picture 4, a series 5 and a picture 6 with parent 9, only 4 remains.
        // Ids that can no longer be found are dropped too.
        return !p || p->GetPicType() == picMulti || p->GetParentId() > 0;
    });
    if (ids.empty())
        return;
    // Let go before the album changes, so that the window does not hold on to a picture that is
    // just being regrouped.
    logic_.Loading.SetCurrentPicture(nullptr);
    ComPtr<IOrvelaPicture> series;
    {
        TCommandBusy access(logic_, false);
        TAlbumChangeScope scope(db, true, 50, uoCreate, false);
        series = db->GetPictures()->AddSeries(IdList(ids).Get());
    }
    // Runs once the block above has closed the change scope; without a new series the window stays
    // where it is.
    if (series)
        logic_.CategoryTrees.GoToCategoryPicture(ShownCategory(logic_), series->GetId());
    host_.SelectMapForView();
}

// Takes the marked pictures out of the open series and dissolves the series if that empties it.
// With Ask false the question is skipped whatever the user's confirmations say.
void TAlbumPictureCommands::RemoveFromSeries(bool Ask)
{
    PictureCommandPreamble(logic_);
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    ComPtr<IOrvelaPicture> series = s.FOpenSeriesId > 0 ? logic_.CategoryFilter.FindPictureById(s.FOpenSeriesId)
                                                        : ComPtr<IOrvelaPicture>();
    const std::vector<int> ids = SelectedPictures(logic_).Ids;
    // The question comes last in the condition, so the user is not asked when there is nothing to
    // remove.
    if (!db || !series || ids.empty() || (Ask && !ConfirmSeriesChange(SRemoveFromSeriesAsk)))
        return;
    logic_.Loading.SetCurrentPicture(nullptr);
    bool gone = false;
    {
        TCommandBusy access(logic_, false);
        TAlbumChangeScope scope(db, true, 50, uoNone, false);
        series->RemoveChildren(IdList(ids).Get());
        // A series without members has nothing to show.
        ComPtr<IOrvelaPictures> members = series->GetChildren()->Clone(WordFalse);
        // The members are counted without a filter. One left in place could hide remaining members
        // and cause a series that still has pictures to be broken up.
        members->GetFilter()->Clear();
        if (!members->First()) {
            series->BreakSeries();
            gone = true;
        }
    }
    // A dissolved series can no longer be open, so the window returns to the category with the
    // removed pictures passed along. Otherwise the series stays open at its default member, which
    // is read after the removal.
    if (gone) {
        s.FOpenSeriesId = 0;
        QList<int> marked(ids.begin(), ids.end());
        logic_.CategoryTrees.GoToCategory(ShownCategory(logic_), &marked, true);
    } else {
        logic_.CategoryTrees.GoToCategoryPicture(ShownCategory(logic_), series->GetDefaultChildId());
    }
    host_.SelectMapForView();
}

void TAlbumPictureCommands::DeleteSeries(bool Ask)
{
    PictureCommandPreamble(logic_);
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    ComPtr<IOrvelaPicture> series;
    // An open series takes precedence; with none open, the current picture is used if it is itself
    // a series.
    if (s.FOpenSeriesId > 0)
        series = logic_.CategoryFilter.FindPictureById(s.FOpenSeriesId);
    else if (s.FCurrentPicture && s.FCurrentPicture->GetPicType() == picMulti)
        series = s.FCurrentPicture;
    if (!db || !series || (Ask && !ConfirmSeriesChange(SDeleteSeriesAsk)))
        return;
    // The member ids are gathered before BreakSeries, while the series can still list its
    // children. They are needed afterwards to show the freed pictures in the category.
    QList<int> members;
    {
        ComPtr<IOrvelaPictures> children = series->GetChildren()->Clone(WordFalse);
        children->GetFilter()->Clear();
        for (ComPtr<IOrvelaPicture> p = children->First(); p; p = children->Next())
            members << p->GetId();
    }
    logic_.Loading.SetCurrentPicture(nullptr);
    {
        TCommandBusy access(logic_, false);
        series->BreakSeries();
    }
    // Cleared before the category is shown, since the id would otherwise name a series that has
    // been broken up.
    s.FOpenSeriesId = 0;
    logic_.CategoryTrees.GoToCategory(ShownCategory(logic_), &members, true);
    host_.SelectMapForView();
}

void TAlbumPictureCommands::MakeDefault()
{
    PictureCommandPreamble(logic_);
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    ComPtr<IOrvelaPicture> series = s.FOpenSeriesId > 0 ? logic_.CategoryFilter.FindPictureById(s.FOpenSeriesId)
                                                        : ComPtr<IOrvelaPicture>();
    // Only a picture whose parent is the open series can become its default member.
    if (!db || !series || !s.FCurrentPicture || s.FCurrentPicture->GetParentId() != series->GetId())
        return;
    series->Lock();
    try {
        // Declared inside the try block so that the change scope ends before Unlock, both on the
        // normal way and after an exception.
        TAlbumChangeScope scope(db, true, 50, uoProperties, false);
        series->SetDefaultChildId(s.FCurrentPicture->GetId());
    } catch (...) {
        series->Unlock();
        throw;
    }
    series->Unlock();
    // The series picture shows its default member.
    logic_.PictureList.RefreshPictureThumbnail(series.Get());
}

void TAlbumPictureCommands::Search()
{
    PictureCommandPreamble(logic_);
    logic_.CategoryFilter.SearchPictures(true);
}

void TAlbumPictureCommands::OrderPictures()
{
    // As in Export, the collection is a temporary that lasts for the length of this call.
    host_.OrderPictures(SelectedPictures(logic_).Pictures.Get());
}
