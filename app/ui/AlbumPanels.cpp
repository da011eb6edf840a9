/*
 * Responds to what the user does with the album window's panels and time line, and passes the
 * outcome on to the picture list, the view and the menu commands. Both time line handlers drop out
 * while the window is opening, updating its tree or properties, or reloading, and both ask the
 * picture events for consent before the focus moves. Two of the roll handlers also work out tool
 * bar visibility from the user's view options and the panel's rolled state, and all four end by
 * refreshing the checks in the View menu.
 */
#include "app/ui/AlbumPanels.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumFormLogic.h"
#include "model/widgets/CategoryTree.h"

#include <QMenu>
#include <QWidget>

#include <cmath>

namespace {

constexpr uint64_t ViewOrganizeToolBar = 1u << 2;
constexpr uint64_t ViewPresentationToolBars = 1u << 8;

// The panels of the view: 0 organize, 1 properties, 2 map, 3 presentation.
constexpr int PanelOrganize = 0;
constexpr int PanelEdit = 1;
constexpr int PanelMap = 2;
constexpr int PanelPresentation = 3;

} // namespace

bool LimitSplitterSize(bool Rolled, int Min, int Max, int& NewSize)
{
    if (Rolled)
        return false;
    // With Min 100 and Max 80, a size of 150 is first cut to 80 and then raised to 100.
    if (Max > 0 && NewSize > Max)
        NewSize = Max;
    if (Min > 0 && NewSize < Min)
        NewSize = Min;
    return true;
}

bool ContextPopup(QWidget* Sender, QMenu* Menu, QPoint Pos)
{
    // The null tests come first because childAt is called on Sender itself.
    if (!Sender || !Menu || Sender->childAt(Pos))
        return false;
    Menu->popup(Sender->mapToGlobal(Pos));
    return true;
}

void TAlbumPanels::TimeLineChangeSelection()
{
    TAlbumFormState& s = logic_.State;
    // The window's own month activation (following the focus) is no user's choice.
    if (s.FOpening || s.FTreeUpdateCount > 0 || s.FPropsUpdating || s.ReloadRuns())
        return;
    // A refusal leaves the picture list and the focus as they were.
    if (!logic_.PictureEvents.SelectionChanging())
        return;
    logic_.PictureList.ApplyTimeLineSelection();
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    // Index 0 exists only when the selected months hold pictures, so an empty list clears the
    // current picture instead.
    if (thumbs.GetCount() == 0)
        logic_.Loading.SetCurrentPicture(nullptr);
    else
        thumbs.SetFocusIndex(0);
    logic_.PictureList.UpdateCurrentPicture();
}

void TAlbumPanels::TimeLineActivateMonth(const TMonthItem* Month)
{
    TAlbumFormState& s = logic_.State;
    if (s.FOpening || s.FTreeUpdateCount > 0 || s.FPropsUpdating || s.ReloadRuns() || !Month)
        return;
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    int found = -1;
    for (int i = 0; i < thumbs.GetCount() && found < 0; ++i) {
        // Undated pictures are ruled out before their number is turned into a date. Both sides are
        // reduced to the first of the month, so 15 March matches any day in March of the same
        // year. The loop stops at the first hit.
        const int32_t day = thumbs.GetItem(i)->ClientInt;
        if (IsDatedDay(day) && FirstDayOfMonth(TDateTime(day)) == FirstDayOfMonth(Month->Month))
            found = i;
    }
    if (found < 0)
        return;
    // Asked only once a match is known, so a month without listed pictures disturbs nothing.
    if (!logic_.PictureEvents.SelectionChanging())
        return;
    thumbs.SetFocusIndex(found);
    logic_.PictureEvents.SelectionChanged(true);
}

bool TAlbumPanels::SplitterCanResize(TAlbumSplitter Splitter, int Min, int Max, int& NewSize)
{
    IAlbumFormView& view = logic_.View;
    bool rolled = false;
    switch (Splitter) {
    case TAlbumSplitter::OrganizeEdit:
        rolled = view.PanelRolled(PanelEdit);
        break;
    case TAlbumSplitter::OrganizePicture:
        rolled = view.PanelRolled(PanelOrganize);
        break;
    case TAlbumSplitter::PictureMap:
        // PictureRolled is optional and is tested first, since calling an empty std::function
        // throws.
        rolled = view.PanelRolled(PanelMap) || (PictureRolled && PictureRolled());
        break;
    case TAlbumSplitter::PicturePresentation:
        rolled = view.PanelRolled(PanelPresentation);
        break;
    }
    return LimitSplitterSize(rolled, Min, Max, NewSize);
}

void TAlbumPanels::OrganizeEditRollChanged()
{
    const bool show = (GetUserSettings()->GetViewOpts() & ViewOrganizeToolBar) && !logic_.View.PanelRolled(PanelOrganize);
    logic_.View.SetCommandVisible(QStringLiteral("tbOrganize"), show);
    logic_.Commands().UpdateViewMenuChecks();
}

void TAlbumPanels::UpdateAssignmentRows()
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    const char* options[4] = {"UseTags", "UseFolders", "UseRoutes", "UseProjects"};
    // Without a database all four rows are switched off.
    for (size_t i = 0; i < 4; ++i)
        AssignmentRows[i] = db && AlbumOptionOn(db, QString::fromLatin1(options[i]));
    if (OnAssignmentRows)
        OnAssignmentRows();
}

void TAlbumPanels::EditRollChanged()
{
    // SelectionChanging stands first so that it also runs when the panel is being rolled up; the
    // rows and properties are filled only when the panel is open.
    if (logic_.PictureEvents.SelectionChanging() && !logic_.View.PanelRolled(PanelEdit)) {
        UpdateAssignmentRows();
        logic_.UpdatePropertiesPanel();
    }
    logic_.Commands().UpdateViewMenuChecks();
}

void TAlbumPanels::MapRollChanged()
{
    logic_.Commands().UpdateViewMenuChecks();
}

void TAlbumPanels::PresentationRollChanged()
{
    const bool show =
        (GetUserSettings()->GetViewOpts() & ViewPresentationToolBars) && !logic_.View.PanelRolled(PanelPresentation);
    logic_.View.SetCommandVisible(QStringLiteral("tbPresentation1"), show);
    logic_.View.SetCommandVisible(QStringLiteral("tbPresentation2"), show);
    logic_.Commands().UpdateViewMenuChecks();
}
