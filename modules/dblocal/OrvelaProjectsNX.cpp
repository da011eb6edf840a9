/*
 * Ties the project tree to the shared category code: Kind() names the table and queries and
 * supplies the two project callbacks, while the node adds one Boolean option and a list of map
 * ids. The list is read from Project_Maps on the first GetMapIds call and hooked afterwards, so a
 * later edit of it first checks that the album is writable and then rewrites the project's rows.
 * Deletion walks the same list to remove the maps and empties it last.
 */
#include "modules/dblocal/OrvelaProjectsNX.h"

#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaPicturesNX.h"

using platform::sql::Query;
using platform::sql::Table;

namespace {

ComPtr<IOrvelaPictures> ProjectPictures(TOrvelaDatabaseNX* album, bool deleted, const Variant& parent, int id)
{
    // The id goes into the project position of the scope; folder, tag, route and offline medium
    // stay empty, and only the parent is passed through.
    return TOrvelaPicturesNX::Create(album, deleted, parent, Variant(), Variant(), Variant(), Variant(int32_t(id)), Variant());
}

void ReleaseProject(IOrvelaPicture* p, int)
{
    p->SetProjectId(0);
}

} // namespace

const TCategoryKind& TOrvelaProjectNX::Kind()
{
    static const TCategoryKind k{
        {"Projects", "p", "Projects_Query", "Projects_FirstEx_qryCount", "identifiers_projects_tmp", "ORDER BY p.Name"},
        "SELECT COUNT(ID) AS Anzahl FROM Projects WHERE Parent = ",
        ukProject,
        &ProjectPictures,
        &ReleaseProject};
    return k;
}

ComPtr<IOrvelaProject> TOrvelaProjectNX::Make(TOrvelaDatabaseNX* Album, const TNXField& field)
{
    ComPtr<TOrvelaProjectNX> node(new TOrvelaProjectNX(Album));
    // The smart pointer already holds the node here, so a failing load releases it.
    node->LoadFromDataSet(field);
    return node;
}

TOrvelaProjectNX::~TOrvelaProjectNX()
{
    // The list may outlive the node; it must not call back into it.
    if (mapIds_) {
        mapIds_->OnChanging = nullptr;
        mapIds_->OnChange = nullptr;
    }
}

// The column projects have besides the category columns.
std::span<const TNXColumn<TOrvelaProjectNX>> TOrvelaProjectNX::ExtraColumns()
{
    static const TNXColumn<TOrvelaProjectNX> columns[] = {
        {"SameBounding", &TOrvelaProjectNX::sameBounding_, TNXColumnKind::Boolean},
    };
    return columns;
}

void TOrvelaProjectNX::LoadExtra(const TNXField& field)
{
    NXReadColumns(*this, ExtraColumns(), field);
}

Variant TOrvelaProjectNX::GetOption(const QString& Name)
{
    return album_->Run([&]() -> Variant {
        const QString name = NormalizeName(Name);
        if (name != u"SAMEBOUNDING")
            RaiseInvalidAttributeName(name);
        return sameBounding_;
    });
}

void TOrvelaProjectNX::SetOption(const QString& Name, const Variant& Value)
{
    album_->Run([&] {
        album_->CheckWritable();
        const QString name = NormalizeName(Name);
        // Recorded before Change runs, while sameBounding_ still holds the old value.
        album_->RecordUndo(ukProject, 40, static_cast<IOrvelaProject*>(this), Variant(name));
        Change(
            [&](Table& t) {
                if (name != u"SAMEBOUNDING")
                    RaiseInvalidAttributeName(name);
                // A by-reference value is resolved first, so that the tests below see the value
                // itself. Empty and null are both stored as false.
                const Variant v = Value.IsByRef() ? Value.Deref() : Value;
                NXWriteColumn(t, *this, ExtraColumns(), &TOrvelaProjectNX::sameBounding_,
                              !v.IsEmpty() && !v.IsNull() && v.AsBoolean());
            },
            true);
    });
}

ComPtr<IOrvelaIntList> TOrvelaProjectNX::GetMapIds()
{
    return album_->Run([&]() -> ComPtr<IOrvelaIntList> {
        // Read once and then shared by later callers. A node without a positive id gets null,
        // which callers must check.
        if (!mapIds_ && id_ > 0) {
            auto list = TOrvelaIntList::Create(false);
            Query q(album_->Store().Db(), QStringLiteral("SELECT Map_ID FROM Project_Maps\r\n"
                                                         "WHERE Project_ID = :id\r\n"
                                                         "ORDER BY Idx"));
            q.Bind(QStringLiteral("id"), id_);
            q.Open();
            for (; !q.Eof(); q.Next())
                list->Add(q.AsInteger(QStringLiteral("Map_ID")));
            // Hooked only after filling: mapIds_ is still null during the loop, and MapIdsChanged
            // reads through it.
            list->OnChanging = [this](TObject*) { MapIdsChanging(); };
            list->OnChange = [this](TObject*) { MapIdsChanged(); };
            mapIds_ = list;
        }
        return mapIds_;
    });
}

void TOrvelaProjectNX::MapIdsChanging()
{
    album_->CheckWritable();
}

void TOrvelaProjectNX::MapIdsChanged()
{
    {
        // The rows are replaced as a whole, with Idx taken from the list position. A list of maps
        // 7 and 3 becomes (0, 7) and (1, 3), which ORDER BY Idx reads back in the same order.
        platform::sql::Transaction batch(album_->Store().Db());
        Query del(album_->Store().Db(), QStringLiteral("DELETE FROM Project_Maps\r\nWHERE Project_ID = :id"));
        del.Bind(QStringLiteral("id"), id_);
        del.ExecSQL();
        Query ins(album_->Store().Db(), QStringLiteral("INSERT INTO Project_Maps (Project_ID, Idx, Map_ID)\r\n"
                                                       "VALUES (:project, :idx, :map)"));
        for (int i = 0; i < mapIds_->GetCount(); ++i) {
            ins.Bind(QStringLiteral("project"), id_);
            ins.Bind(QStringLiteral("idx"), i);
            ins.Bind(QStringLiteral("map"), mapIds_->GetItem(i));
            ins.ExecSQL();
        }
        batch.Commit();
    }
    SetModified(NXNow());
}

void TOrvelaProjectNX::DeleteBeforeChildren()
{
    ComPtr<IOrvelaIntList> ids = GetMapIds();
    if (!ids)
        return;
    // The filter is set on a clone, not on the collection the album hands out.
    ComPtr<IOrvelaMaps> maps = album_->GetMaps()->Clone(WordFalse);
    for (int i = 0; i < ids->GetCount(); ++i) {
        maps->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(ids->GetItem(i))));
        if (ComPtr<IOrvelaMap> map = maps->First())
            map->Delete();
    }
    // Must follow the loop, which still reads the ids. The change hook then deletes the project's
    // rows and inserts none.
    ids->Clear();
}
