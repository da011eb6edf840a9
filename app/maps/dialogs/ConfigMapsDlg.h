#pragma once
// "Organize Maps": every map the user can reach in one tree (global maps, album maps,
// project maps) with adding, editing, deleting, the first global map, the order of a
// project's maps and a project's shared view. TConfigMapsLogic holds the commands and
// their states over the form's tree; TConfigMapsDlg is the form.

#include "model/KartivaMapIntf.h"

#include <QDialog>

class IMapEntry;
class QCheckBox;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
struct TCategoryNodeData;

extern const char* const SNoRightsForProcess; // "You do not have the required rights for this process."

class TConfigMapsLogic {
public:
    explicit TConfigMapsLogic(QTreeWidget* Tree) : tree_(Tree) {}

    IOrvelaDatabase* Database = nullptr;
    int ProjectId = -1;
    ComPtr<IMapEntry> CurrentEntry;

    // Command states, set by UpdateButtons.
    bool DeleteEnabled = false;
    bool EditEnabled = false;
    bool DefaultVisible = false;
    bool DefaultEnabled = false;
    bool ProjectControlsVisible = false;
    bool UpEnabled = false;
    bool DownEnabled = false;
    bool SameBounding = false;
    std::function<void()> OnChanged;

    // Raises the refusal for a server album without the rights.
    void Show();
    void RebuildMapTree();
    void SelectionChanged();
    void UpdateButtons();
    void Add();
    void Edit();
    void Delete();
    void SetDefault();
    // The box was clicked to Checked.
    void SameBoundingClicked(bool Checked);
    void MoveUp();
    void MoveDown();
    void Expanding(QTreeWidgetItem* Node);

    QTreeWidgetItem* Selected() const;
    // The reader of a map node; none for a map that cannot be opened.
    static TMapConfigReader* NodeReader(QTreeWidgetItem* Node);

private:
    ComPtr<IOrvelaProject> Project(int Id) const;
    int SelectedProjectId() const;
    bool Writable(const TCategoryNodeData* Data) const;
    void SaveGlobalMapOrder();
    void Move(bool Up);
    QTreeWidget* tree_;
    bool settingBox_ = false;
};

class TConfigMapsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TConfigMapsDlg(QWidget* Owner = nullptr);
    ~TConfigMapsDlg() override;
    // The form's showing: raises the refusal.
    void Prepare();
    void Refresh();

    QTreeWidget* trvMaps;
    TConfigMapsLogic logic;
    QPushButton* btnLoad;
    QPushButton* btnEdit;
    QPushButton* btnDelete;
    QPushButton* btnGlobalDefault;
    QToolButton* btnPrjUp;
    QToolButton* btnPrjDown;
    QCheckBox* chkPrjSameBounding;
    QPushButton* btnClose;

private:
    void Run(const std::function<void()>& Command);
    bool refreshing_ = false;
};
