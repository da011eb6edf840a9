#pragma once
// What the album server's administration dialogs share: how a dialog is run modally (a
// hook lets tests play the user), the busy cursor around server steps, the skin the
// dialogs copy, the display texts and icons of groups, users and albums, and the control
// makers of their forms.

#include "controls/dialogs/OwnSkin.h"
#include "controls/skin/NewSkinedControls.h"
#include "model/OrvelaIntf.h"

#include <QDialog>
#include <QIcon>
#include <QTreeWidget>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>

// Runs a dialog modally and answers its result (QDialog::Accepted or Rejected). Tests
// install a runner that plays the user's part on the dialog instead; nil restores exec().
using TModalRunner = std::function<int(QDialog& Dialog)>;
TModalRunner SetModalRunner(TModalRunner Runner);
int RunModal(QDialog& Dialog);

// The skin the dialogs take a copy of; the program sets its own, nil draws unskinned.
void SetServerDialogSkin(TspSkinData* Skin);

// Runs what a button of a dialog starts: a failure (an error of the album server such as
// a missing right, a lock held elsewhere or an expired logon) is shown in the error box
// with its text and the dialog stays open; what was done before it stays done. A silent
// abort has been shown already and is not shown again.
void RunCommand(const std::function<void()>& Command);

// The busy cursor of the dialog service for the life of the object.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Runs Work with Object locked on the server and unlocks it on every path; when Work fails
// the failure is what propagates, not a failing unlock.
template <class T>
void UnlockQuietly(T* Object) noexcept
{
    try {
        Object->Unlock();
    } catch (const std::exception&) {
    }
}
template <class T, class F>
void Locked(T* Object, F&& Work)
{
    Object->Lock();
    try {
        Work();
    } catch (...) {
        UnlockQuietly(Object);
        throw;
    }
    Object->Unlock();
}
// A user or group trustee locked the same way.
template <class F>
void LockedTrustee(IOrvelaTrustee* Trustee, F&& Work)
{
    ComPtr<IOrvelaTrustee> object(Trustee);
    if (auto group = object.As<IOrvelaUserGroup>())
        Locked(group.Get(), Work);
    else if (auto user = object.As<IOrvelaUser>())
        Locked(user.Get(), Work);
    else
        Work();
}

// A group by its "Name", a user by its "LoginName".
QString TrusteeText(IUnknown* Trustee);
bool IsGroup(IUnknown* Trustee);
// Text with the group, user or album icon.
QIcon GroupIcon();
QIcon UserIcon();
QIcon AlbumIcon();
inline QIcon TrusteeIcon(IUnknown* Trustee) { return IsGroup(Trustee) ? GroupIcon() : UserIcon(); }
// Orders texts the way the lists sort: without regard to case, then exactly.
bool TextLess(const QString& A, const QString& B);

// A row of a working list as the lists show it: its text, whether it is a group, and
// the position of its entry.
struct TListRow {
    QString Text;
    int Entry = 0;
    bool Group = false;
};
// Sorts anything with a Text the way the lists sort.
template <class Row>
void SortByText(QList<Row>& Rows)
{
    std::stable_sort(Rows.begin(), Rows.end(), [](const Row& a, const Row& b) { return TextLess(a.Text, b.Text); });
}
// The sorted rows of a working list; Text and Group tell each entry's.
template <class T, class TextOf, class GroupOf>
QList<TListRow> RowsOf(const QList<T>& List, TextOf Text, GroupOf Group)
{
    QList<TListRow> rows;
    for (int i = 0; i < List.size(); ++i)
        rows << TListRow{Text(List[i]), i, Group(List[i])};
    SortByText(rows);
    return rows;
}
// Appends Entry unless an entry Same finds is listed; answers the position either way.
template <class T, class Same>
int AppendOnce(QList<T>& List, T Entry, Same IsSame)
{
    for (int i = 0; i < List.size(); ++i)
        if (IsSame(List[i]))
            return i;
    List << std::move(Entry);
    return List.size() - 1;
}
// Removes the selected entry; nothing is selected afterwards.
template <class T>
void RemoveSelected(QList<T>& List, int& Selected)
{
    if (Selected >= 0 && Selected < List.size())
        List.removeAt(Selected);
    Selected = -1;
}

// The base of the dialogs: its own copy of the skin and the makers of its controls.
class TServerForm : public QDialog {
    Q_OBJECT
public:
    TServerForm(QWidget* Owner, const QString& Caption, int HelpContext);
    ~TServerForm() override;

    int HelpContext = 0;

protected:
    TXspSkinStdLabel* Label(QWidget* Parent, const char* Name, const QString& Text);
    TXspSkinButton* Button(QWidget* Parent, const char* Name, const QString& Caption);
    TXspSkinCheckRadioBox* Check(QWidget* Parent, const char* Name, const QString& Caption);
    QLineEdit* Edit(QWidget* Parent, const char* Name, bool Password = false);
    // A report list with the given columns (caption and width), sorted by the first.
    QTreeWidget* ReportList(QWidget* Parent, const char* Name, const QList<QPair<QString, int>>& Columns);
    TXspSkinPanel* Panel(QWidget* Parent, const char* Name);
    // OK (default), Cancel and Help in a row at the right; Help opens the help context.
    QLayout* OkCancelHelp(TXspSkinButton*& Ok, TXspSkinButton*& Cancel, TXspSkinButton*& Help);
    TspSkinData* Skin() const { return skin_; }

private:
    TspSkinData* skin_;
    std::unique_ptr<TspSkinData> ownSkin_;
};

// The selected row's data (Qt::UserRole), -1 when no row is selected.
int SelectedData(QTreeWidget* List);
// Selects the row whose data is Data (none when there is no such row).
void SelectData(QTreeWidget* List, int Data);
