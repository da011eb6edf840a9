#pragma once
// The program chooser: the programs of a TKorOpenWith grouped into last used, recommended
// and other programs, plus "Scan ..." for a program of the user's choice.

#include "app/dialogs/KorOpenWith.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QTreeWidget>

class TDefaultEditorDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDefaultEditorDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);
    void SetOpenWith(TKorOpenWith* List) { list_ = List; }
    // Fills the tree, selecting the program with array index Wanted.
    void FillTree(int Wanted);
    void UpdateOk();
    void btnSearchClick();
    // The chosen program's array index, -1 for a group or nothing.
    int SelectedIndex() const;

    QTreeWidget* tvProgs;
    TXspSkinButton* btnSearch;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TKorOpenWith* list_ = nullptr;
    bool activated_ = false;
};
