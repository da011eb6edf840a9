/*
 * Records changes to album objects as entries and plays them back as undo and redo steps, with one
 * history per album. TOrvelaUndo picks the album's TUndo; there Capture stores what the object
 * holds now, so recording has to come before the change that overwrites it. Objects are remembered
 * by GUID and found again in the album's collections at playback. Changes made during playback are
 * recorded in turn on the opposite stack, which is how an undo yields its redo. Beside each stack
 * run two lists, file copies and serials, which must keep its length and order.
 */
#include "app/core/OrvelaUndo.h"

#include "common/base/XFileHelpers.h"
#include "model/OrvelaLists.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <exception>

namespace {

// Runs F at scope end, also when an error leaves the scope. A failure of F while another
// error is under way is dropped: the first error is the one the caller must see.
template <class F>
class TFinally {
public:
    // The number of errors in flight at construction is the yardstick, so an object made while an
    // earlier error unwinds still reports a failure of its own f_. With 1 error at the start and 1
    // at the end, f_ runs unguarded; with 2 at the end, its std::exception is swallowed.
    explicit TFinally(F f) : f_(std::move(f)), pending_(std::uncaught_exceptions()) {}
    // Destructors are noexcept by default, and an error from f_ would then end the program.
    ~TFinally() noexcept(false)
    {
        if (std::uncaught_exceptions() > pending_) {
            try {
                f_();
            } catch (const std::exception&) {
            }
        } else {
            f_();
        }
    }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F f_;
    int pending_;
};

const QString kName = QStringLiteral("Name");
const QString kDescription = QStringLiteral("Description");
const QString kUuid = QStringLiteral("UUID");
const QString kIdentifier = QStringLiteral("Identifier");

bool IsZero(const Guid& g)
{
    return g == GUID_NULL;
}

QString GuidText(const Guid& g)
{
    return g.ToString();
}

// Text that is no GUID gives GUID_NULL, the value IsZero tests for.
Guid GuidOf(const QString& text)
{
    return Guid::Parse(text).value_or(GUID_NULL);
}

// The bounds are inclusive: three values give 0 to 2, and an empty list gives 0 to -1, for which
// the loop in ElementsOf runs zero times.
Variant ArrayOf(const std::vector<Variant>& values)
{
    SafeArray a = SafeArray::Create1(VT_VARIANT, 0, int32_t(values.size()) - 1);
    for (size_t i = 0; i < values.size(); ++i)
        a.Put({int32_t(i)}, values[i]);
    return Variant(std::move(a));
}

// The elements of a one-dimensional array variant, empty for anything else.
std::vector<Variant> ElementsOf(const Variant& v)
{
    // A by-reference variant is followed first, so that the array test sees the value itself.
    const Variant d = v.Deref();
    if (!d.IsArray())
        return {};
    const SafeArray& a = d.Array();
    std::vector<Variant> out;
    for (int32_t i = a.LowBound(1); i <= a.HighBound(1); ++i)
        out.push_back(a.Get({i}));
    return out;
}

template <class I>
ComPtr<I> Query(IUnknown* obj)
{
    if (!obj)
        return nullptr;
    void* p = nullptr;
    if (obj->QueryInterface(I::IID, &p) != S_OK || !p)
        return nullptr;
    // QueryInterface has already added a reference for p, so Attach takes that one over; adding
    // another would leak the object.
    return ComPtr<I>::Attach(static_cast<I*>(p));
}

template <class I>
ComPtr<IUnknown> AsUnknown(const ComPtr<I>& p)
{
    return ComPtr<IUnknown>(static_cast<IUnknown*>(p.Get()));
}

// The first object of a copy of Coll (without its filter) whose filter property Name is
// Value; nil when there is none.
template <class C>
auto FindIn(const ComPtr<C>& Coll, const QString& Name, const Variant& Value, bool ClearFilter = false)
    -> decltype(Coll->First())
{
    if (!Coll)
        return nullptr;
    // The filter is set on a clone, so a search leaves the caller's collection and its filter
    // alone.
    auto copy = Coll->Clone(WordFalse);
    if (!copy)
        return nullptr;
    if (ClearFilter)
        copy->GetFilter()->Clear();
    copy->GetFilter()->SetProperty(Name, Value);
    return copy->First();
}

// The GUID text of the object with that numeric id, the all-zero GUID text when none.
template <class C>
QString GuidTextOfId(const ComPtr<C>& Coll, int Id)
{
    // Objects have two keys: the filter takes the number, GetIdentifier answers the GUID.
    auto obj = FindIn(Coll, kIdentifier, Variant(int32_t(Id)));
    return GuidText(obj ? obj->GetIdentifier() : GUID_NULL);
}

// Locks an album object for a restore step and unlocks it at the end, also on failure.
template <class I>
class TLockGuard {
public:
    // The guard holds a reference of its own, so the object is still there to unlock after a
    // restore step has deleted it from the album. With a null obj both ends do nothing.
    explicit TLockGuard(const ComPtr<I>& obj) : obj_(obj), pending_(std::uncaught_exceptions())
    {
        if (obj_)
            obj_->Lock();
    }
    ~TLockGuard() noexcept(false)
    {
        if (!obj_)
            return;
        // As in TFinally, a failure to unlock is dropped only while a newer error unwinds.
        if (std::uncaught_exceptions() > pending_) {
            try {
                obj_->Unlock();
            } catch (const std::exception&) {
            }
        } else {
            obj_->Unlock();
        }
    }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

private:
    ComPtr<I> obj_;
    int pending_;
};

// The category kinds share their snapshots and restores; Traits names their collection.
struct FolderTraits {
    using Node = IOrvelaFolder;
    static ComPtr<IOrvelaFolders> Collection(IOrvelaDatabase* db) { return db->GetFolders(); }
    // RestoreNode searches folders and projects with the copied filter cleared, tags and routes
    // with it kept. RestorePicture passes the same choice by hand.
    static constexpr bool ClearFilter = true;
};
struct TagTraits {
    using Node = IOrvelaTag;
    static ComPtr<IOrvelaTags> Collection(IOrvelaDatabase* db) { return db->GetTags(); }
    static constexpr bool ClearFilter = false;
};
struct RouteTraits {
    using Node = IOrvelaRoute;
    static ComPtr<IOrvelaRoutes> Collection(IOrvelaDatabase* db) { return db->GetRoutes(); }
    static constexpr bool ClearFilter = false;
};
struct ProjectTraits {
    using Node = IOrvelaProject;
    static ComPtr<IOrvelaProjects> Collection(IOrvelaDatabase* db) { return db->GetProjects(); }
    static constexpr bool ClearFilter = true;
};

// Fills the entry from the node as it is before the change. For settings and properties
// Entry.Value arrives as the name of the option or attribute, and OldValue receives its present
// content.
template <class T>
void CaptureNode(TUndoEntry& Entry, IUnknown* Obj)
{
    auto node = Query<typename T::Node>(Obj);
    if (!node)
        return;
    Entry.Id = node->GetIdentifier();
    switch (Entry.Operation) {
    case uoDelete: {
        auto parent = node->GetParent();
        // GUID_NULL stands for a node without a parent; RestoreNode then sets a null parent.
        Entry.ParentId = parent ? parent->GetIdentifier() : GUID_NULL;
        // The order matters: RestoreNode reads element 0 as the name and element 1 as the
        // description.
        Entry.Value = ArrayOf({node->GetAttribute(kName), node->GetAttribute(kDescription)});
        break;
    }
    case uoMove: {
        auto parent = node->GetParent();
        Entry.ParentId = parent ? parent->GetIdentifier() : GUID_NULL;
        break;
    }
    case uoSettings:
        // Decided at compile time, so the interfaces of the other kinds need no GetOption.
        if constexpr (std::is_same_v<T, ProjectTraits>)
            Entry.OldValue = node->GetOption(Entry.Value.AsString());
        break;
    case uoProperties:
        Entry.OldValue = node->GetAttribute(Entry.Value.AsString());
        break;
    default:
        break;
    }
}

// Reverses the entry's operation: a deleted node is made again, a created one is deleted, and
// otherwise the captured parent or value is written back. Answers null when the node is gone or
// has just been deleted.
template <class T>
ComPtr<IUnknown> RestoreNode(IOrvelaDatabase* Database, TUndoEntry& Entry)
{
    auto coll = T::Collection(Database);
    auto find = [&](const Guid& id) {
        return FindIn(coll, kUuid, Variant(GuidText(id)), T::ClearFilter);
    };
    if (Entry.Operation == uoDelete) {
        if (!coll)
            return nullptr;
        // The old GUID is used again, so entries further down the stack that name this node still
        // find it.
        auto node = coll->AddWithIdentifier(Entry.Id);
        if (!node)
            return nullptr;
        TLockGuard<typename T::Node> lock(node);
        // A parent that no longer exists is found as null, so the node comes back without one.
        auto parent = IsZero(Entry.ParentId) ? nullptr : find(Entry.ParentId);
        node->SetParent(parent.Get());
        const std::vector<Variant> values = ElementsOf(Entry.Value);
        node->SetAttribute(kName, values.size() > 0 ? values[0] : Variant());
        node->SetAttribute(kDescription, values.size() > 1 ? values[1] : Variant());
        return AsUnknown(node);
    }
    auto node = find(Entry.Id);
    if (!node)
        return nullptr;
    {
        // The guard lives in this block, so the node is unlocked before it is handed back.
        TLockGuard<typename T::Node> lock(node);
        switch (Entry.Operation) {
        case uoCreate:
            node->Delete(WordFalse);
            return nullptr;
        case uoMove: {
            auto parent = IsZero(Entry.ParentId) ? nullptr : find(Entry.ParentId);
            node->SetParent(parent.Get());
            break;
        }
        case uoSettings:
            if constexpr (std::is_same_v<T, ProjectTraits>)
                node->SetOption(Entry.Value.AsString(), Entry.OldValue);
            break;
        case uoProperties:
            node->SetAttribute(Entry.Value.AsString(), Entry.OldValue);
            break;
        default:
            break;
        }
    }
    return AsUnknown(node);
}

// Turns the id array of a series entry into the list object that the series calls take, with one
// Add per element in array order.
ComPtr<IOrvelaIntList> IntListOf(const Variant& Value)
{
    auto list = TOrvelaIntList::Create();
    for (const Variant& v : ElementsOf(Value))
        list->Add(v.AsInteger());
    return list;
}

} // namespace

QString UndoCaption(uint8_t ObjectKind, uint8_t Operation)
{
    // Waypoint entries have one caption whatever the operation, so this test comes before the
    // switch.
    if (ObjectKind == ukWaypoints)
        return QStringLiteral("Waypoints");
    switch (Operation) {
    case uoCreate: return QStringLiteral("Create");
    case uoDelete: return QStringLiteral("Delete");
    case uoRestore: return QStringLiteral("Restore");
    case uoMove: return QStringLiteral("Move");
    case uoSettings: return QStringLiteral("Settings");
    case uoProperties: return QStringLiteral("Properties");
    case uoCoordinates: return QStringLiteral("Coordinates");
    case uoAdjust: return QStringLiteral("Adjust");
    case uoKeywords: return QStringLiteral("Properties");
    case uoAssignTags: return QStringLiteral("Assign to theme");
    case uoAssignFolder: return QStringLiteral("Assign to folder");
    case uoAssignRoute: return QStringLiteral("Assign to route");
    case uoAssignProject: return QStringLiteral("Assign to project");
    case uoSetImage: return QStringLiteral("Set image");
    case uoOriginalImage: return QStringLiteral("Original picture");
    case uoSound: return QStringLiteral("Sound Recording");
    // Operations without a caption, such as uoCreateSeries, give an empty text.
    default: return QString();
    }
}

// ---------------------------------------------------------------------------------------
// TUndoEntry

TUndoEntry::~TUndoEntry()
{
    // Children go first, each deleting its own copy. A file that the entry merely refers to
    // (OwnsFile false) stays on disk.
    Children.reset();
    if (HasFile && OwnsFile)
        DeleteFileChecked(FileName, false);
}

// The order of the fields is the format: ReadData reads the same sequence, so a change here needs
// the same change there. Children are written in place through this same method, so nested entries
// need no extra code.
void TUndoEntry::WriteData(TXWriter& Writer)
{
    Writer.WriteInteger(int32_t(ObjectKind));
    Writer.WriteInteger(int32_t(Operation));
    // The list marks are written even without children, because ReadData expects them.
    Writer.WriteListBegin();
    if (Children)
        for (int i = 0; i < Children->Count(); ++i)
            static_cast<TUndoEntry*>(Children->GetItem(i))->WriteData(Writer);
    Writer.WriteListEnd();
    Writer.WriteBoolean(NoResult);
    Writer.Write(&Id, sizeof(Guid));
    Writer.Write(&ParentId, sizeof(Guid));
    WriteVariant(Writer, Value);
    WriteVariant(Writer, OldValue);
    Writer.WriteBoolean(HasFile);
    Writer.WriteString(FileName);
    Writer.WriteString(FileFormat);
    Writer.WriteBoolean(OwnsFile);
}

// Empties the entry without touching its files: with HasFile false the destructor deletes nothing.
// The children are cleared before they are dropped for the same reason, since their own
// destructors would delete their copies.
void TUndoEntry::Clear()
{
    if (Children) {
        for (int i = 0; i < Children->Count(); ++i)
            static_cast<TUndoEntry*>(Children->GetItem(i))->Clear();
        Children->Clear();
        Children.reset();
    }
    HasFile = false;
}

void TUndoEntry::ReadData(TXReader& Reader)
{
    ObjectKind = uint8_t(Reader.ReadInteger());
    Operation = uint8_t(Reader.ReadInteger());
    Reader.ReadListBegin();
    while (!Reader.EndOfList()) {
        // Owned here until it is fully read, so a read error frees the child.
        auto child = std::make_unique<TUndoEntry>();
        child->ReadData(Reader);
        // Made only for the first child, so an entry written without children comes back with
        // Children null.
        if (!Children)
            Children = std::make_unique<TObjectStack>();
        Children->Push(child.release());
    }
    Reader.ReadListEnd();
    NoResult = Reader.ReadBoolean();
    Reader.Read(&Id, sizeof(Guid));
    Reader.Read(&ParentId, sizeof(Guid));
    ReadVariant(Reader, Value);
    ReadVariant(Reader, OldValue);
    HasFile = Reader.ReadBoolean();
    FileName = Reader.ReadString();
    FileFormat = Reader.ReadString();
    OwnsFile = Reader.ReadBoolean();
}

// Lists the copies of the entry and its children, parent first. TUndo keeps the list beside the
// stack, so it can delete them without having the entry in memory.
void TUndoEntry::CollectOwnedFiles(QStringList& Files) const
{
    if (HasFile && OwnsFile && !FileName.isEmpty())
        Files.append(FileName);
    if (Children)
        for (int i = 0; i < Children->Count(); ++i)
            static_cast<const TUndoEntry*>(Children->GetItem(i))->CollectOwnedFiles(Files);
}

// ---------------------------------------------------------------------------------------
// TUndo

TUndo::TUndo(int MaxSteps)
{
    undo_.Stack.SetMaxCount(100);
    redo_.Stack.SetMaxCount(100);
    SetMaxSteps(MaxSteps);
}

TUndo::~TUndo()
{
    // Entries swapped out to the stacks' files exist only as bytes: their copies are
    // deleted from the lists, and the folder with whatever is left goes too.
    for (TSide* side : {&undo_, &redo_})
        for (const QStringList& files : side->Files)
            for (const QString& f : files)
                DeleteFileChecked(f, false);
    // The folder name is empty until the first SaveCopy, and then there is nothing to delete.
    if (!copyFolder_.isEmpty())
        DeleteDirectory(copyFolder_, true);
}

// A lower limit can shorten a stack, so each change is followed by DropTrimmed, which cuts the two
// lists to the same length.
void TUndo::SetMaxSteps(int Count)
{
    undo_.Stack.SetMaxCount(Count);
    DropTrimmed(undo_);
    redo_.Stack.SetMaxCount(Count);
    DropTrimmed(redo_);
}

QString TUndo::GetUndoCaption() const
{
    // Current is null on an empty stack, which gives an empty caption.
    auto* top = static_cast<TUndoEntry*>(undo_.Stack.Current());
    return top ? UndoCaption(top->ObjectKind, top->Operation) : QString();
}

QString TUndo::GetRedoCaption() const
{
    auto* top = static_cast<TUndoEntry*>(redo_.Stack.Current());
    return top ? UndoCaption(top->ObjectKind, top->Operation) : QString();
}

void TUndo::PushEntry(TSide& Side, std::unique_ptr<TUndoEntry> Entry)
{
    // Collected while the entry is surely in memory; after the push the stack may keep it as
    // bytes.
    QStringList files;
    Entry->CollectOwnedFiles(files);
    Side.Stack.Push(Entry.get()); // on failure the stack is unchanged and Entry still ours
    Entry.release();
    Side.Files.push_back(files);
    // Undo side, redo side and open compound draw on the same counter, so a single mark separates
    // older from newer in all three.
    Side.Serials.push_back(++serial_);
    DropTrimmed(Side);
}

void TUndo::PopEntry(TSide& Side)
{
    if (Side.Stack.Count() == 0)
        return;
    Side.Stack.Pop(); // frees the entry, which deletes its copies
    if (!Side.Files.empty()) {
        // The list is worked through as well, for copies whose entry was held as bytes only.
        for (const QString& f : Side.Files.back())
            DeleteFileChecked(f, false);
        Side.Files.pop_back();
    }
    if (!Side.Serials.empty())
        Side.Serials.pop_back();
}

// Trimming takes the oldest entries, so the lists lose elements at the front: with 5 file lists
// and 3 entries, the first 2 lists go and their files are deleted.
void TUndo::DropTrimmed(TSide& Side)
{
    while (int(Side.Files.size()) > Side.Stack.Count()) {
        for (const QString& f : Side.Files.front())
            DeleteFileChecked(f, false);
        Side.Files.pop_front();
    }
    while (int(Side.Serials.size()) > Side.Stack.Count())
        Side.Serials.pop_front();
}

// Drops what was recorded after Mark, newest first. With mark 5 and serials 4, 6 and 7, the steps
// 7 and 6 go and 4 stays. Serials rise toward the back, so a loop can stop at the first one that
// is not above Mark.
void TUndo::DropSince(int64_t Mark)
{
    // An open compound begun before the mark stays, but loses the children recorded after it.
    if (compoundDepth_ > 0 && currentCompound_)
        while (!childSerials_.empty() && childSerials_.back() > Mark && currentCompound_->Children->Count() > 0) {
            currentCompound_->Children->Pop(); // frees the entry and its copies
            childSerials_.pop_back();
        }
    for (TSide* side : {&undo_, &redo_})
        while (!side->Serials.empty() && side->Serials.back() > Mark && side->Stack.Count() > 0) {
            // A compound still open goes too; its end then finds nothing to close.
            if (side->Stack.Current() == currentCompound_) {
                // compoundDepth_ is left as it is, so the pending EndCompound calls still count
                // down. Until then RecordOperation pushes single entries, because currentCompound_
                // is null.
                currentCompound_ = nullptr;
                childSerials_.clear();
            }
            PopEntry(*side);
        }
}

// Copies the file into this history's temporary folder, which is made at first use, and answers
// the path of the copy. The original may then be replaced or deleted without harm to the entry.
QString TUndo::SaveCopy(const QString& FileName)
{
    if (copyFolder_.isEmpty())
        copyFolder_ = CreateTempSubdirectory();
    // QFile::copy refuses an existing target, so two pictures with the same file name need
    // distinct copies. The folder is joined without a separator and must therefore end in one.
    const QString target = MakeUniqueFileName(copyFolder_ + QFileInfo(FileName).fileName());
    QFile source(FileName);
    if (!source.copy(target))
        throw Exception(QStringLiteral("Cannot copy \"%1\": %2").arg(FileName, source.errorString()));
    return target;
}

// Captures the object's state and files the entry either as a child of the open compound or as a
// step of its own on the side chosen by Mode. An error in Capture, such as a failed copy, leaves
// both stacks unchanged.
void TUndo::RecordOperation(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation, IUnknown* Obj,
                            const Variant& Value)
{
    if (!Enabled)
        return;
    auto entry = std::make_unique<TUndoEntry>();
    entry->ObjectKind = ObjectKind;
    entry->Operation = Operation;
    // A by-reference argument is resolved now, since the caller's variable may be gone at
    // playback.
    entry->Value = Value.Deref();
    Capture(Database, *entry, Obj);
    if (compoundDepth_ > 0 && currentCompound_) {
        QStringList files;
        entry->CollectOwnedFiles(files);
        currentCompound_->Children->Push(entry.release());
        childSerials_.push_back(++serial_);
        TSide& side = SideOf(compoundMode_);
        // An open compound is the newest entry of its side, so the last list is its own. The
        // child's copies are added there to be deleted along with it.
        if (!side.Files.empty())
            side.Files.back().append(files);
        return;
    }
    PushEntry(SideOf(Mode), std::move(entry));
}

// Stores what the change is about to overwrite. Entry.Value arrives from the caller, often as the
// name of an attribute or option, and some operations replace it with captured data. RestoreEntry
// has to read Value and OldValue in the same way for the same kind and operation.
void TUndo::Capture(IOrvelaDatabase* Database, TUndoEntry& Entry, IUnknown* Obj)
{
    switch (Entry.ObjectKind) {
    case ukAlbum:
        if (!Database)
            return;
        if (Entry.Operation == uoSettings) {
            static const QStringList placeholders = {QStringLiteral("#DirGeneral#"), QStringLiteral("#DirPictures#"),
                                                     QStringLiteral("#DirAudio#"), QStringLiteral("#DirMaps#")};
            const QString name = Entry.Value.AsString();
            // The position plus 1 is the directory number: #DirPictures# is at index 1 and asks
            // for directory 2. A name that is not in the list gives -1 and is an ordinary option.
            // RestoreEntry repeats the list, and both must keep the same order.
            const int k = placeholders.indexOf(name);
            Entry.OldValue = k >= 0 ? Variant(Database->GetDirectory(uint8_t(k + 1))) : Database->GetOption(name);
        } else if (Entry.Operation == uoProperties) {
            Entry.OldValue = Database->GetAttribute(Entry.Value.AsString());
        }
        return;
    case ukMedium:
        if (auto medium = Query<IOrvelaMedium>(Obj)) {
            Entry.Id = medium->GetIdentifier();
            if (Entry.Operation == uoProperties)
                Entry.OldValue = medium->GetAttribute(Entry.Value.AsString());
        }
        return;
    case ukFolder: CaptureNode<FolderTraits>(Entry, Obj); return;
    case ukTag: CaptureNode<TagTraits>(Entry, Obj); return;
    case ukRoute: CaptureNode<RouteTraits>(Entry, Obj); return;
    case ukProject: CaptureNode<ProjectTraits>(Entry, Obj); return;
    case ukWaypoints: {
        auto waypoints = Query<IOrvelaWaypoints>(Obj);
        if (!waypoints)
            return;
        // The entry refers to the route that holds the waypoints: its number is turned into its
        // GUID, by which RestoreEntry finds it.
        if (Database)
            Entry.Id = GuidOf(GuidTextOfId(Database->GetRoutes(), waypoints->GetRouteId()));
        std::vector<Variant> points;
        const int count = waypoints->GetCount();
        for (int i = 0; i < count; ++i) {
            QString name, comment;
            // NAN remains for a value that GetWaypoint leaves unset.
            double lat = NAN, lon = NAN, alt = NAN;
            TDateTime date = NAN;
            waypoints->GetWaypoint(i, name, comment, lat, lon, alt, date);
            // Six fields in this order; RestoreEntry passes them to Add by position and skips a
            // point with fewer.
            points.push_back(ArrayOf({Variant(name), Variant(comment), Variant(lat), Variant(lon), Variant(alt),
                                      Variant(date)}));
        }
        Entry.Value = ArrayOf(points);
        return;
    }
    case ukPicture: {
        auto picture = Query<IOrvelaPicture>(Obj);
        if (!picture)
            return;
        Entry.Id = picture->GetIdentifier();
        switch (Entry.Operation) {
        case uoMove:
            Entry.OldValue = Variant(int32_t(picture->GetParentId()));
            break;
        case uoProperties:
        case uoAdjust:
            Entry.OldValue = picture->GetAttribute(Entry.Value.AsString());
            break;
        case uoCoordinates:
            // Both fields carry data here, latitude in Value and longitude in OldValue, so what
            // the caller passed as Value is replaced.
            Entry.Value = picture->GetAttribute(QStringLiteral("GPS_Latitude"));
            Entry.OldValue = picture->GetAttribute(QStringLiteral("GPS_Longitude"));
            break;
        case uoKeywords: {
            auto keywords = picture->GetKeywords();
            const int n = keywords ? keywords->GetCount() : 0;
            if (n > 0) {
                std::vector<Variant> texts;
                for (int i = 0; i < n; ++i)
                    texts.push_back(Variant(keywords->GetItem(i)));
                Entry.OldValue = ArrayOf(texts);
            }
            break;
        }
        case uoAssignTags: {
            // Tags are kept as GUID text, because a tag that is deleted and restored in between
            // returns under its GUID. Playback then looks up the number the tag has by that time.
            std::vector<Variant> ids;
            if (auto tagIds = picture->GetTagIds()) {
                auto tags = Database ? Database->GetTags() : nullptr;
                for (int i = 0; i < tagIds->GetCount(); ++i)
                    ids.push_back(Variant(GuidTextOfId(tags, tagIds->GetItem(i))));
            }
            Entry.Value = ArrayOf(ids);
            break;
        }
        case uoAssignFolder:
        case uoAssignRoute:
        case uoAssignProject: {
            // An id below 1 means not assigned: Value stays empty, and playback sets id 0. An id
            // of 7 is stored as the GUID text of the folder, route or project with that number.
            int id = 0;
            QString text;
            if (Entry.Operation == uoAssignFolder) {
                id = picture->GetFolderId();
                if (id >= 1 && Database)
                    text = GuidTextOfId(Database->GetFolders(), id);
            } else if (Entry.Operation == uoAssignRoute) {
                id = picture->GetRouteId();
                if (id >= 1 && Database)
                    text = GuidTextOfId(Database->GetRoutes(), id);
            } else {
                id = picture->GetProjectId();
                if (id >= 1 && Database)
                    text = GuidTextOfId(Database->GetProjects(), id);
            }
            Entry.Value = id >= 1 ? Variant(text) : Variant();
            break;
        }
        case uoSetImage:
        case uoOriginalImage: {
            // The image is captured only if the picture also has an original image or the caller
            // passes a true Value with uoSetImage. Otherwise HasFile stays false, and undoing
            // uoSetImage resets the image instead. The empty and null tests keep AsBoolean from
            // being asked about a missing value.
            const bool dropsCurrent = IsTrue(picture->HasOriginalImage()) ||
                                      (Entry.Operation == uoSetImage && !Entry.Value.IsEmpty() &&
                                       !Entry.Value.IsNull() && Entry.Value.AsBoolean());
            if (!dropsCurrent)
                break;
            Entry.FileFormat = picture->GetImageFormat();
            Entry.OwnsFile = IsTrue(picture->IsImageRelative());
            const QString image = picture->GetImageFile();
            // A relative image is copied and the copy belongs to the entry. Any other image is
            // only referred to by its path and outlives the entry.
            Entry.FileName = Entry.OwnsFile ? SaveCopy(image) : image;
            Entry.HasFile = true;
            break;
        }
        case uoSound:
            // Without sound HasFile stays false, and playback then passes an empty file name to
            // SetAudio.
            if (IsTrue(picture->HasAudio())) {
                Entry.OwnsFile = true;
                Entry.FileName = SaveCopy(picture->GetAudioFile());
                Entry.HasFile = true;
            }
            break;
        default:
            break;
        }
        return;
    }
    case ukComposition: {
        auto composition = Query<IOrvelaComposition>(Obj);
        if (!composition)
            return;
        Entry.Id = composition->GetIdentifier();
        // Value is an integer here, unlike the option names that albums and projects use for their
        // settings.
        if (Entry.Operation == uoSettings)
            Entry.OldValue = Variant(composition->GetConfig(Entry.Value.AsInteger()));
        else if (Entry.Operation == uoProperties)
            Entry.OldValue = composition->GetAttribute(Entry.Value.AsString());
        return;
    }
    default:
        return;
    }
}

// Opens one step that gathers what is recorded until the matching EndCompound. Inner calls only
// raise the depth, so their kind, operation and NoResult are ignored and their changes join the
// outer step. Both ends do nothing while Enabled is false, so it has to keep its value between
// them.
void TUndo::BeginCompound(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation, bool NoResult)
{
    if (!Enabled)
        return;
    if (compoundDepth_ == 0) {
        auto entry = std::make_unique<TUndoEntry>();
        entry->ObjectKind = ObjectKind;
        entry->Operation = Operation;
        entry->NoResult = NoResult;
        entry->Children = std::make_unique<TObjectStack>();
        // Taken before ownership moves to the stack. currentCompound_ is set only once the push
        // has succeeded, so an error leaves no compound open.
        TUndoEntry* raw = entry.get();
        PushEntry(SideOf(Mode), std::move(entry));
        currentCompound_ = raw;
        // Remembered so that children and EndCompound find the side the compound was pushed to,
        // whatever Mode is by then.
        compoundMode_ = Mode;
        childSerials_.clear();
    }
    ++compoundDepth_;
}

void TUndo::EndCompound(IOrvelaDatabase* Database)
{
    if (!Enabled)
        return;
    if (compoundDepth_ == 0)
        throw Exception(QStringLiteral("Internal: EndCompoundOperation"));
    // Only the outermost end closes the step: at depth 2 the first call returns here.
    if (--compoundDepth_ > 0)
        return;
    TSide& side = SideOf(compoundMode_);
    // A compound in which nothing was recorded would be a step without effect, so it is taken off
    // again. The pointer test makes sure that the top is this compound and not an older step.
    if (currentCompound_ && currentCompound_->Children->Count() == 0 && side.Stack.Current() == currentCompound_)
        PopEntry(side);
    currentCompound_ = nullptr;
    childSerials_.clear();
}

bool TUndo::Undo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation, ComPtr<IUnknown>& Obj)
{
    if (compoundDepth_ > 0)
        throw Exception(QStringLiteral("Internal: Compound Undo-Operation in progress."));
    if (undo_.Stack.Count() == 0)
        return false;
    // With Mode 1 the changes made by the restore are recorded on the redo side. On the undo side
    // they would cover the entry being played, and the final PopEntry would remove the wrong one.
    Mode = 1;
    // Runs after PlayBack has returned, so what its closing steps record still goes to the redo
    // side.
    TFinally reset([this] { Mode = 0; });
    return PlayBack(undo_, Database, ObjectKind, Operation, Obj);
}

bool TUndo::Redo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation, ComPtr<IUnknown>& Obj)
{
    if (compoundDepth_ > 0)
        throw Exception(QStringLiteral("Internal: Compound Undo-Operation in progress."));
    if (redo_.Stack.Count() == 0)
        return false;
    // Mode keeps its normal value 0, so the changes made by a redo are recorded as undo steps
    // again.
    return PlayBack(redo_, Database, ObjectKind, Operation, Obj);
}

// Restores the newest entry of Side and then discards it. The closing steps run in reverse order
// of declaration: EndUpdate first, so that anything recorded by it still joins the compound, then
// EndCompound, and last the pop, which frees top.
bool TUndo::PlayBack(TSide& Side, IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation,
                     ComPtr<IUnknown>& Obj)
{
    auto* top = static_cast<TUndoEntry*>(Side.Stack.Current());
    ObjectKind = top->ObjectKind;
    Operation = top->Operation;
    // The played entry is discarded also when its restore fails.
    TFinally popAtEnd([this, &Side] { PopEntry(Side); });
    if (top->IsCompound()) {
        BeginCompound(Database, top->ObjectKind, top->Operation, top->NoResult);
        TFinally compoundEnd([this, Database] {
            // EndCompound throws at depth 0, so it is called only while a compound is open.
            if (compoundDepth_ > 0)
                EndCompound(Database);
        });
        if (Database)
            Database->BeginUpdate();
        TFinally updateEnd([Database] {
            if (Database)
                Database->EndUpdate();
        });
        TObjectStack& children = *top->Children;
        ComPtr<IUnknown> first;
        // Newest child first, because a later change may build on an earlier one: children A, B, C
        // are restored as C, B, A. Their counter-entries are recorded in that order too, so the
        // opposite step begins with A.
        while (children.Count() > 0) {
            auto* child = static_cast<TUndoEntry*>(children.Peek());
            ComPtr<IUnknown> restored = RestoreEntry(Database, *child);
            // Popped only after the restore, which still uses the child and its file.
            children.Pop();
            // The step answers one object: that of the newest child whose restore gives one. A
            // child that undoes a creation gives null and is passed over.
            if (!first && restored)
                first = restored;
        }
        if (!top->NoResult)
            Obj = first;
    } else {
        Obj = RestoreEntry(Database, *top);
    }
    return true;
}

// Finds the object by its stored GUID, locks it and writes the captured data back. Null means that
// there is no object to show, because it is missing, was deleted by the restore or has an unknown
// kind. PlayBack discards the entry and answers true all the same.
ComPtr<IUnknown> TUndo::RestoreEntry(IOrvelaDatabase* Database, TUndoEntry& Entry)
{
    if (!Database)
        return nullptr;
    switch (Entry.ObjectKind) {
    case ukAlbum: {
        Database->Lock();
        TFinally unlock([Database] { Database->Unlock(); });
        const QString name = Entry.Value.AsString();
        if (Entry.Operation == uoSettings) {
            static const QStringList placeholders = {QStringLiteral("#DirGeneral#"), QStringLiteral("#DirPictures#"),
                                                     QStringLiteral("#DirAudio#"), QStringLiteral("#DirMaps#")};
            const int k = placeholders.indexOf(name);
            if (k >= 0)
                Database->SetDirectory(uint8_t(k + 1), Entry.OldValue.AsString());
            else
                Database->SetOption(name, Entry.OldValue);
        } else if (Entry.Operation == uoProperties) {
            Database->SetAttribute(name, Entry.OldValue);
        }
        return AsUnknown(ComPtr<IOrvelaDatabase>(Database));
    }
    case ukMedium: {
        auto medium = FindIn(Database->GetMedia(), kUuid, Variant(GuidText(Entry.Id)));
        if (!medium)
            return nullptr;
        TLockGuard<IOrvelaMedium> lock(medium);
        if (Entry.Operation == uoProperties)
            medium->SetAttribute(Entry.Value.AsString(), Entry.OldValue);
        return AsUnknown(medium);
    }
    case ukFolder: return RestoreNode<FolderTraits>(Database, Entry);
    case ukTag: return RestoreNode<TagTraits>(Database, Entry);
    case ukRoute: return RestoreNode<RouteTraits>(Database, Entry);
    case ukProject: return RestoreNode<ProjectTraits>(Database, Entry);
    case ukWaypoints: {
        auto route = FindIn(Database->GetRoutes(), kUuid, Variant(GuidText(Entry.Id)));
        if (!route)
            return nullptr;
        TLockGuard<IOrvelaRoute> lock(route);
        auto waypoints = route->GetWaypoints();
        if (!waypoints)
            return AsUnknown(route);
        waypoints->BeginUpdate();
        // Declared after the lock, so EndUpdate runs before the route is unlocked, also on
        // failure.
        TFinally end([&waypoints] { waypoints->EndUpdate(); });
        // The whole list is replaced, since the snapshot holds all points and not just a changed
        // one.
        waypoints->Clear();
        for (const Variant& point : ElementsOf(Entry.Value)) {
            const std::vector<Variant> f = ElementsOf(point);
            if (f.size() < 6)
                continue;
            waypoints->Add(f[0].AsString(), f[1].AsString(), f[2].AsDouble(), f[3].AsDouble(), f[4].AsDouble(),
                           f[5].AsDouble());
        }
        return AsUnknown(route);
    }
    case ukPicture: return RestorePicture(Database, Entry);
    case ukComposition: {
        auto composition = FindIn(Database->GetCompositions(), kUuid, Variant(GuidText(Entry.Id)));
        if (!composition)
            return nullptr;
        TLockGuard<IOrvelaComposition> lock(composition);
        switch (Entry.Operation) {
        case uoCreate:
            composition->Delete();
            return nullptr;
        case uoSettings:
            composition->SetConfig(Entry.Value.AsInteger(), Entry.OldValue.AsString());
            break;
        case uoProperties:
            composition->SetAttribute(Entry.Value.AsString(), Entry.OldValue);
            break;
        default:
            break;
        }
        return AsUnknown(composition);
    }
    default:
        return nullptr;
    }
}

ComPtr<IUnknown> TUndo::RestorePicture(IOrvelaDatabase* Database, TUndoEntry& Entry)
{
    const Variant uuid(GuidText(Entry.Id));
    // Undoing a deletion needs the picture from among the deleted ones; the other operations look
    // among the present ones.
    auto picture = FindIn(Entry.Operation == uoDelete ? Database->GetDeletedPictures() : Database->GetPictures(),
                          kUuid, uuid);
    if (!picture) {
        // A series that no longer exists is made again with its children.
        if (Entry.Operation == uoRemoveChildren && !ElementsOf(Entry.Value).empty()) {
            // Made with the old GUID, so older entries for the series can find it again.
            if (auto pictures = Database->GetPictures())
                return AsUnknown(pictures->AddSeriesWithIdentifier(IntListOf(Entry.Value).Get(), Entry.Id));
        }
        return nullptr;
    }
    TLockGuard<IOrvelaPicture> lock(picture);
    switch (Entry.Operation) {
    case uoCreate:
        picture->Delete(WordTrue);
        return nullptr;
    case uoCreateSeries:
        picture->BreakSeries();
        return nullptr;
    case uoDelete:
        picture->Undelete();
        break;
    // Undoes an undelete by deleting again, hence no picture to answer.
    case uoRestore:
        picture->Delete(WordFalse);
        return nullptr;
    case uoProperties:
    case uoAdjust:
        picture->SetAttribute(Entry.Value.AsString(), Entry.OldValue);
        break;
    case uoCoordinates:
        picture->SetAttribute(QStringLiteral("GPS_Latitude"), Entry.Value);
        picture->SetAttribute(QStringLiteral("GPS_Longitude"), Entry.OldValue);
        break;
    case uoKeywords:
        if (Entry.OldValue.Deref().IsArray()) {
            // Every change of the list records a snapshot of its own; as one entry they
            // play back to the list as it was before this restore.
            BeginCompound(Database, ukPicture, uoKeywords, false);
            // During playback of a compound, the call above only raises the depth from 1 to 2, and
            // the snapshots join the step already open.
            TFinally end([this, Database] { EndCompound(Database); });
            if (auto keywords = picture->GetKeywords()) {
                keywords->Clear();
                for (const Variant& v : ElementsOf(Entry.OldValue))
                    keywords->Add(v.AsString());
            }
        }
        break;
    case uoAssignTags:
        if (auto tagIds = picture->GetTagIds()) {
            // Clear and each Add change the list separately; the compound makes them one step, as
            // for keywords.
            BeginCompound(Database, ukPicture, uoAssignTags, false);
            TFinally end([this, Database] { EndCompound(Database); });
            tagIds->Clear();
            auto tags = Database->GetTags();
            // A tag that no longer exists is left out, and the others are still assigned.
            for (const Variant& v : ElementsOf(Entry.Value))
                if (auto tag = FindIn(tags, kUuid, Variant(v.AsString())))
                    tagIds->Add(tag->GetId());
        }
        break;
    case uoAssignFolder:
    case uoAssignRoute:
    case uoAssignProject: {
        // Stays 0 when nothing was assigned, and also when the folder, route or project is gone;
        // the picture is then set to id 0.
        int id = 0;
        if (!Entry.Value.IsEmpty()) {
            const Variant text(Entry.Value.AsString());
            if (Entry.Operation == uoAssignFolder) {
                if (auto f = FindIn(Database->GetFolders(), kUuid, text, true))
                    id = f->GetId();
            } else if (Entry.Operation == uoAssignRoute) {
                if (auto r = FindIn(Database->GetRoutes(), kUuid, text))
                    id = r->GetId();
            } else if (auto p = FindIn(Database->GetProjects(), kUuid, text, true)) {
                id = p->GetId();
            }
        }
        if (Entry.Operation == uoAssignFolder)
            picture->SetFolderId(id);
        else if (Entry.Operation == uoAssignRoute)
            picture->SetRouteId(id);
        else
            picture->SetProjectId(id);
        break;
    }
    case uoSetImage:
        // No file means that Capture had no image to keep, so a reset is enough. An owned copy is
        // deleted as soon as the entry is popped, so SetImage must be done with the file when it
        // returns.
        if (Entry.HasFile)
            picture->SetImage(Entry.FileName, Entry.FileFormat, ToWordBool(Entry.OwnsFile), WordTrue);
        else
            picture->ResetImage();
        break;
    case uoOriginalImage:
        // Without a captured file the picture is left as it is, whereas uoSetImage would reset it.
        if (Entry.HasFile)
            picture->SetImage(Entry.FileName, Entry.FileFormat, ToWordBool(Entry.OwnsFile), WordTrue);
        break;
    case uoSound:
        picture->SetAudio(Entry.HasFile ? Entry.FileName : QString());
        break;
    // Adding and removing children reverse each other with the same id list. It comes from the
    // caller in Value, and Capture leaves it untouched.
    case uoRemoveChildren:
        if (!ElementsOf(Entry.Value).empty())
            picture->AddChildren(IntListOf(Entry.Value).Get());
        break;
    case uoAddChildren:
        if (!ElementsOf(Entry.Value).empty())
            picture->RemoveChildren(IntListOf(Entry.Value).Get());
        break;
    default:
        // A move within series keeps its snapshot only; nothing is played back for it.
        break;
    }
    return AsUnknown(picture);
}

// ---------------------------------------------------------------------------------------
// TOrvelaUndo

TOrvelaUndo::TOrvelaUndo(int MaxSteps) : maxSteps_(MaxSteps) {}

TOrvelaUndo::~TOrvelaUndo() = default;

// Answers the album's history and makes it at the first request. The map holds it by pointer, and
// the reference stays valid until RemoveDatabase erases the history.
TUndo& TOrvelaUndo::GetAlbumUndo(const QString& Identifier)
{
    auto it = albums_.find(Identifier);
    if (it == albums_.end())
        it = albums_.emplace(Identifier, std::make_unique<TUndo>(maxSteps_)).first;
    return *it->second;
}

TUndo& TOrvelaUndo::AlbumOf(IOrvelaDatabase* Database)
{
    // Calls without a database share one history, kept under QString().
    return GetAlbumUndo(Database ? Database->GetIdentifier() : QString());
}

// Existing histories are adjusted here, and later ones take the new limit from maxSteps_. A Count
// of 0 or less makes recording, undo and redo do nothing.
void TOrvelaUndo::SetMaxSteps(int Count)
{
    if (Count == maxSteps_)
        return;
    for (auto& [id, undo] : albums_)
        undo->SetMaxSteps(Count);
    maxSteps_ = Count;
}

void TOrvelaUndo::RecordOperation(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation, IUnknown* Obj,
                                  const Variant& Value)
{
    if (maxSteps_ > 0)
        AlbumOf(Database).RecordOperation(Database, ObjectKind, Operation, Obj, Value);
}

void TOrvelaUndo::BeginCompoundOperation(IOrvelaDatabase* Database, uint8_t ObjectKind, uint8_t Operation,
                                         WordBool NoResult)
{
    if (maxSteps_ > 0)
        AlbumOf(Database).BeginCompound(Database, ObjectKind, Operation, IsTrue(NoResult));
}

void TOrvelaUndo::EndCompoundOperation(IOrvelaDatabase* Database)
{
    if (maxSteps_ > 0)
        AlbumOf(Database).EndCompound(Database);
}

WordBool TOrvelaUndo::Undo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation,
                           ComPtr<IUnknown>& Obj)
{
    // Reset first, so a call that restores nothing does not leave the caller's previous object in
    // Obj. ObjectKind and Operation keep their values when there is nothing to undo.
    Obj.Reset();
    if (maxSteps_ <= 0)
        return WordFalse;
    return ToWordBool(AlbumOf(Database).Undo(Database, ObjectKind, Operation, Obj));
}

WordBool TOrvelaUndo::Redo(IOrvelaDatabase* Database, uint8_t& ObjectKind, uint8_t& Operation,
                           ComPtr<IUnknown>& Obj)
{
    Obj.Reset();
    if (maxSteps_ <= 0)
        return WordFalse;
    return ToWordBool(AlbumOf(Database).Redo(Database, ObjectKind, Operation, Obj));
}

void TOrvelaUndo::RemoveDatabase(const QString& Identifier)
{
    // Destroys the history, and with it the file copies and their temporary folder.
    if (maxSteps_ > 0)
        albums_.erase(Identifier);
}

void TOrvelaUndo::Enable(const QString& Identifier)
{
    if (maxSteps_ > 0)
        GetAlbumUndo(Identifier).Enabled = true;
}

// Makes the history if there is none yet, so the setting already holds for the first recording.
void TOrvelaUndo::Disable(const QString& Identifier)
{
    if (maxSteps_ > 0)
        GetAlbumUndo(Identifier).Enabled = false;
}

int64_t TOrvelaUndo::MarkUndo(const QString& Identifier)
{
    const auto it = albums_.find(Identifier);
    // Looks up without making a history. An album that has none answers 0, and DropUndoSince with
    // that mark removes the steps whose serial is above 0.
    return it == albums_.end() ? 0 : it->second->Mark();
}

void TOrvelaUndo::DropUndoSince(const QString& Identifier, int64_t Mark)
{
    const auto it = albums_.find(Identifier);
    if (it != albums_.end())
        it->second->DropSince(Mark);
}

// Not tied to maxSteps_, unlike the captions; asking about an unknown album makes an empty history
// for it.
int TOrvelaUndo::GetUndoCount(const QString& Identifier)
{
    return GetAlbumUndo(Identifier).GetUndoCount();
}

QString TOrvelaUndo::GetUndoCaption(const QString& Identifier)
{
    return maxSteps_ > 0 ? GetAlbumUndo(Identifier).GetUndoCaption() : QString();
}

int TOrvelaUndo::GetRedoCount(const QString& Identifier)
{
    return GetAlbumUndo(Identifier).GetRedoCount();
}

QString TOrvelaUndo::GetRedoCaption(const QString& Identifier)
{
    return maxSteps_ > 0 ? GetAlbumUndo(Identifier).GetRedoCaption() : QString();
}
