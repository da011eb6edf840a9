#pragma once
// The receiver properties dialog: name, receiver module and its setup, and the serial ports
// that also get the position as NMEA sentences through the NMEA writer (reached late bound
// by ProgID), which also creates and deletes virtual ports. TFormReceiverLogic holds the
// state of the controls and does what their events do; errors of a handler are shown in a
// message box through the dialog service and the dialog stays open. TFormReceiver is the
// thin Qt form over it.

#include "kartiva/gps/ReceiverRegistry.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;

inline constexpr const char* SGPSWriterProgID = "KartivaGPSWriter.GPSWriter";

class TFormReceiverLogic {
public:
    // Creates the NMEA writer; raises when it cannot be created (the dialog then does not
    // open).
    explicit TFormReceiverLogic(TReceiverRegistry& Registry);

    // Set by the caller before showing; read back after OK.
    QString Name;
    QString Module;
    QString Config;
    QString Ports;

    struct TPort {
        QString Name;
        bool Virtual = false;
        bool Checked = false;
    };

    void FormShow();
    void EditName(const QString& Text);          // txtNameChange
    void SelectModule(int Index);                 // cbModulChange; -1: none
    void SetWriter(bool Checked);                 // chkWriterClick
    void CheckPort(int Index, bool Checked);      // lstPortsClick on the check mark
    void SelectPort(int Index);                   // lstPortsClick
    void btnEinrichtenClick();
    void btnNewPortClick();
    void btnDeletePortClick();
    void btnOKClick();

    QString txtName;
    QStringList cbModulItems; // sorted
    int cbModulIndex = -1;
    QString cbModulText() const { return cbModulIndex >= 0 ? cbModulItems[cbModulIndex] : QString(); }
    QString WorkingConfig;
    bool chkWriter = false;
    std::vector<TPort> lstPorts; // sorted by name
    int lstPortsIndex = -1;
    bool btnEinrichtenEnabled = false;
    bool lstPortsEnabled = false;
    bool btnNewPortEnabled = false;
    bool btnDeletePortEnabled = false;
    bool btnOKEnabled = false;

private:
    void UpdateControls();
    int AddPort(const QString& Name, bool Virtual);
    // Runs a handler; its error goes to a message box.
    void Guard(const std::function<void()>& Handler);

    TReceiverRegistry& registry_;
    ComPtr<IDispatch> writer_;
};

class TFormReceiver : public QDialog {
public:
    explicit TFormReceiver(TFormReceiverLogic& Logic, QWidget* Parent = nullptr);

    // FormShow, then the form shows the logic's state.
    void Prepare();
    // Shows the logic's state.
    void Refresh();

    QPushButton* btnOK;
    QPushButton* btnCancel;
    QTabWidget* pcMain;
    QWidget* tsReceiver;
    QWidget* tsWriter;
    QLabel* lblName;
    QLineEdit* txtName;
    QLabel* lblModul;
    QComboBox* cbModul;
    QPushButton* btnEinrichten;
    QCheckBox* chkWriter;
    QListWidget* lstPorts;
    QPushButton* btnNewPort;
    QPushButton* btnDeletePort;

private:
    TFormReceiverLogic& logic_;
    bool refreshing_ = false;
};

// Shows the properties dialog modally; true on OK. Tests install a runner in place of the
// window; an empty runner brings the window back.
using TReceiverDialogRunner = std::function<bool(TFormReceiverLogic& Dialog)>;
TReceiverDialogRunner SetReceiverDialogRunner(TReceiverDialogRunner Runner);
bool RunReceiverDialog(TFormReceiverLogic& Dialog);
