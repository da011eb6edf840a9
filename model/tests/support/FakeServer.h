#pragma once
// An album server in memory, for the tests of the administration dialogs: users, groups
// (with users and sub-groups as members), albums and right lists. Effective rights are the
// union over a trustee's groups, transitively. Objects keep server locks with a nesting
// count; a lock still held when an object is released is released then, and a new object
// comes locked for its creator. The server can be told to raise on the n-th write, and
// every call is logged (reads marked "? "). Passwords are kept for the test to compare but
// never logged. The current-user object does not hold its server: the server must outlive it.

#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TFakeServer;

// A trustee as the server knows it: a group or a user with its id.
struct TFakeTrusteeKey {
    bool Group = false;
    int Id = 0;
    friend bool operator==(const TFakeTrusteeKey& A, const TFakeTrusteeKey& B)
    {
        return A.Group == B.Group && A.Id == B.Id;
    }
};

struct TFakeRightsEntry {
    TFakeTrusteeKey Trustee;
    int Rights = 0;
};

// One right list on the server (an album's own list, or a list of a category or pictures).
struct TFakeRightList {
    QString Name;
    QList<TFakeRightsEntry> Entries;
    int IndexOf(const TFakeTrusteeKey& Key) const;
};

class TFakeServer : public TComObject<IOrvelaServer> {
public:
    struct TUserRec {
        int Id = 0;
        QString LoginName, FullName, Description, Password;
        int Rights = 0;
        int Locks = 0;
    };
    struct TGroupRec {
        int Id = 0;
        QString Name, Description;
        int Rights = 0;
        QList<TFakeTrusteeKey> Members;
        int Locks = 0;
    };
    struct TAlbumRec {
        int Id = 0;
        QString Name, Description;
        int List = 0; // its right list
        int Locks = 0;
    };

    TFakeServer();

    // Setting up (not logged).
    int NewUser(const QString& LoginName, int Rights = 0, const QString& FullName = {});
    int NewGroup(const QString& Name, int Rights = 0);
    int NewAlbum(const QString& Name, const QString& Description = {});
    void Join(int GroupId, TFakeTrusteeKey Member);
    // A right list of its own (for a category or the pictures of a folder); answers its
    // index for RightList and Lists.
    int NewList(const QString& Name);
    void Assign(int List, TFakeTrusteeKey Trustee, int Rights);
    void SetCurrentUser(int Id) { currentUser_ = Id; }
    ComPtr<IOrvelaTrustees> RightList(int List);
    ComPtr<IOrvelaUser> User(int Id);
    ComPtr<IOrvelaUserGroup> Group(int Id);
    ComPtr<IOrvelaAlbum> Album(int Id);
    ComPtr<IOrvelaTrustee> Trustee(TFakeTrusteeKey Key);

    // The n-th write from now (1 = the next) raises; 0 never.
    void FailAtWrite(int N) { failAt_ = N; writes_ = 0; }

    QStringList Log;
    QHash<int, TUserRec> Users;
    QHash<int, TGroupRec> Groups;
    QHash<int, TAlbumRec> Albums;
    QList<TFakeRightList> Lists;
    // Locks of users, groups and albums still held.
    int LocksHeld() const;

    // The interface.
    QString GetServerVersion() override { return QStringLiteral("2.1.0.7"); }
    int GetPoolSize(int) override { return 0; }
    ComPtr<IOrvelaAlbums> GetAlbums() override;
    ComPtr<IOrvelaUsers> GetUsers() override;
    ComPtr<IOrvelaUserGroups> GetUserGroups() override;
    ComPtr<IOrvelaUser> GetCurrentUser() override;
    void ChangePassword(const QString& OldPassword, const QString& NewPassword) override;

    // For the fake's objects.
    void Write(const QString& Call);     // logs, counts and raises when asked to
    int OwnRights(TFakeTrusteeKey Key) const;
    int EffectiveAccountRights(TFakeTrusteeKey Key) const;
    int EffectiveListRights(int List, TFakeTrusteeKey Key) const;
    QString Describe(TFakeTrusteeKey Key) const; // "user 3", "group 2"
    QList<TFakeTrusteeKey> GroupsOf(TFakeTrusteeKey Key) const; // transitively
    int NextId() { return ++lastId_; }

protected:
    ~TFakeServer() override = default;

private:
    ComPtr<IOrvelaUser> current_;
    int currentUser_ = 0;
    int failAt_ = 0;
    int writes_ = 0;
    int lastId_ = 100;
};

// The trustee key of an object of the fake (or of any album model trustee).
TFakeTrusteeKey FakeKeyOf(IUnknown* Trustee);
