// The album window's view modes over plain widgets offscreen, with a recording full-screen
// window and thumbnails over a thumbnail layout.

#include "app/ui/AlbumViewModes.h"
#include "app/ui/AlbumViews.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Thumbnails over their layout's items, with the thumbnail view's rule that focusing makes
// the item the only marked one.
class TFakeThumbs : public IAlbumThumbnails {
public:
    // Ids follow the position, starting at 100: with a Count of 5 the item at position 2 has Id
    // 102. The tests read host.Current and host.Preloaded in these terms.
    explicit TFakeThumbs(int Count)
    {
        for (int i = 0; i < Count; ++i) {
            TThumbItem item;
            item.Id = 100 + i;
            Items.push_back(item);
        }
    }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void Clear() override { Items.clear(); }
    // Takes ownership of Item: its value is copied into the vector and the pointer deleted, so the
    // caller can't use it afterwards.
    void AddItem(TThumbItem* Item) override
    {
        Items.push_back(*Item);
        delete Item;
    }
    int GetCount() override { return int(Items.size()); }
    TThumbItem* GetItem(int Position) override { return &Items.at(size_t(Position)); }
    TThumbItem* FindItem(int32_t) override { return nullptr; }
    int IndexOfId(int32_t) override { return -1; }
    int FocusIndex() override { return Focus; }
    // Clears every mark before setting its own, so exactly one item is marked on return. Position
    // must lie inside the list, because Items.at throws otherwise. A test that needs several marks
    // plus a focus has to write Focus directly.
    void SetFocusIndex(int Position) override
    {
        UnmarkAll();
        Focus = Position;
        Items.at(size_t(Position)).Marked = true;
    }
    // Gives -1 both when nothing has the focus and when the focused item is unmarked. Focus is
    // tested first, so the initial -1 never reaches Items.at.
    int GetFocusedMarked() override { return Focus >= 0 && Items.at(size_t(Focus)).Marked ? Focus : -1; }
    int GetMarkedCount() override
    {
        return int(std::count_if(Items.begin(), Items.end(), [](const TThumbItem& I) { return I.Marked; }));
    }
    bool GetMarked(int Position) override { return Items.at(size_t(Position)).Marked; }
    void SetMarked(int Position, bool Value) override { Items.at(size_t(Position)).Marked = Value; }
    void UnmarkAll() override
    {
        for (TThumbItem& item : Items)
            item.Marked = false;
    }
    void HideItem(int) override {}
    void ShowAllItems() override {}
    void Repaint() override {}
    void RepaintLoadedItems() override {}
    int Tag() override { return 0; }

    std::vector<TThumbItem> Items;
    int Focus = -1;
};

class TFakeFullScreen : public IFullScreenForm {
public:
    // Giving the form as parent installs the layout on it and leaves its deletion to the form.
    TFakeFullScreen() { new QVBoxLayout(&form); }
    QWidget* Form() override { return &form; }
    // Goes by the form's own hidden flag, which hide() in CloseFullScreen sets.
    bool IsVisible() override { return !form.isHidden(); }
    void CloseFullScreen() override { form.hide(); }
    void StopSlideShow() override {}
    void UpdateSwitchButton(int) override {}
    void SetTitle(const QString&) override {}
    int Tag() override { return tag; }
    void SetTag(int Tag) override { tag = Tag; }
    QWidget* AlbumWindow() override { return album; }
    void SetAlbumWindow(QWidget* Window) override { album = Window; }

    QWidget form;
    // The starting -1 is no view mode, so a test that later finds 0 here knows that SetTag was
    // called.
    int tag = -1;
    QWidget* album = nullptr;
};

// The tests set Loaded, MapRolled and the thumbnails to steer the view modes, then read the
// counters, lists and last values that the calls leave behind.
class THost : public IViewModeHost {
public:
    explicit THost(int Count) : thumbs(Count) {}
    bool ConfirmPendingEdits() override { return true; }
    void StopSlideShow() override { ++SlideShowStops; }
    IAlbumThumbnails& Thumbs() override { return thumbs; }
    // Follows the focused item only while it is marked. Otherwise Current becomes 0, which
    // HasCurrentPicture reads as no picture; Ids start at 100, so 0 can't be a real one.
    void UpdateCurrentPicture() override
    {
        const int focus = thumbs.GetFocusedMarked();
        Current = focus >= 0 ? thumbs.Items[size_t(focus)].Id : 0;
    }
    void RepaintMap() override {}
    void ClearMapPictures() override { ++MapPicturesCleared; }
    bool MapPanelRolled() override { return MapRolled; }
    bool TimeLineWanted() override { return true; }
    // Appends instead of overwriting, so a test can check the whole sequence of tags and not just
    // the last.
    void SetMapPanelTag(int Tag) override { MapTags << Tag; }
    bool HasCurrentPicture() override { return Current != 0; }
    bool TakeLoadedDisplayPicture() override { return Loaded; }
    void ClearPicture() override { EmptyText.clear(); }
    // Keeps only the text. An empty EmptyText after a display means that the picture was shown
    // without a message in its place.
    void ShowPicture(bool, const QString& Text) override { EmptyText = Text; }
    void AttachScrollBars(QWidget* View) override { ScrollBarsOn = View; }
    void UpdateCheckMarks() override { ++CheckMarks; }
    void ShowExtendedToolBar(bool Visible) override { Extended = Visible; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void PreloadPicture(int32_t Id) override { Preloaded << Id; }

    TFakeThumbs thumbs;
    int Current = 0;
    bool Loaded = true;
    bool MapRolled = false;
    QString EmptyText;
    QWidget* ScrollBarsOn = nullptr;
    bool Extended = false;
    int CheckMarks = 0;
    int SlideShowStops = 0;
    int MapPicturesCleared = 0;
    QList<int> MapTags;
    QList<int32_t> Preloaded;
};

// The album window's picture and map panels.
struct TWindow {
    // Builds window > picture > PictureClient with four child views, and window > map > MapClient
    // > MapControl. Each layout is installed on its widget before addWidget runs, so addWidget
    // also sets the parent, and the window deletes the whole tree.
    TWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        picture = new QWidget;
        map = new QWidget;
        layout->addWidget(picture);
        layout->addWidget(map);
        auto* pictureLayout = new QVBoxLayout(picture);
        c.AlbumWindow = &window;
        c.Picture = picture;
        c.PictureClient = new QWidget;
        // The client is the only entry in its panel's layout, hence index 0, which the full-screen
        // test expects again after the panel comes back.
        pictureLayout->addWidget(c.PictureClient);
        auto* clientLayout = new QVBoxLayout(c.PictureClient);
        c.TimeLineBar = new QWidget;
        c.MarkedBox = new QWidget;
        c.ThumbView = new QWidget;
        c.PictureView = new QWidget;
        for (QWidget* w : {c.TimeLineBar, c.MarkedBox, c.ThumbView, c.PictureView})
            clientLayout->addWidget(w);
        // Matches the thumbnail mode 0 that a new TAlbumViewModes reports: the thumbnails are
        // there and the single picture is hidden.
        c.PictureView->hide();
        c.Map = map;
        c.MapClient = new QWidget;
        (new QVBoxLayout(map))->addWidget(c.MapClient);
        c.MapControl = new QWidget(c.MapClient);
        // A plain QWidget takes no focus by tab or click; StrongFocus allows both.
        c.MapControl->setFocusPolicy(Qt::StrongFocus);
    }
    QWidget window;
    QWidget* picture;
    QWidget* map;
    // Holds plain pointers into the tree under window and owns none of them.
    TViewModeControls c;
};

TEST(AlbumViewModes, SinglePictureKeepsOnlyTheFocusedMarked)
{
    TWindow w;
    THost host(5);
    for (int i : {1, 2, 4})
        host.thumbs.SetMarked(i, true);
    // Written directly because SetFocusIndex would wipe the marks on 1 and 4, and the test needs
    // three marks to see two of them go.
    host.thumbs.Focus = 2;
    // No full-screen window is given, as this test stays within modes 0 and 1.
    TAlbumViewModes modes(host, w.c, nullptr);
    EXPECT_EQ(modes.ViewMode(), 0);
    modes.SetViewMode(1);
    EXPECT_EQ(modes.ViewMode(), 1);
    EXPECT_EQ(host.thumbs.GetMarkedCount(), 1);
    EXPECT_TRUE(host.thumbs.GetMarked(2));
    // Position 2 has Id 102, so the host was asked to update its picture after the marks were
    // reduced to the focused one.
    EXPECT_EQ(host.Current, 102);
    EXPECT_EQ(host.ScrollBarsOn, w.c.PictureView);
    // isHidden looks at the widget's own state. isVisible would also depend on the window being on
    // screen, and this test doesn't show it.
    EXPECT_TRUE(w.c.ThumbView->isHidden());
    EXPECT_TRUE(w.c.MarkedBox->isHidden());
    EXPECT_GE(host.CheckMarks, 1);

    modes.SetViewMode(0);
    EXPECT_EQ(modes.ViewMode(), 0);
    EXPECT_EQ(host.ScrollBarsOn, w.c.ThumbView);
    EXPECT_FALSE(w.c.ThumbView->isHidden());
}

TEST(AlbumViewModes, PictureNotAvailableUntilLoaded)
{
    TWindow w;
    THost host(2);
    host.thumbs.SetFocusIndex(0);
    // Sets Current to 100, so the message expected below comes from the failed load and not from
    // there being no picture.
    host.UpdateCurrentPicture();
    host.Loaded = false;
    TAlbumViewModes modes(host, w.c, nullptr);
    modes.SetViewMode(1);
    EXPECT_EQ(host.EmptyText, QStringLiteral("Picture not available"));
    host.Loaded = true;
    // The mode is already 1. Setting it again has to run the display once more, or the old message
    // would stay.
    modes.SetViewMode(1);
    EXPECT_TRUE(host.EmptyText.isEmpty());
}

TEST(AlbumViewModes, FullScreenLendsAndReturnsThePanels)
{
    // Entry is the mode before full screen and Back the one expected after closing. Mode 2 shows
    // the picture full screen and mode 3 the map.
    struct Case {
        const char* Name;
        int Entry;
        bool SwitchToMap;
        bool MapRolled;
        int Tag; // forced tag before closing; -1: as entered
        int Back;
    };
    // The forced tags 3 and 2 are full-screen modes themselves, so closing can't simply go back to
    // them: the rows expect 0 and 1, the modes that were set before full screen.
    const Case cases[] = {
        {"from thumbnails", 0, false, false, -1, 0},
        {"from single picture over the map", 1, true, false, -1, 1},
        {"map panel rolled up", 1, true, true, -1, 1},
        {"entered from full screen", 0, false, false, 3, 0},
        {"entered from full-screen picture", 1, false, false, 2, 0},
    };
    for (const Case& c : cases) {
        // Window, host and full-screen fake are new for each row, so MapTags starts empty and no
        // panel is still lent out.
        TWindow w;
        THost host(3);
        host.thumbs.SetFocusIndex(0);
        host.UpdateCurrentPicture();
        host.MapRolled = c.MapRolled;
        TFakeFullScreen full;
        // Makes IsVisible() false before the view modes get the form.
        full.form.hide();
        TAlbumViewModes modes(host, w.c, &full);
        modes.SetViewMode(c.Entry);
        modes.SetViewMode(2);
        EXPECT_EQ(modes.ViewMode(), 2) << c.Name;
        EXPECT_EQ(w.c.PictureClient->parentWidget(), &full.form) << c.Name;
        // Both clients move to the full-screen form at once, although mode 2 shows only the
        // picture. The map client waits there hidden for the toggle.
        EXPECT_EQ(w.c.MapClient->parentWidget(), &full.form) << c.Name;
        EXPECT_TRUE(w.c.MapClient->isHidden()) << c.Name;
        EXPECT_TRUE(w.c.TimeLineBar->isHidden()) << c.Name;
        EXPECT_FALSE(w.c.MarkedBox->isHidden()) << c.Name;
        EXPECT_TRUE(host.Extended) << c.Name;
        EXPECT_EQ(full.album, &w.window) << c.Name;
        if (c.SwitchToMap) {
            // Swaps which of the two lent clients is visible. The marked box and the extended tool
            // bar belong to the picture side and go with it.
            modes.ToggleFullScreenView();
            EXPECT_EQ(modes.ViewMode(), 3) << c.Name;
            EXPECT_FALSE(w.c.MapClient->isHidden()) << c.Name;
            EXPECT_TRUE(w.c.MarkedBox->isHidden()) << c.Name;
            EXPECT_FALSE(host.Extended) << c.Name;
        }
        if (c.Tag >= 0)
            full.tag = c.Tag;
        modes.CloseFullScreen();
        EXPECT_EQ(modes.ViewMode(), c.Back) << c.Name;
        EXPECT_FALSE(full.IsVisible()) << c.Name;
        EXPECT_EQ(full.album, nullptr) << c.Name;
        // Every borrowed panel is back in its own parent and layout.
        EXPECT_EQ(w.c.PictureClient->parentWidget(), w.picture) << c.Name;
        EXPECT_EQ(w.c.MapClient->parentWidget(), w.map) << c.Name;
        // The right parent alone wouldn't show that the panel is laid out again: indexOf gives -1
        // for a widget that is merely a child.
        EXPECT_EQ(w.picture->layout()->indexOf(w.c.PictureClient), 0) << c.Name;
        EXPECT_EQ(w.map->layout()->indexOf(w.c.MapClient), 0) << c.Name;
        // A rolled-up map panel gets its client back hidden, the others get it back visible.
        EXPECT_EQ(w.c.MapClient->isHidden(), c.MapRolled) << c.Name;
        EXPECT_FALSE(w.c.PictureClient->isHidden()) << c.Name;
        EXPECT_FALSE(w.c.TimeLineBar->isHidden()) << c.Name;
        // One 1 and then one 0 for the whole round trip. Toggling to the map in between adds no
        // further tag.
        EXPECT_EQ(host.MapTags, QList<int>({1, 0})) << c.Name;
    }
}

TEST(AlbumViewModes, FullScreenMapStraightFromThumbnails)
{
    TWindow w;
    THost host(2);
    host.thumbs.SetFocusIndex(0);
    TFakeFullScreen full;
    full.form.hide();
    TAlbumViewModes modes(host, w.c, &full);
    // Goes from 0 to 3 without passing through mode 2, so the panels have to be lent on this path
    // too.
    modes.SetViewMode(3);
    EXPECT_EQ(modes.ViewMode(), 3);
    EXPECT_FALSE(w.c.MapClient->isHidden());
    EXPECT_TRUE(w.c.PictureClient->isHidden());
    EXPECT_FALSE(host.Extended);
    // 0 is the mode that was left, and it differs from the fake's starting -1.
    EXPECT_EQ(full.tag, 0);
    // Leaves through SetViewMode instead of CloseFullScreen; the panels must come home this way as
    // well.
    modes.SetViewMode(0);
    EXPECT_EQ(modes.ViewMode(), 0);
    EXPECT_EQ(w.c.MapClient->parentWidget(), w.map);
    EXPECT_FALSE(w.c.PictureClient->isHidden());
}

TEST(AlbumViewModes, SlideShowWrapsAndPreloadsAhead)
{
    TWindow w;
    THost host(3);
    // Three pictures with the focus on position 1: the first step preloads 102 and moves to
    // position 2, the second wraps, preloading 100 and moving to position 0.
    host.thumbs.SetFocusIndex(1);
    TAlbumViewModes modes(host, w.c, nullptr);
    modes.PreloadNextPicture();
    modes.ShowNextPictureCyclic();
    EXPECT_EQ(host.thumbs.GetFocusedMarked(), 2);
    EXPECT_EQ(host.Current, 102);
    modes.PreloadNextPicture();
    modes.ShowNextPictureCyclic();
    EXPECT_EQ(host.thumbs.GetFocusedMarked(), 0);
    EXPECT_EQ(host.thumbs.GetMarkedCount(), 1);
    EXPECT_EQ(host.Current, 100);
    EXPECT_EQ(host.Preloaded, QList<int32_t>({102, 100}));
    EXPECT_EQ(host.MapPicturesCleared, 2);

    // No marked focus: the show starts at the first picture.
    host.thumbs.UnmarkAll();
    // UnmarkAll leaves Focus at 0 but GetFocusedMarked now gives -1. Counting on from the bare
    // focus would land on 1, so the expected 0 shows a fresh start.
    modes.ShowNextPictureCyclic();
    EXPECT_EQ(host.thumbs.GetFocusedMarked(), 0);

    // With no items any access by position would throw, so both calls must stop before they touch
    // the list.
    THost empty(0);
    TAlbumViewModes none(empty, w.c, nullptr);
    none.ShowNextPictureCyclic();
    none.PreloadNextPicture();
    EXPECT_TRUE(empty.Preloaded.isEmpty());
}

} // namespace
