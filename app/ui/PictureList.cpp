/*
 * Fills the album window's thumbnails and time line from the database and keeps them, the cached
 * images and the current picture in step. ReloadPictureList rebuilds both lists from a filtered
 * and sorted clone; ApplyTimeLineSelection then hides or shows thumbnails by the months selected.
 * The RefreshThumbnails overloads lead to one that updates changed pictures in place and drops
 * their cached images. UpdateCurrentPicture follows the focus and the mark. Scope guards bracket
 * the work, so the wait cursor, progress and list updates also end on exceptions.
 */
#include "app/ui/PictureList.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumFormLogic.h"
#include "common/graphics/KorGraphics.h"
#include "controls/dialogs/Progress.h"
#include "controls/views/CategoryNodes.h"
#include "model/OrvelaLists.h"

#include <cmath>
#include <memory>

namespace {
// The media library has a text of this name of its own; this one stays inside the unit.
const char* const SNotAvailable = "n/a";
} // namespace

const char* const SOpenSeries = "Open series";
const char* const SCloseSeries = "Close series";

namespace {

constexpr int voSerialImagesShown = 27;
constexpr int ProgressEvery = 50;

// Ties EndWaitCursor to the scope, so it is called on early returns and exceptions too; copying is
// barred because a copy would end the wait twice.
class TWaitCursorGuard {
public:
    explicit TWaitCursorGuard(IAlbumFormView& View) : view_(View) { view_.BeginWaitCursor(); }
    ~TWaitCursorGuard() { view_.EndWaitCursor(); }
    TWaitCursorGuard(const TWaitCursorGuard&) = delete;
    TWaitCursorGuard& operator=(const TWaitCursorGuard&) = delete;

private:
    IAlbumFormView& view_;
};

class TThumbsUpdateGuard {
public:
    explicit TThumbsUpdateGuard(IAlbumThumbnails& View) : view_(View) { view_.BeginUpdate(); }
    ~TThumbsUpdateGuard() { view_.EndUpdate(); }
    TThumbsUpdateGuard(const TThumbsUpdateGuard&) = delete;
    TThumbsUpdateGuard& operator=(const TThumbsUpdateGuard&) = delete;

private:
    IAlbumThumbnails& view_;
};

class TMonthsUpdateGuard {
public:
    explicit TMonthsUpdateGuard(TMonthItemList& Months) : months_(Months) { months_.BeginUpdate(); }
    ~TMonthsUpdateGuard() { months_.EndUpdate(); }
    TMonthsUpdateGuard(const TMonthsUpdateGuard&) = delete;
    TMonthsUpdateGuard& operator=(const TMonthsUpdateGuard&) = delete;

private:
    TMonthItemList& months_;
};

// The status-bar progress, stepped every 50 pictures, hidden at the end.
class TListProgress {
public:
    TListProgress(TProgress* Progress, int Count) : progress_(Progress)
    {
        if (!progress_)
            return;
        progress_->SetPosition(1, 0);
        // 100 pictures give a maximum of 2, reached by the steps at index 0 and 50.
        progress_->SetMax(1, Count / ProgressEvery);
        progress_->Show();
    }
    ~TListProgress()
    {
        if (progress_)
            progress_->Hide();
    }
    void At(int Index)
    {
        if (progress_ && Index % ProgressEvery == 0)
            progress_->StepIt(1);
    }
    TListProgress(const TListProgress&) = delete;
    TListProgress& operator=(const TListProgress&) = delete;

private:
    TProgress* progress_;
};

// The lists one pass over the pictures fills.
struct TPass {
    ComPtr<TOrvelaIntList> Ids = TOrvelaIntList::Create();
    ComPtr<TOrvelaDateTimeList> Dates = TOrvelaDateTimeList::Create();
    ComPtr<TOrvelaFloatList> Latitudes = TOrvelaFloatList::Create();
    ComPtr<TOrvelaFloatList> Longitudes = TOrvelaFloatList::Create();
    ComPtr<TOrvelaStringList> Texts = TOrvelaStringList::Create();
    ComPtr<TOrvelaIntList> Types = TOrvelaIntList::Create();
    int Count = 0;
    ComPtr<IOrvelaPicture> First;

    // One call fills the lists side by side: entry i of each belongs to the same picture, and
    // Count says how many there are.
    void Run(IOrvelaPictures* Pictures)
    {
        First = Pictures->FirstEx(Count, Ids.Get(), Dates.Get(), Latitudes.Get(), Longitudes.Get(),
                                  GetUserSettings()->GetThumbDetails(), Texts.Get(), Types.Get());
    }
    // The texts may be fewer than the pictures; a missing one reads as empty.
    QString Text(int i) { return i < Texts->GetCount() ? Texts->GetItem(i) : QString(); }
};

void RemoveAllMonths(TMonthItemList& months)
{
    while (months.Count() > 0)
        months.Remove(months.Items(months.Count() - 1));
}

} // namespace

// Cuts off the time of day: 45123.75 becomes 45123. NaN and infinity are caught first because
// converting them to an integer is undefined.
int32_t DayOfDate(double Date)
{
    if (std::isnan(Date) || std::isinf(Date))
        return UndatedDay;
    return int32_t(std::trunc(Date));
}

int NodeKindImageIndex(int Kind)
{
    switch (Kind) {
    case 0:
        return 14;
    case 1:
        return 35;
    case 2:
        return 30;
    case 3:
        return 34;
    default:
        return -1;
    }
}

// Drops the path's first part: A\B\C becomes B\C, while a path without a backslash stays whole.
QString ObjectNodeHint(const QString& Path)
{
    const int slash = int(Path.indexOf(u'\\'));
    return slash < 0 ? Path : Path.mid(slash + 1);
}

QStringList SplitAtSeparator(const QString& Text, const QString& Separator)
{
    // QString::split would cut at each character for an empty separator; here the text stays in
    // one piece.
    if (Separator.isEmpty())
        return {Text};
    return Text.split(Separator, Qt::KeepEmptyParts);
}

void TAlbumPictureList::ShowSelectedNode()
{
    IAlbumFormView& view = logic_.View;
    if (const TCategoryNodeData* node = logic_.CategoryFilter.GetSelectedNodeData()) {
        const QString text = view.SelectedNodeText();
        view.ShowSelectedNode(text, NodeKindImageIndex(node->Kind),
                              node->NodeType == 2 ? ObjectNodeHint(view.SelectedNodePath()) : text);
    } else {
        view.ShowSelectedNode(QString::fromLatin1(SNotAvailable), -1, QString::fromLatin1(SNotAvailable));
    }
}

void TAlbumPictureList::ReloadPictureList()
{
    TAlbumFormState& s = logic_.State;
    IAlbumFormView& view = logic_.View;
    view.StopAudio();
    ShowSelectedNode();

    TObjectLoaderAccess access(s.FObjectLoader.Get());
    TWaitCursorGuard wait(view);
    // The earlier value is put back, not false, so a reload inside another one leaves the flag set
    // for the outer one.
    const bool reloading = s.FReloading;
    s.FReloading = true;
    struct TRestore {
        bool& Flag;
        bool Value;
        ~TRestore() { Flag = Value; }
    } restore{s.FReloading, reloading};

    IAlbumThumbnails& thumbs = view.ThumbView();
    TThumbsUpdateGuard thumbsUpdate(thumbs);
    thumbs.Clear();
    thumbs.Repaint();
    s.FMapPictures.Clear();

    TMonthItemList& months = view.TimeLine().Months();
    TMonthsUpdateGuard monthsUpdate(months);
    RemoveAllMonths(months);

    ComPtr<IOrvelaPictures> all = s.FDatabase ? s.FDatabase->GetPictures() : nullptr;
    // The filter and sort below are set on the clone, not on the object the database returned.
    // Without a database the lists just stay empty.
    ComPtr<IOrvelaPictures> pictures = all ? all->Clone(WordFalse) : nullptr;
    if (pictures) {
        logic_.CategoryFilter.SetNodeFilter(pictures);
        pictures->GetSortOptions()->Assign(GetUserSettings()->GetSort());
        TPass pass;
        pass.Run(pictures.Get());
        const TCategoryNodeData* node = logic_.CategoryFilter.GetSelectedNodeData();
        const bool serialImages = HasFlag(GetUserSettings()->GetViewOpts(), voSerialImagesShown);
        ComPtr<IOrvelaPicture> picture = pass.First;
        TListProgress progress(view.MainProgress(), pass.Count);
        for (int i = 0; i < pass.Count; ++i) {
            progress.At(i);
            const int type = pass.Types->GetItem(i);
            // With the option off, a picMulti picture gets no thumbnail and adds no day to the
            // time line.
            if (type == picMulti && !serialImages)
                continue;
            // The pointer owns the item until release hands it to the view, so an exception in
            // between frees it.
            std::unique_ptr<TThumbItem, void (*)(TThumbItem*)> item(
                NewThumbItem(pass.Ids->GetItem(i), DayOfDate(pass.Dates->GetItem(i)), pass.Text(i),
                             pass.Latitudes->GetItem(i), pass.Longitudes->GetItem(i), uint8_t(type)),
                FreeThumbItem);
            if (s.FOpenSeriesId > 0 && picture) {
                // Members of the open series outside the selected category are drawn faded.
                if (node)
                    item->Enabled = logic_.CategoryFilter.PictureMatchesNode(picture.Get(), *node);
                picture = pictures->Next();
            }
            const int32_t day = item->ClientInt;
            thumbs.AddItem(item.release());
            if (IsDatedDay(day))
                months.AddDate(TDateTime(day));
        }
    }
    if (thumbs.GetCount() > 0)
        thumbs.SetFocusIndex(0);
    // With each month selected, ApplyTimeLineSelection would hide nothing.
    for (int i = 0; i < months.Count(); ++i)
        months.Items(i)->Selected = true;
    // Runs while the guards above still hold: FReloading is true and both list updates are open.
    // The argument is true for a rebuilt list; ApplyTimeLineSelection passes false for a changed
    // selection.
    if (logic_.OnPictureListChanged)
        logic_.OnPictureListChanged(true);
}

void TAlbumPictureList::ApplyTimeLineSelection()
{
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    TMonthItemList& months = logic_.View.TimeLine().Months();
    TThumbsUpdateGuard update(thumbs);
    // Starting from the full list brings back items whose month has been selected again.
    thumbs.ShowAllItems();
    int i = 0;
    // The count is read on each round because hiding shortens the list: of four items with 1 and 2
    // to be hidden, position 1 is tested three times before i moves on.
    while (i < thumbs.GetCount()) {
        const int32_t day = thumbs.GetItem(i)->ClientInt;
        if (IsDatedDay(day)) {
            const TMonthItem* month = months.FindMonth(TDateTime(day));
            if (!month || !month->Selected) {
                thumbs.HideItem(i); // the next item moves to this position
                continue;
            }
        }
        ++i;
    }
    if (logic_.OnPictureListChanged)
        logic_.OnPictureListChanged(false);
}

// Null Ids leaves the clone without an identifier filter. Thumbnails found are changed in place
// and keep their position, even when the new date would sort them elsewhere; pictures without a
// thumbnail still have their cached images removed.
void TAlbumPictureList::RefreshThumbnails(IOrvelaIntList* Ids)
{
    TAlbumFormState& s = logic_.State;
    IAlbumFormView& view = logic_.View;
    if (!s.FDatabase)
        return;
    bool released = false;
    {
        TObjectLoaderAccess access(s.FObjectLoader.Get());
        ComPtr<IOrvelaPictures> pictures = s.FDatabase->GetPictures()->Clone(WordFalse);
        if (Ids)
            pictures->GetFilter()->GetIdentifiers()->Assign(Ids);
        TMonthItemList& months = view.TimeLine().Months();
        IAlbumThumbnails& thumbs = view.ThumbView();
        IObjectLoader* loader = s.FObjectLoader.Get();
        TPass pass;
        {
            TListProgress progress(view.MainProgress(), Ids ? Ids->GetCount() : 0);
            pass.Run(pictures.Get());
            // The picture view shows the current picture's image from the cache: it lets go of
            // it before the cache drops it, and takes the new one afterwards.
            if (s.FCurrentPicture && s.FClassesRegistered) {
                const int current = s.FCurrentPicture->GetId();
                // An empty pass leads to the removal without a picture key further down, so the
                // current picture then counts as dropped without a match.
                bool dropped = pass.Count == 0;
                for (int i = 0; i < pass.Count && !dropped; ++i)
                    dropped = pass.Ids->GetItem(i) == current;
                if (dropped) {
                    // With no current picture set, UpdateCurrentPicture later sees a difference
                    // from the marked thumbnail and looks the picture up afresh.
                    logic_.Loading.SetCurrentPicture(nullptr);
                    released = true;
                }
            }
            for (int i = 0; i < pass.Count; ++i) {
                progress.At(i);
                const int id = pass.Ids->GetItem(i);
                if (TThumbItem* item = thumbs.FindItem(id)) {
                    // The old day must leave the time line before ClientInt is overwritten: a
                    // change from 45000 to 45040 removes the first and adds the second, else the
                    // old month would keep counting the picture.
                    if (IsDatedDay(item->ClientInt))
                        months.RemoveDate(TDateTime(item->ClientInt));
                    item->ClientInt = DayOfDate(pass.Dates->GetItem(i));
                    if (IsDatedDay(item->ClientInt))
                        months.AddDate(TDateTime(item->ClientInt));
                    item->ClientReal1 = pass.Latitudes->GetItem(i);
                    item->ClientReal2 = pass.Longitudes->GetItem(i);
                    item->Title = pass.Text(i);
                    item->ClientByte = uint8_t(pass.Types->GetItem(i));
                }
                if (s.FClassesRegistered) {
                    const Variant key = Variant(int32_t(id));
                    loader->Remove(s.FThumbnailClass, key);
                    loader->Remove(s.FDisplayImageClass, key);
                    loader->Remove(s.FOriginalImageClass, key);
                }
            }
        }
        if (pass.Count == 0 && s.FClassesRegistered) {
            loader->Remove(s.FThumbnailClass, Variant());
            loader->Remove(s.FDisplayImageClass, Variant());
            loader->Remove(s.FOriginalImageClass, Variant());
        }
        thumbs.Repaint();
        view.PictureView().Repaint();
        view.RepaintMap();
        s.FMapPictures.Clear();
    }
    // Outside the block, so that the loader access has ended and the old images are gone before
    // the picture is fetched again.
    if (released)
        UpdateCurrentPicture();
}

void TAlbumPictureList::RefreshThumbnails(const TIntegerList* Ids)
{
    ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
    // Null gives an empty list, not a null one, so the identifier filter is still assigned.
    if (Ids)
        for (int i = 0; i < Ids->Count(); ++i)
            list->Add(int(Ids->GetValue(i)));
    RefreshThumbnails(list.Get());
}

void TAlbumPictureList::RefreshThumbnail(int PictureId)
{
    ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
    list->Add(PictureId);
    RefreshThumbnails(list.Get());
}

void TAlbumPictureList::RefreshPictureThumbnail(IOrvelaPicture* Picture)
{
    if (!Picture) {
        // The cast picks the overload; a bare nullptr would fit both pointer types.
        RefreshThumbnails(static_cast<IOrvelaIntList*>(nullptr));
        return;
    }
    ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
    list->Add(Picture->GetId());
    // A picMulti picture is refreshed with its default child, a member with its parent: picture 12
    // with parent 7 refreshes 12 and 7.
    if (Picture->GetPicType() == picMulti)
        list->Add(Picture->GetDefaultChildId());
    else if (Picture->GetParentId() > 0)
        list->Add(Picture->GetParentId());
    RefreshThumbnails(list.Get());
}

void TAlbumPictureList::UpdateCurrentPicture()
{
    TAlbumFormState& s = logic_.State;
    IAlbumFormView& view = logic_.View;
    view.StopAudio();
    IAlbumThumbnails& thumbs = view.ThumbView();
    const int focus = thumbs.FocusIndex();
    const TThumbItem* focused = focus >= 0 && focus < thumbs.GetCount() ? thumbs.GetItem(focus) : nullptr;
    {
        // Keeps the time line's month handler from jumping to the month's first picture.
        const bool updating = s.FPropsUpdating;
        s.FPropsUpdating = true;
        // The flag goes back to its earlier value on an exception as well; left set, it would keep
        // holding back the month handler.
        try {
            if (focused && IsDatedDay(focused->ClientInt))
                view.TimeLine().ActivateMonthOfDate(TDateTime(focused->ClientInt));
            else
                view.TimeLine().ActivateMonthIndex(-1);
        } catch (...) {
            s.FPropsUpdating = updating;
            throw;
        }
        s.FPropsUpdating = updating;
    }
    if (focused && view.PresentationView().Tag() == 0) {
        const int at = view.PresentationView().IndexOfId(focused->Id);
        if (at >= 0)
            view.PresentationView().SetFocusIndex(at);
    }

    // The time line and presentation view follow the focus, but the current picture follows the
    // mark: a negative index means no current picture.
    const int marked = thumbs.GetFocusedMarked();
    const TThumbItem* current = marked >= 0 ? thumbs.GetItem(marked) : nullptr;
    // Comparing ids spares a new lookup when the same picture is still marked: 5 against 5 does
    // nothing, 5 against 8 releases 5 and then looks up 8.
    const bool unchanged = (!current && !s.FCurrentPicture) ||
                           (current && s.FCurrentPicture && s.FCurrentPicture->GetId() == current->Id);
    if (!unchanged) {
        logic_.Loading.SetCurrentPicture(nullptr);
        if (current)
            logic_.Loading.SetCurrentPicture(logic_.CategoryFilter.FindPictureById(current->Id));
    }

    const bool seriesOpen = s.FOpenSeriesId > 0;
    // The second value also holds for a current picMulti picture, not just for an open series.
    view.SetSeriesButton(seriesOpen, seriesOpen || (s.FCurrentPicture && s.FCurrentPicture->GetPicType() == picMulti));

    if (!s.FCurrentPicture) {
        view.RepaintPreview();
    } else if (view.PictureView().IsShown()) {
        view.SetPreviewTimerTag(-1);
        TWaitCursorGuard wait(view);
        const Variant key = Variant(int32_t(s.FCurrentPicture->GetId()));
        TObject* object = s.FClassesRegistered ? s.FObjectLoader->GetObject(s.FCurrentPictureClass, key, true) : nullptr;
        if (object) {
            view.PictureView().SetGraphic(dynamic_cast<TKorGraphic*>(object));
            // Comes after SetGraphic, so the object is still held while the view takes it over.
            s.FObjectLoader->UnlockObject(s.FCurrentPictureClass, key);
        } else {
            view.PictureView().SetEmptyText(QString::fromLatin1(SPictureNotAvailable));
        }
    } else {
        // The picture view is not shown, so no image is loaded here; the preview timer gets the id
        // instead.
        view.SetPreviewTimerTag(s.FCurrentPicture->GetId());
    }
    logic_.UpdatePropertiesPanel();
}
