#pragma once
// The rotate dialog: a free angle with a live preview. TRotateLogic keeps the angle, the
// method and the two preview pictures; TRotateDlg shows them.

#include "common/graphics/KorGraphics.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QWidget>

#include <memory>

class TRotateLogic {
public:
    float Angle = 0;
    int Method = 2; // bicubic

    // The preview base: the picture as shown (filters included) fitted into ClientSize.
    void SetGraphic(TKorGraphic* Graphic, QSize ClientSize);
    TKorGraphic* Target() const { return target_; }
    // Rotates a fresh copy of the base by Angle.
    void SetAngle(float Value);
    TKorGraphic* Preview() const { return rotated_.get(); }
    // Where the rotated preview is drawn: the largest centred rectangle of its proportions.
    QRect PreviewRect(QSize ClientSize) const;
    static QRect FitInto(QSize Picture, QSize Client);
    // OK: mrOK after rotating, mrCancel for an angle of 0, mrNone without a target.
    int Commit();

private:
    TKorGraphic* target_ = nullptr;
    std::unique_ptr<TKorGraphic> base_;
    std::unique_ptr<TKorGraphic> rotated_;
};

class TRotatePreview : public QWidget {
public:
    TRotatePreview(TRotateLogic& Logic, QWidget* Parent) : QWidget(Parent), logic_(Logic) {}

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TRotateLogic& logic_;
};

class TRotateDlg : public QDialog {
    Q_OBJECT
public:
    explicit TRotateDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);
    void SetGraphic(TKorGraphic* Graphic);
    TRotateLogic& Logic() { return logic_; }
    void btnCommitClick();
    int ModalResult() const { return modalResult_; }

    TRotatePreview* imgPreview;
    TXspSkinSpinEdit* ebAngle;
    TXspSkinComboBox* cbInterpolate;
    TXspSkinButton* btnCommit;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

private:
    TRotateLogic logic_;
    int modalResult_ = 0;
};
