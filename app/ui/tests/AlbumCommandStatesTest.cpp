// The album window's command rules, check marks, settings looks and status texts on
// snapshots, without widgets.

#include "app/ui/AlbumCheckMarks.h"
#include "app/ui/AlbumCommandStates.h"
#include "app/ui/AlbumStatus.h"

#include <gtest/gtest.h>

namespace {

// A writable local album with an ordinary theme selected and one single picture focused,
// marked and current.
TAlbumCommandSnapshot Editable()
{
    TAlbumCommandSnapshot s;
    s.Writable = true;
    // The cases below show how the three numbers are used: {1, 2, n} is a theme, {2, 2, n} a route
    // object, {0, 7, n} an offline medium and {0, 8, 0} the recycle bin.
    s.Node = TCommandNode{1, 2, 7};
    s.Marked = 1;
    s.Cur = true;
    // 0 is a single picture, 1 a series picture.
    s.CurType = 0;
    // An index from 0, here the first of three pictures.
    s.Focus = 0;
    s.Count = 3;
    s.Active = TActiveControl::ThumbView;
    return s;
}

// Uses EXPECT for each name, so one run reports all wrong commands of a case instead of stopping
// at the first.
void ExpectEnabled(const TCommandStates& R, const QStringList& Names, bool Value, const char* Case)
{
    for (const QString& name : Names)
        EXPECT_EQ(R.Enabled(name), Value) << Case << ": " << name.toStdString();
}

TEST(AlbumCommandStates, ReadOnlyAlbumDisablesCreatingDeletingAndEditing)
{
    // The list is checked twice on the same snapshot. The writable pass proves that each command
    // can be enabled at all; after that only Writable changes, so a disabled command can be put
    // down to that field.
    TAlbumCommandSnapshot s = Editable();
    const QStringList changing = {
        "miPicImport", "miPicSaveAs", "mipPicSaveAs", "miPicPrint", "mipPicPrint", "miPicEdit", "miPicDelete",
        "tbbPicDelete", "miPicDuplicate", "miPicAssign", "tbbPicAssign", "miPicEditRotate", "miPicEditRotateLeft",
        "mipPicEditRotateLeft", "tbbPicEditRotateLeft", "miPicEditAdjust", "tbbPicEditAdjust3", "miPicSound",
        "miPicCoordEdit", "miPicRebuildThumbs", "miOrganizeNewTag", "tbbOrganizeNewTag", "miOrganizeNewProject",
        "miOrganizeRename", "miOrganizeDelete", "tbbOrganizeDelete", "miOrganizeTrustees", "miOrganizeWaypoints",
        "miMapLoad", "miMapOrganize", "miPresNew", "miPresSave2", "miPresDelete", "miEditDelete", "mipPicAddToPres"};
    ExpectEnabled(UpdateCommands(s), changing, true, "writable");
    s.Writable = false;
    const TCommandStates r = UpdateCommands(s);
    ExpectEnabled(r, changing, false, "read-only");
    EXPECT_FALSE(CanEditSelection(s, false));
    EXPECT_FALSE(CanEditSelection(s, true));
    // Reading commands stay.
    ExpectEnabled(r, {"miViewPicThumbsize", "miEditSelectAll"}, true, "read-only reading");
    // No series is open in this snapshot, so there is nothing to close; this one is off in a
    // writable album too.
    EXPECT_FALSE(r.Enabled("miPicSeriesClose"));

    // Deleting for good from the recycle bin needs a writable album too.
    s.Node = TCommandNode{0, 8, 0};
    // The snapshot is still read-only from above; only the node has changed.
    EXPECT_FALSE(UpdateCommands(s).Enabled("miPicDelete"));
}

TEST(AlbumCommandStates, RecycleBinWithMarks)
{
    TAlbumCommandSnapshot s = Editable();
    s.Node = TCommandNode{0, 8, 0};
    s.Marked = 2;
    const TCommandStates r = UpdateCommands(s);
    // Marked pictures in the bin do not count as editable even in a writable album. Deleting and
    // restoring are enabled by rules of their own, which is why they are on below while editing is
    // off.
    EXPECT_FALSE(CanEditSelection(s, true));
    EXPECT_FALSE(CanEditSelection(s, false));
    ExpectEnabled(r, {"miPicDelete", "mipPicDelete", "tbbPicDelete", "miEditDelete", "miPicRestore",
                      "miOrganizeClearRecycler"},
                  true, "bin");
    EXPECT_TRUE(r.Visible("miPicRestore"));
    EXPECT_TRUE(r.Visible("mipPicRestore"));
    EXPECT_TRUE(r.Visible("miOrganizeClearRecycler"));
    EXPECT_TRUE(r.Visible("miOrganizeSepRecycler"));
    ExpectEnabled(r, {"miPicSaveAs", "miPicEdit", "miPicEditRotate", "miPicDuplicate", "miPicAssign"}, false, "bin");

    // Elsewhere the restore and clear commands are hidden.
    const TCommandStates other = UpdateCommands(Editable());
    // Visibility is tested apart from the enabled state: these items are taken out of the menu
    // outside the bin, not merely greyed.
    EXPECT_FALSE(other.Visible("miPicRestore"));
    EXPECT_FALSE(other.Visible("miOrganizeClearRecycler"));
    EXPECT_FALSE(other.Visible("miOrganizeSepRecycler"));
}

TEST(AlbumCommandStates, SeriesPictureAloneMarked)
{
    // One snapshot is carried through three stages: a series picture, a single picture, then an
    // open series. Fields set in one stage stay set in the next, so the order of the blocks
    // matters.
    TAlbumCommandSnapshot s = Editable();
    s.CurType = 1;
    s.FocusedType = 1;
    const TCommandStates r = UpdateCommands(s);
    ExpectEnabled(r, {"miPicSeriesOpen", "mipPicSeriesOpen", "miPicSeriesDelete"}, true, "series");
    ExpectEnabled(r, {"miPicSeriesAddPics", "miPicSound", "tbbPicSound", "miPicTrustees", "mipPicTrustees",
                      "miPicSeriesClose", "miPicEditRotate"},
                  false, "series");

    // A single picture focused may start a series; with serial images shown the series menu opens.
    s.CurType = 0;
    s.FocusedType = 0;
    // This bit stays set for the open series below as well.
    s.ViewOpts = FlagBit(27);
    const TCommandStates single = UpdateCommands(s);
    ExpectEnabled(single, {"miPicSeriesAddPics", "miPicSeries", "miPicSound", "miPicTrustees"}, true, "single");
    EXPECT_FALSE(single.Enabled("miPicSeriesOpen"));

    // An open series: its members may be removed, and it may be closed.
    s.SeriesOpen = true;
    // The current picture is still a single one, yet the series commands come on, because
    // SeriesOpen alone has changed since the last stage. Starting another series goes off at the
    // same time.
    const TCommandStates open = UpdateCommands(s);
    ExpectEnabled(open, {"miPicSeriesClose", "miPicSeriesRemovePics", "miPicSeriesDelete", "miPicSeriesDefault"},
                  true, "open");
    EXPECT_FALSE(open.Enabled("miPicSeriesAddPics"));
}

TEST(AlbumCommandStates, OrganizeNodes)
{
    struct Case {
        const char* Name;
        TCommandNode Node;
        bool Properties, Rename, Trustees;
        const char* Caption;
    };
    // The two offline rows show that the caption follows the kind of node, not the command's
    // state: the root {0, 7, 0} says "Resolve" although the command is disabled there. The theme
    // and category rows differ in the same way, as trustees can be set on a category root that can
    // be neither renamed nor deleted.
    const Case cases[] = {
        {"offline medium", {0, 7, 4}, true, true, false, "Resolve"},
        {"offline media root", {0, 7, 0}, false, false, false, "Resolve"},
        {"theme", {1, 2, 3}, true, true, true, "Delete"},
        {"category root", {1, 1, 0}, false, false, true, "Delete"},
        {"all pictures", {1, 0, 0}, false, false, false, "Delete"},
    };
    for (const Case& c : cases) {
        TAlbumCommandSnapshot s = Editable();
        s.Node = c.Node;
        const TCommandStates r = UpdateCommands(s);
        EXPECT_EQ(r.Enabled("miOrganizeProperties"), c.Properties) << c.Name;
        EXPECT_EQ(r.Enabled("miOrganizeRename"), c.Rename) << c.Name;
        // Deleting has no column of its own: in these rows it is allowed exactly where renaming
        // is.
        EXPECT_EQ(r.Enabled("miOrganizeDelete"), c.Rename) << c.Name;
        EXPECT_EQ(r.Enabled("tbbOrganizeDelete"), c.Rename) << c.Name;
        EXPECT_EQ(r.Enabled("miOrganizeTrustees"), c.Trustees) << c.Name;
        EXPECT_EQ(r.Caption("miOrganizeDelete"), QString::fromLatin1(c.Caption)) << c.Name;
        // The tool button carries the text as its hint. Both the found entry and its hint are
        // dereferenced, so UpdateCommands must list the button and set a hint for every node
        // tested here.
        EXPECT_EQ(*r.Find("tbbOrganizeDelete")->Hint, QString::fromLatin1(c.Caption)) << c.Name;
    }
    // A route object: coordinates may be calculated; the routes page with waypoints.
    TAlbumCommandSnapshot s = Editable();
    s.Node = TCommandNode{2, 2, 5};
    s.RoutesPage = true;
    // Equal to the last number of the selected node, so the routes page and the selection speak of
    // the same object.
    s.LastRouteObjectId = 5;
    s.HasMapWaypoints = true;
    s.Map = true;
    ExpectEnabled(UpdateCommands(s),
                  {"miOrganizeCalcCoords", "mipPicCoordCalc", "miOrgWaypointsSave", "miOrganizeMergeRoutes",
                   "miMapRoutesShow", "tbbMapRoutesShow"},
                  true, "route");
    // Only the waypoints are taken away; the route node and the routes page stay, and reducing
    // must still go off.
    s.HasMapWaypoints = false;
    EXPECT_FALSE(UpdateCommands(s).Enabled("miOrgWaypointsReduce"));
}

TEST(AlbumCommandStates, EditCommandsFollowTheFocusedControl)
{
    struct Case {
        const char* Name;
        TActiveControl Active;
        bool Clipboard;
        bool CutCopy, Paste, SelectAll;
    };
    // The first two rows differ only in the clipboard, which affects pasting and nothing else. The
    // last two have text in the clipboard and still cannot paste, because the focused control
    // takes no text; the thumbnails keep "select all", the map does not.
    const Case cases[] = {
        {"title edit, clipboard text", TActiveControl::Edit, true, true, true, true},
        {"title edit, empty clipboard", TActiveControl::Edit, false, true, false, true},
        {"memo", TActiveControl::Memo, true, true, true, true},
        {"map", TActiveControl::Map, true, false, false, false},
        {"thumbnails", TActiveControl::ThumbView, true, false, false, true},
    };
    for (const Case& c : cases) {
        TAlbumCommandSnapshot s = Editable();
        s.Active = c.Active;
        s.ClipboardHasText = c.Clipboard;
        const TCommandStates r = UpdateCommands(s);
        EXPECT_EQ(r.Enabled("miEditCut"), c.CutCopy) << c.Name;
        EXPECT_EQ(r.Enabled("miEditCopy"), c.CutCopy) << c.Name;
        EXPECT_EQ(r.Enabled("miEditPaste"), c.Paste) << c.Name;
        EXPECT_EQ(r.Enabled("miEditSelectAll"), c.SelectAll) << c.Name;
        // A shortcut only on an enabled item, so that the focused control keeps the keystroke.
        EXPECT_EQ(r.HasShortcut("miEditCut"), c.CutCopy) << c.Name;
        EXPECT_EQ(r.HasShortcut("miEditCopy"), c.CutCopy) << c.Name;
        EXPECT_EQ(r.HasShortcut("miEditPaste"), c.Paste) << c.Name;
        // The key sequence is read only where the item is enabled, since a disabled item has no
        // shortcut to dereference.
        if (c.CutCopy) {
            EXPECT_EQ(*r.Find("miEditCut")->Shortcut, QKeySequence(Qt::CTRL | Qt::Key_X)) << c.Name;
            EXPECT_EQ(*r.Find("miEditCopy")->Shortcut, QKeySequence(Qt::CTRL | Qt::Key_C)) << c.Name;
        }
        if (c.Paste) {
            EXPECT_EQ(*r.Find("miEditPaste")->Shortcut, QKeySequence(Qt::CTRL | Qt::Key_V)) << c.Name;
        }
    }
    // The strip deletes its focused item.
    TAlbumCommandSnapshot s = Editable();
    // The snapshot still has a marked picture, which would allow deleting in the thumbnails. With
    // the strip active only the strip's own focus counts.
    s.Active = TActiveControl::PresentationStrip;
    EXPECT_FALSE(UpdateCommands(s).Enabled("miEditDelete"));
    s.StripFocus = true;
    EXPECT_TRUE(UpdateCommands(s).Enabled("miEditDelete"));
}

TEST(AlbumCommandStates, UndoAndRedoCaptions)
{
    TAlbumCommandSnapshot s = Editable();
    TCommandStates r = UpdateCommands(s);
    // With nothing to undo the caption says so and the shortcut is absent, so the keystroke is not
    // taken by a dead item.
    EXPECT_EQ(r.Caption("miEditUndo"), QStringLiteral("Undo: Not available"));
    EXPECT_EQ(r.Caption("miEditRedo"), QStringLiteral("Restore: Not available"));
    EXPECT_FALSE(r.HasShortcut("miEditUndo"));
    s.UndoCount = 2;
    s.UndoCaption = QStringLiteral("Rename theme");
    s.RedoCount = 1;
    r = UpdateCommands(s);
    EXPECT_EQ(r.Caption("miEditUndo"), QStringLiteral("Undo: Rename theme"));
    // Unlike undo, the redo item does not name the step: one step to redo gives the bare word.
    EXPECT_EQ(r.Caption("miEditRedo"), QStringLiteral("Restore"));
    EXPECT_EQ(*r.Find("miEditRedo")->Shortcut, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z));
}

TEST(AlbumCommandStates, ViewModesAndNavigation)
{
    // Full-screen picture of an empty album: no slide show.
    TAlbumCommandSnapshot s = Editable();
    s.Mode = 2;
    s.Count = 0;
    // -1 means no focused picture, the only fitting value when Count is 0.
    s.Focus = -1;
    s.Marked = 0;
    TCommandStates r = UpdateCommands(s);
    ExpectEnabled(r, {"tbbDiashowRun", "slDiashow", "miViewPicThumbsize", "miViewPicGotoNext"}, false, "empty");
    ExpectEnabled(r, {"miViewPicZoom", "tbbViewPicZoomFit"}, true, "empty");
    s.Count = 4;
    // Index 3 of 4 pictures is the last one: first and previous are on, next and last are off.
    s.Focus = 3;
    r = UpdateCommands(s);
    ExpectEnabled(r, {"tbbDiashowRun", "slDiashow", "miViewPicGotoFirst", "tbbViewPicGotoPrev"}, true, "last");
    ExpectEnabled(r, {"miViewPicGotoNext", "tbbViewPicGotoLast"}, false, "last");
    // The same four pictures in the thumbnail view: the slide show and zoom go off because of the
    // mode, and sorting comes on.
    s.Mode = 0;
    r = UpdateCommands(s);
    EXPECT_FALSE(r.Enabled("tbbDiashowRun"));
    EXPECT_FALSE(r.Enabled("miViewPicZoom"));
    EXPECT_TRUE(r.Enabled("tbbViewPicSort"));
}

TEST(AlbumCommandStates, MapCommands)
{
    TAlbumCommandSnapshot s = Editable();
    // No map is loaded yet, so the map itself and its navigation are disabled along with the menu
    // items.
    TCommandStates r = UpdateCommands(s);
    ExpectEnabled(r, {"#MapControl", "miViewMapZoomFit", "btnMapNavLeftUp", "btnMapNavZoomOut", "miMapPrint"}, false,
                  "no map");
    s.Map = true;
    // The scale is the number after "1:", so the minimum is the closest view. At 1000 of 1000 to
    // 5000000 zooming in has reached its end, while zooming out is still possible.
    s.MapScale = 1000;
    s.MapScaleMin = 1000;
    s.MapScaleMax = 5000000;
    r = UpdateCommands(s);
    EXPECT_FALSE(r.Enabled("miViewMapZoomIn"));
    EXPECT_TRUE(r.Enabled("tbbViewMapZoomOut"));
    ExpectEnabled(r, {"#MapControl", "miViewMapZoomFit", "btnMapNavLeftUp", "tbbMapPicsShrink"}, true, "map");

    // The map commands that change the album need the server's rights.
    s.ServerAlbum = true;
    EXPECT_FALSE(UpdateCommands(s).Enabled("miMapLoad"));
    s.MapTrusteeRights = true;
    ExpectEnabled(UpdateCommands(s), {"miMapLoad", "miMapOrganize", "mipOrgProjectMaps"}, true, "rights");
    // The rights stay granted, so these two go off only because the panel is rolled up.
    s.MapPanelRolled = true;
    ExpectEnabled(UpdateCommands(s), {"miViewMapFullscreen", "miViewMapNavigation"}, false, "rolled");
}

TEST(AlbumCommandStates, SoundAndPresentation)
{
    TAlbumCommandSnapshot s = Editable();
    TCommandStates r = UpdateCommands(s);
    // One button serves for both playing and stopping. In the initial state it is disabled and
    // shows image 60 with "Play"; state 3 enables it and turns it into "Stop" with image 62.
    EXPECT_FALSE(r.Enabled("tbbPicSoundPlay"));
    EXPECT_EQ(*r.Find("tbbPicSoundPlay")->ImageIndex, 60);
    EXPECT_EQ(*r.Find("tbbPicSoundPlay")->Hint, QStringLiteral("Play"));
    s.AudioState = 3;
    r = UpdateCommands(s);
    EXPECT_TRUE(r.Enabled("tbbPicSoundPlay"));
    EXPECT_EQ(*r.Find("tbbPicSoundPlay")->ImageIndex, 62);
    EXPECT_EQ(*r.Find("tbbPicSoundPlay")->Hint, QStringLiteral("Stop"));

    s.Presentation = true;
    // The default presentation has no properties to edit, yet its items can be added, edited and
    // deleted.
    s.PresentationIsDefault = true;
    s.StripFocus = true;
    s.StripFocusId = -3;
    r = UpdateCommands(s);
    EXPECT_FALSE(r.Enabled("miPresProperties"));
    EXPECT_FALSE(r.Enabled("miPresPreview2"));
    ExpectEnabled(r, {"miPresAddPic", "mipPresAddCover", "miPresDeleteItem2", "mipPresItemProps", "mipPresEditItem",
                      PresModuleEditItem},
                  true, "strip");
    // The strip keeps its focus, so the item commands go off through the album's write protection
    // alone. The edit command is checked under both its names, which must agree.
    s.Writable = false;
    ExpectEnabled(UpdateCommands(s), {"mipPresEditItem", PresModuleEditItem, "miPresAddCover"}, false, "read-only");
}

// ---------------------------------------------------------------------------------------
// Settings and check marks

TEST(AlbumCheckMarks, ThumbnailSizeSortAndDetails)
{
    struct Case {
        const char* Name;
        int Size;
        const char* Checked;
    };
    // 60, 105 and 150 have items of their own; 80 matches none of them and falls to the custom
    // entry.
    const Case sizes[] = {{"small", 60, "miViewPicThumbsizeSmall"},
                          {"normal", 105, "miViewPicThumbsizeNormal"},
                          {"big", 150, "miViewPicThumbsizeBig"},
                          {"custom 80", 80, "miViewPicThumbsizeCustom"}};
    for (const Case& c : sizes) {
        TAlbumCheckSnapshot s;
        s.ThumbSize = c.Size;
        const TCommandStates r = UpdateCheckMarks(s);
        // Each item is compared, so the test also fails when a second mark is set beside the
        // expected one.
        for (const TThumbSizeItem& item : ThumbSizeItems)
            EXPECT_EQ(r.Checked(item.Name), qstrcmp(item.Name, c.Checked) == 0) << c.Name << " " << item.Name;
    }

    struct SortCase {
        const char* Name;
        std::vector<std::pair<QString, bool>> Sort;
        const char* Checked;
    };
    // The lower-case "date" shows that field names are matched without regard to case. Whatever
    // has no item of its own is custom: the title descending, two fields, and an empty sort order.
    const SortCase sorts[] = {
        {"date ascending", {{"Date", false}}, "miViewPicSortDateAsc"},
        {"date descending", {{"date", true}}, "miViewPicSortDateDesc"},
        {"title ascending", {{"Title", false}}, "miViewPicSortTitle"},
        {"title descending", {{"Title", true}}, "miViewPicSortCustom"},
        {"two fields", {{"Date", false}, {"Title", false}}, "miViewPicSortCustom"},
        {"none", {}, "miViewPicSortCustom"},
    };
    for (const SortCase& c : sorts) {
        TAlbumCheckSnapshot s;
        s.Sort = c.Sort;
        const TCommandStates r = UpdateCheckMarks(s);
        for (const char* item :
             {"miViewPicSortDateAsc", "miViewPicSortDateDesc", "miViewPicSortTitle", "miViewPicSortCustom"})
            EXPECT_EQ(r.Checked(item), qstrcmp(item, c.Checked) == 0) << c.Name << " " << item;
    }

    TAlbumCheckSnapshot s;
    // Two separate bits give two separate marks; a combination of details does not by itself count
    // as custom.
    s.Details = FlagBit(1) | FlagBit(3);
    const TCommandStates r = UpdateCheckMarks(s);
    EXPECT_TRUE(r.Checked("miViewPicDetailsTitle"));
    EXPECT_FALSE(r.Checked("miViewPicDetailsDate"));
    EXPECT_TRUE(r.Checked("miViewPicDetailsDescr"));
    EXPECT_FALSE(r.Checked("miViewPicDetailsCustom"));
}

TEST(AlbumCheckMarks, ModeOptionsAndPictureBar)
{
    // The options are the same in every round, so their marks must not depend on the mode. Modes 2
    // and 3 both count as full screen.
    for (int mode = 0; mode < 4; ++mode) {
        TAlbumCheckSnapshot s;
        s.Mode = mode;
        s.ViewOpts = FlagBit(26) | FlagBit(19);
        s.MapOptions = FlagBit(1) | FlagBit(2);
        s.ViewImageState = 1;
        const TCommandStates r = UpdateCheckMarks(s);
        EXPECT_EQ(r.Checked("tbbViewPicThumbs"), mode == 0);
        EXPECT_EQ(r.Checked("miViewPicSingle"), mode == 1);
        EXPECT_EQ(r.Checked("miViewPicFullscreen"), mode >= 2);
        EXPECT_TRUE(r.Checked("tbbViewPicChildren"));
        EXPECT_FALSE(r.Checked("miViewPicMulti"));
        EXPECT_TRUE(r.Checked("miViewPicOriginal"));
        EXPECT_TRUE(r.Checked("miViewMapNavigation"));
        EXPECT_TRUE(r.Checked("tbbViewMapAutoTracking"));
        EXPECT_TRUE(r.Checked("miMapRoutesShow"));
        EXPECT_FALSE(r.Checked("tbbMapPicsShow"));
        // The zoom and sort buttons take turns: sorting shows only with the thumbnails, zooming in
        // the other modes.
        EXPECT_EQ(r.Visible("tbbViewPicZoomIn"), mode != 0);
        EXPECT_EQ(r.Visible("tbbViewPicSort"), mode == 0);
        EXPECT_FALSE(r.Visible("miPicTrustees"));
    }
    QStringList hidden;
    // The returned list has the buttons to show and the list passed in receives those to hide.
    // Both first() and last() need a list that is not empty.
    EXPECT_EQ(PictureBarGroup(1, &hidden).first(), QStringLiteral("tbbViewPicZoomIn"));
    EXPECT_EQ(hidden.last(), QStringLiteral("tbbViewPicMulti"));
}

TEST(AlbumCheckMarks, CurrentPresentationIsTheCheckedRadioEntry)
{
    TAlbumCheckSnapshot s;
    s.PresentationEntries = {QStringLiteral("Holiday"), QStringLiteral("Alps 2023")};
    TCommandStates r = UpdateCheckMarks(s);
    EXPECT_TRUE(r.Checked("miPresSelectDefault"));
    EXPECT_TRUE(r.Checked("miPresSelectDefault2"));
    // The first number picks one of the two menus, the second is the entry's index from 0, so (1,
    // 0) is "Holiday" in the first menu.
    EXPECT_FALSE(r.Checked(PresSelectEntryName(1, 0)));

    // Matched to "Alps 2023" without regard to case, in both menus, while the tool button's
    // caption keeps the spelling of the current presentation.
    s.Presentation = QStringLiteral("alps 2023");
    r = UpdateCheckMarks(s);
    EXPECT_FALSE(r.Checked("miPresSelectDefault"));
    EXPECT_FALSE(r.Checked(PresSelectEntryName(1, 0)));
    EXPECT_TRUE(r.Checked(PresSelectEntryName(1, 1)));
    EXPECT_TRUE(r.Checked(PresSelectEntryName(2, 1)));
    EXPECT_EQ(r.Caption("tbbPresPresentation"), QStringLiteral("alps 2023"));

    // A name that is not among the entries falls back to the default entry, so the radio group is
    // not left without a mark.
    s.Presentation = QStringLiteral("Gone");
    EXPECT_TRUE(UpdateCheckMarks(s).Checked("miPresSelectDefault"));
}

TEST(AlbumSettings, OptionsAndPanelsHideWhatTheyDoNotUse)
{
    TAlbumSettingsSnapshot s;
    // UseProjects keeps its initial value here, and the project tab and button below are visible
    // because of it.
    s.ViewOpts = FlagBit(2) | FlagBit(3) | FlagBit(4) | FlagBit(5) | FlagBit(7) | FlagBit(8) | FlagBit(19);
    TCommandStates r = UserSettingsStates(s);
    for (const char* bar : {"tbOrganize", "tbPicture1", "tbPicture2", "tbPicture3", "tbMap1", "tbPresentation1",
                            "tbPresentation2", "pnMapNavigation", "#tab:tsOrganizeProjects", "tbbOrganizeNewProject"})
        EXPECT_TRUE(r.Visible(bar)) << bar;

    // No projects: no tab, no filter commands, no new project.
    s.UseProjects = false;
    r = UserSettingsStates(s);
    for (const char* item : {"#tab:tsOrganizeProjects", "miViewPicFilter", "miViewPicRemoveFilter", "miViewPicSep4",
                             "miOrganizeNewProject", "mipOrgNewProject", "tbbOrganizeNewProject", "pnPropsOrgProject"})
        EXPECT_FALSE(r.Visible(item)) << item;
    // Routes do not depend on the projects setting.
    EXPECT_TRUE(r.Visible("miOrganizeNewRoute"));

    // A rolled-up organize panel hides its tool bar although the setting shows it; full
    // screen hides the time line's bar.
    s.OrganizeRolled = true;
    // The three flags are set together while the view options stay as they were, so a bar that is
    // hidden now is overruled by the panel's state. tbPicture2 shows that full screen does not
    // hide every picture bar.
    s.FullScreenVisible = true;
    s.EditRolled = true;
    r = UserSettingsStates(s);
    EXPECT_FALSE(r.Visible("tbOrganize"));
    EXPECT_FALSE(r.Visible("tbPicture3"));
    EXPECT_TRUE(r.Visible("tbPicture2"));
    EXPECT_FALSE(r.Visible("pnPropsOrgTags"));
}

TEST(AlbumSettings, PanelConstraints)
{
    TPanelGeometry g;
    g.ClientWidth = 1200;
    g.OrganizeEditClientHeight = 900;
    g.PictureMapHeight = 800;
    g.PictureHeight = 400;
    g.PictureClientHeight = 380;
    g.SplitterHeight = 4;
    g.VisibleToolBarsHeight = 60;
    TPanelConstraints c = PanelConstraints(g);
    EXPECT_EQ(c.OrganizeEditWidth.Min, 150);
    EXPECT_EQ(c.OrganizeEditWidth.Max, 590);
    EXPECT_EQ(c.EditHeight.Max, 600);
    // Gives 706: the 800 of the common panel less 20 for the picture panel's frame (400 - 380), 4
    // for the splitter, a fixed 10 and 60 for the visible tool bars.
    EXPECT_EQ(c.MapHeight.Max, 800 - 20 - 4 - 10 - 60);
    EXPECT_EQ(c.PresentationWidth.Min, 100);
    // A small window never gets a maximum below the minimum.
    g.ClientWidth = 200;
    c = PanelConstraints(g);
    // The limit worked out from 200 would be too small and is raised to the minimum, which leaves
    // the panel a single width of 150.
    EXPECT_EQ(c.OrganizeEditWidth.Max, 150);
}

// ---------------------------------------------------------------------------------------
// Status

class TRecordingPanels : public IAlbumStatusPanels {
public:
    void SetPanel(int Panel, const QString& Text, const QString& Hint) override
    {
        // The text and the hint go in with one call, so a percent sign with a digit inside the
        // text is not taken for the hint's place.
        Log << QStringLiteral("%1 %2 (%3)").arg(Panel).arg(Text, Hint);
    }
    QStringList Log;
};

TEST(AlbumStatus, TextsInTheUsersLocale)
{
    // Named outright so that the separators do not depend on the machine's own locale: the same
    // 25000 gives "25.000" here and "25,000" in English.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(FormatN(SPicturesCount, 1234, german), QStringLiteral("1.234 picture(s)"));
    EXPECT_EQ(FormatN(SPicturesCount, 0, german), QStringLiteral("0 picture(s)"));
    EXPECT_EQ(FormatN(SMapScale, 25000, german), QStringLiteral("1:25.000"));
    EXPECT_EQ(FormatN(SMapScale, 25000, QLocale(QLocale::English)), QStringLiteral("1:25,000"));
    EXPECT_EQ(FormatN("%.2n m", 1234.5, german), QStringLiteral("1.234,50 m"));

    TAlbumStatusSnapshot s;
    s.Pictures = 1234;
    s.MapScale = 25000;
    // The scale shown last. 0 differs from 25000, so the scale counts as changed; once the tag is
    // 25000 too, it does not.
    s.ScaleTag = 0;
    s.Zoom = 37;
    s.MapEnabled = true;
    s.CursorLatitude = 47.5;
    s.CursorLongitude = 11.25;
    s.MapName = QStringLiteral("Alps");
    // Takes the place of the coordinate formatting. QString::number ignores the locale, so the
    // point in "47.5" stays although the other texts are German.
    const auto format = [](double Lat, double Lon, QString& First, QString& Second) {
        First = QString::number(Lat);
        Second = QString::number(Lon);
    };
    TAlbumStatusTexts t = AlbumStatusTexts(s, german, format);
    // Without a picture in the view the zoom reads 100% whatever Zoom holds; the 37 appears only
    // after PictureViewShowsPicture is set.
    EXPECT_EQ(t.ZoomTo, QStringLiteral("100%"));
    EXPECT_TRUE(t.ScaleChanged);
    EXPECT_EQ(t.Scale, QStringLiteral("1:25.000"));
    EXPECT_EQ(t.MapPos, QStringLiteral("47.5 / 11.25"));
    s.PictureViewShowsPicture = true;
    s.ScaleTag = 25000;
    // One coordinate that is not a number is enough to empty the position, even though the
    // latitude is still 47.5.
    s.CursorLongitude = NAN;
    t = AlbumStatusTexts(s, german, format);
    EXPECT_EQ(t.ZoomTo, QStringLiteral("37%"));
    EXPECT_FALSE(t.ScaleChanged);
    EXPECT_TRUE(t.MapPos.isEmpty());

    // Of two windows only the active one writes the main window's panels.
    TRecordingPanels panels;
    WriteStatusPanels(t, false, panels);
    EXPECT_TRUE(panels.Log.isEmpty());
    WriteStatusPanels(t, true, panels);
    // The empty position is written as well, seen in the two blanks after the 2, so an old
    // position does not stay in the panel.
    EXPECT_EQ(panels.Log, QStringList({QStringLiteral("1 1.234 picture(s) (Number of pictures)"),
                                       QStringLiteral("2  (Current position in map)"),
                                       QStringLiteral("3 Alps (Selected map)")}));
}

} // namespace
