#pragma once
// The folder dialog ("Select Folder"): the shell folder tree, which can offer the drives of a
// disc burner as targets, a path field that follows the tree and takes a typed folder, a
// button that creates a folder, and the rules a caller sets: one required folder name, a
// folder that must be empty, or a question before a folder that is not. The last folder is
// remembered per application title and caption.

#include "controls/dialogs/OwnSkin.h"
#include "controls/shell/ShellControls.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>

class QLineEdit;

// A burner whose drives the dialog offers: the tree's view of it, and the drive the user
// chose (-1: none).
class IDirectoryDialogBurner : public IShellTreeBurner {
public:
    virtual void SelectDevice(int Index) = 0;
};

class TKorBurner;

// A disc burner's drives as the dialog offers them: the names the burner reports; choosing a
// drive selects it in the burner.
class TBurnerTargets : public IDirectoryDialogBurner {
public:
    explicit TBurnerTargets(TKorBurner* Burner) : burner_(Burner) {}
    int GetDeviceCount() override;
    QString GetDeviceName(int Index) override;
    void SelectDevice(int Index) override;

private:
    TKorBurner* burner_;
};

// Option bits.
constexpr uint8_t sdoAskNotEmpty = 0x1;  // asks before a folder that is not empty is used
constexpr uint8_t sdoDemandEmpty = 0x2;  // refuses a folder that is not empty

extern const char* const SSelectEmptyFolder; // "Select an empty folder or create a new one."
extern const char* const SFolderNotEmpty;    // "The selected folder is not empty. Delete anyway?"

class TSkinedDirectoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSkinedDirectoryDialog(QWidget* Owner = nullptr);
    ~TSkinedDirectoryDialog() override;

    // The selected folder's path; a typed existing folder (absolute, or under "~") is what
    // OK takes (other typed text disables OK), and Return in it is OK.
    QLineEdit* txtFolder;
    TXspSkinButton* btnCreateFolder;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinPanel* pnDirectories;
    TSkinShellTreeView* trvDirectories;
    TspSkinData* spSkinData;

    TXImageList* ButtonImages = nullptr;
    TXImageList* MessageImages = nullptr;
    QString RequiredFolder;
    QString Folder;
    uint8_t Options = 0;

    void SetSkinData(TspSkinData* Skin);
    void SetButtonImages(TXImageList* List);
    IDirectoryDialogBurner* GetBurner() const { return burner_; }
    void SetBurner(IDirectoryDialogBurner* Burner);
    void UpdateButtons();
    void btnOkClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    void FormShow();
    // The path field names another folder than the tree's (typed text that may name none).
    bool FieldDiffers() const;
    // The existing folder the path field names while it differs from the tree, else none.
    QString TypedFolder() const;
    void SelectionChanged();
    std::unique_ptr<TspSkinData> ownSkin_;
    IDirectoryDialogBurner* burner_ = nullptr;
    bool shown_ = false;
    bool loading_ = true;
};

// True exactly when closed with OK; then Folder is the chosen folder (empty for a burner
// drive, which is selected in the burner).
bool ExecuteDirectoryDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages, TXImageList* MessageImages,
                            const QString& Title, QString& Folder, uint8_t Options, const QString& RequiredFolder,
                            IDirectoryDialogBurner* Burner);
