/*
 * Reads, adds and batch-edits the pictures of a local SQLite album, narrowed by scope values given
 * at creation and by a filter. First and FirstEx use BuildQuery, which fills a temporary table
 * with matching picture ids and prepares a select that also brings in their series; Next then
 * walks on. These methods share the query, the ids already handed out and a run-again flag, so
 * First or FirstEx must come before Next and restarts the walk. Adding a picture writes scope
 * values into its row. The editing batches look up each id on a clone, inside one bracket of the
 * album.
 */
#include "modules/dblocal/OrvelaPicturesNX.h"

#include "common/base/XValueText.h"
#include "model/OrvelaErrors.h"
#include "model/OrvelaHelpers.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaPictureNX.h"

#include <cmath>
#include <limits>
#include <unordered_set>

using platform::sql::Query;
using platform::sql::TempTable;
using platform::sql::Transaction;
using platform::sql::Value;

namespace {

// Filter properties pass through here so that the tests for Unassigned, Null and numbers see the
// value itself and not a reference to it.
Variant Plain(const Variant& v)
{
    return v.IsByRef() ? v.Deref() : v;
}

bool IsNumber(const Variant& v)
{
    return VarIsNumeric(v);
}

// Unassigned counts as 0.
bool IsZero(const Variant& v)
{
    return v.IsEmpty() || (IsNumber(v) && v.AsDouble() == 0);
}

// Variant equality of the scope rule: Unassigned equals 0, Null equals only Null.
bool SameValue(const Variant& a, const Variant& b)
{
    // Null is settled first, so that it never reaches the zero test: 0 and Unassigned are the same
    // value here, 0 and Null are not.
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    if (IsZero(a) && IsZero(b))
        return true;
    if (IsNumber(a) && IsNumber(b))
        return a.AsDouble() == b.AsDouble();
    return a == b;
}

// The value a scope value O and a filter value F restrict to; Unassigned for none.
Variant Restriction(const Variant& o, const Variant& f)
{
    // Two Unassigned values restrict nothing. Otherwise equal values restrict, and so does a pair
    // in which one side is zero or Unassigned, where the other side decides. Scope 5 with filter
    // Unassigned gives 5, scope Unassigned with filter 7 gives 7, and Null on both sides gives
    // Null.
    const bool same = SameValue(o, f);
    const bool add = same ? !(o.IsEmpty() && f.IsEmpty()) : (IsZero(o) || IsZero(f));
    if (!add)
        return {};
    // A positive scope number wins over a filter of 0, and a scope value also stands when the
    // filter is Unassigned. So scope 0 with no filter value gives 0, which is a real restriction
    // and differs from the Unassigned result that means none.
    const bool useO = (IsNumber(o) && o.AsDouble() > 0) || f.IsEmpty();
    return useO ? o : f;
}

bool IsSet(const Variant& v)
{
    return !v.IsEmpty() && !v.IsNull();
}

// The Pictures column a sort or attribute field names; empty when none.
QString FieldColumn(const QString& name)
{
    // Number 4, the keywords, has no column here and ends in the default branch like an unknown
    // name. OrderText tells the two apart before it calls this; FirstEx gives an empty text for
    // both.
    switch (PictureFieldFromName(name)) {
    case 1: return QStringLiteral("Title");
    case 2: return QStringLiteral("PicDate");
    case 3: return QStringLiteral("Description");
    case 5: return QStringLiteral("GPS_Latitude");
    case 6: return QStringLiteral("GPS_Longitude");
    default: return {};
    }
}

Variant ColumnVariant(const Query& q, const QString& column)
{
    const Value v = q.Field(column);
    if (v.IsNull())
        return Variant::Null();
    if (column == u"PicDate")
        return Variant::FromDate(v.AsFloat());
    if (column.startsWith(u"GPS_"))
        return Variant(v.AsFloat());
    return Variant(v.AsString());
}

double FieldOrNaN(const Query& q, int column)
{
    // NULL becomes NaN, so that a row without a date or position still adds an entry and the lists
    // of FirstEx stay in step.
    const Value v = q.Field(column);
    return v.IsNull() ? std::numeric_limits<double>::quiet_NaN() : v.AsFloat();
}

// The index of a column the query must have.
int ColumnIndex(const Query& q, const QString& column)
{
    const int index = q.FieldIndex(column);
    if (index < 0)
        throw platform::sql::SqlError(QStringLiteral("Field %1 not found").arg(column));
    return index;
}

} // namespace

// The scope values are stored as Variants because three cases matter later: Unassigned does not
// restrict, Null asks for pictures without such an entry, and a number asks for that id. The sort
// options and the list of yielded ids are created here, since the other methods use both without
// testing for null.
ComPtr<TOrvelaPicturesNX> TOrvelaPicturesNX::Create(TOrvelaDatabaseNX* Album, bool Deleted, const Variant& Parent,
                                                    const Variant& Folder, const Variant& Tag, const Variant& Route,
                                                    const Variant& Project, const Variant& Offline, bool HoldAlbum)
{
    ComPtr<TOrvelaPicturesNX> c = TNXCollection::Create(Album, HoldAlbum);
    c->deleted_ = Deleted;
    c->parent_ = Parent;
    c->folder_ = Folder;
    c->tag_ = Tag;
    c->route_ = Route;
    c->project_ = Project;
    c->offline_ = Offline;
    c->sortOptions_ = TOrvelaSortOptions::Create();
    c->yielded_.reset(TIntegerList::CreateSorted(1));
    return c;
}

const TNXCollectionKind& TOrvelaPicturesNX::CollectionKind()
{
    // The picture query is its own (two statements over temporary tables); the kind names
    // its main query and the table of the filter's identifier list.
    static const TNXCollectionKind k{"Pictures", "p", "Pictures_FQuery", "", "identifiers_tmp", ""};
    return k;
}

TOrvelaPicturesNX::~TOrvelaPicturesNX()
{
    // A batch never unlocked ends with its collection.
    for (; heldBrackets_ > 0; --heldBrackets_)
        album_->LeaveBracket();
    // The query goes before the temporary tables, because its statement reads from them.
    query_.reset();
    yielded_.reset();
    // Temporary tables go with the connection when it is already closed.
    try {
        picturesTmp_.reset();
        identifiersTmp_.reset();
        foldersTmp_.reset();
        tagsTmp_.reset();
        routesTmp_.reset();
        projectsTmp_.reset();
    } catch (...) {
        // nothing to free any more
    }
}

ComPtr<TOrvelaPicturesNX> TOrvelaPicturesNX::NewLike()
{
    // The new collection gets the same scope but its own sort options, yielded ids and temporary
    // tables, so walking it leaves this one's position alone. CopySettings carries over the sort
    // order.
    return Create(album_, deleted_, parent_, folder_, tag_, route_, project_, offline_);
}

void TOrvelaPicturesNX::CopySettings(TOrvelaPicturesNX& to)
{
    TNXCollection::CopySettings(to);
    to.sortOptions_->Assign(sortOptions_.Get());
}

TempTable& TOrvelaPicturesNX::Temp(std::unique_ptr<TempTable>& slot, const char* base, const char* columns)
{
    // The table is made at its first use and then kept for later queries. Its reset on each call
    // matters because the fills are INSERT OR IGNORE, which only add rows: ids left from an
    // earlier query would widen the next result.
    if (!slot)
        slot = std::make_unique<TempTable>(album_->Store().Db(), QString::fromLatin1(base), QString::fromLatin1(columns));
    slot->Reset();
    return *slot;
}

void TOrvelaPicturesNX::FillIds(TempTable& table, IOrvelaIntList* ids)
{
    // All ids in one statement: bound as one list of numbers, which the engine takes apart.
    QByteArray list;
    // The reserve counts on about six digits and a comma for each id, plus the two brackets. It is
    // only an estimate, as the array grows when ids are longer.
    list.reserve(ids->GetCount() * 7 + 2);
    list += '[';
    for (int i = 0; i < ids->GetCount(); ++i) {
        const int id = ids->GetItem(i);
        // Negative ids are left out, so a list holding just -1 becomes "[]" and the table stays
        // empty. AddSeriesWithIdentifier relies on this to select nothing. The list 3, -1, 7
        // becomes "[3,7]".
        if (id < 0)
            continue;
        if (list.size() > 1)
            list += ',';
        list += QByteArray::number(id);
    }
    list += ']';
    // The ID column is the primary key of these tables, so OR IGNORE drops duplicate ids instead
    // of failing on them.
    Query insert(album_->Store().Db(), QStringLiteral("INSERT OR IGNORE INTO temp.%1 (ID) SELECT value FROM json_each(:ids)")
                                           .arg(platform::sql::QuoteIdentifier(table.Name())));
    insert.Bind(QStringLiteral("ids"), QString::fromLatin1(list));
    insert.ExecSQL();
}

QString TOrvelaPicturesNX::OrderText()
{
    if (sortOptions_->GetCount() == 0 || (sortOptions_->GetOptions() & soNoOrder))
        return {};
    QString text = QStringLiteral("ORDER BY");
    int used = 0;
    for (int i = 0; i < sortOptions_->GetCount(); ++i) {
        const QString field = sortOptions_->GetField(i);
        // Keywords are a valid sort field without a column, so they are passed over here; further
        // down, an empty column name means an unknown field and raises an exception.
        if (PictureFieldFromName(field) == 4)
            continue; // keywords live in their own tables; no order by them
        const QString column = FieldColumn(field);
        if (column.isEmpty())
            throw Exception(QStringLiteral("Invalid sort field: %1").arg(field));
        // The comma depends on the fields used, not on the loop index, so a skipped keyword field
        // in first place leaves no stray comma. Title descending, then date, gives "ORDER BY
        // p.Title COLLATE UNICODE_NOCASE DESC, p.PicDate COLLATE UNICODE_NOCASE ASC".
        if (used++ > 0)
            text += u',';
        text += QStringLiteral(" p.") + column;
        if (!(sortOptions_->GetOptions() & soCaseSensitive))
            text += QStringLiteral(" COLLATE UNICODE_NOCASE");
        text += sortOptions_->GetDescending(i) == 1 ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    }
    // With nothing but keyword fields there is no column to sort by, and a bare "ORDER BY" would
    // be a syntax error.
    return used ? text : QString();
}

void TOrvelaPicturesNX::CloseQuery()
{
    // The three belong together: an old yielded id would hide a picture from the new walk, and a
    // flag left set would make Next open the query again.
    query_->Close();
    yielded_->Clear();
    runAgain_ = false;
}

// Works in two statements. The first runs here and collects the ids of ordinary pictures that
// match scope, marks and id lists; the second is only prepared in query_ and is opened by First or
// FirstEx. Each has its own TSqlLines, and a value must be added to the one whose text holds its
// placeholder.
void TOrvelaPicturesNX::BuildQuery()
{
    TSqlLines sql;
    IOrvelaFilter* f = filter_.Get();
    const bool active = f->GetState() == fsPlain;
    // Outside the plain state each property reads as Unassigned, so a search result or the last
    // added pictures are narrowed by the scope values alone, apart from Parent, which is read
    // directly further down.
    auto prop = [&](const char* name) { return active ? Plain(f->GetProperty(QString::fromLatin1(name))) : Variant(); };

    const Variant identifier = prop("Identifier");
    // A single identifier bypasses everything else: scope, deleted state, sort order and temporary
    // tables play no part. Batch depends on this to reach a picture by its id, and UndeleteBatch
    // to reach deleted ones.
    if (IsSet(identifier)) {
        const QString p = sql.AddParam(Value(int64_t(identifier.AsInt64())));
        sql.Add(QStringLiteral("SELECT p.* FROM Pictures p WHERE p.ID = ") + p);
        sql.ApplyTo(*query_);
        lastSelect_ = sql.Text();
        lastFill_.clear();
        return;
    }

    platform::sql::Database& db = album_->Store().Db();
    TempTable& pictures = Temp(picturesTmp_, "pictures_tmp", "ID INTEGER PRIMARY KEY, Parent INTEGER");
    const QString picturesName = QStringLiteral("temp.") + platform::sql::QuoteIdentifier(pictures.Name());

    TSqlLines fill; // the first statement and its values
    QString stateJoin;
    // Series rows have PicType 1 and are kept out here. They come back in the second statement
    // through the Parent of their members, so a series shows up when at least one member matches.
    QString condition = QStringLiteral("WHERE p.PicType <> 1 AND p.Deleted = ") + fill.AddParam(Value(deleted_));
    QString joins;
    if (f->GetState() == fsSearchResult)
        stateJoin = QStringLiteral(" JOIN SearchResult sr ON p.ID = sr.Picture_ID");
    else if (f->GetState() == fsLastAdded)
        stateJoin = QStringLiteral(" JOIN PicturesAdded pa ON p.ID = pa.Picture_ID");

    struct TScope {
        const char* name;
        const Variant* scope;
        const char* column;
    };
    const TScope scopes[] = {{"Folder", &folder_, "Folder_ID"},
                             {"Route", &route_, "Route_ID"},
                             {"Project", &project_, "Project_ID"}};
    for (const TScope& s : scopes) {
        // Null and 0 differ in the SQL: Null accepts a NULL column as well as 0, while 0 compares
        // with = and so misses the NULL that AddWithIdentifier writes for an unset folder, route
        // or project.
        const Variant v = Restriction(*s.scope, prop(s.name));
        if (v.IsEmpty())
            continue;
        const QString c = QString::fromLatin1(s.column);
        if (v.IsNull())
            condition += QStringLiteral(" AND (p.%1 IS NULL OR p.%1 = 0)").arg(c);
        else
            condition += QStringLiteral(" AND p.%1 = ").arg(c) + fill.AddParam(Value(int64_t(v.AsInt64())));
    }
    if (const Variant v = Restriction(tag_, prop("Tag")); !v.IsEmpty()) {
        // This is an inner join, so a picture needs a row in Picture_Tags to be found even when
        // the search is for untagged ones. AddWithIdentifier writes a row with tag 0 for that
        // reason.
        joins += QStringLiteral(" JOIN Picture_Tags pt ON pt.Picture_ID = p.ID");
        if (v.IsNull())
            condition += QStringLiteral(" AND (pt.Tag_ID IS NULL OR pt.Tag_ID = 0)");
        else
            condition += QStringLiteral(" AND pt.Tag_ID = ") + fill.AddParam(Value(int64_t(v.AsInt64())));
    }
    if (const Variant v = Restriction(offline_, prop("Offline")); !v.IsEmpty()) {
        if (v.IsNull()) {
            condition += QStringLiteral(" AND (p.ImageOffline_ID IS NULL OR p.ImageOffline_ID = 0)"
                                        " AND (p.OrgImageOffline_ID IS NULL OR p.OrgImageOffline_ID = 0)"
                                        " AND (p.AudioOffline_ID IS NULL OR p.AudioOffline_ID = 0)");
        } else {
            // One value is bound and its placeholder is used three times, since any of the three
            // offline columns may hold the id.
            const QString n = fill.AddParam(Value(int64_t(v.AsInt64())));
            condition += QStringLiteral(" AND (p.ImageOffline_ID = %1 OR p.OrgImageOffline_ID = %1 OR "
                                        "p.AudioOffline_ID = %1)")
                             .arg(n);
        }
    }

    // Bit 0 of the options chooses how the folder, tag, route and project lists combine: set, a
    // picture needs to be in just one of them; clear, in all that are given.
    const bool unionMode = (f->GetOptions() & 1) != 0;
    QStringList members;
    QStringList listJoins;
    bool hasIdentifiers = false;
    if (active) {
        if (const Variant m = prop("Marked"); IsSet(m))
            condition += QStringLiteral(" AND p.Marked = ") + fill.AddParam(Value(m.AsBoolean()));
        // Below album version 3 a Hash in the filter is ignored and p.Hash stays out of the SQL.
        if (album_->Version() >= 3)
            if (const Variant h = prop("Hash"); IsSet(h))
                condition += QStringLiteral(" AND p.Hash = ") + fill.AddParam(Value(int64_t(h.AsInteger())));
        ComPtr<IOrvelaIntList> ids = f->GetIdentifiers();
        // An empty identifier list means no restriction, not an empty result. A list with only
        // negative ids does count as a restriction, and one that matches nothing.
        if (ids && ids->GetCount() > 0) {
            TempTable& t = Temp(identifiersTmp_, CollectionKind().TempBase, "ID INTEGER PRIMARY KEY");
            FillIds(t, ids.Get());
            hasIdentifiers = true;
        }
        struct TList {
            ComPtr<IOrvelaIntList> ids;
            std::unique_ptr<TempTable>* slot;
            const char* base;
            const char* join; // %1: the table
        };
        // The aliases here must differ from the ones used above: the scope's tag join is pt and
        // the list's is pt2, as both can stand in one statement.
        TList lists[] = {
            {f->GetFolderIds(), &foldersTmp_, "folders_tmp", " JOIN temp.%1 ft ON ft.ID = p.Folder_ID"},
            {f->GetTagIds(), &tagsTmp_, "tags_tmp",
             " JOIN Picture_Tags pt2 ON p.ID = pt2.Picture_ID JOIN temp.%1 tt ON tt.ID = pt2.Tag_ID"},
            {f->GetRouteIds(), &routesTmp_, "routes_tmp", " JOIN temp.%1 rt ON rt.ID = p.Route_ID"},
            {f->GetProjectIds(), &projectsTmp_, "projects_tmp", " JOIN temp.%1 pjt ON pjt.ID = p.Project_ID"},
        };
        // An empty or absent list adds no join. In union mode it must not add a member either,
        // since a select without a list join would let in everything the condition allows.
        for (TList& l : lists) {
            if (!l.ids || l.ids->GetCount() == 0)
                continue;
            TempTable& t = Temp(*l.slot, l.base, "ID INTEGER PRIMARY KEY");
            FillIds(t, l.ids.Get());
            listJoins << QString::fromLatin1(l.join).arg(platform::sql::QuoteIdentifier(t.Name()));
        }
        if (!unionMode)
            for (const QString& j : listJoins)
                joins += j;
    }
    // A listed picture matches by its own id or by its series' id. The list drives the
    // search (two lookups per listed id instead of a scan of every picture).
    QStringList sources;
    if (hasIdentifiers) {
        const QString it = platform::sql::QuoteIdentifier(identifiersTmp_->Name());
        // CROSS JOIN makes SQLite keep the written order, with the id list as the outer loop. Two
        // selects stand in for one join with OR. For a listed series 9 with members 21 and 22, the
        // second select finds the members by their Parent.
        sources << QStringLiteral("FROM temp.%1 it CROSS JOIN Pictures p ON p.ID = it.ID").arg(it) + stateJoin
                << QStringLiteral("FROM temp.%1 it CROSS JOIN Pictures p ON p.Parent = it.ID").arg(it) + stateJoin;
    } else {
        sources << QStringLiteral("FROM Pictures p") + stateJoin;
    }
    // Each source is paired with each list: an identifier list plus folder and tag lists gives 2 x
    // 2 = 4 selects. All of them repeat the same condition text, so its placeholders must stay
    // usable more than once while their values are bound a single time.
    if (unionMode && !listJoins.isEmpty()) {
        for (const QString& source : sources)
            for (const QString& j : listJoins)
                members << QStringLiteral("SELECT p.ID, p.Parent ") + source + joins + j + u' ' + condition;
    } else if (sources.size() > 1) {
        for (const QString& source : sources)
            members << QStringLiteral("SELECT p.ID, p.Parent ") + source + joins + u' ' + condition;
    }

    if (!members.isEmpty()) {
        // UNION already removes equal rows between the members, and the primary key with OR IGNORE
        // covers any id that is left twice.
        fill.Add(QStringLiteral("INSERT OR IGNORE INTO %1 (ID, Parent) SELECT DISTINCT ID, Parent").arg(picturesName));
        fill.Add(QStringLiteral("FROM (") + members.join(QStringLiteral(" UNION ")) + QStringLiteral(")"));
    } else {
        // DISTINCT is needed because the joins can multiply rows: a picture that has two of the
        // listed tags is found twice.
        fill.Add(QStringLiteral("INSERT OR IGNORE INTO %1 (ID, Parent) SELECT DISTINCT p.ID, p.Parent").arg(picturesName));
        fill.Add(sources.first() + joins);
        fill.Add(condition);
    }
    {
        Query q(db);
        fill.ApplyTo(q);
        q.ExecSQL();
    }
    lastFill_ = fill.Text();

    // The second statement, opened by the caller.
    QStringList conditions;
    // Parent is read from the filter in every state, unlike the other properties. It is tested in
    // this statement so that it applies to series rows too, which the first one leaves out.
    if (const Variant v = Restriction(parent_, Plain(f->GetProperty(QStringLiteral("Parent")))); !v.IsEmpty()) {
        if (v.IsNull())
            conditions << QStringLiteral(" (p.Parent IS NULL OR p.Parent = 0)");
        else
            conditions << QStringLiteral(" p.Parent = ") + sql.AddParam(Value(int64_t(v.AsInt64())));
    }
    if (active) {
        // Unassigned skips the test, while Null looks for an empty field, stored either as NULL or
        // as an empty string. Like the other tests below, it applies to each row that is returned,
        // so a series is judged by its own title and not by its members'.
        auto textTest = [&](const char* property, const char* column) {
            const Variant v = prop(property);
            if (v.IsEmpty())
                return;
            const QString c = QString::fromLatin1(column);
            if (v.IsNull())
                conditions << QStringLiteral(" (p.%1 IS NULL OR p.%1 = '')").arg(c);
            else
                conditions << QStringLiteral(" p.%1 = ").arg(c) + sql.AddParam(Value(v.AsString()));
        };
        textTest("UUID", "UUID");
        // Dates count in days, so 0.5 / 86400 is half a second: times 0.3 s apart match, times 0.6
        // s apart do not. An exact comparison of floating point dates could miss equal times.
        if (const Variant d = prop("Date"); !d.IsEmpty()) {
            if (d.IsNull())
                conditions << QStringLiteral(" (p.PicDate IS NULL)");
            else // the same second, whatever the fraction
                conditions << QStringLiteral(" abs(p.PicDate - %1) < 0.5 / 86400").arg(sql.AddParam(Value(d.AsDate())));
        }
        textTest("Title", "Title");
        textTest("Description", "Description");
        // Only bit 0 of the flags is compared: 3 looks for archived pictures, 2 and Null for ones
        // that are not.
        if (const Variant flags = prop("Flags"); !flags.IsEmpty())
            conditions << QStringLiteral(" p.Flag_Archive = ") +
                              sql.AddParam(Value(flags.IsNull() ? false : (flags.AsInteger() & 1) != 0));
    }
    sql.Add(QStringLiteral("SELECT p.*"));
    sql.Add(QStringLiteral("FROM %1 p_t").arg(picturesName));
    // The OR brings in the series next to its members, once for each: rows (21, 9) and (22, 9)
    // give 21, 9, 22 and 9 again. The repeats are not removed here but by SkipYielded and by the
    // hash set in FirstEx.
    QString join = QStringLiteral("JOIN Pictures p ON p.ID = p_t.ID OR p.ID = p_t.Parent");
    // The first statement let in the members of a listed series. Joining the list once more keeps
    // only the listed rows, so for the list 9 the pictures 21 and 22 drop out and series 9 stays.
    if (hasIdentifiers)
        join += QStringLiteral(" JOIN temp.%1 it ON it.ID = p.ID").arg(platform::sql::QuoteIdentifier(identifiersTmp_->Name()));
    sql.Add(join);
    if (!conditions.isEmpty())
        sql.Add(QStringLiteral("WHERE") + conditions.join(QStringLiteral(" AND")));
    if (const QString order = OrderText(); !order.isEmpty())
        sql.Add(order);
    sql.ApplyTo(*query_);
    lastSelect_ = sql.Text();
}

bool TOrvelaPicturesNX::SkipYielded()
{
    // Passes over each row whose id was handed out before, whether it repeats in the join or is
    // the first picture that FirstEx already returned. False means the end of the rows.
    while (!query_->Eof() && yielded_->IndexOf(query_->AsInt64(QStringLiteral("ID"))) >= 0)
        query_->Next();
    return !query_->Eof();
}

ComPtr<IOrvelaPicture> TOrvelaPicturesNX::NextPicture()
{
    if (filter_->GetState() == fsEmpty)
        return nullptr;
    // The statement and its temporary tables are still the ones FirstEx built, so opening it again
    // is enough. BuildQuery must not run in between.
    if (runAgain_) {
        // The pictures after the first one that FirstEx answered; it is skipped as yielded.
        runAgain_ = false;
        query_->Open();
    }
    if (!query_->Active())
        return nullptr;
    if (!SkipYielded())
        return nullptr;
    // The id is noted and the picture built while the query still stands on its row; moving on
    // first would hand out the data of the next one.
    yielded_->Add(query_->AsInt64(QStringLiteral("ID")));
    ComPtr<IOrvelaPicture> picture(new TOrvelaPictureNX(album_, *query_));
    query_->Next();
    return picture;
}

ComPtr<IOrvelaPicture> TOrvelaPicturesNX::First()
{
    return album_->Run([&]() -> ComPtr<IOrvelaPicture> {
        CloseQuery();
        if (filter_->GetState() == fsEmpty)
            return nullptr;
        try {
            BuildQuery();
            query_->Open();
        } catch (...) {
            // A closed query makes a later Next return null instead of reading on from a failed
            // start.
            query_->Close();
            throw;
        }
        return NextPicture();
    });
}

ComPtr<IOrvelaPicture> TOrvelaPicturesNX::Next()
{
    return album_->Run([&] { return NextPicture(); });
}

ComPtr<IOrvelaPicture> TOrvelaPicturesNX::FirstEx(int& Count, IOrvelaIntList* Ids, IOrvelaDateTimeList* Dates,
                                                  IOrvelaFloatList* Latitudes, IOrvelaFloatList* Longitudes,
                                                  IOrvelaStringList* AttributeNames, IOrvelaStringList* AttributeTexts,
                                                  IOrvelaIntList* PicTypes)
{
    return album_->Run([&]() -> ComPtr<IOrvelaPicture> {
        CloseQuery();
        if (filter_->GetState() == fsEmpty) {
            Count = 0;
            return nullptr;
        }
        try {
            BuildQuery();
            query_->Open();
        } catch (...) {
            query_->Close();
            throw;
        }
        // The outputs are reset only after the query has opened, so a failing query leaves the
        // caller's count and lists as they were.
        Count = 0;
        for (IOrvelaIntList* l : {Ids, PicTypes})
            if (l)
                l->Clear();
        if (Dates)
            Dates->Clear();
        if (Latitudes)
            Latitudes->Clear();
        if (Longitudes)
            Longitudes->Clear();
        if (AttributeTexts)
            AttributeTexts->Clear();
        QStringList columns;
        const bool texts = AttributeNames && AttributeTexts;
        // A name without a column keeps its place as an empty entry, so the lines of each text
        // match AttributeNames by position. Names Title and an unknown one give the title, a line
        // break and nothing after it.
        if (texts)
            for (int i = 0; i < AttributeNames->GetCount(); ++i)
                columns << FieldColumn(AttributeNames->GetItem(i));
        // Columns looked up once, not for every row.
        const int idColumn = ColumnIndex(*query_, QStringLiteral("ID"));
        const int dateColumn = ColumnIndex(*query_, QStringLiteral("PicDate"));
        const int latitudeColumn = ColumnIndex(*query_, QStringLiteral("GPS_Latitude"));
        const int longitudeColumn = ColumnIndex(*query_, QStringLiteral("GPS_Longitude"));
        const int typeColumn = ColumnIndex(*query_, QStringLiteral("PicType"));
        // One run: the first picture is made from its row on the way. The rows seen are
        // kept in a hash set, as the rows come in any order.
        ComPtr<IOrvelaPicture> first;
        int64_t firstId = 0;
        std::unordered_set<int64_t> seen;
        // Each distinct picture adds one entry to every list the caller passed, in query order, so
        // index i means the same picture in all of them and Count equals their length. The lists
        // are optional.
        for (; !query_->Eof(); query_->Next()) {
            const int64_t id = query_->Field(idColumn).AsInt64();
            if (!seen.insert(id).second)
                continue;
            if (!first) {
                first = new TOrvelaPictureNX(album_, *query_);
                firstId = id;
            }
            ++Count;
            if (Ids)
                Ids->Add(int(id));
            if (Dates)
                Dates->Add(FieldOrNaN(*query_, dateColumn));
            if (Latitudes)
                Latitudes->Add(FieldOrNaN(*query_, latitudeColumn));
            if (Longitudes)
                Longitudes->Add(FieldOrNaN(*query_, longitudeColumn));
            if (PicTypes)
                PicTypes->Add(query_->Field(typeColumn).AsInteger());
            if (texts) {
                QStringList values;
                for (const QString& c : columns)
                    values << (c.isEmpty() ? QString() : VariantToDisplayText(ColumnVariant(*query_, c)));
                AttributeTexts->Add(values.join(QStringLiteral("\r\n")));
            }
        }
        query_->Close();
        yielded_->Clear();
        // The loop has used up the rows, so Next needs a second run. It is asked for only when
        // there was a picture, and with the first id noted as yielded, Next goes on with the
        // second picture.
        if (first) {
            yielded_->Add(firstId);
            runAgain_ = true;
        }
        return first;
    });
}

// ---------------------------------------------------------------------------------------
// New pictures

ComPtr<IOrvelaPicture> TOrvelaPicturesNX::ReadNew(int id)
{
    // Reads the row by id alone, so the new picture is found whatever the filter of this
    // collection says, and with the defaults the database gave to columns the insert left out.
    Query q(album_->Store().Db(), QStringLiteral("SELECT * FROM Pictures WHERE ID = :id"));
    q.Bind(QStringLiteral("id"), id);
    q.Open();
    if (q.Eof())
        throw Exception(QStringLiteral("The new picture %1 cannot be read.").arg(id));
    return ComPtr<IOrvelaPicture>(new TOrvelaPictureNX(album_, q));
}

ComPtr<IOrvelaPicture> TOrvelaPicturesNX::Add(uint8_t PicType)
{
    return AddWithIdentifier(PicType, Guid::Create());
}

ComPtr<IOrvelaPicture> TOrvelaPicturesNX::AddWithIdentifier(uint8_t PicType, const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<IOrvelaPicture> {
        // A series needs members and is made by AddSeries, so its type is refused here before
        // anything is written.
        if (PicType == picMulti)
            throw Exception(QString::fromLatin1(SNotSupportedForSeries));
        album_->CheckWritable();
        platform::sql::Database& db = album_->Store().Db();
        auto idOrNull = [](const Variant& v) { return IsSet(v) ? Value(int64_t(v.AsInt64())) : Value(); };
        int id = 0;
        {
            // The picture, its tag row and its entry in PicturesAdded are written together or not
            // at all. Without the tag row, tag searches would miss the picture; without the entry,
            // the last added filter would.
            Transaction t(db);
            Query insert(db, QStringLiteral("INSERT INTO Pictures (UUID, PicType, Deleted, Parent, Folder_ID, Route_ID, "
                                            "Project_ID) VALUES (:uuid, :type, :deleted, :parent, :folder, :route, :project)"));
            insert.Bind(QStringLiteral("uuid"), Identifier.ToString());
            insert.Bind(QStringLiteral("type"), int(PicType));
            insert.Bind(QStringLiteral("deleted"), deleted_);
            // An unset parent is stored as 0, while an unset folder, route or project is stored as
            // NULL. A search with Null accepts both forms.
            insert.Bind(QStringLiteral("parent"), IsSet(parent_) ? Value(int64_t(parent_.AsInt64())) : Value(0));
            insert.Bind(QStringLiteral("folder"), idOrNull(folder_));
            insert.Bind(QStringLiteral("route"), idOrNull(route_));
            insert.Bind(QStringLiteral("project"), idOrNull(project_));
            insert.ExecSQL();
            // Has to be read before the next insert, which would replace the last row id with its
            // own.
            id = int(db.LastInsertRowId());
            Query tag(db, QStringLiteral("INSERT INTO Picture_Tags (Picture_ID, Tag_ID) VALUES (:picture, :tag)"));
            tag.Bind(QStringLiteral("picture"), id);
            tag.Bind(QStringLiteral("tag"), IsSet(tag_) ? Value(int64_t(tag_.AsInt64())) : Value(0));
            tag.ExecSQL();
            Query added(db, QStringLiteral("INSERT OR IGNORE INTO PicturesAdded (Picture_ID) VALUES (:pic)"));
            added.Bind(QStringLiteral("pic"), id);
            added.ExecSQL();
            t.Commit();
        }
        album_->UnlogDeletedObject(Identifier);
        ComPtr<IOrvelaPicture> picture = ReadNew(id);
        album_->RecordUndo(ukPicture, 10, picture.Get(), Variant());
        return picture;
    });
}

ComPtr<IOrvelaPicture> TOrvelaPicturesNX::AddSeries(IOrvelaIntList* PictureIds)
{
    return AddSeriesWithIdentifier(PictureIds, Guid::Create());
}

ComPtr<IOrvelaPicture> TOrvelaPicturesNX::AddSeriesWithIdentifier(IOrvelaIntList* PictureIds, const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<IOrvelaPicture> {
        album_->CheckWritable();
        platform::sql::Database& db = album_->Store().Db();
        Query insert(db, QStringLiteral("INSERT INTO Pictures (UUID, PicType, Deleted) VALUES (:uuid, 1, :deleted)"));
        insert.Bind(QStringLiteral("uuid"), Identifier.ToString());
        insert.Bind(QStringLiteral("deleted"), deleted_);
        insert.ExecSQL();
        const int id = int(db.LastInsertRowId());
        album_->UnlogDeletedObject(Identifier);
        // The members are found through a clone, so its identifier list can be replaced without
        // touching the filter of the album's collection.
        ComPtr<IOrvelaPictures> members = album_->GetPictures()->Clone(WordFalse);
        ComPtr<IOrvelaIntList> ids = members->GetFilter()->GetIdentifiers();
        ids->Assign(PictureIds);
        // An empty list would lift the restriction, and the loop below would move every picture
        // the clone finds into the new series. The id -1 is dropped by FillIds, so the search
        // finds none.
        if (ids->GetCount() == 0)
            ids->Add(-1);
        for (auto p = members->First(); p; p = members->Next())
            p->SetAttribute(QStringLiteral("_Parent_"), Variant(int32_t(id)));
        ComPtr<IOrvelaPicture> series = ReadNew(id);
        album_->RecordUndo(ukPicture, 11, series.Get(), Variant());
        return series;
    });
}

void TOrvelaPicturesNX::GetKnownKeywords(IOrvelaStringList* List)
{
    album_->Run([&] {
        if (!List)
            return;
        List->Clear();
        Query q(album_->Store().Db(), QStringLiteral("SELECT Keyword FROM Keywords ORDER BY ID"));
        for (q.Open(); !q.Eof(); q.Next())
            List->Add(q.AsString(QStringLiteral("Keyword")));
    });
}

// ---------------------------------------------------------------------------------------
// Batches

namespace {

// Gives one brDone for each id without looking whether the picture exists; a null list gives an
// empty result.
ComPtr<IOrvelaIntList> AllDone(IOrvelaIntList* Ids)
{
    auto result = TOrvelaIntList::Create();
    for (int i = 0; Ids && i < Ids->GetCount(); ++i)
        result->Add(brDone);
    return result;
}

// One bracket of the album around a batch, so that it commits once.
struct TBatchBracket {
    explicit TBatchBracket(TOrvelaDatabaseNX* Album) : album(Album) { album->EnterBracket(); }
    ~TBatchBracket() { album->LeaveBracket(); }
    TOrvelaDatabaseNX* album;
};

} // namespace

// The local album locks nothing; the lock holds the album's bracket, so that the work on
// the locked pictures commits once, at the unlock.
ComPtr<IOrvelaIntList> TOrvelaPicturesNX::LockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList*)
{
    // The result is built before the bracket is entered, so a failure there leaves no bracket
    // open. Each lock counts one bracket, and as many unlocks are needed to give them back.
    ComPtr<IOrvelaIntList> result = AllDone(Ids);
    album_->EnterBracket();
    ++heldBrackets_;
    return result;
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::UnlockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList*)
{
    ComPtr<IOrvelaIntList> result = AllDone(Ids);
    // An unlock without a matching lock must not leave a bracket that someone else entered, so
    // only counted ones are closed.
    if (heldBrackets_ > 0) {
        --heldBrackets_;
        album_->LeaveBracket();
    }
    return result;
}

// Runs body on each picture found and answers one code per id, in the order of Ids, so a missing
// picture does not stop the rest. An exception from body does end the loop; the bracket is still
// left, by its destructor. With categories set, series are refused, as the tag, folder, route and
// project batches require.
template <class Body>
ComPtr<IOrvelaIntList> TOrvelaPicturesNX::Batch(IOrvelaIntList* Ids, bool categories, Body&& body)
{
    TBatchBracket bracket(album_);
    auto result = TOrvelaIntList::Create();
    ComPtr<IOrvelaPictures> clone = Clone(WordFalse);
    ComPtr<IOrvelaFilter> filter = clone->GetFilter();
    for (int i = 0; Ids && i < Ids->GetCount(); ++i) {
        // The clone's filter is used again for each id and holds just the identifier, which takes
        // the short path in BuildQuery. The filter set on this collection therefore does not limit
        // a batch.
        filter->Clear();
        filter->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Ids->GetItem(i))));
        ComPtr<IOrvelaPicture> picture = clone->First();
        if (!picture) {
            result->Add(brNotFound);
            continue;
        }
        if (categories && picture->GetPicType() == picMulti) {
            result->Add(brNotForSeries);
            continue;
        }
        body(picture.Get(), i);
        result->Add(brDone);
    }
    return result;
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::AddToTagBatch(IOrvelaIntList* Ids, int TagId)
{
    return Batch(Ids, true, [&](IOrvelaPicture* p, int) { p->GetTagIds()->Add(TagId); });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::RemoveFromTagBatch(IOrvelaIntList* Ids, int TagId)
{
    // A picture without the tag is left as it is and still counts as done.
    return Batch(Ids, true, [&](IOrvelaPicture* p, int) {
        ComPtr<IOrvelaIntList> tags = p->GetTagIds();
        const int index = tags->IndexOf(TagId);
        if (index >= 0)
            tags->Delete(index);
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::SetFolderBatch(IOrvelaIntList* Ids, int FolderId)
{
    return Batch(Ids, true, [&](IOrvelaPicture* p, int) { p->SetFolderId(FolderId); });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::SetRouteBatch(IOrvelaIntList* Ids, int RouteId)
{
    return Batch(Ids, true, [&](IOrvelaPicture* p, int) { p->SetRouteId(RouteId); });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::SetProjectBatch(IOrvelaIntList* Ids, int ProjectId)
{
    return Batch(Ids, true, [&](IOrvelaPicture* p, int) { p->SetProjectId(ProjectId); });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::DeleteBatch(IOrvelaIntList* Ids, WordBool Permanently)
{
    return Batch(Ids, false, [&](IOrvelaPicture* p, int) { p->Delete(Permanently); });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::UndeleteBatch(IOrvelaIntList* Ids)
{
    return Batch(Ids, false, [&](IOrvelaPicture* p, int) { p->Undelete(); });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::SetPositionBatch(IOrvelaIntList* Ids, IOrvelaFloatList* Latitudes,
                                                           IOrvelaFloatList* Longitudes)
{
    const int n = Ids ? Ids->GetCount() : 0;
    // A list with at least as many entries as there are ids is read by index; a shorter one gives
    // its first entry to all. For three ids, one latitude applies to all three, and of two
    // latitudes only the first is used. A missing or empty list and NaN become Null, the reverse
    // of what FirstEx writes for an absent position.
    auto pick = [n](IOrvelaFloatList* list, int i) -> Variant {
        if (!list || list->GetCount() == 0)
            return Variant::Null();
        const double v = list->GetCount() >= n ? list->GetItem(i) : list->GetItem(0);
        return std::isnan(v) ? Variant::Null() : Variant(v);
    };
    return Batch(Ids, false,
                 [&](IOrvelaPicture* p, int i) { p->SetPosition(pick(Latitudes, i), pick(Longitudes, i)); });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesNX::RenameBatch(IOrvelaIntList* Ids, IOrvelaStringList* Titles,
                                                      IOrvelaStringList* Descriptions)
{
    const int n = Ids ? Ids->GetCount() : 0;
    // Follows the same rule as in SetPositionBatch: one title serves all ids, a full list goes by
    // index.
    auto pick = [n](IOrvelaStringList* list, int i) -> Variant {
        if (!list || list->GetCount() == 0)
            return Variant::Null();
        return Variant(list->GetCount() >= n ? list->GetItem(i) : list->GetItem(0));
    };
    // Both attributes are set for each picture. A null or empty list passes Null for its attribute
    // and does not skip it, so a caller who changes only titles has to supply the descriptions
    // too.
    return Batch(Ids, false, [&](IOrvelaPicture* p, int i) {
        p->SetAttribute(QStringLiteral("Title"), pick(Titles, i));
        p->SetAttribute(QStringLiteral("Description"), pick(Descriptions, i));
    });
}
