/*
 * Carries out the album window's undo and edit commands and the work on categories and pictures:
 * creating, moving, merging and deleting categories, and removing, assigning and dropping
 * pictures. A command reads the selected tree node or the marked thumbnails, asks the user where
 * needed, changes the database and then refreshes list, map and trees. Changes to picture fields
 * take one path: WithIds builds the collection, TPictureBatch::Run locks it and calls the work per
 * picture, and TAlbumChangeScope joins the changes into one undo step. FDragState in the shared
 * form state keeps drags and drops from overlapping.
 */
#include "app/ui/AlbumOrganize.h"

#include "app/core/DragObjects.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaUndo.h"
#include "app/dialogs/CategoryOps.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/AlbumThumbnails.h"
#include "common/base/XValueText.h"
#include "controls/skin/SkinedTreeViews.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"
#include "model/OrvelaLists.h"
#include "model/widgets/CategoryTree.h"

#include <algorithm>
#include <map>
#include <set>

const char* const SCompoundUndoInProgress = "Internal: Compound Undo-Operation in progress.";
const char* const SRecycleBinEmpty = "Recycle bin is empty.";
const char* const SNoRequiredRights = "You do not have the required rights for this process.";
const char* const SOrganizePictures = "Organize pictures";
const char* const SReadOrganizations = "Read organizations";
const char* const SDeletePicturesCaption = "Delete pictures";

namespace {

QString Str(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Builds a node record without a hint. Kinds are 0 folders, 1 themes, 2 routes, 3 projects. Of the
// node types, 1 is the root of a kind, 2 a category, 3 "[Not Assigned]", 4 the marked pictures, 5
// the search result, 7 an offline medium and 8 the recycle bin.
TCategoryNodeData Record(uint8_t Kind, uint8_t NodeType, int Id)
{
    TCategoryNodeData r;
    InitCategoryNodeData(Kind, NodeType, Id, -1, QString(), r);
    return r;
}

// Copies what identifies a node, so the copy stays usable after the trees are refilled and the
// original is gone. No node gives kind 1 with type 0.
TCategoryNodeData CopyOf(const TCategoryNodeData* Data)
{
    return Data ? Record(Data->Kind, Data->NodeType, Data->ObjectId) : Record(1, 0, 0);
}

bool Writable(IOrvelaDatabase* Db)
{
    return Db && !IsTrue(Db->IsReadOnly());
}

// FirstEx reports the total in its first argument; the lists it could fill are not asked for.
int CountOf(IOrvelaPictures* Pictures)
{
    int count = 0;
    Pictures->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return count;
}

// Reads from a clone, so the query leaves the collection that the database hands out undisturbed.
// Undo compares two such sets to find the picture that came back to the bin.
std::set<int> BinIds(IOrvelaDatabase* Db)
{
    ComPtr<IOrvelaPictures> bin = Db->GetDeletedPictures()->Clone(WordFalse);
    ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
    int count = 0;
    bin->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::set<int> out;
    for (int i = 0; i < ids->GetCount(); ++i)
        out.insert(ids->GetItem(i));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The command helpers shared with the other command units

TCommandBusy::TCommandBusy(TAlbumFormLogic& Logic, bool Wait) : logic_(Logic), wait_(Wait)
{
    if (wait_)
        logic_.View.BeginWaitCursor();
    if (logic_.State.FObjectLoader)
        logic_.State.FObjectLoader->BeginAccess();
}

// Undoes the constructor's steps in reverse order. The loader is tested again here, so a loader
// must not be set or cleared while a TCommandBusy lives, or the two calls no longer match.
TCommandBusy::~TCommandBusy()
{
    if (logic_.State.FObjectLoader)
        logic_.State.FObjectLoader->EndAccess();
    if (wait_)
        logic_.View.EndWaitCursor();
}

// The display opened here is closed by the destructor, also when the work throws. Only the
// described form is meant for Describe.
TProgressScope::TProgressScope(const QString& Caption, int Max, bool Cancel, bool Described)
{
    if (Described)
        GetDialogService().BeginDescribedProgress(Caption, Max, Cancel);
    else
        GetDialogService().BeginProgress(Caption, Max, Cancel);
}

TProgressScope::~TProgressScope()
{
    GetDialogService().EndProgress();
}

// The loops that use the answer stop on false.
bool TProgressScope::Step()
{
    return GetDialogService().StepProgress();
}

void TProgressScope::Describe(const QString& Text)
{
    GetDialogService().SetProgressDescription(Text);
}

void ShowLog(const QString& Caption, const QStringList& Log)
{
    if (!Log.isEmpty())
        GetDialogService().LogDialog(Caption, Log);
}

// Works on a clone, so the filter of the passed collection stays as it is. Ids 7 and 9 give the
// filter -1, 7, 9; an empty list gives just -1.
ComPtr<IOrvelaPictures> WithIds(IOrvelaPictures* Collection, const std::vector<int>& Ids)
{
    ComPtr<IOrvelaPictures> pictures = Collection->Clone(WordFalse);
    pictures->GetFilter()->Clear();
    ComPtr<IOrvelaIntList> filter = pictures->GetFilter()->GetIdentifiers();
    // -1 keeps an empty list from meaning every picture.
    filter->Add(-1);
    for (int id : Ids)
        filter->Add(id);
    return pictures;
}

// Ids come in the order of the thumbnails. Entries without an item or with an id below 1 are
// skipped, so the result can be shorter than the marked count.
std::vector<int> MarkedIds(TAlbumFormLogic& Logic)
{
    std::vector<int> ids;
    IAlbumThumbnails& thumbs = Logic.View.ThumbView();
    for (int i = 0; i < thumbs.GetCount(); ++i)
        if (thumbs.GetMarked(i))
            if (TThumbItem* item = thumbs.GetItem(i); item && item->Id > 0)
                ids.push_back(item->Id);
    return ids;
}

// ---------------------------------------------------------------------------------------
// The shared pieces

TPictureBatch::TPictureBatch(IOrvelaPictures* Pictures, QStringList& Log)
    : pictures_(Pictures), ids_(TOrvelaIntList::Create()), names_(TOrvelaStringList::Create()), log_(Log)
{
    // One query fills the ids and the titles as parallel lists: the title at position i belongs to
    // the id at position i. A null collection leaves both empty.
    ComPtr<TOrvelaStringList> attr = TOrvelaStringList::Create();
    attr->Add(QStringLiteral("Title"));
    if (pictures_)
        pictures_->FirstEx(Count, ids_.Get(), nullptr, nullptr, nullptr, attr.Get(), names_.Get(), nullptr);
}

// Locks the whole batch in one call and reports the pictures that failed to the log. Answers false
// when there is no collection or no status list; nothing is locked then, and Unlock does nothing.
bool TPictureBatch::Lock()
{
    ComPtr<IOrvelaIntList> status = pictures_ ? pictures_->LockBatch(ids_.Get(), nullptr) : nullptr;
    if (!status)
        return false;
    locked_ = true;
    ReportBatchErrors(ids_.Get(), status.Get(), names_.Get(), true, log_);
    // Ids and Titles are rebuilt as pairs in ascending id order, so they still match each other.
    // ids_ and names_ keep their own order, because the unlock works with them. A missing title
    // becomes an empty string.
    std::vector<std::pair<int, QString>> rows;
    for (int i = 0; i < ids_->GetCount(); ++i)
        rows.emplace_back(ids_->GetItem(i), i < names_->GetCount() ? names_->GetItem(i) : QString());
    std::sort(rows.begin(), rows.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    Ids.clear();
    Titles.clear();
    for (const auto& [id, title] : rows) {
        Ids.push_back(id);
        Titles << title;
    }
    return true;
}

// May be called twice: the flag is cleared first, so the second call returns at once, and so does
// a call after a failed Lock.
void TPictureBatch::Unlock()
{
    if (!locked_)
        return;
    locked_ = false;
    if (ComPtr<IOrvelaIntList> unlocked = pictures_->UnlockBatch(ids_.Get(), nullptr))
        ReportBatchErrors(ids_.Get(), unlocked.Get(), names_.Get(), false, log_);
}

// Calls Work for each picture of the collection between a batch lock and unlock. With Members set,
// a series is replaced by its member pictures, which are locked as a batch of their own. False
// from Work stops the loop, also in the outer calls, and is passed on as the result.
bool TPictureBatch::Run(TAlbumFormLogic& Logic, IOrvelaPictures* Pictures, QStringList& Log, bool Members,
                        const std::function<bool(IOrvelaPicture*)>& Work, bool Describe)
{
    TPictureBatch batch(Pictures, Log);
    // A batch that could not be locked counts as done and not as a stop, so an outer call goes on
    // with its next picture.
    if (!batch.Lock())
        return true;
    bool goOn = true;
    try {
        for (size_t i = 0; i < batch.Ids.size(); ++i) {
            // A picture that can no longer be found is passed over.
            ComPtr<IOrvelaPicture> p = Logic.CategoryFilter.FindPictureById(batch.Ids[i]);
            if (!p)
                continue;
            if (Members && p->GetPicType() == picMulti) {
                ComPtr<IOrvelaPictures> members = p->GetChildren();
                if (members) {
                    // A filter left on the members would hide some of them from the work.
                    members->GetFilter()->Clear();
                    goOn = Run(Logic, members.Get(), Log, Members, Work, Describe);
                }
            } else {
                if (Describe)
                    GetDialogService().SetProgressDescription(batch.Titles.value(qsizetype(i)));
                goOn = Work(p.Get());
            }
            if (!goOn)
                break;
        }
    } catch (...) {
        // Unlocked before the exception goes on, so that a failing picture does not leave the
        // batch locked.
        batch.Unlock();
        throw;
    }
    batch.Unlock();
    return goOn;
}

TAlbumChangeScope::TAlbumChangeScope(IOrvelaDatabase* Album, bool Compound, uint8_t ObjectKind, uint8_t Operation,
                                     bool NoResult)
    : album_(Album)
{
    // The update bracket always opens, the undo step only when Compound is set and an undo object
    // exists. undo_ stays null otherwise, and the destructor then closes just the bracket.
    album_->BeginUpdate();
    if (Compound)
        undo_ = GetUndo();
    if (undo_) {
        try {
            undo_->BeginCompoundOperation(album_, ObjectKind, Operation, NoResult ? WordTrue : WordFalse);
        } catch (...) {
            // The destructor does not run when a constructor throws, so the bracket has to be
            // closed here.
            album_->EndUpdate();
            throw;
        }
    }
}

TAlbumChangeScope::~TAlbumChangeScope()
{
    // The undo step is closed before the update bracket, the reverse of the opening. The error is
    // logged and not passed on, since an exception that leaves a destructor ends the program.
    try {
        if (undo_)
            undo_->EndCompoundOperation(album_);
    } catch (const Exception& e) {
        qWarning("Closing the undo step failed: %s", qUtf8Printable(e.Message()));
    }
    album_->EndUpdate();
}

// Works out the popup's entries from the snapshot alone, without touching the database or the
// trees. The separators follow the groups they belong to, and the last entry shows only when no
// group does.
TCommandStates OrganizePopupStates(const TOrganizePopupSnapshot& S)
{
    TCommandStates r;
    // Without a node both values are -1, which no test below matches, so the node's entries stay
    // hidden.
    const int K = S.HasNode ? S.Kind : -1;
    const int T = S.HasNode ? S.NodeType : -1;
    const bool W = S.Writable;
    // Type 7 with an id above 0 is a real medium. With id 0 it cannot be renamed, filled or
    // deleted.
    const bool mediumObject = T == 7 && S.Id > 0;
    r["mipOrgClearRecycler"].Visible = T == 8;
    r["mipOrgClearRecycler"].Enabled = W;
    r["mipOrgClearSearchRes"].Visible = T == 5;
    r["mipOrgClearSearchRes"].Enabled = W;
    const bool sep1 = T == 8 || T == 5;
    r["mipOrgSep1"].Visible = sep1;
    bool anyNew = false;
    const std::pair<const char*, int> news[] = {
        {"mipOrgNewTag", 1}, {"mipOrgNewFolder", 0}, {"mipOrgNewRoute", 2}, {"mipOrgNewProject", 3}};
    for (const auto& [name, kind] : news) {
        // Only the entry of the node's own kind shows. On a type 3 node it shows but stays
        // disabled: a route node of type 3 has "mipOrgNewRoute" visible and grey.
        const bool visible = K == kind && (T == 1 || T == 2 || T == 3);
        r[QString::fromLatin1(name)].Visible = visible;
        r[QString::fromLatin1(name)].Enabled = W && K == kind && (T == 1 || T == 2);
        anyNew = anyNew || visible;
    }
    r["mipOrgSep2"].Visible = anyNew;
    const bool categoryNode = T == 1 || T == 2 || T == 3 || T == 7;
    r["mipOrgProperties"].Visible = categoryNode;
    r["mipOrgProperties"].Enabled = T == 2 || mediumObject;
    r["mipOrgTrustees"].Visible = categoryNode && S.ServerAlbum;
    r["mipOrgTrustees"].Enabled = (T == 1 || T == 2) && W;
    for (const char* name : {"mipOrgRename", "mipOrgRead", "mipOrgDelete"}) {
        r[QString::fromLatin1(name)].Visible = categoryNode;
        r[QString::fromLatin1(name)].Enabled = W && (T == 2 || mediumObject);
    }
    // An offline medium is resolved, as its pictures are taken back, so its entry has another
    // caption than the one for categories.
    r["mipOrgDelete"].Caption = QString::fromLatin1(T == 7 ? SCaptionResolve : SCaptionDelete);
    const bool sep3 = categoryNode;
    r["mipOrgSep3"].Visible = sep3;
    const bool routes = K == 2 && (T == 1 || T == 2);
    r.SetVisible({"mipOrgWaypoints", "mipOrgMergeRoutes"}, routes);
    r["mipOrgMergeRoutes"].Enabled = S.MergeRoutesEnabled;
    const bool sep4 = routes;
    r["mipOrgSep4"].Visible = sep4;
    r["mipOrgWaypointsRead"].Enabled = W;
    r.SetEnabled({"mipOrgWaypointsReduce", "mipOrgWaypointsClear", "mipOrgWaypointsSave"},
                 K == 2 && T == 2 && S.RouteHasWaypoints);
    const bool filters = K == 3 && (T == 0 || T == 2 || T == 3);
    r.SetVisible({"mipOrgFilter", "mipOrgRemoveFilter"}, filters);
    r["mipOrgRemoveFilter"].Enabled = S.HasPictureFilters;
    r["mipOrgSep5"].Visible = filters;
    const bool maps = K == 3 && T == 2;
    r["mipOrgProjectMaps"].Visible = maps;
    r["mipOrgSep6"].Visible = maps;
    r["mipOrgNoAction"].Visible = !sep1 && !anyNew && !sep3 && !sep4 && !filters && !maps && !S.StructureImportVisible;
    r["mipOrgNoAction"].Enabled = false;
    return r;
}

// ---------------------------------------------------------------------------------------
// Edit commands

void TAlbumEditCommands::Undo(bool Redo)
{
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    if (!db)
        return;
    {
        // The block ends wait cursor and loader access before the check marks are updated.
        TCommandBusy busy(logic_, true);
        logic_.Loading.SetCurrentPicture(nullptr);
        ComPtr<IOrvelaUndo> undo = GetUndo();
        uint8_t kind = 0, operation = 0;
        ComPtr<IUnknown> object;
        // Undoing "Restore" answers no picture (it went back into the recycle bin): the
        // recycle bin before and after tells which one it was.
        std::set<int> binBefore;
        // True only for an undo whose next step carries the caption of a restore. The count is
        // tested before the caption is asked for, and this must be done before Undo runs, since
        // afterwards the step is no longer the next one.
        const bool restoreStep =
            undo && !Redo && undo->GetUndoCount(db->GetIdentifier()) > 0 &&
            undo->GetUndoCaption(db->GetIdentifier()) == UndoCaption(50, uoRestore);
        if (restoreStep)
            binBefore = BinIds(db);
        const bool restored =
            undo && IsTrue(Redo ? undo->Redo(db, kind, operation, object) : undo->Undo(db, kind, operation, object));
        // Bin ids that were not there before mark the picture. With 4 and 9 before and 4, 7 and 9
        // after, it is 7. The first new id that leads to a picture is taken.
        if (restored && restoreStep && kind == 50 && operation == uoRestore && !object)
            for (int id : BinIds(db))
                if (!binBefore.count(id))
                    if (ComPtr<IOrvelaPicture> p = logic_.CategoryFilter.FindPictureById(id)) {
                        object = ComPtr<IUnknown>(p.Get());
                        break;
                    }
        if (restored)
            ShowRestored(kind, operation, object.Get());
    }
    logic_.View.UpdateCheckMarks();
}

// Leads the window to what an undo or redo has changed. ObjectKind decides which trees are rebuilt
// and which node record is sought; the record starts as the current selection, so a case that
// changes nothing in it stays where the user is.
void TAlbumEditCommands::ShowRestored(uint8_t ObjectKind, uint8_t Operation, IUnknown* Object)
{
    TAlbumCategoryTrees& trees = logic_.CategoryTrees;
    TAlbumFormState& s = logic_.State;
    TCategoryNodeData record = CopyOf(trees.GetSelectedNodeData());
    // Answers the object's id if it has the type of the null pointer passed in, which serves only
    // to name the type. No object or another type gives -1.
    auto idOf = [Object](auto* Typed) -> int {
        using T = std::remove_pointer_t<decltype(Typed)>;
        ComPtr<T> o = ComPtr<IUnknown>(Object).As<T>();
        return o ? o->GetId() : -1;
    };
    switch (ObjectKind) {
    case 3: {
        trees.UpdateOfflineMediaNodes();
        record.NodeType = 7;
        record.ObjectId = std::max(idOf(static_cast<IOrvelaMedium*>(nullptr)), 0);
        break;
    }
    case 10:
    case 20:
    case 30:
    case 40: {
        // The trees are refilled first, because a category that came back has no node yet and
        // GoToCategory would not find one.
        trees.FillCategoryTrees(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        trees.UpdateSearchResultNodes();
        trees.UpdateOfflineMediaNodes();
        const int id = ObjectKind == 10   ? idOf(static_cast<IOrvelaFolder*>(nullptr))
                       : ObjectKind == 20 ? idOf(static_cast<IOrvelaTag*>(nullptr))
                       : ObjectKind == 30 ? idOf(static_cast<IOrvelaRoute*>(nullptr))
                                          : idOf(static_cast<IOrvelaProject*>(nullptr));
        // Turns the undo object kinds 10, 20, 30 and 40 into the tree kinds 0 to 3.
        record.Kind = ObjectKind == 10 ? 0 : ObjectKind == 20 ? 1 : ObjectKind == 30 ? 2 : 3;
        // With a category at hand its own node is chosen, otherwise the root of the kind: id 12
        // gives type 2 with id 12, id -1 gives type 1 with id 0.
        record.NodeType = id >= 0 ? 2 : 1;
        record.ObjectId = std::max(id, 0);
        break;
    }
    case 31: {
        const int id = idOf(static_cast<IOrvelaRoute*>(nullptr));
        // The record is replaced only if the changed route is not the one already shown.
        if (id >= 0 && !(record.Kind == 2 && record.NodeType == 2 && record.ObjectId == id))
            record = Record(2, 2, id);
        break;
    }
    case 50: {
        ComPtr<IOrvelaPicture> picture = Object ? ComPtr<IUnknown>(Object).As<IOrvelaPicture>() : nullptr;
        if (picture) {
            const Variant key(int32_t(picture->GetId()));
            // After a change of coordinates it is enough to drop the cached thumbnail. Adjustments
            // need it built anew, and a set or restored image needs it refreshed.
            if (Operation == uoCoordinates) {
                if (s.FObjectLoader)
                    s.FObjectLoader->Remove(s.FThumbnailClass, key);
            } else if (Operation == uoAdjust) {
                // Lock answers whether the server changed it, not whether it is locked.
                picture->Lock();
                // The thumbnail is rebuilt under the picture's lock, which is released on both
                // paths.
                try {
                    TAlbumThumbnailCommands(logic_).RebuildPictureThumbnail(picture.Get());
                    logic_.PictureList.RefreshPictureThumbnail(picture.Get());
                } catch (...) {
                    picture->Unlock();
                    throw;
                }
                picture->Unlock();
            } else if (Operation == uoSetImage || Operation == uoOriginalImage) {
                logic_.PictureList.RefreshPictureThumbnail(picture.Get());
            }
            if (Operation == uoRestore) {
                record.NodeType = 8;
            } else {
                // Reloaded before the lookup, so that the picture is sought in the list as it is
                // after the undo. If the shown node does not hold it, the view moves to node type
                // 0.
                logic_.PictureList.ReloadPictureList();
                if (logic_.View.ThumbView().IndexOfId(picture->GetId()) < 0)
                    record.NodeType = 0;
            }
            if (Operation == uoDelete)
                host_.FillPresentationView();
            trees.GoToCategoryPicture(record, picture->GetId());
            host_.SelectMapForView();
            return;
        }
        // Without a single picture the step concerned several, so the whole thumbnail class is
        // refreshed instead of one key.
        if (Operation == uoCoordinates) {
            if (s.FObjectLoader)
                s.FObjectLoader->Remove(s.FThumbnailClass, Variant());
        } else if (Operation == uoAdjust || Operation == uoSetImage || Operation == uoOriginalImage) {
            logic_.PictureList.RefreshThumbnails(static_cast<IOrvelaIntList*>(nullptr));
        }
        // A restore leads to the recycle bin and a deletion to node type 0. Other operations stay
        // at the node shown.
        if (Operation == uoRestore)
            record.NodeType = 8;
        else if (Operation == uoDelete)
            record.NodeType = 0;
        if (Operation == uoDelete)
            host_.FillPresentationView();
        break;
    }
    case 60:
        host_.BuildPresentationMenus();
        logic_.View.UpdateCheckMarks();
        break;
    default: break;
    }
    // Reached by the cases that have not already gone to a certain picture. Object kinds without a
    // case come here too, with the record unchanged.
    trees.GoToCategory(record, nullptr, true);
    host_.SelectMapForView();
}

// Text commands reach the host only while an edit or memo field is active; elsewhere they do
// nothing.
void TAlbumEditCommands::Text(int Command)
{
    const TActiveControl active = host_.ActiveControl();
    if (active == TActiveControl::Edit || active == TActiveControl::Memo)
        host_.TextCommand(Command);
}

// What is deleted depends on the active control: text in a field, pictures in the thumbnail or
// picture view, items in the presentation strip.
void TAlbumEditCommands::Delete()
{
    TAlbumFormState& s = logic_.State;
    switch (host_.ActiveControl()) {
    case TActiveControl::Edit:
    case TActiveControl::Memo: host_.TextCommand(3); break;
    case TActiveControl::ThumbView:
    case TActiveControl::PictureView: {
        IAlbumThumbnails& thumbs = logic_.View.ThumbView();
        // Without a current picture the focused one is loaded, as the test for a series below
        // needs it. No valid focus means there is nothing to delete.
        if (!s.FCurrentPicture) {
            const int focus = thumbs.FocusIndex();
            if (focus < 0 || focus >= thumbs.GetCount())
                return;
            logic_.Loading.SetCurrentPicture(logic_.CategoryFilter.FindPictureById(thumbs.GetItem(focus)->Id));
        }
        // Mode 2 moves to the recycle bin. Modes 5 and 6 are series commands: 6 while a series is
        // open, 5 when the one marked picture is itself a series. The open series is tested first
        // and wins.
        uint8_t mode = 2;
        if (s.FOpenSeriesId >= 1)
            mode = 6;
        else if (thumbs.GetMarkedCount() == 1 && thumbs.FocusIndex() >= 0 && s.FCurrentPicture &&
                 s.FCurrentPicture->GetPicType() == picMulti)
            mode = 5;
        logic_.Commands().DeletePictures(mode, 0);
        break;
    }
    case TActiveControl::PresentationStrip: host_.DeletePresentationItems(); break;
    default: break;
    }
}

void TAlbumEditCommands::SelectAll()
{
    switch (host_.ActiveControl()) {
    case TActiveControl::Edit:
    case TActiveControl::Memo: host_.TextCommand(4); break;
    case TActiveControl::ThumbView: {
        IAlbumThumbnails& thumbs = logic_.View.ThumbView();
        // The marks are set one by one and painted once after the loop.
        for (int i = 0; i < thumbs.GetCount(); ++i)
            thumbs.SetMarked(i, true);
        thumbs.Repaint();
        logic_.PictureList.UpdateCurrentPicture();
        // The pictures drawn on the map depend on the marks, so they are dropped and the map is
        // painted again.
        logic_.State.FMapPictures.Clear();
        logic_.View.RepaintMap();
        break;
    }
    case TActiveControl::PresentationStrip: host_.SelectAllPresentationItems(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------
// Organize commands

namespace {

// The tree images of new categories by kind: folder 14, theme 35, route 30, project 34. The index
// must be below 4, which NewCategory makes sure of first.
const int NewCategoryImage[4] = {14, 35, 30, 34};

// Calls Do with the category of the kind and id (none: not called).
template <class F>
void WithCategory(IOrvelaDatabase* Db, uint8_t Kind, int Id, F&& Do)
{
    WithCategoryCollection(Db, Kind, [&](auto Collection) {
        if (auto category = FetchCategoryById(Collection, Id))
            Do(category);
    });
}

} // namespace

// Creates the category under the selected one, or at the top level if no category of this kind is
// selected. The database entry comes first and its node afterwards, so a failed creation leaves
// the tree as it was.
void TAlbumOrganizeCommands::NewCategory(uint8_t Kind, bool FromPopup)
{
    TAlbumCategoryTrees& trees = logic_.CategoryTrees;
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db || Kind > 3)
        return;
    QTreeWidgetItem* context = trees.GetSelectedNode(FromPopup);
    // Without a node the copy has kind 1. A new theme then goes straight to the theme root, while
    // any other kind first switches trees in the next test.
    TCategoryNodeData record = CopyOf(CategoryNodeData(context));
    if (!context)
        record.NodeType = 1;
    if (record.Kind != Kind) {
        record = Record(Kind, 1, 0);
        trees.GoToCategory(record, nullptr, true);
        // The old node belongs to another tree and must not become the parent.
        context = nullptr;
    }
    TXspSkinTreeView* tree = trees.Tree(Kind);
    if (!tree)
        return;
    QTreeWidgetItem* parent = nullptr;
    int32_t parentId = 0;
    // Only a type 2 node can be a parent itself. For the other types the parent id stays 0, the
    // top level, and the node is looked up as the root of the kind.
    if (record.NodeType == 2 && context) {
        parent = context;
        parentId = record.ObjectId;
    } else {
        parent = FindCategoryTreeNode(tree, Record(Kind, 1, 0));
    }
    if (!parent)
        return;
    parent->setExpanded(true);
    const TNewCategory created = CreateCategory(db, Kind, parentId);
    if (created.Id == 0)
        return;
    // addChild below hands the node to its parent, so it needs no delete here.
    auto* node = new TCategoryTreeNode(NewCategoryNodeData(Kind, 2, created.Id, NewCategoryImage[Kind], QString()),
                                       created.Name);
    SetNodeImageIndex(node, NewCategoryImage[Kind]);
    parent->addChild(node);
    parent->sortChildren(0, Qt::AscendingOrder);
    // Selected without the tree's own change handling, so that TreeChange runs once, by the
    // explicit call that follows.
    tree->SelectNodeSilently(node);
    trees.TreeChange(tree);
    // The label opens for editing only if the trees allow it for this node, the same test that
    // Rename makes.
    if (trees.Editing(node))
        logic_.View.StartLabelEdit(tree, node);
}

void TAlbumOrganizeCommands::Properties(bool FromPopup)
{
    TAlbumCategoryTrees& trees = logic_.CategoryTrees;
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    QTreeWidgetItem* node = trees.GetSelectedNode(FromPopup);
    TCategoryNodeData* record = CategoryNodeData(node);
    if (!db || !record)
        return;
    // Writes the new name and hint into the existing node, so the tree need not be refilled. The
    // hint is cut to CategoryHintLength characters.
    auto refresh = [&](auto Object) {
        node->setText(0, VariantToDisplayText(Object->GetAttribute(QStringLiteral("Name"))));
        record->Hint = VariantToDisplayText(Object->GetAttribute(QStringLiteral("Description"))).left(CategoryHintLength);
    };
    if (record->NodeType == 7) {
        ComPtr<IOrvelaMedia> media = db->GetMedia();
        media->GetFilter()->Clear();
        media->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(record->ObjectId)));
        ComPtr<IOrvelaMedium> medium = media->First();
        // The dialog can be opened in a read-only album too; the node is refreshed only after a
        // confirmed dialog in a writable one.
        if (medium && GetOrganizeDialogs().CategoryProperties(host_.DialogOwner(), db, 7, record->Kind, medium.Get()) &&
            Writable(db))
            refresh(medium);
        return;
    }
    if (record->NodeType != 2)
        return;
    const uint8_t kind = record->Kind;
    WithCategory(db, kind, record->ObjectId, [&](auto Object) {
        if (!GetOrganizeDialogs().CategoryProperties(host_.DialogOwner(), db, 2, kind, Object.Get()) || !Writable(db))
            return;
        refresh(Object);
        // Routes and projects also show on the map, so their new properties have to reach it: for
        // a route the drawn tracks are dropped, for a project the map is chosen again.
        if (kind == 2)
            host_.ClearMapTracks();
        else if (kind == 3)
            host_.SelectMapForView();
    });
}

void TAlbumOrganizeCommands::Rights(bool FromPopup)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    const TCategoryNodeData* record = logic_.CategoryTrees.GetSelectedNodeData(FromPopup);
    if (!db || !record || (record->NodeType != 1 && record->NodeType != 2))
        return;
    ComPtr<IOrvelaServer> server = db->GetServer();
    ComPtr<IOrvelaUser> user = server ? server->GetCurrentUser() : nullptr;
    // An album without a server has no users to check, so it passes. Otherwise one of the two
    // rights is enough, and a missing user fails. The exception leaves through the unlocking catch
    // blocks below.
    auto check = [&](IOrvelaTrustees* Rights, IOrvelaTrustees* PictureRights) {
        if (!server)
            return;
        const bool ok = (Rights && user && IsTrue(Rights->HasEffectiveRights(user.Get(), 0x9F00))) ||
                        (PictureRights && user && IsTrue(PictureRights->HasEffectiveRights(user.Get(), 0x8000000)));
        if (!ok)
            throw Exception(Str(SNoRequiredRights));
    };
    // The database stays locked while the dialog is open, and for a single category the category
    // is locked as well. Each lock is released on the error path too.
    db->Lock();
    try {
        const uint8_t kind = record->Kind;
        if (record->NodeType == 1) {
            ComPtr<IOrvelaTrustees> rights = kind == 0   ? db->GetFolderTrustees()
                                             : kind == 1 ? db->GetTagTrustees()
                                             : kind == 2 ? db->GetRouteTrustees()
                                                         : db->GetProjectTrustees();
            // Only folders carry rights for the pictures in them, so for the other kinds this
            // stays null.
            ComPtr<IOrvelaTrustees> pictures = kind == 0 ? db->GetPictureTrustees() : nullptr;
            check(rights.Get(), pictures.Get());
            GetOrganizeDialogs().EditRights(host_.DialogOwner(), db, rights.Get(), pictures.Get());
        } else {
            WithCategory(db, kind, record->ObjectId, [&](auto Object) {
                ComPtr<IOrvelaTrustees> rights = Object->GetTrustees();
                ComPtr<IOrvelaTrustees> pictures;
                // Decided at compile time, because the other category types need not have
                // GetPictureTrustees.
                if constexpr (std::is_same_v<decltype(Object), ComPtr<IOrvelaFolder>>)
                    pictures = Object->GetPictureTrustees();
                check(rights.Get(), pictures.Get());
                Object->Lock();
                try {
                    GetOrganizeDialogs().EditRights(host_.DialogOwner(), db, rights.Get(), pictures.Get());
                } catch (...) {
                    Object->Unlock();
                    throw;
                }
                Object->Unlock();
            });
        }
    } catch (...) {
        db->Unlock();
        throw;
    }
    db->Unlock();
}

// Just opens the label for editing, and only if the trees allow it for this node; the new name is
// not stored here.
void TAlbumOrganizeCommands::Rename(bool FromPopup)
{
    TXspSkinTreeView* tree = logic_.CategoryTrees.GetSelectedTreeView(FromPopup);
    QTreeWidgetItem* node = logic_.CategoryTrees.GetSelectedNode(FromPopup);
    if (tree && node && logic_.CategoryTrees.Editing(node))
        logic_.View.StartLabelEdit(tree, node);
}

void TAlbumOrganizeCommands::ReadPictures(bool FromPopup)
{
    host_.ImportPictures(logic_.CategoryTrees.GetSelectedNodeData(FromPopup));
}

// Deletes a category or resolves an offline medium, after a question. The node is removed only
// once the object is gone; a medium that the user decides to keep leaves its node in the tree.
void TAlbumOrganizeCommands::Delete(bool FromPopup)
{
    TAlbumCategoryTrees& trees = logic_.CategoryTrees;
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    TXspSkinTreeView* tree = trees.GetSelectedTreeView(FromPopup);
    QTreeWidgetItem* node = trees.GetSelectedNode(FromPopup);
    const TCategoryNodeData* record = CategoryNodeData(node);
    if (!db || !tree || !record || !(record->NodeType == 2 || (record->NodeType == 7 && record->ObjectId > 0)))
        return;
    // Copied now, because the record belongs to the node and must not be read after dropNode has
    // deleted it.
    const uint8_t kind = record->Kind;
    const int id = record->ObjectId;
    const bool medium = record->NodeType == 7;
    static const char* const questions[4] = {
        "Do you really want to delete folder ''%s'' including all subfolders?",
        "Do you really want to delete theme ''%s'' including all sub-themes?",
        "Do you really want to delete route ''%s'' including all subroutes?",
        "Do you really want to delete project \"%s\" including all sub-projects?"};
    const char* question =
        medium ? "Do you really want to delete offline medium \"%s\" and take back all contained pictures?"
               : questions[std::min<int>(kind, 3)];
    if (GetDialogService().MessageBox(Str(question).replace(QStringLiteral("%s"), node->text(0)), mdtConfirmation,
                                      mbYes | mbCancel, 1, 0) != mrYes)
        return;
    // The selection moves to the parent and ForgetNodes is called while the node still exists, and
    // only then is it deleted. The other order would leave pointers to a deleted node.
    auto dropNode = [&] {
        QTreeWidgetItem* parent = node->parent();
        if (parent)
            tree->SelectNodeSilently(parent);
        trees.ForgetNodes();
        delete node;
    };
    if (medium) {
        ComPtr<IOrvelaMedia> media = db->GetMedia();
        media->GetFilter()->Clear();
        media->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
        if (ComPtr<IOrvelaMedium> m = media->First()) {
            // The pictures of the medium are found by its id in a clone of the collection and
            // taken back before the medium itself is touched.
            ComPtr<IOrvelaPictures> pictures = db->GetPictures()->Clone(WordFalse);
            pictures->GetFilter()->Clear();
            pictures->GetFilter()->SetProperty(QStringLiteral("Offline"), Variant(int32_t(id)));
            host_.TakeBackOfflinePictures(pictures.Get());
            bool erase = true;
            // The second question comes only if pictures are left on the medium after the attempt.
            // Without any, erase stays true and the medium goes at once.
            if (ComPtr<IOrvelaPictures> left = m->GetPictures(); left && left->First())
                erase = GetDialogService().MessageBox(
                            QStringLiteral("Could not take back all pictures.\r\nIf you erase the offline medium now, "
                                           "you will NOT be able to take back the pictures later.\r\nDo you really "
                                           "want to erase the offline medium?"),
                            mdtConfirmation, mbYes | mbCancel, 1, 0) == mrYes;
            if (erase) {
                m->Delete();
                dropNode();
            }
        }
    } else {
        {
            TCommandBusy busy(logic_, false);
            WithCategory(db, kind, id, [&](auto Object) {
                // A project's saved map views are removed while the project and its children can
                // still be read.
                if constexpr (std::is_same_v<decltype(Object), ComPtr<IOrvelaProject>>)
                    DeleteProjectMapViewStates(Object.Get());
                Object->Delete(WordTrue);
            });
        }
        dropNode();
        // The remembered selection of this kind may still name the deleted category, so it is set
        // to the node that is selected now.
        if (const TCategoryNodeData* now = CategoryNodeData(tree->GetSelectedNode()))
            trees.RememberedSelection(kind) = *now;
    }
    trees.TreeChange(tree);
}

// Walks the project and its sub-projects. The host removes the saved view state of each map that
// they refer to.
void TAlbumOrganizeCommands::DeleteProjectMapViewStates(IOrvelaProject* Project)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db || !Project)
        return;
    ComPtr<IOrvelaMaps> maps = db->GetMaps();
    maps->GetFilter()->Clear();
    ComPtr<IOrvelaIntList> ids = maps->GetFilter()->GetIdentifiers();
    ids->Assign(Project->GetMapIds().Get());
    // Added after Assign, which replaces the list. A project without maps thus filters for -1
    // alone and does not touch the maps of other projects.
    ids->Add(-1);
    for (ComPtr<IOrvelaMap> map = maps->First(); map; map = maps->Next())
        host_.DeleteMapViewState(map.Get());
    ComPtr<IOrvelaProjects> children = Project->GetChildren();
    children->GetFilter()->Clear();
    // The children are collected before the descent, so no query of a deeper level runs while this
    // collection is still being read.
    std::vector<ComPtr<IOrvelaProject>> list;
    for (ComPtr<IOrvelaProject> child = children->First(); child; child = children->Next())
        list.push_back(child);
    for (const ComPtr<IOrvelaProject>& child : list)
        DeleteProjectMapViewStates(child.Get());
}

// Deletes the pictures in the bin for good. The bin is read before the question, and just the ids
// read then are deleted, so a picture that enters the bin meanwhile is not affected.
void TAlbumOrganizeCommands::ClearRecycler(bool FromPopup)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    const TCategoryNodeData context = CopyOf(logic_.CategoryTrees.GetSelectedNodeData(FromPopup));
    const bool inBin = context.NodeType == 8;
    QStringList log;
    {
        TCommandBusy busy(logic_, false);
        // The current picture can only be one from the bin when the bin is shown; it is let go
        // before it is deleted.
        if (inBin)
            logic_.Loading.SetCurrentPicture(nullptr);
        // The wait cursor covers the reading alone and ends before a message box appears, on the
        // error path too.
        logic_.View.BeginWaitCursor();
        ComPtr<IOrvelaPictures> bin;
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
        ComPtr<TOrvelaStringList> titles = TOrvelaStringList::Create();
        int count = 0;
        try {
            bin = db->GetDeletedPictures()->Clone(WordFalse);
            ComPtr<TOrvelaStringList> attr = TOrvelaStringList::Create();
            attr->Add(QStringLiteral("Title"));
            bin->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, attr.Get(), titles.Get(), nullptr);
        } catch (...) {
            logic_.View.EndWaitCursor();
            throw;
        }
        logic_.View.EndWaitCursor();
        if (ids->GetCount() == 0) {
            GetDialogService().MessageBox(Str(SRecycleBinEmpty), mdtInformation, mbOK, 0, 0);
            return;
        }
        if (GetDialogService().MessageBox(
                QStringLiteral("Do you really want to delete all %1 pictures?").arg(ids->GetCount()), mdtWarning,
                mbYes | mbNo, 1, 0) != mrYes)
            return;
        TProgressScope progress(QStringLiteral("Clear recycle bin"), ids->GetCount(), true, true);
        db->BeginUpdate();
        try {
            ComPtr<IOrvelaIntList> status = bin->DeleteBatch(ids.Get(), WordTrue);
            if (status)
                ReportBatchErrors(ids.Get(), status.Get(), titles.Get(), true, log);
            for (int i = 0; i < ids->GetCount(); ++i) {
                progress.Describe(i < titles->GetCount() ? titles->GetItem(i) : QString());
                // A deleted picture must not stay in a presentation, so its items are removed by
                // id.
                host_.RemovePresentationItems(ids->GetItem(i));
                progress.Step();
            }
        } catch (...) {
            db->EndUpdate();
            throw;
        }
        db->EndUpdate();
    }
    if (inBin) {
        // Goes to the bin's node again by the copy taken at the start, so that the view shows its
        // new content.
        logic_.CategoryTrees.GoToCategory(context, nullptr, true);
        host_.SelectMapForView();
    }
    ShowLog(Str(SDeletePicturesCaption), log);
}

void TAlbumOrganizeCommands::ClearSearchResult()
{
    if (IOrvelaDatabase* db = logic_.State.FDatabase.Get()) {
        db->ClearSearchResult();
        logic_.CategoryTrees.UpdateSearchResultNodes();
    }
}

void TAlbumOrganizeCommands::SelectCategory()
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    const TCategoryNodeData current = CopyOf(logic_.CategoryTrees.GetSelectedNodeData());
    TCategoryNodeData chosen;
    if (!GetOrganizeDialogs().SelectCategory(host_.DialogOwner(), db, current, chosen))
        return;
    // Types 5 to 8 are not tied to a kind, so the present tree is kept: with a route node selected
    // and the recycle bin chosen, the view goes to kind 2, type 8.
    if (chosen.NodeType >= 5 && chosen.NodeType <= 8)
        chosen.Kind = current.Kind;
    // Leaves an open series first; the view then shows the category and not the members.
    logic_.State.FOpenSeriesId = 0;
    logic_.CategoryTrees.GoToCategory(Record(chosen.Kind, chosen.NodeType, chosen.ObjectId), nullptr, true);
}

// Collects what OrganizePopupStates needs. Without a node the fields for it keep their defaults,
// and the route's waypoints are looked up only for a route category.
TOrganizePopupSnapshot TAlbumOrganizeCommands::PopupSnapshot(QTreeWidgetItem* Node)
{
    TOrganizePopupSnapshot s;
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    s.Writable = Writable(db);
    s.ServerAlbum = db && db->GetServer();
    s.HasPictureFilters = !logic_.State.FPictureFilters.empty();
    if (const TCategoryNodeData* r = CategoryNodeData(Node)) {
        s.HasNode = true;
        s.Kind = r->Kind;
        s.NodeType = r->NodeType;
        s.Id = r->ObjectId;
        if (db && r->Kind == 2 && r->NodeType == 2) {
            ComPtr<IOrvelaRoutes> routes = db->GetRoutes()->Clone(WordFalse);
            if (ComPtr<IOrvelaRoute> route = FetchCategoryById(routes, r->ObjectId)) {
                ComPtr<IOrvelaWaypoints> points = route->GetWaypoints();
                s.RouteHasWaypoints = points && points->GetCount() > 0;
            }
        }
        // Merging needs a second route, namely the one remembered from an earlier selection. An
        // ObjectId below 0 means there is none.
        s.MergeRoutesEnabled = s.Writable && r->Kind == 2 && logic_.State.FLastRouteSelection.ObjectId >= 0;
    }
    return s;
}

namespace {

// The filter is cleared so that the series gives all its members. Null is passed on, and the
// callers test for it.
ComPtr<IOrvelaPictures> MembersOf(IOrvelaPicture* Series)
{
    ComPtr<IOrvelaPictures> members = Series->GetChildren();
    if (members)
        members->GetFilter()->Clear();
    return members;
}

bool HasId(IOrvelaIntList* List, int Id)
{
    return List && List->IndexOf(Id) >= 0;
}

// Runs from the end, because a deletion shifts the entries behind it. It removes repeated entries
// too.
void RemoveId(IOrvelaIntList* List, int Id)
{
    for (int i = List->GetCount() - 1; i >= 0; --i)
        if (List->GetItem(i) == Id)
            List->Delete(i);
}

// The thumbnail's in-category flag from the shown node.
void UpdateInCategory(TAlbumFormLogic& Logic, IOrvelaPicture* Picture, const TCategoryNodeData* Node)
{
    if (!Node)
        return;
    // The flag is set only for a picture that has a thumbnail in the present list; it becomes
    // visible with the next repaint.
    if (TThumbItem* item = Logic.View.ThumbView().FindItem(Picture->GetId()))
        item->Enabled = Logic.CategoryFilter.PictureMatchesNode(Picture, *Node);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Removing

void TAlbumPictureRemoval::RemovePictures(uint8_t Mode, TRemovalModes Extra, bool NoDialog)
{
    // Mode 0 takes the marked pictures out of the shown category, 1 also out of its subcategories,
    // 2 moves them to the recycle bin, 3 deletes them for good, 4 clears their coordinates, and 5
    // and 6 go to the series commands.
    TAlbumCategoryTrees& trees = logic_.CategoryTrees;
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    trees.ConfirmPendingEdits();
    logic_.Commands().StopSlideShow();
    if (!db || logic_.View.ThumbView().GetMarkedCount() == 0)
        return;
    const TCategoryNodeData* node = trees.GetSelectedNodeData();
    const uint8_t type = node ? node->NodeType : 0;
    const uint8_t kind = node ? node->Kind : 0;
    // In the recycle bin the requested mode does not matter: removing there means deleting for
    // good.
    if (type == 8)
        Mode = 3;
    // The choices offered: the requested mode, the recycle bin and the extras. Leaving the
    // category is added for types 2 and 4; elsewhere modes 0 and 1 are taken out. So mode 1 on a
    // type 3 node leaves just mode 2, apart from any extras.
    TRemovalModes allowed = TRemovalModes(RemovalMode(Mode) | RemovalMode(2) | Extra);
    if (type == 2 || type == 4)
        allowed |= RemovalMode(0);
    else
        allowed &= TRemovalModes(~(RemovalMode(0) | RemovalMode(1)));
    if (!NoDialog && !GetOrganizeDialogs().DeletePictures(type, kind, allowed, Mode))
        return;
    if (Mode == 3)
        logic_.Loading.SetCurrentPicture(nullptr);
    if (Mode == 5 || Mode == 6) {
        host_.SeriesCommand(Mode);
        return;
    }
    if (Mode > 4)
        return;
    QStringList log;
    {
        TCommandBusy access(logic_, false);
        const std::vector<int> ids = MarkedIds(logic_);
        // Mode 3 has to look in the deleted pictures, since the normal collection is the source
        // for the other modes.
        ComPtr<IOrvelaPictures> pictures = WithIds((Mode == 3 ? db->GetDeletedPictures() : db->GetPictures()).Get(), ids);
        if (Mode == 4)
            DeleteCoordinates(pictures.Get(), log);
        else if (Mode <= 1)
            RemoveFromCategory(Mode, pictures.Get(), log);
        else
            MoveToRecycleBin(Mode == 3, pictures.Get(), log);
    }
    // Indexed by Mode. The return for modes above 4 keeps the index inside the five entries.
    static const char* const captions[] = {SOrganizePictures, SOrganizePictures, "Move pictures to recycle bin",
                                           SDeletePicturesCaption, "Delete coordinates"};
    ShowLog(Str(captions[Mode]), log);
}

void TAlbumPictureRemoval::DeleteCoordinates(IOrvelaPictures* Pictures, QStringList& Log)
{
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    std::vector<int> done;
    {
        TAlbumChangeScope scope(db, true, 50, uoCoordinates, true);
        TProgressScope progress(QStringLiteral("Delete coordinates"), Pictures ? CountOf(Pictures) : 0, true, true);
        TPictureBatch::Run(
            logic_, Pictures, Log, false,
            [&](IOrvelaPicture* p) {
                // Pictures without a complete position are left alone, so only those that really
                // changed get a new thumbnail.
                if (!p->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull() &&
                    !p->GetAttribute(QStringLiteral("GPS_Longitude")).IsNull()) {
                    p->SetPosition(Variant::Null(), Variant::Null());
                    done.push_back(p->GetId());
                }
                return progress.Step();
            },
            true);
    }
    // Runs after the inner block, when undo step and progress display are closed.
    TIntegerList refreshed;
    for (int id : done)
        refreshed.Add(id);
    logic_.PictureList.RefreshThumbnails(&refreshed);
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
    logic_.View.UpdateCheckMarks();
}

void TAlbumPictureRemoval::RemoveFromCategory(uint8_t Mode, IOrvelaPictures* Pictures, QStringList& Log)
{
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    const TCategoryNodeData* shown = logic_.CategoryTrees.GetSelectedNodeData();
    // A copy, because the work below needs the node's values throughout. Without a selected node
    // it holds the defaults.
    const TCategoryNodeData node = shown ? *shown : TCategoryNodeData();
    static const uint8_t operations[4] = {uoAssignFolder, uoAssignTags, uoAssignRoute, uoAssignProject};
    // The undo step is named after the kind of category: leaving a route is recorded as a route
    // assignment. A kind above 3 has no name of its own.
    const uint8_t operation = node.Kind < 4 ? operations[node.Kind] : uoNone;
    const bool sub = Mode == 1;
    // The themes to take off. Mode 0 holds just the shown theme, mode 1 its descendants as well:
    // theme 5 with the children 8 and 9 gives 5 in mode 0, and 8, 9 and 5 in mode 1.
    ComPtr<TOrvelaIntList> themes = TOrvelaIntList::Create();
    if (node.NodeType == 2 && node.Kind == 1) {
        if (sub)
            if (ComPtr<IOrvelaTag> tag = FetchCategoryById(db->GetTags(), node.ObjectId))
                tag->CollectChildIds(themes.Get()); // the descendants only
        themes->Add(node.ObjectId);
    }
    bool reload = false;
    {
        TAlbumChangeScope scope(db, true, 50, operation, true);
        TProgressScope progress(Str(SOrganizePictures), Pictures ? CountOf(Pictures) : 0, true, true);
        TPictureBatch::Run(logic_, Pictures, Log, false, [&](IOrvelaPicture* p) {
            if (node.NodeType == 2) {
                switch (node.Kind) {
                case 0:
                    // In mode 0 a picture that belongs to a subfolder is left there, and only
                    // those directly in the shown folder get the value 0. Mode 1 clears both.
                    // Routes and projects follow the same rule.
                    if (sub || p->GetFolderId() == node.ObjectId)
                        p->SetFolderId(0);
                    break;
                case 1: {
                    ComPtr<IOrvelaIntList> own = p->GetTagIds();
                    // A picture can carry several themes, so each listed one is removed singly and
                    // its other themes stay.
                    for (int i = 0; i < themes->GetCount(); ++i)
                        if (HasId(own.Get(), themes->GetItem(i)))
                            RemoveId(own.Get(), themes->GetItem(i));
                    break;
                }
                case 2:
                    if (sub || p->GetRouteId() == node.ObjectId)
                        p->SetRouteId(0);
                    break;
                case 3:
                    if (sub || p->GetProjectId() == node.ObjectId)
                        p->SetProjectId(0);
                    break;
                default: break;
                }
            } else if (node.NodeType == 4) {
                // The list of marked pictures is no category, so leaving it clears the mark on the
                // picture.
                p->SetAttribute(QStringLiteral("Marked"), Variant(false));
            }
            if (host_.ViewMode() != 0)
                reload = true;
            else
                UpdateInCategory(logic_, p, &node);
            return progress.Step();
        }, true);
    }
    // In the single view the pictures that left the category leave the list.
    if (reload)
        logic_.PictureList.ReloadPictureList();
    logic_.View.ThumbView().Repaint();
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
}

// Moves the marked pictures to the bin or deletes them for good. Members of a series first leave
// their series, then the batch deletes what remains in the id list, and at last the view is
// reloaded.
void TAlbumPictureRemoval::MoveToRecycleBin(bool Permanently, IOrvelaPictures* Pictures, QStringList& Log)
{
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    // The position of the first marked thumbnail, kept to place the focus again after the reload.
    int first = -1;
    for (int i = 0; i < thumbs.GetCount() && first < 0; ++i)
        if (thumbs.GetMarked(i))
            first = i;
    ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
    ComPtr<TOrvelaStringList> titles = TOrvelaStringList::Create();
    ComPtr<TOrvelaStringList> attr = TOrvelaStringList::Create();
    attr->Add(QStringLiteral("Title"));
    int count = 0;
    Pictures->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, attr.Get(), titles.Get(), nullptr);
    // Members of series, grouped by their series: each group leaves its own series.
    std::map<int, ComPtr<TOrvelaIntList>> members;
    if (!Permanently)
        for (int i = 0; i < ids->GetCount(); ++i)
            if (ComPtr<IOrvelaPicture> p = logic_.CategoryFilter.FindPictureById(ids->GetItem(i));
                p && p->GetParentId() > 0) {
                ComPtr<TOrvelaIntList>& group = members[p->GetParentId()];
                if (!group)
                    group = TOrvelaIntList::Create();
                group->Add(p->GetId());
            }
    {
        // A single picture outside a series is one operation and needs no compound step. With
        // several pictures, or with a series to change as well, the parts are joined so that one
        // undo brings them back.
        TAlbumChangeScope scope(db, ids->GetCount() > 1 || !members.empty(), 50, uoDelete, true);
        TProgressScope progress(Str(Permanently ? SDeletePicturesCaption : "Move pictures to recycle bin"),
                                 ids->GetCount(), true, true);
        thumbs.BeginUpdate();
        try {
            for (const auto& [seriesId, group] : members) {
                ComPtr<IOrvelaPicture> series = logic_.CategoryFilter.FindPictureById(seriesId);
                if (!series)
                    continue;
                ComPtr<IOrvelaPictures> all = series->GetChildren();
                all->GetFilter()->Clear();
                int count = 0;
                all->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                // Part of the series stays: with 3 members and 2 marked, the 2 are detached here
                // and deleted by the batch below, as their ids remain in the list. With all 3
                // marked the test fails and the series itself goes.
                if (count > group->GetCount()) {
                    series->RemoveChildren(group.Get());
                    continue;
                }
                // The last members go with their series, which takes them along whole; a
                // series emptied first and then deleted could not be undone.
                series->Delete(WordFalse);
                // These members went with the series and must not be deleted a second time. Ids
                // and titles are removed at the same position, from the end, so the lists still
                // match.
                for (int i = ids->GetCount() - 1; i >= 0; --i)
                    if (group->IndexOf(ids->GetItem(i)) >= 0) {
                        ids->Delete(i);
                        titles->Delete(i);
                    }
            }
            if (ComPtr<IOrvelaIntList> status = Pictures->DeleteBatch(ids.Get(), Permanently ? WordTrue : WordFalse))
                ReportBatchErrors(ids.Get(), status.Get(), titles.Get(), true, Log);
            for (int i = 0; i < ids->GetCount(); ++i) {
                progress.Describe(i < titles->GetCount() ? titles->GetItem(i) : QString());
                host_.RemovePresentationItems(ids->GetItem(i));
                if (!progress.Step())
                    break;
            }
        } catch (...) {
            thumbs.EndUpdate();
            throw;
        }
        thumbs.EndUpdate();
    }
    // The deleted pictures leave the list, its months and its time line.
    logic_.PictureList.ReloadPictureList();
    // The focus goes to where the first deleted picture was. If the list has become shorter, it
    // goes to the last one: position 9 with 9 pictures left gives 8.
    if (thumbs.GetCount() > 0 && first >= 0)
        thumbs.SetFocusIndex(std::min(first, thumbs.GetCount() - 1));
    s.FMapPictures.Clear();
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
    host_.SelectMapForView();
}

// ---------------------------------------------------------------------------------------
// Assigning

void TAlbumPictureAssignment::CollectAssignment(IOrvelaPicture* Picture, TOrganizeAssignment& State)
{
    // Narrows State by one picture. ThemesAll keeps the themes that each picture so far has,
    // ThemesSome those that only some have. It expects ThemesAll and the single ids to be filled
    // from the first picture beforehand.
    ComPtr<IOrvelaIntList> own = Picture->GetTagIds();
    // A theme that this picture lacks is no longer common and moves to ThemesSome. With 1 and 2
    // common and a picture that has 2 and 3, theme 1 moves over, 2 stays, and the next loop adds 3
    // to ThemesSome. erase answers the next iterator, hence no increment there.
    for (auto it = State.ThemesAll.begin(); it != State.ThemesAll.end();) {
        if (!HasId(own.Get(), *it)) {
            State.ThemesSome.insert(*it);
            it = State.ThemesAll.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; own && i < own->GetCount(); ++i)
        if (!State.ThemesAll.count(own->GetItem(i)))
            State.ThemesSome.insert(own->GetItem(i));
    // Folder, route and project hold one id each. When pictures differ, Common falls to 0 and the
    // ids seen go to Some: with Common 5 and a picture in 7, Some gets 5 and 7. A later picture in
    // 5 adds nothing new.
    auto single = [](int Own, int& Common, std::set<int>& Some) {
        if (Own == Common)
            return;
        if (Common > 0)
            Some.insert(Common);
        Common = 0;
        if (Own != 0)
            Some.insert(Own);
    };
    single(Picture->GetFolderId(), State.FolderId, State.FoldersSome);
    single(Picture->GetRouteId(), State.RouteId, State.RoutesSome);
    single(Picture->GetProjectId(), State.ProjectId, State.ProjectsSome);
}

// Writes the confirmed state into the pictures. Series are resolved into their members, since the
// members carry the categories. Folder, route and project are written only if changed in the
// dialog, so pictures that differ keep their own values.
bool TAlbumPictureAssignment::ApplyAssignment(IOrvelaPictures* Pictures, const TOrganizeAssignment& State,
                                              QStringList& Log)
{
    const TCategoryNodeData* shown = logic_.CategoryTrees.GetSelectedNodeData();
    return TPictureBatch::Run(logic_, Pictures, Log, true, [&](IOrvelaPicture* p) {
        if (State.FolderChanged)
            p->SetFolderId(State.FolderId);
        ComPtr<IOrvelaIntList> own = p->GetTagIds();
        // Themes in ThemesAll are added where missing, and those in neither set are removed. A
        // theme in ThemesSome is left as it is: who has it keeps it, and who lacks it does not get
        // it.
        for (int theme : State.ThemesAll)
            if (!HasId(own.Get(), theme))
                own->Add(theme);
        for (int i = own->GetCount() - 1; i >= 0; --i) {
            const int theme = own->GetItem(i);
            if (!State.ThemesAll.count(theme) && !State.ThemesSome.count(theme))
                own->Delete(i);
        }
        if (State.RouteChanged)
            p->SetRouteId(State.RouteId);
        if (State.ProjectChanged)
            p->SetProjectId(State.ProjectId);
        UpdateInCategory(logic_, p, shown);
        return GetDialogService().StepProgress();
    }, true);
}

void TAlbumPictureAssignment::AssignPictures(uint8_t Page)
{
    TAlbumFormState& s = logic_.State;
    TAlbumCategoryTrees& trees = logic_.CategoryTrees;
    IOrvelaDatabase* db = s.FDatabase.Get();
    trees.ConfirmPendingEdits();
    logic_.Commands().StopSlideShow();
    if (!db || logic_.View.ThumbView().GetMarkedCount() == 0)
        return;
    // Taken before the dialog: categories created there and then cancelled still lead back
    // to the node shown now.
    const TCategoryNodeData* selected = trees.GetSelectedNodeData();
    const TCategoryNodeData remembered = selected ? *selected : TCategoryNodeData();
    const bool hadNode = selected != nullptr;
    // The starting values come from the first picture, and CollectAssignment then takes away what
    // the others do not share. That it also visits the first picture changes nothing.
    TOrganizeAssignment state;
    state.Page = Page;
    const std::vector<int> ids = MarkedIds(logic_);
    {
        logic_.View.BeginWaitCursor();
        TCommandBusy access(logic_, false);
        try {
            ComPtr<IOrvelaPictures> marked = WithIds(db->GetPictures().Get(), ids);
            int count = 0;
            ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
            ComPtr<IOrvelaPicture> first = marked->FirstEx(count, list.Get(), nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr);
            // A series is represented by its first member. A series without members leaves no
            // first picture, and the state keeps its defaults.
            if (first && first->GetPicType() == picMulti)
                if (ComPtr<IOrvelaPictures> members = MembersOf(first.Get()))
                    first = members->First();
            if (first) {
                ComPtr<IOrvelaIntList> own = first->GetTagIds();
                for (int i = 0; own && i < own->GetCount(); ++i)
                    state.ThemesAll.insert(own->GetItem(i));
                state.FolderId = first->GetFolderId();
                state.RouteId = first->GetRouteId();
                state.ProjectId = first->GetProjectId();
            }
            TProgressScope progress(Str(SReadOrganizations), count, false);
            for (int i = 0; i < list->GetCount(); ++i) {
                ComPtr<IOrvelaPicture> p = logic_.CategoryFilter.FindPictureById(list->GetItem(i));
                if (!p)
                    continue;
                if (p->GetPicType() == picMulti) {
                    if (ComPtr<IOrvelaPictures> members = MembersOf(p.Get()))
                        for (ComPtr<IOrvelaPicture> m = members->First(); m; m = members->Next())
                            CollectAssignment(m.Get(), state);
                } else {
                    CollectAssignment(p.Get(), state);
                }
                progress.Step();
            }
        } catch (...) {
            logic_.View.EndWaitCursor();
            throw;
        }
        logic_.View.EndWaitCursor();
    }
    if (GetOrganizeDialogs().OrganizePictures(host_.DialogOwner(), db, state)) {
        QStringList log;
        logic_.View.BeginWaitCursor();
        try {
            TCommandBusy access(logic_, false);
            {
                TAlbumChangeScope scope(db, true, 50, uoNone, true);
                ComPtr<IOrvelaPictures> marked = WithIds(db->GetPictures().Get(), MarkedIds(logic_));
                TProgressScope progress(Str(SOrganizePictures), int(ids.size()), true, true);
                ApplyAssignment(marked.Get(), state, log);
            }
            ShowLog(Str(SReadOrganizations), log);
            logic_.View.ThumbView().Repaint();
            logic_.Loading.SetCurrentPicture(nullptr);
            logic_.PictureList.UpdateCurrentPicture();
        } catch (...) {
            logic_.View.EndWaitCursor();
            throw;
        }
        logic_.View.EndWaitCursor();
    }
    // Categories made in the dialog exist even if it was cancelled, so this stands outside the
    // test for confirmation.
    if (state.CategoriesCreated) {
        trees.FillCategoryTrees(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        trees.UpdateSearchResultNodes();
        trees.UpdateOfflineMediaNodes();
        TXspSkinTreeView* tree = trees.GetSelectedTreeView();
        // The refill has replaced the nodes, so the remembered node is sought again by its record
        // and not by a pointer.
        if (tree && hadNode)
            if (QTreeWidgetItem* node = FindCategoryTreeNode(tree, remembered))
                tree->SelectNodeSilently(node);
        if (tree)
            trees.TreeChange(tree);
    }
}

// ---------------------------------------------------------------------------------------
// Drag and drop

namespace {

// The kind of a category drag object, -1 for others; Id receives the dragged id.
int DragKind(const TXDragObject* Drag, int& Id)
{
    // The comma stores the id and then answers the kind. For an object of another type Id stays
    // unchanged.
    if (auto* d = dynamic_cast<const TDragFolder*>(Drag))
        return Id = d->FolderId, 0;
    if (auto* d = dynamic_cast<const TDragTag*>(Drag))
        return Id = d->TagId, 1;
    if (auto* d = dynamic_cast<const TDragRoute*>(Drag))
        return Id = d->RouteId, 2;
    if (auto* d = dynamic_cast<const TDragProject*>(Drag))
        return Id = d->ProjectId, 3;
    return -1;
}

// Finds the kind by comparing the tree with the window's four trees; -1 for null or a foreign
// tree, provided those four exist.
int TreeKind(TAlbumFormLogic& Logic, TXspSkinTreeView* Tree)
{
    for (uint8_t k = 0; k < 4; ++k)
        if (Logic.View.CategoryTree(k) == Tree)
            return k;
    return -1;
}

const char* const ClashQuestions[4][2] = {
    {"Folders with the same name already exist.", "Would you like to add the relevant data to these folders?"},
    {"Themes with the same name already exist.", "Would you like to add the relevant data to these themes?"},
    {"Routes with the same name already exist.", "Would you like to add the relevant data to these routes?"},
    {"Projects with the same name already exist.", "Would you like to add the relevant data to these projects?"}};
const char* const LogCaptions[4] = {"Ordnerzuordnung", "Themenzuordnung", "Routenzuordnung", "Projektzuordnung"};
// The object kinds for the undo step of a move, the same numbers that ShowRestored turns back into
// trees.
const uint8_t MoveUndoKinds[4] = {10, 20, 30, 40};

// The children of a category, or the top level of the kind for none, as a fresh list.
template <class TCollection>
auto ListOf(ComPtr<TCollection> Collection)
{
    // Read out completely before use, so the callers can change parents or run other queries
    // without disturbing an open collection.
    std::vector<decltype(Collection->First())> out;
    if (!Collection)
        return out;
    for (auto c = Collection->First(); c; c = Collection->Next())
        out.push_back(c);
    return out;
}

template <class TCollection, class TObject>
auto SiblingsUnder(ComPtr<TCollection> All, TObject* Parent)
{
    ComPtr<TCollection> list;
    // Without a parent the top level is meant: a clone filtered for an empty Parent, so the filter
    // of All is not changed.
    if (Parent) {
        list = Parent->GetChildren();
        list->GetFilter()->Clear();
    } else {
        list = All->Clone(WordFalse);
        list->GetFilter()->Clear();
        list->GetFilter()->SetProperty(QStringLiteral("Parent"), Variant::Null());
    }
    return ListOf(list);
}

} // namespace

// Answers null when no drag may start. The id is taken from the selected node, and only a
// category, type 2, can be dragged, never a root or one of the special nodes.
std::unique_ptr<TXDragObject> TAlbumCategoryDrop::StartDrag(TXspSkinTreeView* Tree)
{
    TAlbumFormState& s = logic_.State;
    if (s.FDragState > 0 || !logic_.CategoryTrees.TryConfirmPendingEdits())
        return nullptr;
    logic_.Commands().StopSlideShow();
    const int kind = TreeKind(logic_, Tree);
    const TCategoryNodeData* node = CategoryNodeData(Tree ? Tree->GetSelectedNode() : nullptr);
    if (kind < 0 || !s.FDatabase || IsTrue(s.FDatabase->IsReadOnly()) || !node || node->NodeType != 2)
        return nullptr;
    switch (kind) {
    case 0: return std::make_unique<TDragFolder>(Tree, node->ObjectId);
    case 1: return std::make_unique<TDragTag>(Tree, node->ObjectId);
    case 2: return std::make_unique<TDragRoute>(Tree, node->ObjectId);
    default: return std::make_unique<TDragProject>(Tree, node->ObjectId);
    }
}

bool TAlbumCategoryDrop::DragOver(TXspSkinTreeView* Tree, QTreeWidgetItem* Target, const TXDragObject* Drag)
{
    const TCategoryNodeData* target = CategoryNodeData(Target);
    // OwnsControl, if set, keeps out drags from other windows, whose ids would belong to another
    // album.
    if (!target || !Drag || (OwnsControl && !OwnsControl(Drag->Control())))
        return false;
    int id = 0;
    if (DragKind(Drag, id) >= 0) {
        // A category can only be moved inside its own tree: a folder cannot be dropped on a theme.
        if (Drag->Control() != Tree || !Tree)
            return false;
        QTreeWidgetItem* dragged = Tree->GetSelectedNode();
        if (Target == dragged)
            return false;
        // A drop on the root makes the category a top-level one.
        if (target->NodeType == 1)
            return true;
        if (target->NodeType != 2)
            return false;
        // Walks up from the target. If the dragged node is among its ancestors, the drop would put
        // a category below itself, so it is refused.
        for (QTreeWidgetItem* up = Target->parent(); up; up = up->parent())
            if (up == dragged)
                return false;
        return true;
    }
    // Pictures can go to a category, to "[Not Assigned]", to the marked pictures and to the
    // recycle bin, but not to a root.
    if (dynamic_cast<const TDragPictures*>(Drag))
        return target->NodeType == 2 || target->NodeType == 3 || target->NodeType == 4 || target->NodeType == 8;
    return false;
}

void TAlbumCategoryDrop::Drop(TXspSkinTreeView* Tree, QTreeWidgetItem* Target, TXDragObject* Drag)
{
    TAlbumFormState& s = logic_.State;
    if (s.FDragState > 0 || !s.FDatabase)
        return;
    const int kind = TreeKind(logic_, Tree);
    if (kind < 0)
        return;
    // Turns away further drags and drops while this one runs, since its message boxes let events
    // through. It is counted down on the error path too.
    ++s.FDragState;
    logic_.View.BeginWaitCursor();
    QStringList log;
    try {
        int id = 0;
        // Both the kind and the source tree must fit, the same rule that DragOver applies while
        // the mouse moves.
        if (DragKind(Drag, id) == kind && Drag->Control() == Tree)
            DropCategory(Tree, uint8_t(kind), Target, id, log);
        else if (auto* pictures = dynamic_cast<TDragPictures*>(Drag))
            DropPictures(uint8_t(kind), Target, pictures, log);
    } catch (...) {
        logic_.View.EndWaitCursor();
        --s.FDragState;
        throw;
    }
    ShowLog(Str(LogCaptions[kind]), log);
    logic_.View.EndWaitCursor();
    --s.FDragState;
}

// Moves a category below the target node. It first looks for a sibling of the same name and lets
// the user choose between merging, moving and cancelling, then changes the database, and finally
// brings the nodes up to date.
void TAlbumCategoryDrop::DropCategory(TXspSkinTreeView* Tree, uint8_t Kind, QTreeWidgetItem* Target, int SourceId,
                                      QStringList& Log)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    TAlbumCategoryTrees& trees = logic_.CategoryTrees;
    const TCategoryNodeData* target = CategoryNodeData(Target);
    if (!target)
        return;
    // 0 stands for the top level, the result for a root as target.
    const int targetId = target->NodeType == 2 ? target->ObjectId : 0;
    bool ask = false, stop = false;
    WithCategoryCollection(db, Kind, [&](auto All) {
        auto source = FetchCategoryById(All->Clone(WordFalse), SourceId);
        if (!source) {
            stop = true;
            return;
        }
        decltype(source) parentObject;
        if (targetId > 0)
            parentObject = FetchCategoryById(All->Clone(WordFalse), targetId);
        if (parentObject) {
            // The category is already a child of the target, so nothing has to be done.
            if (auto parent = source->GetParent(); parent && parent->GetId() == targetId) {
                stop = true;
                return;
            }
        }
        // Names are compared without regard to case: moving "Rome" to a parent that holds "ROME"
        // raises the question. The category itself is skipped, as it can be among the siblings.
        const QString name = VariantToDisplayText(source->GetAttribute(QStringLiteral("Name")));
        for (const auto& sibling : SiblingsUnder(All, parentObject.Get()))
            if (sibling->GetId() != SourceId &&
                VariantToDisplayText(sibling->GetAttribute(QStringLiteral("Name"))).compare(name, Qt::CaseInsensitive) ==
                    0) {
                ask = true;
                break;
            }
    });
    if (stop)
        return;
    bool merge = false;
    if (ask) {
        // Yes merges into the existing category, No moves it as a separate one, and Cancel or a
        // closed box leaves things unchanged.
        const int answer = GetDialogService().MessageBox(
            Str(ClashQuestions[Kind][0]) + u'\r' + Str(ClashQuestions[Kind][1]), mdtConfirmation,
            mbYes | mbNo | mbCancel, 0, 0);
        if (answer == mrCancel || answer == mrNone)
            return;
        merge = answer == mrYes;
    }
    ComPtr<IOrvelaIntList> exThemes, exFolders, exRoutes, exProjects;
    int selTheme = 0, selFolder = 0, selRoute = 0, selProject = 0;
    // Taken before the nodes change, so that the refill at the end can open the same branches
    // again.
    trees.SaveCategoryTreeState(exThemes, exFolders, exRoutes, exProjects, selTheme, selFolder, selRoute, selProject);
    {
        TAlbumChangeScope scope(db, true, MoveUndoKinds[Kind], uoNone, true);
        MoveCategoryTo(Kind, SourceId, targetId, merge, Log);
    }
    if (target->NodeType == 2) {
        // The target's child nodes are thrown away and flagged as not loaded, so they are read
        // anew with the moved category among them. ShowIndicator keeps the expand mark visible
        // while there are no child nodes.
        qDeleteAll(Target->takeChildren());
        if (TCategoryNodeData* data = CategoryNodeData(Target))
            data->ChildrenLoaded = false;
        Target->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    if (QTreeWidgetItem* dragged = Tree->GetSelectedNode(); dragged && dragged != Target) {
        Tree->SelectNodeSilently(Target);
        trees.ForgetNodes();
        delete dragged;
    }
    // Only the theme tree gets its selections back after a move.
    const bool themes = Kind == 1;
    trees.FillCategoryTrees(exThemes.Get(), exFolders.Get(), exRoutes.Get(), exProjects.Get(), themes ? selTheme : 0,
                            themes ? selFolder : 0, themes ? selRoute : 0, themes ? selProject : 0);
}

// Gives the category a new parent or, with Merge, empties it into a sibling there of the same name
// and deletes it. If Merge is set but no name matches, it is simply moved. A category that is not
// found is passed over.
void TAlbumCategoryDrop::MoveCategoryTo(uint8_t Kind, int CategoryId, int NewParentId, bool Merge, QStringList& Log)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    WithCategoryCollection(db, Kind, [&](auto All) {
        auto category = FetchCategoryById(All->Clone(WordFalse), CategoryId);
        if (!category)
            return;
        decltype(category) parent;
        if (NewParentId > 0)
            parent = FetchCategoryById(All->Clone(WordFalse), NewParentId);
        if (Merge) {
            const QString name = VariantToDisplayText(category->GetAttribute(QStringLiteral("Name")));
            decltype(category) match;
            for (const auto& candidate : SiblingsUnder(All, parent.Get()))
                if (candidate->GetId() != CategoryId &&
                    VariantToDisplayText(candidate->GetAttribute(QStringLiteral("Name")))
                            .compare(name, Qt::CaseInsensitive) == 0) {
                    match = candidate;
                    break;
                }
            if (match) {
                auto children = category->GetChildren();
                children->GetFilter()->Clear();
                // The ids are noted first, because each recursive move changes the list of
                // children.
                std::vector<int> childIds;
                for (const auto& child : ListOf(children))
                    childIds.push_back(child->GetId());
                // Merge is passed on, so equal names also join further down: "Italy" with the
                // child "Rome", merged into an "Italy" that has a "Rome", ends with one "Rome".
                // This comes before the Delete below, which would take remaining children along.
                for (int child : childIds)
                    MoveCategoryTo(Kind, child, match->GetId(), Merge, Log);
                ComPtr<IOrvelaPictures> pictures = category->GetPictures();
                pictures->GetFilter()->Clear();
                // Series pictures are skipped; their members carry the categories.
                TPictureBatch::Run(logic_, pictures.Get(), Log, false, [&](IOrvelaPicture* p) {
                    if (p->GetPicType() == picMulti)
                        return true;
                    switch (Kind) {
                    case 0: p->SetFolderId(match->GetId()); break;
                    case 1:
                        // A theme is added to the ones the picture has and only if missing, while
                        // folder, route and project replace the former value.
                        if (ComPtr<IOrvelaIntList> own = p->GetTagIds(); !HasId(own.Get(), match->GetId()))
                            own->Add(match->GetId());
                        break;
                    case 2: p->SetRouteId(match->GetId()); break;
                    default: p->SetProjectId(match->GetId()); break;
                    }
                    return true;
                });
                // A merged route appends its waypoints to the target's in their order, without
                // looking for equal ones. The update bracket makes one change out of many
                // additions.
                if constexpr (std::is_same_v<decltype(category), ComPtr<IOrvelaRoute>>) {
                    ComPtr<IOrvelaWaypoints> from = category->GetWaypoints();
                    ComPtr<IOrvelaWaypoints> to = match->GetWaypoints();
                    if (from && to && from->GetCount() > 0) {
                        to->BeginUpdate();
                        for (int i = 0; i < from->GetCount(); ++i) {
                            QString wname, comment;
                            double lat = 0, lon = 0, alt = 0;
                            TDateTime date = 0;
                            from->GetWaypoint(i, wname, comment, lat, lon, alt, date);
                            to->Add(wname, comment, lat, lon, alt, date);
                        }
                        to->EndUpdate();
                    }
                }
                // The maps of both projects are united: maps 1 and 2 joined with 2 and 3 give 1, 2
                // and 3.
                if constexpr (std::is_same_v<decltype(category), ComPtr<IOrvelaProject>>) {
                    ComPtr<IOrvelaIntList> maps = match->GetMapIds();
                    ComPtr<IOrvelaIntList> own = category->GetMapIds();
                    for (int i = 0; own && i < own->GetCount(); ++i)
                        if (!HasId(maps.Get(), own->GetItem(i)))
                            maps->Add(own->GetItem(i));
                }
                // Deleted last, after children, pictures, waypoints and maps have found their new
                // place.
                category->Delete(WordTrue);
                return;
            }
        }
        // The plain move: parent and name are changed under one lock. A null parent puts the
        // category at the top level.
        category->Lock();
        try {
            category->SetParent(parent.Get());
            // Written back, the name follows the naming rule among the new siblings.
            category->SetAttribute(QStringLiteral("Name"), category->GetAttribute(QStringLiteral("Name")));
        } catch (...) {
            category->Unlock();
            throw;
        }
        category->Unlock();
    });
}

// What one drop means for its pictures, worked out once by DropPictures and then applied to each
// picture by AssignDroppedPictures.
struct TAlbumCategoryDrop::TPictureDrop {
    uint8_t Kind = 1;
    int TargetId = -1; // -1 mark, 0 "[Not Assigned]"
    int SourceId = -1; // themes only: -1 none, 0 "[Not Assigned]"
    // A copy of the node shown when the drop began. It is compared with the selection afterwards
    // and used for the in-category flags.
    TCategoryNodeData Shown;
    bool HasShown = false;
};

void TAlbumCategoryDrop::DropPictures(uint8_t Kind, QTreeWidgetItem* Target, TDragPictures* Drag, QStringList& Log)
{
    TAlbumFormState& s = logic_.State;
    IOrvelaDatabase* db = s.FDatabase.Get();
    const TCategoryNodeData* target = CategoryNodeData(Target);
    if (!target)
        return;
    // A drop on the recycle bin is an ordinary deletion in mode 2 and takes the usual way through
    // the delete command, with its own undo step.
    if (target->NodeType == 8) {
        logic_.Commands().DeletePictures(2, 0);
        return;
    }
    TPictureDrop drop;
    drop.Kind = Kind;
    if (const TCategoryNodeData* shown = logic_.CategoryTrees.GetSelectedNodeData()) {
        drop.Shown = *shown;
        drop.HasShown = true;
    }
    if (target->NodeType != 4) {
        // A target other than a category becomes 0, so the pictures lose their folder, route or
        // project.
        drop.TargetId = target->NodeType == 2 ? target->ObjectId : 0;
        if (!Drag->CopyFlag && drop.HasShown) {
            if (drop.Shown.NodeType == 3)
                drop.SourceId = 0;
            else if (drop.Shown.NodeType == 2)
                drop.SourceId = drop.Shown.ObjectId;
        }
    }
    {
        // Declared from the outside in: loader access ends first, then the progress display, and
        // the undo step closes last, when the pictures are done.
        TAlbumChangeScope scope(db, true, 50, uoNone, true);
        TProgressScope progress(Str(SOrganizePictures), int(Drag->Ids.size()), true, true);
        TCommandBusy access(logic_, false);
        std::vector<int> ids(Drag->Ids.begin(), Drag->Ids.end());
        ComPtr<IOrvelaPictures> pictures = WithIds(db->GetPictures().Get(), ids);
        AssignDroppedPictures(pictures.Get(), drop, Log);
    }
    const TCategoryNodeData* now = logic_.CategoryTrees.GetSelectedNodeData();
    // If the same node is still selected, the flags set per picture are enough and a repaint will
    // do. If the selection has changed meanwhile, the view is loaded for the node selected now.
    if (now && drop.HasShown && SameCategoryNodeData(*now, drop.Shown)) {
        logic_.View.ThumbView().Repaint();
        logic_.Loading.SetCurrentPicture(nullptr);
        logic_.PictureList.UpdateCurrentPicture();
    } else if (now) {
        logic_.CategoryTrees.GoToCategory(*now, nullptr, true);
    }
}

// Applies the drop to each picture, with series resolved into their members. Answers false if the
// progress display asked to stop; the pictures changed until then stay changed.
bool TAlbumCategoryDrop::AssignDroppedPictures(IOrvelaPictures* Pictures, const TPictureDrop& Drop, QStringList& Log)
{
    return TPictureBatch::Run(logic_, Pictures, Log, true, [&](IOrvelaPicture* p) {
        if (Drop.Kind == 1) {
            ComPtr<IOrvelaIntList> own = p->GetTagIds();
            if (Drop.SourceId > 0 && HasId(own.Get(), Drop.SourceId))
                RemoveId(own.Get(), Drop.SourceId);
            else if (Drop.SourceId == 0)
                while (own->GetCount() > 0)
                    own->Delete(own->GetCount() - 1);
        }
        // A drop on the marked pictures only sets the mark and leaves folder, route and project as
        // they are.
        if (Drop.TargetId < 0) {
            p->SetAttribute(QStringLiteral("Marked"), Variant(true));
        } else {
            switch (Drop.Kind) {
            case 0: p->SetFolderId(Drop.TargetId); break;
            case 1:
                // Themes have no value for "[Not Assigned]": having none is an empty list, so
                // nothing is added for target 0. The other kinds write the 0 into their single
                // field.
                if (Drop.TargetId > 0)
                    if (ComPtr<IOrvelaIntList> own = p->GetTagIds(); !HasId(own.Get(), Drop.TargetId))
                        own->Add(Drop.TargetId);
                break;
            case 2: p->SetRouteId(Drop.TargetId); break;
            default: p->SetProjectId(Drop.TargetId); break;
            }
            if (Drop.TargetId == 0 && Drop.HasShown && Drop.Shown.NodeType == 4)
                p->SetAttribute(QStringLiteral("Marked"), Variant(false));
            UpdateInCategory(logic_, p, Drop.HasShown ? &Drop.Shown : nullptr);
        }
        return GetDialogService().StepProgress();
    }, true);
}
