#pragma once
// The skinned tree view with owner-kept check states, node hints, drag expansion and
// scrolling and a search that also fills lazy branches; the state tree view whose nodes
// carry a three-way check state of their own; the list view with list images.

#include "controls/skin/SkinData.h"

#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

class TXImageList;
class TXSkinClient;

// Node image index of tree and list items (an int; -1 or missing: none).
inline constexpr int ImageIndexRole = Qt::UserRole + 101;
// State index of a state tree node: 1 unchecked, 2 checked, 3 mixed.
inline constexpr int StateIndexRole = Qt::UserRole + 102;

enum TCheckedState { nodeChecked = 0, nodePartial = 1, nodeUnchecked = 2, nodeNone = 3 };
enum TCheckOperation { opSet = 0, opToggle = 1 };

using TGetCheckedStateEvent = std::function<void(QObject* Sender, QTreeWidgetItem* Node, TCheckedState& State)>;
using TSetCheckedStateEvent =
    std::function<void(QObject* Sender, QTreeWidgetItem* Node, TCheckOperation op, TCheckedState& state)>;
using TNodeHintEvent = std::function<void(QObject* Sender, QTreeWidgetItem* Node, QString& hint)>;
using TTreeNodeEvent = std::function<void(QObject* Sender, QTreeWidgetItem* Node)>;
// The owner fills a lazy branch here; AllowExpansion false keeps the node collapsed.
using TTreeExpandingEvent = std::function<void(QObject* Sender, QTreeWidgetItem* Node, bool& AllowExpansion)>;
using TTVStateChangedEvent = std::function<void(QObject* Sender, QTreeWidgetItem* Node)>;

int NodeImageIndex(const QTreeWidgetItem* Node);
void SetNodeImageIndex(QTreeWidgetItem* Node, int Index);

class TXspSkinTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TXspSkinTreeView(QWidget* Parent = nullptr);
    ~TXspSkinTreeView() override;

    void SetSkinData(TspSkinData* Value);
    TspSkinData* SkinData() const { return skinData_; }
    TXImageList* Images() const { return images_; }
    void SetImages(TXImageList* Value);

    TTreeNodeEvent OnCancelEdit;
    TTreeNodeEvent OnChange; // the selection changed (not after SelectNodeSilently)
    TTreeExpandingEvent OnExpanding;
    bool DragAutoExpand = true; // stored only: the node under a drag always expands
    int DragExpandDelay() const { return expandTimer_->interval(); }
    void SetDragExpandDelay(int Value) { expandTimer_->setInterval(Value); }
    bool SimpleCheck = true;
    bool RecursiveCheck = false;
    TGetCheckedStateEvent OnGetCheckedState;
    TSetCheckedStateEvent OnSetCheckedState;
    TNodeHintEvent OnNodeHint;

    QTreeWidgetItem* GetSelectedNode() const { return currentItem(); }
    void SelectNodeSilently(QTreeWidgetItem* Node);
    bool SuppressSelectionChange() const { return suppress_; }
    QTreeWidgetItem* FindFirstNode(const QString& Text);
    QTreeWidgetItem* FindNextNode();

    // The check state the owner reports for a node (nodeNone without the event).
    TCheckedState NodeCheckedState(QTreeWidgetItem* Node) const;
    // Toggles a node as a click or the Space key does.
    void ToggleNode(QTreeWidgetItem* Node, bool Recursive);
    // The square where the node's check box or image is drawn, in viewport co-ordinates.
    QRect NodeImageRect(QTreeWidgetItem* Node) const;
    QImage SkinCheckImage(TCheckedState State) const;
    bool LabelEditing() const { return state() == QAbstractItemView::EditingState; }

    // Drag timers; their work is public so that tests can run it without waiting.
    QTimer* ExpandTimer() const { return expandTimer_; }
    QTimer* ScrollTimer() const { return scrollTimer_; }
    int ScrollDirection() const { return scrollDirection_; } // 0 up, 1 down
    QTreeWidgetItem* DragNode() const { return dragNode_; }
    void ExpandTimerTimer();
    void ScrollTimerTimer();
    // Hints.
    QTimer* HintTimer() const { return hintTimer_; }
    int HintTag() const { return hintTag_; }
    QString PendingHint() const { return hintText_; }
    void HintTimerTimer();

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dragLeaveEvent(QDragLeaveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
    virtual void SkinChanged();

private:
    void SetCheckState(QTreeWidgetItem* Node, TCheckOperation Op, TCheckedState State, bool Recursive);
    bool Visit(QTreeWidgetItem* Node, QTreeWidgetItem*& Found);
    void StopDrag();
    void ScheduleHint(const QString& Text);
    void HideHint();

    QPointer<TspSkinData> skinData_;
    QMetaObject::Connection skinConnection_;
    TXImageList* images_ = nullptr;
    QImage checkedImage_, uncheckedImage_;
    QTimer* expandTimer_;
    QTimer* scrollTimer_;
    QTimer* hintTimer_;
    int scrollDirection_ = 0;
    int hintTag_ = 0;
    QString hintText_;
    QTreeWidgetItem* lastHintNode_ = nullptr;
    QTreeWidgetItem* dragNode_ = nullptr;
    bool suppress_ = false;
    QString searchText_;
    QSet<const QTreeWidgetItem*> visited_;
};

class TXspSkinStateTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TXspSkinStateTreeView(QWidget* Parent = nullptr);

    void SetSkinData(TspSkinData* Value);
    TspSkinData* SkinData() const { return skinData_; }
    TXImageList* Images() const { return images_; }
    void SetImages(TXImageList* Value);

    bool Recursive = false;
    TTVStateChangedEvent OnStateChanged;
    TTreeNodeEvent OnCancelEdit;

    static int StateIndex(const QTreeWidgetItem* Node); // -1 when missing
    static void SetStateIndex(QTreeWidgetItem* Node, int Value);

    void UpdateParentStates();
    void ToggleState(QTreeWidgetItem* Node);
    void SetChildStates(QTreeWidgetItem* Node);
    void UpdateParentState(QTreeWidgetItem* Node);
    void BuildStateImages();
    // The four state images (empty without a skin "checkbox" element).
    const QList<QImage>& StateImages() const { return stateImages_; }
    // Where a node's state image is drawn, in viewport co-ordinates.
    QRect StateImageRect(QTreeWidgetItem* Node) const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;

private:
    QPointer<TspSkinData> skinData_;
    QMetaObject::Connection skinConnection_;
    TXImageList* images_ = nullptr;
    QList<QImage> stateImages_;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TXspSkinListView : public QListWidget {
    Q_OBJECT
public:
    explicit TXspSkinListView(QWidget* Parent = nullptr);
    void SetSkinData(TspSkinData* Value);
    TXImageList* LargeImages = nullptr;
    TXImageList* SmallImages = nullptr;
    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle Value);
    // The list whose images the items show in the current view style.
    TXImageList* CurrentImages() const { return viewStyle_ == vsIcon ? LargeImages : SmallImages; }

private:
    QPointer<TspSkinData> skinData_;
    TViewStyle viewStyle_ = vsReport;
};
