#pragma once
// The wizard "Take Pictures Offline": page 0 chooses the pictures and shows what moving
// them needs, page 1 the medium (one of the album's, or a new folder or disc from the
// folder tree with the burner's drives and the image recorder). A form over
// TTakeOfflineLogic.

#include "app/import/TakeOffline.h"
#include "controls/burn/BurnerLib.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TBurnerTargets;
class TSkinShellTreeView;

class TTakeOfflineDlg : public QDialog {
    Q_OBJECT
public:
    // Burner: the image recorder is enabled, no device chosen; null makes one (or none
    // when the burning layer cannot start).
    explicit TTakeOfflineDlg(QWidget* Parent = nullptr, std::unique_ptr<TKorBurner> Burner = nullptr);
    ~TTakeOfflineDlg() override;

    TTakeOfflineLogic Logic;
    TKorBurner* Burner() const { return burner_.get(); }

    QLabel* lblPageDescription;
    QLabel* imgIcon;
    QStackedWidget* pages;
    QRadioButton *rbSelectMarked, *rbSelectAll, *rbSelectManual;
    QPushButton* btnSelectManual;
    QCheckBox* chkSelectRelativeOnly;
    QLabel *lblMemoryHint, *lblMemoryCount, *txtMemoryCount, *lblMemorySize, *txtMemorySize;
    QRadioButton *rbMediumSelect, *rbMediumCreate;
    QListWidget* lstMediumSelect;
    TSkinShellTreeView* trvMediumCreate;
    QPushButton* btnMediumCreateFolder;
    QLabel* lblMediumCreateName;
    QLineEdit* txtMediumCreateName;
    QPushButton *btnBack, *btnNext, *btnCancel, *btnHelp;

    // Takes the inputs set on Logic and fills the controls.
    void FormShow();
    void ShowPage(int Index);
    void UpdateButtons();

    void rbSelectClick();
    void btnSelectManualClick();
    void lstMediumSelectListBoxClick();
    void trvMediumCreateChange();
    void btnMediumCreateFolderClick();
    void trvMediumCreateEndEdit();
    void btnBackClick();
    void btnNextClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowCount();
    void ShowMedia();
    std::unique_ptr<TKorBurner> burner_;
    std::unique_ptr<TBurnerTargets> targets_;
    bool shown_ = false;
    bool loading_ = false;
};

// "Take pictures offline..." of the album window: the wizard over the album and its
// selected pictures, shown modally; true when pictures were taken offline, and then
// SelectionUsed tells whether the selection was the choice.
bool ExecuteTakeOfflineDlg(QWidget* Owner, IOrvelaDatabase* Database, IOrvelaPictures* SelectedPictures,
                           bool& SelectionUsed);
