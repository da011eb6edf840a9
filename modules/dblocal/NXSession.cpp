#include "modules/dblocal/NXSession.h"

#include "modules/dblocal/NXSchema.h"
#include "platform/registry/Registry.h"
#include "platform/sql/WriteAheadLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using platform::sql::Database;
using platform::sql::HasHotJournal;
using platform::sql::HasWriteAheadLog;
using platform::sql::OpenOptions;
using platform::sql::RemoveSuperJournals;
using platform::sql::Value;

int NXSessionTimeoutMs()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Databases\\Nexus")) &&
        reg.ValueExists(QStringLiteral("Timeout")))
        return reg.ReadInteger(QStringLiteral("Timeout")) * 1000;
    return 20000;
}

namespace {

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Whether this user may change the file or folder. One without any write permission bit
// counts as write-protected also for a user who could override that, as on the
// platform the system was made for.
bool MayChange(const QString& path)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::access(native.constData(), W_OK) == 0;
}

// Whether a crash left anything beside the files that a reading connection cannot take
// in: a journal to play back, or write-ahead logs to repair and play into the files.
bool LeftByACrash(const QString& album, const QString& thumbs)
{
    return HasHotJournal(album) || HasHotJournal(thumbs) || HasWriteAheadLog(album) || HasWriteAheadLog(thumbs);
}

// Takes back a commit that a crash let reach only one of the two files.
void RepairAlbumLogs(const QString& album, const QString& thumbs, int timeoutMs)
{
    if (QFileInfo::exists(thumbs))
        platform::sql::RepairWriteAheadLogs({album, thumbs}, timeoutMs);
}

// Plays back the journals that a write cut off and the logs of the last session (the
// engine does it only on a connection that may write), then closes again.
void RecoverAlbumDatabase(const QString& album, const QString& thumbs, int timeoutMs)
{
    RepairAlbumLogs(album, thumbs, timeoutMs);
    OpenOptions o;
    o.BusyTimeoutMs = timeoutMs;
    auto db = Database::Open(album, o);
    if (QFileInfo::exists(thumbs))
        db->Attach(thumbs, QString::fromUtf8(NXThumbnailSchema), false);
    if (!HasHotJournal(album) && !HasHotJournal(thumbs))
        RemoveSuperJournals(album);
    db->Close();
}

// An album of a newer schema may hold what this program would break; it is not opened.
void CheckSchemaVersion(Database& db)
{
    platform::sql::Query q(db, QStringLiteral("SELECT Version FROM Album"));
    q.Open();
    const int version = q.Eof() ? 0 : int(std::lround(q.AsFloat(QStringLiteral("Version"))));
    q.Close();
    if (version > NXSchemaVersion)
        throw platform::sql::SqlError(QStringLiteral("The album database %1 was made by a newer version of the "
                                                     "program (album version %2; this version knows versions up to %3).")
                                          .arg(Native(db.FileName()))
                                          .arg(version)
                                          .arg(NXSchemaVersion));
}

} // namespace

bool AlbumDatabaseWritable(const QString& databaseFolder)
{
    const QDir dir(databaseFolder);
    if (!MayChange(databaseFolder))
        return false;
    for (const char* name : {NXAlbumDbFile, NXThumbnailDbFile}) {
        const QString file = dir.filePath(QString::fromUtf8(name));
        if (QFileInfo::exists(file) && !MayChange(file))
            return false;
    }
    return true;
}

std::unique_ptr<Database> OpenAlbumDatabase(const QString& databaseFolder, bool readOnly, bool readOnlyMedium,
                                            int timeoutMs)
{
    const QDir dir(databaseFolder);
    const QString album = dir.filePath(QString::fromUtf8(NXAlbumDbFile));
    const QString thumbs = dir.filePath(QString::fromUtf8(NXThumbnailDbFile));
    if (readOnly && LeftByACrash(album, thumbs)) {
        // A write was cut off. A reading connection cannot play the journal back (and on
        // a read-only medium would not even look at it and read half a transaction).
        if (readOnlyMedium || !AlbumDatabaseWritable(databaseFolder))
            throw platform::sql::SqlError(QStringLiteral("The album database %1 was not closed properly. Open it "
                                                         "once for writing, as a user who may change its files, to "
                                                         "repair it.")
                                              .arg(Native(album)));
        RecoverAlbumDatabase(album, thumbs, timeoutMs);
    }

    if (!readOnly)
        RepairAlbumLogs(album, thumbs, timeoutMs);
    OpenOptions o;
    o.ReadOnly = readOnly;
    o.Immutable = readOnly && readOnlyMedium;
    o.Exclusive = !readOnly;
    o.FailSafe = !readOnly;
    // A command over many pictures commits once, with a sync of each file's log.
    o.WriteAheadLog = !readOnly;
    o.BusyTimeoutMs = timeoutMs;
    auto db = Database::Open(album, o);
    // The picture collections' temporary tables (selections of many thousand ids) are
    // filled and dropped for every evaluation; they stay in memory.
    db->Execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
    if (!db->HasTable(QStringLiteral("Album")))
        throw platform::sql::SqlError(QStringLiteral("Table Album not found in %1").arg(Native(db->FileName())));
    CheckSchemaVersion(*db);

    const QString schema = QString::fromUtf8(NXThumbnailSchema);
    if (QFileInfo::exists(thumbs) || !readOnly)
        db->Attach(thumbs, schema, !readOnly);
    else
        db->AttachMemory(schema);
    if (!db->HasTable(QStringLiteral("Thumbnails"), schema)) {
        // Thumbnails are made again from the pictures; the album stays usable.
        if (readOnly) {
            db->Execute(QStringLiteral("DETACH DATABASE %1").arg(schema));
            db->AttachMemory(schema);
        }
        CreateThumbnailTable(*db);
    }
    // Both files are held now and their journals played back: what an interrupted
    // transaction over both left beside them is no longer needed.
    if (!readOnly && !HasHotJournal(album) && !HasHotJournal(thumbs))
        RemoveSuperJournals(album);
    return db;
}

// ---------------------------------------------------------------------------------------

QString TSqlLines::AddParam(const Value& value)
{
    const QString name = QStringLiteral(":c%1").arg(Params.size() + 1);
    Params.append({name, value});
    return name;
}

void TSqlLines::ApplyTo(platform::sql::Query& query) const
{
    query.SetSql(Text());
    for (const auto& [name, value] : Params)
        query.Bind(name, value);
}

Value VariantToSqlValue(const Variant& value)
{
    const Variant v = value.IsByRef() ? value.Deref() : value;
    switch (v.VarType()) {
    case VT_EMPTY:
    case VT_NULL:
        return Value();
    case VT_BOOL:
        return Value(v.AsBoolean());
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
        return Value(static_cast<long long>(v.AsInt64()));
    case VT_UI8:
        return Value(static_cast<long long>(v.AsUInt64()));
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL:
        return Value(v.AsDouble());
    case VT_DATE:
        return Value(v.AsDate());
    default:
        return Value(v.AsString());
    }
}

void AppendCondition(TSqlLines& lines, const Variant& value, const QString& fieldName, int valueKind)
{
    const Variant v = value.IsByRef() ? value.Deref() : value;
    if (v.IsEmpty())
        return;
    QString condition;
    if (v.IsNull()) {
        condition = u'(' + fieldName + QStringLiteral(" IS NULL");
        if (valueKind == vkId || valueKind == vkIdArray)
            condition += QStringLiteral(" OR ") + fieldName + QStringLiteral(" = 0");
        else if (valueKind == vkText || valueKind == vkGuidText)
            condition += QStringLiteral(" OR ") + fieldName + QStringLiteral(" = ''");
        condition += u')';
    } else {
        switch (valueKind) {
        case vkId: {
            const int64_t id = v.AsInt64();
            if (id < 0)
                throw Exception(QStringLiteral("Internal: Negative IDs not allowed."));
            condition = fieldName + QStringLiteral(" = ") + lines.AddParam(static_cast<long long>(id));
            break;
        }
        case vkIdArray: {
            QStringList params;
            if (v.IsArray()) {
                for (const Variant& e : v.Array().Elements())
                    params << lines.AddParam(static_cast<long long>(e.AsInt64()));
            } else {
                params << lines.AddParam(static_cast<long long>(v.AsInt64()));
            }
            // An array without elements restricts nothing; an empty "IN ()" or a lone
            // connector would break the statement.
            if (params.isEmpty())
                return;
            condition = fieldName + QStringLiteral(" IN (") + params.join(u',') + u')';
            break;
        }
        case vkText:
        case vkGuidText:
            condition = fieldName + QStringLiteral(" = ") + lines.AddParam(v.AsString());
            break;
        case vkBoolean:
            condition = fieldName + QStringLiteral(" = ") + lines.AddParam(v.AsBoolean());
            break;
        default:
            throw Exception(QStringLiteral("Internal: ValueKind"));
        }
    }
    lines.Add(condition + QStringLiteral(" AND"));
}

void AppendArchiveFlagCondition(TSqlLines& lines, const Variant& flags)
{
    const Variant v = flags.IsByRef() ? flags.Deref() : flags;
    if (v.IsEmpty())
        return;
    const bool set = !v.IsNull() && (v.AsInteger() & 1) != 0;
    AppendCondition(lines, Variant(set), QStringLiteral("Flag_Archive"), vkBoolean);
}

void TrimConditionTail(QStringList& lines)
{
    if (lines.isEmpty())
        return;
    QString& last = lines.last();
    if (last.endsWith(QStringLiteral("AND")))
        last.chop(3);
    if (last.endsWith(QStringLiteral("WHERE")))
        last.chop(5);
}

Variant FieldToVariant(const Value& field)
{
    const QString text = field.AsString();
    if (field.IsNull() || text.isEmpty())
        return Variant::Null();
    return Variant(text);
}
