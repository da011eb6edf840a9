/*
 * Keeps an album server in memory: TFakeServer owns the records of users, groups, albums and right
 * lists, while the interface objects hold just a server and an id or list index and look their
 * record up when called. Two objects for the same id therefore see the same data. Calls that
 * change records through these objects pass through Write, which logs them and can throw at a
 * chosen count; several reads are logged with a leading "?". The server's own set-up methods, such
 * as NewUser, Join and Assign, change records without a log entry. Rights are bit masks, combined
 * over direct and nested group membership.
 */
#include "model/tests/support/FakeServer.h"

#include "model/OrvelaOptions.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <functional>
#include <type_traits>

namespace {

// An empty Variant becomes an empty text here instead of going through AsString, so clearing an
// attribute works.
QString TextOf(const Variant& Value) { return Value.IsEmpty() ? QString() : Value.AsString(); }

// A new object comes locked for its creator, who fills it and unlocks it.
template <class T>
ComPtr<T> Created(ComPtr<T> Object)
{
    // Goes through the object's own Lock, so the log shows a "Lock" entry after the "Add" entry,
    // and the lock counts until the creator unlocks or drops the object.
    Object->Lock();
    return Object;
}


// What every object of the fake shares: its server, its key and the locks it holds.
class TFakeObjectBase {
public:
    // Keep: the object holds a reference to its server; the server's own current-user
    // object does not, or the two would keep each other alive.
    TFakeObjectBase(TFakeServer* Server, TFakeTrusteeKey Key, const char* Kind, bool Keep = true)
        : server_(Server), keep_(Keep ? Server : nullptr), key_(Key), kind_(QLatin1String(Kind))
    {
    }
    // The key as it appears in the log, for example "user 3"; Describe on the server builds the
    // same text for trustees.
    QString Name() const { return QStringLiteral("%1 %2").arg(kind_).arg(key_.Id); }
    void TakeLock()
    {
        server_->Log << QStringLiteral("Lock ") + Name();
        // Counted twice: held_ is what this object must give back, the record's count is what
        // LocksHeld adds up over all objects.
        ++held_;
        ++LockCount();
    }
    void GiveLock()
    {
        // Logged before the check, so a refused unlock is visible in the log too.
        server_->Log << QStringLiteral("Unlock ") + Name();
        // Tests this object's own count, not the record's. If one object for user 3 holds a lock,
        // Unlock on a second object for user 3 still throws.
        if (held_ == 0)
            throw Exception(QStringLiteral("%1 is not locked").arg(Name()));
        --held_;
        --LockCount();
    }
    // A lock still held when the object goes is released then.
    void ReleaseLocks()
    {
        // An object without locks goes silently, which keeps the log free of entries for ordinary
        // destruction.
        if (held_ == 0)
            return;
        server_->Log << QStringLiteral("Release %1 (%2 locks)").arg(Name()).arg(held_);
        // Gives back all remaining locks at once: after three locks and one unlock, held_ is 2,
        // the log says "(2 locks)" and the record's count drops by 2.
        LockCount() -= held_;
        held_ = 0;
    }
    int& LockCount()
    {
        // Something for the returned reference to bind to when the record is gone, for example
        // when another object has deleted it.
        static int none = 0;
        // The contains test comes first because operator[] on a non-const QHash would insert an
        // empty record and bring a deleted user back.
        if (kind_ == QLatin1String("user") && server_->Users.contains(key_.Id))
            return server_->Users[key_.Id].Locks;
        if (kind_ == QLatin1String("group") && server_->Groups.contains(key_.Id))
            return server_->Groups[key_.Id].Locks;
        if (kind_ == QLatin1String("album") && server_->Albums.contains(key_.Id))
            return server_->Albums[key_.Id].Locks;
        // Reset on each use, so changes made for vanished records do not add up.
        none = 0;
        return none;
    }

    // Used for all access, whether or not keep_ is set. With keep_ empty, the object must not be
    // used after the server has gone.
    TFakeServer* server_;
    ComPtr<TFakeServer> keep_;
    TFakeTrusteeKey key_;
    // Selects the table in LockCount as well as the wording in the log, so it must be "user",
    // "group" or "album" for locks to reach a record.
    QString kind_;
    int held_ = 0;
};

// The attributes of an object by name: a field of its record, or nil for an unknown name.
using TFieldOf = std::function<QString*(const QString& Name)>;

Variant ReadField(QString* Field, const QString& Name)
{
    // A null field means the name was unknown to the object's Field method; the name goes into the
    // error text.
    if (!Field)
        throw Exception(QStringLiteral("Invalid attribute name: ") + Name);
    return Variant(*Field);
}

// What users and groups share: the account rights, the lock and the attributes.
template <class I, class Rec>
class TFakeAccount : public TComObject<I>, public TFakeObjectBase {
public:
    TFakeAccount(TFakeServer* Server, int Id, bool Group, bool Keep = true)
        : TFakeObjectBase(Server, {Group, Id}, Group ? "group" : "user", Keep)
    {
    }
    // Must happen in this destructor body: the base's keep_ is destroyed later, so the server is
    // still there to take the locks back.
    ~TFakeAccount() override { ReleaseLocks(); }

    QHash<int, Rec>& Table()
    {
        // The two tables have different types, so the choice must be made at compile time; with a
        // plain if, the branch that does not match Rec would not compile.
        if constexpr (std::is_same_v<Rec, TFakeServer::TGroupRec>)
            return server_->Groups;
        else
            return server_->Users;
    }
    Rec& Record()
    {
        // Objects can outlive their record, so each access checks again. Without the test,
        // operator[] would silently create a new account.
        if (!Table().contains(key_.Id))
            throw Exception(QStringLiteral("The %1 no longer exists.").arg(kind_));
        return Table()[key_.Id];
    }
    virtual QString* Field(Rec& Record, const QString& Name) = 0;

    // All requested bits must be present: with rights 6, asking for 2 succeeds and asking for 3
    // fails. Asking for 0 succeeds. The query is logged as a GetRights.
    WordBool HasRights(int Rights) override { return ToWordBool((GetRights() & Rights) == Rights); }
    int GetRights() override
    {
        server_->Log << QStringLiteral("? GetRights ") + Name();
        return Record().Rights;
    }
    void SetRights(int Rights) override
    {
        // Called for its exception alone: a deleted account fails here, before the write is logged
        // and counted.
        Record();
        // Write may throw, so the value is stored after it and a refused call leaves the record as
        // it was. The cast makes a negative mask print as unsigned hex, -1 as "ffffffff".
        server_->Write(QStringLiteral("SetRights %1 %2").arg(Name()).arg(uint32_t(Rights), 0, 16));
        Record().Rights = Rights;
    }
    WordBool HasEffectiveRights(int Rights) override
    {
        return ToWordBool((GetEffectiveRights() & Rights) == Rights);
    }
    // Leaves no log entry, unlike GetRights.
    int GetEffectiveRights() override { return server_->EffectiveAccountRights(key_); }
    int GetId() override { return key_.Id; }
    Guid GetIdentifier() override { return Guid{}; }
    TDateTime GetModified() override { return 0; }
    void SetModified(TDateTime) override {}
    WordBool GetArchiveFlag() override { return WordFalse; }
    void SetArchiveFlag(WordBool) override {}
    Variant GetAttribute(const QString& Name) override { return ReadField(Field(Record(), Name), Name); }
    void SetAttribute(const QString& Name, const Variant& Value) override
    {
        QString* field = Field(Record(), Name);
        // The parameter hides the method of the same name, hence this->Name(). An unknown
        // attribute is logged and counted before it is rejected below.
        server_->Write(QStringLiteral("SetAttribute %1 %2 %3").arg(this->Name(), Name, TextOf(Value)));
        // LoginName has a field and can be read through GetAttribute, but it cannot be changed
        // here.
        if (!field || Name == QLatin1String("LoginName"))
            throw Exception(QStringLiteral("Invalid attribute name: ") + Name);
        *field = TextOf(Value);
    }
    void Delete() override
    {
        Record();
        server_->Write(QStringLiteral("Delete ") + Name());
        Table().remove(key_.Id);
        // Takes the account out of the groups it belonged to, so that no member key points to a
        // missing record. Entries in right lists stay.
        for (auto& g : server_->Groups)
            g.Members.removeAll(key_);
        // The record's lock count went with the record; without this reset the destructor would
        // log a release of locks that no longer exist.
        held_ = 0;
    }
    // Counts locks but excludes nobody: a second lock, from this or another object, succeeds as
    // well. The return value is the same on each success.
    WordBool Lock() override
    {
        Record();
        TakeLock();
        return WordFalse;
    }
    void Unlock() override { GiveLock(); }
};

class TFakeUser : public TFakeAccount<IOrvelaUser, TFakeServer::TUserRec> {
public:
    TFakeUser(TFakeServer* Server, int Id, bool Keep = true) : TFakeAccount(Server, Id, false, Keep) {}

    // The password has no name here, so it cannot be read or written as an attribute;
    // ResetPassword sets it.
    QString* Field(TFakeServer::TUserRec& R, const QString& Name) override
    {
        if (Name == QLatin1String("LoginName"))
            return &R.LoginName;
        if (Name == QLatin1String("FullName"))
            return &R.FullName;
        if (Name == QLatin1String("Description"))
            return &R.Description;
        return nullptr;
    }
    void ResetPassword(const QString& NewPassword) override
    {
        // The reference stays valid across Write, which touches the log and the counter but not
        // the table.
        auto& r = Record();
        server_->Write(QStringLiteral("ResetPassword ") + Name());
        r.Password = NewPassword;
    }
};

class TFakeGroup : public TFakeAccount<IOrvelaUserGroup, TFakeServer::TGroupRec> {
public:
    TFakeGroup(TFakeServer* Server, int Id) : TFakeAccount(Server, Id, true) {}

    QString* Field(TFakeServer::TGroupRec& R, const QString& Name) override
    {
        if (Name == QLatin1String("Name"))
            return &R.Name;
        if (Name == QLatin1String("Description"))
            return &R.Description;
        return nullptr;
    }
    int GetMemberCount() override { return Record().Members.size(); }
    // Index must lie between 0 and GetMemberCount() - 1, since at() does not accept anything else.
    ComPtr<IOrvelaTrustee> GetMember(int Index) override { return server_->Trustee(Record().Members.at(Index)); }
    int IndexOfMember(IOrvelaTrustee* Trustee) override { return Record().Members.indexOf(FakeKeyOf(Trustee)); }
    void AddMember(IOrvelaTrustee* Trustee) override
    {
        // Worked out first, so that an object that is neither user nor group throws before
        // anything is logged.
        const TFakeTrusteeKey key = FakeKeyOf(Trustee);
        auto& r = Record();
        server_->Write(QStringLiteral("AddMember %1 %2").arg(Name(), server_->Describe(key)));
        // Adding a member twice is logged twice but stored once.
        if (!r.Members.contains(key))
            r.Members << key;
    }
    void RemoveMember(IOrvelaTrustee* Trustee) override
    {
        const TFakeTrusteeKey key = FakeKeyOf(Trustee);
        auto& r = Record();
        server_->Write(QStringLiteral("RemoveMember %1 %2").arg(Name(), server_->Describe(key)));
        r.Members.removeAll(key);
    }
    void ClearMembers() override
    {
        // The write is logged before the record is looked up, so on a deleted group the entry
        // appears and the exception follows.
        server_->Write(QStringLiteral("ClearMembers ") + Name());
        Record().Members.clear();
    }
};

class TFakeTrustees : public TComObject<IOrvelaTrustees> {
public:
    TFakeTrustees(TFakeServer* Server, int List) : server_(Server), list_(List) {}

    // The list is found by its index on each call, so several objects for one list share their
    // entries. The code here only appends to Lists, which keeps the indexes valid.
    TFakeRightList& Rec() { return server_->Lists[list_]; }
    QString Name() const { return QStringLiteral("list %1").arg(list_); }
    int GetCount() override { return Rec().Entries.size(); }
    ComPtr<IOrvelaTrustee> GetTrustee(int Index) override
    {
        return server_->Trustee(Rec().Entries.at(Index).Trustee);
    }
    int IndexOf(IOrvelaTrustee* Trustee) override { return Rec().IndexOf(FakeKeyOf(Trustee)); }
    WordBool HasRights(IOrvelaTrustee* Trustee, int Rights) override
    {
        return ToWordBool((GetRights(Trustee) & Rights) == Rights);
    }
    int GetRights(IOrvelaTrustee* Trustee) override
    {
        const TFakeTrusteeKey key = FakeKeyOf(Trustee);
        server_->Log << QStringLiteral("? GetRights %1 %2").arg(Name(), server_->Describe(key));
        const int i = Rec().IndexOf(key);
        // A trustee without an entry has no direct rights. Rights granted through groups are not
        // considered here but in GetEffectiveRights.
        return i < 0 ? 0 : Rec().Entries[i].Rights;
    }
    void SetRights(IOrvelaTrustee* Trustee, int Rights) override
    {
        const TFakeTrusteeKey key = FakeKeyOf(Trustee);
        server_->Write(
            QStringLiteral("SetRights %1 %2 %3").arg(Name(), server_->Describe(key)).arg(uint32_t(Rights), 0, 16));
        const int i = Rec().IndexOf(key);
        // One entry per trustee: an existing one is overwritten, not merged. Setting 0 keeps the
        // entry, so it still counts in GetCount; RemoveRights is what takes it out.
        if (i < 0)
            Rec().Entries << TFakeRightsEntry{key, Rights};
        else
            Rec().Entries[i].Rights = Rights;
    }
    void RemoveRights(IOrvelaTrustee* Trustee) override
    {
        const TFakeTrusteeKey key = FakeKeyOf(Trustee);
        server_->Write(QStringLiteral("RemoveRights %1 %2").arg(Name(), server_->Describe(key)));
        const int i = Rec().IndexOf(key);
        // Removing a trustee that is not listed is logged as a write and changes nothing.
        if (i >= 0)
            Rec().Entries.removeAt(i);
    }
    WordBool HasEffectiveRights(IOrvelaTrustee* Trustee, int Rights) override
    {
        return ToWordBool((GetEffectiveRights(Trustee) & Rights) == Rights);
    }
    int GetEffectiveRights(IOrvelaTrustee* Trustee) override
    {
        return server_->EffectiveListRights(list_, FakeKeyOf(Trustee));
    }

private:
    ComPtr<TFakeServer> server_;
    int list_;
};

class TFakeAlbum : public TComObject<IOrvelaAlbum>, public TFakeObjectBase {
public:
    // The group flag of the key has no meaning for an album; the kind "album" leads LockCount to
    // the right table.
    TFakeAlbum(TFakeServer* Server, int Id) : TFakeObjectBase(Server, {false, Id}, "album") {}
    ~TFakeAlbum() override { ReleaseLocks(); }

    TFakeServer::TAlbumRec& Rec()
    {
        if (!server_->Albums.contains(key_.Id))
            throw Exception(QStringLiteral("The album no longer exists."));
        return server_->Albums[key_.Id];
    }
    // Returns a pointer into the live record, so it is valid only while that record stays in the
    // table. An unknown name gives null without the album being looked up.
    QString* Field(const QString& Name)
    {
        if (Name == QLatin1String("Name"))
            return &Rec().Name;
        if (Name == QLatin1String("Description"))
            return &Rec().Description;
        return nullptr;
    }
    int GetId() override { return key_.Id; }
    Guid GetIdentifier() override { return Guid{}; }
    Variant GetAttribute(const QString& Name) override { return ReadField(Field(Name), Name); }
    void SetAttribute(const QString& Name, const Variant& Value) override
    {
        QString* field = Field(Name);
        server_->Write(QStringLiteral("SetAttribute %1 %2 %3").arg(this->Name(), Name, TextOf(Value)));
        if (!field)
            throw Exception(QStringLiteral("Invalid attribute name: ") + Name);
        *field = TextOf(Value);
    }
    // A new object each time over the same stored list, so a change made through one shows in the
    // others.
    ComPtr<IOrvelaTrustees> GetTrustees() override { return server_->RightList(Rec().List); }
    void Delete() override
    {
        Rec();
        server_->Write(QStringLiteral("Delete ") + Name());
        // The album's right list stays in Lists, because removing it would shift the indexes that
        // other albums hold.
        server_->Albums.remove(key_.Id);
        held_ = 0;
    }
    WordBool Lock() override
    {
        Rec();
        TakeLock();
        return WordFalse;
    }
    void Unlock() override { GiveLock(); }
};

// A forward-only cursor over one kind of object, restricted by the filter's "Identifier".
template <class Collection, class Item>
class TFakeCollection : public TComObject<Collection> {
public:
    using Ids = std::function<QList<int>(TFakeServer*)>;
    using Make = std::function<ComPtr<Item>(TFakeServer*, int)>;
    // The two functions supply what differs between users, groups and albums: where the ids come
    // from and how an object is made from one.
    TFakeCollection(TFakeServer* Server, Ids AllIds, Make MakeItem, const char* Kind)
        : server_(Server), ids_(std::move(AllIds)), make_(std::move(MakeItem)), kind_(QLatin1String(Kind)),
          filter_(TOrvelaFilter::Create())
    {
    }
    // Hands out the collection's own filter, not a copy. Changes to it take effect at the
    // following First, not during a running pass.
    ComPtr<IOrvelaFilter> GetFilter() override { return ComPtr<IOrvelaFilter>(filter_.Get()); }
    ComPtr<Item> First() override
    {
        // Takes a snapshot of the ids, so objects added later do not appear in this pass, and one
        // deleted meanwhile still comes out but throws when its record is needed.
        current_ = ids_(server_.Get());
        // QHash has no defined order; sorting makes the results and logs repeatable. Ids 7, 3, 5
        // come out as 3, 5, 7, and with "Identifier" set to 5 just 5 remains.
        std::sort(current_.begin(), current_.end());
        const Variant id = filter_->GetProperty(QStringLiteral("Identifier"));
        if (!id.IsEmpty()) {
            server_->Log << QStringLiteral("? Find %1 %2").arg(kind_).arg(id.AsInteger());
            const int wanted = id.AsInteger();
            // An id that does not exist leaves the snapshot empty, and Next then returns null.
            current_.erase(std::remove_if(current_.begin(), current_.end(), [&](int v) { return v != wanted; }),
                           current_.end());
        }
        pos_ = 0;
        return Next();
    }
    ComPtr<Item> FirstEx(int& Count) override
    {
        // First must run before the size is read, since it fills and filters the snapshot. The
        // count covers the whole pass, including the object returned.
        auto first = First();
        Count = current_.size();
        return first;
    }
    ComPtr<Item> Next() override
    {
        // After the end, and before any First, the answer is null.
        if (pos_ >= current_.size())
            return nullptr;
        return make_(server_.Get(), current_.at(pos_++));
    }

protected:
    ComPtr<TFakeServer> server_;
    Ids ids_;
    Make make_;
    QString kind_;
    ComPtr<TOrvelaFilter> filter_;
    QList<int> current_;
    int pos_ = 0;
};

class TFakeUsers : public TFakeCollection<IOrvelaUsers, IOrvelaUser> {
public:
    using TFakeCollection::TFakeCollection;
    ComPtr<IOrvelaUser> Add(const QString& LoginName, const QString& FullName, const QString& Password) override
    {
        // Comes before the check for a taken name, so a refused name is still logged and counted
        // as a write.
        server_->Write(QStringLiteral("Users.Add ") + LoginName);
        for (const auto& u : server_->Users)
            if (u.LoginName.compare(LoginName, Qt::CaseInsensitive) == 0)
                throw Exception(QStringLiteral("The user name is taken."));
        // A new user starts without rights of its own. The name check above ignores case: "anna"
        // is refused if "Anna" exists.
        const int id = server_->NewUser(LoginName, 0, FullName);
        server_->Users[id].Password = Password;
        return Created(server_->User(id));
    }
    ComPtr<IOrvelaUser> AddWithIdentifier(const QString& LoginName, const QString& FullName, const QString& Password,
                                          const Guid&) override
    {
        // The identifier is dropped; GetIdentifier returns an empty Guid for users in any case.
        return Add(LoginName, FullName, Password);
    }
    ComPtr<IOrvelaUsers> Clone(WordBool CopySettings) override
    {
        // The copy has its own filter and an empty snapshot, so First must be called on it before
        // Next, even when the settings are copied.
        auto* copy = new TFakeUsers(server_.Get(), ids_, make_, "users");
        if (IsTrue(CopySettings))
            copy->filter_->Assign(filter_.Get());
        return ComPtr<IOrvelaUsers>(copy);
    }
};

class TFakeGroups : public TFakeCollection<IOrvelaUserGroups, IOrvelaUserGroup> {
public:
    using TFakeCollection::TFakeCollection;
    ComPtr<IOrvelaUserGroup> Add(const QString& Name, const QString& Description) override
    {
        server_->Write(QStringLiteral("Groups.Add ") + Name);
        // Unlike user names, group names are not checked for duplicates.
        const int id = server_->NewGroup(Name);
        server_->Groups[id].Description = Description;
        return Created(server_->Group(id));
    }
    ComPtr<IOrvelaUserGroup> AddWithIdentifier(const QString& Name, const QString& Description, const Guid&) override
    {
        return Add(Name, Description);
    }
    ComPtr<IOrvelaUserGroups> Clone(WordBool CopySettings) override
    {
        auto* copy = new TFakeGroups(server_.Get(), ids_, make_, "groups");
        if (IsTrue(CopySettings))
            copy->filter_->Assign(filter_.Get());
        return ComPtr<IOrvelaUserGroups>(copy);
    }
};

class TFakeAlbums : public TFakeCollection<IOrvelaAlbums, IOrvelaAlbum> {
public:
    using TFakeCollection::TFakeCollection;
    ComPtr<IOrvelaAlbum> Add(const QString& Name) override
    {
        // Must precede NewAlbum, so that a refused call leaves neither an album nor a right list
        // behind.
        server_->Write(QStringLiteral("Albums.Add ") + Name);
        return Created(server_->Album(server_->NewAlbum(Name)));
    }
    ComPtr<IOrvelaAlbum> AddWithIdentifier(const QString& Name, const Guid&) override { return Add(Name); }
    ComPtr<IOrvelaAlbums> Clone(WordBool CopySettings) override
    {
        auto* copy = new TFakeAlbums(server_.Get(), ids_, make_, "albums");
        if (IsTrue(CopySettings))
            copy->filter_->Assign(filter_.Get());
        return ComPtr<IOrvelaAlbums>(copy);
    }
};

template <class Rec>
QList<int> KeysOf(const QHash<int, Rec>& Hash)
{
    return Hash.keys();
}

} // namespace

int TFakeRightList::IndexOf(const TFakeTrusteeKey& Key) const
{
    // The first match is enough, because SetRights and Assign keep one entry per trustee. Group
    // flag and id form the key together.
    for (int i = 0; i < Entries.size(); ++i)
        if (Entries[i].Trustee == Key)
            return i;
    return -1;
}

TFakeTrusteeKey FakeKeyOf(IUnknown* Trustee)
{
    // The kind is decided by which interface the object answers to. Only the flag and the id are
    // kept, so the key does not tell which server the object came from.
    ComPtr<IUnknown> object(Trustee);
    if (auto g = object.As<IOrvelaUserGroup>())
        return {true, g->GetId()};
    if (auto u = object.As<IOrvelaUser>())
        return {false, u->GetId()};
    throw Exception(QStringLiteral("not a trustee"));
}

TFakeServer::TFakeServer() = default;

int TFakeServer::NewUser(const QString& LoginName, int Rights, const QString& FullName)
{
    const int id = NextId();
    // Stored directly, without Write, so setting up a test neither fills the log nor moves the
    // count at which a call is to fail. The same goes for groups and albums.
    Users[id] = TUserRec{id, LoginName, FullName, QString(), QString(), Rights, 0};
    return id;
}

int TFakeServer::NewGroup(const QString& Name, int Rights)
{
    const int id = NextId();
    Groups[id] = TGroupRec{id, Name, QString(), Rights, {}, 0};
    return id;
}

int TFakeServer::NewAlbum(const QString& Name, const QString& Description)
{
    const int id = NextId();
    // Each album gets a right list of its own and remembers it by index.
    Albums[id] = TAlbumRec{id, Name, Description, NewList(QStringLiteral("album ") + Name), 0};
    return id;
}

// The group must exist already: operator[] would otherwise create an empty one under that number.
void TFakeServer::Join(int GroupId, TFakeTrusteeKey Member) { Groups[GroupId].Members << Member; }

int TFakeServer::NewList(const QString& Name)
{
    Lists << TFakeRightList{Name, {}};
    // The index of the list just appended, which serves as its handle from then on.
    return Lists.size() - 1;
}

void TFakeServer::Assign(int List, TFakeTrusteeKey Trustee, int Rights)
{
    auto& list = Lists[List];
    const int i = list.IndexOf(Trustee);
    if (i < 0)
        list.Entries << TFakeRightsEntry{Trustee, Rights};
    else
        list.Entries[i].Rights = Rights;
}

ComPtr<IOrvelaTrustees> TFakeServer::RightList(int List) { return ComPtr<IOrvelaTrustees>(new TFakeTrustees(this, List)); }
// No check of the id here or in the neighbouring methods: an object for an unknown id is created,
// and it throws once its record is needed.
ComPtr<IOrvelaUser> TFakeServer::User(int Id) { return ComPtr<IOrvelaUser>(new TFakeUser(this, Id)); }
ComPtr<IOrvelaUserGroup> TFakeServer::Group(int Id) { return ComPtr<IOrvelaUserGroup>(new TFakeGroup(this, Id)); }
ComPtr<IOrvelaAlbum> TFakeServer::Album(int Id) { return ComPtr<IOrvelaAlbum>(new TFakeAlbum(this, Id)); }

ComPtr<IOrvelaTrustee> TFakeServer::Trustee(TFakeTrusteeKey Key)
{
    if (Key.Group)
        return ComPtr<IOrvelaTrustee>(Group(Key.Id));
    return ComPtr<IOrvelaTrustee>(User(Key.Id));
}

// Adds up the counts kept in the records, so locks are seen whichever object took them. Locks on a
// deleted record are gone with it. Zero means that no existing record is locked.
int TFakeServer::LocksHeld() const
{
    int n = 0;
    for (const auto& u : Users)
        n += u.Locks;
    for (const auto& g : Groups)
        n += g.Locks;
    for (const auto& a : Albums)
        n += a.Locks;
    return n;
}

ComPtr<IOrvelaAlbums> TFakeServer::GetAlbums()
{
    // The functions receive the server when they are called and capture nothing, so the ids are
    // read at First, not when the collection is created.
    return ComPtr<IOrvelaAlbums>(new TFakeAlbums(
        this, [](TFakeServer* s) { return KeysOf(s->Albums); }, [](TFakeServer* s, int id) { return s->Album(id); },
        "albums"));
}

ComPtr<IOrvelaUsers> TFakeServer::GetUsers()
{
    return ComPtr<IOrvelaUsers>(new TFakeUsers(
        this, [](TFakeServer* s) { return KeysOf(s->Users); }, [](TFakeServer* s, int id) { return s->User(id); },
        "users"));
}

ComPtr<IOrvelaUserGroups> TFakeServer::GetUserGroups()
{
    return ComPtr<IOrvelaUserGroups>(new TFakeGroups(
        this, [](TFakeServer* s) { return KeysOf(s->Groups); }, [](TFakeServer* s, int id) { return s->Group(id); },
        "groups"));
}

// A changed currentUser_ replaces the cached object at the next call, and 0 means nobody is logged
// in, which gives null.
ComPtr<IOrvelaUser> TFakeServer::GetCurrentUser()
{
    // The same object on every call, as the real connection answers.
    if (!current_ || current_->GetId() != currentUser_)
        current_ = currentUser_ ? ComPtr<IOrvelaUser>(new TFakeUser(this, currentUser_, false)) : nullptr;
    return current_;
}

void TFakeServer::ChangePassword(const QString& OldPassword, const QString& NewPassword)
{
    // Logged without the passwords, and before the old one is checked, so a wrong password still
    // counts as a write.
    Write(QStringLiteral("ChangePassword"));
    auto& u = Users[currentUser_];
    if (u.Password != OldPassword)
        throw Exception(QStringLiteral("The old password is wrong."));
    u.Password = NewPassword;
}

void TFakeServer::Write(const QString& Call)
{
    Log << Call;
    ++writes_;
    // The refused call is already in the log, but its change has not been made. With failAt_ at 3,
    // two writes pass, the third throws and the fourth passes again; 0 turns this off.
    if (failAt_ > 0 && writes_ == failAt_)
        throw Exception(QStringLiteral("The album server refused: ") + Call);
}

int TFakeServer::OwnRights(TFakeTrusteeKey Key) const
{
    // An unknown account has no rights and raises no error, unlike a read through the account's
    // object.
    if (Key.Group)
        return Groups.contains(Key.Id) ? Groups[Key.Id].Rights : 0;
    return Users.contains(Key.Id) ? Users[Key.Id].Rights : 0;
}

QList<TFakeTrusteeKey> TFakeServer::GroupsOf(TFakeTrusteeKey Key) const
{
    QList<TFakeTrusteeKey> found;
    QList<TFakeTrusteeKey> todo{Key};
    // Follows nested groups outwards: if user 1 is in group 2 and group 2 in group 3, the result
    // is 2, then 3.
    while (!todo.isEmpty()) {
        const TFakeTrusteeKey k = todo.takeFirst();
        for (const auto& g : Groups) {
            const TFakeTrusteeKey gk{true, g.Id};
            // The test against found ends the search when groups contain each other, and lists a
            // group once even if several paths lead to it.
            if (g.Members.contains(k) && !found.contains(gk)) {
                found << gk;
                todo << gk;
            }
        }
    }
    return found;
}

int TFakeServer::EffectiveAccountRights(TFakeTrusteeKey Key) const
{
    int rights = OwnRights(Key);
    // Rights only add up: own rights 1 and a group's 4 give 5. A group cannot take away what
    // another source grants.
    for (const auto& g : GroupsOf(Key))
        rights |= OwnRights(g);
    return rights;
}

int TFakeServer::EffectiveListRights(int List, TFakeTrusteeKey Key) const
{
    const auto& list = Lists[List];
    int rights = 0;
    QList<TFakeTrusteeKey> keys = GroupsOf(Key);
    // GroupsOf returns the groups alone, so the trustee itself is added to count its direct entry.
    // Should it occur twice through a circle of groups, the OR below gives the same result.
    keys << Key;
    for (const auto& k : keys) {
        const int i = list.IndexOf(k);
        if (i >= 0)
            rights |= list.Entries[i].Rights;
    }
    return rights;
}

QString TFakeServer::Describe(TFakeTrusteeKey Key) const
{
    return QStringLiteral("%1 %2").arg(Key.Group ? QStringLiteral("group") : QStringLiteral("user")).arg(Key.Id);
}
