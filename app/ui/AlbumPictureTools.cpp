/*
 * Records and plays the sound note of the current picture, shows the effective rights on a picture
 * and prints the selection. Recording works on a temporary copy of the note and stores the result
 * only when the dialog is accepted. Sound goes through a player that may be missing, in which case
 * it reports itself inactive and its calls do nothing.
 */
#include "app/ui/AlbumPictureTools.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/PictureEditDialogsIntf.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/AlbumPictureCommands.h"
#include "app/ui/AlbumPictureEditing.h"
#include "app/ui/PictureRotation.h"
#include "controls/media/MultimediaLib.h"
#include "model/OrvelaHelpers.h"

#include <QFile>
#include <QFileInfo>

// A player that exists but is not active also reports gsInactive, whatever its own state is.
int TAudioSoundPlayer::GetState()
{
    return player_ && player_->GetActive() ? player_->GetState() : gsInactive;
}

void TAudioSoundPlayer::Stop()
{
    if (player_)
        player_->SetActive(false);
}

void TAudioSoundPlayer::Play(const QString& FileName)
{
    if (player_)
        player_->Play(FileName);
}

void TAlbumPictureTools::SoundRecording()
{
    PictureCommandPreamble(logic_);
    // Stopped first, so that a note still playing does not run on during the recording.
    player_.Stop();
    if (!logic_.State.FCurrentPicture)
        throw Exception(DbResultText(101));
    ComPtr<IOrvelaPicture> picture = logic_.State.FCurrentPicture;
    const QString baseName = QFileInfo(picture->GetImageFile()).completeBaseName();
    QString copy;
    if (IsTrue(picture->HasAudio())) {
        TCommandWaitCursor wait(logic_.View);
        const QString source = picture->GetAudioFile();
        copy = UniqueTempName(source);
        QFile file(source);
        // A failed copy ends the command before the picture is locked, so there is nothing to
        // undo.
        if (!file.copy(copy))
            throw Exception(file.errorString());
    }
    // Starts as the copy, or empty for a picture without a note, and may name another file after
    // the dialog. That is why both names are kept for the clean-up.
    QString working = copy;
    bool stored = false;
    try {
        picture->Lock();
        try {
            if (GetPictureEditDialogs().RecordSound(mainOwner_, baseName, working)) {
                TCommandWaitCursor wait(logic_.View);
                picture->SetAudio(working);
                // Set only after SetAudio has returned; a cancelled dialog therefore skips the
                // refresh at the end.
                stored = true;
            }
        } catch (...) {
            picture->Unlock();
            throw;
        }
        picture->Unlock();
    } catch (...) {
        DeleteWorkFile(working, true);
        if (copy != working)
            DeleteWorkFile(copy, true);
        throw;
    }
    // The dialog may have left the copy for a new recording; neither outlives the command.
    DeleteWorkFile(working, true);
    if (copy != working)
        DeleteWorkFile(copy, true);
    if (stored) {
        logic_.PictureList.RefreshPictureThumbnail(picture.Get());
        logic_.PictureList.UpdateCurrentPicture();
    }
}

void TAlbumPictureTools::PlaySound()
{
    // Only a running sound is stopped; from any other state, paused included, the current
    // picture's note is played.
    if (player_.GetState() == gsRunning) {
        player_.Stop();
        return;
    }
    IOrvelaPicture* picture = logic_.State.FCurrentPicture.Get();
    if (picture && IsTrue(picture->HasAudio()))
        player_.Play(picture->GetAudioFile());
}

void TAlbumPictureTools::Rights()
{
    TPictureSelection selection = SelectedPictures(logic_);
    if (selection.Ids.empty())
        return;
    ComPtr<IOrvelaPicture> first = logic_.CategoryFilter.FindPictureById(selection.Ids.front());
    if (!first)
        return;
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    ComPtr<IOrvelaServer> server = db->GetServer();
    // Without a server there is no current user, and the dialog is given null for it.
    ComPtr<IOrvelaUser> user = server ? server->GetCurrentUser() : nullptr;
    GetPictureEditDialogs().EffectiveRights(owner_, db, user.Get(), first->GetTrustees().Get());
}

void TAlbumPictureTools::Print(bool Contact)
{
    TPictureSelection selection = SelectedPictures(logic_);
    // The user's sort order is assigned to the selection's own clone, so printing does not reorder
    // the album window. Without stored options the clone keeps its order.
    if (IOrvelaSortOptions* sort = GetUserSettings()->GetSort())
        selection.Pictures->GetSortOptions()->Assign(sort);
    GetPictureEditDialogs().PrintPictures(owner_, Contact, selection.Pictures.Get(), logic_.State.FThumbnailClass,
                                          logic_.State.FDisplayImageClass);
}
