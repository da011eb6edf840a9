// The command states, check marks, status and view modes in album windows themselves,
// offscreen: what the idle turn applies, what survives a failing window, which window
// writes the status panels, and the full-screen picture mode with a full-screen window of
// the test's own. With FOTARIUM_ALBUM_SHOTS naming a folder, a screenshot of the
// full-screen picture mode is written there for people to look at.

#include "AlbumTestSupport.h"

#include "app/dialogs/FullScreenForm.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/views/ImageView.h"
#include "controls/views/ThumbView.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QToolBar>
#include <QVBoxLayout>

using namespace uitest;

namespace {

// A full-screen window as the picture tools will bring it: a tool bar over the borrowed
// panels.
class TTestFullScreen : public IFullScreenForm {
public:
    // Builds the window once with an empty layout holding only the tool bar. Object names are what
    // the style sheet rules and the tests' findChild calls go by: "tbbDiashowRun", for example, is
    // looked up after the idle turn to see whether it was enabled.
    TTestFullScreen()
    {
        form.setObjectName(QStringLiteral("FullScreenForm"));
        form.setStyleSheet(QStringLiteral("QWidget#FullScreenForm { background: black; }"
                                          "QWidget#tbMain, QWidget#tbExtended { background: #303030; }"
                                          "QLabel { color: white; }"
                                          "QToolButton { color: white; background: #505050; border: 1px solid #707070;"
                                          " padding: 3px 8px; }"));
        auto* layout = new QVBoxLayout(&form);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("tbMain"));
        // Asks Qt to paint the style sheet's background for a plain QWidget, which has no painting
        // of its own.
        bar->setAttribute(Qt::WA_StyledBackground);
        auto* row = new QHBoxLayout(bar);
        title = new QLabel(QStringLiteral("Picture"));
        title->setObjectName(QStringLiteral("lblTitle"));
        auto* run = new QToolButton;
        run->setObjectName(QStringLiteral("tbbDiashowRun"));
        run->setText(QStringLiteral("Run"));
        run->setCheckable(true);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QStringLiteral("slDiashow"));
        slider->setFixedWidth(120);
        auto* extended = new QWidget;
        extended->setObjectName(QStringLiteral("tbExtended"));
        extended->setAttribute(Qt::WA_StyledBackground);
        auto* extendedRow = new QHBoxLayout(extended);
        extendedRow->setContentsMargins(0, 0, 0, 0);
        for (const char* caption : {"Rotate left", "Rotate right", "Mark picture"}) {
            auto* b = new QToolButton;
            b->setText(QString::fromLatin1(caption));
            extendedRow->addWidget(b);
        }
        auto* switchButton = new QToolButton;
        switchButton->setObjectName(QStringLiteral("tbbMainSwitch"));
        switchButton->setText(QStringLiteral("Switch picture/map"));
        auto* close = new QToolButton;
        close->setObjectName(QStringLiteral("tbbMainClose"));
        close->setText(QStringLiteral("Close"));
        // The stretch of 1 gives the title all spare width and pushes the buttons to the right
        // edge.
        row->addWidget(title, 1);
        row->addWidget(run);
        row->addWidget(slider);
        row->addWidget(extended);
        row->addWidget(switchButton);
        row->addWidget(close);
        layout->addWidget(bar);
    }
    QWidget* Form() override { return &form; }
    // Reads the explicit hidden state, which CloseFullScreen sets. It tells nothing about whether
    // the window is really exposed on a screen.
    bool IsVisible() override { return !form.isHidden(); }
    // Hides the window and nothing more. Taking the borrowed panels back is the work of the album
    // window, which the test reaches through ViewModes().CloseFullScreen().
    void CloseFullScreen() override { form.hide(); }
    void StopSlideShow() override {}
    void UpdateSwitchButton(int) override {}
    // The title is ignored here, so the screenshot branch below has to fill the label itself.
    void SetTitle(const QString&) override {}
    int Tag() override { return tag; }
    void SetTag(int Tag) override { tag = Tag; }
    QWidget* AlbumWindow() override { return album; }
    void SetAlbumWindow(QWidget* Window) override { album = Window; }

    // Borrowed panels become children of this widget, and Qt deletes children with their parent.
    // They must therefore be back in the album window before this object goes.
    QWidget form;
    QLabel* title = nullptr;
    int tag = 0;
    QWidget* album = nullptr;
};

// Gives each test two albums on disk, five and two pictures, and a shown main window that has the
// test's full-screen window registered. Members are destroyed in reverse order, so the main window
// goes before the full-screen window, and the album services go after both.
class AlbumStatesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLocale = QLocale();
        // The default locale belongs to the whole process, so the old one is kept first and put
        // back in TearDown.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        files[0] = NewAlbum(QStringLiteral("Reise.ova"), 5);
        files[1] = NewAlbum(QStringLiteral("Familie.ova"), 2);
        full.form.hide();
        main = std::make_unique<TMainForm>(QStringList());
        // Registered before any album is opened, so that album windows find this full-screen
        // window when they change their view mode.
        SetDialogOwnerForms(main.get(), &full);
        main->resize(1280, 860);
        main->show();
        QCoreApplication::processEvents();
    }
    // The main window is closed and destroyed while the full-screen window is still registered,
    // because album windows closing with it may have panels to fetch back. Only then are the
    // registered pointers cleared. The null check covers a SetUp that failed before the window was
    // made.
    void TearDown() override
    {
        if (main) {
            main->close();
            main.reset();
        }
        SetDialogOwnerForms(nullptr, nullptr);
        QLocale::setDefault(savedLocale);
    }
    // Writes an album file and closes it again, so that the window under test opens it afresh.
    // With five pictures the titles run from "Bild 1" to "Bild 5", the dates from 45026.5 to
    // 45030.5, and the fifth picture takes the first colour again because 4 % 4 is 0.
    QString NewAlbum(const QString& Name, int Pictures)
    {
        const QString file = albums.NewAlbum(Name);
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        const QColor colours[] = {Qt::darkGreen, Qt::darkBlue, Qt::darkRed, Qt::darkCyan};
        for (int i = 0; i < Pictures; ++i)
            albums.AddPicture(db.Get(), QStringLiteral("Bild %1").arg(i + 1), 45026.5 + i, colours[i % 4]);
        albums.Close(db);
        return file;
    }
    // Opens one of the two files and turns the event loop ten times, so that work queued by the
    // opening is done before the test looks. The result is whichever window is active then, which
    // is why callers check it for null and, with two albums, for being different.
    TAlbumForm* Open(int Index)
    {
        main->Logic().OpenAlbum(files[Index], false);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        return main->ActiveAlbumForm();
    }

    QLocale savedLocale;
    TLocalAlbums albums;
    QString files[2];
    TTestFullScreen full;
    std::unique_ptr<TMainForm> main;
};

// Null when the window has no child widget of that name.
QWidget* Item(TAlbumForm* Form, const QString& Name)
{
    return Form->findChild<QWidget*>(Name);
}

TEST_F(AlbumStatesWindowTest, AFailingWindowLeavesTheStatesAndTheNextTurnRunsAgain)
{
    TAlbumForm* first = Open(0);
    TAlbumForm* second = Open(1);
    ASSERT_TRUE(first && second && first != second);
    // The window that will fail has to come first in the list: the test expects its failure to
    // keep the second window from being updated too.
    ASSERT_EQ(main->AlbumForms().first(), first);
    // A visible command of both windows (an invisible action never counts as enabled).
    const QString name = QStringLiteral("btnOrganizeSearchFirst");
    bool expected[2];
    TAlbumForm* forms[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        // The expected state comes from the command rules themselves, before the failing hook is
        // set. Each button is then put in the opposite state: if the rules say enabled, it is
        // disabled. A later idle turn that applies the states is thus certain to change it.
        expected[i] = UpdateCommands(forms[i]->CommandSnapshot()).Enabled(name);
        Item(forms[i], name)->setEnabled(!expected[i]);
    }
    bool fail = true;
    // The hook refers to the local flag, so clearing the flag ends the failure without replacing
    // the hook.
    first->OnCommandSnapshot = [&](TAlbumCommandSnapshot&) {
        if (fail)
            throw Exception(QStringLiteral("rule failed"));
    };
    // The exception must not leave this call, or the test would end here. Both buttons still hold
    // the wrong state afterwards, which shows that nothing was applied.
    main->usrAppEventsIdle();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Item(forms[i], name)->isEnabled(), !expected[i]) << i;
    fail = false;
    main->usrAppEventsIdle();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Item(forms[i], name)->isEnabled(), expected[i]) << i;
}

TEST_F(AlbumStatesWindowTest, OnlyTheActiveWindowWritesTheStatusPanels)
{
    TAlbumForm* first = Open(0);
    TAlbumForm* second = Open(1);
    ASSERT_EQ(main->ActiveAlbumForm(), second);
    main->UpdateStatus();
    EXPECT_EQ(main->sbbPanels[1]->text(), QStringLiteral("2 picture(s)"));
    EXPECT_EQ(main->sbbPanels[1]->toolTip(), QStringLiteral("Number of pictures"));
    // A text that no count produces. If the inactive window, with its five pictures, wrote to the
    // panel, the dash would be gone.
    main->sbbPanels[1]->setText(QStringLiteral("-"));
    first->UpdateStatus();
    EXPECT_EQ(main->sbbPanels[1]->text(), QStringLiteral("-"));
    second->UpdateStatus();
    EXPECT_EQ(main->sbbPanels[1]->text(), QStringLiteral("2 picture(s)"));
}

TEST_F(AlbumStatesWindowTest, FullScreenPictureBorrowsThePanelsAndGivesThemBack)
{
    TAlbumForm* form = Open(0);
    ASSERT_TRUE(form);
    IAlbumThumbnails& thumbs = form->ThumbView();
    ASSERT_EQ(thumbs.GetCount(), 5);
    for (int i : {0, 1, 3})
        thumbs.SetMarked(i, true);
    thumbs.SetFocusIndex(3);
    // Marked again after the focus has moved, so that both are marked whatever the focus change
    // did to the marks. Entering full screen then has several marks to reduce.
    thumbs.SetMarked(0, true);
    thumbs.SetMarked(1, true);
    // The parents are noted before the mode changes, since full screen gives the panels a new
    // parent and the way back is checked against these.
    QWidget* pictureOwner = form->pnPictureClient->parentWidget();
    QWidget* mapOwner = form->pnMapClient->parentWidget();

    form->SetViewMode(2);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(form->ViewMode(), 2);
    // Of the marked pictures only the focused one, at position 3, keeps its mark.
    EXPECT_EQ(thumbs.GetMarkedCount(), 1);
    EXPECT_EQ(thumbs.GetFocusedMarked(), 3);
    EXPECT_EQ(form->pnPictureClient->parentWidget(), &full.form);
    EXPECT_TRUE(form->tbPicture3->isHidden());
    EXPECT_EQ(full.album, form);
    EXPECT_EQ(full.tag, 0);
    // The idle turn sets the full-screen window's slide show.
    main->usrAppEventsIdle();
    EXPECT_TRUE(full.form.findChild<QWidget*>(QStringLiteral("tbbDiashowRun"))->isEnabled());
    // A window without this command passes as well; where it exists it must be checked.
    EXPECT_TRUE(form->Command(QStringLiteral("miViewPicFullscreen")) == nullptr ||
                form->Command(QStringLiteral("miViewPicFullscreen"))->isChecked());

    if (const QString dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS"); !dir.isEmpty()) {
        full.title->setText(form->Logic().State.FCurrentPicture->GetAttribute(QStringLiteral("Title")).AsString());
        full.form.resize(1280, 860);
        QCoreApplication::processEvents();
        // The display picture as the loader brings it once the view is on screen.
        form->Logic().PictureList.UpdateCurrentPicture();
        // Twenty rounds of 20 ms give the loader at least 400 ms to deliver the picture before the
        // window is grabbed.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
        EXPECT_TRUE(full.form.grab().save(QDir(dir).filePath(QStringLiteral("album-fullscreen-picture.png"))));
    }

    // The close button: back to thumbnails, every panel at home.
    form->ViewModes().CloseFullScreen();
    EXPECT_EQ(form->ViewMode(), 0);
    EXPECT_FALSE(full.IsVisible());
    EXPECT_EQ(form->pnPictureClient->parentWidget(), pictureOwner);
    EXPECT_EQ(form->pnMapClient->parentWidget(), mapOwner);
    EXPECT_FALSE(form->pnPictureClient->isHidden());
    EXPECT_FALSE(form->FThumbView->isHidden());
    EXPECT_TRUE(form->FImageView->isHidden());

    // Closing the window in full screen brings the panels home first.
    form->SetViewMode(3);
    EXPECT_EQ(form->ViewMode(), 3);
    // The album window is not used after this. The last checks read only the full-screen window,
    // which outlives it.
    form->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(full.IsVisible());
    EXPECT_EQ(full.album, nullptr);
}

TEST_F(AlbumStatesWindowTest, TheProgramsFullScreenWindowShowsTheBorrowedPictureWholeWithItsTitle)
{
    // A local window that dies at the end of the test. Before that the album window must have its
    // panels back and the fixture's window must be registered again, or TearDown would work with a
    // destroyed one.
    TFullScreenForm real(nullptr);
    real.resize(1000, 700);
    SetDialogOwnerForms(main.get(), &real);
    TAlbumForm* form = Open(0);
    ASSERT_TRUE(form);
    // Positions count from 0 and titles from 1, so position 1 is "Bild 2" and the next picture is
    // "Bild 3".
    form->ThumbView().SetFocusIndex(1);
    form->Logic().PictureList.UpdateCurrentPicture(); // as after the user's click
    QWidget* pictureOwner = form->pnPictureClient->parentWidget();
    form->SetViewMode(2);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(form->ViewMode(), 2);
    ASSERT_EQ(form->pnPictureClient->parentWidget(), &real);
    EXPECT_EQ(real.AlbumWindow(), form);
    EXPECT_EQ(form->pnPictureClient->geometry(), real.rect()) << "the picture fills the window";
    // Qt paints sibling widgets in the order of the parent's child list, later ones on top. The
    // tool bar therefore needs a higher index than the picture panel that covers the whole window.
    const QObjectList& children = real.children();
    EXPECT_GT(children.indexOf(static_cast<QObject*>(real.tbMain)), children.indexOf(static_cast<QObject*>(form->pnPictureClient))) << "the tool bar stays on top";
    EXPECT_EQ(real.SwitchImageIndex(), 33);
    // The title line shows the picture's title, and follows "Next picture".
    EXPECT_EQ(real.lblTitle->text(), QStringLiteral("Bild 2"));
    // Triggering the action runs the same command as choosing it in the menu, so the title is
    // followed along the real path.
    QAction* next = form->findChild<QAction*>(QStringLiteral("miViewPicGotoNext"));
    ASSERT_TRUE(next);
    next->trigger();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(real.lblTitle->text(), QStringLiteral("Bild 3"));

    // The window's own close button asks the album window, which takes its panels back.
    real.CloseClick();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(form->ViewMode(), 0);
    EXPECT_EQ(form->pnPictureClient->parentWidget(), pictureOwner);
    EXPECT_FALSE(real.isVisible());
    form->close();
    QCoreApplication::processEvents();
    SetDialogOwnerForms(main.get(), &full);
}

TEST_F(AlbumStatesWindowTest, CheckMarksFollowTheSettings)
{
    TAlbumForm* form = Open(0);
    TUserSettings* settings = GetUserSettings();
    const TFlagSet saved = settings->GetViewOpts();
    QAction* multi = form->Command(QStringLiteral("miViewPicMulti"));
    ASSERT_TRUE(multi);
    for (bool on : {true, false}) {
        // Only bit 27 changes and the other view options keep their saved values, so the check
        // mark can follow nothing else. Both directions are tried because a mark that never moves
        // would pass one of them.
        settings->SetViewOpts(on ? saved | FlagBit(27) : saved & ~FlagBit(27));
        form->UpdateCheckMarks();
        EXPECT_EQ(multi->isChecked(), on);
    }
    // The settings object is shared, so the saved options go back at the end.
    settings->SetViewOpts(saved);
}

} // namespace
