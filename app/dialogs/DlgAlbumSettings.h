#pragma once
// "Photoalbum Preferences": the album's title and description, where new pictures are
// stored by the kind of medium they come from, how thumbnails are made and which category
// trees the album uses. The album is locked while the dialog is open; OK writes everything
// as one undo step "Properties".

#include "app/dialogs/ThumbFormatCascade.h"
#include "controls/skin/NewSkinedControls.h"
#include "model/OrvelaIntf.h"

#include <QDialog>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

// Bit of the capability mask: the album has its own picture folder (local albums).
inline constexpr int dcAlbumFolder = 0x40;

class TAlbumSettingsLogic {
public:
    explicit TAlbumSettingsLogic(IOrvelaDatabase* Album);
    ~TAlbumSettingsLogic();

    ComPtr<IOrvelaDatabase> Album;
    // The undo log the writes are grouped in (the program's by default).
    ComPtr<IOrvelaUndo> Undo;
    bool CategoriesChanged = false;

    // The bar's items and the page each shows: 0 Common, 1 Destinations, 2 Thumbnails,
    // 3 Categories; without the album folder capability there is no Destinations item.
    QStringList Items;
    std::vector<int> ItemPages;
    int CurrentPage = 0;
    void ChooseItem(int Item);
    int ItemOfPage(int Page) const;

    QString Title, Description, FileName, AlbumType, AlbumFolder;
    bool HasStorage = false;
    std::array<int, 3> PicPos{}; // PicPos_Fixed, PicPos_Removable, PicPos_Remote: 0 album folder, 1 original place
    double ThumbSize = 20;
    TThumbFormatCascade Thumbs;
    bool HighQuality = false;
    std::array<bool, 4> Use{}; // UseTags, UseFolders, UseRoutes, UseProjects
    bool ReadOnly = false;
    bool Locked() const { return locked_; }

    // Locks the album and reads its values.
    void FormShow();
    // True when the dialog closes with OK; false keeps it open (the message was shown).
    // A failing write ends the undo and update brackets and passes the error on.
    bool OkClick();
    // Unlocks the album (once), whichever way the dialog closes.
    void FormClose();

    static const std::array<const char*, 4> UseOptions;
    static const std::array<const char*, 3> PicPosOptions;

private:
    bool locked_ = false;
};

class TAlbumSettingsDlg : public QDialog {
    Q_OBJECT
public:
    TAlbumSettingsDlg(QWidget* Owner, IOrvelaDatabase* Album);
    ~TAlbumSettingsDlg() override;

    TAlbumSettingsLogic Logic;

    TXspSkinButtonsBar* btnbarKategorie;
    QStackedWidget* Pages;
    TXspSkinPanel* pnCommon;
    TXspSkinPanel* pnStorage;
    TXspSkinPanel* pnThumbs;
    TXspSkinPanel* pnCategories;
    QLineEdit* txtCommonTitle;
    QPlainTextEdit* txtCommonDescription;
    QLabel* lblFileName;
    QLabel* lblAlbumType;
    QLabel* lblFolder;
    std::array<QRadioButton*, 3> rbStorageDestA{}; // "In album folder"
    std::array<QRadioButton*, 3> rbStorageDestB{}; // "In original location"
    QSpinBox* txtThumbsSize;
    TXspSkinComboBox* cbThumbsFormat;
    TXspSkinComboBox* cbThumbsBits;
    TXspSkinComboBox* cbThumbsCompr;
    TXspSkinCheckRadioBox* chkThumbsHighQuality;
    TXspSkinCheckRadioBox* chkCatTags;
    TXspSkinCheckRadioBox* chkCatFolders;
    TXspSkinCheckRadioBox* chkCatRoutes;
    TXspSkinCheckRadioBox* chkCatProjects;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    void FormShow();
    void ShowPage(int Page);
    // Copies the controls into the logic and runs OK (closing on success).
    void OkClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    void ReadControls();
    std::unique_ptr<TCascadeCombos> combos_;
    bool shown_ = false;
};

// Shows the dialog modally; true on OK, with CategoriesChanged copied out.
bool ExecuteAlbumSettingsDialog(QWidget* Owner, IOrvelaDatabase* Album, bool& CategoriesChanged);
