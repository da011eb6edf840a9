// The album window's picture commands and picture editing against real local albums with
// the scripted dialog service, recording picture dialogs and a recording window host.

#include "AlbumTestSupport.h"

#include "app/dialogs/KorOpenWith.h"
#include "app/dialogs/PictureEditDialogsIntf.h"
#include "app/ui/AlbumPictureCommands.h"
#include "app/ui/AlbumPictureEditing.h"
#include "app/ui/AlbumPictureTools.h"
#include "common/base/XValueText.h"
#include "model/OrvelaHelpers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <limits>

using namespace uitest;

namespace {

// Runs the save, duplicate, restore, edit, sound and print commands on a real album while fakes
// stand in for the view, the dialogs, the host and the sound player. A test adds pictures, calls
// Logic() to build the form logic, reloads the list, marks or focuses pictures and then starts a
// command. The fakes write each recorded call as a line of text and answer from fields the test
// has set, so a test compares those lines with what the album then holds. The commands and editing
// objects are null until Logic() has run once.
constexpr double April10 = 45026.5;
// Stands for an empty coordinate in both directions of the dialog. NaN is not equal to itself, so
// results are tested with std::isnan and not by comparison.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Installed by the fixture in place of the real dialogs. Its methods first note the call in Asked
// and then answer: true acts as OK, false as Cancel. Values that come in by reference are recorded
// before the answer overwrites them.
class TRecordingPictureDialogs : public IPictureEditDialogs {
public:
    // The note holds the flag as the caller passed it, so "adjust 3 0" means page 3 with
    // SaveDirectly false on entry, whatever the answer sets afterwards.
    bool AdjustPicture(QWidget*, TKorGraphic* Graphic, uint8_t Page, bool& SaveDirectly) override
    {
        Asked << QStringLiteral("adjust %1 %2").arg(Page).arg(int(SaveDirectly));
        // A cancelled dialog leaves both the graphic and the flag untouched.
        if (!AdjustOk)
            return false;
        // Calling an empty std::function throws, so a test that sets no Adjust gets OK with an
        // unchanged graphic.
        if (Adjust)
            Adjust(Graphic);
        SaveDirectly = AdjustDirect;
        return true;
    }
    bool RotatePicture(QWidget*, TKorGraphic*) override
    {
        Asked << QStringLiteral("rotate");
        return false;
    }
    bool ResizePicture(QWidget*, TKorGraphic* Graphic) override
    {
        Asked << QStringLiteral("resize");
        // The fixed size lets a test recognise the stored result by its dimensions alone.
        Graphic->Resize(16, 12);
        return true;
    }
    bool EditPicture(QWidget*, IOrvelaPicture*, QString&) override
    {
        Asked << QStringLiteral("edit");
        return false;
    }
    // Acts as a user who picks the program in Editor; an empty Editor cancels. The program is
    // added to the caller's own list, and the index returned there is the choice.
    bool ChooseEditor(QWidget*, TKorOpenWith& List, int& Index) override
    {
        Asked << QStringLiteral("choose");
        if (Editor.isEmpty())
            return false;
        Index = List.AddProgram(ExecLineForProgram(Editor), true);
        // A negative index means there is no entry to choose, so it is answered like a cancel.
        return Index >= 0;
    }
    // Only the caption is recorded; the two other texts are ignored.
    bool CommandScope(QWidget*, const QString& Caption, const QString&, const QString&, uint8_t& Scope) override
    {
        Asked << QStringLiteral("scope ") + Caption;
        Scope = ScopeAnswer;
        return true;
    }
    // Latitude and Longitude carry the shown values in and the answer out. The shown ones are
    // saved first, because the assignments below replace them.
    bool EditCoordinates(QWidget*, const QString& Caption, double& Latitude, double& Longitude) override
    {
        Asked << QStringLiteral("coordinates %1").arg(Caption);
        ShownLatitude = Latitude;
        ShownLongitude = Longitude;
        Latitude = AnswerLatitude;
        Longitude = AnswerLongitude;
        return true;
    }
    // WorkingFile can be changed by Record, to another path or to an empty one, before the caller
    // sees the result. ShownSound keeps the path as it was offered.
    bool RecordSound(QWidget*, const QString& BaseName, QString& WorkingFile) override
    {
        Asked << QStringLiteral("sound %1").arg(BaseName);
        ShownSound = WorkingFile;
        if (Record)
            Record(WorkingFile);
        return RecordOk;
    }
    // Records only whether a user object was passed, not which one.
    void EffectiveRights(QWidget*, IOrvelaDatabase*, IUnknown* User, IOrvelaTrustees*) override
    {
        Asked << QStringLiteral("rights %1").arg(User ? QStringLiteral("user") : QStringLiteral("none"));
    }
    // Turns the collection into its ids, so that a test can check both content and order. Pictures
    // 3 and 5 with classes 1 and 4 give "print single 3,5 1 4".
    void PrintPictures(QWidget*, bool Contact, IOrvelaPictures* Pictures, uint16_t ThumbClass,
                       uint16_t PictureClass) override
    {
        QStringList ids;
        int count = 0;
        ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
        // One call fills the list with ids and sets the count; the outputs that are not needed are
        // passed as null.
        Pictures->FirstEx(count, list.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < list->GetCount(); ++i)
            ids << QString::number(list->GetItem(i));
        // An empty collection leaves the second place empty, so two blanks follow "single"; the
        // print test counts on that.
        Asked << QStringLiteral("print %1 %2 %3 %4")
                     .arg(Contact ? QStringLiteral("contact") : QStringLiteral("single"), ids.join(u','))
                     .arg(ThumbClass)
                     .arg(PictureClass);
    }
    QStringList Asked;
    bool RecordOk = true;
    QString ShownSound;
    // Changes the dialog's working file as a recording would.
    std::function<void(QString&)> Record;
    bool AdjustOk = true;
    bool AdjustDirect = true;
    std::function<void(TKorGraphic*)> Adjust;
    QString Editor;
    uint8_t ScopeAnswer = 1;
    double ShownLatitude = 0, ShownLongitude = 0;
    // With these defaults a test that sets no answer leaves both fields of the coordinate dialog
    // empty.
    double AnswerLatitude = NaN, AnswerLongitude = NaN;
};

// Plays nothing and only keeps the state a real player would report: Play sets 3 and Stop sets 0.
// A test can set State itself to begin with a sound already running.
class TRecordingPlayer : public IPictureSoundPlayer {
public:
    int GetState() override { return State; }
    void Stop() override
    {
        Log << QStringLiteral("stop");
        State = 0;
    }
    void Play(const QString& FileName) override
    {
        Log << QStringLiteral("play ") + FileName;
        State = 3;
    }
    int State = 0;
    QStringList Log;
};

class TRecordingHost : public IAlbumPictureHost {
public:
    QWidget* DialogOwner() override { return nullptr; }
    void ExportPictures(IOrvelaPictures*) override { Log << QStringLiteral("Export"); }
    // Logs the request and then declines it, so nothing is taken offline here.
    bool TakeOffline(IOrvelaPictures*) override
    {
        Log << QStringLiteral("TakeOffline");
        return false;
    }
    void ApplyViewOptions() override { Log << QStringLiteral("ApplyViewOptions"); }
    void OrderPictures(IOrvelaPictures*) override { Log << QStringLiteral("Order"); }
    // Fixed, because the size expected of the wallpaper is worked out from it.
    QSize ScreenSize() override { return QSize(800, 600); }
    void SetWallpaper(const QString& FileName) override { Log << QStringLiteral("Wallpaper ") + FileName; }
    void SelectMapForView() override { Log << QStringLiteral("SelectMapForView"); }
    QStringList Log;
};

// Gives an empty array for a file that cannot be opened, which never equals the 32 bytes of a real
// digest.
QByteArray Hash(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Returns standard output only. A program that does not start gives an empty string, just like one
// that prints nothing, so the caller has to make sure beforehand that the tool exists.
QString RunTool(const QString& Program, const QStringList& Arguments)
{
    QProcess p;
    p.start(Program, Arguments);
    // Waits at most 30 seconds, so a hanging tool cannot block the test run for good.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Holds the album, the fakes and the objects under test. Logic() builds the last group on first
// use, which lets a test add pictures before the category is first listed.
class AlbumPictureCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
        // The dialogs are installed for the whole process, so the earlier ones are kept and put
        // back in TearDown.
        previous = SetPictureEditDialogs(&dialogs);
    }
    void TearDown() override
    {
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
        SetPictureEditDialogs(previous);
        // Takes the logic apart before the album is closed: first the references to pictures and
        // database are dropped, then the two command objects go, as they were built on a reference
        // to the logic, and the logic itself goes last. A test that never called Logic() skips all
        // this.
        if (logic) {
            logic->Loading.SetCurrentPicture(nullptr);
            logic->Loading.UnregisterClasses();
            logic->State.FDatabase.Reset();
            commands.reset();
            editing.reset();
            logic.reset();
        }
        for (TXspSkinTreeView& tree : view.trees)
            tree.clear();
        loader.Reset();
        albums.Close(album);
    }
    // The first call builds everything and shows the start category; later calls only return the
    // same object. Fresh() and Focus() go through here too, so they may be what triggers the
    // build.
    TAlbumFormLogic& Logic()
    {
        if (!logic) {
            loader = ComPtr<TRecordingLoader>(new TRecordingLoader());
            logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader.Get()));
            // The database has to be in place before the category trees are loaded from it further
            // down.
            logic->State.FDatabase = album;
            logic->Loading.RegisterClasses();
            logic->State.FOpening = false;
            // The fake trees have no window behind them to handle expansion, so each one passes it
            // on to the logic. The lambda looks up logic when it is called and is therefore valid
            // only while logic exists.
            for (TXspSkinTreeView& tree : view.trees)
                tree.OnExpanding = [this](QObject*, QTreeWidgetItem* Node, bool&) {
                    logic->CategoryTrees.Expanding(Node);
                };
            commands = std::make_unique<TAlbumPictureCommands>(*logic, host);
            editing = std::make_unique<TAlbumPictureEditing>(*logic, nullptr, nullptr);
            logic->CategoryTrees.ReloadAlbumView();
            view.activeKind = 1;
            Show(1, 0);
        }
        return *logic;
    }
    // Goes to a category by its key. It uses logic directly, so Logic() must have run before. The
    // restore tests call Show(1, 8) to list deleted pictures, and Show(1, 0) is the view that
    // Logic() starts with.
    void Show(uint8_t Kind, uint8_t NodeType, int Id = 0)
    {
        TCategoryNodeData key;
        InitCategoryNodeData(Kind, NodeType, Id, -1, QString(), key);
        logic->CategoryTrees.GoToCategory(key, nullptr, true);
    }
    // Replaces the current marks. The order of the ids has no effect, since marks sit on list
    // positions. The assertion leaves only this method: a missing picture fails the test, but the
    // test body goes on.
    void Mark(std::initializer_list<int> Ids)
    {
        view.thumbs.UnmarkAll();
        for (int id : Ids) {
            const int pos = view.thumbs.IndexOfId(id);
            ASSERT_GE(pos, 0) << "picture " << id << " is not listed";
            view.thumbs.SetMarked(pos, true);
        }
    }
    // Marks and focuses one picture, which becomes the current one.
    void Focus(int Id)
    {
        Mark({Id});
        // Mark, focus and current picture are three separate states. Some commands read the marks
        // and others the current picture, so all are set to the same picture.
        view.thumbs.SetFocusIndex(view.thumbs.IndexOfId(Id));
        Logic().Loading.SetCurrentPicture(Fresh(Id));
    }
    // The ids come in list order, not in the order in which they were marked.
    std::vector<int> MarkedIds()
    {
        std::vector<int> out;
        for (int i = 0; i < view.thumbs.GetCount(); ++i)
            if (view.thumbs.GetMarked(i))
                out.push_back(view.thumbs.GetItem(i)->Id);
        return out;
    }
    ComPtr<IOrvelaPicture> Picture(const QString& Title) { return albums.AddPicture(album.Get(), Title, April10); }
    // Looks the picture up again by id, so a test checks what the album holds now and not an
    // object it fetched before the command.
    ComPtr<IOrvelaPicture> Fresh(int Id) { return Logic().CategoryFilter.FindPictureById(Id); }
    // The list is reference counted. Passing Ids(...).Get() directly to a call works because the
    // temporary lives until the end of that statement.
    static ComPtr<IOrvelaIntList> Ids(std::initializer_list<int> Values)
    {
        ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
        for (int v : Values)
            list->Add(v);
        return ComPtr<IOrvelaIntList>(list.Get());
    }
    int PictureCount()
    {
        // The filter is cleared on a clone, so the album's own collection keeps its filter. The
        // tests compare counts before and after and do not rely on the absolute number.
        ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
        all->GetFilter()->Clear();
        int count = 0;
        all->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return count;
    }
    // A camera picture with an embedded thumbnail in the album; none without the fixtures.
    ComPtr<IOrvelaPicture> CameraPicture(const QString& Title)
    {
        const QString shared = testsupport::SharedFixtureDir();
        if (shared.isEmpty())
            return nullptr;
        const QString copy = albums.pictures.filePath(QStringLiteral("camera.jpg"));
        // QFile::copy refuses to overwrite. The name is the same on each call, so without this a
        // second camera picture in one test could not be made.
        QFile::remove(copy);
        if (!QFile::copy(shared + QStringLiteral("/cameras/exiv2-canon-powershot-s40.jpg"), copy))
            return nullptr;
        ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(picSingle);
        p->SetImage(copy, JpegFormat, WordTrue, WordFalse);
        p->SetAttribute(QStringLiteral("Title"), Variant(Title));
        return p;
    }

    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    TFakeAlbumView view;
    TRecordingPictureDialogs dialogs;
    // Not owned; this is just the pointer to put back.
    IPictureEditDialogs* previous = nullptr;
    TRecordingHost host;
    ComPtr<TRecordingLoader> loader;
    // Declared after the view, host and loader it works with and before the two command objects,
    // so that plain member destruction, which runs backwards, also ends the users before what they
    // use.
    std::unique_ptr<TAlbumFormLogic> logic;
    std::unique_ptr<TAlbumPictureCommands> commands;
    std::unique_ptr<TAlbumPictureEditing> editing;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Save as

TEST_F(AlbumPictureCommandsTest, SaveAsWritesThePositionOnlyWithBothValuesAndNoThumbnail)
{
    // Without the tool RunTool would answer with empty text, and the checks for a missing position
    // would pass without having looked at anything.
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    ComPtr<IOrvelaPicture> both = CameraPicture(QStringLiteral("Both"));
    if (!both)
        GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras/exiv2-canon-powershot-s40.jpg"));
    // The negative longitude checks that the sign survives the export as well as the number.
    both->SetPosition(Variant(48.137430), Variant(-11.575490));
    ComPtr<IOrvelaPicture> one = CameraPicture(QStringLiteral("One"));
    // A latitude without a longitude is no position, so nothing at all may be written for this
    // picture.
    one->SetPosition(Variant(48.5), Variant::Null());
    Logic().PictureList.ReloadPictureList();

    // The cases hold plain pointers, which stay valid because both and one live until the end of
    // the test.
    struct TCase {
        IOrvelaPicture* Picture;
        const char* Target;
        bool Gps;
    } cases[] = {{both.Get(), "both.jpg", true}, {one.Get(), "one.jpg", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        Focus(c.Picture->GetId());
        const QString target = albums.Path(QString::fromLatin1(c.Target));
        // The answer has to be scripted before the command runs, because SaveAs asks for the file
        // while it is running.
        albums.dialogs.ExpectSaveFile(target);
        commands->SaveAs();
        ASSERT_TRUE(QFileInfo::exists(target));
        // With -n the tool prints signed decimal degrees and with -s3 bare values, one to a line,
        // so two lines are expected when both are there.
        const QString gps = RunTool(QStringLiteral("exiftool"),
                                {QStringLiteral("-n"), QStringLiteral("-GPSLatitude"), QStringLiteral("-GPSLongitude"),
                                 QStringLiteral("-s3"), target});
        if (c.Gps) {
            const QStringList lines = gps.split(u'\n', Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 2) << gps.toStdString();
            // The file stores degrees as fractions, so a small difference is allowed; 0.00001
            // degrees of latitude is about one metre.
            EXPECT_NEAR(lines[0].toDouble(), 48.13743, 1e-5);
            EXPECT_NEAR(lines[1].toDouble(), -11.57549, 1e-5);
        } else {
            EXPECT_TRUE(gps.trimmed().isEmpty()) << gps.toStdString();
            // Asks for the whole GPS group, so a leftover tag such as a lone reference or version
            // would be noticed too.
            EXPECT_TRUE(RunTool(QStringLiteral("exiftool"), {QStringLiteral("-gps:all"), target}).trimmed().isEmpty());
        }
        const QString validate = RunTool(QStringLiteral("exiftool"),
                                     {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a"), target});
        // Warnings are accepted; only a reported error fails the test.
        EXPECT_FALSE(validate.contains(QStringLiteral("Error"))) << validate.toStdString();
        EXPECT_TRUE(RunTool(QStringLiteral("exiftool"), {QStringLiteral("-ThumbnailImage"), QStringLiteral("-b"), target})
                        .isEmpty());
    }
}

TEST_F(AlbumPictureCommandsTest, SaveAsProposesTheTitleWithTheExtensionAndNeedsAPicture)
{
    ComPtr<IOrvelaPicture> untitled = Picture(QString());
    ComPtr<IOrvelaPicture> titled = Picture(QStringLiteral("Hafen"));
    Logic().PictureList.ReloadPictureList();
    Focus(untitled->GetId());
    albums.dialogs.ExpectSaveFile(QString()); // cancelled
    commands->SaveAs();
    // An empty title leaves just the extension, without a made-up name.
    EXPECT_EQ(albums.dialogs.LastFileRequest.FileName, QStringLiteral(".jpg"));
    EXPECT_TRUE(albums.dialogs.LastFileRequest.Filter.contains(QStringLiteral("*.jpg")));
    Focus(titled->GetId());
    albums.dialogs.ExpectSaveFile(QString());
    commands->SaveAs();
    EXPECT_EQ(albums.dialogs.LastFileRequest.FileName, QStringLiteral("Hafen.jpg"));

    // The check is on the current picture: the titled one is still marked, yet the command has to
    // refuse.
    Logic().Loading.SetCurrentPicture(nullptr);
    try {
        commands->SaveAs();
        ADD_FAILURE() << "no error without a current picture";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), DbResultText(101));
    }
}

// ---------------------------------------------------------------------------------------
// Duplicate and restore

TEST_F(AlbumPictureCommandsTest, DuplicateSkipsSeriesAndKeepsWhatWasCopiedOnCancel)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    ComPtr<IOrvelaPicture> c = Picture(QStringLiteral("C"));
    ComPtr<IOrvelaPicture> d = Picture(QStringLiteral("D"));
    ComPtr<IOrvelaPicture> series = album->GetPictures()->AddSeries(Ids({a->GetId(), b->GetId()}).Get());
    TUserSettings* s = GetUserSettings();
    // The bit is added to the options already set, and before the reload, as the list is built
    // from the options.
    s->SetViewOpts(s->GetViewOpts() | FlagBit(27)); // series are listed as one picture
    Logic().PictureList.ReloadPictureList();
    const int before = PictureCount();

    // Only the series: told once, nothing made, the category shown again.
    ASSERT_GE(view.thumbs.IndexOfId(series->GetId()), 0);
    Mark({series->GetId()});
    // Removes C from the view only, not from the album. It can come back only if the command lists
    // the category again, which is what the last check of this step looks for.
    view.thumbs.DeleteItem(view.thumbs.IndexOfId(c->GetId()));
    albums.dialogs.ExpectMessage(mrOK);
    commands->Duplicate();
    EXPECT_TRUE(albums.dialogs.Finished());
    // Counts the matching questions, so a second message about the same series would fail.
    EXPECT_EQ(albums.dialogs.Asked.filter(QStringLiteral("Serienaufnahmen")).size(), 1);
    EXPECT_EQ(PictureCount(), before);
    EXPECT_GE(view.thumbs.IndexOfId(c->GetId()), 0) << "the category is listed again";

    // Cancelled after the first copy: that copy stays and is selected.
    Mark({c->GetId(), d->GetId()});
    // The progress is cancelled at step 1, after one of the two copies has been made.
    albums.dialogs.CancelProgressAt(1);
    commands->Duplicate();
    EXPECT_EQ(PictureCount(), before + 1);
    const std::vector<int> marked = MarkedIds();
    ASSERT_EQ(marked.size(), 1u);
    // The marked picture has a new id, so it is the copy and not one of the two sources.
    EXPECT_NE(marked[0], c->GetId());
    EXPECT_NE(marked[0], d->GetId());
    const QString title = VariantToDisplayText(Fresh(marked[0])->GetAttribute(QStringLiteral("Title")));
    // Either title is fine, as the test does not fix which picture is copied first.
    EXPECT_TRUE(title == QStringLiteral("C") || title == QStringLiteral("D")) << title.toStdString();
}

TEST_F(AlbumPictureCommandsTest, RestoreReturnsMembersToTheirSeriesAndRefusesTwoSeries)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    ComPtr<IOrvelaPicture> c = Picture(QStringLiteral("C"));
    ComPtr<IOrvelaPicture> d = Picture(QStringLiteral("D"));
    ComPtr<IOrvelaPicture> e = Picture(QStringLiteral("E"));
    ComPtr<IOrvelaPicture> f = Picture(QStringLiteral("F"));
    ComPtr<IOrvelaPicture> s1 = album->GetPictures()->AddSeries(Ids({a->GetId(), b->GetId(), c->GetId()}).Get());
    ComPtr<IOrvelaPicture> s2 = album->GetPictures()->AddSeries(Ids({d->GetId(), e->GetId(), f->GetId()}).Get());
    // One member of the first series and two of the second stay, so both series still exist when
    // their members are to be restored.
    for (IOrvelaPicture* p : {a.Get(), b.Get(), d.Get()})
        p->Delete(WordFalse);
    Logic();
    Show(1, 8);

    // Members of two series: stopped before anything is restored.
    Mark({a->GetId(), d->GetId()});
    try {
        commands->Restore();
        ADD_FAILURE() << "members of two series were restored";
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message(), QString::fromUtf8(SRestoreSeveralParents));
    }
    // Both are checked, because an error raised halfway would leave the first picture restored and
    // the second not.
    for (IOrvelaPicture* p : {a.Get(), d.Get()})
        EXPECT_TRUE(IsTrue(Fresh(p->GetId())->IsDeleted()));

    // Two members of one series that stays: back in the album and in their series.
    Show(1, 8);
    Mark({a->GetId(), b->GetId()});
    commands->Restore();
    for (IOrvelaPicture* p : {a.Get(), b.Get()}) {
        ComPtr<IOrvelaPicture> back = Fresh(p->GetId());
        EXPECT_FALSE(IsTrue(back->IsDeleted()));
        // Being undeleted is not enough: the picture must point to its former series again.
        EXPECT_EQ(back->GetParentId(), s1->GetId());
    }
    EXPECT_TRUE(host.Log.contains(QStringLiteral("SelectMapForView")));
}

TEST_F(AlbumPictureCommandsTest, RestoreAndDuplicateNameEachPictureInTheirProgress)
{
    ComPtr<IOrvelaPicture> zebra = Picture(QStringLiteral("Zebra"));
    ComPtr<IOrvelaPicture> apfel = Picture(QStringLiteral("Apfel"));
    for (IOrvelaPicture* p : {zebra.Get(), apfel.Get()})
        p->Delete(WordFalse);
    Logic();
    Show(1, 8);
    // Marked in the opposite order to their creation. "Zebra" was added first and has the lower
    // id, so the expected order can come neither from the marking nor from the alphabet.
    Mark({apfel->GetId(), zebra->GetId()});
    albums.dialogs.Log.clear();
    commands->Restore();
    EXPECT_TRUE(albums.dialogs.DescribedProgress);
    EXPECT_EQ(albums.dialogs.Descriptions(), (QStringList{"Zebra", "Apfel"})); // in id order

    // The restored pictures have left the list of deleted ones and have to be marked in the normal
    // view.
    Show(1, 0);
    Mark({apfel->GetId(), zebra->GetId()});
    albums.dialogs.Log.clear();
    commands->Duplicate();
    EXPECT_TRUE(albums.dialogs.DescribedProgress);
    QStringList names = albums.dialogs.Descriptions();
    ASSERT_EQ(names.size(), 3) << albums.dialogs.Log.join(u'\n').toStdString();
    // Duplicate reports a preparation step before the pictures. Taking it off leaves the two
    // titles, which are sorted because their order is not part of this check.
    EXPECT_EQ(names.takeFirst(), QStringLiteral("Vorbereiten..."));
    names.sort();
    EXPECT_EQ(names, (QStringList{"Apfel", "Zebra"}));
}

// ---------------------------------------------------------------------------------------
// Editing

TEST_F(AlbumPictureCommandsTest, AdjustSavedDirectlyStoresANewImageAndKeepsTheOriginal)
{
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("Hafen"));
    Logic().PictureList.ReloadPictureList();
    Focus(p->GetId());
    const QString before = p->GetImageFileNoPrompt();
    // Taken before the edit; the kept original is later compared with it byte for byte.
    const QByteArray hash = Hash(before);
    // Any change of size is enough to make the stored file differ from the first one.
    dialogs.Adjust = [](TKorGraphic* Graphic) { Graphic->Resize(32, 24); };
    editing->Adjust(3);
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("adjust 3 0")});
    ComPtr<IOrvelaPicture> after = Fresh(p->GetId());
    EXPECT_TRUE(IsTrue(after->HasOriginalImage()));
    // The adjustment went into the image file itself, so no filter chain may be left to apply it a
    // second time.
    EXPECT_TRUE(after->GetAttribute(QStringLiteral("ImageFilter")).IsNull());
    EXPECT_EQ(Hash(after->GetOriginalImageFileNoPrompt()), hash) << "the original is kept as it was";
    EXPECT_NE(Hash(after->GetImageFileNoPrompt()), hash);
    EXPECT_TRUE(editing->FLastAdjustPage);

    // Resize stores the smaller image; the original stays the first one.
    dialogs.Asked.clear();
    editing->Resize();
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("resize")});
    EXPECT_EQ(QImage(Fresh(p->GetId())->GetImageFileNoPrompt()).size(), QSize(16, 12));
    // After two edits the original must still be the very first file and not the 32 x 24 result of
    // the first edit.
    EXPECT_EQ(Hash(Fresh(p->GetId())->GetOriginalImageFileNoPrompt()), hash);

    // Without a single marked picture the command refuses.
    view.thumbs.UnmarkAll();
    EXPECT_THROW(editing->Adjust(0), Exception);
}

TEST_F(AlbumPictureCommandsTest, SaveCorrectionsAndRestoreOriginalWithoutFilterOrOriginal)
{
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("Hafen"));
    Logic().PictureList.ReloadPictureList();
    Focus(p->GetId());
    const QString image = p->GetImageFileNoPrompt();
    const QByteArray hash = Hash(image);
    // The line that the recording loader writes when this picture's thumbnail is dropped.
    const QString thumbRemoved =
        QStringLiteral("Remove %1 %2").arg(Logic().State.FThumbnailClass).arg(p->GetId());

    // No filters: the files stay byte for byte, the thumbnail is still refreshed; from the
    // context menu no scope is asked.
    const int removedBefore = loader->Calls().count(thumbRemoved);
    albums.dialogs.Log.clear();
    editing->SaveCorrections(true);
    EXPECT_TRUE(dialogs.Asked.isEmpty());
    EXPECT_EQ(albums.dialogs.Descriptions(), QStringList{"Hafen"});
    EXPECT_EQ(Hash(image), hash);
    EXPECT_FALSE(IsTrue(Fresh(p->GetId())->HasOriginalImage()));
    EXPECT_GT(loader->Calls().count(thumbRemoved), removedBefore) << loader->Calls().join(u'\n').toStdString();

    // Restore original of a picture that never kept one: only the filter chain goes.
    Fresh(p->GetId())->SetAttribute(QStringLiteral("ImageFilter"), Variant(QStringLiteral("1;2")));
    Mark({p->GetId()});
    albums.dialogs.ExpectMessage(mrYes);
    albums.dialogs.Log.clear();
    // With false the scope is asked, unlike the call with true above, and the scripted Yes answers
    // the confirmation.
    editing->RestoreOriginal(false);
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("scope Restore original picture")});
    EXPECT_TRUE(albums.dialogs.Descriptions().isEmpty()) << "this command names no picture";
    EXPECT_TRUE(Fresh(p->GetId())->GetAttribute(QStringLiteral("ImageFilter")).IsNull());
    EXPECT_EQ(Hash(Fresh(p->GetId())->GetImageFileNoPrompt()), hash);
}

TEST_F(AlbumPictureCommandsTest, OpenDocumentStartsTheStoredEditorWithTheFileNameIntact)
{
    // A picture whose file name has blanks and quotes.
    const QString odd = albums.PictureFile(QStringLiteral("Mein \"Bild\" von 'Anna'.jpg"), Qt::red);
    ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(picSingle);
    p->SetImage(odd, JpegFormat, WordTrue, WordFalse);
    Logic().PictureList.ReloadPictureList();
    Focus(p->GetId());
    const QString name = QFileInfo(p->GetImageFileNoPrompt()).fileName();
    // Makes sure the album kept the blanks and quotes. With a tidied name the rest of the test
    // would prove nothing.
    ASSERT_TRUE(name.contains(u'"') && name.contains(u' ')) << name.toStdString();

    const QString out = albums.Path(QStringLiteral("args.txt"));
    const QString script = albums.Path(QStringLiteral("fake editor.sh"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script appends each argument it gets as a line of its own, so the number of lines
        // shows how the command line was split. Only %1 is filled in by arg(); the %s is left for
        // the shell's printf.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n")
                    .arg(out)
                    .toUtf8());
        // Closed before it is run, so that the whole script is on disk and no writer still holds
        // the file.
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    dialogs.Editor = script;
    editing->OpenDocument();
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("choose")});
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // A name cut at its blanks would arrive as several arguments and give several lines.
    ASSERT_EQ(lines.size(), 1) << lines.join(u'|').toStdString();
    EXPECT_EQ(QFileInfo(lines[0]).fileName(), name);
    // The path the editor received was a copy, not the album's file, and it must be gone once the
    // command returns.
    EXPECT_FALSE(QFileInfo::exists(lines[0])) << "the working copy is removed";

    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    // Editors are remembered per file extension, so this key exists only because a .jpg was
    // opened.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("Software\\Brevan\\Fotarium\\MRU\\PictureEditWith\\.jpg")));
    QStringList values;
    reg.GetValueNames(values);
    EXPECT_EQ(values, QStringList{QStringLiteral("0")});
    EXPECT_TRUE(reg.ReadString(QStringLiteral("0")).contains(QStringLiteral("fake editor.sh")));
    reg.CloseKey();

    // The next time the stored editor opens the document without asking.
    dialogs.Asked.clear();
    editing->OpenDocument();
    EXPECT_TRUE(dialogs.Asked.isEmpty());
    // The first reading stopped at the end of the file; opening it again starts at the top. The
    // script appends, so the first run's line and the second's make two.
    args.close();
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts).size(), 2);
}

TEST_F(AlbumPictureCommandsTest, EditCoordinatesKeepsEachPicturesValueWhereTheDialogLeavesItEmpty)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    // Same longitude but different latitudes, so a single dialog call covers both a mixed and a
    // common value.
    a->SetPosition(Variant(48.1), Variant(11.5));
    b->SetPosition(Variant(47.2), Variant(11.5));
    Logic().PictureList.ReloadPictureList();

    // Different latitudes: shown empty; left empty, each keeps its own; the shared
    // longitude is changed for both.
    Mark({a->GetId(), b->GetId()});
    dialogs.AnswerLatitude = NaN;
    dialogs.AnswerLongitude = 12.25;
    editing->EditCoordinates();
    // Both pictures are named although their latitudes stay, because the longitude is written to
    // each.
    EXPECT_EQ(albums.dialogs.Descriptions(), (QStringList{"A", "B"}));
    EXPECT_TRUE(std::isnan(dialogs.ShownLatitude));
    EXPECT_DOUBLE_EQ(dialogs.ShownLongitude, 11.5);
    EXPECT_DOUBLE_EQ(Fresh(a->GetId())->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(), 48.1);
    EXPECT_DOUBLE_EQ(Fresh(b->GetId())->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(), 47.2);
    for (IOrvelaPicture* p : {a.Get(), b.Get()})
        EXPECT_DOUBLE_EQ(Fresh(p->GetId())->GetAttribute(QStringLiteral("GPS_Longitude")).AsDouble(), 12.25);

    // Both values cleared where they were shared: the position goes.
    b->SetPosition(Variant(48.1), Variant(12.25));
    Logic().PictureList.ReloadPictureList();
    Mark({a->GetId(), b->GetId()});
    // The same empty answer means something else here. The dialog showed 48.1, so an empty field
    // now deletes the value; before, it showed an empty field and leaving it empty kept the
    // pictures' own values.
    dialogs.AnswerLatitude = NaN;
    dialogs.AnswerLongitude = NaN;
    editing->EditCoordinates();
    EXPECT_DOUBLE_EQ(dialogs.ShownLatitude, 48.1);
    for (IOrvelaPicture* p : {a.Get(), b.Get()})
        EXPECT_TRUE(Fresh(p->GetId())->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull());
}

TEST(MergeCoordinateTest, TheCommonValue)
{
    struct TCase {
        std::vector<Variant> Values;
        double Expected;
    } cases[] = {
        {{Variant(1.5)}, 1.5},
        {{Variant(1.5), Variant(1.5)}, 1.5},
        {{Variant(1.5), Variant(2.0), Variant(1.5)}, NaN},
        {{Variant(1.5), Variant::Null()}, NaN},
        {{Variant::Null(), Variant(1.5)}, NaN},
    };
    for (const TCase& c : cases) {
        // Zero is only a placeholder. The flag for the first value keeps it out of the comparison;
        // otherwise 1.5 would already count as different from 0.
        double common = 0;
        for (size_t i = 0; i < c.Values.size(); ++i)
            common = MergeCoordinate(common, c.Values[i], i == 0);
        // An expected NaN needs its own branch, as comparing it with an equal NaN would fail.
        if (std::isnan(c.Expected))
            EXPECT_TRUE(std::isnan(common));
        else
            EXPECT_DOUBLE_EQ(common, c.Expected);
    }
}

TEST_F(AlbumPictureCommandsTest, DesktopBackgroundFitsTheScreenAfterTheQuestion)
{
    ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(picSingle);
    // Twice as wide as high, unlike the 4:3 screen of the host, so fitting the width and filling
    // the screen give different sizes.
    p->SetImage(albums.PictureFile(QStringLiteral("wide.jpg"), Qt::blue, QSize(64, 32)), JpegFormat, WordTrue,
                WordFalse);
    Logic().PictureList.ReloadPictureList();
    Focus(p->GetId());
    albums.dialogs.ExpectMessage(mrCancel);
    commands->Desktop();
    // Cancelling the question must stop the command before the host is told anything.
    EXPECT_TRUE(host.Log.isEmpty());

    albums.dialogs.ExpectMessage(mrOK);
    commands->Desktop();
    ASSERT_EQ(host.Log.size(), 1);
    ASSERT_TRUE(host.Log[0].startsWith(QStringLiteral("Wallpaper ")));
    // The prefix with its blank has ten characters; the rest is the path.
    const QString wallpaper = host.Log[0].mid(10);
    EXPECT_TRUE(wallpaper.endsWith(QStringLiteral("/Fotarium/Wallpaper.jpg"))) << wallpaper.toStdString();
    // 800 x 600 screen: the 2:1 picture fills the width.
    EXPECT_EQ(QImage(wallpaper).size(), QSize(800, 400));
}

// ---------------------------------------------------------------------------------------
// Sound notes, rights and printing

QByteArray ReadAll(const QString& File)
{
    QFile f(File);
    // A file that cannot be opened reads as empty, which does not match the non-empty sound the
    // test compares it with.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(AlbumPictureCommandsTest, SoundRecordingAttachesTheRecordedFileAndPlaysItThroughThePlayer)
{
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("Brandung"));
    Logic().PictureList.ReloadPictureList();
    Focus(p->GetId());
    TRecordingPlayer player;
    player.State = 3;
    // Takes the player by reference, so the player is declared first and outlives the tools.
    TAlbumPictureTools tools(Logic(), nullptr, nullptr, player);
    const QString baseName = QFileInfo(p->GetImageFileNoPrompt()).completeBaseName();
    const QByteArray sound("RIFF....WAVEfmt recorded sound");
    QString recorded;
    dialogs.Record = [&](QString& Working) {
        // Written under a path of the fake's own and handed back through Working, so the command
        // must attach the file it is given and not the one it proposed.
        recorded = albums.dir.filePath(QStringLiteral("Aufnahme 1.wav"));
        QFile f(recorded);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sound);
        Working = recorded;
    };
    tools.SoundRecording();
    EXPECT_EQ(player.Log, QStringList{QStringLiteral("stop")}) << "a playing sound stops first";
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("sound ") + baseName});
    EXPECT_TRUE(dialogs.ShownSound.isEmpty()) << "no sound note yet: no working file";
    ComPtr<IOrvelaPicture> after = Fresh(p->GetId());
    ASSERT_TRUE(IsTrue(after->HasAudio()));
    const QString stored = after->GetAudioFileNoPrompt();
    EXPECT_EQ(ReadAll(stored), sound);
    EXPECT_FALSE(QFileInfo::exists(recorded)) << "the working file does not outlive the command";

    // Play asks the player for the stored file; a second click while it runs stops it.
    Logic().Loading.SetCurrentPicture(after);
    player.Log.clear();
    tools.PlaySound();
    tools.PlaySound();
    EXPECT_EQ(player.Log, (QStringList{QStringLiteral("play ") + after->GetAudioFile(), QStringLiteral("stop")}));
    EXPECT_EQ(tools.PlayerState(), 0);

    // With a sound note the dialog works on a copy in the temporary folder; Cancel keeps the
    // note and removes the copy.
    dialogs.Asked.clear();
    // No Record and a false answer: the user opens the dialog and cancels without touching the
    // file.
    dialogs.Record = nullptr;
    dialogs.RecordOk = false;
    tools.SoundRecording();
    ASSERT_FALSE(dialogs.ShownSound.isEmpty());
    EXPECT_NE(dialogs.ShownSound, stored);
    // The path was shown to the dialog while it ran; afterwards the copy behind it must be gone.
    EXPECT_FALSE(QFileInfo::exists(dialogs.ShownSound));
    EXPECT_EQ(ReadAll(Fresh(p->GetId())->GetAudioFileNoPrompt()), sound);

    // OK while the dialog holds no sound removes the note.
    dialogs.RecordOk = true;
    // An empty path on return is how the dialog says that it holds no sound.
    dialogs.Record = [](QString& Working) {
        QFile::remove(Working);
        Working.clear();
    };
    tools.SoundRecording();
    EXPECT_FALSE(IsTrue(Fresh(p->GetId())->HasAudio()));

    // Without a sound note Play asks nothing of the player.
    Logic().Loading.SetCurrentPicture(Fresh(p->GetId()));
    player.Log.clear();
    tools.PlaySound();
    EXPECT_TRUE(player.Log.isEmpty());
}

TEST_F(AlbumPictureCommandsTest, SoundRecordingWithoutCurrentPictureRaisesNotFound)
{
    // The album is not empty, so the error comes from the missing current picture alone.
    Picture(QStringLiteral("Leer"));
    Logic().PictureList.ReloadPictureList();
    Logic().Loading.SetCurrentPicture(nullptr);
    TRecordingPlayer player;
    TAlbumPictureTools tools(Logic(), nullptr, nullptr, player);
    try {
        tools.SoundRecording();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Objekt nicht gefunden"));
    }
    // The command has to fail before it opens the dialog, or a recording could be made with
    // nowhere to go.
    EXPECT_TRUE(dialogs.Asked.isEmpty());
}

TEST_F(AlbumPictureCommandsTest, PrintAndRightsGetTheMarkedPicturesInOrder)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    ComPtr<IOrvelaPicture> c = Picture(QStringLiteral("C"));
    Logic().PictureList.ReloadPictureList();
    TRecordingPlayer player;
    TAlbumPictureTools tools(Logic(), nullptr, nullptr, player);
    // Starts with a blank so that it can be put straight after the ids.
    const QString classes =
        QStringLiteral(" %1 %2").arg(Logic().State.FThumbnailClass).arg(Logic().State.FDisplayImageClass);
    const QString ids = QStringLiteral("%1,%2").arg(a->GetId()).arg(c->GetId());

    // Marked as C, A but expected as A, C: the order is that of the list. B stays unmarked and
    // must not appear.
    Mark({c->GetId(), a->GetId()});
    tools.Print(false);
    tools.Print(true);
    tools.Rights();
    // Rights come with no user object here, which the fake writes as "none".
    EXPECT_EQ(dialogs.Asked, (QStringList{QStringLiteral("print single ") + ids + classes,
                                          QStringLiteral("print contact ") + ids + classes,
                                          QStringLiteral("rights none")}));

    // Nothing marked: the print dialog gets an empty collection, rights show nothing.
    dialogs.Asked.clear();
    Mark({});
    tools.Print(false);
    tools.Rights();
    // The ids are empty, so the blank before them and the one that begins classes stand side by
    // side. The single entry also shows that Rights opened no dialog.
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("print single ") + classes});
}
