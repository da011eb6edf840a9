#pragma once
// The report dialog's window: a thin skinned form over TDlgGeneralConfig, with the button
// bar of its two pages, the template tabs with their lists and the buttons.

#include "controls/skin/NewSkinedControls.h"
#include "controls/skin/SkinedTreeViews.h"
#include "modules/report/GeneralConfig.h"

#include <QDialog>

#include <memory>
#include <vector>

class TXImageList;

class TDlgGeneralConfigForm : public QDialog {
    Q_OBJECT
public:
    // Skin is copied; the lists show icon 24 of Small and Large, the bar 132 and 133 of Large.
    TDlgGeneralConfigForm(QWidget* Owner, TspSkinData* Skin, TXImageList* Small, TXImageList* Large,
                          TDlgGeneralConfig& Logic);
    ~TDlgGeneralConfigForm() override;

    TDlgGeneralConfig& Logic() const { return logic_; }
    TspSkinData* SkinData() const { return skin_.get(); }

    TXspSkinButtonsBar* sbbOptions;
    TXspSkinPanel* pnTemplateSettings;
    TXspSkinPageControl* pcReportTemplates;
    TXspSkinListView* lvDefaultTemplates;
    TXspSkinStdLabel* lblSelection;
    TXspSkinButton* btnNew;
    TXspSkinButton* btnBrowse;
    TXspSkinButton* btnEdit;
    TXspSkinPanel* pnOutputSettings;
    TXspSkinButton* btnPreview;
    TXspSkinButton* btnPrint;
    TXspSkinButton* btnSave;
    TXspSkinButton* btnOrder;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

    // The list of a tab (0: the default list).
    TXspSkinListView* List(int Tab) const;
    // The window follows the logic: tabs, lists, selection, page, buttons.
    void Refresh();

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    void RebuildTabs();

    TDlgGeneralConfig& logic_;
    std::unique_ptr<TspSkinData> skin_;
    TXImageList* small_;
    TXImageList* large_;
    std::vector<TXspSkinListView*> lists_;
    bool refreshing_ = false;
    bool shown_ = false;
};
