#pragma once
// "Organize pictures": assigns the pictures selected in the album window to themes, one
// folder, one route and one project, and creates, renames and deletes categories on the
// way. TOrganizePicsLogic holds the in- and out-values and the four pages; the assignments
// are only handed back (the album window applies them), the category changes act on the
// album at once.

#include "app/dialogs/CategoryOps.h"
#include "app/dialogs/OrganizeTree.h"
#include "controls/skin/NewSkinedControls.h"
#include "controls/skin/SkinedTreeViews.h"
#include "model/OrvelaIntf.h"
#include "model/OrvelaLists.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

class QTabWidget;
class TXImageList;

class TOrganizePicsLogic {
public:
    TOrganizePicsLogic();
    ~TOrganizePicsLogic();

    ComPtr<IOrvelaDatabase> Database;
    uint8_t StartPage = 0; // 0 folders, 1 themes, 2 routes, 3 projects
    ComPtr<TOrvelaIntList> CommonTagIds, PartialTagIds, PartialFolderIds, PartialRouteIds, PartialProjectIds;
    int32_t FolderId = 0, RouteId = 0, ProjectId = 0;
    bool CategoriesChanged = false;
    bool ReadOnly = false;

    // The pages' trees (the form's state trees, or plain trees in tests), by kind.
    void SetTrees(QTreeWidget* Folders, QTreeWidget* Themes, QTreeWidget* Routes, QTreeWidget* Projects);
    TOrganizeTree* Page(uint8_t Kind) const;
    // The page's changed marker, read after OK.
    int PageChanged(uint8_t Kind) const;
    bool PageShown(uint8_t Kind) const { return Kind < 4 && shown_[Kind]; }
    uint8_t ActivePage = ckFolder;
    static QString OptionName(uint8_t Kind);

    void FormShow();
    // Builds the page again from the in-values (nothing when the album does not use it).
    void BuildPage(uint8_t Kind);

    bool NewEnabled(uint8_t Kind) const;
    bool DeleteEnabled(uint8_t Kind) const;
    bool ResetEnabled(uint8_t Kind) const;

    // The new category under the page's selected category (at the top for none or the
    // root); answers its node, selected, for the label editing that follows.
    QTreeWidgetItem* CreateClick(uint8_t Kind);
    // Label editing of a category node: false for the roots. The category is held locked
    // until the edit ends or is cancelled.
    bool BeginRename(uint8_t Kind, QTreeWidgetItem* Node);
    void EndRename(uint8_t Kind, QTreeWidgetItem* Node, const QString& Text);
    void CancelRename();
    bool Renaming() const;
    void DeleteClick(uint8_t Kind);
    void ResetClick(uint8_t Kind);
    // Collects the out-values of the changed pages.
    void OkClick();

    // After every change the buttons depend on.
    std::function<void()> OnUpdateButtons;

private:
    void UpdateButtons();
    std::array<std::unique_ptr<TOrganizeTree>, 4> pages_;
    std::array<bool, 4> shown_{};
    std::array<std::function<QString(const QString&)>, 4> renaming_;
};

class TOrganizePicsDlg : public QDialog {
    Q_OBJECT
public:
    // The trees draw their check boxes from the skin's "checkbox" element.
    explicit TOrganizePicsDlg(QWidget* Owner = nullptr, TXImageList* Images = nullptr, TspSkinData* Skin = nullptr);
    ~TOrganizePicsDlg() override;

    TOrganizePicsLogic Logic;

    TXspSkinPageControl* pcStruktur;
    QWidget* tsTags;
    QWidget* tsFolder;
    QWidget* tsRoute;
    QWidget* tsProject;
    std::array<TXspSkinStateTreeView*, 4> Trees{};      // by kind
    std::array<TXspSkinListBox*, 4> Lists{};            // lbFolder, lbTags, lbRoute, lbProject
    std::array<TXspSkinSpeedButton*, 4> NewButtons{};   // btnAddFolder, btnAddTag, ...
    std::array<TXspSkinSpeedButton*, 4> DeleteButtons{};
    std::array<TXspSkinSpeedButton*, 4> ResetButtons{};
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;
    TXspSkinPopupMenu* mnupStruktur;
    QAction* mipSelect;
    QAction* mipDeselect;
    QAction* mipSelectSubs;
    QAction* mipDeselectSubs;

    void FormShow();
    uint8_t CurrentKind() const;
    void UpdateButtons();
    void RefillList(uint8_t Kind);
    // The context menu for a node of a tree: false when it is not shown.
    bool PreparePopup(uint8_t Kind, QTreeWidgetItem* Node);
    QTreeWidgetItem* PopupNode() const { return popupNode_; }
    // Starts label editing of a node (F2, a new category).
    void StartEdit(uint8_t Kind, QTreeWidgetItem* Node);

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void EditClosed(uint8_t Kind, bool Cancelled);
    QTreeWidgetItem* popupNode_ = nullptr;
    uint8_t popupKind_ = 0;
    QTreeWidgetItem* editing_ = nullptr;
    bool shown_ = false;
};
