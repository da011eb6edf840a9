/*
 * Copies an album into a backup stream and brings it back. A backup gathers the objects its mode
 * chooses as records, writes them as one block, appends the files of maps and pictures in record
 * order and, in full and incremental mode, clears the archive flags last. A restore unpacks the
 * whole set into a temporary folder before it touches the album, then applies the records so that
 * categories, maps and media exist before the pictures that refer to them. The paired write and
 * read functions define the stream format by their field order, and links between objects are
 * stored as GUIDs.
 */
#include "modules/backup/Backup.h"

#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "controls/dialogs/Progress.h"
#include "model/ComponentClients.h"
#include "model/OrvelaLists.h"
#include "modules/frame/ItemRunner.h"
#include "platform/com/StdVCL.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <deque>
#include <functional>
#include <unordered_set>

const char* const SBackupStreamNotAssigned = "'BackupStream' not assigned";
// Filled() puts the section caption in place of the first %s and the message in place of the
// second, so a failure in the maps section starts with "Error backing up Maps:".
const char* const SErrorBackingUp = "Error backing up %s:\r%s";
const char* const SErrorRestoring = "Error restoring %s:\r%s";

// Indexed by TSection, so the order and the number of the captions must match that enumeration.
const char* const SBackupSections[11] = {"Photoalbum data", "Folders",  "Themes",        "Routes",
                                         "Maps",            "Projects", "Offline Media", "Pictures",
                                         "Presentations",   "Binaries", "Archiv-Flags"};

// The values of these options are stored without their names, in this order. Inserting, removing
// or moving a name shifts the meaning of the values in existing sets, and the length must match
// the Options array of TAlbumData.
const char* const SBackupAlbumOptions[13] = {"PicPos_Fixed",  "PicPos_Removable", "PicPos_Remote", "ThumbSize",
                                             "ThumbFormat",   "ThumbBits",        "ThumbCompress", "ThumbQuality",
                                             "UseFolders",    "UseTags",          "UseRoutes",     "UseProjects",
                                             "UseStandardMaps"};

namespace {

// The values index SBackupSections and tell the category functions which extra fields a record
// has. The sections from folders to presentations, without the album itself, are stored in this
// order.
enum TSection {
    secAlbum,
    secFolders,
    secThemes,
    secRoutes,
    secMaps,
    secProjects,
    secMedia,
    secPictures,
    secPresentations,
    secBinaries,
    secFlags
};

// Section must be a TSection value; the array is indexed without a check.
QString Caption(int Section)
{
    return QString::fromLatin1(SBackupSections[Section]);
}

// The pattern must contain two %s. The message goes in last, so a %s inside it stays as text and
// is not taken for a placeholder.
QString Filled(const char* Pattern, const QString& Section, const QString& Message)
{
    QString text = QString::fromLatin1(Pattern);
    text.replace(text.indexOf(QLatin1String("%s")), 2, Section);
    text.replace(text.indexOf(QLatin1String("%s")), 2, Message);
    return text;
}

// Names of filter properties and attributes that several sections share. The backup and the
// restore must use the same names, so they are kept in one place.
const QString SFlags = QStringLiteral("Flags");
const QString SParent = QStringLiteral("Parent");
const QString SIdentifierProp = QStringLiteral("Identifier");
const QString SUUID = QStringLiteral("UUID");
const QString SName = QStringLiteral("Name");
const QString SDescription = QStringLiteral("Description");

// Runs Work when the scope is left, whether by return or by exception. The destructor may throw,
// so a failure of Work on the normal path reaches the caller; it cannot be copied, because Work
// would then run twice.
class TScopeExit {
public:
    explicit TScopeExit(std::function<void()> Work) : work_(std::move(Work)) {}
    ~TScopeExit() noexcept(false)
    {
        // More exceptions in flight than at construction means that this scope is being unwound.
        // An exception leaving the destructor would then end the program, so a failure of Work is
        // dropped and the first error goes on. Created with 0 pending and destroyed with 1, for
        // example, it takes this branch.
        if (std::uncaught_exceptions() > pending_) {
            try {
                work_();
            } catch (const std::exception&) {
            }
        } else {
            work_();
        }
    }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    std::function<void()> work_;
    // Counted at construction, so that a guard created while another exception is already being
    // handled still tells its own unwinding apart.
    int pending_ = std::uncaught_exceptions();
};

// The two bars of a run; without a progress nothing shows and nothing cancels.
class TBars {
public:
    explicit TBars(TProgress* Progress) : p_(Progress) {}
    // Sets up both bars once for a whole run: bar 1 counts sections, bar 2 the objects of the
    // current section. Later TBars objects on the same progress carry on from there and do not
    // call Start again.
    void Start(int Sections)
    {
        if (!p_)
            return;
        p_->SetMax(1, Sections);
        p_->SetPosition(1, 0);
        p_->SetMax(2, 0);
        p_->SetPosition(2, 0);
        p_->SetDescription(1, QString());
        p_->SetDescription(2, QString());
        p_->SetBarCount(2);
    }
    // Starts bar 2 afresh for a new section. Bar 1 gets a new caption but does not move; it
    // advances in StepSection when the section is done.
    void Section(const QString& Caption, int Count)
    {
        if (!p_)
            return;
        p_->SetDescription(1, Caption);
        p_->SetDescription(2, QString());
        p_->SetMax(2, Count);
        p_->SetPosition(2, 0);
    }
    void Name(const Variant& Value)
    {
        if (p_)
            p_->SetDescription(2, VariantToDisplayText(Value));
    }
    void Name(const QString& Text)
    {
        if (p_)
            p_->SetDescription(2, Text);
    }
    // Both steps answer false when the user has cancelled, and the callers pass that on as the
    // result of the run. Without a progress the answer is true.
    bool StepItem() { return !p_ || p_->StepIt(2); }
    bool StepSection() { return !p_ || p_->StepIt(1); }
    TProgress* Progress() const { return p_; }

private:
    TProgress* p_;
};

// Incremental and differential runs see just the objects with archive flag 1; the other modes
// leave the filter empty and so take everything. Clear comes first, because a filter may still
// hold conditions of an earlier use.
void ModeFilter(IOrvelaFilter* Filter, uint8_t Mode)
{
    Filter->Clear();
    if (Mode == bmIncremental || Mode == bmDifferential)
        Filter->SetProperty(SFlags, Variant(int32_t(1)));
}

// Replaces the filter of the collection and returns the first match, or null. Conditions the
// caller had set are lost, so it is used on clones and after the caller has finished its own
// enumeration.
template <class C>
auto FetchById(C* Collection, int Id)
{
    ComPtr<IOrvelaFilter> f = Collection->GetFilter();
    f->Clear();
    f->SetProperty(SIdentifierProp, Variant(int32_t(Id)));
    return Collection->First();
}

// Looks an object up by its GUID and, like FetchById, overwrites the filter of the collection. The
// return type is spelled out because the branches return nullptr and a smart pointer, from which
// auto could not deduce one type.
template <class C>
auto FindByGuid(C* Collection, const Guid& Identifier) -> decltype(Collection->First())
{
    // A zero identifier stands for "no object" in the records, for example the parent of a
    // top-level folder, so it must not become a search.
    if (Identifier.IsNull())
        return nullptr;
    ComPtr<IOrvelaFilter> f = Collection->GetFilter();
    f->Clear();
    f->SetProperty(SUUID, Variant(Identifier.ToString()));
    return Collection->First();
}

// The identifier of the object with Id in Collection; zeros when there is none.
template <class C>
Guid IdentOf(C* Collection, int Id)
{
    // Ids from 0 down mean that nothing is assigned.
    if (Id <= 0)
        return Guid();
    auto object = FetchById(Collection, Id);
    return object ? object->GetIdentifier() : Guid();
}

// -1 earlier, 0 equal (less than a second apart), 1 later: A against B.
int CompareTimes(TDateTime A, TDateTime B)
{
    // TDateTime counts days, so 1.0 / 86400.0 is one second. Two times 0.4 seconds apart count as
    // equal, which absorbs small rounding differences between a stored time and the album's.
    if (std::fabs(A - B) < 1.0 / 86400.0)
        return 0;
    return A < B ? -1 : 1;
}

// Decides whether a stored record is applied. A missing object is always made and omOverwriteAll
// always replaces. With omOverwriteOlder the present object must be older by a second or more:
// present 10:00:00 against stored 10:00:05 is replaced, equal or newer stays. In the remaining
// modes a present object stays.
bool Decide(bool Found, TDateTime Existing, TDateTime Stored, uint8_t Mode)
{
    if (!Found || Mode == omOverwriteAll)
        return true;
    return Mode == omOverwriteOlder && CompareTimes(Existing, Stored) < 0;
}

// The name part of a stored path (either separator); empty when it is no plain file name.
QString NamePart(const QString& Path)
{
    QString p = Path;
    // Stored paths may come from a system with the other separator, so both are brought to one
    // form first. Without any separator lastIndexOf gives -1 and the whole text is taken:
    // "maps\\a.map" and "a.map" both give "a.map".
    p.replace(u'\\', u'/');
    const QString name = p.mid(p.lastIndexOf(u'/') + 1);
    return IsPlainVolumeName(name) ? name : QString();
}

bool IsInsideFolder(const QString& File, const QString& Folder)
{
    // Canonical paths resolve links and "..", and are empty for a file or folder that does not
    // exist, in which case the answer is false. The slash added to the folder keeps
    // "/album/maps2/x" from passing as a file inside "/album/maps".
    const QString folder = QFileInfo(Folder).canonicalFilePath();
    const QString file = QFileInfo(File).canonicalFilePath();
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + u'/');
}

// Asks the map library which files belong to a map, resolved against the map's files folder. The
// list is filled through an adapter that shares it, and it stays empty when no configuration can
// be opened.
QStringList MapFilesOf(IMapController* Controller, IOrvelaMap* Map)
{
    const QString folder = Map->GetFilesFolder();
    ComPtr<IMapConfig> config = Controller->OpenMapConfig(QString(), Map->GetMapConfig(), folder);
    auto names = std::make_shared<QStringList>();
    if (config)
        config->GetMapFiles(folder, TStringsAdapter::Attach(names).Get());
    return *names;
}

// Makes a list of ids that collection calls can fill or that can be handed to them.
ComPtr<TOrvelaIntList> NewIntList()
{
    return TOrvelaIntList::Create(false);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Album data

void WriteIdent(TXWriter& Writer, const Guid& Identifier)
{
    // Packs the GUID into two 64-bit integers. The low one holds Data1 in bits 0 to 31, Data2 in
    // bits 32 to 47 and Data3 in bits 48 to 63: the values 1, 2 and 3 give 0x0003000200000001.
    // Each part is widened before it is shifted, since a shift by 32 or 48 would not fit the
    // narrower types.
    const int64_t low = int64_t(uint64_t(Identifier.Data1) | uint64_t(Identifier.Data2) << 32 |
                                uint64_t(Identifier.Data3) << 48);
    // The eight bytes of Data4 follow with the first byte lowest. Shifting instead of copying
    // memory makes the stored value independent of the byte order of the machine.
    uint64_t high = 0;
    for (int i = 0; i < 8; ++i)
        high |= uint64_t(Identifier.Data4[i]) << (8 * i);
    Writer.WriteInteger(low);
    Writer.WriteInteger(int64_t(high));
}

// Exact reverse of WriteIdent. The narrowing casts cut each part out of the shifted value, so
// 0x0003000200000001 gives back 1, 2 and 3.
Guid ReadIdent(TXReader& Reader)
{
    const uint64_t low = uint64_t(Reader.ReadInt64());
    const uint64_t high = uint64_t(Reader.ReadInt64());
    Guid g;
    g.Data1 = uint32_t(low);
    g.Data2 = uint16_t(low >> 32);
    g.Data3 = uint16_t(low >> 48);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = uint8_t(high >> (8 * i));
    return g;
}

namespace {

// Stores pairs of module id and text without a count; the list end tells ReadConfigs when to stop.
void WriteConfigs(TXWriter& W, const TModuleConfigs& Configs)
{
    W.WriteListBegin();
    for (const auto& [id, text] : Configs) {
        W.WriteInteger(int32_t(id));
        W.WriteWideString(text);
    }
    W.WriteListEnd();
}

// Reads id and text in two statements, because the order in which the arguments of one call are
// evaluated is not fixed and the text could otherwise be read before the id.
TModuleConfigs ReadConfigs(TXReader& R)
{
    TModuleConfigs configs;
    R.ReadListBegin();
    while (!R.EndOfList()) {
        const int id = R.ReadInteger();
        configs.emplace_back(id, R.ReadWideString());
    }
    R.ReadListEnd();
    return configs;
}

// Writes identifiers as a list in their given order. Zero identifiers are written as well, so the
// number of entries is kept.
void WriteIdents(TXWriter& W, const std::vector<Guid>& Idents)
{
    W.WriteListBegin();
    for (const Guid& g : Idents)
        WriteIdent(W, g);
    W.WriteListEnd();
}

std::vector<Guid> ReadIdents(TXReader& R)
{
    std::vector<Guid> idents;
    R.ReadListBegin();
    while (!R.EndOfList())
        idents.push_back(ReadIdent(R));
    R.ReadListEnd();
    return idents;
}

// Writes a count and then the records as a list. The count was taken when the objects were chosen
// and may differ from the number of records, for instance when an object could no longer be
// fetched, so the list end is what closes the section.
template <class T, class F>
void WriteSection(TXWriter& W, int Count, const std::vector<T>& Records, F&& Write)
{
    W.WriteInteger(int32_t(Count));
    W.WriteListBegin();
    for (const T& r : Records)
        Write(r);
    W.WriteListEnd();
}

// Counterpart of WriteSection. It reads up to the list end and does not rely on the count, which
// is handed on separately. Each record is appended first and filled in place, so Read must consume
// exactly the fields its writer wrote, or the following records are read out of step.
template <class T, class F>
void ReadSection(TXReader& R, int& Count, std::vector<T>& Records, F&& Read)
{
    Count = R.ReadInteger();
    R.ReadListBegin();
    while (!R.EndOfList()) {
        Records.emplace_back();
        Read(Records.back());
    }
    R.ReadListEnd();
}

// One layout for folders, themes, routes and projects. Section adds the option SameBounding and
// the map identifiers for projects and the waypoints for routes; the conditions here and in
// ReadCategory must stay the same.
void WriteCategory(TXWriter& W, const TCategoryRecord& r, int Section)
{
    WriteIdent(W, r.Identifier);
    W.WriteDate(r.Modified);
    WriteIdent(W, r.Parent);
    if (Section == secProjects)
        W.WritePlainVariant(r.SameBounding);
    W.WritePlainVariant(r.Name);
    W.WritePlainVariant(r.Description);
    if (Section == secRoutes) {
        W.WriteListBegin();
        for (const TWaypointRecord& w : r.Waypoints) {
            W.WriteWideString(w.Name);
            W.WriteWideString(w.Comment);
            W.WriteFloat(w.Latitude);
            W.WriteFloat(w.Longitude);
            W.WriteFloat(w.Altitude);
            W.WriteDate(w.Time);
        }
        W.WriteListEnd();
    }
    if (Section == secProjects)
        WriteIdents(W, r.Maps);
}

// Mirrors WriteCategory field by field. Section is not in the stream, so the caller has to pass
// the same value that was used for writing.
void ReadCategory(TXReader& R, TCategoryRecord& r, int Section)
{
    r.Identifier = ReadIdent(R);
    r.Modified = R.ReadDate();
    r.Parent = ReadIdent(R);
    if (Section == secProjects)
        r.SameBounding = R.ReadPlainVariant();
    r.Name = R.ReadPlainVariant();
    r.Description = R.ReadPlainVariant();
    if (Section == secRoutes) {
        R.ReadListBegin();
        while (!R.EndOfList()) {
            TWaypointRecord w;
            w.Name = R.ReadWideString();
            w.Comment = R.ReadWideString();
            w.Latitude = R.ReadFloat();
            w.Longitude = R.ReadFloat();
            w.Altitude = R.ReadFloat();
            w.Time = R.ReadDate();
            r.Waypoints.push_back(w);
        }
        R.ReadListEnd();
    }
    // Identifiers and not ids are kept here, because the maps may get other ids in the album that
    // is restored into. They are turned into ids again when the project is restored.
    if (Section == secProjects)
        r.Maps = ReadIdents(R);
}

// Describes one image file of a picture: whether it lies in the album, its name and format, and
// the offline medium, which is zero when there is none. The data of the file follows much later,
// in the binary part of the set.
void WritePictureFile(TXWriter& W, const TPictureFileRecord& f)
{
    W.WriteBoolean(f.Relative);
    W.WriteWideString(f.File);
    W.WriteWideString(f.Format);
    WriteIdent(W, f.Medium);
}

void ReadPictureFile(TXReader& R, TPictureFileRecord& f)
{
    f.Relative = R.ReadBoolean();
    f.File = R.ReadWideString();
    f.Format = R.ReadWideString();
    f.Medium = ReadIdent(R);
}

} // namespace

// Writes the album block in a fixed order without field names or tags, so a field added, dropped
// or moved here needs the same change in ReadAlbumData and makes existing sets unreadable.
// Compositions come last, after the pictures their items refer to.
void WriteAlbumData(TXWriter& W, const TAlbumData& D)
{
    W.WriteInteger(int32_t(D.Mode));
    W.WriteInteger(int32_t(D.Kind));
    W.WriteWideString(D.FileName);
    W.WriteWideString(D.Identifier);
    // No count is written: the number of options is the fixed size of the array, which the reader
    // takes for granted as well.
    for (const Variant& v : D.Options)
        W.WritePlainVariant(v);
    W.WritePlainVariant(D.CoordinateSystem[0]);
    W.WritePlainVariant(D.CoordinateSystem[1]);
    W.WritePlainVariant(D.Name);
    W.WritePlainVariant(D.Description);
    WriteSection(W, D.Counts[0], D.Folders, [&](const TCategoryRecord& r) { WriteCategory(W, r, secFolders); });
    WriteSection(W, D.Counts[1], D.Themes, [&](const TCategoryRecord& r) { WriteCategory(W, r, secThemes); });
    WriteSection(W, D.Counts[2], D.Routes, [&](const TCategoryRecord& r) { WriteCategory(W, r, secRoutes); });
    WriteSection(W, D.Counts[3], D.Maps, [&](const TMapRecord& r) {
        WriteIdent(W, r.Identifier);
        W.WriteDate(r.Modified);
        W.WritePlainVariant(r.PrivateUse);
        W.WriteWideString(r.MapFile);
        W.WriteWideString(r.MapConfig);
        W.WriteBoolean(r.Relative);
        W.WriteBoolean(r.HasScope);
        W.WriteDate(r.FirstDay);
        W.WriteDate(r.LastDay);
    });
    WriteSection(W, D.Counts[4], D.Projects, [&](const TCategoryRecord& r) { WriteCategory(W, r, secProjects); });
    WriteSection(W, D.Counts[5], D.Media, [&](const TMediumRecord& r) {
        WriteIdent(W, r.Identifier);
        W.WriteDate(r.Modified);
        W.WriteInteger(int32_t(r.MediumType));
        W.WriteWideString(r.Directory);
        W.WriteWideString(r.Label);
        W.WriteInteger(r.UsedBytes);
        W.WriteInteger(r.FreeBytes);
        W.WritePlainVariant(r.Name);
        W.WritePlainVariant(r.Description);
    });
    WriteSection(W, D.Counts[6], D.Pictures, [&](const TPictureRecord& r) {
        WriteIdent(W, r.Identifier);
        W.WriteDate(r.Modified);
        // The type comes before all fields that depend on it, because the reader needs it to know
        // whether a member list follows and whether the image and audio fields are there.
        W.WriteInteger(int32_t(r.PicType));
        if (r.IsSeries())
            WriteIdents(W, r.Members);
        WriteIdent(W, r.DefaultMember);
        WriteIdent(W, r.Folder);
        WriteIdents(W, r.Themes);
        WriteIdent(W, r.Route);
        WriteIdent(W, r.Project);
        W.WriteBoolean(r.Deleted);
        for (const Variant* v : {&r.Title, &r.Date, &r.Description, &r.Latitude, &r.Longitude})
            W.WritePlainVariant(*v);
        if (!r.IsSeries()) {
            W.WritePlainVariant(r.Marked);
            W.WritePlainVariant(r.ImageFilter);
        }
        W.WriteListBegin();
        for (const QString& k : r.Keywords)
            W.WriteWideString(k);
        W.WriteListEnd();
        if (!r.IsSeries()) {
            WritePictureFile(W, r.Original);
            WritePictureFile(W, r.Image);
            // The flag tells the reader whether the two audio fields follow, so a picture without
            // sound takes no more than this one value.
            W.WriteBoolean(r.HasAudio);
            if (r.HasAudio) {
                W.WriteWideString(r.AudioFile);
                WriteIdent(W, r.AudioMedium);
            }
        }
    });
    WriteSection(W, D.Counts[7], D.Compositions, [&](const TCompositionRecord& r) {
        WriteIdent(W, r.Identifier);
        W.WriteDate(r.Modified);
        W.WritePlainVariant(r.Name);
        W.WritePlainVariant(r.Description);
        WriteConfigs(W, r.Configs);
        W.WriteListBegin();
        for (const TCompositionItemRecord& i : r.Items) {
            W.WriteInteger(int32_t(i.ItemType));
            WriteIdent(W, i.Picture);
            WriteConfigs(W, i.Configs);
        }
        W.WriteListEnd();
    });
    // Pushes out what the writer still buffers, so that the stream is complete when the caller
    // uses it.
    W.FlushBuffer();
}

// Reads the block in the order of WriteAlbumData. Errors from the reader are not caught here, so a
// damaged block ends the call with an exception and no partly filled data is returned.
TAlbumData ReadAlbumData(TXReader& R)
{
    TAlbumData D;
    D.Mode = R.ReadInteger();
    D.Kind = R.ReadInteger();
    D.FileName = R.ReadWideString();
    D.Identifier = R.ReadWideString();
    for (Variant& v : D.Options)
        v = R.ReadPlainVariant();
    D.CoordinateSystem[0] = R.ReadPlainVariant();
    D.CoordinateSystem[1] = R.ReadPlainVariant();
    D.Name = R.ReadPlainVariant();
    D.Description = R.ReadPlainVariant();
    ReadSection(R, D.Counts[0], D.Folders, [&](TCategoryRecord& r) { ReadCategory(R, r, secFolders); });
    ReadSection(R, D.Counts[1], D.Themes, [&](TCategoryRecord& r) { ReadCategory(R, r, secThemes); });
    ReadSection(R, D.Counts[2], D.Routes, [&](TCategoryRecord& r) { ReadCategory(R, r, secRoutes); });
    ReadSection(R, D.Counts[3], D.Maps, [&](TMapRecord& r) {
        r.Identifier = ReadIdent(R);
        r.Modified = R.ReadDate();
        r.PrivateUse = R.ReadPlainVariant();
        r.MapFile = R.ReadWideString();
        r.MapConfig = R.ReadWideString();
        r.Relative = R.ReadBoolean();
        r.HasScope = R.ReadBoolean();
        r.FirstDay = R.ReadDate();
        r.LastDay = R.ReadDate();
    });
    ReadSection(R, D.Counts[4], D.Projects, [&](TCategoryRecord& r) { ReadCategory(R, r, secProjects); });
    ReadSection(R, D.Counts[5], D.Media, [&](TMediumRecord& r) {
        r.Identifier = ReadIdent(R);
        r.Modified = R.ReadDate();
        r.MediumType = R.ReadInteger();
        r.Directory = R.ReadWideString();
        r.Label = R.ReadWideString();
        r.UsedBytes = R.ReadInt64();
        r.FreeBytes = R.ReadInt64();
        r.Name = R.ReadPlainVariant();
        r.Description = R.ReadPlainVariant();
    });
    ReadSection(R, D.Counts[6], D.Pictures, [&](TPictureRecord& r) {
        r.Identifier = ReadIdent(R);
        r.Modified = R.ReadDate();
        // Must be read before the first IsSeries call, since the type decides which of the
        // following fields are in the stream.
        r.PicType = R.ReadInteger();
        if (r.IsSeries())
            r.Members = ReadIdents(R);
        r.DefaultMember = ReadIdent(R);
        r.Folder = ReadIdent(R);
        r.Themes = ReadIdents(R);
        r.Route = ReadIdent(R);
        r.Project = ReadIdent(R);
        r.Deleted = R.ReadBoolean();
        for (Variant* v : {&r.Title, &r.Date, &r.Description, &r.Latitude, &r.Longitude})
            *v = R.ReadPlainVariant();
        if (!r.IsSeries()) {
            r.Marked = R.ReadPlainVariant();
            r.ImageFilter = R.ReadPlainVariant();
        }
        R.ReadListBegin();
        while (!R.EndOfList())
            r.Keywords << R.ReadWideString();
        R.ReadListEnd();
        if (!r.IsSeries()) {
            ReadPictureFile(R, r.Original);
            ReadPictureFile(R, r.Image);
            r.HasAudio = R.ReadBoolean();
            if (r.HasAudio) {
                r.AudioFile = R.ReadWideString();
                r.AudioMedium = ReadIdent(R);
            }
        }
    });
    ReadSection(R, D.Counts[7], D.Compositions, [&](TCompositionRecord& r) {
        r.Identifier = ReadIdent(R);
        r.Modified = R.ReadDate();
        r.Name = R.ReadPlainVariant();
        r.Description = R.ReadPlainVariant();
        r.Configs = ReadConfigs(R);
        R.ReadListBegin();
        while (!R.EndOfList()) {
            TCompositionItemRecord i;
            i.ItemType = R.ReadInteger();
            i.Picture = ReadIdent(R);
            i.Configs = ReadConfigs(R);
            r.Items.push_back(std::move(i));
        }
        R.ReadListEnd();
    });
    return D;
}

// ---------------------------------------------------------------------------------------
// Reading a set through

bool ReadBackupSet(TBackupStreamReader& Reader, const QString& Folder, TProgress* Progress,
                   TBackupSetContents& Contents, int* Section)
{
    TBars bars(Progress);
    int ignored = 0;
    // The section is reported through a reference while the work goes on, so the caller still
    // knows it when an exception ends the call. A caller that passes null gets a local variable in
    // its place.
    int& section = Section ? *Section : ignored;
    section = secAlbum;
    std::unique_ptr<TStream> data = Reader.ReadStream();
    Contents = TBackupSetContents();
    // A set without an album block is a valid result: the contents stay as they were just reset,
    // and Restore then ends with true and leaves the album alone.
    if (!data)
        return true;
    {
        TXReader r(*data);
        Contents.Data = ReadAlbumData(r);
    }
    Contents.Empty = false;
    const TAlbumData& d = Contents.Data;
    // Series have no files of their own, so the bar counts maps and single pictures. With 2 maps
    // and 10 pictures, 3 of them series, that makes 9 steps.
    int singles = 0;
    for (const TPictureRecord& p : d.Pictures)
        singles += p.IsSeries() ? 0 : 1;
    bars.Section(QStringLiteral("Reading the backup set"), int(d.Maps.size()) + singles);

    // Creates the target file for one block, or returns null when no folder is given; the set is
    // then read through without storing its files. Of the stored path just the plain name is used,
    // with the fallback if there is none, so the file ends up in the subfolder made here.
    auto keep = [&](const QString& Sub, const QString& Stored, const char* Fallback) -> std::unique_ptr<TFileStream> {
        if (Folder.isEmpty())
            return nullptr;
        QString name = NamePart(Stored);
        if (name.isEmpty())
            name = QString::fromLatin1(Fallback);
        const QString dir = Folder + Sub + u'/';
        if (!QDir().mkpath(dir))
            throw EBackup(QStringLiteral("Cannot create the folder \"%1\".").arg(dir));
        // Files of one map or picture share a subfolder and may have the same name, such as an
        // original and an edited image, hence the unique name.
        return std::make_unique<TFileStream>(MakeUniqueFileName(dir + name), fmCreate);
    };
    // Kept only when the block has data.
    auto block = [&](const QString& Sub, const QString& Stored, const char* Fallback) -> QString {
        std::unique_ptr<TFileStream> target = keep(Sub, Stored, Fallback);
        // The block is read even without a target, because the stream can be read in order only
        // and the next entry starts behind it.
        const int64_t size = Reader.ReadStreamInto(target.get());
        if (!target)
            return QString();
        const QString name = target->FileName();
        // The file is closed before it is removed or handed on by name. A negative size means that
        // there was no block, so the empty file goes; a block of size 0 keeps its empty file.
        target.reset();
        if (size < 0) {
            QFile::remove(name);
            return QString();
        }
        return name;
    };

    // Kept parallel to the map records: the restore takes the files of map i from entry i. A map
    // without files has an empty list there.
    Contents.MapFiles.resize(d.Maps.size());
    section = secMaps;
    for (size_t m = 0; m < d.Maps.size(); ++m) {
        const QString sub = QStringLiteral("m%1").arg(m);
        Reader.ReadListBegin();
        while (!Reader.IsListEnd()) {
            if (Reader.NextIsText()) {
                TMapFileEntry entry;
                entry.Path = Reader.ReadString();
                // Such a name ends the reading with an exception, so the restore can later join
                // the name to a folder of the album without getting an empty name.
                if (NamePart(entry.Path).isEmpty())
                    throw EBackupStream(QStringLiteral("The backup set names a map file '%1' that is no plain file name.")
                                            .arg(entry.Path));
                entry.Extracted = block(sub, entry.Path, "");
                Contents.MapFiles[m].push_back(entry);
            } else {
                // The placeholder of a map without files.
                Reader.ReadStreamInto(nullptr);
            }
        }
        Reader.ReadListEnd();
        bars.Name(d.Maps[m].MapFile);
        if (!bars.StepItem())
            return false;
    }
    // Parallel to the picture records as well. Series keep three empty names, so the index of the
    // record remains valid for all pictures.
    Contents.PictureFiles.resize(d.Pictures.size());
    section = secPictures;
    for (size_t p = 0; p < d.Pictures.size(); ++p) {
        const TPictureRecord& r = d.Pictures[p];
        if (r.IsSeries())
            continue;
        const QString sub = QStringLiteral("p%1").arg(p);
        // The three blocks are read in the order in which Binaries() writes them: original, image,
        // sound. An absent file still has its empty block, so each single picture takes up exactly
        // three.
        Contents.PictureFiles[p][0] = block(sub, r.Original.File, "original");
        Contents.PictureFiles[p][1] = block(sub, r.Image.File, "image");
        Contents.PictureFiles[p][2] = block(sub, r.AudioFile, "sound");
        bars.Name(r.Title);
        if (!bars.StepItem())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Backup run

namespace {

// One piece of the files that follow the album data, in writing order.
struct TBinaryEntry {
    // Marks the first and the last entry of a map, around which the writer opens and closes a
    // list. For a map with a single entry both are set on it; picture entries have neither.
    bool ListBegin = false, ListEnd = false;
    bool HasText = false;
    QString Text;
    QString Path; // empty: a block of count 0
    // Set on the last entry of a map or picture, where TObjectSteps moves the bar.
    bool LastOfItem = false;
    QString ItemName;
};

// The item runner's steps go to bar 2 of the run's progress once per object, not per file.
class TObjectSteps : public TProgress {
public:
    // Keeps a reference to the entries, which must therefore outlive it and must not change while
    // the runner works. The base is created without a window, since everything visible is left to
    // the real progress.
    TObjectSteps(TProgress* Real, const std::vector<TBinaryEntry>& Entries)
        : TProgress(nullptr, TWithoutWindow{}), real_(Real), entries_(Entries)
    {
    }
    int GetPosition(int) override { return real_->GetPosition(2); }
    void SetPosition(int, int Value) override { real_->SetPosition(2, Value); }
    // Expects one call per entry, in entry order, and counts them in next_. On the last entry of
    // an object the real bar advances; for a map with three files the first two calls leave it
    // where it is and the third moves it. Every call still tells whether the user cancelled, so a
    // long map can be stopped between its files.
    bool StepIt(int) override
    {
        const bool last = next_ < entries_.size() && entries_[next_].LastOfItem;
        ++next_;
        if (last)
            return real_->StepIt(2);
        real_->SetPosition(2, real_->GetPosition(2));
        return !real_->GetCancelled();
    }

private:
    TProgress* real_;
    const std::vector<TBinaryEntry>& entries_;
    size_t next_ = 0;
};

// Carries out one backup. The section methods fill data_ and remember in written_ how to clear the
// flags and in fileMaps_ and filePictures_ whose files follow, so they must run before Binaries()
// and before the flags are cleared. An object serves for a single run, since nothing resets these
// members.
class TBackupRun {
public:
    TBackupRun(IOrvelaDatabase* Db, uint8_t Mode, TBackupStreamWriter& Writer, TProgress* Progress)
        : db_(Db), mode_(Mode), writer_(Writer), bars_(Progress)
    {
    }

    bool Run()
    {
        // Eleven steps: the album, the eight object sections, the binaries and the final step at
        // the end of Run, which is also taken in the modes that skip the flags.
        bars_.Start(11);
        section_ = secAlbum;
        bars_.Section(Caption(secAlbum), 0);
        AlbumSection();
        if (!bars_.StepSection())
            return false;
        // The chain stops at the first section that answers false, so nothing has gone to the
        // writer yet if the user cancels while the objects are gathered.
        if (!Tree<IOrvelaFolders, IOrvelaFolder>(secFolders, db_->GetFolders(), data_.Folders, 0) ||
            !Tree<IOrvelaTags, IOrvelaTag>(secThemes, db_->GetTags(), data_.Themes, 1) ||
            !Tree<IOrvelaRoutes, IOrvelaRoute>(secRoutes, db_->GetRoutes(), data_.Routes, 2) || !MapsSection() ||
            !Tree<IOrvelaProjects, IOrvelaProject>(secProjects, db_->GetProjects(), data_.Projects, 4) ||
            !MediaSection() || !PicturesSection() || !CompositionsSection())
            return false;
        {
            // The album data is built in a temporary stream first and then stored as one stream of
            // the set, which is how ReadBackupSet fetches it.
            TTempStream stream;
            {
                TXWriter w(stream);
                WriteAlbumData(w, data_);
            }
            writer_.WriteStream(&stream);
        }
        if (!Binaries())
            return false;
        // The flags are cleared after the files are written, so a run that fails or is cancelled
        // before this keeps them and its objects are chosen again next time. A differential run
        // leaves them set on purpose: the next one has to cover the same changes once more.
        if (mode_ == bmFull || mode_ == bmIncremental) {
            section_ = secFlags;
            bars_.Section(Caption(secFlags), int(written_.size()));
            for (const auto& clear : written_) {
                clear();
                if (!bars_.StepItem())
                    return false;
            }
        }
        return bars_.StepSection();
    }

    int Section() const { return section_; }

private:
    // Notes an object for the clearing of its flag. The lambda holds its own reference, so the
    // object stays alive until the run is over. Just bit 0 is cleared: a flag of 3 becomes 2.
    template <class O>
    void Written(const ComPtr<O>& Object)
    {
        written_.push_back([Object] { Object->SetArchiveFlag(WordBool(Object->GetArchiveFlag() & ~1)); });
    }

    void AlbumSection()
    {
        data_.Mode = mode_;
        data_.Kind = db_->GetDatabaseKind();
        data_.FileName = db_->GetFileName();
        data_.Identifier = db_->GetIdentifier();
        // The option names are taken by index from SBackupAlbumOptions, and the restore uses the
        // same index to put the values back.
        for (size_t i = 0; i < data_.Options.size(); ++i)
            data_.Options[i] = db_->GetOption(QString::fromLatin1(SBackupAlbumOptions[i]));
        const Variant cs = db_->GetOption(QStringLiteral("CoordinateSystem")).Deref();
        if (cs.IsArray() && cs.Array().DimCount() == 1) {
            const SafeArray& a = cs.Array();
            // The lower bound of the array is not assumed to be 0: with bounds 1 to 2 the elements
            // 1 and 2 are read. A shorter array fills fewer fields, and an option that is no
            // one-dimensional array leaves both untouched.
            const int32_t low = a.LowBound(1);
            for (int i = 0; i < 2 && low + i <= a.HighBound(1); ++i)
                data_.CoordinateSystem[i] = a.Get({low + i});
        }
        data_.Name = db_->GetAttribute(SName);
        data_.Description = db_->GetAttribute(SDescription);
    }

    // Appends the ids of everything below Parent, a node before its own children. The filter is
    // cleared, so the mode does not apply here and unchanged descendants of a chosen node go
    // along. The children are collected first, so that their enumeration is finished before the
    // recursion starts.
    template <class Node>
    static void Descendants(Node* Parent, std::vector<int>& Ids)
    {
        auto children = Parent->GetChildren();
        children->GetFilter()->Clear();
        std::vector<ComPtr<Node>> kids;
        for (ComPtr<Node> c = children->First(); c; c = children->Next())
            kids.push_back(c);
        for (const ComPtr<Node>& c : kids) {
            Ids.push_back(c->GetId());
            Descendants(c.Get(), Ids);
        }
    }

    // Saves one kind of category tree. It finds the chosen top-level nodes, expands each to its
    // whole branch and then makes a record per id. CountIndex is the place in Counts, which is the
    // section number less one.
    template <class Coll, class Node>
    bool Tree(int Section, ComPtr<Coll> All, std::vector<TCategoryRecord>& Records, int CountIndex)
    {
        section_ = Section;
        ComPtr<Coll> coll = All->Clone(WordFalse);
        ModeFilter(coll->GetFilter().Get(), mode_);
        // Comes after ModeFilter, which clears the filter; the other way round the condition for
        // top-level nodes would be lost.
        coll->GetFilter()->SetProperty(SParent, Variant::Null());
        std::vector<ComPtr<Node>> tops;
        for (ComPtr<Node> n = coll->First(); n; n = coll->Next())
            tops.push_back(n);
        std::vector<int> ids;
        for (const ComPtr<Node>& top : tops) {
            // Parents come before their children: tops 1 and 4, with 2 and 3 below 1, give 1, 2,
            // 3, 4. The restore depends on this, as it looks up the parent of a record among the
            // nodes that already exist.
            ids.push_back(top->GetId());
            Descendants(top.Get(), ids);
        }
        tops.clear();
        data_.Counts[size_t(CountIndex)] = int(ids.size());
        bars_.Section(Caption(Section), int(ids.size()));
        for (int id : ids) {
            // FetchById replaces the mode and parent conditions in the filter of coll, which is
            // fine as the enumeration of the top nodes is over. A node that has disappeared
            // meanwhile gets no record, but its step is still taken.
            ComPtr<Node> node = FetchById(coll.Get(), id);
            if (node) {
                TCategoryRecord r;
                r.Identifier = node->GetIdentifier();
                r.Modified = node->GetModified();
                // A top-level node has no parent and keeps the zero identifier.
                if (ComPtr<Node> parent = node->GetParent())
                    r.Parent = parent->GetIdentifier();
                if constexpr (std::is_same_v<Node, IOrvelaProject>)
                    r.SameBounding = node->GetOption(QStringLiteral("SameBounding"));
                r.Name = node->GetAttribute(SName);
                r.Description = node->GetAttribute(SDescription);
                if constexpr (std::is_same_v<Node, IOrvelaRoute>) {
                    if (ComPtr<IOrvelaWaypoints> w = node->GetWaypoints())
                        for (int i = 0; i < w->GetCount(); ++i) {
                            TWaypointRecord p;
                            w->GetWaypoint(i, p.Name, p.Comment, p.Latitude, p.Longitude, p.Altitude, p.Time);
                            r.Waypoints.push_back(p);
                        }
                }
                if constexpr (std::is_same_v<Node, IOrvelaProject>) {
                    // Works on its own clone, so that the filter for the ids of this project does
                    // not disturb other users of the map collection.
                    ComPtr<IOrvelaMaps> maps = db_->GetMaps()->Clone(WordFalse);
                    maps->GetFilter()->Clear();
                    ComPtr<IOrvelaIntList> wanted = maps->GetFilter()->GetIdentifiers();
                    wanted->Assign(node->GetMapIds().Get());
                    wanted->Add(-1); // a project without maps matches none
                    for (ComPtr<IOrvelaMap> m = maps->First(); m; m = maps->Next())
                        r.Maps.push_back(m->GetIdentifier());
                }
                bars_.Name(r.Name);
                Records.push_back(std::move(r));
                Written(node);
            }
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    // Saves the chosen maps. The order in which they enter data_.Maps and fileMaps_ is the same,
    // which lets the reader match files to records without any further key.
    bool MapsSection()
    {
        section_ = secMaps;
        ComPtr<IOrvelaMaps> maps = db_->GetMaps()->Clone(WordFalse);
        ModeFilter(maps->GetFilter().Get(), mode_);
        int count = 0;
        ComPtr<IOrvelaMap> m = maps->FirstEx(count);
        data_.Counts[3] = count;
        bars_.Section(Caption(secMaps), count);
        for (; m; m = maps->Next()) {
            TMapRecord r;
            r.Identifier = m->GetIdentifier();
            r.Modified = m->GetModified();
            r.PrivateUse = m->GetOption(QStringLiteral("PrivateUse"));
            r.MapFile = m->GetMapFile();
            r.MapConfig = m->GetMapConfig();
            r.Relative = IsTrue(m->IsRelative());
            r.HasScope = IsTrue(m->HasScope());
            r.FirstDay = m->GetFirstDay();
            r.LastDay = m->GetLastDay();
            bars_.Name(r.MapFile);
            data_.Maps.push_back(r);
            Written(m);
            fileMaps_.push_back(m);
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    // Saves the offline media chosen by the mode. Pictures refer to them by identifier, and their
    // records follow in the next section.
    bool MediaSection()
    {
        section_ = secMedia;
        ComPtr<IOrvelaMedia> media = db_->GetMedia()->Clone(WordFalse);
        ModeFilter(media->GetFilter().Get(), mode_);
        int count = 0;
        ComPtr<IOrvelaMedium> m = media->FirstEx(count);
        data_.Counts[5] = count;
        bars_.Section(Caption(secMedia), count);
        for (; m; m = media->Next()) {
            TMediumRecord r;
            r.Identifier = m->GetIdentifier();
            r.Modified = m->GetModified();
            r.MediumType = m->GetMediumType();
            r.Directory = m->GetDirectory();
            r.Label = m->GetLabel();
            r.UsedBytes = m->GetUsedBytes();
            r.FreeBytes = m->GetFreeBytes();
            r.Name = m->GetAttribute(SName);
            r.Description = m->GetAttribute(SDescription);
            bars_.Name(r.Name);
            data_.Media.push_back(r);
            Written(m);
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    // The pictures of the album and those of its recycle bin, by id.
    ComPtr<IOrvelaPicture> FetchPicture(int Id)
    {
        // An id can belong to a picture in the recycle bin, for example the default member of a
        // series, so a miss in the first collection is not the end.
        if (ComPtr<IOrvelaPicture> p = FetchById(pictures_.Get(), Id))
            return p;
        return FetchById(deleted_.Get(), Id);
    }

    // The ids the mode chooses, of the album's pictures and then of its recycle bin.
    std::vector<int> ChosenPictures(bool TopOnly)
    {
        std::vector<int> ids;
        for (IOrvelaPictures* coll : {pictures_.Get(), deleted_.Get()}) {
            ModeFilter(coll->GetFilter().Get(), mode_);
            // With TopOnly the condition on the parent leaves out the members of series; without
            // it they are delivered too. The difference between the two lists gives
            // PicturesSection the members.
            if (TopOnly)
                coll->GetFilter()->SetProperty(SParent, Variant::Null());
            int count = 0;
            ComPtr<TOrvelaIntList> list = NewIntList();
            // FirstEx fills the list with the ids of all matches in one call, so the pictures need
            // not be fetched here one by one.
            coll->FirstEx(count, list.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            for (int i = 0; i < list->GetCount(); ++i)
                ids.push_back(list->GetItem(i));
        }
        return ids;
    }

    // Saves the pictures so that the members of a series come before the series itself, because
    // the restore can build a series just from members that exist. The deque a holds what is still
    // to be done and inA the same ids for quick lookup. A series met too early is postponed behind
    // its members, and series of chosen members are added once a runs empty.
    bool PicturesSection()
    {
        section_ = secPictures;
        pictures_ = db_->GetPictures()->Clone(WordFalse);
        deleted_ = db_->GetDeletedPictures()->Clone(WordFalse);
        ComPtr<IOrvelaFolders> folders = db_->GetFolders()->Clone(WordFalse);
        ComPtr<IOrvelaTags> tags = db_->GetTags()->Clone(WordFalse);
        ComPtr<IOrvelaRoutes> routes = db_->GetRoutes()->Clone(WordFalse);
        ComPtr<IOrvelaProjects> projects = db_->GetProjects()->Clone(WordFalse);
        ComPtr<IOrvelaMedia> media = db_->GetMedia()->Clone(WordFalse);

        // The top-level pictures go in first and members are pushed in front of them. With tops 10
        // and series 20, and members 21 and 22, the queue is 22, 21, 10, 20, so both members are
        // done before 20.
        std::deque<int> a;
        for (int id : ChosenPictures(true))
            a.push_back(id);
        std::unordered_set<int> inA(a.begin(), a.end());
        for (int id : ChosenPictures(false))
            if (!inA.count(id)) {
                a.push_front(id);
                inA.insert(id);
            }
        // Taken before owed series and their further members join, so it can be lower than the
        // number of records in the end.
        data_.Counts[6] = int(a.size());
        bars_.Section(Caption(secPictures), int(a.size()));
        std::unordered_set<int> written;
        // Series that were not chosen although one of their members was. If just member 21 of
        // series 20 has changed, 20 is owed; when a is empty it is queued, pulls in its other
        // member 22, and the records come out as 21, 22, 20.
        std::deque<int> owed;
        std::unordered_set<int> inOwed;
        // Keeps the deque and the set in step. Both must change together, otherwise an id would be
        // queued twice or be missed.
        auto removeFromA = [&](int id) {
            for (auto it = a.begin(); it != a.end(); ++it)
                if (*it == id) {
                    a.erase(it);
                    break;
                }
            inA.erase(id);
        };
        while (!a.empty()) {
            const int id = a.front();
            ComPtr<IOrvelaPicture> p = FetchPicture(id);
            // A picture that cannot be fetched counts as written. Otherwise a series that still
            // lists it would be postponed for it again and again and the loop would not end.
            if (!p) {
                removeFromA(id);
                written.insert(id);
            } else {
                bool postponed = false;
                if (p->GetPicType() == picMulti) {
                    ComPtr<IOrvelaPictures> children = p->GetChildren();
                    children->GetFilter()->Clear();
                    int count = 0;
                    ComPtr<TOrvelaIntList> members = NewIntList();
                    children->FirstEx(count, members.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                    for (int i = 0; i < members->GetCount(); ++i) {
                        const int member = members->GetItem(i);
                        // A member still waiting is moved to the front, before its series. One
                        // that is neither waiting nor written was not chosen by the mode and is
                        // added, since the restore needs all members of a series. A member already
                        // written does not postpone the series.
                        if (inA.count(member)) {
                            removeFromA(member);
                            a.push_front(member);
                            inA.insert(member);
                            postponed = true;
                        } else if (!written.count(member)) {
                            a.push_front(member);
                            inA.insert(member);
                            postponed = true;
                        }
                    }
                } else {
                    const int series = p->GetParentId();
                    if (series > 0 && !inA.count(series) && !inOwed.count(series)) {
                        owed.push_back(series);
                        inOwed.insert(series);
                    }
                }
                // A postponed series stays in the queue behind its members and is looked at again
                // after them. By then they are in written, so it gets its record on that pass.
                if (!postponed) {
                    data_.Pictures.push_back(PictureRecord(p.Get(), folders.Get(), tags.Get(), routes.Get(),
                                                           projects.Get(), media.Get()));
                    bars_.Name(data_.Pictures.back().Title);
                    Written(p);
                    // Series are left out because they have no files; ReadBackupSet skips them in
                    // the same way when it walks the records.
                    if (p->GetPicType() != picMulti)
                        filePictures_.push_back(p);
                    written.insert(id);
                    removeFromA(id);
                }
            }
            // The owed series are added only when nothing else waits. Until then more of their
            // members may turn up in the queue, and inOwed keeps a series from being noted twice.
            if (a.empty()) {
                for (int s : owed)
                    if (!inA.count(s)) {
                        a.push_back(s);
                        inA.insert(s);
                    }
                owed.clear();
                inOwed.clear();
            }
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    // Turns one picture into a record with all links as identifiers. For a series it lists the
    // members and leaves out folder, route, project and files. The collections passed in are
    // clones used for lookups, and each lookup overwrites their filters.
    TPictureRecord PictureRecord(IOrvelaPicture* p, IOrvelaFolders* Folders, IOrvelaTags* Tags, IOrvelaRoutes* Routes,
                                 IOrvelaProjects* Projects, IOrvelaMedia* Media)
    {
        TPictureRecord r;
        r.Identifier = p->GetIdentifier();
        r.Modified = p->GetModified();
        r.PicType = p->GetPicType();
        const bool series = r.IsSeries();
        if (series) {
            ComPtr<IOrvelaPictures> children = p->GetChildren();
            children->GetFilter()->Clear();
            for (ComPtr<IOrvelaPicture> c = children->First(); c; c = children->Next())
                r.Members.push_back(c->GetIdentifier());
        }
        const int defaultChild = p->GetDefaultChildId();
        if (defaultChild > 0)
            if (ComPtr<IOrvelaPicture> d = FetchPicture(defaultChild))
                r.DefaultMember = d->GetIdentifier();
        ComPtr<IOrvelaIntList> tagIds = p->GetTagIds();
        // For a series each theme is written as a zero identifier; the restore does not set themes
        // on a series. The list of ids may be null, hence the check in the loop condition.
        for (int i = 0; tagIds && i < tagIds->GetCount(); ++i)
            r.Themes.push_back(series ? Guid() : IdentOf(Tags, tagIds->GetItem(i)));
        if (!series) {
            r.Folder = IdentOf(Folders, p->GetFolderId());
            r.Route = IdentOf(Routes, p->GetRouteId());
            r.Project = IdentOf(Projects, p->GetProjectId());
        }
        r.Deleted = IsTrue(p->IsDeleted());
        r.Title = p->GetAttribute(QStringLiteral("Title"));
        r.Date = p->GetAttribute(QStringLiteral("Date"));
        r.Description = p->GetAttribute(SDescription);
        r.Latitude = p->GetAttribute(QStringLiteral("GPS_Latitude"));
        r.Longitude = p->GetAttribute(QStringLiteral("GPS_Longitude"));
        if (!series) {
            r.Marked = p->GetAttribute(QStringLiteral("Marked"));
            r.ImageFilter = p->GetAttribute(QStringLiteral("ImageFilter"));
        }
        if (ComPtr<IOrvelaStringList> k = p->GetKeywords())
            for (int i = 0; i < k->GetCount(); ++i)
                r.Keywords << k->GetItem(i);
        if (!series) {
            r.Original.Relative = IsTrue(p->IsOriginalImageRelative());
            // Without an original image both name and format stay empty, while the medium and the
            // relative flag are recorded either way.
            r.Original.File = IsTrue(p->HasOriginalImage()) ? p->GetOriginalImageFileNoPrompt() : QString();
            r.Original.Format = IsTrue(p->HasOriginalImage()) ? p->GetOriginalImageFormat() : QString();
            r.Original.Medium = IdentOf(Media, p->GetOriginalImageOfflineId());
            r.Image.Relative = IsTrue(p->IsImageRelative());
            r.Image.File = p->GetImageFileNoPrompt();
            r.Image.Format = p->GetImageFormat();
            r.Image.Medium = IdentOf(Media, p->GetImageOfflineId());
            r.HasAudio = IsTrue(p->HasAudio());
            if (r.HasAudio) {
                r.AudioFile = p->GetAudioFileNoPrompt();
                r.AudioMedium = IdentOf(Media, p->GetAudioOfflineId());
            }
        }
        return r;
    }

    // Saves the presentations with their module settings and items. It uses FetchPicture and so
    // needs the collections that PicturesSection has set up.
    bool CompositionsSection()
    {
        section_ = secPresentations;
        ComPtr<IOrvelaCompositions> all = db_->GetCompositions()->Clone(WordFalse);
        ModeFilter(all->GetFilter().Get(), mode_);
        int count = 0;
        ComPtr<IOrvelaComposition> c = all->FirstEx(count);
        data_.Counts[7] = count;
        bars_.Section(Caption(secPresentations), count);
        // Serves both a composition and its items, as both offer the same two calls: first the ids
        // of the modules that have settings, then the text for each id.
        auto configs = [](auto* Object) {
            TModuleConfigs result;
            ComPtr<TOrvelaIntList> ids = NewIntList();
            Object->GetConfigModules(ids.Get());
            for (int i = 0; i < ids->GetCount(); ++i)
                result.emplace_back(ids->GetItem(i), Object->GetConfig(ids->GetItem(i)));
            return result;
        };
        for (; c; c = all->Next()) {
            TCompositionRecord r;
            r.Identifier = c->GetIdentifier();
            r.Modified = c->GetModified();
            r.Name = c->GetAttribute(SName);
            r.Description = c->GetAttribute(SDescription);
            r.Configs = configs(c.Get());
            for (int i = 0; i < c->GetItemCount(); ++i) {
                ComPtr<IOrvelaCompositionItem> item = c->GetItem(i);
                TCompositionItemRecord ir;
                ir.ItemType = item->GetItemType();
                // A value from 1 up is the id of a picture, smaller values are other kinds of
                // items. The id is valid in this album alone, so the identifier is stored beside
                // it and the restore looks up the new id with that.
                if (ir.ItemType >= 1)
                    if (ComPtr<IOrvelaPicture> p = FetchPicture(ir.ItemType))
                        ir.Picture = p->GetIdentifier();
                ir.Configs = configs(item.Get());
                r.Items.push_back(std::move(ir));
            }
            bars_.Name(r.Name);
            data_.Compositions.push_back(std::move(r));
            Written(c);
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    // The files that follow, gathered here on the main thread (the album is only read
    // here), then deflated ahead on every core and written in order.
    bool Binaries()
    {
        section_ = secBinaries;
        std::vector<TBinaryEntry> entries;
        ComPtr<IMapController> controller;
        for (const ComPtr<IOrvelaMap>& m : fileMaps_) {
            QStringList files;
            // Files are saved for maps stored relative to the album. The others get an empty
            // entry, and the controller is created when the first relative map needs it.
            if (IsTrue(m->IsRelative())) {
                if (!controller)
                    controller = CoMapController::Create();
                files = MapFilesOf(controller.Get(), m.Get());
            }
            const size_t first = entries.size();
            if (files.isEmpty()) {
                // An entry without text and path becomes an empty block inside a list of its own,
                // which ReadBackupSet recognises because no text comes first.
                entries.push_back({});
            } else {
                for (const QString& f : files) {
                    TBinaryEntry e;
                    e.HasText = true;
                    e.Text = f;
                    e.Path = f;
                    entries.push_back(e);
                }
            }
            // Marks are set after the entries of the map are in place. For files f1 and f2, f1
            // opens the list and carries the name to show, and f2 closes the list and ends the
            // object; with a single entry all marks meet on it.
            entries[first].ListBegin = true;
            entries[first].ItemName = m->GetMapFile();
            entries.back().ListEnd = true;
            entries.back().LastOfItem = true;
        }
        for (const ComPtr<IOrvelaPicture>& p : filePictures_) {
            // Three entries per picture, whether the files exist or not. An empty path gives an
            // empty block, which keeps the fixed order original, image, sound. An image outside
            // the album is left empty and is known by the name in its record.
            TBinaryEntry original, image, audio;
            if (IsTrue(p->IsOriginalImageRelative()) && IsTrue(p->HasOriginalImage()))
                original.Path = p->GetOriginalImageFile();
            if (IsTrue(p->IsImageRelative()))
                image.Path = p->GetImageFile();
            if (IsTrue(p->HasAudio()))
                audio.Path = p->GetAudioFile();
            original.ItemName = VariantToDisplayText(p->GetAttribute(QStringLiteral("Title")));
            audio.LastOfItem = true;
            entries.push_back(original);
            entries.push_back(image);
            entries.push_back(audio);
        }
        bars_.Section(Caption(secBinaries), int(fileMaps_.size() + filePictures_.size()));
        const bool compress = writer_.Compress();
        TItemRunner runner;
        std::unique_ptr<TObjectSteps> steps;
        // The adapter is handed to the runner only when there is a real progress to pass the steps
        // to. It is made after the entries are complete, because it reads them while stepping.
        if (bars_.Progress()) {
            steps = std::make_unique<TObjectSteps>(bars_.Progress(), entries);
            runner.SetProgress(steps.get(), 2);
        }
        using TResult = std::shared_ptr<TStream>;
        const bool done = runner.Run<TResult>(
            int(entries.size()),
            [&](int i) -> TResult {
                const TBinaryEntry& e = entries[size_t(i)];
                // Null is returned both for an entry without a file and for a set that is not
                // compressed. The writing step tells them apart by the path.
                if (e.Path.isEmpty() || !compress)
                    return nullptr;
                auto deflated = std::make_shared<TTempStream>();
                // Works on the path and a stream of its own alone and does not touch the album or
                // the writer, so several files can be deflated at once.
                DeflateFileRaw(e.Path, *deflated);
                return deflated;
            },
            [&](int i, TResult& Result) {
                const TBinaryEntry& e = entries[size_t(i)];
                if (!e.ItemName.isEmpty())
                    bars_.Name(e.ItemName);
                if (e.ListBegin)
                    writer_.WriteListBegin();
                if (e.HasText)
                    writer_.WriteWideString(e.Text);
                if (e.Path.isEmpty()) {
                    writer_.WriteStream(nullptr);
                } else if (Result) {
                    writer_.WriteStoredBlock(*Result);
                    // Releases the deflated copy as soon as it is written, so that the temporary
                    // streams do not pile up during a large backup.
                    Result.reset();
                } else {
                    std::unique_ptr<TFileStream> file;
                    // The try covers the opening alone, so that the message names the file that
                    // could not be opened. Errors while the block is being written pass through
                    // unchanged.
                    try {
                        file = std::make_unique<TFileStream>(e.Path, fmOpenRead);
                    } catch (const Exception&) {
                        throw EBackupStream(QString::fromLatin1(SBackupCantOpen).replace(QLatin1String("%s"), e.Path));
                    }
                    writer_.WriteStoredBlock(*file);
                }
                if (e.ListEnd)
                    writer_.WriteListEnd();
            });
        if (!done)
            return false;
        return bars_.StepSection();
    }

    IOrvelaDatabase* db_;
    uint8_t mode_;
    TBackupStreamWriter& writer_;
    TBars bars_;
    int section_ = secAlbum;
    TAlbumData data_;
    std::vector<std::function<void()>> written_;
    std::vector<ComPtr<IOrvelaMap>> fileMaps_;
    std::vector<ComPtr<IOrvelaPicture>> filePictures_;
    ComPtr<IOrvelaPictures> pictures_, deleted_;
};

// ---------------------------------------------------------------------------------------
// Restore run

class TRestoreRun {
public:
    // Set is kept by reference and d_ points into it, so the contents must outlive the run. Mode
    // is an overwrite mode here, not a backup mode as in TBackupRun.
    TRestoreRun(IOrvelaDatabase* Db, uint8_t Mode, const TBackupSetContents& Set, TProgress* Progress)
        : db_(Db), mode_(Mode), set_(Set), d_(Set.Data), bars_(Progress)
    {
    }

    bool Run()
    {
        section_ = secAlbum;
        bars_.Section(Caption(secAlbum), 0);
        AlbumSection();
        if (!bars_.StepSection())
            return false;
        // The order matters: projects look up their maps, pictures their categories and media, and
        // presentations their pictures. A reference whose target is not in the album at that
        // moment is left out.
        return Tree<IOrvelaFolders, IOrvelaFolder>(secFolders, db_->GetFolders(), d_.Folders, 0) &&
               Tree<IOrvelaTags, IOrvelaTag>(secThemes, db_->GetTags(), d_.Themes, 1) &&
               Tree<IOrvelaRoutes, IOrvelaRoute>(secRoutes, db_->GetRoutes(), d_.Routes, 2) && MapsSection() &&
               Tree<IOrvelaProjects, IOrvelaProject>(secProjects, db_->GetProjects(), d_.Projects, 4) &&
               MediaSection() && PicturesSection() && CompositionsSection();
    }

    int Section() const { return section_; }

private:
    void AlbumSection()
    {
        for (size_t i = 0; i < d_.Options.size(); ++i)
            db_->SetOption(QString::fromLatin1(SBackupAlbumOptions[i]), d_.Options[i]);
        // The option is set as an array of two strings with the bounds 0 and 1. An array of
        // strings cannot hold an empty or null variant, so these become empty strings.
        SafeArray pair = SafeArray::Create1(VT_BSTR, 0, 1);
        pair.Put({0}, Variant(d_.CoordinateSystem[0].IsEmpty() || d_.CoordinateSystem[0].IsNull()
                                  ? QString()
                                  : d_.CoordinateSystem[0].AsString()));
        pair.Put({1}, Variant(d_.CoordinateSystem[1].IsEmpty() || d_.CoordinateSystem[1].IsNull()
                                  ? QString()
                                  : d_.CoordinateSystem[1].AsString()));
        db_->SetOption(QStringLiteral("CoordinateSystem"), Variant(std::move(pair)));
        db_->SetAttribute(SName, d_.Name);
        db_->SetAttribute(SDescription, d_.Description);
    }

    // Restores one kind of category tree. For each record it finds the node by identifier, lets
    // Decide choose, and creates or overwrites the node. Records that are not applied still take
    // their progress step.
    template <class Coll, class Node>
    bool Tree(int Section, ComPtr<Coll> All, const std::vector<TCategoryRecord>& Records, int CountIndex)
    {
        section_ = Section;
        ComPtr<Coll> coll = All->Clone(WordFalse);
        // Parents are looked up in a second clone, because each lookup changes the filter of the
        // collection it runs on.
        ComPtr<Coll> parents = All->Clone(WordFalse);
        bars_.Section(Caption(Section), d_.Counts[size_t(CountIndex)]);
        for (const TCategoryRecord& r : Records) {
            ComPtr<Node> node = FindByGuid(coll.Get(), r.Identifier);
            const bool apply = Decide(bool(node), node ? node->GetModified() : 0, r.Modified, mode_);
            bool created = false;
            if (apply && !node) {
                node = coll->AddWithIdentifier(r.Identifier);
                created = true;
            }
            if (apply) {
                // Works because parents were saved before their children, so a parent from the
                // same set already exists here. When none is found the node keeps the place it
                // has.
                if (ComPtr<Node> parent = FindByGuid(parents.Get(), r.Parent))
                    node->SetParent(parent.Get());
                if constexpr (std::is_same_v<Node, IOrvelaProject>)
                    node->SetOption(QStringLiteral("SameBounding"), r.SameBounding);
                node->SetAttribute(SName, r.Name);
                node->SetAttribute(SDescription, r.Description);
                if constexpr (std::is_same_v<Node, IOrvelaRoute>) {
                    ComPtr<IOrvelaWaypoints> w = node->GetWaypoints();
                    // The waypoints are replaced as a whole, and BeginUpdate and EndUpdate bracket
                    // the clearing and refilling as one change.
                    w->BeginUpdate();
                    w->Clear();
                    for (const TWaypointRecord& p : r.Waypoints)
                        w->Add(p.Name, p.Comment, p.Latitude, p.Longitude, p.Altitude, p.Time);
                    w->EndUpdate();
                }
                if constexpr (std::is_same_v<Node, IOrvelaProject>) {
                    ComPtr<IOrvelaIntList> mapIds = node->GetMapIds();
                    // The stored identifiers become the ids of this album. Maps that are not there
                    // are dropped from the project.
                    mapIds->Clear();
                    ComPtr<IOrvelaMaps> maps = db_->GetMaps()->Clone(WordFalse);
                    for (const Guid& g : r.Maps)
                        if (ComPtr<IOrvelaMap> m = FindByGuid(maps.Get(), g))
                            mapIds->Add(m->GetId());
                }
                // Set after the other values, so that the stored time is the one that remains; a
                // later restore with omOverwriteOlder compares against it. A new node is unlocked
                // at the very end, when it is complete.
                node->SetModified(r.Modified);
                if (created)
                    node->Unlock();
            }
            bars_.Name(r.Name);
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    // A present map loses its files only when they are the album's: the map is stored
    // relative and each file lies inside the map's files folder.
    void RemovePresentFiles(IOrvelaMap* Map)
    {
        // Without a configuration there is nothing from which the files of the map could be
        // listed.
        if (!IsTrue(Map->IsRelative()) || Map->GetMapConfig().isEmpty())
            return;
        if (!controller_)
            controller_ = CoMapController::Create();
        const QString folder = Map->GetFilesFolder();
        // The configuration may name files elsewhere, so each one is checked on its own before it
        // is deleted.
        for (const QString& f : MapFilesOf(controller_.Get(), Map))
            if (QFileInfo(f).isFile() && IsInsideFolder(f, folder))
                DeleteFileChecked(f, true);
    }

    // Restores the maps and moves their unpacked files into the album. Record i and the file list
    // set_.MapFiles[i] belong together.
    bool MapsSection()
    {
        section_ = secMaps;
        ComPtr<IOrvelaMaps> maps = db_->GetMaps()->Clone(WordFalse);
        bars_.Section(Caption(secMaps), d_.Counts[3]);
        if (!d_.Maps.empty())
            controller_ = CoMapController::Create();
        for (size_t i = 0; i < d_.Maps.size(); ++i) {
            const TMapRecord& r = d_.Maps[i];
            ComPtr<IOrvelaMap> map = FindByGuid(maps.Get(), r.Identifier);
            const bool apply = Decide(bool(map), map ? map->GetModified() : 0, r.Modified, mode_);
            bool created = false;
            if (apply && !map) {
                map = maps->AddWithIdentifier(r.Identifier);
                created = true;
            }
            bars_.Name(r.MapFile);
            if (apply) {
                map->SetOption(QStringLiteral("PrivateUse"), r.PrivateUse);
                // The old files of an overwritten map go before the new ones are placed, so that
                // the new ones can take the same names. A map just created has none.
                if (!created)
                    RemovePresentFiles(map.Get());
                ComPtr<TOrvelaStringList> names = TOrvelaStringList::Create();
                if (r.Relative) {
                    const QString folder = map->GetFilesFolder();
                    for (const TMapFileEntry& e : set_.MapFiles[i]) {
                        // The plain name is joined to the map's folder in this album; the stored
                        // path is not used. If the name is taken, another one is chosen, which is
                        // why the names are collected from the targets and not from the set.
                        const QString target = MakeUniqueFileName(folder + NamePart(e.Path));
                        if (e.Extracted.isEmpty()) {
                            // The set had no data for this file, so an empty one is created; the
                            // temporary stream closes it at once.
                            TFileStream(target, fmCreate);
                        } else if (!QFile::rename(e.Extracted, target)) {
                            throw EBackup(QStringLiteral("Cannot create the file \"%1\".").arg(target));
                        }
                        names->Add(QFileInfo(target).fileName());
                    }
                }
                // The list of files is passed for a relative map; for any other map the stored
                // path stands alone.
                map->SetMapFile(r.MapFile, r.MapConfig, r.Relative ? names.Get() : nullptr);
                map->SetScope(ToWordBool(r.HasScope), r.FirstDay, r.LastDay);
                if (created)
                    map->Complete();
                map->SetModified(r.Modified);
                if (created)
                    map->Unlock();
            }
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    bool MediaSection()
    {
        section_ = secMedia;
        ComPtr<IOrvelaMedia> media = db_->GetMedia()->Clone(WordFalse);
        bars_.Section(Caption(secMedia), d_.Counts[5]);
        // Media come before the pictures, which are attached to them by identifier in the next
        // section.
        for (const TMediumRecord& r : d_.Media) {
            ComPtr<IOrvelaMedium> m = FindByGuid(media.Get(), r.Identifier);
            const bool apply = Decide(bool(m), m ? m->GetModified() : 0, r.Modified, mode_);
            bool created = false;
            if (apply && !m) {
                m = media->AddWithIdentifier(r.Identifier);
                created = true;
            }
            if (apply) {
                m->SetMediumType(r.MediumType);
                m->SetDirectory(r.Directory);
                m->SetLabel(r.Label);
                m->SetUsedBytes(r.UsedBytes);
                m->SetFreeBytes(r.FreeBytes);
                m->SetAttribute(SName, r.Name);
                m->SetAttribute(SDescription, r.Description);
                if (created)
                    m->Unlock();
            }
            bars_.Name(r.Name);
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    // Restores pictures and series. A picture that is to be replaced is not overwritten: it is
    // deleted and made again under the same identifier, so its place in a series, and the members
    // of a replaced series, have to be carried over by hand.
    bool PicturesSection()
    {
        section_ = secPictures;
        ComPtr<IOrvelaPictures> pictures = db_->GetPictures()->Clone(WordFalse);
        ComPtr<IOrvelaPictures> deleted = db_->GetDeletedPictures()->Clone(WordFalse);
        // A separate clone for lookups by id and identifier, so that these do not change the
        // filters of the collections used for finding and adding.
        ComPtr<IOrvelaPictures> lookup = db_->GetPictures()->Clone(WordFalse);
        ComPtr<IOrvelaFolders> folders = db_->GetFolders()->Clone(WordFalse);
        ComPtr<IOrvelaTags> tags = db_->GetTags()->Clone(WordFalse);
        ComPtr<IOrvelaRoutes> routes = db_->GetRoutes()->Clone(WordFalse);
        ComPtr<IOrvelaProjects> projects = db_->GetProjects()->Clone(WordFalse);
        ComPtr<IOrvelaMedia> media = db_->GetMedia()->Clone(WordFalse);
        bars_.Section(Caption(secPictures), d_.Counts[6]);
        for (size_t i = 0; i < d_.Pictures.size(); ++i) {
            const TPictureRecord& r = d_.Pictures[i];
            ComPtr<IOrvelaPicture> existing = FindByGuid(pictures.Get(), r.Identifier);
            // The picture may lie in the recycle bin, where its identifier is taken as well, so it
            // is searched for there too.
            if (!existing)
                existing = FindByGuid(deleted.Get(), r.Identifier);
            const bool apply = Decide(bool(existing), existing ? existing->GetModified() : 0, r.Modified, mode_);
            ComPtr<IOrvelaPicture> p;
            bool created = false;
            // A replaced member of a series that stays goes back into it; the last member
            // takes its series along, whose record makes it again (the album keeps an emptied
            // series out of sight, and its identifier taken).
            ComPtr<IOrvelaPicture> rejoin;
            TDateTime rejoinTime = 0;
            if (apply) {
                // Concerns a single picture that is now a member of a series. In a series of three
                // the two others stay and the new picture rejoins them further down; in a series
                // of one the series is deleted along with it.
                if (existing && existing->GetPicType() != picMulti && existing->GetParentId() > 0) {
                    if (ComPtr<IOrvelaPicture> series = FetchById(lookup.Get(), existing->GetParentId())) {
                        ComPtr<IOrvelaPictures> members = series->GetChildren();
                        members->GetFilter()->Clear();
                        int count = 0;
                        for (ComPtr<IOrvelaPicture> m = members->First(); m; m = members->Next())
                            ++count;
                        if (count <= 1) {
                            series->Delete(WordTrue); // and its member with it
                            existing.Reset();
                        } else {
                            rejoin = series;
                            // Kept because losing and regaining a member changes the time of the
                            // series, which would then look newer than it is to omOverwriteOlder.
                            rejoinTime = series->GetModified();
                        }
                    }
                }
                if (existing && existing->GetPicType() == picMulti) {
                    // The album deletes a series' members with it: they leave it first,
                    // keeping their times, and the record makes the series again of them.
                    ComPtr<TOrvelaIntList> ids = NewIntList();
                    std::vector<std::pair<int, TDateTime>> times;
                    ComPtr<IOrvelaPictures> members = existing->GetChildren();
                    members->GetFilter()->Clear();
                    for (ComPtr<IOrvelaPicture> m = members->First(); m; m = members->Next()) {
                        ids->Add(m->GetId());
                        times.emplace_back(m->GetId(), m->GetModified());
                    }
                    if (ids->GetCount() > 0)
                        existing->RemoveChildren(ids.Get());
                    for (const auto& [id, time] : times)
                        if (ComPtr<IOrvelaPicture> m = FetchById(lookup.Get(), id)) {
                            m->Lock();
                            m->SetModified(time);
                            m->Unlock();
                        }
                }
                // WordTrue removes the picture for good, which frees its identifier for the new
                // one; WordFalse, used further down, puts it into the recycle bin.
                if (existing)
                    existing->Delete(WordTrue);
                existing.Reset();
                if (r.IsSeries()) {
                    ComPtr<TOrvelaIntList> ids = NewIntList();
                    std::vector<std::pair<int, TDateTime>> found;
                    for (const Guid& g : r.Members)
                        if (ComPtr<IOrvelaPicture> m = FindByGuid(lookup.Get(), g)) {
                            ids->Add(m->GetId());
                            found.emplace_back(m->GetId(), m->GetModified());
                        }
                    // If none of the members is in the album, no series is made. Then p stays null
                    // and the rest of the record is skipped.
                    if (!found.empty()) {
                        p = pictures->AddSeriesWithIdentifier(ids.Get(), r.Identifier);
                        created = true;
                        // Joining the series changed them.
                        for (const auto& [id, time] : found)
                            if (ComPtr<IOrvelaPicture> m = FetchById(lookup.Get(), id)) {
                                m->Lock();
                                m->SetModified(time);
                                m->Unlock();
                            }
                    }
                } else {
                    // The new picture starts empty and locked; the block below fills it, completes
                    // it and unlocks it.
                    p = pictures->AddWithIdentifier(uint8_t(r.PicType), r.Identifier);
                    created = true;
                }
            }
            // Null when the record was not applied or a series found no members.
            if (p) {
                if (ComPtr<IOrvelaPicture> m = FindByGuid(lookup.Get(), r.DefaultMember))
                    p->SetDefaultChildId(m->GetId());
                // A series has no categories of its own in its record. Links to objects that this
                // album lacks are left unset.
                if (!r.IsSeries()) {
                    if (ComPtr<IOrvelaFolder> f = FindByGuid(folders.Get(), r.Folder))
                        p->SetFolderId(f->GetId());
                    ComPtr<IOrvelaIntList> themes = p->GetTagIds();
                    themes->Clear();
                    for (const Guid& g : r.Themes)
                        if (ComPtr<IOrvelaTag> t = FindByGuid(tags.Get(), g))
                            themes->Add(t->GetId());
                    if (ComPtr<IOrvelaRoute> ro = FindByGuid(routes.Get(), r.Route))
                        p->SetRouteId(ro->GetId());
                    if (ComPtr<IOrvelaProject> pr = FindByGuid(projects.Get(), r.Project))
                        p->SetProjectId(pr->GetId());
                }
                p->SetAttribute(QStringLiteral("Title"), r.Title);
                p->SetAttribute(QStringLiteral("Date"), r.Date);
                p->SetAttribute(SDescription, r.Description);
                p->SetAttribute(QStringLiteral("GPS_Latitude"), r.Latitude);
                p->SetAttribute(QStringLiteral("GPS_Longitude"), r.Longitude);
                if (!r.IsSeries()) {
                    p->SetAttribute(QStringLiteral("Marked"), r.Marked);
                    p->SetAttribute(QStringLiteral("ImageFilter"), r.ImageFilter);
                }
                ComPtr<IOrvelaStringList> keywords = p->GetKeywords();
                keywords->Clear();
                for (const QString& k : r.Keywords)
                    keywords->Add(k);
                if (!r.IsSeries()) {
                    // Entry i belongs to record i and holds the unpacked original, image and
                    // sound; an empty name means that the set had no data for that file.
                    const std::array<QString, 3>& files = set_.PictureFiles[i];
                    // The original is set before the image, in the order in which the files were
                    // stored.
                    PictureFile(p.Get(), r.Original, files[0], media.Get(), true);
                    PictureFile(p.Get(), r.Image, files[1], media.Get(), false);
                    if (r.HasAudio && !files[2].isEmpty()) {
                        if (ComPtr<IOrvelaMedium> m = FindByGuid(media.Get(), r.AudioMedium))
                            p->TakeOffline(m.Get(), QString(), QString(), r.AudioFile);
                        else
                            p->SetAudio(files[2]);
                    }
                }
                if (created)
                    p->Complete();
                // A picture saved from the recycle bin goes back into it, after it has been
                // completed and before its stored time is set.
                if (r.Deleted)
                    p->Delete(WordFalse);
                p->SetModified(r.Modified);
                if (created)
                    p->Unlock();
                // The replaced picture goes back into its series, unless it was saved as deleted.
                // Joining changes both sides, so the series gets its remembered time back and then
                // the picture its stored one, each under its own lock.
                if (rejoin && !r.Deleted) {
                    ComPtr<TOrvelaIntList> ids = NewIntList();
                    ids->Add(p->GetId());
                    rejoin->Lock();
                    rejoin->AddChildren(ids.Get());
                    rejoin->SetModified(rejoinTime);
                    rejoin->Unlock();
                    p->Lock();
                    p->SetModified(r.Modified);
                    p->Unlock();
                }
            }
            bars_.Name(r.Title);
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    // The file's data from the set replaces its name; a file from the temporary folder is
    // always copied into the album, which that folder does not outlive.
    static void PictureFile(IOrvelaPicture* P, const TPictureFileRecord& F, const QString& Data, IOrvelaMedia* Media,
                            bool Original)
    {
        // Unpacked data goes before the stored name, which is left for pictures whose file lies
        // outside the album. With neither there is nothing to set.
        const QString file = Data.isEmpty() ? F.File : Data;
        if (file.isEmpty())
            return;
        // A picture whose medium is in the album is attached to it, with the name passed as
        // original or as image. Otherwise the file is set directly.
        if (ComPtr<IOrvelaMedium> m = FindByGuid(Media, F.Medium)) {
            if (Original)
                P->TakeOffline(m.Get(), QString(), file, QString());
            else
                P->TakeOffline(m.Get(), file, QString(), QString());
        } else {
            P->SetImage(file, F.Format, ToWordBool(F.Relative || !Data.isEmpty()), WordFalse);
        }
    }

    // Restores the presentations last, since their items need the ids that the pictures have in
    // this album.
    bool CompositionsSection()
    {
        section_ = secPresentations;
        ComPtr<IOrvelaCompositions> all = db_->GetCompositions()->Clone(WordFalse);
        ComPtr<IOrvelaPictures> pictures = db_->GetPictures()->Clone(WordFalse);
        bars_.Section(Caption(secPresentations), d_.Counts[7]);
        for (const TCompositionRecord& r : d_.Compositions) {
            ComPtr<IOrvelaComposition> c = FindByGuid(all.Get(), r.Identifier);
            const bool apply = Decide(bool(c), c ? c->GetModified() : 0, r.Modified, mode_);
            bool created = false;
            if (apply && !c) {
                c = all->AddWithIdentifier(r.Identifier);
                created = true;
            }
            bars_.Name(r.Name);
            if (apply) {
                c->SetAttribute(SName, r.Name);
                c->SetAttribute(SDescription, r.Description);
                // Settings of modules that the record does not mention would otherwise survive, so
                // all present ones are emptied before the stored ones are set.
                ComPtr<TOrvelaIntList> present = NewIntList();
                c->GetConfigModules(present.Get());
                for (int k = 0; k < present->GetCount(); ++k)
                    c->SetConfig(present->GetItem(k), QString());
                for (const auto& [id, text] : r.Configs)
                    c->SetConfig(id, text);
                c->ClearItems();
                for (const TCompositionItemRecord& item : r.Items) {
                    // Values from 1 up are ids of the album that was saved and mean nothing here,
                    // so they are replaced by the id found through the identifier. A saved item
                    // type 57 may become 12, for example; values below 1 are kept.
                    int type = item.ItemType;
                    if (type >= 1) {
                        // A picture item whose picture this album lacks would show another.
                        ComPtr<IOrvelaPicture> p = FindByGuid(pictures.Get(), item.Picture);
                        if (!p)
                            continue;
                        type = p->GetId();
                    }
                    ComPtr<IOrvelaCompositionItem> added = c->AddItem(type);
                    for (const auto& [id, text] : item.Configs)
                        added->SetConfig(id, text);
                }
                c->SetModified(r.Modified);
                if (created)
                    c->Unlock();
            }
            if (!bars_.StepItem())
                return false;
        }
        return bars_.StepSection();
    }

    IOrvelaDatabase* db_;
    uint8_t mode_;
    const TBackupSetContents& set_;
    const TAlbumData& d_;
    TBars bars_;
    int section_ = secAlbum;
    ComPtr<IMapController> controller_;
};

// Exceptions of the program's own class carry Unicode text, which is taken directly. Others offer
// bytes, read in the local encoding.
QString MessageOf(const std::exception& e)
{
    if (auto* x = dynamic_cast<const Exception*>(&e))
        return x->Message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

TBackup::TBackup(IOrvelaDatabase* Database) : database_(Database) {}

TBackup::~TBackup() = default;

bool TBackup::Backup(uint8_t Mode, TBackupStreamWriter* Writer, TProgress* Progress)
{
    // Thrown outside the try block, so this message is not given the prefix with a section name.
    if (!Writer)
        throw EBackup(QString::fromLatin1(SBackupStreamNotAssigned));
    // Declared outside the try block, because the handler asks it for the section in which the
    // error occurred.
    TBackupRun run(database_.Get(), Mode, *Writer, Progress);
    try {
        return run.Run();
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(Filled(SErrorBackingUp, Caption(run.Section()), MessageOf(e)));
    }
}

bool TBackup::Restore(uint8_t Mode, TBackupStreamReader* Reader, TProgress* Progress)
{
    if (!Reader)
        throw EBackup(QString::fromLatin1(SBackupStreamNotAssigned));
    TBars bars(Progress);
    // Ten steps: one for reading the set, one for the album data and eight for the object
    // sections. TRestoreRun uses the same progress and continues the count without starting it
    // again.
    bars.Start(10);
    int section = secAlbum;
    tempFolder_.clear();
    try {
        tempFolder_ = CreateTempSubdirectory();
        // The album takes the files over (copies them); the folder goes with the run.
        TScopeExit removeTemp([this] { QDir(tempFolder_).removeRecursively(); });
        TBackupSetContents contents;
        bars.Section(Caption(secAlbum), 0);
        // The whole set first: a missing, cut or damaged volume ends here, the album as it was.
        if (!ReadBackupSet(*Reader, tempFolder_, Progress, contents, &section))
            return false;
        if (contents.Empty)
            return true;
        if (!bars.StepSection())
            return false;
        // Brackets all changes to the album. The guard is created right after BeginUpdate, so
        // EndUpdate follows on success, cancel and failure. It was declared after removeTemp and
        // is therefore destroyed first, so the unpacked files are still there when the update
        // ends.
        database_->BeginUpdate();
        TScopeExit endUpdate([this] { database_->EndUpdate(); });
        TRestoreRun run(database_.Get(), Mode, contents, Progress);
        try {
            return run.Run();
        } catch (...) {
            // The run object is destroyed while the exception travels outwards, so its section is
            // copied to the outer variable first, where the last handler reads it for the message.
            section = run.Section();
            throw;
        }
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(Filled(SErrorRestoring, Caption(section), MessageOf(e)));
    }
}
