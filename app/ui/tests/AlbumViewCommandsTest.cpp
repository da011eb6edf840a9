// The album window's view commands, renewing thumbnails and taking pictures back, against
// real local albums with recording dialogs and a recording window host.

#include "AlbumTestSupport.h"
#include "LockRefusingAlbum.h"

#include "app/dialogs/AlbumViewDialogsIntf.h"
#include "app/ui/AlbumThumbnails.h"
#include "app/ui/AlbumViewCommands.h"
#include "common/base/XClasses.h"
#include "common/base/XValueText.h"

#include <QBuffer>
#include <QImageReader>

using namespace uitest;

namespace {

// A date counted in days, so adding 1 gives the same time on the next day. Every picture made by
// the fixture starts with this date.
constexpr double April10 = 45026.5;

// Replaces the real dialogs while a test runs. Each question that is recorded goes into Asked
// together with the values offered, and the answer comes from the public fields, which a test sets
// before it runs a command.
class TRecordingViewDialogs : public IAlbumViewDialogs {
public:
    bool CommandScope(QWidget*, uint8_t& Scope, const QString& Caption, const QString& AllText,
                      const QString& SelectedText) override
    {
        // Logged before Scope is overwritten, so the entry shows the choice the command had
        // preset, such as the 1 at the end of "Only for selected pictures|1".
        Asked << QStringLiteral("scope %1|%2|%3|%4").arg(Caption, AllText, SelectedText).arg(Scope);
        // A negative answer plays the cancelled dialog and leaves Scope as it was.
        if (ScopeAnswer < 0)
            return false;
        Scope = uint8_t(ScopeAnswer);
        return true;
    }
    bool RebuildThumbs(QWidget*, IOrvelaDatabase*, int PresetSize, TRebuildThumbsValues& Values) override
    {
        Asked << QStringLiteral("rebuild %1").arg(PresetSize);
        if (!RebuildOk)
            return false;
        // A test's own size wins; otherwise the preset is accepted as a user pressing OK would do.
        // With RebuildSize 0 a preset of 187 stays 187. When the command passes -1 as preset, the
        // tests set a size of their own.
        Values.Size = RebuildSize > 0 ? RebuildSize : PresetSize;
        Values.Format = JpegFormat;
        Values.Bits = 24;
        Values.Compress = 90;
        Values.Quality = true;
        return true;
    }
    bool ThumbSize(QWidget*) override
    {
        Asked << QStringLiteral("thumbsize");
        // This dialog is always cancelled, so the tests of a custom size follow the path on which
        // the user picks nothing.
        return false;
    }
    bool SelectProperties(QWidget*) override { return false; }
    bool SortImages(QWidget*) override { return false; }
    bool FilterPictures(QWidget*, IOrvelaDatabase*, std::vector<std::pair<uint8_t, int>>&, bool&) override
    {
        return false;
    }
    bool CoordinateSystem(QWidget*) override { return false; }

    // 0 stands for all pictures, 1 for the selected ones, and a negative number for cancelling.
    int ScopeAnswer = 1;
    bool RebuildOk = true;
    int RebuildSize = 0; // 0: the preset
    QStringList Asked;
};

// The window as the view commands see it: a map that records what it is told.
class TRecordingViewHost : public IAlbumViewHost {
public:
    // Lets every command proceed; a false here would stand for a window that is not ready for one.
    bool CommandPreamble() override { return true; }
    QWidget* DialogOwner() override { return nullptr; }
    void SetViewMode(int Mode) override { Log << QStringLiteral("SetViewMode %1").arg(Mode); }
    void FocusThumbView() override {}
    void FocusPictureView() override {}
    bool FullScreenVisible() override { return false; }
    int FullScreenTag() override { return 0; }
    void ApplyViewOptions() override { Log << QStringLiteral("ApplyViewOptions"); }
    void UpdateViewMenuChecks() override { Log << QStringLiteral("UpdateViewMenuChecks"); }
    void CheckCommand(const QString& Name) override { Log << QStringLiteral("Check ") + Name; }
    void SelectMapForView() override {}
    void ReloadPictures() override {}
    TPictureViewState PictureView() override
    {
        // Hands out the prepared states in order and keeps repeating the last one. With two
        // states, the first call sees the view before the command and every later call sees it
        // afterwards. With none prepared, a default state is returned.
        TPictureViewState s = Views.empty() ? TPictureViewState() : Views.front();
        if (Views.size() > 1)
            Views.erase(Views.begin());
        return s;
    }
    void ZoomPicture(int) override {}
    void SetZoomPercent(int Percent) override { Log << QStringLiteral("SetZoomPercent %1").arg(Percent); }
    void ScrollPictureTo(QPoint P) override { Log << QStringLiteral("ScrollTo %1,%2").arg(P.x()).arg(P.y()); }
    bool HasMap() override { return Map; }
    void MapZoom(bool) override {}
    void MapZoomTo(const TMapBox& Box, int Border) override
    {
        // Fixed to three decimals so that computed bounds compare as text: 7.8 is logged as 7.800,
        // and tiny rounding differences vanish.
        Log << QStringLiteral("ZoomTo %1 %2 %3 %4 border %5")
                   .arg(Box.minX, 0, 'f', 3)
                   .arg(Box.minY, 0, 'f', 3)
                   .arg(Box.maxX, 0, 'f', 3)
                   .arg(Box.maxY, 0, 'f', 3)
                   .arg(Border);
    }
    void MapMove(int) override {}
    void SetMapScale(int) override {}
    void MapScaleDialog() override {}
    bool CurrentMapBounds(TMapBox& Box) override
    {
        if (!Map)
            return false;
        // The box that stands for the whole map, from 5, 45 to 15, 55. The zoom test expects
        // exactly these numbers when no picture has a position.
        MapBoxInit(Box, 5, 45, 15, 55);
        return true;
    }
    bool RouteBounds(TMapBox&) override { return false; }
    void ClearMapMarks() override { Log << QStringLiteral("ClearMapMarks"); }

    bool Map = true;
    std::vector<TPictureViewState> Views;
    QStringList Log;
};

// The edge length of the picture's stored thumbnail as it decodes.
int ThumbEdge(IOrvelaPicture* Picture)
{
    ComPtr<IStream> stream = Picture->GetThumbnail();
    QByteArray bytes;
    if (!stream)
        return 0;
    // The stream may not stand at its beginning when it is handed over, so it is rewound before
    // reading.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    char chunk[4096];
    ULONG read = 0;
    // Stops at a failure or when nothing more arrives. Only the bytes reported in read are
    // appended, since the last chunk is usually shorter than the buffer.
    while (SUCCEEDED(stream->Read(chunk, ULONG(sizeof chunk), &read)) && read > 0)
        bytes.append(chunk, qsizetype(read));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // The size comes from the image reader. Data it cannot read gives an invalid size, and the
    // function then returns -1, whereas a missing stream gives 0.
    const QSize size = reader.size();
    return std::max(size.width(), size.height());
}

// Runs the view and thumbnail commands on a real album, with a fake view, a recording host and
// recording dialogs around them. The form logic is not built in SetUp but at the first call of
// Logic, V, T or ShowAll, so a test can first set up the album or choose another database.
class AlbumViewCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
        TUserSettings* s = GetUserSettings();
        // The user settings are shared by all tests in the process. Tests here toggle bits 26 and
        // 27, so these start cleared, along with bit 25, whatever an earlier test left behind.
        s->SetViewOpts(s->GetViewOpts() & ~(FlagBit(25) | FlagBit(26) | FlagBit(27)));
        previous = SetAlbumViewDialogs(&dialogs);
    }
    void TearDown() override
    {
        // A message box that no test announced with ExpectMessage is reported here, after the
        // test's own checks.
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
        SetAlbumViewDialogs(previous);
        // A test that never called Logic has nothing to take down.
        if (logic) {
            if (logic->State.FClassesRegistered) {
                logic->Loading.SetCurrentPicture(nullptr);
                logic->Loading.UnregisterClasses();
            }
            logic->State.FDatabase.Reset();
            // Reverse order of creation: commands refers to both other objects and thumbnails
            // refers to logic, so logic has to go last.
            commands.reset();
            thumbnails.reset();
            logic.reset();
        }
        for (TXspSkinTreeView& tree : view.trees)
            tree.clear();
        loader.Reset();
        // The refusing album wraps the real one and is let go before that is closed.
        refusing.Reset();
        albums.Close(album);
    }
    TAlbumFormLogic& Logic(IOrvelaDatabase* Db = nullptr)
    {
        // Built once per test. Only the first call decides which database is used; a Db passed
        // later is ignored.
        if (!logic) {
            loader = ComPtr<TRecordingLoader>(new TRecordingLoader());
            logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader.Get()));
            logic->State.FDatabase = Db ? ComPtr<IOrvelaDatabase>(Db) : album;
            logic->Loading.RegisterClasses();
            // Puts the logic in the state of a window whose album has finished opening.
            logic->State.FOpening = false;
            thumbnails = std::make_unique<TAlbumThumbnailCommands>(*logic);
            commands = std::make_unique<TAlbumViewCommands>(*logic, host, *thumbnails);
            logic->CategoryTrees.ReloadAlbumView();
        }
        return *logic;
    }
    TAlbumViewCommands& V()
    {
        Logic();
        return *commands;
    }
    TAlbumThumbnailCommands& T()
    {
        Logic();
        return *thumbnails;
    }
    // "All pictures" shown.
    void ShowAll()
    {
        TCategoryNodeData key;
        InitCategoryNodeData(1, 0, 0, -1, QString(), key);
        // The fake view has to report the same kind as the key, since no real tree is there to
        // switch the page.
        view.activeKind = 1;
        Logic().CategoryTrees.GoToCategory(key, nullptr, true);
    }
    void Mark(std::initializer_list<int> Ids)
    {
        view.thumbs.UnmarkAll();
        for (int id : Ids) {
            const int pos = view.thumbs.IndexOfId(id);
            ASSERT_GE(pos, 0) << "picture " << id << " is not listed";
            view.thumbs.SetMarked(pos, true);
        }
    }
    // A picture of 400 x 300 pixels, so that every thumbnail size below shows.
    ComPtr<IOrvelaPicture> Picture(const QString& Title)
    {
        ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(picSingle);
        p->SetImage(albums.PictureFile(Title + QStringLiteral(".jpg"), Qt::darkCyan, QSize(400, 300)), JpegFormat,
                    WordTrue, WordFalse);
        p->SetAttribute(QStringLiteral("Title"), Variant(Title));
        p->SetAttribute(QStringLiteral("Date"), Variant::FromDate(April10));
        return p;
    }
    ComPtr<IOrvelaPicture> Fresh(int Id)
    {
        // Reads the picture anew through a cloned list narrowed to one id, so a test sees what the
        // album holds and not what an older picture object may remember.
        ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
        all->GetFilter()->Clear();
        all->GetFilter()->GetIdentifiers()->Add(Id);
        return all->First();
    }
    // Counts the progress steps logged so far. The tests expect one for each picture a command
    // goes through, whether or not that picture is changed.
    int Steps() const { return int(albums.dialogs.Log.count(QStringLiteral("step"))); }

    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    // Set only by the test of failing locks. Held here so that the wrapper stays alive as long as
    // the logic works on it.
    ComPtr<IOrvelaDatabase> refusing;
    TFakeAlbumView view;
    TRecordingViewDialogs dialogs;
    IAlbumViewDialogs* previous = nullptr;
    TRecordingViewHost host;
    ComPtr<TRecordingLoader> loader;
    std::unique_ptr<TAlbumFormLogic> logic;
    std::unique_ptr<TAlbumThumbnailCommands> thumbnails;
    std::unique_ptr<TAlbumViewCommands> commands;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Thumbnail size

TEST_F(AlbumViewCommandsTest, BigOnSmallerStoredThumbnailsAsksAndYesRebuildsThemAtTheSizeAndAQuarter)
{
    // The album says its thumbnails are 105 pixels, so a view of 150 is larger than what is
    // stored, and that is what brings up the question.
    album->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(105)));
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    T().RebuildPictureThumbnail(a.Get()); // with the album's own options
    EXPECT_EQ(ThumbEdge(Fresh(a->GetId()).Get()), 105);
    GetUserSettings()->SetThumbSize(105);
    ShowAll();

    // The answer has to be queued before the command runs, because the message box is answered
    // from inside ThumbSize.
    albums.dialogs.ExpectMessage(mrYes);
    V().ThumbSize(150);
    EXPECT_EQ(GetUserSettings()->GetThumbSize(), 150);
    ASSERT_EQ(albums.dialogs.Asked.size(), 1);
    EXPECT_TRUE(albums.dialogs.Asked[0].contains(QStringLiteral("It is recommended to rebuild the thumbnails.")));
    // The size offered is the view size plus a quarter, cut to a whole number: 150 + 37.5 gives
    // 187.
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("rebuild 187")});
    EXPECT_EQ(ThumbEdge(Fresh(a->GetId()).Get()), 187);
    // B was never rebuilt on its own above, so this shows that the command covers the whole album
    // and not just A.
    EXPECT_EQ(ThumbEdge(Fresh(b->GetId()).Get()), 187);
    EXPECT_TRUE(albums.dialogs.Log.contains(QStringLiteral("progress Rebuild thumbnails 2 1")));
    EXPECT_EQ(Steps(), 2);
    EXPECT_TRUE(albums.dialogs.DescribedProgress);
    EXPECT_EQ(albums.dialogs.Descriptions(), (QStringList{"A", "B"})); // each picture named, in id order
    EXPECT_EQ(host.Log, (QStringList{QStringLiteral("Check miViewPicThumbsizeBig"), QStringLiteral("ApplyViewOptions"),
                                     QStringLiteral("UpdateViewMenuChecks")}));

    // No leaves the thumbnails.
    GetUserSettings()->SetThumbSize(60);
    album->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(105)));
    // The view is back at 60 and the album at 105, so choosing 150 asks again. After No the
    // rebuild dialog must not open, which leaves the count of its questions at 1.
    albums.dialogs.ExpectMessage(mrNo);
    V().ThumbSize(150);
    EXPECT_EQ(dialogs.Asked.size(), 1);
}

TEST_F(AlbumViewCommandsTest, TheAlbumsOwnSizeAsksNothingAndACancelledCustomSizeStillChecksTheItem)
{
    album->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(150)));
    GetUserSettings()->SetThumbSize(60);
    // No question for 150 on stored 150, nor for 105 on 150: only a view larger than the stored
    // thumbnails asks.
    V().ThumbSize(150);
    V().ThumbSize(105);
    EXPECT_TRUE(albums.dialogs.Asked.isEmpty());

    host.Log.clear();
    // -1 stands for the custom size and opens the dialog. It is cancelled, so the size stays at
    // 105, yet the menu item is still checked.
    V().ThumbSize(-1);
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("thumbsize")});
    EXPECT_EQ(host.Log, QStringList{QStringLiteral("Check miViewPicThumbsizeCustom")});
    EXPECT_TRUE(albums.dialogs.Asked.isEmpty());

    // The question comes after a cancelled dialog too, when the view is larger.
    album->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(60)));
    albums.dialogs.ExpectMessage(mrNo);
    // The view is still at 105 from the earlier call and the album now says 60, so the question
    // comes although the dialog changed nothing.
    V().ThumbSize(-1);
    EXPECT_EQ(albums.dialogs.Asked.size(), 1);
}

// ---------------------------------------------------------------------------------------
// Sort, details and the view options

TEST_F(AlbumViewCommandsTest, SortDetailsAndOptionsChangeTheUserSettingsAndListThePicturesAgain)
{
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    // B is added first and A is dated a day later, so order by title and order by date begin with
    // different pictures.
    a->SetAttribute(QStringLiteral("Date"), Variant::FromDate(April10 + 1));
    ShowAll();
    TUserSettings* settings = GetUserSettings();
    auto firstTitle = [this] {
        return VariantToDisplayText(Fresh(view.thumbs.GetItem(0)->Id)->GetAttribute(QStringLiteral("Title")));
    };
    struct TSortCase {
        int Tag;
        const char* Field;
        bool Descending;
        // The expected first titles run A, B, A, so each case has to reorder the list and none can
        // pass on the result of the one before.
        const char* First;
    } sorts[] = {{2, "Title", false, "A"}, {0, "Date", false, "B"}, {1, "Date", true, "A"}};
    for (const TSortCase& c : sorts) {
        V().Sort(c.Tag);
        IOrvelaSortOptions* sort = settings->GetSort();
        // Choosing a sort replaces the previous field; it does not add a second one.
        ASSERT_EQ(sort->GetCount(), 1) << c.Tag;
        EXPECT_EQ(sort->GetField(0), QString::fromLatin1(c.Field)) << c.Tag;
        EXPECT_EQ(sort->GetDescending(0) != 0, c.Descending) << c.Tag;
        EXPECT_EQ(firstTitle(), QString::fromLatin1(c.First)) << c.Tag;
    }

    // Each detail item toggles its element; a custom list gives way.
    settings->SetThumbDetailsDefault(FlagBit(0) | FlagBit(1));
    V().Details(1);
    // Details(1) toggles bit 2 and drops bit 0, the mark of a custom list: bits 0 and 1 become
    // bits 1 and 2. Details(0) then toggles bit 1 off, which leaves bit 2 alone.
    EXPECT_EQ(settings->GetThumbDetailsDefault(), FlagBit(1) | FlagBit(2));
    V().Details(0);
    EXPECT_EQ(settings->GetThumbDetailsDefault(), FlagBit(2));

    // The options toggle their flags.
    const TFlagSet opts = settings->GetViewOpts();
    const TFlagSet map = settings->GetMapOptions();
    V().Children();
    V().MapNavigationArea();
    V().MapAutoTracking();
    // The exclusive or with the old value leaves exactly the bits that changed, so a flag touched
    // by mistake would show up too.
    EXPECT_EQ(settings->GetViewOpts() ^ opts, FlagBit(26) | FlagBit(19));
    EXPECT_EQ(settings->GetMapOptions() ^ map, FlagBit(2));
    // Any series counted as open must be closed by Multi, hence a value other than 0 beforehand.
    logic->State.FOpenSeriesId = 5;
    V().Multi();
    EXPECT_EQ(logic->State.FOpenSeriesId, 0);
    EXPECT_EQ(settings->GetViewOpts() ^ opts, FlagBit(26) | FlagBit(19) | FlagBit(27));
}

// ---------------------------------------------------------------------------------------
// Browsing, zoom to fit, the original picture

TEST_F(AlbumViewCommandsTest, GoingBeyondTheEndsKeepsTheFocusAndStillClearsTheMapMarks)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    ComPtr<IOrvelaPicture> c = Picture(QStringLiteral("C"));
    ShowAll();
    ASSERT_EQ(view.thumbs.GetCount(), 3);
    // Where is 0 for the first picture, 1 for the previous, 2 for the next and 3 for the last.
    // From 0 the previous is still 0, and from 2 of three pictures the next is still 2. Without a
    // focus (-1) even the jump to the last picture leaves it at -1.
    struct TCase {
        int From;
        int Where;
        int To;
    } cases[] = {{0, 1, 0}, {2, 2, 2}, {1, 1, 0}, {1, 2, 2}, {1, 0, 0}, {0, 3, 2}, {-1, 3, -1}};
    for (const TCase& c : cases) {
        view.thumbs.SetFocusIndex(c.From);
        host.Log.clear();
        V().GoTo(c.Where);
        EXPECT_EQ(view.thumbs.FocusIndex(), c.To) << c.From << " " << c.Where;
        EXPECT_EQ(host.Log, QStringList{QStringLiteral("ClearMapMarks")}) << c.From << " " << c.Where;
    }
}

TEST_F(AlbumViewCommandsTest, ZoomToFitChoosesThePointTheMapOrNothing)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    // The latitude comes first here, while the log prints x before y, so 49 and 8 appear as 8.000
    // 49.000. Both pictures share one place, which gives a box without extent and a border of 100
    // instead.
    a->SetPosition(Variant(49.0), Variant(8.0));
    b->SetPosition(Variant(49.0), Variant(8.0));
    ShowAll();
    V().MapZoomFit();
    EXPECT_EQ(host.Log, QStringList{QStringLiteral("ZoomTo 8.000 49.000 8.000 49.000 border 100")});

    // Two places: the box widened by a tenth on each side, no border.
    b->SetPosition(Variant(50.0), Variant(10.0));
    ShowAll();
    host.Log.clear();
    V().MapZoomFit();
    // x runs from 8 to 10, and a tenth of that width is 0.2, giving 7.8 to 10.2. y runs from 49 to
    // 50, and a tenth is 0.1, giving 48.9 to 50.1.
    EXPECT_EQ(host.Log, QStringList{QStringLiteral("ZoomTo 7.800 48.900 10.200 50.100 border 0")});

    // No positions: the whole map; without a map nothing.
    a->SetPosition(Variant::Null(), Variant::Null());
    b->SetPosition(Variant::Null(), Variant::Null());
    ShowAll();
    host.Log.clear();
    V().MapZoomFit();
    EXPECT_EQ(host.Log, QStringList{QStringLiteral("ZoomTo 5.000 45.000 15.000 55.000 border 0")});
    host.Map = false;
    host.Log.clear();
    V().MapZoomFit();
    // Moving the map must be just as silent as zooming when there is no map.
    V().MapNavigate(-1);
    EXPECT_TRUE(host.Log.isEmpty());
}

TEST_F(AlbumViewCommandsTest, TheOriginalPictureKeepsZoomAndScrollOnlyAtTheSameSize)
{
    ShowAll();
    const uint8_t state = GetUserSettings()->GetViewImageState();
    TPictureViewState zoomed;
    zoomed.ShowsPicture = true;
    zoomed.FitMode = false;
    zoomed.ZoomPercent = 250;
    zoomed.Scroll = QPoint(40, 70);
    zoomed.PictureSize = QSize(400, 300);
    // The view as it stands after the switch: same picture size, but back at 100 percent and
    // unscrolled, so there is something to restore.
    TPictureViewState same = zoomed;
    same.ZoomPercent = 100;
    same.Scroll = QPoint();
    TPictureViewState larger = same;
    larger.PictureSize = QSize(800, 600);
    // Differs from zoomed only in the fit mode. A fitted picture has no zoom or scroll of its own
    // to carry over, even though the fields are filled.
    TPictureViewState fitted = zoomed;
    fitted.FitMode = true;
    struct TCase {
        const char* what;
        TPictureViewState before, after;
        QStringList restored;
    } cases[] = {
        {"same size", zoomed, same, {QStringLiteral("SetZoomPercent 250"), QStringLiteral("ScrollTo 40,70")}},
        {"other size", zoomed, larger, {}},
        {"fitted", fitted, same, {}},
    };
    for (const TCase& c : cases) {
        // Filled again for every case, because PictureView removes the first state as it hands it
        // out.
        host.Views = {c.before, c.after};
        host.Log.clear();
        V().Original();
        QStringList expected{QStringLiteral("UpdateViewMenuChecks")};
        // The zoom is expected before the scroll position, and both after the menu has been
        // updated.
        expected << c.restored;
        EXPECT_EQ(host.Log, expected) << c.what;
    }
    // Each of the three cases toggles the state once. An odd number of toggles ends on the other
    // value; an even number would end where it began.
    EXPECT_NE(GetUserSettings()->GetViewImageState(), state); // three toggles
}

// ---------------------------------------------------------------------------------------
// Rebuilding thumbnails

TEST_F(AlbumViewCommandsTest, OnlySelectedWithNothingMarkedStepsThroughNothing)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ShowAll();
    view.thumbs.UnmarkAll();
    const int edge = ThumbEdge(Fresh(a->GetId()).Get());
    // A size that would show in the thumbnail if the picture were rebuilt after all.
    dialogs.RebuildSize = 60;
    T().RebuildThumbsCommand();
    EXPECT_EQ(dialogs.Asked, (QStringList{QStringLiteral("scope Rebuild thumbnails|For all pictures of this "
                                                         "photoalbum|Only for selected pictures|1"),
                                          QStringLiteral("rebuild -1")}));
    // The progress is still opened, for 0 pictures, and so takes no step.
    EXPECT_TRUE(albums.dialogs.Log.contains(QStringLiteral("progress Rebuild thumbnails 0 1")));
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(ThumbEdge(Fresh(a->GetId()).Get()), edge);

    // A cancelled dialog ends the command before anything.
    dialogs.RebuildOk = false;
    albums.dialogs.Log.clear();
    T().RebuildThumbnails(false, -1);
    // Cancelling comes before the progress window, so not even that is logged.
    EXPECT_TRUE(albums.dialogs.Log.isEmpty());
}

TEST_F(AlbumViewCommandsTest, SeriesPicturesAreSkippedAndTheirMembersRebuilt)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    // The series is made from both pictures, so the album then holds three entries: A, B and the
    // series itself.
    ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
    ids->Add(a->GetId());
    ids->Add(b->GetId());
    ComPtr<IOrvelaPicture> series = album->GetPictures()->AddSeries(ids.Get());
    ASSERT_TRUE(series);
    ShowAll();
    dialogs.ScopeAnswer = 0;
    dialogs.RebuildSize = 77;
    T().RebuildThumbsCommand(); // a series would refuse a new thumbnail
    EXPECT_EQ(ThumbEdge(Fresh(a->GetId()).Get()), 77);
    EXPECT_EQ(ThumbEdge(Fresh(b->GetId()).Get()), 77);
    // The series takes a step like the two members, although it is passed over.
    EXPECT_EQ(Steps(), 3);
}

TEST_F(AlbumViewCommandsTest, PicturesWhoseLockFailsAreListedWithTitleAndLeft)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("Almhütte"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("Bergsee"));
    const int edge = ThumbEdge(Fresh(b->GetId()).Get());
    // Wraps the album so that locking B fails while A works as usual.
    refusing = ComPtr<IOrvelaDatabase>(new TLockRefusingAlbum(album, {b->GetId()}));
    // Has to come before ShowAll, which would otherwise build the logic on the plain album.
    Logic(refusing.Get());
    ShowAll();
    dialogs.RebuildSize = 64;
    albums.dialogs.ExpectLog();
    T().RebuildThumbnails(false, -1);
    // The failure is gathered in a log shown under the command's caption. It has one line, for B,
    // and A is rebuilt all the same.
    EXPECT_TRUE(albums.dialogs.Asked.contains(QStringLiteral("log Rebuild thumbnails")));
    ASSERT_EQ(albums.dialogs.LastLogLines.size(), 1);
    EXPECT_TRUE(albums.dialogs.LastLogLines[0].contains(QStringLiteral("Bergsee")));
    EXPECT_EQ(ThumbEdge(Fresh(a->GetId()).Get()), 64);
    // Fresh reads from the real album and not through the wrapper, so the old edge length shows
    // that B's stored thumbnail was left alone.
    EXPECT_EQ(ThumbEdge(Fresh(b->GetId()).Get()), edge);
}

// ---------------------------------------------------------------------------------------
// Taking pictures back

TEST_F(AlbumViewCommandsTest, OfflinePicturesOnAFolderMediumComeBackIntoTheAlbumFolder)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    const QString inAlbum = a->GetImageFile();
    const QString folder = albums.Path(QStringLiteral("medium"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ComPtr<IOrvelaMedium> medium = album->GetMedia()->AddWithIdentifier(Guid::Create());
    medium->SetMediumType(mtFolder);
    medium->SetDirectory(folder);
    {
        // The marker by which the folder is known as the medium.
        QFile marker(folder + u'/' + medium->GetIdentifier().ToString());
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    const QString name = QFileInfo(inAlbum).fileName();
    // The copy is made while the album still has the file: after TakeOffline it is gone from
    // there, as the checks below require.
    ASSERT_TRUE(QFile::copy(inAlbum, folder + u'/' + name));
    a->TakeOffline(medium.Get(), name, QString(), QString());
    // These conditions make the test meaningful: the picture must really be offline and its file
    // gone, or the return would prove nothing.
    ASSERT_GT(a->GetImageOfflineId(), 0);
    ASSERT_FALSE(QFileInfo::exists(inAlbum));
    ShowAll();

    dialogs.ScopeAnswer = 0;
    T().TakeBackCommand();
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("scope Take back pictures|Take back all offline "
                                                        "pictures.|Take back only selected pictures|1")});
    ComPtr<IOrvelaPicture> back = Fresh(a->GetId());
    EXPECT_EQ(back->GetImageOfflineId(), 0);
    EXPECT_TRUE(QFileInfo::exists(back->GetImageFile()));
    // Only the folder is compared, so the file may come back under another name.
    EXPECT_EQ(QFileInfo(back->GetImageFile()).absolutePath(), QFileInfo(inAlbum).absolutePath());
    // Both pictures are gone through although only A is offline; B is online and merely takes its
    // step.
    EXPECT_TRUE(albums.dialogs.Log.contains(QStringLiteral("progress Take back pictures 2 1")));
    EXPECT_EQ(Steps(), 2);
}

TEST_F(AlbumViewCommandsTest, AnAlbumWithEveryPictureOnlineChangesNothing)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    const QString fileA = a->GetImageFile();
    // Time stamp and directory listing together reveal a file that was rewritten, added, removed
    // or renamed.
    const QDateTime modified = QFileInfo(fileA).lastModified();
    const QStringList before = QDir(QFileInfo(fileA).absolutePath()).entryList(QDir::Files);
    ShowAll();
    ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
    // Called directly with a list of all pictures, so no question about the scope comes first.
    T().TakeBackPictures(all.Get());
    EXPECT_EQ(Steps(), 2);
    EXPECT_EQ(QDir(QFileInfo(fileA).absolutePath()).entryList(QDir::Files), before);
    EXPECT_EQ(QFileInfo(fileA).lastModified(), modified);
    EXPECT_EQ(Fresh(a->GetId())->GetImageFile(), fileA);
}
