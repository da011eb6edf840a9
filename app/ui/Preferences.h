#pragma once
// The program preferences: designs with a preview on a skin object of its own, general
// behaviour, confirmations, default folders and the picture cache's memory budget.
// Nothing changes in the settings until "OK", which writes them in one save.

#include <QDialog>

#include <memory>
#include <vector>

class IAlbumRefresh;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTreeWidget;
class TMainForm;
class TspSkinData;
class TUserSettings;

class TMemorySettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMemorySettingsDlg(QWidget* Owner);
    void SetValue(int Percent);
    int Value() const;
    QSlider* sliMemory;
    QLabel* txtMemory;
};

class TOptionsDlg : public QDialog {
    Q_OBJECT
public:
    TOptionsDlg(QWidget* Owner, TUserSettings& Settings, int StartPage);
    ~TOptionsDlg() override;

    bool FDesignChanged = false;
    bool FQualityChanged = false;

    void ShowPage(int Tag);
    int CurrentPage() const;
    void UpdatePreview();
    void UpdateButtons();
    // Writes everything inside one settings update bracket.
    void btnOkClick();
    bool PreviewShown() const;

    QListWidget* btnbarKategorie;
    QWidget* pages[5];
    QRadioButton* rbDesignsOrvelina;
    QRadioButton* rbDesignsIntern;
    QRadioButton* rbDesignsExtern;
    QListWidget* lstDesignsDesigns;
    QLineEdit* txtDesignsFilename;
    QWidget* pnDesignsPreview;
    QCheckBox* chkCommonOpenLast;
    QCheckBox* chkCommonAutoRotate;
    QCheckBox* chkCommonRotateOriginal;
    QSpinBox* txtCommonRecent;
    QSpinBox* txtCommonUndo;
    QSpinBox* txtCommonBak;
    QRadioButton* rbCommonQualityNormal;
    QRadioButton* rbCommonQualityHigh;
    QComboBox* cbCommonUpdates;
    QLabel* lblCommonLastUpdate;
    QCheckBox* chkConfirmSave;
    QCheckBox* chkConfirmLeave;
    QCheckBox* chkConfirmDelete;
    QCheckBox* chkConfirmSerie;
    QTreeWidget* lvPaths;
    QPushButton* btnPathsChange;
    QPushButton* btnPathsDefault;
    QLabel* txtMemoryUsage;
    QPushButton* btnOk;
    std::unique_ptr<TspSkinData> dskPreviewSkinData;

private:
    void FormShow();
    void DesignClicked();
    void SetRowFolder(int Row, const QString& Folder);
    TUserSettings& settings_;
    int FStartPage;
    bool initialising_ = true;
    QWidget* previewForm_ = nullptr;
};

// What the preferences change in the running program; the main window is one.
class IPreferencesTarget {
public:
    virtual ~IPreferencesTarget() = default;
    virtual void ShowWaitWindow() = 0;
    virtual void HideWaitWindow() = 0;
    virtual std::vector<IAlbumRefresh*> AlbumWindows() = 0;
    virtual void LoadDesign() = 0;
    virtual void ApplyViewSettings() = 0;
    virtual void Repaint() = 0;
    virtual void SetMemoryPercentage(int Percent) = 0;
};

// After "OK", under the wait window: a new design is loaded inside every album window's
// reload bracket, which ends also when the loading fails; then the view quality, a
// repaint and the picture cache's budget.
void ApplyPreferences(IPreferencesTarget& Target, bool DesignChanged, bool QualityChanged, int MemoryPercent);

// Opens the preferences on a page (0 designs, 1 common) and applies what changed to the
// running program. True after "OK".
bool ShowPreferences(TMainForm* Form, int StartPage);
