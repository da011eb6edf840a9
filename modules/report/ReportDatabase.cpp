/*
 * Builds the temporary SQLite file that reports read and fills it in one transaction from an album
 * and a composition. The constructor makes the folder, file, schema, connection and dataset, and
 * Fill hands the open connection to a TFill, whose Run walks the composition item by item. An item
 * that is a picture also writes the picture with its links, and notes the ids of its tags, folder,
 * route and project in four lists. Keywords and categories are written after the items because
 * those lists are complete only then. Remove takes everything down again and serves a failed
 * construction, a cancelled fill and the destructor alike.
 */
#include "modules/report/ReportDatabase.h"

#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "common/presentation/CoverConfig.h"
#include "controls/dialogs/Progress.h"
#include "controls/dialogs/WaitForm.h"
#include "model/OrvelaLists.h"
#include "platform/sql/SqlQuery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace sql = platform::sql;

const char* const TReportDatabase::FileTitle = "rdb.mdb";

// All statements are in one string that the constructor runs in a single Execute. A CHECK passes
// when the column is NULL, so the length and range limits bind just the values that are present. A
// text longer than its limit would make the INSERT fail, which is why the filling code cuts
// titles, keywords and file names to 255 first.
QString TReportDatabase::SchemaSql()
{
    // INT rather than INTEGER keeps a key apart from the row id, so tables are walked in
    // the order their rows were written.
    return QStringLiteral(R"(CREATE TABLE PresentationItems (
  ItemId INT NOT NULL,
  Type INT CHECK (Type BETWEEN 0 AND 255),
  PictureId INT,
  Title TEXT CHECK (length(Title) <= 255),
  Description TEXT,
  Latitude REAL,
  Longitude REAL,
  Graphic TEXT CHECK (length(Graphic) <= 15),
  CONSTRAINT PrimaryKey PRIMARY KEY (ItemId));
CREATE INDEX PresentationItems_PictureId ON PresentationItems (PictureId);
CREATE TABLE Pictures (
  PictureId INT NOT NULL,
  Parent INT,
  FolderId INT,
  Title TEXT CHECK (length(Title) <= 255),
  Description TEXT,
  FileName TEXT CHECK (length(FileName) <= 255),
  PictureDate DATETIME REAL,
  Latitude REAL,
  Longitude REAL,
  Width INT,
  Height INT,
  Graphic TEXT CHECK (length(Graphic) <= 15),
  CONSTRAINT PrimaryKey PRIMARY KEY (PictureId));
CREATE INDEX Pictures_Id ON Pictures (PictureId);
CREATE INDEX Pictures_FolderId ON Pictures (FolderId);
CREATE TABLE PictureTags (
  PictureId INT NOT NULL,
  TagId INT NOT NULL,
  CONSTRAINT PrimaryKey PRIMARY KEY (PictureId, TagId));
CREATE INDEX PictureTags_PictureId ON PictureTags (PictureId);
CREATE INDEX PictureTags_TagId ON PictureTags (TagId);
CREATE TABLE PictureKeywords (
  PictureId INT NOT NULL,
  KeywordId INT NOT NULL,
  CONSTRAINT PrimaryKey PRIMARY KEY (PictureId, KeywordId));
CREATE INDEX PictureKeywords_PictureId ON PictureKeywords (PictureId);
CREATE INDEX PictureKeywords_KeywordId ON PictureKeywords (KeywordId);
CREATE TABLE PictureRoutes (
  PictureId INT NOT NULL,
  RouteId INT NOT NULL,
  CONSTRAINT PrimaryKey PRIMARY KEY (PictureId, RouteId));
CREATE INDEX PictureRoutes_PictureId ON PictureRoutes (PictureId);
CREATE INDEX PictureRoutes_RouteId ON PictureRoutes (RouteId);
CREATE TABLE PictureProjects (
  PictureId INT NOT NULL,
  ProjectId INT NOT NULL,
  CONSTRAINT PrimaryKey PRIMARY KEY (PictureId, ProjectId));
CREATE INDEX PictureProjects_PictureId ON PictureProjects (PictureId);
CREATE INDEX PictureProjects_ProjectId ON PictureProjects (ProjectId);
CREATE TABLE Keywords (
  KeywordId INT NOT NULL,
  Keyword TEXT CHECK (length(Keyword) <= 255),
  CONSTRAINT PrimaryKey PRIMARY KEY (KeywordId));
CREATE INDEX Keywords_Id ON Keywords (KeywordId);
CREATE TABLE Tags (
  TagId INT NOT NULL,
  Parent INT,
  Title TEXT CHECK (length(Title) <= 255),
  Description TEXT,
  CONSTRAINT PrimaryKey PRIMARY KEY (TagId));
CREATE TABLE Folders (
  FolderId INT NOT NULL,
  Parent INT,
  Title TEXT CHECK (length(Title) <= 255),
  Description TEXT,
  CONSTRAINT PrimaryKey PRIMARY KEY (FolderId));
CREATE TABLE Routes (
  RouteId INT NOT NULL,
  Parent INT,
  Title TEXT CHECK (length(Title) <= 255),
  Description TEXT,
  CONSTRAINT PrimaryKey PRIMARY KEY (RouteId));
CREATE TABLE Projects (
  ProjectId INT NOT NULL,
  Parent INT,
  Title TEXT CHECK (length(Title) <= 255),
  Description TEXT,
  Latitude REAL,
  Longitude REAL,
  CONSTRAINT PrimaryKey PRIMARY KEY (ProjectId));
CREATE TABLE Covers (
  CoverId INT NOT NULL,
  Level INT CHECK (Level BETWEEN 0 AND 255),
  Graphic TEXT CHECK (length(Graphic) <= 15),
  CONSTRAINT PrimaryKey PRIMARY KEY (CoverId));
CREATE INDEX Covers_Id ON Covers (CoverId);
)");
}

TReportDatabase::TReportDatabase()
{
    RegisterReportDBComponents();
    // Outside the try block, since there is nothing to remove when making the folder itself fails.
    folder_ = CreateTempSubdirectory();
    try {
        const QString file = FileName();
        // CREATE TABLE fails on a table that exists, so the schema must meet an empty file.
        QFile::remove(file);
        connection_ = std::make_shared<TReportConnection>(file, true);
        connection_->Db().Execute(SchemaSql());
        // The default has to be set before the dataset is created below, as datasets take the
        // default connection in force when they are made.
        SetDefaultReportConnection(connection_);
        items_ = std::make_unique<TReportDBTable>();
        items_->Name = QStringLiteral("PresentationItems");
        items_->UserName = QStringLiteral("PresentationItems");
        items_->TableName = QStringLiteral("PresentationItems");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the half-built
        // state is taken down here before the error goes on.
        Remove();
        throw;
    }
}

// Fill may have called Remove already after a cancel; the second call then finds nothing to do.
TReportDatabase::~TReportDatabase() { Remove(); }

QString TReportDatabase::FileName() const
{
    // The title is appended without a separator, so folder_ must end in one. The empty text stands
    // for a database that is gone.
    return folder_.isEmpty() ? QString() : folder_ + QLatin1String(FileTitle);
}

// The reference stays valid until Remove frees the dataset, so it must not be kept across a Fill
// that can be cancelled.
TReportDBTable& TReportDatabase::PresentationItems()
{
    if (!items_)
        throw platform::report::EReportError(QStringLiteral("The report database is closed"));
    return *items_;
}

// Can be called repeatedly: each step tests its member first, and the members are empty
// afterwards. IsGone, FileName and PresentationItems all report the closed state from these same
// members.
void TReportDatabase::Remove()
{
    // Another report database created later may have made its own connection the default; that one
    // has to stay.
    if (connection_ && DefaultReportConnection() == connection_)
        SetDefaultReportConnection(nullptr);
    connection_.reset(); // the connection goes first, then the dataset, then the files
    if (items_)
        items_->Close();
    items_.reset();
    // The folder goes after connection and dataset, because an open database file can keep its
    // folder from being deleted on Windows.
    if (!folder_.isEmpty())
        DeleteDirectory(folder_, false);
    folder_.clear();
}

// ---------------------------------------------------------------------------------------
// Filling

namespace {

// Statements of one table, prepared once.
class TInsert {
public:
    // Builds the statement with one named parameter per column, for PictureTags "INSERT INTO
    // PictureTags (PictureId,TagId) VALUES (:PictureId,:TagId)". Table and column names go into
    // the SQL text itself, so they have to be fixed names from the code; values travel through
    // Set.
    TInsert(sql::Database& Db, const QString& Table, const QStringList& Columns)
    {
        QStringList names;
        for (const QString& c : Columns)
            names << QLatin1Char(':') + c;
        query_ = std::make_unique<sql::Query>(
            Db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(Table, Columns.join(u','), names.join(u',')));
        columns_ = Columns;
    }
    // Returns the object so that a row can be written as one chain of Set calls ending in Post.
    TInsert& Set(const QString& Column, const sql::Value& Value)
    {
        query_->Bind(Column, Value);
        return *this;
    }
    // Writes the row from the values bound so far. The bindings are cleared afterwards so that a
    // column left out of the next row does not repeat this row's value.
    void Post()
    {
        query_->ExecSQL();
        query_->ClearBindings();
    }

private:
    std::unique_ptr<sql::Query> query_;
    QStringList columns_;
};

// A coordinate for a REAL column. Null, an empty variant and a value that cannot be converted to a
// number all become SQL NULL, so one odd attribute does not end the whole fill.
sql::Value Number(const Variant& v)
{
    const Variant d = v.Deref();
    if (d.IsNull() || d.IsEmpty())
        return sql::Value();
    try {
        return sql::Value(d.AsDouble());
    } catch (const EVariantError&) {
        return sql::Value();
    }
}

// A text of a Text(n) column: longer texts are cut to the column's size.
sql::Value Text(const QString& s, int Size) { return sql::Value(s.left(Size)); }

// Texts of an item row: Null stays Null.
sql::Value ItemText(const Variant& v, int Size)
{
    const Variant d = v.Deref();
    if (d.IsNull() || d.IsEmpty())
        return sql::Value();
    // A Size of 0 means a column without a length limit, as for Description; titles pass 255.
    return Size > 0 ? Text(VariantToDisplayText(d), Size) : sql::Value(VariantToDisplayText(d));
}

// The work and the state of one fill. The set of pictures written, the keyword numbers and the id
// lists grow over the whole run, so an object serves one Run and is then dropped.
class TFill {
public:
    // The inserts are prepared here, so the tables must exist already. The four category tables
    // get their inserts later, in Categories.
    TFill(sql::Database& Db, IOrvelaDatabase* Album, TProgress& Progress)
        : db_(Db), album_(Album), progress_(Progress),
          items_(Db, QStringLiteral("PresentationItems"),
                 {"ItemId", "Type", "PictureId", "Title", "Description", "Latitude", "Longitude", "Graphic"}),
          pictures_(Db, QStringLiteral("Pictures"),
                    {"PictureId", "Parent", "FolderId", "Title", "Description", "FileName", "PictureDate", "Latitude",
                     "Longitude", "Width", "Height", "Graphic"}),
          pictureTags_(Db, QStringLiteral("PictureTags"), {"PictureId", "TagId"}),
          pictureKeywords_(Db, QStringLiteral("PictureKeywords"), {"PictureId", "KeywordId"}),
          pictureRoutes_(Db, QStringLiteral("PictureRoutes"), {"PictureId", "RouteId"}),
          pictureProjects_(Db, QStringLiteral("PictureProjects"), {"PictureId", "ProjectId"}),
          keywords_(Db, QStringLiteral("Keywords"), {"KeywordId", "Keyword"}),
          covers_(Db, QStringLiteral("Covers"), {"CoverId", "Level", "Graphic"}),
          tagIds_(TOrvelaIntList::Create(true)), folderIds_(TOrvelaIntList::Create(true)),
          routeIds_(TOrvelaIntList::Create(true)), projectIds_(TOrvelaIntList::Create(true))
    {
        // PictureById keeps changing a filter; doing that on a clone leaves the album's own
        // picture collection as it was.
        pictureCopy_ = Album->GetPictures()->Clone(WordFalse);
    }

    // False when cancelled.
    bool Run(IOrvelaComposition* Composition)
    {
        // The first of seven steps on bar 1: this one, one before the keywords, one in each of the
        // four Categories calls and one at the end. Fill sets the bar's maximum to 7, so both have
        // to change together. A false from StepIt means the user cancelled.
        if (!progress_.StepIt(1))
            return false;
        progress_.SetDescription(1, QStringLiteral("Elemente"));
        const int count = Composition->GetItemCount();
        // The second bar exists just while the items are walked and counts one step per item.
        progress_.SetBarCount(2);
        progress_.SetBarOptions(2, ProgressBarDescription);
        progress_.SetMax(2, count);
        progress_.SetPosition(2, 0);
        for (int i = 0; i < count; ++i) {
            // The smart pointer returned by GetItem lives until the end of this statement, so the
            // plain pointer is good for the whole call but must not be kept by Item.
            Item(i, Composition->GetItem(i).Get());
            if (!progress_.StepIt(2))
                return false;
        }
        progress_.SetBarCount(1);
        if (!progress_.StepIt(1))
            return false;
        progress_.SetDescription(1, QStringLiteral("Schlagwörter"));
        // A keyword's id is its position in keywordList_, starting at 0, and the link rows already
        // carry these numbers. The list must therefore not be sorted or thinned before this loop.
        for (int k = 0; k < keywordList_.size(); ++k)
            keywords_.Set(QStringLiteral("KeywordId"), k).Set(QStringLiteral("Keyword"), Text(keywordList_[k], 255)).Post();
        // The four category steps read the id lists that AddPicture filled, so they cannot move
        // ahead of the items.
        if (!Categories<IOrvelaTags>(QStringLiteral("Themen"), album_->GetTags(), tagIds_.Get(), QStringLiteral("Tags"),
                                     QStringLiteral("TagId")))
            return false;
        if (!Categories<IOrvelaFolders>(QStringLiteral("Ordner"), album_->GetFolders(), folderIds_.Get(),
                                        QStringLiteral("Folders"), QStringLiteral("FolderId")))
            return false;
        if (!Categories<IOrvelaRoutes>(QStringLiteral("Routen"), album_->GetRoutes(), routeIds_.Get(),
                                       QStringLiteral("Routes"), QStringLiteral("RouteId")))
            return false;
        if (!Categories<IOrvelaProjects>(QStringLiteral("Projekte"), album_->GetProjects(), projectIds_.Get(),
                                         QStringLiteral("Projects"), QStringLiteral("ProjectId")))
            return false;
        // A cancel at this last step still counts: Fill then rolls back all the rows.
        return progress_.StepIt(1);
    }

private:
    // Writes one item row, and for a picture also the picture and the members of its series. The
    // item type does double duty: it is either one of two special constants or the id of a
    // picture.
    void Item(int Index, IOrvelaCompositionItem* Item)
    {
        const int type = Item->GetItemType();
        // Stored in the Type column: 1 for a cover page, 2 for a map section, 3 for a picture, 4
        // for a picture with series members. 0 means that no row is written.
        int rowType = 0;
        sql::Value pictureId, title, description, latitude, longitude;
        QString caption;
        if (type == citMapSection || type == citCoverPage) {
            const TCoverConfig config(Item->GetConfig(type), type == citMapSection ? ctMapSection : ctNone);
            caption = config.Title;
            title = Text(config.Title, 255);
            description = sql::Value(config.Description);
            latitude = Number(config.Latitude);
            longitude = Number(config.Longitude);
            rowType = type == citMapSection ? 2 : 1;
            // A cover page gets a row in Covers besides its item row. Both use the item's index as
            // key, so the cover at index 5 has CoverId 5 and "cv:5" next to ItemId 5 and "pi:5".
            if (type == citCoverPage)
                covers_.Set(QStringLiteral("CoverId"), Index)
                    .Set(QStringLiteral("Level"), config.Level)
                    .Set(QStringLiteral("Graphic"), QStringLiteral("cv:%1").arg(Index))
                    .Post();
        } else if (ComPtr<IOrvelaPicture> picture = PictureById(type)) {
            const Variant t = picture->GetAttribute(QStringLiteral("Title"));
            caption = VariantToDisplayText(t);
            title = ItemText(t, 255);
            description = ItemText(picture->GetAttribute(QStringLiteral("Description")), 0);
            latitude = Number(picture->GetAttribute(QStringLiteral("GPS_Latitude")));
            longitude = Number(picture->GetAttribute(QStringLiteral("GPS_Longitude")));
            // Set for picture items alone; cover pages and map sections keep NULL in PictureId.
            pictureId = sql::Value(type);
            // Parent 0 is stored as NULL. As a picture is written once, the first mention decides:
            // a member of a series that appeared earlier as an item of its own keeps its NULL
            // parent.
            AddPicture(picture.Get(), 0);
            rowType = 3;
            // The members of a series; the item keeps its own picture's coordinates. Only a
            // series has members: the others are not asked (each ask is a query).
            if (ComPtr<IOrvelaPictures> children = picture->GetPicType() == picMulti ? picture->GetChildren() : nullptr) {
                for (ComPtr<IOrvelaPicture> child = children->First(); child; child = children->Next()) {
                    AddPicture(child.Get(), type);
                    // Set inside the loop, so a series without members remains type 3.
                    rowType = 4;
                }
            }
        }
        progress_.SetDescription(2, caption);
        // An item whose type matches no picture leaves rowType at 0 and is skipped. Its index is
        // not reused: if item 2 of four is such a case, the table holds ItemId 0, 1 and 3.
        if (rowType)
            items_.Set(QStringLiteral("ItemId"), Index)
                .Set(QStringLiteral("Type"), rowType)
                .Set(QStringLiteral("PictureId"), pictureId)
                .Set(QStringLiteral("Title"), title)
                .Set(QStringLiteral("Description"), description)
                .Set(QStringLiteral("Latitude"), latitude)
                .Set(QStringLiteral("Longitude"), longitude)
                .Set(QStringLiteral("Graphic"), QStringLiteral("pi:%1").arg(Index))
                .Post();
    }

    // Looks the picture up through the filter of the cloned collection; null when there is none
    // with this id. Each call replaces the filter, so a walk over pictureCopy_ must not be under
    // way.
    ComPtr<IOrvelaPicture> PictureById(int Id)
    {
        ComPtr<IOrvelaFilter> filter = pictureCopy_->GetFilter();
        filter->Clear();
        filter->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return pictureCopy_->First();
    }

    // Keeps the list free of duplicates by a linear search before adding.
    static void AddId(IOrvelaIntList* List, int Id)
    {
        if (List->IndexOf(Id) < 0)
            List->Add(Id);
    }

    // Writes a picture once per fill together with its links. PictureId is the primary key, so a
    // picture used by two items, or as an item and as a series member, would otherwise fail on its
    // second INSERT.
    void AddPicture(IOrvelaPicture* Picture, int Parent)
    {
        const int id = Picture->GetId();
        if (seen_.contains(id))
            return;
        seen_.insert(id);
        const int folder = Picture->GetFolderId();
        // Folder, route and project ids of 0 or less count as not set: they add nothing to the
        // lists and give no link row, and the folder column becomes NULL.
        if (folder > 0)
            AddId(folderIds_.Get(), folder);
        const Variant date = Picture->GetAttribute(QStringLiteral("Date")).Deref();
        const TOrvelaImageDimensions size = Picture->GetImageDimensions();
        // Tags, keywords, route and project before the picture row, as a new row is posted
        // after its links; a list that holds an id or a keyword twice gives one link row.
        if (ComPtr<IOrvelaIntList> tags = Picture->GetTagIds()) {
            // The pair of picture and tag is the primary key of the link table, so a tag listed
            // twice has to be dropped here.
            QSet<int> linked;
            for (int k = 0; k < tags->GetCount(); ++k) {
                const int tag = tags->GetItem(k);
                if (linked.contains(tag))
                    continue;
                linked.insert(tag);
                pictureTags_.Set(QStringLiteral("PictureId"), id).Set(QStringLiteral("TagId"), tag).Post();
                AddId(tagIds_.Get(), tag);
            }
        }
        if (ComPtr<IOrvelaStringList> keywords = Picture->GetKeywords()) {
            QSet<int> linked;
            for (int k = 0; k < keywords->GetCount(); ++k) {
                const QString keyword = keywords->GetItem(k);
                // Keywords are matched without regard to case: "Alps" and "ALPS" share one number,
                // and the spelling met first is the one stored in Keywords.
                const QString key = keyword.toCaseFolded();
                auto it = keywordIndex_.constFind(key);
                int number;
                if (it == keywordIndex_.cend()) {
                    // Taken before the append, so it is the position the keyword is about to get:
                    // 0 for the first, 1 for the second.
                    number = int(keywordList_.size());
                    keywordList_ << keyword;
                    keywordIndex_.insert(key, number);
                } else {
                    number = *it;
                }
                // Compares numbers rather than texts, so two spellings of one keyword on the same
                // picture also give a single row.
                if (linked.contains(number))
                    continue;
                linked.insert(number);
                pictureKeywords_.Set(QStringLiteral("PictureId"), id).Set(QStringLiteral("KeywordId"), number).Post();
            }
        }
        const int route = Picture->GetRouteId();
        if (route > 0) {
            pictureRoutes_.Set(QStringLiteral("PictureId"), id).Set(QStringLiteral("RouteId"), route).Post();
            AddId(routeIds_.Get(), route);
        }
        const int project = Picture->GetProjectId();
        if (project > 0) {
            pictureProjects_.Set(QStringLiteral("PictureId"), id).Set(QStringLiteral("ProjectId"), project).Post();
            AddId(projectIds_.Get(), project);
        }
        // FileName keeps the name without its directory. Width and Height are the image's
        // dimensions, and Graphic is built from the picture's id, "pc:17" for picture 17, unlike
        // the item row, which uses the index.
        pictures_.Set(QStringLiteral("PictureId"), id)
            .Set(QStringLiteral("Parent"), Parent ? sql::Value(Parent) : sql::Value())
            .Set(QStringLiteral("FolderId"), folder > 0 ? sql::Value(folder) : sql::Value())
            .Set(QStringLiteral("Title"), Text(VariantToDisplayText(Picture->GetAttribute(QStringLiteral("Title"))), 255))
            .Set(QStringLiteral("Description"), sql::Value(VariantToDisplayText(Picture->GetAttribute(QStringLiteral("Description")))))
            .Set(QStringLiteral("FileName"), Text(QFileInfo(Picture->GetImageFile()).fileName(), 255))
            .Set(QStringLiteral("PictureDate"), date.IsNull() || date.IsEmpty() ? sql::Value() : sql::Value(date.AsDate()))
            .Set(QStringLiteral("Latitude"), Number(Picture->GetAttribute(QStringLiteral("GPS_Latitude"))))
            .Set(QStringLiteral("Longitude"), Number(Picture->GetAttribute(QStringLiteral("GPS_Longitude"))))
            .Set(QStringLiteral("Width"), size.Width)
            .Set(QStringLiteral("Height"), size.Height)
            .Set(QStringLiteral("Graphic"), QStringLiteral("pc:%1").arg(id))
            .Post();
    }

    // The categories the pictures use and all their ancestors.
    template <class TColl>
    bool Categories(const QString& Caption, ComPtr<TColl> Collection, IOrvelaIntList* Ids, const QString& Table,
                    const QString& Key)
    {
        if (!progress_.StepIt(1))
            return false;
        progress_.SetDescription(1, Caption);
        // Filters are set on a clone, so the album's own collection is not narrowed.
        ComPtr<TColl> copy = Collection->Clone(WordFalse);
        AddId(Ids, -1); // never empty: an empty list would not restrict
        copy->GetFilter()->GetIdentifiers()->Assign(Ids);
        // First pass: adds the missing ancestors to the list. With tag 12 used, its parent 5 and
        // grandparent 2, the list grows by 5 and 2; a further used tag 13 below 5 stops at once
        // because 5 is listed.
        for (auto category = copy->First(); category; category = copy->Next()) {
            // A parent already listed has its ancestors listed (or is walked itself).
            for (auto parent = category->GetParent(); parent; parent = parent->GetParent()) {
                if (Ids->IndexOf(parent->GetId()) >= 0)
                    break;
                Ids->Add(parent->GetId());
            }
        }
        // Second pass with the enlarged list. Ancestors that no picture uses directly are now
        // included, so a Parent value in the table has its own row there.
        copy->GetFilter()->Clear();
        copy->GetFilter()->GetIdentifiers()->Assign(Ids);
        const bool projects = Table == u"Projects";
        TInsert insert(db_, Table,
                       projects ? QStringList{Key, "Parent", "Title", "Description", "Latitude", "Longitude"}
                                : QStringList{Key, "Parent", "Title", "Description"});
        for (auto category = copy->First(); category; category = copy->Next()) {
            // A category at the top has no parent and gets NULL.
            auto parent = category->GetParent();
            insert.Set(Key, category->GetId())
                .Set(QStringLiteral("Parent"), parent ? sql::Value(parent->GetId()) : sql::Value())
                .Set(QStringLiteral("Title"), Text(VariantToDisplayText(category->GetAttribute(QStringLiteral("Name"))), 255))
                .Set(QStringLiteral("Description"),
                     sql::Value(VariantToDisplayText(category->GetAttribute(QStringLiteral("Description")))))
                .Post();
        }
        return true;
    }

    sql::Database& db_;
    // Borrowed, like the database and the progress object; the caller keeps all three alive during
    // the run.
    IOrvelaDatabase* album_;
    TProgress& progress_;
    TInsert items_, pictures_, pictureTags_, pictureKeywords_, pictureRoutes_, pictureProjects_, keywords_, covers_;
    // Ids gathered while pictures are written; Categories later adds the ancestors to them.
    ComPtr<TOrvelaIntList> tagIds_, folderIds_, routeIds_, projectIds_;
    ComPtr<IOrvelaPictures> pictureCopy_;
    // Ids of the pictures already written in this fill.
    QSet<int> seen_;
    // Keywords in order of first appearance; the position is the KeywordId.
    QStringList keywordList_;
    // Maps the case-folded keyword to its position in keywordList_; the two must grow together.
    QHash<QString, int> keywordIndex_;
};

// Pairs begin and end of the wait cursor, so that it is restored on an early return or an
// exception too.
struct TWaitCursor {
    TWaitCursor() { BeginWaitCursor(); }
    ~TWaitCursor() { EndWaitCursor(); }
};

} // namespace

bool TReportDatabase::Fill(IOrvelaDatabase* Album, IOrvelaComposition* Composition, QObject* Owner, TspSkinData* Skin)
{
    // The window lives for this call and is freed even when the fill throws. The seven steps given
    // here are set again by the other overload.
    std::unique_ptr<TProgress> progress = TProgress::CreateWithOptions(
        Owner, Skin, true, QStringLiteral("Präsentation initialisieren"), 1, 7, ProgressBarDescription);
    return Fill(Album, Composition, *progress);
}

// Meant to run once per object: ItemId starts at 0 again on a second run and would collide with
// the rows already there. After a cancel the database is gone, and a further call raises the error
// below.
bool TReportDatabase::Fill(IOrvelaDatabase* Album, IOrvelaComposition* Composition, TProgress& Progress)
{
    if (IsGone())
        throw platform::report::EReportError(QStringLiteral("The report database is closed"));
    TWaitCursor cursor;
    Progress.SetCaption(QStringLiteral("Präsentation initialisieren"));
    Progress.SetBarCount(1);
    Progress.SetBarOptions(1, ProgressBarDescription);
    Progress.SetMax(1, 7);
    Progress.SetPosition(1, 0);
    Progress.SetCancelEnabled(true);
    Progress.Show();
    // Hides the window on each way out. Declared after the cursor guard, it is destroyed first, so
    // the window disappears before the cursor changes back.
    struct THide {
        TProgress& P;
        ~THide() { P.Hide(); }
    } hide{Progress};
    // Counts as success: the tables exist and stay empty.
    if (!Album || !Composition)
        return true;
    Progress.SetDescription(1, QStringLiteral("Tabellen"));
    bool done = false;
    {
        // The inner block ends the transaction while its connection is still open; Remove below
        // drops the connection and must not run inside it.
        sql::Transaction transaction(connection_->Db());
        try {
            // Lives inside the try block so that its prepared statements are freed before the
            // transaction is committed or rolled back.
            TFill fill(connection_->Db(), Album, Progress);
            done = fill.Run(Composition);
        } catch (...) {
            // The rows written so far stay for the report.
            transaction.Commit();
            throw;
        }
        if (done)
            transaction.Commit();
        else
            transaction.Rollback();
    }
    // A cancelled fill leaves no usable database, so the files go at once and IsGone turns true.
    if (!done)
        Remove();
    return done;
}
