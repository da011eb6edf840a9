#include "app/dialogs/WaypointDialogs.h"

#include "app/core/Geotag.h"
#include "app/dialogs/DialogButtons.h"
#include "app/dialogs/ReadWaypointsDlg.h"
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

class TCalcCoordsDlg : public QDialog {
public:
    explicit TCalcCoordsDlg(QWidget* Owner) : QDialog(Owner)
    {
        setObjectName(QStringLiteral("CalcCoordsDlg"));
        setWindowTitle(QStringLiteral("Calculate coordinates"));
        auto* layout = new QVBoxLayout(this);
        auto radio = [this, layout](const char* Name, const QString& Caption) {
            auto* r = new QRadioButton(Caption, this);
            r->setObjectName(QLatin1String(Name));
            layout->addWidget(r);
            return r;
        };
        rbPicturesSelected = radio("rbPicturesSelected", QStringLiteral("Calculate coordinates only for selected images"));
        rbPicturesAll = radio("rbPicturesAll", QStringLiteral("Calculate coordinates for all images of the route"));
        auto* methods = new QWidget(this);
        auto* methodsLayout = new QVBoxLayout(methods);
        rbMethodAutomatic = new QRadioButton(QStringLiteral("Automatic"), methods);
        rbMethodAutomatic->setObjectName(QStringLiteral("rbMethodAutomatic"));
        rbMethodManual = new QRadioButton(QStringLiteral("Manual selection"), methods);
        rbMethodManual->setObjectName(QStringLiteral("rbMethodManual"));
        methodsLayout->addWidget(rbMethodAutomatic);
        methodsLayout->addWidget(rbMethodManual);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Time difference between GPS device and camera"), methods));
        txtMethodManual = new QLineEdit(methods);
        txtMethodManual->setObjectName(QStringLiteral("txtMethodManual"));
        txtMethodManual->setInputMask(QStringLiteral("#00:00:00;_"));
        row->addWidget(txtMethodManual);
        methodsLayout->addLayout(row);
        layout->addWidget(methods);
        QPushButton *ok = nullptr, *cancel = nullptr;
        layout->addLayout(DialogButtonRow(this, ok, cancel));
        connect(ok, &QPushButton::clicked, this, [this] {
            if (rbMethodManual->isChecked() && !ParseGeotagOffset(txtMethodManual->text(), offset_)) {
                txtMethodManual->setFocus();
                return;
            }
            accept();
        });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(rbMethodManual, &QRadioButton::toggled, txtMethodManual, &QWidget::setEnabled);
    }
    QRadioButton* rbPicturesSelected;
    QRadioButton* rbPicturesAll;
    QRadioButton* rbMethodAutomatic;
    QRadioButton* rbMethodManual;
    QLineEdit* txtMethodManual;
    TDateTime offset_ = 0;
};

class TReduceWptsDlg : public QDialog {
public:
    TReduceWptsDlg(QWidget* Owner, int Max) : QDialog(Owner)
    {
        setObjectName(QStringLiteral("ReduceWptsDlg"));
        setWindowTitle(QStringLiteral("Reduce waypoints"));
        auto* layout = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Keep every "), this));
        txtStep = new QSpinBox(this);
        txtStep->setObjectName(QStringLiteral("txtStep"));
        txtStep->setRange(2, std::max(2, Max));
        txtStep->setValue(2);
        row->addWidget(txtStep);
        row->addWidget(new QLabel(QStringLiteral("th waypoint, delete all others"), this));
        layout->addLayout(row);
        QPushButton *ok = nullptr, *cancel = nullptr;
        layout->addLayout(DialogButtonRow(this, ok, cancel));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    QSpinBox* txtStep;
};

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
        TCalcCoordsDlg dlg(Owner);
        (Choice.SelectedOnly ? dlg.rbPicturesSelected : dlg.rbPicturesAll)->setChecked(true);
        (Choice.Automatic ? dlg.rbMethodAutomatic : dlg.rbMethodManual)->setChecked(true);
        dlg.txtMethodManual->setText(Choice.ManualText);
        dlg.txtMethodManual->setEnabled(!Choice.Automatic);
        if (RunModal(dlg) != 1)
            return false;
        Choice.SelectedOnly = dlg.rbPicturesSelected->isChecked();
        Choice.Automatic = dlg.rbMethodAutomatic->isChecked();
        Choice.ManualText = dlg.txtMethodManual->text();
        Choice.Offset = Choice.Automatic ? 0 : dlg.offset_;
        return true;
    }
    bool ReduceWaypoints(QWidget* Owner, int Max, int& Step) override
    {
        TReduceWptsDlg dlg(Owner, Max);
        if (RunModal(dlg) != 1)
            return false;
        Step = dlg.txtStep->value();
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
        return std::make_unique<TReadWaypointsResult>(std::move(logic));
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
