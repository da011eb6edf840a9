/*
 * Keeps one replaceable factory for the full-screen window and implements the window itself: a
 * black, frameless widget with two floating tool bars and a timer that drives the slide show. It
 * holds no pictures of its own; the timer tick, the switch button and the close button pass their
 * work to the album host that SetAlbumWindow finds, and do nothing without one. Leaving takes a
 * detour: the close button only asks the host for another view mode, and a close event is accepted
 * only while CloseFullScreen runs. showEvent reads the host's mode and the stored display time
 * afresh, so host and settings should be in place before the window shows.
 */
#include "app/dialogs/FullScreenForm.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QToolButton>
#include <algorithm>

namespace {

TFullScreenFormFactory& Factory()
{
    // Built on first use, so an installer that runs during static initialisation of another source
    // file still finds it constructed.
    static TFullScreenFormFactory factory;
    return factory;
}

} // namespace

TFullScreenFormFactory SetFullScreenFormFactory(TFullScreenFormFactory Factory_)
{
    // The moved-from function is left in an unspecified state, which is why it is overwritten at
    // once. A caller can hand the returned factory back later to restore it.
    TFullScreenFormFactory previous = std::move(Factory());
    Factory() = std::move(Factory_);
    return previous;
}

std::unique_ptr<IFullScreenForm> CreateFullScreenForm()
{
    // The first pair of brackets fetches the stored factory, the second calls it. Calling an empty
    // std::function would throw, hence the test.
    return Factory() ? Factory()() : nullptr;
}

// ---------------------------------------------------------------------------------------
// The window




namespace {

// These two numbers are only reported through SwitchImageIndex; the picture on the button comes
// from the widget style.
constexpr int PictureSwitchImage = 33;
constexpr int MapSwitchImage = 44;

QToolButton* ToolButton(QToolBar* Bar, const QString& Hint, QStyle::StandardPixmap Icon)
{
    auto* button = new QToolButton;
    button->setToolTip(Hint);
    button->setIcon(Bar->style()->standardIcon(Icon));
    Bar->addWidget(button);
    return button;
}

} // namespace

TFullScreenForm::TFullScreenForm(TUserSettings* Settings) : QWidget(nullptr), settings_(Settings)
{
    setObjectName(QStringLiteral("FullScreenForm"));
    setWindowFlag(Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // The album window's borrowed panel fills the window; the tool bars float over it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setAutoFillBackground(true);
    tbbMainClose = ToolButton(tbMain, QStringLiteral("Close"), QStyle::SP_TitleBarCloseButton);
    tbbMainSwitch = ToolButton(tbMain, QStringLiteral("Switch picture/map"), QStyle::SP_BrowserReload);
    tbbMainSwitch->setVisible(false);
    tbbDiashowRun = ToolButton(tbMain, QStringLiteral("Run"), QStyle::SP_MediaPlay);
    tbbDiashowRun->setCheckable(true);
    tbMain->addWidget(new QLabel(QStringLiteral(" Play: ")));
    slDiashow = new QSlider(Qt::Horizontal);
    slDiashow->setToolTip(QStringLiteral("Display time"));
    // Seconds, the same limits as in showEvent. Setting the range lifts the value from 0 to 3, and
    // as valueChanged is not connected yet, the stored display time is not overwritten.
    slDiashow->setRange(3, 30);
    slDiashow->setSingleStep(1);
    slDiashow->setFixedWidth(120);
    tbMain->addWidget(slDiashow);
    tbMain->adjustSize();

    tbExtended = new QToolBar(this);
    tbExtended->setObjectName(QStringLiteral("tbExtended"));
    tbExtended->setAutoFillBackground(true);
    lblTitle = new QLabel(QStringLiteral("[Title]"));
    tbExtended->addWidget(lblTitle);
    tbExtended->adjustSize();

    tmrDiashow = new QTimer(this);
    tmrDiashow->setObjectName(QStringLiteral("tmrDiashow"));

    connect(tbbMainClose, &QToolButton::clicked, this, [this] { CloseClick(); });
    connect(tbbMainSwitch, &QToolButton::clicked, this, [this] { SwitchClick(); });
    // Connected to toggled rather than clicked, so releasing the button from code in StopSlideShow
    // also reaches RunClick.
    connect(tbbDiashowRun, &QToolButton::toggled, this, [this](bool Down) { RunClick(Down); });
    connect(slDiashow, &QSlider::valueChanged, this, [this](int Value) { SliderChange(Value); });
    connect(tmrDiashow, &QTimer::timeout, this, [this] { DiashowTimer(); });
}

TFullScreenForm::~TFullScreenForm() = default;

void TFullScreenForm::SetAlbumWindow(QWidget* Window)
{
    albumWindow_ = Window;
    // The cast gives null for a null window and for one that does not implement IFullScreenAlbum.
    // It also replaces a host set earlier through SetAlbumHost.
    host_ = dynamic_cast<IFullScreenAlbum*>(Window);
}

void TFullScreenForm::CloseFullScreen()
{
    // close() delivers the close event before it returns, so the flag covers exactly this one
    // call; a later close from the user is refused again.
    closing_ = true;
    close();
    closing_ = false;
}

void TFullScreenForm::StopSlideShow()
{
    tbbDiashowRun->setChecked(false);
    // setChecked signals only when the button was down; the direct call stops the timer in either
    // case.
    RunClick(false);
}

void TFullScreenForm::UpdateSwitchButton(int ViewMode)
{
    switchImage_ = ViewMode == 2 ? PictureSwitchImage : ViewMode == 3 ? MapSwitchImage : -1;
    tbbMainSwitch->setIcon(style()->standardIcon(ViewMode == 3 ? QStyle::SP_FileDialogDetailedView
                                                               : QStyle::SP_DesktopIcon));
    lblTitle->setVisible(ViewMode == 2);
    tbExtended->setVisible(ViewMode == 2);
}

void TFullScreenForm::SetPopupCopy(int Slot, std::unique_ptr<QMenu> Menu)
{
    // Valid slots are 0 to 9. A menu offered for another slot is destroyed on return, because the
    // parameter owns it.
    if (Slot < 0 || Slot >= FullScreenPopupSlots)
        return;
    popups_[Slot] = std::move(Menu);
}

QMenu* TFullScreenForm::PopupCopy(int Slot) const
{
    return Slot >= 0 && Slot < FullScreenPopupSlots ? popups_[Slot].get() : nullptr;
}

void TFullScreenForm::SetTitle(const QString& Title)
{
    lblTitle->setText(Title);
    // The bar must take its new size first, since PlaceToolBars aligns it by its width.
    tbExtended->adjustSize();
    PlaceToolBars();
}

void TFullScreenForm::RunClick(bool Down)
{
    if (Down && isVisible())
        tmrDiashow->start();
    else
        tmrDiashow->stop();
}

void TFullScreenForm::DiashowTimer()
{
    // If a host call processes events, the timer can fire again inside it; that nested tick is
    // dropped instead of skipping a picture.
    if (ticking_)
        return;
    ticking_ = true;
    if (host_) {
        host_->ShowNextPictureCyclic();
        host_->PreloadNextPicture();
    }
    ticking_ = false;
}

void TFullScreenForm::SliderChange(int Seconds)
{
    if (settings_)
        settings_->SetDiaDuration(Seconds);
    // Milliseconds: 7 seconds give 7000. A running timer starts its interval again with the new
    // length.
    tmrDiashow->setInterval(Seconds * 1000);
}

void TFullScreenForm::SwitchClick()
{
    if (!host_)
        return;
    host_->ToggleFullScreenView();
    // The mode is read back from the host, so the button follows what the toggle really led to.
    UpdateSwitchButton(host_->GetAlbumViewMode());
}

void TFullScreenForm::CloseClick()
{
    // Tag 1 goes back to the single picture. Tags 2 and 3 are full-screen modes themselves, so
    // they fall back to 0, the thumbnails.
    if (host_)
        host_->SetViewMode(tag_ > 1 ? 0 : tag_);
}

void TFullScreenForm::Deactivated()
{
    StopSlideShow();
}

void TFullScreenForm::PlaceToolBars()
{
    // Both bars sit at the right edge: a window 1920 wide and a bar 300 wide give x = 1620.
    // Raising them keeps them above a panel added to the window later.
    tbMain->move(width() - tbMain->width(), 0);
    tbMain->raise();
    tbExtended->move(width() - tbExtended->width(), tbMain->height());
    tbExtended->raise();
}

void TFullScreenForm::showEvent(QShowEvent* Event)
{
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    tbbMainSwitch->setVisible(true);
    const int mode = host_ ? host_->GetAlbumViewMode() : 2;
    UpdateSwitchButton(mode);
    tbbMainSwitch->setEnabled(!host_ || !host_->MapPanelRolledUp());
    // A stored 60 becomes 30, and without settings 5 seconds are used.
    const int seconds = std::clamp(settings_ ? settings_->GetDiaDuration() : 5, 3, 30);
    {
        // Without the blocker, setValue would reach SliderChange and write the clamped value into
        // the user's settings. The timer interval is therefore set separately below.
        const QSignalBlocker block(slDiashow);
        slDiashow->setValue(seconds);
    }
    tmrDiashow->setInterval(seconds * 1000);
    tbMain->adjustSize();
    tbExtended->adjustSize();
    PlaceToolBars();
    QWidget::showEvent(Event);
    if (refocus_)
        refocus_->setFocus();
}

void TFullScreenForm::closeEvent(QCloseEvent* Event)
{
    if (!closing_) {
        // Only the album window leaves full screen, since it takes its panels home.
        Event->ignore();
        return;
    }
    StopSlideShow();
    Event->accept();
}

void TFullScreenForm::changeEvent(QEvent* Event)
{
    // The event comes on gaining and on losing activation; only the loss stops the slide show.
    if (Event->type() == QEvent::ActivationChange && !isActiveWindow())
        Deactivated();
    QWidget::changeEvent(Event);
}

void TFullScreenForm::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    PlaceToolBars();
}

void InstallFullScreenFormFactory()
{
    // The settings are fetched when a window is made, not when the factory is installed. The
    // window keeps the plain pointer, so the settings must outlive it.
    SetFullScreenFormFactory([] { return std::make_unique<TFullScreenForm>(GetUserSettings()); });
}
