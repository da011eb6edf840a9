#pragma once
// "Define Scale": the scale of a map control typed or picked from its scale steps, read in
// the user's locale.

#include "kartiva/mapintf/KartivaMap_TLB.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;

class TMapScaleDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMapScaleDlg(QWidget* Owner = nullptr);
    QComboBox* cbScale;
};

// "1:25.000": the denominator with the user's thousands separator.
QString FormatMapScale(int64_t Scale);
// One text per scale step, from the array's low to its high bound.
QStringList MapScaleStepTexts(const Variant& Steps);
// Reads a scale text ("1:25.000", "25000", "2:50000"); false when it gives no scale.
bool ParseMapScale(const QString& Text, int32_t& Scale);

// True when the dialog was ended with OK (also when the text gives no scale and the
// scale stays as it was).
bool ExecuteMapScaleDlg(IKorMapControl* MapControl);

// How the dialog is shown: answers true for OK. Tests type into the form instead;
// none: the form, modally.
using TMapScaleRunner = std::function<bool(TMapScaleDlg& Dialog)>;
TMapScaleRunner SetMapScaleRunner(TMapScaleRunner Runner);
