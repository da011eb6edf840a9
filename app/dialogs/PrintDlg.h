#pragma once
// "Print: Single Pictures": the album window's selected pictures in a photo format,
// several copies each, packed onto the printer's pages with a second arrangement of
// turned pictures in the space the main grid leaves, a live preview of each page, and the
// print with a progress window. TPicturePrint holds the state and does the work; the form
// TPrintDlg shows it.

#include "app/dialogs/PrintForm.h"

class TPicturePrint : public TPrintLogic {
public:
    TPicturePrint();

    int FormatId = 2; // "10 x 15 Papierfoto (102 x 152)"
    double WidthMm = 152.4;
    double HeightMm = 101.6;
    int Copies = 1;
    bool OnePerPage = false;
    TSinglePageOptions PageOptions;
    TSinglePrintLayout Layout;

    // A format from the table sets the size (and locks it); "Custom format" keeps it.
    void SetFormat(int Id);
    bool SizeEditable() const { return FormatId == PhotoFormatCustom; }

    void ComputeLayout() override;
    int PageCount() const override { return Layout.PageCount; }
    QString Message() const override { return Layout.Message; }
    int PageWidth() const override { return Layout.Page.Width; }
    int PageHeight() const override { return Layout.Page.Height; }

protected:
    void DrawPreviewPage(TKorCanvas& Canvas) override;
    int CellsPerPage() const override { return Layout.PerPage; }
    bool DrawPrinterPage(TKorCanvas& Canvas, int Page, const TCellDrawn& CellDrawn) override;
};

class TPrintDlg : public TPrintForm {
    Q_OBJECT
public:
    explicit TPrintDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);

    TPicturePrint Logic;

    TXspSkinComboBox* cbFormat;
    TXspSkinStdLabel* lblWidth;
    TXspSkinSpinEdit* spWidth;
    TXspSkinStdLabel* lblHeight;
    TXspSkinSpinEdit* spHeight;
    TXspSkinSpinEdit* spImageCount;
    TXspSkinCheckRadioBox* chkOneImagePerPage;
    TXspSkinCheckRadioBox* chkAdjust;
    TXspSkinCheckRadioBox* chkBorder;

protected:
    void FillControls() override;
    void LayoutDone() override;
    void PrinterSettingsDone(bool Confirmed) override;
};
