#include "modules/dblocal/NXSession.h"

#include "modules/dblocal/NXSchema.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFileInfo>

using platform::sql::Database;
using platform::sql::OpenOptions;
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

std::unique_ptr<Database> OpenAlbumDatabase(const QString& databaseFolder, bool readOnly, bool readOnlyMedium,
                                            int timeoutMs)
{
    const QDir dir(databaseFolder);
    OpenOptions o;
    o.ReadOnly = readOnly;
    o.Immutable = readOnly && readOnlyMedium;
    o.Exclusive = !readOnly;
    o.FailSafe = !readOnly;
    o.BusyTimeoutMs = timeoutMs;
    auto db = Database::Open(dir.filePath(QString::fromUtf8(NXAlbumDbFile)), o);
    // The picture collections' temporary tables (selections of many thousand ids) are
    // filled and dropped for every evaluation; they stay in memory.
    db->Execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
    if (!db->HasTable(QStringLiteral("Album")))
        throw platform::sql::SqlError(QStringLiteral("Table Album not found in %1")
                                          .arg(QDir::toNativeSeparators(db->FileName())));

    const QString schema = QString::fromUtf8(NXThumbnailSchema);
    const QString thumbs = dir.filePath(QString::fromUtf8(NXThumbnailDbFile));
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
