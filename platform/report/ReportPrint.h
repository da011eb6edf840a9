#pragma once
// Printing the prepared pages on the program's printer: a page list, copies with or
// without collation (done here where the device does not do it itself, as the PDF file
// printer does not), the job title, and the report's progress events with Cancel
// (Report::Terminated).

#include <QString>

#include <vector>

namespace platform::print {
class Printer;
}

namespace platform::report {

class Report;

struct PrintOptions {
    QString PageList; // "1,3,5-7"; empty: every page
    int Copies = 1;
    bool Collate = true;
    QString Title; // the job's title
};

// The 0-based page indexes a page list names, in its order, for a report of Count pages
// ("3-" runs to the last page); EReportError naming the part that is no page.
std::vector<int> ParsePageList(const QString& text, int count);

// Prints Report's prepared pages; false when the device could not start or the run was
// cancelled. Each page is drawn at the device's resolution with the paper's corner at the
// page's origin.
bool PrintReport(Report& report, const PrintOptions& options, platform::print::Printer& printer);

} // namespace platform::report
