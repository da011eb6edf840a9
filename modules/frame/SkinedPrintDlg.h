#pragma once
// The print dialog of the presentation modules, in the host's design: the printer with its
// status, the print range, copies and collation, and, with a page renderer, a preview of
// one page on the paper of the chosen printer with page navigation. The form is a thin
// view over TPrintDialogLogic.

#include "controls/skin/NewSkinedControls.h"
#include "modules/frame/PrintDlgLogic.h"

#include <QDialog>

#include <memory>

class QGroupBox;
class QLineEdit;
class QRadioButton;
class TXImageList;

class TDlgSkinedPrint : public QDialog {
    Q_OBJECT
public:
    TDlgSkinedPrint(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages, const QString& Caption,
                    TPrintDialogLogic& Logic);
    ~TDlgSkinedPrint() override;

    TPrintDialogLogic& Logic() const { return logic_; }

    QGroupBox* gbPrinter;
    TXspSkinComboBox* cbPrinter;
    TXspSkinButton* btnPrinterSettings;
    TXspSkinStdLabel* lblStatus;
    TXspSkinStdLabel* lblType;
    TXspSkinStdLabel* lblLocation;
    TXspSkinStdLabel* lblComment;
    QGroupBox* gbRange;
    QRadioButton* rbAll;
    QRadioButton* rbCurrentPage;
    QRadioButton* rbSelection;
    QRadioButton* rbPages;
    QLineEdit* ebPages;
    TXspSkinStdLabel* lblPagesNote;
    QGroupBox* gbCopies;
    TXspSkinSpinEdit* seCopies;
    TXspSkinCheckRadioBox* chkCollate;
    TXspSkinPanel* pnPrintPreview;
    TXspSkinStdLabel* lblPages;
    TXspSkinButton* btnFirstPage;
    TXspSkinButton* btnPrevPage;
    TXspSkinButton* btnNextPage;
    TXspSkinButton* btnLastPage;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;

    // The rectangle of the preview group the page is drawn in.
    QRectF PreviewArea() const;
    // The first activation: the printers, the current one's texts, the preview.
    void Activate();
    void FillPrinterPart();
    void UpdateNavigation();
    // On OK: the range kind (and the page text with "Seiten:"), copies and collation.
    void TakeChoices();

protected:
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void PaintPreview();
    QRadioButton* RangeButton(int Kind) const;

    TPrintDialogLogic& logic_;
    std::unique_ptr<TspSkinData> skin_;
    bool shown_ = false;
    bool activated_ = false;
    bool loading_ = false;
};

// Creates, shows and frees the dialog. Without an installed printer NoPrinterText shows in
// an error box and the answer is false. On OK (true) RangeKind, PageText (for "Seiten:"),
// Copies, Collate and SettingsChanged are written; PageText is cleared at once, the others
// stay untouched when the dialog is cancelled. RangeOptions are the pro... bits.
bool ExecutePrintDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages, TXImageList* MessageImages,
                        const QString& Caption, int RangeOptions, int& RangeKind, QString& PageText, int& Copies,
                        bool& Collate, bool& SettingsChanged, int PageCount, bool Preview,
                        const TPageRenderEvent& Renderer,
                        const QString& NoPrinterText = QString::fromLatin1(SNoPrinterInstalled));
