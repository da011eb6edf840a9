// The main window and its album windows, offscreen, on real local albums: opening albums,
// captions, the upgrade question, the panel layout the last window stores, the MDI tab
// bar, the tool-bar menu, the order of the program's end, and the help without pages.

#include "AlbumTestSupport.h"

#include "app/core/ProgSettings.h"
#include "app/dialogs/FullScreenForm.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/ProgramBody.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/views/ThumbView.h"
#include "platform/sql/SqlDatabase.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace uitest;

namespace {

// A day number whose fraction .5 means noon. Adding 1 moves a picture to the next day.
constexpr double April10 = 45026.5;

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty argument list, so the window starts with no album and each test opens its own.
        main = std::make_unique<TMainForm>(QStringList());
        // A fixed size gives the panels room, and the event round lets the layout settle before a
        // test measures or clicks anything.
        main->resize(1200, 800);
        main->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The test of the program's end releases the window itself, so it may be gone by now.
        // Otherwise it is closed before it is destroyed, so that its album windows close in the
        // regular way.
        if (main) {
            main->close();
            main.reset();
        }
    }

    // Builds an album on disk and returns its path. A Count of 3 gives "Bild 0" to "Bild 2", each
    // dated one day after the one before.
    QString AlbumWithPictures(const QString& Name, int Count)
    {
        const QString file = albums.NewAlbum(Name);
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        for (int i = 0; i < Count; ++i)
            albums.AddPicture(db.Get(), QStringLiteral("Bild %1").arg(i), April10 + i);
        // The album is closed again so that the code under test opens it from disk and does not
        // meet a database already in use.
        albums.Close(db);
        return file;
    }
    // Takes an album back to the schema of version 7 (the column of version 8 dropped).
    static void MakeOldSchema(const QString& AlbumFile)
    {
        // The database lies in a folder named after the album: for Ja.ova it is
        // Ja-Fotoalbum-Dateien/Datenbank/Album.db beside the file. The album must be closed while
        // its tables are changed here.
        const QFileInfo info(AlbumFile);
        const QString db = info.absolutePath() + u'/' + info.completeBaseName() +
                           QStringLiteral("-Fotoalbum-Dateien/Datenbank/Album.db");
        auto sql = platform::sql::Database::Open(db, {});
        sql->Execute(QStringLiteral("ALTER TABLE Pictures DROP COLUMN BinaryModified"));
        // The version number goes down together with the column, so that the number and the table
        // describe the same schema.
        sql->Execute(QStringLiteral("UPDATE Album SET Version = 7"));
    }

    // Declared before the main window and so destroyed after it: the albums' folder outlives the
    // windows that use it.
    TLocalAlbums albums;
    std::unique_ptr<TMainForm> main;
};

} // namespace

TEST_F(MainFormTest, AnAlbumOpenedTwiceHasOneWindowAndAReadOnlyCaption)
{
    const QString file = AlbumWithPictures(QStringLiteral("Reise.ova"), 3);
    TMainFormLogic& logic = main->Logic();
    EXPECT_EQ(logic.FAlbumCounter, 1);
    logic.OpenAlbum(file, false);
    logic.OpenAlbum(file, false);
    ASSERT_EQ(main->AlbumForms().size(), 1);
    // The second opening found the existing window, so the counter moved only from 1 to 2. The
    // window carries the number from before the step, which is 1.
    EXPECT_EQ(logic.FAlbumCounter, 2);
    TAlbumForm* form = main->AlbumForms().first();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Reise.ova"));
    EXPECT_EQ(form->WindowNumber(), 1);
    EXPECT_EQ(form->FThumbView->GetCount(), 3);
    EXPECT_EQ(form->tbbOrganizeSelectItem->FullCaption(), QStringLiteral("All pictures"));
    EXPECT_TRUE(albums.dialogs.Asked.isEmpty());

    const QString other = AlbumWithPictures(QStringLiteral("Archiv.ova"), 1);
    logic.OpenAlbum(other, true);
    ASSERT_EQ(main->AlbumForms().size(), 2);
    EXPECT_EQ(main->ActiveAlbumForm()->windowTitle(), QStringLiteral("Archiv.ova - Read-only"));
    // Asked relative to the main window, so the answer is the tab bar's own state and does not
    // depend on the main window being on screen.
    EXPECT_TRUE(main->usrMDIBar->isVisibleTo(main.get())); // two windows: the tab bar shows
    // The first album again comes to the front.
    logic.OpenAlbum(file, false);
    EXPECT_EQ(main->ActiveAlbumForm(), form);
    main->ActiveAlbumForm()->close();
    // A closed MDI window is removed through the event loop, so the list and the tab bar are right
    // only after this round.
    QCoreApplication::processEvents();
    EXPECT_EQ(main->AlbumForms().size(), 1);
    EXPECT_FALSE(main->usrMDIBar->isVisibleTo(main.get()));
}

TEST_F(MainFormTest, ADamagedAlbumFileShowsItsErrorAndMakesNoWindow)
{
    const QString file = albums.Path(QStringLiteral("Kaputt.ova"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The XML breaks off inside a tag, so the file exists and gets past the not-found check, but
    // reading it fails.
    f.write("<OrvelaDatabase DBType=\"NEXUS\"><Options"); // cut off
    f.close();
    main->Logic().OpenAlbum(file, false);
    EXPECT_TRUE(main->AlbumForms().isEmpty());
    EXPECT_EQ(main->Logic().FAlbumCounter, 1);
    ASSERT_EQ(albums.dialogs.Asked.size(), 1);
    // Only the type of the message is fixed here. The rest is the reader's own wording, which is
    // printed if the check fails.
    EXPECT_TRUE(albums.dialogs.Asked[0].startsWith(QStringLiteral("message 1 "))) << albums.dialogs.Asked[0].toStdString();
    EXPECT_TRUE(GetUserSettings()->GetRecent(0).endsWith(QLatin1String("Kaputt.ova")));
}

TEST_F(MainFormTest, AnOlderAlbumIsOfferedTheUpgradeUnlessItIsReadOnly)
{
    struct TCase {
        const char* Name;
        bool ReadOnly;
        int Answer; // 0: no question expected
        bool UpgradedAfter;
    };
    // Yes upgrades, No leaves the old schema, and a read-only album is opened in the old schema
    // without being asked about.
    const TCase cases[] = {{"Ja.ova", false, mrYes, true}, {"Nein.ova", false, mrNo, false}, {"Nur lesen.ova", true, 0, false}};
    for (const TCase& c : cases) {
        const QString file = AlbumWithPictures(QString::fromLatin1(c.Name), 1);
        MakeOldSchema(file);
        // The list grows over all cases, so it is emptied for each one; otherwise the read-only
        // case would find the earlier question.
        albums.dialogs.Asked.clear();
        if (c.Answer)
            albums.dialogs.ExpectMessage(c.Answer);
        QString message;
        // Called without a window, so that the database can be examined directly once the question
        // is answered.
        ComPtr<IOrvelaDatabase> db = OpenAlbumOfWindow(file, c.ReadOnly, message);
        ASSERT_TRUE(db) << c.Name;
        if (c.Answer)
            EXPECT_EQ(albums.dialogs.Asked,
                      QStringList{QStringLiteral("message 3 The Photoalbum was created with an older version of Fotarium. "
                                                 "Do you want to update the album?")})
                << c.Name;
        else
            EXPECT_TRUE(albums.dialogs.Asked.isEmpty()) << c.Name;
        EXPECT_EQ(!IsTrue(db->NeedsUpgrade()), c.UpgradedAfter) << c.Name;
        EXPECT_EQ(db->GetPictures()->First() != nullptr, true) << c.Name; // works in either schema
        albums.Close(db);
    }
    // Both scripted answers must have been used up. A question that never came would leave one
    // over.
    EXPECT_TRUE(albums.dialogs.Finished());
}

TEST_F(MainFormTest, OnlyTheLastAlbumWindowStoresThePanelLayout)
{
    const QString a = AlbumWithPictures(QStringLiteral("Eins.ova"), 1);
    const QString b = AlbumWithPictures(QStringLiteral("Zwei.ova"), 1);
    main->Logic().OpenAlbum(a, false);
    main->Logic().OpenAlbum(b, false);
    ASSERT_EQ(main->AlbumForms().size(), 2);
    TUserSettings* settings = GetUserSettings();
    for (int p = 0; p < 4; ++p) {
        // Zero serves as a mark: an open panel has a size above zero, so anything the first window
        // stored on closing would show.
        settings->SetPanelSize(p, 0);
        settings->SetPanelRollupState(p, 0);
    }
    main->AlbumForms().first()->close();
    QCoreApplication::processEvents();
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(settings->GetPanelSize(p), 0) << p;

    // The window of Zwei.ova, the only one left after the first was closed.
    TAlbumForm* last = main->AlbumForms().first();
    last->SetPanelRolled(2, true); // a rolled-up panel stores its state, not its size
    std::array<int, 4> expected{};
    // Taken before the close, because the panels are gone afterwards. The sizes are stored as
    // percentages of a reference length, not as pixels.
    for (int p = 0; p < 4; ++p)
        expected[size_t(p)] = PanelPercent(last->PanelSize(p), last->PanelReference(p));
    last->close();
    QCoreApplication::processEvents();
    for (int p : {0, 1, 3}) {
        // Checked apart from the comparison, which would also hold if both sides were zero.
        EXPECT_GT(settings->GetPanelSize(p), 0) << p;
        EXPECT_EQ(settings->GetPanelSize(p), expected[size_t(p)]) << p;
        EXPECT_EQ(settings->GetPanelRollupState(p), 0) << p;
    }
    // Still the zero written at the start: closing stored only the rolled-up state for this panel.
    EXPECT_EQ(settings->GetPanelSize(2), 0);
    EXPECT_EQ(settings->GetPanelRollupState(2), 1);

    // The next window takes the stored layout.
    main->Logic().OpenAlbum(a, false);
    TAlbumForm* again = main->AlbumForms().first();
    EXPECT_TRUE(again->PanelRolled(2));
    // A percentage is turned into whole pixels and back, so rounding may shift it by one.
    EXPECT_NEAR(PanelPercent(again->PanelSize(0), again->PanelReference(0)), expected[0], 1);
}

TEST_F(MainFormTest, TheToolBarMenuOpensOnlyOverEmptyPartsAndOnlyWithAnAlbum)
{
    EXPECT_FALSE(main->mnupToolbarsPopup2());
    main->Logic().OpenAlbum(AlbumWithPictures(QStringLiteral("Reise.ova"), 1), false);
    EXPECT_TRUE(main->mnupToolbarsPopup2());

    bool handled = false;
    // The point lies near the corner, where no control sits. A true answer means the tool-bar menu
    // was shown and the request is dealt with.
    main->tbContextPopup(main->tbMain, QPoint(3, 3), handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(main->mnupToolbars->isVisible());
    // Hidden again, so that an open menu from this step cannot influence the next request.
    main->mnupToolbars->hide();
    auto* button = new TXspSkinSpeedButton;
    main->tbMain->AddControl(button);
    button->show();
    button->setEnabled(false); // disabled controls count too
    QCoreApplication::processEvents();
    handled = false;
    // The position is given in the bar's own coordinates, which a child's geometry already uses.
    // False leaves the request to the control under the mouse.
    main->tbContextPopup(main->tbMain, button->geometry().center(), handled);
    EXPECT_FALSE(handled);
    // The status bar's text panels are no controls of their own.
    handled = false;
    main->tbContextPopup(main->sbMain, main->sbbPanels[1]->geometry().center(), handled);
    EXPECT_TRUE(handled);
    main->mnupToolbars->hide();
}

TEST_F(MainFormTest, ToolBarAndAreaEntriesSwitchViewOptionsAndPanels)
{
    main->Logic().OpenAlbum(AlbumWithPictures(QStringLiteral("Reise.ova"), 1), false);
    QAction* statusBar = nullptr;
    // The entry is found by the option number it carries, not by its place or caption. The same 9
    // is the flag tested in the view options below.
    for (QAction* item : main->toolbarItems)
        if (item->data().toInt() == 9)
            statusBar = item;
    ASSERT_TRUE(statusBar);
    ASSERT_TRUE(main->sbMain->isVisibleTo(main.get()));
    main->mipViewToolbarsClick(statusBar);
    EXPECT_FALSE(main->sbMain->isVisibleTo(main.get()));
    EXPECT_FALSE(HasFlag(GetUserSettings()->GetViewOpts(), 9));
    EXPECT_FALSE(statusBar->isChecked());
    // The second click restores the first state, so the entry works as a switch in both
    // directions.
    main->mipViewToolbarsClick(statusBar);
    EXPECT_TRUE(main->sbMain->isVisibleTo(main.get()));

    TAlbumForm* form = main->ActiveAlbumForm();
    QAction* map = main->areaItems[2];
    EXPECT_TRUE(map->isChecked());
    main->mipViewAreasClick(map);
    // Rolled up means the area is hidden, so the check mark is the opposite of the panel's roll
    // state.
    EXPECT_TRUE(form->pnMap->RollState());
    EXPECT_FALSE(map->isChecked());
    EXPECT_EQ(map->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F7));
}

TEST_F(MainFormTest, AlbumFilesDroppedOnTheWindowAreOpened)
{
    const QString file = AlbumWithPictures(QStringLiteral("Reise.ova"), 1);
    QMimeData data;
    // The text file comes first and does not exist. One album among the entries is enough for the
    // drop to be accepted.
    data.setUrls({QUrl::fromLocalFile(albums.Path(QStringLiteral("notiz.txt"))), QUrl::fromLocalFile(file)});
    EXPECT_TRUE(AcceptsAlbumDrop(DroppedFiles(&data), [](const QString& E) { return GetDBServer()->IsAlbumFile(E); }));
    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(albums.Path(QStringLiteral("notiz.txt")))});
    EXPECT_FALSE(AcceptsAlbumDrop(DroppedFiles(&text), [](const QString& E) { return GetDBServer()->IsAlbumFile(E); }));
    // A drop reaches the window that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(50, 50), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so whether the event was accepted can be read on the next line.
    QCoreApplication::sendEvent(main.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(main.get(), &drop);
    // Every dropped file goes to the opening: the text file is not found as an album.
    EXPECT_EQ(main->AlbumForms().size(), 1);
    // The one message is about notiz.txt; the album after it was opened all the same.
    ASSERT_EQ(albums.dialogs.Asked.size(), 1);
}

TEST_F(MainFormTest, TheProgramEndsWindowsFirstThenTheSingletonsInOrderAndTheImagingLast)
{
    QStringList log;
    // Each of these types is the real one with a destructor that leaves a line in the log, so the
    // order of destruction can be read from it.
    struct TRecProgSettings : TProgSettings {
        explicit TRecProgSettings(QStringList& L) : log(L) {}
        ~TRecProgSettings() override { log << QStringLiteral("program settings"); }
        QStringList& log;
    };
    struct TRecUserSettings : TUserSettings {
        explicit TRecUserSettings(QStringList& L) : log(L) {}
        ~TRecUserSettings() override { log << QStringLiteral("user settings"); }
        QStringList& log;
    };
    struct TRecLoader : TRecordingLoader {
        explicit TRecLoader(QStringList& L) : log(L) {}
        ~TRecLoader() override { log << QStringLiteral("object loader"); }
        QStringList& log;
    };
    // The fixture's window goes first because it uses the globals. They are then freed, since the
    // creators set below take effect only when an object is made anew.
    main->close();
    main.reset();
    FreeGlobals();
    GlobalCreators().ProgSettings = [&] { return std::make_unique<TRecProgSettings>(log); };
    GlobalCreators().UserSettings = [&] { return std::make_unique<TRecUserSettings>(log); };
    GlobalCreators().DBServer = [&] {
        // The registry is recorded through its deleter, so no derived type is needed. The line is
        // written just before the object goes.
        return TDBServerPtr(new TDBServer(), [&log](TDBServer* p) {
            log << QStringLiteral("album registry");
            delete p;
        });
    };
    GlobalCreators().ObjectLoader = [&](uint8_t) { return ComPtr<IObjectLoader>(new TRecLoader(log)); };

    TProgramParts parts;
    parts.MainForm = std::make_unique<TMainForm>(QStringList());
    parts.MainForm->show();
    parts.MainForm->Logic().OpenAlbum(AlbumWithPictures(QStringLiteral("Reise.ova"), 2), false);
    ASSERT_EQ(parts.MainForm->AlbumForms().size(), 1);
    // The signal comes from the object's destructor, so the entry marks the real end of the album
    // window and not just its closing.
    QObject::connect(parts.MainForm->AlbumForms().first(), &QObject::destroyed, [&] { log << QStringLiteral("album window"); });
    // Called only so that the settings exist. If nothing had created them, their destructor would
    // leave no line.
    GetProgSettings();
    ShutDownProgram(parts, [&] { log << QStringLiteral("imaging"); });
    EXPECT_EQ(log, (QStringList{"album window", "program settings", "album registry", "user settings", "object loader",
                                "imaging"}));
}

TEST(MainFormFrame, StatusHelpLogoAndViewOptionTables)
{
    EXPECT_EQ(MemoryLoadText(0, 1000), QStringLiteral("0%"));
    EXPECT_EQ(MemoryLoadText(5, 1000), QStringLiteral("0%"));   // 0.5: halves to the even one
    EXPECT_EQ(MemoryLoadText(15, 1000), QStringLiteral("2%"));  // 1.5
    EXPECT_EQ(MemoryLoadText(25, 1000), QStringLiteral("2%"));  // 2.5
    EXPECT_EQ(MemoryLoadText(1500, 1000), QStringLiteral("150%")); // locked objects keep it above
    // A limit of zero gives 0% and no division by zero.
    EXPECT_EQ(MemoryLoadText(7, 0), QStringLiteral("0%"));
    EXPECT_EQ(ShownHelpContext(999), 999);
    // Contexts from 1000 upwards are moved up by 1000, and 999 stays as it is.
    EXPECT_EQ(ShownHelpContext(1000), 2000);
    EXPECT_EQ(ShownHelpContext(1500), 2500);
    // The logo is scaled to the full panel height: 168 * 56 / 40 = 235.2, cut to 235.
    EXPECT_EQ(LogoPanelWidth(QSize(168, 40), 56), 235);
    EXPECT_EQ(LogoPaintRect(QSize(168, 40), QSize(300, 56)), QRect(300 - 168 - 8, 8, 168, 40));
    // A margin of 8 above and below leaves 36 - 16 = 20 of height, half the logo's 40, so the
    // width becomes 50. The logo sits 8 from the right edge, at x = 142.
    EXPECT_EQ(LogoPaintRect(QSize(100, 40), QSize(200, 36)), QRect(200 - 50 - 8, 8, 50, 20));
    EXPECT_EQ(ToggleViewOption(FlagBit(1) | FlagBit(9), 9), FlagBit(1));
    EXPECT_EQ(ToggleViewOption(FlagBit(1), 10), FlagBit(1) | FlagBit(10));
    EXPECT_TRUE(MdiTabBarVisible(2));
    EXPECT_FALSE(MdiTabBarVisible(1));
}

TEST(MainFormFrame, TheStatusBarProgressDrawsIntoItsGaugeAndNeverCancels)
{
    QProgressBar gauge;
    gauge.hide();
    TMainFormProgress progress(&gauge);
    progress.SetMax(1, 4);
    progress.SetPosition(2, 1); // the bar number is ignored
    progress.Show();
    EXPECT_TRUE(gauge.isVisibleTo(nullptr) || !gauge.isHidden());
    EXPECT_TRUE(progress.StepIt(1));
    // Position 1 was set under bar number 2 and the step was made under number 1. Both reached the
    // same gauge, giving 2.
    EXPECT_EQ(progress.GetPosition(1), 2);
    EXPECT_EQ(progress.GetMax(7), 4);
    progress.Hide();
    EXPECT_TRUE(gauge.isHidden());
}

// The program installs no help pages: every way to the help is disabled and says why,
// and a request that comes anyway shows nothing, no error and no path.
TEST_F(MainFormTest, WithoutHelpPagesTheHelpItemsAndButtonsAreDisabledAndSayWhy)
{
    // The test has a meaning only if no help folder lies beside the test program, so it stops here
    // if one does.
    ASSERT_FALSE(HelpInstalled(QCoreApplication::applicationDirPath() + QStringLiteral("/help")));
    const QString reason = QString::fromLatin1(SHelpNotInstalled);
    for (QAction* item : {main->miHelpContent, main->miHelpFirstSteps, main->miHelpFAQs}) {
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
        EXPECT_EQ(item->toolTip(), reason);
    }
    EXPECT_FALSE(main->tbbHelpContent->isEnabled());
    EXPECT_EQ(main->tbbHelpContent->toolTip(), reason);
    // F1 and the quick reference's help topic lead nowhere either.
    EXPECT_TRUE(main->miHelpLearning->isEnabled());

    // The Help buttons of the dialogs: a box's "&Help", a dialog's btnHelp, a button box's.
    std::unique_ptr<TSkinnedMessageForm> box = CreateSkinnedMessageDialog(
        nullptr, nullptr, QStringLiteral("Frage"), mtConfirmation,
        MsgDlgBtnBit(TMsgDlgBtn::OK) | MsgDlgBtnBit(TMsgDlgBtn::Help), 0, 0);
    QDialog dialog;
    // This button is recognised by its object name, the one in the button box by its standard
    // role.
    auto* own = new QPushButton(QStringLiteral("Help"), &dialog);
    own->setObjectName(QStringLiteral("btnHelp"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, &dialog);
    buttons->move(0, 40);
    // The caption merely starts with the same letters, so this button must stay enabled.
    auto* other = new QPushButton(QStringLiteral("Helpful"), &dialog);
    other->move(0, 80);
    box->show();
    dialog.show();
    QCoreApplication::processEvents();
    // The two lists run in parallel, so the position of a kind is also the position of its button.
    QAbstractButton* boxHelp = box->Buttons.at(box->ButtonKinds.indexOf(TMsgDlgBtn::Help));
    QAbstractButton* boxOfButtons = buttons->button(QDialogButtonBox::Help);
    for (QAbstractButton* b : {boxHelp, static_cast<QAbstractButton*>(own), boxOfButtons}) {
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        EXPECT_EQ(b->toolTip(), reason);
    }
    EXPECT_TRUE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(other->isEnabled());

    // The help is requested directly, past the disabled items, as a key or a leftover call might
    // do.
    ShowHelpContext(1500);
    main->miHelpContentClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
}

TEST(MainFormFrame, TheHelpShowsAContextsPageElseTheIndexElseNothing)
{
    QTemporaryDir help;
    // An existing but empty folder counts as no help, just like a missing one.
    EXPECT_FALSE(HelpInstalled(help.path()));
    EXPECT_FALSE(HelpInstalled(help.path() + QStringLiteral("/none")));
    EXPECT_TRUE(HelpPageToShow(help.path(), 2500).isEmpty());
    const auto write = [&](const QString& Name) {
        QFile f(QDir(help.path()).filePath(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
    };
    // A page is named after the context number as shown, so context 1500 of the program leads to
    // this file. A single page is enough for the help to count as installed.
    write(QStringLiteral("2500.html"));
    EXPECT_TRUE(HelpInstalled(help.path()));
    EXPECT_EQ(HelpPageToShow(help.path(), 2500), QDir(help.path()).filePath(QStringLiteral("2500.html")));
    // Context 161 has no page and there is no index yet, so the answer is empty and not a path to
    // a missing file.
    EXPECT_TRUE(HelpPageToShow(help.path(), 161).isEmpty());
    write(QStringLiteral("index.html"));
    EXPECT_EQ(HelpPageToShow(help.path(), 161), QDir(help.path()).filePath(QStringLiteral("index.html")));
}
