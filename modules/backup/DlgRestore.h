#pragma once
// The restore dialog: the backup file and the overwrite mode. TRestoreDlgLogic decides;
// TRestoreDlg is the skinned form over it.

#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QGroupBox;
class QRadioButton;

extern const char* const SNoBackupFile; // "No backup file selected"

class TRestoreDlgLogic {
public:
    QString FileLabel() const;
    const QString& File() const { return file_; }
    void SetFile(const QString& File) { file_ = File; }
    // OK is enabled exactly when the label names an existing file.
    bool OKEnabled() const;
    // Select...: the open dialog; true when a file was chosen.
    bool SelectFile();

    uint8_t Mode = 1; // 1 overwrite all, 2 if older, 3 nothing

private:
    QString file_;
};

class TRestoreDlg : public QDialog {
    Q_OBJECT
public:
    TRestoreDlg(QWidget* Owner, TspSkinData* Skin, TRestoreDlgLogic& Logic);
    ~TRestoreDlg() override;

    TRestoreDlgLogic& Logic() const { return logic_; }

    QGroupBox* gbBackupFile;
    TXspSkinStdLabel* lblBackupFile;
    TXspSkinStdLabel* lblFile;
    TXspSkinButton* btnSelect;
    QGroupBox* gbRestoreType;
    QRadioButton* rbOverwriteAll;
    QRadioButton* rbOverwriteOlder;
    QRadioButton* rbOverwriteNothing;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    void UpdateControls();
    void btnSelectClick();
    void btnOKClick();

protected:
    bool event(QEvent* Event) override;

private:
    TRestoreDlgLogic& logic_;
    std::unique_ptr<TspSkinData> skin_;
    bool activated_ = false;
};
