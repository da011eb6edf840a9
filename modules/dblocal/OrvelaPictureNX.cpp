/*
 * Keeps one row of the Pictures table as a live object: rec_ holds a copy of the row, getters
 * answer from it, and setters change copy and row together. Column changes pass through Write,
 * which edits, optionally stamps, posts and then notifies the album, and which cancels and
 * re-reads the row when a step throws. A series (PicType picMulti) has children instead of files,
 * so questions about files go to its default child. File operations work around the row: new files
 * are copied under unique names into the album folders, and files given up are handed to
 * RemoveFileOnCommit.
 */
#include "modules/dblocal/OrvelaPictureNX.h"

#include "common/base/NXUtils.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XGeoChecks.h"
#include "model/OrvelaErrors.h"
#include "model/OrvelaHelpers.h"
#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/NXSession.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaPicturesNX.h"
#include "platform/rtl/ConfinedFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using platform::sql::Query;
using platform::sql::Table;
using platform::sql::Value;

namespace {

// Last write time of a file as a local date-time.
TDateTime FileDateTime(const QString& fileName)
{
    const QFileInfo fi(fileName);
    // A missing file has to be caught here, because lastModified would answer an invalid date that
    // the arithmetic below would still turn into a number.
    if (!fi.exists())
        throw Exception(QStringLiteral("File %1 not found").arg(fileName));
    const QDateTime t = fi.lastModified();
    // A TDateTime counts days from 30 December 1899, with the time of day as a fraction. 1 January
    // 1900 at 06:00 gives 2 days plus 21600000 / 86400000, that is 2.25.
    return double(QDate(1899, 12, 30).daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / 86400000.0;
}

Value DateValue(const Variant& v)
{
    // A by-reference variant is resolved first, so the test for empty or null looks at the value
    // it points to. Both cases become a default Value and never reach AsDate, which keeps "no
    // date" apart from a real one.
    const Variant d = v.IsByRef() ? v.Deref() : v;
    if (d.IsEmpty() || d.IsNull())
        return Value();
    return Value(d.AsDate());
}

Value DoubleValue(const Variant& v)
{
    // As with dates, an absent number must not become 0: for a coordinate, 0 is a real place on
    // the equator or the prime meridian.
    const Variant d = v.IsByRef() ? v.Deref() : v;
    if (d.IsEmpty() || d.IsNull())
        return Value();
    return Value(d.AsDouble());
}

Value TextValue(const Variant& v)
{
    // Empty and null variants become a default Value, whereas an empty string is still passed on
    // as text.
    const Variant d = v.IsByRef() ? v.Deref() : v;
    if (d.IsEmpty() || d.IsNull())
        return Value();
    return Value(d.AsString());
}

void CopyFileFailing(const QString& source, const QString& target)
{
    // QFile::copy also refuses an existing target, but testing first gives a message that names
    // the target.
    if (QFileInfo::exists(target))
        throw Exception(QStringLiteral("Cannot create a file when that file already exists: %1").arg(target));
    QFile in(source);
    if (!in.copy(target))
        throw Exception(QStringLiteral("%1: %2").arg(in.errorString(), source));
    // The copy takes over the permissions of its source. A file from a read-only disc would stay
    // read-only, and the open for writing below would fail.
    QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
    // The picture hash is made of the modification time: the copy keeps the source's.
    QFile out(target);
    // setFileTime needs an open file, and ReadWrite opens it without truncating; WriteOnly alone
    // would empty the copy just made.
    if (out.open(QIODevice::ReadWrite))
        out.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
}

QString FileNamePart(const QString& name)
{
    QString n = name;
    // Outside Windows, QFileInfo takes only the slash as a separator. With the backslashes turned,
    // "C:\Photos\a.jpg" gives "a.jpg" on each platform; a name that ends in a separator gives an
    // empty string.
    n.replace(u'\\', u'/');
    return QFileInfo(n).fileName();
}

// A source file of a copy, opened below the folder it belongs to, or why it is not taken.
struct TSourceFile {
    // Holds no file when the source was refused; CopyFilesFrom tests it before copying and
    // otherwise uses Refusal.
    platform::rtl::TFileHandle Fd;
    QString Name;    // its file name, which the copy keeps
    QString Refusal; // "image 'x.jpg' leads out of its folder ..." when not opened
};

TSourceFile OpenSourceFile(const char* what, const QString& folder, const QString& name)
{
    // A refusal comes back as text instead of an exception, so that the caller decides what it
    // means: CopyFilesFrom gives up when the image is refused but carries on without an original
    // or a sound note. Errors other than EConfinedFile still pass through.
    TSourceFile f;
    f.Name = FileNamePart(name);
    try {
        // An empty folder means that name is a complete path, which StoredFile answers for images
        // kept outside the album. Otherwise name is opened relative to folder and must stay
        // beneath it.
        f.Fd = folder.isEmpty() ? platform::rtl::OpenRegularFile(name) : platform::rtl::OpenFileBeneath(folder, name);
    } catch (const platform::rtl::EConfinedFile& E) {
        f.Refusal = QStringLiteral("%1 '%2' %3").arg(QLatin1String(what), name, E.Reason());
    }
    return f;
}

// Copies an open file into folder under a unique name; answers the copy's file name.
QString CopyOpenIntoFolder(const TSourceFile& source, const QString& folder)
{
    // Although source.Name is only the last part of a path, it can still be empty or "..", and
    // ConfinedFilePath answers both with an empty string.
    const QString plain = ConfinedFilePath(folder, source.Name);
    if (plain.isEmpty())
        throw Exception(QStringLiteral("Invalid file name: %1").arg(source.Name));
    const QString target = MakeUniqueFileName(plain);
    // The copy is made from the open handle and not from the path, so the content copied is that
    // of the file OpenSourceFile accepted, even if the path has come to mean another file since.
    platform::rtl::CopyOpenFile(source.Fd.Get(), target);
    QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
    // MakeUniqueFileName may have changed the name, so the name really used is answered. It comes
    // without the folder because the row stores album files relative to their folder.
    return QFileInfo(target).fileName();
}

} // namespace

QString ConfinedFilePath(const QString& folder, const QString& name)
{
    // Each rejection in this function answers an empty string and none throws. Callers read that
    // as "no such album file" or raise their own error, so an empty result must never be used as a
    // path.
    if (folder.isEmpty() || name.isEmpty())
        return {};
    QString n = name;
    n.replace(u'\\', u'/');
    // The second test catches drive names, including "C:a.jpg", which has no slash after the
    // colon. It looks only at the second character, so a colon further on passes.
    if (n.startsWith(u'/') || (n.size() >= 2 && n[1] == u':'))
        return {};
    // Splitting leaves an empty part for a doubled or trailing slash, so "a//b.jpg" and "a/" are
    // refused along with "a/../b.jpg". A single dot passes and is removed by cleanPath.
    const QStringList parts = n.split(u'/');
    for (const QString& part : parts)
        if (part == u".." || part.isEmpty())
            return {};
    QString base = QDir::cleanPath(folder);
    // With folder "/album/Pictures/" and name "2020/./a.jpg", base is "/album/Pictures" and joined
    // is "/album/Pictures/2020/a.jpg". The slash added to base in the comparison matters: without
    // it, "/album/PicturesOld/a.jpg" would count as lying inside.
    const QString joined = QDir::cleanPath(base + u'/' + n);
    if (!joined.startsWith(base + u'/'))
        return {};
    // The checks above compare text only and cannot see where a link leads; the answer for the
    // real folder comes from BelowRealFolder.
    return BelowRealFolder(base, joined);
}

namespace {

using R = TPictureRecord;
using K = TNXColumnKind;

// Columns that older albums lack.
constexpr int kHashSince = 3;
// Load compares with "less than", so an album of version 8 already reads the column and one of
// version 7 gets the substitute.
constexpr int kBinaryModifiedSince = 8;

// Pairs each column with the field of the record that holds it. Load reads by this table, and Put
// passes it on with a member pointer that picks the entry, so a new stored field needs a line
// here. Where a fourth value stands, it is the first album version that has the column.
const TNXColumn<R> kPictureColumns[] = {
    {"ID", &R::ID},
    {"UUID", &R::UUID},
    {"Modified", &R::Modified},
    {"BinaryModified", &R::BinaryModified, K::Field, kBinaryModifiedSince},
    {"Flag_Archive", &R::FlagArchive},
    {"PicType", &R::PicType},
    {"DefaultChild", &R::DefaultChild},
    {"Parent", &R::Parent},
    {"Folder_ID", &R::FolderID},
    {"Route_ID", &R::RouteID},
    {"Project_ID", &R::ProjectID},
    {"Deleted", &R::Deleted},
    {"Marked", &R::Marked, K::Boolean},
    {"Hash", &R::Hash, K::Int32, kHashSince},
    {"Title", &R::Title, K::Text},
    {"PicDate", &R::PicDate, K::Date},
    {"Description", &R::Description, K::Text},
    {"GPS_Latitude", &R::GPSLatitude, K::Number},
    {"GPS_Longitude", &R::GPSLongitude, K::Number},
    {"ImageFilter", &R::ImageFilter, K::Text},
    {"Thumbnail_ID", &R::ThumbnailID},
    {"ImageRel", &R::ImageRel},
    {"ImageFile", &R::ImageFile},
    {"ImageFileFormat", &R::ImageFileFormat},
    {"ImageDataSize", &R::ImageDataSize},
    {"ImageOffline_ID", &R::ImageOfflineID},
    {"ImageOfflineFile", &R::ImageOfflineFile},
    {"ImageSize", &R::ImageSize},
    {"ImageWidth", &R::ImageWidth},
    {"ImageHeight", &R::ImageHeight},
    {"ImageRes", &R::ImageRes},
    {"ImageDepth", &R::ImageDepth},
    {"OrgImageRel", &R::OrgImageRel},
    {"OrgImageFile", &R::OrgImageFile},
    {"OrgImageFileFormat", &R::OrgImageFileFormat},
    {"OrgImageOffline_ID", &R::OrgImageOfflineID},
    {"OrgImageOfflineFile", &R::OrgImageOfflineFile},
    {"OrgImageSize", &R::OrgImageSize},
    {"AudioFile", &R::AudioFile},
    {"AudioOffline_ID", &R::AudioOfflineID},
    {"AudioOfflineFile", &R::AudioOfflineFile},
    {"AudioSize", &R::AudioSize},
};

// The columns of the image and of its unedited original, side by side.
struct TImageAndOriginal {
    TNXColumn<R>::TField Image, Original;
};
// SetImage copies from left to right to keep the current image as the original, and ResetImage
// copies back. Dimensions, resolution, colour depth and data size have no partner here;
// MakeThumbnail fills them in again after either step.
const TImageAndOriginal kImageAndOriginal[] = {
    {&R::ImageFile, &R::OrgImageFile},
    {&R::ImageFileFormat, &R::OrgImageFileFormat},
    {&R::ImageRel, &R::OrgImageRel},
    {&R::ImageOfflineID, &R::OrgImageOfflineID},
    {&R::ImageOfflineFile, &R::OrgImageOfflineFile},
    {&R::ImageSize, &R::OrgImageSize},
};

} // namespace

std::span<const TNXColumn<TPictureRecord>> TPictureRecord::Columns()
{
    return kPictureColumns;
}

void TPictureRecord::Load(const TNXField& field, int version)
{
    // This has to come first, because the substitute below copies the Modified value just read. In
    // an album of version 7 BinaryModified becomes Modified; in one of version 2 Hash also becomes
    // null.
    NXReadColumns<R>(*this, Columns(), field, version);
    // Older albums keep one time for both changes and no hash.
    if (version < kBinaryModifiedSince)
        BinaryModified = Modified;
    if (version < kHashSince)
        Hash = Variant::Null();
}

// ---------------------------------------------------------------------------------------
// Making and finding

TOrvelaPictureNX::TOrvelaPictureNX(TOrvelaDatabaseNX* Album, const Query& Row) : album_(Album), albumRef_(Album)
{
    // Load asks for fields through a function, so the same code can read from this query row and,
    // in Reload, from an open table. The version tells it which columns to expect.
    rec_.Load([&](const QString& name) { return Row.Field(name); }, Album->Version());
    // The snapshots keep the tags and keywords as they were before a change. The change handlers
    // compare them with the new lists to find out what was added or removed.
    tagSnapshot_ = TOrvelaIntList::Create(true);
    keywordSnapshot_ = TOrvelaStringList::Create(true, false);
}

TOrvelaPictureNX::TOrvelaPictureNX(TOrvelaDatabaseNX* Album, const TPictureRecord& Rec)
    : album_(Album), albumRef_(Album), rec_(Rec)
{
    tagSnapshot_ = TOrvelaIntList::Create(true);
    keywordSnapshot_ = TOrvelaStringList::Create(true, false);
}

TOrvelaPictureNX::~TOrvelaPictureNX()
{
    // The lists may outlive the object; their notifications must not reach it.
    if (tags_) {
        tags_->OnChanging = nullptr;
        tags_->OnChange = nullptr;
    }
    if (keywords_) {
        keywords_->OnChanging = nullptr;
        keywords_->OnChange = nullptr;
    }
}

// Answers null when there is no such row. Each call makes a new object with its own copy of the
// row, so changes made through one object do not show in another that was created earlier.
ComPtr<TOrvelaPictureNX> TOrvelaPictureNX::FindById(TOrvelaDatabaseNX* Album, int Id)
{
    Query q(Album->Store().Db(), QStringLiteral("SELECT * FROM Pictures WHERE ID = :id"));
    q.Bind(QStringLiteral("id"), Id);
    q.Open();
    if (q.Eof())
        return nullptr;
    return ComPtr<TOrvelaPictureNX>(new TOrvelaPictureNX(Album, q));
}

// The name identifies the statement within the album, so one name must go with one text.
// Picture_AddThumb, for instance, is requested by both MakeThumbnail and CopyFilesFrom with the
// same SQL and parameters.
Query& TOrvelaPictureNX::Statement(const QString& name, const QString& sql)
{
    return album_->SharedQuery(name, sql);
}

// ---------------------------------------------------------------------------------------
// The write pattern

Table& TOrvelaPictureNX::RecordTable()
{
    // record_ may still be null here and is handed over to be kept for later edits. The message is
    // wrapped in a function because it is needed only when the row is gone.
    return NXRecordTable(record_, album_, QStringLiteral("Pictures"), rec_.ID,
                         [&] { return QStringLiteral("The picture %1 no longer exists.").arg(rec_.ID); });
}

// Brings rec_ back in line with the database after a failed Write, when Put may already have
// changed fields that were never posted. If the row no longer exists, rec_ stays as it is.
void TOrvelaPictureNX::Reload()
{
    try {
        if (!record_)
            return;
        record_->Refresh();
        if (!record_->Eof()) {
            Table& t = *record_;
            rec_.Load([&](const QString& name) { return t.Field(name); }, album_->Version());
        }
    } catch (const Exception&) {
        // The first error is the one to report.
    }
}

void TOrvelaPictureNX::Write(const std::function<void(Table&)>& change, bool stamp)
{
    // Opening the record and starting the edit stand before the try block: if either throws,
    // change has not run, so there is nothing in rec_ to take back.
    Table& t = RecordTable();
    t.Edit();
    try {
        // The callback fills in columns, as a rule through Put. Callers that set the times
        // themselves, or stamp once at the end of several steps, pass false for stamp.
        change(t);
        if (stamp)
            Stamp(t);
        t.Post();
    } catch (...) {
        // Cancel drops the half-made edit of the row and Reload then corrects rec_. The exception
        // goes on to the caller, and the album is not notified.
        t.Cancel();
        Reload();
        throw;
    }
    // Reached only after a successful Post, so whoever is notified finds the new values in the
    // row.
    album_->NotifyModified();
}

void TOrvelaPictureNX::Stamp(Table& t)
{
    NXStampRecord(t, NXNow(), rec_.Modified, rec_.FlagArchive);
}

void TOrvelaPictureNX::StampBinary(Table& t)
{
    // The order matters: Stamp runs first because the time of the file change is taken from
    // rec_.Modified, which makes both times equal.
    Stamp(t);
    Put(t, &R::BinaryModified, rec_.Modified);
}

void TOrvelaPictureNX::Put(Table& t, const TNXColumn<R>::TField& field, const Value& value)
{
    // Changes the field in rec_ along with the column, and later steps count on that: after one
    // Write, the next reads the new names and ids from rec_. The version goes along because older
    // albums lack some columns.
    NXWriteColumn<R>(t, rec_, TPictureRecord::Columns(), field, value, album_->Version());
}

void TOrvelaPictureNX::CheckNotSeries() const
{
    // A series stands for its children and has no file, folder, route or project of its own. The
    // methods that would set one call this before they change anything.
    if (rec_.PicType == picMulti)
        throw Exception(QString::fromLatin1(SNotSupportedForSeries));
}

// ---------------------------------------------------------------------------------------
// Identity and category links

void TOrvelaPictureNX::SetModified(TDateTime Time)
{
    album_->Run([&] {
        album_->CheckWritable();
        // The caller's time is what must be stored, so stamping is switched off; it would put the
        // current time in its place.
        Write(
            [&](Table& t) { NXStampRecord(t, Time, rec_.Modified, rec_.FlagArchive); }, false);
    });
}

void TOrvelaPictureNX::SetBinaryModified(TDateTime Time)
{
    album_->Run([&] {
        album_->CheckWritable();
        // Only the time of the file change moves, and Modified stays. Since nothing is stamped,
        // the archive flag has to be set here explicitly.
        Write(
            [&](Table& t) {
                Put(t, &R::BinaryModified, Time);
                Put(t, &R::FlagArchive, true);
            },
            false);
    });
}

void TOrvelaPictureNX::SetArchiveFlag(WordBool Value)
{
    album_->Run([&] {
        album_->CheckWritable();
        // Only the lowest bit counts, so both -1, the usual COM value for true, and 1 set the
        // flag, while 2 clears it.
        Write(
            [&](Table& t) { NXSetArchiveRecord(t, (Value & 1) != 0, rec_.FlagArchive); }, false);
    });
}

void TOrvelaPictureNX::SetFolderId(int FolderId)
{
    album_->Run([&] {
        album_->CheckWritable();
        CheckNotSeries();
        // The undo step is recorded before the write, while this picture still shows its old
        // folder. The setters for route and project keep the same order.
        album_->RecordUndo(ukPicture, 61, this, Variant());
        Write([&](Table& t) { Put(t, &R::FolderID, FolderId); });
    });
}

void TOrvelaPictureNX::SetRouteId(int RouteId)
{
    album_->Run([&] {
        album_->CheckWritable();
        CheckNotSeries();
        album_->RecordUndo(ukPicture, 62, this, Variant());
        Write([&](Table& t) { Put(t, &R::RouteID, RouteId); });
    });
}

void TOrvelaPictureNX::SetProjectId(int ProjectId)
{
    album_->Run([&] {
        album_->CheckWritable();
        CheckNotSeries();
        album_->RecordUndo(ukPicture, 63, this, Variant());
        Write([&](Table& t) { Put(t, &R::ProjectID, ProjectId); });
    });
}

namespace {

// A position is none, or one on Earth; anything else is refused before it is stored.
void CheckPositionValue(const Variant& v, QString (*Fault)(double))
{
    const Variant d = v.IsByRef() ? v.Deref() : v;
    // No value is valid and clears the coordinate. The range test applies only to a real number,
    // and an empty answer from Fault means that the number is acceptable.
    if (d.IsEmpty() || d.IsNull())
        return;
    const QString fault = Fault(d.AsDouble());
    if (!fault.isEmpty())
        throw Exception(QStringLiteral("Invalid position: %1").arg(fault));
}

} // namespace

void TOrvelaPictureNX::SetPosition(const Variant& Latitude, const Variant& Longitude)
{
    album_->Run([&] {
        album_->CheckWritable();
        // Both values are tested before anything is recorded or written, so a bad longitude cannot
        // leave a new latitude behind. The two columns then share one Write, which means one post
        // and one notification.
        CheckPositionValue(Latitude, &LatitudeFault);
        CheckPositionValue(Longitude, &LongitudeFault);
        album_->RecordUndo(ukPicture, 51, this, Variant());
        Write([&](Table& t) {
            Put(t, &R::GPSLatitude, DoubleValue(Latitude));
            Put(t, &R::GPSLongitude, DoubleValue(Longitude));
        });
    });
}

// ---------------------------------------------------------------------------------------
// Attributes

Variant TOrvelaPictureNX::GetAttribute(const QString& Name)
{
    return album_->Run([&]() -> Variant {
        // The comparisons below expect upper case, which is why "_Parent_" as passed by
        // AddChildren is recognised as _PARENT_ in SetAttribute.
        const QString name = NormalizeName(Name);
        if (name == u"TITLE")
            return rec_.Title;
        if (name == u"DATE")
            return rec_.PicDate;
        if (name == u"DESCRIPTION")
            return rec_.Description;
        if (name == u"KEYWORDS")
            return Variant(JoinStringList(GetKeywords().Get()));
        if (name == u"GPS_LATITUDE")
            return rec_.GPSLatitude;
        if (name == u"GPS_LONGITUDE")
            return rec_.GPSLongitude;
        // Marking is refused for a series in SetAttribute, so a series answers null here instead
        // of whatever its row holds.
        if (name == u"MARKED")
            return rec_.PicType == picMulti ? Variant::Null() : rec_.Marked;
        if (name == u"HASH" || name == u"IMAGEFILTER") {
            // Hash and filter belong to an image file, which a series lacks; its default child
            // answers in its place, and a series without children gives null.
            if (rec_.PicType == picMulti) {
                auto child = DefaultChild();
                return child ? child->GetAttribute(name) : Variant::Null();
            }
            return name == u"HASH" ? rec_.Hash : rec_.ImageFilter;
        }
        RaiseInvalidAttributeName(name);
    });
}

void TOrvelaPictureNX::SetAttribute(const QString& Name, const Variant& Value)
{
    album_->Run([&] {
        album_->CheckWritable();
        const QString name = NormalizeName(Name);
        const Variant value = Value.IsByRef() ? Value.Deref() : Value;
        // One attribute, one column; first the undo step of the attribute (0: none).
        auto put = [&](int undo, const Variant& undoValue, const TNXColumn<R>::TField& field,
                       const platform::sql::Value& stored) {
            // The undo step comes before the write for the same reason as in the setters above.
            // The internal attributes _HASH_ and _PARENT_ pass 0 and record none here; for
            // parents, AddChildren and RemoveChildren record one step for the whole list.
            if (undo)
                album_->RecordUndo(ukPicture, uint8_t(undo), this, undoValue);
            Write([&](Table& t) { Put(t, field, stored); });
        };
        if (name == u"TITLE") {
            put(50, Variant(name), &R::Title, TextValue(value));
        } else if (name == u"DESCRIPTION") {
            put(50, Variant(name), &R::Description, TextValue(value));
        } else if (name == u"DATE") {
            put(50, Variant(name), &R::PicDate, DateValue(value));
        } else if (name == u"GPS_LATITUDE") {
            // The position is tested before put is called, so a refused value leaves neither an
            // undo step nor a changed row.
            CheckPositionValue(value, &LatitudeFault);
            put(51, Variant(), &R::GPSLatitude, DoubleValue(value));
        } else if (name == u"GPS_LONGITUDE") {
            CheckPositionValue(value, &LongitudeFault);
            put(51, Variant(), &R::GPSLongitude, DoubleValue(value));
        } else if (name == u"MARKED") {
            CheckNotSeries();
            // Empty and null count as not marked, so the column receives true or false and no
            // null.
            put(50, Variant(name), &R::Marked, !value.IsEmpty() && !value.IsNull() && value.AsBoolean());
        } else if (name == u"IMAGEFILTER") {
            CheckNotSeries();
            put(52, Variant(name), &R::ImageFilter, TextValue(value));
        } else if (name == u"_HASH_") {
            CheckNotSeries();
            // The value is read as 64 bits and cut to 32, so a hash given as the unsigned number
            // 4294967295 is stored as -1. Empty or null gives 0.
            put(0, Variant(), &R::Hash, value.IsEmpty() || value.IsNull() ? 0 : int32_t(value.AsInt64()));
        } else if (name == u"_PARENT_") {
            CheckNotSeries();
            // Empty, null and 0 all release the picture from its series. A child must be released
            // before it can join another one: with Parent 5, setting 7 throws, while setting 0 and
            // then 7 works.
            const int parent = value.IsEmpty() || value.IsNull() ? 0 : value.AsInteger();
            if (parent != 0 && rec_.Parent != 0)
                throw Exception(QString::fromLatin1(SPictureHasParent));
            put(0, Variant(), &R::Parent, parent);
        } else {
            RaiseInvalidOptionName(name);
        }
    });
}

// ---------------------------------------------------------------------------------------
// Tags and keywords

ComPtr<IOrvelaIntList> TOrvelaPictureNX::GetTagIds()
{
    return album_->Run([&]() -> ComPtr<IOrvelaIntList> {
        // The list is read once and then shared, so callers hold the live list. Changing it writes
        // to the database through the handlers set below.
        if (tags_)
            return tags_;
        auto list = TOrvelaIntList::Create(true);
        Query& get = Statement(QStringLiteral("Picture_GetTags"),
                               QStringLiteral("SELECT Tag_ID FROM Picture_Tags WHERE Picture_ID = :picture"));
        get.Bind(QStringLiteral("picture"), rec_.ID);
        get.Open();
        // Tag 0 is no tag but the mark that the change handler stores for an emptied list, so it
        // is not added to the list that callers see.
        if (!get.Eof() && get.AsInteger(QStringLiteral("Tag_ID")) > 0)
            for (; !get.Eof(); get.Next())
                if (get.AsInteger(QStringLiteral("Tag_ID")) > 0)
                    list->Add(get.AsInteger(QStringLiteral("Tag_ID")));
        // The statement is shared through the album and is closed here so that it does not stay
        // open on this picture's rows.
        get.Close();
        // The handlers are attached after the list has been filled; otherwise loading would record
        // undo steps and write the tags again. They use tags_ and do not capture list, because a
        // list that held a counted reference to itself would never be freed.
        list->OnChanging = [this](TObject*) {
            album_->CheckWritable();
            CheckNotSeries();
            album_->RecordUndo(ukPicture, 60, this, Variant());
            // Taken before the change, this copy is the only record of which tags are about to go.
            tagSnapshot_->Assign(tags_.Get());
        };
        list->OnChange = [this](TObject*) {
            Query& del = Statement(QStringLiteral("Picture_DelTag"),
                                   QStringLiteral("DELETE FROM Picture_Tags WHERE Picture_ID = :picture AND Tag_ID = :tag"));
            Query& add = Statement(QStringLiteral("Picture_AddTag"),
                                   QStringLiteral("INSERT OR IGNORE INTO Picture_Tags (Picture_ID, Tag_ID) VALUES (:picture, :tag)"));
            auto run = [&](Query& q, int tag) {
                q.Bind(QStringLiteral("picture"), rec_.ID);
                q.Bind(QStringLiteral("tag"), tag);
                q.ExecSQL();
            };
            // Only differences are written. Going from {3, 5} to {5, 8} deletes 3 and inserts 8;
            // going from {3} to nothing deletes 3 and inserts the mark 0, which is deleted again
            // as soon as the list has a tag.
            for (int i = 0; i < tagSnapshot_->GetCount(); ++i)
                if (tags_->IndexOf(tagSnapshot_->GetItem(i)) < 0)
                    run(del, tagSnapshot_->GetItem(i));
            if (tags_->GetCount() == 0) {
                if (tagSnapshot_->GetCount() > 0)
                    run(add, 0);
            } else {
                run(del, 0);
                for (int i = 0; i < tags_->GetCount(); ++i)
                    if (tagSnapshot_->IndexOf(tags_->GetItem(i)) < 0)
                        run(add, tags_->GetItem(i));
            }
            // No column of the picture changes, but the empty Write still stamps the row and
            // notifies the album, so a change of tags counts as a change of the picture.
            Write([](Table&) {});
        };
        tags_ = list;
        return tags_;
    });
}

ComPtr<IOrvelaStringList> TOrvelaPictureNX::GetKeywords()
{
    return album_->Run([&]() -> ComPtr<IOrvelaStringList> {
        if (keywords_)
            return keywords_;
        // Keywords work like tags, with two differences: a series may have its own, so
        // CheckNotSeries is not called, and the words live in a separate table whose references
        // the album counts.
        auto list = TOrvelaStringList::Create(true, false);
        Query& get = Statement(QStringLiteral("Picture_GetKeywords"),
                               QStringLiteral("SELECT k.Keyword FROM Keywords k JOIN Picture_Keywords pk "
                                              "ON k.ID = pk.Keyword_ID AND pk.Picture_ID = :picture"));
        get.Bind(QStringLiteral("picture"), rec_.ID);
        for (get.Open(); !get.Eof(); get.Next())
            list->Add(get.AsString(QStringLiteral("Keyword")));
        get.Close();
        list->OnChanging = [this](TObject*) {
            album_->CheckWritable();
            album_->RecordUndo(ukPicture, 53, this, Variant());
            keywordSnapshot_->Assign(keywords_.Get());
        };
        list->OnChange = [this](TObject*) {
            Query& del = Statement(
                QStringLiteral("Picture_DelKeyword"),
                QStringLiteral("DELETE FROM Picture_Keywords WHERE Picture_ID = :picture AND Keyword_ID = :keyword"));
            Query& add = Statement(
                QStringLiteral("Picture_AddKeyword"),
                QStringLiteral("INSERT OR IGNORE INTO Picture_Keywords (Picture_ID, Keyword_ID) VALUES (:picture, :keyword)"));
            for (int i = 0; i < keywordSnapshot_->GetCount(); ++i) {
                const QString k = keywordSnapshot_->GetItem(i);
                if (keywords_->IndexOf(k) >= 0)
                    continue;
                // Gives back this picture's use of the word and answers the keyword's id, which is
                // needed to delete the link row. Each removed word must pass here exactly once, or
                // the count no longer matches the links.
                const int id = album_->ReleaseKeywordReference(k);
                del.Bind(QStringLiteral("picture"), rec_.ID);
                del.Bind(QStringLiteral("keyword"), id);
                del.ExecSQL();
            }
            for (int i = 0; i < keywords_->GetCount(); ++i) {
                const QString k = keywords_->GetItem(i);
                if (keywordSnapshot_->IndexOf(k) >= 0)
                    continue;
                // Answers the id that the link row needs. Words already in the snapshot are
                // skipped above, so one that stays is not counted a second time.
                const int id = album_->AddKeywordReference(k);
                add.Bind(QStringLiteral("picture"), rec_.ID);
                add.Bind(QStringLiteral("keyword"), id);
                add.ExecSQL();
            }
            Write([](Table&) {});
        };
        keywords_ = list;
        return keywords_;
    });
}

// ---------------------------------------------------------------------------------------
// Series

ComPtr<IOrvelaPictures> TOrvelaPictureNX::GetChildren()
{
    return album_->Run([&]() -> ComPtr<IOrvelaPictures> {
        // The collection is created with the current Deleted flag, so it looks for children in the
        // same state as the series. That is why Delete and Undelete drop it after they change the
        // flag.
        if (!children_)
            children_ = TOrvelaPicturesNX::Create(album_, rec_.Deleted, Variant(int32_t(rec_.ID)), Variant(), Variant(),
                                                  Variant(), Variant(), Variant());
        return children_;
    });
}

ComPtr<TOrvelaPictureNX> TOrvelaPictureNX::DefaultChild()
{
    // A missing child is remembered too, so a series without children is searched only once.
    // Whatever changes the children or the stored id must clear defaultChildKnown_.
    if (defaultChildKnown_)
        return defaultChild_;
    defaultChildKnown_ = true;
    defaultChild_ = nullptr;
    if (rec_.PicType != picMulti)
        return nullptr;
    if (rec_.DefaultChild > 0) {
        auto child = FindById(album_, rec_.DefaultChild);
        // The stored id counts only while that picture still names this series as its parent. A
        // child that was deleted or moved elsewhere leads to the first child instead.
        if (child && child->rec_.Parent == rec_.ID)
            defaultChild_ = child;
    }
    if (!defaultChild_) {
        ComPtr<IOrvelaPictures> children = GetChildren();
        children->GetFilter()->Clear();
        ComPtr<IOrvelaPicture> first = children->First();
        if (first) {
            // The cast relies on the children coming from TOrvelaPicturesNX, whose items are of
            // this class. The id found is put into rec_ only; the row keeps the old value until
            // SetDefaultChildId writes one.
            defaultChild_ = ComPtr<TOrvelaPictureNX>(static_cast<TOrvelaPictureNX*>(first.Get()));
            rec_.DefaultChild = first->GetId();
        } else {
            rec_.DefaultChild = 0;
        }
    }
    return defaultChild_;
}

int TOrvelaPictureNX::GetDefaultChildId()
{
    return album_->Run([&] {
        // Looking up the child first corrects rec_.DefaultChild, so the id answered belongs to an
        // existing child, or is 0 when there is none.
        if (rec_.PicType == picMulti)
            DefaultChild();
        return rec_.PicType == picMulti ? rec_.DefaultChild : 0;
    });
}

void TOrvelaPictureNX::SetDefaultChildId(int Id)
{
    album_->Run([&] {
        album_->CheckWritable();
        // The wish is put into rec_ and the lookup is made to run again, which tests it. If 99 is
        // no child of this series and the first child is 12, then 12 is stored; without children
        // it is 0.
        defaultChildKnown_ = false;
        rec_.DefaultChild = rec_.PicType == picMulti ? Id : 0;
        DefaultChild();
        const int stored = rec_.PicType == picMulti ? rec_.DefaultChild : 0;
        Write([&](Table& t) { Put(t, &R::DefaultChild, stored); });
    });
}

void TOrvelaPictureNX::AddChildren(IOrvelaIntList* Ids)
{
    album_->Run([&] {
        album_->CheckWritable();
        // The bounds are the first and last index: three ids give 0 to 2, and an empty or null
        // list gives 0 to -1, an array without elements. The array is kept for the undo step at
        // the end.
        SafeArray ids = SafeArray::Create1(VT_I4, 0, (Ids ? Ids->GetCount() : 0) - 1);
        for (int i = 0; Ids && i < Ids->GetCount(); ++i)
            ids.Put({i}, Variant(int32_t(Ids->GetItem(i))));
        // Works on a clone because the filter is about to be changed, and the album's own
        // collection should keep the one it has.
        ComPtr<IOrvelaPictures> all = album_->GetPictures()->Clone(WordFalse);
        all->GetFilter()->GetIdentifiers()->Assign(Ids);
        // An empty list of identifiers would not restrict the collection. The id -1 matches no
        // picture, so an empty request changes nothing instead of every picture in the album.
        if (Ids && Ids->GetCount() == 0)
            all->GetFilter()->GetIdentifiers()->Add(-1);
        // Going through the attribute applies the rule for parents, so a picture that already
        // belongs to a series stops the call with an exception.
        for (auto p = all->First(); p; p = all->Next())
            p->SetAttribute(QStringLiteral("_Parent_"), Variant(int32_t(rec_.ID)));
        defaultChildKnown_ = false;
        album_->RecordUndo(ukPicture, 81, this, Variant(std::move(ids)));
    });
}

void TOrvelaPictureNX::RemoveChildren(IOrvelaIntList* Ids)
{
    album_->Run([&] {
        album_->CheckWritable();
        SafeArray ids = SafeArray::Create1(VT_I4, 0, (Ids ? Ids->GetCount() : 0) - 1);
        for (int i = 0; Ids && i < Ids->GetCount(); ++i)
            ids.Put({i}, Variant(int32_t(Ids->GetItem(i))));
        // The same selection as in AddChildren, including the clone and the id -1 for an empty
        // list; here parent 0 releases each picture.
        ComPtr<IOrvelaPictures> all = album_->GetPictures()->Clone(WordFalse);
        all->GetFilter()->GetIdentifiers()->Assign(Ids);
        if (Ids && Ids->GetCount() == 0)
            all->GetFilter()->GetIdentifiers()->Add(-1);
        for (auto p = all->First(); p; p = all->Next())
            p->SetAttribute(QStringLiteral("_Parent_"), Variant(int32_t(0)));
        defaultChildKnown_ = false;
        album_->RecordUndo(ukPicture, 80, this, Variant(std::move(ids)));
    });
}

void TOrvelaPictureNX::BreakSeries()
{
    album_->Run([&] {
        album_->CheckWritable();
        // Releasing the children and deleting the series belong to one group. The group is closed
        // on both ways out, since one left open would take in later steps as well.
        album_->BeginUndoGroup(ukPicture, 0, true);
        try {
            // The ids are collected first, because releasing a child while walking through the
            // children would change the very collection being read.
            auto ids = TOrvelaIntList::Create();
            ComPtr<IOrvelaPictures> children = GetChildren();
            children->GetFilter()->Clear();
            for (auto c = children->First(); c; c = children->Next())
                ids->Add(c->GetId());
            // The children must be released before the series is deleted: permanent deletion of a
            // series also deletes the pictures it still holds.
            if (ids->GetCount() > 0)
                RemoveChildren(ids.Get());
            Delete(WordTrue);
        } catch (...) {
            album_->EndUndoGroup();
            throw;
        }
        album_->EndUndoGroup();
    });
}

// ---------------------------------------------------------------------------------------
// Recycle bin and deletion

void TOrvelaPictureNX::Delete(WordBool Permanently)
{
    album_->Run([&] {
        album_->CheckWritable();
        if (IsTrue(Permanently)) {
            NXDeleteRecord(
                album_,
                [&] {
                    if (rec_.PicType == picMulti) {
                        ComPtr<IOrvelaPictures> children = GetChildren();
                        children->GetFilter()->Clear();
                        // The children are gathered before the first one is deleted, so the walk
                        // through the collection does not run over rows that are vanishing.
                        std::vector<ComPtr<IOrvelaPicture>> list;
                        for (auto c = children->First(); c; c = children->Next())
                            list.push_back(c);
                        for (auto& c : list)
                            c->Delete(WordTrue);
                    }
                    // Only the album's own copies; never a file outside its folders.
                    for (TFile f : {TFile::Image, TFile::Original, TFile::Audio}) {
                        // AlbumPath answers an empty string for offline files and for files kept
                        // elsewhere, so those are passed over.
                        const QString path = AlbumPath(f);
                        if (!path.isEmpty())
                            album_->RemoveFileOnCommit(path, false);
                    }
                    // This edits the picture's row to clear the thumbnail id, so it has to run
                    // while the row still exists.
                    DeleteThumbnailRow();
                    {
                        Query q(album_->Store().Db(),
                                QStringLiteral("DELETE FROM Picture_Tags WHERE Picture_ID = :picture"));
                        q.Bind(QStringLiteral("picture"), rec_.ID);
                        q.ExecSQL();
                    }
                    ComPtr<IOrvelaStringList> keywords = GetKeywords();
                    // Clearing the list fires its handlers, which give back the reference to each
                    // word. Deleting the link rows directly, as done for the tags, would leave
                    // those references counted.
                    if (keywords->GetCount() > 0)
                        keywords->Clear();
                },
                rec_.UUID, [&]() -> Table& { return RecordTable(); }, record_);
        } else {
            // Only a series needs a group, because each child records an undo step of its own; a
            // single picture gets by with one step.
            const bool series = rec_.PicType == picMulti;
            if (series)
                album_->BeginUndoGroup(ukPicture, 20, true);
            try {
                album_->RecordUndo(ukPicture, 20, this, Variant());
                if (series) {
                    ComPtr<IOrvelaPictures> children = GetChildren();
                    children->GetFilter()->Clear();
                    std::vector<ComPtr<IOrvelaPicture>> list;
                    for (auto c = children->First(); c; c = children->Next())
                        list.push_back(c);
                    for (auto& c : list)
                        c->Delete(WordFalse);
                }
                // The series is marked after its children, so they are looked up while its own
                // flag still matches theirs.
                Write([&](Table& t) { Put(t, &R::Deleted, true); });
            } catch (...) {
                if (series)
                    album_->EndUndoGroup();
                throw;
            }
            if (series)
                album_->EndUndoGroup();
        }
        // The cached collection was created for the old Deleted state and would no longer find the
        // children.
        children_ = nullptr;
        defaultChildKnown_ = false;
    });
}

void TOrvelaPictureNX::Undelete()
{
    album_->Run([&] {
        album_->CheckWritable();
        album_->RecordUndo(ukPicture, 21, this, Variant());
        // The children come back first: rec_.Deleted is still true here, so GetChildren looks for
        // deleted pictures. After the write below it would look among the others.
        if (rec_.PicType == picMulti) {
            ComPtr<IOrvelaPictures> children = GetChildren();
            children->GetFilter()->Clear();
            std::vector<ComPtr<IOrvelaPicture>> list;
            for (auto c = children->First(); c; c = children->Next())
                list.push_back(c);
            for (auto& c : list)
                c->Undelete();
        }
        Write([&](Table& t) { Put(t, &R::Deleted, false); });
        children_ = nullptr;
        defaultChildKnown_ = false;
    });
}

// ---------------------------------------------------------------------------------------
// File paths

QString TOrvelaPictureNX::MediumFolder(int mediumId, bool prompt)
{
    ComPtr<IOrvelaMedia> media = album_->GetMedia();
    IOrvelaClient* client = album_->Client();
    if (!media || !client)
        return {};
    // A clone again, so that filtering for one medium does not disturb whoever uses the album's
    // media list.
    ComPtr<IOrvelaMedia> clone = media->Clone(WordFalse);
    clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(mediumId)));
    ComPtr<IOrvelaMedium> medium = clone->First();
    if (!medium)
        return {};
    QString path;
    // The host knows where a medium is mounted; prompt tells it whether it may ask the user. A
    // refusal and an empty path are treated alike, as "not available".
    if (!IsTrue(client->LocateMedium(medium.Get(), prompt ? 1 : 0, path)) || path.isEmpty())
        return {};
    // Callers can rely on slashes and on a slash at the end: "D:\Pics" becomes "D:/Pics/".
    path.replace(u'\\', u'/');
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString TOrvelaPictureNX::FullPath(TFile which, bool prompt)
{
    int offline = 0;
    QString name, offlineName;
    // Stays true for a sound note, which has no column for this and is always kept in the album's
    // audio folder unless it is offline.
    bool rel = true;
    QString folder;
    switch (which) {
    case TFile::Image:
        offline = rec_.ImageOfflineID, name = rec_.ImageFile, offlineName = rec_.ImageOfflineFile, rel = rec_.ImageRel;
        folder = album_->Store().Pictures;
        break;
    case TFile::Original:
        // The file name decides whether there is an original at all; without one, the other
        // columns of the original are not looked at. The same holds for the sound note.
        if (rec_.OrgImageFile.isEmpty())
            return {};
        offline = rec_.OrgImageOfflineID, name = rec_.OrgImageFile, offlineName = rec_.OrgImageOfflineFile,
        rel = rec_.OrgImageRel;
        folder = album_->Store().Pictures;
        break;
    case TFile::Audio:
        if (rec_.AudioFile.isEmpty())
            return {};
        offline = rec_.AudioOfflineID, name = rec_.AudioFile, offlineName = rec_.AudioOfflineFile;
        folder = album_->Store().Audio;
        break;
    }
    if (offline <= 0) {
        if (name.isEmpty())
            return {};
        // A relative name must stay within the album's folder. Any other is the path the user
        // chose and is answered unchanged.
        return rel ? ConfinedFilePath(folder, name) : name;
    }
    // For an offline file the album name is ignored, and the name recorded for the medium is
    // resolved below the medium's folder. Both a missing medium and an unfit name end in an empty
    // string.
    const QString medium = MediumFolder(offline, prompt);
    return medium.isEmpty() ? QString() : ConfinedFilePath(medium, offlineName);
}

bool TOrvelaPictureNX::StoredFile(TFile which, bool prompt, QString& folder, QString& name)
{
    // Chooses the file in the same way as FullPath but hands out folder and name separately, so
    // that OpenSourceFile can check the way from one to the other when it opens the file.
    int offline = 0;
    QString offlineName;
    bool rel = true;
    switch (which) {
    case TFile::Image:
        offline = rec_.ImageOfflineID, name = rec_.ImageFile, offlineName = rec_.ImageOfflineFile, rel = rec_.ImageRel;
        folder = album_->Store().Pictures;
        break;
    case TFile::Original:
        offline = rec_.OrgImageOfflineID, name = rec_.OrgImageFile, offlineName = rec_.OrgImageOfflineFile,
        rel = rec_.OrgImageRel;
        folder = album_->Store().Pictures;
        break;
    case TFile::Audio:
        offline = rec_.AudioOfflineID, name = rec_.AudioFile, offlineName = rec_.AudioOfflineFile;
        folder = album_->Store().Audio;
        break;
    }
    if (name.isEmpty() && offline <= 0)
        return false;
    if (offline > 0) {
        folder = MediumFolder(offline, prompt);
        name = offlineName;
        return !folder.isEmpty() && !name.isEmpty();
    }
    if (!rel) {
        // Kept where the user chose: it is read as its path names it.
        folder.clear();
        name.replace(u'\\', u'/');
    }
    return true;
}

QString TOrvelaPictureNX::AlbumPath(TFile which) const
{
    // Names a file only if it lies in the album's own folders. Offline files and files kept
    // elsewhere give an empty string, and so does a missing name, so a caller that removes what is
    // answered here does not touch the user's other files.
    switch (which) {
    case TFile::Image:
        if (rec_.ImageOfflineID > 0 || !rec_.ImageRel)
            return {};
        return ConfinedFilePath(album_->Store().Pictures, rec_.ImageFile);
    case TFile::Original:
        if (rec_.OrgImageOfflineID > 0 || !rec_.OrgImageRel)
            return {};
        return ConfinedFilePath(album_->Store().Pictures, rec_.OrgImageFile);
    case TFile::Audio:
        if (rec_.AudioOfflineID > 0)
            return {};
        return ConfinedFilePath(album_->Store().Audio, rec_.AudioFile);
    }
    return {};
}

// Returns from the method in which it stands, so code after it runs only for a picture that is not
// a series. For a series the same call is made on the default child, and the second argument is
// the answer when there is none.
#define SERIES_ANSWERS(call, empty)                                                                                   \
    if (rec_.PicType == picMulti) {                                                                                   \
        auto child = DefaultChild();                                                                                  \
        return child ? child->call : empty;                                                                           \
    }

QString TOrvelaPictureNX::GetImageFile()
{
    return album_->Run([&]() -> QString {
        SERIES_ANSWERS(GetImageFile(), QString());
        // The host may ask the user for the medium here, so this call can wait for an answer. The
        // NoPrompt variants pass false and give an empty string when the medium is not at hand.
        return FullPath(TFile::Image, true);
    });
}

QString TOrvelaPictureNX::GetImageFileNoPrompt()
{
    return album_->Run([&]() -> QString {
        SERIES_ANSWERS(GetImageFileNoPrompt(), QString());
        return FullPath(TFile::Image, false);
    });
}

QString TOrvelaPictureNX::GetOriginalImageFile()
{
    return album_->Run([&]() -> QString {
        SERIES_ANSWERS(GetOriginalImageFile(), QString());
        return FullPath(TFile::Original, true);
    });
}

QString TOrvelaPictureNX::GetOriginalImageFileNoPrompt()
{
    return album_->Run([&]() -> QString {
        SERIES_ANSWERS(GetOriginalImageFileNoPrompt(), QString());
        return FullPath(TFile::Original, false);
    });
}

QString TOrvelaPictureNX::GetAudioFile()
{
    return album_->Run([&]() -> QString {
        SERIES_ANSWERS(GetAudioFile(), QString());
        return FullPath(TFile::Audio, true);
    });
}

QString TOrvelaPictureNX::GetAudioFileNoPrompt()
{
    return album_->Run([&]() -> QString {
        SERIES_ANSWERS(GetAudioFileNoPrompt(), QString());
        return FullPath(TFile::Audio, false);
    });
}

QString TOrvelaPictureNX::GetImageFormat()
{
    SERIES_ANSWERS(GetImageFormat(), QString());
    return rec_.ImageFileFormat;
}

int TOrvelaPictureNX::GetImageDataSize()
{
    SERIES_ANSWERS(GetImageDataSize(), 0);
    return rec_.ImageDataSize;
}

WordBool TOrvelaPictureNX::IsImageRelative()
{
    SERIES_ANSWERS(IsImageRelative(), WordFalse);
    return ToWordBool(rec_.ImageRel);
}

int TOrvelaPictureNX::GetImageOfflineId()
{
    SERIES_ANSWERS(GetImageOfflineId(), 0);
    return rec_.ImageOfflineID;
}

int TOrvelaPictureNX::GetImageFileSize()
{
    SERIES_ANSWERS(GetImageFileSize(), 0);
    return int(rec_.ImageSize);
}

TOrvelaImageDimensions TOrvelaPictureNX::GetImageDimensions()
{
    SERIES_ANSWERS(GetImageDimensions(), TOrvelaImageDimensions());
    return {rec_.ImageWidth, rec_.ImageHeight};
}

int TOrvelaPictureNX::GetImageResolution()
{
    SERIES_ANSWERS(GetImageResolution(), 0);
    return rec_.ImageRes;
}

uint8_t TOrvelaPictureNX::GetImageColorDepth()
{
    SERIES_ANSWERS(GetImageColorDepth(), uint8_t(0));
    return uint8_t(rec_.ImageDepth);
}

WordBool TOrvelaPictureNX::HasOriginalImage()
{
    SERIES_ANSWERS(HasOriginalImage(), WordFalse);
    return ToWordBool(!rec_.OrgImageFile.isEmpty());
}

QString TOrvelaPictureNX::GetOriginalImageFormat()
{
    SERIES_ANSWERS(GetOriginalImageFormat(), QString());
    // The name decides again: without an original, the other columns of the original do not count,
    // so the answer is empty whatever the format column holds. The methods below do the same.
    return rec_.OrgImageFile.isEmpty() ? QString() : rec_.OrgImageFileFormat;
}

WordBool TOrvelaPictureNX::IsOriginalImageRelative()
{
    SERIES_ANSWERS(IsOriginalImageRelative(), WordFalse);
    return ToWordBool(!rec_.OrgImageFile.isEmpty() && rec_.OrgImageRel);
}

int TOrvelaPictureNX::GetOriginalImageOfflineId()
{
    SERIES_ANSWERS(GetOriginalImageOfflineId(), 0);
    return rec_.OrgImageFile.isEmpty() ? 0 : rec_.OrgImageOfflineID;
}

int TOrvelaPictureNX::GetOriginalImageFileSize()
{
    SERIES_ANSWERS(GetOriginalImageFileSize(), 0);
    return rec_.OrgImageFile.isEmpty() ? 0 : int(rec_.OrgImageSize);
}

WordBool TOrvelaPictureNX::HasAudio()
{
    SERIES_ANSWERS(HasAudio(), WordFalse);
    return ToWordBool(!rec_.AudioFile.isEmpty());
}

int TOrvelaPictureNX::GetAudioOfflineId()
{
    SERIES_ANSWERS(GetAudioOfflineId(), 0);
    return rec_.AudioFile.isEmpty() ? 0 : rec_.AudioOfflineID;
}

int TOrvelaPictureNX::GetAudioFileSize()
{
    SERIES_ANSWERS(GetAudioFileSize(), 0);
    return rec_.AudioFile.isEmpty() ? 0 : int(rec_.AudioSize);
}

// ---------------------------------------------------------------------------------------
// Thumbnail

ComPtr<IStream> TOrvelaPictureNX::GetThumbnail()
{
    return album_->Run([&]() -> ComPtr<IStream> {
        SERIES_ANSWERS(GetThumbnail(), ComPtr<IStream>());
        // The same stream object goes to each caller, who therefore shares its read position with
        // the others; a reader should seek to the start first, as CopyFilesFrom does.
        if (thumbRead_)
            return thumbnail_;
        if (rec_.ThumbnailID <= 0)
            return nullptr;
        Query& q = Statement(QStringLiteral("Picture_GetThumb"),
                             QStringLiteral("SELECT Thumbnail, ThumbDataSize FROM Thumbnails WHERE ID = :ThumbID"));
        q.Bind(QStringLiteral("ThumbID"), rec_.ThumbnailID);
        q.Open();
        // A thumbnail id without a row counts as no thumbnail. thumbRead_ stays false, so the next
        // call looks again.
        if (q.Eof()) {
            q.Close();
            thumbDataSize_ = 0;
            return nullptr;
        }
        // The adapter created below owns this stream and frees it together with the last
        // reference, so it must not be deleted here.
        auto* memory = new TMemoryStream(q.AsBytes(QStringLiteral("Thumbnail")));
        thumbDataSize_ = q.AsInteger(QStringLiteral("ThumbDataSize"));
        q.Close();
        thumbnail_ = ComPtr<IStream>(new TStreamAdapter(memory, TStreamOwnership::soOwned));
        thumbRead_ = true;
        return thumbnail_;
    });
}

int TOrvelaPictureNX::GetThumbnailSize()
{
    SERIES_ANSWERS(GetThumbnailSize(), 0);
    // The size comes from the same row as the thumbnail and is known only after that has been
    // read. Without a thumbnail it stays 0.
    if (!thumbRead_)
        GetThumbnail();
    return thumbDataSize_;
}

void TOrvelaPictureNX::DeleteThumbnailRow()
{
    // Clears the table row, the cached stream and the id in the picture, in that order, since the
    // id is needed for the first step. The last write is not stamped, because callers either stamp
    // when they are done or delete the picture.
    if (rec_.ThumbnailID > 0) {
        Query& q = Statement(QStringLiteral("Picture_DelThumb"), QStringLiteral("DELETE FROM Thumbnails WHERE ID = :ThumbID"));
        q.Bind(QStringLiteral("ThumbID"), rec_.ThumbnailID);
        q.ExecSQL();
    }
    thumbnail_ = nullptr;
    thumbRead_ = false;
    thumbDataSize_ = 0;
    if (rec_.ThumbnailID != 0)
        Write([&](Table& t) { Put(t, &R::ThumbnailID, 0); }, false);
}

void TOrvelaPictureNX::MakeThumbnail(int size, const QString& format, int pixelFormat, int compression,
                                     bool highQuality)
{
    DeleteThumbnailRow();
    IOrvelaClient* client = album_->Client();
    if (!client)
        throw Exception(QStringLiteral("The album has no host services to make thumbnails."));
    // Read from the row, so a caller that changes the image must have written the new file name
    // before it asks for a thumbnail.
    const QString path = FullPath(TFile::Image, true);
    // memory is only a second view of what the adapter owns. It may be used for as long as stream
    // is in scope.
    auto* memory = new TMemoryStream();
    ComPtr<IStream> stream(new TStreamAdapter(memory, TStreamOwnership::soOwned));
    int thumbSize = 0, dataSize = 0, w = 0, h = 0, res = 0, bits = 0;
    // One call yields everything at once: the host writes the thumbnail into the stream and fills
    // in the measurements, which are stored below even if no thumbnail came of it.
    client->CreateThumbnail(rec_.PicType, path, rec_.ImageFilter, stream.Get(), size, format, pixelFormat,
                            uint8_t(compression), ToWordBool(highQuality), thumbSize, dataSize, w, h, res, bits);
    int thumbId = 0;
    // An empty stream means that no thumbnail could be made; the picture then keeps id 0, which
    // GetThumbnail takes as none.
    if (memory->GetSize() > 0) {
        Query& add = Statement(QStringLiteral("Picture_AddThumb"),
                               QStringLiteral("INSERT INTO Thumbnails (Thumbnail, ThumbDataSize) VALUES (:data, :size)"));
        add.Bind(QStringLiteral("data"), memory->Memory());
        add.Bind(QStringLiteral("size"), thumbSize);
        add.ExecSQL();
        // Has to follow the insert directly, since another insert on this connection would change
        // the answer.
        thumbId = int(album_->Store().Db().LastInsertRowId());
    }
    // Without a path or a file the size is stored as 0 rather than raising an error, so a picture
    // whose medium is missing can still be written.
    const int64_t fileSize = path.isEmpty() || !QFileInfo::exists(path) ? 0 : GetFileSize64(path);
    Write(
        [&](Table& t) {
            Put(t, &R::ThumbnailID, thumbId);
            Put(t, &R::ImageDataSize, dataSize);
            Put(t, &R::ImageSize, qlonglong(fileSize));
            Put(t, &R::ImageWidth, w);
            Put(t, &R::ImageHeight, h);
            Put(t, &R::ImageRes, res);
            Put(t, &R::ImageDepth, bits);
        },
        false);
}

void TOrvelaPictureNX::MakeThumbnailWithAlbumSettings()
{
    Table& s = album_->Store().Settings();
    MakeThumbnail(s.AsInteger(QStringLiteral("ThumbSize")), s.AsString(QStringLiteral("ThumbFormat")),
                  s.AsInteger(QStringLiteral("ThumbBits")), s.AsInteger(QStringLiteral("ThumbCompress")),
                  s.AsInteger(QStringLiteral("ThumbQuality")) != 0);
}

// ---------------------------------------------------------------------------------------
// Files

QString TOrvelaPictureNX::CopyIntoFolder(const QString& source, const QString& folder)
{
    // The counterpart of CopyOpenIntoFolder for a file given by its path. It answers the name the
    // copy received, which differs from the source's name when that was already taken in the
    // folder.
    const QString name = FileNamePart(source);
    const QString plain = ConfinedFilePath(folder, name);
    if (plain.isEmpty())
        throw Exception(QStringLiteral("Invalid file name: %1").arg(source));
    const QString target = MakeUniqueFileName(plain);
    CopyFileFailing(source, target);
    return QFileInfo(target).fileName();
}

// Lets go of the current file before another takes its place. An offline file has its columns
// cleared and its space given back; for an album file only the removal is arranged, and the caller
// overwrites the columns. A file kept elsewhere stays where it is.
void TOrvelaPictureNX::GiveUpFile(TFile which)
{
    const int offline = which == TFile::Image      ? rec_.ImageOfflineID
                        : which == TFile::Original ? rec_.OrgImageOfflineID
                                                   : rec_.AudioOfflineID;
    if (offline > 0) {
        ReleaseOfflineFiles(which == TFile::Image, which == TFile::Original, which == TFile::Audio);
        return;
    }
    const QString path = AlbumPath(which);
    if (!path.isEmpty())
        album_->RemoveFileOnCommit(path, true);
}

void TOrvelaPictureNX::ReleaseOfflineFiles(bool image, bool original, bool audio)
{
    // Names the columns of one kind of file by member pointers, so that one loop can treat image,
    // original and sound note alike.
    struct TSel {
        bool wanted;
        TFile file;
        int R::*id;
        QString R::*name;
        int64_t R::*size;
    };
    const TSel sels[] = {
        {image, TFile::Image, &R::ImageOfflineID, &R::ImageOfflineFile, &R::ImageSize},
        {original, TFile::Original, &R::OrgImageOfflineID, &R::OrgImageOfflineFile, &R::OrgImageSize},
        {audio, TFile::Audio, &R::AudioOfflineID, &R::AudioOfflineFile, &R::AudioSize},
    };
    for (const TSel& s : sels) {
        if (!s.wanted || rec_.*s.id <= 0)
            continue;
        // Path, medium and size are taken before the write, which clears the id and the name they
        // depend on.
        const QString path = FullPath(s.file, true);
        const int oldMedium = rec_.*s.id;
        const int64_t size = rec_.*s.size;
        Write(
            [&](Table& t) {
                Put(t, s.id, 0);
                Put(t, s.name, QString());
                StampBinary(t);
            },
            false);
        if (!path.isEmpty())
            album_->RemoveFileOnCommit(path, false);
        if (ComPtr<IOrvelaMedia> media = album_->GetMedia()) {
            ComPtr<IOrvelaMedia> clone = media->Clone(WordFalse);
            clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(oldMedium)));
            if (ComPtr<IOrvelaMedium> medium = clone->First()) {
                // The medium's figures follow the file: with 700 bytes used, 300 free and a file
                // of 50, they become 650 and 350. A medium that is no longer listed is passed
                // over.
                medium->SetUsedBytes(medium->GetUsedBytes() - size);
                medium->SetFreeBytes(medium->GetFreeBytes() + size);
            }
        }
    }
}

void TOrvelaPictureNX::SetImage(const QString& FileName, const QString& Format, WordBool CopyIntoAlbum,
                                WordBool DiscardCurrent)
{
    album_->Run([&] {
        CheckNotSeries();
        album_->CheckWritable();
        album_->RecordUndo(ukPicture, 70, this, Variant(IsTrue(DiscardCurrent)));
        DeleteThumbnailRow();
        // The current image becomes the original only the first time it is replaced. With original
        // a.jpg and image a2.jpg, setting a3.jpg gives up a2.jpg and keeps a.jpg. An explicit wish
        // to discard the image, or having none, also leads here.
        if (IsTrue(DiscardCurrent) || !rec_.OrgImageFile.isEmpty() || rec_.ImageFile.isEmpty()) {
            GiveUpFile(TFile::Image);
        } else {
            // Has to happen before the new name is written, because these columns still describe
            // the old image. The file itself stays in place and only changes its role.
            Write(
                [&](Table& t) {
                    for (const TImageAndOriginal& c : kImageAndOriginal)
                        Put(t, c.Original, NXFieldValue(rec_, c.Image));
                },
                false);
        }
        TDateTime fileTime = FileDateTime(FileName);
        QString stored = FileName;
        if (IsTrue(CopyIntoAlbum)) {
            stored = CopyIntoFolder(FileName, album_->Store().Pictures);
            // From here on the copy is what counts, so its own time goes into the hash.
            // CopyFileFailing has tried to give it the time of the source.
            fileTime = FileDateTime(album_->Store().Pictures + stored);
        }
        // ImageRel records where the file lies: true with a bare name in the album's folder, false
        // with the full path as given. The offline columns are cleared because they may still
        // describe the previous image.
        Write(
            [&](Table& t) {
                Put(t, &R::ImageFile, stored);
                Put(t, &R::ImageFileFormat, Format);
                Put(t, &R::ImageRel, IsTrue(CopyIntoAlbum));
                Put(t, &R::ImageOfflineID, 0);
                Put(t, &R::ImageOfflineFile, QString());
            },
            false);
        MakeThumbnailWithAlbumSettings();
        // The hash follows the unedited picture. Once the old image has become the original, as in
        // the first branch above, the stored hash stays; it is made anew only when the new file
        // has no original behind it. Version 3 is the first with the column.
        if (album_->Version() >= 3 && rec_.OrgImageFile.isEmpty()) {
            const int hash =
                album_->Client()->HashDateTime(FileNamePart(FileName), fileTime, GetFileSize64(FileName));
            Write([&](Table& t) { Put(t, &R::Hash, hash); }, false);
        }
        // The steps above were written without a stamp, so the whole change receives one time, at
        // its end.
        Write([&](Table& t) { StampBinary(t); }, false);
    });
}

void TOrvelaPictureNX::RebuildThumbnail(int ThumbSize, const QString& ThumbFormat, int ThumbPixelFormat,
                                        int ThumbCompression, ByteBool HighQuality)
{
    album_->Run([&] {
        CheckNotSeries();
        album_->CheckWritable();
        MakeThumbnail(ThumbSize, ThumbFormat, ThumbPixelFormat, ThumbCompression, HighQuality != 0);
        Write([&](Table& t) { StampBinary(t); }, false);
    });
}

void TOrvelaPictureNX::ResetImage()
{
    album_->Run([&] {
        CheckNotSeries();
        album_->CheckWritable();
        if (rec_.OrgImageFile.isEmpty())
            return;
        // Must run before the columns are overwritten: it finds the file to give up by the current
        // image name and medium.
        GiveUpFile(TFile::Image);
        DeleteThumbnailRow();
        Write(
            [&](Table& t) {
                // The original back as the image, then no original.
                for (const TImageAndOriginal& c : kImageAndOriginal)
                    Put(t, c.Image, NXFieldValue(rec_, c.Original));
                Put(t, &R::OrgImageFile, QString());
                Put(t, &R::OrgImageFileFormat, QString());
                Put(t, &R::OrgImageRel, false);
                Put(t, &R::OrgImageOfflineID, 0);
                Put(t, &R::OrgImageOfflineFile, QString());
                Put(t, &R::OrgImageSize, 0);
            },
            false);
        // The columns copied back hold no dimensions or thumbnail, so both are made again from the
        // original, which is now the image.
        MakeThumbnailWithAlbumSettings();
        Write([&](Table& t) { StampBinary(t); }, false);
    });
}

void TOrvelaPictureNX::SetAudio(const QString& FileName)
{
    album_->Run([&] {
        CheckNotSeries();
        album_->CheckWritable();
        album_->RecordUndo(ukPicture, 75, this, Variant());
        // The old note is let go before the columns change. An empty FileName then simply leaves
        // the picture without a sound note.
        if (!rec_.AudioFile.isEmpty())
            GiveUpFile(TFile::Audio);
        QString stored;
        if (!FileName.isEmpty())
            stored = CopyIntoFolder(FileName, album_->Store().Audio);
        Write(
            [&](Table& t) {
                Put(t, &R::AudioFile, stored);
                Put(t, &R::AudioOfflineID, 0);
                Put(t, &R::AudioOfflineFile, QString());
                // Measured on the stored copy; without a note the size is 0.
                Put(t, &R::AudioSize, qlonglong(stored.isEmpty() ? 0 : GetFileSize64(album_->Store().Audio + stored)));
                StampBinary(t);
            },
            false);
    });
}

void TOrvelaPictureNX::CopyFilesFrom(IOrvelaPicture* Source)
{
    album_->Run([&] {
        CheckNotSeries();
        album_->CheckWritable();
        if (!Source)
            throw Exception(QStringLiteral("No source picture."));
        // Every source file is read below its own folder; a file that leads out of it (a
        // link to elsewhere, or a link on the way) is not copied. Without its image the
        // copy fails and takes no file at all; without its original or sound note it takes
        // the rest.
        auto* own = dynamic_cast<TOrvelaPictureNX*>(Source);
        // A series has no files in its own row. Treating it like a picture of another kind makes
        // the calls below go through its public methods, which ask the default child.
        if (own && own->rec_.PicType == picMulti)
            own = nullptr;
        auto open = [&](TFile which, const char* what) {
            QString folder, name;
            // For a picture of this class the recorded folder is known, so links on the way from
            // that folder to the file are noticed. StoredFile may have the host ask for a medium.
            if (own) {
                if (!own->StoredFile(which, true, folder, name))
                    return TSourceFile{{}, {}, QStringLiteral("%1 cannot be found").arg(QLatin1String(what))};
            } else {
                const QString path = which == TFile::Image      ? Source->GetImageFile()
                                     : which == TFile::Original ? Source->GetOriginalImageFile()
                                                                : Source->GetAudioFile();
                if (path.isEmpty())
                    return TSourceFile{{}, {}, QStringLiteral("%1 cannot be found").arg(QLatin1String(what))};
                // Another module's picture: only the folder its file lies in is known.
                const QFileInfo info(QString(path).replace(u'\\', u'/'));
                folder = info.path();
                name = info.fileName();
            }
            return OpenSourceFile(what, folder, name);
        };
        QStringList refused;
        // All sources are opened before this picture gives anything up, so a refused image leaves
        // it exactly as it was.
        TSourceFile imageSource = open(TFile::Image, "image");
        if (!imageSource.Fd)
            throw Exception(imageSource.Refusal);
        TSourceFile orgSource, audioSource;
        if (IsTrue(Source->HasOriginalImage())) {
            orgSource = open(TFile::Original, "original");
            if (!orgSource.Fd)
                refused << orgSource.Refusal;
        }
        if (IsTrue(Source->HasAudio())) {
            audioSource = open(TFile::Audio, "sound note");
            if (!audioSource.Fd)
                refused << audioSource.Refusal;
        }
        // From here on the picture's own files are let go. Their names are still in the row, which
        // is needed to find them.
        DeleteThumbnailRow();
        GiveUpFile(TFile::Image);
        if (!rec_.OrgImageFile.isEmpty())
            GiveUpFile(TFile::Original);
        if (!rec_.AudioFile.isEmpty())
            GiveUpFile(TFile::Audio);
        const QString pictures = album_->Store().Pictures;
        const QString audio = album_->Store().Audio;

        QString org;
        if (orgSource.Fd)
            org = CopyOpenIntoFolder(orgSource, pictures);
        const QString image = CopyOpenIntoFolder(imageSource, pictures);
        int hash = 0;
        const bool hashed = album_->Version() >= 3;
        // Made from the stored copy, under the name it received. Without a client the hash is 0.
        if (hashed && album_->Client())
            hash = album_->Client()->HashDateTime(image, FileDateTime(pictures + image), GetFileSize64(pictures + image));
        int thumbId = 0, thumbSize = 0;
        if (ComPtr<IStream> thumb = Source->GetThumbnail()) {
            QByteArray bytes;
            // The stream may be the one the source keeps for its own callers, so it is read from
            // the start and set back to the start afterwards.
            thumb->Seek(0, STREAM_SEEK_SET, nullptr);
            char buffer[65536];
            for (;;) {
                ULONG read = 0;
                // A failed read ends the loop just like the end of the stream, and what has been
                // read up to then is stored.
                if (FAILED(thumb->Read(buffer, sizeof buffer, &read)) || read == 0)
                    break;
                bytes.append(buffer, int(read));
            }
            thumb->Seek(0, STREAM_SEEK_SET, nullptr);
            thumbSize = int(bytes.size());
            Query& add = Statement(QStringLiteral("Picture_AddThumb"),
                                   QStringLiteral("INSERT INTO Thumbnails (Thumbnail, ThumbDataSize) VALUES (:data, :size)"));
            add.Bind(QStringLiteral("data"), bytes);
            add.Bind(QStringLiteral("size"), thumbSize);
            add.ExecSQL();
            thumbId = int(album_->Store().Db().LastInsertRowId());
        }
        QString sound;
        if (audioSource.Fd)
            sound = CopyOpenIntoFolder(audioSource, audio);
        const TOrvelaImageDimensions dims = Source->GetImageDimensions();
        // All columns change in one write, so the row never shows the new image with the old
        // original or the old sound note. An absent original or note has its columns emptied and
        // its size set to 0.
        Write(
            [&](Table& t) {
                Put(t, &R::OrgImageFile, org);
                Put(t, &R::OrgImageFileFormat, org.isEmpty() ? QString() : Source->GetOriginalImageFormat());
                Put(t, &R::OrgImageRel, !org.isEmpty());
                Put(t, &R::OrgImageOfflineID, 0);
                Put(t, &R::OrgImageOfflineFile, QString());
                Put(t, &R::OrgImageSize, qlonglong(org.isEmpty() ? 0 : Source->GetOriginalImageFileSize()));
                Put(t, &R::ImageFile, image);
                Put(t, &R::ImageFileFormat, Source->GetImageFormat());
                Put(t, &R::ImageRel, true);
                Put(t, &R::ImageOfflineID, 0);
                Put(t, &R::ImageOfflineFile, QString());
                Put(t, &R::ImageDataSize, Source->GetImageDataSize());
                Put(t, &R::ImageSize, qlonglong(Source->GetImageFileSize()));
                Put(t, &R::ImageWidth, dims.Width);
                Put(t, &R::ImageHeight, dims.Height);
                Put(t, &R::ImageRes, Source->GetImageResolution());
                Put(t, &R::ImageDepth, int(Source->GetImageColorDepth()));
                Put(t, &R::ThumbnailID, thumbId);
                Put(t, &R::AudioFile, sound);
                Put(t, &R::AudioOfflineID, 0);
                Put(t, &R::AudioOfflineFile, QString());
                Put(t, &R::AudioSize, qlonglong(sound.isEmpty() ? 0 : Source->GetAudioFileSize()));
                if (hashed)
                    Put(t, &R::Hash, hash);
                StampBinary(t);
            },
            false);
        // Makes the next GetThumbnail read the row inserted above instead of answering from the
        // cache.
        thumbnail_ = nullptr;
        thumbRead_ = false;
        // The caller names what it does not get; the log keeps it too.
        for (const QString& why : refused)
            qWarning("Copy of picture %d: %s not copied", Source->GetId(), qUtf8Printable(why));
    });
}

// ---------------------------------------------------------------------------------------
// Offline media

void TOrvelaPictureNX::TakeOffline(IOrvelaMedium* Medium, const QString& ImageFile, const QString& OriginalFile,
                                   const QString& AudioFile)
{
    album_->Run([&] {
        CheckNotSeries();
        if (!Medium)
            throw Exception(QStringLiteral("No offline medium."));
        // The medium's folder, to check the copies before the album's files go.
        QString mediumFolder;
        if (IOrvelaClient* client = album_->Client()) {
            QString path;
            // The 0 forbids asking the user; without a known folder the checks below fall back on
            // the path given.
            if (IsTrue(client->LocateMedium(Medium, 0, path)) && !path.isEmpty()) {
                mediumFolder = path.replace(u'\\', u'/');
                if (!mediumFolder.endsWith(u'/'))
                    mediumFolder += u'/';
            }
        }
        struct TItem {
            const QString* given;
            TFile file;
            int R::*id;
            QString R::*name;
            QString remembered;
        };
        TItem items[] = {
            {&ImageFile, TFile::Image, &R::ImageOfflineID, &R::ImageOfflineFile, {}},
            {&OriginalFile, TFile::Original, &R::OrgImageOfflineID, &R::OrgImageOfflineFile, {}},
            {&AudioFile, TFile::Audio, &R::AudioOfflineID, &R::AudioOfflineFile, {}},
        };
        // A disc that is not mounted (an image written by the burner, a disc still in the
        // writer) cannot be read back here; the burner has verified what it wrote.
        const bool unreadableDisc = mediumFolder.isEmpty() && Medium->GetMediumType() == mtRemovable;
        // All copies are checked in a first pass, before the second changes anything. A faulty
        // copy of the sound note thus also stops the image from being taken offline.
        for (TItem& item : items) {
            if (item.given->isEmpty() || (unreadableDisc && !QFileInfo(*item.given).isAbsolute()))
                continue;
            const QString namePart = FileNamePart(*item.given);
            // The copy is looked for by its bare name in the medium's folder. If it is not there,
            // the given path is used, provided it is absolute.
            QString copy = mediumFolder.isEmpty() ? QString() : ConfinedFilePath(mediumFolder, namePart);
            if (copy.isEmpty() || !QFileInfo(copy).isFile())
                copy = QFileInfo(*item.given).isAbsolute() ? *item.given : QString();
            // Empty when the file is already offline; there is then no album file to compare with,
            // and the copy only has to exist.
            const QString current = rec_.*item.id > 0 ? QString() : FullPath(item.file, false);
            const QFileInfo copyInfo(copy);
            // The size serves as proof of a complete copy: if the album's file has 1000 bytes and
            // the copy 900, the exception leaves the album as it is.
            if (copy.isEmpty() || !copyInfo.isFile() ||
                (!current.isEmpty() && QFileInfo(current).isFile() && QFileInfo(current).size() != copyInfo.size()))
                throw Exception(QStringLiteral("The copy of %1 on the offline medium is missing or incomplete; "
                                               "the album's file is kept.")
                                    .arg(namePart));
        }
        for (TItem& item : items) {
            if (item.given->isEmpty())
                continue;
            // The album path has to be fetched now, because AlbumPath answers an empty string once
            // the medium's id is in the row. A file that was already offline is released from its
            // old medium first.
            if (rec_.*item.id < 1)
                item.remembered = AlbumPath(item.file);
            else
                ReleaseOfflineFiles(item.file == TFile::Image, item.file == TFile::Original, item.file == TFile::Audio);
            const int mediumId = Medium->GetId();
            const QString namePart = FileNamePart(*item.given);
            Write(
                [&](Table& t) {
                    Put(t, item.id, mediumId);
                    Put(t, item.name, namePart);
                    StampBinary(t);
                },
                false);
            // Comes after the write, so the album's file is given up only when the row already
            // points to the medium.
            if (!item.remembered.isEmpty())
                album_->RemoveFileOnCommit(item.remembered, true);
        }
    });
}

void TOrvelaPictureNX::TakeOnline()
{
    album_->Run([&] {
        CheckNotSeries();
        album_->CheckWritable();
        struct TItem {
            TFile file;
            int R::*id;
            QString R::*stored;
            bool rel;
        };
        // Where a file was kept is read from the row before the loop. A sound note has no such
        // column and belongs in the album folder.
        const TItem items[] = {
            {TFile::Image, &R::ImageOfflineID, &R::ImageFile, rec_.ImageRel},
            {TFile::Original, &R::OrgImageOfflineID, &R::OrgImageFile, rec_.OrgImageRel},
            {TFile::Audio, &R::AudioOfflineID, &R::AudioFile, true},
        };
        for (const TItem& item : items) {
            if (rec_.*item.id <= 0)
                continue;
            const QString source = FullPath(item.file, true);
            if (source.isEmpty())
                continue; // the medium was not found: the file stays offline
            QString destination;
            if (item.rel) {
                const QString folder = item.file == TFile::Audio ? album_->Store().Audio : album_->Store().Pictures;
                // The file gets back the name it had in the album. If that name is empty or unfit,
                // the name on the medium takes its place.
                destination = ConfinedFilePath(folder, FileNamePart(rec_.*item.stored));
                if (destination.isEmpty())
                    destination = ConfinedFilePath(folder, FileNamePart(source));
            } else {
                destination = rec_.*item.stored;
            }
            // The old name may have been taken in the meantime, so the copy can receive another
            // one; in that case the row is updated below.
            destination = MakeUniqueFileName(destination);
            CopyFileFailing(source, destination);
            const QString newName = item.rel ? QFileInfo(destination).fileName() : destination;
            if (newName != rec_.*item.stored)
                Write(
                    [&](Table& t) {
                        Put(t, item.stored, newName);
                        StampBinary(t);
                    },
                    false);
            // Must follow the copy: it clears the medium's id, without which the file on the
            // medium could no longer be found, and arranges for that file's removal.
            ReleaseOfflineFiles(item.file == TFile::Image, item.file == TFile::Original, item.file == TFile::Audio);
        }
    });
}

void TOrvelaPictureNX::ClearOffline()
{
    album_->Run([&] {
        CheckNotSeries();
        album_->CheckWritable();
        // Drops the link to the medium for all three files without copying anything back. Files
        // that are not offline are skipped.
        ReleaseOfflineFiles(true, true, true);
        // Stamps the row even when nothing was offline, so the call counts as a change either way.
        Write([&](Table& t) { StampBinary(t); }, false);
    });
}
