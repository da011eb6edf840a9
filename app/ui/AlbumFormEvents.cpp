// The album window's picture views, time line and panels: the controls' events handed to
// the window's logic (PictureViewEvents.h, AlbumPanels.h).

#include "app/ui/AlbumForm.h"

#include "app/ui/MainForm.h"
#include "app/ui/PropertiesPanelForm.h"
#include "controls/views/ImageView.h"
#include "controls/views/KorTimeLine.h"
#include "controls/views/ThumbView.h"

#include <QApplication>
#include <QCursor>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSplitterHandle>

// Control events enter the window's logic through here. EAbort ends the handler silently, an
// Exception is shown to the user, and any other type passes through to the caller. Since nothing
// is rethrown for those two, a caller that needs a result must set a default before the call.
void TAlbumForm::Guarded(const std::function<void()>& Run)
{
    try {
        Run();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        TMainFormLogic::ShowException(e.Message());
    }
}

// Connects the time line, the panels, the splitters and the drag queries to the logic. The
// controls and logic_ must exist by now, as they are dereferenced at once.
void TAlbumForm::WirePanels()
{
    tbbPicTimeLine->OnChangeSelection = [this] { Guarded([this] { logic_->Panels.TimeLineChangeSelection(); }); };
    tbbPicTimeLine->OnActivateMonth = [this](TMonthItem* Month) {
        Guarded([this, Month] { logic_->Panels.TimeLineActivateMonth(Month); });
    };
    mnupTimeLine = new TXspSkinPopupMenu(this);
    mnupTimeLine->setObjectName(QStringLiteral("mnupTimeLine"));
    QAction* all = mnupTimeLine->addAction(QStringLiteral("&Select all"));
    all->setObjectName(QStringLiteral("mipTimeLineSelectAll"));
    connect(all, &QAction::triggered, this, [this] { tbbPicTimeLine->SelectAll(); });
    QAction* none = mnupTimeLine->addAction(QStringLiteral("&Deselect all"));
    none->setObjectName(QStringLiteral("mipTimeLineDeselectAll"));
    connect(none, &QAction::triggered, this, [this] { tbbPicTimeLine->DeselectAll(); });
    tbbPicTimeLine->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tbbPicTimeLine, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { ContextPopup(tbbPicTimeLine, mnupTimeLine, Pos); });

    // Reports "not rolled up" while there is no picture panel.
    logic_->Panels.PictureRolled = [this] { return pnPicture && pnPicture->RollState(); };
    // A panel rolls by hiding or showing its content.
    for (TXspSkinExPanel* panel : {pnOrganizeEdit, pnEdit, pnMap, pnPresentation, pnPicture})
        panel->Content()->installEventFilter(this);
    for (QSplitter* splitter : {splOrganizeEdit, splOrganizePicture, splPictureMap})
        connect(splitter, &QSplitter::splitterMoved, this,
                [this, splitter](int, int Index) { SplitterMoved(splitter, Index); });

    TAlbumPictureViewEvents& events = logic_->PictureEvents;
    events.OnDragTarget = [this] {
        // The widget under the cursor is often an inner one, so its parents are searched too: over
        // the tag tree widgetAt() gives the tree's viewport, whose parent is trvOrganizeTags, and
        // the answer is ThemeTree. The walk ends at this window or at a widget without a parent,
        // giving Other.
        for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w && w != this; w = w->parentWidget()) {
            if (w == trvOrganizeTags)
                return TDragTarget::ThemeTree;
            if (FMapControlWidget && w == FMapControlWidget.data())
                return TDragTarget::Map;
        }
        return TDragTarget::Other;
    };
    events.OnDragNode = [this]() -> const TCategoryNodeData* {
        // itemAt() expects viewport coordinates, not those of the tree's frame. Over empty space
        // it gives null, which goes to CategoryNodeData() as it is.
        const QPoint at = trvOrganizeTags->viewport()->mapFromGlobal(QCursor::pos());
        return CategoryNodeData(trvOrganizeTags->itemAt(at));
    };
    // Asks the system for the keys held right now; the modifiers of the last delivered event can
    // be out of date during a drag.
    events.OnDragKeys = [] { return QGuiApplication::queryKeyboardModifiers(); };
}

void TAlbumForm::WireThumbView()
{
    TAlbumPictureViewEvents& events = logic_->PictureEvents;
    // The captured reference points into logic_, so this handler must not outlive that object.
    FThumbView->OnGetItemInfo = [&events](TThumbView*, int32_t Id, std::array<QString, 9>& Values) {
        events.GetHintInfo(Id, Values);
    };
    FThumbView->OnDblClick = [this](TThumbView*) { Guarded([this] { logic_->PictureEvents.DblClick(); }); };
    FThumbView->OnKeyDown = [this](TThumbView*, int Key, Qt::KeyboardModifiers Shift) {
        Guarded([this, Key, Shift] { logic_->PictureEvents.ThumbViewKeyDown(Key, Shift); });
    };
    FThumbView->OnAfterPaint = [this](TThumbView*) { RepaintMap(); };
    // Accept is cleared but not set here: with FDragState at 0 the drag is refused, otherwise the
    // view's own value stands.
    FThumbView->OnDragOver = [this](TThumbView*, const QMimeData*, int, int, bool& Accept) {
        if (logic_->State.FDragState == 0)
            Accept = false;
    };
    FThumbView->OnDragDrop = [](TThumbView*, const QMimeData*, int, int) {};
    FThumbView->OnStartDrag = [this](TThumbView*, TXDragObject*& DragObject) {
        // If StartDrag() throws, drag stays empty and the view receives a null DragObject.
        // Otherwise release() gives up ownership to whoever takes the raw pointer.
        std::unique_ptr<TDragPictures> drag;
        Guarded([&] { drag = logic_->PictureEvents.StartDrag(FThumbView); });
        DragObject = drag.release();
    };
}

bool TAlbumForm::PictureViewEvent(QEvent* Event)
{
    // Stays false when the key handler throws, so the key counts as unhandled. A double click
    // counts as handled even if its handler failed.
    bool handled = false;
    if (Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        Guarded([&] { handled = logic_->PictureEvents.ImageViewKeyDown(key->key(), key->modifiers()); });
    } else if (Event->type() == QEvent::MouseButtonDblClick) {
        Guarded([this] { logic_->PictureEvents.ImageViewDblClick(); });
        handled = true;
    }
    return handled;
}

bool TAlbumForm::PictureMenuEvent(QEvent* Event)
{
    if (Event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(Event);
        if (mouse->button() == Qt::RightButton && mnupPicture) {
            // Once the view has taken the click, which may change the selection.
            const QPoint at = mouse->globalPosition().toPoint();
            // The position is copied into the lambda because the mouse event no longer exists when
            // the queued call runs.
            QMetaObject::invokeMethod(this, [this, at] { PicturePopup(at); }, Qt::QueuedConnection);
        }
        return false;
    }
    if (Event->type() != QEvent::ContextMenu)
        return false;
    // The mouse opens the menu on the button's release.
    auto* context = static_cast<QContextMenuEvent*>(Event);
    // A context menu event caused by the mouse is swallowed as well, by the true below; otherwise
    // a right click could bring up a menu here in addition to the one opened on release.
    if (context->reason() == QContextMenuEvent::Keyboard && mnupPicture)
        PicturePopup(context->globalPos());
    return true;
}

bool TAlbumForm::PanelEvent(QObject* Watched, QEvent* Event)
{
    // These two events tell that the content itself was hidden or shown within its parent. Hiding
    // or minimizing the whole window does not send them, so it is not mistaken for rolling a
    // panel.
    if (Event->type() != QEvent::ShowToParent && Event->type() != QEvent::HideToParent)
        return false;
    // While an album is opening, panel changes are neither reported nor used to set the handles.
    if (!pnPicture || logic_->State.FOpening)
        return false;
    TAlbumPanels& panels = logic_->Panels;
    // The picture panel has no handler of its own, yet it passes the last test, because rolling it
    // can change which splitters may move. Other watched objects leave here.
    if (Watched == pnOrganizeEdit->Content())
        Guarded([&] { panels.OrganizeEditRollChanged(); });
    else if (Watched == pnEdit->Content())
        Guarded([&] { panels.EditRollChanged(); });
    else if (Watched == pnMap->Content())
        Guarded([&] { panels.MapRollChanged(); });
    else if (Watched == pnPresentation->Content())
        Guarded([&] { panels.PresentationRollChanged(); });
    else if (Watched != pnPicture->Content())
        return false;
    // A rolled-up panel's splitter does not move.
    int dummy = 0;
    // In a QSplitter handle(n) lies just before widget n, and handle(0) is not visible, so
    // counting starts at 1. Only the yes or no is wanted here, hence the zero limits and the
    // throwaway size.
    splOrganizeEdit->handle(1)->setEnabled(panels.SplitterCanResize(TAlbumSplitter::OrganizeEdit, 0, 0, dummy));
    splOrganizePicture->handle(1)->setEnabled(
        panels.SplitterCanResize(TAlbumSplitter::OrganizePicture, 0, 0, dummy));
    splOrganizePicture->handle(2)->setEnabled(
        panels.SplitterCanResize(TAlbumSplitter::PicturePresentation, 0, 0, dummy));
    splPictureMap->handle(1)->setEnabled(panels.SplitterCanResize(TAlbumSplitter::PictureMap, 0, 0, dummy));
    // False lets the event go on to the panel's content.
    return false;
}

void TAlbumForm::SplitterMoved(QSplitter* Splitter, int Index)
{
    // Picks the panel whose size the moved handle governs and its slot in the splitter. The
    // starting values fit splOrganizeEdit. In splOrganizePicture handle 1 governs slot 0, the
    // panel before it, and handle 2 governs slot 2, the panel after it, so the picture in slot 1
    // takes up the difference.
    TAlbumSplitter which = TAlbumSplitter::OrganizeEdit;
    int slot = 1;
    QWidget* panel = pnEdit;
    if (Splitter == splOrganizePicture) {
        which = Index == 1 ? TAlbumSplitter::OrganizePicture : TAlbumSplitter::PicturePresentation;
        slot = Index == 1 ? 0 : 2;
        panel = Index == 1 ? static_cast<QWidget*>(pnOrganizeEdit) : pnPresentation;
    } else if (Splitter == splPictureMap) {
        which = TAlbumSplitter::PictureMap;
        panel = pnMap;
    }
    QList<int> sizes = Splitter->sizes();
    if (slot >= sizes.size())
        return;
    const bool vertical = Splitter->orientation() == Qt::Vertical;
    const int min = vertical ? panel->minimumHeight() : panel->minimumWidth();
    const int max = vertical ? panel->maximumHeight() : panel->maximumWidth();
    int size = sizes[slot];
    const auto saved = splitterSizes_.find(Splitter);
    // QWIDGETSIZE_MAX is Qt's value for "no maximum" and is passed as 0. The call may also change
    // size. On refusal the splitter returns to the last sizes accepted, or stays where it is if
    // none were stored yet.
    if (!logic_->Panels.SplitterCanResize(which, min, max >= QWIDGETSIZE_MAX ? 0 : max, size)) {
        if (saved != splitterSizes_.end())
            Splitter->setSizes(saved->second);
        return;
    }
    if (size != sizes[slot]) {
        // The neighbour absorbs the correction so that the total is kept. With sizes {200, 500,
        // 300}, slot 0 and a corrected size of 250, slot 1 becomes 500 + 200 - 250 = 450, and the
        // sum is still 1000.
        const int neighbour = slot == 0 ? 1 : slot - 1;
        sizes[neighbour] += sizes[slot] - size;
        sizes[slot] = size;
        Splitter->setSizes(sizes);
    }
    // Read back from the splitter, since setSizes() may adjust what it is given. This is what a
    // later refusal restores.
    splitterSizes_[Splitter] = Splitter->sizes();
}
