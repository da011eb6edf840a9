/*
 * Turns a page list into the sequence of pages to draw and runs the print job over it. PrintReport
 * has ParsePageList resolve the list, sets title and copies before BeginDoc, then draws page by
 * page with a NewPage between two of them. The report counts as printing until the function is
 * left, by whatever way, and its Terminated flag, cleared before the job starts, is how a progress
 * handler stops the run.
 */
#include "platform/report/ReportPrint.h"

#include "platform/print/Printers.h"
#include "platform/report/Report.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace platform::report {

std::vector<int> ParsePageList(const QString& text, int count)
{
    std::vector<int> pages;
    if (text.trimmed().isEmpty()) {
        for (int i = 0; i < count; ++i)
            pages.push_back(i);
        return pages;
    }
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        bool ok = true;
        int from = 0, to = 0;
        const qsizetype dash = part.indexOf(u'-');
        if (dash < 0) {
            from = to = part.toInt(&ok);
        } else {
            bool ok2 = true;
            from = dash == 0 ? 1 : part.left(dash).trimmed().toInt(&ok);
            const QString tail = part.mid(dash + 1).trimmed();
            to = tail.isEmpty() ? count : tail.toInt(&ok2);
            ok = ok && ok2;
        }
        // With 5 pages "3-9" gives the indexes 2, 3, 4 and "8" gives none, without an error. An
        // open end takes count, so "7-" becomes 7 to 5 and is refused.
        if (!ok || from < 1 || to < from)
            throw EReportError(QStringLiteral("\"%1\" is no valid page range").arg(part.left(40)));
        for (int p = from; p <= std::min(to, count); ++p)
            pages.push_back(p - 1);
    }
    return pages;
}

bool PrintReport(Report& report, const PrintOptions& options, platform::print::Printer& printer)
{
    const std::vector<int> pages = ParsePageList(options.PageList, report.PreparedPageCount());
    if (pages.empty())
        return true;
    QPrinter* device = printer.Device();
    if (!device)
        return false;
    const int copies = std::max(1, options.Copies);
    // A device that makes the copies itself gets them, with the collation asked for.
    const bool deviceCopies = copies > 1 && device->supportsMultipleCopies();
    printer.SetTitle(options.Title);
    // Copies are made in one place: 3 set on the device and 3 rounds here would give 9.
    printer.SetCopies(deviceCopies ? copies : 1);
    if (deviceCopies)
        device->setCollateCopies(options.Collate);
    std::vector<int> order;
    const int rounds = deviceCopies ? 1 : copies;
    // Pages 0 and 1 twice give 0, 1, 0, 1 collated and 0, 0, 1, 1 otherwise.
    if (options.Collate || deviceCopies) {
        for (int c = 0; c < rounds; ++c)
            order.insert(order.end(), pages.begin(), pages.end());
    } else {
        for (int page : pages)
            order.insert(order.end(), size_t(rounds), page);
    }
    report.SetPrinting(true);
    struct Done {
        Report& R;
        ~Done() { R.SetPrinting(false); }
    } done{report};
    report.Terminated = false;
    if (!printer.BeginDoc())
        return false;
    if (report.OnProgressStart)
        report.OnProgressStart(ProgressType::Printing);
    const platform::print::PageGeometry geometry = printer.Geometry();
    // Report pixels are 96 to the inch, so a 600 dpi device gives a scale of 6.25.
    const double sx = geometry.PixelsPerInchX / 96.0, sy = geometry.PixelsPerInchY / 96.0;
    bool cancelled = false;
    try {
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0)
                printer.NewPage();
            QPainter* canvas = printer.Canvas();
            report.Prepared().Draw(order[i], *canvas, sx, sy, -geometry.OffsetLeft, -geometry.OffsetTop);
            if (report.OnProgress)
                report.OnProgress(ProgressType::Printing, int(i) + 1);
            // Looked at after the page is drawn, so a cancelled job still ends with a complete
            // page and a regular EndDoc.
            if (report.Terminated) {
                cancelled = true;
                break;
            }
        }
    } catch (...) {
        printer.EndDoc();
        if (report.OnProgressStop)
            report.OnProgressStop(ProgressType::Printing);
        throw;
    }
    printer.EndDoc();
    if (report.OnProgressStop)
        report.OnProgressStop(ProgressType::Printing);
    return !cancelled;
}

} // namespace platform::report
