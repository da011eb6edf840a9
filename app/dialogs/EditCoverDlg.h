#pragma once
// "Properties" of a presentation (its name and description) and "Cover Properties" of a
// cover page: logic classes with thin forms over them.

#include "app/dialogs/PresentationEditServices.h"
#include "common/presentation/CoverConfig.h"

#include <QDialog>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

inline constexpr int CoverConfigKey = -1;

class TEditCompositionLogic {
public:
    TEditCompositionLogic(IOrvelaDatabase* Album, IOrvelaComposition* Composition);
    ~TEditCompositionLogic();

    // Locks a writable album's presentation and reads the texts.
    void Show();
    bool ReadOnly() const { return readOnly_; }
    bool OkEnabled() const { return !Name.isEmpty(); }
    // Stores the texts (an empty one as Null) on a writable album.
    void Ok();
    // Unlocks what Show locked; runs once.
    void Close();

    QString Name;
    QString Description;

private:
    ComPtr<IOrvelaDatabase> album_;
    ComPtr<IOrvelaComposition> composition_;
    bool readOnly_ = false;
    bool locked_ = false;
};

class TEditCompositionDlg : public QDialog {
    Q_OBJECT
public:
    TEditCompositionDlg(TEditCompositionLogic& Logic, QWidget* Owner = nullptr);

    QWidget* pnEigenschaften;
    QLineEdit* txtEigenName;
    QPlainTextEdit* txtEigenDescr;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    void UpdateStates();
    TEditCompositionLogic& logic_;
};

class TEditCoverLogic {
public:
    TEditCoverLogic(IOrvelaDatabase* Album, IOrvelaCompositionItem* Item, TPresentationEditServices& Services);

    void Load();
    bool ReadOnly() const { return readOnly_; }
    TCoverConfig& Config() { return *config_; }

    void SetTitle(const QString& Text);
    void SetDescription(const QString& Text);
    void SelectAudio(const QString& Filter);
    void ClearAudio();
    void SelectPicture(const QString& Filter);
    void ClearPicture();
    void AssignCoords();
    void ClearCoords();
    QString CoordsText() const;
    void Ok();

private:
    ComPtr<IOrvelaDatabase> album_;
    ComPtr<IOrvelaCompositionItem> item_;
    TPresentationEditServices& services_;
    std::unique_ptr<TCoverConfig> config_;
    bool readOnly_ = false;
};

class TEditCoverDlg : public QDialog {
    Q_OBJECT
public:
    TEditCoverDlg(TEditCoverLogic& Logic, QWidget* Owner = nullptr);
    void Refresh();

    QGroupBox* grpCoverContent;
    QLineEdit* txtCoverTitle;
    QPlainTextEdit* txtCoverDescription;
    QLabel* txtCoverAudio;
    QPushButton* btnCoverTon;
    QPushButton* btnCoverTonDel;
    QLabel* txtCoverPicture;
    QPushButton* btnCoverPicture;
    QPushButton* btnCoverPictureDel;
    QLabel* lblCoords;
    QPushButton* btnCoords;
    QPushButton* btnCoordsDel;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    // The file labels are shortened to their laid-out width.
    void showEvent(QShowEvent* Event) override;

private:
    TEditCoverLogic& logic_;
    bool loading_ = false;
};

// The album window's commands; true on OK.
bool ExecuteEditCompositionDlg(IOrvelaDatabase* Album, IOrvelaComposition* Composition, QWidget* Owner);
void ExecuteEditCoverDlg(IOrvelaDatabase* Album, IOrvelaCompositionItem* Item, QWidget* Owner);
