#pragma once
// The album's own dialogs that the album window's album commands run: the album
// preferences, the server management and the password change. The program installs its
// dialogs here; tests install recording doubles.

#include "model/OrvelaIntf.h"

#include <QString>

class QWidget;

class IAlbumDialogs {
public:
    virtual ~IAlbumDialogs() = default;
    // "Photoalbum Preferences"; true on OK. ReloadPictures: the pictures must be listed again.
    virtual bool ExecuteAlbumSettingsDlg(QWidget* Owner, IOrvelaDatabase* Album, bool& ReloadPictures) = 0;
    // "Server Management" of a server (none for a local album: the program's dialog then
    // shows nothing).
    virtual void ExecuteManageServerDlg(QWidget* Owner, IOrvelaServer* Server) = 0;
    // "Change password"; true on OK with the old and the new password.
    virtual bool ExecutePasswordDlg(QWidget* Owner, QString& OldPassword, QString& NewPassword) = 0;
};

// The installed dialogs; the program's own until another is installed.
IAlbumDialogs& GetAlbumDialogs();
// Installs dialogs (none: the program's own again) and answers the previous ones; the
// caller keeps ownership.
IAlbumDialogs* SetAlbumDialogs(IAlbumDialogs* Dialogs);
