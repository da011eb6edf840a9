#pragma once
// The detail search of a local album: the pictures that pass the criteria of search
// options replace the album's search result (table SearchResult), together with every
// series picture one of whose pictures passes. Category criteria narrow first, content
// criteria then, each as one statement into a temporary table of the search.
//
// Words and format texts are bound as parameters; words are found literally ("%", "_" and
// "\" are no wildcards) and, unless the search is case-sensitive, without regard to case
// for every letter the store's lower() knows (all of Unicode).

#include "model/OrvelaIntf.h"

#include <QString>

class TOrvelaDatabaseNX;

// The ids joined by "," in list order; HasZero tells whether 0 is among them.
QString IdListText(IOrvelaIntList* list, bool& HasZero);

// Replaces the search result. SQL errors pass on unchanged, after the temporary tables
// are dropped.
void BuildSearchResult(TOrvelaDatabaseNX* Album, IOrvelaSearchOptions* Options);

// The statements of the last search on this thread (for tests and diagnostics).
const QString& LastSearchCategorySql();
const QString& LastSearchContentSql();
