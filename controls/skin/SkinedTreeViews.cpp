/*
 * Gives a tree with owner-kept check states, a tree with stored states and a list view skinned
 * check boxes and pictures from a TXImageList. The three views share NodeDelegate, which reserves
 * room in the item layout and calls back into the view to paint there; the trees' hit tests repeat
 * the same geometry. A skin change rebuilds the cached check box pictures and then repaints. Mouse
 * and keyboard toggles run through one method per tree, which reports to the owner's callbacks.
 * The first tree also has a resumable text search, timers for expanding and scrolling during a
 * drag, and delayed hints.
 */
#include "controls/skin/SkinedTreeViews.h"

#include "common/base/XTextHelpers.h"
#include "controls/skin/ImageListAccess.h"

#include <QApplication>
#include <QCursor>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// Hint times in milliseconds: the wait before a first hint, the shorter wait when a hint is
// already showing, and how long a hint stays up.
constexpr int HintPause = 500;
constexpr int HintShortPause = 50;
constexpr int HintHidePause = 2500;
// Height in pixels of the bands at the top and bottom of the viewport where a drag scrolls the
// tree.
constexpr int ScrollZone = 50;

// Takes both pictures by value, so the caller's cached ones keep their content while the mix is
// written into the local checked one. If either is null the result is null, which the painting
// code treats as nothing to draw.
QImage Blend(QImage checked, QImage unchecked, int percentUnchecked)
{
    if (checked.isNull() || unchecked.isNull())
        return QImage();
    // Both pictures get the same 32-bit format first, so the blend works on matching pixel
    // layouts.
    checked = checked.convertToFormat(QImage::Format_ARGB32);
    unchecked = unchecked.convertToFormat(QImage::Format_ARGB32);
    BlendBitmaps(&checked, &unchecked, percentUnchecked);
    return checked;
}

// Lays out an item with room for the node image (the list's size) and leaves the image
// to the tree.
class NodeDelegate : public QStyledItemDelegate {
public:
    // The image list is passed as a function, not a pointer, so a list set on the view later is
    // picked up at the next paint or measurement without replacing the delegate.
    NodeDelegate(QAbstractItemView* view, std::function<TXImageList*()> images,
                 std::function<void(QPainter*, const QRect&, const QModelIndex&)> drawImage, int leftRoom = 0)
        : QStyledItemDelegate(view), images_(std::move(images)), drawImage_(std::move(drawImage)), leftRoom_(leftRoom)
    {
    }

    // Changes item widths as well as painting, so the caller has to lay the items out again, as
    // BuildStateImages does.
    void SetLeftRoom(int room) { leftRoom_ = room; }
    // Draws into the room left of the item (the state image).
    std::function<void(QPainter*, const QRect&, const QModelIndex&)> DrawLeft;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Runs before the rectangle is narrowed, because the left room is cut from the item's
        // original left edge.
        if (leftRoom_ > 0 && DrawLeft)
            DrawLeft(painter, QRect(opt.rect.left(), opt.rect.top(), leftRoom_, opt.rect.height()), index);
        opt.rect.setLeft(opt.rect.left() + leftRoom_);
        TXImageList* list = images_();
        if (list) {
            // An empty icon together with HasDecoration makes the style keep a gap of
            // decorationSize without painting anything in it; the picture is drawn into that gap
            // afterwards.
            opt.icon = QIcon();
            opt.features |= QStyleOptionViewItem::HasDecoration;
            opt.decorationSize = QSize(ImageListWidth(list), ImageListHeight(list));
        }
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        // Uses the same option the style has just painted with, so the picture lands exactly in
        // the gap left for it.
        if (list)
            drawImage_(painter, style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, w), index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Adds the picture's width plus 4 and keeps the row at least 2 pixels higher than the
        // picture. With a 16 by 16 list, a base size of 60 by 17 becomes 80 by 18, and a left room
        // of 18 then makes it 98 wide.
        if (TXImageList* list = images_())
            s = QSize(s.width() + ImageListWidth(list) + 4, std::max(s.height(), ImageListHeight(list) + 2));
        s.rwidth() += leftRoom_;
        return s;
    }

    // The decoration rectangle of an item whose visual rectangle is rect.
    QRect DecorationRect(const QAbstractItemView* view, const QRect& rect, const QModelIndex& index) const
    {
        // Repeats the option set-up of paint outside a paint event, so clicks are tested against
        // the place where the picture is drawn. A change to the layout in paint has to be made
        // here too.
        QStyleOptionViewItem opt;
        opt.initFrom(view);
        opt.rect = rect;
        initStyleOption(&opt, index);
        opt.rect.setLeft(opt.rect.left() + leftRoom_);
        if (TXImageList* list = images_()) {
            opt.icon = QIcon();
            opt.features |= QStyleOptionViewItem::HasDecoration;
            opt.decorationSize = QSize(ImageListWidth(list), ImageListHeight(list));
        }
        return view->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, view);
    }

private:
    std::function<TXImageList*()> images_;
    std::function<void(QPainter*, const QRect&, const QModelIndex&)> drawImage_;
    int leftRoom_;
};

} // namespace

// Returns -1 for a null node or one without a stored index; the painting code skips negative
// indexes.
int NodeImageIndex(const QTreeWidgetItem* Node)
{
    const QVariant v = Node ? Node->data(0, ImageIndexRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

void SetNodeImageIndex(QTreeWidgetItem* Node, int Index)
{
    Node->setData(0, ImageIndexRole, Index);
}

// ---------------------------------------------------------------------------------------
// Tree view

TXspSkinTreeView::TXspSkinTreeView(QWidget* Parent)
    : QTreeWidget(Parent), expandTimer_(new QTimer(this)), scrollTimer_(new QTimer(this)), hintTimer_(new QTimer(this))
{
    SetSkinDataName(this, QStringLiteral("treeview"));
    setHeaderHidden(true);
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // bring up no hints.
    setMouseTracking(true);
    expandTimer_->setInterval(1000);
    connect(expandTimer_, &QTimer::timeout, this, &TXspSkinTreeView::ExpandTimerTimer);
    connect(scrollTimer_, &QTimer::timeout, this, &TXspSkinTreeView::ScrollTimerTimer);
    connect(hintTimer_, &QTimer::timeout, this, &TXspSkinTreeView::HintTimerTimer);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // Set by SelectNodeSilently: the flag swallows one notification and clears itself, so the
        // next change is reported again.
        if (suppress_) {
            suppress_ = false;
            return;
        }
        if (OnChange)
            OnChange(this, current);
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        // The signal comes after the node has opened, so a refusal by the owner is carried out by
        // closing it again.
        bool allow = true;
        if (OnExpanding)
            OnExpanding(this, node, allow);
        if (!allow)
            node->setExpanded(false);
    });
    setItemDelegate(new NodeDelegate(
        this, [this] { return images_; },
        [this](QPainter* p, const QRect& r, const QModelIndex& index) {
            QTreeWidgetItem* node = itemFromIndex(index);
            const TCheckedState state = NodeCheckedState(node);
            // A node with a check state shows the check box in place of its list picture, and the
            // early return holds even when no check box picture is available.
            if (state != nodeNone) {
                const QImage img = SkinCheckImage(state);
                if (!img.isNull()) {
                    // The check box is kept square and centred vertically: a gap 20 wide and 16
                    // high gives a 16 pixel box at the left edge.
                    const int side = std::min(r.width(), r.height());
                    p->drawImage(QRect(r.left(), r.top() + (r.height() - side) / 2, side, side), img);
                }
                return;
            }
            const int i = NodeImageIndex(node);
            if (i >= 0 && i < ImageListCount(images_))
                DrawImageListImage(images_, p, r.left(), r.top(), i, isEnabled());
        }));
}

TXspSkinTreeView::~TXspSkinTreeView() = default;

void TXspSkinTreeView::SetSkinData(TspSkinData* Value)
{
    // The old skin is disconnected and unbound before the pointer is replaced, so it no longer
    // refreshes this view. The refresh at the end also runs for a null skin, which clears the
    // cached pictures.
    QObject::disconnect(skinConnection_);
    if (skinData_)
        skinData_->Unbind(this);
    skinData_ = Value;
    if (Value) {
        Value->Bind(this);
        skinConnection_ = connect(Value, &TspSkinData::SkinChanged, this, [this] { SkinChanged(); });
    }
    SkinChanged();
}

void TXspSkinTreeView::SetImages(TXImageList* Value)
{
    images_ = Value;
    // The check box size follows the list's height, so the pictures are fetched again; the new
    // layout is needed because row sizes depend on the list as well.
    SkinChanged();
    doItemsLayout();
}

void TXspSkinTreeView::SkinChanged()
{
    // Check boxes are as high as the list's pictures but at least 8 pixels, and 16 when there is
    // no list.
    const int size = images_ ? std::max(ImageListHeight(images_), 8) : 16;
    checkedImage_ = skinData_ ? skinData_->CheckBoxImage(true, size) : QImage();
    uncheckedImage_ = skinData_ ? skinData_->CheckBoxImage(false, size) : QImage();
    viewport()->update();
}

QImage TXspSkinTreeView::SkinCheckImage(TCheckedState State) const
{
    // Without an image list the delegate reserves no gap, so there is no place for a check box
    // either.
    if (!images_)
        return QImage();
    switch (State) {
    case nodeChecked:
        return checkedImage_;
    case nodeUnchecked:
        return uncheckedImage_;
    case nodePartial:
        return Blend(checkedImage_, uncheckedImage_, 50);
    default:
        return QImage();
    }
}

// The tree stores no check state itself: the owner is asked on each call, and a missing handler or
// null node gives nodeNone. The cast is needed because the callback takes a non-const view.
TCheckedState TXspSkinTreeView::NodeCheckedState(QTreeWidgetItem* Node) const
{
    TCheckedState state = nodeNone;
    if (OnGetCheckedState && Node)
        OnGetCheckedState(const_cast<TXspSkinTreeView*>(this), Node, state);
    return state;
}

QRect TXspSkinTreeView::NodeImageRect(QTreeWidgetItem* Node) const
{
    const QModelIndex index = indexFromItem(Node);
    // The cast relies on the delegate installed in the constructor; a delegate of another type
    // must not be set on this view.
    const auto* d = static_cast<const NodeDelegate*>(itemDelegate());
    return d->DecorationRect(this, visualRect(index), index);
}

void TXspSkinTreeView::SelectNodeSilently(QTreeWidgetItem* Node)
{
    if (Node == currentItem())
        return;
    suppress_ = true;
    setCurrentItem(Node);
    // Left set, the flag would swallow the next real change.
    suppress_ = false; // no change notification came (for example a null node)
}

void TXspSkinTreeView::SetCheckState(QTreeWidgetItem* Node, TCheckOperation Op, TCheckedState State, bool Recursive)
{
    if (OnSetCheckedState)
        OnSetCheckedState(this, Node, Op, State);
    if (RecursiveCheck && Op == opToggle) {
        if (State == nodeChecked) {
            // The parent is set with opSet and without recursion, so neither branch below runs for
            // it and the change stops there, without reaching grandparents or siblings.
            if (QTreeWidgetItem* parent = Node->parent())
                SetCheckState(parent, opSet, nodeChecked, false);
            for (int i = 0; i < Node->childCount(); ++i)
                SetCheckState(Node->child(i), opSet, nodeChecked, true);
        } else if (State == nodeUnchecked) {
            for (int i = 0; i < Node->childCount(); ++i)
                SetCheckState(Node->child(i), opSet, nodeUnchecked, true);
        }
    } else if (Recursive) {
        for (int i = 0; i < Node->childCount(); ++i)
            SetCheckState(Node->child(i), opSet, State, true);
    }
}

void TXspSkinTreeView::ToggleNode(QTreeWidgetItem* Node, bool Recursive)
{
    if (!Node)
        return;
    // The state is read from the owner before its handler runs, so the handler receives the state
    // from before the toggle.
    SetCheckState(Node, opToggle, NodeCheckedState(Node), Recursive);
    viewport()->update();
}

void TXspSkinTreeView::keyPressEvent(QKeyEvent* Event)
{
    // Space toggles only when there is a handler, a check box picture and a current node, and no
    // label is being edited. Otherwise the key goes on to the base class. Alt asks for the
    // recursive form.
    if (Event->key() == Qt::Key_Space && OnSetCheckedState && !checkedImage_.isNull() && currentItem()
        && !LabelEditing()) {
        ToggleNode(currentItem(), Event->modifiers() & Qt::AltModifier);
        Event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(Event);
}

void TXspSkinTreeView::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && OnSetCheckedState) {
        const QPoint pt = Event->position().toPoint();
        if (QTreeWidgetItem* node = itemAt(pt)) {
            const QRect item = visualItemRect(node);
            const QRect image = NodeImageRect(node);
            const bool onImage = image.contains(pt);
            // The label area runs from the picture's left edge to the end of the item, and counts
            // as a hit only with SimpleCheck.
            const bool onLabel = pt.x() >= image.left() && item.contains(pt);
            if (onImage || (SimpleCheck && onLabel))
                ToggleNode(node, Event->modifiers() & Qt::AltModifier);
        }
    }
    QTreeWidget::mousePressEvent(Event);
}

// Depth-first search, parent before children. A node is marked as visited before its text is
// tested, so a continued search passes over earlier hits but still walks down through them. If B
// under A and a later C both match, the first call returns B; the next skips A and B and returns
// C.
bool TXspSkinTreeView::Visit(QTreeWidgetItem* Node, QTreeWidgetItem*& Found)
{
    if (!visited_.contains(Node)) {
        visited_.insert(Node);
        if (Node->text(0).contains(searchText_, Qt::CaseInsensitive)) {
            Found = Node;
            return true;
        }
    }
    if (Node->childCount() == 0 && Node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator) {
        // The owner's expanding handler fills the branch.
        const bool was = Node->isExpanded();
        // Opening a childless node that shows an indicator triggers OnExpanding. This happens
        // before the loop below, so children added by the handler are searched in the same pass;
        // the former expanded state is then restored.
        Node->setExpanded(true);
        Node->setExpanded(was);
    }
    for (int i = 0; i < Node->childCount(); ++i)
        if (Visit(Node->child(i), Found))
            return true;
    return false;
}

QTreeWidgetItem* TXspSkinTreeView::FindFirstNode(const QString& Text)
{
    visited_.clear();
    searchText_ = Text;
    return FindNextNode();
}

// Starts from the top each time and relies on visited_ to move forward. Returns null when no
// unvisited node matches; FindFirstNode clears the marks.
QTreeWidgetItem* TXspSkinTreeView::FindNextNode()
{
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (Visit(topLevelItem(i), found))
            return found;
    return nullptr;
}

// Drag over the tree

void TXspSkinTreeView::dragEnterEvent(QDragEnterEvent* Event)
{
    QTreeWidget::dragEnterEvent(Event);
}

void TXspSkinTreeView::dragMoveEvent(QDragMoveEvent* Event)
{
    const QPoint pt = Event->position().toPoint();
    QTreeWidgetItem* target = itemAt(pt);
    // The countdown restarts only when the target changes, so small movements over one node do not
    // delay its expansion.
    if (target != dragNode_) {
        dragNode_ = target;
        expandTimer_->stop();
        if (target)
            expandTimer_->start();
    }
    const int top = pt.y();
    const int bottom = viewport()->height() - pt.y();
    int distance = -1;
    // The top band is tested first and wins where the two overlap in a viewport less than 100
    // pixels high.
    if (top < ScrollZone)
        distance = top, scrollDirection_ = 0;
    else if (bottom < ScrollZone)
        distance = bottom, scrollDirection_ = 1;
    if (distance >= 0) {
        // The nearer the edge, the faster the scrolling: 10 pixels away gives a step every 30 ms,
        // 30 pixels 65 ms and 45 pixels 100 ms.
        const int interval = distance < 20 ? 30 : distance < 35 ? 65 : 100;
        // Restarting at an unchanged interval would reset the countdown on each move event and
        // could hold scrolling back while the mouse moves.
        if (!scrollTimer_->isActive() || scrollTimer_->interval() != interval)
            scrollTimer_->start(interval);
    } else {
        scrollTimer_->stop();
    }
    QTreeWidget::dragMoveEvent(Event);
}

// Needed on both leave and drop, since a drag ends over the view with one or the other. The drop
// handler calls it first, so the target is forgotten before the base class may change the tree.
void TXspSkinTreeView::StopDrag()
{
    expandTimer_->stop();
    scrollTimer_->stop();
    dragNode_ = nullptr;
}

void TXspSkinTreeView::dragLeaveEvent(QDragLeaveEvent* Event)
{
    StopDrag();
    QTreeWidget::dragLeaveEvent(Event);
}

void TXspSkinTreeView::dropEvent(QDropEvent* Event)
{
    StopDrag();
    QTreeWidget::dropEvent(Event);
}

void TXspSkinTreeView::ExpandTimerTimer()
{
    // Stopping makes the repeating timer fire once per target.
    expandTimer_->stop();
    if (dragNode_)
        dragNode_->setExpanded(true);
}

void TXspSkinTreeView::ScrollTimerTimer()
{
    QScrollBar* bar = verticalScrollBar();
    // One step per tick in the direction of the last move event, so scrolling goes on while the
    // mouse rests in the band. The scroll bar limits the value at both ends.
    bar->setValue(bar->value() + (scrollDirection_ == 0 ? -bar->singleStep() : bar->singleStep()));
}

// Hints

void TXspSkinTreeView::mouseMoveEvent(QMouseEvent* Event)
{
    if (OnNodeHint) {
        QTreeWidgetItem* node = itemAt(Event->position().toPoint());
        // The owner is asked only when the node under the mouse changes, not on each movement.
        if (node != lastHintNode_) {
            if (node) {
                QString hint;
                OnNodeHint(this, node, hint);
                if (hint.isEmpty())
                    HideHint();
                else
                    ScheduleHint(hint);
            } else {
                HideHint();
            }
            lastHintNode_ = node;
        }
    }
    QTreeWidget::mouseMoveEvent(Event);
}

void TXspSkinTreeView::ScheduleHint(const QString& Text)
{
    hintTimer_->stop();
    // Must read hintTag_ before it is reset below: 1 means a hint is on screen, so moving straight
    // to another node shows the next hint after 50 ms instead of 500.
    hintTimer_->setInterval(hintTag_ == 1 ? HintShortPause : HintPause);
    QToolTip::hideText();
    hintTag_ = 0;
    hintText_ = Text;
    hintTimer_->start();
}

void TXspSkinTreeView::HideHint()
{
    hintTimer_->stop();
    hintTag_ = 0;
    QToolTip::hideText();
}

void TXspSkinTreeView::HintTimerTimer()
{
    // One timer serves both phases: with tag 0 it ends the wait and shows the hint, with tag 1 it
    // ends the display time and hides it.
    if (hintTag_ == 0) {
        // Below the cursor's visible part.
        const QPoint at = QCursor::pos() + QPoint(0, 20);
        QToolTip::showText(at, hintText_, this);
        hintTimer_->setInterval(HintHidePause);
        hintTag_ = 1;
        hintTimer_->start();
    } else {
        HideHint();
    }
}

void TXspSkinTreeView::leaveEvent(QEvent* Event)
{
    QTreeWidget::leaveEvent(Event);
    HideHint();
    // Lets the same node bring up its hint again when the mouse returns to it.
    lastHintNode_ = nullptr;
}

void TXspSkinTreeView::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint)
{
    // The node is taken before the base class closes the editor, in case that moves the current
    // item. RevertModelCache is the hint the standard delegate gives when Escape is pressed.
    QTreeWidgetItem* node = currentItem();
    QTreeWidget::closeEditor(Editor, Hint);
    if (Hint == QAbstractItemDelegate::RevertModelCache && OnCancelEdit)
        OnCancelEdit(this, node);
}

// ---------------------------------------------------------------------------------------
// State tree view

namespace {
constexpr int StateImageSize = 16;
constexpr int StateRoom = StateImageSize + 2;

// Fills in state 1 only where none is stored, so nodes inserted with a state keep it. It descends
// because an inserted node may already have children, for which no separate insertion is
// signalled.
void InitStates(QTreeWidgetItem* node)
{
    if (!node->data(0, StateIndexRole).isValid())
        node->setData(0, StateIndexRole, 1);
    for (int i = 0; i < node->childCount(); ++i)
        InitStates(node->child(i));
}
} // namespace

TXspSkinStateTreeView::TXspSkinStateTreeView(QWidget* Parent) : QTreeWidget(Parent)
{
    SetSkinDataName(this, QStringLiteral("treeview"));
    setHeaderHidden(true);
    // Every node starts unchecked.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        for (int r = first; r <= last; ++r)
            if (QTreeWidgetItem* node = itemFromIndex(model()->index(r, 0, parent)))
                InitStates(node);
    });
    auto* delegate = new NodeDelegate(
        this, [this] { return images_; },
        [this](QPainter* p, const QRect& r, const QModelIndex& index) {
            const int i = NodeImageIndex(itemFromIndex(index));
            if (i >= 0 && i < ImageListCount(images_))
                DrawImageListImage(images_, p, r.left(), r.top(), i, isEnabled());
        });
    delegate->DrawLeft = [this](QPainter* p, const QRect& r, const QModelIndex& index) {
        const int s = StateIndex(itemFromIndex(index));
        if (s >= 0 && s < stateImages_.size())
            p->drawImage(QPoint(r.left(), r.top() + (r.height() - StateImageSize) / 2), stateImages_[s]);
    };
    setItemDelegate(delegate);
    // Has to follow setItemDelegate, because it casts the installed delegate to set its left room.
    BuildStateImages();
}

void TXspSkinStateTreeView::SetSkinData(TspSkinData* Value)
{
    QObject::disconnect(skinConnection_);
    if (skinData_)
        skinData_->Unbind(this);
    skinData_ = Value;
    if (Value) {
        Value->Bind(this);
        skinConnection_ = connect(Value, &TspSkinData::SkinChanged, this, [this] { BuildStateImages(); });
    }
    BuildStateImages();
}

void TXspSkinStateTreeView::SetImages(TXImageList* Value)
{
    images_ = Value;
    doItemsLayout();
}

int TXspSkinStateTreeView::StateIndex(const QTreeWidgetItem* Node)
{
    const QVariant v = Node ? Node->data(0, StateIndexRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

// Stores the value only: OnStateChanged is not called, and parents and children are not adjusted.
void TXspSkinStateTreeView::SetStateIndex(QTreeWidgetItem* Node, int Value)
{
    Node->setData(0, StateIndexRole, Value);
}

void TXspSkinStateTreeView::BuildStateImages()
{
    stateImages_.clear();
    if (skinData_) {
        const QImage unchecked = skinData_->CheckBoxImage(false, StateImageSize);
        const QImage checked = skinData_->CheckBoxImage(true, StateImageSize);
        // The list is indexed by state: 0 and 1 unchecked, 2 checked, 3 a mix for partly checked.
        // It holds either all four pictures or none.
        if (!checked.isNull() && !unchecked.isNull())
            stateImages_ = {unchecked, unchecked, checked, Blend(checked, unchecked, 70)};
    }
    // Without pictures the room is given up and the items move left, hence the new layout.
    static_cast<NodeDelegate*>(itemDelegate())->SetLeftRoom(stateImages_.isEmpty() ? 0 : StateRoom);
    doItemsLayout();
    viewport()->update();
}

// Matches the place where DrawLeft paints: a row 20 high puts the 16 pixel box 2 pixels below its
// top. Without pictures the rectangle is empty and no click hits it.
QRect TXspSkinStateTreeView::StateImageRect(QTreeWidgetItem* Node) const
{
    if (stateImages_.isEmpty())
        return QRect();
    const QRect r = visualItemRect(Node);
    return QRect(r.left(), r.top() + (r.height() - StateImageSize) / 2, StateImageSize, StateImageSize);
}

void TXspSkinStateTreeView::ToggleState(QTreeWidgetItem* Node)
{
    const int s = StateIndex(Node);
    int next;
    // With Recursive a toggle switches between 1 and 2, and a partly checked node becomes checked.
    // Otherwise the states cycle 1, 2, 3, 1, and a value outside that range starts at 1.
    if (Recursive)
        next = s == 2 ? 1 : 2;
    else
        next = s >= 1 && s < 3 ? s + 1 : 1;
    SetStateIndex(Node, next);
    if (OnStateChanged)
        OnStateChanged(this, Node);
    // The node's own state has to be stored by now: the children copy it, and the parents are
    // worked out from their children.
    if (Recursive) {
        SetChildStates(Node);
        if (Node->parent())
            UpdateParentState(Node->parent());
    }
    viewport()->update();
}

void TXspSkinStateTreeView::SetChildStates(QTreeWidgetItem* Node)
{
    const int s = StateIndex(Node);
    for (int i = 0; i < Node->childCount(); ++i) {
        QTreeWidgetItem* child = Node->child(i);
        // A child already in this state is skipped with its whole branch, which relies on the
        // states below it having been kept in step.
        if (StateIndex(child) == s)
            continue;
        SetStateIndex(child, s);
        if (OnStateChanged)
            OnStateChanged(this, child);
        SetChildStates(child);
    }
}

// Works out each ancestor from its direct children, up to the root. Children 2 and 2 give 2,
// children 1 and 2 give 3, and a single 3 gives 3; a missing state counts as unchecked. The
// starting node should have children, since without any the result would be 3.
void TXspSkinStateTreeView::UpdateParentState(QTreeWidgetItem* Node)
{
    for (; Node; Node = Node->parent()) {
        bool unchecked = false, checked = false, mixed = false;
        for (int i = 0; i < Node->childCount(); ++i) {
            const int s = StateIndex(Node->child(i));
            if (s == 1 || s == -1)
                unchecked = true;
            else if (s == 2)
                checked = true;
            else if (s == 3)
                mixed = true;
        }
        const int result = unchecked && !checked && !mixed ? 1 : checked && !unchecked && !mixed ? 2 : 3;
        if (result != StateIndex(Node)) {
            SetStateIndex(Node, result);
            if (OnStateChanged)
                OnStateChanged(this, Node);
        }
    }
    viewport()->update();
}

void TXspSkinStateTreeView::UpdateParentStates()
{
    if (!Recursive)
        return;
    // Starting from the parent of each leaf reaches all nodes that have children. An ancestor may
    // be reported with an interim state: if two unchecked branches both turn out checked, their
    // common parent goes to 3 after the first and to 2 after the second.
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if ((*it)->childCount() == 0 && (*it)->parent())
            UpdateParentState((*it)->parent());
}

void TXspSkinStateTreeView::keyPressEvent(QKeyEvent* Event)
{
    // The base class goes first because the key may open an editor; the state test below then
    // keeps that key press from toggling the node too.
    QTreeWidget::keyPressEvent(Event);
    if (Event->key() == Qt::Key_Space && currentItem() && state() != QAbstractItemView::EditingState)
        ToggleState(currentItem());
}

void TXspSkinStateTreeView::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton) {
        const QPoint pt = Event->position().toPoint();
        if (QTreeWidgetItem* node = itemAt(pt))
            if (StateImageRect(node).contains(pt))
                ToggleState(node);
    }
    QTreeWidget::mousePressEvent(Event);
}

void TXspSkinStateTreeView::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint)
{
    QTreeWidgetItem* node = currentItem();
    QTreeWidget::closeEditor(Editor, Hint);
    if (Hint == QAbstractItemDelegate::RevertModelCache && OnCancelEdit)
        OnCancelEdit(this, node);
}

// ---------------------------------------------------------------------------------------
// List view

TXspSkinListView::TXspSkinListView(QWidget* Parent) : QListWidget(Parent)
{
    SetSkinDataName(this, QStringLiteral("listview"));
    auto* d = new NodeDelegate(
        this, [this] { return CurrentImages(); },
        [this](QPainter* p, const QRect& r, const QModelIndex& index) {
            const QVariant v = index.data(ImageIndexRole);
            const int i = v.isValid() ? v.toInt() : -1;
            TXImageList* list = CurrentImages();
            if (i >= 0 && i < ImageListCount(list))
                DrawImageListImage(list, p, r.left(), r.top(), i, isEnabled());
        });
    setItemDelegate(d);
}

void TXspSkinListView::SetSkinData(TspSkinData* Value)
{
    if (skinData_)
        skinData_->Unbind(this);
    skinData_ = Value;
    if (Value)
        Value->Bind(this);
}

void TXspSkinListView::SetViewStyle(TViewStyle Value)
{
    viewStyle_ = Value;
    setViewMode(Value == vsIcon ? QListView::IconMode : QListView::ListMode);
    // Set after the view mode, so flow() returns what that mode left in place. vsList fills
    // columns from top to bottom, vsSmallIcon fills rows, and the other styles keep the flow.
    setFlow(Value == vsList ? QListView::TopToBottom : Value == vsSmallIcon ? QListView::LeftToRight : flow());
    doItemsLayout();
}
