// The offline medium request: its location list over two drive mount points in a temporary
// folder, the marker check it shares with the medium lookup, the searches, the refusal
// after Cancel, and a screenshot of the form.

#include "app/core/OrvelaClient.h"
#include "app/core/OrvelaGlobals.h"
#include "app/import/RequestMediumDlg.h"
#include "common/base/XFileHelpers.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using namespace cattest;

namespace {

// Exercises the logic object behind the request mostly without a window: a test builds it for a
// medium, sets its drive list, calls Open to fill the entries, then Choose and Accept, and reads
// back entries, current location and OK state. The fixture supplies a new album with one removable
// medium and a temporary folder tree that stands for the drives. A medium is recognised by an
// empty file named after its identifier, which the tests place where they need it. Searches take
// their answers from a queue of scripted dialogs that must be used up by the end of a test. The
// last tests go through the client's lookup and the real form.
void Touch(const QString& File)
{
    // QFile does not create folders, so the parents are made first. A name such as "X/x" therefore
    // makes X a folder, which the marker test uses.
    QDir().mkpath(QFileInfo(File).path());
    QFile f(File);
    // A failed ASSERT leaves only this helper, so the calling test goes on. Nothing is written:
    // the name of the file is all that counts.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class RequestMediumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.New(QStringLiteral("Request.ova"));
        ASSERT_TRUE(album);
        // The trailing slash lets the tests join paths by plain concatenation.
        root = work.path() + u'/';
        for (const char* d : {"cd1", "cd2", "remembered", "found1", "found2"})
            QDir().mkpath(root + QString::fromLatin1(d));
        disc = album->GetMedia()->AddWithIdentifier(Guid::Create());
        disc->SetMediumType(mtRemovable);
        // Stored without a closing slash; the tests expect the logic to add it, giving "pics/".
        disc->SetDirectory(QStringLiteral("pics"));
        // Both kinds of quotes are in the name so that the caption test shows they pass through
        // unchanged.
        disc->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Urlaub \"2007\" 'A'")));
    }
    void TearDown() override
    {
        EXPECT_EQ(albums.dialogs.Unexpected, QStringList());
        EXPECT_TRUE(albums.dialogs.Finished()) << "every scripted answer was asked for";
        // The medium and the album are released before CloseAll, so that the fixture holds no
        // reference into an album being closed.
        disc.Reset();
        album.Reset();
        albums.CloseAll();
    }
    TRequestMediumLogic DiscLogic(bool Writer)
    {
        const QStringList remembered{root + QStringLiteral("remembered/")};
        TRequestMediumLogic logic(disc.Get(), Writer, &remembered);
        // Drives must be replaced before Open, which builds the list from it. The lambda keeps a
        // pointer to the fixture, so the logic may not outlive the test.
        logic.Drives = [this] { return QStringList{root + QStringLiteral("cd1/"), root + QStringLiteral("cd2/")}; };
        return logic;
    }
    // Turns an entry into text and tag, with the temporary folder shortened: root + "cd1/pics/"
    // with tag 0 becomes "~/cd1/pics/#0". The text is copied first because replace changes the
    // string in place.
    QStringList Texts(const TRequestMediumLogic& Logic) const
    {
        QStringList texts;
        for (const auto& e : Logic.Entries)
            texts << QString(e.Text).replace(root, QStringLiteral("~/")) + u'#' + QString::number(e.Tag);
        return texts;
    }

    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaMedium> disc;
    QTemporaryDir work;
    QString root;
};

TEST_F(RequestMediumTest, DiscListsBothDriveRootsThenRememberedThenSearch)
{
    TRequestMediumLogic logic = DiscLogic(true);
    logic.Open();
    EXPECT_EQ(Texts(logic), (QStringList{QStringLiteral("~/cd1/pics/#0"), QStringLiteral("~/cd2/pics/#0"),
                                         QStringLiteral("~/remembered/#0"), QStringLiteral("Search...#-1")}));
    EXPECT_EQ(logic.ItemIndex, 0);
    // Open marks entry 0 but does not take its path. Current becomes the first drive's folder only
    // after Choose(0).
    EXPECT_EQ(logic.Current, QStringLiteral("pics/")) << "the stored folder, not a drive root";
    EXPECT_FALSE(logic.OkEnabled());
    EXPECT_EQ(logic.Caption(), QStringLiteral("Could not find offline medium ''Urlaub \"2007\" 'A'''."));
    EXPECT_EQ(logic.Instruction(), QStringLiteral("Please, insert CD/DVD into your CD writer."));
    EXPECT_EQ(DiscLogic(false).Instruction(), QStringLiteral("Please, insert CD/DVD into your CD/ROM drive."));

    ComPtr<IOrvelaMedium> folder = album->GetMedia()->AddWithIdentifier(Guid::Create());
    folder->SetMediumType(mtFolder);
    folder->SetDirectory(root + QStringLiteral("remembered"));
    TRequestMediumLogic folderLogic(folder.Get(), true, nullptr);
    folderLogic.Open();
    // A folder medium gets its own folder and the search only, and the instruction asks for a path
    // instead of a disc.
    EXPECT_EQ(Texts(folderLogic), (QStringList{QStringLiteral("~/remembered/#0"), QStringLiteral("Search...#-1")}));
    EXPECT_EQ(folderLogic.Instruction(), QStringLiteral("Please enter the correct path."));
}

// OK is enabled exactly where the lookup would find the medium by itself: the disc's
// dialog on the first drive, and the lookup of a folder medium whose own marker file is
// placed the same way in its folder.
TEST_F(RequestMediumTest, OkOnlyWhereTheMarkerLiesDirectly)
{
    ComPtr<IOrvelaMedium> folder = album->GetMedia()->AddWithIdentifier(Guid::Create());
    folder->SetMediumType(mtFolder);
    const QString place = root + QStringLiteral("cd1/pics/");
    const QString folderPlace = root + QStringLiteral("folder/");
    folder->SetDirectory(folderPlace);
    // One row places the same kind of file for both media. The function maps a marker name to a
    // path relative to the folder; an empty result places nothing. The lower case row relies on a
    // file system that tells cases apart.
    struct TCase {
        const char* what;
        QString (*file)(const QString& Marker); // the file placed in the folder
        bool ok;
    } cases[] = {
        {"no marker", [](const QString&) { return QString(); }, false},
        {"another medium's marker", [](const QString&) { return Guid::Create().ToString(); }, false},
        {"the marker in a subfolder", [](const QString& M) { return QStringLiteral("sub/") + M; }, false},
        {"a folder named like the marker", [](const QString& M) { return M + QStringLiteral("/x"); }, false},
        {"the marker in lower case", [](const QString& M) { return M.toLower(); }, false},
        {"the medium's marker", [](const QString& M) { return M; }, true},
    };
    for (const TCase& c : cases) {
        // Both folders are emptied before each row, since a marker left by an earlier row would
        // enable OK.
        for (const QString& dir : {place, folderPlace}) {
            DeleteDirectory(dir, true);
            QDir().mkpath(dir);
        }
        const QString discFile = c.file(disc->GetIdentifier().ToString());
        const QString folderFile = c.file(folder->GetIdentifier().ToString());
        if (!discFile.isEmpty()) {
            Touch(place + discFile);
            Touch(folderPlace + folderFile);
        }
        TRequestMediumLogic logic = DiscLogic(false);
        logic.Open();
        logic.Choose(0);
        EXPECT_EQ(logic.Current, place) << c.what;
        EXPECT_EQ(logic.OkEnabled(), c.ok) << c.what;
        logic.Choose(1);
        // The second drive has no marker in any row, so OK must go off again even after the first
        // drive enabled it.
        EXPECT_FALSE(logic.OkEnabled()) << c.what << ": the other drive";

        TRequestMediumLogic folderLogic(folder.Get(), false, nullptr);
        folderLogic.Open();
        QString found;
        // No Choose is needed here: the stored folder is a full path, so Open alone decides the OK
        // state.
        EXPECT_EQ(folderLogic.OkEnabled(), c.ok) << c.what;
        EXPECT_EQ(IsTrue(GetClient()->LocateMedium(folder.Get(), 0, found)), c.ok) << c.what;
        EXPECT_EQ(found, c.ok ? folderPlace : QString()) << c.what;
    }
}

TEST_F(RequestMediumTest, SecondSearchReplacesTheFirst)
{
    TRequestMediumLogic logic = DiscLogic(false);
    logic.Open();
    // The three answers are used in this order by Choose(3), Choose(4) and the second Choose(4).
    albums.dialogs.ExpectDirectory(true, root + QStringLiteral("found1"));
    albums.dialogs.ExpectDirectory(true, root + QStringLiteral("found2"));
    albums.dialogs.ExpectDirectory(false);
    // Entries 0 to 2 are the drives and the remembered folder, so 3 is the search. The folder
    // found takes place 3 and pushes the search to 4.
    logic.Choose(3);
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("folder Search location of medium"));
    EXPECT_EQ(albums.dialogs.LastFileRequest.InitialDir, QStringLiteral("pics/"));
    EXPECT_EQ(Texts(logic).mid(3), (QStringList{QStringLiteral("~/found1/#1"), QStringLiteral("Search...#-1")}));
    EXPECT_EQ(logic.ItemIndex, 3);
    logic.Choose(4);
    EXPECT_EQ(Texts(logic).mid(3), (QStringList{QStringLiteral("~/found2/#1"), QStringLiteral("Search...#-1")}));
    EXPECT_EQ(logic.Current, root + QStringLiteral("found2/"));
    // A cancelled search keeps the location and shows the entry before "Search...".
    logic.Choose(0);
    logic.Choose(4);
    EXPECT_EQ(logic.Current, root + QStringLiteral("cd1/pics/"));
    // Entry 3 is shown although Current is still the path of entry 0.
    EXPECT_EQ(logic.ItemIndex, 3);
    EXPECT_EQ(logic.Entries.size(), 5u);

    Touch(root + QStringLiteral("found2/") + disc->GetIdentifier().ToString());
    // The marker was added after found2 was listed, so choosing the entry again has to look at the
    // disk anew.
    logic.Choose(3);
    EXPECT_TRUE(logic.OkEnabled());
    logic.Accept();
    EXPECT_EQ(logic.Chosen, root + QStringLiteral("found2/"));
}

// The service of the program shows the dialog; here Cancel is pressed as soon as it is up.
class TCancellingService : public TScriptedDialogService {
public:
    int Shown = 0;
    QString RequestMedium(IOrvelaMedium* Medium, bool ForWriter, const QStringList& RememberedPaths) override
    {
        ++Shown;
        // The timer is queued before the dialog opens and fires inside its modal loop. Without it
        // the call below would wait for a user.
        QTimer::singleShot(0, [] {
            if (auto* dlg = qobject_cast<TRequestMediumDlg*>(QApplication::activeModalWidget()))
                dlg->btnCancel->click();
        });
        QString location;
        // Cancel leaves location empty, and the empty string tells the lookup that the medium was
        // refused.
        EXPECT_FALSE(ExecuteRequestMediumDlg(Medium, ForWriter, location, &RememberedPaths));
        return location;
    }
};

TEST_F(RequestMediumTest, CancelReturnsEmptyAndTheLookupRefusesUntilReset)
{
    TCancellingService service;
    TScopedDialogService installed(&service);
    // The client remembers refusals beyond a single test, so they are cleared before the first
    // lookup and again at the end.
    GetClient()->ResetRefusedMedia();
    // Starts non-empty to show that a failed lookup clears the path.
    QString path = QStringLiteral("x");
    EXPECT_FALSE(IsTrue(GetClient()->LocateMedium(disc.Get(), 3, path)));
    EXPECT_EQ(path, QString());
    EXPECT_EQ(service.Shown, 1);
    EXPECT_FALSE(IsTrue(GetClient()->LocateMedium(disc.Get(), 3, path)));
    EXPECT_EQ(service.Shown, 1) << "a refused medium is not asked for again";
    GetClient()->ResetRefusedMedia();
    EXPECT_FALSE(IsTrue(GetClient()->LocateMedium(disc.Get(), 3, path)));
    EXPECT_EQ(service.Shown, 2);
    GetClient()->ResetRefusedMedia();
}

TEST_F(RequestMediumTest, FormFollowsTheLogic)
{
    TRequestMediumDlg form(nullptr, disc.Get(), true, nullptr);
    form.Logic.Drives = [this] { return QStringList{root + QStringLiteral("cd1/"), root + QStringLiteral("cd2/")}; };
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Insert Offline Medium"));
    // Two drives and the search; no remembered folders were passed.
    EXPECT_EQ(form.cbDestination->count(), 3);
    EXPECT_EQ(form.cbDestination->itemText(2), QStringLiteral("Search..."));
    EXPECT_EQ(form.cbDestination->itemData(2).toInt(), -1);
    EXPECT_FALSE(form.btnOk->isEnabled());
    Touch(root + QStringLiteral("cd2/pics/") + disc->GetIdentifier().ToString());
    form.cbDestinationCloseUp(0);
    EXPECT_FALSE(form.btnOk->isEnabled());
    form.cbDestinationCloseUp(1);
    EXPECT_TRUE(form.btnOk->isEnabled());
    form.btnOkClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Logic.Chosen, root + QStringLiteral("cd2/pics/"));

    // The checks above run in any case; the picture is made only when the variable names a folder.
    const QString dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
    if (dir.isEmpty())
        return;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    TRequestMediumDlg shot(nullptr, disc.Get(), true, nullptr);
    // Fixed paths keep the name of the temporary folder out of the picture.
    shot.Logic.Drives = [] { return QStringList{QStringLiteral("/media/cdrom0/"), QStringLiteral("/media/cdrom1/")}; };
    shot.Logic.Remembered = QStringList{QStringLiteral("/home/user/Offline/Urlaub/")};
    shot.FormShow();
    shot.show();
    QApplication::processEvents();
    const QString file = QDir(dir).filePath(QStringLiteral("request-medium.png"));
    ASSERT_TRUE(shot.grab().save(file));
    std::printf("%s\n", qPrintable(file));
}

} // namespace
