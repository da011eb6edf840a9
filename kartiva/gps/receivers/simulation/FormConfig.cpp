/*
 * Lets the user edit a simulated receiver's centre and radius as three text fields. When shown,
 * the dialog parses the stored configuration string and fills the fields in the user's number
 * format; OK reads them back and rebuilds the string. The stored string changes only after all
 * three fields have been read, so Cancel or a bad number leaves it as it was.
 */
#include "kartiva/gps/receivers/simulation/FormConfig.h"

#include "kartiva/gps/receivers/simulation/SimulationReceiver.h"
#include "model/DialogService.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace {

QLocale UserLocale()
{
    // Affects output only: 1234.5 is shown without a thousands separator.
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

} // namespace

namespace simulation {

TFormConfig::TFormConfig(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("GPS-receiver: Simulation"));
    setFixedSize(337, 121);
    auto* grid = new QGridLayout(this);
    // Builds one row and returns its edit field; the object name lets the field be looked up by
    // name.
    auto addRow = [&](int row, const char* caption, const char* name) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    txtLatitude = addRow(0, "Latitiude (Degrees):", "txtLatitude");
    txtLongitude = addRow(1, "Longitude (Degrees):", "txtLongitude");
    txtRadius = addRow(2, "Radius (Degrees):", "txtRadius");
    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormConfig::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs each time the dialog is shown, so SetConfig must come before exec.
    FormShow();
}

void TFormConfig::FormShow()
{
    TReceiverConfig config;
    try {
        // An empty string is no error: Parse puts the default configuration in its place.
        config.Parse(config_);
    } catch (const Exception& e) {
        // The dialog opens with empty fields all the same.
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        return;
    }
    const QLocale l = UserLocale();
    txtLatitude->setText(l.toString(config.CentreLatitude, 'g', 15));
    txtLongitude->setText(l.toString(config.CentreLongitude, 'g', 15));
    txtRadius->setText(l.toString(config.Radius, 'g', 15));
}

void TFormConfig::btnOkClick()
{
    const QLocale l = UserLocale();
    TReceiverConfig config;
    double* targets[3] = {&config.CentreLatitude, &config.CentreLongitude, &config.Radius};
    QLineEdit* fields[3] = {txtLatitude, txtLongitude, txtRadius};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        *targets[i] = l.toDouble(fields[i]->text().trimmed(), &ok);
        // Stops at the first bad field and keeps the dialog open, with the focus on that field.
        if (!ok) {
            fields[i]->setFocus();
            GetDialogService().MessageBox(
                QStringLiteral("'%1' is not a valid floating point value").arg(fields[i]->text()), mdtError, mbOK, 0,
                0);
            return;
        }
    }
    // Set before accept, so Config() is current when exec returns. With a decimal comma, an
    // entered 47,5 is stored as 47.5.
    config_ = config.AsString();
    accept();
}

} // namespace simulation
