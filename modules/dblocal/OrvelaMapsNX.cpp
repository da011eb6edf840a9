#include "modules/dblocal/OrvelaMapsNX.h"

#include "app/model/OrvelaErrors.h"
#include "common/base/XFileHelpers.h"
#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/NXUtils.h"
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
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QString MapFileInFolder(const QString& folder, const QString& name)
{
    QString n = name;
    n.replace(u'\\', u'/');
    if (n.isEmpty() || n.startsWith(u'/') || (n.size() > 1 && n[1] == u':'))
        return {};
    const QString base = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(base + u'/' + n);
    if (!path.startsWith(base + u'/'))
        return {};
    return BelowRealFolder(base, path);
}

// ---------------------------------------------------------------------------------------
// Collection

ComPtr<TOrvelaMapsNX> TOrvelaMapsNX::Create(TOrvelaDatabaseNX* Album, bool HoldAlbum)
{
    ComPtr<TOrvelaMapsNX> m(new TOrvelaMapsNX());
    m->album_ = Album;
    if (HoldAlbum)
        m->albumRef_ = Album;
    m->filter_ = TOrvelaFilter::Create();
    m->query_ = Album->NewAlbumQuery(QStringLiteral("Maps_Query"));
    return m;
}

ComPtr<IOrvelaMaps> TOrvelaMapsNX::Clone(WordBool CopyFilter)
{
    return album_->Run([&]() -> ComPtr<IOrvelaMaps> {
        auto c = Create(album_);
        if (IsTrue(CopyFilter))
            c->filter_->Assign(filter_.Get());
        return c;
    });
}

void TOrvelaMapsNX::BuildQuery(TSqlLines& sql)
{
    IOrvelaFilter* f = filter_.Get();
    if (f->GetState() == fsPlain) {
        Variant ident = f->GetProperty(QStringLiteral("Identifier"));
        if (ident.IsByRef())
            ident = ident.Deref();
        if (!ident.IsEmpty() && !ident.IsNull()) {
            sql.Add(QStringLiteral("SELECT m.* FROM Maps m"));
            sql.Add(QStringLiteral("WHERE"));
            AppendCondition(sql, ident, QStringLiteral("m.ID"), vkId);
            TrimConditionTail(sql);
            return;
        }
    }
    sql.Add(QStringLiteral("SELECT m.*"));
    sql.Add(QStringLiteral("FROM Maps m"));
    ComPtr<IOrvelaIntList> ids = f->GetIdentifiers();
    if (ids && ids->GetCount() > 0) {
        const QString table =
            NXFillIdentifiers(album_, identifiersTmp_, QStringLiteral("identifiers_maps_tmp"), ids.Get());
        sql.Add(QStringLiteral(" JOIN temp.%1 it ON it.ID = m.ID").arg(table));
    }
    sql.Add(QStringLiteral("WHERE"));
    AppendCondition(sql, f->GetProperty(QStringLiteral("UUID")), QStringLiteral("m.UUID"), vkGuidText);
    AppendArchiveFlagCondition(sql, f->GetProperty(QStringLiteral("Flags")));
    TrimConditionTail(sql);
}

ComPtr<IOrvelaMap> TOrvelaMapsNX::Current()
{
    if (filter_->GetState() == fsEmpty || !query_->Active() || query_->Eof())
        return nullptr;
    Query& q = *query_;
    ComPtr<IOrvelaMap> map(new TOrvelaMapNX(album_, [&](const QString& n) { return q.Field(n); }));
    q.Next();
    return map;
}

ComPtr<IOrvelaMap> TOrvelaMapsNX::First()
{
    return album_->Run([&]() -> ComPtr<IOrvelaMap> {
        query_->Close();
        TSqlLines sql;
        BuildQuery(sql);
        sql.ApplyTo(*query_);
        query_->Open();
        return Current();
    });
}

ComPtr<IOrvelaMap> TOrvelaMapsNX::FirstEx(int& Count)
{
    return album_->Run([&]() -> ComPtr<IOrvelaMap> {
        Count = 0;
        query_->Close();
        TSqlLines sql;
        BuildQuery(sql);
        Count = NXCountRows(album_, countQuery_, QStringLiteral("Maps_FirstEx_qryCount"), sql, QStringLiteral("m"));
        sql.ApplyTo(*query_);
        query_->Open();
        return Current();
    });
}

ComPtr<IOrvelaMap> TOrvelaMapsNX::Next()
{
    return album_->Run([&] { return Current(); });
}

ComPtr<IOrvelaMap> TOrvelaMapsNX::Add()
{
    return AddWithIdentifier(Guid::Create());
}

ComPtr<IOrvelaMap> TOrvelaMapsNX::AddWithIdentifier(const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<IOrvelaMap> {
        album_->CheckWritable();
        Query insert(album_->Store().Db(), QStringLiteral("INSERT INTO Maps (UUID) VALUES (:uuid)"));
        insert.Bind(QStringLiteral("uuid"), Identifier.ToString());
        insert.ExecSQL();
        const int id = int(album_->Store().Db().LastInsertRowId());
        album_->UnlogDeletedObject(Identifier);
        const QString folder = album_->Store().Maps + Identifier.ToString();
        if (!QDir().mkpath(folder))
            throw Exception(QStringLiteral("Cannot create the folder \"%1\".").arg(folder));
        Query q(album_->Store().Db(), QStringLiteral("SELECT * FROM Maps WHERE ID = :id"));
        q.Bind(QStringLiteral("id"), id);
        q.Open();
        return ComPtr<IOrvelaMap>(new TOrvelaMapNX(album_, [&](const QString& n) { return q.Field(n); }));
    });
}

// ---------------------------------------------------------------------------------------
// Map

TOrvelaMapNX::TOrvelaMapNX(TOrvelaDatabaseNX* Album, const std::function<Value(const QString&)>& field)
    : album_(Album), albumRef_(Album)
{
    LoadFromDataSet(field);
}

void TOrvelaMapNX::LoadFromDataSet(const std::function<Value(const QString&)>& field)
{
    auto f = [&](const char* name) { return field(QString::fromLatin1(name)); };
    id_ = f("ID").AsInteger();
    identifier_ = Guid::Parse(f("UUID").AsString()).value_or(Guid());
    modified_ = f("Modified").AsFloat();
    archive_ = f("Flag_Archive").AsBoolean();
    privateUse_ = Variant(f("PrivateUse").AsBoolean());
    mapFile_ = f("MapFile").AsString();
    mapConfig_ = f("MapConfig").AsString();
    relative_ = f("Relative").AsBoolean();
    hasScope_ = f("HasScope").AsBoolean();
    firstDay_ = f("FirstDay").AsFloat();
    lastDay_ = f("LastDay").AsFloat();
}

Table& TOrvelaMapNX::RecordTable()
{
    return NXRecordTable(record_, album_, QStringLiteral("Maps"), id_,
                         [&] { return QStringLiteral("The map %1 no longer exists.").arg(id_); });
}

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
        const Variant v = Value.IsByRef() ? Value.Deref() : Value;
        const bool on = !v.IsEmpty() && !v.IsNull() && v.AsBoolean();
        Change(
            [&](Table& t) {
                t.SetField(QStringLiteral("PrivateUse"), on);
                privateUse_ = Variant(on);
            },
            true);
    });
}

Variant TOrvelaMapNX::GetAttribute(const QString& Name)
{
    return album_->Run([&]() -> Variant { RaiseInvalidAttributeName(NormalizeName(Name)); });
}

void TOrvelaMapNX::SetAttribute(const QString& Name, const Variant&)
{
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
        return IsRealFolder(folder) ? folder + u'/' : album_->Store().Maps;
    });
}

void TOrvelaMapNX::SetMapFile(const QString& MapFile, const QString& MapConfig, IOrvelaStringList* Files)
{
    album_->Run([&] {
        if (Files)
            Files->SetCaseSensitive(WordFalse);
        Change(
            [&](Table& t) {
                t.SetField(QStringLiteral("MapFile"), MapFile);
                t.SetField(QStringLiteral("MapConfig"), MapConfig);
                const bool relative = Files && Files->GetCount() > 0;
                t.SetField(QStringLiteral("Relative"), relative);
                if (!insertFile_)
                    insertFile_ = std::make_unique<Query>(album_->Store().Db(),
                                                          QStringLiteral("INSERT INTO MapFiles (Map, FileName)\r\n"
                                                                         "VALUES (:map, :fileName)"));
                for (int i = 0; Files && i < Files->GetCount(); ++i) {
                    insertFile_->Bind(QStringLiteral("map"), id_);
                    insertFile_->Bind(QStringLiteral("fileName"), Files->GetItem(i));
                    insertFile_->ExecSQL();
                }
                mapFile_ = MapFile;
                mapConfig_ = MapConfig;
                relative_ = relative;
            },
            true);
    });
}

void TOrvelaMapNX::SetScope(WordBool HasScope, TDateTime FirstDay, TDateTime LastDay)
{
    album_->Run([&] {
        Change(
            [&](Table& t) {
                t.SetField(QStringLiteral("HasScope"), IsTrue(HasScope));
                t.SetField(QStringLiteral("FirstDay"), FirstDay);
                t.SetField(QStringLiteral("LastDay"), LastDay);
                hasScope_ = IsTrue(HasScope);
                firstDay_ = FirstDay;
                lastDay_ = LastDay;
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
                            DeleteFileChecked(path, true);
                    }
                }
                Query del(album_->Store().Db(), QStringLiteral("DELETE FROM MapFiles\r\nWHERE Map = :id"));
                del.Bind(QStringLiteral("id"), id_);
                del.ExecSQL();
            },
            identifier_, [&]() -> Table& { return RecordTable(); }, record_);
    });
}
