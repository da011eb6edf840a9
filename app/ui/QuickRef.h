#pragma once
// The quick reference: a movie that introduces the program and drives it through the
// names of its menu items and tool buttons. Without a movie player the window says so
// and only its check box works.

#include "controls/media/MoviePlayer.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;

extern const char* const SFlashPlayerMissing; // "Macromedia FlashPlayer not installed."

// The element of "ViewOpts" that shows the quick reference when the program starts.
constexpr int voShowQuickRef = 24;

class TQuickRefForm : public QWidget {
    Q_OBJECT
public:
    TQuickRefForm(QWidget* MainWindow, std::function<QWidget*()> ActiveAlbumWindow);
    ~TQuickRefForm() override;

    // The movie's commands.
    void FlashCommand(const QString& Command, const QString& Argument);
    // The addressed window and the control name; none for other names. A CHILD_ name
    // without an album window raises "You need to open an album first."
    bool ResolveTarget(const QString& QualifiedName, QWidget*& Form, QString& Name) const;
    QAction* FindMenuItem(const QString& QualifiedName) const;
    QAbstractButton* FindToolButton(const QString& QualifiedName) const;
    void RunMenuItem(const QString& Argument);
    void RunPresentationMenuItem(const QString& Argument);
    void RunToolbarItem(const QString& Argument);

    // Errors go to the application's error handler; tests catch them.
    std::function<void(const QString& Message)> OnError;
    std::function<void()> OnShowHelp;
    // The pause of a tool button's blink.
    std::function<void(int Ms)> Pause;
    // The window hid (the main window refreshes its check marks).
    std::function<void()> OnHidden;

    std::unique_ptr<IMoviePlayer> FPlayer;
    QLabel* lblErrorFlashPlayer;
    QCheckBox* chkShowNextTime;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    template <class F>
    void Guarded(F&& Body);
    void HideForCommand();
    QWidget* main_;
    std::function<QWidget*()> activeAlbum_;
    bool closedByCommand_ = false;
};
