/*
 * Runs two small modal dialogs over logic objects that belong to the caller: one asks which
 * pictures to geotag and for the clock offset, the other how far to thin out a route. Each
 * constructor calls the logic's Show and copies its state into the controls; OK reads the controls
 * back and calls Confirm, which fills the result fields. Cancel leaves those result fields alone,
 * though the fields that mirror the controls may have changed. No coordinates are calculated and
 * no waypoints deleted here; the caller does that when the Execute function returns true.
 */
#include "app/dialogs/GeotagDialogs.h"

#include "app/dialogs/DialogButtons.h"
#include "app/dialogs/ServerForms.h"
#include "common/base/XValueText.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

const char* const SCalcCoordsTitle = "Calculate coordinates";
const char* const SCalcCoordsTimeMask = "!#00:00:00;1; ";
const char* const SCalcCoordsInitialTime = "+00:00:00";
const char* const SAutomaticNote = "At least one of the route pictures must be positioned correctly.";

// Translates character by character; "!#00:00:00;1; " becomes "#99:99:99; ".
QString QtInputMask(const QString& EditMask)
{
    // "mask;save literals;blank": the literals always stay in a Qt line edit's text.
    const QStringList parts = EditMask.split(u';');
    QString mask;
    for (QChar c : parts.value(0)) {
        switch (c.unicode()) {
        case '!': // leading blanks are dropped from the text anyway
            break;
        // The digits swap their meaning: in a Qt mask '9' is the required digit and '0' the
        // optional one.
        case '0':
            mask += u'9';
            break;
        case '9':
            mask += u'0';
            break;
        case '#':
            mask += u'#';
            break;
        default:
            // These characters have a meaning of their own in a Qt mask, so as literals they need
            // a backslash in front.
            if (QStringLiteral("AaNnXx<>\\").contains(c))
                mask += u'\\';
            mask += c;
        }
    }
    // The second part, the flag for saving literals, is not used. Without a third part no blank is
    // appended and Qt falls back to a space; of a longer one only the first character counts.
    const QString blank = parts.size() >= 3 ? parts.at(2) : QString();
    if (!blank.isEmpty())
        mask += u';' + blank.left(1);
    return mask;
}

// ---------------------------------------------------------------------------------------
// Calculate coordinates

void TCalcCoordsLogic::Show()
{
    // Only the picture choice is taken from the result fields. Method and time text stay as the
    // logic object holds them, so an object used again shows the previous entry.
    PicturesSelected = OnlySelected;
}

TDateTime TCalcCoordsLogic::ReadOffset(const QString& Text)
{
    // The sign is split off because the conversion below is given a bare time of day. "-01:30:00"
    // is read as 01:30:00, which is 0.0625 of a day, and comes back as -0.0625.
    QString rest = Text.trimmed();
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.startsWith(u'-');
        rest = rest.mid(1).trimmed();
    }
    const Variant time = TextToValueLocal(rest, vxTime);
    // The message quotes the text without its sign and surrounding blanks.
    if (time.IsNull())
        throw EConvertError(FormatMessage(QStringLiteral("'%s' is not a valid time"), {rest}));
    const TDateTime value = time.AsDouble();
    return negative ? -value : value;
}

bool TCalcCoordsLogic::Confirm()
{
    // Both choices are stored before the time is parsed, so they change even when a bad time keeps
    // the dialog open.
    OnlySelected = PicturesSelected;
    Automatic = MethodAutomatic;
    if (Automatic) {
        // Clears an offset left from an earlier manual run; the time text is not parsed at all in
        // this mode.
        Offset = 0;
        return true;
    }
    try {
        // ReadOffset throws before the assignment, so a bad text leaves the previous Offset in
        // place.
        Offset = ReadOffset(TimeText);
    } catch (const EConvertError& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        return false;
    }
    return true;
}

TCalcCoordsDlg::TCalcCoordsDlg(TCalcCoordsLogic& Logic, QWidget* Owner) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("CalcCoordsDlg"));
    setWindowTitle(QString::fromLatin1(SCalcCoordsTitle));
    auto* layout = new QVBoxLayout(this);

    // Radio buttons with the same parent exclude each other, so each pair gets its own group box
    // as parent; otherwise choosing a method would clear the picture choice.
    auto* pictures = new QGroupBox(QStringLiteral("Pictures"), this);
    pictures->setObjectName(QStringLiteral("gbPictures"));
    auto* picturesLayout = new QVBoxLayout(pictures);
    rbPicturesAll = new QRadioButton(QStringLiteral("Calculate coordinates for all images of the route"), pictures);
    rbPicturesAll->setObjectName(QStringLiteral("rbPicturesAll"));
    rbPicturesSelected = new QRadioButton(QStringLiteral("Calculate coordinates only for selected images"), pictures);
    rbPicturesSelected->setObjectName(QStringLiteral("rbPicturesSelected"));
    picturesLayout->addWidget(rbPicturesAll);
    picturesLayout->addWidget(rbPicturesSelected);
    layout->addWidget(pictures);

    auto* method = new QGroupBox(QStringLiteral("Calculation method"), this);
    method->setObjectName(QStringLiteral("gbMethod"));
    auto* methodLayout = new QVBoxLayout(method);
    rbMethodAutomatic = new QRadioButton(QStringLiteral("Automatic"), method);
    rbMethodAutomatic->setObjectName(QStringLiteral("rbMethodAutomatic"));
    methodLayout->addWidget(rbMethodAutomatic);
    auto* note = new QLabel(QString::fromLatin1(SAutomaticNote), method);
    note->setObjectName(QStringLiteral("lblMethodAutomatic"));
    note->setWordWrap(true);
    note->setContentsMargins(20, 0, 0, 0);
    methodLayout->addWidget(note);
    rbMethodManual = new QRadioButton(QStringLiteral("Manual selection"), method);
    rbMethodManual->setObjectName(QStringLiteral("rbMethodManual"));
    methodLayout->addWidget(rbMethodManual);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 0, 0);
    auto* timeLabel = new QLabel(QStringLiteral("Time difference between GPS device and camera"), method);
    timeLabel->setObjectName(QStringLiteral("lblMethodManual"));
    row->addWidget(timeLabel);
    txtMethodManual = new QLineEdit(method);
    txtMethodManual->setObjectName(QStringLiteral("txtMethodManual"));
    txtMethodManual->setInputMask(QtInputMask(QString::fromLatin1(SCalcCoordsTimeMask)));
    txtMethodManual->setMaxLength(9);
    txtMethodManual->setFixedWidth(txtMethodManual->fontMetrics().horizontalAdvance(QStringLiteral("+00:00:00")) + 16);
    timeLabel->setBuddy(txtMethodManual);
    row->addWidget(txtMethodManual);
    row->addStretch(1);
    methodLayout->addLayout(row);
    layout->addWidget(method);

    // Sets the button pointers, so it has to come before the connections below.
    layout->addLayout(DialogButtonRow(this, btnOK, btnCancel, &btnHelp));

    logic_.Show();
    (logic_.PicturesSelected ? rbPicturesSelected : rbPicturesAll)->setChecked(true);
    (logic_.MethodAutomatic ? rbMethodAutomatic : rbMethodManual)->setChecked(true);
    txtMethodManual->setText(logic_.TimeText);
    txtMethodManual->setEnabled(logic_.TimeEnabled());

    // Connected only after the controls are filled: a toggle during filling would run ReadControls
    // and overwrite TimeText with the still empty edit. One of the two method buttons is enough,
    // since they change together.
    connect(rbMethodManual, &QRadioButton::toggled, this, [this] {
        ReadControls();
        txtMethodManual->setEnabled(logic_.TimeEnabled());
    });
    // Confirm can refuse only in manual mode, so the focus goes back to the time for correction.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        ReadControls();
        if (logic_.Confirm())
            accept();
        else if (txtMethodManual->isEnabled())
            txtMethodManual->setFocus();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(CalcCoordsHelpContext); });
}

void TCalcCoordsDlg::ReadControls()
{
    logic_.PicturesSelected = rbPicturesSelected->isChecked();
    logic_.MethodAutomatic = rbMethodAutomatic->isChecked();
    logic_.TimeText = txtMethodManual->text();
}

bool ExecuteCalcCoordsDlg(QWidget* Owner, TCalcCoordsLogic& Logic)
{
    // The dialog keeps a reference to Logic and writes into it while it runs; the answers are
    // still there after the dialog is gone.
    TCalcCoordsDlg dlg(Logic, Owner);
    return RunModal(dlg) == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------
// Reduce waypoints

void TReduceWptsLogic::Confirm()
{
    // std::clamp needs a lower bound no greater than the upper one, which the inner max ensures.
    // With MaxStep 10 a value of 15 becomes 10; with MaxStep 1 the range shrinks to 2 and the step
    // is 2.
    Step = std::clamp(Value, MinStep, std::max(MinStep, MaxStep));
}

TReduceWptsDlg::TReduceWptsDlg(TReduceWptsLogic& Logic, QWidget* Owner) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("ReduceWptsDlg"));
    setWindowTitle(QStringLiteral("Reduce waypoints"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Keep every "), this));
    txtStep = new QSpinBox(this);
    txtStep->setObjectName(QStringLiteral("txtStep"));
    txtStep->setSingleStep(1);
    row->addWidget(txtStep);
    row->addWidget(new QLabel(QStringLiteral("th waypoint, delete all others"), this));
    row->addStretch(1);
    layout->addLayout(row);
    layout->addLayout(DialogButtonRow(this, btnOK, btnCancel, &btnHelp));

    // Puts Value back to the smallest step, so the dialog does not start with the previous answer.
    logic_.Show();
    // A route too short to thin out leaves only the smallest step.
    txtStep->setRange(TReduceWptsLogic::MinStep, std::max(TReduceWptsLogic::MinStep, logic_.MaxStep));
    txtStep->setValue(logic_.Value);

    connect(btnOK, &QPushButton::clicked, this, [this] {
        // The spin box is read only on OK, so Cancel leaves Step at the caller's value.
        logic_.Value = txtStep->value();
        logic_.Confirm();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(0); });
}

bool ExecuteReduceWptsDlg(QWidget* Owner, TReduceWptsLogic& Logic)
{
    TReduceWptsDlg dlg(Logic, Owner);
    return RunModal(dlg) == QDialog::Accepted;
}
