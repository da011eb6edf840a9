/*
 * Runs one print job from start to end, calling DrawPage for each page and moving the two progress
 * bars. The running pointer marks the job and blocks a second one. The local object end closes the
 * document on every way out once printing has begun, including an exception.
 */
#include "app/dialogs/PrintJob.h"

#include "controls/dialogs/Progress.h"
#include "platform/print/Printers.h"

#include <QCoreApplication>

namespace gp = platform::imaging;
namespace pp = platform::print;

namespace {
TPrintJob* running = nullptr;
}

TPrintJob* TPrintJob::Running() { return running; }

void TPrintJob::Run(int PageCount, int CellsPerPage, const TDrawPage& DrawPage, QObject* Owner, TspSkinData* Skin)
{
    if (running)
        return;
    pp::Printer& printer = pp::GetPrinter();
    // The single-picture layout already counts copies as cells; a higher printer count would
    // multiply them.
    printer.SetCopies(1);
    printer.SetTitle(QCoreApplication::translate("PrintJob", "Print"));
    if (!printer.BeginDoc())
        throw EPrinter(QCoreApplication::translate("PrintJob", "The printer could not start the print job."));
    TPrintJob job;
    running = &job;
    struct TEnd {
        TPrintJob& Job;
        ~TEnd()
        {
            // Also after a cancel or a failure: the pages drawn so far are printed.
            pp::GetPrinter().EndDoc();
            Job.progress_.reset();
            running = nullptr;
        }
    } end{job};

    auto canvas = TKorCanvas::CreateFromDC(printer.Canvas());
    canvas->SetPageUnit(gp::UnitPixel);
    canvas->SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
    job.progress_ = TProgress::CreateWithOptions(Owner, Skin, true, QCoreApplication::translate("PrintJob", "Print single pictures"),
                                                 2, PageCount, ProgressBarDescription);
    TProgress& progress = *job.progress_;
    progress.SetBarOptions(2, 0);
    progress.SetMax(2, CellsPerPage);
    const TCellDrawn cellDrawn = [&progress] { return progress.StepIt(2); };
    for (int page = 1; page <= PageCount; ++page) {
        if (progress.GetCancelled())
            break;
        progress.SetDescription(1, PageOfText(page, PageCount));
        // The cell bar starts again for each page.
        progress.SetPosition(2, 0);
        const bool finished = DrawPage(*canvas, page, cellDrawn);
        progress.StepIt(1);
        // After a cancel no further sheet is started, so the job ends without a blank one.
        if (!finished || progress.GetCancelled())
            break;
        // Three pages need two calls, since BeginDoc opens the first.
        if (page < PageCount)
            printer.NewPage();
    }
    // The canvas draws on the printer's device context, so it goes before EndDoc.
    canvas.reset();
}
