#pragma once
// The "Read photos" form over TImportAssistantLogic: a button bar with four pages.

#include "app/import/ImportAssistant.h"
#include "controls/skin/NewSkinedControls.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <array>

class TImportAssistentDlg : public QDialog {
    Q_OBJECT
public:
    TImportAssistentDlg(QWidget* Owner, IOrvelaDatabase* Database);
    TImportAssistantLogic& Logic() { return logic_; }
    void FormShow();
    void ShowPage(int Index);
    void btnOKClick();
    void UpdateControls();
    // F2 on a tree, and after "+": the selected category is renamed in place.
    void StartRename(uint8_t Kind, int Node);
    bool Renaming() const { return renaming_.Node >= 0; }
    // The popup menu's entries over Node (-1: over no node, which changes nothing).
    void MarkFromMenu(uint8_t Kind, int Node, bool Value, bool Subtree);
    void OpenKeywordEditor();
    // Enabled while the clipboard holds a picture or file names.
    static bool ClipboardUsable(const QMimeData* Data);

    std::array<TXspSkinButton*, 4> barItems{};
    QStackedWidget* pages;
    QListWidget* lstSources;
    TXspSkinButton* btnPicsFiles;
    TXspSkinButton* btnPicsClipboard;
    TXspSkinButton* btnPicsDelete;
    QTabWidget* pcAssignStruktur;
    struct TAssignTab {
        QWidget* Sheet = nullptr;
        QTreeWidget* Tree = nullptr;
        QListWidget* Allocations = nullptr;
        TXspSkinButton* Add = nullptr;
        TXspSkinButton* Delete = nullptr;
        TXspSkinCheckRadioBox* CreateStructure = nullptr;
    };
    std::array<TAssignTab, 4> assignTabs; // by kind: folder, theme, route, project
    QButtonGroup* titleModes;
    QLineEdit* txtFileTitle;
    QButtonGroup* dateModes;
    QLineEdit* txtFileDate;
    TXspSkinButton* btnFileDate;
    QPlainTextEdit* txtFileDescription;
    QPlainTextEdit* txtFileKeywords;
    TXspSkinButton* btnFileKeywordsEdit;
    QButtonGroup* saveDestinations;
    QComboBox* cbSaveFormat;
    QButtonGroup* formatScope;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;
    QMenu* mnupCategories;
    QMenu* mnuDevices; // filled while the dialog is open, never offered
    QTimer* tmrEnableControls;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowSources();
    void ShowTree(uint8_t Kind);
    // The check icons, the allocation list and the structure box from the logic.
    void ShowChecks(uint8_t Kind);
    QTreeWidgetItem* AddTreeItem(QTreeWidgetItem* Parent, const TAssignPage& Page, int Node,
                                 QTreeWidget* Tree = nullptr);
    void FillDeviceMenu();
    void EndRename(bool Commit);
    QTreeWidgetItem* ItemOf(uint8_t Kind, int Node) const;
    TImportAssistantLogic logic_;
    bool loading_ = false;
    bool checkingDate_ = false;
    struct TRename {
        uint8_t Kind = 0;
        int Node = -1;
        QString Before;
    } renaming_;
    uint8_t menuKind_ = 0;
    int menuNode_ = -1;
};
