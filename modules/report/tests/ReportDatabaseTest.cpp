// The report database of a presentation over real local albums, read back with the sqlite3
// tool: the edge cases of the fill, the schema, the folder's life, and Cancel.

#include "common/base/XValueText.h"
#include "model/OrvelaLists.h"
#include "model/tests/support/AlbumStubs.h"
#include "modules/report/tests/ReportTestAlbums.h"

#include <QDate>
#include <QDir>
#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// Fills the report database from local albums and compares its tables with the text the sqlite3
// tool prints from the file. Fill writes one presentation into a new TFilled and checks the
// progress on the way; Rows then queries that file. Day gives a date as days since 30 December
// 1899, so 6 hours add 0.25, and Cell turns an album value into the tool's text. Further tests
// take the schema, the life of the folder and Cancel, and an album wrapped by the TDoubledKeywords
// classes to give keywords twice.
double Day(int y, int m, int d, double hours = 0)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + hours / 24.0;
}

// Can be returned from Fill because the database is held by pointer and moves along. When it is
// destroyed the database goes too, and with it the file that Rows reads, so it has to live as long
// as the queries.
struct TFilled {
    std::unique_ptr<TReportDatabase> Db = std::make_unique<TReportDatabase>();
    // Initialised from Db, which therefore has to be declared first.
    QString File = Db->FileName();
    QStringList Rows(const QString& Sql) const { return SqliteRows(File, Sql); }
};

// A value as the sqlite3 tool prints it.
QString Cell(const Variant& v)
{
    // Follows a value held by reference before its type is looked at.
    const Variant d = v.Deref();
    // Null and empty both arrive in the database as NULL.
    if (d.IsNull() || d.IsEmpty())
        return QStringLiteral("NULL");
    // Fifteen significant digits, as the sqlite3 tool prints a real number.
    if (d.VarType() == VT_R8)
        return QString::number(d.AsDouble(), 'g', 15);
    return VariantToDisplayText(d);
}

TFilled Fill(IOrvelaDatabase* Album, IOrvelaComposition* Composition)
{
    TFilled filled;
    TCancellingProgress progress(0);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(filled.Db->Fill(Album, Composition, progress));
    // One step for each description in the list below, in that order; a step added to the fill
    // changes both expectations.
    EXPECT_EQ(progress.Steps(), 7);
    EXPECT_EQ(progress.Descriptions, (QStringList{"Tabellen", "Elemente", "Schlagwörter", "Themen", "Ordner", "Routen", "Projekte"}));
    EXPECT_EQ(progress.Form()->windowTitle(), QStringLiteral("Präsentation initialisieren"));
    // By the time Fill returns the progress window has been hidden again.
    EXPECT_FALSE(progress.Form()->isVisible());
    return filled;
}

} // namespace

TEST(ReportDatabaseTest, EdgeCasesOfTheFillOverRealAlbums)
{
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    TKitContent kit;
    ComPtr<IOrvelaDatabase> album = albums.NewKitAlbum(QStringLiteral("Bericht.ova"), kit);
    ASSERT_TRUE(album);
    IOrvelaDatabase* a = album.Get();

    // Themes: Natur > Gebirge > Gipfel, and Wasser used nowhere in the presentations.
    const int nature = AddTheme(a, QStringLiteral("Natur"), 0);
    const int range = AddTheme(a, QStringLiteral("Gebirge"), nature);
    const int summit = AddTheme(a, QStringLiteral("Gipfel"), range);
    AddTheme(a, QStringLiteral("Wasser"), 0);
    // The picture that has everything: position, date with a time of 6 hours, the same keyword in
    // two cases, the lowest theme of the chain, folder, route and project.
    const int p1 = AddPicture(albums, a, {QStringLiteral("Erstes"), Variant(47.5), Variant(11.1), Variant::FromDate(Day(2024, 7, 1, 6)),
                                          {QStringLiteral("Berg"), QStringLiteral("See"), QStringLiteral("SEE")}, {summit}, kit.FolderAlps,
                                          kit.Route, kit.Project});
    // The opposite case: no position, no date, and 0 for folder, route and project, which has to
    // become NULL or no link.
    const int p2 = AddPicture(albums, a, {QStringLiteral("Zweites"), Variant(), Variant(), Variant(), {QStringLiteral("BERG")}, {}, 0, 0, 0});
    // Ten characters repeated 40 times make a title of 400, longer than the 255 that the report
    // table keeps.
    const int p3 = AddPicture(albums, a, {QString(QStringLiteral("Sehr lang ")).repeated(40), Variant(46.0), Variant(9.5), Variant(),
                                          {QStringLiteral("berg"), QStringLiteral("Hütte")}, {}, 0, 0, 0});
    // Exists only to be deleted after the presentation has been read.
    const int gone = AddPicture(albums, a, {QStringLiteral("Weg"), Variant(), Variant(), Variant(), {}, {}, 0, 0, 0});
    // The items get the numbers 0 to 4 in this order; number 1 is the picture that will be
    // deleted.
    AddPresentation(a, QStringLiteral("Zweimal"), {p1, gone, p1, p2, p3});
    // The sizes the import would have read (the kit's host makes no thumbnails).
    const QString albumFile = albums.Path(QStringLiteral("Bericht.ova"));
    // Closed while its database is changed from outside, and opened again afterwards so that the
    // album reads the new sizes.
    albums.Close(album);
    {
        // The block closes this second connection before the album is opened again.
        auto store = platform::sql::Database::Open(QFileInfo(albumFile).absolutePath() +
                                                   QStringLiteral("/Bericht-Fotoalbum-Dateien/Datenbank/Album.db"));
        store->Execute(QStringLiteral("UPDATE Pictures SET ImageWidth = 40, ImageHeight = 30"));
    }
    album = albums.Open(albumFile, false);
    ASSERT_TRUE(album);
    // The album was opened anew, so the plain pointer has to be taken again; the old one belonged
    // to the closed album.
    a = album.Get();

    {
        SCOPED_TRACE("empty presentation");
        ComPtr<IOrvelaComposition> empty = AddPresentation(a, QStringLiteral("Leer"), {});
        // A presentation without items is no error: the fill returns true, goes through all its
        // steps and leaves each table empty.
        TFilled f = Fill(a, empty.Get());
        for (const char* table : {"PresentationItems", "Pictures", "PictureTags", "PictureKeywords", "PictureRoutes",
                                  "PictureProjects", "Keywords", "Tags", "Folders", "Routes", "Projects", "Covers"})
            EXPECT_EQ(f.Rows(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))), QStringList{"0"}) << table;
    }
    {
        SCOPED_TRACE("one picture twice, keywords in three cases, a deleted picture, the theme chain, long titles");
        // The presentation's items are read; then one of its pictures is deleted.
        ComPtr<IOrvelaComposition> c = TKitAlbums::Composition(a, QStringLiteral("Zweimal"));
        // Reads the items now, while all five pictures exist.
        ASSERT_EQ(c->GetItemCount(), 5);
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create(false);
        ids->Add(gone);
        // The presentation still lists the picture after this, so the fill meets an item whose
        // picture can no longer be found.
        a->GetPictures()->DeleteBatch(ids.Get(), WordTrue);
        ASSERT_FALSE(PictureOf(a, gone));
        ASSERT_EQ(c->GetItemCount(), 5);
        TFilled f = Fill(a, c.Get());
        // The deleted picture leaves a gap: the numbers are 0, 2, 3 and 4, as an item keeps its
        // place in the presentation and the graphic key follows it. The picture used twice gives
        // two rows here. The long title is cut to 255 characters.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT ItemId, Type, PictureId, Title, Latitude, Longitude, Graphic FROM PresentationItems")),
                  (QStringList{QStringLiteral("0|3|%1|Erstes|47.5|11.1|pi:0").arg(p1),
                               QStringLiteral("2|3|%1|Erstes|47.5|11.1|pi:2").arg(p1),
                               QStringLiteral("3|3|%1|Zweites|NULL|NULL|pi:3").arg(p2),
                               QStringLiteral("4|3|%1|%2|46.0|9.5|pi:4").arg(p3).arg(VariantToDisplayText(PictureOf(a, p3)->GetAttribute(QStringLiteral("Title"))).left(255))}));
        // One row for each picture, however many items use it. The date is stored as a real
        // number, 45474.25 for 1 July 2024 at 6 o'clock, and a missing date is NULL and not 0. The
        // widths and heights are those written into the album's database above.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT PictureId, Parent, FolderId, FileName, typeof(PictureDate), PictureDate, Width, Height, Graphic FROM Pictures")),
                  (QStringList{QStringLiteral("%1|NULL|%2|%3|real|%4|40|30|pc:%1")
                                   .arg(p1).arg(kit.FolderAlps)
                                   .arg(QFileInfo(PictureOf(a, p1)->GetImageFile()).fileName())
                                   .arg(QString::number(Day(2024, 7, 1, 6), 'g', 15)),
                               QStringLiteral("%1|NULL|NULL|%2|null|NULL|40|30|pc:%1").arg(p2).arg(QFileInfo(PictureOf(a, p2)->GetImageFile()).fileName()),
                               QStringLiteral("%1|NULL|NULL|%2|null|NULL|40|30|pc:%1").arg(p3).arg(QFileInfo(PictureOf(a, p3)->GetImageFile()).fileName())}));
        // The local album keeps "See" and "SEE" once (see the test of the doubled list below).
        ASSERT_EQ(PictureOf(a, p1)->GetKeywords()->GetCount(), 2);
        // One keyword in three cases: one row, three links with the same number; "See" and
        // "SEE" on one picture: one link.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT KeywordId, Keyword FROM Keywords")), (QStringList{"0|Berg", "1|See", "2|Hütte"}));
        // The second picture's BERG and the third's berg both lead to number 0, because keywords
        // are compared without regard to case; the table keeps the spelling met first.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT PictureId, KeywordId FROM PictureKeywords")),
                  (QStringList{QStringLiteral("%1|0").arg(p1), QStringLiteral("%1|1").arg(p1), QStringLiteral("%1|0").arg(p2),
                               QStringLiteral("%1|0").arg(p3), QStringLiteral("%1|2").arg(p3)}));
        // The theme's whole chain; the themes of no picture here are not listed.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT TagId, Parent, Title FROM Tags ORDER BY TagId")),
                  (QStringList{QStringLiteral("%1|NULL|Natur").arg(nature), QStringLiteral("%1|%2|Gebirge").arg(range).arg(nature),
                               QStringLiteral("%1|%2|Gipfel").arg(summit).arg(range)}));
        // The link names only the theme the picture carries. Its parents are in Tags to complete
        // the chain, but get no link.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT * FROM PictureTags")), QStringList{QStringLiteral("%1|%2").arg(p1).arg(summit)});
        // The picture lies in Alpen; Reisen is listed because it is the parent, so that no Parent
        // points to a missing row.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT FolderId, Parent, Title FROM Folders ORDER BY FolderId")),
                  (QStringList{QStringLiteral("%1|NULL|Reisen").arg(kit.FolderTravels),
                               QStringLiteral("%1|%2|Alpen").arg(kit.FolderAlps).arg(kit.FolderTravels)}));
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT * FROM PictureRoutes")), QStringList{QStringLiteral("%1|%2").arg(p1).arg(kit.Route)});
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT RouteId, Title FROM Routes")), QStringList{QStringLiteral("%1|Partnachklamm").arg(kit.Route)});
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT * FROM PictureProjects")), QStringList{QStringLiteral("%1|%2").arg(p1).arg(kit.Project)});
        // The project has no position, so both coordinates are NULL.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT ProjectId, Parent, Title, Latitude, Longitude FROM Projects")),
                  QStringList{QStringLiteral("%1|NULL|Fotobuch|NULL|NULL").arg(kit.Project)});
        // Pictures alone were put into this presentation, so there is nothing to list as a cover.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT count(*) FROM Covers")), QStringList{"0"});
    }
    {
        SCOPED_TRACE("the kit's presentation: cover, map section, a series");
        ComPtr<IOrvelaComposition> c = TKitAlbums::Composition(a, kit.CompositionName);
        ASSERT_TRUE(c);
        TFilled f = Fill(a, c.Get());
        // Cover 0, four singles, map section 5, the series 6.
        const QStringList items = f.Rows(QStringLiteral("SELECT ItemId, Type, PictureId, Title, Latitude, Longitude, Graphic FROM PresentationItems"));
        // Stops here on another count, as the lines below use fixed indexes.
        ASSERT_EQ(items.size(), 7);
        // The cover has a title and a position of its own but no picture, so PictureId is NULL.
        EXPECT_EQ(items[0], QStringLiteral("0|1|NULL|Wetterstein 2024|47.45|11.05|pi:0"));
        // A map section has an empty title, not a NULL one, and no coordinates in this table.
        EXPECT_EQ(items[5], QStringLiteral("5|2|NULL||NULL|NULL|pi:5"));
        // The expected row is built from the album's own attributes, so it follows the kit if its
        // series changes.
        ComPtr<IOrvelaPicture> series = PictureOf(a, kit.Series);
        EXPECT_EQ(items[6], QStringLiteral("6|4|%1|%2|%3|%4|pi:6")
                                .arg(kit.Series)
                                .arg(Cell(series->GetAttribute(QStringLiteral("Title"))),
                                     Cell(series->GetAttribute(QStringLiteral("GPS_Latitude"))),
                                     Cell(series->GetAttribute(QStringLiteral("GPS_Longitude")))));
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT * FROM Covers")), QStringList{"0|0|cv:0"});
        // The members with the series as parent, each with its own position.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT PictureId, Parent, Latitude, Longitude FROM Pictures WHERE Parent IS NOT NULL")),
                  (QStringList{QStringLiteral("%1|%2|47.47|11.118").arg(kit.SeriesMembers[0]).arg(kit.Series),
                               QStringLiteral("%1|%2|NULL|NULL").arg(kit.SeriesMembers[1]).arg(kit.Series)}));
        // Four single pictures, the series and its two members; the members are listed although no
        // item shows them directly.
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT count(*) FROM Pictures")), QStringList{"7"});
        EXPECT_EQ(f.Rows(QStringLiteral("SELECT TagId, Title FROM Tags ORDER BY TagId")),
                  (QStringList{QStringLiteral("%1|Berge").arg(kit.ThemeMountains), QStringLiteral("%1|Seen").arg(kit.ThemeLakes)}));
    }
}

TEST(ReportDatabaseTest, SchemaIntegrityAndTheFolderGoWithTheObject)
{
    // Kept outside the block, because the paths are still needed after the database object is
    // gone.
    QString folder, file;
    {
        TReportDatabase db;
        folder = db.Folder();
        file = db.FileName();
        EXPECT_TRUE(folder.startsWith(QDir::tempPath()));
        EXPECT_TRUE(file.endsWith(QStringLiteral("/rdb.mdb")));
        EXPECT_TRUE(QFileInfo(folder).isDir());
        // Neither the group nor other users may read the folder.
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
        EXPECT_EQ(SqliteText(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        const QString schema = SqliteText(file, QStringLiteral(".schema"));
        QStringList tables = SqliteRows(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        EXPECT_EQ(tables, (QStringList{"Covers", "Folders", "Keywords", "PictureKeywords", "PictureProjects", "PictureRoutes",
                                       "PictureTags", "Pictures", "PresentationItems", "Projects", "Routes", "Tags"}));
        // SQLite makes indexes of its own for primary keys and stores no SQL text for them; the
        // condition leaves those out.
        EXPECT_EQ(SqliteRows(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name")),
                  (QStringList{"Covers_Id", "Keywords_Id", "PictureKeywords_KeywordId", "PictureKeywords_PictureId",
                               "PictureProjects_PictureId", "PictureProjects_ProjectId", "PictureRoutes_PictureId",
                               "PictureRoutes_RouteId", "PictureTags_PictureId", "PictureTags_TagId", "Pictures_FolderId",
                               "Pictures_Id", "PresentationItems_PictureId"}));
        // Keys by name, on the Part's columns, unique, and their columns must hold values.
        EXPECT_TRUE(schema.contains(QStringLiteral("CONSTRAINT PrimaryKey PRIMARY KEY (PictureId, KeywordId)")));
        // The first three columns only. The key is declared NOT NULL explicitly because SQLite
        // lets a primary key hold NULL unless its type is exactly INTEGER; here the type is INT.
        EXPECT_EQ(SqliteRows(file, QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info('Pictures')")).mid(0, 3),
                  (QStringList{"PictureId|INT|1|1", "Parent|INT|0|0", "FolderId|INT|0|0"}));
        // The word REAL in the type gives the column real affinity. With DATETIME alone SQLite
        // would choose numeric affinity and store a date without a time as an integer.
        EXPECT_EQ(SqliteRows(file, QStringLiteral("SELECT type FROM pragma_table_info('Pictures') WHERE name = 'PictureDate'")),
                  QStringList{"DATETIME REAL"});
        // The checks of Byte and Text(n) hold.
        platform::sql::Database& d = db.Connection()->Db();
        // A Byte ends at 255, so 256 is the first value to be refused.
        EXPECT_THROW(d.Execute(QStringLiteral("INSERT INTO Covers VALUES (1, 256, 'cv:1')")), platform::sql::SqlError);
        // This key has 16 characters. The one accepted below has 15, so the pair marks the limit
        // from both sides.
        EXPECT_THROW(d.Execute(QStringLiteral("INSERT INTO Covers VALUES (1, 2, 'cv:1234567890123')")), platform::sql::SqlError);
        // A key column refuses NULL.
        EXPECT_THROW(d.Execute(QStringLiteral("INSERT INTO Keywords VALUES (NULL, 'x')")), platform::sql::SqlError);
        // The largest level together with the longest key, which shows that the checks do not
        // refuse their own limits.
        d.Execute(QStringLiteral("INSERT INTO Covers VALUES (1, 255, 'cv:123456789012')"));
        EXPECT_THROW(d.Execute(QStringLiteral("INSERT INTO Covers VALUES (1, 0, NULL)")), platform::sql::SqlError);
        // Only the accepted row is there, so the refused statements left nothing behind.
        EXPECT_EQ(SqliteText(file, QStringLiteral("SELECT * FROM Covers")), QStringLiteral("1|255|cv:123456789012"));
    }
    // The block has ended, and the object's destructor has removed the file and its folder.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(ReportDatabaseTest, CancelAtTheThirdStepRollsBackAndRemovesTheFolderLeavingTheAlbumAlone)
{
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    TKitContent kit;
    ComPtr<IOrvelaDatabase> album = albums.NewKitAlbum(QStringLiteral("Abbruch.ova"), kit);
    ASSERT_TRUE(album);
    const QString albumFile = albums.Path(QStringLiteral("Abbruch.ova"));
    const QString albumDb = QFileInfo(albumFile).absolutePath() + QStringLiteral("/Abbruch-Fotoalbum-Dateien/Datenbank/Album.db");
    ASSERT_TRUE(QFileInfo::exists(albumDb));
    // The album holds its file while open: it is closed for each look.
    albums.Close(album);
    // The whole content as SQL text, for the comparison after the cancelled fill.
    const QString before = SqliteText(albumDb, QStringLiteral(".dump"));
    // Makes sure that the dump really holds the album; two empty texts would also be equal at the
    // end.
    ASSERT_TRUE(before.contains(QStringLiteral("Zugspitze")));
    album = albums.Open(albumFile, false);
    ASSERT_TRUE(album);

    TReportDatabase db;
    // Remembered now, because Folder returns an empty text once the fill has been cancelled.
    const QString folder = db.Folder();
    TCancellingProgress progress(3);
    // Cancel is reported by the return value and not by an exception.
    EXPECT_FALSE(db.Fill(album.Get(), TKitAlbums::Composition(album.Get(), kit.CompositionName).Get(), progress));
    EXPECT_EQ(progress.Steps(), 3); // items and keywords were written, the themes not
    EXPECT_TRUE(db.IsGone());
    EXPECT_TRUE(db.Folder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The cancelled database is no longer the default, so datasets made from now on do not attach
    // to it.
    EXPECT_FALSE(DefaultReportConnection());
    // After a cancel the object is used up: reading a table throws, and so does a second Fill.
    // Another attempt needs a new TReportDatabase.
    EXPECT_THROW(db.PresentationItems(), Exception);
    EXPECT_THROW(db.Fill(album.Get(), TKitAlbums::Composition(album.Get(), kit.CompositionName).Get(), progress), Exception);
    albums.Close(album);
    // The same dump as before: neither the fill nor its rollback changed the album.
    EXPECT_EQ(SqliteText(albumDb, QStringLiteral(".dump")), before);
}

namespace {

// The real album seen through an album model that lists a picture's keywords twice, in
// another case too (the local album gives each keyword once; another store may not).
class TDoubledKeywordsPicture : public TStubOrvelaPicture {
public:
    // Passes the getters below on to the real picture, so rows made from it keep their real
    // numbers and titles; only the keywords differ.
    explicit TDoubledKeywordsPicture(ComPtr<IOrvelaPicture> Inner) : inner_(std::move(Inner)) {}
    int GetId() override { return inner_->GetId(); }
    uint8_t GetPicType() override { return inner_->GetPicType(); }
    int GetFolderId() override { return inner_->GetFolderId(); }
    ComPtr<IOrvelaIntList> GetTagIds() override { return inner_->GetTagIds(); }
    int GetRouteId() override { return inner_->GetRouteId(); }
    int GetProjectId() override { return inner_->GetProjectId(); }
    // The children are handed out unwrapped, so the members of a series give their keywords as the
    // album does.
    ComPtr<IOrvelaPictures> GetChildren() override { return inner_->GetChildren(); }
    Variant GetAttribute(const QString& Name) override { return inner_->GetAttribute(Name); }
    QString GetImageFile() override { return inner_->GetImageFile(); }
    TOrvelaImageDimensions GetImageDimensions() override { return inner_->GetImageDimensions(); }
    // Puts the upper-case form after each keyword: Fels gives Fels and FELS. A keyword already in
    // capitals comes twice in the same spelling.
    ComPtr<IOrvelaStringList> GetKeywords() override
    {
        ComPtr<TOrvelaStringList> list = TOrvelaStringList::Create();
        ComPtr<IOrvelaStringList> own = inner_->GetKeywords();
        for (int i = 0; i < own->GetCount(); ++i) {
            list->Add(own->GetItem(i));
            list->Add(own->GetItem(i).toUpper());
        }
        return list;
    }

private:
    ComPtr<IOrvelaPicture> inner_;
};

class TDoubledKeywordsPictures : public TStubOrvelaPictures {
public:
    explicit TDoubledKeywordsPictures(ComPtr<IOrvelaPictures> Inner) : inner_(std::move(Inner)) {}
    // The real list's own filter, so a change made through the wrapper acts on the pictures that
    // are walked.
    ComPtr<IOrvelaFilter> GetFilter() override { return inner_->GetFilter(); }
    // The copy has to be wrapped again; a plain clone would hand out pictures without doubled
    // keywords.
    ComPtr<IOrvelaPictures> Clone(WordBool CopySettings) override
    {
        return ComPtr<IOrvelaPictures>(new TDoubledKeywordsPictures(inner_->Clone(CopySettings)));
    }
    ComPtr<IOrvelaPicture> First() override { return Wrap(inner_->First()); }
    ComPtr<IOrvelaPicture> Next() override { return Wrap(inner_->Next()); }

private:
    static ComPtr<IOrvelaPicture> Wrap(ComPtr<IOrvelaPicture> p)
    {
        // Null stays null, so that a caller walking with First and Next still sees the end of the
        // list.
        return p ? ComPtr<IOrvelaPicture>(new TDoubledKeywordsPicture(std::move(p))) : nullptr;
    }
    ComPtr<IOrvelaPictures> inner_;
};

class TDoubledKeywordsAlbum : public TStubOrvelaDatabase {
public:
    // Keeps a reference to the real album. Only the pictures are wrapped; folders, themes, routes
    // and projects come from it unchanged.
    explicit TDoubledKeywordsAlbum(IOrvelaDatabase* Inner) : inner_(Inner) {}
    ComPtr<IOrvelaPictures> GetPictures() override
    {
        return ComPtr<IOrvelaPictures>(new TDoubledKeywordsPictures(inner_->GetPictures()));
    }
    ComPtr<IOrvelaFolders> GetFolders() override { return inner_->GetFolders(); }
    ComPtr<IOrvelaTags> GetTags() override { return inner_->GetTags(); }
    ComPtr<IOrvelaRoutes> GetRoutes() override { return inner_->GetRoutes(); }
    ComPtr<IOrvelaProjects> GetProjects() override { return inner_->GetProjects(); }

private:
    ComPtr<IOrvelaDatabase> inner_;
};

} // namespace

TEST(ReportDatabaseTest, AKeywordListedTwiceOnOnePictureGivesOneLink)
{
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    TKitContent kit;
    ComPtr<IOrvelaDatabase> album = albums.NewKitAlbum(QStringLiteral("Doppelt.ova"), kit);
    ASSERT_TRUE(album);
    const int p1 = AddPicture(albums, album.Get(), {QStringLiteral("Eins"), Variant(), Variant(), Variant(),
                                                    {QStringLiteral("Gams"), QStringLiteral("Fels")}, {}, 0, 0, 0});
    const int p2 = AddPicture(albums, album.Get(), {QStringLiteral("Zwei"), Variant(), Variant(), Variant(),
                                                    {QStringLiteral("fels")}, {}, 0, 0, 0});
    // Made on the real album; the wrapped one is used only for the fill.
    ComPtr<IOrvelaComposition> c = AddPresentation(album.Get(), QStringLiteral("Doppelt"), {p1, p2});
    ComPtr<IOrvelaDatabase> doubled(new TDoubledKeywordsAlbum(album.Get()));
    // Doubling makes the count even whatever the first picture carries. The call goes through
    // Clone and First, so it runs through each layer of wrapping.
    ASSERT_EQ(doubled->GetPictures()->Clone(WordFalse)->First()->GetKeywords()->GetCount() % 2, 0);
    // Fels gets number 0 although the picture was given Gams first: the numbers follow the order
    // in which the album returns the keywords.
    TFilled f = Fill(doubled.Get(), c.Get());
    // "Fels", "FELS", "Gams", "GAMS" on the first picture, "fels", "FELS" on the second.
    EXPECT_EQ(f.Rows(QStringLiteral("SELECT * FROM Keywords")), (QStringList{"0|Fels", "1|Gams"}));
    // The four entries of the first picture shrink to two links and the two of the second to one.
    // A link is a pair of picture and keyword and may be written only once, as the pair is the
    // table's primary key.
    EXPECT_EQ(f.Rows(QStringLiteral("SELECT * FROM PictureKeywords")),
              (QStringList{QStringLiteral("%1|0").arg(p1), QStringLiteral("%1|1").arg(p1), QStringLiteral("%1|0").arg(p2)}));
}
