/*
 * Decides which pictures the album window lists, by translating the selected node, an open series,
 * the view options and the picture filters into conditions on a collection's filter. The same node
 * types can also be tested against a single picture. Further methods look pictures up by id,
 * collect the marked ones and the map area of the shown ones, and run a search. A successful
 * search does not fill the list itself: it moves to the search result node, whose type
 * SetNodeFilter maps to the stored result. Database, open series and filters are read from the
 * shared form state.
 */
#include "app/ui/CategoryFilter.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/SearchDialogs.h"
#include "app/ui/AlbumFormLogic.h"
#include "common/base/XTextHelpers.h"
#include "controls/views/CategoryNodes.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"

#include <cmath>

namespace {

// "Subordinate pictures": a category lists the pictures of its descendants too.
constexpr int voSubordinatePictures = 26;
// "Serial images": a series is listed as its series picture, its members are not.
constexpr int voSerialImagesShown = 27;

const char* const SNothingFound = "Nothing found using the entered search criteria.";

ComPtr<IOrvelaPicture> FirstWithId(const ComPtr<IOrvelaPictures>& pictures, int id)
{
    if (!pictures)
        return nullptr;
    // The condition is set on a clone, so that the caller's collection is not narrowed down to one
    // picture.
    ComPtr<IOrvelaPictures> clone = pictures->Clone(WordFalse);
    clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
    return clone->First();
}

bool Subordinate()
{
    return HasFlag(GetUserSettings()->GetViewOpts(), voSubordinatePictures);
}

// The object's descendants into List; false when the album has no such object.
template <class TColl>
bool CollectDescendants(ComPtr<TColl> Collection, int Id, IOrvelaIntList* List)
{
    if (!Collection)
        return false;
    auto clone = Collection->Clone(WordFalse);
    clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    auto object = clone->First();
    if (!object)
        return false;
    // The object's own id is not added here; both callers add it themselves.
    object->CollectChildIds(List);
    return true;
}

// Must stay in step with KindList. Kinds above 2 fall into the default branch, so values above 3
// have to be ruled out by the caller.
const char* KindProperty(uint8_t Kind)
{
    switch (Kind) {
    case 0:
        return "Folder";
    case 1:
        return "Tag";
    case 2:
        return "Route";
    default:
        return "Project";
    }
}

// The id list of the filter for the same kinds as KindProperty. A list can hold several objects,
// where the property takes a single one.
ComPtr<IOrvelaIntList> KindList(IOrvelaFilter* Filter, uint8_t Kind)
{
    switch (Kind) {
    case 0:
        return Filter->GetFolderIds();
    case 1:
        return Filter->GetTagIds();
    case 2:
        return Filter->GetRouteIds();
    default:
        return Filter->GetProjectIds();
    }
}

// Brackets the search: wait window and the loader's access lock, left also on failure.
class TSearchBracket {
public:
    explicit TSearchBracket(TAlbumFormLogic& Logic) : logic_(Logic)
    {
        logic_.View.ShowWaitWindow();
        if (IObjectLoader* loader = logic_.State.FObjectLoader.Get())
            loader->BeginAccess();
    }
    ~TSearchBracket()
    {
        // The loader is read from the state again, so it must not be exchanged during the search,
        // or BeginAccess and EndAccess would reach different objects.
        if (IObjectLoader* loader = logic_.State.FObjectLoader.Get())
            loader->EndAccess();
        logic_.View.HideWaitWindow();
    }
    TSearchBracket(const TSearchBracket&) = delete;
    TSearchBracket& operator=(const TSearchBracket&) = delete;

private:
    TAlbumFormLogic& logic_;
};

} // namespace

const TCategoryNodeData* TAlbumCategoryFilter::GetSelectedNodeData()
{
    return logic_.View.SelectedNodeData();
}

void TAlbumCategoryFilter::SetNodeFilter(ComPtr<IOrvelaPictures>& Pictures)
{
    const TCategoryNodeData* node = GetSelectedNodeData();
    // Without a selected node neither the collection nor its filter is touched.
    if (!node)
        return;
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    // Puts another collection into the caller's pointer, which is why it is passed by reference.
    // This has to happen before the filter is fetched.
    if (node->NodeType == 8)
        Pictures = db->GetDeletedPictures();
    ComPtr<IOrvelaFilter> filter = Pictures->GetFilter();
    filter->Clear();
    if (logic_.State.FOpenSeriesId > 0) {
        // The open series' members are listed whatever node is selected.
        filter->SetProperty(QStringLiteral("Parent"), Variant(int32_t(logic_.State.FOpenSeriesId)));
        return;
    }
    const bool serialImages = HasFlag(GetUserSettings()->GetViewOpts(), voSerialImagesShown);
    // Null and an empty variant differ: Null selects pictures without a parent, which leaves out
    // the members of a series, while the empty one sets no restriction.
    filter->SetProperty(QStringLiteral("Parent"), serialImages ? Variant::Null() : Variant());
    // The types 4 to 8 mean the same in every tree, so they are settled and left before Kind is
    // looked at.
    switch (node->NodeType) {
    case 4:
        filter->SetProperty(QStringLiteral("Marked"), Variant(true));
        return;
    case 5:
        filter->SetState(fsSearchResult);
        return;
    case 6:
        filter->SetState(fsLastAdded);
        return;
    case 7:
        // The offline-media heading lists nothing.
        if (node->ObjectId > 0)
            filter->SetProperty(QStringLiteral("Offline"), Variant(int32_t(node->ObjectId)));
        else
            filter->SetState(fsEmpty);
        return;
    case 8:
        return;
    default:
        break;
    }
    // Keeps unknown kinds away from the helpers, whose default branch would treat them as
    // projects.
    if (node->Kind > 3)
        return;
    const QString property = QString::fromLatin1(KindProperty(node->Kind));
    switch (node->NodeType) {
    case 0:
        // An empty value again means no restriction: the node lists pictures whether assigned or
        // not.
        filter->SetProperty(property, Variant());
        break;
    case 2:
        if (Subordinate()) {
            ComPtr<IOrvelaIntList> list = KindList(filter.Get(), node->Kind);
            switch (node->Kind) {
            case 0:
                CollectDescendants(db->GetFolders(), node->ObjectId, list.Get());
                break;
            case 1:
                CollectDescendants(db->GetTags(), node->ObjectId, list.Get());
                break;
            case 2:
                CollectDescendants(db->GetRoutes(), node->ObjectId, list.Get());
                break;
            default:
                CollectDescendants(db->GetProjects(), node->ObjectId, list.Get());
                break;
            }
            // Added even when the object was not found, so the list is never empty. Folder 5 with
            // the subfolders 8 and 9 gives the ids 8, 9 and 5.
            list->Add(node->ObjectId);
        } else {
            filter->SetProperty(property, Variant(int32_t(node->ObjectId)));
        }
        break;
    case 3:
        // Null selects the pictures that have no object of this kind assigned.
        filter->SetProperty(property, Variant::Null());
        break;
    case 1:
        filter->SetState(fsEmpty);
        break;
    default:
        break;
    }
    // The window's picture filters are applied on top for project nodes only.
    if (node->Kind == 3)
        ApplyPictureFilters(Pictures.Get());
}

void TAlbumCategoryFilter::ApplyPictureFilters(IOrvelaPictures* Pictures)
{
    ComPtr<IOrvelaFilter> filter = Pictures->GetFilter();
    // Entries of the same kind end up in the same id list.
    for (const TPictureFilterEntry& entry : logic_.State.FPictureFilters)
        KindList(filter.Get(), entry.Kind)->Add(entry.Id);
}

bool TAlbumCategoryFilter::PictureMatchesNode(IOrvelaPicture* Picture, const TCategoryNodeData& Node)
{
    // Judges by the node alone: an open series, the serial images option and the picture filters,
    // which SetNodeFilter and its helper consider, play no part here.
    switch (Node.NodeType) {
    case 4: {
        const Variant marked = Picture->GetAttribute(QStringLiteral("Marked"));
        return !marked.IsEmpty() && !marked.IsNull() && marked.AsBoolean();
    }
    case 8:
        return IsTrue(Picture->IsDeleted());
    case 7:
        // One match is enough: the image, the original or the sound may lie on the node's medium.
        return Picture->GetImageOfflineId() == Node.ObjectId || Picture->GetOriginalImageOfflineId() == Node.ObjectId ||
               Picture->GetAudioOfflineId() == Node.ObjectId;
    case 5:
        return IsTrue(logic_.State.FDatabase->IsInSearchResult(Picture->GetId()));
    default:
        break;
    }
    // Assigned tells whether the picture has any object of the kind, IsObject whether it has the
    // node's own. Types 0 and 6 accept every picture, type 1 none.
    auto byType = [&Node](bool Assigned, bool IsObject) {
        switch (Node.NodeType) {
        case 0:
        case 6:
            return true;
        case 2:
            return IsObject;
        case 3:
            return !Assigned;
        case 1:
            return false;
        default:
            return true;
        }
    };
    switch (Node.Kind) {
    case 0:
    case 2:
    case 3: {
        // Only the node's own object counts, also with "Subordinate pictures".
        const int id = Node.Kind == 0 ? Picture->GetFolderId() : Node.Kind == 2 ? Picture->GetRouteId()
                                                                                  : Picture->GetProjectId();
        // An id of 0 stands for no assignment.
        return byType(id != 0, id == Node.ObjectId);
    }
    case 1: {
        ComPtr<IOrvelaIntList> tags = Picture->GetTagIds();
        const bool any = tags && tags->GetCount() > 0;
        bool carries = false;
        // A picture can carry several tags, so sets are compared. With subordinate pictures on,
        // node 7 with child 12 gives the wanted ids 7 and 12, and a picture tagged only 12 matches
        // with one common id.
        if (Node.NodeType == 2 && tags) {
            ComPtr<TOrvelaIntList> wanted = TOrvelaIntList::Create(true);
            wanted->Add(Node.ObjectId);
            if (Subordinate())
                CollectDescendants(logic_.State.FDatabase->GetTags(), Node.ObjectId, wanted.Get());
            carries = tags->CountCommon(wanted.Get()) > 0;
        }
        return byType(any, carries);
    }
    default:
        return true;
    }
}

ComPtr<IOrvelaPicture> TAlbumCategoryFilter::FindPictureById(int Id)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return nullptr;
    // Deleted pictures form a separate collection, which is searched only when the first lookup
    // finds nothing.
    if (ComPtr<IOrvelaPicture> picture = FirstWithId(db->GetPictures(), Id))
        return picture;
    return FirstWithId(db->GetDeletedPictures(), Id);
}

void TAlbumCategoryFilter::GetMarkedPictures(QList<int>* IdList, ComPtr<IOrvelaPictures>& Pictures)
{
    // The caller's pointer is replaced by a new collection; whatever it held before is released.
    Pictures = logic_.State.FDatabase->GetPictures()->Clone(WordFalse);
    ComPtr<IOrvelaIntList> ids = Pictures->GetFilter()->GetIdentifiers();
    // The -1 matches no picture: with nothing marked the collection is empty.
    ids->Add(-1);
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    for (int i = 0; i < thumbs.GetCount(); ++i)
        if (thumbs.GetMarked(i)) {
            // The ids follow the order of the view. IdList receives the real ids only, without the
            // -1.
            const int id = thumbs.GetItem(i)->Id;
            ids->Add(id);
            if (IdList)
                IdList->append(id);
        }
}

void TAlbumCategoryFilter::GetMarkedIds(IOrvelaIntList* Ids, ComPtr<IOrvelaPictures>& Pictures)
{
    QList<int> list;
    // The detour over a separate list keeps the -1 of the filter out of Ids.
    GetMarkedPictures(&list, Pictures);
    if (Ids)
        for (int id : list)
            Ids->Add(id);
}

void TAlbumCategoryFilter::GetShownPicturesBox(TMapBox& Box)
{
    MapBoxClear(Box);
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    for (int i = 0; i < thumbs.GetCount(); ++i) {
        const TThumbItem* item = thumbs.GetItem(i);
        // NaN marks a missing coordinate; an item needs both to count. When none has them, the box
        // stays as MapBoxClear left it.
        if (!std::isnan(item->ClientReal1) && !std::isnan(item->ClientReal2))
            MapBoxExtend(Box, TLatitude(item->ClientReal1), TLongitude(item->ClientReal2));
    }
}

void TAlbumCategoryFilter::SearchPictures(bool Quick)
{
    ISearchDialogs* dialogs = GetSearchDialogs();
    if (!dialogs)
        return;
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    ComPtr<IOrvelaSearchOptions> options;
    bool detail = !Quick;
    if (Quick) {
        const int answer = dialogs->QuickSearch(options);
        // The quick dialog can pass on to the detailed one, which then receives the options
        // entered so far; any other answer but OK ends the search.
        if (answer == srDetailSearch)
            detail = true;
        else if (answer != srQuickOK)
            return;
    }
    if (detail) {
        if (!dialogs->DetailSearch(db, options.Get()))
            return;
        // After the detailed dialog the options are fetched from GetSearchOptions and replace
        // those of the quick search.
        options = GetSearchOptions();
    }
    if (!options)
        return;
    // Opened only after the dialogs have closed, so neither the wait window nor the loader lock is
    // active while the user enters criteria.
    TSearchBracket bracket(logic_);
    if (IsTrue(db->Search(options.Get()))) {
        // The result nodes are updated before GoToCategory looks for one of them.
        logic_.CategoryTrees.UpdateSearchResultNodes();
        TCategoryNodeData key;
        if (const TCategoryNodeData* selected = GetSelectedNodeData())
            InitCategoryNodeData(selected->Kind, 5, 0, selected->ImageIndex, QString(), key);
        else
            InitCategoryNodeData(1, 5, 0, 0, QString(), key);
        logic_.CategoryTrees.GoToCategory(key, nullptr, false);
    } else {
        GetDialogService().MessageBox(QString::fromLatin1(SNothingFound), mdtInformation, mbOK, 0, 0);
    }
}

bool TAlbumCategoryFilter::IsWaypointCacheValid(IOrvelaRoute* Route)
{
    TAlbumFormState& s = logic_.State;
    // Equal times still count as valid: with a stamp of 10:00 a route modified at 10:00 keeps the
    // cache, one modified at 10:01 does not.
    if (Route && Route->GetWaypoints() && CompareDateTimes(Route->GetModified(), s.FMapWaypointsStamp) <= 0)
        return true;
    // A negative answer also empties the cache, so the caller has to fill it again before using
    // it.
    s.FMapWaypoints.clear();
    return false;
}
