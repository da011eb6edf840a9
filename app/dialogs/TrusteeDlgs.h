#pragma once
// The access rights dialogs of server albums: choosing a trustee (a group or a user of the
// server), showing a trustee's effective rights on a right list, "Manage rights" for the
// category and picture rights of an object, and a trustee's album rights. Each dialog's
// state and work live in a logic class the form shows; the Execute functions run them.

#include "app/dialogs/ServerForms.h"
#include "app/dialogs/TrusteeRights.h"
#include "model/OrvelaIntf.h"

#include <QList>
#include <QStringList>

// ---------------------------------------------------------------------------------------
// Selecting a trustee

// Groups under their ids, users under their negated ids; 0 is no trustee.
int TrusteeKey(IUnknown* Trustee);

class TSelectTrusteeLogic {
public:
    struct TNode {
        QString Text;
        int Key = 0;
    };
    // Both levels sorted; the excluded trustee left out; users only when not GroupsOnly.
    void Fill(IOrvelaServer* Server, IUnknown* Exclude, bool GroupsOnly);
    static bool CanAccept(int Key) { return Key != 0; }
    // The chosen trustee, looked up through a clone of its collection filtered by
    // "Identifier"; nil for key 0 or when it is gone.
    static ComPtr<IOrvelaTrustee> Find(IOrvelaServer* Server, int Key);

    QList<TNode> Groups;
    QList<TNode> Users;
    bool ShowUsers = true;
};

class TSelectTrusteeDlg : public TServerForm {
    Q_OBJECT
public:
    TSelectTrusteeDlg(QWidget* Owner, int HelpContext);

    TSelectTrusteeLogic Logic;
    QTreeWidget* trvTrustees;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    void FillTree(); // from Logic
    int SelectedKey() const;
    void SelectKey(int Key);
    void UpdateButtons();
};

ComPtr<IOrvelaTrustee> ExecuteSelectTrustee(QWidget* Owner, int HelpContext, IUnknown* Exclude,
                                            IOrvelaServer* Server);
ComPtr<IOrvelaUserGroup> ExecuteSelectUserGroup(QWidget* Owner, int HelpContext, IUnknown* Exclude,
                                                IOrvelaServer* Server);

// ---------------------------------------------------------------------------------------
// Effective rights

class TEffectiveRightsLogic {
public:
    // "Select..." only when the album has a server whose current user holds "Manage
    // rights" on pictures effectively on the list.
    static bool CanSelect(IOrvelaDatabase* Album, IOrvelaTrustees* Trustees);
    void Refresh(IOrvelaTrustees* Trustees, IUnknown* Trustee);

    QString TrusteeLabel;
    QStringList Rights;
};

class TEffectiveRightsDlg : public TServerForm {
    Q_OBJECT
public:
    explicit TEffectiveRightsDlg(QWidget* Owner);

    TEffectiveRightsLogic Logic;
    TXspSkinStdLabel* txtTrustee;
    TXspSkinListBox* lstRights;
    TXspSkinButton* btnSelect;
    TXspSkinButton* btnClose;
    TXspSkinButton* btnHelp;

    void Show(); // from Logic
};

void ShowEffectiveRights(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaTrustees* Trustees, IUnknown* Trustee);

// ---------------------------------------------------------------------------------------
// "Manage rights"

struct TTrusteeEntry {
    ComPtr<IOrvelaTrustee> Trustee;
    int Rights = 0;
};
int IndexOfEntry(const QList<TTrusteeEntry>& List, IUnknown* Trustee);
// Appends the trustee with Rights unless it is listed; answers its entry's position.
int AppendEntry(QList<TTrusteeEntry>& List, IOrvelaTrustee* Trustee, int Rights);
QList<TListRow> TrusteeRowsOf(const QList<TTrusteeEntry>& List);

// One page: its right list, the working list and the selected entry.
class TTrusteesPage {
public:
    explicit TTrusteesPage(QList<TRightDef> Rights) : Boxes(std::move(Rights)) {}

    void Load(IOrvelaTrustees* List);
    // Rows sorted by text, each with its entry's position.
    QList<TListRow> Rows() const;
    // Appends the trustee with rights 0 unless it is listed; selects its entry either way.
    void Add(IOrvelaTrustee* Trustee);
    void DeleteSelected();
    // A click on box Box of the selected entry.
    void Click(int Box, bool Checked);
    bool BoxChecked(int Box) const;
    int SelectedRights() const { return Selected >= 0 ? Entries[Selected].Rights : 0; }
    // Removes the assignments of trustees no longer listed, then writes every entry.
    void Write();

    ComPtr<IOrvelaTrustees> List;
    QList<TTrusteeEntry> Entries;
    int Selected = -1;
    TRightBoxes Boxes;
};

class TEditTrusteesLogic {
public:
    TEditTrusteesLogic() : Object(CategoryRights), Picture(PictureRights) {}
    void Load(IOrvelaTrustees* ObjectTrustees, IOrvelaTrustees* PictureTrustees);
    void Write();
    // "Organize pictures" is hidden when picture rights are edited alongside.
    bool OrganizeShown() const { return !Picture.List; }

    TTrusteesPage Object;
    TTrusteesPage Picture;
};

class TEditTrusteesDlg : public TServerForm {
    Q_OBJECT
public:
    TEditTrusteesDlg(QWidget* Owner, IOrvelaDatabase* Album);

    struct TPageControls {
        QWidget* Page = nullptr;
        QTreeWidget* List = nullptr;
        TXspSkinPanel* Rights = nullptr;
        QList<TXspSkinCheckRadioBox*> Boxes;
        TXspSkinButton* Add = nullptr;
        TXspSkinButton* Delete = nullptr;
        TXspSkinButton* Effective = nullptr;
    };

    TEditTrusteesLogic Logic;
    TXspSkinPageControl* pcPages;
    TPageControls Authorizations; // lvTrustees, chkRs...
    TPageControls PictureRightsPage; // lvPicTrustees, chkRp...
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    // Shows the pages the logic holds lists for.
    void Prepare();
    void FillList(bool PicturePage);
    void ShowEntry(bool PicturePage);
    // The user's actions, as the buttons and boxes run them.
    void ClickBox(bool PicturePage, int Box);
    void AddTrustee(bool PicturePage);

private:
    TTrusteesPage& PageOf(bool PicturePage) { return PicturePage ? Logic.Picture : Logic.Object; }
    TPageControls& ControlsOf(bool PicturePage) { return PicturePage ? PictureRightsPage : Authorizations; }
    void BuildPage(TPageControls& Controls, bool PicturePage);

    ComPtr<IOrvelaDatabase> album_;
    bool setting_ = false;
};

bool ExecuteEditTrustees(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaTrustees* ObjectTrustees,
                         IOrvelaTrustees* PictureTrustees);

// ---------------------------------------------------------------------------------------
// Album rights

// $80 plus the masks of the checked boxes (maps, keyword catalogue, backup).
int AlbumRightsFromBoxes(bool Maps, bool Keywords, bool Backup);

class TEditAlbumRightsDlg : public TServerForm {
    Q_OBJECT
public:
    explicit TEditAlbumRightsDlg(QWidget* Owner);
    TXspSkinCheckRadioBox* chkManageMaps;
    TXspSkinCheckRadioBox* chkManageKeywords;
    TXspSkinCheckRadioBox* chkManageBackup;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;
};

bool ExecuteAlbumRights(QWidget* Owner, int& Rights);
