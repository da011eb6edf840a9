#include "app/ui/AlbumViewModes.h"

#include "app/ui/AlbumViews.h"
#include "app/ui/PictureLoading.h"

#include <QBoxLayout>
#include <QLayout>

int GetAlbumViewMode(IFullScreenForm* FullScreen, const TViewModeControls& Controls)
{
    // Explicit visibility: the mode is the same whether the window is on screen or not.
    if (FullScreen && FullScreen->IsVisible())
        return Controls.PictureClient && !Controls.PictureClient->isHidden() ? 2 : 3;
    return Controls.PictureView && !Controls.PictureView->isHidden() ? 1 : 0;
}

namespace {

bool CanFocus(QWidget* Control)
{
    return Control && Control->isEnabled() && !Control->isHidden() && Control->focusPolicy() != Qt::NoFocus;
}

int LayoutIndex(QWidget* Client)
{
    QWidget* owner = Client->parentWidget();
    return owner && owner->layout() ? owner->layout()->indexOf(Client) : -1;
}

} // namespace

void TAlbumViewModes::Lend(QWidget* Client, bool Visible)
{
    if (!Client)
        return;
    QWidget* form = fullScreen_->Form();
    if (Client->parentWidget() != form) {
        if (Client->parentWidget() && Client->parentWidget()->layout())
            Client->parentWidget()->layout()->removeWidget(Client);
        Client->setParent(form);
        if (form->layout())
            form->layout()->addWidget(Client);
    }
    Client->setVisible(Visible);
}

void TAlbumViewModes::TakeBack(QWidget* Client, QWidget* Owner, int Index)
{
    if (!Client || !Owner || Client->parentWidget() == Owner)
        return;
    if (Client->parentWidget() && Client->parentWidget()->layout())
        Client->parentWidget()->layout()->removeWidget(Client);
    Client->setParent(Owner);
    if (auto* box = qobject_cast<QBoxLayout*>(Owner->layout()))
        box->insertWidget(Index < 0 ? box->count() : std::min<int>(Index, box->count()), Client, 1);
    else if (Owner->layout())
        Owner->layout()->addWidget(Client);
}

void TAlbumViewModes::SetViewMode(int Mode)
{
    if (!host_.ConfirmPendingEdits())
        return;
    host_.StopSlideShow();
    const int current = ViewMode();
    if (current == 0 || current == 1)
        focusControl_ = c_.MapControl && c_.MapControl->hasFocus() ? c_.MapControl : nullptr;
    // Without a full-screen window there is no full screen.
    if ((Mode == 2 || Mode == 3) && !fullScreen_)
        Mode = 1;
    const bool fullScreen = fullScreen_ && fullScreen_->IsVisible();

    if (fullScreen && (Mode == 0 || Mode == 1)) {
        TakeBack(c_.PictureClient, c_.Picture, pictureClientIndex_);
        if (c_.TimeLineBar)
            c_.TimeLineBar->setVisible(host_.TimeLineWanted());
        if (c_.PictureClient)
            c_.PictureClient->show();
        // The map panel's own handler would reload or release the maps meanwhile.
        host_.SetMapPanelTag(1);
        TakeBack(c_.MapClient, c_.Map, mapClientIndex_);
        if (c_.MapClient)
            c_.MapClient->setVisible(!host_.MapPanelRolled());
        host_.SetMapPanelTag(0);
        fullScreen_->SetAlbumWindow(nullptr);
        fullScreen_->CloseFullScreen();
    }

    if (Mode == 0) {
        if (c_.PictureView)
            c_.PictureView->hide();
        host_.AttachScrollBars(nullptr);
        host_.ClearPicture();
        host_.AttachScrollBars(c_.ThumbView);
        if (c_.ThumbView)
            c_.ThumbView->show();
        if (CanFocus(focusControl_))
            focusControl_->setFocus();
        else if (CanFocus(c_.ThumbView))
            c_.ThumbView->setFocus();
    } else {
        IAlbumThumbnails& thumbs = host_.Thumbs();
        if (!(thumbs.GetMarkedCount() == 1 && thumbs.GetFocusedMarked() >= 0)) {
            host_.ConfirmPendingEdits();
            host_.StopSlideShow();
            const int focus = thumbs.FocusIndex();
            if (focus >= 0)
                thumbs.SetFocusIndex(focus);
            else
                thumbs.UnmarkAll();
            host_.UpdateCurrentPicture();
            host_.RepaintMap();
        }
        // Only entering full screen sets where its close button returns to, so that the
        // switch between picture and map keeps it.
        if (fullScreen_ && !fullScreen)
            fullScreen_->SetTag(current);
        if (c_.ThumbView)
            c_.ThumbView->hide();
        host_.AttachScrollBars(nullptr);
        host_.AttachScrollBars(c_.PictureView);
        host_.ClearPicture();
        bool loaded = false;
        const bool cur = host_.HasCurrentPicture();
        if (cur) {
            host_.BeginWaitCursor();
            loaded = host_.TakeLoadedDisplayPicture();
            host_.EndWaitCursor();
        }
        if (Mode == 2 || Mode == 3) {
            if (!fullScreen) {
                pictureClientIndex_ = c_.PictureClient ? LayoutIndex(c_.PictureClient) : -1;
                mapClientIndex_ = c_.MapClient ? LayoutIndex(c_.MapClient) : -1;
            }
            Lend(c_.PictureClient, Mode == 2);
            if (c_.TimeLineBar)
                c_.TimeLineBar->hide();
            Lend(c_.MapClient, Mode == 3);
            fullScreen_->SetAlbumWindow(c_.AlbumWindow);
            if (!fullScreen_->IsVisible())
                fullScreen_->Form()->showFullScreen();
        }
        if (c_.PictureView)
            c_.PictureView->show();
        host_.ShowPicture(loaded, cur && !loaded ? QString::fromLatin1(SPictureNotAvailable) : QString());
        if (CanFocus(focusControl_))
            focusControl_->setFocus();
        else if (c_.PictureClient && !c_.PictureClient->isHidden() && CanFocus(c_.PictureView))
            c_.PictureView->setFocus();
    }

    host_.UpdateCheckMarks();
    const int mode = ViewMode();
    if (c_.MarkedBox) {
        c_.MarkedBox->setVisible(mode == 2);
        c_.MarkedBox->update();
    }
    host_.ShowExtendedToolBar(mode == 2);
}

void TAlbumViewModes::ToggleFullScreenView()
{
    const int mode = ViewMode();
    if (mode == 2 || mode == 3)
        SetViewMode(mode == 2 ? 3 : 2);
}

void TAlbumViewModes::CloseFullScreen()
{
    const int tag = fullScreen_ ? fullScreen_->Tag() : 0;
    SetViewMode(tag > 1 ? 0 : tag);
}

void TAlbumViewModes::ShowNextPictureCyclic()
{
    if (!host_.ConfirmPendingEdits())
        return;
    IAlbumThumbnails& thumbs = host_.Thumbs();
    const int count = thumbs.GetCount();
    if (count == 0)
        return;
    const int index = thumbs.GetFocusedMarked();
    thumbs.SetFocusIndex(index < count - 1 ? index + 1 : 0);
    host_.UpdateCurrentPicture();
    host_.ClearMapPictures();
    host_.RepaintMap();
}

void TAlbumViewModes::PreloadNextPicture()
{
    IAlbumThumbnails& thumbs = host_.Thumbs();
    const int count = thumbs.GetCount();
    if (count == 0)
        return;
    const int index = thumbs.GetFocusedMarked();
    const int next = index < count - 1 ? index + 1 : 0;
    if (const TThumbItem* item = thumbs.GetItem(next))
        host_.PreloadPicture(item->Id);
}
