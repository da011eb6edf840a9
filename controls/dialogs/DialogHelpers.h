#pragma once
// What the program's windows share: the screen density they are laid out for, the main
// form they centre on, the application's title, and the help shown for a help context.

#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QFontMetrics;
class QWidget;

// Windows are laid out in logical pixels at this density. Before the application object
// exists it also fixes the font density (QT_FONT_DPI), so texts match the designed sizes;
// Qt's high-DPI scaling stays on, so a window keeps its layout on a dense screen.
void SetScreenPixelsPerInch(int Value);
int ScreenPixelsPerInch();

// The main form that windows are centred on; the main window sets itself here.
void SetApplicationMainForm(QWidget* Form);
QWidget* ApplicationMainForm();
// Places Window (at its current size) at the centre of Form's frame, or of the primary
// screen's available area without a form.
void CenterOnForm(QWidget* Window, QWidget* Form);

// The application's title (its display name).
QString ApplicationTitle();

// Shows the help topic of a context. The program installs the handler; without one
// nothing is shown.
using THelpContextHandler = std::function<void(int HelpContext)>;
void SetHelpContextHandler(THelpContextHandler Handler);
void ShowHelpContext(int HelpContext);

// Whether any help can be shown; the program installs the test beside its handler. Without
// a test the help counts as there.
extern const char* const SHelpNotInstalled; // "No help is installed."
void SetHelpAvailability(std::function<bool()> Test);
bool HelpAvailable();
// A button that shows help: named "btnHelp", captioned "Help", or a button box's help button.
bool IsHelpButton(const QAbstractButton* Button);
// While it lives, every help button that shows is disabled with SHelpNotInstalled as its
// hint when no help is available; the main window keeps one.
class THelpButtonGuard : public QObject {
public:
    THelpButtonGuard();
    ~THelpButtonGuard() override;
    THelpButtonGuard(const THelpButtonGuard&) = delete;
    THelpButtonGuard& operator=(const THelpButtonGuard&) = delete;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// Shortens a path to MaxWidth pixels of Metrics by replacing its leading folders with
// "...", folder by folder, down to the file name alone. Folders are separated by "/", or
// by a backslash in a path that has no "/".
QString MinimizeName(const QString& FileName, const QFontMetrics& Metrics, int MaxWidth);
