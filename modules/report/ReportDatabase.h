#pragma once
// The report database of one opening of the report dialog: the twelve tables that report
// templates read instead of the album, in "rdb.mdb" in a new folder of the private
// temporary folder, made by DDL and filled once from the presentation.
//
// Creating it makes the folder, the file and the report connection, makes that connection
// the default of report datasets made from then on, and creates the PresentationItems
// dataset. Fill writes every row in one transaction under a progress window; Cancel rolls
// it back and removes the folder (the database is gone then). Destroying it closes the
// connection, frees the dataset and deletes the folder with its files.
//
// Types: Long INT, Byte INT with a check of 0 to 255, Text(n) TEXT with a check of its
// length, Memo TEXT, Double REAL, Date/Time "DATETIME REAL" (the day count with the day's
// fraction). Keys are named PrimaryKey; the other indexes carry the table's name and the
// index's (SQLite names indexes database-wide): "Pictures_FolderId".

#include "modules/report/KorReportDBComponents.h"
#include "model/OrvelaIntf.h"

#include <QString>

#include <memory>

class QObject;
class TProgress;
class TspSkinData;

class TReportDatabase {
public:
    // Raises the failure of the folder, the file or the connection (the folder is gone
    // again then).
    TReportDatabase();
    ~TReportDatabase();
    TReportDatabase(const TReportDatabase&) = delete;
    TReportDatabase& operator=(const TReportDatabase&) = delete;

    static const char* const FileTitle; // "rdb.mdb"
    // The statements that make the empty database.
    static QString SchemaSql();

    // The folder (with a trailing "/") and the database file; empty once the database is gone.
    const QString& Folder() const { return folder_; }
    QString FileName() const;
    bool IsGone() const { return !connection_; }
    std::shared_ptr<TReportConnection> Connection() const { return connection_; }
    // The dataset every report has (user and table name "PresentationItems"); EReportError
    // once the database is gone.
    TReportDBTable& PresentationItems();

    // Fills the tables from the presentation of the album under the wait cursor and a
    // progress window of the owner in the skin. Only with both an album and a presentation;
    // without them the window only shows and goes. False when the user cancelled: the rows
    // are rolled back and the folder removed. An error keeps the rows written so far and
    // goes on to the caller.
    bool Fill(IOrvelaDatabase* Album, IOrvelaComposition* Composition, QObject* Owner, TspSkinData* Skin);
    // The same with a progress object of the caller's, which gets the caption, the bars
    // and their steps: "Präsentation initialisieren", bar 1 with seven steps and its text,
    // bar 2 with one step per item.
    bool Fill(IOrvelaDatabase* Album, IOrvelaComposition* Composition, TProgress& Progress);

private:
    void Remove();

    QString folder_;
    std::shared_ptr<TReportConnection> connection_;
    std::unique_ptr<TReportDBTable> items_;
};
