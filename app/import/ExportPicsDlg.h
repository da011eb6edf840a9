#pragma once
// The "Export pictures" dialog: three pages over TExportPicsLogic; OK runs the export.

#include "app/import/ExportPics.h"
#include "controls/burn/BurnerLib.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QWidget;

// The burner of a dialog that writes pictures: the one given or a new one (none when the
// burning layer cannot start), with the image recorder enabled and verifying after writing.
std::unique_ptr<TKorBurner> PrepareDialogBurner(std::unique_ptr<TKorBurner> Burner);

class TExportPicsDlg : public QDialog {
    Q_OBJECT
public:
    // Burner: the image recorder is enabled, no device chosen; null makes one (or none
    // when the burning layer cannot start).
    explicit TExportPicsDlg(QWidget* Parent = nullptr, std::unique_ptr<TKorBurner> Burner = nullptr);
    ~TExportPicsDlg() override;

    TExportPicsLogic Logic;
    ComPtr<IObjectLoader> Loader;
    // What the disc export shows around the run; the burn windows by default.
    TExportBurnSteps BurnSteps;

    // Takes the inputs (Database, SelectedPictures, ImageClassIndex set on Logic) and fills
    // the controls.
    void FormShow(const QString& DefaultFolder);
    void ShowPage(int Index);
    TKorBurner* Burner() const { return burner_.get(); }

    // Controls, named as the form's.
    QPushButton *btnbarSelection, *btnbarSaveOptions, *btnbarGraphicOptions;
    QStackedWidget* pages;
    QLabel* txtSelectDest;
    QPushButton* btnSelectDest;
    QRadioButton *rbSelectAll, *rbSelectMarked, *rbSelectManual;
    QPushButton* btnSelectManual;
    QRadioButton *rbSaveNoFolders, *rbSaveTags, *rbSaveFolders, *rbSaveRoutes, *rbSaveProjects;
    QRadioButton *rbSaveOrgFilename, *rbSaveTitle;
    QCheckBox *chkGraphicScale, *chkGraphicMinSize, *chkGraphicMaxSize;
    QSpinBox *txtGraphicScale, *txtGraphicMinWidth, *txtGraphicMinHeight, *txtGraphicMaxWidth, *txtGraphicMaxHeight;
    QComboBox *cbGraphicFormat, *cbGraphicBits, *cbGraphicCompress;
    QLabel *lblGraphicBits, *lblGraphicCompress;
    QSlider* slGraphicQuality;
    QLabel *lblGraphicQuality, *lblQualityLow, *lblQualityHigh;
    QPushButton *btnHelp, *btnCancel, *btnOk;

    void btnSelectDestClick();
    void btnSelectManualClick();
    void btnOkClick();

private:
    void ReadControls();
    void ShowLogic();
    void UpdateOkButton();
    std::unique_ptr<TKorBurner> burner_;
    bool loading_ = false;
};
