// The album window's picture view events, time line and panel handlers against real local
// albums, without widgets; the commands of other parts are recorded.

#include "AlbumTestSupport.h"

#include "app/ui/PreviewPane.h"

#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <cmath>

using namespace uitest;

namespace {

// Runs the album logic's event handlers on a temporary album and checks what they leave behind in
// the fake view, in the logic's state and in a log of the commands they give. A test fills the
// album first, then calls Logic() or Select(), which build the logic and load the picture list
// once, and then calls a handler directly. Marks, focus, shown category and rolled panels are set
// by hand in the fake view. The last tests check free functions that need no album.
constexpr double April10 = 45026.5; // 2023-04-10 12:00
constexpr double June5 = 45082.5;   // 2023-06-05 12:00

// Stands in for the window's commands. Commands with a visible effect are written to Log as text
// with their arguments, so a test can compare the whole sequence at once; stopping the slide show
// and updating the menu checks are counted apart, so they don't disturb such a comparison.
class TRecordingCommands : public IAlbumPictureCommands {
public:
    void DeletePictures(int Action, int Extra) override { Log << QStringLiteral("Delete %1 %2").arg(Action).arg(Extra); }
    void OpenSeries() override { Log << QStringLiteral("OpenSeries"); }
    void OpenDocument() override { Log << QStringLiteral("OpenDocument"); }
    void SetViewMode(int Mode) override { Log << QStringLiteral("SetViewMode %1").arg(Mode); }
    bool FullScreenVisible() override { return FullScreen; }
    int FullScreenReturnMode() override { return ReturnMode; }
    void StopSlideShow() override { ++SlideShowStops; }
    void SetFullScreenTitle(const QString& Title) override { FullScreenTitle = Title; }
    bool CanAssignPictures() override { return CanAssign; }
    void AssignPictures(int Kind) override { Log << QStringLiteral("Assign %1").arg(Kind); }
    void UpdateViewMenuChecks() override { ++MenuChecks; }
    bool MapPixelOf(double Latitude, double Longitude, QPoint& Pixel) override
    {
        Log << QStringLiteral("MapPixelOf %1 %2").arg(Latitude).arg(Longitude);
        // Hands back the pixel the test chose and reports success, so whether the map then moves
        // depends on how that pixel lies to MapSize().
        Pixel = MapPixel;
        return true;
    }
    QSize MapSize() override { return {400, 300}; }
    void MapMoveTo(double Latitude, double Longitude) override
    {
        Log << QStringLiteral("MapMoveTo %1 %2").arg(Latitude).arg(Longitude);
    }

    QStringList Log;
    bool FullScreen = false;
    // The mode full screen goes back to: leaving it is logged as "SetViewMode 1".
    int ReturnMode = 1;
    int SlideShowStops = 0;
    QString FullScreenTitle;
    bool CanAssign = false;
    int MenuChecks = 0;
    QPoint MapPixel{10, 10};
};

// Holds a writable album, the fake view and the recorder for each test; the logic is built on
// first use, so a test can still add pictures, set options or exchange the album before the logic
// sees them.
class PictureViewEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = albums.NewAlbum(QStringLiteral("Events.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
    }
    void TearDown() override
    {
        // A test that never called Logic() has nothing to take apart. Otherwise the logic gives up
        // its current picture, its class registration and its reference to the album before it is
        // destroyed, and the album is closed only after that.
        if (logic) {
            logic->Loading.SetCurrentPicture(nullptr);
            logic->Loading.UnregisterClasses();
            logic->State.FDatabase.Reset();
            logic.reset();
        }
        loader.Reset();
        albums.Close(album);
    }
    // Builds the logic on the first call and returns the same one afterwards. The picture list is
    // loaded in that first call, so pictures have to be added before it to be listed.
    TAlbumFormLogic& Logic()
    {
        if (!logic) {
            loader = ComPtr<TRecordingLoader>(new TRecordingLoader(nullptr));
            logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader));
            // The album has to be in the state before the nodes and the list are filled from it.
            logic->State.FDatabase = album;
            logic->SetCommands(&commands);
            logic->Loading.RegisterClasses();
            view.FillAllPicturesNodes();
            logic->PictureList.ReloadPictureList();
            logic->PictureList.UpdateCurrentPicture();
            // Cleared last, once the list and the current picture are in place; while it is set,
            // the time line handler ignores changes.
            logic->State.FOpening = false;
        }
        return *logic;
    }
    ComPtr<IOrvelaPicture> Add(const QString& Title, double Date = April10)
    {
        ComPtr<IOrvelaPicture> p = albums.AddPicture(album.Get(), Title, Date);
        return p;
    }
    // Makes a series of pictures that are already in the album. It also changes a view option that
    // decides what is listed, so call it before the first Logic().
    ComPtr<IOrvelaPicture> AddSeries(const QList<int>& Children)
    {
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
        for (int id : Children)
            ids->Add(id);
        // Series are listed as one item each.
        GetUserSettings()->SetViewOpts(GetUserSettings()->GetViewOpts() | FlagBit(voSerialImages));
        return album->GetPictures()->AddSeries(ids.Get());
    }
    int Position(int Id) { return view.thumbs.IndexOfId(Id); }
    // Focus and marks are set apart, so a test can focus a thumbnail that isn't marked. Positions
    // are indexes in display order, not picture ids; the current picture is brought into line at
    // the end.
    void Select(const QList<int>& Positions, int Focus)
    {
        // Called for its effect: without the logic the thumbnails aren't filled yet and there is
        // nothing to mark.
        Logic();
        IAlbumThumbnails& t = view.ThumbView();
        t.SetFocusIndex(Focus);
        // Comes after the focus is set, so exactly the given positions end up marked, whether or
        // not the focus change marks anything.
        t.UnmarkAll();
        for (int p : Positions)
            t.SetMarked(p, true);
        Logic().PictureList.UpdateCurrentPicture();
    }
    // Replaces the shown category without telling the logic. The tests use node type 0 for all
    // pictures, 2 for a theme and 8 for the recycle bin.
    void Show(uint8_t NodeType, int ObjectId = 0)
    {
        view.selected.reset(NewCategoryNodeData(1, NodeType, ObjectId, -1, QString()));
    }

    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    TFakeAlbumView view;
    TRecordingCommands commands;
    ComPtr<TRecordingLoader> loader;
    std::unique_ptr<TAlbumFormLogic> logic;
};

TEST_F(PictureViewEventsTest, TheDeleteKeyAsksForTheActionOfTheTable)
{
    const int a = Add(QStringLiteral("Alpen"))->GetId();
    const int b = Add(QStringLiteral("Brenner"))->GetId();
    Add(QStringLiteral("Como"));
    const int series = AddSeries({a, b})->GetId();
    Logic();
    ASSERT_GE(Position(series), 0);
    struct TCase {
        bool Shift;
        bool SeriesOpen;
        bool OneSeries; // exactly the focused series picture marked and current
        QString Expected;
    };
    // The first number is the action, the second its extra. Without Shift the action tells the
    // cases apart: 5 for a focused series, 6 in an open series, 0 otherwise. With Shift the action
    // stays 2 and the extra tells them apart: 32 for a focused series, 64 in an open one. The last
    // row has both, and the open series wins.
    const TCase cases[] = {
        {false, false, true, QStringLiteral("Delete 5 0")},  {false, false, false, QStringLiteral("Delete 0 0")},
        {false, true, false, QStringLiteral("Delete 6 0")},  {true, false, true, QStringLiteral("Delete 2 32")},
        {true, false, false, QStringLiteral("Delete 2 0")},  {true, true, true, QStringLiteral("Delete 2 64")},
    };
    for (const TCase& c : cases) {
        const int at = Position(series);
        if (c.OneSeries)
            Select({at}, at);
        else
            Select({0, 1}, 0);
        // Set after the selection, so the marked thumbnails stay as they are and only the open
        // series differs; 0 means that none is open.
        Logic().State.FOpenSeriesId = c.SeriesOpen ? series : 0;
        commands.Log.clear();
        EXPECT_TRUE(Logic().PictureEvents.ThumbViewKeyDown(Qt::Key_Delete, c.Shift ? Qt::ShiftModifier : Qt::NoModifier));
        EXPECT_EQ(commands.Log, QStringList{c.Expected}) << c.Shift << c.SeriesOpen << c.OneSeries;
    }
    Logic().State.FOpenSeriesId = 0;

    // Without a current picture the focused thumbnail must be marked; it becomes current.
    const int single = Position(series) == 0 ? 1 : 0;
    // The list holds just the series and Como, at positions 0 and 1. With the series at 0, single
    // is 1 and other is 0.
    const int other = 1 - single;
    // The mark is on one thumbnail and the focus on the other, which leaves no current picture and
    // nothing for the key to act on.
    Select({other}, single);
    ASSERT_FALSE(Logic().State.FCurrentPicture);
    commands.Log.clear();
    Logic().PictureEvents.DeleteKey(false);
    EXPECT_TRUE(commands.Log.isEmpty());
    Select({single}, single);
    // Takes away the current picture but leaves mark and focus on the thumbnail, so DeleteKey has
    // to fetch the picture from there before it asks for the deletion.
    Logic().Loading.SetCurrentPicture(nullptr);
    Logic().PictureEvents.DeleteKey(false);
    EXPECT_EQ(commands.Log, QStringList{QStringLiteral("Delete 0 0")});
    ASSERT_TRUE(Logic().State.FCurrentPicture);
    EXPECT_EQ(Logic().State.FCurrentPicture->GetId(), view.thumbs.GetItem(single)->Id);
}

TEST_F(PictureViewEventsTest, TheDeleteKeyDoesNothingInAReadOnlyAlbum)
{
    Add(QStringLiteral("Alpen"));
    // The picture is added while the album can be written. The exchange has to come before
    // Select(), whose first call builds the logic with whatever album is open then.
    albums.Close(album);
    album = albums.Open(file, true);
    ASSERT_TRUE(album);
    Select({0}, 0);
    // Both key handlers are tried, one plain and one with Shift, since each is a way of its own to
    // a deletion.
    Logic().PictureEvents.ThumbViewKeyDown(Qt::Key_Delete, Qt::NoModifier);
    Logic().PictureEvents.ImageViewKeyDown(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(commands.Log.isEmpty());
}

TEST_F(PictureViewEventsTest, ADragCarriesTheMarkedIdsAndTheirSeriesCount)
{
    const int a = Add(QStringLiteral("Alpen"))->GetId();
    const int b = Add(QStringLiteral("Brenner"))->GetId();
    Add(QStringLiteral("Como"));
    Add(QStringLiteral("Dolomiten"));
    const int series = AddSeries({a, b})->GetId();
    Logic();
    // Four pictures and a series give three thumbnails: Alpen and Brenner are listed through their
    // series, next to Como and Dolomiten.
    ASSERT_EQ(view.thumbs.GetCount(), 3);
    Select({0, 1, 2}, 0);
    // A refused drag comes back as an empty pointer, which the checks further down rely on.
    std::unique_ptr<TDragPictures> drag = Logic().PictureEvents.StartDrag(nullptr);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->Ids, view.thumbs.Ids()); // display order
    EXPECT_TRUE(drag->Ids.contains(series));
    EXPECT_EQ(drag->SeriesCount, 1);
    EXPECT_GE(commands.SlideShowStops, 1); // the command preamble ran

    // Refused: from the recycle bin, without a shown category, with nothing marked, while
    // a drop runs.
    Show(8);
    EXPECT_FALSE(Logic().PictureEvents.StartDrag(nullptr));
    view.selected.reset();
    // The fake view keeps the category's text apart from its node, so both are emptied to have no
    // category shown.
    view.selectedText.clear();
    EXPECT_FALSE(Logic().PictureEvents.StartDrag(nullptr));
    Show(0);
    Select({}, 0);
    EXPECT_FALSE(Logic().PictureEvents.StartDrag(nullptr));
    Select({0}, 0);
    // Stands for a drop still running. It is put back to 0 before the last call.
    Logic().State.FDragState = 1;
    EXPECT_FALSE(Logic().PictureEvents.StartDrag(nullptr));
    Logic().State.FDragState = 0;
    // With the conditions met again a drag starts, so the refusals above came from the conditions
    // and left nothing behind that blocks a later drag.
    EXPECT_TRUE(Logic().PictureEvents.StartDrag(nullptr));
}

TEST_F(PictureViewEventsTest, NoDragFromAReadOnlyAlbum)
{
    Add(QStringLiteral("Alpen"));
    albums.Close(album);
    album = albums.Open(file, true);
    ASSERT_TRUE(album);
    Select({0}, 0);
    // The picture is marked and focused as for a drag that is allowed, so the read-only album is
    // what refuses it.
    EXPECT_FALSE(Logic().PictureEvents.StartDrag(nullptr));
}

TEST_F(PictureViewEventsTest, TheDragCursorOverTheThemeTree)
{
    Logic();
    std::unique_ptr<TCategoryNodeData> theme(NewCategoryNodeData(1, 2, 5, -1, QString()));
    std::unique_ptr<TCategoryNodeData> root(NewCategoryNodeData(1, 1, 0, -1, QString()));
    struct TCase {
        uint8_t Shown; // node type of the shown category
        const TCategoryNodeData* Node;
        Qt::KeyboardModifiers Keys;
        bool Copy;
    };
    const TCase cases[] = {
        {2, theme.get(), Qt::NoModifier, false},     // a theme shown: plain moves
        {2, theme.get(), Qt::ControlModifier, true}, // Ctrl copies
        {0, theme.get(), Qt::NoModifier, true},      // "All pictures" shown: plain copies
        {0, theme.get(), Qt::ShiftModifier, false},  // Shift moves
        {0, root.get(), Qt::ControlModifier, false}, // not over a theme
        {0, nullptr, Qt::NoModifier, false},
    };
    for (const TCase& c : cases) {
        // The shown theme gets id 7 while the node under the cursor has id 5, so the drag goes
        // from one theme to a different one.
        Show(c.Shown, c.Shown == 2 ? 7 : 0);
        // Starts as the opposite of what is expected, so the check fails if the handler leaves the
        // flag untouched.
        bool copy = !c.Copy;
        TCursor cursor = Qt::DragMoveCursor;
        Logic().PictureEvents.DragCursor(TDragTarget::ThemeTree, c.Node, c.Keys, copy, cursor);
        EXPECT_EQ(copy, c.Copy) << int(c.Shown) << int(c.Keys);
        EXPECT_EQ(cursor, c.Copy ? crDragCopy : Qt::DragMoveCursor);
    }
    bool copy = false;
    TCursor cursor = Qt::DragMoveCursor;
    // Over the map the cursor changes without a node or a key; the position cursor stands for
    // placing pictures there.
    Logic().PictureEvents.DragCursor(TDragTarget::Map, nullptr, Qt::NoModifier, copy, cursor);
    EXPECT_EQ(cursor, crDragPosition);
    cursor = Qt::DragMoveCursor;
    // Has a theme node and Ctrl, which would copy over the theme tree. Over another target neither
    // counts, and cursor and flag stay as they were.
    Logic().PictureEvents.DragCursor(TDragTarget::Other, theme.get(), Qt::ControlModifier, copy, cursor);
    EXPECT_EQ(cursor, Qt::DragMoveCursor);
    EXPECT_FALSE(copy);
}

TEST_F(PictureViewEventsTest, TheDragObjectAsksTheWindowForItsCursor)
{
    Add(QStringLiteral("Alpen"));
    Select({0}, 0);
    std::unique_ptr<TCategoryNodeData> theme(NewCategoryNodeData(1, 2, 5, -1, QString()));
    TAlbumPictureViewEvents& events = Logic().PictureEvents;
    // These callbacks take the place of the mouse and the keyboard: what lies under the cursor,
    // the node there and the keys held. No theme is shown, so a plain drag over a theme is
    // expected to copy.
    events.OnDragTarget = [] { return TDragTarget::ThemeTree; };
    events.OnDragNode = [&theme] { return theme.get(); };
    events.OnDragKeys = [] { return Qt::KeyboardModifiers(Qt::NoModifier); };
    std::unique_ptr<TDragPictures> drag = events.StartDrag(nullptr);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->GetDragCursor(true, 0, 0), crDragCopy);
    EXPECT_TRUE(drag->CopyFlag);
    // Exchanged while the drag is under way: the next cursor follows the new answer, so the target
    // is asked for again and not kept from the start.
    events.OnDragTarget = [] { return TDragTarget::Map; };
    EXPECT_EQ(drag->GetDragCursor(true, 0, 0), crDragPosition);
}

TEST_F(PictureViewEventsTest, BrowsingInTheSinglePictureViewStaysWithinTheList)
{
    for (const char* name : {"Alpen", "Brenner", "Como"})
        Add(QString::fromLatin1(name));
    Select({2}, 2);
    struct TCase {
        int From;
        int Key;
        int To;
    };
    // Page Down goes one on and Page Up one back, while Home and End jump to the ends of the three
    // pictures. At an end the position holds: from 2, Page Down stays at 2, and the key still
    // counts as handled.
    for (const TCase& c : {TCase{2, Qt::Key_PageDown, 2}, TCase{0, Qt::Key_PageUp, 0}, TCase{0, Qt::Key_PageDown, 1},
                           TCase{2, Qt::Key_PageUp, 1}, TCase{0, Qt::Key_End, 2}, TCase{2, Qt::Key_Home, 0}}) {
        Select({c.From}, c.From);
        EXPECT_TRUE(Logic().PictureEvents.ImageViewKeyDown(c.Key, Qt::NoModifier));
        // Focus, mark and current picture have to move together; otherwise a following command
        // would act on a picture other than the one on view.
        EXPECT_EQ(view.thumbs.FocusIndex(), c.To) << c.From << " " << c.Key;
        EXPECT_TRUE(view.thumbs.GetMarked(c.To));
        ASSERT_TRUE(Logic().State.FCurrentPicture);
        EXPECT_EQ(Logic().State.FCurrentPicture->GetId(), view.thumbs.GetItem(c.To)->Id);
    }
    // Escape leaves full screen only when it is shown.
    EXPECT_FALSE(Logic().PictureEvents.ImageViewKeyDown(Qt::Key_Escape, Qt::NoModifier));
    commands.FullScreen = true;
    commands.Log.clear();
    EXPECT_TRUE(Logic().PictureEvents.ImageViewKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(commands.Log, QStringList{QStringLiteral("SetViewMode 1")});
}

TEST_F(PictureViewEventsTest, DoubleClickAndEnterOpenByPictureType)
{
    const int a = Add(QStringLiteral("Alpen"))->GetId();
    const int b = Add(QStringLiteral("Brenner"))->GetId();
    Add(QStringLiteral("Como"));
    const int series = AddSeries({a, b})->GetId();
    Logic();
    // Nothing current: nothing happens.
    Select({}, 0);
    Logic().PictureEvents.DblClick();
    EXPECT_TRUE(commands.Log.isEmpty());
    Select({Position(series)}, Position(series));
    // Enter on the series and the double click on a single picture are logged one after the other
    // and compared together below, so the check also covers their order.
    Logic().PictureEvents.ThumbViewKeyDown(Qt::Key_Return, Qt::NoModifier);
    const int single = Position(series) == 0 ? 1 : 0;
    Select({single}, single);
    Logic().PictureEvents.DblClick();
    EXPECT_EQ(commands.Log, (QStringList{QStringLiteral("OpenSeries"), QStringLiteral("SetViewMode 2")}));
    // The view's count of wait cursors has to be back at 0 after both openings.
    EXPECT_EQ(view.waitCursors, 0);
    // The single view goes full screen, and back from it.
    commands.Log.clear();
    Logic().PictureEvents.ImageViewDblClick();
    // The recorder doesn't change FullScreen when a mode is set, so the test switches it between
    // the two double clicks.
    commands.FullScreen = true;
    Logic().PictureEvents.ImageViewDblClick();
    EXPECT_EQ(commands.Log, (QStringList{QStringLiteral("SetViewMode 2"), QStringLiteral("SetViewMode 1")}));
}

TEST_F(PictureViewEventsTest, HintsListThemesOnePerLineIndented)
{
    EXPECT_EQ(HintThemeLines({}), QString());
    // The first theme has no indent; each later one starts a new line with eight blanks.
    EXPECT_EQ(HintThemeLines({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
              QStringLiteral("A\n        B\n        C"));
    // The text is cut at 255 characters: a single name of 300 loses 45.
    EXPECT_EQ(HintThemeLines({QString(300, QLatin1Char('x'))}).size(), 255);

    ComPtr<IOrvelaPicture> plain = Add(QStringLiteral("Alpen"));
    ComPtr<IOrvelaPicture> tagged = Add(QStringLiteral("Brenner"));
    for (const char* name : {"Berge", "Seen", "Wald"})
        tagged->GetTagIds()->Add(album->GetTags()->AddNamed(QString::fromLatin1(name))->GetId());
    Logic();
    // Of the nine texts the test reads 0 for the title, 3 for the size in pixels and 6 for the
    // themes.
    std::array<QString, 9> texts;
    Logic().PictureEvents.GetHintInfo(tagged->GetId(), texts);
    EXPECT_EQ(texts[0], QStringLiteral("Brenner"));
    EXPECT_EQ(texts[3], QStringLiteral("64 x 48"));
    const QStringList lines = texts[6].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << texts[6].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Berge")));
    EXPECT_FALSE(lines[0].startsWith(QLatin1Char(' ')));
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(lines[i].startsWith(QString(8, QLatin1Char(' '))));
        // Together with the check before it this pins the indent to exactly eight blanks:
        // positions 0 to 7 are blank and position 8 is not.
        EXPECT_NE(lines[i][8], QLatin1Char(' '));
    }
    // The same array is passed again while entry 6 still holds three lines, so a picture without
    // themes has to empty that entry, not just skip it.
    Logic().PictureEvents.GetHintInfo(plain->GetId(), texts);
    EXPECT_TRUE(texts[6].isEmpty());
}

TEST_F(PictureViewEventsTest, AutoTrackingMovesTheMapOnlyForPositionsOutsideIt)
{
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("Alpen"));
    p->SetAttribute(QStringLiteral("GPS_Latitude"), Variant(47.5));
    p->SetAttribute(QStringLiteral("GPS_Longitude"), Variant(11.25));
    Add(QStringLiteral("Brenner"));
    const uint64_t before = GetUserSettings()->GetMapOptions();
    // Bit 4 of the map options switches the tracking on; the other options keep their values.
    GetUserSettings()->SetMapOptions(before | 4);
    Logic();
    const int at = Position(p->GetId());
    view.thumbs.SetFocusIndex(at);
    // The recorder's map is 400 by 300, so this pixel lies in the middle: the position is asked
    // for and the map stays where it is.
    commands.MapPixel = QPoint(200, 150);
    Logic().PictureEvents.SelectionChanged(true);
    EXPECT_EQ(commands.Log, QStringList{QStringLiteral("MapPixelOf 47.5 11.25")});
    commands.Log.clear();
    // One pixel past the width of 400 is enough to count as outside, though the height still fits,
    // and the map moves to the picture's position.
    commands.MapPixel = QPoint(401, 150);
    Logic().PictureEvents.SelectionChanged(true);
    EXPECT_EQ(commands.Log,
              (QStringList{QStringLiteral("MapPixelOf 47.5 11.25"), QStringLiteral("MapMoveTo 47.5 11.25")}));
    // Without the report's flag nothing follows.
    commands.Log.clear();
    Logic().PictureEvents.SelectionChanged(false);
    EXPECT_TRUE(commands.Log.isEmpty());
    // Clears the bit rather than putting the old options back, since those may already have had it
    // set.
    GetUserSettings()->SetMapOptions(before & ~uint64_t(4));
    Logic().PictureEvents.SelectionChanged(true);
    EXPECT_TRUE(commands.Log.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Time line and panels

TEST_F(PictureViewEventsTest, DeselectingEveryMonthLeavesTheUndatedPictures)
{
    Add(QStringLiteral("April"), April10);
    Add(QStringLiteral("Juni"), June5);
    // A date that is not a number makes the picture undated, so it belongs to no month.
    const int undated = Add(QStringLiteral("Ohne"), std::nan(""))->GetId();
    Select({0}, 0);
    TMonthItemList& months = view.timeLine.months;
    // Three pictures but two months: the undated one adds none to the time line.
    ASSERT_EQ(months.Count(), 2);
    for (int i = 0; i < months.Count(); ++i)
        months.Items(i)->Selected = false;
    // Setting the flags tells nobody; the handler is called by hand, as the window would do after
    // a click, and filters the list by them.
    Logic().Panels.TimeLineChangeSelection();
    EXPECT_EQ(view.thumbs.Ids(), QList<int>{undated});
    ASSERT_TRUE(Logic().State.FCurrentPicture);
    EXPECT_EQ(Logic().State.FCurrentPicture->GetId(), undated);

    // One month again: its pictures and the undated one.
    months.Items(1)->Selected = true;
    Logic().Panels.TimeLineChangeSelection();
    // One picture of the selected month plus the undated one, which no month can filter out.
    EXPECT_EQ(view.thumbs.GetCount(), 2);
    EXPECT_EQ(view.thumbs.FocusIndex(), 0);
}

TEST_F(PictureViewEventsTest, DeselectingEveryMonthWithoutUndatedPicturesClearsTheCurrentPicture)
{
    Add(QStringLiteral("April"), April10);
    Add(QStringLiteral("Juni"), June5);
    Select({0}, 0);
    ASSERT_TRUE(Logic().State.FCurrentPicture);
    TMonthItemList& months = view.timeLine.months;
    for (int i = 0; i < months.Count(); ++i)
        months.Items(i)->Selected = false;
    // Without an undated picture the list becomes empty, so there is nothing to put in place of
    // the current picture; it has to be dropped and the title in the property panel emptied with
    // it.
    Logic().Panels.TimeLineChangeSelection();
    EXPECT_EQ(view.thumbs.GetCount(), 0);
    EXPECT_FALSE(Logic().State.FCurrentPicture);
    EXPECT_TRUE(Logic().Properties.Panel.Title.Text.isEmpty());
}

TEST_F(PictureViewEventsTest, ActivatingAMonthFocusesItsFirstPicture)
{
    Add(QStringLiteral("April"), April10);
    const int june = Add(QStringLiteral("Juni"), June5)->GetId();
    // Two days later is still June, so that month has two pictures and the test can tell its first
    // one from just any of them.
    Add(QStringLiteral("Juni 2"), June5 + 2);
    Select({0}, 0);
    const int focus = view.thumbs.FocusIndex();
    TMonthItem empty;
    // 200 days after 10 April is 27 October 2023, a month without pictures; activating it has to
    // leave the focus alone, and so does a null month below.
    empty.Month = FirstDayOfMonth(TDateTime(April10 + 200));
    Logic().Panels.TimeLineActivateMonth(&empty);
    EXPECT_EQ(view.thumbs.FocusIndex(), focus);
    Logic().Panels.TimeLineActivateMonth(nullptr);
    EXPECT_EQ(view.thumbs.FocusIndex(), focus);

    TMonthItem* month = view.timeLine.months.FindMonth(TDateTime(June5));
    ASSERT_TRUE(month);
    // The expected position is searched for in display order and not written down, so the test
    // holds whichever way the list is sorted. The thumbnail's ClientInt is read as the picture's
    // date.
    int first = -1;
    for (int i = 0; i < view.thumbs.GetCount() && first < 0; ++i)
        if (FirstDayOfMonth(TDateTime(view.thumbs.GetItem(i)->ClientInt)) == month->Month)
            first = i;
    ASSERT_GE(first, 0);
    ASSERT_GE(Position(june), 0);
    Logic().Panels.TimeLineActivateMonth(month);
    EXPECT_EQ(view.thumbs.FocusIndex(), first);
    ASSERT_TRUE(Logic().State.FCurrentPicture);
    EXPECT_EQ(Logic().State.FCurrentPicture->GetId(), view.thumbs.GetItem(first)->Id);
}

TEST_F(PictureViewEventsTest, TheTimeLineIgnoresChangesWhileTheWindowOpensOrUpdatesItsTrees)
{
    Add(QStringLiteral("April"), April10);
    Select({0}, 0);
    TMonthItemList& months = view.timeLine.months;
    // Deselects the only month, and there is no undated picture: if the change were handled, the
    // list would be empty. A count still at 1 shows that it was ignored.
    months.Items(0)->Selected = false;
    Logic().State.FTreeUpdateCount = 1;
    Logic().Panels.TimeLineChangeSelection();
    EXPECT_EQ(view.thumbs.GetCount(), 1);
    // Put back before FOpening is set, so each of the two conditions is seen to block the handler
    // by itself.
    Logic().State.FTreeUpdateCount = 0;
    Logic().State.FOpening = true;
    Logic().Panels.TimeLineChangeSelection();
    EXPECT_EQ(view.thumbs.GetCount(), 1);
}

TEST(AlbumPanels, SplitterSizesStayWithinTheLimitsAndTheMinimumWins)
{
    struct TCase {
        bool Rolled;
        int Min, Max, Size;
        bool Accept;
        int Result;
    };
    // Sizes are pulled to the nearer limit: 400 becomes 300 and 20 becomes 50. With a minimum of
    // 200 above a maximum of 100, 150 ends at 200. Limits of 0 don't limit, so 999 stays. A rolled
    // panel refuses the change and leaves the size untouched.
    for (const TCase& c : {TCase{false, 50, 300, 120, true, 120}, TCase{false, 50, 300, 400, true, 300},
                           TCase{false, 50, 300, 20, true, 50}, TCase{false, 200, 100, 150, true, 200},
                           TCase{false, 0, 0, 999, true, 999}, TCase{true, 50, 300, 120, false, 120}}) {
        // A copy, because the function writes the limited size back through its argument.
        int size = c.Size;
        EXPECT_EQ(LimitSplitterSize(c.Rolled, c.Min, c.Max, size), c.Accept);
        EXPECT_EQ(size, c.Result) << c.Min << " " << c.Max << " " << c.Size;
    }
}

TEST_F(PictureViewEventsTest, ASplitterDoesNothingWhileItsPanelIsRolledUp)
{
    Logic();
    int size = 500;
    EXPECT_TRUE(Logic().Panels.SplitterCanResize(TAlbumSplitter::PictureMap, 100, 400, size));
    EXPECT_EQ(size, 400);
    view.panelRolled[2] = true; // the map panel
    size = 500;
    EXPECT_FALSE(Logic().Panels.SplitterCanResize(TAlbumSplitter::PictureMap, 100, 400, size));
    // Still 500, though above the maximum of 400: a refusal comes before any limiting.
    EXPECT_EQ(size, 500);
    EXPECT_TRUE(Logic().Panels.SplitterCanResize(TAlbumSplitter::OrganizeEdit, 0, 0, size));
    // The map panel is opened again, so the next refusal can only come from the PictureRolled
    // callback, which the same splitter asks as well.
    view.panelRolled[2] = false;
    bool pictureRolled = true;
    Logic().Panels.PictureRolled = [&] { return pictureRolled; };
    EXPECT_FALSE(Logic().Panels.SplitterCanResize(TAlbumSplitter::PictureMap, 0, 0, size));
    // Each splitter asks its own panel.
    struct TCase {
        TAlbumSplitter Splitter;
        int Panel;
    };
    for (const TCase& c : {TCase{TAlbumSplitter::OrganizeEdit, 1}, TCase{TAlbumSplitter::OrganizePicture, 0},
                           TCase{TAlbumSplitter::PicturePresentation, 3}}) {
        // Opens all panels first, so that exactly one is rolled up in each round. PictureRolled
        // still answers true here, and these splitters accept all the same, so they don't ask it.
        view.panelRolled = {false, false, false, false};
        EXPECT_TRUE(Logic().Panels.SplitterCanResize(c.Splitter, 0, 0, size));
        view.panelRolled[size_t(c.Panel)] = true;
        EXPECT_FALSE(Logic().Panels.SplitterCanResize(c.Splitter, 0, 0, size)) << c.Panel;
    }
}

TEST_F(PictureViewEventsTest, TheAssignmentRowsFollowTheAlbumOptionsEachTimeThePanelOpens)
{
    Add(QStringLiteral("Alpen"));
    Select({0}, 0);
    int shown = 0;
    Logic().Panels.OnAssignmentRows = [&] { ++shown; };
    // The rows follow the order in which the options are set here: tags, folders, routes,
    // projects.
    album->SetOption(QStringLiteral("UseTags"), Variant(true));
    album->SetOption(QStringLiteral("UseFolders"), Variant(false));
    album->SetOption(QStringLiteral("UseRoutes"), Variant(true));
    album->SetOption(QStringLiteral("UseProjects"), Variant(false));
    Logic().Panels.EditRollChanged();
    EXPECT_EQ(Logic().Panels.AssignmentRows, (std::array<bool, 4>{true, false, true, false}));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(commands.MenuChecks, 1);
    // Changes two options between two openings: the rows have to be read afresh, not kept from the
    // first time.
    album->SetOption(QStringLiteral("UseFolders"), Variant(true));
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    Logic().Panels.EditRollChanged();
    EXPECT_EQ(Logic().Panels.AssignmentRows, (std::array<bool, 4>{true, true, false, false}));
    // Rolled up: only the menu checks.
    view.panelRolled[1] = true;
    album->SetOption(QStringLiteral("UseProjects"), Variant(true));
    Logic().Panels.EditRollChanged();
    // UseProjects is on by now, but the fourth row stays false: a rolled-up panel doesn't read the
    // options or report its rows, so shown stays at 2 while the menu checks reach 3.
    EXPECT_EQ(Logic().Panels.AssignmentRows, (std::array<bool, 4>{true, true, false, false}));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(commands.MenuChecks, 3);
}

TEST_F(PictureViewEventsTest, TheToolBarsFollowTheViewFlagsAndTheRollState)
{
    Logic();
    const uint64_t before = GetUserSettings()->GetViewOpts();
    // Both flags are set whatever the settings held before, so that the roll state alone decides
    // in the first two rounds.
    GetUserSettings()->SetViewOpts(before | (1u << 2) | (1u << 8));
    Logic().Panels.OrganizeEditRollChanged();
    Logic().Panels.PresentationRollChanged();
    EXPECT_TRUE(view.visible[QStringLiteral("tbOrganize")]);
    EXPECT_TRUE(view.visible[QStringLiteral("tbPresentation1")]);
    // Rolls up the first and the last panel, which hides the tool bars although their flags are
    // still set.
    view.panelRolled = {true, false, false, true};
    Logic().Panels.OrganizeEditRollChanged();
    Logic().Panels.PresentationRollChanged();
    EXPECT_FALSE(view.visible[QStringLiteral("tbOrganize")]);
    EXPECT_FALSE(view.visible[QStringLiteral("tbPresentation2")]);
    // With the panels open again, the missing flags are the only thing left that can hide the tool
    // bar.
    view.panelRolled = {false, false, false, false};
    GetUserSettings()->SetViewOpts(before & ~uint64_t((1u << 2) | (1u << 8)));
    Logic().Panels.OrganizeEditRollChanged();
    EXPECT_FALSE(view.visible[QStringLiteral("tbOrganize")]);
    // The settings come from GetUserSettings() and not from the fixture, so TearDown doesn't put
    // them back.
    GetUserSettings()->SetViewOpts(before);
}

TEST(AlbumPanels, AContextClickOpensTheSendersOwnMenuOffItsChildren)
{
    QWidget panel;
    panel.resize(200, 100);
    // Owned by the panel through its parent. It covers the corner from 0 to 49 both ways, so the
    // click at 10, 10 falls on it and the one at 100, 80 on the bare panel.
    auto* child = new QWidget(&panel);
    child->setGeometry(0, 0, 50, 50);
    QMenu menu;
    menu.addAction(QStringLiteral("&Select all"));
    EXPECT_FALSE(ContextPopup(&panel, nullptr, QPoint(100, 80)));
    EXPECT_FALSE(ContextPopup(&panel, &menu, QPoint(10, 10)));
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(ContextPopup(&panel, &menu, QPoint(100, 80)));
    // Can be checked only because the menu is opened without waiting for a choice; the call has
    // already returned.
    EXPECT_TRUE(menu.isVisible());
    menu.close();
}

TEST(PreviewPane, FiltersAreOffForOriginalPicturesAndOnAgainAfterDrawing)
{
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::red);
    std::unique_ptr<TKorGraphic> graphic = TKorGraphic::CreateFromHBITMAP(image);
    ASSERT_TRUE(graphic);
    // The sizes are chosen so that enlarging would show: 80 by 60 times 2.5 fills the 200 by 150
    // canvas exactly.
    QImage canvas(200, 150, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    for (uint8_t state : {uint8_t(0), uint8_t(1)}) {
        // Switched off before each drawing, so the check after it shows that the drawing itself
        // switched the filters on again.
        graphic->SetFiltersActive(false);
        QPainter painter(&canvas);
        DrawPreviewGraphic(&painter, graphic.get(), canvas.rect(), state);
        // Has to end before the canvas is painted on again in the next round or its pixels are
        // read.
        painter.end();
        EXPECT_TRUE(graphic->GetFiltersActive());
    }
    // Drawn centred, not enlarged.
    EXPECT_EQ(canvas.pixelColor(100, 75), QColor(Qt::red));
    // Centred, the picture covers columns 60 to 139 and rows 45 to 104, so column 50 keeps the
    // white ground. Enlarged to fit, it would be red here.
    EXPECT_EQ(canvas.pixelColor(50, 75), QColor(Qt::white));
}

} // namespace
