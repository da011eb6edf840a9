#pragma once
// The backup dialog: destination folder and file name, the volume size, compression and
// the backup mode. TBackupDlgLogic decides (control states, the path, the overwrite
// question, the volume size); TBackupDlg is the skinned form over it.

#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QGroupBox;
class QLineEdit;
class QRadioButton;

struct TBackupSizeEntry {
    const char* Text;
    int64_t Kilobytes; // 0: no volume limit
};
extern const TBackupSizeEntry BackupSizeEntries[8];

extern const char* const SNoDestinationFolder; // "No destination folder selected"
extern const char* const SFileExistsOverwrite; // "File already exists. Overwrite?"

class TBackupDlgLogic {
public:
    // The folder label: the chosen folder, or the text that none is chosen.
    QString FolderLabel() const;
    const QString& Folder() const { return folder_; }
    void SetFolder(const QString& Folder) { folder_ = Folder; }
    // File name, size list, "Compress" and OK: enabled exactly when the label names an
    // existing folder.
    bool ControlsEnabled() const;
    // Select...: the folder dialog; true when a folder was chosen.
    bool SelectFolder();
    // OK: the path (".ovb" added to a name without extension); an existing file is
    // overwritten only after Yes, which deletes its whole set. False: the dialog stays.
    bool Accept();

    QString FileName = QStringLiteral("backup.ovb");
    int SizeIndex = 0;
    bool Compress = false;
    uint8_t Mode = 1;

    // After Accept.
    const QString& Path() const { return path_; }
    int64_t VolumeSize() const;

private:
    QString folder_;
    QString path_;
};

class TBackupDlg : public QDialog {
    Q_OBJECT
public:
    TBackupDlg(QWidget* Owner, TspSkinData* Skin, TBackupDlgLogic& Logic);
    ~TBackupDlg() override;

    TBackupDlgLogic& Logic() const { return logic_; }

    QGroupBox* gbDestination;
    TXspSkinStdLabel* lblDestinationFolder;
    TXspSkinStdLabel* lblFolder;
    TXspSkinButton* btnSelect;
    TXspSkinStdLabel* lblFileName;
    QLineEdit* edtFileName;
    TXspSkinStdLabel* lblFileSize;
    TXspSkinComboBox* cbFileSize;
    TXspSkinCheckRadioBox* chkCompress;
    TXspSkinPanel* pnBackupType;
    QRadioButton* rbFull;
    TXspSkinStdLabel* lblFull;
    QRadioButton* rbIncremental;
    TXspSkinStdLabel* lblIncremental;
    QRadioButton* rbDifferential;
    TXspSkinStdLabel* lblDifferential;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    void UpdateControls();
    void btnSelectClick();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FormShow();

    TBackupDlgLogic& logic_;
    std::unique_ptr<TspSkinData> skin_;
    bool shown_ = false;
};
