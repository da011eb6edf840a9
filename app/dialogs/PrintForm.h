#pragma once
// The form both print dialogs are built on: its own copy of the caller's skin, the printer
// panel (the list, the settings button and the status, type, location and comment lines),
// the preview panel with its navigation row and page label, and OK, Cancel and Help. The
// dialog's own options sit above the printer panel.

#include "app/dialogs/PrintPreview.h"
#include "controls/dialogs/OwnSkin.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>

TXspSkinStdLabel* PrintFormLabel(QWidget* Parent, const char* Name, const QString& Text, TspSkinData* Skin);
TXspSkinCheckRadioBox* PrintFormCheck(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin);
TXspSkinSpinEdit* PrintFormSpin(QWidget* Parent, const char* Name, double Min, double Max, int Decimals, TspSkinData* Skin);

class TPrintForm : public QDialog {
    Q_OBJECT
public:
    // NameLine: the printer panel starts with a "Name:" line.
    TPrintForm(QWidget* Owner, TspSkinData* Skin, TPrintLogic& Logic, const QString& Caption, int HelpContext,
               bool NameLine);
    ~TPrintForm() override;

    // Inputs from the album window.
    void SetPictures(IOrvelaPictures* Pictures) { logic_.Pictures.SetPictures(Pictures); }
    void SetPictureKind(uint16_t Kind) { logic_.Pictures.SetPictureKind(Kind); }
    void SetThumbnailKind(uint16_t Kind) { logic_.Pictures.SetThumbnailKind(Kind); }

    TXspSkinComboBox* cbPrinter;
    TXspSkinButton* btnPrinterSettings;
    TXspSkinStdLabel* lblStatus;
    TXspSkinStdLabel* lblType;
    TXspSkinStdLabel* lblLocation;
    TXspSkinStdLabel* lblComment;
    TXspSkinPanel* pnPreview;
    TPrintPreviewPane* pbPreview;
    TXspSkinButton* btnFirstItem;
    TXspSkinButton* btnPrevItem;
    TXspSkinButton* btnNextItem;
    TXspSkinButton* btnLastItem;
    TXspSkinStdLabel* lblPages;
    TXspSkinButton* btnPrint;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    // The first activation: the dialog's own controls, the printer part, the layout.
    void Activate();
    // The installed printers with the current one and its texts.
    void FillPrinterPart();
    // The layout, then the buttons and the preview; a request while a layout is being
    // computed refreshes only the buttons and the preview.
    void UpdateLayout();
    void UpdatePreview();
    // OK: prints (or shows the message), then closes with OK.
    void btnPrintClick();

protected:
    // Puts the dialog's own options above the printer panel; call once from the constructor.
    void SetOptions(QWidget* Options);
    // Fills the dialog's controls on the first activation.
    virtual void FillControls() {}
    // After each layout: the controls show what the layout changed.
    virtual void LayoutDone() {}
    // The settings button was used; Confirmed: the user confirmed the dialog.
    virtual void PrinterSettingsDone(bool Confirmed) = 0;

    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

    TspSkinData* skin_;
    // Set while the form fills its controls: their change handlers do nothing.
    bool loading_ = false;

private:
    TPrintLogic& logic_;
    std::unique_ptr<TspSkinData> ownSkin_;
    QLayout* optionsPlace_ = nullptr;
    bool activated_ = false;
    bool layouting_ = false;
};
