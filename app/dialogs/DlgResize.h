#pragma once
// The resize dialog: a new pixel size and/or resolution for one picture. TResizeLogic holds
// the values and the box arithmetic; TResizeDlg shows them.

#include "common/graphics/KorGraphics.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>

#include <functional>

class TResizeLogic {
public:
    enum : int { puPixels = 0, puPercent = 1 };
    enum : int { luInch = 0, luCm = 1, luMm = 2, luPoint = 3, luPica = 4 };
    enum : int { ruPerInch = 0, ruPerCm = 1 };

    int InitialWidth = 1, InitialHeight = 1;
    float InitialResolution = 1;
    double Aspect = 1;
    int NewWidth = 1, NewHeight = 1;
    float NewResolution = 1;

    int PixUnit = puPixels;
    int ImgUnit = luInch;
    int ResUnit = ruPerInch;
    int Method = 2; // bicubic
    bool KeepAspect = true;
    bool Recalculate = true;

    // The engine call OK makes; tests put a refusing one in its place.
    std::function<void(TKorGraphic* Graphic, int Width, int Height)> ResizeGraphic;

    TResizeLogic();
    void SetGraphic(TKorGraphic* Graphic);
    void ResetToInitial();

    static double UnitMetres(int Unit);
    float Resolution() const { return NewResolution > 0 ? NewResolution : 1; }
    // What the boxes show.
    double PixWidthBox() const;
    double PixHeightBox() const;
    double ImgWidthBox() const;
    double ImgHeightBox() const;
    double ResolutionBox() const;
    // What typing into a box does.
    void EditPixWidth(double Value);
    void EditPixHeight(double Value);
    void EditImgWidth(double Value);
    void EditImgHeight(double Value);
    void EditResolution(double Value);
    void SetKeepAspect(bool Value);
    void SetRecalculate(bool Value);
    // OK: the modal result (mrNone keeps the dialog open after the warning).
    int Commit(TKorGraphic* Graphic);
};

class TResizeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TResizeDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);
    void SetGraphic(TKorGraphic* Graphic);
    TResizeLogic& Logic() { return logic_; }
    // Writes the values into the boxes, except the one being typed into.
    void RefreshBoxes(QWidget* Except = nullptr);
    void btnOKClick();
    int ModalResult() const { return modalResult_; }

    TXspSkinPanel* pnPixels;
    TXspSkinSpinEdit* ebPixWidth;
    TXspSkinSpinEdit* ebPixHeight;
    TXspSkinComboBox* cbPix;
    TXspSkinStdLabel* lblPixelUnit;
    TXspSkinPanel* pnImgSize;
    TXspSkinSpinEdit* ebImgWidth;
    TXspSkinSpinEdit* ebImgHeight;
    TXspSkinComboBox* cbImg;
    TXspSkinStdLabel* lblUnit;
    TXspSkinSpinEdit* ebImgResolution;
    TXspSkinComboBox* cbImgResolution;
    TXspSkinComboBox* cbInterpolate;
    TXspSkinCheckRadioBox* chkAspectRatio;
    TXspSkinCheckRadioBox* chkRecalculate;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

private:
    TResizeLogic logic_;
    TKorGraphic* graphic_ = nullptr;
    bool updating_ = false;
    int modalResult_ = 0;
};
