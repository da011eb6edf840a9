/*
 * Hands the album window its dialogs through one replaceable pointer. While that pointer is null,
 * a stateless built-in object answers and forwards the request to the matching dialog function.
 */
#include "app/dialogs/AlbumDialogsIntf.h"

#include "app/dialogs/DlgAlbumSettings.h"
#include "app/dialogs/ManageServerDlg.h"
#include "app/dialogs/ServerEditors.h"
#include "platform/rtl/SysUtils.h"

namespace {

class TProgramAlbumDialogs : public IAlbumDialogs {
public:
    bool ExecuteAlbumSettingsDlg(QWidget* Owner, IOrvelaDatabase* Album, bool& ReloadPictures) override
    {
        // Other category trees list the pictures otherwise.
        return ExecuteAlbumSettingsDialog(Owner, Album, ReloadPictures);
    }
    void ExecuteManageServerDlg(QWidget* Owner, IOrvelaServer* Server) override
    {
        // A local album has no server to manage; the dialog needs one.
        if (Server)
            ExecuteManageServer(Owner, Server);
    }
    bool ExecutePasswordDlg(QWidget* Owner, QString& OldPassword, QString& NewPassword) override
    {
        return ExecuteChangePassword(Owner, OldPassword, NewPassword);
    }
};

TProgramAlbumDialogs gProgramDialogs;
IAlbumDialogs* gDialogs = nullptr;

} // namespace

IAlbumDialogs& GetAlbumDialogs()
{
    return gDialogs ? *gDialogs : gProgramDialogs;
}

IAlbumDialogs* SetAlbumDialogs(IAlbumDialogs* Dialogs)
{
    // Null here means the built-in dialogs were in force, so handing the returned pointer back
    // later restores the earlier state. The pointer is stored without ownership: an installed
    // object must live until it is replaced.
    IAlbumDialogs* previous = gDialogs;
    gDialogs = Dialogs;
    return previous;
}
