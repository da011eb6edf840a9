/*
 * Keeps an album's maps in step across the Maps row, the MapFiles list and the files on disk. The
 * collection turns its filter into SQL and builds a node from a query row; the node loads through
 * the column list in Columns() and sends its edits through Change(), which hands the row's record
 * table to a lambda. A map's files lie either in its own folder or directly in the shared maps
 * folder. GetFilesFolder() and Delete() tell the two apart by looking at the disk, not at a stored
 * flag, so both must keep using the same test.
 */
#include "modules/dblocal/OrvelaMapsNX.h"

#include "common/base/NXUtils.h"
#include "common/base/XFileHelpers.h"
#include "model/OrvelaErrors.h"
#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaFoldersNX.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using platform::sql::Query;
using platform::sql::Table;
using platform::sql::Value;

namespace {

// A map's own files folder counts only as a real folder: a link in its place leads
// elsewhere and is not the map's to write into or to empty.
bool IsRealFolder(const QString& path)
{
    // lstat looks at the entry itself: a link to a folder reports as a link, so the result is
    // false, as it is for a missing path.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// With folder "/a/maps/", the name "sub\..\x.png" becomes "/a/maps/x.png" and passes the prefix
// test, while "..\x.png" becomes "/a/x.png" and gives an empty text.
QString MapFileInFolder(const QString& folder, const QString& name)
{
    QString n = name;
    n.replace(u'\\', u'/');
    // The colon test refuses "C:/x" and also "C:x". The size is checked first because a name of
    // one character has no n[1].
    if (n.isEmpty() || n.startsWith(u'/') || (n.size() > 1 && n[1] == u':'))
        return {};
    // cleanPath drops a trailing slash, so adding one below gives exactly one separator whichever
    // way the folder was passed.
    const QString base = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(base + u'/' + n);
    // The slash belongs to the comparison: without it "../maps2/x" would pass as lying in
    // "/a/maps". It also refuses ".", which resolves to the folder itself. The test works on text
    // alone and cannot see links on disk, so passing it is not yet the final answer.
    if (!path.startsWith(base + u'/'))
        return {};
    return BelowRealFolder(base, path);
}

// ---------------------------------------------------------------------------------------
// Collection

const TNXCollectionKind& TOrvelaMapsNX::CollectionKind()
{
    // The alias "m" must match the prefix of the column names in BuildQuery().
    static const TNXCollectionKind k{"Maps", "m", "Maps_Query", "Maps_FirstEx_qryCount", "identifiers_maps_tmp", ""};
    return k;
}

// The filter's conditions are added only when QueryFrame() asks for them; otherwise its text
// stands as it is. The tail is trimmed after the last condition, so a new condition belongs above
// that call.
bool TOrvelaMapsNX::BuildQuery(TSqlLines& sql)
{
    if (QueryFrame(sql)) {
        IOrvelaFilter* f = filter_.Get();
        AppendCondition(sql, f->GetProperty(QStringLiteral("UUID")), QStringLiteral("m.UUID"), vkGuidText);
        AppendArchiveFlagCondition(sql, f->GetProperty(QStringLiteral("Flags")));
        TrimConditionTail(sql);
    }
    return true;
}

ComPtr<IOrvelaMap> TOrvelaMapsNX::MakeItem(const Query& row)
{
    // The lambda refers to the current row, which is fine because the constructor reads the
    // columns at once and does not keep the lambda.
    return ComPtr<IOrvelaMap>(new TOrvelaMapNX(album_, [&](const QString& n) { return row.Field(n); }));
}

ComPtr<IOrvelaMap> TOrvelaMapsNX::Add()
{
    return AddWithIdentifier(Guid::Create());
}

ComPtr<IOrvelaMap> TOrvelaMapsNX::AddWithIdentifier(const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<IOrvelaMap> {
        // Checked before the row is inserted or a folder is made.
        album_->CheckWritable();
        ComPtr<IOrvelaMap> map = InsertRow(Identifier, QStringLiteral("INSERT INTO Maps (UUID) VALUES (:uuid)"));
        // Must give the same path as OwnFolder(), or the node would not find its folder again.
        // Nothing is put between the two parts, so Store().Maps has to end with a delimiter.
        const QString folder = album_->Store().Maps + Identifier.ToString();
        // mkpath also succeeds when the folder already exists. On failure the exception leaves
        // Run(), so the caller gets no map without a folder.
        if (!QDir().mkpath(folder))
            throw Exception(QStringLiteral("Cannot create the folder \"%1\".").arg(folder));
        return map;
    });
}

// ---------------------------------------------------------------------------------------
// Map

TOrvelaMapNX::TOrvelaMapNX(TOrvelaDatabaseNX* Album, const std::function<Value(const QString&)>& field)
    : album_(Album), albumRef_(Album)
{
    // albumRef_ holds a reference for the node's lifetime, which keeps the plain album_ pointer
    // usable.
    LoadFromDataSet(field);
}

std::span<const TNXColumn<TOrvelaMapNX>> TOrvelaMapNX::Columns()
{
    using M = TOrvelaMapNX;
    // Serves both directions: loading fills the members from it, and Put() finds the column of a
    // member in it. A new stored member needs an entry here. The array is static because the
    // returned span only points to it.
    static const TNXColumn<M> columns[] = {
        {"ID", &M::id_},
        {"UUID", &M::identifier_},
        {"Modified", &M::modified_},
        {"Flag_Archive", &M::archive_},
        {"PrivateUse", &M::privateUse_, TNXColumnKind::Boolean},
        {"MapFile", &M::mapFile_},
        {"MapConfig", &M::mapConfig_},
        {"Relative", &M::relative_},
        {"HasScope", &M::hasScope_},
        {"FirstDay", &M::firstDay_},
        {"LastDay", &M::lastDay_},
    };
    return columns;
}

void TOrvelaMapNX::LoadFromDataSet(const std::function<Value(const QString&)>& field)
{
    NXReadColumns(*this, Columns(), field);
}

Table& TOrvelaMapNX::RecordTable()
{
    return NXRecordTable(record_, album_, QStringLiteral("Maps"), id_,
                         [&] { return QStringLiteral("The map %1 no longer exists.").arg(id_); });
}

// Callers pass stamp as true for edits of content and false when their lambda writes the modified
// time or the archive flag itself.
void TOrvelaMapNX::Change(const std::function<void(Table&)>& change, bool stamp)
{
    NXChangeRecord(
        album_, [&]() -> Table& { return RecordTable(); }, change, [&](const TNXField& f) { LoadFromDataSet(f); },
        stamp, modified_, archive_);
}

void TOrvelaMapNX::SetModified(TDateTime Time)
{
    album_->Run([&] {
        Change([&](Table& t) { NXStampRecord(t, Time, modified_, archive_); }, false);
    });
}

void TOrvelaMapNX::SetArchiveFlag(WordBool Value)
{
    album_->Run([&] {
        // Only the lowest bit counts: -1 and 1 set the flag, 2 clears it.
        Change([&](Table& t) { NXSetArchiveRecord(t, (Value & 1) != 0, archive_); }, false);
    });
}

Variant TOrvelaMapNX::GetOption(const QString& Name)
{
    return album_->Run([&]() -> Variant {
        const QString name = NormalizeName(Name);
        if (name != u"PRIVATEUSE")
            RaiseInvalidOptionName(name);
        return privateUse_;
    });
}

void TOrvelaMapNX::SetOption(const QString& Name, const Variant& Value)
{
    album_->Run([&] {
        const QString name = NormalizeName(Name);
        album_->CheckWritable();
        if (name != u"PRIVATEUSE")
            RaiseInvalidOptionName(name);
        // A reference is resolved first, so that the tests below see the value behind it. Empty
        // and Null then count as false without reaching AsBoolean().
        const Variant v = Value.IsByRef() ? Value.Deref() : Value;
        const bool on = !v.IsEmpty() && !v.IsNull() && v.AsBoolean();
        Change([&](Table& t) { Put(t, &TOrvelaMapNX::privateUse_, on); }, true);
    });
}

Variant TOrvelaMapNX::GetAttribute(const QString& Name)
{
    return album_->Run([&]() -> Variant { RaiseInvalidAttributeName(NormalizeName(Name)); });
}

void TOrvelaMapNX::SetAttribute(const QString& Name, const Variant&)
{
    // A map has no attributes, so any name is refused. Raising inside the change lambda lets
    // errors that NXChangeRecord finds before calling it come first.
    album_->Run([&] { Change([&](Table&) { RaiseInvalidAttributeName(NormalizeName(Name)); }, false); });
}

QString TOrvelaMapNX::OwnFolder() const
{
    return album_->Store().Maps + identifier_.ToString();
}

QString TOrvelaMapNX::GetFilesFolder()
{
    return album_->Run([&] {
        const QString folder = OwnFolder();
        // Both results end with a delimiter, so a caller can append a file name directly.
        return IsRealFolder(folder) ? folder + u'/' : album_->Store().Maps;
    });
}

void TOrvelaMapNX::SetMapFile(const QString& MapFile, const QString& MapConfig, IOrvelaStringList* Files)
{
    album_->Run([&] {
        // This changes the caller's own list, and the setting stays on it afterwards.
        if (Files)
            Files->SetCaseSensitive(WordFalse);
        Change(
            [&](Table& t) {
                Put(t, &TOrvelaMapNX::mapFile_, MapFile);
                Put(t, &TOrvelaMapNX::mapConfig_, MapConfig);
                // Derived, not passed in: a null or empty list stores false, one name is enough
                // for true.
                Put(t, &TOrvelaMapNX::relative_, Files && Files->GetCount() > 0);
                // Created on first use and kept, so later names and calls only bind new values.
                // The inserts run inside the change lambda, so that a failing one also fails the
                // edit of the row.
                if (!insertFile_)
                    insertFile_ = std::make_unique<Query>(album_->Store().Db(),
                                                          QStringLiteral("INSERT INTO MapFiles (Map, FileName)\r\n"
                                                                         "VALUES (:map, :fileName)"));
                for (int i = 0; Files && i < Files->GetCount(); ++i) {
                    insertFile_->Bind(QStringLiteral("map"), id_);
                    insertFile_->Bind(QStringLiteral("fileName"), Files->GetItem(i));
                    insertFile_->ExecSQL();
                }
            },
            true);
    });
}

void TOrvelaMapNX::SetScope(WordBool HasScope, TDateTime FirstDay, TDateTime LastDay)
{
    album_->Run([&] {
        Change(
            [&](Table& t) {
                // The days are stored as given even when HasScope is false, so a reader has to ask
                // HasScope() before using them.
                Put(t, &TOrvelaMapNX::hasScope_, IsTrue(HasScope));
                Put(t, &TOrvelaMapNX::firstDay_, FirstDay);
                Put(t, &TOrvelaMapNX::lastDay_, LastDay);
            },
            true);
    });
}

void TOrvelaMapNX::Delete()
{
    album_->Run([&] {
        album_->CheckWritable();
        NXDeleteRecord(
            album_,
            [&] {
                const QString folder = OwnFolder();
                // An own folder goes as a whole, without consulting MapFiles. In the shared folder
                // other maps may have files too, so only the names listed for this map are handed
                // over for removal.
                if (IsRealFolder(folder)) {
                    DeleteDirectoryTree(folder);
                } else {
                    Query q(album_->Store().Db(), QStringLiteral("SELECT FileName FROM MapFiles\r\nWHERE Map = :id"));
                    q.Bind(QStringLiteral("id"), id_);
                    q.Open();
                    for (; !q.Eof(); q.Next()) {
                        // A name leading out of the maps folder is not ours to delete.
                        const QString path =
                            MapFileInFolder(album_->Store().Maps, q.AsString(QStringLiteral("FileName")));
                        if (!path.isEmpty())
                            album_->RemoveFileOnCommit(path, true);
                    }
                }
                // Has to follow the loop above, which still reads these rows.
                Query del(album_->Store().Db(), QStringLiteral("DELETE FROM MapFiles\r\nWHERE Map = :id"));
                del.Bind(QStringLiteral("id"), id_);
                del.ExecSQL();
            },
            identifier_, [&]() -> Table& { return RecordTable(); }, record_);
    });
}
