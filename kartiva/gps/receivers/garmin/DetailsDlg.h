#pragma once
// The details dialog of a Garmin receiver: with a device object of its own it identifies
// the device and shows its type, protocols, data, clock, position and record counts.
// TDetailsDlgLogic does the work and holds the texts; TDetailsDlg is its view.

#include "kartiva/gps/receivers/garmin/GarminReceiver.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// "2.50" for 250.
QString FormatSoftwareVersion(int Version);

class TDetailsDlgLogic {
public:
    // What the dialog shows; all empty after a failure.
    struct TView {
        QString DeviceType;
        QStringList Protocols;
        bool Waypoints = false, Routes = false, Tracks = false, Constellation = false, DateTime = false,
             Position = false, RealTime = false;
        QString Date, Latitude, Longitude, WaypointCount, RouteCount, TrackCount;
        bool ShutdownEnabled = false;
    };

    TDetailsDlgLogic(int InterfaceCode, QString Port);
    ~TDetailsDlgLogic();

    // Connects a new device object and reads everything; a failure clears the view, frees
    // the device object and passes the error on.
    void Refresh();
    void TurnOffPower();
    void Close() { device_.reset(); }
    const TView& View() const { return view_; }
    TGarminReceiver* Device() const { return device_.get(); }

private:
    void Fill();
    int interfaceCode_;
    QString port_;
    std::unique_ptr<TGarminReceiver> device_;
    TView view_;
};

class TDetailsDlg : public QDialog {
public:
    TDetailsDlg(int InterfaceCode, const QString& Port, QWidget* Parent = nullptr);
    ~TDetailsDlg() override;

    TDetailsDlgLogic& Logic() { return logic_; }

    QTabWidget* Pages = nullptr;
    QPlainTextEdit* edtDeviceType = nullptr;
    QPlainTextEdit* memProtocols = nullptr;
    QCheckBox* chkWaypoints = nullptr;
    QCheckBox* chkRoutes = nullptr;
    QCheckBox* chkTracks = nullptr;
    QCheckBox* chkConstellation = nullptr;
    QCheckBox* chkDateTime = nullptr;
    QCheckBox* chkPosition = nullptr;
    QCheckBox* chkRealTime = nullptr;
    QLineEdit* edtDateTime = nullptr;
    QLineEdit* edtLatitude = nullptr;
    QLineEdit* edtLongitude = nullptr;
    QLineEdit* edtWaypoints = nullptr;
    QLineEdit* edtRoutes = nullptr;
    QLineEdit* edtTracks = nullptr;
    QPushButton* btnTurnOffPower = nullptr;
    QPushButton* btnActualize = nullptr;
    QPushButton* btnClose = nullptr;

    void FormShow();
    void btnActualizeClick();
    void btnTurnOffPowerClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void ShowView();
    TDetailsDlgLogic logic_;
};
