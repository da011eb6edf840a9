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
