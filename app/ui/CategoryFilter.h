#pragma once
// Which pictures the selected category node stands for, and the lookups every command of
// the album window uses: a picture by id, also in the recycle bin.
//
// Until the category trees are built, each tree holds its "All pictures" node only, and
// the filter knows that node and the open series.

#include "app/model/OrvelaIntf.h"

class TAlbumFormLogic;
struct TCategoryNodeData;

class TAlbumCategoryFilter {
public:
    explicit TAlbumCategoryFilter(TAlbumFormLogic& Logic) : logic_(Logic) {}

    // The node data of the selected node of the active tree; none when nothing is selected.
    const TCategoryNodeData* GetSelectedNodeData();
    // Sets the collection's filter for the selected node; may replace the collection.
    void SetNodeFilter(ComPtr<IOrvelaPictures>& Pictures);
    bool PictureMatchesNode(IOrvelaPicture* Picture, const TCategoryNodeData& Node);
    // The album's picture of that id, else the recycle bin's; none when neither has it.
    ComPtr<IOrvelaPicture> FindPictureById(int Id);

private:
    TAlbumFormLogic& logic_;
};
