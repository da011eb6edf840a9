#pragma once
// Which pictures the selected category node stands for, as a filter of a picture
// collection and as a test on one picture, and the lookups every command of the album
// window uses: a picture by id (also in the recycle bin), the marked pictures, the map
// area of the listed pictures, whether the map's cached waypoints are current, and the
// search commands.

#include "model/OrvelaIntf.h"
#include "model/presentation/MapGeometry.h"

#include <QList>

class TAlbumFormLogic;
struct TCategoryNodeData;

class TAlbumCategoryFilter {
public:
    explicit TAlbumCategoryFilter(TAlbumFormLogic& Logic) : logic_(Logic) {}

    // The node data of the selected node of the active tree; none when nothing is selected.
    const TCategoryNodeData* GetSelectedNodeData();
    // Sets the collection's filter for the selected node; may replace the collection.
    void SetNodeFilter(ComPtr<IOrvelaPictures>& Pictures);
    // Adds the user's extra picture filters to the collection's filter.
    void ApplyPictureFilters(IOrvelaPictures* Pictures);
    bool PictureMatchesNode(IOrvelaPicture* Picture, const TCategoryNodeData& Node);
    // The album's picture of that id, else the recycle bin's; none when neither has it.
    ComPtr<IOrvelaPicture> FindPictureById(int Id);
    // A clone of the album's pictures restricted to the marked thumbnails (none marked:
    // no picture); their ids, in display order, are appended to IdList when given.
    void GetMarkedPictures(QList<int>* IdList, ComPtr<IOrvelaPictures>& Pictures);
    void GetMarkedIds(IOrvelaIntList* Ids, ComPtr<IOrvelaPictures>& Pictures);
    // The box of the listed pictures with a position; empty when none has one.
    void GetShownPicturesBox(TMapBox& Box);
    void SearchPictures(bool Quick);
    // Whether the map's cached waypoints may still be used for Route; when not, they are
    // dropped.
    bool IsWaypointCacheValid(IOrvelaRoute* Route);

private:
    TAlbumFormLogic& logic_;
};
