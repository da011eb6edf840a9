/*
 * Lays out a contact sheet and draws it, either scaled for the preview or at full size for the
 * printer, and builds the form that edits its options. Each change of an option is written into
 * Logic and followed by UpdateLayout. ComputeLayout fills Layout, which both drawing methods read,
 * so it has to run before either of them.
 */
#include "app/dialogs/IndexPrintDlg.h"

#include "platform/print/Printers.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

// ---- the state ------------------------------------------------------------------------

TContactPrint::TContactPrint() : FontFamily(MatchedFontFamily(QStringLiteral("Arial"))) {}

void TContactPrint::ComputeLayout()
{
    Layout = ComputeContactLayout(CurrentPrintPage(), PerLine, Captions.Count(), Pictures.Count());
    // The layout has the last word on the page number, and DrawPreviewPage draws the page stored
    // here.
    CurrentPage = Layout.CurrentPage;
}

void TContactPrint::DrawPreviewPage(TKorCanvas& Canvas)
{
    // The page picture shows the whole sheet: the content keeps the larger margin all round.
    const TPrintPage& p = Layout.Page;
    DrawContactPage(Canvas, Layout, CurrentPage, Scale(), std::max(p.OffsetTop, p.OffsetBottom),
                    std::max(p.OffsetLeft, p.OffsetRight), false, Pictures, Captions, FontFamily);
}

bool TContactPrint::DrawPrinterPage(TKorCanvas& Canvas, int Page, const TCellDrawn& CellDrawn)
{
    // The printer's coordinates start at the printable area, inside the smaller margins.
    const TPrintPage& p = Layout.Page;
    // Only the difference is needed, as the origin already lies inside the smaller margin. With
    // offsets of 10 above and 25 below, e is 15, and 10 + 15 gives the 25 that the preview uses.
    const int e = std::max(p.OffsetTop, p.OffsetBottom) - std::min(p.OffsetTop, p.OffsetBottom);
    const int f = std::max(p.OffsetLeft, p.OffsetRight) - std::min(p.OffsetLeft, p.OffsetRight);
    return DrawContactPage(Canvas, Layout, Page, 1, e, f, true, Pictures, Captions, FontFamily, CellDrawn);
}

// ---- the form -------------------------------------------------------------------------

TIndexPrintDlg::TIndexPrintDlg(QWidget* Owner, TspSkinData* Skin)
    : TPrintForm(Owner, Skin, Logic, tr("Contact Print"), 91, true)
{
    setObjectName(QStringLiteral("IndexPrintDlg"));
    auto* options = new QWidget(this);
    auto* captions = new QGroupBox(tr("Additional information"), options);
    chkTitle = PrintFormCheck(captions, "chkTitle", tr("Title"), skin_);
    chkFilename = PrintFormCheck(captions, "chkFilename", tr("File name"), skin_);
    chkDate = PrintFormCheck(captions, "chkDate", tr("Picture date"), skin_);
    auto* captionColumn = new QVBoxLayout(captions);
    captionColumn->addWidget(chkTitle);
    captionColumn->addWidget(chkFilename);
    captionColumn->addWidget(chkDate);
    auto* page = new QGroupBox(tr("Page layout"), options);
    spImageCount = PrintFormSpin(page, "spImageCount", 1, 1024, 0, skin_);
    // Matches the initial PerLine of 1 and is set before the signal is connected, so it starts no
    // layout.
    spImageCount->SetValue(1);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->addWidget(PrintFormLabel(page, "lblImageCount", tr("Pictures per line:"), skin_));
    pageRow->addWidget(spImageCount);
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(captions);
    column->addWidget(page);
    SetOptions(options);

    // Value refers to a field of Logic, not to a local of this helper, so the inner lambda can
    // still write through it after the helper has returned.
    auto caption = [this](TXspSkinCheckRadioBox* Box, bool& Value) {
        connect(Box, &QCheckBox::toggled, this, [this, &Value](bool On) {
            Value = On;
            UpdateLayout();
        });
    };
    caption(chkTitle, Logic.Captions.Title);
    caption(chkFilename, Logic.Captions.FileName);
    caption(chkDate, Logic.Captions.Date);
    connect(spImageCount, &QDoubleSpinBox::valueChanged, this, [this](double Value) {
        Logic.PerLine = int(Value);
        UpdateLayout();
    });
}

void TIndexPrintDlg::PrinterSettingsDone(bool)
{
    // Whatever the user chose: the list may have changed meanwhile.
    platform::print::GetPrinter().Refresh();
    // The layout follows last, since a different printer can bring a different page size and
    // margins.
    FillPrinterPart();
    UpdateLayout();
}
