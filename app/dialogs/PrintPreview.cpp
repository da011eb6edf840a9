/*
 * Carries a print dialog from its current page to the screen or the printer. RenderPreview draws
 * the page into a bitmap, the pane paints that bitmap or a message, and Print hands the pages to
 * the print job; layout and page drawing come from virtual methods. The pane stores only a pointer
 * to the logic and reads it at each paint, so the logic must stay alive while it is shown.
 */
#include "app/dialogs/PrintPreview.h"

#include "controls/dialogs/WaitForm.h"
#include "model/DialogService.h"

#include <QPainter>

QString TPrintLogic::PageLabel() const { return CurrentPage == 0 ? Message() : PageOfText(CurrentPage, PageCount()); }

void TPrintLogic::RenderPreview(int AreaWidth, int AreaHeight)
{
    BeginWaitCursor();
    // The destructor restores the cursor on every way out, also when drawing throws.
    struct TEnd {
        ~TEnd() { EndWaitCursor(); }
    } end;
    scale_ = PreviewScale(AreaWidth, AreaHeight, PageWidth(), PageHeight());
    PreparePreviewPage(pagePicture_, PageWidth(), PageHeight(), scale_);
    auto canvas = TKorCanvas::CreateForGraphic(pagePicture_.get());
    // The bitmap may be the one of the previous page, so its content has to go first.
    canvas->Clear(0xFFFFFFFF);
    canvas->SetInterpolationMode(platform::imaging::InterpolationModeHighQualityBicubic);
    DrawPreviewPage(*canvas);
}

void TPrintLogic::Print(QObject* Owner, TspSkinData* Skin)
{
    if (!PrinterInstalled() || TPrintJob::Running() || PageCount() < 1) {
        GetDialogService().MessageBox(Message(), mdtWarning, mbOK, 0, 0);
        return;
    }
    // The callback captures this, so the logic must exist for as long as the job may call it.
    TPrintJob::Run(PageCount(), CellsPerPage(),
                   [this](TKorCanvas& Canvas, int Page, const TCellDrawn& CellDrawn) {
                       return DrawPrinterPage(Canvas, Page, CellDrawn);
                   },
                   Owner, Skin);
}

TPrintPreviewPane::TPrintPreviewPane(QWidget* Parent) : QWidget(Parent) { setMinimumSize(120, 120); }

void TPrintPreviewPane::Show(const TPrintLogic* Logic, const QFont& MessageFont, const QColor& MessageColor)
{
    logic_ = Logic;
    messageFont_ = MessageFont;
    messageColor_ = MessageColor;
    update();
}

void TPrintPreviewPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!logic_)
        return;
    const QRect area = PreviewArea();
    if (TKorGraphic* page = logic_->PagePicture()) {
        const QSize size(page->GetWidth(), page->GetHeight());
        const QRect target(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
                           size.width(), size.height());
        page->Draw(&painter, target);
        painter.setPen(QColor(190, 190, 190));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline extends one pixel past the rectangle's right and bottom, so moving
        // only the top left corner puts the frame just outside the page on all four sides.
        painter.drawRect(target.adjusted(-1, -1, 0, 0));
    }
    if (logic_->ShowsMessage()) {
        painter.setFont(messageFont_);
        painter.setPen(messageColor_);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, logic_->Message());
    }
}
