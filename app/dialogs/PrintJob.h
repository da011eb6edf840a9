#pragma once
// One print job of the print dialogs on the current printer: copies 1, the job title
// "Print", a canvas in device pixels with high-quality bicubic interpolation, and the
// progress window "Print single pictures" with two bars (the pages; the cells of a page)
// and Cancel. A cancel ends the job after the current cell; what was drawn is printed, and
// no further page is started.

#include "app/dialogs/PrintPages.h"

#include <functional>
#include <memory>

class QObject;
class TProgress;
class TspSkinData;

class TPrintJob {
public:
    // Draws one page onto the job's canvas; CellDrawn steps the cells' bar and answers
    // false once the user cancelled. False when the page was not finished.
    using TDrawPage = std::function<bool(TKorCanvas& Canvas, int Page, const TCellDrawn& CellDrawn)>;

    // The job that runs now, if any (one at a time).
    static TPrintJob* Running();
    // Prints pages 1..PageCount; the progress window belongs to Owner. Raises EPrinter
    // when the printer cannot start the job.
    static void Run(int PageCount, int CellsPerPage, const TDrawPage& DrawPage, QObject* Owner, TspSkinData* Skin);

    TProgress* Progress() const { return progress_.get(); }

private:
    TPrintJob() = default;
    std::unique_ptr<TProgress> progress_;
};
