#pragma once
// The shell file list's state without a widget: the shown folder and its items in display
// order, the history of earlier folders, the sort column and direction, the texts of each
// row and column by view style, and the type-ahead search. TSkinShellListView owns one,
// hands it the user's actions and shows its rows on demand; tests drive it directly.

#include "controls/shell/ShellFolders.h"
#include "controls/skin/SkinedTreeViews.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// (Sender, Folder, var CanAdd): asked for every enumerated item before it is shown; an item
// refused is freed.
using TAddFolderEvent = std::function<void(QObject* Sender, TShellFolder* Folder, bool& CanAdd)>;
// (Sender, Folder): the folder chosen (none possible for the combo box).
using TFolderClickEvent = std::function<void(QObject* Sender, TShellFolder* Folder)>;
using TShellNotifyEvent = std::function<void(QObject* Sender)>;

// The children of Folder that OnAddFolder accepts (all without a handler), in the order
// listed; the refused ones are freed at once.
std::vector<std::unique_ptr<TShellFolder>> AcceptedShellFolders(const TShellItem& Folder, TShellObjectTypes Types,
                                                                 const TAddFolderEvent& OnAddFolder, QObject* Sender);

struct TShellListColumn {
    QString Caption;
    int Width = -1; // -1: the default width
    bool RightAligned = false;
};
// List style one column, report style five, the icon styles none.
std::vector<TShellListColumn> ShellListColumns(TViewStyle Style);

// Kinds of row searches the control can ask for.
enum TFindItemKind { fiExact, fiPartial, fiOther };

class TShellListState {
public:
    explicit TShellListState(QObject* Sender = nullptr);
    ~TShellListState();
    TShellListState(const TShellListState&) = delete;
    TShellListState& operator=(const TShellListState&) = delete;

    TAddFolderEvent OnAddFolder;
    TShellNotifyEvent OnRootChanged;
    // The rows are about to be replaced (true) and have been (false); the view fetches every
    // row anew afterwards.
    std::function<void(bool Begin)> OnRowsReset;
    // Long work starts (true) and ends (false), also on failure.
    std::function<void(bool Busy)> OnBusy;

    TShellObjectTypes ObjectTypes() const { return objectTypes_; }
    // Refills on a change.
    void SetObjectTypes(TShellObjectTypes Value);
    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle Value) { viewStyle_ = Value; }

    TShellFolder* Root() const { return root_.get(); }
    int Count() const { return int(items_.size()); }
    // Null outside the rows.
    TShellFolder* GetItem(int Index) const;
    const std::vector<std::unique_ptr<TShellFolder>>& History() const { return history_; }
    int SortColumn = 1;
    bool SortDescending = false;
    bool RootLock() const { return rootLock_; }

    // Ignored while OnRootChanged runs; pushes the current root onto the history.
    void SetRoot(const TShellItem& Pidl);
    void SetRootSpecial(TShellSpecialFolder Id);
    void SetRootPath(const QString& Path);
    QString GetRootPath() const;
    bool CanGoBack() const { return !history_.empty(); }
    void GoBack();
    void ClearHistory() { history_.clear(); }
    void GoUp();
    void Refill();

    // Column 0 name, 1 size, 2 type, 3 date, 4 attributes; the same column again turns the
    // direction round.
    void ColumnClick(int Column);
    // Creates "New folder" (or the next free number) in the root and refills; the new row.
    int CreateNewFolder();
    // Asks, moves the row's item to the trash and refills; false when declined. A refused
    // move raises and leaves the rows as they are.
    bool DeleteItem(int Row);
    // Renames the row's item when the text is new; raises "Error renaming".
    void RenameItem(int Row, const QString& NewName);

    int ColumnCount() const;
    // Column 0 the caption; in report style 1 size, 2 type, 3 date, 4 attributes.
    QString RowText(int Row, int Column) const;
    // The large icon in icon style, else the small one.
    int RowImage(int Row) const;
    // The first row from Start on (and with Wrap before Start) whose name is Text (fiExact)
    // or begins with it (fiPartial), ignoring case; -1 when none or for other kinds.
    int FindItem(const QString& Text, int Start, TFindItemKind Kind, bool Wrap) const;

    // "1.234 KB" (the user's separators); empty for -1; 1 to 1023 bytes give 1 KB.
    static QString SizeText(int64_t Size);
    // "d/m/yyyy hh:nn" with the user's separators; empty when there is no date.
    static QString DateText(TDateTime Date);

private:
    void Sort();
    void RootChanged();

    QObject* sender_;
    TShellObjectTypes objectTypes_ = ShellObjectBit(otFolders) | ShellObjectBit(otNonFolders) |
                                     ShellObjectBit(otIncludeHidden);
    TViewStyle viewStyle_ = vsReport;
    std::unique_ptr<TShellFolder> root_;
    std::vector<std::unique_ptr<TShellFolder>> items_;
    std::vector<std::unique_ptr<TShellFolder>> history_;
    bool rootLock_ = false;
};
