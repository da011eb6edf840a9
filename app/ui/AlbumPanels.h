#pragma once
// The album window's time line and the handlers of its panels: month selection and month
// activation, the panels rolled up or down, the splitters' limits and context clicks on
// panels, tool bars and the time line.

#include <QPoint>

#include <array>
#include <functional>

class QMenu;
class QWidget;
class TAlbumFormLogic;
class TMonthItem;

// The four splitters between the panels.
enum class TAlbumSplitter { OrganizeEdit, OrganizePicture, PictureMap, PicturePresentation };

// A splitter move to NewSize: refused (false) while Rolled, else the size is capped at Max
// and then raised to Min, so the minimum wins. A limit of 0 or less counts as none.
bool LimitSplitterSize(bool Rolled, int Min, int Max, int& NewSize);

// A context click at Pos (Sender's coordinates): Menu opens when there is one and the
// point is not over one of Sender's child controls. True when it opened.
bool ContextPopup(QWidget* Sender, QMenu* Menu, QPoint Pos);

class TAlbumPanels {
public:
    explicit TAlbumPanels(TAlbumFormLogic& Logic) : logic_(Logic) {}

    void TimeLineChangeSelection();
    void TimeLineActivateMonth(const TMonthItem* Month);

    // The panel a splitter sizes is asked through the view (pnPicture through PictureRolled).
    bool SplitterCanResize(TAlbumSplitter Splitter, int Min, int Max, int& NewSize);
    std::function<bool()> PictureRolled;

    void OrganizeEditRollChanged();
    void EditRollChanged();
    void MapRollChanged();
    void PresentationRollChanged();

    // The assignment rows of the Organize page: themes, folder, route, project; the form
    // shows them after OnAssignmentRows.
    std::array<bool, 4> AssignmentRows{true, true, true, true};
    std::function<void()> OnAssignmentRows;
    void UpdateAssignmentRows();

private:
    TAlbumFormLogic& logic_;
};
