#pragma once
// The word index of the search: every text the search looks at (picture titles and
// descriptions, folder, route, project, tag names, keywords), lower-cased as the store's
// own lower() does, held in memory beside the album's connection. The album file never
// holds it, so readers and writers that do not know it see the album as it always was,
// and nothing of it can be left half-written by a crash. It is read on a worker while the
// album opens (the first search takes it over); temporary triggers (on the connection only) note the texts
// this connection changes, which the next search reads again; when another connection
// has written to the album meanwhile, it is read anew.
//
// The index only narrows the pictures the search looks at: a text that holds a word holds
// it lower-cased too, so the pictures it names are all that can match; the search's own
// conditions then decide, case-sensitive or not.

#include "platform/sql/SqlDatabase.h"

#include <QString>
#include <QStringList>

// Whether the index can narrow a search for these words: each has at least three
// characters and no NUL.
bool SearchIndexCovers(const QStringList& Words);

// Starts reading the index's texts on a worker, over a reading connection of its own, as
// the album opens, so that the first search finds them read (it waits for the worker when
// it comes sooner). Nothing when the index is switched off.
void PrepareSearchIndex(platform::sql::Database& Db);
// Forgets the connection's index (the album closes); waits for a worker still reading.
void DropSearchIndex(platform::sql::Database& Db);

// Makes the index current on the connection; false when it cannot be made (the search
// then runs without it).
bool EnsureSearchIndex(platform::sql::Database& Db);

// Fills the one-column temporary table Candidates (column ID) with every picture that has
// a text holding every word (All) or any word, as far as the index tells: a superset of
// the pictures that match. EnsureSearchIndex must have answered true.
void FillSearchCandidates(platform::sql::Database& Db, const QString& Candidates, const QStringList& Words,
                          bool All);

// Tests compare the search with and without the index; it is used unless switched off.
void SetSearchIndexUsed(bool Used);
bool SearchIndexUsed();
