#pragma once
// The editors of an album server's objects: a user account, a user group and a server
// album, plus choosing a server album and entering a password. The editors have a create
// mode, in which they only collect values for the caller, and an edit mode, in which the
// edit function locks the object, fills the dialog from the server, writes back only what
// changed after OK and unlocks the object on every path. The working state of each editor
// lives in its logic class; the form shows it.

#include "app/dialogs/ServerForms.h"
#include "app/dialogs/TrusteeDlgs.h"

#include <QStackedWidget>

struct TAlbumEntry {
    ComPtr<IOrvelaAlbum> Album;
    int Rights = int(rmAlbumAccess);
};
int IndexOfAlbumEntry(const QList<TAlbumEntry>& List, IOrvelaAlbum* Album);


// What the user and group editors share: the account rights boxes and the albums.
class TAccountEditorLogic {
public:
    ComPtr<IOrvelaServer> Server;
    bool EditMode = false;
    int Rights = 0;
    QList<TAlbumEntry> Albums;
    int SelectedAlbum = -1;
    TRightBoxes AccountBoxes{AccountRights};

    // The word as the boxes show it first: the album bits $F0 cleared.
    void PrepareRights() { Rights &= ~0xF0; }
    void ClickAccount(int Box, bool Checked) { Rights = AccountBoxes.Click(Rights, Box, Checked); }
    bool AccountChecked(int Box) const;
    QList<TListRow> AlbumRows() const;
    // Appended with album access only ($80) unless listed; selected either way.
    void AddAlbum(IOrvelaAlbum* Album);
    void DeleteAlbum();
    // The result of the album rights dialog for the selected album; access is kept.
    void SetAlbumRights(int Value);

protected:
    // Every album of the server whose right list holds Trustee, with its rights there.
    void LoadAlbums(IOrvelaTrustee* Trustee);
    // Assignments of albums no longer listed are removed, every listed one is written.
    void WriteAlbums(IOrvelaTrustee* Trustee);
};

class TEditUserLogic : public TAccountEditorLogic {
public:
    // OK: a user name and a password in create mode; always in edit mode.
    bool CanAccept(const QString& LoginName, const QString& Password) const;
    // Edit mode: the user's texts, groups, rights and albums.
    void Load(IOrvelaUser* User);
    void Write(const QString& FullName, const QString& Description);
    QList<TListRow> GroupRows() const;
    void AddGroup(IOrvelaUserGroup* Group);
    void DeleteGroup();

    ComPtr<IOrvelaUser> User;
    QString LoginName, FullName, Description;
    QList<ComPtr<IOrvelaUserGroup>> Groups;
    int SelectedGroup = -1;
};

class TEditUserGroupLogic : public TAccountEditorLogic {
public:
    bool CanAccept(const QString& Name) const { return EditMode || !Name.trimmed().isEmpty(); }
    void Load(IOrvelaUserGroup* Group);
    void Write(const QString& Description);
    QList<TListRow> MemberRows() const;
    void AddMember(IOrvelaTrustee* Trustee);
    void DeleteMember();

    ComPtr<IOrvelaUserGroup> Group;
    QString Name, Description;
    QList<ComPtr<IOrvelaTrustee>> Members;
    int SelectedMember = -1;
};

// Rights -1 mark an existing assignment that was neither read nor changed.
class TEditAlbumLogic {
public:
    bool CanAccept(const QString& Name) const { return EditMode || !Name.trimmed().isEmpty(); }
    void Load(IOrvelaAlbum* Album);
    void Write(const QString& Description);
    QList<TListRow> TrusteeRows() const;
    void AddTrustee(IOrvelaTrustee* Trustee); // with album access ($80)
    void DeleteTrustee();
    // The selected entry's rights for the album rights dialog, read from the album's list
    // first while still unread.
    int RightsForDialog();
    void SetRights(int Value); // access kept

    ComPtr<IOrvelaServer> Server;
    bool EditMode = false;
    ComPtr<IOrvelaAlbum> Album;
    ComPtr<IOrvelaTrustees> List;
    QString Name, Description;
    QList<TTrusteeEntry> Trustees;
    int Selected = -1;
};

// The editors' form: a bar of pages at the left, the page panels, OK, Cancel and Help.
class TEditorForm : public TServerForm {
    Q_OBJECT
public:
    TEditorForm(QWidget* Owner, const QStringList& Pages);

    TXspSkinButtonsBar* bbPages;
    QStackedWidget* Pages;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    void ShowPage(int Index);
    QWidget* Page(int Index) const { return Pages->widget(Index); }
    virtual void UpdateButtons() = 0;

protected:
    // A list with "Add...", "Delete" and optionally "Rights..." below it on Page.
    struct TListControls {
        QTreeWidget* List = nullptr;
        TXspSkinButton* Add = nullptr;
        TXspSkinButton* Delete = nullptr;
        TXspSkinButton* Rights = nullptr;
    };
    TListControls ListPage(int Page, const char* ListName, const QString& AddCaption, bool WithRights);
    // Rows of Rows with the given icon into List, the entry Selected selected.
    void FillRows(QTreeWidget* List, const QList<TListRow>& Rows, const QIcon& Icon, int Selected);
    // A list page's work: its selection goes to Selected; "Add..." runs Choose (which asks
    // the server) and "Delete" Remove, each followed by Fill.
    void WireList(TListControls& Controls, int& Selected, std::function<void()> Choose, std::function<void()> Remove,
                  std::function<void()> Fill);
    bool filling_ = false;
};

// The user and group editors' form: pages 2 and 3 hold the account rights boxes and the
// albums with "Add...", "Delete" and "Rights...".
class TAccountEditorForm : public TEditorForm {
    Q_OBJECT
public:
    TAccountEditorForm(QWidget* Owner, const QStringList& Pages);

    TXspSkinCheckRadioBox* chkManageAlbums;
    TXspSkinCheckRadioBox* chkAdministrator;
    TListControls Albums; // lvAlbums

    void FillAlbums();
    void ShowAccount();

protected:
    // Wires the pages to the editor's logic; call from the constructor.
    void BuildAccountPages(TAccountEditorLogic& Logic);

private:
    TAccountEditorLogic* account_ = nullptr;
};

class TEditUserDlg : public TAccountEditorForm {
    Q_OBJECT
public:
    TEditUserDlg(QWidget* Owner, IOrvelaServer* Server, bool EditMode);
    ~TEditUserDlg() override;

    TEditUserLogic Logic;
    TXspSkinStdLabel* lblLoginName;
    QLineEdit* txtLoginName;
    QLineEdit* txtFullName;
    QLineEdit* txtDescription;
    TXspSkinStdLabel* lblPassword;
    QLineEdit* txtPassword;
    TXspSkinStdLabel* lblPassword2;
    QLineEdit* txtPassword2;
    TListControls Groups;  // lvGroups

    void Prepare(); // after the logic was filled
    void UpdateButtons() override;
    // OK: refuses mismatched passwords with the message and keeps the dialog open.
    void OkClick();
    void ClearPasswords();
    void FillGroups();
};

class TEditUserGroupDlg : public TAccountEditorForm {
    Q_OBJECT
public:
    TEditUserGroupDlg(QWidget* Owner, IOrvelaServer* Server, bool EditMode);

    TEditUserGroupLogic Logic;
    TXspSkinStdLabel* lblName;
    QLineEdit* txtName;
    QLineEdit* txtDescription;
    TListControls Members; // lvMembers

    void Prepare();
    void UpdateButtons() override;
    void FillMembers();
};

class TEditAlbumDlg : public TEditorForm {
    Q_OBJECT
public:
    TEditAlbumDlg(QWidget* Owner, IOrvelaServer* Server, bool EditMode);

    TEditAlbumLogic Logic;
    TXspSkinStdLabel* lblName;
    QLineEdit* txtName;
    QLineEdit* txtDescription;
    TListControls Trustees; // lvTrustees

    void Prepare();
    void UpdateButtons() override;
    void FillTrustees();
    void RightsClick();
};

bool ExecuteNewUser(QWidget* Owner, IOrvelaServer* Server, QString& LoginName, QString& FullName, QString& Description,
                    QString& Password, QList<ComPtr<IOrvelaUserGroup>>& Groups, int& Rights,
                    QList<TAlbumEntry>& Albums);
bool ExecuteEditUser(QWidget* Owner, IOrvelaServer* Server, IOrvelaUser* User);
bool ExecuteNewUserGroup(QWidget* Owner, IOrvelaServer* Server, QString& Name, QString& Description,
                         QList<ComPtr<IOrvelaTrustee>>& Members, int& Rights, QList<TAlbumEntry>& Albums);
bool ExecuteEditUserGroup(QWidget* Owner, IOrvelaServer* Server, IOrvelaUserGroup* Group);
bool ExecuteNewAlbum(QWidget* Owner, IOrvelaServer* Server, QString& Name, QString& Description,
                     QList<TTrusteeEntry>& Trustees);
bool ExecuteEditAlbum(QWidget* Owner, IOrvelaServer* Server, IOrvelaAlbum* Album);

// ---------------------------------------------------------------------------------------
// Choosing a server album

class TSelectAlbumLogic {
public:
    struct TRow {
        QString Name, Description;
        int Id = 0;
        QString Text; // for sorting
    };
    void Fill(IOrvelaServer* Server);
    // "Preferences..." when allowed and the current user manages albums or administers.
    static bool CanManage(IOrvelaServer* Server, bool AllowManage);
    static ComPtr<IOrvelaAlbum> Find(IOrvelaServer* Server, int Id);
    QList<TRow> Rows;
};

class TSelectAlbumDlg : public TServerForm {
    Q_OBJECT
public:
    TSelectAlbumDlg(QWidget* Owner, IOrvelaServer* Server, bool AllowManage);

    TSelectAlbumLogic Logic;
    QTreeWidget* lvAlbums;
    TXspSkinButton* btnPreferences;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    void FillList();
    void UpdateButtons();

private:
    ComPtr<IOrvelaServer> server_;
};

ComPtr<IOrvelaAlbum> ExecuteSelectAlbum(QWidget* Owner, IOrvelaServer* Server, bool AllowManage);

// ---------------------------------------------------------------------------------------
// Passwords

class TPasswordDlg : public TServerForm {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget* Owner = nullptr);
    ~TPasswordDlg() override;

    // OK only for a non-empty new password that equals the retyped one exactly.
    static bool CanAccept(const QString& NewPassword, const QString& Retyped);
    // The reset variant: no old password; the rows below and the buttons move up by the
    // distance between the old and the new password edits, and the window gets lower.
    void HideOldPassword();
    void UpdateButtons();
    void ClearPasswords();

    TXspSkinStdLabel* lblOldPassword;
    QLineEdit* txtOldPassword;
    TXspSkinStdLabel* lblNewPassword;
    QLineEdit* txtNewPassword;
    TXspSkinStdLabel* lblNewPassword2;
    QLineEdit* txtNewPassword2;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
};

bool ExecuteChangePassword(QWidget* Owner, QString& OldPassword, QString& NewPassword);
bool ExecuteResetPassword(QWidget* Owner, QString& NewPassword);
