#pragma once
// The "Read photos" form over TImportAssistantLogic: a button bar with four pages.

#include "app/import/ImportAssistant.h"
#include "controls/skin/NewSkinedControls.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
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

private:
    void ShowSources();
    void ShowTree(uint8_t Kind);
    TImportAssistantLogic logic_;
    bool loading_ = false;
};
