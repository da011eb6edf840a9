#pragma once
// The base of export filters. Report::Export walks the prepared pages and calls, in this
// order: ShowModal (only when ShowDialog is on), Start, then per page StartPage, ExportObject
// for every view to export (visible ones; printable ones unless ExportNotPrintable is on)
// and FinishPage, and Finish at the end. When a call fails the export ends there without
// Finish and the error goes on to the caller: a filter releases what Start took in its
// destructor.
//
// A filter reads the views it gets (MemoView::WrappedLines, ShapeView::Shape, a module's
// picture) or renders them through View::Draw on a canvas of its own.

#include "platform/report/ReportPages.h"

#include <QString>

namespace platform::report {

class Report;

class ExportFilter {
public:
    virtual ~ExportFilter();
    ExportFilter(const ExportFilter&) = delete;
    ExportFilter& operator=(const ExportFilter&) = delete;

    QString FileName;
    bool ShowDialog = true;   // ask for the filter's options first
    bool ShowProgress = true; // the report's progress events during the export
    bool ExportNotPrintable = false;

    // The description a file dialog shows ("Kor PDF Export").
    virtual QString Description() const = 0;
    // The options dialog of a filter that has one; false cancels the export. A filter
    // without options answers true.
    virtual bool ShowModal();
    // False ends the export before the first page.
    virtual bool Start() = 0;
    // The engine's part keeps the page and its index for the calls that follow.
    virtual void StartPage(const PreparedPage& page, int index);
    virtual void ExportObject(const View& view) = 0;
    virtual void FinishPage(const PreparedPage& page, int index);
    virtual void Finish();

    // The report being exported and the page being written (none outside an export).
    Report* CurrentReport() const { return report_; }
    const PreparedPage* CurrentPage() const { return page_; }
    int CurrentPageIndex() const { return pageIndex_; }

protected:
    ExportFilter() = default;

private:
    friend class Report;
    Report* report_ = nullptr;
    const PreparedPage* page_ = nullptr;
    int pageIndex_ = -1;
};

} // namespace platform::report
