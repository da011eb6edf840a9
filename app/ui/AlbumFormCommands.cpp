/*
 * Lets an album window serve as host for its own album commands and as a target for refreshes.
 * Requests from the commands arrive at the host methods, which pass them on to the form, its
 * logic, the main window or the database server. One TAlbumFormCommands per window holds both
 * sides; AlbumCommands() and Refresh() share it, and whichever is called first creates it.
 */
#include "app/ui/AlbumFormCommands.h"

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/dialogs/Progress.h"

IOrvelaDatabase* TAlbumFormCommands::Album()
{
    return form_.AlbumDatabase();
}

bool TAlbumFormCommands::CommandPreamble()
{
    // The slide show is stopped after the edits are confirmed, so a false result leaves it
    // running.
    TAlbumCategoryTrees& trees = form_.Logic().CategoryTrees;
    if (!trees.TryConfirmPendingEdits())
        return false;
    trees.StopSlideShow();
    return true;
}

QWidget* TAlbumFormCommands::DialogOwner()
{
    return form_.MainForm();
}

std::vector<int> TAlbumFormCommands::SelectedPictureIds()
{
    std::vector<int> ids;
    IAlbumThumbnails& view = form_.ThumbView();
    // Marked entries without an item or with an Id of 0 or less are skipped: marks on Ids 12, 0
    // and 15 give {12, 15}, in view order.
    for (int i = 0; i < view.GetCount(); ++i)
        if (view.GetMarked(i))
            if (TThumbItem* item = view.GetItem(i); item && item->Id > 0)
                ids.push_back(item->Id);
    return ids;
}

std::vector<IAlbumRefresh*> TAlbumFormCommands::AlbumWindows()
{
    std::vector<IAlbumRefresh*> out;
    // A window without a main window still lists itself. The pointers are borrowed from the forms
    // and last no longer than they do.
    if (TMainForm* main = form_.MainForm()) {
        for (TAlbumForm* form : main->AlbumForms())
            out.push_back(&form->Refresh());
    } else {
        out.push_back(&form_.Refresh());
    }
    return out;
}

std::unique_ptr<TProgress> TAlbumFormCommands::CreateProgress(const QString& Caption)
{
    TMainForm* main = form_.MainForm();
    return TProgress::CreateWithOptions(nullptr, main ? main->SkinData() : nullptr, true, Caption, 2, 0,
                                        ProgressBarDescription | ProgressBarPathText);
}

void TAlbumFormCommands::ApplyUserSettings()
{
    form_.ApplyUserSettings();
}

void TAlbumFormCommands::ReloadPictures()
{
    // The window lists its pictures again with the rest of its refresh.
    Map.Refresh.RefreshAll();
}

void TAlbumFormCommands::ReleaseAlbum(IOrvelaDatabase* Album)
{
    GetDBServer()->CloseAlbum(Album);
}

// ---------------------------------------------------------------------------------------
// The window's side

TAlbumCommands& TAlbumForm::AlbumCommands()
{
    if (!albumCommands_)
        albumCommands_ = std::make_unique<TAlbumFormCommands>(*this);
    return albumCommands_->Commands;
}

IAlbumRefresh& TAlbumForm::Refresh()
{
    // An override wins, and then no command object is created here.
    if (refreshOverride_)
        return *refreshOverride_;
    if (!albumCommands_)
        albumCommands_ = std::make_unique<TAlbumFormCommands>(*this);
    return *albumCommands_;
}
