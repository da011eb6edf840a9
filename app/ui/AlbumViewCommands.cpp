#include "app/ui/AlbumViewCommands.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/AlbumViewDialogsIntf.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/AlbumThumbnails.h"
#include "controls/skin/SkinedTreeViews.h"
#include "model/DialogService.h"

#include <cmath>

const char* const SRebuildThumbsQuestion = "Size of thumbnails is smaller than the selected view.\r\n"
                                           "It is recommended to rebuild the thumbnails.\r\n"
                                           "Rebuild them now?";

namespace {

// Item names of the radio groups, by tag.
QString ThumbSizeItem(int Tag)
{
    switch (Tag) {
    case 60: return QStringLiteral("miViewPicThumbsizeSmall");
    case 105: return QStringLiteral("miViewPicThumbsizeNormal");
    case 150: return QStringLiteral("miViewPicThumbsizeBig");
    default: return QStringLiteral("miViewPicThumbsizeCustom");
    }
}

constexpr int ciFilterActive = 6; // the filter mark of the trees' images

// The selected node of the active tree; from the context menu the tree is the one it opened on.
QTreeWidgetItem* SelectedFilterNode(TAlbumFormLogic& Logic, bool FromPopup)
{
    TXspSkinTreeView* tree = Logic.CategoryTrees.GetSelectedTreeView(FromPopup);
    return tree ? tree->GetSelectedNode() : nullptr;
}

} // namespace

void TAlbumViewCommands::Refresh(bool MainChecks)
{
    logic_.PictureList.ReloadPictureList();
    logic_.PictureList.UpdateCurrentPicture();
    host_.SelectMapForView();
    if (MainChecks)
        host_.UpdateViewMenuChecks();
    else
        logic_.View.UpdateCheckMarks();
}

void TAlbumViewCommands::ViewPictures(int Mode)
{
    host_.SetViewMode(Mode);
    if (Mode == 0)
        host_.FocusThumbView();
    else if (Mode == 1)
        host_.FocusPictureView();
}

void TAlbumViewCommands::ViewMapFullscreen()
{
    host_.SetViewMode(host_.FullScreenVisible() ? host_.FullScreenTag() : 3);
}

void TAlbumViewCommands::ThumbSize(int Tag)
{
    if (!host_.CommandPreamble())
        return;
    TUserSettings* settings = GetUserSettings();
    host_.CheckCommand(ThumbSizeItem(Tag));
    if (Tag == -1) {
        if (GetAlbumViewDialogs().ThumbSize(host_.DialogOwner())) {
            host_.ApplyViewOptions();
            host_.UpdateViewMenuChecks();
        }
    } else {
        settings->SetThumbSize(Tag);
        host_.ApplyViewOptions();
        host_.UpdateViewMenuChecks();
    }
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    // An album that never stored its size has the size of the thumbnails the album makes.
    const Variant stored = db->GetOption(QStringLiteral("ThumbSize"));
    if (stored.IsEmpty() || stored.IsNull())
        return;
    const int size = settings->GetThumbSize();
    if (size > stored.AsInteger() &&
        GetDialogService().MessageBox(QString::fromUtf8(SRebuildThumbsQuestion), mdtWarning,
                                      mbYes | mbNo, 0, 0) == mrYes)
        thumbnails_.RebuildThumbnails(false, size + size / 4);
}

void TAlbumViewCommands::Details(int Tag)
{
    if (!host_.CommandPreamble())
        return;
    TUserSettings* settings = GetUserSettings();
    if (Tag == -1) {
        if (!GetAlbumViewDialogs().SelectProperties(host_.DialogOwner()))
            return;
    } else if (Tag >= 0 && Tag <= 2) {
        // The three check marks show the stored set; a custom list gives way to them.
        const TFlagSet shown = settings->GetThumbDetailsDefault() & (FlagBit(1) | FlagBit(2) | FlagBit(3));
        settings->SetThumbDetailsDefault(shown ^ FlagBit(Tag + 1));
    } else {
        return;
    }
    host_.ApplyViewOptions();
    Refresh(true);
}

void TAlbumViewCommands::Sort(int Tag)
{
    if (!host_.CommandPreamble())
        return;
    TUserSettings* settings = GetUserSettings();
    if (Tag == -1) {
        if (!GetAlbumViewDialogs().SortImages(host_.DialogOwner()))
            return;
    } else if (Tag >= 0 && Tag <= 2) {
        settings->BeginUpdate();
        try {
            IOrvelaSortOptions* sort = settings->GetSort();
            sort->Clear();
            sort->Add(Tag == 2 ? QStringLiteral("Title") : QStringLiteral("Date"), ByteBool(Tag == 1 ? 1 : 0));
        } catch (...) {
            settings->EndUpdate();
            throw;
        }
        settings->EndUpdate();
    } else {
        return;
    }
    host_.ApplyViewOptions();
    Refresh(true);
}

void TAlbumViewCommands::ZoomPictureTo(int Percent)
{
    if (Percent > 0)
        host_.SetZoomPercent(Percent);
}

void TAlbumViewCommands::GoTo(int Where)
{
    if (!host_.CommandPreamble())
        return;
    IAlbumThumbnails& view = logic_.View.ThumbView();
    const int focused = view.FocusIndex();
    const int last = view.GetCount() - 1;
    switch (Where) {
    case 0:
        if (last >= 0)
            view.SetFocusIndex(0);
        break;
    case 1:
        if (focused > 0)
            view.SetFocusIndex(focused - 1);
        break;
    case 2:
        if (focused >= 0 && focused < last)
            view.SetFocusIndex(focused + 1);
        break;
    case 3:
        if (focused >= 0)
            view.SetFocusIndex(last);
        break;
    default: return;
    }
    logic_.PictureList.UpdateCurrentPicture();
    host_.ClearMapMarks();
}

void TAlbumViewCommands::Filter(bool FromPopup)
{
    TAlbumFormState& s = logic_.State;
    if (!s.FDatabase)
        return;
    std::vector<std::pair<uint8_t, int>> filter;
    for (const TPictureFilterEntry& e : s.FPictureFilters)
        filter.emplace_back(e.Kind, e.Id);
    bool fixed = s.FPictureFiltersFixed;
    if (GetAlbumViewDialogs().FilterPictures(host_.DialogOwner(), s.FDatabase.Get(), filter, fixed)) {
        s.FPictureFiltersFixed = fixed;
        s.FPictureFilters.clear();
        for (const auto& [kind, id] : filter)
            s.FPictureFilters.push_back(TPictureFilterEntry{kind, id});
    }
    if (QTreeWidgetItem* node = logic_.CategoryTrees.GetSelectedNode(FromPopup); node && !s.FPictureFilters.empty())
        SetNodeImageIndex(node, ciFilterActive);
    Refresh(false);
}

void TAlbumViewCommands::RemoveFilter(bool FromPopup)
{
    logic_.State.FPictureFilters.clear();
    // The context menu's filter marked the node it opened on, which need not be the selected one.
    for (QTreeWidgetItem* node : {SelectedFilterNode(logic_, FromPopup),
                                  FromPopup ? logic_.CategoryTrees.GetSelectedNode(true) : nullptr})
        if (const TCategoryNodeData* data = CategoryNodeData(node))
            SetNodeImageIndex(node, data->ImageIndex);
    Refresh(false);
}

void TAlbumViewCommands::Children()
{
    TUserSettings* settings = GetUserSettings();
    settings->SetViewOpts(settings->GetViewOpts() ^ FlagBit(26));
    host_.ApplyViewOptions();
    Refresh(false);
}

void TAlbumViewCommands::Multi()
{
    TUserSettings* settings = GetUserSettings();
    settings->SetViewOpts(settings->GetViewOpts() ^ FlagBit(27));
    host_.ApplyViewOptions();
    logic_.State.FOpenSeriesId = 0;
    Refresh(false);
}

void TAlbumViewCommands::Original()
{
    TUserSettings* settings = GetUserSettings();
    settings->SetViewImageState(settings->GetViewImageState() == 1 ? 0 : 1);
    host_.UpdateViewMenuChecks();
    TPictureViewState before = host_.PictureView();
    if (!before.ShowsPicture)
        before.FitMode = true;
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
    if (!before.FitMode) {
        const TPictureViewState after = host_.PictureView();
        if (after.ShowsPicture && after.PictureSize == before.PictureSize) {
            host_.SetZoomPercent(before.ZoomPercent);
            host_.ScrollPictureTo(before.Scroll);
        }
    }
    host_.SelectMapForView();
}

void TAlbumViewCommands::MapZoom(bool In)
{
    if (host_.HasMap())
        host_.MapZoom(In);
}

void TAlbumViewCommands::MapZoomFit()
{
    TMapBox box{};
    logic_.CategoryFilter.GetShownPicturesBox(box);
    TMapBox route{};
    if (host_.RouteBounds(route)) {
        if (MapBoxIsEmpty(box))
            box = route;
        else
            MapBoxUnion(box, route, box);
    }
    if (!MapBoxIsEmpty(box)) {
        const double w = box.maxX - box.minX, h = box.maxY - box.minY;
        box.minX -= w * 0.1;
        box.maxX += w * 0.1;
        box.minY -= h * 0.1;
        box.maxY += h * 0.1;
    }
    TMapBox bounds{};
    if (host_.CurrentMapBounds(bounds)) {
        if (MapBoxIsEmpty(box))
            box = bounds;
        else if (!MapBoxIntersects(box, bounds))
            MapBoxUnion(box, bounds, box);
    }
    if (MapBoxIsEmpty(box) || !host_.HasMap())
        return;
    const bool point = std::abs(box.maxX - box.minX) <= 1e-5 && std::abs(box.maxY - box.minY) <= 1e-5;
    host_.MapZoomTo(box, point ? 100 : 0);
}

void TAlbumViewCommands::MapNavigate(int Tag)
{
    if (Tag == -1)
        MapZoomFit();
    else if (Tag >= 1 && Tag <= 8 && host_.HasMap())
        host_.MapMove(Tag);
}

void TAlbumViewCommands::MapNavigationArea()
{
    TUserSettings* settings = GetUserSettings();
    settings->SetViewOpts(settings->GetViewOpts() ^ FlagBit(19));
    host_.ApplyViewOptions();
    host_.UpdateViewMenuChecks();
}

void TAlbumViewCommands::MapAutoTracking()
{
    TUserSettings* settings = GetUserSettings();
    settings->SetMapOptions(settings->GetMapOptions() ^ FlagBit(2));
    host_.ApplyViewOptions();
    host_.UpdateViewMenuChecks();
}

void TAlbumViewCommands::CoordinateSystem()
{
    if (!GetAlbumViewDialogs().CoordinateSystem(host_.DialogOwner()))
        return;
    host_.ApplyViewOptions();
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
}
