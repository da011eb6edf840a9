#pragma once
// The skinned controls that browse the shell namespace for the file and folder dialogs: the
// bar of special-folder buttons, the folder tree (which can offer disc burners as targets),
// the file list (rows fetched on demand) and the drop-down of the folder hierarchy. Each
// holds TShellFolder objects and hands them to its owner through events.

#include "controls/shell/ShellFolders.h"
#include "controls/shell/ShellListState.h"
#include "controls/skin/NewSkinedControls.h"
#include "controls/skin/SkinedTreeViews.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QPersistentModelIndex>
#include <QPointer>

#include <memory>
#include <vector>

class QListView;
class QTreeView;
class TShellListModel;
class TShellInnerTreeView;
class TShellInnerListView;

// ---------------------------------------------------------------------------------------
// Special-folder buttons

class TSkinShellButtonsBar : public TXspSkinButtonsBar {
    Q_OBJECT
public:
    explicit TSkinShellButtonsBar(QWidget* Parent = nullptr);
    ~TSkinShellButtonsBar() override;

    // Images 0 to 4 stand for the five buttons; none: the shared large icons.
    TXImageList* CustomIcons() const;
    void SetCustomIcons(TXImageList* Value);
    TFolderClickEvent OnFolderClick;

    // "Last used", "Desktop", "My Documents", "My Computer", "My Network Places".
    void Fill();
    int FolderCount() const { return int(folders_.size()); }
    TShellFolder* Folder(int Index) const;

private:
    QPointer<QObject> customIcons_;
    std::vector<std::unique_ptr<TShellFolder>> folders_;
};

// ---------------------------------------------------------------------------------------
// Folder tree

// What the folder tree needs of a disc burner: its devices and their names.
class IShellTreeBurner {
public:
    virtual ~IShellTreeBurner() = default;
    virtual int GetDeviceCount() = 0;
    virtual QString GetDeviceName(int Index) = 0;
};

extern const char* const SBurnCDDVD; // "Burn CD/DVD"
extern const char* const SDummy;     // "Dummy"

class TSkinShellTreeView : public TXspSkinTreeView {
    Q_OBJECT
public:
    explicit TSkinShellTreeView(QWidget* Parent = nullptr);
    ~TSkinShellTreeView() override;

    TShellObjectTypes ObjectTypes() const { return objectTypes_; }
    // Takes effect at the next fill.
    void SetObjectTypes(TShellObjectTypes Value) { objectTypes_ = Value; }
    TAddFolderEvent OnAddFolder;
    // A label edit ended, whether or not it changed anything.
    TTreeNodeEvent OnEndEdit;

    // Not owned; the owner detaches it before it goes. Root lines show while one is attached.
    IShellTreeBurner* Burner() const { return burner_; }
    void SetBurner(IShellTreeBurner* Value);
    int DiscImageIndex() const { return discImage_; }

    void Refill(bool OnlySelected);
    TShellFolder* GetSelectedFolder() const;
    QString GetSelectedPath() const;
    // Selects the folder by walking down from the desktop; empty or none: the desktop.
    void SetSelectedPath(const QString& Path);
    void SelectPidl(TShellItem Pidl);
    void CreateNewFolder();
    void DeleteSelected();

    // The node's folder (none for the placeholder child).
    static TShellFolder* NodeFolder(QTreeWidgetItem* Node);
    static bool IsPlaceholder(const QTreeWidgetItem* Node);
    // Replaces the placeholder child by the folder's children.
    void FillNode(QTreeWidgetItem* Node);

    using TXspSkinTreeView::edit;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
    void commitData(QWidget* Editor) override;
    void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;

private:
    void AddChildNodes(QTreeWidgetItem* Node);
    void RefillChildren(QTreeWidgetItem* Node);
    void FillFromScratch();
    QTreeWidgetItem* AddNode(QTreeWidgetItem* Parent, std::unique_ptr<TShellFolder> Folder, int Image);
    QTreeWidgetItem* ChildNamed(QTreeWidgetItem* Node, const QString& Name) const;
    void Report(const std::function<void()>& Action);

    TShellObjectTypes objectTypes_ = ShellObjectBit(otFolders) | ShellObjectBit(otIncludeHidden);
    IShellTreeBurner* burner_ = nullptr;
    int discImage_ = -1;
    QPersistentModelIndex edited_;
};

// ---------------------------------------------------------------------------------------
// File list

class TSkinShellListView : public QFrame, public TXSkinClient {
    Q_OBJECT
public:
    explicit TSkinShellListView(QWidget* Parent = nullptr);
    ~TSkinShellListView() override;

    TShellListState& State() { return state_; }
    TAddFolderEvent OnAddFolder;
    TShellNotifyEvent OnRootChanged;
    // A double click that does not open a folder (the file dialog accepts a file with it).
    TShellNotifyEvent OnDblClick;

    TShellObjectTypes ObjectTypes() const { return state_.ObjectTypes(); }
    void SetObjectTypes(TShellObjectTypes Value) { state_.SetObjectTypes(Value); }
    TViewStyle ViewStyle() const { return state_.ViewStyle(); }
    void SetViewStyle(TViewStyle Value);

    TShellFolder* Root() const { return state_.Root(); }
    void SetRoot(const TShellItem& Pidl) { state_.SetRoot(Pidl); }
    void SetRootSpecial(TShellSpecialFolder Id) { state_.SetRootSpecial(Id); }
    void SetRootPath(const QString& Path) { state_.SetRootPath(Path); }
    QString GetRootPath() const { return state_.GetRootPath(); }
    bool CanGoBack() const { return state_.CanGoBack(); }
    void GoBack() { state_.GoBack(); }
    void ClearHistory() { state_.ClearHistory(); }
    void GoUp() { state_.GoUp(); }
    void Refresh() { state_.Refill(); }
    void CreateNewFolder();
    void DeleteSelected();
    TShellFolder* GetItem(int Index) const { return state_.GetItem(Index); }
    TShellFolder* GetSelectedFolder() const;
    int SelectedRow() const;
    void SelectRow(int Row);

    // The view the current style shows (a table in report style, else an item list).
    QAbstractItemView* CurrentView() const;
    QTreeView* ReportView() const;
    QListView* ItemsView() const;

    // Selects the first row from the current one on whose name begins with Search.
    void KeyboardSearch(const QString& Search);
    // Used by the inner views.
    bool HandleKey(QKeyEvent* Event);
    void TypeAhead(const QString& Typed);
    bool HandleDoubleClick(const QModelIndex& Index);

private:
    void BuildColumns();
    void OpenRow(int Row);
    void Report(const std::function<void()>& Action);

    TShellListState state_;
    TShellListModel* model_;
    TShellInnerTreeView* report_;
    TShellInnerListView* items_;
    QString typed_;
    QElapsedTimer typedClock_;
};

// ---------------------------------------------------------------------------------------
// Folder hierarchy

class TSkinShellComboBox : public QComboBox, public TXSkinClient {
    Q_OBJECT
public:
    explicit TSkinShellComboBox(QWidget* Parent = nullptr);
    ~TSkinShellComboBox() override;

    TFolderClickEvent OnFolderClick;

    // The form has set the control up: the items are built now. Until then the control
    // counts as being loaded and SetFolder is ignored.
    void Loaded();
    bool IsLoading() const { return loading_; }
    void SetFolder(TShellFolder* Folder);
    const TShellItem& CurrentPidl() const { return currentPidl_; }
    bool Rebuilding() const { return rebuilding_; }
    void Rebuild();
    // The item object of an entry (none outside the list).
    TShellFolder* Folder(int Index) const;
    int ItemHeight() const;

    // The small icon at the left plus Indent, the name 4 pixels right of it, both centred
    // vertically, the text without background.
    static void DrawShellItem(QPainter* Canvas, const QRect& Rect, TShellFolder* Folder, int Indent);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void InsertFolder(int Position, std::unique_ptr<TShellFolder> Folder);
    int InsertChildren(int Position, TShellFolder* Parent, int Level);
    void SelectCurrent();

    std::vector<std::unique_ptr<TShellFolder>> folders_;
    TShellItem currentPidl_;
    bool loading_ = true;
    bool rebuilding_ = false;
};
