/*
 * Edits the settings of a scan within the limits the device reports. Input from a widget goes to
 * the state object, which moves it to an allowed value, and the widgets are then filled again from
 * the state, so the user sees what was really accepted. A flag stops this refill from being taken
 * for new input. The state works on its own copy of the settings, and the caller fetches them from
 * it after OK. Parts the device does not support are disabled in the dialog and left unchanged by
 * the state.
 */
#include "controls/acquire/ScanDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using platform::acquire::ScanSettings;

TScanDialogState::TScanDialogState(ScanSettings Settings) : settings_(std::move(Settings)) {}

QList<double> TScanDialogState::ResolutionChoices() const
{
    if (!settings_.HasResolution)
        return {};
    if (!settings_.Resolutions.isEmpty())
        return settings_.Resolutions;
    // A range of 50 to 600 with 240 current gives 50, 75, 100, 150, 200, 240, 300, 400, 600. The
    // current value is added so that the dialog can show it even when it is not a usual step.
    QList<double> choices{settings_.ResolutionMin, settings_.ResolutionMax, settings_.Resolution};
    for (double dpi : {75.0, 100.0, 150.0, 200.0, 300.0, 400.0, 600.0, 1200.0, 2400.0, 4800.0})
        if (dpi > settings_.ResolutionMin && dpi < settings_.ResolutionMax)
            choices.append(dpi);
    std::sort(choices.begin(), choices.end());
    // The current value may equal an end or a usual step; unique removes only neighbours, so the
    // sort has to come first.
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

void TScanDialogState::SetResolution(double Dpi)
{
    if (!settings_.HasResolution)
        return;
    if (!settings_.Resolutions.isEmpty()) {
        double best = settings_.Resolutions.first();
        // On a tie the earlier entry wins: with 100, 200, 300 a request for 250 gives 200.
        for (double r : settings_.Resolutions)
            if (std::abs(r - Dpi) < std::abs(best - Dpi))
                best = r;
        settings_.Resolution = best;
        return;
    }
    double v = std::clamp(Dpi, settings_.ResolutionMin, settings_.ResolutionMax);
    // Steps are counted from the minimum, not from zero: with minimum 50 and step 100, a request
    // for 275 lies 2.25 steps up and becomes 250.
    if (settings_.ResolutionStep > 0)
        v = settings_.ResolutionMin + std::round((v - settings_.ResolutionMin) / settings_.ResolutionStep) * settings_.ResolutionStep;
    // Rounding can pass the upper end again: with maximum 600 in that range, 600 lies 5.5 steps
    // up, rounds to 650 and is cut back to 600.
    settings_.Resolution = std::min(v, settings_.ResolutionMax);
}

bool TScanDialogState::SetMode(const QString& Mode)
{
    if (!settings_.HasMode || !settings_.Modes.contains(Mode))
        return false;
    settings_.Mode = Mode;
    return true;
}

void TScanDialogState::SetArea(double Left, double Top, double Width, double Height)
{
    if (!settings_.HasArea)
        return;
    const QRectF& max = settings_.MaxArea;
    // The corner is fixed first and leaves at least one unit of room, then the size is cut to what
    // remains. In an area from 0 to 210, left 205 with width 50 gives width 5, and left 300
    // becomes 209 with width 1. MaxArea must be at least one unit wide and high, because
    // std::clamp needs a lower bound that is not above the upper one.
    const double left = std::clamp(Left, max.left(), max.right() - 1);
    const double top = std::clamp(Top, max.top(), max.bottom() - 1);
    const double width = std::clamp(Width, 1.0, max.right() - left);
    const double height = std::clamp(Height, 1.0, max.bottom() - top);
    settings_.Area = QRectF(left, top, width, height);
}

QSize TScanDialogState::PixelSize() const
{
    if (!settings_.HasArea)
        return {};
    // An area in pixels is already the picture size, so the resolution plays no part.
    if (settings_.AreaUnit == QLatin1String("px"))
        return settings_.Area.size().toSize();
    if (!settings_.HasResolution)
        return {};
    // An inch has 25.4 mm. At 300 dpi a width of 210 mm gives 2480.3 and a height of 297 mm gives
    // 3507.9; the fractions are dropped, so the result is 2480 by 3507.
    const double perMm = settings_.Resolution / 25.4;
    return QSize(int(settings_.Area.width() * perMm), int(settings_.Area.height() * perMm));
}

namespace {

QString DpiText(double dpi)
{
    return QLocale().toString(dpi, 'g', 6) + QStringLiteral(" dpi");
}

} // namespace

TScanDlg::TScanDlg(QWidget* Parent, TScanDialogState& State) : QDialog(Parent), state_(State)
{
    const ScanSettings& s = state_.Settings();
    setWindowTitle(QStringLiteral("Scannen – %1").arg(s.SourceName));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbResolution = new QComboBox(this);
    cbResolution->setObjectName(QStringLiteral("cbResolution"));
    // The number travels as item data because the text is formatted for the locale; Changed and
    // Refresh use the data.
    for (double dpi : state_.ResolutionChoices())
        cbResolution->addItem(DpiText(dpi), dpi);
    cbResolution->setEnabled(s.HasResolution);
    form->addRow(QStringLiteral("Auflösung:"), cbResolution);
    cbMode = new QComboBox(this);
    cbMode->setObjectName(QStringLiteral("cbMode"));
    cbMode->addItems(s.Modes);
    cbMode->setEnabled(s.HasMode);
    form->addRow(QStringLiteral("Modus:"), cbMode);
    layout->addLayout(form);

    auto* area = new QGroupBox(QStringLiteral("Scanbereich"), this);
    auto* areaForm = new QFormLayout(area);
    const QString unit = u' ' + (s.AreaUnit.isEmpty() ? QStringLiteral("mm") : s.AreaUnit);
    auto spin = [&](const char* name) {
        auto* e = new QDoubleSpinBox(area);
        e->setObjectName(QLatin1String(name));
        e->setDecimals(1);
        e->setSuffix(unit);
        // Deliberately wide, since the default maximum of 99.99 would cut off larger values; the
        // device's limits are applied by SetArea.
        e->setRange(0, 100000);
        e->setEnabled(s.HasArea);
        return e;
    };
    edLeft = spin("edLeft");
    edTop = spin("edTop");
    edWidth = spin("edWidth");
    edHeight = spin("edHeight");
    areaForm->addRow(QStringLiteral("Links:"), edLeft);
    areaForm->addRow(QStringLiteral("Oben:"), edTop);
    areaForm->addRow(QStringLiteral("Breite:"), edWidth);
    areaForm->addRow(QStringLiteral("Höhe:"), edHeight);
    lblSize = new QLabel(area);
    areaForm->addRow(QStringLiteral("Bildgröße:"), lblSize);
    layout->addWidget(area);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Scannen"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    Refresh();
    connect(cbResolution, &QComboBox::currentIndexChanged, this, &TScanDlg::Changed);
    connect(cbMode, &QComboBox::currentIndexChanged, this, &TScanDlg::Changed);
    for (QDoubleSpinBox* e : {edLeft, edTop, edWidth, edHeight})
        connect(e, &QDoubleSpinBox::valueChanged, this, &TScanDlg::Changed);
}

void TScanDlg::Changed()
{
    // Refresh sets the widgets one after another, and each may signal a change. Without this check
    // the first signal would write the old values of the remaining widgets back into the state.
    if (refreshing_)
        return;
    if (cbResolution->currentIndex() >= 0)
        state_.SetResolution(cbResolution->currentData().toDouble());
    if (cbMode->currentIndex() >= 0)
        state_.SetMode(cbMode->currentText());
    // The four values go in together because the allowed width and height depend on the corner.
    state_.SetArea(edLeft->value(), edTop->value(), edWidth->value(), edHeight->value());
    Refresh();
}

void TScanDlg::Refresh()
{
    refreshing_ = true;
    const ScanSettings& s = state_.Settings();
    const int r = cbResolution->findData(s.Resolution);
    if (r >= 0)
        cbResolution->setCurrentIndex(r);
    // A mode missing from the list gives -1 and clears the selection; Changed then leaves the mode
    // alone.
    cbMode->setCurrentIndex(cbMode->findText(s.Mode));
    edLeft->setValue(s.Area.left());
    edTop->setValue(s.Area.top());
    edWidth->setValue(s.Area.width());
    edHeight->setValue(s.Area.height());
    const QSize px = state_.PixelSize();
    // No size is shown when it cannot be computed or when a side comes to 0 pixels.
    lblSize->setText(px.isEmpty() ? QString() : QStringLiteral("%1 × %2 Pixel").arg(px.width()).arg(px.height()));
    refreshing_ = false;
}
