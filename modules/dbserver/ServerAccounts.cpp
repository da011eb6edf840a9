/*
 * Presents the server's albums, users, groups and rights lists as model objects backed by remote
 * service calls. A collection turns its filter into a queue of ids and fetches one record for each
 * step; the object made from it answers reads from that record and sends changes to the server
 * before it updates the record. Calls go through the server object's Run, which is often entered
 * again from inside itself. Edits are bracketed by a counted lock, whose first level refreshes an
 * outdated record. Users and groups share one signed key, negative for users, wherever a list
 * mixes them.
 */
#include "modules/dbserver/ServerAccounts.h"

#include "common/base/XTextHelpers.h"
#include "model/OrvelaErrors.h"
#include "model/OrvelaOptions.h"
#include "modules/dbserver/ServerConnection.h"
#include "modules/dbserver/ServerConversions.h"

#include <algorithm>

namespace orvelasrv {

using namespace orvelasoap;

namespace {

int64_t Session(const TServerRef& S) { return S->SessionId(); }

// Empty or unreadable text gives the default Guid instead of an error, so reading an identifier
// does not fail on a bad record.
Guid GuidOf(const QString& Text)
{
    if (Text.isEmpty())
        return Guid();
    const std::optional<Guid> g = Guid::Parse(Text);
    return g ? *g : Guid();
}

// "changed": the server's time later than the held one by a second or more.
bool ChangedSince(const SoapDateTime& Server, const SoapDateTime& Held)
{
    // Without a server time there is nothing to compare, and the held record is kept.
    if (!Server)
        return false;
    // A record that never had a time counts as outdated, so it is read again.
    if (!Held)
        return true;
    return CompareDateTimes(*Server, *Held) > 0;
}

[[noreturn]] void RaiseIndexError(int Index)
{
    throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

} // namespace

// With Counted the ref also holds a reference on the server object and keeps it alive. Without it
// only the plain pointer is kept, and the server has to outlive the ref. Objects handed out to
// callers are therefore built from server_.Counted().
TServerRef::TServerRef(TOrvelaServerSrv* Server, bool Counted) : server_(Server)
{
    if (Counted)
        hold_ = ComPtr<IOrvelaServer>(Server);
}

// Folds users and groups, whose ids may coincide, into one number: user 5 becomes -5 and group 5
// stays 5. Null, or an object that is neither, gives 0, which callers treat as no trustee.
int64_t TrusteeKey(IOrvelaTrustee* Trustee)
{
    if (!Trustee)
        return 0;
    const ComPtr<IOrvelaTrustee> t(Trustee);
    if (const ComPtr<IOrvelaUser> u = t.As<IOrvelaUser>())
        return -int64_t(u->GetId());
    if (const ComPtr<IOrvelaUserGroup> g = t.As<IOrvelaUserGroup>())
        return g->GetId();
    return 0;
}

// The reverse of TrusteeKey: -5 looks up user 5, and 5 looks up group 5. Key 0 takes the group
// branch and comes back empty, because Query accepts only ids above zero.
ComPtr<IOrvelaTrustee> TrusteeOfKey(const TServerRef& Server, int64_t Key)
{
    if (Key < 0) {
        // A fresh clone is used because the lookup sets a filter and restarts the queue, which
        // would disturb whoever is walking the shared collection.
        const ComPtr<IOrvelaUsers> users = Server->GetUsers()->Clone(WordFalse);
        users->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(-Key));
        return ComPtr<IOrvelaTrustee>(users->First().Get());
    }
    const ComPtr<IOrvelaUserGroups> groups = Server->GetUserGroups()->Clone(WordFalse);
    groups->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(Key));
    return ComPtr<IOrvelaTrustee>(groups->First().Get());
}

// ---------------------------------------------------------------------------------------
// Collections

template <class C, class O>
TServerCollection<C, O>::TServerCollection(TServerRef Server, bool HonourState)
    : server_(std::move(Server)), filter_(TOrvelaFilter::Create().Get()), honourState_(HonourState)
{
}

// Hands out the live filter. A changed condition takes effect at the next First or FirstEx, since
// the ids already queued are not selected again.
template <class C, class O>
ComPtr<IOrvelaFilter> TServerCollection<C, O>::GetFilter()
{
    return filter_;
}

// Starts a new walk by refilling the id queue. Without an Identifier in the filter the server
// selects the ids; with one, that id alone is queued, and neither the server nor the other
// conditions are consulted.
template <class C, class O>
void TServerCollection<C, O>::Query()
{
    ids_.clear();
    const Variant id = filter_->GetProperty(QStringLiteral("Identifier"));
    if (id.IsEmpty()) {
        const std::vector<int64_t> ids = ListIds(FilterToBaseFilter(filter_.Get()));
        // The queue takes Null, zero and negative identifiers as matching nothing and stays empty
        // for them.
        ids_.assign(ids.begin(), ids.end());
    } else if (!id.IsNull() && id.AsInt64() > 0) {
        ids_.push_back(id.AsInt64());
    }
}

template <class C, class O>
ComPtr<O> TServerCollection<C, O>::First()
{
    // Next enters Run again inside this Run, so Run has to allow nesting.
    return server_->Run([&] {
        Query();
        return Next();
    });
}

template <class C, class O>
ComPtr<O> TServerCollection<C, O>::FirstEx(int& Count)
{
    return server_->Run([&] {
        Query();
        // Taken before Next removes the first id, so the count includes the object returned here.
        // With an Identifier filter it is 1 even though the server has not yet been asked for that
        // record.
        Count = int(ids_.size());
        return Next();
    });
}

template <class C, class O>
ComPtr<O> TServerCollection<C, O>::Next()
{
    return server_->Run([&]() -> ComPtr<O> {
        // Users and groups are built with honourState_ set, and a filter state of 2 ends their
        // walk early, with the remaining ids still queued. Albums ignore the state.
        if (ids_.empty() || (honourState_ && filter_->GetState() == 2))
            return {};
        // The id leaves the queue only after its record has arrived; if Fetch throws, the
        // following Next tries the same id again.
        ComPtr<O> o = Fetch(ids_.front());
        ids_.pop_front();
        return o;
    });
}

// ---------------------------------------------------------------------------------------
// Albums

TOrvelaAlbumsSrv::TOrvelaAlbumsSrv(TServerRef Server) : TServerCollection(std::move(Server), false) {}

// The clone gets a filter and a queue of its own. CopySettings copies the filter but not the
// position, so a walk of the clone begins with First.
ComPtr<IOrvelaAlbums> TOrvelaAlbumsSrv::Clone(WordBool CopySettings)
{
    ComPtr<TOrvelaAlbumsSrv> c(new TOrvelaAlbumsSrv(server_.Counted()));
    if (IsTrue(CopySettings))
        c->filter_->Assign(filter_.Get());
    return ComPtr<IOrvelaAlbums>(c.Get());
}

std::vector<int64_t> TOrvelaAlbumsSrv::ListIds(const BaseFilter& Filter)
{
    return server_->Services().Albums().listIds(Session(server_), Filter);
}

// A fetched album starts with no lock, unlike one just created.
ComPtr<IOrvelaAlbum> TOrvelaAlbumsSrv::Fetch(int64_t Id)
{
    return ComPtr<IOrvelaAlbum>(
        new TOrvelaAlbumSrv(server_.Counted(), server_->Services().Albums().getById(Session(server_), Id), 0));
}

ComPtr<IOrvelaAlbum> TOrvelaAlbumsSrv::Add(const QString& Name)
{
    return AddWithIdentifier(Name, Guid::Create());
}

// The new object starts with a lock count of 1, so the creator can go on editing at once and one
// Unlock, or the destructor, sends the matching unlock.
ComPtr<IOrvelaAlbum> TOrvelaAlbumsSrv::AddWithIdentifier(const QString& Name, const Guid& Identifier)
{
    return server_->Run([&] {
        AlbumPar r = server_->Services().Albums().create(Session(server_), Name, Identifier.ToString());
        return ComPtr<IOrvelaAlbum>(new TOrvelaAlbumSrv(server_.Counted(), std::move(r), 1));
    });
}

TOrvelaAlbumSrv::TOrvelaAlbumSrv(TServerRef Server, AlbumPar Record, int LockCount)
    : server_(std::move(Server)), record_(std::move(Record)), locks_(LockCount)
{
}

// Gives back a lock the holder did not release. One call is enough at any depth, because nested
// locks were counted here and the server was locked once. Errors are swallowed, since an exception
// leaving a destructor would end the program.
TOrvelaAlbumSrv::~TOrvelaAlbumSrv()
{
    if (locks_ > 0)
        try {
            server_->Services().Albums().unlock(Session(server_), record_.id);
        } catch (...) {
        }
}

int TOrvelaAlbumSrv::GetId() { return int(record_.id); }
Guid TOrvelaAlbumSrv::GetIdentifier() { return GuidOf(record_.uuid); }

// Answers from the held record without a server call. NormalizeName comes first because the
// comparisons are against upper-case names; an unknown name raises.
Variant TOrvelaAlbumSrv::GetAttribute(const QString& Name)
{
    return server_->Run([&] {
        const QString n = NormalizeName(Name);
        if (n == u"NAME")
            return Variant(record_.name);
        if (n == u"DESCRIPTION")
            return Variant(record_.description);
        RaiseInvalidAttributeName(n);
    });
}

void TOrvelaAlbumSrv::SetAttribute(const QString& Name, const Variant& Value)
{
    server_->Run([&] {
        const QString n = NormalizeName(Name);
        const QString v = VariantToSoapText(Value);
        if (n == u"NAME") {
            // The rename call carries name and description together, so the one that does not
            // change is sent along from the record. The record is updated afterwards, and so keeps
            // its old value if the server refuses.
            server_->Services().Albums().rename(Session(server_), record_.id, v, record_.description);
            record_.name = v;
        } else if (n == u"DESCRIPTION") {
            server_->Services().Albums().rename(Session(server_), record_.id, record_.name, v);
            record_.description = v;
        } else {
            RaiseInvalidAttributeName(n);
        }
    });
}

ComPtr<IOrvelaTrustees> TOrvelaAlbumSrv::GetTrustees()
{
    return server_->Run([&] {
        // Made at the first request and then kept: later callers get the same list object, along
        // with the rights it has already cached.
        if (!trustees_)
            trustees_ = ComPtr<TOrvelaTrusteesSrv>(new TOrvelaTrusteesSrv(server_.Counted(), record_.id, rights::Album));
        return ComPtr<IOrvelaTrustees>(trustees_.Get());
    });
}

void TOrvelaAlbumSrv::Delete()
{
    server_->Run([&] {
        server_->Services().Albums().delete_(Session(server_), record_.id);
        // With the count at zero neither Unlock nor the destructor sends an unlock for an album
        // that no longer exists. This follows the server call, so a failed delete leaves the lock
        // to be released as usual.
        locks_ = 0;
        deleted_ = true;
        record_ = AlbumPar{};
    });
}

// Takes the server lock at the first level and only counts the further ones. The result tells
// whether the record was replaced by a newer one. With a held time of 10:00:00 and a server time
// of 10:00:05, the first Lock reads the album again and returns true; a second Lock raises the
// count to 2 and returns false.
WordBool TOrvelaAlbumSrv::Lock()
{
    return server_->Run([&] {
        if (locks_ > 0) {
            ++locks_;
            return WordFalse;
        }
        const SoapDateTime t = server_->Services().Albums().lock(Session(server_), record_.id);
        const bool changed = ChangedSince(t, record_.modified);
        // The record is refreshed under the lock, so the edits that follow, which send back
        // unchanged fields too, start from the server's present values.
        if (changed)
            record_ = server_->Services().Albums().getById(Session(server_), record_.id);
        ++locks_;
        return ToWordBool(changed);
    });
}

void TOrvelaAlbumSrv::Unlock()
{
    server_->Run([&] {
        // An Unlock without a matching Lock is ignored, which also covers a deleted album.
        if (locks_ <= 0)
            return;
        // Only the outermost level reaches the server. The time it returns is kept, so the
        // holder's own edits do not look like a foreign change at the next Lock.
        if (--locks_ == 0)
            record_.modified = server_->Services().Albums().unlock(Session(server_), record_.id);
    });
}

// ---------------------------------------------------------------------------------------
// Trustees

template <class I>
int TOrvelaTrustee<I>::GetRights()
{
    return server_->Run([&] {
        // A negative value means not fetched yet. The cast through uint32_t keeps a mask with its
        // top bit set from looking like that marker: a returned -1 is stored as 4294967295. The
        // field has to be wider than 32 bits for this to hold.
        if (rights_ < 0)
            rights_ = uint32_t(server_->Services().Trustees().getRights(Session(server_), TrusteeId(), 0, int16_t(kind_)));
        return int(uint32_t(rights_));
    });
}

// Sets the trustee's rights under object id 0, so not those on one particular album; these are
// kept by the rights list of the object.
template <class I>
void TOrvelaTrustee<I>::SetRights(int Rights)
{
    server_->Run([&] {
        // The cached value is dropped before the call, so that even after a failure the next
        // GetRights asks the server what is in force.
        rights_ = -1;
        server_->Services().Trustees().setRights(Session(server_), TrusteeId(), 0, int16_t(kind_), Rights);
    });
}

template <class I>
int TOrvelaTrustee<I>::GetEffectiveRights()
{
    return server_->Run([&] {
        // Cached in the same way as the assigned rights, with a negative value for not fetched.
        if (effective_ < 0)
            effective_ =
                uint32_t(server_->Services().Trustees().effectiveRights(Session(server_), TrusteeId(), 0, int16_t(kind_)));
        return int(uint32_t(effective_));
    });
}

// True only if every requested bit is present. With rights 5, asking for 4 succeeds, but asking
// for 6 gives 5 & 6 = 4 and fails; asking for 0 always succeeds.
template <class I>
WordBool TOrvelaTrustee<I>::HasRights(int Rights)
{
    return ToWordBool((GetRights() & Rights) == Rights);
}

template <class I>
WordBool TOrvelaTrustee<I>::HasEffectiveRights(int Rights)
{
    return ToWordBool((GetEffectiveRights() & Rights) == Rights);
}

// The member bodies stand in this source file, so both variants are instantiated here for other
// sources to link against.
template class TOrvelaTrustee<IOrvelaUser>;
template class TOrvelaTrustee<IOrvelaUserGroup>;

// ---------------------------------------------------------------------------------------
// Users

TOrvelaUsersSrv::TOrvelaUsersSrv(TServerRef Server) : TServerCollection(std::move(Server), true) {}

// As with albums, the filter can be copied but the position in the walk is not.
ComPtr<IOrvelaUsers> TOrvelaUsersSrv::Clone(WordBool CopySettings)
{
    ComPtr<TOrvelaUsersSrv> c(new TOrvelaUsersSrv(server_.Counted()));
    if (IsTrue(CopySettings))
        c->filter_->Assign(filter_.Get());
    return ComPtr<IOrvelaUsers>(c.Get());
}

std::vector<int64_t> TOrvelaUsersSrv::ListIds(const BaseFilter& Filter)
{
    return server_->Services().Users().listIds(Session(server_), Filter);
}

ComPtr<IOrvelaUser> TOrvelaUsersSrv::Fetch(int64_t Id)
{
    return ComPtr<IOrvelaUser>(
        new TOrvelaUserSrv(server_.Counted(), server_->Services().Users().getById(Session(server_), Id), 0));
}

ComPtr<IOrvelaUser> TOrvelaUsersSrv::Add(const QString& LoginName, const QString& FullName, const QString& Password)
{
    return AddWithIdentifier(LoginName, FullName, Password, Guid::Create());
}

// Creates the account and returns it with one lock held, to be released by Unlock or the
// destructor.
ComPtr<IOrvelaUser> TOrvelaUsersSrv::AddWithIdentifier(const QString& LoginName, const QString& FullName,
                                                       const QString& Password, const Guid& Identifier)
{
    return server_->Run([&] {
        UsersServiceIF& users = server_->Services().Users();
        UserPar r = users.create(Session(server_), LoginName, Password, Identifier.ToString());
        ComPtr<TOrvelaUserSrv> u(new TOrvelaUserSrv(server_.Counted(), std::move(r), 1));
        // The create call takes no full name, so a given one follows as a separate change through
        // SetAttribute, which also brings the held record up to date.
        if (!FullName.isEmpty())
            u->SetAttribute(QStringLiteral("FULLNAME"), Variant(FullName));
        return ComPtr<IOrvelaUser>(u.Get());
    });
}

TOrvelaUserSrv::TOrvelaUserSrv(TServerRef Server, UserPar Record, int LockCount)
    : TOrvelaTrustee(std::move(Server), 0), record_(std::move(Record)), locks_(LockCount)
{
}

// Releases the single server lock behind any number of nested ones; nothing may be thrown from
// here.
TOrvelaUserSrv::~TOrvelaUserSrv()
{
    if (locks_ > 0)
        try {
            server_->Services().Users().unlock(Session(server_), record_.id);
        } catch (...) {
        }
}

int TOrvelaUserSrv::GetId() { return int(record_.id); }
Guid TOrvelaUserSrv::GetIdentifier() { return GuidOf(record_.uuid); }
// A record without a time reads as 0.
TDateTime TOrvelaUserSrv::GetModified() { return record_.modified.value_or(0); }
WordBool TOrvelaUserSrv::GetArchiveFlag() { return WordBool(record_.flags); }

void TOrvelaUserSrv::SetModified(TDateTime Time)
{
    server_->Run([&] {
        // The service sets time and archive mark in one call, so the mark is repeated from the
        // record to keep it unchanged.
        server_->Services().Users().setModified(Session(server_), record_.id, Time, (record_.flags & 1) != 0);
        record_.modified = Time;
    });
}

void TOrvelaUserSrv::SetArchiveFlag(WordBool Value)
{
    server_->Run([&] {
        // The counterpart of SetModified: the held time is sent again with the new mark. Only the
        // lowest bit counts for the server, so 1 and -1 both set it, while the record keeps the
        // value as given.
        server_->Services().Users().setModified(Session(server_), record_.id, record_.modified, (Value & 1) != 0);
        record_.flags = Value;
    });
}

Variant TOrvelaUserSrv::GetAttribute(const QString& Name)
{
    return server_->Run([&] {
        const QString n = NormalizeName(Name);
        if (n == u"LOGINNAME")
            return Variant(record_.login);
        if (n == u"FULLNAME")
            return Variant(record_.name);
        if (n == u"DESCRIPTION")
            return Variant(record_.description);
        if (n == u"POOLTYPE")
            return Variant(int32_t(record_.poolType));
        RaiseInvalidAttributeName(n);
    });
}

// Each name leads to its own service call, and the value is converted inside the branch because
// the pool type is a number and the others are text. An unknown name raises before anything is
// sent.
void TOrvelaUserSrv::SetAttribute(const QString& Name, const Variant& Value)
{
    server_->Run([&] {
        const QString n = NormalizeName(Name);
        UsersServiceIF& users = server_->Services().Users();
        if (n == u"FULLNAME") {
            const QString v = VariantToSoapText(Value);
            // The rename replaces full name and description together, so the held description goes
            // along unchanged.
            users.rename(Session(server_), record_.id, v, record_.description);
            record_.name = v;
        } else if (n == u"DESCRIPTION") {
            const QString v = VariantToSoapText(Value);
            users.rename(Session(server_), record_.id, record_.name, v);
            record_.description = v;
        } else if (n == u"POOLTYPE") {
            const auto v = int32_t(VariantToSoapInteger(Value));
            users.setPoolType(Session(server_), record_.id, v);
            record_.poolType = v;
        } else {
            // The login name is the account's key and stays as the server made it.
            RaiseInvalidAttributeName(n);
        }
    });
}

void TOrvelaUserSrv::ResetPassword(const QString& NewPassword)
{
    server_->Run([&] { server_->Services().Users().resetPassword(Session(server_), record_.id, NewPassword); });
}

void TOrvelaUserSrv::Delete()
{
    server_->Run([&] {
        server_->Services().Users().delete_(Session(server_), record_.id);
        // Keeps the destructor from unlocking an account that has been deleted.
        locks_ = 0;
        deleted_ = true;
        record_ = UserPar{};
    });
}

// Counts nested locks as the album's Lock does, and returns true only when the first level found a
// newer record and read it.
WordBool TOrvelaUserSrv::Lock()
{
    return server_->Run([&] {
        if (locks_ > 0) {
            ++locks_;
            return WordFalse;
        }
        const SoapDateTime t = server_->Services().Users().lock(Session(server_), record_.id);
        const bool changed = ChangedSince(t, record_.modified);
        if (changed)
            record_ = server_->Services().Users().getById(Session(server_), record_.id);
        ++locks_;
        return ToWordBool(changed);
    });
}

void TOrvelaUserSrv::Unlock()
{
    server_->Run([&] {
        if (locks_ <= 0)
            return;
        // The new time is stored to keep the holder's own changes from causing a reload at the
        // next Lock.
        if (--locks_ == 0)
            record_.modified = server_->Services().Users().unlock(Session(server_), record_.id);
    });
}

// ---------------------------------------------------------------------------------------
// Groups

TOrvelaUserGroupsSrv::TOrvelaUserGroupsSrv(TServerRef Server) : TServerCollection(std::move(Server), true) {}

ComPtr<IOrvelaUserGroups> TOrvelaUserGroupsSrv::Clone(WordBool CopySettings)
{
    ComPtr<TOrvelaUserGroupsSrv> c(new TOrvelaUserGroupsSrv(server_.Counted()));
    if (IsTrue(CopySettings))
        c->filter_->Assign(filter_.Get());
    return ComPtr<IOrvelaUserGroups>(c.Get());
}

std::vector<int64_t> TOrvelaUserGroupsSrv::ListIds(const BaseFilter& Filter)
{
    return server_->Services().Groups().listIds(Session(server_), Filter);
}

ComPtr<IOrvelaUserGroup> TOrvelaUserGroupsSrv::Fetch(int64_t Id)
{
    return ComPtr<IOrvelaUserGroup>(
        new TOrvelaUserGroupSrv(server_.Counted(), server_->Services().Groups().getById(Session(server_), Id), 0));
}

ComPtr<IOrvelaUserGroup> TOrvelaUserGroupsSrv::Add(const QString& Name, const QString& Description)
{
    return AddWithIdentifier(Name, Description, Guid::Create());
}

// Returns the group with one lock held. The description is not part of the create call and follows
// through SetAttribute when it is not empty.
ComPtr<IOrvelaUserGroup> TOrvelaUserGroupsSrv::AddWithIdentifier(const QString& Name, const QString& Description,
                                                                 const Guid& Identifier)
{
    return server_->Run([&] {
        GroupPar r = server_->Services().Groups().create(Session(server_), Name, Identifier.ToString());
        ComPtr<TOrvelaUserGroupSrv> g(new TOrvelaUserGroupSrv(server_.Counted(), std::move(r), 1));
        if (!Description.isEmpty())
            g->SetAttribute(QStringLiteral("DESCRIPTION"), Variant(Description));
        return ComPtr<IOrvelaUserGroup>(g.Get());
    });
}

TOrvelaUserGroupSrv::TOrvelaUserGroupSrv(TServerRef Server, GroupPar Record, int LockCount)
    : TOrvelaTrustee(std::move(Server), 1), record_(std::move(Record)), locks_(LockCount)
{
}

TOrvelaUserGroupSrv::~TOrvelaUserGroupSrv()
{
    if (locks_ > 0)
        try {
            server_->Services().Groups().unlock(Session(server_), record_.id);
        } catch (...) {
        }
}

int TOrvelaUserGroupSrv::GetId() { return int(record_.id); }
Guid TOrvelaUserGroupSrv::GetIdentifier() { return GuidOf(record_.uuid); }
TDateTime TOrvelaUserGroupSrv::GetModified() { return record_.modified.value_or(0); }
WordBool TOrvelaUserGroupSrv::GetArchiveFlag() { return WordBool(record_.flags); }

void TOrvelaUserGroupSrv::SetModified(TDateTime Time)
{
    server_->Run([&] {
        // Time and archive mark travel together here too, so each setter repeats the other's held
        // value.
        server_->Services().Groups().setModified(Session(server_), record_.id, Time, (record_.flags & 1) != 0);
        record_.modified = Time;
    });
}

void TOrvelaUserGroupSrv::SetArchiveFlag(WordBool Value)
{
    server_->Run([&] {
        server_->Services().Groups().setModified(Session(server_), record_.id, record_.modified, (Value & 1) != 0);
        record_.flags = Value;
    });
}

Variant TOrvelaUserGroupSrv::GetAttribute(const QString& Name)
{
    return server_->Run([&] {
        const QString n = NormalizeName(Name);
        if (n == u"NAME")
            return Variant(record_.name);
        if (n == u"DESCRIPTION")
            return Variant(record_.description);
        RaiseInvalidAttributeName(n);
    });
}

// The group's own id is passed along with the shared collection. The pointer to that collection
// stays valid because the temporary holding it lives until the call ends.
QString TOrvelaUserGroupSrv::UniqueName(const QString& Name)
{
    return MakeUniqueName(server_->GetUserGroups().Get(), Name, GetId());
}

void TOrvelaUserGroupSrv::SetAttribute(const QString& Name, const Variant& Value)
{
    server_->Run([&] {
        const QString n = NormalizeName(Name);
        GroupsServiceIF& groups = server_->Services().Groups();
        QString v = VariantToSoapText(Value);
        if (n == u"NAME") {
            // An empty name is sent as it is; any other first goes through UniqueName.
            if (!v.isEmpty())
                v = UniqueName(v);
            groups.rename(Session(server_), record_.id, v, record_.description);
            // The record takes the name actually sent, so reading NAME back may give a different
            // text from the one that was set.
            record_.name = v;
        } else if (n == u"DESCRIPTION") {
            groups.rename(Session(server_), record_.id, record_.name, v);
            record_.description = v;
        } else {
            RaiseInvalidAttributeName(n);
        }
    });
}

// Merges the direct users and the subgroups into one sorted list of keys without duplicates. Users
// 3 and 7 with subgroup 2 give -3, -7, 2 and, once sorted, -7, -3, 2: users come first, highest id
// leading, and index 0 is user 7. It has no Run of its own, so callers wrap it.
void TOrvelaUserGroupSrv::LoadMembers()
{
    GroupsServiceIF& groups = server_->Services().Groups();
    std::vector<int64_t> keys;
    for (const int64_t u : groups.getMembers(Session(server_), record_.id))
        keys.push_back(-u);
    for (const int64_t g : groups.getSubgroups(Session(server_), record_.id))
        keys.push_back(g);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The list is replaced only after both calls have succeeded; a failure leaves the previous
    // members in place.
    members_ = std::move(keys);
    membersLoaded_ = true;
}

int TOrvelaUserGroupSrv::GetMemberCount()
{
    return server_->Run([&] {
        // The members are read at the first need and then kept, so changes made elsewhere do not
        // show until this object reloads them.
        if (!membersLoaded_)
            LoadMembers();
        return int(members_.size());
    });
}

ComPtr<IOrvelaTrustee> TOrvelaUserGroupSrv::GetMember(int Index)
{
    return server_->Run([&] {
        if (!membersLoaded_)
            LoadMembers();
        if (Index < 0 || size_t(Index) >= members_.size())
            RaiseIndexError(Index);
        // The list holds keys alone, so each request looks the user or group up on the server
        // again.
        return TrusteeOfKey(server_, members_[size_t(Index)]);
    });
}

int TOrvelaUserGroupSrv::IndexOfMember(IOrvelaTrustee* Trustee)
{
    return server_->Run([&] {
        if (!membersLoaded_)
            LoadMembers();
        const int64_t key = TrusteeKey(Trustee);
        const auto it = std::find(members_.begin(), members_.end(), key);
        // Returns -1 for a trustee that is not a direct member and for key 0. The index stays
        // valid only until the list is loaded again, since sorting may move entries.
        return key == 0 || it == members_.end() ? -1 : int(it - members_.begin());
    });
}

void TOrvelaUserGroupSrv::AddMember(IOrvelaTrustee* Trustee)
{
    server_->Run([&] {
        const int64_t key = TrusteeKey(Trustee);
        // The sign of the key selects the call: positive for a subgroup, negative for a user,
        // whose real id is -key. Key 0 changes nothing on the server.
        if (key > 0)
            server_->Services().Groups().addSubgroup(Session(server_), record_.id, key);
        else if (key < 0)
            server_->Services().Groups().addMember(Session(server_), record_.id, -key);
        // Reading the list back, instead of inserting the key here, keeps the order and uniqueness
        // that the member indexes rely on.
        LoadMembers();
    });
}

// Mirrors AddMember, with the same choice by sign, and reloads because later indexes move down.
void TOrvelaUserGroupSrv::RemoveMember(IOrvelaTrustee* Trustee)
{
    server_->Run([&] {
        const int64_t key = TrusteeKey(Trustee);
        if (key > 0)
            server_->Services().Groups().removeSubgroup(Session(server_), record_.id, key);
        else if (key < 0)
            server_->Services().Groups().removeMember(Session(server_), record_.id, -key);
        LoadMembers();
    });
}

void TOrvelaUserGroupSrv::ClearMembers()
{
    server_->Run([&] {
        // Subgroups and users are separate relations on the server, so emptying the group takes
        // two calls.
        server_->Services().Groups().removeAllSubgroups(Session(server_), record_.id);
        server_->Services().Groups().removeAllMembers(Session(server_), record_.id);
        LoadMembers();
    });
}

void TOrvelaUserGroupSrv::Delete()
{
    server_->Run([&] {
        server_->Services().Groups().delete_(Session(server_), record_.id);
        // No unlock may follow for a deleted group, neither from Unlock nor from the destructor.
        locks_ = 0;
        deleted_ = true;
        record_ = GroupPar{};
        members_.clear();
    });
}

// Follows the same counting as albums and users. A newer server time replaces the record but not
// the member list, which stays as it was loaded.
WordBool TOrvelaUserGroupSrv::Lock()
{
    return server_->Run([&] {
        if (locks_ > 0) {
            ++locks_;
            return WordFalse;
        }
        const SoapDateTime t = server_->Services().Groups().lock(Session(server_), record_.id);
        const bool changed = ChangedSince(t, record_.modified);
        if (changed)
            record_ = server_->Services().Groups().getById(Session(server_), record_.id);
        ++locks_;
        return ToWordBool(changed);
    });
}

void TOrvelaUserGroupSrv::Unlock()
{
    server_->Run([&] {
        if (locks_ <= 0)
            return;
        // Inner levels just lower the count; the last one unlocks on the server and takes over its
        // time.
        if (--locks_ == 0)
            record_.modified = server_->Services().Groups().unlock(Session(server_), record_.id);
    });
}

// ---------------------------------------------------------------------------------------
// Rights list of one object

TOrvelaTrusteesSrv::TOrvelaTrusteesSrv(TServerRef Server, int64_t ObjectId, int16_t ObjectCode)
    : server_(std::move(Server)), objectId_(ObjectId), code_(ObjectCode)
{
    // The list is filled at once, so GetCount and IndexOf can answer without a server call;
    // building the object fails if the server cannot be read.
    Load();
}

// Reads who has rights on the object, groups first and then users, in the order the server gives
// them. ObjectCode stands for users and the next code for groups: with code 10, groups are asked
// for under 11.
void TOrvelaTrusteesSrv::Load()
{
    TrusteesServiceIF& t = server_->Services().Trustees();
    keys_.clear();
    for (const int64_t g : t.assignedTrustees(Session(server_), objectId_, int16_t(code_ + 1)))
        keys_.push_back(g);
    for (const int64_t u : t.assignedTrustees(Session(server_), objectId_, code_))
        keys_.push_back(-u);
    // rights_ runs parallel to keys_, with -1 for not fetched, so it is sized after the keys are
    // complete. Effective rights are forgotten as well, because a reload follows each change of
    // rights.
    rights_.assign(keys_.size(), -1);
    effective_.clear();
}

// Raises for key 0 or a trustee not in the list, where IndexOf would return -1; the result can
// therefore be used as an index unchecked.
int TOrvelaTrusteesSrv::Position(int64_t Key) const
{
    const auto it = Key == 0 ? keys_.end() : std::find(keys_.begin(), keys_.end(), Key);
    if (it == keys_.end())
        RaiseIndexError(-1);
    return int(it - keys_.begin());
}

int TOrvelaTrusteesSrv::GetCount() { return int(keys_.size()); }

ComPtr<IOrvelaTrustee> TOrvelaTrusteesSrv::GetTrustee(int Index)
{
    return server_->Run([&] {
        if (Index < 0 || size_t(Index) >= keys_.size())
            RaiseIndexError(Index);
        return TrusteeOfKey(server_, keys_[size_t(Index)]);
    });
}

int TOrvelaTrusteesSrv::IndexOf(IOrvelaTrustee* Trustee)
{
    const int64_t key = TrusteeKey(Trustee);
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    return key == 0 || it == keys_.end() ? -1 : int(it - keys_.begin());
}

// Answers only for trustees in the list; another one raises through Position. The rights are
// fetched at the first request for each entry and kept until the next Load.
int TOrvelaTrusteesSrv::GetRights(IOrvelaTrustee* Trustee)
{
    return server_->Run([&] {
        const int64_t key = TrusteeKey(Trustee);
        const size_t at = size_t(Position(key));
        // The service wants a positive id, so a user's key is negated and CodeOf supplies the
        // matching code. The cast through uint32_t keeps a mask with its top bit set distinct from
        // the -1 marker.
        if (rights_[at] < 0)
            rights_[at] = uint32_t(server_->Services().Trustees().getRights(Session(server_), key < 0 ? -key : key,
                                                                            objectId_, CodeOf(key)));
        return int(uint32_t(rights_[at]));
    });
}

WordBool TOrvelaTrusteesSrv::HasRights(IOrvelaTrustee* Trustee, int Rights)
{
    return ToWordBool((GetRights(Trustee) & Rights) == Rights);
}

// The trustee need not be in the list yet. The reload afterwards adds a new one and drops the
// cached rights, so indexes taken before the call may no longer fit.
void TOrvelaTrusteesSrv::SetRights(IOrvelaTrustee* Trustee, int Rights)
{
    server_->Run([&] {
        const int64_t key = TrusteeKey(Trustee);
        // Key 0 is refused before the call, as no server id could be formed from it.
        if (key == 0)
            throw Exception(QStringLiteral("The trustee is neither a user nor a group."));
        server_->Services().Trustees().setRights(Session(server_), key < 0 ? -key : key, objectId_, CodeOf(key), Rights);
        Load();
    });
}

void TOrvelaTrusteesSrv::RemoveRights(IOrvelaTrustee* Trustee)
{
    server_->Run([&] {
        const int64_t key = TrusteeKey(Trustee);
        if (key == 0)
            throw Exception(QStringLiteral("The trustee is neither a user nor a group."));
        server_->Services().Trustees().removeRights(Session(server_), key < 0 ? -key : key, objectId_, CodeOf(key));
        Load();
    });
}

// Unlike GetRights, this also works for a user or group without an entry in the list.
int TOrvelaTrusteesSrv::GetEffectiveRights(IOrvelaTrustee* Trustee)
{
    return server_->Run([&] {
        const int64_t key = TrusteeKey(Trustee);
        if (key == 0)
            throw Exception(QStringLiteral("The trustee is neither a user nor a group."));
        // Kept in a map by key, not by position, as the trustee may have no position. Presence in
        // the map marks a known value, so rights of 0 or a negative mask are cached like any
        // other.
        const auto it = effective_.find(key);
        if (it != effective_.end())
            return int(it->second);
        const int32_t r =
            server_->Services().Trustees().effectiveRights(Session(server_), key < 0 ? -key : key, objectId_, CodeOf(key));
        effective_[key] = r;
        return int(r);
    });
}

// All requested bits must be present, and a list entry is not required.
WordBool TOrvelaTrusteesSrv::HasEffectiveRights(IOrvelaTrustee* Trustee, int Rights)
{
    return ToWordBool((GetEffectiveRights(Trustee) & Rights) == Rights);
}

} // namespace orvelasrv
