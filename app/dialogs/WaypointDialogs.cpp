/*
 * Runs the waypoint dialogs behind an interface whose implementation can be swapped. Callers fetch
 * the current implementation through GetWaypointDialogs; the built-in one fills a logic object,
 * runs its dialog modally and copies the answers out after OK. Reading waypoints instead hands the
 * logic object on inside a result, so the caller can still transfer points once the dialog is
 * gone.
 */
#include "app/dialogs/WaypointDialogs.h"

#include "app/core/Geotag.h"
#include "app/dialogs/DialogButtons.h"
#include "app/dialogs/GeotagDialogs.h"
#include "app/dialogs/ReadWaypointsDlg.h"
#include "app/dialogs/ServerForms.h"
#include "model/DialogService.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

class TReadWaypointsResult : public IReadWaypointsResult {
public:
    explicit TReadWaypointsResult(std::unique_ptr<TReadWaypointsLogic> Logic) : logic_(std::move(Logic)) {}
    bool AsNewRoute() override { return logic_->NewRoute; }
    int CheckedCount() override { return logic_->CheckedCount(); }
    QString SourceName() override { return logic_->SourceName(); }
    void TransferCheckedData(int Index, IOrvelaRoute* Route) override
    {
        logic_->TransferCheckedData(Index, Route, nullptr);
    }

private:
    std::unique_ptr<TReadWaypointsLogic> logic_;
};

class TProgramWaypointDialogs : public IWaypointDialogs {
public:
    bool CalcCoords(QWidget* Owner, TCalcCoordsChoice& Choice) override
    {
        TCalcCoordsLogic logic;
        logic.OnlySelected = Choice.SelectedOnly;
        logic.MethodAutomatic = Choice.Automatic;
        logic.TimeText = Choice.ManualText;
        logic.Offset = Choice.Offset;
        if (!ExecuteCalcCoordsDlg(Owner, logic))
            return false;
        // Reached on OK only, so a cancelled dialog leaves the caller's Choice as it was.
        Choice.SelectedOnly = logic.OnlySelected;
        Choice.Automatic = logic.Automatic;
        Choice.ManualText = logic.TimeText;
        Choice.Offset = logic.Offset;
        return true;
    }
    bool ReduceWaypoints(QWidget* Owner, int Max, int& Step) override
    {
        TReduceWptsLogic logic;
        // Only the upper limit goes in; the incoming value of Step is not shown to the user.
        logic.MaxStep = Max;
        if (!ExecuteReduceWptsDlg(Owner, logic))
            return false;
        Step = logic.Step;
        return true;
    }
    std::unique_ptr<IReadWaypointsResult> ReadWaypoints(QWidget* Owner, bool) override
    {
        // The result keeps the dialog's logic, and with it the receiver or file whose
        // lists the caller copies afterwards.
        auto logic = std::make_unique<TReadWaypointsLogic>();
        logic->FormShow();
        TReadWaypointsDlg dlg(Owner, *logic);
        dlg.Refresh();
        if (RunModal(dlg) != QDialog::Accepted)
            return nullptr;
        // Moving the pointer leaves the logic object at its address, so the dialog's reference
        // holds until the dialog is destroyed on return.
        return std::make_unique<TReadWaypointsResult>(std::move(logic));
    }
};

TProgramWaypointDialogs& ProgramDialogs()
{
    static TProgramWaypointDialogs dialogs;
    return dialogs;
}

// Not owned: whoever installs an object must keep it alive until it is replaced.
IWaypointDialogs* installed = nullptr;

} // namespace

IWaypointDialogs& GetWaypointDialogs()
{
    return installed ? *installed : ProgramDialogs();
}

IWaypointDialogs* SetWaypointDialogs(IWaypointDialogs* Dialogs)
{
    IWaypointDialogs* previous = installed;
    installed = Dialogs;
    // Null when the built-in dialogs were active; passing that back restores them.
    return previous;
}
