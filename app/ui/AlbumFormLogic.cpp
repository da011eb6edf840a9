#include "app/ui/AlbumFormLogic.h"

TAlbumFormLogic::TAlbumFormLogic(IAlbumFormView& View, ComPtr<IObjectLoader> Loader)
    : View(View), Lifecycle(*this), Loading(*this), PictureList(*this), CategoryFilter(*this)
{
    State.FObjectLoader = std::move(Loader);
}

TAlbumFormLogic::~TAlbumFormLogic()
{
    Loading.Detach();
}

void TAlbumFormLogic::RefreshAll()
{
    View.BeginWaitCursor();
    try {
        View.FillAllPicturesNodes();
        PictureList.ReloadPictureList();
        PictureList.UpdateCurrentPicture();
    } catch (...) {
        View.EndWaitCursor();
        throw;
    }
    View.EndWaitCursor();
}
