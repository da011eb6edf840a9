#pragma once
// The scan dialog: resolution, mode and scan area of a source before it scans.
// TScanDialogState checks and keeps the values; TScanDlg shows them.

#include "platform/acquire/Twain.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QDoubleSpinBox;
class QLabel;

class TScanDialogState {
public:
    explicit TScanDialogState(platform::acquire::ScanSettings Settings);

    const platform::acquire::ScanSettings& Settings() const { return settings_; }
    // The resolutions offered: the device's list, or for a range the usual steps inside
    // it together with its ends and the current value, ascending.
    QList<double> ResolutionChoices() const;
    // Takes the nearest resolution the device allows.
    void SetResolution(double Dpi);
    // False (and no change) for a mode the device does not offer.
    bool SetMode(const QString& Mode);
    // Kept inside the device's area; a width or height below one unit becomes one unit.
    void SetArea(double Left, double Top, double Width, double Height);
    // The size of the scanned picture in pixels at the current resolution (0 when the
    // device offers no area in millimetres).
    QSize PixelSize() const;

private:
    platform::acquire::ScanSettings settings_;
};

class TScanDlg : public QDialog {
    Q_OBJECT

public:
    TScanDlg(QWidget* Parent, TScanDialogState& State);

    QComboBox* cbResolution;
    QComboBox* cbMode;
    QDoubleSpinBox* edLeft;
    QDoubleSpinBox* edTop;
    QDoubleSpinBox* edWidth;
    QDoubleSpinBox* edHeight;
    QLabel* lblSize;

private:
    void Refresh();
    void Changed();

    TScanDialogState& state_;
    bool refreshing_ = false;
};
