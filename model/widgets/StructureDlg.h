#pragma once
// "Select category": the user picks one node (single selection) or ticks several
// (multiple selection) of the album's category structure: themes, folders, routes,
// projects and the maps of projects, and the virtual categories. The tree is filled by the
// category-tree builders; which nodes may be chosen is the caller's.

#include "controls/skin/NewSkinedControls.h"
#include "controls/skin/SkinedTreeViews.h"
#include "controls/views/CategoryNodes.h"
#include "model/OrvelaIntf.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class IMapController;
class TXImageList;

// Categories: bit 0 folders, 1 themes, 2 routes, 3 projects, 6 maps of projects.
inline constexpr uint8_t ccFolders = 0x01;
inline constexpr uint8_t ccThemes = 0x02;
inline constexpr uint8_t ccRoutes = 0x04;
inline constexpr uint8_t ccProjects = 0x08;
inline constexpr uint8_t ccProjectMaps = 0x40;
// Content options: bit 0 "All pictures", 2 the objects, 3 "[Not Assigned]", 4 "Marked",
// 5 "Search results", 6 "Last read", 7 offline media, 8 "Recycle bin".
inline constexpr uint16_t coAllPictures = 0x001;
inline constexpr uint16_t coObjects = 0x004;
inline constexpr uint16_t coNotAssigned = 0x008;
inline constexpr uint16_t coMarked = 0x010;
inline constexpr uint16_t coSearchResults = 0x020;
inline constexpr uint16_t coLastRead = 0x040;
inline constexpr uint16_t coOfflineMedia = 0x080;
inline constexpr uint16_t coRecycleBin = 0x100;

// In: the nodes to preselect; out (on OK): the chosen nodes as new records.
using TCategorySelection = std::vector<std::unique_ptr<TCategoryNodeData>>;

class TStructureDlg : public QDialog {
    Q_OBJECT
public:
    explicit TStructureDlg(QWidget* Owner = nullptr);
    ~TStructureDlg() override;

    TXspSkinStdLabel* lblCategories;
    TXspSkinPanel* pnCategories;
    TXspSkinTreeView* trvCategories;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;
    TXspSkinCheckRadioBox* chkFix;
    TXspSkinPopupMenu* mnupStruktur;
    QAction* mipSelect;
    QAction* mipDeselect;
    QAction* mipSep1;
    QAction* mipSelectSubs;
    QAction* mipDeselectSubs;
    TspSkinData* dskSkinData; // the form's own skin

    // The dialog state, set before the form shows.
    ComPtr<IOrvelaDatabase> Database;
    uint8_t Categories = 0;
    uint16_t ContentOptions = 0;
    uint16_t AllowedNodeTypes = 0;
    bool ProjectsSelectable = false;
    uint8_t SelectionMode = 0; // 0 single, 1 multiple
    TCategorySelection* Selection = nullptr;

    // Fills the tree (once, when the form first shows).
    void FormShow();
    void UpdateOkButton();
    // What OK does before the form closes.
    void OkClick();
    // The node under the context menu, and its commands.
    void ContextPopup(QTreeWidgetItem* Node) { popupNode_ = Node; }
    void SelectItem(bool Select, bool WithSubItems);
    // Hides the fix box and moves the buttons up into its place.
    void HideFixBox();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void Fill();
    void Mark(QTreeWidgetItem* Node, bool Checked);
    bool Choosable(const TCategoryNodeData& Data) const;

    std::unique_ptr<TspSkinData> ownSkin_;
    ComPtr<IMapController> mapController_;
    QTreeWidgetItem* popupNode_ = nullptr;
    bool filled_ = false;
};

// The look the dialog takes where its caller names none: the program's skin and the icons
// of its category trees. The main window sets them with its design; before, the dialog
// shows unskinned and without icons.
void SetCategoryDialogLook(TspSkinData* SkinData, TXImageList* Images);

bool SelectCategories(TspSkinData* SkinData, const QString& Caption, int HelpContext, TXImageList* Images,
                      uint8_t SelectionMode, IOrvelaDatabase* Database, uint8_t Categories, uint16_t ContentOptions,
                      uint16_t AllowedNodeTypes, TCategorySelection& Selection, bool ProjectsSelectable);
// The same with the box "Fix filter settings", set from Fix and read back into it on OK.
bool SelectCategoriesFixable(TspSkinData* SkinData, const QString& Caption, int HelpContext, TXImageList* Images,
                             uint8_t SelectionMode, IOrvelaDatabase* Database, uint8_t Categories,
                             uint16_t ContentOptions, uint16_t AllowedNodeTypes, TCategorySelection& Selection,
                             bool& Fix, bool ProjectsSelectable);

// How the form is shown: modally unless a test plays the user here (answers the result,
// 1 for OK).
using TStructureDlgRunner = std::function<int(TStructureDlg& Form)>;
TStructureDlgRunner& StructureDlgRunner();
