#pragma once
// "Contact Print": an index sheet of the album window's selected pictures, a fixed number
// of square cells per line with optional title, file name and date under each picture, a
// heading and a footer with the date and the page number. TContactPrint holds the state
// and does the work; the form TIndexPrintDlg shows it.

#include "app/dialogs/PrintForm.h"

class TContactPrint : public TPrintLogic {
public:
    TContactPrint();

    TContactCaptions Captions;
    int PerLine = 1;
    // The texts' family: what "Arial" resolves to here.
    QString FontFamily;
    TContactLayout Layout;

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

class TIndexPrintDlg : public TPrintForm {
    Q_OBJECT
public:
    explicit TIndexPrintDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);

    TContactPrint Logic;

    TXspSkinCheckRadioBox* chkTitle;
    TXspSkinCheckRadioBox* chkFilename;
    TXspSkinCheckRadioBox* chkDate;
    TXspSkinSpinEdit* spImageCount;

protected:
    void PrinterSettingsDone(bool Confirmed) override;
};
