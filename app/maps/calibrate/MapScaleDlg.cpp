/*
 * Lets the user type or pick a map scale and hands it to a map control. Scales travel through the
 * dialog as text: the control's steps and its current scale are formatted with the default locale,
 * and the edited text is parsed back with the same locale, so both directions must change
 * together. A replaceable runner, shared by the whole process, can take the place of the modal
 * loop.
 */
#include "app/maps/calibrate/MapScaleDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

TMapScaleRunner& Runner()
{
    static TMapScaleRunner R;
    return R;
}

QWidget* MainWindow()
{
    for (QWidget* W : QApplication::topLevelWidgets())
        if (W->inherits("QMainWindow"))
            return W;
    return nullptr;
}

// A whole number, 0 for any other text.
int64_t WholeNumber(const QString& Text)
{
    bool Ok = false;
    const qlonglong V = Text.trimmed().toLongLong(&Ok);
    return Ok ? V : 0;
}

} // namespace

TMapScaleRunner SetMapScaleRunner(TMapScaleRunner R)
{
    TMapScaleRunner Old = std::move(Runner());
    // The moved-from function is unspecified until this assignment; the old runner goes back to
    // the caller, who can set it again.
    Runner() = std::move(R);
    return Old;
}

TMapScaleDlg::TMapScaleDlg(QWidget* Owner) : QDialog(Owner)
{
    setWindowTitle(QStringLiteral("Define Scale"));
    auto* Main = new QVBoxLayout(this);
    auto* Row = new QHBoxLayout;
    Row->addWidget(new QLabel(QStringLiteral("Scale:"), this));
    cbScale = new QComboBox(this);
    cbScale->setEditable(true);
    cbScale->setMinimumWidth(160);
    Row->addWidget(cbScale, 1);
    Main->addLayout(Row);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    auto* Ok = new QPushButton(QStringLiteral("OK"), this);
    auto* Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Ok->setDefault(true);
    Buttons->addWidget(Ok);
    Buttons->addWidget(Cancel);
    Main->addLayout(Buttons);
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString FormatMapScale(int64_t Scale)
{
    return QStringLiteral("1:") + QLocale().toString(qlonglong(Scale));
}

QStringList MapScaleStepTexts(const Variant& Steps)
{
    QStringList Texts;
    if (!Steps.IsArray())
        return Texts;
    const SafeArray& A = Steps.Array();
    for (int32_t i = A.LowBound(1); i <= A.HighBound(1); ++i)
        Texts << FormatMapScale(int64_t(std::llround(A.Get({i}).AsDouble())));
    return Texts;
}

bool ParseMapScale(const QString& Text, int32_t& Scale)
{
    QString T = Text;
    // With a German locale "1:25.000" becomes "1:25000"; toLongLong would reject the dot.
    T.remove(QLocale().groupSeparator());
    int64_t Numerator = 1, Denominator = 0;
    if (const int Colon = int(T.indexOf(u':')); Colon >= 0) {
        Numerator = WholeNumber(T.left(Colon));
        Denominator = WholeNumber(T.mid(Colon + 1));
    } else {
        Denominator = WholeNumber(T);
    }
    if (Numerator <= 0 || Denominator <= 0)
        return false;
    // "2:50000" gives 50000 / 2 = 25000; a text without a colon keeps the numerator 1.
    const double Value = std::nearbyint(double(Denominator) / double(Numerator));
    // Checked before the cast, as converting a double beyond the range of int32_t is undefined.
    if (Value > 2147483647.0)
        return false;
    Scale = int32_t(Value);
    return true;
}

bool ExecuteMapScaleDlg(IKorMapControl* MapControl)
{
    TMapScaleDlg Dlg(MainWindow());
    Dlg.cbScale->addItems(MapScaleStepTexts(MapControl->Get_ScaleSteps()));
    // Set after the steps, because the first item added to an empty combo box becomes current and
    // fills the edit field.
    Dlg.cbScale->setEditText(FormatMapScale(MapControl->Get_scale()));
    const bool Ok = Runner() ? Runner()(Dlg) : Dlg.exec() == QDialog::Accepted;
    if (!Ok)
        return false;
    int32_t Scale = 0;
    if (ParseMapScale(Dlg.cbScale->currentText(), Scale))
        MapControl->Set_scale(Scale);
    return true;
}
