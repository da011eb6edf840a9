#pragma once
// The detail search "Search Pictures": the criteria tree with the activity of every
// criterion and the saved searches of the album, the category trees with their
// "[Not Assigned]" nodes, formats, file size, dimensions, date and words, copied from and
// into search options by one pair of functions. TSearchLogic holds all state and needs no
// shown window; TSearchDlg is the thin form over it.

#include "model/OrvelaIntf.h"
#include "platform/rtl/SysUtils.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QStackedWidget;
class QListWidget;
class QListWidgetItem;
class QSpinBox;
class QLineEdit;
class QCheckBox;
class QRadioButton;
class QPushButton;
class QLabel;

// Criteria tree data of saved searches: this base plus the saved search's id.
inline constexpr int SavedSearchBase = 61440;
// The largest size in KB whose byte count still fits the search options.
inline constexpr int MaxSearchSizeKB = 2097151;

// Display text of a date: the locale's short date, with the time when it has one.
QString SearchDateText(TDateTime Value);
// Reads a date (and time) written as SearchDateText writes it; raises EConvertError.
TDateTime SearchDateFromText(const QString& Text);
// Words of a search line: double blanks reduced from the end backwards, cut at blanks,
// empty pieces dropped.
QStringList SplitSearchWords(const QString& Text);

class TSearchLogic {
public:
    TSearchLogic();
    ~TSearchLogic();
    TSearchLogic(const TSearchLogic&) = delete;
    TSearchLogic& operator=(const TSearchLogic&) = delete;

    ComPtr<IOrvelaDatabase> Database;
    ComPtr<IOrvelaSearchOptions> InitialOptions;
    bool Loading = false;
    bool Modified = false;

    // Criterion codes in the order they are stored.
    static const std::vector<int>& CriterionCodes();
    static QString CriterionText(int Code);

    // Trees (owned here; the form places them).
    std::unique_ptr<QTreeWidget> trvCriteria;
    // By kind: 0 folders, 1 themes, 2 routes, 3 projects.
    std::unique_ptr<QTreeWidget> CategoryTrees[4];
    static int CodeOfKind(uint8_t Kind);

    // Control values.
    struct TCheckItem {
        QString Text;
        int Object = 0; // codec index or field index
        bool Checked = false;
    };
    std::vector<TCheckItem> Formats; // sorted by text
    std::vector<TCheckItem> Fields;
    bool TagsAll = false;
    int SizeFrom = 0, SizeTo = 0; // KB
    int DimHorzFrom = 0, DimHorzTo = 0, DimVertFrom = 0, DimVertTo = 0;
    int Orientation = orAny; // 1, 16 or 17
    QString DateFrom, DateTo;
    QString Words;
    bool CaseSensitive = false;
    bool AllWords = false;

    // Form hooks: the control values changed (refill the controls), the shown panel changed.
    std::function<void()> OnValuesChanged;
    std::function<void()> OnStateChanged;

    // Showing: trees, formats, fields, the initial or cleared criteria.
    void FormShow();
    void BuildCriteriaTree();
    void LoadSearchOptions(IOrvelaSearchOptions* Options);
    // Raises EConvertError for an invalid date (InvalidDateField then names 1 "from" or 2 "to").
    void StoreSearchOptions(IOrvelaSearchOptions* Options);
    int InvalidDateField = 0;

    // Activity of a criterion (its panel's tag).
    bool Active(int Code) const;
    void SetActive(int Code, bool Value);
    // The criteria node's check box (criterion nodes only switch activity).
    void CriteriaChecked(QTreeWidgetItem* Node, bool Checked);
    // Any change in a criterion's panel.
    void MarkCriterionUsed(int Code);

    // Setters the form calls for the controls; false when a size is refused.
    bool SetSize(bool From, int KB);
    void SetDim(int Which, int Value); // 0 horz from, 1 horz to, 2 vert from, 3 vert to
    void SetOrientation(int Value);
    void SetDateText(bool From, const QString& Text);
    // Leaving a date field: true when the text is empty or valid (then normalised).
    bool DateExit(bool From, QString* Error = nullptr);
    void SetFormatChecked(int Index, bool Value);
    void SetAllFormats(bool Value);
    void SetFieldChecked(int Index, bool Value);
    void SetAllFields(bool Value);
    void SetWords(const QString& Text);
    void SetTagsAll(bool Value);
    void SetCaseSensitive(bool Value);
    void SetAllWords(bool Value);

    // Category trees: a node's check box and the context menu.
    void CategoryChecked(uint8_t Kind, QTreeWidgetItem* Node, bool Checked);
    void CategoryMenu(uint8_t Kind, QTreeWidgetItem* PopupNode, bool Select, bool SubItems);

    // Selection in the criteria tree: the code of the shown panel (0 = pnDefault).
    void SelectNode(QTreeWidgetItem* Node);
    int ShownPanel() const { return shownPanel_; }
    QTreeWidgetItem* CriterionNode(int Code) const;
    QTreeWidgetItem* SavedSearchNode(int Id) const;
    // Data of the selected node; 0 without selection.
    int SelectedData() const;

    // Button states.
    bool SearchEnabled() const;
    bool SaveEnabled() const;
    bool ResetEnabled() const { return Modified; }
    bool SavedButtonsVisible() const { return SelectedData() >= SavedSearchBase; }

    // "Search" and "Cancel": 0 while a name was being edited (the edit ends, the dialog
    // stays), else 1 after storing into the program's search options, or 2.
    int SearchClicked();
    int CancelClicked();
    // Saved searches.
    QString FreeSavedSearchName();
    ComPtr<IOrvelaSearchOptions> SaveSearch();
    bool BeginEdit(QTreeWidgetItem* Node);
    bool Editing() const { return editNode_ != nullptr; }
    QString EditText;
    void EndEdit(bool Accept);
    void LoadSaved();
    void DeleteSaved();
    void Refresh() { BuildCriteriaTree(); }
    void ResetAll();

private:
    void Changed();
    void Values();
    void ExpandNode(uint8_t Kind, QTreeWidgetItem* Node);
    QTreeWidgetItem* LocateId(uint8_t Kind, int Id);
    ComPtr<IOrvelaSearchOptions> FindSaved(int Id);
    std::map<int, int> activity_;
    int shownPanel_ = 0;
    QTreeWidgetItem* editNode_ = nullptr;
    bool building_ = false;
};

class TSearchDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSearchDlg(QWidget* Owner = nullptr);
    TSearchLogic Logic;

    void FormShow();
    // Copies the logic's values into the controls.
    void ShowValues();
    void ShowState();

    QStackedWidget* panels;
    std::map<int, QWidget*> Panels; // by code; 0 = pnDefault
    QListWidget* lstFormats;
    QListWidget* lstPropsFields;
    QCheckBox* chkTagsAll;
    QSpinBox* txtSizeFrom;
    QSpinBox* txtSizeTo;
    QSpinBox* txtDim[4];
    QRadioButton* rbDimOrientBoth;
    QRadioButton* rbDimOrientLandscape;
    QRadioButton* rbDimOrientPortrait;
    QLineEdit* txtDateFrom;
    QLineEdit* txtDateTo;
    QPushButton* btnDateFrom;
    QPushButton* btnDateTo;
    QLineEdit* txtPropsWords;
    QCheckBox* chkPropsCaseSensitive;
    QCheckBox* chkPropsAllWords;
    QPushButton* btnSearch;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QPushButton* btnSaveSearch;
    QPushButton* btnReset;
    QPushButton* btnSavedLoad;
    QPushButton* btnSavedDelete;

protected:
    void showEvent(QShowEvent* Event) override;
    void reject() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Search();
    void StartEdit();
    QLineEdit* NameEditor() const;
    void AskDate(bool From);
    bool shown_ = false;
    bool updating_ = false;
};
