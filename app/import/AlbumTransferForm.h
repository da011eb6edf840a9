/*
 * Declares one form used for both directions and two dialog classes that adapt it to the
 * interfaces of the album window. The form owns its logic, and the dialogs answer most calls
 * straight from that logic, so their answers follow the user's latest clicks. Results for the
 * engine go through the run each dialog shares with it.
 */
#pragma once
// The thin forms of the album import and export dialogs over their logic.

#include "app/import/AlbumTransferDlg.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TAlbumTransferForm : public QDialog {
    Q_OBJECT
public:
    TAlbumTransferForm(bool Import, QWidget* Owner = nullptr);

    TAlbumTransferDlgLogic Logic;
    QLabel* txtAlbum;
    QPushButton* btnAlbum;
    QRadioButton* rbFullAlbum;
    // Check for null before use.
    QRadioButton* rbSelectedPics = nullptr; // export only
    QRadioButton* rbSelectedCategories;
    QPushButton* btnSelectedCategories;
    QCheckBox* chkPictures;
    QCheckBox* chkCategories;
    QCheckBox* chkPresentations;
    QCheckBox* chkAlbumMaps;
    QPushButton* btnAlbumMaps;
    QCheckBox* chkProjectMaps;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    // Shows the logic's state in the controls.
    void Refresh();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ItemsClick();
    // Set by the first show, so that Activate does not run again and wipe the user's choices.
    bool activated_ = false;
    // True while Refresh sets the controls; the radio button handlers then do nothing.
    bool refreshing_ = false;
};

// The dialogs as the album window's commands reach them.
class TImportAlbumDialog : public TImportAlbumDlg {
public:
    TImportAlbumDialog(QWidget* Owner, std::shared_ptr<TAlbumTransferRun> Run);
    // On an import the album passed in becomes Own, which is the target here; the source is the
    // one the user chooses.
    void SetSourceDatabase(IOrvelaDatabase* Database) override { Form.Logic.Own = ComPtr<IOrvelaDatabase>(Database); }
    bool Execute() override;
    // Null until the user has chosen an album.
    ComPtr<IOrvelaDatabase> Database() override { return Form.Logic.Other; }
    bool FullAlbum() override { return Form.Logic.Choice == TAlbumTransferDlgLogic::chFull; }
    bool OptionFlag() override { return false; }
    void GetSelection(TAlbumTransferLists& Lists) override;

    TAlbumTransferForm Form;

private:
    std::shared_ptr<TAlbumTransferRun> run_;
};

class TExportAlbumDialog : public TExportAlbumDlg {
public:
    TExportAlbumDialog(QWidget* Owner, std::shared_ptr<TAlbumTransferRun> Run);
    void SetSourceDatabase(IOrvelaDatabase* Database) override;
    bool Execute() override;
    ComPtr<IOrvelaDatabase> Database() override { return Form.Logic.Other; }
    bool FullAlbum() override { return Form.Logic.Choice == TAlbumTransferDlgLogic::chFull; }
    bool SelectedPictures() override { return Form.Logic.Choice == TAlbumTransferDlgLogic::chSelectedPictures; }
    bool OptionFlag() override { return false; }
    void GetSelection(const std::vector<int>* PictureIds, TAlbumTransferLists& Lists) override;

    TAlbumTransferForm Form;

private:
    // Must be the run the engine gets, or the choices made here never reach the copy.
    std::shared_ptr<TAlbumTransferRun> run_;
};
