/*
 * Supplies the default steps of an export: StartPage keeps the page and its index, which stay
 * readable until Finish clears them.
 */
#include "platform/report/ReportExport.h"

namespace platform::report {

ExportFilter::~ExportFilter() = default;

bool ExportFilter::ShowModal() { return true; }

void ExportFilter::StartPage(const PreparedPage& page, int index)
{
    page_ = &page;
    pageIndex_ = index;
}

void ExportFilter::FinishPage(const PreparedPage&, int) {}

void ExportFilter::Finish()
{
    page_ = nullptr;
    pageIndex_ = -1;
}

} // namespace platform::report
