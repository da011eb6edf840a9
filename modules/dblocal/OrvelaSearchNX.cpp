/*
 * Turns search options into SQL and leaves the ids of the matching pictures in the table
 * SearchResult. BuildSearchResult first narrows by folder, tag, route and project into a temporary
 * table, then tests date, words, format, size and dimensions, and last replaces the old result and
 * adds the parents of the matches. The order is fixed, since a later stage reads what an earlier
 * one stored. While a statement is put together, AddParam binds a value and returns the
 * placeholder to write into the text, so a TSqlLines must stay with the text built from it.
 */
#include "modules/dblocal/OrvelaSearchNX.h"

#include "modules/dblocal/NXSearchIndex.h"
#include "modules/dblocal/NXSession.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"

#include <QDateTime>
#include <cmath>

using platform::sql::Query;
using platform::sql::TempTable;

namespace {

// One pair for each thread, so a search on another thread does not overwrite them. The references
// handed out below change with the next search on the same thread.
thread_local QString gCategorySql, gContentSql;


// A date-time cut to whole seconds, as the criterion's "yyyy-mm-dd hh:nn:ss" holds it.
double ToWholeSeconds(double t)
{
    // The value counts days, so times 86400 it counts seconds. The small addition catches a whole
    // second that rounding left just below itself: 35999.9999999 becomes 36000, while 36000.7 is
    // still cut to 36000.
    return std::floor(t * 86400.0 + 1e-6) / 86400.0;
}

// "field IN (:p1,:p2)" with every id bound; 0 in the list also matches an empty field.
QString IdCondition(TSqlLines& sql, const QString& field, IOrvelaIntList* list)
{
    // Ids 5 and 0 give "(field IN (:a,:b) OR field IS NULL)", whatever the placeholders are
    // called. The parentheses matter because callers join conditions with AND, which binds tighter
    // than OR. An empty list would give a bare "IN ()", so callers ask Active first.
    QStringList params;
    bool hasZero = false;
    for (int i = 0; i < list->GetCount(); ++i) {
        const int id = list->GetItem(i);
        hasZero = hasZero || id == 0;
        params << sql.AddParam(id);
    }
    const QString test = field + QStringLiteral(" IN (") + params.join(u',') + u')';
    return hasZero ? QStringLiteral("(%1 OR %2 IS NULL)").arg(test, field) : test;
}

bool Active(int criteria, int bit, IOrvelaIntList* list)
{
    // A criterion that is switched on but has a null or empty list counts as not set and restricts
    // nothing.
    return (criteria & bit) && list && list->GetCount() > 0;
}

} // namespace

QString IdListText(IOrvelaIntList* list, bool& HasZero)
{
    // Reset first, since the caller's variable may hold an earlier answer. A null list gives an
    // empty text and false; the ids 3, 0 and 8 give "3,0,8" and true.
    HasZero = false;
    QStringList parts;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        HasZero = HasZero || list->GetItem(i) == 0;
        parts << QString::number(list->GetItem(i));
    }
    return parts.join(u',');
}

const QString& LastSearchCategorySql()
{
    return gCategorySql;
}

const QString& LastSearchContentSql()
{
    return gContentSql;
}

void BuildSearchResult(TOrvelaDatabaseNX* Album, IOrvelaSearchOptions* Options)
{
    if (!Options)
        throw Exception(QStringLiteral("No search options given."));
    auto& db = Album->Store().Db();
    const int criteria = Options->GetSearchCriteria();
    // Keyed by the id, so that stage 2 finds a picture's row there at once.
    auto pictures = std::make_unique<TempTable>(db, QStringLiteral("pictures_tmp"),
                                                QStringLiteral("Picture_ID INTEGER PRIMARY KEY"));
    // Declared outside the try block, because stage 2 creates it only for an indexed word search
    // and the handler at the end must reach it.
    std::unique_ptr<TempTable> candidates;
    auto result = std::make_unique<TempTable>(db, QStringLiteral("result_tmp"), QStringLiteral("Picture_ID INTEGER"));
    const QString p2 = QStringLiteral("temp.") + platform::sql::QuoteIdentifier(pictures->Name());
    const QString rt = QStringLiteral("temp.") + platform::sql::QuoteIdentifier(result->Name());
    try {
        pictures->Reset();
        result->Reset();

        // Stage 1: categories.
        bool byCategory = false;
        {
            TSqlLines sql;
            QStringList joins, conditions;
            // The one condition that is present in every search. The test for size() > 1 below
            // relies on this, so a second unconditional entry here would make stage 1 run even
            // without a category criterion.
            conditions << QStringLiteral("P1.Deleted = 0");
            if (Active(criteria, scFolders, Options->GetFolders().Get()))
                conditions << IdCondition(sql, QStringLiteral("P1.Folder_ID"), Options->GetFolders().Get());
            ComPtr<IOrvelaIntList> tags = Options->GetTags();
            QString tables = QStringLiteral("FROM Pictures P1");
            if (Active(criteria, scTags, tags.Get())) {
                // Any of the tags is enough here, so a single join with an IN list does.
                if (!IsTrue(Options->GetTagsAll())) {
                    tables += QStringLiteral(",Picture_Tags PT");
                    QStringList params;
                    for (int i = 0; i < tags->GetCount(); ++i)
                        params << sql.AddParam(tags->GetItem(i));
                    conditions << QStringLiteral("P1.ID = PT.Picture_ID AND PT.Tag_ID IN (%1)").arg(params.join(u','));
                } else {
                    // A row of Picture_Tags holds one tag, so no single row can satisfy two. Each
                    // wanted tag gets a join of its own: tags 4 and 9 ask for PT0.Tag_ID = 4 AND
                    // PT1.Tag_ID = 9, with both ids bound.
                    QStringList all;
                    for (int i = 0; i < tags->GetCount(); ++i) {
                        joins << QStringLiteral("INNER JOIN Picture_Tags PT%1 ON P1.ID = PT%1.Picture_ID").arg(i);
                        // "No tag" is the row with Tag_ID 0 that an untagged picture carries.
                        if (tags->GetItem(i) == 0)
                            all << QStringLiteral("(PT%1.Tag_ID = 0 OR PT%1.Tag_ID IS NULL)").arg(i);
                        else
                            all << QStringLiteral("PT%1.Tag_ID = %2").arg(i).arg(sql.AddParam(tags->GetItem(i)));
                    }
                    conditions << u'(' + all.join(QStringLiteral(" AND ")) + u')';
                }
            }
            if (Active(criteria, scRoutes, Options->GetRoutes().Get()))
                conditions << IdCondition(sql, QStringLiteral("P1.Route_ID"), Options->GetRoutes().Get());
            if (Active(criteria, scProjects, Options->GetProjects().Get()))
                conditions << IdCondition(sql, QStringLiteral("P1.Project_ID"), Options->GetProjects().Get());
            sql.Add(QStringLiteral("INSERT INTO %1 (Picture_ID)").arg(p2));
            // DISTINCT is needed, not just tidy: a picture with two of the wanted tags comes out
            // of the join twice, and the second copy of its id would violate the primary key of
            // the target table.
            sql.Add(QStringLiteral("SELECT DISTINCT P1.ID AS Picture_ID"));
            sql.Add(tables);
            for (const QString& j : joins)
                sql.Add(j);
            sql.Add(QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND ")));
            // Without a category criterion stage 1 would only copy every picture outside the
            // recycle bin; stage 2 then tests that itself.
            byCategory = conditions.size() > 1;
            // Emptied when the stage is skipped, so that no text of an earlier search remains.
            gCategorySql = byCategory ? sql.Text() : QString();
            if (byCategory) {
                Query q(db);
                sql.ApplyTo(q);
                q.ExecSQL();
            }
        }

        // Stage 2: content.
        {
            TSqlLines sql;
            QStringList joins, conditions;
            if (criteria & scDate) {
                // Both ends are cut to whole seconds and both belong to the range.
                const TOrvelaDateRange d = Options->GetDate();
                conditions << QStringLiteral("P1.PicDate BETWEEN %1 AND %2")
                                  .arg(sql.AddParam(ToWholeSeconds(d.From)), sql.AddParam(ToWholeSeconds(d.To)));
            }
            ComPtr<IOrvelaStringList> words = Options->GetSearchWords();
            // When stage 1 ran, this join limits the pictures to its result, which already leaves
            // out the recycle bin; otherwise the Deleted test is added below.
            const QString inCategories =
                byCategory ? QStringLiteral(" INNER JOIN %1 P2 ON P1.ID = P2.Picture_ID").arg(p2) : QString();
            if (!byCategory)
                conditions << QStringLiteral("P1.Deleted = 0");
            QString from = QStringLiteral("FROM Pictures P1") + inCategories;
            if ((criteria & scSearchItems) && words && words->GetCount() > 0) {
                const bool all = IsTrue(Options->GetFindAll());
                const bool cs = IsTrue(Options->GetCaseSensitive());
                QStringList wordList;
                for (int i = 0; i < words->GetCount(); ++i)
                    wordList << words->GetItem(i);
                // The word index names the only pictures that can match; the conditions below
                // are checked on those alone. Words too short for it search every picture.
                if (SearchIndexUsed() && SearchIndexCovers(wordList) && EnsureSearchIndex(db)) {
                    candidates = std::make_unique<TempTable>(db, QStringLiteral("search_candidates"),
                                                             QStringLiteral("ID INTEGER PRIMARY KEY"));
                    candidates->Reset();
                    const QString ct = QStringLiteral("temp.") + platform::sql::QuoteIdentifier(candidates->Name());
                    FillSearchCandidates(db, ct, wordList, all);
                    // In SQLite, CROSS JOIN keeps the written order: the candidates are walked and
                    // each picture is looked up by its id, instead of the whole picture table
                    // being scanned.
                    from = QStringLiteral("FROM %1 C CROSS JOIN Pictures P1 ON P1.ID = C.ID").arg(ct) + inCategories;
                }
                const QString connector = all ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
                QStringList patterns;
                // Each word is bound once, and its placeholder is then repeated for every field
                // tested.
                for (int i = 0; i < words->GetCount(); ++i)
                    patterns << sql.AddParam(words->GetItem(i));
                // A word is found where a field holds it literally: instr() takes every
                // character as it is (a NUL too) and knows no pattern length limit.
                auto match = [&](const QString& field, int word) {
                    // instr() gives the position from 1, 0 when nothing is found and NULL for a
                    // NULL field. A picture without a route therefore gets no match from the route
                    // name, while the OR between the groups lets other fields decide.
                    return cs ? QStringLiteral("instr(%1, %2) > 0").arg(field, patterns[word])
                              : QStringLiteral("instr(LOWER(%1), LOWER(%2)) > 0").arg(field, patterns[word]);
                };
                // With "find all", the words must stand together in one field. For "red" and
                // "car", a title holding both matches, but "red" in the title and "car" in the
                // description does not.
                auto group = [&](const QString& field) {
                    QStringList m;
                    for (int i = 0; i < patterns.size(); ++i)
                        m << match(field, i);
                    return u'(' + m.join(connector) + u')';
                };
                // LEFT joins keep pictures that lack a folder, route, project or tag; an inner
                // join would drop them although their title may match. Several tags multiply a
                // picture's rows, which DISTINCT folds again.
                joins << QStringLiteral("LEFT JOIN Folders F ON P1.Folder_ID = F.ID")
                      << QStringLiteral("LEFT JOIN Routes R ON P1.Route_ID = R.ID")
                      << QStringLiteral("LEFT JOIN Projects P3 ON P1.Project_ID = P3.ID")
                      << QStringLiteral("LEFT JOIN Picture_Tags PT ON P1.ID = PT.Picture_ID")
                      << QStringLiteral("LEFT JOIN Tags T ON PT.Tag_ID = T.ID");
                // These four names are searched whichever properties are chosen; the properties
                // only add further groups.
                QStringList groups{group(QStringLiteral("F.Name")), group(QStringLiteral("R.Name")),
                                   group(QStringLiteral("P3.Name")), group(QStringLiteral("T.Name"))};
                ComPtr<IOrvelaStringList> props = Options->GetProperties();
                // Guards against KEYWORDS being listed twice: adding the same join aliases again
                // would make the statement invalid.
                bool keywordJoins = false;
                for (int i = 0; props && i < props->GetCount(); ++i) {
                    const QString prop = props->GetItem(i).toUpper();
                    if (prop == u"TITLE") {
                        groups << group(QStringLiteral("P1.Title"));
                    } else if (prop == u"DESCRIPTION") {
                        groups << group(QStringLiteral("P1.Description"));
                    } else if (prop == u"KEYWORDS") {
                        // Keywords are separate rows, so with "find all" each word needs its own
                        // pair of joins and may be found in a different keyword. Two words use K0
                        // and K1; a picture with 5 keywords then yields 25 row combinations before
                        // DISTINCT.
                        if (all) {
                            QStringList m;
                            for (int j = 0; j < patterns.size(); ++j) {
                                if (!keywordJoins)
                                    joins << QStringLiteral("LEFT JOIN Picture_Keywords PK%1 ON P1.ID = PK%1.Picture_ID").arg(j)
                                          << QStringLiteral("LEFT JOIN Keywords K%1 ON PK%1.Keyword_ID = K%1.ID").arg(j);
                                m << match(QStringLiteral("K%1.Keyword").arg(j), j);
                            }
                            groups << u'(' + m.join(QStringLiteral(" AND ")) + u')';
                        } else {
                            if (!keywordJoins)
                                joins << QStringLiteral("LEFT JOIN Picture_Keywords PK ON P1.ID = PK.Picture_ID")
                                      << QStringLiteral("LEFT JOIN Keywords K ON PK.Keyword_ID = K.ID");
                            groups << group(QStringLiteral("K.Keyword"));
                        }
                        keywordJoins = true;
                    }
                }
                // The outer parentheses keep the OR between fields from loosening the date, format
                // or size conditions joined by AND.
                conditions << u'(' + groups.join(QStringLiteral(" OR ")) + u')';
            }
            ComPtr<IOrvelaStringList> formats = Options->GetFormats();
            if ((criteria & scFormats) && formats && formats->GetCount() > 0) {
                QStringList f;
                for (int i = 0; i < formats->GetCount(); ++i)
                    f << QStringLiteral("P1.ImageFileFormat = %1").arg(sql.AddParam(formats->GetItem(i)));
                conditions << u'(' + f.join(QStringLiteral(" OR ")) + u')';
            }
            if (criteria & scFileSize) {
                const TOrvelaFileSizeRange s = Options->GetFileSize();
                conditions << QStringLiteral("P1.ImageSize BETWEEN %1 AND %2").arg(s.From).arg(s.To);
            }
            if (criteria & scDimensions) {
                const TOrvelaDimensionX x = Options->GetDimensionX();
                const TOrvelaDimensionY y = Options->GetDimensionY();
                // One restriction in the dialog: both ranges must hold.
                QString g = QStringLiteral("(P1.ImageWidth BETWEEN %1 AND %2 AND P1.ImageHeight BETWEEN %3 AND %4")
                                .arg(x.FromX)
                                .arg(x.ToX)
                                .arg(y.FromY)
                                .arg(y.ToY);
                // Bit 1 asks for width at least height, bit 16 for height at least width. With
                // both or neither set no test is added, and a square picture passes either one.
                const int o = Options->GetOrientation();
                if ((o & 1) && !(o & 16))
                    g += QStringLiteral(" AND (P1.ImageWidth >= P1.ImageHeight)");
                else if ((o & 16) && !(o & 1))
                    g += QStringLiteral(" AND (P1.ImageWidth <= P1.ImageHeight)");
                conditions << g + u')';
            }
            sql.Add(QStringLiteral("INSERT INTO %1 (Picture_ID)").arg(rt));
            sql.Add(QStringLiteral("SELECT DISTINCT P1.ID AS Picture_ID"));
            sql.Add(from);
            for (const QString& j : joins)
                sql.Add(j);
            // The list is empty only when stage 1 ran and no content criterion is set; the join
            // with its table is then the whole restriction, and its result passes through
            // unchanged.
            if (!conditions.isEmpty())
                sql.Add(QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND ")));
            // Kept before the statement runs, so the text can be read even if execution fails.
            gContentSql = sql.Text();
            Query q(db);
            sql.ApplyTo(q);
            q.ExecSQL();
        }

        // Stage 3: the result, with the series of matching pictures.
        {
            // One transaction: the old result is replaced, never left half-written.
            platform::sql::Transaction replace(db);
            Query clear(db, QStringLiteral("DELETE FROM SearchResult"));
            clear.ExecSQL();
            // The second SELECT adds the series a match belongs to: if picture 12 has Parent 40,
            // both 12 and 40 are stored. UNION removes duplicates, so a parent that matched by
            // itself, or through several children, appears once.
            Query insert(db, QStringLiteral("INSERT OR IGNORE INTO SearchResult (Picture_ID)\r\n"
                                            "SELECT Picture_ID FROM %1\r\n"
                                            "UNION\r\n"
                                            "SELECT P.Parent FROM Pictures P INNER JOIN %1 r ON P.ID = r.Picture_ID WHERE P.Parent > 0")
                                 .arg(rt));
            insert.ExecSQL();
            replace.Commit();
        }
    } catch (...) {
        // On failure the temporary tables are released before the exception travels on; on success
        // they go when the function returns.
        candidates.reset();
        pictures.reset();
        result.reset();
        throw;
    }
}
