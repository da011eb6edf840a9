#pragma once
// The one full-screen window of the program, as the program body and the album windows
// reach it. The window itself comes with the picture tools; until a factory is installed
// there is none, and everything that asks for it goes on without it.

#include <QWidget>

#include <functional>
#include <memory>

class IFullScreenForm {
public:
    virtual ~IFullScreenForm() = default;
    // The window (the owner of dialogs while it shows).
    virtual QWidget* Form() = 0;
    virtual bool IsVisible() = 0;
    // Closes the window from program code.
    virtual void CloseFullScreen() = 0;
    // Releases the Run button of the slide show, which stops a running show.
    virtual void StopSlideShow() = 0;
    // The image of the "Switch picture/map" button for the album window's view mode.
    virtual void UpdateSwitchButton(int ViewMode) = 0;
    // The title line of picture mode: the current picture's title.
    virtual void SetTitle(const QString& Title) = 0;
    // The view mode from which full screen was entered.
    virtual int Tag() = 0;
    virtual void SetTag(int Tag) = 0;
    // The album window that lent the window its panels (none while it is closed).
    virtual QWidget* AlbumWindow() = 0;
    virtual void SetAlbumWindow(QWidget* Window) = 0;
};

using TFullScreenFormFactory = std::function<std::unique_ptr<IFullScreenForm>()>;
// Installs the factory (empty: none) and answers the previous one.
TFullScreenFormFactory SetFullScreenFormFactory(TFullScreenFormFactory Factory);
// The program body makes the window at start-up; none while no factory is installed.
std::unique_ptr<IFullScreenForm> CreateFullScreenForm();

// ---------------------------------------------------------------------------------------
// The window itself

class QLabel;
class QMenu;
class QSlider;
class QToolBar;
class QToolButton;
class QTimer;
class TUserSettings;

// What the window asks of the album window whose panels it shows; an album window that
// goes to full screen offers it (found by SetAlbumWindow through a cast).
class IFullScreenAlbum {
public:
    virtual ~IFullScreenAlbum() = default;
    // 0 thumbnails, 1 single picture, 2 full-screen picture, 3 full-screen map.
    virtual int GetAlbumViewMode() = 0;
    virtual void SetViewMode(int Mode) = 0;
    virtual void ToggleFullScreenView() = 0;
    virtual void ShowNextPictureCyclic() = 0;
    virtual void PreloadNextPicture() = 0;
    virtual bool MapPanelRolledUp() = 0;
};

inline constexpr int FullScreenPopupSlots = 10;

class TFullScreenForm : public QWidget, public IFullScreenForm {
    Q_OBJECT
public:
    explicit TFullScreenForm(TUserSettings* Settings = nullptr);
    ~TFullScreenForm() override;

    QWidget* Form() override { return this; }
    bool IsVisible() override { return isVisible(); }
    void CloseFullScreen() override;
    void StopSlideShow() override;
    void UpdateSwitchButton(int ViewMode) override;
    int Tag() override { return tag_; }
    void SetTag(int Tag) override { tag_ = Tag; }
    QWidget* AlbumWindow() override { return albumWindow_; }
    void SetAlbumWindow(QWidget* Window) override;
    void SetAlbumHost(IFullScreenAlbum* Host) { host_ = Host; }
    // The map control that gets the focus back when the window shows (none: none).
    void SetMapControlToFocus(QWidget* Control) { refocus_ = Control; }

    // A popup copy that the window owns in its slot; the copy held there before is freed.
    void SetPopupCopy(int Slot, std::unique_ptr<QMenu> Menu);
    QMenu* PopupCopy(int Slot) const;
    // The switch button's image: 33 picture mode, 44 map mode, -1 none.
    int SwitchImageIndex() const { return switchImage_; }
    void SetTitle(const QString& Title) override;

    // The handlers, also for tests.
    void RunClick(bool Down);
    void DiashowTimer();
    void SliderChange(int Seconds);
    void SwitchClick();
    void CloseClick();
    void Deactivated();

    QToolBar* tbMain;
    QToolButton* tbbMainClose;
    QToolButton* tbbMainSwitch;
    QToolButton* tbbDiashowRun;
    QSlider* slDiashow;
    QToolBar* tbExtended;
    QLabel* lblTitle;
    QTimer* tmrDiashow;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void PlaceToolBars();
    TUserSettings* settings_;
    IFullScreenAlbum* host_ = nullptr;
    QWidget* albumWindow_ = nullptr;
    QWidget* refocus_ = nullptr;
    int tag_ = 0;
    bool closing_ = false;
    bool ticking_ = false;
    int switchImage_ = -1;
    std::unique_ptr<QMenu> popups_[FullScreenPopupSlots];
};

// Makes the program's factory make this window.
void InstallFullScreenFormFactory();
