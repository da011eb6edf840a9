/*
 * Declares the dialog with its tool held by value and its controls as public raw pointers. A
 * caller passes a picture to SetGraphic, may choose a page, runs the dialog and can then read
 * GetSavePermanently. btnOKClick commits the corrections, while Cancel closes without a commit.
 */
#pragma once
// "Adjust Picture": the form over TImageProcessingTool. It mirrors the tool state in its
// controls, feeds the preview's mouse to the crop and red-eye tools and paints their
// overlay after the preview.

#include "app/dialogs/ImageProcessingTool.h"
#include "controls/skin/NewSkinedControls.h"
#include "controls/views/ImageView.h"

#include <QDialog>
#include <QImage>

#include <array>

class QRadioButton;
class QStackedWidget;

// The red-eye cursor (our own artwork).
QCursor RedEyeCursor();

class TImageProcessingDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImageProcessingDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);
    ~TImageProcessingDlg() override;

    void SetGraphic(TKorGraphic* Graphic);
    void SelectToolPage(uint8_t Index);
    void SetSavePermanently(bool Value);
    bool GetSavePermanently() const;
    // Gives direct access to the live tool. After changing it from outside, call Refresh, or the
    // controls and preview keep showing the old state.
    TImageProcessingTool& Tool() { return tool_; }

    // Recomputes the preview and mirrors the state in the controls.
    void Refresh();
    // Updates the controls only, with the tool's Updating flag raised.
    void RefreshControls();
    void SetViewMode(uint8_t Mode);
    void btnOKClick();

    QFrame* pnPreview;
    // Shows the tool's Work() graphic and reports its mouse events to eventFilter.
    TImageView* Preview;
    QScrollBar* srlPreviewH;
    QScrollBar* srlPreviewV;
    TXspSkinToolBar* tbProperties;
    TXspSkinSpeedButton* btnViewOriginal;
    TXspSkinSpeedButton* btnViewChanged;
    TXspSkinSpeedButton* btnViewBoth;
    std::array<TXspSkinSpeedButton*, 4> ZoomButtons{};
    TXspSkinMenuSpeedButton* tbbAufnahmeZoomSet;
    // Indexed by page, not by position in the bar.
    std::array<TXspSkinSpeedButton*, 7> SectionButtons{};
    QStackedWidget* Pages;
    // One-click
    TXspSkinCheckRadioBox* chkStretchRgb;
    TXspSkinCheckRadioBox* chkStretchLum;
    TXspSkinCheckRadioBox* chkEqualizeRgb;
    TXspSkinCheckRadioBox* chkEqualizeLum;
    TXspSkinCheckRadioBox* chkGenerateGrayscale;
    TXspSkinCheckRadioBox* chkGenerateSepia;
    // Sliders with their percent boxes
    TXspSkinSlider* slBrightness; TXspSkinSpinEdit* ebBrightness;
    TXspSkinSlider* slContrast; TXspSkinSpinEdit* ebContrast;
    TXspSkinSpinEdit* ebGamma;
    TXspSkinSlider* slSaturation; TXspSkinSpinEdit* ebSaturation;
    TXspSkinSlider* slHue; TXspSkinSpinEdit* ebHue;
    TXspSkinSlider* slColorMatchingRed; TXspSkinSpinEdit* ebColorMatchingRed;
    TXspSkinSlider* slColorMatchingGreen; TXspSkinSpinEdit* ebColorMatchingGreen;
    TXspSkinSlider* slColorMatchingBlue; TXspSkinSpinEdit* ebColorMatchingBlue;
    TXspSkinSlider* slSharpBlur;
    // Crop
    TXspSkinSpeedButton* btnCropTool;
    TXspSkinSpeedButton* btnCropMove;
    TXspSkinComboBox* cbRatio;
    QRadioButton* rbPortrait;
    QRadioButton* rbLandscape;
    // Red eyes
    TXspSkinSpeedButton* btnRedEyeTool;
    TXspSkinSpeedButton* btnRedEyeMove;
    TXspSkinListBox* lbxRedEye;
    TXspSkinButton* btnRedEyeDelete;
    TXspSkinSlider* slRedEye; TXspSkinSpinEdit* ebRedEye;
    TXspSkinSlider* slRedEyeLab; TXspSkinSpinEdit* ebRedEyeLab;

    TXspSkinCheckRadioBox* chkPermanent;
    TXspSkinButton* btnDiscard;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    QWidget* BuildPage(int Index, TspSkinData* Skin);
    void PaintOverlay();
    bool ToolActive() const;
    void UpdateCursor(int Zone);

    // Control handlers hold references to fields of this object, so those fields must be changed
    // in place.
    TImageProcessingTool tool_;
    // The preview as last rendered, in widget pixels, for the red-eye hover test. It may be read
    // only while renderedValid_ is true.
    QImage rendered_;
    bool renderedValid_ = false;
    // Set on the first show, when the preview is fitted once.
    bool shown_ = false;
};
