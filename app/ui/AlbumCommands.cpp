/*
 * Runs the commands that concern the album as a whole and reaches the window through the host.
 * Each public command passes the host's preamble first and ends without a message when that is
 * refused. Import and export share one copy routine that swaps source and target; the other
 * commands hand over to a dialog. Locks, brackets and borrowed objects are given back by scope
 * guards, which run in reverse order of their declaration, so the position of a guard is part of
 * the logic.
 */
#include "app/ui/AlbumCommands.h"

#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/AlbumDialogsIntf.h"
#include "app/import/AlbumTransferIntf.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"

#include <utility>

const char* const SNotAllImported = "Not all data have been imported.";
const char* const SNotAllExported = "Not all data have been exported.";
const char* const SPasswordChanged = "Password change success.";
const char* const SImportCaption = "Importieren";
const char* const SExportCaption = "Export";
const char* const STransferUnavailable = "Albums cannot be imported or exported in this version.";

namespace {

// Runs its work when it goes, also while an exception leaves the scope.
template <class F>
class TFinally {
public:
    explicit TFinally(F Work) : work_(std::move(Work)) {}
    // The work must not throw: a destructor is noexcept by default, and an exception leaving it
    // would end the program.
    ~TFinally() { work_(); }
    // A copy would run the same work a second time.
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F work_;
};

} // namespace

void TAlbumCommands::ImportAlbum()
{
    Transfer(true);
}

void TAlbumCommands::ExportAlbum()
{
    Transfer(false);
}

void TAlbumCommands::Transfer(bool Import)
{
    if (!host_.CommandPreamble())
        return;
    IAlbumTransfer* transfer = GetAlbumTransfer();
    if (!transfer)
        throw Exception(QString::fromLatin1(STransferUnavailable));
    IOrvelaDatabase* album = host_.Album();
    // The dialogs and the other album are declared ahead of the release guard, whose lambda still
    // reads them when the block ends.
    std::unique_ptr<TImportAlbumDlg> importDlg;
    std::unique_ptr<TExportAlbumDlg> exportDlg;
    bool confirmed = false;
    ComPtr<IOrvelaDatabase> other;
    {
        // The album the dialog opened goes back to the registry whatever happens.
        auto release = [&] {
            // Execute may throw before its result reaches the variable; the album is then fetched
            // from the dialog that was created.
            if (!other) {
                if (importDlg)
                    other = importDlg->Database();
                else if (exportDlg)
                    other = exportDlg->Database();
            }
            if (other)
                host_.ReleaseAlbum(other.Get());
        };
        TFinally releaseOther(release);
        if (Import) {
            importDlg = transfer->CreateImportAlbumDlg(host_.DialogOwner());
            importDlg->SetSourceDatabase(album);
            confirmed = importDlg->Execute();
            other = importDlg->Database();
        } else {
            exportDlg = transfer->CreateExportAlbumDlg(host_.DialogOwner());
            exportDlg->SetSourceDatabase(album);
            confirmed = exportDlg->Execute();
            other = exportDlg->Database();
        }
        // A cancelled dialog may already have opened an album, so this return too passes the
        // release guard.
        if (!confirmed || !other)
            return;

        ComPtr<IObjectLoader> loader = GetObjectLoader();
        loader->BeginAccess();
        TFinally endAccess([&] { loader->EndAccess(); });
        std::unique_ptr<TOrvelaImportDB> copy = transfer->CreateImportDB();
        ComPtr<IOrvelaUndo> undo = GetUndo();
        const QString identifier = album->GetIdentifier();
        undo->Disable(identifier);
        bool complete = false;
        {
            // The guards of this inner block undo in the order EndUpdate, progress window, undo,
            // so the messages below appear after the progress window has gone.
            TFinally enableUndo([&] { undo->Enable(identifier); });
            std::unique_ptr<TProgress> progress =
                host_.CreateProgress(QString::fromLatin1(Import ? SImportCaption : SExportCaption));
            TFinally freeProgress([&] { progress.reset(); });
            IOrvelaDatabase* source = Import ? other.Get() : album;
            IOrvelaDatabase* target = Import ? album : other.Get();
            // The window's album is changed (import) or read (export) as one update; the
            // bracket it ends is the one opened here.
            album->BeginUpdate();
            TFinally endUpdate([&] { album->EndUpdate(); });
            if (Import ? importDlg->FullAlbum() : exportDlg->FullAlbum()) {
                complete = copy->CopyCompleteAlbum(source, target, progress.get(),
                                                   Import ? importDlg->OptionFlag() : exportDlg->OptionFlag());
            } else {
                TAlbumTransferLists lists;
                if (Import) {
                    importDlg->GetSelection(lists);
                } else if (exportDlg->SelectedPictures()) {
                    const std::vector<int> ids = host_.SelectedPictureIds();
                    exportDlg->GetSelection(&ids, lists);
                } else {
                    exportDlg->GetSelection(nullptr, lists);
                }
                complete = copy->CopyAlbumItems(source, target, 1, progress.get(),
                                                Import ? importDlg->OptionFlag() : exportDlg->OptionFlag(), lists);
            }
        }
        // An incomplete copy may still have changed the target, so the report does not end the
        // command and the windows are refreshed either way.
        if (!complete)
            GetDialogService().MessageBox(QString::fromLatin1(Import ? SNotAllImported : SNotAllExported),
                                          mdtInformation, mbOK, 0, 0);
        const QStringList messages = copy->Messages();
        if (!messages.isEmpty())
            GetDialogService().LogDialog(QString::fromLatin1(Import ? SImportCaption : SExportCaption), messages);
        // Other windows may show the same album.
        for (IAlbumRefresh* window : host_.AlbumWindows()) {
            // The loader's access is still open and the other album not yet released here, since
            // both guards belong to the enclosing block.
            window->ReloadMaps();
            window->RefreshAll();
        }
    }
}

void TAlbumCommands::EditAlbumSettings()
{
    if (!host_.CommandPreamble())
        return;
    IOrvelaDatabase* album = host_.Album();
    bool reload = false;
    if (!GetAlbumDialogs().ExecuteAlbumSettingsDlg(host_.DialogOwner(), album, reload))
        return;
    // For a read-only album the command ends here: even after OK neither are settings applied nor
    // pictures reloaded.
    if (album->IsReadOnly())
        return;
    host_.ApplyUserSettings();
    if (reload)
        host_.ReloadPictures();
}

void TAlbumCommands::ManageServer()
{
    if (!host_.CommandPreamble())
        return;
    ComPtr<IOrvelaServer> server = host_.Album()->GetServer();
    GetAlbumDialogs().ExecuteManageServerDlg(host_.DialogOwner(), server.Get());
}

void TAlbumCommands::ChangePassword()
{
    if (!host_.CommandPreamble())
        return;
    ComPtr<IOrvelaServer> server = host_.Album()->GetServer();
    if (!server)
        return;
    ComPtr<IOrvelaUser> user = server->GetCurrentUser();
    if (!user)
        return;
    user->Lock();
    TFinally unlock([&] { user->Unlock(); });
    QString oldPassword;
    QString newPassword;
    // Declared after both strings, so it runs while they still exist and blanks them on success,
    // on cancel and when the change throws.
    TFinally forget([&] {
        oldPassword.fill(u' ');
        newPassword.fill(u' ');
    });
    if (!GetAlbumDialogs().ExecutePasswordDlg(host_.DialogOwner(), oldPassword, newPassword))
        return;
    // A refusal that throws skips the success message; the guards then blank the strings first and
    // unlock the user after that.
    server->ChangePassword(oldPassword, newPassword);
    GetDialogService().MessageBox(QString::fromLatin1(SPasswordChanged), mdtInformation, mbOK, 0, 0);
}
