/*
 * Reads the state of a Garmin device into a plain view struct and shows it in a dialog with two
 * pages. Showing the dialog starts a refresh: the logic object makes a device object, connects it
 * and fills the view, and the dialog then copies the view into its widgets. The widgets are only a
 * picture of that struct, so a change of the view needs a call of ShowView after it. The device
 * object stays connected after a good refresh, which the shutdown button relies on, and is freed
 * when the dialog closes. Device errors pass through the logic as exceptions and end as message
 * boxes in the button handlers.
 */
#include "kartiva/gps/receivers/garmin/DetailsDlg.h"

#include "model/DialogService.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The whole part of the value counts days from 30/12/1899 and the fraction is the time of day, so
// 1.5 gives "31/12/1899  12:00:00".
QString FormatDateTime(TDateTime Value)
{
    const double days = std::floor(Value);
    const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    const int ms = int(std::llround((Value - days) * 86400000.0));
    // A fraction just below one can round up to 86400000 ms, which QTime would wrap to 00:00:00 of
    // the same day; the cap keeps it at 23:59:59.
    const QTime time = QTime(0, 0).addMSecs(std::min(ms, 86399999));
    return date.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("  ") + time.toString(QStringLiteral("hh:mm:ss"));
}

// "#00.0000000" and a degree sign.
QString FormatDegrees(double Value)
{
    QString digits = QString::number(std::fabs(Value), 'f', 7);
    // "7.5000000" has its point at index 1 and becomes "07.5000000"; "123.2500000" stays as it is.
    // The digits come from the absolute value, so a minus sign cannot shift the index.
    if (digits.indexOf(u'.') < 2)
        digits.prepend(u'0');
    return (Value < 0 ? QStringLiteral("-") : QString()) + digits + QChar(0x00B0);
}

// GetRecordCounts marks a kind of record that the device does not offer with -1, which ends up
// here as "n/a".
QString FormatCount(int Value) { return Value < 0 ? QStringLiteral("n/a") : QString::number(Value); }

} // namespace

// Padding to three digits keeps a digit in front of the point: 5 becomes "005" and then "0.05".
QString FormatSoftwareVersion(int Version)
{
    QString s = QString::number(Version);
    while (s.size() < 3)
        s.prepend(u'0');
    return s.left(s.size() - 2) + u'.' + s.right(2);
}

// ---------------------------------------------------------------------------------------

TDetailsDlgLogic::TDetailsDlgLogic(int InterfaceCode, QString Port) : interfaceCode_(InterfaceCode), port_(std::move(Port)) {}

TDetailsDlgLogic::~TDetailsDlgLogic() = default;

// On success the new device object is left connected for TurnOffPower; the caller still has to
// show the view, after a failure too.
void TDetailsDlgLogic::Refresh()
{
    try {
        // The old device object goes first: its destructor disconnects and frees the link, so the
        // port is released before the new object opens it.
        device_.reset();
        device_ = std::make_unique<TGarminReceiver>(interfaceCode_, port_);
        device_->SetConnected(true);
        Fill();
    } catch (const Exception&) {
        // Fill may already have published a partial view, so it is cleared here before the same
        // exception goes on to the caller.
        view_ = TView();
        device_.reset();
        throw;
    }
}

// Needs a connected device_, since the product data and features read first are those that
// connecting has found out.
void TDetailsDlgLogic::Fill()
{
    TGarminReceiver& d = *device_;
    TView v;
    v.DeviceType = u'"' +
                   QStringLiteral("%1\r\nProduct: %2, version: %3")
                       .arg(d.ProductDescription())
                       .arg(d.ProductId())
                       .arg(FormatSoftwareVersion(d.SoftwareVersion())) +
                   u'"';
    d.GetProtocolList(v.Protocols);
    const uint16_t f = d.Features();
    v.Waypoints = f & gfWaypoints;
    v.Routes = f & gfRoutes;
    v.Tracks = f & gfTrackLogs;
    v.Constellation = f & gfAlmanac;
    v.DateTime = f & gfDateTime;
    v.Position = f & gfPosition;
    v.RealTime = f & gfPvt;
    // The values still to come are empty in this copy and ShutdownEnabled is still false, so the
    // shutdown button cannot be enabled from a half-filled view.
    view_ = v; // what is known so far shows while the device is asked
    v.Date = FormatDateTime(d.GetDateTime());
    const TGarminPosition p = d.GetPosition();
    v.Latitude = FormatDegrees(p.Latitude);
    v.Longitude = FormatDegrees(p.Longitude);
    // Each count starts a transfer on the device and aborts it once the number is known. A kind
    // that is not offered does not end the refresh but gives -1.
    const std::array<int, 3> counts = d.GetRecordCounts();
    v.WaypointCount = FormatCount(counts[0]);
    v.RouteCount = FormatCount(counts[1]);
    v.TrackCount = FormatCount(counts[2]);
    v.ShutdownEnabled = true;
    view_ = v;
}

// Does nothing before the first good refresh or after Close. PowerOff throws when the link is not
// ready or a transfer is running, and the click handler reports that.
void TDetailsDlgLogic::TurnOffPower()
{
    if (device_)
        device_->PowerOff();
}

// ---------------------------------------------------------------------------------------

TDetailsDlg::TDetailsDlg(int InterfaceCode, const QString& Port, QWidget* Parent)
    : QDialog(Parent), logic_(InterfaceCode, Port)
{
    // The widgets get Qt parents, directly or through the layouts and the tab widget, which delete
    // them; the member pointers own nothing.
    setObjectName(QStringLiteral("DetailsDlg"));
    setWindowTitle(QStringLiteral("GARMIN-Receiver: Details"));
    resize(529, 347);
    auto* top = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    top->addWidget(Pages);

    auto* properties = new QWidget;
    auto* pl = new QGridLayout(properties);
    auto readOnlyMemo = [&](const char* name) {
        auto* m = new QPlainTextEdit(properties);
        m->setObjectName(QString::fromLatin1(name));
        m->setReadOnly(true);
        return m;
    };
    edtDeviceType = readOnlyMemo("edtDeviceType");
    // Room for two lines, as the device type text holds one line break, before the product number.
    edtDeviceType->setFixedHeight(edtDeviceType->fontMetrics().lineSpacing() * 2 + 12);
    edtDeviceType->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memProtocols = readOnlyMemo("memProtocols");
    memProtocols->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memProtocols->setLineWrapMode(QPlainTextEdit::NoWrap);
    pl->addWidget(new QLabel(QStringLiteral("Device type"), properties), 0, 0);
    pl->addWidget(edtDeviceType, 1, 0);
    pl->addWidget(new QLabel(QStringLiteral("Supported protocols"), properties), 2, 0);
    pl->addWidget(memProtocols, 3, 0);
    auto* data = new QGroupBox(QStringLiteral("Available data"), properties);
    auto* dl = new QVBoxLayout(data);
    auto box = [&](const char* text, const char* name) {
        auto* c = new QCheckBox(QString::fromUtf8(text), data);
        c->setObjectName(QString::fromLatin1(name));
        dl->addWidget(c);
        // Read-only: a click sets the box back to what the device offers.
        connect(c, &QCheckBox::clicked, this, [this] { ShowView(); });
        return c;
    };
    chkWaypoints = box("Waypoints", "chkWaypoints");
    chkRoutes = box("Routes", "chkRoutes");
    chkTracks = box("Tracks", "chkTracks");
    chkConstellation = box("Satellite Constellation", "chkConstellation");
    // Qt takes a single ampersand as a shortcut mark; the doubled one shows as "Date & Time".
    chkDateTime = box("Date && Time", "chkDateTime");
    chkPosition = box("Actual Position", "chkPosition");
    chkRealTime = box("Real time data", "chkRealTime");
    dl->addStretch();
    // The group box spans all four rows of the left column, two labels and two text fields.
    pl->addWidget(data, 0, 1, 4, 1);
    pl->setColumnStretch(0, 3);
    pl->setColumnStretch(1, 2);
    Pages->addTab(properties, QStringLiteral("Properties"));

    auto* info = new QWidget;
    auto* il = new QVBoxLayout(info);
    auto field = [&](QFormLayout* form, const QString& label, const char* name) {
        auto* e = new QLineEdit(info);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        form->addRow(label, e);
        return e;
    };
    auto* dateBox = new QGroupBox(QStringLiteral("Date && Time"), info);
    auto* df = new QFormLayout(dateBox);
    edtDateTime = field(df, QString(), "edtDateTime");
    auto* posBox = new QGroupBox(QStringLiteral("Position"), info);
    auto* pf = new QFormLayout(posBox);
    edtLatitude = field(pf, QStringLiteral("Lat:"), "edtLatitude");
    edtLongitude = field(pf, QStringLiteral("Lon:"), "edtLongitude");
    auto* savedBox = new QGroupBox(QStringLiteral("Saved Data"), info);
    auto* sf = new QFormLayout(savedBox);
    edtWaypoints = field(sf, QStringLiteral("Amount of waypoints"), "edtWaypoints");
    edtRoutes = field(sf, QStringLiteral("Amount of routes"), "edtRoutes");
    edtTracks = field(sf, QStringLiteral("Waypoint records"), "edtTracks");
    btnTurnOffPower = new QPushButton(QStringLiteral("Shutdown receiver"), info);
    btnTurnOffPower->setObjectName(QStringLiteral("btnTurnOffPower"));
    // Stays disabled until ShowView copies a view that a refresh has filled to the end.
    btnTurnOffPower->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addWidget(dateBox, 1);
    row->addWidget(posBox, 1);
    il->addLayout(row);
    il->addWidget(savedBox);
    auto* shut = new QHBoxLayout;
    shut->addStretch();
    shut->addWidget(btnTurnOffPower);
    il->addLayout(shut);
    il->addStretch();
    Pages->addTab(info, QStringLiteral("Information"));

    auto* buttons = new QHBoxLayout;
    btnActualize = new QPushButton(QStringLiteral("Refresh"), this);
    btnActualize->setObjectName(QStringLiteral("btnActualize"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btnActualize);
    buttons->addWidget(btnClose);
    top->addLayout(buttons);
    connect(btnActualize, &QPushButton::clicked, this, [this] { btnActualizeClick(); });
    connect(btnTurnOffPower, &QPushButton::clicked, this, [this] { btnTurnOffPowerClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // The Close button and the Escape key end in reject, which emits finished without a close
    // event, so the device has to be released here as well as in closeEvent. Releasing it twice is
    // harmless, as the second reset finds an empty pointer.
    connect(this, &QDialog::finished, this, [this] { logic_.Close(); });
}

TDetailsDlg::~TDetailsDlg() = default;

// The refresh runs inside the show event, so this returns only when the device has answered or
// failed and any message box is closed.
void TDetailsDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    FormShow();
}

void TDetailsDlg::closeEvent(QCloseEvent* Event)
{
    logic_.Close();
    QDialog::closeEvent(Event);
}

void TDetailsDlg::FormShow() { btnActualizeClick(); }

// Copies the whole view each time, which also clears fields left from an earlier refresh when the
// view is empty.
void TDetailsDlg::ShowView()
{
    const TDetailsDlgLogic::TView& v = logic_.View();
    edtDeviceType->setPlainText(v.DeviceType);
    memProtocols->setPlainText(v.Protocols.join(u'\n'));
    chkWaypoints->setChecked(v.Waypoints);
    chkRoutes->setChecked(v.Routes);
    chkTracks->setChecked(v.Tracks);
    chkConstellation->setChecked(v.Constellation);
    chkDateTime->setChecked(v.DateTime);
    chkPosition->setChecked(v.Position);
    chkRealTime->setChecked(v.RealTime);
    edtDateTime->setText(v.Date);
    edtLatitude->setText(v.Latitude);
    edtLongitude->setText(v.Longitude);
    edtWaypoints->setText(v.WaypointCount);
    edtRoutes->setText(v.RouteCount);
    edtTracks->setText(v.TrackCount);
    btnTurnOffPower->setEnabled(v.ShutdownEnabled);
}

void TDetailsDlg::btnActualizeClick()
{
    try {
        logic_.Refresh();
    } catch (const Exception& e) {
        // Refresh has emptied the view by now; showing that first keeps old values from standing
        // behind the message box.
        ShowView();
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        return;
    }
    ShowView();
}

void TDetailsDlg::btnTurnOffPowerClick()
{
    // The view is not changed by a shutdown, so the fields go on showing the last refresh.
    try {
        logic_.TurnOffPower();
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
}
