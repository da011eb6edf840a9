/*
 * Keeps the choices for printing single pictures, turns them into a page layout and draws that
 * layout's pages. A control's handler writes its value into Logic and calls UpdateLayout, which
 * runs ComputeLayout and then LayoutDone, so the fields show what the layout settled on. Preview
 * and printer draw from the same Layout through one function, with their own scale and origin. A
 * layout therefore has to be computed before a page is drawn.
 */
#include "app/dialogs/PrintDlg.h"

#include <QGridLayout>
#include <QGroupBox>

// ---- the state ------------------------------------------------------------------------

TPicturePrint::TPicturePrint() = default;

void TPicturePrint::SetFormat(int Id)
{
    FormatId = Id;
    if (Id == PhotoFormatCustom)
        return;
    // The table holds tenths of a millimetre: 1524 becomes 152.4. An id the table lacks keeps the
    // old size, yet the size fields stay locked because FormatId is already set.
    if (const TPhoto* photo = FindPhotoFormat(Id)) {
        WidthMm = photo->Width / 10.0;
        HeightMm = photo->Height / 10.0;
    }
}

void TPicturePrint::ComputeLayout()
{
    TSinglePrintOptions options;
    options.FormatId = FormatId;
    options.WidthMm = WidthMm;
    options.HeightMm = HeightMm;
    options.PictureCount = Pictures.Count();
    options.Copies = Copies;
    options.OnePerPage = OnePerPage;
    Layout = ComputeSinglePrintLayout(CurrentPrintPage(), options);
    // For the whole page the layout derives the size from the printable area; it is copied back so
    // that LayoutDone can show it.
    if (FormatId == PhotoFormatWholePage && Layout.Page.Installed) {
        WidthMm = Layout.WidthMm;
        HeightMm = Layout.HeightMm;
    }
    // A new layout brings its own page, 1 or, without a printer or a fitting cell, 0, so changing
    // an option leaves the page that was being viewed.
    CurrentPage = Layout.CurrentPage;
}

void TPicturePrint::DrawPreviewPage(TKorCanvas& Canvas)
{
    // The page picture shows the whole sheet: the printable area starts at the margins.
    const TGPPointF origin{float(Layout.Page.OffsetLeft), float(Layout.Page.OffsetTop)};
    DrawSinglePrintPage(Canvas, Layout, CurrentPage, Scale(), origin, false, Pictures, PageOptions);
}

bool TPicturePrint::DrawPrinterPage(TKorCanvas& Canvas, int Page, const TCellDrawn& CellDrawn)
{
    // The layout is already in printer pixels and its cells count from the printable area's
    // corner, hence scale 1 and no margin offset.
    return DrawSinglePrintPage(Canvas, Layout, Page, 1, TGPPointF{0, 0}, true, Pictures, PageOptions, CellDrawn);
}

// ---- the form -------------------------------------------------------------------------

TPrintDlg::TPrintDlg(QWidget* Owner, TspSkinData* Skin)
    : TPrintForm(Owner, Skin, Logic, tr("Print: Single Pictures"), 61, false)
{
    setObjectName(QStringLiteral("PrintDlg"));
    auto* format = new QGroupBox(tr("Format"), this);
    cbFormat = new TXspSkinComboBox(format);
    cbFormat->setObjectName(QStringLiteral("cbFormat"));
    cbFormat->SetSkinData(skin_);
    cbFormat->Loaded();
    spWidth = PrintFormSpin(format, "spWidth", 1, 2378, 1, skin_);
    spHeight = PrintFormSpin(format, "spHeight", 1, 2378, 1, skin_);
    spImageCount = PrintFormSpin(format, "spImageCount", 1, 65536, 0, skin_);
    spImageCount->SetValue(1);
    lblWidth = PrintFormLabel(format, "lblWidth", tr("Width"), skin_);
    lblHeight = PrintFormLabel(format, "lblHeight", tr("Height"), skin_);
    chkOneImagePerPage = PrintFormCheck(format, "chkOneImagePerPage", tr("One picture per page"), skin_);
    chkAdjust = PrintFormCheck(format, "chkAdjust", tr("Adjust to picture size"), skin_);
    chkBorder = PrintFormCheck(format, "chkBorder", tr("Print border"), skin_);
    auto* grid = new QGridLayout(format);
    grid->addWidget(PrintFormLabel(format, "lblFormat", tr("Format:"), skin_), 0, 0);
    grid->addWidget(cbFormat, 0, 1, 1, 2);
    grid->addWidget(lblWidth, 1, 0);
    grid->addWidget(spWidth, 1, 1);
    grid->addWidget(PrintFormLabel(format, "lblWidthUnit", tr("mm"), skin_), 1, 2);
    grid->addWidget(lblHeight, 2, 0);
    grid->addWidget(spHeight, 2, 1);
    grid->addWidget(PrintFormLabel(format, "lblHeightUnit", tr("mm"), skin_), 2, 2);
    grid->addWidget(PrintFormLabel(format, "lblImageCount", tr("Copies per picture:"), skin_), 3, 0);
    grid->addWidget(spImageCount, 3, 1);
    grid->addWidget(chkOneImagePerPage, 4, 0, 1, 3);
    grid->addWidget(chkAdjust, 5, 0, 1, 3);
    grid->addWidget(chkBorder, 6, 0, 1, 3);
    SetOptions(format);

    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] {
        if (loading_)
            return;
        Logic.SetFormat(cbFormat->currentData().toInt());
        UpdateLayout();
    });
    auto sizeChanged = [this] {
        // LayoutDone sets the width field before the height field. In a fixed format this return
        // keeps the height still standing in its field from overwriting the one just taken from
        // the table.
        if (loading_ || !Logic.SizeEditable())
            return;
        Logic.WidthMm = spWidth->value();
        Logic.HeightMm = spHeight->value();
        UpdateLayout();
    };
    connect(spWidth, &QDoubleSpinBox::valueChanged, this, sizeChanged);
    connect(spHeight, &QDoubleSpinBox::valueChanged, this, sizeChanged);
    connect(spImageCount, &QDoubleSpinBox::valueChanged, this, [this](double Value) {
        Logic.Copies = int(Value);
        UpdateLayout();
    });
    auto option = [this](TXspSkinCheckRadioBox* Box, bool& Value) {
        // Value refers to a member of Logic, which lives in the form itself, so the reference
        // stays valid as long as the connection does.
        connect(Box, &QCheckBox::toggled, this, [this, &Value](bool On) {
            Value = On;
            UpdateLayout();
        });
    };
    option(chkOneImagePerPage, Logic.OnePerPage);
    option(chkAdjust, Logic.PageOptions.Adjust);
    option(chkBorder, Logic.PageOptions.Border);
}

void TPrintDlg::FillControls()
{
    FillPhotoFormatList(cbFormat);
    cbFormat->setCurrentIndex(2);
    // The index handler returns while loading_ is set, so the format has to be passed on here. The
    // id comes from the entry's data, not from its position.
    Logic.SetFormat(cbFormat->currentData().toInt());
}

// Runs while UpdateLayout holds its guard, so a value change signalled from here cannot start a
// second layout.
void TPrintDlg::LayoutDone()
{
    // The size fields show the format's size (the printable area for "Whole page").
    spWidth->SetValue(Logic.WidthMm);
    spHeight->SetValue(Logic.HeightMm);
    for (QWidget* w : std::initializer_list<QWidget*>{spWidth, spHeight, lblWidth, lblHeight})
        w->setEnabled(Logic.SizeEditable());
}

void TPrintDlg::PrinterSettingsDone(bool Confirmed)
{
    if (!Confirmed)
        return;
    // The confirmed settings can change the page, so the panel is read again before the layout is
    // recomputed.
    FillPrinterPart();
    UpdateLayout();
}
