#include "app/dialogs/WaypointDialogs.h"

#include "app/core/Geotag.h"
#include "app/dialogs/DialogButtons.h"
#include "app/dialogs/GeotagDialogs.h"
#include "app/dialogs/ServerForms.h"
#include "app/model/DialogService.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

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
        Choice.SelectedOnly = logic.OnlySelected;
        Choice.Automatic = logic.Automatic;
        Choice.ManualText = logic.TimeText;
        Choice.Offset = logic.Offset;
        return true;
    }
    bool ReduceWaypoints(QWidget* Owner, int Max, int& Step) override
    {
        TReduceWptsLogic logic;
        logic.MaxStep = Max;
        if (!ExecuteReduceWptsDlg(Owner, logic))
            return false;
        Step = logic.Step;
        return true;
    }
    std::unique_ptr<IReadWaypointsResult> ReadWaypoints(QWidget*, bool) override
    {
        // The reading dialog belongs to the map dialogs, which this program does not have yet.
        GetDialogService().MessageBox(QStringLiteral("Reading waypoints is not available."), mdtInformation, mbOK, 0, 0);
        return nullptr;
    }
    void ProjectMaps(QWidget*, IOrvelaDatabase*, int) override
    {
        GetDialogService().MessageBox(QStringLiteral("Organizing the maps of a project is not available."), mdtInformation, mbOK, 0, 0);
    }
};

TProgramWaypointDialogs& ProgramDialogs()
{
    static TProgramWaypointDialogs dialogs;
    return dialogs;
}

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
    return previous;
}
