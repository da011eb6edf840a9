/*
 * Lets the user choose the coordinate system for display and edit a single position in it. Both
 * logics share TCoordSystemChoice, which turns a stored EPSG code into a projection and a datum
 * and back; "-1" stands for WGS84. The edit logic holds the position in WGS84 degrees and goes
 * through texts: reading uses the system and notation the texts were written in, and only then is
 * the new system set up and written. The forms pass user input to the logic and redraw from it,
 * with updating_ holding back the signals that redrawing raises.
 */
#include "app/dialogs/CoordDialogs.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/DialogButtons.h"
#include "app/dialogs/ServerForms.h"
#include "common/base/XValueText.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>

const char* const SCoordSystemTitle = "Coordinate System";
const char* const SEditCoordTitle = "Edit Coordinates";
const char* const SCoordDisplayNote = "Please note: The settings of the coordinate system and format apply to the "
                                      "display of coordinates only. All positions are saved using WGS84.";
const char* const SInvalidCoordinates = "Invalid coordinates.\r\nValues for latitude must be between -90\xC2\xB0 and "
                                        "+90\xC2\xB0,\r\nand values for Longitude between -180\xC2\xB0 and +180\xC2\xB0.";

namespace {

constexpr QChar kDegree(0x00B0);

QString DecimalPoint()
{
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QStringLiteral(".") : p;
}

// A whole number with at least Digits digits.
QString Padded(long long Value, int Digits)
{
    // The width is a minimum: 5 with two digits gives "05", while 123 stays "123".
    return QStringLiteral("%1").arg(Value, Digits, 10, QChar(u'0'));
}

QString Sign(bool Negative)
{
    return Negative ? QStringLiteral("-") : QString();
}

QStringList ArrayTexts(const Variant& List)
{
    QStringList result;
    // Anything but an array counts as an empty list. The bounds come from the array, so it need
    // not start at 0.
    if (!List.IsArray())
        return result;
    const SafeArray& a = List.Array();
    for (int32_t i = a.LowBound(1); i <= a.HighBound(1); ++i)
        result << a.Get({i}).AsString();
    return result;
}

// The packed notation of a format index; WGS84_G for decimal degrees.
int32_t PackedNotation(int Format)
{
    switch (Format) {
    case 1: return WGS84_GM;
    case 2: return WGS84_GMS;
    default: return WGS84_G;
    }
}

// A number typed by the user: the unit signs are dropped, the rest is read in the user's
// locale; false for anything that is not a number.
bool ReadNumber(QString Text, double& Value)
{
    // Dropping the signs leaves the packed number: 12°30.5' becomes 1230.5 and 12°30'15.5" becomes
    // 123015.5. The text is a by-value copy, so the caller's stays as typed.
    for (const QChar c : {QChar(u'm'), kDegree, QChar(u'\''), QChar(u'"')})
        Text.remove(c);
    Text = Text.trimmed();
    if (Text.isEmpty())
        return false;
    try {
        const Variant v = TextToValueLocal(Text, vxFloat);
        if (!VarIsNumeric(v))
            return false;
        Value = v.AsDouble();
        // Infinity and NaN are refused here, so callers get finite numbers only.
        return std::isfinite(Value);
    } catch (const EConvertError&) {
        return false;
    }
}

// Pairs BeginUpdate with EndUpdate even when a setter in between throws. Copying is barred, as a
// copy would end the same update twice.
struct TSettingsUpdate {
    explicit TSettingsUpdate(TUserSettings* S) : Settings(S) { Settings->BeginUpdate(); }
    ~TSettingsUpdate() { Settings->EndUpdate(); }
    TSettingsUpdate(const TSettingsUpdate&) = delete;
    TSettingsUpdate& operator=(const TSettingsUpdate&) = delete;
    TUserSettings* Settings;
};

void FillCombo(QComboBox* Box, const QStringList& Items, int Current)
{
    // Refilled only when the entries differ, so an unchanged list is not rebuilt at each refresh.
    // A Current of -1 leaves the box without a choice.
    if (Box->count() != Items.size() || [&] {
            for (int i = 0; i < Items.size(); ++i)
                if (Box->itemText(i) != Items[i])
                    return true;
            return false;
        }()) {
        Box->clear();
        Box->addItems(Items);
    }
    Box->setCurrentIndex(Current);
}

} // namespace

QStringList DegreeFormatItems()
{
    // The position in this list is the format index: 0 decimal degrees, 1 degrees and minutes, 2
    // with seconds. PackedNotation and the format checks rely on this order.
    return {QStringLiteral("ggg.ggggg") + kDegree, QStringLiteral("ggg") + kDegree + QStringLiteral("mm.mmm'"),
            QStringLiteral("ggg") + kDegree + QStringLiteral("mm'ss.s\"")};
}

QString FormatDecimalDegrees(double Degrees)
{
    // Rounded once as a whole number, then split: -7.5 gives 750000 and so "-07.50000°". The sign
    // is dropped when the rounded value is 0, so -0.000001 does not show as minus zero.
    const long long r = std::llround(std::fabs(Degrees) * 100000);
    return Sign(Degrees < 0 && r != 0) + Padded(r / 100000, 2) + DecimalPoint() + Padded(r % 100000, 5) + kDegree;
}

QString FormatPackedMinutes(double Packed)
{
    // Rounded as a whole; 59.9996 minutes carry into the next degree rather than show 60.
    const long long r = std::llround(std::fabs(Packed) * 1000);
    // The packed value is degrees times 100 plus minutes. 1259.9996 rounds to 1260000, which
    // splits into 12 degrees and 60000 thousandths; the carry below makes it 13°00.000'.
    long long degrees = r / 100000;
    long long thousandths = r % 100000;
    if (thousandths >= 60000) {
        ++degrees;
        thousandths -= 60000;
    }
    return Sign(Packed < 0 && r != 0) + Padded(degrees, 2) + kDegree + Padded(thousandths / 1000, 2) + DecimalPoint()
        + Padded(thousandths % 1000, 3) + u'\'';
}

QString FormatPackedSeconds(double Packed)
{
    const long long r = std::llround(std::fabs(Packed) * 10);
    // Here the packed value is degrees, two digits of minutes, then seconds. 125959.97 rounds to
    // 1259600: 12 degrees, 59 minutes and 600 tenths.
    long long degrees = r / 100000;
    long long minutes = (r / 1000) % 100;
    long long tenths = r % 1000;
    // Seconds carry before minutes, because this carry can itself fill the minutes to 60. In the
    // example 59 becomes 60, and the next step turns that into 13°00'00.0".
    if (tenths >= 600) {
        ++minutes;
        tenths -= 600;
    }
    if (minutes >= 60) {
        ++degrees;
        minutes -= 60;
    }
    return Sign(Packed < 0 && r != 0) + Padded(degrees, 2) + kDegree + Padded(minutes, 2) + u'\'' + Padded(tenths / 10, 2)
        + DecimalPoint() + QString::number(tenths % 10) + u'"';
}

QString FormatMetres(double Metres)
{
    // Whole centimetres: -3.456 rounds to 346 and shows as "-3.46m" with a point as the decimal
    // sign. ReadNumber removes the "m" again.
    const long long r = std::llround(std::fabs(Metres) * 100);
    return Sign(Metres < 0 && r != 0) + QString::number(r / 100) + DecimalPoint() + Padded(r % 100, 2) + u'm';
}

// ---------------------------------------------------------------------------------------
// The system choice

void TCoordSystemChoice::Load(ICoordConv* Conv, const QString& CoordSystem, int CoordFormat, bool NonBlankDatums)
{
    Variant list;
    Conv->GetProjectionList(list);
    Projections = ArrayTexts(list);
    Projection.clear();
    Datums.clear();
    DatumIndex = -1;
    // An index outside 0 to 2 becomes -1, no format chosen.
    Format = CoordFormat >= 0 && CoordFormat < 3 ? CoordFormat : -1;
    bool isNumber = false;
    const int code = CoordSystem.trimmed().toInt(&isNumber);
    // Text that is not a number and codes below 1, "-1" among them, mean WGS84.
    Projected = isNumber && code >= 1;
    // The projection list is loaded by now, so it can be offered when the user switches from WGS84
    // later.
    if (!Projected)
        return;
    const QString epsg = QString::number(code);
    const QString name = Conv->SearchProjection(epsg);
    // A code whose projection is not listed leaves the projection and the datum unchosen, while
    // Projected stays true.
    if (Projections.contains(name)) {
        ChooseProjection(Conv, name, NonBlankDatums, false);
        // Becomes -1 when the datum is not in the list, for instance because blank entries were
        // left out.
        DatumIndex = int(Datums.indexOf(Conv->SearchDatum(epsg)));
    }
}

void TCoordSystemChoice::ChooseProjection(ICoordConv* Conv, const QString& Name, bool NonBlankOnly, bool SelectFirst)
{
    Projection = Name;
    // The datums belong to one projection, so the old list and index must go before the new list
    // is read.
    Datums.clear();
    DatumIndex = -1;
    if (Name.isEmpty())
        return;
    Variant list;
    Conv->GetDatumList(Name, list);
    // With NonBlankOnly the blank names are skipped, so DatumIndex counts in the filtered list and
    // not in the converter's.
    for (const QString& d : ArrayTexts(list))
        if (!NonBlankOnly || !d.trimmed().isEmpty())
            Datums << d;
    if (SelectFirst && !Datums.isEmpty())
        DatumIndex = 0;
}

QString TCoordSystemChoice::Epsg(ICoordConv* Conv) const
{
    // An unfinished choice answers "-1" just like WGS84, so callers compare with this one value
    // and never get an empty code.
    if (!Projected || Projection.isEmpty() || !HasDatum())
        return QStringLiteral("-1");
    const QString code = Conv->GetEpsg(Projection, Datum());
    return code.isEmpty() ? QStringLiteral("-1") : code;
}

// ---------------------------------------------------------------------------------------
// Coordinate System

void TCoordSystemLogic::Show()
{
    System.Load(conv_, settings_->GetCoordSystem(), settings_->GetCoordFormat(), false);
    FocusProjection = System.Projected;
}

void TCoordSystemLogic::SetProjection(const QString& Name)
{
    // Selects the first datum at once, so OK becomes available without a further choice if the
    // projection has one.
    System.ChooseProjection(conv_, Name, false, true);
}

bool TCoordSystemLogic::OkEnabled() const
{
    // WGS84 needs a format and a projection needs a datum; what belongs to the other system is not
    // asked for.
    if (!System.Projected)
        return System.Format >= 0;
    return !System.Projection.isEmpty() && System.HasDatum();
}

void TCoordSystemLogic::Confirm()
{
    TSettingsUpdate update(settings_);
    // The form confirms only while OkEnabled holds, so with a projection both its name and its
    // datum are chosen here.
    settings_->SetCoordSystem(System.Projected ? conv_->GetEpsg(System.Projection, System.Datum())
                                               : QStringLiteral("-1"));
    // With a projection the format may be unset; the stored one then stays.
    if (System.Format >= 0)
        settings_->SetCoordFormat(uint8_t(System.Format));
}

// ---------------------------------------------------------------------------------------
// Edit Coordinates

void TEditCoordLogic::Show(double Lat, double Lon)
{
    // Makes the setters and LeaveEdit return at once while the state is half loaded. It is cleared
    // on the exception path too, or the logic would ignore later input.
    Busy = true;
    Latitude = Lat;
    Longitude = Lon;
    try {
        System.Load(conv_, settings_->GetCoordSystem(), settings_->GetCoordFormat(), true);
        FocusProjection = System.Projected;
        FormatTag = System.Format;
        // The order matters: the code comes from the loaded system, the converter is configured
        // for that code, and only then can the texts be written.
        Epsg = System.Epsg(conv_);
        Configure();
        WriteEdits();
        UpdateLabels();
    } catch (...) {
        Busy = false;
        throw;
    }
    Busy = false;
}

void TEditCoordLogic::Configure()
{
    // Has to follow a change of Epsg and precede the next transformation, which works with the
    // system configured last.
    conv_->ConfigTransformerFromEPSG(Epsg, true);
}

void TEditCoordLogic::SystemChanged()
{
    // Read with the system the edits were written in, write in the new one.
    ReadEdits(FormatTag);
    // While a projection has no datum this is "-1", and the edits show degrees.
    Epsg = System.Epsg(conv_);
    Configure();
    WriteEdits();
    UpdateLabels();
}

void TEditCoordLogic::SetProjected(bool Value)
{
    if (Busy || System.Projected == Value)
        return;
    // Only the switch changes. Projection and datum are kept, so going to WGS84 and back returns
    // to the earlier choice.
    System.Projected = Value;
    SystemChanged();
}

void TEditCoordLogic::SetProjection(const QString& Name)
{
    if (Busy || System.Projection == Name)
        return;
    // No datum is chosen yet, so the position shows in degrees until one is.
    System.ChooseProjection(conv_, Name, true, false);
    SystemChanged();
}

void TEditCoordLogic::SetDatumIndex(int Index)
{
    if (Busy || System.DatumIndex == Index)
        return;
    System.DatumIndex = Index;
    SystemChanged();
}

void TEditCoordLogic::SetFormat(int Index)
{
    if (Busy || Index == FormatTag)
        return;
    // The old tag must still be in force here: 1230.5 means 12 degrees 30.5 minutes in format 1
    // but 1230.5 degrees in format 0.
    ReadEdits(FormatTag);
    FormatTag = Index;
    System.Format = Index;
    WriteEdits();
    UpdateLabels();
}

void TEditCoordLogic::LeaveEdit()
{
    if (Busy)
        return;
    // The texts stay as typed; only the position and the labels follow them.
    ReadEdits(FormatTag);
    UpdateLabels();
}

void TEditCoordLogic::ReadEdits(int Format)
{
    double first = 0, second = 0;
    try {
        if (!ReadNumber(FirstText, first) || !ReadNumber(SecondText, second)) {
            // NaN marks a position that cannot be used. If either text is not a number, both
            // values are given up, so no half of an older position remains.
            Latitude = Longitude = NaN;
            return;
        }
        // The first text is the right value (x) and the second the top value (y). A failed or
        // non-finite transformation also ends as NaN, whatever was put into the results.
        if (Epsg != QLatin1String("-1")) {
            double alt = 0;
            if (!conv_->TransformToWGS84(first, second, 0, Latitude, Longitude, alt)
                || !std::isfinite(Latitude) || !std::isfinite(Longitude))
                Latitude = Longitude = NaN;
            return;
        }
        if (Format == 1 || Format == 2) {
            // Unpacks to decimal degrees: 1230.5 in format 1 is 12 + 30.5 / 60, about 12.50833.
            Latitude = conv_->FormatWGS84(first, PackedNotation(Format), WGS84_G);
            Longitude = conv_->FormatWGS84(second, PackedNotation(Format), WGS84_G);
        } else {
            Latitude = first;
            Longitude = second;
        }
    } catch (const Exception&) {
        // A converter error counts as unreadable input and shows no message here; Confirm rejects
        // the position later.
        Latitude = Longitude = NaN;
    }
}

void TEditCoordLogic::WriteEdits()
{
    // Cleared first, so an invalid position or a failed conversion shows empty edits and not
    // numbers of the previous system.
    FirstText.clear();
    SecondText.clear();
    if (Epsg != QLatin1String("-1")) {
        FirstLabel = QStringLiteral("Right value:");
        SecondLabel = QStringLiteral("Top value:");
        // Checked after the labels are set, so these fit the system even when there is no position
        // to show.
        if (!Valid())
            return;
        try {
            double x = 0, y = 0, z = 0;
            if (conv_->TransformFromWGS84(Latitude, Longitude, 0, x, y, z)) {
                FirstText = FormatMetres(x);
                SecondText = FormatMetres(y);
            }
        } catch (const Exception& e) {
            GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        }
        return;
    }
    FirstLabel = QStringLiteral("Latitude:");
    SecondLabel = QStringLiteral("Longitude:");
    if (!Valid())
        return;
    const int format = FormatTag;
    // Formats 1 and 2 pack the degrees first and then split the packed number into text. Any other
    // index, -1 included, shows decimal degrees.
    if (format == 1 || format == 2) {
        try {
            const double lat = conv_->FormatWGS84(Latitude, WGS84_G, PackedNotation(format));
            const double lon = conv_->FormatWGS84(Longitude, WGS84_G, PackedNotation(format));
            FirstText = format == 1 ? FormatPackedMinutes(lat) : FormatPackedSeconds(lat);
            SecondText = format == 1 ? FormatPackedMinutes(lon) : FormatPackedSeconds(lon);
        } catch (const Exception& e) {
            GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
        }
        return;
    }
    FirstText = FormatDecimalDegrees(Latitude);
    SecondText = FormatDecimalDegrees(Longitude);
}

void TEditCoordLogic::UpdateLabels()
{
    WGS84Text.clear();
    CurrentViewText.clear();
    if (!Valid())
        return;
    WGS84Text = FormatDecimalDegrees(Latitude) + QStringLiteral(" / ") + FormatDecimalDegrees(Longitude);
    QString first, second;
    // Gets only the position and not the choice made in this dialog, so this line can differ from
    // the edits.
    FormatCoordinate(Latitude, Longitude, first, second);
    if (!first.isEmpty() || !second.isEmpty())
        CurrentViewText = first + QStringLiteral(" / ") + second;
}

bool TEditCoordLogic::Confirm()
{
    // Read once more, as the texts may have changed since the last reading. The position returned
    // therefore has the precision of the texts, five decimals in format 0.
    ReadEdits(FormatTag);
    UpdateLabels();
    // The limits themselves are allowed. Comparisons with NaN are false, so an unreadable position
    // fails here as well.
    if (Latitude >= -90 && Latitude <= 90 && Longitude >= -180 && Longitude <= 180)
        return true;
    GetDialogService().MessageBox(QString::fromUtf8(SInvalidCoordinates), mdtWarning, mbOK, 0, 0);
    return false;
}

// ---------------------------------------------------------------------------------------
// The forms

namespace {

// The system rows both forms share, laid out in Grid from row 0.
struct TSystemRows {
    // The order of these members matters: both Refresh methods build the struct from a list of
    // pointers in this order. The widgets belong to their Qt parent and the struct only points to
    // them.
    QRadioButton* rbWGS84;
    QRadioButton* rbProjection;
    QLabel* lblWgsFormat;
    QComboBox* cbWgsFormat;
    QLabel* lblProjection;
    QComboBox* cbProjection;
    QLabel* lblDatum;
    QComboBox* cbDatum;

    static TSystemRows Make(QWidget* Parent, QGridLayout* Grid)
    {
        TSystemRows r{};
        auto named = [](auto* W, const char* Name) {
            W->setObjectName(QLatin1String(Name));
            return W;
        };
        r.rbWGS84 = named(new QRadioButton(QStringLiteral("WGS 1984"), Parent), "rbWGS84");
        r.rbProjection = named(new QRadioButton(QStringLiteral("Projection"), Parent), "rbProjection");
        r.lblWgsFormat = named(new QLabel(QStringLiteral("Format:"), Parent), "lblWgsFormat");
        r.cbWgsFormat = named(new QComboBox(Parent), "cbWgsFormat");
        r.cbWgsFormat->addItems(DegreeFormatItems());
        r.lblProjection = named(new QLabel(QStringLiteral("Projection:"), Parent), "lblProjection");
        r.cbProjection = named(new QComboBox(Parent), "cbProjection");
        r.lblDatum = named(new QLabel(QStringLiteral("Date:"), Parent), "lblDatum");
        r.cbDatum = named(new QComboBox(Parent), "cbDatum");
        for (QComboBox* box : {r.cbWgsFormat, r.cbProjection, r.cbDatum}) {
            box->setMinimumWidth(260);
            // Keeps long projection names from widening the form; the minimum width set above
            // applies.
            box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        }
        r.lblWgsFormat->setBuddy(r.cbWgsFormat);
        r.lblProjection->setBuddy(r.cbProjection);
        r.lblDatum->setBuddy(r.cbDatum);
        auto* radios = new QHBoxLayout;
        radios->addWidget(r.rbWGS84);
        radios->addWidget(r.rbProjection);
        radios->addStretch(1);
        Grid->addLayout(radios, 0, 0, 1, 2);
        Grid->addWidget(r.lblWgsFormat, 1, 0);
        Grid->addWidget(r.cbWgsFormat, 1, 1);
        Grid->addWidget(r.lblProjection, 2, 0);
        Grid->addWidget(r.cbProjection, 2, 1);
        Grid->addWidget(r.lblDatum, 3, 0);
        Grid->addWidget(r.cbDatum, 3, 1);
        Grid->setColumnStretch(1, 1);
        return r;
    }

    void Show(const TCoordSystemChoice& System, int Format)
    {
        (System.Projected ? rbProjection : rbWGS84)->setChecked(true);
        // Setting the boxes and the radio buttons raises their change signals, so callers set
        // updating_ around this method. An index of -1 shows no choice.
        cbWgsFormat->setCurrentIndex(Format);
        FillCombo(cbProjection, System.Projections,
                  System.Projection.isEmpty() ? -1 : int(System.Projections.indexOf(System.Projection)));
        FillCombo(cbDatum, System.Datums, System.DatumIndex);
        for (QWidget* w : {static_cast<QWidget*>(lblWgsFormat), static_cast<QWidget*>(cbWgsFormat)})
            w->setVisible(!System.Projected);
        for (QWidget* w : {static_cast<QWidget*>(lblProjection), static_cast<QWidget*>(cbProjection),
                           static_cast<QWidget*>(lblDatum), static_cast<QWidget*>(cbDatum)})
            w->setVisible(System.Projected);
    }
};

// Copies the pointers by member name, so it serves any form that declares these eight members.
template <class TForm>
void TakeSystemRows(TForm& Form, const TSystemRows& Rows)
{
    Form.rbWGS84 = Rows.rbWGS84;
    Form.rbProjection = Rows.rbProjection;
    Form.lblWgsFormat = Rows.lblWgsFormat;
    Form.cbWgsFormat = Rows.cbWgsFormat;
    Form.lblProjection = Rows.lblProjection;
    Form.cbProjection = Rows.cbProjection;
    Form.lblDatum = Rows.lblDatum;
    Form.cbDatum = Rows.cbDatum;
}

} // namespace

TCoordSystemDlg::TCoordSystemDlg(TCoordSystemLogic& Logic, QWidget* Owner) : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("CoordSystemDlg"));
    setWindowTitle(QString::fromLatin1(SCoordSystemTitle));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Coordinate system"), this);
    auto* grid = new QGridLayout(group);
    const TSystemRows rows = TSystemRows::Make(group, grid);
    TakeSystemRows(*this, rows);
    layout->addWidget(group);
    lblNote = new QLabel(QString::fromLatin1(SCoordDisplayNote), this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    layout->addWidget(lblNote);
    layout->addLayout(DialogButtonRow(this, btnOK, btnCancel, &btnHelp));

    // The logic is loaded and shown before the signals are connected, so filling the boxes does
    // not count as user input.
    logic_.Show();
    Refresh();
    (logic_.FocusProjection ? cbProjection : cbWgsFormat)->setFocus();

    // The two radio buttons share a parent and exclude each other, so this one signal reports a
    // change in both directions.
    connect(rbProjection, &QRadioButton::toggled, this, [this](bool On) {
        if (updating_)
            return;
        logic_.SetProjected(On);
        Refresh();
    });
    connect(cbProjection, &QComboBox::currentIndexChanged, this, [this] {
        if (updating_)
            return;
        logic_.SetProjection(cbProjection->currentText());
        Refresh();
    });
    connect(cbDatum, &QComboBox::currentIndexChanged, this, [this] {
        if (updating_)
            return;
        logic_.SetDatumIndex(cbDatum->currentIndex());
        Refresh();
    });
    connect(cbWgsFormat, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (updating_)
            return;
        logic_.SetFormat(Index);
        Refresh();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // Checked again at the click, because Confirm relies on a complete choice.
        if (!logic_.OkEnabled())
            return;
        logic_.Confirm();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(CoordSystemHelpContext); });
}

void TCoordSystemDlg::Refresh()
{
    updating_ = true;
    // Must list the widgets in the order of the struct's members; two swapped labels or boxes
    // would still compile.
    TSystemRows rows = {rbWGS84, rbProjection, lblWgsFormat, cbWgsFormat, lblProjection, cbProjection, lblDatum, cbDatum};
    rows.Show(logic_.System, logic_.System.Format);
    btnOK->setEnabled(logic_.OkEnabled());
    updating_ = false;
}

TEditCoordDlg::TEditCoordDlg(TEditCoordLogic& Logic, const QString& Caption, QWidget* Owner)
    : QDialog(Owner), logic_(Logic)
{
    setObjectName(QStringLiteral("EditCoordDlg"));
    setWindowTitle(Caption);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Coordinate system"), this);
    auto* grid = new QGridLayout(group);
    const TSystemRows rows = TSystemRows::Make(group, grid);
    TakeSystemRows(*this, rows);
    layout->addWidget(group);

    auto* values = new QGroupBox(QStringLiteral("Coordinates"), this);
    auto* valueGrid = new QGridLayout(values);
    lblFirstValue = new QLabel(values);
    lblFirstValue->setObjectName(QStringLiteral("lblFirstValue"));
    txtFirstValue = new QLineEdit(values);
    txtFirstValue->setObjectName(QStringLiteral("txtFirstValue"));
    lblSecondValue = new QLabel(values);
    lblSecondValue->setObjectName(QStringLiteral("lblSecondValue"));
    txtSecondValue = new QLineEdit(values);
    txtSecondValue->setObjectName(QStringLiteral("txtSecondValue"));
    lblFirstValue->setBuddy(txtFirstValue);
    lblSecondValue->setBuddy(txtSecondValue);
    lblWGS84Value = new QLabel(values);
    lblWGS84Value->setObjectName(QStringLiteral("lblWGS84Value"));
    lblCurrentViewValue = new QLabel(values);
    lblCurrentViewValue->setObjectName(QStringLiteral("lblCurrentViewValue"));
    valueGrid->addWidget(lblFirstValue, 0, 0);
    valueGrid->addWidget(txtFirstValue, 0, 1);
    valueGrid->addWidget(lblSecondValue, 1, 0);
    valueGrid->addWidget(txtSecondValue, 1, 1);
    valueGrid->addWidget(new QLabel(QStringLiteral("WGS84:"), values), 2, 0);
    valueGrid->addWidget(lblWGS84Value, 2, 1);
    valueGrid->addWidget(new QLabel(QStringLiteral("Current view:"), values), 3, 0);
    valueGrid->addWidget(lblCurrentViewValue, 3, 1);
    valueGrid->setColumnStretch(1, 1);
    layout->addWidget(values);
    layout->addLayout(DialogButtonRow(this, btnOK, btnCancel, &btnHelp));

    // The texts and labels are ready by now: ExecuteEditCoordDlg runs the logic's Show before it
    // creates this form.
    Refresh();
    (logic_.FocusProjection ? cbProjection : cbWgsFormat)->setFocus();

    connect(rbProjection, &QRadioButton::toggled, this, [this](bool On) {
        if (updating_)
            return;
        // Must come before the setter, which first reads the position back from the logic's texts.
        // Without it, what was typed just before the switch would be lost. The handlers below
        // follow the same order.
        PassTexts();
        logic_.SetProjected(On);
        Refresh();
    });
    connect(cbProjection, &QComboBox::currentIndexChanged, this, [this] {
        if (updating_)
            return;
        PassTexts();
        logic_.SetProjection(cbProjection->currentText());
        Refresh();
    });
    connect(cbDatum, &QComboBox::currentIndexChanged, this, [this] {
        if (updating_)
            return;
        PassTexts();
        logic_.SetDatumIndex(cbDatum->currentIndex());
        Refresh();
    });
    connect(cbWgsFormat, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (updating_)
            return;
        PassTexts();
        logic_.SetFormat(Index);
        Refresh();
    });
    // Raised by Enter as well as by leaving the field, so the labels follow the input without a
    // redraw at each keystroke.
    for (QLineEdit* edit : {txtFirstValue, txtSecondValue})
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            if (updating_)
                return;
            PassTexts();
            logic_.LeaveEdit();
            Refresh();
        });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        PassTexts();
        const bool ok = logic_.Confirm();
        // Runs after a refusal too, so the labels match the rejected input while the form stays
        // open for correction.
        Refresh();
        if (ok)
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(EditCoordHelpContext); });
}

void TEditCoordDlg::PassTexts()
{
    logic_.SetTexts(txtFirstValue->text(), txtSecondValue->text());
}

void TEditCoordDlg::Refresh()
{
    updating_ = true;
    TSystemRows rows = {rbWGS84, rbProjection, lblWgsFormat, cbWgsFormat, lblProjection, cbProjection, lblDatum, cbDatum};
    rows.Show(logic_.System, logic_.FormatTag);
    lblFirstValue->setText(logic_.FirstLabel);
    lblSecondValue->setText(logic_.SecondLabel);
    // Setting a text moves the cursor and drops the undo history, so an unchanged field is left
    // alone.
    if (txtFirstValue->text() != logic_.FirstText)
        txtFirstValue->setText(logic_.FirstText);
    if (txtSecondValue->text() != logic_.SecondText)
        txtSecondValue->setText(logic_.SecondText);
    lblWGS84Value->setText(logic_.WGS84Text);
    lblCurrentViewValue->setText(logic_.CurrentViewText);
    btnOK->setEnabled(logic_.OkEnabled());
    updating_ = false;
}

// ---------------------------------------------------------------------------------------
// Entry points

bool ExecuteCoordSystemDlg(QWidget* Owner)
{
    TCoordSystemLogic logic(GetCoordConv().Get(), GetUserSettings());
    TCoordSystemDlg dlg(logic, Owner);
    return RunModal(dlg) == QDialog::Accepted;
}

bool ExecuteEditCoordDlg(QWidget* Owner, const QString& Caption, double& Latitude, double& Longitude)
{
    // Keeps a reference to the converter while the logic works with the raw pointer.
    const ComPtr<ICoordConv> conv = GetCoordConv();
    TEditCoordLogic logic(conv.Get(), GetUserSettings());
    logic.Show(Latitude, Longitude);
    TEditCoordDlg dlg(logic, Caption, Owner);
    if (RunModal(dlg) != QDialog::Accepted)
        return false;
    // Reached only after Confirm accepted the position, so both values are within their ranges. On
    // Cancel the caller's values stay as they were.
    Latitude = logic.Latitude;
    Longitude = logic.Longitude;
    return true;
}

void GetMapCenterWGS84(IKorMapControl* MapControl, int Width, int Height, double& Latitude, double& Longitude)
{
    // Whole-number division: a map 801 pixels wide is asked at pixel 400.
    MapControl->PixelToWGS84Pos(Width / 2, Height / 2, Latitude, Longitude);
}
