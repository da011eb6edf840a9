#pragma once
// The keyword editor: suggests the album's known keywords while the user types and edits
// the keyword list of the selected pictures. TEditKeywordsLogic holds the lists and the
// enabled states; TEditKeywordsDlg shows them.

#include "controls/skin/NewSkinedControls.h"
#include "model/OrvelaIntf.h"

#include <QDialog>
#include <QLineEdit>

#include <vector>

class TEditKeywordsLogic {
public:
    bool ShowReplace = false;
    bool Replace = false;
    // Every keyword of the album, sorted, each once regardless of case.
    std::vector<QString> KnownKeywords;
    QString NewText;
    std::vector<QString> Suggestions;
    // The edited list, sorted; SelectedIndex -1 when nothing is selected.
    std::vector<QString> Selected;
    int SelectedIndex = -1;

    void ReadKnownKeywords(IOrvelaDatabase* Database);
    void SetKnownKeywords(const QStringList& Keywords);
    // The user typed: new suggestions for Text followed by "*".
    void SetNewText(const QString& Text);
    // A click on a suggestion copies it without new suggestions.
    void ChooseSuggestion(int Index);
    void SetSelectedKeywords(const QStringList& Keywords);
    bool AddEnabled() const { return !NewText.trimmed().isEmpty(); }
    bool DeleteEnabled() const { return SelectedIndex >= 0 && SelectedIndex < int(Selected.size()); }
    void Add();
    void DeleteSelected();
};

class TEditKeywordsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEditKeywordsDlg(QWidget* Owner = nullptr, TspSkinData* Skin = nullptr);
    TEditKeywordsLogic& Logic() { return logic_; }
    // Shows the logic's state (FormShow: hides the replace box when not wanted).
    void FormShow();
    void btnAddClick();
    void btnDeleteClick();
    void btnOkClick();
    // Enter adds while the new-keyword field or the suggestions have the focus.
    void UpdateDefaultButton();

    QLineEdit* txtNewKeyword;
    TXspSkinListBox* lstNewKeywords;
    TXspSkinButton* btnAdd;
    TXspSkinButton* btnDelete;
    TXspSkinListBox* lstSelected;
    TXspSkinCheckRadioBox* chkReplace;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowSuggestions();
    void ShowSelected();
    void UpdateButtons();
    TEditKeywordsLogic logic_;
    bool loading_ = false;
};

// Edits Keywords; on OK replaces them and sets AddToCurrent to the opposite of the replace
// box. Returns true on OK.
bool ExecuteEditKeywordsDlg(QWidget* Owner, IOrvelaDatabase* Database, IOrvelaStringList* Keywords,
                            bool ShowReplace, bool& AddToCurrent);
