#include "app/ui/CategoryFilter.h"

#include "app/core/UserSettings.h"
#include "app/core/OrvelaGlobals.h"
#include "app/ui/AlbumFormLogic.h"
#include "controls/views/CategoryNodes.h"

namespace {

// "Serial images": a series is listed as its series picture, its members are not.
constexpr int voSerialImagesShown = 27;

ComPtr<IOrvelaPicture> FirstWithId(const ComPtr<IOrvelaPictures>& pictures, int id)
{
    if (!pictures)
        return nullptr;
    ComPtr<IOrvelaPictures> clone = pictures->Clone(WordFalse);
    clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
    return clone->First();
}

} // namespace

const TCategoryNodeData* TAlbumCategoryFilter::GetSelectedNodeData()
{
    return logic_.View.SelectedNodeData();
}

void TAlbumCategoryFilter::SetNodeFilter(ComPtr<IOrvelaPictures>& Pictures)
{
    const TCategoryNodeData* node = GetSelectedNodeData();
    if (!node)
        return;
    if (node->NodeType == 8)
        Pictures = logic_.State.FDatabase->GetDeletedPictures();
    ComPtr<IOrvelaFilter> filter = Pictures->GetFilter();
    filter->Clear();
    if (logic_.State.FOpenSeriesId > 0) {
        // The open series' members are listed whatever node is selected.
        filter->SetProperty(QStringLiteral("Parent"), Variant(int32_t(logic_.State.FOpenSeriesId)));
        return;
    }
    const bool serialImages = HasFlag(GetUserSettings()->GetViewOpts(), voSerialImagesShown);
    filter->SetProperty(QStringLiteral("Parent"), serialImages ? Variant::Null() : Variant());
    // "All pictures" (node type 0) restricts nothing more; the other nodes come with the
    // category trees.
}

bool TAlbumCategoryFilter::PictureMatchesNode(IOrvelaPicture* Picture, const TCategoryNodeData& Node)
{
    // "All pictures" matches every picture and a category root none; the tests of the other
    // nodes come with the category trees.
    Q_UNUSED(Picture);
    return Node.NodeType != 1;
}

ComPtr<IOrvelaPicture> TAlbumCategoryFilter::FindPictureById(int Id)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return nullptr;
    if (ComPtr<IOrvelaPicture> picture = FirstWithId(db->GetPictures(), Id))
        return picture;
    return FirstWithId(db->GetDeletedPictures(), Id);
}
