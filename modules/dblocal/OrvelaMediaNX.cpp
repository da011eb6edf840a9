/*
 * Manages the offline media of a local album: their rows in Media and their ties to pictures. The
 * collection builds its query from the filter and makes a node per row. The node loads its members
 * through Columns(), and its setters go through Run(), Change() and Put(), so an edit takes one
 * route to the row. The directory is kept with a trailing delimiter both when loaded and when set.
 * Deleting a medium first detaches its pictures, and for a folder medium also tries to remove the
 * directory.
 */
#include "modules/dblocal/OrvelaMediaNX.h"

#include "common/base/XFileHelpers.h"
#include "model/OrvelaErrors.h"
#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaPicturesNX.h"

#include <QDir>

using platform::sql::Query;
using platform::sql::Table;
using platform::sql::Value;

namespace {

// Either separator counts as an ending, so "D:\x\" stays as it is and "/mnt/x" becomes "/mnt/x/".
// Applying it twice changes nothing, which lets both loading and setting use it.
QString WithDelimiter(QString path)
{
    if (!path.endsWith(u'/') && !path.endsWith(u'\\'))
        path += u'/';
    return path;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Collection

const TNXCollectionKind& TOrvelaMediaNX::CollectionKind()
{
    // The alias "m" is shared by the ORDER BY text here and the conditions in BuildQuery(); change
    // them together.
    static const TNXCollectionKind k{"Media", "m", "Media_Query", "Media_FirstEx_qryCount", "identifiers_media_tmp",
                                     "ORDER BY m.Name"};
    return k;
}

int TOrvelaMediaNX::GetMaxId()
{
    return album_->Run([&] {
        Query q(album_->Store().Db(), QStringLiteral("SELECT MAX(ID) AS MaxID FROM Media"));
        q.Open();
        // MAX without GROUP BY gives one row even for an empty table, with MaxID NULL. The result
        // for an empty table therefore comes from AsInteger(), not from the Eof() test.
        return q.Eof() ? 0 : q.AsInteger(QStringLiteral("MaxID"));
    });
}

// An empty filter returns false before any text is written. A plain filter adds its conditions,
// and any other state keeps the frame without them.
bool TOrvelaMediaNX::BuildQuery(TSqlLines& sql)
{
    IOrvelaFilter* f = filter_.Get();
    if (f->GetState() == fsEmpty)
        return false;
    QueryFrame(sql, false); // the identifier is one condition among the others
    if (f->GetState() == fsPlain) {
        AppendCondition(sql, f->GetProperty(QStringLiteral("Identifier")), QStringLiteral("m.ID"), vkId);
        AppendCondition(sql, f->GetProperty(QStringLiteral("UUID")), QStringLiteral("m.UUID"), vkGuidText);
        AppendCondition(sql, f->GetProperty(QStringLiteral("Name")), QStringLiteral("m.Name"), vkText);
        AppendCondition(sql, f->GetProperty(QStringLiteral("Description")), QStringLiteral("m.Description"), vkText);
        AppendArchiveFlagCondition(sql, f->GetProperty(QStringLiteral("Flags")));
    }
    // Runs for the states without conditions too, and must stay after the last append.
    TrimConditionTail(sql);
    return true;
}

ComPtr<IOrvelaMedium> TOrvelaMediaNX::MakeItem(const Query& row)
{
    return ComPtr<IOrvelaMedium>(new TOrvelaMediumNX(album_, row));
}

ComPtr<IOrvelaMedium> TOrvelaMediaNX::Add()
{
    return AddWithIdentifier(Guid::Create());
}

ComPtr<IOrvelaMedium> TOrvelaMediaNX::AddWithIdentifier(const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<IOrvelaMedium> {
        album_->CheckWritable();
        // The statement names only UUID; the medium's other details are set afterwards through the
        // node.
        return InsertRow(Identifier, QStringLiteral("INSERT INTO Media (UUID) VALUES (:uuid)"));
    });
}

// ---------------------------------------------------------------------------------------
// Medium

TOrvelaMediumNX::TOrvelaMediumNX(TOrvelaDatabaseNX* Album, const Query& Row) : album_(Album), albumRef_(Album)
{
    // Row is read only during this call and not kept, so the query may move on once the node
    // exists.
    LoadFromDataSet([&](const QString& name) { return Row.Field(name); });
}

std::span<const TNXColumn<TOrvelaMediumNX>> TOrvelaMediumNX::Columns()
{
    using M = TOrvelaMediumNX;
    // Read by loading and searched by Put(), so a stored member needs its entry here. Name and
    // Description are held as Variants, whose type does not tell the column's, so their entries
    // state a kind.
    static const TNXColumn<M> columns[] = {
        {"ID", &M::id_},
        {"UUID", &M::identifier_},
        {"Modified", &M::modified_},
        {"Flag_Archive", &M::archive_},
        {"MediumType", &M::mediumType_},
        {"Directory", &M::directory_},
        {"Label", &M::label_},
        {"UsedBytes", &M::usedBytes_},
        {"FreeBytes", &M::freeBytes_},
        {"Name", &M::name_, TNXColumnKind::Name},
        {"Description", &M::description_, TNXColumnKind::Text},
    };
    return columns;
}

void TOrvelaMediumNX::LoadFromDataSet(const std::function<Value(const QString&)>& field)
{
    NXReadColumns(*this, Columns(), field);
    // Corrects the member only; the row keeps its text until SetDirectory() writes it.
    directory_ = WithDelimiter(directory_); // an empty column reads as a single delimiter
}

Table& TOrvelaMediumNX::RecordTable()
{
    return NXRecordTable(record_, album_, QStringLiteral("Media"), id_,
                         [&] { return QStringLiteral("The offline medium %1 no longer exists.").arg(id_); });
}

void TOrvelaMediumNX::Change(const std::function<void(Table&)>& change, bool stamp)
{
    // The reload goes through LoadFromDataSet() rather than NXReadColumns() directly, so that
    // directory_ gets its delimiter back after a re-read as well.
    NXChangeRecord(
        album_, [&]() -> Table& { return RecordTable(); }, change, [&](const TNXField& f) { LoadFromDataSet(f); },
        stamp, modified_, archive_);
}

void TOrvelaMediumNX::SetModified(TDateTime Time)
{
    album_->Run([&] {
        // No automatic stamp here: the lambda writes the requested time itself, and a stamp would
        // compete with it.
        Change([&](Table& t) { NXStampRecord(t, Time, modified_, archive_); }, false);
    });
}

void TOrvelaMediumNX::SetArchiveFlag(WordBool Value)
{
    album_->Run([&] {
        // Tests the lowest bit alone, so -1 counts as set and 2 as cleared.
        Change([&](Table& t) { NXSetArchiveRecord(t, (Value & 1) != 0, archive_); }, false);
    });
}

void TOrvelaMediumNX::SetMediumType(int Value)
{
    album_->Run([&] {
        Change(
            [&](Table& t) { Put(t, &TOrvelaMediumNX::mediumType_, Value); },
            true);
    });
}

void TOrvelaMediumNX::SetDirectory(const QString& Value)
{
    album_->Run([&] {
        // The delimiter is added before writing, so "/mnt/cd" is stored as "/mnt/cd/", the same
        // form that loading produces.
        Change(
            [&](Table& t) { Put(t, &TOrvelaMediumNX::directory_, WithDelimiter(Value)); },
            true);
    });
}

void TOrvelaMediumNX::SetLabel(const QString& Value)
{
    album_->Run([&] {
        Change(
            [&](Table& t) { Put(t, &TOrvelaMediumNX::label_, Value); },
            true);
    });
}

void TOrvelaMediumNX::SetUsedBytes(int64_t Value)
{
    album_->Run([&] {
        // int64_t may be long while qlonglong is long long; the cast names the type exactly, so
        // the conversion to Value is not ambiguous.
        Change(
            [&](Table& t) { Put(t, &TOrvelaMediumNX::usedBytes_, qlonglong(Value)); },
            true);
    });
}

void TOrvelaMediumNX::SetFreeBytes(int64_t Value)
{
    album_->Run([&] {
        Change(
            [&](Table& t) { Put(t, &TOrvelaMediumNX::freeBytes_, qlonglong(Value)); },
            true);
    });
}

Variant TOrvelaMediumNX::GetAttribute(const QString& Name)
{
    return album_->Run([&]() -> Variant {
        // The names below are compared in upper case, so the caller's spelling has to be
        // normalized first.
        const QString name = NormalizeName(Name);
        if (name == u"NAME")
            return name_;
        if (name == u"DESCRIPTION")
            return description_;
        RaiseInvalidAttributeName(name);
    });
}

void TOrvelaMediumNX::SetAttribute(const QString& Name, const Variant& Value)
{
    album_->Run([&] {
        album_->CheckWritable();
        const QString name = NormalizeName(Name);
        // Must come before Change(): the undo step receives this node while its members still hold
        // the old values.
        album_->RecordUndo(ukMedium, 50, this, Variant(name));
        const Variant value = Value.IsByRef() ? Value.Deref() : Value;
        // Empty and Null become a Value without content instead of passing through AsString().
        // Converting out here means that a value which cannot become text fails before the row is
        // edited.
        const platform::sql::Value stored = value.IsEmpty() || value.IsNull() ? platform::sql::Value() : platform::sql::Value(value.AsString());
        Change(
            [&](Table& t) {
                if (name == u"NAME") {
                    Put(t, &TOrvelaMediumNX::name_, stored);
                } else if (name == u"DESCRIPTION") {
                    Put(t, &TOrvelaMediumNX::description_, stored);
                } else {
                    RaiseInvalidAttributeName(name);
                }
            },
            true);
    });
}

ComPtr<IOrvelaPictures> TOrvelaMediumNX::GetPictures()
{
    return album_->Run([&]() -> ComPtr<IOrvelaPictures> {
        // Made once and then shared: a filter that one caller sets on the collection is still
        // there for the next caller. The collection is given the id, not the node, so the cache
        // does not make the node hold itself.
        if (!pictures_)
            pictures_ = TOrvelaPicturesNX::Create(album_, false, Variant::Null(), Variant(), Variant(), Variant(),
                                                  Variant(), Variant(int32_t(id_)));
        return pictures_;
    });
}

void TOrvelaMediumNX::Delete()
{
    album_->Run([&] {
        album_->CheckWritable();
        NXDeleteRecord(
            album_,
            [&] {
                // Deleted pictures can still refer to the medium, so both states are gone through.
                for (bool deleted : {false, true}) {
                    // The parent argument is left unassigned, where GetPictures() passes Null to
                    // narrow the list.
                    auto pictures = TOrvelaPicturesNX::Create(album_, deleted, Variant(), Variant(), Variant(),
                                                              Variant(), Variant(), Variant(int32_t(id_)));
                    // Cleared so that no condition preset in the filter leaves out a picture that
                    // still refers to the medium.
                    pictures->GetFilter()->Clear();
                    // The pictures are gathered first because ClearOffline() changes the very tie
                    // this query selects by; clearing during the walk could disturb it. The
                    // references keep them alive until the second loop.
                    std::vector<ComPtr<IOrvelaPicture>> list;
                    for (auto p = pictures->First(); p; p = pictures->Next())
                        list.push_back(p);
                    for (auto& p : list)
                        if (p->GetPicType() != picMulti)
                            p->ClearOffline();
                }
                // rmdir refuses a folder that still has files, and its result is ignored, so
                // leftovers do not stop the medium from being deleted. For other medium types the
                // directory is not touched.
                if (mediumType_ == mtFolder)
                    QDir().rmdir(directory_); // only an empty folder goes
            },
            identifier_, [&]() -> Table& { return RecordTable(); }, record_);
    });
}
