/*
 * Keeps the state behind the album transfer dialogs and turns it into what gets copied. The click
 * handlers change the fields, then UpdateOptions derives the Elements bits from them and goes on
 * to UpdateControls, which derives the enabled flags. TakeAlbum replaces Other, which on an import
 * is also the album that maps, categories and pictures are read from. GetSelection comes last: it
 * gathers ids, builds the category trees from them, then ties the pictures to nodes of those
 * trees. Category kinds 0 to 3 double as array indexes there.
 */
#include "app/import/AlbumTransferDlg.h"

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/maps/dialogs/SelectMapsDlg.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/widgets/StructureDlg.h"
#include "platform/rtl/SysUtils.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const char* const SNotAllowed = "Not allowed for this album.";
// TAlbumTransferForm writes the same two numbers out for its Help button, so change both places
// together.
const int HelpImport = 74;
const int HelpExport = 73;

// Leaves its Identifier filter set on the collection passed in, so clear the filter before walking
// that collection afterwards. The result is null when no object has the id.
template <class TColl>
auto LookUp(const ComPtr<TColl>& Collection, int Id)
{
    ComPtr<IOrvelaFilter> filter = Collection->GetFilter();
    filter->Clear();
    filter->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Collection->First();
}

// Calls F with a filter-free copy of the album's collection of a category kind.
template <class F>
void WithKind(IOrvelaDatabase* Db, uint8_t Kind, F&& Work)
{
    // A kind above 3 runs nothing and reports nothing; a caller that must know has to note inside
    // Work that it ran.
    switch (Kind) {
    case 0: Work(Db->GetFolders()->Clone(false)); break;
    case 1: Work(Db->GetTags()->Clone(false)); break;
    case 2: Work(Db->GetRoutes()->Clone(false)); break;
    case 3: Work(Db->GetProjects()->Clone(false)); break;
    default: break;
    }
}

bool Contains(const std::vector<int>& Set, int Id)
{
    return std::find(Set.begin(), Set.end(), Id) != Set.end();
}

void AddOnce(std::vector<int>& Set, int Id)
{
    if (!Contains(Set, Id))
        Set.push_back(Id);
}

// Copies the chosen part of a category tree from the top down. A category missing from Set ends
// the descent, so Set must hold the ancestors too: with 9 below 5, the set {5, 9} gives node 5
// with child 9, while {9} alone gives nothing.
template <class TObjPtr>
void AddSelectedTree(const TObjPtr& Category, const std::vector<int>& Set, TIndexConversionList& List)
{
    const int id = Category->GetId();
    if (!Contains(Set, id) || List.Find(id))
        return;
    TIndexConversionNode* node = List.Add(id);
    auto children = Category->GetChildren();
    children->GetFilter()->Clear();
    // The children are gathered first, so this walk is finished before the recursion starts walks
    // of its own.
    std::vector<TObjPtr> kids;
    for (TObjPtr k = children->First(); k; k = children->Next())
        kids.push_back(k);
    for (const TObjPtr& k : kids)
        AddSelectedTree(k, Set, node->Children());
}

} // namespace

void ReportTransferError(const QString& Text)
{
    GetDialogService().MessageBox(Text, mdtError, mbOK, 0, 0);
}

void TAlbumTransferDlgLogic::Activate()
{
    SelectedCategories.clear();
    // An import has no source album yet, so there are no maps to offer until TakeAlbum. An export
    // reads them from Own, which must be set by now.
    if (Import) {
        SelectedMaps.clear();
        AvailableMapCount = 0;
        AlbumMaps = msUnchecked;
    } else {
        FillAlbumMaps();
        AvailableMapCount = static_cast<int>(SelectedMaps.size());
        AlbumMaps = AvailableMapCount > 0 ? msChecked : msUnchecked;
    }
    GrayedAllowed = false;
    UpdateOptions();
}

void TAlbumTransferDlgLogic::UpdateOptions()
{
    // A grayed maps box counts as set, since some maps are still to be copied. Pictures and
    // categories alone give 1 | 2 = 3; all five give 31.
    Elements = (Pictures ? teDBPictures : 0) | (Categories ? teDBCategories : 0) |
               (Presentations ? teDBPresentations : 0) | (AlbumMaps != msUnchecked ? teDBAlbumMaps : 0) |
               (ProjectMaps ? teDBProjectMaps : 0);
    UpdateControls();
}

void TAlbumTransferDlgLogic::UpdateControls()
{
    if (Other)
        AlbumText = Other->GetFileName();
    AlbumMapsEnabled = AvailableMapCount > 0;
    AlbumMapsSelectEnabled = Source() && AvailableMapCount > 0;
    SelectionEnabled = Source() != nullptr;
    const bool anyItem = Pictures || Categories || Presentations || AlbumMaps != msUnchecked || ProjectMaps;
    // Choosing by categories needs at least one category, unless presentations are copied. With an
    // empty list and Presentations on, OK depends only on Other being set.
    const bool choiceOk = Choice == chFull || Choice == chSelectedPictures ||
                          (Choice == chSelectedCategories && !SelectedCategories.empty()) || Presentations;
    OkEnabled = Other && choiceOk && anyItem;
}

void TAlbumTransferDlgLogic::ChooseAlbum()
{
    const QString title = QString::fromLatin1(Import ? "Import photoalbum" : "Export photoalbum");
    std::optional<std::pair<QString, int>> chosen;
    if (ChooseFile) {
        chosen = ChooseFile(title);
    } else {
        bool readOnly = false, subFolders = false;
        int filterIndex = 0;
        QStringList files;
        if (GetDialogService().OpenFileDialog(title, GetDBServer()->GetFileFilter(false), QStringLiteral("ova"),
                                              GetUserSettings()->GetDirectory(0), Import ? 0 : 16, readOnly,
                                              subFolders, filterIndex, QString(), files) &&
            !files.isEmpty())
            chosen = std::make_pair(files.first(), filterIndex);
    }
    // Cancelling keeps the album chosen before.
    if (!chosen) {
        UpdateControls();
        return;
    }
    TakeAlbum(chosen->first, chosen->second);
}

void TAlbumTransferDlgLogic::TakeAlbum(const QString& File, int FilterIndex)
{
    // Only an export offers to create a missing file; the new album is then opened by the same
    // code as an existing one. FilterIndex matters only for this creation.
    if (!Import && !QFileInfo::exists(File)) {
        if (GetDialogService().MessageBox(
                QStringLiteral("Would you like to create the photoalbum '%1' ?").arg(File), mdtConfirmation,
                mbYes | mbNo, 0, 0) != mrYes)
            return;
        try {
            GetDBServer()->CreateAlbum(FilterIndex, File, GetClient().Get());
        } catch (const Exception& E) {
            ReportTransferError(E.Message());
            return;
        }
    }
    // A failed open may throw or return null with a text; both end up in error and are reported
    // once below.
    QString error;
    ComPtr<IOrvelaDatabase> album;
    try {
        album = GetDBServer()->OpenAlbum(File, false, 0, GetUndo().Get(), GetClient().Get(), error);
    } catch (const Exception& E) {
        error = E.Message();
    }
    if (!album) {
        ReportTransferError(error);
        return;
    }
    // The window's own album cannot be its own partner. The open just made is given back before
    // refusing, and Other stays as it was.
    if (album.Get() == Own.Get()) {
        GetDBServer()->CloseAlbum(album.Get());
        ReportTransferError(QString::fromLatin1(SNotAllowed));
        return;
    }
    // The previous album is closed only once the new one is open and accepted, so a failed choice
    // loses nothing.
    if (Other)
        GetDBServer()->CloseAlbum(Other.Get());
    Other = album;
    // On an import the source has changed, and map ids belong to one album, so the list and the
    // count are read again. The source of an export is Own and stays the same.
    if (Import) {
        FillAlbumMaps();
        AvailableMapCount = static_cast<int>(SelectedMaps.size());
        UpdateOptions();
    } else {
        UpdateControls();
    }
}

void TAlbumTransferDlgLogic::FillAlbumMaps()
{
    SelectedMaps.clear();
    IOrvelaDatabase* source = Source();
    if (!source)
        return;
    ComPtr<IOrvelaMaps> maps = source->GetMaps()->Clone(false);
    maps->GetFilter()->Clear();
    // Maps marked PrivateUse are left out, and so out of AvailableMapCount, which is taken from
    // this list: five maps with two private ones count as three.
    for (ComPtr<IOrvelaMap> m = maps->First(); m; m = maps->Next())
        if (!m->GetOption(QStringLiteral("PrivateUse")).AsBoolean())
            SelectedMaps.push_back(m->GetId());
}

void TAlbumTransferDlgLogic::SelectCategoriesClick()
{
    if (!Source())
        return;
    // The chooser works on a copy, so a cancel leaves the earlier choice intact.
    std::vector<TChosenCategory> chosen = SelectedCategories;
    bool ok = false;
    if (ChooseCategories) {
        ok = ChooseCategories(Source(), chosen);
    } else {
        TCategorySelection selection;
        for (const TChosenCategory& c : chosen) {
            auto data = std::make_unique<TCategoryNodeData>();
            data->Kind = c.Kind;
            data->NodeType = 2;
            data->ObjectId = c.Id;
            selection.push_back(std::move(data));
        }
        ok = SelectCategories(nullptr, QString::fromLatin1(Import ? "Categories for import" : "Categories for export"),
                              Import ? HelpImport : HelpExport, nullptr, 1, Source(), 0x0F, 0, 0x04, selection, true);
        if (ok) {
            chosen.clear();
            // Nodes of other kinds are dropped, because only kinds 0 to 3 lead to a collection in
            // WithKind.
            for (const auto& data : selection)
                if (data && data->Kind <= 3)
                    chosen.push_back({data->Kind, data->ObjectId});
        }
    }
    if (ok) {
        SelectedCategories = chosen;
        // Picking categories also selects that option. An empty result accepted with OK leaves
        // Choice alone.
        if (!SelectedCategories.empty())
            Choice = chSelectedCategories;
    }
    UpdateOptions();
}

void TAlbumTransferDlgLogic::ChoiceClick(TChoice Value)
{
    Choice = Value;
    // Opens the chooser at once when nothing is chosen yet. If it is cancelled, Choice stays on
    // categories with an empty list, and UpdateControls decides about OK.
    if (Value == chSelectedCategories && SelectedCategories.empty())
        SelectCategoriesClick();
    UpdateOptions();
}

void TAlbumTransferDlgLogic::AlbumMapsClick()
{
    // Unchecked -> checked (all maps), checked or grayed -> unchecked.
    if (AlbumMaps == msUnchecked) {
        AlbumMaps = msChecked;
        FillAlbumMaps();
    } else {
        AlbumMaps = msUnchecked;
        SelectedMaps.clear();
    }
    // A click leads to all maps or none, so the third state is withdrawn; only SelectMapsClick
    // allows it.
    GrayedAllowed = false;
    UpdateOptions();
}

void TAlbumTransferDlgLogic::SelectMapsClick()
{
    if (!Source())
        return;
    // The list can hold ids while the box is unchecked, as after TakeAlbum on an import. The
    // chooser must then start with nothing selected.
    if (AlbumMaps == msUnchecked)
        SelectedMaps.clear();
    std::vector<int> chosen = SelectedMaps;
    bool ok = false;
    if (ChooseMaps) {
        ok = ChooseMaps(Source(), chosen);
    } else {
        // The list carries the ids both ways: the dialog receives it filled, and it is read back
        // after closing. What is read back after a cancel is discarded below.
        ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
        for (int id : chosen)
            list->Add(id);
        TSelectMapsDlg dlg;
        dlg.SetDatabase(Source());
        dlg.SetSelectedMaps(list.Get());
        ok = dlg.exec() == QDialog::Accepted;
        chosen.clear();
        for (int i = 0; i < list->GetCount(); ++i)
            chosen.push_back(list->GetItem(i));
    }
    if (!ok)
        return;
    SelectedMaps = chosen;
    // The box follows the number chosen. Of 5 available maps, 0 gives unchecked, 3 gives grayed
    // and 5 gives checked.
    if (SelectedMaps.empty()) {
        AlbumMaps = msUnchecked;
        GrayedAllowed = false;
    } else if (static_cast<int>(SelectedMaps.size()) < AvailableMapCount) {
        AlbumMaps = msGrayed;
        GrayedAllowed = true;
    } else {
        AlbumMaps = msChecked;
        GrayedAllowed = false;
    }
    UpdateOptions();
}

void TAlbumTransferDlgLogic::AddWithAncestors(uint8_t Kind, int Id, std::vector<int>& Set)
{
    WithKind(Source(), Kind, [&](auto Collection) {
        auto category = LookUp(Collection, Id);
        // The climb may stop at the first id already in Set, because an id enters only here and
        // its ancestors follow it. With 4 below 1 and Set {1, 4}, adding 9 below 4 puts in 9 and
        // stops at 4. Each kind needs its own set.
        while (category && !Contains(Set, category->GetId())) {
            Set.push_back(category->GetId());
            category = category->GetParent();
        }
    });
}

void TAlbumTransferDlgLogic::GetSelection(const std::vector<int>* PictureIds, TAlbumTransferSelection& Lists)
{
    // A source album must be set before this call. The ids in sets and pictures are collected
    // first, because the trees can only be built once the ancestors are known.
    IOrvelaDatabase* source = Source();
    std::vector<int> sets[4];
    std::vector<int> pictures;
    ComPtr<IOrvelaPictures> allPictures = source->GetPictures()->Clone(false);
    // An import has no selected pictures to go by, so it uses the chosen categories whatever
    // Choice says.
    if (Choice == chSelectedCategories || Import) {
        for (const TChosenCategory& c : SelectedCategories) {
            bool found = false;
            WithKind(source, c.Kind, [&](auto Collection) {
                auto category = LookUp(Collection, c.Id);
                if (!category)
                    return;
                found = true;
                ComPtr<IOrvelaPictures> own = category->GetPictures();
                own->GetFilter()->Clear();
                for (ComPtr<IOrvelaPicture> p = own->First(); p; p = own->Next())
                    AddOnce(pictures, p->GetId());
            });
            // found stays false for a missing category and for an unknown kind, which keeps c.Kind
            // a valid index into sets.
            if (found)
                AddWithAncestors(c.Kind, c.Id, sets[c.Kind]);
        }
    } else if (PictureIds) {
        for (int id : *PictureIds) {
            ComPtr<IOrvelaPicture> p = LookUp(allPictures, id);
            // A picture with a parent is represented by that parent, whose categories are the ones
            // collected. If the parent cannot be found, the picture adds no categories.
            if (p && p->GetParentId() > 0)
                p = LookUp(allPictures, p->GetParentId());
            if (!p)
                continue;
            ComPtr<IOrvelaIntList> themes = p->GetTagIds();
            for (int i = 0; i < themes->GetCount(); ++i)
                AddWithAncestors(1, themes->GetItem(i), sets[1]);
            if (p->GetFolderId() > 0)
                AddWithAncestors(0, p->GetFolderId(), sets[0]);
            if (p->GetRouteId() > 0)
                AddWithAncestors(2, p->GetRouteId(), sets[2]);
            if (p->GetProjectId() > 0)
                AddWithAncestors(3, p->GetProjectId(), sets[3]);
        }
        pictures = *PictureIds;
    }
    // The order must match the kind numbers: 0 folders, 1 themes, 2 routes, 3 projects.
    TIndexConversionList* trees[4] = {&Lists.Folders, &Lists.Themes, &Lists.Routes, &Lists.Projects};
    for (uint8_t kind : {uint8_t(1), uint8_t(0), uint8_t(2), uint8_t(3)}) {
        WithKind(source, kind, [&](auto Collection) {
            Collection->GetFilter()->Clear();
            // A null Parent picks the top-level categories; AddSelectedTree reaches the lower ones
            // from there.
            Collection->GetFilter()->SetProperty(QStringLiteral("Parent"), Variant::Null());
            using TObjPtr = decltype(Collection->First());
            std::vector<TObjPtr> tops;
            for (TObjPtr c = Collection->First(); c; c = Collection->Next())
                tops.push_back(c);
            for (const TObjPtr& top : tops)
                AddSelectedTree(top, sets[kind], *trees[kind]);
        });
    }
    for (int id : SelectedMaps)
        if (!Lists.Maps.Find(id))
            Lists.Maps.Add(id);
    // Ties a picture to nodes inside Lists, so the trees must be complete by now and must live as
    // long as the picture nodes. Themes outside the selection are skipped.
    auto refer = [&](IOrvelaPicture* Picture, TPictureConversionNode* Node) {
        Node->Folder = Lists.Folders.FindRecursive(Picture->GetFolderId());
        ComPtr<IOrvelaIntList> themes = Picture->GetTagIds();
        for (int i = 0; i < themes->GetCount(); ++i)
            if (TIndexConversionNode* theme = Lists.Themes.FindRecursive(themes->GetItem(i)))
                Node->Themes().push_back(theme);
        Node->Route = Lists.Routes.FindRecursive(Picture->GetRouteId());
        Node->Project = Lists.Projects.FindRecursive(Picture->GetProjectId());
    };
    for (int id : pictures) {
        ComPtr<IOrvelaPicture> p = LookUp(allPictures, id);
        if (p && p->GetParentId() > 0)
            p = LookUp(allPictures, p->GetParentId());
        // Several members of one parent lead to a single entry: with 21 and 22 below 20, the first
        // adds 20 and the second finds it there.
        if (!p || Lists.Pictures.Find(p->GetId()))
            continue;
        TPictureConversionNode* node = Lists.Pictures.Add(p->GetId());
        refer(p.Get(), node);
        // The members come in as a whole, even if just one of them was selected, and each gets its
        // own category references.
        if (p->GetPicType() == 1) {
            ComPtr<IOrvelaPictures> children = p->GetChildren();
            children->GetFilter()->Clear();
            std::vector<ComPtr<IOrvelaPicture>> members;
            for (ComPtr<IOrvelaPicture> m = children->First(); m; m = children->Next())
                members.push_back(m);
            for (const ComPtr<IOrvelaPicture>& m : members)
                if (!node->Members().Find(m->GetId()))
                    refer(m.Get(), node->Members().Add(m->GetId()));
        }
    }
}
