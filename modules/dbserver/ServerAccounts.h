#pragma once
// The album server's accounts: the album list with its albums, the users and user groups
// with their memberships, the global rights that users and groups share as trustees, and
// the rights list of one object (albums, the album-wide object kinds and every folder,
// theme, route, project and picture hand one out).

#include "modules/dbserver/ServerSoapTypes.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"

#include <deque>
#include <map>
#include <vector>

namespace orvelasrv {

class TOrvelaServerSrv;

// The connection an object works through. Counted for everything handed to the host; the
// connection's own collections and current user hold it uncounted, as it owns them.
class TServerRef {
public:
    TServerRef(TOrvelaServerSrv* Server, bool Counted);
    TOrvelaServerSrv* operator->() const { return server_; }
    TOrvelaServerSrv* Get() const { return server_; }
    TServerRef Counted() const { return TServerRef(server_, true); }

private:
    TOrvelaServerSrv* server_;
    ComPtr<IOrvelaServer> hold_;
};

// Object codes of the rights lists: kind of the rights (hundreds), kind of the id (tens);
// bit 0 marks a group.
namespace rights {
constexpr int16_t User = 0x000, Group = 0x001;
constexpr int16_t Album = 0x650;
constexpr int16_t AlbumFolders = 0x150, AlbumProjects = 0x250, AlbumRoutes = 0x350, AlbumThemes = 0x450,
                  AlbumPictures = 0x550;
constexpr int16_t Folder = 0x100, FolderPictures = 0x500, Project = 0x210, Route = 0x320, Theme = 0x430,
                  Picture = 0x540;
} // namespace rights

// The key of a trustee in user and group lists: a user as the negative of its id, a group
// as its id; 0 for a trustee that is neither.
int64_t TrusteeKey(IOrvelaTrustee* Trustee);
// The user (negative key) or group a key names, looked up through the connection.
ComPtr<IOrvelaTrustee> TrusteeOfKey(const TServerRef& Server, int64_t Key);

// A collection's query over its filter: "Identifier" when given (an id above 0, else none),
// otherwise the server's list.
template <class ICollection, class IObject>
class TServerCollection : public TComObject<ICollection> {
public:
    ComPtr<IOrvelaFilter> GetFilter() override;
    ComPtr<IObject> First() override;
    ComPtr<IObject> FirstEx(int& Count) override;
    ComPtr<IObject> Next() override;

protected:
    TServerCollection(TServerRef Server, bool HonourState);
    virtual std::vector<int64_t> ListIds(const orvelasoap::BaseFilter& Filter) = 0;
    virtual ComPtr<IObject> Fetch(int64_t Id) = 0;
    void Query();

    TServerRef server_;
    ComPtr<IOrvelaFilter> filter_;
    std::deque<int64_t> ids_;
    bool honourState_;
};

class TOrvelaTrusteesSrv;

class TOrvelaAlbumsSrv : public TServerCollection<IOrvelaAlbums, IOrvelaAlbum> {
public:
    explicit TOrvelaAlbumsSrv(TServerRef Server);
    ComPtr<IOrvelaAlbums> Clone(WordBool CopySettings) override;
    ComPtr<IOrvelaAlbum> Add(const QString& Name) override;
    ComPtr<IOrvelaAlbum> AddWithIdentifier(const QString& Name, const Guid& Identifier) override;

protected:
    std::vector<int64_t> ListIds(const orvelasoap::BaseFilter& Filter) override;
    ComPtr<IOrvelaAlbum> Fetch(int64_t Id) override;
};

class TOrvelaAlbumSrv : public TComObject<IOrvelaAlbum> {
public:
    TOrvelaAlbumSrv(TServerRef Server, orvelasoap::AlbumPar Record, int LockCount);
    ~TOrvelaAlbumSrv() override;
    int GetId() override;
    Guid GetIdentifier() override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    ComPtr<IOrvelaTrustees> GetTrustees() override;
    void Delete() override;
    WordBool Lock() override;
    void Unlock() override;
    const orvelasoap::AlbumPar& Record() const { return record_; }

private:
    TServerRef server_;
    orvelasoap::AlbumPar record_;
    int locks_;
    bool deleted_ = false;
    ComPtr<TOrvelaTrusteesSrv> trustees_;
};

// A user's or group's global rights, cached until its own SetRights.
template <class I>
class TOrvelaTrustee : public TComObject<I> {
public:
    WordBool HasRights(int Rights) override;
    int GetRights() override;
    void SetRights(int Rights) override;
    WordBool HasEffectiveRights(int Rights) override;
    int GetEffectiveRights() override;

protected:
    TOrvelaTrustee(TServerRef Server, int Kind) : server_(std::move(Server)), kind_(Kind) {}
    virtual int64_t TrusteeId() const = 0;
    TServerRef server_;
    int kind_; // 0 user, 1 group
    int64_t rights_ = -1;
    int64_t effective_ = -1;
};

class TOrvelaUsersSrv : public TServerCollection<IOrvelaUsers, IOrvelaUser> {
public:
    explicit TOrvelaUsersSrv(TServerRef Server);
    ComPtr<IOrvelaUsers> Clone(WordBool CopySettings) override;
    ComPtr<IOrvelaUser> Add(const QString& LoginName, const QString& FullName, const QString& Password) override;
    ComPtr<IOrvelaUser> AddWithIdentifier(const QString& LoginName, const QString& FullName, const QString& Password,
                                          const Guid& Identifier) override;

protected:
    std::vector<int64_t> ListIds(const orvelasoap::BaseFilter& Filter) override;
    ComPtr<IOrvelaUser> Fetch(int64_t Id) override;
};

class TOrvelaUserSrv : public TOrvelaTrustee<IOrvelaUser> {
public:
    TOrvelaUserSrv(TServerRef Server, orvelasoap::UserPar Record, int LockCount = 0);
    ~TOrvelaUserSrv() override;
    int GetId() override;
    Guid GetIdentifier() override;
    TDateTime GetModified() override;
    void SetModified(TDateTime Time) override;
    WordBool GetArchiveFlag() override;
    void SetArchiveFlag(WordBool Value) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    void ResetPassword(const QString& NewPassword) override;
    void Delete() override;
    WordBool Lock() override;
    void Unlock() override;
    const orvelasoap::UserPar& Record() const { return record_; }

protected:
    int64_t TrusteeId() const override { return record_.id; }

private:
    orvelasoap::UserPar record_;
    int locks_;
    bool deleted_ = false;
};

class TOrvelaUserGroupsSrv : public TServerCollection<IOrvelaUserGroups, IOrvelaUserGroup> {
public:
    explicit TOrvelaUserGroupsSrv(TServerRef Server);
    ComPtr<IOrvelaUserGroups> Clone(WordBool CopySettings) override;
    ComPtr<IOrvelaUserGroup> Add(const QString& Name, const QString& Description) override;
    ComPtr<IOrvelaUserGroup> AddWithIdentifier(const QString& Name, const QString& Description,
                                               const Guid& Identifier) override;

protected:
    std::vector<int64_t> ListIds(const orvelasoap::BaseFilter& Filter) override;
    ComPtr<IOrvelaUserGroup> Fetch(int64_t Id) override;
};

class TOrvelaUserGroupSrv : public TOrvelaTrustee<IOrvelaUserGroup> {
public:
    TOrvelaUserGroupSrv(TServerRef Server, orvelasoap::GroupPar Record, int LockCount);
    ~TOrvelaUserGroupSrv() override;
    int GetId() override;
    Guid GetIdentifier() override;
    TDateTime GetModified() override;
    void SetModified(TDateTime Time) override;
    WordBool GetArchiveFlag() override;
    void SetArchiveFlag(WordBool Value) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    int GetMemberCount() override;
    ComPtr<IOrvelaTrustee> GetMember(int Index) override;
    void Delete() override;
    WordBool Lock() override;
    void Unlock() override;
    int IndexOfMember(IOrvelaTrustee* Trustee) override;
    void AddMember(IOrvelaTrustee* Trustee) override;
    void RemoveMember(IOrvelaTrustee* Trustee) override;
    void ClearMembers() override;
    const orvelasoap::GroupPar& Record() const { return record_; }

protected:
    int64_t TrusteeId() const override { return record_.id; }

private:
    void LoadMembers();
    QString UniqueName(const QString& Name);

    orvelasoap::GroupPar record_;
    int locks_;
    bool deleted_ = false;
    std::vector<int64_t> members_; // keys, ascending
    bool membersLoaded_ = false;
};

// The rights list of one object: the groups with rights on it, then the users.
class TOrvelaTrusteesSrv : public TComObject<IOrvelaTrustees> {
public:
    // Loads the lists; raises what the server raises.
    TOrvelaTrusteesSrv(TServerRef Server, int64_t ObjectId, int16_t ObjectCode);
    int GetCount() override;
    ComPtr<IOrvelaTrustee> GetTrustee(int Index) override;
    int IndexOf(IOrvelaTrustee* Trustee) override;
    WordBool HasRights(IOrvelaTrustee* Trustee, int Rights) override;
    int GetRights(IOrvelaTrustee* Trustee) override;
    void SetRights(IOrvelaTrustee* Trustee, int Rights) override;
    void RemoveRights(IOrvelaTrustee* Trustee) override;
    WordBool HasEffectiveRights(IOrvelaTrustee* Trustee, int Rights) override;
    int GetEffectiveRights(IOrvelaTrustee* Trustee) override;

private:
    void Load();
    // The key's position; raises the list's index error when it has none.
    int Position(int64_t Key) const;
    int16_t CodeOf(int64_t Key) const { return int16_t(code_ + (Key > 0 ? 1 : 0)); }

    TServerRef server_;
    int64_t objectId_;
    int16_t code_;
    std::vector<int64_t> keys_;
    std::vector<int64_t> rights_; // -1: not fetched yet
    std::map<int64_t, int32_t> effective_;
};

} // namespace orvelasrv
