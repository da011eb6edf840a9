// The start of the program as a new user meets it, offscreen, with the program's own
// windows and dialog service on a fresh settings folder: the order in which windows come on
// the screen (from Qt's window list and expose events), the welcome question over the
// shown main window, no quick reference without a movie player, nothing asked at the
// second start, and a start-up error above the splash. The command line's --help and
// --version are tried on the program itself.

#include "AlbumTestSupport.h"

#include "app/dialogs/FullScreenForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/ProgramBody.h"
#include "app/ui/QuickRef.h"
#include "app/ui/SkinnedDialogService.h"
#include "app/ui/Splash.h"
#include "app/ui/UpdateCheck.h"
#include "controls/dialogs/SkinedMessageDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWindow>

using namespace uitest;

namespace {

// The top-level windows in the order they were first exposed, and what was on screen when
// each modal window came up.
class TWindowLog : public QObject {
public:
    TWindowLog() { qApp->installEventFilter(this); }
    ~TWindowLog() override { qApp->removeEventFilter(this); }

    QStringList Exposed; // object names of the windows, first exposure only
    struct TModal {
        QString Name;
        bool MainWindowOnScreen = false;
        bool SplashOnScreen = false;
        bool TransientOfMain = false;
        bool TransientOfSplash = false;
        bool StaysOnTop = false;
        bool Active = false;
        QStringList TopLevels; // visible top-level windows then, sorted by name
    };
    std::vector<TModal> Modals;
    // Answers a modal window after it was recorded.
    std::function<void(QWidget* Modal)> Answer;
    TMainForm* Main = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Expose && Watched->isWindowType()) {
            auto* window = static_cast<QWindow*>(Watched);
            if (window->isExposed()) {
                const QString name = Name(window);
                if (!Exposed.contains(name)) {
                    Exposed << name;
                    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->windowHandle() == window)
                        QTimer::singleShot(0, this, [this, modal = QPointer<QWidget>(modal)] {
                            if (modal)
                                Record(modal);
                        });
                }
            }
        }
        return false;
    }

private:
    static QString Name(QWindow* Window)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == Window)
                return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        return Window->objectName();
    }
    void Record(QWidget* Modal)
    {
        TModal m;
        m.Name = Modal->objectName().isEmpty() ? QString::fromLatin1(Modal->metaObject()->className()) : Modal->objectName();
        QWindow* window = Modal->windowHandle();
        m.MainWindowOnScreen = Main && Main->windowHandle() && Main->windowHandle()->isExposed();
        TSplashForm* splash = SplashForm();
        m.SplashOnScreen = splash && splash->isVisible();
        m.TransientOfMain = Main && window->transientParent() == Main->windowHandle();
        m.TransientOfSplash = splash && window->transientParent() == splash->windowHandle();
        m.StaysOnTop = window->flags().testFlag(Qt::WindowStaysOnTopHint);
        m.Active = QApplication::activeModalWidget() == Modal;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                m.TopLevels << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        m.TopLevels.sort();
        Modals.push_back(m);
        if (Answer)
            Answer(Modal);
    }
};

bool RunUntil(const std::function<bool()>& Done, int Ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (clock.elapsed() > Ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool QuickReferenceExists()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TQuickRefForm*>(w))
            return true;
    return false;
}

// One start of the program's windows on Arguments, run until its start-up has ended and
// the questions were answered; then the program ends as it does.
struct TStart {
    explicit TStart(const QStringList& Arguments, const std::function<void(QWidget*)>& Answer)
    {
        log.Answer = Answer;
        MakeProgramWindows(parts, Arguments, nullptr, &dialogs.Service(), false);
        log.Main = parts.MainForm.get();
        parts.MainForm->show();
        EXPECT_TRUE(RunUntil([&] { return parts.MainForm->Started() && !SplashForm(); }, 10000));
        // The welcome question comes from the event loop after the splash.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ~TStart() { ShutDownProgram(parts, [] {}); }
    TProgramDialogs dialogs;
    TWindowLog log;
    TProgramParts parts;
};

// The splash's two seconds pass at once, and the program has its version, as it has in
// its own process (the welcome comes once per version).
class TQuickSplash {
public:
    TQuickSplash() : version_(QCoreApplication::applicationVersion())
    {
        QCoreApplication::setApplicationVersion(ProgramVersion());
        SetSplashTimerStarter([](QObject* Owner, int, std::function<void()> Fire) { QTimer::singleShot(0, Owner, Fire); });
    }
    ~TQuickSplash()
    {
        SetSplashTimerStarter({});
        QCoreApplication::setApplicationVersion(version_);
    }

private:
    QString version_;
};

} // namespace

TEST(ProgramStart, TheFirstStartShowsTheMainWindowThenWelcomeAboveItAndTheSecondAsksNothing)
{
    TLocalAlbums albums; // a fresh settings folder
    TQuickSplash splash;
    ASSERT_FALSE(MoviePlayerAvailable());
    {
        TStart first({}, [](QWidget* Modal) {
            if (auto* welcome = qobject_cast<TWelcomeDlg*>(Modal))
                welcome->accept();
            else
                Modal->close();
        });
        ASSERT_EQ(first.log.Modals.size(), 1u) << first.log.Exposed.join(", ").toStdString();
        const TWindowLog::TModal& welcome = first.log.Modals[0];
        EXPECT_EQ(welcome.Name, QStringLiteral("WelcomeDlg"));
        EXPECT_TRUE(welcome.Active);
        EXPECT_TRUE(welcome.MainWindowOnScreen);
        EXPECT_TRUE(welcome.TransientOfMain);
        EXPECT_FALSE(welcome.SplashOnScreen);
        EXPECT_EQ(welcome.TopLevels, (QStringList{QStringLiteral("MainForm"), QStringLiteral("WelcomeDlg")}));
        EXPECT_EQ(first.log.Exposed, (QStringList{QStringLiteral("SplashForm"), QStringLiteral("MainForm"),
                                                  QStringLiteral("WelcomeDlg")}));
        // The quick reference is wanted at start, but there is no player for its movie.
        EXPECT_TRUE(HasFlag(GetUserSettings()->GetViewOpts(), voShowQuickRef));
        EXPECT_FALSE(QuickReferenceExists());
    }
    {
        TStart second({}, [](QWidget* Modal) { Modal->close(); });
        EXPECT_TRUE(second.log.Modals.empty()) << second.log.Modals.front().Name.toStdString();
        EXPECT_EQ(second.log.Exposed, (QStringList{QStringLiteral("SplashForm"), QStringLiteral("MainForm")}));
        EXPECT_FALSE(QuickReferenceExists());
        // The menu still opens it, saying why the movie does not play.
        second.parts.MainForm->miHelpLearning->trigger();
        auto* quickRef = qobject_cast<TQuickRefForm*>(second.parts.QuickReference.get());
        ASSERT_TRUE(quickRef);
        EXPECT_TRUE(quickRef->isVisible());
        EXPECT_TRUE(quickRef->lblErrorFlashPlayer->isVisibleTo(quickRef));
        EXPECT_TRUE(second.parts.MainForm->miHelpLearning->isChecked());
    }
}

TEST(ProgramStart, AnAlbumThatIsNotThereIsReportedAboveTheSplash)
{
    TLocalAlbums albums;
    GetUserSettings()->SetUpdateCheckInterval(0); // no welcome
    TQuickSplash splash;
    const QString missing = albums.Path(QStringLiteral("Fehlt.ova"));
    QString text;
    TStart start({missing}, [&](QWidget* Modal) {
        if (auto* box = qobject_cast<TSkinnedMessageForm*>(Modal))
            text = box->Message->text();
        Modal->close();
    });
    ASSERT_EQ(start.log.Modals.size(), 1u);
    const TWindowLog::TModal& box = start.log.Modals[0];
    EXPECT_EQ(text, QStringLiteral("File '%1' not found").arg(missing));
    EXPECT_TRUE(box.Active);
    EXPECT_TRUE(box.SplashOnScreen);
    EXPECT_TRUE(box.TransientOfSplash);
    EXPECT_TRUE(box.StaysOnTop);
    // Stacking: the box came on the screen after the splash, as its transient.
    const qsizetype splashAt = start.log.Exposed.indexOf(QStringLiteral("SplashForm"));
    const qsizetype boxAt = start.log.Exposed.indexOf(box.Name);
    EXPECT_GE(splashAt, 0);
    EXPECT_GT(boxAt, splashAt);
}

TEST(ProgramStart, HelpAndVersionArePrintedAndTheProgramEnds)
{
    struct TCase {
        QStringList Arguments;
        int ExitCode;
        const char* Stdout;
        const char* Stderr;
        bool NeedsDisplay; // an unknown option is judged once Qt has taken its own
    };
    const TCase cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage:", "", false},
        {{QStringLiteral("-h")}, 0, "Album files to open.", "", false},
        {{QStringLiteral("--version")}, 0, "Fotarium " FOTARIUM_VERSION "\n", "", false},
        {{QStringLiteral("Reise.ova"), QStringLiteral("--version")}, 0, "Fotarium " FOTARIUM_VERSION "\n", "", false},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}, 0,
         "Fotarium " FOTARIUM_VERSION "\n", "", false},
        {{QStringLiteral("--gibt-es-nicht")}, 1, "", "Unknown option 'gibt-es-nicht'.", true},
    };
    for (const TCase& c : cases) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Help and version need no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), c.NeedsDisplay ? QStringLiteral("offscreen")
                                                                     : QStringLiteral("no-such-platform"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(FOTARIUM_PROGRAM), c.Arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        const std::string what = c.Arguments.join(u' ').toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(program.exitCode(), c.ExitCode) << what << err.toStdString();
        if (*c.Stdout)
            EXPECT_TRUE(out.contains(QString::fromUtf8(c.Stdout))) << what << " printed " << out.toStdString();
        else
            EXPECT_TRUE(out.isEmpty()) << what << " printed " << out.toStdString();
        if (*c.Stderr)
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.Stderr))) << what << " wrote " << err.toStdString();
    }
}

TEST(ProgramStart, TheOptionsLeaveAlbumsSwitchesAndTheAutomationSwitchesApart)
{
    const QString program = QStringLiteral("/opt/fotarium");
    TProgramOptions o = ParseProgramOptions({program, QStringLiteral("/I"), QStringLiteral("a b.jpg"),
                                             QStringLiteral("-Embedding"), QStringLiteral("Reise.ova")});
    EXPECT_FALSE(o.Exit);
    EXPECT_EQ(o.Arguments, (QStringList{QStringLiteral("/I"), QStringLiteral("a b.jpg"), QStringLiteral("Reise.ova")}));
    // "--" ends the options: an album whose name begins with a dash.
    o = ParseProgramOptions({program, QStringLiteral("--"), QStringLiteral("-Reise.ova")});
    EXPECT_FALSE(o.Exit);
    EXPECT_EQ(o.Arguments, (QStringList{QStringLiteral("-Reise.ova")}));
    o = ParseProgramOptions({program});
    EXPECT_FALSE(o.Exit);
    EXPECT_TRUE(o.Arguments.isEmpty());
}
