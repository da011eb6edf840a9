/*
 * Edits a receiver's configuration string through five combo boxes. The constructor builds the
 * boxes and their signals; showing the dialog runs FormShow, which parses config_ into the boxes,
 * and every later change runs cbClick to decide whether OK is available. OK writes the boxes back
 * to config_ as text, while Cancel leaves config_ as it was. SetConfig and SetPorts must therefore
 * be called before the dialog is shown.
 */
#include "kartiva/gps/receivers/nmea/FormConfig.h"

#include "kartiva/gps/receivers/nmea/NMEAReceiver.h"
#include "model/DialogService.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace nmea {

TFormConfig::TFormConfig(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("GPS-receiver: Generic NMEA"));
    auto* grid = new QGridLayout(this);
    // Returns the box and hands the label back through the reference, so one call fills both
    // members of a row.
    auto addRow = [&](int row, const char* caption, const char* labelName, const char* boxName,
                      const QStringList& items, QLabel*& label) {
        label = new QLabel(QString::fromUtf8(caption), this);
        label->setObjectName(QString::fromLatin1(labelName));
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(boxName));
        box->addItems(items);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        return box;
    };
    cbPort = addRow(0, "COM Port:", "lblPort", "cbPort", {}, lblPort);
    // Editable, so a port that is not in the list can be typed.
    cbPort->setEditable(true);
    cbPort->setMaxVisibleItems(3);
    cbPort->setMinimumContentsLength(18);
    cbBaud = addRow(1, "&Baud rate:", "lblBaud", "cbBaud",
                    {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                     QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("38400"),
                     QStringLiteral("56000")},
                    lblBaud);
    cbDatabits = addRow(2, "&Data bits:", "lblDatabits", "cbDatabits", {QStringLiteral("7"), QStringLiteral("8")},
                        lblDatabits);
    cbParity = addRow(3, "&Parity", "lblParity", "cbParity",
                      {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")}, lblParity);
    cbStopbits = addRow(4, "Stop Bits:", "lblStopbits", "cbStopbits", {QStringLiteral("1"), QStringLiteral("2")},
                        lblStopbits);
    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnOk->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 5, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // Connected only after all rows exist: addItems changes the index of an empty box, and cbClick
    // reads all five boxes and btnOk.
    for (QComboBox* box : {cbPort, cbBaud, cbDatabits, cbParity, cbStopbits})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { cbClick(); });
    // Typing a port name need not change the index, so the text needs a signal of its own.
    connect(cbPort, &QComboBox::editTextChanged, this, [this] { cbClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormConfig::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Moves the top left corner to the screen's centre less half the dialog. On a free area of
    // 1920 by 1080 at the origin, a 300 by 200 dialog goes to (959,539) - (149,99) = (810,440).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    try {
        FormShow();
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        // Queued rather than called here, so that the show completes and exec reaches its event
        // loop before the dialog is rejected.
        QTimer::singleShot(0, this, &QDialog::reject);
    }
}

void TFormConfig::FormShow()
{
    TReceiverConfig config;
    // Parsed before any box is touched; a throw leaves them unchanged.
    config.Parse(config_);
    cbPort->clear();
    cbPort->addItems(ports_);
    // Set after the list is filled, so the configured port wins even when it is not among the
    // listed ones.
    cbPort->setEditText(config.Port);
    // findText gives -1 for a value not offered, such as 57600; the box then shows no choice and
    // OK stays disabled until the user picks one.
    cbBaud->setCurrentIndex(cbBaud->findText(QString::number(config.BaudRate)));
    cbDatabits->setCurrentIndex(cbDatabits->findText(QString::number(config.DataBits)));
    cbStopbits->setCurrentIndex(cbStopbits->findText(QString::number(config.StopBits)));
    // Parity is stored as the box index: 0 None, 1 Odd, 2 Even. A value of 3 or more selects
    // nothing.
    cbParity->setCurrentIndex(config.Parity < cbParity->count() ? int(config.Parity) : -1);
    // Called directly because setting an index that is already current emits no signal.
    cbClick();
}

void TFormConfig::cbClick()
{
    btnOk->setEnabled(!cbPort->currentText().isEmpty() && cbBaud->currentIndex() >= 0 &&
                      cbDatabits->currentIndex() >= 0 && cbParity->currentIndex() >= 0 &&
                      cbStopbits->currentIndex() >= 0);
}

void TFormConfig::btnOkClick()
{
    // The conversions rely on cbClick having enabled OK only with every box chosen. COM3, 9600, 8,
    // None and 1 become "COM3;9600;8;0;1".
    TReceiverConfig config;
    config.Port = cbPort->currentText();
    config.BaudRate = cbBaud->currentText().toInt();
    config.DataBits = uint8_t(cbDatabits->currentText().toInt());
    config.Parity = uint8_t(cbParity->currentIndex());
    config.StopBits = uint8_t(cbStopbits->currentText().toInt());
    config_ = config.AsString();
    accept();
}

} // namespace nmea
