#pragma once
// "Server Management": an album server's groups, users and albums, each with create,
// delete and properties commands, and the resetting of a user's password. What shows
// depends on the logged-on user's rights: "Administrator" for groups and users, "Manage
// photo albums" for albums. These checks are the client's convenience; the album server
// enforces the rights itself. TManageServerLogic reads and writes the server; the form
// shows it and runs the editors.

#include "app/dialogs/ServerEditors.h"

class TManageServerLogic {
public:
    enum TPage { pgGroups = 0, pgUsers = 1, pgAlbums = 2 };
    struct TRow {
        int Id = 0;
        QStringList Columns;
    };

    explicit TManageServerLogic(IOrvelaServer* Server);

    // The rights of the logged-on user and the lists, as the dialog shows them first.
    void Init();
    void FillGroups();
    void FillUsers();
    void FillAlbums();
    // The bar's items in order, and the page shown first.
    QList<TPage> BarItems() const;
    TPage FirstPage() const { return Administrator ? pgGroups : pgAlbums; }
    QString ServerLabel() const;

    // The object of a row, looked up anew; nil when it is gone.
    ComPtr<IOrvelaUserGroup> FindGroup(int Id) const;
    ComPtr<IOrvelaUser> FindUser(int Id) const;
    ComPtr<IOrvelaAlbum> FindAlbum(int Id) const;
    // The user a row's "Properties..." edits: the server's current-user object itself for
    // the logged-on user's own row.
    ComPtr<IOrvelaUser> UserToEdit(int Id) const;

    // The commands' server steps; each answers the new object's id where there is one.
    int CreateGroup(const QString& Name, const QString& Description, const QList<ComPtr<IOrvelaTrustee>>& Members,
                    int Rights, const QList<TAlbumEntry>& Albums);
    int CreateUser(const QString& LoginName, const QString& FullName, const QString& Description,
                   const QString& Password, const QList<ComPtr<IOrvelaUserGroup>>& Groups, int Rights,
                   const QList<TAlbumEntry>& Albums);
    int CreateAlbum(const QString& Name, const QString& Description, const QList<TTrusteeEntry>& Trustees);
    void DeleteGroup(int Id);
    void DeleteUser(int Id);
    // Asks first; true when the album was deleted.
    bool DeleteAlbum(int Id);
    void ResetPassword(int Id, const QString& NewPassword);

    ComPtr<IOrvelaServer> Server;
    bool Administrator = false;
    bool ManageAlbums = false;
    int CurrentUserId = 0;
    QList<TRow> Groups, Users, Albums;
};

class TManageServerDlg : public TServerForm {
    Q_OBJECT
public:
    TManageServerDlg(QWidget* Owner, IOrvelaServer* Server);

    TManageServerLogic Logic;
    TXspSkinButtonsBar* bbPages;
    QStackedWidget* Pages;
    TXspSkinPanel* pnGroups;
    TXspSkinPanel* pnUsers;
    TXspSkinPanel* pnAlbums;
    QTreeWidget* lvGroups;
    QTreeWidget* lvUsers;
    QTreeWidget* lvAlbums;
    TXspSkinButton* btnNewGroup;
    TXspSkinButton* btnDeleteGroup;
    TXspSkinButton* btnGroupProperties;
    TXspSkinButton* btnChangePassword;
    TXspSkinButton* btnNewUser;
    TXspSkinButton* btnDeleteUser;
    TXspSkinButton* btnUserProperties;
    TXspSkinButton* btnNewAlbum;
    TXspSkinButton* btnDeleteAlbum;
    TXspSkinButton* btnAlbumProperties;
    TXspSkinStdLabel* lblServer;
    TXspSkinButton* btnClose;
    TXspSkinButton* btnHelp;

    // Fills the lists and sets up the bar as the rights allow.
    void Prepare();
    void ShowPage(TManageServerLogic::TPage Page);
    TManageServerLogic::TPage ShownPage() const;
    // The items the bar shows, in order.
    QStringList BarCaptions() const;
    void UpdateButtons();

    // The commands.
    void NewGroupClick();
    void DeleteGroupClick();
    void GroupPropertiesClick();
    void NewUserClick();
    void DeleteUserClick();
    void UserPropertiesClick();
    void ChangePasswordClick();
    void NewAlbumClick();
    void DeleteAlbumClick();
    void AlbumPropertiesClick();

private:
    void ShowRows(QTreeWidget* List, const QList<TManageServerLogic::TRow>& Rows, const QIcon& Icon, int Select);
    QList<TManageServerLogic::TPage> items_;
};

void ExecuteManageServer(QWidget* Owner, IOrvelaServer* Server);
