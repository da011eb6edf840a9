/*
 * Lets the user choose the interface of a Garmin receiver and turns the choice into a
 * configuration string. The caller sets the old string before the dialog is shown; showing it
 * reads the ports, fills the list and selects the entry that fits. TConfigDlgLogic holds the
 * entries and the selection, while TConfigDlg copies them into the combo box and sends the user's
 * choice back. The string changes when OK is accepted, so after Cancel the caller still reads the
 * old one.
 */
#include "kartiva/gps/receivers/garmin/ConfigDlg.h"

#include "kartiva/gps/receivers/garmin/DetailsDlg.h"
#include "kartiva/gps/receivers/garmin/GPSModuleGarmin.h"
#include "model/DialogService.h"
#include "platform/serial/SerialPortList.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

TGarminModalRunner& ModalRunner()
{
    static TGarminModalRunner runner;
    return runner;
}

TGarminPortLister& PortLister()
{
    static TGarminPortLister lister;
    return lister;
}

} // namespace

TGarminModalRunner SetGarminModalRunner(TGarminModalRunner Runner)
{
    return std::exchange(ModalRunner(), std::move(Runner));
}

// A runner set by a test takes the place of exec(), so no real event loop has to wait for a user.
int RunConfigDialog(QDialog& Dialog) { return ModalRunner() ? ModalRunner()(Dialog) : Dialog.exec(); }

TGarminPortLister SetGarminPortLister(TGarminPortLister Lister) { return std::exchange(PortLister(), std::move(Lister)); }

// ---------------------------------------------------------------------------------------

TConfigDlgLogic::TConfigDlgLogic()
{
    // COM1 to COM9 stand in the list until the first FormShow replaces them; nothing is selected,
    // so OK stays off.
    for (int i = 1; i <= 9; ++i)
        items_.push_back({QStringLiteral("COM%1").arg(i), 0});
}

void TConfigDlgLogic::FormShow(const QStringList& Ports)
{
    TReceiverConfig c;
    // Parsed before the list is cleared: if it throws, the entries and the selection stay as they
    // were.
    c.Parse(config_);
    items_.clear();
    selected_ = -1;
    for (const QString& p : Ports)
        items_.push_back({p, 0});
    items_.push_back({QStringLiteral("USB"), 1});
    for (size_t i = 0; i < items_.size(); ++i) {
        // A code other than 0 decides alone, so code 1 selects "USB" whatever the port says. With
        // code 0 the port name must match exactly; if COM7 is configured but not present,
        // selected_ stays -1 and the user has to choose.
        const bool match = c.InterfaceCode != 0 ? items_[i].Code == c.InterfaceCode : items_[i].Text == c.Port;
        if (match) {
            selected_ = int(i);
            break;
        }
    }
}

// The combo box reports -1 when nothing is chosen, so both ends of the range are checked before
// items_ is indexed.
bool TConfigDlgLogic::OkEnabled() const { return selected_ >= 0 && selected_ < int(items_.size()); }

void TConfigDlgLogic::Accept()
{
    if (!OkEnabled())
        return;
    TReceiverConfig c;
    c.Port = items_[size_t(selected_)].Text;
    c.InterfaceCode = items_[size_t(selected_)].Code;
    config_ = c.AsString();
}

// ---------------------------------------------------------------------------------------

TConfigDlg::TConfigDlg(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ConfigDlg"));
    setWindowTitle(QStringLiteral("GPS-Receiver: GARMIN"));
    setFixedSize(273, 105);
    Label1 = new QLabel(QStringLiteral("Interface:"), this);
    Label1->setGeometry(8, 12, 60, 21);
    cbPort = new QComboBox(this);
    cbPort->setObjectName(QStringLiteral("cbPort"));
    cbPort->setMaxVisibleItems(3);
    cbPort->setGeometry(72, 10, 113, 24);
    Label1->setBuddy(cbPort);
    btnDetails = new QPushButton(QStringLiteral("Details"), this);
    btnDetails->setObjectName(QStringLiteral("btnDetails"));
    btnDetails->setGeometry(192, 10, 73, 25);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setEnabled(false);
    btnOK->setGeometry(112, 72, 73, 25);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(192, 72, 73, 25);
    ShowItems();
    // activated also fires when the user picks the entry that is already current,
    // currentIndexChanged when code changes it. Both may fire for one choice, which does no harm
    // as the handler just stores the index again.
    connect(cbPort, &QComboBox::activated, this, [this] { cbPortClick(); });
    connect(cbPort, &QComboBox::currentIndexChanged, this, [this] { cbPortClick(); });
    connect(btnDetails, &QPushButton::clicked, this, [this] { btnDetailsClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TConfigDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Runs at each show, so a port plugged in since the last time appears.
    FormShow();
}

void TConfigDlg::ShowItems()
{
    // clear() and addItem() change the current index. Without the blocker cbPortClick would
    // overwrite the logic's selection before it is applied below.
    const QSignalBlocker quiet(cbPort);
    cbPort->clear();
    for (const TConfigDlgLogic::TItem& i : logic_.Items())
        cbPort->addItem(i.Text, i.Code);
    // Also needed for -1, because adding the first item to an empty combo box makes it current.
    cbPort->setCurrentIndex(logic_.Selected());
    btnOK->setEnabled(logic_.OkEnabled() && !cbPort->currentText().isEmpty());
}

void TConfigDlg::FormShow()
{
    try {
        // Listing the ports and parsing the configuration can both throw; the view then shows the
        // entries the logic still has, and the dialog stays open.
        logic_.FormShow(PortLister() ? PortLister()() : platform::serial::ListSerialPorts());
    } catch (const Exception& e) {
        ShowItems();
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        return;
    }
    ShowItems();
}

void TConfigDlg::cbPortClick()
{
    logic_.Select(cbPort->currentIndex());
    btnOK->setEnabled(!cbPort->currentText().isEmpty());
}

void TConfigDlg::btnDetailsClick()
{
    const int i = cbPort->currentIndex();
    if (i < 0)
        return;
    // Gets the entry's code, 0 for a serial port or 1 for USB, and its text from the view, so
    // details can be shown before OK.
    TDetailsDlg details(cbPort->itemData(i).toInt(), cbPort->itemText(i), this);
    RunConfigDialog(details);
}

void TConfigDlg::btnOkClick()
{
    logic_.Select(cbPort->currentIndex());
    if (!logic_.OkEnabled())
        return;
    // Must come before accept(), which ends the modal run: the caller reads Config() right after
    // it.
    logic_.Accept();
    accept();
}
