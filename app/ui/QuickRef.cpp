/*
 * Shows a fixed-size window with a movie and carries out the commands the movie sends. A command
 * enters through the player's OnFSCommand and goes to FlashCommand, which picks a Run method
 * inside Guarded so that a raised Exception ends in OnError. The Run methods hide the window, find
 * a menu action or button by object name in the main or the active album window, operate it, and
 * then show the window again or close it. The names and numbers in the movie's arguments thus
 * depend on object names and "Tag" properties in those windows; renaming a control there breaks
 * the matching command without a compile error.
 */
#include "app/ui/QuickRef.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/ProgSettings.h"
#include "app/core/UserSettings.h"
#include "app/ui/MainFormStartup.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QThread>

#include <climits>

const char* const SFlashPlayerMissing = "Macromedia FlashPlayer not installed.";

namespace {

// Bits of the flags field of a command and free to combine: 3 blinks a tool button before the
// click and closes the window afterwards. The menu commands test flagClose alone.
constexpr int flagPoint = 1, flagClose = 2;

// The install folder from the program settings comes first; without settings, or with an empty
// entry there, the folder of the executable is used.
QString MovieFile()
{
    QString folder;
    if (TProgSettings* prog = GetProgSettings())
        folder = prog->GetInstallDir();
    if (folder.isEmpty())
        folder = QApplication::applicationDirPath();
    return folder + QStringLiteral("/QuickRef.dat");
}

// Splits at semicolons and trims the parts, so "MAIN_miOpen ; 2" gives "MAIN_miOpen" and "2".
// Empty parts are kept, which holds later fields at their index.
QStringList Fields(const QString& Argument)
{
    QStringList out = Argument.split(QLatin1Char(';'));
    for (QString& f : out)
        f = f.trimmed();
    return out;
}

// A field missing at the end goes to StrToInt as an empty string, just like one that is present
// but empty.
int Field(const QStringList& Fields, int Index)
{
    return StrToInt(Index < Fields.size() ? Fields.at(Index) : QString());
}

} // namespace

// The window has no parent, so it does not belong to the main window. MainWindow is kept as a
// plain pointer for looking up controls and has to outlive this object; the album window is asked
// for anew at each command because the active one can change.
TQuickRefForm::TQuickRefForm(QWidget* MainWindow, std::function<QWidget*()> ActiveAlbumWindow)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      main_(MainWindow), activeAlbum_(std::move(ActiveAlbumWindow))
{
    setObjectName(QStringLiteral("QuickRefForm"));
    // The program ends with its main window, not with this one.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Quick Reference"));
    setFixedSize(640, 510);
    // Needs the fixed size set above. On a 1920x1080 screen at the origin the centre is (959, 539)
    // and that of the window (319, 254), so it moves to (640, 285).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    lblErrorFlashPlayer = new QLabel(QString::fromLatin1(SFlashPlayerMissing), this);
    lblErrorFlashPlayer->setObjectName(QStringLiteral("lblErrorFlashPlayer"));
    lblErrorFlashPlayer->setGeometry(0, 0, 640, 480);
    lblErrorFlashPlayer->setAlignment(Qt::AlignCenter);
    chkShowNextTime = new QCheckBox(QStringLiteral("Show again next time the program starts"), this);
    chkShowNextTime->setObjectName(QStringLiteral("chkShowNextTime"));
    chkShowNextTime->setGeometry(8, 486, 400, 20);
    // The signal is clicked, not toggled: the setChecked call in showEvent does not emit it, so
    // showing the window never writes the settings back.
    connect(chkShowNextTime, &QCheckBox::clicked, this, [](bool On) {
        TUserSettings* settings = GetUserSettings();
        TFlagSet opts = settings->GetViewOpts();
        opts = On ? opts | FlagBit(voShowQuickRef) : opts & ~FlagBit(voShowQuickRef);
        settings->SetViewOpts(opts);
        settings->Save();
    });
    // May yield no player. The label then stays visible in the movie's place, and the other
    // methods test FPlayer before they use it.
    FPlayer = CreateMoviePlayer(this);
    if (FPlayer) {
        FPlayer->Widget()->setGeometry(0, 0, 640, 480);
        FPlayer->OnFSCommand = [this](const QString& C, const QString& A) { FlashCommand(C, A); };
        lblErrorFlashPlayer->hide();
    }
    OnError = [](const QString& Message) { TMainFormLogic::ShowException(Message); };
    // Lets the button's changed look reach the screen before sleeping. User input stays queued
    // meanwhile, so a click cannot start something else in the middle of the blink.
    Pause = [](int Ms) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(unsigned(Ms));
    };
}

TQuickRefForm::~TQuickRefForm()
{
    // A hide during destruction must not call back into the main window, which may be closing
    // itself.
    OnHidden = nullptr;
}

void TQuickRefForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // The movie is loaded and rewound at every show, also when a Run method shows the window again
    // after its command.
    closedByCommand_ = false;
    if (FPlayer) {
        FPlayer->LoadMovie(0, MovieFile());
        FPlayer->Rewind();
    }
    // Read again at each show, since the option may have changed while the window was hidden.
    if (TUserSettings* settings = GetUserSettings())
        chkShowNextTime->setChecked(HasFlag(settings->GetViewOpts(), voShowQuickRef));
}

void TQuickRefForm::hideEvent(QHideEvent* Event)
{
    QWidget::hideEvent(Event);
    if (OnHidden)
        OnHidden();
}

void TQuickRefForm::closeEvent(QCloseEvent* Event)
{
    if (FPlayer)
        FPlayer->Stop();
    QWidget::closeEvent(Event);
}

// Catches Exception alone; other exception types pass through to the caller. The message is
// dropped when OnError is empty.
template <class F>
void TQuickRefForm::Guarded(F&& Body)
{
    try {
        Body();
    } catch (const Exception& e) {
        if (OnError)
            OnError(e.Message());
    }
}

void TQuickRefForm::FlashCommand(const QString& Command, const QString& Argument)
{
    // Command names match in any case, and an unknown command is ignored.
    const QString command = Command.toLower();
    Guarded([&] {
        if (command == QLatin1String("quit"))
            close();
        else if (command == QLatin1String("runmenuitem"))
            RunMenuItem(Argument);
        else if (command == QLatin1String("presentationmenuitem"))
            RunPresentationMenuItem(Argument);
        else if (command == QLatin1String("runtoolbaritem"))
            RunToolbarItem(Argument);
        else if (command == QLatin1String("showhelptopic")) {
            // The number itself is not used. Should the conversion raise, OnShowHelp is not called
            // and Guarded reports the error.
            StrToInt(Argument);
            if (OnShowHelp)
                OnShowHelp();
        }
    });
}

// Name comes back in upper case: "Child_miPrint" gives the active album window and "MIPRINT".
// Callers must therefore compare it without regard to case. For a name without either prefix, Name
// is left untouched and the result is false.
bool TQuickRefForm::ResolveTarget(const QString& QualifiedName, QWidget*& Form, QString& Name) const
{
    const QString upper = QualifiedName.toUpper();
    Form = nullptr;
    if (upper.startsWith(QLatin1String("MAIN_"))) {
        Form = main_;
        Name = upper.mid(5);
    } else if (upper.startsWith(QLatin1String("CHILD_"))) {
        Form = activeAlbum_ ? activeAlbum_() : nullptr;
        if (!Form)
            throw Exception(QString::fromLatin1(SOpenAlbumFirst));
        Name = upper.mid(6);
    }
    return Form != nullptr;
}

QAction* TQuickRefForm::FindMenuItem(const QString& QualifiedName) const
{
    QWidget* form = nullptr;
    QString name;
    if (!ResolveTarget(QualifiedName, form, name))
        return nullptr;
    // Searches all levels below the window and takes the first match, so object names should
    // differ there in more than their case.
    for (QAction* a : form->findChildren<QAction*>())
        if (a->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

QAbstractButton* TQuickRefForm::FindToolButton(const QString& QualifiedName) const
{
    QWidget* form = nullptr;
    QString name;
    if (!ResolveTarget(QualifiedName, form, name))
        return nullptr;
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        if (b->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return b;
    return nullptr;
}

// The window stays on top and would cover a dialog the command opens. Handling the pending events
// lets it vanish before the command starts.
void TQuickRefForm::HideForCommand()
{
    hide();
    QApplication::processEvents();
}

// Argument is "name;flags": "MAIN_miOpen;2" triggers the action and closes the window for good. An
// unknown name triggers nothing, but the flags still apply. If anything raises, the window is
// shown again before the exception travels on to Guarded.
void TQuickRefForm::RunMenuItem(const QString& Argument)
{
    HideForCommand();
    bool reshow = true;
    try {
        const QStringList fields = Fields(Argument);
        const QString name = fields.value(0);
        const int flags = Field(fields, 1);
        if (QAction* item = FindMenuItem(name))
            item->trigger();
        if (flags & flagClose) {
            reshow = false;
            close();
        }
    } catch (...) {
        show();
        throw;
    }
    if (reshow)
        show();
}

void TQuickRefForm::RunToolbarItem(const QString& Argument)
{
    HideForCommand();
    bool reshow = true;
    try {
        const QStringList fields = Fields(Argument);
        const int flags = Field(fields, 1);
        if (QAbstractButton* button = FindToolButton(fields.value(0))) {
            if (flags & flagPoint) {
                const bool checkable = button->isCheckable();
                const bool down = button->isDown();
                button->setCheckable(false);
                // Six flips at 500 ms make three blinks in three seconds. The even count ends in
                // the state it began with; repaint draws at once instead of waiting for the event
                // loop.
                for (int i = 0; i < 6; ++i) {
                    button->setDown(!button->isDown());
                    button->repaint();
                    Pause(500);
                }
                button->setDown(down);
                button->setCheckable(checkable);
            }
            button->click();
        }
        if (flags & flagClose) {
            reshow = false;
            close();
        }
    } catch (...) {
        show();
        throw;
    }
    if (reshow)
        show();
}

void TQuickRefForm::RunPresentationMenuItem(const QString& Argument)
{
    // Checked before hiding, so that without an album the window simply stays where it is while
    // the error is reported.
    QWidget* album = activeAlbum_ ? activeAlbum_() : nullptr;
    if (!album)
        throw Exception(QString::fromLatin1(SOpenAlbumFirst));
    HideForCommand();
    bool reshow = true;
    try {
        // Argument is "module;entry;flags". "0;run;2" looks below miPresentation for the submenu
        // with Tag 1, triggers its entry with Tag -3 and closes the window.
        const QStringList fields = Fields(Argument);
        const QString entry = fields.value(1).toLower();
        const int tag = entry == QLatin1String("edit") ? -1 : entry == QLatin1String("run") ? -3 : 0;
        const int module = Field(fields, 0);
        const int flags = Field(fields, 2);
        QMenu* presentation = nullptr;
        for (QMenu* m : album->findChildren<QMenu*>())
            if (m->objectName().compare(QLatin1String("miPresentation"), Qt::CaseInsensitive) == 0) {
                presentation = m;
                break;
            }
        if (presentation) {
            for (QAction* a : presentation->actions()) {
                // Modules count from 0 but their tags from 1. An action without the property reads
                // as 0 and so cannot be mistaken for module 0.
                if (a->property("Tag").toInt() != module + 1 || !a->menu())
                    continue;
                for (QAction* e : a->menu()->actions())
                    if (e->property("Tag").toInt() == tag) {
                        e->trigger();
                        break;
                    }
                break;
            }
        }
        if (flags & flagClose) {
            reshow = false;
            close();
        }
    } catch (...) {
        show();
        throw;
    }
    if (reshow)
        show();
}
