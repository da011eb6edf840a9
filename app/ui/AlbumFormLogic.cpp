/*
 * Builds the units of the album window on one shared object, detaches the picture loading before
 * those units are destroyed, and reloads the window while keeping its category and marked
 * pictures.
 */
#include "app/ui/AlbumFormLogic.h"

TAlbumFormLogic::TAlbumFormLogic(IAlbumFormView& View, ComPtr<IObjectLoader> Loader)
    : View(View), Lifecycle(*this), Loading(*this), PictureList(*this), CategoryFilter(*this),
      CategoryTrees(*this), Properties(*this), TreeSearch(*this),
      PictureEvents(*this), Panels(*this), Presentations(*this)
{
    State.FObjectLoader = std::move(Loader);
}

TAlbumFormLogic::~TAlbumFormLogic()
{
    Loading.Detach();
}

void TAlbumFormLogic::RefreshAll()
{
    // The marked pictures are kept with the category.
    TCategoryNodeData remembered;
    const TCategoryNodeData* selected = CategoryTrees.GetSelectedNodeData();
    // Copied by value, because the pointer leads into tree data that the reload below may replace.
    if (selected)
        remembered = *selected;
    else
        InitCategoryNodeData(1, 0, 0, 0, QString(), remembered);
    QList<int> marked;
    IAlbumThumbnails& thumbs = View.ThumbView();
    for (int i = 0; i < thumbs.GetCount(); ++i)
        if (thumbs.GetMarked(i))
            marked << thumbs.GetItem(i)->Id;
    CategoryTrees.ReloadAlbumView();
    // With nothing marked, a null pointer is passed instead of an empty list.
    CategoryTrees.GoToCategory(remembered, marked.isEmpty() ? nullptr : &marked, false);

}
